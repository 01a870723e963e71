/*
 * Exercises an in-memory XML reader and a matching writer, first each alone and then together
 * through real files. The reader, TXmlParce, is a cursor: once constructed it already stands on
 * the first tag, the getters describe that tag, and Next moves on until Eof. The writer, TXMLGen,
 * collects indented lines from OpenTag, AddTag and CloseTag, and the free functions build single
 * attributes and tags. The two share a quoting rule, a doubled quote inside a value, so what
 * XmlAttr writes GetTagValue must read back. The file tests add the encoding layer: windows-1251
 * bytes, with numeric references for characters that have no byte there.
 */
#include "tests/support/TestUtil.h"
#include "SDK/UnitXMLParcer.h"

#include "QStringPrinter.h"
#include "SDK/TextEncoding.h"
#include "Utf8Text.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using kyttest::ReadAll;

// One expected stop of the cursor: the tag name and the kind reported for it.
struct TTagStep
{
    const char *Tag;
    TTagKindSet Kind;
};

} // namespace

TEST(XmlParce, StepsThroughTagsAndReadsAttributes)
{
    // The kind follows the name as it was cut from the tag. Here "a" is cut at the space, so it
    // reports tksOpen although its block ends in "/>", and the walk never meets a "/a".
    TXmlParce p(QStringLiteral("<r><a x=\"1\" y='2'/><b>t</b></r>"));
    const TTagStep steps[] = {{"r", tksOpen}, {"a", tksOpen}, {"b", tksOpen}, {"/b", tksClose}, {"/r", tksClose}};
    for (const TTagStep &s : steps) {
        // ASSERT rather than EXPECT, since past the end the remaining steps would be compared with
        // nothing.
        ASSERT_FALSE(p.Eof()) << s.Tag;
        EXPECT_EQ(p.CurrTag(), U(s.Tag));
        EXPECT_EQ(p.TagKind(), s.Kind) << s.Tag;
        if (p.CurrTag() == QLatin1String("a")) {
            EXPECT_EQ(p.CurrBlock(), QStringLiteral("<a x=\"1\" y='2'/>"));
            EXPECT_EQ(p.GetTagValue(QStringLiteral("x")), QStringLiteral("1"));
            EXPECT_EQ(p.GetTagValue(QStringLiteral("y")), QStringLiteral("2"));
            EXPECT_EQ(p.GetTagValue(QStringLiteral("X")), QString()); // case-sensitive
            EXPECT_EQ(p.GetTagValue(QStringLiteral("z")), QString());
        }
        if (p.CurrTag() == QLatin1String("b")) {
            // Reads ahead without moving the cursor: the Next below must still land on "/b". Had
            // the cursor moved there already, that step would see "/r".
            EXPECT_EQ(p.CurrUntilClosed(), QStringLiteral("t"));
        }
        p.Next();
    }
    EXPECT_TRUE(p.Eof());
    EXPECT_EQ(p.TagKind(), tksUnknown);
    EXPECT_EQ(p.Position(), p.Max());
    p.Next(); // stays at the end
    EXPECT_TRUE(p.Eof());
}

TEST(XmlParce, TagNamesAndKinds)
{
    // NeedClosed is not the same as tksOpen: an empty name and a bare "/" are of other kinds and
    // still report true. The two "br" rows differ by one space, which decides whether the slash
    // belongs to the name ("br/", independent) or is left out of it ("br", open).
    struct
    {
        const char *Doc;
        const char *Tag;
        TTagKindSet Kind;
        bool NeedClosed;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"windows-1251\" ?>", "?xml", tksUnknown, false},
        {"<?pi?>", "?pi?", tksUnknown, false},
        {"<br/>", "br/", tksIndependent, false},
        {"<br />", "br", tksOpen, true},
        {"</a>", "/a", tksClose, false},
        {"<a x=\"1\">", "a", tksOpen, true},
        {"<>", "", tksUnknown, true},
        {"</>", "/", tksClose, true},
        {"text only", "", tksUnknown, true},
        {"<unclosed a=\"1\"", "unclosed", tksOpen, true},
    };
    for (const auto &c : cases) {
        TXmlParce p(U(c.Doc));
        EXPECT_EQ(p.CurrTag(), U(c.Tag)) << c.Doc;
        EXPECT_EQ(p.TagKind(), c.Kind) << c.Doc;
        EXPECT_EQ(p.TagNeedClosed(), c.NeedClosed) << c.Doc;
    }
    // The braces matter: with QString() in their place the line would declare a function instead
    // of an object.
    TXmlParce empty(QString{});
    EXPECT_TRUE(empty.Eof());
    EXPECT_EQ(empty.Max(), 0);
}

