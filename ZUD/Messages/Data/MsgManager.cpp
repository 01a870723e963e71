#include "ZUD/Messages/Data/MsgManager.h"

#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "ZUD/Messages/Data/TypingManager.h"

#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/MsgsLog.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "platform/DateTime.h"

#include <QElapsedTimer>

const std::array<const char *, 3> kSendHotKeyKindTexts = {"Ctrl+Enter", "Enter", "Двойной Enter"};

TSendHotKeyKind IntToSendHotKeyKind(Integer aValue)
{
    switch (aValue) {
    case 1: return tshkkE;
    case 2: return tshkkEE;
    default: return tshkkCtrlE;
    }
}

void LogMsgs(const QString &aText, bool aAlsoMain)
{
    Log(aText, 0, LogClassOf<TMsgsLogObject>());
    if (aAlsoMain)
        Log(aText);
}

void OpenFormForUser(Integer aUserID, bool aInBackground, const QString &, Integer, Integer)
{
    QElapsedTimer elapsed;
    elapsed.start();
    TMessagesDataServices *services = TMessagesDataServices::Current();
    if (!services || aUserID <= 0)
        return;
    if (services->Views.OpenConversation)
        services->Views.OpenConversation(aUserID, aInBackground);
    Log(QStringLiteral("OpenFormForUser %1 ms=%2").arg(aUserID).arg(elapsed.elapsed()));
}

namespace {

void AddMsgNotice(Integer aUserID)
{
    if (MsgViews().AddMsgNotice)
        MsgViews().AddMsgNotice(aUserID);
}

void RemoveMsgNotices(Integer aUserID)
{
    if (MsgViews().RemoveMsgNotice)
        MsgViews().RemoveMsgNotice(aUserID);
}

} // namespace

TMsgManager::TMsgManager()
{
    SameSession = [] { return IsSameSession(); };
    if (MainLog() && !FindClassLog(LogClassOf<TMsgsLogObject>()))
        AddClassLog(LogClassOf<TMsgsLogObject>(), QStringLiteral("msgs.log"), 1024);
    FMsgController = AcquireMsgController();
    FKytEvents = std::make_unique<TKYTEventsEx>(nullptr);
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent(this, &TMsgManager::OnKYTMessage));
}

TMsgManager::~TMsgManager()
{
    FKytEvents.reset();
    ReleaseMsgController();
}

void TMsgManager::OnRcvMsg(const TStoredMsg &aMsg, bool aIsAlreadyReaded)
{
    LogMsgs(QString::asprintf("TMsgManager.OnRcvMsg job serid=%u,numid=%u,timestamp=%u", aMsg.SerID, aMsg.NumID,
                              aMsg.Date),
            true);
    const Integer user = static_cast<Integer>(aMsg.UserID);
    PostKYTMessage(RM_ON_NEW_MSG_IN_HISTORY, static_cast<WPARAM>(user), 0);
    LogMsgs(QStringLiteral("TMsgManager.OnRcvMsg user=%1").arg(user));
    if (GetIsNewMsgFormAllow() && (!SameSession || SameSession())) {
        Log(QStringLiteral("OpenFormMsgUserByID=%1>TMsgManager.OnRcvMsg").arg(user));
        LogMsgs(QStringLiteral("TMsgManager.OnRcvMsg OpenFormMsgUserByID for user=%1").arg(user));
        OpenFormForUser(user, true);
    }
    // The notice stays until the conversation is read, whether or not the message was read
    // elsewhere already: reading it here takes it down.
    (void)aIsAlreadyReaded;
    AddMsgNotice(user);
}

void TMsgManager::OnMsgSended(const TStoredMsg &aMsg)
{
    LogMsgs(QStringLiteral("TMsgManager.OnMsgSended user=%1 serid=%2,numid=%3").arg(aMsg.UserID).arg(aMsg.SerID).arg(aMsg.NumID),
            true);
    // The user typed to him elsewhere: the next typing notice from here goes out at once.
    if (TTypingManager *typing = TypingManager())
        typing->DropLastTimeSendForUserById(static_cast<Integer>(aMsg.UserID));
}

