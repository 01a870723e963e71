// Styled drawing: with the style turned on, the speed and push buttons, the progress bar and
// the tab-page colour come from the desktop's widget style, pixel for pixel; with it off
// (the default) the classic look stays.
#include "SDK/Controls/ControlColors.h"
#include "SDK/Controls/ProgressViews.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Controls/WTSplitButton.h"
#include "platform/ui/Forms.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// What the style itself draws over a aW x aH rectangle filled with aFill.
QImage StyledReference(int aW, int aH, QColor aFill, const std::function<void(QPainter &, QStyle *, QRect)> &aDraw)
{
    // The QPainter must end before the picture is used elsewhere; being local to this function, it
    // is gone by the time the caller compares the image.
    QImage image(aW, aH, QImage::Format_ARGB32_Premultiplied);
    image.fill(aFill);
    QPainter p(&image);
    aDraw(p, QApplication::style(), QRect(0, 0, aW, aH));
    return image;
}

// Counts the pixels where the two pictures disagree. The loops run over the size of aReference,
// and aWithin gives only the top-left corner in aImage, so the reference has to fit there.
// QColor::rgb() leaves alpha out, so pixels that differ in opacity alone count as equal.
int DifferingPixels(const QImage &aImage, const QRect &aWithin, const QImage &aReference)
{
    int n = 0;
    for (int y = 0; y < aReference.height(); ++y)
        for (int x = 0; x < aReference.width(); ++x)
            n += aImage.pixelColor(aWithin.left() + x, aWithin.top() + y).rgb() != aReference.pixelColor(x, y).rgb() ? 1 : 0;
    return n;
}

// A white form with a fixed place, size and font, so that the background round a control is known.
// Showing is a separate step, which lets a test set up its control before the first painting.
struct TStyledForm
{
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TStyledForm()
    {
        Form->SetBounds(100, 100, 240, 120);
        Form->SetColor(clWhite);
        UseTestFont(Form->Font(), -13);
    }
    void Show()
    {
        // ADD_FAILURE marks the test as failed but does not stop it, so a form that never appears
        // is reported next to the pixel counts that follow.
        Form->Show();
        if (!QTest::qWaitForWindowExposed(Form->Widget()))
            ADD_FAILURE() << "the form was not shown";
    }
};

} // namespace

TEST(StyledDrawingTest, ASpeedButtonIsTheStylesToolButtonOnlyUnderTheStyle)
{
    TStyledForm f;
    auto *b = new TWTSpeedButton();
    b->SetParent(f.Form.get());
    b->SetBounds(20, 20, 40, 30);
    // With transparency off the button fills its own background, which is what the reference
    // assumes when it starts from the button's colour.
    b->SetTransparent(false);
    b->SetColor(clWhite);
    f.Show();
    // Not flat: the hot tool button of the style over the button's colour.
    const QImage reference = StyledReference(40, 30, TColorToQColor(ColorToRGB(b->Color())), [](QPainter &p, QStyle *s, QRect r) {
        QStyleOptionToolButton o;
        o.rect = r;
        o.palette = QApplication::palette();
        // The flags have to match the state the button passes on: a style may draw a raised or hot
        // panel differently, and a single differing pixel fails the test.
        o.state = QStyle::State_Enabled | QStyle::State_MouseOver | QStyle::State_Raised;
        s->drawPrimitive(QStyle::PE_PanelButtonTool, &o, &p, nullptr);
    });
    // The whole form is rendered, so this repeats the button's bounds in form coordinates.
    const QRect at(20, 20, 40, 30);
    // Taken while the style is still off. The count is kept because the last check expects exactly
    // the same number again.
    const int classic = DifferingPixels(RenderWidget(f.Form->Widget()), at, reference);
    EXPECT_GT(classic, 40) << "the classic look is not the style's";
    TStyledDrawingScope styled(true);
    b->Invalidate();
    EXPECT_EQ(DifferingPixels(RenderWidget(f.Form->Widget()), at, reference), 0);
    // The style stays on for the drawing as a whole; this one button opts out and must return to
    // its classic count.
    b->SetAllowTheme(false);
    EXPECT_EQ(DifferingPixels(RenderWidget(f.Form->Widget()), at, reference), classic);
}

TEST(StyledDrawingTest, APushButtonFaceIsTheStylesPushButtonUnderTheStyle)
{
    TStyledForm f;
    auto *b = new TWTButton();
    b->SetParent(f.Form.get());
    b->SetBounds(20, 20, 90, 26);
    // A disabled button matches the State_None of the reference, which has neither the enabled
    // flag nor hover or focus.
    b->SetEnabled(false);
    f.Show();
    const QImage reference = StyledReference(90, 26, TColorToQColor(ColorToRGB(b->Color())), [](QPainter &p, QStyle *s, QRect r) {
        QStyleOptionButton o;
        o.rect = r;
        o.palette = QApplication::palette();
        o.state = QStyle::State_None;
        // The bevel is the face without a label, and the test sets no caption.
        s->drawControl(QStyle::CE_PushButtonBevel, &o, &p, nullptr);
    });
    // Here the button's own widget is rendered, not the form, so the face starts at 0,0 although
    // the button sits at 20,20.
    const QRect at(0, 0, 90, 26);
    EXPECT_GT(DifferingPixels(RenderWidget(b->Widget()), at, reference), 40);
    TStyledDrawingScope styled(true);
    b->Invalidate();
    EXPECT_EQ(DifferingPixels(RenderWidget(b->Widget()), at, reference), 0);
}

