#include "tools/gallery/Gallery.h"

#include "platform/ui/Graphics.h"
#include "tests/support/UiHarness.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace kyttest;

// Drawing the pages a second time in one process leaves a small block inside libfontconfig
// (its pattern cache, kept to the end of the process): not ours to free.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

const kytgallery::TFixture &Fixture(const QString &aName)
{
    for (const auto &f : kytgallery::Fixtures())
        if (f.Name == aName)
            return f;
    throw std::runtime_error("no fixture");
}

std::string GalleryDigest(const QImage &aImage)
{
    const QImage img = aImage.convertToFormat(QImage::Format_ARGB32);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArray::number(img.width()) + 'x' + QByteArray::number(img.height()));
    for (int y = 0; y < img.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(img.constScanLine(y)), img.width() * 4));
    return hash.result().toHex().toStdString();
}

// Every page is drawn larger at a higher density, and shows something of its own: no two
// pages draw the same picture at either density.
TEST(GalleryTest, EveryFixtureRendersLargerAtHigherDensity)
{
    std::map<std::string, QString> seen;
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
        for (const std::string &d : {GalleryDigest(at96), GalleryDigest(at144)}) {
            const auto [at, fresh] = seen.emplace(d, f.Name);
            EXPECT_TRUE(fresh) << f.Name.toStdString() << " draws what " << at->second.toStdString() << " draws";
        }
    }
}

// A page draws the same thing on every run: drawn again in another order, it is byte
// for byte what it was (no clock, nothing left behind by the pages drawn before it).
TEST(GalleryTest, EveryPageIsTheSameInAnyOrder)
{
    const auto &fixtures = kytgallery::Fixtures();
    std::vector<std::string> first;
    for (const auto &f : fixtures)
        first.push_back(GalleryDigest(kytgallery::RenderFixture(f, 96)));
    QStringList changed;
    // The second half first, then the first: each page after others than the first time.
    const size_t n = fixtures.size();
    for (size_t k = 0; k < n; ++k)
        if (const size_t i = (k + n / 2) % n; GalleryDigest(kytgallery::RenderFixture(fixtures[i], 96)) != first[i])
            changed << fixtures[i].Name;
    EXPECT_TRUE(changed.isEmpty()) << changed.join(QLatin1Char(',')).toStdString()
                                   << " changed when drawn again in another order";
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

// The photo of the conversation is a 48 x 32 picture at 96 dpi: 72 x 48 at 144.
TEST(GalleryTest, ConversationPhotoGrowsWithTheDensity)
{
    for (int ppi : {96, 144}) {
        const QImage img = kytgallery::RenderFixture(Fixture(QStringLiteral("Conversation")), ppi);
        int l = img.width(), r = -1, t = img.height(), b = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (ColorAt(img, x, y) == RGBColor(70, 130, 180)) {
                    l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
                }
        ASSERT_GE(r, l) << ppi;
        EXPECT_NEAR(r - l + 1, MulDiv(48, ppi, 96), 2) << ppi;
        EXPECT_GE(b - t + 1, MulDiv(20, ppi, 96)) << ppi; // the sky, above the hill
    }
}

// The markup page starts with its rule at the top (no empty band above it) and keeps its text
// clear of the left edge.
TEST(GalleryTest, MarkupPageStartsWithItsRuleAndKeepsItsTextOffTheEdge)
{
    for (int ppi : {96, 144}) {
        const auto px = [ppi](int v) { return MulDiv(v, ppi, 96); };
        const QImage img = kytgallery::RenderFixture(Fixture(QStringLiteral("Markup")), ppi);
        int rule = -1;
        for (int y = 0; y < img.height() && rule < 0; ++y)
            if (ColorAt(img, img.width() / 2, y) == clGray)
                rule = y;
        EXPECT_GE(rule, 0) << ppi;
        EXPECT_LE(rule, px(12)) << ppi;
        const TRect ink = InkBounds(img, clWhite, Rect(0, rule + 2, img.width(), img.height() - px(8)));
        EXPECT_GE(ink.Left, px(8)) << ppi;
    }
}

// The wrapped text of the canvas page stays clear of the frame round it.
TEST(GalleryTest, CanvasWrappedTextStaysClearOfItsFrame)
{
    for (int ppi : {96, 144}) {
        const auto px = [ppi](int v) { return MulDiv(v, ppi, 96); };
        const QImage img = kytgallery::RenderFixture(Fixture(QStringLiteral("Canvas")), ppi);
        const TRect frame = Rect(px(8), px(86), px(232), px(146));
        EXPECT_EQ(ColorAt(img, frame.Left, (frame.Top + frame.Bottom) / 2), clGray) << ppi;
        const TRect inside = Rect(frame.Left + 1, frame.Top + 1, frame.Right - 1, frame.Bottom - 1);
        const TRect text = InkBounds(img, ColorToRGB(clWindow), inside);
        ASSERT_FALSE(text.IsEmpty()) << ppi;
        EXPECT_GE(text.Top - inside.Top, px(2)) << ppi;
        EXPECT_GE(inside.Bottom - text.Bottom, px(2)) << ppi;
        EXPECT_GE(text.Left - inside.Left, px(2)) << ppi;
        EXPECT_GE(inside.Right - text.Right, px(2)) << ppi;
    }
}

// The sticky header of the container page stays at the top of its scrolled view.
TEST(GalleryTest, StickyHeaderStaysPinnedAtTheTopOfItsView)
{
    for (int ppi : {96, 144}) {
        const auto px = [ppi](int v) { return MulDiv(v, ppi, 96); };
        const QImage img = kytgallery::RenderFixture(Fixture(QStringLiteral("Containers")), ppi);
        const int top = img.height() - px(96);
        EXPECT_EQ(ColorAt(img, px(4), top + px(2)), RGBColor(0x18, 0x2D, 0x50)) << ppi;
    }
}

// The captions under the pictures of the picture grid sit on one line in each row, however
// tall the pictures above them (the missing one included).
TEST(GalleryTest, PictureGridCaptionsShareTheirRowsLine)
{
    for (int ppi : {96, 144}) {
        const auto px = [ppi](int v) { return MulDiv(v, ppi, 96); };
        const QImage img = kytgallery::RenderFixture(Fixture(QStringLiteral("PictureGrid")), ppi);
        // Caption ink: dark grey. The pictures have no dark grey; the title above is skipped.
        const auto caption = [&](int x, int y) {
            const TColor c = ColorAt(img, x, y);
            const int hi = std::max({GetRValue(c), GetGValue(c), GetBValue(c)});
            const int lo = std::min({GetRValue(c), GetGValue(c), GetBValue(c)});
            return hi < 110 && hi - lo <= 12;
        };
        std::vector<std::vector<int>> tops(3); // per column, the top of each caption line
        for (int col = 0; col < 3; ++col) {
            int last = -100;
            for (int y = px(30); y < img.height(); ++y) {
                bool ink = false;
                for (int x = img.width() * col / 3; x < img.width() * (col + 1) / 3 && !ink; ++x)
                    ink = caption(x, y);
                if (ink && y - last > px(6))
                    tops[col].push_back(y);
                if (ink)
                    last = y;
            }
        }
        ASSERT_EQ(tops[0].size(), 2u) << ppi;
        for (int col = 1; col < 3; ++col) {
            ASSERT_EQ(tops[col].size(), 2u) << ppi << " column " << col;
            for (int row = 0; row < 2; ++row)
                EXPECT_NEAR(tops[col][row], tops[0][row], 1) << ppi << " column " << col << " row " << row;
        }
    }
}

} // namespace

