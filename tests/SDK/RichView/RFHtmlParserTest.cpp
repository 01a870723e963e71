// Filled templates into a view: the items built for typical notifications (styled runs,
// links with their ids, line breaks, paragraphs), the value bag, the tags this view skips,
// hostile nesting, and the pixels of a small page.
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFHtmlParser.h"
#include "SDK/RichView/RFLine.h"
#include "platform/ui/Forms.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/SDK/RichView/RFTestKit.h"
#include "tests/SDK/RichView/RFViewKit.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

using namespace rftest;
using kyttest::RenderWidget;

namespace {

struct TPage : TFormView
{
    explicit TPage(bool aFixedMetrics = true, Integer aWidth = 300, Integer aHeight = 120) : TFormView(aWidth, aHeight)
    {
        if (aFixedMetrics)
            Styles.SetMeasurer(std::make_unique<TFixedMeasurer>());
    }
    void Load(const QString &aHtml, TTagAttribs *aValues = nullptr)
    {
        View->BeginUpdate();
        LoadHtmlToItems(View, aHtml, aValues);
        View->EndUpdate();
    }
    TRFItems *Root() const { return View->Items(); }
    // The leaves under a container, depth first, as "text|flags" where flags name the style.
    QStringList Runs(TRFItems *aItems = nullptr) const
    {
        QStringList out;
        std::vector<TRFItem *> all;
        ForEachRFItem(&all, aItems ? aItems : Root());
        for (TRFItem *it : all) {
            if (dynamic_cast<TRFItems *>(it))
                continue;
            const TRFTextStyle st = Styles.GetTextStyleRec(it->StyleNo());
            QString s = it->Text();
            if (st.Style & fsBold)
                s += QStringLiteral("|b");
            if (st.Style & fsItalic)
                s += QStringLiteral("|i");
            if (st.Style & fsUnderline)
                s += QStringLiteral("|u");
            if (st.Style & fsStrikeOut)
                s += QStringLiteral("|s");
            if (it->UrlID() >= 0)
                s += QStringLiteral("|link=") + View->Urls().value(it->UrlID());
            out << s;
        }
        return out;
    }
};

TRFItem *FindText(TRFItems *aRoot, const QString &aText)
{
    std::vector<TRFItem *> all;
    ForEachRFItem(&all, aRoot, [&](bool &aTake, TRFItem *aItem) { aTake = !dynamic_cast<TRFItems *>(aItem) && aItem->Text() == aText; });
    return all.empty() ? nullptr : all.front();
}

} // namespace

TEST(RFHtmlParserTest, NotificationTemplateBuildsStyledRunsAndLinks)
{
    TPage p;
    // Blanks that open a text run are dropped; templates keep a space after a closing tag
    // with "&nbsp;".
    p.Load(QStringLiteral("Пользователь <b>Иван</b>&nbsp;просит <i>перезвонить</i><br>"
                          "<a href=\"kyt://callback/42\">Позвонить</a> или <u><s>нет</s></u>"));
    EXPECT_EQ(p.Runs(), (QStringList{QStringLiteral("Пользователь "), QStringLiteral("Иван|b"),
                                     QStringLiteral(" просит "), QStringLiteral("перезвонить|i"), QStringLiteral("\r\n"),
                                     QStringLiteral("Позвонить|link=kyt://callback/42"), QStringLiteral("или "),
                                     QStringLiteral("нет|u|s")}));
    // The break puts the link on a line below the first text.
    TRFItem *first = FindText(p.Root(), QStringLiteral("Пользователь "));
    TRFItem *link = FindText(p.Root(), QStringLiteral("Позвонить"));
    ASSERT_TRUE(first && link);
    EXPECT_GT(link->GetTop(), first->GetTop());
    EXPECT_TRUE(link->Has(dipLink));
    // Every group the page opened is closed again.
    EXPECT_EQ(p.Styles.pCurrGroup(), nullptr);
}

