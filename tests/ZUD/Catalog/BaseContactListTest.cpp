// The contact list as data: its groups, the text form and its file, the merge with the
// server's copy, renames, group moves and the clean-up of the unknown-contacts group.
#include "ZUD/Catalog/BaseContactList.h"

#include "SDK/KYTHandler.h"
#include "SDK/TextEncoding.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "platform/CodePage1251.h"

#include <QFile>
#include <QTemporaryDir>

#include <set>

#include <gtest/gtest.h>

namespace {

// A list on a file of its own, with a fixed clock and counted announcements.
class TListOnFile : public TBaseContactList
{
public:
    // The callbacks read the public fields through the captured this, so a test moves time just by
    // assigning Clock or LocalClock. For the same reason the object must stay where it was made: a
    // copy would go on using the original's fields.
    explicit TListOnFile(const QString &aFile)
    {
        FContactsFileName = aFile;
        Now = [this] { return Clock; };
        LocalNow = [this] { return LocalClock; };
        OnUpdate = [this] { ++Updates; };
    }
    Cardinal Clock = 1700000000;
    Int64 LocalClock = 1700000000;
    int Updates = 0;
    // Lets a test consume the pending-change mark left by its own setup, so that
    // LocalChangePending afterwards speaks only of the call under test.
    void TakeLocalChangeForTest() { TakeLocalChange(); }

