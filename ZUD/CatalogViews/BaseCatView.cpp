/*
 * Implements the base panel of the catalogue pickers and the borderless tree it drops down. The
 * catalogue sets decide which filter buttons exist, buttons and sets together give the filter
 * array, and that array limits what loads, searches and drop-downs fetch. The container holds one
 * drop-down tree and lends it to one view at a time, so opening takes it from the previous
 * borrower, rebinds its callbacks, fills, places and shows it, and closing hides it, passes the
 * choice on and empties it. Keyboard focus stays with the view, which forwards keys to the list,
 * while an application-wide event filter notices presses elsewhere.
 */
#include "ZUD/CatalogViews/BaseCatView.h"
#include "ZUD/CatalogViews/CatSearchPanel.h"

#include "ZUD/CatalogViews/SpeedButtonElement.h"
#include "platform/ui/StdCtrls.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/DrawEx.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Log.h"
#include "SDK/Tree/TreeUtils.h"
#include "ZUD/Catalog/ElementsCollector.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/UIServices/ExActionList.h"
#include "platform/ui/ControlWidget.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WinMessages.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>

namespace {

// Indexed by a kind's position in TCatalogID, not by the catalogue id, so the order must follow
// the enumeration and CatalogIDValues. A kind added there without a string here still compiles and
// leaves a null pointer as the last entry.
const char *const kGenitiveCaptions[kCatalogIDCount] = {
    "пользователей", "групп", "организаций", "регионов", "категорий задач", "лент", "валют", "установок", "рынков",
    "форумов", "папок", "ключевых слов", "шаблонов", "папок эмитентов", "эмитентов", "папок признаков", "признаков",
    "типов облигаций", "эмитентов облигаций", "облигаций", "папок признаков облигации", "признаков облигации",
    "организаций контрагентов", "контрагентов", "папок инструментов РЕПО", "инструментов РЕПО", "признаков РЕПО",
    "папок эмитентов акций", "эмитентов акций", "групп признаков акций", "признаков акций", "объектов недвижимости",
    "признаков недвижимости", "станций метро", "типов объектов", "групп товаров", "товаров", "групп зерновых признаков",
    "зерновых признаков", "служебных списков свойств товаров", "телефонных контактов", "папок разделов", "разделов",
    "папок признаков активов", "признаков", "групп товаров", "папок товаров", "товаров", "папок признаков", "признаков",
};

// The arrow and favourites buttons share group 100, so at most one of them is down. The catalogue
// buttons use their catalogue id as the group, so an id of 100 or 101 would tie that button to
// these.
constexpr Integer kArrowGroupIndex = 100;
constexpr Integer kSearchGroupIndex = 101;

// Only X11 lets a program move the pointer.
bool PointerMayBeMovedHere()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

TCatalogIDs CatalogIDs(std::initializer_list<TCatalogID> aKinds)
{
    TCatalogIDs r;
    for (TCatalogID k : aKinds)
        r.set(static_cast<size_t>(k));
    return r;
}

// Two numberings meet here: elements carry a catalogue id, while the sets hold bits by kind. This
// maps id to kind by a linear search of CatalogIDValues. On false aKind is left untouched, so a
// caller must test the result before reading it.
bool CatalogKindOfID(Integer aCatID, TCatalogID &aKind)
{
    for (int k = 0; k < kCatalogIDCount; ++k)
        if (CatalogIDValues[k] == aCatID) {
            aKind = static_cast<TCatalogID>(k);
            return true;
        }
    return false;
}

QString CatalogGenitiveCaption(TCatalogID aKind)
{
    return QString::fromUtf8(kGenitiveCaptions[aKind]);
}

// Realty objects win over whatever else is allowed; otherwise the first allowed kind in
// enumeration order picks the word, not the lowest id. If that first kind has id 3, the caption is
// "Избранные Регионы". An empty set leaves first at -1, and like an id with no case it keeps the
// general word "Элементы".
QString GetOwnElementsCaption(const TCatalogIDs &aAllowed)
{
    QString word = QStringLiteral("Элементы");
    if (aAllowed.test(cidRealtyObjects)) {
        word = QStringLiteral("объекты недвижимости");
    } else {
        Integer first = -1;
        for (int k = 0; k < kCatalogIDCount; ++k)
            if (aAllowed.test(static_cast<size_t>(k))) {
                first = CatalogIDValues[k];
                break;
            }
        switch (first) {
        case 1:
        case 2: word = QStringLiteral("Организации"); break;
        case 3: word = QStringLiteral("Регионы"); break;
        case 10: word = QStringLiteral("Отделы"); break;
        case 19:
        case 20:
        case 46:
        case 47: word = QStringLiteral("Эмитенты"); break;
        case 21:
        case 22:
        case 29:
        case 30: word = QStringLiteral("Признаки"); break;
        case 26:
        case 27:
        case 28: word = QStringLiteral("Облигации"); break;
        case 31:
        case 33: word = QStringLiteral("Инструменты"); break;
        case 36: word = QStringLiteral("объекты недвижимости"); break;
        case 40:
        case 41: word = QStringLiteral("Котрагенты"); break; // the program's own spelling
        case 50:
        case 51: word = QStringLiteral("Разделы"); break;
        default: break;
        }
    }
    return QStringLiteral("Избранные ") + word;
}

// ---------------------------------------------------------------- TPanelClBounds

TPanelClBounds::TPanelClBounds(TComponent *aOwner) : TCustomPanel(aOwner) {}

// Children aligned in the panel are laid out in this rectangle, which is how border and indent
// push them inwards. From a base of 0..100 with border 2 and indent 10 the left edge goes to 2 and
// then 12, the right to 98. An indent of 200 stops at 98, so the width becomes zero and not
// negative.
TRect TPanelClBounds::ClientRect() const
{
    TRect r = TCustomPanel::ClientRect();
    InflateRect(r, -FClientBorderWodth, -FClientBorderWodth);
    r.Left = std::min(r.Right, r.Left + FIndent);
    return r;
}

// The border changes both the layout and the painted frame, hence the realign and the repaint.
// SetIndent only realigns, because Paint draws nothing that depends on the indent.
void TPanelClBounds::SetClientBorderWodth(Integer aValue)
{
    if (aValue == FClientBorderWodth)
        return;
    FClientBorderWodth = aValue;
    Realign();
    Invalidate();
}

void TPanelClBounds::SetIndent(Integer aValue)
{
    if (aValue == FIndent)
        return;
    FIndent = aValue;
    Realign();
}

// Starts from the full bounds, not from ClientRect, as the frames themselves lie outside the
// client area. Frame3D shrinks the rectangle it is given, so the order outer bevel, border, inner
// bevel, fill matters: each step paints inside what the one before left.
void TPanelClBounds::Paint()
{
    TCanvas &c = Canvas();
    TRect r = Rect(0, 0, Width(), Height());
    auto colors = [](TBevelCut aCut, TColor &aTop, TColor &aBottom) {
        aTop = aCut == bvLowered ? clBtnShadow : clBtnHighlight;
        aBottom = aCut == bvLowered ? clBtnHighlight : clBtnShadow;
    };
    TColor top, bottom;
    if (BevelOuter() != bvNone) {
        colors(BevelOuter(), top, bottom);
        Frame3D(c, r, top, bottom, BevelWidth());
    }
    // Drawn in the panel's own colour, the border is invisible as a frame; its use is to move the
    // rectangle inwards so that the inner bevel starts further in.
    if (FClientBorderWodth > 0)
        Frame3D(c, r, Color(), Color(), FClientBorderWodth);
    if (BevelInner() != bvNone) {
        colors(BevelInner(), top, bottom);
        Frame3D(c, r, top, bottom, BevelWidth());
    }
    c.Brush().SetColor(Color());
    c.FillRect(r);
    if (!ShowCaption || Caption().isEmpty())
        return;
    // With a clear brush the text is drawn over the fill without a background box of its own.
    c.Brush().SetStyle(bsClear);
    c.Font().Assign(Font());
    UINT flags = DT_SINGLELINE | DT_VCENTER | DT_EXPANDTABS;
    flags |= Alignment == taCenter ? DT_CENTER : Alignment == taRightJustify ? DT_RIGHT : DT_LEFT;
    DrawTextEmbossed(c, Caption(), r, flags, Enabled());
}

// ---------------------------------------------------------------- TPopupTreeView

TPopupTreeView::TPopupTreeView(TBaseCatContainer *aContainer) : TExVSTree(nullptr), FContainer(aContainer)
{
    // Set before EnsureWidget creates the window below, so the tree starts out hidden and appears
    // only through Popup.
    FVisible = false;
    TabStop = false;
    // A node's data is one raw pointer to its tree element object. The objects belong to FNodes,
    // which is why nodes must be cleared before that list is.
    SetNodeDataSize(static_cast<Integer>(sizeof(void *)));
    ShowHint = true;
    Header().SetOptions(Header().Options() | hoAutoResize);
    TreeOptions().SetSelectionOptions(TreeOptions().SelectionOptions() | toFullRowSelect);
    TreeOptions().SetMiscOptions(TreeOptions().MiscOptions() & ~toCheckSupport);
    // Off while rows are being added, so the tree is not kept in order row by row; SetSorted turns
    // it on and sorts once when the fill is done.
    TreeOptions().SetAutoOptions(TreeOptions().AutoOptions() & ~toAutoSort);
    SetIncrementalSearchEnabled(true);
    if (FContainer) {
        OnGetText = TVSTGetTextEvent(FContainer, &TBaseCatContainer::TreeGetText);
        OnSearchMatchNode = TSearchMatchNodeEvent(FContainer, &TBaseCatContainer::TreeSearchMatchNode);
        OnGetSearchFolded = TGetSearchFoldedEvent(FContainer, &TBaseCatContainer::TreeGetSearchFolded);
        OnGetImageIndex = TVTGetImageEvent(FContainer, &TBaseCatContainer::TreeGetImageIndex);
        OnCompareNodes = TVTCompareEvent(FContainer, &TBaseCatContainer::CompareTreeNodes);
        OnGetSortKey = TVTGetSortKeyEvent(FContainer, &TBaseCatContainer::TreeGetSortKey);
        OnBeforeCellPaint = TVTBeforeCellPaintEvent(FContainer, &TBaseCatContainer::TreeBeforeCellPaint);
        OnPaintText = TVTPaintText(FContainer, &TBaseCatContainer::TreePaintText);
        OnShortenString = TVSTShortenStringEvent(FContainer, &TBaseCatContainer::TreeShortenString);
        SetImages(FContainer->CatalogImageList() ? FContainer->CatalogImageList() : GetResourceImageList16(16));
    }
    // These handlers belong to the tree itself: they draw the separator line, fit the window when
    // a row opens or closes, and follow the focus with the pointer. The ones bound to the
    // container above supply texts, images and order.
    OnAfterCellPaint = TVTAfterCellPaintEvent(this, &TPopupTreeView::TreeAfterCellPaint);
    OnExpanded = TVTChangeEvent(this, &TPopupTreeView::TreeResize);
    OnCollapsed = TVTChangeEvent(this, &TPopupTreeView::TreeResize);
    OnFocusChanged = TVTFocusChangeEvent(this, &TPopupTreeView::TreeFocusChanged);
    EnsureWidget();
    // A press in the list must leave the keys with the view.
    Widget()->setFocusPolicy(Qt::NoFocus);
}

// The rows go first because their data points at the objects in FNodes. Freed the other way round,
// the nodes would hold dangling pointers while the tree is taken down.
TPopupTreeView::~TPopupTreeView()
{
    Clear();
    FNodes.clear();
}

QWidget *TPopupTreeView::CreateWidget()
{
    // Above every window, no task-bar button, never active: the view keeps the keys.
    auto *w = new TControlWidget(this, nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    w->setAttribute(Qt::WA_ShowWithoutActivating, true);
    w->setAttribute(Qt::WA_X11DoNotAcceptFocus, true);
    w->setFocusPolicy(Qt::NoFocus);
    // Qt reports moves without a pressed button only with tracking on, and the hot tracking in
    // MouseMove depends on those moves.
    w->setMouseTracking(true);
    return w;
}

void TPopupTreeView::Popup()
{
    SetVisible(true);
    Widget()->show();
    // Shown again it may lie under windows raised since: each drop-down comes on top.
    Widget()->raise();
}

// The base class works out its dialog code first, then the borrowing view may add to it through
// OnGetDlgCode. The handler takes an int by reference, so the result makes a round trip through a
// local variable.
void TPopupTreeView::WndProc(TMessage &aMessage)
{
    if (aMessage.Msg == WM_GETDLGCODE) {
        TExVSTree::WndProc(aMessage);
        if (OnGetDlgCode) {
            int code = static_cast<int>(aMessage.Result);
            OnGetDlgCode(this, code);
            aMessage.Result = code;
        }
        return;
    }
    TExVSTree::WndProc(aMessage);
}

// NodeHotFolder points into the tree, so it is dropped before the nodes are freed. Afterwards
// pointers returned earlier by CreateTreeObjEx are invalid as well, since FNodes owned those
// objects.
void TPopupTreeView::ClearAll()
{
    NodeHotFolder = nullptr;
    Clear();
    FNodes.clear();
}

// Makes a row that carries its own priority, below aParent or at root level when that is null.
// FNodes takes ownership before the node is added, so the object is already held if adding throws,
// and the priority is in place should adding cause a comparison. The returned pointer is borrowed
// and lasts until ClearAll.
TTreeElementObjectEx *TPopupTreeView::CreateTreeObjEx(TTreeElementObject *aParent, TBaseElement *aElement, Integer aProprityEx)
{
    auto obj = std::make_unique<TTreeElementObjectEx>(aParent, aElement);
    TTreeElementObjectEx *raw = obj.get();
    raw->PriorityEx = aProprityEx;
    FNodes.push_back(std::move(obj));
    raw->SetPVNode(AddChild(aParent ? aParent->PVNode() : nullptr, raw));
    return raw;
}

// Switching on sorts the present rows at once as well as later ones. Switching off only stops
// further sorting and leaves the rows in the order they have.
void TPopupTreeView::SetSorted(bool aValue)
{
    FSorted = aValue;
    if (aValue) {
        TreeOptions().SetAutoOptions(TreeOptions().AutoOptions() | toAutoSort);
        SortTree(Header().SortColumn(), Header().SortDirection());
    } else {
        TreeOptions().SetAutoOptions(TreeOptions().AutoOptions() & ~toAutoSort);
    }
}

// Enabled is read when the node is initialised, not at painting. Code that wants a greyed row has
// to clear the flag right after CreateTreeObjEx, as DoCorrectPickList does, before the tree first
// initialises that node.
void TPopupTreeView::DoInitNode(PVirtualNode aParent, PVirtualNode aNode, TVirtualNodeInitStates &aInitStates)
{
    TExVSTree::DoInitNode(aParent, aNode, aInitStates);
    if (auto *ex = dynamic_cast<TTreeElementObjectEx *>(GetTreeElementObject(this, aNode)); ex && !ex->Enabled)
        SetIsDisabled(aNode, true);
}

// Shows all rows up to MaxVisibleDropItems and cuts the window at the monitor's bottom. With a
// limit of 8 rows of 18 pixels, 1000 pixels of rows give 144, and a 2 pixel frame makes 146. If
// Top is 1000 on a monitor ending at 1080, the height becomes 80. Top and Left must be final
// before the call, because they choose the monitor.
void TPopupTreeView::UpdatePopupHeight()
{
    const Integer value = std::min(DefaultNodeHeight() * MaxVisibleDropItems, RowsHeight());
    // The list's own frame: the rows get exactly their height inside it.
    const Integer frame = Height() - RowsRect().Height();
    TMonitor monitor;
    const TPoint at = Point(Left(), Top());
    const Integer bottom =
        Screen().MonitorFromPoint(at, monitor, mdNearest) ? monitor.BoundsRect.Bottom : Screen().DesktopRect().Bottom;
    if (Top() + value + frame > bottom)
        SetHeight(bottom - Top());
    else
        SetHeight(value + frame);
}

// With a container given, the rows are repainted only when the borrowing view shows that
// catalogue. A null container skips the test; TBaseCatView::ElementRepaint passes null because it
// has made the same test already.
void TPopupTreeView::RepaintElementRows(TBaseCatContainer *aContainer, TBaseElement *aElement, Integer aCatID)
{
    if (aContainer) {
        auto *view = dynamic_cast<TBaseCatView *>(PopupComponent);
        if (!view || !view->isCatIDinArray(aCatID))
            return;
    }
    RepaintElementNodes(this, aElement);
}

// A row without an element cannot be chosen. CatIDAllowSelect below 1 means no restriction to one
// catalogue. The borrowing view has the last word; when PopupComponent is not a TBaseCatView, an
// element that got this far is accepted.
bool TPopupTreeView::CanChooseNode(PVirtualNode aNode)
{
    TTreeElementObject *obj = GetTreeElementObject(this, aNode);
    TBaseElement *el = obj ? obj->Element() : nullptr;
    if (!el)
        return false;
    if (CatIDAllowSelect >= 1 && el->CatID() != CatIDAllowSelect)
        return false;
    if (auto *view = dynamic_cast<TBaseCatView *>(PopupComponent))
        return view->IsElementCanBeeSelected(el);
    return true;
}

void TPopupTreeView::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    // Marks that the press began in this list; MouseUp ignores a release without it. It is set
    // before the base call because expanding a row during that call clears it again through
    // TreeResize.
    FMouseDownFlag = true;
    TExVSTree::MouseDown(aButton, aShift, aX, aY);
}

void TPopupTreeView::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    TExVSTree::MouseMove(aShift, aX, aY);
    // Hot tracking: the row under the pointer is the focused one.
    PVirtualNode node = GetNodeAt(aX, aY);
    if (node && node != FocusedNode()) {
        // Setting the focused node raises TreeFocusChanged, which would move the pointer. The flag
        // tells it that the pointer caused this change, so only focus changes made by keys move
        // the pointer.
        FHotTracking = true;
        SetFocusedNode(node);
        ClearSelection();
        SetSelected(node, true);
        FHotTracking = false;
    }
}

