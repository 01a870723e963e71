#pragma once
// The phone contacts catalogue (id 24): the user's own phone book entries, and the
// telephony questions of the whole client: which element owns a number or a SIP address,
// which number is an element's default, which numbers an element has. Numbers of other
// elements (people, organisations, departments) are read from PHONES in the history
// database, where the catalogue store keeps them.
//
// Main thread only.
#include "SDK/PhoneNumbers.h"
#include "ZUD/Catalog/BaseCatalog.h"

constexpr Integer PHONE_CONTACTS_CAT_ID = 24;

class TPhoneCntElement : public TBaseElement
{
public:
    using TBaseElement::TBaseElement;

    const QString &Email() const { return FEmail; }
    const QString &Url() const { return FUrl; }
    const TPhoneNumbers &Phones() const { return FPhones; }
    QString DBContent() const { return GetDBContent(); }
    void SetDBContent(const QString &Value);
    TPhoneType DefPhoneType() const;
    // The name, the e-mail and the numbers, lower-cased.
    QString SearchText() const;

private:
    QString GetDBContent() const;

    QString FEmail;
    TPhoneNumbers FPhones;
    bool FHasPhones = false;
    QString FUrl;
};

class TPhoneCntCatalog : public TBaseCatalog
{
public:
    using TBaseCatalog::TBaseCatalog;

    TBaseElementClass GetElementClass() const override;
    void SearchElements(TElementPtrList &aList, const QString &aSearchStr) override;

    void FillPhones(TBaseElement *aObj, TPhoneNumbers &aPhones);
    // The single element that owns the number best; nil when none or several do.
    // aFindedList (optional) gets every candidate at the best distance.
    TBaseElement *FindElementByPhone(const QString &aPhoneNumb, TElementPtrList *aFindedList);
    // A number or a SIP address ("Name" <sip:number@host>).
    TBaseElement *FindElementByUri(const QString &aUri, QString &aDisplayName);
    bool GetDefNumber(Integer aElID, Integer aCatID, TPhoneType &aType, QString &aNumber);
    bool GetElDefNumber(TBaseElement *aElement, QString &aNumber, TPhoneType &aType);
    bool HasPhoneNumber(TBaseElement *aElement);
};

// Makes the catalogue client create catalogue 24 as a phone contacts catalogue; called once
// at start-up before the client is made.
void RegisterPhoneContactsCatalog();
