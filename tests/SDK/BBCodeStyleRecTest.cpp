/*
 * Checks the BBCode functions from the bottom up: cutting tags out of a text, applying them to a
 * style record, reducing a message to plain text, and colouring code blocks. For languages with a
 * palette, HighlightCodeBlock puts "[sN]" switches and escaped brackets into the code; N counts
 * the palette's styles from 1, and s0 goes back to plain. Many cases are tables of input and exact
 * result. Where the output is too large or varied to spell out, StripSwitches turns it back into
 * the source for comparison and ExpectOnlySwitches looks for stray tags.
 */
#include "SDK/BBCodeStyleRec.h"

#include "QStringPrinter.h"
#include "Utf8Text.h"
#include "tests/support/HeapWatch.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The code without its style switches and with its brackets back.
QString StripSwitches(const QString &aHighlighted)
{
    QString s = aHighlighted;
    // The switches must go before the brackets are restored. A "[s1]" in the source stands here as
    // "[ s1]"; restored first, it would look like a switch and be removed with the real ones.
    s.remove(QRegularExpression(QStringLiteral("\\[s\\d+\\]")));
    return FixBBCodeBrackets(s);
}

// Every tag left in highlighted code is a style switch or an escaped bracket ("[ b]"),
// which no view takes for a tag.
void ExpectOnlySwitches(const QString &aHighlighted, const char *aWhat)
{
    static const QRegularExpression switchTag(QStringLiteral("^s\\d+$"));
    qsizetype pos = 0;
    while (pos < aHighlighted.size()) {
        QStringView tag;
        QStringView plain;
        CutNextBBTagAt(aHighlighted, pos, 0, plain, tag);
        if (!tag.isEmpty()) {
            // The cutter returns what stands between the brackets, so an escaped "[ b]" arrives as
            // " b" and is known by its leading blank.
            EXPECT_TRUE(tag.startsWith(QLatin1Char(' ')) || switchTag.match(tag).hasMatch())
                << aWhat << ": " << Str(tag.toString());
        }
    }
}

} // namespace

// A tag runs from the last "[" to the next "]" on the same line. A line break or an empty pair
// voids the opening, and a later "[" replaces an earlier one, so "[a[b]c" gives "[a", "b" and "c".
// The limit bounds where the "[" may stand, not where the tag ends: with 3, the one at index 2 in
// "ab[b]" still counts.
TEST(BBCode, CutNextBBTag)
{
    struct
    {
        const char *Text;
        int Limit;
        const char *Plain;
        const char *Tag;
        const char *Rest;
    } cases[] = {
        {"ab[b]cd", 0, "ab", "b", "cd"},
        {"a[b\n]c", 0, "a[b\n]c", "", ""},
        {"a[b\r]c", 0, "a[b\r]c", "", ""},
        {"[]x", 0, "[]x", "", ""},
        {"[a[b]c", 0, "[a", "b", "c"},
        {"[color=#FF0000]x", 0, "", "color=#FF0000", "x"},
        {"", 0, "", "", ""},
        {"plain", 0, "plain", "", ""},
        {"abcdef[b]g", 3, "abcdef[b]g", "", ""}, // no tag looked for beyond the limit
        {"a[bcdef]g", 3, "a", "bcdef", "g"},     // a pending "[" keeps the scan going
        {"ab[b]", 3, "ab", "b", ""},
    };
    for (const auto &c : cases) {
        QString text = U(c.Text);
        // Both outputs start with old text, so the rows without a tag also show that the call
        // clears or replaces them.
        QString tag = QStringLiteral("old");
        QString plain = QStringLiteral("old");
        CutNextBBTag(text, tag, c.Limit, plain);
        EXPECT_EQ(plain, U(c.Plain)) << c.Text;
        EXPECT_EQ(tag, U(c.Tag)) << c.Text;
        EXPECT_EQ(text, U(c.Rest)) << c.Text;
        // Walking a position cuts the same pieces, as views into the text.
        const QString whole = U(c.Text);
        qsizetype pos = 0;
        QStringView plainView;
        QStringView tagView;
        // The return value says whether a tag was found; without one, the whole remainder is plain
        // and the position goes to the end.
        EXPECT_EQ(CutNextBBTagAt(whole, pos, c.Limit, plainView, tagView), !tag.isEmpty()) << c.Text;
        EXPECT_EQ(plainView, U(c.Plain)) << c.Text;
        EXPECT_EQ(tagView, U(c.Tag)) << c.Text;
        EXPECT_EQ(QStringView(whole).mid(pos), U(c.Rest)) << c.Text;
    }
}

