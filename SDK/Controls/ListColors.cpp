/*
 * Gives out the list colours from the installed controls services, or from a constant built-in set
 * when there are none, and overwrites the installed ones from a settings file. One table ties the
 * settings keys to the fields of the colour set, and both the lookup by key and the loading go
 * through it.
 */
#include "SDK/Controls/ListColors.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Log.h"
#include "platform/IniFile.h"

namespace {

const TListColors kBuiltInListColors;

} // namespace

const TListColors &ListColors()
{
    if (TControlsServices *set = TControlsServices::Current())
        return set->ListColors;
    return kBuiltInListColors;
}

namespace {

struct TListColorKey
{
    const char *Key;
    TColor TListColors::*Field;
};
constexpr TListColorKey kListColorKeys[] = {
    {"COLOR_EVEN_LINE", &TListColors::EvenLine},         {"COLOR_ODD_LINE", &TListColors::OddLine},
    {"COLOR_MSG_RCV_1_HOUR", &TListColors::MsgRcv1Hour}, {"COLOR_MSG_RCV_2_HOUR", &TListColors::MsgRcv2Hour},
    {"COLOR_MSG_RCV_4_HOUR", &TListColors::MsgRcv4Hour}, {"COLOR_MSG_RCV_8_HOUR", &TListColors::MsgRcv8Hour},
};

} // namespace

TColor TListColors::*ListColorField(const QString &aKey)
{
    for (const TListColorKey &key : kListColorKeys)
        if (aKey == QLatin1String(key.Key))
            return key.Field;
    // A null member pointer must be tested before it is applied with .* to a colour set.
    return nullptr;
}

void LoadListColors(const QString &aIniFile)
{
    TControlsServices *set = TControlsServices::Current();
    // The built-in set is constant, so there is nothing to load into.
    if (!set)
        return;
    TIniFile ini(aIniFile);
    const QString section = QStringLiteral("Colors");
    for (const TListColorKey &key : kListColorKeys) {
        const QString name = QString::fromLatin1(key.Key);
        const QString text = ini.ReadString(section, name, QString()).trimmed();
        // A missing key and a blank value both end here, without a log line.
        if (text.isEmpty())
            continue;
        TColor value = 0;
        if (TryStringToColor(text, value))
            set->ListColors.*key.Field = value;
        else
            Log(QStringLiteral("Colors: %1 is not a colour: \"%2\"").arg(name, text));
    }
}