void TMsgManager::SetSerMsgStatus(Integer aSerID, Integer aNumID, Integer aStatus, Integer aUserIDOr0)
{
    Integer user = aUserIDOr0;
    try {
        if (user == 0 && FMsgController) {
            THistoryDBGuard guard;
            TADOSimpleBridge *bridge = FMsgController->Bridge();
            if (TADOSimpleBridge::GetIsOpened(bridge))
                user = bridge->ExecuteGetOneInt(
                    QStringLiteral("SELECT USER_ID FROM MSGS WHERE MSG_SER_ID=? AND MSG_NUM_ID=?"), 0,
                    {qint64(static_cast<Cardinal>(aSerID)), qint64(static_cast<Cardinal>(aNumID))});
        }
        LogMsgs(QString::asprintf("TMsgManager.SetSerMsgStatus ser_id=%d num_id=%d status=%d", aSerID, aNumID, aStatus) +
                QStringLiteral(" no form for user=") + QString::number(user));
    } catch (...) {
        LogException(QStringLiteral("TMsgManager.SetSerMsgStatus"), std::current_exception());
    }
    PostKYTMessage(RM_ON_NEW_MSG_IN_HISTORY, static_cast<WPARAM>(user), 2);
}

void TMsgManager::OnAllReaded(Integer aUserID, Cardinal aNewestDate, const void *aView)
{
    if (aUserID == 0)
        return;
    if (FMsgController)
        FMsgController->SendAllReaded(static_cast<Cardinal>(aUserID), aNewestDate);
    RemoveMsgNotices(aUserID);
    LogMsgs(QStringLiteral("TMsgManager.OnAllReaded user=%1").arg(aUserID));
    PostKYTMessage(RM_ON_ALL_MESSAGES_READ, static_cast<WPARAM>(aUserID), reinterpret_cast<LPARAM>(aView));
}

void TMsgManager::DBReloadUnreadMsgs(bool aVisualUpdate)
{
    try {
        LogMsgs(QStringLiteral("DBReloadUnreadMsgs vu=") + (aVisualUpdate ? QStringLiteral("True") : QStringLiteral("False")));
        TADOSimpleBridge *bridge = FMsgController ? FMsgController->Bridge() : nullptr;
        std::vector<Integer> users;
        {
            THistoryDBGuard guard;
            if (!TADOSimpleBridge::GetIsOpened(bridge))
                return;
            bridge->ForEachRow(QStringLiteral("SELECT DISTINCT USER_ID FROM MSGS_UNREAD"), {},
                               [&](const TBridgeRow &aRow) {
                                   users.push_back(aRow.GetIntField(0));
                                   return true;
                               });
        }
        LogMsgs(QStringLiteral("DBReloadUnreadMsgs before select"));
        // Conversations are opened and notices put up outside the database's lock: the
        // windows read the store themselves.
        for (Integer user : users) {
            if (EnsureNewMsgFormExsistParam()) {
                Log(QStringLiteral("OpenFormMsgUserByID=%1>TMsgManager.DBReloadUnreadMsgs").arg(user));
                OpenFormForUser(user, true);
            }
            AddMsgNotice(user);
        }
        LogMsgs(QStringLiteral("DBReloadUnreadMsgs after select count=%1").arg(users.size()));

        // The sound: once per message newer than the mark, at most five times; then the mark
        // jumps to the newest unread message so that a long backlog does not ring on.
        LogMsgs(QStringLiteral("DBReloadUnreadMsgs before select for sound"));
        TCatalogServices *catalog = TCatalogServices::Current();
        const Cardinal mark = catalog ? catalog->LastIncomingMsgDate.load() : 0;
        std::vector<Cardinal> dates;
        Integer count = 0;
        bool jumped = false;
        Cardinal newest = mark;
        {
            THistoryDBGuard guard;
            if (!TADOSimpleBridge::GetIsOpened(bridge))
                return;
            bridge->ForEachRow(QStringLiteral("SELECT MSG_DATE FROM MSGS_UNREAD WHERE MSG_DATE>? ORDER BY USER_ID"),
                               {qint64(mark)}, [&](const TBridgeRow &aRow) {
                                   dates.push_back(aRow.GetCardinalField(0));
                                   return dates.size() < 5;
                               });
            count = static_cast<Integer>(dates.size());
            if (dates.size() >= 5) {
                jumped = true;
                const Integer max = bridge->ExecuteGetOneInt(QStringLiteral("SELECT MAX(MSG_DATE) FROM MSGS_UNREAD"), 0);
                if (max > 0)
                    newest = static_cast<Cardinal>(max);
                count = bridge->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM MSGS_UNREAD"), 0);
            }
        }
        for (Cardinal date : dates) {
            if (catalog) {
                Cardinal old = catalog->LastIncomingMsgDate.load();
                while (old < date && !catalog->LastIncomingMsgDate.compare_exchange_weak(old, date)) {
                }
            }
            if (MsgViews().PlayIncomingMsgSound)
                MsgViews().PlayIncomingMsgSound(date);
        }
        if (jumped && catalog)
            catalog->LastIncomingMsgDate = newest;
        LogMsgs(QStringLiteral("DBReloadUnreadMsgs after select for unread count=%1").arg(count));
    } catch (...) {
        LogException(QStringLiteral("TMsgManager.DBReloadUnreadMsgs"), std::current_exception());
    }
}

