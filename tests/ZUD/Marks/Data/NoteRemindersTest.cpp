// Note reminders, attention and the hot bar's note menus: the reminder check on a clock of
// the test's own (announced once, next check, retry while the reminders are synchronised, a
// notice taken down), the most urgent attention level, the menus' entries and their item
// names parsed back; deleted notes are never listed nor announced; a note's launcher.
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/Data/NoteDesktops.h"
#include "ZUD/Marks/Data/NoteMenus.h"
#include "ZUD/Marks/Data/NoteShellLink.h"

#include "SDK/KYTHandler.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/UnitHistory.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

// The moment handed to the reminder check as its WParam. It is separate from Clock, which feeds
// NoteClock and the content dates, so each expected next check can be written as an offset from
// this value.
constexpr Cardinal kRemindNow = 1800000000;

// Runs a real TControlNotepad on a history database in a temporary directory, with its window
// callbacks replaced by recorders. A test makes notes through Note(), sends a message through
// Message() and then compares the result and the recorded calls. Dir is declared before Db and
// Notes, so it is destroyed after both of them.
class NoteRemindersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The container is set before HoldOnlineObjects(), after which RemindObject() has to
        // exist. The tests dereference that object unchecked, and a fatal failure in SetUp keeps
        // the test body from running.
        SetOnlineObjContainer(&Objects);
        Db.OnUserChanged(Dir.path(), 1001, false);
        // Each reading moves the clock on by one, so two readings never give the same time.
        Notes.NoteClock = [this] { return Clock++; };
        Notes.SetBridge(Db.Bridge());
        Notes.HoldOnlineObjects();
        ASSERT_NE(Notes.RemindObject(), nullptr);
        Notes.AddReminderInformer = [this](Cardinal aID, const QString &aText) { Announced.emplace_back(aID, aText); };
        Notes.RemoveReminderInformer = [this](Cardinal aID) { Removed.push_back(aID); };
        Notes.SetRemindBlinking = [this](bool aOn) { Blinking = aOn; };
        // Records the call and returns no editor. The id is kept rather than the pointer, so
        // expectations can be written as plain tuples.
        Notes.OpenEditorOf = [this](TOneNote *aNote, bool aMinimized, Cardinal aArchDate, bool aPreview) {
            Opened.emplace_back(aNote->ID(), aMinimized, aArchDate, aPreview);
            return nullptr;
        };
        // Keeps a copy of the entries and replaces the previous menu. A test that expects no menu
        // must clear Menu first, or it would see the entries of the last one.
        Notes.FillHotBarMenu = [this](WPARAM aButton, const std::vector<TNoteMenuEntry> &aEntries) {
            MenuButton = aButton;
            Menu = aEntries;
        };
    }
    void TearDown() override
    {
        // The bridge and the global container pointer are taken back while Db and Objects are
        // still alive, since the members are destroyed only after TearDown.
        Notes.SetBridge(nullptr);
        SetOnlineObjContainer(nullptr);
    }
    // Makes a yellow note and stores its caption and a short BBCode text, so it has content in the
    // database too. Storing is checked with EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    TOneNote *Note(const QString &aCaption, Integer aDesktop = 0)
    {
        TOneNote *n = Notes.OnCreateNewNote(ncYellow, aDesktop, nullptr, nullptr, nullptr, false, QString(), QString());
        EXPECT_TRUE(Notes.ADOStoreNoteContent(n, static_cast<Cardinal>(Clock), kNoteContentBBCode, aCaption,
                                              QStringLiteral("text"), true));
        return n;
    }
    // Sends one message straight to the notepad's handler. aResult is put in beforehand, as if an
    // earlier receiver had already answered, and the returned value is what the handler left
    // there.
    LRESULT Message(UINT aMsg, WPARAM aWParam, LRESULT aResult = 0)
    {
        TMessage m;
        m.Msg = aMsg;
        m.WParam = aWParam;
        m.Result = aResult;
        Notes.OnKYTMessage(nullptr, m);
        return m.Result;
    }
    QStringList MenuNames() const
    {
        QStringList names;
        // A submenu is written with its caption, any other entry with the index of the submenu it
        // belongs to, or -1 at the top level. So "5:-" is a separator inside the submenu that
        // stands at Menu[5].
        for (const TNoteMenuEntry &e : Menu)
            names << QStringLiteral("%1:%2").arg(e.Kind == nmeSubMenu ? e.Caption : QString::number(e.SubMenu), e.Name);
        return names;
    }

    QTemporaryDir Dir;
    TOnlineObjContainer Objects;
    THistoryDatabase Db;
    TControlNotepad Notes;
    Int64 Clock = 500000000;
    std::vector<std::pair<Cardinal, QString>> Announced;
    std::vector<Cardinal> Removed;
    // Note id, minimised, archive date, preview: the arguments of OpenEditorOf in their order.
    std::vector<std::tuple<Cardinal, bool, Cardinal, bool>> Opened;
    // Holds only the last value given, not how often it was set.
    bool Blinking = false;
    WPARAM MenuButton = 0;
    std::vector<TNoteMenuEntry> Menu;
};

} // namespace

