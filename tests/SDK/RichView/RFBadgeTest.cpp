// Counter badges on items (texts and colours by blink phase, clamped counts, the dot) and
// the picture leaf.
#include "SDK/RichView/RFBadge.h"
#include "SDK/RichView/RFStatic.h"
#include "tests/SDK/RichView/RFTestKit.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QBuffer>

using namespace rftest;
using kyttest::ColorAt;

// Phase and options alone decide the outcome here: no item is passed, so the checks cover what the
// badge computes and not what it does to an item.
TEST(RFBadgeTest, TheImportantCountAlternatesWithTheNormalOneByBlinkPhase)
{
    TRFBadgeInfo badge;
    EXPECT_EQ(badge.BadgeOptions(), unsigned(rfbAutoBlinkImportant));
    // The normal count is 3 and the important one 2; they differ so that a text tells which count
    // it came from.
    badge.setBadgeInfo(3, 2, nullptr);
    const TRFBadgeLooks looks;
    // The "on" half: the important count in its colours, the normal one keeps the width.
    ASSERT_TRUE(badge.getImportantShown(true));
    TRFBadgeTexts on = badge.getBadgeTexts(true);
    EXPECT_EQ(on.Main, QStringLiteral("2"));
    EXPECT_EQ(on.Second, QStringLiteral("3"));
    EXPECT_EQ(badge.getBadgeColors(true).FillColor, RGBColor(254, 254, 0));
    EXPECT_EQ(badge.getBadgeColors(true).FontColor, RGBColor(80, 45, 24));
    // The "off" half: the normal count in the normal colours.
    ASSERT_FALSE(badge.getImportantShown(false));
    TRFBadgeTexts off = badge.getBadgeTexts(false);
    EXPECT_EQ(off.Main, QStringLiteral("3"));
    EXPECT_EQ(off.Second, QStringLiteral("2"));
    EXPECT_EQ(badge.getBadgeColors(false).FillColor, RGBColor(24, 45, 80));
    EXPECT_EQ(badge.getBadgeColors(false).StrokeWidth, 1);
    // Without blinking the important count stays.
    badge.setBadgeOptions(nullptr, 0);
    // Options of 0 drop rfbAutoBlinkImportant, so the phase no longer matters: false, which gave
    // the normal 3 above, now gives the important 2.
    EXPECT_TRUE(badge.getImportantShown(false));
    EXPECT_EQ(badge.getShownCount(false), 2);
    // On white the normal badge has no stroke.
    badge.setBadgeOptions(nullptr, rfbWhiteBg);
    EXPECT_EQ(badge.getBadgeColors(false).StrokeWidth, 0);
    badge.setBadgeOptions(nullptr, rfbOnlyDot);
    EXPECT_TRUE(badge.getBadgeTexts(true).Main.isEmpty());
    EXPECT_TRUE(badge.getBadgeTexts(true).Second.isEmpty());
}

TEST(RFBadgeTest, CountsAreClampedAndTheItemFollowsThem)
{
    TTree t;
    TFixedItem *item = AddFixed(t.Root.get(), 20, 10);
    // Cleared first, so that finding the flag below proves setBadgeInfo set it.
    item->Exclude(dipChanged);
    // The two arguments are the X and Y offsets, read back at the end to show that later count and
    // option changes leave them alone.
    TRFBadgeInfo badge(2, -3);
    badge.setBadgeInfo(70000, 0, item);
    // Counts are held to the signed 16-bit range, so 70000 becomes 32767 instead of wrapping
    // round.
    EXPECT_EQ(badge.BadgeValue(), 32767);
    EXPECT_TRUE(item->Has(dipChanged));
    // With an important count of 0 there is nothing to alternate with, so the default blink option
    // alone does not mark the item.
    EXPECT_FALSE(item->Has(dipBlinkBadge));
    badge.setBadgeInfo(-70000, 4, item);
    EXPECT_EQ(badge.BadgeValue(), -32768);
    EXPECT_TRUE(item->Has(dipBlinkBadge));
    // Unchanged counts leave the item alone.
    item->Exclude(dipChanged);
    // The badge now reports -32768 while the caller passes -70000 again. The comparison has to
    // treat these as equal; a raw one would mark the item changed on each repeated call.
    badge.setBadgeInfo(-70000, 4, item);
    EXPECT_FALSE(item->Has(dipChanged));
    // The blink mark goes with the option.
    badge.setBadgeOptions(item, 0);
    // The important count is still 4; dropping the option is enough to remove the mark.
    EXPECT_FALSE(item->Has(dipBlinkBadge));
    EXPECT_EQ(badge.BadgeXOffset(), 2);
    EXPECT_EQ(badge.BadgeYOffset(), -3);
}

TEST(RFBadgeTest, TheSharedSettingsHaveNoOffsetsAndSuitWhiteBackgrounds)
{
    TRFBadgeInfo *def = DefaultBadgeInfo();
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->BadgeXOffset(), 0);
    EXPECT_EQ(def->BadgeYOffset(), 0);
    EXPECT_TRUE(def->BadgeOptions() & rfbWhiteBg);
}

