// The notepad window over a real notes store: a tab per desktop, placed notes keep their
// cells and unplaced ones come after them, a note moved to another desktop elsewhere leaves
// the shown desktop and appears on its own, the table sorted by size with two clicks, three
// notes deleted after one question, the archive submenu of the ten newest versions, the
// reminder picture (blinking when due, steady when still to come), dropped files and
// addresses becoming link notes, and link notes opened only through the link opener.
#include "ZUD/Marks/FormNotepad.h"
#include "ZUD/Marks/Data/NoteShellLink.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/SyncBlinker.h"
#include "SDK/KYTHandler.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/ui/Clipboard.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/DesktopControl.h"
#include "ZUD/Marks/FormNewMyNote.h"
#include "ZUD/Marks/WTTabBar.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/Messages.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowServices.h"
#include "tests/SDK/QStringPrinter.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/UnitOnlineObj.h"
#include "tests/TCPClient/SessionFixture.h"
#include "tests/support/ChildMode.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QMimeData>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

using namespace kyttest;

namespace {

// The id of the second desktop. It also opens the text form of a note's place, which is why the
// crash test looks for "1500:".
constexpr Integer kSecondDesk = 1500;

// A notes store on a database in a temporary folder, with its clock, its link opener and its
// editor under the test's control. Tests make notes with Note, show the window with Open, and then
// act through clicks and keys on the widgets, comparing both the window and the store.
struct FormNotepadTest : ::testing::Test
{
    TScopedServices<TSDKServices, TWindowServices, TControlsServices, TRichViewServices, TSDKUIServices, TUIServicesSet,
                    TSessionServices, TCatalogServices, TMarksDataServices>
        Services;
    TScopedScreen FixedScreen{{MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}, 96};
    // Declared before the database and the store, so the folder is removed after both have been
    // destroyed.
    QTemporaryDir Dir;
    THistoryDatabase Db;
    std::unique_ptr<TControlNotepad> Notes;
    // The store's time in seconds. It moves when Note adds one, so reminders can be set exactly a
    // day before or after it.
    Int64 Clock = 500000;
    // Targets handed to the link opener, in order. Nothing is launched on the test machine.
    std::vector<QString> Opened;
    // Keeps the editor and the notepad window connected to the store until TearDown resets it.
    THookRegistrations NoteHooks;

    void SetUp() override
    {
        Db.OnUserChanged(Dir.path(), 1001, false);
        Notes = std::make_unique<TControlNotepad>();
        // Read through the fixture at each call, so a later change of Clock is seen by the store
        // at once.
        Notes->NoteClock = [this] { return Clock; };
        Notes->SetBridge(Db.Bridge());
        Notes->OpenLinkTarget = [this](const QString &aTarget, const TNoteIconRec &) { Opened.push_back(aTarget); };
        NoteHooks += InstallNoteEditor(Notes.get());
        NoteHooks += InstallNotepadWindow(Notes.get());
        // Notes are made here without their editor opening.
        Notes->OpenNoteEditor = nullptr;
        // The second desktop exists before any window opens, so Open finds two tabs. The default
        // desktop needs no such step.
        TNoteDesktop *second = Notes->Desktops().EnsureDesktopByID(kSecondDesk, QStringLiteral("Второй"));
        second->FCaption = QStringLiteral("Второй");
    }
    void TearDown() override
    {
        // The hooks were installed with a pointer to the store, so they are released while the
        // store is still alive.
        NoteHooks.Reset();
        Notes.reset();
        DoneKYTHandler();
        FreeResourceImages();
    }
    // A text note (not through the editor) with a text of aSize characters.
    TOneNote *Note(const QString &aCaption, Integer aDesk, TDesktopCoord aCell, int aSize = 10)
    {
        // Gives every note its own time, one second after the one before, so no two notes made
        // here share a content date.
        ++Clock;
        // The cell goes in by pointer. A coordinate of -1 in all three parts stands for a note
        // without a place, which the window then puts into a free cell.
        TOneNote *note = Notes->OnCreateNewNote(ncYellow, aDesk, nullptr, nullptr, &aCell, false, QString(), QString());
        EXPECT_TRUE(note);
        EXPECT_TRUE(Notes->ADOStoreNoteContent(note, static_cast<Cardinal>(Clock), kNoteContentBBCode, aCaption,
                                               QString(aSize, QLatin1Char('x')), true));
        return note;
    }
    TFormNotepad *Open()
    {
        TFormNotepad *w = ShowNoteDesktop(Notes.get());
        // The timer would change the reminder pictures between two grabs. With it off, the phase
        // changes just when a test sends the blink message.
        w->RemindBlink()->SetEnabled(false);
        QApplication::processEvents();
        return w;
    }
    // Turns the notes into their captions, so a failed comparison prints names in their order and
    // not addresses.
    static std::vector<QString> Captions(const std::vector<TOneNote *> &aNotes)
    {
        std::vector<QString> out;
        for (TOneNote *n : aNotes)
            out.push_back(n->Caption());
        return out;
    }
    // Clicks the middle of the tab's drawn rectangle, the way a user changes desktops, and lets
    // the resulting events run before returning.
    static void ClickTab(TWTTabBar *aBar, Integer aIndex)
    {
        const TRect r = aBar->Tab(aIndex)->DisplayRect();
        QTest::mouseClick(aBar->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2));
        QApplication::processEvents();
    }
    static void ClickItem(TDesktopControl *aDesk, TDesktopItem *aItem, Qt::KeyboardModifiers aMods = Qt::NoModifier)
    {
        // The item's picture rectangle is brought into the widget's coordinates first; the click
        // has to land on the picture itself to select the note.
        const TRect r = aDesk->NormalizeRect(aDesk->ItemImageRect(aItem));
        QTest::mouseClick(aDesk->Widget(), Qt::LeftButton, aMods, QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2));
        QApplication::processEvents();
    }
    // Items carry the note's id in their data pointer, so the number is compared and the pointer
    // is never followed. A note that is not on the shown desktop gives null, and callers here use
    // the result unchecked, so its desktop must be showing.
    TDesktopItem *ItemOf(TFormNotepad *aWindow, const TOneNote *aNote)
    {
        TDesktopControl *d = aWindow->DesktopControl();
        for (Integer i = 0; i < d->ItemsCount(); ++i)
            if (reinterpret_cast<std::uintptr_t>(d->GetItem(i)->Data()) == aNote->ID())
                return d->GetItem(i);
        return nullptr;
    }
};

