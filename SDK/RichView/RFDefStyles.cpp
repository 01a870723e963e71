/*
 * Fills the default style table with a fixed set of text styles, paragraph styles and backgrounds,
 * and gathers their ids, with some image indexes, in one record. InitDefRFStyles drives the work:
 * it passes the table and the unfinished record to a helper for each group, and hands the record
 * to the rich-view services as its last step. Until then DefRFStyleIds raises, so the init must
 * run before a view asks for an id. Bubble paragraphs also leave an entry in the services'
 * SearchBgByPara map, keyed by paragraph id, which DefSearchBgByPara reads.
 */
#include "SDK/RichView/RFDefStyles.h"

#include "SDK/Controls/VGPImageList.h"
#include "SDK/RichView/NinePatch.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/RichView/RichViewServices.h"
#include "platform/ui/Resources.h"

#include <QImage>

#include <map>

namespace {

// Near black: kept apart from the black base style when styles are added with the
// equality check.
const TColor kDefNearBlack = RGBColor(1, 0, 0);
const TColor kDefWhite = RGBColor(255, 255, 255);
const TColor kDefRed = RGBColor(255, 0, 0);
const TColor kDefBlue = RGBColor(74, 115, 190);
// The grey of secondary texts (empty-view captions, times): dark enough to read at 4.5:1 on
// the white views and on the pale panels.
// Secondary text: 4.5:1 at least on white and on the views' pale grey, as drawn.
const TColor kDefGrey = RGBColor(80, 88, 98);

// The common starting point of the paragraph records here: a group sets only the fields in which
// it differs from what InitParaStyle leaves.
TRFParaStyle DefClearedPara()
{
    TRFParaStyle ps;
    InitParaStyle(ps);
    return ps;
}

// A copy of style 0, keeping its style set, with another colour and size (and font).
Integer DefCopyOfBase(TRFStyles &aStyles, TColor aColor, Integer aSizeDh, const QString &aFont = QString())
{
    // Works on a copy, so style 0 itself stays as it is; it must already be in the table.
    TRFTextStyle s = aStyles.GetTextStyleRec(0);
    // A none colour keeps the colour of the base, which is how DefTextTahoma changes nothing but
    // the font.
    if (!IsNoneColor(aColor))
        s.Color = aColor;
    // The argument is a difference and not a size: with a base size of 10, -1 gives 9.
    s.Size += aSizeDh;
    if (!aFont.isEmpty())
        s.FontID = aStyles.GetFontID(aFont);
    // The copied baseline and height belong to the base's font and size. They are reset so that
    // the new style does not carry metrics that no longer fit it.
    s.tmBaseLine = 0;
    s.tmHeight = 0;
    return aStyles.AddTextStyle(s, true);
}

} // namespace

// The picture goes into the list first, because the background refers to it by its index. Both
// output parameters are overwritten, whatever they held before.
void AddNinePatchBackground(Integer &aPicIndex, Integer &aBgID, const QString &aResName)
{
    TRFStyles *styles = GetDefRFStyles();
    auto drawer = std::make_unique<TNinePatchDrawer>();
    drawer->LoadFromResName(aResName);
    // Ownership of the drawer passes to the picture list here, so the image has to be loaded
    // before this call; the local pointer is empty afterwards.
    aPicIndex = styles->BgPicList()->AddPicture(aResName, std::move(drawer));
    TRFBackground bg;
    bg.ImageIndex = aPicIndex;
    aBgID = styles->AddBackground(bg, false);
}

