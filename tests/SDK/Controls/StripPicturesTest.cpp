#include "SDK/Controls/VGPImageList.h"
#include "platform/ui/Resources.h"
#include "tests/support/UiHarness.h"

#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

struct TStrip
{
    QString Name;
    QImage Pixels;
    int Cells = 0;
    int Side = 0;
};

std::vector<TStrip> AllStrips()
{
    InitControlsImageResources();
    std::vector<TStrip> out;
    for (const QString &name : QDir(QStringLiteral(":/BITMAP")).entryList()) {
        // The smiley strip and the emoji sheet are pictures, not control states: the sheet is
        // laid out in columns, the smiley strip keeps blank spare cells, and their own tests
        // check them and their vector forms.
        if (name == QLatin1String("SMILES") || name == QLatin1String("EMOJI"))
            continue;
        TStrip s;
        s.Name = name;
        s.Pixels = QImage::fromData(LoadResourceData(name, RT_BITMAP)).convertToFormat(QImage::Format_RGB32);
        s.Side = s.Pixels.height();
        s.Cells = s.Side > 0 ? s.Pixels.width() / s.Side : 0;
        out.push_back(s);
    }
    return out;
}

// Which pixels of a cell are picture: not magenta in the bitmap, or at least half opaque in
// a vector drawing.
std::vector<bool> BitmapMask(const TStrip &aStrip, int aCell)
{
    std::vector<bool> m(aStrip.Side * aStrip.Side);
    for (int y = 0; y < aStrip.Side; ++y)
        for (int x = 0; x < aStrip.Side; ++x)
            m[y * aStrip.Side + x] = (aStrip.Pixels.pixel(aCell * aStrip.Side + x, y) & 0xFFFFFF) != 0xFF00FF;
    return m;
}

std::vector<bool> AlphaMask(const QImage &aImage)
{
    std::vector<bool> m(aImage.width() * aImage.height());
    for (int y = 0; y < aImage.height(); ++y)
        for (int x = 0; x < aImage.width(); ++x)
            m[y * aImage.width() + x] = qAlpha(aImage.pixel(x, y)) >= 128;
    return m;
}

int CountDifferent(const std::vector<bool> &a, const std::vector<bool> &b)
{
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += a[i] != b[i];
    return n;
}

TEST(StripPicturesTest, EveryStripHasAVectorFormOfTheSamePictures)
{
    const std::vector<TStrip> strips = AllStrips();
    ASSERT_GE(strips.size(), 70u);
    for (const TStrip &s : strips) {
        SCOPED_TRACE(s.Name.toStdString());
        ASSERT_GT(s.Cells, 0);
        EXPECT_TRUE(ResourceExists(s.Name, RT_BITMAP_SVG));
        for (int c = 0; c < s.Cells; ++c) {
            const std::vector<bool> bits = BitmapMask(s, c);
            const QImage vec = RenderStripCellVector(s.Name, c, s.Side, s.Side);
            ASSERT_FALSE(vec.isNull()) << c;
            const std::vector<bool> shape = AlphaMask(vec);
            int inBoth = 0, inEither = 0;
            for (size_t i = 0; i < bits.size(); ++i) {
                inBoth += bits[i] && shape[i];
                inEither += bits[i] || shape[i];
            }
            // Something is drawn, and both forms draw the same shape (edges may differ by a pixel).
            EXPECT_GT(inBoth, 3) << c;
            EXPECT_GE(inBoth * 10, inEither * 7) << c;
        }
        EXPECT_TRUE(RenderStripCellVector(s.Name, s.Cells, s.Side, s.Side).isNull());
    }
    EXPECT_TRUE(RenderStripCellVector(QStringLiteral("NO_SUCH_STRIP"), 0, 16, 16).isNull());
}

TEST(StripPicturesTest, EveryCellOfAStripShowsItsOwnState)
{
    for (const TStrip &s : AllStrips()) {
        for (int a = 0; a < s.Cells; ++a)
            for (int b = a + 1; b < s.Cells; ++b) {
                const QImage ca = s.Pixels.copy(a * s.Side, 0, s.Side, s.Side);
                const QImage cb = s.Pixels.copy(b * s.Side, 0, s.Side, s.Side);
                EXPECT_NE(ca, cb) << s.Name.toStdString() << " cells " << a << " and " << b;
            }
    }
}

// The search button, the e-mail button and the phone pictures have shapes of their own,
// not one shape in other colours.
TEST(StripPicturesTest, DifferentThingsHaveDifferentShapes)
{
    std::map<QString, TStrip> byName;
    for (const TStrip &s : AllStrips())
        byName[s.Name] = s;
    const std::pair<const char *, int> cells[] = {{"BTN_SEARCH", 0},  {"E_MAIL", 0},      {"PHONE_TUBES", 2}, {"PHONE_TYPES", 3},
                                                  {"PHONE_KEYPAD", 0}, {"BTN_SETTINGS", 0}, {"CATALOG_MAIN", 1}, {"LINE_STATUSES", 1}};
    for (size_t i = 0; i < std::size(cells); ++i)
        for (size_t j = i + 1; j < std::size(cells); ++j) {
            const TStrip &a = byName.at(QLatin1String(cells[i].first));
            const TStrip &b = byName.at(QLatin1String(cells[j].first));
            EXPECT_GE(CountDifferent(BitmapMask(a, cells[i].second), BitmapMask(b, cells[j].second)), 40)
                << cells[i].first << " " << cells[j].first;
        }
}

TEST(StripPicturesTest, ACellShownLargerIsDrawnFromItsVectorForm)
{
    FreeVGPImageContainer();
    TVGPImageContainer *store = GetVGPImageContainer();
    const Integer index = store->getImageIndex(QStringLiteral("BM0_BTN_ABOUT"));
    EXPECT_EQ(store->getImgSize(index, 16), (TSize{16, 16}));
    const auto draw = [&](int aSide) {
        TBitmap bmp(aSide, aSide);
        bmp.Canvas().Brush().SetColor(clWhite);
        bmp.Canvas().FillRect(Rect(0, 0, aSide, aSide));
        store->_DrawIn(bmp.Canvas(), Rect(0, 0, aSide, aSide), index, -1, 1);
        return bmp.Image().convertToFormat(QImage::Format_RGB32);
    };
    // At its own size: the bitmap, pixel for pixel (magenta gone).
    const QImage own = draw(16);
    const QImage strip = QImage::fromData(LoadResourceData(QStringLiteral("BTN_ABOUT"), RT_BITMAP)).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const QRgb px = strip.pixel(x, y);
            EXPECT_EQ(own.pixel(x, y), (px & 0xFFFFFF) == 0xFF00FF ? qRgb(255, 255, 255) : px) << x << "," << y;
        }
    // At 150 %: the vector drawing at 24 pixels, with smooth edges, not the 16 pixels stretched.
    const QImage at24 = draw(24);
    QImage expected(24, 24, QImage::Format_RGB32);
    expected.fill(Qt::white);
    {
        QPainter p(&expected);
        p.drawImage(0, 0, RenderStripCellVector(QStringLiteral("BTN_ABOUT"), 0, 24, 24));
    }
    EXPECT_EQ(at24, expected);
    // ... which is not the 16 pixels stretched: that one is blurred and stepped at the edges.
    const QImage stretched = own.scaled(24, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int differ = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            const QRgb a = at24.pixel(x, y), b = stretched.pixel(x, y);
            differ += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 48;
        }
    EXPECT_GT(differ, 30);
    FreeVGPImageContainer();
}

} // namespace