// Decides whether a release chooses, toggles or closes. A ticked check box, the recent folder and
// a row that cannot be chosen keep the list open. Otherwise a release on a row inside the list
// accepts, one outside the client area closes without accepting, and one on empty space inside
// does nothing more.
void TPopupTreeView::MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    if (!FMouseDownFlag)
        return; // the press was elsewhere (the button that opened the list, say)
    FMouseDownFlag = false;
    THitInfo hit;
    GetHitTestInfoAt(aX, aY, true, hit);
    // A row's check box (a group picker's) is ticked in place; the list stays open.
    if (hit.HitNode && (hit.HitPositions & hiOnItemCheckbox) && (TreeOptions().MiscOptions() & toCheckSupport)) {
        TExVSTree::MouseUp(aButton, aShift, aX, aY);
        return;
    }
    if (hit.HitNode && (hit.HitPositions & (hiOnItemLabel | hiOnItemRight | hiOnNormalIcon))) {
        // The recent folder is only a heading, so a click on its label opens or closes it and is
        // not taken as a choice.
        if (hit.HitNode == NodeHotFolder) {
            ToggleNode(hit.HitNode);
            return;
        }
        if (dynamic_cast<TBaseCatView *>(PopupComponent) && !CanChooseNode(hit.HitNode)) {
            ToggleNode(hit.HitNode);
            return;
        }
    }
    // The base class finishes with the mouse first: OnCloseUp leads to the view's CloseUp, which
    // frees the rows. After that call no node pointer, hit.HitNode included, may be used.
    TExVSTree::MouseUp(aButton, aShift, aX, aY);
    const bool inside = ClientRect().Contains(Point(aX, aY));
    if ((hit.HitNode || !inside) && OnCloseUp)
        OnCloseUp(inside);
}

