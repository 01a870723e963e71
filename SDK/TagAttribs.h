// The value bag of a markup tag: the attributes of a tag in the markup reader, and the
// named values that go into a filled page and come back from its inputs.
#pragma once

#include "platform/WinTypes.h"

#include <QString>
#include <vector>

struct TAttrRec
{
    QString Name;
    QString Value;
};

using TAttrArrray = std::vector<TAttrRec>;

class TTagAttribs
{
public:
    TTagAttribs() = default;

    // Count to 0; the storage stays for the next fill.
    void Clear() { FCount = 0; }
    // An exact copy of the count and the entries of another bag.
    void Assign(const TTagAttribs &aSource);

    // Appends without looking for an entry of that name.
    void AddAttr(const QString &aName, const QString &aValue);
    // The first entry of that name; -1 for an empty name or none. Names compare exactly.
    int IndexOf(const QString &aName) const;
    QString GetValue(const QString &aName) const;
    QString AttrValue(const QString &aName, const QString &aDefault) const;
    // The value read as a 32-bit number (decimal, or hexadecimal after "$") widened with its
    // sign; aDefault when absent or not a number.
    Int64 AttrIntValue(const QString &aName, Int64 aDefault) const;
    bool GetIsAttrPresent(const QString &aName) const { return IndexOf(aName) >= 0; }
    // A copy of entry aIndex (an empty entry out of range).
    TAttrRec GetAttrRecByIndex(int aIndex) const;
    // Replaces the value of the first entry of that name, or appends one.
    void SetValue(const QString &aName, const QString &aValue);

    int Count() const { return FCount; }

    // An entry named "checked" exists. Unchecking clears that entry's name: it stays, nameless.
    bool GetChecked() const { return GetIsAttrPresent(QStringLiteral("checked")); }
    void SetChecked(bool aValue);

    // "<name>escaped value</name>" lines joined by CR LF for every named entry, in order.
    QString GetContentAsXML() const;
    // Sets every named element of such a text (unescaped); entries it does not name stay.
    void SetContentAsXML(const QString &aText);

private:
    TAttrArrray FAttrs; // entries at or past FCount are spare storage
    int FCount = 0;
};

// Reads a 32-bit number as the bag does: optional sign, decimal or "$" hexadecimal.
bool TryReadTagInt32(const QString &aText, Integer &aValue);
