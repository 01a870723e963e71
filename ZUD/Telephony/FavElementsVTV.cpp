/*
 * Shows catalog elements as a grid of favourites, drawn by a tree whose nodes are the rows and
 * whose columns are the X positions. The grid keeps the items with their cells and writes each
 * position to the tags of FStoreObj, from which ReloadFromOnlineObj builds the grid again.
 * TFavTree asks the grid what a cell holds when it paints, moves the focus or takes a drop, and
 * passes size and scroll changes back to it. Changes to the items run between BeginUpdate and
 * EndUpdate where several belong together, and the columns are laid out when the outermost pair
 * closes.
 */
#include "ZUD/Telephony/FavElementsVTV.h"

#include "SDK/Controls/ResourceImages.h"
#include "SDK/Log.h"
#include "SDK/TextUtils.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "ZUD/UIServices/ExActionList.h"
#include "platform/Colors.h"
#include "platform/ui/ScrollBar.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace {

constexpr TColor kTextColor = RGBColor(124, 124, 124);
constexpr TColor kBackColor = RGBColor(243, 244, 245);
constexpr TColor kLineColor = RGBColor(214, 220, 224);
// Catalog ids as CatID() returns them. CollectDragElements takes elements of these two catalogs
// and of the users catalog.
constexpr Integer kOrgsCat = 1;
constexpr Integer kPhoneContactsCat = 24;

// "X:Y"; a part that is no number reads as -1.
void ReadXY(const QString &aText, Integer &aX, Integer &aY)
{
    // A missing part reads as an empty string, so "3" gives 3 and -1. The -1 has to be set by hand
    // because a failed toInt returns 0, which is a real row or column.
    const QStringList parts = aText.split(QLatin1Char(':'));
    bool ok = false;
    aX = parts.value(0).trimmed().toInt(&ok);
    if (!ok)
        aX = -1;
    aY = parts.value(1).trimmed().toInt(&ok);
    if (!ok)
        aY = -1;
}

} // namespace

void FitFavouriteName(TFont &aFont, const QString &aName, Integer aRoom)
{
    if (aRoom <= 0 || aName.isEmpty())
        return;
    // The sign of the height is kept, since a negative and a positive font height are measured
    // differently.
    const Integer sign = aFont.Height() < 0 ? -1 : 1;
    const Integer full = std::abs(aFont.Height());
    // The name shrinks to four fifths at most: a height of 18 gives 18 * 4 / 5 = 14, so 18, 17, 16
    // and 15 are measured. If none fits, 14 is set without measuring and the name may still be too
    // wide.
    const Integer least = std::max<Integer>(1, full * 4 / 5);
    for (Integer h = full; h > least; --h) {
        aFont.SetHeight(sign * h);
        if (QFontMetrics(aFont.ToQFont()).horizontalAdvance(aName) <= aRoom)
            return;
    }
    aFont.SetHeight(sign * least);
}

// ---------------------------------------------------------------- the tree of the grid

class TFavTree : public TExVSTree
{
public:
    // aGrid is kept as a plain pointer and is used by the destructor too, so the grid must outlive
    // the tree.
    TFavTree(TComponent *aOwner, TFavElementsVTV *aGrid) : TExVSTree(aOwner), FGrid(aGrid) {}
    // Freed with its parent window or by the grid, whichever goes first.
    ~TFavTree() override { FGrid->FTree = nullptr; }

protected:
    void DoGetText(PVirtualNode aNode, TColumnIndex aColumn, TVSTTextType aTextType, QString &aText) override
    {
        // Cleared first, so a cell without an item stays blank.
        aText.clear();
        if (aTextType != ttNormal || !aNode)
            return;
        if (TPosElObj *item = FGrid->GetItemByXY(aColumn, static_cast<Integer>(aNode->Index)))
            aText = GetElementViewName(item->Element());
    }

    void PaintNode(TVTPaintInfo &aPaintInfo) override
    {
        // The room the name has in its cell, as the string tree lays it out.
        FTextRoom = aPaintInfo.CellRect.Right - aPaintInfo.ContentRect.Left - 2 * TextMargin();
        // FTextRoom is set before the inherited painting so that DoPaintText finds the width of
        // the cell being painted.
        TExVSTree::PaintNode(aPaintInfo);
    }

