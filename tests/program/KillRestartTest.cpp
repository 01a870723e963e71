// The real program ended hard (SIGKILL) or by the end of the session (SIGTERM) while a
// catalogue receipt is under way and while private messages are being sent to it: started
// again, it holds every catalogue element and every message the server counts as
// delivered, each once. And the program writing (typed into its composer, in a process of
// its own) killed at the worst moments of a send: after each restart every message it wrote
// is there, in its own store and at the peer's (kyt-cli as 1002): once, or twice where the
// server kept it and its answer was lost (nothing tells that copy from the same text sent by
// the user's other machine, whose message must not be lost either).
#include "program/KYTApplication.h"
#include "SDK/AppPaths.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/TextEncoding.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/RichView/RFComposerItems.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/MainWindows/MonsterViews.h"
#include "ZUD/Messages/Data/MsgManager.h"
#include "ZUD/Messages/NewMessageEditor.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/SQLiteDB.h"
#include "platform/ui/WinControl.h"
#include "tests/program/ClientProcess.h"
#include "tests/support/ChildMode.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include "TestCatalogStore.h"
#include "TestServer.h"
#include "TestSignIn.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <unistd.h>
#include <utility>

#if defined(KYT_CENTER_PATH)

using namespace kyttest;
using programtest::TClientProcess;

namespace {

constexpr int kPeople = 1500;
constexpr int kMessages = 300;
constexpr uint32_t kPrivateType = 4;

enum TWhile { wReceipt, wSending };

struct TKillCase
{
    TWhile While;
    int Signal;
};

std::string KillCaseName(const ::testing::TestParamInfo<TKillCase> &aInfo)
{
    return std::string(aInfo.param.While == wReceipt ? "DuringAReceipt" : "WhileMessagesAreSent") +
           (aInfo.param.Signal == SIGKILL ? "Killed" : "Terminated");
}

class KillRestart : public ::testing::TestWithParam<TKillCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FData.isValid());
        ASSERT_TRUE(FRuntime.isValid());
        FDataDir = FData.path() + QLatin1Char('/');
        TTestUser me;
        me.Id = 1001;
        me.Password = "demo1001";
        FServer.Users().Add(me);
        TTestUser peer;
        peer.Id = 1002;
        peer.Password = "demo1002";
        FServer.Users().Add(peer);
        // Small chunks: each waits for the client's acknowledgement, so a receipt lasts.
        FServer.SetChunking(256);
        ASSERT_TRUE(FServer.Start());
        const QString ini = FDataDir + QStringLiteral("kyt-center.ini");
        WriteAll(ini, QStringLiteral("[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%1\r\n")
                          .arg(FServer.Port())
                          .toUtf8());
        {
            // The organisation the account signs in to is kept by the foundation services.
            kyttest::TScopedServices<TSDKServices> services;
            SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, ini);
        }
    }
    void TearDown() override { FServer.Stop(); }

    std::unique_ptr<TClientProcess> Start() { return std::make_unique<TClientProcess>(FDataDir, FRuntime.path()); }
    // The user's folder (its name carries the organisation of the build).
    QString UserFile(const QString &aName) const
    {
        const QStringList dirs = QDir(FDataDir).entryList({QStringLiteral("1001*")}, QDir::Dirs);
        return dirs.isEmpty() ? QString() : FDataDir + dirs.first() + QLatin1Char('/') + aName;
    }
    // One number from a database the client may be writing: read as it is, on the side.
    qlonglong Count(const QString &aName, const QString &aSQL) const
    {
        return programtest::CountInDatabase(UserFile(aName), aSQL);
    }
    qlonglong People() const
    {
        return Count(QStringLiteral("DarvoCatalog.mdb"), QStringLiteral("SELECT count(*) FROM ELEMENTS WHERE EL_CAT_ID=2 AND EL_ID>=20000"));
    }
    // The stored messages from the peer: (rows, distinct ids).
    std::pair<qlonglong, qlonglong> Messages() const
    {
        return {Count(QStringLiteral("history.mdb"), QStringLiteral("SELECT count(*) FROM MSGS WHERE USER_ID=1002")),
                Count(QStringLiteral("history.mdb"),
                      QStringLiteral("SELECT count(*) FROM (SELECT DISTINCT MSG_SER_ID, MSG_NUM_ID FROM MSGS WHERE USER_ID=1002)"))};
    }
    // A message from the peer as the server routes one: stored until confirmed, pushed to
    // the recipient's sessions that are online.
    void SendFromPeer(int aNumber)
    {
        std::lock_guard<std::mutex> delivery(FServer.DeliveryLock());
        const TStoredMessage m = FServer.Store().AddMessage(1002, 1001, kPrivateType, static_cast<uint32_t>(std::time(nullptr)), 0,
                                                            QStringLiteral("Сообщение %1").arg(aNumber).toUtf8(), true);
        FIds.insert(m.NumID);
        for (const auto &to : FServer.SessionsOf(1001, true))
            to->Push(m, 0);
    }
    // The peer's messages the client confirmed, each counted once: a message pushed twice
    // (at logon and as it is sent) is confirmed twice but stored once.
    size_t Confirmed() const
    {
        std::set<uint32_t> done;
        for (int i = 0; i < FServer.SessionCount(); ++i)
            if (auto s = const_cast<TKytTestServer &>(FServer).Session(i, 0))
                for (const auto &c : s->Confirmed())
                    if (FIds.count(c.second))
                        done.insert(c.second);
        return done.size();
    }
    void End(TClientProcess &aClient, int aSignal)
    {
        aClient.Signal(aSignal);
        const int code = aClient.WaitForExit();
        if (aSignal == SIGTERM) {
            EXPECT_EQ(code, 0) << aClient.StdErr().right(6000).toStdString() << aClient.Log().right(2000).toStdString();
        }
    }

    QTemporaryDir FData;
    QTemporaryDir FRuntime;
    QString FDataDir;
    TKytTestServer FServer;
    std::set<uint32_t> FIds;
};

