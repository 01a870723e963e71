// The RTF reader of old notes: the style words it keeps, the body-only text, escapes of the
// Cyrillic code page and of Unicode, and hostile documents read in one pass.
#include "ZUD/Marks/Data/NoteLinkRec.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/Data/RtfBBCode.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// One document for both the converter and the colour table test. The font name and the raw line
// breaks must not reach the text. The leading semicolon in the colour table is an entry of its
// own, so red is number 1.
const char *const kNoteRtf = "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil\\fcharset204 Tahoma;}}\r\n"
                             "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
                             "\\viewkind4\\uc1\\pard\\f0\\fs24\\b Hi\\b0\\par\r\n"
                             "\\cf1 red\\cf0\\par\r\n}";

struct TRtfCase
{
    // Printed when the case fails, since the RTF itself is hard to read.
    const char *Name;
    QString Rtf;
    QString BBCode;
};

} // namespace

TEST(RtfBBCodeTest, ConvertsTheKeptStylesAndTextOfTheBody)
{
    const QString crlf = QStringLiteral("\r\n");
    const TRtfCase cases[] = {
        {"font and colour tables", QString::fromLatin1(kNoteRtf),
         QStringLiteral("[size=12][b]Hi[/b]") + crlf + QStringLiteral("[color=#FF0000]red[/color][/size]")},
        {"a second size closes the first", QStringLiteral("{\\rtf1\\fs24 a\\fs20 b}"),
         QStringLiteral("[size=12]a[/size][size=10]b[/size]")},
        {"a trailing paragraph leaves no empty line", QStringLiteral("{\\rtf1 x\\par\\par}"), QStringLiteral("x") + crlf},
        {"hex escape of the code page", QStringLiteral("{\\rtf1 \\'cf\\'f0\\'e8}"), QStringLiteral(u"При")},
        {"unicode escape outside the code page stays itself", QStringLiteral("{\\rtf1 \\u8364?\\u-3913?x}"),
         QStringLiteral(u"€\uF0B7x")},
        {"unicode stand-in as a hex escape", QStringLiteral("{\\rtf1 \\u1055\\'cf!}"), QStringLiteral(u"П!")},
        {"unreadable unicode takes the stand-in", QStringLiteral("{\\rtf1 \\u-x}"), QStringLiteral("x")},
        {"symbol escapes", QStringLiteral("{\\rtf1 a\\{b\\}c\\\\d}"), QStringLiteral("a{b}c\\d")},
        {"italic underline strike", QStringLiteral("{\\rtf1 \\i a\\i0\\ul b\\ulnone\\ul c\\ul0\\strike d\\strike0}"),
         QStringLiteral("[i]a[/i][u]b[/u][u]c[/u][s]d[/s]")},
        {"background colour and a colour beyond the table",
         QStringLiteral("{\\rtf1{\\colortbl;\\red0\\green255\\blue0;}\\highlight1 g\\highlight0\\cf7 x}"),
         QStringLiteral("[bgcolor=#00FF00]g[/bgcolor][color=]x[/color]")},
        {"an unmatched colour end", QStringLiteral("{\\rtf1 \\cf0 a}"), QStringLiteral("[/color]a")},
        {"nested groups and tabs are not text", QStringLiteral("{\\rtf1 a{\\*\\generator Pad;}\tb\r\nc}"),
         QStringLiteral("abc")},
        {"binary data is skipped", QStringLiteral("{\\rtf1 a\\bin3 xyzb}"), QStringLiteral("ab")},
        {"an unterminated binary run ends the text", QStringLiteral("{\\rtf1 a\\bin99999 xyz"), QStringLiteral("a")},
        {"unknown words are dropped", QStringLiteral("{\\rtf1\\pard\\sa200\\fsx\\cfpat2 t}"), QStringLiteral("t")},
        {"nothing at depth zero", QStringLiteral("plain"), QString()},
    };
    for (const TRtfCase &c : cases)
        EXPECT_EQ(RTFToBBCode(c.Rtf), c.BBCode) << c.Name;
}

