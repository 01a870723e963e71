// Filled templates into a view: the items built for typical notifications (styled runs,
// links with their ids, line breaks, paragraphs), the value bag, the tags this view skips,
// hostile nesting, and the pixels of a small page.
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFHtmlItems.h"
#include "SDK/RichView/RFHtmlParser.h"
#include "SDK/RichView/RFPicture.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/RichView/RFTable.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTCheckBox.h"
#include "SDK/ui/SDKUIServices.h"
#include "platform/ui/ListBox.h"
#include "tests/support/ScopedServices.h"
#include "SDK/RichView/RFLine.h"
#include "platform/ui/Forms.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/SDK/RichView/RFTestKit.h"
#include "tests/SDK/RichView/RFViewKit.h"
#include "tests/support/UiHarness.h"

#include "platform/ui/ComboBox.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QRegularExpression>
#include <QTest>

using namespace rftest;
using kyttest::RenderWidget;

namespace {

// Page fixture that most tests here start from. Load puts markup into the view and Runs reads the
// resulting items back as plain strings, so a test can compare a whole page with one list. The
// view, its form and its style table come from TFormView and stay open to the tests.
struct TPage : TFormView
{
    // With aFixedMetrics the style table measures text through TFixedMeasurer, so sizes do not
    // hang on the fonts of the machine. Tests that count the pixels of letters pass false to get
    // real glyphs.
    explicit TPage(bool aFixedMetrics = true, Integer aWidth = 300, Integer aHeight = 120) : TFormView(aWidth, aHeight)
    {
        if (aFixedMetrics)
            Styles.SetMeasurer(std::make_unique<TFixedMeasurer>());
    }
    // aValues is the bag the markup may refer to by name; null loads the page with no bag at all,
    // which is not the same case as a bag holding an empty value.
    void Load(const QString &aHtml, TTagAttribs *aValues = nullptr)
    {
        // The update bracket covers the whole load. Tests read positions such as GetTop right
        // after Load without asking for a layout themselves.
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
        // A null aItems means the whole page; a container such as a paragraph or a table cell
        // limits the list to what lies inside it.
        ForEachRFItem(&all, aItems ? aItems : Root());
        for (TRFItem *it : all) {
            // The walk yields containers as well as leaves. Only leaves carry text of their own,
            // so paragraphs, cells and lists are left out, while a line break stays in as a run
            // with the text "\r\n".
            if (dynamic_cast<TRFItems *>(it))
                continue;
            // An item holds only a style number. Looking it up in the table gives the flags that
            // were in force when the run was added.
            const TRFTextStyle st = Styles.GetTextStyleRec(it->StyleNo());
            QString s = it->Text();
            // The suffixes come in a fixed order (b, i, u, s, link), whatever order the tags had
            // in the page. A run that is underlined and struck out reads "text|u|s", so expected
            // lists must follow this order.
            if (st.Style & fsBold)
                s += QStringLiteral("|b");
            if (st.Style & fsItalic)
                s += QStringLiteral("|i");
            if (st.Style & fsUnderline)
                s += QStringLiteral("|u");
            if (st.Style & fsStrikeOut)
                s += QStringLiteral("|s");
            // Link ids start at 0 and -1 marks text outside a link, hence the comparison with 0
            // rather than a test for non-zero.
            if (it->UrlID() >= 0)
                s += QStringLiteral("|link=") + View->Urls().value(it->UrlID());
            out << s;
        }
        return out;
    }
};

// Returns the first leaf whose text is exactly aText, or null when there is none. Case and blanks
// count: "see" does not find the run "see ", and "R" and "r" are two different runs. With repeated
// texts only the first in walking order is reachable this way.
TRFItem *FindText(TRFItems *aRoot, const QString &aText)
{
    std::vector<TRFItem *> all;
    // The filter decides per item through aTake. Containers are refused before their text is
    // looked at, so the result can be used as a leaf.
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
    // ASSERT rather than EXPECT, since the lines below follow both pointers.
    ASSERT_TRUE(first && link);
    EXPECT_GT(link->GetTop(), first->GetTop());
    EXPECT_TRUE(link->Has(dipLink));
    // Every group the page opened is closed again.
    EXPECT_EQ(p.Styles.pCurrGroup(), nullptr);
}

TEST(RFHtmlParserTest, LinksGetTheirOwnIdsAndBareAddressesBecomeLinks)
{
    TPage p;
    // Unquoted attribute values, a repeated address, a bare address that ends at a comma and an
    // "a" without href, all in one line of text.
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
    // The address is kept as written, with no scheme put in front of it.
    EXPECT_EQ(p.View->Urls().value(web->UrlID()), QStringLiteral("www.example.com/x"));
    // The comma after the bare address is not part of the link; it opens the next plain run.
    EXPECT_TRUE(FindText(p.Root(), QStringLiteral(", then ")));
    // Text after "</a>" is no link.
    TRFItem *see = FindText(p.Root(), QStringLiteral("see "));
    ASSERT_TRUE(see);
    EXPECT_EQ(see->UrlID(), -1);
}

TEST(RFHtmlParserTest, FontColourAndSize)
{
    TPage p;
    // The inner font tag changes size and colour for "B" only. "r" follows its closing tag and
    // must be back at the outer values, and "N" stands outside both tags.
    p.Load(QStringLiteral("<font color=\"#ff0000\" size=5>R<font size=+1 color=blue>B</font>r</font>N"
                          "<font size=x color=nonsense>D</font>"));
    // Looks a run up by its text and returns its full style. If the run is missing, the
    // expectation fails with its name and a default style comes back, so the other checks still
    // run.
    auto style = [&](const char *aText) {
        TRFItem *it = FindText(p.Root(), QString::fromUtf8(aText));
        EXPECT_TRUE(it) << aText;
        return it ? p.Styles.GetTextStyleRec(it->StyleNo()) : TRFTextStyle();
    };
    EXPECT_EQ(style("R").Color, RGBColor(255, 0, 0));
    // The HTML size 5 stands for 18 in the style table; the style holds the translated size and
    // not the number of the tag.
    EXPECT_EQ(style("R").Size, 18);
    // Relative to the current size 18 (HTML 5): 6 is 24.
    EXPECT_EQ(style("B").Size, 24);
    EXPECT_EQ(style("B").Color, RGBColor(0, 0, 255));
    EXPECT_EQ(style("r").Size, 18);
    EXPECT_EQ(style("r").Color, RGBColor(255, 0, 0));
    // Style 0 is the base that text outside all tags falls back to, so "N" and "D" are compared
    // with it and not with fixed numbers.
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
    // Pairs of a style size and the HTML size it reads as. A size between two steps goes up to the
    // next one: 9 gives 2 just as 10 does, and 16 gives 5, the step that stands for 18. Sizes
    // outside the steps, 7 below and 40 above, both read as 7.
    const std::pair<Integer, Integer> cases[] = {{8, 1}, {9, 2}, {10, 2}, {13, 4}, {16, 5}, {30, 7}, {36, 7}, {7, 7}, {40, 7}};
    for (const auto &[size, html] : cases) {
        TRFTextStyle st = p.Styles.GetTextStyleRec(0);
        st.Size = size;
        // The parser works from the current style of the table its target belongs to, so each case
        // registers a style of that size and makes it current before asking.
        p.Styles.SetCurrStyleNo(nullptr, p.Styles.AddTextStyle(st, true));
        EXPECT_EQ(parser._currHtmlFontSize(), html) << size;
    }
    TTagAttribs a;
    // No size attribute at all: -1 tells the caller to leave the size alone.
    EXPECT_EQ(parser.getFontSize(a), -1);
    a.SetValue(QStringLiteral("size"), QStringLiteral("-9"));
    // A signed size counts from the current one. The loop above ended with size 40, which reads as
    // 7; 7 - 9 = -2 is held at the lowest step 1, which stands for 8. Changing the last pair of
    // the loop can change this result.
    EXPECT_EQ(parser.getFontSize(a), 8);
    a.SetValue(QStringLiteral("size"), QStringLiteral("+-2"));
    // Two signs are no number, so this gives the same -1 as a missing attribute.
    EXPECT_EQ(parser.getFontSize(a), -1);
}

TEST(RFHtmlParserTest, ParagraphsHeadingsAndPre)
{
    TPage p;
    // The "b" tag inside the preformatted block is left open on purpose: it must count as text
    // there and must not make "tail" bold.
    p.Load(QStringLiteral("<h1 align=center>Title</h1><p>Body <b>bold</b></p><pre>a  <b>b\n c</pre>tail"));
    // One entry each for the heading, the paragraph and the preformatted block, and "tail" as a
    // bare leaf directly in the root.
    ASSERT_EQ(p.Root()->Count(), 4);
    auto *h1 = dynamic_cast<TRFItems *>(p.Root()->GetItemByIndex(0));
    auto *para = dynamic_cast<TRFItems *>(p.Root()->GetItemByIndex(1));
    auto *pre = dynamic_cast<TRFItems *>(p.Root()->GetItemByIndex(2));
    ASSERT_TRUE(h1 && para && pre);
    const TRFParaStyle hs = p.Styles.GetParaStyle(h1->ParaID());
    EXPECT_EQ(hs.Align, rfaCenter);
    EXPECT_EQ(hs.Margin.Top, 14);
    // A paragraph without an align attribute has no alignment of its own, and the heading's
    // centring does not carry over to it.
    EXPECT_EQ(p.Styles.GetParaStyle(para->ParaID()).Align, rfaNone);
    EXPECT_EQ(p.Styles.GetTextStyleRec(h1->getFirst()->StyleNo()).Size, 24);
    EXPECT_EQ(p.Runs(h1), (QStringList{QStringLiteral("Title|b")}));
    EXPECT_EQ(p.Runs(para), (QStringList{QStringLiteral("Body "), QStringLiteral("bold|b")}));
    // The heading's size 24 ended with the heading; the paragraph text is back at 0.
    EXPECT_EQ(p.Styles.GetTextStyleRec(para->getFirst()->StyleNo()).Size, 0);
    // The preformatted text stays as written, in text style 1.
    EXPECT_EQ(pre->ParaID(), -1);
    // A single item proves that the tag inside the block did not split the text into runs.
    ASSERT_EQ(pre->Count(), 1);
    EXPECT_EQ(pre->getFirst()->Text(), QStringLiteral("a  <b>b\n c"));
    EXPECT_EQ(pre->getFirst()->StyleNo(), 1);
    EXPECT_EQ(p.Root()->GetItemByIndex(3)->Text(), QStringLiteral("tail"));
    EXPECT_GT(p.Root()->GetItemByIndex(3)->GetTop(), pre->GetTop());
}

TEST(RFHtmlParserTest, SkippedTagsLeaveTheirTextOnly)
{
    TPage p;
    // Four ways to leave no item: the title text inside the head, an unknown tag, whose text
    // stays, a comment, and a picture with a relative source. A picture item is a leaf too, so it
    // would show up in Runs.
    p.Load(QStringLiteral("<head><title>T</title></head><blink>k</blink><!-- note --><img src=x.png>"));
    EXPECT_EQ(p.Runs(), (QStringList{QStringLiteral("k")}));
}

TEST(RFHtmlParserTest, HideIfEmptyFollowsTheValueBag)
{
    // The tagname attribute names the key to look up in the bag. The block holds a nested bold run
    // to show that hiding drops inner tags together with their text, while the text after the
    // block stays.
    const QString html = QStringLiteral("<hideifempty tagname=phone>Тел.: <b>есть</b></hideifempty>конец");
    TTagAttribs filled;
    filled.SetValue(QStringLiteral("phone"), QStringLiteral("+7 900"));
    TTagAttribs empty;
    // The key exists but its value is empty; this must hide the block just as a missing bag does
    // in the third case.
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
        // A fresh page per case, so the runs of one case cannot mix with those of the next.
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
    // The handler is asked before the reader builds an input of its own. Setting aDone tells the
    // reader that the caller has dealt with the tag; leaving it false lets the reader build its
    // own item.
    parser.OnHTMLInputHandler = [&](const QString &aType, TRFHtmlParser *aParser, TRFItems *aItems, bool &aDone) {
        offered << aType;
        // The page says "TEXT": the type arrives in lower case, so plain comparisons are enough. A
        // select is offered under the type "select".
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
    // What the caller left is built by the reader: the hidden input and the list keep their
    // attributes in items, and the options are no text of the page. The bag is dropped
    // after loading.
    EXPECT_EQ(p.Runs().filter(QRegularExpression(QStringLiteral("\\S"))),
              (QStringList{QStringLiteral("Ответ: "), QStringLiteral("перезвоню"), QStringLiteral("!")}));
    std::vector<TRFItem *> inputs;
    ForEachRFItem(&inputs, p.Root(), [](bool &aTake, TRFItem *aItem) { aTake = dynamic_cast<TRFHTMLInput *>(aItem); });
    // Two and not three: the text input was taken over by the handler, so only the hidden input
    // and the select became items.
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(static_cast<TRFHTMLInput *>(inputs[0])->Attrs().GetValue(QStringLiteral("name")), QStringLiteral("h"));
    // A hidden input is an item that carries attributes for the page and has no control on screen.
    EXPECT_EQ(static_cast<TRFHTMLInput *>(inputs[0])->Control(), nullptr);
    // Options are numbered from 0 in the select's attributes. The second one has no value
    // attribute, so its own number, "1", is stored as its value.
    EXPECT_EQ(static_cast<TRFHTMLInput *>(inputs[1])->Attrs().GetValue(QStringLiteral("option1")), QStringLiteral("1"));
    EXPECT_EQ(parser.Values(), nullptr);
}

TEST(RFHtmlParserTest, HostilePagesNeitherRaiseNorRunTheStackOut)
{
    TPage p;
    QString deep;
    // 15000 tags are opened here and none is closed, so both the nesting of paragraphs and the
    // stack of style groups are pushed far past what a real page needs.
    for (int i = 0; i < 5000; ++i)
        deep += QStringLiteral("<p><b><font size=+1>");
    deep += QStringLiteral("x");
    QString conditionals;
    for (int i = 0; i < 2000; ++i)
        conditionals += QStringLiteral("<!--if{true}-->");
    conditionals += QStringLiteral("y");
    // The page ends inside an open link and an open italic run; the text must still arrive and the
    // open groups must be closed at the end of the load.
    p.Load(deep + conditionals + QStringLiteral("<a href=z>unclosed <i>tags"));
    EXPECT_TRUE(FindText(p.Root(), QStringLiteral("x")));
    EXPECT_TRUE(FindText(p.Root(), QStringLiteral("y")));
    EXPECT_TRUE(FindText(p.Root(), QStringLiteral("tags")));
    EXPECT_EQ(p.Styles.pCurrGroup(), nullptr);
    // Paragraphs nest no deeper than the reader allows.
    Integer depth = 0;
    // Follows the first container found on each level down to the bottom. The root itself counts
    // as 1, so the limit of 33 leaves room for 32 paragraphs inside one another.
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
    // Each font tag asks for a colour not seen before, 200 more than the style table may hold. The
    // number i is written as six hex digits, so entry 5 is "#000005".
    for (Integer i = 0; i < RFMaxTextStyles + 200; ++i)
        page += QStringLiteral("<font color=\"#%1\">c</font>").arg(i, 6, 16, QLatin1Char('0'));
    p.Load(page);
    // The second load meets a table that is already full, so the bound has to hold there as well.
    p.Load(page);
    EXPECT_LE(p.Styles.TextStyles().size(), static_cast<size_t>(RFMaxTextStyles));
    std::vector<TRFItem *> runs;
    ForEachRFItem(&runs, p.Root(), [](bool &aTake, TRFItem *aItem) { aTake = !dynamic_cast<TRFItems *>(aItem); });
    ASSERT_GT(runs.size(), 5u);
    // Run 5 was written as "#000005", which is red 0, green 0, blue 5. Entries that fit into the
    // table keep their exact colour although later ones overflow it.
    EXPECT_EQ(p.Styles.GetTextStyleRec(runs[5]->StyleNo()).Color, RGBColor(0, 0, 5));
}

TEST(RFHtmlParserTest, NothingIsBuiltWithoutStylesOrTarget)
{
    TPage p;
    // Text items refer to styles by number, so a view without a style table gets no items at all.
    p.View->SetStyles(nullptr);
    LoadHtmlToItems(p.View, QStringLiteral("<b>x</b>"), nullptr);
    EXPECT_EQ(p.Root()->Count(), 0);
    // The casts choose between the two overloads, which a bare nullptr could not do. There is
    // nothing to compare afterwards: the calls only have to return.
    LoadHtmlToItems(static_cast<TRFItems *>(nullptr), QStringLiteral("x"), nullptr);
    LoadHtmlToItems(static_cast<TRFControl *>(nullptr), QStringLiteral("x"), nullptr);
}

TEST(RFHtmlParserTest, BodyRestylesOnlyAViewsOwnTable)
{
    TPage p;
    // The body tag rewrites style 0, the base of the whole page, and sets the colour of the view.
    // The HTML size 1 would stand for 8, which is under the lower limit for a body.
    p.Load(QStringLiteral("<body color=green bgcolor=#102030 size=1>text"));
    EXPECT_EQ(p.Styles.GetTextStyleRec(0).Color, RGBColor(0, 0x80, 0));
    // A size below 12 is raised to 12.
    EXPECT_EQ(p.Styles.GetTextStyleRec(0).Size, 12);
    EXPECT_EQ(p.View->Color(), RGBColor(0x10, 0x20, 0x30));

    TPage shared;
    // The default style table is shared between views. A page that could rewrite its style 0 would
    // recolour the others too, so here the body tag must leave both the table and the background
    // of this view alone.
    shared.View->SetStyles(GetDefRFStyles());
    // A copy taken before loading, not a reference; a reference could show the changed colour on
    // both sides of the comparison.
    const TRFTextStyle before = GetDefRFStyles()->GetTextStyleRec(0);
    shared.Load(QStringLiteral("<body color=green bgcolor=#102030>text"));
    EXPECT_EQ(GetDefRFStyles()->GetTextStyleRec(0).Color, before.Color);
    EXPECT_EQ(shared.View->Color(), clWhite);
}

TEST(RFHtmlParserTest, AlignmentReaders)
{
    // An empty value returns the default that the caller passed in, while a value that is given
    // but not known falls to a fixed side: left for "justify" and top for "baseline". Case does
    // not matter.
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
    // A pure blue link colour makes link pixels easy to tell from the dark text next to them.
    p.View->drawLinkInfo.unActiveColor = RGBColor(0, 0, 255);
    p.View->drawLinkInfo.useFadeColorPercent = 100;
    p.Load(QStringLiteral("<b>Hello</b> <a href=x>LINK</a>"));
    p.Form->Show();
    const QImage img = RenderWidget(p.View->Widget());
    TRFItem *hello = FindText(p.Root(), QStringLiteral("Hello"));
    TRFItem *link = FindText(p.Root(), QStringLiteral("LINK"));
    ASSERT_TRUE(hello && link);
    // Counts the pixels inside an item's painted rectangle that satisfy the predicate. The
    // rectangle is cut to the image first, since reading a pixel outside it is not allowed.
    auto count = [&](TRFItem *aItem, auto aPred) {
        const TRect r = aItem->ItemPaintRect(true);
        int n = 0;
        for (int y = std::max(0, r.Top); y < std::min(img.height(), r.Bottom); ++y)
            for (int x = std::max(0, r.Left); x < std::min(img.width(), r.Right); ++x)
                n += aPred(img.pixel(x, y)) ? 1 : 0;
        return n;
    };
    // The limits leave out the pale edge pixels of smoothed letters, which are neither clearly
    // dark nor clearly blue.
    auto dark = [](QRgb c) { return qRed(c) < 100 && qGreen(c) < 100 && qBlue(c) < 100; };
    auto blue = [](QRgb c) { return qBlue(c) > 150 && qRed(c) < 100 && qGreen(c) < 100; };
    EXPECT_GT(count(hello, dark), 10);
    // The zero counts matter as much as the others: they show that the link colour does not reach
    // the plain text and that no part of the link is drawn in the text colour.
    EXPECT_EQ(count(hello, blue), 0);
    EXPECT_GT(count(link, blue), 10);
    EXPECT_EQ(count(link, dark), 0);
}

TEST(RFLineTest, RuleSpansTheLineOrItsRest)
{
    TTree t;
    // The second argument decides whether the rule starts a line of its own. With false it goes on
    // behind the item before it and takes what is left of the line.
    TRFILine *full = t.Root->AddLine(clRed, true);
    AddFixed(t.Root.get(), 40, 10, true);
    TRFILine *rest = t.Root->AddLine(clRed, false);
    t.Format(200);
    EXPECT_EQ(full->GetWidth(), 200);
    // The fixed item takes 40 of the 200, so the rule behind it gets 200 - 40 = 160.
    EXPECT_EQ(rest->GetWidth(), 160);
    // Three units of room, a pen of 1 and three more units of room. The base line, 3 + 1 = 4, lies
    // at the lower edge of the pen.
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
    // The first row of the pen: three rows of room lie above it. With a pen size of 2 the rule
    // covers this row and the next.
    const int y = r.Top + 3;
    auto at = [&](int x, int yy) { return kyttest::ColorAt(img, x, yy); };
    EXPECT_EQ(at((r.Left + r.Right) / 2, y), RGBColor(255, 0, 0));
    EXPECT_EQ(at(r.Left + 10, y), RGBColor(255, 0, 0));
    // The indents stay free, and so does the room above the pen.
    EXPECT_EQ(at(r.Left + 1, y), clWhite);
    // One pixel from either end is still indent, while 10 pixels in is already coloured.
    EXPECT_EQ(at(r.Right - 1, y), clWhite);
    EXPECT_EQ(at((r.Left + r.Right) / 2, r.Top + 1), clWhite);
    // Row 7 of the item. The pen ends after 3 + 2 = 5 rows, so this point lies in the room below
    // it.
    EXPECT_EQ(at((r.Left + r.Right) / 2, y + 4), clWhite);
}

TEST(RFHtmlParserTest, ViewTargetUsesItsRootAndFormatsWhenAsked)
{
    TPage p;
    TRFHtmlParser parser;
    // Giving the parser a view instead of a container makes the view's root the target, as the
    // check on Items shows.
    parser.SetRFControl(p.View);
    // No update bracket here: the second argument asks the parser itself to format, which is why
    // the total height is known right after the call.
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
        // The sizes for h1 to h6 in order, then 0 for the plain paragraph, which has no size of
        // its own.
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
    // A known test font at size 10 gives the paragraph text a firm size for comparison with the 14
    // of a third-level heading. It is registered before loading, as items take their style numbers
    // during the load.
    base.FontID = p.Styles.GetFontID(kyttest::TestFontFamily());
    base.Size = 10;
    p.Styles.AddTextStyle(base, true);
    // The same word twice, so that any difference in width, height or ink comes from the style and
    // not from the letters.
    p.Load(QStringLiteral("<h3>Совещание</h3><p>Совещание</p>"));
    p.Form->Show();
    const QImage img = RenderWidget(p.View->Widget());
    auto *h3 = dynamic_cast<TRFItems *>(p.Root()->GetItemByIndex(0));
    auto *para = dynamic_cast<TRFItems *>(p.Root()->GetItemByIndex(1));
    ASSERT_TRUE(h3 && para);
    // Gives the tight bounds of everything that is not white inside the first item's rectangle,
    // and through aDark the number of clearly dark pixels in it. Bounds show the size of the
    // letters, the count shows their weight.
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
    // The paragraph's width and height are divisors further down, so an empty result must stop the
    // test here.
    ASSERT_FALSE(text.IsEmpty());
    // Both sides are multiplied to stay in whole numbers: the heading must be at least 1.2 times
    // as tall. From 10 to 14 the expected growth is about 1.4, which leaves room for rounding in
    // the font.
    EXPECT_GE(head.Height() * 10, text.Height() * 12);
    EXPECT_GE(head.Width() * 10, text.Width() * 12);
    // Bold: more dark pixels than the larger size alone would give.
    const double grown = double(head.Width()) * head.Height() / (double(text.Width()) * text.Height());
    EXPECT_GT(headDark, textDark * grown * 1.2);
}

TEST(RFHtmlParserTest, LineBreakVariants)
{
    TPage p;
    // With or without a slash, with a blank before it or in capitals, each spelling gives exactly
    // one break.
    p.Load(QStringLiteral("a<br/>b<br />c<BR>d"));
    EXPECT_EQ(p.Runs(), (QStringList{QStringLiteral("a"), QStringLiteral("\r\n"), QStringLiteral("b"), QStringLiteral("\r\n"),
                                     QStringLiteral("c"), QStringLiteral("\r\n"), QStringLiteral("d")}));
}

TEST(RFHtmlParserTest, TablesTakeTheirAttributesAndRowDefaults)
{
    TPage p;
    // The page sets the same properties on table, row and cell so that the checks below can tell
    // which level wins.
    p.Load(QStringLiteral("<table border=1 cellpadding=4 width=50% bgcolor=yellow bordercolor=#00f valign=bottom>"
                          "<tr bgcolor=red align=center><td>a</td><td bgcolor=blue colspan=2 width=40px>b</td></tr>"
                          "<tr><td rowspan=2 align=right><font color=green>c</font></td><td>d</td></tr></table>after"));
    ASSERT_GE(p.Root()->Count(), 2);
    auto *table = dynamic_cast<TRFITable *>(p.Root()->GetItemByIndex(0));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->Border(), 1);
    EXPECT_EQ(table->CellPadding(), 4);
    // The page gives no cellspacing, so this is the default.
    EXPECT_EQ(table->CellSpacing(), 2);
    EXPECT_EQ(table->BgColor(), RGBColor(255, 255, 0));
    EXPECT_EQ(table->BorderColor(), RGBColor(0, 0, 255));
    EXPECT_EQ(table->WidthParam().Kind, mkPercent);
    EXPECT_EQ(table->WidthParam().Value, 50);
    // In the first row "a" takes column 0 and "b" spans columns 1 and 2, which makes 3. There are
    // two row tags, but "c" starts in the second row and spans two, which adds a third row.
    EXPECT_EQ(table->ColCount(), 3);
    EXPECT_EQ(table->RowCount(), 3);
    TRFITableCell *a = table->GetTableCell(0, 0);
    TRFITableCell *b = table->GetTableCell(1, 0);
    TRFITableCell *c = table->GetTableCell(0, 1);
    TRFITableCell *d = table->GetTableCell(1, 1);
    ASSERT_TRUE(a && b && c && d);
    // A slot covered by a span answers with the cell that covers it, so one cell can be met
    // several times when walking the grid.
    EXPECT_EQ(table->GetTableCell(2, 0), b);
    EXPECT_EQ(table->GetTableCell(0, 2), c);
    // The row's colour and alignment are its cells' defaults; the table's valign the rows'.
    EXPECT_EQ(a->BgColor(), RGBColor(255, 0, 0));
    EXPECT_EQ(a->Align(), rfaCenter);
    EXPECT_EQ(a->VAlign(), rfvaBottom);
    // The cell's own colour wins over the red of its row.
    EXPECT_EQ(b->BgColor(), RGBColor(0, 0, 255));
    EXPECT_EQ(b->WidthParam().Kind, mkPixel);
    // The unit is read along with the number: "40px" is 40 pixels, while "50%" on the table above
    // became a percentage.
    EXPECT_EQ(b->WidthParam().Value, 40);
    // "</tr>" clears the row colour.
    EXPECT_TRUE(IsNoneColor(c->BgColor()));
    EXPECT_EQ(c->Align(), rfaRight);
    EXPECT_EQ(p.Runs(a), QStringList{QStringLiteral("a")});
    EXPECT_EQ(p.Runs(d), QStringList{QStringLiteral("d")});
    ASSERT_TRUE(FindText(c, QStringLiteral("c")));
    EXPECT_EQ(p.Styles.GetTextStyleRec(FindText(c, QStringLiteral("c"))->StyleNo()).Color, RGBColor(0, 0x80, 0));
    EXPECT_TRUE(FindText(p.Root(), QStringLiteral("after")));
    EXPECT_EQ(p.Styles.pCurrGroup(), nullptr);
}

TEST(RFHtmlParserTest, HostileTableSpansLeaveTheGridBounded)
{
    TPage p;
    // The first cell asks for two thousand million columns; the 2000 rows after it ask for 64 by
    // 64 slots each. Taken literally, either would need a grid out of all proportion to the text.
    QString page = QStringLiteral("<table><tr><td colspan=2000000000 rowspan=99999>x</td></tr>");
    for (int i = 0; i < 2000; ++i)
        page += QStringLiteral("<tr><td colspan=64 rowspan=64>y</td></tr>");
    page += QStringLiteral("</table>");
    p.Load(page);
    auto *table = dynamic_cast<TRFITable *>(p.Root()->GetItemByIndex(0));
    ASSERT_TRUE(table);
    // Widened before multiplying, so that a grid that did get out of hand shows up as a large
    // number and not as an overflow.
    const qint64 gridSlots = static_cast<qint64>(table->ColCount()) * table->RowCount();
    // In proportion to the cells, whatever the spans ask for.
    EXPECT_LE(table->ColCount(), 64);
    // There are 2001 cells, one from the first row and one from each of the 2000 others, so the
    // limit works out at 256 + 16 * 2001 = 32272 slots.
    EXPECT_LE(gridSlots, 256 + 16 * 2001);
    EXPECT_TRUE(FindText(p.Root(), QStringLiteral("x")));
}

TEST(RFHtmlParserTest, BulletListsTakeTheirKindAndItems)
{
    TPage p;
    // No "li" is closed before the next one opens except in neither list: the following entry or
    // the end of the list closes it.
    p.Load(QStringLiteral("<ul type=square>lead<li>one</li><li>two <b>bold</b></ul><ul type=Circle><li>x</ul>tail"));
    auto *list = dynamic_cast<TRFIList *>(p.Root()->GetItemByIndex(0));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->ListKind(), rflkSquare);
    // "lead" stands before the first entry and does not count as one.
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(p.Runs(dynamic_cast<TRFItems *>(list->GetItemByIndex(0))), QStringList{QStringLiteral("one")});
    EXPECT_EQ(p.Runs(dynamic_cast<TRFItems *>(list->GetItemByIndex(1))),
              (QStringList{QStringLiteral("two "), QStringLiteral("bold|b")}));
    // Text before the first entry stays in the list's container.
    EXPECT_EQ(p.Root()->GetItemByIndex(1)->Text(), QStringLiteral("lead"));
    auto *second = dynamic_cast<TRFIList *>(p.Root()->GetItemByIndex(2));
    ASSERT_TRUE(second);
    // The kinds are compared exactly.
    EXPECT_EQ(second->ListKind(), rflkDisc);
    p.View->Format(false);
    TRFParaStyle ps;
    // The list hands its indent on through the left margin of a paragraph style; this is the room
    // in which the marks are drawn.
    list->FillParaStyle(ps);
    EXPECT_GE(ps.Margin.Left, 45);
}

