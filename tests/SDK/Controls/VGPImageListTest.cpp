#include "SDK/Controls/VGPImageList.h"
#include "SDK/Controls/ControlsServices.h"
#include "platform/ui/Resources.h"
#include "tests/SDK/Controls/ImageTestUtil.h"
#include "tests/support/UiHarness.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

const QString kSquare = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                                       "<rect width=\"16\" height=\"16\" fill=\"#0000FF\"/></svg>");

// Each test starts with a fresh store and its own test resources.
class VGPImageListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FreeVGPImageContainer();
        RegisterResource(RT_RCDATA, QStringLiteral("SVG_T_SQUARE"), kSquare.toUtf8());
        // A strip of four 16-pixel cells on magenta: cell i has a red square (i + 1) * 2 wide.
        QImage strip(64, 16, QImage::Format_RGB32);
        strip.fill(QColor(255, 0, 255));
        for (int i = 0; i < 4; ++i)
            for (int y = 0; y < (i + 1) * 2; ++y)
                for (int x = 0; x < (i + 1) * 2; ++x)
                    strip.setPixel(i * 16 + x, y, qRgb(255, 0, 0));
        RegisterResource(RT_BITMAP, QStringLiteral("STRIP"), EncodeImage(strip, "PNG"));
        RegisterResource(RT_RCDATA, QStringLiteral("PNG_T_PIC"), EncodeImage(FilledImage(30, 12), "PNG"));
    }
    void TearDown() override
    {
        SetCurrentAvatarDrawable(nullptr);
        FreeVGPImageContainer();
        UnregisterResource(RT_RCDATA, QStringLiteral("SVG_T_SQUARE"));
        UnregisterResource(RT_BITMAP, QStringLiteral("STRIP"));
        UnregisterResource(RT_RCDATA, QStringLiteral("PNG_T_PIC"));
    }

    static QImage Draw(Integer aIndex, Integer aSize, TColor aBack = clWhite)
    {
        TBitmap bmp(aSize, aSize);
        bmp.Canvas().Brush().SetColor(aBack);
        bmp.Canvas().FillRect(Rect(0, 0, aSize, aSize));
        GetVGPImageContainer()->_DrawIn(bmp.Canvas(), Rect(0, 0, aSize, aSize), aIndex, -1, 1);
        return bmp.Image();
    }
};

class TRecordingDrawable : public TAbstractDrawable
{
public:
    void DrawIn(TCanvas &aCanvas, const TRect &aRect) override
    {
        ++Calls;
        aCanvas.Brush().SetColor(clLime);
        aCanvas.FillRect(aRect);
    }
    int Calls = 0;
};

// The store and its shared lists belong to the services; the lists' pointers are cleared
// when the store goes with them.
TEST_F(VGPImageListTest, TheStoreGoesWithItsServices)
{
    {
        TControlsServices services;
        EXPECT_EQ(services.VGPImages, nullptr);
        TVGPImageContainer *store = GetVGPImageContainer();
        EXPECT_EQ(store, services.VGPImages.get());
        ASSERT_NE(VGPImageList16(), nullptr);
        EXPECT_EQ(GetVGPImageContainer()->getImageList(16), VGPImageList16());
    }
    EXPECT_EQ(VGPImageList16(), nullptr);
    EXPECT_EQ(VGPImageList200(), nullptr);
}