TEST(RtfBBCodeTest, ReadsTheColourTable)
{
    // The empty first entry reads as black and keeps its place, so that the numbers in \cf match
    // the list's indexes.
    EXPECT_EQ(ParseRTFColorTable(QString::fromLatin1(kNoteRtf)),
              (QStringList{QStringLiteral("#000000"), QStringLiteral("#FF0000")}));
    EXPECT_TRUE(ParseRTFColorTable(QStringLiteral("{\\rtf1 x}")).isEmpty());
    // Component names are read in either case, 18 becomes 12 in hex, and 999 is limited to 255. A
    // component without a number counts as 0, and the last entry is kept although no semicolon
    // ends it.
    EXPECT_EQ(ParseRTFColorTable(QStringLiteral("{\\colortbl\\RED18\\green999; \\blue x;\\red1\\green2\\blue171}")),
              (QStringList{QStringLiteral("#12FF00"), QStringLiteral("#000000"), QStringLiteral("#0102AB")}));
}

TEST(RtfBBCodeTest, HostileDocumentsAreReadInOnePassWithBoundedMemory)
{
    // Groups nested 100,000 deep with text at the bottom: no recursion, nothing written.
    const QString deep = QString(100000, QLatin1Char('{')) + QStringLiteral("x") + QString(100000, QLatin1Char('}'));
    // Only text at depth one is body text, so the x at the bottom is dropped.
    EXPECT_TRUE(RTFToBBCode(deep).isEmpty());
    // A colour table of 100,000 entries is cut at the cap.
    QString table = QStringLiteral("{\\rtf1{\\colortbl");
    for (int i = 0; i < 100000; ++i)
        table += QStringLiteral("\\red1;");
    table += QStringLiteral("}\\cf4096 a\\cf4097 b}");
    EXPECT_EQ(ParseRTFColorTable(table).size(), kRtfMaxColors);
    // Both numbers lie within the 100,000 entries written but beyond those kept, so each gives an
    // empty colour, and the second closes the first.
    EXPECT_EQ(RTFToBBCode(table), QStringLiteral("[color=]a[/color][color=]b[/color]"));
    // 16 MB of body text comes out as that text.
    const QString big = QStringLiteral("{") + QString(16 * 1024 * 1024, QLatin1Char('a')) + QStringLiteral("}");
    EXPECT_EQ(RTFToBBCode(big).size(), 16 * 1024 * 1024);
    // Cut-off escapes at the very end.
    for (const char *tail : {"\\", "\\'", "\\'4", "\\u", "\\u-", "\\u12", "\\bin"})
        EXPECT_NO_THROW(RTFToBBCode(QStringLiteral("{") + QLatin1String(tail))) << tail;
    // A lone backslash at the end stays as text, and a group that is never closed still gives its
    // text.
    EXPECT_EQ(RTFToBBCode(QStringLiteral("{a\\")), QStringLiteral("a\\"));
}

// Reading is lenient and writing is not: a missing field or final bar is accepted, but the text
// written back has both bars. The kind is matched with its exact case, so "File" is unknown,
// though its extension is kept.
TEST(NoteLinkRecTest, TextFormsReadAndWriteBack)
{
    struct
    {
        const char *Text;
        TNoteIconRec Rec;
        // What the record is written back as, which differs from Text wherever the input was short
        // or of an unknown kind.
        const char *Back;
    } const cases[] = {
        {"file|.docx|", {QStringLiteral(".docx"), true, false, false}, "file|.docx|"},
        {"folder|", {QString(), false, true, false}, "folder||"},
        {"", {}, "unknown||"},
        {"abc|x|", {QStringLiteral("x"), false, false, false}, "unknown|x|"},
        {"url|.html|", {QStringLiteral(".html"), false, false, true}, "url|.html|"},
        {"url|.html", {QStringLiteral(".html"), false, false, true}, "url|.html|"},
        {"File|.pdf|", {QStringLiteral(".pdf"), false, false, false}, "unknown|.pdf|"},
    };
    for (const auto &c : cases) {
        const TNoteIconRec rec = LinkRecFromText(QString::fromLatin1(c.Text));
        EXPECT_EQ(rec, c.Rec) << c.Text;
        EXPECT_EQ(LinkRecToText(rec), QLatin1String(c.Back)) << c.Text;
    }
}