TEST(RFHtmlParserTest, RenderedListShowsItsMarksLeftOfTheEntries)
{
    TPage p(true, 200, 80);
    p.Load(QStringLiteral("<ul><li>one</li><li>two</li></ul>"));
    p.Form->Show();
    const QImage img = RenderWidget(p.View->Widget());
    auto *list = dynamic_cast<TRFIList *>(p.Root()->GetItemByIndex(0));
    ASSERT_TRUE(list && list->Count() == 2);
    for (Integer i = 0; i < 2; ++i) {
        // The entry's rectangle starts where its text does, so the mark has to be looked for
        // outside it, in the strip from 30 to 10 pixels to its left.
        const TRect r = list->GetItemByIndex(i)->ItemPaintRect(true);
        int dark = 0;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = std::max(0, r.Left - 30); x < r.Left - 10; ++x)
                dark += qGray(img.pixel(x, y)) < 80 ? 1 : 0;
        // Nine dark pixels are a spot of 3 by 3, the least that counts as a mark.
        EXPECT_GE(dark, 9) << i;
    }
}

TEST(RFHtmlParserTest, PicturesLoadOnlyFromSafeSources)
{
    TPage p;
    // A tiny picture is encoded in memory, so the page can carry it inline and its size, 3 by 2,
    // is known without any file.
    QImage red(3, 2, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    red.save(&buf, "PNG");
    const QString data = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    // Nine pictures, of which two are accepted: the inline data and the web address, whose scheme
    // may be in capitals. Local files, host shares, an address without a scheme and the internal
    // forms are refused.
    p.Load(QStringLiteral("<img src=\"%1\" title=Red>"
                          "<img src=\"HTTPS://example.ru/a.png\" width=40 height=30>"
                          "<img src=\"file:///etc/passwd\"><img src=\"/home/u/x.png\"><img src=\"\\\\host\\share\\x.png\">"
                          "<img src=\"www.example.ru/x.png\"><img src=\"localbuf://1\"><img src=\"?res:../etc#1\">"
                          "<img src=\"?res:\">")
               .arg(data));
    std::vector<TRFItem *> pics;
    ForEachRFItem(&pics, p.Root(), [](bool &aTake, TRFItem *aItem) { aTake = dynamic_cast<TRFIPicture *>(aItem); });
    // A refused source leaves no picture item, and the count of the picture list below shows that
    // it leaves no entry there either.
    ASSERT_EQ(pics.size(), 2u);
    TRFPictureList *list = p.Styles.BgPicList();
    ASSERT_EQ(list->Count(), 2);
    TRFPictureObj *inline0 = list->GetPictureObjByIndex(0);
    ASSERT_TRUE(inline0 && inline0->Picture());
    EXPECT_EQ(inline0->RealWidth(), 3);
    EXPECT_EQ(inline0->RealHeight(), 2);
    // The title attribute ends up as the picture's alternative text.
    EXPECT_EQ(static_cast<TRFIPicture *>(pics[0])->AltText(), QStringLiteral("Red"));
    // A web picture waits for the cache with the size the page gives it.
    TRFPictureObj *web = list->GetPictureObjByIndex(1);
    EXPECT_EQ(web->Name(), QStringLiteral("HTTPS://example.ru/a.png"));
    EXPECT_EQ(web->RealWidth(), 40);
    EXPECT_EQ(web->RealHeight(), 30);
}

TEST(RFHtmlParserTest, InputsBecomeHostedControlsWithStoredValues)
{
    TPage p(true, 400, 120);
    int clicks = 0;
    int changes = 0;
    TTagAttribs bag;
    // The bag differs from the tags on purpose: "note" against value=old, and "agree" is false in
    // the bag while its tag says checked.
    bag.SetValue(QStringLiteral("note"), QStringLiteral("из сумки"));
    bag.SetValue(QStringLiteral("agree"), QStringLiteral("нет"));
    bag.SetValue(QStringLiteral("sure"), QStringLiteral("1"));
    TRFHtmlParser parser;
    parser.SetItems(p.Root());
    parser.SetValues(&bag);
    // The handlers are set before loading, as the controls that should report to them are created
    // during the load.
    parser.OnClick = [&](TComponent *) { ++clicks; };
    parser.OnChange = [&](TComponent *) { ++changes; };
    p.View->BeginUpdate();
    parser.LoadHtml(QStringLiteral("<input type=text name=note value=old maxlength=20 width=120 title=Hint>"
                                   "<input type=Checkbox name=agree caption=Согласен checked>"
                                   "<input type=checkbox name=sure caption=Уверен>"
                                   "<input type=submit value=Отправить autofocus disabled>"
                                   "<input type=text name=ro readonly maxlength=x>"
                                   "<input type=hidden name=h value=7>"
                                   "<input type=Password name=pin value=1234>"),
                    false);
    p.View->EndUpdate();
    std::vector<TRFItem *> items;
    ForEachRFItem(&items, p.Root(), [](bool &aTake, TRFItem *aItem) { aTake = dynamic_cast<TRFHTMLInput *>(aItem); });
    // One item per input tag in page order, the hidden one included, so the indexes below follow
    // the markup from 0 to 6.
    ASSERT_EQ(items.size(), 7u);
    auto *pin = dynamic_cast<TFSEdit *>(static_cast<TRFHTMLInput *>(items[6])->Control());
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->Text(), QStringLiteral("1234"));
    EXPECT_EQ(pin->PasswordChar, QChar(u'*'));
    auto input = [&](size_t i) { return static_cast<TRFHTMLInput *>(items[i]); };
    auto *edit = dynamic_cast<TFSEdit *>(input(0)->Control());
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->Caption(), QStringLiteral("из сумки"));
    // The stored value is also written back into the item's attributes, so control and attributes
    // agree.
    EXPECT_EQ(input(0)->Attrs().GetValue(QStringLiteral("value")), QStringLiteral("из сумки"));
    EXPECT_EQ(edit->MaxLength, 20);
    EXPECT_EQ(edit->Width(), 120);
    EXPECT_EQ(edit->Hint, QStringLiteral("Hint"));
    EXPECT_TRUE(edit->ShowHint);
    EXPECT_EQ(edit->Parent(), p.View);
    EXPECT_TRUE(edit->PasswordChar.isNull());
    auto *agree = dynamic_cast<TWTCheckBox *>(input(1)->Control());
    auto *sure = dynamic_cast<TWTCheckBox *>(input(2)->Control());
    ASSERT_TRUE(agree && sure);
    // The bag's truth wins over the tag's "checked".
    EXPECT_FALSE(agree->Checked());
    EXPECT_FALSE(input(1)->Attrs().GetChecked());
    EXPECT_TRUE(sure->Checked());
    EXPECT_EQ(agree->Caption(), QStringLiteral("Согласен"));
    auto *button = dynamic_cast<TWTButton *>(input(3)->Control());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->Caption(), QStringLiteral("Отправить"));
    EXPECT_FALSE(button->Enabled());
    // For a button, autofocus makes it the default button of the form.
    EXPECT_TRUE(button->Default());
    auto *ro = dynamic_cast<TFSEdit *>(input(4)->Control());
    ASSERT_TRUE(ro);
    EXPECT_TRUE(ro->ReadOnly);
    // An unreadable maxlength counts as none given and leaves 0.
    EXPECT_EQ(ro->MaxLength, 0);
    // The width of an edit whose tag names none.
    EXPECT_EQ(ro->Width(), 80);
    EXPECT_EQ(input(5)->Control(), nullptr);
    EXPECT_EQ(input(5)->Attrs().GetValue(QStringLiteral("value")), QStringLiteral("7"));
    // The reader's events reach the controls: a real click on the check box.
    p.Form->Show();
    p.View->Format(false);
    // Hosted controls get their place from the layout, so the test waits for one before sending a
    // real mouse click to the widget.
    kyttest::WaitUntil([&] { return sure->Top() >= 0; });
    QTest::mouseClick(sure->Widget(), Qt::LeftButton, {}, QPoint(6, sure->Height() / 2));
    // Exactly one: checking boxes from the bag and the tags during the load was not reported as a
    // click.
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(sure->Checked());
    QTest::mouseClick(edit->Widget(), Qt::LeftButton, {}, QPoint(4, 4));
    QTest::keyClick(edit->Widget(), Qt::Key_A);
    // At least one, since the number of reports for a single key press is not what is tested.
    EXPECT_GE(changes, 1);
}

