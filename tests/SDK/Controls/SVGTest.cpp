/*
 * Checks TSVG from text to pixels: small documents are built in code, loaded with a variant name
 * and drawn on a white canvas, where the bounds of the non-white pixels and sample colours are
 * compared with worked-out numbers. A variant name picks a group of the colour table held in the
 * document's tint_colors comment. That group's colours replace those of the first group in the
 * text, and its options become a zoom string that gives a scale or insets. Several tests load one
 * TSVG repeatedly, so a load must replace what the previous one left behind.
 */
#include "SDK/Controls/SVG.h"
#include "SDK/Controls/VGPImageList.h"
#include "platform/ui/Resources.h"
#include "tests/SDK/Controls/ImageTestUtil.h"
#include "tests/support/UiHarness.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// A square document filling its whole drawing in one colour, with a colour table.
QString SquareDoc(const QString &aTint, const QString &aRootExtra = QString(), const QString &aColor = QStringLiteral("#000000"))
{
    // The three-argument arg() fills all places in one pass, so the percent signs of options such
    // as -s50% in the table are not taken for places. The default fill #000000 is the colour the
    // tables list first, which is what lets a variant recolour the square.
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\"%1>\r\n"
                          "<!-- tint_colors=\"%2\" -->\r\n<rect x=\"0\" y=\"0\" width=\"16\" height=\"16\" fill=\"%3\"/>\r\n</svg>")
        .arg(aRootExtra, aTint, aColor);
}

QImage Render(TSVG &aSvg, int aW, int aH)
{
    // White is the empty colour here: InkBounds is later asked for whatever differs from it, so a
    // drawing that leaves nothing behind gives empty bounds.
    QImage img(aW, aH, QImage::Format_ARGB32);
    img.fill(Qt::white);
    TBitmap bmp;
    bmp.SetImage(img);
    aSvg.RenderToCanvas(bmp.Canvas(), Rect(0, 0, aW, aH), -1);
    return bmp.Image();
}

TEST(SVGTest, VariantTableRewritesColoursBeforeParsing)
{
    struct TCase
    {
        // Want is the text expected after the table comment, and Zoom the option's value without
        // its dash, letter and percent sign, or empty when the group has no such option.
        const char *Table, *Text, *Variant, *Want, *Zoom;
    };
    // Colours pair up by position with the first group. In the swap row, replacing one colour
    // after the other would turn both into #65799E, so the text has to be rewritten in a single
    // pass. In the "dark" row, -s100% is taken out first, then #515D82 fills position one, the
    // empty entry repeats it in position two, and "none" goes in as it stands.
    const TCase cases[] = {
        // plain, case of the variant name ignored, the first group changes nothing
        {"def:#000000; red:#FF0000", "a#000000b", "RED", "a#FF0000b", ""},
        {"def:#000000; red:#FF0000", "a#000000b", "def", "a#000000b", ""},
        {"def:#000000; red:#FF0000", "a#000000b", "blue", "a#000000b", ""},
        // a swap: what was put in is not replaced again
        {"def:#65799E,#FFFFFF;inwhite:#FFFFFF,#65799E", "#65799E #FFFFFF", "inwhite", "#FFFFFF #65799E", ""},
        // X, empty ("the last value again") and "-" (unchanged)
        {"def:#AAAAAA,#BBBBBB,#CCCCCC;v:#123456,,-", "#AAAAAA #BBBBBB #CCCCCC", "v", "#123456 #123456 #CCCCCC", ""},
        {"def:#AAAAAA,#BBBBBB;v:#123456,=", "#AAAAAA #BBBBBB", "v", "#123456 #123456", ""},
        // options take no colour position; an option at the end keeps the rest
        {"def:#000000;small:-s50%", "#000000", "small", "#000000", "50"},
        {"def:#000000;small:-s50%;mrkrb:-s40_60_60%;mrklb:-s40_0_60%,#FF00FF", "#000000", "mrklb", "#FF00FF", "40_0_60"},
        {"def:#B2B2B2,#9D9D9C,#FFFFFF,#706F6F; dark:-s100%,#515D82,,none,#706F6F", "#B2B2B2 #9D9D9C #FFFFFF #706F6F",
         "dark", "#515D82 #515D82 none #706F6F", "100"},
        {"def:#000000;v:-x,-z70%", "#000000", "v", "#000000", "70"},
        // a malformed table changes nothing
        {"garbage", "#000000", "red", "#000000", ""},
    };
    for (const TCase &c : cases) {
        const QString text = QStringLiteral("<!-- tint_colors=\"%1\" -->%2").arg(QLatin1String(c.Table), QLatin1String(c.Text));
        QString zoom;
        const QString out = TSVG::ApplyTintColors(text, QLatin1String(c.Variant), zoom);
        // The table holds the same colours as the text, so the comparison starts behind the three
        // characters of the closing "-->" and leaves the table out.
        EXPECT_EQ(out.mid(out.indexOf(QLatin1String("-->")) + 3), QLatin1String(c.Want)) << c.Table << " " << c.Variant;
        EXPECT_EQ(zoom, QLatin1String(c.Zoom)) << c.Table << " " << c.Variant;
    }
    QString zoom;
    // Text without any table comes back unchanged, even when a variant is named.
    EXPECT_EQ(TSVG::ApplyTintColors(QStringLiteral("#000000"), QStringLiteral("red"), zoom), QStringLiteral("#000000"));
}