TEST_F(VGPImageListTest, NameGrammarResolvesOnceAndRegistersParts)
{
    TVGPImageContainer *store = GetVGPImageContainer();
    EXPECT_EQ(store->getImageIndex(QString()), 0);
    EXPECT_EQ(GetVGPImageIndex(QString()), -1);
    EXPECT_EQ(store->getResNameByIndex(0), QString());

    const Integer a = store->getImageIndex(QStringLiteral("SVG_T_SQUARE"));
    EXPECT_GT(a, 1);
    EXPECT_EQ(store->getImageIndex(QStringLiteral("SVG_T_SQUARE")), a);
    EXPECT_EQ(store->getResNameByIndex(a), QStringLiteral("SVG_T_SQUARE"));

    // A;B registers three names; a later request for B alone finds B's own index.
    const Integer before = store->Count();
    const Integer joined = store->getImageIndex(QStringLiteral("SVG_CLOSE_X;SVG_ADD_AWAY$x"));
    EXPECT_EQ(store->Count(), before + 3);
    const Integer b = store->getImageIndex(QStringLiteral("SVG_ADD_AWAY$x"));
    EXPECT_NE(b, joined);
    EXPECT_LT(b, store->Count());
    // Two ";" in a row: the empty part is skipped.
    const Integer two = store->getImageIndex(QStringLiteral("SVG_T_SQUARE;;SVG_CLOSE_X$red"));
    EXPECT_GT(two, 0);

    // Unknown prefix: an index that draws nothing.
    const Integer unknown = store->getImageIndex(QStringLiteral("XYZ_FOO"));
    EXPECT_GT(unknown, 1);
    EXPECT_TRUE(InkBounds(Draw(unknown, 16), clWhite).IsEmpty());
    EXPECT_EQ(store->getImgSize(unknown, 16), TSize(0, 0));

    // A missing resource raises from the store, gives 0 through a list, and is tried again.
    const Integer count = store->Count();
    EXPECT_THROW(store->getImageIndex(QStringLiteral("SVG_NOT_THERE")), EResNotFound);
    EXPECT_THROW(GetVGPImageIndex(QStringLiteral("SVG_NOT_THERE")), EResNotFound);
    EXPECT_EQ(VGPImageList16()->getImageIndex(QStringLiteral("SVG_NOT_THERE")), 0);
    EXPECT_EQ(store->Count(), count);
    // A layered name whose later part is missing keeps the layers resolved before it.
    EXPECT_THROW(store->getImageIndex(QStringLiteral("SVG_T_SQUARE;SVG_NOT_THERE")), EResNotFound);
    const Integer kept = store->getImageIndex(QStringLiteral("SVG_T_SQUARE;SVG_NOT_THERE"));
    EXPECT_EQ(ColorAt(Draw(kept, 16), 8, 8), clBlue);
    // ... and one whose first part is missing registers nothing.
    const Integer n = store->Count();
    EXPECT_THROW(store->getImageIndex(QStringLiteral("SVG_NOT_THERE;SVG_T_SQUARE")), EResNotFound);
    EXPECT_EQ(store->Count(), n);
    Integer stored = -1;
    EXPECT_EQ(VGPImageList16()->getImageIndexI(QStringLiteral("SVG_T_SQUARE"), stored), a);
    EXPECT_EQ(stored, a);
}

TEST_F(VGPImageListTest, BitmapCellsAreCutFromStrips)
{
    TVGPImageContainer *store = GetVGPImageContainer();
    struct TCase
    {
        const char *Name;
        int RedSide; // the red square of the cell
    };
    const TCase cases[] = {{"BM3X5_STRIP", 8}, {"BM3_STRIP", 8}, {"BMXX_STRIP", 2}, {"BM1X5_STRIP", 4}};
    for (const TCase &c : cases) {
        const Integer i = store->getImageIndex(QLatin1String(c.Name));
        EXPECT_EQ(store->getImgSize(i, 99), TSize(16, 16)) << c.Name;
        // Drawn at 16: red top-left square, the magenta rest transparent (white shows).
        const QImage img = Draw(i, 16);
        EXPECT_EQ(InkBounds(img, clWhite), Rect(0, 0, c.RedSide, c.RedSide)) << c.Name;
    }
    // Past the strip's end: nothing.
    EXPECT_TRUE(InkBounds(Draw(store->getImageIndex(QStringLiteral("BM9_STRIP")), 16), clWhite).IsEmpty());
    // PNG pictures have a size but are not drawn.
    const Integer png = store->getImageIndex(QStringLiteral("PNG_T_PIC"));
    EXPECT_EQ(store->getImgSize(png, 16), TSize(30, 12));
    EXPECT_TRUE(InkBounds(Draw(png, 16), clWhite).IsEmpty());
}

TEST_F(VGPImageListTest, OffsetImageLandsInsetByPixelCheck)
{
    TVGPImageContainer *store = GetVGPImageContainer();
    const Integer i = store->registerImageWithOffsetName(QStringLiteral("T_OFFS"), QStringLiteral("SVG_T_SQUARE"), 16,
                                                         Rect(6, 6, 0, 0));
    const QImage img = Draw(i, 32);
    // Into the 20-pixel square at 12,12 (a document fills its square less one pixel).
    EXPECT_EQ(InkBounds(img, clWhite), Rect(12, 12, 31, 31));
    EXPECT_EQ(ColorAt(img, 20, 20), clBlue);
    EXPECT_EQ(TDrawableExOffset(0, 0, Rect(1, 1, 1, 1)).InnerRect(Rect(0, 0, 10, 10)), Rect(10, 10, 0, 0));
    // The fixed registrations exist and draw.
    for (const char *name : {"SVG_ADD_DND_0", "SVG_DROPMARK_OFFS32", "SVG_UNRDMSGSTS_BTML_2", "CUSTOM_SVG_FORUM_MSG_NEWS_INCIRCLE",
                             "CST_TAB_INFO_WHITE_LIVE_MSG", "SVG_LIVE_MSG_TPR", "CUSTOM_SVG_TAB_MESSAGES_WHITE_INCIRCLE_IMPORTANT"}) {
        const Integer idx = store->getImageIndex(QLatin1String(name));
        EXPECT_FALSE(InkBounds(Draw(idx, 32), clWhite).IsEmpty()) << name;
    }
    // SVG_ADD_DND_0 sits in the bottom-right: nothing in the top-left quarter.
    const QImage dnd = Draw(store->getImageIndex(QStringLiteral("SVG_ADD_DND_0")), 32);
    EXPECT_GE(InkBounds(dnd, clWhite).Left, 12);
    EXPECT_GE(InkBounds(dnd, clWhite).Top, 12);
    EXPECT_EQ(store->SvgOf(store->getImageIndex(QStringLiteral("SVG_ADD_AWAY")))->UserOffsets16(), Rect(5, 5, 0, 0));
    EXPECT_FLOAT_EQ(store->SvgOf(store->getImageIndex(QStringLiteral("SVG_UNREAD_STATUS1")))->UserKCanvasRender(), 0.75f);
    EXPECT_GT(AlarmClockColorIndex(), 1);
    EXPECT_NE(AlarmClockColorIndex(), AlarmClockGrayIndex());
}

