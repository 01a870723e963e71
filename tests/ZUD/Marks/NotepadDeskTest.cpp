// The notepad as a full-screen note desk, headless: the button covers the screen's work
// area and gives the bounds back; the hot bar's call brings the desk up once, leaves it the
// next time and brings it again; another program taking the focus sends the desk down and
// hides the contacts window it showed; the contacts window taking the focus stays shown;
// a desk closed full screen opens full screen next time.
#include "ZUD/Marks/FormNotepad.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/SyncBlinker.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Forms.h"
#include "platform/ui/WindowServices.h"
#include "platform/ui/WindowStack.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// Sets up a notepad over a temporary profile, with two plain forms beside it: Contacts, which the
// notepad reaches through a hook, and Other, which competes for the top place. Members are
// destroyed in reverse order, so the services go last and the folder outlives the database opened
// in it.
struct NotepadDeskTest : ::testing::Test
{
    TScopedServices<TSDKServices, TWindowServices, TControlsServices, TRichViewServices, TSDKUIServices, TUIServicesSet,
                    TSessionServices, TCatalogServices, TMarksDataServices>
        Services;
    QTemporaryDir Dir;
    THistoryDatabase Db;
    std::unique_ptr<TControlNotepad> Notes;
    std::unique_ptr<TForm> Contacts;
    std::unique_ptr<TForm> Other;
    THookRegistrations NotepadHooks;
    THookRegistration ContactsWindow;

