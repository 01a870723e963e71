/*
 * Checks the path, command-line, key and text helpers against real files in a temporary folder.
 * The helpers read process-wide state such as the parameters and the current user's key, so the
 * fixture resets it before and after each test. Most tests run a table of cases and name the
 * failing case in the message. Where a function fills an output argument, the variable often
 * starts with a marker value, so a function that leaves it untouched is caught.
 */
#include "SDK/AppPaths.h"
#include "SDK/SDKServices.h"
#include "SDK/TextUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// An ASSERT in a helper leaves just the helper, so the test itself runs on after a failure here.
// The file is closed when f goes out of scope, before the caller looks at it.
void Touch(const QString &aFile, const QByteArray &aContent = QByteArray())
{
    QFile f(aFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(aContent);
}

// Every test starts without parameters, organisation or current key, and leaves it so.
class AppPathsTest : public ::testing::Test
{
protected:
    // The signed-in user's key and settings file are the foundation set's.
    TSDKServices FServices;
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Setting the parameters to an empty list also removes any -DBPATH or -INIPATH a test has
    // left.
    static void Reset()
    {
        SetCommandLineParams({});
        SetOneOrgIDs(0, 0);
        SetCurrentUserGUID(TGUID());
    }
    // Ends with a slash, as do the folders the tested functions return, so the texts can be
    // compared directly.
    static QString ProgramDir() { return AddBackslash(QCoreApplication::applicationDirPath()); }
    QTemporaryDir FDir;
    QString Dir() const { return AddBackslash(FDir.path()); }
};

} // namespace

