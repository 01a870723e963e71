#pragma once
// ZIP archives of a few files, each entry deflated (the form every unzip tool reads), and the
// reading of such an archive back. The log upload packs the program's logs and settings this
// way. Names are stored as UTF-8 (flag bit 11). Reading runs under a size cap per entry, so
// that a small hostile archive cannot make us allocate without bound; it never raises.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

class QIODevice;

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

// Writes an archive to a seekable device (a file) entry by entry, each source read and
// deflated in blocks, so that packing large logs holds only a block of each in memory. The
// sizes and checksum of an entry are written into its header once its data is out. The
// format's 32-bit limits hold: an entry or an archive above 2 GiB is refused.
class TZipWriter
{
public:
    TZipWriter(QIODevice &aOut, const QDateTime &aTime);
    TZipWriter(const TZipWriter &) = delete;
    TZipWriter &operator=(const TZipWriter &) = delete;

    // One entry from aSource (read from where it stands to its end).
    bool AddDevice(const QString &aName, QIODevice &aSource, QString &aError);
    bool AddData(const QString &aName, const QByteArray &aData, QString &aError);
    // Writes the central directory; no entry may follow.
    bool Finish(QString &aError);
    int Count() const { return static_cast<int>(FCentralCount); }

private:
    bool Fail(const QString &aName, QString &aError);
    QIODevice &FOut;
    uint32_t FDosTime = 0;
    uint32_t FDosDate = 0;
    QByteArray FCentral;
    uint32_t FCentralCount = 0;
    bool FFinished = false;
};