// Three times matter here: first is 5 s overdue, second comes due in 100 s, and deleted is overdue
// by 50 s but must never show up. The same notes then go through later checks, so each step
// depends on what the earlier ones announced.
TEST_F(NoteRemindersTest, DueRemindersAreAnnouncedOnceAndTheNextCheckComesWhenTheNextOneIsDue)
{
    TOneNote *first = Note(QStringLiteral("Позвонить"));
    TOneNote *second = Note(QStringLiteral("Отчёт"));
    TOneNote *deleted = Note(QStringLiteral("Удалённая"));
    Note(QStringLiteral("Без напоминания"));
    first->SetDateRemind(kRemindNow - 5);
    second->SetDateRemind(kRemindNow + 100);
    deleted->SetDateRemind(kRemindNow - 50);
    // The reminder's own text lives in a tag of the reminders object, named "xmsg" plus the note
    // id. It holds angle brackets, an ampersand and quotes to prove that escaping brings it back
    // unchanged.
    Notes.RemindObject()->Tags().SetTagEscapeValue(QStringLiteral("xmsg") + QString::number(first->ID()),
                                                   QStringLiteral("Позвонить <в банк> & \"Ромашку\""));
    Notes.DeleteNote(deleted);
    deleted->SetDateRemind(kRemindNow - 50); // what a late tag could still leave on it

    // The result is the time of the next check. Only second lies ahead, so it is its time,
    // kRemindNow + 100.
    EXPECT_EQ(Message(RM_TIMER_REMIND_UPDATE, kRemindNow), static_cast<LRESULT>(kRemindNow + 100));
    ASSERT_EQ(Announced.size(), 1u);
    EXPECT_EQ(Announced[0].first, first->ID());
    EXPECT_EQ(Announced[0].second, QStringLiteral("Позвонить <в банк> & \"Ромашку\""));
    EXPECT_TRUE(Blinking);
    EXPECT_TRUE(Opened.empty()); // no message-window manager asked for editors

    // Once per reminder time: the next check announces only the second one.
    Notes.EnsureNewMsgFormExsist = [] { return true; };
    // A reminder is due at its exact second, not just after it. Nothing is left ahead then, so the
    // next check falls back to one hour, 3600 s.
    EXPECT_EQ(Message(RM_TIMER_REMIND_UPDATE, kRemindNow + 100), static_cast<LRESULT>(kRemindNow + 100 + 3600));
    ASSERT_EQ(Announced.size(), 2u);
    // A reminder without a text of its own says which note it is.
    EXPECT_EQ(Announced[1], std::make_pair(second->ID(), QStringLiteral("Заметка \"Отчёт\"")));
    // Only second gets an editor, opened minimised. The first one is still due, but it was
    // announced in the earlier check and is not taken up again.
    ASSERT_EQ(Opened.size(), 1u);
    EXPECT_EQ(Opened[0], std::make_tuple(second->ID(), true, Cardinal(0), false));

    // Moved ahead: no longer due, its notice goes, it comes again at its new time.
    first->SetDateRemind(kRemindNow + 500);
    EXPECT_EQ(Message(RM_TIMER_REMIND_UPDATE, kRemindNow + 101), static_cast<LRESULT>(kRemindNow + 500));
    EXPECT_EQ(Removed, std::vector<Cardinal>{first->ID()});
    EXPECT_TRUE(Blinking); // the second is still due

    // While the reminders object is being synchronised: again in 20 s, nothing announced.
    Notes.RemindObject()->ObjState().Include(ooGoOnline);
    // By now first, moved to +500, is due. The flag alone holds it back, and the retry is at 600 +
    // 20 = 620.
    EXPECT_EQ(Message(RM_TIMER_REMIND_UPDATE, kRemindNow + 600), static_cast<LRESULT>(kRemindNow + 620));
    EXPECT_EQ(Announced.size(), 2u);
    Notes.RemindObject()->ObjState().Exclude(ooGoOnline);
    // The same moment asked again without the flag announces first for the third entry: its new
    // time counts as a new reminder, although the note was announced before.
    EXPECT_EQ(Message(RM_TIMER_REMIND_UPDATE, kRemindNow + 600), static_cast<LRESULT>(kRemindNow + 600 + 3600));
    EXPECT_EQ(Announced.size(), 3u);

    // No reminder left in the future and none due: an hour later, blinking off.
    first->SetDateRemind(0);
    // A reminder time of 0 means the note has none.
    second->SetDateRemind(0);
    EXPECT_EQ(Message(RM_TIMER_REMIND_UPDATE, kRemindNow + 700), static_cast<LRESULT>(kRemindNow + 700 + 3600));
    EXPECT_FALSE(Blinking);
    EXPECT_EQ(Announced.size(), 3u);
    for (const auto &a : Announced)
        EXPECT_NE(a.first, deleted->ID());
}

