// The drawn speed buttons and the hover manager: content sizes, density changes, the drop
// triangle, the images of each state, group indexes, the mouse-leave poll and the theme
// notice, with real mouse input offscreen.
#include "SDK/Controls/ControlColors.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/GraphicControlManager.h"
#include "SDK/Controls/DrawEx.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Controls/WTSplitButton.h"
#include "platform/ui/Forms.h"
#include "tests/SDK/Controls/ImageTestUtil.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// A white form for the button tests. It stays hidden until Show is called, because measuring needs
// only the font and bounds, while mouse input and activation need the window.
struct TButtonForm
{
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TButtonForm()
    {
        Form->SetBounds(0, 0, 300, 120);
        Form->SetColor(clWhite);
        UseTestFont(Form->Font(), -13);
    }
    void Show()
    {
        Form->Show();
        if (!QTest::qWaitForWindowActive(Form->Widget()))
            ADD_FAILURE() << "the form did not become active";
    }
    // Makes a control of the wanted class, gives it its parent and only then its bounds. The
    // returned pointer is for use by the test, which does not delete it.
    template <class T>
    T *Add(const TRect &aBounds)
    {
        auto *c = new T();
        c->SetParent(Form.get());
        c->SetBoundsRect(aBounds);
        return c;
    }
    QImage Render() { return RenderWidget(Form->Widget()); }
};

// Builds a list with one 16 x 16 cell of flat colour for each argument, in order, so a colour
// found in a rendering tells which image index was drawn.
std::unique_ptr<TImageListExStretch> Cells16(std::initializer_list<QColor> aColors)
{
    auto list = std::make_unique<TImageListExStretch>(16, 16);
    for (const QColor &c : aColors)
        list->AddImage(FilledImage(16, 16, c));
    return list;
}

// Looks for an exact match, so a greyed or blended version of the colour does not count. Right and
// Bottom are exclusive, and the area must lie inside the image.
bool HasColor(const QImage &aImage, const TRect &aWithin, QColor aColor)
{
    for (int y = aWithin.Top; y < aWithin.Bottom; ++y)
        for (int x = aWithin.Left; x < aWithin.Right; ++x)
            if (aImage.pixelColor(x, y).rgb() == aColor.rgb())
                return true;
    return false;
}

// A poll driven by the test: it records whether it runs and fires on demand.
class TFakePoll : public TMouseLeavePollTimer
{
public:
    // Installs itself for as long as it lives and puts null back at the end, so only one should
    // exist at a time.
    TFakePoll() { SetMouseLeavePollTimer(this); }
    ~TFakePoll() override { SetMouseLeavePollTimer(nullptr); }
    void Start(HWND aWnd, UINT_PTR aID, UINT aMs) override
    {
        // Keeps the arguments so that Tick can send the same WM_TIMER message a real timer would.
        // SendMessage returns after the message is handled, so a test can check the result on the
        // next line.
        Running = true;
        Wnd = aWnd;
        Id = aID;
        Ms = aMs;
    }
    void Stop(HWND, UINT_PTR) override { Running = false; }
    // One second passes.
    void Tick() const { SendMessage(Wnd, WM_TIMER, Id, 0); }

    bool Running = false;
    HWND Wnd = 0;
    UINT_PTR Id = 0;
    UINT Ms = 0;
};

} // namespace

TEST(WTSpeedButtonTest, AnEmptyButtonIsItsPaddingAndTheImageRoomHigh)
{
    struct TCase
    {
        bool Flat;
        Integer AddSpace;
        Integer Width, Height;
    };
    // The width is 1 for a flat or 3 for a raised button, plus the added space, plus 2: 3, 5 and
    // 10 here. The height is 6 in all three cases.
    const TCase cases[] = {{true, 0, 1 + 2, 4 + 2}, {false, 0, 3 + 2, 4 + 2}, {true, 7, 1 + 7 + 2, 4 + 2}};
    for (const TCase &c : cases) {
        TButtonForm f;
        auto *b = f.Add<TWTSpeedButton>(Bounds(0, 0, 50, 30));
        b->SetFlat(c.Flat);
        b->SetAdjustAddSpace(c.AddSpace);
        EXPECT_EQ(b->AdjustedWidth(), c.Width) << c.Flat << ' ' << c.AddSpace;
        EXPECT_EQ(b->AdjustedHeight(), c.Height) << c.Flat << ' ' << c.AddSpace;
        // Automatic width replaces the 50 pixels given at creation with the adjusted width.
        b->SetAutoWidth(true);
        EXPECT_EQ(b->Width(), c.Width);
    }
}

