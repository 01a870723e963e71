// The note editor takes the program's own objects dragged onto its text, in the running
// program signed in as 1001 to the test server: a colleague dragged with the mouse from the
// contacts window goes into the note at the drop point as her about-link, set off by a space
// from the text before it, or at the start with nothing before it; one undo takes it back.
#include "program/KYTApplication.h"
#include "SDK/AppPaths.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "program/ProgramLinks.h"

#include "SDK/Tree/ExVSTree.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/FormNewMyNote.h"
#include "ZUD/Marks/NoteRichEdit.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/ui/Control.h"
#include "platform/ui/Forms.h"
#include "tests/support/TestUtil.h"

#include "TestCatalogStore.h"
#include "TestServer.h"
#include "tests/program/ProgramServerData.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QWindow>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

class NoteEditorDropE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::StartServerForData(FServer, FData, {1001u, 1002u}));
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
    }
    void TearDown() override
    {
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }

    // The mouse drags aRow of the contacts tree to aTarget (global) and lets go there.
    static void DragRowTo(TExVSTree *aTree, PVirtualNode aRow, const QPoint &aTarget)
    {
        const TRect r = aTree->GetDisplayRect(aRow, 0, true);
        const QPoint from(r.Left + 4, (r.Top + r.Bottom) / 2);
        QWidget *w = aTree->Widget();
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(w, from + QPoint(0, DragThreshold() + 2));
        ASSERT_TRUE(aTree->Dragging());
        QTest::mouseMove(w, w->mapFromGlobal(aTarget));
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, w->mapFromGlobal(aTarget));
        EXPECT_FALSE(aTree->Dragging());
    }
    static void Type(QWidget *aWidget, const QString &aText)
    {
        for (const QChar ch : aText) {
            QTest::sendKeyEvent(QTest::Press, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }

    QTemporaryDir FDir;
    QString FData;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
};

TEST_F(NoteEditorDropE2E, AColleagueDraggedFromTheContactsGoesIntoTheNoteAsHerLink)
{
    QString error;
    ASSERT_TRUE(kyttest::LoadCatalogText(FServer, QStringLiteral("el 2 1002 Анна Петрова | <lastname>Петрова</lastname><firstname>Анна</firstname>"), error)) << error.toStdString();
    FProgram = std::make_unique<TKYTApplication>();
    SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
    TKYTForm *form = FProgram->CreateMainForm();
    ASSERT_NE(form, nullptr);
    ShowLoginOrAutoLogin(form->Registration());
    ASSERT_TRUE(kyttest::WaitUntil([] { return IsOnline(); }, 30000));
    TBaseCatalogClient *client = form->CatalogClient();
    const auto received = [&] {
        const TBaseCatalog *cat = client->GetCatalogByID(2);
        const TBaseElement *e = cat ? cat->GetElementByID(1002) : nullptr;
        return e && !e->IsUnknown();
    };
    ASSERT_TRUE(kyttest::WaitUntil(received, 30000));
    auto *anna = dynamic_cast<TUserElement *>(client->GetCatalogByID(2)->GetElementByID(1002));
    ASSERT_NE(anna, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([] { return ControlNotepad() && ControlNotepad()->OnlineState() == nosOnline; }, 30000));

    // Anna in a group of the contacts window.
    auto *contacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
    ASSERT_NE(contacts, nullptr);
    TContactList *list = FProgram->Links().ContactList();
    list->SetShowGroups(true);
    TBaseUser *annaContact = list->AddUser(anna->ElID(), QString(), list->AddGroup(QStringLiteral("Коллеги"), 0), QString());
    ASSERT_NE(annaContact, nullptr);
    contacts->GoOnTop();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return contacts->Widget()->windowHandle() && contacts->Widget()->windowHandle()->isExposed(); }));
    TExVSTree *source = contacts->Tree();
    source->FullExpand();
    auto *row = static_cast<PVirtualNode>(annaContact->VNode);
    ASSERT_NE(row, nullptr);
    source->ScrollIntoView(row, false);

    // A new note's editor, as the notepad's create button opens it, beside the contacts window.
    TControlNotepad *notes = ControlNotepad();
    ASSERT_NE(notes->OnCreateNewNote(ncYellow, 0, nullptr, nullptr, nullptr, false, QString(), QString()), nullptr);
    ASSERT_EQ(NoteEditorWindows().size(), 1u);
    TFormNewMyNote *editor = NoteEditorWindows().front();
    ASSERT_GT(contacts->Left(), 260);
    editor->SetBounds(0, 0, std::min<Integer>(460, contacts->Left() - 10), 400);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->Widget()));
    QTextEdit *edit = editor->RichEdit()->Editor();
    Type(edit, QStringLiteral("Позвонить"));
    ASSERT_EQ(editor->RichEdit()->PlainText(), QStringLiteral("Позвонить"));

    // Dropped below the text: at its end, after a space.
    const QPoint at = edit->viewport()->mapToGlobal(QPoint(edit->viewport()->width() / 2, edit->viewport()->height() / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return QApplication::widgetAt(at) == edit->viewport(); }));
    ASSERT_NO_FATAL_FAILURE(DragRowTo(source, row, at));
    const QString link = QStringLiteral("[url=about:1002]Анна Петрова[/url]");
    EXPECT_EQ(editor->RichEdit()->PlainText(), QStringLiteral("Позвонить ") + link);
    EXPECT_EQ(edit->textCursor().position(), editor->RichEdit()->PlainText().size());
    EXPECT_TRUE(editor->RichEdit()->Modified());

    // Dropped before the first letter: at the start, with nothing set before it.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    ASSERT_TRUE(editor->RichEdit()->PlainText().isEmpty());
    Type(edit, QStringLiteral("Итог"));
    const QRect first = edit->cursorRect(QTextCursor(edit->document()));
    ASSERT_NO_FATAL_FAILURE(DragRowTo(source, row, edit->viewport()->mapToGlobal(QPoint(first.left() + 1, first.center().y()))));
    EXPECT_EQ(editor->RichEdit()->PlainText(), link + QStringLiteral("Итог"));

    // One step of undo takes the drop back.
    edit->undo();
    EXPECT_EQ(editor->RichEdit()->PlainText(), QStringLiteral("Итог"));
    editor->RichEdit()->SetModified(false);
}

} // namespace
