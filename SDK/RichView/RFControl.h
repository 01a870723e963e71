#pragma once
// The rich-item view: a DPI-aware custom control that owns a tree of rich items, formats it
// once per outermost update batch (or 180 ms after the last change), paints only what meets
// the visible band, and turns mouse and keyboard input into hover, clicks, links and a
// selection expressed in byte positions.
#include "SDK/Controls/DPIScaled.h"
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFHelpers.h"
#include "SDK/RichView/RFItems.h"
#include "platform/Events.h"
#include "platform/ui/Forms.h"

#include <QStringList>

#include <map>
#include <memory>
#include <vector>

enum TRFOption : unsigned {
    rfoDisableTextSelection = 1,
    rfoHideSelection = 2,
    rfoScrollBottom = 4,
    rfoOneTimeSetVisibleAfterFormat = 8,
    rfoNoClickFocus = 16,
    rfoAutoSelectLinkByRClick = 32,
};
using TRFOptions = unsigned;

// Options of FindText.
enum TRFSearchOption : unsigned { rfsoDown = 1, rfsoWholeWord = 2, rfsoMatchCase = 4 };

enum TRFNeedCallByEndUpdate : unsigned {
    rfucSelChange = 1,
    rfucScrollChange = 2,
    rfucFormatNeed = 4,
    rfucFormatting = 8,
    rfucNotForResize = 16,
    rfucInvalidate = 32,
};

struct TRFUpdateInfo
{
    unsigned nowCalled = 0;
    Integer lastClientWidth = 0;
    Integer lastClientHeight = 0;
    Integer lastTotalWidth = 0;
    Integer lastTotalHeight = 0;
    Integer lastSelStart = 0;
    Integer lastSelLength = 0;
    bool lastScrollBarYShown = false;
    Integer lastScrollX = 0;
    Integer lastScrollY = 0;
    Integer lastTotalBytesCount = 0;
    Integer lastRestoreScrollByte = 0;
    TPoint lastRestoreScrollByteTopCursorPos;
};

// A view's notice about one of its items: the view and the item.
using TItemNotifyEvent = TEvent<TComponent *, TRFItem *>;
// A notice whose sender is the item itself.
using TRFItemEvent = TEvent<TRFItem *>;

// View timers (ids of the view's window).
constexpr UINT_PTR RF_TIMER_HIGHLIGHT = 1221;
constexpr UINT_PTR RF_TIMER_ITEM_CHANGE = 1233;
constexpr UINT_PTR RF_TIMER_BLINK = 1243;
constexpr UINT_PTR RF_TIMER_FORMAT_AFTER = 1251;
constexpr UINT_PTR RF_TIMER_SINGLE_CLICK = 1255;
constexpr UINT_PTR RF_TIMER_AUTO_SCROLL = 1259;
// View messages.
constexpr UINT RFCM_APPLY_AUTO_HEIGHT = 0x1113;
constexpr UINT RFCM_FORMAT_NOW = 0x1115;
constexpr UINT RFCM_IMAGES_DONE = 0x1175;

class TRFControl : public TDPIAwareCustomControl, public TRFOwner
{
public:
    explicit TRFControl(TComponent *aOwner = nullptr);
    ~TRFControl() override;

    // The tree.
    TRFIDiv *Items() const { return FItems.get(); }
    // aRoot becomes the tree of this view (its items' view is this one from then on); the
    // old root and everything in it are freed, and the view formats again.
    void ReplaceRoot(std::unique_ptr<TRFIDiv> aRoot);
    TRFStyles *Styles() const override { return FStyles; }
    void SetStyles(TRFStyles *aStyles) { FStyles = aStyles; }
    const TScaled *Scaler() const override { return TDPIAwareCustomControl::Scaler(); }
    virtual void Clear();

