/*
 * Runs the history window, with one page of private messages and one of notice boards over a
 * shared status bar, and draws the indicator picture of two counts. A request for an element makes
 * the page's view if needed, hands it the element, brings the page and window forward and
 * activates the view, which then loads. Closing hides the window, stores the views' layouts and
 * deactivates them, so the next showing loads those layouts again. Bus messages make it store
 * settings, refresh the page pictures or open a clicked board. Sort order and ellipsis choice are
 * also kept in the window, for views made later.
 */
#include "ZUD/CatalogWindows/FormHistory.h"
#include "ZUD/Catalog/UnitElements.h"

#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/Controls/ResourceImages.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/UIServices/FormScaling.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WinMessages.h"
#include "SDK/Tree/VirtualTrees.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <algorithm>

namespace {

constexpr Word kHistoryCancelFiltersKey = VK_F1 + 8; // F9
// wParam of RM_INFORMER_RUNNED for a clicked notice-board notification.
constexpr WPARAM kHistoryBoardInformer = 4;

// The shared settings file held for the length of an operation, so that what it reads and
// writes meanwhile goes to one file.
class THistoryIniHold
{
public:
    // The destructor releases what is acquired here, also when an exception leaves the scope, and
    // copying is forbidden because a copy would release a second time. Holds nest:
    // ShowMessagesInHistory keeps one while a plain view acquires the file again to load its
    // layout.
    THistoryIniHold() : FIni(AcquireIniFileEx()) {}
    ~THistoryIniHold() { ReleaseIniFileEx(); }
    THistoryIniHold(const THistoryIniHold &) = delete;
    THistoryIniHold &operator=(const THistoryIniHold &) = delete;
    TIniFileEx *operator->() const { return FIni; }

private:
    TIniFileEx *FIni;
};

// ---------------------------------------------------------------- indicator levels

Integer ForumIndicationLevel(Integer aCount)
{
    // Counts of 1, 2 to 3, 4 to 9, and 10 or more give levels 1 to 4; zero and negative counts
    // fall through to 0. The level indexes the letter and height tables, so a new band needs an
    // entry in both.
    if (aCount == 1)
        return 1;
    if (aCount >= 2 && aCount <= 3)
        return 2;
    if (aCount >= 4 && aCount <= 9)
        return 3;
    if (aCount >= 10)
        return 4;
    return 0;
}

// Indexed by level. The letters become part of the registered picture names, so two levels must
// not share one, or the picture drawn for the first would be returned for the other.
const char *const kForumIndicationLetters[] = {"N", "Q", "H", "HQ", "A"};

// The heights filled by the first count's level, small and large; -1 for the whole height.
constexpr Integer kForumFirstHeights[5][2] = {{0, 0}, {5, 6}, {7, 9}, {12, 15}, {-1, -1}};

Integer ForumFirstHeight(Integer aLevel, bool aLarge, Integer aSide)
{
    // Level 3 fills 12 pixels small and 15 large, while the -1 of level 4 becomes the whole side.
    // std::min keeps the band inside the picture.
    const Integer h = kForumFirstHeights[aLevel][aLarge ? 1 : 0];
    return h < 0 ? aSide : std::min(h, aSide);
}

// The height filled by the second count's level above the first band; -1 for the rest.
Integer ForumSecondHeight(Integer aLevel, Integer aFirstLevel, bool aLarge, Integer aRest)
{
    Integer h = 0;
    // The first count is drawn first and aRest is what it left. Counts of 5 and 2 on a side of 16
    // give levels 3 and 2: the first band takes 12, aRest is 4, and the 7 chosen here is cut to 4
    // at the end.
    switch (aLevel) {
    case 1:
        h = aFirstLevel == 1 ? (aLarge ? 3 : 2) : (aLarge ? 6 : 5);
        break;
    case 2:
        // With both counts at level 2 the bands fill the picture between them: 7 pixels and the
        // remaining 9 on a small side of 16.
        h = aFirstLevel == 2 ? aRest : (aLarge ? 9 : 7);
        break;
    case 3:
        h = aLarge ? 15 : 12;
        break;
    case 4:
        h = aRest;
        break;
    default:
        h = 0;
    }
    // std::clamp needs aRest to be zero or more; the caller ensures it by calling only when the
    // first band is shorter than the side.
    return std::clamp(h, 0, aRest);
}

} // namespace

