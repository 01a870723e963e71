#pragma once
// The tree and list control of the program's windows, drawn entirely by us.
//
// A tree holds nodes, not rows: a node is a small record with its place among its siblings,
// its height, its states and a block of data that belongs to the owner (NodeDataSize bytes,
// usually one pointer to the object the node stands for). Nodes are made when a child count
// is set (RootNodeCount = 100000 makes 100000 records and nothing else) and are initialised
// only when they are first needed: painted, searched, measured or asked about; the owner
// fills them in then (OnInitNode, OnInitChildren) and says what each cell shows when it is
// painted (OnGetText, OnGetImageIndex, the paint events). Each node keeps the height of its
// visible subtree, and a cache of row positions finds the node at a height in logarithmic
// time, so scrolling and painting cost what is on screen.
//
// Columns and a header, expand buttons and tree lines, check boxes and radio buttons, focus
// and multiple selection, sorting, hints, type-ahead search, drag and drop within the
// program and in-place editing complete it, as far as the windows use them.
#include "SDK/Tree/VTLooks.h"
#include "platform/Events.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"

#include <QHash>

#include <array>
#include <string>

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

class TFoldedText;

class TBaseVirtualTree;
class TVTHeader;
class TCustomEdit;

using TColumnIndex = Integer;
constexpr TColumnIndex NoColumn = -1;
constexpr TColumnIndex InvalidColumn = -2;

enum TCheckType { ctNone, ctTriStateCheckBox, ctCheckBox, ctRadioButton, ctButton };
enum TCheckState {
    csUncheckedNormal,
    csUncheckedPressed,
    csCheckedNormal,
    csCheckedPressed,
    csMixedNormal,
    csMixedPressed
};

enum TVirtualNodeState : unsigned {
    vsInitialized = 1,
    vsChecking = 2,
    vsDisabled = 4,
    vsExpanded = 8,
    vsHasChildren = 16,
    // Not hidden (IsVisible); whether it is on screen also depends on its parents.
    vsVisible = 32,
    vsSelected = 64,
    vsDeleting = 128,
    vsHeightMeasured = 256,
    vsToggling = 512,
    // The owner was asked for the children (OnInitChildren) since the last reset.
    vsChildrenInitialized = 1024,
    // The children came one after another in the order of the tree's sort (by their kept
    // places, OnGetSortKey's Order), added by an owner that said it adds so (SetOrderedAdds):
    // the end of an update does not sort them. Any other change of the children clears it.
    vsChildrenOrdered = 2048,
};
using TVirtualNodeStates = unsigned;

// What OnInitNode may ask for a new node.
enum TVirtualNodeInitState : unsigned {
    ivsDisabled = 1,
    ivsExpanded = 2,
    ivsHasChildren = 4,
    ivsSelected = 8,
    // Told to OnInitNode when a node is initialised again (ReinitNode).
    ivsReInit = 16,
};
using TVirtualNodeInitStates = unsigned;

struct alignas(std::max_align_t) TVirtualNode
{
    Cardinal Index = 0;      // place among its siblings
    Cardinal ChildCount = 0; // children made so far
    Integer NodeHeight = 0;
    TVirtualNodeStates States = 0;
    TCheckState CheckState = csUncheckedNormal;
    TCheckType CheckType = ctNone;
    Cardinal TotalCount = 1; // this node and all below it
    Integer TotalHeight = 0; // this node and its visible expanded subtree
    TVirtualNode *Parent = nullptr;
    TVirtualNode *PrevSibling = nullptr;
    TVirtualNode *NextSibling = nullptr;
    TVirtualNode *FirstChild = nullptr;
    TVirtualNode *LastChild = nullptr;
    // The owner's data follows the record.
    void *Data() { return this + 1; }
};
using PVirtualNode = TVirtualNode *;

// The memory of one tree's nodes: they are cut from blocks of many, and a freed node's slot
// waits for the next node made, instead of a heap block per node (a contacts tree of 10,000
// rows made and freed 10,000 blocks on every load). The blocks go with the tree.
class TVirtualNodePool
{
public:
    TVirtualNodePool() = default;
    TVirtualNodePool(const TVirtualNodePool &) = delete;
    TVirtualNodePool &operator=(const TVirtualNodePool &) = delete;
    // Slots of aBytes from now on; free slots of another size are forgotten (their blocks stay
    // until the tree goes, as does any node still made in them).
    void SetSlotSize(size_t aBytes);
    size_t SlotSize() const { return FSlot; }
    void *Take();
    void Give(void *aSlot);

private:
    struct TFreeSlot
    {
        TFreeSlot *Next;
    };
    size_t FSlot = 0;
    std::vector<std::unique_ptr<std::byte[]>> FBlocks;
    std::byte *FNext = nullptr;
    std::byte *FEnd = nullptr;
    TFreeSlot *FFree = nullptr;
};

enum TVTPaintOption : unsigned {
    toHideFocusRect = 1,
    // No selection is drawn while the tree does not have the focus.
    toHideSelection = 2,
    toHotTrack = 4,
    // The tree paints as focused whatever has the focus (drop-down lists).
    toPopupMode = 8,
    toShowButtons = 16,
    toShowDropmark = 32,
    toShowHorzGridLines = 64,
    toShowRoot = 128,
    toShowTreeLines = 256,
    toShowVertGridLines = 512,
    toAlwaysHideSelection = 1024,
    toFullVertGridLines = 2048,
    toThemeAware = 4096, // kept for the callers; every tree draws the classic look
};
enum TVTSelectionOption : unsigned {
    toDisableDrawSelection = 1,
    toExtendedFocus = 2,
    toFullRowSelect = 4,
    toMultiSelect = 8,
    toRightClickSelect = 16,
    toCenterScrollIntoView = 32,
    toAlwaysSelectNode = 64,
};
enum TVTMiscOption : unsigned {
    // Drops of files and text from other programs arrive through the drop targets of the
    // controls; the flag is kept for the callers.
    toAcceptOLEDrop = 1,
    toCheckSupport = 2,
    toEditable = 4,
    toFullRepaintOnResize = 8,
    toGridExtensions = 16,
    toInitOnSave = 32,
    toReportMode = 64,
    toToggleOnDblClick = 128,
    toWheelPanning = 256,
    toReadOnly = 512,
    toVariableNodeHeight = 1024,
    toFullRowDrag = 2048,
    toEditOnClick = 4096,
    toEditOnDblClick = 8192,
};
enum TVTAutoOption : unsigned {
    toAutoDropExpand = 1,
    toAutoExpand = 2,
    toAutoScroll = 4,
    toAutoScrollOnExpand = 8,
    toAutoSort = 16,
    toAutoTristateTracking = 32,
    toAutoHideButtons = 64,
    toAutoDeleteMovedNodes = 128,
    toDisableAutoscrollOnFocus = 256,
    toAutoChangeScale = 512,
    // A cell's text runs on over empty cells to its right.
    toAutoSpanColumns = 1024,
};
enum TVTStringOption : unsigned { toSaveCaptions = 1, toShowStaticText = 2, toAutoAcceptEditChange = 4 };
using TVTPaintOptions = unsigned;
using TVTSelectionOptions = unsigned;
using TVTMiscOptions = unsigned;
using TVTAutoOptions = unsigned;
using TVTStringOptions = unsigned;