TEST(BBCode, CuttingALongTextWalksItsPosition)
{
    // 100 KB of nested tags: every piece is found in order and the walk ends at the end.
    QString text;
    const int depth = 8000;
    for (int i = 0; i < depth; ++i)
        text += (i % 2) ? QStringLiteral("[b]") : QStringLiteral("[color=#102030]");
    text += QStringLiteral("слово");
    // The closing tags come in reverse order, so each one matches the innermost tag still open.
    for (int i = depth; i-- > 0;)
        text += (i % 2) ? QStringLiteral("[/b]") : QStringLiteral("[/color]");
    // A QChar takes two bytes. Each colour and bold pair adds 18 characters of opening and 12 of
    // closing tags, so 4000 pairs and the word make 120005 characters, or 240010 bytes.
    ASSERT_GT(text.size() * 2, 100 * 1024);
    qsizetype pos = 0;
    int tags = 0;
    QString plainText;
    TBBCodeStyleRec style;
    InitBBCodeStyle(style);
    int deepest = 0;
    while (pos < text.size()) {
        QStringView plain;
        QStringView tag;
        if (CutNextBBTagAt(text, pos, 0, plain, tag)) {
            ++tags;
            ApplyBBCodeStyleTag(tag.toString(), style, bbsAll);
            deepest = std::max(deepest, style.BoldCount);
        }
        // Plain text is taken whether or not a tag follows it, since a last piece without a tag
        // would otherwise be lost.
        plainText += plain;
    }
    EXPECT_EQ(tags, 2 * depth);
    EXPECT_EQ(plainText, QStringLiteral("слово"));
    // Only the odd levels are bold, which makes 4000 of the 8000.
    EXPECT_EQ(deepest, depth / 2);
    EXPECT_EQ(style.BoldCount, 0);
    EXPECT_TRUE(style.FontColors.empty());
    // A position out of the text is taken as its end (or its start).
    qsizetype past = text.size() + 5;
    QStringView plain;
    QStringView tag;
    EXPECT_FALSE(CutNextBBTagAt(text, past, 0, plain, tag));
    EXPECT_EQ(past, text.size());
    EXPECT_TRUE(plain.isEmpty());
    qsizetype before = -3;
    EXPECT_TRUE(CutNextBBTagAt(text, before, 0, plain, tag));
    EXPECT_EQ(tag, QStringLiteral("color=#102030"));
}

TEST(BBCode, KnownTagsAndValues)
{
    const char *known[] = {"b", "i", "u", "s", "/b", "/i", "/u", "/s", "/color", "/bgcolor", "/size", "code", "/code",
                           "/url", "img", "/img", "color=red", "bgcolor=#fff", "size=12", "code=php", "url=x", "url="};
    for (const char *t : known)
        EXPECT_TRUE(IsBBCodeTag(U(t))) << t;
    // Names match exactly and in lower case. "url" and "color" need their "=", while "code" may
    // stand without one, and a blank on either side makes the name unknown. That last rule is what
    // lets an escaped bracket pass as text.
    const char *unknown[] = {"url", "B", "quote", "color", "/code=x", "b ", " b", "Color=red", "s1", ""};
    for (const char *t : unknown)
        EXPECT_FALSE(IsBBCodeTag(U(t))) << t;
    EXPECT_EQ(BBTagValue(QStringLiteral("color=#FF0000")), QStringLiteral("#FF0000"));
    // The value starts after the first "=", so later ones belong to it, as they may in an address.
    EXPECT_EQ(BBTagValue(QStringLiteral("url=a=b")), QStringLiteral("a=b"));
    EXPECT_EQ(BBTagValue(QStringLiteral("b")), QString());
}

