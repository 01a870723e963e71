/*
 * Checks EvalNumLogic and GetWordType against texts with known outcomes. The expression tables go
 * through CheckCases, which evaluates a text once with the default true and once with false, so
 * that a result that was worked out can be told from a default handed back. The decimal separator
 * is shared state behind FormatSettings(), so a test that depends on it holds a scope object until
 * its last evaluation.
 */
#include "SDK/UnitNumLogicAnalyse.h"

#include "platform/DateTime.h"

#include <gtest/gtest.h>

namespace {

// Sets the user's decimal separator for one test and puts the old one back.
class DecimalSeparatorScope
{
public:
    // The old separator is read in the initialiser list, before the body overwrites it. The
    // destructor puts it back even when a test is left early.
    explicit DecimalSeparatorScope(QChar aSeparator) : FSaved(FormatSettings().DecimalSeparator)
    {
        FormatSettings().DecimalSeparator = aSeparator;
    }
    ~DecimalSeparatorScope() { FormatSettings().DecimalSeparator = FSaved; }

private:
    QChar FSaved;
};

// wDefault marks a text whose result just follows the second argument. One call could not tell
// that from a real wTrue or wFalse.
enum TWant { wFalse, wTrue, wDefault };

struct TCase
{
    const char *Text;
    TWant Want;
};

void CheckCases(const TCase *aCases, size_t aCount)
{
    for (size_t i = 0; i < aCount; ++i) {
        // Some rows hold Cyrillic words such as "да", so the bytes have to be decoded as UTF-8.
        const QString text = QString::fromUtf8(aCases[i].Text);
        switch (aCases[i].Want) {
        case wFalse:
            // The call with true is the telling one here: a text that fell back to its default
            // would still pass the call with false.
            EXPECT_FALSE(EvalNumLogic(text, true)) << aCases[i].Text;
            EXPECT_FALSE(EvalNumLogic(text, false)) << aCases[i].Text;
            break;
        case wTrue:
            EXPECT_TRUE(EvalNumLogic(text, true)) << aCases[i].Text;
            EXPECT_TRUE(EvalNumLogic(text, false)) << aCases[i].Text;
            break;
        case wDefault:
            EXPECT_TRUE(EvalNumLogic(text, true)) << aCases[i].Text;
            EXPECT_FALSE(EvalNumLogic(text, false)) << aCases[i].Text;
            break;
        }
    }
}

} // namespace

TEST(NumLogic, TruthWords)
{
    const TCase cases[] = {
        {"", wFalse},       {"   ", wFalse},  {"0", wFalse},    {"false", wFalse}, {"FALSE", wFalse},
        {"НЕТ", wFalse},    {"нет", wFalse},  {"1", wTrue},     {"yes", wTrue},    {"да", wTrue},
        {"true", wTrue},    {" 7 ", wTrue},   {"x", wTrue},     {"0.0", wTrue},    {"and", wDefault},
        {">", wDefault},    {"in", wDefault},
    };
    DecimalSeparatorScope point(QLatin1Char('.'));
    CheckCases(cases, std::size(cases));
}

TEST(NumLogic, Comparisons)
{
    // Spaces decide how a text is split: "5 > x" is three words and yields the default, while
    // "5>x" stays one word and counts as true, as a lone "x" does. Values are compared, not
    // spellings, so "10 = 1e1" holds.
    const TCase cases[] = {
        {"5 > 3", wTrue},     {"5>3", wTrue},       {"3 > 5", wFalse},    {"3>5", wFalse},
        {"2.5 >= 2", wTrue},  {"2 <= 2", wTrue},    {"2 <> 2", wFalse},   {"2 = 2", wTrue},
        {"-1 < 0", wTrue},    {"-1<0", wTrue},      {"10 = 1e1", wTrue},  {"5 >", wDefault},
        {"> 5", wDefault},    {"5 5", wDefault},    {"5 > x", wDefault},  {"5>x", wTrue /* one mixed word */},
        {"5=>3", wDefault},   {"5 ! 3", wDefault},
        // Without spaces and with the decimal separator: compared, not read as a number.
        {"2.5>=3", wFalse},   {"2.5>=2", wTrue},
    };
    DecimalSeparatorScope point(QLatin1Char('.'));
    CheckCases(cases, std::size(cases));
}