// The option sets of a tree. Setters repaint (and re-sort, re-measure) as the change needs.
class TStringTreeOptions
{
public:
    explicit TStringTreeOptions(TBaseVirtualTree *aOwner) : FOwner(aOwner) {}
    TVTPaintOptions PaintOptions() const { return FPaintOptions; }
    void SetPaintOptions(TVTPaintOptions aValue);
    TVTSelectionOptions SelectionOptions() const { return FSelectionOptions; }
    void SetSelectionOptions(TVTSelectionOptions aValue);
    TVTMiscOptions MiscOptions() const { return FMiscOptions; }
    void SetMiscOptions(TVTMiscOptions aValue);
    TVTAutoOptions AutoOptions() const { return FAutoOptions; }
    void SetAutoOptions(TVTAutoOptions aValue);
    TVTStringOptions StringOptions() const { return FStringOptions; }
    void SetStringOptions(TVTStringOptions aValue);

private:
    TBaseVirtualTree *FOwner;
    TVTPaintOptions FPaintOptions = toShowButtons | toShowDropmark | toShowTreeLines | toShowRoot | toThemeAware;
    TVTSelectionOptions FSelectionOptions = 0;
    TVTMiscOptions FMiscOptions =
        toAcceptOLEDrop | toFullRepaintOnResize | toInitOnSave | toToggleOnDblClick | toWheelPanning | toEditOnClick;
    TVTAutoOptions FAutoOptions = toAutoDropExpand | toAutoTristateTracking | toAutoScrollOnExpand |
                                  toAutoDeleteMovedNodes | toAutoChangeScale | toAutoSort;
    TVTStringOptions FStringOptions = toSaveCaptions | toAutoAcceptEditChange;
};

enum TVTColumnOption : unsigned {
    coAllowClick = 1,
    coDraggable = 2,
    coEnabled = 4,
    coResizable = 8,
    coShowDropMark = 16,
    coVisible = 32,
    coFixed = 64,
    coAllowFocus = 128,
};
using TVTColumnOptions = unsigned;
constexpr TVTColumnOptions DefaultColumnOptions =
    coAllowClick | coDraggable | coEnabled | coResizable | coShowDropMark | coVisible | coAllowFocus;

class TVirtualTreeColumns;

// One column. Its sizes are pixels at the tree's density.
class TVirtualTreeColumn
{
public:
    TVirtualTreeColumn(TVirtualTreeColumns *aOwner, TColumnIndex aIndex);

    TColumnIndex Index() const { return FIndex; }
    Integer Width() const { return FWidth; }
    void SetWidth(Integer aValue);
    Integer MinWidth() const { return FMinWidth; }
    void SetMinWidth(Integer aValue);
    Integer MaxWidth() const { return FMaxWidth; }
    void SetMaxWidth(Integer aValue);
    // The place among the columns on screen, 0 at the left.
    Integer Position() const { return FPosition; }
    void SetPosition(Integer aValue);
    // The left edge in the tree's coordinates, counted from the first visible column.
    Integer Left() const;
    TVTColumnOptions Options() const { return FOptions; }
    void SetOptions(TVTColumnOptions aValue);
    bool Visible() const { return FOptions & coVisible; }
    QString Text() const { return FText; }
    void SetText(const QString &aValue);
    QString Hint;
    Integer Alignment = 0; // 0 left, 1 right, 2 centre (TAlignment's order)
    // Space at the cell's left before its content; -1: the tree's Margin.
    Integer Margin = -1;
    Integer Spacing = 3;
    Integer ImageIndex = -1;
    // Background of the column's cells; clNone: the tree's colour.
    TColor Color = clNone;
    std::intptr_t Tag = 0;

private:
    friend class TVirtualTreeColumns;
    friend class TBaseVirtualTree;
    TVirtualTreeColumns *FOwner;
    TColumnIndex FIndex;
    Integer FWidth;
    Integer FMinWidth;
    Integer FMaxWidth;
    Integer FPosition;
    TVTColumnOptions FOptions = DefaultColumnOptions;
    QString FText;
};

class TVirtualTreeColumns
{
public:
    explicit TVirtualTreeColumns(TVTHeader *aHeader);
    ~TVirtualTreeColumns();

    TVirtualTreeColumn *Add();
    void Clear();
    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    TVirtualTreeColumn *Items(TColumnIndex aIndex) const;
    TVirtualTreeColumn *operator[](TColumnIndex aIndex) const { return Items(aIndex); }
    bool IsValidColumn(TColumnIndex aColumn) const { return aColumn >= 0 && aColumn < Count(); }

    // Visible columns in screen order.
    std::vector<TColumnIndex> GetVisibleColumns() const;
    TColumnIndex GetFirstVisibleColumn() const;
    TColumnIndex GetNextVisibleColumn(TColumnIndex aColumn) const;
    TColumnIndex GetPreviousVisibleColumn(TColumnIndex aColumn) const;
    TColumnIndex GetLastVisibleColumn() const;
    // The column at position aPosition (visible or not).
    TColumnIndex ColumnFromPosition(Integer aPosition) const;
    // The visible column under tree x (client coordinates); NoColumn when none.
    TColumnIndex ColumnFromX(Integer aX) const;
    // Left and right edge of a visible column in client coordinates.
    void GetColumnBounds(TColumnIndex aColumn, Integer &aLeft, Integer &aRight) const;
    // The sum of the widths of the visible columns.
    Integer TotalWidth() const;
    TVTHeader *Header() const { return FHeader; }

private:
    friend class TVirtualTreeColumn;
    void Changed();
    TVTHeader *FHeader;
    std::vector<std::unique_ptr<TVirtualTreeColumn>> FItems;
};

enum TVTHeaderOption : unsigned {
    hoAutoResize = 1,
    hoColumnResize = 2,
    hoDblClickResize = 4,
    hoDrag = 8,
    hoHotTrack = 16,
    hoShowHint = 32,
    hoShowSortGlyphs = 64,
    hoVisible = 128,
};
using TVTHeaderOptions = unsigned;
enum TSortDirection { sdAscending, sdDescending };

class TVTHeader
{
public:
    explicit TVTHeader(TBaseVirtualTree *aOwner);
    ~TVTHeader();