TEST(StyledDrawingTest, TheProgressBarIsTheStylesUnderTheStyle)
{
    // Draws into a bitmap, with no window. The same lambda serves both looks, since it is run once
    // before and once after the style is turned on.
    const auto draw = [] {
        TBitmap bmp(120, 14);
        bmp.Canvas().Brush().SetColor(clWhite);
        bmp.Canvas().FillRect(Rect(0, 0, 120, 14));
        DrawProgressRect(bmp.Canvas(), clWhite, 40, Rect(0, 0, 120, 14));
        return bmp.Image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const QImage reference = StyledReference(120, 14, Qt::white, [](QPainter &p, QStyle *s, QRect r) {
        QStyleOptionProgressBar o;
        o.rect = r;
        o.palette = QApplication::palette();
        o.state = QStyle::State_Enabled | QStyle::State_Horizontal;
        o.minimum = 0;
        o.maximum = 100;
        // The 40 handed to DrawProgressRect corresponds to 40 in a range of 0 to 100, so it is a
        // percentage and not a width in pixels.
        o.progress = 40;
        s->drawControl(QStyle::CE_ProgressBarGroove, &o, &p, nullptr);
        // The contents come after the groove because they lie on top of it.
        s->drawControl(QStyle::CE_ProgressBarContents, &o, &p, nullptr);
    });
    // Classic: the grey done part and the frame, nothing of the style's.
    const QImage classic = draw();
    // The done part covers about 40 % of 120, that is 48 pixels, so x = 10 is well inside it and y
    // = 7 is half-way down, clear of the frame.
    EXPECT_EQ(ColorAt(classic, 10, 7), TColor(RGBColor(127, 128, 128)));
    EXPECT_GT(DifferingPixels(classic, QRect(0, 0, 120, 14), reference), 40);
    TStyledDrawingScope styled(true);
    EXPECT_EQ(DifferingPixels(draw(), QRect(0, 0, 120, 14), reference), 0);
}

TEST(StyledDrawingTest, TheTabPageColourComesFromTheStyleOnly)
{
    // The palette belongs to the whole application. The guard puts it back even when an ASSERT
    // leaves the test early, and it refers to this copy, so the copy has to be declared first.
    const QPalette old = QApplication::palette();
    const kyttest::TScopeExit restore([&] { QApplication::setPalette(old); });
    // The corner of the style's own tab page, drawn as a tab widget's frame round it.
    const auto styleCorner = [] {
        const QImage image = StyledReference(16, 16, Qt::transparent, [](QPainter &p, QStyle *s, QRect r) {
            QStyleOptionTabWidgetFrame o;
            o.palette = QApplication::palette();
            o.state = QStyle::State_Enabled;
            // The frame runs from -4,-4 and is 24 pixels square, so its border falls outside the
            // 16-pixel image and pixel 0,0 shows the page itself.
            o.rect = r.adjusted(-4, -4, 4, 4);
            p.fillRect(r, o.palette.brush(QPalette::Window));
            s->drawPrimitive(QStyle::PE_FrameTabWidget, &o, &p, nullptr);
        });
        return QColorToTColor(image.pixelColor(0, 0));
    };
    // Fuchsia serves as a marker: a refused request must leave the variable as it was.
    TColor c = clFuchsia;
    EXPECT_FALSE(GetStyleElementColor(c));
    EXPECT_EQ(c, clFuchsia);
    TStyledDrawingScope styled(true);
    TColor first = clFuchsia;
    ASSERT_TRUE(GetStyleElementColor(first));
    EXPECT_EQ(first, styleCorner());
    // Another desktop palette, another page colour.
    QPalette p = old;
    // Three roles change together, so the page colour moves whichever of them the style takes it
    // from.
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Base})
        p.setColor(role, QColor(0x12, 0x84, 0x56));
    QApplication::setPalette(p);
    TColor second = clFuchsia;
    ASSERT_TRUE(GetStyleElementColor(second));
    // styleCorner reads the application palette on each call, so this compares with the new
    // palette; a colour remembered from the first request would fail.
    EXPECT_EQ(second, styleCorner());
    EXPECT_NE(second, first);
}

TEST(StyledDrawingTest, ASystemButtonTakesTheStylesGlyphUnderTheStyle)
{
    TStyledForm f;
    auto *b = new TWTSystemButton();
    b->SetParent(f.Form.get());
    b->SetBounds(20, 20, 18, 18);
    b->SetColor(clWhite);
    // The scroll-left type is the one expected to lead to the style's left arrow.
    b->SetSysBtnType(sbtScrollLeft);
    f.Show();
    const QImage reference = StyledReference(18, 18, Qt::white, [](QPainter &p, QStyle *s, QRect r) {
        QStyleOption o;
        o.rect = r;
        o.palette = QApplication::palette();
        o.state = QStyle::State_Enabled;
        s->drawPrimitive(QStyle::PE_IndicatorArrowLeft, &o, &p, nullptr);
    });
    const QRect at(20, 20, 18, 18);
    // The glyph covers only part of the 18 x 18 = 324 pixels, hence a much lower limit than the 40
    // used for whole faces.
    EXPECT_GT(DifferingPixels(RenderWidget(f.Form->Widget()), at, reference), 5) << "the classic chevron is not the style's";
    TStyledDrawingScope styled(true);
    b->Invalidate();
    EXPECT_EQ(DifferingPixels(RenderWidget(f.Form->Widget()), at, reference), 0);
}
