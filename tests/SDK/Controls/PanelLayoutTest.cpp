// The layout panel's child layouts, borders at two densities, its vertical stacking and its
// draggable edge with real mouse input, and the border hit test of borderless windows.
#include "SDK/Controls/PanelLayout.h"
#include "platform/ui/Forms.h"
#include "tests/support/UiHarness.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// Holds the form that each test passes to the root panel's constructor. The tests never delete a
// panel themselves; the form goes at the end of the test and f must outlive every use of the
// panels. The default client size of 1000 by 300 is what the expected rectangles are worked out
// from.
struct TLayoutForm
{
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TLayoutForm(Integer aWidth = 1000, Integer aHeight = 300)
    {
        Form->SetBounds(0, 0, aWidth, aHeight);
        Form->SetColor(clWhite);
    }
    void Show()
    {
        Form->Show();
        // The mouse tests need a window that is really on screen. A timeout is recorded as a
        // failure but does not stop the test, so later checks may fail along with it.
        if (!QTest::qWaitForWindowExposed(Form->Widget()))
            ADD_FAILURE() << "the form was not shown";
    }
    QWidget *W() const { return Form->Widget(); }
};

} // namespace

TEST(PanelLayoutTest, ChildLayoutsAreMadeOncePerSide)
{
    TLayoutForm f;
    auto *root = new TPanelLayout(f.Form.get(), f.Form.get());
    root->SetAlign(alClient);
    EXPECT_EQ(root->Color(), clNone);
    EXPECT_EQ(root->getClildLayout(alLeft), nullptr);
    TPanelLayout *left = root->ensureLeftClildLayout(120, true);
    // Asking again for a side, here through the general call, hands back the panel already there.
    // The width of 120 given the first time still stands.
    EXPECT_EQ(root->ensureClildLayout(alLeft), left);
    EXPECT_EQ(left->Parent(), root);
    EXPECT_EQ(left->Width(), 120);
    TPanelLayout *top = root->ensureTopClildLayout(40, false);
    // The false makes the top panel hidden, and a hidden panel takes no room, so the client below
    // starts at y 0 and only gives up the 120 columns of the left panel.
    EXPECT_FALSE(top->Visible());
    TPanelLayout *client = root->ensureClientLayout();
    EXPECT_EQ(client->BoundsRect(), Rect(120, 0, 1000, 300));
    top->Show();
    EXPECT_EQ(client->BoundsRect(), Rect(120, 40, 1000, 300));
    // The plain lookup never makes a panel. No one ensured a bottom one, so it is still null at
    // the end.
    EXPECT_EQ(root->getClildLayout(alBottom), nullptr);
}

TEST(PanelLayoutTest, BordersArePaintedAndKeptFreeAtTheLayoutsDensity)
{
    struct TCase
    {
        Integer PPI;
        Integer Strip;
    };
    // A border of 3 at 96 becomes 3 * 144 / 96 = 4.5 at 144, which rounds up to 5.
    for (const TCase &c : {TCase{96, 3}, TCase{144, 5}}) {
        TLayoutForm f(200, 100);
        auto *root = new TPanelLayout(f.Form.get(), f.Form.get());
        root->SetAlign(alClient);
        root->SetColor(clWhite);
        // The rectangle carries four border widths, not a place: only the right side has one here.
        root->setBorders(Rect(0, 0, 3, 0), clRed);
        TPanelLayout *client = root->ensureClientLayout();
        // Scaling comes after the border and the client child exist, so both have to be worked out
        // again. The width is read afterwards for the same reason.
        f.Form->ScaleForPPI(c.PPI);
        const Integer w = root->Width();
        EXPECT_EQ(client->BoundsRect().Right, w - c.Strip) << c.PPI;
        const QImage img = RenderWidget(f.W());
        // Three probes pin the strip: its first column, the last background column before it, and
        // the panel's last column. At 144 that is red from w - 5 to w - 1 and white at w - 6.
        EXPECT_EQ(ColorAt(img, w - c.Strip, 20), clRed) << c.PPI;
        EXPECT_EQ(ColorAt(img, w - c.Strip - 1, 20), clWhite) << c.PPI;
        EXPECT_EQ(ColorAt(img, w - 1, 20), clRed) << c.PPI;
    }
}

TEST(PanelLayoutTest, AVerticalLayoutKeepsItsClientChildThirtyPixelsHigh)
{
    TLayoutForm f(300, 200);
    auto *root = new TPanelLayout(f.Form.get(), f.Form.get());
    root->SetBounds(0, 0, 300, 200);
    root->SetCustomVerticalLayout(true);
    TPanelLayout *bottom = root->ensureBottomLayout(100, true);
    TPanelLayout *client = root->ensureClientLayout();
    // Top and bottom together ask for 250 of the 200 pixels. Both keep their full height, so they
    // overlap from 100 to 150, and the client would be left with -50; it gets 30 instead, from 150
    // to 180.
    TPanelLayout *top = root->ensureTopClildLayout(150, true);
    EXPECT_EQ(top->BoundsRect(), Rect(0, 0, 300, 150));
    EXPECT_EQ(bottom->BoundsRect(), Rect(0, 100, 300, 200));
    // Overlapping the bottom child rather than vanishing.
    EXPECT_EQ(client->BoundsRect(), Rect(0, 150, 300, 180));
    bottom->Hide();
    // With the bottom hidden, 50 pixels remain under the top panel. That is more than 30, so the
    // client simply fills them.
    EXPECT_EQ(client->BoundsRect(), Rect(0, 150, 300, 200));
}

