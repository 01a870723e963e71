// Form add-ons: the extra caption button's rectangle and click rule, focus handed back on
// close, flashing that first sends the desktop forward, and translucency by activation and
// mouse position.
#include "SDK/Controls/FormAddOns.h"

#include "platform/Messages.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WinMessages.h"
#include "platform/ui/WindowStack.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// Non-client messages as the frame would send them.
constexpr UINT kTestNcHitTest = 0x0084;
constexpr UINT kTestNcActivate = 0x0086;
constexpr UINT kTestNcMouseMove = 0x00A0;
constexpr UINT kTestNcLButtonDown = 0x00A1;
constexpr UINT kTestNcLButtonUp = 0x00A2;
constexpr UINT kTestSentinel = WM_USER + 4000;

// Counts the clicks of its extra caption button; a sentinel posted after a click tells
// that every message posted before it has arrived.
class TCountingForm : public TForm
{
public:
    using TForm::TForm;
    int Clicks = 0;
    int Sentinels = 0;
    void WndProc(TMessage &aMessage) override
    {
        if (aMessage.Msg == WM_ADDBTN_CLICKED)
            ++Clicks;
        else if (aMessage.Msg == kTestSentinel)
            ++Sentinels;
        TForm::WndProc(aMessage);
    }
    // Waits until everything posted so far is handled.
    bool Settle()
    {
        const int want = Sentinels + 1;
        PostMessage(Handle(), kTestSentinel, 0, 0);
        return WaitUntil([&] { return Sentinels == want; });
    }
};

std::vector<HWND> &ForegroundRequests()
{
    static std::vector<HWND> requests;
    return requests;
}

// Records every foreground request while it lives.
struct TScopedForegroundLog
{
    TScopedForegroundLog()
    {
        ForegroundRequests().clear();
        SetForegroundRequestHook([](HWND aWnd) { ForegroundRequests().push_back(aWnd); });
    }
    ~TScopedForegroundLog() { SetForegroundRequestHook(nullptr); }
};

LPARAM ScreenPoint(Integer aX, Integer aY) { return MAKELPARAM(aX, aY); }

void ActivateAndWait(TForm &aForm)
{
    aForm.Show();
    aForm.Widget()->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return Screen().ActiveForm() == &aForm; }));
}

} // namespace

TEST(FormAddOnsTest, TheExtraButtonSitsLeftOfTheCaptionButtons)
{
    TCountingForm form;
    form.SetBounds(100, 100, 400, 300);
    TAddBtnController ctl;
    ctl.SetCheckingForm(&form);
    EXPECT_EQ(ctl.BtnRect(), TRect(-1, -1, -1, -1));
    ctl.SetExButtonVisible(true);
    EXPECT_EQ(ctl.BtnRect(), TRect(360, 6, 376, 20));
    EXPECT_EQ(ctl.ExButtonState(), ButtonState(bssActive));

    // At 144 dpi the frame and the buttons grow with the form.
    TCountingForm wide;
    wide.InitCurrentPPI(144);
    wide.SetBounds(100, 100, 600, 450);
    TAddBtnController ctl144;
    ctl144.SetCheckingForm(&wide);
    ctl144.SetExButtonVisible(true);
    EXPECT_EQ(ctl144.BtnRect(), TRect(600 - 6 - 27 * 2, 8, 600 - 6 - 27 * 2 + 25, 6 + 27 - 2));

    // A new form starts over: hidden button, no state.
    ctl.SetCheckingForm(&wide);
    EXPECT_FALSE(ctl.ExButtonVisible());
    EXPECT_EQ(ctl.ExButtonState(), 0u);
    EXPECT_EQ(ctl.BtnRect(), TRect(-1, -1, -1, -1));
}

