/*
 * Shows balloon hints: tip windows with a stem that points at a control, a point or a rectangle. A
 * request fills an FData record, and ShowBalloon measures the window relative to its anchor point,
 * places it on the screen, shapes it with a region mask and shows it, with a timer to hide it
 * again if asked. While a balloon is up, a hook on the anchor window's messages moves, hides or
 * cancels it. One shared controller holds the list of components, the icons and the sounds, and
 * can make the balloon the application's own hint window. Measuring must come before placing, and
 * placing before setting the bounds.
 */
#include "SDK/Controls/WTBalloonHint.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/Log.h"
#include "SDK/Scaled.h"
#include "platform/Registry.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"

#include <QApplication>
#include <QPainter>
#include <QPolygon>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------- geometry

TBalloonStem BalloonStemSizes(bool aHasHeaderArea, const TScaled &aScale)
{
    // The larger stem goes with a balloon that has a header or an icon, the small one with a bare
    // message. The values are already scaled to the density of aScale, so callers must not scale
    // them again.
    const TBalloonLooks &l = kBalloonLooks;
    if (aHasHeaderArea)
        return {aScale.px(l.StemHeight), aScale.px(l.StemWidth), aScale.px(l.StemDistance)};
    return {aScale.px(l.SmallStemHeight), aScale.px(l.SmallStemWidth), aScale.px(l.SmallStemDistance)};
}

// "Down" means the balloon hangs below its anchor with the stem on top. bpAuto counts as down, and
// as left in IsBalloonLeft, because the geometry below lays out an undecided balloon as
// bpLeftDown.
bool IsBalloonDown(TWTBalloonPosition aPosition)
{
    return aPosition == bpAuto || aPosition == bpLeftDown || aPosition == bpRightDown;
}

bool IsBalloonLeft(TWTBalloonPosition aPosition)
{
    return aPosition == bpAuto || aPosition == bpLeftDown || aPosition == bpLeftUp;
}

// Gives the top left corner of a balloon relative to its anchor point, so that the stem tip lands
// on the anchor. With width 200, height 80, stem distance 16 and switch height 24, left-down gives
// (-184, 0) and left-up gives (-184, -104). The up balloon then ends 24 above the anchor, which
// clears a control of that height whose bottom edge is the anchor.
TPoint BalloonStemOffset(TWTBalloonPosition aPosition, Integer aWidth, Integer aHeight, Integer aStemDistance,
                         Integer aSwitchHeight)
{
    switch (aPosition) {
    case bpRightDown: return Point(-aStemDistance, 0);
    case bpLeftUp: return Point(aStemDistance - aWidth, -aHeight - aSwitchHeight);
    case bpRightUp: return Point(-aStemDistance, -aHeight - aSwitchHeight);
    default: return Point(aStemDistance - aWidth, 0);
    }
}

// The reverse of BalloonStemOffset for a placed rectangle: where its stem tip is. A left-down
// rectangle from -184 to 16 with stem distance 16 gives x = 0, the anchor again. For the up
// positions the result is the bottom edge, which lies the switch height above the anchor.
TPoint BalloonStemPoint(TWTBalloonPosition aPosition, const TRect &aRect, Integer aStemDistance)
{
    switch (aPosition) {
    case bpRightDown: return Point(aRect.Left + aStemDistance, aRect.Top);
    case bpLeftUp: return Point(aRect.Right - aStemDistance, aRect.Bottom);
    case bpRightUp: return Point(aRect.Left + aStemDistance, aRect.Bottom);
    default: return Point(aRect.Right - aStemDistance, aRect.Top);
    }
}

TWTBalloonPosition BalloonAutoPosition(const TPoint &aStemPoint, const TRect &aWorkArea)
{
    // The doubled coordinate is compared with the sum of the edges, so the middle needs no
    // division and no rounding. In an area from 0 to 1001, y = 500 is in the upper half (1000 <
    // 1001) and y = 501 is not. A point exactly in the middle counts as lower or right.
    const bool upperHalf = 2 * aStemPoint.Y < aWorkArea.Top + aWorkArea.Bottom;
    const bool leftHalf = 2 * aStemPoint.X < aWorkArea.Left + aWorkArea.Right;
    if (upperHalf)
        return leftHalf ? bpLeftUp : bpRightUp;
    return leftHalf ? bpLeftDown : bpRightDown;
}

namespace {

// The rectangle of a balloon placed at aFrom, placed at aTo against the same anchor.
void MoveBalloonPlacement(TRect &aRect, TWTBalloonPosition aFrom, TWTBalloonPosition aTo, Integer aStemDistance,
                          Integer aSwitchHeight)
{
    // The size stays the same and the anchor need not be known: the difference between the two
    // offsets is the whole move. From left-down to left-up with height 80 and switch height 24 the
    // rectangle goes up by 104 and not sideways.
    const Integer w = aRect.Width(), h = aRect.Height();
    const TPoint from = BalloonStemOffset(aFrom, w, h, aStemDistance, aSwitchHeight);
    const TPoint to = BalloonStemOffset(aTo, w, h, aStemDistance, aSwitchHeight);
    OffsetRect(aRect, to.X - from.X, to.Y - from.Y);
}

// This and the three helpers below change one direction and keep the other, so a vertical flip
// never disturbs the horizontal side. They return one of the four definite positions, even for
// bpAuto.
TWTBalloonPosition BalloonAsUp(TWTBalloonPosition aPosition)
{
    return IsBalloonLeft(aPosition) ? bpLeftUp : bpRightUp;
}

TWTBalloonPosition BalloonAsDown(TWTBalloonPosition aPosition)
{
    return IsBalloonLeft(aPosition) ? bpLeftDown : bpRightDown;
}

TWTBalloonPosition BalloonAsLeft(TWTBalloonPosition aPosition)
{
    return IsBalloonDown(aPosition) ? bpLeftDown : bpLeftUp;
}

TWTBalloonPosition BalloonAsRight(TWTBalloonPosition aPosition)
{
    return IsBalloonDown(aPosition) ? bpRightDown : bpRightUp;
}

} // namespace

// Takes a rectangle already laid out for aPosition and flips it to the other side of its anchor
// where it leaves the work area. Both reference arguments change together, and on return aPosition
// is never bpAuto. The result may still overhang the area; FitBalloonToMonitor deals with that by
// shifting.
void PlaceBalloonInWorkArea(TWTBalloonPosition &aPosition, TRect &aRect, const TRect &aWorkArea, Integer aStemDistance,
                            Integer aSwitchHeight)
{
    if (aPosition == bpAuto) {
        // An undecided balloon was laid out by the default branch of BalloonStemOffset, which is
        // left-down, so its anchor has to be read back with that position.
        const TPoint p = BalloonStemPoint(bpLeftDown, aRect, aStemDistance);
        const TWTBalloonPosition chosen = BalloonAutoPosition(p, aWorkArea);
        MoveBalloonPlacement(aRect, bpAuto, chosen, aStemDistance, aSwitchHeight);
        aPosition = chosen;
    }
    // Every test looks at the rectangle as it was before any of them.
    const TRect start = aRect;
    // The rectangle is fixed for these four tests but aPosition is not, so a later test can undo
    // an earlier one. A balloon that overhangs both left and right ends as right, and one that
    // overhangs both top and bottom ends as down. Changing the order of the tests changes these
    // results.
    const TWTBalloonPosition old = aPosition;
    if (start.Bottom > aWorkArea.Bottom && IsBalloonDown(aPosition))
        aPosition = BalloonAsUp(aPosition);
    if (start.Right > aWorkArea.Right && !IsBalloonLeft(aPosition))
        aPosition = BalloonAsLeft(aPosition);
    if (start.Left < aWorkArea.Left && IsBalloonLeft(aPosition))
        aPosition = BalloonAsRight(aPosition);
    if (start.Top < aWorkArea.Top && !IsBalloonDown(aPosition))
        aPosition = BalloonAsDown(aPosition);
    if (aPosition != old)
        MoveBalloonPlacement(aRect, old, aPosition, aStemDistance, aSwitchHeight);
    // The flip may have pushed the balloon over the left or top edge. Those two edges are tested
    // again on the moved rectangle and win over the right and bottom ones, which keeps the start
    // of the text in view. There is no further round, so the flips cannot go on forever.
    if (aRect.Left < aWorkArea.Left && IsBalloonLeft(aPosition)) {
        const TWTBalloonPosition from = aPosition;
        aPosition = BalloonAsRight(aPosition);
        MoveBalloonPlacement(aRect, from, aPosition, aStemDistance, aSwitchHeight);
    }
    if (aRect.Top < aWorkArea.Top && !IsBalloonDown(aPosition)) {
        const TWTBalloonPosition from = aPosition;
        aPosition = BalloonAsDown(aPosition);
        MoveBalloonPlacement(aRect, from, aPosition, aStemDistance, aSwitchHeight);
    }
}

