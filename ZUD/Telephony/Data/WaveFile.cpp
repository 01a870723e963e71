/*
 * Checks the header of a RIFF WAVE file held in memory and sizes the pieces its sound is streamed
 * in. ParseWaveFile walks the chunks from the start, hands the format chunk to ReadFormat and
 * stops at the sound data, so a format that follows the data is not found. WavePieceSize works
 * from plain numbers and keeps no state.
 */
#include "ZUD/Telephony/Data/WaveFile.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxPieceSize = 1900;

// Neither reader checks bounds: the chunk loop and the size test in ReadFormat make sure the bytes
// are there first.
quint32 U32At(const QByteArray &aData, qsizetype aPos) { return qFromLittleEndian<quint32>(aData.constData() + aPos); }
quint16 U16At(const QByteArray &aData, qsizetype aPos) { return qFromLittleEndian<quint16>(aData.constData() + aPos); }

bool ReadFormat(const QByteArray &aFile, qsizetype aPos, quint32 aSize, TWaveFileInfo &aInfo, QString &aError)
{
    if (aSize < 16 || aSize > static_cast<quint64>(aFile.size() - aPos)) {
        aError = QStringLiteral("the format chunk is %1 bytes").arg(aSize);
        return false;
    }
    const int tag = U16At(aFile, aPos);
    const int channels = U16At(aFile, aPos + 2);
    const quint32 rate = U32At(aFile, aPos + 4);
    const quint32 bytesPerSecond = U32At(aFile, aPos + 8);
    const int blockAlign = U16At(aFile, aPos + 12);
    const int bits = U16At(aFile, aPos + 14);
    // 1 is PCM; 0xFFFE is the extensible header, whose sub-format is PCM in every file the
    // player can play (its sample layout is the same).
    if (tag != 1 && tag != 0xFFFE) {
        aError = QStringLiteral("format %1 is not linear PCM").arg(tag);
        return false;
    }
    // The two derived fields must agree with the others: 44100 Hz, 2 channels and 16 bits need a
    // block of 4 and 176400 bytes per second. The limits keep the largest rate at 6144000, which
    // fits an int.
    if (channels < 1 || channels > 8 || (bits != 8 && bits != 16) || rate < 1000 || rate > 384000 ||
        blockAlign != channels * bits / 8 || bytesPerSecond != rate * static_cast<quint32>(blockAlign)) {
        aError = QStringLiteral("unsupported PCM format (%1 Hz, %2 channels, %3 bits)").arg(rate).arg(channels).arg(bits);
        return false;
    }
    aInfo.Format = TWaveFormat{static_cast<int>(rate), channels, bits};
    aInfo.BytesPerSecond = static_cast<int>(bytesPerSecond);
    aInfo.BlockAlign = blockAlign;
    return true;
}

} // namespace

bool ParseWaveFile(const QByteArray &aFile, TWaveFileInfo &aInfo, QString &aError)
{
    aInfo = TWaveFileInfo();
    aError.clear();
    bool haveFormat = false;
    bool haveData = false;
    qsizetype pos = 0;
    while (aFile.size() - pos >= 8) {
        const QByteArray id = aFile.mid(pos, 4);
        pos += 4;
        // "WAVE" is a bare id with no size after it, so only 4 bytes are consumed: RIFF at 0, WAVE
        // at 8, the next chunk at 12.
        if (id == "WAVE")
            continue;
        const quint32 size = U32At(aFile, pos);
        pos += 4;
        if (id == "data") {
            haveData = true;
            aInfo.DataOffset = pos;
            aInfo.DataSize = static_cast<qsizetype>(std::min<quint64>(size, static_cast<quint64>(aFile.size() - pos)));
            break;
        }
        // The other chunks lie inside RIFF, so its size is not skipped.
        if (id == "RIFF")
            continue;
        if (id == "fmt ") {
            if (!ReadFormat(aFile, pos, size, aInfo, aError))
                return false;
            haveFormat = true;
        }
        if (size > static_cast<quint64>(aFile.size() - pos))
            break;
        pos += size;
    }
    if (!haveFormat) {
        aError = QStringLiteral("no format chunk");
        return false;
    }
    if (!haveData) {
        aError = QStringLiteral("no sound data");
        return false;
    }
    return true;
}

int WavePieceSize(int aBytesPerSecond, int aBlockAlign, int aDurationMs)
{
    int size = static_cast<int>(std::lround(aBytesPerSecond / 1000.0)) * aDurationMs;
    if (aBlockAlign >= size)
        size = 2 * aBlockAlign;
    // 176400 bytes per second give 176 * 20 = 3520, cut to 1900. With blocks of 6 bytes, 1900 then
    // drops to 1896.
    size = std::min(size, kMaxPieceSize);
    if (aBlockAlign > 0)
        size -= size % aBlockAlign;
    return std::max(size, 0);
}
