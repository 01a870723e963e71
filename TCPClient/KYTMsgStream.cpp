/*
 * Builds outgoing messages in a memory stream and takes fields out of received bytes, so that both
 * directions share one little-endian layout. Writers pass fixed-width fields through PutLE. A
 * sized buffer whose length is not yet known is opened with a placeholder, filled, then closed, in
 * that order. Reading comes in two kinds: the stream's own methods tolerate missing bytes, while
 * the BufRead functions check the range first and raise. MakeSizedBuf and InflateSizedBufContent
 * handle the compressed form apart from both. TBufStream copies from another stream through one
 * refillable chunk.
 */
#include "TCPClient/KYTMsgStream.h"

#include "SDK/Log.h"
#include "SDK/TextEncoding.h"
#include "TCPClient/KYTProtocol.h"
#include "platform/Compression.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Generous for every buffer the server sends in practice (chunks of stored messages are
// far smaller), small enough that a corrupt length cannot exhaust memory.
std::atomic<Int64> gMaxSizedBuf{64 * 1024 * 1024}; // static: test hook

template <class T>
void PutLE(TKYTMsgStream &aStream, T aValue)
{
    // Converted first so that the bytes are the same on any host: a 16-bit 0x0102 goes out as 02
    // 01.
    const T le = qToLittleEndian(aValue);
    aStream.WriteBuffer(&le, sizeof le);
}

template <class T>
T GetLE(const Byte *aData)
{
    // No bounds check here: the caller must have made sure that sizeof(T) bytes are readable. The
    // pointer needs no alignment.
    return qFromLittleEndian<T>(aData);
}

// Raises unless aCount bytes lie at aPos inside the buffer.
void NeedBytes(const TByteView &aBuf, Int64 aPos, Int64 aCount)
{
    // Compared by subtraction because aPos + aCount could overflow, while Size - aPos cannot once
    // aPos <= Size is known. In a 10-byte buffer, 4 bytes at 6 pass and 4 bytes at 7 raise (3 <
    // 4); 0 bytes at 10 pass.
    if (aPos < 0 || aCount < 0 || aPos > aBuf.Size || aBuf.Size - aPos < aCount)
        throw EKYTFormatError(QStringLiteral("Field of %1 bytes at %2 lies beyond the end of a %3-byte buffer")
                                  .arg(aCount)
                                  .arg(aPos)
                                  .arg(aBuf.Size));
}

} // namespace

Int64 GetKYTMaxSizedBuf()
{
    return gMaxSizedBuf.load();
}

void SetKYTMaxSizedBuf(Int64 aBytes)
{
    // The upper bound is the largest count the 31 length bits can hold; the lower one keeps the
    // cap above zero.
    gMaxSizedBuf = std::clamp<Int64>(aBytes, 1, 0x7FFFFFFF);
}

QByteArray DeflateSizedBufContent(const QByteArray &aContent)
{
    QByteArray zipped;
    // A stream longer than 31 bits can count would run into the compressed flag, so it is given up
    // like a failed compression.
    if (!ZlibCompress(aContent.constData(), static_cast<size_t>(aContent.size()), zipped) || zipped.isEmpty()
        || static_cast<quint64>(zipped.size()) > 0x7FFFFFFFu)
        return QByteArray();
    QByteArray result(4, Qt::Uninitialized);
    // The word counts the zlib bytes, not the content they inflate to: 300 zlib bytes give
    // 0x8000012C.
    qToLittleEndian<quint32>(static_cast<quint32>(zipped.size()) | KYT_SIZED_BUF_COMPRESSED, result.data());
    result += zipped;
    return result;
}

QByteArray MakeSizedBuf(const QByteArray &aContent, Int64 aMeasuredSize)
{
    // aMeasuredSize only makes the choice: 16384 stays plain, 16385 is deflated. The deflated form
    // is then used even if it came out longer than the content.
    if (aMeasuredSize > KYT_COMPRESS_THRESHOLD) {
        const QByteArray compressed = DeflateSizedBufContent(aContent);
        if (!compressed.isEmpty())
            return compressed;
        // The plain buffer says the same; the message still goes out.
        Log(QStringLiteral("MakeSizedBuf: compression failed, %1 bytes sent plain").arg(aContent.size()));
    }
    QByteArray plain(4, Qt::Uninitialized);
    // The high bit must be clear in a plain length, or the receiver would take the content for
    // zlib bytes.
    qToLittleEndian<quint32>(static_cast<quint32>(aContent.size()), plain.data());
    return plain + aContent;
}

