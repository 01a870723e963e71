/*
 * Drives the tray notifications through their free functions and through the TInformers instance
 * behind them, and compares what comes out on the event bus, in the log, on the tray icon and on
 * the desktop. The fixture's bus handler turns update and run notices into two vectors, which the
 * tests read after adding, removing or running items. The icon is observed through the state of
 * its host, and desktop pop-ups through a fake that a test puts into the shell services before it
 * adds items. SetUp acquires the instance last and TearDown releases it first, so a test that
 * releases it must acquire it again before it ends.
 */
#include "ZUD/Shell/Informers.h"
#include "ZUD/Shell/FormReminderNotice.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "platform/DateTime.h"
#include "platform/Messages.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Timer.h"
#include "platform/ui/WindowServices.h"
#include "SDK/Controls/WTButton.h"
#include "tests/ZUD/Shell/Data/ShellTestUtil.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class InformersTest : public ::testing::Test
{
protected:
    // The order matters: the services come first, and the bus handler is in place before the
    // instance that sends to it is acquired.
    void SetUp() override
    {
        FServices = std::make_unique<TServices>();
        FLog = std::make_unique<shelltest::TLogFile>();
        FBus = std::make_unique<TKYTEvents>(nullptr);
        FBus->SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
            // The user is in WParam and the image description in LParam. The pointer itself is
            // kept, because one test recognises the empty image by its address.
            if (aMsg.Msg == RM_INFORMER_UPDATE)
                FUpdates.push_back({static_cast<Integer>(aMsg.WParam), reinterpret_cast<const TInformerImgInfo *>(aMsg.LParam)});
            // Here WParam holds the number of the item's kind, not a user. The user's number is
            // copied out of the item at once, since a run item leaves the list.
            if (aMsg.Msg == RM_INFORMER_RUNNED) {
                const auto *item = reinterpret_cast<const TOneInformer *>(aMsg.LParam);
                FRun.push_back({static_cast<Integer>(aMsg.WParam), item->UserID()});
                // An arbitrary mark that comes back as the result of RunActive, so a test can tell
                // an answered run (7) from a double click with nothing waiting (0).
                aMsg.Result = 7;
            }
        });
        FInformers = AcquireInformers();
    }
    void TearDown() override
    {
        // Goes before the bus and the services, in the reverse of SetUp.
        ReleaseInformers();
        FBus.reset();
        DoneKYTHandler();
        FLog.reset();
        FServices.reset();
        FreeResourceImages();
    }
    // Looked up afresh at each call, so it stays right after a test has released and acquired the
    // instance. The cast also accepts TAreaTrayIconHost, which derives from the type asked for.
    TProgramTrayIconHost *Host() { return dynamic_cast<TProgramTrayIconHost *>(FInformers->TrayIcon()->Host()); }
    struct TUpdate {
        Integer User;
        // Borrowed from the message, not owned.
        const TInformerImgInfo *Info;
    };

    using TServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices,
                                               TSessionServices, TCatalogServices, TShellServices>;
    std::unique_ptr<TServices> FServices;
    std::unique_ptr<shelltest::TLogFile> FLog;
    std::unique_ptr<TKYTEvents> FBus;
    // Not owned: valid from AcquireInformers to ReleaseInformers, so a test that acquires again
    // has to store the new pointer here.
    TInformers *FInformers = nullptr;
    std::vector<TUpdate> FUpdates;
    // Pairs of kind number and user, in the order the items were run.
    std::vector<std::pair<Integer, Integer>> FRun;
};

// An item is recognised by its user, kind and parameters, not by its text. Adding 5, 6 and 5 again
// leaves two items, with user 5 in front and the new text taken over.
TEST_F(InformersTest, TheSameItemAgainMakesNoSecondItemButBecomesActive)
{
    EXPECT_TRUE(AddInformer(5, itMessage));
    EXPECT_TRUE(AddInformer(6, itPhone));
    // The result tells whether a new item was made, so false here is the answer to a repeat and
    // not a failure.
    EXPECT_FALSE(AddInformer(5, itMessage, 0, 0, QStringLiteral("снова")));
    EXPECT_EQ(FInformers->Count(), 2);
    EXPECT_EQ(FInformers->GetActiveInformer()->UserID(), 5);
    EXPECT_EQ(FInformers->GetActiveInformer()->Hint(), QStringLiteral("снова"));
    const QString log = FLog->Text();
    // The repeat must not log a second addition. The next line shows that the logged count already
    // includes the item just added: 2 for user 6.
    EXPECT_EQ(log.count(QStringLiteral("add informer u=5, t=0")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("add informer u=6, t=3 inform_count=2")));
}

