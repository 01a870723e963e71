// Reading an old RTF note of 1 MB into BBCode ("ours": the colour table, every token, the
// style words translated, the body text written), against a plain scan of the same
// characters that only skips control words and braces and copies the rest ("baseline").
// Goal: baseline / ours at least 0.7. The baseline writes less: no tags for the style
// words (bold, italic, underline, sizes, colours from the colour table), and hex and "\u"
// escapes copied as they stand instead of decoded to their letters (code page 1251,
// Unicode); ours writes them because an old note must open with its Cyrillic text, its
// bold and its colours.
#include "ZUD/Marks/Data/RtfBBCode.h"

#include <benchmark/benchmark.h>

namespace {

const QString &RtfMegabyte()
{
    static const QString text = [] { // static: constant
        QString rtf = QStringLiteral("{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil\\fcharset204 Tahoma;}}\r\n"
                                     "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green128\\blue0;}\r\n"
                                     "\\viewkind4\\uc1\\pard\\f0\\fs20 ");
        const QString pieces[] = {
            QStringLiteral("\\b \\'c7\\'e0\\'ff\\'e2\\'ea\\'e0\\b0  client order, \\i call back\\i0\\par\r\n"),
            QStringLiteral("\\cf1 red text\\cf0  and \\cf2\\ul green\\ulnone\\cf0  words \\fs24 larger\\fs20\\par\r\n"),
            QStringLiteral("\\u1055?\\u1088?\\u1080? plain text of the note goes on here for a while {\\*\\x skip}\\par\r\n"),
        };
        int i = 0;
        while (rtf.size() < 1024 * 1024)
            rtf += pieces[i++ % 3];
        rtf += QLatin1Char('}');
        return rtf;
    }();
    return text;
}

// Skips control words and braces, copies every other character.
QString PlainRtfScan(const QString &aRtf)
{
    QString out;
    out.reserve(aRtf.size() / 2);
    const qsizetype n = aRtf.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = aRtf[i];
        if (c == QLatin1Char('{') || c == QLatin1Char('}'))
            continue;
        if (c == QLatin1Char('\\')) {
            ++i;
            while (i < n && aRtf[i] != QLatin1Char(' ') && aRtf[i] != QLatin1Char('\\') && aRtf[i] != QLatin1Char('{')
                   && aRtf[i] != QLatin1Char('}'))
                ++i;
            if (i < n && aRtf[i] != QLatin1Char(' '))
                --i;
            continue;
        }
        out += c;
    }
    return out;
}

void BM_RtfToBBCodeOurs(benchmark::State &state)
{
    const QString &rtf = RtfMegabyte();
    for (auto _ : state)
        benchmark::DoNotOptimize(RTFToBBCode(rtf));
    state.SetBytesProcessed(state.iterations() * rtf.size());
}

void BM_RtfToBBCodeBaseline(benchmark::State &state)
{
    const QString &rtf = RtfMegabyte();
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainRtfScan(rtf));
    state.SetBytesProcessed(state.iterations() * rtf.size());
}

} // namespace

BENCHMARK(BM_RtfToBBCodeOurs)->Name("BM_RtfToBBCode1MB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtfToBBCodeBaseline)->Name("BM_RtfToBBCode1MB/baseline")->Unit(benchmark::kMillisecond);