void TPopupTreeView::TreeAfterCellPaint(TBaseVirtualTree *, TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex,
                                        const TRect &aCellRect)
{
    auto *ex = dynamic_cast<TTreeElementObjectEx *>(GetTreeElementObject(this, aNode));
    if (!ex || !ex->UnderLine)
        return;
    // The separator sits on the last pixel row inside the cell, at Bottom - 1, since Bottom itself
    // already belongs to the next row.
    aCanvas.Pen().SetColor(clBlack);
    aCanvas.MoveTo(aCellRect.Left, aCellRect.Bottom - 1);
    aCanvas.LineTo(aCellRect.Right, aCellRect.Bottom - 1);
}

// Runs after a row has been expanded or collapsed, fits the height, and widens the window when a
// text no longer fits. It never narrows: with a widest text of 400, a client width of 300 and a
// window width of 304, the window grows to 404, or less where the monitor's right edge comes
// first.
void TPopupTreeView::TreeResize(TBaseVirtualTree *, PVirtualNode)
{
    // When the press itself opened or closed a row, this makes the matching release return at once
    // in MouseUp. Without it that release would count as a click on the row and close the list.
    FMouseDownFlag = false;
    UpdatePopupHeight();
    try {
        const Integer widest = GetMaxColumnWidth(NoColumn);
        if (widest > ClientWidth()) {
            TMonitor monitor;
            const Integer right = Screen().MonitorFromPoint(Point(Left(), Top()), monitor, mdNearest)
                                      ? monitor.BoundsRect.Right
                                      : Screen().DesktopRect().Right;
            SetWidth(std::min(Width() + widest - ClientWidth(), right - Left()));
        }
    } catch (...) {
        // A monitor that cannot be looked up leaves the width.
    }
}

void TPopupTreeView::TreeFocusChanged(TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex)
{
    // The keys moved the focus away from the row under the pointer: the pointer follows, so
    // the hot tracking stays on the focused row. Only X11 lets the pointer be moved.
    if (FHotTracking || !aNode || !Visible() || !PointerMayBeMovedHere())
        return;
    const TPoint pointer = Screen().CursorPos();
    const TPoint local = ScreenToClient(pointer);
    if (!ClientRect().Contains(local))
        return;
    PVirtualNode under = GetNodeAt(local.X, local.Y);
    if (!under || under == aNode)
        return;
    // The pointer moves by the distance between the two row tops and keeps its X. With the old row
    // at 40 and the new one at 76 it goes down 36 pixels. The move event that follows finds the
    // row already focused, so MouseMove changes nothing and the two handlers do not chase each
    // other.
    const Integer dy = GetDisplayRect(aNode, NoColumn, false).Top - GetDisplayRect(under, NoColumn, false).Top;
    QCursor::setPos(pointer.X, pointer.Y + dy);
}

// ---------------------------------------------------------------- TBaseCatView

// Watches the presses of the whole program while a view is dropped down: the one way a
// press outside the drop-down reaches the view when its window keeps no capture.
class TBaseCatView::TPressWatch : public QObject
{
public:
    explicit TPressWatch(TBaseCatView *aView) : FView(aView) {}
    // Installing the same filter twice on one object does not register it twice in Qt, so one Stop
    // is enough however often Start ran; removing a filter that is not installed does nothing.
    void Start() { qApp->installEventFilter(this); }
    void Stop() { qApp->removeEventFilter(this); }
    ~TPressWatch() override { Stop(); }

protected:
    // Only watches: it returns false on each path, so the press or hide still reaches its
    // receiver. An application filter sees events for non-widget objects such as the native window
    // too, and isWidgetType keeps the handling to the delivery to a widget.
    bool eventFilter(QObject *aObject, QEvent *aEvent) override
    {
        // The window of the view closed, or the view hidden: the list, a window of its own,
        // goes with them.
        if (aEvent->type() == QEvent::Hide && aObject->isWidgetType()) {
            auto *hidden = static_cast<QWidget *>(aObject);
            QWidget *own = FView->Widget();
            if (own && (hidden == own || hidden->isAncestorOf(own)))
                FView->CancelMode(nullptr);
            return false;
        }
        if (aEvent->type() != QEvent::MouseButtonPress || !aObject->isWidgetType())
            return false;
        auto *me = static_cast<QMouseEvent *>(aEvent);
        const QPoint g = me->globalPosition().toPoint();
        TPopupTreeView *list = FView->PickList();
        if (!list || !list->Visible())
            return false;
        // Presses in the list are the list's own business; its MouseUp decides about closing.
        // Closing here would free the rows before the release arrives.
        auto *target = static_cast<QWidget *>(aObject);
        if (list->Widget() && (target == list->Widget() || list->Widget()->isAncestorOf(target)))
            return false;
        TComponent *sender = nullptr;
        // The button is found by position, not by the receiving widget. Naming it to CancelMode
        // matters: the click that ends this press would otherwise open the list again right after
        // it was closed.
        if (TSpeedButton *b = list->PopupButton) {
            const TPoint p = b->ScreenToClient(Point(g.x(), g.y()));
            if (b->ClientRect().Contains(p))
                sender = b;
        }
        FView->CancelMode(sender);
        return false;
    }

private:
    TBaseCatView *FView;
};

