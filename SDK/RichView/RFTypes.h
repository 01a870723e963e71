/*
 * Defines the plain data that describes an item's state and look, and declares the functions that
 * work on it. The flags live in one 64-bit word, so testing, comparing and storing a whole set is
 * cheap. The style records start from usable defaults and are then filled, and ScaleParaStyle
 * converts a paragraph style for the window's density. For blinking, a caller passes a tick count
 * to IsBlinkOnPhase and waits for GetBlinkPhaseTimeout; both must use the RFTickCount clock to
 * agree.
 */
#pragma once
// Records and small helpers shared by every rich item: the 48-member flag set, alignment
// enumerations, text and paragraph style records, the byte range and the blink phase.
#include "platform/Colors.h"
#include "platform/WinTypes.h"
#include "platform/ui/Types.h"

#include <cstdint>
#include <functional>

class TScaled;

// The members' order fixes the bit layout of TDrawItemProps; keep it.
enum TDrawItemProp : uint8_t {
    dipSameAsPrew,
    dipLineStarted,
    dipLineBreak,
    dipSingleLine,
    dipShowCompact,
    dipShowStub,
    dipIgnoreMaxLines,
    dipAutoFontScale05,
    dipAsSimpleItem,
    dipNeedInnerRealign,
    dipLink,
    dipLinkInList,
    dipSticky,
    dipNoDpiScale,
    dipVisibilityGone,
    dipVisibilityInvisible,
    dipVisibilityCollapsed,
    dipHiddenOutSide,
    dipLayoutGravityVCenter,
    dipLayoutGravityParentVCenter,
    dipLayoutGravityBottom,
    dipLayoutGravityRight,
    dipLayoutGravityCenter,
    dipLayoutGravityClient,
    dipGravityCenter,
    dipGravityParentCenter,
    dipGravityRight,
    dipGravityVCenter,
    dipGravityVBottom,
    dipInited,
    dipDrawReInit,
    dipWaitParentBounds,
    dipError,
    dipChanged,
    dipDestroying,
    dipMouseCapture,
    dipParentMouseCapture,
    dipUnderMouse,
    dipMousePressed,
    dipSelected,
    dipHighLiteScrolledToThis,
    dipShowRightDropDownMenu,
    dipBlinkImg,
    dipBlinkBadge,
    dipFillParent,
    dipFillParentProportional,
    dipFillVParent,
    dipFillVParentProportional,
};
// Derived from the last member, so a member inserted before it trips the assertion below. One
// appended after it would not: this line must then name the new last member, or Mask leaves its
// bit out.
constexpr int DrawItemPropCount = dipFillVParentProportional + 1;
static_assert(DrawItemPropCount == 48);

// A set of TDrawItemProp in 6 bytes' worth of bits (bit n = member n).
class TDrawItemProps
{
public:
    constexpr TDrawItemProps() = default;
    constexpr TDrawItemProps(std::initializer_list<TDrawItemProp> aProps)
    {
        // Bits are combined with OR, so order and duplicates do not matter: dipSameAsPrew and
        // dipLineBreak give 1 | 4 = 5.
        for (TDrawItemProp p : aProps)
            FBits |= Bit(p);
    }
    static constexpr TDrawItemProps FromBits(uint64_t aBits)
    {
        TDrawItemProps r;
        // Bits from 48 up belong to no member and are dropped, so they cannot make two equal sets
        // compare as different.
        r.FBits = aBits & Mask;
        return r;
    }
    constexpr uint64_t Bits() const { return FBits; }
    constexpr bool Has(TDrawItemProp aProp) const { return (FBits & Bit(aProp)) != 0; }
    constexpr void Include(TDrawItemProp aProp) { FBits |= Bit(aProp); }
    constexpr void Exclude(TDrawItemProp aProp) { FBits &= ~Bit(aProp); }
    constexpr void Set(TDrawItemProp aProp, bool aOn) { aOn ? Include(aProp) : Exclude(aProp); }
    // Compares FBits, the only data member, so two sets are equal exactly when they hold the same
    // flags.
    friend constexpr bool operator==(const TDrawItemProps &, const TDrawItemProps &) = default;

    static constexpr uint64_t Mask = (uint64_t(1) << DrawItemPropCount) - 1;

private:
    // The 1 is widened before the shift because members go up to 47, beyond what a 32-bit int can
    // hold.
    static constexpr uint64_t Bit(TDrawItemProp aProp) { return uint64_t(1) << aProp; }
    uint64_t FBits = 0;
};

