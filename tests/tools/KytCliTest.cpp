// End to end, with no user interface: the test server program and kyt-cli processes on
// loopback. Users go online, see each other's presence and exchange private messages in
// both directions; a message to an offline user arrives when that user logs on; a refused
// password ends the try at once; messages left for an offline user are stored once at his
// sign-in and their delivery statuses reach both sides.
#include <QDir>
#include "tests/support/TestUtil.h"
#include "tests/SDK/QStringPrinter.h"
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#if defined(KYT_CLI_PATH) && defined(KYT_TESTSERVER_PATH)

namespace {


// The test server program, listening on a free loopback port.
class TServerProcess
{
public:
    explicit TServerProcess(const QStringList &aUsers, const QStringList &aExtra = {})
    {
        QStringList args{QStringLiteral("--port"), QStringLiteral("0")};
        args << aExtra;
        for (const QString &user : aUsers)
            args << QStringLiteral("--user") << user;
        FProcess.start(QStringLiteral(KYT_TESTSERVER_PATH), args);
        if (!FProcess.waitForStarted(10000) || !FProcess.waitForReadyRead(10000))
            return;
        const QByteArray line = FProcess.readLine().trimmed();
        Port = static_cast<quint16>(line.mid(line.lastIndexOf(':') + 1).toUInt());
    }
    ~TServerProcess()
    {
        FProcess.terminate();
        if (!FProcess.waitForFinished(5000))
            FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    quint16 Port = 0;
    // Waits until the server has printed the line; false when it does not in time.
    bool WaitForLine(const QByteArray &aLine, int aTimeoutMs = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            while (FProcess.canReadLine())
                if (FProcess.readLine().trimmed() == aLine)
                    return true;
            if (timer.elapsed() > aTimeoutMs || FProcess.state() == QProcess::NotRunning)
                return false;
            FProcess.waitForReadyRead(200);
        }
    }

    // Waits for a line that begins with aPrefix and answers the rest of it (empty when none
    // comes in time).
    QByteArray WaitForLineAfter(const QByteArray &aPrefix, int aTimeoutMs = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            while (FProcess.canReadLine()) {
                const QByteArray line = FProcess.readLine().trimmed();
                if (line.startsWith(aPrefix))
                    return line.mid(aPrefix.size());
            }
            if (timer.elapsed() > aTimeoutMs || FProcess.state() == QProcess::NotRunning)
                return QByteArray();
            FProcess.waitForReadyRead(200);
        }
    }

private:
    QProcess FProcess;
};

// One kyt-cli run and the events it printed.
class TCliProcess
{
public:
    // aDataDir: the data folder of an earlier run of the same user (by default a new one).
    TCliProcess(quint16 aPort, const QString &aUser, const QString &aPassword, const QStringList &aExtra,
                const QString &aDataDir = QString())
    {
        FData = std::make_unique<QTemporaryDir>();
        FDataPath = aDataDir.isEmpty() ? FData->path() : aDataDir;
        QStringList args{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                         QString::number(aPort), QStringLiteral("--user"), aUser, QStringLiteral("--password"),
                         aPassword, QStringLiteral("--data"), FDataPath};
        args << aExtra;
        FProcess.start(QStringLiteral(KYT_CLI_PATH), args);
        FProcess.waitForStarted(10000);
    }
    ~TCliProcess()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }
    // Waits for the program to end; false when it does not within the time.
    bool Finish(int aTimeoutMs = 60000)
    {
        if (FProcess.state() != QProcess::NotRunning && !FProcess.waitForFinished(aTimeoutMs))
            return false;
        TakeLines(true);
        return true;
    }
    // Waits until the program has printed an event; false when it does not within the time.
    bool WaitForEvent(const QString &aEvent, int aTimeoutMs = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (Of(aEvent).empty()) {
            if (timer.elapsed() > aTimeoutMs || FProcess.state() == QProcess::NotRunning)
                return false;
            FProcess.waitForReadyRead(200);
            TakeLines(false);
        }
        return true;
    }
    // Waits until the events printed so far satisfy aCond; false when they do not in time.
    bool WaitForEvents(const std::function<bool()> &aCond, int aTimeoutMs = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!aCond()) {
            if (timer.elapsed() > aTimeoutMs || FProcess.state() == QProcess::NotRunning)
                return false;
            FProcess.waitForReadyRead(200);
            TakeLines(false);
        }
        return true;
    }
    // Ends the program as a crash would (SIGKILL): nothing of its own ending runs.
    void KillHard()
    {
        FProcess.kill();
        FProcess.waitForFinished(10000);
        TakeLines(true);
    }
    int ExitCode() const { return FProcess.exitCode(); }
    std::vector<QJsonObject> Of(const QString &aEvent) const
    {
        std::vector<QJsonObject> result;
        for (const QJsonObject &e : Events)
            if (e.value(QStringLiteral("event")).toString() == aEvent)
                result.push_back(e);
        return result;
    }
    QString DataPath() const { return FDataPath; }
    // Every event as printed, one per line: what a failed expectation shows.
    std::string Dump() const
    {
        QByteArray out;
        for (const QJsonObject &e : Events)
            out += QJsonDocument(e).toJson(QJsonDocument::Compact) + '\n';
        return out.toStdString();
    }
    std::vector<QJsonObject> Events;

