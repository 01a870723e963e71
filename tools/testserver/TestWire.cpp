/*
 * Writes and reads 32-bit words by shifting single bytes, so the result does not depend on the
 * host's byte order.
 */
#include "TestWire.h"

namespace kyttest {

TFrame &TFrame::Byte(uint8_t aValue)
{
    FData.append(static_cast<char>(aValue));
    return *this;
}

TFrame &TFrame::U32(uint32_t aValue)
{
    for (int i = 0; i < 4; ++i)
        FData.append(static_cast<char>((aValue >> (8 * i)) & 0xFF));
    return *this;
}

TFrame &TFrame::Bytes(const QByteArray &aValue)
{
    FData.append(aValue);
    return *this;
}

// The length has the low 31 bits: three flagged bytes give 0x80000003, sent as 03 00 00 80.
TFrame &TFrame::Sized(const QByteArray &aValue, bool aCompressedFlag)
{
    uint32_t word = static_cast<uint32_t>(aValue.size());
    if (aCompressedFlag)
        word |= 0x80000000u;
    return U32(word).Bytes(aValue);
}

// Goes from the highest byte down: 01 02 00 00 gives 513. All four bytes must lie inside aData.
uint32_t GetU32(const QByteArray &aData, int aOffset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(aData.at(aOffset + i));
    return value;
}

int32_t GetI32(const QByteArray &aData, int aOffset)
{
    return static_cast<int32_t>(GetU32(aData, aOffset));
}

} // namespace kyttest