// Radio buttons of a page are grouped by their name, though they all sit in one view: a
// click checks its own and lets go only of the others with the same name.
TEST(RFHtmlParserTest, RadioInputsAreGroupedByName)
{
    TPage p(true, 400, 160);
    int clicks = 0;
    TTagAttribs bag;
    bag.SetValue(QStringLiteral("size"), QStringLiteral("1"));
    TRFHtmlParser parser;
    parser.SetItems(p.Root());
    parser.SetValues(&bag);
    parser.OnClick = [&](TComponent *) { ++clicks; };
    p.View->BeginUpdate();
    parser.LoadHtml(QStringLiteral("<input type=radio name=color caption=Красный checked>"
                                   "<input type=radio name=color caption=Синий><br>"
                                   "<input type=radio name=size caption=Большой width=150>"),
                    false);
    p.View->EndUpdate();
    std::vector<TRFItem *> items;
    ForEachRFItem(&items, p.Root(), [](bool &aTake, TRFItem *aItem) { aTake = dynamic_cast<TRFHTMLInput *>(aItem); });
    ASSERT_EQ(items.size(), 3u);
    // The cast gives null for an item without a radio control; the assertion below checks all
    // three before use.
    auto radio = [&](size_t i) { return dynamic_cast<TRadioButtonForRF *>(static_cast<TRFHTMLInput *>(items[i])->Control()); };
    TRadioButtonForRF *red = radio(0);
    TRadioButtonForRF *blue = radio(1);
    TRadioButtonForRF *big = radio(2);
    ASSERT_TRUE(red && blue && big);
    // The tag's name is kept on the button itself, as that is what the grouping goes by.
    EXPECT_EQ(red->ExtraName(), QStringLiteral("color"));
    EXPECT_EQ(blue->Caption(), QStringLiteral("Синий"));
    EXPECT_TRUE(red->Checked());
    EXPECT_FALSE(blue->Checked());
    // The bag's truth checks the other group's button.
    EXPECT_TRUE(big->Checked());
    EXPECT_EQ(big->Width(), 150);
    // Without a width in the tag the button is wider than its glyph, which leaves room for the
    // caption.
    EXPECT_GT(blue->Width(), blue->GlyphSize());

    p.Form->Show();
    p.View->Format(false);
    kyttest::WaitUntil([&] { return blue->Top() >= 0; });
    QTest::mouseClick(blue->Widget(), Qt::LeftButton, {}, QPoint(6, blue->Height() / 2));
    // Only the button that was clicked reports; letting go of the red one is not a click.
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(blue->Checked());
    EXPECT_FALSE(red->Checked());
    EXPECT_TRUE(big->Checked());
}