// Shifts the rectangle into the monitor without changing its size. Right and bottom are corrected
// before left and top, so a balloon larger than the monitor keeps its top left corner visible. On
// a monitor from 0 to 1000, a rectangle from 100 to 1300 first moves to -200..1000 and then to
// 0..1200.
TRect FitBalloonToMonitor(const TRect &aRect, const TRect &aMonitor)
{
    TRect r = aRect;
    if (r.Bottom > aMonitor.Bottom)
        OffsetRect(r, 0, aMonitor.Bottom - r.Bottom);
    if (r.Right > aMonitor.Right)
        OffsetRect(r, aMonitor.Right - r.Right, 0);
    if (r.Left < aMonitor.Left)
        OffsetRect(r, aMonitor.Left - r.Left, 0);
    if (r.Top < aMonitor.Top)
        OffsetRect(r, 0, aMonitor.Top - r.Top);
    return r;
}

// Builds the outline in window coordinates, with the stem inside the window's height. The stem is
// a right-angled triangle: the tip, the corner in line with it at the body's edge, and the far end
// of the base.
TBalloonShape BalloonShape(TWTBalloonPosition aPosition, Integer aWidth, Integer aHeight, Integer aStemDistance,
                           Integer aStemHeight, Integer aStemWidth)
{
    const Integer W = aWidth, H = aHeight, D = aStemDistance, T = aStemHeight, S = aStemWidth;
    TBalloonShape s;
    switch (aPosition) {
    case bpRightDown:
        // With D = 16, T = 20 and S = 15 the points are (17, 0), (17, 21) and (33, 21). The body
        // starts at y = 21 as well, so stem and body meet without a gap.
        s.Stem = {Point(D + 1, 0), Point(D + 1, T + 1), Point(D + S + 2, T + 1)};
        s.Body = Rect(1, T + 1, W, H - kBalloonLooks.DownBodyBottomInset);
        break;
    case bpLeftUp:
        // For the up positions the stem's base lies at H - T - 1, one row inside the body's bottom
        // at H - T, so the two parts overlap and their union is one piece.
        s.Stem = {Point(W - D - 1, H + 1), Point(W - D - 1, H - T - 1), Point(W - D - S - 2, H - T - 1)};
        s.Body = Rect(1, 1, W, H - T);
        break;
    case bpRightUp:
        s.Stem = {Point(D + 1, H), Point(D + 1, H - T - 1), Point(D + S + 2, H - T - 1)};
        s.Body = Rect(1, 1, W, H - T);
        break;
    default:
        s.Stem = {Point(W - D - 1, 0), Point(W - D - 1, T + 1), Point(W - D - S - 2, T + 1)};
        s.Body = Rect(1, T + 1, W, H - kBalloonLooks.DownBodyBottomInset);
        break;
    }
    return s;
}

// Builds the rounded rectangle row by row. aCorner is the full width and height of the corner
// ellipse, not its radius, and is limited to the rectangle's own size. An empty rectangle gives an
// empty region, and a corner of 0 gives square corners.
QRegion RoundRectRegion(const TRect &aRect, Integer aCorner)
{
    QRegion r;
    if (aRect.Width() <= 0 || aRect.Height() <= 0)
        return r;
    const double rx = std::min(aCorner, aRect.Width()) / 2.0;
    const double ry = std::min(aCorner, aRect.Height()) / 2.0;
    for (Integer y = aRect.Top; y < aRect.Bottom; ++y) {
        // Rows are sampled at their middle, and dy is how far that middle reaches into the rounded
        // part at the top or bottom; it stays 0 on the straight part.
        const double cy = y + 0.5;
        double dy = 0;
        if (cy < aRect.Top + ry)
            dy = aRect.Top + ry - cy;
        else if (cy > aRect.Bottom - ry)
            dy = cy - (aRect.Bottom - ry);
        Integer inset = 0;
        if (dy > 0 && ry > 0) {
            // The circle equation gives the inset of the row. With a corner of 10 the radius is 5:
            // the first row has dy = 4.5, k = 0.9 and an inset of 3, the second has k = 0.7 and an
            // inset of 1. The limit of 1.0 keeps the square root's argument from going negative.
            const double k = std::min(1.0, dy / ry);
            inset = static_cast<Integer>(std::lround(rx - rx * std::sqrt(1.0 - k * k)));
        }
        if (aRect.Width() - 2 * inset > 0)
            r += QRect(aRect.Left + inset, y, aRect.Width() - 2 * inset, 1);
    }
    return r;
}

// The union of stem and rounded body. Painting, the window mask and the animation all take their
// outline from here, so a change to the shape reaches them together.
QRegion BalloonRegion(const TBalloonShape &aShape, Integer aCorner)
{
    QPolygon stem;
    for (const TPoint &p : aShape.Stem)
        stem << p.ToQPoint();
    return QRegion(stem, Qt::WindingFill) + RoundRectRegion(aShape.Body, aCorner);
}

// Replaces %NAME% by the value of the environment variable. Text without a closing percent sign is
// copied as it is, and inserted values are not expanded again because the scan runs over aText. A
// result longer than aMaxLength gives a null string rather than a cut one.
QString ExpandBalloonEnvironment(const QString &aText, int aMaxLength)
{
    QString out;
    qsizetype i = 0;
    while (i < aText.size()) {
        const qsizetype open = aText.indexOf(QLatin1Char('%'), i);
        const qsizetype close = open < 0 ? -1 : aText.indexOf(QLatin1Char('%'), open + 1);
        if (close < 0) {
            out += aText.mid(i);
            break;
        }
        out += aText.mid(i, open - i);
        const QString name = aText.mid(open + 1, close - open - 1);
        // A variable that is set but empty is replaced by nothing, while an unset one stays as
        // text. An empty name, as in "%%", is treated as no variable.
        if (!name.isEmpty() && qEnvironmentVariableIsSet(name.toLocal8Bit().constData())) {
            out += qEnvironmentVariable(name.toLocal8Bit().constData());
            i = close + 1;
        } else {
            // Not a variable: the first "%" stays and the second may open one.
            out += QLatin1Char('%') + name;
            // The scan resumes on the closing percent sign, not after it. In "%A%B%" with A unset
            // and B set to x, "%A" is copied and "%B%" is then found, giving "%Ax".
            i = close;
        }
        // Checking in the loop stops the growth as soon as the limit is passed; the check after
        // the loop covers the tail copied before the break.
        if (out.size() > aMaxLength)
            return QString();
    }
    return out.size() > aMaxLength ? QString() : out;
}

// ---------------------------------------------------------------- measuring helpers

