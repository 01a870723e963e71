/*
 * Packs named byte blocks into ZIP archives and unpacks them again, with zlib doing the
 * compression and the checksums. There are two ways to write: MakeZipArchive builds the whole
 * archive in memory, while TZipWriter streams entries to a seekable device and collects the
 * central directory in FCentral until Finish appends it. Both put out local header, name and
 * deflated data per entry, then the directory, then the end record. ReadZipArchive goes the other
 * way round: it finds the end record, walks the directory and follows each entry's offset to its
 * data. Headers are assembled byte by byte, so neither struct layout nor host byte order matters.
 */
#include "platform/ZipArchive.h"

#include <QBuffer>
#include <QIODevice>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Signatures are stored low byte first like other numbers here, so 0x04034b50 appears in the
// archive as the bytes 50 4b 03 04.
constexpr uint32_t kZipLocalSig = 0x04034b50;
constexpr uint32_t kZipCentralSig = 0x02014b50;
constexpr uint32_t kZipEndSig = 0x06054b50;
constexpr uint16_t kZipVersion = 20;
// Flag bit 11 declares names to be UTF-8, which matches the toUtf8 on writing. The reader does not
// look at the flag and decodes names as UTF-8 regardless.
constexpr uint16_t kZipUtf8Names = 0x0800;
constexpr uint16_t kZipStored = 0;
constexpr uint16_t kZipDeflated = 8;
// Sizes of the fixed parts; names, extra fields and comments follow them and are counted
// separately.
constexpr size_t kZipEndSize = 22;
constexpr size_t kZipCentralSize = 46;
constexpr size_t kZipLocalSize = 30;

// Appends the low 16 bits, low byte first, and drops anything above them: 0x0800 becomes 00 08.
// Callers check that lengths fit beforehand.
void ZipPut16(QByteArray &aOut, uint32_t aValue)
{
    aOut.append(static_cast<char>(aValue & 0xff));
    aOut.append(static_cast<char>((aValue >> 8) & 0xff));
}

void ZipPut32(QByteArray &aOut, uint32_t aValue)
{
    ZipPut16(aOut, aValue & 0xffff);
    ZipPut16(aOut, aValue >> 16);
}

// Does no bounds check, so the caller must know that the bytes from aAt on exist. Going through
// unsigned char keeps a byte such as 0xff from being sign-extended to a negative number.
uint32_t ZipGet16(const QByteArray &aIn, size_t aAt)
{
    const auto *p = reinterpret_cast<const unsigned char *>(aIn.constData()) + aAt;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

uint32_t ZipGet32(const QByteArray &aIn, size_t aAt)
{
    return ZipGet16(aIn, aAt) | (ZipGet16(aIn, aAt + 2) << 16);
}

// A raw deflate stream (no zlib header: the ZIP format frames the data itself).
bool ZipDeflateRaw(const QByteArray &aData, QByteArray &aOut)
{
    // The zeroed structure matters: null allocator fields make zlib use its own default
    // allocation.
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // deflateBound gives the worst-case packed size, so a single deflate call with Z_FINISH can
    // complete; the buffer is cut to the real length afterwards.
    aOut.resize(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(aData.size()))));
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(aData.constData()));
    z.avail_in = static_cast<uInt>(aData.size());
    z.next_out = reinterpret_cast<Bytef *>(aOut.data());
    z.avail_out = static_cast<uInt>(aOut.size());
    const int rc = deflate(&z, Z_FINISH);
    aOut.resize(static_cast<qsizetype>(z.total_out));
    deflateEnd(&z);
    return rc == Z_STREAM_END;
}

