// Retyping between the Latin and Russian keyboard layouts and search matching over any
// text: never crashes, never runs away, and keeps its own promises (one character out per
// character in, results within their documented values, a found text matching itself).
#include "SDK/KeyboardLayout.h"
#include "SDK/TextUtils.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

// Search matching done the plain way: both texts lower-cased, the search retyped when it
// is all of one layout, then a substring or prefix test with each.
int ReferenceMatch(const QString &aSearch, const QString &aValue, bool aPrefixOnly)
{
    const QString search = LowerCaseSameLength(aSearch);
    const QString value = LowerCaseSameLength(aValue);
    if (search.isEmpty() || value.isEmpty())
        return -1;
    QString retyped;
    bool toRussian = false;
    if (IsSingleLayoutText(search, toRussian))
        RetypeLayoutText(search, toRussian, retyped);
    if (aPrefixOnly)
        return value.startsWith(search) || (!retyped.isEmpty() && value.startsWith(retyped)) ? 0 : -1;
    return value.contains(search) || (!retyped.isEmpty() && value.contains(retyped)) ? 0 : -1;
}

void Exercise(const QString &aText, const QString &aOther)
{
    QString result;
    Check(!SwapKeyboardLayout(aText, result, 0) && result == aText);
    for (const int direction : {-1, 1}) {
        Check(SwapKeyboardLayout(aText, result, direction));
        Check(result.size() == aText.size());
    }

    const int layout = DetectTextLayout(aText);
    Check(layout >= -1 && layout <= 1);

    bool toRussian = false;
    IsSingleLayoutText(aText, toRussian);
    RetypeLayoutText(aText, toRussian, result);
    Check(result.size() == aText.size());
    RetypeLayoutText(aText, !toRussian, result);
    Check(result.size() == aText.size());

    const QString folded = FoldSearchText(aOther);
    Check(folded == LowerCaseSameLength(aOther));
    for (const bool prefixOnly : {false, true}) {
        const int match = TextMatchesSearch(aText, aOther, prefixOnly);
        Check(match == 0 || match == -1);
        Check(TextMatchesSearch(aText, aText, prefixOnly) == (aText.isEmpty() ? -1 : 0));
        Check(match == ReferenceMatch(aText, aOther, prefixOnly));
        // The matcher over a name folded in advance finds what matching the name finds.
        Check(TSearchMatcher(aText, prefixOnly).MatchesFolded(folded) == (match == 0));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    const QByteArray bytes(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));

    for (const bool skip : {false, true}) {
        QString result;
        const bool ok = SwapKeyboardLayoutAnsi(bytes, result, skip);
        Check(result.size() == bytes.size());
        Check(!skip || ok);
    }

    const QString utf8 = QString::fromUtf8(bytes);
    const QString utf16 = QString::fromUtf16(reinterpret_cast<const char16_t *>(aData), static_cast<qsizetype>(aSize / 2));
    const qsizetype half = utf8.size() / 2;
    Exercise(utf8, utf16);
    Exercise(utf16, utf8);
    Exercise(utf8.left(half), utf8.mid(half));
    // A search cut out of the value, in another case: a match to be found.
    Exercise(utf8.mid(half / 2, 3).toUpper(), utf8);

    // Lower-case Latin letters typed as Russian read back as the same keys.
    QString letters;
    for (const char c : bytes)
        letters += QLatin1Char(char('a' + static_cast<unsigned char>(c) % 26));
    QString russian, back;
    SwapKeyboardLayout(letters, russian, -1);
    SwapKeyboardLayout(russian, back, 1);
    Check(back == letters);
    Check(TextMatchesSearch(letters, russian, true) == (letters.isEmpty() ? -1 : 0));
    return 0;
}