TEST(WTSpeedButtonTest, ImageAndCaptionAreSpacedTwiceTheSpacingAndTwo)
{
    TButtonForm f;
    auto list = Cells16({Qt::red});
    auto *b = f.Add<TWTSpeedButton>(Bounds(0, 0, 50, 30));
    b->SetFlat(true);
    b->SetSpacing(4);
    b->SetImages(list.get());
    b->SetImageIndex(0);
    b->SetCaption(QStringLiteral("Ab"));
    TRect r;
    TSize text;
    // The caption is measured with the button's own font, so the expected width holds whatever the
    // font's metrics are.
    MeasureTextRect(QStringLiteral("Ab"), &b->Font(), r, DT_SINGLELINE, text);
    // With a spacing of 4, the gap between image and caption is 2 * 4 + 2 = 10, which makes the
    // caption's width plus 29. Without a caption the spacing counts once, and the width is 1 + 16
    // + 4 + 2 = 23.
    EXPECT_EQ(b->AdjustedWidth(), text.cx + 1 + 16 + (2 * 4 + 2) + 2);
    b->SetCaption(QString());
    EXPECT_EQ(b->AdjustedWidth(), 1 + 16 + 4 + 2);
    // Without the caption shown the spacing is the plain one as well.
    b->SetCaption(QStringLiteral("Ab"));
    // A caption that is set but hidden must not be measured, so the width is 23 again.
    b->SetShowCaption(false);
    EXPECT_EQ(b->AdjustedWidth(), 1 + 16 + 4 + 2);
}

TEST(WTSpeedButtonTest, ADensityChangeBringsTheDropMarkBackToItsScaledDefaults)
{
    TButtonForm f;
    auto *b = f.Add<TWTSpeedButton>(Bounds(0, 0, 50, 30));
    b->DropMarkFrameWidth = 30;
    b->DropMarkTriangleWidth = 9;
    b->SetSpacing(4);
    b->SetMargin(2);
    // From 96 to 144 everything grows by half: spacing 4 becomes 6 and margin 2 becomes 3. The
    // drop mark sizes are not scaled from their current values, which would give 45 for 30; they
    // are set to the scaled defaults 20 and 6, and the custom values are lost.
    b->ChangeScale(144, 96, true);
    EXPECT_EQ(b->CurrentPPI(), 144);
    EXPECT_EQ(b->DropMarkFrameWidth, 20);
    EXPECT_EQ(b->DropMarkTriangleWidth, 6);
    EXPECT_EQ(b->Spacing(), 6);
    EXPECT_EQ(b->Margin(), 3);
    EXPECT_EQ(b->getScaledPx(2), 3);
    // The same density again changes nothing.
    b->DropMarkFrameWidth = 25;
    // The button is already at 144, so the call must return before it resets the drop mark, and
    // the 25 stays.
    b->ChangeScale(144, 96, true);
    EXPECT_EQ(b->DropMarkFrameWidth, 25);
}

