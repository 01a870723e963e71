// The version check and the verified update: the reply table, the important and 30-day
// rules, the re-evaluation kept in the settings file, the checks the bus asks for and the
// window told once, the disk rule, and a package fetched, refused or applied by its signature.
#include "ZUD/Boards/Data/AutoUpdater.h"

#include "SDK/KYTHandler.h"
#include "platform/Crypto.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"
#include "platform/ZipArchive.h"
#include "tests/support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <semaphore>

using kyttest::WaitUntil;

namespace {

TFileVerRec Running(Word aBuild)
{
    return TFileVerRec{3, 1, 0, aBuild};
}

QString Reply(const char *aVersion, const char *aUrl, const char *aType = "normal", const char *aExtra = "")
{
    return QStringLiteral(R"({"status":true,"type":"%1","file_url":"%2","version":"%3"%4})")
        .arg(QLatin1String(aType), QLatin1String(aUrl), QLatin1String(aVersion), QLatin1String(aExtra));
}

// A settings file in aDir holding the program's update token; empty when it cannot be made.
QString SettingsWithToken(const QTemporaryDir &aDir)
{
    if (!aDir.isValid())
        return QString();
    const QString path = aDir.filePath(QStringLiteral("kyt-center.ini"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("[UPDATE]\nAPPTOKEN=ABC-1-23456-7-0123456789abcdef0123456789abcdef\n") < 0)
        return QString();
    return path;
}

} // namespace

TEST(AutoUpdaterTest, TheVersionTable)
{
    const struct {
        Word Build;
        QString Reply;
        bool CanUpdate, Important;
    } rows[] = {
        {741, Reply("3.1.0.742", "https://u/p.zip"), true, false},
        {742, Reply("3.1.0.742", "https://u/p.zip"), false, false},
        {0, Reply("3.1.0.742", "https://u/p.zip"), false, false},
        {741, Reply("3.1.0.742", ""), false, false},
        {741, Reply("3.1.742", "https://u/p.zip"), false, false},
        {741, Reply("3.1.0.742", "https://u/p.zip", "important"), true, true},
        {741, Reply("3.1.0.742", "https://u/p.zip", "critical"), true, true},
        {741, Reply("3.1.0.742", "https://u/p.zip", "urgent"), true, false},
        {742, Reply("3.1.0.742", "https://u/p.zip", "critical"), false, false},
        {741, QStringLiteral(R"({"status":"t","file_url":"https://u/p.zip","version":"3.1.0.900"})"), true, false},
        {741, QStringLiteral(R"({"status":false,"file_url":"https://u/p.zip","version":"3.1.0.900"})"), false, false},
        {741, QStringLiteral("not json"), false, false},
    };
    for (const auto &row : rows) {
        TNowAppUpdateVersionInfo info(Running(row.Build));
        info.CanUpdate = true; // every parse starts from empty
        info.initByJSONApi(row.Reply);
        EXPECT_EQ(info.CanUpdate, row.CanUpdate) << row.Build << " " << row.Reply.toStdString();
        EXPECT_EQ(info.ImportantUpdate, row.Important) << row.Reply.toStdString();
    }
    TNowAppUpdateVersionInfo info(Running(741));
    info.initByJSONApi(Reply("3.1.0.742", "https://u/p.zip", "normal",
                             R"(,"file_size":"1234","version_time":1700000000,"link":"store/kyt","version_name":"")"));
    EXPECT_EQ(info.appUpdVer, 742u);
    EXPECT_EQ(info.appUpdFileSize, 1234);
    EXPECT_EQ(info.appUpdVerUxDate, 1700000000u);
    EXPECT_EQ(info.appUpdVerCaption, QStringLiteral("3.1.0.742")); // an empty name falls back
    EXPECT_EQ(info.appMarketPageLink, QStringLiteral("store/kyt"));
}

// An update older than 30 days counts as important only when old ones are included; the
// badge counts it once, as important or normal.
TEST(AutoUpdaterTest, TheThirtyDayRuleAndTheBadge)
{
    const Int64 now = 1800000000;
    const struct {
        const char *Type;
        Int64 Age; // 0: unknown time
        bool WithOld, WithoutOld;
    } rows[] = {
        {"normal", 2592000 + 1, true, false},
        {"normal", 2592000 - 1, false, false},
        {"normal", 0, false, false},
        {"important", 10, true, true},
    };
    for (const auto &row : rows) {
        TAutoUpdaterConfig config;
        config.UnixClock = [now] { return now; };
        TAutoUpdater updater(Running(741), config);
        TNowAppUpdateVersionInfo answer(Running(741));
        const QString time = row.Age ? QStringLiteral(",\"version_time\":%1").arg(now - row.Age) : QString();
        answer.initByJSONApi(Reply("3.1.0.742", "https://u/p.zip", row.Type, time.toLatin1().constData()));
        updater.ApplyAnswer(answer);
        EXPECT_TRUE(updater.GetAppHasUpdate());
        EXPECT_EQ(updater.GetAppHasImportantUpdate(true), row.WithOld) << row.Type << row.Age;
        EXPECT_EQ(updater.GetAppHasImportantUpdate(false), row.WithoutOld) << row.Type << row.Age;
        Integer normal = -4, important = 0;
        updater.AddUpdateBadgeCounts(normal, important);
        EXPECT_EQ(important, row.WithOld ? 1 : 0);
        EXPECT_EQ(normal, row.WithOld ? -4 : 1); // a negative counter counted up becomes 1
    }
}

// A non-important answer sets the 3 h timer and writes ENDTIME (now + 0.125) and VER; an
// important one keeps a stored time for the same build and re-arms with what is left.
TEST(AutoUpdaterTest, TheReEvaluationIsKeptInTheSettingsFile)
{
    QTemporaryDir dir;
    const QString iniPath = SettingsWithToken(dir);
    ASSERT_FALSE(iniPath.isEmpty());
    TDateTime now = 46000.5;
    TAutoUpdaterConfig config;
    config.Clock = [&now] { return now; };
    TAutoUpdater updater(Running(741), config);
    updater.InitUpdater(iniPath);
    EXPECT_EQ(updater.AppToken(), QStringLiteral("ABC-1-23456-7-0123456789abcdef0123456789abcdef"));
    TNowAppUpdateVersionInfo normal(Running(741));
    normal.initByJSONApi(Reply("3.1.0.742", "https://u/p.zip"));
    updater.ApplyAnswer(normal);
    EXPECT_TRUE(updater.DoCheckVersion(false, true));
    EXPECT_TRUE(updater.TimerEnabled());
    EXPECT_EQ(updater.TimerInterval(), 10800000);
    ASSERT_TRUE(WaitUntil([&] { return TIniFile(iniPath).ReadInteger(QStringLiteral("UPDATE"), QStringLiteral("VER"), 0) == 742; }));
    {
        TIniFile ini(iniPath);
        EXPECT_NEAR(ini.ReadString(QStringLiteral("UPDATE"), QStringLiteral("ENDTIME"), QString()).toDouble(), 46000.625, 1e-6);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("UPDATE"), QStringLiteral("VER"), 0), 742);
    }
    // Important, an hour later: the time stored for build 742 has two hours left.
    now += 1.0 / 24;
    TNowAppUpdateVersionInfo important(Running(741));
    important.initByJSONApi(Reply("3.1.0.742", "https://u/p.zip", "critical"));
    updater.ApplyAnswer(important);
    EXPECT_TRUE(updater.DoCheckVersion(false, true));
    EXPECT_TRUE(updater.TimerEnabled());
    EXPECT_NEAR(updater.TimerInterval(), 2 * 3600000, 2);
    // Past the stored time nothing re-arms: the badge alone announces it.
    now += 1.0;
    EXPECT_TRUE(updater.DoCheckVersion(false, true));
    EXPECT_FALSE(updater.TimerEnabled());
    // Without a settings file nothing is written.
    TAutoUpdater other(Running(741), config);
    other.InitUpdater(dir.filePath(QStringLiteral("missing.ini")));
    other.ApplyAnswer(normal);
    other.DoCheckVersion(false, true);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing.ini"))));
    EXPECT_EQ(other.AppToken(), QLatin1String(kDefaultAppToken));
}

// A task that holds the checks' queue until it is let go.
class TQueueHolder
{
public:
    TQueueHolder() { TOneQueue::ensureQueueBy(QStringLiteral("DVWEBAPIThQueue"))->AddTask(FGuard.Task(this, &TQueueHolder::Run)); }
    ~TQueueHolder()
    {
        LetGo();
        FGuard.Close();
    }
    void WaitUntilHeld() { FHeld.acquire(); }
    void LetGo()
    {
        if (!FLetGo) {
            FLetGo = true;
            FGo.release();
        }
    }

private:
    void Run()
    {
        FHeld.release();
        FGo.acquire();
    }
    std::binary_semaphore FHeld{0};
    std::binary_semaphore FGo{0};
    bool FLetGo = false;
    TQueueTaskGuard FGuard;
};

// The re-evaluation time goes to the settings file on the checks' queue, not in the main
// thread's turn (the write waits for the disk): while the queue is busy the file is as it
// was, the time given is the one an important answer re-arms with, and the file gets it once
// the queue is free.
TEST(AutoUpdaterTest, TheReEvaluationIsWrittenOnTheQueue)
{
    QTemporaryDir dir;
    const QString iniPath = SettingsWithToken(dir);
    ASSERT_FALSE(iniPath.isEmpty());
    TDateTime now = 46000.5;
    TAutoUpdaterConfig config;
    config.Clock = [&now] { return now; };
    TAutoUpdater updater(Running(741), config);
    updater.InitUpdater(iniPath);
    TQueueHolder holder;
    holder.WaitUntilHeld();
    TNowAppUpdateVersionInfo normal(Running(741));
    normal.initByJSONApi(Reply("3.1.0.742", "https://u/p.zip"));
    updater.ApplyAnswer(normal);
    EXPECT_TRUE(updater.DoCheckVersion(false, true));
    EXPECT_FALSE(TIniFile(iniPath).ValueExists(QStringLiteral("UPDATE"), QStringLiteral("ENDTIME")));
    now += 1.0 / 24;
    TNowAppUpdateVersionInfo important(Running(741));
    important.initByJSONApi(Reply("3.1.0.742", "https://u/p.zip", "critical"));
    updater.ApplyAnswer(important);
    EXPECT_TRUE(updater.DoCheckVersion(false, true));
    EXPECT_NEAR(updater.TimerInterval(), 2 * 3600000, 2);
    holder.LetGo();
    ASSERT_TRUE(WaitUntil([&] { return TIniFile(iniPath).ReadInteger(QStringLiteral("UPDATE"), QStringLiteral("VER"), 0) == 742; }));
    EXPECT_NEAR(TIniFile(iniPath).ReadString(QStringLiteral("UPDATE"), QStringLiteral("ENDTIME"), QString()).toDouble(), 46000.625, 1e-6);
}

// Checks run at a user change, on a new day's hour and when asked; a waiting window is told
// once with WM_USER+1013; the request carries the token but the log never does.
TEST(AutoUpdaterTest, ChecksRunOnTheQueueAndTellTheWaitingWindowOnce)
{
    std::atomic<int> fetched{0};
    QString lastUrl;
    std::mutex lock;
    TAutoUpdaterConfig config;
    config.Host = QStringLiteral("updates.example");
    config.PostponeMs = 0;
    config.ResultDelayMs = 0;
    config.Fetch = [&](const QString &aUrl, QString &) {
        {
            std::lock_guard<std::mutex> g(lock);
            lastUrl = aUrl;
        }
        ++fetched;
        return Reply("3.1.0.742", "https://updates.example/p.zip");
    };
    TAutoUpdater updater(Running(741), config);
    int states = 0;
    TKYTEvents bus(nullptr);
    bus.SetOnKYTMessage([&](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_APP_UPDATE_STATE && aMsg.WParam == kAppUpdateStateWParam)
            ++states;
    });
    TBaseCatalogClient *client = reinterpret_cast<TBaseCatalogClient *>(0x10);
    updater.SetCatalogClient(client);
    ASSERT_TRUE(WaitUntil([&] { return states >= 1; }));
    EXPECT_TRUE(updater.GetAppHasUpdate());
    {
        std::lock_guard<std::mutex> g(lock);
        EXPECT_EQ(lastUrl, QStringLiteral("https://updates.example/api/check-app-version/?platform=linux&app_token=") +
                               QLatin1String(kDefaultAppToken));
    }
    // The same client again asks nothing; an ordinary hour neither; the first of a new day does.
    updater.SetCatalogClient(client);
    SendKYTMessage(RM_NEW_HOUR, 0, 0);
    EXPECT_EQ(fetched.load(), 1);
    SendKYTMessage(RM_NEW_HOUR, 0, 1);
    ASSERT_TRUE(WaitUntil([&] { return fetched.load() == 2 && states >= 2; }));

    // A window that asked is told once, then forgotten.
    std::vector<UINT> told;
    const HWND window = AllocateHWnd([&told](TMessage &aMsg) {
        if (aMsg.Msg == WM_APP_VERSION_CHECKED)
            told.push_back(aMsg.Msg);
    });
    const kyttest::TScopeExit freeWindow([window] { DeallocateHWnd(window); });
    updater.SetWaitingWindow(window);
    updater.DoCheckVersion(true, false);
    ASSERT_TRUE(WaitUntil([&] { return told.size() == 1; }));
    EXPECT_EQ(updater.WaitingWindow(), HWND(0));
    updater.SetCatalogClient(nullptr);
    ASSERT_TRUE(WaitUntil([&] { return fetched.load() == 4; }));
    EXPECT_EQ(told.size(), 1u);
}

TEST(AutoUpdaterTest, TheDiskRuleAndTheUpdateHost)
{
    EXPECT_TRUE(HasRoomForUpdate(1000 + 256, 1000));
    EXPECT_FALSE(HasRoomForUpdate(1000 + 255, 1000));
    EXPECT_TRUE(HasRoomForUpdate(57671680, 0));
    EXPECT_FALSE(HasRoomForUpdate(57671679, 0));
    const std::pair<const char *, bool> urls[] = {
        {"https://updates.example/p.zip", true},  {"https://UPDATES.example/p.zip", true},
        {"http://updates.example/p.zip", false},  {"https://other.example/p.zip", false},
        {"https://updates.example:8443/p.zip", false}, {"https://u@updates.example/p.zip", false},
        {"https://updates.example.evil/p.zip", false},
    };
    for (const auto &[url, ok] : urls)
        EXPECT_EQ(IsUpdateHostUrl(QLatin1String(url), QStringLiteral("updates.example")), ok) << url;
    // A host configured with its port takes that port only.
    EXPECT_TRUE(IsUpdateHostUrl(QStringLiteral("https://127.0.0.1:8443/p.zip"), QStringLiteral("127.0.0.1:8443")));
    EXPECT_FALSE(IsUpdateHostUrl(QStringLiteral("https://127.0.0.1:8444/p.zip"), QStringLiteral("127.0.0.1:8443")));
    EXPECT_FALSE(IsUpdateHostUrl(QStringLiteral("https://127.0.0.1/p.zip"), QStringLiteral("127.0.0.1:8443")));
}

// A package is fetched into a private folder and applied only while its signature holds; a
// bad signature, another host or too little room leaves nothing to apply.
TEST(AutoUpdaterTest, APackageIsAppliedOnlyWithItsSignature)
{
    const auto [privateKey, publicKey] = MakeEd25519KeyPair();
    const auto [otherPrivate, otherPublic] = MakeEd25519KeyPair();
    QByteArray package;
    QString zipError;
    ASSERT_TRUE(MakeZipArchive({{QStringLiteral("applied.marker"), QByteArray("742")}}, QDateTime::currentDateTime(), package, zipError));
    const QString folder = MakePrivateUpdateFolder();
    ASSERT_FALSE(folder.isEmpty());
    const auto cleanup = kyttest::TScopeExit([folder] { QDir(folder).removeRecursively(); });
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther |
                                                  QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions());
    TAutoUpdaterConfig config;
    config.Host = QStringLiteral("updates.example");
    config.PublicKeyPem = publicKey;
    Int64 free = 1 << 30;
    config.DiskFree = [&free](const QString &) { return free; };
    QByteArray signature = SignDetached(package, privateKey);
    std::vector<QString> fetched;
    const auto get = [&](const QString &aUrl, const QString &aPath, Int64, QString &, int &) {
        fetched.push_back(aUrl);
        QFile f(aPath);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(aUrl.endsWith(QLatin1String(".sig")) ? signature : package);
        return true;
    };
    TNowAppUpdateVersionInfo info(Running(741));
    info.initByJSONApi(Reply("3.1.0.742", "https://updates.example/p.zip"));
    QDir target(folder + QStringLiteral("/app"));
    ASSERT_TRUE(QDir().mkpath(target.path()));

    struct TRow {
        const char *Url;
        Int64 Free;
        QByteArray Signature;
        bool Fetched;
        size_t Requests;
        int Code;
    };
    const TRow rows[] = {
        {"https://other.example/p.zip", Int64(1) << 30, signature, false, 0, 0},
        {"https://updates.example/p.zip", 1000, signature, false, 0, 0},
        {"https://updates.example/p.zip", Int64(1) << 30, SignDetached(package, otherPrivate), false, 2, kUpdateSignatureRefused},
        {"https://updates.example/p.zip", Int64(1) << 30, signature, true, 2, 0},
    };
    TPendingUpdate pending;
    for (const TRow &row : rows) {
        fetched.clear();
        info.UpdateUrl = QLatin1String(row.Url);
        free = row.Free;
        signature = row.Signature;
        QString error;
        int code = 0;
        EXPECT_EQ(FetchVerifiedUpdate(info, config, folder, get, pending, error, code), row.Fetched) << row.Url << " " << error.toStdString();
        EXPECT_EQ(fetched.size(), row.Requests) << row.Url;
        EXPECT_EQ(code, row.Code) << row.Url;
        if (row.Free < 57671680) {
            EXPECT_EQ(error, QStringLiteral("Мало места на диске ") + folder);
        }
    }
    // Changed after the fetch: the second check refuses it and nothing is written.
    QString error;
    {
        QFile f(pending.PackagePath);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("x");
    }
    EXPECT_FALSE(pending.Apply(publicKey, target.path(), error));
    EXPECT_FALSE(QFile::exists(target.filePath(QStringLiteral("applied.marker"))));
    {
        QFile f(pending.PackagePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(package);
    }
    EXPECT_FALSE(pending.Apply(otherPublic, target.path(), error));
    ASSERT_TRUE(pending.Apply(publicKey, target.path(), error)) << error.toStdString();
    QFile marker(target.filePath(QStringLiteral("applied.marker")));
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_EQ(marker.readAll(), QByteArray("742"));
}

// The network library's failures as libcurl words them reach the user in Russian; a Russian
// text is shown as it is.
TEST(AutoUpdaterTest, TransportFailuresAreToldInRussian)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Could not resolve host: updates.example", "адрес сервера не найден"},
        {"Failed to connect to 127.0.0.1 port 5651 after 0 ms: Couldn't connect to server", "не удалось соединиться с сервером"},
        {"Operation timed out after 30001 milliseconds with 0 bytes received", "сервер не ответил вовремя"},
        {"SSL certificate problem: self-signed certificate", "защищенное соединение не установлено"},
        {"Not Found", "файл не найден на сервере"},
        {"Recv failure: Connection reset by peer", "ошибка связи с сервером"},
        {"Отменено пользователем", "Отменено пользователем"},
        {"", ""},
    };
    for (const auto &[error, shown] : cases)
        EXPECT_EQ(TransportErrorForUser(QString::fromUtf8(error)), QString::fromUtf8(shown)) << error;
}

