#pragma once
// The icon desktop without its window: every note of a note desktop is an icon placed in
// exactly one cell of a grid cut into sectors of 4 x 4 cells. Sectors come in pairs (even
// sectors the left column, odd ones the right column); the desktop grows by pairs when it is
// full and drops empty trailing pairs again. An icon dropped on an occupied cell pushes the
// occupants on in reading order until a free cell takes the last one. After every
// rearrangement each icon's cell is handed to its note.
//
// The model also keeps the selection (click, Ctrl-click, Shift range, rubber band, keys) and
// the scroll offset, so the window over it only paints, scrolls and turns input into calls.
// Geometry is in desktop pixels; "client" points are desktop points less the scroll offset.
// Text is measured through TDesktopTextMeasure, which the window gives from its font.
// Main thread only.
#include "ZUD/Marks/Data/DesktopCoord.h"
#include "platform/Events.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TDesktopModel;

enum TMoveDirection { tmdLeft, tmdRight, tmdTop, tmdBottom };

// How a key acts on the selection: alone, widening the range (Shift) or only moving the
// focus (Ctrl).
enum TDesktopKeyMode { tdkPlain, tdkShift, tdkCtrl };

// Text measuring in the window's font.
class TDesktopTextMeasure
{
public:
    virtual ~TDesktopTextMeasure() = default;
    // The width of the text as one line.
    virtual int TextWidth(const QString &aText) const = 0;
    // The font's average character width.
    virtual int AverageCharWidth() const = 0;
    // The rectangle of the text laid out centred and word-wrapped at aWidth, from (0, 0).
    virtual QRect WrappedTextRect(const QString &aText, int aWidth) const = 0;
    // The height of one line ("Ag") and of two lines ("A", a line break, "g").
    virtual int LineHeight() const = 0;
    virtual int TwoLineHeight() const = 0;
};

// What the model asks of the window over it. All optional.
class TDesktopModelView
{
public:
    virtual ~TDesktopModelView() = default;
    // A desktop rectangle needs painting again.
    virtual void DesktopInvalidate(const QRect &aDesktopRect) { (void)aDesktopRect; }
    // An icon changed its look (selection, focus, caption, place).
    virtual void DesktopItemChanged(class TDesktopItem *aItem) { (void)aItem; }
    // An icon was selected or deselected.
    virtual void DesktopItemSelected(class TDesktopItem *aItem, bool aSelected)
    {
        (void)aItem;
        (void)aSelected;
    }
    // The icon should be scrolled into view.
    virtual void DesktopMakeVisible(class TDesktopItem *aItem) { (void)aItem; }
    // The sectors or the extent changed.
    virtual void DesktopLayoutChanged() {}
};

// One icon.
class TDesktopItem
{
public:
    explicit TDesktopItem(TDesktopModel *aOwner) : FOwner(aOwner) {}
    TDesktopItem(const TDesktopItem &) = delete;
    TDesktopItem &operator=(const TDesktopItem &) = delete;