void TMsgManager::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    switch (aMsg.Msg) {
    case RM_HISTORY_SYNCH_DONE:
        if (aMsg.WParam == 0)
            break;
        LogMsgs(QStringLiteral("RM_HISTORY_SYNCH_DONE msg start"), true);
        DBReloadUnreadMsgs(true);
        LogMsgs(QStringLiteral("RM_HISTORY_SYNCH_DONE msg end"), true);
        break;
    case RM_READ_MSG_FROM_USER_BY_OTHER_MACHINE: {
        const Integer user = static_cast<Integer>(aMsg.WParam);
        if (user < 1)
            break;
        LogMsgs(QStringLiteral("RM_READ_MSG_FROM_USER_BY_OTHER_MACHINE user_id=%1").arg(user), true);
        Integer unread = 0;
        {
            THistoryDBGuard guard;
            TADOSimpleBridge *bridge = FMsgController ? FMsgController->Bridge() : nullptr;
            if (TADOSimpleBridge::GetIsOpened(bridge))
                unread = bridge->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM MSGS_UNREAD WHERE USER_ID=?"), 0,
                                                  {qint64(user)});
        }
        if (unread != 0)
            break;
        LogMsgs(QStringLiteral("RM_READ_MSG_FROM_USER_BY_OTHER_MACHINE no unread msgs"));
        RemoveMsgNotices(user);
        LogMsgs(QStringLiteral("RM_READ_MSG_FROM_USER_BY_OTHER_MACHINE ended user_id=%1").arg(user), true);
        break;
    }
    default: break;
    }
}

void TMsgManager::ReStoreSettings()
{
    try {
        TIniFileEx *ini = AcquireIniFileEx();
        try {
            const QString section = QStringLiteral("Options");
            MESSAGE_SEND_HOTKEY = IntToSendHotKeyKind(ini->ReadInteger(section, QStringLiteral("ChMessageHotkey"), 0));
            SetBoldMsgHeader(ini->ReadBool(section, QStringLiteral("chBoldMsgHeader"), true));
            FShowTabs = ini->ReadBool(section, QStringLiteral("msgtabs"), true);
        } catch (...) {
            ReleaseIniFileEx();
            throw;
        }
        ReleaseIniFileEx();
    } catch (...) {
        LogException(QStringLiteral("TMsgManager.ReStoreSettings"), std::current_exception());
    }
}

void TMsgManager::StoreSettings()
{
    // "msgtabs" belongs to the tabbed conversation window, which writes it when the user
    // switches the tabs: a copy written back here at exit would undo that switch.
}

TMsgManager *MsgManager()
{
    TMessagesDataServices *services = TMessagesDataServices::Current();
    return services ? services->MsgManager.get() : nullptr;
}

TMsgManager *CreateMsgManager()
{
    TMessagesDataServices &services = TMessagesDataServices::Required();
    if (!services.MsgManager) {
        services.MsgManager = std::make_unique<TMsgManager>();
        TMsgManager *manager = services.MsgManager.get();
        services.Views.OnRcvMsg = [manager](const TStoredMsg &aMsg, bool aRead) { manager->OnRcvMsg(aMsg, aRead); };
        services.Views.OnMsgSended = [manager](const TStoredMsg &aMsg) { manager->OnMsgSended(aMsg); };
    }
    return services.MsgManager.get();
}

void FreeMsgManager()
{
    TMessagesDataServices *services = TMessagesDataServices::Current();
    if (!services || !services->MsgManager)
        return;
    services->Views.OnRcvMsg = nullptr;
    services->Views.OnMsgSended = nullptr;
    std::unique_ptr<TMsgManager> freed = std::move(services->MsgManager);
}
