// One note changed on two machines of the user while neither could send: each adds a line in
// the note's editor (typed, saved with Ctrl+S) while the server takes no note of his; then
// the first machine comes back and sends, then the second. Neither line is lost: the newer
// version stays the note, the other is kept beside it as "… (конфликт)", on both machines,
// and the machine that found the conflict tells the user once.
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/FormNewMyNote.h"
#include "ZUD/Marks/NoteRichEdit.h"

#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "ZUD/Shell/FormContact.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "program/ProgramLinks.h"
#include "tests/program/TaskMembersProgram.h"

#include <QApplication>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <set>

namespace {

constexpr Cardinal kNote = 500;

class NoteConflictE2E : public programtest::TTaskMembersProgramTest
{
protected:
    void TearDown() override
    {
        FWatch.stop();
        programtest::TTaskMembersProgramTest::TearDown();
    }
    void SignInWithNotes(const QString &aFolder)
    {
        ASSERT_NO_FATAL_FAILURE(SignIn(aFolder));
        ASSERT_TRUE(kyttest::WaitUntil([] { return ControlNotepad() && ControlNotepad()->OnlineState() == nosOnline; }, 30000));
    }
    // The server takes no note message of the user (as if his machine could not reach it),
    // or takes them again.
    void NotesUnsent(bool aOn)
    {
        FServer.ClearFaults();
        if (!aOn)
            return;
        kyttest::TCommandFault f;
        f.Cmd = kyttest::kCmdSIPM;
        f.Kind = kyttest::TCommandFaultKind::Error;
        f.ErrorCode = 12;
        f.Count = 1000;
        f.MsgType = kNoteMsgType;
        FServer.AddCommandFault(f);
    }
    // The note opened as the command line opens it, a line typed at its end, saved with Ctrl+S.
    void AddLine(const QString &aLine)
    {
        auto *contacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
        ASSERT_NE(contacts, nullptr);
        Integer actions = 0;
        contacts->AppProcessCmdLine(QStringLiteral("kyt.exe -EDITNOTE=\"%1\"").arg(kNote), actions);
        ASSERT_EQ(NoteEditorWindows().size(), 1u);
        TFormNewMyNote *w = NoteEditorWindows().front();
        w->RichEdit()->ChangeDelay = 0;
        QTextEdit *edit = w->RichEdit()->Editor();
        edit->setFocus();
        edit->moveCursor(QTextCursor::End);
        QTest::keyClick(edit, Qt::Key_Return);
        for (const QChar ch : aLine) {
            QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
        ASSERT_TRUE(kyttest::WaitUntil([w] { return w->SaveButton()->Enabled(); }));
        QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
        const TOneNote *n = ControlNotepad()->Notes().GetNoteByID(kNote);
        ASSERT_TRUE(kyttest::WaitUntil([n] { return n->State() != nsSending; }));
        delete w;
    }
    // The texts of the note and of its conflict copy, as this machine holds them.
    static std::set<QString> Texts()
    {
        std::set<QString> texts;
        const TNoteList &all = ControlNotepad()->Notes();
        for (int i = 0; i < all.Count(); ++i) {
            const TOneNote *n = all.GetItem(i);
            if (!n->IsLive())
                continue;
            Byte type = 0;
            QString content;
            if (ControlNotepad()->ADOGetNoteContent(n->ID(), type, content))
                texts.insert(n->Caption() + QStringLiteral(": ") + content);
        }
        return texts;
    }
    static std::string Shown(const std::set<QString> &aTexts)
    {
        QStringList list(aTexts.begin(), aTexts.end());
        return list.join(QStringLiteral(" | ")).toStdString();
    }
    // Every message box is answered with OK, its text kept.
    void WatchBoxes()
    {
        FWatch.setInterval(20);
        QObject::connect(&FWatch, &QTimer::timeout, [this] {
            if (!FProgram || !QApplication::activeModalWidget())
                return; // between two programs nothing is shown
            for (TCustomForm *f : Screen().Forms())
                if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget()->isVisible() && m->FindButton(mrOk)) {
                    FTold << m->Message()->Caption();
                    QWidget *ok = m->FindButton(mrOk)->Widget();
                    QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
                    return;
                }
        });
        FWatch.start();
    }

