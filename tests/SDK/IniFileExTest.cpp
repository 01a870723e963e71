/*
 * Runs the settings-file object on real files in a temporary folder and checks the values it
 * returns, the exact bytes it writes and what it logs. The fixture names a profile file in that
 * folder and creates the services, which hold the shared settings object with its use count and
 * the callback for object settings. Some tests go through that shared object or the free routines
 * built on it, others open their own TIniFileEx on the same path. Since read and write failures
 * are logged and not raised, TLogCapture reads the main log back to prove that they were reported.
 */
#include "SDK/IniFileEx.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "SDK/SDKServices.h"
#include "platform/Component.h"
#include "tests/support/TestUtil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using kyttest::ReadAll;
using kyttest::WriteAll;

// The main log written into a temporary file, read back as text.
class TLogCapture
{
public:
    // The capture holds a reference to the main log for its whole life, and the destructor gives
    // it back. Create it before the failing calls, or their lines do not reach this file.
    TLogCapture() : FLog(AcquireMainLog())
    {
        QString error;
        FFile = FDir.filePath(QStringLiteral("test.log"));
        FLog->Open(FFile, error, 1024);
    }
    // The destructor body runs before the members are destroyed, so the log is released before the
    // temporary folder is removed.
    ~TLogCapture() { ReleaseMainLog(); }
    QString Text() const
    {
        // Flushes first, so that lines still waiting to be written are in the file when it is
        // read.
        FlushLogs();
        const QByteArray b = ReadAll(FFile);
        // The log is UTF-16, two bytes for each unit, hence half the byte count.
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(b.constData()), b.size() / 2);
    }

private:
    QTemporaryDir FDir;
    QString FFile;
    TLogObject *FLog;
};

// Each test has its own "profile.ini" and services, and leaves no callback behind.
class IniFileExTest : public ::testing::Test
{
protected:
    // The members already exist at this point, so the services are in place before the profile
    // name is set.
    void SetUp() override { SetProfileIniFileName(Profile()); }
    void TearDown() override
    {
        // The profile name is set through a free function and would otherwise outlast the test and
        // point into a deleted folder.
        SetProfileIniFileName(QString());
        FServices.ObjectSettingsProc = nullptr;
    }
    QString Profile() const { return FDir.filePath(QStringLiteral("profile.ini")); }
    QTemporaryDir FDir;
    // Declared after FDir and therefore destroyed before it: a settings object that the services
    // still hold goes while its folder exists.
    TSDKServices FServices;
};

} // namespace

TEST_F(IniFileExTest, SharedObjectLivesUntilTheLastRelease)
{
    TIniFileEx *a = AcquireIniFileEx();
    TIniFileEx *b = AcquireIniFileEx();
    EXPECT_EQ(a, b);
    // Both acquires return one object, and each adds one to its count.
    EXPECT_EQ(FServices.Settings.Count(), 2);
    EXPECT_EQ(a->FileName(), Profile());
    EXPECT_EQ(a->FDefSection, QStringLiteral("Options"));

    // Another user signs in while the object is still held: it keeps the old file.
    const QString other = FDir.filePath(QStringLiteral("other/profile.ini"));
    SetProfileIniFileName(other);
    ReleaseIniFileEx();
    // The release above took the count from 2 to 1, so the object lived on and this acquire brings
    // it back to 2. The two releases that follow take it to 0.
    EXPECT_EQ(AcquireIniFileEx()->FileName(), Profile());
    ReleaseIniFileEx();
    ReleaseIniFileEx();
    // Freed by the last release: the next one opens the file named now.
    TIniFileEx *c = AcquireIniFileEx();
    EXPECT_EQ(c->FileName(), other);
    EXPECT_EQ(FServices.Settings.Count(), 1);
    ReleaseIniFileEx();
    ReleaseIniFileEx(); // one release too many does no harm
}