    TVirtualTreeColumns &Columns() { return *FColumns; }
    const TVirtualTreeColumns &Columns() const { return *FColumns; }
    TVTHeaderOptions Options() const { return FOptions; }
    void SetOptions(TVTHeaderOptions aValue);
    // The column that takes up the room left in the client width with hoAutoResize.
    TColumnIndex AutoSizeIndex() const { return FAutoSizeIndex; }
    void SetAutoSizeIndex(TColumnIndex aValue);
    // The column that shows the tree structure (indents, buttons, checks).
    TColumnIndex MainColumn() const;
    void SetMainColumn(TColumnIndex aValue);
    TColumnIndex SortColumn() const { return FSortColumn; }
    void SetSortColumn(TColumnIndex aValue);
    TSortDirection SortDirection() const { return FSortDirection; }
    void SetSortDirection(TSortDirection aValue);
    Integer Height() const { return FHeight; }
    void SetHeight(Integer aValue);
    TCustomImageList *Images() const { return FImages; }
    void SetImages(TCustomImageList *aValue);
    TBaseVirtualTree *TreeView() const { return FOwner; }
    void Invalidate();
    // Sizes the auto-size column to fill the client width (hoAutoResize).
    void AdjustAutoSize();

private:
    friend class TVirtualTreeColumns;
    friend class TBaseVirtualTree;
    TBaseVirtualTree *FOwner;
    std::unique_ptr<TVirtualTreeColumns> FColumns;
    TVTHeaderOptions FOptions = hoColumnResize | hoDrag | hoShowSortGlyphs;
    TColumnIndex FAutoSizeIndex = InvalidColumn;
    // Set while AdjustAutoSize resizes the column (the resize asks for an adjustment again).
    bool FInAdjust = false;
    TColumnIndex FMainColumn = 0;
    TColumnIndex FSortColumn = NoColumn;
    TSortDirection FSortDirection = sdAscending;
    Integer FHeight;
    TCustomImageList *FImages = nullptr;
};

enum THitPosition : unsigned {
    hiAbove = 1,
    hiBelow = 2,
    hiNowhere = 4,
    hiOnItem = 8,
    hiOnItemButton = 16,
    hiOnItemCheckbox = 32,
    hiOnItemIndent = 64,
    hiOnItemLabel = 128,
    hiOnItemLeft = 256,
    hiOnItemRight = 512,
    hiOnNormalIcon = 1024,
    hiOnStateIcon = 2048,
    hiToLeft = 4096,
    hiToRight = 8192,
};
using THitPositions = unsigned;

struct THitInfo
{
    PVirtualNode HitNode = nullptr;
    THitPositions HitPositions = 0;
    TColumnIndex HitColumn = NoColumn;
    TPoint HitPoint;
    // The button and keys of the click that OnNodeClick reports.
    TMouseButton Button = mbLeft;
    TShiftState Shift = 0;
};

struct TVTHeaderHitInfo
{
    Integer X = 0;
    Integer Y = 0;
    TMouseButton Button = mbLeft;
    TShiftState Shift = 0;
    TColumnIndex Column = NoColumn;
};

enum TVTImageKind { ikNormal, ikSelected, ikState, ikOverlay };
enum TVSTTextType { ttNormal, ttStatic };
enum TVTCellPaintMode { cpmPaint, cpmGetContentMargin };
enum TItemEraseAction { eaColor, eaDefault, eaNone };
enum TVTHintMode { hmDefault, hmHint, hmHintAndDefault, hmTooltip };
enum TVTTooltipLineBreakStyle { hlbDefault, hlbForceSingleLine, hlbForceMultiLine };
enum TVTIncrementalSearch { isAll, isNone, isInitializedOnly, isVisibleOnly };
enum TVTSearchDirection { sdForward, sdBackward };
enum TVTSearchStart { ssAlwaysStartOver, ssLastHit, ssFocusedNode };
enum TVTNodeAttachMode { amNoWhere, amInsertBefore, amInsertAfter, amAddChildFirst, amAddChildLast };
enum TChangeReason { crIgnore, crAccumulated, crChildAdded, crChildDeleted, crNodeAdded, crNodeCopied, crNodeMoved };
enum TVTDragType { dtOLE, dtVCL };
enum TDropMode { dmNowhere, dmAbove, dmOnNode, dmBelow };
enum TVTLineStyle { lsDotted, lsSolid };
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// Drop effects of a drag (a set).
constexpr Integer DROPEFFECT_NONE = 0;
constexpr Integer DROPEFFECT_COPY = 1;
constexpr Integer DROPEFFECT_MOVE = 2;
constexpr Integer DROPEFFECT_LINK = 4;

struct TScrollBarOptions
{
    // The vertical bar shows even when everything fits (its range is then empty).
    bool AlwaysVisible = false;
    TScrollStyle ScrollBars = ssBoth;
};

// Handlers. The tree is the sender; "&" arguments may be changed by the handler.
using TVTInitNodeEvent = TEvent<TBaseVirtualTree *, PVirtualNode, PVirtualNode, TVirtualNodeInitStates &>;
using TVTInitChildrenEvent = TEvent<TBaseVirtualTree *, PVirtualNode, Cardinal &>;
using TVTFreeNodeEvent = TEvent<TBaseVirtualTree *, PVirtualNode>;
using TVTChangeEvent = TEvent<TBaseVirtualTree *, PVirtualNode>;
using TVTChangingEvent = TEvent<TBaseVirtualTree *, PVirtualNode, bool &>;
using TVTCheckChangingEvent = TEvent<TBaseVirtualTree *, PVirtualNode, TCheckState &, bool &>;
using TVTFocusChangeEvent = TEvent<TBaseVirtualTree *, PVirtualNode, TColumnIndex>;
using TVTFocusChangingEvent =
    TEvent<TBaseVirtualTree *, PVirtualNode, PVirtualNode, TColumnIndex, TColumnIndex, bool &>;
using TVTStructureChangeEvent = TEvent<TBaseVirtualTree *, PVirtualNode, TChangeReason>;
using TVTGetImageEvent = TEvent<TBaseVirtualTree *, PVirtualNode, TVTImageKind, TColumnIndex, bool &, Integer &>;
using TVTGetHintEvent =
    TEvent<TBaseVirtualTree *, PVirtualNode, TColumnIndex, TVTTooltipLineBreakStyle &, QString &>;
using TVTCompareEvent = TEvent<TBaseVirtualTree *, PVirtualNode, PVirtualNode, TColumnIndex, Integer &>;
// A node's place in a sort, worked out once a node rather than at every comparison: nodes
// order by Rank, then by Text (as UTF-32 units, shorter first on a common start); equal keys
// keep their order. An owner that knows where a node's text stands among its siblings' (an
// order worked out beforehand) gives that place as Order and may leave Text empty: siblings
// that all have one order by Rank, then Order. Where only some have one, the tree asks again
// for every sibling's Text (TextWanted), and a key given then orders by its Text.
struct TVTSortKey
{
    std::array<qint64, 3> Rank{};
    qint64 Order = -1;
    std::u32string Text;
    bool TextWanted = false;
};
// Fills the key of a node; aHave false when the node has none (the compare event then sorts
// the children, as it does without this event). It must order as the compare event does.
using TVTGetSortKeyEvent = TEvent<TBaseVirtualTree *, PVirtualNode, TColumnIndex, TVTSortKey &, bool &>;
using TVTBeforeItemEraseEvent =
    TEvent<TBaseVirtualTree *, TCanvas &, PVirtualNode, const TRect &, TColor &, TItemEraseAction &>;
