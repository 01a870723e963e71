#pragma once
// The test server's own reading and writing of protocol fields: little-endian words put
// together and taken apart byte by byte, independently of the client's message stream, so
// that a misreading of the layout on one side is not mirrored on the other.
#include <QByteArray>

#include <cstdint>

namespace kyttest {

// Builds the plain bytes of one frame.
class TFrame
{
public:
    TFrame &Byte(uint8_t aValue);
    TFrame &U32(uint32_t aValue);
    TFrame &I32(int32_t aValue) { return U32(static_cast<uint32_t>(aValue)); }
    TFrame &Bytes(const QByteArray &aValue);
    // A sized buffer: the 32-bit length word and the bytes; aCompressedFlag sets the high
    // bit of the word (the bytes are then the zlib stream).
    TFrame &Sized(const QByteArray &aValue, bool aCompressedFlag = false);
    const QByteArray &Data() const { return FData; }

private:
    QByteArray FData;
};

uint32_t GetU32(const QByteArray &aData, int aOffset);
int32_t GetI32(const QByteArray &aData, int aOffset);

} // namespace kyttest
