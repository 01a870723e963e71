/*
 * Checks the balloon hint from the inside out: first the pure geometry, which turns a position and
 * a size into a stem, a body and a region and flips them at the work area's edges, then the live
 * component on a real form. The fixture replaces the screen and the clock, so positions and
 * visible times are exact numbers rather than whatever the machine gives. Most live tests call
 * ActivateHint on the edit and then read the popup through Window(), either its rectangle, its
 * mask or the rendered pixels. The controller tests work without the fixture and cover the state
 * the components share: the sounds, the main component and the application hint class. A hint that
 * is active need not be showing, and several tests depend on that difference.
 */
#include "SDK/Controls/WTBalloonHint.h"

#include "SDK/Controls/ControlsServices.h"
#include "platform/Registry.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace kyttest;

namespace {

// The system colour is resolved to a plain one here because it is compared with pixels read from
// rendered images.
const TColor kBalloonFill = ColorToRGB(clInfoBk);

// A form with an edit on a screen of one monitor whose work area is 1600 x 960; timers on
// the virtual clock.
class BalloonTest : public ::testing::Test
{
protected:
    // The order matters: the screen is replaced before the form is made and placed on it, and the
    // timers are virtual before the balloon exists, so that its visible time and animation run on
    // the test's clock.
    void SetUp() override
    {
        // The monitor is 1000 high but its work area ends at 960, which is why the tests near the
        // bottom write 1000 - 40.
        FScreen = std::make_unique<TScopedScreen>(std::vector<TMonitor>{MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)});
        SetVirtualTimers(true);
        UseTestFont(TGlobalCtrl::Instance()->HintFont(), -12);
        FForm = std::make_unique<TForm>();
        UseTestFont(FForm->Font());
        // The form is the owner, so the edit goes with it and FEdit is a borrowed pointer. A test
        // that frees the form has to clear FEdit as well.
        FEdit = new TEdit(FForm.get());
        FEdit->SetParent(FForm.get());
        FEdit->SetBounds(100, 120, 160, 24);
        MoveForm(500, 300);
        FForm->Show();
        FBalloon = std::make_unique<TWTBalloonHint>();
    }
    // Undoes SetUp backwards: the balloon goes while the form it may point into still exists, and
    // the screen goes last. A test may already have freed the form, since resetting an empty
    // pointer does nothing.
    void TearDown() override
    {
        FBalloon.reset();
        FForm.reset();
        SetVirtualTimers(false);
        FScreen.reset();
    }

    // Moves the form and waits until its client origin has really arrived, because anchors are
    // computed from screen coordinates. The result of the wait is not checked, so a move that
    // never arrives shows up as a failure in the assertions that follow.
    void MoveForm(Integer aLeft, Integer aTop, Integer aWidth = 400, Integer aHeight = 300)
    {
        FForm->SetBounds(aLeft, aTop, aWidth, aHeight);
        WaitUntil([&] { return FForm->Widget()->mapToGlobal(QPoint(0, 0)) == QPoint(aLeft, aTop); }, 1000);
    }
    // The edit's bottom centre and top on the screen.
    TPoint EditAnchor() const { return FEdit->ClientToScreen(Point(FEdit->Width() / 2, FEdit->Height())); }
    Integer EditTop() const { return FEdit->ClientToScreen(Point(0, 0)).Y; }
    // Asked of the component on each call instead of being kept, so the tests hold no stale window
    // between activations.
    TWTBalloonWindowEx *Window() const { return FBalloon->HintWindow(); }
    TRect WindowRect() const { return Window()->BoundsRect(); }

    std::unique_ptr<TScopedScreen> FScreen;
    std::unique_ptr<TForm> FForm;
    TEdit *FEdit = nullptr;
    std::unique_ptr<TWTBalloonHint> FBalloon;
};

