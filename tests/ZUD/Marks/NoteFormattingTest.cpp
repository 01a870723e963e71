// A BBCode note loaded into its editor as plain text becomes formatted text without its
// tags; link notes and plain notes get their pictures, one fetched icon per kind and size.
#include "ZUD/Marks/NoteFormatting.h"
#include "ZUD/Marks/NoteIcons.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/SDKServices.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using namespace kyttest;

namespace {

// Gives the format of the character at index aPos. A cursor reports the format of the character
// before it, hence the step to aPos + 1. At the start of a paragraph that holds text it reports
// the character after it instead, so asking about a paragraph break gives the format of the next
// paragraph's first letter.
QTextCharFormat FormatAt(QTextDocument &aDoc, int aPos)
{
    QTextCursor c(&aDoc);
    c.setPosition(aPos + 1);
    return c.charFormat();
}

// Characters of the document whose format passes aTest, as a string of their letters.
template <class TTest>
QString LettersWhere(QTextDocument &aDoc, TTest aTest)
{
    QString out;
    // Plain text has one character per document position, a paragraph break being a single line
    // feed, so the index i below is also a position in the document.
    const QString text = aDoc.toPlainText();
    for (int i = 0; i < text.size(); ++i)
        if (aTest(FormatAt(aDoc, i)))
            out += text[i];
    return out;
}

} // namespace

// Each row formats a fresh document from end to end, then compares the remaining text and the
// letters that carry each of the four formats. An empty column says that no letter has that
// format, so a format that spreads too far fails the row just as a missing one does.
TEST(NoteFormattingTest, TagsBecomeFormattingAndAreRemoved)
{
    // The kinds are handled one after another, bold before italic: "[[b][/b]i]x[/i]" first loses
    // its empty bold pair, which leaves "[i]x[/i]", and then the italic tags are found.
    struct
    {
        // A closing tag with no opening one before it is ordinary text, so "a[/b]b" comes back
        // unchanged. An opening tag with no closing one is removed and formats up to the end.
        const char *Source;
        const char *Text;
        const char *Bold;
        const char *Italic;
        const char *Underlined;
        const char *Struck;
    } const cases[] = {
        {"[b]a[b]b[/b]c[/b]", "abc", "abc", "", "", ""},
        {"x[B]y[/b]z", "xyz", "y", "", "", ""},
        {"[i]open to the end", "open to the end", "", "open to the end", "", ""},
        {"[u]u[/U][s]s[/s][b][i]bi[/i][/b]", "usbi", "bi", "bi", "u", "s"},
        {"[b]a[/b][b]b[/b]", "ab", "ab", "", "", ""},
        {"a[/b]b", "a[/b]b", "", "", "", ""},
        // An opening tag nested in an unclosed one goes too; both run to the end.
        {"[b]a[b]b", "ab", "ab", "", "", ""},
        {"[i]a[b]b[i]c", "abc", "bc", "abc", "", ""},
        // A tag that appears once an earlier kind's tags are gone counts as well.
        {"[[b][/b]i]x[/i]", "x", "", "x", "", ""},
        // Tags are matched as case-insensitive text is: a letter whose folded case is the
        // tag's letter (the long s folds to "s") counts too.
        {"[\u017f]x[/S]y", "xy", "", "", "", "x"},
    };
    for (const auto &c : cases) {
        QTextDocument doc;
        doc.setPlainText(QString::fromUtf8(c.Source));
        // characterCount() includes the final paragraph separator, so this length is one more than
        // the text has, and the call must cut it.
        ApplyBBCodeFormatting(&doc, 0, static_cast<int>(doc.characterCount()));
        EXPECT_EQ(doc.toPlainText(), QString::fromUtf8(c.Text)) << c.Source;
        EXPECT_EQ(LettersWhere(doc, [](const QTextCharFormat &f) { return f.fontWeight() == QFont::Bold; }),
                  QString::fromUtf8(c.Bold))
            << c.Source;
        EXPECT_EQ(LettersWhere(doc, [](const QTextCharFormat &f) { return f.fontItalic(); }), QString::fromUtf8(c.Italic))
            << c.Source;
        // Underlining on links is left out, so this column speaks of the [u] tag alone.
        EXPECT_EQ(LettersWhere(doc, [](const QTextCharFormat &f) { return f.fontUnderline() && !f.isAnchor(); }),
                  QString::fromUtf8(c.Underlined))
            << c.Source;
        EXPECT_EQ(LettersWhere(doc, [](const QTextCharFormat &f) { return f.fontStrikeOut(); }), QString::fromUtf8(c.Struck))
            << c.Source;
    }
}

