// The push button (sizes, keys, the drop menu below and above it, the drawn face), the link
// label and its opener, and the caption panels of borderless forms, with real mouse and key
// input offscreen.
#include "SDK/Controls/DrawEx.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTSplitButton.h"
#include "SDK/ui/SDKUIServices.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "tests/support/UiHarness.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// Holds the form of one test. Making and showing it are separate steps, so controls can be added
// and set up before the first paint.
struct TPushForm
{
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TPushForm(const TRect &aBounds = Bounds(100, 300, 300, 150))
    {
        Form->SetBoundsRect(aBounds);
        Form->SetColor(clWhite);
        // A fixed test font keeps text measurements from depending on the desktop's settings.
        UseTestFont(Form->Font(), -13);
    }
    // Focus and key tests need an active window, so this waits for it. A failure is recorded but
    // does not stop the test, so later assertions may fail as a consequence.
    void Show()
    {
        Form->Show();
        if (!QTest::qWaitForWindowActive(Form->Widget()))
            ADD_FAILURE() << "the form did not become active";
    }
    template <class T>
    T *Add(const TRect &aBounds, TWinControl *aParent = nullptr)
    {
        // The control is created without an owner and joined to its parent before it gets its
        // bounds, which are relative to that parent. Without a given parent it goes on the form.
        auto *c = new T();
        c->SetParent(aParent ? aParent : Form.get());
        c->SetBoundsRect(aBounds);
        return c;
    }
};

// A drawn menu of three items 20 pixels high each.
void FillMeasuredMenu(TPopupMenu &aMenu)
{
    // Owner drawing brings OnMeasureItem into play, which fixes the item height. The drop-up test
    // relies on it for its 3 * 20 pixels.
    aMenu.SetOwnerDraw(true);
    for (const char *caption : {"Первый", "Второй", "Третий"}) {
        auto *item = new TMenuItem(&aMenu);
        item->SetCaption(QString::fromUtf8(caption));
        item->OnMeasureItem = [](TComponent *, TCanvas &, Integer &aWidth, Integer &aHeight) {
            aWidth = 120;
            aHeight = 20;
        };
        aMenu.Items()->Add(item);
    }
}

// Stands in for the real opener: it writes down the address and reports success without starting
// anything. The list it refers to belongs to the test.
class TRecordingOpener : public TLinkOpener
{
public:
    explicit TRecordingOpener(QStringList &aOpened) : FOpened(aOpened) {}
    bool OpenLink(const QString &aUrl) override
    {
        FOpened << aUrl;
        return true;
    }

private:
    QStringList &FOpened;
};

} // namespace

TEST(WTButtonTest, SizesScaleWithTheDensityButAMarginOfMinusOneStays)
{
    TPushForm f;
    auto *b = f.Add<TWTButton>(Bounds(10, 10, 90, 26));
    EXPECT_EQ(b->AdjustedHeight(), 8 + GetFontLineHeight(&b->Font()));
    // From 96 to 144 dpi is a factor of 1.5, which turns the fixed part of the height from 8 into
    // 12. The font grows too, so the line height is measured again below.
    b->ChangeScale(144, 96, true);
    ASSERT_EQ(b->CurrentPPI(), 144);
    // Scaling would make -1.5 of it, but -1 is passed through unchanged, so it can keep serving as
    // a special value.
    EXPECT_EQ(b->scaledPxPstv(-1), -1);
    EXPECT_EQ(b->scaledPxPstv(0), 0);
    EXPECT_EQ(b->scaledPxPstv(8), 12);
    EXPECT_EQ(b->AdjustedHeight(), 12 + GetFontLineHeight(&b->Font()));
    // With a 16-pixel line the button is 28 high.
    b->Font().SetHeight(-12);
    // The line height depends on the font at hand, so the exact figure 12 + 16 = 28 is checked
    // just where it applies.
    if (GetFontLineHeight(&b->Font()) == 16) {
        EXPECT_EQ(b->AdjustedHeight(), 28);
    }
}

