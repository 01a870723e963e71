// The note editor in the running program, signed in as 1001 to the test server, with the
// user's other machine as a raw session of 1001: "-EDITNOTE=<id>" opens a note's editor (a
// missing note is told), a version written on the other machine reloads in the open editor
// (after a question when the text holds edits), a save from the editor reaches the server,
// and a note desktop renamed on the other machine takes its new caption here.
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/Data/NoteDesktops.h"
#include "ZUD/Marks/FormNewMyNote.h"
#include "ZUD/Marks/NoteRichEdit.h"

#include "SDK/Controls/HelpSystem.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/UIServices/AttentionPicker.h"
#include "ZUD/UIServices/FormDropDown.h"
#include "ZUD/UIServices/ReminderPicker.h"
#include "SDK/Controls/FSEdit.h"
#include "platform/ui/ExtCtrls.h"
#include "ZUD/Shell/FormContact.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "program/ProgramLinks.h"
#include "tests/program/RawSession.h"
#include "tests/program/SignedInProgram.h"
#include "tests/support/UiHarness.h"

#include "TestServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QTemporaryDir>

namespace {

// Drives the real program in this process, while a raw session of the same user plays his other
// machine. The helpers revolve around note 88 and desktop 1500, so a test posts a version, opens
// the editor through the command line and then works it with mouse and key events. Network results
// are polled with WaitUntil, because the program's own events have to run before they show.
class NoteEditorE2E : public programtest::TSignedInProgramTest
{
protected:
    // The id 88 and the caption are fixed, so repeated calls give versions of one note. The date
    // tells which version is newer: the first test posts 100, 200 and 300 in that order. A test
    // that posts another version needs a date above the last one it used.
    QByteArray NoteMsg(Byte aKind, Cardinal aDate, const QString &aContent)
    {
        return BuildNoteMessage(TNoteMessage{aKind, 88, aDate, QStringLiteral(u"Общая"), kNoteContentBBCode, aContent});
    }
    // Passes the switch through the contacts window's command line handling. The expected count of
    // 1 holds for a missing note too, as with 999. A failed ASSERT_NE leaves just this helper and
    // the calling test goes on, so the tests look at NoteEditorWindows() afterwards.
    void EditNote(const QString &aSwitch)
    {
        auto *contacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
        ASSERT_NE(contacts, nullptr);
        Integer actions = 0;
        contacts->AppProcessCmdLine(aSwitch, actions);
        EXPECT_EQ(actions, 1);
    }
    // Note 88 ("купить хлеб") made on the user's other machine (aOther), opened in its editor here.
    TFormNewMyNote *OpenOtherMachinesNote(programtest::TRawSession &aOther)
    {
        // The order of this chain matters: the notepad must be online and the raw session started
        // before the post, and the note must have arrived here before the editor is asked for. The
        // first step that fails skips the rest; a post whose first value is 0 counts as failed.
        if (!kyttest::WaitUntil([] { return ControlNotepad() && ControlNotepad()->OnlineState() == nosOnline; }, 30000) ||
            !aOther.Start(FServer.Port(), 1001) ||
            aOther.Post(kNoteMsgType, NoteMsg(kNoteKindNew, 100, QStringLiteral(u"купить хлеб"))).first == 0 ||
            !kyttest::WaitUntil([] { return ControlNotepad()->Notes().GetNoteByID(88) != nullptr; }, 20000)) {
            // The fatal ASSERT macros need a function returning void, so the failure is recorded
            // here and null returned. The calling test must check for null before it uses the
            // editor.
            ADD_FAILURE() << "note 88 did not come";
            return nullptr;
        }
        EditNote(QStringLiteral("kyt.exe -EDITNOTE=\"88\""));
        // Exactly one editor is expected, so front() is surely the one for note 88. Waiting until
        // it is exposed matters because the tests then click at positions inside it.
        if (NoteEditorWindows().size() != 1 || !QTest::qWaitForWindowExposed(NoteEditorWindows().front()->Widget())) {
            ADD_FAILURE() << "no editor of note 88";
            return nullptr;
        }
        return NoteEditorWindows().front();
    }
    // Clicks the middle of the control's own widget, so the position is relative to the control.
    // The speed buttons are clicked through the widget of their parent instead, as in DropPanel.
    static void Click(TWinControl *aControl)
    {
        QTest::mouseClick(aControl->Widget(), Qt::LeftButton, {}, QPoint(aControl->Width() / 2, aControl->Height() / 2));
    }
    // Each character travels as the text of a key event without a key code. QTest::keyClicks turns
    // its text into Latin-1 first, which would lose the Cyrillic letters used here.
    static void Type(TWinControl *aControl, const QString &aText)
    {
        for (const QChar ch : aText) {
            QTest::sendKeyEvent(QTest::Press, aControl->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, aControl->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }
    // A click on a button of the editor's bottom row; the panel its picker drops down.
    template <class TPanel, class TPicker>
    static TPanel *DropPanel(TFormNewMyNote *aEditor, TWTSpeedButton *aButton, TPicker *aPicker)
    {
        // The click goes to the bottom panel, with the button's Left and Top added to its half
        // size. A button at 100 that is 24 wide is hit at x = 112. This holds for buttons lying
        // directly on that panel.
        QTest::mouseClick(aEditor->BottomPanel()->Widget(), Qt::LeftButton, {},
                          QPoint(aButton->Left() + aButton->Width() / 2, aButton->Top() + aButton->Height() / 2));
        // The picker may have no form until the click is handled, so the pointer is tested before
        // its visibility. A drop-down that does not come in time gives null, which the tests
        // assert against.
        if (!kyttest::WaitUntil([aPicker] { return aPicker->DropDownForm() && aPicker->DropDownForm()->Visible(); }))
            return nullptr;
        TFormDropDown *form = aPicker->DropDownForm();
        for (Integer i = 0; i < form->ControlCount(); ++i)
            if (auto *panel = dynamic_cast<TPanel *>(form->Controls(i)))
                return panel;
        // The form dropped down but none of its children is of the wanted panel type. The caller
        // sees the same null as for a form that did not open.
        return nullptr;
    }
    // Builds the whole content of the desktops object with one desktop, 1500, in it. The stamp is
    // read from the server's clock on each call and set 5 ahead, so content built later carries a
    // later stamp once that clock has moved.
    QByteArray Desktops(const QString &aCaption)
    {
        TOnlineObjInfo obj(nullptr, kNoteDesktopsObjID, stXml, false);
        obj.Tags().PutTag(QStringLiteral("1500"), QStringLiteral("txt=") + EncodeDesktopCaption(aCaption), FServer.Now() + 5);
        return obj.GetContentForServer().toUtf8();
    }
};

// Records the topics the program hands to the help viewer.
class TRecordingHelpViewer : public THelpViewer
{
public:
    // Keeps a reference to the test's own list, not a copy, so the test sees each topic as soon as
    // it is shown. The list has to live as long as topics may still be shown.
    explicit TRecordingHelpViewer(QStringList &aShown) : FShown(aShown) {}
    // Returning true reports the topic as shown. The first argument is ignored, so the tests
    // compare topics alone.
    bool ShowTopic(const QString &, const QString &aTopic) override
    {
        FShown << aTopic;
        return true;
    }

private:
    QStringList &FShown;
};

// Has to be called before the step that opens the box, because a modal box holds up its caller
// until it is answered. aAsked is captured by reference and must outlive the wait; it stays empty
// if no message box comes, which lets a test wait for the question by watching it.
void Answer(TModalResult aButton, QString &aAsked)
{
    kyttest::WhenModal([aButton, &aAsked](QWidget *aDialog) {
        for (TCustomForm *f : Screen().Forms())
            if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == aDialog) {
                // The text is taken before the click, since the click closes the box and the form
                // may be gone afterwards.
                aAsked = m->Message()->Caption();
                QWidget *button = m->FindButton(aButton)->Widget();
                QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
            }
    });
}

} // namespace

TEST_F(NoteEditorE2E, OpenEditorFollowsTheOtherMachine)
{
    ASSERT_TRUE(kyttest::WaitUntil([] { return ControlNotepad() && ControlNotepad()->OnlineState() == nosOnline; }, 30000));
    TControlNotepad *notes = ControlNotepad();
    programtest::TRawSession other;
    ASSERT_TRUE(other.Start(FServer.Port(), 1001));

    // A note that is not there is told.
    QString told;
    // Armed first because the box opens inside EditNote and is answered there. When EditNote
    // returns, the text is already in told and can be compared without waiting.
    Answer(mrOk, told);
    EditNote(QStringLiteral("kyt.exe -EDITNOTE=\"999\""));
    EXPECT_EQ(told, QStringLiteral("Заметка под номером \"999\" не найдена. Возможно она была удалена"));
    EXPECT_TRUE(NoteEditorWindows().empty());

    ASSERT_NE(other.Post(kNoteMsgType, NoteMsg(kNoteKindNew, 100, QStringLiteral(u"первая"))).first, 0u);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return notes->Notes().GetNoteByID(88) != nullptr; }, 20000));
    EditNote(QStringLiteral("kyt.exe -EDITNOTE=\"88\""));
    ASSERT_EQ(NoteEditorWindows().size(), 1u);
    TFormNewMyNote *w = NoteEditorWindows().front();
    EXPECT_EQ(w->RichEdit()->PlainText(), QStringLiteral(u"первая"));
    EXPECT_EQ(w->Caption(), QStringLiteral(u"Общая"));

    // A newer version from the other machine reloads the untouched text.
    ASSERT_NE(other.Post(kNoteMsgType, NoteMsg(kNoteKindChanged, 200, QStringLiteral(u"[b]вторая[/b]"))).first, 0u);
    // The plain text leaves the bold marks out, so "[b]вторая[/b]" is awaited as "вторая". The
    // wait looks at the same window w, so it is the open editor that must take the new version.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return w->RichEdit()->PlainText() == QStringLiteral(u"вторая"); }, 20000));

    // With edits here the question comes first; "No" keeps them.
    w->RichEdit()->ChangeDelay = 0;
    QTextEdit *edit = w->RichEdit()->Editor();
    // The words are typed right after the bold "вторая" and take on its format. That is why the
    // saved content is expected as "[b]вторая моя[/b]", with the added word inside the marks.
    edit->moveCursor(QTextCursor::End);
    for (const QChar ch : QStringLiteral(u" моя")) {
        QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    QString asked;
    // The question comes while a later wait runs the program's events, so the answer is prepared
    // before the version dated 300 is posted.
    Answer(mrNo, asked);
    ASSERT_NE(other.Post(kNoteMsgType, NoteMsg(kNoteKindChanged, 300, QStringLiteral(u"третья"))).first, 0u);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !asked.isEmpty(); }, 20000));
    EXPECT_TRUE(asked.contains(QStringLiteral(u"изменена на другом компьютере")));
    EXPECT_EQ(w->RichEdit()->PlainText(), QStringLiteral(u"вторая моя"));

    // Saved here: stored and sent to the user's other machines.
    ASSERT_TRUE(w->SaveButton()->Enabled());
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(kyttest::WaitUntil(
        [&] {
            // The byte at index 3 of a note message is its kind, and the size test keeps that
            // access in range. Both machines send as 1001, so the posts "вторая" and "третья" pass
            // this filter too; the content of the last message is what shows that the editor's
            // save arrived.
            const auto sent = FServer.Store().History(1001, kNoteMsgType, [](const kyttest::TStoredMessage &aMsg) {
                return aMsg.Sender == 1001 && aMsg.Content.size() > 3 && static_cast<Byte>(aMsg.Content[3]) == kNoteKindChanged;
            });
            TNoteMessage read;
            bool idRead = false;
            QString error;
            return !sent.empty() && ReadNoteMessage(sent.back().Content, read, idRead, error) == nmrRead && read.ID == 88
                   && read.Content == QStringLiteral(u"[b]вторая моя[/b]");
        },
        20000));

    // A desktop made, then renamed, on the other machine.
    ASSERT_NE(other.Post(kNoteDesktopsObjID, Desktops(QStringLiteral(u"Проекты"))).first, 0u);
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            TNoteDesktop *d = notes->Desktops().GetDesktopByID(1500);
            return d && d->FCaption == QStringLiteral(u"Проекты");
        },
        20000));
    // Lets the server's clock move on, so that the renamed desktop gets a later stamp than the
    // first version. With equal stamps the rename could not be told apart as the newer one.
    kyttest::Pump(1100);
    ASSERT_NE(other.Post(kNoteDesktopsObjID, Desktops(QStringLiteral(u"Проекты ✓ 2027"))).first, 0u);
    EXPECT_TRUE(kyttest::WaitUntil(
        [&] {
            TNoteDesktop *d = notes->Desktops().GetDesktopByID(1500);
            return d && d->FCaption == QStringLiteral(u"Проекты ✓ 2027");
        },
        20000));
}

