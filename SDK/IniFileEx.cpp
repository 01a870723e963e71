/*
 * Gives callers typed access to a settings file without making them handle its read and write
 * errors, which are caught and answered with a default, an empty list or false. The string,
 * section and key overrides form the lower layer and turn an empty section into FDefSection; the
 * typed operations build on them and add conversions for unsigned numbers, times and pixel sizes.
 * The free routines borrow one reference-counted object from the installed services for the length
 * of a call. The compaction marks bypass that object and open the file themselves.
 */
#include "SDK/IniFileEx.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "SDK/SDKServices.h"
#include "SDK/Scaled.h"
#include "platform/Component.h"
#include "platform/SysUtils.h"

#include <QFileInfo>
#include <QObject>

#include <memory>
#include <mutex>
#include <typeinfo>


// FDefSection is a public field that MapSection reads on each call, so changing it later redirects
// all further calls with an empty section.
TIniFileEx::TIniFileEx(const QString &aFileName) : TIniFile(aFileName), FDefSection(QStringLiteral("Options")) {}

QString TIniFileEx::MapSection(const QString &aSection) const
{
    return aSection.isEmpty() ? FDefSection : aSection;
}

QString TIniFileEx::ObjectText() const
{
    return QStringLiteral("TIniFileEx ") + FileName();
}

QString TIniFileEx::ReadString(const QString &aSection, const QString &aIdent, const QString &aDefault)
{
    // Mapped before the try block, so that the catch branch can log the section really used and
    // not the empty argument.
    const QString section = MapSection(aSection);
    try {
        return TIniFile::ReadString(section, aIdent, aDefault);
    } catch (...) {
        LogException(QStringLiteral("ReadString_err: sec=") + section + QStringLiteral(", id=") + aIdent, std::current_exception(), ObjectText());
        return aDefault;
    }
}

void TIniFileEx::WriteString(const QString &aSection, const QString &aIdent, const QString &aValue)
{
    const QString section = MapSection(aSection);
    try {
        // A failed write shows only in the log; the caller gets no sign of it.
        TIniFile::WriteString(section, aIdent, aValue);
    } catch (...) {
        LogException(QStringLiteral("WriteString_err: sec=") + section + QStringLiteral(", id=") + aIdent, std::current_exception(), ObjectText());
    }
}

QStringList TIniFileEx::ReadSection(const QString &aSection)
{
    const QString section = MapSection(aSection);
    try {
        return TIniFile::ReadSection(section);
    } catch (...) {
        LogException(QStringLiteral("ReadSection_err: sec=") + section, std::current_exception(), ObjectText());
        // The same answer as for a section without keys, so an empty list does not prove that the
        // section is empty.
        return QStringList();
    }
}

QStringList TIniFileEx::ReadSections()
{
    try {
        return TIniFile::ReadSections();
    } catch (...) {
        LogException(QStringLiteral("ReadSections_err"), std::current_exception(), ObjectText());
        return QStringList();
    }
}

QStringList TIniFileEx::ReadSectionValues(const QString &aSection)
{
    const QString section = MapSection(aSection);
    try {
        return TIniFile::ReadSectionValues(section);
    } catch (...) {
        LogException(QStringLiteral("ReadSectionValues_err: sec=") + section, std::current_exception(), ObjectText());
        return QStringList();
    }
}

bool TIniFileEx::SectionExists(const QString &aSection)
{
    const QString section = MapSection(aSection);
    try {
        return TIniFile::SectionExists(section);
    } catch (...) {
        LogException(QStringLiteral("SectionExists_err: sec=") + section, std::current_exception(), ObjectText());
        return false;
    }
}

bool TIniFileEx::ValueExists(const QString &aSection, const QString &aIdent)
{
    const QString section = MapSection(aSection);
    try {
        return TIniFile::ValueExists(section, aIdent);
    } catch (...) {
        LogException(QStringLiteral("ValueExists_err: sec=") + section + QStringLiteral(", id=") + aIdent, std::current_exception(), ObjectText());
        return false;
    }
}

void TIniFileEx::EraseSection(const QString &aSection)
{
    const QString section = MapSection(aSection);
    try {
        TIniFile::EraseSection(section);
    } catch (...) {
        LogException(QStringLiteral("EraseSection_err: sec=") + section, std::current_exception(), ObjectText());
    }
}

void TIniFileEx::DeleteKey(const QString &aSection, const QString &aIdent)
{
    const QString section = MapSection(aSection);
    try {
        TIniFile::DeleteKey(section, aIdent);
    } catch (...) {
        LogException(QStringLiteral("DeleteKey_err: sec=") + section + QStringLiteral(", id=") + aIdent, std::current_exception(), ObjectText());
    }
}

bool TIniFileEx::reStoreBoolSetting(const QString &aKey, bool aDefValue, const QString &aSection)
{
    try {
        // The section goes on unmapped: ReadBool reads through the ReadString override, which
        // replaces an empty one. The other typed operations rely on this too.
        return ReadBool(aSection, aKey, aDefValue);
    } catch (...) {
        LogException(QStringLiteral("RestoreBoolSetting_err: ") + aKey, std::current_exception(), ObjectText());
        return aDefValue;
    }
}