private:
    // The complete lines printed so far (with aAll also an unfinished last one).
    void TakeLines(bool aAll)
    {
        FPending += FProcess.readAllStandardOutput();
        qsizetype end = FPending.lastIndexOf('\n');
        if (aAll)
            end = FPending.size();
        if (end < 0)
            return;
        for (const QByteArray &line : FPending.left(end).split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            Events.push_back(doc.object());
        }
        FPending.remove(0, std::min(end + 1, FPending.size()));
    }

    std::unique_ptr<QTemporaryDir> FData;
    QString FDataPath;
    QProcess FProcess;
    QByteArray FPending;
};

QStringList Send(int aTo, const QString &aText)
{
    return {QStringLiteral("--send"), QString::number(aTo) + QLatin1Char(':') + aText};
}

// Every file of a folder contains none of the texts.
void ExpectNoneOf(const QString &aFolder, const QList<QByteArray> &aSecrets)
{
    const QStringList files = QDir(aFolder).entryList(QDir::Files);
    EXPECT_FALSE(files.isEmpty());
    for (const QString &name : files) {
        QFile f(QDir(aFolder).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray raw = f.readAll();
        const QString text = QString::fromUtf8(raw) + QString::fromUtf16(reinterpret_cast<const char16_t *>(raw.constData()), raw.size() / 2);
        for (const QByteArray &secret : aSecrets)
            EXPECT_FALSE(text.contains(QString::fromUtf8(secret))) << Str(name) << " holds " << secret.toStdString();
    }
}

// The stored conversation of aUser with aWith in a data folder, as kyt-cli prints it.
std::vector<QJsonObject> StoredHistory(const QString &aData, int aUser, int aWith)
{
    QProcess history;
    history.start(QStringLiteral(KYT_CLI_PATH), {QStringLiteral("--data"), aData, QStringLiteral("--user"),
                                                 QString::number(aUser), QStringLiteral("--history"), QString::number(aWith)});
    std::vector<QJsonObject> rows;
    if (!history.waitForFinished(30000))
        return rows;
    for (const QByteArray &line : history.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            rows.push_back(QJsonDocument::fromJson(line).object());
    return rows;
}

// The statuses a run was told of one message, in the order told.
std::vector<int> StatusesOf(const TCliProcess &aCli, qint64 aNumID)
{
    std::vector<int> statuses;
    for (const QJsonObject &e : aCli.Of(QStringLiteral("status")))
        if (e.value(QStringLiteral("number_id")).toInteger() == aNumID)
            statuses.push_back(e.value(QStringLiteral("status")).toInt());
    return statuses;
}

} // namespace

TEST(KytCli, TwoUsersSeeEachOtherAndExchangeMessages)
{
    TServerProcess server({QStringLiteral("3001:alpha-secret"), QStringLiteral("3002:beta-secret")});
    ASSERT_NE(server.Port, 0);
    const QString toBeta = QStringLiteral("Привет, Бета!");
    const QString toAlpha = QStringLiteral("Hello, alpha");
    TCliProcess alpha(server.Port, QStringLiteral("3001"), QStringLiteral("alpha-secret"),
                      Send(3002, toBeta) + QStringList{QStringLiteral("--wait"), QStringLiteral("6")});
    TCliProcess beta(server.Port, QStringLiteral("3002"), QStringLiteral("beta-secret"),
                     Send(3001, toAlpha) + QStringList{QStringLiteral("--status"), QStringLiteral("DND"),
                                                       QStringLiteral("--wait"), QStringLiteral("6")});
    ASSERT_TRUE(alpha.Finish());
    ASSERT_TRUE(beta.Finish());
    EXPECT_EQ(alpha.ExitCode(), 0);
    EXPECT_EQ(beta.ExitCode(), 0);

    for (TCliProcess *cli : {&alpha, &beta}) {
        ASSERT_FALSE(cli->Events.empty());
        EXPECT_EQ(cli->Events.front().value(QStringLiteral("event")).toString(), QStringLiteral("online"));
        EXPECT_EQ(cli->Of(QStringLiteral("online")).size(), 1u);
        EXPECT_EQ(cli->Of(QStringLiteral("offline")).size(), 1u);
        EXPECT_EQ(cli->Of(QStringLiteral("error")).size(), 0u);
    }

    // Each side recorded the server's ids of what it sent, and the other side received the
    // message under the same ids.
    auto check = [](const TCliProcess &aFrom, const TCliProcess &aTo, int aToId, int aFromId, const QString &aText) {
        const auto sent = aFrom.Of(QStringLiteral("sent"));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].value(QStringLiteral("to")).toInt(), aToId);
        EXPECT_EQ(sent[0].value(QStringLiteral("error")).toInt(), 0);
        EXPECT_NE(sent[0].value(QStringLiteral("number_id")).toInteger(), 0);
        const auto got = aTo.Of(QStringLiteral("message"));
        ASSERT_EQ(got.size(), 1u) << aTo.Dump();
        EXPECT_EQ(got[0].value(QStringLiteral("from")).toInt(), aFromId);
        EXPECT_EQ(got[0].value(QStringLiteral("type")).toInt(), 4);
        EXPECT_EQ(got[0].value(QStringLiteral("text")).toString(), aText);
        EXPECT_EQ(got[0].value(QStringLiteral("server_id")).toInteger(), sent[0].value(QStringLiteral("server_id")).toInteger());
        EXPECT_EQ(got[0].value(QStringLiteral("number_id")).toInteger(), sent[0].value(QStringLiteral("number_id")).toInteger());
    };
    check(alpha, beta, 3002, 3001, toBeta);
    check(beta, alpha, 3001, 3002, toAlpha);

    // Each saw the other's status.
    auto sawStatus = [](const TCliProcess &aCli, int aUser, const QString &aStatus) {
        for (const QJsonObject &e : aCli.Of(QStringLiteral("presence")))
            if (e.value(QStringLiteral("user")).toInt() == aUser && e.value(QStringLiteral("status")).toString().startsWith(aStatus))
                return true;
        return false;
    };
    EXPECT_TRUE(sawStatus(alpha, 3002, QStringLiteral("DND")));
    EXPECT_TRUE(sawStatus(beta, 3001, QStringLiteral("OnLine")));

    // Neither the password nor anything derived from it is in the logs.
    ExpectNoneOf(alpha.DataPath(), {"alpha-secret"});
    ExpectNoneOf(beta.DataPath(), {"beta-secret"});
}