// The text gives red, green and blue in that order, but TColor keeps red in its lowest byte, so
// "#FF0000" is 255. Just the first six digits are read, and fewer than six give the default.
// Palette names match in any case.
TEST(BBCode, ParseBBColor)
{
    // No row expects this value as a real colour, so getting it back can only mean the fallback.
    const TColor def = 0x123456;
    struct
    {
        const char *Value;
        TColor Want;
    } cases[] = {
        {"#FF0000", 255},
        {"#ff0000", clRed},
        {"#00FF00", clLime},
        {"#0000FFxyz", clBlue},
        {"#GG00FF", RGBColor(0, 0, 255)}, // an unreadable pair gives 0
        {"#FFF", def},
        {"red", def},
        {"", def},
        // Palette colour names.
        {"clPurple", RGBColor(128, 0, 128)},
        {"clRed", clRed},
        {"clGray", RGBColor(128, 128, 128)},
        {"CLGRAY", RGBColor(128, 128, 128)},
        {"clSkyBlue", clSkyBlue},
        {"clWindow", clWindow},
        // Only the colour constants are names: a web colour name with "cl" in front is not.
        {"clSteelBlue", def},
        {"clRebeccaPurple", def},
        {"clTransparent", def},
        {"clNoSuchColour", def},
        {"cl", def},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseBBColor(U(c.Value), def), c.Want) << c.Value;
}

TEST(BBCode, StyleTags)
{
    TBBCodeStyleRec st;
    // The record is filled with leftovers first, to show that InitBBCodeStyle resets a used one
    // and does not rely on a fresh one.
    st.DefSize = 3;
    st.BoldCount = 5;
    st.FontSizes.push_back(1);
    InitBBCodeStyle(st);
    EXPECT_EQ(st.DefSize, 10);
    EXPECT_EQ(st.DefFontColor, clBlack);
    EXPECT_EQ(st.DefBgColor, clNone);
    EXPECT_EQ(st.BoldCount, 0);
    EXPECT_TRUE(st.FontSizes.empty());

    EXPECT_TRUE(ApplyBBCodeStyleTag(QStringLiteral("/b"), st, bbsAll));
    EXPECT_EQ(st.BoldCount, 0); // never below 0
    EXPECT_TRUE(ApplyBBCodeStyleTag(QStringLiteral("b"), st, bbsAll));
    EXPECT_TRUE(ApplyBBCodeStyleTag(QStringLiteral("b"), st, bbsAll));
    EXPECT_TRUE(ApplyBBCodeStyleTag(QStringLiteral("/b"), st, bbsAll));
    EXPECT_EQ(st.BoldCount, 1);
    EXPECT_TRUE(ApplyBBCodeStyleTag(QStringLiteral("i"), st, bbsAll));
    EXPECT_TRUE(ApplyBBCodeStyleTag(QStringLiteral("u"), st, bbsAll));
    EXPECT_TRUE(ApplyBBCodeStyleTag(QStringLiteral("s"), st, bbsAll));
    EXPECT_EQ(st.ItalicCount + st.UnderlineCount + st.StrikeoutCount, 3);
    // A kind that is not asked for is not applied.
    EXPECT_FALSE(ApplyBBCodeStyleTag(QStringLiteral("b"), st, bbsFontColor | bbsSize));
    EXPECT_EQ(st.BoldCount, 1);

    EXPECT_TRUE(ApplyBBCodeStyleTag(QStringLiteral("color=#FF0000"), st, bbsFontColor));
    // An unreadable colour is still pushed, as the default. Were it skipped, its "[/color]" would
    // pop the colour of the tag around it.
    EXPECT_TRUE(ApplyBBCodeStyleTag(QStringLiteral("color=red"), st, bbsFontColor));
    ASSERT_EQ(st.FontColors.size(), 2u);
    EXPECT_EQ(st.FontColors[0], clRed);
    EXPECT_EQ(st.FontColors[1], clBlack); // a name the table does not know
    EXPECT_TRUE(ApplyBBCodeStyleTag(QStringLiteral("/color"), st, bbsFontColor));
    EXPECT_TRUE(ApplyBBCodeStyleTag(QStringLiteral("/color"), st, bbsFontColor));
    EXPECT_TRUE(ApplyBBCodeStyleTag(QStringLiteral("/color"), st, bbsFontColor)); // nothing left to pop
    EXPECT_TRUE(st.FontColors.empty());

    // The fallback for a background is clWindow, not the record's DefBgColor, which is clNone
    // after InitBBCodeStyle.
    EXPECT_TRUE(ApplyBBCodeStyleTag(QStringLiteral("bgcolor=bad"), st, bbsBgColor));
    EXPECT_TRUE(ApplyBBCodeStyleTag(QStringLiteral("bgcolor=#0000FF"), st, bbsBgColor));
    ASSERT_EQ(st.BgColors.size(), 2u);
    EXPECT_EQ(st.BgColors[0], clWindow);
    EXPECT_EQ(st.BgColors[1], clBlue);
    EXPECT_TRUE(ApplyBBCodeStyleTag(QStringLiteral("/bgcolor"), st, bbsBgColor));
    EXPECT_EQ(st.BgColors.size(), 1u);
    EXPECT_FALSE(ApplyBBCodeStyleTag(QStringLiteral("bgcolor=#0000FF"), st, bbsFontColor));

    // A percentage is taken of DefSize, which is 10, so 150% gives 15. Without "%" the number is
    // the size itself, whatever unit follows it. Both are capped at 100, and a number too long for
    // an integer ends at the cap too. A missing or zero number leaves the tag unrecognised.
    struct
    {
        const char *Tag;
        bool Recognised;
        int Pushed; // 0: nothing pushed
    } sizes[] = {
        {"size=150%", true, 15}, {"size=500", true, 100}, {"size=12px", true, 12}, {"size=12pt", true, 12},
        {"size=25%", true, 2},   // 2.5 rounds half to even
        {"size=35%", true, 4},   // 3.5 rounds half to even
        {"size=4%", true, 0},    // rounds to 0: recognised, nothing pushed
        {"size=0", false, 0},    {"size=px", false, 0}, {"size=", false, 0},
        {"size=99999999999999999999999%", true, 100},
    };
    for (const auto &c : sizes) {
        TBBCodeStyleRec s;
        InitBBCodeStyle(s);
        EXPECT_EQ(ApplyBBCodeStyleTag(U(c.Tag), s, bbsSize), c.Recognised) << c.Tag;
        if (c.Pushed) {
            ASSERT_EQ(s.FontSizes.size(), 1u) << c.Tag;
            EXPECT_EQ(s.FontSizes[0], c.Pushed) << c.Tag;
        } else {
            EXPECT_TRUE(s.FontSizes.empty()) << c.Tag;
        }
    }
    TBBCodeStyleRec s;
    InitBBCodeStyle(s);
    ApplyBBCodeStyleTag(QStringLiteral("size=20"), s, bbsAll);
    EXPECT_TRUE(ApplyBBCodeStyleTag(QStringLiteral("/size"), s, bbsAll));
    EXPECT_TRUE(s.FontSizes.empty());
    // "url=x" passes IsBBCodeTag but changes no style, so a caller gets false and has to handle it
    // separately.
    EXPECT_FALSE(ApplyBBCodeStyleTag(QStringLiteral("url=x"), s, bbsAll));
    EXPECT_FALSE(ApplyBBCodeStyleTag(QStringLiteral("B"), s, bbsAll));
}