QString ForumIndicationsName(Integer aFirstCount, Integer aSecondCount, bool aLarge)
{
    // Counts of the same levels share a name: 2 and 1 give DARVO_FORUM_INDICATIONS_MH_OQ when
    // small, and so do 3 and 1.
    const QString base = aLarge ? QStringLiteral("DARVO_FORUM_INDICATIONS_LARGE") : QStringLiteral("DARVO_FORUM_INDICATIONS");
    return base + QStringLiteral("_M") + QLatin1String(kForumIndicationLetters[ForumIndicationLevel(aFirstCount)]) +
           QStringLiteral("_O") + QLatin1String(kForumIndicationLetters[ForumIndicationLevel(aSecondCount)]);
}

Integer MakeForumIndicationsBitmap(Integer aFirstCount, Integer aSecondCount, bool aLarge)
{
    try {
        const Integer size = aLarge ? 20 : 16;
        const QString base = aLarge ? QStringLiteral("DARVO_FORUM_INDICATIONS_LARGE") : QStringLiteral("DARVO_FORUM_INDICATIONS");
        const QString name = ForumIndicationsName(aFirstCount, aSecondCount, aLarge);
        TResourceImages *set = GetResourceImagesBySize(size);
        if (!set)
            return -1;
        if (set->ResourceExists(name))
            return set->GetImageIndex(name, 0);
        // The side is taken from the image list itself, so the bands fit the pictures the set
        // really holds.
        const Integer side = set->ImageList16x16()->Height();
        const Integer first = ForumIndicationLevel(aFirstCount);
        const Integer second = ForumIndicationLevel(aSecondCount);
        const Integer h1 = ForumFirstHeight(first, aLarge, side);
        const Integer h2 = h1 < side ? ForumSecondHeight(second, first, aLarge, side - h1) : 0;
        // Both bands span the full width and stack up from the bottom. Counts of 1 and 1 on a side
        // of 16 give heights 5 and 2, so the first covers rows 11 to 16 and the second 9 to 11. A
        // zero height leaves an empty rectangle.
        const TRect rect1 = h1 > 0 ? Rect(0, side - h1, side, side) : TRect();
        const TRect rect2 = h2 > 0 ? Rect(0, side - h1 - h2, side, side - h1) : TRect();
        std::unique_ptr<TBitmap> bitmap = ComposeResourceImageBitmap(base, 0, 1, size, rect2, rect1, 2);
        const Integer index = bitmap ? RegisterBitmapInResourceImages(bitmap.get(), name, size) : -1;
        // If composing or registering fails, the base picture stands in for the indicator. A
        // missing image set or an exception gives -1 instead.
        return index >= 0 ? index : set->GetImageIndex(base, 0);
    } catch (...) {
        return -1;
    }
}

// ---------------------------------------------------------------- TFormHistory