TEST_F(IniFileExTest, TheSharedObjectBelongsToTheServices)
{
    TIniFileEx *held = nullptr;
    {
        // While this block runs, the inner services are the current ones, so the acquire fills
        // their slot and not the fixture's.
        TSDKServices inner;
        held = AcquireIniFileEx();
        EXPECT_EQ(inner.Settings.Get(), held);
        // Still held when the services end: they free it all the same.
    }
    // The fixture's services are current again and have had no shared object so far. The pointer
    // in held is dangling from here on and must not be used.
    EXPECT_EQ(FServices.Settings.Get(), nullptr);
    TIniFileEx *outer = AcquireIniFileEx();
    EXPECT_EQ(FServices.Settings.Get(), outer);
    // A count of 1 shows that the hold taken inside the block was not carried over.
    EXPECT_EQ(FServices.Settings.Count(), 1);
    ReleaseIniFileEx();
    EXPECT_EQ(FServices.Settings.Get(), nullptr);
}

// Outside a run there is no shared object: the acquire raises, the free routines answer
// their defaults, a release does nothing.
TEST(IniFileExWithoutServices, AcquireRaisesAndTheFreeRoutinesAnswerDefaults)
{
    // This test uses no fixture, so nothing has created services; the checks below rest on that.
    ASSERT_EQ(TSDKServices::Current(), nullptr);
    EXPECT_THROW(AcquireIniFileEx(), EServicesMissing);
    EXPECT_TRUE(IniReadBool(QStringLiteral("x"), true));
    ReleaseIniFileEx();
    DoneIniFileEx();
}

TEST_F(IniFileExTest, EmptySectionMeansOptions)
{
    // The key x has opposite values in the two sections, and each read below passes the opposite
    // of the stored value as its default. A read from the wrong section or a fallen-back default
    // therefore fails.
    WriteAll(Profile(), "[Options]\nx=0\n[Other]\nx=1\n");
    TIniFileEx ini(Profile());
    EXPECT_FALSE(ini.reStoreBoolSetting(QStringLiteral("x"), true, QString()));
    EXPECT_TRUE(ini.reStoreBoolSetting(QStringLiteral("x"), false, QStringLiteral("Other")));
    ini.StoreIntSetting(QStringLiteral("n"), 5);
    ini.WriteInteger(QString(), QStringLiteral("m"), 6);
    // New keys go to the end of their own section, ahead of [Other], and the existing lines keep
    // their order and text.
    EXPECT_EQ(ReadAll(Profile()), QByteArray("[Options]\nx=0\nn=5\nm=6\n[Other]\nx=1\n"));
    EXPECT_TRUE(ini.ValueExists(QString(), QStringLiteral("m")));
    ini.DeleteKey(QString(), QStringLiteral("m"));
    EXPECT_EQ(ini.ReadSection(QString()), QStringList({QStringLiteral("x"), QStringLiteral("n")}));
    ini.EraseSection(QString());
    EXPECT_FALSE(ini.SectionExists(QString()));
}

TEST_F(IniFileExTest, TypedValuesAndTheirDefaults)
{
    WriteAll(Profile(), "[Options]\nb2=2\nb0=0\nword=abc\nn=-17\nbig=9999999999\ns=Текст\nempty=\n");
    TIniFileEx ini(Profile());
    // One key with the boolean and the integer it must read as, where the defaults passed are true
    // and 99.
    struct Case { const char *key; bool boolean; Integer integer; };
    // Any number other than 0 reads as true, including 2 and -17. A value that is no 32-bit
    // integer counts as missing: "abc", the empty text and 9999999999, which is above 2147483647,
    // all give 99.
    const Case cases[] = {
        {"b2", true, 2}, {"b0", false, 0}, {"word", true, 99}, {"n", true, -17}, {"big", true, 99}, {"empty", true, 99},
        {"missing", true, 99},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ini.reStoreBoolSetting(QString::fromUtf8(c.key), true), c.boolean) << c.key;
        EXPECT_EQ(ini.reStoreIntSetting(QString::fromUtf8(c.key), 99), c.integer) << c.key;
    }
    EXPECT_EQ(ini.RestoreStrSetting(QStringLiteral("s"), QStringLiteral("d")), QStringLiteral("Текст"));
    EXPECT_EQ(ini.RestoreStrSetting(QStringLiteral("missing"), QStringLiteral("d")), QStringLiteral("d"));
    ini.StoreBoolSetting(QStringLiteral("flag"), true);
    ini.StoreStrSetting(QStringLiteral("text"), QStringLiteral("a=b"));
    EXPECT_EQ(ini.ReadString(QString(), QStringLiteral("flag"), QString()), QStringLiteral("1"));
    // Only the first equals sign separates key and value, so one inside the value survives the
    // round trip.
    EXPECT_EQ(ini.RestoreStrSetting(QStringLiteral("text"), QString()), QStringLiteral("a=b"));
}