// A smaller number is a more urgent level and 0 means no attention, so the answer is the smallest
// level above 0 among the notes that are not deleted.
TEST_F(NoteRemindersTest, TheMostUrgentLevelAndTheAttentionMenu)
{
    TOneNote *important = Note(QStringLiteral("Важная"));
    TOneNote *marked = Note(QStringLiteral("Помеченная"));
    TOneNote *deleted = Note(QStringLiteral("Удалённая"));
    important->SetAttention(2);
    marked->SetAttention(3);
    deleted->SetAttention(1);
    Notes.DeleteNote(deleted);
    // Set again after the deletion, so the note must be left out for being deleted and not because
    // its level was cleared. Counted in, it would turn the answer 2 into 1.
    deleted->SetAttention(1);

    EXPECT_EQ(Message(RM_GET_COUNT_ATTANTION_ON, 0), 2);
    // A smaller level a contact already gave stays; a larger one gives way.
    EXPECT_EQ(Message(RM_GET_COUNT_ATTANTION_ON, 0, 1), 1);
    EXPECT_EQ(Message(RM_GET_COUNT_ATTANTION_ON, 0, 3), 2);

    // The notes' own button adds one to the value that came in, 4 to 5. A button that is not
    // theirs leaves it at 4.
    EXPECT_EQ(Message(RM_UPDATE_HOTBTN_POPUP_MENU, kNoteAttentionHotButton, 4), 5);
    EXPECT_EQ(MenuButton, kNoteAttentionHotButton);
    // Two levels, each with one note and a closing line. The line carries the level of the notes
    // above it.
    ASSERT_EQ(Menu.size(), 4u);
    const QString imp = QStringLiteral("miOpenNoteByID_") + QString::number(important->ID());
    const QString mrk = QStringLiteral("miOpenNoteByID_") + QString::number(marked->ID());
    EXPECT_EQ(Menu[0].Name, imp);
    EXPECT_EQ(Menu[0].Level, 2);
    EXPECT_EQ(Menu[0].Caption, QStringLiteral("Важная"));
    EXPECT_EQ(Menu[1].Kind, nmeLine);
    EXPECT_EQ(Menu[1].Level, 2);
    EXPECT_EQ(Menu[2].Name, mrk);
    EXPECT_EQ(Menu[2].Level, 3);
    EXPECT_EQ(Menu[3].Kind, nmeLine);

    // Other buttons are not the notes'.
    Menu.clear();
    EXPECT_EQ(Message(RM_UPDATE_HOTBTN_POPUP_MENU, 9, 4), 4);
    EXPECT_TRUE(Menu.empty());

    important->SetAttention(0);
    marked->SetAttention(0);
    EXPECT_EQ(Message(RM_GET_COUNT_ATTANTION_ON, 0), 0);
}

