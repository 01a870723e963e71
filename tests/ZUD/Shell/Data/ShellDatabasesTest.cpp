// Opening a local database as the shell does: compaction once a day, the repair question on
// a damaged file (the damaged file always kept), and the folder checks.
#include "ZUD/Shell/Data/ShellDatabases.h"

#include "SDK/AppPaths.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/UnitCatalogStore.h"
#include "ZUD/Shell/Data/ShellDialogs.h"
#include "platform/IniFile.h"
#include "tests/ZUD/Shell/Data/ShellTestUtil.h"
#include "tests/support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using shelltest::TNotedDialogs;

// Drives ShellTryOpenDB against real files in a temporary folder, with the day number, the profile
// ini and the dialogs all supplied by the fixture. The tests go through Open, which builds a new
// store on FFolder; letting that store go closes the file, so a test drops one store before it
// measures or damages the file and opens it again. The day comes from gShellDbTestDay through the
// ShellToday hook, and the day of the last compaction is read back from the profile ini. What the
// user would have seen gathers in FDialogs, whose Answer stands for the reply.
Integer gShellDbTestDay = 100;
Integer ShellDbTestToday()
{
    return gShellDbTestDay;
}

// The number makes the text of each row unique, and the 300 letters give it bulk: row 1500 is
// "Элемент 1500 " and 300 times 's' (1500 % 26 = 18), 313 characters.
QString ShellDbRowText(int aNum)
{
    return QStringLiteral("Элемент %1 ").arg(aNum) + QString(300, QLatin1Char('a' + aNum % 26));
}

class ShellDatabases : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        SetProfileIniFileName(FDir.filePath(QStringLiteral("profile.ini")));
        ShellToday = &ShellDbTestToday;
        // The day is a global that one test moves on to 101, so it is set back here for the next
        // one.
        gShellDbTestDay = 100;
        // The folder is only named, not made: opening creates it, and a test that puts its own
        // file there makes the folder first.
        FFolder = FDir.filePath(QStringLiteral("1001/"));
    }
    QString File() const { return FFolder + QStringLiteral("DarvoCatalog.mdb"); }
    // Opens the catalogue database of the folder as the shell does; the store (and so the
    // file) is closed again when the test lets go of it.
    std::unique_ptr<TStoreCatalogClient> Open(bool &aOpened)
    {
        auto store = std::make_unique<TStoreCatalogClient>();
        store->SetDbPath(FFolder);
        // The store is returned even when the opening failed, so callers must judge by aOpened and
        // not by the pointer.
        aOpened = ShellTryOpenDB(*store->DBBridge(), btCatalog, FDialogs);
        return store;
    }
    // Gives 0 when no compaction was noted, which cannot be mistaken for the days 100 and 101 used
    // here.
    Integer Mark() const
    {
        TIniFile ini(FDir.filePath(QStringLiteral("profile.ini")));
        return ini.ReadInteger(QStringLiteral("DBCompact"), QStringLiteral("DarvoCatalog.mdb"), 0);
    }
    // Leaves a file that has grown by about 1.2 MB of text (2000 rows of some 313 two-byte
    // characters) and holds no rows, so that a compaction has something to give back.
    void FillAndEmpty(TADOSimpleBridge &aBridge)
    {
        ASSERT_TRUE(aBridge.StartTransaction());
        for (int i = 1; i <= 2000; ++i)
            aBridge.ExecuteSQL(QStringLiteral("INSERT INTO ELEMENTS (EL_CAT_ID, EL_ID, EL_NAME) VALUES (2, ?, ?)"), QString(),
                               {i, ShellDbRowText(i)});
        ASSERT_TRUE(aBridge.CommitTransaction());
        ASSERT_TRUE(aBridge.ExecuteSQL(QStringLiteral("DELETE FROM ELEMENTS")));
        aBridge.Checkpoint();
    }
    // The underscore in the pattern keeps the live DarvoCatalog.mdb itself out of the list.
    QStringList KeptCopies() const { return QDir(FFolder).entryList({QStringLiteral("*_DarvoCatalog.mdb")}, QDir::Files); }

    QTemporaryDir FDir;
    QString FFolder;
    TNotedDialogs FDialogs;
    // Declared last and so destroyed first: the hooks are put back while FDir still exists.
    const kyttest::TScopeExit FRestore{[] {
        ShellToday = &ShellTodayNow;
        SetProfileIniFileName(QString());
    }};
};

TEST_F(ShellDatabases, ADatabaseIsCompactedAtItsFirstOpeningOfEachDay)
{
    bool opened = false;
    {
        auto store = Open(opened);
        ASSERT_TRUE(opened);
        EXPECT_EQ(Mark(), 100);
        FillAndEmpty(*store->DBBridge());
    }
    // Measured after the block above has closed the store, with the freed space still in the file.
    const qint64 emptied = QFileInfo(File()).size();
    {
        auto store = Open(opened); // the same day: left as it is
        ASSERT_TRUE(opened);
    }
    EXPECT_EQ(QFileInfo(File()).size(), emptied);
    gShellDbTestDay = 101;
    {
        auto store = Open(opened);
        ASSERT_TRUE(opened);
        EXPECT_EQ(Mark(), 101);
    }
    // A quarter leaves room for the empty tables that remain after the compaction.
    EXPECT_LT(QFileInfo(File()).size(), emptied / 4);
    EXPECT_TRUE(FDialogs.Shown.isEmpty());
}

