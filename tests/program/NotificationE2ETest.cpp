// Server notifications end to end: the client program signed in as 1001 against the test
// server, which posts a notification to him from its console; the program keeps it in its
// history database, where the notifications page reads it.
#include "tests/program/ClientProcess.h"
#include "TestCatalogStore.h"
#include "TestConsole.h"
#include "TestServer.h"
#include "tests/support/TestUtil.h"

#include "program/KYTApplication.h"
#include "SDK/RichView/RFBadge.h"
#include "SDK/RichView/RFHtmlItems.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/AppPaths.h"
#include "TCPClient/AuthJob.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/IdBaseClient.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "tests/TCPClient/LoopbackChannel.h"
#include "tests/program/RawSession.h"
#include "TCPClient/RegContainer.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/MonsterUCBNotifications.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/UIServices/ExActionList.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <QWidget>

#include <csignal>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// Another session of 1001 (his second machine), run straight on its connection: it follows
// the notifications and reads what the server passes it.
class TOtherSession
{
public:
    bool Start(quint16 aPort)
    {
        if (!FSession.Start(aPort, 1001))
            return false;
        auto sub = std::make_shared<TSScrOnlineObj>(nullptr, cmdSubscribePM, 0, kUserNotificationType,
                                                    MakeMsgType(kUserNotificationType, 9), 0);
        sub->Run(&FSession.Client());
        return sub->ErrorCode() == 0;
    }
    // The contents of the notifications' messages pushed to this session within the time.
    std::vector<QByteArray> Pushed(Cardinal aWaitMs) { return FSession.Pushed(MakeMsgType(kUserNotificationType, 9), aWaitMs); }

private:
    programtest::TRawSession FSession;
};

// The program itself, signed in as 1001 in this process, so that the test clicks its windows.
// The server holds a template of a meeting question with two answer buttons.
class NotificationFeedE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        for (uint32_t id : {1001u, 1002u}) {
            TTestUser u;
            u.Id = id;
            u.Password = "demo" + QByteArray::number(id);
            FServer.Users().Add(u);
        }
        ASSERT_TRUE(FServer.Start());
        WriteAll(FData + QStringLiteral("kyt-center.ini"),
                 QStringLiteral("[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%1\r\n")
                     .arg(FServer.Port())
                     .toUtf8());
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
        FProgram = std::make_unique<TKYTApplication>();
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = FProgram->CreateMainForm();
        ASSERT_NE(form, nullptr);
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_EQ(form->Registration()->ActiveTraderID(), 1001);
        ASSERT_TRUE(WaitUntil([] { return IsOnline(); }, 30000));
    }
    void TearDown() override
    {
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }
    bool Subscribed() const
    {
        for (const auto &s : FServer.SessionsOf(1001, true))
            if (s->IsSubscribedType((kUserNotificationType << 8) | 9u))
                return true;
        return false;
    }
    // The template of a meeting question with two answer buttons, in the skins' catalogue.
    void PostTemplate()
    {
            QString error;
    ASSERT_TRUE(LoadCatalogText(FServer,
                                        QStringLiteral("cat 14 Шаблоны\n"
                                                       "el 14 700 Совещание | <KYT_DE_DOCUMENT_TYPE>EVENT_CUSTOM_DIALOG</KYT_DE_DOCUMENT_TYPE>"
                                                       "<b>Совещание</b> __place__ "
                                                       "<input type=\"button\" value=\"Приду\" status=\"2\">"
                                                       "<input type=\"button\" value=\"Не смогу\" status=\"3\">"
                                                       "<edit ><initvalues><place>?</place></initvalues></edit>\n"),
                                        error))
                << error.toStdString();
    }
    // The answers (kind 24) the program's sessions sent the server.
    std::vector<QByteArray> Answers() const
    {
        std::vector<QByteArray> r;
        for (const auto &s : FServer.SessionsOf(1001, false))
            for (const TReceivedSIPM &m : s->Received())
                if (m.MsgType == ((kUserNotificationType << 8) | 9u) && m.Content.size() > 4 && m.Content.at(3) == char(24))
                    r.push_back(m.Content);
        return r;
    }
    static TMonsterUCBNotifications *Page()
    {
        TFormDarvoMain *main = DarvoMainForm();
        if (!main || !main->Visible())
            return nullptr;
        TDarvoSubState *sub = main->DarvoNavi()->DarvoSubStateView();
        auto *view = sub ? dynamic_cast<TMonsterUCBNotifications *>(sub->CreatedView(bsskUCBNotifications)) : nullptr;
        return view && view->Visible() && view->Filter() ? view : nullptr;
    }
    // The first answer button of the feed with this caption.
    static TRFHTMLColorButton *Button(TMonsterUCBNotifications *aView, const QString &aCaption)
    {
        TRFHTMLColorButton *found = nullptr;
        std::vector<TRFItems *> todo{aView->Items()};
        while (!todo.empty() && !found) {
            TRFItems *items = todo.back();
            todo.pop_back();
            for (Integer i = 0; i < items->Count() && !found; ++i) {
                TRFItem *item = items->GetItemByIndex(i);
                if (auto *b = dynamic_cast<TRFHTMLColorButton *>(item); b && b->Caption() == aCaption)
                    found = b;
                else if (auto *sub = dynamic_cast<TRFItems *>(item))
                    todo.push_back(sub);
            }
        }
        return found;
    }
    static Integer AllBadge(TMonsterUCBNotifications *aView)
    {
        TRFBadgeInfo *b = aView->Filter()->TabButton(ucbtFilterAll)->BadgeObj();
        return b->BadgeValue() > 0 ? b->BadgeValue() : 0;
    }
    static int Stored(const QString &aWhere)
    {
        TADOSimpleBridge *db = GetHistoryDB() ? GetHistoryDB()->Bridge() : nullptr;
        return db ? db->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM UCBMSG WHERE ") + aWhere, -1) : -1;
    }

    QTemporaryDir FDir;
    QString FData;
    TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
};