// The desktops are made in the opposite order to the one expected, and one note is deleted, so
// neither creation order nor a deleted note can slip into the menu unnoticed.
TEST_F(NoteRemindersTest, TheDesktopMenuListsEachDesktopByCaption)
{
    Notes.Desktops().EnsureDesktopByID(20, QStringLiteral("Работа"));
    Notes.Desktops().EnsureDesktopByID(10, QStringLiteral("Дом"));
    TOneNote *b = Note(QStringLiteral("Б"));
    TOneNote *a2 = Note(QStringLiteral("А"));
    TOneNote *a1 = Note(QStringLiteral("А")); // the same caption, made later
    TOneNote *work = Note(QStringLiteral("Смета"), 20);
    TOneNote *gone = Note(QStringLiteral("Удалённая"), 20);
    Notes.DeleteNote(gone);
    work->SetDateRemind(kRemindNow);

    Message(RM_UPDATE_HOTBTN_POPUP_MENU, kNoteDesktopHotButton);
    EXPECT_EQ(MenuButton, kNoteDesktopHotButton);
    const QString id = QStringLiteral("miOpenNoteByID_");
    // Entries 0 to 4 belong to the default desktop and stand at the top level: create, line, then
    // its notes by caption, with the earlier made of two equal captions first. Entry 5 is the
    // submenu of desktop 10, so its items carry 5; entry 8 is that of desktop 20, so its items
    // carry 8.
    EXPECT_EQ(MenuNames(), (QStringList{QStringLiteral("-1:miCreateNoteInDesc_0"), QStringLiteral("-1:-"),
                                        QStringLiteral("-1:") + id + QString::number(a2->ID()),
                                        QStringLiteral("-1:") + id + QString::number(a1->ID()),
                                        QStringLiteral("-1:") + id + QString::number(b->ID()),
                                        QStringLiteral("Дом:miNoteDesc_10"), QStringLiteral("5:miCreateNoteInDesc_10"),
                                        QStringLiteral("5:-"), QStringLiteral("Работа:miNoteDesc_20"),
                                        QStringLiteral("8:miCreateNoteInDesc_20"), QStringLiteral("8:-"),
                                        QStringLiteral("8:") + id + QString::number(work->ID())}));
    EXPECT_EQ(Menu[0].Caption, QStringLiteral("Создать заметку"));
    // The last entry is the note with a reminder time, which is what puts the alarm mark on it.
    EXPECT_TRUE(Menu.back().AlarmOverlay);
    EXPECT_FALSE(Menu[2].AlarmOverlay);
}

TEST_F(NoteRemindersTest, MenuItemNamesAreParsedBack)
{
    TOneNote *note = Note(QStringLiteral("Заметка"));
    TOneNote *deleted = Note(QStringLiteral("Удалённая"));
    Notes.DeleteNote(deleted);
    Notes.Desktops().EnsureDesktopByID(30, QStringLiteral("Временный"));
    TNoteDesktop *temp = Notes.Desktops().GetDesktopByID(30);
    const QString id = QString::number(note->ID());
    struct
    {
        QString Name;
        // The expected editor calls. An empty list means the name must be ignored: an id that is
        // not a number, a deleted or unknown note, a foreign prefix, or a missing underscore
        // before the id.
        std::vector<std::tuple<Cardinal, bool, Cardinal, bool>> Opens;
    } const cases[] = {
        {QStringLiteral("miOpenNoteByID_") + id, {{note->ID(), false, 0, false}}},
        {QStringLiteral("miOpenNoteArchByDate_") + id + QStringLiteral("_777"), {{note->ID(), false, 777, true}}},
        {QStringLiteral("miOpenNoteByID_x") + id, {}},
        {QStringLiteral("miOpenNoteByID_") + QString::number(deleted->ID()), {}},
        {QStringLiteral("miOpenNoteByID_999"), {}},
        {QStringLiteral("miSomethingElse_") + id, {}},
        {QStringLiteral("miOpenNoteByID") + id, {}},
        {QString(), {}},
    };
    for (const auto &c : cases) {
        Opened.clear();
        Notes.OnNoteMenuItemClick(c.Name);
        EXPECT_EQ(Opened, c.Opens) << c.Name.toStdString();
    }

    // A create item: a blue text note on its desktop, or on the default one when the desktop
    // was deleted after the menu was made.
    Notes.OpenNoteEditor = [this](TOneNote *aNote) { Opened.emplace_back(aNote->ID(), false, 0, false); };
    // New notes are added at the end, so the two made below are found at before and before + 1.
    const int before = Notes.Notes().Count();
    Notes.OnNoteMenuItemClick(QStringLiteral("miCreateNoteInDesc_30"));
    // The item's name still says 30 when it is clicked again, as in a menu that was built before
    // the deletion.
    Notes.DeleteDesktop(temp);
    Notes.OnNoteMenuItemClick(QStringLiteral("miCreateNoteInDesc_30"));
    ASSERT_EQ(Notes.Notes().Count(), before + 2);
    const TOneNote *onTemp = Notes.Notes().GetItem(before);
    const TOneNote *onDefault = Notes.Notes().GetItem(before + 1);
    // The first note keeps its desktop id even though that desktop has been deleted since.
    EXPECT_EQ(onTemp->DesktopID(), 30);
    EXPECT_EQ(onDefault->DesktopID(), 0);
    EXPECT_EQ(onDefault->Color(), ncBlue);
    EXPECT_FALSE(onDefault->NoteIsLink());
}