TEST(KytCli, MessageToAnOfflineUserArrivesAtItsLogon)
{
    TServerProcess server({QStringLiteral("3101:first"), QStringLiteral("3102:second")});
    ASSERT_NE(server.Port, 0);
    TCliProcess sender(server.Port, QStringLiteral("3101"), QStringLiteral("first"),
                       Send(3102, QStringLiteral("left for you")) + QStringList{QStringLiteral("--wait"), QStringLiteral("1")});
    ASSERT_TRUE(sender.Finish());
    ASSERT_EQ(sender.Of(QStringLiteral("sent")).size(), 1u);
    EXPECT_EQ(sender.Of(QStringLiteral("sent"))[0].value(QStringLiteral("error")).toInt(), 0);

    TCliProcess recipient(server.Port, QStringLiteral("3102"), QStringLiteral("second"),
                          {QStringLiteral("--wait"), QStringLiteral("2")});
    ASSERT_TRUE(recipient.Finish());
    EXPECT_EQ(recipient.ExitCode(), 0);
    const auto got = recipient.Of(QStringLiteral("message"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value(QStringLiteral("from")).toInt(), 3101);
    EXPECT_EQ(got[0].value(QStringLiteral("text")).toString(), QStringLiteral("left for you"));
}

// A run whose wait is over before the server answered what it sent waits for that answer:
// a slow answer ends the run with the message sent; one that never comes ends it, after the
// grace, with an error that says how many were left, and a failing exit code.
TEST(KytCli, ARunEndsOnceWhatItSentIsAnsweredOrFailsSayingWhatWasLeft)
{
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered late" : "never answered");
        TServerProcess server({QStringLiteral("3401:first"), QStringLiteral("3402:second")},
                              {QStringLiteral("--fault"), answered ? QStringLiteral("delay:31:3000:4") : QStringLiteral("hold:31:4")});
        ASSERT_NE(server.Port, 0);
        TCliProcess sender(server.Port, QStringLiteral("3401"), QStringLiteral("first"),
                           Send(3402, QStringLiteral("slow road")) +
                               QStringList{QStringLiteral("--wait"), QStringLiteral("1"), QStringLiteral("--send-grace"),
                                           answered ? QStringLiteral("30") : QStringLiteral("2")});
        if (!answered)
            ASSERT_TRUE(server.WaitForLine("held 31 of 3401"));
        ASSERT_TRUE(sender.Finish());
        EXPECT_EQ(sender.Of(QStringLiteral("online")).size(), 1u) << sender.Dump();
        const auto sent = sender.Of(QStringLiteral("sent"));
        const auto errors = sender.Of(QStringLiteral("error"));
        if (answered) {
            EXPECT_EQ(sender.ExitCode(), 0);
            ASSERT_EQ(sent.size(), 1u) << sender.Dump();
            EXPECT_EQ(sent[0].value(QStringLiteral("error")).toInt(), 0);
            EXPECT_TRUE(errors.empty()) << sender.Dump();
        } else {
            EXPECT_EQ(sender.ExitCode(), 1);
            // The session's end hands the message back unsent.
            for (const QJsonObject &e : sent)
                EXPECT_NE(e.value(QStringLiteral("error")).toInt(), 0) << sender.Dump();
            ASSERT_EQ(errors.size(), 1u) << sender.Dump();
            EXPECT_EQ(errors[0].value(QStringLiteral("class")).toString(), QStringLiteral("send"));
            EXPECT_EQ(errors[0].value(QStringLiteral("count")).toInt(), 1);
        }
    }
}

