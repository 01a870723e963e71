/*
 * Checks the pictures built into the program as resources. ReadFrame draws a nine-patch on white
 * and scans its one-pixel border for black markers: the top and left edges give the stretch range,
 * the bottom and right edges the content margins. The first test compares one bubble with exact
 * numbers, then holds the whole set to looser rules; the second checks the size and corner colour
 * of icon strips. Both tests call InitControlsImageResources before loading a picture.
 */
#include "SDK/Controls/VGPImageList.h"
#include "platform/ui/Resources.h"
#include "tests/support/UiHarness.h"

#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// The frame of a nine-patch read as the drawer reads it: rendered on white, a marker is
// pure black.
struct TNinePatchFrame
{
    int StartX = -1, EndX = -1, StartY = -1, EndY = -1;
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Stretch ranges are in pixels of the whole picture, margins are counted from inside the border.
// An edge without markers leaves -1 in the range or 0 in the margins.
TNinePatchFrame ReadFrame(const QImage &aImage)
{
    // A transparent pixel may hold zero in its colour bits and would pass for black if read
    // straight from aImage.
    QImage onWhite(aImage.size(), QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    {
        QPainter p(&onWhite);
        p.drawImage(0, 0, aImage);
    }
    const auto marker = [&onWhite](int x, int y) { return (onWhite.pixel(x, y) & 0xFFFFFF) == 0; };
    TNinePatchFrame f;
    const int w = onWhite.width(), h = onWhite.height();
    for (int x = 0; x < w; ++x)
        if (marker(x, 0)) {
            f.StartX = f.EndX = x;
            while (f.EndX + 1 < w && marker(f.EndX + 1, 0))
                ++f.EndX;
            break;
        }
    for (int y = 0; y < h; ++y)
        if (marker(0, y)) {
            f.StartY = f.EndY = y;
            while (f.EndY + 1 < h && marker(0, f.EndY + 1))
                ++f.EndY;
            break;
        }
    for (int x = 1; x < w; ++x)
        if (marker(x, h - 1)) {
            // Less one for the border: a first marker at x = 13 gives 12.
            f.Left = x - 1;
            break;
        }
    for (int x = w - 1; x >= 1; --x)
        if (marker(x, h - 1)) {
            // In a picture 39 wide, a last marker at x = 31 gives 39 - 31 - 2 = 6; the 2 stands
            // for the marker itself and the border column.
            f.Right = w - x - 2;
            break;
        }
    for (int y = 1; y < h; ++y)
        if (marker(w - 1, y)) {
            f.Top = y - 1;
            break;
        }
    for (int y = h - 1; y >= 1; --y)
        if (marker(w - 1, y)) {
            f.Bottom = h - y - 2;
            break;
        }
    return f;
}

TEST(ImageResourcesTest, MessageBubblesCarryTheirStretchAndContentMarkers)
{
    InitControlsImageResources();
    const QImage in1 = QImage::fromData(LoadResourceData(QStringLiteral("BG_INCOMMING_MSG1_9PNG"), RT_RCDATA));
    ASSERT_EQ(in1.size(), QSize(39, 37));
    const TNinePatchFrame f = ReadFrame(in1);
    EXPECT_EQ(f.StartX, 24);
    EXPECT_EQ(f.EndX, 24);
    EXPECT_EQ(f.StartY, 22);
    EXPECT_EQ(f.EndY, 22);
    EXPECT_EQ(Rect(f.Left, f.Top, f.Right, f.Bottom), Rect(12, 12, 6, 6));
    // The stretch pixel is part of a solid body: the centre can be filled with one colour.
    EXPECT_EQ(qAlpha(in1.pixel(24, 22)), 255);
    EXPECT_EQ(in1.pixel(24, 22), in1.pixel(20, 15));
    // Every bubble: one stretch pixel each way, content inside the picture.
    int count = 0;
    for (const QString &name : QDir(QStringLiteral(":/RCDATA")).entryList()) {
        if (!name.endsWith(QLatin1String("_9PNG")))
            continue;
        ++count;
        const QImage img = QImage::fromData(LoadResourceData(name, RT_RCDATA));
        const TNinePatchFrame g = ReadFrame(img);
        EXPECT_EQ(g.StartX, g.EndX) << name.toStdString();
        EXPECT_EQ(g.StartY, g.EndY) << name.toStdString();
        // With no marker StartX and EndX are both -1 and compare equal, so this line is what
        // catches a missing one.
        EXPECT_GT(g.StartX, 0) << name.toStdString();
        EXPECT_GT(g.Left + g.Right, 0) << name.toStdString();
        EXPECT_EQ(g.Top, 12) << name.toStdString();
    }
    // Without the count an empty directory would pass, as the loop would check nothing.
    EXPECT_EQ(count, 10);
    EXPECT_TRUE(ResourceExists(QStringLiteral("BG_CLOUDS"), RT_RCDATA));
}

TEST(ImageResourcesTest, StripsAreSquareCellsOnMagenta)
{
    InitControlsImageResources();
    const struct
    {
        const char *Name;
        int Cells, Side;
    } samples[] = {{"CATALOG_MAIN", 15, 16}, {"LINE_STATUSES", 6, 16}, {"PHONE_ACT_21X21", 4, 21}, {"PHONE_DIOD_24X24", 5, 24},
                   {"BTN_ABOUT", 1, 16}, {"VPNSTATUS", 5, 20}};
    for (const auto &s : samples) {
        const QImage img = QImage::fromData(LoadResourceData(QLatin1String(s.Name), RT_BITMAP));
        // CATALOG_MAIN, 15 cells of 16, must measure 240 by 16.
        EXPECT_EQ(img.size(), QSize(s.Cells * s.Side, s.Side)) << s.Name;
        EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, 0xFF00FFu) << s.Name;
    }
    EXPECT_GE(QDir(QStringLiteral(":/BITMAP")).entryList().size(), 70);
}

} // namespace