TEST_P(KillRestart, EverythingConfirmedIsThereOnce)
{
    const TKillCase c = GetParam();
    if (c.While == wReceipt) {
        for (int id = 20000; id < 20000 + kPeople; ++id)
            PostCatalogMessage(FServer, kCatalogMainType,
                               catbuild::Message({catbuild::ElementOp(1, id, 2, QStringLiteral("Сотрудник %1").arg(id),
                                                                      QStringLiteral("<descr>Сотрудник номер %1</descr>").arg(id))}));
        auto client = Start();
        // Part of the receipt on its way.
        ASSERT_TRUE(FServer.WaitFor(
            [&] {
                for (int i = 0; i < FServer.SessionCount(); ++i)
                    if (auto s = FServer.Session(i, 0); s && s->ChunkAcks() >= 150)
                        return true;
                return false;
            },
            120000))
            << client->Log().right(3000).toStdString();
        End(*client, c.Signal);
        EXPECT_LT(People(), kPeople) << "ended before the receipt was done";
        auto again = Start();
        EXPECT_TRUE(WaitUntil([&] { return People() == kPeople; }, 180000)) << People();
        End(*again, SIGTERM);
        EXPECT_EQ(People(), kPeople);
        EXPECT_EQ(Count(QStringLiteral("DarvoCatalog.mdb"), QStringLiteral("SELECT count(*) FROM (SELECT DISTINCT EL_CAT_ID, EL_ID FROM ELEMENTS)")),
                  Count(QStringLiteral("DarvoCatalog.mdb"), QStringLiteral("SELECT count(*) FROM ELEMENTS")));
        return;
    }

    auto client = Start();
    ASSERT_TRUE(FServer.WaitFor([&] { return !FServer.SessionsOf(1001, true).empty(); }, 120000))
        << client->Log().right(3000).toStdString();
    int sent = 0;
    while (sent < kMessages / 2)
        SendFromPeer(++sent);
    ASSERT_TRUE(WaitUntil([&] { return Confirmed() >= 60; }, 60000)) << client->Log().right(3000).toStdString();
    // More on their way as the program ends.
    for (int i = 0; i < 20; ++i)
        SendFromPeer(++sent);
    End(*client, c.Signal);
    ASSERT_GE(Confirmed(), 60u);
    // Those confirmed before the end are on disk already.
    const auto before = Messages();
    EXPECT_EQ(before.first, before.second);
    EXPECT_GE(static_cast<size_t>(before.first), Confirmed()) << "a confirmed message was lost";
    while (sent < kMessages)
        SendFromPeer(++sent); // kept for the user while he is away
    auto again = Start();
    EXPECT_TRUE(WaitUntil([&] { return FServer.Store().PendingFor(1001).empty(); }, 120000));
    EXPECT_TRUE(WaitUntil([&] { return Messages().first == kMessages; }, 60000)) << Messages().first;
    End(*again, SIGTERM);
    const auto after = Messages();
    EXPECT_EQ(after.first, kMessages);
    EXPECT_EQ(after.second, kMessages);
}

