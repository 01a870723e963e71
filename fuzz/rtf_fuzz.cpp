// Old notes are RTF documents from the user's other machines and files: the reader and its
// colour table must take any text (up to 16 MB) without crashing, recursing or growing out
// of bounds, and write only text it was given and its own tags.
#include "ZUD/Marks/Data/RtfBBCode.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    if (aSize > 16 * 1024 * 1024)
        return 0;
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));
    const QStringList colors = ParseRTFColorTable(input);
    if (colors.size() > kRtfMaxColors)
        __builtin_trap();
    for (const QString &c : colors)
        if (c.size() != 7 || !c.startsWith(QLatin1Char('#')))
            __builtin_trap();
    const QString bb = RTFToBBCode(input);
    // Each input character yields a bounded amount of output: the longest is a colour word
    // of four characters that closes and opens a tag ("[/color][color=#RRGGBB]").
    if (bb.size() > 8 * input.size() + 64)
        __builtin_trap();
    // The same text read as Latin-1 (every byte one character) is read as well.
    RTFToBBCode(QString::fromLatin1(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize)));
    return 0;
}
