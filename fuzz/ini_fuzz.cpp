// Settings files are text that people edit by hand: whatever they hold must parse without
// harm, write back unchanged, and a value stored into them must read back as stored
// without adding or hiding keys.
#include "SDK/Scaled.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    TMemIniFile ini{QString()};
    ini.SetText(text);
    const QString once = ini.Text();
    const QStringList sections = ini.ReadSections();
    QStringList values;
    for (const QString &s : sections) {
        values += ini.ReadSectionValues(s);
        for (const QString &k : ini.ReadSection(s)) {
            QString v = ini.ReadString(s, k, QString());
            ScaledValueFromStr(144, 100, v);
        }
    }
    ini.SetText(once);
    if (ini.Text() != once || ini.ReadSections() != sections)
        std::abort();
    QStringList again;
    for (const QString &s : sections)
        again += ini.ReadSectionValues(s);
    if (again != values)
        std::abort();

    // The input as one stored value: refused, or read back as stored (trimmed) with no
    // other section or key appearing.
    try {
        ini.WriteString(QStringLiteral("Fuzz"), QStringLiteral("Value"), text);
    } catch (const EConvertError &) {
        return 0;
    }
    const QStringList keys = ini.ReadSection(QStringLiteral("Fuzz"));
    ini.SetText(ini.Text());
    if (ini.ReadString(QStringLiteral("Fuzz"), QStringLiteral("Value"), QString()) != text.trimmed() || ini.ReadSection(QStringLiteral("Fuzz")) != keys)
        std::abort();
    return 0;
}
