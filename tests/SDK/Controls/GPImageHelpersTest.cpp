/*
 * Checks the image, font and text helpers by feeding them pictures built in memory and measuring
 * what comes back. The shrinking tests first check the size rule as plain arithmetic, then send
 * files and streams through the full path and decode the JPEG that results. Damaged or oversized
 * input must end in an error code, a null image and a log line. The drawing tests paint on a white
 * bitmap and read single pixels or the bounds of all ink, so the canvas has to be white again
 * before a new measurement.
 */
#include "SDK/Controls/GPImageHelpers.h"
#include "platform/ui/Resources.h"
#include "tests/SDK/Controls/ImageTestUtil.h"
#include "tests/support/UiHarness.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

quint32 Crc32(const QByteArray &aBytes)
{
    quint32 crc = 0xFFFFFFFF;
    for (char ch : aBytes) {
        crc ^= static_cast<quint8>(ch);
        // Eight shifts, one for each bit of the byte. When the low bit is 1, 0u - 1 is a mask of
        // all ones and the polynomial is mixed in; when it is 0 the mask is 0 and only the shift
        // remains.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A valid PNG whose header claims aW x aH.
QByteArray PngClaiming(quint32 aW, quint32 aH)
{
    // The pixel data stays that of a 1 x 1 picture; only the header is altered. A PNG starts with
    // 8 signature bytes and a 4-byte chunk length, so the chunk type is at 12, the width at 16 and
    // the height at 20, both big-endian.
    QByteArray png = EncodeImage(FilledImage(1, 1), "PNG");
    const auto put = [&png](int aAt, quint32 aValue) {
        for (int i = 0; i < 4; ++i)
            png[aAt + i] = static_cast<char>((aValue >> (24 - 8 * i)) & 0xFF);
    };
    put(16, aW);
    put(20, aH);
    // Must come after both sizes are written: the checksum covers the 4 type bytes and 13 data
    // bytes from offset 12, and lies right behind them at 12 + 17 = 29. With a stale checksum a
    // decoder could refuse the file before looking at the claimed size.
    put(29, Crc32(png.mid(12, 17)));
    return png;
}

QSize JpegSize(const TMemoryStream &aOut)
{
    // Bytes that do not decode give a null image of size 0 x 0, so comparing the size also proves
    // that the output is a readable picture.
    const QImage img = QImage::fromData(aOut.Bytes(), "JPEG");
    return img.size();
}

class GPImageHelpersTest : public ::testing::Test
{
protected:
    QString File(const QString &aName, const QByteArray &aBytes)
    {
        const QString path = FDir.path() + QLatin1Char('/') + aName;
        WriteAll(path, aBytes);
        return path;
    }
    // Removed with its files when the fixture is destroyed. Each test gets its own fixture, so
    // file names need to differ only within one test.
    QTemporaryDir FDir;
};

TEST_F(GPImageHelpersTest, ShrinkingFollowsTheSizeTable)
{
    // The rule alone, then real files and streams through JPEG.
    struct TCase
    {
        int W, H, MaxW, MaxH;
        bool Fix;
        int WantW, WantH;
    };
    // The smaller of the two ratios wins and fractions are cut: 4000 x 3000 into 600 x 200 scales
    // by 200/3000, giving 266.67, so 266 wide. With Fix a small picture also grows, 100 x 50 by 4
    // to 400 x 200; without it 800 x 600 stays as it is.
    const TCase rule[] = {
        {3200, 1600, 1600, 1600, false, 1600, 800}, {4000, 3000, 600, 200, true, 266, 200},
        {100, 50, 600, 200, true, 400, 200},       {1000, 4000, 1600, 1600, false, 400, 1600},
        {800, 600, 1600, 1600, false, 800, 600},   {3000, 100, 600, 200, true, 600, 20},
    };
    for (const TCase &c : rule)
        EXPECT_EQ(ResizeTargetSize(c.W, c.H, c.MaxW, c.MaxH, c.Fix), TSize(c.WantW, c.WantH)) << c.W << "x" << c.H;

    TMemoryStream out;
    ASSERT_EQ(ResizeImageFileToStream1600(File(QStringLiteral("a.png"), EncodeImage(FilledImage(3200, 1600), "PNG")), out), 0);
    EXPECT_EQ(JpegSize(out), QSize(1600, 800));
    TMemoryStream out2;
    // Only the height 200 is passed, yet the results match the 600 x 200 rows with Fix set,
    // enlargement included.
    ASSERT_EQ(ResizeImageFileToStream(File(QStringLiteral("b.jpg"), EncodeImage(FilledImage(4000, 3000), "JPEG")), 200, out2), 0);
    EXPECT_EQ(JpegSize(out2), QSize(266, 200));
    TMemoryStream in3, out3;
    in3.WriteBytes(EncodeImage(FilledImage(100, 50), "PNG"));
    ASSERT_EQ(ResizeImageStreamToStream(&in3, 200, out3), 0);
    EXPECT_EQ(JpegSize(out3), QSize(400, 200));
    TMemoryStream in4, out4;
    in4.WriteBytes(EncodeImage(FilledImage(1000, 4000), "PNG"));
    ASSERT_EQ(ResizeImageStreamToStream1600(&in4, out4), 0);
    EXPECT_EQ(JpegSize(out4), QSize(400, 1600));
    // The colour survives.
    const QImage back = QImage::fromData(out4.Bytes(), "JPEG");
    // The middle of the 400 x 1600 result. JPEG is lossy, hence the tolerance.
    EXPECT_NEAR(qRed(back.pixel(200, 800)), 200, 4);
}

TEST_F(GPImageHelpersTest, ShrinkingReportsErrorCodes)
{
    TLogCapture log;
    TMemoryStream out;
    // The codes tell the causes apart: -4 for a missing file, a null stream or an empty one, -2
    // for a target size of 0 even with a good picture, -7 for bytes that give no image.
    EXPECT_EQ(ResizeImageFileToStream(FDir.path() + QStringLiteral("/missing.jpg"), 200, out), -4);
    EXPECT_EQ(ResizeImageFileToStream(File(QStringLiteral("ok.png"), EncodeImage(FilledImage(10, 10), "PNG")), 0, out), -2);
    EXPECT_EQ(ResizeImageFileToStream(File(QStringLiteral("junk.jpg"), QByteArray("not a picture at all")), 200, out), -7);
    EXPECT_EQ(ResizeImageStreamToStream(nullptr, 200, out), -4);
    TMemoryStream empty;
    EXPECT_EQ(ResizeImageStreamToStream1600(&empty, out), -4);
    // The same stream went through every failing call, so a failure must leave the output
    // unwritten.
    EXPECT_EQ(out.Size(), 0);

    // Hostile and damaged pictures: no image, a log line, never a crash.
    const QByteArray jpeg = EncodeImage(FilledImage(64, 64), "JPEG");
    const QByteArray png = EncodeImage(FilledImage(64, 64), "PNG");
    const struct
    {
        const char *Name;
        QByteArray Bytes;
    } hostile[] = {
        {"cut.jpg", jpeg.left(jpeg.size() / 2)},
        {"cut.png", png.left(png.size() / 2)},
        {"huge.png", PngClaiming(100000, 100000)},
        {"wide.png", PngClaiming(0x7FFFFFFF, 1)},
        {"zero.png", PngClaiming(0, 0)},
        {"doc.svg", QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>")},
    };
    for (const auto &h : hostile) {
        // Cleared for each picture, so the line found below cannot stem from an earlier one.
        log.Clear();
        EXPECT_EQ(ResizeImageFileToStream(File(QLatin1String(h.Name), h.Bytes), 200, out), -7) << h.Name;
        EXPECT_TRUE(LoadImageFromBytes(h.Bytes, QLatin1String(h.Name)).isNull()) << h.Name;
        EXPECT_TRUE(log.Text().contains(QLatin1String("no image"))) << h.Name;
    }
    EXPECT_EQ(out.Size(), 0);
}

TEST_F(GPImageHelpersTest, DataAddressesAndStreams)
{
    // Both the data: prefix and the ;base64 mark are required; lacking either, the result is
    // empty.
    EXPECT_EQ(ExtractDataUrlBase64(QStringLiteral("data:image/png;base64,QUJD")), QStringLiteral("QUJD"));
    EXPECT_EQ(ExtractDataUrlBase64(QStringLiteral("image/png;base64,QUJD")), QString());
    EXPECT_EQ(ExtractDataUrlBase64(QStringLiteral("data:image/png,QUJD")), QString());
    const QByteArray png = EncodeImage(FilledImage(7, 5), "PNG");
    EXPECT_EQ(LoadGPImageFromDataUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64())).size(),
              QSize(7, 5));
    EXPECT_TRUE(LoadGPImageFromDataUrl(QStringLiteral("  ")).isNull());
    EXPECT_TRUE(LoadGPImageFromDataUrl(QStringLiteral("data:image/png;base64,!!!")).isNull());
    TMemoryStream s;
    EXPECT_TRUE(LoadGPImageFromStream(nullptr).isNull());
    EXPECT_TRUE(LoadGPImageFromStream(&s).isNull());
    // Nothing rewinds the stream between this write and the load.
    s.WriteBytes(png);
    EXPECT_EQ(LoadGPImageFromStream(&s).size(), QSize(7, 5));
    // The width 200 is brought down to 50 and the height follows, 100 / 4 = 25. A picture already
    // smaller is not enlarged.
    EXPECT_EQ(CreateGPThumbnail(FilledImage(200, 100), 50).size(), QSize(50, 25));
    EXPECT_EQ(CreateGPThumbnail(FilledImage(20, 10), 50).size(), QSize(20, 10));
    EXPECT_TRUE(CreateGPThumbnail(QImage(), 50).isNull());
    EXPECT_EQ(MakeGPColor(RGBColor(0x11, 0x22, 0x33), 0x80), 0x80112233u);

    RegisterResource(RT_RCDATA, QStringLiteral("PNG_T_WIDE"), EncodeImage(FilledImage(40, 20), "PNG"));
    EXPECT_EQ(LoadPngResourceToBitmap(QStringLiteral("PNG_T_WIDE"), 20)->Width(), 20);
    EXPECT_EQ(LoadPngResourceToBitmap(QStringLiteral("PNG_T_WIDE"), 20)->Height(), 10);
    // A width of 0 asks for the natural size, and 80 is more than the picture's 40, so both give
    // 40.
    EXPECT_EQ(LoadPngResourceToBitmap(QStringLiteral("PNG_T_WIDE"), 0)->Width(), 40);
    EXPECT_EQ(LoadPngResourceToBitmap(QStringLiteral("PNG_T_WIDE"), 80)->Width(), 40);
    UnregisterResource(RT_RCDATA, QStringLiteral("PNG_T_WIDE"));
    EXPECT_THROW(LoadPngResourceToBitmap(QStringLiteral("PNG_T_WIDE"), 20), EResNotFound);
}

TEST_F(GPImageHelpersTest, RotatedImagesAndOpacity)
{
    const QImage red = FilledImage(20, 10, QColor(255, 0, 0));
    // Red over white leaves green at 255 times the uncovered share. 50.0 acts as a percentage and
    // 0.5 as a fraction, both giving about 127; 1.0 is opaque, and so is 0.0.
    for (const auto &[opacity, wantGreen] : {std::pair{50.0, 127}, std::pair{0.0, 0}, std::pair{0.5, 127}, std::pair{1.0, 0}}) {
        TBitmap bmp(40, 40);
        bmp.Canvas().Brush().SetColor(clWhite);
        bmp.Canvas().FillRect(Rect(0, 0, 40, 40));
        DrawGPImageRotated(bmp.Canvas(), red, 10, 15, 0, opacity);
        EXPECT_NEAR(qGreen(bmp.Image().pixel(20, 20)), wantGreen, 3) << opacity;
    }
    // A quarter turn about the centre: 20 x 10 at (10,15) becomes 10 x 20 round (20,20).
    TBitmap bmp(40, 40);
    bmp.Canvas().Brush().SetColor(clWhite);
    bmp.Canvas().FillRect(Rect(0, 0, 40, 40));
    DrawGPImageRotated(bmp.Canvas(), red, 10, 15, 90, 1);
    const TRect ink = InkBounds(bmp.Image(), clWhite);
    EXPECT_NEAR(ink.Width(), 10, 1);
    EXPECT_NEAR(ink.Height(), 20, 1);
    // In a circle: corners keep the canvas.
    DrawGPImageInCircle(bmp.Canvas(), Rect(0, 0, 40, 40), nullptr, &red, clBlue);
    EXPECT_EQ(ColorAt(bmp.Image(), 0, 0), clWhite);
    EXPECT_EQ(ColorAt(bmp.Image(), 20, 20), RGBColor(255, 0, 0));
    // 15 above the centre: inside the circle of radius 20 but above the picture, which is twice as
    // wide as high, so the fill colour shows. The corner is about 28 away and stays outside.
    EXPECT_EQ(ColorAt(bmp.Image(), 20, 5), clBlue);
}

TEST_F(GPImageHelpersTest, FontsFromTheProgramAndTextHelpers)
{
    TGPPrivateFontCollection c;
    EXPECT_TRUE(AddFontResourceToCollection(QStringLiteral("FONT_NOTOSANS_REGULAR"), QStringLiteral("RCDATA"), c));
    EXPECT_FALSE(c.Families.isEmpty());
    EXPECT_FALSE(AddFontResourceToCollection(QStringLiteral("FONT_NONE"), QStringLiteral("RCDATA"), c));
    EXPECT_TRUE(GetGPFontFamily(QStringLiteral("Noto Sans")).Private);
    EXPECT_TRUE(GetGPFontFamily(QStringLiteral("Open Sans")).Private);
    // Family names are matched with their case: the same name in small letters is not found among
    // the program's own fonts.
    EXPECT_FALSE(GetGPFontFamily(QStringLiteral("open sans")).Private);
    EXPECT_FALSE(GetGPFontFamily(QStringLiteral("No Such Family 123")).Available);

    TBitmap bmp(300, 60);
    TCanvas &canvas = bmp.Canvas();
    UseTestFont(canvas.Font(), -20);
    EXPECT_EQ(CreateGPFontFromCanvas(canvas).pixelSize(), 20);
    const QString text = QStringLiteral("Проверка ширины текста");
    const QSizeF size = MeasureGPText(canvas, text);
    ASSERT_GT(size.width(), 50);
    EXPECT_GT(size.height(), 15);
    // The factor 0.8 is the floor: half the width would need 10 pixels, but the size stops at 20 x
    // 0.8 = 16. At 0.9 of the width 18 is enough, and spare room does not raise it above 20.
    EXPECT_EQ(CreateGPFontForText(canvas, text, 0.8, size.width() / 2)->pixelSize(), 16);
    EXPECT_EQ(CreateGPFontForText(canvas, text, 0.8, size.width() * 0.9)->pixelSize(), 18);
    EXPECT_EQ(CreateGPFontForText(canvas, text, 0.8, size.width() + 10)->pixelSize(), 20);
    EXPECT_FALSE(CreateGPFontForText(canvas, QString(), 0.8, 100).has_value());

    canvas.Brush().SetColor(clWhite);
    canvas.FillRect(Rect(0, 0, 300, 60));
    DrawGPTextInRect(canvas, QRectF(0, 0, 300, 60), QStringLiteral("Середина"), DT_CENTER | DT_VCENTER | DT_SINGLELINE, 255);
    const TRect ink = InkBounds(bmp.Image(), clWhite);
    EXPECT_NEAR(ink.Left + ink.Width() / 2, 150, 3);
    // Looser than across, since the ink of the letters need not be centred within the line height.
    EXPECT_NEAR(ink.Top + ink.Height() / 2, 30, 4);
    // Wipes the centred text, whose ink would otherwise count in the bounds below.
    canvas.FillRect(Rect(0, 0, 300, 60));
    DrawGPTextWithFont(canvas, CreateGPFontFromCanvas(canvas), QRectF(0, 0, 60, 30), 255, false, false,
                       QStringLiteral("Очень длинная строка, которая не помещается"));
    // The rectangle ends at 60; one more pixel is allowed for a soft glyph edge.
    EXPECT_LE(InkBounds(bmp.Image(), clWhite).Right, 61);
}

} // namespace