TEST(RFHtmlParserTest, LinksGetTheirOwnIdsAndBareAddressesBecomeLinks)
{
    TPage p;
    p.Load(QStringLiteral("<a href=a>one</a> <a href=a>two</a> see www.example.com/x, then <a>none</a>"));
    TRFItem *one = FindText(p.Root(), QStringLiteral("one"));
    TRFItem *two = FindText(p.Root(), QStringLiteral("two"));
    ASSERT_TRUE(one && two);
    // Each "a" adds its address to the view's list, even a repeated one.
    EXPECT_NE(one->UrlID(), two->UrlID());
    EXPECT_EQ(p.View->Urls().value(one->UrlID()), QStringLiteral("a"));
    EXPECT_EQ(p.View->Urls().value(two->UrlID()), QStringLiteral("a"));
    TRFItem *web = FindText(p.Root(), QStringLiteral("www.example.com/x"));
    ASSERT_TRUE(web);
    EXPECT_EQ(p.View->Urls().value(web->UrlID()), QStringLiteral("www.example.com/x"));
    EXPECT_TRUE(FindText(p.Root(), QStringLiteral(", then ")));
    // Text after "</a>" is no link.
    TRFItem *see = FindText(p.Root(), QStringLiteral("see "));
    ASSERT_TRUE(see);
    EXPECT_EQ(see->UrlID(), -1);
}

TEST(RFHtmlParserTest, FontColourAndSize)
{
    TPage p;
    p.Load(QStringLiteral("<font color=\"#ff0000\" size=5>R<font size=+1 color=blue>B</font>r</font>N"
                          "<font size=x color=nonsense>D</font>"));
    auto style = [&](const char *aText) {
        TRFItem *it = FindText(p.Root(), QString::fromUtf8(aText));
        EXPECT_TRUE(it) << aText;
        return it ? p.Styles.GetTextStyleRec(it->StyleNo()) : TRFTextStyle();
    };
    EXPECT_EQ(style("R").Color, RGBColor(255, 0, 0));
    EXPECT_EQ(style("R").Size, 18);
    // Relative to the current size 18 (HTML 5): 6 is 24.
    EXPECT_EQ(style("B").Size, 24);
    EXPECT_EQ(style("B").Color, RGBColor(0, 0, 255));
    EXPECT_EQ(style("r").Size, 18);
    EXPECT_EQ(style("r").Color, RGBColor(255, 0, 0));
    const TRFTextStyle base = p.Styles.GetTextStyleRec(0);
    EXPECT_EQ(style("N").Size, base.Size);
    EXPECT_EQ(style("N").Color, base.Color);
    // Unreadable size and colour keep what was there.
    EXPECT_EQ(style("D").Size, base.Size);
    EXPECT_EQ(style("D").Color, base.Color);
}

TEST(RFHtmlParserTest, CurrentHtmlSizeFromTheStyleSize)
{
    TPage p;
    TRFHtmlParser parser;
    parser.SetItems(p.Root());
    const std::pair<Integer, Integer> cases[] = {{8, 1}, {9, 2}, {10, 2}, {13, 4}, {16, 5}, {30, 7}, {36, 7}, {7, 7}, {40, 7}};
    for (const auto &[size, html] : cases) {
        TRFTextStyle st = p.Styles.GetTextStyleRec(0);
        st.Size = size;
        p.Styles.SetCurrStyleNo(nullptr, p.Styles.AddTextStyle(st, true));
        EXPECT_EQ(parser._currHtmlFontSize(), html) << size;
    }
    TTagAttribs a;
    EXPECT_EQ(parser.getFontSize(a), -1);
    a.SetValue(QStringLiteral("size"), QStringLiteral("-9"));
    EXPECT_EQ(parser.getFontSize(a), 8);
    a.SetValue(QStringLiteral("size"), QStringLiteral("+-2"));
    EXPECT_EQ(parser.getFontSize(a), -1);
}