TEST(BBCode, PlainText)
{
    // A limit of 0 keeps the whole text. Above 12, a text that is too long is cut at a blank,
    // comma or bracket among the last 12 characters it may keep, and "..." is added: with 20,
    // "abcdefghijk lmnop..." breaks at index 11. Without such a break it is cut at the limit and
    // not marked.
    struct
    {
        const char *Text;
        int Max;
        // Flattening turns CR LF or a lone LF into one blank and a tab into two, so the text can
        // grow as well as shrink.
        bool Flatten;
        const char *Want;
    } cases[] = {
        {"[b]Hi[/b] [quote]x", 0, false, "Hi [quote]x"},
        {"[color=#FF0000]red[/color][url=http://x]link[/url][img]pic[/img]", 0, false, "redlinkpic"},
        {"abcdefghijklmnopqrstuvwxyzabcd", 20, false, "abcdefghijklmnopqrst"},
        {"abcdefghijk lmnopqrstuvwxyz", 20, false, "abcdefghijk..."},
        {"abcdefgh,ijklmnopqrstuvwxyz", 20, false, "abcdefgh..."},
        {"a bcdefghijklmnopqrstuvwxyz", 20, false, "a bcdefghijklmnopqrs"}, // the break is not within the last 12
        {"abcdefgh ijklmnopqr", 12, false, "abcdefgh ijk"},                 // 12 or less: cut, not marked
        {"short", 20, false, "short"},
        {"a\r\nb\tc\nd\re", 0, true, "a b  c de"},
        {"a\r\nb", 0, false, "a\r\nb"},
        // A lone CR goes; one before CR LF does not join it into two blanks.
        {"x\r\r\ny", 0, true, "x y"},
        {"x\r\ty\r", 0, true, "x  y"},
        {"\r\n\r\n[b]z[/b]\n", 0, true, "  z "},
        {"no breaks", 0, true, "no breaks"},
        // Flattening that grows the text past the limit plus 10 cuts it to the limit less 3.
        {"\t\t\t\t\t\t\t\t\t\t\t\t", 12, true, "123"},
        {"", 5, false, ""},
        // Tags after the length kept change nothing; an unknown one before it counts as text.
        {"abcdefghijklmnopqrstuvwxyz[b]bold[/b]", 20, false, "abcdefghijklmnopqrst"},
        {"abcdefghijklmnopqrstuvw[b]x", 20, false, "abcdefghijklmnopqrst"},
        {"[b]abc[/b][i]defghijklmnopqrstuvwxyz", 20, false, "abcdefghijklmnopqrst"},
        {"abcdefghij[x]klmnopqrstuvwxyz", 20, false, "abcdefghij..."},
        {"abcdefghijklmnopq[x]rstuvwxyz", 20, false, "abcdefghijklmnopq..."},
    };
    for (const auto &c : cases) {
        QString want = U(c.Want);
        // Twelve tabs flatten to 24 blanks. That is more than 12 + 10, so 12 - 3 = 9 blanks and
        // "..." remain, which the table writes as "123".
        if (want == QLatin1String("123"))
            want = QString(9, QLatin1Char(' ')) + QStringLiteral("...");
        EXPECT_EQ(BBCodeToPlainText(U(c.Text), c.Max, c.Flatten), want) << c.Text;
    }
}

