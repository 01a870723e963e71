#pragma once
// The per-user settings file "profile.ini": one shared object with typed store and restore
// operations that never raise (a failure is logged and the default returned), a default
// section "Options" for an empty section argument, pixel sizes converted between the
// window's density and 96 dpi, and whole-object settings (window bounds and the like)
// stored through a callback that the layout store installs.
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

class TComponent;

class TIniFileEx : public TIniFile
{
public:
    explicit TIniFileEx(const QString &aFileName);

    // Every read and write of the base class passes through these, so all of them map an
    // empty section to FDefSection, log their failures and never raise.
    QString ReadString(const QString &aSection, const QString &aIdent, const QString &aDefault) override;
    void WriteString(const QString &aSection, const QString &aIdent, const QString &aValue) override;
    QStringList ReadSection(const QString &aSection) override;
    QStringList ReadSections() override;
    QStringList ReadSectionValues(const QString &aSection) override;
    bool SectionExists(const QString &aSection) override;
    bool ValueExists(const QString &aSection, const QString &aIdent) override;
    void EraseSection(const QString &aSection) override;
    void DeleteKey(const QString &aSection, const QString &aIdent) override;

    // Written as "1"/"0"; any integer reads (not 0 is true), other text gives the default.
    bool reStoreBoolSetting(const QString &aKey, bool aDefValue, const QString &aSection = QString());
    void StoreBoolSetting(const QString &aKey, bool aValue, const QString &aSection = QString());
    Integer reStoreIntSetting(const QString &aKey, Integer aDefValue, const QString &aSection = QString());
    void StoreIntSetting(const QString &aKey, Integer aValue, const QString &aSection = QString());
    // Unsigned decimal text over the whole 32-bit range; other text gives the default
    // (logged), an empty value the default.
    Cardinal reStoreCrdSetting(const QString &aKey, Cardinal aDefValue, const QString &aSection = QString());
    void StoreCrdSetting(const QString &aKey, Cardinal aValue, const QString &aSection = QString());
    QString RestoreStrSetting(const QString &aKey, const QString &aDefValue, const QString &aSection = QString());
    void StoreStrSetting(const QString &aKey, const QString &aValue, const QString &aSection = QString());
    // A time of day stored as text ("22:00"); unreadable or missing text gives the default
    // text read the same way, and 0 (00:00) when that is unreadable too.
    TDateTime RestoreTimeSetting(const QString &aKey, const QString &aDefValue, const QString &aSection = QString());
    // A pixel size: a plain number is a 96-dpi value, "value|dpi" a value at that density
    // (anything after a following ";" is ignored); the result is at aNowDPI. A missing or
    // empty value gives the 96-dpi default converted to aNowDPI.
    Integer reStoreIntWithDPI(Integer aNowDPI, const QString &aKey, Integer aDefValue96DPI, const QString &aSection = QString());
    // Stores a size measured at aNowDPI as a plain 96-dpi number.
    void storeIntWithDPI(Integer aNowDPI, const QString &aKey, Integer aValue, const QString &aSection = QString());
    // Through the foundation set's ObjectSettingsProc; false (logged) when none is installed, it
    // fails or it raises.
    bool StoreObjectSettings(TComponent *aObject, const QString &aSectionName);
    bool RestoreObjectSettings(TComponent *aObject, const QString &aSectionName);

    // The section used for an empty section argument.
    QString FDefSection;

private:
    QString MapSection(const QString &aSection) const;
    QString ObjectText() const;
    bool ObjectSettings(TComponent *aObject, const QString &aSectionName, bool aStore);
};

// Stores (aStore) or restores an object's settings under a section; false when the
// object's class is not handled. Installed by the layout store in the foundation set
// (TSDKServices::ObjectSettingsProc); nullptr until then.
using TObjectSettingsProc = bool (*)(TComponent *aObject, const QString &aSectionName, bool aStore);

// The shared settings object on ProfileIniFileName (see SDK/AppPaths.h), held by the
// installed foundation services (SDK/SDKServices.h) and created on first use; every acquire
// is paired with a release, and the last release frees it, so the next acquire opens the
// file named at that time. The acquire raises when no services are installed; a release
// then does nothing. Safe to call from any thread, but the object itself is meant for the
// main thread.
TIniFileEx *AcquireIniFileEx();
void ReleaseIniFileEx();
// Frees the shared object whatever its reference count (the services do it when they end).
void DoneIniFileEx();

// An empty name: ProfileIniFileName itself; otherwise the folder of ProfileIniFileName +
// the name.
QString GetPathBesideIni(const QString &aFileName);
// Acquire, read or write one Boolean, release; the default on any failure.
bool IniReadBool(const QString &aKey, bool aDefault, const QString &aSection = QString());
void IniWriteBool(const QString &aKey, bool aValue, const QString &aSection = QString());
bool StoreObjectSettingsToIni(TComponent *aObject, const QString &aSectionName);
bool RestoreObjectSettingsFromIni(TComponent *aObject, const QString &aSectionName);

// Database compaction marks: section "DBCompact" of ProfileIniFileName (of the
// program-wide settings file while that is empty), key = the database's file name without
// folder. A missing key reads as 0; false on any failure; the write ignores failures.
bool IsDBCompactMarkEqual(const QString &aDBFileName, Integer aNumber);
void SetDBCompactMark(const QString &aDBFileName, Integer aNumber);