// Two additions and two removals give four updates. The image in each is what the user has left to
// blink, so the empty one comes only with the second removal.
TEST_F(InformersTest, TheLastItemOfAUserPostsTheEmptyImage)
{
    AddInformer(5, itMessage);
    AddInformer(5, itPhone);
    // Updates arrive through the event loop, so their number is waited for. ASSERT keeps the
    // indexing below inside the vector.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FUpdates.size() == 2; }));
    // The result is the number of items removed: 1 for a match, and 0 below once the phone item is
    // gone.
    EXPECT_EQ(RemoveInformer(5, itMessage), 1);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FUpdates.size() == 3; }));
    EXPECT_EQ(FUpdates[2].User, 5);
    EXPECT_NE(FUpdates[2].Info, EmptyInformerImgInfo()); // the phone item still blinks
    EXPECT_EQ(FUpdates[2].Info->ImgIndex, TInformers::DefaultImageIndex(itPhone));
    EXPECT_EQ(RemoveInformer(5, itPhone), 1);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FUpdates.size() == 4; }));
    // Compared by address: the empty image is one shared object that stands for "nothing to show".
    EXPECT_EQ(FUpdates[3].Info, EmptyInformerImgInfo());
    EXPECT_EQ(RemoveInformer(5, itPhone), 0);
    EXPECT_TRUE(FLog->Text().contains(QStringLiteral("remove informer u=5, t=3 inform_count=0")));
}

TEST_F(InformersTest, RunActiveRunsTheNewestItemOrTheDoubleClickWhenNoneWaits)
{
    int dbl = 0;
    FInformers->OnDblClick = [&](TComponent *) { ++dbl; };
    // With an empty list the call falls through to OnDblClick and returns 0.
    EXPECT_EQ(FInformers->RunActive(), 0);
    EXPECT_EQ(dbl, 1);
    AddInformer(3, itPhone);
    AddInformer(4, itImportantNotice, 11, 12);
    // A double click on the tray icon runs the newest.
    Host()->Press(kTrayLButtonDown);
    // The whole sequence of a real double click is played. One entry in FRun then shows that its
    // first press and release did not run an item as well.
    Host()->Press(kTrayLButtonUp);
    Host()->Press(kTrayLButtonDblClk);
    ASSERT_EQ(FRun.size(), 1u);
    EXPECT_EQ(FRun[0], (std::pair<Integer, Integer>{itImportantNotice, 4}));
    EXPECT_EQ(FInformers->Count(), 1);
    // The phone item of user 3 is left, so this runs it and returns the handler's 7. The
    // double-click handler stays at one call.
    EXPECT_EQ(FInformers->RunActive(), 7);
    EXPECT_EQ(FInformers->Count(), 0);
    EXPECT_EQ(dbl, 1);
}

// A run notice tells its kind by the number other parts compare with (the board of a notice
// 4, a person's reminder 5, read messages 8, a mark's reminder 9).
TEST_F(InformersTest, ARunNoticeCarriesTheNumberOfItsKind)
{
    // The numbers are written out instead of cast from the enumeration, so a reordered or inserted
    // kind fails here. The row jumps from 1 to 3.
    const std::pair<TInformerType, Integer> kinds[] = {{itMessage, 0}, {itTask, 1}, {itPhone, 3}, {itImportantNotice, 4},
                                                      {itReminder, 5}, {itReminderTask, 6}, {itReminderNote, 7},
                                                      {itReadAllMyMsgs, 8}, {itReminderMark, 9}};
    // Running an item removes it, so every round starts with an empty list and the kind just added
    // is the one that runs.
    for (const auto &[kind, number] : kinds) {
        FRun.clear();
        AddInformer(0, kind);
        EXPECT_EQ(FInformers->RunActive(), 7);
        ASSERT_EQ(FRun.size(), 1u);
        EXPECT_EQ(FRun[0].first, number);
    }
}