    void DoPaintText(PVirtualNode aNode, TCanvas &aCanvas, TColumnIndex aColumn, TVSTTextType aTextType) override
    {
        // The inherited call comes first so that the colour and height set below are the ones that
        // stay.
        TExVSTree::DoPaintText(aNode, aCanvas, aColumn, aTextType);
        aCanvas.Font().SetColor(kTextColor);
        if (aTextType != ttNormal)
            return;
        QString text;
        DoGetText(aNode, aColumn, aTextType, text);
        FitFavouriteName(aCanvas.Font(), text, FTextRoom);
    }

    Integer DoGetImageIndex(PVirtualNode aNode, TVTImageKind aKind, TColumnIndex aColumn, bool &aGhosted) override
    {
        aGhosted = false;
        if (!aNode || aKind == ikOverlay)
            return -1;
        TPosElObj *item = FGrid->GetItemByXY(aColumn, static_cast<Integer>(aNode->Index));
        if (!item)
            return -1;
        // A failure while the image is chosen, in the grid's handler for instance, is logged and
        // the cell is drawn without an image, so it does not break off the painting.
        try {
            return FGrid->CellImageIndex(item->Element(), aKind);
        } catch (...) {
            LogException(QStringLiteral("VTV.OnTreeGetImageIndex"), std::current_exception());
        }
        return -1;
    }

    bool DoFocusChanging(PVirtualNode aOld, PVirtualNode aNew, TColumnIndex aOldColumn, TColumnIndex aNewColumn) override
    {
        // The focus cannot move to an empty cell. A null aNew is let through, which is how the
        // focus is cleared.
        if (aNew && !FGrid->GetItemByXY(aNewColumn, static_cast<Integer>(aNew->Index)))
            return false;
        return TExVSTree::DoFocusChanging(aOld, aNew, aOldColumn, aNewColumn);
    }

    void DoFocusChange(PVirtualNode aNode, TColumnIndex aColumn) override
    {
        TExVSTree::DoFocusChange(aNode, aColumn);
        if (FGrid->OnFocusedChanged)
            FGrid->OnFocusedChanged(FGrid);
    }

    void Resize() override
    {
        TExVSTree::Resize();
        // Column widths are shares of the client width, so they are worked out again at each
        // resize.
        FGrid->UpdateColumns();
    }

    void WndProc(TMessage &aMessage) override
    {
        if (aMessage.Msg != WM_HSCROLL) {
            TExVSTree::WndProc(aMessage);
            return;
        }
        // The horizontal bar moves by whole columns.
        const Integer first = FGrid->FirstShownColumn();
        // A page is as many columns as fit side by side. The targets below may run past either
        // end, as SetFirstShownColumn clamps them.
        const Integer page = std::max<Integer>(1, FGrid->FShownColumns);
        switch (LOWORD(aMessage.WParam)) {
        case SB_LINEUP: FGrid->SetFirstShownColumn(first - 1); break;
        case SB_LINEDOWN: FGrid->SetFirstShownColumn(first + 1); break;
        case SB_PAGEUP: FGrid->SetFirstShownColumn(first - page); break;
        case SB_PAGEDOWN: FGrid->SetFirstShownColumn(first + page); break;
        case SB_TOP: FGrid->SetFirstShownColumn(0); break;
        case SB_BOTTOM: FGrid->SetFirstShownColumn(Header().Columns().Count()); break;
        case SB_THUMBTRACK:
        // The thumb position is a column index, because SetFirstShownColumn gives the bar its
        // range in columns and not in pixels.
        case SB_THUMBPOSITION: FGrid->SetFirstShownColumn(static_cast<Integer>(HIWORD(aMessage.WParam))); break;
        default: break;
        }
        // The message is fully handled here and does not reach the inherited window procedure.
        aMessage.Result = 0;
    }

    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override
    {
        TExVSTree::ChangeScale(aM, aD, aIsDpiChange);
        // The least cell width depends on the DPI, so the number of columns may change even when
        // the client width does not.
        FGrid->UpdateColumns();
    }

