#include "ZUD/Catalog/UnitDEPreview.h"

#include "platform/DateTime.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString U(const char *aText)
{
    return QString::fromUtf8(aText);
}

// The preview of a template with the values given as "name=value" lines.
QString Preview(const QString &aTemplate, const QString &aValues)
{
    TDESkin skin(aTemplate);
    skin.loadCustomTagValues(aValues);
    QString html;
    BuildSkinPreviewHtml(&skin, html);
    return html;
}

TEST(DESkinTest, AFilledSkinIsTakenApartAndWrittenBack)
{
    TDESkin skin(QStringLiteral("head<p>x</p><edit Version=\"1.0\">\r\n<A>1</A>\r\n<b>x<c>y</c></b><d>no close<html>h</html>"
                                "<E></E><f>2</f></edit>tail"));
    EXPECT_TRUE(skin.IsSkin());
    EXPECT_EQ(skin.Header(), QStringLiteral("head<p>x</p>"));
    EXPECT_EQ(skin.RawEditArea(), QStringLiteral("Version=\"1.0\">\r\n<A>1</A>\r\n<b>x<c>y</c></b><d>no close<html>h</html><E></E><f>2</f>"));
    // Names ignore case; a value runs to its first closing tag; a name without one is
    // skipped; "html" is never a value.
    ASSERT_EQ(skin.Count(), 4);
    EXPECT_EQ(skin.GetOneTagByIndex(0)->TagName(), QStringLiteral("a"));
    EXPECT_EQ(skin.GetTagValue(QStringLiteral("A")), QStringLiteral("1"));
    EXPECT_EQ(skin.GetTagValue(QStringLiteral("b")), QStringLiteral("x<c>y</c>"));
    EXPECT_EQ(skin.IndexOfTag(QStringLiteral("c"), true), -1);
    EXPECT_EQ(skin.IndexOfTag(QStringLiteral("d"), true), -1);
    EXPECT_EQ(skin.IndexOfTag(QStringLiteral("html"), true), -1);
    EXPECT_EQ(skin.IndexOfTag(QStringLiteral("E"), false), 2);
    EXPECT_EQ(skin.IndexOfTag(QStringLiteral("E"), true), -1);
    EXPECT_EQ(skin.GetIntTagValue(QStringLiteral("f"), 7), 2);
    EXPECT_EQ(skin.GetIntTagValue(QStringLiteral("b"), 7), 7);
    EXPECT_EQ(skin.GetIntTagValue(QStringLiteral("zz"), 7), 7);
    EXPECT_EQ(skin.GetEditArea(), QStringLiteral("<edit Version=\"1.0\">\r\n<a>1</a>\r\n<b>x<c>y</c></b>\r\n<f>2</f>\r\n</edit>\r\n"));
    EXPECT_EQ(skin.FilledSkin(), skin.Header() + skin.EditArea());

    skin.SetTagValue(QStringLiteral("F"), QStringLiteral("3"));
    skin.SetTagValue(QStringLiteral("New"), QStringLiteral("n"));
    skin.DeleteTag(QStringLiteral("A"));
    ASSERT_EQ(skin.Count(), 4);
    EXPECT_EQ(skin.GetOneTagByIndex(3)->TagName(), QStringLiteral("new"));
    EXPECT_EQ(skin.GetTagValue(QStringLiteral("f")), QStringLiteral("3"));
    EXPECT_EQ(skin.IndexOfTag(QStringLiteral("new"), true), 3);

    TDESkin copy;
    EXPECT_FALSE(copy.IsSkin());
    copy.CopyTags(&skin);
    EXPECT_TRUE(copy.IsSkin());
    EXPECT_TRUE(copy.IsEqual(&skin));
    copy.SetTagValue(QStringLiteral("extra"), QString()); // an empty value equals an absent one
    EXPECT_TRUE(copy.IsEqual(&skin));
    EXPECT_TRUE(skin.IsEqual(&copy));
    copy.SetTagValue(QStringLiteral("b"), QStringLiteral("other"));
    EXPECT_FALSE(copy.IsEqual(&skin));
    EXPECT_FALSE(skin.IsEqual(&copy));
}

