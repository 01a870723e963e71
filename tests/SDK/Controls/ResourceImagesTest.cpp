/*
 * Checks the image sets that are kept per pixel size and filled from resources by name: strips of
 * cells, icon groups, vector pictures, and overlays composed onto strips. Each test starts from
 * emptied sets, with a small strip, an overlay and an icon registered by the fixture and a
 * temporary folder for replacement files. The usual path is to acquire a set, turn a name and a
 * shift into an index, read pixels of that cell, and release the set. Indexes belong to the set
 * that gave them and must not be used after its last release. The icon changers and the sets' end
 * with their services come last.
 */
#include "SDK/Controls/ResourceImages.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/VGPImageList.h"
#include "platform/ui/Resources.h"
#include "tests/SDK/Controls/ImageTestUtil.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/UiHarness.h"

#include <QBuffer>
#include <QDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// A strip of aCells 16-pixel cells on magenta; cell i is filled with aColors[i] except a
// one-pixel magenta border.
QImage StripImage(const std::vector<QColor> &aColors, int aSide = 16)
{
    QImage strip(aSide * static_cast<int>(aColors.size()), aSide, QImage::Format_RGB32);
    strip.fill(QColor(255, 0, 255));
    // The border left in magenta gives every cell a corner pixel that should come out transparent
    // once the strip is loaded.
    for (size_t i = 0; i < aColors.size(); ++i)
        for (int y = 1; y < aSide - 1; ++y)
            for (int x = 1; x < aSide - 1; ++x)
                strip.setPixelColor(static_cast<int>(i) * aSide + x, y, aColors[i]);
    return strip;
}

// An icon file holding one picture per size, each filled with its own colour.
QByteArray IconFile(const std::vector<std::pair<int, QColor>> &aSizes)
{
    // The pictures are encoded first because the directory in front of them has to state each
    // one's length and offset.
    std::vector<QByteArray> pngs;
    for (const auto &[size, color] : aSizes)
        pngs.push_back(EncodeImage(FilledImage(size, size, color), "PNG"));
    QByteArray out;
    // Icon files store numbers with the low byte first, whatever the machine's own order, so the
    // bytes are written one by one.
    auto put16 = [&](quint16 v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto put32 = [&](quint32 v) {
        put16(quint16(v & 0xFFFF));
        put16(quint16(v >> 16));
    };
    // The header is a reserved 0, the type 1 for icons, and the number of pictures.
    put16(0);
    put16(1);
    put16(quint16(aSizes.size()));
    // The picture data begins after the 6-byte header and one 16-byte entry per picture. With
    // three pictures the first offset is 6 + 48 = 54.
    quint32 offset = 6 + 16 * quint32(aSizes.size());
    for (size_t i = 0; i < aSizes.size(); ++i) {
        const int s = aSizes[i].first;
        // Width and height have one byte each, so 256 does not fit and the format writes it as 0.
        out.append(char(s >= 256 ? 0 : s)).append(char(s >= 256 ? 0 : s)).append(char(0)).append(char(0));
        put16(1);
        put16(32);
        put32(quint32(pngs[i].size()));
        put32(offset);
        // Each entry's offset counts the pictures before it. This holds only because the data is
        // appended below in the same order as the entries.
        offset += quint32(pngs[i].size());
    }
    for (const QByteArray &p : pngs)
        out += p;
    return out;
}

// The default point is the middle of a 16-pixel cell, away from the magenta border. Larger cells
// need their own point.
QColor CellColor(TCustomImageList *aList, Integer aIndex, int aX = 8, int aY = 8)
{
    return aList->GetImage(aIndex).pixelColor(aX, aY);
}

const QColor kRed(200, 30, 30), kGreen(30, 160, 60), kBlue(40, 60, 200), kYellow(230, 200, 20);

class ResourceImagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sets and the vector store are shared by the whole program, so images cached by an
        // earlier test have to go before new resources are registered under the same names.
        FreeResourceImages();
        FreeVGPImageContainer();
        RegisterResource(RT_BITMAP, QStringLiteral("T_STRIP"), EncodeImage(StripImage({kRed, kGreen, kBlue}), "PNG"));
        // Overlay cells: only a small square in the corner is drawn, the rest is magenta.
        QImage over(32, 16, QImage::Format_RGB32);
        over.fill(QColor(255, 0, 255));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                over.setPixelColor(x, y, kYellow);
                // The second overlay cell has its square in the opposite corner, from 12 to 15, so
                // a test can tell which overlay was used.
                over.setPixelColor(16 + 12 + x, 12 + y, kYellow);
            }
        RegisterResource(RT_BITMAP, QStringLiteral("T_OVER"), EncodeImage(over, "PNG"));
        // The sizes are out of order, so picking the first or the last picture would not give the
        // best fit for 16.
        RegisterResource(RT_GROUP_ICON, QStringLiteral("T_ICON"), IconFile({{32, kBlue}, {16, kGreen}, {48, kRed}}));
        ASSERT_TRUE(FDir.isValid());
        SetResourceImagesOverrideDir(FDir.path());
    }
    void TearDown() override
    {
        FreeResourceImages();
        FreeVGPImageContainer();
        SetResourceImagesOverrideDir(QString());
        for (const char *n : {"T_STRIP", "T_OVER"})
            UnregisterResource(RT_BITMAP, QString::fromLatin1(n));
        UnregisterResource(RT_GROUP_ICON, QStringLiteral("T_ICON"));
    }
    QTemporaryDir FDir;
};

