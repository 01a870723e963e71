// The road of a received message: dispatched by its type, a private message handed to the
// message store, and once stored its sender put into the contact list with his typing flag
// cleared; the user's own message from another machine handed over as the sent copy;
// synchronisation messages taken only from the user himself or the server; delivery
// statuses handed to the store; the own presence and the status text that goes out.
#include "ZUD/Catalog/IdleWatcher.h"
#include "ZUD/Catalog/MsgStoreLink.h"
#include "ZUD/Catalog/UnitElements.h"

#include "SDK/AppPaths.h"
#include "SDK/AppTime.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/RegContainer.h"
#include "TCPClient/UnitOnlineObj.h"

#include "tests/TCPClient/SessionFixture.h"
#include "tests/support/TestUtil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace {

// An idle watcher whose position the test sets.
struct TFakeIdleState
{
    int *Position = nullptr;
} gFakeIdle;

class TFakeIdleWatcher : public TIdleWatcher
{
public:
    int ActivePosition() const override { return gFakeIdle.Position ? *gFakeIdle.Position : -1; }
    Cardinal GetDateIdleStarted() const override { return 4242; }
    bool IsMachineLocked() const override { return false; }
};

std::unique_ptr<TIdleWatcher> MakeFakeIdleWatcher()
{
    return std::make_unique<TFakeIdleWatcher>();
}

constexpr Cardinal kMe = 2002;
constexpr Cardinal kPeer = 1001;

std::shared_ptr<TRIPMJob> Received(Cardinal aSender, Cardinal aType, const QByteArray &aContent, Cardinal aNum = 1,
                                   Cardinal aTimeAlive = 0)
{
    auto job = std::make_shared<TRIPMJob>();
    job->SerID = 7;
    job->NumID = aNum;
    job->ObjID = aSender;
    job->MsgType = aType;
    job->MsgTime = 1700000000 + aNum;
    job->TimeAliv = aTimeAlive;
    job->Content = aContent;
    return job;
}

struct TNewMsgEvents
{
    TNewMsgEvents()
    {
        FEvents.SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
            if (aMsg.Msg == RM_ON_NEW_MSG_IN_HISTORY)
                Events.emplace_back(static_cast<Cardinal>(aMsg.WParam), static_cast<int>(aMsg.LParam));
        });
    }
    std::vector<std::pair<Cardinal, int>> Events;
    TKYTEvents FEvents;
};

// The message store as the road sees it: it takes a message once by its server ids and
// keeps what it was handed.
struct TRecordingStore : TMsgStoreLink
{
    bool DBStoreShowMsg(const TOnlineJob &aJob, bool, bool *aKept) override
    {
        const bool added = Keys.insert({aJob.SerID, aJob.NumID}).second;
        if (aKept)
            *aKept = true;
        if (!added)
            return false;
        Received.push_back(QString::fromUtf8(aJob.Content));
        return true;
    }
    bool DBStoreSentMsg(const TOnlineJob &aJob, Cardinal aRecipient) override
    {
        Sent.emplace_back(aRecipient, QString::fromUtf8(aJob.Content));
        return true;
    }
    void OnSerStatusRcved(const TOnlineJob &aJob, Cardinal aCurrentUser) override
    {
        Statuses.emplace_back(aJob.ObjID, aCurrentUser);
    }
    void BeginStoreBatch() override {}
    bool EndStoreBatch() override { return true; }
    void SetCurrentUserID(Cardinal) override {}
    bool RequestHistory(TOnlineClient *) override { return false; }
    std::set<std::pair<Cardinal, Cardinal>> Keys;
    QStringList Received;
    std::vector<std::pair<Cardinal, QString>> Sent;
    // Sender and current user of each delivery-status batch.
    std::vector<std::pair<Cardinal, Cardinal>> Statuses;
    int Refs = 0;
};

TRecordingStore *gRoadStore = nullptr;

TMsgStoreLink *AcquireRoadStore()
{
    ++gRoadStore->Refs;
    return gRoadStore;
}