TEST(RFHtmlParserTest, SelectShowsTheStoredValueOverTheMarkedOption)
{
    const QString html = QStringLiteral("<select name=city width=120><option value=msk selected>Москва</option>"
                                        "<option value=spb>Санкт-Петербург</option><option>Казань</option></select>");
    struct
    {
        const char *Stored; // nullptr: no bag
        // Stored value and expected index. "spb" beats the option marked as selected. "2" finds
        // the third option, which has no value attribute and so goes by its number. Without a bag,
        // or with a value that no option has, an empty one included, the marked option stays.
        Integer Index;
    } cases[] = {{"spb", 1}, {nullptr, 0}, {"2", 2}, {"nowhere", 0}, {"", 0}};
    for (const auto &c : cases) {
        TPage p;
        TTagAttribs bag;
        if (c.Stored)
            bag.SetValue(QStringLiteral("city"), QString::fromUtf8(c.Stored));
        p.Load(html, c.Stored ? &bag : nullptr);
        std::vector<TRFItem *> items;
        ForEachRFItem(&items, p.Root(), [](bool &aTake, TRFItem *aItem) { aTake = dynamic_cast<TRFHTMLInput *>(aItem); });
        ASSERT_EQ(items.size(), 1u);
        auto *input = static_cast<TRFHTMLInput *>(items[0]);
        auto *list = dynamic_cast<TComboBox *>(input->Control());
        ASSERT_TRUE(list);
        EXPECT_EQ(list->Style(), csDropDownList);
        ASSERT_EQ(list->Items().Count(), 3);
        EXPECT_EQ(list->Items().Strings(1), QStringLiteral("Санкт-Петербург"));
        EXPECT_EQ(list->ItemIndex(), c.Index) << (c.Stored ? c.Stored : "none");
        EXPECT_EQ(input->Attrs().GetValue(QStringLiteral("option0")), QStringLiteral("msk"));
        // The number that stands in for the missing value is the one a stored "2" is matched
        // against.
        EXPECT_EQ(input->Attrs().GetValue(QStringLiteral("option2")), QStringLiteral("2"));
        EXPECT_EQ(list->Width(), 120);
    }
}