    QTimer FWatch;
    QStringList FTold;
};

} // namespace

TEST_F(NoteConflictE2E, TwoOfflineEditsOfOneNoteLeaveBothTextsAndOneNotice)
{
    WatchBoxes();
    // The note, written on a machine of 1001's, is on both of his.
    {
        programtest::TRawSession other;
        ASSERT_TRUE(other.Start(FServer.Port(), 1001));
        ASSERT_NE(other.Post(kNoteMsgType, BuildNoteMessage(TNoteMessage{kNoteKindNew, kNote, 100, QStringLiteral("Покупки"),
                                                                         kNoteContentBBCode, QStringLiteral("молоко")}))
                      .first,
                  0u);
    }
    NotesUnsent(true);
    // The second machine: a line added, not sent.
    ASSERT_NO_FATAL_FAILURE(SignInWithNotes(Folder(FSecond)));
    ASSERT_TRUE(kyttest::WaitUntil([] { return ControlNotepad()->Notes().GetNoteByID(kNote) != nullptr; }, 30000));
    ASSERT_NO_FATAL_FAILURE(AddLine(QStringLiteral("хлеб")));
    EXPECT_EQ(ControlNotepad()->Notes().GetNoteByID(kNote)->State(), nsEdited);
    FProgram.reset();
    // The first machine, a little later: another line, not sent either.
    kyttest::Pump(1100);
    ASSERT_NO_FATAL_FAILURE(SignInWithNotes(Folder(FFirst)));
    ASSERT_TRUE(kyttest::WaitUntil([] { return ControlNotepad()->Notes().GetNoteByID(kNote) != nullptr; }, 30000));
    ASSERT_NO_FATAL_FAILURE(AddLine(QStringLiteral("сыр")));
    FProgram.reset();

    // The first machine comes back first: its version goes out.
    NotesUnsent(false);
    ASSERT_NO_FATAL_FAILURE(SignInWithNotes(Folder(FFirst)));
    ASSERT_TRUE(kyttest::WaitUntil([] { return ControlNotepad()->Notes().GetNoteByID(kNote)->State() == nsExist; }, 30000));
    FProgram.reset();
    EXPECT_TRUE(FTold.isEmpty()) << FTold.join(QLatin1Char('|')).toStdString();

    // Then the second: the conflict is found there and told once; both texts stay.
    // (The editor names a note after its first line.)
    const std::set<QString> both{QStringLiteral("молоко: молоко\r\nсыр"),
                                 QStringLiteral("молоко (конфликт): молоко\r\nхлеб")};
    ASSERT_NO_FATAL_FAILURE(SignInWithNotes(Folder(FSecond)));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Texts() == both; }, 30000)) << Shown(Texts());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FTold.size() == 1; }, 10000));
    EXPECT_TRUE(FTold.front().contains(QStringLiteral("\"молоко\""))) << FTold.front().toStdString();
    EXPECT_TRUE(FTold.front().contains(QStringLiteral("(конфликт)")));
    // Both sent: the note stays the same, the copy reaches the other machine.
    ASSERT_TRUE(kyttest::WaitUntil(
        [] {
            const TNoteList &all = ControlNotepad()->Notes();
            for (int i = 0; i < all.Count(); ++i)
                if (all.GetItem(i)->State() != nsExist)
                    return false;
            return true;
        },
        30000));
    FProgram.reset();
    ASSERT_NO_FATAL_FAILURE(SignInWithNotes(Folder(FFirst)));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Texts() == both; }, 30000)) << Shown(Texts());
    kyttest::Pump(500);
    EXPECT_EQ(FTold.size(), 1);
}