void TIniFileEx::StoreBoolSetting(const QString &aKey, bool aValue, const QString &aSection)
{
    try {
        WriteBool(aSection, aKey, aValue);
    } catch (...) {
        LogException(QStringLiteral("StoreBoolSetting_err: ") + aKey + QLatin1Char('=') + (aValue ? QStringLiteral("True") : QStringLiteral("False")),
                     std::current_exception(), ObjectText());
    }
}

Integer TIniFileEx::reStoreIntSetting(const QString &aKey, Integer aDefValue, const QString &aSection)
{
    try {
        return ReadInteger(aSection, aKey, aDefValue);
    } catch (...) {
        LogException(QStringLiteral("RestoreIntSetting_err: ") + aKey, std::current_exception(), ObjectText());
        return aDefValue;
    }
}

void TIniFileEx::StoreIntSetting(const QString &aKey, Integer aValue, const QString &aSection)
{
    try {
        WriteInteger(aSection, aKey, aValue);
    } catch (...) {
        LogException(QStringLiteral("StoreIntSetting_err: ") + aKey + QLatin1Char('=') + QString::number(aValue), std::current_exception(), ObjectText());
    }
}

Cardinal TIniFileEx::reStoreCrdSetting(const QString &aKey, Cardinal aDefValue, const QString &aSection)
{
    try {
        // The empty default makes a missing key look like an empty value, and both return
        // aDefValue without a log entry. Only text that is present but malformed counts as an
        // error.
        const QString text = ReadString(aSection, aKey, QString());
        if (text.isEmpty())
            return aDefValue;
        Cardinal value;
        // The throw lands in this method's own catch, so text such as "abc" takes the same path as
        // other failures: log the key, return aDefValue.
        if (!TryStrToUInt(text, value))
            throw EConvertError(QStringLiteral("'%1' is not a valid unsigned integer value").arg(text));
        return value;
    } catch (...) {
        LogException(QStringLiteral("RestoreCrdSetting_err: ") + aKey, std::current_exception(), ObjectText());
        return aDefValue;
    }
}

void TIniFileEx::StoreCrdSetting(const QString &aKey, Cardinal aValue, const QString &aSection)
{
    // Stored as text because Integer is signed: 3000000000 would not fit it, while
    // reStoreCrdSetting reads the decimal text back whole.
    StoreStrSetting(aKey, QString::number(aValue), aSection);
}

QString TIniFileEx::RestoreStrSetting(const QString &aKey, const QString &aDefValue, const QString &aSection)
{
    try {
        return ReadString(aSection, aKey, aDefValue);
    } catch (...) {
        LogException(QStringLiteral("RestoreStrSetting_err: ") + aKey, std::current_exception(), ObjectText());
        return aDefValue;
    }
}

void TIniFileEx::StoreStrSetting(const QString &aKey, const QString &aValue, const QString &aSection)
{
    try {
        WriteString(aSection, aKey, aValue);
    } catch (...) {
        LogException(QStringLiteral("StoreStrSetting_err: ") + aKey + QLatin1Char('=') + aValue, std::current_exception(), ObjectText());
    }
}

TDateTime TIniFileEx::RestoreTimeSetting(const QString &aKey, const QString &aDefValue, const QString &aSection)
{
    TDateTime r = 0;
    // For a missing key RestoreStrSetting already returns aDefValue, so the second attempt matters
    // only when stored text cannot be parsed: stored "abc" with default "22:00" fails here and
    // then gives 22:00, or 22/24 of a day.
    if (TryStrToTime(RestoreStrSetting(aKey, aDefValue, aSection), r))
        return r;
    if (TryStrToTime(aDefValue, r))
        return r;
    return 0;
}

Integer TIniFileEx::reStoreIntWithDPI(Integer aNowDPI, const QString &aKey, Integer aDefValue96DPI, const QString &aSection)
{
    QString text = ReadString(aSection, aKey, QString());
    // The default is a 96-dpi size and needs scaling too: 100 at 144 dpi becomes 100 * 144 / 96 =
    // 150.
    if (text.isEmpty())
        return ScaleFrom96(aNowDPI, aDefValue96DPI);
    return ScaledValueFromStr(aNowDPI, aDefValue96DPI, text);
}

void TIniFileEx::storeIntWithDPI(Integer aNowDPI, const QString &aKey, Integer aValue, const QString &aSection)
{
    // Storing at 96 dpi keeps the size right when the density changes: 150 measured at 144 dpi is
    // stored as 100 and comes back as 200 at 192 dpi.
    StoreIntSetting(aKey, ScaleTo96(aNowDPI, aValue), aSection);
}

