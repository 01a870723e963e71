#pragma once
// Window, panel, tree-column and colour-dialog layouts kept in the user's "profile.ini".
// The settings file stores whole objects through one callback; this unit is that callback
// (installed at start-up), with the helpers that keep a pixel size together with the
// density it was measured at: the plain number at 96 dpi, "value|dpi" at any other density,
// read back converted to the density wanted. Main thread only.
#include "platform/HookRegistration.h"
#include "platform/WinTypes.h"

#include <QString>

class TComponent;
class TCustomForm;

// A form with a place of its own to go when no layout was stored for it (the contacts and
// main windows); every other form is centred on its monitor's work area.
class TOwnDefaultPosition
{
public:
    virtual ~TOwnDefaultPosition() = default;
    virtual void PlaceAtDefaultPosition() = 0;
};

// The size stored under aKey (the settings file's default section for an empty aSection)
// converted to aPPI; aDefault (a size at aPPI) unchanged when the key is missing or its
// value does not start with a number.
Integer ReadScaledIntFromIni(Integer aPPI, const QString &aKey, const QString &aSection, Integer aDefault);
// The same at aForm's density (96 without a form).
Integer ReadFormScaledIntFromIni(const TCustomForm *aForm, const QString &aKey, Integer aDefault,
                                 const QString &aSection);
// Stores aValue measured at aPPI: the plain number at 96, "value|ppi" otherwise.
void WriteScaledIntToIni(Integer aPPI, const QString &aKey, Integer aValue, const QString &aSection);

// Stores (aStore) or restores the layout of a form, a panel, a tree's header columns or the
// colour dialog under aSection (the control's name, or "colordlg" for the colour dialog,
// when empty). False for any other object. Failures raise (the settings file logs them).
bool StoreRestoreObjectSettings(TComponent *aObject, const QString &aSection, bool aStore);

// Installs StoreRestoreObjectSettings as the settings file's object callback while the
// registration lives; its end leaves a callback of someone else alone.
[[nodiscard]] THookRegistration InstallStoredLayouts();