    QString Caption() const { return FCaption; }
    // A change repaints the icon; the shown text takes the caption too.
    void SetCaption(const QString &aValue);
    // The caption as last wrapped for drawing.
    QString TextToShow() const { return FTextToShow; }
    // aKey names the width, lines and font the text was laid out for (0: not laid out).
    void SetTextToShow(const QString &aValue, quint64 aKey = 0)
    {
        FTextToShow = aValue;
        FTextKey = aKey;
    }
    quint64 TextKey() const { return FTextKey; }
    // The top-left of its cell when placed, else the last known one ((-1, -1) at first).
    QPoint TopLeft() const { return FTopLeft; }
    void SetTopLeft(const QPoint &aValue) { FTopLeft = aValue; }
    TDesktopCoord DesktopCoord() const { return MakeDesktopCoord(FSectorIndex, FSectorRow, FSectorColumn); }
    bool Placed() const { return IsDesktopCoordPlaced(DesktopCoord()); }
    // The note the icon stands for (not owned).
    void *Data() const { return FData; }
    void SetData(void *aValue);
    Integer ImageIndex() const { return FImageIndex; }
    void SetImageIndex(Integer aValue) { FImageIndex = aValue; }
    // An image the owner draws over the icon after it is drawn; only kept here.
    Integer OverlayImageIndex() const { return FOverlayImageIndex; }
    void SetOverlayImageIndex(Integer aValue) { FOverlayImageIndex = aValue; }
    Integer SectorIndex() const { return FSectorIndex; }
    Integer SectorRow() const { return FSectorRow; }
    Integer SectorColumn() const { return FSectorColumn; }
    void SetSectorIndex(Integer aValue) { FSectorIndex = aValue; }
    void SetSectorRow(Integer aValue) { FSectorRow = aValue; }
    void SetSectorColumn(Integer aValue) { FSectorColumn = aValue; }
    bool Selected() const { return FSelected; }
    // A change tells the view (selection event) and repaints the icon.
    void SetSelected(bool aValue);
    bool Focused() const { return FFocused; }
    void SetFocused(bool aValue);
    TDesktopModel *Owner() const { return FOwner; }

private:
    QString FCaption;
    QString FTextToShow;
    quint64 FTextKey = 0;
    Integer FSectorIndex = -1;
    Integer FSectorRow = -1;
    Integer FSectorColumn = -1;
    Integer FImageIndex = -1;
    Integer FOverlayImageIndex = -1;
    TDesktopModel *FOwner;
    bool FSelected = false;
    bool FFocused = false;
    QPoint FTopLeft{-1, -1};
    void *FData = nullptr;
};

// One block of cells.
class TDesktopSector
{
public:
    explicit TDesktopSector(Integer aSectorId) : FSectorId(aSectorId) {}

    Integer SectorId() const { return FSectorId; }
    QRect SectorRect() const { return FSectorRect; }
    QPoint TopLeft() const { return FTopLeft; }
    // Moves a non-empty rectangle by the same amount.
    void SetTopLeft(const QPoint &aValue);
    Integer ColCount() const { return FColCount; }
    Integer RowCount() const { return FRowCount; }
    Integer CellWidth() const { return FCellWidth; }
    Integer CellHeight() const { return FCellHeight; }
    // Each setter rebuilds the sector without clearing it.
    void SetColCount(Integer aValue);
    void SetRowCount(Integer aValue);
    void SetCellWidth(Integer aValue);
    void SetCellHeight(Integer aValue);
    Integer FreePosCount() const { return FFreePosCount; }
    const std::vector<TDesktopItem *> &Items() const { return FItems; }
    // Asks the owner to take an icon out of the sector it is in now.
    TEvent<TDesktopItem *> OnNeedItemToRemoveFromSector;

    // Recomputes the rectangle; with aClear also empties the cells and the item list.
    void Rebuild(bool aClear);
    bool IsPosValid(Integer aRow, Integer aCol) const;
    TDesktopItem *ItemAt(Integer aRow, Integer aCol) const;
    QRect CellRect(Integer aRow, Integer aCol) const;
    // Places the icon (see the model's MoveItemAtPos); its coordinate afterwards,
    // (-1, -1, -1) when it was not placed.
    TDesktopCoord AddItem(TDesktopItem *aItem, Integer aRow, Integer aCol);
    // Takes the icon out when its indices name a cell of this sector that holds it.
    void RemoveItem(TDesktopItem *aItem);

private:
    QRect FSectorRect;
    Integer FSectorId;
    QPoint FTopLeft{0, 0};
    Integer FColCount = 0;
    Integer FRowCount = 0;
    Integer FCellWidth = 0;
    Integer FCellHeight = 0;
    std::vector<TDesktopItem *> FPosArray;
    Integer FFreePosCount = 0;
    std::vector<TDesktopItem *> FItems;
};

// The scroll-bar decision: the client size without the bars now shown, the extent, the
// system sizes of the bars and which bars are shown now.
struct TDesktopScrollInput
{
    int ClientWidth = 0;
    int ClientHeight = 0;
    int ExtentWidth = 0;
    int ExtentHeight = 0;
    int VertBarWidth = 0;
    int HorzBarHeight = 0;
    bool HorzShown = false;
    bool VertShown = false;
};
struct TDesktopScrollDecision
{
    bool Horz = false;
    bool Vert = false;
    int HorzPage = 0;
    int VertPage = 0;
};
TDesktopScrollDecision DecideDesktopScrollBars(const TDesktopScrollInput &aInput);