TEST(NumLogic, UsesTheUsersDecimalSeparator)
{
    // With a comma in force, "2.5" is no longer a usable number and "2.5 >= 2" yields the default,
    // while "2,5 < 2,6" is compared as numbers.
    DecimalSeparatorScope comma(QLatin1Char(','));
    const TCase cases[] = {
        {"2,5 >= 2", wTrue},
        {"2.5 >= 2", wDefault},
        {"2,5>=3", wFalse},
        {"2,5 < 2,6", wTrue},
    };
    CheckCases(cases, std::size(cases));
}

TEST(NumLogic, Membership)
{
    // Membership is stricter than comparison: "05" is not found in [1..9] although 5 lies in that
    // range. Reversed, open or oversized ranges give the default, not false.
    const TCase cases[] = {
        {"7 in [1..5,7]", wTrue}, {"3 in [1..5]", wTrue},  {"6 in [1..5]", wFalse},  {"5 in [5]", wTrue},
        {"5 in [5..1]", wDefault}, {"5in[5]", wTrue},      {"1 in [1..3..5]", wTrue}, {"4 in [1..3..5]", wTrue},
        {"5 in [4,5]", wTrue},  {"05 in [1..9]", wFalse}, {"5 in [..5]", wDefault}, {"5 in [1..]", wDefault},
        {"5 in 5", wDefault},     {"5 in [1..99999999999]", wDefault},
        {"2000000 in [1..2000000000]", wDefault}, // refused: the list would be far too long
        {"9 in [1..5,7] or 1 > 0", wTrue},
    };
    DecimalSeparatorScope point(QLatin1Char('.'));
    CheckCases(cases, std::size(cases));
}

TEST(NumLogic, ChainsAndParentheses)
{
    // The expected values fit a chain grouped from the right, without the usual precedence: "false
    // and true or true" is false and (true or true), hence false, and "not true or true" is not
    // (true or true), also false. A left side that settles the result hides a bad remainder, as in
    // "true or x y z", but an unbalanced parenthesis still forces the default.
    const TCase cases[] = {
        {"not false and true", wTrue},
        {"5 > 3 and not false", wTrue},
        {"true or false and false", wTrue},
        {"false and true or true", wFalse},
        {"not true or true", wFalse},
        {"true or (1 > 2", wDefault},
        {"(1 > 2) or (2 > 1)", wTrue},
        {"((1 > 2) or ((2 > 1)))", wTrue},
        {"()", wFalse},
        {") (", wDefault},
        {"(true) )", wDefault},
        {"true or x y z", wTrue},
        {"false and x y z", wFalse},
        {"x y", wDefault},
        {"true and", wDefault},
        {"and true", wDefault},
        {"not", wDefault},
        {"5 and 0", wFalse},
        {"5 or 0", wTrue},
    };
    DecimalSeparatorScope point(QLatin1Char('.'));
    CheckCases(cases, std::size(cases));
}

TEST(NumLogic, DeepNestingAndLongChainsNeitherCrashNorRecurse)
{
    const QString deep = QString(100000, QLatin1Char('(')) + QStringLiteral("1 > 0") + QString(100000, QLatin1Char(')'));
    // The default is the opposite of the expected result, here and for the chain below, so a
    // fallback on such long input would fail the test.
    EXPECT_TRUE(EvalNumLogic(deep, false));
    QString chain;
    for (int i = 0; i < 20000; ++i)
        chain += QStringLiteral("not ");
    chain += QStringLiteral("false");
    EXPECT_FALSE(EvalNumLogic(chain, true)); // an even number of negations
}

TEST(NumLogic, WordTypes)
{
    DecimalSeparatorScope point(QLatin1Char('.'));
    // "in" shares its type with the comparison signs, while "and" has the logical one. "12.5" is a
    // number only because the scope above sets the point.
    struct
    {
        const char *Word;
        TWordType Want;
    } cases[] = {
        {"7", wtNumber},        {"<", wtNumericalOperand}, {"a", wtWord},  {"я", wtMixed},
        {"à", wtWord},          {"?", wtMixed},            {"in", wtNumericalOperand},
        {"<>", wtNumericalOperand}, {"and", wtLogicalOperand}, {"12.5", wtNumber},
        {"5>3", wtNumberWithOperations}, {"[1..5,7]", wtNumberWithOperations},
        {"abc", wtWord},        {"a1", wtMixed},           {"1a", wtMixed}, {"5=", wtNumberWithOperations},
        {"a=", wtNumber},       {"1-", wtNumberWithOperations},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetWordType(QString::fromUtf8(c.Word)), c.Want) << c.Word;
}
