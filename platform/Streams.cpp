/*
 * Builds the exact-count and copying routines of a stream on its virtual Read, Write and Seek, and
 * keeps a memory stream in one byte array. A short transfer becomes an exception in ReadBuffer and
 * WriteBuffer, and CopyFrom relies on that for each block. The memory stream's calls share one
 * position, which may stand past the end until a write fills the gap.
 */
#include "platform/Streams.h"

#include <algorithm>
#include <cstring>

Int64 TStream::Size()
{
    // Finding the end moves the position, so it is noted first and put back afterwards.
    const Int64 pos = Seek(0, TSeekOrigin::soCurrent);
    const Int64 size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

void TStream::ReadBuffer(void *aBuffer, Int64 aCount)
{
    if (aCount > 0 && Read(aBuffer, aCount) != aCount)
        throw EReadError(QStringLiteral("Stream read error"));
}

void TStream::WriteBuffer(const void *aBuffer, Int64 aCount)
{
    if (aCount > 0 && Write(aBuffer, aCount) != aCount)
        throw EInOutError(QStringLiteral("Stream write error"));
}

Int64 TStream::CopyFrom(TStream &aSource, Int64 aCount)
{
    if (aCount == 0) {
        aSource.SetPosition(0);
        aCount = aSource.Size();
    }
    char buf[65536];
    Int64 done = 0;
    // 150000 bytes go as 65536, 65536 and 18928. If the source runs short, ReadBuffer raises and
    // the blocks already written stay in the target.
    while (done < aCount) {
        const Int64 n = std::min<Int64>(aCount - done, sizeof buf);
        aSource.ReadBuffer(buf, n);
        WriteBuffer(buf, n);
        done += n;
    }
    return done;
}

Int64 TMemoryStream::Read(void *aBuffer, Int64 aCount)
{
    if (aCount <= 0 || FPosition >= FData.size())
        return 0;
    const Int64 n = std::min<Int64>(aCount, FData.size() - FPosition);
    std::memcpy(aBuffer, FData.constData() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

Int64 TMemoryStream::Write(const void *aBuffer, Int64 aCount)
{
    if (aCount <= 0)
        return 0;
    const Int64 end = FPosition + aCount;
    if (end > FData.size()) {
        const Int64 old = FData.size();
        // With 10 bytes held and the position at 15, writing 4 makes the size 19; resize leaves
        // the new bytes unset, so 10 to 14 are zeroed here.
        FData.resize(end);
        if (FPosition > old) // a gap left by a seek past the end reads as zeros
            std::memset(FData.data() + old, 0, static_cast<size_t>(FPosition - old));
    }
    std::memcpy(FData.data() + FPosition, aBuffer, static_cast<size_t>(aCount));
    FPosition = end;
    return aCount;
}

Int64 TMemoryStream::Seek(Int64 aOffset, TSeekOrigin aOrigin)
{
    Int64 base = 0;
    if (aOrigin == TSeekOrigin::soCurrent)
        base = FPosition;
    else if (aOrigin == TSeekOrigin::soEnd)
        base = FData.size();
    // A target before the start becomes 0; one past the end is kept and the data does not grow
    // yet.
    FPosition = std::max<Int64>(0, base + aOffset);
    return FPosition;
}

void TMemoryStream::SetSize(Int64 aSize)
{
    const Int64 old = FData.size();
    FData.resize(std::max<Int64>(0, aSize));
    if (aSize > old)
        std::memset(FData.data() + old, 0, static_cast<size_t>(aSize - old));
    if (FPosition > FData.size())
        FPosition = FData.size();
}

void TMemoryStream::Clear()
{
    FData.clear();
    FPosition = 0;
}