TEST(RFHtmlParserTest, ParagraphsHeadingsAndPre)
{
    TPage p;
    p.Load(QStringLiteral("<h1 align=center>Title</h1><p>Body <b>bold</b></p><pre>a  <b>b\n c</pre>tail"));
    ASSERT_EQ(p.Root()->Count(), 4);
    auto *h1 = dynamic_cast<TRFItems *>(p.Root()->GetItemByIndex(0));
    auto *para = dynamic_cast<TRFItems *>(p.Root()->GetItemByIndex(1));
    auto *pre = dynamic_cast<TRFItems *>(p.Root()->GetItemByIndex(2));
    ASSERT_TRUE(h1 && para && pre);
    const TRFParaStyle hs = p.Styles.GetParaStyle(h1->ParaID());
    EXPECT_EQ(hs.Align, rfaCenter);
    EXPECT_EQ(hs.Margin.Top, 14);
    EXPECT_EQ(p.Styles.GetParaStyle(para->ParaID()).Align, rfaNone);
    EXPECT_EQ(p.Styles.GetTextStyleRec(h1->getFirst()->StyleNo()).Size, 24);
    EXPECT_EQ(p.Runs(h1), (QStringList{QStringLiteral("Title|b")}));
    EXPECT_EQ(p.Runs(para), (QStringList{QStringLiteral("Body "), QStringLiteral("bold|b")}));
    EXPECT_EQ(p.Styles.GetTextStyleRec(para->getFirst()->StyleNo()).Size, 0);
    // The preformatted text stays as written, in text style 1.
    EXPECT_EQ(pre->ParaID(), -1);
    ASSERT_EQ(pre->Count(), 1);
    EXPECT_EQ(pre->getFirst()->Text(), QStringLiteral("a  <b>b\n c"));
    EXPECT_EQ(pre->getFirst()->StyleNo(), 1);
    EXPECT_EQ(p.Root()->GetItemByIndex(3)->Text(), QStringLiteral("tail"));
    EXPECT_GT(p.Root()->GetItemByIndex(3)->GetTop(), pre->GetTop());
}

TEST(RFHtmlParserTest, SkippedTagsLeaveTheirTextOnly)
{
    TPage p;
    p.Load(QStringLiteral("<head><title>T</title></head><table border=1><tr><td>cell</td></tr></table>"
                          "<ul><li>item</li></ul><img src=x.png><blink>k</blink><!-- note -->"));
    EXPECT_EQ(p.Runs(), (QStringList{QStringLiteral("cell"), QStringLiteral("item"), QStringLiteral("k")}));
}

TEST(RFHtmlParserTest, HideIfEmptyFollowsTheValueBag)
{
    const QString html = QStringLiteral("<hideifempty tagname=phone>Тел.: <b>есть</b></hideifempty>конец");
    TTagAttribs filled;
    filled.SetValue(QStringLiteral("phone"), QStringLiteral("+7 900"));
    TTagAttribs empty;
    empty.SetValue(QStringLiteral("phone"), QString());
    struct
    {
        TTagAttribs *Bag;
        QStringList Runs;
    } cases[] = {
        {&filled, {QStringLiteral("Тел.: "), QStringLiteral("есть|b"), QStringLiteral("конец")}},
        {&empty, {QStringLiteral("конец")}},
        {nullptr, {QStringLiteral("конец")}},
    };
    for (auto &c : cases) {
        TPage p;
        p.Load(html, c.Bag);
        EXPECT_EQ(p.Runs(), c.Runs);
    }
}

TEST(RFHtmlParserTest, InputsAndSelectsAreOfferedToTheCaller)
{
    TPage p;
    TTagAttribs bag;
    bag.SetValue(QStringLiteral("answer"), QStringLiteral("перезвоню"));
    QStringList offered;
    TRFHtmlParser parser;
    parser.SetItems(p.Root());
    parser.SetValues(&bag);
    parser.OnHTMLInputHandler = [&](const QString &aType, TRFHtmlParser *aParser, TRFItems *aItems, bool &aDone) {
        offered << aType;
        if (aType == QLatin1String("text")) {
            // The caller puts the stored value of the named input into the page.
            const QString name = aParser->parser()->Attribs().GetValue(QStringLiteral("name"));
            aItems->AddText(aParser->Values()->GetValue(name), 0, -1, false);
            aDone = true;
        }
    };
    p.View->BeginUpdate();
    parser.LoadHtml(QStringLiteral("Ответ: <input type=TEXT name=answer><input type=hidden name=h>"
                                   "<select name=s><option value=1>один</option><option>два</option></select>!"),
                    false);
    p.View->EndUpdate();
    EXPECT_EQ(offered, (QStringList{QStringLiteral("text"), QStringLiteral("hidden"), QStringLiteral("select")}));
    // The options of an unhandled list are not text of the page; the bag is dropped after loading.
    EXPECT_EQ(p.Runs(), (QStringList{QStringLiteral("Ответ: "), QStringLiteral("перезвоню"), QStringLiteral("!")}));
    EXPECT_EQ(parser.Values(), nullptr);
}