// Unpacks in one call and succeeds when the stream ends after exactly aExpected bytes; otherwise
// aOut is left empty. With 5 bytes announced the buffer has 6: a 6-byte stream fails on total_out,
// a longer one never reaches Z_STREAM_END.
bool ZipInflateRaw(const char *aData, size_t aSize, size_t aExpected, QByteArray &aOut)
{
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    // One byte of room more than announced: a stream longer than its header says fails.
    aOut.resize(static_cast<qsizetype>(aExpected + 1));
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(aData));
    z.avail_in = static_cast<uInt>(aSize);
    z.next_out = reinterpret_cast<Bytef *>(aOut.data());
    z.avail_out = static_cast<uInt>(aExpected + 1);
    const int rc = inflate(&z, Z_FINISH);
    const bool ok = rc == Z_STREAM_END && z.total_out == aExpected;
    inflateEnd(&z);
    aOut.resize(ok ? static_cast<qsizetype>(aExpected) : 0);
    return ok;
}

// Packs local date and time into the two 16-bit DOS fields, with seconds in steps of two. 14:30:21
// gives 14 * 2048 + 30 * 32 + 10 = 29642, and 5 March 2024 gives 44 * 512 + 3 * 32 + 5 = 22629.
// Years before 1980 cannot be expressed and become 1980, with month and day kept.
void ZipDosTime(const QDateTime &aTime, uint32_t &aDosTime, uint32_t &aDosDate)
{
    const QDate d = aTime.date();
    const QTime t = aTime.time();
    const int year = std::max(d.year(), 1980);
    aDosTime = static_cast<uint32_t>((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    aDosDate = static_cast<uint32_t>(((year - 1980) << 9) | (d.month() << 5) | d.day());
}

// The fields the local and the central header share, from "version needed" on.
void ZipCommonHeader(QByteArray &aOut, uint32_t aTime, uint32_t aDate, uint32_t aCrc, uint32_t aPacked, uint32_t aSize,
                     uint32_t aNameLength)
{
    // These fields take 26 bytes. With the 4-byte signature they make the 30 of a local header;
    // the central header has two more bytes before them and 14 after, which makes 46.
    ZipPut16(aOut, kZipVersion);
    ZipPut16(aOut, kZipUtf8Names);
    ZipPut16(aOut, kZipDeflated);
    ZipPut16(aOut, aTime);
    ZipPut16(aOut, aDate);
    ZipPut32(aOut, aCrc);
    ZipPut32(aOut, aPacked);
    ZipPut32(aOut, aSize);
    ZipPut16(aOut, aNameLength);
    ZipPut16(aOut, 0); // no extra field
}

} // namespace

// Returns false with a text in aError at the first entry that cannot be packed; aArchive then
// still holds the entries written so far and has no directory, so it must not be used.
bool MakeZipArchive(const std::vector<TZipEntry> &aEntries, const QDateTime &aTime, QByteArray &aArchive, QString &aError)
{
    aArchive.clear();
    aError.clear();
    uint32_t dosTime = 0, dosDate = 0;
    ZipDosTime(aTime, dosTime, dosDate);
    QByteArray central;
    // 2147483647, which keeps sizes and offsets well inside the 32-bit header fields and zlib's
    // 32-bit counts.
    constexpr qsizetype kLimit = std::numeric_limits<uint32_t>::max() / 2;
    for (const TZipEntry &e : aEntries) {
        const QByteArray name = e.Name.toUtf8();
        QByteArray packed;
        // The size test stands before ZipDeflateRaw because that function narrows the size to
        // zlib's 32-bit count.
        if (name.isEmpty() || name.size() > 0xffff || e.Data.size() > kLimit || !ZipDeflateRaw(e.Data, packed)) {
            aError = QStringLiteral("cannot pack \"") + e.Name + QLatin1Char('"');
            return false;
        }
        const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(e.Data.constData()),
                                                          static_cast<uInt>(e.Data.size())));
        // Taken before the local header is appended, as the directory must point at its signature.
        const auto offset = static_cast<uint32_t>(aArchive.size());
        ZipPut32(aArchive, kZipLocalSig);
        ZipCommonHeader(aArchive, dosTime, dosDate, crc, static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(e.Data.size()),
                        static_cast<uint32_t>(name.size()));
        aArchive += name;
        aArchive += packed;
        ZipPut32(central, kZipCentralSig);
        ZipPut16(central, kZipVersion); // made by
        ZipCommonHeader(central, dosTime, dosDate, crc, static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(e.Data.size()),
                        static_cast<uint32_t>(name.size()));
        ZipPut16(central, 0); // comment
        ZipPut16(central, 0); // disk
        ZipPut16(central, 0); // internal attributes
        ZipPut32(central, 0); // external attributes
        ZipPut32(central, offset);
        central += name;
        if (aArchive.size() > kLimit) {
            aError = QStringLiteral("archive too large");
            return false;
        }
    }
    const auto centralAt = static_cast<uint32_t>(aArchive.size());
    aArchive += central;
    ZipPut32(aArchive, kZipEndSig);
    // Two disk numbers, both 0 for an archive in one piece, then the entry count twice: for this
    // disk and in total. The last field is the length of the archive comment.
    ZipPut16(aArchive, 0);
    ZipPut16(aArchive, 0);
    ZipPut16(aArchive, static_cast<uint32_t>(aEntries.size()));
    ZipPut16(aArchive, static_cast<uint32_t>(aEntries.size()));
    ZipPut32(aArchive, static_cast<uint32_t>(central.size()));
    ZipPut32(aArchive, centralAt);
    ZipPut16(aArchive, 0);
    return true;
}

