/*
 * Turns message events into what the user notices: opened conversations, notices, sounds,
 * reminders and attention marks. Events come in two ways, through the Views hooks that
 * CreateMsgManager installs and through bus messages that OnKYTMessage hands to its handlers. The
 * handlers read the message store under THistoryDBGuard or the tags of the held online objects,
 * then act through hooks that may be unset. Received messages and reloaded unread ones end in the
 * same window and notice helpers, while the sound depends on a mark in the catalogue services that
 * only rises. FreeMsgManager has to clear the hooks before the manager goes, because they hold a
 * plain pointer to it.
 */
#include "ZUD/Messages/Data/MsgManager.h"

#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "ZUD/Messages/Data/TypingManager.h"

#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/MsgsLog.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "platform/DateTime.h"

#include <QDateTime>
#include <QElapsedTimer>

// The positions match the numbers IntToSendHotKeyKind reads: 0 is Ctrl+Enter, 1 is Enter, 2 is the
// double Enter. A new order here would part the texts from the stored setting.
const std::array<const char *, 3> kSendHotKeyKindTexts = {"Ctrl+Enter", "Enter", "Двойной Enter"};

// Any number other than 1 and 2 gives Ctrl+Enter, so a setting of 0, -1 or 7 still ends in a valid
// kind.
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

// Without services or for an id below 1 nothing happens, not even a log line. The last three
// parameters are ignored. The logged time covers the whole hook call, so a window that opens
// slowly shows up there.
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

// The views hook is looked up at each call, so a notice asked for while no view is connected is
// dropped and not kept for later.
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

// The controller is taken before the bus handler is connected, since the handler reads the store
// through it. The online objects may not exist yet at this point; HandleOnlineObjectMessage asks
// for them again.
TMsgManager::TMsgManager()
{
    // Both defaults can be replaced. An empty SameSession later counts as the same session; an
    // empty UtcNow makes OnReminderTimer fall back to the timer's own time.
    SameSession = [] { return IsSameSession(); };
    UtcNow = [] { return static_cast<Cardinal>(QDateTime::currentSecsSinceEpoch()); };
    // Registered only when there is a main log and this class has no log yet, so a second manager
    // does not add it twice.
    if (MainLog() && !FindClassLog(LogClassOf<TMsgsLogObject>()))
        AddClassLog(LogClassOf<TMsgsLogObject>(), QStringLiteral("msgs.log"), 1024);
    FMsgController = AcquireMsgController();
    FKytEvents = std::make_unique<TKYTEventsEx>(nullptr);
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent(this, &TMsgManager::OnKYTMessage));
    HoldOnlineObjects();
}

// May be called any number of times: a reference already held is kept and only the empty ones are
// asked for. If one request throws, those after it stay empty until the next call, so users of
// these fields test them first.
void TMsgManager::HoldOnlineObjects()
{
    TOnlineObjContainer *objects = GetOnlineObjContainer();
    if (!objects)
        return;
    try {
        if (!FOOAttentionMsgs)
            FOOAttentionMsgs = objects->GetRefOnlineObj(MakeMsgType(kAttentionObjSubType, 3), stXml, true);
        if (!FOORemindMsgs)
            FOORemindMsgs = objects->GetRefOnlineObj(MakeMsgType(kReminderObjSubType, 3), stXml, true);
        if (!FOOLiveMsgReaded)
            FOOLiveMsgReaded = objects->GetRefOnlineObj(MakeMsgType(kLiveReadObjSubType, 3), stXml, false);
    } catch (...) {
        LogException(QStringLiteral("TMsgManager.HoldOnlineObjects"), std::current_exception());
    }
}

namespace {

// Every person of the users catalogue, in catalogue order.
template <typename F>
void ForEachCatalogUser(F &&aProc)
{
    TCatalogUsers *users = UsersCatalog();
    if (!users)
        return;
    // Elements of another type are passed over. The callback cannot stop the walk; its return only
    // ends the work for one person.
    for (int i = 0; i < users->CountElements(); ++i)
        if (auto *user = dynamic_cast<TUserElement *>(users->GetElementByIndex(i)))
            aProc(user);
}

} // namespace