namespace {

// Measures on a bitmap of one pixel, which is enough because DT_CALCRECT calculates the rectangle
// and draws nothing. This way sizes can be found before the balloon's window has a canvas to paint
// on.
TRect MeasureBalloonText(const TFont &aFont, bool aBold, const QString &aText, Integer aMaxWidth)
{
    TBitmap measure(1, 1);
    TCanvas &c = measure.Canvas();
    c.Font().Assign(aFont);
    if (aBold)
        c.Font().SetStyle(c.Font().Style() | fsBold);
    // A width of at least 1 keeps the wrapping rectangle from being empty or reversed when the
    // caller passes zero or a negative limit.
    TRect r = Rect(0, 0, std::max(1, aMaxWidth), 0);
    c.DrawText(aText, r, DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    return r;
}

// These flags must match the ones in MeasureBalloonText apart from DT_CALCRECT. If they differed,
// the text would wrap differently when painted and no longer fit the measured window. DT_NOPREFIX
// makes an ampersand show as an ampersand.
constexpr UINT kBalloonTextFlags = DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS;

// The pixels along the inside of a region's edge, one pixel wide.
QRegion BalloonFrameRegion(const QRegion &aRegion, Integer aWidth)
{
    // A pixel stays in the inner region only if its four direct neighbours are in it too, so each
    // pass peels off one layer. For a square of 10 by 10 and aWidth 2 the inner part is 6 by 6,
    // which leaves a frame of 64 pixels. The frame follows the stem and the round corners without
    // extra code.
    QRegion inner = aRegion;
    for (Integer i = 0; i < aWidth; ++i)
        inner = inner & inner.translated(1, 0) & inner.translated(-1, 0) & inner.translated(0, 1) & inner.translated(0, -1);
    return aRegion - inner;
}

// The factory handed to the application in SetUseBalloonAsApplicationHint. It makes the plain
// window, which takes its settings from the main component instead of from a request.
std::unique_ptr<THintWindow> MakeBalloonHintWindow()
{
    return std::make_unique<TWTBalloonWindow>();
}

} // namespace

// ---------------------------------------------------------------- TWTBalloonWindow

TWTBalloonWindow::TWTBalloonWindow(TComponent *aOwner) : THintWindow(aOwner)
{
    FColor = kBalloonLooks.Color;
}

TWTBalloonWindow::~TWTBalloonWindow() = default;

Integer TWTBalloonWindow::px(Integer aValue) const
{
    return TScaled(CurrentPPI()).px(aValue);
}

// Copies the shared hint font and scales its height from 96 dots per inch to the window's density:
// a height of -12 becomes -18 at 144. It runs again for each measured hint, so the density must be
// set first and a changed hint font is picked up by the next balloon.
void TWTBalloonWindow::PrepareFont()
{
    const TFont &hint = TGlobalCtrl::Instance()->HintFont();
    TFont f;
    f.Assign(hint);
    f.SetHeight(MulDiv(hint.Height(), CurrentPPI(), 96));
    f.SetColor(kBalloonLooks.TextColor);
    FFont.Assign(f);
    FColor = kBalloonLooks.Color;
}

TSize TWTBalloonWindow::IconSize() const
{
    TWTBalloonHint *main = TGlobalCtrl::Instance()->MainCtrl();
    return TGlobalCtrl::Instance()->HintImageSize(FAppIconKind, main->DefaultImageIndex(), CurrentPPI(), main->Images());
}

// The room taken by the second image together with its gap, or 0 without one. CalcHeaderRect
// reserves this width and Paint moves the header text by it, so both must use the same value.
Integer TWTBalloonWindow::AdditionalImageWidth() const
{
    return FAddImageSize.cx > 0 ? FAddImageSize.cx + px(kBalloonLooks.AddImageGap) : 0;
}

// Loads the state that measuring and painting depend on. With data, the header, icon kind and
// switch height come from it; a null pointer means the application's own hint, and the main
// component's options decide what is shown.
void TWTBalloonWindow::ApplyHintData(const THintData *aData)
{
    PrepareFont();
    TGlobalCtrl *g = TGlobalCtrl::Instance();
    TWTBalloonHint *main = g->MainCtrl();
    FAddImageSize = TSize{0, 0};
    if (aData) {
        FHeader = aData->RHeader;
        FAppIconKind = aData->RIconKind;
        FSwitchHeight = aData->RSwitchHeight;
    } else {
        // The application's hint: what the main component says of hints.
        const TWTApplicationHintOptions o = main->ApplicationHintOptions();
        FHeader = o.Contains(ahShowHeaderInHint) ? main->DefaultHeader() : QString();
        FAppIconKind = o.Contains(ahShowIconInHint) ? main->DefaultIcon() : ikNone;
        // There is no control to clear here, so a scaled cursor height takes its place: a balloon
        // that flips up ends that far above the anchor point.
        FSwitchHeight = px(kBalloonLooks.CursorHeight);
    }
    // PlaceRect overwrites the position with the one it settled on, so the default has to be
    // restored for every new hint.
    FCurrentPosition = main->DefaultBalloonPosition();
    FShowHeader = !FHeader.isEmpty();
    FImageSize = IconSize();
    FShowIcon = FAppIconKind != ikNone && FImageSize.cx > 0;
    if (FShowIcon && FAppIconKind == ikCustom) {
        TCustomImageList *images = main->Images();
        const Integer add = main->AdditionalImageIndex();
        // The second image counts only next to a visible custom icon and with an index inside the
        // list. Otherwise the size stays at the zero set above, and no room is reserved.
        if (images && add >= 0 && add < images->Count()) {
            TCustomImageList *scaled = TScaled(CurrentPPI()).getScaledImages(images);
            FAddImageSize = TSize{scaled->Width(), scaled->Height()};
        }
    }
}

TRect TWTBalloonWindow::CalcMessageRect(Integer aMaxWidth)
{
    if (FMsg.isEmpty())
        return TRect();
    TRect r = MeasureBalloonText(FFont, false, FMsg, aMaxWidth);
    r.Right += px(kBalloonLooks.MessageExtraWidth);
    return r;
}

// Measures the header area, including icon and second image, at the window's density. Beside an
// icon the height is the larger of text and icon, each with its own margin.
TRect TWTBalloonWindow::CalcHeaderRect(Integer aMaxWidth)
{
    const TBalloonLooks &l = kBalloonLooks;
    TRect r;
    if (FShowHeader) {
        const TRect text = MeasureBalloonText(FFont, true, FHeader, aMaxWidth);
        if (FShowIcon)
            r = Rect(0, 0, text.Width() + FImageSize.cx + px(l.HeaderIconExtraWidth),
                     std::max(text.Height() + px(l.HeaderExtraHeight), FImageSize.cy + px(l.IconExtra)));
        else
            r = Rect(0, 0, text.Width() + px(l.HeaderExtraWidth), text.Height() + px(l.HeaderExtraHeight));
    } else if (FShowIcon) {
        r = Rect(0, 0, FImageSize.cx + px(l.IconExtra), FImageSize.cy + px(l.IconExtra));
    }
    // The second image has a width only when an icon is shown. With neither header nor icon the
    // rectangle therefore stays empty, and CalcHintRect relies on that to recognise a balloon
    // without a header area.
    r.Right += AdditionalImageWidth();
    return r;
}

TRect TWTBalloonWindow::CalcHintRect(Integer aMaxWidth, const QString &aHint)
{
    return CalcHintRect(aMaxWidth, aHint, nullptr);
}

// Measures the whole balloon and returns its rectangle relative to an anchor at (0, 0), laid out
// for the default position. It also stores the stem sizes, the message's top and the wrapping
// width, which PlaceRect, Shape and Paint need later. The caller moves the result to the anchor's
// place on the screen.
TRect TWTBalloonWindow::CalcHintRect(Integer aMaxWidth, const QString &aHint, const THintData *aData)
{
    const TBalloonLooks &l = kBalloonLooks;
    // This has to come first: the font, the header and the icon size it sets are the input of both
    // measurements below.
    ApplyHintData(aData);
    FMsg = aHint;
    // Kept so that Paint can measure again with the same limit and get the same line breaks.
    FMaxWidth = aMaxWidth;
    const TRect message = CalcMessageRect(aMaxWidth);
    TRect header = CalcHeaderRect(aMaxWidth);
    FHeaderHeight = header.Height();
    Integer headerHeight;
    if (header.Width() <= 0 || header.Height() <= 0) {
        headerHeight = px(l.EmptyHeaderHeight);
        // Without a header area the message gets a fixed top and the height a fixed allowance,
        // instead of values derived from the header.
        FMessageTop = px(l.EmptyHeaderMessageTop);
    } else {
        header.Right += px(l.HeaderAreaExtraWidth);
        headerHeight = header.Height();
        FMessageTop = header.Height() + px(l.MessageGap);
    }
    const TBalloonStem stem = BalloonStemSizes(FShowHeader || FShowIcon, TScaled(CurrentPPI()));
    FTipHeight = stem.Height;
    FTipWidth = stem.Width;
    FTipDelta = stem.Distance;
    const Integer w = std::max(header.Width(), message.Width());
    // The stem's height is part of the window's height whichever way the balloon points, so
    // flipping it never changes its size.
    const Integer h = headerHeight + message.Height() + FTipHeight + px(l.BottomExtra);
    const TPoint off = BalloonStemOffset(FCurrentPosition, w, h, FTipDelta, FSwitchHeight);
    return Bounds(off.X, off.Y, w, h);
}

// Needs the stem distance and switch height from the last CalcHintRect. The final position is left
// in FCurrentPosition, where the shape, the stem point and the painting read it.
void TWTBalloonWindow::PlaceRect(TRect &aRect)
{
    PlaceBalloonInWorkArea(FCurrentPosition, aRect, Screen().WorkAreaRect(), FTipDelta, FSwitchHeight);
    // In a down balloon the stem takes the top of the window, so the contents start below it. This
    // is set after the placement because a flip changes it.
    FDeltaY = IsBalloonDown(FCurrentPosition) ? FTipHeight : 0;
    // Whatever the work area of the main monitor allowed, the balloon stays on the monitor
    // it is on, and the window goes where the rectangle went.
    try {
        TMonitor m;
        // The nearest monitor is asked for, so a corner that lies outside every monitor still
        // yields one. If the query throws, the rectangle from the work area step is kept.
        if (Screen().MonitorFromPoint(Point(aRect.Left, aRect.Top), m, mdNearest))
            aRect = FitBalloonToMonitor(aRect, m.BoundsRect);
    } catch (...) {
        LogException(QStringLiteral("TWTBalloonWindow.PlaceRect"), std::current_exception(), this);
    }
}

TBalloonShape TWTBalloonWindow::Shape() const
{
    return BalloonShape(FCurrentPosition, Width(), Height(), FTipDelta, FTipHeight, FTipWidth);
}

void TWTBalloonWindow::ApplyBounds(const TRect &aRect)
{
    // The bounds go first because Shape reads the window's current width and height; in the other
    // order the mask would be cut for the previous balloon.
    SetBoundsRect(aRect);
    if (FWidget)
        FWidget->setMask(BalloonRegion(Shape(), px(kBalloonLooks.CornerSize)));
}

// Read from the window's actual bounds, so it is right only after ApplyBounds. It includes the
// shift that may have been made to fit the monitor.
TPoint TWTBalloonWindow::StemPointPosition() const
{
    return BalloonStemPoint(FCurrentPosition, BoundsRect(), FTipDelta);
}

void TWTBalloonWindow::SetShown(bool aShown)
{
    FVisible = aShown;
    // A running animation is ended before anything else, so its timer, partial mask and opacity do
    // not carry over into the next showing.
    StopAnimation();
    if (!FWidget)
        return;
    if (aShown) {
        // The animation runs on the window's own timer, a frame at a time.
        if (FAnimationStyle != atNone && FAnimationTime > 0 &&
            SetTimer(Handle(), kBalloonAnimationTimer, kBalloonLooks.AnimationFrameMs) != 0) {
            // The number of frames is rounded up: 200 ms with frames of 15 ms gives 214 / 15 = 14
            // steps. If the timer cannot be set, this block is skipped, the step count stays 0 and
            // the balloon appears complete at once.
            FAnimationSteps = std::max<Integer>(1, (static_cast<Integer>(FAnimationTime) + kBalloonLooks.AnimationFrameMs - 1) /
                                                       kBalloonLooks.AnimationFrameMs);
            FAnimationStep = 0;
            // The first frame is applied before the window is shown, so the complete balloon does
            // not flash up ahead of its animation.
            ApplyAnimationFrame(0.0);
        }
        FWidget->show();
        Invalidate();
    } else {
        FWidget->hide();
    }
}

void TWTBalloonWindow::StopAnimation()
{
    // A step count of 0 means that no animation runs, which makes this cheap to call at any time.
    if (FAnimationSteps == 0)
        return;
    if (HandleAllocated())
        KillTimer(Handle(), kBalloonAnimationTimer);
    FAnimationSteps = 0;
    FAnimationStep = 0;
    // Progress 1.0 restores the full mask and full opacity, also when the animation was cut short.
    ApplyAnimationFrame(1.0);
}

// Shows one stage of the animation, from 0.0 to 1.0. Blending keeps the whole shape and changes
// the opacity; the other styles stay opaque and cut the shape to a growing part.
void TWTBalloonWindow::ApplyAnimationFrame(double aProgress)
{
    if (!FWidget)
        return;
    const QRegion full = BalloonRegion(Shape(), px(kBalloonLooks.CornerSize));
    if (aProgress >= 1.0 || FAnimationStyle == atBlend) {
        FWidget->setMask(full);
        FWidget->setWindowOpacity(std::clamp(aProgress, 0.0, 1.0));
        return;
    }
    FWidget->setWindowOpacity(1.0);
    // The part shown grows from one edge (slides and rolls) or from the middle.
    const Integer w = Width(), h = Height();
    // The part is at least one pixel wide and high, even at progress 0. For a width of 200 and
    // progress 0.25 it is 50 wide: it starts at 0 for the positive direction, at 150 for the
    // negative one and at 75 from the middle.
    const Integer sw = std::max<Integer>(1, static_cast<Integer>(w * aProgress));
    const Integer sh = std::max<Integer>(1, static_cast<Integer>(h * aProgress));
    QRect part;
    switch (FAnimationStyle) {
    case atSlideHorPos:
    case atRollHorPos: part = QRect(0, 0, sw, h); break;
    case atSlideHorNeg:
    case atRollHorNeg: part = QRect(w - sw, 0, sw, h); break;
    case atSlideVerNeg:
    case atRollVerNeg: part = QRect(0, h - sh, w, sh); break;
    case atRoll:
    case atCenter: part = QRect((w - sw) / 2, (h - sh) / 2, sw, sh); break;
    // Styles without a case of their own, among them the atSlide that ShowBalloon picks, grow from
    // the top edge downwards.
    default: part = QRect(0, 0, w, sh); break;
    }
    FWidget->setMask(full.intersected(part));
}

void TWTBalloonWindow::SetZOrder(TBalloonZOrder aValue)
{
    // The order is recorded even while the window is hidden, but raising needs a visible widget.
    // Callers therefore show the balloon first and set the order afterwards.
    FZOrder = aValue;
    // There is no owner-relative stacking here: a balloon that belongs in front is raised.
    if (aValue != bzNotTopmost && FWidget && FWidget->isVisible())
        FWidget->raise();
}

// Shows the window for a rectangle already in screen coordinates, using the state left by the
// CalcHintRect call before it. On failure the error is logged and the window handle released, so
// no half-placed balloon stays behind.
void TWTBalloonWindow::ActivateHint(const TRect &aRect, const QString &aHint)
{
    try {
        FMsg = aHint;
        TRect r = aRect;
        PlaceRect(r);
        r.Bottom += px(kBalloonLooks.AppHintExtraHeight);
        // Hidden while bounds and mask change, and so that SetShown(true) below starts the
        // animation from the beginning.
        SetShown(false);
        ApplyBounds(r);
        TGlobalCtrl *g = TGlobalCtrl::Instance();
        TWTBalloonHint *main = g->MainCtrl();
        if (main->ApplicationHintOptions().Contains(ahPlaySound))
            g->PlaySound(main->DefaultIcon());
        SetShown(true);
        SetZOrder(bzTopmost);
    } catch (...) {
        LogException(QStringLiteral("TWTBalloonWindow.ActivateHint"), std::current_exception(), this);
        ReleaseHandle();
    }
}

void TWTBalloonWindow::WndProc(TMessage &aMessage)
{
    try {
        if (aMessage.Msg == WM_ERASEBKGND) {
            // The paint fills the balloon's own shape.
            aMessage.Result = 1;
            return;
        }
        if (aMessage.Msg == WM_TIMER && aMessage.WParam == kBalloonAnimationTimer) {
            // The counter goes up first, so with 3 steps the first two ticks draw partial frames
            // and the third ends the animation with the full shape. A tick that arrives after the
            // end finds 0 steps, and StopAnimation returns at once.
            if (FAnimationSteps > 0 && ++FAnimationStep < FAnimationSteps)
                ApplyAnimationFrame(AnimationProgress());
            else
                StopAnimation();
            return;
        }
        THintWindow::WndProc(aMessage);
    } catch (...) {
        LogException(QStringLiteral("TWTBalloonWindow.WndProc ") + MessageToLogText(aMessage), std::current_exception(), this);
    }
}

void TWTBalloonWindow::PaintIcon(TCanvas &aCanvas, Integer aX, Integer aY)
{
    TWTBalloonHint *main = TGlobalCtrl::Instance()->MainCtrl();
    TGlobalCtrl::Instance()->DrawHintImage(aCanvas, aX, aY, FAppIconKind, main->DefaultImageIndex(),
                                           main->AdditionalImageIndex(), FColor, CurrentPPI(), main->Images());
}

// Fills the outline, draws the frame, and then the icon, header and message. The layout is
// measured again from the stored header, message and wrapping width, so it matches the size found
// in CalcHintRect.
void TWTBalloonWindow::Paint()
{
    const TBalloonLooks &l = kBalloonLooks;
    TCanvas &c = Canvas();
    QPainter *p = c.Painter();
    if (!p)
        return;
    // The body and its frame.
    const QRegion region = BalloonRegion(Shape(), px(l.CornerSize));
    p->save();
    p->setClipRegion(region);
    p->fillRect(QRect(0, 0, Width(), Height()), TColorToQColor(FColor));
    // The frame is a second fill over the first, clipped to the edge pixels. Saving and restoring
    // the painter keeps this clip away from the text and icon drawn later.
    p->setClipRegion(BalloonFrameRegion(region, px(l.BorderWidth)));
    p->fillRect(QRect(0, 0, Width(), Height()), TColorToQColor(l.FrameColor));
    p->restore();
    // The content is laid out inside the window's border.
    const Integer border = px(l.BorderWidth);
    c.SetOrigin(Point(border, border));
    Integer headerHeight = 0;
    try {
        // A failed measurement must not stop the painting; the icon is then centred against a
        // height of 0.
        headerHeight = CalcHeaderRect(FMaxWidth).Height();
    } catch (...) {
        headerHeight = 0;
    }
    // The icon is centred in the header area and moved below the stem in a down balloon. With a
    // header height of 30, a scaled extra of 4 and an icon of 16 it is placed 9 pixels down.
    if (FShowIcon)
        PaintIcon(c, px(l.ContentLeft), (headerHeight + px(l.IconCentreExtra) - FImageSize.cy) / 2 + FDeltaY);
    c.Brush().SetStyle(bsClear);
    if (FShowHeader) {
        Integer x = FShowIcon ? FImageSize.cx + px(l.HeaderBesideIcon) : px(l.ContentLeft);
        x += AdditionalImageWidth();
        c.Font().Assign(FFont);
        c.Font().SetStyle(FFont.Style() | fsBold);
        // Measured in bold because it is drawn in bold; the regular style would give too small a
        // rectangle and change the line breaks.
        const TRect text = MeasureBalloonText(FFont, true, FHeader, FMaxWidth);
        TRect r = Bounds(x, FDeltaY + px(l.HeaderTop), text.Width() + 1, text.Height());
        c.DrawText(FHeader, r, kBalloonTextFlags);
    }
    if (!FMsg.isEmpty()) {
        c.Font().Assign(FFont);
        const TRect text = MeasureBalloonText(FFont, false, FMsg, FMaxWidth);
        TRect r = Bounds(px(l.ContentLeft), FDeltaY + FMessageTop, text.Width() + 1, text.Height());
        c.DrawText(FMsg, r, kBalloonTextFlags);
    }
    // The origin is put back because the derived window goes on painting on the same canvas and
    // sets its own.
    c.SetOrigin(Point(0, 0));
}

// ---------------------------------------------------------------- TWTBalloonWindowEx

TWTBalloonWindowEx::TWTBalloonWindowEx(TWTBalloonHint *aCtrl) : TWTBalloonWindow(nullptr), FCtrl(aCtrl) {}

TSize TWTBalloonWindowEx::IconSize() const
{
    return TGlobalCtrl::Instance()->HintImageSize(FIconKind, FImageIndex, CurrentPPI(), FCtrl->Images());
}

void TWTBalloonWindowEx::ApplyHintData(const THintData *aData)
{
    // Without data there is no request to read, so the plain window's rules for the application
    // hint apply.
    if (!aData) {
        TWTBalloonWindow::ApplyHintData(aData);
        return;
    }
    PrepareFont();
    FIconKind = aData->RIconKind;
    FAppIconKind = FIconKind;
    FImageIndex = aData->RImageIndex;
    FAddImageIndex = aData->RAddImageIndex;
    FHeader = aData->RHeader;
    FShowHeader = !FHeader.isEmpty();
    FShowCloseBtn = aData->RShowCloseBtn;
    FAnimationStyle = aData->RAnimationStyle;
    FAnimationTime = aData->RAnimationTime;
    FSwitchHeight = aData->RSwitchHeight;
    FIsAnchored = aData->RAnchorWindow != nullptr;
    // The default position comes from the component that shows the balloon, not from the main one.
    // The same goes for the images.
    FCurrentPosition = FCtrl->DefaultBalloonPosition();
    FImageSize = IconSize();
    FShowIcon = FIconKind != ikNone && FImageSize.cx > 0;
    FAddImageSize = TSize{0, 0};
    TCustomImageList *images = FCtrl->Images();
    // The second image needs a valid first one: DrawHintImage falls back to a standard icon for a
    // bad main index and then draws no second image, so no room may be reserved for it.
    if (FShowIcon && FIconKind == ikCustom && images && FImageIndex >= 0 && FImageIndex < images->Count() &&
        FAddImageIndex >= 0 && FAddImageIndex < images->Count()) {
        TCustomImageList *scaled = TScaled(CurrentPPI()).getScaledImages(images);
        FAddImageSize = TSize{scaled->Width(), scaled->Height()};
    }
    // The window is used again for the next balloon, whose close button must not start out hot or
    // pressed.
    FCloseHot = FClosePressed = FCloseTracking = false;
}

TRect TWTBalloonWindowEx::CalcHeaderRect(Integer aMaxWidth)
{
    TRect r = TWTBalloonWindow::CalcHeaderRect(aMaxWidth);
    if (FShowCloseBtn) {
        // The close button widens the header area and gives it a minimum height. Because of this,
        // a balloon with a close button but no header or icon still has a header area, though it
        // keeps the small stem.
        r.Right += px(kBalloonLooks.CloseExtraWidth);
        r.Bottom = r.Top + std::max(r.Height(), px(kBalloonLooks.CloseMinHeight));
    }
    return r;
}

void TWTBalloonWindowEx::PaintIcon(TCanvas &aCanvas, Integer aX, Integer aY)
{
    TGlobalCtrl::Instance()->DrawHintImage(aCanvas, aX, aY, FIconKind, FImageIndex, FAddImageIndex, FColor, CurrentPPI(),
                                           FCtrl->Images());
}

// The button in the coordinates used for painting, which start inside the border; that is why the
// border is subtracted twice from the width. If the inner width is 200 and the scaled offsets are
// 20 and 4, the button runs from 180 to 196. Without a close button the rectangle is empty.
TRect TWTBalloonWindowEx::CloseBtnRect() const
{
    if (!FShowCloseBtn)
        return TRect();
    const TBalloonLooks &l = kBalloonLooks;
    const Integer right = Width() - 2 * px(l.BorderWidth);
    return Rect(right - px(l.CloseLeftFromRight), FDeltaY + px(l.CloseTop), right - px(l.CloseRightFromRight),
                FDeltaY + px(l.CloseBottom));
}

void TWTBalloonWindowEx::Paint()
{
    // The base painting fills the whole shape, so the button has to come after it.
    TWTBalloonWindow::Paint();
    if (!FShowCloseBtn)
        return;
    const Integer border = px(kBalloonLooks.BorderWidth);
    TCanvas &c = Canvas();
    c.SetOrigin(Point(border, border));
    PaintCloseButton(c);
    c.SetOrigin(Point(0, 0));
}

void TWTBalloonWindowEx::PaintCloseButton(TCanvas &aCanvas)
{
    const TBalloonLooks &l = kBalloonLooks;
    QPainter *p = aCanvas.Painter();
    if (!p)
        return;
    const QRect box = CloseBtnRect().ToQRect();
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    TColor glyph = l.CloseGlyphColor;
    // At rest just the cross is drawn. The rounded background appears when the button is hot or
    // pressed, with pressed taking precedence.
    if (FCloseHot || FClosePressed) {
        p->setPen(Qt::NoPen);
        p->setBrush(TColorToQColor(FClosePressed ? l.ClosePressedColor : l.CloseHotColor));
        const double radius = px(2);
        p->drawRoundedRect(QRectF(box), radius, radius);
        glyph = l.CloseHotGlyphColor;
    }
    const double inset = px(l.CloseGlyphInset);
    QPen pen(TColorToQColor(glyph), px(l.CloseGlyphWidth));
    pen.setCapStyle(Qt::RoundCap);
    p->setPen(pen);
    const QRectF g = QRectF(box).adjusted(inset, inset, -inset, -inset);
    p->drawLine(g.topLeft(), g.bottomRight());
    p->drawLine(g.topRight(), g.bottomLeft());
    p->restore();
}

bool TWTBalloonWindowEx::InClose(Integer aX, Integer aY) const
{
    // Mouse positions are window coordinates; the button's are inside the border.
    const Integer border = px(kBalloonLooks.BorderWidth);
    return FShowCloseBtn && CloseBtnRect().Contains(Point(aX - border, aY - border));
}

// Mouse moves arrive constantly, so an unchanged state returns early and does not repaint the
// balloon.
void TWTBalloonWindowEx::SetCloseState(bool aHot, bool aPressed)
{
    if (aHot == FCloseHot && aPressed == FClosePressed)
        return;
    FCloseHot = aHot;
    FClosePressed = aPressed;
    Invalidate();
}

void TWTBalloonWindowEx::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    if (aButton == mbLeft && InClose(aX, aY)) {
        // Remembers that the press began on the button. The component's own handler is called
        // below in either case.
        FCloseTracking = true;
        SetCloseState(true, true);
    }
    if (FCtrl->OnMouseDown)
        FCtrl->OnMouseDown(FCtrl, aButton, aShift, aX, aY);
}