TEST_F(ResourceImagesTest, NothingBeforeTheFirstAcquireThenOneLoadPerStrip)
{
    // Looking something up neither makes a set nor fails loudly: without an acquired set the index
    // is -1 and the set is null.
    EXPECT_EQ(GetResourceImageIndex(QStringLiteral("LINE_STATUSES"), 2, 16), -1);
    EXPECT_EQ(GetResourceImagesBySize(16), nullptr);
    TResourceImages *set = AcquireResourceImages(16);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->ImageSize(), 16);
    // Image 0 is the empty cell; the strip follows it.
    const Integer index = GetResourceImageIndex(QStringLiteral("LINE_STATUSES"), 2, 16);
    EXPECT_EQ(index, 1 + 2);
    const Integer count = set->ImageList()->Count();
    // Asking for one cell loads the whole strip of six, after the empty cell. Asking again in
    // lower case finds the same entry and adds nothing.
    EXPECT_EQ(count, 1 + 6);
    EXPECT_EQ(GetResourceImageIndex(QStringLiteral("line_statuses"), 2, 16), index);
    EXPECT_EQ(set->ImageList()->Count(), count);
    EXPECT_TRUE(ResourceImageExists(QStringLiteral("LINE_STATUSES"), 16));
    EXPECT_FALSE(ResourceImageExists(QStringLiteral("  "), 16));
    EXPECT_EQ(GetResourceImageIndex(QString(), 0, 16), -1);
    ReleaseResourceImages(16);
}

TEST_F(ResourceImagesTest, ShiftsAreClampedAndCellsKeepTheirPixels)
{
    TResourceImages *set = AcquireResourceImages(16);
    const Integer first = set->GetImageIndex(QStringLiteral("T_STRIP"), 0);
    EXPECT_EQ(set->GetImageIndex(QStringLiteral("T_STRIP"), 1), first + 1);
    // The strip has cells 0 to 2, so a shift of 99 ends at the last one and does not run into the
    // images of another name.
    EXPECT_EQ(set->GetImageIndex(QStringLiteral("T_STRIP"), 99), first + 2);
    EXPECT_EQ(CellColor(set->ImageList(), first + 1), kGreen);
    // Magenta became transparent.
    EXPECT_EQ(set->ImageList()->GetImage(first).pixelColor(0, 0).alpha(), 0);
    // Image 0 never draws.
    TBitmap bmp(16, 16);
    bmp.Canvas().Brush().SetColor(clWhite);
    bmp.Canvas().FillRect(Rect(0, 0, 16, 16));
    // Tries both ways of drawing, plain and into a rectangle; after both the bitmap must still be
    // pure white.
    set->ImageList()->Draw(bmp.Canvas(), 0, 0, 0, true);
    set->ImageList()->_DrawIn(bmp.Canvas(), Rect(0, 0, 16, 16), 0, true, 255);
    bmp.Canvas().Release();
    EXPECT_TRUE(InkBounds(bmp.Image(), clWhite).IsEmpty());
    ReleaseResourceImages(16);
}

