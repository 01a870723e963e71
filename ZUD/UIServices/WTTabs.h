#pragma once
// The owner-drawn tab strip of every row of tabs in the client: tabs laid out in one or
// several rows, drawn through one back buffer, with close crosses, a draft mark, a
// highlight, reordering by dragging (with a drop marker) and hit tests by part.
// Everything runs on the main thread.
#include "SDK/Controls/DPIScaled.h"
#include "platform/Events.h"

#include <functional>
#include <memory>
#include <vector>

class TWTCustomTabs;
class TWTSystemButton;

enum TTabBlinkType { tbtUnreadMsg = 1, tbtAlarm = 2 };
using TTabBlinkTypes = unsigned;
enum TTabDispKind { tdkNone = 0, tdkImage = 1, tdkCaption = 2, tdkCloseBtn = 4 };
using TTabDispKinds = unsigned;
enum TWTDblClickAction { wtdcNone, wtdcCloseUnderImage };

// (sender, old index, new index, in-out may move)
using TNotifyMoveTab = TEvent<TComponent *, Integer, Integer, bool &>;
// (sender, tab index, in-out allowed)
using TNotifyEventQstnTab = TEvent<TComponent *, Integer, bool &>;

class TWTCustomTab
{
public:
    TWTCustomTab(TWTCustomTabs *aOwner, Integer aImageIndex, void *aInitObj);
    virtual ~TWTCustomTab() = default;

    const QString &Caption() const { return FCaption; }
    void SetCaption(const QString &aValue);
    Integer ImageIndex() const { return FImageIndex; }
    void SetImageIndex(Integer aValue);
    bool HighLite() const { return FHighLite; }
    void SetHighLite(bool aValue);
    bool HasMsgDraft() const { return FHasMsgDraft; }
    void SetHasMsgDraft(bool aValue);
    Integer CountUnreadMessages() const { return FCountUnreadMessages; }
    void SetCountUnreadMessages(Integer aValue);
    TTabBlinkTypes BlinkTypes() const { return FBlinkTypes; }
    void SetBlinkTypes(TTabBlinkTypes aValue);
    QString Hint;

    Integer ItemIndex() const;
    Integer AdjustedWidth() const;
    Integer MinimalWidth() const { return FMinimalTextWidth + FAdditionalSpace; }
    TTabDispKinds DispKinds() const { return FDispKinds; }
    Integer Left() const { return FLeft; }
    Integer Width() const { return FWidth; }
    Integer LineNo() const { return FLineNo; }
    // The image to draw now.
    virtual Integer GetDrawImageIndex() const { return FImageIndex; }
    // Runs just before the strip deletes the tab.
    virtual void DoBeforeClose() {}
    TWTCustomTabs *Owner() const { return FOwner; }
    // Asks the strip to repaint one part of the tab (tdkImage, tdkCloseBtn, else whole).
    void repaint(TTabDispKind aKind);

private:
    friend class TWTCustomTabs;
    TTabDispKinds FDispKinds = tdkCaption;
    bool FInited = false;
    bool FHighLite = false;
    Integer FLeft = -100;
    Integer FWidth = -100;
    Integer FTextWidth = 0;
    Integer FMinimalTextWidth = 0;
    Integer FAdditionalSpace = 0;
    Integer FLineNo = -100;
    QString FCaption;
    Integer FImageIndex = -1;
    bool FHasMsgDraft = false;
    Integer FCountUnreadMessages = 0;
    TWTCustomTabs *FOwner = nullptr;
    TTabBlinkTypes FBlinkTypes = 0;
};

// Where the drop marker stands while a tab is dragged over the strip.
struct TMarkerDropPagePosition
{
    Integer ItemIndex = -1;
    // Below 0: before the tab; otherwise after it.
    Integer Direction = 0;
    TRect rect;
};

class TWTCustomTabs : public TDPIAwareCustomControl
{
public:
    using TTabFactory = std::function<std::unique_ptr<TWTCustomTab>(TWTCustomTabs *, Integer, void *)>;

    explicit TWTCustomTabs(TComponent *aOwner = nullptr);
    ~TWTCustomTabs() override;

