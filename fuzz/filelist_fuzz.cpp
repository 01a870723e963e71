// The file block at the end of a message comes from other users' clients: any text must
// give a list (or none) without crashing, and the text may only lose its end.
#include "SDK/OneFileInfo.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QString text = input;
    const TOneFileInfoList files = GetFilesFromMessage(text);
    if (!input.startsWith(text))
        __builtin_trap();
    for (const TOneFileInfo &f : files) {
        if (f.FileName().isEmpty() || (f.FileUrl().isEmpty() && f.FileInfoUrl().isEmpty()))
            __builtin_trap();
        FormatFileSizeShort(f.FileSize());
    }
    // What is left may end with another block: reading goes on the same way.
    QString rest = text;
    GetFilesFromMessage(rest);
    if (!text.startsWith(rest))
        __builtin_trap();
    return 0;
}
