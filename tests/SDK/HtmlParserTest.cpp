// The markup tokenizer: blocks, whitespace, entities, unclosed tags, comments and the
// conditional comments; the colour, size and plain-text readers.
#include "SDK/HtmlParser.h"
#include "tests/SDK/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

// The blocks of a text, one string each: "T:text", "<name a=v>", "<name/>", "!comment".
QStringList Blocks(const QString &aText)
{
    QStringList out;
    THtmlParser p(aText);
    // The guard ends the walk after 99999 blocks, so a parser that stops advancing shows up as a
    // wrong list and not as a hung run.
    int guard = 0;
    // The parser stands on its first block as soon as it is built, so a block is read before each
    // Next.
    while (!p.Eof() && ++guard < 100000) {
        switch (p.BlockType()) {
        case pbtText:
            out << QStringLiteral("T:") + p.Text();
            break;
        case pbtComment:
            out << QStringLiteral("!") + p.Text();
            break;
        case pbtTag:
        case pbtClosedTag: {
            // An end tag is a pbtTag too: its slash is part of TagName, so "/b" comes out as
            // "</b>".
            QString s = QStringLiteral("<") + p.TagName();
            for (int i = 0; i < p.Attribs().Count(); ++i) {
                const TAttrRec r = p.Attribs().GetAttrRecByIndex(i);
                // The equals sign is written even for an empty value, so a bare flag such as
                // disabled shows as "disabled=".
                s += QLatin1Char(' ') + r.Name + QLatin1Char('=') + r.Value;
            }
            s += p.BlockType() == pbtClosedTag ? QStringLiteral("/>") : QStringLiteral(">");
            out << s;
            break;
        }
        case pbtUnknown:
            out << QStringLiteral("?");
            break;
        }
        p.Next();
    }
    return out;
}

// One input and the blocks it must give, in the notation of Blocks; Name is printed when the
// comparison fails.
struct TBlockCase
{
    const char *Name;
    QString Input;
    QStringList Expected;
};

} // namespace

TEST(HtmlParserTest, CutsTextIntoBlocks)
{
    // Blanks at the start of the whole text and between two tags give no block, while a run of
    // blanks after a word shrinks to one space. A conditional leaves only the chosen branch, and
    // text that follows its end marker joins that branch: "yes" and "!" become the single block
    // "T:yes!". With a name the plain end marker is an ordinary comment, so in the name=x case "b"
    // still belongs to the branch and joins "c" after endx.
    const TBlockCase cases[] = {
        {"no text between tags", QStringLiteral("x<b>a</b> <i>b</i>"),
         {"T:x", "<b>", "T:a", "</b>", "<i>", "T:b", "</i>"}},
        {"space before a tag stays", QStringLiteral("Hello <b>World</b>"), {"T:Hello ", "<b>", "T:World", "</b>"}},
        {"blanks collapse", QStringLiteral("  a \n\t b  \r\n"), {"T:a b "}},
        {"last tag is a block", QStringLiteral("a<br>"), {"T:a", "<br>"}},
        {"self-closing and case", QStringLiteral("<br/><br /><BR>"), {"<br/>", "<br/>", "<br>"}},
        {"unclosed tag runs to the end", QStringLiteral("a<font color=red"), {"T:a", "<font color=red>"}},
        {"attribute names lower-cased, values as written", QStringLiteral("<FONT COLOR=Red Face='Arial'>"),
         {"<font color=Red face=Arial>"}},
        {"quoted values and flags", QStringLiteral("<a href=\"x?a=1&b=2\" title='it''s' disabled>"),
         {"<a href=x?a=1&b=2 title=it's disabled=>"}},
        {"space before = makes a flag", QStringLiteral("<a href =x>"), {"<a href= x=>"}},
        {"comment", QStringLiteral("a<!-- c -->b"), {"T:a", "! c ", "T:b"}},
        {"unclosed comment", QStringLiteral("a<!--b"), {"T:a", "!b"}},
        {"conditional true", QStringLiteral("<!--if{true}-->yes<!--else-->no<!--end-->!"), {"T:yes!"}},
        {"conditional false", QStringLiteral("<!--if{false}-->yes<!--else-->no<!--end-->!"), {"T:no!"}},
        {"false without else", QStringLiteral("<!--if{1 > 2}-->yes<!--end-->!"), {"T:!"}},
        {"unreadable condition is false", QStringLiteral("<!--if{((1}-->yes<!--else-->no<!--end-->"), {"T:no"}},
        {"named ends only at its marker", QStringLiteral("<!--if{true} name=x-->a<!--end-->b<!--endx-->c"),
         {"T:a", "!end", "T:bc"}},
        {"nested with other names",
         QStringLiteral("<!--if{1} name=o--><!--if{0} name=i-->A<!--elsei-->B<!--endi--><!--elseo-->C<!--endo-->"),
         {"T:B"}},
        {"conditional without end takes the rest", QStringLiteral("<!--if{false}-->a<!--else-->b"), {"T:b"}},
        {"empty", QString(), {}},
        {"only blanks", QStringLiteral(" \r\n "), {}},
    };
    for (const TBlockCase &c : cases)
        EXPECT_EQ(Blocks(c.Input), c.Expected) << c.Name;
}