// A value that can't be used sets nothing, yet its tags are still removed: "[size=12em]x[/size]"
// and "[color=nosuch]x[/color]" both end as a plain "x".
TEST(NoteFormattingTest, SizesColoursAndLinks)
{
    struct
    {
        const char *Source;
        const char *Text;
        // A bare number and one with "px" are both taken as points, so "9px" gives 9. A size of
        // 5000 is held at 100, and 0 sets no size.
        double Points; // of the character "x"; 0: the document's own
        // Case and blanks around a colour name don't matter, and "clBlue" is known as well as
        // "red". A "#" value with five digits is refused.
        QColor Fore;   // of "x"; invalid: none set
        QColor Back;
    } const cases[] = {
        {"[size=150%]x[/size]", "x", 15, {}, {}},
        {"[size=12em]x[/size]", "x", 0, {}, {}},
        {"[size=14]x[/size]", "x", 14, {}, {}},
        {"[SIZE=9px]x[/size]", "x", 9, {}, {}},
        {"[size=0]x[/size]", "x", 0, {}, {}},
        {"[size=5000]x[/size]", "x", 100, {}, {}},
        {"[color=#00ff00]x[/color]", "x", 0, QColor(0, 255, 0), {}},
        {"[color=nosuch]x[/color]", "x", 0, {}, {}},
        {"[color= Red ]x[/color]", "x", 0, QColor(255, 0, 0), {}},
        {"[color=clBlue]x[/color]", "x", 0, QColor(0, 0, 255), {}},
        {"[color=#12345]x[/color]", "x", 0, {}, {}},
        {"[bgcolor=yellow]x[/bgcolor]", "x", 0, {}, QColor(255, 255, 0)},
        {"[size=20][color=red]x[/color][/size]", "x", 20, QColor(255, 0, 0), {}},
        {"[size=12]x[size=20]", "x", 12, {}, {}},
        {"[color=red][size=8]x[/size", "x[/size", 8, QColor(255, 0, 0), {}},
    };
    for (const auto &c : cases) {
        QTextDocument doc;
        QFont font = doc.defaultFont();
        // Percentages count from the document's default font, so the size is fixed here before
        // formatting: 150% of 10 gives the 15 points of the first row.
        font.setPointSize(10);
        doc.setDefaultFont(font);
        doc.setPlainText(QString::fromUtf8(c.Source));
        ApplyBBCodeFormatting(&doc, 0, static_cast<int>(doc.characterCount()));
        EXPECT_EQ(doc.toPlainText(), QString::fromUtf8(c.Text)) << c.Source;
        // The text left in each row begins with "x", so position 0 is the letter the columns
        // describe, even where an unfinished "[/size" stays behind it.
        const QTextCharFormat f = FormatAt(doc, 0);
        // An unset size reads as 0, so the presence of the property is checked apart from its
        // value.
        EXPECT_EQ(f.hasProperty(QTextFormat::FontPointSize), c.Points > 0) << c.Source;
        EXPECT_EQ(f.fontPointSize(), c.Points > 0 ? c.Points : 0.0) << c.Source;
        EXPECT_EQ(f.hasProperty(QTextFormat::ForegroundBrush), c.Fore.isValid()) << c.Source;
        // An unset brush reads as black. The hasProperty check above is what tells "no colour"
        // from a black one that was set.
        EXPECT_EQ(f.foreground().color(), c.Fore.isValid() ? c.Fore : QColor(Qt::black)) << c.Source;
        EXPECT_EQ(f.hasProperty(QTextFormat::BackgroundBrush), c.Back.isValid()) << c.Source;
        EXPECT_EQ(f.background().color(), c.Back.isValid() ? c.Back : QColor(Qt::black)) << c.Source;
    }

    QTextDocument doc;
    doc.setPlainText(QStringLiteral("see [url]https://a.b/c[/url] or ![URL]menu[/url]"));
    ApplyBBCodeFormatting(&doc, 0, static_cast<int>(doc.characterCount()));
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("see https://a.b/c or !menu"));
    // An ordinary link marks its own text. The link around "menu" marks the "!" in front of it
    // instead, and the letters of "menu" stay free of the anchor.
    EXPECT_EQ(LettersWhere(doc, [](const QTextCharFormat &f) { return f.isAnchor(); }), QStringLiteral("https://a.b/c!"));
    // Position 4 is the "h" after "see "; the address between the tags has become the link's
    // target.
    EXPECT_EQ(FormatAt(doc, 4).anchorHref(), QStringLiteral("https://a.b/c"));
}

