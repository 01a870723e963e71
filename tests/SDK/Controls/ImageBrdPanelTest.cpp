// The image panel's width for its content, its drop mark and hit test at two densities, and
// clicks against double clicks through its timer, with real mouse input offscreen.
#include "SDK/Controls/ImageBrdPanel.h"
#include "platform/ui/Forms.h"
#include "tests/support/UiHarness.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// A form with the panel at 10, 10, sized 200 by 20, a menu with one item and a list with one green
// 16 by 16 image. Members are destroyed in reverse order, so the image list and the menu go while
// the panel still exists. The menu is not attached here: a test that wants the drop mark sets it
// itself.
struct TImagePanelForm
{
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TPopupMenu Menu;
    std::unique_ptr<TImageListExStretch> Images = std::make_unique<TImageListExStretch>(16, 16);
    TImageBrdPanel *Panel = nullptr;
    TImagePanelForm()
    {
        Form->SetBounds(0, 0, 300, 100);
        Form->SetColor(clWhite);
        UseTestFont(Form->Font(), -13);
        auto *item = new TMenuItem(&Menu);
        item->SetCaption(QStringLiteral("Профиль"));
        Menu.Items()->Add(item);
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(QColor(0, 150, 0));
        Images->AddImage(img);
        Panel = new TImageBrdPanel();
        Panel->SetParent(Form.get());
        Panel->SetBounds(10, 10, 200, 20);
        Panel->SetCaption(QStringLiteral("Иван Петров"));
        Panel->SetImageList(Images.get());
        Panel->SetImageIndex(0);
    }
    void Show()
    {
        Form->Show();
        // Mouse input and rendering need a window that is really on show. Tests that only read
        // sizes do not call this.
        if (!QTest::qWaitForWindowExposed(Form->Widget()))
            ADD_FAILURE() << "the form was not shown";
    }
    QWidget *W() const { return Panel->Widget(); }
    // A point on the panel.
    QPoint At(Integer aX, Integer aY) const { return QPoint(aX, aY); }
    // Measures the caption on a separate canvas with the panel's font. The expected widths then
    // hold for whatever font the machine supplies, and do not rest on the panel's own measuring.
    Integer CaptionWidth()
    {
        TBitmap b(1, 1);
        b.Canvas().Font().Assign(Panel->Font());
        return b.Canvas().TextWidth(Panel->Caption());
    }
};

} // namespace

TEST(ImageBrdPanelTest, StartsAsATwentyPixelFramedPanel)
{
    TImageBrdPanel p;
    EXPECT_EQ(p.Height(), 20);
    EXPECT_EQ(p.BorderSides(), kAllSides);
    EXPECT_EQ(p.FrameColor(), RGBColor(0, 60, 115));
    EXPECT_EQ(p.Color(), clWindow);
    // The panel has no menu yet, so the mark is not even visible.
    EXPECT_EQ(p.DropMarkStates(), 0u);
}

TEST(ImageBrdPanelTest, TheAdjustedWidthCountsCaptionMarginsSidesMarkImageAndIndent)
{
    TImagePanelForm f;
    f.Panel->SetBorderSides(SideBit(sdLeft) | SideBit(sdRight));
    f.Panel->SetDropDownMenu(&f.Menu);
    const Integer caption = f.CaptionWidth();
    ASSERT_GT(caption, 0);
    // In order: caption, 5 for its margins, 2 for the left and right sides, 13 for the mark, 16
    // for the image, 2 for the indent. A caption of 70 pixels gives 108.
    EXPECT_EQ(f.Panel->AdjustedWidth(), caption + 5 + 2 + 13 + 16 + 2);
    EXPECT_EQ(f.Panel->MaxWidth(), f.Panel->AdjustedWidth());
    // Without a menu the mark goes, and its width with it.
    f.Panel->SetDropDownMenu(nullptr);
    EXPECT_FALSE(f.Panel->DropMarkStates() & dmsVisible);
    EXPECT_EQ(f.Panel->AdjustedWidth(), caption + 5 + 2 + 16 + 2);
    // The cached width follows the caption.
    f.Panel->SetCaption(QString());
    // With no text the 5 pixels of caption margin go as well, which leaves 20.
    EXPECT_EQ(f.Panel->AdjustedWidth(), 2 + 16 + 2);
}