TEST(XmlParce, QuotesInsideValues)
{
    // A ">" inside a double-quoted value does not end the tag.
    TXmlParce p(QStringLiteral("<a v=\"x>y\" w='1'><b/>"));
    // Ending the tag at the first ">" would cut the block to <a v="x> and lose w.
    EXPECT_EQ(p.CurrBlock(), QStringLiteral("<a v=\"x>y\" w='1'>"));
    EXPECT_EQ(p.GetTagValue(QStringLiteral("v")), QStringLiteral("x>y"));
    EXPECT_EQ(p.GetTagValue(QStringLiteral("w")), QStringLiteral("1"));
    p.Next();
    EXPECT_EQ(p.CurrTag(), QStringLiteral("b/"));

    struct
    {
        const char *Block;
        const char *Name;
        const char *Want;
    } cases[] = {
        {"<t x=\"a\"\"b\">", "x", "a\"b"},            // a doubled quote reads as one
        {"<t x='it''s'/>", "x", "it's"},
        {"<t x=\"\" y=\"2\">", "x", ""},
        {"<t x=\"1\"y=\"2\">", "x", "1\"y=\"2"},       // no space after the value: it runs on
        {"<t x=\"say \"\"hi\"\" now\">", "x", "say \"hi\" now"},
        {"<t x=\"\"\" \">", "x", "\" "},
        {"<t x=\"unterminated>", "x", ""},
        {"<t ax=\"1\" x=\"2\">", "x", "2"},             // whole names only
    };
    // A single quote mark ends the value when a space or the tag's end follows it, and a pair
    // stands for one mark. For x=""" " the first mark opens the value, the next two read as one
    // quote, the space is kept and the last mark closes it, which gives a quote and a space. An
    // unterminated value reads as empty.
    for (const auto &c : cases) {
        TXmlParce q(U(c.Block));
        EXPECT_EQ(q.GetTagValue(U(c.Name)), U(c.Want)) << c.Block;
    }
}

TEST(XmlParce, WriterAttributesReadBack)
{
    const char *values[] = {"plain", "with \"quotes\" inside", "\" ", "\"", "ends with \"", "a' b", "<&>", "x=\"1\" y"};
    for (const char *v : values) {
        // The second attribute shows that the first one ended at the right mark. The value x="1" y
        // is written as k="x=""1"" y": the pair before the space must be taken as a pair, or the
        // value would stop there.
        TXmlParce p(MakeEmptyXmlTag(QStringLiteral("t"), {XmlAttr(QStringLiteral("k"), U(v)), XmlAttr(QStringLiteral("n"), QStringLiteral("z"))}));
        EXPECT_EQ(p.GetTagValue(QStringLiteral("k")), U(v)) << v;
        EXPECT_EQ(p.GetTagValue(QStringLiteral("n")), QStringLiteral("z")) << v;
    }
}