namespace {

// One entry of the central directory at aAt; its size in aUsed. False when damaged.
bool ReadZipCentralEntry(const QByteArray &aArchive, size_t aAt, size_t aMaxEntrySize, TZipEntry &aEntry, size_t &aUsed)
{
    const auto total = static_cast<size_t>(aArchive.size());
    // The && and || chains here depend on their order: the range is tested first, so the signature
    // is not read past the end of the archive.
    if (aAt + kZipCentralSize > total || ZipGet32(aArchive, aAt) != kZipCentralSig)
        return false;
    // Offsets count from the central signature. The shared fields begin at 6, which puts the
    // method at 10, the checksum at 16 and the sizes at 20 and 24.
    const uint32_t method = ZipGet16(aArchive, aAt + 10);
    const uint32_t crc = ZipGet32(aArchive, aAt + 16);
    const size_t packed = ZipGet32(aArchive, aAt + 20);
    const size_t size = ZipGet32(aArchive, aAt + 24);
    const size_t nameLength = ZipGet16(aArchive, aAt + 28);
    // The step to the next directory entry: a 9-byte name without extra field or comment gives 46
    // + 9 = 55.
    aUsed = kZipCentralSize + nameLength + ZipGet16(aArchive, aAt + 30) + ZipGet16(aArchive, aAt + 32);
    const size_t local = ZipGet32(aArchive, aAt + 42);
    // aMaxEntrySize is applied to the announced size before anything is unpacked, so a large
    // number in a header cannot cause a large allocation.
    if (aAt + aUsed > total || size > aMaxEntrySize || local + kZipLocalSize > total || ZipGet32(aArchive, local) != kZipLocalSig)
        return false;
    aEntry.Name = QString::fromUtf8(aArchive.constData() + aAt + kZipCentralSize, static_cast<qsizetype>(nameLength));
    // The name and extra lengths come from the local header itself, since its extra field may
    // differ in length from the central one. The sizes come from the directory.
    const size_t data = local + kZipLocalSize + ZipGet16(aArchive, local + 26) + ZipGet16(aArchive, local + 28);
    // Once data <= total holds, total - data cannot wrap around, whereas a sum of data and packed
    // might on a narrow size_t.
    if (data > total || packed > total - data)
        return false;
    if (method == kZipStored) {
        if (packed != size)
            return false;
        aEntry.Data = aArchive.mid(static_cast<qsizetype>(data), static_cast<qsizetype>(size));
    } else if (method != kZipDeflated || !ZipInflateRaw(aArchive.constData() + data, packed, size, aEntry.Data)) {
        return false;
    }
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(aEntry.Data.constData()), static_cast<uInt>(size))) == crc;
}

} // namespace

