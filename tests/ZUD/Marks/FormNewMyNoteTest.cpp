// The note editor over a real notes store: the name rule, the cascade, saving, the size
// limit, closing an untouched note, one window per note and a read-only one per archived
// version, both stored formats, the formatting bar (the colour button returns coloured text
// to automatic), a newer version from another machine, and a save that fails.
#include "ZUD/Marks/FormNewMyNote.h"
#include "ZUD/Marks/NoteFormatting.h"
#include "platform/ui/ExtCtrls.h"
#include "ZUD/Marks/NoteRichEdit.h"
#include "ZUD/Marks/RTFPanel.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Controls/WTSplitButton.h"
#include "SDK/KYTHandler.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/UIServices/ChooseColor.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowServices.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include "tests/support/ChildMode.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <csignal>

using namespace kyttest;

namespace {

// Prepares the answer to a message box that has not opened yet. It must be called before the
// action that opens the box, because a modal box blocks that action until it is answered. aAsked
// receives the box's text and has to live until then; if no box appears it stays as it was, which
// the tests use to tell whether one was shown.
void AnswerNextNoteDialog(TModalResult aButton, QString &aAsked)
{
    WhenModal([aButton, &aAsked](QWidget *aDialog) {
        // The modal widget is matched to its form through the screen's list, because the message
        // and the buttons are reached through the form object.
        for (TCustomForm *f : Screen().Forms())
            if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == aDialog) {
                aAsked = m->Message()->Caption();
                QWidget *button = m->FindButton(aButton)->Widget();
                QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
            }
    });
}

