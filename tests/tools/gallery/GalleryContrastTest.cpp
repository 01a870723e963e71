// The looks of text measured on the gallery's pages. Text and icons a user has to read stand out from what is behind them by 4.5:1 at least,
// measured on the pixels of the gallery's pages, as a person with a colour picker measures
// them: in a region that holds one kind of ink, the most common colour is the background and
// the pixel that differs most from it is the ink; their ratio is WCAG 2's contrast ratio
// (relative luminance, (L1 + 0.05) / (L2 + 0.05)).
#include "tools/gallery/Gallery.h"

#include <QHash>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

double GalleryLuminance(QRgb aColor)
{
    const auto channel = [](int aValue) {
        const double v = aValue / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(aColor)) + 0.7152 * channel(qGreen(aColor)) + 0.0722 * channel(qBlue(aColor));
}

double GalleryContrast(QRgb aA, QRgb aB)
{
    const double a = GalleryLuminance(aA), b = GalleryLuminance(aB);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The contrast of the ink in aRegion of aImage against its background.
double MeasuredContrast(const QImage &aImage, const QRect &aRegion)
{
    const QImage img = aImage.convertToFormat(QImage::Format_RGB32);
    const QRect r = aRegion & img.rect();
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[img.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, GalleryContrast(it.key(), background));
    return best;
}

QImage RenderNamed(const QString &aName, int aPPI)
{
    for (const auto &f : kytgallery::Fixtures())
        if (f.Name == aName)
            return kytgallery::RenderFixture(f, aPPI);
    return QImage();
}

} // namespace

TEST(GalleryContrastTest, TextAndIconsReadAtFourAndAHalfToOne)
{
    struct TCase
    {
        const char *Page;
        const char *What;
        QRect At96; // the region at 96 dpi; as much larger at 144
    };
    const TCase cases[] = {
        {"ComposerAttachMenu", "the attach menu's items", QRect(34, 10, 550, 80)},
        {"ComposerAttachMenu", "the attach menu's hint", QRect(10, 95, 580, 70)},
        {"TaskTypingStage100", "the task's chip", QRect(24, 215, 100, 18)},
        {"MonsterMarksEmpty", "\"Нет пометок\"", QRect(272, 105, 120, 17)},
        {"MonsterMarksView", "the marks page's side buttons", QRect(695, 115, 35, 75)},
    };
    for (const int ppi : {96, 144}) {
        for (const TCase &c : cases) {
            const QImage page = RenderNamed(QString::fromLatin1(c.Page), ppi);
            ASSERT_FALSE(page.isNull()) << c.Page;
            const auto s = [ppi](int aValue) { return aValue * ppi / 96; };
            const QRect region(s(c.At96.x()), s(c.At96.y()), s(c.At96.width()), s(c.At96.height()));
            EXPECT_GE(MeasuredContrast(page, region), 4.5) << c.What << " at " << ppi;
        }
    }
}

// The captions of the bottom bar's buttons share one type: measured on the page, the "П" that
// begins "Переписки" is as large as the one that begins "Пометки".
TEST(GalleryContrastTest, TheBottomBarsCaptionsShareOneType)
{
    for (const int ppi : {96, 144}) {
        const QImage page = RenderNamed(QStringLiteral("MonsterMarksView"), ppi).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(page.isNull());
        const auto s = [ppi](int aValue) { return aValue * ppi / 96; };
        // The bar under the contacts' side: five buttons across 263 pixels, captions low in it.
        const int top = s(615), bottom = s(633), width = s(263);
        const auto white = [&](int x, int y) {
            const QRgb c = page.pixel(x, y);
            return std::min({qRed(c), qGreen(c), qBlue(c)}) > 170;
        };
        // The box of the first letter of button aButton's caption.
        const auto firstLetter = [&](int aButton) {
            const int left = width * aButton / 5, right = width * (aButton + 1) / 5;
            int inkLeft = right;
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x)
                    if (white(x, y))
                        inkLeft = std::min(inkLeft, x);
            // The letter ends at the first column without ink after it.
            int letterRight = inkLeft;
            const auto inkIn = [&](int x) {
                for (int y = top; y < bottom; ++y)
                    if (white(x, y))
                        return true;
                return false;
            };
            while (letterRight + 1 < right && inkIn(letterRight + 1))
                ++letterRight;
            int capTop = bottom, capBottom = top;
            for (int y = top; y < bottom; ++y)
                for (int x = inkLeft; x <= letterRight; ++x)
                    if (white(x, y)) {
                        capTop = std::min(capTop, y);
                        capBottom = std::max(capBottom, y);
                    }
            return QSize(letterRight - inkLeft + 1, capBottom - capTop + 1);
        };
        const QSize messages = firstLetter(1), marks = firstLetter(4);
        EXPECT_TRUE(marks.height() > 3 && marks.width() > 2) << ppi;
        EXPECT_EQ(messages, marks) << ppi << ": " << messages.width() << "x" << messages.height() << " against " << marks.width()
                                   << "x" << marks.height();
    }
}