// The caller makes sure that FOORemindMsgs is held. A date equal to the one the person already has
// is left alone, so a repeated synchronisation does not disturb his notice.
void TMsgManager::ApplyReminders()
{
    const Cardinal now = UtcNow ? UtcNow() : 0;
    TSyncTags &tags = FOORemindMsgs->Tags();
    ForEachCatalogUser([&](TUserElement *aUser) {
        const Cardinal date = tags.GetTagCrdValue(QString::number(aUser->ElID()));
        if (date == aUser->RemindDate())
            return;
        // The new date is set before the notice is judged. With now at 600, a date of 500 is due
        // and keeps the notice, while 700 or 0 takes it down.
        aUser->SetRemindDate(date);
        // A reminder moved away (or into the future) takes its notice down; a due one keeps it.
        if (!(date != 0 && now >= date) && RemoveReminderNotice)
            RemoveReminderNotice(aUser->ElID());
    });
}

void TMsgManager::ApplyAttention(UINT aMsg)
{
    // A change that does not come from a merge only refreshes the button. A loaded object, or a
    // merged change, goes on and reads the levels of all persons again.
    if (aMsg == RM_ONLINEOBJ_CHANGED && !FOOAttentionMsgs->ObjActions().Contains(ooaMerging)) {
        if (UpdateHotButton)
            UpdateHotButton();
        return;
    }
    TSyncTags &tags = FOOAttentionMsgs->Tags();
    TCatalogUsers *users = UsersCatalog();
    // Opens a batch of status changes that has to be closed on both ways out. The catch below
    // closes it and throws on, and HandleOnlineObjectMessage logs the error.
    if (users)
        users->BeginStatusUpdate();
    try {
        ForEachCatalogUser([&](TUserElement *aUser) {
            // The level is the number before the first ";".
            bool ok = false;
            // "2;text" gives 2; an empty value, "x", "-1" or "300" gives 0. The upper bound
            // matters because the level is stored in one byte, where 257 would turn into 1.
            const Integer level = tags.GetTagValue(QString::number(aUser->ElID())).section(QLatin1Char(';'), 0, 0).trimmed().toInt(&ok);
            aUser->SetAttantionOn(static_cast<Byte>(ok && level > 0 && level < 256 ? level : 0));
        });
    } catch (...) {
        if (users)
            users->EndStatusUpdate();
        throw;
    }
    if (users)
        users->EndStatusUpdate();
    if (UpdateHotButton)
        UpdateHotButton();
}

// Opens the conversations of due reminders and returns when the timer should run next, on the
// timer's own scale; 0 means there is no later date to wait for.
Cardinal TMsgManager::OnReminderTimer(Cardinal aTimerNow)
{
    if (!FOORemindMsgs || !UsersCatalog())
        return 0;
    // A negative state, also used when the hook is unset, ends the run without a next time. State
    // 0 is different: it asks for another try.
    const int state = ContactListState ? ContactListState() : -1;
    if (state < 0)
        return 0;
    // The timer counts in local time read as UTC; the server's reminder dates are UTC. Dates
    // are compared in UTC and the answer goes back on the timer's scale.
    const Cardinal now = UtcNow ? UtcNow() : aTimerNow;
    // Signed 64-bit, as the local time may lie behind UTC. With the timer at 11800 and UTC at 1000
    // the shift is 10800, so a reminder due at 1600 is returned as 12400.
    const Int64 shift = static_cast<Int64>(aTimerNow) - static_cast<Int64>(now);
    // Too early to show anything, so the timer is asked back ten seconds later and no reminder is
    // lost.
    if (state == 0 || FOORemindMsgs->GetIsSynchStarting())
        return aTimerNow + 10;
    Cardinal next = 0;
    ForEachCatalogUser([&](TUserElement *aUser) {
        if (!aUser->RemindWait())
            return;
        const Cardinal date = aUser->RemindDate();
        // A date equal to now is already due. Only later dates compete for the next run, and the
        // earliest wins; due ones do not count towards it.
        if (now < date) {
            if (next == 0 || date < next)
                next = date;
            return;
        }
        // Due: it stays armed and comes back at every run until the server moves it.
        const Integer id = aUser->ElID();
        Log(QStringLiteral("OpenFormMsgUserByID=%1>TMsgManager.OnKYTMessage.RM_TIMER_REMIND_UPDATE").arg(id));
        OpenFormForUser(id, true);
        if (AddReminderNotice)
            AddReminderNotice(id, FOORemindMsgs->Tags().GetTagEscapeValue(QStringLiteral("xmsg") + QString::number(id)));
    });
    if (next == 0)
        return 0;
    const Int64 onTimer = static_cast<Int64>(next) + shift;
    return onTimer > 0 ? static_cast<Cardinal>(onTimer) : 0;
}