TEST(FormAddOnsTest, PressAndReleaseInsideClickOnce)
{
    TCountingForm form;
    form.SetBounds(100, 100, 400, 300);
    TAddBtnController ctl;
    ctl.SetCheckingForm(&form);
    ctl.SetExButtonVisible(true);
    const LPARAM inside = ScreenPoint(100 + 365, 100 + 10);
    const LPARAM outside = ScreenPoint(100 + 200, 100 + 10);

    // Hovering marks the button; the frame is told the button is no caption there.
    form.Perform(kTestNcMouseMove, 0, inside);
    EXPECT_TRUE(ctl.ExButtonState() & ButtonState(bssMouseInside));
    EXPECT_EQ(form.Perform(kTestNcHitTest, 0, inside), 18);
    form.Perform(kTestNcMouseMove, 0, outside);
    EXPECT_FALSE(ctl.ExButtonState() & ButtonState(bssMouseInside));

    form.Perform(kTestNcLButtonDown, 0, inside);
    EXPECT_EQ(ctl.ExButtonState(),
              ButtonState(bssPressed) | ButtonState(bssMouseInside) | ButtonState(bssActive));
    form.Perform(kTestNcLButtonUp, 0, inside);
    ASSERT_TRUE(form.Settle());
    EXPECT_EQ(form.Clicks, 1);
    EXPECT_EQ(ctl.ExButtonState(), ButtonState(bssActive));

    // Pressed inside, released outside: nothing.
    form.Perform(kTestNcLButtonDown, 0, inside);
    form.Perform(kTestNcLButtonUp, 0, outside);
    // Pressed outside, released inside: nothing either.
    form.Perform(kTestNcLButtonDown, 0, outside);
    form.Perform(kTestNcLButtonUp, 0, inside);
    ASSERT_TRUE(form.Settle());
    EXPECT_EQ(form.Clicks, 1);

    // Losing the activation greys the button; a hidden button ignores the frame.
    form.Perform(kTestNcActivate, 0, 0);
    EXPECT_FALSE(ctl.ExButtonState() & ButtonState(bssActive));
    ctl.SetExButtonVisible(false);
    form.Perform(kTestNcLButtonDown, 0, inside);
    form.Perform(kTestNcLButtonUp, 0, inside);
    EXPECT_NE(form.Perform(kTestNcHitTest, 0, inside), 18);
    ASSERT_TRUE(form.Settle());
    EXPECT_EQ(form.Clicks, 1);
}

TEST(FormAddOnsTest, AControllerOutlivingItsFormLetsGo)
{
    TAddBtnController ctl;
    TFocusController focus;
    {
        TCountingForm form;
        form.SetBounds(100, 100, 400, 300);
        ctl.SetCheckingForm(&form);
        ctl.SetExButtonVisible(true);
        focus.SetCheckingForm(&form);
    }
    EXPECT_EQ(ctl.CheckingForm(), nullptr);
    EXPECT_EQ(focus.CheckingForm(), nullptr);
    focus.BringFocusBack(); // no form: nothing
}

TEST(FormAddOnsTest, ClosingAFormGivesTheFocusBack)
{
    TScopedForegroundLog log;
    auto before = std::make_unique<TForm>();
    before->SetBounds(50, 50, 300, 200);
    before->SetCaption(QStringLiteral("Перед"));
    ActivateAndWait(*before);

    TForm dialog;
    dialog.SetBounds(400, 100, 300, 200);
    TFocusController focus;
    focus.SetCheckingForm(&dialog);
    ActivateAndWait(dialog);
    EXPECT_EQ(focus.PrevWindowHandle, WidgetHandle(before->Widget()));
    // The user closes it from its frame.
    dialog.Widget()->close();
    EXPECT_FALSE(dialog.Visible());
    EXPECT_TRUE(WaitUntil([&] { return Screen().ActiveForm() == before.get(); }));

    // Nothing to go back to: the desktop is asked for.
    before.reset();
    ActivateAndWait(dialog);
    EXPECT_EQ(focus.PrevWindowHandle, 0u);
    ForegroundRequests().clear();
    dialog.Widget()->close();
    ASSERT_FALSE(ForegroundRequests().empty());
    EXPECT_EQ(ForegroundRequests().front(), GetDesktopWindow());
}