TEST(HtmlParserTest, DecodesEntities)
{
    // Whatever can't be decoded stays exactly as written: unknown names, hexadecimal numbers, and
    // numbers that are no character. 55296 is the first surrogate (0xD800) and 1114112 is one past
    // the last code point (0x10FFFF). Names are case-sensitive, so Agrave and agrave differ and
    // AMP is left alone.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Tom &amp; Jerry"), QStringLiteral("Tom & Jerry")},
        {QStringLiteral("Tom & Jerry"), QStringLiteral("Tom & Jerry")},
        {QStringLiteral("a&nbsp;b"), QStringLiteral("a b")},
        {QStringLiteral("&lt;b&gt; &quot;q&quot;"), QStringLiteral("<b> \"q\"")},
        {QStringLiteral("&#1046;&#1078;"), QStringLiteral("Жж")},
        {QStringLiteral("&#x416;"), QStringLiteral("&#x416;")},
        {QStringLiteral("&Agrave;&agrave;"), QString(QChar(0xC0)) + QChar(0xE0)},
        {QStringLiteral("&iexcl;&yuml;"), QString(QChar(161)) + QChar(255)},
        // The number is the code point itself, in any script.
        {QStringLiteral("&#233;&#8364;&#1025;"), QStringLiteral("é€Ё")},
        {QStringLiteral("&#128512;"), QString::fromUcs4(U"\U0001F600", 1)},
        {QStringLiteral("&#55296;&#0;&#1114112;"), QStringLiteral("&#55296;&#0;&#1114112;")},
        {QStringLiteral("&unknown; &amp;"), QStringLiteral("&unknown; &")},
        {QStringLiteral("& &amp;"), QStringLiteral("& &")},
        {QStringLiteral("&#99999999999;"), QStringLiteral("&#99999999999;")},
        {QStringLiteral("&AMP;"), QStringLiteral("&AMP;")},
        {QStringLiteral("end&"), QStringLiteral("end&")},
    };
    for (const auto &[in, out] : cases) {
        EXPECT_EQ(HtmlDecodeEntities(in), out) << Str(in);
        // The tokenizer must agree with the plain decoder and give a single text block. That also
        // shows that tags are cut before entities are decoded: the "<b>" made from "&lt;b&gt;"
        // stays text.
        EXPECT_EQ(Blocks(in), QStringList{QStringLiteral("T:") + out}) << Str(in);
    }
    // Fixes the size of the name table, so an entry lost or added shows even when no case above
    // uses it. The codes from 161 (iexcl) to 255 (yuml) are 95.
    EXPECT_EQ(HtmlEntityCount(), 5 + 95);
}

TEST(HtmlParserTest, PlainTextDropsTagsAndKeepsBlanks)
{
    // Unlike the tokenizer, this reader leaves runs of blanks and line breaks as they are. An
    // unclosed tag swallows the rest, so "a<b" gives "a".
    EXPECT_EQ(HtmlToPlainText(QStringLiteral("<b>Tom</b>  &amp;\n<i>Jerry</i>")), QStringLiteral("Tom  &\nJerry"));
    EXPECT_EQ(HtmlToPlainText(QStringLiteral("a<b")), QStringLiteral("a"));
    EXPECT_EQ(HtmlToPlainText(QStringLiteral("no tags")), QStringLiteral("no tags"));
}

TEST(HtmlParserTest, RawCutsAndPutBack)
{
    // The parser starts on the pre tag, and the raw cut begins right behind it. The markup inside
    // is returned untouched, and the end marker is found although the text has it in upper case.
    THtmlParser p(QStringLiteral("<pre>a  <b>b</PRE>c"));
    ASSERT_TRUE(p.TagIs(QStringLiteral("pre")));
    EXPECT_EQ(p.CutRawUpTo(QStringLiteral("</pre>")), QStringLiteral("a  <b>b"));
    // The cut has also consumed the end marker, so only "c" is unread. The text put back goes in
    // front of it, and Next reads both as one block, "xc".
    p.PutBack(QStringLiteral("x"));
    p.Next();
    EXPECT_EQ(p.Text(), QStringLiteral("xc"));
    // The parser is on a text block here, so no tag name can match and the index is -1.
    EXPECT_EQ(p.TagFromArr({QStringLiteral("pre")}), -1);
    p.Next();
    EXPECT_TRUE(p.Eof());
}