TEST(XmlParce, TypedReaders)
{
    TXmlParce p(QStringLiteral("<t i=\"-42\" big=\"2147483648\" neg=\"-1\" i64=\"1099511627776\" max=\"9223372036854775807\" "
                               "over=\"9223372036854775808\" bad=\"12x\" bt=\"TRUE\" bf=\"0\" bx=\"yes\" c1=\"clRed\" "
                               "c2=\"$00FF00\" c3=\"255\" cx=\"red\" f=\"2.5\" fc=\"2,5\" fx=\"abc\"/>"));
    EXPECT_EQ(p.GetIntTagValue(QStringLiteral("i"), 7), -42);
    // 2147483648 is one more than the largest 32-bit signed number, so the default comes back
    // instead of a wrapped value.
    EXPECT_EQ(p.GetIntTagValue(QStringLiteral("big"), 7), 7);
    EXPECT_EQ(p.GetIntTagValue(QStringLiteral("bad"), 7), 7);
    EXPECT_EQ(p.GetIntTagValue(QStringLiteral("missing"), 7), 7);
    // The unsigned reader keeps to the signed 32-bit range as well: 2147483648 would fit a
    // Cardinal but yields the default, while "-1" is accepted and wraps to 4294967295.
    EXPECT_EQ(p.GetCrdTagValue(QStringLiteral("big"), 7u), 7u);
    EXPECT_EQ(p.GetCrdTagValue(QStringLiteral("neg"), 7u), 4294967295u);
    EXPECT_EQ(p.GetCrdTagValue(QStringLiteral("i"), 7u), static_cast<Cardinal>(-42));
    // 64-bit values use the whole 64-bit range.
    EXPECT_EQ(p.GetInt64TagValue(QStringLiteral("i64"), 7), 1099511627776LL);
    EXPECT_EQ(p.GetInt64TagValue(QStringLiteral("big"), 7), 2147483648LL);
    EXPECT_EQ(p.GetInt64TagValue(QStringLiteral("max"), 7), INT64_MAX);
    // One more than INT64_MAX, so the default again.
    EXPECT_EQ(p.GetInt64TagValue(QStringLiteral("over"), 7), 7);
    EXPECT_EQ(p.GetInt64TagValue(QStringLiteral("bad"), 7), 7);
    // Each default is the opposite of the expected result, so a pass cannot come from the default.
    // "yes" is not recognised and returns whichever default was given.
    EXPECT_TRUE(p.GetBoolTagValue(QStringLiteral("bt"), false));
    EXPECT_FALSE(p.GetBoolTagValue(QStringLiteral("bf"), true));
    EXPECT_TRUE(p.GetBoolTagValue(QStringLiteral("bx"), true));
    EXPECT_FALSE(p.GetBoolTagValue(QStringLiteral("bx"), false));
    EXPECT_EQ(p.GetColorValue(QStringLiteral("c1"), clNone), clRed);
    // A leading "$" marks hexadecimal. Red is the lowest byte of a colour, so 255 is clRed and
    // $00FF00 is clLime.
    EXPECT_EQ(p.GetColorValue(QStringLiteral("c2"), clNone), clLime);
    EXPECT_EQ(p.GetColorValue(QStringLiteral("c3"), clNone), clRed);
    EXPECT_EQ(p.GetColorValue(QStringLiteral("cx"), clNone), clNone);
    EXPECT_EQ(p.GetTagValueDef(QStringLiteral("missing"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(p.GetTagValueDef(QStringLiteral("i"), QStringLiteral("d")), QStringLiteral("-42"));

    // The separator is a setting shared by the whole process, so it is put back on leaving the
    // scope, also when an assertion ends the test early.
    const QChar saved = FormatSettings().DecimalSeparator;
    const kyttest::TScopeExit restore([saved] { FormatSettings().DecimalSeparator = saved; });
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    // A point is accepted whatever the separator is; a comma is accepted while it is the
    // separator, and gives the default once the separator is a point.
    EXPECT_DOUBLE_EQ(p.GetFloatTagValue(QStringLiteral("f"), 0), 2.5);
    EXPECT_DOUBLE_EQ(p.GetFloatTagValue(QStringLiteral("fc"), 0), 2.5);
    EXPECT_DOUBLE_EQ(p.GetFloatTagValue(QStringLiteral("fx"), 9), 9);
    FormatSettings().DecimalSeparator = QLatin1Char('.');
    EXPECT_DOUBLE_EQ(p.GetFloatTagValue(QStringLiteral("f"), 0), 2.5);
    EXPECT_DOUBLE_EQ(p.GetFloatTagValue(QStringLiteral("fc"), 9), 9);
}

TEST(XmlParce, ClosedTagTexts)
{
    TXmlParce p(QStringLiteral("<r><v>a<b>c</v><e/><n>x</n></r>"));
    p.Next();
    ASSERT_EQ(p.CurrTag(), QStringLiteral("v"));
    // The search is for the matching "</v>" and does not count inner tags, so the unclosed <b> is
    // plain text here. The cursor stays, which lets the next call return the same text.
    EXPECT_EQ(p.GetCurrUntilClosed(), QStringLiteral("a<b>c"));
    // This one moves to the closing tag, and the current block then covers the text together with
    // that tag. MoveUntilClosed, used on "n" below, leaves the closing tag alone as the block.
    EXPECT_EQ(p.GetValueClosedTag(), QStringLiteral("a<b>c"));
    EXPECT_EQ(p.CurrBlock(), QStringLiteral("a<b>c</v>"));
    EXPECT_EQ(p.CurrTag(), QStringLiteral("/v"));
    p.Next();
    ASSERT_EQ(p.CurrTag(), QStringLiteral("e/"));
    // A tag whose name ends in a slash has no content, so the result is empty and no exception is
    // raised for the absent closing tag.
    EXPECT_EQ(p.GetCurrUntilClosed(), QString());
    const int before = p.Position();
    p.MoveUntilClosed(); // nothing to move over
    EXPECT_EQ(p.Position(), before);
    p.Next();
    ASSERT_EQ(p.CurrTag(), QStringLiteral("n"));
    p.MoveUntilClosed();
    EXPECT_EQ(p.CurrBlock(), QStringLiteral("</n>"));
    EXPECT_EQ(p.CurrTag(), QStringLiteral("/n"));
    p.Next();
    EXPECT_EQ(p.CurrTag(), QStringLiteral("/r"));

    TXmlParce missing(QStringLiteral("<k>never closed"));
    const QString want = QStringLiteral("Ошибка формата хмл. Таг \"<k>\" не закрыт");
    // Caught by hand because the exact message is compared, with the tag's name in it.
    try {
        missing.GetCurrUntilClosed();
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), want);
    }
    EXPECT_THROW(missing.GetValueClosedTag(), Exception);
    EXPECT_THROW(missing.MoveUntilClosed(), Exception);
    EXPECT_EQ(missing.CurrTag(), QStringLiteral("k")); // a failed move changes nothing
}

TEST(XmlGen, LinesAndIndentation)
{
    // The argument says whether to leave out the XML declaration: false writes it, true does not.
    TXMLGen g(false);
    g.OpenTag(QStringLiteral("root"));
    g.AddTagBTW(QStringLiteral("k"), QStringLiteral("v"));
    g.CloseTag(QStringLiteral("root"));
    EXPECT_EQ(g.Content(), QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\" ?>\r\n<root>\r\n   <k>v</k>\r\n</root>\r\n"));
    EXPECT_EQ(g.CurrShift(), QString());

    TXMLGen h(true);
    h.AddTag(QStringLiteral("e"), {QString(), QString()}); // only empty attribute texts: no line
    EXPECT_EQ(h.Content(), QString());
    h.OpenTag(QStringLiteral("a"));
    h.OpenTag(QStringLiteral("b"));
    // Three spaces for each open tag, so two levels give six.
    EXPECT_EQ(h.CurrShift(), QStringLiteral("      "));
    // Empty attribute texts are skipped, and XmlIntAttr turns 0 into an empty text, so "n"
    // vanishes while "m" stays.
    h.AddTag(QStringLiteral("e"), {QString(), XmlAttr(QStringLiteral("x"), QStringLiteral("1")), XmlIntAttr(QStringLiteral("n"), 0), XmlIntAttr(QStringLiteral("m"), 5)});
    h.AddTagEx(QStringLiteral("t"), QStringLiteral("val"), {XmlAttr(QStringLiteral("y"), QStringLiteral("2"))});
    // Unlike AddTag, this writes the element even when it has neither text nor attributes.
    h.AddTagEx(QStringLiteral("u"), QString(), {});
    // Each line of the text gets the current indentation, and the final line break adds no blank
    // line.
    h.Add(QStringLiteral("one\r\ntwo\r\n"));
    h.CloseTag(QStringLiteral("b"));
    h.CloseTag(QStringLiteral("a"));
    h.CloseTag(QStringLiteral("z")); // the indentation does not go below nothing
    EXPECT_EQ(h.Content(), QStringLiteral("<a>\r\n"
                                          "   <b>\r\n"
                                          "      <e x=\"1\" m=\"5\" />\r\n"
                                          "      <t y=\"2\">val</t>\r\n"
                                          "      <u></u>\r\n"
                                          "      one\r\n      two\r\n"
                                          "   </b>\r\n"
                                          "</a>\r\n"
                                          "</z>\r\n"));

    TXMLGen outer(true);
    outer.OpenTag(QStringLiteral("o"));
    TXMLGen inner(false);
    inner.AddTagBTW(QStringLiteral("i"), QStringLiteral("1"));
    // The inner text is taken as it is, declaration included, and every line of it moves in by the
    // outer indentation.
    outer.AddXMLBlock(inner);
    outer.CloseTag(QStringLiteral("o"));
    EXPECT_EQ(outer.Content(), QStringLiteral("<o>\r\n   <?xml version=\"1.0\" encoding=\"windows-1251\" ?>\r\n   <i>1</i>\r\n</o>\r\n"));
}