TEST(RFHtmlParserTest, HostilePagesNeitherRaiseNorRunTheStackOut)
{
    TPage p;
    QString deep;
    for (int i = 0; i < 5000; ++i)
        deep += QStringLiteral("<p><b><font size=+1>");
    deep += QStringLiteral("x");
    QString conditionals;
    for (int i = 0; i < 2000; ++i)
        conditionals += QStringLiteral("<!--if{true}-->");
    conditionals += QStringLiteral("y");
    p.Load(deep + conditionals + QStringLiteral("<a href=z>unclosed <i>tags"));
    EXPECT_TRUE(FindText(p.Root(), QStringLiteral("x")));
    EXPECT_TRUE(FindText(p.Root(), QStringLiteral("y")));
    EXPECT_TRUE(FindText(p.Root(), QStringLiteral("tags")));
    EXPECT_EQ(p.Styles.pCurrGroup(), nullptr);
    // Paragraphs nest no deeper than the reader allows.
    Integer depth = 0;
    for (TRFItems *c = p.Root(); c; ++depth) {
        TRFItems *next = nullptr;
        for (Integer i = 0; i < c->Count() && !next; ++i)
            next = dynamic_cast<TRFItems *>(c->GetItemByIndex(i));
        c = next;
    }
    EXPECT_LE(depth, 33);
}

TEST(RFHtmlParserTest, PagesWithEverNewColoursLeaveTheStyleTableBounded)
{
    TPage p;
    QString page;
    for (Integer i = 0; i < RFMaxTextStyles + 200; ++i)
        page += QStringLiteral("<font color=\"#%1\">c</font>").arg(i, 6, 16, QLatin1Char('0'));
    p.Load(page);
    p.Load(page);
    EXPECT_LE(p.Styles.TextStyles().size(), static_cast<size_t>(RFMaxTextStyles));
    std::vector<TRFItem *> runs;
    ForEachRFItem(&runs, p.Root(), [](bool &aTake, TRFItem *aItem) { aTake = !dynamic_cast<TRFItems *>(aItem); });
    ASSERT_GT(runs.size(), 5u);
    EXPECT_EQ(p.Styles.GetTextStyleRec(runs[5]->StyleNo()).Color, RGBColor(0, 0, 5));
}

TEST(RFHtmlParserTest, NothingIsBuiltWithoutStylesOrTarget)
{
    TPage p;
    p.View->SetStyles(nullptr);
    LoadHtmlToItems(p.View, QStringLiteral("<b>x</b>"), nullptr);
    EXPECT_EQ(p.Root()->Count(), 0);
    LoadHtmlToItems(static_cast<TRFItems *>(nullptr), QStringLiteral("x"), nullptr);
    LoadHtmlToItems(static_cast<TRFControl *>(nullptr), QStringLiteral("x"), nullptr);
}

TEST(RFHtmlParserTest, BodyRestylesOnlyAViewsOwnTable)
{
    TPage p;
    p.Load(QStringLiteral("<body color=green bgcolor=#102030 size=1>text"));
    EXPECT_EQ(p.Styles.GetTextStyleRec(0).Color, RGBColor(0, 0x80, 0));
    // A size below 12 is raised to 12.
    EXPECT_EQ(p.Styles.GetTextStyleRec(0).Size, 12);
    EXPECT_EQ(p.View->Color(), RGBColor(0x10, 0x20, 0x30));

    TPage shared;
    shared.View->SetStyles(GetDefRFStyles());
    const TRFTextStyle before = GetDefRFStyles()->GetTextStyleRec(0);
    shared.Load(QStringLiteral("<body color=green bgcolor=#102030>text"));
    EXPECT_EQ(GetDefRFStyles()->GetTextStyleRec(0).Color, before.Color);
    EXPECT_EQ(shared.View->Color(), clWhite);
}