TBaseCatView::TBaseCatView(TComponent *aOwner) : TDPIAwarePanel(aOwner)
{
    SetBounds(0, 0, 250, 31);
    SetBevelOuter(bvNone);
    SetBevelInner(bvNone);
    TabStop = true;
    FTopPanel = new TPanelClBounds(this);
    FTopPanel->SetParent(this);
    FTopPanel->SetAlign(alClient);
    FTopPanel->SetBevelOuter(bvNone);
    FTopPanel->SetBevelInner(bvNone);
    FTopPanel->ShowCaption = false;
    // A press on the top panel leaves the keys with the view, so an open drop-down stays
    // open until the press itself is looked at.
    FTopPanel->Widget()->setFocusPolicy(Qt::NoFocus);
    FSearchSButton = MakeTopButton(22, QStringLiteral("Поиск по имени и информации"), kSearchGroupIndex, true);
    FArrowSButton = MakeTopButton(20, QStringLiteral("Выбрать в Справочнике"), kArrowGroupIndex, true);
    // Created idle here; DropDown starts it and CloseUp stops it, so the whole application's
    // events are filtered only while a list is open.
    FPressWatch = std::make_unique<TPressWatch>(this);
}

// The press watch goes first, so no event reaches a view half taken down. If the shared tree is on
// loan to this view, it is hidden, emptied and stripped of the callbacks bound to the view,
// because the tree outlives it in the container. Its rows also go before FSelectNilCommand, which
// one of them may refer to.
TBaseCatView::~TBaseCatView()
{
    FPressWatch.reset();
    if (FContainer) {
        if (FContainer->PopupView() == this) {
            if (TPopupTreeView *list = PickList()) {
                list->Hide();
                list->ClearAll();
                list->PopupComponent = nullptr;
                list->PopupButton = nullptr;
                list->OnCloseUp = nullptr;
                list->OnGetDlgCode = nullptr;
            }
            FContainer->SetPopupView(nullptr);
        }
        FContainer->UnregisterView(this);
        FContainer->RemoveFreeNotification(this);
    }
    FListOfSpeedButton.clear();
    FSelectNilCommand.reset();
    FFilterCatalogIDs.clear();
}

TWTSpeedButton *TBaseCatView::MakeTopButton(Integer aWidth, const QString &aHint, Integer aGroupIndex, bool aTransparent)
{
    auto *b = new TWTSpeedButton(this);
    b->SetBounds(0, 0, aWidth, 20);
    b->Hint = aHint;
    b->ShowHint = true;
    b->SetFlat(true);
    b->SetTransparent(aTransparent);
    b->AllowAllUp = true;
    b->SetGroupIndex(aGroupIndex);
    b->SetAlign(alRight);
    b->SetParent(FTopPanel);
    b->OnClick = TNotifyEvent(this, &TBaseCatView::ButtonClick);
    return b;
}

// Drops the cached pointer of a component that is being destroyed. The container's pointer is
// cleared directly and not through SetCatalogContainer, which would call back into the dying
// container. Methods that can run later therefore test these pointers for null.
void TBaseCatView::Notification(TComponent *aComponent, TOperation aOperation)
{
    TDPIAwarePanel::Notification(aComponent, aOperation);
    if (aOperation != opRemove)
        return;
    if (aComponent == FImageList)
        FImageList = nullptr;
    if (aComponent == FContainer)
        FContainer = nullptr;
    if (aComponent == FArrowSButton)
        FArrowSButton = nullptr;
    if (aComponent == FOwnSButton)
        FOwnSButton = nullptr;
    if (aComponent == FSearchSButton)
        FSearchSButton = nullptr;
    if (aComponent == FTopPanel)
        FTopPanel = nullptr;
}

// Leaves the old container completely before joining the new one. FContainer is already set when
// ContainerChanged runs, but the view is not registered and has no new images at that point. A
// container that is being destroyed gets no registration and gives no images.
void TBaseCatView::SetCatalogContainer(TBaseCatContainer *aValue)
{
    if (FContainer == aValue)
        return;
    if (FContainer) {
        FContainer->UnregisterView(this);
        FContainer->RemoveFreeNotification(this);
        SetImageList(nullptr);
    }
    FContainer = aValue;
    ContainerChanged();
    if (FContainer && !(FContainer->ComponentState() & csDestroying)) {
        FContainer->FreeNotification(this);
        FContainer->RegisterView(this);
        // Without a catalogue image list of its own the container's trees draw from the
        // shared 16-pixel list; the buttons do the same.
        TCustomImageList *images = FContainer->CatalogImageList() ? FContainer->CatalogImageList() : GetResourceImageList16(16);
        SetImageList(images);
        for (auto [button, index] : {std::pair{FArrowSButton, FContainer->ImageIndexArrow},
                                     std::pair{FSearchSButton, FContainer->ImageIndexSearch}})
            if (button) {
                button->SetImages(images);
                button->SetImageIndex(index);
            }
    }
}

// The catalogue buttons take their images from FImageList in UpdateFilterButtons, hence that call.
// It also puts them back to the default up or down state.
void TBaseCatView::SetImageList(TCustomImageList *aImageList)
{
    FImageList = aImageList;
    if (FOwnSButton)
        FOwnSButton->SetImages(aImageList);
    UpdateFilterButtons();
}

// Only a value within the present set trims the default and button sets. Narrowing from {A, B, C}
// to {A, B} turns a default of {B, C} into {B} and removes the button of C. Another value is just
// stored and leaves the other two sets and the buttons as they are.
void TBaseCatView::SetCataloguesAllowed(const TCatalogIDs &aValue)
{
    const bool narrowed = IsSubsetOf(aValue, FCataloguesAllowed);
    FCataloguesAllowed = aValue;
    if (narrowed) {
        FCataloguesDefault &= aValue;
        SetCataloguesShowBtn(FCataloguesShowBtn & aValue);
    }
}

// A set with a kind outside the allowed ones is ignored as a whole, without an error. When several
// sets change, the allowed set therefore has to be assigned first; the same holds for
// SetCataloguesShowBtn.
void TBaseCatView::SetCataloguesDefault(const TCatalogIDs &aValue)
{
    if (!IsSubsetOf(aValue, FCataloguesAllowed))
        return;
    FCataloguesDefault = aValue;
    UpdateFilterButtons();
}

void TBaseCatView::SetCataloguesShowBtn(const TCatalogIDs &aValue)
{
    if (!IsSubsetOf(aValue, FCataloguesAllowed))
        return;
    FCataloguesShowBtn = aValue;
    UpdateFilterButtons();
}

// The buttons are not kept in a list of their own; the top panel's controls are searched for them.
// Null is a normal answer and means the kind has no button, in which case the default set stands
// for it.
TSpeedButtonCatalog *TBaseCatView::GetFilterButton(Integer aCatID) const
{
    if (!FTopPanel)
        return nullptr;
    for (int i = 0; i < FTopPanel->ControlCount(); ++i)
        if (auto *b = dynamic_cast<TSpeedButtonCatalog *>(FTopPanel->Controls(i)); b && b->CatID == aCatID)
            return b;
    return nullptr;
}

// Brings the buttons in line with FCataloguesShowBtn: removes those no longer wanted, makes the
// missing ones and refreshes the rest. It does not touch the filter array, which follows at the
// next InvalidateFilterArray.
void TBaseCatView::UpdateFilterButtons()
{
    if (!FTopPanel)
        return;
    for (int k = 0; k < kCatalogIDCount; ++k) {
        const auto kind = static_cast<TCatalogID>(k);
        const Integer id = CatalogIDValue(kind);
        TSpeedButtonCatalog *b = GetFilterButton(id);
        if (!FCataloguesShowBtn.test(static_cast<size_t>(k))) {
            delete b;
            continue;
        }
        if (!b) {
            b = new TSpeedButtonCatalog(FTopPanel);
            b->CatID = id;
            b->SetBounds(0, 0, 22, 20);
            // Each catalogue button gets a group of its own, so with AllowAllUp it works as an
            // independent switch and does not release its neighbours.
            b->SetGroupIndex(id);
            b->AllowAllUp = true;
            b->SetTransparent(false);
            b->SetFlat(true);
            b->Hint = QStringLiteral("Включить/Выключить отображение ") + CatalogGenitiveCaption(kind);
            b->ShowHint = true;
            b->SetAlign(alRight);
            // At the far right end: left of nothing placed later.
            b->SetLeft(FTopPanel->Width() + 1);
            b->SetParent(FTopPanel);
        }
        b->SetImages(FImageList);
        b->SetImageIndex(GetImageIndexForCatalog(id));
        // The default set wins over the present state here, so a call undoes what the user had
        // switched on or off.
        b->SetDown(FCataloguesDefault.test(static_cast<size_t>(k)));
        b->OnClick = TNotifyEvent(this, &TBaseCatView::ButtonClick);
    }
}