    void SetUp() override
    {
        SetProfileIniFileName(Dir.filePath(QStringLiteral("profile.ini")));
        // The user's database is opened before its bridge is handed to the notes below.
        Db.OnUserChanged(Dir.path(), 1001, false);
        Notes = std::make_unique<TControlNotepad>();
        Notes->SetBridge(Db.Bridge());
        NotepadHooks = InstallNotepadWindow(Notes.get());
        Contacts = std::make_unique<TForm>(nullptr);
        Contacts->SetCaption(QStringLiteral("Контакты"));
        Contacts->SetBounds(1000, 40, 250, 500);
        Other = std::make_unique<TForm>(nullptr);
        Other->SetBounds(100, 100, 300, 200);
        // The hook looks Contacts up at the moment of the call, so it needs this fixture alive and
        // must be removed before the form goes.
        ContactsWindow = InstallHook(TMarksDataServices::Required().ContactsWindow, [this] { return Contacts.get(); });
    }
    void TearDown() override
    {
        // Hooks go before the objects they lead to, and the forms before the notes. The profile
        // name is global, so it is cleared while the temporary folder still exists and doesn't
        // reach the next test.
        ContactsWindow.Reset();
        NotepadHooks.Reset();
        Contacts.reset();
        Other.reset();
        Notes.reset();
        SetProfileIniFileName(QString());
        DoneKYTHandler();
        FreeResourceImages();
    }
    // Opens the notepad, or acts on the one already open. With aCheckPrevState true it is the hot
    // bar's call, which may leave the desk instead of raising it. Pending events are run before
    // returning, so that callers see the settled window state.
    TFormNotepad *Open(bool aCheckPrevState = false)
    {
        TFormNotepad *w = ShowNoteDesktop(Notes.get(), aCheckPrevState);
        w->RemindBlink()->SetEnabled(false);
        QApplication::processEvents();
        return w;
    }
    static void Click(TWTSpeedButton *aButton)
    {
        // The click goes to the parent's widget at the button's centre, because Left and Top are
        // measured in the parent.
        QTest::mouseClick(aButton->Parent()->Widget(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(aButton->Left() + aButton->Width() / 2, aButton->Top() + aButton->Height() / 2));
        QApplication::processEvents();
    }
    static QString StoredFlag()
    {
        TIniFileEx *ini = AcquireIniFileEx();
        // The text is copied out before the ini file is released. An empty result means that no
        // flag has been stored.
        const QString v = ini->ReadString(QStringLiteral("FormNotepad"), QStringLiteral("fullscreen"), QString());
        ReleaseIniFileEx();
        return v;
    }
    static bool OnBottom(TFormNotepad *aWindow)
    {
        // This reads the window flag, not the actual place in the stack.
        return aWindow->Widget()->windowFlags().testFlag(Qt::WindowStaysOnBottomHint);
    }
    // The list runs from front to back, so the first visible window is the top one. Hidden windows
    // keep a place in it and are skipped; 0 means that none is visible.
    static HWND TopWindow()
    {
        for (HWND h : WindowsInZOrder())
            if (IsWindowVisible(h))
                return h;
        return 0;
    }
    // The focus goes to another program: none of ours is active.
    static void AnotherProgramActivated()
    {
        QApplication::setActiveWindow(nullptr);
        QApplication::processEvents();
    }
};

TEST_F(NotepadDeskTest, TheButtonCoversTheWorkAreaAndGivesTheBoundsBack)
{
    TFormNotepad *w = Open();
    // Known bounds are set before going full screen, so the second click has something definite to
    // restore.
    w->SetBounds(120, 80, 700, 500);
    QApplication::processEvents();
    Click(w->FullScreenButton());

    ASSERT_TRUE(w->FullScreen());
    const QRect area = w->Widget()->screen()->availableGeometry();
    EXPECT_EQ(QRect(w->Left(), w->Top(), w->Width(), w->Height()), area);
    EXPECT_EQ(w->BorderStyle(), bsNone);
    EXPECT_TRUE(OnBottom(w));
    EXPECT_EQ(w->FullScreenButton()->Hint, QStringLiteral("Выйти из полноэкранного режима"));
    // The flag is written at the switch itself, with the window still open.
    EXPECT_EQ(StoredFlag(), QStringLiteral("1"));

    Click(w->FullScreenButton());
    EXPECT_FALSE(w->FullScreen());
    EXPECT_EQ(QRect(w->Left(), w->Top(), w->Width(), w->Height()), QRect(120, 80, 700, 500));
    EXPECT_EQ(w->BorderStyle(), bsSizeable);
    EXPECT_FALSE(OnBottom(w));
    EXPECT_EQ(w->FullScreenButton()->Hint, QStringLiteral("Полноэкранный режим"));
    EXPECT_EQ(StoredFlag(), QStringLiteral("0"));
}

// Other is raised before each call, so the window found on top afterwards shows whether the call
// brought the desk up.
TEST_F(NotepadDeskTest, TheHotBarBringsTheFullScreenDeskEveryOtherTime)
{
    TFormNotepad *w = Open();
    w->SetFullScreen(true);
    Other->Show();
    QApplication::processEvents();
    // Step by step: (brought to the front, together with the contacts).
    const struct {
        bool Brought;
        bool Together;
    } steps[] = {{true, true}, {false, false}, {true, true}, {false, false}};
    for (const auto &step : steps) {
        BringWindowToTop(WidgetHandle(Other->Widget()));
        Open(true);
        // The test is that Other lost the top place, not that the desk has it, since the contacts
        // window comes up too and may lie above the desk.
        EXPECT_EQ(TopWindow() != WidgetHandle(Other->Widget()), step.Brought);
        EXPECT_EQ(w->IsOnForegroundWithContacts(), step.Together);
    }
    // Outside full screen every call brings the window up.
    w->SetFullScreen(false);
    // Several calls in a row show that the alternation of full screen is gone.
    for (int i = 0; i < 3; ++i) {
        BringWindowToTop(WidgetHandle(Other->Widget()));
        Open(true);
        EXPECT_EQ(TopWindow(), WidgetHandle(w->Widget())) << i;
        EXPECT_FALSE(w->IsOnForegroundWithContacts());
    }
}

TEST_F(NotepadDeskTest, AnotherProgramSendsTheDeskDownAndHidesTheContactsAgain)
{
    TFormNotepad *w = Open();
    w->SetFullScreen(true);
    // The contacts must start hidden: the desk hides them later only because it was the one that
    // showed them.
    ASSERT_FALSE(Contacts->Visible());
    Open(true);
    EXPECT_TRUE(w->NowActive());
    EXPECT_TRUE(Contacts->Visible());
    // Coming to the front lifts the stay-on-bottom flag; losing the focus sets it again below.
    EXPECT_FALSE(OnBottom(w));

    AnotherProgramActivated();
    EXPECT_FALSE(w->NowActive());
    EXPECT_TRUE(OnBottom(w));
    EXPECT_FALSE(Contacts->Visible());
    // The remembered visibility is used up once the contacts are hidden again.
    EXPECT_FALSE(w->ContactsVisibilityStored());
    // The last window in the list is the lowest, so the desk has really moved down, beyond having
    // the flag.
    EXPECT_EQ(WindowsInZOrder().back(), WidgetHandle(w->Widget()));
}

TEST_F(NotepadDeskTest, TheContactsWindowTakingTheFocusStaysShown)
{
    TFormNotepad *w = Open();
    w->SetFullScreen(true);
    Open(true);
    ASSERT_TRUE(Contacts->Visible());
    Contacts->Widget()->activateWindow();
    // Activation arrives through events, so the test waits for it before looking at the desk.
    QTRY_COMPARE(QApplication::activeWindow(), Contacts->Widget());
    EXPECT_FALSE(w->NowActive());
    EXPECT_TRUE(OnBottom(w));
    // The desk goes down as usual but forgets that it showed the contacts. With nothing left to
    // undo, the later loss of focus leaves them visible.
    EXPECT_FALSE(w->ContactsVisibilityStored());

    AnotherProgramActivated();
    EXPECT_TRUE(Contacts->Visible());
}

TEST_F(NotepadDeskTest, ClosedFullScreenOpensFullScreen)
{
    TFormNotepad *w = Open();
    w->SetFullScreen(true);
    w->Close();
    QApplication::processEvents();
    // processEvents doesn't carry out deferred deletions here, so they are sent explicitly. After
    // this w points to a deleted window and must not be used.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(NotepadWindow(), nullptr);
    EXPECT_EQ(StoredFlag(), QStringLiteral("1"));

    // With the old window gone this call builds a new one, which can know about full screen only
    // from the stored flag.
    TFormNotepad *again = Open();
    EXPECT_TRUE(again->FullScreen());
    EXPECT_EQ(QRect(again->Left(), again->Top(), again->Width(), again->Height()),
              again->Widget()->screen()->availableGeometry());
}

} // namespace