TEST(FormAddOnsTest, BlinkingInFrontSendsTheDesktopForwardFirst)
{
    TScopedForegroundLog log;
    TForm form;
    form.SetBounds(100, 100, 300, 200);
    TBlinkingController blink(&form);
    EXPECT_EQ(blink.OwnerForm(), &form);
    ActivateAndWait(form);
    blink.SetBlinking(true);
    ASSERT_EQ(ForegroundRequests().size(), 1u);
    EXPECT_EQ(ForegroundRequests().front(), GetDesktopWindow());
    EXPECT_TRUE(blink.TimerPostBlinking().Enabled());
    EXPECT_EQ(blink.TimerPostBlinking().Interval(), 86400000u);
    // A day later the request is renewed while blinking.
    blink.TimerPostBlinking().OnTimer(&blink.TimerPostBlinking());
    EXPECT_TRUE(blink.TimerPostBlinking().Enabled());
    blink.SetBlinking(false);
    EXPECT_FALSE(blink.TimerPostBlinking().Enabled());

    // Not asked to step back: the form stays in front.
    blink.BringFormDownAtFirst = false;
    ForegroundRequests().clear();
    blink.SetBlinking(true);
    EXPECT_TRUE(ForegroundRequests().empty());
}

TEST(FormAddOnsTest, AnInactiveFormIsTranslucentUntilTheMouseComes)
{
    TScopedScreen screen({MakeMonitor(0, Rect(0, 0, 1920, 1080), 96, true),
                          MakeMonitor(1, Rect(1920, 0, 4800, 1620), 144, false)});
    screen.Provider().FCursorPos = TPoint(1000, 800);
    TForm other;
    other.SetBounds(1000, 600, 300, 200);
    auto *form = new TForm; // freed by the holder below, after its controller
    std::unique_ptr<TForm> holder(form);
    form->SetBounds(100, 100, 300, 200);
    auto *trans = new TTransparencyController(form); // owned by the form
    trans->SetNonActiveTransparency(80);
    form->Show();
    ActivateAndWait(other);

    trans->SetTransparent(true);
    EXPECT_TRUE(trans->AlphaBlend());
    EXPECT_EQ(trans->AlphaBlendValue(), 204);
    EXPECT_NEAR(form->Widget()->windowOpacity(), 0.8, 0.01);

    // The mouse comes over the form, which is not in front: opaque, and polled.
    screen.Provider().FCursorPos = TPoint(150, 150);
    QTest::mouseMove(form->Widget(), QPoint(50, 50));
    form->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(50, 50));
    EXPECT_EQ(trans->AlphaBlendValue(), 255);
    EXPECT_TRUE(trans->Timer().Enabled());
    EXPECT_EQ(trans->Timer().Interval(), 600u);
    // The poll finds it still there and goes on.
    trans->Timer().OnTimer(&trans->Timer());
    EXPECT_TRUE(trans->Timer().Enabled());
    EXPECT_EQ(trans->AlphaBlendValue(), 255);
    // Gone without a word from the window: the poll notices and stops.
    screen.Provider().FCursorPos = TPoint(1000, 800);
    trans->Timer().OnTimer(&trans->Timer());
    EXPECT_FALSE(trans->Timer().Enabled());
    EXPECT_EQ(trans->AlphaBlendValue(), 204);
    // Back, and away with the window told.
    screen.Provider().FCursorPos = TPoint(150, 150);
    form->Perform(CM_MOUSEENTER, 0, 0);
    EXPECT_EQ(trans->AlphaBlendValue(), 255);
    screen.Provider().FCursorPos = TPoint(1000, 800);
    form->Perform(CM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(trans->AlphaBlendValue(), 204);
    EXPECT_FALSE(trans->Timer().Enabled());

    // Active: opaque whatever the mouse does.
    ActivateAndWait(*form);
    EXPECT_EQ(trans->AlphaBlendValue(), 255);

    trans->SetTransparent(false);
    EXPECT_FALSE(trans->AlphaBlend());
    EXPECT_DOUBLE_EQ(form->Widget()->windowOpacity(), 1.0);
}