// For an allowed kind the button's state counts if there is a button, else the default set. With 3
// and 10 allowed, the button of 3 up and no button for 10, which is a default, the array becomes
// [10]. The ids come out in enumeration order. While the array is taken from another view nothing
// happens, and the event is not raised either.
void TBaseCatView::InvalidateFilterArray()
{
    if (FLockFilterArrayChanging)
        return;
    FFilterCatalogIDs.clear();
    for (int k = 0; k < kCatalogIDCount; ++k) {
        if (!FCataloguesAllowed.test(static_cast<size_t>(k)))
            continue;
        const Integer id = CatalogIDValues[k];
        const TSpeedButtonCatalog *b = GetFilterButton(id);
        if (b ? b->Down() : FCataloguesDefault.test(static_cast<size_t>(k)))
            FFilterCatalogIDs.push_back(id);
    }
    if (OnFilterArrayUpdated)
        OnFilterArrayUpdated(this);
}

// Takes a copy of the other view's array and locks it, so later changes over there do not come
// across. Null ends this; the lock must be off before InvalidateFilterArray, which otherwise
// returns at once.
void TBaseCatView::SetFilterArrayFromOther(TBaseCatView *aCatView)
{
    if (aCatView) {
        FFilterCatalogIDs = aCatView->FilterCatalogIDs();
        FLockFilterArrayChanging = true;
    } else {
        FLockFilterArrayChanging = false;
        InvalidateFilterArray();
    }
}

// True only when this call pressed the button; false for a missing button, one already down, or a
// failure. The filter array is not rebuilt here, so after true the caller still has to reload or
// invalidate it.
bool TBaseCatView::EnsureCatalogInFilters(Integer aCatID)
{
    try {
        TSpeedButtonCatalog *b = GetFilterButton(aCatID);
        if (!b || b->Down())
            return false;
        b->SetDown(true);
        return true;
    } catch (...) {
        return false;
    }
}

bool TBaseCatView::isCatIDinArray(Integer aCatID) const
{
    return std::find(FFilterCatalogIDs.begin(), FFilterCatalogIDs.end(), aCatID) != FFilterCatalogIDs.end();
}

// Tests the allowed set, not the current filters, so an element whose catalogue is switched off at
// the moment still passes. A null element or an id outside CatalogIDValues gives false.
bool TBaseCatView::isElementCanBeeInList(const TBaseElement *aElement) const
{
    TCatalogID kind;
    return aElement && CatalogKindOfID(aElement->CatID(), kind) && FCataloguesAllowed.test(kind);
}

// A kind counts only if its button is down and its id is in the array. The two can differ, for
// instance after SetIsCatFilterButtonDown before the array is rebuilt, or while the array comes
// from another view.
TCatalogIDs TBaseCatView::GetAllEnabledFilters() const
{
    TCatalogIDs r;
    for (int k = 0; k < kCatalogIDCount; ++k)
        if (const TSpeedButtonCatalog *b = GetFilterButton(CatalogIDValues[k]); b && b->Down() && isCatIDinArray(b->CatID))
            r.set(static_cast<size_t>(k));
    return r;
}

bool TBaseCatView::GetIsCatFilterButtonDown(Integer aCatID) const
{
    const TSpeedButtonCatalog *b = GetFilterButton(aCatID);
    return b && b->Down();
}

void TBaseCatView::SetIsCatFilterButtonDown(Integer aCatID, bool aValue)
{
    if (TSpeedButtonCatalog *b = GetFilterButton(aCatID))
        b->SetDown(aValue);
}

void TBaseCatView::DisableAllFilters()
{
    if (!FTopPanel)
        return;
    for (int i = 0; i < FTopPanel->ControlCount(); ++i)
        if (auto *b = dynamic_cast<TSpeedButtonCatalog *>(FTopPanel->Controls(i)))
            b->SetDown(false);
}

Integer TBaseCatView::GetImageIndexForCatalog(Integer aCatID) const
{
    if (!FContainer || !FContainer->CatalogClient())
        return -1;
    const TBaseCatalog *cat = FContainer->CatalogClient()->GetCatalogByID(aCatID);
    return cat ? cat->ImageIndex() : -1;
}

// Without a container the element's catalogue supplies the image, and command rows keep -1. The
// view's own event runs last in both cases and may replace the index.
Integer TBaseCatView::GetImageIndexForElement(TBaseElement *aElement)
{
    Integer r = -1;
    if (FContainer) {
        r = FContainer->GetImageIndexForElement(aElement);
    } else if (aElement && !dynamic_cast<TCommandElement *>(aElement)) {
        if (const TBaseCatalog *cat = aElement->Catalog())
            r = cat->ImageIndex();
    }
    if (OnGetImageForElement)
        OnGetImageForElement(this, aElement, r);
    return r;
}

// An index of -1 removes the favourites button; another value makes it if needed and sets its
// image. The button's hint is built from the allowed set at creation and is not refreshed when
// that set changes later.
void TBaseCatView::SetOwnImageIndex(Integer aValue)
{
    FOwnImageIndex = aValue;
    if (aValue == -1) {
        delete FOwnSButton;
        FOwnSButton = nullptr;
        return;
    }
    if (!FOwnSButton) {
        FOwnSButton = MakeTopButton(22, GetOwnElementsCaption(FCataloguesAllowed), kArrowGroupIndex, false);
        // Right after the arrow button: on its left among the right-aligned ones.
        FOwnSButton->SetLeft(FArrowSButton ? FArrowSButton->Left() - 1 : 0);
        FTopPanel->Realign();
    }
    FOwnSButton->SetImages(FImageList);
    FOwnSButton->SetImageIndex(aValue);
}

// The list holds plain pointers used for updating the down states. A TWTSpeedButton is aligned
// right, starting beyond the panel's right edge so that it lands right of those already there;
// another kind of button keeps the placement it came with.
void TBaseCatView::AddButton(TSpeedButton *aSpeedButton)
{
    FListOfSpeedButton.push_back(aSpeedButton);
    if (dynamic_cast<TWTSpeedButton *>(aSpeedButton)) {
        aSpeedButton->SetAlign(alRight);
        aSpeedButton->SetLeft(FTopPanel->Width() + 1);
    }
    aSpeedButton->SetParent(FTopPanel);
}

TSpeedButtonElement *TBaseCatView::AddElementButton(TBaseElement *aElement, const QString &aImageName, const QString &aHint,
                                                    Integer aShiftIndex, Integer aGroupIndex)
{
    auto *b = new TSpeedButtonElement(this);
    b->SetBounds(0, 0, 22, 20);
    b->SetFlat(true);
    b->SetTransparent(false);
    b->AllowAllUp = true;
    b->SetGroupIndex(aGroupIndex);
    b->Hint = aHint;
    b->ShowHint = true;
    b->SetElement(aElement);
    b->SetImages(GetResourceImageList16(16));
    b->SetImageIndex(GetResourceImageIndex(aImageName, aShiftIndex, 16));
    AddButton(b);
    return b;
}

// The control that caused the selection is skipped, as it already shows its state. With null the
// down state is refreshed on each element button that has DefaultFunctional set.
void TBaseCatView::InvalidateButtonElsDownState(TComponent *aExceptControl)
{
    for (TSpeedButton *b : FListOfSpeedButton)
        if (auto *e = dynamic_cast<TSpeedButtonElement *>(b); e && e->DefaultFunctional && e != aExceptControl)
            e->UpdateDownStateBySelectChange();
}

void TBaseCatView::SetCheckBox(TCheckBox *aCheckBox)
{
    if (!aCheckBox || !FTopPanel)
        return;
    aCheckBox->SetAlign(alLeft);
    aCheckBox->SetParent(FTopPanel);
}

