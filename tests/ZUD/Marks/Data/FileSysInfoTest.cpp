// The shared folders' roots and path rewriting, and the folder layout below the canonical
// root: the settings element read, every rewrite of the table, paths that would leave their
// root, the folder names and their order, and the copy of the roots a reader keeps.
#include "ZUD/Marks/Data/FileSysInfo.h"

#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/Data/PublicFolders.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/ScopedServices.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The prefix and the web address end in a separator and the share does not, so rewriting between
// them has to add or drop one at the seam.
const QString kPrefix = QStringLiteral("\\\\canon\\pub\\");
const QString kShare = QStringLiteral("\\\\server\\share");
const QString kWeb = QStringLiteral("https://dav.example.org/pub/");

// Builds the inside of the settings element. Both arguments go in as they are, without escaping,
// so aExtra has to be ready markup.
QString Settings(const QString &aAllow, const QString &aExtra)
{
    return QStringLiteral("<allow_root_folder>") + aAllow + QStringLiteral("</allow_root_folder>") + aExtra;
}

// Builds roots through the same reading code the program uses. The share is the main root with the
// login and password, aWeb becomes the single alternative root, and an empty aLocal leaves the
// local binding off.
TFileSysInfoCnt Roots(const QString &aShare, const QString &aWeb, const QString &aLocal = QString())
{
    QString extra = QStringLiteral("<root_prefix>") + kPrefix + QStringLiteral("</root_prefix><root_folder>") + aShare +
                    QStringLiteral("</root_folder><login>me</login><password>secret</password>");
    if (!aWeb.isEmpty())
        extra += QStringLiteral("<alter_name_count>1</alter_name_count><alter_name_0>") + aWeb + QStringLiteral("</alter_name_0>");
    TFileSysInfoCnt c;
    // The default prefix given here gives way to kPrefix, because the element names its own.
    c.reloadFromContent(Settings(QStringLiteral("on"), extra), QStringLiteral("\\\\default\\"));
    c.reloadLocalBind(!aLocal.isEmpty(), aLocal);
    return c;
}

TEST(FileSysInfo, SettingRootUriSetsTheKindOnlyForShareAndWebAddresses)
{
    TFileSysInfo info;
    // A new object counts as the canonical form until an address of a recognised kind is set.
    EXPECT_EQ(info.Kind(), fskPrefix);
    // The scheme is recognised whatever its case.
    info.SetRootUri(QStringLiteral("HTTPS://x/"));
    EXPECT_EQ(info.Kind(), fskWebDav);
    info.SetRootUri(QStringLiteral("/mnt/x"));
    EXPECT_EQ(info.Kind(), fskWebDav); // kept
    info.SetRootUri(QStringLiteral("\\\\srv\\x"));
    EXPECT_EQ(info.Kind(), fskSamba);
}

