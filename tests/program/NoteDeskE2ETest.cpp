// The notepad as a full-screen desk and its launcher item in the running program, signed in
// as 1001 to the test server: the desk switched full screen covers the work area, closed so it
// opens full screen again from "-NOTE" with the hidden contacts window beside it, and another
// program taking the focus hides the contacts window again, and the desk's tray icon (there
// exactly while full screen) brings it back; "Создать ярлык..." of the note
// menu writes a launcher that starts this program on the note.
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/DesktopControl.h"
#include "ZUD/Marks/FormNotepad.h"
#include "ZUD/Marks/FormSearchNotes.h"

#include "SDK/Controls/SyncBlinker.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "ZUD/Shell/FormContact.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "program/ProgramLinks.h"
#include "program/ProgramNoteDesk.h"
#include "ZUD/Shell/TrayIconHost.h"
#include "ZUD/Shell/WTrayIcon.h"
#include "tests/program/RawSession.h"
#include "tests/program/SignedInProgram.h"
#include "tests/support/ProfileIni.h"
#include "tests/support/UiHarness.h"

#include "TestServer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

class NoteDeskE2E : public programtest::TSignedInProgramTest
{
protected:
    TFormContact *Contacts() const { return dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm()); }
    TFormNotepad *OpenByCommandLine()
    {
        Integer actions = 0;
        Contacts()->AppProcessCmdLine(QStringLiteral("kyt.exe -NOTE"), actions);
        TFormNotepad *w = NotepadWindow();
        if (w)
            w->RemindBlink()->SetEnabled(false);
        QApplication::processEvents();
        return w;
    }
    static bool TrayShown()
    {
        TWTrayIcon *icon = NoteDeskTrayIcon();
        auto *host = icon ? dynamic_cast<TProgramTrayIconHost *>(icon->Host()) : nullptr;
        return icon && icon->Visible() && host && host->State().Shown;
    }
    static void ClickTray()
    {
        auto *host = dynamic_cast<TProgramTrayIconHost *>(NoteDeskTrayIcon()->Host());
        ASSERT_NE(host, nullptr);
        host->Press(kTrayLButtonDown);
        host->Press(kTrayLButtonUp);
    }
    static QRect BoundsOf(TFormNotepad *aWindow)
    {
        return QRect(aWindow->Left(), aWindow->Top(), aWindow->Width(), aWindow->Height());
    }
};

} // namespace

TEST_F(NoteDeskE2E, ClosedFullScreenTheDeskComesBackFullScreenBesideTheContacts)
{
    ASSERT_TRUE(kyttest::WaitUntil([] { return ControlNotepad() && ControlNotepad()->OnlineState() == nosOnline; }, 30000));
    ASSERT_NE(Contacts(), nullptr);
    TFormNotepad *w = OpenByCommandLine();
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(w->FullScreen());

    // The button at the tab row switches the desk full screen.
    TWTSpeedButton *button = w->FullScreenButton();
    QTest::mouseClick(button->Parent()->Widget(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(button->Left() + button->Width() / 2, button->Top() + button->Height() / 2));
    QApplication::processEvents();
    ASSERT_TRUE(w->FullScreen());
    EXPECT_EQ(BoundsOf(w), w->Widget()->screen()->availableGeometry());
    // Full screen, the desk has its icon in the notification area.
    ASSERT_NE(NoteDeskTrayIcon(), nullptr);
    EXPECT_TRUE(TrayShown());
    EXPECT_EQ(NoteDeskTrayIcon()->Hint(), QStringLiteral("Стол заметок на передний план"));
    EXPECT_FALSE(NoteDeskTrayIcon()->Icon().isNull());

    // Closed full screen; the user hides the contacts window meanwhile.
    w->Close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(NotepadWindow(), nullptr);
    EXPECT_EQ(kyttest::StoredProfileValue(QStringLiteral("FormNotepad"), QStringLiteral("fullscreen")), QStringLiteral("1"));
    EXPECT_FALSE(TrayShown());
    Contacts()->Hide();
    QApplication::processEvents();

    // "-NOTE" opens it full screen, active, with the contacts window shown beside it.
    w = OpenByCommandLine();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->FullScreen());
    EXPECT_EQ(BoundsOf(w), w->Widget()->screen()->availableGeometry());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Contacts()->Visible(); }, 5000));
    EXPECT_TRUE(w->NowActive());

    // Another program takes the focus: the desk goes down and the contacts window hides again.
    QApplication::setActiveWindow(nullptr);
    QApplication::processEvents();
    EXPECT_FALSE(w->NowActive());
    EXPECT_TRUE(w->Widget()->windowFlags().testFlag(Qt::WindowStaysOnBottomHint));
    EXPECT_FALSE(Contacts()->Visible());
    EXPECT_TRUE(TrayShown());

    // The tray icon clicked: the desk comes to the front with the contacts window beside it.
    ClickTray();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return w->NowActive() && Contacts()->Visible(); }, 5000));

    // Leaving full screen stores "0": the next start opens a normal window; the icon goes.
    w->SetFullScreen(false);
    EXPECT_EQ(kyttest::StoredProfileValue(QStringLiteral("FormNotepad"), QStringLiteral("fullscreen")), QStringLiteral("0"));
    EXPECT_FALSE(TrayShown());
    w->Close();
    QApplication::processEvents();
}

