#pragma once
// The tree and list control of the windows: the string tree with what every list of the
// program wants. An empty tree shows a centred text (with a link under it when the owner
// asks); one column can size itself so that the columns fill the width; typing searches
// every visible column; the owner can give a node's icon a tooltip of its own and report a
// picture at the right of a cell; the tree follows its window's density; and it starts
// drags itself and tells clicks with the node and button.
#include "SDK/Controls/DPIScaled.h"
#include "SDK/KeyboardLayout.h"
#include "SDK/Tree/VirtualTrees.h"

#include <memory>
#include <vector>

class TLabel;
class THintWindow;

enum TPictureType { tptNone, tptCombo, tptChooseButton };

// A column of the default layout: width at 96 dpi, visible, caption, hint.
struct TColumnInfoRec
{
    Integer W = 0;
    bool V = true;
    QString C;
    QString H;
};

using TGetIsColumnEmptyEvent = TEvent<TComponent *, PVirtualNode, TColumnIndex, bool &>;
using TCorrectHintEvent = TEvent<TComponent *, THintInfo &>;
using TIsTherePictureEvent = TEvent<TComponent *, PVirtualNode, TColumnIndex, Integer &, TPictureType &>;
// Sender, node, column, the new hint text, whether it replaces the default one.
using TGetSpecialHintEvent = TEvent<TComponent *, PVirtualNode, TColumnIndex, QString &, bool &>;
using TClickExInfoEvent = TEvent<TComponent *, TMouseButton, TShiftState>;
// The type-ahead asks the owner to match a node on what it keeps (a name folded once)
// instead of the node's texts: sender, node, the keystroke's matcher, whether it decided,
// whether the node matches. Left undecided, the node's visible texts are matched.
using TSearchMatchNodeEvent = TEvent<TBaseVirtualTree *, PVirtualNode, const TSearchMatcher &, bool &, bool &>;
// The type-ahead lists its rows once and asks the owner, per node, for the name it keeps
// folded (FoldSearchText) at a place that stays while the node lives and that it empties when
// the name changes: sender, node, the name (left null when the node's texts are to be matched),
// whether a name that does not match turns the node down (else OnSearchMatchNode is asked).
using TGetSearchFoldedEvent = TEvent<TBaseVirtualTree *, PVirtualNode, const TFoldedText *&, bool &>;

// The window timer that ends the own tooltip, and how long it shows.
constexpr UINT_PTR EXVST_TIMER_HINT = 4024;
constexpr UINT EXVST_HINT_SHOW_MS = 3000;

class TExVSTree : public TVirtualStringTree
{
public:
    explicit TExVSTree(TComponent *aOwner = nullptr);
    ~TExVSTree() override;

    void WndProc(TMessage &aMessage) override;
    void SetParent(TWinControl *aParent) override;
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;
    TRect GetDisplayRect(PVirtualNode aNode, TColumnIndex aColumn, bool aTextOnly, bool aUnclipped = false,
                         bool aApplyCellContentMargin = false) override;

    TGetIsColumnEmptyEvent OnGetIsColumnEmpty;
    TCorrectHintEvent OnCorrectHint;
    TIsTherePictureEvent OnIsTherePicture;
    TGetSpecialHintEvent OnGetSpecialHint;

    TSearchMatchNodeEvent OnSearchMatchNode;
    TGetSearchFoldedEvent OnGetSearchFolded;

    bool IncrementalSearchEnabled() const { return FIncrementalSearchEnabled; }
    void SetIncrementalSearchEnabled(bool aValue);
    bool OwnAutoResize() const { return FOwnAutoResize; }
    void SetOwnAutoResize(bool aValue);
    Integer MinWidthOwnAutoresizeColumn96ppi = 40;
    bool OwnAutoResizeToMax = true;
    TDPIScaler *Scaler() const { return FScaler.get(); }

    QString EmptyCaption() const { return FEmptyCaption; }
    void SetEmptyCaption(const QString &aValue);
    TColor EmptyCaptionColor() const { return FEmptyCaptionColor; }
    void SetEmptyCaptionColor(TColor aValue);
    TColor EmptyLinkColor() const { return FEmptyLinkColor; }
    void SetEmptyLinkColor(TColor aValue);
    QString EmptyLinkCaption() const { return FEmptyLinkCaption; }
    void SetEmptyLinkCaption(const QString &aValue);
    bool HideEmptyCaption() const { return FHideEmptyCaption; }
    void SetHideEmptyCaption(bool aValue);
    // Click on the link under the empty text; the sender is the link label.
    TNotifyEvent OnEmptyLinkClick;
    // The link label, once made.
    TLabel *EmptyLink() const { return FEmptyLink; }

