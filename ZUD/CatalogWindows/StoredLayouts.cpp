/*
 * Saves and restores the layout of forms, panels, tree columns and the colour dialog through the
 * shared settings file. StoreRestoreObjectSettings is the entry point: it settles the section
 * name, finds the object's kind by dynamic casts and passes it to one handler, where the same flag
 * selects writing or reading. Pixel sizes go through ReadScaledIntFromIni and WriteScaledIntToIni,
 * so a size saved at one density comes back right at another, while screen positions, column order
 * and flags are kept as they are. Each routine acquires the settings file for itself, so
 * acquisitions nest when a handler calls the scaled helpers.
 */
#include "ZUD/CatalogWindows/StoredLayouts.h"

#include "SDK/IniFileEx.h"
#include "SDK/SDKServices.h"
#include "SDK/Scaled.h"
#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Tree/VirtualTrees.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Screen.h"

#include <algorithm>

namespace {

// The shared settings file for the length of one call.
class TStoredLayoutIni
{
public:
    TStoredLayoutIni() : FIni(AcquireIniFileEx()) {}
    ~TStoredLayoutIni() { ReleaseIniFileEx(); }
    // Each object stands for one acquisition, and a copy would release it a second time.
    TStoredLayoutIni(const TStoredLayoutIni &) = delete;
    TStoredLayoutIni &operator=(const TStoredLayoutIni &) = delete;
    TIniFileEx *operator->() const { return FIni; }

private:
    TIniFileEx *FIni;
};

// The density a control's sizes are at.
Integer StoredLayoutPPI(const TControl *aControl)
{
    // A null control and a density of zero or less both count as 96, so callers can pass the
    // result on unchecked.
    const Integer ppi = aControl ? aControl->CurrentPPI() : 96;
    return ppi > 0 ? ppi : 96;
}

// Moves and, where it is larger, shrinks a rectangle into the work area of the monitor it
// shares most with (the nearest one when it lies on none).
void StoredLayoutFitIntoWorkArea(Integer &aLeft, Integer &aTop, Integer &aWidth, Integer &aHeight)
{
    TMonitor monitor;
    // The size is raised to at least 1 for the lookup alone, so that an empty rectangle still
    // covers a point to match against the monitors.
    if (!Screen().MonitorFromRect(Bounds(aLeft, aTop, std::max(aWidth, 1), std::max(aHeight, 1)), monitor, mdNearest))
        return;
    const TRect area = monitor.WorkareaRect;
    if (area.Width() <= 0 || area.Height() <= 0)
        return;
    // The size must be limited before the position: only then is area.Right - aWidth no smaller
    // than area.Left, which std::clamp requires of its bounds. With a work area from 0 to 1920, a
    // window at 1800 and 400 wide keeps its width and moves to 1520.
    aWidth = std::clamp(aWidth, 0, area.Width());
    aHeight = std::clamp(aHeight, 0, area.Height());
    aLeft = std::clamp(aLeft, area.Left, area.Right - aWidth);
    aTop = std::clamp(aTop, area.Top, area.Bottom - aHeight);
}

void StoredLayoutCentre(TCustomForm *aForm)
{
    TMonitor monitor;
    if (!Screen().MonitorFromRect(aForm->BoundsRect(), monitor, mdNearest))
        return;
    const TRect area = monitor.WorkareaRect;
    // The work area's own origin is added because a second monitor, or a taskbar at the left or
    // top, makes it start elsewhere than 0. In an area from 1920 to 3840, a form 800 wide lands at
    // 1920 + 560 = 2480.
    aForm->SetBounds(area.Left + (area.Width() - aForm->Width()) / 2, area.Top + (area.Height() - aForm->Height()) / 2,
                     aForm->Width(), aForm->Height());
}

void StoreRestoreForm(TCustomForm *aForm, const QString &aSection, bool aStore)
{
    const Integer ppi = StoredLayoutPPI(aForm);
    if (aStore) {
        bool maximized = false;
        TRect normal;
        GetFormNormalBounds(aForm, maximized, normal);
        TStoredLayoutIni ini;
        // The restore below reads this exact key, so its spelling must stay the same in both
        // places and in files already saved.
        ini->StoreBoolSetting(QStringLiteral("maximazed"), maximized, aSection);
        ini->StoreIntSetting(QStringLiteral("Left"), normal.Left, aSection);
        ini->StoreIntSetting(QStringLiteral("Top"), normal.Top, aSection);
        // Only the size carries its density; Left and Top above are plain screen coordinates.
        WriteScaledIntToIni(ppi, QStringLiteral("Width"), normal.Width(), aSection);
        WriteScaledIntToIni(ppi, QStringLiteral("Height"), normal.Height(), aSection);
        return;
    }
    bool exists = false;
    Integer left = 0, top = 0;
    bool maximized = false;
    {
        // The inner block releases the settings file before the form is placed, so
        // PlaceAtDefaultPosition does not run while this routine holds it.
        TStoredLayoutIni ini;
        exists = ini->SectionExists(aSection);
        if (exists) {
            left = ini->reStoreIntSetting(QStringLiteral("Left"), aForm->Left(), aSection);
            top = ini->reStoreIntSetting(QStringLiteral("Top"), aForm->Top(), aSection);
            maximized = ini->reStoreBoolSetting(QStringLiteral("maximazed"), false, aSection);
        }
    }
    if (!exists) {
        if (auto *own = dynamic_cast<TOwnDefaultPosition *>(aForm))
            own->PlaceAtDefaultPosition();
        else
            StoredLayoutCentre(aForm);
        return;
    }
    // A section lacking one of the keys still restores the rest, since the form's current value
    // fills the gap.
    Integer width = ReadScaledIntFromIni(ppi, QStringLiteral("Width"), aSection, aForm->Width());
    Integer height = ReadScaledIntFromIni(ppi, QStringLiteral("Height"), aSection, aForm->Height());
    // The stored place may belong to a monitor that is gone or has become smaller, so it is fitted
    // before use.
    StoredLayoutFitIntoWorkArea(left, top, width, height);
    aForm->SetBounds(left, top, width, height);
    // The state comes after the bounds, so a maximized form has the stored rectangle as its normal
    // size to return to.
    aForm->SetWindowState(maximized ? wsMaximized : wsNormal);
}

void StoreRestorePanel(TCustomPanel *aPanel, const QString &aSection, bool aStore)
{
    const Integer ppi = StoredLayoutPPI(aPanel);
    if (aStore) {
        // A panel keeps its size only; the restore below passes its current Left and Top back
        // unchanged.
        WriteScaledIntToIni(ppi, QStringLiteral("Width"), aPanel->Width(), aSection);
        WriteScaledIntToIni(ppi, QStringLiteral("Height"), aPanel->Height(), aSection);
        return;
    }
    const Integer width = ReadScaledIntFromIni(ppi, QStringLiteral("Width"), aSection, aPanel->Width());
    const Integer height = ReadScaledIntFromIni(ppi, QStringLiteral("Height"), aSection, aPanel->Height());
    aPanel->SetBounds(aPanel->Left(), aPanel->Top(), width, height);
}

void StoreRestoreTreeColumns(TBaseVirtualTree *aTree, const QString &aSection, bool aStore)
{
    const Integer ppi = StoredLayoutPPI(aTree);
    TVirtualTreeColumns &columns = aTree->Header().Columns();
    const Integer count = columns.Count();
    TStoredLayoutIni ini;
    if (aStore) {
        // The count guards the restore: when it is missing it reads as -1, which equals no real
        // count, so the columns stay as they are.
        ini->StoreIntSetting(QStringLiteral("ColCount"), count, aSection);
        for (Integer i = 0; i < count; ++i) {
            const TVirtualTreeColumn *column = columns.Items(i);
            // The number in the key is the column's index in the collection, not its place on
            // screen, which is kept separately under ColumnP.
            WriteScaledIntToIni(ppi, QStringLiteral("ColumnW%1").arg(i), column->Width(), aSection);
            ini->StoreIntSetting(QStringLiteral("ColumnP%1").arg(i), column->Position(), aSection);
            ini->StoreBoolSetting(QStringLiteral("ColumnV%1").arg(i), column->Visible(), aSection);
        }
        return;
    }
    // Columns stored for another set of columns would land on the wrong ones.
    if (ini->reStoreIntSetting(QStringLiteral("ColCount"), -1, aSection) != count)
        return;
    for (Integer i = 0; i < count; ++i) {
        TVirtualTreeColumn *column = columns.Items(i);
        column->SetWidth(ReadScaledIntFromIni(ppi, QStringLiteral("ColumnW%1").arg(i), aSection, column->Width()));
        column->SetPosition(ini->reStoreIntSetting(QStringLiteral("ColumnP%1").arg(i), column->Position(), aSection));
        const bool visible = ini->reStoreBoolSetting(QStringLiteral("ColumnV%1").arg(i), column->Visible(), aSection);
        // Only the visibility bit changes; the column's other options are kept.
        column->SetOptions(visible ? (column->Options() | coVisible) : (column->Options() & ~TVTColumnOptions(coVisible)));
    }
}

void StoreRestoreColorDialog(TColorDialog *aDialog, const QString &aSection, bool aStore)
{
    TStoredLayoutIni ini;
    if (aStore) {
        ini->StoreStrSetting(QStringLiteral("CustomColors"), aDialog->CustomColors.join(u':'), aSection);
        return;
    }
    const QString text = ini->RestoreStrSetting(QStringLiteral("CustomColors"), QString(), aSection);
    // Splitting an empty string would give a list with one empty entry, so empty text is turned
    // into an empty list.
    aDialog->CustomColors = text.isEmpty() ? QStringList() : text.split(u':');
}

} // namespace