    void Paint() override
    {
        TExVSTree::Paint();
        // The room below the last row drawn as more empty cells.
        TCanvas &c = Canvas();
        const TRect client = ClientRect();
        PVirtualNode last = GetLastVisible();
        // Without any row the empty grid starts at the top of the client area.
        const Integer bottom = last ? GetDisplayRect(last, NoColumn, false).Bottom : 0;
        if (bottom >= client.Bottom)
            return;
        c.Pen().SetColor(kLineColor);
        c.Pen().SetWidth(1);
        for (TColumnIndex col : Header().Columns().GetVisibleColumns()) {
            Integer l = 0, r = 0;
            Header().Columns().GetColumnBounds(col, l, r);
            c.MoveTo(r - 1, bottom);
            c.LineTo(r - 1, client.Bottom);
        }
        const Integer h = ScaledLook(TFavElementsVTV::NodeHeight);
        // Each line lies on the last pixel row of its cell, as the column lines do on theirs: with
        // bottom at 100 and h at 20 they are drawn at 119, 139 and so on.
        for (Integer y = bottom + h - 1; y < client.Bottom - 1; y += h) {
            c.MoveTo(client.Left - 10, y);
            c.LineTo(client.Right + 10, y);
        }
    }

    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override
    {
        if (aButton == mbLeft) {
            FMouseDownPoint = TPoint(aX, aY);
            // A left press only arms the drag. MouseMove starts it once the pointer has gone far
            // enough, so a plain click drags nothing.
            FCanStartDrag = !FGrid->ReadOnly;
        }
        Integer cx = -1, cy = -1;
        const bool onCell = FGrid->CellAt(TPoint(aX, aY), cx, cy) && FGrid->GetItemByXY(cx, cy);
        // A right click beside the items drops the focus, so GetFocusedElement returns null
        // afterwards instead of an element the user did not point at.
        if (aButton == mbRight && !onCell) {
            ClearSelection();
            SetFocusedNode(nullptr);
            return;
        }
        // A cell is a target as a whole, not only its text.
        if (onCell) {
            // CellAt has just found a node at this point, so node is not null here. The focus is
            // set before the inherited handling runs.
            PVirtualNode node = GetNodeAt(aX, aY);
            SetFocusedColumn(cx);
            SetFocusedNode(node);
        }
        TExVSTree::MouseDown(aButton, aShift, aX, aY);
    }

    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override
    {
        TExVSTree::MouseMove(aShift, aX, aY);
        if (FCanStartDrag && (aShift & ssLeft) && !Dragging()) {
            const Integer t = DragThreshold();
            // Movement along either axis is enough.
            if (std::abs(aX - FMouseDownPoint.X) >= t || std::abs(aY - FMouseDownPoint.Y) >= t) {
                // Disarmed before the drag begins, so one press starts one drag at most.
                FCanStartDrag = false;
                BeginDrag(true);
            }
        }
        // In this mode the cursor shows which cells hold an item.
        if (FGrid->ForceCallToProc) {
            Integer cx = -1, cy = -1;
            const bool onCell = FGrid->CellAt(TPoint(aX, aY), cx, cy) && FGrid->GetItemByXY(cx, cy);
            SetCursor(onCell ? crHandPoint : crDefault);
        }
    }

    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override
    {
        FCanStartDrag = false;
        TExVSTree::MouseUp(aButton, aShift, aX, aY);
    }

    void DragOver(TComponent *aSource, Integer X, Integer Y, TDragState aState, bool &aAccept) override
    {
        (void)X;
        (void)Y;
        (void)aState;
        // The position plays no part: DropAt also finds a cell for points beside the columns or
        // below the last row. An empty list means the source holds nothing the grid can take.
        aAccept = !FGrid->ReadOnly && !FGrid->CollectDragElements(aSource).empty();
    }

    void DragDrop(TComponent *aSource, Integer X, Integer Y) override { FGrid->DropAt(aSource, TPoint(X, Y)); }

private:
    // Not owned.
    TFavElementsVTV *FGrid;
    // Width left for the name in the cell being painted, passed from PaintNode to DoPaintText.
    Integer FTextRoom = 0;
    TPoint FMouseDownPoint;
    bool FCanStartDrag = false;
};

// ---------------------------------------------------------------- the grid