TEST(RFHtmlParserTest, AlignmentReaders)
{
    EXPECT_EQ(ParseHtmlAlign(QString(), rfaNone), rfaNone);
    EXPECT_EQ(ParseHtmlAlign(QStringLiteral("RIGHT"), rfaNone), rfaRight);
    EXPECT_EQ(ParseHtmlAlign(QStringLiteral("center"), rfaNone), rfaCenter);
    EXPECT_EQ(ParseHtmlAlign(QStringLiteral("justify"), rfaNone), rfaLeft);
    EXPECT_EQ(ParseHtmlVAlign(QString(), rfvaNone), rfvaNone);
    EXPECT_EQ(ParseHtmlVAlign(QStringLiteral("Bottom"), rfvaNone), rfvaBottom);
    EXPECT_EQ(ParseHtmlVAlign(QStringLiteral("middle"), rfvaNone), rfvaCenter);
    EXPECT_EQ(ParseHtmlVAlign(QStringLiteral("center"), rfvaNone), rfvaCenter);
    EXPECT_EQ(ParseHtmlVAlign(QStringLiteral("baseline"), rfvaNone), rfvaTop);
}

TEST(RFHtmlParserTest, RenderedPageShowsTextAndTheLinkInItsColour)
{
    TPage p(false, 300, 60);
    p.View->drawLinkInfo.unActiveColor = RGBColor(0, 0, 255);
    p.View->drawLinkInfo.useFadeColorPercent = 100;
    p.Load(QStringLiteral("<b>Hello</b> <a href=x>LINK</a>"));
    p.Form->Show();
    const QImage img = RenderWidget(p.View->Widget());
    TRFItem *hello = FindText(p.Root(), QStringLiteral("Hello"));
    TRFItem *link = FindText(p.Root(), QStringLiteral("LINK"));
    ASSERT_TRUE(hello && link);
    auto count = [&](TRFItem *aItem, auto aPred) {
        const TRect r = aItem->ItemPaintRect(true);
        int n = 0;
        for (int y = std::max(0, r.Top); y < std::min(img.height(), r.Bottom); ++y)
            for (int x = std::max(0, r.Left); x < std::min(img.width(), r.Right); ++x)
                n += aPred(img.pixel(x, y)) ? 1 : 0;
        return n;
    };
    auto dark = [](QRgb c) { return qRed(c) < 100 && qGreen(c) < 100 && qBlue(c) < 100; };
    auto blue = [](QRgb c) { return qBlue(c) > 150 && qRed(c) < 100 && qGreen(c) < 100; };
    EXPECT_GT(count(hello, dark), 10);
    EXPECT_EQ(count(hello, blue), 0);
    EXPECT_GT(count(link, blue), 10);
    EXPECT_EQ(count(link, dark), 0);
}

TEST(RFLineTest, RuleSpansTheLineOrItsRest)
{
    TTree t;
    TRFILine *full = t.Root->AddLine(clRed, true);
    AddFixed(t.Root.get(), 40, 10, true);
    TRFILine *rest = t.Root->AddLine(clRed, false);
    t.Format(200);
    EXPECT_EQ(full->GetWidth(), 200);
    EXPECT_EQ(rest->GetWidth(), 160);
    EXPECT_EQ(full->GetHeight(), 3 + 1 + 3);
    EXPECT_EQ(full->GetBaseLine(), 4);
    EXPECT_TRUE(full->Has(dipLineBreak));
    EXPECT_FALSE(full->Has(dipSameAsPrew));
    EXPECT_TRUE(rest->Has(dipSameAsPrew));
    EXPECT_EQ(full->PenColor(), clRed);
}

TEST(RFLineTest, RuleIsDrawnInItsColourInsideItsIndents)
{
    TPage p(true, 200, 60);
    p.View->BeginUpdate();
    p.Root()->AddText(QStringLiteral("a"), 0, -1, true);
    TRFILine *line = p.Root()->AddLine(RGBColor(255, 0, 0), true);
    line->SetPenSize(2);
    p.Root()->AddText(QStringLiteral("b"), 0, -1, true);
    p.View->EndUpdate();
    p.Form->Show();
    const QImage img = RenderWidget(p.View->Widget());
    const TRect r = line->ItemPaintRect(true);
    const int y = r.Top + 3;
    auto at = [&](int x, int yy) { return kyttest::ColorAt(img, x, yy); };
    EXPECT_EQ(at((r.Left + r.Right) / 2, y), RGBColor(255, 0, 0));
    EXPECT_EQ(at(r.Left + 10, y), RGBColor(255, 0, 0));
    // The indents stay free, and so does the room above the pen.
    EXPECT_EQ(at(r.Left + 1, y), clWhite);
    EXPECT_EQ(at(r.Right - 1, y), clWhite);
    EXPECT_EQ(at((r.Left + r.Right) / 2, r.Top + 1), clWhite);
    EXPECT_EQ(at((r.Left + r.Right) / 2, y + 4), clWhite);
}