TEST_F(IniFileExTest, UnsignedValuesKeepTheirWholeRange)
{
    TIniFileEx ini(Profile());
    // The values lie on both sides of 2147483647, the largest signed 32-bit number, up to the
    // largest unsigned one.
    for (Cardinal v : {0u, 1u, 2147483647u, 2147483648u, 4000000000u, 4294967295u}) {
        ini.StoreCrdSetting(QStringLiteral("c"), v);
        EXPECT_EQ(ini.reStoreCrdSetting(QStringLiteral("c"), 7), v);
    }
    ini.StoreCrdSetting(QStringLiteral("c"), 4000000000u);
    // The text in the file must be the unsigned number; written as signed it would be 4000000000 -
    // 4294967296 = -294967296.
    EXPECT_EQ(ini.ReadString(QString(), QStringLiteral("c"), QString()), QStringLiteral("4000000000"));

    TLogCapture log;
    // One value below the range, one just past its end (2 to the power of 32), and two that are no
    // whole number. Each gives the default 7 and leaves a log line naming the key.
    for (const char *bad : {"-1", "4294967296", "abc", "1.5"}) {
        ini.StoreStrSetting(QStringLiteral("c"), QString::fromUtf8(bad));
        EXPECT_EQ(ini.reStoreCrdSetting(QStringLiteral("c"), 7), 7u) << bad;
    }
    EXPECT_TRUE(log.Text().contains(QStringLiteral("RestoreCrdSetting_err: c")));
    EXPECT_EQ(ini.reStoreCrdSetting(QStringLiteral("missing"), 7), 7u);
}

TEST_F(IniFileExTest, TimesOfDay)
{
    WriteAll(Profile(), "[Options]\nt1=7:05\nt2=23:15:30\nbad=25:00\n");
    TIniFileEx ini(Profile());
    // The default is a text as well and is read as a time when the stored value is missing or
    // invalid.
    struct Case { const char *key, *def; TDateTime expected; };
    // An hour of 25 is invalid, so the default 22:00 is used. If the default cannot be read
    // either, as with "later" or an empty text, the result is 0, which is midnight.
    const Case cases[] = {
        {"t1", "22:00", EncodeTime(7, 5, 0, 0)},
        {"t2", "22:00", EncodeTime(23, 15, 30, 0)},
        {"bad", "22:00", EncodeTime(22, 0, 0, 0)},
        {"missing", "22:00", EncodeTime(22, 0, 0, 0)},
        {"missing", "9:30 PM", EncodeTime(21, 30, 0, 0)},
        {"missing", "later", 0},
        {"missing", "", 0},
    };
    // Times are fractions of a day in floating point, so they are compared with a tolerance; 1e-9
    // of a day is less than a tenth of a millisecond.
    for (const Case &c : cases)
        EXPECT_NEAR(ini.RestoreTimeSetting(QString::fromUtf8(c.key), QString::fromUtf8(c.def)), c.expected, 1e-9) << c.key << " " << c.def;
}

TEST_F(IniFileExTest, PixelSizesInBothForms)
{
    WriteAll(Profile(), "[Options]\nplain=20\nat192=20|192\nat144=20|144;x\nword=abc\nempty=\n");
    TIniFileEx ini(Profile());
    // A key, the dpi asked for and the size expected at that dpi.
    struct Case { const char *key; Integer dpi, expected; };
    // A plain number is a size at 96 dpi: 20 becomes 20 * 144 / 96 = 30. The form "20|192" names
    // its own dpi, so at 144 it gives 20 * 144 / 192 = 15, and text after a semicolon is ignored.
    // The default counts as a 96 dpi size too and is scaled: 100 becomes 150.
    const Case cases[] = {
        {"plain", 144, 30}, {"at192", 144, 15}, {"at144", 144, 20}, {"word", 144, 150}, {"empty", 144, 150},
        {"missing", 144, 150}, {"plain", 96, 20}, {"at192", 96, 10}, {"missing", 96, 100},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ini.reStoreIntWithDPI(c.dpi, QString::fromUtf8(c.key), 100), c.expected) << c.key << " " << c.dpi;

    // Storing converts back to 96 dpi, 30 * 96 / 144 = 20, so the file does not depend on the
    // screen it was written on.
    ini.storeIntWithDPI(144, QStringLiteral("w"), 30);
    EXPECT_EQ(ini.ReadString(QString(), QStringLiteral("w"), QString()), QStringLiteral("20"));
    EXPECT_EQ(ini.reStoreIntWithDPI(144, QStringLiteral("w"), 0), 30);
    ini.storeIntWithDPI(96, QStringLiteral("w"), 31, QStringLiteral("Form"));
    EXPECT_EQ(ini.reStoreIntWithDPI(192, QStringLiteral("w"), 0, QStringLiteral("Form")), 62);
}

