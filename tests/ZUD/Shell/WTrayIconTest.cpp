/*
 * Drives the tray icon against a host kept inside the program, so clicks, animation, tips and
 * balloons can be checked without a desktop panel. The fixture shows a blue icon; button codes
 * pressed on the host come back as counted handler calls, while animation frames arrive as
 * messages on the event bus and are collected in order. Timing is checked either by moving virtual
 * timers by exact amounts or by waiting for real ones. The last test needs no icon and checks only
 * how names are made into plain text.
 */
#include "ZUD/Shell/WTrayIcon.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "platform/Messages.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Timer.h"
#include "platform/ui/WindowServices.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include <QGuiApplication>
#include <QTextDocument>
#include <QStyleHints>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// One solid colour per picture lets a single pixel tell which picture is shown.
QImage TraySolidImage(QRgb aColor)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(aColor);
    return image;
}

class WTrayIconTest : public ::testing::Test
{
protected:
    // The services come first, then the bus that catches the frame messages, and the icon last, so
    // that nothing it posts is missed.
    void SetUp() override
    {
        FServices = std::make_unique<TServices>();
        FBus = std::make_unique<TKYTEvents>(nullptr);
        FBus->SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
            if (aMsg.Msg == RM_TRAY_ANIMATION_FRAME)
                FFrames.push_back(aMsg.LParam);
        });
        FIcon = std::make_unique<TWTrayIcon>();
        FIcon->SetIcon(TraySolidImage(qRgb(0, 0, 255)));
        FIcon->SetVisible(true);
        FIcon->OnClick = [this](TComponent *) { ++FClicks; };
        FIcon->OnClickNoWait = [this](TComponent *) { ++FNoWaits; };
    }
    // Takes things down in reverse, so the icon is gone before the bus and the services.
    void TearDown() override
    {
        FIcon.reset();
        FBus.reset();
        DoneKYTHandler();
        FServices.reset();
    }
    // Gives null if the icon uses another kind of host; the first test checks for that.
    TProgramTrayIconHost *Host() { return dynamic_cast<TProgramTrayIconHost *>(FIcon->Host()); }
    void Press(std::initializer_list<LPARAM> aCodes)
    {
        for (LPARAM code : aCodes)
            Host()->Press(code);
    }

    using TServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TShellServices>;
    std::unique_ptr<TServices> FServices;
    std::unique_ptr<TKYTEvents> FBus;
    std::unique_ptr<TWTrayIcon> FIcon;
    std::vector<LPARAM> FFrames;
    int FClicks = 0;
    int FNoWaits = 0;
};

TEST_F(WTrayIconTest, OffscreenTheIconIsKeptInTheProgramAndShown)
{
    ASSERT_NE(Host(), nullptr);
    EXPECT_TRUE(Host()->Kind().contains(QStringLiteral("program")));
    const TProgramTrayIconHost::TState state = Host()->State();
    EXPECT_TRUE(state.Shown);
    EXPECT_EQ(state.Icon.pixel(3, 3), qRgb(0, 0, 255));
}

TEST_F(WTrayIconTest, WithoutADoubleClickHandlerAClickActsAtOnce)
{
    // With no double click to wait for, both handlers run on the button-up itself.
    Press({kTrayLButtonDown, kTrayLButtonUp});
    EXPECT_EQ(FClicks, 1);
    EXPECT_EQ(FNoWaits, 1);
    // A button-up without its button-down on the icon is no click.
    Press({kTrayLButtonUp});
    EXPECT_EQ(FClicks, 1);
    EXPECT_EQ(FNoWaits, 1);
}

TEST_F(WTrayIconTest, WithADoubleClickHandlerTheClickWaitsAndADoubleClickSuppressesIt)
{
    SetVirtualTimers(true);
    // Puts real timers back on every way out, including a failed ASSERT that returns early.
    const kyttest::TScopeExit off([] { SetVirtualTimers(false); });
    int dbl = 0;
    FIcon->OnDblClick = [&](TComponent *) { ++dbl; };
    // The wait is the system's double-click interval plus 300 ms: an interval of 400 would give
    // 700.
    const UINT wait = FIcon->ClickTimer()->Interval();
    EXPECT_EQ(wait, static_cast<UINT>(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 300));

    Press({kTrayLButtonDown, kTrayLButtonUp});
    EXPECT_EQ(FClicks, 0);
    EXPECT_EQ(FNoWaits, 1); // at once on every button-up
    // One millisecond short of the wait nothing may happen; the next one delivers the click.
    AdvanceVirtualTimers(wait - 1);
    EXPECT_EQ(FClicks, 0);
    AdvanceVirtualTimers(1);
    EXPECT_EQ(FClicks, 1);

    // The first button-up starts the wait and the double click cancels it. The button-up that ends
    // the double click must not start a new one, which advancing two full waits proves.
    Press({kTrayLButtonDown, kTrayLButtonUp, kTrayLButtonDblClk, kTrayLButtonUp});
    EXPECT_EQ(dbl, 1);
    AdvanceVirtualTimers(wait * 2);
    EXPECT_EQ(FClicks, 1);
}

TEST_F(WTrayIconTest, AnimatingWithoutFramesStaysStillAndPostsMinusOne)
{
    FIcon->SetAnimate(true);
    EXPECT_FALSE(FIcon->Animate());
    // The message comes through the queue, so it has to be waited for; -1 means that no frame is
    // shown.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !FFrames.empty(); }));
    EXPECT_EQ(FFrames.back(), -1);
    EXPECT_EQ(FIcon->DisplayIcon().pixel(3, 3), qRgb(0, 0, 255));
}