// The drop mark laid over a 32-pixel header icon that opens a menu keeps to the icon's
// bottom-right corner, leaving the icon itself to be seen.
TEST_F(VGPImageListTest, TheDropMarkKeepsToTheCornerOfTheIcon)
{
    TVGPImageContainer *store = GetVGPImageContainer();
    for (const Integer size : {32, 48}) {
        const TRect ink = InkBounds(Draw(store->getImageIndex(QStringLiteral("SVG_DROPMARK_OFFS32")), size), clWhite);
        ASSERT_FALSE(ink.IsEmpty()) << size;
        EXPECT_GE(ink.Left, size / 2) << size;
        EXPECT_GE(ink.Top, size / 2) << size;
    }
}

// The header's menu buttons ("Задачи", "Файлы") lay the drop mark over their icons: it takes
// the corner the icon leaves free, so no pixel of the icon is drawn over, at any size.
TEST_F(VGPImageListTest, TheDropMarkLiesBesideTheMenuButtonsIconsNotOverThem)
{
    TVGPImageContainer *store = GetVGPImageContainer();
    const Integer mark = store->getImageIndex(QStringLiteral("SVG_DROPMARK_OFFS32"));
    for (const char *icon : {"SVG_MAIN_BTN_TASKS_GREEN", "SVG_DARVO_FILES_ICON_YELLOW", "SVG_DARVO_FILES2P_YELLOW"})
        for (const Integer size : {24, 32, 36, 48}) {
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(QLatin1String(icon)).arg(size).toStdString());
            const QImage alone = Draw(store->getImageIndex(QLatin1String(icon)), size, clFuchsia);
            const QImage markAlone = Draw(mark, size, clFuchsia);
            const QRgb back = qRgb(255, 0, 255);
            int overlap = 0, markInk = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const bool inMark = markAlone.pixel(x, y) != back;
                    markInk += inMark;
                    overlap += inMark && alone.pixel(x, y) != back;
                }
            EXPECT_GT(markInk, size / 4);
            EXPECT_EQ(overlap, 0);
        }
}

TEST_F(VGPImageListTest, AvatarSlotDrawsOnlyOnceTheDrawableIsSet)
{
    EXPECT_TRUE(InkBounds(Draw(1, 20), clWhite).IsEmpty());
    EXPECT_TRUE(InkBounds(Draw(0, 20), clWhite).IsEmpty());
    TRecordingDrawable avatar;
    SetCurrentAvatarDrawable(&avatar);
    EXPECT_EQ(ColorAt(Draw(1, 20), 10, 10), clLime);
    EXPECT_EQ(avatar.Calls, 1);
    EXPECT_TRUE(InkBounds(Draw(0, 20), clWhite).IsEmpty());
    // Invalid indexes: nothing, no size, no name, no picture.
    TVGPImageContainer *store = GetVGPImageContainer();
    EXPECT_TRUE(InkBounds(Draw(-3, 20), clWhite).IsEmpty());
    EXPECT_TRUE(InkBounds(Draw(store->Count() + 5, 20), clWhite).IsEmpty());
    EXPECT_EQ(store->getImgSize(-1, 16), TSize(0, 0));
    EXPECT_EQ(store->getResNameByIndex(store->Count()), QString());
    QImage img;
    QPainterPath path;
    EXPECT_FALSE(store->GetGPInfoByIndex(store->Count(), img, path, 1));
    EXPECT_TRUE(img.isNull());
}