TEST_F(NoteEditorE2E, TheEditorsFlagButtonMarksTheNoteAndTheMarkReachesTheServer)
{
    programtest::TRawSession other;
    TFormNewMyNote *w = OpenOtherMachinesNote(other);
    ASSERT_NE(w, nullptr);
    TControlNotepad *notes = ControlNotepad();
    TWTSpeedButton *button = w->AttentionButton();
    TAttentionOnCmp *picker = w->AttentionPicker();
    EXPECT_EQ(button->Caption(), QStringLiteral("Не забыть"));
    // The button must start raised, or finding it down after OK would prove nothing.
    EXPECT_FALSE(button->Down());

    // The button drops the flag panel; "Не забыть!", a note typed into its field, OK.
    auto *panel = DropPanel<TAttentionOnPanel>(w, button, picker);
    ASSERT_NE(panel, nullptr);
    TFormDropDown *form = picker->DropDownForm();
    EXPECT_EQ(panel->Rb1()->Caption(), QStringLiteral("Не забыть!"));
    Click(panel->Rb1());
    ASSERT_TRUE(panel->Rb1()->Checked());
    Click(panel->Edit());
    Type(panel->Edit(), QStringLiteral(u"до пятницы"));
    // The guarded pointer turns null when the form's widget is destroyed, so the wait below ends
    // once the drop-down is really gone. After that neither form nor panel may be used.
    QPointer<QWidget> alive(form->Widget());
    Click(panel->BOk());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return alive.isNull(); }));

    // The note carries level 1 and the button shows the red flag with the note's text.
    TOneNote *note = notes->Notes().GetNoteByID(88);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->Attention(), 1);
    EXPECT_TRUE(button->Down());
    EXPECT_EQ(button->Caption(), QStringLiteral(u"до пятницы"));
    EXPECT_EQ(button->ImageIndex(), GetResourceImageIndex(QStringLiteral("SVG_FLAG_RED"), 0, 16));
    // The tag of a note holds the level, a semicolon and the text: level 1 with "до пятницы"
    // becomes "1;до пятницы". The same string is expected here and on the server.
    const QString stored = QStringLiteral(u"1;до пятницы");
    EXPECT_EQ(notes->AttentionObject()->Tags().GetTagValue(QStringLiteral("88")), stored);
    // The notes' attention object on the server holds it for the user's other machines.
    EXPECT_TRUE(kyttest::WaitUntil(
        [&] {
            // Until the object first reaches the server FindObject returns false, and the poll
            // tries again. An object without the expected tag is retried in the same way.
            kyttest::TStoredObject obj;
            if (!FServer.Store().FindObject(1001, kNoteAttentionObjID, obj))
                return false;
            TSyncTags tags;
            tags.LoadFromContent(QString::fromUtf8(obj.Content), true);
            return tags.GetTagValue(QStringLiteral("88")) == stored;
        },
        30000));
    w->Close();
    QApplication::processEvents();
}