void ReleaseRoadStore()
{
    --gRoadStore->Refs;
}

// A recording store registered for the scope's life.
struct TRoadStoreScope
{
    TRoadStoreScope()
    {
        gRoadStore = &Store;
        RegisterMsgStore(&AcquireRoadStore, &ReleaseRoadStore);
    }
    ~TRoadStoreScope()
    {
        RegisterMsgStore(nullptr, nullptr);
        gRoadStore = nullptr;
    }
    TRecordingStore Store;
};

// The user's side: his settings folder, message store, contact list and status controller.
struct TUserSide
{
    explicit TUserSide(TOnlineClient *aSession = nullptr) : List(aSession) { List.UserChanged(kMe, dir.path()); }
    void Dispatch(const TIdJobPtr &aJob)
    {
        bool freeOnFinish = true;
        List.SMControl()->OnRcvZUD(aJob, freeOnFinish);
    }

    QTemporaryDir dir;
    TRoadStoreScope Messages;
    TContactList List;
};

} // namespace

TEST(MessageRoadTest, PrivateMessagePushedTwiceIsStoredOnceWithItsSenderInTheList)
{
    TUserSide me;
    // The sender was typing.
    me.Dispatch(Received(kPeer, 4, "hello"));
    me.List.GetUserByID(kPeer)->SetIsTyping(true);
    me.Dispatch(Received(kPeer, MakeMsgType(0, 10), "BeginTyping", 50));
    EXPECT_TRUE(me.List.GetUserByID(kPeer)->IsTyping());
    me.Dispatch(Received(kPeer, 4, "hello")); // the same server ids again
    me.Dispatch(Received(kPeer, 4, "second", 2));
    kyttest::Pump();
    EXPECT_EQ(me.Messages.Store.Received, (QStringList{"hello", "second"}));
    TBaseUser *peer = me.List.GetUserByID(kPeer);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->GroupID(), CONTACT_GROUP_OTHERS);
    EXPECT_FALSE(peer->IsTyping());
    EXPECT_GE(LastIncomingMsgDate(), 1700000002u);
    // The list file holds the new contact.
    TContactList again(nullptr);
    again.UserChanged(kMe, me.dir.path());
    EXPECT_NE(again.GetUserByID(kPeer), nullptr);
}

// The history answer of a sign-in may store a message before its live push arrives: the
// push then stores nothing, but its sender still joins the list (and its file).
TEST(MessageRoadTest, AMessageHeldAlreadyStillPutsItsSenderInTheList)
{
    TUserSide me;
    const auto job = Received(kPeer, 4, "from the history");
    auto online = std::dynamic_pointer_cast<TOnlineJob>(job);
    ASSERT_NE(online, nullptr);
    me.Messages.Store.Keys.insert({online->SerID, online->NumID});
    ASSERT_EQ(me.List.GetUserByID(kPeer), nullptr);
    me.Dispatch(job);
    kyttest::Pump();
    EXPECT_TRUE(me.Messages.Store.Received.isEmpty());
    TBaseUser *peer = me.List.GetUserByID(kPeer);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->GroupID(), CONTACT_GROUP_OTHERS);
    TContactList again(nullptr);
    again.UserChanged(kMe, me.dir.path());
    EXPECT_NE(again.GetUserByID(kPeer), nullptr);
}

TEST(MessageRoadTest, TypingNoticesSetAndClearTheFlagOfListedUsersOnly)
{
    TUserSide me;
    me.List.EnsureUserExsist(kPeer, true);
    me.Dispatch(Received(kPeer, MakeMsgType(0, 10), "BeginTyping", 1));
    EXPECT_TRUE(me.List.GetUserByID(kPeer)->IsTyping());
    me.Dispatch(Received(kPeer, MakeMsgType(0, 10), "EndTyping", 2));
    EXPECT_FALSE(me.List.GetUserByID(kPeer)->IsTyping());
    me.Dispatch(Received(3003, MakeMsgType(0, 10), "BeginTyping", 3));
    EXPECT_EQ(me.List.GetUserByID(3003), nullptr);
    me.Dispatch(Received(kPeer, MakeMsgType(0, 10), "abc", 4)); // too short: logged only
}