using TVTBeforeCellPaintEvent =
    TEvent<TBaseVirtualTree *, TCanvas &, PVirtualNode, TColumnIndex, TVTCellPaintMode, const TRect &, TRect &>;
using TVTAfterCellPaintEvent = TEvent<TBaseVirtualTree *, TCanvas &, PVirtualNode, TColumnIndex, const TRect &>;
using TVTPaintEvent = TEvent<TBaseVirtualTree *, TCanvas &>;
using TVTMeasureItemEvent = TEvent<TBaseVirtualTree *, TCanvas &, PVirtualNode, Integer &>;
using TVTNodeClickEvent = TEvent<TBaseVirtualTree *, const THitInfo &>;
using TVTHeaderClickEvent = TEvent<TVTHeader *, const TVTHeaderHitInfo &>;
using TVTColumnResizeEvent = TEvent<TVTHeader *, TColumnIndex>;
using TVTIncrementalSearchEvent = TEvent<TBaseVirtualTree *, PVirtualNode, const QString &, Integer &>;
using TVTDragAllowedEvent = TEvent<TBaseVirtualTree *, PVirtualNode, TColumnIndex, bool &>;
// Sender, source (the dragged control), keys, state, point (client), drop mode, effect, accept.
using TVTDragOverEvent =
    TEvent<TBaseVirtualTree *, TComponent *, TShiftState, TDragState, const TPoint &, TDropMode, Integer &, bool &>;
// Sender, source, keys, point, effect, drop mode.
using TVTDragDropEvent = TEvent<TBaseVirtualTree *, TComponent *, TShiftState, const TPoint &, Integer &, TDropMode>;
using TVTEditChangingEvent = TEvent<TBaseVirtualTree *, PVirtualNode, TColumnIndex, bool &>;
using TVTEditChangeEvent = TEvent<TBaseVirtualTree *, PVirtualNode, TColumnIndex>;

// What is painted of one cell: the tree fills it in for PaintNode and the paint events.
struct TVTPaintInfo
{
    TCanvas *Canvas = nullptr;
    PVirtualNode Node = nullptr;
    TColumnIndex Column = NoColumn;
    // The cell, the part after indent, check and images, and the whole row.
    TRect CellRect;
    TRect ContentRect;
    TRect RowRect;
    // Where the text starts (after the images, before the text margin).
    Integer LabelLeft = 0;
    bool Selected = false; // painted as selected
    bool Focused = false;  // the focused cell of a focused tree
};

class TBaseVirtualTree : public TCustomControl
{
public:
    // The user types or selects in it: a click gives it the focus, tab stop or not.
    bool TakesFocusOnClick() const override { return true; }
    explicit TBaseVirtualTree(TComponent *aOwner = nullptr);
    ~TBaseVirtualTree() override;

    void WndProc(TMessage &aMessage) override;
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;

    // ---- Structure
    PVirtualNode RootNode() const { return FRoot; }
    Cardinal RootNodeCount() const { return FRoot->ChildCount; }
    void SetRootNodeCount(Cardinal aValue) { SetChildCount(nullptr, aValue); }
    Cardinal ChildCount(PVirtualNode aNode) const;
    // Makes or removes children at the end; new ones are not initialised yet.
    void SetChildCount(PVirtualNode aNode, Cardinal aNewCount);
    Cardinal TotalCount() const { return FRoot->TotalCount - 1; }
    // Bytes of owner data in every node (set before the first node is made).
    Integer NodeDataSize() const { return FNodeDataSize; }
    void SetNodeDataSize(Integer aValue);
    // The owner's data of a node; nullptr for no node, the root or no data.
    void *GetNodeData(PVirtualNode aNode) const;
    template <class T>
    T *GetNodeData(PVirtualNode aNode) const
    {
        return static_cast<T *>(GetNodeData(aNode));
    }
    // A new last child (root level for nullptr); aData is stored as the node's data when it
    // holds a pointer.
    PVirtualNode AddChild(PVirtualNode aParent, void *aData = nullptr);
    PVirtualNode InsertNode(PVirtualNode aNode, TVTNodeAttachMode aMode, void *aData = nullptr);
    void DeleteNode(PVirtualNode aNode);
    void DeleteChildren(PVirtualNode aNode, bool aResetHasChildren = false);
    // Moves aSource (or only its children) relative to aTarget.
    void MoveTo(PVirtualNode aSource, PVirtualNode aTarget, TVTNodeAttachMode aMode, bool aChildrenOnly);
    virtual void Clear();
    // Forgets what the owner said about the node (it is initialised again when next needed).
    void ReinitNode(PVirtualNode aNode, bool aRecursive);
    void ResetNode(PVirtualNode aNode);
    void ReinitChildren(PVirtualNode aNode, bool aRecursive);
    void ValidateNode(PVirtualNode aNode, bool aRecursive);
    bool HasChildren(PVirtualNode aNode) const;
    void SetHasChildren(PVirtualNode aNode, bool aValue);
    // The nesting level: 0 for root-level nodes.
    Cardinal GetNodeLevel(PVirtualNode aNode) const;
    bool HasAsParent(PVirtualNode aNode, PVirtualNode aPotentialParent) const;

    // ---- Iteration (tree order: a node, then its children, then its next sibling)
    PVirtualNode GetFirst() const;
    PVirtualNode GetLast(PVirtualNode aNode = nullptr) const;
    PVirtualNode GetNext(PVirtualNode aNode) const;
    PVirtualNode GetPrevious(PVirtualNode aNode) const;
    PVirtualNode GetFirstChild(PVirtualNode aNode) const;
    PVirtualNode GetLastChild(PVirtualNode aNode) const;
    PVirtualNode GetNextSibling(PVirtualNode aNode) const;
    PVirtualNode GetPreviousSibling(PVirtualNode aNode) const;
    // Rows on screen (visible nodes whose parents are all expanded); these initialise the
    // nodes they pass, so that the owner's answers count.
    PVirtualNode GetFirstVisible() const;
    PVirtualNode GetNextVisible(PVirtualNode aNode) const;
    PVirtualNode GetPreviousVisible(PVirtualNode aNode) const;
    PVirtualNode GetLastVisible() const;
    Cardinal VisibleCount() const;
    bool FullyVisible(PVirtualNode aNode) const;
    PVirtualNode GetFirstSelected() const;
    PVirtualNode GetNextSelected(PVirtualNode aNode) const;
    std::vector<PVirtualNode> GetSortedSelection() const;
    PVirtualNode GetFirstChecked(TCheckState aState = csCheckedNormal) const;
    PVirtualNode GetNextChecked(PVirtualNode aNode, TCheckState aState = csCheckedNormal) const;