TEST(WTButtonTest, TheWidthHoldsCaptionImageMarginsAndDropMark)
{
    TPushForm f;
    auto *b = f.Add<TWTButton>(Bounds(10, 10, 90, 26));
    b->SetCaption(QStringLiteral("Сохранить"));
    // Measures the caption on a canvas of its own with the button's font, so the expected width is
    // independent of the button's calculation.
    TBitmap bmp(20, 20);
    bmp.Canvas().Font().Assign(b->Font());
    const Integer text = bmp.Canvas().TextWidth(QStringLiteral("Сохранить"));
    EXPECT_EQ(b->AdjustedWidth(), 16 + text);
    b->SetMargin(3);
    b->SetShowDropMark(true);
    // Assigned directly and not through a setter, so ReinitWidth follows before the width is read.
    b->AdjustAddSpace = 5;
    b->ReinitWidth();
    // 16 is the fixed padding, 6 the margin of 3 on both sides, 10 the drop mark and 5 the extra
    // space.
    EXPECT_EQ(b->AdjustedWidth(), 16 + text + 6 + 10 + 5);
}

TEST(WTButtonTest, SpaceAndEnterClickAndTheFocusedButtonLooksDefault)
{
    TPushForm f;
    auto *b = f.Add<TWTButton>(Bounds(10, 10, 90, 26));
    auto *other = f.Add<TWTButton>(Bounds(110, 10, 90, 26));
    b->SetCaption(QStringLiteral("Да"));
    other->SetCaption(QStringLiteral("Нет"));
    int clicks = 0;
    b->OnClick = [&](TComponent *) { ++clicks; };
    f.Show();
    b->SetFocus();
    // Focus may arrive later than SetFocus returns, and keys sent before that would not test the
    // focused button.
    ASSERT_TRUE(WaitUntil([&] { return b->Focused(); }));
    QTest::keyPress(b->Widget(), Qt::Key_Space);
    EXPECT_EQ(clicks, 0); // the release clicks
    QTest::keyRelease(b->Widget(), Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
    // Enter needs no separate look at press and release: the whole stroke counts as one click.
    QTest::keyClick(b->Widget(), Qt::Key_Return);
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(b->IsDefaultLook());
    EXPECT_FALSE(other->IsDefaultLook());
    // The focused face has the default colours; the other one the normal ones.
    const QImage img = RenderWidget(f.Form->Widget());
    // Five pixels in and two down from the button's corner, which is inside the face and clear of
    // the caption and the rounding.
    EXPECT_EQ(ColorAt(img, 10 + 5, 10 + 2), TColor(0xFFE7CE));
    EXPECT_EQ(ColorAt(img, 110 + 5, 10 + 2), TColor(0xFFFFFF));
}

TEST(WTButtonTest, TheFirstClickOpensTheMenuWithoutOnClick)
{
    TPushForm f;
    TPopupMenu menu;
    FillMeasuredMenu(menu);
    auto *b = f.Add<TWTButton>(Bounds(10, 10, 90, 26));
    b->SetDropDownMenu(&menu);
    b->SetShowDropMark(true);
    int clicks = 0;
    b->OnClick = [&](TComponent *) { ++clicks; };
    f.Show();
    QTest::mouseClick(b->Widget(), Qt::LeftButton, {}, QPoint(20, 10));
    // The click has returned while the menu is still open, so showing it does not block the caller
    // and the test can look at it.
    EXPECT_TRUE(menu.Tracking());
    EXPECT_TRUE(b->DropDownMenuShown());
    EXPECT_EQ(clicks, 0);
    // The menu hangs from the button's lower left corner; 26 is the button's height.
    EXPECT_EQ(menu.PopupPoint, b->ClientToScreen(Point(0, 26)));
    menu.CloseMenu();
    EXPECT_FALSE(b->DropDownMenuShown());
    // Without a menu the click is the button's own.
    b->SetDropDownMenu(nullptr);
    QTest::mouseClick(b->Widget(), Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(clicks, 1);
}

// The two forms differ in the room above the button. At top 400 the button ends at 436 and the
// menu can start at 436 - 66 - 26 = 344; at top 0 the same sum gives 36 - 92 = -56, outside the
// screen, so the menu opens below after all.
TEST(WTButtonTest, ADropUpMenuOpensAboveUnlessTheWorkAreaEndsThere)
{
    TScopedScreen screen({MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)});
    struct TCase
    {
        Integer FormTop;
        bool Up;
    };
    for (const TCase c : {TCase{400, true}, TCase{0, false}}) {
        TPushForm f(Bounds(100, c.FormTop, 300, 150));
        TPopupMenu menu;
        FillMeasuredMenu(menu);
        int popups = 0;
        menu.OnPopup = [&](TComponent *) { ++popups; };
        auto *b = f.Add<TWTButton>(Bounds(10, 10, 90, 26));
        b->SetDropDownMenu(&menu);
        b->DropDownUp = true;
        f.Show();
        QTest::mouseClick(b->Widget(), Qt::LeftButton, {}, QPoint(20, 10));
        const TPoint below = b->ClientToScreen(Point(0, 26));
        // Three items of 20 pixels plus 6 for the menu's own edges.
        const Integer height = 6 + 3 * 20;
        EXPECT_EQ(menu.PopupPoint.Y, c.Up ? below.Y - height - 26 : below.Y) << c.FormTop;
        // The caller's handler has to run exactly once and still be in place afterwards, however
        // the button finds out the menu's height.
        EXPECT_EQ(popups, 1);
        EXPECT_TRUE(static_cast<bool>(menu.OnPopup));
        menu.CloseMenu();
    }
}

TEST(WTButtonTest, TheFaceIsRoundedAndGreyWhenDisabled)
{
    TPushForm f;
    auto *b = f.Add<TWTButton>(Bounds(10, 10, 90, 26));
    b->SetEnabled(false);
    f.Show();
    const QImage img = RenderWidget(f.Form->Widget());
    EXPECT_EQ(ColorAt(img, 10 + 40, 10 + 1), TColor(0xBAC7C9)); // the outline
    EXPECT_EQ(ColorAt(img, 10 + 40, 10 + 12), TColor(0xEAF4F5)); // the fill
    // The very corner pixel lies outside the rounding and shows the button's own colour, not the
    // outline.
    EXPECT_EQ(ColorAt(img, 10, 10), ColorToRGB(b->Color()));     // outside the corner
}

TEST(UrlLinkLabelTest, AnEmptyAddressIsPlainTextThatOpensNothing)
{
    TSDKUIServices services;
    QStringList opened;
    // Replaces the opener, so the clicks below end in the list.
    SetLinkOpener(std::make_unique<TRecordingOpener>(opened));
    TPushForm f;
    auto *l = f.Add<TUrlLinkLabel>(Bounds(10, 10, 200, 20));
    l->SetCaption(QStringLiteral("сайт сети"));
    l->SetUrl(QStringLiteral("https://example.org/help"));
    EXPECT_TRUE(l->IsCorrectUrl());
    // TColor keeps blue in its high byte, so this is pure blue.
    EXPECT_EQ(l->Font().Color(), TColor(0xFF0000));
    EXPECT_EQ(l->Font().Style(), TFontStyles(fsUnderline));
    EXPECT_EQ(l->Cursor(), crHandPoint);
    f.Show();
    // The click goes to the form's widget, at a point inside the label, which starts at (10, 10).
    QTest::mouseClick(f.Form->Widget(), Qt::LeftButton, {}, QPoint(15, 15));
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.org/help")});

    l->SetUrl(QString());
    EXPECT_FALSE(l->IsCorrectUrl());
    EXPECT_EQ(l->Font().Color(), clBlack);
    EXPECT_EQ(l->Font().Style(), TFontStyles(0));
    EXPECT_EQ(l->Cursor(), crDefault);
    QTest::mouseClick(f.Form->Widget(), Qt::LeftButton, {}, QPoint(15, 15));
    // The count stays at 1, the opening from before the address was cleared.
    EXPECT_EQ(opened.size(), 1);

    // A label is never a way to run something.
    l->SetUrl(QStringLiteral("file:///bin/sh"));
    QTest::mouseClick(f.Form->Widget(), Qt::LeftButton, {}, QPoint(15, 15));
    EXPECT_EQ(opened.size(), 1);
}

// The panel and the button on it both act as the form's caption. Movement is applied from the
// first pixel, but a press still counts as a click up to 4 pixels; from 5 on it is a drag.
TEST(WTLikeFormCaptionCtrlTest, ADragOfFivePixelsDropsTheClickOnceAndMovesTheForm)
{
    TPushForm f;
    auto *panel = f.Add<TPanel>(Bounds(0, 0, 300, 40));
    auto *button = f.Add<TWTSpeedButton>(Bounds(200, 5, 60, 30), panel);
    int clicks = 0;
    button->OnClick = [&](TComponent *) { ++clicks; };
    TWTLikeFormCaptionCtrl caption;
    caption.setPanelHeader(panel);
    EXPECT_TRUE(caption.IsBound(panel));
    EXPECT_TRUE(caption.IsBound(button));
    f.Show();
    QWidget *w = panel->Widget();
    // The press lands at x = 220, inside the button that covers 200 to 260, though it is sent to
    // the panel's widget.
    const auto drag = [&](Integer aDx) {
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(220, 20));
        QTest::mouseMove(w, QPoint(220 + aDx, 20));
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(220 + aDx, 20));
    };
    const auto left = [&] { return f.Form->ClientToScreen(Point(0, 0)).X; };
    const Integer start = left();
    drag(4);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(left(), start + 4);
    drag(5);
    EXPECT_EQ(clicks, 1);
    // 4 from the first drag and 5 from the second: the form moves by the full distance, without
    // subtracting the threshold.
    EXPECT_EQ(left(), start + 9);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(220, 20));
    // The dropped click was dropped once; the next plain click counts again.
    EXPECT_EQ(clicks, 2);
}

