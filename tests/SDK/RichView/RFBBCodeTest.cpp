// BBCode laid out as view items: style runs, both link forms, code blocks in which nothing
// is a tag, dropped attachment tags, unknown tags kept as written.
#include "SDK/RichView/RFBBCode.h"

#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFPicture.h"
#include "platform/ui/Graphics.h"
#include "tests/SDK/RichView/RFViewKit.h"

#include <gtest/gtest.h>

using namespace rftest;

namespace rfbbcode {

struct TRun
{
    QString Text;
    Integer Style;
    Integer Link;
};

std::vector<TRun> LaidOut(TFormView &aView, const QString &aText, unsigned aOptions = bbtoAll)
{
    aView.View->BeginUpdate();
    aView.View->Items()->Clear();
    AddBBCodeTextToRFItems(aView.View->Items(), aText, 0, false, aOptions, false, -1, false);
    aView.View->EndUpdate();
    std::vector<TRun> runs;
    for (Integer i = 0; i < aView.View->Items()->Count(); ++i) {
        TRFItem *it = aView.View->Items()->GetItemByIndex(i);
        runs.push_back({it->GetText(), it->StyleNo(), it->UrlID()});
    }
    return runs;
}

QString Joined(const std::vector<TRun> &aRuns)
{
    QString s;
    for (const TRun &r : aRuns)
        s += r.Text;
    return s;
}

TEST(RFBBCode, StylesLinksCodeAndUnknownTags)
{
    TFormView v(400, 200);
    auto runs = LaidOut(v, QStringLiteral("a [b]bold[/b] c"));
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[1].Text, QStringLiteral("bold"));
    EXPECT_NE(runs[1].Style, 0);
    EXPECT_TRUE(v.Styles.GetTextStyleRec(runs[1].Style).Style & fsBold);
    EXPECT_EQ(runs[0].Style, 0);

    runs = LaidOut(v, QStringLiteral("[url=https://a.example/x]here[/url] and [url]https://b.example[/url]"));
    ASSERT_GE(runs.size(), 3u);
    EXPECT_EQ(runs[0].Text, QStringLiteral("here"));
    ASSERT_GE(runs[0].Link, 0);
    EXPECT_EQ(v.View->Urls().at(runs[0].Link), QStringLiteral("https://a.example/x"));
    EXPECT_EQ(runs.back().Text, QStringLiteral("https://b.example"));
    EXPECT_EQ(v.View->Urls().at(runs.back().Link), QStringLiteral("https://b.example"));

    struct TCase
    {
        const char *In;
        const char *Out;
    } cases[] = {
        {"x [code][b]y[/b][/code] z", "x [b]y[/b] z"},
        {"[attachments][/attachments]left", "left"},
        {"a [tag] b", "a [tag] b"},
        {"[php]<?php [i] ?>[/php]", "<?php [i] ?>"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(Joined(LaidOut(v, QString::fromUtf8(c.In))), QString::fromUtf8(c.Out)) << c.In;

    // Without the url group the tags stay as text.
    EXPECT_EQ(Joined(LaidOut(v, QStringLiteral("[url=u]t[/url]"), bbtoStyles)), QStringLiteral("[url=u]t[/url]"));
}

TEST(RFBBCode, PicturesTakeTheTextUpToTheirCloseAndUnclosedTagsStayText)
{
    TFormView v(400, 200);
    // Many unclosed picture tags before and after closed ones: the closed ones become
    // pictures named by their text, the rest is written as it stands.
    QString text = QStringLiteral("[img]one[/img] x ");
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("[img]a");
    // (The first unclosed one takes everything up to the next close as its name.)
    text += QStringLiteral("[/img] y [img]two[/img]");
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("[img]b");
    LaidOut(v, text);
    QStringList pictures;
    QString written;
    for (Integer i = 0; i < v.View->Items()->Count(); ++i) {
        TRFItem *it = v.View->Items()->GetItemByIndex(i);
        if (auto *pic = dynamic_cast<TRFIPicture *>(it))
            pictures << pic->AltText();
        else
            written += it->GetText();
    }
    QString firstName = QStringLiteral("a");
    for (int i = 1; i < 300; ++i)
        firstName += QStringLiteral("[img]a");
    EXPECT_EQ(pictures, (QStringList{QStringLiteral("one"), firstName, QStringLiteral("two")}));
    QString rest;
    for (int i = 0; i < 300; ++i)
        rest += QStringLiteral("[img]b");
    EXPECT_EQ(written, QStringLiteral(" x  y ") + rest);
}

} // namespace rfbbcode