TEST_F(NoteEditorE2E, TheEditorsReminderButtonSetsTheReminderAndItsTextReachTheServer)
{
    programtest::TRawSession other;
    TFormNewMyNote *w = OpenOtherMachinesNote(other);
    ASSERT_NE(w, nullptr);
    TControlNotepad *notes = ControlNotepad();
    TWTSpeedButton *button = w->RemindButton();
    TReminderCmp *picker = w->ReminderPicker();
    EXPECT_FALSE(button->Down());

    // The button drops the reminder panel; a text typed into its field, OK (the proposed time).
    auto *panel = DropPanel<TPanelRemindDropDown>(w, button, picker);
    ASSERT_NE(panel, nullptr);
    TFormDropDown *form = picker->DropDownForm();
    Click(panel->ETextOfRemind());
    Type(panel->ETextOfRemind(), QStringLiteral(u"позвонить"));
    // The time is left as the panel proposes it, so OK must be usable without the test setting
    // one.
    ASSERT_TRUE(panel->BOk()->Enabled());
    QPointer<QWidget> alive(form->Widget());
    Click(panel->BOk());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return alive.isNull(); }));

    // The note carries the time; the reminders' object the time and the text, here and on the server.
    TOneNote *note = notes->Notes().GetNoteByID(88);
    ASSERT_NE(note, nullptr);
    // The proposed time is not known beforehand, so it is read from the note and used as the
    // reference for the picker, the local tags, the server and the reopened editor. Zero would
    // mean that no reminder was set.
    const Cardinal when = note->DateRemind();
    EXPECT_NE(when, 0u);
    EXPECT_EQ(static_cast<Int64>(when), picker->DateRemind());
    EXPECT_TRUE(button->Down());
    EXPECT_EQ(notes->RemindObject()->Tags().GetTagCrdValue(QStringLiteral("88")), when);
    // The reminder lies under two tags, the time under "88" and the text under "xmsg88". The text
    // is stored escaped, so it is read with the matching getter.
    EXPECT_EQ(notes->RemindObject()->Tags().GetTagEscapeValue(QStringLiteral("xmsg88")), QStringLiteral(u"позвонить"));
    EXPECT_TRUE(kyttest::WaitUntil(
        [&] {
            kyttest::TStoredObject obj;
            if (!FServer.Store().FindObject(1001, kNoteRemindObjID, obj))
                return false;
            TSyncTags tags;
            tags.LoadFromContent(QString::fromUtf8(obj.Content), true);
            return tags.GetTagCrdValue(QStringLiteral("88")) == when &&
                   tags.GetTagEscapeValue(QStringLiteral("xmsg88")) == QStringLiteral(u"позвонить");
        },
        30000));

    // Opened again, the editor shows what the notes keep.
    w->Close();
    // The closed editor has to be gone before the note is opened again, as exactly one editor
    // window is expected then. The values checked afterwards come from a newly opened editor.
    QApplication::processEvents();
    EditNote(QStringLiteral("kyt.exe -EDITNOTE=\"88\""));
    ASSERT_EQ(NoteEditorWindows().size(), 1u);
    TFormNewMyNote *again = NoteEditorWindows().front();
    EXPECT_EQ(again->ReminderPicker()->DateRemind(), static_cast<Int64>(when));
    EXPECT_EQ(again->ReminderPicker()->TextOfRemind(), QStringLiteral(u"позвонить"));
    EXPECT_TRUE(again->RemindButton()->Down());
    again->Close();
    QApplication::processEvents();
}

