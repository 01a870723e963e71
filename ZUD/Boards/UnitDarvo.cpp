/*
 * Keeps the signed-in user's partners, feeds them to the catalogue client, and serves the
 * notification actions and templates. Messages reach OnKYTMessage, which has ResolvePartners read
 * the online object; SetPartners then compares the new set with FPartners and marks the affected
 * users. The client set by SetCatalogClient calls back for the partner set and for cutting
 * contents. Menu actions come in through DetectAction, which either dresses an action or runs it.
 */
#include "ZUD/Boards/UnitDarvo.h"

#include "SDK/AppPaths.h"
#include "SDK/AppTime.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/TagAttribs.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Boards/Data/BoardsDataServices.h"
#include "ZUD/Boards/Data/UnitUserCallBack.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/ElContentAccess.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/FeatureActions.h"
#include "ZUD/UIServices/NamedActions.h"
#include "platform/ui/ActnList.h"

#include <QStringView>

namespace {

constexpr Integer kDarvoMenuIconSize = 16;

} // namespace

// For "5, x,0,7" the result is 5 and 7: spaces are trimmed, "x" is no number and 0 is below 1.
// Duplicates stay in here; SetPartners drops them by using a set.
std::vector<Integer> ParsePartnerIDs(const QString &aText)
{
    std::vector<Integer> ids;
    for (QStringView part : QStringView(aText).split(u',')) {
        bool ok = false;
        const int id = part.trimmed().toInt(&ok);
        if (ok && id >= 1)
            ids.push_back(id);
    }
    return ids;
}

// Without a client there is nobody to compare with, so the person counts as a stranger.
int GetPartnerLevel(TBaseCatalogClient *aClient, Integer aUserID, const QString &aContent)
{
    if (!aClient)
        return DARVO_LEVEL_OTHER;
    return ElContentAccessLevel(aUserID, aContent, aClient->MakeContentAccess());
}

void CorrectElContent(QString &aContent, int aLevel)
{
    aContent = RewritePrivateSections(aContent, aLevel, GetUTCUnixNow());
}

TDarvo *Darvo()
{
    auto *set = TBoardsDataServices::Current();
    return set ? set->Darvo : nullptr;
}

TDarvo::TDarvo(TKYTUserCallBack *aUserCallBack, TComponent *aOwner) : TComponent(aOwner), FUserCallBack(aUserCallBack)
{
    // Both actions share one handler, which tells them apart by name.
    FExActionList = AcquireNamedActions(this, {kDarvoNotificationsAction, kBoardBySenderAction},
                                        TDetectActionEvent(this, &TDarvo::DetectAction));
    FKYTEvents = std::make_unique<TKYTEvents>();
    FKYTEvents->SetOnKYTMessage([this](TComponent *aSender, TMessage &aMsg) { OnKYTMessage(aSender, aMsg); });
    if (auto *set = TBoardsDataServices::Current())
        set->Darvo = this;
}

// The registration is cleared only if it still points here, since a later manager may have taken
// the place. The client's callbacks go next because one of them captures this object, then the
// message subscription, which captures it too.
TDarvo::~TDarvo()
{
    if (auto *set = TBoardsDataServices::Current(); set && set->Darvo == this)
        set->Darvo = nullptr;
    SetCatalogClient(nullptr);
    FKYTEvents.reset();
    ReleaseExActionList(this);
}

// Called with aRunNow false to set an action's look and with true to run it. aHandled is set only
// for the two known names, compared without regard to case; for others it is left untouched.
void TDarvo::DetectAction(TBasicAction *aAction, TComponent *, TDragBaseObj *aDragObj, bool aRunNow, bool &aHandled)
{
    if (!aAction)
        return;
    if (aAction->Name.compare(QLatin1String(kBoardBySenderAction), Qt::CaseInsensitive) == 0) {
        aHandled = true;
        DetectBoardBySender(aAction, aDragObj, aRunNow);
        return;
    }
    if (aAction->Name.compare(QLatin1String(kDarvoNotificationsAction), Qt::CaseInsensitive) != 0)
        return;
    aHandled = true;
    if (aRunNow) {
        AskShowGlobalFormWithAction(DARVO_NOTIFICATIONS_PAGE);
        return;
    }
    if (auto *action = dynamic_cast<TCustomAction *>(aAction)) {
        action->SetCaption(QStringLiteral("Уведомления"));
        action->SetImageIndex(GetResourceImageIndex(QStringLiteral("SVG_DARVO_NOTIFICATION_ICON_YELLOW"), 0, kDarvoMenuIconSize));
        action->SetEnabled(true);
        action->SetShortCut(0);
        action->SetVisible(true);
    }
}

// On a run the caption, image and shortcut are left alone, but visibility is worked out again and
// the sender is checked anew, so a run without a suitable sender does nothing.
void TDarvo::DetectBoardBySender(TBasicAction *aAction, TDragBaseObj *aDragObj, bool aRunNow)
{
    // People, organisations and departments write notices; boards are no senders. Without
    // the user's organisation there is no board page to filter.
    TBaseElement *sender = GetActiveElementOf(aDragObj);
    const Integer cat = sender ? sender->CatID() : 0;
    const bool applies = sender && (cat == 1 || cat == 2 || cat == 10) && HasCurrentUserGUID();
    if (auto *action = dynamic_cast<TCustomAction *>(aAction)) {
        const QString caption = QStringLiteral("Сообщения в ленте от ") + (sender ? GetElementQuotedViewName(sender) : QString());
        if (!aRunNow) {
            action->SetCaption(caption);
            action->SetImageIndex(applies ? GetResourceImageIndex(QStringLiteral("DARVO_MAIN_MENU"), 3, kDarvoMenuIconSize) : -1);
            action->SetShortCut(0);
        }
        action->SetVisible(applies);
        action->SetEnabled(applies && !action->Caption().isEmpty());
    }
    if (aRunNow && applies && OnShowBoardBySender)
        OnShowBoardBySender(sender);
}