    // ---- Node states
    bool Expanded(PVirtualNode aNode) const;
    void SetExpanded(PVirtualNode aNode, bool aValue);
    void ToggleNode(PVirtualNode aNode);
    void FullExpand(PVirtualNode aNode = nullptr);
    void FullCollapse(PVirtualNode aNode = nullptr);
    bool IsVisible(PVirtualNode aNode) const;
    void SetIsVisible(PVirtualNode aNode, bool aValue);
    bool IsDisabled(PVirtualNode aNode) const;
    void SetIsDisabled(PVirtualNode aNode, bool aValue);
    Integer NodeHeight(PVirtualNode aNode) const;
    void SetNodeHeight(PVirtualNode aNode, Integer aValue);
    TCheckType CheckType(PVirtualNode aNode) const;
    void SetCheckType(PVirtualNode aNode, TCheckType aValue);
    TCheckState CheckState(PVirtualNode aNode) const;
    // Sets the state as the user would (OnChecking may refuse, OnChecked follows, tri-state
    // parents and children follow with toAutoTristateTracking).
    void SetCheckState(PVirtualNode aNode, TCheckState aValue);

    // ---- Focus and selection
    PVirtualNode FocusedNode() const { return FFocusedNode; }
    void SetFocusedNode(PVirtualNode aNode);
    TColumnIndex FocusedColumn() const { return FFocusedColumn; }
    void SetFocusedColumn(TColumnIndex aValue);
    bool Selected(PVirtualNode aNode) const;
    void SetSelected(PVirtualNode aNode, bool aValue);
    Cardinal SelectedCount() const { return FSelectionCount; }
    void ClearSelection();
    void SelectAll(bool aVisibleOnly);
    // The node under the pointer with hot tracking on.
    PVirtualNode HotNode() const { return FHotNode; }
    PVirtualNode DropTargetNode() const { return FDropTargetNode; }
    TDropMode LastDropMode() const { return FLastDropMode; }

    // ---- Sorting
    void Sort(PVirtualNode aNode, TColumnIndex aColumn, TSortDirection aDirection, bool aDoInit = true);
    void SortTree(TColumnIndex aColumn, TSortDirection aDirection, bool aDoInit = true);
    // Set by an owner that adds rows in the sort's order (by kept places, OnGetSortKey's
    // Order): inside an update each child added last is then checked against the one before
    // it, and a parent whose children all came in order is not sorted at the update's end.
    // A child out of order, or without a place, leaves its parent to that sort.
    void SetOrderedAdds(bool aValue) { FOrderedAdds = aValue; }
    bool OrderedAdds() const { return FOrderedAdds; }

    // ---- Geometry and scrolling (client coordinates)
    // The scroll offset: 0 at the top, negative below it.
    Integer OffsetY() const { return -FScrollTop; }
    void SetOffsetY(Integer aValue);
    Integer OffsetX() const { return 0; }
    // The node at the top of the rows area.
    PVirtualNode TopNode() const;
    void SetTopNode(PVirtualNode aNode);
    // The rows area: the client area less border and header.
    TRect RowsRect() const;
    // The height of all visible rows.
    Integer RowsHeight() const { return FRoot->TotalHeight; }
    // Brings the node's row into view (centred when asked); true when it scrolled.
    bool ScrollIntoView(PVirtualNode aNode, bool aCenter, bool aHorizontally = false);
    // The node on the row at client y (x is ignored; nullptr below the last row).
    PVirtualNode GetNodeAt(Integer aX, Integer aY) const;
    // With aRelative false, aY counts from the top of all rows; aNodeTop gets the node's top
    // in the same terms.
    PVirtualNode GetNodeAt(Integer aX, Integer aY, bool aRelative, Integer &aNodeTop) const;
    void GetHitTestInfoAt(Integer aX, Integer aY, bool aRelative, THitInfo &aHitInfo);
    // The client rectangle of the node's cell in aColumn; with aTextOnly only its text (the
    // label), with aUnclipped its whole width even past the column, with
    // aApplyCellContentMargin less the owner's content margin. Empty for a node not on a row.
    virtual TRect GetDisplayRect(PVirtualNode aNode, TColumnIndex aColumn, bool aTextOnly, bool aUnclipped = false,
                                 bool aApplyCellContentMargin = false);
    // The top of the node's row relative to all rows (-1 when it is not on a row).
    Integer GetNodeTop(PVirtualNode aNode) const;
    // The widest visible node in the column, indent and images included.
    Integer GetMaxColumnWidth(TColumnIndex aColumn);
    void InvalidateNode(PVirtualNode aNode);
    void RepaintNode(PVirtualNode aNode);
    void InvalidateToBottom(PVirtualNode aNode);
    void InvalidateChildren(PVirtualNode aNode, bool aRecursive);

    // ---- Updates
    void BeginUpdate();
    void EndUpdate();
    bool IsUpdating() const { return FUpdateCount > 0; }

    // ---- In-place editing
    bool EditNode(PVirtualNode aNode, TColumnIndex aColumn);
    bool EndEditNode();
    bool CancelEditNode();
    bool IsEditing() const { return FEditNode != nullptr; }
    PVirtualNode EditedNode() const { return FEditNode; }
    TCustomEdit *EditControl() const { return FEditControl; }