TEST_F(NoteEditorE2E, TheHelpKeyShowsTheEditorsTopicAndANewNotesUntilItIsSaved)
{
    ASSERT_TRUE(kyttest::WaitUntil([] { return ControlNotepad() && ControlNotepad()->OnlineState() == nosOnline; }, 30000));
    TControlNotepad *notes = ControlNotepad();
    THelpSystem *help = HelpSystem();
    ASSERT_NE(help, nullptr);
    QTemporaryDir folder;
    // QFile creates a file but not its folder, so Help is made first. The file may stay empty
    // because the recording viewer does not read it.
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Help")));
    QFile file(QDir(folder.path()).filePath(help->MainFileName()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    help->ProgramFolder = folder.path();
    QStringList shown;
    help->SetViewer(std::make_unique<TRecordingHelpViewer>(shown));
    const auto pressHelp = [](TFormNewMyNote *aEditor) {
        QTextEdit *edit = aEditor->RichEdit()->Editor();
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_F1);
    };

    programtest::TRawSession other;
    ASSERT_TRUE(other.Start(FServer.Port(), 1001));
    ASSERT_NE(other.Post(kNoteMsgType, NoteMsg(kNoteKindNew, 100, QStringLiteral(u"текст"))).first, 0u);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return notes->Notes().GetNoteByID(88) != nullptr; }, 20000));
    EditNote(QStringLiteral("kyt.exe -EDITNOTE=\"88\""));
    ASSERT_EQ(NoteEditorWindows().size(), 1u);
    TFormNewMyNote *w = NoteEditorWindows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->Widget()));
    pressHelp(w);
    // The key press is handled before keyClick returns, so the count is compared at once. Checking
    // the exact size also shows that one press gives one topic.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.back(), QStringLiteral("::/3.Application_Notes/4.Note_name_window.htm"));
    w->Close();
    QApplication::processEvents();

    // A new text note's editor has the new note's topic until the note is saved.
    TOneNote *fresh = notes->OnCreateNewNote(ncYellow, 0, nullptr, nullptr, nullptr, false, QString(), QString());
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(NoteEditorWindows().size(), 1u);
    w = NoteEditorWindows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->Widget()));
    pressHelp(w);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.back(), QStringLiteral("::/3.Application_Notes/5.New_note_number_window.htm"));
    w->RichEdit()->ChangeDelay = 0;
    QTextEdit *edit = w->RichEdit()->Editor();
    QTest::keyClicks(edit, QStringLiteral("list"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return w->SaveButton()->Enabled(); }));
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
    // Save being disabled again shows that the note was stored. The next F1 must then give the
    // topic of a named note, though the editor window is still the same.
    ASSERT_FALSE(w->SaveButton()->Enabled());
    pressHelp(w);
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown.back(), QStringLiteral("::/3.Application_Notes/4.Note_name_window.htm"));
    w->Close();
    QApplication::processEvents();
}

