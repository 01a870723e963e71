#pragma once
// The icon desktop of the notepad: a scrollable surface showing every note of a note desktop
// as an icon with a caption in a grid of cells cut into sectors (TDesktopModel holds the
// rules). The control paints the wallpaper, the sector frames and the icons, scrolls, and
// turns the mouse and keys into selection (click, Ctrl-click, Shift-click, rubber band,
// arrows, Home, End, Ctrl+A), a drag of the selected icons with one picture of them, and an
// in-place hint showing a caption the icon's text area cuts off. Main thread only.
#include "SDK/Controls/DrawEx.h"
#include "ZUD/Marks/Data/DesktopModel.h"
#include "platform/Events.h"
#include "platform/ui/Controls.h"
#include "platform/ui/CustomControl.h"
#include "platform/ui/Forms.h"

#include <QFontMetrics>
#include <QImage>
#include <QPointer>
#include <QScrollBar>

#include <memory>

class TCustomImageList;
class TDesktopControl;

// Sender, icon, its new selection state.
using TDesktopSelectItemEvent = TEvent<TComponent *, TDesktopItem *, bool>;
// Sender, icon: asked before an icon is drawn (the handler sets its ImageIndex), or after.
using TDesktopGetImageIndex = TEvent<TComponent *, TDesktopItem *>;
using TDesktopPostDrawItemEvent = TEvent<TComponent *, TDesktopItem *>;

// What a drag of icons carries: the desktop it comes from and one picture of the dragged
// icons with the mouse's place in it.
struct TDesktopDragObject
{
    TDesktopControl *Desktop = nullptr;
    QImage Picture;
    QPoint HotSpot;
};

// Geometry and text of the in-place hint.
struct TNoteHintData
{
    TRect HintRect;
    TRect HintTextRect;
    QString HintText;
};

// The in-place hint: a plain pop-up with a black frame on the info colour and the wrapped
// caption centred in it.
class TDesktopHintWindow : public THintWindow
{
public:
    explicit TDesktopHintWindow(TComponent *aOwner = nullptr) : THintWindow(aOwner) {}
    void SetHintData(const TNoteHintData &aData) { FHintData = aData; }
    const TNoteHintData &HintData() const { return FHintData; }

protected:
    void Paint() override;

private:
    TNoteHintData FHintData;
};

class TDesktopControl : public TCustomControl, private TDesktopModelView, private TDesktopTextMeasure
{
public:
    explicit TDesktopControl(TComponent *aOwner = nullptr);
    ~TDesktopControl() override;

    TDesktopModel &Model() { return FModel; }
    const TDesktopModel &Model() const { return FModel; }

    // Items and places (see TDesktopModel).
    TDesktopItem *AddDesktopItem(Integer aSector, Integer aRow, Integer aCol);
    void DeleteItem(TDesktopItem *aItem) { FModel.DeleteItem(aItem); }
    // Also frees the wallpaper.
    void ClearDesktop();
    Integer ItemsCount() const { return FModel.ItemsCount(); }
    TDesktopItem *GetItem(Integer aIndex) const { return FModel.GetItem(aIndex); }
    Integer IndexOfItem(const TDesktopItem *aItem) const { return FModel.IndexOfItem(aItem); }
    TDesktopItem *GetItemFromCell(const TDesktopCoord &aCoord) const { return FModel.GetItemFromCell(aCoord); }
    bool MoveItemAtPos(TDesktopItem *aItem, const TDesktopCoord &aPos) { return FModel.MoveItemAtPos(aItem, aPos); }
    bool IsSectorPosValid(const TDesktopCoord &aCoord) const { return FModel.IsSectorPosValid(aCoord); }
    bool IsSectorPosFree(const TDesktopCoord &aCoord) const { return FModel.IsSectorPosFree(aCoord); }
    bool IsDesktopFull() const { return FModel.IsDesktopFull(); }
    Integer MaxNumberOfSectors() const { return FModel.MaxNumberOfSectors(); }
    void SetMaxNumberOfSectors(Integer aValue) { FModel.SetMaxNumberOfSectors(aValue); }
    void CompactSectors() { FModel.CompactSectors(); }
    void BeginUpdate() { FModel.BeginUpdate(); }
    void EndUpdate() { FModel.EndUpdate(); }
    TDesktopCoord GetClosestCoordToPoint(const TPoint &aClientPoint) const
    {
        return FModel.GetClosestCoordToPoint(aClientPoint.ToQPoint());
    }
    // Geometry in desktop coordinates; NormalizeRect moves a desktop rectangle into the
    // client area.
    TRect ItemRect(const TDesktopItem *aItem) const { return TRect::FromQRect(FModel.ItemRect(aItem)); }
    TRect ItemImageRect(const TDesktopItem *aItem) const { return TRect::FromQRect(FModel.ItemImageRect(aItem)); }
    TRect ItemTextRect(const TDesktopItem *aItem, bool aAsFocused) const
    {
        return TRect::FromQRect(FModel.ItemTextRect(aItem, aAsFocused));
    }
    TRect NormalizeRect(const TRect &aRect) const;
    TDesktopItem *GetItemAt(Integer aX, Integer aY) const { return FModel.GetItemAt(aX, aY); }
    void RepaintItem(TDesktopItem *aItem);
    void MakeItemVisible(TDesktopItem *aItem);
    bool ScrollTo(Integer aX, Integer aY);
    Integer ScrollX() const { return FModel.ScrollX; }
    Integer ScrollY() const { return FModel.ScrollY; }
    // The last press point; with CorrectMouseDownPoint the top-left of its cell (desktop
    // coordinates) when the point lies in its nearest cell.
    TPoint GetMouseDownPt() const;
    bool CorrectMouseDownPoint = false;
    TRect GetOwnRectInScreenCoords() const;
    void SetAvailableWidth(Integer aValue) { FModel.SetAvailableWidth(aValue); }
    void SetAvailableHeight(Integer aValue) { FModel.SetAvailableHeight(aValue); }