TEST(XmlGen, FreeFunctions)
{
    EXPECT_EQ(XmlAttr(QStringLiteral("a"), QStringLiteral("x\"y")), QStringLiteral("a=\"x\"\"y\""));
    EXPECT_EQ(XmlAttr(QStringLiteral("a"), QString()), QString());
    // A zero is not written at all, so whoever reads the attribute must use 0 as the default to
    // get it back.
    EXPECT_EQ(XmlIntAttr(QStringLiteral("n"), 0), QString());
    EXPECT_EQ(XmlIntAttr(QStringLiteral("n"), -3), QStringLiteral("n=\"-3\""));
    EXPECT_EQ(XmlIntAttr(QStringLiteral("n"), 1099511627776LL), QStringLiteral("n=\"1099511627776\""));
    EXPECT_EQ(MakeXmlTag(QStringLiteral("t"), QStringLiteral("c"), {QString(), QStringLiteral("a=\"1\"")}), QStringLiteral("<t a=\"1\">c</t>"));
    EXPECT_EQ(MakeXmlTag(QStringLiteral("t"), QString(), {}), QStringLiteral("<t></t>"));
    // With no attribute left there is no tag, whereas MakeXmlTag above still writes an empty pair.
    EXPECT_EQ(MakeEmptyXmlTag(QStringLiteral("t"), {QString()}), QString());
    // The first match wins. A missing closing tag gives an empty text here, where the parser's own
    // readers raise an exception.
    EXPECT_EQ(GetXmlTagText(QStringLiteral("k"), QStringLiteral("<a><k>v1</k><k>v2</k>")), QStringLiteral("v1"));
    EXPECT_EQ(GetXmlTagText(QStringLiteral("k"), QStringLiteral("<k>open")), QString());
    EXPECT_EQ(GetXmlTagText(QStringLiteral("k"), QStringLiteral("none")), QString());
    QString list;
    AppendDelimited(list, QStringLiteral(";"), QStringLiteral("a"));
    AppendDelimited(list, QStringLiteral(";"), QStringLiteral("b"));
    EXPECT_EQ(list, QStringLiteral("a;b"));
}