// The caption wrapped to aWidth pixels for drawing and hints; aRect gets the result's
// rectangle (empty when the caption is returned as it is). Failures are logged and the
// text gathered so far returned.
QString WrapDesktopCaption(const QString &aCaption, int aWidth, const TDesktopTextMeasure &aMeasure, QRect *aRect);

class TDesktopModel
{
public:
    TDesktopModel();
    ~TDesktopModel();
    TDesktopModel(const TDesktopModel &) = delete;
    TDesktopModel &operator=(const TDesktopModel &) = delete;

    TDesktopModelView *View = nullptr;
    const TDesktopTextMeasure *Measure = nullptr;
    // Stores an icon's cell in its note: note, mode, cell.
    TEvent<void *, TDesktopMode, const TDesktopCoord &> OnStoreDeskPosition;

    // Cell metrics (pixels at the window's density).
    Integer ImageMargin = 14;
    Integer ImageSpacing = 8;
    Integer TextMargin = 2;
    Integer TopImageOffset = 2;
    Integer BottomImageOffset = 4;
    Integer TextHeight = 26;
    Integer LineHeight = 13;
    // The picture size (the image list's, 32 without one).
    Integer ImageWidth = 32;
    Integer ImageHeight = 32;
    // Sets the text heights from Measure and the cell size from the metrics and picture size.
    void UpdateCellSize(bool aOnlyGrow);
    // Scales the margins on the first density change; later ones are ignored.
    void ScaleMetrics(Integer aNewPPI, Integer aOldPPI);

    Integer CellWidth() const { return FCellWidth; }
    Integer CellHeight() const { return FCellHeight; }
    void SetCellSize(Integer aWidth, Integer aHeight);
    Integer SectorColCount() const { return FSectorColCount; }
    Integer SectorRowCount() const { return FSectorRowCount; }

    // Items.
    TDesktopItem *AddDesktopItem(Integer aSector, Integer aRow, Integer aCol);
    void DeleteItem(TDesktopItem *aItem);
    void ClearDesktop();
    Integer ItemsCount() const { return static_cast<Integer>(FItems.size()); }
    TDesktopItem *GetItem(Integer aIndex) const;
    Integer IndexOfItem(const TDesktopItem *aItem) const;
    TDesktopItem *GetItemFromCell(const TDesktopCoord &aCoord) const;
    bool MoveItemAtPos(TDesktopItem *aItem, const TDesktopCoord &aPos);
    bool IsSectorPosValid(const TDesktopCoord &aCoord) const;
    bool IsSectorPosFree(const TDesktopCoord &aCoord) const;
    bool IsDesktopFull() const;

    // Sectors.
    Integer MaxNumberOfSectors() const { return static_cast<Integer>(FSectors.size()); }
    void SetMaxNumberOfSectors(Integer aValue);
    const TDesktopSector *Sector(Integer aIndex) const { return FSectors.at(static_cast<size_t>(aIndex)).get(); }
    void CompactSectors();
    Integer MinWidth() const { return FMinWidth; }
    Integer MinHeight() const { return FMinHeight; }
    // Spreads the sectors over the available area.
    void ArrangeSectors();
    // The client size the view shows and the area the sectors should spread over (-1: the
    // client area).
    void SetClientSize(Integer aWidth, Integer aHeight);
    Integer ClientWidth() const { return FClientWidth; }
    Integer ClientHeight() const { return FClientHeight; }
    void SetAvailableWidth(Integer aValue);
    void SetAvailableHeight(Integer aValue);
    Integer AvailableWidth() const;
    Integer AvailableHeight() const;

    // The update bracket: positions reach the notes when it closes.
    void BeginUpdate();
    void EndUpdate();
    Integer UpdateCount() const { return FUpdateCount; }

