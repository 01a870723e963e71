/*
 * Brings the main form up on a chosen page and turns application messages, hot bar clicks, menu
 * picks and drags into such page changes. A message enters at OnKYTMessage and passes
 * HandleMessage first; only when that returns true do the data subscribers and then the registered
 * navigations get it. The contacts window's controls are kept as bare pointers shared by messages,
 * clicks and menus, so forgetContactsWindow has to clear them when that window goes. Menus are
 * filled when they pop up. Page changes run between BeginMonsterUpdate and EndMonsterUpdate, which
 * must stay paired when something throws.
 */
#include "ZUD/MainWindows/DarvoManager.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/Controls/DelayEvent.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/Controls/GraphicControlManager.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFHelpers.h"
#include "SDK/RichView/RFIButton.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "ZUD/MainWindows/ElementRows.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/FeatureActions.h"
#include "ZUD/UIServices/NamedActions.h"
#include "ZUD/MainWindows/MonsterMsgMenu.h"
#include "ZUD/UIServices/InnerLinks.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "ZUD/UIServices/KytLinks.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowServices.h"

#include <algorithm>


namespace {

// The hot bar of the contacts window, 96 dpi.
struct TDarvoHotBarLooks {
    TColor Background = TColor(0x9E7965);
    // The size is also the key under which the shared picture set is acquired, so the destructor
    // has to release the set with this same number.
    Integer ImageSize = 18;
    TColor TopColor = TColor(0x9E7965);
};
constexpr TDarvoHotBarLooks kDarvoHotBarLooks;

// One button of the hot bar: its tag (a main state, 0 for none), hint and picture.
struct TDarvoHotBarButtonSpec {
    // A click casts the tag to a main state. The buttons with 0 are recognised by their pointers
    // and handled before that cast is reached.
    Integer Tag;
    const char16_t *Hint;
    // buildContactsHotBar compares this name to decide which member gets the button, so a picture
    // renamed here has to be renamed there too.
    const char *Image;
};
// Buttons are added in this order. An entry whose picture buildContactsHotBar does not know falls
// into its last branch and would take the place of FSIPPhoneButton.
constexpr TDarvoHotBarButtonSpec kDarvoHotBarButtons[] = {
    {bmskHome, u"Домой", "SVG_MAIN_BTN_HOME"},     {bmskLastMsgs, u"Сообщения", "SVG_MAIN_BTN_MESSAGES"},
    {bmskLines, u"Каналы", "SVG_MAIN_BTN_FORUMS"}, {bmskApps, u"Сервисы", "SVG_MAIN_BTN_APPS"},
    {0, u"Все пометки", "SVG_TAB_MARKS"},          {0, u"SIP Телефон", "SVG_SIP_PHONE_OFFLINE"},
};

// The phone's state posted by telephony.
constexpr UINT RM_SIP_PHONE_STATE = 6239;
constexpr UINT RM_CATALOG_PART_READY = 3030;
constexpr UINT RM_FOLLOWED_FORUMS_CHANGED = 3081;
constexpr UINT RM_UCB_COUNTS_CHANGED = 6039;
constexpr UINT RM_FILL_HOT_BAR_POPUP = 6035;
// Compared with the WParam of RM_INFO_PROVIDER_CHANGED; a change of this provider counts the main
// menu badge again.
constexpr WPARAM kInfoProviderUpdater = 122;
// Seconds after which a published update counts as important.
constexpr Int64 kUpdateOverdueSeconds = 2592000;

// The status button's drop mark: three dots in a column, 6 pixels wide at 96 dpi, in the
// button's font colour.
class TDarvoStatusDropDots : public TWTCustomDropMark
{
public:
    using TWTCustomDropMark::TWTCustomDropMark;
    // Only the right edge is moved, so the mark keeps the left edge it was given and takes a width
    // of 6 scaled pixels.
    void init(TWTSpeedButton *aForCmp, TCustomImageList *, const TRect &, TRect &aDropMarkRect) override
    {
        aDropMarkRect.Right = aDropMarkRect.Left + aForCmp->getScaledPx(6);
    }
    void draw(TCanvas &aCanvas, TWTSpeedButton *aForCmp, TCustomImageList *, const TRect &, const TRect &aDropMarkRect) override
    {
        // The lower limits keep the dots and the gaps between them visible at small scales. With a
        // scaled size of 2 the dot is 2 pixels and the step from dot to dot is 4.
        const Integer dot = std::max(2, aForCmp->getScaledPx(2));
        const Integer step = dot + std::max(1, aForCmp->getScaledPx(2));
        const Integer x = (aDropMarkRect.Left + aDropMarkRect.Right - dot) / 2;
        // Starts one step above the centre so that the middle dot is centred. In a mark from 0 to
        // 20 with dot 2 and step 4, y begins at 10 - 4 - 1 = 5 and the dots stand at 5, 9 and 13.
        Integer y = (aDropMarkRect.Top + aDropMarkRect.Bottom) / 2 - step - dot / 2;
        aCanvas.Brush().SetStyle(bsSolid);
        aCanvas.Brush().SetColor(aForCmp->Font().Color());
        for (int i = 0; i < 3; ++i, y += step)
            aCanvas.FillRect(Rect(x, y, x + dot, y + dot));
    }
};

} // namespace

// ---------------------------------------------------------------- links

TBaseElement *DarvoFakeElement(const QString &aName, TBaseCatalogClient *aClient)
{
    // Made when the catalogue client was announced; a manager made after that makes them on
    // first need.
    if (TBaseElement *e = MonsterFakeElement(aName))
        return e;
    // Without a client nothing can be made here, and the second lookup may then still give null,
    // so callers must be ready for that.
    if (aClient)
        InitMonsterFakeElements(aClient);
    return MonsterFakeElement(aName);
}

// ---------------------------------------------------------------- entry points

TDarvoMainStateKind MainStateForSubState(TDarvoSubStateKind aSubState, TDarvoMainStateKind aMainState)
{
    // Gives the main state that a page belongs to. bsskMarks gives bmskLastMarks whatever was
    // passed in, while a page not listed keeps the caller's state: bsskInfo with bmskNone stays
    // bmskNone, and ShowMainFormPage then leaves the main state alone.
    switch (aSubState) {
    case bsskMessages: return bmskContacts;
    case bsskLines:
    case bsskBrowserAddNoticeNews:
    case bsskGlobalAddLines: return bmskLines;
    case bsskMarks: return bmskLastMarks;
    case bsskBrowserApp:
    case bsskGlobalAddApps: return bmskApps;
    default: return aMainState;
    }
}

TDarvoSubStateKind SubStateKindForUrl(const QString &aUrl)
{
    // The test is case-sensitive and looks only at the start: "webdav:/docs" gives the bsskWebDav
    // page, "WebDAV:/docs" and every other address the browser page.
    return aUrl.startsWith(QLatin1String("webdav:"), Qt::CaseSensitive) ? bsskWebDav : bsskBrowserCustomUrl;
}

bool IsMainWindowActive()
{
    TFormDarvoMain *form = DarvoMainForm();
    // The window services are tested before Screen() is asked, as they may not be there.
    return form && TWindowServices::Current() && Screen().ActiveForm() == form;
}

// Creates the main form if needed, moves its navigation to the page and raises the form. With
// aKeepState on a form that was there before the call, the main state stays and the element is
// only selected in the current list. Otherwise the main state is switched first and the element
// selected after it.
void ShowMainFormPage(TDarvoMainStateKind aMainState, TDarvoSubStateKind aSubState, TBaseElement *aElement,
                      const QString &aParams, bool aKeepState)
{
    // Has to be read before EnsureDarvoMainForm: afterwards a form just made would count as an old
    // one, and aKeepState would leave it without the requested main state.
    const bool existed = DarvoMainForm() != nullptr;
    const bool keep = existed && aKeepState;
    // Only a call that may switch the main state needs one worked out from the page, so bmskNone
    // with bsskLines becomes bmskLines here.
    if (!keep && aMainState == bmskNone)
        aMainState = MainStateForSubState(aSubState, aMainState);
    TFormDarvoMain *form = EnsureDarvoMainForm();
    if (!form)
        return;
    TDarvoNavigation *navi = form->DarvoNavi();
    TDarvoSubState *sub = navi ? navi->DarvoSubStateView() : nullptr;
    if (navi && sub) {
        // The back list gets the page by its kind, element and parameters with an empty address;
        // ShowUrlInMainForm fills the address instead and leaves the parameters empty.
        if (TBackList *back = navi->BackList())
            back->initCurrentPage(aSubState, aElement, true, QString(), aParams);
        // Groups the selection, main state and page changes below into one update. Each way out of
        // the block has to close it again, or the sub state would stay in its update.
        sub->BeginMonsterUpdate();
        try {
            if (keep) {
                // A null element leaves the present selection as it is, in both branches.
                if (aElement) {
                    navi->SetSelectedElement(aElement);
                    navi->DarvoMainStateView()->SelectElementInMainStateView(aElement);
                }
            } else {
                // Still bmskNone when neither the caller nor the page names a main state; the form
                // then stays in the one it has.
                if (aMainState != bmskNone)
                    navi->DarvoMainStateView()->SetMainStateKind(aMainState);
                if (aElement)
                    navi->SetSelectedElement(aElement);
            }
            // Parameters and page kind are set before the reload, so that the reload works with
            // the new values and not with those of the page before.
            sub->SetExParams(aParams);
            sub->SetSubStateKind(aSubState);
            sub->doReloadMonsterView();
        } catch (...) {
            // On failure the update is closed and the form is still raised before the exception
            // goes on to the caller.
            sub->EndMonsterUpdate();
            form->GoOnTop();
            throw;
        }
        sub->EndMonsterUpdate();
    }
    form->GoOnTop();
}

