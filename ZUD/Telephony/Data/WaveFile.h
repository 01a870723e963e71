#pragma once
// The RIFF WAVE reader of the sound player: finds the format and the sound data of a file
// held in memory. Files come from outside (the user's ring sounds), so every size is checked
// against what is there.
#include "platform/AudioDevices.h"

#include <QByteArray>
#include <QString>

// The largest sound file the player reads.
constexpr qint64 kMaxWaveFileSize = 64 * 1024 * 1024;

struct TWaveFileInfo
{
    TWaveFormat Format;
    int BytesPerSecond = 0;
    int BlockAlign = 0;
    // Where the sound data starts and how many bytes of it the file holds (a declared size
    // past the end of the file is cut to what is there).
    qsizetype DataOffset = 0;
    qsizetype DataSize = 0;
};

// Reads the chunks of aFile; false with a reason in aError when it has no playable linear PCM
// format (8 or 16 bit, 1 to 8 channels) or no sound data.
bool ParseWaveFile(const QByteArray &aFile, TWaveFileInfo &aInfo, QString &aError);

// The size of the pieces a stream is played or captured in: aDurationMs of sound (bytes per
// second rounded to bytes per millisecond), or two blocks when a block is at least that; at
// most 1900 bytes, and whole blocks.
int WavePieceSize(int aBytesPerSecond, int aBlockAlign, int aDurationMs = 20);
