#pragma once
// Offscreen checks of what the window layer draws: a fixed test font, rendering a widget
// to an image, colours at points and bounding boxes of what differs from the background,
// an injectable screen, and a hand for modal dialogs. Only the UI test programs include it.
#include "platform/ui/Fonts.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Screen.h"
#include "tests/support/TestUtil.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <functional>
#include <map>
#include <memory>

namespace kyttest {

// The family of the font every text test draws with (loaded once from the source tree).
inline QString TestFontFamily()
{
    static const QString family = [] {
        const int h = AddFontMemResource(ReadAll(SourcePath(QStringLiteral("resources/fonts/OpenSans-Regular.ttf"))));
        const QStringList families = FontMemResourceFamilies(h);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

inline void UseTestFont(TFont &aFont, Integer aHeight = -16)
{
    aFont.SetName(TestFontFamily());
    aFont.SetHeight(aHeight);
    aFont.SetStyle(0);
    aFont.SetColor(clBlack);
}

// What the widget shows, at its own size.
inline QImage RenderWidget(QWidget *aWidget)
{
    QImage img(aWidget->size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // Qt draws a shaped widget's picture from the corner of its shape's bounding box: the
    // box goes where it is in the widget, so that pixels keep their widget coordinates.
    aWidget->render(&img, aWidget->mask().boundingRect().topLeft());
    return img;
}

inline TColor ColorAt(const QImage &aImage, int aX, int aY)
{
    const QRgb c = aImage.pixel(aX, aY);
    return RGBColor(qRed(c), qGreen(c), qBlue(c));
}

// The smallest rectangle holding every pixel whose colour differs from aBackground; empty
// when there is none. Right and bottom are just outside.
inline TRect InkBounds(const QImage &aImage, TColor aBackground, const TRect &aWithin)
{
    const TRect area = aWithin;
    int l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
    for (int y = std::max(0, area.Top); y < std::min(aImage.height(), area.Bottom); ++y)
        for (int x = std::max(0, area.Left); x < std::min(aImage.width(), area.Right); ++x)
            if (ColorAt(aImage, x, y) != aBackground) {
                l = std::min(l, x);
                t = std::min(t, y);
                r = std::max(r, x + 1);
                b = std::max(b, y + 1);
            }
    return l == INT32_MAX ? TRect() : Rect(l, t, r, b);
}

inline TRect InkBounds(const QImage &aImage, TColor aBackground)
{
    return InkBounds(aImage, aBackground, Rect(0, 0, aImage.width(), aImage.height()));
}

// How well one colour reads on the other (1 for the same lightness to 21 for black on
// white), worked out here on its own so that a test does not take the product's word.
inline double ContrastRatio(TColor aColor, TColor aBackground)
{
    const auto luminance = [](TColor aC) {
        const auto linear = [](int aValue) {
            const double c = aValue / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        const TColor c = ColorToRGB(aC);
        return 0.2126 * linear(GetRValue(c)) + 0.7152 * linear(GetGValue(c)) + 0.0722 * linear(GetBValue(c));
    };
    const double a = luminance(aColor);
    const double b = luminance(aBackground);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The colour an icon or a glyph within aWithin is drawn in: of the colours other than
// aBackground that cover a tenth of the drawn pixels at least (smoothed edges are spread
// over many blends, each rare), the one that stands out most; aBackground when nothing
// else is drawn there.
inline TColor InkColor(const QImage &aImage, TColor aBackground, const TRect &aWithin)
{
    std::map<TColor, int> counts;
    int drawn = 0;
    for (int y = std::max(0, aWithin.Top); y < std::min(aImage.height(), aWithin.Bottom); ++y)
        for (int x = std::max(0, aWithin.Left); x < std::min(aImage.width(), aWithin.Right); ++x)
            if (const TColor c = ColorAt(aImage, x, y); c != aBackground) {
                ++counts[c];
                ++drawn;
            }
    TColor best = aBackground;
    double bestRatio = 0;
    for (const auto &[color, n] : counts)
        if (n * 10 >= drawn && ContrastRatio(color, aBackground) > bestRatio) {
            bestRatio = ContrastRatio(color, aBackground);
            best = color;
        }
    return best;
}

// Where a part of a scroll bar is drawn (its arrows, the track either side of the thumb,
// the thumb), in the bar's coordinates.
inline QRect ScrollBarPartRect(QScrollBar *aBar, QStyle::SubControl aPart)
{
    QStyleOptionSlider opt;
    opt.initFrom(aBar);
    opt.orientation = aBar->orientation();
    if (opt.orientation == Qt::Horizontal)
        opt.state |= QStyle::State_Horizontal;
    opt.minimum = aBar->minimum();
    opt.maximum = aBar->maximum();
    opt.sliderPosition = aBar->sliderPosition();
    opt.sliderValue = aBar->value();
    opt.singleStep = aBar->singleStep();
    opt.pageStep = aBar->pageStep();
    opt.upsideDown = aBar->invertedAppearance();
    opt.subControls = QStyle::SC_All;
    return aBar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, aPart, aBar);
}

// Installs a screen with the given monitors for the test's lifetime.
class TScopedScreen
{
public:
    explicit TScopedScreen(std::vector<TMonitor> aMonitors, Integer aSystemPPI = 96)
    {
        auto p = std::make_shared<TFixedScreenProvider>();
        p->FMonitors = std::move(aMonitors);
        p->FPixelsPerInch = aSystemPPI;
        FProvider = p;
        SetScreenProvider(p);
    }
    ~TScopedScreen() { SetScreenProvider(nullptr); }
    TFixedScreenProvider &Provider() { return *FProvider; }

private:
    std::shared_ptr<TFixedScreenProvider> FProvider;
};

inline TMonitor MakeMonitor(Integer aNum, const TRect &aBounds, Integer aPPI, bool aPrimary)
{
    TMonitor m;
    m.MonitorNum = aNum;
    m.BoundsRect = aBounds;
    m.WorkareaRect = aBounds;
    m.WorkareaRect.Bottom -= 40;
    m.PixelsPerInch = aPPI;
    m.Primary = aPrimary;
    return m;
}

// Calls aAct with the modal widget once a modal dialog is up (checked from the event loop
// every few milliseconds, for at most a few seconds).
inline void WhenModal(std::function<void(QWidget *)> aAct, int aTries = 500)
{
    QTimer::singleShot(5, [aAct, aTries] {
        if (QWidget *w = QApplication::activeModalWidget())
            aAct(w);
        else if (aTries > 0)
            WhenModal(aAct, aTries - 1);
    });
}

} // namespace kyttest
