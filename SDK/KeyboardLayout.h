#pragma once
// Texts typed with the wrong keyboard layout (Latin QWERTY keys for Russian words, or the
// reverse) are retyped key by key, so that search boxes find a value either way; and
// enumeration values are converted to and from their declared names (settings keep
// enumeration values by name).
#include <QByteArray>
#include <QMetaEnum>
#include <QString>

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
// aPrefixOnly the value must begin with it, else contain it.
int TextMatchesSearch(const QString &aSearch, const QString &aValue, bool aPrefixOnly);

// The value whose declared name equals aName exactly, -1 when none does, when the name is
// blank or when aType is no enumeration (QMetaEnum::fromType<T>() of a Q_ENUM type).
int StrToEnum(const QString &aName, const QMetaEnum &aType);
int StrToEnumDef(const QString &aName, const QMetaEnum &aType, int aDefault);
// The declared name of the value; empty when the type has no such value or is no enumeration.
QString EnumToStr(const QMetaEnum &aType, int aValue);