// The expected points follow from the sizes. For bpLeftDown the straight side is at x = 100 - 15 -
// 1 = 84, the base at y = 16 + 1 = 17 and the slanted corner at x = 84 - 17 = 67. The right-hand
// positions measure from the other edge: 15 + 1 = 16 and 16 + 17 = 33. The two upward tips differ
// by a row, 61 against 60, so they are not exact mirror images.
TEST(BalloonGeometryTest, RegionOfEachPosition)
{
    // W 100, H 60, stem distance 15, height 16, width 16.
    struct TCase
    {
        TWTBalloonPosition Position;
        std::array<TPoint, 3> Stem;
        TRect Body;
    };
    const TCase cases[] = {
        {bpLeftDown, {Point(84, 0), Point(84, 17), Point(67, 17)}, Rect(1, 17, 100, 57)},
        {bpRightDown, {Point(16, 0), Point(16, 17), Point(33, 17)}, Rect(1, 17, 100, 57)},
        {bpLeftUp, {Point(84, 61), Point(84, 43), Point(67, 43)}, Rect(1, 1, 100, 44)},
        {bpRightUp, {Point(16, 60), Point(16, 43), Point(33, 43)}, Rect(1, 1, 100, 44)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Position));
        const TBalloonShape s = BalloonShape(c.Position, 100, 60, 15, 16, 16);
        EXPECT_EQ(s.Stem, c.Stem);
        EXPECT_EQ(s.Body, c.Body);
        // The region holds the stem's tip and the body, not the corner beside the stem.
        const QRegion r = BalloonRegion(s, 11);
        // Opening downward puts the stem at the top of the window, so the probes near the tip use
        // row 3; opening upward puts it at the bottom and they use row 56.
        const bool down = c.Position == bpLeftDown || c.Position == bpRightDown;
        // One pixel inside the stem's straight side, which is at 84 or at 16.
        const int stemX = (c.Position == bpLeftDown || c.Position == bpLeftUp) ? 83 : 17;
        EXPECT_TRUE(r.contains(QPoint(stemX, down ? 3 : 56)));
        EXPECT_TRUE(r.contains(QPoint(50, down ? 30 : 20)));
        // This is the body's own top-left pixel, which the rounding of the corners cuts away
        // although Body includes it.
        EXPECT_FALSE(r.contains(QPoint(1, down ? 17 : 1)));
        // Level with the stem but on the far side of it, where the window has to be see-through.
        EXPECT_FALSE(r.contains(QPoint(stemX < 50 ? 60 : 40, down ? 3 : 56)));
    }
}

// Starts each balloon where its stem would touch the anchor, lets the placement correct it, and
// checks both the new position and the new rectangle.
TEST(BalloonGeometryTest, WorkAreaFlips)
{
    // The centre is (500, 400). In the automatic cases the balloon opens away from the centre,
    // towards the corner of the quarter the anchor is in, as long as it fits there.
    const TRect work = Rect(0, 0, 1000, 800);
    struct TCase
    {
        const char *What;
        TWTBalloonPosition From;
        TPoint Anchor;
        TWTBalloonPosition Want;
    };
    // A balloon of 200 x 80, stem 15 from its edge, jumping 30 up when it opens upward.
    const TCase cases[] = {
        {"auto, upper left quarter", bpAuto, Point(300, 200), bpLeftUp},
        {"auto, upper right quarter", bpAuto, Point(700, 200), bpRightUp},
        {"auto, lower left quarter", bpAuto, Point(300, 600), bpLeftDown},
        {"auto, lower right quarter", bpAuto, Point(700, 600), bpRightDown},
        {"near the bottom", bpLeftDown, Point(500, 790), bpLeftUp},
        {"near the right", bpRightDown, Point(950, 300), bpLeftDown},
        {"near the left", bpLeftDown, Point(50, 300), bpRightDown},
        {"near the top", bpRightUp, Point(500, 40), bpRightDown},
        {"auto near the top left corner", bpAuto, Point(20, 20), bpRightDown},
        {"near the bottom left corner", bpLeftDown, Point(20, 790), bpRightUp},
    };
    // Both axes can flip in one call. The automatic case at (20, 20) lies in the upper left
    // quarter, which means bpLeftUp, but 200 pixels do not fit to the left nor 80 above, so it
    // ends as bpRightDown.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        // A copy, because the placement changes the position it is given as well as the rectangle.
        TWTBalloonPosition p = c.From;
        const TPoint off = BalloonStemOffset(p, 200, 80, 15, 30);
        TRect r = Bounds(c.Anchor.X + off.X, c.Anchor.Y + off.Y, 200, 80);
        PlaceBalloonInWorkArea(p, r, work, 15, 30);
        EXPECT_EQ(p, c.Want);
        // Moved with its position: the stem still points at the anchor.
        const TPoint wantOff = BalloonStemOffset(p, 200, 80, 15, 30);
        EXPECT_EQ(r, Bounds(c.Anchor.X + wantOff.X, c.Anchor.Y + wantOff.Y, 200, 80));
    }
}