// Switches only the main state. It names no page or element and makes no entry of its own in the
// back list, unlike ShowMainFormPage.
void ShowMainFormState(TDarvoMainStateKind aMainState)
{
    TFormDarvoMain *form = EnsureDarvoMainForm();
    if (!form)
        return;
    if (TDarvoNavigation *navi = form->DarvoNavi()) {
        TDarvoSubState *sub = navi->DarvoSubStateView();
        sub->BeginMonsterUpdate();
        try {
            navi->DarvoMainStateView()->SetMainStateKind(aMainState);
        } catch (...) {
            // Closes the update before the exception leaves, so that begin and end stay balanced;
            // in that case the form is not raised.
            sub->EndMonsterUpdate();
            throw;
        }
        sub->EndMonsterUpdate();
    }
    form->GoOnTop();
}

void ShowUrlInMainForm(const QString &aUrl, TBaseElement *aElement, TDarvoMainStateKind aMainState, bool aKeepState)
{
    // Taken before the form can be created, for the same reason as in ShowMainFormPage: a new form
    // has no state worth keeping.
    const bool keep = DarvoMainForm() != nullptr && aKeepState;
    TFormDarvoMain *form = EnsureDarvoMainForm();
    if (!form)
        return;
    // The form is raised before the page is set up, so it is in front even if the page fails to
    // open.
    form->GoOnTop();
    TDarvoNavigation *navi = form->DarvoNavi();
    if (!navi)
        return;
    // The kind is worked out once and used for the back list, the page switch and the view lookup,
    // which must all agree.
    const TDarvoSubStateKind kind = SubStateKindForUrl(aUrl);
    if (TBackList *back = navi->BackList())
        back->initCurrentPage(kind, aElement, true, aUrl, QString());
    TDarvoSubState *sub = navi->DarvoSubStateView();
    sub->BeginMonsterUpdate();
    try {
        if (keep) {
            // When the state is kept, only the page's own selection changes and the main list is
            // not touched. A null element is passed on here, not skipped as in ShowMainFormPage.
            sub->SetSelectedElement(aElement);
        } else {
            navi->DarvoMainStateView()->SetMainStateKind(aMainState);
            navi->SetSelectedElement(aElement);
        }
        // The page kind is set before its view is fetched and given the address. Quotes in the
        // address are doubled so that they cannot end the quoted value early: a"b is passed as
        // url="a""b";.
        sub->SetSubStateKind(kind);
        // The view takes the address as its start address and loads when the batch ends.
        if (TDarvoPageView *page = PageViewOf(sub->getMonsterViewBySubStateKind(kind)))
            page->setExParams(QStringLiteral("url=\"%1\";").arg(QString(aUrl).replace(QLatin1Char('"'), QLatin1String("\"\""))));
        sub->doReloadMonsterView();
    } catch (...) {
        sub->EndMonsterUpdate();
        throw;
    }
    sub->EndMonsterUpdate();
}

// ---------------------------------------------------------------- manager

TDarvoManager::TDarvoManager(const TDarvoManagerLinks &aLinks, TDarvoHomePageInfo *aHomePage)
    : FLinks(aLinks), FHomePage(aHomePage)
{
    // Each RM_LAST_ACTIVE_ELEMENT restarts this timer, so quick moves through a list store nothing
    // and only the element the user rests on is remembered.
    FLastActiveTimer = std::make_unique<TDelayEvent>(nullptr, TNotifyEvent(FLifetime, [this](TComponent *) {
        StoreLastActiveTabElement();
    }), kLastActiveDelayMs);
    FRefProcs = std::make_unique<TRunnableRefProcManager>();
    FKytEvents = std::make_unique<TKYTEvents>();
    // From here on messages can reach the manager, which is why the timer and the reference
    // procedures are made before this.
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent(FLifetime, this, &TDarvoManager::OnKYTMessage));
    // Drags from the new interface's windows carry the element their navigation selected.
    if (TUIServicesSet::Current()) {
        try {
            AcquireDragObjectSource(this, TDetectDragObjEvent(FLifetime, this, &TDarvoManager::OnDetectDragObjEvent));
            // Set only after the drag source was acquired without an exception, so that the
            // destructor releases exactly what was taken. If it fails, the manager goes on without
            // offering drags.
            FActionListAcquired = true;
        } catch (...) {
            LogException(QStringLiteral("TDarvoManager: the action list"), std::current_exception());
        }
    }
}

TDarvoManager::~TDarvoManager()
{
    // The drag source and the message events go first, so that nothing calls into the manager
    // while the members below are being taken down.
    if (FActionListAcquired)
        ReleaseExActionList(this);
    FKytEvents.reset();
    FLastActiveTimer.reset();
    // The status menu's handler is bound to our lifetime: it goes quiet with us.
    FMainMenu.reset();
    FRefProcs.reset();
    // The 16-pixel set can be held twice, once for the contact list's menu and once for the hot
    // bar. Each holding has its own flag, and the releases must match them one for one.
    if (FMenuImagesAcquired)
        ReleaseResourceImages(16);
    // The popup lets go of the picture list before the shared set behind it is released below.
    if (FPMenuForHotBarBtns)
        FPMenuForHotBarBtns->SetImages(nullptr);
    FPMenuForHotBarBtns.reset();
    if (FImagesAcquired) {
        ReleaseResourceImages(16);
        ReleaseResourceImages(kDarvoHotBarLooks.ImageSize);
    }
}

void TDarvoManager::addDataSubscriber(const TWMNotifyEvent &aHandler)
{
    // Subscribers are called in the order in which they were added, and before the navigations. An
    // empty handler is accepted here and skipped when a message is passed on.
    FDataSubscribers.push_back(aHandler);
}

void TDarvoManager::addDarvoNavigation(TDarvoNavigation *aNavi)
{
    // A navigation added twice is kept once, so it does not get each message twice. The list holds
    // bare pointers and does not own them: a navigation has to be removed before it is destroyed.
    if (std::find(FNavigations.begin(), FNavigations.end(), aNavi) == FNavigations.end())
        FNavigations.push_back(aNavi);
}

void TDarvoManager::removeDarvoNavigation(TDarvoNavigation *aNavi)
{
    FNavigations.erase(std::remove(FNavigations.begin(), FNavigations.end(), aNavi), FNavigations.end());
}

void TDarvoManager::OnKYTMessage(TComponent *aSender, TMessage &aMsg)
{
    // False ends the message here, so neither subscribers nor navigations see it. That happens,
    // for example, when RunActionWithElement finds the action already taken.
    if (!HandleMessage(aMsg))
        return;
    for (const TWMNotifyEvent &subscriber : FDataSubscribers)
        if (subscriber)
            subscriber(aSender, aMsg);
    // A navigation may go while another one handles the message: walk a copy and skip
    // those that left.
    const std::vector<TDarvoNavigation *> navis(FNavigations);
    for (size_t i = 0; i < navis.size(); ++i) {
        // The copy may hold pointers to navigations destroyed meanwhile, so membership in the live
        // list is checked before the pointer is used. If the first navigation's handler removes
        // the second, the second is passed over.
        if (std::find(FNavigations.begin(), FNavigations.end(), navis[i]) == FNavigations.end())
            continue;
        try {
            navis[i]->OnKYTMessage(aSender, aMsg);
        } catch (...) {
            // A failure stays with the navigation that caused it and the next ones still get the
            // message. The number logged is its place in the copy, counted from 0.
            LogException(QStringLiteral("ONRM_FOR_NAVI_EXCEPTION_%1").arg(i), std::current_exception());
        }
    }
}