QByteArray InflateSizedBufContent(const QByteArray &aZlibBytes, Int64 aMaxContent)
{
    QByteArray out;
    // Zero is a real limit; only a negative value means none of its own. A limit of 8 MB under a
    // 64 MB cap gives 8 MB, and a limit above the cap gives the cap.
    const Int64 cap = aMaxContent >= 0 ? std::min(aMaxContent, GetKYTMaxSizedBuf()) : GetKYTMaxSizedBuf();
    switch (ZlibInflate(aZlibBytes.constData(), static_cast<size_t>(aZlibBytes.size()), static_cast<size_t>(cap), out)) {
    case TInflateResult::irOk:
        return out;
    case TInflateResult::irTooLarge:
        throw EKYTFormatError(QStringLiteral("Compressed buffer inflates beyond %1 bytes").arg(cap));
    case TInflateResult::irCorrupt:
        break;
    }
    throw EKYTFormatError(QStringLiteral("Compressed buffer is corrupt"));
}

// ---------------------------------------------------------------- TKYTMsgStream: writing

void TKYTMsgStream::WriteCmd(Byte aCmd)
{
    FCmd = aCmd;
    // Tested before the byte is written, since writing moves the position. A later WriteCmd
    // further on replaces FCmd but does not set the flag.
    if (Position() == 0)
        FProps |= kytkCmdPresent;
    WriteByte(aCmd);
}

void TKYTMsgStream::WriteHeader(Byte aVer, Byte aSubVer, Byte aSysID, Byte aQT_TYPE)
{
    const Byte header[4] = {aVer, aSubVer, aSysID, aQT_TYPE};
    WriteBuffer(header, sizeof header);
}

void TKYTMsgStream::WriteByte(Byte aValue)
{
    WriteBuffer(&aValue, 1);
}

void TKYTMsgStream::WriteBoolByte(bool aValue)
{
    WriteByte(aValue ? 1 : 0);
}

void TKYTMsgStream::WriteWord(Word aValue)
{
    PutLE<quint16>(*this, aValue);
}

void TKYTMsgStream::WriteInteger(Integer aValue)
{
    PutLE<qint32>(*this, aValue);
}

void TKYTMsgStream::WriteCardinal(Cardinal aValue)
{
    PutLE<quint32>(*this, aValue);
}

void TKYTMsgStream::WriteDouble(double aValue)
{
    quint64 bits;
    static_assert(sizeof bits == sizeof aValue);
    // The bits are copied into an integer because the byte order is converted on integers. 1.0 is
    // 0x3FF0000000000000 and goes out as six zero bytes, then F0 3F.
    std::memcpy(&bits, &aValue, sizeof bits);
    PutLE<quint64>(*this, bits);
}

void TKYTMsgStream::WriteGuid(const QUuid &aValue)
{
    PutLE<quint32>(*this, aValue.data1);
    PutLE<quint16>(*this, aValue.data2);
    PutLE<quint16>(*this, aValue.data3);
    WriteBuffer(aValue.data4, 8);
}

void TKYTMsgStream::WriteText(const QByteArray &aStr)
{
    if (!aStr.isEmpty())
        WriteBuffer(aStr.constData(), aStr.size());
}

void TKYTMsgStream::WriteSizedText(const QString &aStr)
{
    // Encoded before the length is written, because the length counts bytes, mark included, not
    // characters: two Cyrillic letters take 3 + 4 = 7.
    const QByteArray bytes = StringToUtf8WithBOM(aStr);
    WriteCardinal(static_cast<Cardinal>(bytes.size()));
    WriteText(bytes);
}