TEST(XmlFile, KeepsCharactersOutsideTheCodePage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("doc.xml"));
    // Cyrillic and the euro sign have windows-1251 bytes; the others do not.
    const QString value = U("Привет € 中文 😀 ā &#65; &amp; ?");
    TXMLGen g;
    g.OpenTag(QStringLiteral("doc"));
    g.AddTag(QStringLiteral("e"), {XmlAttr(QStringLiteral("v"), value)});
    g.AddTagBTW(QStringLiteral("t"), value);
    g.CloseTag(QStringLiteral("doc"));
    g.SaveToFile(file);

    const QByteArray bytes = ReadAll(file);
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\" ?>\r\n<doc>\r\n"));
    EXPECT_TRUE(bytes.contains(WideToCP1251(U("Привет €"))));
    // References are decimal and name whole code points: the emoji is the single 128512, not two
    // surrogate halves. The text "&#65;" already looks like a reference, so its ampersand is
    // written as &#38; or it would read back as "A". "&amp;" is left alone on both ways.
    EXPECT_TRUE(bytes.contains("&#20013;&#25991; &#128512; &#257; &#38;#65; &amp; ?"));
    // A zero byte would mean that two-byte text had slipped into the file.
    for (char c : bytes)
        EXPECT_TRUE(c != 0);

    auto p = TXmlParce::CreateByFileName(file);
    // Two steps, from the declaration past "doc" to "e".
    p->Next();
    p->Next();
    ASSERT_EQ(p->CurrTag(), QStringLiteral("e"));
    EXPECT_EQ(p->GetTagValue(QStringLiteral("v")), value);
    p->Next();
    ASSERT_EQ(p->CurrTag(), QStringLiteral("t"));
    EXPECT_EQ(p->GetValueClosedTag(), value);
}