bool TDarvoManager::HandleMessage(TMessage &aMsg)
{
    // The result tells OnKYTMessage whether to pass the message on, not whether something was done
    // with it: messages unknown here give true as well.
    switch (aMsg.Msg) {
    case RM_USER_CHANGING:
        // The home page drops its content at once, so that the next user does not see the page of
        // the one before.
        if (FHomePage)
            FHomePage->setContent(QString());
        // Lets the next RM_CONTACTLIST_LOADED raise the main form although it already exists.
        FShowMainAfterContactList = true;
        return true;
    case RM_CONTACTLIST_LOADED:
        // Made at the first sign-in; after a change of user (whose close hid it) it comes up
        // again, as at the start.
        if (!DarvoMainForm() || FShowMainAfterContactList)
            if (TFormDarvoMain *form = EnsureDarvoMainForm())
                form->GoOnTop();
        // Cleared after use, so that a later load of the contact list for the same user does not
        // push the main form to the front.
        FShowMainAfterContactList = false;
        return true;
    case RM_CATALOG_PART_READY:
        // With WParam 1 the LParam carries the catalogue client as a pointer. It is kept without
        // being owned, and HandleSettingsChanged prefers it to the client from FLinks.
        if (aMsg.WParam == 1 && aMsg.LParam != 0) {
            FCatalogClient = reinterpret_cast<TBaseCatalogClient *>(aMsg.LParam);
            // The organisation's element and picture are looked up in it.
            if (FHomePage)
                FHomePage->CatalogClient = FCatalogClient;
            // The pages without a real element get theirs from this client.
            InitMonsterFakeElements(FCatalogClient);
        }
        return true;
    case RM_KYTSETTINGS_CHANGED:
        return HandleSettingsChanged();
    case RM_CATALOG_CHANGED:
        HandleCatalogChanged(aMsg);
        return true;
    case RM_FOLLOWED_FORUMS_CHANGED:
        // Nothing to do here; returning true lets the subscribers and navigations react.
        return true;
    case RM_LAST_ACTIVE_ELEMENT:
        // A navigation selected another element (or a tab took the focus): the page the user
        // stays on for a second is remembered.
        RestartLastActiveTimer();
        return true;
    case RM_INFO_PROVIDER_CHANGED:
        if (aMsg.WParam == kHomePageInfoProvider) {
            // The home button and the bar are set together in buildContactsHotBar and cleared
            // together, so testing the button covers FDarvoHotBar too. Showing or hiding a button
            // moves its neighbours, hence the new layout before the repaint.
            if (FGoHomeHotButton && FHomePage) {
                FGoHomeHotButton->setVisible(FHomePage->Enabled());
                FDarvoHotBar->Format(false);
                FDarvoHotBar->Invalidate();
            }
        } else if (aMsg.WParam == kInfoProviderUpdater) {
            UpdateMainMenuBadge();
        }
        return true;
    case RM_INFORMER_RUNNED:
        if (aMsg.WParam == 9) {
            // With exactly one element having expired reminders, its own marks are opened. With
            // none or several, the page of all marks is shown, in each case with the "remind=2;"
            // parameter that showMarksFromAll uses for expired ones.
            TBaseElement *one = FLinks.ElementsWithExpiredReminders() == 1 ? FLinks.OnlyElementWithExpiredReminders() : nullptr;
            ::ShowMainFormPage(bmskContacts, bsskMarks, one ? one : FLinks.FakeElement(QStringLiteral("Все пометки")),
                               QStringLiteral("remind=2;"), true);
        }
        return true;
    // The badge depends on the age of a published update as well as on counts, so it has to be
    // worked out again as time passes, even if nothing else changed.
    case RM_NEW_HOUR:
    case RM_UCB_COUNTS_CHANGED:
    case RM_ALARM_MARKS_UPDATE:
        UpdateMainMenuBadge();
        return true;
    case RM_RUN_ACTION_WITH_ELEMENT:
        return RunActionWithElement(aMsg);
    case RM_SHOW_GLOBAL_FORM_WITH_ACTION:
        return ShowGlobalFormWithAction(aMsg);
    case RM_NEW_UNREAD_MESSAGES_COUNT:
        if (FMsgHotButton) {
            const auto n = static_cast<Integer>(aMsg.WParam);
            // The same number goes in as the normal and as the important count, so each unread
            // message is treated as important.
            FMsgHotButton->setBadge(n, n);
            Log(QStringLiteral("TDarvoManager: messages hot button badge %1").arg(n));
        }
        return true;
    case RM_NEW_UNREAD_NOTICES_COUNT:
        if (FNoticeHotButton) {
            // The two counts measure different things: the first is a number of channels with
            // unread notices, the second a number of important notices. Without navigation data
            // the first is 0.
            const TDarvoNaviData *data = FLinks.NaviData();
            FNoticeHotButton->setBadge(data ? data->ChannelsWithUnreadNotices() : 0, FLinks.ImportantUnreadNotices());
        }
        return true;
    case RM_SIP_PHONE_STATE:
        return HandleSipPhoneState(aMsg);
    default:
        return true;
    }
}

bool TDarvoManager::HandleSettingsChanged()
{
    // Until RM_CATALOG_PART_READY has delivered a client, the one from FLinks is used. With
    // neither there are no settings to read, and false keeps the message from going further.
    TBaseCatalogClient *client = FCatalogClient ? FCatalogClient : FLinks.CatalogClient();
    if (!client)
        return false;
    Log(QStringLiteral("mdv.mngr.RM_KYTSETTINGS_CHANGED"));
    // The home page is loaded again only if its own settings element changed; other settings
    // changes pass without touching it.
    if (FHomePage && GetIsSettingsElementChanged(client, QStringLiteral("DARVO_SETTINGS"))) {
        // User and client are set before the content, so that the content is loaded for the user
        // who is signed in now.
        FHomePage->CurrentUserID = client->CurrentUserID();
        FHomePage->CatalogClient = client;
        FHomePage->loadFromElContent(GetSettingsElementContent(client, QStringLiteral("DARVO_SETTINGS")));
    }
    return true;
}

void TDarvoManager::HandleCatalogChanged(const TMessage &aMsg)
{
    // The organisation of the home page changed: its picture is read again.
    try {
        // Null when there is no home page or its organisation is not known yet; the message then
        // has no effect here.
        TBaseElement *org = FHomePage ? FHomePage->KnownMainCommunityElement() : nullptr;
        const auto *changed = reinterpret_cast<const TElementPtrList *>(aMsg.LParam);
        // WParam 0 stands for any catalogue; otherwise it must be the organisation's own. With
        // WParam 2 and an organisation in catalogue 1 nothing is read again. The list is searched
        // for the very same element pointer.
        if (org && changed && (aMsg.WParam == 0 || static_cast<Integer>(aMsg.WParam) == org->CatID()) && changed->contains(org))
            FHomePage->reloadAfterMainCommunityElementChanged();
    } catch (...) {
        // The exception is logged and dropped, so that trouble with the picture does not keep the
        // catalogue change from the subscribers and navigations.
        LogException(QStringLiteral("TDarvoManager.OnKYTMessage.ERROR while RM_CATALOG_CHANGED: "), std::current_exception());
    }
}

bool TDarvoManager::HandleSipPhoneState(const TMessage &aMsg)
{
    // The button exists only while the contacts window does; without it the message ends here.
    if (!FSIPPhoneButton)
        return false;
    // WParam is unsigned, so it goes through a signed type of the same width to give negative
    // states back as negative numbers. State 1 shows the online picture, 0 the connecting one, and
    // anything else, such as -1, the offline one.
    const auto state = static_cast<Integer>(static_cast<intptr_t>(aMsg.WParam));
    const char *image = state == 1 ? "SVG_SIP_PHONE_ONLINE" : state == 0 ? "SVG_SIP_PHONE_CONNECT" : "SVG_SIP_PHONE_OFFLINE";
    FSIPPhoneButton->SetImageIndex(GetResourceImageIndex(QLatin1String(image), 0, kDarvoHotBarLooks.ImageSize));
    FSIPPhoneButton->Invalidate();
    return true;
}

bool TDarvoManager::RunActionWithElement(TMessage &aMsg)
{
    // A positive result means that another receiver has already carried out the action; doing it
    // again would open a second page.
    if (aMsg.Result > 0)
        return false;
    auto *element = reinterpret_cast<TBaseElement *>(aMsg.WParam);
    // Only the low byte holds the action, so an LParam of 0x105 means action 5.
    const Integer action = static_cast<Integer>(aMsg.LParam & 0xFF);
    // Action 10 is left unclaimed: Result stays as it was and the message goes on to the
    // subscribers and navigations.
    if (action == 10)
        return true;
    // Claims the action before any window is opened, so that a later receiver that checks Result
    // leaves it alone.
    aMsg.Result = 1;
    switch (action) {
    case 2:
        // The conversation opens in the main form if that was the last form activated, as
        // OnFormActivated noted it. A null element goes there too, as the other branch needs an
        // element to open and to log.
        if (FLastActiveFormIsMain || !element) {
            ::ShowMainFormPage(bmskContacts, bsskMessages, element, QString(), true);
        } else {
            FLinks.OpenConversation(element);
            Log(QStringLiteral("OpenFormForUser by ELACT_SHOW_MESSAGES %1").arg(element->ElID()));
        }
        break;
    case 5: ::ShowMainFormPage(bmskContacts, bsskBrowserEditInfo, element, QString(), true); break;
    // The marks action alone passes false for aKeepState and so really switches the main state;
    // the others leave an existing form's list where it is. Unknown actions fall back to the
    // information page.
    case 7: ::ShowMainFormPage(bmskLastMarks, bsskMarks, element, QString(), false); break;
    case 9: ::ShowMainFormPage(bmskContacts, bsskBrowserAddNoticeNews, element, QString(), true); break;
    default: ::ShowMainFormPage(bmskContacts, bsskInfo, element, QString(), true); break;
    }
    return true;
}