    // Batches and formatting.
    void BeginUpdate();
    void EndUpdate();
    bool getIsUpdating() const override { return FUpdateCount > 0; }
    bool getIsFormatting() const { return (FUpdateInfo.nowCalled & rfucFormatting) != 0; }
    virtual Integer Format(bool aForResize);
    virtual Integer doFormatting(bool aForResize);
    void setNeedFormatAfter(Integer aDurationMs);
    void doItemChange(TRFItem *aItem) override;
    bool FillRecParaStyle(TRFItem *aItem, Integer aParaID, TRFParaStyle &aStyle) override;
    Integer addLocalParaStyleNo(const TRFParaStyle &aParaStyle);
    // A container's private copy of its paragraph style, for change in place (valid until
    // the next local style is added); other items get a scratch record.
    PRFParaStyle setLocalParaStyleFor(TRFItem *aItem);
    // A measuring pass at aMaxWidth; answers the content's width and leaves a real pass due.
    Integer doPreFormatting(Integer aMaxWidth);
    Integer LastFormatTime() const { return FLastFormatTime; }
    Integer TotalHeight() const { return FTotalHeight; }
    const TRFUpdateInfo &UpdateInfo() const { return FUpdateInfo; }

    // Links.
    Integer GetUrlID(const QString &aUrl) override;
    Integer AddUrl(const QString &aUrl) override;
    const QStringList &Urls() const { return FUrls; }

    // Scrolling.
    Integer ScrollY() const override { return FScrollY; }
    Integer ScrollX() const override { return FScrollX; }
    Integer ClientHeight() const override { return TControl::ClientHeight(); }
    Integer ClientWidth() const override { return TControl::ClientWidth(); }
    // Content shorter than the view stands against its bottom edge (a conversation grows
    // upwards from its input line); with ShortContentAtTop it starts at the top instead
    // (a log or a page read from its start). Either way a longer content scrolls the same.
    virtual bool ScrollTo(Integer aY, bool aByUserAction = false);
    bool ShortContentAtTop() const { return FShortContentAtTop; }
    void SetShortContentAtTop(bool aValue);
    void ScrollToByteRange(Integer aStart, Integer aLen);
    void ScrollToItem(TRFItem *aItem, bool aHighLiteItem, double aDY);
    void ScrollToItemWithStrTag(const QString &aStrTag);
    void ScrollToLabel(const QString &aLabelName);
    void ScrollToMarkID(Integer aMarkID, Integer aDY);
    TRFItem *GetItemByStrTag(const QString &aStrTag);
    TRFItem *GetFirsVisibleItem() const;
    virtual void NotifyVisibleItems(bool aByUserAction);

    // Selection and text.
    Integer SelStart() const { return FSelStart; }
    Integer SelLength() const { return FSelLength; }
    Integer CursorPos() const { return FCursorPos; }
    void SetSelStart(Integer aValue) { SetSelBounds(aValue, FSelLength, false); }
    void SetSelLength(Integer aValue) { SetSelBounds(FSelStart, aValue, false); }
    void SetCursorPos(Integer aValue);
    virtual void SetSelBounds(Integer aSelStart, Integer aSelLength, bool aAllowScroll);
    void SetSelection2(Integer aCursorBytePos, Integer aEndBytePos, bool aAllowScroll);
    void SelectAll();
    virtual void DoSelChanged();
    Integer ContentEnd() const { return FItems ? FItems->ByteEnd() : 0; }
    TRFRange GetLinkRange(TRFItem *aNearItem) const;
    TRFRange GetRangeAt(Integer X, Integer Y, bool aWordOrSupply);
    Integer GetOffsetAt(Integer X, Integer Y);
    virtual Integer GetIsPointIn(Integer X, Integer Y, TRFItem *&aNearItem);
    QString GetTextByRange(TRFRange aRange, bool aConvertForOut) const;
    // The leaves whose byte ranges cross aBoundsRange, in document order; with aBreakItems
    // texts are first split at the range's ends so that every leaf lies inside it.
    void FillAndExpandItemsRange(std::vector<TRFItem *> *aItems, TRFRange aBoundsRange, bool aBreakItems);
    virtual QString GetSelText() const;
    Integer FindText(Integer aStart, Integer aLength, const QString &aSearchText, unsigned aOptions);
    virtual void CopyToClipBoard();