TEST(FileSysInfo, ReloadReadsTheSettingsElement)
{
    // A row holds the element's text and what must be read from it; an empty string stands for a
    // root that is not set.
    struct Row {
        const char *Name;
        QString Content;
        bool Allowed;
        QString Prefix, Samba, WebDav;
    };
    // Only the exact text "on" allows the roots; otherwise not even the default prefix is taken.
    // When it is on but the root is neither a share nor a web address, the prefix is set and the
    // roots are still not allowed. The main root may itself be a web address, which then leaves
    // the share empty.
    const Row rows[] = {
        {"empty", QString(), false, QString(), QString(), QString()},
        {"allow not exactly on", Settings(QStringLiteral("On"), QStringLiteral("<root_folder>\\\\s\\x</root_folder>")), false, QString(),
         QString(), QString()},
        {"share, default prefix", Settings(QStringLiteral("on"), QStringLiteral("<root_folder>\\\\s\\x</root_folder>")), true,
         QStringLiteral("\\\\default\\"), QStringLiteral("\\\\s\\x"), QString()},
        {"web only", Settings(QStringLiteral("on"), QStringLiteral("<root_prefix>\\\\p\\</root_prefix><root_folder>http://w/</root_folder>")),
         true, QStringLiteral("\\\\p\\"), QString(), QStringLiteral("http://w/")},
        {"a root of no kind", Settings(QStringLiteral("on"), QStringLiteral("<root_folder>/local</root_folder>")), false,
         QStringLiteral("\\\\default\\"), QString(), QString()},
        // Three alternatives: share, WebDAV, WebDAV: only the first WebDAV one is adopted.
        {"alternatives", Settings(QStringLiteral("on"), QStringLiteral("<root_folder>\\\\main\\x</root_folder><alter_name_count>3</alter_name_count>"
                                                                       "<alter_name_0>\\\\alt\\x</alter_name_0><alter_name_1>https://one/</alter_name_1>"
                                                                       "<alter_name_2>https://two/</alter_name_2>")),
         true, QStringLiteral("\\\\default\\"), QStringLiteral("\\\\main\\x"), QStringLiteral("https://one/")},
    };
    for (const Row &r : rows) {
        // A new object for each row, since a refused reload keeps the earlier prefix and would
        // carry it into the next row.
        TFileSysInfoCnt c;
        c.reloadFromContent(r.Content, QStringLiteral("\\\\default\\"));
        EXPECT_EQ(c.Allowed(), r.Allowed) << r.Name;
        EXPECT_EQ(c.Prefix(), r.Prefix) << r.Name;
        EXPECT_EQ(c.getRootPathFor(fskSamba), r.Samba) << r.Name;
        EXPECT_EQ(c.getRootPathFor(fskWebDav), r.WebDav) << r.Name;
    }
    // Login and password stay with their root; a reload that is not allowed keeps the prefix.
    TFileSysInfoCnt c = Roots(kShare, kWeb);
    // ASSERT, because the next two lines dereference what is returned.
    ASSERT_TRUE(c.SambaInfo());
    EXPECT_EQ(c.SambaInfo()->Login, QStringLiteral("me"));
    EXPECT_EQ(c.SambaInfo()->Pwd, QStringLiteral("secret"));
    c.reloadFromContent(QString(), QStringLiteral("\\\\default\\"));
    EXPECT_FALSE(c.Allowed());
    EXPECT_FALSE(c.SambaInfo());
    // The refused reload drops the roots but leaves kPrefix, and does not fall back to the default
    // passed with it.
    EXPECT_EQ(c.Prefix(), kPrefix);
}