TEST_F(ResourceImagesTest, AnImagesFileReplacesTheBuiltInStrip)
{
    const QImage file = StripImage({kYellow, kBlue});
    ASSERT_TRUE(file.save(QDir(FDir.path()).filePath(QStringLiteral("T_STRIP.bmp")), "BMP"));
    TResourceImages *set = AcquireResourceImages(16);
    // The file was saved before this first request, since a strip is read once per set and then
    // kept.
    const Integer first = set->GetImageIndex(QStringLiteral("T_STRIP"), 0);
    EXPECT_EQ(CellColor(set->ImageList(), first), kYellow);
    EXPECT_EQ(set->GetImageIndex(QStringLiteral("T_STRIP"), 5), first + 1); // two cells only
    ReleaseResourceImages(16);
}

TEST_F(ResourceImagesTest, NamesFromOutsideAreTakenOnlyWhenPlain)
{
    // A file that a crafted name would reach sits in a folder below the override folder.
    ASSERT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("sub")));
    // The file really exists, so the -1 below comes from refusing the name and not from a missing
    // picture.
    ASSERT_TRUE(StripImage({kRed}).save(QDir(FDir.path()).filePath(QStringLiteral("sub/EVIL.bmp")), "BMP"));
    TResourceImages *set = AcquireResourceImages(16);
    const Integer before = set->ImageList()->Count();
    // Covers path separators of both kinds, a step to the parent folder, and near misses of the
    // registered strip name with a dot, a space or a semicolon, as well as percent signs and
    // letters outside plain Latin.
    for (const char *name : {"sub/EVIL", "../sub/EVIL", "sub\\EVIL", "T_STRIP.", "T STRIP", "T_STRIP;x", "%2e%2e", "ИМЯ"})
        EXPECT_EQ(set->GetImageIndex(QString::fromUtf8(name), 0), -1) << name;
    // A shift of -1 takes the icon way in, which has to refuse the name as well.
    EXPECT_EQ(set->GetImageIndex(QStringLiteral("sub/EVIL"), -1), -1);
    // A refused name must not leave an empty cell behind in the list.
    EXPECT_EQ(set->ImageList()->Count(), before);
    EXPECT_TRUE(IsResourceImageName(QStringLiteral("LINE_STATUSES_WEB_2")));
    EXPECT_FALSE(IsResourceImageName(QString()));
    ReleaseResourceImages(16);
}

TEST_F(ResourceImagesTest, IconGroupsGiveTheirBestFittingPictureAndMissingOnesNothing)
{
    TResourceImages *set = AcquireResourceImages(16);
    // A shift of -1 asks for an icon group, not for a cell of a strip.
    const Integer icon = set->GetImageIndex(QStringLiteral("T_ICON"), -1);
    ASSERT_GE(icon, 1);
    EXPECT_EQ(CellColor(set->ImageList(), icon), kGreen); // the 16-pixel picture
    EXPECT_EQ(GetResourceIconIndex(QStringLiteral("T_ICON"), 16), icon);
    EXPECT_EQ(set->GetImageIndex(QStringLiteral("NO_SUCH_ICON"), -1), -1);
    EXPECT_EQ(GetResourceIconIndex(QStringLiteral("NO_SUCH_ICON"), 16), -1);
    // At 20 pixels the 32-pixel picture is scaled down.
    TResourceImages *set20 = AcquireResourceImages(20);
    EXPECT_EQ(CellColor(set20->ImageList(), set20->GetIconIndex(QStringLiteral("T_ICON")), 10, 10), kBlue);
    // The icon object of an icon entry is loaded at the system icon size.
    TIcon big;
    // This goes back from the index to the icon's name and loads it anew, so the 32-pixel picture
    // comes out in blue and not the 16-pixel cell enlarged.
    set->GetIconEx(icon, big);
    EXPECT_EQ(big.Width(), 32);
    EXPECT_EQ(big.Image().pixelColor(16, 16), kBlue);
    TIcon none;
    LoadIconFromResource(none, QStringLiteral("NO_SUCH_ICON"));
    // A missing resource leaves the icon object empty; the caller gets no error and has to look.
    EXPECT_TRUE(none.Empty());
    ReleaseResourceImages(20);
    ReleaseResourceImages(16);
}