TEST(DESkinTest, ASkinWithoutEditBlockIsAllHeader)
{
    TDESkin skin(QStringLiteral("just <b>text</b> <edit-not"));
    EXPECT_FALSE(skin.IsSkin());
    EXPECT_EQ(skin.Header(), QStringLiteral("just <b>text</b> <edit-not"));
    EXPECT_EQ(skin.Count(), 0);
    EXPECT_TRUE(skin.RawEditArea().isEmpty());
    QString html = QStringLiteral("old");
    BuildSkinPreviewHtml(&skin, html);
    EXPECT_EQ(html, QStringLiteral("just <b>text</b> &lt;edit-not"));

    TDESkin empty(QStringLiteral("<edit Version=\"1.0\"><a>1</a></edit>"));
    EXPECT_TRUE(empty.IsSkin());
    BuildSkinPreviewHtml(&empty, html);
    EXPECT_TRUE(html.isEmpty());
    html = QStringLiteral("old");
    BuildSkinPreviewHtml(nullptr, html);
    EXPECT_TRUE(html.isEmpty());
}

TEST(DESkinTest, CustomValuesFilesAndQuotedValues)
{
    TDESkin skin;
    skin.loadCustomTagValues(QStringLiteral("a=1=2\r\n\r\nno value\nB= x \n=empty name"));
    EXPECT_EQ(skin.GetTagValue(QStringLiteral("a")), QStringLiteral("1=2"));
    EXPECT_EQ(skin.GetTagValue(QStringLiteral("b")), QStringLiteral(" x "));
    EXPECT_EQ(skin.GetTagValue(QString()), QStringLiteral("empty name"));
    EXPECT_EQ(skin.Count(), 3);

    skin.SetTagValue(QStringLiteral("q"), QStringLiteral("<a href=\"x\">&amp;&#13;</a>"));
    EXPECT_EQ(skin.GetQuotTagValue(QStringLiteral("Q"), false), QStringLiteral("&lt;a href=&quot;x&quot;&gt;&amp;amp;&amp;#13;&lt;/a&gt;"));
    EXPECT_EQ(skin.GetQuotTagValue(QStringLiteral("q"), true), QStringLiteral("&lt;a href=&quot;x&quot;&gt;&amp;amp;<br>&lt;/a&gt;"));
    EXPECT_TRUE(skin.GetQuotTagValue(QStringLiteral("none"), true).isEmpty());
    QStringList asked;
    skin.OnQuotedStr = [&](TDESkin *aSender, const QString &aName, bool &aHandled, QString &aValue) {
        EXPECT_EQ(aSender, &skin);
        asked << aName;
        if (aName == QLatin1String("q")) {
            aHandled = true;
            aValue = QStringLiteral("<i>mine</i>");
        }
    };
    EXPECT_EQ(skin.GetQuotTagValue(QStringLiteral("Q"), true), QStringLiteral("<i>mine</i>"));
    EXPECT_EQ(skin.GetQuotTagValue(QStringLiteral("b"), true), QStringLiteral(" x "));
    EXPECT_EQ(asked, QStringList({QStringLiteral("q"), QStringLiteral("b")}));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("skin.html"));
    EXPECT_FALSE(skin.LoadFromFile(path));
    EXPECT_EQ(skin.Count(), 4);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("Шапка<edit Version=\"1.0\"><x>Значение</x></edit>").toUtf8());
    f.close();
    EXPECT_TRUE(skin.LoadFromFile(path));
    EXPECT_EQ(skin.Header(), QStringLiteral("Шапка"));
    EXPECT_EQ(skin.Count(), 1);
    EXPECT_EQ(skin.GetTagValue(QStringLiteral("x")), QStringLiteral("Значение"));
}