TFavElementsVTV::TFavElementsVTV(TComponent *aOwner, TWinControl *aTreeParent) : TComponent(aOwner)
{
    // Both image sets and the action list are acquired here and released in the destructor; every
    // acquire needs its release there.
    FRes16 = AcquireResourceImages(16);
    AcquireExActionList(this);
    FRes24x24 = AcquireResourceImages(24);
    // Index of the first picture in the strip. CellImageIndex adds the offset of the wanted
    // picture and takes a negative start as no picture.
    FDiodImagesStart = FRes24x24->GetImageIndex(QStringLiteral("PHONE_DIOD_24X24"), 0);

    FTree = new TFavTree(this, this);
    TFavTree *t = FTree;
    t->SetParent(aTreeParent);
    t->SetDefaultNodeHeight(NodeHeight);
    t->SetTextMargin(1);
    t->DefaultText.clear();
    TScrollBarOptions bars;
    // Only the vertical bar is on at first. UpdateColumns adds the horizontal one when items lie
    // beyond the shown columns.
    bars.AlwaysVisible = true;
    bars.ScrollBars = ssVertical;
    t->SetScrollBarOptions(bars);
    t->SetBorderStyle(bsNone);
    t->LineStyle = lsSolid;
    t->Font().SetName(QStringLiteral("Arial Narrow"));
    t->Font().SetHeight(-18);
    t->Font().SetStyle(fsBold);
    t->Font().SetColor(kTextColor);
    t->SetColor(kBackColor);
    t->Colors.BorderColor = kLineColor;
    t->Colors.GridLineColor = kLineColor;
    // Selection and drop target are painted in the background colour, so the border of the focused
    // cell is the only mark of a selection.
    t->Colors.FocusedSelectionColor = kBackColor;
    t->Colors.UnfocusedSelectionColor = kBackColor;
    t->Colors.UnfocusedSelectionBorderColor = kBackColor;
    t->Colors.DropTargetColor = kBackColor;
    t->Colors.DropTargetBorderColor = kBackColor;
    t->Colors.FocusedSelectionBorderColor = clHighlight;
    t->Colors.SelectionTextColor = kTextColor;
    TStringTreeOptions &o = t->TreeOptions();
    o.SetPaintOptions(toHideSelection | toShowHorzGridLines | toShowVertGridLines);
    // Extended focus lets cells outside the main column take the focus, which GetFocusedElement
    // relies on to tell the columns apart.
    o.SetSelectionOptions(toExtendedFocus | toRightClickSelect);
    o.SetMiscOptions(o.MiscOptions() | toGridExtensions);
    // A row number is half of an item's position, so the tree must not sort its nodes.
    o.SetAutoOptions(o.AutoOptions() & ~toAutoSort);
    // The header is hidden, but its columns still define the cells.
    t->Header().SetOptions(t->Header().Options() & ~hoVisible);
    t->DragType = dtVCL;
    // Dragging is started by hand in MouseMove.
    t->DragMode = dmManual;
    // CellImageIndex picks its indexes to match: normal images from the set of 16, state images
    // from the set of 24.
    t->SetImages(FRes16->ImageList());
    t->SetStateImages(FRes24x24->ImageList());
    UpdateColumns();
}

TFavElementsVTV::~TFavElementsVTV()
{
    // The tree goes first because it draws from FItems and from both image sets.
    delete FTree;
    FTree = nullptr;
    FItems.clear();
    ReleaseResourceImages(24);
    ReleaseResourceImages(16);
    ReleaseExActionList(this);
}

TExVSTree *TFavElementsVTV::Tree() const
{
    return FTree;
}

void TFavElementsVTV::BeginUpdate()
{
    // The tree is told of the outermost call only, while FStoreObj gets each one and EndUpdate
    // mirrors that. Replacing FStoreObj between a pair would leave the old object without its
    // closing call.
    if (FUpdateCount++ == 0 && FTree)
        FTree->BeginUpdate();
    if (FStoreObj)
        FStoreObj->BeginUpdate();
}

void TFavElementsVTV::EndUpdate()
{
    if (FStoreObj)
        FStoreObj->EndUpdate();
    // The counter has to reach 0 before UpdateColumns is called, since that method returns at once
    // during an update. A surplus EndUpdate leaves the counter at 0.
    if (FUpdateCount > 0 && --FUpdateCount == 0) {
        if (FTree)
            FTree->EndUpdate();
        UpdateColumns();
    }
}

TPosElObj *TFavElementsVTV::GetItemByElement(const TBaseElement *aElement) const
{
    // Matches the pointer, not the ids of the element.
    for (const auto &item : FItems)
        if (item->FElement == aElement)
            return item.get();
    return nullptr;
}

