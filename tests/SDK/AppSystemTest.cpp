/*
 * Checks the system queries against the live machine and, for the key functions, against small id
 * files written to a temporary directory. SetMachineIdFiles replaces a list that outlives the
 * call, so the tests that set it put the default back with an empty list on leaving. The session
 * password test builds on the machine key: it works out the expected key by hand and XORs it with
 * the value.
 */
#include "SDK/AppSystem.h"
#include "platform/SysUtils.h"
#include "tests/support/TestUtil.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The file is closed when f goes out of scope, so the content is written out before a caller hands
// the returned path on.
QString WriteFile(const QTemporaryDir &aDir, const char *aName, const QByteArray &aContent)
{
    const QString path = aDir.filePath(QString::fromUtf8(aName));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(aContent);
    return path;
}

} // namespace

TEST(AppSystemTest, VersionOfOurOwnProgram)
{
    const QString self = QCoreApplication::applicationFilePath();
    Word major = 1, minor = 1, release = 1, build = 1;
    GetFileVersionNumbers(self, major, minor, release, build);
    EXPECT_EQ(build, GetAppBuildNumber());
    EXPECT_EQ(GetFileVersionText(self), QStringLiteral("v.%1.%2.%3.%4").arg(major).arg(minor).arg(release).arg(build));
    // All four variables still hold our own version here, so a sum of 0 also shows that the call
    // overwrites them.
    GetFileVersionNumbers(QStringLiteral("/bin/sh"), major, minor, release, build);
    EXPECT_EQ(major + minor + release + build, 0);
    EXPECT_EQ(GetFileVersionText(QStringLiteral("/no/such/file")), QStringLiteral("v.0.0.0.0"));
}

TEST(AppSystemTest, FindsAndKillsProcessesByName)
{
    const QString self = QCoreApplication::applicationFilePath();
    EXPECT_TRUE(IsProcessRunning(QFileInfo(self).fileName()));
    EXPECT_TRUE(IsProcessRunning(QFileInfo(self).fileName().toUpper()));
    EXPECT_TRUE(IsProcessRunning(QFileInfo(self).canonicalFilePath()));
    EXPECT_FALSE(IsProcessRunning(QStringLiteral("no-such-process-kyt")));
    EXPECT_FALSE(IsProcessRunning(QString()));

    // A copy of sleep under a name nobody else uses, so that only our child is hit.
    QTemporaryDir dir;
    const QString name = QStringLiteral("kytsleep%1").arg(QCoreApplication::applicationPid());
    const QString exe = dir.filePath(name);
    // QFile::copy carries the permissions over, so the copy can be started.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), exe));
    QProcess child;
    child.start(exe, {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted(5000));
    EXPECT_TRUE(IsProcessRunning(name));
    EXPECT_TRUE(KillProcessByName(name));
    // A killed child stays in the process table until its parent collects it, so this wait has to
    // come before the check that the name is gone.
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_FALSE(IsProcessRunning(name));
    EXPECT_FALSE(KillProcessByName(name));
}

TEST(AppSystemTest, FreeDiskSpace)
{
    QTemporaryDir dir;
    EXPECT_GT(GetDiskFreeSpaceWMI(dir.path()), 0);
    EXPECT_EQ(GetDiskFreeSpaceWMI(dir.filePath(QStringLiteral("missing"))), 0);
}

TEST(AppSystemTest, MachineKey)
{
    QTemporaryDir dir;
    const QString good = WriteFile(dir, "machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
    const QString bad = WriteFile(dir, "bad-id", "zz\n");
    const QString missing = dir.filePath(QStringLiteral("missing"));

    const kyttest::TScopeExit restore([] { SetMachineIdFiles({}); });
    // The first two entries cannot give a key, so the match below shows that the search goes on to
    // the third.
    SetMachineIdFiles({missing, bad, good});
    const QByteArray key = GetMachineKey();
    // The first eight hex digits become decimal text, padded with zero bytes from 10 to 16 and
    // then doubled to 32.
    QByteArray half = QByteArray("1024596423"); // 0x3d1219c7
    half.append(6, '\0');
    EXPECT_EQ(key, half + half);
    EXPECT_EQ(GetMachineKey(), key);

    SetMachineIdFiles({missing});
    try {
        GetMachineKey();
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не удалось получить информацию. Ошибка 2"));
    }
    SetMachineIdFiles({bad});
    EXPECT_THROW(GetMachineKey(), Exception);

    // The machine's own id, where it has one, gives a key that stays the same.
    SetMachineIdFiles({});
    if (QFile::exists(QStringLiteral("/etc/machine-id")) || QFile::exists(QStringLiteral("/var/lib/dbus/machine-id"))) {
        const QByteArray own = GetMachineKey();
        EXPECT_EQ(own.size(), 32);
        EXPECT_EQ(own.left(16), own.mid(16));
        EXPECT_EQ(GetMachineKey(), own);
    }
}

TEST(AppSystemTest, SessionPasswordPadsTheShorterSide)
{
    QTemporaryDir dir;
    const kyttest::TScopeExit restore([] { SetMachineIdFiles({}); });
    SetMachineIdFiles({WriteFile(dir, "machine-id", "0000000a\n")}); // serial 10: "10" and zeros
    QByteArray key("10");
    key.append(14, '\0');
    key += key;

    const QByteArray shortValue("\x01\x02\x03", 3);
    // The value is XORed over the key, and the key's remaining bytes pass unchanged.
    QByteArray r = GetKYTPWD(QStringLiteral("ignored"), shortValue);
    ASSERT_EQ(r.size(), 32);
    EXPECT_EQ(r.left(3), QByteArray("\x30\x32\x03", 3)); // '1'^1, '0'^2, 0^3
    EXPECT_EQ(r.mid(3), key.mid(3));

    const QByteArray longValue(40, '\x55');
    r = GetKYTPWD(QString(), longValue);
    ASSERT_EQ(r.size(), 40);
    // Past its 32 bytes the key counts as zero, so the last eight bytes stay 0x55.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(static_cast<char>(r[i] ^ longValue[i]), i < 32 ? key[i] : '\0') << i;

    EXPECT_EQ(GetKYTPWD(QString(), QByteArray()), key);
    SetMachineIdFiles({});
}