// A question with answer buttons shows in the feed and in the "Все" badge; a click on
// "Приду" sends the answer to the server, the badge goes down and another session of the
// same user is passed the answer.
TEST_F(NotificationFeedE2E, AnAnswerClickedInTheFeedReachesTheServerAndTheOtherSession)
{
    ASSERT_TRUE(WaitUntil([&] { return Subscribed(); }, 30000));
    ASSERT_NO_FATAL_FAILURE(PostTemplate());
    ASSERT_TRUE(WaitUntil([] {
        TBaseCatalogClient *c = KYTForm() ? KYTForm()->CatalogClient() : nullptr;
        return c && !c->GetFullSkinByType(QStringLiteral("EVENT_CUSTOM_DIALOG"), -1).isEmpty();
    }, 30000));
    ASSERT_TRUE(RunExAction(QStringLiteral("actOpenDarvoNotifications")));
    TMonsterUCBNotifications *view = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (view = Page()) != nullptr; }, 30000));

    // The window is not the active one when the question comes, so the card stays unread
    // until it is answered (an active window would store it read once wholly shown).
    view->Env.FormActive = [](const TRFControlZUD *) { return false; };
    QString reply;
    ASSERT_TRUE(RunConsoleCommand(FServer, QStringLiteral("notify 1001 EVENT_CUSTOM_DIALOG <initvalues><place>в переговорной</place></initvalues>"),
                                  reply));
    TOtherSession other;
    ASSERT_TRUE(other.Start(FServer.Port()));
    TRFHTMLColorButton *yes = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (yes = Button(view, QStringLiteral("Приду"))) != nullptr; }, 30000));
    EXPECT_NE(Button(view, QStringLiteral("Не смогу")), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return AllBadge(view) == 1; }, 30000)) << AllBadge(view) << " unread rows "
                                                                        << Stored(QStringLiteral("UCB_STATUS=0"))
                                                                        << " all " << Stored(QStringLiteral("1=1"));


    // The button where the view shows it, clicked.
    const auto at = [&] {
        const TRect r = yes->ItemRect(true);
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - view->ScrollY());
    };
    ASSERT_TRUE(WaitUntil([&] { return at().y() > 0 && at().y() < view->Height(); }));
    QTest::mouseMove(view->Widget(), at());
    QTest::mouseClick(view->Widget(), Qt::LeftButton, {}, at());
    ASSERT_TRUE(WaitUntil([] { return Stored(QStringLiteral("UCB_STATUS=2")) == 1; }, 10000))
        << Stored(QStringLiteral("UCB_STATUS=0"));

    // The header, the addressee's and the notification's keys, then the button's status.
    const auto answered = [&] {
        for (const QByteArray &a : Answers())
            if (a.size() >= 40 && qFromLittleEndian<quint32>(a.constData() + 36) == 2u)
                return true;
        return false;
    };
    EXPECT_TRUE(WaitUntil(answered, 30000));
    // The other session (started after the question came) is passed the answer with the
    // button's status.
    const std::vector<QByteArray> seen = other.Pushed(3000);
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_GE(seen[0].size(), 40);
    EXPECT_EQ(seen[0].at(3), char(24));
    EXPECT_EQ(qFromLittleEndian<quint32>(seen[0].constData() + 36), 2u);
    EXPECT_TRUE(WaitUntil([&] { return AllBadge(view) == 0; }, 30000)) << AllBadge(view);