TEST(WTSpeedButtonTest, DropTrianglesHaveAPointedOrATwoPixelTip)
{
    struct TCase
    {
        Integer Width;
        Integer TipPixels;
    };
    // Widths 4 and 6 end in a single pixel and width 5 in two. The heights follow from the integer
    // division: 3, 3 and 4 rows.
    for (const TCase c : {TCase{4, 1}, TCase{5, 2}, TCase{6, 1}}) {
        TBitmap bmp(20, 20);
        TCanvas &canvas = bmp.Canvas();
        canvas.Brush().SetColor(clWhite);
        canvas.FillRect(Rect(0, 0, 20, 20));
        DrawDropTriangle(canvas, Rect(0, 0, 20, 20), clBlack, c.Width);
        const QImage img = bmp.Image();
        const TRect ink = InkBounds(img, clWhite);
        // Width / 2 rows below the top edge, the apex row included.
        EXPECT_EQ(ink.Height(), c.Width / 2 + 1) << c.Width;
        EXPECT_GE(ink.Width(), c.Width) << c.Width;
        Integer tip = 0;
        // Counts the black pixels of the lowest inked row; Bottom is exclusive, hence the minus
        // one.
        for (int x = ink.Left; x < ink.Right; ++x)
            if (ColorAt(img, x, ink.Bottom - 1) == clBlack)
                ++tip;
        EXPECT_EQ(tip, c.TipPixels) << c.Width;
    }
}

TEST(WTSpeedButtonTest, EachStateShowsItsImageAndABlinkWithoutImageShowsNone)
{
    TButtonForm f;
    // Index 0 is red, 1 blue, 2 green and 3 yellow; the checks below name the state's image by its
    // colour.
    auto list = Cells16({QColor(255, 0, 0), QColor(0, 0, 255), QColor(0, 160, 0), QColor(255, 200, 0)});
    auto *b = f.Add<TWTSpeedButton>(Bounds(10, 10, 40, 40));
    b->SetFlat(true);
    b->SetImages(list.get());
    b->SetImageIndex(0);
    f.Show();
    // BoundsRect is in the form's coordinates, which are also those of the rendered image.
    const TRect area = b->BoundsRect();
    const QColor red(255, 0, 0), blue(0, 0, 255), green(0, 160, 0), yellow(255, 200, 0);
    EXPECT_TRUE(HasColor(f.Render(), area, red));

    // While the blink image is shown and none is set, the button must not fall back to the normal
    // image: neither red nor blue may appear.
    b->SetShowBlinkImage(true);
    QImage img = f.Render();
    EXPECT_FALSE(HasColor(img, area, red));
    EXPECT_FALSE(HasColor(img, area, blue));
    b->SetImageIndexBlink(1);
    EXPECT_TRUE(HasColor(f.Render(), area, blue));
    b->SetShowBlinkImage(false);

    // The group and AllowAllUp are set first, so that this single button can be put down and later
    // let up again.
    b->SetGroupIndex(1);
    b->AllowAllUp = true;
    b->SetDown(true); // no down image: the normal one
    EXPECT_TRUE(HasColor(f.Render(), area, red));
    b->SetImageIndexDown(2);
    EXPECT_TRUE(HasColor(f.Render(), area, green));
    b->SetDown(false);

    // Without an image of its own the disabled button draws the normal one through the list's
    // disabled look, so exact red is gone. Once index 3 is set, that image is drawn unchanged.
    b->SetEnabled(false);
    img = f.Render();
    EXPECT_FALSE(HasColor(img, area, red)); // the list's disabled look
    b->SetImageIndexDsbl(3);
    EXPECT_TRUE(HasColor(f.Render(), area, yellow)); // in full colour

    b->SetEnabled(true);
    b->SetImageIndexOverload(2);
    img = f.Render();
    EXPECT_TRUE(HasColor(img, area, green)); // drawn over the normal image
}

TEST(WTSpeedButtonTest, AFreeGroupIndexSkipsTheOnesInUse)
{
    TButtonForm f;
    // One button is a TWTSpeedButton and the other a plain TSpeedButton. Both kinds must count as
    // taking an index, which makes 3 the first free one.
    f.Add<TWTSpeedButton>(Bounds(0, 0, 20, 20))->SetGroupIndex(1);
    f.Add<TSpeedButton>(Bounds(20, 0, 20, 20))->SetGroupIndex(2);
    auto *b = f.Add<TWTSpeedButton>(Bounds(40, 0, 20, 20));
    SetFreeGroupIndex(b, 0);
    EXPECT_EQ(b->GroupIndex(), 3);
    // An index other than 0 is taken as it is; 0 asks for a free one. A button without a parent
    // has no neighbours to compare with and stays at 0.
    SetFreeGroupIndex(b, 7);
    EXPECT_EQ(b->GroupIndex(), 7);
    TWTSpeedButton loose;
    SetFreeGroupIndex(&loose, 0);
    EXPECT_EQ(loose.GroupIndex(), 0);
}