TEST(FileSysInfo, RewritesBetweenTheForms)
{
    // Three sets of roots: share and web, the same with a bound local folder, and a share alone
    // whose root is written with a trailing separator.
    const TFileSysInfoCnt both = Roots(kShare, kWeb);
    const TFileSysInfoCnt bound = Roots(kShare, kWeb, QStringLiteral("/mnt/pub"));
    const TFileSysInfoCnt exact = Roots(QStringLiteral("\\\\server\\share\\"), QString());
    struct Row {
        const char *Name;
        // Points at one of the sets above, which outlive the table.
        const TFileSysInfoCnt *Roots;
        QString In;
        TFileSysKind To;
        bool Ok;
        QString Out;
    };
    // A root matches only up to a separator, so \\server\sharex is not below \\server\share. Case
    // is ignored in the match, but the result carries the configured spelling, even if the input
    // lacks the final separator. The rest keeps its names and has its separators turned to suit
    // the target, a trailing one included. For climbing, levels are counted: a\..\..\etc goes 1,
    // 0, -1 and is refused, while a\..\b goes 1, 0, 1 and keeps its dots. A "%25" passes through
    // without being encoded a second time.
    const Row rows[] = {
        {"next char not a separator", &both, QStringLiteral("\\\\server\\sharex\\a"), fskPrefix, false, QString()},
        {"exact root, any case", &exact, QStringLiteral("\\\\SERVER\\Share"), fskSamba, true, QStringLiteral("\\\\server\\share\\")},
        {"canonical to share", &both, kPrefix + QStringLiteral("Файлы\\a.txt"), fskSamba, true,
         QStringLiteral("\\\\server\\share\\Файлы\\a.txt")},
        {"share to web", &both, QStringLiteral("\\\\server\\share\\Отделы\\7\\a.txt"), fskWebDav, true,
         QStringLiteral("https://dav.example.org/pub/Отделы/7/a.txt")},
        {"canonical to local", &bound, kPrefix + QStringLiteral("Файлы\\a.txt"), fskLocal, true, QStringLiteral("/mnt/pub/Файлы/a.txt")},
        {"local to canonical", &bound, QStringLiteral("/mnt/pub/Файлы/a.txt"), fskPrefix, true, kPrefix + QStringLiteral("Файлы\\a.txt")},
        {"web to canonical", &both, kWeb + QStringLiteral("Задачи/5/"), fskPrefix, true, kPrefix + QStringLiteral("Задачи\\5\\")},
        {"no target root", &both, kPrefix + QStringLiteral("x"), fskLocal, false, QString()},
        {"unknown path", &both, QStringLiteral("\\\\other\\x"), fskSamba, false, QString()},
        {"climbs above the root", &bound, kPrefix + QStringLiteral("a\\..\\..\\etc\\passwd"), fskLocal, false, QString()},
        {"stays below with ..", &bound, kPrefix + QStringLiteral("a\\..\\b"), fskLocal, true, QStringLiteral("/mnt/pub/a/../b")},
        // A web server decodes the address before it walks it.
        {"climbs encoded to the web", &both, kPrefix + QStringLiteral("a\\%2e%2e\\%2E%2E\\x"), fskWebDav, false, QString()},
        {"climbs through an encoded slash", &both, kPrefix + QStringLiteral("a%2f..%2F..%5cx"), fskWebDav, false, QString()},
        {"a percent sign is a name", &both, kPrefix + QStringLiteral("100%25\\a"), fskWebDav, true,
         QStringLiteral("https://dav.example.org/pub/100%25/a")},
        // A path longer than any a share takes (half a million items) is none of its paths.
        {"a megabyte of path", &both, kPrefix + QStringLiteral("a\\").repeated(512 * 1024), fskWebDav, false, QString()},
    };
    for (const Row &r : rows) {
        // The path is rewritten in place, so every row works on a copy; a refusal has to leave
        // that copy exactly as it was.
        QString uri = r.In;
        EXPECT_EQ(r.Roots->correctPathFor(uri, r.To), r.Ok) << r.Name;
        EXPECT_EQ(uri, r.Ok ? r.Out : r.In) << r.Name;
    }
    // This machine's form: the share, or the bound folder when there is one.
    QString path = kPrefix + QStringLiteral("Файлы\\");
    // With no local folder bound, this machine's form is the share.
    EXPECT_TRUE(both.correctPathForWindows(path));
    EXPECT_EQ(path, QStringLiteral("\\\\server\\share\\Файлы\\"));
    path = kPrefix + QStringLiteral("Файлы\\");
    EXPECT_TRUE(bound.correctPathForWindows(path));
    EXPECT_EQ(path, QStringLiteral("/mnt/pub/Файлы/"));
    path = QStringLiteral("/mnt/pub/Файлы/x.doc");
    // The way back: a local path pasted as text becomes canonical, so that it can be read on
    // machines with other roots.
    EXPECT_TRUE(bound.correctPasteText(path));
    EXPECT_EQ(path, kPrefix + QStringLiteral("Файлы\\x.doc"));
    EXPECT_TRUE(both.hasWindowsPath());
    EXPECT_TRUE(both.hasWebDavPath());
    // A web address alone gives no path that Windows could open.
    EXPECT_FALSE(Roots(QStringLiteral("https://only/"), QString()).hasWindowsPath());
}