// Formats add up where tags of different kinds overlap, while of two colours the inner one wins.
// The outer colour comes back once the inner one is closed.
TEST(NoteFormattingTest, EachStretchTakesTheFormatsOfAllTagsAroundIt)
{
    // An unset foreground reads as black, so text without a colour matches neither this test nor
    // the blue one.
    const auto red = [](const QTextCharFormat &f) { return f.foreground().color() == QColor(255, 0, 0); };
    const auto blue = [](const QTextCharFormat &f) { return f.foreground().color() == QColor(0, 0, 255); };
    const auto bold = [](const QTextCharFormat &f) { return f.fontWeight() == QFont::Bold; };
    const auto italic = [](const QTextCharFormat &f) { return f.fontItalic(); };
    struct
    {
        // In the crossing row "a" is bold, "b" and "c" are bold and red, "d" is red and "e" has
        // neither. The line feed appears in both expected strings because FormatAt reads it from
        // "c", the first letter after the break.
        const char *Source;
        const char *Text;
        const char *Red;
        const char *Blue;
        const char *Bold;
    } const cases[] = {
        // The same colour again after another one.
        {"[color=red]a[/color][color=#0000ff]b[/color][color=red]c[/color]", "abc", "ac", "b", ""},
        // An inner colour over an outer one.
        {"[color=red]a[color=blue]b[/color]c[/color]", "abc", "ac", "b", ""},
        // Tags of two kinds crossing, over a paragraph break.
        {"[b]a[color=red]b\nc[/b]d[/color]e", "ab\ncde", "b\ncd", "", "ab\nc"},
    };
    for (const auto &c : cases) {
        QTextDocument doc;
        doc.setPlainText(QString::fromUtf8(c.Source));
        ApplyBBCodeFormatting(&doc, 0, static_cast<int>(doc.characterCount()));
        EXPECT_EQ(doc.toPlainText(), QString::fromUtf8(c.Text)) << c.Source;
        EXPECT_EQ(LettersWhere(doc, red), QString::fromUtf8(c.Red)) << c.Source;
        EXPECT_EQ(LettersWhere(doc, blue), QString::fromUtf8(c.Blue)) << c.Source;
        EXPECT_EQ(LettersWhere(doc, bold), QString::fromUtf8(c.Bold)) << c.Source;
    }

    // Hundreds of tags open inside each other.
    QString deep;
    // None of these tags is closed, so the last "x" lies inside 300 of them. The text must still
    // come out whole, with bold over its full length and italic on the final "y" alone.
    for (int i = 0; i < 300; ++i)
        deep += QStringLiteral("[b]x");
    QTextDocument doc;
    doc.setPlainText(deep + QStringLiteral("[i]y"));
    ApplyBBCodeFormatting(&doc, 0, static_cast<int>(doc.characterCount()));
    EXPECT_EQ(doc.toPlainText(), QString(300, QLatin1Char('x')) + QLatin1Char('y'));
    EXPECT_EQ(LettersWhere(doc, bold), QString(300, QLatin1Char('x')) + QLatin1Char('y'));
    EXPECT_EQ(LettersWhere(doc, italic), QStringLiteral("y"));

    // A menu link in a range marks the character just before the range.
    QTextDocument menu;
    menu.setPlainText(QStringLiteral("ab[url]menu[/url]c"));
    // The second number is a length: "[url]menu[/url]" starts at 2 and has 5 + 4 + 6 = 15
    // characters. The "b" at position 1 gets the anchor although it lies before the range.
    ApplyBBCodeFormatting(&menu, 2, 15);
    EXPECT_EQ(menu.toPlainText(), QStringLiteral("abmenuc"));
    EXPECT_EQ(LettersWhere(menu, [](const QTextCharFormat &f) { return f.isAnchor(); }), QStringLiteral("b"));
}