void AnswerEveryQuestion(TModalResult aButton, std::vector<QString> &aAsked)
{
    // Collects the questions in a list, so comparing it with a list of one also proves that
    // nothing was asked twice. Has to be armed before the key or click that opens the dialog, and
    // aAsked must outlive the answer.
    WhenModal([aButton, &aAsked](QWidget *aDialog) {
        for (TCustomForm *f : Screen().Forms())
            if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == aDialog) {
                aAsked.push_back(m->Message()->Caption());
                QWidget *button = m->FindButton(aButton)->Widget();
                QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
            }
    });
}

} // namespace

TEST(NotepadRulesTest, ColumnsOrderAndLauncherNames)
{
    // Two notes without a store: both have size 0 and id 0, so they compare equal in either sort
    // direction, and a missing reminder gives an empty column, not a zero date.
    TOneNote a;
    TOneNote b;
    // Through the text form of a place only the desktop can be set; sizes and captions go
    // through the store in the window tests. Equal notes order by id.
    EXPECT_EQ(CompareNotesForSort(a, b, ncSize, 1), 0);
    EXPECT_EQ(CompareNotesForSort(a, b, ncDateAdd, -1), 0);
    EXPECT_EQ(GetNoteColumnText(a, ncDateRemind), QString());
    EXPECT_EQ(GetNoteColumnText(a, ncSize), QStringLiteral("0 б."));
    // Nine characters that Windows does not allow in file names, each replaced by one space, so
    // ten letters stay apart.
    EXPECT_EQ(NoteShellLinkName(QStringLiteral("a\\b/c?d:e*f\"g>h<i|j")), QStringLiteral("a b c d e f g h i j"));
    // A name of blanks alone would leave nothing to name the file with, so a fixed caption is
    // used.
    EXPECT_EQ(NoteShellLinkName(QStringLiteral("  ")), QStringLiteral("Название не указано"));
}