// A header or an icon alone is enough for the large stem of 16 by 16 at distance 15; with neither,
// the stem is 8 by 8 at distance 16.
TEST_F(BalloonTest, StemSizeFollowsTheHeaderArea)
{
    struct TCase
    {
        const char *Header;
        TWTIconKind Icon;
        Integer Height, Width, Distance;
    };
    const TCase cases[] = {{"", ikNone, 8, 8, 16}, {"Заголовок", ikNone, 16, 16, 15}, {"", ikWarning, 16, 16, 15},
                           {"Заголовок", ikError, 16, 16, 15}};
    // Fixes the side the stem is on, because the pixel columns below are counted from the window's
    // right edge.
    FBalloon->SetDefaultBalloonPosition(bpLeftDown);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Header);
        // Each case activates over the balloon of the case before, without cancelling it, so this
        // also covers re-activation with a different stem size.
        FBalloon->ActivateHint(FEdit, QStringLiteral("Текст подсказки"), c.Icon, QString::fromUtf8(c.Header));
        ASSERT_TRUE(FBalloon->Active());
        ASSERT_EQ(Window()->CurrentPosition(), bpLeftDown);
        const TBalloonStem s = Window()->Stem();
        EXPECT_EQ(s.Height, c.Height);
        EXPECT_EQ(s.Width, c.Width);
        EXPECT_EQ(s.Distance, c.Distance);
        // The stem's tip is the edit's bottom centre; the window is cut to the stem above
        // its body, which starts below the stem.
        EXPECT_EQ(Window()->StemPointPosition(), EditAnchor());
        const QWidget *w = Window()->Widget();
        const QRegion mask = w->mask();
        // The straight side of the stem, by the same rule as in the geometry test: width minus
        // distance minus 1.
        const int edge = w->width() - c.Distance - 1;
        // Four probes around the stem: inside it just above the body, left of it near the tip,
        // beside it level with its last row, and a little lower inside the body.
        EXPECT_TRUE(mask.contains(QPoint(edge - 2, c.Height - 1)));
        EXPECT_FALSE(mask.contains(QPoint(edge - c.Width - 3, 2)));
        EXPECT_FALSE(mask.contains(QPoint(w->width() / 3, c.Height - 1)));
        EXPECT_TRUE(mask.contains(QPoint(w->width() / 3, c.Height + 3)));
        const QImage img = RenderWidget(Window()->Widget());
        // The stem is filled, framed along its straight side, and nothing of it is left
        // unpainted.
        EXPECT_EQ(ColorAt(img, edge - 2, c.Height - 1), kBalloonFill);
        EXPECT_EQ(ColorAt(img, edge - 1, 3), kBalloonLooks.FrameColor);
        // Iterating a QRegion gives its rectangles, and QRect's right() and bottom() are the last
        // pixels inside, hence the <= in the loops. The assertion ends the test at the first pixel
        // that is not opaque.
        for (const QRect &r : mask)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    ASSERT_EQ(qAlpha(img.pixel(x, y)), 255) << x << "," << y;
    }
}

TEST_F(BalloonTest, NearTheEdgesOfTheWorkAreaItOpensInward)
{
    // Near the bottom: above the edit, its bottom at the edit's top.
    MoveForm(500, 1000 - 40 - 160);
    // With the form at 800 the edit ends at 800 + 120 + 24 = 944, which leaves 16 pixels above the
    // work area's end at 960. The stem alone would use them up, so the balloon has to open upward.
    FBalloon->ActivateHint(FEdit, QStringLiteral("Над полем"), ikInformation, QStringLiteral("Внизу"));
    // Left or right is left open here, since this step is about the vertical flip.
    EXPECT_TRUE(Window()->CurrentPosition() == bpLeftUp || Window()->CurrentPosition() == bpRightUp);
    EXPECT_EQ(WindowRect().Bottom, EditTop());
    // DeltaY is the room the stem takes above the body: 0 when the stem hangs below it, and the
    // stem's height when the balloon opens downward, as checked at the end of this test.
    EXPECT_EQ(Window()->DeltaY(), 0);
    EXPECT_LE(WindowRect().Bottom, 960);
    // Near the left: extends to the right.
    MoveForm(-90, 500);
    // The edit's centre is now at x = -90 + 100 + 80 = 90, too near the left edge for a balloon
    // that extends to the left.
    FBalloon->ActivateHint(FEdit, QStringLiteral("Справа от края"), ikInformation, QStringLiteral("Слева"));
    EXPECT_TRUE(Window()->CurrentPosition() == bpRightDown || Window()->CurrentPosition() == bpRightUp);
    EXPECT_GE(WindowRect().Left, 0);
    // Near the top: opens downward below the edit.
    MoveForm(700, -110);
    // The edit now runs from y = 10 to y = 34, so there is no room above it.
    FBalloon->ActivateHint(FEdit, QStringLiteral("Под полем"), ikInformation, QStringLiteral("Вверху"));
    EXPECT_TRUE(Window()->CurrentPosition() == bpLeftDown || Window()->CurrentPosition() == bpRightDown);
    EXPECT_EQ(WindowRect().Top, EditAnchor().Y);
    EXPECT_EQ(Window()->DeltaY(), Window()->Stem().Height);
}

