/*
 * Resolves the style of a tree node and repaints the rows of an element. A node leads to its
 * object, and the object to its own style or its element's, so a null at one step ends as a null
 * result.
 */
#include "ZUD/CatalogViews/TreeElementObject.h"

#include "platform/Colors.h"

TStyleObj *TTreeElementObject::GetStyleObj() const
{
    return FElement ? FElement->StyleObj() : nullptr;
}

TStyleObj *TTreeElementObjectEx::GetStyleObj() const
{
    return FOwnStyleObj ? FStyleObj.get() : TTreeElementObject::GetStyleObj();
}

void TTreeElementObjectEx::SetStyleObj(std::unique_ptr<TStyleObj> aValue)
{
    // An object that owns none keeps no other: the element's style is read through it.
    FStyleObj = std::move(aValue);
}

void TTreeElementObjectEx::SetOwnStyleObj(bool aValue)
{
    // Setting the same value again must not replace a style already filled in.
    if (aValue == FOwnStyleObj)
        return;
    FOwnStyleObj = aValue;
    if (aValue) {
        FStyleObj = std::make_unique<TStyleObj>();
        InitStyleRecord(FStyleObj->CatStyle);
        InitStyleRecord(FStyleObj->TerStyle);
    } else {
        FStyleObj.reset();
    }
}

TTreeElementObject *GetTreeElementObject(const TBaseVirtualTree *aTree, PVirtualNode aNode)
{
    if (!aTree || !aNode)
        return nullptr;
    // The node's data holds a pointer to the object, hence the double indirection.
    auto *const *data = aTree->GetNodeData<TTreeElementObject *>(aNode);
    return data ? *data : nullptr;
}

void RepaintElementNodes(TBaseVirtualTree *aTree, const TBaseElement *aElement)
{
    if (!aTree)
        return;
    if (!aElement) {
        aTree->Invalidate();
        return;
    }
    // Only the rows on screen: from the top row down to the first that ends below the
    // client area.
    const Integer bottom = -aTree->OffsetY() + aTree->RowsRect().Height();
    for (PVirtualNode node = aTree->TopNode(); node; node = aTree->GetNextVisible(node)) {
        TTreeElementObject *obj = GetTreeElementObject(aTree, node);
        // The loop goes on after a match, as one element can have several rows.
        if (obj && obj->Element() == aElement)
            aTree->InvalidateNode(node);
        if (aTree->GetNodeTop(node) + aTree->NodeHeight(node) > bottom)
            break;
    }
}

const TStyleRecord *CatStyleOfNode(const TBaseVirtualTree *aTree, PVirtualNode aNode)
{
    TTreeElementObject *obj = GetTreeElementObject(aTree, aNode);
    TStyleObj *style = obj ? obj->StyleObj() : nullptr;
    // Points into the style object, so it is valid only until that object is replaced or freed.
    return style ? &style->CatStyle : nullptr;
}
