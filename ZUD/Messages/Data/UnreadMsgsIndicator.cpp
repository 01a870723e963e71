#include "ZUD/Messages/Data/UnreadMsgsIndicator.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Catalog/UserPresence.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "ZUD/Messages/Data/MsgController.h"

#include <utility>
#include <vector>

namespace {

// A pending message counts as -1 in the set of the recipients' unread rows.
bool UboNotDelivered(Integer aMinStatus)
{
    return aMinStatus == 0 || aMinStatus == -1 || aMinStatus == mssPending;
}

bool UboNotSent(Integer aMinStatus)
{
    return aMinStatus == -1 || aMinStatus == mssPending;
}

// One item of the request list: the leading blank keeps user 12 from matching inside 112.
QString RequestItem(Integer aUserID)
{
    return QStringLiteral(" %1,").arg(aUserID);
}

TPendingMsgs PendingMsgsOfIndicator(Integer aUserID)
{
    TUnreadMsgsIndicator *indicator = UnreadMsgsIndicator();
    bool notDelivered = false, notSent = false;
    if (!indicator || !indicator->GetUnreadMsgsFlags(aUserID, notDelivered, notSent))
        return TPendingMsgs::None;
    return notSent ? TPendingMsgs::NotSent : notDelivered ? TPendingMsgs::NotDelivered : TPendingMsgs::Unread;
}

} // namespace

const QString &TUnreadMsgsIndicator::UsersToSubscribeTagName()
{
    static const QString name = QStringLiteral("users_unread_msgs_from_me_subscr"); // static: constant
    return name;
}

TUnreadMsgsIndicator::TUnreadMsgsIndicator(TComponent *aOwner)
    : TComponent(aOwner), FKytEvents(std::make_unique<TKYTEvents>(nullptr))
{
    FKytEvents->SetOnKYTMessage([this](TComponent *aSender, TMessage &aMsg) { OnKYTMessage(aSender, aMsg); });
    // Asked for now, so that it is received with the other objects of the session.
    if (TOnlineObjContainer *objects = GetOnlineObjContainer())
        objects->GetRefOnlineObj(kRequestsObjID, stXml, false);
}

TUnreadMsgsIndicator::~TUnreadMsgsIndicator()
{
    FObjState = 0;
}

TOnlineObjInfo *TUnreadMsgsIndicator::RequestsObj() const
{
    // Looked up at each use: the container may be gone (or another) by now.
    TOnlineObjContainer *objects = GetOnlineObjContainer();
    return objects ? objects->GetObjByID(kRequestsObjID) : nullptr;
}

TADOSimpleBridge *TUnreadMsgsIndicator::Bridge() const
{
    TMessagesDataServices *services = TMessagesDataServices::Current();
    TMsgController *store = services ? services->MsgController.Get() : nullptr;
    return store ? store->Bridge() : nullptr;
}

Integer TUnreadMsgsIndicator::CurrentUserID() const
{
    TCatalogUsers *users = UsersCatalog();
    return users ? users->CurrUserID() : 0;
}

Integer TUnreadMsgsIndicator::GetCountOfMyMsgNotReadByUser(Integer aUserID, Integer &aMinState)
{
    aMinState = -1;
    Integer count = 0;
    if (aUserID <= 0)
        return 0;
    THistoryDBGuard guard;
    TADOSimpleBridge *bridge = Bridge();
    if (!TADOSimpleBridge::GetIsOpened(bridge))
        return 0;
    try {
        TBridgeSelect sel(bridge);
        // A recipient without rows has no minimum: it reads as 0, and the count says none.
        sel.Execute(QStringLiteral("SELECT COUNT(*), COALESCE(MIN(MSG_UBO_STATUS), 0) FROM MSGS_UNREAD_BY_OTHERS "
                                   "WHERE USER_UBO_ID=?"),
                    {aUserID});
        if (!sel.Eof()) {
            count = sel.FieldInt(0);
            aMinState = sel.FieldInt(1);
        }
    } catch (const std::exception &) {
        // What was read so far stands.
    }
    return count;
}

bool TUnreadMsgsIndicator::GetUnreadMsgsFlags(Integer aUserID, bool &aNotDelivered, bool &aNotSent)
{
    aNotDelivered = aNotSent = false;
    Integer minState = -1;
    if (GetCountOfMyMsgNotReadByUser(aUserID, minState) <= 0)
        return false;
    aNotDelivered = UboNotDelivered(minState);
    aNotSent = UboNotSent(minState);
    return true;
}

