// Message texts, notes and code blocks come from other users: cutting, plain-text reduction,
// style tags and code highlighting must take any text without crashing or looping, and
// highlighting must keep the code, add no tag but its style switches and stay a small
// multiple of the code (a switch of four characters before a token, white space added by the
// JSON re-indent at most four times the code).
#include "SDK/BBCodeStyleRec.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr size_t kLargeInput = 64 * 1024;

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
    qsizetype pos = 0;
    while (pos < aHighlighted.size()) {
        QStringView tag;
        QStringView plain;
        const qsizetype before = pos;
        CutNextBBTagAt(aHighlighted, pos, 0, plain, tag);
        if (pos <= before)
            __builtin_trap();
        if (IsBBCodeTag(tag.toString()))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const int limit = size > 0 ? data[0] % 40 : 0;

    // Cutting walks a position: the pieces put back together are the text.
    TBBCodeStyleRec style;
    InitBBCodeStyle(style);
    qsizetype pos = 0;
    qsizetype rebuilt = 0;
    while (pos < input.size()) {
        const qsizetype before = pos;
        QStringView tag;
        QStringView plain;
        const bool found = CutNextBBTagAt(input, pos, limit, plain, tag);
        if (pos <= before)
            __builtin_trap();
        rebuilt += plain.size() + (found ? tag.size() + 2 : 0);
        const QString t = tag.toString();
        ApplyBBCodeStyleTag(t, style, bbsAll);
        ParseBBColor(BBTagValue(t), clBlack);
    }
    if (rebuilt != input.size())
        __builtin_trap();
    // The one-cut form agrees with the walk on the first piece.
    if (!input.isEmpty()) {
        QString text = input;
        QString tag;
        QString plain;
        CutNextBBTag(text, tag, limit, plain);
        qsizetype at = 0;
        QStringView tagView;
        QStringView plainView;
        CutNextBBTagAt(input, at, limit, plainView, tagView);
        if (plain != plainView || tag != tagView || text != QStringView(input).mid(at))
            __builtin_trap();
    }
    // A text of megabytes (a flood a peer may send) is checked once by each kind of pass: the
    // whole reduction, one cut and one highlighter picked by its first byte, so it runs in
    // seconds; small texts, where the fuzzer's finds are, go through every length and language.
    const bool large = size > kLargeInput;
    const std::vector<int> maxes = large ? std::vector<int>{0, limit} : std::vector<int>{0, limit, 1, 4, 13};
    for (int max : maxes)
        for (bool flatten : {false, true}) {
            const QString plain = BBCodeToPlainText(input, max, flatten);
            // Flattening may turn each character of a cut text into two.
            if (max >= 1 && plain.size() > 2 * max + 3)
                __builtin_trap();
        }
    IsBBCodeTextBlank(input);
    if (FixBBCodeBrackets(EscapeBBCodeBrackets(input)) != input)
        __builtin_trap();

    static const char *const kLanguages[] = {"php", "java", "pas", "xml", "json", "ini", "bbcode"}; // static: constant
    const size_t languageCount = sizeof(kLanguages) / sizeof(kLanguages[0]);
    for (size_t l = 0; l < languageCount; ++l) {
        if (large && l != data[0] % languageCount)
            continue;
        QString lang = QString::fromLatin1(kLanguages[l]);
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
        if (code.size() > 8 * EscapeBBCodeBrackets(input).size() + 8192)
            __builtin_trap();
        CheckOnlySwitches(code);
        if (lang == QLatin1String("php") || lang == QLatin1String("java") || lang == QLatin1String("pas")
            || lang == QLatin1String("xml")) {
            if (FixBBCodeBrackets(WithoutSwitches(code)) != input)
                __builtin_trap();
        }
    }
    return 0;
}
