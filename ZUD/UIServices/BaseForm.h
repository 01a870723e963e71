#pragma once
// The base of secondary top-level windows that remember their bounds between runs. Each
// form belongs to a settings section; the bounds of a section live in one record for the
// whole run and in "profile.ini". A new window is placed so that it does not sit exactly on
// another one, is shown once its creation work is done, records moves and sizes while the
// user works with it, writes them back when it closes and is pulled back onto its monitor's
// work area whenever it becomes active.
//
// Units: left and top are screen pixels, width and height 96-dpi values (converted to the
// window's density when applied).
#include "SDK/Controls/DPIScaled.h"
#include "platform/ui/Forms.h"

#include <memory>

struct TWHRect
{
    Integer Left = 0;
    Integer Top = 0;
    Integer Width = 0;
    Integer Height = 0;
    bool operator==(const TWHRect &) const = default;
};

// bfoNoTaskBarButton: whatever its border, the window has an entry of its own in the task
// bar (see platform/ui/FormTaskBar.h); without it the border decides.
enum TBaseFormOption : unsigned { bfoNoTaskBarButton = 1 };
using TBaseFormOptions = unsigned;

enum TBaseFormState : unsigned {
    bfsFirstTimeDoCeatedRunned = 1, // the first show is under way
    bfsIgnoreSizeAndPosSaving = 2,  // moves and sizes are not recorded
    bfsWndPosChanging = 4,          // a change of the window state is being handled
    bfsFullCreateDone = 8,          // the first show has finished
};
using TBaseFormStates = unsigned;

// The stored bounds of one section.
class TBaseFormInfo
{
public:
    // Sets both bounds to the defaults and reads the stored ones.
    TBaseFormInfo(const QString &aSection, Integer aDefLeft, Integer aDefTop, Integer aDefWidth, Integer aDefHeight);

    QString Section() const { return FSection; }
    // The section name followed by aExName ("Marks" + "Left" = "MarksLeft").
    QString getKey(const QString &aExName) const;
    // Never raise: a missing or unreadable key gives the default.
    void loadFromIni();
    void saveToIni();

    const TWHRect &lastFormSize() const { return FLastFormSize; }
    // Copies the bounds without counting a change.
    void setLastFormSizeQuiet(const TWHRect &aValue) { FLastFormSize = aValue; }
    const TWHRect &defFormSize() const { return FDefFormSize; }
    void setLastLT(Integer aLeft, Integer aTop);
    void setLastWH(Integer aWidth96, Integer aHeight96);
    // Kept for the run only, never stored.
    bool lastMaximixed() const { return FLastMaximixed; }
    void setLastMaximixed(bool aValue);
    Integer ChangeCount() const { return FChangeCount; }

private:
    Integer FChangeCount = 0;
    TWHRect FLastFormSize;
    TWHRect FDefFormSize;
    QString FSection;
    bool FLastMaximixed = false;
};

// The record of a section (exact, case-sensitive name), made with the defaults (96-dpi
// values) and read from the settings file on the first request; later defaults are
// ignored. Records live until the program ends.
TBaseFormInfo *GetBaseFormInfo(const QString &aSection, Integer aDefLeft, Integer aDefTop, Integer aDefWidth,
                               Integer aDefHeight);
// Frees every record (the end of the program; tests start afresh with it).
void FreeBaseFormInfos();

// Where a window of the given bounds (left and top on the screen, sizes at aFormDPI) goes
// so that no other form of aSelf's screen has its corner there: tries (left, top), then
// steps of 12 down and right, then 6 to the right, within the work area of the monitor
// nearest the corner; failing that, the same to the left and up. Sizes are never changed.
TWHRect PlaceNewForm(const TWHRect &aBounds, Integer aFormDPI, const TCustomForm *aSelf);

class TBaseForm : public TForm
{
public:
    // aSizeInfo (not owned; nullptr: the form records nothing) gives the first bounds;
    // aOptions take effect at once.
    explicit TBaseForm(TComponent *aOwner, TBaseFormInfo *aSizeInfo = nullptr, TBaseFormOptions aOptions = 0);
    ~TBaseForm() override;

    // The one way to show a base form, first and later. aMinimizedCreation: the form
    // appears minimized and is not activated.
    void doCreateDoneAndShow(bool aMinimizedCreation = false);

    TDPIScaler &Scaler() { return *FScaler; }
    TBaseFormInfo *SizeInfo() const { return FSizeInfo; }
    TBaseFormStates BaseFormStates() const { return FBaseFormStates; }
    TBaseFormOptions BaseFormOptions() const { return FBaseFormOptions; }
    const TWHRect &InitedPosition() const { return FInitedPosition; }
    Integer CreateDoneAndShowCount() const { return FCreateDoneAndShowCount; }
    // The form's window is in front, not minimized, and activation counted.
    bool IsFormActive() const;
    // While above 0, activation does not count.
    Integer ActivateLockCount = 0;

    bool CloseQuery() override;
    void WndProc(TMessage &aMessage) override;
    void ScaleForPPI(Integer aNewPPI) override;
    // Takes the form's size limits and its components' along (FormScaling.h).
    void ChangeScale(Integer aM, Integer aD, bool aIsDpiChange) override;

    // Pulls the form back onto its monitor's work area; runs each time it becomes active.
    virtual void EnsureOnWorkArea();
    // Descendants read their own settings here (once, before the first show).
    virtual void LoadFromIni() {}
    // Writes the bounds when they changed; descendants add theirs and call it.
    virtual void SaveToIni();
    // After the window's density changed and the form has followed.
    virtual void doAfterDPIChanged() {}

private:
    bool MayRecord() const;
    void ActivationChanged(bool aActive);

    std::unique_ptr<TDPIScaler> FScaler;
    bool FIsActive = false;
    TWHRect FInitedPosition;
    TBaseFormInfo *FSizeInfo = nullptr;
    TBaseFormOptions FBaseFormOptions = 0;
    TBaseFormStates FBaseFormStates = 0;
    Integer FCreateDoneAndShowCount = 0;
    TWindowState FLastWindowState = wsNormal;
};