// Types one character at a time through key events, so the text takes the same path as the user's
// typing and picks up the format at the caret. A line feed becomes the Return key.
void TypeNote(QTextEdit *aEdit, const QString &aText)
{
    for (const QChar ch : aText) {
        if (ch == QLatin1Char('\n')) {
            QTest::keyClick(aEdit, Qt::Key_Return);
            continue;
        }
        // The character travels as the event's text with an unknown key code, so Cyrillic letters
        // and brackets need no key mapping.
        QTest::sendKeyEvent(QTest::Press, aEdit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, aEdit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Clicks a control that is drawn on its parent and has no widget of its own: the event goes to the
// parent at the control's position. A negative aX means the middle; otherwise aX counts from the
// control's left edge, which lets a test choose one part of a split button.
void ClickGraphic(TControl *aControl, Integer aX = -1)
{
    TWinControl *parent = aControl->Parent();
    const QPoint at(aControl->Left() + (aX < 0 ? aControl->Width() / 2 : aX), aControl->Top() + aControl->Height() / 2);
    QTest::mouseClick(parent->Widget(), Qt::LeftButton, Qt::NoModifier, at);
}

// A windowed control receives the click itself, so the point is relative to the control and not to
// its parent.
void ClickWindowed(TWinControl *aControl)
{
    QTest::mouseClick(aControl->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(aControl->Width() / 2, aControl->Height() / 2));
}

// Runs the editors over a real database in a temporary folder. Notes works through the bridge of
// Db, and the editor hooks work on Notes, so the three are set up in that order and taken down in
// reverse.
struct FormNewMyNoteTest : ::testing::Test
{
    TScopedServices<TSDKServices, TWindowServices, TControlsServices, TRichViewServices, TSDKUIServices, TUIServicesSet,
                    TSessionServices, TCatalogServices, TMarksDataServices>
        Services;
    // A fixed desktop of 1600 x 1000 at 96 dpi keeps window placement and sizes independent of the
    // machine that runs the tests.
    TScopedScreen FixedScreen{{MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}, 96};
    QTemporaryDir Dir;
    THistoryDatabase Db;
    std::unique_ptr<TControlNotepad> Notes;
    // Every reading moves the clock on by one, so no two local saves share a time. Versions from
    // "another machine" use values such as 9000 or 20000, far enough ahead to count as newer.
    Int64 Clock = 5000;
    THookRegistrations EditorHooks;

    void SetUp() override
    {
        // The user is chosen first, since the bridge handed to Notes below comes from this
        // database.
        Db.OnUserChanged(Dir.path(), 1001, false);
        Notes = std::make_unique<TControlNotepad>();
        Notes->NoteClock = [this] { return Clock++; };
        Notes->SetBridge(Db.Bridge());
        // From here on, creating a text note may open an editor window by itself.
        EditorHooks = InstallNoteEditor(Notes.get());
    }
    void TearDown() override
    {
        // Some tests end with an editor still open, on purpose or after a failed assertion. Those
        // windows are deleted before the notes they show.
        for (TFormNewMyNote *w : NoteEditorWindows())
            std::unique_ptr<TFormNewMyNote> gone(w);
        // The hooks were installed with a pointer to Notes, so they are released before Notes is
        // destroyed.
        EditorHooks.Reset();
        Notes.reset();
        DoneKYTHandler();
        FreeResourceImages();
    }
    // Creates a note that already has content and no window. The true passed to OnCreateNewNote
    // keeps the editor from opening, and the true at the end of the store call marks the save as
    // this machine's own, where tests pass false for a version from elsewhere.
    TOneNote *StoredNote(const QString &aCaption, Byte aType, const QString &aContent)
    {
        TOneNote *note = Notes->OnCreateNewNote(ncYellow, 0, nullptr, nullptr, nullptr, true, QString(), aCaption);
        EXPECT_TRUE(Notes->ADOStoreNoteContent(note, static_cast<Cardinal>(Clock++), aType, aCaption, aContent, true));
        return note;
    }
    QString Content(TOneNote *aNote)
    {
        // A failed read returns a marker text, so it cannot be taken for a note whose content is
        // empty.
        Byte type = 0;
        QString text;
        return Notes->ADOGetNoteContent(aNote->ID(), type, text) ? text : QStringLiteral("<none>");
    }
    TFormNewMyNote *Open(TOneNote *aNote)
    {
        // The 0 and the false after it ask for the current version, open for editing. An archived
        // version is opened with its archive date and true in those places.
        TFormNewMyNote *w = OpenNoteEditor(aNote, Notes.get(), false, 0, false, QString());
        // Without the delay a change is noticed at once, so tests can check the Save button right
        // after typing.
        w->RichEdit()->ChangeDelay = 0;
        QApplication::processEvents();
        return w;
    }
};

} // namespace

TEST(NoteEditorRulesTest, NameFromTheFirstLineAndCascade)
{
    // A first line of up to 28 characters is kept whole, and 29 or more become 25 and three dots,
    // so a shortened name is never longer than 28. Text without a line break, or with an empty
    // first line, keeps the old name.
    struct
    {
        QString Text;
        QString Name;
    } const cases[] = {
        {QString(30, QLatin1Char('a')) + QStringLiteral("\nrest"), QString(25, QLatin1Char('a')) + QStringLiteral("...")},
        {QString(28, QLatin1Char('b')) + QStringLiteral("\nrest"), QString(28, QLatin1Char('b'))},
        {QString(29, QLatin1Char('c')) + QStringLiteral("\r\nrest"), QString(25, QLatin1Char('c')) + QStringLiteral("...")},
        {QStringLiteral("одна строка"), QStringLiteral("старое")},
        {QStringLiteral("\nвторая"), QStringLiteral("старое")},
        {QStringLiteral("Покупки\nхлеб"), QStringLiteral("Покупки")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NoteNameFromText(c.Text, QStringLiteral("старое")), c.Name) << c.Text.toStdString();

    // Each open window at the expected place moves the next one by 12 across and 24 down: 40,40,
    // then 52,64, then 64,88. On the 480 x 420 desktop below, a window at 52,64 would reach 504
    // and 458, past both edges, so the position falls back to the start.
    EXPECT_EQ(NoteEditorCascadePos(1600, 1000, 452, 394, {}), (TPoint{40, 40}));
    EXPECT_EQ(NoteEditorCascadePos(1600, 1000, 452, 394, {{40, 40}}), (TPoint{52, 64}));
    EXPECT_EQ(NoteEditorCascadePos(1600, 1000, 452, 394, {{40, 40}, {52, 64}}), (TPoint{64, 88}));
    // A desktop with no room for a step: the corner.
    EXPECT_EQ(NoteEditorCascadePos(480, 420, 452, 394, {{40, 40}}), (TPoint{40, 40}));
}

TEST_F(FormNewMyNoteTest, TypedTextSavesUnderItsFirstLine)
{
    TOneNote *note = StoredNote(QStringLiteral("Старое имя"), kNoteContentBBCode, QStringLiteral("[b]жирно[/b]"));
    TFormNewMyNote *w = Open(note);
    EXPECT_EQ(w->Caption(), QStringLiteral("Старое имя"));
    EXPECT_EQ(w->RichEdit()->BBCode(), QStringLiteral("[b]жирно[/b]"));
    // Loading the content into the editor must not count as an edit.
    EXPECT_FALSE(w->SaveButton()->Enabled());
    EXPECT_EQ(w->ToolPanel()->Color(), NoteToolbarColor(ncYellow));

    // A single line keeps the caption.
    QTextEdit *edit = w->RichEdit()->Editor();
    edit->moveCursor(QTextCursor::End);
    // Text typed at the end of a bold word continues its format, which is why the stored result
    // has one pair of tags around both parts.
    TypeNote(edit, QStringLiteral(" и ещё"));
    EXPECT_TRUE(w->SaveButton()->Enabled());
    ClickGraphic(w->SaveButton());
    EXPECT_EQ(note->Caption(), QStringLiteral("Старое имя"));
    EXPECT_EQ(Content(note), QStringLiteral("[b]жирно и ещё[/b]"));
    EXPECT_FALSE(w->SaveButton()->Enabled());

    // A first line of 30 characters names the note with 25 and "...", Ctrl+S saves.
    edit->moveCursor(QTextCursor::Start);
    // The line break typed here gives the note a first line separate from the rest, and only then
    // is the name taken from the text.
    TypeNote(edit, QStringLiteral("Очень длинная первая строка 30\n"));
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(note->Caption(), QStringLiteral("Очень длинная первая стро..."));
    EXPECT_EQ(w->Caption(), note->Caption());
    EXPECT_EQ(note->State(), nsEdited);

    // OK closes after saving; the window goes.
    edit->moveCursor(QTextCursor::Start);
    TypeNote(edit, QStringLiteral("!"));
    ClickWindowed(w->OkButton());
    // The window is gone once events have run, so w and edit must not be used below. The content
    // is read from the store instead.
    QApplication::processEvents();
    EXPECT_TRUE(NoteEditorWindows().empty());
    EXPECT_TRUE(Content(note).startsWith(QStringLiteral("[b]!Очень"))) << Content(note).toStdString();
}

// Brackets the user types are text: typed tags come back as typed, not as formatting; only
// what the user formats (Ctrl+B) is stored as a tag.
TEST_F(FormNewMyNoteTest, TypedTagsStayTextAndOnlyAppliedFormattingIsStored)
{
    TOneNote *note = StoredNote(QStringLiteral("Скобки"), kNoteContentBBCode, QStringLiteral("Скобки"));
    TFormNewMyNote *w = Open(note);
    QTextEdit *edit = w->RichEdit()->Editor();
    edit->moveCursor(QTextCursor::End);
    // The typed line has an opening tag without its end, a complete pair and a tag with a value,
    // so each kind would show if it were read as formatting.
    TypeNote(edit, QStringLiteral("\n[b]a[b]b [url]x[/url] [size=30]y "));
    // With nothing selected, Ctrl+B changes only the format of what is typed next.
    QTest::keyClick(edit, Qt::Key_B, Qt::ControlModifier);
    TypeNote(edit, QStringLiteral("жирно"));
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
    const QString stored = Content(note);
    // Only the end is compared, because the typed brackets are stored in a protected form. The
    // whole text is checked after the note is opened again.
    EXPECT_TRUE(stored.endsWith(QStringLiteral("[b]жирно[/b]"))) << stored.toStdString();
    ClickWindowed(w->OkButton());
    QApplication::processEvents();
    ASSERT_TRUE(NoteEditorWindows().empty());

    // Opened again: the typed text as typed, plain; the formatted word bold.
    w = Open(note);
    // The first window was closed, so both pointers are taken anew from the second one.
    edit = w->RichEdit()->Editor();
    EXPECT_EQ(w->RichEdit()->PlainText(), QStringLiteral("Скобки\n[b]a[b]b [url]x[/url] [size=30]y жирно"));
    const QString plain = w->RichEdit()->PlainText();
    // A text cursor reports the format of the character before it, so the position is moved one
    // past the character being asked about.
    const auto boldAt = [edit](int aPos) {
        QTextCursor c(edit->document());
        c.setPosition(aPos + 1);
        return c.charFormat().fontWeight() >= QFont::Bold;
    };
    // The first Latin "a" stands right after the typed [b], so it would be bold if that tag had
    // been taken as formatting.
    EXPECT_FALSE(boldAt(static_cast<int>(plain.indexOf(QLatin1Char('a')))));
    EXPECT_FALSE(boldAt(static_cast<int>(plain.indexOf(QLatin1Char('x')))));
    EXPECT_TRUE(boldAt(static_cast<int>(plain.indexOf(QStringLiteral("жирно")))));
    // The guard character belongs to the stored text only. The document itself is searched, not
    // the editor's own plain text, so that a guard hidden by a conversion would still be found.
    EXPECT_TRUE(w->RichEdit()->Editor()->document()->toPlainText().indexOf(QChar(kNoteBracketGuard)) < 0);
    // Unchanged, it is not a change: nothing to save.
    EXPECT_FALSE(w->SaveButton()->Enabled());
    // Writing the loaded text out again gives exactly the stored string, so opening and saving a
    // note does not alter it step by step.
    EXPECT_EQ(w->RichEdit()->BBCode(), stored);
}

TEST_F(FormNewMyNoteTest, SizeLimitWarnsAndSavesNothing)
{
    TOneNote *note = StoredNote(QStringLiteral("Большая"), kNoteContentBBCode, QStringLiteral("x"));
    TFormNewMyNote *w = Open(note);
    QTextEdit *edit = w->RichEdit()->Editor();
    // 63897 characters in all: saved.
    edit->moveCursor(QTextCursor::End);
    // The stored "x", these kNoteMaxSize - 2 characters and the typed "z" add up to exactly the
    // limit. The bulk is inserted directly because typing it key by key would be slow; the last
    // character is typed as a user would.
    edit->textCursor().insertText(QString(kNoteMaxSize - 2, QLatin1Char('y')));
    TypeNote(edit, QStringLiteral("z"));
    EXPECT_EQ(w->CurrentSize(), kNoteMaxSize);
    EXPECT_EQ(w->SizeLabel()->Font().Color(), clBlack);
    EXPECT_FALSE(w->SizeLabel()->Caption().isEmpty());
    ClickGraphic(w->SaveButton());
    EXPECT_EQ(Content(note).size(), kNoteMaxSize);

    // One more: the warning, the label red, nothing stored, the window stays.
    TypeNote(edit, QStringLiteral("z"));
    // Colours keep red in the lowest byte, so 0x0000FF is pure red.
    EXPECT_EQ(w->SizeLabel()->Font().Color(), static_cast<TColor>(0x0000FF));
    QString told;
    // The answer is prepared before the click, which does not return until the warning is closed.
    AnswerNextNoteDialog(mrOk, told);
    ClickGraphic(w->SaveButton());
    EXPECT_TRUE(told.startsWith(QStringLiteral("Размер заметки превышает "))) << told.toStdString();
    // The stored text still has the size of the last good save, one character less than the editor
    // now holds.
    EXPECT_EQ(Content(note).size(), kNoteMaxSize);
    // Closing does not lose it either: the window stays open.
    told.clear();
    AnswerNextNoteDialog(mrOk, told);
    // Closing tries to save first, and a refused save also stops the close. The fixture removes
    // the window afterwards.
    w->Close();
    QApplication::processEvents();
    EXPECT_EQ(NoteEditorWindows().size(), 1u);
    EXPECT_FALSE(told.isEmpty());
}

TEST_F(FormNewMyNoteTest, UntouchedNewNoteGoesUnlessMarked)
{
    // Here the sixth argument is false, so unlike in StoredNote the editor opens together with the
    // note.
    TOneNote *empty = Notes->OnCreateNewNote(ncBlue, 0, nullptr, nullptr, nullptr, false, QString(), QString());
    ASSERT_EQ(NoteEditorWindows().size(), 1u); // a new text note opens its editor
    TFormNewMyNote *w = NoteEditorWindows().front();
    EXPECT_EQ(w->NoteID(), empty->ID());
    QTest::keyClick(w->RichEdit()->Editor(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(NoteEditorWindows().empty());
    // The note is removed from use but its object can still be asked, so the pointer stays valid
    // for this check.
    EXPECT_FALSE(empty->IsLive());

    TOneNote *marked = Notes->OnCreateNewNote(ncBlue, 0, nullptr, nullptr, nullptr, false, QString(), QString());
    // The mark alone keeps the note: it has no text and no name, just like the one that was
    // dropped above.
    marked->SetAttention(1);
    NoteEditorWindows().front()->Close();
    QApplication::processEvents();
    EXPECT_TRUE(NoteEditorWindows().empty());
    EXPECT_TRUE(marked->IsLive());
}

TEST_F(FormNewMyNoteTest, OneWindowPerNoteAndReadOnlyArchive)
{
    // A note of the old format: RTF.
    TOneNote *note = StoredNote(QStringLiteral("Старая"), kNoteContentRtf,
                                QStringLiteral("{\\rtf1 \\b old\\b0  text\\par}"));
    // In the RTF the first space after \b0 only ends the control word and the second is text, so
    // exactly one space follows the bold word. The closing \par adds no empty line.
    TFormNewMyNote *first = Open(note);
    EXPECT_EQ(first->RichEdit()->BBCode(), QStringLiteral("[b]old[/b] text"));
    // Opening the same version again returns the existing window instead of making another.
    EXPECT_EQ(Open(note), first);
    EXPECT_EQ(NoteEditorWindows().size(), 1u);

    // Another machine's newer version; the old one is kept in the archive.
    ASSERT_TRUE(Notes->ADOStoreNoteContent(note, 9000, kNoteContentBBCode, QStringLiteral("Старая"), QStringLiteral("new"), false));
    // The archived row is written straight into the table. Its NT_DATEARCH of 4242 is the value
    // given to OpenNoteEditor below to pick this version.
    ASSERT_TRUE(Db.Bridge()->ExecuteSQL(QStringLiteral("INSERT INTO NOTE_ARCHIVE (NT_ID, NT_DATEARCH, NT_DATEMOD, NT_STATE, "
                                                    "NT_CNTTYPE, NT_SIZE, NT_NAME, NT_CONTENT) VALUES (?, 4242, 4000, 2, 1, 3, ?, ?)"),
                                        QString(),
                                        {static_cast<qint64>(note->ID()), QStringLiteral("Старая"), QStringLiteral("[i]был[/i]")}));
    TFormNewMyNote *archive = OpenNoteEditor(note, Notes.get(), false, 4242, true, QString());
    // The archive belongs to the same note but gets its own window, so the rule of one window
    // applies to a note together with its version.
    ASSERT_NE(archive, first);
    EXPECT_TRUE(archive->PreviewMode());
    EXPECT_TRUE(archive->RichEdit()->ReadOnly());
    EXPECT_FALSE(archive->ToolPanel()->Visible());
    EXPECT_FALSE(archive->BottomPanel()->Visible());
    EXPECT_TRUE(archive->Caption().startsWith(QStringLiteral("Архив от "))) << archive->Caption().toStdString();
    EXPECT_TRUE(archive->Caption().endsWith(QStringLiteral(" (только чтение) Старая"))) << archive->Caption().toStdString();
    // Said over the text too: a desktop without a window manager shows no title.
    ASSERT_NE(archive->ReadOnlyPanel(), nullptr);
    EXPECT_TRUE(archive->ReadOnlyPanel()->Visible());
    EXPECT_TRUE(archive->ReadOnlyPanel()->Caption().endsWith(QStringLiteral("— только чтение")));
    EXPECT_TRUE(archive->ReadOnlyPanel()->Caption().contains(QStringLiteral("Архив от ")));
    // An ordinary editor does not have this panel at all, so code using it must allow for null.
    EXPECT_EQ(first->ReadOnlyPanel(), nullptr);
    EXPECT_EQ(archive->RichEdit()->BBCode(), QStringLiteral("[i]был[/i]"));
    EXPECT_EQ(NoteEditorWindows().size(), 2u);
    // The current version's window reloaded (it held no edits).
    EXPECT_EQ(first->RichEdit()->BBCode(), QStringLiteral("new"));
}

TEST_F(FormNewMyNoteTest, FontColourButtonReturnsColouredTextToAutomatic)
{
    TOneNote *note = StoredNote(QStringLiteral("Цвет"), kNoteContentBBCode, QStringLiteral("слово"));
    TFormNewMyNote *w = Open(note);
    QTextEdit *edit = w->RichEdit()->Editor();
    edit->selectAll();
    // Lets the formatting bar take notice of the new selection before its buttons are used.
    QApplication::processEvents();
    // The main part of the split button applies the picker's colour (green at first).
    ClickGraphic(w->FontColorButton(), 6);
    EXPECT_EQ(w->RichEdit()->BBCode(), QStringLiteral("[color=#008000]слово[/color]"));
    EXPECT_TRUE(w->FontColorPicker()->ColorSelPresent);
    // Again on text of that colour: automatic colour.
    ClickGraphic(w->FontColorButton(), 6);
    // The colour tag disappears altogether, so automatic colour is stored as no tag and not as
    // black.
    EXPECT_EQ(w->RichEdit()->BBCode(), QStringLiteral("слово"));
    // Bold with the button, then a size from the box.
    ClickGraphic(w->BoldButton());
    EXPECT_EQ(w->RichEdit()->BBCode(), QStringLiteral("[b]слово[/b]"));
    EXPECT_TRUE(w->BoldButton()->Down());
    // The shortcut and the button work on the same state: what the button made bold, the key makes
    // plain.
    QTest::keyClick(edit, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(w->RichEdit()->BBCode(), QStringLiteral("слово"));
}

TEST_F(FormNewMyNoteTest, NewerVersionAsksOverEditsAndFailedSaveKeepsTheText)
{
    TOneNote *note = StoredNote(QStringLiteral("Общая"), kNoteContentBBCode, QStringLiteral("первая"));
    TFormNewMyNote *w = Open(note);
    QTextEdit *edit = w->RichEdit()->Editor();
    edit->moveCursor(QTextCursor::End);
    TypeNote(edit, QStringLiteral(" моя"));

    // Another machine's version over the edits: asked; "No" keeps them.
    QString asked;
    // Prepared before the store call, because the question is asked inside that call: asked is
    // read right after it without running events.
    AnswerNextNoteDialog(mrNo, asked);
    ASSERT_TRUE(Notes->ADOStoreNoteContent(note, 20000, kNoteContentBBCode, QStringLiteral("Общая"), QStringLiteral("чужая"), false));
    EXPECT_TRUE(asked.contains(QStringLiteral("изменена на другом компьютере")));
    // "No" keeps the user's text in the editor even though the store now holds the other version.
    EXPECT_EQ(w->RichEdit()->PlainText(), QStringLiteral("первая моя"));
    // "Yes" takes the newer version.
    AnswerNextNoteDialog(mrYes, asked);
    ASSERT_TRUE(Notes->ADOStoreNoteContent(note, 30000, kNoteContentBBCode, QStringLiteral("Общая"), QStringLiteral("третья"), false));
    // "Yes" replaces everything in the editor, including the words typed before.
    EXPECT_EQ(w->RichEdit()->PlainText(), QStringLiteral("третья"));

    // A save that fails (the table cannot take it) keeps the window and its text.
    edit->moveCursor(QTextCursor::Start);
    TypeNote(edit, QStringLiteral("!"));
    // Without its table the next save must fail, while the editor still holds a change that is not
    // stored.
    ASSERT_TRUE(Db.Bridge()->ExecuteSQL(QStringLiteral("DROP TABLE NOTES")));
    QString told;
    AnswerNextNoteDialog(mrOk, told);
    ClickWindowed(w->OkButton());
    QApplication::processEvents();
    EXPECT_EQ(told, QStringLiteral("Не удалось сохранить заметку"));
    // OK closes only after a successful save, so a failed one leaves the window as the place where
    // the text is kept.
    ASSERT_EQ(NoteEditorWindows().size(), 1u);
    EXPECT_EQ(w->RichEdit()->PlainText(), QStringLiteral("!третья"));
}

// A note saved in its editor, then the program killed: the note is in NOTES and waits to be
// sent at the next start.
KYT_TEST_CHILD_MODE(note_editor_killed_after_save)
{
    // This body runs in a separate process, so it builds everything the fixture would, and takes
    // its folder from the environment to let the parent open the same database later.
    TScopedServices<TSDKServices, TWindowServices, TControlsServices, TRichViewServices, TSDKUIServices, TUIServicesSet,
                    TSessionServices, TCatalogServices, TMarksDataServices>
        services;
    THistoryDatabase db;
    db.OnUserChanged(qEnvironmentVariable("KYT_NOTE_EDITOR_DIR"), 1001, false);
    TControlNotepad notes;
    notes.SetBridge(db.Bridge());
    THookRegistrations editorHooks = InstallNoteEditor(&notes);
    TOneNote *note = notes.OnCreateNewNote(ncBlue, 0, nullptr, nullptr, nullptr, false, QString(), QString());
    // The return codes differ for each failed step, 2 for the missing editor and 3 for a save that
    // did not take, so the parent can tell them from the expected kill.
    if (!note || NoteEditorWindows().size() != 1)
        return 2;
    TFormNewMyNote *w = NoteEditorWindows().front();
    w->RichEdit()->ChangeDelay = 0;
    TypeNote(w->RichEdit()->Editor(), QStringLiteral("Купить\nхлеб"));
    QTest::keyClick(w->RichEdit()->Editor(), Qt::Key_S, Qt::ControlModifier);
    // The button turns off after a completed save, so this confirms that the note was stored
    // before the process dies.
    if (w->SaveButton()->Enabled())
        return 3;
    // SIGKILL cannot be caught: no destructor runs and nothing is closed in order, so only what
    // the save itself wrote can survive. The return below is reached only if the signal did not
    // work.
    std::raise(SIGKILL);
    return 0;
}

TEST(NoteEditorCrashTest, ASavedNoteOutlivesAKillAndWaitsToBeSent)
{
    QTemporaryDir dir;
    std::string why;
    // The child must end by the signal. Any normal exit is a failure, explained in why.
    ASSERT_TRUE(kyttest::RunChildExpectingKill("note_editor_killed_after_save", {{QStringLiteral("KYT_NOTE_EDITOR_DIR"), dir.path()}}, why)) << why;

    // Fewer services are enough here, because the notes are read from the store and no editor is
    // opened.
    TScopedServices<TSDKServices, TSessionServices, TCatalogServices, TMarksDataServices> services;
    THistoryDatabase db;
    // The same folder and user number as in the child lead to the same database.
    db.OnUserChanged(dir.path(), 1001, false);
    TControlNotepad notes;
    notes.SetBridge(db.Bridge());
    // Fatal on purpose, since the next line takes the first note without checking.
    ASSERT_EQ(notes.Notes().Count(), 1);
    TOneNote *note = notes.Notes().GetItem(0);
    EXPECT_EQ(note->Caption(), QStringLiteral("Купить"));
    // Created and not yet confirmed: the next session's sending pass takes it.
    EXPECT_EQ(note->State(), nsCreated);
    Byte type = 0;
    QString content;
    ASSERT_TRUE(notes.ADOGetNoteContent(note->ID(), type, content));
    // The Return typed between the words is stored as a carriage return and a line feed, and the
    // caption above is the part before it.
    EXPECT_EQ(content, QStringLiteral("Купить\r\nхлеб"));
    notes.SetBridge(nullptr);
}

// The store opens editors by itself: every level-1 note when asked at the start once the
// note history is there, and a note whose reminder notification was clicked.
TEST_F(FormNewMyNoteTest, LevelOneNotesAndClickedRemindersOpenTheirEditors)
{
    TOneNote *urgent = StoredNote(QStringLiteral("Срочно"), kNoteContentBBCode, QStringLiteral("a"));
    TOneNote *later = StoredNote(QStringLiteral("Потом"), kNoteContentBBCode, QStringLiteral("b"));
    // Only level 1 opens by itself. The second note has level 2 to prove that having some level is
    // not enough.
    urgent->SetAttention(1);
    later->SetAttention(2);
    TMessage ask;
    ask.Msg = RM_GO_ALL_ATTANTION_ON;
    // WParam 1 asks for the notes at a moment when they cannot be complete yet, so no window may
    // open; the same message with 0 opens them immediately.
    ask.WParam = 1; // at the start, before the history arrived: later
    Notes->OnKYTMessage(nullptr, ask);
    EXPECT_TRUE(NoteEditorWindows().empty());
    ask.WParam = 0; // the user's click
    Notes->OnKYTMessage(nullptr, ask);
    ASSERT_EQ(NoteEditorWindows().size(), 1u);
    EXPECT_EQ(NoteEditorWindows().front()->NoteID(), urgent->ID());

    // Replaces the lookup from a tray item to its note. In this test the item number is the note's
    // ID itself, so the message below can carry the ID directly.
    Notes->InformerNoteID = [](LPARAM aItem) { return static_cast<Cardinal>(aItem); };
    TMessage clicked;
    clicked.Msg = RM_INFORMER_RUNNED;
    clicked.WParam = kReminderNoteInformer;
    clicked.LParam = static_cast<LPARAM>(later->ID());
    Notes->OnKYTMessage(nullptr, clicked);
    // A result of 1 tells the sender that the click was handled.
    EXPECT_EQ(clicked.Result, 1);
    // The urgent note's window is still open, so the clicked reminder adds a second one.
    EXPECT_EQ(NoteEditorWindows().size(), 2u);
}

TEST_F(FormNewMyNoteTest, ComingToTheFrontTakesTheReminderOffTheTrayAndTheTextKeepsItsMinimum)
{
    std::vector<Cardinal> removed;
    // Records the ID of each note whose tray notice is taken away, in order, in place of a real
    // tray.
    Notes->RemoveReminderInformer = [&removed](Cardinal aID) { removed.push_back(aID); };
    TOneNote *first = StoredNote(QStringLiteral("Первая"), kNoteContentBBCode, QStringLiteral("a"));
    TOneNote *second = StoredNote(QStringLiteral("Вторая"), kNoteContentBBCode, QStringLiteral("b"));
    TFormNewMyNote *a = Open(first);
    ASSERT_FALSE(removed.empty()); // brought to the front when opened
    EXPECT_EQ(removed.back(), first->ID());
    TFormNewMyNote *b = Open(second);
    EXPECT_EQ(removed.back(), second->ID());

    // The user activates the first window again: only its note's notice goes.
    removed.clear();
    a->Widget()->activateWindow();
    // Activation is carried out by the window system later, so the test waits up to five seconds
    // for it before looking at the list.
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == a->Widget(); }, 5000));
    QApplication::processEvents();
    // The whole list is compared, so a repeated removal or one for the other note would fail here.
    EXPECT_EQ(removed, std::vector<Cardinal>{first->ID()});
    removed.clear();
    b->Widget()->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == b->Widget(); }, 5000));
    QApplication::processEvents();
    EXPECT_EQ(removed, std::vector<Cardinal>{second->ID()});

    // Shrunk to nothing, the window keeps 200 x 200 for the text between the two bars.
    a->Widget()->resize(50, 50);
    QApplication::processEvents();
    EXPECT_GE(a->Widget()->width(), 200);
    EXPECT_GE(a->Widget()->height(), 200 + a->ToolPanel()->Height() + a->BottomPanel()->Height());
    EXPECT_GE(a->RichEdit()->Height(), 190); // the text's panel, less the editor's border
}

