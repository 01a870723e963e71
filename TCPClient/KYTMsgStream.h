#pragma once
// How protocol data is laid out: a growable message stream with writers for every field
// kind and back-patched sized buffers, readers that take fields out of a received buffer
// at a running position, the sized-buffer compression rule and a buffered stream reader.
//
// All integers are little-endian. A sized buffer is a 32-bit length word and that many
// bytes; when the high bit of the word is set, the low 31 bits count the bytes of one
// zlib stream whose inflated content is the buffer's content.
#include "platform/Streams.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <memory>

// Sized buffers whose content is longer than this are sent compressed where a job allows.
constexpr Int64 KYT_COMPRESS_THRESHOLD = 16384;
constexpr Cardinal KYT_SIZED_BUF_COMPRESSED = 0x80000000u;

// The largest sized buffer we accept from the server, as received and after inflating.
// A larger length word means a corrupt or hostile stream.
Int64 GetKYTMaxSizedBuf();
void SetKYTMaxSizedBuf(Int64 aBytes);

// Deflates aContent into the wire form of a compressed sized buffer: the length word with
// the high bit set, then the zlib bytes. Empty when the compressor fails or gives nothing,
// in which case the caller sends the plain buffer.
QByteArray DeflateSizedBufContent(const QByteArray &aContent);
// The wire form of a sized buffer: compressed when aMeasuredSize (the size the sender's rule
// measures: the whole buffer with its length word, or the content alone) is above the
// threshold and deflating gives a result; plain otherwise, also when the compressor fails.
QByteArray MakeSizedBuf(const QByteArray &aContent, Int64 aMeasuredSize);
// Inflates the zlib bytes of a compressed sized buffer under the size cap (or under
// aMaxContent when it is given and smaller). Raises EKYTFormatError when they do not
// inflate or inflate beyond the cap.
QByteArray InflateSizedBufContent(const QByteArray &aZlibBytes, Int64 aMaxContent = -1);

// What one received buffer may inflate to, by what a buffer of its kind has to carry. A
// pushed private message holds a text with its file list, or one of the lists a user keeps
// in step between machines (contacts, comments, call history): a few hundred kilobytes in
// practice; files and pictures travel over HTTP. A chunk of a bulk receipt is cut by the
// server into pieces far smaller. 8 MB leaves room by an order of magnitude and keeps a
// compressed bomb (64 KB on the wire) from costing more than a few times that.
constexpr Int64 KYT_MAX_MESSAGE_CONTENT = 8 * 1024 * 1024;
constexpr Int64 KYT_MAX_CHUNK_CONTENT = 8 * 1024 * 1024;
// All chunks of one bulk receipt together (they go to a temporary file).
constexpr Int64 KYT_MAX_RECEIPT_SIZE = 512LL * 1024 * 1024;

enum TKYTMsgKind : Byte {
    kytkCmdPresent = 1,      // the stream begins with a command byte
    kytkSizedBufStarted = 2, // a sized buffer is open
};
using TKYTMsgKinds = Byte;

class TKYTMsgStream : public TMemoryStream
{
public:
    TKYTMsgStream() = default;

    // --- writing
    void WriteCmd(Byte aCmd);
    // The 4-byte record header: version, subversion, system id, record type.
    void WriteHeader(Byte aVer, Byte aSubVer, Byte aSysID, Byte aQT_TYPE);
    void WriteByte(Byte aValue);
    void WriteBoolByte(bool aValue);
    void WriteWord(Word aValue);
    void WriteInteger(Integer aValue);
    void WriteCardinal(Cardinal aValue);
    void WriteDouble(double aValue);
    // 16 bytes: the first three groups little-endian, then the last 8 bytes as they are.
    void WriteGuid(const QUuid &aValue);
    // The bytes as they are, without a length.
    void WriteText(const QByteArray &aStr);
    void WriteStrBuf(const QByteArray &aValue) { WriteText(aValue); }
    // A 32-bit length and the wire text form of the text (UTF-8, with the byte-order mark
    // when it is not plain ASCII).
    void WriteSizedText(const QString &aStr);
    void WriteSizedStr(const QString &aStr) { WriteSizedText(aStr); }
    // Opens a sized buffer: a 32-bit placeholder patched by EndWriteSizedBuf with the number
    // of bytes from after it to the end of the stream. Sized buffers do not nest.
    void BeginWriteSizedBuf();
    void EndWriteSizedBuf();
    void Clear();