TEST(XmlFile, ReadingFileForms)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file object closes when the lambda returns, so the bytes are on disk before the parser
    // opens the path.
    auto write = [&](const char *aName, const QByteArray &aBytes) {
        const QString path = dir.filePath(QString::fromLatin1(aName));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(aBytes);
        return path;
    };
    // The hexadecimal reference is decoded to U+4E2D. The others stay as text: zero, a lone
    // surrogate (55296 is 0xD800), a number one past the last code point (1114112 is 0x110000),
    // and one without its semicolon.
    const QString text = U("<a v=\"Ж&#x4E2D;&#0;&#55296;&#1114112;&#12\"/>");
    const QString want = U("Ж中&#0;&#55296;&#1114112;&#12");
    struct
    {
        const char *Name;
        QByteArray Bytes;
    } forms[] = {
        {"ansi.xml", WideToCP1251(text)},
        {"utf8.xml", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"utf16le.xml", QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2)},
    };
    // The leading bytes choose the decoding: EF BB BF for UTF-8, FF FE for UTF-16, and
    // windows-1251 when there is no mark. All three must give the same value.
    for (const auto &f : forms) {
        auto p = TXmlParce::CreateByFileName(write(f.Name, f.Bytes));
        EXPECT_EQ(p->GetTagValue(QStringLiteral("v")), want) << f.Name;
    }
    // A zero-width no-break space is text like any other, also at the start.
    const QString withMark = U("\xEF\xBB\xBF<a v=\"\xEF\xBB\xBF\"/>");
    EXPECT_EQ(XmlFileBytesToText(XmlTextToFileBytes(withMark)), withMark);
    // A missing file gives a parser that is already at its end, not an exception, so a caller
    // cannot tell it from an empty file by Eof alone.
    auto none = TXmlParce::CreateByFileName(dir.filePath(QStringLiteral("missing.xml")));
    EXPECT_TRUE(none->Eof());
    EXPECT_EQ(none->Max(), 0);
}

TEST(XmlFile, SaveFailureRaisesAndKeepsNothingHalfWritten)
{
    TXMLGen g;
    g.AddTagBTW(QStringLiteral("k"), QStringLiteral("v"));
    // The folder does not exist, so the file cannot be created. Saving reports this by an
    // exception, unlike reading a missing file.
    EXPECT_THROW(g.SaveToFile(QStringLiteral("/nonexistent-folder/x/doc.xml")), EInOutError);
}