TEST(WTSpeedButtonTest, AClickRunsOnClickAndTellsTheButtonAndShift)
{
    TButtonForm f;
    auto *b = f.Add<TWTSpeedButton>(Bounds(10, 10, 60, 30));
    int clicks = 0;
    std::vector<TMouseButton> released;
    b->OnClick = [&](TComponent *) { ++clicks; };
    b->onClickExInfo = [&](TComponent *, TMouseButton aButton, TShiftState) { released.push_back(aButton); };
    f.Show();
    // Mouse points are given in the form's coordinates; (20, 20) is 10 pixels inside the button
    // both ways.
    QTest::mouseClick(f.Form->Widget(), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseClick(f.Form->Widget(), Qt::RightButton, {}, QPoint(20, 20));
    // The right click reaches onClickExInfo but not OnClick, which is why two releases stand
    // against one click.
    EXPECT_EQ(clicks, 1);
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(released[1], mbRight);
    EXPECT_EQ(b->lastMouseDownButton(), mbRight);
    // A swallow request drops exactly one click.
    GraphicControlManager()->setCancelOneClick(b);
    QTest::mouseClick(f.Form->Widget(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicks, 1);
    QTest::mouseClick(f.Form->Widget(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicks, 2);
}

TEST(WTSpeedButtonTest, ADropMenuOpensInsteadOfTheClick)
{
    TButtonForm f;
    TPopupMenu menu;
    auto *item = new TMenuItem(&menu);
    item->SetCaption(QStringLiteral("Пункт"));
    menu.Items()->Add(item);
    auto *b = f.Add<TWTSpeedButton>(Bounds(10, 10, 60, 30));
    b->SetShowDropMark(true);
    b->SetDropDownMenu(&menu);
    int clicks = 0;
    b->OnClick = [&](TComponent *) { ++clicks; };
    f.Show();
    QTest::mouseClick(f.Form->Widget(), Qt::LeftButton, {}, QPoint(20, 20));
    // The menu is still open when mouseClick returns, so showing it does not block the test. The
    // click was on the body of the button, well away from its right side, and still opened the
    // menu in place of OnClick.
    EXPECT_TRUE(menu.Tracking());
    EXPECT_TRUE(b->DropDownMenuShown());
    EXPECT_EQ(menu.PopupComponent, b);
    // The menu hangs from the button's lower left corner, client point (0, 30).
    EXPECT_EQ(menu.PopupPoint, b->ClientToScreen(Point(0, b->Height())));
    EXPECT_EQ(clicks, 0);
    menu.CloseMenu();
    EXPECT_FALSE(b->DropDownMenuShown());
}

TEST(WTSpeedButtonTest, TheHoverPollTellsAButtonTheMouseLeftAndThenStops)
{
    // Declared first so that it is destroyed last: the form and its buttons can still stop the
    // poll while they go away.
    TFakePoll poll;
    TButtonForm f;
    auto *a = f.Add<TWTSpeedButton>(Bounds(10, 10, 40, 30));
    auto *b = f.Add<TWTSpeedButton>(Bounds(60, 10, 40, 30));
    int leaves = 0;
    a->OnMouseLeave = [&](TComponent *) { ++leaves; };
    f.Show();
    // The poll asks the screen for the cursor position, so a replaced screen lets the test put the
    // cursor anywhere without a mouse event reaching the form.
    TScopedScreen screen({MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)});
    TGraphicControlManager *m = GraphicControlManager();
    ASSERT_NE(m, nullptr);

    QTest::mouseMove(f.Form->Widget(), QPoint(20, 20));
    EXPECT_EQ(m->WatchedControl(), a);
    EXPECT_TRUE(poll.Running);
    EXPECT_EQ(poll.Ms, 1000u);

    // Still over the button after a second: the poll goes on.
    screen.Provider().FCursorPos = a->ClientToScreen(Point(5, 5));
    // The point (5, 5) is inside the button, so the tick must neither report a leave nor stop the
    // timer.
    poll.Tick();
    EXPECT_TRUE(poll.Running);
    EXPECT_EQ(leaves, 0);

    // The mouse went off into another window without the form telling.
    screen.Provider().FCursorPos = a->ClientToScreen(Point(-200, -200));
    // The cursor is now outside the button. The tick itself has to deliver the leave, stop the
    // timer, clear the watched control and reset the timer id to 0.
    poll.Tick();
    EXPECT_EQ(leaves, 1);
    EXPECT_FALSE(poll.Running);
    EXPECT_EQ(m->WatchedControl(), nullptr);
    EXPECT_EQ(m->MouseLeaveTimerID(), 0u);

    // Entering another button hands the watch over; leaving it stops the poll.
    QTest::mouseMove(f.Form->Widget(), QPoint(200, 100));
    // The mouse first went to an empty part of the form, so this is a new entry into the button
    // and the watch starts again.
    QTest::mouseMove(f.Form->Widget(), QPoint(20, 20));
    EXPECT_EQ(m->WatchedControl(), a);
    QTest::mouseMove(f.Form->Widget(), QPoint(70, 20));
    EXPECT_EQ(m->WatchedControl(), b);
    // One leave came from the tick and one from moving on to the other button. The move to the
    // empty spot in between added none, as that button had already been told.
    EXPECT_EQ(leaves, 2);
    QTest::mouseMove(f.Form->Widget(), QPoint(200, 100));
    EXPECT_EQ(m->WatchedControl(), nullptr);
    // Here the form saw the mouse leave, so the poll ends without waiting for a tick.
    EXPECT_FALSE(poll.Running);
}

// A widget style whose drop indicator width the test sets; nothing tells Qt it changed.
class TDropWidthStyle : public QProxyStyle
{
public:
    // The width is held by reference, so the test can change the metric behind Qt's back and see
    // whether a notice makes the buttons read it again.
    explicit TDropWidthStyle(int &aWidth) : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), FWidth(aWidth) {}
    int pixelMetric(PixelMetric aMetric, const QStyleOption *aOption, const QWidget *aWidget) const override
    {
        // Only the menu indicator's width is replaced; the other metrics still come from the base
        // style.
        return aMetric == PM_MenuButtonIndicator ? FWidth : QProxyStyle::pixelMetric(aMetric, aOption, aWidget);
    }

private:
    int &FWidth;
};

TEST(WTSpeedButtonTest, TheThemeNoticeReachesEveryListedButton)
{
    TButtonForm f;
    auto *a = f.Add<TWTSplitButton>(Bounds(0, 0, 36, 22));
    auto *b = f.Add<TWTSplitButton>(Bounds(40, 0, 36, 22));
    auto *plain = f.Add<TWTSpeedButton>(Bounds(80, 0, 36, 22));
    f.Show();
    int notices = 0;
    const auto count = [&](TControl *aControl) {
        // The old window procedure is kept and called for each message, so the button goes on
        // reacting while the notices are counted.
        const TWndMethodEvent old = aControl->WindowProc();
        aControl->SetWindowProc([&notices, old](TMessage &aMessage) {
            if (aMessage.Msg == WM_USER + 475)
                ++notices;
            old(aMessage);
        });
    };
    count(a);
    count(b);
    // The plain button is counted too, though it is not listed with the manager. A total of
    // exactly 2 therefore also shows that it was left out.
    count(plain);
    TGraphicControlManager *m = GraphicControlManager();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->HasHTC(a));
    EXPECT_FALSE(m->HasHTC(plain));

    // The drop part follows the widget style's indicator while styled drawing is on.
    TStyledDrawingScope styled(true);
    // The name is remembered so that the end of the test can create the same style again, as
    // QApplication deletes a style when another replaces it.
    const QString oldStyle = QApplication::style()->name();
    // Static: the application owns the style and may outlive a failed test's scope.
    static int indicator;
    indicator = 20;
    QApplication::setStyle(new TDropWidthStyle(indicator));
    ASSERT_TRUE(WaitUntil([&] { return notices == 2; })) << notices;
    b->SetAutoWidth(true);
    ASSERT_EQ(b->DropMarkFrameWidth(), 20);
    // The width without its drop part, which stays the same while the indicator grows; the
    // expected width in each round is this base plus the current indicator.
    const Integer base = b->Width() - 20;

    // Each of Qt's notices is one theme change to every listed button, which measures again.
    struct TTrigger
    {
        const char *Name;
        std::function<void()> Fire;
    };
    const TTrigger triggers[] = {
        {"desktop theme", [&] { QEvent e(QEvent::ThemeChange);
             QCoreApplication::sendEvent(f.Form->Widget()->windowHandle(), &e); }},
        {"palette", [&] {
             QPalette p = QApplication::palette();
             // The factor depends on the indicator so that the colour really changes; in this
             // round the indicator is 28 and the factor 129. Setting an equal palette might not
             // bring a notice.
             p.setColor(QPalette::Window, p.color(QPalette::Window).darker(101 + indicator));
             QApplication::setPalette(p);
         }},
        {"style", [&] { QApplication::setStyle(new TDropWidthStyle(indicator)); }},
    };
    for (const TTrigger &t : triggers) {
        notices = 0;
        indicator += 4;
        // In the first round the indicator has gone from 20 to 24, but the button must still have
        // the width for 20: it measures on the notice, not on a metric read in passing.
        EXPECT_EQ(b->Width(), base + indicator - 4) << t.Name << ": nothing measures before the notice";
        t.Fire();
        EXPECT_TRUE(WaitUntil([&] { return b->Width() == base + indicator; })) << t.Name << " " << b->Width();
        // One trigger must give one notice for each of the two listed buttons, even if Qt sends
        // several events for it.
        EXPECT_EQ(notices, 2) << t.Name;
    }
    notices = 0;
    QApplication::setStyle(QStyleFactory::create(oldStyle));
    QApplication::setPalette(QPalette());
    // Style and palette are put back in two calls, which may arrive as one notice or two, so only
    // a minimum is checked.
    EXPECT_TRUE(WaitUntil([&] { return notices >= 2; }));
}