TEST_F(ResourceImagesTest, CombinedImagesAreComposedOnceAndCached)
{
    TResourceImages *set = AcquireResourceImages(16);
    // The overlay and its cell come first, then the base strip and its cell: overlay cell 0 over
    // the blue cell 2.
    const Integer one = set->GetImageIndexCombinedResource(QStringLiteral("T_OVER"), 0, QStringLiteral("T_STRIP"), 2);
    ASSERT_GE(one, 0);
    const Integer count = set->ImageList()->Count();
    EXPECT_EQ(set->GetImageIndexCombinedResource(QStringLiteral("T_OVER"), 0, QStringLiteral("T_STRIP"), 2), one);
    EXPECT_EQ(set->ImageList()->Count(), count);
    // The composed cell is kept under a name built from both parts, overlay first, which is how
    // the second request finds it.
    EXPECT_TRUE(set->ResourceExists(QStringLiteral("T_OVER_0@T_STRIP_2")));
    EXPECT_EQ(CellColor(set->ImageList(), one, 1, 1), kYellow); // the overlay
    EXPECT_EQ(CellColor(set->ImageList(), one, 8, 8), kBlue);   // the base cell under it

    // A whole strip under one overlay cell, under a generated name.
    const QString name = set->GetCombineResourceName(QStringLiteral("T_OVER"), 1, QStringLiteral("T_STRIP"));
    EXPECT_EQ(name, QStringLiteral("T_OVER_1@T_STRIP"));
    // The generated name works like a strip's name: the first use composes all three cells, and
    // shift 1 is the green one with the overlay's second square at its lower right.
    const Integer c1 = set->GetImageIndex(name, 1);
    EXPECT_EQ(CellColor(set->ImageList(), c1, 13, 13), kYellow);
    EXPECT_EQ(CellColor(set->ImageList(), c1, 5, 5), kGreen);
    // Shift 7 is held at the last cell, 2, which comes one after c1.
    EXPECT_EQ(set->GetImageIndex(name, 7), c1 + 1);
    // Without the overlay there is nothing to compose: the plain strip's name comes back.
    EXPECT_EQ(set->GetCombineResourceName(QStringLiteral("NO_OVERLAY"), 0, QStringLiteral("T_STRIP")),
              QStringLiteral("T_STRIP"));
    EXPECT_EQ(set->GetCombineResourceName(QStringLiteral("T_OVER"), 0, QStringLiteral("NO_STRIP")),
              QStringLiteral("NO_STRIP"));
    ReleaseResourceImages(16);
}