// A base form with a task-bar entry of its own; its bounds are kept with its settings.
TFormHistory::TFormHistory(TComponent *aOwner) : TBaseForm(aOwner)
{
    Name = QStringLiteral("FormHistory");
    Log(QStringLiteral("FormHistory created"), 0, LogClassOf<TFormLogObject>());
    KeyPreview = true;
    Font().SetName(kHistoryFormLooks.FontName);
    Font().SetHeight(kHistoryFormLooks.FontHeight);
    SetClientSize(kHistoryFormLooks.ClientWidth, kHistoryFormLooks.ClientHeight);
    TConstraintsRec limits;
    limits.MinWidth = kHistoryFormLooks.MinWidth;
    limits.MinHeight = kHistoryFormLooks.MinHeight;
    SetFormConstraints(this, limits);

    FToMargin = new TLabel(this);
    FToMargin->Name = QStringLiteral("lToMargin");
    // Auto size would fit the label to its text and could lose the margin height set below.
    FToMargin->SetAutoSize(false);
    FToMargin->SetParent(this);
    FToMargin->SetAlign(alTop);
    FToMargin->SetHeight(kHistoryFormLooks.TopMargin);

    FStatusBar = new TTerStatusBar(this);
    FStatusBar->SetParent(this);
    FStatusBar->SetAlign(alBottom);

    FPageControl = new TWTPageList(this);
    FPageControl->Name = QStringLiteral("PageControl");
    FPageControl->SetParent(this);
    FPageControl->SetAlign(alClient);
    FPageControl->SetShowDesignCaption(sdcNone);
    FPageControl->Font().SetName(kHistoryFormLooks.PageFontName);
    FPageControl->Font().SetHeight(kHistoryFormLooks.PageFontHeight);
    FTabMsg = new TWTStandardPage(this);
    FTabMsg->Name = QStringLiteral("tabMsg");
    FTabMsg->SetCaption(QStringLiteral("Сообщения"));
    FTabMsg->Tag = HISTORY_TAB_MSG_TAG;
    FTabMsg->SetPageList(FPageControl);
    FTabNotice = new TWTStandardPage(this);
    FTabNotice->Name = QStringLiteral("tabNotice");
    FTabNotice->SetCaption(QStringLiteral("Ленты"));
    FTabNotice->Tag = HISTORY_TAB_NOTICE_TAG;
    FTabNotice->SetPageList(FPageControl);
    // The first page is chosen before OnChange is connected, so building the window does not run
    // PageControlChange and make a view this early.
    FPageControl->SetActivePage(FTabMsg);
    FPageControl->OnChange = TNotifyEvent(this, &TFormHistory::PageChanged);

    FResImages = AcquireResourceImages(16);
    UpdatePageImages();
    LoadIconFromResource(Icon(), QStringLiteral("HISTORYICON"));
    SetCaption(QStringLiteral("Ombrelia"));

    // Centred on the work area, never closer than the gap to its left and top edges.
    TRect area;
    GetDesktopRectWithoutTaskBar(area);
    const Integer gap = kHistoryFormLooks.EdgeGap;
    // The maximum matters for a window larger than the work area: with an area 700 high and a
    // window 800 high the centred offset is -50, and the gap of 10 is used instead.
    SetBounds(std::max(area.Left + gap, area.Left + (area.Width() - Width()) / 2),
              std::max(area.Top + gap, area.Top + (area.Height() - Height()) / 2), Width(), Height());

    // The bus is joined once the pages, pictures and status bar exist, since KytMessage may store
    // settings or refresh the pictures.
    FKytEvents = std::make_unique<TKYTEvents>();
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent(this, &TFormHistory::KytMessage));
    // Scaling comes last so that it covers the sizes and fonts set above, which are given at 96
    // dpi.
    ScaleFormToCurrentDPI(this);
}

TFormHistory::~TFormHistory()
{
    Log(QStringLiteral("FormHistory destroyed"), 0, LogClassOf<TFormLogObject>());
    // Leaving the bus first keeps KytMessage from running on a window whose views are going. The
    // view objects are then destroyed while the pages holding their controls still exist, as the
    // pages go later with the base class.
    FKytEvents.reset();
    FMsgView = nullptr;
    FBoardView = nullptr;
    FMsgViewObject.reset();
    FBoardViewObject.reset();
    // Balances the AcquireResourceImages(16) of the constructor and is skipped if that gave
    // nothing.
    if (FResImages)
        ReleaseResourceImages(16);
}

QCursor MakeHeaderSplitCursor(Integer aPixelsPerInch)
{
    // The shape is designed on a grid of 32 by 32 and scaled to the density: 96 gives a side of 32
    // pixels, 144 gives 48 and a scale of 1.5. The side does not fall below 16.
    const int side = std::max(16, MulDiv(32, aPixelsPerInch, 96));
    const qreal u = side / 32.0;
    QPixmap picture(side, side);
    // A new QPixmap has undefined contents, which would otherwise show around the shape.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(u, u);
    QPainterPath shape;
    // The two bars of the column edge, and an arrow to either side.
    shape.addRect(QRectF(13, 6, 2, 20));
    shape.addRect(QRectF(17, 6, 2, 20));
    shape.addPolygon(QPolygonF({QPointF(3, 16), QPointF(8, 11), QPointF(8, 14.5), QPointF(12, 14.5), QPointF(12, 17.5),
                                QPointF(8, 17.5), QPointF(8, 21), QPointF(3, 16)}));
    shape.addPolygon(QPolygonF({QPointF(29, 16), QPointF(24, 11), QPointF(24, 14.5), QPointF(20, 14.5), QPointF(20, 17.5),
                                QPointF(24, 17.5), QPointF(24, 21), QPointF(29, 16)}));
    shape.setFillRule(Qt::WindingFill);
    // A light edge keeps it visible on dark ground.
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(Qt::black);
    painter.drawPath(shape);
    // The painter has to let go of the pixmap before the cursor is made from it.
    painter.end();
    // Half the side is 16 on the design grid, midway between the bar that ends at 15 and the one
    // that begins at 17.
    return QCursor(picture, side / 2, side / 2);
}

