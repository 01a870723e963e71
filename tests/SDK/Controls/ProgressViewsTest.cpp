/*
 * Checks the painted progress bars and gradients, the desktop area, a progress window that appears
 * only for long work, and a status bar fed by progress reports. Painting is judged by reading
 * single pixels from images. The window tests replace the tick count with a number they raise
 * themselves, so elapsed time costs no waiting, and the window reacts when its position is next
 * set. The status bar test likewise calls the report timers' handlers directly, first the child's
 * and then the container's.
 */
#include "SDK/Controls/ProgressViews.h"

#include "platform/DateTime.h"
#include "tests/support/UiHarness.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace kyttest;

namespace {

// Both the bar's frame and its done part have this colour, so a probe in the frame row says
// nothing about the percentage.
const TColor kProgressGrey = RGBColor(127, 128, 128);

// The image starts out green, a colour the bar never uses, so any pixel left unpainted shows up.
// The default width of 102 is one frame column on each side of 100 inner ones, which makes one
// percent one pixel.
QImage ProgressBarImage(Integer aPercent, int aWidth = 102)
{
    QImage img(aWidth, 12, QImage::Format_ARGB32);
    img.fill(Qt::green);
    TCanvas c;
    c.SetDevice(&img);
    DrawProgressRect(c, clWhite, aPercent, Rect(0, 0, aWidth, 12));
    // The canvas lets go of the image before it is returned and read.
    c.Release();
    return img;
}

TEST(ProgressViewsTest, BarPercentIsClampedAndTheFrameIsGrey)
{
    struct TCase
    {
        Integer Percent;
        int GreyUpTo; // inner columns 1 .. GreyUpTo - 1 are grey, the rest white
    };
    // Inner width 100: the done part is the percentage in pixels.
    const TCase cases[] = {{-5, 1}, {0, 1}, {37, 38}, {100, 101}, {150, 101}};
    for (const TCase &c : cases) {
        const QImage img = ProgressBarImage(c.Percent);
        SCOPED_TRACE(c.Percent);
        EXPECT_EQ(ColorAt(img, 0, 0), kProgressGrey);
        EXPECT_EQ(ColorAt(img, 101, 11), kProgressGrey);
        EXPECT_EQ(ColorAt(img, 50, 0), kProgressGrey);
        // Row 6 runs through the middle of the bar. At 37 percent columns 1 to 37 are grey and 38
        // to 100 white; -5 behaves as 0 and 150 as 100.
        for (int x = 1; x < 101; ++x)
            ASSERT_EQ(ColorAt(img, x, 6), x < c.GreyUpTo ? kProgressGrey : clWhite) << x;
    }
}

TEST(ProgressViewsTest, GradientLines)
{
    struct TCase
    {
        Byte From, To;
        Integer Step, Steps;
        Byte Want;
    };
    // Exact halves go to the even neighbour: 127.5 gives 128, 2.5 gives 2 and 3.5 gives 4. Falling
    // values work too, 200 down to 0 at a quarter being 150, and zero steps give the start value
    // with no division.
    const TCase cases[] = {{0, 255, 0, 2, 0}, {0, 255, 1, 2, 128}, {0, 255, 2, 2, 255}, {10, 10, 3, 7, 10},
                           {200, 0, 1, 4, 150}, {0, 5, 1, 2, 2}, {0, 7, 1, 2, 4}, {9, 99, 0, 0, 9}};
    for (const TCase &c : cases)
        EXPECT_EQ(InterpolateByte(c.From, c.To, c.Step, c.Steps), c.Want) << int(c.From) << ">" << int(c.To) << " " << c.Step;

    // The green ground marks what was not drawn on. The calls below use separate parts of the
    // image, so each can be checked alone.
    QImage img(20, 12, QImage::Format_ARGB32);
    img.fill(Qt::green);
    TCanvas c;
    c.SetDevice(&img);
    // One line only: the start colour.
    DrawGradientLines(c, 2, 1, 10, 1, clRed, clBlue, 0);
    // Vertical lines from black to white over three columns, a system colour resolved.
    DrawGradientLines(c, 2, 4, 3, 5, clBlack, clWhite, 1);
    DrawGradientLines(c, 8, 4, 2, 5, clBtnFace, clBtnFace, 1);
    // Another direction draws nothing.
    DrawGradientLines(c, 14, 4, 4, 4, clRed, clRed, 2);
    c.Release();
    // The line starts at x 2 and is 10 long, so 11 is its last column. Column 12 and row 2 must
    // still be green.
    EXPECT_EQ(ColorAt(img, 2, 1), clRed);
    EXPECT_EQ(ColorAt(img, 11, 1), clRed);
    EXPECT_EQ(ColorAt(img, 12, 1), RGBColor(0, 255, 0));
    EXPECT_EQ(ColorAt(img, 2, 2), RGBColor(0, 255, 0));
    EXPECT_EQ(ColorAt(img, 2, 6), clBlack);
    // The middle of three columns is step 1 of 2, so it is the 127.5 rounded to 128 from the table
    // above.
    EXPECT_EQ(ColorAt(img, 3, 6), RGBColor(128, 128, 128));
    EXPECT_EQ(ColorAt(img, 4, 6), clWhite);
    EXPECT_EQ(ColorAt(img, 9, 8), ColorToRGB(clBtnFace));
    EXPECT_EQ(ColorAt(img, 15, 6), RGBColor(0, 255, 0));
}

TEST(ProgressViewsTest, FlatBarIsFullWhenItHasNoRange)
{
    TForm form;
    form.SetBounds(0, 0, 120, 40);
    auto *bar = new TOwnPaintProgressBar(&form);
    bar->SetBounds(0, 0, 100, 10);
    bar->SetParent(&form);
    form.Show();
    EXPECT_EQ(bar->BackColor(), clWhite);
    EXPECT_EQ(bar->ProgressColor(), clBlue);
    // The bar is 100 pixels wide and the default range acts as 0 to 100, so position 25 fills
    // columns 0 to 24.
    bar->SetPosition(25);
    QImage img = RenderWidget(bar->Widget());
    EXPECT_EQ(ColorAt(img, 0, 5), clBlue);
    EXPECT_EQ(ColorAt(img, 24, 5), clBlue);
    EXPECT_EQ(ColorAt(img, 25, 5), clWhite);
    EXPECT_EQ(ColorAt(img, 99, 0), clWhite); // no frame
    // A maximum of 0 leaves no ratio to work out; the bar counts as full, up to its last column.
    bar->SetMax(0);
    img = RenderWidget(bar->Widget());
    EXPECT_EQ(ColorAt(img, 99, 5), clBlue);
}

TEST(ProgressViewsTest, DesktopWithoutTheTaskBar)
{
    TScopedScreen one({MakeMonitor(0, Rect(0, 0, 1000, 800), 96, true)});
    TRect r;
    GetDesktopRectWithoutTaskBar(r);
    // The helper's monitor keeps 40 pixels at the bottom for the panel, so 800 becomes 760.
    EXPECT_EQ(r, Rect(0, 0, 1000, 760));
    // A second monitor beside it without a panel: the box of what is left.
    TMonitor right = MakeMonitor(1, Rect(1000, 0, 1600, 800), 96, false);
    // Making the work area equal to the bounds takes the panel away from this monitor.
    right.WorkareaRect = right.BoundsRect;
    TScopedScreen two({MakeMonitor(0, Rect(0, 0, 1000, 800), 96, true), right});
    GetDesktopRectWithoutTaskBar(r);
    // The box round 1000 by 760 and the full 800-pixel height beside it is 1600 by 800. It takes
    // in the first monitor's panel again, since one rectangle cannot leave it out.
    EXPECT_EQ(r, Rect(0, 0, 1600, 800));
}

// ---------------------------------------------------------------- the progress window

class ProgressWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The override reads FNow through this fixture, so TearDown has to remove it before the
        // fixture is gone.
        SetTickCountOverride([this] { return FNow; });
        FForm = std::make_unique<TForm>();
        FForm->SetBounds(300, 200, 400, 300);
        UseTestFont(FForm->Font(), -12);
    }
    void TearDown() override
    {
        // The window goes before the form that owns it. An owner takes its components with it, so
        // the other order would leave FWindow holding a pointer to a deleted window.
        FWindow.reset();
        FForm.reset();
        SetTickCountOverride(nullptr);
    }
    // Makes the one window a test works with; a second call would delete the first. The elapsed
    // times in the tests below are counted from here.
    TProgressDialogWindow *Make(TComponent *aOwner, const QString &aCaption)
    {
        FWindow = std::make_unique<TProgressDialogWindow>(aOwner);
        UseTestFont(FWindow->Font(), -12);
        FWindow->SetTextCaption(aCaption);
        return FWindow.get();
    }
    bool Visible() const { return FWindow->Widget()->isVisible(); }

    UInt64 FNow = 1000000;
    std::unique_ptr<TForm> FForm;
    std::unique_ptr<TProgressDialogWindow> FWindow;
};

