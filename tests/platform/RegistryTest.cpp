/*
 * Checks a registry kept in ini files: text values written and read back, values deleted, subkeys
 * listed and four-byte numbers parsed. The fixture redirects the XDG config variables before each
 * test body, so the registry calls resolve their files inside a temporary folder. Tests on the
 * current-user root create their data through RegWriteStr, while the number test writes the
 * machine root's file by hand and so also pins down the format on disk. Read results are told
 * apart by code: 1 for found, -2 for a key without that value, -3 for a missing key.
 */
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Points both registry roots into a temporary folder for the length of a test.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FOldHome = qgetenv("XDG_CONFIG_HOME");
        FOldDirs = qgetenv("XDG_CONFIG_DIRS");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FDir.filePath(QStringLiteral("home"))));
        // The temporary folder has to come first in this colon-separated list, because the machine
        // root's file is expected there and not under /etc/xdg.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(FDir.filePath(QStringLiteral("machine"))) + ":/etc/xdg");
    }
    void TearDown() override
    {
        qputenv("XDG_CONFIG_HOME", FOldHome);
        qputenv("XDG_CONFIG_DIRS", FOldDirs);
    }
    // GoogleTest builds a new fixture object for each test, so each one starts with an empty
    // folder, which is removed along with its files when the fixture is destroyed.
    QTemporaryDir FDir;
    QByteArray FOldHome, FOldDirs;
};

const QString kRun = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");

} // namespace

TEST_F(RegistryTest, RootsLiveInTheConfigFolders)
{
    EXPECT_EQ(RegistryFileName(HKEY_CURRENT_USER), FDir.filePath(QStringLiteral("home/kyt-center/registry.ini")));
    EXPECT_EQ(RegistryFileName(HKEY_LOCAL_MACHINE), FDir.filePath(QStringLiteral("machine/kyt-center/registry.ini")));
    // This root has no file behind it, which is why reading from it later gives -3, as for a
    // missing key.
    EXPECT_TRUE(RegistryFileName(HKEY_CLASSES_ROOT).isEmpty());
}

TEST_F(RegistryTest, WritesAndReadsTextValues)
{
    QString text;
    EXPECT_EQ(RegReadStr(HKEY_CURRENT_USER, kRun, QStringLiteral("DarvoClientOneOrg"), text), -3);
    // On failure the output text carries a diagnostic instead of a value, so callers must look at
    // the return code first.
    EXPECT_EQ(text, QStringLiteral("no OpenRegistryKeyForReadEx No such file or directory read_result=2>No such file or directory"));

    ASSERT_TRUE(RegWriteStr(HKEY_CURRENT_USER, kRun, QStringLiteral("DarvoClientOneOrg"), QStringLiteral("/opt/kyt/KYT-Center")));
    EXPECT_EQ(RegReadStr(HKEY_CURRENT_USER, kRun, QStringLiteral("DarvoClientOneOrg"), text), 1);
    EXPECT_EQ(text, QStringLiteral("/opt/kyt/KYT-Center"));
    // Key paths and value names are found without regard to case.
    EXPECT_EQ(RegReadStr(HKEY_CURRENT_USER, kRun.toUpper(), QStringLiteral("darvoclientoneorg"), text), 1);

    EXPECT_EQ(RegReadStr(HKEY_CURRENT_USER, kRun, QStringLiteral("Other"), text), -2);
    EXPECT_TRUE(text.startsWith(QStringLiteral("no RegQueryValueEx ")));
    EXPECT_EQ(RegReadStr(HKEY_CURRENT_USER, QStringLiteral("Software\\Nothing"), QStringLiteral("x"), text), -3);
    EXPECT_EQ(RegReadStr(HKEY_CLASSES_ROOT, kRun, QStringLiteral("x"), text), -3);

    // The default value of a key has an empty name.
    ASSERT_TRUE(RegWriteStr(HKEY_CURRENT_USER, QStringLiteral("AppEvents\\Schemes"), QString(), QStringLiteral("def")));
    EXPECT_EQ(RegReadStr(HKEY_CURRENT_USER, QStringLiteral("AppEvents\\Schemes"), QString(), text), 1);
    EXPECT_EQ(text, QStringLiteral("def"));
    // A parent of a written key exists too.
    EXPECT_EQ(RegReadStr(HKEY_CURRENT_USER, QStringLiteral("AppEvents"), QStringLiteral("x"), text), -2);
}

