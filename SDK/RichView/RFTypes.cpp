/*
 * Holds the arithmetic behind rectangles, clamped numbers, paragraph styles and the blink clock.
 * Inflating, deflating and scaling change the caller's object in place, and the offsets they use
 * are TRect values read as four side amounts. The blink timeout reads its time through
 * RFTickCount, whose source can be replaced.
 */
#include "SDK/RichView/RFTypes.h"

#include "SDK/Controls/DPIScaled.h"
#include "platform/DateTime.h"

#include <algorithm>

TRect BoundsToRect(Integer aLeft, Integer aTop, Integer aWidth, Integer aHeight)
{
    return TRect(aLeft, aTop, aLeft + aWidth, aTop + aHeight);
}

TRect RectAllSides(Integer aValue)
{
    return TRect(aValue, aValue, aValue, aValue);
}

void InflateRectBy(TRect &aRect, const TRect &aOffsets)
{
    aRect.Left -= aOffsets.Left;
    aRect.Top -= aOffsets.Top;
    aRect.Right += aOffsets.Right;
    aRect.Bottom += aOffsets.Bottom;
}

void DeflateRectBy(TRect &aRect, const TRect &aOffsets)
{
    aRect.Left += aOffsets.Left;
    aRect.Top += aOffsets.Top;
    aRect.Right -= aOffsets.Right;
    aRect.Bottom -= aOffsets.Bottom;
}

TRect CenterRectInRect(const TRect &aRect, Integer aWidth, Integer aHeight)
{
    // A 40 by 20 rectangle centred in (0, 0, 100, 50) starts at 30, 16: the top goes one pixel
    // below the exact middle.
    const Integer l = (aRect.Left + aRect.Right - aWidth) / 2;
    const Integer t = (aRect.Top + aRect.Bottom - aHeight) / 2 + 1;
    return TRect(l, t, l + aWidth, t + aHeight);
}

bool IsNoneColor(TColor aColor)
{
    return aColor == clNone;
}

Integer ClampToWord(int64_t aValue)
{
    return static_cast<Integer>(std::clamp<int64_t>(aValue, 0, 65535));
}

Integer ClampToSmallInt(int64_t aValue)
{
    return static_cast<Integer>(std::clamp<int64_t>(aValue, -32768, 32767));
}

void InitParaStyle(TRFParaStyle &aStyle)
{
    aStyle = TRFParaStyle();
    aStyle.BorderColor = clNone;
    aStyle.BackColor = clNone;
    aStyle.Background = -1;
}

void InitBackground(TRFBackground &aBackground)
{
    aBackground = TRFBackground();
}

void ScaleParaStyle(const TScaled *aScaler, TRFParaStyle &aStyle)
{
    // The style is scaled in place, so a second call on the same style would scale it twice.
    if (!aScaler || aScaler->getIs96())
        return;
    aStyle.Margin = aScaler->pxOffsets(aStyle.Margin);
    aStyle.TextMargin = aScaler->pxOffsets(aStyle.TextMargin);
    aStyle.BorderWidth = aScaler->pxOffsets(aStyle.BorderWidth);
    // The field has 8 bits: a scaled value of 300 is stored as 255 instead of wrapping to 44.
    aStyle.roundCornersDiameter = static_cast<uint8_t>(std::clamp(aScaler->px(aStyle.roundCornersDiameter), 0, 255));
    aStyle.VChildsDivider = static_cast<int8_t>(std::clamp(aScaler->px(aStyle.VChildsDivider), -128, 127));
    aStyle.MinHeight = aScaler->px(aStyle.MinHeight);
    aStyle.MinWidth = aScaler->px(aStyle.MinWidth);
    if (aStyle.MaxWidth > 0)
        aStyle.MaxWidth = aScaler->px(aStyle.MaxWidth);
}

namespace {
TRFTickSource &TickSource()
{
    static TRFTickSource source; // static: test hook (the animations' clock)
    return source;
}
} // namespace

TRFTickSource SetRFTickSource(TRFTickSource aSource)
{
    TRFTickSource old = std::move(TickSource());
    // An empty function stored here makes RFTickCount fall back to GetTickCount64.
    TickSource() = std::move(aSource);
    return old;
}

uint64_t RFTickCount()
{
    const TRFTickSource &s = TickSource();
    return s ? s() : GetTickCount64();
}

bool IsBlinkOnPhase(uint64_t aTicks)
{
    return (aTicks / 700) % 2 == 0;
}

Integer GetBlinkPhaseTimeout()
{
    // Gives 701 at the start of a phase and 2 at its last millisecond, so a wait of this length
    // ends one millisecond inside the next phase.
    return 701 - static_cast<Integer>(RFTickCount() % 700);
}