// A run that goes online, takes its stored objects and a message and ends cleanly logs no
// error line and no exception. (A request the server answered without content still says so
// in a line of its own: that is the server's answer, not a fault of the run.)
class CleanOnlineRun : public KillRestart
{
};

TEST_F(CleanOnlineRun, LogsNoErrorLine)
{
    auto client = Start();
    ASSERT_TRUE(FServer.WaitFor([&] { return !FServer.SessionsOf(1001, true).empty(); }, 120000))
        << client->Log().right(3000).toStdString();
    ASSERT_TRUE(client->WaitForLog(QStringLiteral("JOB DONE SYNC=oObjLow"))) << client->Log().right(3000).toStdString();
    SendFromPeer(1);
    ASSERT_TRUE(WaitUntil([&] { return Confirmed() >= 1; }, 60000)) << client->Log().right(3000).toStdString();
    End(*client, SIGTERM);
    static const QRegularExpression fault(QStringLiteral("error|exception|not found|no such|not part of this build|would play"),
                                          QRegularExpression::CaseInsensitiveOption);
    QStringList bad;
    for (const QString &line : client->Log().split(QLatin1Char('\n')))
        if (line.contains(fault))
            bad << line.trimmed();
    EXPECT_TRUE(bad.isEmpty()) << bad.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Program, KillRestart,
                         ::testing::Values(TKillCase{wReceipt, SIGKILL}, TKillCase{wReceipt, SIGTERM}, TKillCase{wSending, SIGKILL},
                                           TKillCase{wSending, SIGTERM}),
                         KillCaseName);

// ---------------------------------------------------------------- the program writing, killed

#if defined(KYT_CLI_PATH)

constexpr Integer kWriterPeer = 1002;

// The conversation with a person as the program shows it, wherever that is.
TMonsterMsgView *WriterConversation(Integer aUser)
{
    for (QWidget *w : QApplication::allWidgets())
        if (auto *view = dynamic_cast<TMonsterMsgView *>(FindControlOfWidget(w)))
            if (w->isVisible() && view->SelectedElement() && view->SelectedElement()->ElID() == aUser)
                return view;
    return nullptr;
}

// The composer of the conversation with the person, opened as the user opens it (the
// conversation through the program's entry, the new-message button when it is not up yet),
// its edit focused.
TDarvoNewMessageEditor *WriterComposer(Integer aUser)
{
    OpenFormForUser(aUser, false);
    TMonsterMsgView *view = nullptr;
    if (!kyttest::WaitUntil([&] { return (view = WriterConversation(aUser)) != nullptr; }, 30000))
        return nullptr;
    const auto composerOf = [&] {
        return view->Editor() ? dynamic_cast<TDarvoNewMessageEditor *>(view->Editor()->Control()) : nullptr;
    };
    if (!composerOf() || !composerOf()->Visible()) {
        TWTSpeedButton *button = view->btnNewMessage();
        if (!button || !button->Visible())
            return nullptr;
        QTest::mouseClick(view->Widget(), Qt::LeftButton, {},
                          QPoint(button->Left() + button->Width() / 2, button->Top() + button->Height() / 2));
    }
    TDarvoNewMessageEditor *composer = nullptr;
    if (!kyttest::WaitUntil([&] { return (composer = composerOf()) && composer->Visible(); }, 30000))
        return nullptr;
    composer->RichEdit()->Widget()->setFocus();
    return composer;
}

