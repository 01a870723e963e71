/*
 * Checks the text helpers: cutting tokens, attributes and tags off the front of a text, searching,
 * key lists, HTML escapes, and texts made for display. The cutting functions change the caller's
 * text to what is left, so they can be called in a loop, and the tests compare that remainder as
 * well as the part cut off. Positions count from 1 with 0 for "not found", except in IndexOfPrefix
 * and FindTaggedValue, which count from 0.
 */
#include "SDK/TextUtils.h"

#include "QStringPrinter.h"


#include <gtest/gtest.h>

namespace {

// One row serves both cutting functions. The position is where the delimiter began in the original
// text, or 0 when there was none: "ab::cd::e" is cut at 3.
struct TCutCase
{
    QString delimiter, text, head, rest;
    int position;
};

TEST(TextUtilsTest, CutTokenLeavesTheRestInTheText)
{
    // An empty delimiter is never found, so the whole text becomes the head, as it does with a
    // missing one.
    const TCutCase cases[] = {
        {";", "a;b;c", "a", "b;c", 2},
        {";", "abc", "abc", "", 0},
        {";", ";x", "", "x", 1},
        {";", "", "", "", 0},
        {"::", "ab::cd::e", "ab", "cd::e", 3},
        {"::", "ab:cd", "ab:cd", "", 0},
        {"", "abc", "abc", "", 0},
        {"x", "abcx", "abc", "", 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Str(c.delimiter + "|" + c.text));
        // The head starts as "junk" to show that it is overwritten even when the token is empty.
        QString text = c.text, head = "junk";
        CutToken(c.delimiter, text, head);
        EXPECT_EQ(head, c.head);
        EXPECT_EQ(text, c.rest);

        text = c.text;
        int pos = -7;
        CutTokenEx(c.delimiter, text, pos, head);
        EXPECT_EQ(head, c.head);
        EXPECT_EQ(text, c.rest);
        EXPECT_EQ(pos, c.position);
    }
}

TEST(TextUtilsTest, CutTokenLoopConsumesEveryToken)
{
    QString text = "1;22;;333", head;
    QStringList heads;
    // The loop ends on an empty text, so a delimiter at the very end would give no last empty
    // token, while the one between ";;" does.
    while (!text.isEmpty()) {
        CutToken(";", text, head);
        heads << head;
    }
    EXPECT_EQ(heads, QStringList({"1", "22", "", "333"}));
}

TEST(TextUtilsTest, LeftAndRightOfPos)
{
    // The character at the position is not part of the result, so positions 1 and 0 both give
    // nothing, and one past the end gives the whole text.
    EXPECT_EQ(LeftOfPos("abcdef", 3), "ab");
    EXPECT_EQ(LeftOfPos("abcdef", 1), "");
    EXPECT_EQ(LeftOfPos("abcdef", 0), "");
    EXPECT_EQ(LeftOfPos("abc", 10), "abc");
    // The last argument is the length of the delimiter to skip: 4 + 1 starts the result at
    // character 5.
    EXPECT_EQ(RightOfPos("key=value", 4, 1), "value");
    EXPECT_EQ(RightOfPos("ab::cd", 3, 2), "cd");
    EXPECT_EQ(RightOfPos("abc", 3, 1), "");
    EXPECT_EQ(RightOfPos("abc", 9, 1), "");
}

TEST(TextUtilsTest, CutPathSegment)
{
    // The start is where the search for a separator begins. Starting "/abs/x" at 2 passes over the
    // leading slash, so the segment is "/abs" and not empty. Either slash ends a segment, and the
    // one met comes back in sep, or a null character when there is none.
    struct
    {
        QString path;
        int start;
        QChar sep;
        QString segment, rest;
    } cases[] = {
        {"dir/sub\\file", 1, '/', "dir", "sub\\file"},
        {"sub\\file", 1, '\\', "sub", "file"},
        {"file", 1, QChar(0), "file", ""},
        {"/abs/x", 2, '/', "/abs", "x"},
        {"", 1, QChar(0), "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Str(c.path));
        QString path = c.path, segment;
        QChar sep = 'z';
        CutPathSegment(sep, path, c.start, segment);
        EXPECT_EQ(sep, c.sep);
        EXPECT_EQ(segment, c.segment);
        EXPECT_EQ(path, c.rest);
    }
}

TEST(TextUtilsTest, CutAttributeToken)
{
    // A quoted value ends at its closing quote and the space after it stays in the rest, while an
    // unquoted one takes its space along. A doubled quote inside quotes stands for one, and a
    // missing closing quote lets the value run to the end. Separators before a name are skipped,
    // but ";" does not end an unquoted value, as "val;x" shows.
    struct
    {
        QString text, name, value, rest;
    } cases[] = {
        {"name=\"a b\" next", "name", "a b", " next"},
        {"v='it''s' x=1", "v", "it's", " x=1"},
        {"a=1 b=2", "a", "1", "b=2"},
        {"  ,;flag other", "flag", "", "other"},
        {"key:val;x", "key", "val;x", ""},
        {"=:x=5", "x", "5", ""},
        {"last", "last", "", ""},
        {" \t ", "", "", ""},
        {"q=\"unterminated", "q", "unterminated", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Str(c.text));
        QString text = c.text, name = "junk", value = "junk";
        CutAttributeToken(text, name, value);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(text, c.rest);
    }
}

TEST(TextUtilsTest, CutNextTag)
{
    // Content runs to the first closing tag of the same name, with no count of nesting, so
    // "<b>x<b>y</b>z</b>" gives "x<b>y". Names match by case. When no closing tag is found the
    // name is empty and the text loses everything through its "<", so a repeated call still moves
    // on. With noContent set, the cut stops after the opening tag.
    struct
    {
        QString text;
        bool noContent;
        QString name, attrs, content, rest;
    } cases[] = {
        {"<br/>rest", false, "br", "", "", "rest"},
        {"<a href=x>t</a>z", false, "a", "href=x", "t", "z"},
        {"text only", false, "", "", "", ""},
        {"<b>x<b>y</b>z</b>", false, "b", "", "x<b>y", "z</b>"},
        {"lead<img src=1 />tail", false, "img", "src=1 /", "", "tail"},
        {"<?xml version=1?><r/>", false, "?xml", "version=1?", "", "<r/>"},
        {"<p>no close", false, "", "", "", "p>no close"},
        {"a<p never", false, "", "", "", "p never"},
        {"<p>x</p>", true, "p", "", "", "x</p>"},
        {"<B>x</b>", false, "", "", "", "B>x</b>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Str(c.text));
        QString text = c.text, name = "junk", attrs = "junk", content = "junk";
        CutNextTag(text, name, attrs, c.noContent, content);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(attrs, c.attrs);
        EXPECT_EQ(content, c.content);
        EXPECT_EQ(text, c.rest);
    }
}

TEST(TextUtilsTest, SplitLeadingNumber)
{
    Int64 number = 0;
    QString rest;
    // The result is the number of digits taken, leading zeros included, so "007" gives 3 and the
    // number 7.
    EXPECT_EQ(SplitLeadingNumber("123abc", number, rest), 3);
    EXPECT_EQ(number, 123);
    EXPECT_EQ(rest, "abc");
    EXPECT_EQ(SplitLeadingNumber("007", number, rest), 3);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(rest, "");
    // Without a leading digit both the result and the number are -1, and the rest is the whole
    // text.
    EXPECT_EQ(SplitLeadingNumber("x1", number, rest), -1);
    EXPECT_EQ(number, -1);
    EXPECT_EQ(rest, "x1");
    EXPECT_EQ(SplitLeadingNumber("", number, rest), -1);
    // Far too many digits saturate instead of wrapping around.
    EXPECT_EQ(SplitLeadingNumber("99999999999999999999999z", number, rest), 23);
    EXPECT_EQ(number, std::numeric_limits<Int64>::max());
    EXPECT_EQ(rest, "z");
}

TEST(TextUtilsTest, SplitForEllipsis)
{
    QString head, middle, tail;
    // Only a text longer than head + tail + "..." is worth shortening.
    EXPECT_FALSE(SplitForEllipsis("012345678", head, middle, tail, 3, 3, false));
    // Nine characters equal 3 + 3 + 3 and are refused above; ten is the first length that passes.
    ASSERT_TRUE(SplitForEllipsis("0123456789", head, middle, tail, 3, 3, false));
    EXPECT_EQ(head, "012");
    EXPECT_EQ(middle, "3456");
    EXPECT_EQ(tail, "789");

    // Path mode: the head grows to "/home/", the tail back to "/file.txt".
    ASSERT_TRUE(SplitForEllipsis("/home/user/documents/file.txt", head, middle, tail, 3, 3, true));
    EXPECT_EQ(head, "/home/");
    EXPECT_EQ(tail, "/file.txt");
    // The grown parts still leave a gain: 6 + 9 + 3 for the dots is 18, against 29 characters in
    // all.
    EXPECT_EQ(middle, "user/documents");
    // Grown lengths that leave too little in the middle give false.
    EXPECT_FALSE(SplitForEllipsis("/abcdefgh/x/y.txt", head, middle, tail, 3, 3, true));
    // No separator at all: the head would take everything.
    EXPECT_FALSE(SplitForEllipsis("abcdefghijklmnop", head, middle, tail, 3, 3, true));
}

TEST(TextUtilsTest, Searching)
{
    EXPECT_EQ(PosFrom("b", "abcb", 1), 2);
    EXPECT_EQ(PosFrom("b", "abcb", 3), 4);
    EXPECT_EQ(PosFrom("b", "abcb", 5), 0);
    // A start of 0 is out of range and finds nothing; it is not moved up to 1. An empty search
    // text is not found either.
    EXPECT_EQ(PosFrom("b", "abcb", 0), 0);
    EXPECT_EQ(PosFrom("", "abcb", 1), 0);
    EXPECT_EQ(LastPos("ab", "abab"), 3);
    // Matches are stepped over whole from the left, so the overlapping one at 2 is not seen.
    EXPECT_EQ(LastPos("aa", "aaa"), 1);
    EXPECT_EQ(LastPos("x", "abc"), 0);
    EXPECT_EQ(CharPosAfter('a', "abca", 1), 4);
    // The search begins one past the given position, so here 0 is a valid start and reaches the
    // first character, unlike in CharPosFrom.
    EXPECT_EQ(CharPosAfter('a', "abca", 0), 1);
    EXPECT_EQ(CharPosAfter('a', "abca", 4), 0);
    EXPECT_EQ(CharPosFrom("abcabc", 'c', 4), 6);
    EXPECT_EQ(CharPosFrom("abcabc", 'c', 0), 0);
    EXPECT_EQ(CharPosFrom("abcabc", 'c', 7), 0);
    // A null character ends the search, so the "c" behind it is not found.
    EXPECT_EQ(CharPosFrom(QString("ab") + QChar(0) + "c", 'c', 1), 0);
    EXPECT_EQ(PosOfAnyChar(",;", "ab;c,d", 1), 3);
    EXPECT_EQ(PosOfAnyChar(",;", "ab;c,d", 4), 5);
    EXPECT_EQ(PosOfAnyChar(QString(QChar(0)), QString("a") + QChar(0), 1), 0);
    EXPECT_TRUE(SubStrAt("cd", "abcd", 3));
    EXPECT_FALSE(SubStrAt("cde", "abcd", 3));
    EXPECT_FALSE(SubStrAt("a", "abcd", 0));
    EXPECT_TRUE(StartsWithStr("ab", "abc"));
    EXPECT_FALSE(StartsWithStr("Ab", "abc"));
    EXPECT_TRUE(StartsWithText("ПРИ", "привет"));
    EXPECT_TRUE(StartsWithText("Http", "HTTP://x"));
    EXPECT_FALSE(StartsWithText("abcd", "abc"));
    // The first matching prefix in list order wins. The result is an index from 0, so "none" has
    // to be -1.
    EXPECT_EQ(IndexOfPrefix({"ftp:", "https:", "http"}, "https://x"), 1);
    EXPECT_EQ(IndexOfPrefix({"ftp:"}, "FTP:"), -1);
    EXPECT_EQ(TextBetween("[", "]", "a[b]c]"), "b");
    // The end mark is looked for after the start mark, so the earlier "]" does not count.
    EXPECT_EQ(TextBetween("[", "]", "a]b[c"), "");
    EXPECT_EQ(TextBetween("<x>", "</x>", "no start</x>"), "");
    EXPECT_EQ(TextBetweenCI("<B>", "</b>", "x<b>Bold</B>y"), "Bold");
    EXPECT_EQ(TextBetweenCI("<i>", "</i>", "x<b>Bold</B>y"), "");
    EXPECT_EQ(TaggedValue(u"name", QStringLiteral("<x>1</x><name>Ёж</name><name>2</name>")), "Ёж");
    EXPECT_EQ(TaggedValue(u"name", QStringLiteral("</name><name>a")), "") << "no closing tag after the opening one";
    EXPECT_EQ(TaggedValue(u"a", QStringLiteral("<a></a>")), "");
    const QString longKey(100, QLatin1Char('k'));
    EXPECT_EQ(TaggedValue(longKey, QLatin1Char('<') + longKey + QStringLiteral(">v</") + longKey + QLatin1Char('>')), "v") << "a key longer than the stack buffer";
    qsizetype from = -1, to = -1;
    EXPECT_TRUE(FindTaggedValue(u"b", u"<a><b>xy</b></a>", from, to));
    // These are offsets from 0 with the end excluded: "<a><b>" takes 0 to 5, and "xy" takes 6 and
    // 7.
    EXPECT_EQ(from, 6);
    EXPECT_EQ(to, 8);
    EXPECT_EQ(FirstChar(""), QChar(0));
    EXPECT_EQ(LastChar("ab"), QChar('b'));
    EXPECT_EQ(CharAt("ab", 2), QChar('b'));
    // A position outside the text gives a null character, not an error.
    EXPECT_EQ(CharAt("ab", 3), QChar(0));
    EXPECT_EQ(CharAt("ab", 0), QChar(0));
}

TEST(TextUtilsTest, PositionsCountUtf16CodeUnits)
{
    // U+1F600 takes two code units, so the "x" after it stands at 3.
    const QString text = QString::fromUcs4(U"\U0001F600x");
    EXPECT_EQ(PosFrom("x", text, 1), 3);
    EXPECT_EQ(CharPosFrom(text, 'x', 1), 3);
}

TEST(TextUtilsTest, Composing)
{
    EXPECT_EQ(JoinIfNotEmpty("a", "b", ", "), "a, b");
    EXPECT_EQ(JoinIfNotEmpty("", "b", ", "), "b");
    // The first part alone decides on the delimiter, so an empty second part leaves it hanging at
    // the end.
    EXPECT_EQ(JoinIfNotEmpty("a", "", ","), "a,");
    EXPECT_EQ(AddDelimited("a", ";", "b"), "a;b");
    EXPECT_EQ(AddDelimited("", ";", "b"), "b");
}

TEST(TextUtilsTest, KeyListValues)
{
    EXPECT_EQ(GetKeyListValue("ab=1;b=2", "b", "def"), "2");
    EXPECT_EQ(GetKeyListValue("ab=1;b=2", "ab", "def"), "1");
    // A key matches whole, so "a" is not found inside "ab".
    EXPECT_EQ(GetKeyListValue("ab=1;b=2", "a", "def"), "def");
    EXPECT_EQ(GetKeyListValue("", "a", "def"), "def");
    // A key that is present with no value gives the empty value; the default is for a missing key.
    EXPECT_EQ(GetKeyListValue("a=", "a", "def"), "");
    EXPECT_EQ(GetKeyListValue("A=1", "a", "def"), "def");

    // Setting replaces a value in its place or appends a new pair, and an empty value keeps the
    // key. Deleting takes one ";" along with the pair, so none is left doubled or at an end. Both
    // results start from the same list.
    struct
    {
        QString list, key, value, afterSet, afterDelete;
    } cases[] = {
        {"a=1;k=2;b=3", "k", "9", "a=1;k=9;b=3", "a=1;b=3"},
        {"", "k", "9", "k=9", ""},
        {"a=1", "k", "9", "a=1;k=9", "a=1"},
        {"k=2;b=3", "k", "9", "k=9;b=3", "b=3"},
        {"a=1;k=2", "k", "", "a=1;k=", "a=1"},
        {"kk=1", "k", "2", "kk=1;k=2", "kk=1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Str(c.list));
        EXPECT_EQ(SetKeyListValue(c.list, c.key, c.value), c.afterSet);
        EXPECT_EQ(DeleteKeyListValue(c.list, c.key), c.afterDelete);
    }

    EXPECT_EQ(EscapeKeyListValue("50%;x"), "50%25%3Bx");
    EXPECT_EQ(UnescapeKeyListValue("50%25%3Bx"), "50%;x");
    // A value holding ";" survives a list round trip once escaped.
    const QString list = SetKeyListValue("a=1", "v", EscapeKeyListValue("x;y%3B"));
    // The percent sign has to be escaped too: the value is stored as "x%3By%253B". Left alone, its
    // own "%3B" would come back as ";".
    EXPECT_EQ(UnescapeKeyListValue(GetKeyListValue(list, "v")), "x;y%3B");
}

TEST(TextUtilsTest, ExtractKeyListPair)
{
    QString list = "a=1;b=2", name, value;
    // False means a pair was taken, true that the list was already empty. The call that takes the
    // last pair still gives false, so a caller stops on true and must not use the pair from that
    // call.
    EXPECT_FALSE(ExtractKeyListPair(list, name, value));
    EXPECT_EQ(name, "a");
    EXPECT_EQ(value, "1");
    EXPECT_FALSE(ExtractKeyListPair(list, name, value));
    EXPECT_EQ(name, "b");
    EXPECT_EQ(value, "2");
    EXPECT_EQ(list, "");
    EXPECT_TRUE(ExtractKeyListPair(list, name, value));
}

TEST(TextUtilsTest, BlankAndBool)
{
    EXPECT_TRUE(IsBlankText(""));
    EXPECT_TRUE(IsBlankText(" \t\r\n"));
    EXPECT_FALSE(IsBlankText(" x "));
    // A no-break space counts as content.
    EXPECT_FALSE(IsBlankText(QString(QChar(0x00A0))));

    // False is the empty text, "0", "false" and "нет" in either case. The other texts here are
    // true, even "no", "00" and a single space.
    struct
    {
        QString text;
        bool value;
    } cases[] = {
        {"", false}, {"0", false}, {"false", false}, {"False", false}, {"FALSE", false},
        {"нет", false}, {"НЕТ", false}, {" ", true}, {"1", true}, {"да", true},
        {"00", true}, {"no", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextToBool(c.text), c.value) << c.text.toStdString();
}

TEST(TextUtilsTest, HtmlEscapes)
{
    EXPECT_EQ(HtmlEscape("&<>\""), "&amp;&lt;&gt;&quot;");
    EXPECT_EQ(HtmlEscape(""), "");
    EXPECT_EQ(HtmlEscape("a'b"), "a'b");
    // Unescaping is one pass: the "&lt;" that comes out of "&amp;lt;" is not turned into "<" as
    // well.
    EXPECT_EQ(HtmlUnescape("&amp;lt;"), "&lt;");
    EXPECT_EQ(HtmlUnescape("&lt;x"), "<x");
    // An entity outside the four that HtmlEscape writes, and a lone "&", stay as they are.
    EXPECT_EQ(HtmlUnescape("&nbsp;&quot;&gt;&"), "&nbsp;\">&");
    EXPECT_EQ(HtmlUnescape(HtmlEscape("<a href=\"x&y\">")), "<a href=\"x&y\">");
}

// Sizes are written with a decimal comma whatever the desktop's language ("62,58 Кб.").
TEST(TextUtilsTest, FormatFileSize)
{
    const QString p = QStringLiteral(",");
    EXPECT_EQ(FormatFileSize(64082), "62,58 Кб.");
    EXPECT_EQ(FormatFileSize(0), "0 б.");
    EXPECT_EQ(FormatFileSize(1024), "1024 б.");
    // The unit changes above 1024, not at it: 1024 is still bytes, and 1025 / 1024 rounds to 1,00.
    EXPECT_EQ(FormatFileSize(1025), "1" + p + "00 Кб.");
    EXPECT_EQ(FormatFileSize(1536), "1" + p + "50 Кб.");
    EXPECT_EQ(FormatFileSize(1048576), "1024" + p + "00 Кб.");
    EXPECT_EQ(FormatFileSize(1048577), "1" + p + "00 Мб.");
    // Megabytes are the largest unit here: 5 * 2^40 / 2^20 = 5242880.
    EXPECT_EQ(FormatFileSize(Int64(5) << 40), "5242880" + p + "00 Мб.");
}

TEST(TextUtilsTest, CountWithRuEnding)
{
    // The last digit picks the ending, so 21 and 101 go like 1, but 11, 12 and 111 take the form
    // used for 5. A negative count is judged without its sign, which stays in the text.
    struct
    {
        int count;
        QString text;
    } cases[] = {
        {0, "0 заметок"}, {1, "1 заметка"}, {2, "2 заметки"}, {3, "3 заметки"}, {4, "4 заметки"},
        {5, "5 заметок"}, {11, "11 заметок"}, {12, "12 заметок"}, {21, "21 заметка"},
        {22, "22 заметки"}, {25, "25 заметок"}, {111, "111 заметок"}, {101, "101 заметка"},
        {-3, "-3 заметки"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CountWithRuEnding(c.count, "замет"), c.text);
}

TEST(TextUtilsTest, StripControlCharsAndTruncateAtNull)
{
    const QString clean = "a\tb\r\nc";
    const QString same = StripControlChars(clean);
    EXPECT_EQ(same, clean);
    EXPECT_TRUE(same.isSharedWith(clean)); // nothing removed: the same string comes back
    // Tab, CR and LF are kept above, while codes 1, 31 and 0 are dropped.
    EXPECT_EQ(StripControlChars(QString("a") + QChar(1) + "b" + QChar(31) + QChar(0)), "ab");

    QString text = QString("ab") + QChar(0) + "cd";
    EXPECT_TRUE(TruncateAtNull(text));
    EXPECT_EQ(text, "ab");
    // The first call removed the null character and what followed it, so there is nothing left to
    // cut and the result is false.
    EXPECT_FALSE(TruncateAtNull(text));
    EXPECT_EQ(text, "ab");
}

} // namespace