// Without a store a private message goes no further: its sender is not listed. A contact
// list holds a reference to the store for its life.
TEST(MessageRoadTest, WithoutAStoreNothingIsTakenAndAListHoldsTheStore)
{
    {
        TUserSide me;
        EXPECT_EQ(me.Messages.Store.Refs, 1);
        EXPECT_EQ(me.List.MsgStore(), &me.Messages.Store);
    }
    TContactList list(nullptr);
    EXPECT_EQ(list.MsgStore(), nullptr);
    list.SetCurrUser(kMe);
    bool freeOnFinish = true;
    list.SMControl()->OnRcvZUD(Received(kPeer, 4, "hello"), freeOnFinish);
    list.SMControl()->OnRcvZUD(Received(kMe, 4, "own", 2, kPeer), freeOnFinish);
    EXPECT_EQ(list.GetUserByID(kPeer), nullptr);
}

TEST(MessageRoadTest, OwnMessageFromAnotherMachineUpdatesTheSentCopy)
{
    TUserSide me;
    TNewMsgEvents bus;
    // The server puts the recipient into the time-to-live word of the echo.
    me.Dispatch(Received(kMe, 4, "draft text", 9, kPeer));
    me.Dispatch(Received(kMe, 4, "final text", 9, kPeer));
    kyttest::Pump();
    EXPECT_EQ(me.Messages.Store.Sent,
              (std::vector<std::pair<Cardinal, QString>>{{kPeer, "draft text"}, {kPeer, "final text"}}));
    EXPECT_TRUE(me.Messages.Store.Received.isEmpty());
    EXPECT_EQ(me.List.GetUserByID(kPeer), nullptr);
    ASSERT_FALSE(bus.Events.empty());
    EXPECT_EQ(bus.Events.back(), (std::pair<Cardinal, int>{kMe, 2}));
}