// All or nothing: one damaged entry empties aEntries and fails the whole read. An archive with a
// valid end record and a count of 0 succeeds with no entries.
bool ReadZipArchive(const QByteArray &aArchive, size_t aMaxEntrySize, std::vector<TZipEntry> &aEntries)
{
    aEntries.clear();
    const auto total = static_cast<size_t>(aArchive.size());
    if (total < kZipEndSize)
        return false;
    // The end record, looked for from the end back over a comment of at most 64 KiB.
    size_t end = total - kZipEndSize + 1;
    // The loop decrements before it looks, so the first place tried is total - 22, where an
    // archive without comment has its end record. For 70000 bytes the search stops at 70000 - 22 -
    // 65535 = 4443.
    const size_t lowest = total > kZipEndSize + 0xffff ? total - kZipEndSize - 0xffff : 0;
    do {
        --end;
    } while (end > lowest && ZipGet32(aArchive, end) != kZipEndSig);
    if (ZipGet32(aArchive, end) != kZipEndSig)
        return false;
    const size_t count = ZipGet16(aArchive, end + 10);
    size_t at = ZipGet32(aArchive, end + 16);
    for (size_t i = 0; i < count; ++i) {
        TZipEntry entry;
        size_t used = 0;
        if (!ReadZipCentralEntry(aArchive, at, aMaxEntrySize, entry, used)) {
            aEntries.clear();
            return false;
        }
        aEntries.push_back(std::move(entry));
        at += used;
    }
    return true;
}

namespace {

// A block of a source read and deflated at a time.
constexpr qint64 kZipWriterBlock = 64 * 1024;
// Applied to the source size and to the device position, so that both fit the 32-bit fields.
constexpr qint64 kZipWriterLimit = std::numeric_limits<uint32_t>::max() / 2;

} // namespace

// aOut is kept by reference and must outlive the writer. One time stamp, converted here, serves
// all entries.
TZipWriter::TZipWriter(QIODevice &aOut, const QDateTime &aTime) : FOut(aOut)
{
    ZipDosTime(aTime, FDosTime, FDosDate);
}

bool TZipWriter::Fail(const QString &aName, QString &aError)
{
    aError = QStringLiteral("cannot pack \"") + aName + QLatin1Char('"');
    return false;
}

bool TZipWriter::AddData(const QString &aName, const QByteArray &aData, QString &aError)
{
    // QBuffer wants a non-const array; the copy shares its bytes with aData through Qt's implicit
    // sharing.
    QByteArray copy = aData;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return AddDevice(aName, buffer, aError);
}