TEST_F(ShellDatabases, AFileThatIsNoDatabaseAsksAndNoEndsTheProgram)
{
    ASSERT_TRUE(QDir().mkpath(FFolder));
    kyttest::WriteAll(File(), QByteArray(8192, 'x'));
    // Starts as true, so the false expected below must come from the call. FDialogs.Answer is
    // false by default, which is the user's no.
    bool opened = true;
    auto store = Open(opened);
    EXPECT_FALSE(opened);
    ASSERT_EQ(FDialogs.Asked.size(), 1);
    // Only the end is compared; the text before the full stop is left open.
    EXPECT_TRUE(FDialogs.Asked[0].endsWith(QStringLiteral(".\r\nБаза данных каталогов повреждена. Пробовать отремонтировать?")))
        << FDialogs.Asked[0].toStdString();
    EXPECT_TRUE(FDialogs.Shown.isEmpty());
    EXPECT_EQ(kyttest::ReadAll(File()), QByteArray(8192, 'x')) << "nothing is touched without the user's yes";
}

TEST_F(ShellDatabases, YesWithNothingToSaveStartsAFreshFileAndKeepsTheOldOne)
{
    ASSERT_TRUE(QDir().mkpath(FFolder));
    kyttest::WriteAll(File(), QByteArray(8192, 'x'));
    FDialogs.Answer = true;
    bool opened = false;
    auto store = Open(opened);
    EXPECT_TRUE(opened);
    EXPECT_EQ(FDialogs.Shown, QStringList{QStringLiteral("База данных каталогов будет восстановлена автоматически")});
    const QStringList kept = KeptCopies();
    ASSERT_EQ(kept.size(), 1);
    // The copy must match the damaged file byte for byte, not merely exist.
    EXPECT_EQ(kyttest::ReadAll(FFolder + kept[0]), QByteArray(8192, 'x'));
}

TEST_F(ShellDatabases, YesRepairsADamagedFileAndOpensWhatWasSaved)
{
    bool opened = false;
    {
        auto store = Open(opened);
        ASSERT_TRUE(opened);
        TADOSimpleBridge &b = *store->DBBridge();
        ASSERT_TRUE(b.StartTransaction());
        for (int i = 1; i <= 3000; ++i)
            b.ExecuteSQL(QStringLiteral("INSERT INTO ELEMENTS (EL_CAT_ID, EL_ID, EL_NAME) VALUES (2, ?, ?)"), QString(), {i, ShellDbRowText(i)});
        ASSERT_TRUE(b.CommitTransaction());
        b.Checkpoint();
    }
    // Garbage over the page that holds one row.
    QByteArray bytes = kyttest::ReadAll(File());
    // The file keeps its text as UTF-16.
    const QString row = ShellDbRowText(1500);
    // Searches for the raw bytes of the text, two per character: 626 for this row. A row that is
    // not found gives -1, which the next check stops.
    const qsizetype at = bytes.indexOf(QByteArray(reinterpret_cast<const char *>(row.utf16()), row.size() * 2));
    ASSERT_GT(at, 0);
    const qsizetype page = 4096;
    // Rounds down to the start of the page and overwrites it whole: a text found at 10000 lies in
    // page 2, so bytes 8192 to 12287 are replaced. The second condition guards a short last page.
    for (qsizetype i = (at / page) * page; i < (at / page + 1) * page && i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    kyttest::WriteAll(File(), bytes);

    // The file was closed cleanly: the start after the damage opens it and checks it beside
    // the program, which marks it; the next start asks.
    {
        auto store = Open(opened);
        ASSERT_TRUE(opened);
        EXPECT_FALSE(store->DBBridge()->FinishIntegrityCheck());
        EXPECT_TRUE(FDialogs.Asked.isEmpty());
    }
    FDialogs.Answer = true;
    auto store = Open(opened);
    ASSERT_TRUE(opened);
    EXPECT_EQ(FDialogs.Asked.size(), 1);
    EXPECT_TRUE(FDialogs.Shown.isEmpty()) << FDialogs.Shown.join(QLatin1Char('|')).toStdString();
    const int rows = store->DBBridge()->ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM ELEMENTS"), 0);
    EXPECT_GT(rows, 2900);
    // Fewer than 3000 proves that the damage really hit rows; more than 2900 that little else went
    // with them, as a page of 4096 bytes holds about six rows of this size.
    EXPECT_LT(rows, 3000);
    EXPECT_EQ(KeptCopies().size(), 1) << "the damaged file stays beside the repaired one";
}

TEST_F(ShellDatabases, AFolderThatCannotBeMadeIsSaid)
{
    // A plain file stands where the parent folder should be, so the folder cannot be created
    // whatever rights the user has.
    kyttest::WriteAll(FDir.filePath(QStringLiteral("plain")), "x");
    FFolder = FDir.filePath(QStringLiteral("plain/1001/"));
    bool opened = true;
    auto store = Open(opened);
    EXPECT_FALSE(opened);
    ASSERT_EQ(FDialogs.Shown.size(), 1);
    EXPECT_EQ(FDialogs.Shown[0], QStringLiteral("Нет возможности создать папку \"") + FDir.filePath(QStringLiteral("plain/1001")) +
                                     QStringLiteral("\". Обратитесь к администратору. \r\nПриложение закрывается."));
}

TEST_F(ShellDatabases, AFolderWithoutWriteAccessIsSaid)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes everywhere";
    ASSERT_TRUE(QDir().mkpath(FFolder));
    // Reading and entering stay allowed: the folder exists and only writing into it fails.
    QFile::setPermissions(FFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const kyttest::TScopeExit restore([this] { QFile::setPermissions(FFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); });
    bool opened = true;
    auto store = Open(opened);
    EXPECT_FALSE(opened);
    ASSERT_EQ(FDialogs.Shown.size(), 1);
    EXPECT_TRUE(FDialogs.Shown[0].startsWith(QStringLiteral("Отсутствуют права на папку \"")));
}

} // namespace