bool TDarvoManager::ShowGlobalFormWithAction(TMessage &aMsg)
{
    // Any result other than 0 means the request was already served.
    if (aMsg.Result != 0)
        return false;
    const auto action = static_cast<Integer>(aMsg.WParam);
    // ShowDarvoGlobalSearch tells 3, 4 and 5 apart; 2 reaches its default branch and opens the
    // catalogue page.
    if (action >= 2 && action <= 5) {
        aMsg.Result = 1;
        ShowDarvoGlobalSearch(action, bsskNone, QString());
        return true;
    }
    if (action == 13) {
        aMsg.Result = 1;
        // The home page itself is shown when it is missing, disabled or holds more than a single
        // address. With exactly one address that address is opened directly instead.
        if (!FHomePage || !FHomePage->Enabled() || !FHomePage->IsOnlyOneUrl()) {
            ::ShowMainFormPage(bmskHome, bsskNone, FLinks.FakeElement(QStringLiteral("Домашняя страница")), QString(), false);
            return true;
        }
        const QString url = FHomePage->getFirstUrl();
        // An inner link is tried first; only an address that is not one is loaded as a page in the
        // main form.
        if (!FLinks.OpenInnerLink(url))
            ShowUrlInMainForm(url, nullptr, bmskHome, true);
        // The address has been dealt with completely, so the message is not passed on to the
        // navigations.
        return false;
    }
    if (action == 17) {
        aMsg.Result = 1;
        ::ShowMainFormPage(bmskContacts, bsskUCBNotifications, FLinks.FakeElement(QStringLiteral("Уведомления")), QString(), false);
        return true;
    }
    // Other actions keep their Result of 0 and go on for another receiver to claim.
    return true;
}

void TDarvoManager::ShowDarvoGlobalSearch(Integer aAction, TDarvoSubStateKind aDefSubState, const QString &aSearchText)
{
    // The default page and the search text matter only for action 3; the other actions ignore
    // them.
    switch (aAction) {
    case 3: {
        QString params;
        if (aDefSubState == bsskMessages)
            params = QStringLiteral("defPage=1;");
        else if (aDefSubState == bsskLines)
            params = QStringLiteral("defPage=2;");
        // Quotes are doubled so that the text stays one quoted value. Messages as the default page
        // and the text a"b give defPage=1;searchText="a""b";.
        if (!aSearchText.isEmpty())
            params += QStringLiteral("searchText=\"%1\";").arg(QString(aSearchText).replace(QLatin1Char('"'), QLatin1String("\"\"")));
        ::ShowMainFormPage(bmskContacts, bsskGlobalSearch, FLinks.FakeElement(QStringLiteral("Поиск")), params, true);
        break;
    }
    case 4: ::ShowMainFormPage(bmskLines, bsskGlobalAddLines, FLinks.FakeElement(QStringLiteral("Каналы")), QString(), true); break;
    case 5: ::ShowMainFormPage(bmskApps, bsskGlobalAddApps, FLinks.FakeElement(QStringLiteral("Сервисы")), QString(), true); break;
    default: ::ShowMainFormPage(bmskContacts, bsskGlobalCat, FLinks.FakeElement(QStringLiteral("Справочник")), QString(), true); break;
    }
}

// Shows the marks of one element, or those of all elements when it is null. It switches to the
// marks state instead of keeping the current list.
void TDarvoManager::showMarksFrom(TBaseElement *aElement)
{
    ::ShowMainFormPage(bmskLastMarks, bsskMarks, aElement ? aElement : FLinks.FakeElement(QStringLiteral("Все пометки")),
                       QString(), false);
}

void TDarvoManager::showMarksFromAll(bool aOnlyExpired)
{
    ::ShowMainFormPage(bmskLastMarks, bsskMarks, FLinks.FakeElement(QStringLiteral("Все пометки")),
                       aOnlyExpired ? QStringLiteral("remind=2;") : QString(), false);
}

void TDarvoManager::doOnStartUpApp(const QString &aCmdLine)
{
    // The first match in this order wins, whatever the order on the command line: with both -LINES
    // and -MESSAGES the messages open. The match is case-sensitive, and without any of these words
    // no page is opened.
    if (aCmdLine.contains(QLatin1String("-MESSAGES")))
        ShowMainFormState(bmskLastMsgs);
    else if (aCmdLine.contains(QLatin1String("-LINES")))
        ShowMainFormState(bmskLines);
    else if (aCmdLine.contains(QLatin1String("-SERVISES")))
        ShowMainFormState(bmskApps);
    else if (aCmdLine.contains(QLatin1String("-MARKS")))
        showMarksFrom(nullptr);
}

void TDarvoManager::OnFormActivated(TComponent *aSender)
{
    // RunActionWithElement reads this flag later to choose between the main form and a separate
    // conversation. A sender that is not a form leaves it unchanged.
    if (auto *form = dynamic_cast<TCustomForm *>(aSender))
        FLastActiveFormIsMain = form == DarvoMainForm();
    // Walks a copy, because a handler that adds or removes a navigation would otherwise invalidate
    // the loop over the live list.
    for (TDarvoNavigation *navi : std::vector<TDarvoNavigation *>(FNavigations))
        navi->OnFormActivated(aSender);
}

void TDarvoManager::setReadedNoticeStatus(TComponent *aSender, TBaseElement *aForum, Integer aSerID, Cardinal aNumID,
                                          Cardinal aDate)
{
    // The read state is changed in the data first, and the number of notices changed decides below
    // how the open views follow. One call may mark more than the notice it names.
    const Integer changed = FLinks.MarkNoticeRead(aSender, aForum, static_cast<Cardinal>(aSerID), aNumID, aDate);
    for (TDarvoNavigation *navi : std::vector<TDarvoNavigation *>(FNavigations)) {
        if (TDarvoNavigation::GetNavigationSubStateKind(navi) != bsskLines)
            continue;
        // CreatedView is asked so that only a view that already exists is brought up to date;
        // hidden views and those showing another channel are passed over.
        TWinControl *control = navi->DarvoSubStateView()->CreatedView(bsskLines);
        TDarvoPageView *view = PageViewOf(control);
        if (!view || !control->Visible() || !view->ShowsForum(aForum))
            continue;
        // Tells the view whether the reading happened elsewhere. The view that sent the event is
        // recognised by comparing page views.
        const bool fromOther = PageViewOf(dynamic_cast<TControl *>(aSender)) != view;
        // If 3 notices changed, every matching view marks all up to aDate, the sending one
        // included. If at most 1 changed, only the other views mark that single notice, as it is
        // the sender that reported it.
        if (changed > 1)
            view->MarkNoticesReadUpTo(aDate, fromOther);
        else if (fromOther)
            view->MarkNoticeRead(aSerID, aNumID);
    }
}

void TDarvoManager::saveToIni()
{
    try {
        // The main form may never have been made; the tab histories are stored even so.
        if (TFormDarvoMain *form = DarvoMainForm())
            form->StoreSettings();
        FLinks.StoreTabHistories();
    } catch (...) {
        LogException(QStringLiteral("TDarvoManager.saveToIni"), std::current_exception());
    }
}

void TDarvoManager::RestartLastActiveTimer()
{
    FLastActiveTimer->restart();
}

void TDarvoManager::StoreLastActiveTabElement()
{
    // Only the navigation in the active form counts: a page open in a window behind it is not the
    // one the user stays on.
    TCustomForm *active = TWindowServices::Current() ? Screen().ActiveForm() : nullptr;
    for (TDarvoNavigation *navi : FNavigations) {
        if (navi->Form() != active)
            continue;
        TBaseElement *element = navi->SubSelectedElement();
        if (!element)
            return;
        const TDarvoSubStateKind kind = TDarvoNavigation::GetNavigationSubStateKind(navi);
        const TDarvoNaviData *data = FLinks.NaviData();
        // A messages page is remembered only if its element really is a user, which needs the
        // navigation data; without that data nothing is stored. Pages other than messages and
        // channels are not remembered.
        if (kind == bsskMessages && data && data->IsUser(element))
            FLinks.SetLastActiveConversation(element);
        else if (kind == bsskLines)
            FLinks.SetLastActiveChannel(element);
        return;
    }
}