TEST(RFBadgeTest, ABadgeIsDrawnInThePhasesColoursAndADotWithoutText)
{
    struct TCase
    {
        TRFBadgeOptions Options;
        bool BlinkOn;
        TColor Fill;
    };
    const TCase cases[] = {
        {rfbAutoBlinkImportant, true, RGBColor(254, 254, 0)},
        {rfbAutoBlinkImportant, false, RGBColor(24, 45, 80)},
        {rfbOnlyDot, true, RGBColor(254, 254, 0)},
    };
    for (const TCase &c : cases) {
        TBitmap bmp(60, 40);
        bmp.Canvas().Brush().SetColor(clWhite);
        bmp.Canvas().FillRect(Rect(0, 0, 60, 40));
        // The X offset of 4 and the point's 26 make 30, the middle of the 60 pixel bitmap, where
        // the window for white text below is centred.
        TRFBadgeInfo badge(4, 0);
        badge.setBadgeOptions(nullptr, c.Options);
        badge.setBadgeInfo(3, 2, nullptr);
        TDrawRec rec;
        // Drawing takes the phase from the draw record, not from a clock, so both halves can be
        // tested directly.
        rec.showBlinkState = c.BlinkOn;
        badge.DrawBadge(nullptr, bmp.Canvas(), rec, Point(26, 20), nullptr);
        // The fill shows round the text; the text is dark on yellow, white on blue.
        int fill = 0;
        int text = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                const QColor px = bmp.Image().pixelColor(x, y);
                fill += ColorAt(bmp.Image(), x, y) == c.Fill;
                // Dark text can be counted anywhere: its colour (80, 45, 24) has lightness 52,
                // while the yellow fill has 127 and stays above the limit of 110. White text looks
                // like the background, so it is counted just in the window x 16 to 44, y 13 to 27.
                text += c.BlinkOn ? px.lightness() < 110 : px.lightness() > 200 && px.blue() > 200 && px.red() > 200 && x > 15 && x < 45 && y > 12 && y < 28;
            }
        EXPECT_GT(fill, 20) << c.Options << c.BlinkOn;
        EXPECT_EQ(ColorAt(bmp.Image(), 5, 5), clWhite);
        if (c.Options & rfbOnlyDot)
            EXPECT_EQ(text, 0) << "a dot has no text";
        else
            EXPECT_GT(text, 3) << c.BlinkOn;
    }
}

TEST(RFBadgeTest, APictureLeafWithoutPictureIs16By16AndDrawsNothing)
{
    TTree t;
    TRFIGPImage *empty = TRFIGPImage::addGPImageFromSourceData(t.Root.get(), QString());
    EXPECT_EQ(empty->Graphic(), nullptr);
    EXPECT_EQ(empty->GetWidth(), 16);
    EXPECT_EQ(empty->GetHeight(), 16);
    // "@" is outside the base64 alphabet, so no image can be decoded; the leaf is still created,
    // without a graphic.
    TRFIGPImage *broken = TRFIGPImage::addGPImageFromSourceData(t.Root.get(), QStringLiteral("data:image/png;base64,@@@"));
    EXPECT_EQ(broken->Graphic(), nullptr);

    // A size other than 16 by 16 shows that the leaf measures the picture and not its fallback.
    QImage img(24, 10, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    // PNG is lossless, so the red survives exactly and can be compared by equality below.
    img.save(&buf, "PNG");
    const QString url = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    TRFIGPImage *pic = TRFIGPImage::addGPImageFromSourceData(t.Root.get(), url);
    EXPECT_EQ(pic->GetWidth(), 24);
    EXPECT_EQ(pic->GetHeight(), 10);

    // Drawn on white: the leaf with a picture leaves its red, the ones without leave nothing.
    t.Format(200);
    auto redDrawnBy = [](TRFItem *aItem) {
        TBitmap bmp(200, 60);
        bmp.Canvas().Brush().SetColor(clWhite);
        bmp.Canvas().FillRect(Rect(0, 0, 200, 60));
        aItem->Draw(bmp.Canvas(), TDrawRec());
        int red = 0;
        int other = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 200; ++x) {
                const TColor c = ColorAt(bmp.Image(), x, y);
                red += c == RGBColor(255, 0, 0);
                // Counts what is neither red nor background, so a frame, a placeholder or smoothed
                // edges would show up.
                other += c != RGBColor(255, 0, 0) && c != clWhite;
            }
        return std::pair{red, other};
    };
    // Exactly 24 * 10 = 240 red pixels and no others: the picture is drawn unscaled.
    EXPECT_EQ(redDrawnBy(pic), (std::pair{24 * 10, 0}));
    EXPECT_EQ(redDrawnBy(empty), (std::pair{0, 0}));
    EXPECT_EQ(redDrawnBy(broken), (std::pair{0, 0}));
    pic->Exclude(dipChanged);
    // Loading an empty source drops the earlier picture, returns the leaf to 16 by 16 and marks it
    // changed so that it is laid out again.
    pic->loadFromSourceData(QString());
    EXPECT_TRUE(pic->Has(dipChanged));
    EXPECT_EQ(pic->GetWidth(), 16);
    EXPECT_TRUE(empty->Has(dipSameAsPrew));
    EXPECT_FALSE(empty->Has(dipLineStarted));
}