// Stores the three sets as given, without the subset tests of the single setters. Buttons and
// filter array stay as they were until UpdateFilterButtons and InvalidateFilterArray run.
void TBaseCatView::AssignCatalogueSets(const TCatalogIDs &aAllowed, const TCatalogIDs &aDefault, const TCatalogIDs &aShowBtn)
{
    FCataloguesAllowed = aAllowed;
    FCataloguesDefault = aDefault;
    FCataloguesShowBtn = aShowBtn;
}

void TBaseCatView::SetColor(TColor aColor)
{
    TDPIAwarePanel::SetColor(aColor);
    if (FTopPanel)
        FTopPanel->SetColor(aColor);
    for (TWTSpeedButton *b : {FSearchSButton, FArrowSButton, FOwnSButton})
        if (b)
            b->SetTransparent(true);
}

// ---- lists

void TBaseCatView::DoCorrectViewList(TElementPtrList &aList, bool aApplyFilter)
{
    // At most one of the two events runs. With aApplyFilter and a filter handler the correction
    // handler is passed over; without a filter handler the correction handler is used even though
    // filtering was asked for.
    const auto inCount = aList.size();
    if (aApplyFilter && OnFilterElementList)
        OnFilterElementList(this, aList);
    else if (OnCorrectElementList)
        OnCorrectElementList(this, aList);
    Log(QStringLiteral("DoCorrectViewList(inCount=%1, outCount=%2").arg(inCount).arg(aList.size()));
}

// Uses the filter array as it stands and does not rebuild it. Without a container or client the
// list stays empty, but the events still run and may add elements.
void TBaseCatView::FillElements(TElementPtrList &aList, bool aApplyFilter)
{
    aList.clear();
    if (FContainer && FContainer->CatalogClient())
        FContainer->CatalogClient()->FillElements(aList, FFilterCatalogIDs);
    DoCorrectViewList(aList, aApplyFilter);
}

// Keeps the favourites in their stored order and leaves out empty entries and catalogues that are
// filtered off.
void TBaseCatView::FillOwnElements(TElementPtrList &aList, bool aApplyFilter)
{
    aList.clear();
    if (FContainer)
        for (TBaseElement *e : FContainer->OwnElementList())
            if (e && isCatIDinArray(e->CatID()))
                aList.append(e);
    DoCorrectViewList(aList, aApplyFilter);
}

void TBaseCatView::SearchElements(const QString &aSearchStr, TElementPtrList &aList)
{
    aList.clear();
    if (FContainer && FContainer->CatalogClient())
        FContainer->CatalogClient()->ADOSearchElements(aList, FFilterCatalogIDs, aSearchStr);
    DoCorrectViewList(aList, false);
}

// Rebuilds the filter array, then collects the elements. When CollectInTurns returns true it has
// taken the work over and this call ends; otherwise the collector runs to its end here, with no
// time slice, and the list is shown at once. Without a client the array is still updated, but the
// shown list is left alone.
void TBaseCatView::LoadFromCatalog()
{
    FSelectLock = true;
    InvalidateFilterArray();
    FSelectLock = false;
    TBaseCatalogClient *client = FContainer ? FContainer->CatalogClient() : nullptr;
    if (!client)
        return;
    auto run = std::make_unique<TElementsCollector>(*client, FFilterCatalogIDs);
    if (CollectInTurns(run))
        return;
    run->Continue(nullptr);
    TElementPtrList list = run->Take();
    LoadList(list);
}

// Shows a new list and then restores the selection taken at the start. OnCorrectSelectedElement
// may swap the element first; one that is not in the list becomes null. The choice is reported
// through DoSelectFromControl even if it is unchanged. With aSelectedSince that part is skipped,
// so a newer selection is not overwritten.
void TBaseCatView::LoadList(TElementPtrList &aList, bool aSelectedSince)
{
    FSelectLock = true;
    TBaseElement *element = FSelectedElement;
    auto finish = [&] {
        FSelectLock = false;
        if (aSelectedSince)
            return;
        if (OnCorrectSelectedElement)
            OnCorrectSelectedElement(this, element);
        if (element && !aList.contains(element))
            element = nullptr;
        DoSelectFromControl(nullptr, element);
    };
    try {
        DoCorrectViewList(aList, false);
        ShowElementList(aList);
    } catch (...) {
        // The same closing steps run on failure, or FSelectLock would stay set and the selection
        // would not be settled again.
        finish();
        throw;
    }
    finish();
}

// The one place that stores a choice and reports it. FSelectedElement is set before the handlers
// run, so they already find the new value, and the lock is held while they do. It is released on
// an exception too.
void TBaseCatView::DoSelectFromControl(TComponent *aControl, TBaseElement *aElement)
{
    FSelectedElement = aElement;
    FSelectLock = true;
    try {
        if (OnSelected)
            OnSelected(this, aControl, aElement);
        InvalidateButtonElsDownState(aControl);
    } catch (...) {
        FSelectLock = false;
        throw;
    }
    FSelectLock = false;
}

void TBaseCatView::ElementRepaint(TBaseCatContainer *aSender, TBaseElement *aElement, Integer aCatID)
{
    if (!isCatIDinArray(aCatID))
        return;
    // The list is repainted here only for a sender other than the view's own container.
    // DroppedDown being true also guarantees that PickList is not null.
    if (aSender != FContainer && DroppedDown())
        PickList()->RepaintElementRows(nullptr, aElement, aCatID);
    if (OnElementRepaint)
        OnElementRepaint(this, aSender, aElement);
}

TOwnElementsEditParams TBaseCatView::OwnElementsEditParams() const
{
    TOwnElementsEditParams p;
    p.Caption = GetOwnElementsCaption(FCataloguesAllowed);
    for (int k = 0; k < kCatalogIDCount; ++k) {
        if (FCataloguesAllowed.test(static_cast<size_t>(k)))
            p.CataloguesAllowed.push_back(CatalogIDValues[k]);
        if (FCataloguesDefault.test(static_cast<size_t>(k)))
            p.CataloguesDefault.push_back(CatalogIDValues[k]);
        if (FCataloguesShowBtn.test(static_cast<size_t>(k)))
            p.CataloguesShowBtn.push_back(CatalogIDValues[k]);
    }
    p.OwnImageIndex = FOwnImageIndex;
    return p;
}

// ---- drag and drop

void TBaseCatView::DoOnDragOverEvent(TComponent *aSender, TComponent *aSource, Integer X, Integer Y, TDragState aState,
                                     bool &aAccept)
{
    // Refusal is the starting point, so a handler or DragOverElement has to accept explicitly. An
    // OnDragOver handler replaces the built-in test entirely.
    aAccept = false;
    if (OnDragOver)
        OnDragOver(aSender, aSource, X, Y, aState, aAccept);
    else
        DragOverElement(aSender, aSource, aAccept, aState, X, Y);
}

void TBaseCatView::DoOnDragDropEvent(TComponent *aSender, TComponent *aSource, Integer X, Integer Y)
{
    if (OnDragDrop)
        OnDragDrop(aSender, aSource, X, Y);
    else
        DragDropElement(aSender, aSource, X, Y);
}

// Asks the container's actions to turn the drag source into a set of elements, and hands that set
// to the caller. Null covers no container, no actions and a source nobody recognised.
std::unique_ptr<TDragBaseObj> TBaseCatView::DraggedSet(TComponent *aSource) const
{
    std::unique_ptr<TDragBaseObj> set;
    TExActionList *actions = FContainer ? FContainer->ExActionList() : nullptr;
    if (!actions || !actions->DetectEvents().RunDetectDragObjEvents(nullptr, aSource, set))
        return nullptr;
    return set;
}

void TBaseCatView::DragOverElement(TComponent *aSender, TComponent *aSource, bool &aAccept, TDragState, Integer, Integer)
{
    if (aSource == aSender)
        return;
    const std::unique_ptr<TDragBaseObj> set = DraggedSet(aSource);
    aAccept = set && isElementCanBeeInList(set->ActiveElement());
}

// An active element that may be in the list becomes the selection, reported with no control so
// that all buttons refresh. It enters the recently opened list even when its catalogue is not
// allowed here.
void TBaseCatView::DragDropElement(TComponent *, TComponent *aSource, Integer, Integer)
{
    const std::unique_ptr<TDragBaseObj> set = DraggedSet(aSource);
    if (!set)
        return;
    TBaseElement *active = set->ActiveElement();
    if (isElementCanBeeInList(active))
        DoSelectFromControl(nullptr, active);
    if (active)
        FContainer->SetElementAsLastOpened(active);
}

// ---- the drop-down