TEST_F(ProgressWindowTest, ShortOperationsNeverShowIt)
{
    TProgressDialogWindow *w = Make(FForm.get(), QStringLiteral("Загрузка истории"));
    FNow += 100;
    w->SetPosition(10);
    FNow += 400;
    w->SetPosition(100); // the last position, at 500 ms
    EXPECT_FALSE(Visible());
    // Being hidden now is not enough: WasShown also rules out that the window came up and went
    // away again.
    EXPECT_FALSE(w->WasShown());
}

TEST_F(ProgressWindowTest, ALongOperationShowsItCentredOverItsFormOnTop)
{
    TProgressDialogWindow *w = Make(FForm.get(), QStringLiteral("Загрузка истории"));
    // Raising FNow runs nothing by itself; the SetPosition after it lets the window look at the
    // clock. At 690 ms it stays hidden and at 800 ms it appears, so the limit lies between the
    // two.
    FNow += 690;
    w->SetPosition(5);
    EXPECT_FALSE(Visible());
    FNow += 110; // 800 ms
    w->SetPosition(6);
    ASSERT_TRUE(Visible());
    EXPECT_TRUE(w->Widget()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w->Widget()->windowFlags() & Qt::FramelessWindowHint);
    const TRect r = w->BoundsRect();
    // The form's middle is 300 + 400 / 2 = 500 across and 200 + 300 / 2 = 350 down. One pixel of
    // slack allows for odd sizes.
    EXPECT_NEAR(r.Left + r.Width() / 2, 300 + 200, 1);
    EXPECT_NEAR(r.Top + r.Height() / 2, 200 + 150, 1);
    // Caption plus 7 either side, bar of 20 below it, and a frame of one.
    TCanvas measure;
    UseTestFont(measure.Font(), -12);
    EXPECT_EQ(r.Width(), measure.TextWidth(QStringLiteral("Загрузка истории")) + 14 + 2);
    EXPECT_EQ(w->ProgressBarRect().Height(), 20);
    EXPECT_EQ(r.Height(), w->ProgressBarRect().Bottom + 7 + 1);

    // The first change after showing only repaints; later ones move the bar.
    w->SetPosition(7);
    EXPECT_EQ(w->Percent(), 0);
    w->SetPosition(50);
    EXPECT_EQ(w->Percent(), 50);
    const QImage img = RenderWidget(w->Widget());
    const TRect bar = w->ProgressBarRect();
    // At 50 percent a point a quarter of the way along is in the done part, and one 4 pixels from
    // the right end is not.
    EXPECT_EQ(ColorAt(img, bar.Left + bar.Width() / 4, bar.Top + 10), kProgressGrey);
    EXPECT_EQ(ColorAt(img, bar.Right - 4, bar.Top + 10), clWhite);
    EXPECT_EQ(ColorAt(img, 0, 0), ColorToRGB(clWindowFrame));
    // Some text in black above the bar.
    EXPECT_FALSE(InkBounds(img, clWhite, Rect(1, 1, r.Width() - 1, bar.Top - 1)).IsEmpty());

    // A new maximum starts again from nothing; huge positions keep their percentage.
    w->SetMaxPosition(Int64(1) << 50);
    EXPECT_EQ(w->Position(), 0);
    EXPECT_EQ(w->Percent(), 0);
    // Three quarters of 2^50 is far beyond 32 bits, so the percentage has to be worked out in
    // 64-bit numbers.
    w->SetPosition((Int64(1) << 50) / 4 * 3);
    EXPECT_EQ(w->Percent(), 75);
}

