#pragma once
// ZIP archives of a few files, each entry deflated (the form every unzip tool reads), and the
// reading of such an archive back. The log upload packs the program's logs and settings this
// way. Names are stored as UTF-8 (flag bit 11). Reading runs under a size cap per entry, so
// that a small hostile archive cannot make us allocate without bound; it never raises.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstddef>
#include <vector>

struct TZipEntry
{
    QString Name;
    QByteArray Data;
};

// The archive of the entries, in their order, with aTime as every entry's modification time.
// False with aError when an entry cannot be compressed or is too large for the format.
bool MakeZipArchive(const std::vector<TZipEntry> &aEntries, const QDateTime &aTime, QByteArray &aArchive, QString &aError);
// Reads every entry (stored or deflated, CRC checked). False (aEntries empty) for anything
// damaged, another method, or an entry larger than aMaxEntrySize.
bool ReadZipArchive(const QByteArray &aArchive, size_t aMaxEntrySize, std::vector<TZipEntry> &aEntries);