TEST_F(FormNotepadTest, TabsPlacedBeforeUnplacedAndANoteMovedElsewhere)
{
    // The notes are made in mixed order on purpose: a placed one in a later cell, a loose one, a
    // placed one in the first cell, another loose one. An order by creation alone or by cell alone
    // would not give the expected list.
    TOneNote *placedLate = Note(QStringLiteral("placed late"), 0, MakeDesktopCoord(0, 1, 1));
    TOneNote *loose1 = Note(QStringLiteral("loose one"), 0, MakeDesktopCoord(-1, -1, -1));
    TOneNote *placedFirst = Note(QStringLiteral("placed first"), 0, MakeDesktopCoord(0, 0, 0));
    TOneNote *loose2 = Note(QStringLiteral("loose two"), 0, MakeDesktopCoord(-1, -1, -1));
    Note(QStringLiteral("elsewhere"), kSecondDesk, MakeDesktopCoord(0, 0, 0));
    TFormNotepad *w = Open();

    ASSERT_EQ(w->TabBar()->TabCount(), 2);
    EXPECT_EQ(w->TabBar()->Tab(0)->Caption(), DefaultDesktopCaption());
    EXPECT_EQ(w->TabBar()->Tab(1)->Caption(), QStringLiteral("Второй"));
    EXPECT_EQ(w->TabBar()->SelectedTab(), w->TabBar()->Tab(0));
    EXPECT_EQ(w->CurrentMode(), tdmSectors);
    // Placed notes keep their cells; the unplaced ones come after them in free cells.
    EXPECT_EQ(Captions(w->ShownNotes()), (std::vector<QString>{"placed late", "placed first", "loose one", "loose two"}));
    EXPECT_TRUE(SameDesktopCoord(ItemOf(w, placedLate)->DesktopCoord(), MakeDesktopCoord(0, 1, 1)));
    EXPECT_TRUE(SameDesktopCoord(ItemOf(w, placedFirst)->DesktopCoord(), MakeDesktopCoord(0, 0, 0)));
    // The exact free cells are not fixed here, just that they are valid, not taken by a placed
    // note and different from each other.
    for (TOneNote *n : {loose1, loose2}) {
        const TDesktopCoord c = ItemOf(w, n)->DesktopCoord();
        EXPECT_TRUE(w->DesktopControl()->IsSectorPosValid(c));
        EXPECT_FALSE(SameDesktopCoord(c, MakeDesktopCoord(0, 1, 1)));
        EXPECT_FALSE(SameDesktopCoord(c, MakeDesktopCoord(0, 0, 0)));
    }
    EXPECT_FALSE(SameDesktopCoord(ItemOf(w, loose1)->DesktopCoord(), ItemOf(w, loose2)->DesktopCoord()));

    // Another machine puts "placed late" on the second desktop: it leaves this one ...
    placedLate->PosFromStr(QStringLiteral("%1:-1:-1:-1:-1:0:2:2").arg(kSecondDesk), true);
    // Setting the place does not by itself tell the window; this call does, and the shown list is
    // rebuilt from it.
    Notes->NoteChanged(placedLate);
    EXPECT_EQ(Captions(w->ShownNotes()), (std::vector<QString>{"placed first", "loose one", "loose two"}));
    // ... and shows on its own desktop, in its cell, when that tab is clicked.
    ClickTab(w->TabBar(), 1);
    EXPECT_EQ(w->ActiveDesktop()->FID, kSecondDesk);
    EXPECT_EQ(Captions(w->ShownNotes()), (std::vector<QString>{"placed late", "elsewhere"}));
    EXPECT_TRUE(SameDesktopCoord(ItemOf(w, placedLate)->DesktopCoord(), MakeDesktopCoord(0, 2, 2)));
}

TEST_F(FormNotepadTest, SizeClickedTwiceSortsUpThenDown)
{
    // Made in the order 500, 900, 20, so neither the order of creation nor its reverse looks like
    // a sorted list.
    Note(QStringLiteral("middle"), 0, MakeDesktopCoord(-1, -1, -1), 500);
    Note(QStringLiteral("big"), 0, MakeDesktopCoord(-1, -1, -1), 900);
    Note(QStringLiteral("small"), 0, MakeDesktopCoord(-1, -1, -1), 20);
    TFormNotepad *w = Open();
    // With no desktop named, the mode applies to the one being shown, and it is stored in that
    // desktop, as the end of the test checks.
    w->SetDesktopMode(tdmReport, nullptr);
    QTreeWidget *tree = w->ListView();
    ASSERT_TRUE(tree->isVisible());
    EXPECT_FALSE(w->DesktopControl()->Visible());
    EXPECT_EQ(tree->headerItem()->text(4), QStringLiteral("Размер"));
    QHeaderView *header = tree->header();
    // The middle of the header cell of column 4, taken from the header's own geometry so that
    // column widths do not matter.
    const QPoint sizeHeader(header->sectionViewportPosition(4) + header->sectionSize(4) / 2, header->height() / 2);

    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, sizeHeader);
    EXPECT_EQ(Captions(w->ShownNotes()), (std::vector<QString>{"small", "middle", "big"}));
    // Sizes read as the file sizes elsewhere, dates as the other lists' short dates.
    const Int64 small = Notes->Notes().FindLiveByCaption("small")->Size();
    ASSERT_LE(small, 1024);
    EXPECT_EQ(tree->topLevelItem(0)->text(4), QString::number(small) + QStringLiteral(" б."));
    // Four digits in a row would mean a full year, so the pattern catches a long date without
    // depending on the day the test runs.
    EXPECT_FALSE(tree->topLevelItem(0)->text(1).contains(QRegularExpression(QStringLiteral("\\d{4}"))))
        << tree->topLevelItem(0)->text(1).toStdString();
    EXPECT_FALSE(tree->topLevelItem(0)->text(1).isEmpty());
    // The same column again turns the direction round: it goes from rising to falling, which the
    // desktop stores as -1.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, sizeHeader);
    EXPECT_EQ(Captions(w->ShownNotes()), (std::vector<QString>{"big", "middle", "small"}));
    // The desktop keeps the table mode and the sort.
    EXPECT_EQ(w->ActiveDesktop()->FActiveMode, tdmReport);
    EXPECT_EQ(w->ActiveDesktop()->FSortColumn, ncSize);
    EXPECT_EQ(w->ActiveDesktop()->FSortDirection, -1);
}