TEST_F(NoteEditorE2E, TypingEnablesSaveAtOnceAndTheFirstLineNamesTheNote)
{
    ASSERT_TRUE(kyttest::WaitUntil([] { return ControlNotepad() && ControlNotepad()->OnlineState() == nosOnline; }, 30000));
    TControlNotepad *notes = ControlNotepad();
    TOneNote *fresh = notes->OnCreateNewNote(ncYellow, 0, nullptr, nullptr, nullptr, false, QString(), QString());
    ASSERT_NE(fresh, nullptr);
    // The id is kept so that the note can be looked up in the list again after the save, without
    // relying on the pointer got at creation.
    const Cardinal id = fresh->ID();
    EXPECT_EQ(fresh->Caption(), QStringLiteral("Новая заметка 1"));
    ASSERT_EQ(NoteEditorWindows().size(), 1u);
    TFormNewMyNote *w = NoteEditorWindows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->Widget()));
    QTextEdit *edit = w->RichEdit()->Editor();
    edit->setFocus();
    ASSERT_FALSE(w->SaveButton()->Enabled());
    // The first key already makes the note one to save; the size display follows later.
    QTest::keyClick(edit, Qt::Key_A);
    // Checked without a wait and with ChangeDelay left as it is, unlike in the other tests: a
    // button enabled only after the delay would fail here.
    EXPECT_TRUE(w->SaveButton()->Enabled());
    // Takes the trial letter out again; otherwise it would stand at the start of the first line
    // and end up in the note's name.
    QTest::keyClick(edit, Qt::Key_Backspace);
    const auto type = [edit](const QString &aText) {
        for (const QChar ch : aText) {
            QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    };
    type(QStringLiteral("Звонок в банк"));
    // The break ends the name: the caption becomes "Звонок в банк", and "в пятницу" stays out of
    // it as the second line.
    QTest::keyClick(edit, Qt::Key_Return);
    type(QStringLiteral("в пятницу"));
    ASSERT_TRUE(w->SaveButton()->Enabled());
    TControl *save = w->SaveButton();
    QTest::mouseClick(save->Parent()->Widget(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(save->Left() + save->Width() / 2, save->Top() + save->Height() / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !w->SaveButton()->Enabled(); }));
    TOneNote *stored = notes->Notes().GetNoteByID(id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Caption(), QStringLiteral("Звонок в банк"));
    EXPECT_EQ(w->Caption(), QStringLiteral("Звонок в банк"));
    w->Close();
    QApplication::processEvents();
}
