#include "SDK/UnitNumLogicAnalyse.h"

#include "platform/DateTime.h"
#include "platform/SysUtils.h"

#include <QStringList>

#include <cstdint>

namespace {

// An expanded membership list longer than this is refused: "[1..2000000000]" would
// otherwise take all memory; real conditions list a handful of numbers.
constexpr int kMaxListLength = 1 << 20;

bool IsConditionDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Letters as the condition texts know them: a to z and the characters from U+00E0 to U+00FF.
bool IsWordLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c.unicode() >= 0xE0 && c.unicode() <= 0xFF);
}

// Trim as the conditions were always trimmed: every character up to the space goes.
QString TrimControls(const QString &aText)
{
    int b = 0;
    int e = aText.size();
    while (b < e && aText[b].unicode() <= 0x20)
        ++b;
    while (e > b && aText[e - 1].unicode() <= 0x20)
        --e;
    return aText.mid(b, e - b);
}

bool ReadNumber(const QString &aText, double &aValue)
{
    return TryStrToFloat(aText, aValue, FormatSettings().DecimalSeparator);
}

// A run of decimal digits as a signed 32-bit number; false when it does not fit.
bool DigitsToInt(const QString &aDigits, std::int64_t &aValue)
{
    if (aDigits.isEmpty() || aDigits.size() > 10)
        return false;
    std::int64_t v = 0;
    for (QChar c : aDigits)
        v = v * 10 + (c.unicode() - '0');
    if (v > INT32_MAX)
        return false;
    aValue = v;
    return true;
}

// Replaces every range "a..b" of a membership list by the numbers from a to b, left to
// right, so that "1..3..5" reads as "1,2,3,4,5". False for a ".." without digits on either
// side, for b below a and for lists that grow too long.
bool ExpandRanges(const QString &aList, QString &aOut)
{
    aOut.clear();
    const int n = aList.size();
    int i = 0;
    while (i < n) {
        if (aList[i] != QLatin1Char('.') || i + 1 >= n || aList[i + 1] != QLatin1Char('.')) {
            aOut += aList[i++];
            continue;
        }
        int j = aOut.size();
        while (j > 0 && IsConditionDigit(aOut[j - 1]))
            --j;
        int k = i + 2;
        while (k < n && IsConditionDigit(aList[k]))
            ++k;
        std::int64_t from = 0;
        std::int64_t to = 0;
        if (!DigitsToInt(aOut.mid(j), from) || !DigitsToInt(aList.mid(i + 2, k - i - 2), to) || to < from)
            return false;
        aOut.truncate(j);
        for (std::int64_t v = from; v <= to; ++v) {
            if (v > from)
                aOut += QLatin1Char(',');
            aOut += QString::number(v);
            if (aOut.size() > kMaxListLength)
                return false;
        }
        i = k;
    }
    return true;
}

// A comparison ("5>=3") or membership test ("7in[1..5,7]") written without spaces.
bool EvalExpression(const QString &aExpr, bool &aError)
{
    const int inPos = aExpr.indexOf(QLatin1String("in"));
    if (inPos >= 0) {
        const QString left = aExpr.left(inPos);
        const QString right = aExpr.mid(inPos + 2);
        if (left.isEmpty() || right.size() < 2 || !right.startsWith(QLatin1Char('[')) || !right.endsWith(QLatin1Char(']'))) {
            aError = true;
            return false;
        }
        QString list;
        if (!ExpandRanges(TrimControls(right.mid(1, right.size() - 2)), list)) {
            aError = true;
            return false;
        }
        // Compared as text: an element of the comma-separated list.
        return (QLatin1Char(',') + list + QLatin1Char(',')).contains(QLatin1Char(',') + left + QLatin1Char(','));
    }
    static const char *const kOperators[] = {">=", "<=", "<>", ">", "<", "="};
    for (const char *op : kOperators) {
        const QLatin1String o(op);
        const int p = aExpr.indexOf(o);
        if (p < 1)
            continue;
        const QString left = aExpr.left(p);
        const QString right = aExpr.mid(p + o.size());
        double l = 0;
        double r = 0;
        if (right.isEmpty() || !ReadNumber(left, l) || !ReadNumber(right, r)) {
            aError = true;
            return false;
        }
        if (o == QLatin1String(">="))
            return l >= r;
        if (o == QLatin1String("<="))
            return l <= r;
        if (o == QLatin1String("<>"))
            return l != r;
        if (o == QLatin1String(">"))
            return l > r;
        if (o == QLatin1String("<"))
            return l < r;
        return l == r;
    }
    return false;
}

