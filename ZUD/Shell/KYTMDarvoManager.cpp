#include "ZUD/Shell/KYTMDarvoManager.h"

#include "SDK/Controls/ResourceImages.h"
#include "SDK/Log.h"
#include "SDK/Presentity.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/NamedActions.h"
#include "platform/ui/Menus.h"

#include <algorithm>

namespace {

// What one action of the set shows for a set, and the page it opens.
struct TMDarvoActionState
{
    QString Caption;
    Integer ImageIndex = -1;
    QString ShortCut;
    bool Enabled = false;
    bool Visible = false;
    bool HasPage = false;
    TDarvoMainStateKind MainState = bmskNone;
    TDarvoSubStateKind SubState = bsskNone;
    TBaseElement *Element = nullptr;
    bool KeepState = false;
};

Integer MDarvoImage(const char *aResource, Integer aCell)
{
    try {
        return GetResourceImageIndex(QString::fromLatin1(aResource), aCell, 16);
    } catch (...) {
        return -1;
    }
}

void MDarvoPage(TMDarvoActionState &aState, TDarvoMainStateKind aMain, TDarvoSubStateKind aSub, TBaseElement *aElement)
{
    aState.HasPage = true;
    aState.MainState = aMain;
    aState.SubState = aSub;
    aState.Element = aElement;
}

// The element whose history opens: the active one, else the set's user; a deleted user
// stands for his organisation when it is known.
TBaseElement *HistoryElement(TDragBaseObj *aSet)
{
    TBaseElement *el = GetActiveElementOf(aSet);
    if (el && el->CatID() != 1 && el->CatID() != kUsersCatalogID)
        el = aSet->GetElementByCatalogID(2);
    if (el && el->IsDeleted()) {
        auto *user = dynamic_cast<TUserElement *>(el);
        el = user && user->IsOrgDetected() ? user->OrgElement() : nullptr;
    }
    return el;
}

bool IsReadableChannel(TBaseElement *aElement)
{
    if (auto *forum = dynamic_cast<TForumElement *>(aElement))
        if (forum->IsPermited() && !forum->IsDeleted())
            return true;
    return IsElementInMyLines(aElement);
}

} // namespace

TKYTMDarvoManager::TKYTMDarvoManager(TComponent *aOwner) : TComponent(aOwner)
{
    FActionList = AcquireNamedActions(this, ActionNames(), TDetectActionEvent(this, &TKYTMDarvoManager::DetectAction));
}

TKYTMDarvoManager::~TKYTMDarvoManager()
{
    ReleaseExActionList(this);
}

const std::vector<const char *> &TKYTMDarvoManager::ActionNames()
{
    static const std::vector<const char *> names = {
        "actRunMDarvoMainFormShow", "actRunMDarvoShowContacts", "actRunMDarvoShowLastMessages",
        "actRunMDarvoShowForums",   "actRunMDarvoShowApps",     "actViewHistoryFrom",
        "actFillMenuForums",        "actRunBoardBySender",      "actRunInformationByElement",
    };
    return names;
}

void TKYTMDarvoManager::DetectAction(TBasicAction *aAction, TComponent *aTarget, TDragBaseObj *aDragObj, bool aRunNow, bool &aHandled)
{
    const QString name = aAction->Name;
    TMDarvoActionState s;
    if (name == QLatin1String("actViewHistoryFrom")) {
        if (TBaseElement *el = HistoryElement(aDragObj)) {
            s.Enabled = s.Visible = true;
            const bool self = el->CatID() == kUsersCatalogID && el->ElID() == CurrentUserID();
            s.Caption = self ? QStringLiteral("История переписки") : QStringLiteral("История переписки c ") + GetElementQuotedViewName(el);
            s.ImageIndex = MDarvoImage("BTN_ACT_SEND_VIEW_MSG", 0);
            s.ShortCut = QStringLiteral("Shift+F4");
            MDarvoPage(s, bmskLastMsgs, bsskMessages, el);
        }
    } else if (name == QLatin1String("actRunBoardBySender")) {
        TBaseElement *el = GetActiveElementOf(aDragObj);
        // Only a channel's messages open here; for anyone else the action is left to the
        // boards, whose classic page lists a sender's notices.
        if (!el || !IsReadableChannel(el))
            return;
        s.Enabled = s.Visible = true;
        s.Caption = QStringLiteral("Сообщения в канале ") + (el ? GetElementQuotedViewName(el) : QString());
        s.ImageIndex = MDarvoImage("DARVO_MAIN_MENU", 3);
        MDarvoPage(s, bmskLines, bsskLines, el);
    } else if (name == QLatin1String("actRunInformationByElement")) {
        TBaseElement *el = GetActiveElementOf(aDragObj);
        // The stand-in of a page without an element (the local catalogue's "Справочник",
        // "Поиск"...) has nothing to show: its key is left to the catalogue window.
        if (el && el->CatID() == -1)
            el = nullptr;
        s.Enabled = s.Visible = el != nullptr;
        s.Caption = QStringLiteral("Справочник");
        s.ImageIndex = MDarvoImage("DARVO_MAIN_MENU", 9);
        s.ShortCut = QStringLiteral("Ctrl+F1");
        MDarvoPage(s, bmskContacts, bsskInfo, el);
        // An open main window keeps its state and only selects the element.
        s.KeepState = true;
    } else if (name == QLatin1String("actRunMDarvoShowLastMessages")) {
        s.Enabled = s.Visible = true;
        s.Caption = QStringLiteral("Сообщения");
        s.ImageIndex = MDarvoImage("DARVO_MAIN_MENU", 2);
        MDarvoPage(s, bmskLastMsgs, bsskMessages, nullptr);
    } else if (name == QLatin1String("actRunMDarvoShowForums")) {
        s.Enabled = s.Visible = true;
        MDarvoPage(s, bmskLines, bsskMessages, nullptr);
    } else if (name == QLatin1String("actRunMDarvoShowContacts")) {
        s.Enabled = s.Visible = true;
        MDarvoPage(s, bmskContacts, bsskMessages, nullptr);
    } else if (name == QLatin1String("actFillMenuForums")) {
        auto *item = dynamic_cast<TMenuItem *>(aTarget);
        if (!item)
            return;
        s.Caption = QStringLiteral("Каналы");
        if (UserSignedIn())
            FillForumsMenu(item);
        else
            item->Clear();
        s.Enabled = s.Visible = item->Count() > 0;
        item->SetCaption(s.Caption);
        item->SetEnabled(s.Enabled);
        item->SetVisible(s.Visible);
    } else {
        return;
    }
    aHandled = true;
    // Nobody signed in: no page of the main window has anything to show.
    if (!UserSignedIn())
        s.Enabled = s.Visible = false;

    if (aRunNow) {
        if (s.HasPage && s.Enabled && s.Visible)
            ShellLinks().ShowMainFormPage(s.MainState, s.SubState, s.Element, QString(), s.KeepState);
        return;
    }
    if (auto *action = dynamic_cast<TCustomAction *>(aAction)) {
        action->SetCaption(s.Caption);
        action->SetImageIndex(s.ImageIndex);
        action->SetEnabled(s.Enabled);
        action->SetShortCut(TextToShortCut(s.ShortCut));
        action->SetVisible(s.Visible && !s.Caption.isEmpty());
    }
}

