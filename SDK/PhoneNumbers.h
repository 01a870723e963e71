#pragma once
// Phone numbers as the directory and the phone book keep them: the phone types, lists of
// typed numbers, the phone-contact text, normalising and comparing numbers.
//
// These are plain text routines without any state; the catalogue, the phone book and the
// call history all reach them from here.
#include "platform/WinTypes.h"

#include <QList>
#include <QString>

// The value names are also the tag names of the phone-contact text.
enum TPhoneType { ptOther = 0, ptSonvero, ptInner, ptMobile, ptWork, ptHome, ptFax };
inline constexpr int PHONE_TYPE_COUNT = 7;

// "ptOther" ... "ptFax".
QString PhoneTypeName(TPhoneType aType);
// The type of a value name, compared without regard to case; false when none matches.
bool PhoneTypeFromName(const QString &aName, TPhoneType &aType);

// aValue when it lies in 0..6, else ptOther.
TPhoneType ClampPhoneType(int aValue);

struct TPhoneNumber
{
    QString Number;
    TPhoneType pType = ptOther;
};

class TPhoneNumbers
{
public:
    TPhoneNumbers() = default;

    void ClearNumbers() { FItems.clear(); }
    void Assign(const TPhoneNumbers &aSource) { FItems = aSource.FItems; }
    void AddPhoneNumb(const QString &aPhone, TPhoneType aType) { FItems.append({aPhone, aType}); }
    int GetCount() const { return static_cast<int>(FItems.size()); }
    // Raises EListError outside the list.
    const TPhoneNumber &GetPhoneNumbByIndex(int Index) const;
    // Whether an entry holds exactly this number text.
    bool ContainsNumber(const QString &aNumber) const;

private:
    QList<TPhoneNumber> FItems;
};

// Keeps digits, "#" and "*", and "+" only when aAllowPlus; from the second character on,
// "[", "Д" and "д" stand for the extension mark "#" unless aNoHashSubst. Every other
// character is dropped.
QString NormalizePhoneNumber(const QString &aText, bool aAllowPlus, bool aNoHashSubst);

// Splits at the first "#": the number before it, the extension after it (empty without "#").
void SplitPhoneExtension(const QString &aText, QString &aExt, QString &aNumber);

// The last 7 characters of a text of 8 or more characters, else the whole text.
QString GetPhoneTail7(const QString &aNumber);

// The short form kept beside a stored number for searching: the number before any "#",
// cut to its last 7 characters.
QString PhoneShortForm(const QString &aNumber);

// How far a stored number (with an optional "#" extension) is from a searched number and
// extension; smaller is closer, -1 is no match. The base is 0 for equal extensions, 11 when
// only the stored number has one, 10 when only the searched one has one (two different
// extensions never match). Equal numbers give the base; numbers of 8 characters or more
// whose last 7 agree give the base + 1.
int ComparePhoneNumbers(const QString &aNumber, const QString &aExt, const QString &aStored);

// False when the trimmed text is empty; else whether every character is one of
// "0123456789(-+)# ".
bool IsPhoneNumberText(const QString &aText);

// The phone type of a phone key of a user's content ("cellular" is ptMobile, ...); aDefault
// for any other key (exact comparison).
TPhoneType PhoneTypeByContentKey(const QString &aKey, TPhoneType aDefault);

// The phone keys of a user's content in the order their numbers are listed.
const QList<QString> &UserPhoneContentKeys();

// The phone-contact text: "<name>", "<user_email>" and "<user_url>" (the last two only when
// not empty), "<defpt>" with the default type's name unless it is ptOther, then one tag per
// phone type (in enumeration order) holding that type's numbers joined by ",".
QString MakePhoneContactXML(const QString &aName, const QString &aEmail, const QString &aUrl, const TPhoneNumbers &aPhones,
                            TPhoneType aDefType);
// Reads a phone-contact text: the default type's numbers are appended first, then those of
// every other type in enumeration order; each number normalised with "+" kept, empty ones
// and repeats of a number already in the list left out.
void ParsePhoneContactXML(const QString &aText, QString &aName, QString &aEmail, QString &aUrl, TPhoneNumbers &aPhones);