Integer ReadScaledIntFromIni(Integer aPPI, const QString &aKey, const QString &aSection, Integer aDefault)
{
    TStoredLayoutIni ini;
    // Read as text because the value may hold a bar and a density, which an integer read could not
    // take.
    const QString text = ini->ReadString(aSection, aKey, QString()).trimmed();
    if (text.isEmpty())
        return aDefault;
    const qsizetype bar = text.indexOf(u'|');
    bool ok = false;
    // The whole part before the bar must be a number: "300|144" gives 300, while "300px" gives the
    // default.
    const Integer value = (bar < 0 ? text : text.left(bar)).trimmed().toInt(&ok);
    if (!ok)
        return aDefault;
    Integer ppi = 96;
    if (bar >= 0) {
        bool ppiOk = false;
        // Anything after a semicolon is ignored, so "300|144;x" still has density 144.
        const Integer stored = text.mid(bar + 1).section(u';', 0, 0).trimmed().toInt(&ppiOk);
        // A density that cannot be one reads as the plain 96-dpi number.
        if (ppiOk && stored > 0)
            ppi = stored;
    }
    // Converts from the stored density to the wanted one: "300|144" read at 96 gives 200, and a
    // plain "300" read at 144 gives 450. The default returned above is not converted, as it is
    // already at aPPI.
    return ScaleValueDPI(aPPI > 0 ? aPPI : 96, ppi, value);
}