struct TChainItem
{
    enum TKind { ckValue, ckAnd, ckOr, ckNot } Kind;
    bool Value;
};

// Right-associative with one level of precedence: "not" negates the whole rest, "and" after
// a false value and "or" after a true value decide at once without looking further.
bool EvalChain(const std::vector<TChainItem> &aChain, bool &aError)
{
    bool negate = false;
    size_t i = 0;
    while (i < aChain.size()) {
        const TChainItem &item = aChain[i];
        if (item.Kind == TChainItem::ckNot) {
            negate = !negate;
            ++i;
            continue;
        }
        if (item.Kind != TChainItem::ckValue)
            break;
        if (i + 1 == aChain.size())
            return item.Value != negate;
        const TChainItem &op = aChain[i + 1];
        if (op.Kind == TChainItem::ckAnd) {
            if (!item.Value)
                return negate;
        } else if (op.Kind == TChainItem::ckOr) {
            if (item.Value)
                return !negate;
        } else {
            break;
        }
        i += 2;
    }
    aError = true;
    return false;
}

// A condition of one word.
bool EvalFlatWord(TWordType aType, const QString &aWord, bool &aError)
{
    switch (aType) {
    case wtWord:
    case wtNumber:
    case wtMixed: return IsTrueWord(aWord);
    case wtNumberWithOperations: return EvalExpression(aWord, aError);
    default: aError = true; return false;
    }
}

// Reads the words of a flat condition into a chain of values and logical operators: a
// number, a comparison operator and a number are compared at once; a number or word alone
// is true or false.
class TFlatChainReader
{
public:
    explicit TFlatChainReader(bool &aError) : FError(aError) {}

    // False when the condition is malformed (the error flag is set then).
    bool Add(TWordType aType, const QString &aWord)
    {
        switch (aType) {
        case wtNumber:
            if (FNumberWaits)
                return Fail();
            if (!FOperatorWaits) {
                FNumber = aWord;
                FNumberWaits = true;
            } else if (FOp != QLatin1String("in")) {
                if (!PushExpression(FNumber + FOp + aWord))
                    return false;
                FOperatorWaits = false;
            }
            return true;
        case wtNumericalOperand:
            if (!FNumberWaits || FOperatorWaits)
                return Fail();
            FOp = aWord;
            FNumberWaits = false;
            FOperatorWaits = true;
            return true;
        case wtNumberWithOperations:
        case wtMixed: return AddCompound(aType == wtNumberWithOperations, aWord);
        case wtWord:
            if (FNumberWaits || FOperatorWaits)
                return Fail();
            Push(IsTrueWord(aWord));
            return true;
        case wtLogicalOperand: return AddLogical(aWord);
        case wtNone: return Fail();
        }
        return true;
    }

    // The chain once every word is read; false when an operator lacks its right side.
    bool Finish()
    {
        if (FNumberWaits)
            Push(IsTrueWord(FNumber));
        return !FOperatorWaits || Fail();
    }

    const std::vector<TChainItem> &Chain() const { return FChain; }

private:
    bool Fail()
    {
        FError = true;
        return false;
    }

    void Push(bool aValue) { FChain.push_back({TChainItem::ckValue, aValue}); }

    bool PushExpression(const QString &aExpression)
    {
        const bool v = EvalExpression(aExpression, FError);
        if (FError)
            return false;
        Push(v);
        return true;
    }

    // A word with operations in it, or of letters and digits: the right side of "in", an
    // expression of its own, or a value.
    bool AddCompound(bool aWithOperations, const QString &aWord)
    {
        if (FNumberWaits)
            return Fail();
        if (FOperatorWaits) {
            if (FOp != QLatin1String("in"))
                return Fail();
            if (!PushExpression(FNumber + FOp + aWord))
                return false;
            FOperatorWaits = false;
            return true;
        }
        if (aWithOperations)
            return PushExpression(aWord);
        Push(IsTrueWord(aWord));
        return true;
    }

    bool AddLogical(const QString &aWord)
    {
        if (FNumberWaits) {
            Push(IsTrueWord(FNumber));
            FNumberWaits = false;
        }
        if (FOperatorWaits)
            return Fail();
        if (aWord == QLatin1String("and"))
            FChain.push_back({TChainItem::ckAnd, false});
        else if (aWord == QLatin1String("or"))
            FChain.push_back({TChainItem::ckOr, false});
        else
            FChain.push_back({TChainItem::ckNot, false});
        return true;
    }

    bool &FError;
    std::vector<TChainItem> FChain;
    bool FNumberWaits = false;   // a number waits for an operator
    bool FOperatorWaits = false; // an operator waits for its right side
    QString FNumber;
    QString FOp;
};