void TWTBalloonWindowEx::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    // Hot under the pointer; pressed while the button that went down on it is held.
    if (InClose(aX, aY))
        SetCloseState(true, (aShift & ssLeft) != 0 && FCloseTracking);
    else
        SetCloseState(false, false);
    if (FCtrl->OnMouseMove)
        FCtrl->OnMouseMove(FCtrl, aShift, aX, aY);
}

void TWTBalloonWindowEx::MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    bool closeClicked = false;
    if (aButton == mbLeft) {
        // A close needs both press and release on the button, and it is worked out before the
        // tracking flag is cleared. Pressing elsewhere and releasing on the button does nothing.
        closeClicked = FCloseTracking && InClose(aX, aY);
        FCloseTracking = false;
        SetCloseState(InClose(aX, aY), false);
    }
    // A click on the close button is no click on the balloon.
    FSuppressClick = closeClicked;
    if (FCtrl->OnMouseUp)
        FCtrl->OnMouseUp(FCtrl, aButton, aShift, aX, aY);
    // This comes last because closing can hide the balloon; the mouse handler has run by then.
    if (closeClicked)
        FCtrl->CloseButtonClicked();
}

void TWTBalloonWindowEx::Click()
{
    if (FSuppressClick) {
        // The flag works once, so the next click reaches the handler again.
        FSuppressClick = false;
        return;
    }
    if (FCtrl->OnBalloonClick)
        FCtrl->OnBalloonClick(FCtrl);
}