void TKYTMsgStream::BeginWriteSizedBuf()
{
    WriteCardinal(0);
    // Points just after the placeholder. There is one such field, so opening a second buffer
    // before closing the first would lose the first one's place.
    FReservedPos = Position();
    FProps |= kytkSizedBufStarted;
}

void TKYTMsgStream::EndWriteSizedBuf()
{
    const Int64 pos = Position();
    // The length covers everything written after the word, wherever the position is now.
    const Cardinal length = static_cast<Cardinal>(Size() - FReservedPos);
    // Steps back to the placeholder. A buffer opened at offset 1 has FReservedPos 5; with 10
    // content bytes the size is 15, so 10 is written at offset 1.
    SetPosition(FReservedPos - 4);
    WriteCardinal(length);
    // Without this the next write would land on the content just measured.
    SetPosition(pos);
    FProps &= static_cast<Byte>(~kytkSizedBufStarted);
}

void TKYTMsgStream::Clear()
{
    // The base call empties the bytes; the fields below are reset with it, or a reused stream
    // would still report the previous message's command, flags and read mark.
    TMemoryStream::Clear();
    FCmd = 0;
    FProps = 0;
    FReservedPos = 0;
    FReadPosition = 0;
    FDescr.clear();
}

// ---------------------------------------------------------------- TKYTMsgStream: reading

void TKYTMsgStream::StartWriting()
{
    FReadPosition = Position();
}

void TKYTMsgStream::StartReading()
{
    // If StartWriting was not called since construction or Clear, this is offset 0.
    SetPosition(FReadPosition);
}

Byte TKYTMsgStream::ReadByte()
{
    Byte value = 0;
    Read(&value, 1);
    return value;
}

Integer TKYTMsgStream::ReadInt()
{
    return static_cast<Integer>(ReadCrd());
}

Cardinal TKYTMsgStream::ReadCrd()
{
    // Zeroed first so that a short read is defined: with only 34 12 left the result is 0x1234. A
    // caller that must tell this from a full field asks Enough beforehand.
    Byte bytes[4] = {};
    Read(bytes, 4);
    return GetLE<quint32>(bytes);
}

void TKYTMsgStream::ReadSizedBuf(TStream &aStream)
{
    // The count is signed, so a length word with the compressed bit set is negative: the word is
    // consumed, nothing is copied and the zlib bytes are not unpacked.
    const Integer count = ReadInt();
    if (count <= 0)
        return;
    const Int64 n = std::min<Int64>(count, LastLengthSize());
    aStream.WriteBuffer(FData.constData() + FPosition, n);
    Skip(n);
}

QByteArray TKYTMsgStream::ReadSizedString()
{
    const Integer count = ReadInt();
    if (count <= 0)
        return QByteArray();
    // A count of 100 with 30 bytes left yields those 30, without an error.
    const Int64 n = std::min<Int64>(count, LastLengthSize());
    QByteArray result(FData.constData() + FPosition, static_cast<qsizetype>(n));
    Skip(n);
    return result;
}

void TKYTMsgStream::ReadAll(TStream &aStream)
{
    const Int64 n = LastLengthSize();
    if (n > 0)
        aStream.WriteBuffer(FData.constData() + FPosition, n);
}

void TKYTMsgStream::ReadHTTPHeader(TStream &aStream)
{
    // A line feed ends the header when only carriage returns stand between it and the
    // previous line feed.
    bool afterLineFeed = false;
    // For "A\r\n\r\nB" the output is "A\r\n\r" and the next read gives B. Without a blank line
    // everything to the end is copied.
    while (!Eof()) {
        const Byte b = ReadByte();
        if (b == '\n') {
            if (afterLineFeed) {
                Log(QStringLiteral("readhttpheader: http header found"));
                return;
            }
            afterLineFeed = true;
        } else if (b != '\r') {
            afterLineFeed = false;
        }
        aStream.WriteBuffer(&b, 1);
    }
}

void TKYTMsgStream::Skip(Int64 aByteCount)
{
    Seek(aByteCount, TSeekOrigin::soCurrent);
}