TEST_F(ResourceImagesTest, SomeCellsDrawFromTheVectorStore)
{
    TResourceImages *set = AcquireResourceImages(16);
    auto *list = set->ImageList();
    const Integer main = set->GetImageIndex(QStringLiteral("CATALOG_MAIN"), 0);
    // A value above 0 is the cell's picture in the vector store, while -1 means the cell has only
    // its own bitmap. Cells of one strip can differ, as 4 does from 5 and 9.
    EXPECT_GT(list->externalIndex(main + 5), 0);
    EXPECT_GT(list->externalIndex(main + 9), 0);
    EXPECT_EQ(list->externalIndex(main + 4), -1);
    const Integer alarms = set->GetImageIndex(QStringLiteral("BTN_ALARMS"), 0);
    EXPECT_EQ(list->externalIndex(alarms), GetVGPImageIndex(QStringLiteral("SVG_ALARM_CLOCK_GRAY")));
    EXPECT_EQ(list->externalIndex(alarms + 1), GetVGPImageIndex(QStringLiteral("SVG_ALARM_CLOCK_COLOR")));
    // The alarm helper gives the same two cells by number, 0 for the grey clock and 1 for the
    // coloured one.
    EXPECT_EQ(GetAlarmImageIndex(0, 16), alarms);
    EXPECT_EQ(GetAlarmImageIndex(1, 16), alarms + 1);
    const Integer view = set->GetImageIndex(QStringLiteral("BTN_CATVIEW"), 0);
    for (Integer i = 0; i < 3; ++i)
        EXPECT_GT(list->externalIndex(view + i), 0);
    // Drawn into a rectangle, such a cell is the store's picture at that size; drawn plain,
    // its own bitmap.
    TBitmap a(32, 32), b(32, 32);
    // Both bitmaps get the same white ground, because the two images are compared whole and any
    // difference beneath the picture would count.
    for (TBitmap *bmp : {&a, &b}) {
        bmp->Canvas().Brush().SetColor(clWhite);
        bmp->Canvas().FillRect(Rect(0, 0, 32, 32));
    }
    list->_DrawIn(a.Canvas(), Rect(0, 0, 32, 32), alarms + 1, true, 255);
    GetVGPImageContainer()->_DrawIn(b.Canvas(), Rect(0, 0, 32, 32), list->externalIndex(alarms + 1), 1, 1);
    a.Canvas().Release();
    b.Canvas().Release();
    EXPECT_EQ(a.Image(), b.Image());
    // A vector name is one pre-rendered cell that draws from the store.
    const Integer svg = set->GetImageIndex(QStringLiteral("SVG_ALARM_CLOCK_COLOR"), 3);
    // The shift of 3 makes no difference, as a vector name has a single cell.
    EXPECT_EQ(list->externalIndex(svg), GetVGPImageIndex(QStringLiteral("SVG_ALARM_CLOCK_COLOR")));
    EXPECT_EQ(set->GetImageIndex(QStringLiteral("SVG_NO_SUCH_PICTURE"), 0), -1);
    ReleaseResourceImages(16);
}

// The icons drawn on the dark bands (the home page's link pills, the catalogue's search
// tabs, the conversation's search bar), and the task stage circles on the pale tabs, are
// made out where they stand: 3:1 at least.
TEST_F(ResourceImagesTest, IconsOfTheDarkBandsStandOutOnThem)
{
    // The first two bands differ by one in blue only. They are kept apart so that each icon is
    // measured on its own band.
    const TColor pill = RGBColor(0x65, 0x79, 0x9F), tabs = RGBColor(0x65, 0x79, 0x9E), bar = RGBColor(0, 102, 133);
    const TColor face = RGBColor(240, 240, 240);
    const struct
    {
        const char *Name;
        TColor Band;
    } cases[] = {
        {"SVG_DEFAULT_LINK", pill},      {"SVG_TAB_FORUMS_WHITE", pill},     {"SVG_TAB_INFO_WHITE", pill},
        {"SVG_SEARCH_CONTACTS", tabs},   {"SVG_SEARCH_MESSAGES", tabs},      {"SVG_SEARCH_FORUMS", tabs},
        {"SVG_SEARCH_GLOBAL", bar},      {"SVG_SEARCH_MENU_WHITE", bar},     {"SVG_SEARCH_BTN_ROUND_UP", bar},
        {"SVG_SEARCH_BTN_ROUND_DOWN", bar}, {"SVG_SEARCH_CLOSE", bar},
        // The stage circles on the pale face of the conversation tabs.
        {"SVG_TASK_STATUS_0", face},     {"SVG_TASK_STATUS_25", face},       {"SVG_TASK_STATUS_50", face},
        {"SVG_TASK_STATUS_75", face},    {"SVG_TASK_STATUS_99", face},       {"SVG_TASK_STATUS_PREWORK", face},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // An unknown name would give a negative index, and the test stops here before drawing with
        // it.
        const Integer index = GetVGPImageIndex(QString::fromLatin1(c.Name));
        ASSERT_GE(index, 0);
        TBitmap icon(32, 32);
        icon.Canvas().Brush().SetColor(c.Band);
        icon.Canvas().FillRect(Rect(0, 0, 32, 32));
        GetVGPImageContainer()->_DrawIn(icon.Canvas(), Rect(0, 0, 32, 32), index, 1, 1);
        icon.Canvas().Release();
        // Takes the colour that stands for the drawing against the band. It must differ from the
        // band before a ratio between the two means anything.
        const TColor ink = InkColor(icon.Image(), c.Band, Rect(0, 0, 32, 32));
        ASSERT_NE(ink, c.Band);
        EXPECT_GE(ContrastRatio(ink, c.Band), 3.0) << std::hex << ink;
    }
}