// A message's path whose rest climbs above the canonical root once decoded, or cannot be read
// the same way by every server, is rewritten to no other root (the WebDAV form would reach
// the server with its dots and slashes decoded there).
TEST(FileSysInfo, HostileRestsAreRewrittenNowhere)
{
    const TFileSysInfoCnt both = Roots(kShare, kWeb);
    const TFileSysInfoCnt bound = Roots(kShare, kWeb, QStringLiteral("/mnt/pub"));
    // The rests fall into groups: dots or separators written as percent codes, byte sequences that
    // are not valid UTF-8, a zero byte, names of dots with a further dot or a blank at the end,
    // doubled separators, and mixed ones. Doubled separators add no level: a\\..\\..\\x still
    // counts 1, 0, -1.
    const QString refused[] = {
        QStringLiteral("a\\%2E%2E\\%2E%2E\\x"),
        QStringLiteral("a\\%2e%2E\\%2E%2e\\%2e%2e\\etc\\passwd"),
        QStringLiteral("a\\..%2F..%2Fx"),
        QStringLiteral("a\\..%2f..%2fx"),
        QStringLiteral("a\\..%5C..%5Cx"),
        QStringLiteral("a\\%C0%AE%C0%AE\\%C0%AE%C0%AE\\x"),
        QStringLiteral("a\\%E0%80%AE%E0%80%AE\\%E0%80%AE%E0%80%AE\\x"),
        QStringLiteral("a\\%C0%AFx"),
        QStringLiteral("a\\%00\\x"),
        QStringLiteral("a\\...\\x"),
        QStringLiteral("a\\.. \\x"),
        QStringLiteral("a\\%2E%2E%20\\x"),
        QStringLiteral("a\\\\..\\\\..\\\\x"),
        QStringLiteral("a/..\\../x"),
        QStringLiteral("%2E%2E"),
    };
    for (const QString &rest : refused) {
        // The bound set has a root for each of these kinds, so a refusal comes from the rest of
        // the path and not from a missing target. Even the canonical form, which the path already
        // has, is refused.
        for (const TFileSysKind kind : {fskWebDav, fskSamba, fskLocal, fskPrefix}) {
            QString uri = kPrefix + rest;
            EXPECT_FALSE(bound.correctPathFor(uri, kind)) << rest.toStdString() << " to " << kind;
            EXPECT_EQ(uri, kPrefix + rest);
        }
        // The same verdict on the rest alone, without prefix or roots: the rule depends on nothing
        // but the text below the root.
        EXPECT_FALSE(RelativePathStaysBelow(rest)) << rest.toStdString();
    }
    // Decoded once, a doubly encoded dot is a name like any other; dots that stay below stay.
    QString uri = kPrefix + QStringLiteral("%252E%252E\\x");
    // One decoding turns %252E into the text %2E, not into a dot, so the name is not a step
    // upwards.
    EXPECT_TRUE(both.correctPathFor(uri, fskWebDav));
    EXPECT_EQ(uri, kWeb + QStringLiteral("%252E%252E/x"));
    uri = kPrefix + QStringLiteral("a\\%2E%2E\\b");
    // The levels run 1, 0, 1, never below the root, and the encoded dots are passed on as written.
    EXPECT_TRUE(both.correctPathFor(uri, fskWebDav));
    EXPECT_EQ(uri, kWeb + QStringLiteral("a/%2E%2E/b"));
}

TEST(FileSysInfo, ReadersKeepTheRootsTheyTookWhileTheProgramSwapsNewOnesIn)
{
    kyttest::TScopedServices<TMarksDataServices> services;
    // Before any roots are set, nothing is allowed and the path below is left as it is.
    EXPECT_FALSE(FileSysInfo()->Allowed());
    QString path = kPrefix + QStringLiteral("a");
    EXPECT_FALSE(CorrectUrlForThisMachine(path));
    EXPECT_EQ(path, kPrefix + QStringLiteral("a"));

    // New settings come as a whole new object and are not written into the current one, which a
    // reader may still be using.
    SetFileSysInfo(std::make_shared<TFileSysInfoCnt>(Roots(kShare, QString(), QStringLiteral("/mnt/pub"))));
    // Holding the shared pointer keeps this object alive after the swap below; the reader goes on
    // seeing the bound folder, while a new call to FileSysInfo already gets roots without one.
    const std::shared_ptr<const TFileSysInfoCnt> taken = FileSysInfo();
    SetFileSysInfo(std::make_shared<TFileSysInfoCnt>(Roots(kShare, QString())));
    EXPECT_EQ(taken->LocalBindPath(), QStringLiteral("/mnt/pub"));
    EXPECT_TRUE(FileSysInfo()->LocalBindPath().isEmpty());
    // The path variable goes to the share form and two lines on back to the canonical one, so the
    // two calls undo each other here.
    EXPECT_TRUE(CorrectUrlForThisMachine(path));
    EXPECT_EQ(path, QStringLiteral("\\\\server\\share\\a"));
    EXPECT_TRUE(CorrectTextToCanonical(path));
    EXPECT_EQ(path, kPrefix + QStringLiteral("a"));
}

