#include "ZUD/Messages/Data/MsgController.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/TextEncoding.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"

#include <mutex>

TMsgViews &MsgViews()
{
    static TMsgViews views;
    return views;
}

namespace {

TStoredMsg FromJob(const TOnlineJob &aJob, Cardinal aUser, Integer aDirection)
{
    TStoredMsg m;
    m.SerID = aJob.SerID;
    m.NumID = aJob.NumID;
    m.UserID = aUser;
    m.Direction = aDirection;
    m.Date = aJob.MsgTime;
    m.Content = Utf8OrAnsiToString(aJob.Content);
    return m;
}

} // namespace

TMsgController *AcquireMsgController()
{
    TMessagesDataServices &services = TMessagesDataServices::Required();
    std::lock_guard<std::mutex> g(services.MsgControllerLock);
    if (!services.MsgController)
        services.MsgController = std::make_unique<TMsgController>();
    ++services.MsgControllerRefs;
    return services.MsgController.get();
}

void ReleaseMsgController()
{
    TMessagesDataServices *services = TMessagesDataServices::Current();
    if (!services)
        return;
    std::unique_ptr<TMsgController> freed;
    std::lock_guard<std::mutex> g(services->MsgControllerLock);
    if (--services->MsgControllerRefs <= 0) {
        services->MsgControllerRefs = 0;
        freed = std::move(services->MsgController);
    }
}

void TMsgController::SetBridge(TADOSimpleBridge *aValue)
{
    THistoryDBGuard guard;
    FBridge = aValue;
}

bool TMsgController::DBStoreShowMsg(const TOnlineJob &aJob, bool aAlreadyReaded, bool *aKept)
{
    if (aKept)
        *aKept = false;
    if (aJob.ErrorCode() != 0)
        return false;
    const TStoredMsg m = FromJob(aJob, aJob.ObjID, mdReceived);
    {
        THistoryDBGuard guard;
        if (!TADOSimpleBridge::GetIsOpened(FBridge))
            return false;
        bool duplicate = false;
        // The key (server id, number id) keeps a message pushed twice from being stored twice.
        const int rows = FBridge->ExecuteSQLC(
            QStringLiteral("INSERT INTO MSGS (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT, "
                           "MSG_SERSTATUS, MSG_SERMODSTATUS) VALUES(?, ?, ?, ?, ?, ?, ?, 0)"),
            duplicate,
            {qint64(m.SerID), qint64(m.NumID), qint64(m.UserID), mdReceived, qint64(m.Date), m.Content,
             aAlreadyReaded ? 2 : 1});
        if (aKept)
            *aKept = rows > 0 || duplicate;
        if (rows <= 0)
            return false;
        if (!aAlreadyReaded)
            FBridge->ExecuteSQLC(
                QStringLiteral("INSERT INTO MSGS_UNREAD (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DATE) VALUES(?, ?, ?, ?)"),
                duplicate, {qint64(m.SerID), qint64(m.NumID), qint64(m.UserID), qint64(m.Date)});
    }
    PostKYTMessage(RM_ON_NEW_MSG_IN_HISTORY, m.UserID, 1, false);
    if (MsgViews().OnRcvMsg)
        MsgViews().OnRcvMsg(m, aAlreadyReaded);
    else
        LogFmt(QStringLiteral("TMsgController would show message %d:%d from %d"), {m.SerID, m.NumID, m.UserID});
    return true;
}

bool TMsgController::DBStoreSentMsg(const TOnlineJob &aJob, Cardinal aRecipient)
{
    if (aJob.ErrorCode() != 0)
        return false;
    const TStoredMsg m = FromJob(aJob, aRecipient, mdSent);
    int rows = 0;
    {
        THistoryDBGuard guard;
        if (!TADOSimpleBridge::GetIsOpened(FBridge))
            return false;
        rows = FBridge->ExecLikeReplace(
            QStringLiteral("UPDATE MSGS SET USER_ID=?3, MSG_DIRECTION=?4, MSG_DATE=?5, MSG_CONTENT=?6 "
                           "WHERE MSG_SER_ID=?1 AND MSG_NUM_ID=?2"),
            QStringLiteral("INSERT INTO MSGS (MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT, "
                           "MSG_SERSTATUS, MSG_SERMODSTATUS) VALUES(?1, ?2, ?3, ?4, ?5, ?6, 0, 0)"),
            {qint64(m.SerID), qint64(m.NumID), qint64(m.UserID), mdSent, qint64(m.Date), m.Content});
    }
    if (MsgViews().OnMsgSended)
        MsgViews().OnMsgSended(m);
    else
        LogFmt(QStringLiteral("TMsgController would show own message %d:%d to %d"), {m.SerID, m.NumID, m.UserID});
    return rows > 0;
}

bool TMsgController::IsStored(Cardinal aSerID, Cardinal aNumID)
{
    THistoryDBGuard guard;
    if (!TADOSimpleBridge::GetIsOpened(FBridge))
        return false;
    return FBridge->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE MSG_SER_ID=? AND MSG_NUM_ID=?"), 0,
                                     {qint64(aSerID), qint64(aNumID)}) > 0;
}

std::vector<TStoredMsg> TMsgController::Conversation(Cardinal aUserID)
{
    std::vector<TStoredMsg> result;
    THistoryDBGuard guard;
    if (!TADOSimpleBridge::GetIsOpened(FBridge))
        return result;
    try {
        TBridgeSelect sel(FBridge);
        sel.Execute(QStringLiteral("SELECT MSG_SER_ID, MSG_NUM_ID, USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT, "
                                   "MSG_SERSTATUS FROM MSGS WHERE USER_ID=? ORDER BY MSG_DATE, MSG_NUM_ID"),
                    {qint64(aUserID)});
        for (; !sel.Eof(); sel.MoveNext()) {
            TStoredMsg m;
            m.SerID = sel.FieldCrd(0);
            m.NumID = sel.FieldCrd(1);
            m.UserID = sel.FieldCrd(2);
            m.Direction = sel.FieldInt(3);
            m.Date = sel.FieldCrd(4);
            m.Content = sel.FieldStr(5);
            m.SerStatus = sel.FieldInt(6);
            result.push_back(std::move(m));
        }
    } catch (const std::exception &e) {
        Log(QStringLiteral("TMsgController.Conversation: ") + QString::fromUtf8(e.what()));
    }
    return result;
}

namespace {

// The contact list's store: none while no set of this feature is installed.
TMsgStoreLink *AcquireMsgControllerAsStore()
{
    return TMessagesDataServices::Current() ? AcquireMsgController() : nullptr;
}

} // namespace

void InstallMsgStore()
{
    RegisterMsgStore(&AcquireMsgControllerAsStore, &ReleaseMsgController);
}