TEST_F(FormNotepadTest, DeletingThreeAsksOnceWithThePlural)
{
    TOneNote *a = Note(QStringLiteral("a"), 0, MakeDesktopCoord(0, 0, 0));
    TOneNote *b = Note(QStringLiteral("b"), 0, MakeDesktopCoord(0, 0, 1));
    TOneNote *c = Note(QStringLiteral("c"), 0, MakeDesktopCoord(0, 0, 2));
    TOneNote *kept = Note(QStringLiteral("kept"), 0, MakeDesktopCoord(0, 1, 0));
    TFormNotepad *w = Open();
    TDesktopControl *desk = w->DesktopControl();
    // A plain click selects one note, and the two clicks with Ctrl add to it. The fourth note is
    // left out to show that deleting keeps to the selection.
    ClickItem(desk, ItemOf(w, a));
    ClickItem(desk, ItemOf(w, b), Qt::ControlModifier);
    ClickItem(desk, ItemOf(w, c), Qt::ControlModifier);
    ASSERT_EQ(w->SelectedNotes().size(), 3u);

    std::vector<QString> asked;
    // The refusal comes first. The second Delete below is pressed without selecting again, so it
    // also shows that a refused question leaves the three selected.
    AnswerEveryQuestion(mrNo, asked);
    QTest::keyClick(desk->Widget(), Qt::Key_Delete);
    // One question for three notes, and in the plural.
    EXPECT_EQ(asked, std::vector<QString>{QStringLiteral("Удалить заметки?")});
    EXPECT_TRUE(a->IsLive());

    asked.clear();
    AnswerEveryQuestion(mrYes, asked);
    QTest::keyClick(desk->Widget(), Qt::Key_Delete);
    EXPECT_EQ(asked, std::vector<QString>{QStringLiteral("Удалить заметки?")});
    EXPECT_FALSE(a->IsLive());
    EXPECT_FALSE(b->IsLive());
    EXPECT_FALSE(c->IsLive());
    EXPECT_TRUE(kept->IsLive());
    EXPECT_EQ(Captions(w->ShownNotes()), std::vector<QString>{QStringLiteral("kept")});

    // One note: the singular.
    asked.clear();
    // A plain click on the note that is left, so the selection is exactly one and the wording must
    // change.
    ClickItem(desk, ItemOf(w, kept));
    AnswerEveryQuestion(mrNo, asked);
    QTest::keyClick(desk->Widget(), Qt::Key_Delete);
    EXPECT_EQ(asked, std::vector<QString>{QStringLiteral("Удалить заметку?")});
}

TEST_F(FormNotepadTest, ArchiveSubmenuListsTheTenNewestVersions)
{
    TOneNote *note = Note(QStringLiteral("versions"), 0, MakeDesktopCoord(0, 0, 0));
    // Fifteen versions a minute apart, dated 1000 to 1840. The ten newest are numbers 14 down to
    // 5, so the submenu starts at 1000 + 14 * 60 = 1840 and ends at 1000 + 5 * 60 = 1300; the five
    // older ones are left out. They are written straight into the table because saving a note that
    // often would be slow to set up.
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(Db.Bridge()->ExecuteSQL(
            QStringLiteral("INSERT INTO NOTE_ARCHIVE (NT_ID, NT_DATEARCH, NT_DATEMOD, NT_STATE, NT_CNTTYPE, NT_SIZE, NT_NAME, "
                           "NT_LOC_SETTINGS, NT_CONTENT) VALUES (?, ?, 1, 2, 1, 1, 'v', '', 'v')"),
            QString(), {static_cast<qint64>(note->ID()), static_cast<qint64>(1000 + i * 60)}));
    TFormNotepad *w = Open();
    ClickItem(w->DesktopControl(), ItemOf(w, note));
    // The archive items depend on the selection, so the menu is prepared again after each change
    // of it.
    w->PrepareNoteMenu();
    TMenuItem *archive = w->ArchiveMenuItem();
    ASSERT_TRUE(archive->Visible());
    ASSERT_EQ(archive->Count(), 10);
    EXPECT_EQ(archive->Items(0)->Name, QStringLiteral("miOpenNoteArchByDate_%1_%2").arg(note->ID()).arg(1000 + 14 * 60));
    EXPECT_EQ(archive->Items(9)->Name, QStringLiteral("miOpenNoteArchByDate_%1_%2").arg(note->ID()).arg(1000 + 5 * 60));
    EXPECT_TRUE(archive->Items(0)->Caption().startsWith(QStringLiteral("Копия от ")));
    // Choosing one opens that version read-only.
    archive->Items(0)->Click();
    // The fixture has the editor for new notes switched off, so the one window found here comes
    // from the archive item.
    const auto editors = NoteEditorWindows();
    ASSERT_EQ(editors.size(), 1u);
    EXPECT_TRUE(editors.front()->PreviewMode());
    EXPECT_EQ(editors.front()->ArchDate(), Cardinal(1000 + 14 * 60));

    // Two selected notes, or a note without versions: no archive item.
    TOneNote *other = Note(QStringLiteral("no versions"), 0, MakeDesktopCoord(0, 0, 1));
    ClickItem(w->DesktopControl(), ItemOf(w, other));
    w->PrepareNoteMenu();
    EXPECT_FALSE(archive->Visible());
    // Ctrl adds the first note to the other one. It has versions of its own, yet with two notes
    // selected none may be listed.
    ClickItem(w->DesktopControl(), ItemOf(w, note), Qt::ControlModifier);
    w->PrepareNoteMenu();
    EXPECT_EQ(archive->Count(), 0);
}

