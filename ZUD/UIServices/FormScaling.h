#pragma once
// Scaling of forms designed at 96 dpi that do not follow their window's density by
// themselves, and the densities of the screen the program started on: pixel values
// converted by the start-up density, and pixel settings stored with the density they were
// measured at ("150|144;"). Main thread only.
#include "platform/ui/Forms.h"

#include <functional>
#include <memory>
#include <vector>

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

// A windowed control's size limits (its window's minimum and maximum sizes) as
// constraints, and setting them; a form's are its window's.
TConstraintsRec GetControlConstraints(const TWinControl *aControl);
void SetControlConstraints(TWinControl *aControl, const TConstraintsRec &aValue);
inline TConstraintsRec GetFormConstraints(const TCustomForm *aForm)
{
    return GetControlConstraints(aForm);
}
inline void SetFormConstraints(TCustomForm *aForm, const TConstraintsRec &aValue)
{
    SetControlConstraints(aForm, aValue);
}

// One component of a form being rescaled: the size limits taken off it before the form
// changes scale, and what the ordinary control scaling leaves wrong for its kind. Binding
// a component records the sizes it starts from, so that the special scaling sets each size
// to its value then times M/D, whether or not the control's own scaling got there first
// (a tree that scales itself is not scaled twice). Lives for one scaling; the component
// is not owned.
class TComponentHolder
{
public:
    TComponentHolder();
    explicit TComponentHolder(TComponent *aComponent);
    ~TComponentHolder();

    TComponent *Component() const { return FComponent; }
    void SetComponent(TComponent *aComponent);
    const TConstraintsRec &Constraints() const { return FConstraints; }
    void SetConstraints(const TConstraintsRec &aValue) { FConstraints = aValue; }
    bool NeedToUpdateConstraints() const { return FNeedToUpdateConstraints; }
    void SetNeedToUpdateConstraints(bool aValue) { FNeedToUpdateConstraints = aValue; }

    // Puts the limits back scaled (when they were taken off), then by kind: a tree's
    // margins, font, row and header heights and its columns' widths, limits, spacing and
    // margins; a status bar's panel widths. Buttons, check boxes, menus and the rest scale
    // themselves, list and combo boxes with their items in the ordinary scaling.
    void DoSpecialScaleOfComponent(Integer aM, Integer aD);

    // A tree's sizes when bound.
    struct TTreeSizes;

private:
    bool FNeedToUpdateConstraints = false;
    TConstraintsRec FConstraints;
    // A tree's column widths or a status bar's panel widths when bound.
    std::vector<Integer> FInitialColWidths;
    TComponent *FComponent = nullptr;
    std::unique_ptr<TTreeSizes> FTree;
};
using TComponentHolders = std::vector<std::unique_ptr<TComponentHolder>>;

// The components of aRoot (those it owns and its child controls, the windowed children's
// in turn) that have size limits or need special scaling, each held once, with their
// limits taken off. A component in aExclude is not held, though the children of an
// excluded control are visited. Trees stop following their parent's font here.
TComponentHolders CollectComponentHolders(TComponent *aRoot, const std::vector<TComponent *> &aExclude = {});

// Rescales aForm by aM/aD: its limits and its components' come off, aScale runs the
// ordinary scaling (the form's ChangeScale, or its base class's from inside an override),
// then the limits come back times aM/aD and each held component gets its special scaling.
void ScaleFormWithComponents(TCustomForm *aForm, Integer aM, Integer aD, const std::function<void()> &aScale,
                             const std::vector<TComponent *> &aExclude = {});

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

// Rescales a form designed at its PixelsPerInch, with its size limits and components, to
// the density of its window, and records the new density; logs either way while
// LogFormScaling. Nothing for nullptr. aExclude: components left unheld (see
// CollectComponentHolders). A base form holds its limits and components itself whenever
// it changes scale.
void ScaleFormToCurrentDPI(TCustomForm *aForm, const std::vector<TComponent *> &aExclude = {});