void TDarvoManager::UpdateMainMenuBadge()
{
    // There is no button before the contacts window is decorated or after it was forgotten.
    if (!FContactFormTLRFBtnMainMenu)
        return;
    try {
        // The normal count stays at -1 unless an update that is neither important nor overdue is
        // waiting.
        Integer normal = -1, important = 0;
        const TDarvoUpdateState update = FLinks.UpdateState();
        // The limit of 2592000 seconds is 30 days of 86400 seconds. An update published 40 days
        // ago, 3456000 seconds, counts as important even if it was not marked so.
        if (update.Available && (update.Important || update.PublishedSecondsAgo > kUpdateOverdueSeconds))
            ++important;
        else if (update.Available)
            normal = 1;
        // Negative counts are raised to 0 so that they cannot eat into the others. An overdue
        // update, 2 elements with expired reminders and 1 important notification make 4.
        important += std::max(0, FLinks.ElementsWithExpiredReminders());
        important += std::max(0, FLinks.ImportantNotifications());
        FContactFormTLRFBtnMainMenu->setBadge(normal, important);
    } catch (...) {
        // A badge that cannot be set leaves the button as it was.
    }
}

// ---------------------------------------------------------------- the contacts window

// n pixels at 96 dpi scaled to the contacts window's own resolution.
static Integer ScaleForDarvoContactsWindow(TWinControl *aForm, Integer n)
{
    // A resolution of 0 or less is replaced by 96, which leaves n unchanged. At 144 dpi, 30 pixels
    // become 45.
    return MulDiv(n, aForm->CurrentPPI() > 0 ? aForm->CurrentPPI() : 96, 96);
}

// The order matters: the styles and picture sets must be there before the controls that use them,
// and the title bar before the status button, which is placed on its panel. The badge comes last
// because it needs the menu button.
void TDarvoManager::decorateContactsWindow(TWinControl *aForm, TPopupMenu *aOwnMenu, TPopupMenu *aStatusMenu)
{
    // The bar's buttons take their text styles from the shared table.
    InitDefRFStyles();
    const Integer imageSize = kDarvoHotBarLooks.ImageSize;
    // The bar's pictures and the popup's come from the shared sets while the manager lives.
    if (!FImagesAcquired) {
        // Acquired once per manager and not once per window, so that a window decorated anew does
        // not add holdings the destructor would not release.
        AcquireResourceImages(imageSize);
        AcquireResourceImages(16);
        FImagesAcquired = true;
    }
    TCustomImageList *images = GetResourceImageList16(imageSize);

    buildContactsTitleBar(aForm, aOwnMenu, images);
    buildContactsStatusButton(aForm, aStatusMenu);
    buildContactsHotBar(aForm, images);
    UpdateMainMenuBadge();
}

void TDarvoManager::buildContactsTitleBar(TWinControl *aForm, TPopupMenu *aOwnMenu, TCustomImageList *aImages)
{
    const auto px = [aForm](Integer n) { return ScaleForDarvoContactsWindow(aForm, n); };
    const Integer imageSize = kDarvoHotBarLooks.ImageSize;
    // The title bar: the main-menu button on its left, the status button on its right.
    FContactTopPanel = new TPanel(aForm);
    // The panel is owned by the form passed in, so the form frees it. MenuContextFor also relies
    // on this owner to tell whether the contacts window is active.
    FContactTopPanel->SetParent(aForm);
    FContactTopPanel->SetAlign(alTop);
    FContactTopPanel->SetBevelOuter(bvNone);
    FContactTopPanel->ShowCaption = false;
    FContactTopPanel->SetColor(kDarvoHotBarLooks.TopColor);

    FContactFormTLRFControl = new TRFControl(aForm);
    FContactFormTLRFControl->SetStyles(GetDefRFStyles());
    FContactFormTLRFControl->SetParent(FContactTopPanel);
    FContactFormTLRFControl->SetAlign(alLeft);
    FContactFormTLRFControl->SetColor(kDarvoHotBarLooks.TopColor);
    FContactFormTLRFControl->Options |= rfoNoClickFocus;
    FContactFormTLRFControl->Items()->SetParaID(RFParaPlain);
    FContactFormTLRFBtnMainMenu = TRFIButton::addButton(FContactFormTLRFControl->Items(), QString(),
                                                        DefRFStyleIds().DefTextWhite, rfbdsColorToolButton);
    FContactFormTLRFBtnMainMenu->SetImageList(aImages);
    FContactFormTLRFBtnMainMenu->SetImageIndex(GetResourceImageIndex(QStringLiteral("SVG_MAIN_MENU_WHITE"), 0, imageSize));
    FContactFormTLRFBtnMainMenu->SetShowCaption(false);
    FContactFormTLRFBtnMainMenu->SetSpace(5);
    FContactFormTLRFBtnMainMenu->SetHint(QStringLiteral("Меню"));
    FContactFormTLRFBtnMainMenu->BadgeObj()->setBadgeOptions(FContactFormTLRFBtnMainMenu, rfbOnlyDot | rfbAutoBlinkImportant);
    // MainMenu() makes the menu on first use, so the button can have it before the main window
    // exists.
    FContactFormTLRFBtnMainMenu->SetDropDownMenu(MainMenu());
    // The bar's own menu is the main window's main menu once that window is there.
    FContactFormTLRFControl->SetPopupMenu(DarvoMainForm() ? MainMenu() : aOwnMenu);
    // The height below is taken from the laid-out content, so the layout has to come first.
    FContactFormTLRFControl->Format(false);
    // Content 20 pixels high at 96 dpi gives max(30, 24) = 30, while content of 32 gives 36, so
    // tall items are not cut off.
    FContactTopPanel->SetHeight(std::max(px(30), FContactFormTLRFControl->TotalHeight() + px(4)));
    FContactFormTLRFControl->SetWidth(px(32));
}

void TDarvoManager::buildContactsStatusButton(TWinControl *aForm, TPopupMenu *aStatusMenu)
{
    // The status button: the own presence's picture and the status menu behind three dots.
    if (!FStatusDropMark)
        FStatusDropMark = std::make_unique<TDarvoStatusDropDots>(nullptr);
    FSBStatusMDarvo = new TWTSpeedButton(aForm);
    FSBStatusMDarvo->SetParent(FContactTopPanel);
    FSBStatusMDarvo->SetAlign(alRight);
    FSBStatusMDarvo->SetFlat(true);
    FSBStatusMDarvo->SetImages(GetResourceImageList16(16));
    FSBStatusMDarvo->SetImageIndex(GetResourceImageIndex(QStringLiteral("SVG_HUMAN_OFFLINE"), 0, 16));
    FSBStatusMDarvo->SetShowCaption(false);
    FSBStatusMDarvo->Font().SetColor(clWhite);
    // The button gets a bare pointer. The manager owns the mark and uses it again for a later
    // contacts window, so it must outlive the button.
    FSBStatusMDarvo->CustomDropMark = FStatusDropMark.get();
    // Without a status menu the dots are not shown, as there would be nothing behind them.
    FSBStatusMDarvo->SetShowDropMark(aStatusMenu != nullptr);
    FSBStatusMDarvo->SetDropDownMenu(aStatusMenu);
    // The window's status menu is built afresh at each pop-up.
    FStatusMenu = aStatusMenu;
    // The handler is attached to a menu the manager does not own, so it is bound to FLifetime and
    // not to the menu's life.
    if (aStatusMenu)
        aStatusMenu->OnPopup = TNotifyEvent(FLifetime, this, &TDarvoManager::OnStatusMenuPopup);
    FSBStatusMDarvo->SetPopupMenu(aStatusMenu);
    FSBStatusMDarvo->SetAdjustAddSpace(ScaleForDarvoContactsWindow(aForm, 6));
    FSBStatusMDarvo->SetAutoWidth(true);
}