bool TKYTMsgStream::Eof()
{
    return LastLengthSize() <= 0;
}

bool TKYTMsgStream::Enough(Int64 aSize)
{
    return LastLengthSize() >= aSize;
}

const Byte *TKYTMsgStream::PtrToCurrPos()
{
    // A position past the end gives the address just after the last byte. The pointer goes into
    // FData, so a write that makes it grow invalidates it.
    return reinterpret_cast<const Byte *>(FData.constData()) + std::min<Int64>(FPosition, FData.size());
}

QByteArray TKYTMsgStream::GetContent(Int64 aStartPos)
{
    // The position stays at aStartPos afterwards: the returned bytes are copied, not consumed.
    if (aStartPos >= 0)
        SetPosition(aStartPos);
    const Int64 n = LastLengthSize();
    if (n <= 0)
        return QByteArray();
    return QByteArray(FData.constData() + FPosition, static_cast<qsizetype>(n));
}

Int64 TKYTMsgStream::LastLengthSize()
{
    // Never negative, even when the position is past the end; Eof, Enough and the clamped reads
    // rely on that.
    return std::max<Int64>(0, FData.size() - FPosition);
}

// ---------------------------------------------------------------- received-buffer readers

Byte BufReadByte(TByteView aBuf, Int64 &aPos)
{
    // Checked before aPos moves, which is how a failed read leaves the position alone.
    NeedBytes(aBuf, aPos, 1);
    return aBuf.Data[aPos++];
}

Cardinal BufReadCrd(TByteView aBuf, Int64 &aPos)
{
    NeedBytes(aBuf, aPos, 4);
    const Cardinal value = GetLE<quint32>(aBuf.Data + aPos);
    aPos += 4;
    return value;
}

Cardinal BufReadID(TByteView aBuf, Int64 &aPos)
{
    return BufReadCrd(aBuf, aPos);
}

Integer BufReadInt(TByteView aBuf, Int64 &aPos)
{
    return static_cast<Integer>(BufReadCrd(aBuf, aPos));
}

Cardinal BufReadLongWord(TByteView aBuf, Int64 &aPos)
{
    return BufReadCrd(aBuf, aPos);
}

QUuid BufReadGuid(TByteView aBuf, Int64 &aPos)
{
    NeedBytes(aBuf, aPos, 16);
    const Byte *p = aBuf.Data + aPos;
    // Takes the fields in the order and widths WriteGuid puts them: 4, 2 and 2 bytes, then eight
    // single ones.
    QUuid value(GetLE<quint32>(p), GetLE<quint16>(p + 4), GetLE<quint16>(p + 6), p[8], p[9], p[10], p[11], p[12],
                p[13], p[14], p[15]);
    aPos += 16;
    return value;
}

TRSIPM BufReadSIPMRec(TByteView aBuf, Int64 &aPos)
{
    // One check covers the whole record, so it is read completely or not at all. Afterwards aPos
    // stands at the content, which is allSize - 24 bytes long.
    NeedBytes(aBuf, aPos, 28);
    const Byte *p = aBuf.Data + aPos;
    TRSIPM rec;
    rec.allSize = GetLE<quint32>(p);
    rec.SerID = GetLE<quint32>(p + 4);
    rec.NumID = GetLE<quint32>(p + 8);
    rec.SenderID = GetLE<quint32>(p + 12);
    rec.mType = GetLE<quint32>(p + 16);
    rec.timeRecv = GetLE<quint32>(p + 20);
    rec.timeAlive = GetLE<quint32>(p + 24);
    aPos += 28;
    return rec;
}

QString BufReadSizedStr(TByteView aBuf, Int64 &aPos, Int64 aLimit)
{
    const Int64 start = aPos;
    const Cardinal length = BufReadCrd(aBuf, aPos);
    QString text;
    try {
        ReadBufString(QByteArrayView(aBuf.Data, aBuf.Size), aPos, text, length, aLimit);
    } catch (const Exception &e) {
        // The length word has already been passed here; going back to it leaves the whole field
        // unread. The rethrow gives callers the same error type as the other readers.
        aPos = start;
        throw EKYTFormatError(e.Message());
    }
    return text;
}

