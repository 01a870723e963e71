#include "tools/gallery/Gallery.h"

#include "platform/ui/Graphics.h"
#include "tests/support/UiHarness.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

const kytgallery::TFixture &Fixture(const QString &aName)
{
    for (const auto &f : kytgallery::Fixtures())
        if (f.Name == aName)
            return f;
    throw std::runtime_error("no fixture");
}

TEST(GalleryTest, EveryFixtureRendersLargerAtHigherDensity)
{
    for (const auto &f : kytgallery::Fixtures()) {
        SCOPED_TRACE(f.Name.toStdString());
        const QImage at96 = kytgallery::RenderFixture(f, 96);
        const QImage at144 = kytgallery::RenderFixture(f, 144);
        ASSERT_FALSE(at96.isNull());
        // Forms scale exactly; the hint window measures its scaled text, so about.
        EXPECT_GT(at144.width(), at96.width() * 13 / 10);
        EXPECT_GT(at144.height(), at96.height() * 13 / 10);
        // Something is drawn: not one flat colour.
        EXPECT_FALSE(InkBounds(at144, ColorAt(at144, 0, 0)).IsEmpty());
    }
}

TEST(GalleryTest, AlignmentFixtureKeepsItsStripsAtEachDensity)
{
    for (int ppi : {96, 144, 192}) {
        const QImage img = kytgallery::RenderFixture(Fixture(QStringLiteral("Alignment")), ppi);
        const auto px = [ppi](int v) { return MulDiv(v, ppi, 96); };
        EXPECT_EQ(img.width(), px(300));
        // The client panel is white in the middle; the side strips are button face.
        EXPECT_EQ(ColorAt(img, px(150), px(60)), clWhite) << ppi;
        EXPECT_EQ(ColorAt(img, px(20), px(100)), ColorToRGB(clBtnFace)) << ppi;
        EXPECT_EQ(ColorAt(img, px(64) + 4, px(100)), clWhite) << ppi; // just right of the left strip
    }
}

TEST(GalleryTest, WritesOnePngPerFixtureAndDensity)
{
    QTemporaryDir dir;
    QStringList written;
    QString error;
    ASSERT_TRUE(kytgallery::RenderAll(dir.path(), {96, 120}, written, error)) << error.toStdString();
    EXPECT_EQ(written.size(), static_cast<qsizetype>(kytgallery::Fixtures().size() * 2));
    EXPECT_TRUE(written.contains(QStringLiteral("Canvas@120.png")));
    QImage back;
    ASSERT_TRUE(back.load(QDir(dir.path()).filePath(QStringLiteral("Panel@120.png"))));
    EXPECT_EQ(back.width(), 325);
}

} // namespace