TEST(MessageRoadTest, SyncMessagesAreTakenOnlyFromTheUserOrTheServer)
{
    TUserSide me;
    const QByteArray list = "DATE=500;VER=2;\r\n[ID=5;]Работа\r\n3003=\r\n";
    // Another user cannot replace the contact list.
    me.Dispatch(Received(kPeer, MakeMsgType(24, 3), list, 1));
    EXPECT_EQ(me.List.GetUserByID(3003), nullptr);
    me.Dispatch(Received(kMe, MakeMsgType(24, 3), list, 2));
    ASSERT_NE(me.List.GetUserByID(3003), nullptr);
    EXPECT_EQ(me.List.GetUserByID(3003)->GroupID(), 5);

    struct TCase
    {
        Cardinal Sender;
        TSyncSenderKind Kind;
        bool Allowed;
    };
    const TCase cases[] = {
        {kMe, sskOwnOnly, true},      {0, sskOwnOnly, false},     {kPeer, sskOwnOnly, false},
        {kMe, sskOwnOrServer, true},  {0, sskOwnOrServer, true},  {kPeer, sskOwnOrServer, false},
        {0, sskServerOnly, true},     {kMe, sskServerOnly, false},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(IsSyncSenderAllowed(c.Sender, kMe, c.Kind), c.Allowed) << c.Sender << " " << c.Kind;
    // No signed-in user: nothing is the user's own.
    EXPECT_FALSE(IsSyncSenderAllowed(0, 0, sskOwnOnly));

    bool vpn = false;
    ContactListViews().VpnBuffer = [&](const QByteArray &) { vpn = true; };
    me.Dispatch(Received(kPeer, MakeMsgType(7, 6), "vpn", 3));
    EXPECT_FALSE(vpn);
    me.Dispatch(Received(0, MakeMsgType(7, 6), "vpn", 4));
    EXPECT_TRUE(vpn);
    ContactListViews().VpnBuffer = nullptr;
}

// The rights come only for the active account: they are stored in it and announced when
// they changed. Delivery statuses go to the store with their sender, which judges them.
TEST(MessageRoadTest, RightsReachTheActiveAccountAndDeliveryStatusesTheStore)
{
    TUserSide me;
    TRegContainer accounts(nullptr, QString());
    accounts.SetActiveTrader(TTrader::Create_(kMe, QStringLiteral("me"), QStringLiteral("pw"), QByteArray()).release(), false);
    me.List.SMControl()->RegContainer = &accounts;
    int announced = 0;
    TKYTEvents bus(nullptr);
    bus.SetOnKYTMessage([&](TComponent *, TMessage &aMsg) { announced += aMsg.Msg == RM_RIGHT_CHANGED; });
    me.Dispatch(Received(kPeer, MakeMsgType(1, 5), "MAIL_ADMIN", 1)); // not the account's own
    EXPECT_TRUE(accounts.ActiveTrader()->RightStr().isEmpty());
    me.Dispatch(Received(kMe, MakeMsgType(1, 5), "MAIL,TASKS", 2));
    EXPECT_EQ(accounts.ActiveTrader()->RightStr(), "MAIL,TASKS");
    EXPECT_TRUE(accounts.GetIsAppPermited(QStringLiteral("TASKS")));
    me.Dispatch(Received(kMe, MakeMsgType(1, 5), "MAIL,TASKS", 3)); // the same again
    kyttest::Pump();
    EXPECT_EQ(announced, 1);
    me.List.SMControl()->RegContainer = nullptr;

    me.Dispatch(Received(kPeer, MakeMsgType(6, 6), QByteArray(20, '\0'), 4));
    EXPECT_EQ(me.Messages.Store.Statuses, (std::vector<std::pair<Cardinal, Cardinal>>{{kPeer, kMe}}));
}

// End to end: a message from another user through the test server reaches the store.
TEST(MessageRoadTest, MessageThroughTheTestServerReachesTheStore)
{
    auto server = kyttest::StartServer();
    TOnlineClient recipient(nullptr);
    TUserSide me(&recipient);
    recipient.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), server->Port(), true);
    recipient.SetUser(kMe, "recipient");
    recipient.SetStrStatus(QStringLiteral("OnLine"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return recipient.IsOnline(); }, 20000));

    TOnlineClient sender(nullptr);
    sender.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), server->Port(), true);
    sender.SetUser(kyttest::kSessionUser, kyttest::kSessionPassword);
    sender.SetStrStatus(QStringLiteral("OnLine"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return sender.IsOnline(); }, 20000));
    sender.SendZUD(0, 1, kMe, 4, QStringLiteral("Привет через сервер"), 0, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !me.Messages.Store.Received.isEmpty(); }, 20000));
    EXPECT_EQ(me.Messages.Store.Received, QStringList{"Привет через сервер"});
    EXPECT_NE(me.List.GetUserByID(kyttest::kSessionUser), nullptr);
    sender.SetStrStatus(QString());
    recipient.SetStrStatus(QString());
    kyttest::WaitUntil([&] { return !sender.IsOnline() && !recipient.IsOnline(); }, 5000);
}

// At logon the contact list the server keeps is fetched on the connection's thread and
// applied on the main thread before anything else of the session.
TEST(MessageRoadTest, StoredContactListIsAppliedAtLogon)
{
    auto server = kyttest::StartServer();
    server->Store().SetObject(kMe, MakeMsgType(24, 3), 1700000500, "DATE=1700000500;VER=2;\n[ID=1;]Прочие контакты\n3003=\n");
    TOnlineClient session(nullptr);
    TUserSide me(&session);
    session.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), server->Port(), true);
    session.SetUser(kMe, "recipient");
    session.SetStrStatus(QStringLiteral("OnLine"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return me.List.GetUserByID(3003) != nullptr; }, 20000));
    EXPECT_EQ(me.List.FLastRcvContacts.load(), 1700000500u);
    session.SetStrStatus(QString());
    kyttest::WaitUntil([&] { return !session.IsOnline(); }, 5000);
}