TEST(NoteFormattingTest, OnlyTheRangeIsTouchedAndOneUndoRestoresIt)
{
    QTextDocument doc;
    const QString source = QStringLiteral("[b]keep[/b]\n[b]bold[/b] [i]it");
    doc.setPlainText(source);
    const int start = static_cast<int>(source.indexOf(QLatin1Char('\n'))) + 1;
    // The first line with its break takes 12 characters, so start is 12. The text has 29, which
    // makes the length 29 - 12 - 4 = 13: "[b]bold[/b] " and the "[" of "[i]".
    ApplyBBCodeFormatting(&doc, start, static_cast<int>(source.size()) - start - 4);
    // "[i]" straddles the end of the range and stays.
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("[b]keep[/b]\nbold [i]it"));
    // setPlainText clears the undo history, so this step can only take back the formatting. It
    // must restore both the removed tags and the text in one go, which needs the edits to be
    // grouped as one.
    doc.undo();
    EXPECT_EQ(doc.toPlainText(), source);
    // Out-of-range arguments are cut to the text.
    ApplyBBCodeFormatting(&doc, -5, 1 << 30);
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("keep\nbold it"));
    // A null document must be accepted; the check is that the call returns.
    ApplyBBCodeFormatting(nullptr, 0, 1);
}

// Follows a picture from its key to its name and then to its index in the shared image set, where
// equal names must lead to one entry.
TEST(NoteIconsTest, NamesAndOneIconEntryPerKindAndSize)
{
    TScopedServices<TSDKServices, TWindowServices, TControlsServices> services;
    TResourceImages *set = AcquireResourceImages(16);
    ASSERT_TRUE(set);

    // The two PDF keys differ in path and in their last number, yet must share one picture. For a
    // link, the kind of target decides.
    TNotePictureKey pdf1{true, ClassifyLinkTarget(QStringLiteral("/no/such/a.pdf"), false, true), 0};
    TNotePictureKey pdf2{true, ClassifyLinkTarget(QStringLiteral("/other/b.pdf"), false, true), 3};
    TNotePictureKey web{true, ClassifyLinkTarget(QStringLiteral("https://example.org/"), false, false), 0};
    // A link's name joins the kind, the extension, the attention state and the size. These parts
    // tell entries apart, so a new property that changes the picture has to show in the name too.
    EXPECT_EQ(GetNoteIconName(pdf1, false, 16), QStringLiteral("file|.pdf|_att_off_16"));
    EXPECT_EQ(GetNoteIconName(web, true, 32), QStringLiteral("url|.html|_att_on_32"));
    EXPECT_EQ(GetNoteIconName({false, {}, 3}, true, 16), QStringLiteral("ZZZ_NOTE_CA3"));
    // For a plain note the last number picks the colour, and 7 is beyond the known ones, so the
    // name falls back to colour 0.
    EXPECT_EQ(GetNoteIconName({false, {}, 7}, false, 16), QStringLiteral("ZZZ_NOTE_C0"));

    // Growth is measured against this count, so pictures already in the set don't matter. The two
    // PDF keys together add one entry and the web link a second.
    const Integer before = set->ImageList()->Count();
    const int a = GetNoteImageIndexEx(pdf1, false, set);
    const int b = GetNoteImageIndexEx(pdf2, false, set);
    ASSERT_GE(a, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(set->ImageList()->Count(), before + 1);
    const int w = GetNoteImageIndexEx(web, false, set);
    EXPECT_GE(w, 0);
    EXPECT_NE(w, a);
    EXPECT_EQ(set->ImageList()->Count(), before + 2);

    // Plain notes: our own sheets, a different one per colour and for attention.
    const int c0 = GetNoteColorImageIndex(0, false, set);
    const int ca0 = GetNoteColorImageIndex(0, true, set);
    const int c4 = GetNoteImageIndexEx({false, {}, 4}, false, set);
    EXPECT_GE(c0, 0);
    EXPECT_GE(ca0, 0);
    EXPECT_GE(c4, 0);
    EXPECT_NE(c0, ca0);
    EXPECT_NE(c0, c4);
    // An unknown colour must give the very index of colour 0, not another copy of its picture.
    EXPECT_EQ(GetNoteColorImageIndex(9, false, set), c0);

    // Icons come at the asked size, with the link arrow drawn over the lower left corner.
    for (bool large : {false, true}) {
        TIcon plain;
        TIcon linked;
        // Both icons are made for the same target, size and state, so a difference between the
        // images can come only from the arrow.
        ASSERT_TRUE(GetNoteLinkIcon(pdf1.Link, large, false, plain));
        ASSERT_TRUE(GetNoteLinkIcon(pdf1.Link, large, true, linked));
        const int side = large ? 32 : 16;
        EXPECT_EQ(plain.Width(), side);
        EXPECT_EQ(linked.Height(), side);
        EXPECT_NE(plain.Image(), linked.Image());
    }
    // Pairs with the AcquireResourceImages call above, with the same size, while the services
    // still exist.
    ReleaseResourceImages(16);
}