// Types the text key by key (Cyrillic keys carry their text) and sends it with Ctrl+Enter;
// with aPicture a picture is pasted first.
bool WriterSends(const QString &aText, bool aPicture)
{
    TDarvoNewMessageEditor *composer = WriterComposer(kWriterPeer);
    if (!composer)
        return false;
    QWidget *edit = composer->RichEdit()->Widget();
    if (aPicture) {
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        QGuiApplication::clipboard()->setImage(picture);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        if (!kyttest::WaitUntil([&] { return composer->Images()->Count() == 1; }))
            return false;
    }
    for (const QChar c : aText)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
    return composer->getIsSendingTextEmpty();
}

// The program signed in as 1001 on the data folder KYT_KR_DATA, writing to 1002 what the
// test asks on its standard input, one line each: "send TEXT", "picture TEXT" (a pasted
// picture with the text), "quit" (the program ends as the user ends it). It answers each
// line with "done" or "failed", and says "online" once it is.
KYT_TEST_CHILD_MODE(kill_restart_writer)
{
    auto program = std::make_unique<TKYTApplication>();
    SetCommandLineParams({QStringLiteral("-DBPATH=") + qEnvironmentVariable("KYT_KR_DATA")});
    QFile pem(qEnvironmentVariable("KYT_KR_TRUST"));
    if (pem.open(QIODevice::ReadOnly))
        SetWinHTTPTrustedCertificates(pem.readAll());
    TKYTForm *form = program->CreateMainForm();
    if (!form)
        return 3;
    ShowLoginOrAutoLogin(form->Registration());
    // The peer is a person of the users catalogue (the test server's catalogue is empty).
    if (!kyttest::WaitUntil([&] { return form->CatalogClient() && form->CatalogClient()->EnsureExsistCatalog(2); }, 60000))
        return 4;
    form->CatalogClient()->EnsureExsistCatalog(2)->AddElement(kWriterPeer, QStringLiteral("Пётр"), QString(), 0);
    const auto say = [](const char *aWord) {
        std::printf("%s\n", aWord);
        std::fflush(stdout);
    };
    say("started");
    bool quit = false;
    QByteArray input;
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char buf[512];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            quit = true;
            notifier.setEnabled(false);
            return;
        }
        input.append(buf, n);
    });
    bool saidOnline = false;
    while (!quit) {
        kyttest::Pump();
        if (!saidOnline && GetIsClientOnline()) {
            saidOnline = true;
            say("online");
        }
        const qsizetype end = input.indexOf('\n');
        if (end < 0)
            continue;
        const QString line = QString::fromUtf8(input.left(end));
        input.remove(0, end + 1);
        if (line == QLatin1String("quit"))
            break;
        const bool picture = line.startsWith(QLatin1String("picture "));
        const bool sent = (picture || line.startsWith(QLatin1String("send "))) &&
                          WriterSends(line.mid(line.indexOf(QLatin1Char(' ')) + 1), picture);
        say(sent ? "done" : "failed");
    }
    program.reset();
    return 0;
}

// A text of a case: how many times the user wrote it on the killed program, and how many
// messages of it there are in the end (-1: the moment of the kill decides, see the loop).
struct TWrittenText
{
    QString Text;
    int Here;
    int Ends;
};

// One row of the table: what is done before the kill, and what must then be there.
struct TWriterCase
{
    const char *Name;
    std::function<void()> Before;
    std::vector<TWrittenText> Written;
    // What happens before the restart (a server or a file store comes back, the user's
    // other machine writes).
    std::function<void()> AfterKill = nullptr;
};

