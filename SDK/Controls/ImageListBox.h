#pragma once
// A list box that shows an image before each item, can stripe its rows, underline chosen
// items and let the user reorder items by dragging; a memo that says when it loses the
// focus; colour blending and two-colour gradients; hints that follow the mouse over a
// frame. Main thread.
#include "platform/ui/ImgList.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/Memo.h"

#include <vector>

// How the image list box looks; lengths at 96 dpi.
struct TImageListBoxLooks
{
    // The rows of even index when rows are striped (odd ones take the box's colour).
    TColor EvenRowColor = RGBColor(0xEA, 0xEA, 0xEA);
    // A selected row while the box has no focus.
    TColor UnfocusedSelectionColor = clBtnFace;
    TColor UnderlineColor = clBlack;
    // The room before the image, and the image width when there is no image list.
    Integer ImageGap = 2;
    Integer DefaultImageWidth = 16;
};
inline const TImageListBoxLooks kImageListBoxLooks;

// Sender, the item's object, var image index.
using TGetImageIndexEvent = TEvent<TComponent *, void *, Integer &>;
// Sender, old index, new index, var Allow.
using TNotifyMoveIndexEvent = TEvent<TComponent *, Integer, Integer, bool &>;

class TImageListBox : public TListBox
{
public:
    explicit TImageListBox(TComponent *aOwner = nullptr);
    ~TImageListBox() override;

    void WndProc(TMessage &aMessage) override;
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;

    // Fired before every vertical scroll request and every wheel turn.
    TNotifyEvent OnBeforeVScroll;
    TGetImageIndexEvent OnGetImageIndex;
    TNotifyMoveIndexEvent OnNotifyMoveIndex;

    // Not owned: the box forgets a list that is freed.
    TCustomImageList *ImageList() const { return FImageList; }
    void SetImageList(TCustomImageList *aValue);
    // The objects of the items drawn underlined (the last item never is).
    std::vector<void *> &UnderLineList() { return FUnderLineList; }
    bool AllowDragMoving() const { return FAllowDragMoving; }
    // Switching it off ends a drag.
    void SetAllowDragMoving(bool aValue);
    bool AllowOddColor() const { return FAllowOddColor; }
    void SetAllowOddColor(bool aValue);
    // The item being dragged, -1 for none.
    Integer DragMovingIndex() const { return FDragMovingIndex; }
    void CancelDragMoving() { FDragMovingIndex = -1; }
    // Deletes the selected item and selects the one now at its place (or the one before
    // when it was the last); false when nothing was selected or the deletion failed.
    bool DeleteFocused();
    // -1, or what OnGetImageIndex says for the item's object.
    virtual Integer GetItemImageIndex(Integer aIndex);

protected:
    void DrawItem(Integer aIndex, const TRect &aRect, TOwnerDrawState aState) override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void DblClick() override;
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    TCustomImageList *FImageList = nullptr;
    std::vector<void *> FUnderLineList;
    Integer FDragMovingIndex = -1;
    bool FAllowDragMoving = false;
    bool FAllowOddColor = false;
    bool FBtnBgColorIfNotFocused = true;
};

// A memo that says when it has lost the focus (after its own handling of it).
class TMemoKillFocus : public TMemo
{
public:
    using TMemo::TMemo;
    void WndProc(TMessage &aMessage) override;
    TNotifyEvent OnKillFocus;
};

// aPercent 0 gives aColor1, 100 and above aColor2, between them each channel moves that
// many hundredths of the way (system colours resolved first).
TColor BlendColors(TColor aColor1, TColor aColor2, Integer aPercent);
// One line per row (direction 0, top line in aColorFrom) or per column (1, left line in
// aColorFrom) over the rectangle.
void FillGradientRect(TCanvas &aCanvas, const TRect &aRect, TColor aColorFrom, TColor aColorTo, Integer aDirection);
// The hint a control shows: that of the first control up its parents that keeps its own
// hint setting, when that one shows hints; aDefault otherwise.
void GetEffectiveHint(TControl *aControl, const QString &aDefault, QString &aHint);
// Gives the control and every control inside it (children first) the mouse-move handler
// where they have none, so that a frame learns where the mouse is over any of them.
void SetOnMouseMoveForTree(TControl *aControl, const TMouseMoveEvent &aHandler);