namespace {

// Stands in for the real opener: it notes each address in the caller's list and reports success
// without opening anything.
class THtmlRecordingOpener : public TLinkOpener
{
public:
    explicit THtmlRecordingOpener(QStringList *aOpened) : FOpened(aOpened) {}
    bool OpenLink(const QString &aUrl) override
    {
        *FOpened << aUrl;
        return true;
    }

private:
    // Not owned; the test that creates the opener keeps the list.
    QStringList *FOpened;
};

} // namespace

TEST(RFHtmlParserTest, LinksOpenOnlyThroughTheLinkOpener)
{
    // Provides the UI services for the length of this test, so the opener set below goes into
    // them.
    kyttest::TScopedServices<TSDKUIServices> ui;
    QStringList opened;
    SetLinkOpener(std::make_unique<THtmlRecordingOpener>(&opened));
    TPage p;
    ConnectRFLinkOpener(p.View);
    p.Load(QStringLiteral("<a href=\"https://example.ru/x\">web</a> <a href=\"file:///etc/passwd\">file</a> "
                          "<a href=\"/bin/sh\">prog</a>"));
    for (const char *text : {"web", "file", "prog"}) {
        TRFItem *link = FindText(p.Root(), QString::fromLatin1(text));
        ASSERT_TRUE(link) << text;
        // Goes through the view's own click handling, as a user's click on the link would.
        p.View->DoItemClicked(link);
    }
    // All three links were built and clicked, but only the web address reached the opener; the
    // file address and the bare path were dropped on the way.
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.ru/x")});
}

