/*
 * Checks the turning progress overlay that a form gets on request: when it appears, where it sits
 * and how its frames advance. Time runs on a virtual clock that the tests move by hand, so they
 * can stop one millisecond short of a change. The fixture switches that clock on before the form
 * exists and off only after the form is gone, which keeps the overlay's timers on one clock for
 * their whole life. The last test steps a bare animator and needs neither form nor clock.
 */
#include "SDK/Controls/ProgressView.h"

#include "platform/Messages.h"
#include "tests/support/UiHarness.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace kyttest;

namespace {

// A shown form with the overlay's timers on the virtual clock.
class ProgressViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetVirtualTimers(true);
        FForm = std::make_unique<TForm>();
        FForm->SetBounds(100, 100, 400, 300);
        FForm->Show();
    }
    void TearDown() override
    {
        FForm.reset();
        SetVirtualTimers(false);
    }

    // Searches the form's children by name on each call, because the overlay only exists after the
    // first request to show it. Null means none has been made yet.
    TProgressView *View() const
    {
        for (Integer i = 0; i < FForm->ControlCount(); ++i)
            if (FForm->Controls(i)->Name == kMainProgressCtrlName)
                return dynamic_cast<TProgressView *>(FForm->Controls(i));
        return nullptr;
    }
    void Show(bool aVisible, Integer aAfterMs) { ShowProgressViewOnForm(FForm.get(), aVisible, aAfterMs, kMainProgressCtrlName); }
    // Needs a view to exist. The halves are whole-number divisions: a view 43 wide on a form 400
    // wide belongs at 357 / 2 = 178.
    bool Centred() const
    {
        const TProgressView *v = View();
        return v->Left() == (FForm->Width() - v->Width()) / 2 && v->Top() == (FForm->Height() - v->Height()) / 2;
    }

    std::unique_ptr<TForm> FForm;
};

TEST_F(ProgressViewTest, HiddenAgainWithinFiftyMillisecondsItNeverShows)
{
    // Hiding before there is any view makes none.
    Show(false, 100);
    EXPECT_EQ(View(), nullptr);
    Show(true, 100);
    ASSERT_NE(View(), nullptr);
    // A delayed request makes the view at once but leaves it hidden; PostponeVisible tells that it
    // is waiting.
    EXPECT_FALSE(View()->Visible());
    EXPECT_TRUE(View()->PostponeVisible());
    AdvanceVirtualTimers(50);
    Show(false, 100);
    EXPECT_FALSE(View()->PostponeVisible());
    // Goes far past the 100 ms wait, so a timer that the hide had failed to cancel would show the
    // view here.
    AdvanceVirtualTimers(1000);
    EXPECT_FALSE(View()->Visible());
    EXPECT_FALSE(View()->Widget()->isVisible());
}

TEST_F(ProgressViewTest, ShortDelaysWaitTheShortestWaitAndNoDelayShowsAtOnce)
{
    struct TCase
    {
        Integer Delay;
        Integer Waits;
    };
    // Delays below 100 are raised to 100; longer ones are kept.
    const TCase cases[] = {{1, 100}, {50, 100}, {99, 100}, {100, 100}, {250, 250}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Delay);
        Show(true, c.Delay);
        ASSERT_NE(View(), nullptr);
        // A second request while one waits changes nothing.
        AdvanceVirtualTimers(static_cast<UINT>(c.Waits / 2));
        // Were the wait restarted by this request, a delay of 250 would end at 125 + 250 = 375.
        // The steps of 125, 124 and 1 expect it at 250 exactly.
        Show(true, c.Delay);
        AdvanceVirtualTimers(static_cast<UINT>(c.Waits - c.Waits / 2 - 1));
        EXPECT_FALSE(View()->Visible());
        AdvanceVirtualTimers(1);
        EXPECT_TRUE(View()->Visible());
        EXPECT_TRUE(View()->Widget()->isVisible());
        EXPECT_FALSE(View()->PostponeVisible());
        // Hiding puts the same view back to its starting state for the next case.
        Show(false, c.Delay);
        EXPECT_FALSE(View()->Visible());
    }
    Show(true, 0);
    EXPECT_TRUE(View()->Visible());
    EXPECT_TRUE(Centred());
}