TEST_F(ResourceImagesTest, SetsAreSharedPerSizeAndReleasingTwiceIsHarmless)
{
    // Acquiring counts holders: the second call returns the same set, which then needs two
    // releases.
    TResourceImages *a = AcquireResourceImages(20);
    EXPECT_EQ(AcquireResourceImages(20), a);
    EXPECT_EQ(GetResourceImagesBySize(20), a);
    a->GetImageIndex(QStringLiteral("T_STRIP"), 0);
    ReleaseResourceImages(20);
    // The set is still alive after one release, with the empty cell and the three of the strip.
    // After the next release the pointer a must not be used.
    EXPECT_EQ(a->ImageList()->Count(), 4); // still held once
    ReleaseResourceImages(20);
    ReleaseResourceImages(20);
    // Gone: a new set starts empty, and one release frees it again.
    TResourceImages *b = AcquireResourceImages(20);
    // A count of 1, the empty cell alone, shows that the strip went with the old set. It also
    // shows that the release too many was not held against the new one.
    EXPECT_EQ(b->ImageList()->Count(), 1);
    b->GetImageIndex(QStringLiteral("T_STRIP"), 0);
    ReleaseResourceImages(20);
    EXPECT_EQ(AcquireResourceImages(20)->ImageList()->Count(), 1);
    ReleaseResourceImages(20);
    ReleaseResourceImages(77); // never acquired
}

TEST_F(ResourceImagesTest, SmallerCellsSitInTheirAlignedCorner)
{
    TResourceImages *set = AcquireResourceImages(20);
    // Loaded before the alignment changes. A cell is placed when it is added, so this one keeps
    // its place at the top.
    const Integer top = set->GetImageIndex(QStringLiteral("T_STRIP"), 0);
    set->ResDrawAlign = rdaLeftBottom;
    EXPECT_EQ(RegisterBitmapInResourceImages(nullptr, QStringLiteral("X"), 20), -1);
    TBitmap strip;
    strip.SetImage(StripImage({kRed}));
    // The 16-pixel cell lands in rows 4 to 19 of the 20, with red from 5 to 18. At the top it
    // would be red from 1 to 14, so rows 2 and 18 tell the two apart.
    const Integer bottom = RegisterBitmapInResourceImages(&strip, QStringLiteral("T_BOTTOM"), 20);
    ASSERT_GE(bottom, 0);
    // For bitmaps a name already in use is refused with -1, whereas for icons it gives the
    // existing index.
    EXPECT_EQ(RegisterBitmapInResourceImages(&strip, QStringLiteral("T_BOTTOM"), 20), -1);
    EXPECT_EQ(CellColor(set->ImageList(), top, 5, 2), kRed);
    EXPECT_EQ(set->ImageList()->GetImage(top).pixelColor(5, 18).alpha(), 0);
    EXPECT_EQ(CellColor(set->ImageList(), bottom, 5, 18), kRed);
    EXPECT_EQ(set->ImageList()->GetImage(bottom).pixelColor(5, 2).alpha(), 0);
    // Caller icons: a name already there gives its index, a missing icon nothing.
    TIcon icon;
    icon.SetImage(FilledImage(20, 20, kBlue));
    const Integer i1 = RegisterIconInResourceImages(&icon, QStringLiteral("T_MY_ICON"), 20);
    // The name is looked up before the icon is touched, so a null icon is fine for a known name.
    EXPECT_EQ(RegisterIconInResourceImages(nullptr, QStringLiteral("T_MY_ICON"), 20), i1);
    EXPECT_EQ(RegisterIconInResourceImages(nullptr, QStringLiteral("T_OTHER"), 20), -1);
    EXPECT_GE(i1, 1);
    EXPECT_EQ(RegisterIconInResourceImages(&icon, QStringLiteral("T_X"), 99), 1); // a set made on demand
    ReleaseResourceImages(99);
    ReleaseResourceImages(20);
}