namespace {

QString Repeated(const QString &aPiece, int aTimes, const QString &aEnd)
{
    QString s;
    // The final length is known beforehand, so the longest pages here are built without repeated
    // copying.
    s.reserve(aPiece.size() * aTimes + aEnd.size());
    for (int i = 0; i < aTimes; ++i)
        s += aPiece;
    return s + aEnd;
}

// How deep the containers go below aRoot (the root is level 1) and how many there are.
std::pair<Integer, size_t> ContainerDepthAndCount(TRFItems *aRoot)
{
    // An explicit stack in place of recursion, so that measuring a deeply nested page cannot
    // itself exhaust the call stack.
    std::vector<std::pair<TRFItems *, Integer>> todo{{aRoot, 1}};
    Integer depth = 0;
    size_t count = 0;
    while (!todo.empty()) {
        // Copied out and not bound by reference: the entry is removed on the next line.
        auto [c, level] = todo.back();
        todo.pop_back();
        ++count;
        depth = std::max(depth, level);
        for (Integer i = 0; i < c->Count(); ++i)
            if (auto *sub = dynamic_cast<TRFItems *>(c->GetItemByIndex(i)))
                todo.push_back({sub, level + 1});
    }
    return {depth, count};
}

} // namespace

TEST(RFHtmlParserTest, DeepAndLongPagesStayFlatAndLinear)
{
    // Hostile pages a server could send: each is read with no recursion past the reader's
    // limit and every style group closed again, laid out, and painted with every container
    // working out its place once (a paint that walked up to the root for every item, or
    // twice per level, would show here as a count far above the containers').
    const QString kinds = QStringLiteral("<ul><li><table><tr><td><p><font color=red><b>");
    const struct
    {
        const char *Name;
        QString Page;
    } cases[] = {
        {"nested paragraphs", Repeated(QStringLiteral("<p>"), 32, QStringLiteral("core"))},
        {"nested lists", Repeated(QStringLiteral("<ul><li>"), 12, QStringLiteral("core"))},
        {"100k nested lists", Repeated(QStringLiteral("<ul><li>"), 100000, QStringLiteral("core"))},
        {"100k nested tables", Repeated(QStringLiteral("<table><tr><td>"), 100000, QStringLiteral("core"))},
        {"20k of every kind", Repeated(kinds, 4000, QStringLiteral("core"))},
        {"a 1 MB input value", QStringLiteral("core<input type=text value=\"") + QString(1 << 20, QLatin1Char('w')) +
                                   QStringLiteral("\">")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Wide enough for the indents of 32 nested lists.
        TPage p(false, 1600, 300);
        p.Load(c.Page);
        TRFItem *core = FindText(p.Root(), QStringLiteral("core"));
        ASSERT_TRUE(core);
        EXPECT_EQ(p.Styles.pCurrGroup(), nullptr);
        const auto [depth, containers] = ContainerDepthAndCount(p.Root());
        // Lists and tables add a level for their entries and cells.
        EXPECT_LE(depth, 2 * 33);
        p.Form->Show();
        // Brings the innermost text into the window, 100 below its top edge; otherwise it could
        // lie outside the rendered image and the pixel count below would say nothing.
        p.View->ScrollTo(core->GetTop() - 100);
        // The counter runs on across the whole program, so only the difference around this one
        // paint is meaningful.
        const uint64_t walksBefore = RFClientOriginWalks();
        const QImage img = RenderWidget(p.View->Widget());
        const uint64_t walks = RFClientOriginWalks() - walksBefore;
        EXPECT_GT(walks, 0u);
        EXPECT_LE(walks, 2 * containers);
        // The innermost text was reached and drawn where it stands.
        const TRect r = core->ItemPaintRect(true);
        // The checks on the rectangle come before counting, so text placed outside the image fails
        // here with a clear cause and not as missing ink.
        ASSERT_GE(r.Top, 0);
        ASSERT_LE(r.Right, img.width());
        ASSERT_GT(r.Width(), 0);
        int ink = 0;
        for (int y = std::max(0, r.Top); y < std::min(img.height(), r.Bottom); ++y)
            for (int x = std::max(0, r.Left); x < std::min(img.width(), r.Right); ++x)
                ink += qGray(img.pixel(x, y)) < 160 ? 1 : 0;
        EXPECT_GT(ink, 5);
    }

    // A field shows no more of a huge value than a one-line edit holds.
    {
        TPage e(false);
        // 1 << 20 is 1048576 characters, of which the edit must show the first 32767 unchanged.
        const QString value = QString(1 << 20, QLatin1Char('w'));
        e.Load(QStringLiteral("<input type=text name=v value=\"") + value + QStringLiteral("\">"));
        std::vector<TRFItem *> inputs;
        ForEachRFItem(&inputs, e.Root(), [](bool &aTake, TRFItem *aItem) { aTake = dynamic_cast<TRFHTMLInput *>(aItem); });
        ASSERT_EQ(inputs.size(), 1u);
        auto *edit = dynamic_cast<TFSEdit *>(static_cast<TRFHTMLInput *>(inputs[0])->Control());
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->Text(), value.left(32767));
    }

    // A long text with many unresolved conditionals and value-bag blocks is read in one
    // piece: the put-back text is bounded by the page's budget.
    TPage q;
    TTagAttribs bag;
    bag.SetValue(QStringLiteral("v"), QStringLiteral("1"));
    QString page;
    // 40000 constructs in one page, none of them closed. The value "v" is filled, so the blocks
    // are not hidden and "end" has to come through.
    for (int i = 0; i < 20000; ++i)
        page += QStringLiteral("<!--if{1}--><hideifempty tagname=v>");
    page += QStringLiteral("end");
    q.Load(page, &bag);
    EXPECT_TRUE(FindText(q.Root(), QStringLiteral("end")));
}