    // --- reading
    // Marks the current position as the start of reading; StartReading moves there.
    void StartWriting();
    void StartReading();
    // Fewer bytes than the width left: what is there is consumed and the missing high
    // bytes read as zero.
    Byte ReadByte();
    Integer ReadInt();
    Cardinal ReadCrd();
    // A 32-bit count, then that many bytes copied to aStream (as many as the stream still
    // holds); a count of 0 or less copies nothing.
    void ReadSizedBuf(TStream &aStream);
    // A 32-bit count, then that many bytes as they are; empty for a count of 0 or less.
    QByteArray ReadSizedString();
    // Copies everything from the position to the end; the position stays.
    void ReadAll(TStream &aStream);
    // Copies bytes up to the blank line that ends an HTTP header; the final line feed is
    // consumed but not copied.
    void ReadHTTPHeader(TStream &aStream);
    void Skip(Int64 aByteCount);
    bool Eof();
    bool Enough(Int64 aSize);
    Byte GetCmd() const { return FCmd; }
    const Byte *PtrToCurrPos();
    // All bytes from aStartPos (or from the position when aStartPos is negative) to the end.
    QByteArray GetContent(Int64 aStartPos);

    // Bytes from the position to the end.
    Int64 LastLengthSize();
    TKYTMsgKinds Props() const { return FProps; }
    const QString &Descr() const { return FDescr; }
    void SetDescr(const QString &aValue) { FDescr = aValue; }

private:
    Byte FCmd = 0;
    TKYTMsgKinds FProps = 0;
    Int64 FReadPosition = 0;
    Int64 FReservedPos = 0;
    QString FDescr;
};

// A received buffer with its size, so that no reader goes past its end.
struct TByteView
{
    TByteView(const QByteArray &aBytes)
        : Data(reinterpret_cast<const Byte *>(aBytes.constData())), Size(aBytes.size())
    {
    }
    TByteView(const void *aData, Int64 aSize) : Data(static_cast<const Byte *>(aData)), Size(aData ? aSize : 0) {}

    const Byte *Data;
    Int64 Size;
};

// A stored message record as the server lists it (28 bytes, then the content).
struct TRSIPM
{
    Cardinal allSize = 0; // bytes after this word: 24 + the content length
    Cardinal SerID = 0;
    Cardinal NumID = 0;
    Cardinal SenderID = 0;
    Cardinal mType = 0;
    Cardinal timeRecv = 0;
    Cardinal timeAlive = 0;
};

// An optional 9-byte field at the end of some records: a kind byte and two cardinals.
struct TRefTrailer
{
    Byte Kind = 0;
    Cardinal Value1 = 0;
    Cardinal Value2 = 0;
};

// Readers of a received buffer at the caller's position, which each read advances. A field
// that would run past the end of the buffer raises EKYTFormatError and leaves the position.
Byte BufReadByte(TByteView aBuf, Int64 &aPos);
Cardinal BufReadCrd(TByteView aBuf, Int64 &aPos);
Cardinal BufReadID(TByteView aBuf, Int64 &aPos);
Integer BufReadInt(TByteView aBuf, Int64 &aPos);
Cardinal BufReadLongWord(TByteView aBuf, Int64 &aPos);
QUuid BufReadGuid(TByteView aBuf, Int64 &aPos);
TRSIPM BufReadSIPMRec(TByteView aBuf, Int64 &aPos);
// A 32-bit length and that many bytes read as a wire text. A length above aLimit or beyond
// the end of the buffer raises EKYTFormatError "Длина строки превышает максимальное значение".
QString BufReadSizedStr(TByteView aBuf, Int64 &aPos, Int64 aLimit);
// Reads the trailer only when at least 9 bytes remain before aSize; otherwise it is all
// zero and the position stays. Never raises.
TRefTrailer BufReadRefTrailer(TByteView aBuf, Int64 &aPos, Int64 aSize);
void WriteRefTrailer(TKYTMsgStream &aStream, const TRefTrailer &aTrailer);
// Kind 2 or 3 with both values non-zero; false for no trailer.
bool IsRefTrailerValid(const TRefTrailer *aTrailer);

// Reads a source stream in chunks.
class TBufStream
{
public:
    // The chunk is the smaller of aBufferChunkSize and the source's size.
    TBufStream(TStream *aSourceStream, Integer aBufferChunkSize);

    // Unread bytes of the chunk plus the source's bytes after its position.
    Int64 CountAvailable();
    // False when fewer than aCount bytes are available in all; otherwise refills a used-up
    // chunk and returns true.
    bool getIsAvaliable(Int64 aCount);
    // Copies aCount bytes to aWriteToSource and returns aCount; -1 (nothing copied) when
    // fewer are available.
    Int64 ReadTo(TStream &aWriteToSource, Int64 aCount);

private:
    void Refill();

    TStream *FSourceStream;
    Integer FBufPosition = 0;
    Integer FBufSize = 0;
    QByteArray FBuffer;
};