// The received message takes the client's road into the data folder: the stored
// conversation is printed afterwards without going online, each message once.
TEST(KytCli, ReceivedMessageIsStoredAndPrintedFromHistory)
{
    TServerProcess server({QStringLiteral("3301:one-pass"), QStringLiteral("3302:two-pass")});
    ASSERT_NE(server.Port, 0);
    TCliProcess recipient(server.Port, QStringLiteral("3302"), QStringLiteral("two-pass"),
                          {QStringLiteral("--wait"), QStringLiteral("6")});
    TCliProcess sender(server.Port, QStringLiteral("3301"), QStringLiteral("one-pass"),
                       Send(3302, QStringLiteral("в историю")) + QStringList{QStringLiteral("--wait"), QStringLiteral("2")});
    ASSERT_TRUE(sender.Finish());
    ASSERT_TRUE(recipient.Finish());
    ASSERT_EQ(recipient.Of(QStringLiteral("message")).size(), 1u);
    const auto sent = sender.Of(QStringLiteral("sent"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(QFile::exists(QDir(recipient.DataPath()).filePath(QStringLiteral("3302/history.mdb"))));
    EXPECT_TRUE(QFile::exists(QDir(recipient.DataPath()).filePath(QStringLiteral("3302/profile.dat"))));

    QProcess history;
    history.start(QStringLiteral(KYT_CLI_PATH), {QStringLiteral("--data"), recipient.DataPath(), QStringLiteral("--user"),
                                                 QStringLiteral("3302"), QStringLiteral("--history"), QStringLiteral("3301")});
    ASSERT_TRUE(history.waitForFinished(30000));
    EXPECT_EQ(history.exitCode(), 0) << history.readAllStandardError().toStdString();
    const QList<QByteArray> lines = history.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1) << lines.join('|').toStdString();
    const QJsonObject stored = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(stored.value(QStringLiteral("event")).toString(), QStringLiteral("stored"));
    EXPECT_EQ(stored.value(QStringLiteral("from")).toInt(), 3301);
    EXPECT_EQ(stored.value(QStringLiteral("to")).toInt(), 3302);
    EXPECT_EQ(stored.value(QStringLiteral("server_id")).toInteger(), sent[0].value(QStringLiteral("server_id")).toInteger());
    EXPECT_EQ(stored.value(QStringLiteral("text")).toString(), QStringLiteral("в историю"));
}

// Two sessions of one user and a message from another user: the new contact goes into the
// list of both, each sends its changed list once, and a list that came from the server is
// never sent back (no echo between the sessions).
TEST(KytCli, ContactListFromTheServerIsNeverSentBack)
{
    TServerProcess server({QStringLiteral("3401:own-pass"), QStringLiteral("3402:peer-pass")});
    ASSERT_NE(server.Port, 0);
    const QStringList stay{QStringLiteral("--status"), QStringLiteral("OnLine"), QStringLiteral("--wait"), QStringLiteral("12")};
    TCliProcess first(server.Port, QStringLiteral("3401"), QStringLiteral("own-pass"), stay);
    TCliProcess second(server.Port, QStringLiteral("3401"), QStringLiteral("own-pass"), stay);
    // Both sessions are on before the message arrives.
    ASSERT_TRUE(first.WaitForEvent(QStringLiteral("online")));
    ASSERT_TRUE(second.WaitForEvent(QStringLiteral("online")));
    TCliProcess peer(server.Port, QStringLiteral("3402"), QStringLiteral("peer-pass"),
                     Send(3401, QStringLiteral("hello")) + QStringList{QStringLiteral("--wait"), QStringLiteral("3")});
    ASSERT_TRUE(peer.Finish());
    ASSERT_TRUE(first.Finish());
    ASSERT_TRUE(second.Finish());
    for (const TCliProcess *cli : {&first, &second}) {
        int lists = 0;
        for (const QJsonObject &e : cli->Of(QStringLiteral("message")))
            if (e.value(QStringLiteral("type")).toInt() == 6147)
                ++lists;
        // At most the other session's one change (each session adds the sender once).
        EXPECT_LE(lists, 1) << cli->Dump();
        int texts = 0;
        for (const QJsonObject &e : cli->Of(QStringLiteral("message")))
            if (e.value(QStringLiteral("type")).toInt() == 4)
                ++texts;
        EXPECT_EQ(texts, 1) << cli->Dump();
    }
    // The stored list of each session holds the sender.
    for (const TCliProcess *cli : {&first, &second}) {
        QFile list(QDir(cli->DataPath()).filePath(QStringLiteral("3401/profile.dat")));
        ASSERT_TRUE(list.open(QIODevice::ReadOnly));
        EXPECT_TRUE(list.readAll().contains("\r\n3402=")) << cli->Dump();
    }
}

TEST(KytCli, RefusedPasswordEndsTheTryAtOnce)
{
    TServerProcess server({QStringLiteral("3201:right")});
    ASSERT_NE(server.Port, 0);
    TCliProcess cli(server.Port, QStringLiteral("3201"), QStringLiteral("w7r0ng-pass-x"), {QStringLiteral("--wait"), QStringLiteral("30")});
    ASSERT_TRUE(cli.Finish(20000));
    EXPECT_EQ(cli.ExitCode(), 1);
    const auto errors = cli.Of(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].value(QStringLiteral("class")).toString(), QStringLiteral("server"));
    EXPECT_EQ(errors[0].value(QStringLiteral("code")).toInt(), 11);
    EXPECT_EQ(errors[0].value(QStringLiteral("text")).toString(), QStringLiteral("Неверный пароль"));
    EXPECT_TRUE(cli.Of(QStringLiteral("online")).empty());
    ExpectNoneOf(cli.DataPath(), {"w7r0ng-pass-x"});
}