void TWTBalloonWindowEx::DblClick()
{
    if (FCtrl->OnDblClick)
        FCtrl->OnDblClick(FCtrl);
}

void TWTBalloonWindowEx::WndProc(TMessage &aMessage)
{
    try {
        // When the pointer leaves the window no further move reports it, so the button is set back
        // to rest here. The message still goes on to the base class.
        if (aMessage.Msg == CM_MOUSELEAVE)
            SetCloseState(false, false);
        TWTBalloonWindow::WndProc(aMessage);
    } catch (...) {
        LogException(QStringLiteral("TWTBalloonWindowEx.WndProc ") + MessageToLogText(aMessage), std::current_exception(),
                     this);
    }
}

// ---------------------------------------------------------------- TWTBalloonHint

TWTBalloonHint::TWTBalloonHint(TComponent *aOwner) : TComponent(aOwner)
{
    TGlobalCtrl *g = TGlobalCtrl::Instance();
    FHint = std::make_unique<TWTBalloonWindowEx>(this);
    // A separate hidden window receives the hide timer, so that timer does not depend on the
    // balloon's own window.
    FHandle = AllocateHWnd([this](TMessage &aMessage) { TimerWndProc(aMessage); });
    g->RegisterCtrl(this);
}

// Takes things down in order: the balloon is cancelled while its window still exists, then the
// hook and the free notifications that refer to this object are removed, then the timer window and
// the balloon window go. An error from the close handler is logged and does not stop the rest.
TWTBalloonHint::~TWTBalloonHint()
{
    Destroying();
    try {
        CancelHint();
    } catch (...) {
        LogException(QStringLiteral("TWTBalloonHint.Destroy"), std::current_exception(), this);
    }
    SetAnchorWindow(nullptr);
    SetImages(nullptr);
    if (FHandle) {
        KillTimer(FHandle, BALLOON_TIMER_HIDE);
        DeallocateHWnd(FHandle);
        FHandle = 0;
    }
    FHint.reset();
    // Existing is used rather than Instance, so that destroying a component does not create a new
    // controller.
    if (TGlobalCtrl *g = TGlobalCtrl::Existing())
        g->UnregisterCtrl(this);
}

