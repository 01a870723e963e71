#pragma once
// The node objects of catalogue trees: each node of a catalogue tree holds exactly one
// pointer, a TTreeElementObject (the element it shows, the object of its parent node, its
// node). The objects are owned by an object list of the view or the drop-down that filled
// the tree, never by the tree. TTreeElementObjectEx is the object of a picker's extra rows
// and of rows with a look of their own (own text, image, style, order key).
//
// Catalogue trees keep nothing but these objects in their nodes, so a node's data is read
// as one. Main thread only.
#include "SDK/Tree/VirtualTrees.h"
#include "ZUD/Catalog/CatalogElement.h"

#include <memory>
#include <vector>

class TTreeElementObject
{
public:
    TTreeElementObject(TTreeElementObject *aParent, TBaseElement *aElement) : FParent(aParent), FElement(aElement) {}
    virtual ~TTreeElementObject() = default;
    TTreeElementObject(const TTreeElementObject &) = delete;
    TTreeElementObject &operator=(const TTreeElementObject &) = delete;

    // The element's style object, null without an element.
    virtual TStyleObj *GetStyleObj() const;
    // A plain object keeps no style of its own.
    virtual void SetStyleObj(std::unique_ptr<TStyleObj> aValue) {}
    TStyleObj *StyleObj() const { return GetStyleObj(); }

    TTreeElementObject *Parent() const { return FParent; }
    TBaseElement *Element() const { return FElement; }
    PVirtualNode PVNode() const { return FPVNode; }
    void SetPVNode(PVirtualNode aValue) { FPVNode = aValue; }
    // The parent object's node; null at root level.
    PVirtualNode GetVParent() const { return FParent ? FParent->FPVNode : nullptr; }
    // The element's place in an order of the tree's rows worked out when the node was made
    // (catalogue, priority, name: what the tree's sort key says), -1 for none: siblings that
    // all have one are sorted by it, without reading their elements.
    Integer TreeOrder() const { return FTreeOrder; }
    void SetTreeOrder(Integer aValue) { FTreeOrder = aValue; }

private:
    TTreeElementObject *FParent;
    TBaseElement *FElement;
    PVirtualNode FPVNode = nullptr;
    Integer FTreeOrder = -1;
};

class TTreeElementObjectEx : public TTreeElementObject
{
public:
    using TTreeElementObject::TTreeElementObject;

    // The own style while OwnStyleObj is set, else the element's.
    TStyleObj *GetStyleObj() const override;
    // Replaces the style object (the previous one is freed when it was owned); whether the
    // object owns it stays as it was.
    void SetStyleObj(std::unique_ptr<TStyleObj> aValue) override;
    bool OwnStyleObj() const { return FOwnStyleObj; }
    // On: a style object of its own, both records at their defaults; off: it is freed.
    void SetOwnStyleObj(bool aValue);

    bool ElNameAsStaticText = false; // the view name is also the static text
    bool DisplayFullPath = false;    // the text is the element's path
    bool UnderLine = false;          // a separator line under the row
    bool Enabled = true;             // false: a disabled node
    Integer PriorityEx = 0;          // first sort key, ascending
    Integer ImageIndex = -1;         // image override when >= 0
    QString Caption;                 // text override when not empty
    // Ignored when a tree checks whether an element already has a node under a parent.
    bool CanBeShownManyTimes = true;

private:
    std::unique_ptr<TStyleObj> FStyleObj;
    bool FOwnStyleObj = false;
};

// The owning list of a tree's node objects.
using TTreeElementObjects = std::vector<std::unique_ptr<TTreeElementObject>>;

// The node's object; null for no node or a node without one.
TTreeElementObject *GetTreeElementObject(const TBaseVirtualTree *aTree, PVirtualNode aNode);
// Repaints the rows on screen that show the element; null repaints the whole tree.
void RepaintElementNodes(TBaseVirtualTree *aTree, const TBaseElement *aElement);
// The style record of a node's object for catalogue trees ("cat"): the object's own or its
// element's; null when neither has a style.
const TStyleRecord *CatStyleOfNode(const TBaseVirtualTree *aTree, PVirtualNode aNode);
