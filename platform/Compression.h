#pragma once
// zlib streams (RFC 1950: header, deflate data, Adler-32 checksum) as the server protocol
// uses them for large buffers. Inflating always runs under a size cap, so that a small
// hostile input cannot make us allocate without bound.
#include <QByteArray>

#include <cstddef>

// Deflates aData at zlib's default level into one zlib stream. False (aOut empty) when the
// compressor fails.
bool ZlibCompress(const void *aData, size_t aSize, QByteArray &aOut);

enum class TInflateResult {
    irOk,        // aOut holds the whole inflated content
    irCorrupt,   // not a complete, valid zlib stream
    irTooLarge,  // the content would exceed the cap
};

// Inflates one zlib stream. Bytes after the end of the stream are ignored. aOut is empty
// unless the result is irOk.
TInflateResult ZlibInflate(const void *aData, size_t aSize, size_t aMaxOut, QByteArray &aOut);