TEST(SVGTest, ZoomStringsGiveScaleAndInsets)
{
    TZoomMove z = ParseZoomMoveStr(QStringLiteral("70"));
    EXPECT_FLOAT_EQ(z.Scale, 0.7f);
    // A single number is a percentage for the scale; base 0 means there are no insets.
    EXPECT_EQ(z.Base, 0);
    z = ParseZoomMoveStr(QStringLiteral("40_60_60"));
    EXPECT_FLOAT_EQ(z.Scale, 1.0f);
    EXPECT_EQ(z.Base, 100);
    // The first number is the side of the square, then come its left and top insets, all in
    // hundredths. What remains on the right and at the bottom is 100 - 60 - 40 = 0.
    EXPECT_EQ(z.Offsets, Rect(60, 60, 0, 0));
    z = ParseZoomMoveStr(QStringLiteral("x_y"));
    // Parts that are not numbers count as zero insets.
    EXPECT_EQ(z.Offsets, Rect(0, 0, 0, 0));
    // Absurd numbers stay bounded instead of overflowing.
    z = ParseZoomMoveStr(QStringLiteral("-2147483648_2147483647_-2147483648"));
    EXPECT_GT(z.Offsets.Right, -1000000);
    TSVG svg;
    svg.LoadFromText(SquareDoc(QStringLiteral("def:#000000;v:-s-2147483648_5_5%"), QStringLiteral(" userPosDef=\"2147483647:-2147483648,2147483647,2147483647,1\"")),
                     QStringLiteral("v"));
    // Extreme values come from the variant's option and from the root attribute at once; loading
    // and drawing must both get through them, and no pixel is touched.
    EXPECT_TRUE(InkBounds(Render(svg, 16, 16), clWhite).IsEmpty());
}

TEST(SVGTest, PlacementVariantsLandWhereTheyShould)
{
    const QString table = QStringLiteral("def:#000000;small:-s50%;mrkrb:-s40_60_60%;mrklb:-s40_0_60%,#FF00FF");
    TSVG svg;
    // mrklb: magenta, bottom-left 40 % square of 100 px
    svg.LoadFromText(SquareDoc(table), QStringLiteral("mrklb"));
    ASSERT_FALSE(svg.IsEmpty());
    QImage img = Render(svg, 100, 100);
    // 40_0_60 on 100 pixels: left inset 0, top inset 60, side 40, so x runs from 0 to 40 and y
    // from 60 to 100, the right and bottom edges being exclusive.
    EXPECT_EQ(InkBounds(img, clWhite), Rect(0, 60, 40, 100));
    EXPECT_EQ(ColorAt(img, 20, 80), RGBColor(255, 0, 255));
    // small: half size, centred, colour kept
    svg.LoadFromText(SquareDoc(table), QStringLiteral("small"));
    img = Render(svg, 100, 100);
    // Half of 100 is 50, which leaves (100 - 50) / 2 = 25 on each side.
    EXPECT_EQ(InkBounds(img, clWhite), Rect(25, 25, 75, 75));
    EXPECT_EQ(ColorAt(img, 50, 50), clBlack);
    // a wide box: the centred square
    svg.LoadFromText(SquareDoc(table), QString());
    img = Render(svg, 40, 20);
    // The side is the smaller dimension, 20, and the spare width is halved: (40 - 20) / 2 = 10.
    // The 50 % scale of the previous load must be gone, or the square would be 10 pixels wide.
    EXPECT_EQ(InkBounds(img, clWhite), Rect(10, 0, 30, 20));
}