TEST(WTSpeedButtonTest, TheManagerLivesFromTheFirstButtonToTheLast)
{
    // This holds only if no earlier test left a button alive. The first button creates the
    // manager, and the end of the last one removes it.
    EXPECT_EQ(GraphicControlManager(), nullptr);
    {
        TWTSpeedButton a;
        TWTSplitButton b;
        EXPECT_NE(GraphicControlManager(), nullptr);
    }
    EXPECT_EQ(GraphicControlManager(), nullptr);
}

TEST(WTSpeedButtonTest, AnAnimatedButtonCyclesItsListAndGivesItsImagesBack)
{
    TButtonForm f;
    auto own = Cells16({Qt::red});
    auto *b = f.Add<TWTAnimatedSpeedButton>(Bounds(0, 0, 40, 30));
    b->SetImages(own.get());
    b->SetImageIndex(0);
    b->SetImageIndexOverload(0);
    // Ownership of the animation list goes to the button, while its own list is only lent by
    // pointer and stays with the test.
    b->SetAnimationImageList(Cells16({Qt::blue, Qt::green, Qt::yellow}));
    // The list has three cells, so 7 is out of range and the step is held at the last one, 2. The
    // first tick then wraps to 0 and the second moves to 1.
    b->StartAnimation(7);
    EXPECT_TRUE(b->Animating());
    EXPECT_EQ(b->AnimationStep(), 2);
    EXPECT_EQ(b->Images(), b->AnimationImageList());
    // The overlay index is cleared during the animation, because index 0 would otherwise be drawn
    // from the animation list over each frame.
    EXPECT_EQ(b->ImageIndexOverload(), -1);
    EXPECT_TRUE(b->AnimateTimer()->Enabled());
    // The tick is called directly, so the steps do not depend on the timer's real time.
    b->AnimateTick(nullptr);
    EXPECT_EQ(b->ImageIndex(), 0);
    b->AnimateTick(nullptr);
    EXPECT_EQ(b->ImageIndex(), 1);
    b->StopAnimation();
    EXPECT_FALSE(b->Animating());
    EXPECT_EQ(b->AnimationStep(), -1);
    // Stopping gives back the list, image index and overlay index saved at the start, and a step
    // of -1 means that nothing is running.
    EXPECT_EQ(b->Images(), own.get());
    EXPECT_EQ(b->ImageIndex(), 0);
    EXPECT_EQ(b->ImageIndexOverload(), 0);
}