TEST_F(FormNotepadTest, YesterdaysReminderBlinksTomorrowsIsSteady)
{
    TOneNote *yesterday = Note(QStringLiteral("yesterday"), 0, MakeDesktopCoord(0, 0, 0));
    TOneNote *tomorrow = Note(QStringLiteral("tomorrow"), 0, MakeDesktopCoord(0, 0, 1));
    TOneNote *none = Note(QStringLiteral("none"), 0, MakeDesktopCoord(0, 0, 2));
    // 86400 seconds are one day, counted from the fixture's clock and not from the machine's, so
    // the one is due and the other still to come whenever the test runs.
    yesterday->SetDateRemind(static_cast<Cardinal>(Clock - 86400));
    tomorrow->SetDateRemind(static_cast<Cardinal>(Clock + 86400));
    TFormNotepad *w = Open();
    TDesktopControl *desk = w->DesktopControl();
    // Grabs the note's picture as it is drawn on the desktop, so the test compares what the user
    // sees and not a flag. The note must be on the shown desktop.
    auto picture = [&](TOneNote *aNote) {
        const TRect r = desk->NormalizeRect(desk->ItemImageRect(ItemOf(w, aNote)));
        return desk->Widget()->grab(QRect(r.Left, r.Top, r.Width(), r.Height())).toImage();
    };
    // Plays one tick of the blinking by sending the window its message with the phase, 0 for off
    // and 1 for on, and lets the repaint happen before anything is grabbed.
    auto phase = [&](int aOn) {
        SendMessage(w->Handle(), WM_NOTEPAD_REMIND_BLINK, 0, aOn);
        QApplication::processEvents();
    };
    phase(0);
    // The three pictures of the off phase are the reference. In the on phase the due note must
    // differ from its own, and the other two must not.
    const QImage yesterdayOff = picture(yesterday);
    const QImage tomorrowOff = picture(tomorrow);
    const QImage noneOff = picture(none);
    EXPECT_FALSE(w->AlarmShown(*yesterday));
    EXPECT_TRUE(w->AlarmShown(*tomorrow));
    phase(1);
    EXPECT_TRUE(w->AlarmShown(*yesterday));
    EXPECT_NE(picture(yesterday), yesterdayOff);
    EXPECT_EQ(picture(tomorrow), tomorrowOff);
    EXPECT_EQ(picture(none), noneOff);
    // The steady one carries the alarm picture: it differs from the same note without one.
    EXPECT_NE(tomorrowOff, noneOff);

    // The blinking runs while the reminder check finds a due reminder.
    w->RemindBlink()->SetEnabled(false);
    Notes->CheckReminders(static_cast<Cardinal>(Clock));
    EXPECT_TRUE(w->RemindBlink()->Enabled());
    // A date of 0 means no reminder. Tomorrow's is still set, so the check that follows also shows
    // that a reminder to come does not keep the blinking running.
    yesterday->SetDateRemind(0);
    Notes->CheckReminders(static_cast<Cardinal>(Clock));
    EXPECT_FALSE(w->RemindBlink()->Enabled());
}