void TFormHistory::InitForm()
{
    // The two steps are guarded apart, so a cursor that cannot be made is logged and the window is
    // still announced.
    try {
        Screen().SetCursors(crHeaderSplit, MakeHeaderSplitCursor(Screen().PixelsPerInch()));
    } catch (...) {
        LogException(QStringLiteral("TFormHistory.InitForm"), std::current_exception(), QString());
    }
    try {
        SendKYTMessage(RM_DB_READY, HISTORY_READY_WPARAM, reinterpret_cast<LPARAM>(this));
    } catch (...) {
        LogException(QStringLiteral("TFormHistory.InitForm"), std::current_exception(), QString());
    }
}

void TFormHistory::UpdatePageImages()
{
    if (!FResImages)
        return;
    // KytMessage runs this again when the user changes, to look the pictures up afresh. Without a
    // picture set the indexes stay at -1.
    FMsgImageIndex = FResImages->GetImageIndex(QStringLiteral("BTN_ACT_SEND_VIEW_MSG"), 0);
    FNoticeImageIndex = FResImages->GetImageIndex(QStringLiteral("DARVO_MAIN_MENU"), 3);
}

Integer TFormHistory::PageImageIndex(const TWTCustomPage *aPage) const
{
    if (aPage == FTabMsg)
        return FMsgImageIndex;
    if (aPage == FTabNotice)
        return FNoticeImageIndex;
    return -1;
}

THistoryMsgView *TFormHistory::EnsureMsgView()
{
    if (FMsgView)
        return FMsgView;
    // The factory is asked first; with none set, or if it returns no view, the plain view is made.
    // The result is kept until the window is destroyed, so a factory set after that is not
    // consulted.
    if (THistoryViewFactory *factory = HistoryViewFactory())
        FMsgViewObject = factory->CreateMsgView(FTabMsg);
    if (!FMsgViewObject)
        FMsgViewObject = std::make_unique<THistoryPlainMsgView>(FTabMsg);
    FMsgView = FMsgViewObject.get();
    TWinControl *control = FMsgView->Control();
    // Views are laid out at 96 dpi; the window may be at another density by now.
    if (control->CurrentPPI() != CurrentPPI())
        control->ScaleForPPI(CurrentPPI());
    control->SetAlign(alClient);
    FMsgView->LoadSettings();
    // The window's own choices are applied after the stored layout, so they win over any the
    // layout brings.
    FMsgView->SetSortDescended(FDefaultSortDescended);
    FMsgView->SetShowElipsis(FShowElipsis);
    FMsgView->SetOnHeaderMouseMove(TMouseMoveEvent(this, &TFormHistory::OnHeaderMouseMove));
    return FMsgView;
}

THistoryBoardView *TFormHistory::EnsureBoardView()
{
    if (FBoardView)
        return FBoardView;
    if (THistoryViewFactory *factory = HistoryViewFactory())
        FBoardViewObject = factory->CreateBoardView(FTabNotice);
    if (!FBoardViewObject)
        FBoardViewObject = std::make_unique<THistoryPlainBoardView>(FTabNotice);
    FBoardView = FBoardViewObject.get();
    TWinControl *control = FBoardView->Control();
    if (control->CurrentPPI() != CurrentPPI())
        control->ScaleForPPI(CurrentPPI());
    FBoardView->LoadSettings();
    control->SetAlign(alClient);
    // As with the messages view, choices made before this view existed reach it here.
    FBoardView->SetSortDescended(FDefaultSortDescended);
    FBoardView->SetShowElipsis(FShowElipsis);
    FBoardView->SetOnHeaderMouseMove(TMouseMoveEvent(this, &TFormHistory::OnHeaderMouseMove));
    return FBoardView;
}