TPosElObj *TFavElementsVTV::GetItemByXY(Integer aX, Integer aY) const
{
    for (const auto &item : FItems)
        if (item->FX == aX && item->FY == aY)
            return item.get();
    return nullptr;
}

TPosElObj *TFavElementsVTV::GetItemByIndex(Integer Index) const
{
    // An index out of range throws std::out_of_range; a negative one becomes a huge size_t and
    // throws as well.
    return FItems.at(static_cast<size_t>(Index)).get();
}

void TFavElementsVTV::GetEmptyXY(Integer &aX, Integer &aY) const
{
    // Free cells are sought in the first two columns only, row by row: (0,0), (1,0), (0,1) and so
    // on. When all 10000 rows are full both results are -1, which AddElementXY treats as unplaced.
    for (Integer y = 0; y < 10000; ++y)
        for (Integer x = 0; x < 2; ++x)
            if (!GetItemByXY(x, y)) {
                aX = x;
                aY = y;
                return;
            }
    aX = -1;
    aY = -1;
}

TBaseElement *TFavElementsVTV::GetFocusedElement() const
{
    // Null also when the focused cell is empty, which happens after its element was removed.
    if (!FTree || !FTree->FocusedNode())
        return nullptr;
    TPosElObj *item = GetItemByXY(FTree->FocusedColumn(), static_cast<Integer>(FTree->FocusedNode()->Index));
    return item ? item->FElement : nullptr;
}

void TFavElementsVTV::StoreItem(TPosElObj *aItem)
{
    // Row and column counts only grow here; moving or removing an item leaves the empty rows in
    // place.
    if (aItem->FY >= 0 && FRowCount < static_cast<Cardinal>(aItem->FY) + 1)
        FRowCount = static_cast<Cardinal>(aItem->FY) + 1;
    if (aItem->FX >= 0 && FCellCount < static_cast<Cardinal>(aItem->FX) + 1)
        FCellCount = static_cast<Cardinal>(aItem->FX) + 1;
    if (FTree && FTree->RootNodeCount() < FRowCount)
        FTree->SetRootNodeCount(FRowCount);
    if (!FStoreObj)
        return;
    const QString name = GetElementRefStr(aItem->FElement);
    QString value = FStoreObj->Tags().GetTagValue(name);
    // An item at column 1, row 3 is stored as xy "150:51" and gxy "1:3". Reloading reads gxy
    // alone.
    value = SetKeyListValue(value, QStringLiteral("xy"), QStringLiteral("%1:%2").arg(aItem->FX * 150).arg(aItem->FY * 17));
    value = SetKeyListValue(value, QStringLiteral("gxy"), QStringLiteral("%1:%2").arg(aItem->FX).arg(aItem->FY));
    FStoreObj->Tags().SetTagValue(name, value);
}

TPosElObj *TFavElementsVTV::AddElementXY(TBaseElement *aElement, Integer aX, Integer aY, bool aCanFindEmptyXY)
{
    if (!aElement)
        return nullptr;
    BeginUpdate();
    TPosElObj *item = GetItemByElement(aElement);
    Integer x = aX, y = aY;
    // Without a full position an item that already has a cell stays where it is and is returned as
    // found. This early return needs its own EndUpdate to balance the count.
    if (x < 0 || y < 0) {
        if (aCanFindEmptyXY)
            GetEmptyXY(x, y);
        if (item && item->FX >= 0 && item->FY >= 0) {
            EndUpdate();
            return item;
        }
    }
    if (x >= 0 && y >= 0) {
        TPosElObj *occupant = GetItemByXY(x, y);
        // Makes room by moving everything at or below the target in this column down one row, gaps
        // included. With B at row 1 and C at row 2, a drop on row 1 leaves B at 2 and C at 3. The
        // item being moved is left out because it gets its new cell below.
        if (occupant && occupant != item)
            for (const auto &other : FItems)
                if (other.get() != item && other->FX == x && other->FY >= y) {
                    ++other->FY;
                    StoreItem(other.get());
                }
    } else {
        // Half a position counts as none: 2 and -1 become -1 and -1.
        x = -1;
        y = -1;
    }
    if (!item) {
        FItems.push_back(std::make_unique<TPosElObj>(aElement));
        item = FItems.back().get();
    }
    item->FX = x;
    item->FY = y;
    StoreItem(item);
    if (FTree)
        FTree->Invalidate();
    EndUpdate();
    return item;
}