    // Hover and click.
    TRFItem *ItemUnderMouse() const { return FItemUnderMouse; }
    TRFItem *ItemMousePressed() const { return FItemMousePressed; }
    TRFItem *LastClickedItem() const { return FLastClickedItem; }
    void SetItemUnderMouse(TRFItem *aItem);
    void SetItemMousePressed(TRFItem *aItem);
    virtual TRFItem *getMouseTargetItem(TRFItem *aItem);
    virtual bool DoItemClick(Integer aHitResult, Integer X, Integer Y, TRFItem *aItem);
    virtual void DoLinkClick(TRFItem *aItem);
    void DoItemClicked(TRFItem *aItem) override;
    virtual void DoMouseWheelClick();
    void testSetLastClickItem(TRFItem *aItem) { FLastClickedItem = aItem; }
    void DoBeforeRemoveItem(TRFItem *aItem) override;
    // Every message the view handles and every drop on it is an input event: an item removed
    // meanwhile is freed when the outermost one returns.
    void BeginItemEvent() override { ++FItemEventDepth; }
    void EndItemEvent() override;
    bool KeepRemovedItem(TRFItem *aItem) override;
    // Removed items waiting for the end of the event (for the tests).
    Integer KeptRemovedItems() const { return FRemovedItems ? FRemovedItems->Count() : 0; }

    // Companions.
    TRFTextHighliter *TextHighliter() const override { return FTextHighliter.get(); }
    void SetHighLiteWordEx(const QString &aWord, const QString &aSnowball, bool aEnabled);
    void SetHighLiteWord(const QString &aWord) { SetHighLiteWordEx(aWord, QString(), true); }
    QString HighLiteWord() const;
    void setFrameBgObj(TRFCFrameBgObject *aObj);
    TRFCFrameBgObject *frameBgObj() const { return FFrameBgObj; }
    void setAutoHeightInfo(Integer aMaxLines, double aMaxHeight, bool aAutoHeightPostpone);
    TAutoHeightInfo *AutoHeightInfo() const { return FAutoHeightInfo.get(); }

    bool getHasFocus() const override { return Focused(); }
    TRFDrawLinkInfo getDrawLinkInfo() const override { return drawLinkInfo; }
    void DoDrawItemBackground(TRFItem *aItem, TCanvas &aCanvas, const TRect &aRect, TDrawRec &aRec,
                              const TRFParaStyle &aParaStyle) override;

    void WndProc(TMessage &aMessage) override;
    void DragOver(TComponent *aSource, Integer X, Integer Y, TDragState aState, bool &aAccept) override;
    void DragDrop(TComponent *aSource, Integer X, Integer Y) override;
    void SetBounds(Integer aLeft, Integer aTop, Integer aWidth, Integer aHeight) override;
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;

    TRFOptions Options = rfoAutoSelectLinkByRClick;
    TRFDrawLinkInfo drawLinkInfo;
    Integer DefaultBackgroundIndex = -1;
    TItemNotifyEvent OnLinkClick;
    // After OnLinkClick, with the clicked link item as sender.
    TRFItemEvent OnLinkItemClick;
    // A clickable item (a button) was clicked; the item is the sender.
    TRFItemEvent OnItemClick;
    TNotifyEvent OnSelChanged;
    TNotifyEvent OnFormatted;
    TNotifyEvent OnImagesDone;
    TNotifyEvent OnMouseWheelClick;
    TItemNotifyEvent OnBeforeRemoveItem;

protected:
    // A hosted control freed elsewhere leaves its item in error, without the control.
    void Notification(TComponent *aComponent, TOperation aOperation) override;
    // A hosted control resized by its own code or the user: its item measures again and
    // the view formats (a kept layout would hold the old size).
    void ChildResized(TControl *aChild) override;
    void Paint() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseLeave() override;
    void Click() override;
    void DblClick() override;
    bool DoMouseWheel(TShiftState aShift, Integer aWheelDelta, const TPoint &aMousePos) override;
    void KeyDown(Word &aKey, TShiftState aShift) override;
    virtual void doRestoreScrollPosAfterFormat();

public:
    // One step of the auto-scroll that runs while the mouse selects beyond an edge.
    void AutoScrollStep();
    Integer AutoScrollDistance() const { return FAutoScrollDistance; }
    // Wheel lines per notch (the system setting; tests set it).
    Integer WheelScrollLines = 3;

