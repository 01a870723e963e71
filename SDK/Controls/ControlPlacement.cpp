/*
 * Positions controls and windows by arithmetic on their rectangles. One group lays controls out in
 * rows, by their own widths and a gap; the other finds a monitor's work area and moves a rectangle
 * into it without changing its size. Work areas and fitted positions come back through reference
 * parameters, which some paths leave untouched or empty, so callers should initialise and check
 * them. Right and bottom edges are one past the last pixel throughout.
 */
#include "SDK/Controls/ControlPlacement.h"

#include "SDK/Controls/DrawEx.h"
#include "SDK/Controls/FormAddOns.h"
#include "SDK/Log.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowStack.h"

#include <QRect>
#include <QWidget>

#include <algorithm>
#include <exception>

namespace {

// Corners on the right or bottom edge count as outside, as in TRect::Contains.
bool PlacementRectInside(const TRect &aInner, const TRect &aOuter)
{
    // Equal edges pass, so a rectangle that fills the area exactly is inside.
    return aInner.Left >= aOuter.Left && aInner.Top >= aOuter.Top && aInner.Right <= aOuter.Right &&
           aInner.Bottom <= aOuter.Bottom;
}

long long PlacementOverlapArea(const TRect &aA, const TRect &aB)
{
    TRect common;
    if (!IntersectRect(common, aA, aB))
        return 0;
    // Widened before the multiplication, so that the product is not computed in Integer, where
    // large rectangles could overflow.
    return static_cast<long long>(common.Width()) * common.Height();
}

// The work area holding the point; false when none does.
bool PlacementWorkAreaAt(const TPoint &aPoint, TRect &aArea)
{
    // The first match wins, and aArea is written only then; callers rely on this to try another
    // point or fall back.
    const TScreen &screen = Screen();
    for (Integer i = 0; i < screen.MonitorCount(); ++i) {
        const TMonitor m = screen.Monitors(i);
        if (m.WorkareaRect.Contains(aPoint)) {
            aArea = m.WorkareaRect;
            return true;
        }
    }
    return false;
}

// One axis of FitRectToWorkArea: the shift that brings [aStart, aEnd) into
// [aAreaStart, aAreaEnd) without moving the start out of it.
Integer PlacementShiftInto(Integer aStart, Integer aEnd, Integer aAreaStart, Integer aAreaEnd)
{
    // The start has priority over the end. In an area from 0 to 1000, the span 900 to 1100 shifts
    // by -100. The span 200 to 1500 is too long: it shifts by -200, not -500, and overhangs the
    // end rather than the start.
    if (aStart < aAreaStart)
        return aAreaStart - aStart;
    if (aEnd > aAreaEnd)
        return -std::min(aEnd - aAreaEnd, aStart - aAreaStart);
    return 0;
}

void PlacementSetLeft(TControl *aControl, Integer aLeft)
{
    aControl->SetLeft(aLeft);
}

} // namespace

Integer GetRadioButtonWidth(TControl *aButton)
{
    if (!aButton)
        return 0;
    // A one-pixel bitmap is enough, since its canvas only serves to measure the caption in the
    // button's font.
    TBitmap measure(1, 1);
    measure.Canvas().Font().Assign(aButton->Font());
    const Integer ppi = aButton->CurrentPPI();
    // The two metrics are sizes at 96 PPI, so at 144 they count one and a half times.
    return TextWidthSingleLine(aButton->Caption(), measure.Canvas()) +
           MulDiv(kRadioButtonMetrics.CheckMarkWidth, ppi, 96) + MulDiv(kRadioButtonMetrics.Spacing, ppi, 96);
}

Integer AlignControlsRightToLeft(Integer aRight, Integer aGap, const TControlList &aControls)
{
    Integer right = aRight;
    // Runs backwards so that the last control ends at aRight and the list order still reads left
    // to right. With aRight 300, a gap of 5 and widths 80 and 60, the second lands at 240 and the
    // first at 155. The result, 150, already has the gap taken off, so it can serve as aRight for
    // a further group.
    for (auto it = aControls.rbegin(); it != aControls.rend(); ++it) {
        TControl *c = *it;
        if (!c || !c->Visible())
            continue;
        const Integer left = right - c->Width();
        PlacementSetLeft(c, left);
        right = left - aGap;
    }
    return right;
}

// The gap comes before the position here, the reverse of AlignControlsRightToLeft; both are
// Integers, so a swap compiles. An exception is logged and turned into false, and controls placed
// before it keep their new positions.
bool AlignControlsLeftToRight(Integer aGap, Integer aLeft, const TControlList &aControls)
{
    try {
        Integer left = aLeft;
        for (TControl *c : aControls) {
            if (!c || !c->Visible())
                continue;
            PlacementSetLeft(c, left);
            left += c->Width() + aGap;
        }
        return true;
    } catch (...) {
        LogException(QStringLiteral("AlignControlsLeftToRight"), std::current_exception());
        return false;
    }
}

