// The phone's small controls with real mouse input offscreen: the dial-pad keys and their
// shared pictures, the block bar and its seeking, the call status line, and the incoming-call
// popups stacking above the notification area.
#include "ZUD/Telephony/FormPhonePopup.h"
#include "ZUD/Telephony/PhoneWidgets.h"
#include "ZUD/Telephony/TelephonyServices.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "platform/DateTime.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QPropertyAnimation>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

using namespace kyttest;

namespace {

// Holds an empty white form on a fixed screen. Tests put their controls on it with Add, call Show,
// then compare pixels of the rendered form; the popup tests leave the form unused and create their
// own windows.
struct PhoneWidgetsTest : ::testing::Test
{
    TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TTelephonyServices> Services;
    TScopedScreen FixedScreen{{MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}, 96};
    std::unique_ptr<TForm> Form;

    void SetUp() override
    {
        Form = std::make_unique<TForm>();
        // A known place, size, background and font make the pixel checks below repeatable.
        Form->SetBounds(100, 100, 400, 200);
        Form->SetColor(clWhite);
        UseTestFont(Form->Font(), -13);
    }
    void TearDown() override
    {
        // Frees the form together with the controls it owns while the services they use still
        // exist.
        Form.reset();
        // The popups are created without an owner, so those a test leaves open are deleted here.
        for (TFormPhonePopup *p : TFormPhonePopup::OpenPopups())
            delete p;
        DoneKYTHandler();
        FreeResourceImages();
    }
    template <class T>
    T *Add(const TRect &aBounds)
    {
        // The form is both owner and parent, so the returned pointer is valid until the form is
        // reset and must not be deleted by the test.
        auto *c = new T(Form.get());
        c->SetParent(Form.get());
        c->SetBoundsRect(aBounds);
        return c;
    }
    void Show()
    {
        Form->Show();
        // Waits until the window is really on screen, so that rendering and mouse input meet a
        // shown form.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form->Widget()));
    }
};

// The average of a small square of the picture.
TColor MidColor(const QImage &aImage, int aX, int aY)
{
    return ColorAt(aImage, aX, aY);
}

TEST_F(PhoneWidgetsTest, KeysAt144DrawFromOneStretchedCopyAndAPressLooksPressed)
{
    auto *k1 = Add<TWTKeyButton>(Bounds(10, 10, 60, 46));
    auto *k2 = Add<TWTKeyButton>(Bounds(80, 10, 60, 46));
    auto *small = Add<TWTKeyButton>(Bounds(150, 10, 44, 30));
    // The small key is scaled along with the big ones, which lets the count below show that both
    // kinds share one picture.
    small->SetBtnTheme(wkbtSmall);
    k1->SetCaption(QStringLiteral("1"));
    k2->SetCaption(QStringLiteral("2"));
    TWTKYTPhoneKeyTheme *theme = PhoneKeyTheme();
    ASSERT_NE(theme, nullptr);
    ASSERT_FALSE(theme->BtnBg().isNull()) << "the key picture is built in";
    // A new key takes the big key's size.
    EXPECT_EQ(k1->Width(), theme->DefKeySize().X);
    EXPECT_EQ(k1->Height(), theme->DefKeySize().Y);
    for (TWTKeyButton *k : {k1, k2, small})
        k->ChangeScale(144, 96, true);
    ASSERT_EQ(k1->CurrentPPI(), 144);
    Show();
    const QImage img = RenderWidget(Form->Widget());
    // Checked after rendering, when all three keys have been painted at 144 dpi.
    EXPECT_EQ(theme->ScaledCount(), 1) << "one copy for 144 dpi, shared by every key";
    TWTKYTPhoneKeyTheme *scaled = theme->getScaled(144);
    // Asking again returns the same object, so the scaled theme is kept and not built anew.
    EXPECT_EQ(scaled, theme->getScaled(144));
    EXPECT_EQ(scaled->DPI(), 144);
    // Sizes grow by 144/96, which is 1.5: a width of 60 would become 90.
    EXPECT_EQ(scaled->BtnBg().width(), MulDiv(theme->BtnBg().width(), 144, 96));
    EXPECT_EQ(scaled->DefKeySize().X, MulDiv(theme->DefKeySize().X, 144, 96));
    // At its own density the theme returns itself and makes no copy.
    EXPECT_EQ(theme->getScaled(96), theme);
    EXPECT_EQ(theme->getScaled(10), theme->getScaled(32)) << "densities below 32 count as 32";

    // The released face is the picture's: near white at the top, greyer at the bottom.
    const TColor top = MidColor(img, k1->Left() + k1->Width() / 2, k1->Top() + 6);
    EXPECT_GE(GetRValue(top), 240);
    // A press draws the right half of the picture: the darker pressed face.
    QTest::mouseMove(k2->Widget(), QPoint(8, k2->Height() / 2));
    // The button is held down while the next picture is taken, because the pressed face is gone
    // after the release. The press is near the left edge, away from the middle column where the
    // colour is read.
    QTest::mousePress(k2->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(8, k2->Height() / 2));
    const QImage pressed = RenderWidget(Form->Widget());
    const TColor pressedTop = MidColor(pressed, k2->Left() + k2->Width() / 2, k2->Top() + 8);
    EXPECT_LT(GetRValue(pressedTop), 225);
    // The neighbour must keep its released colour, although both keys draw from the same picture.
    EXPECT_EQ(MidColor(pressed, k1->Left() + k1->Width() / 2, k1->Top() + 6), top);
    QTest::mouseRelease(k2->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(8, k2->Height() / 2));

    // The last key gone frees the shared pictures.
    Form.reset();
    // The form is reset by hand to see this; the reset in TearDown then has nothing left to free.
    EXPECT_EQ(PhoneKeyTheme(), nullptr);
}

// The numbers are chosen to divide evenly: 80 pixels over 8 samples gives blocks 10 wide, and 40
// pixels of height gives steps of 5.
TEST_F(PhoneWidgetsTest, BlockBarFillsUpToThePositionAndSeeksUnderTheMouse)
{
    auto *bar = Add<TProgressCallBack>(Bounds(20, 20, 80, 40));
    bar->SetColor(clWhite);
    bar->SetSampleCount(8);
    bar->SetMaximum(100);
    bar->SetPosition(50);
    // Position 50 of 100 on a bar 80 wide is 80 * 50 / 100 = 40 pixels from its left edge.
    EXPECT_EQ(bar->MarkPos(), 40);
    Show();
    const QImage img = RenderWidget(Form->Widget());
    // The bar covers rows 20 to 59 of the form. This is row 58, the lowest one the blocks reach,
    // so even the shortest block is met.
    const int bottom = 20 + 40 - 2;
    for (int i = 0; i < 8; ++i) {
        // Reads the middle of each block. Block 3 has its middle at 35, before the mark at 40, and
        // block 4 at 45, past it, so the colour changes between them.
        const TColor c = ColorAt(img, 20 + i * 10 + 5, bottom);
        EXPECT_EQ(c, i < 4 ? bar->SampleBColor() : bar->SampleEColor()) << "block " << i;
    }
    // The gap at the left of a block, and the rising tops: block 0 is one step (5 px) high.
    EXPECT_EQ(ColorAt(img, 20 + 10 + 1, bottom), TColor(clWhite));
    // Block 0 begins at row 35 of the bar; the row above it is still background.
    EXPECT_EQ(ColorAt(img, 20 + 5, 20 + 35), bar->SampleBColor());
    EXPECT_EQ(ColorAt(img, 20 + 5, 20 + 34), TColor(clWhite));
    EXPECT_EQ(ColorAt(img, 20 + 5, 20 + 39), TColor(clWhite)) << "the blocks end one pixel above the bottom";
    // The last block, with its middle at 7 * 10 + 5 = 75, rises to the top of the bar.
    EXPECT_EQ(ColorAt(img, 20 + 75, 20 + 1), bar->SampleEColor());
    // The mark: two pixels left of x 40.
    EXPECT_EQ(ColorAt(img, 20 + 38, 20 + 20), TColor(clRed));
    EXPECT_EQ(ColorAt(img, 20 + 39, 20 + 20), TColor(clRed));
    // The mark ends before x 40, the position itself.
    EXPECT_NE(ColorAt(img, 20 + 40, 20 + 20), TColor(clRed));

    // Without OnChanged a click changes nothing.
    QTest::mouseClick(Form->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(20 + 20, 40));
    // Without a handler the bar is just a display, so the position set by code stays.
    EXPECT_EQ(bar->Position(), 50);
    std::vector<Integer> seen;
    // The position is read inside the handler, which shows that it is already updated when
    // OnChanged runs.
    bar->OnChanged = [&](TComponent *) { seen.push_back(bar->Position()); };
    // The mouse events go to the form's widget, in form coordinates. The point is 20 pixels into
    // the bar, and 20 / 80 of 100 is 25.
    QTest::mousePress(Form->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(20 + 20, 40));
    // 60 pixels into the bar gives 60 / 80 of 100, which is 75.
    QTest::mouseMove(Form->Widget(), QPoint(20 + 60, 40));
    QTest::mouseMove(Form->Widget(), QPoint(20 + 200, 40)); // past the end: the maximum
    QTest::mouseRelease(Form->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(20 + 200, 40));
    // One report comes from the press and one from each move; the release adds none.
    EXPECT_EQ(seen, (std::vector<Integer>{25, 75, 100}));
    EXPECT_EQ(bar->Position(), 100);
    // A position below the range is raised to 0.
    bar->SetPosition(-5);
    EXPECT_EQ(bar->Position(), 0);
    bar->SetMaximum(0);
    // A maximum of 0 is not taken and the former 100 stays, which keeps the position's share of
    // the maximum computable.
    EXPECT_EQ(bar->Maximum(), 100);
}

TEST_F(PhoneWidgetsTest, StatusLineShowsTheStatusLeftAndRateCodecAndHandsetRight)
{
    // The separator is a global setting, so it is saved here and put back at the end for the tests
    // that follow.
    const QChar separator = FormatSettings().DecimalSeparator;
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    auto *label = Add<TStatusLabel>(Bounds(0, 0, 400, 20));
    UseTestFont(label->Font(), -13);
    label->SetColor(clWhite);
    label->SetMainStatus(QStringLiteral("Зарегистрирован"));
    EXPECT_EQ(label->MainText(), "Зарегистрирован");
    // The current status hides the main one while it is set; clearing it brings the main one back,
    // so the main text is kept underneath.
    label->SetCurrStatus(QStringLiteral("Разговор"));
    EXPECT_EQ(label->MainText(), "Разговор");
    label->SetCurrStatus(QString());
    EXPECT_EQ(label->MainText(), "Зарегистрирован");
    label->SetBitrateKbts(12.5);
    label->SetCodec(QStringLiteral("G.711"));
    label->SetUsbPhone(QStringLiteral("Yealink"));
    // The three parts are joined by three spaces, and the rate uses the decimal comma set above.
    EXPECT_EQ(label->SideText(), "12,5Кбит/с   G.711   Yealink");
    EXPECT_EQ(FormatBitrateKbts(12), "12");
    // At most two decimals are kept, with rounding, and a whole number such as 12 gets none.
    EXPECT_EQ(FormatBitrateKbts(12.345), "12,35");
    Show();
    const QImage during = RenderWidget(Form->Widget());
    // The label is 400 wide and is examined in halves: ink in the left one belongs to the status,
    // ink in the right one to the side text.
    const TRect left = InkBounds(during, clWhite, Rect(0, 0, 200, 20));
    const TRect right = InkBounds(during, clWhite, Rect(200, 0, 400, 20));
    EXPECT_LE(left.Left, 2);
    EXPECT_GE(right.Right, 396) << "the side text is right-aligned";

    // The end of a call clears the rate and the codec, which belong to the call, and keeps the
    // handset, which does not.
    label->CallEnd();
    EXPECT_EQ(label->SideText(), "Yealink");
    const QImage after = RenderWidget(Form->Widget());
    const TRect rightAfter = InkBounds(after, clWhite, Rect(200, 0, 400, 20));
    // The text stays against the right edge, so a shorter one starts further right.
    EXPECT_GT(rightAfter.Left, right.Left) << "only the handset's name stays";
    FormatSettings().DecimalSeparator = separator;
}

TEST_F(PhoneWidgetsTest, TwoCallsStackTwoPopupsAndAClosedOneFreesItsSlot)
{
    const TRect work = Screen().WorkAreaRect();
    auto *first = new TFormPhonePopup();
    auto *second = new TFormPhonePopup();
    EXPECT_EQ(first->Position(), 0);
    // A popup takes its slot when it is created, before it is shown.
    EXPECT_EQ(second->Position(), 1);
    EXPECT_EQ(first->Left(), work.Right - first->Width() - 20);
    EXPECT_EQ(first->Top(), work.Bottom - first->Height());
    // Slots are stacked upwards without a gap. In a work area of 1600 by 1000 the first popup
    // would be at left 1311 and top 904, the second at top 808.
    EXPECT_EQ(second->Top(), first->Top() - first->Height());
    EXPECT_EQ(first->Width(), 269);
    EXPECT_EQ(first->Height(), 96);

    std::vector<TComponent *> events;
    first->OnCallBackEvent = [&](TComponent *aSender) { events.push_back(aSender); };
    first->lUserName->SetCaption(QStringLiteral("Анна Смирнова"));
    first->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first->Widget()));
    // It slides in upwards over 400 ms to its place.
    QPropertyAnimation *slide = first->Animation();
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->propertyName(), QByteArray("pos"));
    EXPECT_EQ(slide->duration(), TFormPhonePopup::SlideMs);
    const QPoint place(work.Right - 269 - 20, work.Bottom - 96);
    EXPECT_EQ(slide->endValue().toPoint(), place);
    // The slide starts one popup height, 96 pixels, below the final place and moves straight up.
    EXPECT_EQ(slide->startValue().toPoint(), place + QPoint(0, 96));
    ASSERT_TRUE(WaitUntil([&] { return first->Animation() == nullptr; }));
    EXPECT_EQ(first->Widget()->pos(), QPoint(work.Right - 269 - 20, work.Bottom - 96));

    // A click on the caller's name keeps the popup.
    QWidget *w = first->Widget();
    // The point is taken in the popup's coordinates, five pixels inside the label, and the click
    // is sent to the popup's own widget.
    const QPoint name(first->lUserName->Left() + 5, first->lUserName->Top() + 5);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, name);
    ASSERT_EQ(events.size(), 1u);
    // The event names the part that was clicked, so one handler can tell the name, the close
    // button and the popup itself apart.
    EXPECT_EQ(events[0], first->lUserName);
    EXPECT_TRUE(first->Visible());
    // Close hides it at once, without the slide.
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(first->bClose->Left() + 10, first->bClose->Top() + 10));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], first->bClose);
    EXPECT_FALSE(first->Visible());
    EXPECT_EQ(first->Animation(), nullptr);
    // Its end tells the owner and frees it: the next call takes the bottom slot again.
    first->Close();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2], first);
    // The popup is freed later and not inside Close, so the test waits for the list to shrink. The
    // first pointer must not be used after this.
    ASSERT_TRUE(WaitUntil([&] { return TFormPhonePopup::OpenPopups().size() == 1; }));
    auto *third = new TFormPhonePopup();
    EXPECT_EQ(third->Position(), 0);
    EXPECT_EQ(third->Top(), work.Bottom - 96);
    // The remaining popup keeps its slot and does not move down into the free one.
    EXPECT_EQ(second->Position(), 1);
}

