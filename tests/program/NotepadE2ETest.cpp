// The notepad window in the running program, signed in as 1001 to the test server, with the
// user's other machine as a raw session of 1001: "-NOTE" opens the one notepad window, a
// desktop and a note made on the other machine show in it, a note cut and pasted onto the
// other desktop travels in the positions object, and a note deleted with the Delete key
// after the question reaches the server as a deletion.
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/Data/NoteDesktops.h"
#include "ZUD/Marks/DesktopControl.h"
#include "ZUD/Marks/FormNotepad.h"
#include "ZUD/Marks/WTTabBar.h"

#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/SyncBlinker.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Shell/FormContact.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "program/ProgramLinks.h"
#include "tests/program/RawSession.h"
#include "tests/program/SignedInProgram.h"
#include "tests/support/UiHarness.h"

#include "TestServer.h"

#include <QApplication>
#include <QTest>

namespace {

class NotepadE2E : public programtest::TSignedInProgramTest
{
protected:
    QByteArray Desktops(const QString &aCaption)
    {
        TOnlineObjInfo obj(nullptr, kNoteDesktopsObjID, stXml, false);
        obj.Tags().PutTag(QStringLiteral("1500"), QStringLiteral("txt=") + EncodeDesktopCaption(aCaption), FServer.Now() + 5);
        return obj.GetContentForServer().toUtf8();
    }
    static void ClickNote(TFormNotepad *aWindow, Cardinal aID)
    {
        TDesktopControl *desk = aWindow->DesktopControl();
        for (Integer i = 0; i < desk->ItemsCount(); ++i)
            if (reinterpret_cast<std::uintptr_t>(desk->GetItem(i)->Data()) == aID) {
                const TRect r = desk->NormalizeRect(desk->ItemImageRect(desk->GetItem(i)));
                QTest::mouseClick(desk->Widget(), Qt::LeftButton, Qt::NoModifier,
                                  QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2));
                QApplication::processEvents();
                return;
            }
        ADD_FAILURE() << "note " << aID << " not shown";
    }
    static bool Shown(TFormNotepad *aWindow, Cardinal aID)
    {
        for (TOneNote *n : aWindow->ShownNotes())
            if (n->ID() == aID)
                return true;
        return false;
    }
};

} // namespace

TEST_F(NotepadE2E, NoteCommandLineOpensTheNotepadOverTheUsersNotes)
{
    ASSERT_TRUE(kyttest::WaitUntil([] { return ControlNotepad() && ControlNotepad()->OnlineState() == nosOnline; }, 30000));
    TControlNotepad *notes = ControlNotepad();
    programtest::TRawSession other;
    ASSERT_TRUE(other.Start(FServer.Port(), 1001));

    // "-NOTE" on the command line opens the notepad; a second time brings up the same one.
    auto *contacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
    ASSERT_NE(contacts, nullptr);
    Integer actions = 0;
    contacts->AppProcessCmdLine(QStringLiteral("kyt.exe -NOTE"), actions);
    TFormNotepad *w = NotepadWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Visible());
    contacts->AppProcessCmdLine(QStringLiteral("kyt.exe -NOTE"), actions);
    EXPECT_EQ(NotepadWindow(), w);
    w->RemindBlink()->SetEnabled(false);

    // A desktop and a note made on the other machine show here.
    ASSERT_NE(other.Post(kNoteDesktopsObjID, Desktops(QStringLiteral(u"Проекты"))).first, 0u);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return w->TabBar()->TabCount() == 2; }, 20000));
    TWTTabBarItem *projects = w->TabBar()->Tab(0)->Tag() == 1500 ? w->TabBar()->Tab(0) : w->TabBar()->Tab(1);
    EXPECT_EQ(projects->Tag(), 1500);
    EXPECT_EQ(projects->Caption(), QStringLiteral(u"Проекты"));
    ASSERT_NE(other.Post(kNoteMsgType, BuildNoteMessage(TNoteMessage{kNoteKindNew, 77, 100, QStringLiteral(u"Покупки"),
                                                                      kNoteContentBBCode, QStringLiteral("хлеб")}))
                  .first,
              0u);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Shown(w, 77); }, 20000));

    // Cut here, pasted on the other desktop: its place travels in the positions object.
    ClickNote(w, 77);
    QTest::keyClick(w->DesktopControl()->Widget(), Qt::Key_X, Qt::ControlModifier);
    const TRect tab = projects->DisplayRect();
    QTest::mouseClick(w->TabBar()->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(tab.Left + 5, tab.Top + 5));
    QApplication::processEvents();
    ASSERT_EQ(w->ActiveDesktop()->FID, 1500);
    QTest::keyClick(w->DesktopControl()->Widget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(Shown(w, 77));
    EXPECT_EQ(notes->Notes().GetNoteByID(77)->DesktopID(), 1500);
    EXPECT_TRUE(kyttest::WaitUntil(
        [&] {
            kyttest::TStoredObject held;
            return FServer.Store().FindObject(1001, kNotePositionsObjID, held) && held.Content.contains("1500:");
        },
        20000));

    // Deleted with the Delete key after the question: the deletion reaches the server.
    ClickNote(w, 77);
    QString asked;
    kyttest::WhenModal([&asked](QWidget *aDialog) {
        for (TCustomForm *f : Screen().Forms())
            if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == aDialog) {
                asked = m->Message()->Caption();
                QWidget *button = m->FindButton(mrYes)->Widget();
                QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
            }
    });
    QTest::keyClick(w->DesktopControl()->Widget(), Qt::Key_Delete);
    EXPECT_EQ(asked, QStringLiteral("Удалить заметку?"));
    EXPECT_FALSE(Shown(w, 77));
    EXPECT_TRUE(kyttest::WaitUntil(
        [&] {
            return !FServer.Store()
                        .History(1001, kNoteMsgType,
                                 [](const kyttest::TStoredMessage &aMsg) {
                                     return aMsg.Content.size() > 3 && static_cast<Byte>(aMsg.Content[3]) == kNoteKindDeleted;
                                 })
                        .empty();
        },
        20000));

    // Closing frees the window.
    w->Close();
    QApplication::processEvents();
    EXPECT_EQ(NotepadWindow(), nullptr);
}
