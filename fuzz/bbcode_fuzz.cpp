// Message texts, notes and code blocks come from other users: cutting, plain-text reduction,
// style tags and code highlighting must take any text without crashing or looping, and
// highlighting must keep the code and add no tag but its style switches.
#include "SDK/BBCodeStyleRec.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

// The highlighted code without its "[sN]" switches.
QString WithoutSwitches(const QString &aText)
{
    QString out;
    const qsizetype n = aText.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (aText[i] == QLatin1Char('[') && i + 2 < n && aText[i + 1] == QLatin1Char('s') && aText[i + 2].isDigit()) {
            qsizetype j = i + 2;
            while (j < n && aText[j].isDigit())
                ++j;
            if (j < n && aText[j] == QLatin1Char(']')) {
                i = j;
                continue;
            }
        }
        out += aText[i];
    }
    return out;
}

void CheckOnlySwitches(const QString &aHighlighted)
{
    QString text = aHighlighted;
    while (!text.isEmpty()) {
        QString tag;
        QString plain;
        const qsizetype before = text.size();
        CutNextBBTag(text, tag, 0, plain);
        if (text.size() >= before)
            __builtin_trap();
        if (IsBBCodeTag(tag))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const int limit = size > 0 ? data[0] % 40 : 0;

    QString text = input;
    TBBCodeStyleRec style;
    InitBBCodeStyle(style);
    while (!text.isEmpty()) {
        const qsizetype before = text.size();
        QString tag;
        QString plain;
        CutNextBBTag(text, tag, limit, plain);
        if (text.size() >= before)
            __builtin_trap();
        ApplyBBCodeStyleTag(tag, style, bbsAll);
        ParseBBColor(BBTagValue(tag), clBlack);
    }
    for (int max : {0, limit, 1, 4, 13})
        for (bool flatten : {false, true}) {
            const QString plain = BBCodeToPlainText(input, max, flatten);
            // Flattening may turn each character of a cut text into two.
            if (max >= 1 && plain.size() > 2 * max + 3)
                __builtin_trap();
        }
    IsBBCodeTextBlank(input);
    if (FixBBCodeBrackets(EscapeBBCodeBrackets(input)) != input)
        __builtin_trap();

    for (const char *language : {"php", "java", "pas", "xml", "json", "ini", "bbcode"}) {
        QString lang = QString::fromLatin1(language);
        QString palette;
        QString code = input;
        if (!HighlightCodeBlock(lang, palette, code))
            __builtin_trap();
        if (lang == QLatin1String("BBCode")) {
            // The known tags of the source are shown bold, nothing else is added.
            code.remove(QLatin1String("[b]")).remove(QLatin1String("[/b]"));
            if (FixBBCodeBrackets(code) != input)
                __builtin_trap();
            continue;
        }
        CheckOnlySwitches(code);
        if (lang == QLatin1String("php") || lang == QLatin1String("java") || lang == QLatin1String("pas")
            || lang == QLatin1String("xml")) {
            if (FixBBCodeBrackets(WithoutSwitches(code)) != input)
                __builtin_trap();
        }
    }
    return 0;
}