TEST_F(ProgressWindowTest, ALongCaptionIsCutTo593Pixels)
{
    TProgressDialogWindow *w = Make(FForm.get(), QString(300, QLatin1Char('W')));
    TCanvas measure;
    UseTestFont(measure.Font(), -12);
    // Makes sure the test font really gives a caption far wider than 593; otherwise the checks
    // below would not exercise the cut.
    ASSERT_GT(measure.TextWidth(w->TextCaption()), 2000);
    w->Show();
    EXPECT_EQ(w->Width(), 593 + 14 + 2);
    EXPECT_EQ(w->ProgressBarRect().Width(), 593);
    const QImage img = RenderWidget(w->Widget());
    const TRect ink = InkBounds(img, clWhite, Rect(1, 1, w->Width() - 1, w->ProgressBarRect().Top));
    // The total width is 593 + 14 + 2 = 609, so the text may reach from 8 to 601 and must stay out
    // of the margins and the frame.
    EXPECT_GE(ink.Left, 1 + 7);
    EXPECT_LE(ink.Right, w->Width() - 1 - 7);
}

TEST_F(ProgressWindowTest, WithoutAFormItCentresOnTheMonitorUnderTheMouse)
{
    TScopedScreen screen({MakeMonitor(0, Rect(0, 0, 1000, 800), 96, true), MakeMonitor(1, Rect(1000, 0, 2000, 800), 144, false)});
    // Puts the mouse on the second monitor, which is not the primary one, so centring on the
    // primary monitor would fail.
    screen.Provider().FCursorPos = Point(1500, 300);
    TProgressDialogWindow *w = Make(nullptr, QStringLiteral("Обновление"));
    w->Show();
    const TRect r = w->BoundsRect();
    EXPECT_NEAR(r.Left + r.Width() / 2, 1500, 1);
    // The middle is taken from the work area: 760 / 2 = 380, not the 400 of the full height.
    EXPECT_NEAR(r.Top + r.Height() / 2, 380, 1);
    // At the monitor's density: the bar is 30 pixels high at 144.
    EXPECT_EQ(w->ProgressBarRect().Height(), 30);
}