void TUnreadMsgsIndicator::ActualizeUserByID(Integer aUserID, Integer aExistUnreadMsgsAsInt, bool aExistNotDeliveredMessages,
                                             bool aExistNotSentMessages)
{
    if (!IsOnlineNow())
        return;
    bool unread = aExistUnreadMsgsAsInt == 1;
    if (aExistUnreadMsgsAsInt < 0)
        unread = GetUnreadMsgsFlags(aUserID, aExistNotDeliveredMessages, aExistNotSentMessages);
    SetUserLineFlags(aUserID, unread, aExistNotDeliveredMessages, aExistNotSentMessages);
    UpdateReadNotification(aUserID, unread);
}

void TUnreadMsgsIndicator::SetUserLineFlags(Integer aUserID, bool aUnread, bool aNotDelivered, bool aNotSent)
{
    TCatalogUsers *users = UsersCatalog();
    auto *user = users ? dynamic_cast<TUserElement *>(users->GetElementByID(aUserID)) : nullptr;
    if (!user)
        return;
    TUserLineStatusesEx flags = user->LineStatusEx();
    flags.Exclude(ulseUnreadMsgs);
    flags.Exclude(ulseNotDeliveredMsgs);
    flags.Exclude(ulseNotSendedMsgs);
    // One combination only: not sent is also not delivered; either hides plain unread.
    if (aNotSent) {
        flags.Include(ulseNotDeliveredMsgs);
        flags.Include(ulseNotSendedMsgs);
    } else if (aNotDelivered)
        flags.Include(ulseNotDeliveredMsgs);
    else if (aUnread)
        flags.Include(ulseUnreadMsgs);
    user->SetLineStatusEx(flags);
}

void TUnreadMsgsIndicator::UpdateReadNotification(Integer aUserID, bool aHasUnread)
{
    TMessagesDataServices *services = TMessagesDataServices::Current();
    if (!services)
        return;
    const TMsgViews &views = services->Views;
    // The request stays until the person is selected: only the notice follows his reading.
    if (!IsUserSubscribed(aUserID) || aHasUnread) {
        if (views.OnReadAllNoticeGone)
            views.OnReadAllNoticeGone(aUserID);
    } else if (views.OnReadAllNotice)
        views.OnReadAllNotice(aUserID);
    else
        LogFmt(QStringLiteral("TUnreadMsgsIndicator would tell that %d read all my messages"), {aUserID});
}

void TUnreadMsgsIndicator::RefreshUserStatuses()
{
    Log(QStringLiteral("TUnreadMsgsIndicator.RefreshUserStatuses started"));
    struct TEndLine
    {
        ~TEndLine() { Log(QStringLiteral("TUnreadMsgsIndicator.RefreshUserStatuses ended")); }
    } endLine;
    QString requests = RequestList();
    if (!UsersCatalog())
        return;
    std::vector<std::pair<Integer, Integer>> recipients;
    {
        THistoryDBGuard guard;
        TADOSimpleBridge *bridge = Bridge();
        if (TADOSimpleBridge::GetIsOpened(bridge)) {
            try {
                bridge->ForEachRow(QStringLiteral("SELECT USER_UBO_ID, MIN(MSG_UBO_STATUS) FROM MSGS_UNREAD_BY_OTHERS "
                                                  "GROUP BY USER_UBO_ID"),
                                   {}, [&](const TBridgeRow &aRow) {
                                       recipients.emplace_back(aRow.GetIntField(0), aRow.GetIntField(1));
                                       return true;
                                   });
            } catch (const std::exception &) {
                recipients.clear();
            }
        }
    }
    for (const auto &[user, minStatus] : recipients) {
        ActualizeUserByID(user, 1, UboNotDelivered(minStatus), UboNotSent(minStatus));
        requests.remove(RequestItem(user));
    }
    // Whoever is requested and has nothing left unread (read while the user was away) gets
    // his notice now.
    for (const QString &piece : requests.split(QLatin1Char(','))) {
        bool ok = false;
        const Integer id = piece.trimmed().toInt(&ok);
        if (ok && id > 0)
            ActualizeUserByID(id, -1, false, false);
    }
}

void TUnreadMsgsIndicator::SetObjState(Byte aState)
{
    if (aState == FObjState)
        return;
    FObjState = aState;
    if (IsOnlineNow())
        RefreshUserStatuses();
}

QString TUnreadMsgsIndicator::RequestList()
{
    TOnlineObjInfo *obj = RequestsObj();
    return obj ? obj->Tags().GetTagValue(UsersToSubscribeTagName()) : QString();
}

bool TUnreadMsgsIndicator::IsUserSubscribed(Integer aUserID)
{
    TOnlineObjInfo *obj = RequestsObj();
    return obj && obj->Tags().GetTagValue(UsersToSubscribeTagName()).contains(RequestItem(aUserID));
}

void TUnreadMsgsIndicator::SubscribeUser(Integer aUserID)
{
    TOnlineObjInfo *obj = RequestsObj();
    if (!obj || IsUserSubscribed(aUserID))
        return;
    // Through the tags, so that the list travels to the server and the other machines.
    obj->Tags().SetTagValue(UsersToSubscribeTagName(), obj->Tags().GetTagValue(UsersToSubscribeTagName()) + RequestItem(aUserID));
}