TEST_F(BalloonTest, TheWindowStaysOnTheMonitorItIsOnAndFollowsItsWindow)
{
    // A second monitor, shorter than the main one whose work area the balloon is fitted to.
    FScreen->Provider().FMonitors.push_back(MakeMonitor(1, Rect(1600, 0, 2600, 600), 96, false));
    // The edit's bottom is at 450 + 120 + 24 = 594. The main work area would allow a balloon below
    // that, but this monitor ends at 600.
    MoveForm(1900, 600 - 150);
    FBalloon->ActivateHint(FEdit, QStringLiteral("Длинная подсказка\nв три\nстроки"), ikQuestion, QStringLiteral("Вопрос"));
    ASSERT_TRUE(FBalloon->Active());
    // A bottom of exactly 600 means the window was shifted up to fit; opened above the edit it
    // would have ended at the edit's top, 570.
    EXPECT_EQ(WindowRect().Bottom, 600);
    EXPECT_TRUE(Window()->Widget()->isVisible());
    EXPECT_EQ(Window()->Widget()->geometry(), WindowRect().ToQRect());
    // It keeps its place beside its window when that moves.
    const TRect before = WindowRect();
    MoveForm(1800, 300);
    // The balloon follows through events that may come later than the form's own move, so the test
    // waits for the change before comparing the whole rectangle.
    ASSERT_TRUE(WaitUntil([&] { return WindowRect().Left != before.Left; }, 1000));
    // The form went from (1900, 450) to (1800, 300), so the balloon has to shift by the same -100
    // and -150 and keep its size.
    EXPECT_EQ(WindowRect(), Bounds(before.Left - 100, before.Top - 150, before.Width(), before.Height()));
}

TEST_F(BalloonTest, HidesAfterItsVisibleTime)
{
    int closed = 0;
    FBalloon->OnClose = [&](TComponent *aSender) {
        EXPECT_EQ(aSender, FBalloon.get());
        ++closed;
    };
    FBalloon->ActivateHint(FEdit, QStringLiteral("Пять секунд"), ikInformation, QString(), 5000);
    ASSERT_TRUE(Window()->Showing());
    // Stops one millisecond short of the 5000, so the two steps together pin the exact moment of
    // hiding.
    AdvanceVirtualTimers(4999);
    EXPECT_TRUE(FBalloon->Active());
    EXPECT_TRUE(Window()->Showing());
    AdvanceVirtualTimers(1);
    EXPECT_FALSE(FBalloon->Active());
    EXPECT_FALSE(Window()->Showing());
    EXPECT_EQ(closed, 1);
    // A visible time of 0 keeps it until it is cancelled.
    FBalloon->ActivateHint(FEdit, QStringLiteral("Без срока"), ikInformation, QString(), 0);
    AdvanceVirtualTimers(600000);
    EXPECT_TRUE(FBalloon->Active());
    FBalloon->CancelHint();
    // Cancelling by hand reports OnClose just as running out of time does, which makes the second
    // call.
    EXPECT_EQ(closed, 2);
}