TEST(WTSpeedButtonTest, TheRedLineRunsUnderTheCaptionAtEveryDensity)
{
    for (const Integer ppi : {96, 144}) {
        TButtonForm f;
        auto *b = f.Add<TWTSpeedButton>(Bounds(10, 10, 120, 40));
        // The g and y reach below the baseline, so a line drawn at the baseline would run through
        // them and fail the last check.
        b->SetCaption(QStringLiteral("Ошибка ёжgy"));
        b->SetShowCaption(true);
        b->SetDrawUnderRedLine(true);
        b->SetFlat(true);
        b->SetTransparent(true);
        if (ppi != 96)
            b->ChangeScale(ppi, 96, true);
        // The bounds are set for the density under test: 120 x 40 at 96 and 180 x 60 at 144, which
        // still fits the form.
        b->SetBounds(10, 10, 120 * ppi / 96, 40 * ppi / 96);
        f.Show();
        const QImage image = f.Render();
        const TRect within = Rect(b->Left(), b->Top(), b->Left() + b->Width(), b->Top() + b->Height());
        int redTop = -1, redRows = 0, textBottom = -1;
        for (int y = within.Top; y < within.Bottom; ++y) {
            bool red = false;
            for (int x = within.Left; x < within.Right; ++x) {
                const TColor c = ColorAt(image, x, y);
                // Each row is sorted by its pixels: red marks the line, and anything other than
                // white or the button face counts as text. At the end textBottom is the lowest row
                // with such a pixel.
                if (c == clRed)
                    red = true;
                else if (c != clWhite && c != ColorToRGB(clBtnFace))
                    textBottom = y;
            }
            if (red) {
                redRows += 1;
                if (redTop < 0)
                    redTop = y;
            }
        }
        ASSERT_GE(redTop, 0) << ppi;
        // MulDiv rounds to the nearest whole number, so the line is 1 row at 96 and, from 1.5, 2
        // rows at 144.
        EXPECT_EQ(redRows, MulDiv(1, ppi, 96)) << ppi;
        EXPECT_GT(redTop, textBottom) << ppi << ": the line covers the caption";
    }
}

TEST(WTSpeedButtonTest, AHotFlatButtonOnWhiteShowsAllFourEdges)
{
    TButtonForm f;
    auto *b = f.Add<TWTSpeedButton>(Bounds(20, 20, 40, 30));
    b->SetFlat(true);
    f.Show();
    QTest::mouseMove(f.Form->Widget(), QPoint(40, 35));
    // The hot look may not be there on the first rendering, so each try renders again until a
    // pixel of the top edge is no longer white.
    ASSERT_TRUE(WaitUntil([&] {
        const QImage image = f.Render();
        return ColorAt(image, 39, 20) != clWhite;
    })) << "the hot edge was never drawn";
    const QImage image = f.Render();
    struct TSide
    {
        const char *Name;
        int X, Y;
    };
    // One point near the middle of each side. The button covers x 20 to 59 and y 20 to 49, so the
    // right and bottom edges are at 59 and 49.
    for (const TSide &s : {TSide{"top", 40, 20}, TSide{"left", 20, 35}, TSide{"bottom", 40, 49}, TSide{"right", 59, 35}})
        EXPECT_NE(ColorAt(image, s.X, s.Y), clWhite) << s.Name;
}