TEST_F(ProgressViewTest, StaysCentredWhenItsParentResizes)
{
    Show(true, 0);
    TProgressView *v = View();
    ASSERT_NE(v, nullptr);
    // About a third of the picture's 128-pixel page.
    EXPECT_NEAR(v->Width(), 43, 1);
    EXPECT_NEAR(v->Height(), 43, 1);
    EXPECT_TRUE(Centred());
    FForm->SetBounds(100, 100, 640, 480);
    // The new size reaches the widget through the event loop, which the virtual clock does not
    // drive, so this waits in real time.
    ASSERT_TRUE(WaitUntil([&] { return FForm->Widget()->size() == QSize(640, 480); }, 1000));
    EXPECT_TRUE(Centred());
    EXPECT_EQ(v->Widget()->geometry().center(), QRect(0, 0, 640, 480).center());
    // Hidden, it stays where it was; shown again, it is centred again.
    Show(false, 0);
    FForm->SetBounds(100, 100, 300, 200);
    ASSERT_TRUE(WaitUntil([&] { return FForm->Widget()->size() == QSize(300, 200); }, 1000));
    EXPECT_FALSE(Centred());
    Show(true, 0);
    EXPECT_TRUE(Centred());
}

TEST_F(ProgressViewTest, TurnsThirtyDegreesEveryNinetyMilliseconds)
{
    Show(true, 0);
    TProgressView *v = View();
    ASSERT_NE(v, nullptr);
    // Twelve frames of 30 degrees make the full turn, and at 90 ms each it takes 1080 ms.
    auto *animator = dynamic_cast<TGPImageProgressAnimatorSQR *>(v->Animator());
    ASSERT_NE(animator, nullptr);
    EXPECT_EQ(animator->FrameCount(), 12);
    EXPECT_EQ(animator->FrameDurationMs(), 90);
    // The window is cut to the picture: its middle is not part of it, its spokes are.
    const QRegion mask = v->Widget()->mask();
    ASSERT_FALSE(mask.isEmpty());
    EXPECT_FALSE(mask.contains(QPoint(v->Width() / 2, v->Height() / 2)));
    const QImage first = RenderWidget(v->Widget());
    EXPECT_EQ(animator->Angle(), 0.0);
    AdvanceVirtualTimers(89);
    EXPECT_EQ(animator->Position(), 0);
    AdvanceVirtualTimers(1);
    EXPECT_EQ(animator->Position(), 1);
    EXPECT_EQ(animator->Angle(), 30.0);
    const QImage second = RenderWidget(v->Widget());
    EXPECT_NE(first, second);
    // A full turn of twelve frames shows the first frame again.
    AdvanceVirtualTimers(11 * 90);
    EXPECT_EQ(animator->Position(), 0);
    EXPECT_EQ(RenderWidget(v->Widget()), first);
    // Hidden, the frames stop at the next tick.
    Show(false, 0);
    // The tick already due may still move a frame, so the position is read after it and then
    // compared over ten more periods.
    AdvanceVirtualTimers(90);
    const Integer stopped = animator->Position();
    AdvanceVirtualTimers(900);
    EXPECT_EQ(animator->Position(), stopped);
}

TEST(ProgressAnimatorTest, FramesGoRound)
{
    class TCounting : public TProgressAnimator
    {
    public:
        explicit TCounting(Integer aFrames) { FFrameCount = aFrames; }
        void DrawFrame(TCanvas &) override {}
    };
    TCounting three(3);
    EXPECT_FALSE(three.GetRegion().has_value());
    const Integer want[] = {1, 2, 0, 1};
    for (Integer w : want) {
        three.NextFrame();
        EXPECT_EQ(three.Position(), w);
    }
    // With no frames there is nothing to wrap round, and the step must leave the position at 0
    // instead of dividing by zero.
    TCounting none(0);
    none.NextFrame();
    EXPECT_EQ(none.Position(), 0);
}

} // namespace