// 1002 writes three messages while 1001 is offline: at 1001's sign-in each is stored once
// and read, and 1002 hears of each that it was delivered, then read; a fourth, deleted by
// 1002 before 1001 read it, is deleted on both sides. Each side's history keeps the statuses.
TEST(KytCli, MessagesLeftForAnOfflineUserAreStoredOnceAndTheirStatusesReachBothSides)
{
    TServerProcess server({QStringLiteral("1001:reader-pass"), QStringLiteral("1002:writer-pass")});
    ASSERT_NE(server.Port, 0);
    const QString reader = QStringLiteral("1001"), writer = QStringLiteral("1002");
    const QString readerPass = QStringLiteral("reader-pass"), writerPass = QStringLiteral("writer-pass");
    const QStringList briefly{QStringLiteral("--wait"), QStringLiteral("1")};
    TCliProcess left(server.Port, writer, writerPass,
                     Send(1001, QStringLiteral("один")) + Send(1001, QStringLiteral("два")) + Send(1001, QStringLiteral("три")) + briefly);
    ASSERT_TRUE(left.Finish());
    const auto sent = left.Of(QStringLiteral("sent"));
    ASSERT_EQ(sent.size(), 3u) << left.Dump();
    const QString writerData = left.DataPath();

    // The listener stays long enough for the reader's sign-in and reading on a loaded machine
    // (20 s were too short once, with three test runs and eight builds on the machine).
    TCliProcess listening(server.Port, writer, writerPass, {QStringLiteral("--wait"), QStringLiteral("60")}, writerData);
    ASSERT_TRUE(listening.WaitForEvent(QStringLiteral("online")));
    TCliProcess signIn(server.Port, reader, readerPass,
                       {QStringLiteral("--read"), QStringLiteral("1002"), QStringLiteral("--wait"), QStringLiteral("4")});
    ASSERT_TRUE(signIn.Finish());
    ASSERT_TRUE(listening.Finish(90000));
    for (const QJsonObject &s : sent)
        EXPECT_EQ(StatusesOf(listening, s.value(QStringLiteral("number_id")).toInteger()), (std::vector<int>{1, 2}))
            << listening.Dump();
    const auto told = listening.Of(QStringLiteral("status"));
    for (size_t i = 1; i < told.size(); ++i)
        EXPECT_GT(told[i].value(QStringLiteral("stamp")).toInteger(), told[i - 1].value(QStringLiteral("stamp")).toInteger());
    const auto readerRows = StoredHistory(signIn.DataPath(), 1001, 1002);
    const auto writerRows = StoredHistory(writerData, 1002, 1001);
    ASSERT_EQ(readerRows.size(), 3u);
    ASSERT_EQ(writerRows.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(readerRows[i].value(QStringLiteral("number_id")).toInteger(), sent[i].value(QStringLiteral("number_id")).toInteger());
        EXPECT_EQ(readerRows[i].value(QStringLiteral("status")).toInt(), 2);
        EXPECT_EQ(writerRows[i].value(QStringLiteral("status")).toInt(), 2);
    }

    TCliProcess fourth(server.Port, writer, writerPass, Send(1001, QStringLiteral("четыре")) + briefly, writerData);
    ASSERT_TRUE(fourth.Finish());
    ASSERT_EQ(fourth.Of(QStringLiteral("sent")).size(), 1u);
    const qint64 num = fourth.Of(QStringLiteral("sent"))[0].value(QStringLiteral("number_id")).toInteger();
    // The reader stays until the deletion has reached it: the deleting session's own sign-in
    // took more than the 6 s it once had on a loaded machine.
    TCliProcess unread(server.Port, reader, readerPass, {QStringLiteral("--wait"), QStringLiteral("30")}, signIn.DataPath());
    ASSERT_TRUE(unread.WaitForEvent(QStringLiteral("message")));
    TCliProcess deleting(server.Port, writer, writerPass,
                         {QStringLiteral("--delete"), QStringLiteral("7:%1").arg(num), QStringLiteral("--wait"), QStringLiteral("2")},
                         writerData);
    ASSERT_TRUE(deleting.Finish());
    ASSERT_TRUE(unread.Finish());
    EXPECT_EQ(StatusesOf(unread, num), (std::vector<int>{3})) << unread.Dump();
    EXPECT_EQ(StatusesOf(deleting, num), (std::vector<int>{3})) << deleting.Dump();
    for (const auto &rows : {StoredHistory(unread.DataPath(), 1001, 1002), StoredHistory(writerData, 1002, 1001)}) {
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[3].value(QStringLiteral("number_id")).toInteger(), num);
        EXPECT_EQ(rows[3].value(QStringLiteral("status")).toInt(), 3);
    }
}