// Lists the persons of levels 1 to 3, lowest level first, and closes each group that has entries
// with a separator. Two persons at level 1 and one at level 3 give two items, a separator, one
// item and a separator; higher levels are not listed.
std::vector<TMarkedContactItem> TMsgManager::MarkedContactItems() const
{
    std::vector<TMarkedContactItem> items;
    for (Integer level = 1; level <= 3; ++level) {
        bool any = false;
        ForEachCatalogUser([&](TUserElement *aUser) {
            if (aUser->AttantionOn() != level)
                return;
            any = true;
            items.push_back({level, QStringLiteral("miOpenZUD_%1").arg(aUser->ElID()), aUser->ViewName(), aUser->ElID()});
        });
        if (any)
            items.push_back({1, QStringLiteral("-"), QStringLiteral("-"), 0});
    }
    return items;
}

// The name prefix given by MarkedContactItems tells a person's item from a separator, whose name
// is "-" and whose user is 0. The window opens in the foreground here, as the user chose it.
void TMsgManager::OnEvent(const TMarkedContactItem &aItem)
{
    if (!aItem.Name.startsWith(QLatin1String("miOpenZUD")))
        return;
    Log(QStringLiteral("OpenFormMsgUserByID=%1>TMsgManager.OnEvent.TMenuItem.%2").arg(aItem.UserID).arg(aItem.Name));
    OpenFormForUser(aItem.UserID, false);
}

TMsgManager::~TMsgManager()
{
    // The bus receiver goes first, because its handler works with the controller that is released
    // next.
    FKytEvents.reset();
    ReleaseMsgController();
}