// The conversation fixture shows the unread messages on light green and the orange badge at
// both densities; the search bar its teal row.
TEST(GalleryTest, ConversationViewShowsUnreadHighlightAndBadge)
{
    for (int ppi : {96, 144}) {
        SCOPED_TRACE(ppi);
        const QImage img = kytgallery::RenderFixture(Fixture(QStringLiteral("ConversationView")), ppi);
        int green = 0, badge = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const TColor c = ColorAt(img, x, y);
                green += c == RGBColor(235, 252, 233);
                badge += c == RGBColor(229, 124, 10);
            }
        EXPECT_GT(green, 500);
        EXPECT_GT(badge, 100);
        const QImage bar = kytgallery::RenderFixture(Fixture(QStringLiteral("MsgSearchBar")), ppi);
        EXPECT_FALSE(InkBounds(bar, RGBColor(0, 102, 133), Rect(0, 0, bar.width(), bar.height())).IsEmpty());
        EXPECT_EQ(ColorAt(bar, 2, 2), RGBColor(0, 102, 133));
    }
}

// The main window's conversation page: the search panel's teal row, the orange badge of new
// messages, the grey times under the texts and the red new-message button.
TEST(GalleryTest, MonsterMsgViewShowsSearchBadgesAndTimes)
{
    for (int ppi : {96, 144}) {
        SCOPED_TRACE(ppi);
        const QImage img = kytgallery::RenderFixture(Fixture(QStringLiteral("MonsterMsgView")), ppi);
        int teal = 0, badge = 0, grey = 0, red = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const TColor c = ColorAt(img, x, y);
                teal += c == RGBColor(0, 102, 133);
                badge += c == RGBColor(229, 124, 10);
                const QColor q = img.pixelColor(x, y);
                // The times' grey, with the edges of the program's thin font blended into it.
                grey += std::abs(q.red() - 128) <= 12 && std::abs(q.green() - 128) <= 12 && std::abs(q.blue() - 128) <= 12;
                red += q.red() > 200 && q.green() < 80 && q.blue() < 80;
            }
        EXPECT_GT(teal, 1000);
        EXPECT_GT(badge, 100);
        EXPECT_GT(grey, 20);
        EXPECT_GT(red, 30);
    }
}