THistoryView *TFormHistory::ActivePageView() const
{
    // The answer may be null even for a known page, because the views are made on demand.
    const TWTCustomPage *page = FPageControl->ActivePage();
    if (page == FTabMsg)
        return FMsgView;
    if (page == FTabNotice)
        return FBoardView;
    return nullptr;
}

void TFormHistory::PageChanged(TComponent *)
{
    PageControlChange();
}

void TFormHistory::PageControlChange()
{
    TWTCustomPage *page = FPageControl->ActivePage();
    try {
        // The board page gets no activation here; DoShow and ShowBoardInHistory see to that.
        if (page && page->Tag == HISTORY_TAB_MSG_TAG)
            EnsureMsgView()->Activate();
        const Integer index = FPageControl->ActivePageIndex();
        // The page index doubles as the id of the page's progress report, which is made if missing
        // and brought to the front. A negative index means no page is active.
        if (index >= 0) {
            TProgressContainer *progress = FStatusBar->ProgressContainer();
            progress->EnsureChildReportByID(index);
            progress->SetActiveChildID(index);
        }
    } catch (...) {
        LogException(QStringLiteral("FormHistroy.PageControlChange() "), std::current_exception(), QString());
    }
    if (page)
        SetCaption(page->Caption());
}

void TFormHistory::DoShow()
{
    TForm::DoShow();
    try {
        // Views that a closing deactivated come back with the layout they stored.
        const bool hadMsg = FMsgView != nullptr;
        const bool hadBoard = FBoardView != nullptr;
        // A view made by these calls loads its layout itself, so only one that existed before is
        // loaded again below.
        EnsureBoardView();
        EnsureMsgView();
        if (hadMsg)
            FMsgView->LoadSettings();
        if (hadBoard)
            FBoardView->LoadSettings();
        if (FPageControl->ActivePage() == FTabMsg)
            FMsgView->Activate();
        else if (FPageControl->ActivePage() == FTabNotice)
            FBoardView->Activate();
    } catch (...) {
        LogException(QStringLiteral("TFormHistory.FormShow"), std::current_exception(), QString());
    }
    PageControlChange();
}

void TFormHistory::DoClose(TCloseAction &aAction)
{
    // Set on both sides of the base call: close handlers see caHide, and whatever they change it
    // to is overridden, so closing hides the window and does not free it.
    aAction = caHide;
    TForm::DoClose(aAction);
    aAction = caHide;
    try {
        for (THistoryView *view : {static_cast<THistoryView *>(FMsgView), static_cast<THistoryView *>(FBoardView)}) {
            if (!view)
                continue;
            // The layout is stored before the view is deactivated, and DoShow loads it again. An
            // exception here ends the loop, so a failing messages view leaves the board view
            // untouched.
            view->StoreSettings();
            view->Deactivate();
        }
    } catch (...) {
        LogException(QStringLiteral("TFormHistory.FormClose"), std::current_exception(), QString());
    }
}

void TFormHistory::KeyDown(Word &aKey, TShiftState aShift)
{
    // KeyPreview lets the form see keys before the focused control does, and a key set to 0 counts
    // as handled and goes no further.
    if (aKey == VK_ESCAPE) {
        aKey = 0;
        Close();
        return;
    }
    // Only the bare key cancels the filters; with Ctrl, Alt or Shift it goes on to the base class.
    if (aKey == kHistoryCancelFiltersKey && (aShift & (ssCtrl | ssAlt | ssShift)) == 0) {
        aKey = 0;
        try {
            if (THistoryView *view = ActivePageView())
                view->CancelFilters();
        } catch (...) {
            LogException(QStringLiteral("TFormHistory.FormShortCut"), std::current_exception(), QString());
        }
        return;
    }
    TForm::KeyDown(aKey, aShift);
}

void TFormHistory::ShowHistoryForm()
{
    if (WindowState() != wsMaximized) {
        // On a desktop of 1920 by 1080 a window counts as lost with a negative left or top, a left
        // above 1870 or a top above 980. It then returns to 10, 20 with its size kept.
        const TRect desktop = Screen().DesktopRect();
        if (Left() < 0 || Top() < 0 || Left() > desktop.Width() - kHistoryFormLooks.KeepVisibleX ||
            Top() > desktop.Height() - kHistoryFormLooks.KeepVisibleY)
            SetBounds(kHistoryFormLooks.LostWindowPlace.X, kHistoryFormLooks.LostWindowPlace.Y, Width(), Height());
    }
    Log(QStringLiteral("Отобразилась форма истории."));
    if (WindowState() == wsMinimized)
        SetWindowState(wsNormal);
    // Shows a hidden window and brings it to the front either way.
    TForm::Show();
}