// The background is made first, since its id goes into the paragraph record. The finished record
// is also handed back through aParaStyleRec, so that a caller can change a few fields and add a
// variant of the same bubble.
void AddBubbleParaStyle(Integer &aPicIndex, Integer &aBgID, Integer &aParaID, const QString &aResName,
                        const QString &aSearchResName, const TRect &aMargin, TRFAlign aWAlign, TRFLayout aLayoutWidth,
                        TRFParaStyle &aParaStyleRec)
{
    AddNinePatchBackground(aPicIndex, aBgID, aResName);
    TRFParaStyle ps = DefClearedPara();
    ps.BorderStyle = rfbs9Png;
    ps.Background = aBgID;
    ps.Margin = aMargin;
    ps.TextMargin = TRect(3, 1, 3, 1);
    ps.WAlign = aWAlign;
    ps.LayoutWidth = aLayoutWidth;
    ps.LayoutHeight = rflWrapContent;
    // The equality check is off because the id serves as a key below: two bubbles sharing one id
    // would overwrite each other's search background.
    aParaID = GetDefRFStyles()->AddParaStyle(ps, false);
    aParaStyleRec = ps;
    // Without a search resource no entry is made, and DefSearchBgByPara answers -1 for this style.
    if (!aSearchResName.isEmpty()) {
        // The picture index is needed only inside the call; the map keeps the background id alone.
        Integer pic = -1;
        Integer bg = -1;
        AddNinePatchBackground(pic, bg, aSearchResName);
        TRichViewServices::Required().SearchBgByPara[aParaID] = bg;
    }
}