    // Blinking, animation, picture caches and the extra tree.
    void AddForBlink(TRFItem *aItem, const TPoint &aPoint, Integer aIndex1, Integer aIndex2,
                     const TRFBlinkImages &aImageList) override;
    const std::map<TRFItem *, TRFBlinkImgRec> &BlinkItems() const { return FBlinkItems; }
    bool BlinkTimerArmed() const { return FBlinkTimerArmed; }
    // One step of the blink timer: in the shown half the blink entries are drawn over what
    // the view shows, in the hidden half the view repaints.
    void BlinkStep();
    // Draws every blink entry of a visible item on aCanvas (the view's paint origin).
    void DrawBlinkEntries(TCanvas &aCanvas);
    void AddAnimatedItem(TRFItem *aItem) override;
    const std::vector<TRFItem *> &AnimationList() const { return FAnimationList; }
    void StopAnimation();
    // Redraws the given animated items at once (the animation step): only their pixels,
    // over what the window shows.
    void DrawAnimationFrames(const std::vector<TRFItem *> &aItems);
    TColor ViewColor() const override { return Color(); }
    TWinControl *HostWindow() override { return this; }
    bool getIsDestroying() const override { return FDestroying; }
    TRFPictureList *NormalPicList() const { return FNormalPicList.get(); }
    TRFPictureList *BigPicList() const { return FBigPicList.get(); }
    void ClearCache();
    // A second tree formatted and drawn after the main one (none here).
    virtual TRFItems *getExtraItems() const { return nullptr; }
    void DrawItemBackground(TCanvas &aCanvas, TRFItem *aItem);
    // Every repaint the view asks for is a full one (a blink step draws only its images).
    void Invalidate();
    void InvalidateItemRect(const TRect &aRect) override;

private:
    void StartTimer(UINT_PTR aId, UINT aMs);
    void StopTimer(UINT_PTR aId);
    void OnTimerMsg(UINT_PTR aId);
    void KeyboardSelect(Word aKey);
    void ChooseScrollAnchor();
    void SetAutoScroll(Integer aDistance);

    std::unique_ptr<TRFIDiv> FItems;
    // Items removed during an input event, out of the tree until it returns.
    std::unique_ptr<TRFItems> FRemovedItems;
    Integer FItemEventDepth = 0;
    Integer FSelStart = 0;
    Integer FSelLength = 0;
    Integer FCursorPos = 0;
    Integer FMouseDownOffset = -1;
    TPoint FMouseDownPt{-1, -1};
    QStringList FUrls;
    TRFStyles *FStyles = nullptr;
    Integer FLastFormatTime = 0;
    TRFItem *FItemUnderMouse = nullptr;
    TRFItem *FItemMousePressed = nullptr;
    TRFItem *FLastClickedItem = nullptr;
    TRFItem *FItemDrawFocus = nullptr;
    std::unique_ptr<TAutoHeightInfo> FAutoHeightInfo;
    TRFCFrameBgObject *FFrameBgObj = nullptr;
    std::vector<TRFParaStyle> FLocalParaStyles;
    TRFParaStyle FScratchParaStyle;
    TMouseButton FLastMouseDownButton = mbMiddle;
    TShiftState FLastMouseButtonShift = 0;
    std::unique_ptr<TRFTextHighliter> FTextHighliter;
    TColor FHighLiteWordColorBg = RGBColor(255, 255, 0);
    QString FHighLiteWord;
    QString FHighLiteSnowball;
    Integer FScrollX = 0;
    Integer FScrollY = 0;
    Integer FNeedFormatDuration = 0;
    uint64_t FLastDblClickTime = 0;
    Integer FUpdateCount = 0;
    Integer FItemChangeCount = 0;
    uint64_t FItemChangeTimerStarted = 0;
    TColor FColorHighLiteItemScrollTo = RGBColor(255, 136, 23);
    Integer FFormatNeedCount = 0;
    bool FMouseSelectingStarted = false;
    Integer FTotalHeight = 0;
    TRFUpdateInfo FUpdateInfo;
    Integer FAutoScrollDistance = 0;
    bool FAutoScrollRunning = false;
    bool FDestroying = false;
    bool FSkipClick = false;
    bool FMouseWheelClick = false;