TEST_F(IniFileExTest, NothingRaisesOnAnUnwritableFile)
{
    // The parent folder does not exist and must not be created by the writes, which is what makes
    // each of them fail.
    const QString file = FDir.filePath(QStringLiteral("missing-folder/profile.ini"));
    TLogCapture log;
    TIniFileEx ini(file);
    EXPECT_NO_THROW({
        ini.StoreBoolSetting(QStringLiteral("b"), true);
        ini.StoreIntSetting(QStringLiteral("i"), 1);
        ini.StoreCrdSetting(QStringLiteral("c"), 1);
        ini.StoreStrSetting(QStringLiteral("s"), QStringLiteral("x"));
        ini.storeIntWithDPI(144, QStringLiteral("w"), 30);
        ini.WriteString(QStringLiteral("Sec"), QStringLiteral("k"), QStringLiteral("v"));
        ini.EraseSection(QStringLiteral("Sec"));
        ini.DeleteKey(QStringLiteral("Sec"), QStringLiteral("k"));
        // Texts that would break the file are refused the same way.
        ini.StoreStrSetting(QStringLiteral("s"), QStringLiteral("two\nlines"));
    });
    EXPECT_TRUE(ini.reStoreBoolSetting(QStringLiteral("b"), true));
    EXPECT_EQ(ini.reStoreIntSetting(QStringLiteral("i"), 5), 5);
    EXPECT_EQ(ini.reStoreCrdSetting(QStringLiteral("c"), 5), 5u);
    EXPECT_EQ(ini.RestoreStrSetting(QStringLiteral("s"), QStringLiteral("d")), QStringLiteral("d"));
    // Even on failure the default is scaled: 10 * 144 / 96 = 15.
    EXPECT_EQ(ini.reStoreIntWithDPI(144, QStringLiteral("w"), 10), 15);
    const QString text = log.Text();
    // The log names the section actually used, so an omitted section appears as Options.
    EXPECT_TRUE(text.contains(QStringLiteral("WriteString_err: sec=Options, id=b"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("WriteString_err: sec=Sec, id=k")));
    EXPECT_FALSE(QFile::exists(file));

    // An unreadable file reads as defaults.
    QDir().mkpath(FDir.filePath(QStringLiteral("dir.ini")));
    // A folder now stands at the path, so it exists but cannot be read as a file.
    TIniFileEx folder(FDir.filePath(QStringLiteral("dir.ini")));
    EXPECT_EQ(folder.RestoreStrSetting(QStringLiteral("s"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_TRUE(log.Text().contains(QStringLiteral("ReadString_err: sec=Options, id=s")));
}

TEST_F(IniFileExTest, NoSettingsFileNameYet)
{
    // With an empty name the shared object can still be acquired; it reads defaults and its writes
    // raise nothing.
    SetProfileIniFileName(QString());
    TIniFileEx *ini = AcquireIniFileEx();
    EXPECT_EQ(ini->RestoreStrSetting(QStringLiteral("s"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_NO_THROW(ini->StoreStrSetting(QStringLiteral("s"), QStringLiteral("x")));
    ReleaseIniFileEx();
    EXPECT_TRUE(IniReadBool(QStringLiteral("b"), true));
}

TEST_F(IniFileExTest, FreeRoutines)
{
    EXPECT_TRUE(IniReadBool(QStringLiteral("b"), true));
    IniWriteBool(QStringLiteral("b"), false);
    EXPECT_FALSE(IniReadBool(QStringLiteral("b"), true));
    IniWriteBool(QStringLiteral("b"), true, QStringLiteral("Sec"));
    EXPECT_EQ(ReadAll(Profile()), QByteArray("[Options]\nb=0\n[Sec]\nb=1\n"));

    // An empty name gives the settings file itself; any other name is placed in the same folder.
    EXPECT_EQ(GetPathBesideIni(QString()), Profile());
    EXPECT_EQ(GetPathBesideIni(QStringLiteral("profile.dat")), FDir.filePath(QStringLiteral("profile.dat")));
}

TEST_F(IniFileExTest, CompactionMarks)
{
    const QString db = QStringLiteral("/some/where/history.mdb");
    // A database without a mark counts as marked 0.
    EXPECT_TRUE(IsDBCompactMarkEqual(db, 0));
    EXPECT_FALSE(IsDBCompactMarkEqual(db, 45000));
    SetDBCompactMark(db, 45000);
    EXPECT_TRUE(IsDBCompactMarkEqual(db, 45000));
    // The key is only the file name, without its folder.
    EXPECT_EQ(ReadAll(Profile()), QByteArray("[DBCompact]\nhistory.mdb=45000\n"));

    // Without a user the program-wide settings file takes the marks.
    QTemporaryDir data;
    // Runs at the end of the test even if a check stops it early. It is declared after the folder,
    // so the command line is reset before the folder is deleted.
    const kyttest::TScopeExit restore([] { SetCommandLineParams({}); });
    SetCommandLineParams({QStringLiteral("-DBPATH=") + data.path()});
    // A name made of blanks counts as no user, just like an empty one.
    SetProfileIniFileName(QStringLiteral("  "));
    SetDBCompactMark(db, 7);
    EXPECT_TRUE(IsDBCompactMarkEqual(db, 7));
    EXPECT_EQ(ReadAll(data.filePath(QStringLiteral("kyt-center.ini"))), QByteArray("[DBCompact]\nhistory.mdb=7\n"));
}

namespace {

// Arguments of the latest callback call, kept outside the fixture because the callback is a plain
// function.
QString gLastSection;
bool gLastStore = false;

// Stands in for the program's own callback and picks its outcome by the object's name: "known"
// succeeds, "raise" throws and any other name returns false.
bool TestObjectSettings(TComponent *aObject, const QString &aSection, bool aStore)
{
    gLastSection = aSection;
    gLastStore = aStore;
    if (aObject->Name == QLatin1String("raise"))
        throw std::runtime_error("broken layout");
    return aObject->Name == QLatin1String("known");
}

} // namespace

TEST_F(IniFileExTest, ObjectSettingsGoThroughTheCallback)
{
    TLogCapture log;
    TComponent object;
    object.Name = QStringLiteral("known");
    // No callback is set yet: the call returns false and logs the failure with the class name.
    EXPECT_FALSE(StoreObjectSettingsToIni(&object, QStringLiteral("Form")));
    EXPECT_TRUE(log.Text().contains(QStringLiteral("StoreObjectSettings_err: TComponent TIniFileEx.StoreObjectSettings failed TComponent")));

    FServices.ObjectSettingsProc = TestObjectSettings;
    EXPECT_TRUE(StoreObjectSettingsToIni(&object, QStringLiteral("Form")));
    EXPECT_EQ(gLastSection, QStringLiteral("Form"));
    EXPECT_TRUE(gLastStore);
    EXPECT_TRUE(RestoreObjectSettingsFromIni(&object, QStringLiteral("Form2")));
    EXPECT_FALSE(gLastStore);

    // A callback that returns false is treated as a failure and logged in the same way as a
    // missing one.
    object.Name = QStringLiteral("unknown");
    EXPECT_FALSE(RestoreObjectSettingsFromIni(&object, QStringLiteral("Form")));
    EXPECT_TRUE(log.Text().contains(QStringLiteral("RestoreObjectSettings_err: TComponent TIniFileEx.ReStoreObjectSettings failed TComponent")));
    // An exception from the callback stops at the routine: the caller gets false and the
    // exception's text goes into the log.
    object.Name = QStringLiteral("raise");
    EXPECT_FALSE(StoreObjectSettingsToIni(&object, QStringLiteral("Form")));
    EXPECT_TRUE(log.Text().contains(QStringLiteral("StoreObjectSettings_err: TComponent broken layout")));
}