TEST_F(ResourceImagesTest, ComposedBitmapsCopyTheAskedParts)
{
    AcquireResourceImages(16);
    auto bmp = ComposeResourceImageBitmap(QStringLiteral("T_STRIP"), 0, 1, 16, Rect(8, 8, 16, 16), Rect(0, 0, 8, 8), 2);
    ASSERT_TRUE(bmp);
    // Cell 0, red, is the ground. Cell 1 shows within the square from 0 to 8 and cell 2 within the
    // one from 8 to 16, leaving red in the upper right.
    EXPECT_EQ(bmp->Image().pixelColor(3, 3), kGreen);
    EXPECT_EQ(bmp->Image().pixelColor(12, 3), kRed);
    EXPECT_EQ(bmp->Image().pixelColor(12, 12), kBlue);
    EXPECT_FALSE(ComposeResourceImageBitmap(QStringLiteral("NO_STRIP"), 0, 1, 16, TRect(), TRect(), 2));
    auto list = CreateImageListFromBitmapResource(QStringLiteral("T_STRIP"), 16);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Count(), 3);
    // A missing strip gives a null list here, but the call with a background further down gives a
    // list with no images, so its callers test the count.
    EXPECT_FALSE(CreateImageListFromBitmapResource(QStringLiteral("NO_STRIP"), 16));
    // Each cell over a background: the background shows where the cell is magenta.
    RegisterResource(RT_BITMAP, QStringLiteral("T_BACK"), EncodeImage(FilledImage(16, 16, QColor(90, 90, 90)), "PNG"));
    // Runs however the test ends, also when an ASSERT returns early, so the background does not
    // stay registered for later tests.
    const kyttest::TScopeExit unregister([] { UnregisterResource(RT_BITMAP, QStringLiteral("T_BACK")); });
    auto over = CreateImageListOverBackground(QStringLiteral("T_BACK"), QStringLiteral("T_STRIP"), 16);
    ASSERT_EQ(over->Count(), 3);
    EXPECT_EQ(CellColor(over.get(), 2), kBlue);
    EXPECT_EQ(CellColor(over.get(), 2, 0, 0), QColor(90, 90, 90));
    EXPECT_EQ(CreateImageListOverBackground(QStringLiteral("NO_BACK"), QStringLiteral("T_STRIP"), 16)->Count(), 0);
    ReleaseResourceImages(16);
}

// ---------------------------------------------------------------- icon changers

class TCountingChanger : public TIconChanger
{
public:
    using TIconChanger::TIconChanger;
    // Counts the calls and then passes them on; without the base call nothing would be put into
    // Icon.
    void UpdateIcon() override
    {
        ++Updates;
        TIconChanger::UpdateIcon();
    }
    // Gives the changer the icon it writes to, so the tests can read the result from Icon
    // directly.
    TIcon *GetBaseIcon() override { return &Icon; }
    int Updates = 0;
    TIcon Icon;
};