void TFavElementsVTV::RemoveElement(TBaseElement *aElement)
{
    const auto at = std::find_if(FItems.begin(), FItems.end(), [&](const auto &i) { return i->FElement == aElement; });
    if (at == FItems.end())
        return;
    // The tag is emptied, not deleted, and ReloadFromOnlineObj skips empty tags. The items below
    // do not move up.
    if (FStoreObj)
        FStoreObj->Tags().SetTagValue(GetElementRefStr(aElement), QString());
    FItems.erase(at);
    if (FTree)
        FTree->Invalidate();
}

void TFavElementsVTV::DeleteSelected()
{
    if (TBaseElement *e = GetFocusedElement())
        RemoveElement(e);
}

TBaseElement *TFavElementsVTV::ResolveRef(const QString &aRef) const
{
    // A client set on the grid takes precedence over the one of the users catalog. An unreadable
    // reference or a catalog id below 1 gives null.
    TBaseCatalogClient *client = CatalogClient;
    if (!client) {
        TCatalogUsers *users = UsersCatalog();
        client = users ? users->CatalogClient() : nullptr;
    }
    Integer elID = 0, catID = 0;
    if (!client || !ParseElementRef(aRef, elID, catID, 0) || catID <= 0)
        return nullptr;
    return client->GetElementByID(elID, catID);
}

void TFavElementsVTV::ReloadFromOnlineObj()
{
    if (!FStoreObj)
        return;
    BeginUpdate();
    // Destroys the items, so pointers returned earlier by AddElementXY or the GetItem methods are
    // no longer valid.
    FItems.clear();
    TSyncTags &tags = FStoreObj->Tags();
    for (int i = 0; i < tags.Count(); ++i) {
        const QString name = tags.GetItemByIndex(i)->FTagName;
        // An emptied tag is a favourite removed (here or on another machine).
        if (name.startsWith(QLatin1Char('x')) || tags.GetItemByIndex(i)->Value.isEmpty())
            continue;
        TBaseElement *element = ResolveRef(name);
        if (!element)
            continue;
        Integer x = -1, y = -1;
        ReadXY(GetKeyListValue(tags.GetItemByIndex(i)->Value, QStringLiteral("gxy"), QStringLiteral("-1:-1")), x, y);
        // No free cell is sought yet, since a later tag may claim it. If two tags name the same
        // cell, the later one takes it and the earlier item moves down.
        AddElementXY(element, x, y, false);
    }
    // Second pass: with all stored positions taken, the remaining items get free cells and these
    // are written back to the tags.
    for (const auto &item : FItems)
        if (item->FX < 0 || item->FY < 0) {
            GetEmptyXY(item->FX, item->FY);
            StoreItem(item.get());
        }
    if (FTree)
        FTree->SetRootNodeCount(FRowCount);
    EndUpdate();
}

void TFavElementsVTV::CatalogChanged(Integer aCatID)
{
    if (!FStoreObj || !FTree)
        return;
    BeginUpdate();
    // Gathered first and removed afterwards, because RemoveElement erases from FItems and would
    // invalidate the loop over it.
    std::vector<TBaseElement *> gone;
    for (const auto &item : FItems)
        if (item->FElement->CatID() == aCatID && item->FElement->IsDeleted())
            gone.push_back(item->FElement);
    for (TBaseElement *e : gone)
        RemoveElement(e);
    EndUpdate();
}

void TFavElementsVTV::UpdateImgElement(Integer aElID, Integer aCatID)
{
    // An aElID of 0 stands for the whole catalog. One match is enough, as the whole tree is
    // repainted.
    for (const auto &item : FItems)
        if (item->FElement->CatID() == aCatID && (aElID == 0 || item->FElement->ElID() == aElID)) {
            if (FTree)
                FTree->Invalidate();
            return;
        }
}

bool TFavElementsVTV::CellAt(const TPoint &aPt, Integer &aX, Integer &aY) const
{
    if (!FTree)
        return false;
    // True means that a row and a column exist at the point, not that the cell holds an item, so
    // callers look that up as well. On false aX and aY are left as they were.
    PVirtualNode node = FTree->GetNodeAt(aPt.X, aPt.Y);
    const TColumnIndex col = FTree->Header().Columns().ColumnFromX(aPt.X);
    if (!node || col == NoColumn)
        return false;
    aX = col;
    aY = static_cast<Integer>(node->Index);
    return true;
}