// A read receipt is kept in SENDBUF until the server took it: a reader killed while the
// server holds its receipt unanswered (and unapplied) sends it again at its next sign-in by
// itself, and the author's copies turn read.
TEST(KytCli, AReadReceiptCutOffByACrashIsSentAtTheNextSignIn)
{
    TServerProcess server({QStringLiteral("1001:reader-pass"), QStringLiteral("1002:writer-pass")},
                          {QStringLiteral("--fault"), QStringLiteral("hold:17")});
    ASSERT_NE(server.Port, 0);
    const QString reader = QStringLiteral("1001"), writer = QStringLiteral("1002");
    const QString readerPass = QStringLiteral("reader-pass"), writerPass = QStringLiteral("writer-pass");
    TCliProcess left(server.Port, writer, writerPass,
                     Send(1001, QStringLiteral("раз")) + Send(1001, QStringLiteral("два")) +
                         QStringList{QStringLiteral("--wait"), QStringLiteral("1")});
    ASSERT_TRUE(left.Finish());
    const auto sent = left.Of(QStringLiteral("sent"));
    ASSERT_EQ(sent.size(), 2u) << left.Dump();
    const QString writerData = left.DataPath();

    TCliProcess crashing(server.Port, reader, readerPass,
                         {QStringLiteral("--read"), QStringLiteral("1002"), QStringLiteral("--wait"), QStringLiteral("60")});
    ASSERT_TRUE(crashing.WaitForEvent(QStringLiteral("read"))) << crashing.Dump();
    ASSERT_TRUE(server.WaitForLine("held 17 of 1001"));
    crashing.KillHard();
    const QString readerData = crashing.DataPath();
    // Read here already; the server never took the receipt.
    const auto readerRows = StoredHistory(readerData, 1001, 1002);
    ASSERT_EQ(readerRows.size(), 2u);
    for (const QJsonObject &row : readerRows)
        EXPECT_EQ(row.value(QStringLiteral("status")).toInt(), 2);

    TCliProcess listening(server.Port, writer, writerPass, {QStringLiteral("--wait"), QStringLiteral("15")}, writerData);
    ASSERT_TRUE(listening.WaitForEvent(QStringLiteral("online")));
    const auto readBy = [&](const TCliProcess &aCli) {
        return std::all_of(sent.begin(), sent.end(), [&](const QJsonObject &s) {
            const auto st = StatusesOf(aCli, s.value(QStringLiteral("number_id")).toInteger());
            return std::find(st.begin(), st.end(), 2) != st.end();
        });
    };
    // The next sign-in reads nothing itself (no --read): only the kept receipt can tell.
    TCliProcess again(server.Port, reader, readerPass, {QStringLiteral("--wait"), QStringLiteral("4")}, readerData);
    EXPECT_TRUE(listening.WaitForEvents([&] { return readBy(listening); })) << listening.Dump();
    ASSERT_TRUE(again.Finish());
    ASSERT_TRUE(listening.Finish());
    EXPECT_TRUE(again.Of(QStringLiteral("read")).empty()) << again.Dump();
    const auto writerRows = StoredHistory(writerData, 1002, 1001);
    ASSERT_EQ(writerRows.size(), 2u);
    for (const QJsonObject &row : writerRows)
        EXPECT_EQ(row.value(QStringLiteral("status")).toInt(), 2) << listening.Dump();
}

// Messages written on the sending road survive a crash of their sender: one killed before
// any job left (no server to reach) sends them at its next sign-in; one killed while the
// server held the first of them unanswered and unapplied finds no copy of them in its next
// sign-in's history and sends them again. Either way the peer gets each once, in order, and
// the sender's store has each once with its server ids.
TEST(KytCli, MessagesOfASenderKilledBeforeTheServerTookThemArriveOnceInOrder)
{
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held by the server" : "never left");
        TServerProcess server({QStringLiteral("1001:reader-pass"), QStringLiteral("1002:writer-pass")},
                              held ? QStringList{QStringLiteral("--fault"), QStringLiteral("hold:31")} : QStringList{});
        ASSERT_NE(server.Port, 0);
        const QString writerPass = QStringLiteral("writer-pass");
        const QStringList texts{QStringLiteral("раз"), QStringLiteral("два")};
        // Without a server the writer never gets online: its messages stay pending. (The run
        // is kept: its data folder goes with it.)
        TCliProcess crashing(held ? server.Port : quint16(1), QStringLiteral("1002"), writerPass,
                             Send(1001, texts[0]) + Send(1001, texts[1]) +
                                 QStringList{QStringLiteral("--wait"), QStringLiteral("60")});
        if (held)
            ASSERT_TRUE(server.WaitForLine("held 31 of 1002"));
        else
            ASSERT_TRUE(crashing.WaitForEvent(QStringLiteral("error"))) << crashing.Dump();
        crashing.KillHard();
        EXPECT_TRUE(crashing.Of(QStringLiteral("sent")).empty()) << crashing.Dump();
        const QString writerData = crashing.DataPath();
        TCliProcess again(server.Port, QStringLiteral("1002"), writerPass, {QStringLiteral("--wait"), QStringLiteral("12")},
                          writerData);
        ASSERT_TRUE(again.WaitForEvents([&] { return again.Of(QStringLiteral("sent")).size() >= 2; })) << again.Dump();
        TCliProcess reader(server.Port, QStringLiteral("1001"), QStringLiteral("reader-pass"),
                           {QStringLiteral("--wait"), QStringLiteral("4")});
        ASSERT_TRUE(reader.Finish());
        ASSERT_TRUE(again.Finish());
        const auto got = reader.Of(QStringLiteral("message"));
        ASSERT_EQ(got.size(), 2u) << reader.Dump();
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(got[i].value(QStringLiteral("text")).toString(), texts[i]);
        const auto writerRows = StoredHistory(writerData, 1002, 1001);
        ASSERT_EQ(writerRows.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(writerRows[i].value(QStringLiteral("text")).toString(), texts[i]);
            EXPECT_NE(writerRows[i].value(QStringLiteral("server_id")).toInteger(), 0);
        }
    }
}