TEST(SVGTest, RootAttributesScaleAndPlaceTheDrawing)
{
    TSVG svg;
    svg.LoadFromText(SquareDoc(QString(), QStringLiteral(" userScaleDef=\"0.85\"")), QString());
    EXPECT_FLOAT_EQ(svg.UserKCanvasRender(), 0.85f);
    QImage img = Render(svg, 100, 100);
    const TRect ink = InkBounds(img, clWhite);
    // 0.85 of 100 pixels is 85, with a margin of 7.5 on each side; the half pixel is why both
    // checks allow a difference of 1.
    EXPECT_NEAR(ink.Width(), 85, 1);
    EXPECT_NEAR(ink.Left, 7, 1);
    // insets in sixteenths: 8,8,0,0 leaves the bottom-right quarter
    svg.LoadFromText(SquareDoc(QString(), QStringLiteral(" userPosDef=\"16:8,8,0\"")), QString());
    EXPECT_EQ(svg.UserOffsetBase(), 16);
    // The attribute gives the base before the colon and three insets after it; the fourth, left
    // out, counts as 0.
    EXPECT_EQ(svg.UserOffsets16(), Rect(8, 8, 0, 0));
    img = Render(svg, 64, 64);
    // 8 sixteenths of 64 pixels are 32, taken off the left and the top.
    EXPECT_EQ(InkBounds(img, clWhite), Rect(32, 32, 64, 64));
    // a variant's option overrides the root's
    svg.LoadFromText(SquareDoc(QStringLiteral("def:#000000;z:-z50%"), QStringLiteral(" userPosDef=\"16:8,8,0,0\"")),
                     QStringLiteral("z"));
    // Base 0 shows that the root's insets are dropped altogether, not combined with the variant's
    // 50 % scale.
    EXPECT_EQ(svg.UserOffsetBase(), 0);
    EXPECT_FLOAT_EQ(svg.UserKCanvasRender(), 0.5f);
}

TEST(SVGTest, OpacityFadesTheDrawing)
{
    TSVG svg;
    svg.LoadFromText(SquareDoc(QString()), QString());
    // Set after loading, so the opacity has to take effect when drawing, without another load.
    svg.SetSVGOpacity(0.5f);
    const QImage img = Render(svg, 20, 20);
    const QRgb c = img.pixel(10, 10);
    // Black at half opacity over white gives 255 * 0.5, about 128.
    EXPECT_NEAR(qRed(c), 128, 3);
}

TEST(SVGTest, OutlineIsTracedFromWhatIsDrawn)
{
    TSVG svg;
    svg.LoadFromText(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                                    "<rect x=\"0\" y=\"0\" width=\"8\" height=\"8\" fill=\"#000\"/></svg>"),
                     QString());
    // The 16-unit drawing goes into 32 pixels starting at 10, a factor of 2, so the 8-unit
    // rectangle covers 10 to 26 in both directions: 25 lies inside, 30 outside, and the width is
    // 16.
    const QPainterPath path = svg.GetTotalPath(QRectF(10, 10, 32, 32));
    EXPECT_TRUE(path.contains(QPointF(12, 12)));
    EXPECT_TRUE(path.contains(QPointF(25, 25)));
    EXPECT_FALSE(path.contains(QPointF(30, 30)));
    EXPECT_NEAR(path.boundingRect().width(), 16, 1);
}

TEST(SVGTest, NoSvgRootOrBrokenTextGivesAnEmptyDocument)
{
    TSVG svg;
    // In turn: well-formed markup with another root, a tag cut off in the middle, no text at all,
    // and control characters that XML does not allow.
    const QString bad[] = {
        QStringLiteral("<html><body/></html>"),
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect"),
        QStringLiteral(""),
        QStringLiteral("\x01\x02 not xml"),
    };
    for (const QString &text : bad) {
        svg.LoadFromText(text, QStringLiteral("red"));
        EXPECT_TRUE(svg.IsEmpty()) << text.toStdString();
        EXPECT_TRUE(svg.Source().isEmpty());
        // An empty document can still be drawn; it leaves the canvas as it was.
        EXPECT_TRUE(InkBounds(Render(svg, 16, 16), clWhite).IsEmpty());
    }
}