void TDarvoManager::buildContactsHotBar(TWinControl *aForm, TCustomImageList *aImages)
{
    const Integer imageSize = kDarvoHotBarLooks.ImageSize;
    // The popup belongs to the manager and is kept when the contacts window is built again; only
    // the bar and its buttons are made anew.
    if (!FPMenuForHotBarBtns) {
        FPMenuForHotBarBtns = std::make_unique<TPopupMenu>(nullptr);
        FPMenuForHotBarBtns->SetImages(GetResourceImageList16(16));
        FPMenuForHotBarBtns->OnPopup = TNotifyEvent(FLifetime, this, &TDarvoManager::HotBarPopup);
    }

    FDarvoHotBar = new TRFControl(aForm);
    FDarvoHotBar->SetStyles(GetDefRFStyles());
    FDarvoHotBar->SetParent(aForm);
    FDarvoHotBar->SetAlign(alBottom);
    FDarvoHotBar->ShowHint = true;
    FDarvoHotBar->SetColor(kDarvoHotBarLooks.Background);
    FDarvoHotBar->Options |= rfoNoClickFocus;
    FDarvoHotBar->Items()->SetParaID(RFParaPlain);
    FDarvoHotBar->Items()->SetContentMargin(TRect(4, 2, 4, 2));
    for (const TDarvoHotBarButtonSpec &spec : kDarvoHotBarButtons) {
        TRFIButton *b = TRFIButton::addButton(FDarvoHotBar->Items(), QString(), DefRFStyleIds().DefTextWhite, rfbdsColorToolButton);
        b->SetImageList(aImages);
        b->SetImageIndex(GetResourceImageIndex(QLatin1String(spec.Image), 0, imageSize));
        b->SetShowCaption(false);
        b->SetHint(QString::fromUtf16(spec.Hint));
        b->SetIntTag(spec.Tag);
        b->SetSpace(6);
        b->SetIndent(4);
        // The marks button has tag 0 like the phone button, so it is recognised by its picture.
        // The phone button gets no popup.
        if ((spec.Tag >= 2 && spec.Tag <= 7) || QLatin1String(spec.Image) == QLatin1String("SVG_TAB_MARKS"))
            b->SetPopupMenu(FPMenuForHotBarBtns.get());
        // The members set here are what the message handlers, clicks and popups compare with, so
        // each button has to end up in the right one.
        const QLatin1String image(spec.Image);
        if (image == QLatin1String("SVG_MAIN_BTN_HOME")) {
            FGoHomeHotButton = b;
            // Hidden while the home page is missing or disabled; RM_INFO_PROVIDER_CHANGED sets it
            // again later.
            b->setVisible(FHomePage && FHomePage->Enabled());
        } else if (image == QLatin1String("SVG_MAIN_BTN_MESSAGES")) {
            FMsgHotButton = b;
        } else if (image == QLatin1String("SVG_MAIN_BTN_FORUMS")) {
            FNoticeHotButton = b;
        } else if (image == QLatin1String("SVG_MAIN_BTN_APPS")) {
            FAppsHotButton = b;
        } else if (image == QLatin1String("SVG_TAB_MARKS")) {
            FMarksHotButton = b;
        } else {
            FSIPPhoneButton = b;
        }
    }
    FDarvoHotBar->OnItemClick = TRFItemEvent(FLifetime, this, &TDarvoManager::OnHotBarClick);
    FDarvoHotBar->Format(false);
    // Read after the layout, which TotalHeight depends on. The smallest height is 34 pixels at 96
    // dpi, or 51 at 144 dpi.
    FDarvoHotBar->SetHeight(std::max(ScaleForDarvoContactsWindow(aForm, 34), FDarvoHotBar->TotalHeight()));
}

void TDarvoManager::mainWindowCreated()
{
    // Puts the main menu in place of the contacts window's own menu, which buildContactsTitleBar
    // uses while there is no main window. Both tests let this run before the contacts window is
    // decorated.
    if (FContactFormTLRFBtnMainMenu)
        FContactFormTLRFBtnMainMenu->SetDropDownMenu(MainMenu());
    if (FContactFormTLRFControl)
        FContactFormTLRFControl->SetPopupMenu(MainMenu());
}

void TDarvoManager::forgetContactsWindow()
{
    // Nothing is deleted here, because the form owns the controls. The pointers have to be cleared
    // before anyone uses them again; the other methods take null to mean that there is no contacts
    // window.
    FContactsOwnName = nullptr;
    FContactFormTLRFControl = nullptr;
    FContactFormTLRFBtnMainMenu = nullptr;
    FContactTopPanel = nullptr;
    FSBStatusMDarvo = nullptr;
    FGoHomeHotButton = FMsgHotButton = FNoticeHotButton = FMarksHotButton = FSIPPhoneButton = FAppsHotButton = nullptr;
    FLastClickedHotButton = nullptr;
    FDarvoHotBar = nullptr;
    FStatusMenu = nullptr;
}

void TDarvoManager::ShowMainState(TDarvoMainStateKind aKind)
{
    ShowMainFormState(aKind);
}

// ---------------------------------------------------------------- the menus

TExPopupMenu *TDarvoManager::MainMenu()
{
    // Made on first use and the same menu after that, so several buttons can share it. It starts
    // without entries, and OnMainMenuPopup fills it.
    if (!FMainMenu) {
        FMainMenu = std::make_unique<TExPopupMenu>(nullptr);
        FMainMenu->Name = QStringLiteral("DarvoMainMenu");
        try {
            // The menu's pictures: the shared vector pictures at 20 pixels.
            FMainMenu->SetImages(GetVGPImageContainer()->getImageList(20));
        } catch (...) {
            // Missing pictures are only logged; the menu still works without them.
            LogException(QStringLiteral("TDarvoManager.MainMenu images"), std::current_exception());
        }
        FMainMenu->BarWidth96Add = 6;
        FMainMenu->OnPopup = TNotifyEvent(FLifetime, this, &TDarvoManager::OnMainMenuPopup);
    }
    return FMainMenu.get();
}

TPopupMenu *TDarvoManager::ContactListPopup()
{
    TExPopupMenu *menu = FRefProcs->ensurePMenuDarvoInContactList();
    // An empty OnPopup is the sign that the menu has not been set up yet, so the pictures and the
    // handler are given to it once.
    if (!menu->OnPopup) {
        // Has its own flag because this menu can be asked for without the contacts window being
        // decorated, and the other way round.
        if (!FMenuImagesAcquired) {
            AcquireResourceImages(16);
            FMenuImagesAcquired = true;
        }
        menu->SetImages(GetResourceImageList16(16));
        menu->OnPopup = TNotifyEvent(FLifetime, this, &TDarvoManager::onPMenuContactFormPopup);
    }
    return menu;
}

TDarvoMenuContext TDarvoManager::MenuContextFor(TPopupMenu *aMenu) const
{
    TDarvoMenuContext context;
    // Opened on a control of the contacts window: its title bar, its status button.
    const auto *control = dynamic_cast<const TControl *>(aMenu ? aMenu->PopupComponent : nullptr);
    // Climbs from the control the menu opened on through its parents. From the status button the
    // first step up reaches FContactTopPanel, so its menu counts as opened from the contacts
    // window.
    for (const TControl *c = control; c && FContactTopPanel; c = c->Parent())
        if (c == FContactTopPanel || c == FContactFormTLRFControl)
            context.FromContactsWindow = true;
    if (aMenu && aMenu->PopupComponent && aMenu->PopupComponent == FContactFormTLRFControl)
        context.FromContactsWindow = true;
    TCustomForm *active = TWindowServices::Current() ? Screen().ActiveForm() : nullptr;
    // The panel was created with the contacts window as its owner, so comparing that owner with
    // the active form answers the question without another pointer.
    context.ContactsWindowActive = active && FContactTopPanel && FContactTopPanel->Owner() == active;
    TFormDarvoMain *main = DarvoMainForm();
    context.MainWindowActive = main && active == main;
    // The main list is looked at only while the main window is active; otherwise
    // MainListShowsContacts keeps its initial value.
    if (context.MainWindowActive && main->DarvoNavi())
        if (TDarvoMainStateAbstract *state = main->DarvoNavi()->DarvoMainStateView())
            context.MainListShowsContacts = state->MainStateKind() == bmskContacts;
    // Read at the moment the menu opens, since the key may be released before an entry is picked.
    context.CtrlHeld = (KeyboardShiftState() & ssCtrl) != 0;
    // A press on a rich-item view that dragged its window: that click shows no menu.
    if (auto *view = dynamic_cast<TRFControl *>(aMenu ? aMenu->PopupComponent : nullptr))
        if (TGraphicControlManager *m = GraphicControlManager())
            context.ClickCancelled = m->getIsCancelOneClick(view);
    // A menu filled by a shortcut's search for its owner's keys.
    if (TExActionList *list = ExActionList())
        context.FromShortcut = list->HandlingShortCut();
    return context;
}

void TDarvoManager::OnMainMenuPopup(TComponent *)
{
    try {
        // The menu is built anew at each pop-up, so its entries follow the active window, the keys
        // held and the present data.
        FLastMenuContext = MenuContextFor(FMainMenu.get());
        BuildMainMenu(FMainMenu.get(), FLinks, FLastMenuContext, TNotifyEvent(FLifetime, this, &TDarvoManager::OnMenuCommand));
    } catch (...) {
        LogException(QStringLiteral("TDarvoManager.OnMainMenuPopup"), std::current_exception());
    }
}

void TDarvoManager::OnStatusMenuPopup(TComponent *)
{
    // The menu pointer is gone once the contacts window was forgotten.
    if (!FStatusMenu)
        return;
    try {
        FLastMenuContext = MenuContextFor(FStatusMenu);
        BuildStatusMenu(FStatusMenu, FLinks, FLastMenuContext, TNotifyEvent(FLifetime, this, &TDarvoManager::OnMenuCommand));
    } catch (...) {
        LogException(QStringLiteral("TDarvoManager.OnStatusMenuPopup"), std::current_exception());
    }
}