// The server stored and delivered a message but its answer never reached the sender, which
// was killed then. At its next sign-in the history brings the copy back, but nothing in it
// tells this machine's message from the same text written on the user's other machine: the
// copy is kept as it came and the waiting row goes again. The peer gets the text twice and
// the sender's store has both, each with its server ids; nothing is lost.
TEST(KytCli, AMessageStoredByTheServerWhenItsSenderCrashedGoesAgainAndIsNeverLost)
{
    TServerProcess server({QStringLiteral("1001:reader-pass"), QStringLiteral("1002:writer-pass")},
                          {QStringLiteral("--fault"), QStringLiteral("mute:31")});
    ASSERT_NE(server.Port, 0);
    const QString writerPass = QStringLiteral("writer-pass");
    TCliProcess crashing(server.Port, QStringLiteral("1002"), writerPass,
                         Send(1001, QStringLiteral("три")) + QStringList{QStringLiteral("--wait"), QStringLiteral("60")});
    ASSERT_TRUE(server.WaitForLine("muted 31 of 1002"));
    crashing.KillHard();
    const QString writerData = crashing.DataPath();
    TCliProcess again(server.Port, QStringLiteral("1002"), writerPass, {QStringLiteral("--wait"), QStringLiteral("12")},
                      writerData);
    ASSERT_TRUE(again.WaitForEvents([&] { return again.Of(QStringLiteral("sent")).size() >= 1; })) << again.Dump();
    ASSERT_TRUE(again.Finish());
    EXPECT_EQ(again.Of(QStringLiteral("sent")).size(), 1u) << again.Dump();
    TCliProcess reader(server.Port, QStringLiteral("1001"), QStringLiteral("reader-pass"),
                       {QStringLiteral("--wait"), QStringLiteral("4")});
    ASSERT_TRUE(reader.Finish());
    const auto got = reader.Of(QStringLiteral("message"));
    ASSERT_EQ(got.size(), 2u) << reader.Dump();
    std::set<qint64> numbers;
    for (const QJsonObject &m : got) {
        EXPECT_EQ(m.value(QStringLiteral("text")).toString(), QStringLiteral("три"));
        numbers.insert(m.value(QStringLiteral("number_id")).toInteger());
    }
    const auto writerRows = StoredHistory(writerData, 1002, 1001);
    ASSERT_EQ(writerRows.size(), 2u);
    for (const QJsonObject &row : writerRows) {
        EXPECT_NE(row.value(QStringLiteral("server_id")).toInteger(), 0);
        EXPECT_EQ(numbers.count(row.value(QStringLiteral("number_id")).toInteger()), 1u);
    }
}

// The answer came back and the sender was killed right after it told the message sent: the
// confirmation is on disk, so its next sign-in sends nothing again; the peer has the message
// once and the sender's store has it once with the server's ids.
TEST(KytCli, AMessageConfirmedBeforeItsSenderWasKilledIsThereOnce)
{
    TServerProcess server({QStringLiteral("1001:reader-pass"), QStringLiteral("1002:writer-pass")});
    ASSERT_NE(server.Port, 0);
    const QString writerPass = QStringLiteral("writer-pass");
    TCliProcess crashing(server.Port, QStringLiteral("1002"), writerPass,
                         Send(1001, QStringLiteral("четыре")) + QStringList{QStringLiteral("--wait"), QStringLiteral("60")});
    ASSERT_TRUE(crashing.WaitForEvent(QStringLiteral("sent"))) << crashing.Dump();
    crashing.KillHard();
    const auto sent = crashing.Of(QStringLiteral("sent"));
    ASSERT_EQ(sent.size(), 1u);
    const QString writerData = crashing.DataPath();
    TCliProcess again(server.Port, QStringLiteral("1002"), writerPass, {QStringLiteral("--wait"), QStringLiteral("6")},
                      writerData);
    ASSERT_TRUE(again.Finish());
    EXPECT_TRUE(again.Of(QStringLiteral("sent")).empty()) << again.Dump();
    TCliProcess reader(server.Port, QStringLiteral("1001"), QStringLiteral("reader-pass"),
                       {QStringLiteral("--wait"), QStringLiteral("4")});
    ASSERT_TRUE(reader.Finish());
    const auto got = reader.Of(QStringLiteral("message"));
    ASSERT_EQ(got.size(), 1u) << reader.Dump();
    EXPECT_EQ(got[0].value(QStringLiteral("text")).toString(), QStringLiteral("четыре"));
    const auto writerRows = StoredHistory(writerData, 1002, 1001);
    ASSERT_EQ(writerRows.size(), 1u);
    EXPECT_EQ(writerRows[0].value(QStringLiteral("server_id")).toInteger(), sent[0].value(QStringLiteral("server_id")).toInteger());
    EXPECT_EQ(writerRows[0].value(QStringLiteral("number_id")).toInteger(), got[0].value(QStringLiteral("number_id")).toInteger());
}