void TMsgManager::OnRcvMsg(const TStoredMsg &aMsg, bool aIsAlreadyReaded)
{
    LogMsgs(QString::asprintf("TMsgManager.OnRcvMsg job serid=%u,numid=%u,timestamp=%u", aMsg.SerID, aMsg.NumID,
                              aMsg.Date),
            true);
    const Integer user = static_cast<Integer>(aMsg.UserID);
    // The last value tells listeners what happened: 0 for a new message, 2 for a changed status as
    // posted by SetSerMsgStatus.
    PostKYTMessage(RM_ON_NEW_MSG_IN_HISTORY, static_cast<WPARAM>(user), 0);
    LogMsgs(QStringLiteral("TMsgManager.OnRcvMsg user=%1").arg(user));
    // Only the opening of the window depends on the setting and the session. The notice further
    // down is put up in either case.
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

// Stores no status itself: it finds whose conversation is concerned and tells the bus. The post
// stands after the catch, so a failed look-up is logged and the change is still announced, with
// user 0 if none was found.
void TMsgManager::SetSerMsgStatus(Integer aSerID, Integer aNumID, Integer aStatus, Integer aUserIDOr0)
{
    Integer user = aUserIDOr0;
    try {
        if (user == 0 && FMsgController) {
            THistoryDBGuard guard;
            TADOSimpleBridge *bridge = FMsgController->Bridge();
            // The ids arrive signed but are matched as unsigned: -1 has to be looked up as
            // 4294967295. Going straight to 64 bits would keep the minus sign and find no row.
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

// The receipts are handed to the controller first, then what is still unread is counted against
// the same shown ids. Only a count of zero takes the notices down and announces the conversation
// as read. aView travels as a plain number and is not dereferenced here.
void TMsgManager::OnAllReaded(Integer aUserID, const TMsgController::TMsgIds *aShown, const void *aView)
{
    if (aUserID == 0)
        return;
    if (FMsgController) {
        FMsgController->SendAllReaded(static_cast<Cardinal>(aUserID), aShown);
        // A message of his not seen yet (below the visible part) keeps his notice; one seen
        // whose receipt waits for the session does not.
        if (FMsgController->UnreadFrom(static_cast<Cardinal>(aUserID), aShown) > 0) {
            LogMsgs(QStringLiteral("TMsgManager.OnAllReaded user=%1 has unread messages left").arg(aUserID));
            return;
        }
    }
    RemoveMsgNotices(aUserID);
    LogMsgs(QStringLiteral("TMsgManager.OnAllReaded user=%1").arg(aUserID));
    PostKYTMessage(RM_ON_ALL_MESSAGES_READ, static_cast<WPARAM>(aUserID), reinterpret_cast<LPARAM>(aView));
}

// Works in three steps: collect the users with unread messages under the lock, open windows and
// put up notices without it, then sound. aVisualUpdate affects only the sound, so a silent reload
// still brings windows and notices. A closed store ends it before the first notice.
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

        SoundUnread(bridge, aVisualUpdate);
    } catch (...) {
        LogException(QStringLiteral("TMsgManager.DBReloadUnreadMsgs"), std::current_exception());
    }
}

void TMsgManager::SoundUnread(TADOSimpleBridge *aBridge, bool aAnnounce)
{
    // The sound: once per message newer than the mark, at most five times; then the mark
    // jumps to the newest unread message so that a long backlog does not ring on. The sound
    // is for messages that arrive: those already waiting when a user's store is opened (at
    // the start) only raise the mark.
    LogMsgs(QStringLiteral("DBReloadUnreadMsgs before select for sound"));
    TCatalogServices *catalog = TCatalogServices::Current();
    // Without the catalogue services the mark is 0, so every unread message counts as newer, and
    // there is nowhere to store a raised mark.
    const Cardinal mark = catalog ? catalog->LastIncomingMsgDate.load() : 0;
    std::vector<Cardinal> dates;
    Integer count = 0;
    bool jumped = false;
    Cardinal newest = mark;
    {
        THistoryDBGuard guard;
        if (!TADOSimpleBridge::GetIsOpened(aBridge))
            return;
        // The rows come by user and not by time, which is why the mark is raised by comparison
        // below and not simply set to the last date.
        aBridge->ForEachRow(QStringLiteral("SELECT MSG_DATE FROM MSGS_UNREAD WHERE MSG_DATE>? ORDER BY USER_ID"),
                            {qint64(mark)}, [&](const TBridgeRow &aRow) {
                                dates.push_back(aRow.GetCardinalField(0));
                                // Stops after five rows when sounds are wanted. In the silent case
                                // one row is enough, since it proves that something is newer than
                                // the mark.
                                return aAnnounce && dates.size() < 5;
                            });
        count = static_cast<Integer>(dates.size());
        // With eight newer messages five dates are read, and the newest may not be among them, so
        // the maximum is asked for separately. With three, each date raises the mark by itself and
        // no jump is needed. The count read here covers all unread rows and serves the log only.
        if (dates.size() >= 5 || (!aAnnounce && !dates.empty())) {
            jumped = true;
            const Integer max = aBridge->ExecuteGetOneInt(QStringLiteral("SELECT MAX(MSG_DATE) FROM MSGS_UNREAD"), 0);
            if (max > 0)
                newest = static_cast<Cardinal>(max);
            count = aBridge->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM MSGS_UNREAD"), 0);
        }
    }
    // The silent case walks an empty list, so it plays nothing and leaves the mark to the jump
    // below.
    for (Cardinal date : aAnnounce ? dates : std::vector<Cardinal>{}) {
        if (catalog) {
            Cardinal old = catalog->LastIncomingMsgDate.load();
            // A failed exchange reloads old, so the loop ends once this date is stored or another
            // thread has stored one at least as high. For dates 300 and then 200 the mark stays at
            // 300.
            while (old < date && !catalog->LastIncomingMsgDate.compare_exchange_weak(old, date)) {
            }
        }
        if (MsgViews().PlayIncomingMsgSound)
            MsgViews().PlayIncomingMsgSound(date);
    }
    if (jumped && catalog) {
        Cardinal old = catalog->LastIncomingMsgDate.load();
        while (old < newest && !catalog->LastIncomingMsgDate.compare_exchange_weak(old, newest)) {
        }
    }
    LogMsgs(QStringLiteral("DBReloadUnreadMsgs after select for unread count=%1").arg(count));
}

// Runs the handler for each bus message. Result is the answer to the sender and may already hold
// another listener's, so the cases that fill it take its present value into account.
void TMsgManager::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    switch (aMsg.Msg) {
    case RM_HISTORY_SYNCH_DONE:
        // WParam is the number of stored records that OnHistoryRcved posts. An answer that stored
        // none, even if it counted deletions, does not reload the unread messages.
        if (aMsg.WParam == 0)
            break;
        LogMsgs(QStringLiteral("RM_HISTORY_SYNCH_DONE msg start"), true);
        DBReloadUnreadMsgs(true);
        LogMsgs(QStringLiteral("RM_HISTORY_SYNCH_DONE msg end"), true);
        break;
    case RM_READ_MSG_FROM_USER_BY_OTHER_MACHINE:
        HandleReadByOtherMachine(static_cast<Integer>(aMsg.WParam));
        break;
    case RM_ONLINEOBJ_LOADED:
    case RM_ONLINEOBJ_CHANGED:
        HandleOnlineObjectMessage(aMsg);
        break;
    case RM_ONLINEOBJ_RCVED_NOTMOD:
        if (GetMsgSubType(static_cast<Cardinal>(aMsg.WParam)) == kReminderObjSubType)
            FKytEvents->UpdateReminderPoint(1);
        break;
    case RM_TIMER_REMIND_UPDATE:
        aMsg.Result = static_cast<LRESULT>(OnReminderTimer(static_cast<Cardinal>(aMsg.WParam)));
        break;
    case RM_GET_COUNT_ATTANTION_ON:
        ForEachCatalogUser([&](TUserElement *aUser) {
            const Byte level = aUser->AttantionOn();
            // Finds the lowest level that is not 0, as 1 is the foremost. Result 0 means none
            // found yet: levels 3, 0, 1 and 2 leave 3 and then 1.
            if (level != 0 && (aMsg.Result == 0 || level < aMsg.Result))
                aMsg.Result = level;
        });
        break;
    case RM_GO_ALL_ATTANTION_ON:
        if (!ContactListState || ContactListState() < 0)
            break;
        ForEachCatalogUser([&](TUserElement *aUser) {
            // Only level 1 opens here, though the menu of marked contacts shows levels 1 to 3.
            if (aUser->AttantionOn() != 1)
                return;
            Log(QStringLiteral("OpenFormMsgUserByID=%1>TMsgManager.OnKYTMessage.RM_GO_ALL_ATTANTION_ON").arg(aUser->ElID()));
            OpenFormForUser(aUser->ElID(), false);
        });
        break;
    case RM_RUN_URL:
        HandleHistoryUrl(aMsg);
        break;
    case RM_UPDATE_HOTBTN_POPUP_MENU:
        if (aMsg.WParam != 1)
            break;
        ++aMsg.Result;
        if (FillHotBarMenu)
            FillHotBarMenu(MarkedContactItems());
        break;
    default: break;
    }
}

void TMsgManager::HandleReadByOtherMachine(Integer user)
{
    if (user < 1)
        return;
    LogMsgs(QStringLiteral("RM_READ_MSG_FROM_USER_BY_OTHER_MACHINE user_id=%1").arg(user), true);
    Integer unread = 0;
    {
        THistoryDBGuard guard;
        TADOSimpleBridge *bridge = FMsgController ? FMsgController->Bridge() : nullptr;
        if (TADOSimpleBridge::GetIsOpened(bridge))
            unread = bridge->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM MSGS_UNREAD WHERE USER_ID=?"), 0,
                                              {qint64(user)});
    }
    // One message still unread keeps the notices, as they stand for the whole conversation and not
    // for a single message.
    if (unread != 0)
        return;
    LogMsgs(QStringLiteral("RM_READ_MSG_FROM_USER_BY_OTHER_MACHINE no unread msgs"));
    RemoveMsgNotices(user);
    LogMsgs(QStringLiteral("RM_READ_MSG_FROM_USER_BY_OTHER_MACHINE ended user_id=%1").arg(user), true);
}