    // Selection.
    Integer SelCount() const { return FModel.SelCount(); }
    TDesktopItem *GetSelectedItem(Integer aIndex) const { return FModel.GetSelectedItem(aIndex); }
    TDesktopItem *FocusedItem() const { return FModel.FocusedItem(); }
    void SetFocusedItem(TDesktopItem *aItem) { FModel.SetFocusedItem(aItem); }
    void SetSelectionByItems(TDesktopItem *aStart, TDesktopItem *aEnd) { FModel.SetSelectionByItems(aStart, aEnd); }
    // The rubber band in client coordinates (empty when none is drawn).
    TRect SelectionBand() const;

    // Pictures: the image list is not owned; the wallpaper is.
    TCustomImageList *Images() const { return FImages; }
    void SetImages(TCustomImageList *aImages);
    QImage *BackgroundImage() const { return FBackgroundImage.get(); }
    // Takes the picture; the same one again changes nothing, another frees the old one.
    void SetBackgroundImage(QImage *aImage);
    TStretchType BgPicStretchType() const { return FBgPicStretchType; }
    void SetBgPicStretchType(TStretchType aValue);
    TColor SectorBorderColor() const;

    // The drag under way (or last started); nullptr before the first.
    const TDesktopDragObject *DragObject() const { return FDragObject.get(); }
    // The picture of one icon for a drag: its cell on the control colour, caption and picture.
    QImage GetBitmapForDrag(TDesktopItem *aItem);
    // The in-place hint window while one is shown.
    TDesktopHintWindow *HintWindow() const { return FHintWindow.get(); }
    const TNoteHintData &HintData() const { return FHintData; }

    QScrollBar *HorzBar() const { return FHorzBar; }
    QScrollBar *VertBar() const { return FVertBar; }
    TRect ClientRect() const override;

    TDesktopSelectItemEvent OnSelectedItem;
    TDesktopGetImageIndex OnGetImageIndex;
    TDesktopPostDrawItemEvent OnPostDrawItem;

    void WndProc(TMessage &aMessage) override;
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;

protected:
    void Paint() override;
    void Resize() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override;
    void MouseLeave() override;
    bool DoMouseWheel(TShiftState aShift, Integer aWheelDelta, const TPoint &aMousePos) override;
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void DoEnter() override;
    void DoExit() override;
    void FontChanged() override;
    // A freed image list is dropped.
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    // TDesktopModelView
    void DesktopInvalidate(const QRect &aDesktopRect) override;
    void DesktopItemChanged(TDesktopItem *aItem) override;
    void DesktopItemSelected(TDesktopItem *aItem, bool aSelected) override;
    void DesktopMakeVisible(TDesktopItem *aItem) override;
    void DesktopLayoutChanged() override;
    // TDesktopTextMeasure, in the control's font
    int TextWidth(const QString &aText) const override;
    int AverageCharWidth() const override;
    QRect WrappedTextRect(const QString &aText, int aWidth) const override;
    int LineHeight() const override;
    int TwoLineHeight() const override;

    void UpdateScrollBars();
    // The caption broken into the lines that fit the width and the number of lines, the last
    // one ending in an ellipsis when the caption goes on (kept in the icon's TextToShow).
    QString LaidOutCaption(TDesktopItem *aItem, int aWidth, int aLines);
    const QFontMetrics &Metrics() const;
    void DrawItem(TCanvas &aCanvas, TDesktopItem *aItem);
    void DrawWallpaper(TCanvas &aCanvas, const TRect &aClient);
    void StartDrag();
    bool ShowItemHint(const TPoint &aClientPos);
    void HideItemHint();
    void ScrollBarMoved();

    TDesktopModel FModel;
    TCustomImageList *FImages = nullptr;
    std::unique_ptr<QImage> FBackgroundImage;
    TStretchType FBgPicStretchType = tstProportional;
    QPointer<QScrollBar> FHorzBar;
    QPointer<QScrollBar> FVertBar;
    bool FUpdating = false;
    bool FDrawingSelection = false;
    TPoint FStartSelPlace{-1, -1};
    TPoint FEndSelPlace{-1, -1};
    TPoint FMouseDownPt{-1, -1};
    bool FCanStartDrag = false;
    bool FDragging = false;
    std::unique_ptr<TDesktopDragObject> FDragObject;
    TNoteHintData FHintData;
    std::unique_ptr<TDesktopHintWindow> FHintWindow;
    TRect FHintCursorRect;
    bool FNeedToScale = true;
    mutable std::unique_ptr<QFontMetrics> FMetrics;
    quint32 FFontStamp = 1;
};