TEST_F(FormNotepadTest, DroppedFilesAndAddressesBecomeLinkNotes)
{
    // The dropped path comes through the shared folders' rewrite of pasted paths.
    const QString folder = Dir.filePath(QStringLiteral("share"));
    // The file really exists under the temporary folder, while the dropped path names it under
    // /mnt/share, which the rewrite below turns into the real one.
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile pdf(folder + QStringLiteral("/report.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.close();
    // Answers false and leaves the text alone when the path is not on the share. Otherwise
    // /mnt/share/report.pdf becomes report.pdf inside the temporary folder, and true tells that
    // the text was changed.
    TControlsServices::Required().CorrectPasteText = [folder](QString &aText) {
        if (!aText.startsWith(QStringLiteral("/mnt/share/")))
            return false;
        aText.replace(QStringLiteral("/mnt/share"), folder);
        return true;
    };
    TFormNotepad *w = Open();
    TDesktopControl *desk = w->DesktopControl();
    // Builds the event a drag would deliver and sends it straight to the desktop's widget.
    // Acceptance is cleared first, so a true result can come just from the widget having taken the
    // event.
    auto send = [&](QEvent::Type aType, const QMimeData *aData, QPoint aAt) {
        std::unique_ptr<QDropEvent> e;
        if (aType == QEvent::DragEnter)
            e = std::make_unique<QDragEnterEvent>(aAt, Qt::CopyAction | Qt::LinkAction, aData, Qt::LeftButton, Qt::NoModifier);
        else
            e = std::make_unique<QDropEvent>(QPointF(aAt), Qt::CopyAction | Qt::LinkAction, aData, Qt::LeftButton,
                                             Qt::NoModifier);
        e->setAccepted(false);
        QApplication::sendEvent(desk->Widget(), e.get());
        return e->isAccepted();
    };
    QMimeData link;
    link.setUrls({QUrl(QStringLiteral("https://example.org/page"))});
    link.setText(QStringLiteral("https://example.org/page"));
    // The drag enters before it drops, in the order Qt delivers the events of a real drag.
    ASSERT_TRUE(send(QEvent::DragEnter, &link, QPoint(20, 20)));
    ASSERT_TRUE(send(QEvent::Drop, &link, QPoint(20, 20)));
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QStringLiteral("/mnt/share/report.pdf"))});
    std::vector<QString> asked;
    // An answer is kept ready in case the file's drop opens a message; its text is not checked.
    // Whether the drop worked is judged by the note it makes.
    AnswerEveryQuestion(mrOk, asked);
    send(QEvent::DragEnter, &file, QPoint(200, 20));
    send(QEvent::Drop, &file, QPoint(200, 20));

    const std::vector<TOneNote *> shown = w->ShownNotes();
    ASSERT_EQ(shown.size(), 2u);
    std::vector<QString> contents;
    for (TOneNote *n : shown) {
        EXPECT_TRUE(n->NoteIsLink());
        Byte type = 0;
        QString content;
        // The type and the content are read back from the store, so the test sees what was saved
        // and not what the window holds.
        ASSERT_TRUE(Notes->ADOGetNoteContent(n->ID(), type, content));
        EXPECT_EQ(type, kNoteContentLink);
        contents.push_back(content);
    }
    // The second entry is the rewritten path, which shows that the rewrite ran before the note was
    // stored.
    EXPECT_EQ(contents, (std::vector<QString>{QStringLiteral("https://example.org/page"), folder + QStringLiteral("/report.pdf")}));
    EXPECT_TRUE(shown[0]->LinkRec().IsUrl);

    // Opening a link note hands its target to the link opener; nothing else runs it.
    ClickItem(desk, ItemOf(w, shown[0]));
    QTest::keyClick(desk->Widget(), Qt::Key_Return);
    // Opened holds the address once: the Return key reached the opener that SetUp installed.
    EXPECT_EQ(Opened, std::vector<QString>{QStringLiteral("https://example.org/page")});
    // A web link's address goes to the clipboard; the folder item is for file links only.
    w->PrepareNoteMenu();
    EXPECT_TRUE(w->CopyLinkItem()->Visible());
    EXPECT_FALSE(w->OpenLocationItem()->Visible());
    w->CopyLinkItem()->Click();
    EXPECT_EQ(GetClipboardText(), QStringLiteral("https://example.org/page"));
    // A plain click moves the selection to the file link, and preparing the menu again swaps the
    // two items.
    ClickItem(desk, ItemOf(w, shown[1]));
    w->PrepareNoteMenu();
    EXPECT_FALSE(w->CopyLinkItem()->Visible());
    EXPECT_TRUE(w->OpenLocationItem()->Visible());
    // Its folder has gone meanwhile: the user is told which.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    asked.clear();
    AnswerEveryQuestion(mrOk, asked);
    w->OpenLocationItem()->Click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], QStringLiteral("Папка \"%1\" не найдена").arg(folder));
    TControlsServices::Required().CorrectPasteText = nullptr;
}

TEST_F(FormNotepadTest, CutAndCopyPasteOntoAnotherDesktopWithTheKeys)
{
    TOneNote *moved = Note(QStringLiteral("moved"), 0, MakeDesktopCoord(0, 0, 0));
    TOneNote *copied = Note(QStringLiteral("copied"), 0, MakeDesktopCoord(0, 0, 1));
    TFormNotepad *w = Open();
    TDesktopControl *desk = w->DesktopControl();
    ClickItem(desk, ItemOf(w, moved));
    // The keys go to the desktop's widget, which is the same for both tabs, so the cut made on one
    // desktop is pasted after a change of tab.
    QTest::keyClick(desk->Widget(), Qt::Key_X, Qt::ControlModifier);
    ClickTab(w->TabBar(), 1);
    ASSERT_EQ(w->ActiveDesktop()->FID, kSecondDesk);
    QTest::keyClick(desk->Widget(), Qt::Key_V, Qt::ControlModifier);
    // The same note object has changed its desktop: a cut and paste moves the note and keeps its
    // id.
    EXPECT_EQ(moved->DesktopID(), kSecondDesk);
    EXPECT_EQ(Captions(w->ShownNotes()), std::vector<QString>{QStringLiteral("moved")});

    ClickTab(w->TabBar(), 0);
    ClickItem(desk, ItemOf(w, copied));
    QTest::keyClick(desk->Widget(), Qt::Key_C, Qt::ControlModifier);
    ClickTab(w->TabBar(), 1);
    QTest::keyClick(desk->Widget(), Qt::Key_V, Qt::ControlModifier);
    // One copy, on the second desktop; the note copied stays.
    EXPECT_EQ(Captions(w->ShownNotes()), (std::vector<QString>{QStringLiteral("moved"), QStringLiteral("copied")}));
    EXPECT_EQ(copied->DesktopID(), 0);
    // Counted in the store as well, so a second copy that the window failed to show would be
    // noticed.
    EXPECT_EQ(Notes->Notes().CountByDeskID(kSecondDesk), 2);
}

