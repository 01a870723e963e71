#pragma once
// Reading and writing single values of the user's settings file in tests, through the
// shared settings object as the program does.
#include "SDK/IniFileEx.h"

#include <QString>

namespace kyttest {

// The stored value, or "-" when the key is missing.
inline QString StoredProfileValue(const QString &aSection, const QString &aKey)
{
    TIniFileEx *ini = AcquireIniFileEx();
    const QString v = ini->ReadString(aSection, aKey, QStringLiteral("-"));
    ReleaseIniFileEx();
    return v;
}

inline void StoreProfileValue(const QString &aSection, const QString &aKey, const QString &aValue)
{
    TIniFileEx *ini = AcquireIniFileEx();
    ini->WriteString(aSection, aKey, aValue);
    ReleaseIniFileEx();
}

} // namespace kyttest
