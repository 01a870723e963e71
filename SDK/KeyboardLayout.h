#pragma once
// Texts typed with the wrong keyboard layout (Latin QWERTY keys for Russian words, or the
// reverse) are retyped key by key, so that search boxes find a value either way; and
// enumeration values are converted to and from their declared names (settings keep
// enumeration values by name).
#include <QByteArray>
#include <QMetaEnum>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <memory>

// Retypes a text: aDirection below 0 Latin to Russian, above 0 Russian to Latin. With 0 the
// result is the text unchanged and the function returns false; true otherwise.
bool SwapKeyboardLayout(const QString &aText, QString &aResult, int aDirection);

// Retypes lower-case Windows-1251 text in both directions at once (Latin keys become
// Russian letters and Russian letters Latin keys). A byte outside its tables stays when
// aSkip is set; otherwise the function stops and returns false, aResult holding the text
// converted up to that byte.
bool SwapKeyboardLayoutAnsi(const QByteArray &aText, QString &aResult, bool aSkip);

// 1 when the text is mostly Cyrillic, -1 when mostly Latin (the space counts as Latin),
// 0 when it is blank or holds a character that is neither.
int DetectTextLayout(const QString &aText);

// True when the text can be retyped as a whole: it holds Latin key characters or Cyrillic
// letters of the keyboard, not both. aToRussian tells the direction (set when no Cyrillic
// letter was met).
bool IsSingleLayoutText(const QString &aText, bool &aToRussian);

// Retypes a lower-case text by the 40-key correspondence of the two layouts; characters of
// neither layout stay. A blank text is returned unchanged.
void RetypeLayoutText(const QString &aText, bool aToRussian, QString &aResult);

// 0 when the value matches the search text, directly or with the search retyped in the
// other layout, ignoring case; -1 otherwise (also for an empty search or value). With
// aPrefixOnly the value must begin with it, else contain it. A search box that tests many
// values against one search text builds a TSearchMatcher once instead.
int TextMatchesSearch(const QString &aSearch, const QString &aValue, bool aPrefixOnly);

// The form of a text that search matching compares: every UTF-16 unit lower-cased by itself
// (the same as LowerCaseSameLength), so it has the text's length. A list that is searched
// again and again keeps this beside each name and refreshes it when the name changes.
QString FoldSearchText(const QString &aText);
// The folded form of one UTF-16 unit.
char16_t FoldSearchChar(char16_t aUnit);

// A folded text kept in one block, its length before its characters: the size of a pointer
// whatever it holds. Cleared when what it was made of changes; whoever keeps its address
// (a type-ahead's list of rows) then finds it empty and asks for it again.
class TFoldedText
{
public:
    bool IsMade() const { return FBlock != nullptr; }
    bool IsEmpty() const { return !FBlock || Size() == 0; }
    QStringView View() const { return FBlock ? QStringView(FBlock.get() + 2, Size()) : QStringView(); }
    // The block, for asking memory for it ahead of a match (nil when not made).
    const char16_t *Data() const { return FBlock.get(); }
    void Assign(QStringView aFolded)
    {
        // Longer texts are kept to their first 4 Gi units.
        const auto size = static_cast<quint32>(std::min<qsizetype>(aFolded.size(), 0xFFFFFFFF));
        FBlock = std::make_unique_for_overwrite<char16_t[]>(size + 2);
        FBlock[0] = static_cast<char16_t>(size & 0xFFFF);
        FBlock[1] = static_cast<char16_t>(size >> 16);
        std::copy_n(aFolded.utf16(), size, FBlock.get() + 2);
    }
    void Clear() { FBlock.reset(); }

private:
    qsizetype Size() const { return FBlock[0] | (qsizetype(FBlock[1]) << 16); }
    std::unique_ptr<char16_t[]> FBlock;
};

// One search text prepared for matching many values: its lower-cased form and, when the
// whole text can be retyped, its form in the other keyboard layout. Matching a value
// allocates nothing. Built in any thread and read-only afterwards, so one matcher may serve
// several threads at once.
class TSearchMatcher
{
public:
    // Matches nothing.
    TSearchMatcher() = default;
    TSearchMatcher(const QString &aSearch, bool aPrefixOnly);
    // Matches either of two texts as given (the second may be empty), with no retyping of its
    // own: for a search that retypes its text by other rules.
    TSearchMatcher(const QString &aSearch, const QString &aOther, bool aPrefixOnly);

    // True when there is no search text (then nothing matches).
    bool IsEmpty() const { return FSearch.isEmpty(); }
    bool PrefixOnly() const { return FPrefixOnly; }
    // The lower-cased search and its retyped form (empty when there is none).
    const QString &Search() const { return FSearch; }
    const QString &Retyped() const { return FRetyped; }

    // Whether the value (as shown, any case) matches, as TextMatchesSearch tells.
    bool Matches(QStringView aValue) const;
    // The same for a value already folded with FoldSearchText: only the matching is left.
    bool MatchesFolded(QStringView aFoldedValue) const;
    // Where either text first stands in a folded text, at aFrom or after, anywhere (whether
    // the matcher matches from the start only or not); -1 when nowhere. For a search over
    // many values laid end to end, which tells itself where a value begins.
    qsizetype IndexInFolded(QStringView aFoldedText, qsizetype aFrom = 0) const;

private:
    void PrepareFirstForms();

    QString FSearch;
    QString FRetyped;
    bool FPrefixOnly = false;
    // Every unit that folds to the first unit of either needle (its cases), so that a value
    // as shown is scanned for candidates several units at a time without folding it; a
    // count of -1 when there are more than fit (then each unit is folded in turn).
    char16_t FFirstForms[8] = {};
    int FFirstFormCount = -1;
};

// The value whose declared name equals aName exactly, -1 when none does, when the name is
// blank or when aType is no enumeration (QMetaEnum::fromType<T>() of a Q_ENUM type).
int StrToEnum(const QString &aName, const QMetaEnum &aType);
int StrToEnumDef(const QString &aName, const QMetaEnum &aType, int aDefault);
// The declared name of the value; empty when the type has no such value or is no enumeration.
QString EnumToStr(const QMetaEnum &aType, int aValue);