TEST_F(ResourceImagesTest, ChangersFollowTheShownIconOnly)
{
    AcquireResourceImages(16);
    TCountingChanger changer;
    // The last argument picks which of the two stored icons is set: true for the normal one, false
    // for the one shown when blinking.
    changer.SetIcon(QStringLiteral("T_STRIP"), 1, true);
    EXPECT_EQ(changer.Updates, 1);
    EXPECT_EQ(changer.Icon.Image().pixelColor(8, 8), kGreen);
    changer.SetIcon(QStringLiteral("T_STRIP"), 1, true); // the same: nothing happens
    EXPECT_EQ(changer.Updates, 1);
    changer.SetIcon(QStringLiteral("T_STRIP"), 2, false); // the blink icon is not shown
    EXPECT_EQ(changer.Updates, 1);
    // The blink icon was stored without an update; switching the type is what brings it into view,
    // now in blue.
    changer.SetIconType(ictBlinkCustom);
    EXPECT_EQ(changer.Icon.Image().pixelColor(8, 8), kBlue);
    changer.SetIcon(QString(), -1, false); // no custom icon: the normal one blinks
    EXPECT_EQ(changer.Icon.Image().pixelColor(8, 8), kGreen);
    changer.SetIconType(ictNormal);
    changer.SetIcon(QStringLiteral("T_ICON"), -1, true); // an icon group at the system size
    EXPECT_EQ(changer.Icon.Width(), 32);
    ReleaseResourceImages(16);
}

TEST_F(ResourceImagesTest, AFormShowsTheAlarmOnlyWhenNotInFront)
{
    TScopedScreen screen({MakeMonitor(0, Rect(0, 0, 800, 600), 96, true)});
    AcquireResourceImages(16);
    // Held by a pointer so that the form, and its changer with it, can be destroyed before the
    // image set is released.
    auto form = std::make_unique<TForm>();
    auto *changer = new TFormIconChanger(form.get());
    changer->SetIcon(QStringLiteral("T_STRIP"), 0, true);
    form->Show();
    // The form becomes active through the event loop. Until then the alarm would not be turned
    // down, so the next steps depend on this wait.
    ASSERT_TRUE(WaitUntil([&] { return form->Active(); }));
    EXPECT_EQ(form->Icon().Image().pixelColor(8, 8), kRed);
    // While the form is in front the request for the alarm is dropped and the type stays normal.
    changer->SetIconType(ictBlinkAlarm);
    EXPECT_EQ(changer->IconType(), ictNormal);
    // Minimising takes the form out of the front, after which the same request is accepted.
    form->SetWindowState(wsMinimized);
    ASSERT_TRUE(WaitUntil([&] { return form->WindowState() == wsMinimized; }));
    changer->SetIconType(ictBlinkAlarm);
    EXPECT_EQ(changer->IconType(), ictBlinkAlarm);
    QImage alarm;
    GetVGPImageContainer()->GetIcon(GetVGPImageIndex(QStringLiteral("SVG_ALARM_CLOCK_COLOR_IN_WHITE")), alarm);
    // The store's picture is brought to the icon's pixel format first, as images in different
    // formats do not compare as equal.
    EXPECT_EQ(form->Icon().Image(), alarm.convertToFormat(QImage::Format_ARGB32));
    form.reset(); // the changer goes with its form
    ReleaseResourceImages(16);
}

} // namespace

// The shared sets are the controls set's: they go with it, and a set made after it has none
// until its first acquire.
TEST_F(ResourceImagesTest, SharedSetsEndWithTheirControlsSet)
{
    {
        // The set acquired in this block is not released; it ends together with the services at
        // the closing brace.
        TScopedServices<TControlsServices> scoped;
        TResourceImages *set = AcquireResourceImages(16);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(GetResourceImagesBySize(16), set);
        EXPECT_GE(GetResourceImageIndex(QStringLiteral("T_STRIP"), 0, 16), 0);
    }
    EXPECT_EQ(GetResourceImagesBySize(16), nullptr);
    TScopedServices<TControlsServices> next;
    EXPECT_EQ(GetResourceImagesBySize(16), nullptr);
    // T_STRIP is still registered at this point, so -1 can only mean that there is no set to look
    // in.
    EXPECT_EQ(GetResourceImageIndex(QStringLiteral("T_STRIP"), 0, 16), -1);
}