    Integer AddTab(const QString &aStr, Integer aImageIndex = -1, void *aInitObj = nullptr);
    void Remove(Integer aIndex);
    void BeginUpdate();
    void EndUpdate();
    TWTCustomTab *GetTabByIndex(Integer aIndex) const;
    Integer Count() const { return static_cast<Integer>(FItems.size()); }

    Integer FocusedItemIndex() const { return FFocusedItemIndex; }
    void SetFocusedItemIndex(Integer aValue);
    bool Multiline() const { return FMultiline; }
    void SetMultiline(bool aValue);
    bool ShowCloseButtons() const { return FShowCloseButtons; }
    void SetShowCloseButtons(bool aValue);
    bool UseMinimalWidth() const { return FUseMinimalWidth; }
    void SetUseMinimalWidth(bool aValue);
    TCustomImageList *Images() const { return FImages; }
    void SetImages(TCustomImageList *aImages);
    bool AllowDragging = true;
    bool KeepFocusedAtBottom = true;
    TWTDblClickAction DblClickAction = wtdcNone;
    Integer LineHeight() const { return FLineHeight; }
    Integer LinesCount() const { return FLinesCount; }
    Integer UnderMouseCloseBtnIndex() const { return FUnderMouseCloseBtnIndex; }
    const TMarkerDropPagePosition *MarkerDropPosition() const { return FMarkerDropPosition.get(); }

    TColor ColorDevider = RGBColor(0x80, 0x80, 0x80);
    TColor ColorFocused = RGBColor(0xA4, 0x9D, 0x9E);
    TColor ColorFontFocused = clBlack;
    TColor ColorFont = clBlack;
    TColor ColorBorder = clBlack;

    TNotifyEvent OnFocusedChanged;
    TNotifyEvent OnBeforeFocusedChanged;
    TNotifyEvent OnStructureChanged;
    TNotifyEvent OnTabMoved;
    TNotifyMoveTab OnBeforeMoveTab;
    TNotifyEventQstnTab OnCanCloseTab;
    // Makes the strip's tabs (of a descendant's tab class); plain tabs when empty.
    TTabFactory TabClass;

    bool getIsTabBlink(Integer aIndex) const;
    Integer getCountBlinkTab() const;
    // 0 when the only blinking tab is the focused one.
    Integer getCountBlinkTab_0IfOnlyActive() const;
    Integer getCountUnreadTab() const;

    bool HitTestXY(Integer aClX, Integer aClY, Integer &aItemIndex, TTabDispKind &aKind);
    // The tab's rectangle relative to the client (after a layout).
    TRect TabRect(Integer aIndex) const;
    Integer GetFirstVisible() const;
    Integer GetLastVisible() const;
    void MakeVisible(Integer aIndex);
    // The width the tabs have: the client less the visible scroll buttons.
    Integer TabsAreaWidth() const;
    // The scroll buttons of a single row wider than the strip; null until first needed.
    TWTSystemButton *LeftScrollBtn() const { return FLeftScrollBtn; }
    TWTSystemButton *RightScrollBtn() const { return FRightScrollBtn; }
    // Re-measures every tab and lays out at once.
    void Restructure();
    // Lays out when something changed since the last layout.
    void EnsureLayout();