TEST(HtmlParserTest, Colours)
{
    const TColor def = RGBColor(1, 2, 3);
    // Three hex digits are doubled one by one, so "#abc" is AA BB CC; other lengths than three or
    // six give the default. Unreadable digits or numbers inside a valid form count as 0 and do not
    // bring the default. An rgb part above 255 keeps its low byte: 300 - 256 = 44.
    const std::pair<QString, TColor> cases[] = {
        {QStringLiteral("#abc"), RGBColor(0xAA, 0xBB, 0xCC)},
        {QStringLiteral("#aabbcc"), RGBColor(0xAA, 0xBB, 0xCC)},
        {QStringLiteral("#FF0000"), RGBColor(255, 0, 0)},
        {QStringLiteral("#abcd"), def},
        {QStringLiteral("#"), def},
        {QStringLiteral("#zz0000"), RGBColor(0, 0, 0)},
        {QStringLiteral("rgb(300, 0, 0)"), RGBColor(44, 0, 0)},
        {QStringLiteral("RGB( 1 , 2 , 3 )"), RGBColor(1, 2, 3)},
        {QStringLiteral("rgb(x,20,30)"), RGBColor(0, 20, 30)},
        {QStringLiteral("Red"), RGBColor(255, 0, 0)},
        {QStringLiteral("red"), RGBColor(255, 0, 0)},
        {QStringLiteral("mediumpurple"), RGBColor(0x93, 0x70, 0xD8)},
        {QStringLiteral("palevioletred"), RGBColor(0xD8, 0x70, 0x93)},
        {QStringLiteral("grey"), RGBColor(0x80, 0x80, 0x80)},
        {QStringLiteral("transparent"), clNone},
        {QStringLiteral("ButtonFace"), clBtnFace},
        {QStringLiteral("infobackground"), clSystemColor | 24},
        {QStringLiteral("nosuchcolour"), def},
        {QString(), def},
    };
    for (const auto &[text, colour] : cases)
        EXPECT_EQ(ParseHtmlColor(text, def), colour) << Str(text);
    // 147 keywords, "transparent" and 28 system colour names.
    EXPECT_EQ(HtmlColorNameCount(), 147 + 1 + 28);
}

TEST(HtmlParserTest, FontSizes)
{
    // Sizes outside 1 to 7 are clamped to the nearest end: -5 and 0 give 8 like size 1, and 99
    // gives 36 like size 7.
    const std::pair<int, int> cases[] = {{-5, 8}, {0, 8}, {1, 8}, {2, 10}, {3, 12}, {4, 14}, {5, 18}, {6, 24}, {7, 36}, {99, 36}};
    for (const auto &[html, style] : cases)
        EXPECT_EQ(HtmlFontSizeToStyleSize(html), style) << html;
}

TEST(HtmlParserTest, ManyAttributesAreReadInOnePass)
{
    // Each value contains a doubled quote, which reads as one quote, so the last attribute
    // 'v''99999' must come back as v'99999. The large number makes a reader that starts over for
    // each attribute visibly slow.
    QString tag = QStringLiteral("<input");
    for (int i = 0; i < 100000; ++i)
        tag += QStringLiteral(" a%1='v''%1'").arg(i);
    tag += QStringLiteral(">");
    THtmlParser p(tag);
    ASSERT_EQ(p.Attribs().Count(), 100000);
    EXPECT_EQ(p.Attribs().GetAttrRecByIndex(99999).Value, QStringLiteral("v'99999"));
}

TEST(HtmlParserTest, ConditionalsPastTheReadingBudgetArePlainComments)
{
    // Every conditional without an end marker takes the whole rest as its branch: read
    // again and again, such a page would cost the square of its length. Past a budget of a
    // few times the page the rest are comments, and the text after them is still read.
    QString page;
    // Blocks stops at 99999, so the count has to stay well below that for the last text block to
    // be reached.
    const int count = 20000;
    for (int i = 0; i < count; ++i)
        page += QStringLiteral("<!--if{1}-->");
    page += QStringLiteral("x");
    const QStringList blocks = Blocks(page);
    ASSERT_FALSE(blocks.isEmpty());
    EXPECT_EQ(blocks.last(), QStringLiteral("T:x"));
    // The exact number of conditionals resolved before the budget runs out is left open; the test
    // only asks that more than 10000 of the 20000 come out as comments.
    EXPECT_GT(blocks.count(QStringLiteral("!if{1}")), count / 2);

    // A well-formed page of many conditionals is resolved in full.
    QString fine;
    for (int i = 0; i < count; ++i)
        fine += QStringLiteral("<!--if{1}-->a<!--else-->b<!--end-->");
    // Here each conditional ends at its own marker, so little text is read twice. The next one
    // starts right behind it, which keeps each "a" a block of its own.
    EXPECT_EQ(Blocks(fine), QStringList(count, QStringLiteral("T:a")));
}
