/*
 * Checks what the shell helpers hand to the system opener, how they take paths apart, and how
 * temporary files are tracked and deleted. The fixture replaces the opener and the error window
 * with recording lists, and gives each test its own settings file and TMPDIR before it creates the
 * services. A ShellExecuteED result above 32 means opened; 32 or less means refused. Names of
 * temporary files are kept in the settings entry tempfiles, from which CleanupTemporaryFiles can
 * find files left by an earlier run.
 */
#include "SDK/ui/ShellUtils.h"

#include "SDK/AppPaths.h"
#include "SDK/ui/SDKUIServices.h"
#include "platform/IniFile.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The openers, command line, schemes and TMPDIR that it changes belong to the whole process, so
// whatever a test sets here must be put back in TearDown.
class ShellUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FSavedParams = CommandLineParams();
        // Each test gets a temporary folder of its own (tests run side by side).
        FSavedTmp = qgetenv("TMPDIR");
        // FTmp was created with the fixture, under the old TMPDIR; the variable is switched only
        // once that folder is known to exist.
        ASSERT_TRUE(FTmp.isValid());
        qputenv("TMPDIR", FTmp.path().toLocal8Bit());
        FIni = FDir.path() + QStringLiteral("/kyt-center.ini");
        kyttest::WriteAll(FIni, "[Main]\r\n");
        SetCommandLineParams({QStringLiteral("-INIPATH=") + FIni});
        // The lambdas hold this fixture's address, so TearDown must remove them before the fixture
        // is gone.
        SetShellOpener([this](const QUrl &aUrl) {
            FOpened << aUrl;
            return true;
        });
        SetShellErrorShower([this](const QString &aCaption, const QString &) { FErrors << aCaption; });
        FServices = std::make_unique<TSDKUIServices>();
    }
    void TearDown() override
    {
        // The services go first, while the settings path and TMPDIR are still the test's own:
        // their end deletes the open temporary files and updates the stored list.
        FServices.reset();
        SetShellOpener(nullptr);
        SetShellErrorShower(nullptr);
        SetShellInnerLinkSchemes({});
        SetCommandLineParams(FSavedParams);
        // qgetenv gives an empty value both for an unset variable and for an empty one, so both
        // end up unset.
        if (FSavedTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", FSavedTmp);
    }
    // Opens the settings file anew at each call, so the result is what was stored and not a copy
    // held by the test.
    QString StoredList() { return TIniFile(FIni).ReadString(QStringLiteral("Main"), QStringLiteral("tempfiles"), QString()); }

    QTemporaryDir FDir;
    QTemporaryDir FTmp;
    QByteArray FSavedTmp;
    QStringList FSavedParams;
    QString FIni;
    QList<QUrl> FOpened;
    QStringList FErrors;
    // Made once the settings file is named: the open temporary files go with it.
    std::unique_ptr<TSDKUIServices> FServices;
};

} // namespace