void TFormHistory::ShowMessagesInHistory(TBaseElement *aElement, bool aWithSearch, const QString &aSearchText)
{
    try {
        THistoryIniHold ini;
        THistoryMsgView *view = EnsureMsgView();
        // Choosing the element, activating and searching could each reload the view. The open
        // update holds the plain view back until EndFilterUpdate, which reloads once.
        view->BeginFilterUpdate();
        try {
            view->ChooseElement(aElement);
            FPageControl->SetActivePage(FTabMsg);
            // Called directly, so that title and progress are right even if the messages page was
            // already in front.
            PageControlChange();
            ShowHistoryForm();
            view->Activate();
            // The search must follow the showing: a hidden window loads the stored search text
            // when shown, which would replace aSearchText. A failing search is logged and the
            // messages still appear.
            if (aWithSearch) {
                try {
                    view->ShowSearch(aSearchText);
                } catch (...) {
                    LogException(QStringLiteral("TFormHistory.ShowMessagesInHistory"), std::current_exception());
                }
            }
        } catch (...) {
            // The update is closed on failure too, or its count would stay raised and hold back
            // later reloads.
            view->EndFilterUpdate();
            throw;
        }
        view->EndFilterUpdate();
    } catch (...) {
        LogException(QStringLiteral("TFormHistory.ShowMessagesInHistory"), std::current_exception(), QString());
    }
}

void TFormHistory::ShowBoardInHistory(Integer aID, Integer aCatID, TBaseElement *aElement, bool aKeepLastViewed)
{
    try {
        if (!aElement) {
            // A positive aID is looked up, with an aCatID of 0 standing for catalogue 9. Without a
            // positive id or a client the element stays null, and the main window is still asked
            // to open its page.
            TBaseElement *element = nullptr;
            if (aID > 0 && CatalogClient)
                element = CatalogClient->GetElementByID(aID, aCatID == 0 ? HISTORY_FORUMS_CATALOG_ID : aCatID);
            if (OnShowMainFormPage)
                OnShowMainFormPage(bmskLines, bsskLines, element);
            return;
        }
        THistoryIniHold ini;
        THistoryBoardView *view = EnsureBoardView();
        std::vector<Int64> viewed;
        if (aKeepLastViewed)
            viewed = view->LastViewedIDs();
        // The order counts. A plain view that is still active would ignore the Activate below and
        // keep its old posts, and ChooseElement clears the forum filter, so SetForumFilter has to
        // follow it.
        view->Deactivate();
        view->ChooseElement(aElement);
        if (aID > 0)
            view->SetForumFilter(aID);
        FPageControl->SetActivePage(FTabNotice);
        ShowHistoryForm();
        if (aKeepLastViewed)
            view->SetLastViewedIDs(viewed);
        view->Activate();
        // The sign of aID picks the case: above zero filters by that forum, zero sets no filter,
        // and below zero sets none and asks for a subscription.
        if (aID < 0)
            view->Subscribe();
    } catch (...) {
        LogException(QStringLiteral("TFormHistory.ShowBoardInHistory"), std::current_exception(), QString());
    }
}

void TFormHistory::KytMessage(TComponent *, TMessage &aMsg)
{
    try {
        if (aMsg.Msg == RM_CONTACTLIST_SETTINGS_STORED) {
            // Sent while the contact list holds the leaving user's settings file.
            StoreSettings();
        } else if (aMsg.Msg == RM_USER_CHANGED) {
            UpdatePageImages();
        } else if (aMsg.Msg == RM_INFORMER_RUNNED && aMsg.WParam == kHistoryBoardInformer && OnBoardOfInformer) {
            Integer id = 0, catID = 0;
            bool known = false;
            // The handler translates the notification. Only if it sets known does a board open and
            // the result become 1, and the null element passed on leads ShowBoardInHistory into
            // its main window branch.
            OnBoardOfInformer(aMsg.LParam, id, catID, known);
            if (known) {
                ShowBoardInHistory(id, catID, nullptr, false);
                aMsg.Result = 1;
            }
        }
    } catch (...) {
        LogException(QStringLiteral("TFormHistory.KytMessage"), std::current_exception(), QString());
    }
}