// The data folder made the user's alone: folders 0700, files without the group's and
// others' bits, to the depth of the user folders; a link is neither followed nor changed.
TEST_F(AppPathsTest, TheDataFolderIsMadeTheUsersAlone)
{
    // A second folder outside the data folder holds the targets of the links, so a change made
    // through a link would show there.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString foreign = outside.filePath(QStringLiteral("foreign.txt"));
    Touch(foreign);
    const QString data = Dir() + QStringLiteral("data/");
    struct TEntry
    {
        // A path without a final slash makes a file. "tool" shows that the owner's execute bit
        // survives: 0755 becomes 0700, not 0600, while 0644 becomes 0600.
        const char *Path; // below the data folder; a final "/" makes a folder
        int Before, After;
    } const entries[] = {
        {"", 0755, 0700},
        {"DarvoCatalog.mdb", 0644, 0600},
        {"KYT-Center.log", 0666, 0600},
        {"kyt-center.ini", 0640, 0600},
        {"private.ini", 0600, 0600},
        {"tool", 0755, 0700},
        {"1001_4_7/", 0755, 0700},
        {"1001_4_7/history.mdb", 0644, 0600},
        {"1001_4_7/g7/", 0775, 0700},
        {"1001_4_7/g7/profile.ini", 0644, 0600},
    };
    ASSERT_TRUE(QDir().mkpath(data));
    // Parents stand before their children in the table, because Touch does not create folders.
    for (const TEntry &e : entries) {
        const QString path = data + QString::fromLatin1(e.Path);
        if (path.endsWith(QLatin1Char('/')))
            ASSERT_TRUE(QDir().mkpath(path));
        else
            Touch(path);
    }
    // The modes are set in a second pass, since the modes given at creation depend on the
    // process's umask and chmod does not.
    for (const TEntry &e : entries)
        ASSERT_EQ(::chmod(QFile::encodeName(data + QString::fromLatin1(e.Path)).constData(), e.Before), 0) << e.Path;
    ASSERT_EQ(::chmod(QFile::encodeName(foreign).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(outside.path()).constData(), 0755), 0);
    ASSERT_TRUE(QFile::link(foreign, data + QStringLiteral("link.txt")));
    ASSERT_TRUE(QFile::link(outside.path(), data + QStringLiteral("linked-folder")));

    EXPECT_TRUE(KeepDataFolderPrivate(data));
    // stat follows links, and a path that cannot be read gives -1, which matches no expected mode.
    const auto mode = [](const QString &aPath) {
        struct stat st{};
        return ::stat(QFile::encodeName(aPath).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    for (const TEntry &e : entries)
        EXPECT_EQ(mode(data + QString::fromLatin1(e.Path)), e.After) << e.Path;
    // The targets keep the modes set above, which shows that neither the file link nor the folder
    // link was followed.
    EXPECT_EQ(mode(foreign), 0644);
    EXPECT_EQ(mode(outside.path()), 0755);
}

TEST_F(AppPathsTest, SwitchValues)
{
    struct Case { QStringList params; bool found; const char *value; };
    // The value may follow the name with or without "=", and one "=" is removed, so "-DBPATH==x"
    // gives "=x". The name must stand at the start of the parameter and its case does not matter.
    const Case cases[] = {
        {{"-dbpath=C:/x", "-DBPATH=D:/y"}, true, "D:/y"},  // the last one wins
        {{"-DBPATH"}, false, ""},
        {{"-DBPATH="}, false, ""},
        {{"-DBPATHD:/Data"}, true, "D:/Data"},
        {{"-DbPath=/data", "-other"}, true, "/data"},
        {{"-DBPATH=/a", "-DBPATH"}, false, ""},           // the last match decides, even without a value
        {{"-DBPATH==x"}, true, "=x"},
        {{"x-DBPATH=/a"}, false, ""},
        {{}, false, ""},
    };
    for (const Case &c : cases) {
        SetCommandLineParams(c.params);
        // Starts as "old", so the cases that are not found also prove that the value is emptied.
        QString value = QStringLiteral("old");
        // The name is passed with a trailing space, and it still has to match parameters that have
        // none.
        EXPECT_EQ(GetCmdLineParam(QStringLiteral("-DBPATH "), value), c.found) << c.params.join(' ').toStdString();
        EXPECT_EQ(value, QString::fromUtf8(c.value)) << c.params.join(' ').toStdString();
    }
    SetCommandLineParams({QStringLiteral("-Messages"), QStringLiteral("-PHONE=1")});
    EXPECT_TRUE(HasCmdLineParam(QStringLiteral("-MESSAGES ")));
    // This check wants the whole parameter to match: "-PHONE=1" does not count as "-PHONE".
    EXPECT_FALSE(HasCmdLineParam(QStringLiteral("-PHONE")));
    // Each parameter is followed by a space, the last one included.
    EXPECT_EQ(GetCommandLineParams(), QStringLiteral("-Messages -PHONE=1 "));
}

TEST_F(AppPathsTest, DataFolder)
{
    EXPECT_EQ(GetDataDir(), ProgramDir());
    SetCommandLineParams({QStringLiteral("-DBPATH=") + FDir.path()});
    EXPECT_EQ(GetDataDir(), Dir());
    // A folder that does not exist is not used, and the program's own folder is returned.
    SetCommandLineParams({QStringLiteral("-DBPATH ") + FDir.filePath(QStringLiteral("missing"))});
    EXPECT_EQ(GetDataDir(), ProgramDir());
    // An empty path stays empty; adding a slash would turn it into the root folder.
    EXPECT_EQ(AddBackslash(QString()), QString());
    EXPECT_EQ(AddBackslash(QStringLiteral("/a/")), QStringLiteral("/a/"));
    EXPECT_EQ(AddBackslash(QStringLiteral("/a")), QStringLiteral("/a/"));
}

TEST_F(AppPathsTest, ProgramWideSettingsFile)
{
    const QString data = Dir() + QStringLiteral("data/");
    const QString cfg = Dir() + QStringLiteral("cfg/");
    const QString empty = Dir() + QStringLiteral("empty/");
    QDir().mkpath(data);
    QDir().mkpath(cfg);
    QDir().mkpath(empty);
    Touch(cfg + QStringLiteral("kyt-center.ini"));
    Touch(cfg + QStringLiteral("other.ini"));
    const QString dbpath = QStringLiteral("-DBPATH=") + data;
    struct Case { QString iniPath; QString expected; };
    // The cases go from an exact file to the fallbacks. A folder works with or without its final
    // slash; a missing file falls back to kyt-center.ini in the same folder; if that is missing
    // too, the data folder's file is named. The data folder has no such file in this test, so its
    // path is returned without the file existing.
    const Case cases[] = {
        {QString(), data + QStringLiteral("kyt-center.ini")},
        {QStringLiteral("-INIPATH=") + cfg + QStringLiteral("other.ini"), cfg + QStringLiteral("other.ini")},
        {QStringLiteral("-INIPATH=") + cfg, cfg + QStringLiteral("kyt-center.ini")},
        {QStringLiteral("-INIPATH=") + Dir() + QStringLiteral("cfg"), cfg + QStringLiteral("kyt-center.ini")},
        {QStringLiteral("-INIPATH=") + cfg + QStringLiteral("missing.ini"), cfg + QStringLiteral("kyt-center.ini")},
        {QStringLiteral("-INIPATH=") + empty, data + QStringLiteral("kyt-center.ini")},
        {QStringLiteral("-INIPATH=") + Dir() + QStringLiteral("nowhere/x.ini"), data + QStringLiteral("kyt-center.ini")},
    };
    for (const Case &c : cases) {
        SetCommandLineParams(c.iniPath.isEmpty() ? QStringList{dbpath} : QStringList{dbpath, c.iniPath});
        EXPECT_EQ(GetIniFileName(), c.expected) << c.iniPath.toStdString();
    }
    SetCommandLineParams({dbpath, QStringLiteral("-INIPATH=") + cfg});
    // Without common_connect.ini the chosen settings file serves instead. Once the file appears
    // beside it, the next call returns it, so the earlier answer is not kept.
    EXPECT_EQ(GetCommonConnectIniPath(), cfg + QStringLiteral("kyt-center.ini"));
    Touch(cfg + QStringLiteral("common_connect.ini"));
    EXPECT_EQ(GetCommonConnectIniPath(), cfg + QStringLiteral("common_connect.ini"));
}

TEST_F(AppPathsTest, UserFolders)
{
    SetCommandLineParams({QStringLiteral("-DBPATH=") + FDir.path()});
    EXPECT_EQ(GetUserDataDir(QStringLiteral("12345/"), false), Dir() + QStringLiteral("12345/"));
    SetCurrentUserGUID(MakeElementGUID(77, 4));
    // The current user's key adds a folder made of "g" and the element number, here g77. Passing
    // true leaves that part out.
    EXPECT_EQ(GetUserDataDir(QStringLiteral("12345/"), false), Dir() + QStringLiteral("12345/g77/"));
    EXPECT_EQ(GetUserDataDir(QStringLiteral("12345/"), true), Dir() + QStringLiteral("12345/"));

    ASSERT_TRUE(IsOneOrgBuild());
    EXPECT_EQ(OneOrgElementID(), OneOrgBuildElementID);
    EXPECT_EQ(OneOrgCatalogID(), 4);
    EXPECT_EQ(CurrentUserGUID(), MakeElementGUID(OneOrgBuildElementID, 4));
    EXPECT_TRUE(HasCurrentUserGUID());
    const QString expected = Dir() + QStringLiteral("12345_4_") + QString::number(OneOrgBuildElementID) + QStringLiteral("/");
    EXPECT_EQ(GetUserDataDir(QStringLiteral("12345/"), true), expected);
    EXPECT_EQ(GetUserDataDir(QStringLiteral("12345/"), false), expected);
}

TEST_F(AppPathsTest, SettingsFilePathIsShared)
{
    // The folder /x is not created: the path is stored and returned as text.
    SetProfileIniFileName(QStringLiteral("/x/profile.ini"));
    EXPECT_EQ(ProfileIniFileName(), QStringLiteral("/x/profile.ini"));
    SetProfileIniFileName(QString());
    EXPECT_TRUE(ProfileIniFileName().isEmpty());
}

TEST_F(AppPathsTest, ElementKeys)
{
    const TGUID key = MakeElementGUID(0x01020304, 7);
    // The number is stored with its lowest byte first, so 0x01020304 reads 04 03 02 01, and the
    // catalogue is the last byte of the sixteen.
    EXPECT_EQ(GUIDToHex(key), QStringLiteral("04030201000000000000000000000007"));
    EXPECT_EQ(HexToGUID(QStringLiteral("04030201000000000000000000000007")), key);
    EXPECT_EQ(HexToGUID(QStringLiteral("04030201000000000000000000000007").toLower()), key);
    Integer id = 0, cat = 0;
    EXPECT_TRUE(ElementGUIDToIDs(key, id, cat));
    EXPECT_EQ(id, 0x01020304);
    EXPECT_EQ(cat, 7);

    struct Case { Integer id, cat; const char *hex; };
    // -2 is FFFFFFFE, written FE FF FF FF; 10000 is 2710 in hex, written 10 27 00 00. Catalogue
    // 255 fills the last byte.
    const Case cases[] = {
        {-2, 2, "FEFFFFFF000000000000000000000002"},
        {2147483647, 255, "FFFFFF7F0000000000000000000000FF"},
        {10000, 2, "10270000000000000000000000000002"},
    };
    for (const Case &c : cases) {
        const TGUID k = MakeElementGUID(c.id, c.cat);
        EXPECT_EQ(GUIDToHex(k), QString::fromUtf8(c.hex));
        EXPECT_TRUE(ElementGUIDToIDs(HexToGUID(QString::fromUtf8(c.hex)), id, cat));
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(cat, c.cat);
    }

    // Number 0 does not name an element, so a key made from it is refused even though its
    // catalogue is set.
    EXPECT_FALSE(ElementGUIDToIDs(MakeElementGUID(0, 2), id, cat));
    TGUID odd = key;
    // Byte 5 lies in the gap between number and catalogue, which has to be zero.
    odd.Bytes[5] = 1;
    EXPECT_FALSE(ElementGUIDToIDs(odd, id, cat));
    odd = key;
    odd.Bytes[10] = 1; // only bytes 4-7 are tested
    EXPECT_TRUE(ElementGUIDToIDs(odd, id, cat));

    EXPECT_TRUE(IsEmptyGUID(TGUID()));
    EXPECT_FALSE(IsEmptyGUID(key));
    EXPECT_TRUE(IsEqualGUIDs(key, MakeElementGUID(0x01020304, 7)));
    EXPECT_FALSE(IsEqualGUIDs(key, MakeElementGUID(0x01020304, 8)));
    // A wrong length or a letter that is not a hex digit gives the empty key; a text with one
    // digit too many is refused, not cut.
    for (const char *bad : {"", "0403020100000000000000000000000", "G4030201000000000000000000000007", "040302010000000000000000000000070"})
        EXPECT_TRUE(IsEmptyGUID(HexToGUID(QString::fromUtf8(bad)))) << bad;

    EXPECT_FALSE(HasCurrentUserGUID());
    // The key is not all zeros, since it holds catalogue 4, but with element 0 it still does not
    // count as a user.
    SetCurrentUserGUID(MakeElementGUID(0, 4));
    EXPECT_FALSE(HasCurrentUserGUID());
}

TEST_F(AppPathsTest, HexTexts)
{
    // The length is given because the last byte is zero and would otherwise end the literal early.
    EXPECT_EQ(StrToHex(QByteArray("\x0A\xFF\x00", 3)), QStringLiteral("0AFF00"));
    struct Case { const char *text; bool ok; QByteArray bytes; };
    // An empty text is a success with no bytes, which differs from the empty optional that bad
    // digits give. In "41 2" the space is a bad digit too.
    const Case cases[] = {
        {"414", true, QByteArray("\x41")}, // an odd last digit is ignored
        {"", true, QByteArray()},
        {"00ff", true, QByteArray("\x00\xFF", 2)},
        {"4G", false, QByteArray()},
        {"41 2", false, QByteArray()},
        {"Convert Error", false, QByteArray()},
    };
    for (const Case &c : cases) {
        const std::optional<QByteArray> r = HexToStr(QString::fromUtf8(c.text));
        EXPECT_EQ(r.has_value(), c.ok) << c.text;
        if (r) {
            EXPECT_EQ(*r, c.bytes) << c.text;
        }
    }
}

TEST_F(AppPathsTest, CellNames)
{
    struct Case { Integer column, row; const char *name; };
    // Columns count in letters without a zero: AB is 1*26+2 = 28, ZZ is 26*26+26 = 702, and 703
    // needs a third letter. Column 0 has no letters, so only the row is written.
    const Case cases[] = {
        {1, 5, "A5"}, {26, 1, "Z1"}, {27, 1, "AA1"}, {0, 7, "7"}, {28, 12, "AB12"}, {702, 3, "ZZ3"}, {703, 0, "AAA0"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MakeCellName(c.column, c.row), QString::fromUtf8(c.name));
        // Both start at -1, so a 0 in the result was really written by the parser.
        Integer column = -1, row = -1;
        ParseCellName(QString::fromUtf8(c.name), column, row);
        EXPECT_EQ(column, c.column) << c.name;
        EXPECT_EQ(row, c.row) << c.name;
    }
    struct Parse { const char *text; Integer column, row; };
    // A leading "#" or "№" is skipped. Reading stops at the first character that does not fit:
    // "A-5" keeps column 1 with row 0, and "12x3" keeps row 12. Small letters are not columns, so
    // "a5" gives nothing.
    const Parse parses[] = {
        {"#C3", 3, 3}, {"№B7", 2, 7}, {"AB", 28, 0}, {"A-5", 1, 0}, {"", 0, 0}, {"12x3", 0, 12}, {"a5", 0, 0},
        {"A99999999999", 1, 0}, // a row that does not fit reads as 0
    };
    for (const Parse &p : parses) {
        Integer column = -1, row = -1;
        ParseCellName(QString::fromUtf8(p.text), column, row);
        EXPECT_EQ(column, p.column) << p.text;
        EXPECT_EQ(row, p.row) << p.text;
    }
}

TEST_F(AppPathsTest, SmallTexts)
{
    EXPECT_EQ(IfEmptyStr(QString(), QStringLiteral("alt")), QStringLiteral("alt"));
    EXPECT_EQ(IfEmptyStr(QStringLiteral("x"), QStringLiteral("alt")), QStringLiteral("x"));
    EXPECT_EQ(AddProductAppTag(), QStringLiteral("darvo"));
}

TEST_F(AppPathsTest, ServiceSitesComeFromTheSettingsFile)
{
    SetCommandLineParams({QStringLiteral("-DBPATH=") + FDir.path()});
    // With no settings file yet the address is empty. The file is written after this call and must
    // be seen by the later ones.
    EXPECT_EQ(GetServiceSiteUrl(QStringLiteral("bill")), QString());
    Touch(Dir() + QStringLiteral("kyt-center.ini"),
          "[ServiceSites]\nnetwork=https://net.example\nbill=https://bill.example\nrealty=https://realty.example\n");
    struct Case { const char *key, *url; };
    // "repo" and "valute" share the address of "bill". "stock" has no entry in the file and stays
    // empty, while an empty or unknown key falls back to the network address.
    const Case cases[] = {
        {"bill", "https://bill.example"}, {"repo", "https://bill.example"}, {"valute", "https://bill.example"},
        {"realty", "https://realty.example"}, {"stock", ""}, {"", "https://net.example"}, {"other", "https://net.example"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetServiceSiteUrl(QString::fromUtf8(c.key)), QString::fromUtf8(c.url)) << c.key;
}

TEST_F(AppPathsTest, FolderAccess)
{
    // Starts as "old" to show that success clears the text.
    QString error = QStringLiteral("old");
    EXPECT_TRUE(CheckFolderAccess(FDir.path(), error));
    EXPECT_TRUE(error.isEmpty());
    // The probe file must not be left behind after the check.
    EXPECT_FALSE(QFile::exists(Dir() + QStringLiteral("temp.$$$")));
    EXPECT_FALSE(CheckFolderAccess(Dir() + QStringLiteral("missing"), error));
    EXPECT_EQ(error, QStringLiteral("У Вас нет прав на запись в файл"));
}

TEST_F(AppPathsTest, FinalFileNamesAndLocalDrives)
{
    const QString real = Dir() + QStringLiteral("real.txt");
    Touch(real, "x");
    const QString link = Dir() + QStringLiteral("link.txt");
    ASSERT_TRUE(QFile::link(real, link));
    // Compared with the canonical path, because the temporary folder may itself lie behind a link.
    EXPECT_EQ(GetFinalFileName(link), QFileInfo(real).canonicalFilePath());
    const QString empty = Dir() + QStringLiteral("empty.txt");
    Touch(empty);
    // An empty file keeps the name it was given, and so does a missing one below.
    EXPECT_EQ(GetFinalFileName(empty), empty);
    EXPECT_EQ(GetFinalFileName(Dir() + QStringLiteral("missing")), Dir() + QStringLiteral("missing"));

    EXPECT_TRUE(IsLocalDrivePath(FDir.path()));
    // The path need not exist yet for its drive to be judged.
    EXPECT_TRUE(IsLocalDrivePath(Dir() + QStringLiteral("not/yet/there.txt")));
}
