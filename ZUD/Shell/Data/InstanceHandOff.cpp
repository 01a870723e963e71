#include "ZUD/Shell/Data/InstanceHandOff.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

QString InstanceLinkName(const QString &aDataFolder)
{
    // The link lives in the user's own runtime folder; its name adds the data folder, so
    // that a run on another folder (a test, a second account) is an instance of its own.
    QFileInfo info(aDataFolder);
    QString folder = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    const QByteArray key = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("6B1D93A2-40CE-4F57-9A8E-2C71D05F3B64-") + QString::fromLatin1(key);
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