// A check that brings no answer says which failure, tells the waiting window all the same and
// keeps the answer before it; only a reply of the server counts as one ("no new versions"
// included), and it clears the failure again.
TEST(AutoUpdaterTest, AFailedCheckSaysWhichAndTellsTheWaitingWindow)
{
    struct TRow {
        const char *Name;
        QString Body;
        QString Error;
        QString Failure;
        bool CanUpdate;
    };
    const TRow rows[] = {
        {"offered", Reply("3.1.0.742", "https://updates.example/p.zip"), QString(), QString(), true},
        {"no answer", QString(), UpdateCheckNoAnswer(QStringLiteral("Could not connect")),
         QStringLiteral("сервер обновлений не ответил (не удалось соединиться с сервером)"), true},
        {"server error", QString(), UpdateCheckHttpError(502), QStringLiteral("сервер обновлений ответил ошибкой 502"), true},
        {"empty", QString(), QString(), QStringLiteral("сервер обновлений прислал пустой ответ"), true},
        {"not json", QStringLiteral("<html>Bad gateway</html>"), QString(), QStringLiteral("ответ сервера обновлений не прочитан"), true},
        {"nothing newer", QStringLiteral(R"({"status":false})"), QString(), QString(), false},
    };
    size_t at = 0;
    std::mutex lock;
    TAutoUpdaterConfig config;
    config.Host = QStringLiteral("updates.example");
    config.PostponeMs = 0;
    config.Fetch = [&](const QString &, QString &aError) {
        std::lock_guard<std::mutex> g(lock);
        aError = rows[at].Error;
        return rows[at].Body;
    };
    TAutoUpdater updater(Running(741), config);
    int told = 0;
    const HWND window = AllocateHWnd([&told](TMessage &aMsg) {
        if (aMsg.Msg == WM_APP_VERSION_CHECKED)
            ++told;
    });
    const kyttest::TScopeExit freeWindow([window] { DeallocateHWnd(window); });
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].Name);
        {
            std::lock_guard<std::mutex> g(lock);
            at = i;
        }
        told = 0;
        updater.SetWaitingWindow(window);
        EXPECT_FALSE(updater.DoCheckVersion(true, false));
        ASSERT_TRUE(WaitUntil([&] { return told == 1; }));
        EXPECT_EQ(updater.WaitingWindow(), HWND(0));
        EXPECT_EQ(updater.LastCheckFailure(), rows[i].Failure);
        EXPECT_EQ(updater.Info().CanUpdate, rows[i].CanUpdate);
    }
    EXPECT_EQ(updater.RequestCount(), static_cast<int>(std::size(rows)));
}