TEST(ImageBrdPanelTest, TheMarkAndHitTestScaleWithTheDensity)
{
    // The widths are for 192 dots per inch, twice the usual 96: 26 is twice the 13 counted in the
    // width test, and 30 is twice 15.
    struct TCase
    {
        TDropDownKind Kind;
        Integer Width;
    };
    for (const TCase &c : {TCase{ddkBottom, 26}, TCase{ddkRight, 30}}) {
        TImagePanelForm f;
        f.Panel->SetDropDownMenu(&f.Menu);
        f.Panel->SetDropDownKind(c.Kind);
        f.Form->ScaleForPPI(192);
        EXPECT_EQ(f.Panel->DropMarkWidth(), c.Width) << c.Kind;
        const TRect mark = f.Panel->DropMarkRect();
        // The frame at the right stays one pixel wide at the double density, and the mark ends
        // just before it.
        EXPECT_EQ(mark.Right, f.Panel->Width() - 1);
        EXPECT_EQ(mark.Width(), c.Width);
        const auto hit = [&](Integer aX) {
            // The hit test takes screen coordinates, so a client point at mid height is converted
            // first.
            const TPoint s = f.Panel->ClientToScreen(Point(aX, f.Panel->Height() / 2));
            return f.Panel->GetHitTestAt(s.X, s.Y);
        };
        const Integer imageW = f.Panel->ImageList()->Width();
        EXPECT_EQ(imageW, 32);
        // One frame pixel and the indent of 2 doubled to 4 put the image at 5. With its 32 pixels
        // it ends at 36, the last hit on the image, and 37 is already the caption.
        EXPECT_EQ(hit(4 + imageW), htepImage);
        EXPECT_EQ(hit(5 + imageW), htepCaption);
        EXPECT_EQ(hit(mark.Left), htepDropMark);
        EXPECT_EQ(hit(f.Panel->Width() + 3), htepNoWhere);
    }
}

TEST(ImageBrdPanelTest, AClickOnTheMarkOpensTheMenuAtItsCornerAndTheMenuGetsItsAlignmentBack)
{
    TImagePanelForm f;
    f.Panel->SetDropDownMenu(&f.Menu);
    f.Show();
    const TRect mark = f.Panel->DropMarkRect();
    QTest::mouseClick(f.W(), Qt::LeftButton, {}, f.At(mark.Left + 3, 8));
    // The click returns while the menu is still open, so its state can be read before it is
    // closed.
    ASSERT_TRUE(f.Menu.Tracking());
    EXPECT_TRUE(f.Panel->DropMarkStates() & dmsDropDownMenuShown);
    // The menu is lined up by its right edge with the mark's lower right corner. The panel changes
    // the menu's own property for this and has to restore it after closing.
    EXPECT_EQ(f.Menu.Alignment, paRight);
    EXPECT_EQ(f.Menu.PopupComponent, f.Panel);
    EXPECT_EQ(f.Menu.PopupPoint, f.Panel->ClientToScreen(Point(mark.Right, mark.Bottom)));
    f.Menu.CloseMenu();
    // The panel clears this flag some time after the menu closes, so the test waits for it before
    // looking at the alignment.
    ASSERT_TRUE(WaitUntil([&] { return !(f.Panel->DropMarkStates() & dmsDropDownMenuShown); }));
    EXPECT_EQ(f.Menu.Alignment, paLeft);
    EXPECT_FALSE(f.Panel->DropMarkStates() & dmsPressed);
}

TEST(ImageBrdPanelTest, PressingOnTheMarkAndReleasingOutsideOpensNothing)
{
    TImagePanelForm f;
    f.Panel->SetDropDownMenu(&f.Menu);
    // With this on, a click on the caption could open the menu too, and the release at x 20 would
    // prove nothing about the mark.
    f.Panel->AutoPopupByLeftMouseButton = false;
    f.Show();
    const TRect mark = f.Panel->DropMarkRect();
    QTest::mousePress(f.W(), Qt::LeftButton, {}, f.At(mark.Left + 3, 8));
    EXPECT_TRUE(f.Panel->DropMarkStates() & dmsPressed);
    // The point is off the mark but still inside the panel.
    QTest::mouseMove(f.W(), f.At(20, 8));
    QTest::mouseRelease(f.W(), Qt::LeftButton, {}, f.At(20, 8));
    EXPECT_FALSE(f.Menu.Tracking());
    EXPECT_FALSE(f.Panel->DropMarkStates() & (dmsPressed | dmsMouseIn));
}