TPopupTreeView *TBaseCatView::PickList() const
{
    // Gives the shared tree only while it is on loan to this view, and null otherwise. The other
    // methods rely on that to keep their hands off a list another view has opened. The tree stays
    // on loan after closing, so DroppedDown has to test visibility as well.
    if (!FContainer)
        return nullptr;
    auto *list = dynamic_cast<TPopupTreeView *>(FContainer->PopupListBox());
    return list && list->PopupComponent == this ? list : nullptr;
}

bool TBaseCatView::DroppedDown() const
{
    const TPopupTreeView *list = PickList();
    return list && list->Visible();
}

void TBaseCatView::ButtonClick(TComponent *aSender)
{
    if (aSender == FSearchSButton) {
        // The drop-down keeps the button down while it is open; the press that closed it
        // opens nothing.
        try {
            ShowCatSearchDropDown(this);
        } catch (...) {
            LogException(QStringLiteral("TBaseCatView.ButtonClick"), std::current_exception());
        }
        return;
    }
    if (aSender == FArrowSButton || (FOwnSButton && aSender == FOwnSButton)) {
        if (!FContainer)
            return;
        auto *button = static_cast<TSpeedButton *>(aSender);
        // Set by CancelMode when the press that began this click closed the list. The click has
        // pressed the button again, so it is released here and the list stays closed. The flag
        // covers one click only.
        if (FCancelThisPress) {
            FCancelThisPress = false;
            button->SetDown(false);
            return;
        }
        if (button->Down())
            DropDown(button);
        return;
    }
    if (dynamic_cast<TSpeedButtonCatalog *>(aSender))
        ReloadByFilter();
}

void TBaseCatView::CreatePickListNodes(TPopupTreeView *aTree, TTreeElementObject *aParentObj, TElementPtrList &aList)
{
    FContainer->DoCreateNodesByList(this, aTree, aParentObj, aList, aTree->Nodes());
}

// Borrows the shared tree, fills it and opens it below the view. Nothing happens without a
// container or when the list is already open. The filter array is used as it is, so a filter
// change has to reach it before the list opens.
void TBaseCatView::DropDown(TComponent *aComponent)
{
    if (!FContainer || DroppedDown())
        return;
    auto *list = dynamic_cast<TPopupTreeView *>(FContainer->PopupListBox());
    if (!list) {
        FContainer->SetPopupListBox(std::make_unique<TPopupTreeView>(FContainer));
        list = static_cast<TPopupTreeView *>(FContainer->PopupListBox());
    } else {
        // The previous borrower closes first, without accepting, while its rows and callbacks are
        // still in place; only then are the rows cleared.
        if (auto *other = dynamic_cast<TBaseCatView *>(list->PopupComponent); other && other != this && other->DroppedDown())
            other->CloseUp(false);
        list->ClearAll();
    }
    list->OnGetDlgCode = TGetDlgCodeNotifyEvent(this, &TBaseCatView::DoGetDlgCode);
    list->TreeOptions().SetMiscOptions(list->TreeOptions().MiscOptions() & ~toCheckSupport);
    // From here on PickList recognises the tree as this view's own. DoCorrectPickList returns at
    // once when that is not so, which makes it necessary to set this before the fill.
    list->PopupComponent = this;
    FContainer->SetPopupView(this);
    list->MaxVisibleDropItems = MaxVisibleDropItems;
    list->OnCloseUp = TNotyfyCloseUp(this, &TBaseCatView::CloseUp);
    list->SetColor(DropDownBgColor);
    list->PopupButton = dynamic_cast<TSpeedButton *>(aComponent);
    // The list takes the view's density and font before its rows are made.
    ScaleControlForPPI(list, CurrentPPI());
    list->Font().Assign(Font());
    const bool own = FOwnSButton && aComponent == FOwnSButton;

    TElementPtrList elements;
    if (own)
        FillOwnElements(elements, false);
    else
        FillElements(elements, true);

    list->BeginUpdate();
    try {
        // Command, recent and similar special rows are created before the ordinary ones, in both
        // kinds of list.
        DoCorrectPickList(list, elements);
        if (own) {
            const Integer count = static_cast<Integer>(elements.size());
            // Favourites keep the order of their list: three of them get the priorities -3, -2 and
            // -1, and sorting is left off.
            for (Integer i = 0; i < count; ++i)
                list->CreateTreeObjEx(nullptr, elements[i], i - count);
            list->SetSorted(false);
        } else if (!elements.isEmpty()) {
            bool done = false;
            if (FContainer->OnTreeNodesCreating)
                FContainer->OnTreeNodesCreating(FContainer, list, elements, list->Nodes(), done);
            if (!done)
                CreatePickListNodes(list, nullptr, elements);
            list->SetSorted(true);
        } else {
            list->SetSorted(true);
        }
    } catch (...) {
        list->EndUpdate();
        throw;
    }
    list->EndUpdate();

    // Root lines and buttons only when some row has children.
    UpdateTreeCheckPaintOption(list);
    // Rows made by CreateTreeObjEx are passed over, so an element that also stands among the
    // recent ones is focused at its ordinary place. In the favourites list all rows are of that
    // kind, and none is focused here.
    if (FSelectedElement)
        for (const auto &obj : list->Nodes())
            if (obj->Element() == FSelectedElement && !dynamic_cast<TTreeElementObjectEx *>(obj.get()) && obj->PVNode()) {
                list->SetFocusedNode(obj->PVNode());
                list->ScrollIntoView(obj->PVNode(), false);
            }

    // Size and place: below the top panel, its right edge on the popup button's when that
    // lies further right, kept on the monitor.
    TRect at = FTopPanel ? Bounds(0, 0, FTopPanel->Width(), FTopPanel->Height()) : ClientRect();
    const TPoint topLeft = FTopPanel ? FTopPanel->ClientToScreen(Point(0, 0)) : ClientToScreen(Point(0, 0));
    const Integer widest = list->GetMaxColumnWidth(NoColumn) + 4;
    // The width follows the widest text, between the view's width less 30 and twice the view's
    // width. A view of 250 allows 220 to 500: a text needing 100 gives 220, one needing 600 gives
    // 500. The inner max calls keep the lower bound from exceeding the upper one on very narrow
    // views.
    const Integer width = std::clamp(widest, std::max(0, Width() - 30), std::max(Width() - 30, 2 * Width()));
    Integer left = topLeft.X;
    if (list->PopupButton) {
        // The list starts at the panel's left edge and moves right only if it would end short of
        // the button. With left 100, width 220 and the button ending at 350, left becomes 130.
        const Integer buttonRight = list->PopupButton->ClientToScreen(Point(list->PopupButton->Width(), 0)).X;
        if (buttonRight > left + width)
            left = buttonRight - width;
    }
    TMonitor monitor;
    const TRect desk = Screen().MonitorFromPoint(topLeft, monitor, mdNearest) ? monitor.BoundsRect : Screen().DesktopRect();
    // The right edge is corrected first and the left edge last, so a list wider than the monitor
    // starts at its left side and is cut on the right.
    if (left + width > desk.Right)
        left = desk.Right - width;
    if (left < desk.Left)
        left = desk.Left;
    const Integer top = topLeft.Y + at.Height();
    // The height of 10 is provisional. UpdatePopupHeight needs the final position to find the
    // monitor, and takes the frame as the difference between the window and its rows area.
    list->SetBounds(left, top, width, 10);
    list->UpdatePopupHeight();
    FPressWatch->Start();
    list->Popup();
    Invalidate();
    // The list's window does not accept focus, so the view must hold it: its WndProc passes the
    // keys on, and losing the focus closes the list.
    if (CanFocus() && !Focused())
        SetFocus();
}