// Streams aSource through deflate block by block, so its size need not be known beforehand. FOut
// must be seekable, and its positions are recorded as archive offsets. FCentral is extended after
// everything else has succeeded, so a failed entry may leave bytes in FOut but is not listed.
bool TZipWriter::AddDevice(const QString &aName, QIODevice &aSource, QString &aError)
{
    aError.clear();
    const QByteArray name = aName.toUtf8();
    const qint64 offset = FOut.pos();
    if (FFinished || name.isEmpty() || name.size() > 0xffff || offset > kZipWriterLimit)
        return Fail(aName, aError);
    // The header first with zero sizes; they are written in once the data is out.
    QByteArray header;
    ZipPut32(header, kZipLocalSig);
    ZipCommonHeader(header, FDosTime, FDosDate, 0, 0, 0, static_cast<uint32_t>(name.size()));
    header += name;
    if (FOut.write(header) != header.size())
        return Fail(aName, aError);
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return Fail(aName, aError);
    uLong crc = crc32(0, nullptr, 0);
    qint64 size = 0, packed = 0;
    QByteArray in(static_cast<qsizetype>(kZipWriterBlock), Qt::Uninitialized);
    QByteArray out(static_cast<qsizetype>(kZipWriterBlock), Qt::Uninitialized);
    bool ok = true;
    int flush = Z_NO_FLUSH;
    while (ok && flush != Z_FINISH) {
        const qint64 n = aSource.read(in.data(), kZipWriterBlock);
        if (n < 0) {
            ok = false;
            break;
        }
        // A read of 0 bytes counts as the end of the source. That last pass brings no input and
        // makes deflate flush what it still holds; an empty source goes straight to it.
        flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        size += n;
        crc = crc32(crc, reinterpret_cast<const Bytef *>(in.constData()), static_cast<uInt>(n));
        z.next_in = reinterpret_cast<Bytef *>(in.data());
        z.avail_in = static_cast<uInt>(n);
        int rc = Z_OK;
        // A full output block may mean that more is pending, so deflate is called again until it
        // leaves room. By then it has taken all the input, and the next read may overwrite the
        // input block.
        do {
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            rc = deflate(&z, flush);
            const qint64 have = out.size() - static_cast<qint64>(z.avail_out);
            if (rc == Z_STREAM_ERROR || (have > 0 && FOut.write(out.constData(), have) != have)) {
                ok = false;
                break;
            }
            packed += have;
        } while (z.avail_out == 0);
        if (size > kZipWriterLimit || FOut.pos() > kZipWriterLimit)
            ok = false;
        if (flush == Z_FINISH && rc != Z_STREAM_END)
            ok = false;
    }
    deflateEnd(&z);
    if (!ok)
        return Fail(aName, aError);
    const qint64 end = FOut.pos();
    // Checksum, packed size and size lie next to each other in the header, in this order, so one
    // 12-byte write fills them. They start after the 4-byte signature and five 16-bit fields: 4 +
    // 10 = 14. The seek back to the end lets the next entry follow on.
    QByteArray sizes;
    ZipPut32(sizes, static_cast<uint32_t>(crc));
    ZipPut32(sizes, static_cast<uint32_t>(packed));
    ZipPut32(sizes, static_cast<uint32_t>(size));
    // The checksum and sizes stand 14 bytes into the local header.
    if (!FOut.seek(offset + 14) || FOut.write(sizes) != sizes.size() || !FOut.seek(end))
        return Fail(aName, aError);
    ZipPut32(FCentral, kZipCentralSig);
    ZipPut16(FCentral, kZipVersion); // made by
    ZipCommonHeader(FCentral, FDosTime, FDosDate, static_cast<uint32_t>(crc), static_cast<uint32_t>(packed), static_cast<uint32_t>(size),
                    static_cast<uint32_t>(name.size()));
    ZipPut16(FCentral, 0); // comment
    ZipPut16(FCentral, 0); // disk
    ZipPut16(FCentral, 0); // internal attributes
    ZipPut32(FCentral, 0); // external attributes
    ZipPut32(FCentral, static_cast<uint32_t>(offset));
    FCentral += name;
    ++FCentralCount;
    return true;
}

// Appends the directory and the end record; without them ReadZipArchive finds no entries to read.
// Call it once, after the last entry.
bool TZipWriter::Finish(QString &aError)
{
    aError.clear();
    if (FFinished || FCentralCount > 0xffff) {
        aError = QStringLiteral("archive not finished");
        return false;
    }
    // Set before the write, so after a failed write too, further entries and a second Finish are
    // refused.
    FFinished = true;
    const qint64 centralAt = FOut.pos();
    QByteArray tail = FCentral;
    ZipPut32(tail, kZipEndSig);
    ZipPut16(tail, 0);
    ZipPut16(tail, 0);
    ZipPut16(tail, FCentralCount);
    ZipPut16(tail, FCentralCount);
    ZipPut32(tail, static_cast<uint32_t>(FCentral.size()));
    ZipPut32(tail, static_cast<uint32_t>(centralAt));
    ZipPut16(tail, 0);
    if (centralAt > kZipWriterLimit || FOut.write(tail) != tail.size()) {
        aError = QStringLiteral("archive not finished");
        return false;
    }
    return true;
}