TEST(MessageRoadTest, SilentTimeAndTheSoundOption)
{
    struct TCase
    {
        QTime Start, End, Now;
        bool Silent;
    };
    const TCase cases[] = {
        {{22, 0}, {8, 0}, {23, 30}, true}, {{22, 0}, {8, 0}, {7, 59}, true}, {{22, 0}, {8, 0}, {8, 1}, false},
        {{12, 0}, {12, 0}, {3, 0}, true},  {{9, 0}, {17, 0}, {9, 0}, true},  {{9, 0}, {17, 0}, {17, 1}, false},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(IsSilentTime(c.Start, c.End, c.Now), c.Silent) << c.Now.toString().toStdString();

    TContactList list(nullptr);
    QStringList played;
    ContactListViews().PlaySoundFile = [&](const QString &aFile) { played << aFile; };
    kyttest::TScopeExit restore([] { ContactListViews().PlaySoundFile = nullptr; });
    list.MSG_PLAY_SOUND_FILE = QStringLiteral("incmsg.wav");
    list.Options.Include(coPlaySound);
    list.TimeOfDay = [] { return QTime(23, 30); };
    list.PlayIncomingMsgSound();
    EXPECT_TRUE(played.isEmpty());
    list.TimeOfDay = [] { return QTime(8, 1); };
    list.PlayIncomingMsgSound();
    EXPECT_EQ(played, QStringList{"incmsg.wav"});
    list.Options.Exclude(coPlaySound);
    list.PlayIncomingMsgSound();
    EXPECT_EQ(played.size(), 1);
}

TEST(MessageRoadTest, GoingOfflineIsTwoPhase)
{
    TContactList list(nullptr);
    list.SetCurrUser(kMe);
    EXPECT_FALSE(list.DoDropForOffline()); // nothing asked: nothing changes
    list.SetOnLine(usAway, true);
    EXPECT_EQ(list.ExpectedStatus(), usAway);
    EXPECT_TRUE(list.Options.Contains(coOnlineAtStart));
    EXPECT_EQ(list.TryConnectState, cstUserAskedToGoOnline);
    list.TryConnectState = csttConnectErrorDialogAlreadyShown;
    list.SetOnLine(usDndOffline, false);
    EXPECT_EQ(list.TryConnectState, csttConnectErrorDialogAlreadyShown);
    list.SendingOffline = true;
    EXPECT_TRUE(list.DoDropForOffline());
    EXPECT_EQ(list.ExpectedStatus(), usOffline);
    EXPECT_FALSE(list.Options.Contains(coOnlineAtStart));
    EXPECT_EQ(list.TryConnectState, csttConnectErrorDialogNotShown);
}

// The options go to the user's settings at the end of the run and come back at the next
// start; a damaged wanted status reads as online. The idle settings reach the watcher.
TEST(MessageRoadTest, OptionsAreStoredAtExitAndRestored)
{
    QTemporaryDir dir;
    SetProfileIniFileName(dir.filePath(QStringLiteral("profile.ini")));
    int position = 0;
    gFakeIdle.Position = &position;
    SetIdleWatcherFactory(&MakeFakeIdleWatcher);
    kyttest::TScopeExit restore([] {
        SetIdleWatcherFactory(nullptr);
        DoneIniFileEx();
        SetProfileIniFileName(QString());
    });
    int stored = 0;
    TKYTEvents bus(nullptr);
    bus.SetOnKYTMessage([&](TComponent *, TMessage &aMsg) { stored += aMsg.Msg == RM_CONTACTLIST_SETTINGS_STORED; });
    {
        TContactList list(nullptr);
        list.SetCurrUser(kMe);
        list.RestoreOptions();
        EXPECT_EQ(list.ExpectedStatus(), usOnline);
        EXPECT_TRUE(list.Options.Contains(coOnlineAtStart));
        EXPECT_TRUE(list.Options.Contains(coPlaySound));
        list.SetShowGroups(false);
        list.SetHideOfflineContacts(true);
        list.SetCollapsedStrList(QStringLiteral("5,7"));
        list.SetExpectedStatus(usDnd);
        list.Options.Exclude(coOnlineAtStart);
        list.PrepareForExit();
        EXPECT_EQ(stored, 1);
    }
    IniWriteBool(QStringLiteral("ChAutoAwayOnWLock"), true);
    TContactList again(nullptr);
    again.SetCurrUser(kMe);
    again.RestoreOptions();
    EXPECT_EQ(again.ExpectedStatus(), usDnd);
    EXPECT_FALSE(again.Options.Contains(coOnlineAtStart));
    EXPECT_FALSE(again.ShowGroups());
    EXPECT_TRUE(again.HideOfflineContacts());
    EXPECT_EQ(again.GetCollapsedStrList(), QStringLiteral("5,7"));
    ASSERT_NE(again.SMControl()->IdleWatcher(), nullptr);
    EXPECT_TRUE(again.SMControl()->IdleWatcher()->AutoAwayOnWLock);
    EXPECT_EQ(again.SMControl()->IdleWatcher()->AwaySeconds, 7 * 60);

    TIniFileEx *ini = AcquireIniFileEx();
    ini->StoreIntSetting(QStringLiteral("ExpectedStatus"), 9999);
    ReleaseIniFileEx();
    again.RestoreOptions();
    EXPECT_EQ(again.ExpectedStatus(), usOnline);
}

// Choosing do-not-disturb stamps its start; going offline by hand ends it, so the next
// status carries no stale "d=".
TEST(MessageRoadTest, DndDateFollowsTheUsersChoice)
{
    TContactList list(nullptr);
    list.SetCurrUser(kMe);
    list.SetOffline(true);
    EXPECT_EQ(LastDndDate(), 0u);
    const Cardinal before = static_cast<Cardinal>(GetUTCUnixNow());
    list.SetOnLine(usDnd, true);
    EXPECT_GE(LastDndDate(), before);
    list.SetOnLine(usOnline, true);
    EXPECT_GE(LastDndDate(), before); // still the start of the last do-not-disturb
    list.SetOfflineAll(true);
    EXPECT_EQ(LastDndDate(), 0u);
    QString s = QStringLiteral("DND");
    list.SetExpectedStatus(usDnd);
    list.SMControl()->OnCorrectStatusSending(s);
    EXPECT_EQ(s, "DND;d=0;"); // no stale start of an earlier do-not-disturb
}

// Contacts who come online within 15 s of the last balloon are named together; only those
// the user asked to be told about.
TEST(MessageRoadTest, ContactsComingOnlineTogetherShareOneBalloon)
{
    TContactList list(nullptr);
    list.SetCurrUser(kMe);
    for (Cardinal id : {3001u, 3002u, 3003u, 3004u})
        list.EnsureUserExsist(id, true)->SetUserStatus(usOffline);
    TOnlineObjInfo optIn(nullptr, MakeMsgType(73, 3), stIni, false);
    for (const char *id : {"3001", "3002", "3003"})
        optIn.Tags().SetTagBoolValue(QString::fromLatin1(id), true);
    std::vector<std::pair<QString, QString>> balloons;
    ContactListViews().ShowBalloon = [&](const QString &aTitle, const QString &aText, TBalloonIcon, int) {
        balloons.emplace_back(aTitle, aText);
    };
    kyttest::TScopeExit restore([] {
        ContactListViews().ShowBalloon = nullptr;
        ContactListViews().InformNowOnlineObject = nullptr;
    });
    Int64 now = 1000;
    list.SMControl()->LocalNow = [&] { return now; };
    auto status = [&](Cardinal aID, const char *aText) {
        list.SMControl()->ChangeUserStatus(aID, static_cast<Cardinal>(now), QString::fromLatin1(aText), true);
    };
    status(3001, "OnLine"); // no opt-in object yet (the contacts window is not there)
    EXPECT_TRUE(balloons.empty());
    status(3001, "offline");
    ContactListViews().InformNowOnlineObject = &optIn;
    status(3001, "OnLine");
    now += 10;
    status(3002, "OnLine;desktop;");
    status(3004, "OnLine"); // not asked for
    now += 20;
    status(3003, "OnLine");
    status(3003, "OnLine"); // already online: no new balloon
    ASSERT_EQ(balloons.size(), 3u);
    EXPECT_EQ(balloons[0], (std::pair<QString, QString>{"Пользователь теперь \"В сети\"", "3001"}));
    EXPECT_EQ(balloons[1], (std::pair<QString, QString>{"Пользователи теперь \"В сети\"", "3001, 3002"}));
    EXPECT_EQ(balloons[2], (std::pair<QString, QString>{"Пользователь теперь \"В сети\"", "3003"}));
}

// The own status set on another machine moves the wanted status between the plain and the
// do-not-disturb families; an older one changes nothing.
TEST(MessageRoadTest, OwnStatusFromAnotherMachineSwitchesTheDndFamily)
{
    TContactList list(nullptr);
    list.SetCurrUser(kMe);
    const Cardinal t = LastOwnStatusDate() + 100;
    list.SetExpectedStatus(usAway);
    list.SMControl()->ChangeUserStatus(kMe, t, QStringLiteral("DND;away;d=%1;").arg(t + 5), false);
    EXPECT_EQ(list.ExpectedStatus(), usDndAway);
    EXPECT_EQ(LastOwnStatusDate(), t);
    EXPECT_GE(LastDndDate(), t + 5);
    list.SMControl()->ChangeUserStatus(kMe, t, QStringLiteral("online"), false); // not later: ignored
    EXPECT_EQ(list.ExpectedStatus(), usDndAway);
    list.SetExpectedStatus(usDndNA);
    list.SMControl()->ChangeUserStatus(kMe, t + 1, QStringLiteral("online"), false);
    EXPECT_EQ(list.ExpectedStatus(), usNA);
}

TEST(MessageRoadTest, OwnStatusTextIsDecoratedBeforeItGoesOut)
{
    TStatusSources &src = StatusSources();
    kyttest::TScopeExit restore([&] { src = TStatusSources(); });
    int position = 1;
    bool sip = true, busy = false, reject = false;
    int device = 1;
    gFakeIdle.Position = &position;
    SetIdleWatcherFactory(&MakeFakeIdleWatcher);
    kyttest::TScopeExit noWatcher([] { SetIdleWatcherFactory(nullptr); });
    TContactList list(nullptr);
    list.SetCurrUser(kMe);
    ASSERT_EQ(ControlAutoAway(), list.SMControl()->IdleWatcher());
    src.SipRegistered = [&] { return sip; };
    src.AnyLineBusy = [&] { return busy; };
    src.RejectCallsInDnd = [&] { return reject; };
    src.DeviceType = [&] { return device; };
    auto decorate = [&](TUserStatus aExpected, const char *aText) {
        list.SetExpectedStatus(aExpected);
        QString s = QString::fromLatin1(aText);
        list.SMControl()->OnCorrectStatusSending(s);
        return s;
    };
    EXPECT_EQ(decorate(usOnline, "OnLine"), "AWAY sipvoip;desktop;home;;idlefd=4242;");
    sip = false;
    device = -1;
    position = 2;
    EXPECT_EQ(decorate(usOnline, "OnLine"), "NA;idlefd=4242;");
    position = 0;
    EXPECT_EQ(decorate(usOnline, "OnLine"), "OnLine");
    const QString d = QStringLiteral("d=%1;").arg(LastDndDate());
    EXPECT_EQ(decorate(usDnd, "DND"), "DND;" + d);
    reject = true;
    device = 2;
    EXPECT_EQ(decorate(usDnd, "DND"), "DND;" + d + " REJECTCALL;desktop;laptop;");
    reject = false;
    device = 0;
    position = 1;
    EXPECT_EQ(decorate(usDnd, "DND"), "DND;away;" + d + ";desktop;;idlefd=4242;");
}
