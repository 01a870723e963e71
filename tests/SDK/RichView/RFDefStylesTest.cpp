// The program's named default styles: made once, in a fixed order, with the message
// bubbles drawn by their nine-patch images and search variants of their own.
#include "SDK/RichView/NinePatch.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/RichView/RichViewServices.h"

#include "platform/Colors.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Returns the relative luminance of a colour, from 0 for black to 1 for white. The three weights
// add up to 1, and green counts most because the eye is most sensitive to it.
double RFDefLuminance(TColor aColor)
{
    // Turns a 0 to 255 sRGB channel into linear light. Values up to 10 (10 / 255 = 0.0392) take
    // the straight part of the curve, 11 and above the power part; 255 gives exactly 1.
    const auto channel = [](int aValue) {
        const double c = aValue / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(GetRValue(aColor)) + 0.7152 * channel(GetGValue(aColor)) +
           0.0722 * channel(GetBValue(aColor));
}

// Contrast ratio of two colours, the same whichever is the text. The 0.05 keeps the divisor above
// zero: black and white give 1.05 / 0.05 = 21, two equal colours give 1.
double RFDefContrast(TColor aText, TColor aBack)
{
    const double a = RFDefLuminance(aText);
    const double b = RFDefLuminance(aBack);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace

TEST(RFDefStylesTest, ASecondCallChangesNothing)
{
    TRichViewServices services;
    InitDefRFStyles();
    TRFStyles *st = GetDefRFStyles();
    // Sizes are taken as plain numbers before the second call, so that an entry added by it shows
    // up as a difference.
    const size_t texts = st->TextStyles().size();
    const size_t paras = st->ParaStyles().size();
    const size_t bgs = st->Backgrounds().size();
    const Integer pics = st->BgPicList()->Count();
    // Held by value: a reference could follow the ids if the second call renumbered them.
    const TRFDefStyleIds first = DefRFStyleIds();
    InitDefRFStyles();
    EXPECT_EQ(st->TextStyles().size(), texts);
    EXPECT_EQ(st->ParaStyles().size(), paras);
    EXPECT_EQ(st->Backgrounds().size(), bgs);
    EXPECT_EQ(st->BgPicList()->Count(), pics);
    EXPECT_EQ(DefRFStyleIds().DefParaBlueFrameYellow, first.DefParaBlueFrameYellow);
    EXPECT_FALSE(st->AutoUnderlineLinks());
}

TEST(RFDefStylesTest, IdsFollowTheOrderOfWork)
{
    TRichViewServices services;
    // Must be read before the defaults are made, because the paragraph ids below are counted on
    // from this number. The check relies on the defaults not having been added yet at this point.
    const size_t paras0 = GetDefRFStyles()->ParaStyles().size();
    InitDefRFStyles();
    const TRFDefStyleIds &d = DefRFStyleIds();
    TRFStyles *st = GetDefRFStyles();
    // Two names for one look share an id, since an equal text style is found again and not added
    // twice.
    EXPECT_EQ(d.DefTextBlueBold, d.DefTextBlueBold2);
    EXPECT_NE(d.DefTextBlueBold, d.DefTextBlue);
    // Near black stays apart from the black base style.
    EXPECT_NE(d.DefTextBlack, 0);
    EXPECT_EQ(st->GetTextStyleRec(d.DefTextBlack).Color, RGBColor(1, 0, 0));
    const std::vector<Integer> texts = {d.DefTextBlack,       d.DefTextWhite,         d.DefTextWhiteBold,
                                        d.DefTextRed,         d.DefTextRedBold,       d.DefTextBlackBoldLarge,
                                        d.DefTextWhiteBoldLarge, d.DefTextBlackSmall, d.DefTextWhiteSmall,
                                        d.DefTextWhiteBoldSmall, d.DefTextRedSmall,   d.DefTextRedBoldSmall};
    // Only a rising order is asked for, not consecutive ids, so other styles may be made in
    // between. The loop starts at 1 because each id is compared with the one before it.
    for (size_t i = 1; i < texts.size(); ++i)
        EXPECT_GT(texts[i], texts[i - 1]) << i;
    // The copies of style 0 keep its style set; one equal to a style made before is that
    // style (style 0 is already in Tahoma here).
    const TRFTextStyle base = st->GetTextStyleRec(0);
    EXPECT_EQ(st->GetTextStyleRec(d.DefTextWhiteBase).Color, RGBColor(255, 255, 255));
    // Sizes are checked relative to style 0, so the test holds whatever base size is in use.
    EXPECT_EQ(st->GetTextStyleRec(d.DefTextGreySmall).Size, base.Size - 1);
    EXPECT_EQ(st->GetTextStyleRec(d.DefTextGreySmall).Style, base.Style);
    EXPECT_EQ(st->GetTextStyleRec(d.DefTextTahomaWhiteSmall).FontID, st->GetFontID(QStringLiteral("Tahoma")));
    EXPECT_EQ(st->GetTextStyleRec(d.DefTextTahoma).Color, base.Color);
    EXPECT_GT(d.DefTextGrey, d.DefTextWhiteSmallRoot1);
    // Every paragraph style is its own, in the order of work.
    const std::vector<Integer> paras = {
        d.DefParaIncomingMsg1,   d.DefParaIncomingMsg1Wrap, d.DefParaForumImportantMsg, d.DefParaIncomingMsg2,
        d.DefParaOutgoingMsg1,   d.DefParaOutgoingMsg2,     d.DefParaRoundBubble,       d.DefParaPad2x28,
        d.DefParaCenterMargin1,  d.DefParaCenterMarginV1,   d.DefParaFillPad6x2,        d.DefParaFill,
        d.DefParaRightIndent6,   d.DefParaRight,            d.DefParaPad1Right,         d.DefParaPad1RightVCenter,
        d.DefParaRightVCenterM8, d.DefParaRound10,          d.DefParaRound40,           d.DefParaFillWrapPad8,
        d.DefParaBlueFrame,      d.DefParaBlueFrameYellow};
    // Here the ids must be consecutive: the first equals the old count and the last of the 22 is
    // the old count plus 21. A paragraph style inserted, dropped, merged or moved in the sequence
    // breaks this from that index on.
    for (size_t i = 0; i < paras.size(); ++i)
        EXPECT_EQ(paras[i], static_cast<Integer>(paras0 + i)) << i;
    // The sides go left, top, right, bottom: the outgoing bubble keeps 50 free on its left, while
    // the wrapped incoming one below keeps 10 on its right.
    EXPECT_EQ(st->GetParaStyle(d.DefParaOutgoingMsg2).Margin, TRect(50, 0, 1, 2));
    EXPECT_EQ(st->GetParaStyle(d.DefParaIncomingMsg1Wrap).Margin, TRect(1, 2, 10, 2));
    EXPECT_EQ(st->GetParaStyle(d.DefParaBlueFrameYellow).BackColor, RGBColor(255, 255, 242));
    EXPECT_EQ(st->GetParaStyle(d.DefParaPad1RightVCenter).VAlign, rfvaParentClientCenter);
    EXPECT_EQ(st->GetBackground(d.DefBgClouds).ImageIndex, d.DefPicClouds);
    // Index 0 is a valid image, so only negative values fail.
    EXPECT_GE(d.DefImgDotsMenuGray, 0);
    EXPECT_NE(d.DefImgForumRepost, d.DefImgForumNewsLink);
}

TEST(RFDefStylesTest, BubblesAreNinePatchesWithSearchVariantsOfTheirOwn)
{
    TRichViewServices services;
    InitDefRFStyles();
    const TRFDefStyleIds &d = DefRFStyleIds();
    TRFStyles *st = GetDefRFStyles();
    // The image's content offsets come on top of the bubble's text margins.
    TNinePatchDrawer *drawer = st->getNinePatchDrawer(d.DefParaIncomingMsg1);
    // Stops the test here, because the drawer is dereferenced on the next line.
    ASSERT_NE(drawer, nullptr);
    const TRect o = drawer->contentOffsets();
    TRFParaStyle ps;
    // Asks for the paragraph style with the nine-patch offsets worked in. The record is only worth
    // comparing when the call reports success.
    ASSERT_TRUE(st->defFillRecParaStyle(d.DefParaIncomingMsg1, ps));
    // An image that reserves 10 on its left, for example, gives a left text margin of 3 + 10 = 13.
    EXPECT_EQ(ps.TextMargin, TRect(3 + o.Left, 1 + o.Top, 3 + o.Right, 1 + o.Bottom));
    EXPECT_EQ(st->GetParaStyle(d.DefParaIncomingMsg1).Background, d.DefBgIncomingMsg1);
    EXPECT_EQ(st->BgPicList()->getName(d.DefPicOutgoingMsg2), QStringLiteral("BG_OUTGOING_MSG2_9PNG"));

    // Made from the same image, yet a background of its own.
    const Integer s1 = DefSearchBgByPara(d.DefParaIncomingMsg1);
    const Integer s2 = DefSearchBgByPara(d.DefParaIncomingMsg1Wrap);
    // Both ids are used to look up backgrounds below, so a missing variant (-1) must end the test
    // first.
    ASSERT_GE(s1, 0);
    ASSERT_GE(s2, 0);
    EXPECT_NE(s1, s2);
    EXPECT_NE(s1, d.DefBgIncomingMsg1);
    EXPECT_EQ(st->BgPicList()->getName(st->GetBackground(s1).ImageIndex), QStringLiteral("BG_SEARCH_INCOMING_MSG1_9PNG"));
    // Two separate backgrounds point at one picture: the image is shared, the background entries
    // are not.
    EXPECT_EQ(st->GetBackground(s2).ImageIndex, st->GetBackground(s1).ImageIndex);
    EXPECT_GE(DefSearchBgByPara(d.DefParaForumImportantMsg), 0);
    // A paragraph style without a search variant yields -1, which callers must check before using
    // it as a background id.
    EXPECT_EQ(DefSearchBgByPara(d.DefParaRoundBubble), -1);
    EXPECT_NE(st->GetParaStyle(d.DefParaForumImportantMsg).Background,
              st->GetParaStyle(d.DefParaIncomingMsg1Wrap).Background);
}

// The grey texts ("Нет сообщений", times, hints) are read on the white views and on the
// pale blue-grey of the panels: 4.5:1 at least on both.
TEST(RFDefStylesTest, GreyTextsAreReadableOnTheViewsAndPanels)
{
    // 4.5:1 is the WCAG AA minimum for normal text. The panel colour is the stricter of the two:
    // grey 118, 118, 118 reaches about 4.54 on white but only about 3.97 on the panel, so a new
    // grey has to be tried against both.
    TRichViewServices services;
    InitDefRFStyles();
    const TRFDefStyleIds &d = DefRFStyleIds();
    TRFStyles *st = GetDefRFStyles();
    for (Integer style : {d.DefTextGrey, d.DefTextGreySmall}) {
        // Adds the style id to a failure message, since both greys run through the same checks.
        SCOPED_TRACE(style);
        const TColor grey = st->GetTextStyleRec(style).Color;
        EXPECT_GE(RFDefContrast(grey, RGBColor(255, 255, 255)), 4.5);
        EXPECT_GE(RFDefContrast(grey, RGBColor(236, 240, 245)), 4.5);
    }
}
