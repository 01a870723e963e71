// BBCode laid out as view items: style runs, both link forms, code blocks in which nothing
// is a tag, dropped attachment tags, unknown tags kept as written.
#include "SDK/RichView/RFBBCode.h"

#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFPicture.h"
#include "platform/ui/Graphics.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/SDK/RichView/RFViewKit.h"
#include "tests/support/HeapWatch.h"

#include <gtest/gtest.h>

#include <set>

using namespace rftest;

namespace rfbbcode {

// Items written out: "|" before an item that starts a line, "*" around bold text,
// "@N" after a link's text (N its id, "=url" for a listed target), "{...}" a paragraph of
// its own with its style id after "{", "<pic>" a picture.
QString Dump(TFormView &aView, TRFItems *aItems)
{
    QString s;
    for (Integer i = 0; i < aItems->Count(); ++i) {
        TRFItem *it = aItems->GetItemByIndex(i);
        if (!it->Has(dipSameAsPrew) && i > 0)
            s += QLatin1Char('|');
        if (auto *sub = dynamic_cast<TRFItems *>(it)) {
            s += QLatin1Char('{') + Dump(aView, sub) + QLatin1Char('}');
            continue;
        }
        if (dynamic_cast<TRFIPicture *>(it)) {
            s += QStringLiteral("<pic>");
            continue;
        }
        const bool bold = aView.Styles.GetTextStyleRec(it->StyleNo()).Style & fsBold;
        s += bold ? QLatin1Char('*') + it->GetText() + QLatin1Char('*') : it->GetText();
        if (it->UrlID() == 0)
            s += QStringLiteral("@0");
        else if (it->UrlID() > 0)
            s += QStringLiteral("@=") + aView.View->Urls().at(it->UrlID());
    }
    return s;
}

TEST(RFBBCode, EachTagLaysOutAsItsTableSays)
{
    TFormView v(400, 200);
    struct TCase
    {
        const char *In;
        unsigned Options;
        const char *Out;
    } cases[] = {
        {"a [b]bold[/b] c", bbtoAll, "a *bold* c"},
        {"a [tag] b", bbtoAll, "a [tag] b"},
        {"[url=https://a.example/x]here[/url]!", bbtoAll, "here@=https://a.example/x!"},
        {"[url]https://b.example[/url]", bbtoAll, "https://b.example@0"},
        // An unknown language: a header and a plain paragraph; none: no header.
        {"x\r\n[code=cobol]MOVE A[/code]\r\nnext", bbtoAll, "x|Код cobol:|{MOVE A}|next"},
        {"[code]  \r\n[b]y[/b]\r\n[/code] \r\nz", bbtoAll, "{[b]y[/b]}|z"},
        {"[php]<?php [i] ?>[/php]", bbtoAll, "Код php:|{<?php [i] ?>}"},
        // Links only: a code block stays text, links work.
        {"[code]k[/code] see [url=https://c.example]c[/url]", bbtoUrls, "[code]k[/code] see c@=https://c.example"},
        {"[attachments][attachment]f[/attachment][/attachments]left", bbtoAll, "fleft"},
        // Unclosed blocks take the rest of the text.
        {"a [code]b [url]c", bbtoAll, "a |{b [url]c}"},
        {"a [url]https://d.example", bbtoAll, "a https://d.example@0"},
        // Pictures of received text: web and inline sources only.
        {"[img]/etc/passwd[/img][img]file:///x.png[/img][img]https://e.example/p.png[/img]", bbtoAll, "<pic>"},
    };
    for (const TCase &c : cases) {
        v.View->BeginUpdate();
        v.View->Items()->Clear();
        AddBBCodeTextToRFItems(v.View->Items(), QString::fromUtf8(c.In), 0, false, c.Options, false, -1, false);
        v.View->EndUpdate();
        EXPECT_EQ(Dump(v, v.View->Items()), QString::fromUtf8(c.Out)) << c.In;
    }
}

TEST(RFBBCode, ACodeBlockOfAKnownLanguageIsColoured)
{
    TFormView v(400, 200);
    AddBBCodeTextToRFItems(v.View->Items(), QStringLiteral("[code=php]<?php echo 1; ?>[/code]"), 0, false, bbtoAll, false,
                           -1, false);
    TRFItems *para = nullptr;
    for (Integer i = 0; i < v.View->Items()->Count() && !para; ++i)
        para = dynamic_cast<TRFItems *>(v.View->Items()->GetItemByIndex(i));
    ASSERT_NE(para, nullptr);
    QString text;
    std::set<Integer> styles;
    for (Integer i = 0; i < para->Count(); ++i) {
        text += para->GetItemByIndex(i)->GetText();
        styles.insert(para->GetItemByIndex(i)->StyleNo());
    }
    EXPECT_EQ(text, QStringLiteral("<?php echo 1; ?>"));
    EXPECT_GE(styles.size(), 2u);
    EXPECT_EQ(v.View->Items()->GetItemByIndex(0)->GetText(), QStringLiteral("Код php:"));
}

// A message of 100 KB from anyone, shaped so that nearly every character would be an item
// (a tab run, a style run, a link, a token of coloured code, a line of re-indented JSON),
// holds a few thousand items at most and a few megabytes with them laid out; its words are
// all there, in one run after the last item it may have.
TEST(RFBBCode, AMessageOfAnyShapeHoldsAFewThousandItems)
{
    struct TCase
    {
        const char *Name;
        QString Text;
    } const cases[] = {
        {"tabs", QStringLiteral("\ta").repeated(50000)},
        {"style runs", QStringLiteral("[b]a[/b]a").repeated(11000)},
        {"links", QStringLiteral("http://a ").repeated(11000)},
        {"link tags", QStringLiteral("[url=http://x]a[/url]").repeated(5000)},
        {"coloured tokens", QStringLiteral("[code=php]") + QStringLiteral("1+").repeated(50000)},
        {"json commas", QStringLiteral("[code=json][") + QString(50000, QLatin1Char(','))},
        {"json brackets", QStringLiteral("[code=json]") + QString(100000, QLatin1Char('['))},
        {"code blocks", QStringLiteral("[code=json]{[/code]").repeated(5200)},
        {"plain code of tabs", QStringLiteral("[code]") + QStringLiteral("\ta").repeated(50000)},
    };
    for (const TCase &c : cases) {
        TFormView v(400, 200);
        const QString text = c.Text + QStringLiteral(" END");
        kyttest::THeapWatch heap;
        v.View->BeginUpdate();
        AddBBCodeTextToRFItems(v.View->Items(), text, 0, false, bbtoAll, false, -1, false);
        v.View->EndUpdate();
        std::vector<TRFItem *> items;
        ForEachRFItem(&items, v.View->Items());
        EXPECT_LE(items.size(), 6000u) << c.Name;
        EXPECT_LE(heap.Growth(), 4u << 20) << c.Name;
        EXPECT_LE(heap.PeakGrowth(), 8u << 20) << c.Name;
        ASSERT_FALSE(items.empty()) << c.Name;
        EXPECT_TRUE(items.back()->GetText().endsWith(QStringLiteral(" END"))) << c.Name;
    }
}

TEST(RFBBCode, APreviewIsTheFirstLineCutAtAWord)
{
    QString longLine;
    for (int i = 0; i < 40; ++i)
        longLine += QStringLiteral("word ");
    struct TCase
    {
        QString In;
        QString Out;
        bool Attachments;
    } cases[] = {
        {QStringLiteral("[attachments]a.png[/attachments]\r\nhello"), QString(), true},
        {QStringLiteral("one\r\ntwo\r\n[attachments]a.png[/attachments]"), QStringLiteral("one"), true},
        {QStringLiteral("[b]bold[/b] line"), QStringLiteral("bold line"), false},
    };
    for (const TCase &c : cases) {
        QString text = c.In;
        bool has = !c.Attachments;
        GetMessagePreviewLine(text, has);
        EXPECT_EQ(text, c.Out) << c.In.toStdString();
        EXPECT_EQ(has, c.Attachments) << c.In.toStdString();
    }
    QString text = longLine;
    bool has = true;
    GetMessagePreviewLine(text, has);
    // 190 characters of text at most, then the dots.
    EXPECT_LE(text.size(), 193);
    EXPECT_TRUE(text.endsWith(QStringLiteral("word...")) || text.endsWith(QStringLiteral("word ..."))) << text.toStdString();
}

} // namespace rfbbcode
