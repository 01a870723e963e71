#pragma once
// Scaling of forms designed at 96 dpi that do not follow their window's density by
// themselves, and the densities of the screen the program started on: pixel values
// converted by the start-up density, and pixel settings stored with the density they were
// measured at ("150|144;"). Main thread only.
#include "platform/ui/Forms.h"

// A control's size constraints (0: none).
struct TConstraintsRec
{
    Integer MaxHeight = 0;
    Integer MaxWidth = 0;
    Integer MinHeight = 0;
    Integer MinWidth = 0;
    bool Any() const { return MaxHeight || MaxWidth || MinHeight || MinWidth; }
    bool operator==(const TConstraintsRec &) const = default;
};

// A top-level form's size limits as constraints, and setting them.
TConstraintsRec GetFormConstraints(const TCustomForm *aForm);
void SetFormConstraints(TCustomForm *aForm, const TConstraintsRec &aValue);

// The densities at start: the desktop's logical density (AppliedDPI) and the screen's
// (StartScreenPPI). Read from the screen on first use (96 until a screen answers); tests
// and the program's start set them.
Integer AppliedDPI();
Integer StartScreenPPI();
void SetStartDPIs(Integer aStartScreenPPI, Integer aAppliedDPI);
// Reads both again on the next use.
void ResetStartDPIs();
// The screen is not at 96 and the desktop's density is the screen's.
bool NeedToScale();

// MulDiv(aValue, StartScreenPPI, aDenominator); aValue itself when that cannot be done.
Integer ScaleByStartScreenDPI(Integer aValue, Integer aDenominator);
// Writes "value|dpi;" into profile.ini (the section defaulting as the file does).
void StoreIntWithScreenDPI(const QString &aKey, Integer aValue, const QString &aSection = QString());
// Reads "value|dpi;" converted to the start-up density; a plain number counts as 96 dpi;
// a missing key or unreadable number gives aDefault96 converted. Never raises.
Integer RestoreIntWithScreenDPI(const QString &aKey, Integer aDefault96, const QString &aSection = QString());
// A font size for the start-up screen. The sans and Segoe families are measured against
// the screen's density (aPrescale: only that step); other families grow with the desktop's
// density. Unchanged unless NeedToScale.
Integer ConvertFontSizeByScreenDPI(const QString &aFontName, Integer aSize, bool aPrescale);

// Whether the scaling of forms is logged (the "FORMScale" lines): off unless the settings
// ask for it.
bool LogFormScaling();
void SetLogFormScaling(bool aValue);

// Rescales a form designed at its PixelsPerInch, with its size limits and controls, to the
// density of its window, and records the new density; logs either way while LogFormScaling. Nothing for nullptr.
// Controls scale their own bounds and fonts (and list boxes their items) through the
// ordinary control scaling.
void ScaleFormToCurrentDPI(TCustomForm *aForm);