void TDarvoManager::onPMenuContactFormPopup(TComponent *)
{
    TPopupMenu *menu = ContactListPopup();
    try {
        // The set of the control the menu opened on (its selected element); on the contacts
        // window's own name, the signed-in user.
        if (menu->PopupComponent && menu->PopupComponent == FContactsOwnName) {
            // Without a users catalogue the element is set to null, so no element left from an
            // earlier menu stays in force.
            TCatalogUsers *users = UsersCatalog();
            SetExActionElement(users ? users->CurrUserElement() : nullptr);
        } else if (menu->PopupComponent) {
            DetectExActionObjFor(menu->PopupComponent);
        }
        // The element for the actions is settled above, before the menu is built. This menu gets
        // the reference procedures instead of the OnMenuCommand handler used for the other two.
        FLastMenuContext = MenuContextFor(menu);
        BuildContactListMenu(menu, *FRefProcs, FLinks, FLastMenuContext);
    } catch (...) {
        LogException(QStringLiteral("TDarvoManager.onPMenuContactFormPopup"), std::current_exception());
    }
}

void TDarvoManager::OnMenuCommand(TComponent *aSender)
{
    ::OnMainMenuCommand(dynamic_cast<TMenuItem *>(aSender), FLinks);
}

void TDarvoManager::OnHotBarClick(TRFItem *aItem)
{
    auto *button = dynamic_cast<TRFIButton *>(aItem);
    if (!button || !FDarvoHotBar)
        return;
    // Kept for HotBarPopup, which fills its menu for this button unless the popup was opened on
    // another one.
    FLastClickedHotButton = button;
    TClickHisory *clicks = GetClickHistory();
    // The click is stored before the question is asked, so that this click counts as the second of
    // a pair. The first click of a pair has by then run its single-click action.
    clicks->storeClick(FDarvoHotBar);
    const bool dbl = clicks->isDblClick(FDarvoHotBar, kHotBarDblClickExtraMs);
    try {
        if (button == FSIPPhoneButton) {
            FLinks.RunAction(QStringLiteral("actShowSIPPhone"));
            return;
        }
        if (button == FMarksHotButton) {
            if (dbl)
                AskShowGlobalFormWithAction(27);
            else
                showMarksFromAll(false);
            return;
        }
        if (button == FMsgHotButton) {
            // A double click opens the conversation made active last; with an empty history it
            // does nothing.
            if (dbl) {
                const std::vector<TBaseElement *> history = FLinks.ConversationHistory();
                if (!history.empty())
                    FLinks.OpenConversation(history.front());
                return;
            }
            const TDarvoNaviData *data = FLinks.NaviData();
            TBaseElement *newest = data ? data->NewestUnreadUser() : nullptr;
            // Without unread messages there is nobody to jump to, and the button falls through to
            // its main state at the end.
            if (newest) {
                // A single sender's conversation is opened directly. With two or more, the main
                // form shows the last messages with the newest sender selected, so that the others
                // are in view.
                if (data->UsersWithUnreadMessages() == 1)
                    FLinks.OpenConversation(newest);
                else
                    ::ShowMainFormPage(bmskLastMsgs, bsskMessages, newest, QString(), false);
                // Stored at once, without waiting for the timer that remembers pages the user
                // stays on.
                FLinks.SetLastActiveConversation(newest);
                return;
            }
        }
        if (button == FGoHomeHotButton) {
            // Left to the handling of action 13, which chooses between the home page and its only
            // address.
            AskShowGlobalFormWithAction(13);
            return;
        }
        // Reached by the buttons that carry a main state as their tag, the messages button without
        // unread messages included.
        ShowMainState(static_cast<TDarvoMainStateKind>(button->IntTag()));
    } catch (...) {
        LogException(QStringLiteral("TDarvoManager.OnHotBarClick"), std::current_exception());
    }
}

void TDarvoManager::HotBarPopup(TComponent *)
{
    TPopupMenu *menu = FPMenuForHotBarBtns.get();
    // Emptied at each pop-up, since the one menu serves several buttons and the entries of the
    // last one must not stay.
    menu->Items()->Clear();
    // Opened by a right click on a button: that button decides.
    if (FDarvoHotBar && menu->PopupComponent == FDarvoHotBar)
        if (auto *clicked = dynamic_cast<TRFIButton *>(FDarvoHotBar->LastClickedItem()))
            FLastClickedHotButton = clicked;
    // The messages and channels buttons are filled here. For the marks button the menu itself
    // travels in the message's LParam, for a receiver to fill. For other buttons the menu stays
    // empty.
    if (FLastClickedHotButton == FMsgHotButton)
        FillHotButtonMenu(menu, 1);
    else if (FLastClickedHotButton == FNoticeHotButton)
        FillHotButtonMenu(menu, 2);
    else if (FLastClickedHotButton == FMarksHotButton)
        SendKYTMessage(RM_FILL_HOT_BAR_POPUP, 18, reinterpret_cast<LPARAM>(menu));
}

bool TDarvoManager::FillHotButtonMenu(TPopupMenu *aMenu, Integer aKind)
{
    if (aKind != 1 && aKind != 2)
        return false;
    // The conversations (channels) made active last, then those waiting with unread messages
    // (important unread notices) that are not among them.
    std::vector<TBaseElement *> elements = aKind == 1 ? FLinks.ConversationHistory() : FLinks.ChannelHistory();
    // Channels leave this list empty, because theirs come from ChannelsWithImportantUnread below.
    // With the history A, B and unread messages from B and C, the menu lists A, B, C.
    const std::vector<std::pair<TBaseElement *, Integer>> unread = aKind == 1 ? FLinks.UsersWithUnread()
                                                                             : std::vector<std::pair<TBaseElement *, Integer>>();
    for (const auto &[element, count] : unread)
        if (std::find(elements.begin(), elements.end(), element) == elements.end())
            elements.push_back(element);
    if (aKind == 2)
        for (TBaseElement *channel : FLinks.ChannelsWithImportantUnread())
            if (std::find(elements.begin(), elements.end(), channel) == elements.end())
                elements.push_back(channel);
    const TDarvoNaviData *data = FLinks.NaviData();
    const TNotifyEvent onClick(FLifetime, this, &TDarvoManager::HotBarMenuItemClick);
    for (TBaseElement *element : elements) {
        if (!element)
            continue;
        Integer count = 0;
        bool important = false;
        QString name, image;
        if (aKind == 1) {
            name = QStringLiteral("open_msg_%1").arg(element->ElID());
            // The person's presence picture, as the status menu shows it.
            if (auto *user = dynamic_cast<TUserElement *>(element)) {
                // Do not disturb is an extra flag beside the online state. It replaces the picture
                // only for someone online; a person offline with the flag still appears as
                // offline.
                Integer status = user->LineStatus();
                if (status == usOnline && user->LineStatusEx().Contains(ulseDND))
                    status = usDnd;
                image = DarvoStatusImageName(status);
            }
            // An element from the history that is not in the unread list keeps a count of 0.
            for (const auto &[user, n] : unread)
                if (user == element)
                    count = n;
        } else {
            name = QStringLiteral("open_forum_%1_%2").arg(element->CatID()).arg(element->ElID());
            image = QStringLiteral("SVG_TAB_FORUMS_DARK");
            Integer importantCount = 0;
            const Integer all = data ? data->UnreadNoticesOf(element, importantCount) : 0;
            // Important notices take over the badge: of 5 unread with 2 important, the badge shows
            // 2 as important; with none important it shows 5 as normal.
            important = importantCount > 0;
            count = important ? importantCount : all;
        }
        TMenuItem *item = EnsureMenuItem(aMenu, name, element->ShownViewName(), true, false, QString(), image, onClick);
        if (!item)
            continue;
        // The entry carries the element as a bare pointer, which HotBarMenuItemClick casts back.
        // Filling the menu afresh at each pop-up keeps old pointers from piling up in it.
        item->Tag = reinterpret_cast<std::intptr_t>(element);
        SetMenuItemBadge(item, std::max<Integer>(0, count), important, false);
    }
    return true;
}

void TDarvoManager::HotBarMenuItemClick(TComponent *aSender)
{
    auto *item = dynamic_cast<TMenuItem *>(aSender);
    if (!item)
        return;
    auto *element = reinterpret_cast<TBaseElement *>(item->Tag);
    try {
        // The start of the name given in FillHotButtonMenu decides what the pointer in Tag is
        // opened as, so both places have to use the same words.
        if (item->Name.startsWith(QLatin1String("open_msg_")))
            FLinks.OpenConversation(element);
        else if (item->Name.startsWith(QLatin1String("open_forum_")))
            ::ShowMainFormPage(bmskLines, bsskLines, element, QString(), false);
    } catch (...) {
        LogException(QStringLiteral("TDarvoManager.HotBarMenuItemClick"), std::current_exception());
    }
}

void TDarvoManager::OpenHomePageLink(const QString &aUrl)
{
    if (aUrl.isEmpty())
        return;
    try {
        // Addresses that are not inner links are handed to OpenUrl. Exceptions are logged and go
        // no further than this call.
        if (!FLinks.OpenInnerLink(aUrl))
            FLinks.OpenUrl(aUrl);
    } catch (...) {
        LogException(QStringLiteral("TDarvoManager.OpenHomePageLink"), std::current_exception());
    }
}