// The outer try is for reading the row: the overload for a row already read catches its own
// exceptions. Both paths give DARVO_SKIN_FAILED and empty content.
int TDarvo::GetFilledSkin(const TBridgeSelect &aSelect, QString &aContent)
{
    try {
        return GetFilledSkin(ReadUCBRow(aSelect), aContent);
    } catch (...) {
        LogException(QStringLiteral("FillSkin"), std::current_exception());
        aContent.clear();
        return DARVO_SKIN_FAILED;
    }
}

int TDarvo::GetFilledSkin(const TUCBRow &aRow, QString &aContent)
{
    aContent.clear();
    if (!FUserCallBack)
        return -1;
    try {
        TTagAttribs values;
        const int result = FUserCallBack->FillSkin(aRow, values, aContent);
        // A non-zero code is logged and returned, with the content left as FillSkin made it; only
        // an exception clears it.
        if (result != 0)
            Log(QStringLiteral("FillSkin error ") + QString::number(result));
        return result;
    } catch (...) {
        LogException(QStringLiteral("FillSkin"), std::current_exception());
        aContent.clear();
        return DARVO_SKIN_FAILED;
    }
}

// The previous client is written to when its callbacks are removed, so it must still be alive when
// another client or nullptr is set.
void TDarvo::SetCatalogClient(TBaseCatalogClient *aClient)
{
    if (FClient == aClient)
        return;
    if (FClient) {
        FClient->GetPartnerIDs = nullptr;
        FClient->CorrectStoredElContent = nullptr;
    }
    FClient = aClient;
    if (!FClient)
        return;
    // The store asks on the main thread before each batch: a copy goes with the batch.
    FClient->GetPartnerIDs = [this] { return FPartners; };
    // The level comes from the store's own copy of who may see what, so the cut reads
    // nothing shared on the decoding thread.
    FClient->CorrectStoredElContent = [](QString &aContent, Integer, int aLevel) { CorrectElContent(aContent, aLevel); };
}

// Equal sets return early, so a repeated text causes no new reading of users. The new set is kept
// even when there is no client or no users catalogue to mark.
void TDarvo::SetPartners(const QString &aPartnersTag)
{
    QSet<Integer> partners;
    for (Integer id : ParsePartnerIDs(aPartnersTag))
        partners.insert(id);
    if (partners == FPartners)
        return;
    // Those who stopped being partners and those who became ones.
    QSet<Integer> changed = FPartners;
    // Union minus intersection: from partners {1, 2} to {2, 3} this gives {1, 2, 3} without {2},
    // so users 1 and 3 are marked and 2 is left alone.
    changed.unite(partners);
    changed.subtract(QSet<Integer>(FPartners).intersect(partners));
    // The set is replaced before any user is marked, so whoever reacts to the marks already gets
    // the new partners.
    FPartners = std::move(partners);
    FPartnerUpdateCount = 0;
    TBaseCatalog *users = FClient ? FClient->GetCatalogByID(kUsersCatalogID) : nullptr;
    if (!users)
        return;
    // Inside the update DoChangeElement only collects the users; EndUpdate then sends one notice
    // for them together.
    users->BeginUpdate();
    try {
        for (Integer id : std::as_const(changed))
            if (TBaseElement *el = users->GetElementByID(id))
                users->DoChangeElement(el);
        // This check has to come before EndUpdate, whose notice empties the changed list.
        if (!users->ChangedList().empty())
            SendKYTMessage(RM_CATALOGSTORE_ENDCASH, 0, 0);
    } catch (...) {
        LogException(QStringLiteral("TDarvo.SetPartners"), std::current_exception());
    }
    users->EndUpdate();
}

// When the container or the object is absent the current partners stay. An object whose tag holds
// no valid id empties the set.
void TDarvo::ResolvePartners()
{
    TOnlineObjContainer *container = GetOnlineObjContainer();
    TOnlineObjInfo *obj = container ? container->GetObjByID(MakeMsgType(DARVO_OOBJ_SUBTYPE, 3)) : nullptr;
    if (!obj)
        return;
    Log(QStringLiteral("GetPartnersListId started"));
    SetPartners(obj->Tags().GetTagValue(QStringLiteral("partners")));
    Log(QStringLiteral("GetPartnersListId ended"));
}

void TDarvo::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    try {
        switch (aMsg.Msg) {
        case RM_USER_CHANGED:
            // The set is cleared directly, without marking users. The next SetPartners therefore
            // compares with an empty set and treats each id it gets as changed.
            ++FPartnerUpdateCount;
            FPartners.clear();
            break;
        case RM_CATALOG_CLIENT_ONLINE_AND_READY:
            ResolvePartners();
            break;
        case RM_ONLINEOBJ_LOADED:
        case RM_ONLINEOBJ_CHANGED:
            // These messages come for other online objects too; only the subtype holding the
            // partners matters here.
            if (GetMsgSubType(static_cast<Cardinal>(aMsg.WParam)) == DARVO_OOBJ_SUBTYPE)
                ResolvePartners();
            break;
        default:
            break;
        }
    } catch (...) {
        LogException(QStringLiteral("TDarvo.OnKYTMessage"), std::current_exception());
    }
}
