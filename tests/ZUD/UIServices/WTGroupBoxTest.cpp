// The themed group box: its children and caption keep their distance at every density, the
// caption clears the frame line, and without the theme it is the plain group box.
#include "ZUD/UIServices/WTGroupBox.h"

#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <memory>

using kyttest::RenderWidget;
using kyttest::UseTestFont;

namespace {

// Puts each box on its own form, which is never shown, so the tests render the widgets offscreen.
// The same helper builds both the themed and the plain class, so a measured difference comes from
// the class and not from the setup.
struct TGroupBoxFixture
{
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();

    // Font, caption and bounds are given in 96 PPI units, and ScaleForPPI comes last so that it
    // converts all of them together with the child. The child fills the client area without a
    // bevel, so its Left and Top show the insets the box reserves for frame and caption.
    template <class T> T *Add(const QString &aCaption, Integer aPPI, TPanel **aChild = nullptr)
    {
        auto *box = new T(Form.get());
        box->SetParent(Form.get());
        UseTestFont(box->Font(), -12);
        box->SetCaption(aCaption);
        box->SetBounds(0, 0, 200, 100);
        auto *child = new TPanel(Form.get());
        child->SetParent(box);
        child->SetBevelOuter(bvNone);
        child->SetAlign(alClient);
        if (aChild)
            *aChild = child;
        box->ScaleForPPI(aPPI);
        return box;
    }
};

// The columns holding the caption's ink: what is neither background nor frame in the band
// above the children (right edge just outside).
std::pair<Integer, Integer> CaptionInk(const QImage &aImage, Integer aBandBottom)
{
    // The range starts inverted, so a band without ink returns INT32_MAX and INT32_MIN. The
    // callers' two-sided checks then fail instead of passing on a missing caption.
    Integer l = INT32_MAX, r = INT32_MIN;
    for (int y = 0; y < aBandBottom; ++y)
        for (int x = 0; x < aImage.width(); ++x) {
            const TColor c = kyttest::ColorAt(aImage, x, y);
            if (c != ColorToRGB(clBtnFace) && c != kWTGroupBoxLooks.FrameColor) {
                l = std::min(l, x);
                // The right edge is exclusive: ink in columns 8 to 39 gives {8, 40}.
                r = std::max(r, x + 1);
            }
        }
    return {l, r};
}

} // namespace

TEST(WTGroupBoxTest, ChildrenAndCaptionMoveWithTheDensity)
{
    struct TCase
    {
        Integer PPI;
        Integer ExtraTop;
        Integer Indent;
    };
    // The 144 PPI row is the 96 PPI row times 1.5: 2 becomes 3 and 8 becomes 12.
    for (const TCase &c : {TCase{96, 2, 8}, TCase{144, 3, 12}}) {
        SCOPED_TRACE(c.PPI);
        TGroupBoxFixture f;
        TPanel *themedChild = nullptr;
        TPanel *plainChild = nullptr;
        auto *themed = f.Add<TWTGroupBox>(QStringLiteral("Звук"), c.PPI, &themedChild);
        f.Add<TGroupBox>(QStringLiteral("Звук"), c.PPI, &plainChild);
        EXPECT_EQ(themed->dpiPx(8), c.Indent);
        // The plain box at the same density is the reference, so only the theme's extra top space
        // is pinned, whatever the font's height.
        EXPECT_EQ(themedChild->Top(), plainChild->Top() + c.ExtraTop);
        EXPECT_EQ(themedChild->Left(), plainChild->Left());
        // The caption starts at the indent (the first glyph's side bearing aside).
        const Integer left = CaptionInk(RenderWidget(themed->Widget()), themedChild->Top() - 1).first;
        EXPECT_GE(left, c.Indent);
        EXPECT_LE(left, c.Indent + 2);
    }
}

TEST(WTGroupBoxTest, CaptionClearsTheFrameLineAndAnEmptyCaptionLeavesItWhole)
{
    TGroupBoxFixture f;
    auto *box = f.Add<TWTGroupBox>(QStringLiteral("Сеть"), 96);
    auto *empty = f.Add<TWTGroupBox>(QString(), 96);
    TCanvas probe;
    probe.Font().Assign(box->Font());
    // The frame's top line runs through the middle of the caption. With a text height of 15, for
    // example, integer division gives 15 / 2 - 1 = 6.
    const Integer lineY = probe.TextHeight(QStringLiteral("0")) / 2 - 1;
    const QImage captioned = RenderWidget(box->Widget());
    const QImage plain = RenderWidget(empty->Widget());
    Integer brokenCaptioned = 0;
    Integer brokenEmpty = 0;
    // Walks the whole box width along that line, counting the columns that do not have the frame
    // colour. The empty caption must leave none, from edge to edge.
    for (Integer x = 0; x < 200; ++x) {
        brokenCaptioned += kyttest::ColorAt(captioned, x, lineY) != kWTGroupBoxLooks.FrameColor;
        brokenEmpty += kyttest::ColorAt(plain, x, lineY) != kWTGroupBoxLooks.FrameColor;
    }
    EXPECT_EQ(brokenEmpty, 0);
    EXPECT_GT(brokenCaptioned, 20);
    // Right to left, the caption ends the indent short of the right edge.
    box->RightToLeft = true;
    box->Repaint();
    const QImage rtl = RenderWidget(box->Widget());
    const Integer right = CaptionInk(rtl, lineY * 2).second;
    // The right edge is exclusive, so the last ink column may be 189 to 191 in a box 200 wide.
    EXPECT_GE(right, 200 - 8 - 2);
    EXPECT_LE(right, 200 - 8);
}

TEST(WTGroupBoxTest, WithoutTheThemeItIsThePlainGroupBox)
{
    TGroupBoxFixture f;
    auto *box = f.Add<TWTGroupBox>(QStringLiteral("Звук"), 96);
    auto *plain = f.Add<TGroupBox>(QStringLiteral("Звук"), 96);
    // Rendered while the theme is still on. It proves that switching the theme off changes the
    // picture, which the comparison with the plain box alone would not show.
    const QImage themed = RenderWidget(box->Widget());
    box->SetAllowTheme(false);
    EXPECT_FALSE(box->AllowTheme());
    EXPECT_NE(RenderWidget(box->Widget()), themed);
    const QImage a = RenderWidget(box->Widget());
    const QImage b = RenderWidget(plain->Widget());
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                // Only the first five differing pixels are reported, to keep the log readable,
                // while the count goes on for the final check.
                if (differ++ < 5)
                    ADD_FAILURE() << x << "," << y << " " << std::hex << a.pixel(x, y) << " " << b.pixel(x, y);
            }
    EXPECT_EQ(differ, 0);
}