// The tip is the base text, a line break and the active item's text. An item added without a text
// shows the standard wording of its kind, and clearing the list leaves the base alone.
TEST_F(InformersTest, TheTipShowsTheBaseAndTheActiveItemsText)
{
    SetTrayHint(QStringLiteral("KYT-Center"));
    EXPECT_EQ(Host()->State().Tip, QStringLiteral("KYT-Center"));
    AddInformer(0, itPhone);
    EXPECT_EQ(Host()->State().Tip, QStringLiteral("KYT-Center\nВам звонили"));
    AddInformer(0, itReminderNote, 1, 2, QStringLiteral("Позвонить в банк"));
    EXPECT_EQ(Host()->State().Tip, QStringLiteral("KYT-Center\nПозвонить в банк"));
    AddInformer(0, itReadAllMyMsgs);
    EXPECT_EQ(Host()->State().Tip, QStringLiteral("KYT-Center\nПрочтены все сообщения"));
    ClearInformers();
    EXPECT_EQ(Host()->State().Tip, QStringLiteral("KYT-Center"));
}

TEST_F(InformersTest, AWaitingItemMakesTheTrayIconBlinkWithItsImage)
{
    TWBlinkTrayIcon *icon = FInformers->TrayIcon();
    EXPECT_FALSE(icon->Blinking());
    AddInformer(0, itPhone);
    const Integer image = TInformers::DefaultImageIndex(itPhone);
    // A negative index would mean no image, and the comparisons below would prove nothing.
    ASSERT_GE(image, 0);
    EXPECT_TRUE(icon->Blinking());
    // The shared blink timer runs while an item waits and is switched off again with the last one.
    EXPECT_TRUE(icon->SynchBlinker()->Enabled());
    EXPECT_EQ(icon->BlinkIndex(), image);
    // The on phase shows the item's image.
    EXPECT_EQ(Host()->State().Icon, icon->IconImages()->GetImage(image));
    RemoveInformer(0, itPhone);
    EXPECT_FALSE(icon->Blinking());
    EXPECT_FALSE(icon->SynchBlinker()->Enabled());
}

TEST_F(InformersTest, TheBlinkAlternatesBetweenTheItemsImageAndTheStillImage)
{
    // Timers and the tick count are both replaced, because the blink phase is worked out from the
    // tick while the timer decides when it is looked at.
    SetVirtualTimers(true);
    UInt64 tick = 700 * 1001; // the first blink, 600 ms on, falls in an odd phase: off
    // The lambda refers to the local tick. The guard below is declared later and so runs first at
    // the end, before that variable goes.
    SetTickCountOverride([&] { return tick; });
    const kyttest::TScopeExit restore([] {
        SetTickCountOverride(nullptr);
        SetVirtualTimers(false);
    });
    SetTrayBackgroundImage(QStringLiteral("ZUD_INFORMERS"), 4);
    TWBlinkTrayIcon *icon = FInformers->TrayIcon();
    ASSERT_GE(icon->IconIndex(), 0);
    AddInformer(0, itPhone);
    const QImage blinkImage = icon->IconImages()->GetImage(icon->BlinkIndex());
    const QImage stillImage = icon->IconImages()->GetImage(icon->IconIndex());
    // If both images were equal, the phases could not be told apart.
    ASSERT_NE(blinkImage, stillImage);
    EXPECT_EQ(Host()->State().Icon, blinkImage); // blinking starts in the on phase
    // The tick moves before the timers do, so a timer that fires reads the new time: 700700 + 600
    // = 701300, and 701300 / 700 rounds down to 1001, which is odd.
    tick += 600;
    AdvanceVirtualTimers(600);
    EXPECT_FALSE(icon->DisplayBlinking());
    EXPECT_FALSE(FInformers->ShowBlinkNow());
    EXPECT_EQ(Host()->State().Icon, stillImage);
    // The wait to the next phase is asked of the timer itself, since it depends on where in the
    // phase the last tick fell.
    const UINT next = SyncBlinker()->BlinkTimer()->Interval();
    tick += next;
    AdvanceVirtualTimers(next);
    EXPECT_TRUE(FInformers->ShowBlinkNow());
    EXPECT_EQ(Host()->State().Icon, blinkImage);
}

