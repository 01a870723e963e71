/*
 * Reads two [Main] settings from an ini file and converts the computer kind between text and enum;
 * loading the kind also updates the users catalogue.
 */
#include "ZUD/Shell/Data/MainOptions.h"

#include "platform/IniFile.h"

TUserDesktopPCType DesktopPCTypeFromText(const QString &aText)
{
    // Only the case is folded: "UDPTLaptop" matches, but a stray blank around the name gives the
    // standard kind.
    const QString kind = aText.toLower();
    if (kind == QLatin1String("udpthome"))
        return udptHome;
    if (kind == QLatin1String("udptlaptop"))
        return udptLaptop;
    return udptStandard;
}

QString DesktopPCTypeName(TUserDesktopPCType aType)
{
    switch (aType) {
    case udptHome:
        return QStringLiteral("udptHome");
    case udptLaptop:
        return QStringLiteral("udptLaptop");
    // Shares the final return with any value outside the enum.
    case udptStandard:
        break;
    }
    return QStringLiteral("udptStandard");
}

bool LoadTrayIconAlwaysShow(const QString &aIniFile)
{
    TIniFile ini(aIniFile);
    return ini.ReadBool(QStringLiteral("Main"), QStringLiteral("iconalwaysshow"), false);
}

TUserDesktopPCType LoadDesktopPCType(const QString &aIniFile)
{
    TIniFile ini(aIniFile);
    const TUserDesktopPCType kind =
        DesktopPCTypeFromText(ini.ReadString(QStringLiteral("Main"), QStringLiteral("def_pc_type"), QStringLiteral("udptStandard")));
    // Without a catalogue the kind is only returned; nothing here keeps it for later.
    if (TCatalogUsers *users = UsersCatalog())
        users->SetUserDesktopPCType(kind);
    return kind;
}