// The handler gets aCanClose already true and may set it to false. The test answers no first and
// yes later, and counts balloon clicks separately to show that the close button does not produce
// any.
TEST_F(BalloonTest, TheCloseButtonAsksAndANoKeepsTheBalloon)
{
    bool answer = false;
    int asked = 0, clicks = 0;
    FBalloon->OnCloseBtnClick = [&](TComponent *, bool &aCanClose) {
        EXPECT_TRUE(aCanClose);
        ++asked;
        aCanClose = answer;
    };
    FBalloon->OnBalloonClick = [&](TComponent *) { ++clicks; };
    FBalloon->ActivateHint(FEdit, QStringLiteral("Закройте меня"), ikWarning, QStringLiteral("Внимание"));
    ASSERT_TRUE(Window()->Showing());
    QWidget *w = Window()->Widget();
    const TRect close = Window()->CloseBtnRect();
    // Without this an empty rectangle would send the clicks below to some other part of the
    // balloon, and the failures would mislead.
    ASSERT_FALSE(close.IsEmpty());
    // The middle of the button, shifted by one pixel right and down; the colour probe below
    // carries the same shift.
    const QPoint onClose(close.Left + close.Width() / 2 + 1, close.Top + close.Height() / 2 + 1);
    // Hot under the pointer.
    QTest::mouseMove(w, onClose);
    EXPECT_TRUE(Window()->CloseHot());
    const QImage hot = RenderWidget(w);
    EXPECT_EQ(ColorAt(hot, close.Left + 1 + 2, close.Top + 1 + close.Height() / 2), kBalloonLooks.CloseHotColor);
    QTest::mouseClick(w, Qt::LeftButton, {}, onClose);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(FBalloon->Active());
    EXPECT_TRUE(Window()->Showing());
    EXPECT_EQ(clicks, 0);
    // A click elsewhere is a click on the balloon.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(20, w->height() / 2));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(FBalloon->Active());
    answer = true;
    QTest::mouseClick(w, Qt::LeftButton, {}, onClose);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(FBalloon->Active());
    EXPECT_FALSE(Window()->Showing());
    // Still 1 from the click on the body: the click that closed the balloon was not counted as a
    // click on it.
    EXPECT_EQ(clicks, 1);
}

// Goes through the ways the anchor's window can take the balloon away. Minimizing just hides it,
// while shrinking, closing and freeing end it, and then a new ActivateHint is needed.
TEST_F(BalloonTest, ClosingMinimizingAndShrinkingItsWindow)
{
    FBalloon->ActivateHint(FEdit, QStringLiteral("За окном"), ikInformation, QStringLiteral("Окно"));
    ASSERT_TRUE(Window()->Showing());
    // Minimized: hidden until restored.
    FForm->SetWindowState(wsMinimized);
    ASSERT_TRUE(WaitUntil([&] { return !Window()->Showing(); }, 1000));
    // Active stays true while the window is hidden, and that is what lets the balloon come back on
    // restore.
    EXPECT_TRUE(FBalloon->Active());
    FForm->SetWindowState(wsNormal);
    ASSERT_TRUE(WaitUntil([&] { return Window()->Showing(); }, 1000));
    // Made so small that the edit's bottom is outside: gone.
    FForm->SetBounds(FForm->Left(), FForm->Top(), 400, 100);
    // The edit's bottom is at y = 144 inside the form, which is now 100 high, so the anchor point
    // has fallen outside.
    ASSERT_TRUE(WaitUntil([&] { return !FBalloon->Active(); }, 1000));
    EXPECT_FALSE(Window()->Showing());
    // Closed: gone.
    FForm->SetBounds(FForm->Left(), FForm->Top(), 400, 300);
    FBalloon->ActivateHint(FEdit, QStringLiteral("Снова"), ikInformation, QStringLiteral("Окно"));
    ASSERT_TRUE(FBalloon->Active());
    FForm->Widget()->close();
    EXPECT_FALSE(FBalloon->Active());
    EXPECT_FALSE(Window()->Showing());
    // Freed while it points into it: gone, and nothing is left hooked.
    FForm->Show();
    FBalloon->ActivateHint(FEdit, QStringLiteral("Ещё раз"), ikInformation, QStringLiteral("Окно"));
    ASSERT_TRUE(FBalloon->Active());
    // Freeing the form frees the edit too, so the pointer is cleared first rather than left
    // dangling for the rest of the fixture.
    FEdit = nullptr;
    FForm.reset();
    EXPECT_FALSE(FBalloon->Active());
    // The component outlives the form here, so it must not keep the address of the window that is
    // gone.
    EXPECT_EQ(FBalloon->Data().RAnchorWindow, nullptr);
}