    void ArmBlinkTimer();
    void StopBlinkTimer();
    void FormatExtraItems(const TRFFormatObj &aTemplate);
    // What the last pass over the root left for the next one: a pass after messages were
    // appended goes on after the last of the earlier ones, in the layout, the byte
    // positions and the minimum width alike (the result is the full pass's).
    TRFRootMemo FRootMemo;
    // The root's minimum width and its byte numbering, counting appended children only
    // when nothing else changed.
    Integer RootMinWidth();
    void NumberRoot();
    // The band last announced to the containers (RFM_VISIBLE_BAND) and the root's children
    // that heard it, in the places they had then.
    struct TBandTold
    {
        const TRFItems *Root = nullptr;
        Integer ScrollY = 0;
        Integer Height = -1;
        uint16_t Changes = 0;
        Integer Count = 0;
    };
    TBandTold FBandTold;
    std::unique_ptr<TRFPictureList> FNormalPicList;
    std::unique_ptr<TRFPictureList> FBigPicList;
    std::vector<TRFItem *> FAnimationList;
    std::map<TRFItem *, TRFBlinkImgRec> FBlinkItems;
    bool FBlinkTimerArmed = false;
    bool FBlinkPaintPending = false;
    // The items of an animation step being painted (nullptr outside one).
    const std::vector<TRFItem *> *FAnimationPaintItems = nullptr;
    void PaintAnimationFrames(TCanvas &aCanvas);
    bool FNeedFullPaint = true;
    TPoint FPaintOrigin;
    // Scroll bar, hints, context menu and dragging (RFControlInput.cpp).
public:
    bool DisableScrollBar() const { return FDisableScrollBar; }
    void SetDisableScrollBar(bool aValue);
    // Shows the vertical scroll bar for TotalHeight, the client height and ScrollY (hidden
    // with all values 0 when the content fits or the bar is disabled); inside a batch it
    // only marks the change for the outermost EndUpdate.
    void UpdateScrollBars();
    TPopupMenu *GetPopupMenu() override;

protected:
    void DoVScroll(int aCode, Integer aTrackPos16);
    // Scroll bar, auto height and the visible items after a batch (message 0x1113).
    void DoApplyAutoHeight();
    void DoHintShow(THintInfo &aInfo);
    // Messages of this group; true when handled.
    bool InputWndProc(TMessage &aMessage);

private:
    bool FDisableScrollBar = false;
    bool FShortContentAtTop = false;
    bool FCanStartDrag = false;
    bool FInScrollBarUpdate = false;
};

TRFItem *getNextSubLink(TRFItem *aItem, bool aNotHidden);
TRFItem *getPreviousSubLink(TRFItem *aItem, bool aNotHidden);

// A new view owned by aOwner and placed on it, showing aRoot (the tree a window built before
// it had a view); the owner window frees it.
TRFControl *CreateViewWithRoot(TWinControl *aOwner, std::unique_ptr<TRFIDiv> aRoot);