    // Geometry; client points are desktop points less the scroll offset.
    Integer ScrollX = 0;
    Integer ScrollY = 0;
    TDesktopCoord GetClosestCoordToPoint(const QPoint &aClientPoint) const;
    QRect CellRect(const TDesktopCoord &aCoord) const;
    QRect ItemRect(const TDesktopItem *aItem) const;
    QRect ItemImageRect(const TDesktopItem *aItem) const;
    QRect ItemTextRect(const TDesktopItem *aItem, bool aAsFocused) const;
    QRect ItemRealRect(const TDesktopItem *aItem) const;
    TDesktopItem *GetItemAt(Integer aX, Integer aY) const;
    QRect NormalizeRect(const QRect &aDesktopRect) const { return aDesktopRect.translated(-ScrollX, -ScrollY); }

    // Selection.
    Integer SelCount() const { return static_cast<Integer>(FSelectedItems.size()); }
    TDesktopItem *GetSelectedItem(Integer aIndex) const { return FSelectedItems.at(static_cast<size_t>(aIndex)); }
    TDesktopItem *FocusedItem() const { return FFocusedItem; }
    void SetFocusedItem(TDesktopItem *aItem);
    TDesktopItem *SelStartItem() const { return FSelStartItem; }
    TDesktopItem *SelEndItem() const { return FSelEndItem; }
    TDesktopItem *ClickedItem = nullptr;
    void SelectItem(TDesktopItem *aItem, bool aSelect, bool aAsEnd, bool aFocus);
    void ClearSelection();
    void SetSelectionByItems(TDesktopItem *aStartItem, TDesktopItem *aEndItem);
    // A click on an icon that is not selected (Ctrl adds, Shift takes the range).
    void ClickSelect(TDesktopItem *aItem, bool aCtrl, bool aShift);
    // The rubber band (client coordinates) and its moving corner.
    void SelectByBand(const QRect &aClientBand, const QPoint &aMovingCorner);
    void SelectAll();
    TDesktopItem *FirstItem() const;
    TDesktopItem *LastItem() const;
    TDesktopItem *FindItemInDirection(TDesktopItem *aItem, TMoveDirection aDirection) const;
    void KeyHome(TDesktopKeyMode aMode);
    void KeyEnd(TDesktopKeyMode aMode);
    void KeyArrow(TMoveDirection aDirection, TDesktopKeyMode aMode);

    // The next cell in reading order (next column, next row, next sector); invalid after
    // the last; and the previous cell in the two-column reading order used by ranges.
    TDesktopCoord NextCellForPush(const TDesktopCoord &aCoord) const;
    TDesktopCoord PrevCellInReadingOrder(const TDesktopCoord &aCoord) const;
    // One step in a direction across the sector columns; invalid when it leaves the desktop.
    TDesktopCoord StepCell(const TDesktopCoord &aCoord, TMoveDirection aDirection) const;

private:
    void AddSectorPair();
    void ResetSectors();
    void TakeOut(TDesktopItem *aItem);
    void CountPosChange() { ++FPosChangedCount; }
    bool PlaceInto(TDesktopItem *aItem, const TDesktopCoord &aPos);
    void SortSelection();
    void SelectRange(const TDesktopCoord &aStart, const TDesktopCoord &aEnd);
    void Invalidate(const QRect &aRect);
    void ItemChanged(TDesktopItem *aItem);
    friend class TDesktopItem;

    Integer FSectorColCount = 4;
    Integer FSectorRowCount = 4;
    Integer FCellWidth = 76;
    Integer FCellHeight = 64;
    std::vector<std::unique_ptr<TDesktopItem>> FItems;
    std::vector<std::unique_ptr<TDesktopSector>> FSectors;
    Integer FMinWidth = 0;
    Integer FMinHeight = 0;
    Integer FClientWidth = 0;
    Integer FClientHeight = 0;
    Integer FAvailableWidth = -1;
    Integer FAvailableHeight = -1;
    bool FMetricsScaled = false;
    std::vector<TDesktopItem *> FSelectedItems;
    TDesktopItem *FFocusedItem = nullptr;
    TDesktopItem *FSelStartItem = nullptr;
    TDesktopItem *FSelEndItem = nullptr;
    Integer FUniqId = 0;
    Integer FUpdateCount = 0;
    Integer FPosChangedCount = 0;
    std::vector<TDesktopItem *> FUpdatedItemsList;
    TDesktopCoords FOldItemsPos;
};