TEST(PanelLayoutTest, DraggingTheEdgeStaysBetweenTheLeastSizeAndHalfTheParent)
{
    TLayoutForm f;
    auto *root = new TPanelLayout(f.Form.get(), f.Form.get());
    root->SetAlign(alClient);
    TPanelLayout *left = root->ensureLeftClildLayout(266, true);
    // A strip 3 pixels wide, a least size of 100, and at most half of the parent, which is 500 of
    // 1000.
    left->initSplitter(3, 100, 0.5);
    root->ensureClientLayout();
    f.Show();
    // The strip is given in the panel's own coordinates and lies inside its right edge: 266 - 3 =
    // 263.
    EXPECT_EQ(left->SplitterInfo()->getRect(), Rect(263, 0, 266, 300));
    EXPECT_EQ(left->SplitterInfo()->getCursor(), crHSplit);
    QWidget *w = left->Widget();
    // Points are relative to the panel, and the strip travels with its edge. Each drag must
    // therefore start from the width the one before left: at 500 the strip covers 497 to 499,
    // hence the press at 498.
    const auto drag = [&](int aFromX, int aToX) {
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(aFromX, 50));
        QTest::mouseMove(w, QPoint(aToX, 50));
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(aToX, 50));
    };
    // A move of a single pixel is too small to count, so the width stays 266 and does not become
    // 267.
    drag(264, 265);
    EXPECT_EQ(left->Width(), 266);
    // 266 + 700 = 966 is held at 500. The next drag asks for 500 - 498 = 2 and is held at 100, and
    // the last one, 100 + 50, lies within the limits and is taken as it is.
    drag(264, 964);
    EXPECT_EQ(left->Width(), 500);
    drag(498, 0);
    EXPECT_EQ(left->Width(), 100);
    drag(98, 148);
    EXPECT_EQ(left->Width(), 150);
    EXPECT_FALSE(left->SplitterInfo()->Dragging());
    // A press off the strip starts nothing.
    drag(50, 250);
    EXPECT_EQ(left->Width(), 150);
}

TEST(PanelLayoutTest, AHandledResizeRequestLeavesTheSizeAlone)
{
    TLayoutForm f;
    auto *root = new TPanelLayout(f.Form.get(), f.Form.get());
    root->SetAlign(alClient);
    TPanelLayout *bottom = root->ensureBottomLayout(120, true);
    bottom->initSplitter(4, 100, 0.5);
    std::vector<Integer> asked;
    // Setting aHandled tells the splitter that the handler has dealt with the request, so the
    // panel is not resized.
    bottom->SplitterInfo()->OnRequestResize = [&](TComponent *, Integer aSize, bool &aHandled) {
        asked.push_back(aSize);
        aHandled = true;
    };
    f.Show();
    EXPECT_EQ(bottom->SplitterInfo()->getRect(), Rect(0, 0, 1000, 4));
    QWidget *w = bottom->Widget();
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(10, 1));
    // A bottom panel has its strip on the top edge and grows when dragged up. From y 1 to -20 is
    // 21 pixels, so the size asked for is 120 + 21 = 141.
    QTest::mouseMove(w, QPoint(10, -20));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(10, -20));
    EXPECT_EQ(bottom->Height(), 120);
    // The move and the release at the same point make one request for the whole drag, not two.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], 141);
}

TEST(PanelLayoutTest, TheSetWidthMessageSetsTheWidth)
{
    TLayoutForm f;
    auto *root = new TPanelLayout(f.Form.get(), f.Form.get());
    TPanelLayout *left = root->ensureLeftClildLayout(100, true);
    EXPECT_EQ(WM_PANELLAYOUT_SETWIDTH, 2224u);
    // The new width travels in the first message parameter. The form is never shown, so this also
    // has to work on a panel that is not on screen.
    SendMessage(left->Handle(), WM_PANELLAYOUT_SETWIDTH, 180, 0);
    EXPECT_EQ(left->Width(), 180);
}

TEST(PanelLayoutTest, TheBorderHitTestTable)
{
    const TRect r = Rect(0, 0, 100, 80);
    struct TCase
    {
        Integer X, Y;
        LRESULT Want;
    };
    // With a border of 5, x 2 and x 98 lie on the sides, and y 2 and y 78 on the top and bottom.
    // The last two points touch no edge: the one in the upper half still gives HTTOP, the one in
    // the lower half HTBOTTOM.
    for (const TCase &c : {TCase{2, 2, HTTOPLEFT}, TCase{2, 20, HTLEFT}, TCase{30, 2, HTTOP}, TCase{2, 78, HTBOTTOMLEFT},
                           TCase{2, 60, HTLEFT}, TCase{30, 78, HTBOTTOM}, TCase{98, 2, HTTOPRIGHT}, TCase{98, 20, HTRIGHT},
                           TCase{70, 2, HTTOP}, TCase{98, 78, HTBOTTOMRIGHT}, TCase{98, 60, HTRIGHT},
                           TCase{70, 78, HTBOTTOM}, TCase{40, 30, HTTOP}, TCase{40, 50, HTBOTTOM}})
        EXPECT_EQ(GetBorderHitTest(r, Point(c.X, c.Y), 5), c.Want) << c.X << "," << c.Y;
}