TEST(PublicFolders, LayoutAndIdTexts)
{
    // Two users share one folder whichever of them asks: the smaller id comes first, so 17 and 5
    // both ways give 5c\17. The order is by number, as text order would put "17" before "5", and
    // an id that is no number follows the numbers. The same id twice gives that user's own folder.
    EXPECT_EQ(PublicSubFolderWithUser(QStringLiteral("17"), QStringLiteral("5")), QStringLiteral("Пользователи\\5c\\17\\"));
    EXPECT_EQ(PublicSubFolderWithUser(QStringLiteral("5"), QStringLiteral("17")), QStringLiteral("Пользователи\\5c\\17\\"));
    EXPECT_EQ(PublicSubFolderWithUser(QStringLiteral("abc"), QStringLiteral("17")), QStringLiteral("Пользователи\\17c\\abc\\"));
    EXPECT_EQ(PublicSubFolderWithUser(QStringLiteral("17"), QStringLiteral("17")), QStringLiteral("Пользователи\\17\\"));
    EXPECT_EQ(PublicAllSubFolder(), QStringLiteral("Файлы\\"));
    EXPECT_EQ(PublicUserSubFolder(QStringLiteral("5500")), QStringLiteral("Пользователи\\5500\\"));
    EXPECT_EQ(PublicSectionSubFolder(QStringLiteral("12")), QStringLiteral("Отделы\\12\\"));
    EXPECT_EQ(PublicTaskSubFolder(QStringLiteral("A15")), QStringLiteral("Задачи\\A15\\"));
    // No id text, no folder: never "Отделы\\".
    EXPECT_TRUE(PublicSectionSubFolder(QString()).isEmpty());
    // An id that yields no usable folder name is treated like a missing one, so the result cannot
    // point at the parent folder.
    EXPECT_TRUE(PublicSectionSubFolder(QStringLiteral("..")).isEmpty());
    // Leading zeros do not count, and numbers compare by value: as text, "10" would come before
    // "9".
    EXPECT_EQ(ComparePublicIDTexts(QStringLiteral("0017"), QStringLiteral("17")), 0);
    EXPECT_LT(ComparePublicIDTexts(QStringLiteral("9"), QStringLiteral("10")), 0);

    // With 2 as first argument, 5500 is written as a plain number, while 4999 and 6001 on either
    // side of it get the 12-character element code.
    EXPECT_EQ(PublicElementIDText(2, 5500, QString()), QStringLiteral("5500"));
    EXPECT_EQ(PublicElementIDText(2, 4999, QString()), MakeElementCode(2, 4999));
    EXPECT_EQ(PublicElementIDText(2, 6001, QString()), MakeElementCode(2, 6001));
    EXPECT_EQ(PublicElementIDText(2, 6001, QString()).size(), 12);
    EXPECT_EQ(PublicElementIDText(1, 500, QString()), MakeElementCode(1, 500));
    EXPECT_EQ(PublicElementIDText(4, 9, QString()), MakeElementCode(4, 9));
    // For 10 the text comes from the third argument, and without one there is no id. A separator
    // in that text becomes a blank, so it cannot open a second folder level.
    EXPECT_TRUE(PublicElementIDText(10, 9, QString()).isEmpty());
    EXPECT_EQ(PublicElementIDText(10, 9, QStringLiteral("../x")), QStringLiteral(".. x"));

    // A separator is added only if the root does not end in one. The join does not turn
    // separators: the web root keeps the folder's backslash, and turning it is left to the path
    // rewriting.
    EXPECT_EQ(JoinPublicRoot(QStringLiteral("\\\\s\\p"), PublicAllSubFolder()), QStringLiteral("\\\\s\\p\\Файлы\\"));
    EXPECT_EQ(JoinPublicRoot(QStringLiteral("https://w/"), PublicAllSubFolder()), QStringLiteral("https://w/Файлы\\"));
}

