/*
 * Exercises saving, loading and forgetting one login with its key and ID. The settings file holds
 * the login and ID in a section named after the current user's SID, while the key goes to an
 * encrypted keeper in the same directory. The tests write a starting state through SaveAccount or
 * straight into the ini file, call Load, then compare the fixture's fields. Older layouts, with
 * values in [Main] or a clear SLast, are seeded by hand to check how they are converted.
 */
#include "ZUD/Shell/Data/SavedAccounts.h"

#include "SDK/AppPaths.h"
#include "TCPClient/RegContainer.h"
#include "platform/IniFile.h"
#include "tests/support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SavedAccounts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FIni = FDir.filePath(QStringLiteral("kyt-center.ini"));
        // The section name must match the one the code under test builds, otherwise the values
        // seeded by hand would never be found.
        FSection = QString::fromLatin1(GetWindowsUserSID());
        ASSERT_FALSE(FSection.isEmpty());
    }
    void Load()
    {
        LoadSavedAccount(FLogin, FKey, FID, FSave, FIni);
    }
    QTemporaryDir FDir;
    QString FIni;
    QString FSection;
    QString FLogin;
    QByteArray FKey;
    // Starts at -1 so that an expected 0 shows that loading really set it.
    Integer FID = -1;
    bool FSave = false;
    // Command line parameters outlive a single test. Emptying them when the fixture is destroyed
    // keeps "usrchg" from leaking into the next one, even after a failed assertion.
    const kyttest::TScopeExit FRestoreParams{[] { SetCommandLineParams(QStringList()); }};
};

TEST_F(SavedAccounts, ASavedAccountComesBackAndOnlyTheUserCanReadTheFile)
{
    // The key holds bytes that are not text, so its length is given explicitly. In hex it is
    // 0102FF6B6579, the string searched for below.
    const QByteArray key("\x01\x02\xFFkey", 6);
    SaveAccount(QStringLiteral("ivan@example.ru"), key, 1001, true, FIni);
    Load();
    EXPECT_EQ(FLogin, QStringLiteral("ivan@example.ru"));
    EXPECT_EQ(FKey, key);
    EXPECT_EQ(FID, 1001);
    EXPECT_TRUE(FSave);
    EXPECT_EQ(QFile::permissions(FIni) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                          QFileDevice::WriteOther),
              QFileDevice::Permissions());
    // The key is in the keeper, encrypted: no file beside the settings holds it in clear.
    TIniFile ini(FIni);
    EXPECT_FALSE(ini.ValueExists(FSection, QStringLiteral("SLast")));
    for (const QString &name : QDir(FDir.path()).entryList(QDir::Files)) {
        QFile f(FDir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // toUpper makes the search find the hex text in either letter case.
        EXPECT_FALSE(f.readAll().toUpper().contains("0102FF6B6579")) << qPrintable(name);
        EXPECT_EQ(QFile::permissions(f.fileName()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    }
    // Saving also records the organisation's IDs: gr_id in [Main], the catalog in the user's
    // section. The default -1 stands for a missing entry.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("gr_id"), -1), OneOrgElementID());
    EXPECT_EQ(ini.ReadInteger(FSection, QStringLiteral("darvo_one_elm_cat_id"), -1), OneOrgCatalogID());
}

TEST_F(SavedAccounts, WithoutSavingTheIdAndKeyGoAndTheOldLayoutIsCleared)
{
    {
        TIniFile ini(FIni);
        // ULastID and SLast in [Main] are the old layout; the next save has to remove both.
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("ULastID"), QStringLiteral("5"));
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("SLast"), QStringLiteral("AA"));
    }
    SaveAccount(QStringLiteral("a"), QByteArray("k"), 7, true, FIni);
    TIniFile ini(FIni);
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Main"), QStringLiteral("ULastID")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Main"), QStringLiteral("SLast")));

    // The same ID and key are passed as before, but with saving off: the login is replaced, and
    // the earlier ID and key must not survive.
    SaveAccount(QStringLiteral("b"), QByteArray("k"), 7, false, FIni);
    Load();
    EXPECT_EQ(FLogin, QStringLiteral("b"));
    EXPECT_EQ(FID, 0);
    EXPECT_TRUE(FKey.isEmpty());
    EXPECT_FALSE(FSave);
}

TEST_F(SavedAccounts, AClearKeyOfAnOlderVersionMovesIntoTheKeeper)
{
    {
        TIniFile ini(FIni);
        ini.WriteString(FSection, QStringLiteral("ULastID"), QStringLiteral("1001"));
        // Hex for the three bytes of "key": 6B is k, 65 is e, 79 is y.
        ini.WriteString(FSection, QStringLiteral("SLast"), QStringLiteral("6B6579"));
    }
    Load();
    EXPECT_EQ(FID, 1001);
    EXPECT_EQ(FKey, QByteArray("key"));
    EXPECT_FALSE(TIniFile(FIni).ValueExists(FSection, QStringLiteral("SLast")));
    // SLast is gone by now, so this load has no clear copy to take the key from.
    Load();
    EXPECT_EQ(FKey, QByteArray("key"));
}

TEST_F(SavedAccounts, ForgettingThePasswordKeepsTheLogin)
{
    SaveAccount(QStringLiteral("c"), QByteArray("secret"), 9, true, FIni);
    DeleteSavedPassword(FIni);
    Load();
    EXPECT_EQ(FLogin, QStringLiteral("c"));
    EXPECT_EQ(FID, 9);
    EXPECT_TRUE(FKey.isEmpty());
}

TEST_F(SavedAccounts, TheUserChangeModeUsesNoSavedPassword)
{
    SaveAccount(QStringLiteral("d"), QByteArray("secret"), 11, true, FIni);
    SetCommandLineParams({QStringLiteral("usrchg")});
    EXPECT_TRUE(UserChangeStartMode());
    Load();
    EXPECT_EQ(FLogin, QStringLiteral("d"));
    // The ID 11 is still saved, yet this mode reports 0 and no key; only the login is offered.
    EXPECT_EQ(FID, 0);
    EXPECT_TRUE(FKey.isEmpty());
    // Only as the first parameter and only exactly.
    SetCommandLineParams({QStringLiteral("-x"), QStringLiteral("usrchg")});
    EXPECT_FALSE(UserChangeStartMode());
    SetCommandLineParams({QStringLiteral("USRCHG")});
    EXPECT_FALSE(UserChangeStartMode());
}

TEST_F(SavedAccounts, TheLoginFallsBackToMain)
{
    {
        TIniFile ini(FIni);
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("ULast"), QStringLiteral("old@example.ru"));
    }
    Load();
    EXPECT_EQ(FLogin, QStringLiteral("old@example.ru"));
    EXPECT_EQ(FID, 0);
    // FSave began as false, so loading must have set it.
    EXPECT_TRUE(FSave); // nothing saved: the box is checked
    EXPECT_EQ(GetWindowsUserSIDText(), FSection);
}

} // namespace