// The plain text of a cut message costs what it keeps: a line of megabytes with or without
// an open "[" is neither copied nor searched for tags past the length asked for.
TEST(BBCode, ACutPlainTextOfMegabytesHoldsOnlyWhatItKeeps)
{
    for (const QString &text : {QString(5 * 1024 * 1024, QLatin1Char('a')), QLatin1Char('[') + QString(5 * 1024 * 1024, QLatin1Char('a'))}) {
        // The watch is created after the text, once per round, so that the text itself does not
        // count as growth.
        const kyttest::THeapWatch heap;
        const QString plain = BBCodeToPlainText(text, 100, true);
        EXPECT_EQ(plain.size(), 100);
        // A single copy of the text would take 10 MB, far beyond these 64 KB.
        EXPECT_LT(heap.PeakGrowth(), size_t(64) << 10);
    }
}

TEST(BBCode, BlankText)
{
    // Known tags and characters up to the blank, control characters included, count as nothing. An
    // unknown tag, an empty pair of brackets and a no-break space are text that a reader would
    // see.
    struct
    {
        const char *Text;
        bool Blank;
    } cases[] = {
        {"", true}, {"[b] [/b]", true}, {" \t\r\n", true}, {"[x]", false}, {"[b]a[/b]", false},
        {"\x01\x02[i][/i]", true}, {"[]", false}, {"[color=#FF0000]\r\n[/color]", true}, {"\xC2\xA0", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsBBCodeTextBlank(U(c.Text)), c.Blank) << c.Text;
}

TEST(BBCode, EscapedBrackets)
{
    // Only the opening bracket is changed, as a tag cannot start without it. It gets its blank
    // even at the very end, where text added later could complete a tag.
    EXPECT_EQ(EscapeBBCodeBrackets(QStringLiteral("a[b]c[")), QStringLiteral("a[ b]c[ "));
    EXPECT_EQ(FixBBCodeBrackets(QStringLiteral("a[ b]c[ ")), QStringLiteral("a[b]c["));
}

TEST(BBCodeHighlight, UnknownAndKnownLanguages)
{
    QString lang = QStringLiteral("cpp");
    QString palette = QStringLiteral("old");
    QString code = QStringLiteral("int [x];");
    // For an unknown language the code comes back as it was, brackets unescaped, so a caller that
    // gets false must escape it before showing it as BBCode. The palette is cleared all the same.
    EXPECT_FALSE(HighlightCodeBlock(lang, palette, code));
    EXPECT_EQ(code, QStringLiteral("int [x];"));
    EXPECT_EQ(palette, QString());
    EXPECT_EQ(lang, QStringLiteral("cpp"));

    for (const char *l : {"PHP", "php3", "Java", "pas", "Delphi", "pascal", "xml", "HTML", "xhtml", "json", "ini", "bbcode"}) {
        lang = U(l);
        code = QStringLiteral("x");
        EXPECT_TRUE(HighlightCodeBlock(lang, palette, code)) << l;
    }
    // The name is replaced by its display form, here that of the last language in the loop.
    EXPECT_EQ(lang, QStringLiteral("BBCode"));
    // BBCode source is marked with ordinary tags instead of switches, so its palette stays empty.
    EXPECT_EQ(palette, QString());
}

TEST(BBCodeHighlight, Json)
{
    QString lang = QStringLiteral("json");
    QString palette;
    QString code = QStringLiteral("{\"a\":1,\"b\":[2]}");
    ASSERT_TRUE(HighlightCodeBlock(lang, palette, code));
    EXPECT_EQ(palette, QStringLiteral("[b]\r\n[color=#0000FF]\r\n[color=#008000]\r\n[color=#FF0000]"));
    // Keys take s1 and the value after a colon takes a style by its kind, here s4 for a number.
    // The 2 inside the array follows no colon and stays plain.
    EXPECT_EQ(code, QStringLiteral("{\r\n\t[s1]\"a\"[s0]: [s4]1[s0],\r\n\t[s1]\"b\"[s0]: [\r\n\t\t2\r\n\t]\r\n}"));
    const QStringList lines = StripSwitches(code).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines, QStringList({QStringLiteral("{"), QStringLiteral("\t\"a\": 1,"), QStringLiteral("\t\"b\": ["),
                                  QStringLiteral("\t\t2"), QStringLiteral("\t]"), QStringLiteral("}")}));

    code = QStringLiteral("{ \"k\" : \"v\\\"[x]\", \"n\": null }");
    ASSERT_TRUE(HighlightCodeBlock(lang, palette, code));
    // The quote after the backslash does not end the string, and the bracket inside the string is
    // escaped like any other. The blanks after "{" and "," give way to the new line breaks, while
    // those after "k" and null are kept and stay in the style before them.
    EXPECT_EQ(code, QStringLiteral("{\r\n\t[s1]\"k\" [s0]: [s2]\"v\\\"[ x]\"[s0],\r\n\t[s1]\"n\"[s0]: [s4]null \r\n[s0]}"));
    ExpectOnlySwitches(code, "json");
}