TEST_F(WTrayIconTest, FramesAdvanceOnTheTimersThreadAndStopCleanly)
{
    TImageList frames;
    frames.AddImage(TraySolidImage(qRgb(255, 0, 0)));
    frames.AddImage(TraySolidImage(qRgb(0, 255, 0)));
    FIcon->SetAnimateImages(&frames);
    FIcon->SetAnimateInterval(5);
    FIcon->SetAnimate(true);
    EXPECT_TRUE(FIcon->Animate());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrames.size() >= 4; }));
    // The frames come in turn: 0 when switched on, then 1, 0, 1...
    EXPECT_EQ(FFrames[0], 0);
    EXPECT_EQ(FFrames[1], 1);
    EXPECT_EQ(FFrames[2], 0);
    // The timer may move on between the messages and this look, so either frame's colour is right,
    // but not the icon's own blue.
    const QRgb shown = Host()->State().Icon.pixel(3, 3);
    EXPECT_TRUE(shown == qRgb(255, 0, 0) || shown == qRgb(0, 255, 0));
    FIcon->SetAnimate(false);
    // Frames already posted may still arrive after the switch-off, so the wait is for -1 to be the
    // last one.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FFrames.back() == -1; }));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FIcon->AnimateTimer()->ThreadCount() == 0; }));
    EXPECT_EQ(Host()->State().Icon.pixel(3, 3), qRgb(0, 0, 255));
    // Freeing the frame list while animating stops the animation.
    FIcon->SetAnimate(true);
    // This also detaches the icon from the local list, which is destroyed before the icon is in
    // TearDown.
    FIcon->SetAnimateImages(nullptr);
    EXPECT_FALSE(FIcon->Animate());
}

TEST_F(WTrayIconTest, ALongTipIsCutAndComesBackAfterThePanelRestarts)
{
    const QString longTip(300, QLatin1Char('x'));
    FIcon->SetHint(longTip);
    EXPECT_EQ(Host()->State().Tip.size(), TWTrayIcon::kMaxTipChars);
    const int adds = Host()->State().Adds;
    // Acts out a restarted panel that has lost its icons: the icon has to be added once more, with
    // the same cut tip and picture.
    TIconManager::Current()->TaskbarCreated();
    const TProgramTrayIconHost::TState state = Host()->State();
    EXPECT_EQ(state.Adds, adds + 1);
    EXPECT_TRUE(state.Shown);
    EXPECT_EQ(state.Tip, longTip.left(TWTrayIcon::kMaxTipChars));
    EXPECT_EQ(state.Icon.pixel(3, 3), qRgb(0, 0, 255));
}

TEST_F(WTrayIconTest, ABalloonShowsUntilItsTimeoutAndReportsItsClick)
{
    SetVirtualTimers(true);
    const kyttest::TScopeExit off([] { SetVirtualTimers(false); });
    int balloonClicks = 0;
    // The timeout is given in seconds, so 5 becomes 5000 ms at the host.
    EXPECT_TRUE(FIcon->ShowBalloonHint(QStringLiteral("Заголовок"), QStringLiteral("Текст"),
                                       [&](TComponent *) { ++balloonClicks; }, 5, bitError));
    TProgramTrayIconHost::TState state = Host()->State();
    EXPECT_TRUE(state.BalloonShown);
    EXPECT_EQ(state.BalloonTitle, QStringLiteral("Заголовок"));
    EXPECT_EQ(state.BalloonIcon, bitError);
    EXPECT_EQ(state.BalloonTimeoutMs, 5000u);
    // A click is reported but does not close the balloon; only the timeout does, at exactly 5000
    // ms.
    Press({kTrayBalloonClicked});
    EXPECT_EQ(balloonClicks, 1);
    AdvanceVirtualTimers(4999);
    EXPECT_TRUE(Host()->State().BalloonShown);
    AdvanceVirtualTimers(1);
    EXPECT_FALSE(Host()->State().BalloonShown);
    EXPECT_FALSE(FIcon->BaloonTimer()->Enabled());
}

TEST_F(WTrayIconTest, TheManagerLivesWhileAnIconDoes)
{
    EXPECT_NE(TIconManager::Current(), nullptr);
    // The only icon goes early here, and the manager must go with it; the reset in TearDown then
    // finds nothing to do.
    FIcon.reset();
    EXPECT_EQ(TIconManager::Current(), nullptr);
}

} // namespace

namespace {

// Names in tips and balloons are people's own: markup in them stays text.
TEST(TrayPlainText, MarkupInNamesStaysText)
{
    for (const QString &name : {QStringLiteral("<b>Иван</b>"), QStringLiteral("A &amp; B"), QStringLiteral("<img src=x>"),
                                QStringLiteral("Пётр")}) {
        // The result must not look like rich text to Qt, and even an entity typed in a name has to
        // be broken up.
        const QString plain = TrayPlainText(name);
        EXPECT_FALSE(Qt::mightBeRichText(plain)) << name.toStdString();
        EXPECT_FALSE(plain.contains(QStringLiteral("&amp;")));
        QString shown = plain;
        // Zero-width spaces are the one permitted addition; without them the name must match
        // exactly.
        shown.remove(QChar(0x200B));
        EXPECT_EQ(shown, name);
    }
}

} // namespace
