#pragma once
// The named styles every view of the program shares: text styles, paragraph styles (the
// message bubbles with their nine-patch backgrounds among them), the clouds background
// and a few shared image indexes, all in the default style table. Views name them
// through the ids below.
#include "SDK/RichView/RFTypes.h"

#include <QString>

class TRFStyles;

// Ids in the default style table (pictures: in its background picture list; images: in
// the shared 16-px vector image list). Filled by InitDefRFStyles in this order of work.
struct TRFDefStyleIds
{
    // Text styles.
    Integer DefTextBlack = 0;
    Integer DefTextWhite = 0;
    Integer DefTextWhiteBold = 0;
    Integer DefTextRed = 0;
    Integer DefTextRedBold = 0;
    Integer DefTextBlackBoldLarge = 0;
    Integer DefTextWhiteBoldLarge = 0;
    Integer DefTextBlackSmall = 0;
    Integer DefTextWhiteSmall = 0;
    Integer DefTextWhiteBoldSmall = 0;
    Integer DefTextRedSmall = 0;
    Integer DefTextRedBoldSmall = 0;
    Integer DefTextWhiteBase = 0;
    Integer DefTextTahoma = 0;
    Integer DefTextTahomaWhiteSmall = 0;
    Integer DefTextGreySmall = 0;
    // The time under a message: grey, one size smaller.
    Integer DefTextTimeGray = 0;
    Integer DefTextWhiteSmallRoot1 = 0;
    Integer DefTextBlueBold = 0;
    Integer DefTextBlue = 0;
    Integer DefTextBlueBold2 = 0;
    Integer DefTextGrey = 0;

    // Paragraph styles.
    Integer DefParaIncomingMsg1 = 0;
    Integer DefParaIncomingMsg1Wrap = 0;
    Integer DefParaForumImportantMsg = 0;
    Integer DefParaIncomingMsg2 = 0;
    Integer DefParaOutgoingMsg1 = 0;
    Integer DefParaOutgoingMsg2 = 0;
    Integer DefParaRoundBubble = 0;
    Integer DefParaPad2x28 = 0;
    Integer DefParaCenterMargin1 = 0;
    Integer DefParaCenterMarginV1 = 0;
    Integer DefParaFillPad6x2 = 0;
    Integer DefParaFill = 0;
    Integer DefParaRightIndent6 = 0;
    Integer DefParaRight = 0;
    Integer DefParaPad1Right = 0;
    Integer DefParaPad1RightVCenter = 0;
    Integer DefParaRightVCenterM8 = 0;
    Integer DefParaRound10 = 0;
    Integer DefParaRound40 = 0;
    Integer DefParaFillWrapPad8 = 0;
    Integer DefParaBlueFrame = 0;
    Integer DefParaBlueFrameYellow = 0;

    // The bubbles' nine-patch pictures and their backgrounds; the clouds.
    Integer DefPicIncomingMsg1 = -1;
    Integer DefPicIncomingMsg2 = -1;
    Integer DefPicOutgoingMsg1 = -1;
    Integer DefPicOutgoingMsg2 = -1;
    Integer DefBgIncomingMsg1 = -1;
    Integer DefBgIncomingMsg2 = -1;
    Integer DefBgOutgoingMsg1 = -1;
    Integer DefBgOutgoingMsg2 = -1;
    Integer DefPicClouds = -1;
    Integer DefBgClouds = -1;

    // Shared images.
    Integer DefImgDraftSubimageNew = -1;
    Integer DefImgForumImportant = -1;
    Integer DefImgForumNewsLink = -1;
    Integer DefImgForumRepost = -1;
    Integer DefImgForumAvatarRepost = -1;
    Integer DefImgDotsMenuGray = -1;
};

// Fills the default table of the installed rich-view services once (a second call does
// nothing). The two root text styles of the services are read at the time of the call.
void InitDefRFStyles();
// The ids of the installed services' default styles; raises before InitDefRFStyles ran.
const TRFDefStyleIds &DefRFStyleIds();
// The background of the search-highlight variant of a message-bubble paragraph style; -1
// when the style has none.
Integer DefSearchBgByPara(Integer aParaID);

// Loads the nine-patch image of resource aResName into the default table's background
// picture list (under that name) and adds a background showing it.
void AddNinePatchBackground(Integer &aPicIndex, Integer &aBgID, const QString &aResName);
// A message-bubble paragraph style drawn by the nine-patch image of aResName, added to the
// default table as a style of its own; with a search resource its search variant is
// recorded for DefSearchBgByPara.
void AddBubbleParaStyle(Integer &aPicIndex, Integer &aBgID, Integer &aParaID, const QString &aResName,
                        const QString &aSearchResName, const TRect &aMargin, TRFAlign aWAlign, TRFLayout aLayoutWidth,
                        TRFParaStyle &aParaStyleRec);