TEST(NoteLinkRecTest, KindsOfTargetsAfterTheRouteIsPrepared)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Two dots and capitals: only the part after the last dot is the extension, and its case is
    // kept.
    const QString file = dir.filePath(QStringLiteral("report.final.PDF"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // With the folder or the file flag set, the kind is taken from the caller, so the paths here
    // need not exist.
    EXPECT_EQ(ClassifyLinkTarget(QStringLiteral("x"), true, false), (TNoteIconRec{QStringLiteral("folder"), false, true, false}));
    EXPECT_EQ(ClassifyLinkTarget(QStringLiteral("/a/b.tar.gz"), false, true), (TNoteIconRec{QStringLiteral(".gz"), true, false, false}));
    // With neither flag the disk decides, which is why the file was created above.
    EXPECT_EQ(ClassifyLinkTarget(dir.path(), false, false), (TNoteIconRec{QStringLiteral("folder"), false, true, false}));
    EXPECT_EQ(ClassifyLinkTarget(file, false, false), (TNoteIconRec{QStringLiteral(".PDF"), true, false, false}));
    const TNoteIconRec web{QStringLiteral(".html"), false, false, true};
    // A web address gets .html whatever its own ending is, here .pdf.
    EXPECT_EQ(ClassifyLinkTarget(QStringLiteral("https://example.org/a.pdf"), false, false), web);
    EXPECT_EQ(GetNoteLinkRecForPath(QStringLiteral("https://example.org/")), web);

    // The route to the public folders is prepared before the path is examined: here the
    // public path is this machine's temporary folder.
    TMarksDataServices marks;
    QStringList prepared;
    // GetNoteLinkRecForPath is given no services object; it reaches this hook while marks is
    // alive. The hook returns the path to examine, with the server part replaced by the temporary
    // folder.
    marks.PrepareNoteLinkPath = [&](const QString &aPath) {
        prepared << aPath;
        QString local = aPath;
        local.replace(QStringLiteral("\\\\server\\public"), dir.path());
        return local;
    };
    EXPECT_EQ(GetNoteLinkRecForPath(QStringLiteral("\\\\server\\public/report.final.PDF")),
              (TNoteIconRec{QStringLiteral(".PDF"), true, false, false}));
    EXPECT_EQ(GetNoteLinkRecForPath(QStringLiteral("\\\\server\\public")),
              (TNoteIconRec{QStringLiteral("folder"), false, true, false}));
    // The hook ran once for each path and received it as given, before any replacement.
    EXPECT_EQ(prepared, (QStringList{QStringLiteral("\\\\server\\public/report.final.PDF"), QStringLiteral("\\\\server\\public")}));
}

// A long note of many short pieces (words, escapes, style words) and of runs longer than a
// block of the writer comes out whole and in order.
TEST(RtfBBCodeTest, LongNotesOfShortAndLongPiecesComeOutWhole)
{
    QString rtf = QStringLiteral("{\\rtf1\\ansi ");
    QString expected;
    for (int i = 0; i < 400; ++i) {
        const QString word = QString::number(i);
        // Each round gives a bold number, then П from a code page escape and р from a Unicode
        // escape whose "?" is dropped. Every fiftieth round, 8 in all, adds a run of 700 letters.
        rtf += QStringLiteral("\\b ") + word + QStringLiteral("\\b0 \\'cf\\u1088?") + (i % 50 == 0 ? QString(700, QLatin1Char('x')) : QString()) +
               QStringLiteral("\\par\r\n");
        expected += QStringLiteral("[b]") + word + QStringLiteral(u"[/b]Пр") + (i % 50 == 0 ? QString(700, QLatin1Char('x')) : QString());
        // The last \par stands right before the closing brace and leaves no line break.
        if (i + 1 < 400)
            expected += QStringLiteral("\r\n");
    }
    rtf += QLatin1Char('}');
    EXPECT_EQ(RTFToBBCode(rtf), expected);
}