void TFormHistory::StoreSettings()
{
    try {
        THistoryIniHold ini;
        StoreObjectSettingsToIni(this, QString());
        ini->StoreIntSetting(QStringLiteral("HistTabPosition"), FTabPosition);
        // An unset list function leaves whatever the file already holds under its key.
        if (GuideLists.Hot)
            ini->StoreStrSetting(QStringLiteral("hotelements"), GuideLists.Hot(), QStringLiteral("CMGUIDE"));
        if (GuideLists.Own)
            ini->StoreStrSetting(QStringLiteral("ownelements"), GuideLists.Own(), QStringLiteral("CMGUIDE"));
    } catch (...) {
        LogException(QStringLiteral("TFormHistory.StoreSettings"), std::current_exception(), QString());
    }
}

void TFormHistory::RestoreSettings()
{
    try {
        THistoryIniHold ini;
        if (FMsgView)
            FMsgView->LoadSettings();
        RestoreObjectSettingsFromIni(this, QString());
        // A missing key gives 0, and the setter clamps a value out of range.
        SetTabPosition(ini->reStoreIntSetting(QStringLiteral("HistTabPosition"), 0));
        if (GuideLists.SetHot)
            GuideLists.SetHot(ini->RestoreStrSetting(QStringLiteral("hotelements"), QString(), QStringLiteral("CMGUIDE")));
        if (GuideLists.SetOwn)
            GuideLists.SetOwn(ini->RestoreStrSetting(QStringLiteral("ownelements"), QString(), QStringLiteral("CMGUIDE")));
        // The key must stay exactly as spelled, or a value stored under it is no longer found and
        // the default, a visible bar, applies.
        FStatusBar->SetVisible(ini->reStoreBoolSetting(QStringLiteral("ShowStstusBar"), true));
        SetDefaultSortDirectionIsDescended(ini->reStoreBoolSetting(QStringLiteral("DefaultSortDirectionIsDescended"), false));
        SetShowViewElipsis(ini->reStoreBoolSetting(QStringLiteral("ShowElipsisInView"), false));
    } catch (...) {
        LogException(QStringLiteral("TFormHistory.RestoreSettings"), std::current_exception(), QString());
    }
}

bool TFormHistory::GetDefaultSortDirectionIsDescended() const
{
    return FMsgView ? FMsgView->SortDescended() : false;
}

void TFormHistory::SetDefaultSortDirectionIsDescended(bool aValue)
{
    FDefaultSortDescended = aValue;
    if (FMsgView)
        FMsgView->SetSortDescended(aValue);
    if (FBoardView)
        FBoardView->SetSortDescended(aValue);
}

void TFormHistory::SetShowViewElipsis(bool aValue)
{
    // The event fires on a real change only. As the field is set before the event, a listener that
    // passes the same value back stops here instead of looping.
    if (aValue == FShowElipsis)
        return;
    FShowElipsis = aValue;
    if (OnShowElipsisChanged)
        OnShowElipsisChanged(aValue);
    if (FMsgView)
        FMsgView->SetShowElipsis(aValue);
    if (FBoardView)
        FBoardView->SetShowElipsis(aValue);
}

void TFormHistory::SetTabPosition(Integer aValue)
{
    // The value may come from the settings file: 7 becomes 3 and -1 becomes 0.
    FTabPosition = std::clamp<Integer>(aValue, 0, 3);
}

void TFormHistory::SetStatusHint(const QString &aHint)
{
    FStatusBar->ProgressContainer()->SetLongHint(aHint);
}

void TFormHistory::OnHeaderMouseMove(TComponent *aSender, TShiftState, Integer aX, Integer)
{
    // The hint starts empty, so a sender that is not a tree, or a position outside the columns,
    // clears the text of the last column.
    QString hint;
    if (const auto *tree = dynamic_cast<const TBaseVirtualTree *>(aSender)) {
        const TVirtualTreeColumns &columns = tree->Header().Columns();
        if (const TVirtualTreeColumn *column = columns.Items(columns.ColumnFromX(aX)))
            hint = column->Hint;
    }
    SetStatusHint(hint);
}