TEST_F(InformersTest, BalloonsGoThroughTheTrayIcon)
{
    EXPECT_TRUE(ShowTrayBalloonHint(QStringLiteral("Нет связи"), QStringLiteral("Сервер недоступен"), true, nullptr, 10));
    EXPECT_TRUE(Host()->State().BalloonShown);
    // The third argument, true, selects the error icon.
    EXPECT_EQ(Host()->State().BalloonIcon, bitError);
    HideTrayBalloonHint();
    EXPECT_FALSE(Host()->State().BalloonShown);
}

// A host that stands for a notification area of the desktop.
class TAreaTrayIconHost : public TProgramTrayIconHost
{
public:
    using TProgramTrayIconHost::TProgramTrayIconHost;
    // This answer is what TrayIcon()->ShownInNotificationArea() reports. With the plain program
    // host it is false, which the desktop tests rely on.
    bool InNotificationArea() const override { return true; }
};

// The services own the fake; the returned pointer is for watching it and is valid until they are
// freed or another is installed.
TFakeDesktopNotices *InstallFakeDesktopNotices()
{
    auto notices = std::make_unique<TFakeDesktopNotices>();
    // Taken before the move, which leaves the unique_ptr empty.
    TFakeDesktopNotices *made = notices.get();
    TShellServices::Required().DesktopNotices = std::move(notices);
    return made;
}

// With no notification area each item pops up as a notice of the desktop: what happened as
// its title, the adding part's text as its body. The same item again takes its notice's
// place; a click on a notice runs that item, whichever is the newest; an item that goes
// takes its notice down; one the desktop took down leaves its item waiting.
TEST_F(InformersTest, WithoutANotificationAreaItemsPopUpOnTheDesktopAndAClickRunsThatItem)
{
    TFakeDesktopNotices *notices = InstallFakeDesktopNotices();
    ASSERT_FALSE(FInformers->TrayIcon()->ShownInNotificationArea());
    AddInformer(0, itReminderNote, 0, 42, QStringLiteral("Позвонить в банк"));
    AddInformer(5, itMessage);
    AddInformer(7, itPhone);
    ASSERT_EQ(notices->OpenNotices().size(), 3u);
    // Returns 0 both for an item that is gone and for one without an open notice; callers tell the
    // two apart by the item count.
    const auto notice = [&](Integer aUser, TInformerType aType, Integer aLParam) {
        const TOneInformer *item = FInformers->GetInformerBy(aUser, aType, 0, aLParam);
        return item ? item->DesktopNotice() : 0u;
    };
    const Cardinal reminder = notice(0, itReminderNote, 42);
    ASSERT_NE(notices->Find(reminder), nullptr);
    EXPECT_EQ(notices->Find(reminder)->Title, QStringLiteral("Истекло время напоминания в заметке"));
    EXPECT_EQ(notices->Find(reminder)->Text, QStringLiteral("Позвонить в банк"));
    // An item's notice carries -1 instead of a duration, unlike a balloon, which passes its own.
    EXPECT_EQ(notices->Find(reminder)->TimeoutMs, -1);
    EXPECT_EQ(notices->Find(notice(7, itPhone, 0))->Title, QStringLiteral("Вам звонили"));

    // Same user, kind and parameters (0, 42) with another text: the notice keeps its number and
    // changes its body.
    AddInformer(0, itReminderNote, 0, 42, QStringLiteral("Позвонить в банк до пяти"));
    EXPECT_EQ(notice(0, itReminderNote, 42), reminder);
    EXPECT_EQ(notices->Find(reminder)->Text, QStringLiteral("Позвонить в банк до пяти"));
    EXPECT_EQ(notices->OpenNotices().size(), 3u);

    // The reminder is the newest; the message's notice clicked runs the message.
    notices->Click(notice(5, itMessage, 0));
    ASSERT_EQ(FRun.size(), 1u);
    EXPECT_EQ(FRun[0], (std::pair<Integer, Integer>{itMessage, 5}));
    EXPECT_EQ(FInformers->Count(), 2);
    EXPECT_TRUE(FLog->Text().contains(QStringLiteral("informer notice clicked u=5, t=0")));

    notices->Dismiss(notice(7, itPhone, 0));
    // Dismissing clears the item's notice number but not the item, so the count stays at 2.
    EXPECT_EQ(FInformers->Count(), 2);
    EXPECT_EQ(notice(7, itPhone, 0), 0u);

    // Counts requests to take a notice down. Removing the reminder adds one; running the call adds
    // none, because its notice number is already 0.
    const int closes = notices->Closes;
    EXPECT_EQ(RemoveInformer(0, itReminderNote, 0, 42), 1);
    EXPECT_EQ(notices->Closes, closes + 1);
    EXPECT_FALSE(notices->Find(reminder)->Open);
    EXPECT_TRUE(notices->OpenNotices().empty());
    // The tray's double click runs the call; no notice is left to take down.
    EXPECT_EQ(FInformers->RunActive(), 7);
    EXPECT_EQ(notices->Closes, closes + 1);
}