TEST(ImageBrdPanelTest, WithoutADoubleClickHandlerAClickAnywhereOpensTheMenuAtOnce)
{
    TImagePanelForm f;
    f.Panel->SetDropDownMenu(&f.Menu);
    int clicks = 0;
    f.Panel->OnClick = [&](TComponent *) { ++clicks; };
    f.Show();
    QTest::mouseClick(f.W(), Qt::LeftButton, {}, f.At(60, 8));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(f.Menu.Tracking());
    // With no double click to wait for, no timer is started and the menu opens within the click.
    EXPECT_FALSE(f.Panel->ClickTimerActive());
    f.Menu.CloseMenu();
}

TEST(ImageBrdPanelTest, ASingleClickWaitsOutTheDoubleClickTimeADoubleClickOpensNoMenu)
{
    TImagePanelForm f;
    f.Panel->SetDropDownMenu(&f.Menu);
    // A fixed time replaces the desktop's setting, so the steps of 399 and 1 below meet the limit
    // exactly.
    f.Panel->DoubleClickTimeMs = 400;
    int clicks = 0, doubles = 0;
    f.Panel->OnClick = [&](TComponent *) { ++clicks; };
    f.Panel->OnDblClick = [&](TComponent *) { ++doubles; };
    f.Show();
    SetVirtualTimers(true);
    // Virtual timers are a global switch. The destructor turns them off even when an assertion
    // leaves the test early.
    struct TOff
    {
        ~TOff() { SetVirtualTimers(false); }
    } off;

    QTest::mouseClick(f.W(), Qt::LeftButton, {}, f.At(60, 8));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(f.Panel->ClickTimerActive());
    EXPECT_EQ(GetTimerInterval(f.Panel->Handle(), IMAGE_BRD_PANEL_CLICK_TIMER), 400u);
    // One millisecond short of 400 the menu must still be closed; the next step completes the
    // time.
    AdvanceVirtualTimers(399);
    EXPECT_FALSE(f.Menu.Tracking());
    AdvanceVirtualTimers(1);
    EXPECT_TRUE(f.Menu.Tracking());
    EXPECT_FALSE(f.Panel->ClickTimerActive());
    f.Menu.CloseMenu();
    ASSERT_TRUE(WaitUntil([&] { return !(f.Panel->DropMarkStates() & dmsDropDownMenuShown); }));

    // A double click as the desktop delivers it: a click, then a second press that is the
    // double click, then its release.
    QTest::mouseClick(f.W(), Qt::LeftButton, {}, f.At(60, 8));
    EXPECT_TRUE(f.Panel->ClickTimerActive());
    QTest::mouseDClick(f.W(), Qt::LeftButton, {}, f.At(60, 8));
    QTest::mouseRelease(f.W(), Qt::LeftButton, {}, f.At(60, 8));
    EXPECT_EQ(doubles, 1);
    // One click from the single click above and one from the first click of the pair. The double
    // click itself adds none.
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(f.Panel->ClickTimerActive());
    // Well past 400 milliseconds: a timer left over from the first click would have opened the
    // menu by now.
    AdvanceVirtualTimers(1000);
    EXPECT_FALSE(f.Menu.Tracking());
}

TEST(ImageBrdPanelTest, TheMarkIsDrawnAtTheRightEdgeAndLightsUpUnderTheMouse)
{
    TImagePanelForm f;
    f.Panel->SetDropDownMenu(&f.Menu);
    f.Show();
    const TRect mark = f.Panel->DropMarkRect();
    const QImage rest = RenderWidget(f.Form->Widget());
    TRect onForm = mark;
    // The mark is given in panel coordinates, but the picture is of the whole form, where the
    // panel starts at 10, 10.
    OffsetRect(onForm, 10, 10);
    const TRect glyph = InkBounds(rest, ColorToRGB(clWindow), onForm);
    ASSERT_FALSE(glyph.IsEmpty());
    EXPECT_NEAR((glyph.Left + glyph.Right) / 2, 10 + (mark.Left + mark.Right) / 2, 1);
    // The image at the indent, centred.
    EXPECT_EQ(ColorAt(rest, 10 + 1 + 2 + 8, 10 + 10), RGBColor(0, 150, 0));
    QTest::mouseMove(f.W(), f.At(mark.Left + 3, 8));
    ASSERT_TRUE(WaitUntil([&] { return (f.Panel->DropMarkStates() & dmsMouseIn) != 0; }));
    const QImage hot = RenderWidget(f.Form->Widget());
    // Read one pixel inside the mark's corner, to meet the background and not the glyph.
    EXPECT_EQ(ColorAt(hot, 10 + mark.Left + 1, 10 + mark.Top + 1), ColorToRGB(clHighlight));
}
