// Sound files come from the user's disk: any bytes must parse without harm, the sound data
// found must lie inside the file, and a playable format must give whole pieces of at most
// 1900 bytes.
#include "ZUD/Telephony/Data/WaveFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray file = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    TWaveFileInfo info;
    QString error;
    if (!ParseWaveFile(file, info, error)) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    if (info.DataOffset < 0 || info.DataSize < 0 || info.DataOffset + info.DataSize > file.size())
        std::abort();
    const int piece = WavePieceSize(info.BytesPerSecond, info.BlockAlign);
    if (piece <= 0 || piece > 1900 || piece % info.BlockAlign != 0)
        std::abort();
    qint64 sum = 0;
    for (qsizetype i = 0; i < info.DataSize; ++i)
        sum += static_cast<uchar>(file[info.DataOffset + i]);
    return sum < 0 ? 1 : 0;
}