TEST_F(NoteRemindersTest, ANotesLauncherOpensItsEditorInThisProgram)
{
    const struct
    {
        const char *Caption;
        const char *Name;
    } names[] = {{"Отчёт: март/апрель?", "Отчёт  март апрель "}, {"a\\b*c\"d<e>f|g", "a b c d e f g"}, {"", "Название не указано"},
                 {"  ", "Название не указано"}};
    // Each character that is unfit for a file name becomes one space, and nothing is trimmed: the
    // colon and the space after it give two spaces, and the final question mark leaves one at the
    // end. A caption that is empty or only spaces gets the fixed name instead.
    for (const auto &n : names)
        EXPECT_EQ(NoteShellLinkName(QString::fromUtf8(n.Caption)), QString::fromUtf8(n.Name)) << n.Caption;

    TOneNote *note = Note(QStringLiteral("Банк"));
    note->SetColor(ncRed);
    QTemporaryDir place;
    const QString program = QCoreApplication::applicationFilePath();
    QString made;
    QString error;
    // The path is given without an extension, and the one that was really written comes back in
    // made.
    ASSERT_TRUE(CreateNoteShellLink(*note, program, place.filePath(QStringLiteral("Банк")), QString(), made, error));
    EXPECT_EQ(made, place.filePath(QStringLiteral("Банк.desktop")));
    QFile file(made);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Program and argument are quoted separately, so spaces in the path do not split it. The
    // newlines in the pattern make it match a whole line.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"%1\" \"-EDITNOTE=%2\"\n").arg(program).arg(note->ID()))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=ZZZ_NOTE_C3\n")));
    EXPECT_TRUE(error.isEmpty());

    // The folder does not exist and is not created. The name already ends in .desktop, and the
    // message shows it without a second extension.
    const QString nowhere = place.filePath(QStringLiteral("missing/Банк.desktop"));
    EXPECT_FALSE(CreateNoteShellLink(*note, program, nowhere, QString(), made, error));
    // made still held the path of the launcher above, so a failure has to empty it.
    EXPECT_TRUE(made.isEmpty());
    EXPECT_EQ(error, QStringLiteral("Не удалось создать ярлык \"%1\"").arg(nowhere));
}

TEST_F(NoteRemindersTest, LevelOneNotesAskedForBeforeTheHistoryOpenRightAfterIt)
{
    TOneNote *urgent = Note(QStringLiteral("Срочно"));
    TOneNote *later = Note(QStringLiteral("Потом"));
    urgent->SetAttention(1);
    later->SetAttention(2);
    ASSERT_NE(Notes.OnlineState(), nosOnline);
    // The notepad is not online yet, so the request is only remembered.
    Message(RM_GO_ALL_ATTANTION_ON, 1);
    EXPECT_TRUE(Opened.empty());
    // The note history arrives (nothing new in it).
    auto job = std::make_shared<TCustomShortMsgJob>(TNotifyCallBackEvent(), TJobNotifyEvent());
    bool freeOnFinish = true;
    Notes.OnHistoryReceived(job, freeOnFinish);
    EXPECT_EQ(Notes.OnlineState(), nosOnline);
    using TOpen = std::tuple<Cardinal, bool, Cardinal, bool>;
    // Only the level 1 note opens, in a normal window. The level 2 note is left alone.
    EXPECT_EQ(Opened, std::vector<TOpen>{TOpen(urgent->ID(), false, 0, false)});
    // Once only.
    Opened.clear();
    // The first arrival used up the request, so a second history opens nothing.
    Notes.OnHistoryReceived(job, freeOnFinish);
    EXPECT_TRUE(Opened.empty());
}