TEST(RFHtmlParserTest, ViewTargetUsesItsRootAndFormatsWhenAsked)
{
    TPage p;
    TRFHtmlParser parser;
    parser.SetRFControl(p.View);
    parser.LoadHtml(QStringLiteral("a<br>b"), true);
    EXPECT_EQ(parser.Items(), p.Root());
    EXPECT_EQ(p.Runs(), (QStringList{QStringLiteral("a"), QStringLiteral("\r\n"), QStringLiteral("b")}));
    EXPECT_GT(p.View->TotalHeight(), 0);
}

// Headings are bold and step the sizes down from h1; a third-level heading stands out from
// the paragraph text below it: taller letters, and heavier ones.
TEST(RFHtmlParserTest, HeadingsAreBoldAndLargerThanTheirText)
{
    {
        TPage p;
        p.Load(QStringLiteral("<h1>a</h1><h2>a</h2><h3>a</h3><h4>a</h4><h5>a</h5><h6>a</h6><p>a</p>"));
        const Integer sizes[] = {24, 18, 14, 12, 10, 8, 0};
        for (Integer i = 0; i < 7; ++i) {
            auto *c = dynamic_cast<TRFItems *>(p.Root()->GetItemByIndex(i));
            ASSERT_TRUE(c);
            const TRFTextStyle st = p.Styles.GetTextStyleRec(c->getFirst()->StyleNo());
            EXPECT_EQ(st.Size, sizes[i]) << i;
            EXPECT_EQ((st.Style & fsBold) != 0, i < 6) << i;
        }
        // Closing a heading closes its bold too.
        p.View->Clear();
        p.Load(QStringLiteral("<h3>a</h3>b"));
        EXPECT_EQ(p.Runs(), (QStringList{QStringLiteral("a|b"), QStringLiteral("b")}));
    }
    TPage p(false, 400, 160);
    TRFTextStyle base;
    base.FontID = p.Styles.GetFontID(kyttest::TestFontFamily());
    base.Size = 10;
    p.Styles.AddTextStyle(base, true);
    p.Load(QStringLiteral("<h3>Совещание</h3><p>Совещание</p>"));
    p.Form->Show();
    const QImage img = RenderWidget(p.View->Widget());
    auto *h3 = dynamic_cast<TRFItems *>(p.Root()->GetItemByIndex(0));
    auto *para = dynamic_cast<TRFItems *>(p.Root()->GetItemByIndex(1));
    ASSERT_TRUE(h3 && para);
    const auto inkOf = [&](TRFItems *aItems, int &aDark) {
        const TRect r = aItems->getFirst()->ItemPaintRect(true);
        aDark = 0;
        for (int y = std::max(0, r.Top); y < std::min(img.height(), r.Bottom); ++y)
            for (int x = std::max(0, r.Left); x < std::min(img.width(), r.Right); ++x)
                aDark += qGray(img.pixel(x, y)) < 96;
        return kyttest::InkBounds(img, clWhite, r);
    };
    int headDark = 0, textDark = 0;
    const TRect head = inkOf(h3, headDark);
    const TRect text = inkOf(para, textDark);
    ASSERT_FALSE(text.IsEmpty());
    EXPECT_GE(head.Height() * 10, text.Height() * 12);
    EXPECT_GE(head.Width() * 10, text.Width() * 12);
    // Bold: more dark pixels than the larger size alone would give.
    const double grown = double(head.Width()) * head.Height() / (double(text.Width()) * text.Height());
    EXPECT_GT(headDark, textDark * grown * 1.2);
}
