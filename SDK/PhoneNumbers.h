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

// "Другой", "Sonvero", "Внутренний", "Сотовый", "Рабочий", "Домашний", "Факс"; "Другой" for
// anything else.
QString GetPhoneTypeCaption(TPhoneType aType);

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
    // Appends an entry; the entry stays valid until the list changes.
    const TPhoneNumber &AddPhoneNumb(const QString &aPhone, TPhoneType aType);
    // nullptr for an empty number and for a number the list holds already (whatever its
    // type); else appends like AddPhoneNumb.
    const TPhoneNumber *AddPhoneNumbUniq(const QString &aPhone, TPhoneType aType);
    int GetCount() const { return static_cast<int>(FItems.size()); }
    // The first entry with exactly this number text, or of this type; nullptr when none.
    const TPhoneNumber *GetPhoneByNumb(const QString &aNumber) const;
    const TPhoneNumber *GetPhoneByType(TPhoneType aType) const;
    // Raises EListError outside the list.
    const TPhoneNumber &GetPhoneNumbByIndex(int Index) const;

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

// The numbers of one type in list order joined by aSeparator; empty when there are none.
QString JoinPhonesOfType(const TPhoneNumbers &aList, TPhoneType aType, const QString &aSeparator);
// Cuts the text at ",", trims each part, and adds every non-empty part normalised with "+"
// kept as a number of aType unless the list holds it already.
void AddPhoneNumbersFromText(const QString &aText, TPhoneType aType, TPhoneNumbers &aList);
// For each trimmed, non-empty, comma-separated part of aText: aTemplate with every "[DATA]"
// replaced by the part; the results joined by ", ". The parts go in as they are: a caller
// that makes markup escapes them first.
QString FormatDataList(const QString &aTemplate, const QString &aText);

// The phone-contact text: "<name>", "<user_email>" and "<user_url>" (the last two only when
// not empty), "<defpt>" with the default type's name unless it is ptOther, then one tag per
// phone type (in enumeration order) holding that type's numbers joined by ",". One element a
// line; the values are written with "&", "<", ">" and '"' as entities.
QString MakePhoneContactXML(const QString &aName, const QString &aEmail, const QString &aUrl, const TPhoneNumbers &aPhones,
                            TPhoneType aDefType);
// Reads a phone-contact text: the default type's numbers are appended first, then those of
// every other type in enumeration order; each number normalised with "+" kept, empty ones
// and repeats of a number already in the list left out. The values lose their entities
// ("&amp;", "&lt;", "&gt;", "&quot;"); a "&" that starts none of them stays, so a value an
// older writer put in raw reads as it was written. The text may come as read from the server
// (with or without a UTF-8 byte-order mark decoded into it).
void ParsePhoneContactXML(const QString &aText, QString &aName, QString &aEmail, QString &aUrl, TPhoneNumbers &aPhones);

// The card of a phone contact shown in the catalogue: a table of the name (with
// aShowName), the e-mail addresses as "mailto:" links, the links, the numbers by type (with
// aCallLinks every number but a fax as a "callto:" link) or "Номера телефонов отсутствуют",
// and the comment (with aShowComment, when not empty). Every value is escaped; a link
// becomes a link only with "http", "https", "mailto" or "callto" (a link without any scheme
// is taken as "http://"), any other is shown as text.
QString MakePhoneContactHTML(const QString &aName, const QString &aEmail, const QString &aUrl, const QString &aComment,
                             const TPhoneNumbers &aPhones, bool aCallLinks, bool aShowName, bool aShowComment);