namespace {

// The first text styles: black, white and red, plain and bold, in three sizes.
void AddDefTextStyles(TRFStyles &aStyles, TRFDefStyleIds &aIds, Integer aRoot1)
{
    TRFStyles &st = aStyles;
    TRFDefStyleIds &d = aIds;
    const Integer root1 = aRoot1;
    d.DefTextBlack = st.AddTextStyle2(kDefNearBlack, 0, 0, 0, true);
    d.DefTextWhite = st.AddTextStyle2(kDefWhite, 0, 0, 0, true);
    d.DefTextWhiteBold = st.AddTextStyle2(kDefWhite, fsBold, 0, 0, true);
    d.DefTextRed = st.AddTextStyle2(kDefRed, 0, 0, 0, true);
    d.DefTextRedBold = st.AddTextStyle2(kDefRed, fsBold, 0, 0, true);
    // The two large styles pass root1 where the others in this group pass 0, so they depend on the
    // value RootTextStyle1 has when the init runs.
    d.DefTextBlackBoldLarge = st.AddTextStyle2(kDefNearBlack, fsBold, root1, 1, true);
    d.DefTextWhiteBoldLarge = st.AddTextStyle2(kDefWhite, fsBold, root1, 1, true);
    d.DefTextBlackSmall = st.AddTextStyle2(kDefNearBlack, 0, 0, -2, true);
    d.DefTextWhiteSmall = st.AddTextStyle2(kDefWhite, 0, 0, -2, true);
    d.DefTextWhiteBoldSmall = st.AddTextStyle2(kDefWhite, fsBold, 0, -2, true);
    d.DefTextRedSmall = st.AddTextStyle2(kDefRed, 0, 0, -2, true);
    d.DefTextRedBoldSmall = st.AddTextStyle2(kDefRed, fsBold, 0, -2, true);
}

// The message bubbles and the forum's important message, each with its background when found.
void AddDefMessageParaStyles(TRFStyles &aStyles, TRFDefStyleIds &aIds, std::map<Integer, Integer> &aSearchBgByPara)
{
    TRFStyles &st = aStyles;
    TRFDefStyleIds &d = aIds;
    // This is the same map that AddBubbleParaStyle writes to through the services, so entries made
    // here and there end up together.
    auto &search = aSearchBgByPara;
    TRFParaStyle rec;
    AddBubbleParaStyle(d.DefPicIncomingMsg1, d.DefBgIncomingMsg1, d.DefParaIncomingMsg1,
                       QStringLiteral("BG_INCOMMING_MSG1_9PNG"), QStringLiteral("BG_SEARCH_INCOMING_MSG1_9PNG"),
                       TRect(1, 2, 50, 2), rfaLeft, rflWrapContent, rec);
    {
        // rec still holds the whole record of the bubble just added. Only the right margin
        // changes, from 50 to 10, which leaves the text more width; the forum style below inherits
        // the 10 as well.
        rec.Margin.Right = 10;
        d.DefParaIncomingMsg1Wrap = st.AddParaStyle(rec, false);
        Integer pic = -1;
        Integer bg = -1;
        AddNinePatchBackground(pic, bg, QStringLiteral("BG_SEARCH_INCOMING_MSG1_9PNG"));
        // The map is keyed by paragraph id, so the variant needs an entry of its own; the one made
        // for DefParaIncomingMsg1 does not cover it.
        search[d.DefParaIncomingMsg1Wrap] = bg;

        // These two ids are not kept in the record: the forum background is reached through the
        // Background field of its paragraph style.
        Integer forumPic = -1;
        Integer forumBg = -1;
        AddNinePatchBackground(forumPic, forumBg, QStringLiteral("BG_FORUM_IMPORTANT_MSG_9PNG"));
        rec.Background = forumBg;
        d.DefParaForumImportantMsg = st.AddParaStyle(rec, false);
        AddNinePatchBackground(pic, bg, QStringLiteral("BG_SEARCH_INCOMING_FORUM_IMPORTANT_9PNG"));
        search[d.DefParaForumImportantMsg] = bg;
    }
    // Replaces rec completely, so nothing of the forum variant carries over. This bubble has a top
    // margin of 0 where the first incoming one has 2.
    AddBubbleParaStyle(d.DefPicIncomingMsg2, d.DefBgIncomingMsg2, d.DefParaIncomingMsg2,
                       QStringLiteral("BG_INCOMMING_MSG2_9PNG"), QStringLiteral("BG_SEARCH_INCOMING_MSG2_9PNG"),
                       TRect(1, 0, 50, 2), rfaLeft, rflWrapContent, rec);
    // The outgoing bubbles mirror the incoming ones: the wide margin of 50 moves to the left side,
    // the 1 to the right, and the alignment turns to the right.
    AddBubbleParaStyle(d.DefPicOutgoingMsg1, d.DefBgOutgoingMsg1, d.DefParaOutgoingMsg1,
                       QStringLiteral("BG_OUTGOING_MSG1_9PNG"), QStringLiteral("BG_SEARCH_OUTGOING_MSG1_9PNG"),
                       TRect(50, 2, 1, 2), rfaRight, rflWrapContent, rec);
    AddBubbleParaStyle(d.DefPicOutgoingMsg2, d.DefBgOutgoingMsg2, d.DefParaOutgoingMsg2,
                       QStringLiteral("BG_OUTGOING_MSG2_9PNG"), QStringLiteral("BG_SEARCH_OUTGOING_MSG2_9PNG"),
                       TRect(50, 0, 1, 2), rfaRight, rflWrapContent, rec);
}

// Rounded bubbles, paddings and paragraphs that fill their parent.
void AddDefBoxParaStyles(TRFStyles &aStyles, TRFDefStyleIds &aIds)
{
    TRFStyles &st = aStyles;
    TRFDefStyleIds &d = aIds;
    auto add = [&st](const TRFParaStyle &aStyle) { return st.AddParaStyle(aStyle, false); };
    {
        TRFParaStyle ps = DefClearedPara();
        ps.BorderStyle = rfbsRoundRect;
        // This is a diameter, so the corners have a radius of 11.
        ps.roundCornersDiameter = 22;
        ps.TextMargin = TRect(8, 2, 9, 3);
        ps.BorderWidth = TRect(1, 0, 0, 0);
        ps.BorderColor = RGBColor(239, 242, 245);
        ps.BackColor = RGBColor(131, 148, 178);
        ps.WAlign = rfaCenter;
        ps.LayoutWidth = rflFillParent;
        d.DefParaRoundBubble = add(ps);
    }
    {
        TRFParaStyle ps = DefClearedPara();
        ps.TextMargin = TRect(2, 28, 2, 2);
        d.DefParaPad2x28 = add(ps);
    }
    {
        TRFParaStyle ps = DefClearedPara();
        ps.Margin = TRect(1, 1, 1, 1);
        ps.WAlign = rfaCenter;
        ps.LayoutWidth = rflFillParent;
        d.DefParaCenterMargin1 = add(ps);
        // The record is used again after being added: centring and full width stay, and only the
        // left and right margins drop to 0.
        ps.Margin = TRect(0, 1, 0, 1);
        d.DefParaCenterMarginV1 = add(ps);
    }
    {
        TRFParaStyle ps = DefClearedPara();
        ps.TextMargin = TRect(6, 2, 6, 2);
        ps.LayoutWidth = rflFillParent;
        ps.LayoutHeight = rflFillParent;
        d.DefParaFillPad6x2 = add(ps);
        // Keeps both fill layouts of the style above and removes its padding.
        ps.TextMargin = TRect();
        d.DefParaFill = add(ps);
    }
}

// Right-aligned and framed paragraphs, and the clouds background.
void AddDefFrameParaStyles(TRFStyles &aStyles, TRFDefStyleIds &aIds)
{
    TRFStyles &st = aStyles;
    TRFDefStyleIds &d = aIds;
    auto add = [&st](const TRFParaStyle &aStyle) { return st.AddParaStyle(aStyle, false); };
    {
        // Five styles grow out of this one record, each add taking its state at that moment, so
        // the order of the assignments matters. DefParaPad1RightVCenter, for example, is
        // DefParaPad1Right plus a vertical alignment.
        TRFParaStyle ps = DefClearedPara();
        ps.Margin = TRect(6, 0, 0, 0);
        ps.WAlign = rfaRight;
        ps.LayoutWidth = rflFillParent;
        d.DefParaRightIndent6 = add(ps);
        ps.Margin = TRect();
        d.DefParaRight = add(ps);
        ps.Margin = TRect(2, 0, 2, 0);
        ps.TextMargin = TRect(1, 1, 1, 1);
        d.DefParaPad1Right = add(ps);
        ps.VAlign = rfvaParentClientCenter;
        d.DefParaPad1RightVCenter = add(ps);
        ps.Margin = TRect(2, 0, 8, 0);
        // Cleared explicitly, or the padding of 1 from the two styles before would remain in this
        // one.
        ps.TextMargin = TRect();
        ps.VAlign = rfvaCenter;
        d.DefParaRightVCenterM8 = add(ps);
    }
    {
        TRFParaStyle ps = DefClearedPara();
        ps.BorderStyle = rfbsRoundRect;
        ps.roundCornersDiameter = 10;
        ps.Margin = TRect(3, 2, 0, 2);
        ps.TextMargin = TRect(2, 2, 2, 2);
        ps.BorderWidth = TRect(1, 0, 0, 0);
        ps.BorderColor = RGBColor(149, 163, 190);
        ps.BackColor = RGBColor(238, 238, 242);
        ps.WAlign = rfaRight;
        ps.LayoutWidth = rflWrapContent;
        ps.LayoutHeight = rflWrapContent;
        d.DefParaRound10 = add(ps);
    }
    {
        TRFParaStyle ps = DefClearedPara();
        ps.BorderStyle = rfbsRoundRect;
        ps.roundCornersDiameter = 40;
        ps.Margin = TRect(0, 0, 0, 1);
        ps.TextMargin = TRect(7, 7, 7, 6);
        ps.BackColor = RGBColor(237, 236, 250);
        ps.LayoutWidth = rflWrapContent;
        ps.LayoutHeight = rflWrapContent;
        d.DefParaRound40 = add(ps);
    }
    {
        TRFParaStyle ps = DefClearedPara();
        ps.Margin = TRect(0, 0, 0, 1);
        ps.TextMargin = TRect(8, 8, 0, 5);
        ps.LayoutWidth = rflFillParent;
        ps.LayoutHeight = rflWrapContent;
        d.DefParaFillWrapPad8 = add(ps);
    }

    {
        QImage clouds;
        clouds.loadFromData(LoadResourceData(QStringLiteral("BG_CLOUDS"), RT_RCDATA));
        d.DefPicClouds = st.BgPicList()->AddPicture(QStringLiteral("BG_CLOUDS"), std::make_unique<TRFImagePicture>(clouds));
        TRFBackground bg;
        bg.ImageIndex = d.DefPicClouds;
        // The picture is tiled in both directions, so it covers an area of any size without being
        // stretched.
        bg.RepeatMode = rfbrRepeatXY;
        d.DefBgClouds = st.AddBackground(bg, false);
    }

    {
        TRFParaStyle ps = DefClearedPara();
        ps.BorderStyle = rfbsFlat;
        ps.Margin = TRect(1, 2, 12, 2);
        ps.TextMargin = TRect(6, 3, 3, 3);
        // Only the left side has a width, so the frame is a blue bar of 3 beside the text and not
        // a full border.
        ps.BorderWidth = TRect(3, 0, 0, 0);
        ps.BorderColor = kDefBlue;
        ps.BackColor = RGBColor(243, 244, 247);
        ps.LayoutWidth = rflWrapContent;
        ps.LayoutHeight = rflWrapContent;
        d.DefParaBlueFrame = add(ps);
        ps.BackColor = RGBColor(255, 255, 242);
        d.DefParaBlueFrameYellow = add(ps);
    }
}

} // namespace