// A caller's name longer than the popup holds shows the lines that fit whole and no half
// line under them, at each density.
TEST_F(PhoneWidgetsTest, ALongCallerNameKeepsWholeLines)
{
    // Runs at two densities because the line height and the label's height are both scaled, and
    // their rounding may differ.
    for (const int ppi : {96, 144}) {
        SCOPED_TRACE(ppi);
        // Draws a popup that is not shown and returns its picture, the label's bounds and the
        // height of one line. These are copies, so they outlive the popup, which is deleted on
        // return.
        auto picture = [&](const QString &aName) {
            std::unique_ptr<TFormPhonePopup> popup(new TFormPhonePopup());
            popup->lUserName->SetCaption(aName);
            popup->ScaleForPPI(ppi);
            QImage img(popup->Widget()->size(), QImage::Format_ARGB32);
            // A new QImage has undefined contents, so without the fill the two pictures could
            // differ in pixels that were not painted.
            img.fill(Qt::white);
            popup->Widget()->render(&img);
            const TRect label = popup->lUserName->BoundsRect();
            // The small bitmap serves just to give a canvas on which the label's scaled font can
            // be measured.
            TBitmap measure(10, 10);
            measure.Canvas().Font().Assign(popup->lUserName->Font());
            return std::tuple{img, label, measure.Canvas().TextExtent(QStringLiteral("Hg")).cy};
        };
        const auto [named, label, lh] = picture(QStringLiteral("+7 (916) 000-00-00, Сантехник Василий из соседнего подъезда"));
        // The same popup without a name: whatever differs between the two pictures inside the
        // label is ink of the name.
        const auto [blank, unused, unusedLh] = picture(QString());
        int lastInk = -1;
        for (int y = label.Top; y < label.Bottom; ++y)
            for (int x = label.Left; x < label.Right; ++x)
                if (named.pixel(x, y) != blank.pixel(x, y))
                    lastInk = y;
        // If the name drew nothing, lastInk is still -1 and the check stops here instead of
        // passing on an empty label.
        ASSERT_GE(lastInk, label.Top);
        EXPECT_GE(label.Height(), 2 * lh); // two lines of the name
        // The integer division counts the whole lines that fit. With a label 50 high and lines of
        // 16 it gives 3, so the ink must end above pixel 48 of the label and the last 2 rows stay
        // empty.
        EXPECT_LT(lastInk, label.Top + label.Height() / lh * lh);
    }
}

TEST_F(PhoneWidgetsTest, HidingAShownPopupSlidesItDown)
{
    auto *popup = new TFormPhonePopup();
    popup->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup->Widget()));
    // The slide on showing must be over first, or the animation read after Hide could be the wrong
    // one.
    ASSERT_TRUE(WaitUntil([&] { return popup->Animation() == nullptr; }));
    popup->Hide();
    QPropertyAnimation *slide = popup->Animation();
    ASSERT_NE(slide, nullptr);
    // The window stays visible until the slide ends, so hiding is complete only after the wait
    // below.
    EXPECT_TRUE(popup->Widget()->isVisible()) << "still shown while it slides";
    // A larger y is further down the screen, so the popup leaves downwards from its place.
    EXPECT_GT(slide->endValue().toPoint().y(), popup->Top());
    ASSERT_TRUE(WaitUntil([&] { return !popup->Widget()->isVisible(); }));
    EXPECT_FALSE(popup->Visible());
}

} // namespace