// A reminder the desktop could not show after all (its notification service answered with
// an error) shows in a window of the program with its text; other items do not. "Открыть"
// runs the reminder, and the window goes with it.
TEST_F(InformersTest, AReminderTheDesktopCannotShowShowsInAWindowOfTheProgram)
{
    TFakeDesktopNotices *notices = InstallFakeDesktopNotices();
    AddInformer(0, itReminderNote, 0, 42, QStringLiteral("Позвонить в банк"));
    AddInformer(5, itMessage);
    // Both pointers belong to the list, so they are used only up to the click that runs the
    // reminder.
    const TOneInformer *reminder = FInformers->GetInformerBy(0, itReminderNote, 0, 42);
    const TOneInformer *message = FInformers->GetInformerBy(5, itMessage, 0, 0);
    ASSERT_TRUE(reminder && message);
    // The notice already has its number: the failure reaches the program later, after the desktop
    // seemed to accept it.
    ASSERT_NE(reminder->DesktopNotice(), 0u);
    EXPECT_TRUE(ProgramReminderNotices().empty());

    // The message fails first, to show that its failure opens no window.
    notices->Fail(message->DesktopNotice());
    EXPECT_TRUE(ProgramReminderNotices().empty());
    notices->Fail(reminder->DesktopNotice());
    ASSERT_EQ(ProgramReminderNotices().size(), 1u);
    TFormReminderNotice *window = ProgramReminderNotices().front();
    EXPECT_TRUE(window->Visible());
    EXPECT_TRUE(window->Text().contains(QStringLiteral("Истекло время напоминания в заметке"))) << window->Text().toStdString();
    EXPECT_TRUE(window->Text().contains(QStringLiteral("Позвонить в банк"))) << window->Text().toStdString();
    EXPECT_TRUE(FLog->Text().contains(QStringLiteral("informer notice in the program's window u=0")));

    QWidget *open = window->bOpen->Widget();
    QTest::mouseClick(open, Qt::LeftButton, Qt::NoModifier, open->rect().center());
    ASSERT_EQ(FRun.size(), 1u);
    EXPECT_EQ(FRun[0], (std::pair<Integer, Integer>{itReminderNote, 0}));
    // The window need not be gone when its own click returns, so its end is waited for.
    ASSERT_TRUE(kyttest::WaitUntil([] { return ProgramReminderNotices().empty(); }));
}