void TMsgManager::HandleOnlineObjectMessage(const TMessage &aMsg)
{
    // Tried again at each of these messages, since the constructor may have run before the objects
    // could be had.
    HoldOnlineObjects();
    const Cardinal sub = GetMsgSubType(static_cast<Cardinal>(aMsg.WParam));
    try {
        if (sub == kReminderObjSubType && FOORemindMsgs) {
            if (aMsg.Msg == RM_ONLINEOBJ_LOADED || FOORemindMsgs->ObjActions().Contains(ooaMerging)) {
                // The inner catch keeps a failure in ApplyReminders from skipping CancelChanges
                // and EndUpdate, so the update opened here is closed in that case too.
                FOORemindMsgs->BeginUpdate();
                try {
                    ApplyReminders();
                } catch (...) {
                    LogException(QStringLiteral("TMsgManager.ApplyReminders"), std::current_exception());
                }
                FOORemindMsgs->CancelChanges();
                FOORemindMsgs->EndUpdate();
            }
            // Done for a change without a merge as well: the dates were not applied again, but the
            // timer's next point is still renewed.
            FKytEvents->UpdateReminderPoint(1);
        } else if (sub == kAttentionObjSubType && FOOAttentionMsgs) {
            ApplyAttention(aMsg.Msg);
        }
    } catch (...) {
        LogException(QStringLiteral("TMsgManager.OnKYTMessage online object"), std::current_exception());
    }
}