TEST(RFHtmlParserTest, APageGetsABoundedNumberOfControls)
{
    TPage p;
    QString page;
    for (int i = 0; i < 200; ++i)
        page += QStringLiteral("<input type=text name=t%1><select name=s%1><option>a</option></select>").arg(i);
    p.Load(page);
    std::vector<TRFItem *> items;
    ForEachRFItem(&items, p.Root(), [](bool &aTake, TRFItem *aItem) { aTake = dynamic_cast<TRFHTMLInput *>(aItem); });
    // Two tags per round, 200 rounds: each becomes an item, whether or not it gets a control.
    ASSERT_EQ(items.size(), 400u);
    size_t withControl = 0;
    for (TRFItem *it : items)
        withControl += static_cast<TRFHTMLInput *>(it)->Control() ? 1 : 0;
    // The limit is for the page as a whole and counts edits and selects together, not 256 of each
    // kind.
    EXPECT_EQ(withControl, 256u);
    // The rest keep their attributes.
    EXPECT_EQ(static_cast<TRFHTMLInput *>(items.back())->Attrs().GetValue(QStringLiteral("name")), QStringLiteral("s199"));
    // The last select is past the limit, yet its option without a value still got its number, so
    // its data can be read as usual.
    EXPECT_EQ(static_cast<TRFHTMLInput *>(items.back())->Attrs().GetValue(QStringLiteral("option0")), QStringLiteral("0"));
}