TEST_F(ProgressWindowTest, WithoutFormOrMonitorItGoesToTheCorner)
{
    // An empty monitor list leaves nothing to centre on, so the window falls back to a fixed
    // place.
    TScopedScreen none({});
    TProgressDialogWindow *w = Make(nullptr, QStringLiteral("Обновление"));
    w->Show();
    EXPECT_EQ(w->BoundsRect().TopLeft(), Point(10, 10));
}

// ---------------------------------------------------------------- the status bar

TEST(TerStatusBarTest, ShowsTheActiveReportAndOnlyLongActions)
{
    TForm form;
    form.SetBounds(0, 0, 500, 100);
    UseTestFont(form.Font(), -12);
    auto *bar = new TTerStatusBar(&form);
    bar->SetParent(&form);
    form.Show();
    ASSERT_EQ(bar->PanelCount(), 3);
    // With no report running the bar is a single text panel; its three panels come into view only
    // for a long action.
    EXPECT_TRUE(bar->SimplePanel());
    EXPECT_EQ(bar->Panels(1)->Width(), 100);

    TProgressContainer *container = bar->ProgressContainer();
    container->SetLongHint(QStringLiteral("История сообщений"));
    // The child report is made first and then named active by the same id, 3. The container then
    // shows that child's state on the bar.
    TProgressReport *child = container->EnsureChildReportByID(3);
    container->SetActiveChildID(3);
    // 21 is just enough for the action to count as long. The same action with 20 further down
    // shows only the hint.
    child->ActionStart(QStringLiteral("Загрузка"), 21);
    child->SetPercent(40);
    // Stands in for the update timers. The child goes first so that the container finds its new
    // state when it updates the bar.
    child->UpdateTimerTimer();
    container->UpdateTimerTimer();
    EXPECT_FALSE(bar->SimplePanel());
    EXPECT_EQ(bar->Persent(), 40);
    EXPECT_EQ(bar->Panels(1)->Text(), QStringLiteral("40"));
    EXPECT_EQ(bar->Panels(0)->Text(), QStringLiteral("История сообщений"));
    EXPECT_EQ(bar->Panels(2)->Text(), QStringLiteral("Загрузка"));
    TCanvas measure;
    measure.Font().Assign(bar->Font());
    EXPECT_EQ(bar->Panels(2)->Width(), measure.TextWidth(QStringLiteral("Загрузка")) + 20);
    // Panel 1 keeps its 100 pixels and panel 2 fits its text plus 20, so panel 0 gets whatever is
    // left of the client width.
    EXPECT_EQ(bar->Panels(0)->Width() + 100 + bar->Panels(2)->Width(), bar->ClientWidth());

    // The bar panel shows the percentage: grey up to 40 % of its inner width.
    const QImage img = RenderWidget(bar->Widget());
    const TRect p = bar->PanelRect(1);
    // Two pixels on each side are left out as the panel's edge. Of 96 inner pixels the probes take
    // 28 and 57, on either side of a done part that ends near 38.
    const int innerLeft = p.Left + 2, innerWidth = p.Width() - 4;
    EXPECT_EQ(ColorAt(img, innerLeft + innerWidth * 30 / 100, p.Top + p.Height() / 2), kProgressGrey);
    EXPECT_NE(ColorAt(img, innerLeft + innerWidth * 60 / 100, p.Top + p.Height() / 2), kProgressGrey);

    // The child's own hint wins; a short action shows the hint alone.
    child->SetLongHint(QStringLiteral("Загружается история"));
    child->ActionStart(QStringLiteral("Загрузка"), 20);
    child->UpdateTimerTimer();
    container->UpdateTimerTimer();
    EXPECT_TRUE(bar->SimplePanel());
    EXPECT_EQ(bar->SimpleText(), QStringLiteral("Загружается история"));

    // Growing the bar gives panel 0 the room.
    form.SetBounds(0, 0, 600, 100);
    EXPECT_EQ(bar->Panels(0)->Width() + 100 + bar->Panels(2)->Width(), bar->ClientWidth());
}

} // namespace