TEST_F(BalloonTest, LooksAtTwoDensities)
{
    struct TLook
    {
        Integer Width, Stem;
    };
    TLook looks[2];
    const Integer ppis[2] = {96, 144};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(ppis[i]);
        // The monitor and the form are both switched, so that the balloon and the control it
        // points at agree on the density.
        FScreen->Provider().FMonitors[0].PixelsPerInch = ppis[i];
        FForm->InitCurrentPPI(ppis[i]);
        FBalloon->ActivateHint(FEdit, QStringLiteral("Текст сообщения под заголовком"), ikInformation,
                               QStringLiteral("Заголовок"));
        const QImage img = RenderWidget(Window()->Widget());
        looks[i] = {img.width(), Window()->Stem().Height};
        // The texts keep clear of the frame: ink inside the body stays 8 pixels (at 96 dpi)
        // from its edges.
        const TBalloonShape s = Window()->Shape();
        // 8 pixels at 96 dpi and 12 at 144.
        const Integer m = MulDiv(8, ppis[i], 96);
        TRect inner = s.Body;
        InflateRect(inner, -m, -m);
        // Clear of the frame and the rounded corners.
        TRect search = s.Body;
        InflateRect(search, -MulDiv(6, ppis[i], 96), -MulDiv(6, ppis[i], 96));
        // The search area lies 6 pixels inside the body and the allowed area 8, or 9 and 12 at 144
        // dpi. Text that strays into the band between them is therefore found and fails the checks
        // below.
        const TRect ink = InkBounds(img, kBalloonFill, search);
        // With no text drawn at all the four comparisons would say nothing, so the test stops
        // here.
        ASSERT_FALSE(ink.IsEmpty());
        EXPECT_GE(ink.Left, inner.Left);
        EXPECT_GE(ink.Top, inner.Top);
        EXPECT_LE(ink.Right, inner.Right);
        EXPECT_LE(ink.Bottom, inner.Bottom);
        FBalloon->CancelHint();
    }
    EXPECT_EQ(looks[0].Stem, 16);
    // 16 * 144 / 96 = 24.
    EXPECT_EQ(looks[1].Stem, 24);
    // Text widths do not grow in exact proportion with the font, so the width may be off by an
    // eighth.
    EXPECT_NEAR(looks[1].Width, looks[0].Width * 3 / 2, looks[0].Width / 8);
}

TEST_F(BalloonTest, UsedAsTheApplicationsHintWindow)
{
    MoveForm(900, 500);
    FBalloon->SetDefaultHeader(QStringLiteral("Подсказка"));
    FBalloon->SetDefaultIcon(ikQuestion);
    FBalloon->SetUseBalloonAsApplicationHint(true);
    EXPECT_TRUE(TGlobalCtrl::Instance()->UseBalloonAsApplicationHint());
    ASSERT_NE(Application().HintWindowClass(), nullptr);
    FEdit->Hint = QStringLiteral("Введите фамилию");
    // The edit stops following its parent's setting, so its own ShowHint is what counts.
    FEdit->ParentShowHint = false;
    FEdit->ShowHint = true;
    // The pointer rests on the edit: Qt asks for its hint.
    auto askHint = [&](const QPoint &aLocal) {
        QHelpEvent e(QEvent::ToolTip, aLocal, FEdit->Widget()->mapToGlobal(aLocal));
        // sendEvent delivers at once, so the hint window can be examined as soon as askHint
        // returns.
        QApplication::sendEvent(FEdit->Widget(), &e);
    };
    askHint(QPoint(30, 10));
    // The application hands out its hint window by base type, and the cast tells whether it is the
    // balloon or the plain one.
    auto *balloon = dynamic_cast<TWTBalloonWindow *>(Application().HintWindow());
    ASSERT_NE(balloon, nullptr);
    EXPECT_TRUE(balloon->Showing());
    // The pointer is at (900 + 100 + 30, 500 + 120 + 10) = (1030, 630), beyond the work area's
    // centre at (800, 480) both ways. The stem's tip is expected at (1030, 650).
    const TPoint cursor = FEdit->ClientToScreen(Point(30, 10));
    // Lower right quarter of the work area: down and to the right, the stem 20 pixels below
    // the pointer; the window is 4 pixels taller than it measured.
    EXPECT_EQ(balloon->CurrentPosition(), bpRightDown);
    EXPECT_EQ(balloon->StemPointPosition(), Point(cursor.X, cursor.Y + 20));
    // A separate window measures the same text, so the expected size does not come from the
    // balloon under test.
    TWTBalloonWindow probe;
    const TRect measured = probe.CalcHintRect(300, QStringLiteral("Введите фамилию"));
    EXPECT_EQ(balloon->Height(), measured.Height() + 4);
    EXPECT_EQ(balloon->Width(), measured.Width());
    const QImage img = RenderWidget(balloon->Widget());
    EXPECT_EQ(ColorAt(img, balloon->Width() / 2, balloon->Height() / 2), kBalloonFill);
    Application().CancelHint();

    // Near the bottom it opens upward, above the pointer.
    MoveForm(900, 1000 - 40 - 150);
    // The pointer is now at y = 810 + 130 = 940. With the 20 pixels for the stem that is 960, the
    // very end of the work area, so nothing fits below.
    askHint(QPoint(30, 10));
    // Fetched again after the cancel instead of trusting the earlier pointer.
    balloon = dynamic_cast<TWTBalloonWindow *>(Application().HintWindow());
    ASSERT_NE(balloon, nullptr);
    EXPECT_EQ(balloon->CurrentPosition(), bpRightUp);
    EXPECT_LE(balloon->BoundsRect().Bottom - 4, FEdit->ClientToScreen(Point(30, 10)).Y);
    Application().CancelHint();

    // Switched off: the plain hint window again.
    FBalloon->SetUseBalloonAsApplicationHint(false);
    EXPECT_EQ(Application().HintWindowClass(), nullptr);
    askHint(QPoint(30, 10));
    ASSERT_NE(Application().HintWindow(), nullptr);
    EXPECT_EQ(dynamic_cast<TWTBalloonWindow *>(Application().HintWindow()), nullptr);
    Application().CancelHint();
}