    bool AllowMyCustomDrag = false;
    // A left click that went down and up on one node.
    TNotifyEvent OnLClickByNode;
    // A click with any button that went down and up on one node.
    TClickExInfoEvent onClickExInfo;
    PVirtualNode lastMouseDownNode() const { return FLastMouseDownNode; }

    const std::vector<TColumnInfoRec> &DefColumnsInfo() const { return FDefColumnsInfoArr; }
    const std::vector<Integer> &DefColumnsPosition() const { return FDefColumnsPosition; }
    void SetDefaultColumnsInfo(Integer aCount, const TColumnInfoRec *apArr);
    void SetDefaultColumnsPositions(const std::vector<Integer> &aOrderArr);
    // Back to the default layout, when the tree has as many columns as it has records
    // (shaped as a handler so that a menu item can run it).
    void restoreDefaultColumnsParams(TComponent *Sender);

    // Sizes the auto-size column so that the columns fill the width.
    void InvalidateColumnWidths();
    Integer GetNodeStaticTextWidth(PVirtualNode aNode, TColumnIndex aColumn, TCanvas *aCanvas);
    Integer GetMaxColumnWidthWithStaticText(TColumnIndex aColumn);
    // The node under the mouse pointer now.
    PVirtualNode getHotNodeRuntime();
    // The own tooltip while one shows.
    THintWindow *OwnHintWindow() const { return FOwnHintWindow.get(); }
    bool AllowHintShow() const { return FAllowHintShow; }

protected:
    void Paint() override;
    void PaintNode(TVTPaintInfo &aPaintInfo) override;
    void DoGetCellIsEmpty(PVirtualNode aNode, TColumnIndex aColumn, bool &aIsEmpty) override;
    bool CanAutoScroll() override;
    void DoFreeNode(PVirtualNode aNode) override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    bool DoMouseWheel(TShiftState aShift, Integer aWheelDelta, const TPoint &aMousePos) override;
    void KeyPress(QChar &aKey) override;
    void DoGetSearchEntry(TVTSearchEntry &aEntry) override;
    const TVTSearchEntry *ScanSearchEntries(const TVTSearchEntry *aFirst, const TVTSearchEntry *aLast,
                                            bool &aMatched) override;

private:
    void HandleMessage(TMessage &aMessage);
    void HintShow(TMessage &aMessage);
    void ReleaseOwnHint();
    void OwnIncrementalSearch(TBaseVirtualTree *aSender, PVirtualNode aNode, const QString &aText, Integer &aResult);
    void PrepareSearchMatcher(TCustomVirtualStringTree *aTree, const QString &aText);
    void EmptyLinkClick(TComponent *aSender);
    bool CustomDragCondition() const;
    void ResetCustomDrag();
    bool OnNodeIcon(const TPoint &aClientPt);

    bool FIncrementalSearchEnabled = false;
    // The type-ahead's text prepared once for the walk of one keystroke over every node (the
    // text it was made for, and the columns it looks in).
    QString FSearchMatcherText;
    TSearchMatcher FSearchMatcher;
    std::vector<TColumnIndex> FSearchColumns;
    std::unique_ptr<THintWindow> FOwnHintWindow;
    bool FAllowHintShow = false;
    bool FOwnAutoResize = false;
    bool FHideEmptyCaption = false;
    std::unique_ptr<TDPIScaler> FScaler;
    bool FCustomDragWaitStart = false;
    bool FCustomDragStarting = false;
    bool FCustomDragStarted = false;
    PVirtualNode FCustomDragStartNode = nullptr;
    TPoint FCustomDragStartLMouseDownPoint = TPoint(-1, -1);
    QString FEmptyCaption;
    TColor FEmptyCaptionColor = clBlack;
    TLabel *FEmptyLink = nullptr;
    TColor FEmptyLinkColor = clBlue;
    QString FEmptyLinkCaption;
    std::vector<TColumnInfoRec> FDefColumnsInfoArr;
    std::vector<Integer> FDefColumnsPosition;
    Integer FLastSpanWidth = -1;
    Integer FLastSpanClientWidth = -1;
    Integer FLastSpanHeaderColumnWidth = 0;
    bool FLastSpanVScrollPresent = false;
    TMouseButton FLastMouseDownButton = mbLeft;
    PVirtualNode FLastMouseDownNode = nullptr;
};

// The number of rows from the top one whose tops lie inside the rows area (the last,
// partly shown row counts); 0 for no tree.
Integer GetTreeVisibleRowCount(TBaseVirtualTree *aTree);