    // ---- Settings
    TVTHeader &Header() { return *FHeader; }
    const TVTHeader &Header() const { return *FHeader; }
    TStringTreeOptions &TreeOptions() { return *FOptions; }
    const TStringTreeOptions &TreeOptions() const { return *FOptions; }
    TVTColors Colors;
    Integer DefaultNodeHeight() const { return FDefaultNodeHeight; }
    void SetDefaultNodeHeight(Integer aValue);
    Integer Indent() const { return FIndent; }
    void SetIndent(Integer aValue);
    Integer Margin() const { return FMargin; }
    void SetMargin(Integer aValue);
    Integer TextMargin() const { return FTextMargin; }
    void SetTextMargin(Integer aValue);
    TCustomImageList *Images() const { return FImages; }
    void SetImages(TCustomImageList *aValue);
    TCustomImageList *StateImages() const { return FStateImages; }
    void SetStateImages(TCustomImageList *aValue);
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle aValue);
    TVTLineStyle LineStyle = lsDotted;
    TScrollBarOptions ScrollBarOptions;
    void SetScrollBarOptions(const TScrollBarOptions &aValue);
    TVTHintMode HintMode = hmDefault;
    TVTDragType DragType = dtOLE;
    // Type-ahead search.
    TVTIncrementalSearch IncrementalSearch() const { return FIncrementalSearch; }
    void SetIncrementalSearch(TVTIncrementalSearch aValue) { FIncrementalSearch = aValue; }
    TVTSearchDirection IncrementalSearchDirection = sdForward;
    TVTSearchStart IncrementalSearchStart = ssFocusedNode;
    Integer IncrementalSearchTimeout = vtlooks::IncrementalSearchTimeout;
    QString SearchBuffer() const { return FSearchBuffer; }
    // A drag of the framework's kind started by this tree is under way.
    bool IsDragging() const { return Dragging(); }

    // ---- Events
    TVTInitNodeEvent OnInitNode;
    TVTInitChildrenEvent OnInitChildren;
    TVTFreeNodeEvent OnFreeNode;
    TVTGetImageEvent OnGetImageIndex;
    TVTGetHintEvent OnGetHint;
    TVTCompareEvent OnCompareNodes;
    TVTGetSortKeyEvent OnGetSortKey;
    TVTBeforeItemEraseEvent OnBeforeItemErase;
    TVTBeforeCellPaintEvent OnBeforeCellPaint;
    TVTAfterCellPaintEvent OnAfterCellPaint;
    TVTPaintEvent OnBeforePaint;
    TVTPaintEvent OnAfterPaint;
    TVTMeasureItemEvent OnMeasureItem;
    TVTCheckChangingEvent OnChecking;
    TVTChangeEvent OnChecked;
    TVTChangingEvent OnExpanding;
    TVTChangeEvent OnExpanded;
    TVTChangingEvent OnCollapsing;
    TVTChangeEvent OnCollapsed;
    TVTFocusChangingEvent OnFocusChanging;
    TVTFocusChangeEvent OnFocusChanged;
    // The rows moved up or down (the scroll offset changed).
    TNotifyEvent OnScroll;
    // The selection changed (aNode the node that changed, nullptr for many).
    TVTChangeEvent OnChange;
    TVTStructureChangeEvent OnStructureChange;
    TVTNodeClickEvent OnNodeClick;
    TVTNodeClickEvent OnNodeDblClick;
    TVTHeaderClickEvent OnHeaderClick;
    TVTColumnResizeEvent OnColumnResize;
    // The mouse moved over the header (client coordinates of the tree).
    TMouseMoveEvent OnHeaderMouseMove;
    TVTIncrementalSearchEvent OnIncrementalSearch;
    TVTDragAllowedEvent OnDragAllowed;
    TVTDragOverEvent OnDragOver;
    TVTDragDropEvent OnDragDrop;
    TVTEditChangingEvent OnEditing;
    TVTEditChangeEvent OnEdited;
    TVTEditChangeEvent OnEditCancelled;

protected:
    friend class TVTHeader;
    friend class TVirtualTreeColumns;
    friend class TStringTreeOptions;

    // The owner's hooks, as virtual steps descendants extend.
    virtual void DoInitNode(PVirtualNode aParent, PVirtualNode aNode, TVirtualNodeInitStates &aInitStates);
    virtual void DoInitChildren(PVirtualNode aNode, Cardinal &aChildCount);
    virtual void DoFreeNode(PVirtualNode aNode);
    virtual Integer DoGetImageIndex(PVirtualNode aNode, TVTImageKind aKind, TColumnIndex aColumn, bool &aGhosted);
    virtual Integer DoCompare(PVirtualNode aNode1, PVirtualNode aNode2, TColumnIndex aColumn);
    // Orders aNodes by the keys OnGetSortKey gives; false (aNodes untouched) when the event
    // is not set or a node has no key.
    bool SortChildrenByKeys(std::vector<PVirtualNode> &aNodes, TColumnIndex aColumn, TSortDirection aDirection);
    virtual bool DoChecking(PVirtualNode aNode, TCheckState &aNewState);
    virtual void DoChecked(PVirtualNode aNode);
    virtual bool DoExpanding(PVirtualNode aNode);
    virtual void DoExpanded(PVirtualNode aNode);
    virtual bool DoCollapsing(PVirtualNode aNode);
    virtual void DoCollapsed(PVirtualNode aNode);
    virtual bool DoFocusChanging(PVirtualNode aOld, PVirtualNode aNew, TColumnIndex aOldColumn, TColumnIndex aNewColumn);
    virtual void DoFocusChange(PVirtualNode aNode, TColumnIndex aColumn);
    virtual void DoChange(PVirtualNode aNode);
    virtual void DoStructureChange(PVirtualNode aNode, TChangeReason aReason);
    virtual void DoNodeClick(const THitInfo &aHitInfo);
    virtual void DoNodeDblClick(const THitInfo &aHitInfo);
    virtual void DoHeaderClick(const TVTHeaderHitInfo &aHitInfo);
    virtual Integer DoIncrementalSearch(PVirtualNode aNode, const QString &aText);
    // One row of the type-ahead's walk: the node and, when its owner keeps one, the text it is
    // matched on, folded (FoldSearchText) and held by the owner at a place that stays while the
    // node lives; the text is emptied when what it is made of changes, and then the row is
    // asked again. With Decides a row whose folded text does not match does not match at all.
    struct TVTSearchEntry
    {
        PVirtualNode Node = nullptr;
        const TFoldedText *Folded = nullptr;
        bool Decides = false;
    };
    // The row's folded text, asked when the walk's rows are listed; none by default, so that
    // every row is matched by DoIncrementalSearch.
    virtual void DoGetSearchEntry(TVTSearchEntry &aEntry) {}
    // The first row of [aFirst, aLast) that matches on its folded text (aMatched then true) or
    // that DoIncrementalSearch must be asked about; aLast when the folded texts turned every
    // row down. By default every row is asked.
    virtual const TVTSearchEntry *ScanSearchEntries(const TVTSearchEntry *aFirst, const TVTSearchEntry *aLast,
                                                    bool &aMatched)
    {
        aMatched = false;
        return aFirst;
    }
    // Whether a cell counts as empty (then a neighbour's text may run into it).
    virtual void DoGetCellIsEmpty(PVirtualNode aNode, TColumnIndex aColumn, bool &aIsEmpty);
    // The width of the node's own content in the column (its text with the text margins).
    virtual Integer DoGetNodeWidth(PVirtualNode aNode, TColumnIndex aColumn, TCanvas *aCanvas = nullptr);
    virtual QString DoGetNodeHint(PVirtualNode aNode, TColumnIndex aColumn, TVTTooltipLineBreakStyle &aLineBreakStyle);
    // The tooltip text of hmTooltip: the cell's text when it does not fit.
    virtual QString DoGetNodeTooltip(PVirtualNode aNode, TColumnIndex aColumn);
    // The tree may scroll by itself while the pointer nears an edge.
    virtual bool CanAutoScroll();
    // Paints the cell's content after the background, the tree structure and the images.
    virtual void PaintNode(TVTPaintInfo &aPaintInfo) {}
    virtual void DoPaintBackground(TCanvas &aCanvas, const TRect &aRect);
    virtual void DoDragOverTree(TComponent *aSource, TShiftState aShift, TDragState aState, const TPoint &aPt,
                                TDropMode aMode, Integer &aEffect, bool &aAccept);
    virtual void DoDragDropTree(TComponent *aSource, TShiftState aShift, const TPoint &aPt, Integer &aEffect,
                                TDropMode aMode);
    virtual bool DoDragAllowed(PVirtualNode aNode, TColumnIndex aColumn);
    virtual bool CanEdit(PVirtualNode aNode, TColumnIndex aColumn);
    // The edit's text becomes the cell's (the string tree stores it through OnNewText).
    virtual void DoNewText(PVirtualNode aNode, TColumnIndex aColumn, const QString &aText) {}
    virtual QString DoGetEditText(PVirtualNode aNode, TColumnIndex aColumn) { return QString(); }
    // The hint request of the window procedure (CM_HINTSHOW): fills aInfo.
    virtual void DoHintShow(THintInfo &aInfo);
    virtual void DoMeasureItem(TCanvas &aCanvas, PVirtualNode aNode, Integer &aNodeHeight);

    void Paint() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseLeave() override;
    bool DoMouseWheel(TShiftState aShift, Integer aWheelDelta, const TPoint &aMousePos) override;
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void KeyPress(QChar &aKey) override;
    void DoEnter() override;
    void DoExit() override;
    void Resize() override;
    void DragOver(TComponent *aSource, Integer X, Integer Y, TDragState aState, bool &aAccept) override;
    void DragDrop(TComponent *aSource, Integer X, Integer Y) override;

    void InitNode(PVirtualNode aNode) const;
    void InitChildren(PVirtualNode aNode) const;
    // Adjusts the node's subtree height by aDelta and passes it up while it is shown.
    void AdjustTotalHeight(PVirtualNode aNode, Integer aDelta);
    void StructureChanged(PVirtualNode aNode, TChangeReason aReason);
    // The rows or their order changed: the row positions and the type-ahead's rows are made
    // again when next needed.
    void InvalidateCache() const
    {
        FPositionCacheValid = false;
        FSearchListValid = false;
        ++FStructureStamp;
    }
    // Geometry of a row's main cell.
    Integer NodeIndentLeft(PVirtualNode aNode, Integer aCellLeft) const;
    // The cell's parts left to right: check box, state image, normal image, label start.
    struct TCellLayout
    {
        TRect Cell;
        TRect Button;  // empty when none
        TRect Check;   // empty when none
        TRect StateImage;
        TRect Image;
        Integer LabelLeft = 0;
        Integer StateIndex = -1;
        Integer ImageIndex = -1;
        bool Ghosted = false;
    };
    TCellLayout LayoutCell(PVirtualNode aNode, TColumnIndex aColumn, const TRect &aCell);
    // The cell rectangle of a column on a row (NoColumn: the whole width).
    TRect CellRectOf(TColumnIndex aColumn, const TRect &aRow) const;
    TColumnIndex EffectiveMainColumn() const;
    Integer ScaledLook(Integer a96) const;
    bool DrawsAsFocused() const;
    // Moves the focus as the keyboard or a click does: focus, select (or extend the
    // selection from the anchor), bring into view.
    void FocusAndSelectByInput(PVirtualNode aNode, TShiftState aShift, bool aKeepSelection);
    void UpdateScrollBars();
    void UpdateHorizontalLayout();
    void DoVScroll(int aCode);
    QString FSearchBuffer;