void TFavElementsVTV::UpdateColumns()
{
    // During an update nothing is laid out; the last EndUpdate calls this again.
    if (!FTree || FUpdateCount > 0)
        return;
    const Integer cw = FTree->ClientWidth();
    if (cw <= 0)
        return;
    // As many columns as fit at the scaled least width, but at least one; one is given up if the
    // shares come out below 70 pixels.
    Integer n = std::max<Integer>(1, cw / MulDiv(CellWidth96, FTree->CurrentPPI(), 96));
    if (n > 1 && cw / n < 70)
        --n;
    const Integer w = cw / n;
    TVirtualTreeColumns &columns = FTree->Header().Columns();
    // Columns are added up to the larger of what fits and what the stored positions need, and are
    // not removed again.
    while (columns.Count() < n || columns.Count() < static_cast<Integer>(FCellCount)) {
        TVirtualTreeColumn *c = columns.Add();
        c->SetOptions((c->Options() | coAllowFocus) & ~(coDraggable | coResizable));
    }
    // The first column takes the remainder: 305 pixels over 2 columns give 153 and 152.
    for (Integer i = 0; i < columns.Count(); ++i)
        columns[i]->SetWidth(i == 0 ? w + cw % n : w);
    Integer maxX = -1;
    for (const auto &item : FItems)
        maxX = std::max(maxX, item->FX);
    // Rounded because the first column may be wider than the rest: 305 / 153 is just under 2 and
    // must count as 2.
    const Integer fits = static_cast<Integer>(std::lround(static_cast<double>(cw) / columns[0]->Width()));
    FShownColumns = std::max<Integer>(1, fits);
    TScrollBarOptions bars = FTree->ScrollBarOptions;
    bars.ScrollBars = maxX < fits ? ssVertical : ssBoth;
    FTree->SetScrollBarOptions(bars);
    if (bars.ScrollBars == ssVertical) {
        // Going back to column 0 makes the hidden columns visible again before the bar disappears.
        SetFirstShownColumn(0);
        if (FTree->HasHorzScrollBar())
            FTree->HorzScrollBar()->SetVisible(false);
        return;
    }
    // The tree scrolls by rows only: the horizontal bar shows a later column first by
    // hiding the ones before it.
    TControlScrollBar *bar = FTree->HorzScrollBar();
    bar->SetVisible(true);
    // Applied again because the limits may have changed with the column count.
    SetFirstShownColumn(FFirstColumn);
}

void TFavElementsVTV::SetFirstShownColumn(Integer aValue)
{
    if (!FTree)
        return;
    TVirtualTreeColumns &columns = FTree->Header().Columns();
    const Integer count = columns.Count();
    // The last page stays full: with 5 columns and 2 shown, the first one is at most column 3.
    const Integer last = std::max<Integer>(0, count - FShownColumns);
    FFirstColumn = std::clamp<Integer>(aValue, 0, last);
    for (Integer i = 0; i < count; ++i) {
        const TVTColumnOptions o = columns[i]->Options();
        columns[i]->SetOptions(i < FFirstColumn ? (o & ~coVisible) : (o | coVisible));
    }
    if (FTree->HasHorzScrollBar()) {
        TScrollInfo si;
        // With this range and page the thumb stops at Max - Page + 1, here 4 - 2 + 1 = 3, the same
        // limit as above.
        si.Max = std::max<Integer>(0, count - 1);
        si.Page = FShownColumns;
        si.Pos = FFirstColumn;
        FTree->HorzScrollBar()->SetScrollInfo(si, true);
    }
    FTree->Invalidate();
}