TEST(DEPreviewTest, FieldsRenderByTheirType)
{
    const QString shortDate = FormatDateTime(FormatSettings().ShortDateFormat, EncodeDate(2021, 3, 6));
    const struct {
        const char *Template;
        const char *Values;
        QString Html;
    } cases[] = {
        // Plain text is escaped; only its "&#13;" becomes a line break.
        {"<INPUT TYPE=\"text\" NAME=\"t\">", "t=<b>\"x\"&amp;</b>&#13;y", U("&lt;b&gt;&quot;x&quot;&amp;amp;&lt;/b&gt;<br>y")},
        {"<input type=\"TEXTAREA\" name=\"T\">|", "t=a", U("a|")},
        {"[<TEXT NAME=\"t\">][<TEXT>]", "t=<i>", U("[&lt;i&gt;][]")},
        {"<INPUT TYPE=\"text\" NAME=\"absent\">.", "", U(".")},
        // Links: a bare host gets "http://", "www." and http(s) addresses are kept.
        {"<INPUT TYPE=\"text\" EDITTYPE=\"HREF\" NAME=\"l\">", "l=www.a.ru, b.ru,, https://c.ru",
         U("<a href=\"www.a.ru\" target=\"_blank\">www.a.ru</a>, <a href=\"http://b.ru\" target=\"_blank\">b.ru</a>, "
           "<a href=\"https://c.ru\" target=\"_blank\">https://c.ru</a>")},
        {"<INPUT TYPE=\"text\" EDITTYPE=\"email\" NAME=\"e\">", "e=x@y.ru, MAILTO:z@y.ru",
         U("<a href=\"mailto:x@y.ru\" target=\"_blank\">x@y.ru</a>, <a href=\"MAILTO:z@y.ru\" target=\"_blank\">MAILTO:z@y.ru</a>")},
        {"<INPUT TYPE=\"text\" EDITTYPE=\"phone\" NAME=\"p\">", "p=+7 900 1",
         U("<a href=\"tel:+7 900 1\" target=\"_blank\">+7 900 1</a>")},
        {"<INPUT TYPE=\"image\" NAME=\"i\">", "i=https://p.ru/i.png?a=1&b=2", U("<img src=\"https://p.ru/i.png?a=1&amp;b=2\">")},
        {"<INPUT TYPE=\"checkbox\" NAME=\"c\"><INPUT TYPE=\"checkbox\" NAME=\"n\">", "c=1",
         U("<INPUT TYPE=\"checkbox\" checked disabled><INPUT TYPE=\"checkbox\" disabled>")},
        // Dates with the month's name in the genitive.
        {"<INPUT TYPE=\"date\" NAME=\"d\">", "d=05.03.2021", U("05 Марта 2021 г.")},
        {"<INPUT TYPE=\"datetime\" NAME=\"d\">", "d=05.13.2021", U("Нет Данных")},
        {"<INPUT TYPE=\"DATEJS\" NAME=\"d\">", "d=31.12.1999 10:00", U("31 Декабря 1999 10:00 г.")},
        {"<INPUT TYPE=\"date\" NAME=\"d\">", "d=05-03-2021", U("Нет Данных")},
        {"<INPUT TYPE=\"date\" NAME=\"d\">", "", U("Нет Данных")},
        {"<INPUT TYPE=\"button\" EDITTYPE=\"date_str\" NAME=\"d\">", "d=0", U("Нет Данных")},
        {"<INPUT TYPE=\"button\" EDITTYPE=\"date_str\" NAME=\"d\">", "d=01.01.2020", U("01 Января 2020 г.")},
        {"<INPUT TYPE=\"button\" EDITTYPE=\"date_int\" NAME=\"d\">", "d=44261", shortDate},
        {"<INPUT TYPE=\"button\" EDITTYPE=\"date_int\" NAME=\"d\">", "d=x", U("Нет Данных")},
        {"<INPUT TYPE=\"button\" EDITTYPE=\"date_int\" NAME=\"d\">", "d=1e300", U("Нет Данных")},
        {"<INPUT TYPE=\"button\" EDITTYPE=\"Date_int\" NAME=\"d\">.", "d=44261", U(".")},
        {"<INPUT TYPE=\"password\" NAME=\"p\">", "p=secret", U("***********")},
        // Hidden fields: in words, nothing with an edit type, else the formula's tag.
        {"<INPUT TYPE=\"hidden\" TAGTYPE=\"inwords\" NAME=\"h\">", "h=сто", U("сто")},
        {"<INPUT TYPE=\"hidden\" EDITTYPE=\"x\" FORMULA=\"f\" NAME=\"h\">.", "h=1\nf=2", U(".")},
        {"<INPUT TYPE=\"hidden\" FORMULA=\"f\" NAME=\"h\">", "h=1\nf=<2>", U("&lt;2&gt;")},
        {"<INPUT TYPE=\"hidden\" NAME=\"h\">.", "h=1", U(".")},
        {"<INPUT TYPE=\"submit\" NAME=\"s\">.", "s=1", U(".")},
        // Option captions.
        {"<INPUT TYPE=\"select\" NAME=\"s\" OPTIONS=\"Один|Два\" VALUES=\"1|2\">", "s=2", U("Два")},
        {"<INPUT TYPE=\"select\" NAME=\"s\" OPTIONS=\"Один\" VALUES=\"1|2\">.", "s=2", U(".")},
        {"<INPUT TYPE=\"select\" NAME=\"s\" OPTIONS=\"Один|Два\" VALUES=\"1|2\">", "s=3", U("Нет Данных")},
        // Any other input and any other tag are copied.
        {"<INPUT TYPE=\"radio\" NAME=\"r\"><table border=1><tr>", "r=1", U("<INPUT TYPE=\"radio\" NAME=\"r\"><table border=1><tr>")},
        // A "<" that no ">" follows is shown as text.
        {"a < b", "", U("a &lt; b")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Preview(U(c.Template), U(c.Values)), c.Html) << c.Template << " / " << c.Values;
}

TEST(DEPreviewTest, ElementNamesComeFromTheResolver)
{
    TDESkin skin(QStringLiteral("<INPUT TYPE=\"select_from_cat\" NAME=\"Who\">;<INPUT TYPE=\"list\" NAME=\"l\">"));
    skin.SetTagValue(QStringLiteral("who"), QStringLiteral("2:5"));
    skin.SetTagValue(QStringLiteral("l"), QStringLiteral("<raw>"));
    QString html;
    BuildSkinPreviewHtml(&skin, html);
    EXPECT_EQ(html, QStringLiteral("2:5;&lt;raw&gt;"));
    skin.OnGetElementNames = [](TDESkin *, const QString &aName, QString &aValue) {
        if (aName == QLatin1String("Who"))
            aValue = QStringLiteral("Иван <Иванов>");
    };
    BuildSkinPreviewHtml(&skin, html);
    EXPECT_EQ(html, QStringLiteral("Иван &lt;Иванов&gt;;&lt;raw&gt;"));
}

TEST(DEPreviewTest, LinksOpenOnlyWebPagesMailAndCalls)
{
    const struct {
        const char *Template;
        const char *Values;
        const char *Html;
    } cases[] = {
        {"<INPUT TYPE=\"text\" EDITTYPE=\"href\" NAME=\"l\">", "l=javascript:alert(1)",
         "<a href=\"http://javascript:alert(1)\" target=\"_blank\">javascript:alert(1)</a>"},
        {"<INPUT TYPE=\"text\" EDITTYPE=\"href\" NAME=\"l\">", "l=www.x:alert(1)",
         "<a href=\"http://www.x:alert(1)\" target=\"_blank\">www.x:alert(1)</a>"},
        {"<INPUT TYPE=\"text\" EDITTYPE=\"href\" NAME=\"l\">", "l=a\"onclick=\"x",
         "<a href=\"http://a&quot;onclick=&quot;x\" target=\"_blank\">a&quot;onclick=&quot;x</a>"},
        {"<INPUT TYPE=\"text\" EDITTYPE=\"email\" NAME=\"l\">", "l=javascript:x", "<a href=\"mailto:javascript:x\" target=\"_blank\">javascript:x</a>"},
        // An option caption cannot open a tag that the template's text after it closes.
        {"<INPUT TYPE=\"select\" NAME=\"s\" OPTIONS=\"<b onclick=x \" VALUES=\"1\">y>", "s=1", "&lt;b onclick=x y>"},
        {"<INPUT TYPE=\"image\" NAME=\"i\">.", "i=javascript:x", "."},
        {"<INPUT TYPE=\"image\" NAME=\"i\">.", "i=file:///etc/passwd", "."},
        {"<INPUT TYPE=\"image\" NAME=\"i\">", "i=img/a.png", "<img src=\"img/a.png\">"},
        // The template's own links are kept only when they open a web page, a mail or a call.
        {"<a href=\"javascript:alert(1)\">x</a>", "", "<a href=\"#\">x</a>"},
        {"<A HREF = 'jav&#97;script:x' title=t>", "", "<A HREF = '#' title=t>"},
        {"<img src=file:///etc/passwd alt=1>", "", "<img src=# alt=1>"},
        {"<a href=\"https://ok.ru/?a=1\" class=src>", "", "<a href=\"https://ok.ru/?a=1\" class=src>"},
        // A link inside another attribute's quoted value is checked as well.
        {"<a href=\"j<a href=\"javascript:x\">l</a>", "", "<a href=\"j<a href=\"#\">l</a>"},
        {"<a title=\"src=data:x\" href=\"https://ok.ru\">", "", "<a title=\"src=#\" href=\"https://ok.ru\">"},
        // An unquoted address that ends at a quote: what follows cannot become the address.
        {"<img src=file:///x=\"javascript:x\">", "", "<img src=#\"javascript:x\">"},
        {"<IMG SRC=\"javascript:x\" HrEf=vbscript:y>", "", "<IMG SRC=\"#\" HrEf=#>"},
        // Controls and a vertical tab before an unquoted address are part of its value, and a
        // browser drops them before it reads the scheme.
        {"<img src=\x01\v" "file:///x>", "", "<img src=#>"},
        {"<a href=\v\x02javascript:x>", "", "<a href=#>"},
        {"<a href=\"tel:+7\"><a href=\"mailto:a@b\"><a href=\"/local/page\">", "", "<a href=\"tel:+7\"><a href=\"mailto:a@b\"><a href=\"/local/page\">"},
        // A quoted value the template leaves open is closed with its tag: otherwise a browser
        // reads on to the page's next quote, and a value put in as text becomes attributes.
        {"<a href=\"j</a><TEXT NAME=\"v\"><b title=\"t\">", "v=x src=file:///y", "<a href=\"j</a\">x src=file:///y<b title=\"t\">"},
        {"<p a=\"1\" b='2>.<p c=x\"y d=\">", "", "<p a=\"1\" b='2'>.<p c=x\"y d=\"\">"},
        {"<p\"q a=b>", "", "<p\"q a=b>"},
        {"<img src=\"javascript:x>", "", "<img src=\"#\">"},
        // The quote left open is the one a browser reads as open: a character that only looks
        // like a blank, or a "=" opening an attribute's name, starts no value before it.
        {"<a x=\u00a0\"y href=\"javascript>\" <TEXT NAME=\"v\">", "v=src=file:///x",
         "<a x=\u00a0\"y href=\"javascript\">\" src=file:///x"},
        {"<a x=\v\"y href=\"javascript>\" <TEXT NAME=\"v\">", "v=src=file:///x", "<a x=\v\"y href=\"javascript\">\" src=file:///x"},
        {"<a =\"x href=\"javascript>\" <TEXT NAME=\"v\">", "v=src=file:///x", "<a =\"x href=\"javascript\">\" src=file:///x"},
        // A "<" that nothing closes stays text: a caller's markup after the page cannot close it.
        {"a<b href=\"javascript:x", "", "a&lt;b href=\"javascript:x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Preview(U(c.Template), U(c.Values)), U(c.Html)) << c.Template << " / " << c.Values;
}

TEST(DEPreviewTest, MultiplyAndHideIfEmptyBlocks)
{
    const char *rows = "<MULTIPLY NAME=\"%1\" CAPTION=\"Cap:\"%2>[<INPUT TYPE=\"text\" NAME=\"r_%d\"> №_curr_line_number_]</MULTIPLY>.";
    const auto block = [rows](const char *aName, const char *aExtra) { return U(rows).arg(U(aName), U(aExtra)); };
    const char *rowValues = "r_0=a\nr_1=b\nr_2=c\nr_3=d";
    const struct {
        QString Template;
        QString Values;
        QString Html;
    } cases[] = {
        // "count_" 2: three rows of an ordinary block, two of the periods.
        {block("rows", ""), U(rowValues) + U("\ncount_rows=2"),
         U("Cap:<div id=rows_0>[a №1]</div><div id=rows_1>[b №2]</div><div id=rows_2>[c №3]</div>.")},
        {block("coupon_period", ""), U(rowValues) + U("\ncount_coupon_period=2"),
         U("Cap:<div id=coupon_period_0>[a №1]</div><div id=coupon_period_1>[b №2]</div>.")},
        {block("ofert_period", " MULTIPLYTYPE=\"tr\""), U(rowValues) + U("\ncount_ofert_period=1"), U("Cap:<tr id=ofert_period_0>[a №1]</tr>.")},
        {block("coupon_period", ""), U(rowValues), U(".")},
        {block("rows", " MULTIPLYTYPE=\"DIV\""), U(rowValues), U("Cap:<div id=rows_0>[a №1]</div>.")},
        {block("rows", ""), U(rowValues) + U("\ncount_rows=-3"), U(".")},
        // A row with an empty mandatory field is left out, and the caption with the first.
        {U("<MULTIPLY NAME=\"m\" CAPTION=\"Cap\"><INPUT TYPE=\"text\" MANDATORY NAME=\"m_%d\">;</MULTIPLY>"), U("count_m=2\nm_1=x"),
         U("<div id=m_1>x;</div>")},
        {U("<MULTIPLY NAME=\"m\" CAPTION=\"Cap\"><INPUT TYPE=\"text\" MANDATORY NAME=\"m_%d\">;</MULTIPLY>"), U("count_m=1\nm_0=x"),
         U("Cap<div id=m_0>x;</div>")},
        // The template is no format string: only "%d" takes the row's number.
        {U("<MULTIPLY NAME=\"f\">%s%n%x%%d %d</MULTIPLY>"), U("count_f=1"), U("<div id=f_0>%s%n%x%0 0</div><div id=f_1>%s%n%x%1 1</div>")},
        // A block without its closing tag takes the rest as its row.
        {U("<MULTIPLY NAME=\"u\">x"), QString(), U("<div id=u_0>x</div>")},
        // HIDEIFEMPTY hides its block when its tag is empty or equals EMPTYVALUE.
        {U("A<HIDEIFEMPTY TAGNAME=\"h\">[<INPUT TYPE=\"text\" NAME=\"h\">]</HIDEIFEMPTY>B"), QString(), U("AB")},
        {U("A<HIDEIFEMPTY TAGNAME=\"h\">[<INPUT TYPE=\"text\" NAME=\"h\">]</HIDEIFEMPTY>B"), U("h=v"), U("A[v]B")},
        {U("A<HIDEIFEMPTY TAGNAME=\"h\" EMPTYVALUE=\"0\">[<INPUT TYPE=\"text\" NAME=\"h\">]</HIDEIFEMPTY>B"), U("h=0"), U("AB")},
        {U("A<HIDEIFEMPTY TAGNAME=\"h\" EMPTYVALUE=\"0\">[<INPUT TYPE=\"text\" NAME=\"h\">]</HIDEIFEMPTY>B"), U("h=1"), U("A[1]B")},
        // Blocks do not nest: the first closing tag ends the block.
        // (a closing tag left over is copied as any other tag)
        {U("<HIDEIFEMPTY TAGNAME=\"a\">1<HIDEIFEMPTY TAGNAME=\"b\">2</HIDEIFEMPTY>3</HIDEIFEMPTY>4"), U("b=1"), U("3</HIDEIFEMPTY>4")},
        {U("<HIDEIFEMPTY TAGNAME=\"a\">1<HIDEIFEMPTY TAGNAME=\"b\">2</HIDEIFEMPTY>3</HIDEIFEMPTY>4"), U("a=1"), U("14")},
        {U("<HIDEIFEMPTY TAGNAME=\"a\">1<HIDEIFEMPTY TAGNAME=\"b\">2</HIDEIFEMPTY>3</HIDEIFEMPTY>4"), U("a=1\nb=1"), U("1234")},
        {U("x<HIDEIFEMPTY TAGNAME=\"a\">never closed"), QString(), U("x")},
        // A closing tag that meets across a removed one closes the next block.
        {U("<HIDEIFEMPTY TAGNAME=\"a\"><HIDEIFEMPTY TAGNAME=\"b\">z</HIDE</HIDEIFEMPTY>IFEMPTY>y"), U("a=1"), U("y")},
        // Rows are rendered with the blocks they hold.
        {U("<MULTIPLY NAME=\"r\"><HIDEIFEMPTY TAGNAME=\"v_%d\">(<INPUT TYPE=\"text\" NAME=\"v_%d\">)</HIDEIFEMPTY></MULTIPLY>"),
         U("count_r=2\nv_0=a\nv_2=c"), U("<div id=r_0>(a)</div><div id=r_1></div><div id=r_2>(c)</div>")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Preview(c.Template, c.Values), c.Html) << c.Template.toStdString() << " / " << c.Values.toStdString();
}

TEST(DEPreviewTest, LongAndDeepSkinsAreReadInOneWalk)
{
    // 100 000 nested tags in the template and in the edit block (none of them closed there),
    // and a value of 10 MB.
    QString text;
    text.reserve(14'000'000);
    for (int i = 0; i < 100'000; ++i)
        text += QStringLiteral("<div>");
    text += QStringLiteral("<INPUT TYPE=\"text\" NAME=\"big\">");
    text += QStringLiteral("<MULTIPLY NAME=\"n\">r</MULTIPLY>");
    for (int i = 0; i < 100'000; ++i)
        text += QStringLiteral("<HIDEIFEMPTY TAGNAME=\"big\">");
    text += QStringLiteral("<edit Version=\"1.0\">");
    for (int i = 0; i < 100'000; ++i)
        text += QStringLiteral("<t%1>").arg(i);
    text += QStringLiteral("<big>") + QString(10'000'000, QLatin1Char('x')) + QStringLiteral("</big><count_n>2</count_n></edit>");
    TDESkin skin(text);
    EXPECT_EQ(skin.Count(), 2);
    EXPECT_EQ(skin.GetTagValue(QStringLiteral("big")).size(), 10'000'000);
    QString html;
    BuildSkinPreviewHtml(&skin, html);
    EXPECT_EQ(html, QStringLiteral("<div>").repeated(100'000) + QString(10'000'000, QLatin1Char('x')) +
                        QStringLiteral("<div id=n_0>r</div><div id=n_1>r</div><div id=n_2>r</div>"));
}

TEST(DEPreviewTest, ARowCountMakesNoMoreThanABoundedPage)
{
    // A count the server could send: the rows stop at a budget in proportion to the skin,
    // and a value repeated in every row stops at a page in proportion to the skin.
    const QString html = Preview(QStringLiteral("<MULTIPLY NAME=\"n\">r</MULTIPLY>"), QStringLiteral("count_n=2000000000"));
    const qsizetype rows = html.count(QStringLiteral("<div id=n_"));
    EXPECT_GT(rows, 1000);
    EXPECT_LT(rows, 100'000);
    EXPECT_TRUE(html.endsWith(QStringLiteral("r</div>")));

    const QString value(100'000, QLatin1Char('v'));
    const QString wide = Preview(QStringLiteral("<MULTIPLY NAME=\"n\"><INPUT TYPE=\"text\" NAME=\"v\"></MULTIPLY>"),
                                 QStringLiteral("count_n=2000000000\nv=") + value);
    EXPECT_GT(wide.count(QStringLiteral("<div id=n_")), 10);
    EXPECT_TRUE(wide.startsWith(QStringLiteral("<div id=n_0>") + value + QStringLiteral("</div><div id=n_1>") + value));
    EXPECT_LE(wide.size(), 1024 * 1024 + 8 * (100'000 + 128));
    // The page is cut between whole tags.
    EXPECT_GT(wide.lastIndexOf(QLatin1Char('>')), wide.lastIndexOf(QLatin1Char('<')));
}

} // namespace