#if defined(KYT_CENTER_PATH)
    // A session of 1001 that signs in only now (the program on his other machine) fetches
    // the notification with its answer and keeps it answered.
    QTemporaryDir second;
    QTemporaryDir runtime;
    ASSERT_TRUE(second.isValid() && runtime.isValid());
    const QString data = second.path() + QLatin1Char('/');
    WriteAll(data + QStringLiteral("kyt-center.ini"),
             QStringLiteral("[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%1\r\n")
                 .arg(FServer.Port())
                 .toUtf8());
    SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, data + QStringLiteral("kyt-center.ini"));
    programtest::TClientProcess later(data, runtime.path());
    const auto history = [&] {
        const QStringList dirs = QDir(data).entryList({QStringLiteral("1001*")}, QDir::Dirs);
        return dirs.isEmpty() ? QString() : data + dirs.first() + QStringLiteral("/history.mdb");
    };
    EXPECT_TRUE(WaitUntil([&] {
        return programtest::CountInDatabase(history(), QStringLiteral("SELECT COUNT(*) FROM UCBMSG WHERE UCB_STATUS=2 AND "
                                                                      "UCB_ANSWER_USERID=1001")) == 1;
    }, 60000)) << later.Log().right(4000).toStdString();
    EXPECT_EQ(programtest::CountInDatabase(history(), QStringLiteral("SELECT COUNT(*) FROM UCBMSG")), 1);
    later.Signal(SIGTERM);
    EXPECT_EQ(later.WaitForExit(), 0) << later.StdErr().right(3000).toStdString();
#endif
}

} // namespace

#if defined(KYT_CENTER_PATH)

using programtest::TClientProcess;

namespace {

class NotificationE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FData.isValid());
        ASSERT_TRUE(FRuntime.isValid());
        FDataDir = FData.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::ServeTwoMembersSignedInAs1001(FServer, FDataDir));
    }
    void TearDown() override { FServer.Stop(); }

    // The user's history database of the running program (its folder's name carries the
    // organisation of the build).
    QString HistoryFile() const
    {
        const QStringList dirs = QDir(FDataDir).entryList({QStringLiteral("1001*")}, QDir::Dirs);
        return dirs.isEmpty() ? QString() : FDataDir + dirs.first() + QStringLiteral("/history.mdb");
    }
    // A session of 1001 that subscribed the notifications' type (under base type 9).
    bool Subscribed() const
    {
        for (const auto &s : FServer.SessionsOf(1001, true))
            if (s->IsSubscribedType((kUserNotificationType << 8) | 9u))
                return true;
        return false;
    }

    QTemporaryDir FData;
    QTemporaryDir FRuntime;
    QString FDataDir;
    TKytTestServer FServer;
};

TEST_F(NotificationE2E, AConsoleNotificationIsKeptByTheSignedInProgram)
{
    TClientProcess client(FDataDir, FRuntime.path());
    ASSERT_TRUE(FServer.WaitFor([&] { return Subscribed(); }, 60000)) << client.Log().right(3000).toStdString();
    const QString history = HistoryFile();
    ASSERT_FALSE(history.isEmpty());

    QString reply;
    ASSERT_TRUE(RunConsoleCommand(FServer, QStringLiteral("notify 1001 EVENT_X <eventpriority>7</eventpriority>Совещание в 10:00"), reply));
    ASSERT_EQ(FServer.Store().ShortMessages(kUserNotificationType, nullptr).size(), 1u) << reply.toStdString();
    const auto kept = [&] {
        return programtest::CountInDatabase(
            history, QStringLiteral("SELECT COUNT(*) FROM UCBMSG WHERE UCB_TYPE=50 AND UCB_STATUS=0 AND UCB_PRIORITY=7 "
                                    "AND UCB_CONTENT LIKE '%<skin>EVENT_X</skin>%Совещание в 10:00'"));
    };
    EXPECT_TRUE(WaitUntil([&] { return kept() == 1; }, 30000)) << client.Log().right(4000).toStdString();
    client.Signal(SIGTERM);
    EXPECT_EQ(client.WaitForExit(), 0) << client.StdErr().right(3000).toStdString();
}

} // namespace

#endif