Integer TFavElementsVTV::CellImageIndex(TBaseElement *aElement, TVTImageKind aKind)
{
    if (aKind == ikOverlay)
        return -1;
    const bool state = aKind == ikState;
    Integer index = -1;
    if (auto *contact = aElement->CatID() == kPhoneContactsCat ? dynamic_cast<TPhoneCntElement *>(aElement) : nullptr) {
        const bool hasNumbers = contact->Phones().GetCount() > 0;
        if (state)
            index = FDiodImagesStart >= 0 ? FDiodImagesStart + (hasNumbers ? 1 : 0) : -1;
        else if (hasNumbers)
            index = FRes16->GetImageIndex(QStringLiteral("PHONE_TYPES"), contact->DefPhoneType());
        // A contact without numbers returns here, so the handler at the end is not asked about it.
        if (!hasNumbers)
            return index;
    } else if (auto *user = aElement->CatID() == kUsersCatalogID ? dynamic_cast<TUserElement *>(aElement) : nullptr) {
        if (state) {
            Integer cell = 0;
            // Busy is tested first, so it wins when both flags are set. A line status that matches
            // none of these tests keeps picture 0.
            if (user->LineStatusEx().Contains(ulseVoipBusy))
                cell = 4;
            else if (user->LineStatusEx().Contains(ulseVoip))
                cell = 2;
            else if (user->LineStatus() == usOffline || user->LineStatus() == usWantAsk)
                cell = 1;
            index = FDiodImagesStart >= 0 ? FDiodImagesStart + cell : -1;
        } else {
            index = FRes16->GetImageIndex(QStringLiteral("PHONE_TYPES"), user->DefPhoneType());
        }
    }
    // Elements of other catalogs arrive here with -1.
    if (OnFavGetImageIndex)
        OnFavGetImageIndex(this, aElement, aKind, index);
    return index;
}

std::vector<TBaseElement *> TFavElementsVTV::CollectDragElements(TComponent *aSource)
{
    std::vector<TBaseElement *> out;
    const auto take = [&out](TBaseElement *aElement) {
        // Skips null and repeated elements and keeps the order of the rest, which DropAt turns
        // into the order of the rows.
        if (!aElement || std::find(out.begin(), out.end(), aElement) != out.end())
            return;
        const Integer cat = aElement->CatID();
        if (cat == kOrgsCat || cat == kUsersCatalogID || cat == kPhoneContactsCat)
            out.push_back(aElement);
    };
    // A drag within the grid moves the focused element.
    if (aSource == FTree) {
        take(GetFocusedElement());
        return out;
    }
    TExActionList *list = ExActionList();
    if (!list || !aSource)
        return out;
    std::unique_ptr<TDragBaseObj> set;
    if (!list->DetectEvents().RunDetectDragObjEvents(FTree, aSource, set) || !set)
        return out;
    // An active element stands for the whole drag; the set is gone through only when there is
    // none.
    if (TBaseElement *active = set->ActiveElement())
        take(active);
    else
        for (Integer i = 0; i < set->CountElements(); ++i)
            take(set->GetElementByIndex(i));
    return out;
}

void TFavElementsVTV::DropAt(TComponent *aSource, const TPoint &aPt)
{
    if (ReadOnly || !FTree)
        return;
    const std::vector<TBaseElement *> elements = CollectDragElements(aSource);
    if (elements.empty())
        return;
    TVirtualTreeColumns &columns = FTree->Header().Columns();
    TColumnIndex col = columns.ColumnFromX(aPt.X);
    if (col == NoColumn) {
        // Left or right of every cell: the nearest column.
        const std::vector<TColumnIndex> visible = columns.GetVisibleColumns();
        if (visible.empty())
            return;
        Integer l = 0, r = 0;
        columns.GetColumnBounds(visible.front(), l, r);
        col = aPt.X < l ? visible.front() : visible.back();
    }
    PVirtualNode node = FTree->GetNodeAt(aPt.X, aPt.Y);
    Integer row = 0;
    if (node) {
        row = static_cast<Integer>(node->Index);
    } else {
        const TRect rows = FTree->RowsRect();
        const Integer h = std::max<Integer>(1, FTree->DefaultNodeHeight());
        // Below the last row the row is computed from the height: 130 pixels under the top,
        // unscrolled and with rows of 20, give row 6. Points above the rows give row 0.
        row = std::max<Integer>(0, (aPt.Y - rows.Top - FTree->OffsetY()) / h);
    }
    BeginUpdate();
    Integer y = row;
    // Several elements go into the same column, one below the other. The row can lie past the
    // present last one, as StoreItem adds the missing nodes.
    for (TBaseElement *e : elements)
        AddElementXY(e, col, y++, true);
    EndUpdate();
    // Focus comes after the elements are in place, because DoFocusChanging refuses a cell that is
    // still empty. It lands on the first dropped element.
    if (node) {
        FTree->ClearSelection();
        FTree->SetFocusedColumn(col);
        FTree->SetFocusedNode(node);
    }
}
