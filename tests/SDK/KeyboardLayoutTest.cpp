/*
 * Checks the conversion of text between the Russian and Latin keyboard layouts, the guess of which
 * layout a text was typed in, a search that also finds words typed in the wrong layout, and the
 * lookup of enumeration names. Most tests walk a table of inputs with their expected results, so a
 * new rule is normally covered by adding a row. The rows of a table are independent, and their
 * text is printed with most failures to identify the row. The tests share no state.
 */
#include "SDK/KeyboardLayout.h"
#include "SDK/TextUtils.h"

#include "QStringPrinter.h"

#include <QObject>

#include <gtest/gtest.h>

namespace kbtest {
// Gives the namespace a meta-object, which Q_ENUM_NS needs to register the names of TFruit.
// Because the macro stands in a .cpp file, the generated .moc has to be included at the end of
// that same file.
Q_NAMESPACE
enum TFruit { frApple, frPear, frPlum };
Q_ENUM_NS(TFruit)
} // namespace kbtest

namespace {

TEST(KeyboardLayoutTest, SwapKeyboardLayout)
{
    struct
    {
        QString text;
        // -1 turns Latin keys into Russian letters and 1 goes the other way. Characters outside
        // the table are copied: the backquote converts at -1, but Ё and ё stay as they are at 1,
        // so that pair cannot be reversed.
        int direction;
        QString result;
    } cases[] = {
        {"ghbdtn", -1, "привет"},
        {"Ghbdtn", -1, "Привет"},
        {"P", -1, "З"},
        {"[]{};:'\",<.>`", -1, "хъХЪжЖэЭбБюЮё"},
        {"\\^_|~ 1 я", -1, "\\^_|~ 1 я"},
        {"руддщ", 1, "hello"},
        {"АБЭабэ", 1, "F<\"f,'"},
        {"Ёё x", 1, "Ёё x"},
        {"", -1, ""},
    };
    for (const auto &c : cases) {
        QString result;
        EXPECT_TRUE(SwapKeyboardLayout(c.text, result, c.direction)) << Str(c.text);
        EXPECT_EQ(result, c.result);
    }
    // Direction 0 is refused with false, yet the result is still set to the unchanged input. The
    // junk value shows that it is overwritten and not merely left alone.
    QString result = "junk";
    EXPECT_FALSE(SwapKeyboardLayout("ghbdtn", result, 0));
    EXPECT_EQ(result, "ghbdtn");
    // Every Russian letter typed on the Latin layout reads back as itself.
    QString all;
    // А to я is one unbroken Unicode range of 64 letters. Ё and ё lie outside it, which suits the
    // round trip because they have no way back.
    for (char16_t c = u'А'; c <= u'я'; ++c)
        all += QChar(c);
    QString latin, back;
    SwapKeyboardLayout(all, latin, 1);
    SwapKeyboardLayout(latin, back, -1);
    EXPECT_EQ(back, all);
}

TEST(KeyboardLayoutTest, SwapKeyboardLayoutAnsi)
{
    // Spelling the bytes in hex keeps the input independent of the encoding of this source: EF F0
    // E8 is "при" in code page 1251.
    auto cp1251 = [](const char *aHex) { return QByteArray::fromHex(aHex); };
    struct
    {
        QByteArray bytes;
        // skip lets unmapped bytes pass without making the call fail. Without it "ghbdtn1" returns
        // false but still yields "привет1", while "1ghb" stays whole: text before the first
        // unmapped byte is converted and the rest is copied. No direction is passed, so the bytes
        // themselves decide it.
        bool skip, ok;
        QString result;
    } cases[] = {
        {"ghbdtn", false, true, "привет"},
        {"ghbdtn1", false, false, "привет1"},
        {"ghbdtn1", true, true, "привет1"},
        {"1ghb", false, false, "1ghb"},
        {"\"',<.>:;[]{}`~\\^_| \t", false, true, "ээббююжжхъхъёё\\^_| \t"},
        {cp1251("EFF0E8E2E5F2"), false, true, "ghbdtn"},       // привет
        {cp1251("E1E6FDFEB8"), false, true, "<:\">`"},         // бжэюё
        {cp1251("CFF0E8"), false, false, "При"},               // upper case is outside the tables
        {"", false, true, ""},
    };
    for (const auto &c : cases) {
        QString result;
        EXPECT_EQ(SwapKeyboardLayoutAnsi(c.bytes, result, c.skip), c.ok) << c.bytes.toStdString();
        EXPECT_EQ(result, c.result);
    }
}

TEST(KeyboardLayoutTest, DetectTextLayout)
{
    struct
    {
        QString text;
        // 1 is Russian, -1 Latin and 0 undecided. In both mixed rows the word before the space or
        // tab decides, but a foreign letter within the word, as in "абü", gives 0.
        int layout;
    } cases[] = {
        {"привет мир", 1}, {"ab вг", -1}, {"ü", 0}, {"   ", 0}, {"", 0},
        {"abc", -1}, {"аб", 1}, {"аб\tcd", 1}, {"a\x01", -1}, {"абü", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DetectTextLayout(c.text), c.layout) << Str(c.text);
}

TEST(KeyboardLayoutTest, IsSingleLayoutTextAndRetype)
{
    struct
    {
        QString text;
        // toRussian is an output too, the direction a retyping would take. Upper-case Russian
        // letters do not count as Russian here, so "ПРИ" gives true just like "123" or an empty
        // text.
        bool single, toRussian;
    } cases[] = {
        {"ghb", true, true}, {"при", true, false}, {"ghb при", false, false}, {"", true, true},
        {"123", true, true}, {"при,.", true, false}, {"при<", false, false}, {"ПРИ", true, true},
    };
    for (const auto &c : cases) {
        // Starts from the opposite of the expected value, so a call that leaves the output
        // untouched fails the test.
        bool toRussian = !c.toRussian;
        EXPECT_EQ(IsSingleLayoutText(c.text, toRussian), c.single) << Str(c.text);
        EXPECT_EQ(toRussian, c.toRussian) << Str(c.text);
    }

    struct
    {
        QString text;
        bool toRussian;
        // Retyping covers lower case only, so "GHB" stays. Both ';' and ':' become ж, but ж
        // returns as ':', so retyping there and back can change punctuation.
        QString result;
    } retype[] = {
        {"ghbdtn", true, "привет"},
        {"[{]}:;\"'<,>.`~", true, "ххъъжжээббююёё"},
        {"хъжэбюё", false, "[]:\"<>`"},
        {"руддщ 1", false, "hello 1"},
        {"  ", true, "  "},
        {"GHB", true, "GHB"},
    };
    for (const auto &c : retype) {
        QString result;
        RetypeLayoutText(c.text, c.toRussian, result);
        EXPECT_EQ(result, c.result) << Str(c.text);
    }
}

// The wrapper, a matcher prepared once and a matcher over folded names agree on each case.
TEST(KeyboardLayoutTest, TextMatchesSearch)
{
    struct
    {
        QString search, value;
        bool prefixOnly;
        // 0 is a match and -1 none. A search is tried as typed and retyped in the other layout,
        // ignoring case: "руддщ" finds "Hello world" through "hello". An empty search or an empty
        // value never matches.
        int result;
    } cases[] = {
        {"руддщ", "Hello world", false, 0},
        {"ghb", "Привет", true, 0},
        {"", "Привет", false, -1},
        {"при", "", false, -1},
        {"ВЕТ", "привет", false, 0},
        {"ВЕТ", "привет", true, -1},
        {"dtn", "привет", false, 0},
        {"dtn", "привет", true, -1},
        {"wor", "Hello world", false, 0},
        {"xyz", "Hello world", false, -1},
        {"ghb при", "привет", false, -1},
        {"КДВ", "Hello world", false, 0},  // retyped at the very end of the value
        {"hello world!", "Hello world", false, -1}, // longer than the value
        {"Ё", "ёлка", true, 0},
        {"123", "а123", false, 0},          // retypes to itself
        {"1", QString::fromUtf16(u"a\uFFFFb"), false, -1}, // no retyped form, a unit that is no character
        {QString::fromUtf16(u"\U0001F600"), QString::fromUtf16(u"smile \U0001F600"), false, 0},
        // Values long enough to be scanned several units at a time: any case of the first
        // unit, and the units that fold to a Latin letter from elsewhere.
        {"жук", "Иванов Пётр, отдел 1, доб. 100 ЖУК", false, 0},
        {"ж", "Smith John, отдел 3: доб. 100", false, 0}, // retyped, in the middle
        {"ж", "Smith John, отдел 3, доб. 100Ж", false, 0}, // the very last unit
        {"жук", "жуЖУжуЖУжуЖУжуЖУжуЖУ жуЛ", false, -1},
        {"ёж", "ЕЖ Иванов Пётр, отдел 1, доб. 100", false, -1},
        {"key", QString::fromUtf16(u"Smith John, otdel 3, \u212AEY"), false, 0}, // Kelvin sign
        {"ivan", "Smith John, otdel 3, Ivanov", true, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TextMatchesSearch(c.search, c.value, c.prefixOnly), c.result)
            << Str(c.search) << " / " << Str(c.value) << " / " << c.prefixOnly;
        const TSearchMatcher matcher(c.search, c.prefixOnly);
        EXPECT_EQ(matcher.Matches(c.value), c.result == 0) << Str(c.search) << " / " << Str(c.value);
        // MatchesFolded does not get the raw value: the caller folds it first, which lets one
        // folded text serve many searches.
        EXPECT_EQ(matcher.MatchesFolded(FoldSearchText(c.value)), c.result == 0)
            << Str(c.search) << " / " << Str(c.value);
    }
    // A matcher without a search behaves like one with an empty search and finds nothing.
    EXPECT_FALSE(TSearchMatcher().Matches(QStringLiteral("anything")));
}

TEST(KeyboardLayoutTest, FoldSearchTextLowersEachUnit)
{
    // İ is the telling character here: its full lower-case form has two units, so ordinary
    // lowering could lengthen the text. Folding must keep the size, also across a surrogate pair
    // and U+FFFF.
    const QString mixed = QString::fromUtf16(u"ПрИвЕт HELLO Ёё ÀΣ İ \U0001F600 \uFFFF 123");
    EXPECT_EQ(FoldSearchText(mixed), LowerCaseSameLength(mixed));
    EXPECT_EQ(FoldSearchText(mixed).size(), mixed.size());
    EXPECT_EQ(FoldSearchText(QStringLiteral("уже строчные")), QStringLiteral("уже строчные"));
    EXPECT_EQ(FoldSearchChar(u'Ж'), u'ж');
}

TEST(KeyboardLayoutTest, EnumerationNames)
{
    const QMetaEnum fruit = QMetaEnum::fromType<kbtest::TFruit>();
    // Names must match exactly, with their case and without a scope. A miss gives -1, not 0,
    // because 0 is the valid value frApple.
    EXPECT_EQ(StrToEnum("frPear", fruit), kbtest::frPear);
    EXPECT_EQ(StrToEnum("frpear", fruit), -1);
    EXPECT_EQ(StrToEnum("kbtest::frPear", fruit), -1);
    EXPECT_EQ(StrToEnum("  ", fruit), -1);
    EXPECT_EQ(StrToEnum("frPear", QMetaEnum()), -1);
    EXPECT_EQ(StrToEnumDef("", fruit, kbtest::frPlum), kbtest::frPlum);
    EXPECT_EQ(StrToEnumDef("frApple", fruit, kbtest::frPlum), kbtest::frApple);
    EXPECT_EQ(EnumToStr(fruit, kbtest::frPlum), "frPlum");
    // frPlum is 2, so 3 has no name. Unknown values and an invalid QMetaEnum both give an empty
    // string.
    EXPECT_EQ(EnumToStr(fruit, kbtest::frPlum + 1), "");
    EXPECT_EQ(EnumToStr(fruit, -1), "");
    EXPECT_EQ(EnumToStr(QMetaEnum(), 0), "");
}

} // namespace

#include "KeyboardLayoutTest.moc"