TEST(WTLikeFormCaptionCtrlTest, FreeingABoundControlUnbindsIt)
{
    TPushForm f;
    auto *panel = f.Add<TPanel>(Bounds(0, 0, 300, 40));
    auto *button = f.Add<TWTSpeedButton>(Bounds(200, 5, 60, 30), panel);
    TWTLikeFormCaptionCtrl caption;
    caption.setPanelHeader(panel);
    // Frees the button on the spot. After this the pointer names a dead object, and the test uses
    // it just to ask whether the binding is still there.
    std::unique_ptr<TWTSpeedButton>{button}.reset();
    EXPECT_FALSE(caption.IsBound(button));
    EXPECT_TRUE(caption.IsBound(panel));
}

// The caption takes over the panel's mouse handlers while it lives and gives them back when it is
// destroyed. The inner block sets that lifetime.
TEST(WTLikeFormCaptionCtrlTest, TheControlsOwnMouseHandlersComeBackWhenTheCaptionGoes)
{
    TPushForm f;
    auto *panel = f.Add<TPanel>(Bounds(0, 0, 300, 40));
    int presses = 0;
    panel->OnMouseDown = [&](TComponent *, TMouseButton, TShiftState, Integer, Integer) { ++presses; };
    f.Show();
    const Integer start = f.Form->ClientToScreen(Point(0, 0)).X;
    {
        TWTLikeFormCaptionCtrl caption;
        caption.setPanelHeader(panel);
        QTest::mousePress(panel->Widget(), Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseRelease(panel->Widget(), Qt::LeftButton, {}, QPoint(20, 20));
        EXPECT_EQ(presses, 0); // the caption has the panel's mouse
    }
    QTest::mousePress(panel->Widget(), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(panel->Widget(), QPoint(40, 20));
    QTest::mouseRelease(panel->Widget(), Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(presses, 1);
    // The drag of 20 pixels is well beyond the threshold, so it would have moved the form had any
    // of the caption's handlers remained.
    EXPECT_EQ(f.Form->ClientToScreen(Point(0, 0)).X, start); // nothing moves the form any more
}

TEST(WTButtonTest, UnderItsCornersTheParentAndItsDrawnControlsShow)
{
    TPushForm f;
    // A drawn sibling under the button's top-left corner; the form is white elsewhere.
    auto *under = f.Add<TWTSystemButton>(Bounds(0, 0, 40, 40));
    under->SetSysBtnType(sbtOnlyFill);
    under->SetColor(clRed);
    // Its top-left corner at (10, 10) lies over the red sibling, which covers 0 to 40, while its
    // top-right corner at x = 99 lies over the bare form.
    auto *b = f.Add<TWTButton>(Bounds(10, 10, 90, 26));
    b->SetColor(clLime);
    b->PaintParentBg = true;
    f.Show();
    const QImage img = RenderWidget(f.Form->Widget());
    EXPECT_EQ(ColorAt(img, 10, 10), clRed);         // the sibling shows round the corner
    EXPECT_EQ(ColorAt(img, 10 + 89, 10), clWhite);  // the parent's face round the other one
    EXPECT_TRUE(b->PaintParentBg);
    // Without it the corners take the button's own colour.
    b->PaintParentBg = false;
    // The flag is a plain field and assigning it repaints nothing, so the repaint is requested
    // here.
    b->Invalidate();
    EXPECT_EQ(ColorAt(RenderWidget(f.Form->Widget()), 10, 10), clLime);
}

TEST(WTButtonTest, AnAmpersandMarksTheAcceleratorAndIsDrawnAsMeasured)
{
    // Each caption with its "&" draws like the plain one (the mark underlines a letter,
    // no "&" and no "…"), and the button's own width is that of the plain text.
    const struct
    {
        const char *Marked, *Plain;
    } cases[] = {{"&Да", "Да"}, {"&Нет", "Нет"}, {"Со&хранить", "Сохранить"}};
    // The box of the caption's dark pixels inside a button's face, relative to the button,
    // and their count.
    const auto captionInk = [](const QImage &aImage, const TRect &aButton, Integer &aCount) {
        // Starts inside out, so the first dark pixel sets all four sides. If none is found Left
        // stays greater than Right, which the ASSERT_LT below catches.
        TRect ink(aButton.Width(), aButton.Height(), 0, 0);
        aCount = 0;
        // Skips 4 pixels on each side, so the outline and the rounded corners are not taken for
        // text.
        for (Integer y = 4; y < aButton.Height() - 4; ++y)
            for (Integer x = 4; x < aButton.Width() - 4; ++x)
                if (qGray(aImage.pixel(aButton.Left + x, aButton.Top + y)) < 110) {
                    ++aCount;
                    ink.Left = std::min(ink.Left, x);
                    ink.Top = std::min(ink.Top, y);
                    // One past the last dark pixel, so Right and Bottom are exclusive.
                    ink.Right = std::max(ink.Right, x + 1);
                    ink.Bottom = std::max(ink.Bottom, y + 1);
                }
        return ink;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Marked);
        TPushForm f;
        const QString marked = QString::fromUtf8(c.Marked), plain = QString::fromUtf8(c.Plain);
        auto *a = f.Add<TWTButton>(Bounds(10, 10, 10, 26));
        auto *b = f.Add<TWTButton>(Bounds(10, 60, 10, 26));
        a->SetCaption(marked);
        b->SetCaption(plain);
        // The ampersand must not be measured, or the marked button would come out wider than the
        // plain one.
        EXPECT_EQ(a->AdjustedWidth(), b->AdjustedWidth());
        // The buttons start only 10 wide; each gets its measured width, so a caption that did not
        // fit would show as different ink.
        a->SetWidth(a->AdjustedWidth());
        b->SetWidth(b->AdjustedWidth());
        f.Show();
        const QImage img = RenderWidget(f.Form->Widget());
        Integer countA = 0, countB = 0;
        const TRect inkA = captionInk(img, a->BoundsRect(), countA);
        const TRect inkB = captionInk(img, b->BoundsRect(), countB);
        ASSERT_LT(inkB.Left, inkB.Right);
        // One pixel of play for rounding when the text is centred.
        EXPECT_NEAR(inkA.Left, inkB.Left, 1);
        EXPECT_NEAR(inkA.Right, inkB.Right, 1);
        EXPECT_EQ(inkA.Top, inkB.Top);
        // The underline may reach below the letters, so the bottom is allowed to be lower but not
        // higher.
        EXPECT_GE(inkA.Bottom, inkB.Bottom);
        EXPECT_GT(countA, countB); // the underline under the marked letter
    }
}