// The task window at each stage of its task: every page differs from the others (its stage
// bar and the status picture of its header and tab).
TEST(GalleryTest, TaskWindowPagesDifferByStage)
{
    std::vector<std::pair<QString, QImage>> pages;
    for (const auto &f : kytgallery::Fixtures())
        if (f.Name.startsWith(QStringLiteral("TaskTypingStage")))
            pages.emplace_back(f.Name, kytgallery::RenderFixture(f, 96));
    ASSERT_EQ(pages.size(), 7u);
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_FALSE(pages[i].second.isNull()) << pages[i].first.toStdString();
        for (size_t j = i + 1; j < pages.size(); ++j)
            EXPECT_NE(pages[i].second, pages[j].second) << pages[i].first.toStdString() << " " << pages[j].first.toStdString();
    }
}


// Each page of a person or channel has the header of the conversation page, at either density:
// the element's row with its whole avatar and one row of tabs with their captions, below the row
// (as tall as the conversation page's header, the band of the header's colour at the right
// edge) or, where the name and the tabs fit side by side, beside it in the row's own height.
TEST(GalleryTest, ElementPagesHaveTheConversationPagesHeaderAtEachDensity)
{
    const auto headerHeight = [](const QImage &aImg) {
        const TColor band = ColorAt(aImg, aImg.width() - 2, 0);
        int y = 0;
        while (y < aImg.height() && ColorAt(aImg, aImg.width() - 2, y) == band)
            ++y;
        return y;
    };
    for (int ppi : {96, 144}) {
        const int conversation = headerHeight(kytgallery::RenderFixture(Fixture(QStringLiteral("MonsterMsgView")), ppi));
        EXPECT_GE(conversation, MulDiv(95, ppi, 96)) << ppi;
        const int oneLine = MulDiv(57, ppi, 96);
        for (const char *page : {"MonsterAboutElementView", "MonsterMarksView", "MonsterMarksFiltered", "MonsterNoticeView"}) {
            const int height = headerHeight(kytgallery::RenderFixture(Fixture(QLatin1String(page)), ppi));
            EXPECT_TRUE(std::abs(height - conversation) <= 2 || std::abs(height - oneLine) <= 1)
                << page << " at " << ppi << ": " << height << " (two lines " << conversation << ", one line " << oneLine << ")";
        }
    }
}

// The filtered marks page lists two marks with reminders, one due and one to come: each card's
// reminder chip shows its orange clock (counted as bands of orange rows in the cards' column).
TEST(GalleryTest, EveryReminderChipOfTheMarksPageShowsItsClock)
{
    for (int ppi : {96, 144}) {
        const QImage img = kytgallery::RenderFixture(Fixture(QStringLiteral("MonsterMarksFiltered")), ppi);
        const auto px = [ppi](int v) { return MulDiv(v, ppi, 96); };
        int bands = 0, last = -1000;
        for (int y = 0; y < img.height(); ++y) {
            bool orange = false;
            for (int x = px(330); x < px(690) && !orange; ++x) {
                const TColor c = ColorAt(img, x, y);
                orange = GetRValue(c) > 200 && GetGValue(c) > 90 && GetGValue(c) < 190 && GetBValue(c) < 90;
            }
            if (!orange)
                continue;
            if (y - last > px(10))
                ++bands;
            last = y;
        }
        EXPECT_EQ(bands, 2) << ppi;
    }
}

// The transfer dialog's number field has the picker's arrow and search buttons beside it, as
// the program draws them (their blue inks the strip between the field and "Позвонить").
TEST(GalleryTest, TransferDialogShowsThePickersButtonsBesideItsNumber)
{
    for (int ppi : {96, 144}) {
        const QImage img = kytgallery::RenderFixture(Fixture(QStringLiteral("RedirectDlgTransfer")), ppi);
        const auto px = [ppi](int v) { return MulDiv(v, ppi, 96); };
        int blue = 0;
        for (int y = px(38); y < px(62); ++y)
            for (int x = px(286); x < px(332); ++x) {
                const TColor c = ColorAt(img, x, y);
                blue += GetBValue(c) > 150 && GetRValue(c) < 120 && GetBValue(c) - GetRValue(c) > 60;
            }
        EXPECT_GE(blue, px(30)) << ppi;
    }
}