TEST(SVGTest, HostileDocumentsAreRefusedWithALogLine)
{
    TLogCapture log;
    TSVG svg;
    struct TCase
    {
        QString Text;
        const char *LogPart;
    };
    // Each entity repeats the one before ten times: a is 10 characters, b 100, and so on up to f
    // with 1,000,000, from a source of well under a thousand.
    const QString laughs = QStringLiteral(
        "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><text>&f;</text></svg>");
    // A data: address is no free pass: an SVG carried that way is refused like a file path, while
    // the PNG further down is accepted. The last document is well-formed and holds 5,242,880
    // spaces, so its length alone is the reason for refusal.
    const TCase cases[] = {
        {QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"16\" "
                        "height=\"16\"><image xlink:href=\"file:///etc/passwd\" width=\"16\" height=\"16\"/></svg>"),
         "outside reference"},
        {QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><image href=\"../secret.png\" "
                        "width=\"16\" height=\"16\"/></svg>"),
         "outside reference"},
        {QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><image href=\"data:image/svg+xml;"
                        "base64,PHN2Zy8+\" width=\"16\" height=\"16\"/></svg>"),
         "outside reference"},
        {laughs, "TSVG.LoadFromText no image"},
        {QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\">") + QString(5 * 1024 * 1024, QLatin1Char(' ')) +
             QStringLiteral("</svg>"),
         "too long"},
    };
    for (const TCase &c : cases) {
        // Cleared before each load, so that a message from an earlier case cannot satisfy this
        // one.
        log.Clear();
        svg.LoadFromText(c.Text, QString());
        EXPECT_TRUE(svg.IsEmpty());
        EXPECT_TRUE(log.Text().contains(QLatin1String(c.LogPart))) << log.Text().toStdString();
    }
    // A document pointing inside itself is fine.
    svg.LoadFromText(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                                    "width=\"16\" height=\"16\"><defs><rect id=\"r\" width=\"16\" height=\"16\"/></defs>"
                                    "<use xlink:href=\"#r\"/></svg>"),
                     QString());
    EXPECT_FALSE(svg.IsEmpty());
    // A shape inside defs is not drawn by itself, so ink here proves that the reference to #r was
    // followed.
    EXPECT_FALSE(InkBounds(Render(svg, 16, 16), clWhite).IsEmpty());
    // So is a picture carried inside it.
    svg.LoadFromText(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                                    "width=\"16\" height=\"16\"><image xlink:href=\"data:image/png;"
                                    "base64,%1\" width=\"16\" height=\"16\"/></svg>")
                         .arg(QString::fromLatin1(EncodeImage(FilledImage(4, 4), "PNG").toBase64())),
                     QString());
    EXPECT_FALSE(svg.IsEmpty());
    // The 4 by 4 picture is stretched over the whole 16 by 16 drawing, so its colour shows in the
    // middle.
    EXPECT_EQ(ColorAt(Render(svg, 16, 16), 8, 8), RGBColor(200, 40, 40));
}

TEST(SVGTest, ResourceNamesCarryTheVariant)
{
    InitControlsImageResources();
    TSVG svg;
    svg.LoadFromResourceName(QStringLiteral("SVG_CLOSE_X$RED"));
    // The part behind the $ is kept as the variant, in the case it was written.
    EXPECT_EQ(svg.UserTintParam(), QStringLiteral("RED"));
    EXPECT_TRUE(svg.Source().contains(QLatin1String("stroke=\"#FF0000\"")));
    // An unknown name throws, unlike unusable text, which quietly leaves an empty document.
    EXPECT_THROW(svg.LoadFromResourceName(QStringLiteral("SVG_NO_SUCH_IMAGE")), EResNotFound);
    // Line breaks come back as CR LF, a byte-order mark is skipped.
    svg.LoadFromData(QByteArray("\xEF\xBB\xBF<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"2\">\n</svg>\n"),
                     QString());
    // The line break at the very end is dropped, not converted.
    EXPECT_EQ(svg.Source(), QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"2\">\r\n</svg>"));
    EXPECT_EQ(svg.Width(), 4);
    EXPECT_EQ(svg.Height(), 2);
}

} // namespace