// ---------------------------------------------------------------- dragging into editors

QString MakeElementBBCodeLink(const TBaseElement *aElement)
{
    if (!aElement)
        return QString();
    QString link;
    // Categories 1, 4 and 10 are written with their view name, category 2 with first and family
    // name. Any other category gives an empty text, which DarvoDropText leaves out.
    switch (aElement->CatID()) {
    case 1:
    case 4:
    case 10:
        GetElementInfoInnerLink(aElement, QString(), link);
        // Both values are put in by one call to arg, so a %2 inside the link stays as it is and is
        // not replaced by the name.
        return QStringLiteral("[url=%1]%2[/url]").arg(link, aElement->GetViewName());
    case 2:
        if (const auto *user = dynamic_cast<const TUserElement *>(aElement)) {
            GetElementInfoInnerLink(aElement, QString(), link);
            return QStringLiteral("[url=%1]%2 %3[/url]").arg(link, user->FirstName(), user->FamilyName());
        }
        return QString();
    default:
        return QString();
    }
}

QString DarvoDropText(const std::vector<TBaseElement *> &aElements, const QStringList &aLinks)
{
    // Links win over elements: if there are any, the elements are ignored. Two links x and y give
    // "x, y".
    if (!aLinks.isEmpty())
        return aLinks.join(QStringLiteral(", "));
    QStringList parts;
    for (const TBaseElement *e : aElements) {
        const QString part = MakeElementBBCodeLink(e);
        // Elements without a link text are dropped, so that no empty places remain between the
        // commas.
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QStringLiteral(", "));
}

bool DarvoDragAccepts(const std::vector<TBaseElement *> &aElements, bool aHasLinks)
{
    if (aHasLinks)
        return true;
    // One usable element is enough to accept the drag. The categories must match those of
    // MakeElementBBCodeLink, or a drag could be accepted that then yields no text.
    return std::any_of(aElements.begin(), aElements.end(), [](const TBaseElement *e) {
        if (!e)
            return false;
        const Integer cat = e->CatID();
        return cat == 1 || cat == 2 || cat == 4 || cat == 10;
    });
}

// ---------------------------------------------------------------- drags into the editors

namespace {

// The first text editor inside a control (the composer's rich edit), the control itself
// when it is one.
TCustomMemo *DarvoFindTextEditor(TControl *aControl)
{
    // Searches depth first in the order of the children, so the first editor found wins if a
    // control holds several.
    if (auto *memo = dynamic_cast<TCustomMemo *>(aControl))
        return memo;
    if (auto *win = dynamic_cast<TWinControl *>(aControl))
        for (Integer i = 0; i < win->ControlCount(); ++i)
            if (TCustomMemo *memo = DarvoFindTextEditor(win->Controls(i)))
                return memo;
    return nullptr;
}

} // namespace

// Serves both the drag-over and the drop, so the pointer's answer and the text inserted follow the
// same rules. Selected text is taken from editors and views; any other source is asked for its
// elements.
QString TDarvoManager::DropTextFrom(TComponent *aSender, TComponent *aSource, bool &aAccept)
{
    aAccept = false;
    // An editor does not take its own text: dropping a selection onto the editor it comes from is
    // refused.
    if (!aSource || aSource == aSender)
        return QString();
    if (auto *memo = dynamic_cast<TCustomMemo *>(aSource)) {
        // Without a selection there is nothing to drop, so the source is refused although it is of
        // a known kind.
        aAccept = memo->SelLength() > 0;
        return memo->SelText();
    }
    if (auto *edit = dynamic_cast<TCustomEdit *>(aSource)) {
        aAccept = edit->SelLength() > 0;
        return edit->SelText();
    }
    if (auto *view = dynamic_cast<TRFControl *>(aSource)) {
        const QString text = view->GetSelText();
        aAccept = !text.isEmpty();
        return text;
    }
    TExActionList *list = ExActionList();
    if (!list)
        return QString();
    // The detecting handlers create the object and ownership comes to this method, which frees it
    // at the end. The texts are built before that.
    std::unique_ptr<TDragBaseObj> set;
    if (!list->DetectEvents().RunDetectDragObjEvents(aSender, aSource, set) || !set)
        return QString();
    std::vector<TBaseElement *> elements;
    for (Integer i = 0; i < set->CountElements(); ++i)
        elements.push_back(set->GetElementByIndex(i));
    aAccept = DarvoDragAccepts(elements, !set->Links().isEmpty());
    return DarvoDropText(elements, set->Links());
}

void TDarvoManager::OnDefCustomEditVCLDragOver(TComponent *aSender, TComponent *aSource, Integer, Integer, TDragState, bool &aAccept)
{
    try {
        // Only the answer in aAccept is wanted while the pointer moves; the text is thrown away
        // and worked out again at the drop.
        DropTextFrom(aSender, aSource, aAccept);
    } catch (...) {
        // DropTextFrom may have set the answer before it failed, so it is put back to a refusal.
        aAccept = false;
        LogException(QStringLiteral("TDarvoManager.OnDefCustomEditVCLDragOver"), std::current_exception());
    }
}

void TDarvoManager::OnDefCustomEditVCLDragDrop(TComponent *aSender, TComponent *aSource, Integer X, Integer Y)
{
    try {
        bool accept = false;
        QString text = DropTextFrom(aSender, aSource, accept);
        auto *memo = dynamic_cast<TCustomMemo *>(aSender);
        // The drop ends quietly if the target is no memo or the source gives no text.
        if (!memo || text.isEmpty())
            return;
        // The text goes where it was dropped, apart from what stands before it.
        const Integer pos = std::max(0, memo->CharFromPos(X, Y));
        // Runs after the position was raised to at least 0. A text "abc" dropped at position 12
        // goes in as " abc"; at position 0 no space is added.
        if (pos != 0)
            text.prepend(QLatin1Char(' '));
        memo->SetSelStart(pos);
        // An empty selection at the drop position makes SetSelText insert; any length left over
        // would replace existing text.
        memo->SetSelLength(0);
        memo->SetSelText(text);
        if (memo->CanFocus())
            memo->SetFocus();
    } catch (...) {
        LogException(QStringLiteral("TDarvoManager.OnDefCustomEditVCLDragDrop"), std::current_exception());
    }
}

void TDarvoManager::attachEditorDrag(TWinControl *aControl)
{
    // Takes a whole composer as well as a bare editor. Without an editor inside, nothing is
    // attached. Handlers already set on the editor are replaced.
    if (TCustomMemo *memo = DarvoFindTextEditor(aControl)) {
        memo->OnDragOver = TDragOverEvent(FLifetime, this, &TDarvoManager::OnDefCustomEditVCLDragOver);
        memo->OnDragDrop = TDragDropEvent(FLifetime, this, &TDarvoManager::OnDefCustomEditVCLDragDrop);
    }
}

void TDarvoManager::OnDetectDragObjEvent(TComponent *, TComponent *aSource, std::unique_ptr<TDragBaseObj> &aDragObj, bool &aDone)
{
    auto *control = dynamic_cast<TControl *>(aSource);
    if (!control)
        return;
    TCustomForm *form = nullptr;
    // Climbs to the form that holds the source, because the navigations are matched by their form.
    for (TControl *c = control; c && !form; c = c->Parent())
        form = dynamic_cast<TCustomForm *>(c);
    for (TDarvoNavigation *navi : FNavigations) {
        if (!form || navi->Form() != form)
            continue;
        const TDarvoNavigation::TSelectionTarget target = navi->findSelectedElement(control);
        TBaseGroup *group = target.Group ? target.Group->ContactGroup() : nullptr;
        // With nothing selected under the control, aDone and the drag object are left as they
        // were.
        if (!target.Element && !group)
            return;
        aDone = true;
        // An object made by an earlier handler is filled further and not replaced.
        if (!aDragObj)
            aDragObj = std::make_unique<TDragBaseObj>();
        if (!group) {
            aDragObj->SetActiveElement(target.Element);
            return;
        }
        // A group stands for its bound element, or else for all its people; the menus act on
        // the group itself.
        if (TBaseElement *bound = group->BindedElement()) {
            aDragObj->SetActiveElement(bound);
        } else {
            // Rows that are no contacts or have no element are skipped, so the drag object
            // receives no null elements.
            for (Integer i = 0; i < target.Group->Count(); ++i)
                if (auto *row = dynamic_cast<TRFIContact *>(target.Group->GetItemByIndex(i)); row && row->element)
                    aDragObj->AddElement(row->element, true);
        }
        // A void pointer has to be cast back to the very type it was made from. Going through
        // TBaseContact fixes that type, so readers of ExtendedActiveObject must cast it to
        // TBaseContact first and not straight to TBaseGroup.
        aDragObj->ExtendedActiveObject = static_cast<void *>(static_cast<TBaseContact *>(group));
        return;
    }
}
