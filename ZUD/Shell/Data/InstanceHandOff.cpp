#include "ZUD/Shell/Data/InstanceHandOff.h"

QString InstanceLinkName()
{
    return QStringLiteral("6B1D93A2-40CE-4F57-9A8E-2C71D05F3B64");
}

QString MakeHandOffText(const QStringList &aParams)
{
    QString text;
    for (const QString &p : aParams)
        text += p + QLatin1Char(' ');
    return text;
}

QByteArray HandOffData(const QString &aText)
{
    QByteArray data(reinterpret_cast<const char *>(aText.utf16()), aText.size() * 2);
    data.append(2, '\0');
    return data;
}

QString HandOffTextFromCopyData(const TCopyDataStruct &aData)
{
    if (!aData.lpData || aData.cbData < 2)
        return QString();
    const auto *units = static_cast<const char *>(aData.lpData);
    const qsizetype count = static_cast<qsizetype>(aData.cbData / 2);
    QString text;
    text.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const auto lo = static_cast<unsigned char>(units[2 * i]);
        const auto hi = static_cast<unsigned char>(units[2 * i + 1]);
        const char16_t unit = static_cast<char16_t>(lo | (hi << 8));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

bool IsBrowserSubprocessCmdLine(const QString &aText)
{
    return aText.contains(QLatin1String("--type=gpu-process")) || aText.contains(QLatin1String("--no-sandbox"));
}
