/*
 * Deflates a buffer into one zlib stream and inflates such a stream under a size cap given by the
 * caller. Both directions clear aOut first, build the result in a local array and hand it over
 * only on success, so a caller gets the whole content or nothing.
 */
#include "platform/Compression.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

bool ZlibCompress(const void *aData, size_t aSize, QByteArray &aOut)
{
    aOut.clear();
    // QByteArray is sized by int here; half of INT_MAX leaves room for what compressBound adds.
    if (aSize > static_cast<size_t>(INT_MAX / 2))
        return false;
    // The worst-case size lets one compress2 call suffice; compress2 then overwrites bound with
    // the real length.
    uLongf bound = compressBound(static_cast<uLong>(aSize));
    QByteArray out(static_cast<int>(bound), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &bound, static_cast<const Bytef *>(aData),
                  static_cast<uLong>(aSize), Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    out.truncate(static_cast<int>(bound));
    aOut = out;
    return true;
}

TInflateResult ZlibInflate(const void *aData, size_t aSize, size_t aMaxOut, QByteArray &aOut)
{
    aOut.clear();
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return TInflateResult::irCorrupt;
    QByteArray out;
    const size_t cap = std::min<size_t>(aMaxOut, static_cast<size_t>(INT_MAX - 1));
    const auto *in = static_cast<const Bytef *>(aData);
    size_t inLeft = aSize;
    char chunk[65536];
    int rc = Z_OK;
    TInflateResult result = TInflateResult::irCorrupt;
    for (;;) {
        // avail_in is 32 bits wide, so larger inputs go in piecewise.
        const uInt feed = static_cast<uInt>(std::min<size_t>(inLeft, UINT_MAX));
        zs.next_in = const_cast<Bytef *>(in);
        zs.avail_in = feed;
        zs.next_out = reinterpret_cast<Bytef *>(chunk);
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        const size_t used = feed - zs.avail_in;
        in += used;
        inLeft -= used;
        const size_t produced = sizeof chunk - zs.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && produced > 0))
            break;
        // Checked before appending, so out never outgrows the cap; content of exactly cap bytes
        // still passes.
        if (static_cast<size_t>(out.size()) + produced > cap) {
            result = TInflateResult::irTooLarge;
            break;
        }
        out.append(chunk, static_cast<int>(produced));
        if (rc == Z_STREAM_END) {
            result = TInflateResult::irOk;
            break;
        }
        if (produced == 0 && used == 0)
            break; // input exhausted before the end of the stream
    }
    inflateEnd(&zs);
    if (result == TInflateResult::irOk)
        aOut = out;
    return result;
}
