// The note search window in the running program, signed in as 1001 to the test server: a
// note written on the user's other machine is found by a word of its text, Enter on the hit
// opens its editor, and signing out closes the window.
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/FormNewMyNote.h"
#include "ZUD/Marks/FormSearchNotes.h"

#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Tree/VirtualTrees.h"
#include "ZUD/Shell/Data/ShellLinks.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "tests/program/RawSession.h"
#include "tests/program/SignedInProgram.h"
#include "tests/support/TestUtil.h"

#include "TestServer.h"

#include <QPointer>
#include <QTest>
#include <QWidget>

namespace {

class NoteSearchE2E : public programtest::TSignedInProgramTest
{
};

} // namespace

TEST_F(NoteSearchE2E, FindsANoteFromTheOtherMachineAndOpensIt)
{
    ASSERT_TRUE(kyttest::WaitUntil([] { return ControlNotepad() && ControlNotepad()->OnlineState() == nosOnline; }, 30000));
    TControlNotepad *notes = ControlNotepad();
    programtest::TRawSession other;
    ASSERT_TRUE(other.Start(FServer.Port(), 1001));
    const QByteArray msg =
        BuildNoteMessage(TNoteMessage{kNoteKindNew, 77, 100, QStringLiteral(u"Список"), kNoteContentBBCode,
                                      QStringLiteral(u"купить [b]Кефир[/b]")});
    ASSERT_NE(other.Post(kNoteMsgType, msg).first, 0u);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return notes->Notes().GetNoteByID(77) != nullptr; }, 20000));

    ShellLinks().ShowSearchNotes();
    TFormSearchNotes *w = NoteSearchWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Visible());
    for (const QChar ch : QStringLiteral(u"кефир")) {
        QTest::sendKeyEvent(QTest::Press, w->eSearch->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, w->eSearch->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    QTest::keyClick(w->eSearch->Widget(), Qt::Key_Return);
    ASSERT_TRUE(kyttest::WaitUntil([w] { return !w->Searching(); }));
    EXPECT_EQ(w->ResultIDs(), (std::vector<Cardinal>{77}));
    EXPECT_EQ(w->Results()->Text(w->Results()->GetFirst(), 0), QStringLiteral(u"Список"));

    // Down to the hit, Enter: its editor opens over the stored text.
    QTest::keyClick(w->eSearch->Widget(), Qt::Key_Down);
    QTest::keyClick(w->Results()->Widget(), Qt::Key_Return);
    ASSERT_EQ(NoteEditorWindows().size(), 1u);
    EXPECT_EQ(NoteEditorWindows().front()->NoteID(), 77u);
    // A second call brings the same window up.
    ShellLinks().ShowSearchNotes();
    EXPECT_EQ(NoteSearchWindow(), w);

    // The program ending with the window open frees it with the notes.
    QPointer<QWidget> window = w->Widget();
    FProgram.reset();
    EXPECT_TRUE(window.isNull());
}