private:
    PVirtualNode MakeNewNode();
    void FreeNodeMemory(PVirtualNode aNode);
    void DestroyNode(PVirtualNode aNode, bool aNotify);
    void InternalConnectNode(PVirtualNode aNode, PVirtualNode aDestination, TVTNodeAttachMode aMode);
    void InternalDisconnectNode(PVirtualNode aNode);
    void RenumberSiblings(PVirtualNode aParent) const;
    void AdjustTotalCount(PVirtualNode aNode, Integer aDelta);
    // A child's visible height changed by aDelta: it counts for the parent only while the
    // parent shows its children.
    void ChildHeightChanged(PVirtualNode aParent, Integer aDelta);
    void DestroyAll();
    Integer VisibleHeightOf(PVirtualNode aNode) const;
    bool NodeShown(PVirtualNode aNode) const;
    void ValidatePositionCache() const;
    void SetScrollTop(Integer aValue);
    Integer MaxScrollTop() const;
    void DoSortChildren(PVirtualNode aNode, TColumnIndex aColumn, TSortDirection aDirection);
    void AutoSortParent(PVirtualNode aParent);
    // Inside an update: a child added last under aParent keeps the children in order when its
    // kept place comes after the one before it; else the parent waits for the end's sort.
    void NoteChildAdded(PVirtualNode aParent, PVirtualNode aNode);
    bool KeptPlace(PVirtualNode aNode, TVTSortKey &aKey);
    // The end of an update: the parents whose children are not known to be in order.
    void SortUnordered();
    void ChangeCheckState(PVirtualNode aNode, TCheckState aValue);
    void UpdateParentCheckState(PVirtualNode aNode);
    void SetChildrenCheckState(PVirtualNode aNode, TCheckState aValue);
    void InternalSelect(PVirtualNode aNode, bool aValue);
    void SelectRange(PVirtualNode aFrom, PVirtualNode aTo);
    void HandleCheckClick(PVirtualNode aNode);
    void PaintHeader(TCanvas &aCanvas);
    void PaintRow(TCanvas &aCanvas, PVirtualNode aNode, const TRect &aRow, Integer aLevel);
    struct TRowPaint;
    void PaintCell(TCanvas &aCanvas, PVirtualNode aNode, const TRect &aRow, TColumnIndex aColumn, const TRect &aCell,
                   TRowPaint &aRowPaint);
    void PaintTreeLines(TCanvas &aCanvas, PVirtualNode aNode, const TRect &aCell, Integer aLevel);
    void PaintButton(TCanvas &aCanvas, PVirtualNode aNode, const TRect &aButton);
    void PaintCheck(TCanvas &aCanvas, PVirtualNode aNode, const TRect &aCheck);
    void PaintDropMark(TCanvas &aCanvas, const TRect &aRow);
    void HeaderMouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY);
    TColumnIndex HeaderResizeColumnAt(Integer aX) const;
    void DoIncrementalSearchStep(QChar aChar);
    PVirtualNode FindSearchMatch(PVirtualNode aStart, bool aIncludeStart);
    bool MakeSearchList();
    bool FindSearchMatchInList(PVirtualNode aStart, bool aIncludeStart, PVirtualNode &aFound);
    bool AskSearchEntry(TVTSearchEntry &aEntry);
    void UpdateHotNode(PVirtualNode aNode);
    void EditorKeyDown(TComponent *aSender, Word &aKey, TShiftState aShift);
    void EditorExit(TComponent *aSender);

    TVirtualNodePool FNodePool;
    PVirtualNode FRoot = nullptr;
    Integer FNodeDataSize = static_cast<Integer>(sizeof(void *));
    std::unique_ptr<TVTHeader> FHeader;
    std::unique_ptr<TStringTreeOptions> FOptions;
    Integer FDefaultNodeHeight;
    Integer FIndent;
    Integer FMargin;
    Integer FTextMargin;
    TCustomImageList *FImages = nullptr;
    TCustomImageList *FStateImages = nullptr;
    TFormBorderStyle FBorderStyle = bsSingle;
    TVTIncrementalSearch FIncrementalSearch = isNone;
    Integer FScrollTop = 0;
    Integer FUpdateCount = 0;
    bool FSortPending = false;
    bool FOrderedAdds = false;
    bool FStructurePending = false;
    PVirtualNode FFocusedNode = nullptr;
    TColumnIndex FFocusedColumn = NoColumn;
    PVirtualNode FRangeAnchor = nullptr;
    Cardinal FSelectionCount = 0;
    std::vector<PVirtualNode> FSelection; // in the order selected
    PVirtualNode FHotNode = nullptr;
    PVirtualNode FDropTargetNode = nullptr;
    TDropMode FLastDropMode = dmNowhere;
    // The press that a release completes into a click, a check or a drag.
    PVirtualNode FPressedNode = nullptr;
    TColumnIndex FPressedColumn = NoColumn;
    TMouseButton FPressedButton = mbLeft;
    PVirtualNode FCheckPressedNode = nullptr;
    bool FClearSelectionOnUp = false;
    // Header column resizing by the mouse.
    TColumnIndex FSizingColumn = NoColumn;
    Integer FSizingStartX = 0;
    Integer FSizingStartWidth = 0;
    // The splitter cursor is up over a column's edge; the control's own comes back after.
    bool FSplitCursorShown = false;
    TCursor FCursorBeforeSplit = crDefault;
    void ShowHeaderSplitCursor(bool aShow);
    UInt64 FLastSearchTick = 0;
    PVirtualNode FLastSearchHit = nullptr;
    PVirtualNode FEditNode = nullptr;
    TColumnIndex FEditColumn = NoColumn;
    TCustomEdit *FEditControl = nullptr;
    bool FEndingEdit = false;
    // Every kPositionCacheStep-th visible row with its top, for finding rows by height.
    struct TCacheEntry
    {
        PVirtualNode Node;
        Integer Top;
    };
    mutable std::vector<TCacheEntry> FPositionCache;
    // The rows of FPositionCache with their tops, looked up by node: a row's top is the
    // nearest of them above it plus the rows between, not the sum of every row above.
    mutable QHash<PVirtualNode, Integer> FPositionCacheTops;
    mutable bool FPositionCacheValid = false;
    // The rows of the type-ahead's walk in its order (forward) with their folded texts, made
    // at the first keystroke after the rows changed: a keystroke scans one array instead of
    // walking the nodes and asking the owner for each.
    std::vector<TVTSearchEntry> FSearchList;
    TVTIncrementalSearch FSearchListKind = isNone;
    size_t FSearchListHit = 0;
    mutable bool FSearchListValid = false;
    // Counts the changes of the rows, so that a list made while they changed is not kept.
    mutable quint64 FStructureStamp = 0;
    mutable Cardinal FVisibleCount = 0;
    // The rows area of the paint under way.
    TRect FPaintRows;
};