// JSON from another user may be nothing but brackets or commas: the re-indent keeps its
// output a small multiple of the code (no tab deeper than 16 levels, the breaks and tabs at
// most four times the code), keeps every character of the code and lets no bracket open a
// tag; a usual document is indented in full.
TEST(BBCodeHighlight, JsonOfAnyShapeStaysASmallMultipleOfItsCode)
{
    struct TCase
    {
        const char *Name;
        QString Code;
    } const cases[] = {
        {"15000 [", QString(15000, QLatin1Char('['))},
        {"15000 {", QString(15000, QLatin1Char('{'))},
        {"[ and { by turns", QStringLiteral("[{").repeated(8000)},
        {"15000 ]", QString(15000, QLatin1Char(']'))},
        {"commas at depth 16", QString(16, QLatin1Char('[')) + QString(15000, QLatin1Char(','))},
        {"a compact array at depth 3", QStringLiteral("[[[") + QStringLiteral("1,").repeated(15000)},
        {"deep then shallow", QString(3000, QLatin1Char('{')) + QString(3000, QLatin1Char('}')) + QStringLiteral("[1,2]")},
        {"keys and values", QStringLiteral("{\"\":1,").repeated(5000)},
    };
    for (const TCase &c : cases) {
        QString lang = QStringLiteral("json");
        QString palette;
        QString code = c.Code;
        ASSERT_TRUE(HighlightCodeBlock(lang, palette, code)) << c.Name;
        // The bound is set against the escaped code, since escaping alone doubles a text of
        // brackets: 15000 become 30000 characters, which allows 248192. Indenting every level in
        // full would take over 112 million tabs.
        const qsizetype escaped = EscapeBBCodeBrackets(c.Code).size();
        EXPECT_LE(code.size(), 8 * escaped + 8192) << c.Name;
        EXPECT_FALSE(code.contains(QString(17, QLatin1Char('\t')))) << c.Name;
        QString kept = StripSwitches(code);
        // Re-indenting may add and drop white space, so it is removed from both sides and every
        // other character has to match in order.
        kept.remove(QRegularExpression(QStringLiteral("\\s")));
        QString source = c.Code;
        source.remove(QRegularExpression(QStringLiteral("\\s")));
        EXPECT_EQ(kept, source) << c.Name;
        ExpectOnlySwitches(code, c.Name);
    }
    // A document of the usual shape is indented as before: one line per element.
    QString lang = QStringLiteral("json");
    QString palette;
    QString code = QStringLiteral("{\"list\":[") + QStringLiteral("{\"id\":1,\"tags\":[\"a\",\"b\"]},").repeated(200) +
                   QStringLiteral("{}]}");
    ASSERT_TRUE(HighlightCodeBlock(lang, palette, code));
    const QStringList lines = StripSwitches(code).split(QStringLiteral("\r\n"));
    // The root and the list open on 2 lines. Each element takes 7: its braces, the id, the opening
    // and closing of tags, and the two strings. The final "{}]}" takes 5.
    EXPECT_EQ(lines.size(), 2 + 200 * 7 + 5);
    EXPECT_EQ(lines[3], QStringLiteral("\t\t\t\"id\": 1,"));
    EXPECT_EQ(lines[5], QStringLiteral("\t\t\t\t\"a\","));
}