TEST_F(RegistryTest, DeletesValues)
{
    ASSERT_TRUE(RegWriteStr(HKEY_CURRENT_USER, kRun, QStringLiteral("A"), QStringLiteral("1")));
    EXPECT_TRUE(RegDeleteValueByName(HKEY_CURRENT_USER, kRun, QStringLiteral("A")));
    EXPECT_FALSE(RegDeleteValueByName(HKEY_CURRENT_USER, kRun, QStringLiteral("A")));
    EXPECT_FALSE(RegDeleteValueByName(HKEY_CURRENT_USER, QStringLiteral("No\\Key"), QStringLiteral("A")));
    QString text;
    // -2 and not -3: the key outlives the removal of its only value.
    EXPECT_EQ(RegReadStr(HKEY_CURRENT_USER, kRun, QStringLiteral("A"), text), -2);
}

TEST_F(RegistryTest, EnumeratesDirectSubKeys)
{
    const QString base = QStringLiteral("SYSTEM\\Net\\Class");
    ASSERT_TRUE(RegWriteStr(HKEY_CURRENT_USER, base + QStringLiteral("\\0000"), QStringLiteral("ComponentId"), QStringLiteral("tap0901")));
    // Writing below 0001 first makes it exist merely as a parent; the later direct write must not
    // list it twice, and Deep must not appear at all.
    ASSERT_TRUE(RegWriteStr(HKEY_CURRENT_USER, base + QStringLiteral("\\0001\\Deep"), QStringLiteral("x"), QStringLiteral("1")));
    ASSERT_TRUE(RegWriteStr(HKEY_CURRENT_USER, base + QStringLiteral("\\0001"), QStringLiteral("y"), QStringLiteral("2")));
    EXPECT_EQ(RegEnumSubKeys(HKEY_CURRENT_USER, base), QStringList({base + QStringLiteral("\\0000"), base + QStringLiteral("\\0001")}));
    EXPECT_TRUE(RegEnumSubKeys(HKEY_CURRENT_USER, base + QStringLiteral("\\0000")).isEmpty());
    EXPECT_TRUE(RegEnumSubKeys(HKEY_CURRENT_USER, QStringLiteral("Missing")).isEmpty());
}

TEST_F(RegistryTest, ReadsFourByteValues)
{
    // QFile creates the file but not its parent folders.
    QDir().mkpath(FDir.filePath(QStringLiteral("machine/kyt-center")));
    QFile f(RegistryFileName(HKEY_LOCAL_MACHINE));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[System\\CurrentControlSet\\Control\\Windows]\nCSDVersion=dword:00000200\nText=abc\nBad=dword:xyz\n");
    f.close();
    const QString key = QStringLiteral("System\\CurrentControlSet\\Control\\Windows");
    Cardinal v = 0;
    EXPECT_TRUE(RegReadDWord(HKEY_LOCAL_MACHINE, key, QStringLiteral("CSDVersion"), v));
    // The digits after dword: are hexadecimal, so 00000200 is 2 * 256 = 512.
    EXPECT_EQ(v, 512u);
    EXPECT_FALSE(RegReadDWord(HKEY_LOCAL_MACHINE, key, QStringLiteral("Text"), v));
    // A failed read overwrites the earlier 512 with all bits set.
    EXPECT_EQ(v, 0xFFFFFFFFu);
    EXPECT_FALSE(RegReadDWord(HKEY_LOCAL_MACHINE, key, QStringLiteral("Bad"), v));
    EXPECT_FALSE(RegReadDWord(HKEY_LOCAL_MACHINE, key, QStringLiteral("Missing"), v));
}