void TMsgManager::HandleHistoryUrl(TMessage &aMsg)
{
    // A link of the history of a user's messages; whoever answered first keeps it.
    if (aMsg.Result != 0 || aMsg.WParam == 0)
        return;
    // WParam carries the address of zero-terminated UTF-16 text, which the sender has to keep
    // alive while the message is handled.
    const QString url = QString::fromUtf16(reinterpret_cast<const char16_t *>(aMsg.WParam));
    const QLatin1String key("?showhstrfrom=");
    const qsizetype at = url.indexOf(key);
    if (at < 0)
        return;
    bool ok = false;
    // Takes the text between the key and the next "&": "?showhstrfrom=42&a=1" gives 42. Text that
    // is no number gives 0, and the link is still answered, with user 0.
    Integer user = url.mid(at + key.size()).section(QLatin1Char('&'), 0, 0).toInt(&ok);
    if (!ok)
        user = 0;
    aMsg.Result = 1;
    if (ShowHistoryOf)
        ShowHistoryOf(user);
}

// Absent entries give Ctrl+Enter, bold headers and tabs shown. The ini file is released on both
// ways out. An error is logged and not passed on, and the settings read before it keep their new
// values.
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

// Null before CreateMsgManager and from the moment FreeMsgManager begins to destroy the manager,
// so callers have to test it.
TMsgManager *MsgManager()
{
    TMessagesDataServices *services = TMessagesDataServices::Current();
    return services ? services->MsgManager.get() : nullptr;
}

// A second call returns the existing manager and leaves the hooks as they are. The hooks capture
// the plain pointer, which ties their life to FreeMsgManager.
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
    // Moving the pointer out empties the services' field before the destructor runs at the end of
    // the scope, so code called during destruction gets null from MsgManager() and not a
    // half-destroyed object.
    std::unique_ptr<TMsgManager> freed = std::move(services->MsgManager);
}