bool CenterControlsRow(Integer aGap, const TControlList &aControls)
{
    // Nothing to centre counts as success. The first control's parent stands for the whole row, so
    // the controls are expected to share it.
    if (aControls.empty() || !aControls.front() || !aControls.front()->Parent())
        return true;
    Integer total = 0;
    Integer count = 0;
    for (TControl *c : aControls)
        if (c && c->Visible()) {
            total += c->Width();
            ++count;
        }
    // Without this return the gap would be multiplied by -1 below.
    if (count == 0)
        return true;
    total += aGap * (count - 1);
    // The parent's outer width: a row centred in a framed parent sits as it would look
    // from outside.
    const Integer left = (aControls.front()->Parent()->Width() - total) / 2;
    // In a parent 400 wide, widths 100 and 60 with a gap of 10 total 170, so the row starts at
    // 115. Hidden controls are skipped here as they were in the total.
    return AlignControlsLeftToRight(aGap, left, aControls);
}

void PlaceControlsInPanel(Integer aMargin, const TControlList &aControls)
{
    if (aControls.empty() || !aControls.front())
        return;
    TControl *first = aControls.front();
    auto *parentPanel = dynamic_cast<TCustomPanel *>(first->Parent());
    if (!parentPanel)
        return;
    TControl *strip = nullptr;
    // Climbs from the first control itself to the nearest panel aligned to the top or bottom,
    // stopping at the form. Without such a strip the function returns before moving anything.
    for (TControl *c = first; c && !dynamic_cast<TCustomForm *>(c); c = c->Parent()) {
        if (dynamic_cast<TCustomPanel *>(c) && (c->Align() == alTop || c->Align() == alBottom)) {
            strip = c;
            break;
        }
    }
    if (!strip)
        return;
    for (TControl *c : aControls)
        if (c)
            c->SetTop(aMargin);
    // In a right-aligned panel the controls are packed against its right edge from the last one
    // back, otherwise from 0 on. Unlike in the row functions, hidden controls keep their place.
    if (parentPanel->Align() == alRight) {
        Integer right = parentPanel->Width();
        for (auto it = aControls.rbegin(); it != aControls.rend(); ++it) {
            if (!*it)
                continue;
            const Integer left = right - (*it)->Width();
            (*it)->SetLeft(left);
            right = left - aMargin;
        }
    } else {
        Integer left = 0;
        for (TControl *c : aControls) {
            if (!c)
                continue;
            c->SetLeft(left);
            left += c->Width() + aMargin;
        }
    }
    // Only the first control decides the height: a margin of 4 and a height of 25 give a strip of
    // 29, with no margin below.
    strip->SetHeight(first->Top() + first->Height());
}

void GetActiveMonitorWorkArea(TRect &aRect)
{
    const TScreen &screen = Screen();
    if (screen.MonitorCount() == 1) {
        aRect = screen.Monitors(0).WorkareaRect;
        return;
    }
    // An active form settles the question, even with an empty result; the foreground window and
    // the cursor are asked only when there is none.
    if (TCustomForm *form = screen.ActiveForm()) {
        const TPoint centre(form->Left() + form->Width() / 2, form->Top() + form->Height() / 2);
        if (PlacementWorkAreaAt(centre, aRect))
            return;
        // The centre can lie off every monitor while the top edge is still on one.
        if (PlacementWorkAreaAt(TPoint(centre.X, form->Top()), aRect))
            return;
        aRect = TRect();
        return;
    }
    QRect frame;
    TMonitor monitor;
    // GetWindowRect must succeed before frame is used, and mdNearest finds a monitor even for a
    // window that lies outside all of them.
    if (const HWND fg = GetForegroundWindow(); fg && GetWindowRect(fg, frame) &&
                                               screen.MonitorFromRect(TRect::FromQRect(frame), monitor, mdNearest)) {
        aRect = monitor.WorkareaRect;
        return;
    }
    if (!PlacementWorkAreaAt(screen.CursorPos(), aRect))
        aRect = screen.WorkAreaRect();
}

void FitRectIntoMonitor(TRect &aRect)
{
    if (aRect.IsEmpty())
        return;
    TMonitor monitor;
    // The top left corner picks the monitor; when it lies on none, the rectangle stays where it
    // is.
    if (!Screen().MonitorFromPoint(aRect.TopLeft(), monitor, mdNull))
        return;
    const TRect area = monitor.WorkareaRect;
    if (area.Contains(aRect.TopLeft()) && area.Contains(aRect.BottomRight()))
        return;
    // First left and up by the overhang, then back if that pushed the top left corner out. In an
    // area from 0 to 1000, 100 to 1300 becomes -200 to 1000 and then 0 to 1200, so an oversized
    // rectangle keeps its start visible.
    OffsetRect(aRect, -std::max(0, aRect.Right - area.Right), -std::max(0, aRect.Bottom - area.Bottom));
    if (!area.Contains(aRect.TopLeft()))
        OffsetRect(aRect, std::max(0, area.Left - aRect.Left), std::max(0, area.Top - aRect.Top));
}