TEST_F(ShellUtilsTest, OnlyAllowedSchemesAndDocumentsReachTheOpener)
{
    const QString doc = FDir.path() + QStringLiteral("/report.txt");
    kyttest::WriteAll(doc, "text");
    const QString launcher = FDir.path() + QStringLiteral("/evil.desktop");
    kyttest::WriteAll(launcher, "[Desktop Entry]\nExec=rm -rf ~\n");
    const QString script = FDir.path() + QStringLiteral("/run.bin");
    kyttest::WriteAll(script, "#!/bin/sh\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SetShellInnerLinkSchemes({QStringLiteral("kyt")});

    // An empty Opened means that the address must be refused.
    struct TCase { QString File; QString Opened; };
    const TCase cases[] = {
        {QStringLiteral("https://darvonet.ru/a?b=1"), QStringLiteral("https://darvonet.ru/a?b=1")},
        {QStringLiteral("http://example.org/"), QStringLiteral("http://example.org/")},
        {QStringLiteral("mailto:someone@example.org"), QStringLiteral("mailto:someone@example.org")},
        {QStringLiteral("www.example.org/x"), QStringLiteral("http://www.example.org/x")},
        {QStringLiteral("kyt:open?element=2:15"), QStringLiteral("kyt:open?element=2:15")},
        {doc, QUrl::fromLocalFile(doc).toString()},
        {QStringLiteral("file://") + doc, QUrl::fromLocalFile(doc).toString()},
        {QStringLiteral("javascript:alert(1)"), QString()},
        {QStringLiteral("ftp://example.org/f"), QString()},
        {QStringLiteral("smb://server/share"), QString()},
        {QStringLiteral("sh -c 'rm -rf /'"), QString()},
        {QStringLiteral("file://server/share/doc.txt"), QString()},
        {QStringLiteral("/bin/sh"), QString()},
        {launcher, QString()},
        {script, QString()},
        {FDir.path() + QStringLiteral("/missing.txt"), QString()},
        {QStringLiteral("https:///nohost"), QString()},
    };
    for (const TCase &c : cases) {
        FOpened.clear();
        // The extra parameter must not reach the opener, which is expected to get the address
        // alone.
        const int result = ShellExecuteED(0, QStringLiteral("open"), c.File, QStringLiteral("--x"), QString(), 1, tsdsNotShow);
        if (c.Opened.isEmpty()) {
            EXPECT_LE(result, 32) << Str(c.File);
            EXPECT_TRUE(FOpened.isEmpty()) << Str(c.File);
        } else {
            EXPECT_GT(result, 32) << Str(c.File);
            ASSERT_EQ(FOpened.size(), 1) << Str(c.File);
            EXPECT_EQ(FOpened[0].toString(), c.Opened);
        }
    }
    // With tsdsNotShow even the refusals above must stay silent.
    EXPECT_TRUE(FErrors.isEmpty());
}

// Only kinds known to be documents, images or folders are handed to the opener; anything
// else, a launcher or program of any kind among them, is refused.
TEST_F(ShellUtilsTest, OnlyDocumentsImagesAndFoldersAreOpened)
{
    struct TCase { const char *Name; bool Opened; };
    // Letter case does not matter, and the last extension decides: data.pdf.jar counts as jar.
    const TCase cases[] = {
        {"report.pdf", true},   {"Letter.DOCX", true},  {"table.xlsx", true}, {"notes.txt", true},
        {"photo.jpeg", true},   {"scan.PNG", true},     {"slides.odp", true}, {"book.djvu", true},
        {"tool.jar", false},    {"setup.py", false},    {"setup.msi", false}, {"run.sh", false},
        {"start.desktop", false}, {"prog.exe", false},  {"macro.docm", false}, {"page.html", false},
        {"archive.zip", false}, {"noextension", false}, {"image.svg", false},  {"data.pdf.jar", false},
        // Documents people exchange every day, and the program's own compiled help; the kinds
        // made to carry macros are refused.
        {"old.doc", true},      {"sheet.XLS", true},    {"talk.ppt", true},   {"help.chm", true},
        {"book.xlsm", false},   {"show.pptm", false},
    };
    for (const TCase &c : cases) {
        const QString path = FDir.path() + QLatin1Char('/') + QLatin1String(c.Name);
        // The file has to exist, because a missing one is refused whatever its kind and would hide
        // what is tested.
        kyttest::WriteAll(path, "content");
        FOpened.clear();
        const int result = ShellExecuteED(0, QStringLiteral("open"), path, QString(), QString(), 1, tsdsNotShow);
        EXPECT_EQ(result > 32, c.Opened) << c.Name;
        EXPECT_EQ(FOpened.size(), c.Opened ? 1 : 0) << c.Name;
    }
    // A document with the executable bit is a program.
    const QString marked = FDir.path() + QStringLiteral("/marked.pdf");
    // The table above opens a plain .pdf, so here the executable bit alone makes the difference.
    kyttest::WriteAll(marked, "%PDF");
    QFile::setPermissions(marked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    FOpened.clear();
    EXPECT_LE(ShellExecuteED(0, QStringLiteral("open"), marked, QString(), QString(), 1, tsdsNotShow), 32);
    // A link named as a document that points at a program is judged by what it points at.
    const QString link = FDir.path() + QStringLiteral("/innocent.pdf");
    const QString target = FDir.path() + QStringLiteral("/payload.jar");
    kyttest::WriteAll(target, "PK");
    // The target exists, so the refusal comes from its kind and not from a broken link.
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_LE(ShellExecuteED(0, QStringLiteral("open"), link, QString(), QString(), 1, tsdsNotShow), 32);
    // Covers both refusals above, as the list was last cleared before the first of them.
    EXPECT_TRUE(FOpened.isEmpty());
    // A folder opens.
    const QString folder = FDir.path() + QStringLiteral("/folder.jar");
    // A file with this extension would be refused; a folder is not judged by its name.
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_GT(ShellExecuteED(0, QStringLiteral("open"), folder, QString(), QString(), 1, tsdsNotShow), 32);
    ASSERT_EQ(FOpened.size(), 1);
    EXPECT_EQ(FOpened[0], QUrl::fromLocalFile(folder));
}

TEST_F(ShellUtilsTest, RefusalIsShownWhenAsked)
{
    EXPECT_LE(ShellExecuteED(0, QStringLiteral("open"), QStringLiteral("javascript:x"), QString(), QString(), 1, tsdsShow), 32);
    // The caption is the verb and the address joined by a space.
    EXPECT_EQ(FErrors, QStringList{QStringLiteral("open javascript:x")});
}

TEST_F(ShellUtilsTest, OpenUrlRunsOnItsOwnThread)
{
    ASSERT_TRUE(ShellExOpenUrl(QStringLiteral("https://example.org/"), tsdsNotShow));
    // The opener may be reached after the call has returned, so the test polls instead of looking
    // once.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return FOpened.size() == 1; }));
}

TEST(ShellPaths, SplitFolderAndFile)
{
    struct TCase { QString Path, Folder, Name; };
    // The folder keeps its final separator and a leading file: is dropped. A bare server name is
    // all folder and no file name, while a relative path gives two empty strings.
    const TCase cases[] = {
        {QStringLiteral("file:\\\\srv\\share\\a.txt"), QStringLiteral("\\\\srv\\share\\"), QStringLiteral("a.txt")},
        {QStringLiteral("\\\\srv"), QStringLiteral("\\\\srv"), QString()},
        {QStringLiteral("C:\\dir\\f.doc"), QStringLiteral("C:\\dir\\"), QStringLiteral("f.doc")},
        {QStringLiteral("/home/u/f.doc"), QStringLiteral("/home/u/"), QStringLiteral("f.doc")},
        {QStringLiteral("dir\\f.doc"), QString(), QString()},
        {QStringLiteral("x"), QString(), QString()},
    };
    for (const TCase &c : cases) {
        QString name, folder;
        SplitFolderAndFile(c.Path, name, folder);
        EXPECT_EQ(folder, c.Folder) << Str(c.Path);
        EXPECT_EQ(name, c.Name) << Str(c.Path);
    }
    EXPECT_EQ(GetFolderOfPath(QStringLiteral("C:\\a\\b")), QStringLiteral("C:\\a\\"));
    EXPECT_EQ(RemoveTrailingBackslash(QStringLiteral("C:\\a\\")), QStringLiteral("C:\\a"));
    // Each forbidden character becomes a space, and an empty name is replaced by a fixed text.
    EXPECT_EQ(MakeValidFileName(QStringLiteral("a:b?c")), QStringLiteral("a b c"));
    EXPECT_EQ(MakeValidFileName(QString()), QStringLiteral("Название не указано"));
    EXPECT_TRUE(IsLocalDiskPath(QStringLiteral("file:C:\\x")));
    EXPECT_FALSE(IsLocalDiskPath(QStringLiteral("\\\\srv\\share")));
    // A drive letter alone is not enough; a path must follow it.
    EXPECT_FALSE(IsLocalDiskPath(QStringLiteral("C:")));
}

TEST(ShellPaths, OpenConnectionNeedsNothingForLocalPaths)
{
    // Both outputs start with values that the calls must change: bad goes to false for the local
    // path and back to true for the share that cannot be reached, which also fills error.
    bool bad = true;
    QString error = QStringLiteral("x");
    EXPECT_EQ(ShellExOpenConnection(QStringLiteral("C:\\x"), QString(), QString(), bad, error), 1);
    EXPECT_FALSE(bad);
    EXPECT_EQ(ShellExOpenConnection(QStringLiteral("\\\\missing\\share"), QString(), QString(), bad, error), -1);
    EXPECT_TRUE(bad);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ShellUtilsTest, TemporaryFilesAreListedAndDeleted)
{
    // The extension may be given with or without its dot; the names below end in .txt and .jpg
    // either way.
    TTemporaryFileStream *a = CreateTemporaryFileStream(QStringLiteral(".txt"));
    TTemporaryFileStream *b = CreateTemporaryFileStream(QStringLiteral("jpg"));
    ASSERT_TRUE(a && b);
    const QString aName = a->GetFileName();
    EXPECT_TRUE(aName.endsWith(QLatin1String(".txt")));
    EXPECT_TRUE(b->GetFileName().endsWith(QLatin1String(".jpg")));
    EXPECT_EQ(QFileInfo(aName).absolutePath(), KytTempFolder());
    EXPECT_TRUE(QFileInfo(aName).fileName().startsWith(KYT_TEMP_PREFIX));
    a->WriteBytes("hello");
    EXPECT_EQ(a->Size(), 5);
    // Names are stored as soon as the streams are created, in that order and each followed by a
    // bar, so the list is already there if the program stops early.
    EXPECT_EQ(StoredList(), aName + QLatin1Char('|') + b->GetFileName() + QLatin1Char('|'));

    // Freeing a stream deletes its file and takes only its own name off the list. The name was
    // copied beforehand, because the stream must not be used afterwards.
    EXPECT_TRUE(FreeTemporaryFileStream(a));
    EXPECT_FALSE(QFileInfo::exists(aName));
    EXPECT_EQ(StoredList(), b->GetFileName() + QLatin1Char('|'));
    // This stream was not made by CreateTemporaryFileStream, so it is refused and stays with its
    // owner, here the stack.
    TTemporaryFileStream foreign(FDir.path() + QStringLiteral("/other"));
    EXPECT_FALSE(FreeTemporaryFileStream(&foreign));

    // What is still open when the services end is deleted and leaves the list.
    const QString bName = b->GetFileName();
    // Ends the services early; TearDown's own reset then finds an empty pointer and does nothing.
    FServices.reset();
    EXPECT_FALSE(QFileInfo::exists(bName));
    EXPECT_EQ(StoredList(), QString());
    EXPECT_THROW(CreateTemporaryFileStream(QStringLiteral("txt")), EServicesMissing);
}

TEST_F(ShellUtilsTest, CrashLeftoversAreDeletedOnlyInOurFolder)
{
    // The one entry that cleanup may delete: a file made by MakeTempFileName in the temporary
    // folder.
    const QString own = MakeTempFileName(QStringLiteral(".tmp"));
    ASSERT_FALSE(own.isEmpty());
    const QString folder = KytTempFolder();
    const QString outside = FDir.path() + QStringLiteral("/tmpvictim.txt");
    kyttest::WriteAll(outside, "keep me");
    // Lies in the right folder but lacks the prefix. The unique name of FDir is added to avoid a
    // clash with other files there.
    const QString noPrefix = folder + QStringLiteral("/victim-") + QFileInfo(FDir.path()).fileName();
    kyttest::WriteAll(noPrefix, "keep me");
    // The link lies in the temporary folder but points outside it; cleanup must remove neither the
    // link nor its target.
    const QString link = folder + QStringLiteral("/tmplink-") + QFileInfo(FDir.path()).fileName();
    ASSERT_TRUE(QFile::link(outside, link));
    // Begins with the temporary folder's path but climbs out of it, so comparing the start of the
    // text alone would accept it.
    const QString dotdot = folder + QStringLiteral("/../") + QFileInfo(FDir.path()).fileName() + QStringLiteral("/tmpvictim.txt");

    TIniFile(FIni).WriteString(QStringLiteral("Main"), QStringLiteral("tempfiles"),
                               own + '|' + outside + '|' + noPrefix + '|' + link + '|' + dotdot + '|' +
                                   QStringLiteral("relative/tmpx") + '|');
    CleanupTemporaryFiles();
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo::exists(noPrefix));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // Entries that were refused leave the list too, so they are not tried again at the next
    // cleanup.
    EXPECT_EQ(StoredList(), QString());
    // Cleanup left these two in place, so the test removes them itself.
    QFile::remove(noPrefix);
    QFile::remove(link);
}

TEST_F(ShellUtilsTest, FileThatCouldNotBeDeletedStaysListed)
{
    const QString own = MakeTempFileName(QString());
    ASSERT_FALSE(own.isEmpty());
    TIniFile(FIni).WriteString(QStringLiteral("Main"), QStringLiteral("tempfiles"), own + '|');
    // Deleting a file needs write permission on its folder, so mode 0500 on the folder makes the
    // deletion fail whatever the file's own mode is.
    const QString folder = KytTempFolder();
    ::chmod(QFile::encodeName(folder).constData(), 0500);
    CleanupTemporaryFiles();
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // Root is not bound by folder permissions and could delete the file anyway, so this part is
    // checked for ordinary users only.
    if (::geteuid() != 0) {
        EXPECT_TRUE(QFileInfo::exists(own));
        EXPECT_EQ(StoredList(), own + '|');
    }
    // With the folder writable again, the entry that stayed on the list lets the second cleanup
    // finish the job.
    CleanupTemporaryFiles();
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_EQ(StoredList(), QString());
}