TEST_F(NoteDeskE2E, TheNoteMenuMakesALauncherThatOpensTheNote)
{
    ASSERT_TRUE(kyttest::WaitUntil([] { return ControlNotepad() && ControlNotepad()->OnlineState() == nosOnline; }, 30000));
    programtest::TRawSession other;
    ASSERT_TRUE(other.Start(FServer.Port(), 1001));
    ASSERT_NE(other.Post(kNoteMsgType, BuildNoteMessage(TNoteMessage{kNoteKindNew, 77, 100, QStringLiteral(u"Покупки"),
                                                                      kNoteContentBBCode, QStringLiteral("хлеб")}))
                  .first,
              0u);
    TFormNotepad *w = OpenByCommandLine();
    ASSERT_NE(w, nullptr);
    TDesktopControl *desk = w->DesktopControl();
    TDesktopItem *item = nullptr;
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            for (Integer i = 0; i < desk->ItemsCount(); ++i)
                if (reinterpret_cast<std::uintptr_t>(desk->GetItem(i)->Data()) == 77)
                    item = desk->GetItem(i);
            return item != nullptr;
        },
        20000));
    const TRect r = desk->NormalizeRect(desk->ItemImageRect(item));
    const QPoint at(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
    QTest::mouseClick(desk->Widget(), Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();

    QTemporaryDir places;
    QString asked;
    w->AskLauncherPath = [&](QString &aPath) {
        asked = aPath;
        aPath = places.filePath(QStringLiteral("Покупки"));
        return true;
    };
    // The note menu where the note is, and its launcher item clicked.
    const TPoint screenAt = desk->ClientToScreen(Point(at.x(), at.y()));
    w->NoteMenu()->PopupComponent = desk;
    w->NoteMenu()->Popup(screenAt.X, screenAt.Y);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return w->NoteMenu()->Window() && w->NoteMenu()->Window()->IsOpen(); }));
    TPopupMenuWindow *menu = w->NoteMenu()->Window();
    const Integer row = menu->RowOf(w->LauncherItem());
    ASSERT_GE(row, 0);
    EXPECT_EQ(w->LauncherItem()->Caption(), QStringLiteral("Создать ярлык..."));
    const TRect rr = menu->RowRect(row);
    QTest::mouseClick(menu->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint((rr.Left + rr.Right) / 2, (rr.Top + rr.Bottom) / 2));
    const QString path = places.filePath(QStringLiteral("Покупки.desktop"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return QFile::exists(path); }, 5000));
    EXPECT_EQ(asked, QStringLiteral("Покупки.desktop"));

    EXPECT_EQ(QFile::permissions(path) & 0x7077,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QString exec;
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Exec=")))
            exec = line.mid(5);
    // The command line: the program's file and the note's switch (quoted where the entry
    // format asks for it).
    QStringList words;
    for (QString word : exec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word.size() >= 2 && word.startsWith(QLatin1Char('"')) && word.endsWith(QLatin1Char('"')))
            word = word.mid(1, word.size() - 2);
        words << word;
    }
    EXPECT_EQ(words, QStringList({QCoreApplication::applicationFilePath(), QStringLiteral("-EDITNOTE=77")})) << exec.toStdString();
    w->Close();
    QApplication::processEvents();
}

TEST_F(NoteDeskE2E, TheSearchButtonOpensTheNoteSearch)
{
    ASSERT_TRUE(kyttest::WaitUntil([] { return ControlNotepad() && ControlNotepad()->OnlineState() == nosOnline; }, 30000));
    TFormNotepad *w = OpenByCommandLine();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(NoteSearchWindow(), nullptr);
    TWTSpeedButton *button = w->SearchButton();
    QTest::mouseClick(button->Parent()->Widget(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(button->Left() + button->Width() / 2, button->Top() + button->Height() / 2));
    ASSERT_TRUE(kyttest::WaitUntil([] { return NoteSearchWindow() && NoteSearchWindow()->Visible(); }, 5000));
    NoteSearchWindow()->Close();
    w->Close();
    QApplication::processEvents();
}