// A picture sent with --data takes the sending road: stored under a local key, uploaded by the
// pass to the file store of the test server's HTTPS service (its certificate trusted, nothing
// else), and it reaches the peer as the store's address; the sender's store keeps the same.
TEST(KytCli, APictureArrivesAtThePeerAsTheFileStoresAddress)
{
    QTemporaryDir files;
    const QString cert = files.filePath(QStringLiteral("signin.pem"));
    TServerProcess server({QStringLiteral("3601:pic-one"), QStringLiteral("3602:pic-two")},
                          {QStringLiteral("--signin"), QStringLiteral("--signin-cert"), cert});
    ASSERT_NE(server.Port, 0);
    const QByteArray signIn = server.WaitForLineAfter("kyt-testserver sign-in on ");
    ASSERT_TRUE(signIn.startsWith("https://127.0.0.1:")) << signIn.toStdString();
    const QString picture = files.filePath(QStringLiteral("picture.jpg"));
    {
        QFile f(picture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\xFF\xD8 a picture \xFF\xD9");
    }
    TCliProcess peer(server.Port, QStringLiteral("3602"), QStringLiteral("pic-two"), {QStringLiteral("--wait"), QStringLiteral("30")});
    ASSERT_TRUE(peer.WaitForEvent(QStringLiteral("online")));
    TCliProcess sender(server.Port, QStringLiteral("3601"), QStringLiteral("pic-one"),
                       {QStringLiteral("--picture"), QStringLiteral("3602:") + picture, QStringLiteral("--file-store"),
                        QString::fromLatin1(signIn), QStringLiteral("--trust-cert"), cert, QStringLiteral("--wait"),
                        QStringLiteral("30")});
    ASSERT_TRUE(sender.WaitForEvent(QStringLiteral("sent"))) << sender.Dump();
    EXPECT_EQ(sender.Of(QStringLiteral("sent"))[0].value(QStringLiteral("error")).toInt(), 0);
    ASSERT_TRUE(peer.WaitForEvent(QStringLiteral("message"))) << peer.Dump();
    const QString address = QString::fromLatin1(signIn) + QStringLiteral("files/1.jpg");
    const QString expected =
        QStringLiteral("[attachments][url=%1][img]%1[/img][/url][/attachments]").arg(address);
    const auto got = peer.Of(QStringLiteral("message"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value(QStringLiteral("from")).toInt(), 3601);
    EXPECT_EQ(got[0].value(QStringLiteral("text")).toString(), expected);
    sender.KillHard();
    peer.KillHard();
    const auto stored = StoredHistory(sender.DataPath(), 3601, 3602);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].value(QStringLiteral("text")).toString(), expected);
    EXPECT_NE(stored[0].value(QStringLiteral("server_id")).toInteger(), 0);
}
// --help prints the usage and ends well, whatever else is given.
TEST(KytCli, HelpPrintsTheUsage)
{
    for (const QStringList &args : {QStringList{QStringLiteral("--help")}, QStringList{QStringLiteral("--port"), QStringLiteral("1"), QStringLiteral("-h")}}) {
        QProcess cli;
        cli.start(QStringLiteral(KYT_CLI_PATH), args);
        ASSERT_TRUE(cli.waitForFinished(30000));
        EXPECT_EQ(cli.exitCode(), 0) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(cli.readAllStandardOutput().startsWith("usage: kyt-cli ")) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(cli.readAllStandardError().isEmpty());
    }
}

// The console of a running server, from a second terminal: each command line sent to its
// socket is run there and answered; "quit" ends the server. The socket is its user's alone.
TEST(KytCli, TheServersConsoleAnswersASecondTerminal)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString socket = dir.filePath(QStringLiteral("console.sock"));
    QProcess server;
    server.start(QStringLiteral(KYT_TESTSERVER_PATH), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--user"),
                                                       QStringLiteral("1001:a"), QStringLiteral("--console-socket"), socket});
    ASSERT_TRUE(server.waitForStarted(10000));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return QFile::exists(socket); }, 30000));
    EXPECT_EQ(QFile::permissions(socket) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    const auto send = [&socket](const QStringList &aCommands, const QByteArray &aInput = QByteArray()) {
        QProcess other;
        other.start(QStringLiteral(KYT_TESTSERVER_PATH), QStringList{QStringLiteral("--console-to"), socket} + aCommands);
        other.write(aInput);
        other.closeWriteChannel();
        other.waitForFinished(30000);
        return std::make_pair(other.exitCode(), QString::fromLocal8Bit(other.readAllStandardOutput()).trimmed());
    };
    EXPECT_EQ(send({QStringLiteral("sessions")}), std::make_pair(0, QStringLiteral("no sessions")));
    EXPECT_EQ(send({}, "nonsense\n").second, QStringLiteral("unknown command"));
    EXPECT_EQ(send({QStringLiteral("quit")}).first, 0);
    ASSERT_TRUE(server.waitForFinished(30000));
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(socket));
    // Nobody answers any more: said so, and a failure.
    EXPECT_EQ(send({QStringLiteral("sessions")}).first, 1);
}

#endif
