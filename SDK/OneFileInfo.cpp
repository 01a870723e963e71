/*
 * Splits the attachment block off a message text, turns its JSON into file entries, and formats
 * byte counts for display. GetFilesFromMessage works in a fixed order: it finds the markers,
 * copies the JSON out, shortens the caller's string and only then parses. The early returns before
 * the cut leave the message as it was; the later ones return an empty list with the block already
 * gone.
 */
#include "SDK/OneFileInfo.h"

#include "SDK/uJSONEx.h"
#include "platform/DateTime.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

const QLatin1String kFilesOpen("[files_json]");
const QLatin1String kFilesClose("[/files_json]");

} // namespace

TOneFileInfo::TOneFileInfo(const QString &aFileUrl, const QString &aFileInfoUrl, const QString &aFileName,
                           const QString &aFileExt, Int64 aFileSize, const QString &aFileDeleteUrl)
    : FFileUrl(aFileUrl), FFileInfoUrl(aFileInfoUrl), FFileName(aFileName), FFileExt(aFileExt), FFileSize(aFileSize),
      FFileDeleteUrl(aFileDeleteUrl)
{
}

TOneFileInfoList GetFilesFromMessage(QString &aMessage)
{
    TOneFileInfoList files;
    // The marker must be the very last characters: a single space or line break after it means no
    // block.
    if (!aMessage.endsWith(kFilesClose))
        return files;
    // Searching from the end leaves an earlier opening marker in the message as ordinary text.
    const qsizetype open = aMessage.lastIndexOf(kFilesOpen);
    if (open < 0)
        return files;
    const qsizetype jsonStart = open + kFilesOpen.size();
    const qsizetype jsonEnd = aMessage.size() - kFilesClose.size();
    // "[files_json][/files_json]" has nothing between; a marker that overlaps the closing
    // one leaves no JSON either.
    const QString json = jsonEnd > jsonStart ? aMessage.mid(jsonStart, jsonEnd - jsonStart) : QString();
    // The cut must follow the copy into json, since it removes those characters from aMessage.
    aMessage.truncate(open);

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return files;
    const QJsonValue root(doc.object());
    QJsonArray entries;
    if (!JsonGetArray(root, QStringLiteral("files"), entries))
        return files;
    for (const QJsonValue &entry : entries) {
        if (!entry.isObject())
            continue;
        const QString name = JsonGetStr(entry, QStringLiteral("file_name"), QString());
        const QString url = JsonGetStr(entry, QStringLiteral("file_url"), QString());
        const QString infoUrl = JsonGetStr(entry, QStringLiteral("file_info_url"), QString());
        if (name.isEmpty() || (url.isEmpty() && infoUrl.isEmpty()))
            continue;
        files.emplace_back(url, infoUrl, name, JsonGetStr(entry, QStringLiteral("file_ext"), QString()),
                           JsonGetInt64Def(entry, QStringLiteral("file_size"), 0),
                           JsonGetStr(entry, QStringLiteral("file_delete"), QString()));
    }
    return files;
}

QString FormatFileSizeShort(Int64 aSize)
{
    if (aSize <= 0)
        return QStringLiteral("0 б");
    if (aSize < 1024)
        return QString::number(aSize) + QStringLiteral(" б");
    double value;
    QString unit;
    // The unit is chosen from the unrounded size, so 1048575 bytes stay in this branch and show as
    // 1024,00 Кб, not 1,00 Мб.
    if (aSize < 1048576) {
        value = static_cast<double>(aSize) / 1024;
        unit = QStringLiteral(" Кб");
    } else if (aSize < 1073741824) {
        value = static_cast<double>(aSize) / 1048576;
        unit = QStringLiteral(" Мб");
    } else {
        value = static_cast<double>(aSize) / 1073741824;
        unit = QStringLiteral(" Гб");
    }
    // Round to two decimals first, halves to even, so that 1,125 shows as 1,12.
    const double rounded = std::nearbyint(value * 100) / 100;
    QString text = QString::number(rounded, 'f', 2);
    // QString::number writes a dot whatever the locale, so 2560 bytes give "2.50" before the
    // user's separator goes in.
    text.replace(QLatin1Char('.'), FormatSettings().DecimalSeparator);
    return text + unit;
}