class KillRestartWriting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FData.isValid());
        ASSERT_TRUE(FRuntime.isValid());
        ASSERT_TRUE(FPeerData.isValid());
        ASSERT_TRUE(FOtherData.isValid());
        FDataDir = FData.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::ServeTwoMembersSignedInAs1001(FServer, FDataDir));
    }
    void TearDown() override
    {
        for (QProcess *p : {&FWriter, &FPeer})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        FStore.Stop();
        FServer.Stop();
    }

    // The writing program, started and online (or only started, while the server is down).
    void StartWriter(bool aOnline = true)
    {
        FWriterOut.clear();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KYT_TEST_CHILD"), QStringLiteral("kill_restart_writer"));
        env.insert(QStringLiteral("KYT_KR_DATA"), FDataDir);
        env.insert(QStringLiteral("KYT_KR_TRUST"), FTrustFile);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FRuntime.path());
        FWriter.setProcessEnvironment(env);
        FWriter.start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(FWriter.waitForStarted(30000));
        ASSERT_TRUE(WaitWriterSays(aOnline ? "online" : "started", 120000)) << WriterLog();
    }
    bool WaitWriterSays(const char *aWord, int aTimeoutMs = 60000)
    {
        const QString word = QString::fromLatin1(aWord);
        const auto count = [&] {
            FWriterOut += QString::fromUtf8(FWriter.readAllStandardOutput());
            return FWriterOut.split(QLatin1Char('\n')).count(word);
        };
        const int before = FSaid[word];
        if (!kyttest::WaitUntil([&] { return count() > before || FWriter.state() == QProcess::NotRunning; }, aTimeoutMs) ||
            count() <= before)
            return false;
        FSaid[word] = count();
        return true;
    }
    void Write(const QString &aCommand)
    {
        FWriter.write((aCommand + QLatin1Char('\n')).toUtf8());
        FWriter.waitForBytesWritten(5000);
        ASSERT_TRUE(WaitWriterSays("done")) << aCommand.toStdString() << WriterLog();
    }
    void KillWriter()
    {
        ::kill(static_cast<pid_t>(FWriter.processId()), SIGKILL);
        ASSERT_TRUE(FWriter.waitForFinished(30000));
        FSaid.clear();
    }
    std::string WriterLog()
    {
        return (QString::fromLocal8Bit(FWriter.readAllStandardError()).right(3000) +
                kyttest::ReadUtf16(FDataDir + QStringLiteral("KYT-Center.log")).right(4000))
            .toStdString();
    }

    // kyt-cli as 1002, online until the test ends, keeping what reaches him.
    void StartPeer()
    {
        FPeer.start(QStringLiteral(KYT_CLI_PATH),
                    {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                     QString::number(FServer.Port()), QStringLiteral("--user"), QString::number(kWriterPeer),
                     QStringLiteral("--password"), QStringLiteral("demo1002"), QStringLiteral("--data"), FPeerData.path(),
                     QStringLiteral("--wait"), QStringLiteral("1200")});
        ASSERT_TRUE(kyttest::WaitUntil([&] { return PeerEvents().contains(QStringLiteral("\"event\":\"online\"")); }, 30000));
    }
    void StopPeer()
    {
        PeerEvents();
        FPeer.kill();
        FPeer.waitForFinished(10000);
    }
    // The user's other machine (kyt-cli as 1001 on a data folder of its own) writes the text to
    // 1002 and ends once the server answered it.
    void OtherMachineSends(const QString &aText)
    {
        QProcess other;
        other.start(QStringLiteral(KYT_CLI_PATH),
                    {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                     QString::number(FServer.Port()), QStringLiteral("--user"), QStringLiteral("1001"),
                     QStringLiteral("--password"), QStringLiteral("demo1001"), QStringLiteral("--data"), FOtherData.path(),
                     QStringLiteral("--send"), QStringLiteral("%1:%2").arg(kWriterPeer).arg(aText), QStringLiteral("--wait"),
                     QStringLiteral("1")});
        ASSERT_TRUE(other.waitForFinished(60000));
        EXPECT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    }
    QString PeerEvents()
    {
        FPeerOut += QString::fromUtf8(FPeer.readAllStandardOutput());
        return FPeerOut;
    }
    // The peer's messages from 1001 ending with the text, each server id once.
    int PeerGot(const QString &aText)
    {
        std::set<qint64> ids;
        for (const QString &line : PeerEvents().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
            if (o.value(QStringLiteral("event")).toString() == QStringLiteral("message") &&
                o.value(QStringLiteral("from")).toInteger() == 1001 && o.value(QStringLiteral("text")).toString().endsWith(aText))
                ids.insert(o.value(QStringLiteral("number_id")).toInteger());
        }
        return static_cast<int>(ids.size());
    }
    // What the server keeps from 1001 for 1002 ending with the text.
    int ServerKept(const QString &aText)
    {
        int n = 0;
        for (const kyttest::TStoredMessage &m :
             FServer.Store().History(kWriterPeer, 4, [](const kyttest::TStoredMessage &aMsg) { return aMsg.Sender == 1001; }))
            n += Utf8OrAnsiToString(m.Content).endsWith(aText);
        return n;
    }
    // The requests with the text that reached the server (stored or not).
    int ServerReceived(const QString &aText)
    {
        int n = 0;
        for (int i = 0; i < FServer.SessionCount(); ++i)
            if (auto session = FServer.Session(i, 0))
                for (const kyttest::TReceivedSIPM &r : session->Received())
                    n += r.MsgType == 4 && Utf8OrAnsiToString(r.Content).endsWith(aText);
        return n;
    }
    // The writer's rows of its own messages to 1002 ending with the text; with aSettled only
    // those the server took (they carry its ids).
    qlonglong OwnRows(const QString &aText, bool aSettled)
    {
        const QDir dir(FDataDir);
        const QStringList users = dir.entryList({QStringLiteral("1001*")}, QDir::Dirs);
        if (users.isEmpty())
            return -1;
        QString like = aText;
        like.replace(QLatin1Char('\''), QStringLiteral("''"));
        return programtest::CountInDatabase(dir.filePath(users.first() + QStringLiteral("/history.mdb")),
                                            QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE USER_ID=1002 AND MSG_DIRECTION=2 "
                                                           "AND MSG_CONTENT LIKE '%%1'%2")
                                                .arg(like, aSettled ? QStringLiteral(" AND MSG_SER_ID<>0") : QString()));
    }
    // A message of the peer as the server routes one.
    void PeerWrites(const QString &aText)
    {
        std::lock_guard<std::mutex> delivery(FServer.DeliveryLock());
        const kyttest::TStoredMessage m =
            FServer.Store().AddMessage(kWriterPeer, 1001, 4, FServer.Now(), 0, StringToUtf8WithBOM(aText), true);
        for (const auto &to : FServer.SessionsOf(1001, true))
            to->Push(m, 0);
    }
    void Fault(kyttest::TCommandFaultKind aKind)
    {
        kyttest::TCommandFault f;
        f.Cmd = kyttest::kCmdSIPM;
        f.Kind = aKind;
        // The message, not the typing notices that go before it.
        f.MsgType = 4;
        FServer.AddCommandFault(f);
    }
    void StoreHost(quint16 aPort)
    {
        QFile ini(FDataDir + QStringLiteral("kyt-center.ini"));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write(QStringLiteral("\r\n[Connecting]\r\nFileStoreHost=127.0.0.1:%1\r\n").arg(aPort).toUtf8());
    }

    QTemporaryDir FData;
    QTemporaryDir FRuntime;
    QTemporaryDir FPeerData;
    QTemporaryDir FOtherData;
    QString FDataDir;
    QString FTrustFile;
    kyttest::TKytTestServer FServer;
    kyttest::TTestSignInService FStore{FServer.Users()};
    QProcess FWriter;
    QString FWriterOut;
    std::map<QString, int> FSaid;
    QProcess FPeer;
    QString FPeerOut;
};