// Adds the special rows ahead of the ordinary ones and marks the last row of a block with a line
// below it. The favourites list gets only the edit command; the ordinary list gets the empty
// choice, the current user's elements and the recent ones. The event at the end may change the
// result in both cases.
void TBaseCatView::DoCorrectPickList(TPopupTreeView *aPickList, TElementPtrList &aList)
{
    if (aPickList != PickList())
        return;
    if (FOwnSButton && aPickList->PopupButton == FOwnSButton) {
        if (OwnShowEditCommand)
            aPickList->CreateTreeObjEx(nullptr, FContainer->EditCommand(), -100)->UnderLine = !aList.isEmpty();
    } else if (!HotElementsIsDisabled) {
        if (FSelectNilCommand)
            aPickList->CreateTreeObjEx(nullptr, FSelectNilCommand.get(), -110)->UnderLine = !aList.isEmpty();
        TBaseCatalogClient *client = FContainer->CatalogClient();
        if (ExHotElementsTypes.any() && client && client->CurrentUserEl()) {
            auto *user = dynamic_cast<TUserElement *>(client->CurrentUserEl());
            TTreeElementObjectEx *last = nullptr;
            // Only elements that passed the filter get such a row. last remembers the latest one
            // added, so the line goes under the block whichever of the four are present.
            auto add = [&](TBaseElement *aElement, Integer aPriority) {
                if (aElement && aList.contains(aElement))
                    last = aPickList->CreateTreeObjEx(nullptr, aElement, aPriority);
            };
            if (ExHotElementsTypes.test(eheCurTrader))
                add(client->CurrentUserEl(), -92);
            if (user && ExHotElementsTypes.test(eheCurSection))
                add(user->SectionElement(), -91);
            if (user && user->IsOrgDetected()) {
                if (ExHotElementsTypes.test(eheCurOrg))
                    add(user->OrgElement(), -90);
                // The first parent counts as a region only if its catalogue id is 3; an
                // organisation filed under something else adds no row.
                if (ExHotElementsTypes.test(eheCurRegion))
                    if (TBaseElement *region = user->OrgElement()->FirstParent(); region && region->CatID() == 3)
                        add(region, -89);
            }
            if (last && !aList.isEmpty())
                last->UnderLine = true;
        }
        // Tells the user why the list is empty, but only where a filter handler exists that may
        // have emptied it. The row is disabled.
        if (aList.isEmpty() && OnFilterElementList)
            aPickList->CreateTreeObjEx(nullptr, FContainer->EmptyActualListCmd(), 1000)->Enabled = false;
        TTreeElementObjectEx *folder = nullptr;
        TTreeElementObjectEx *lastHot = nullptr;
        Integer n = 0;
        for (TBaseElement *e : FContainer->HotElementList()) {
            // At most ten recent elements are shown, and entries skipped below do not count. The
            // priorities run from -19 for the first to -10 for the tenth, so they rise in the
            // order of the recent list. The folder is made with the first match, so it never
            // appears empty.
            if (n >= 10)
                break;
            if (!e || (aPickList->CatIDAllowSelect >= 1 && e->CatID() != aPickList->CatIDAllowSelect) || !aList.contains(e))
                continue;
            if (!folder)
                folder = aPickList->CreateTreeObjEx(nullptr, FContainer->HotElementsFolderCommand(), -50);
            lastHot = aPickList->CreateTreeObjEx(folder, e, n - 19);
            lastHot->DisplayFullPath = PathAsElementName;
            ++n;
        }
        if (lastHot)
            lastHot->UnderLine = true;
        if (folder && FContainer->HotFolderDefExpanded) {
            aPickList->SetExpanded(folder->PVNode(), true);
            aPickList->NodeHotFolder = folder->PVNode();
        } else {
            aPickList->NodeHotFolder = folder ? folder->PVNode() : nullptr;
        }
    }
    if (OnCorrectPickList)
        OnCorrectPickList(this, aPickList, aList);
}

// Closes the list and, with aAccept, passes on the focused row's element. A command goes to
// DoSelectCommand; otherwise the element becomes the selection, and a null one clears it. The
// early return makes a second call harmless, for instance when hiding or focus loss asks for
// closing again.
void TBaseCatView::CloseUp(bool aAccept)
{
    TPopupTreeView *list = PickList();
    if (!list || !list->Visible())
        return;
    FPressWatch->Stop();
    if (list->PopupButton)
        list->PopupButton->SetDown(false);
    TBaseElement *element = nullptr;
    if (aAccept && list->FocusedNode())
        if (TTreeElementObject *obj = GetTreeElementObject(list, list->FocusedNode()))
            element = obj->Element();
    // A mouse grab left over from the press would keep sending the mouse to a window that is about
    // to disappear.
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    list->Hide();
    // The folder's state is read while its node still exists and becomes the default for the next
    // drop-down of each view sharing the container.
    if (list->NodeHotFolder)
        FContainer->HotFolderDefExpanded = list->Expanded(list->NodeHotFolder);
    list->NodeHotFolder = nullptr;
    Invalidate();
    if (aAccept) {
        if (auto *command = dynamic_cast<TCommandElement *>(element)) {
            DoSelectCommand(list, command);
        } else {
            if (element)
                FContainer->SetElementAsLastOpened(element);
            DoSelectFromControl(list, element);
        }
    }
    // Clearing comes last because the selection handlers get the list as the control the choice
    // came from and may still look at its rows. The element itself is not owned by the rows.
    list->ClearAll();
}

// The edit command opens the favourites editor and leaves the selection alone; the empty choice
// selects null. OnSelectedCommand is raised after both, and also for commands that have no action
// here.
void TBaseCatView::DoSelectCommand(TPopupTreeView *, TCommandElement *aCommand)
{
    if (aCommand == FContainer->EditCommand()) {
        FContainer->DoEditOwnElements(this);
    } else if (aCommand == FSelectNilCommand.get()) {
        DoSelectFromControl(PickList(), nullptr);
    }
    if (OnSelectedCommand)
        OnSelectedCommand(aCommand);
}

// The folder heading is refused by default and other elements are allowed, but the event has the
// last word and can reverse either. The list asks this through CanChooseNode when a row is
// clicked.
bool TBaseCatView::IsElementCanBeeSelected(TBaseElement *aElement)
{
    bool r = true;
    if (aElement == FSelectNilCommand.get())
        r = true;
    else if (FContainer && aElement == FContainer->HotElementsFolderCommand())
        r = false;
    if (OnGetIsElementCanBeeSelected)
        OnGetIsElementCanBeeSelected(this, aElement, r);
    return r;
}

// While the list is open the view claims all keys, so Enter, Escape, Tab and the arrows reach its
// WndProc and are not used for moving around the dialog.
void TBaseCatView::DoGetDlgCode(TComponent *, int &aCode)
{
    if (DroppedDown())
        aCode |= DLGC_WANTALLKEYS;
}

// Called for presses and hidden windows elsewhere. If the sender is the button that opened the
// list, the coming click is marked to be ignored. The view and the list themselves do not close
// it; null does.
void TBaseCatView::CancelMode(TComponent *aSender)
{
    TPopupTreeView *list = PickList();
    if (!list)
        return;
    if (aSender && aSender == list->PopupButton)
        FCancelThisPress = true;
    if (aSender != this && aSender != list)
        CloseUp(false);
}

// While the list is open the view acts as its keyboard: Enter accepts, Escape cancels, and other
// keys and the wheel are passed on. Exceptions are logged here and do not leave the message
// handler.
void TBaseCatView::WndProc(TMessage &aMessage)
{
    try {
        TPopupTreeView *list = DroppedDown() ? PickList() : nullptr;
        switch (aMessage.Msg) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (list) {
                if (aMessage.WParam == VK_RETURN || aMessage.WParam == VK_ESCAPE) {
                    CloseUp(aMessage.WParam == VK_RETURN);
                    aMessage.Result = -1;
                    return;
                }
                // Consumed here, but the key's character still follows (to the list too).
                list->Perform(aMessage.Msg, aMessage.WParam, aMessage.LParam);
                aMessage.Result = 0;
                return;
            }
            break;
        case WM_CHAR:
            // Characters feed the list's incremental search. Unlike key presses and the wheel,
            // they also go on to the base class.
            if (list)
                list->Perform(aMessage.Msg, aMessage.WParam, aMessage.LParam);
            break;
        case WM_MOUSEWHEEL:
            if (list) {
                list->Perform(aMessage.Msg, aMessage.WParam, aMessage.LParam);
                return;
            }
            break;
        case WM_KILLFOCUS:
            if (list)
                CloseUp(false);
            break;
        case WM_GETDLGCODE:
        {
            // The base class sets its code first, since DoGetDlgCode only adds a bit; in the other
            // order that bit would be overwritten.
            TDPIAwarePanel::WndProc(aMessage);
            int code = static_cast<int>(aMessage.Result);
            DoGetDlgCode(this, code);
            aMessage.Result = code;
            return;
        }
        default: break;
        }
        TDPIAwarePanel::WndProc(aMessage);
    } catch (...) {
        LogException(QStringLiteral("TBaseCatView.WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
}