// A tree whose cells show text: the owner gives each cell's text (OnGetText) and may change
// the canvas before it is drawn (OnPaintText); a static text may follow the normal one.
using TVSTGetTextEvent = TEvent<TBaseVirtualTree *, PVirtualNode, TColumnIndex, TVSTTextType, QString &>;
using TVTPaintText = TEvent<TBaseVirtualTree *, TCanvas &, PVirtualNode, TColumnIndex, TVSTTextType>;
using TVSTShortenStringEvent =
    TEvent<TBaseVirtualTree *, TCanvas &, PVirtualNode, TColumnIndex, const QString &, Integer, QString &, bool &>;
using TVSTNewTextEvent = TEvent<TBaseVirtualTree *, PVirtualNode, TColumnIndex, const QString &>;

class TCustomVirtualStringTree : public TBaseVirtualTree
{
public:
    explicit TCustomVirtualStringTree(TComponent *aOwner = nullptr);

    // What a cell shows when OnGetText gives nothing else.
    QString DefaultText = QStringLiteral("Node");
    // The cell's text as the owner gives it (normal text).
    QString Text(PVirtualNode aNode, TColumnIndex aColumn);
    QString StaticText(PVirtualNode aNode, TColumnIndex aColumn);
    // The text cut to aWidth pixels with an ellipsis at its end, in the canvas's font.
    static QString ShortenString(TCanvas &aCanvas, const QString &aText, Integer aWidth);

    TVSTGetTextEvent OnGetText;
    TVTPaintText OnPaintText;
    TVSTShortenStringEvent OnShortenString;
    TVSTNewTextEvent OnNewText;

protected:
    virtual void DoGetText(PVirtualNode aNode, TColumnIndex aColumn, TVSTTextType aTextType, QString &aText);
    // The canvas is set up for the text (font, colour); the owner may change it.
    virtual void DoPaintText(PVirtualNode aNode, TCanvas &aCanvas, TColumnIndex aColumn, TVSTTextType aTextType);
    virtual QString DoShortenString(TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex aColumn, const QString &aText,
                                    Integer aWidth);
    void PaintNode(TVTPaintInfo &aPaintInfo) override;
    Integer DoGetNodeWidth(PVirtualNode aNode, TColumnIndex aColumn, TCanvas *aCanvas = nullptr) override;
    Integer DoIncrementalSearch(PVirtualNode aNode, const QString &aText) override;
    QString DoGetNodeTooltip(PVirtualNode aNode, TColumnIndex aColumn) override;
    void DoNewText(PVirtualNode aNode, TColumnIndex aColumn, const QString &aText) override;
    QString DoGetEditText(PVirtualNode aNode, TColumnIndex aColumn) override;
    // A cell without text is empty.
    void DoGetCellIsEmpty(PVirtualNode aNode, TColumnIndex aColumn, bool &aIsEmpty) override;
    // The canvas of measuring outside a paint (the tree's font).
    TCanvas &MeasureCanvas();
    // Sets the canvas up for a cell's text as painting does (font, colour by state).
    void PrepareTextCanvas(TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex aColumn, TVSTTextType aTextType,
                           bool aSelected);

private:
    std::unique_ptr<TBitmap> FMeasureBitmap;
};

class TVirtualStringTree : public TCustomVirtualStringTree
{
public:
    using TCustomVirtualStringTree::TCustomVirtualStringTree;
};