TRefTrailer BufReadRefTrailer(TByteView aBuf, Int64 &aPos, Int64 aSize)
{
    TRefTrailer trailer;
    // aSize may end the record before the buffer ends, and bytes beyond it are not taken for a
    // trailer. At position 20, an aSize of 28 leaves 8 bytes and reads none; 29 reads it.
    const Int64 end = std::min(aSize, aBuf.Size);
    if (aPos < 0 || end - aPos < 9)
        return trailer;
    const Byte *p = aBuf.Data + aPos;
    trailer.Kind = p[0];
    trailer.Value1 = GetLE<quint32>(p + 1);
    trailer.Value2 = GetLE<quint32>(p + 5);
    aPos += 9;
    return trailer;
}

void WriteRefTrailer(TKYTMsgStream &aStream, const TRefTrailer &aTrailer)
{
    // Order and widths must match BufReadRefTrailer: 1 + 4 + 4 = 9 bytes.
    aStream.WriteByte(aTrailer.Kind);
    aStream.WriteCardinal(aTrailer.Value1);
    aStream.WriteCardinal(aTrailer.Value2);
}

bool IsRefTrailerValid(const TRefTrailer *aTrailer)
{
    return aTrailer && (aTrailer->Kind == 2 || aTrailer->Kind == 3) && aTrailer->Value1 != 0
        && aTrailer->Value2 != 0;
}

// ---------------------------------------------------------------- TBufStream

TBufStream::TBufStream(TStream *aSourceStream, Integer aBufferChunkSize) : FSourceStream(aSourceStream)
{
    // A chunk of 4096 over a 1000-byte source becomes 1000. The source is held by plain pointer
    // and not freed here, so it must outlive this object.
    const Int64 chunk = std::min<Int64>(std::max(aBufferChunkSize, 0), aSourceStream ? aSourceStream->Size() : 0);
    FBuffer.resize(static_cast<qsizetype>(chunk));
}

Int64 TBufStream::CountAvailable()
{
    Int64 rest = 0;
    if (FSourceStream)
        rest = std::max<Int64>(0, FSourceStream->Size() - FSourceStream->Position());
    // Refill has moved the source past the buffered bytes, so the two parts do not overlap: 1000
    // bytes, a chunk of 400 and 100 consumed give 300 + 600 = 900.
    return (FBufSize - FBufPosition) + rest;
}

void TBufStream::Refill()
{
    // Overwrites the chunk from its start, so it may run only when the chunk is used up and a
    // source exists; both callers see to that.
    const Int64 rest = std::max<Int64>(0, FSourceStream->Size() - FSourceStream->Position());
    const Int64 n = std::min<Int64>(FBuffer.size(), rest);
    FBufSize = static_cast<Integer>(FSourceStream->Read(FBuffer.data(), n));
    FBufPosition = 0;
}

bool TBufStream::getIsAvaliable(Int64 aCount)
{
    if (CountAvailable() < aCount)
        return false;
    if (FBufPosition >= FBufSize && FSourceStream)
        Refill();
    return true;
}

Int64 TBufStream::ReadTo(TStream &aWriteToSource, Int64 aCount)
{
    // Checked up front so that a refusal copies nothing. Without a source the count is 0, so a
    // positive request ends here and never reaches Refill.
    if (CountAvailable() < aCount)
        return -1;
    Int64 done = 0;
    while (done < aCount) {
        if (FBufPosition >= FBufSize) {
            Refill();
            if (FBufSize <= 0)
                break; // the source shrank meanwhile; CountAvailable promised more
        }
        // Takes what the chunk still holds, up to what is missing: 1000 bytes through a fresh
        // 400-byte chunk go as 400, 400 and 200.
        const Int64 n = std::min<Int64>(aCount - done, FBufSize - FBufPosition);
        aWriteToSource.WriteBuffer(FBuffer.constData() + FBufPosition, n);
        FBufPosition += static_cast<Integer>(n);
        done += n;
    }
    // Less than aCount if the loop was left early.
    return done;
}