TEST(BBCodeHighlight, Ini)
{
    QString lang = QStringLiteral("ini");
    QString palette;
    QString code = QStringLiteral("[main]\r\nkey=value\r\n; note\r\n\r\n[b]\r\n");
    ASSERT_TRUE(HighlightCodeBlock(lang, palette, code));
    EXPECT_EQ(palette, QStringLiteral("[b][color=clPurple]\r[color=clRed]"));
    // A section line takes s1 and its bracket is escaped, the "=" after a key takes s2, and a note
    // stays plain. Lines are joined with CR LF between them, so the break at the end of the source
    // is gone.
    EXPECT_EQ(code, QStringLiteral("[s1][ main]\r\n[s0]key[s2]=[s0]value\r\n; note\r\n\r\n[s1][ b]"));
}

TEST(BBCodeHighlight, Pascal)
{
    QString lang = QStringLiteral("pas");
    QString palette;
    // The line mixes the awkward cases: "read" as a keyword within a property, a doubled quote
    // that does not end its string, a character code joined to the string before it, a hex number,
    // and all three forms of comment.
    QString code = QStringLiteral("property X: Integer read FX; // c\nbegin s := 'it''s'#13; n := $10 + 5; { b } (* c *) end.");
    ASSERT_TRUE(HighlightCodeBlock(lang, palette, code));
    EXPECT_EQ(palette, QStringLiteral("[b]\r\n[color=#0000FF]\r\n[color=#008000]"));
    // White space goes as it comes, in the style in force.
    EXPECT_EQ(code, QStringLiteral("[s1]property [s0]X: Integer [s1]read [s0]FX; [s3]// c\n[s1]begin [s0]s := [s2]'it''s'#13[s0]; "
                                   "n := [s2]$10 [s0]+ [s2]5[s0]; [s3]{ b } (* c *) [s1]end[s0]."));
    // Outside a property declaration "read" is an ordinary word; an open string stops at the line end.
    code = QStringLiteral("read 'open\nx (* never closed");
    ASSERT_TRUE(HighlightCodeBlock(lang, palette, code));
    // A comment that is never closed keeps its style to the end of the text.
    EXPECT_EQ(code, QStringLiteral("read [s2]'open\n[s0]x [s3](* never closed"));
}

TEST(BBCodeHighlight, Php)
{
    QString lang = QStringLiteral("php");
    QString palette;
    QString code = QStringLiteral("if ($a == \"x $b y\") { echo 'q\\'s'; } # note\r\n/* c */ A::f(12); // end");
    ASSERT_TRUE(HighlightCodeBlock(lang, palette, code));
    EXPECT_EQ(palette, QStringLiteral("[b][color=#0F127B]\r[color=#2B682F]\r[color=#9B3737]\r[color=clGray]\r[color=#520819]"));
    // A variable inside double quotes gets its own style, after which the string's style has to be
    // switched on again. In single quotes an escaped quote does not end the string. The two
    // comments share one switch, because the line break between them does not change the style.
    EXPECT_EQ(code, QStringLiteral("[s1]if [s0]([s5]$a [s0]== [s2]\"x [s5]$b[s2] y\"[s0]) { [s1]echo [s2]'q\\'s'[s0]; } "
                                   "[s4]# note\r\n/* c */ [s0]A[s1]::[s0]f([s3]12[s0]); [s4]// end"));
}