void TKYTMDarvoManager::FillForumsMenu(TMenuItem *aItem)
{
    aItem->Clear();
    std::vector<TBaseElement *> channels = FollowedChannels();
    std::erase(channels, nullptr);
    std::stable_sort(channels.begin(), channels.end(),
                     [](const TBaseElement *a, const TBaseElement *b) { return CompareElementsByPriorityAndName(a, b) < 0; });
    TShellLinks &links = ShellLinks();
    Integer total = 0;
    for (TBaseElement *channel : channels) {
        auto *item = new TMenuItem();
        item->SetCaption(channel->ShownViewName());
        item->Tag = reinterpret_cast<std::intptr_t>(channel);
        item->OnDrawItem = aItem->OnDrawItem;
        item->OnMeasureItem = aItem->OnMeasureItem;
        const Integer unread = std::max(UnreadNoticesFor(channel), 0);
        total += unread;
        item->SetImageIndex(links.ForumIndicationsImage(unread, 0, false));
        item->OnClick = TNotifyEvent(this, &TKYTMDarvoManager::OnForumsMenuItemClick);
        aItem->Add(item);
    }
    aItem->SetImageIndex(links.ForumIndicationsImage(total, 0, false));
    if (!channels.empty()) {
        auto *line = new TMenuItem();
        line->SetCaption(QStringLiteral("-"));
        line->OnDrawItem = aItem->OnDrawItem;
        line->OnMeasureItem = aItem->OnMeasureItem;
        aItem->Add(line);
    }
}

void TKYTMDarvoManager::OnForumsMenuItemClick(TComponent *aSender)
{
    auto *item = dynamic_cast<TMenuItem *>(aSender);
    if (!item || !item->Tag)
        return;
    try {
        ShellLinks().ShowMainFormPage(bmskLines, bsskLines, reinterpret_cast<TBaseElement *>(item->Tag), QString(), false);
    } catch (...) {
        LogException(QStringLiteral("TKYTMDarvoManager.OnForumsMenuItemClick"), std::current_exception());
    }
}

std::vector<TBaseElement *> TKYTMDarvoManager::FollowedChannels()
{
    TPresentityElements list;
    if (TPresentity *presentity = GetPresentity())
        presentity->fillMyForums(list);
    return list;
}

Integer TKYTMDarvoManager::UnreadNoticesFor(TBaseElement *aChannel)
{
    if (const Integer counted = ShellLinks().UnreadNoticesFor(aChannel); counted >= 0)
        return counted;
    auto *board = dynamic_cast<TForumElement *>(aChannel);
    return board ? board->CountOfNew() : 0;
}

Integer TKYTMDarvoManager::CurrentUserID() const
{
    TShellServices *set = TShellServices::Current();
    return set && set->CatalogClient ? set->CatalogClient->CurrentUserID() : 0;
}

bool TKYTMDarvoManager::UserSignedIn() const
{
    const Integer id = CurrentUserID();
    return id > 0 && id != kDemoUserID;
}

TKYTMDarvoManager *AcquireKYTMDarvoManager()
{
    TShellServices &set = TShellServices::Required();
    if (!set.MDarvoManager)
        set.MDarvoManager = std::make_unique<TKYTMDarvoManager>();
    ++set.MDarvoManagerRefs;
    return static_cast<TKYTMDarvoManager *>(set.MDarvoManager.get());
}

void ReleaseKYTMDarvoManager()
{
    TShellServices *set = TShellServices::Current();
    if (!set || !set->MDarvoManager)
        return;
    if (--set->MDarvoManagerRefs <= 0) {
        set->MDarvoManagerRefs = 0;
        set->MDarvoManager.reset();
    }
}