// The table, run on one profile: each case ends with the writer killed; the next start is the
// restart it is judged by, and the program of the next case.
TEST_F(KillRestartWriting, EveryMessageIsThereOnceOnBothSidesAfterEachKill)
{
    // The file store, up from the start for the certificate, which the writer trusts; the
    // settings name a port where nothing listens until the picture's case says otherwise.
    ASSERT_TRUE(FStore.Start(0));
    FTrustFile = FDataDir + QStringLiteral("store.pem");
    {
        QFile pem(FTrustFile);
        ASSERT_TRUE(pem.open(QIODevice::WriteOnly));
        pem.write(FStore.CertificatePem());
    }
    const quint16 storePort = FStore.Port();
    FStore.Stop();
    ASSERT_NO_FATAL_FAILURE(StoreHost(storePort));
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    ASSERT_NO_FATAL_FAILURE(StartWriter());
    const quint16 serverPort = FServer.Port();
    using kyttest::TCommandFaultKind;

    const std::vector<TWriterCase> cases = {
        {"held: the server kept nothing and never answered",
         [&] {
             Fault(TCommandFaultKind::Hold);
             Write(QStringLiteral("send удержано"));
             ASSERT_TRUE(FServer.WaitFor([&] { return ServerReceived(QStringLiteral("удержано")) == 1; }, 30000));
         },
         {{QStringLiteral("удержано"), 1, 1}}},
        {"muted: the server kept it and never answered",
         [&] {
             Fault(TCommandFaultKind::Mute);
             Write(QStringLiteral("send заглушено"));
             ASSERT_TRUE(FServer.WaitFor([&] { return ServerKept(QStringLiteral("заглушено")) == 1; }, 30000));
         },
         // Its copy comes back in the history answer and the row goes again: twice.
         {{QStringLiteral("заглушено"), 1, 2}}},
        {"muted, then 1002 wrote and that was stored",
         [&] {
             Fault(TCommandFaultKind::Mute);
             Write(QStringLiteral("send молчит сервер"));
             ASSERT_TRUE(FServer.WaitFor([&] { return ServerKept(QStringLiteral("молчит сервер")) == 1; }, 30000));
             const uint32_t kept = FServer.Now();
             ASSERT_TRUE(kyttest::WaitUntil([&] { return FServer.Now() >= kept + 2; }, 10000));
             PeerWrites(QStringLiteral("ответ после"));
             ASSERT_TRUE(kyttest::WaitUntil(
                 [&] {
                     return programtest::CountInDatabase(
                                QDir(FDataDir).filePath(QDir(FDataDir).entryList({QStringLiteral("1001*")}, QDir::Dirs).value(0) +
                                                        QStringLiteral("/history.mdb")),
                                QStringLiteral("SELECT COUNT(*) FROM MSGS WHERE MSG_DIRECTION=1 AND MSG_CONTENT LIKE '%ответ после'")) == 1;
                 },
                 30000));
         },
         {{QStringLiteral("молчит сервер"), 1, 2}}},
        {"two equal texts, the second held",
         [&] {
             Write(QStringLiteral("send ок"));
             ASSERT_TRUE(kyttest::WaitUntil([&] { return OwnRows(QStringLiteral("ок"), true) == 1; }, 30000));
             Fault(TCommandFaultKind::Hold);
             Write(QStringLiteral("send ок"));
             ASSERT_TRUE(FServer.WaitFor([&] { return ServerReceived(QStringLiteral("ок")) == 2; }, 30000));
         },
         {{QStringLiteral("ок"), 2, 2}}},
        {"five quick sends, killed while they go",
         [&] {
             for (int i = 1; i <= 5; ++i)
                 Write(QStringLiteral("send быстро %1").arg(i));
             ASSERT_TRUE(FServer.WaitFor([&] { return ServerReceived(QStringLiteral("быстро 3")) >= 1; }, 30000));
         },
         {{QStringLiteral("быстро 1"), 1, -1},
          {QStringLiteral("быстро 2"), 1, -1},
          {QStringLiteral("быстро 3"), 1, -1},
          {QStringLiteral("быстро 4"), 1, -1},
          {QStringLiteral("быстро 5"), 1, -1}}},
        {"a picture while the file store is down",
         [&] {
             Write(QStringLiteral("picture картинка"));
             ASSERT_TRUE(kyttest::WaitUntil(
                 [&] { return kyttest::ReadUtf16(FDataDir + QStringLiteral("KYT-Center.log")).contains(QStringLiteral("MSG_SEND_FAILED")); },
                 60000))
                 << WriterLog();
             EXPECT_EQ(ServerReceived(QStringLiteral("картинка")), 0);
         },
         {{QStringLiteral("картинка"), 1, 1}},
         [&] { ASSERT_TRUE(FStore.Start(storePort)); }},
        {"the connection dropped with the request, the server down",
         [&] {
             Fault(TCommandFaultKind::Drop);
             Write(QStringLiteral("send сервер упал"));
             ASSERT_TRUE(FServer.WaitFor([&] { return ServerReceived(QStringLiteral("сервер упал")) == 1; }, 30000));
             FServer.Stop();
         },
         {{QStringLiteral("сервер упал"), 1, 1}},
         [&] { ASSERT_TRUE(FServer.Start(serverPort)); }},
        {"muted while the peer is offline",
         [&] {
             StopPeer();
             Fault(TCommandFaultKind::Mute);
             Write(QStringLiteral("send тебя нет"));
             ASSERT_TRUE(FServer.WaitFor([&] { return ServerKept(QStringLiteral("тебя нет")) == 1; }, 30000));
         },
         {{QStringLiteral("тебя нет"), 1, 2}}},
        {"held, killed, then the user's other machine wrote the same text",
         [&] {
             Fault(TCommandFaultKind::Hold);
             Write(QStringLiteral("send с двух машин"));
             ASSERT_TRUE(FServer.WaitFor([&] { return ServerReceived(QStringLiteral("с двух машин")) == 1; }, 30000));
         },
         // The other machine's copy settles nothing here: the row goes again, and both reach 1002.
         {{QStringLiteral("с двух машин"), 1, 2}},
         [&] {
             ASSERT_NO_FATAL_FAILURE(OtherMachineSends(QStringLiteral("с двух машин")));
             ASSERT_EQ(ServerKept(QStringLiteral("с двух машин")), 1);
         }},
    };
    for (const TWriterCase &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NO_FATAL_FAILURE(c.Before());
        ASSERT_NO_FATAL_FAILURE(KillWriter());
        FServer.ClearFaults();
        if (c.AfterKill) {
            ASSERT_NO_FATAL_FAILURE(c.AfterKill());
        }
        // Only the server's answer to a send tells this machine's message from the same text
        // sent by the user's other machine. So each text ends with the copies the server
        // keeps now and one more for each row of the writer still waiting for an answer (it
        // goes again, after the history answer when it was handed over): once where the
        // server kept nothing unanswered, twice where it kept a message whose answer was
        // lost. Nothing written is lost.
        std::map<QString, int> ends;
        for (const TWrittenText &w : c.Written) {
            ends[w.Text] = ServerKept(w.Text) + static_cast<int>(OwnRows(w.Text, false) - OwnRows(w.Text, true));
            if (w.Ends >= 0) {
                EXPECT_EQ(ends[w.Text], w.Ends) << w.Text.toStdString() << ": the server and the store at the kill";
            }
            EXPECT_GE(ends[w.Text], w.Here) << w.Text.toStdString();
        }
        if (FPeer.state() == QProcess::NotRunning) {
            ASSERT_NO_FATAL_FAILURE(StartPeer());
        }
        ASSERT_NO_FATAL_FAILURE(StartWriter());
        // Settled: no row of the writer waits for the server any more (nothing can go again
        // then), and the server's copies reached the peer.
        for (const auto &[text, count] : ends) {
            SCOPED_TRACE(text.toStdString());
            EXPECT_TRUE(kyttest::WaitUntil(
                [&] { return OwnRows(text, false) == OwnRows(text, true) && OwnRows(text, true) >= count && PeerGot(text) >= count; },
                120000))
                << OwnRows(text, false) << " " << OwnRows(text, true) << " " << PeerGot(text) << WriterLog();
            EXPECT_EQ(OwnRows(text, true), count);
            EXPECT_EQ(OwnRows(text, false), count);
            EXPECT_EQ(ServerKept(text), count);
            EXPECT_EQ(PeerGot(text), count);
        }
    }
    FWriter.write("quit\n");
    EXPECT_TRUE(FWriter.waitForFinished(60000));
    EXPECT_EQ(FWriter.exitCode(), 0) << WriterLog();
}

#endif

} // namespace

#endif