namespace {

// The user's machine of the crash case: its notes on a session to the test server.
struct TNotepadMachine
{
    TScopedServices<TSDKServices, TWindowServices, TControlsServices, TRichViewServices, TSDKUIServices, TUIServicesSet,
                    TSessionServices, TCatalogServices, TMarksDataServices>
        Services;
    TScopedScreen FixedScreen{{MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}, 96};
    THistoryDatabase Db;
    // Declared before the container, the contact list and the store, which are given its address,
    // so it outlives them.
    TOnlineClient Session{nullptr};
    TOnlineObjContainer Objects;
    std::unique_ptr<TContactList> List;
    std::unique_ptr<TControlNotepad> Notes;
    THookRegistrations NotepadHooks;
    Int64 Clock = 700000;

    // Puts a whole client together on the given folder and server port. The database comes first
    // because the container and the store are given its bridge, and the session is told to connect
    // last, when its users are in place. Run twice on one folder, it finds what the first run
    // left.
    TNotepadMachine(const QString &aDir, quint16 aPort)
    {
        Db.OnUserChanged(aDir, kyttest::kSessionUser, false);
        SetOnlineObjContainer(&Objects);
        Objects.UserID = kyttest::kSessionUser;
        Objects.SetADOBridge(Db.Bridge());
        // The contact list starts the session's objects as the program's does.
        List = std::make_unique<TContactList>(&Session);
        List->UserChanged(kyttest::kSessionUser, aDir);
        Objects.SetOnlineClient(&Session);
        Notes = std::make_unique<TControlNotepad>();
        Notes->NoteClock = [this] { return Clock; };
        Notes->SetOnlineClient(&Session);
        Notes->SetBridge(Db.Bridge());
        // Just the notepad window is installed here; note editors are not part of this case.
        NotepadHooks = InstallNotepadWindow(Notes.get());
        Session.SetUser(kyttest::kSessionUser, kyttest::kSessionPassword);
        Session.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), aPort, true);
        // Setting this status asks the session to go online. The connection comes up later, which
        // is why Online waits for it.
        Session.SetStrStatus(QStringLiteral("OnLine"));
    }
    // Takes things down in the opposite direction: the window's hooks first, then the notes'
    // session, then the connection, waiting up to five seconds for it to end. The container
    // forgets the session before the global pointer to the container is cleared.
    ~TNotepadMachine()
    {
        NotepadHooks.Reset();
        Notes->EndSession();
        Session.SetStrStatus(QString());
        kyttest::WaitUntil([&] { return !Session.IsOnline(); }, 5000);
        Notes.reset();
        List.reset();
        Objects.SetOnlineClient(nullptr);
        SetOnlineObjContainer(nullptr);
        DoneKYTHandler();
        FreeResourceImages();
    }
    // Waits in two steps, up to 20 seconds for each: the connection first, then the notes' own
    // session, which is started once there is a connection to run on. False means that one of them
    // timed out.
    bool Online()
    {
        if (!kyttest::WaitUntil([&] { return Session.IsOnline(); }, 20000))
            return false;
        Notes->StartSession();
        return kyttest::WaitUntil([&] { return Notes->OnlineState() == nosOnline; }, 20000);
    }
    TFormNotepad *Window()
    {
        TFormNotepad *w = ShowNoteDesktop(Notes.get());
        w->RemindBlink()->SetEnabled(false);
        QApplication::processEvents();
        return w;
    }
};

// Finds a tab by the desktop id in its tag, so the order of the tabs does not matter. Null when
// the desktop has no tab.
TWTTabBarItem *TabOf(TWTTabBar *aBar, Integer aDesk)
{
    for (Integer i = 0; i < aBar->TabCount(); ++i)
        if (aBar->Tab(i)->Tag() == aDesk)
            return aBar->Tab(i);
    return nullptr;
}

// The tab has to exist, as the result of the search is used unchecked.
void ClickTabOf(TWTTabBar *aBar, Integer aDesk)
{
    const TRect r = TabOf(aBar, aDesk)->DisplayRect();
    QTest::mouseClick(aBar->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(r.Left + 5, r.Top + r.Height() / 2));
    QApplication::processEvents();
}

} // namespace