void FitHintIntoMonitor(const QString &aHint, const THintInfo &aHintInfo, TPoint &aHintPos)
{
    THintWindow measure;
    TRect r = measure.CalcHintRect(aHintInfo.HintMaxWidth, aHint);
    // The measured size is moved to the wanted position before fitting; an empty hint leaves
    // aHintPos alone.
    OffsetRect(r, aHintPos.X, aHintPos.Y);
    if (r.IsEmpty())
        return;
    FitRectIntoMonitor(r);
    aHintPos = r.TopLeft();
}

TCustomForm *GetParentCustomForm(TControl *aControl)
{
    return aControl ? aControl->ParentForm() : nullptr;
}

void FitRectToWorkArea(TRect &aRect, bool &aChanged)
{
    // For an empty rectangle aChanged keeps the caller's value, so it needs one beforehand.
    if (aRect.IsEmpty())
        return;
    aChanged = true;
    const TScreen &screen = Screen();
    // Every monitor's work area counts: a window the user keeps on a second monitor
    // stays there.
    TRect target = screen.WorkAreaRect();
    long long best = 0;
    for (Integer i = 0; i < screen.MonitorCount(); ++i) {
        const TRect area = screen.Monitors(i).WorkareaRect;
        if (PlacementRectInside(aRect, area)) {
            aChanged = false;
            return;
        }
        const long long overlap = PlacementOverlapArea(aRect, area);
        // Strictly greater, so the first monitor wins a tie. When best stays 0 the rectangle
        // touches no work area and is centred in the default target instead of being shifted.
        if (overlap > best) {
            best = overlap;
            target = area;
        }
    }
    if (target.IsEmpty())
        return;
    const Integer width = aRect.Width();
    const Integer height = aRect.Height();
    if (best > 0) {
        OffsetRect(aRect, PlacementShiftInto(aRect.Left, aRect.Right, target.Left, target.Right),
                   PlacementShiftInto(aRect.Top, aRect.Bottom, target.Top, target.Bottom));
        return;
    }
    aRect = Bounds(target.Left + (target.Width() - width) / 2, target.Top + (target.Height() - height) / 2, width,
                   height);
}

void FitBoundsToWorkArea(Integer &aLeft, Integer &aTop, Integer &aWidth, Integer &aHeight, bool &aChanged)
{
    TRect r = Bounds(aLeft, aTop, aWidth, aHeight);
    FitRectToWorkArea(r, aChanged);
    aLeft = r.Left;
    aTop = r.Top;
    aWidth = r.Width();
    aHeight = r.Height();
}

void GetFormNormalBounds(TCustomForm *aForm, bool &aMaximized, TRect &aRect)
{
    // Both results are set first, so a null form yields false and an empty rectangle.
    aMaximized = false;
    aRect = TRect();
    if (!aForm)
        return;
    QWidget *w = aForm->Widget();
    if (!w) {
        aRect = aForm->BoundsRect();
        return;
    }
    const Qt::WindowStates s = w->windowState();
    // A minimised window can carry the maximised flag as well, and that flag tells how it will be
    // restored; otherwise the form's own state decides.
    aMaximized = (s & Qt::WindowMinimized) ? bool(s & Qt::WindowMaximized) : aForm->WindowState() == wsMaximized;
    // A window never shown has no normal geometry of its own yet.
    const QRect normal = w->normalGeometry();
    aRect = normal.isValid() ? TRect::FromQRect(normal) : aForm->BoundsRect();
}

void GetMainWorkArea(TRect &aRect)
{
    // The monitor under the cursor, whichever it is; the primary one's when none.
    if (!PlacementWorkAreaAt(Screen().CursorPos(), aRect))
        aRect = Screen().WorkAreaRect();
}

void CenterInWorkArea(Integer aWidth, Integer aHeight, Integer &aLeft, Integer &aTop)
{
    TRect area;
    GetMainWorkArea(area);
    if (area.IsEmpty()) {
        aLeft = 0;
        aTop = 0;
        return;
    }
    // A size larger than the area gives a position before its start: width 2000 in an area from 0
    // to 1920 gives -40.
    aLeft = area.Left + (area.Width() - aWidth) / 2;
    aTop = area.Top + (area.Height() - aHeight) / 2;
}

bool ActivateFormOfControl(TControl *aControl)
{
    TCustomForm *form = GetParentCustomForm(aControl);
    if (!form)
        return false;
    ShowFormNoActivate(form, false, false);
    // True means that a form was found; the outcome of the call above is not looked at.
    return true;
}
