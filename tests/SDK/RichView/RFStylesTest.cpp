#include "RFTestKit.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/RichView/NinePatch.h"
#include "SDK/RichView/RFAnimation.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/RichView/RichViewServices.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace rftest;

namespace {

std::unique_ptr<TRFStyles> FixedStyles()
{
    auto s = std::make_unique<TRFStyles>();
    s->SetMeasurer(std::make_unique<TFixedMeasurer>());
    return s;
}

TEST(RFStylesTest, InitialContent)
{
    TRFStyles s;
    EXPECT_EQ(s.FontNames(), QStringList({"Tahoma", "Courier New"}));
    ASSERT_EQ(s.TextStyles().size(), 2u);
    EXPECT_EQ(s.TextStyles()[1].FontID, 1);
    EXPECT_EQ(s.TextStyles()[0].Size, 13);
    EXPECT_EQ(s.TextStyles()[0].BackColor, clNone);
    ASSERT_EQ(s.ParaStyles().size(), 8u);
    EXPECT_EQ(s.ParaStyles()[0].BorderColor, RGBColor(128, 128, 128));
    EXPECT_EQ(s.ParaStyles()[1].TextMargin, TRect(4, 2, 2, 4));
    EXPECT_EQ(s.ParaStyles()[1].BackColor, RGBColor(238, 238, 238));
    EXPECT_EQ(s.ParaStyles()[2].LayoutHeight, rflWrapContent);
    EXPECT_EQ(RFParaFillWrapPad2, 3);
    EXPECT_EQ(RFParaPlain, 4);
    EXPECT_EQ(RFParaRedBack, 5);
    EXPECT_EQ(RFParaFill, 6);
    EXPECT_EQ(RFParaFillWrap, 7);
    // Styles 4 and 7 would be equal to others by the comparison; they still exist apart.
    EXPECT_EQ(s.ParaStyles()[5].BackColor, RGBColor(255, 0, 0));
    EXPECT_EQ(s.ParaStyles()[7].LayoutHeight, rflWrapContent);
    EXPECT_EQ(s.FocSelBgColor(), clHighlight);
    EXPECT_EQ(s.UnfocSelFontColor(), clBlack);
    EXPECT_EQ(s.BgPicList()->MaxSize(), 1600);
    EXPECT_EQ(s.avaPicList()->MaxSize(), 92);
}

TEST(RFStylesTest, TextStyleEqualityIgnoresCachedMetrics)
{
    TRFStyles s;
    TRFTextStyle t = s.GetTextStyleRec(0);
    t.tmHeight = 99;
    EXPECT_EQ(s.AddTextStyle(t, true), 0);
    const Integer second = s.AddTextStyle(t, false);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(s.GetTextStyleRec(second).tmHeight, 0);
    t.Style = fsBold;
    EXPECT_EQ(s.AddTextStyle(t, true), 3);
    Integer cache = -1;
    const Integer red = s.getTextStyleNo(cache, clRed, 0, 0, 2);
    EXPECT_EQ(cache, red);
    EXPECT_EQ(s.getTextStyleNo(cache, clBlue, 0, 0, 0), red);
    EXPECT_EQ(s.GetTextStyleRec(red).Size, 15);
}

TEST(RFStylesTest, LookupsFollowReplacedStyles)
{
    TRFStyles s;
    TRFTextStyle red = s.GetTextStyleRec(0);
    red.Color = clRed;
    const Integer r = s.AddTextStyle(red, true);
    TRFTextStyle blue = red;
    blue.Color = clBlue;
    // The red style is repainted blue: asking for blue finds it, asking for red makes a new one.
    s.SetTextStyle(r, blue);
    EXPECT_EQ(s.AddTextStyle(blue, true), r);
    const Integer again = s.AddTextStyle(red, true);
    EXPECT_NE(again, r);
    EXPECT_EQ(s.GetTextStyleRec(again).Color, clRed);
    // Of two equal styles the first is the one found.
    const Integer twin = s.AddTextStyle(red, false);
    EXPECT_GT(twin, again);
    EXPECT_EQ(s.AddTextStyle(red, true), again);
}

TEST(RFStylesTest, ReceivedStylesCannotGrowTheTableWithoutEnd)
{
    // Markup with ever new colours, sizes or paragraph looks: the table stops at its bound
    // and later styles fall back to an existing one of the same shape.
    TRFStyles s;
    const TRFTextStyle base = s.GetTextStyleRec(0);
    std::vector<Integer> ids;
    for (Integer i = 0; i < RFMaxTextStyles + 300; ++i) {
        TRFTextStyle t = base;
        t.Color = static_cast<TColor>(i + 1);
        t.Style = (i % 2) ? TFontStyles(fsBold) : TFontStyles();
        ids.push_back(s.AddTextStyle(t, true));
    }
    EXPECT_EQ(s.TextStyles().size(), static_cast<size_t>(RFMaxTextStyles));
    // Below the bound every colour has its own style and is found again.
    TRFTextStyle t = base;
    t.Color = static_cast<TColor>(11);
    EXPECT_EQ(s.AddTextStyle(t, true), ids[10]);
    EXPECT_EQ(s.GetTextStyleRec(ids[10]).Color, static_cast<TColor>(11));
    // Beyond it the colour is lost but the font, size and weight are kept.
    const TRFTextStyle late = s.GetTextStyleRec(ids.back());
    EXPECT_EQ(late.Style, fsBold);
    EXPECT_EQ(late.Size, base.Size);
    EXPECT_EQ(late.FontID, base.FontID);
    t.Style = fsBold;
    t.Size = 77; // no style of that size: the default style
    EXPECT_EQ(s.AddTextStyle(t, true), 0);
    EXPECT_EQ(s.AddTextStyle(t, false), 0);
    EXPECT_EQ(s.AddTextStyle2(clRed, fsItalic, 0, 5, true), 0);
    EXPECT_EQ(s.TextStyles().size(), static_cast<size_t>(RFMaxTextStyles));

    TRFParaStyle p = s.GetParaStyle(RFParaPlain);
    for (Integer i = 0; i < RFMaxParaStyles + 10; ++i) {
        p.BackColor = static_cast<TColor>(i + 1);
        s.AddParaStyle(p, true);
    }
    EXPECT_EQ(s.ParaStyles().size(), static_cast<size_t>(RFMaxParaStyles));
    p.BackColor = static_cast<TColor>(5);
    EXPECT_EQ(s.GetParaStyle(s.AddParaStyle(p, true)).BackColor, static_cast<TColor>(5));
}

TEST(RFStylesTest, ParaStyleEqualityComparesOnlyTheLookFields)
{
    TRFStyles s;
    TRFParaStyle p = s.GetParaStyle(RFParaPlain);
    // Fields outside the comparison make no new style...
    p.LayoutWidth = rflWrapContent;
    p.LayoutHeight = rflFillParent;
    p.WAlign = rfaRight;
    p.roundCornersDiameter = 9;
    p.rightSpace = 5;
    p.MinWidth = 3;
    p.MaxWidth = -500;
    const Integer same = s.AddParaStyle(p, true);
    EXPECT_EQ(s.GetParaStyle(same).BackColor, clNone);
    EXPECT_LE(same, RFParaFillWrap);
    // ...a compared one does.
    p.VChildsDivider = 4;
    EXPECT_EQ(s.AddParaStyle(p, true), 8);
    TRFBackground bg;
    EXPECT_EQ(s.AddBackground(bg, true), 0);
    EXPECT_EQ(s.AddBackground(bg, true), 1);
}

TEST(RFStylesTest, OutOfRangeIdsFallBack)
{
    TRFStyles s;
    const TRFParaStyle p = s.GetParaStyle(-1);
    EXPECT_EQ(p.BorderColor, clNone);
    EXPECT_EQ(p.BackColor, clNone);
    EXPECT_EQ(p.Background, -1);
    EXPECT_EQ(p.TextMargin, TRect());
    EXPECT_EQ(s.GetParaStyle(1000).Background, -1);
    EXPECT_EQ(s.GetTextStyleRec(-1).FontID, 0);
    EXPECT_EQ(s.GetTextStyleRec(77).FontID, 0);
    EXPECT_EQ(s.GetBackground(3).ImageIndex, -1);
    EXPECT_EQ(s.GetBackground(3).RepeatMode, rfbrRepeatXY);
    TRFParaStyle out;
    EXPECT_FALSE(s.defFillRecParaStyle(-1, out));
    EXPECT_EQ(out.BackColor, clNone);
}

TEST(RFStylesTest, NinePatchDrawerOfAParagraphStyle)
{
    TRFStyles s;
    auto drawer = std::make_unique<TNinePatchDrawer>();
    QImage img(39, 37, QImage::Format_ARGB32);
    img.fill(Qt::white);
    img.setPixel(24, 0, qRgb(0, 0, 0));
    img.setPixel(0, 22, qRgb(0, 0, 0));
    img.setPixel(13, 36, qRgb(0, 0, 0));
    img.setPixel(31, 36, qRgb(0, 0, 0));
    img.setPixel(38, 13, qRgb(0, 0, 0));
    img.setPixel(38, 29, qRgb(0, 0, 0));
    drawer->LoadFromImage(img);
    TNinePatchDrawer *raw = drawer.get();
    TRFBackground bg;
    bg.ImageIndex = s.BgPicList()->Add(QStringLiteral("BG_INCOMMING_MSG1_9PNG"), std::move(drawer));
    TRFParaStyle p;
    InitParaStyle(p);
    p.BorderStyle = rfbs9Png;
    p.TextMargin = TRect(1, 2, 3, 4);
    p.Background = s.AddBackground(bg, false);
    const Integer with = s.AddParaStyle(p, false);
    p.Background = -1;
    const Integer without = s.AddParaStyle(p, false);

    EXPECT_EQ(s.getNinePatchDrawer(with), raw);
    EXPECT_EQ(s.getNinePatchDrawer(without), nullptr);
    TRFParaStyle out;
    ASSERT_TRUE(s.defFillRecParaStyle(with, out));
    EXPECT_EQ(out.TextMargin, TRect(13, 14, 9, 10));
    ASSERT_TRUE(s.defFillRecParaStyle(without, out));
    EXPECT_EQ(out.TextMargin, TRect(1, 2, 3, 4));
}

TEST(RFStylesTest, NestedBoldAndColourTags)
{
    auto s = FixedStyles();
    s->EndTag(stkBold); // no group: nothing
    EXPECT_EQ(s->CurrStyleNo(), -1);
    s->StartGroup();
    s->StartTag(stkBold, 0);
    s->StartTag(stkBold, 0);
    s->EndTag(stkBold);
    EXPECT_TRUE(s->CurrTextStyle().Style & fsBold);
    s->EndTag(stkBold);
    EXPECT_FALSE(s->CurrTextStyle().Style & fsBold);
    s->EndTag(stkBold);
    EXPECT_FALSE(s->CurrTextStyle().Style & fsBold);

    s->StartTag(stkColor, static_cast<Integer>(clRed));
    s->StartTag(stkColor, static_cast<Integer>(clBlue));
    EXPECT_EQ(s->CurrTextStyle().Color, clBlue);
    s->EndTag(stkColor);
    EXPECT_EQ(s->CurrTextStyle().Color, clRed);
    s->EndTag(stkColor);
    EXPECT_EQ(s->CurrTextStyle().Color, clBlack);

    // An inner group starts from the outer one's style and gives it back when it ends.
    s->StartTag(stkItalic, 0);
    const Integer outer = s->CurrStyleNo();
    s->StartGroup();
    s->StartTag(stkSize, 20);
    EXPECT_EQ(s->CurrTextStyle().Size, 20);
    EXPECT_TRUE(s->CurrTextStyle().Style & fsItalic);
    s->EndGroup();
    EXPECT_EQ(s->CurrStyleNo(), outer);
    s->EndAllGroup();
    EXPECT_EQ(s->CurrStyleNo(), 0);
    EXPECT_EQ(s->CurrLinkID(), -1);
}

TEST(RFStylesTest, MetricsAreCachedAt96DpiAndScaledOnUse)
{
    auto s = FixedStyles();
    TScaled at96(96);
    TScaled at144(144);
    Integer lh = 0;
    Integer bl = 0;
    s->GetTextStyle(&at96, 0, lh, bl);
    EXPECT_EQ(lh, 16);
    EXPECT_EQ(bl, 13);
    const TRFTextStyle cached = s->GetTextStyleRec(0);
    s->SetCurrStyleNo(&at144, 0);
    EXPECT_EQ(s->Canvas().Font().Height(), -20);
    EXPECT_EQ(s->GetTextStyleRec(0).tmHeight, cached.tmHeight);
    EXPECT_EQ(s->GetTextStyleRec(0).tmBaseLine, cached.tmBaseLine);
    s->GetTextStyle(&at144, 0, lh, bl);
    EXPECT_EQ(lh, 24);
    EXPECT_EQ(bl, 20);
    // A style first measured at 144 dpi still caches 96-dpi metrics.
    const Integer big = s->AddTextStyle2(clBlack, fsBold, 0, 7, true);
    s->SetCurrStyleNo(&at144, big);
    EXPECT_EQ(s->GetTextStyleRec(big).tmHeight, 23);
    EXPECT_EQ(s->Canvas().Font().Height(), -30);

    // Size 0 (a markup paragraph) is the default height, and it grows with the density too.
    TRFTextStyle zero = s->GetTextStyleRec(0);
    zero.Size = 0;
    const Integer z = s->AddTextStyle(zero, true);
    s->SetCurrStyleNo(&at96, z);
    EXPECT_EQ(s->Canvas().Font().Height(), -11);
    s->SetCurrStyleNo(&at144, z);
    EXPECT_EQ(s->Canvas().Font().Height(), -at144.px(11));
    TFont f;
    s->ApplyTextStyleToFontObject(&at144, z, f);
    EXPECT_EQ(f.Height(), -at144.px(11));
}

TEST(RFStylesTest, SameStyleAndDpiLeaveTheFontAlone)
{
    auto owned = std::make_unique<TFixedMeasurer>();
    TFixedMeasurer *m = owned.get();
    TRFStyles s;
    s.SetMeasurer(std::move(owned));
    s.SetCurrStyleNo(nullptr, 0);
    const int calls = m->SetFontCalls;
    s.SetCurrStyleNo(nullptr, 0);
    // Only underline differs: the metrics do not change, so the font is not touched.
    TRFTextStyle u = s.GetTextStyleRec(0);
    u.Style = fsUnderline;
    u.tmHeight = 16;
    const Integer under = s.AddTextStyle(u, true);
    s.GetTextBaseLine(nullptr, under);
    s.SetCurrStyleNo(nullptr, under);
    EXPECT_EQ(m->SetFontCalls, calls);
    EXPECT_EQ(s.GetTextExtent(nullptr, QStringLiteral("abc"), 0), TSize(12, 16));
    EXPECT_EQ(s.GetPartTextWidth(QStringLiteral("abcdef"), 2, 3), 12);
    EXPECT_EQ(s.GetPartTextWidth(QStringLiteral("abcdef"), 0, 3), 0);
}

TEST(RFStylesTest, FontNamesAndInstalledFonts)
{
    TRFStyles s;
    EXPECT_EQ(s.GetFontID(QStringLiteral("tahoma")), 0);
    EXPECT_EQ(s.GetFontID(QStringLiteral("Arial")), 2);
    EXPECT_EQ(TRFStyles::GetFirstExistFontName(QStringLiteral("NoSuchFontAtAll, \"No Such Either\"")), QString());
}

TEST(RFStylesTest, RealFontMeasuringAgreesWithItself)
{
    TRFStyles s;
    const TSize whole = s.GetTextExtent(nullptr, QStringLiteral("Привет, world"), 0);
    EXPECT_GT(whole.cx, 0);
    EXPECT_GT(whole.cy, 0);
    Integer w = 0;
    const Integer n = s.GetTextFit(u"Привет, world", whole.cx, w);
    EXPECT_EQ(n, 13);
    EXPECT_EQ(w, whole.cx);
    EXPECT_LT(s.GetTextFit(u"Привет, world", whole.cx - 3, w), 13);
}

// The fit of the fonts as drawn against the widths of the same prefixes measured one by one:
// the characters taken are the longest prefix whose width is within the room.
TEST(RFStylesTest, RealFontFitIsTheLongestPrefixWithinTheRoom)
{
    TRFStyles s;
    s.SetCurrStyleNo(nullptr, 0);
    const QString text = QStringLiteral("Счёт № 4521 оплачен, the build fails — ok; 😀 MMM iii");
    const Integer whole = s.GetTextWidth(text);
    for (Integer room = -1; room <= whole + 1; ++room) {
        Integer longest = 0;
        for (Integer k = 1; k <= text.size(); ++k) {
            // No prefix ends inside a surrogate pair.
            if (k < text.size() && text[k - 1].isHighSurrogate() && text[k].isLowSurrogate())
                continue;
            if (s.GetTextWidth(QStringView(text).left(k)) > room)
                break;
            longest = k;
        }
        Integer w = -1;
        const Integer n = s.GetTextFit(text, room, w);
        // A surrogate pair counts two characters.
        EXPECT_EQ(n, longest) << "room " << room;
        EXPECT_EQ(w, n ? s.GetTextWidth(QStringView(text).left(n)) : 0) << "room " << room;
    }
}

// A surrogate met alone is measured alone, and a pair that starts with the same code unit
// later is still measured whole: what one was measured as does not become the other's width.
TEST(RFStylesTest, RealFontLoneSurrogateLeavesPairsWhole)
{
    TRFStyles s;
    s.SetCurrStyleNo(nullptr, 0);
    const QString pair = QStringLiteral("😀");
    const double pairWidth = s.GetTextWidthF(pair);
    const double loneHigh = s.GetTextWidthF(QStringView(pair).left(1));
    const double loneLow = s.GetTextWidthF(QStringView(pair).right(1));
    ASSERT_NE(pairWidth, loneHigh + loneLow) << "the font draws the pair as its two halves";
    const QString text = pair.left(1) + QStringLiteral("x") + pair + pair.right(1);
    const double x = s.GetTextWidthF(u"x");
    EXPECT_DOUBLE_EQ(s.GetTextWidthF(text), loneHigh + x + pairWidth + loneLow);
    double fitted = 0;
    EXPECT_EQ(s.GetTextFitF(text, 10000, fitted), text.size());
    EXPECT_DOUBLE_EQ(fitted, loneHigh + x + pairWidth + loneLow);
    EXPECT_DOUBLE_EQ(s.GetTextWidthF(pair), pairWidth);
}

// Styles switched back and forth measure in their own fonts: a style selected before goes
// back to its font at once, at the density it was selected at only, and the canvas shows
// the current style's font; a new style in the font of the last but one measures in that
// font, not in the one selected since.
TEST(RFStylesTest, RealFontStylesSwitchedBackMeasureInTheirFonts)
{
    TRFStyles s;
    const Integer big = s.AddTextStyle2(clBlack, 0, 0, 7, true);
    const QString text = QStringLiteral("Wide text");
    s.SetCurrStyleNo(nullptr, 0);
    const double small = s.GetTextWidthF(text);
    s.SetCurrStyleNo(nullptr, big);
    const double large = s.GetTextWidthF(text);
    ASSERT_GT(large, small);
    s.SetCurrStyleNo(nullptr, 0);
    EXPECT_DOUBLE_EQ(s.GetTextWidthF(text), small);
    const Integer red = s.AddTextStyle2(RGBColor(255, 0, 0), 0, 0, 7, true);
    ASSERT_NE(red, big);
    s.SetCurrStyleNo(nullptr, red);
    EXPECT_DOUBLE_EQ(s.GetTextWidthF(text), large);
    EXPECT_EQ(s.GetTextStyleRec(red).tmHeight, s.GetTextStyleRec(big).tmHeight);
    EXPECT_EQ(s.Canvas().Font().Height(), -20);
    s.SetCurrStyleNo(nullptr, 0);
    EXPECT_DOUBLE_EQ(s.GetTextWidthF(text), small);
    EXPECT_EQ(s.Canvas().Font().Height(), -13);
    s.SetCurrStyleNo(nullptr, big);
    EXPECT_DOUBLE_EQ(s.GetTextWidthF(text), large);
    TScaled at144(144);
    s.SetCurrStyleNo(&at144, 0);
    EXPECT_GT(s.GetTextWidthF(text), small);
    EXPECT_EQ(s.Canvas().Font().Height(), -at144.px(13));
    s.SetCurrStyleNo(nullptr, 0);
    EXPECT_DOUBLE_EQ(s.GetTextWidthF(text), small);
}

// A text wrapped in the fonts as drawn: every line is as wide as its characters measured
// alone, within the room, and breaks after a blank; each line of the text keeps its whole
// width.
TEST(RFStylesTest, RealFontWrappedLinesHaveTheirOwnWidths)
{
    TRFStyles s;
    s.SetCurrStyleNo(nullptr, 0);
    TRFExText t;
    t.setNewText(QStringLiteral("Коллеги, напоминаю про отчёты по командировкам — сдать в бухгалтерию до 25 числа. "
                                "Please find the quarterly report attached; the numbers look better than expected.\r\n"
                                "Спасибо, получил."));
    for (const Integer room : {131, 157, 230, 301, 452}) {
        for (const Integer shift : {0, 40}) {
            t.resetWidths();
            t.fit(s, shift, room, 0);
            ASSERT_GT(t.GetCountFitLines(), 2) << room;
            QString joined;
            for (Integer i = 0; i < t.GetCountFitLines(); ++i) {
                const TTextDrawLineRec *l = t.getFitLineByIndex(i);
                const QStringView part = QStringView(t.Text()).mid(l->Start - 1, l->Len);
                EXPECT_EQ(l->Width, s.GetTextWidth(part)) << room << " line " << i;
                EXPECT_LE(l->Width, i == 0 ? room - shift : room) << room << " line " << i;
                if (i + 1 < t.GetCountFitLines() && t.getFitLineByIndex(i + 1)->Start == l->Start + l->Len)
                    EXPECT_TRUE(part.endsWith(QLatin1Char(' '))) << room << " line " << i;
                joined += part;
            }
            // Each line of the text keeps the width it has unwrapped (the width a container
            // that wraps its content asks for).
            for (Integer k = 0; k < t.GetCountTextLines(); ++k)
                EXPECT_EQ(t.GetTextLineObj(k)->Width, s.GetTextWidth(t.getTextOfLine(k))) << room << " text line " << k;
            // Nothing but blanks and the line break is left out.
            const auto letters = [](QString aText) {
                return aText.remove(QLatin1Char(' ')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
            };
            EXPECT_EQ(letters(joined), letters(t.Text())) << room;
        }
    }
}

TEST(RFStylesTest, ApplyTextStylePreparesSelectionAndLinks)
{
    TTree t;
    TRFStyles &s = t.Owner.FStyles;
    const Integer onYellow = s.AddTextStyle2(clRed, fsItalic, 0, 0, true);
    TRFTextStyle bg = s.GetTextStyleRec(onYellow);
    bg.BackColor = clYellow;
    const Integer styled = s.AddTextStyle(bg, true);
    TFixedItem *item = AddFixed(t.Root.get(), 1, 1);
    TBitmap bmp(4, 4);
    TCanvas &c = bmp.Canvas();

    s.ApplyTextStyle(item, c, styled, false, false);
    EXPECT_EQ(c.Brush().Style(), bsSolid);
    EXPECT_EQ(c.Brush().Color(), clYellow);
    EXPECT_EQ(c.Font().Color(), clRed);
    EXPECT_EQ(c.Font().Height(), -13);
    EXPECT_TRUE(c.Font().Style() & fsItalic);

    s.ApplyTextStyle(item, c, 0, true, false);
    EXPECT_EQ(c.Brush().Color(), s.UnfocSelBgColor());
    EXPECT_EQ(c.Font().Color(), clBlack);
    t.Owner.Focused = true;
    s.ApplyTextStyle(item, c, 0, true, false);
    EXPECT_EQ(c.Brush().Color(), s.FocSelBgColor());
    EXPECT_EQ(c.Font().Color(), s.FocSelFontColor());

    t.Owner.LinkInfo.unActiveColor = RGBColor(0, 0, 200);
    t.Owner.LinkInfo.useFadeColorPercent = 50;
    t.Owner.LinkInfo.addUnderline = true;
    s.ApplyTextStyle(item, c, 0, false, true);
    EXPECT_EQ(c.Brush().Style(), bsClear);
    EXPECT_EQ(c.Font().Color(), RGBColor(0, 0, 100));
    EXPECT_TRUE(c.Font().Style() & fsUnderline);
    t.Owner.LinkInfo.onlyTextStyle = 5;
    s.ApplyTextStyle(item, c, 0, false, true);
    EXPECT_EQ(c.Font().Color(), clBlack);
    EXPECT_FALSE(c.Font().Style() & fsUnderline);
}

} // namespace

namespace {

// The shared default table, the animator and the click history belong to the rich-view
// services: each set has its own, made on first use and gone with it.
TEST(RFStylesTest, TheDefaultTableIsTheCurrentServicesOwn)
{
    TRFStyles *outer = GetDefRFStyles();
    {
        TRichViewServices services;
        EXPECT_EQ(services.DefaultStyles, nullptr);
        TRFStyles *inner = GetDefRFStyles();
        EXPECT_NE(inner, outer);
        EXPECT_EQ(services.DefaultStyles.get(), inner);
        EXPECT_EQ(GetRFAnimation(false), nullptr);
        TRFAnimation *animation = GetRFAnimation();
        EXPECT_EQ(animation, services.Animation.get());
        EXPECT_EQ(GetClickHistory(), &services.ClickHistory);
    }
    EXPECT_EQ(GetDefRFStyles(), outer);
}

} // namespace