TEST_F(FormNewMyNoteTest, DroppedTextAndFilesComeInAsTextAndReferences)
{
    TOneNote *note = StoredNote(QStringLiteral("Ссылки"), kNoteContentBBCode, QStringLiteral("см."));
    TFormNewMyNote *w = Open(note);
    // Drag events go to the viewport, the child widget of the editor that shows the text and
    // receives drops.
    QWidget *target = w->RichEdit()->Editor()->viewport();
    w->RichEdit()->Editor()->moveCursor(QTextCursor::End);
    const QPoint at(target->width() - 5, target->height() - 5); // below the text: the end
    // Sends the full sequence of enter, move and drop, as a real drag would, because a widget
    // decides during the first two whether it accepts the data.
    const auto drop = [&](QMimeData &aMime) {
        const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        QDragEnterEvent enter(at, all, &aMime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, all, &aMime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &move);
        EXPECT_TRUE(move.isAccepted());
        QDropEvent dropped(QPointF(at), all, &aMime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &dropped);
        QApplication::processEvents();
    };
    QMimeData files;
    const QString a = Dir.filePath(QStringLiteral("Счёт 1.pdf"));
    const QString b = Dir.filePath(QStringLiteral("b.txt"));
    // Neither file is created, so only the paths matter: the drop inserts references and does not
    // read the files.
    files.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    drop(files);
    // Each path stands in angle brackets, a comma and a space separate them, and a line break
    // closes the list, so the next drop starts on a new line.
    EXPECT_EQ(w->RichEdit()->PlainText(), QStringLiteral("см. <") + a + QStringLiteral(">, <") + b + QStringLiteral(">\n"));
    // Formatted text from another program comes in plain.
    QMimeData text;
    // The data offers the same word both as HTML and as plain text, so bold in the note would mean
    // that the HTML was taken.
    text.setHtml(QStringLiteral("<b>жирный</b>"));
    text.setText(QStringLiteral("жирный"));
    drop(text);
    EXPECT_TRUE(w->RichEdit()->PlainText().endsWith(QStringLiteral(">\nжирный")));
    EXPECT_EQ(w->RichEdit()->BBCode().count(QStringLiteral("[b]")), 0);
    // Dropped text counts as an edit just like typed text, so it can be saved.
    EXPECT_TRUE(w->SaveButton()->Enabled());
}