// Notes the files it is asked to play and makes no sound. It refers to the caller's list, which
// therefore has to exist for as long as sounds are played.
class TRecordingSoundPlayer : public TSoundPlayer
{
public:
    explicit TRecordingSoundPlayer(QStringList &aPlayed) : FPlayed(aPlayed) {}
    bool Play(const QString &aFile) override
    {
        FPlayed << aFile;
        return true;
    }

private:
    QStringList &FPlayed;
};

// Builds a controller of its own from a prepared registry, then follows the shared state while two
// components come and go. The environment has to be set before the controller is made, because
// that is when the sounds are read.
TEST(BalloonControllerTest, TheLastComponentGoingEndsTheApplicationHintAndSoundsComeFromTheRegistry)
{
    QTemporaryDir dir;
    const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldSounds = qgetenv("KYT_TEST_SOUNDS");
    // Declared after the temporary directory and before the services, so on leaving the test the
    // services go first, then the environment is restored, and the directory is removed last.
    const TScopeExit restore([&] {
        qputenv("XDG_CONFIG_HOME", oldHome);
        // qgetenv returns a null array for a variable that was not set, and a null one has to be
        // unset again rather than set to an empty value.
        if (oldSounds.isNull())
            qunsetenv("KYT_TEST_SOUNDS");
        else
            qputenv("KYT_TEST_SOUNDS", oldSounds);
    });
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    qputenv("KYT_TEST_SOUNDS", "/usr/share/sounds");
    ASSERT_TRUE(RegWriteStr(HKEY_CURRENT_USER, QStringLiteral("AppEvents\\Schemes\\Apps\\.Default\\SystemHand\\.Current"),
                            QString(), QStringLiteral("%KYT_TEST_SOUNDS%/hand.wav")));
    ASSERT_TRUE(RegWriteStr(HKEY_CURRENT_USER, QStringLiteral("AppEvents\\Schemes\\Apps\\.Default\\SystemAsterisk\\.Current"),
                            QString(), QStringLiteral("%NO_SUCH_VARIABLE%/info.wav")));
    // A controller of its own, made now, reads the sounds.
    TScopedServices<TControlsServices> services;
    TGlobalCtrl *g = TGlobalCtrl::Instance();
    EXPECT_EQ(g->Sounds(ikError), QStringLiteral("/usr/share/sounds/hand.wav"));
    // An unknown variable is left in the text as it was written, percent signs included.
    EXPECT_EQ(g->Sounds(ikInformation), QStringLiteral("%NO_SUCH_VARIABLE%/info.wav"));
    EXPECT_TRUE(g->Sounds(ikWarning).isEmpty());
    // The sounds go to the sound player; the event only hears of them.
    QStringList played, told;
    g->SetSoundPlayer(std::make_unique<TRecordingSoundPlayer>(played));
    g->OnPlaySound = [&](const QString &aFile) { told << aFile; };
    // No sound is registered for the warning, so this call adds nothing and the lists below hold a
    // single file.
    g->PlaySound(ikWarning);
    g->PlaySound(ikError);
    EXPECT_EQ(played, QStringList{QStringLiteral("/usr/share/sounds/hand.wav")});
    EXPECT_EQ(told, played);
    // From here on the sounds reach the player alone, and told stays as it is.
    g->OnPlaySound = nullptr;

    auto first = std::make_unique<TWTBalloonHint>();
    auto second = std::make_unique<TWTBalloonHint>();
    EXPECT_EQ(g->MainCtrl(), first.get());
    // A balloon that plays its icon's sound.
    second->SetOptions(TWTBalloonOptions{boPlaySound});
    second->ActivateHintRect(Rect(300, 300, 400, 320), QStringLiteral("Ошибка"), QStringLiteral("Не сохранено"), 0, ikError);
    EXPECT_EQ(played.size(), 2);
    second->CancelHint();
    first->SetUseBalloonAsApplicationHint(true);
    ASSERT_NE(Application().HintWindowClass(), nullptr);
    first.reset();
    // The first component switched the application hint on, yet it survives that component,
    // because the second takes over as the main one.
    EXPECT_TRUE(g->UseBalloonAsApplicationHint());
    EXPECT_EQ(g->MainCtrl(), second.get());
    second.reset();
    EXPECT_FALSE(g->UseBalloonAsApplicationHint());
    EXPECT_EQ(Application().HintWindowClass(), nullptr);
}

