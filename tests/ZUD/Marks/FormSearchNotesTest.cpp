// The note search window over a real notes store, driven by typing, keys and clicks: what is
// found (captions, BBCode with its tags, old RTF notes in their BBCode form, links by caption
// only, letters of both scripts without case, never deleted notes), the stop button, the
// select button and the keys, the column widths, and a window closed or notes deleted while
// a search runs.
#include "ZUD/Marks/FormSearchNotes.h"
#include "ZUD/Marks/FormNewMyNote.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/KYTHandler.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/SDKServices.h"
#include "SDK/Tree/VirtualTrees.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/Data/NoteDesktops.h"
#include "ZUD/Marks/Data/NoteSearch.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

struct TRow
{
    Cardinal ID;
    int State;
    int Type;
    QString Name;
    QString Content;
};

void TypeText(QWidget *aWidget, const QString &aText)
{
    for (const QChar ch : aText) {
        QTest::sendKeyEvent(QTest::Press, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

struct FormSearchNotesTest : ::testing::Test
{
    TScopedServices<TSDKServices, TWindowServices, TControlsServices, TRichViewServices, TSDKUIServices, TUIServicesSet,
                    TSessionServices, TCatalogServices, TMarksDataServices>
        Services;
    TScopedScreen FixedScreen{{MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}, 96};
    QTemporaryDir Dir;
    THistoryDatabase Db;
    std::unique_ptr<TControlNotepad> Notes;
    THookRegistrations EditorHooks;

    void SetUp() override
    {
        Db.OnUserChanged(Dir.path(), 1001, false);
        Notes = std::make_unique<TControlNotepad>();
        Notes->NoteClock = [] { return Int64(5000); };
        EditorHooks = InstallNoteEditor(Notes.get());
    }
    void TearDown() override
    {
        // Closed windows too: their images go back before the image sets do.
        for (TCustomForm *f : Screen().Forms())
            if (dynamic_cast<TFormSearchNotes *>(f))
                delete f;
        for (TFormNewMyNote *w : NoteEditorWindows())
            std::unique_ptr<TFormNewMyNote> gone(w);
        EditorHooks.Reset();
        Notes.reset();
        DoneKYTHandler();
        FreeResourceImages();
    }
    // Stores the rows and lets the controller read them as at a sign-in.
    void Load(const std::vector<TRow> &aRows)
    {
        TADOSimpleBridge *b = Db.Bridge();
        for (const TRow &r : aRows)
            ASSERT_TRUE(b->ExecuteSQL(QStringLiteral("INSERT INTO NOTES (NT_ID, NT_DATEADD, NT_DATEMOD, NT_STATE, NT_CNTTYPE, "
                                                     "NT_SIZE, NT_NAME, NT_LOC_SETTINGS, NT_CONTENT) VALUES (?, ?, ?, ?, ?, 1, ?, '', ?)"),
                                      QString(), {r.ID, r.ID, r.ID, r.State, r.Type, r.Name, r.Content}));
        Notes->SetBridge(Db.Bridge());
    }
    void LoadMany(int aCount, const QString &aContent)
    {
        std::vector<TRow> rows;
        for (int i = 0; i < aCount; ++i)
            rows.push_back({Cardinal(1000 + i), nsExist, kNoteContentBBCode, QStringLiteral("Заметка %1").arg(i), aContent});
        Load(rows);
    }
    TFormSearchNotes *Open()
    {
        TFormSearchNotes *w = ShowNoteSearch(&Notes->Notes(), &Notes->Desktops());
        QApplication::processEvents();
        return w;
    }
    static void Type(TFormSearchNotes *aWindow, const QString &aText)
    {
        QWidget *edit = aWindow->eSearch->Widget();
        aWindow->eSearch->SetText(QString());
        TypeText(edit, aText);
    }
    static void Click(TWinControl *aControl)
    {
        QTest::mouseClick(aControl->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(aControl->Width() / 2, aControl->Height() / 2));
    }
    // Types the text, clicks "Поиск" and waits for the end of the search.
    static std::vector<Cardinal> Search(TFormSearchNotes *aWindow, const QString &aText)
    {
        Type(aWindow, aText);
        Click(aWindow->btnSearch);
        EXPECT_TRUE(WaitUntil([aWindow] { return !aWindow->Searching(); }));
        return aWindow->ResultIDs();
    }
    QString Cell(TFormSearchNotes *aWindow, Cardinal aID, TColumnIndex aColumn)
    {
        TVirtualStringTree *t = aWindow->Results();
        for (PVirtualNode n = t->GetFirst(); n; n = t->GetNextSibling(n))
            if (Notes->Notes().GetNoteByID(aID) && t->Text(n, 0) == Notes->Notes().GetNoteByID(aID)->Caption())
                return t->Text(n, aColumn);
        return QStringLiteral("<none>");
    }
};

const QString kRtf = QStringLiteral("{\\rtf1\\ansi\\ansicpg1251{\\colortbl ;\\red255\\green0\\blue0;}"
                                    "\\pard Hello \\cf1 red\\cf0  \\'e7\\'e0\\'ec\\'e5\\'f2\\'ea\\'e0\\par}");

} // namespace

TEST_F(FormSearchNotesTest, FindsCaptionsTextsAndOldNotesButNeverDeletedOnes)
{
    Load({
        {1, nsExist, kNoteContentBBCode, QStringLiteral("Покупки"), QStringLiteral("хлеб, [b]МОЛОКО[/b]")},
        {2, nsEdited, kNoteContentBBCode, QStringLiteral("Молоко и кефир"), QStringLiteral("молоко")},
        {3, nsExist, kNoteContentRtf, QStringLiteral("Старая"), kRtf},
        {4, nsExist, kNoteContentLink, QStringLiteral("Отчёт"), QStringLiteral("/home/u/молоко.pdf")},
        {5, nsDeleted, kNoteContentBBCode, QStringLiteral("Молоко удалено"), QStringLiteral("молоко")},
        {6, nsDelSending, kNoteContentBBCode, QStringLiteral("Молоко уходит"), QStringLiteral("молоко")},
        {7, nsCreated, kNoteContentBBCode, QStringLiteral("Hello World"), QStringLiteral("x")},
        {8, nsSending, kNoteContentBBCode, QStringLiteral("Письмо"), QStringLiteral("Size matters [size=12]x[/size]")},
    });
    Notes->Notes().GetNoteByID(1)->SetDesktopID(77);
    Notes->Notes().GetNoteByID(2)->SetDesktopID(Notes->Desktops().DefDesktop() ? Notes->Desktops().DefDesktop()->FID : 0);
    TFormSearchNotes *w = Open();
    EXPECT_EQ(w->Caption(), QStringLiteral("Поиск по заметкам"));
    EXPECT_FALSE(w->bOk->Enabled());

    const struct
    {
        QString Text;
        std::vector<Cardinal> Found;
    } cases[] = {
        // Caption or text, either case of Cyrillic; the link's path and deleted notes never.
        {QStringLiteral("мОлОкО"), {1, 2}},
        // A colour tag the conversion of the RTF note writes; its Windows-1251 text.
        {QStringLiteral("[color=#ff0000]red"), {3}},
        {QStringLiteral("ЗАМЕТКА"), {3}},
        // Latin without case, captions and texts; tags are text too.
        {QStringLiteral("hello"), {3, 7}},
        {QStringLiteral("SIZE"), {8}},
        {QStringLiteral("отчёт"), {4}},
        {QStringLiteral("нет такого"), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Search(w, c.Text), c.Found) << c.Text.toStdString();

    // A caption hit is listed once and its text is not read; the list's second column names
    // the desktop, empty for a desktop that does not exist.
    const std::vector<Cardinal> both = Search(w, QStringLiteral("молоко и"));
    EXPECT_EQ(both, (std::vector<Cardinal>{2}));
    // Notes 1, 3, 4, 7 and 8: not 2, nor the deleted ones (the link's path is read, not searched).
    EXPECT_EQ(w->ContentsRead(), 5);
    Search(w, QStringLiteral("молоко"));
    EXPECT_EQ(Cell(w, 1, 1), QString());
    EXPECT_EQ(Cell(w, 2, 1), Notes->Desktops().DefDesktop() ? Notes->Desktops().DefDesktop()->FCaption : QString());
    EXPECT_EQ(Cell(w, 1, 0), QStringLiteral("Покупки"));
    EXPECT_EQ(w->btnSearch->Caption(), QStringLiteral("Поиск"));
    EXPECT_FALSE(w->pnlProgress->Visible());

    // An empty text leaves the hits and the button as they are.
    w->eSearch->SetText(QString());
    Click(w->btnSearch);
    EXPECT_EQ(w->ResultIDs(), (std::vector<Cardinal>{1, 2}));
    EXPECT_EQ(w->btnSearch->Caption(), QStringLiteral("Поиск"));
    EXPECT_FALSE(w->Searching());
}

TEST_F(FormSearchNotesTest, StopKeepsTheHitsSoFar)
{
    LoadMany(1000, QStringLiteral("общий текст"));
    TFormSearchNotes *w = Open();
    w->SliceMs = 0; // one look of NotesPerLook notes per step
    Type(w, QStringLiteral("общий"));
    QTest::keyClick(w->eSearch->Widget(), Qt::Key_Return);
    EXPECT_TRUE(w->Searching());
    EXPECT_EQ(w->btnSearch->Caption(), QStringLiteral("Стоп"));
    EXPECT_TRUE(w->pnlProgress->Visible());
    EXPECT_EQ(w->progressSearch->Max(), 1000);
    ASSERT_TRUE(WaitUntil([w] { return w->ResultIDs().size() >= 64; }));
    // Enter in the edit stops it before the next note.
    QTest::keyClick(w->eSearch->Widget(), Qt::Key_Return);
    EXPECT_FALSE(w->Searching());
    const size_t kept = w->ResultIDs().size();
    EXPECT_GE(kept, 64u);
    EXPECT_LT(kept, 1000u);
    EXPECT_EQ(w->btnSearch->Caption(), QStringLiteral("Поиск"));
    EXPECT_FALSE(w->pnlProgress->Visible());
    Pump(50);
    EXPECT_EQ(w->ResultIDs().size(), kept);

    // The same with the button; a new search starts afresh.
    Click(w->btnSearch);
    ASSERT_TRUE(WaitUntil([w] { return !w->ResultIDs().empty(); }));
    Click(w->btnSearch);
    EXPECT_FALSE(w->Searching());
    EXPECT_LT(w->ResultIDs().size(), 1000u);
    w->SliceMs = 15;
    EXPECT_EQ(Search(w, QStringLiteral("ОБЩИЙ")).size(), 1000u);
}

TEST_F(FormSearchNotesTest, ClosingOrDeletingWhileSearchingIsSafe)
{
    LoadMany(1000, QStringLiteral("общий текст"));
    TFormSearchNotes *w = Open();
    w->SliceMs = 0;
    Type(w, QStringLiteral("текст"));
    Click(w->btnSearch);
    ASSERT_TRUE(WaitUntil([w] { return !w->ResultIDs().empty(); }));
    // The notes not reached yet are deleted, and one already listed.
    const int done = w->progressSearch->Position();
    ASSERT_LT(done, 1000);
    for (int i = done; i < 1000; ++i)
        Notes->DeleteNote(Notes->Notes().GetNoteByID(Cardinal(1000 + i)));
    Notes->DeleteNote(Notes->Notes().GetNoteByID(1000));
    ASSERT_TRUE(WaitUntil([w] { return !w->Searching(); }));
    const std::vector<Cardinal> found = w->ResultIDs();
    EXPECT_EQ(found.size(), size_t(done));
    EXPECT_EQ(found.back(), Cardinal(1000 + done - 1));
    // The deleted note listed before opens nothing.
    TVirtualStringTree *t = w->Results();
    t->SetFocusedNode(t->GetFirst());
    QTest::keyClick(t->Widget(), Qt::Key_Return);
    EXPECT_TRUE(NoteEditorWindows().empty());

    // Esc in the middle of a search closes the window; the search goes with it.
    Type(w, QStringLiteral("текст"));
    Click(w->btnSearch);
    ASSERT_TRUE(WaitUntil([w] { return !w->ResultIDs().empty(); }));
    QTest::keyClick(w->eSearch->Widget(), Qt::Key_Escape);
    EXPECT_EQ(NoteSearchWindow(), nullptr);
    Pump(50);
    // The next call makes a new window.
    TFormSearchNotes *again = Open();
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(NoteSearchWindow(), again);
    EXPECT_EQ(ShowNoteSearch(&Notes->Notes(), &Notes->Desktops()), again);
    EXPECT_TRUE(again->ResultIDs().empty());
}

TEST_F(FormSearchNotesTest, KeysAndTheSelectButtonOpenHits)
{
    Load({
        {1, nsExist, kNoteContentBBCode, QStringLiteral("Первая"), QStringLiteral("искомое")},
        {2, nsExist, kNoteContentBBCode, QStringLiteral("Вторая"), QStringLiteral("искомое")},
    });
    TFormSearchNotes *w = Open();
    // Nothing found: "Выбрать" is off, and only closes.
    Search(w, QStringLiteral("нет"));
    EXPECT_FALSE(w->bOk->Enabled());
    Search(w, QStringLiteral("искомое"));
    ASSERT_EQ(w->ResultIDs().size(), 2u);
    EXPECT_FALSE(w->bOk->Enabled());
    TVirtualStringTree *t = w->Results();

    // Down from the edit: the first hit, focused and selected, the list has the keys.
    QTest::keyClick(w->eSearch->Widget(), Qt::Key_Down);
    EXPECT_EQ(t->FocusedNode(), t->GetFirst());
    EXPECT_TRUE(t->Selected(t->GetFirst()));
    EXPECT_TRUE(w->bOk->Enabled());
    // Enter opens its editor and the window stays.
    QTest::keyClick(t->Widget(), Qt::Key_Return);
    ASSERT_EQ(NoteEditorWindows().size(), 1u);
    EXPECT_EQ(NoteEditorWindows().front()->NoteID(), 1u);
    EXPECT_EQ(NoteSearchWindow(), w);
    // Up on the first hit goes back to the edit.
    QTest::keyClick(t->Widget(), Qt::Key_Up);
    EXPECT_EQ(w->ActiveControl(), w->eSearch);

    // A double click on the second hit opens it; "Выбрать" opens the focused one and closes.
    const TRect second = t->GetDisplayRect(t->GetNextSibling(t->GetFirst()), 0, false);
    QTest::mouseDClick(t->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(second.Left + 5, (second.Top + second.Bottom) / 2));
    ASSERT_EQ(NoteEditorWindows().size(), 2u);
    for (TFormNewMyNote *e : NoteEditorWindows())
        std::unique_ptr<TFormNewMyNote> gone(e);
    t->SetFocusedNode(t->GetFirst());
    Click(w->bOk);
    ASSERT_EQ(NoteEditorWindows().size(), 1u);
    EXPECT_EQ(NoteEditorWindows().front()->NoteID(), 1u);
    EXPECT_EQ(NoteSearchWindow(), nullptr);

    // With nothing listed "Выбрать" only closes.
    w = Open();
    Click(w->bCancel);
    EXPECT_EQ(NoteSearchWindow(), nullptr);
}

TEST_F(FormSearchNotesTest, ColumnsShareTheWidth)
{
    std::vector<TRow> rows;
    rows.push_back({1, nsExist, kNoteContentBBCode, QStringLiteral("Короткая"), QStringLiteral("слово")});
    for (int i = 0; i < 20; ++i)
        rows.push_back({Cardinal(10 + i), nsExist, kNoteContentBBCode,
                        QStringLiteral("Очень длинное имя заметки, шире списка %1").arg(i), QStringLiteral("длинное")});
    Load(rows);
    TNoteDesktop *desk = Notes->Desktops().EnsureDesktopByID(5, QStringLiteral("Рабочий стол с длинным именем"));
    for (int i = 0; i < 20; ++i)
        Notes->Notes().GetNoteByID(Cardinal(10 + i))->SetDesktopID(desk->FID);
    // The short one's desktop is gone: an empty second column.
    Notes->Notes().GetNoteByID(1)->SetDesktopID(99);
    TFormSearchNotes *w = Open();
    TVirtualStringTree *t = w->Results();
    // One short hit: both columns as wide as they need, the wider takes what is left.
    Search(w, QStringLiteral("слово"));
    TVirtualTreeColumns &c = t->Header().Columns();
    EXPECT_EQ(t->Text(t->GetFirst(), 1), QString());
    Integer available = t->RowsRect().Width();
    EXPECT_EQ(c[0]->Width() + c[1]->Width(), available);
    EXPECT_GT(c[0]->Width(), available / 2);
    EXPECT_LT(c[1]->Width(), 30);
    // Many long hits: a share in proportion to the need, within the width.
    Search(w, QStringLiteral("длинное"));
    available = t->RowsRect().Width();
    EXPECT_LE(c[0]->Width() + c[1]->Width(), available);
    EXPECT_GE(c[0]->Width() + c[1]->Width(), available - 2);
    EXPECT_GT(c[0]->Width(), c[1]->Width());
    EXPECT_GT(c[1]->Width(), 60);
}

TEST(NoteSearchTest, ContentRules)
{
    const struct
    {
        Byte Type;
        QString Content;
        QString Text;
        bool Found;
    } cases[] = {
        {kNoteContentBBCode, QStringLiteral("[b]Жирный[/b]"), QStringLiteral("жирный"), true},
        {kNoteContentBBCode, QStringLiteral("[b]Жирный[/b]"), QStringLiteral("[B]"), true},
        {kNoteContentBBCode, QStringLiteral("abc"), QString(), false},
        // Brackets the user typed (marked as text when stored) are found as typed.
        {kNoteContentBBCode, QStringLiteral("x [\u2060b]a[\u2060/b]"), QStringLiteral("[b]a[/b]"), true},
        {kNoteContentRtf, kRtf, QStringLiteral("[COLOR=#FF0000]"), true},
        {kNoteContentRtf, kRtf, QStringLiteral("\\cf1"), false},
        {kNoteContentLink, QStringLiteral("/tmp/файл"), QStringLiteral("файл"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NoteContentContains(c.Type, c.Content, c.Text), c.Found) << c.Text.toStdString();
}
