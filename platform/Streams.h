#pragma once
// Byte streams for the VCL-style classes: a stream with a 64-bit position and
// size, and a growable memory stream. Reads past the end return fewer bytes; writes past
// the end grow the stream.
#include "platform/SysUtils.h"
#include "platform/WinTypes.h"

#include <QByteArray>

class EReadError : public Exception
{
public:
    using Exception::Exception;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream
{
public:
    virtual ~TStream() = default;

    // Reads up to aCount bytes; returns how many were read.
    virtual Int64 Read(void *aBuffer, Int64 aCount) = 0;
    // Writes aCount bytes; returns how many were written.
    virtual Int64 Write(const void *aBuffer, Int64 aCount) = 0;
    // Moves the position; returns the new position. A position past the end is allowed.
    virtual Int64 Seek(Int64 aOffset, TSeekOrigin aOrigin) = 0;
    virtual Int64 Size();
    virtual void SetSize(Int64 aSize) = 0;

    Int64 Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(Int64 aPos) { Seek(aPos, TSeekOrigin::soBeginning); }

    // Reads exactly aCount bytes or raises EReadError.
    void ReadBuffer(void *aBuffer, Int64 aCount);
    // Writes exactly aCount bytes or raises EInOutError.
    void WriteBuffer(const void *aBuffer, Int64 aCount);
    void WriteBytes(const QByteArray &aBytes) { WriteBuffer(aBytes.constData(), aBytes.size()); }
    // Copies aCount bytes from aSource's position; aCount 0 copies the whole of aSource
    // from its start. Returns the number copied.
    Int64 CopyFrom(TStream &aSource, Int64 aCount);
};

class TMemoryStream : public TStream
{
public:
    Int64 Read(void *aBuffer, Int64 aCount) override;
    Int64 Write(const void *aBuffer, Int64 aCount) override;
    Int64 Seek(Int64 aOffset, TSeekOrigin aOrigin) override;
    Int64 Size() override { return FData.size(); }
    void SetSize(Int64 aSize) override;

    void Clear();
    // The stream's bytes (valid until the next write or resize).
    const char *Memory() const { return FData.constData(); }
    char *Memory() { return FData.data(); }
    const QByteArray &Bytes() const { return FData; }

protected:
    QByteArray FData;
    Int64 FPosition = 0;
};