    // Clean-up fixture: the history file, and which users count as unimportant.
    TADOSimpleBridge *History = nullptr;
    // Ids of the users the clean-up has to spare. With the vector empty, IsUnimportantUser answers
    // true for everyone.
    std::vector<Integer> Important;

protected:
    TADOSimpleBridge *HistoryBridge() const override { return History; }
    bool IsUnimportantUser(const TBaseUser *aUser) const override
    {
        return std::find(Important.begin(), Important.end(), aUser->ID()) == Important.end();
    }
};

// A file that cannot be opened reads as empty bytes, so tests that must tell a missing file from
// an empty one ask QFile::exists instead.
QByteArray ReadAll(const QString &aFile)
{
    QFile f(aFile);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content of the file. A failed ASSERT here leaves only this helper, and the
// calling test runs on with the failure recorded.
void WriteAll(const QString &aFile, const QByteArray &aBytes)
{
    QFile f(aFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(aBytes);
}

// The list as the lines it would write. With aForServer the header leaves out the RCV field, which
// concerns only the local copy.
QStringList Text(const TBaseContactList &aList, bool aForServer = false)
{
    QStringList lines;
    aList.ExtractContactListEx(lines, aForServer);
    return lines;
}

class BaseContactListTest : public ::testing::Test
{
protected:
    // One path per test, so every list made in a test shares the same file. Tests that loop over
    // cases must remove or rewrite it if a case is to start afresh.
    QString File() const { return Dir.filePath(QStringLiteral("profile.dat")); }
    QTemporaryDir Dir;
};

} // namespace

TEST_F(BaseContactListTest, UnknownGroupAlwaysExistsStaysLastAndSystemGroupIsMadeOnDemand)
{
    TListOnFile list(File());
    ASSERT_EQ(list.GroupsCount(), 1);
    EXPECT_EQ(list.GetGroupByIndex(0)->ID(), CONTACT_GROUP_OTHERS);
    EXPECT_EQ(list.GetGroupByIndex(0)->ElName(), QStringLiteral("Прочие контакты"));
    TBaseGroup *system = list.GetSystemGroup();
    EXPECT_EQ(system->ID(), CONTACT_GROUP_SYSTEM);
    EXPECT_EQ(system->ElName(), QStringLiteral("Сотрудники"));
    // Made on the first request only; asking again gives the same object.
    EXPECT_EQ(list.GetSystemGroup(), system);
    // The system group was created after the unknown-contacts group that the list starts with.
    // Sorting is what puts the latter back at the end.
    list.sortGroups();
    EXPECT_EQ(list.GetGroupByIndex(1)->ID(), CONTACT_GROUP_OTHERS);
    // The unknown-contacts group cannot be renamed to an empty name or another group's.
    list.GetUnknownGroup()->SetElName(QStringLiteral("Сотрудники"));
    EXPECT_EQ(list.GetUnknownGroup()->ElName(), QStringLiteral("Прочие контакты"));
    list.ClearContactList();
    EXPECT_EQ(list.GroupsCount(), 1);
    EXPECT_NE(list.GetUnknownGroup(), nullptr);
}

TEST_F(BaseContactListTest, NewGroupIdsComeFromTheLocalClockAndStayFreeAndAbove1000)
{
    struct TCase
    {
        Int64 Local;
        Integer Expected;
    };
    // The id is the local time less 1257022800, kept under 2^31 and raised to at least 1001. In
    // the last row the difference is 0x7FFFFFFF + 7, which reduces to 7 and is then raised. The
    // 994 only completes 1001 and is no fixed addition, as the row with 10 also gives 1001.
    const TCase cases[] = {
        {1257022800 + 5000, 5000},     // shifted by the epoch
        {1257022800 + 10, 1001},       // 1000 or less is raised
        {500, 1001},                   // not larger than the epoch: used as it is, then raised
        {1257022800 + 0x7FFFFFFFLL + 7, 7 + 994}, // reduced below 2^31, then raised above 1000
    };
    for (const TCase &c : cases) {
        TListOnFile list(File());
        list.LocalClock = c.Local;
        EXPECT_EQ(list.GetNewGroupID(), c.Expected) << c.Local;
    }
    TListOnFile list(File());
    // The clock proposes 5000, which is taken, as is 5001, so the search goes upward to 5002.
    list.LocalClock = 1257022800 + 5000;
    list.AddGroup(QStringLiteral("a"), 5000);
    list.AddGroup(QStringLiteral("b"), 5001);
    EXPECT_EQ(list.GetNewGroupID(), 5002);
}

// The file keeps everything the list holds: groups with their looks, a bound element the
// catalogue does not know, parameters of newer versions, users with their rename texts and
// names outside Windows-1251.
TEST_F(BaseContactListTest, FileRoundTripKeepsGroupsParametersAndNames)
{
    TListOnFile list(File());
    // There is no file yet, but the call still marks the list as loaded.
    list.LoadFromFile();
    TBaseGroup *work = list.AddGroup(QStringLiteral("Работа Zoë 日本"), 5000);
    // The parameters are given with the opening bracket and the ID, as they stand in a file line.
    // The style letters "iu" come back as "ui" because they are written in a fixed order, while
    // the unknown NEWKEY has to survive untouched.
    work->SetParams(QStringLiteral("[ID=5000;FCLR=clRed;BGCLR=$00123456;CBGCLR=clWhite;FSTL=iu;BINDELEM=3:77;NEWKEY=x y;"));
    TBaseGroup *friends = list.AddGroup(QStringLiteral("Друзья"), 6000);
    list.AddUser(3001, QStringLiteral("Шеф 😀"), work, QString());
    list.AddUser(3002, QString(), work, QString());
    list.AddUser(3003, QString(), friends, QString());
    // Passing true puts the person into group 1, which is why 3004 is the last line of the text
    // below.
    list.EnsureUserExsist(3004, true);
    // Both groups were added behind the unknown-contacts group. Without the sort the line order
    // checked below would not hold.
    list.sortGroups();
    // Changed stamps the list with the current clock, so the new time must be set first to appear
    // as DATE in the header.
    list.Clock = 1700000100;
    list.Changed();
    const QStringList written = Text(list);
    EXPECT_EQ(written[0], QStringLiteral("DATE=1700000100;RCV=0;VER=2;"));
    EXPECT_EQ(written[1], QStringLiteral("[ID=5000;FCLR=clRed;BGCLR=$00123456;CBGCLR=clWhite;FSTL=ui;BINDELEM=3:77;NEWKEY=x y;]Работа Zoë 日本"));
    EXPECT_EQ(written[2], QStringLiteral("3001=Шеф 😀"));
    EXPECT_EQ(written[3], QStringLiteral("3002="));
    EXPECT_EQ(written[4], QStringLiteral("[ID=6000;]Друзья"));
    EXPECT_EQ(written.last(), QStringLiteral("3004="));
    EXPECT_EQ(Text(list, true)[0], QStringLiteral("DATE=1700000100;VER=2;"));

    const QByteArray bytes = ReadAll(File());
    // The byte order mark matters: the names here do not fit Windows-1251, and a file without the
    // mark may be an older one in that code page.
    EXPECT_TRUE(bytes.startsWith(kUtf8Bom));
    EXPECT_TRUE(bytes.contains("\r\n"));

    TListOnFile again(File());
    EXPECT_TRUE(again.LoadFromFile());
    // Comparing the complete text catches any loss in reading, including the order of groups and
    // the unknown parameter.
    EXPECT_EQ(Text(again), written);
    EXPECT_EQ(again.Version(), 2u);
    TBaseGroup *read = again.GetGroupByID(5000);
    ASSERT_NE(read, nullptr);
    // TColor keeps red in the lowest byte, so clRed is 0x0000FF.
    EXPECT_EQ(read->FontColor(), TColor(0x0000FF));
    EXPECT_EQ(read->BgColor(), TColor(0x123456));
    EXPECT_EQ(read->FontStyles(), TContactFontStyles(cfsItalic | cfsUnderline));
    EXPECT_EQ(read->BindedElementRef(), QStringLiteral("3:77"));
    EXPECT_EQ(again.GetUserByID(3001)->ElName(), QStringLiteral("Шеф 😀"));
    // The state is not in the file. It follows from the group: group 1 gives usUnknown, another
    // group usExist.
    EXPECT_EQ(again.GetUserByID(3004)->GetUserState(), usUnknown);
    EXPECT_EQ(again.GetUserByID(3003)->GetUserState(), usExist);
    EXPECT_EQ(again.GetGroupByIndex(again.GroupsCount() - 1)->ID(), CONTACT_GROUP_OTHERS);
}

TEST_F(BaseContactListTest, GroupParametersReadFromAnEmptySetAndKeepDefaultsOnBadValues)
{
    struct TCase
    {
        const char *Params;
        TColor Font;
        TContactFontStyles Styles;
        const char *Written;
    };
    // Only what differs from the defaults, black and bold, is written back, so an unreadable
    // colour disappears while an explicitly empty FSTL stays. In the sixth row spaces around the
    // key and value are dropped, 0xFF is written by its name and the ID is left out, since
    // GetParams does not return it. A piece without "=" is kept as it is.
    const TCase cases[] = {
        {"", clBlack, cfsBold, ""},
        {"FSTL=;", clBlack, 0, "FSTL=;"}, // a regular font stays regular
        {"FSTL=bsx;", clBlack, cfsBold | cfsStrikeOut, "FSTL=bs;"},
        {"FSTL=B;", clBlack, 0, "FSTL=;"}, // letters are case-sensitive
        {"FCLR=nonsense;", clBlack, cfsBold, ""},
        {"[ID=9; FCLR = $000000FF ;", 0xFF, cfsBold, "FCLR=clRed;"},
        {"FCLR=$00010203;other=1;x", 0x010203, cfsBold, "FCLR=$00010203;other=1;x;"},
    };
    TListOnFile list(File());
    for (const TCase &c : cases) {
        // Every case uses id 5000 again and expects no trace of the case before it, which shows
        // that SetParams does not add to earlier parameters.
        TBaseGroup *g = list.AddGroup(QStringLiteral("g"), 5000);
        g->SetParams(QString::fromUtf8(c.Params));
        EXPECT_EQ(g->FontColor(), c.Font) << c.Params;
        EXPECT_EQ(g->FontStyles(), c.Styles) << c.Params;
        EXPECT_EQ(g->GetParams(), QString::fromUtf8(c.Written)) << c.Params;
    }
}

TEST_F(BaseContactListTest, OlderFilesReadInWindows1251AndUsersBeforeGroupsGoToTheSystemGroup)
{
    // Gathers the tolerated irregularities: a stray character before DATE, both kinds of line end,
    // blank lines and a user line ahead of any group. The line "xyz=bad" has no numeric id and is
    // dropped, which leaves the three users counted below.
    const QString text = QStringLiteral("?DATE=10;RCV=9;VER=1;\r\n3001=Иванов\n[ID=7;]Отдел\r\n3002=\nxyz=bad\n\n[ID=1;]Прочие контакты\n3003=");
    // Written without a byte order mark, so the reader has to fall back to Windows-1251.
    WriteAll(File(), WideToCP1251(text));
    TListOnFile list(File());
    EXPECT_TRUE(list.LoadFromFile());
    EXPECT_TRUE(list.Loaded());
    EXPECT_EQ(list.FLastModContacts, 10u);
    EXPECT_EQ(list.FLastRcvContacts.load(), 9u);
    EXPECT_EQ(list.Version(), 1u);
    EXPECT_EQ(list.GetUserByID(3001)->GroupID(), CONTACT_GROUP_SYSTEM);
    EXPECT_EQ(list.GetUserByID(3001)->ElName(), QStringLiteral("Иванов"));
    EXPECT_EQ(list.GetGroupByID(7)->ElName(), QStringLiteral("Отдел"));
    EXPECT_EQ(list.GetUserByID(3002)->GroupID(), 7);
    EXPECT_EQ(list.GetUserByID(3003)->GroupID(), CONTACT_GROUP_OTHERS);
    EXPECT_EQ(list.Users().size(), 3u);
    // Loading is no change of the user's.
    EXPECT_EQ(list.Updates, 0);

    // No file: an empty list that counts as loaded.
    TListOnFile none(Dir.filePath(QStringLiteral("missing.dat")));
    // False says that nothing was read, and Loaded says that the list may be used all the same.
    // The two answers must not be confused.
    EXPECT_FALSE(none.LoadFromFile());
    EXPECT_TRUE(none.Loaded());
    EXPECT_EQ(none.GroupsCount(), 1);
}

// The merge with the server's copy, by dates and versions.
TEST_F(BaseContactListTest, ServerCopyIsMergedByDatesAndVersions)
{
    const QString v2 = QStringLiteral("DATE=900;VER=2;\r\n[ID=5;]Работа\r\n3001=Шеф\r\n[ID=1;]Прочие контакты\r\n");
    struct TCase
    {
        const char *Name;
        // The list's own state before the copy arrives: date of the last copy received, date of
        // the last local change and format version.
        Cardinal Rcv, Mod, Current;
        // The date that comes with the copy. This one decides the merge, not the DATE in the text:
        // v2 says 900, yet in the last row it is taken as a copy of 700.
        Cardinal Date;
        QString Content;
        bool Applied, Sent;
        QString Reason;
    };
    // The checks have an order. A copy of version 3 is neither applied nor answered, even with the
    // offline change of 1200 against 1100 that makes the second row send. A local change only wins
    // when it is later than the copy: 600 is after the last receipt at 500, but the copy of 700
    // still replaces it.
    const TCase cases[] = {
        {"older than the last received", 1000, 0, 2, 999, v2, false, true, QStringLiteral("дата 1000 > 999 ")},
        {"offline changes", 500, 1200, 2, 1100, v2, false, true, QStringLiteral("были offline изменения 1200 > 1100 ")},
        {"offline changes, newer format", 500, 1200, 2, 1100, QStringLiteral("DATE=1;VER=3;\n[ID=5;]x"), false, false, QString()},
        {"empty", 500, 600, 2, 700, QString(), false, true, QStringLiteral("на сервере пустой")},
        {"version 3 is left alone", 500, 600, 2, 700, QStringLiteral("DATE=1;VER=3;\n[ID=5;]Работа\n3001="), false, false, QString()},
        {"version 1 after a version 2 list", 500, 600, 2, 700, QStringLiteral("DATE=1;VER=1;\n[ID=5;]Работа\n3001="), false, true,
         QStringLiteral("версия на сервере старая 1 < 2 saved 2")},
        {"version 2", 500, 600, 2, 700, v2, true, false, QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // An applied copy is stored, so the file of one case would otherwise be loaded by the
        // next.
        QFile::remove(File());
        TListOnFile list(File());
        list.LoadFromFile();
        // A marker group that no server copy contains: it disappears exactly when the copy is
        // applied.
        list.AddGroup(QStringLiteral("Старая"), 9);
        // Set after loading and adding the group, so the dates of the case stand whatever those
        // calls recorded.
        list.FLastRcvContacts = c.Rcv;
        list.FLastModContacts = c.Mod;
        list.FCurrentVersion = c.Current;
        list.Updates = 0;
        // The setup itself may have left a change pending, which would be mistaken for one made by
        // Rcved.
        list.TakeLocalChangeForTest();
        list.Rcved(c.Date, c.Content);
        EXPECT_EQ(list.GetUserByID(3001) != nullptr, c.Applied);
        EXPECT_EQ(list.GetGroupByID(9) == nullptr, c.Applied);
        EXPECT_EQ(list.Updates > 0, c.Sent);
        EXPECT_EQ(list.LocalChangePending(), c.Sent);
        EXPECT_EQ(list.FReason, c.Reason);
        if (c.Applied) {
            EXPECT_EQ(list.FLastRcvContacts.load(), c.Date);
            // The header is skipped on both sides because its dates and RCV field differ from the
            // server's text. Everything below it must match line for line.
            EXPECT_EQ(Text(list).mid(1), v2.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).mid(1));
            // Stored, not sent back.
            EXPECT_TRUE(Utf8OrAnsiToString(ReadAll(File())).contains(QStringLiteral("3001=Шеф")));
        }
    }
}

// The server repeats the copy this list took (the user's other session pushes what it
// stored): nothing is applied or written again, and the caller is told so.
TEST_F(BaseContactListTest, TheCopyHeldIsNotAppliedOrStoredAgain)
{
    const QString v2 = QStringLiteral("DATE=900;VER=2;\r\n[ID=5;]Работа\r\n3001=Шеф\r\n[ID=1;]Прочие контакты\r\n");
    TListOnFile list(File());
    list.LoadFromFile();
    EXPECT_TRUE(list.Rcved(700, v2));
    ASSERT_TRUE(QFile::exists(File()));
    const int updates = list.Updates;
    // With the file gone, any write by the second Rcved would show up as a new file.
    ASSERT_TRUE(QFile::remove(File()));
    EXPECT_FALSE(list.Rcved(700, v2));
    EXPECT_FALSE(QFile::exists(File()));
    EXPECT_EQ(list.Updates, updates);
    EXPECT_FALSE(list.LocalChangePending());
    // A different copy of the same date is taken.
    EXPECT_TRUE(list.Rcved(700, QStringLiteral("DATE=900;VER=2;\r\n[ID=5;]Работа\r\n3001=Шеф\r\n3002=\r\n[ID=1;]Прочие контакты\r\n")));
    EXPECT_NE(list.GetUserByID(3002), nullptr);
    EXPECT_TRUE(QFile::exists(File()));
}

TEST_F(BaseContactListTest, OldFormatServerCopyIsTakenOnceAndSentBackAsVersion2)
{
    TListOnFile list(File());
    list.LoadFromFile();
    // Put into group 1 before the copy comes. The copy does not mention this person, who must
    // nevertheless stay.
    TBaseUser *stranger = list.EnsureUserExsist(3009, true);
    ASSERT_NE(stranger, nullptr);
    // Taking over the old format counts as a change made now, so this time becomes the
    // modification date and the DATE sent back.
    list.Clock = 5000;
    list.Rcved(700, QStringLiteral("DATE=1;VER=1;\n3001=\n[ID=8;]Отдел\n3002=\n"));
    // Users before the first group land in the system group; group 1 keeps its own.
    EXPECT_EQ(list.GetUserByID(3001)->GroupID(), CONTACT_GROUP_SYSTEM);
    EXPECT_EQ(list.GetUserByID(3002)->GroupID(), 8);
    EXPECT_EQ(list.GetUserByID(3009)->GroupID(), CONTACT_GROUP_OTHERS);
    // Announced once and left pending: this is what makes the list go back to the server in the
    // new format.
    EXPECT_EQ(list.Updates, 1);
    EXPECT_TRUE(list.LocalChangePending());
    EXPECT_EQ(list.FLastModContacts, 5000u);
    EXPECT_EQ(list.Version(), 2u);
    EXPECT_EQ(Text(list, true)[0], QStringLiteral("DATE=5000;VER=2;"));
}

TEST_F(BaseContactListTest, ServerCopyRenamesMovesAndDropsButKeepsUnknownContacts)
{
    TListOnFile list(File());
    list.LoadFromFile();
    TBaseGroup *a = list.AddGroup(QStringLiteral("A"), 5);
    TBaseGroup *b = list.AddGroup(QStringLiteral("B"), 6);
    list.AddUser(3001, QString(), a, QString());
    list.AddUser(3002, QString(), b, QString());
    list.AddUser(3003, QString(), b, QString());
    list.EnsureUserExsist(3009, true);
    list.sortGroups();
    list.Updates = 0;
    // The date is one second past the last local change, so the offline-change rule does not
    // refuse the copy. The copy drops group 5, renames group 6, moves 3001 into it and leaves out
    // 3003.
    list.Rcved(list.FLastModContacts + 1, QStringLiteral("DATE=1;VER=2;\n[ID=6;FSTL=i;]B новая\n3001=Шеф\n3002=\n[ID=1;]Прочие контакты\n"));
    EXPECT_EQ(list.GetGroupByID(5), nullptr);
    EXPECT_EQ(list.GetGroupByID(6)->ElName(), QStringLiteral("B новая"));
    EXPECT_EQ(list.GetGroupByID(6)->FontStyles(), TContactFontStyles(cfsItalic));
    EXPECT_EQ(list.GetUserByID(3001)->GroupID(), 6);
    EXPECT_EQ(list.GetUserByID(3001)->ElName(), QStringLiteral("Шеф"));
    // A dropped user is still found by id; only the state tells that he is no longer listed.
    EXPECT_EQ(list.GetUserByID(3003)->GetUserState(), usDeleted);
    EXPECT_EQ(list.GetUserByID(3009)->GroupID(), CONTACT_GROUP_OTHERS);
    EXPECT_EQ(list.GetGroupByID(6)->getUserByIndex(0)->ID(), 3001);
    EXPECT_EQ(list.Updates, 0);
}

TEST_F(BaseContactListTest, NotModifiedAndSentFollowTheDates)
{
    TListOnFile list(File());
    list.LoadFromFile();
    // Equal dates mean the server has everything, so the answer "not modified" calls for nothing.
    // With a local change at 200 against 100 the same answer has to trigger sending.
    list.FLastRcvContacts = 100;
    list.FLastModContacts = 100;
    list.RcvedNotMod();
    EXPECT_EQ(list.Updates, 0);
    list.FLastModContacts = 200;
    list.RcvedNotMod();
    EXPECT_EQ(list.Updates, 1);
    // After a successful send both dates take the server's value. They are equal again, so the
    // next "not modified" stays quiet, and the file is rewritten at once.
    list.Sended(300);
    EXPECT_EQ(list.FLastRcvContacts.load(), 300u);
    EXPECT_EQ(list.FLastModContacts, 300u);
    EXPECT_TRUE(ReadAll(File()).contains("DATE=300;RCV=300;VER=2;"));
}

// A sender of a message joins group 1: the file is written at once, nothing is announced,
// nothing goes to the server.
TEST_F(BaseContactListTest, UnknownSenderIsSavedWithoutSending)
{
    TListOnFile list(File());
    list.LoadFromFile();
    TBaseUser *u = list.EnsureUserExsist(3001, true);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->GetUserState(), usUnknown);
    EXPECT_EQ(list.Updates, 0);
    EXPECT_FALSE(list.LocalChangePending());
    // The modification date stays at zero, so a new sender is not taken for an offline change that
    // would block the next server copy.
    EXPECT_EQ(list.FLastModContacts, 0u);
    EXPECT_TRUE(ReadAll(File()).contains("\r\n3001="));
    // Without adding: a group-less object, found again, never listed.
    TBaseUser *partner = list.EnsureUserExsist(3002, false);
    // Such an object carries the same state as a removed user, although it was never on the list.
    EXPECT_EQ(partner->GetUserState(), usDeleted);
    EXPECT_EQ(list.EnsureUserExsist(3002, false), partner);
    EXPECT_EQ(list.Users().size(), 1u);
    // Removed users come back into group 1.
    list.DeleteUser(3001);
    EXPECT_EQ(u->GetUserState(), usDeleted);
    // The object survives the removal and is revived, so pointers to it held elsewhere stay valid.
    EXPECT_EQ(list.EnsureUserExsist(3001, true), u);
    EXPECT_EQ(u->GetUserState(), usUnknown);
    // The current user is never listed.
    list.SetCurrUser(3100);
    EXPECT_FALSE(list.CanUserBeeAdded(3100, nullptr));
}

TEST_F(BaseContactListTest, RenameRules)
{
    TListOnFile list(File());
    list.LoadFromFile();
    TBaseGroup *work = list.AddGroup(QStringLiteral("Работа"), 5000);
    list.AddGroup(QStringLiteral("Дом"), 5001);
    struct TCase
    {
        QString Name;
        QString Expected;
    };
    // The cases build on each other, since one group is renamed throughout. The first three names
    // are refused (taken, blank, 61 characters) and leave "Работа" in place. Sixty characters are
    // still accepted, and the last name is trimmed.
    const TCase cases[] = {
        {QStringLiteral("Дом"), QStringLiteral("Работа")},
        {QStringLiteral("   "), QStringLiteral("Работа")},
        {QString(61, QLatin1Char('x')), QStringLiteral("Работа")},
        {QString(60, QLatin1Char('x')), QString(60, QLatin1Char('x'))},
        {QStringLiteral("  Офис  "), QStringLiteral("Офис")},
    };
    for (const TCase &c : cases) {
        work->SetElName(c.Name);
        EXPECT_EQ(work->ElName(), c.Expected) << c.Name.toStdString();
    }
    // The system group renamed becomes the user's own group with a new id.
    list.LocalClock = 1257022800 + 7777;
    TBaseGroup *system = list.GetSystemGroup();
    system->SetElName(QStringLiteral("Коллеги"));
    // The same object changes its id, so the system id is free again and the lookup below finds
    // nothing.
    EXPECT_EQ(system->ID(), 7777);
    EXPECT_EQ(list.GetGroupByID(CONTACT_GROUP_SYSTEM), nullptr);
    // A user's rename text.
    TBaseUser *u = list.AddUser(3001, QString(), work, QString());
    u->SetElName(QStringLiteral(" Шеф "));
    EXPECT_EQ(u->ElName(), QStringLiteral("Шеф"));
    EXPECT_TRUE(list.GetIsAnyOneRenamed());
    // Drops the rename texts of all users at once.
    list.CancelRenamed();
    EXPECT_FALSE(list.GetIsAnyOneRenamed());
    // New folders take the first free number.
    EXPECT_EQ(list.AddNewFolder()->ElName(), QStringLiteral("Новая группа 1"));
    EXPECT_EQ(list.AddNewFolder()->ElName(), QStringLiteral("Новая группа 2"));
}

TEST_F(BaseContactListTest, GroupMovesNeverPassTheUnknownGroup)
{
    TListOnFile list(File());
    list.LoadFromFile();
    TBaseGroup *a = list.AddGroup(QStringLiteral("A"), 11);
    list.sortGroups();
    // Two groups: nothing moves.
    EXPECT_EQ(list.getGroupAllowMoveActions(a), 0u);
    list.runMoveGroupAction(a, cgmoMoveDown);
    EXPECT_EQ(list.GroupIndex(a), 0);
    TBaseGroup *b = list.AddGroup(QStringLiteral("B"), 12);
    TBaseGroup *c = list.AddGroup(QStringLiteral("C"), 13);
    list.sortGroups(); // A B C Прочие
    // The value is a set of bits, one for each allowed move. The first group may only go down
    // (12), the last one before group 1 only up (3), and the one between them both ways (12 + 3 =
    // 15).
    EXPECT_EQ(list.getGroupAllowMoveActions(a), 12u);
    EXPECT_EQ(list.getGroupAllowMoveActions(b), 15u);
    EXPECT_EQ(list.getGroupAllowMoveActions(c), 3u);
    EXPECT_EQ(list.getGroupAllowMoveActions(list.GetUnknownGroup()), 0u);
    const int before = list.Updates;
    list.runMoveGroupAction(c, cgmoMoveDown); // would pass group 1
    EXPECT_EQ(list.GroupIndex(c), 2);
    list.runMoveGroupAction(c, cgmoMoveTop);
    EXPECT_EQ(list.GroupIndex(c), 0);
    list.runMoveGroupAction(c, cgmoMoveBottom);
    EXPECT_EQ(list.GroupIndex(c), 2);
    list.runMoveGroupAction(a, cgmoMoveUp); // already first
    EXPECT_EQ(list.GroupIndex(a), 0);
    list.runMoveGroupAction(a, cgmoMoveDown);
    EXPECT_EQ(list.GroupIndex(a), 1);
    // Only moves that change the order are announced. C to the top gives C A B, C to the bottom
    // gives A B C, and A down gives B A C. The two refused moves add nothing.
    EXPECT_EQ(list.Updates - before, 3);
    EXPECT_EQ(list.GetGroupByIndex(3)->ID(), CONTACT_GROUP_OTHERS);
}

TEST_F(BaseContactListTest, DeletingGroupsAndCollapsedGroups)
{
    TListOnFile list(File());
    list.LoadFromFile();
    // Ids may be set before their groups exist. Each group takes its collapsed state when it is
    // added, so 12 starts closed and 11 open.
    list.SetCollapsedStrList(QStringLiteral("12"));
    TBaseGroup *a = list.AddGroup(QStringLiteral("A"), 11);
    TBaseGroup *b = list.AddGroup(QStringLiteral("B"), 12);
    EXPECT_TRUE(a->Expanded());
    EXPECT_FALSE(b->Expanded());
    EXPECT_EQ(list.GetCollapsedStrList(), QStringLiteral("12"));
    list.AddUser(3001, QStringLiteral("x"), a, QString());
    list.EnsureUserExsist(3002, true);
    list.Updates = 0;
    list.DeleteFolder(a);
    EXPECT_EQ(list.GetGroupByID(11), nullptr);
    EXPECT_EQ(list.GetUserByID(3001)->GetUserState(), usDeleted);
    // Removal also clears the rename text, so a person added again later does not come back under
    // the old name.
    EXPECT_TRUE(list.GetUserByID(3001)->ElName().isEmpty());
    // Deleting a group together with its users is announced as one change.
    EXPECT_EQ(list.Updates, 1);
    // The unknown-contacts group cannot be removed; the same call only empties it.
    list.DeleteFolder(list.GetUnknownGroup());
    EXPECT_NE(list.GetUnknownGroup(), nullptr);
    EXPECT_EQ(list.GetUnknownGroup()->UserCount(), 0);
    EXPECT_EQ(list.GetUserByID(3002)->GetUserState(), usDeleted);
    QStringList names;
    list.FillGroupNames(names, false);
    EXPECT_EQ(names, QStringList{QStringLiteral("B")});
    // True adds the unknown-contacts group. The list of names is filled anew and not appended to,
    // or there would be three names here.
    list.FillGroupNames(names, true);
    EXPECT_EQ(names.size(), 2);
}

// Group 1 is cleaned once 30 of its contacts are unimportant and silent for 30 days; the
// ids reach the history query as bound values.
TEST_F(BaseContactListTest, UnknownGroupIsCleanedFromTheHistoryDatabase)
{
    TADOSimpleBridge db(Dir.filePath(QStringLiteral("history.mdb")));
    ASSERT_TRUE(db.TryOpenDB(false));
    ASSERT_TRUE(db.ExecuteSQL(QStringLiteral("CREATE TABLE MSGS (MSG_SER_ID INTEGER NOT NULL, MSG_NUM_ID INTEGER NOT NULL, "
                                             "USER_ID INTEGER, MSG_DATE INTEGER, PRIMARY KEY (MSG_SER_ID, MSG_NUM_ID))")));
    const Cardinal now = 1700000000;
    // 2592000 is 30 days of 86400 seconds. A last message exactly that old already counts as
    // silence.
    const Cardinal old = now - 2592000;
    struct TCase
    {
        int OldSilent;    // unimportant and silent for 30 days
        int Recent;       // unimportant, wrote within 30 days
        int Important;    // known to the user
        bool Cleaned;
    };
    // The threshold of 30 counts only contacts that are both unimportant and silent. In the last
    // row 35 people are in the group but just 25 qualify, so nobody goes. Once it is reached, only
    // those who qualify are removed: the third row keeps 2 + 3 = 5.
    const TCase cases[] = {
        {29, 1, 0, false}, // 30 users, 29 qualify
        {30, 0, 0, true},
        {30, 2, 3, true},
        {25, 0, 10, false},
    };
    // Runs on through all cases, because they share one database. It serves as the message key and
    // spreads the user ids: the first case ends with 16, so the second starts at 11600, clear of
    // 10000 to 10029.
    int serial = 0;
    for (const TCase &c : cases) {
        QFile::remove(File());
        TListOnFile list(File());
        list.LoadFromFile();
        list.History = &db;
        list.Clock = now;
        Integer id = 10000 + serial * 100;
        // Adds one person to group 1 and returns the id used. A date of 0 means that no message is
        // stored at all.
        auto add = [&](Cardinal aLastDate) {
            list.EnsureUserExsist(static_cast<Cardinal>(id), true);
            if (aLastDate)
                db.ExecuteSQL(QStringLiteral("INSERT INTO MSGS VALUES (?, ?, ?, ?)"), QString(),
                              {QVariant(++serial), QVariant(1), QVariant(id), QVariant(aLastDate)});
            return id++;
        };
        for (int i = 0; i < c.OldSilent; ++i)
            add(i % 2 ? old : 0);
        for (int i = 0; i < c.Recent; ++i)
            add(now - 100);
        for (int i = 0; i < c.Important; ++i)
            list.Important.push_back(add(0));
        const int before = list.GetUnknownGroup()->UserCount();
        list.CleanUnimportantUsers();
        // The time is noted even when too few qualify and nobody is removed.
        EXPECT_EQ(list.LastTimeCleaned(), now);
        EXPECT_EQ(list.GetUnknownGroup()->UserCount(), c.Cleaned ? c.Recent + c.Important : before) << c.OldSilent;
        ++serial;
    }
    // Switched off: nothing runs.
    TListOnFile off(File());
    off.LoadFromFile();
    off.History = &db;
    off.SetNeedToCleanUnknownFolder(false);
    off.CleanUnimportantUsers();
    // Zero means that no clean-up has run yet.
    EXPECT_EQ(off.LastTimeCleaned(), 0u);
    // Switching it on cleans at once; the hourly tick cleans again only after a day.
    off.Clock = now;
    off.SetNeedToCleanUnknownFolder(true);
    EXPECT_EQ(off.LastTimeCleaned(), now);
    TMessage hour{RM_NEW_HOUR, 0, 0, 0};
    // One second short of a day, so this tick must do nothing. The next one, at exactly 86400
    // seconds, cleans again.
    off.Clock = now + 86399;
    off.DoKYTMessage(nullptr, hour);
    EXPECT_EQ(off.LastTimeCleaned(), now);
    off.Clock = now + 86400;
    off.DoKYTMessage(nullptr, hour);
    EXPECT_EQ(off.LastTimeCleaned(), now + 86400);
}

TEST_F(BaseContactListTest, UsersFreedLeaveTheirMemoryToTheUsersMadeNext)
{
    // A file of 1000 users, enough to show reuse of memory as a rule and not as a coincidence of a
    // few addresses.
    QStringList lines{QStringLiteral("DATE=1;RCV=1;VER=2;"), QStringLiteral("[ID=5000;]Отдел")};
    for (int id = 100; id < 1100; ++id)
        lines << QStringLiteral("%1=").arg(id);
    WriteAll(File(), kUtf8Bom + lines.join(QStringLiteral("\r\n")).toUtf8());
    TListOnFile list(File());
    // Collects addresses in a set, so the comparison ignores which user got which place.
    auto addresses = [&list] {
        std::set<const void *> made;
        for (const auto &u : list.Users())
            made.insert(u.get());
        return made;
    };
    ASSERT_TRUE(list.LoadFromFile());
    const std::set<const void *> first = addresses();
    ASSERT_EQ(first.size(), 1000u);
    list.ClearContactList();
    ASSERT_TRUE(list.LoadFromFile());
    // Equal sets mean that the second load took no new memory for users and left none of the old
    // unused.
    EXPECT_EQ(addresses(), first);
    // The current user's entry comes from the same memory and goes back to it.
    list.SetCurrUser(7);
    EXPECT_EQ(list.CurrUser()->ID(), 7);
    list.SetCurrUser(8);
    EXPECT_EQ(list.CurrUserID(), 8u);
}

TEST_F(BaseContactListTest, BlankLinesOfAnyWhiteSpaceAreSkipped)
{
    // The third case mixes line ends: a lone carriage return ends a line too, so 101 and 102 are
    // two users. The fourth has blanks around the id and the name, which must not prevent the line
    // from being read.
    const struct
    {
        const char *Text;
        int Users;
    } cases[] = {
        {"DATE=1;\r\n[ID=5000;]A\r\n100=\r\n\r\n101=x\r\n", 2},
        {"DATE=1;\r\n[ID=5000;]A\r\n  \t \r\n100=\r\n \r\n", 1},
        {"DATE=1;\n[ID=5000;]A\n \n\n100=\n101=\r102=", 3},
        {"DATE=1;\r\n[ID=5000;]A\r\n 100 = y \r\n", 1},
    };
    for (const auto &c : cases) {
        WriteAll(File(), kUtf8Bom + QByteArray(c.Text));
        TListOnFile list(File());
        ASSERT_TRUE(list.LoadFromFile());
        EXPECT_EQ(static_cast<int>(list.Users().size()), c.Users) << c.Text;
    }
    // The count alone would not show whether the blanks ended up in the name, so the last text is
    // read once more and the name checked.
    WriteAll(File(), kUtf8Bom + QByteArray("DATE=1;\r\n[ID=5000;]A\r\n 100 = y \r\n"));
    TListOnFile list(File());
    ASSERT_TRUE(list.LoadFromFile());
    ASSERT_NE(list.GetUserByID(100), nullptr);
    EXPECT_EQ(list.GetUserByID(100)->ElName(), QStringLiteral("y"));
}

namespace {

// A view that notes the users whose picture was asked again (a status taken anew).
class TRefreshedUsers : public TContactListView
{
public:
    void ContactVisibilityChanged(TBaseContact *) override {}
    void ContactRepaint(TBaseContact *) override {}
    void ContactRemoved(TBaseContact *) override {}
    void Resort() override {}
    // The list asks for the picture when it takes a person's status, so noting the id here records
    // exactly that. The -1 returned stands for no picture.
    Integer UserImageIndex(TBaseUser *aUser) override
    {
        Refreshed.insert(aUser->ID());
        return -1;
    }
    std::set<Integer> Refreshed;
};

} // namespace

TEST_F(BaseContactListTest, ChangedPeopleOnTheListTakeTheirStatusWhateverTheSizeOfTheNotice)
{
    // The users catalogue's notice names the changed people; the people of the list among
    // them (never the signed-in user) take their status again, and no one else, whether the
    // notice is short or names the whole catalogue (a first sign-in).
    struct TCase
    {
        const char *Name;
        int Changed; // the first n people of the catalogue's 300 change
    };
    // The list holds 1, 8, 15 and so on, and 1 is the signed-in user. Two changes therefore touch
    // nobody, 100 changes touch the 14 ids from 8 to 99, and all 300 touch the 42 ids from 8 to
    // 295.
    const TCase cases[] = {{"two people", 2}, {"a third", 100}, {"everyone", 300}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TListOnFile list(File());
        TRefreshedUsers view;
        list.SetView(&view);
        TBaseCatalog users(nullptr, 2);
        for (int id = 1; id <= 300; ++id)
            users.AddElement(id, QStringLiteral("Сотрудник %1").arg(id), QString(), 0);
        // On the list: every 7th person, one who is in no catalogue, and the user himself.
        for (int id = 1; id <= 300; id += 7)
            list.AddUser(id, QString(), nullptr, QString());
        // Never part of a notice, so this person must not be refreshed even when the whole
        // catalogue changes.
        list.AddUser(5000, QString(), nullptr, QString());
        list.SetCurrUser(1);
        // Adding people and setting the current user may already have asked for pictures. Only
        // requests caused by the notice are to count.
        view.Refreshed.clear();

        // The bracket gathers the single changes, so the list hears of them together when
        // EndUpdate closes it.
        users.BeginUpdate();
        for (int id = 1; id <= c.Changed; ++id)
            users.DoChangeElement(users.GetElementByID(id));
        users.EndUpdate();

        std::set<Integer> expected;
        // Starts at 8 to leave out the signed-in user, whose id 1 is on the list and changes in
        // every case.
        for (int id = 8; id <= c.Changed; id += 7)
            expected.insert(id);
        EXPECT_EQ(view.Refreshed, expected);
        // The view is declared after the list and so is destroyed first. Detaching it keeps the
        // list from holding a dangling pointer during its own destruction.
        list.SetView(nullptr);
    }
}