void TWTBalloonHint::SetImages(TCustomImageList *aValue)
{
    if (aValue == FImages)
        return;
    // The list is not owned. The free notification lets Notification clear the pointer when the
    // list is destroyed first, and it has to be withdrawn from the old list before switching.
    if (FImages)
        FImages->RemoveFreeNotification(this);
    FImages = aValue;
    if (FImages)
        FImages->FreeNotification(this);
}

// Moves the message hook and the free notification from the old anchor to the new one; null just
// removes them. The unhook call passes the same object, window and method as the hook call, since
// together they name the hook.
void TWTBalloonHint::SetAnchorWindow(TWinControl *aWindow)
{
    if (aWindow == FHookedWindow)
        return;
    if (FHookedWindow) {
        UnHookWndProc(this, FHookedWindow, TOnHookWndProc(this, &TWTBalloonHint::AnchorHook));
        FHookedWindow->RemoveFreeNotification(this);
    }
    FHookedWindow = aWindow;
    if (FHookedWindow) {
        FHookedWindow->FreeNotification(this);
        HookWndProc(this, FHookedWindow, TOnHookWndProc(this, &TWTBalloonHint::AnchorHook));
    }
}

void TWTBalloonHint::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    if (aOperation != opRemove)
        return;
    if (aComponent == FImages)
        FImages = nullptr;
    if (aComponent == FHookedWindow || aComponent == FData.RAnchorWindow) {
        // The window the balloon points into is going: so does the balloon.
        FHookedWindow = nullptr;
        if (FActive)
            CancelHint();
        FData.RAnchorWindow = nullptr;
    }
}

bool TWTBalloonHint::UseBalloonAsApplicationHint() const
{
    return TGlobalCtrl::Instance()->UseBalloonAsApplicationHint();
}

void TWTBalloonHint::SetUseBalloonAsApplicationHint(bool aValue)
{
    TGlobalCtrl::Instance()->SetUseBalloonAsApplicationHint(aValue);
}

void TWTBalloonHint::ActivateHint(TControl *aCtrl, const QString &aHint, const QString &aHeader, Integer aVisibleTime)
{
    // This overload shows no icon; -1 stands for no image. The three overloads differ just in the
    // icon kind and image index they pass on.
    ActivateControlHint(aCtrl, aHint, ikNone, -1, aHeader, aVisibleTime);
}

void TWTBalloonHint::ActivateHint(TControl *aCtrl, const QString &aHint, Integer aImageIndex, const QString &aHeader,
                                  Integer aVisibleTime)
{
    ActivateControlHint(aCtrl, aHint, ikCustom, aImageIndex, aHeader, aVisibleTime);
}

void TWTBalloonHint::ActivateHint(TControl *aCtrl, const QString &aHint, TWTIconKind aIconKind, const QString &aHeader,
                                  Integer aVisibleTime)
{
    ActivateControlHint(aCtrl, aHint, aIconKind, -1, aHeader, aVisibleTime);
}

// Points the balloon at the middle of the control's bottom edge. The position is kept in client
// coordinates of the parent form, so the balloon can follow the form; without a form it stays in
// screen coordinates. A null control is ignored and leaves a balloon already showing untouched.
void TWTBalloonHint::ActivateControlHint(TControl *aCtrl, const QString &aHint, TWTIconKind aIconKind, Integer aImageIndex,
                                         const QString &aHeader, Integer aVisibleTime)
{
    if (!aCtrl)
        return;
    try {
        // The old balloon is cancelled before FData is replaced, since the cancelling, with its
        // close handler, still belongs to the old request.
        if (FActive)
            CancelHint();
        TCustomForm *form = aCtrl->ParentForm();
        if (!form)
            form = dynamic_cast<TCustomForm *>(aCtrl);
        FData = THintData();
        FData.RAnchorWindow = form;
        // A form used as the target is its own anchor, and the balloon points at the middle of its
        // client area's bottom.
        if (form && aCtrl == form) {
            FData.RAnchorPosition = Point(form->Width() / 2, form->ClientHeight());
        } else {
            const TPoint bottom = aCtrl->ClientToScreen(Point(aCtrl->Width() / 2, aCtrl->Height()));
            FData.RAnchorPosition = form ? form->ScreenToClient(bottom) : bottom;
        }
        // Lets a balloon that flips up clear the control: for a height of 24 it ends 24 pixels
        // above the anchor, at the control's top edge.
        FData.RSwitchHeight = aCtrl->Height();
        FData.RHeader = aHeader;
        FData.RHint = aHint;
        FData.RIconKind = aIconKind;
        FData.RImageIndex = aImageIndex;
        FData.RVisibleTime = aVisibleTime;
        ShowBalloon();
    } catch (...) {
        LogException(QStringLiteral("TWTBalloonHint.ActivateHint"), std::current_exception(), this);
        // ShowBalloon marks the balloon active early, so this undoes the hook, the timer and the
        // window if it failed halfway.
        CancelHint();
    }
}

void TWTBalloonHint::ActivateHintPos(TWinControl *aAnchorWindow, const TPoint &aAnchorPosition, const QString &aHeader,
                                     const QString &aHint, Integer aVisibleTime, TWTIconKind aIconKind, Integer aImageIndex)
{
    try {
        if (FActive)
            CancelHint();
        FData = THintData();
        FData.RAnchorWindow = aAnchorWindow;
        FData.RAnchorPosition = aAnchorPosition;
        // The target is a single point, so there is nothing to clear and an up balloon touches the
        // same point as a down one.
        FData.RSwitchHeight = 0;
        FData.RHeader = aHeader;
        FData.RHint = aHint;
        FData.RIconKind = aIconKind;
        FData.RImageIndex = aImageIndex;
        FData.RVisibleTime = aVisibleTime;
        ShowBalloon();
    } catch (...) {
        LogException(QStringLiteral("TWTBalloonHint.ActivateHintPos"), std::current_exception(), this);
        CancelHint();
    }
}

void TWTBalloonHint::ActivateHintRect(const TRect &aRect, const QString &aHeader, const QString &aHint, Integer aVisibleTime,
                                      TWTIconKind aIconKind, Integer aImageIndex)
{
    try {
        if (FActive)
            CancelHint();
        FData = THintData();
        // The horizontal centre rounded toward zero.
        FData.RAnchorPosition = Point((aRect.Left + aRect.Right) / 2, aRect.Bottom);
        FData.RSwitchHeight = aRect.Height();
        FData.RHeader = aHeader;
        FData.RHint = aHint;
        FData.RIconKind = aIconKind;
        FData.RImageIndex = aImageIndex;
        FData.RVisibleTime = aVisibleTime;
        ShowBalloon();
    } catch (...) {
        LogException(QStringLiteral("TWTBalloonHint.ActivateHintRect"), std::current_exception(), this);
        CancelHint();
    }
}