TEST(BalloonControllerTest, EnvironmentExpansion)
{
    qputenv("KYT_BALLOON_X", "abc");
    const TScopeExit restore([] { qunsetenv("KYT_BALLOON_X"); });
    EXPECT_EQ(ExpandBalloonEnvironment(QStringLiteral("%KYT_BALLOON_X%\\a.wav")), QStringLiteral("abc\\a.wav"));
    // The lone percent sign is kept and does not swallow the next one, which still opens a
    // variable name.
    EXPECT_EQ(ExpandBalloonEnvironment(QStringLiteral("100% %KYT_BALLOON_X%")), QStringLiteral("100% abc"));
    EXPECT_EQ(ExpandBalloonEnvironment(QStringLiteral("%%")), QStringLiteral("%%"));
    EXPECT_EQ(ExpandBalloonEnvironment(QStringLiteral("50%")), QStringLiteral("50%"));
    // The result would be 2000 * 3 = 6000 characters. Too long a text gives an empty string and
    // not a shortened one, while the 4096 characters of the next line pass whole.
    EXPECT_EQ(ExpandBalloonEnvironment(QStringLiteral("%KYT_BALLOON_X%").repeated(2000)), QString());
    EXPECT_EQ(ExpandBalloonEnvironment(QString(4096, QLatin1Char('a'))).size(), 4096);
}

} // namespace

// Looks at each style at the start, half way and after the end. Opacity and mask are separate
// effects: blending starts with the full mask at opacity 0, while the sliding, rolling and centre
// styles start opaque with a partial mask.
TEST_F(BalloonTest, ABalloonAppearsWithItsAnimation)
{
    struct TCase
    {
        TWTAnimationStyle Style;
        const char *Name;
        double StartOpacity;
        bool StartsWhole;
    };
    // The first row shows the whole balloon at once: its mask is what the others end with.
    const TCase cases[] = {{atNone, "none", 1.0, true},
                           {atBlend, "blend", 0.0, true},
                           {atSlideVerPos, "slide down", 1.0, false},
                           {atRollHorNeg, "roll from the right", 1.0, false},
                           {atCenter, "from the centre", 1.0, false}};
    // Lets the style and time set on the component decide the animation.
    FBalloon->SetOptions(TWTBalloonOptions{boCustomAnimation});
    FBalloon->SetCustomAnimationTime(150);
    QRegion whole;
    for (const TCase &c : cases) {
        FBalloon->SetCustomAnimationStyle(c.Style);
        FBalloon->ActivateHint(FEdit, QStringLiteral("Появляется"), ikInformation, QString(), 0);
        ASSERT_TRUE(Window()->Showing()) << c.Name;
        QWidget *w = Window()->Widget();
        if (c.Style == atNone)
            whole = w->mask();
        // Guards the comparisons below and also fails if the row for atNone is moved from the
        // front, since that row fills in the reference mask.
        ASSERT_FALSE(whole.isEmpty());
        EXPECT_DOUBLE_EQ(w->windowOpacity(), c.StartOpacity) << c.Name;
        EXPECT_EQ(w->mask() == whole, c.StartsWhole) << c.Name;
        // Half way: part of the way in.
        AdvanceVirtualTimers(75);
        // Half of 150 has passed. The wide bounds leave room for timer steps and uneven speed, and
        // also admit atNone, which is already at 1.
        EXPECT_GT(Window()->AnimationProgress(), 0.3) << c.Name;
        EXPECT_LE(Window()->AnimationProgress(), 1.0) << c.Name;
        // 75 + 100 = 175, safely beyond the 150 the animation takes.
        AdvanceVirtualTimers(100);
        EXPECT_DOUBLE_EQ(Window()->AnimationProgress(), 1.0) << c.Name;
        EXPECT_DOUBLE_EQ(w->windowOpacity(), 1.0) << c.Name;
        EXPECT_EQ(w->mask(), whole) << c.Name;
        // Each style has to start from a hidden balloon, otherwise its appearance would not be
        // animated from the beginning.
        FBalloon->CancelHint();
    }
}