enum TRFAlign : uint8_t { rfaNone, rfaLeft, rfaCenter, rfaRight, rfaClient, rfaParentClientCenter };
enum TRFVAlign : uint8_t { rfvaNone, rfvaTop, rfvaCenter, rfvaBottom, rfvaClient, rfvaParentClientCenter };
enum TRFLayout : uint8_t { rflNone, rflWrapContent, rflFillParent, rflFillParentProportional };
enum TRFBorderStyle : uint8_t { rfbsFlat, rfbs9Png, rfbsRoundRect, rfbs3DRaised, rfbs3DLowered };
enum TRFDrawKind : uint8_t { rfdkNormal, rfdkSticky, rfdkAnimation, rfdkBlink };
enum TRFBeckgroundRepeat : uint8_t { rfbrNoRepeat, rfbrRepeatX, rfbrRepeatY, rfbrRepeatXY, rfbrStrech, rfbrStrechEx };

// Empty by default, with both start and length at zero.
struct TRFRange
{
    int32_t Start = 0;
    int32_t Length = 0;
};

// A default style is black 13-unit text with clNone as its back colour; the two tm fields stay 0
// until someone sets them.
struct TRFTextStyle
{
    int32_t FontID = 0;
    TColor Color = clBlack;
    TColor BackColor = clNone;
    int32_t Size = 13;
    unsigned Style = 0; // TFontStyles
    uint16_t tmBaseLine = 0;
    uint16_t tmHeight = 0;
};

// Margin, TextMargin and BorderWidth are not places on the screen: each TRect holds one amount per
// side, as InflateRectBy and DeflateRectBy expect of their offsets.
struct TRFParaStyle
{
    TRect Margin;
    TRect TextMargin;
    TRect BorderWidth;
    TColor BorderColor = clNone;
    TColor BackColor = clNone;
    // ScaleParaStyle limits this to 0..255 and the divider below to -128..127, so widening either
    // field means changing the clamps too.
    uint8_t roundCornersDiameter = 0;
    int8_t VChildsDivider = 0;
    TRFBorderStyle BorderStyle = rfbsFlat;
    TRFAlign WAlign = rfaNone;
    TRFAlign Align = rfaNone;
    TRFVAlign VAlign = rfvaNone;
    TRFLayout LayoutWidth = rflNone;
    TRFLayout LayoutHeight = rflNone;
    int32_t rightSpace = 0;
    int32_t MinHeight = 0;
    int32_t MinWidth = 0;
    // Scaled only when positive; zero and negative values pass through ScaleParaStyle unchanged.
    int32_t MaxWidth = 0;
    int32_t Background = -1;
};
using PRFParaStyle = TRFParaStyle *;

struct TRFBackground
{
    int32_t ImageIndex = -1;
    TPoint Position;
    TRFBeckgroundRepeat RepeatMode = rfbrRepeatXY;
    TRFAlign Align = rfaNone;
    TRFVAlign VAlign = rfvaNone;
};

TRect BoundsToRect(Integer aLeft, Integer aTop, Integer aWidth, Integer aHeight);
TRect RectAllSides(Integer aValue);
void InflateRectBy(TRect &aRect, const TRect &aOffsets);
void DeflateRectBy(TRect &aRect, const TRect &aOffsets);
TRect CenterRectInRect(const TRect &aRect, Integer aWidth, Integer aHeight);
bool IsNoneColor(TColor aColor);
Integer ClampToWord(int64_t aValue);
Integer ClampToSmallInt(int64_t aValue);
void InitParaStyle(TRFParaStyle &aStyle);
void InitBackground(TRFBackground &aBackground);
void ScaleParaStyle(const TScaled *aScaler, TRFParaStyle &aStyle);

// Blinking content is shown for 700 ms and hidden for 700 ms.
bool IsBlinkOnPhase(uint64_t aTicks);
// Milliseconds to the next change of the blink phase, by the blink clock.
Integer GetBlinkPhaseTimeout();
// The clock of the blink phase (milliseconds); tests put their own in and restore it.
using TRFTickSource = std::function<uint64_t()>;
// Returns the source that was set before, which the caller keeps and passes back to restore the
// clock.
TRFTickSource SetRFTickSource(TRFTickSource aSource);
uint64_t RFTickCount();
