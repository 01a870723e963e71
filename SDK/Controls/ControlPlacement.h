#pragma once
// Placing controls in a row, measuring a radio button, keeping forms and hints inside the
// work area of a monitor, centring windows and finding the form of a control. Plain
// functions without state, main thread only. Monitors and the cursor come from Screen(),
// so tests install a screen of their own.
//
// "The system work area" below is the primary monitor's work area (outside the task bar).
#include "platform/ui/Controls.h"
#include "platform/ui/Forms.h"

#include <vector>

// The room a radio button takes besides its caption, at 96 dpi.
struct TRadioButtonMetrics
{
    Integer CheckMarkWidth = 13; // the round mark
    Integer Spacing = 8;         // mark to caption and after the caption
};
inline const TRadioButtonMetrics kRadioButtonMetrics;

using TControlList = std::vector<TControl *>;

// The width a radio button needs: its caption as one line in its font, the mark and the
// spacing, at the control's density. 0 for no control.
Integer GetRadioButtonWidth(TControl *aButton);

// Row placement; invisible controls are skipped. Each visible control keeps its top and
// width and gets a new left.
// From aRight leftwards, the last control first; answers the left edge of the last placed
// control minus aGap (aRight when none is visible).
Integer AlignControlsRightToLeft(Integer aRight, Integer aGap, const TControlList &aControls);
// From aLeft rightwards; false when setting a position failed (logged).
bool AlignControlsLeftToRight(Integer aGap, Integer aLeft, const TControlList &aControls);
// The visible controls as one row centred in the first control's parent; false when
// setting a position failed (logged).
bool CenterControlsRow(Integer aGap, const TControlList &aControls);
// Lays the controls of a panel strip out in a row aMargin from the top and aMargin apart
// (from the right edge when the panel is aligned right), and sizes the nearest top- or
// bottom-aligned panel above them to fit. Nothing unless the first control sits on a panel
// and such a panel is found before a form.
void PlaceControlsInPanel(Integer aMargin, const TControlList &aControls);

// The work area of the monitor the user works on: the only one; the one holding the active
// form's centre (or its top edge's x); the one nearest the foreground window; the one under
// the cursor; else the system work area. Empty when the active form lies on no work area.
void GetActiveMonitorWorkArea(TRect &aRect);
// Moves a rectangle whose top-left corner is on a monitor into that monitor's work area:
// first left and up by what passes the right and bottom edges, then right and down when
// its top-left corner is still outside. Never resizes; an empty rectangle or one whose
// corner is on no monitor stays.
void FitRectIntoMonitor(TRect &aRect);
// The hint measured as the standard hint window shows it at aHintPos and fitted with
// FitRectIntoMonitor; aHintPos becomes its top-left corner.
void FitHintIntoMonitor(const QString &aHint, const THintInfo &aHintInfo, TPoint &aHintPos);

// The nearest form among the control and its parents; nullptr when none.
TCustomForm *GetParentCustomForm(TControl *aControl);

// Keeps a window's rectangle on a work area without resizing it. A rectangle wholly inside
// a monitor's work area stays (aChanged false). Otherwise it goes to the work area it
// overlaps most (the primary one's when it overlaps none): pushed in when it overlaps it,
// its top-left corner kept inside when it is larger; centred there when it does not
// overlap at all, as for a window stored on a monitor that is gone. aChanged is not
// written for an empty rectangle.
void FitRectToWorkArea(TRect &aRect, bool &aChanged);
void FitBoundsToWorkArea(Integer &aLeft, Integer &aTop, Integer &aWidth, Integer &aHeight, bool &aChanged);

// The form's restored (normal) rectangle, and whether it is (or will be restored)
// maximized.
void GetFormNormalBounds(TCustomForm *aForm, bool &aMaximized, TRect &aRect);
// The work area of the monitor under the cursor; the system work area when the cursor is
// on none.
void GetMainWorkArea(TRect &aRect);
// The top-left corner of a window of the given size centred in GetMainWorkArea; (0, 0)
// when that area is empty.
void CenterInWorkArea(Integer aWidth, Integer aHeight, Integer &aLeft, Integer &aTop);

// Shows the form holding the control and brings it to the front (ShowFormNoActivate in
// its activating mode); false when the control is on no form.
bool ActivateFormOfControl(TControl *aControl);