TEST(BBCodeHighlight, WordLanguagesTakeTheirOwnKeywordTable)
{
    // One tokeniser for the word languages; what differs is the table of each.
    struct Case
    {
        const char *Language;
        const char *Code;
        const char *Want;
    };
    // The same code under two languages shows which table was used: "int" is a keyword in java and
    // plain in php, while 42 is a number in both. Numbers take s3 there but s2 in Pascal, where
    // they share the style of strings.
    const Case cases[] = {
        {"java", "int x = 42; // note\nString s = \"a\";", "[s1]int [s0]x = [s3]42[s0]; [s4]// note\n[s0]String s = [s2]\"a\"[s0];"},
        {"php", "int x = 42;", "int x = [s3]42[s0];"},
        {"java", "synchronized void f() {}", "[s1]synchronized void [s0]f() {}"},
        {"php", "synchronized function f() {}", "synchronized [s1]function [s0]f() {}"},
        {"pascal", "function F: string; begin end", "[s1]function [s0]F: [s1]string[s0]; [s1]begin end"},
        {"java", "begin end", "begin end"},
        {"delphi", "x := #13; y := 42", "x := [s2]#13[s0]; y := [s2]42"},
    };
    for (const Case &c : cases) {
        QString lang = U(c.Language);
        QString palette;
        QString code = U(c.Code);
        ASSERT_TRUE(HighlightCodeBlock(lang, palette, code)) << c.Language;
        EXPECT_EQ(code, U(c.Want)) << c.Language << ": " << c.Code;
    }
}

TEST(BBCodeHighlight, Markup)
{
    QString lang = QStringLiteral("xml");
    QString palette;
    QString code = QStringLiteral("<?xml v?><!-- c --><a x=\"1\" y='2' z=3 w><br/></a><script>if (a<b) x();</script>t");
    ASSERT_TRUE(HighlightCodeBlock(lang, palette, code));
    // An attribute's name takes s2 together with its "=", and its value takes s3 only when quoted,
    // so the 3 after "z=" is plain. The slash of "<br/>" is styled, that of a closing tag is not.
    // Between the script tags nothing is read as markup, which keeps "a<b" from opening a tag.
    EXPECT_EQ(code, QStringLiteral("[s6]<?xml v?[s0]>[s4]<!-- c -->[s0]<[s1]a [s2]x=[s3]\"1\" [s2]y=[s3]'2' [s2]z=[s0]3 w>"
                                   "<[s1]br[s5]/[s0]></[s1]a[s0]><[s1]script[s0]>if (a<b) x();</[s1]script[s0]>t"));
}

TEST(BBCodeHighlight, BBCodeSource)
{
    QString lang = QStringLiteral("bbcode");
    QString palette;
    QString code = QStringLiteral("[b]x[/b] [quote]y");
    ASSERT_TRUE(HighlightCodeBlock(lang, palette, code));
    // A known tag is shown escaped between real bold tags, so "[b]" becomes "[b][ b][/b]" and
    // appears in bold as text. The unknown "[quote]" is only escaped.
    EXPECT_EQ(code, QStringLiteral("[b][ b][/b]x[b][ /b][/b] [ quote]y"));
    EXPECT_EQ(lang, QStringLiteral("BBCode"));
}

TEST(BBCodeHighlight, KeepsTheCodeAndFormsNoOtherTags)
{
    // Tags are placed in strings, comments, attribute values and bare text, so each tokeniser
    // meets them in several of its branches. "[s1]" looks exactly like a switch and must survive
    // as code, and the last string is never closed.
    const QString code = QStringLiteral(
        "<a href=\"[x]\">[b]not bold[/b]</a> $v = \"[url=x]\"; // [i]\r\n(* [color=red] *) {[s1]} 'str[/s]' "
        "# [u]\n/* [img] */ x::y [size=5] \"unterminated [b]");
    for (const char *l : {"php", "java", "pas", "xml", "ini"}) {
        QString lang = U(l);
        QString palette;
        QString out = code;
        ASSERT_TRUE(HighlightCodeBlock(lang, palette, out)) << l;
        QString want = code;
        // The source mixes both kinds of line break. Reducing CR LF to LF first keeps the second
        // replacement from turning it into CR CR LF.
        if (lang == QLatin1String("ini")) // lines are joined again with CR LF
            want.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        EXPECT_EQ(StripSwitches(out), want) << l;
        ExpectOnlySwitches(out, l);
        // Every switch names a style of the palette.
        const int styles = palette.split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))).size();
        // Palettes separate their styles with CR LF in some languages and a lone CR in others; the
        // pattern tries CR LF first so that it counts as one break. A switch numbered above that
        // count would have no style to refer to.
        auto it = QRegularExpression(QStringLiteral("\\[s(\\d+)\\]")).globalMatch(out);
        while (it.hasNext())
            EXPECT_LE(it.next().captured(1).toInt(), styles) << l;
    }
}