TEST(PublicFolders, NamesFromTheCatalogueStayOneComponentBelowTheRoot)
{
    EXPECT_EQ(PublicIncomingName(QStringLiteral("Иванов Иван")), QStringLiteral("!!Входящие Иванов Иван"));
    // Separators and the colon become blanks, so the dots end up inside one longer name and no
    // longer form a step of their own.
    EXPECT_EQ(PublicIncomingName(QStringLiteral("..\\..\\x/y:z")), QStringLiteral("!!Входящие .. .. x y z"));
    // A blank name gives no folder name at all, not the bare heading that several users would then
    // share.
    EXPECT_TRUE(PublicIncomingName(QStringLiteral("  ")).isEmpty());
    EXPECT_TRUE(SafePathComponent(QStringLiteral("..")).isEmpty());
    // The slash becomes a blank, and trimming then leaves nothing.
    EXPECT_TRUE(SafePathComponent(QStringLiteral(" / ")).isEmpty());
    EXPECT_EQ(SafePathComponent(QStringLiteral("a\tb")), QStringLiteral("a b"));
    EXPECT_TRUE(PathStaysBelowRoot(QStringLiteral("/mnt/p"), QStringLiteral("/mnt/p/a/b")));
    EXPECT_FALSE(PathStaysBelowRoot(QStringLiteral("/mnt/p"), QStringLiteral("/mnt/p/../q")));
    // Comparing the beginning of the text is not enough: /mnt/pq starts with /mnt/p but is its
    // sibling, as the next character is no separator.
    EXPECT_FALSE(PathStaysBelowRoot(QStringLiteral("/mnt/p"), QStringLiteral("/mnt/pq")));
    // An empty root has nothing below it; otherwise an unset root would accept every path.
    EXPECT_FALSE(PathStaysBelowRoot(QString(), QStringLiteral("/x")));
    // Percent codes are decoded before the levels are counted: 1, 0, -1.
    EXPECT_FALSE(PathStaysBelowRoot(QStringLiteral("/mnt/p"), QStringLiteral("/mnt/p/a/%2E%2E/%2E%2E/q")));
}

TEST(PublicFolders, PathHelpersAndMessages)
{
    // The scheme is dropped whatever its case, and a path without one comes back unchanged.
    EXPECT_EQ(DropFileScheme(QStringLiteral("FiLe:\\\\s\\x")), QStringLiteral("\\\\s\\x"));
    EXPECT_EQ(DropFileScheme(QStringLiteral("\\\\s\\x")), QStringLiteral("\\\\s\\x"));
    EXPECT_EQ(CutAtLastSeparator(QStringLiteral("\\\\server\\share\\dir\\file.txt")), QStringLiteral("\\\\server\\share\\dir"));
    // The cut falls at the last separator, so a file path loses its name, but a folder path ending
    // in a separator loses just that separator and stays the same folder.
    EXPECT_EQ(CutAtLastSeparator(QStringLiteral("\\\\server\\share\\dir\\")), QStringLiteral("\\\\server\\share\\dir"));
    EXPECT_EQ(PublicAccessMessage(QStringLiteral("\\\\s\\p"), QStringLiteral("нет сети")),
              QStringLiteral("Не удалось получить доступ к \"\\\\s\\p\"\r\nОшибка: \"нет сети\""));
    EXPECT_EQ(PublicNoControllerMessage(QStringLiteral("/x")), QStringLiteral("Не удалось открыть \"/x\", нет контроллера файлов"));
    const QString notFound = PublicNotFoundMessage(QStringLiteral("/a very long folder/name of the file.txt"));
    EXPECT_TRUE(notFound.startsWith(QStringLiteral("Указанный путь \"")));
    // The message is broken into lines of at most 40 characters, and a long path is broken along
    // with the words around it.
    for (const QString &line : notFound.split(QStringLiteral("\r\n")))
        EXPECT_LE(line.size(), 40) << line.toStdString();
    // Makes sure the text was really wrapped and the loop above did not pass on a single short
    // line.
    EXPECT_GT(notFound.split(QStringLiteral("\r\n")).size(), 1);
    // Only the beginning is checked, so the wording after the path may change without touching
    // this test.
    EXPECT_TRUE(PublicCreateFailedMessage(QStringLiteral("/x")).startsWith(QStringLiteral("Не удалось создать папку \"/x\"")));
}

} // namespace