    void WndProc(TMessage &aMessage) override;
    void DragOver(TComponent *aSource, Integer X, Integer Y, TDragState aState, bool &aAccept) override;
    void DragDrop(TComponent *aSource, Integer X, Integer Y) override;

protected:
    void Paint() override;
    void DoDPIChanged() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override;
    void MouseLeave() override;
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void DblClick() override;
    void Resize() override;
    virtual void DrawTabImage(TWTCustomTab *aTab, TCanvas &aCanvas, Integer aImageIndex, const TPoint &aAt);
    virtual void DoBeforeFocusedChanged();
    virtual void DoFocusedChanged();
    void InvalidateTab(TWTCustomTab *aTab, TTabDispKind aKind);
    void Changed();

private:
    friend class TWTCustomTab;
    Integer FLeftOffsetPx = 0;
    std::unique_ptr<TBitmap> FBitmap;
    std::vector<std::unique_ptr<TWTCustomTab>> FItems;
    Integer FUpdateCount = 0;
    Integer FChangedCount = 0;
    Integer FStructureChangeCount = 0;
    Integer FFocusedItemIndex = -1;
    Integer FUnderMouseCloseBtnIndex = -1;
    TPoint FLastMouseDown{-1, -1};
    bool FLastMouseCanDrag = false;
    bool FMultiline = false;
    // The images as given, and their copy for the strip's density (what is drawn).
    TCustomImageList *FSourceImages = nullptr;
    TCustomImageList *FImages = nullptr;
    bool FShowCloseButtons = false;
    bool FUseMinimalWidth = false;
    std::unique_ptr<TMarkerDropPagePosition> FMarkerDropPosition;
    Integer FLinesCount = 1;
    Integer FLineHeight = 22;
    bool FAdjustHeight = false;
    // The offset was set by the scroll buttons: the next layout keeps it.
    bool FScrolling = false;
    TWTSystemButton *FLeftScrollBtn = nullptr;
    TWTSystemButton *FRightScrollBtn = nullptr;

    void MeasureTab(TWTCustomTab &aTab, TCanvas &aCanvas);
    void RecalcLayout();
    bool DistributeRows(const std::vector<Integer> &aWidths, Integer aW, Integer aN, std::vector<Integer> &aRows,
                        std::vector<Integer> &aLefts) const;
    void FillRow(std::vector<Integer> &aWidths, const std::vector<Integer> &aMax, const std::vector<Integer> &aIdx,
                 Integer aW) const;
    void StructureChanged();
    void UninitAll();
    void SetMarker(Integer aIndex, Integer aDirection);
    void DrawTabs(TCanvas &aCanvas);
    // One tab inside its frame rectangle, and its parts.
    void DrawTab(TCanvas &aCanvas, Integer aIndex, const TRect &aTabRect, const TScaled &aScaled);
    void DrawTabFrame(TCanvas &aCanvas, Integer aIndex, const TRect &aTabRect);
    void DrawTabCloseButton(TCanvas &aCanvas, const TRect &aBox, bool aHot, const TScaled &aScaled);
    void DrawDropMarker(TCanvas &aCanvas, const TScaled &aScaled);
    Integer TotalWidth() const;
    // Shows or hides the scroll buttons at the right end and sets their state.
    void PlaceScrollButtons(bool aShow);
    void ScrollLeftClick(TComponent *aSender);
    void ScrollRightClick(TComponent *aSender);
    void SingleRowOffset(Integer aTotal, Integer aW);
};

class TSyncWndBlink;

// The program's own strip: its colours, a reference on the shared 16-pixel images (the alarm
// clock a due tab shows) and a subscription to the shared blink clock, on exactly while a
// descendant wants it. A change of focus asks the owning form to renew its caption.
class TWTKYTBaseTabs : public TWTCustomTabs
{
public:
    explicit TWTKYTBaseTabs(TComponent *aOwner = nullptr);
    ~TWTKYTBaseTabs() override;

    TNotifyEvent OnNeedUpdateFormCaption;
    // Whether the strip wants the blink clock; the base strip never does.
    virtual bool BlinkWanted() const { return false; }
    TSyncWndBlink *Blinker() const { return FBlinker.get(); }
    void UpdateBlinkSubscription();
    // The image a due tab shows in the on phase (-1 when the set has none).
    Integer AlarmImageIndex() const { return FAlarmImageIndex; }

protected:
    void DoFocusedChanged() override;

private:
    class TResourceImages *FResImages = nullptr;
    Integer FAlarmImageIndex = -1;
    std::unique_ptr<TSyncWndBlink> FBlinker;
};

// Row distribution of the strip, exposed for its tests: the row of each width when they are
// spread over rows of aW pixels (multi-row, or by count only when not).
std::vector<Integer> WTTabsDistribute(const std::vector<Integer> &aWidths, Integer aW, bool aMultiline);
// Minimal-width filling of one row: widths start at their minima and grow one pixel per tab
// per pass, never past their maxima, until the row reaches aW.
std::vector<Integer> WTTabsFillRow(const std::vector<Integer> &aMin, const std::vector<Integer> &aMax, Integer aW);