// Notices of items nobody can run any more leave the desktop: at sign-out and when the
// tray notifications end.
TEST_F(InformersTest, WaitingNoticesLeaveTheDesktopWithTheirList)
{
    TFakeDesktopNotices *notices = InstallFakeDesktopNotices();
    AddInformer(1, itMessage);
    AddInformer(2, itMessage);
    ASSERT_EQ(notices->OpenNotices().size(), 2u);
    ClearInformers();
    EXPECT_TRUE(notices->OpenNotices().empty());
    AddInformer(3, itMessage);
    ShowTrayBalloonHint(QStringLiteral("Нет связи"), QStringLiteral("Сервер недоступен"), true, nullptr, 10);
    // One notice belongs to the item and one to the balloon; releasing the instance must take down
    // both.
    ASSERT_EQ(notices->OpenNotices().size(), 2u);
    ReleaseInformers();
    EXPECT_TRUE(notices->OpenNotices().empty());
    FInformers = AcquireInformers(); // for TearDown
}

// A balloon of the tray icon pops up on the desktop too while no area shows the icon; its
// click runs the balloon's handler, and hiding the balloon takes the notice down.
TEST_F(InformersTest, WithoutANotificationAreaABalloonPopsUpOnTheDesktop)
{
    TFakeDesktopNotices *notices = InstallFakeDesktopNotices();
    int clicks = 0;
    EXPECT_TRUE(ShowTrayBalloonHint(QStringLiteral("Нет связи"), QStringLiteral("Сервер недоступен"), true,
                                    [&](TComponent *) { ++clicks; }, 10));
    ASSERT_EQ(notices->OpenNotices().size(), 1u);
    // A copy, because the click below may change the list it came from.
    const TFakeDesktopNotices::TNotice shown = notices->OpenNotices().front();
    EXPECT_EQ(shown.Title, QStringLiteral("Нет связи"));
    EXPECT_EQ(shown.Text, QStringLiteral("Сервер недоступен"));
    // The balloon's 10 seconds, passed on in milliseconds.
    EXPECT_EQ(shown.TimeoutMs, 10000);
    notices->Click(shown.ID);
    EXPECT_EQ(clicks, 1);
    ShowTrayBalloonHint(QStringLiteral("Пароль в системе не принят"), QString(), true, nullptr, 10);
    ASSERT_EQ(notices->OpenNotices().size(), 1u);
    HideTrayBalloonHint();
    EXPECT_TRUE(notices->OpenNotices().empty());
    // Hiding is not a click, so the handler's count stays at 1.
    EXPECT_EQ(clicks, 1);
}

// Where a notification area shows the icon, the icon blinks and nothing pops up.
TEST_F(InformersTest, WithANotificationAreaNothingPopsUpOnTheDesktop)
{
    TFakeDesktopNotices *notices = InstallFakeDesktopNotices();
    // The host is made together with the instance, so the instance is released, the maker set and
    // a new one acquired.
    ReleaseInformers();
    SetTrayIconHostMaker([](HWND aWnd, UINT aID) -> std::unique_ptr<TTrayIconHost> { return std::make_unique<TAreaTrayIconHost>(aWnd, aID); });
    const kyttest::TScopeExit restore([] { SetTrayIconHostMaker(nullptr); });
    FInformers = AcquireInformers();
    ASSERT_TRUE(FInformers->TrayIcon()->ShownInNotificationArea());
    AddInformer(5, itMessage);
    EXPECT_TRUE(ShowTrayBalloonHint(QStringLiteral("Нет связи"), QStringLiteral("Сервер недоступен"), true, nullptr, 10));
    EXPECT_TRUE(FInformers->TrayIcon()->Blinking());
    EXPECT_TRUE(Host()->State().BalloonShown);
    EXPECT_TRUE(notices->Shown.empty());
}

// With no instance the functions report failure quietly. Removal gives -1, which differs from the
// 0 of an instance that found no match.
TEST_F(InformersTest, WithoutAnInstanceTheFunctionsAnswerNothing)
{
    ReleaseInformers();
    EXPECT_FALSE(AddInformer(1, itMessage));
    EXPECT_EQ(RemoveInformer(1, itMessage), -1);
    EXPECT_FALSE(ShowTrayBalloonHint(QString(), QString(), false, nullptr, 1));
    FInformers = AcquireInformers(); // for TearDown
}

} // namespace