// A condition without parentheses.
bool EvalFlat(const QString &aText, bool &aError)
{
    const QString text = TrimControls(aText);
    if (!IsTrueWord(text))
        return false;
    TWordParts words;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words.emplace_back(GetWordType(word), word);
    if (words.size() == 1)
        return EvalFlatWord(words[0].first, words[0].second, aError);
    TFlatChainReader reader(aError);
    for (const auto &[type, word] : words)
        if (!reader.Add(type, word))
            return false;
    if (!reader.Finish())
        return false;
    return EvalChain(reader.Chain(), aError);
}

// Every parenthesised part, innermost first, is evaluated and replaced by " true " or
// " false "; then the rest is evaluated. Done in one pass with a stack of open parts so
// that deep nesting costs neither stack nor repeated copying.
bool EvalCondition(const QString &aText, bool &aError)
{
    const int open = aText.indexOf(QLatin1Char('('));
    if (open >= 0) {
        const int close = aText.indexOf(QLatin1Char(')'));
        if (close < 0 || close < open) {
            aError = true;
            return false;
        }
    } else {
        return EvalFlat(aText, aError);
    }
    std::vector<QString> parts(1);
    for (QChar c : aText) {
        if (c == QLatin1Char('(')) {
            parts.emplace_back();
        } else if (c == QLatin1Char(')') && parts.size() > 1) {
            const bool v = EvalFlat(parts.back(), aError);
            if (aError)
                return false;
            parts.pop_back();
            parts.back() += v ? QLatin1String(" true ") : QLatin1String(" false ");
        } else {
            parts.back() += c;
        }
    }
    if (parts.size() > 1) { // a "(" without its ")"
        aError = true;
        return false;
    }
    return EvalFlat(parts.front(), aError);
}

} // namespace

bool IsTrueWord(const QString &aWord)
{
    return !(aWord.isEmpty() || aWord == QLatin1String("false") || aWord == QLatin1String("0")
             || aWord == QStringLiteral("нет"));
}

TWordType GetWordType(const QString &aWord)
{
    if (aWord.isEmpty())
        return wtNone;
    if (aWord.size() == 1) {
        const QChar c = aWord[0];
        if (IsConditionDigit(c))
            return wtNumber;
        if (c == QLatin1Char('<') || c == QLatin1Char('=') || c == QLatin1Char('>'))
            return wtNumericalOperand;
        if (IsWordLetter(c))
            return wtWord;
        return wtMixed;
    }
    static const char *const kNumericalOperands[] = {"in", "<", ">", "=", "<=", ">=", "<>"};
    for (const char *o : kNumericalOperands)
        if (aWord == QLatin1String(o))
            return wtNumericalOperand;
    if (aWord == QLatin1String("and") || aWord == QLatin1String("or") || aWord == QLatin1String("not"))
        return wtLogicalOperand;
    double dummy = 0;
    if (ReadNumber(aWord, dummy))
        return wtNumber;

    // Only digits and the signs of comparisons, lists and ranges: a comparison or membership
    // written in one word. The decimal separator belongs to the numbers here too, so that
    // "2.5>=3" is compared like "2,5>=3" is where the comma is the separator.
    QString rest;
    for (QChar c : aWord)
        if (!IsConditionDigit(c))
            rest += c;
    for (const char *s : {"-", ">", "<", "=", "[", "]", ".."})
        rest.remove(QLatin1String(s), Qt::CaseInsensitive);
    rest.remove(FormatSettings().DecimalSeparator);
    rest.remove(QLatin1Char(','));
    rest.remove(QLatin1String("in"), Qt::CaseInsensitive);
    if (TrimControls(rest).isEmpty())
        return wtNumberWithOperations;

    const QChar separator = FormatSettings().DecimalSeparator;
    bool seenNumber = false;
    bool seenLetter = false;
    bool allLetters = true;
    for (QChar c : aWord) {
        if (IsConditionDigit(c) || c == QLatin1Char('-') || c == separator) {
            if (seenLetter)
                return wtMixed;
            seenNumber = true;
            allLetters = false;
        } else if (IsWordLetter(c)) {
            if (seenNumber)
                return wtMixed;
            seenLetter = true;
        } else if (c == QLatin1Char('<') || c == QLatin1Char('=') || c == QLatin1Char('>')) {
            allLetters = false;
        } else {
            return wtMixed;
        }
    }
    return allLetters ? wtWord : wtNumber;
}

bool EvalNumLogic(const QString &aText, bool aDefault)
{
    bool error = false;
    const bool result = EvalCondition(TrimControls(aText.toLower()), error);
    return error ? aDefault : result;
}