// Shows the request in FData: applies the options, measures, places and displays the balloon, then
// starts the hide timer. The callers cancel an earlier balloon first and catch errors from here.
void TWTBalloonHint::ShowBalloon()
{
    TGlobalCtrl *g = TGlobalCtrl::Instance();
    // What the options put in place of the request's own values.
    if (FOptions.Contains(boUseDefaultHeader))
        FData.RHeader = FDefaultHeader;
    if (FOptions.Contains(boUseDefaultIcon))
        FData.RIconKind = FDefaultIcon;
    if (FOptions.Contains(boUseDefaultImageIndex)) {
        FData.RImageIndex = FDefaultImageIndex;
        FData.RAddImageIndex = FAdditionalImageIndex;
    }
    FData.RShowCloseBtn = FOptions.Contains(boShowCloseBtn);
    if (FOptions.Contains(boCustomAnimation)) {
        FData.RAnimationStyle = FCustomAnimationStyle;
        FData.RAnimationTime = FCustomAnimationTime;
    } else {
        // Without a custom animation the desktop's settings for tooltips decide: no animation,
        // fading or sliding.
        if (QApplication::isEffectEnabled(Qt::UI_AnimateTooltip))
            FData.RAnimationStyle = QApplication::isEffectEnabled(Qt::UI_FadeTooltip) ? atBlend : atSlide;
        else
            FData.RAnimationStyle = atNone;
        FData.RAnimationTime = kBalloonLooks.AnimationTime;
    }

    // Set before the anchor is hooked, so that a failure from here on can be undone by CancelHint,
    // which does nothing for an inactive balloon.
    FActive = true;
    TWinControl *anchor = FData.RAnchorWindow;
    SetAnchorWindow(anchor);

    // The balloon takes the density of what it points at.
    const TPoint anchorScreen = anchor ? anchor->ClientToScreen(FData.RAnchorPosition) : FData.RAnchorPosition;
    const Integer ppi = anchor ? anchor->CurrentPPI() : TScaled::getDPIForPos(anchorScreen);
    // The density has to be set before measuring, because the font, the stem and the margins are
    // scaled with it.
    FHint->InitCurrentPPI(ppi);
    TRect r = FHint->CalcHintRect(Screen().PrimaryMonitor().BoundsRect.Width(), FData.RHint, &FData);
    OffsetRect(r, anchorScreen.X, anchorScreen.Y);

    if (FOptions.Contains(boPlaySound))
        g->PlaySound(FData.RIconKind);

    FHint->PlaceRect(r);
    // Hidden before the new bounds are applied; UpdateVisibility also leaves a balloon that is
    // already showing as it is.
    FHint->SetShown(false);
    FHint->ApplyBounds(r);

    if (anchor) {
        // Both points are kept relative to the anchor window: the corner is what MoveToAnchor
        // follows, and the stem point is what the size check in AnchorHook tests.
        FAnchorOffset = anchor->ScreenToClient(Point(r.Left, r.Top));
        FData.RStemPointPosition = anchor->ScreenToClient(FHint->StemPointPosition());
    } else {
        FAnchorOffset = Point(r.Left, r.Top);
        FData.RStemPointPosition = FHint->StemPointPosition();
    }
    UpdateVisibility();

    // A time of 0 or less leaves the balloon up until something cancels it. If the timer cannot be
    // set, the balloon is cancelled at once rather than left without an end.
    if (FData.RVisibleTime > 0) {
        FTimerActive = SetTimer(FHandle, BALLOON_TIMER_HIDE, static_cast<UINT>(FData.RVisibleTime)) != 0;
        if (!FTimerActive)
            CancelHint();
    }
}

// Shows or hides an active balloon according to its anchor's state. Hiding here does not end it:
// it stays active and comes back when the window is visible again.
void TWTBalloonHint::UpdateVisibility()
{
    if (!FActive || !FHint)
        return;
    TWinControl *anchor = FData.RAnchorWindow;
    bool show = true;
    if (anchor) {
        const auto *form = dynamic_cast<TCustomForm *>(anchor);
        show = anchor->Visible() && !(form && form->WindowState() == wsMinimized);
    }
    if (!show) {
        FHint->SetShown(false);
        return;
    }
    // Resizing the anchor calls this repeatedly; returning here keeps the animation from starting
    // over each time.
    if (FHint->Showing())
        return;
    // In front of everything while its window (or nothing) has the focus; else just above
    // its window.
    TBalloonZOrder z = bzTopmost;
    if (anchor) {
        QWidget *focus = QApplication::focusWidget();
        const bool focused = focus && anchor->Widget() && (focus == anchor->Widget() || anchor->Widget()->isAncestorOf(focus));
        if (!focused)
            z = bzAboveAnchor;
    }
    FHint->SetShown(true);
    FHint->SetZOrder(z);
}

// Moves the window by the stored offset without choosing a new position. The size does not change,
// so the mask still fits.
void TWTBalloonHint::MoveToAnchor()
{
    if (!FActive || !FData.RAnchorWindow)
        return;
    const TPoint p = FData.RAnchorWindow->ClientToScreen(FAnchorOffset);
    FHint->SetBounds(p.X, p.Y, FHint->Width(), FHint->Height());
}

// Sees the anchor's messages before the window does. Errors are caught inside, so the message is
// passed on whatever happens here.
void TWTBalloonHint::AnchorHook(THookComponent *, TComponent *, Integer aCallID, TMessage &aMessage, const TNextWndMethod &aNext)
{
    try {
        if (FActive) {
            switch (aMessage.Msg) {
            case WM_MOVE: MoveToAnchor(); break;
            case WM_SIZE:
                if (aMessage.WParam == SIZE_MINIMIZED) {
                    // The size message holds the new client size. With the stem at (350, 290),
                    // shrinking the window to 400 by 280 puts that point outside, and the balloon
                    // is cancelled instead of pointing at nothing.
                    UpdateVisibility();
                } else if (!Rect(0, 0, LOWORD(aMessage.LParam), HIWORD(aMessage.LParam)).Contains(FData.RStemPointPosition)) {
                    // The point the stem shows is no longer in the window.
                    CancelHint();
                } else {
                    UpdateVisibility();
                }
                break;
            case WM_ACTIVATE: FHint->SetZOrder(aMessage.WParam ? bzTopmost : bzAboveAnchor); break;
            // The balloon goes as soon as closing is requested, even if the window then decides to
            // stay open.
            case WM_CLOSE: CancelHint(); break;
            case CM_VISIBLECHANGED: UpdateVisibility(); break;
            default: break;
            }
        }
    } catch (...) {
        LogException(QStringLiteral("TWTBalloonHint.AnchorHook ") + MessageToLogText(aMessage), std::current_exception(), this);
    }
    aNext(aCallID, aMessage);
}

void TWTBalloonHint::TimerWndProc(TMessage &aMessage)
{
    if (aMessage.Msg != WM_TIMER || aMessage.WParam != BALLOON_TIMER_HIDE)
        return;
    // Window timers repeat, so it is stopped on its first tick. The flag is cleared as well, and
    // CancelHint then does not stop it a second time.
    KillTimer(FHandle, BALLOON_TIMER_HIDE);
    FTimerActive = false;
    try {
        CancelHint();
    } catch (...) {
        LogException(QStringLiteral("TWTBalloonHint.WMTimer"), std::current_exception(), this);
    }
}

void TWTBalloonHint::CloseButtonClicked()
{
    // Without a handler the balloon closes; a handler can keep it open by setting the flag to
    // false.
    bool canClose = true;
    if (OnCloseBtnClick)
        OnCloseBtnClick(this, canClose);
    if (canClose)
        CancelHint();
}

void TWTBalloonHint::CancelHint()
{
    if (!FActive)
        return;
    // Cleared first, so a nested call while the balloon is being taken down returns at once and
    // OnClose is raised once per balloon.
    FActive = false;
    if (FTimerActive && FHandle) {
        KillTimer(FHandle, BALLOON_TIMER_HIDE);
        FTimerActive = false;
    }
    SetAnchorWindow(nullptr);
    if (FHint) {
        if (FHint->MouseCapture())
            FHint->SetMouseCapture(false);
        FHint->SetShown(false);
    }
    // Raised last, when hook, timer and window are already dealt with, so the handler finds an
    // inactive balloon.
    if (OnClose)
        OnClose(this);
}

// ---------------------------------------------------------------- TGlobalCtrl

TGlobalCtrl::TGlobalCtrl()
{
    FBkColor = clNone;
    FNeedUpdateBkColor = false;
    LoadSounds();
}

TGlobalCtrl::~TGlobalCtrl()
{
    Destroying();
    FDefaultCtrl.reset();
    // Components that outlive the controller no longer find it.
    FCtrls.clear();
    // Still set if other components remain registered. The application gets its previous hint
    // window back, provided the window services still exist.
    if (FUseBalloonAsApplicationHint) {
        FUseBalloonAsApplicationHint = false;
        if (TWindowServices::Current())
            Application().SetHintWindowClass(FOldHintWindowClass);
    }
}