// The ids are collected in a local record first. If a step raises, the services stay without ids,
// and a later call runs through all the steps again instead of returning early.
void InitDefRFStyles()
{
    TRichViewServices &services = TRichViewServices::Required();
    if (services.DefStyleIds)
        return;
    // This must be the table that AddNinePatchBackground and AddBubbleParaStyle fetch for
    // themselves: the helpers mix both ways, and the ids have a meaning only within one table.
    TRFStyles &st = *GetDefRFStyles();
    auto ids = std::make_unique<TRFDefStyleIds>();
    TRFDefStyleIds &d = *ids;
    const Integer root1 = services.RootTextStyle1;
    const Integer root2 = services.RootTextStyle2;
    auto &search = services.SearchBgByPara;

    st.SetAutoUnderlineLinks(false);

    AddDefTextStyles(st, d, root1);
    AddDefMessageParaStyles(st, d, search);
    AddDefBoxParaStyles(st, d);

    d.DefTextWhiteBase = DefCopyOfBase(st, kDefWhite, 0);
    d.DefTextTahoma = DefCopyOfBase(st, clNone, 0, QStringLiteral("Tahoma"));
    d.DefTextTahomaWhiteSmall = DefCopyOfBase(st, kDefWhite, -1, QStringLiteral("Tahoma"));
    d.DefTextGreySmall = DefCopyOfBase(st, kDefGrey, -1);
    d.DefTextTimeGray = DefCopyOfBase(st, RGBColor(128, 128, 128), -1);

    AddDefFrameParaStyles(st, d);

    d.DefTextWhiteSmallRoot1 = st.AddTextStyle2(kDefWhite, 0, root1, -2, true);
    d.DefTextBlueBold = st.AddTextStyle2(kDefBlue, fsBold, root2, 0, true);
    d.DefTextBlue = st.AddTextStyle2(kDefBlue, 0, root2, 0, true);
    // The arguments equal those of DefTextBlueBold, and the equality check is on, so do not count
    // on the two ids being different.
    d.DefTextBlueBold2 = st.AddTextStyle2(kDefBlue, fsBold, root2, 0, true);
    d.DefTextGrey = st.AddTextStyle2(kDefGrey, 0, root2, 0, true);

    GetVGPImageContainer();
    TVGPImageList *images = VGPImageList16();
    // Names are resolved to indexes once, here. The stored numbers are meaningful only together
    // with the 16-px list they were looked up in.
    d.DefImgDraftSubimageNew = images->getImageIndex(QStringLiteral("SVG_DRAFT_SUBIMAGE_NEW"));
    d.DefImgForumImportant = images->getImageIndex(QStringLiteral("SVG_FORUM_MSG_IMPORTANT_ICON"));
    d.DefImgForumNewsLink = images->getImageIndex(QStringLiteral("SVG_FORUM_MSG_NEWS_LINK"));
    d.DefImgForumRepost = images->getImageIndex(QStringLiteral("SVG_FORUM_MSG_REPOST_ICON"));
    d.DefImgForumAvatarRepost = images->getImageIndex(QStringLiteral("SVG_FORUM_MSG_AVATAR_REPOST_ICON"));
    d.DefImgDotsMenuGray = images->getImageIndex(QStringLiteral("SVG_DOTS_MENU_GRAY"));

    services.DefStyleIds = std::move(ids);
}

const TRFDefStyleIds &DefRFStyleIds()
{
    const TRichViewServices &services = TRichViewServices::Required();
    if (!services.DefStyleIds)
        throw Exception(QStringLiteral("The default styles are not made yet"));
    // The reference points into the record owned by the services, so it must not outlive them.
    return *services.DefStyleIds;
}

Integer DefSearchBgByPara(Integer aParaID)
{
    const auto &map = TRichViewServices::Required().SearchBgByPara;
    // Uses find and not the index operator, so asking for an unknown paragraph id adds no entry to
    // the map.
    const auto it = map.find(aParaID);
    return it == map.end() ? -1 : it->second;
}