Integer ReadFormScaledIntFromIni(const TCustomForm *aForm, const QString &aKey, Integer aDefault, const QString &aSection)
{
    return ReadScaledIntFromIni(StoredLayoutPPI(aForm), aKey, aSection, aDefault);
}

void WriteScaledIntToIni(Integer aPPI, const QString &aKey, Integer aValue, const QString &aSection)
{
    TStoredLayoutIni ini;
    // At 96 a width of 300 is stored as 300, at 144 as "300|144"; the reader takes a number
    // without a bar as measured at 96.
    if (aPPI == 96)
        ini->StoreIntSetting(aKey, aValue, aSection);
    else
        ini->StoreStrSetting(aKey, QStringLiteral("%1|%2").arg(aValue).arg(aPPI), aSection);
}

bool StoreRestoreObjectSettings(TComponent *aObject, const QString &aSection, bool aStore)
{
    if (!aObject)
        return false;
    QString section = aSection;
    // A colour dialog is not a control, so its section stays empty here and gets its fixed name
    // further down.
    if (section.isEmpty() && dynamic_cast<TControl *>(aObject))
        section = aObject->Name;
    if (auto *form = dynamic_cast<TCustomForm *>(aObject)) {
        StoreRestoreForm(form, section, aStore);
        return true;
    }
    if (auto *panel = dynamic_cast<TCustomPanel *>(aObject)) {
        StoreRestorePanel(panel, section, aStore);
        return true;
    }
    if (auto *tree = dynamic_cast<TBaseVirtualTree *>(aObject)) {
        StoreRestoreTreeColumns(tree, section, aStore);
        return true;
    }
    if (auto *dialog = dynamic_cast<TColorDialog *>(aObject)) {
        StoreRestoreColorDialog(dialog, section.isEmpty() ? QStringLiteral("colordlg") : section, aStore);
        return true;
    }
    // False tells the caller that nothing was read or written for this kind of object.
    return false;
}

THookRegistration InstallStoredLayouts()
{
    return InstallHook(TSDKServices::Required().ObjectSettingsProc, &StoreRestoreObjectSettings);
}