// A note cut and pasted onto the second desktop; once the server holds its new place the
// process is killed.
KYT_TEST_CHILD_MODE(notepad_killed_after_paste)
{
    // Created with new and not deleted: the process is meant to die with the machine running, so
    // no destructor may tidy up or save anything. Each return code below belongs to one step, so a
    // failed run tells how far it came.
    auto *m = new TNotepadMachine(qEnvironmentVariable("KYT_NOTEPAD_DIR"),
                                  static_cast<quint16>(qEnvironmentVariableIntValue("KYT_NOTEPAD_PORT")));
    if (!m->Online())
        return 2;
    m->Notes->OpenNoteEditor = nullptr;
    const TDesktopCoord cell = MakeDesktopCoord(0, 0, 0);
    TOneNote *note = m->Notes->OnCreateNewNote(ncGreen, 0, nullptr, nullptr, &cell, false, QString(), QString());
    if (!note || !m->Notes->ADOStoreNoteContent(note, 700000, kNoteContentBBCode, QStringLiteral("moved"), QStringLiteral("m"), true))
        return 3;
    TNoteDesktop *second = m->Notes->Desktops().EnsureDesktopByID(kSecondDesk, QStringLiteral("Второй"));
    second->FCaption = QStringLiteral("Второй");
    // The new desktop is handed over for saving, so that the server learns of it as well as of the
    // note's place.
    m->Notes->SaveDesktops(second);
    TFormNotepad *w = m->Window();
    // Brings the tabs in line with the desktops, so that the second one is there to be clicked.
    w->RebuildTabs();
    TDesktopControl *desk = w->DesktopControl();
    // Exactly one note is expected, because the next step takes item 0 without looking at its
    // caption.
    if (desk->ItemsCount() != 1)
        return 4;
    const TRect r = desk->NormalizeRect(desk->ItemImageRect(desk->GetItem(0)));
    QTest::mouseClick(desk->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(r.Left + 4, r.Top + 4));
    QTest::keyClick(desk->Widget(), Qt::Key_X, Qt::ControlModifier);
    ClickTabOf(w->TabBar(), kSecondDesk);
    QTest::keyClick(desk->Widget(), Qt::Key_V, Qt::ControlModifier);
    // The paste changes the note in memory at once; the waits below are for the place to travel on
    // from there.
    if (note->DesktopID() != kSecondDesk)
        return 5;
    // The place is written, sent and confirmed by the server.
    TOnlineObjInfo *places = GetOnlineObjContainer()->GetRefOnlineObj(kNotePositionsObjID, stXml, false);
    // The object keeps one tag per note, named by its id, and the value starts with the desktop.
    // "1500:" therefore means that the new place has been written into the object.
    if (!kyttest::WaitUntil(
            [&] { return places->Tags().GetTagValue(QString::number(note->ID())).startsWith(QStringLiteral("1500:")); }, 20000)) {
        std::cerr << "loaded " << places->ObjState().Contains(oosLoaded) << std::endl;
        return 6;
    }
    // Sent and confirmed: nothing of the object waits to go.
    TOnlineObjInfo *desks = m->Notes->DesktopsObject();
    // Both objects must have nothing left to send: the places, and the desktops, without which the
    // place would name an unknown desktop. A missing desktops object counts as not ready.
    if (!kyttest::WaitUntil(
            [&] { return !places->ObjActions().Contains(ooaNeedSend) && desks && !desks->ObjActions().Contains(ooaNeedSend); },
            20000))
        return 7;
    // SIGKILL cannot be caught, so no destructor, exit handler or late save runs. What the next
    // start finds is what was already on disk or on the server.
    std::raise(SIGKILL);
    return 0;
}

TEST(NotepadCrashTest, APasteTheServerConfirmedSurvivesAKill)
{
    // The server lives through both runs, so the second one meets the state that the killed one
    // left there.
    auto server = kyttest::StartServer();
    QTemporaryDir dir;
    std::string why;
    // Passes the folder and the port through the environment and expects the child to end by the
    // kill; an ordinary return, such as one of the codes above, counts as a failure.
    ASSERT_TRUE(kyttest::RunChildExpectingKill("notepad_killed_after_paste",
                                               {{QStringLiteral("KYT_NOTEPAD_DIR"), dir.path()},
                                                {QStringLiteral("KYT_NOTEPAD_PORT"), QString::number(server->Port())}},
                                               why))
        << why;
    // The server holds the new place.
    kyttest::TStoredObject held;
    // Looked up in the server's own store, apart from any client, so this part does not depend on
    // what the killed process kept locally.
    ASSERT_TRUE(server->Store().FindObject(kyttest::kSessionUser, kNotePositionsObjID, held));
    EXPECT_TRUE(held.Content.contains("1500:")) << held.Content.toStdString();

    // Started again on what the kill left: the note is on the second desktop, in the notepad.
    TNotepadMachine again(dir.path(), server->Port());
    ASSERT_TRUE(again.Online());
    TOneNote *note = again.Notes->Notes().FindLiveByCaption(QStringLiteral("moved"));
    ASSERT_TRUE(note);
    // The session may be up before the note has its place, so the desktop is waited for and not
    // read once.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return note->DesktopID() == kSecondDesk; }, 20000));
    // A sector of 0 or more means that the note has a real cell; -1 would be a note without a
    // place.
    EXPECT_GE(note->Cell().Sector, 0);
    // The notepad shows it on that desktop, not on the default one.
    TFormNotepad *w = again.Window();
    // The window opens on the default desktop, where the note lay before it was cut. Nothing may
    // be left there.
    EXPECT_TRUE(w->ShownNotes().empty());
    TNoteDesktop *second = again.Notes->Desktops().EnsureDesktopByID(kSecondDesk, QStringLiteral("Второй"));
    // Naming a desktop also switches the window to it, so no tab has to be clicked.
    w->SetDesktopMode(tdmSectors, second);
    ASSERT_EQ(w->ShownNotes().size(), 1u);
    EXPECT_EQ(w->ShownNotes().front()->ID(), note->ID());
}
