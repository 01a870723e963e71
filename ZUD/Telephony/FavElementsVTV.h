#pragma once
// The phone's speed-dial grid: cells of favourite catalogue elements (people, organisations,
// phone contacts) that the user lays out by dragging. The layout lives in one online object
// the server keeps for all the user's machines: every favourite is a tag named by the
// element's reference ("cat:id") whose value holds "gxy=X:Y" (the cell, the only key read)
// and "xy=..." (the same place in pixels of a 150 x 17 layout, for other readers). Every
// change goes to the object at once, one batch per operation. The grid is a tree used as a
// table: a node per row, a column per cell column, cells addressed (X, Y) from 0.
#include "SDK/Tree/ExVSTree.h"

#include <functional>
#include <memory>
#include <vector>

class TBaseElement;
class TBaseCatalogClient;
class TOnlineObjInfo;
class TResourceImages;
class TFavTree;

// One favourite: its cell (-1 while not placed) and its element (not owned).
class TPosElObj
{
public:
    explicit TPosElObj(TBaseElement *aElement) : FElement(aElement) {}
    Integer X() const { return FX; }
    Integer Y() const { return FY; }
    TBaseElement *Element() const { return FElement; }

private:
    friend class TFavElementsVTV;
    Integer FY = -1;
    Integer FX = -1;
    TBaseElement *FElement;
};

// Lets the owner change a cell's image: sender, element, image kind, var index.
using TFavGetImageIndex = TEvent<TComponent *, TBaseElement *, TVTImageKind, Integer &>;
// The owner's "call this element": sender, the element, a number (empty: the element's own).
using TForceCallTo = TEvent<TComponent *, TBaseElement *, const QString &>;

class TFavElementsVTV : public TComponent
{
public:
    // The grid's tree is made on aTreeParent.
    TFavElementsVTV(TComponent *aOwner, TWinControl *aTreeParent);
    ~TFavElementsVTV() override;

    // Nested updates of the tree and of the online object (its tag changes go out together);
    // the outermost end lays the columns out again.
    void BeginUpdate();
    void EndUpdate();

    // Places an element at (aX, aY): a negative coordinate takes the first free cell (with
    // aCanFindEmptyXY) and leaves an element that has a cell where it is; an occupied target
    // pushes that cell and every lower one of its column one row down.
    TPosElObj *AddElementXY(TBaseElement *aElement, Integer aX, Integer aY, bool aCanFindEmptyXY);
    // Takes the element off the grid and its tag off the object.
    void RemoveElement(TBaseElement *aElement);
    // Removes the element of the focused cell, if any.
    void DeleteSelected();
    // Builds the grid again from the online object (nothing without one).
    void ReloadFromOnlineObj();
    // Drops every favourite of the catalogue whose element is marked deleted, with its tag.
    void CatalogChanged(Integer aCatID);
    // Repaints when the grid holds that element (any of the catalogue for aElID 0).
    void UpdateImgElement(Integer aElID, Integer aCatID);

    TPosElObj *GetItemByElement(const TBaseElement *aElement) const;
    TPosElObj *GetItemByXY(Integer aX, Integer aY) const;
    // Index 0..Count-1.
    TPosElObj *GetItemByIndex(Integer Index) const;
    // The first free cell of columns 0 and 1, row by row; (-1, -1) when there is none.
    void GetEmptyXY(Integer &aX, Integer &aY) const;
    // The element in the focused cell, or nullptr.
    TBaseElement *GetFocusedElement() const;
    TBaseElement *FocusedElement() const { return GetFocusedElement(); }

    Cardinal RowCount() const { return FRowCount; }
    Cardinal CellCount() const { return FCellCount; }
    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    TOnlineObjInfo *OnlineSoreObj() const { return FStoreObj; }
    void SetOnlineSoreObj(TOnlineObjInfo *aValue) { FStoreObj = aValue; }
    TExVSTree *Tree() const;
    // Where tag names are looked up on reload (the signed-in user's catalogues when null).
    TBaseCatalogClient *CatalogClient = nullptr;

    TNotifyEvent OnFocusedChanged;
    bool ReadOnly = false;
    TFavGetImageIndex OnFavGetImageIndex;
    TForceCallTo ForceCallToProc;

    // The cell (column, row) under a client point of the tree; false outside every cell.
    bool CellAt(const TPoint &aPt, Integer &aX, Integer &aY) const;
    // Lays the columns out for the tree's width now.
    void UpdateColumns();
    // The first column shown (the horizontal scroll position, in whole columns).
    Integer FirstShownColumn() const { return FFirstColumn; }
    void SetFirstShownColumn(Integer aValue);
    // The image a cell shows for an element, as the tree asks for it (kind normal, selected
    // or state); -1 for none.
    Integer CellImageIndex(TBaseElement *aElement, TVTImageKind aKind);

    static constexpr Integer NodeHeight = 28;
    static constexpr Integer CellWidth96 = 150;

private:
    friend class TFavTree;
    void StoreItem(TPosElObj *aItem);
    std::vector<TBaseElement *> CollectDragElements(TComponent *aSource);
    void DropAt(TComponent *aSource, const TPoint &aPt);
    TBaseElement *ResolveRef(const QString &aRef) const;

    std::vector<std::unique_ptr<TPosElObj>> FItems;
    Cardinal FCellCount = 0;
    Cardinal FRowCount = 0;
    TOnlineObjInfo *FStoreObj = nullptr;
    TFavTree *FTree = nullptr;
    TResourceImages *FRes16 = nullptr;
    TResourceImages *FRes24x24 = nullptr;
    Integer FDiodImagesStart = -1;
    Integer FUpdateCount = 0;
    Integer FFirstColumn = 0;
    Integer FShownColumns = 1;
};

// A name a little wider than the room of its cell is drawn smaller, down to four fifths of the
// font's size, before it is cut short: aFont takes the largest height at which aName fits in
// aRoom pixels, or that smallest one.
void FitFavouriteName(TFont &aFont, const QString &aName, Integer aRoom);