void TUnreadMsgsIndicator::UnsubscribeUser(Integer aUserID)
{
    TOnlineObjInfo *obj = RequestsObj();
    if (!obj || !IsUserSubscribed(aUserID))
        return;
    QString value = obj->Tags().GetTagValue(UsersToSubscribeTagName());
    value.remove(RequestItem(aUserID));
    obj->Tags().SetTagValue(UsersToSubscribeTagName(), value);
}

void TUnreadMsgsIndicator::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    switch (aMsg.Msg) {
    case RM_HISTORY_SYNCH_DONE:
        SetObjState(FObjState | tuosHistorySync);
        break;
    case RM_ALLONLINEOBJRCVED:
        SetObjState(FObjState | tuosOnlineObjsSynch);
        break;
    case RM_KYTCENTER_OFFLINE:
        SetObjState(0);
        break;
    case RM_USER_READ_MSG_FROM_ME:
        if (static_cast<Integer>(aMsg.WParam) > 0)
            ActualizeUserByID(static_cast<Integer>(aMsg.WParam), -1, false, false);
        break;
    case RM_SEND_STILL_UNREAD_MSG_TO_USER: {
        const auto user = static_cast<Integer>(aMsg.WParam);
        if (user <= 0)
            break;
        // A pending message was stored: not sent, known without reading the table.
        if (aMsg.LParam == -1 || aMsg.LParam == mssPending)
            ActualizeUserByID(user, 1, true, true);
        else
            ActualizeUserByID(user, -1, false, false);
        break;
    }
    case RM_LAST_ACTIVE_ELEMENT: {
        if (aMsg.LParam != 1)
            break;
        auto *user = dynamic_cast<TUserElement *>(reinterpret_cast<TBaseElement *>(aMsg.WParam));
        if (!user)
            break;
        const Integer id = user->ElID();
        Integer minState = -1;
        // A person who still has something unread keeps the request.
        if (IsUserSubscribed(id) && GetCountOfMyMsgNotReadByUser(id, minState) <= 0) {
            UnsubscribeUser(id);
            SetUserLineFlags(id, false, false, false);
            if (TMessagesDataServices *services = TMessagesDataServices::Current(); services && services->Views.OnReadAllNoticeGone)
                services->Views.OnReadAllNoticeGone(id);
        }
        break;
    }
    default:
        break;
    }
}

TUnreadMsgsIndicator::TNotifyActionState TUnreadMsgsIndicator::NotifyActionState(Integer aUserID)
{
    TNotifyActionState s;
    if (aUserID <= 0 || aUserID == CurrentUserID())
        return s;
    Integer minState = -1;
    s.Caption = QStringLiteral("Уведомить о прочтении всех моих сообщений");
    s.Enabled = true;
    s.Checked = IsUserSubscribed(aUserID);
    s.Visible = GetCountOfMyMsgNotReadByUser(aUserID, minState) > 0;
    return s;
}

bool TUnreadMsgsIndicator::RunNotifyAction(Integer aUserID)
{
    if (!NotifyActionState(aUserID).Visible)
        return false;
    // The notice itself follows when his last unread message is read.
    if (IsUserSubscribed(aUserID))
        UnsubscribeUser(aUserID);
    else
        SubscribeUser(aUserID);
    return true;
}

// ---------------------------------------------------------------- the shared indicator

TUnreadMsgsIndicator *UnreadMsgsIndicator()
{
    TMessagesDataServices *services = TMessagesDataServices::Current();
    return services ? services->UnreadIndicator.Get() : nullptr;
}

TUnreadMsgsIndicator *AcquireUnreadMsgsIndicator()
{
    return TMessagesDataServices::Required().UnreadIndicator.Acquire([] {
        auto made = std::make_unique<TUnreadMsgsIndicator>();
        if (TCatalogServices *catalog = TCatalogServices::Current())
            catalog->Hooks.PendingMsgs = &PendingMsgsOfIndicator;
        return made;
    });
}

void ReleaseUnreadMsgsIndicator()
{
    if (TMessagesDataServices *services = TMessagesDataServices::Current())
        services->UnreadIndicator.Release(&TMessagesDataServices::DropUnreadIndicator);
}

bool GetUnreadMsgsFlagsOfUser(const TUserElement *aUserElement, bool &aNotDelivered, bool &aNotSent)
{
    aNotDelivered = aNotSent = false;
    TUnreadMsgsIndicator *indicator = UnreadMsgsIndicator();
    if (!aUserElement || aUserElement->IsDeleted() || !indicator)
        return false;
    return indicator->GetUnreadMsgsFlags(aUserElement->ElID(), aNotDelivered, aNotSent);
}