bool TIniFileEx::ObjectSettings(TComponent *aObject, const QString &aSectionName, bool aStore)
{
    // Worked out before the try block because the catch branch logs it. The null test is needed,
    // since typeid on a dereferenced null pointer throws std::bad_typeid.
    const QString className = aObject ? DemangledTypeName(typeid(*aObject).name()) : QStringLiteral("nil");
    try {
        TSDKServices *set = TSDKServices::Current();
        const TObjectSettingsProc proc = set ? set->ObjectSettingsProc : nullptr;
        // No services, no callback and a callback that answers false all become one exception, so
        // they share the logging below with whatever the callback itself throws.
        if (!proc || !proc(aObject, aSectionName, aStore))
            throw Exception((aStore ? QStringLiteral("TIniFileEx.StoreObjectSettings failed ") : QStringLiteral("TIniFileEx.ReStoreObjectSettings failed "))
                            + className);
        return true;
    } catch (...) {
        LogException((aStore ? QStringLiteral("StoreObjectSettings_err: ") : QStringLiteral("RestoreObjectSettings_err: ")) + className,
                     std::current_exception(), ObjectText());
        return false;
    }
}

bool TIniFileEx::StoreObjectSettings(TComponent *aObject, const QString &aSectionName)
{
    return ObjectSettings(aObject, aSectionName, true);
}

bool TIniFileEx::RestoreObjectSettings(TComponent *aObject, const QString &aSectionName)
{
    return ObjectSettings(aObject, aSectionName, false);
}

// ---------------------------------------------------------------- the shared object

namespace {

// Holds one reference for the length of a call.
class TIniRef
{
public:
    // If the acquire throws, the destructor does not run, so no release is made for a reference
    // that was never obtained.
    TIniRef() : FIni(AcquireIniFileEx()) {}
    ~TIniRef() { ReleaseIniFileEx(); }
    TIniFileEx *operator->() const { return FIni; }

private:
    TIniFileEx *FIni;
};

QString CompactMarkFile()
{
    const QString profile = ProfileIniFileName();
    return profile.trimmed().isEmpty() ? GetIniFileName() : profile;
}

} // namespace

TIniFileEx *AcquireIniFileEx()
{
    return TSDKServices::Required().Settings.Acquire([] { return std::make_unique<TIniFileEx>(ProfileIniFileName()); });
}

void ReleaseIniFileEx()
{
    // Uses Current, not Required, because TIniRef calls this from its destructor, where an
    // escaping exception would end the program.
    if (TSDKServices *services = TSDKServices::Current())
        services->Settings.Release();
}

void DoneIniFileEx()
{
    TSDKServices *services = TSDKServices::Current();
    if (!services)
        return;
    // Take hands over ownership and the object dies at the end of this scope; pointers from
    // earlier acquires must not be used afterwards.
    std::unique_ptr<TIniFileEx> freed = services->Settings.Take();
}

QString GetPathBesideIni(const QString &aFileName)
{
    const QString profile = ProfileIniFileName();
    if (aFileName.isEmpty())
        return profile;
    // The cut keeps the slash: in "/data/profile.ini" the last one is at 5, so left(6) gives
    // "/data/". Without a slash lastIndexOf gives -1, left(0) is empty and the bare name is
    // returned.
    return profile.left(profile.lastIndexOf(QLatin1Char('/')) + 1) + aFileName;
}

bool IniReadBool(const QString &aKey, bool aDefault, const QString &aSection)
{
    try {
        // The temporary TIniRef lives to the end of the full expression, so the value is read
        // before the reference is released. The catch below serves a failed acquire, as read
        // errors are handled inside.
        return TIniRef()->reStoreBoolSetting(aKey, aDefault, aSection);
    } catch (...) {
        return aDefault;
    }
}

void IniWriteBool(const QString &aKey, bool aValue, const QString &aSection)
{
    try {
        TIniRef()->StoreBoolSetting(aKey, aValue, aSection);
    } catch (...) {
        LogException(QStringLiteral("IniWriteBool"), std::current_exception());
    }
}

bool StoreObjectSettingsToIni(TComponent *aObject, const QString &aSectionName)
{
    try {
        return TIniRef()->StoreObjectSettings(aObject, aSectionName);
    } catch (...) {
        return false;
    }
}

bool RestoreObjectSettingsFromIni(TComponent *aObject, const QString &aSectionName)
{
    try {
        return TIniRef()->RestoreObjectSettings(aObject, aSectionName);
    } catch (...) {
        return false;
    }
}

bool IsDBCompactMarkEqual(const QString &aDBFileName, Integer aNumber)
{
    try {
        TIniFile ini(CompactMarkFile());
        // This is a plain TIniFile, so its errors do reach the catch below. A database that was
        // never marked equals aNumber 0.
        return ini.ReadInteger(QStringLiteral("DBCompact"), QFileInfo(aDBFileName).fileName(), 0) == aNumber;
    } catch (...) {
        return false;
    }
}

void SetDBCompactMark(const QString &aDBFileName, Integer aNumber)
{
    try {
        TIniFile ini(CompactMarkFile());
        // With the bare file name as key, a database moved from "/a/x.db" to "/b/x.db" keeps its
        // mark.
        ini.WriteInteger(QStringLiteral("DBCompact"), QFileInfo(aDBFileName).fileName(), aNumber);
    } catch (...) {
        LogException(QStringLiteral("SetDBCompactMark"), std::current_exception());
    }
}