// Creates the controller on first use and keeps it in the controls services, which own it.
// Existing below never creates one and may return null.
TGlobalCtrl *TGlobalCtrl::Instance()
{
    std::unique_ptr<TGlobalCtrl> &slot = TControlsServices::Required().BalloonCtrl;
    if (!slot)
        slot = std::make_unique<TGlobalCtrl>();
    return slot.get();
}

TGlobalCtrl *TGlobalCtrl::Existing()
{
    TControlsServices *s = TControlsServices::Current();
    return s ? s->BalloonCtrl.get() : nullptr;
}

// The first registered component speaks for the application's hints. If there is none, one is
// made; its constructor registers it, so it is first in the list and stays the main one when
// others are added later.
TWTBalloonHint *TGlobalCtrl::MainCtrl()
{
    if (FCtrls.empty() && !FDefaultCtrl)
        FDefaultCtrl = std::make_unique<TWTBalloonHint>();
    return FCtrls.empty() ? FDefaultCtrl.get() : FCtrls.front();
}

void TGlobalCtrl::RegisterCtrl(TWTBalloonHint *aCtrl)
{
    // The order of registration matters, as the front entry is the main component; registering
    // twice has no effect.
    if (std::find(FCtrls.begin(), FCtrls.end(), aCtrl) == FCtrls.end())
        FCtrls.push_back(aCtrl);
}

void TGlobalCtrl::UnregisterCtrl(TWTBalloonHint *aCtrl)
{
    const auto it = std::find(FCtrls.begin(), FCtrls.end(), aCtrl);
    if (it == FCtrls.end())
        return;
    FCtrls.erase(it);
    // With the last component gone, nothing is left to supply the hint's settings, so the
    // application's own hint window is restored.
    if (FCtrls.empty())
        SetUseBalloonAsApplicationHint(false);
}

Integer TGlobalCtrl::DefaultIconIndex(TWTIconKind aIconKind)
{
    if (aIconKind < ikApplication || aIconKind > ikWarning)
        return -1;
    const size_t i = static_cast<size_t>(aIconKind - ikApplication);
    // A negative entry means not looked up yet. A failed lookup is stored as 0, so it is logged
    // once and not tried again, and DrawHintImage draws nothing for it.
    if (FDefaultImages[i] < 0) {
        InitControlsImageResources();
        try {
            FDefaultImages[i] = GetVGPImageIndex(QLatin1String(kBalloonLooks.IconNames[i]));
        } catch (...) {
            LogException(QStringLiteral("TGlobalCtrl.DefaultImages"), std::current_exception(), this);
            FDefaultImages[i] = 0;
        }
    }
    return FDefaultImages[i];
}

TSize TGlobalCtrl::HintImageSize(Integer aPPI)
{
    TWTBalloonHint *main = MainCtrl();
    return HintImageSize(main->DefaultIcon(), main->DefaultImageIndex(), aPPI, main->Images());
}

// Gives the size that DrawHintImage will fill, so the two must test the image index alike. A
// custom icon with no usable image has the standard size, because a standard icon is drawn in its
// place.
TSize TGlobalCtrl::HintImageSize(TWTIconKind aIconKind, Integer aImageIndex, Integer aPPI, TCustomImageList *aImages)
{
    const TScaled s(aPPI);
    if (aIconKind == ikNone)
        return TSize{0, 0};
    if (aIconKind == ikCustom) {
        TCustomImageList *images = aImages ? aImages : MainCtrl()->Images();
        if (images && aImageIndex >= 0 && aImageIndex < images->Count()) {
            TCustomImageList *scaled = s.getScaledImages(images);
            return TSize{scaled->Width(), scaled->Height()};
        }
    }
    return TSize{s.px(kBalloonLooks.IconSize), s.px(kBalloonLooks.IconSize)};
}

void TGlobalCtrl::DrawHintImage(TCanvas &aCanvas, Integer aX, Integer aY, TColor aBkColor, Integer aPPI)
{
    TWTBalloonHint *main = MainCtrl();
    DrawHintImage(aCanvas, aX, aY, main->DefaultIcon(), main->DefaultImageIndex(), main->AdditionalImageIndex(), aBkColor,
                  aPPI, main->Images());
}

void TGlobalCtrl::DrawHintImage(TCanvas &aCanvas, Integer aX, Integer aY, TWTIconKind aIconKind, Integer aImageIndex,
                                Integer aAddImageIndex, TColor aBkColor, Integer aPPI, TCustomImageList *aImages)
{
    if (aIconKind == ikNone)
        return;
    const TScaled s(aPPI);
    TWTIconKind kind = aIconKind;
    if (kind == ikCustom) {
        TCustomImageList *images = aImages ? aImages : MainCtrl()->Images();
        if (images && aImageIndex >= 0 && aImageIndex < images->Count()) {
            TCustomImageList *scaled = s.getScaledImages(images);
            scaled->Draw(aCanvas, aX, aY, aImageIndex, true);
            if (aAddImageIndex >= 0 && aAddImageIndex < images->Count())
                scaled->Draw(aCanvas, aX + scaled->Width() + s.px(kBalloonLooks.AddImageGap), aY, aAddImageIndex, true);
            return;
        }
        // No usable image was found, so the information icon takes its place at the standard size.
        kind = ikInformation;
    }
    // The standard icons are drawn on the balloon's own colour: nothing to set here, as
    // they carry their transparency.
    if (FNeedUpdateBkColor)
        SetBkColor(aBkColor);
    const Integer index = DefaultIconIndex(kind);
    if (index <= 0)
        return;
    const Integer side = s.px(kBalloonLooks.IconSize);
    GetVGPImageContainer()->_DrawIn(aCanvas, Bounds(aX, aY, side, side), index, 1, 1);
}

// Reads the user's sound settings into FSounds. The events are listed in the order of the icon
// kinds, because PlaySound uses the kind as the index. A missing entry, or a path that is too long
// after expansion, leaves that kind silent.
void TGlobalCtrl::LoadSounds()
{
    static const char *const kEvents[7] = {"SystemNotification", "SystemNotification", "SystemNotification", "SystemHand",
                                           "SystemAsterisk",     "SystemQuestion",     "SystemExclamation"};
    for (int i = 0; i < 7; ++i) {
        QString text;
        const QString key = QStringLiteral("AppEvents\\Schemes\\Apps\\.Default\\%1\\.Current").arg(QLatin1String(kEvents[i]));
        if (RegReadStr(HKEY_CURRENT_USER, key, QString(), text) == 1)
            FSounds[static_cast<size_t>(i)] = ExpandBalloonEnvironment(text);
        else
            FSounds[static_cast<size_t>(i)].clear();
    }
}

bool TDesktopSoundPlayer::Play(const QString &aFile)
{
    // The first player found is used, and the second is not tried if that one fails to start. The
    // result tells whether the process started, not whether the sound was heard.
    for (const char *name : {"paplay", "aplay"}) {
        const QString player = QStandardPaths::findExecutable(QLatin1String(name));
        if (!player.isEmpty())
            return QProcess::startDetached(player, {aFile});
    }
    return false;
}

void TGlobalCtrl::SetSoundPlayer(std::unique_ptr<TSoundPlayer> aPlayer)
{
    FSoundPlayer = aPlayer ? std::move(aPlayer) : std::make_unique<TDesktopSoundPlayer>();
}

void TGlobalCtrl::PlaySound(TWTIconKind aIconKind)
{
    const QString &file = FSounds[static_cast<size_t>(aIconKind)];
    if (file.isEmpty())
        return;
    // The event is raised before the player is tried, whether or not a player exists. An exception
    // from the handler reaches the caller, while errors from the player are logged below.
    if (OnPlaySound)
        OnPlaySound(file);
    try {
        if (!FSoundPlayer)
            FSoundPlayer = std::make_unique<TDesktopSoundPlayer>();
        if (!FSoundPlayer->Play(file))
            Log(QStringLiteral("Balloon: no sound output played \"%1\"").arg(file), 0);
    } catch (...) {
        LogException(QStringLiteral("TGlobalCtrl.PlaySound"), std::current_exception());
    }
}

void TGlobalCtrl::SetBkColor(TColor aValue)
{
    // The icons carry their own transparency, so a new colour needs no new icons.
    FBkColor = aValue;
}

void TGlobalCtrl::SetUseBalloonAsApplicationHint(bool aValue)
{
    // A hint now on the screen belongs to the window class about to be replaced, so it is taken
    // down first.
    if (TWindowServices::Current())
        Application().CancelHint();
    if (FDesigning) {
        FUseBalloonAsApplicationHint = aValue;
        return;
    }
    // Without this check, switching on twice would store the balloon as the old class, and
    // switching off could no longer restore the real one.
    if (aValue == FUseBalloonAsApplicationHint)
        return;
    FUseBalloonAsApplicationHint = aValue;
    if (!TWindowServices::Current())
        return;
    if (aValue) {
        FOldHintWindowClass = Application().HintWindowClass();
        Application().SetHintWindowClass(&MakeBalloonHintWindow);
    } else {
        Application().SetHintWindowClass(FOldHintWindowClass);
    }
}