TEST_F(VGPImageListTest, ListsOfEverySizeDrawTheSameIndex)
{
    TVGPImageContainer *store = GetVGPImageContainer();
    const Integer i = store->getImageIndex(QStringLiteral("SVG_T_SQUARE"));
    for (TVGPImageList *list : {VGPImageList16(), VGPImageList21(), VGPImageList26(), VGPImageList44(), VGPImageList200()}) {
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->Count(), store->Count());
        EXPECT_FALSE(list->isOldBMPList());
        const Integer s = list->DefSize();
        TBitmap bmp(s + 10, s + 10);
        bmp.Canvas().Brush().SetColor(clWhite);
        bmp.Canvas().FillRect(Rect(0, 0, s + 10, s + 10));
        list->Draw(bmp.Canvas(), 5, 5, i);
        EXPECT_EQ(InkBounds(bmp.Image(), clWhite), Rect(5, 5, 5 + s - 1, 5 + s - 1)) << s;
        EXPECT_EQ(list->getImgSize(i), TSize(s, s));
    }
    EXPECT_EQ(store->getImageList(16), VGPImageList16());
    // The 150 % copy draws the same index in a 24-pixel square, sharp.
    TImageListExStretch *copy = VGPImageList16()->getScaledBy(144);
    TBitmap bmp(30, 30);
    bmp.Canvas().Brush().SetColor(clWhite);
    bmp.Canvas().FillRect(Rect(0, 0, 30, 30));
    copy->Draw(bmp.Canvas(), 0, 0, i);
    EXPECT_EQ(InkBounds(bmp.Image(), clWhite), Rect(0, 0, 23, 23));
    // Opacity through the list's alpha.
    TBitmap half(16, 16);
    half.Canvas().Brush().SetColor(clWhite);
    half.Canvas().FillRect(Rect(0, 0, 16, 16));
    VGPImageList16()->_DrawIn(half.Canvas(), Rect(0, 0, 16, 16), i, true, 128);
    EXPECT_NEAR(qRed(half.Image().pixel(8, 8)), 127, 3);
}

TEST_F(VGPImageListTest, IconsAndVectorInfo)
{
    TVGPImageContainer *store = GetVGPImageContainer();
    const Integer i = store->getImageIndex(QStringLiteral("SVG_T_SQUARE"));
    QImage icon;
    store->GetIcon(i, icon);
    ASSERT_EQ(icon.size(), QSize(32, 32));
    EXPECT_EQ(ColorAt(icon, 31, 31), clWhite);
    EXPECT_EQ(ColorAt(icon, 10, 10), clBlue);
    QImage img;
    QPainterPath path;
    ASSERT_TRUE(store->GetGPInfoByIndex(i, img, path, 2));
    EXPECT_EQ(img.size(), QSize(32, 32));
    EXPECT_TRUE(path.contains(QPointF(16, 16)));
    EXPECT_FALSE(store->GetGPInfoByIndex(store->getImageIndex(QStringLiteral("BM0_STRIP")), img, path, 1));
    // In a circle: the corners keep the canvas, the middle shows the picture.
    TBitmap bmp(40, 40);
    bmp.Canvas().Brush().SetColor(clWhite);
    bmp.Canvas().FillRect(Rect(0, 0, 40, 40));
    store->_DrawInCircle(bmp.Canvas(), Rect(0, 0, 40, 40), i, clRed);
    EXPECT_EQ(ColorAt(bmp.Image(), 1, 1), clWhite);
    EXPECT_EQ(ColorAt(bmp.Image(), 20, 20), clBlue);
    store->_DrawInCircle(bmp.Canvas(), Rect(0, 0, 40, 40), 0, clRed);
    EXPECT_EQ(ColorAt(bmp.Image(), 20, 20), clRed);
}

TEST_F(VGPImageListTest, EveryBuiltInImageLoadsAndDraws)
{
    InitControlsImageResources();
    TVGPImageContainer *store = GetVGPImageContainer();
    const QStringList svgs = QDir(QStringLiteral(":/RCDATA")).entryList();
    int drawn = 0;
    for (const QString &name : svgs) {
        if (!name.startsWith(QLatin1String("SVG_")))
            continue;
        const Integer i = store->getImageIndex(name);
        EXPECT_FALSE(store->SvgOf(i)->IsEmpty()) << name.toStdString();
        EXPECT_FALSE(InkBounds(Draw(i, 26, clGray), clGray).IsEmpty()) << name.toStdString();
        ++drawn;
    }
    EXPECT_GT(drawn, 35);
    for (const QString &strip : QDir(QStringLiteral(":/BITMAP")).entryList()) {
        // On grey: some strips are white pictures for dark backgrounds.
        const Integer i = store->getImageIndex(QStringLiteral("BM0_") + strip);
        EXPECT_FALSE(InkBounds(Draw(i, 16, clGray), clGray).IsEmpty()) << strip.toStdString();
    }
}

} // namespace