TEST(FormAddOnsTest, ShowingWithoutActivation)
{
    TForm active;
    active.SetBounds(50, 50, 300, 200);
    ActivateAndWait(active);

    TForm note;
    note.SetBounds(400, 100, 300, 200);
    ShowFormNoActivate(&note, true, true);
    EXPECT_TRUE(note.Visible());
    EXPECT_TRUE(note.Enabled()); // enabled again afterwards
    EXPECT_EQ(WindowsInZOrder().front(), WidgetHandle(note.Widget()));
    EXPECT_EQ(Screen().ActiveForm(), &active);
    EXPECT_FALSE(IsWindowTopMost(WidgetHandle(note.Widget())));

    // A form that stays on top says so.
    note.SetFormStyle(fsStayOnTop);
    EXPECT_TRUE(IsWindowTopMost(WidgetHandle(note.Widget())));
    // Nothing of another program is seen here.
    QString caption = QStringLiteral("x");
    EXPECT_EQ(FindNextAppWindow(WidgetHandle(note.Widget()), caption), 0u);
    EXPECT_TRUE(caption.isEmpty());
}

TEST(FormAddOnsTest, AFormFreedWhileItsAddOnsWorkTakesThemAlong)
{
    auto form = std::make_unique<TForm>();
    form->SetBounds(100, 100, 300, 200);
    form->Show();
    auto *trans = new TTransparencyController(form.get());
    trans->SetNonActiveTransparency(50);
    trans->SetTransparent(true);
    auto *blink = new TBlinkingController(form.get());
    blink->SetBlinking(true);
    TAddBtnController button;
    button.SetCheckingForm(form.get());
    button.SetExButtonVisible(true);
    form.reset();
    EXPECT_EQ(button.CheckingForm(), nullptr);
    EXPECT_EQ(HookList() ? HookList()->Count() : 0, 0);
}

TEST(FormAddOnsTest, TheExtraButtonIsDrawnInTheClientAreaAndClicksThere)
{
    TCountingForm form;
    form.SetBounds(100, 100, 400, 300);
    form.SetColor(clWhite);
    TAddBtnController ctl;
    ctl.SetCheckingForm(&form);
    ActivateAndWait(form);
    EXPECT_EQ(ctl.Strip(), nullptr);
    ctl.SetExButtonVisible(true);
    TAddBtnStrip *strip = ctl.Strip();
    ASSERT_NE(strip, nullptr);
    // At the top-right corner of the client area, the caption button's size.
    EXPECT_EQ(strip->Left() + strip->Width(), form.ClientWidth() - 2);
    EXPECT_EQ(strip->Top(), 2);
    EXPECT_EQ(strip->Width(), ctl.BtnWidth());
    const QImage image = RenderWidget(form.Widget());
    const TRect drawn = InkBounds(image, clWhite, Rect(form.ClientWidth() - 40, 0, form.ClientWidth(), 30));
    EXPECT_EQ(drawn, Rect(strip->Left(), strip->Top(), strip->Left() + strip->Width(), strip->Top() + strip->Height()));
    // The minimize bar in the button text colour.
    int bar = 0;
    for (int y = strip->Top(); y < strip->Top() + strip->Height(); ++y)
        for (int x = strip->Left(); x < strip->Left() + strip->Width(); ++x)
            bar += ColorAt(image, x, y) == ColorToRGB(clBtnText) ? 1 : 0;
    EXPECT_GE(bar, ctl.BtnWidth() / 2 * 2);

    // A click on it posts the click to the form; a press that leaves it does not.
    QWidget *w = strip->Widget();
    QTest::mouseMove(w, QPoint(8, 8));
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, 8));
    ASSERT_TRUE(form.Settle());
    EXPECT_EQ(form.Clicks, 1);
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_TRUE(ctl.ExButtonState() & ButtonState(bssPressed));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(60, 60));
    ASSERT_TRUE(form.Settle());
    EXPECT_EQ(form.Clicks, 1);
    EXPECT_FALSE(ctl.ExButtonState() & ButtonState(bssPressed));

    // It follows the form's width and goes when the button is hidden.
    form.SetBounds(100, 100, 500, 300);
    EXPECT_TRUE(WaitUntil([&] { return strip->Left() + strip->Width() == form.ClientWidth() - 2; }));
    ctl.SetExButtonVisible(false);
    EXPECT_FALSE(strip->Visible());
}
