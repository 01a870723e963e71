/*
 * Ties phone numbers to catalogue elements in both directions: from a number or SIP address to an
 * element, and from an element to its numbers. Phone contacts keep their numbers in memory, parsed
 * from their XML content, while numbers of other elements are read from the PHONES table through
 * the history database's bridge and can be reached only while that is open. FindElementByUri
 * reduces an address to a number and passes it to FindElementByPhone, which weighs both sources by
 * one distance. The first number, index 0 in memory and PH_IID 0 in the table, is the default one.
 */
#include "ZUD/Catalog/UnitPhoneContacts.h"

#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/uDB.h"
#include "ZUD/Catalog/UnitCatalogClient.h"

namespace {

// Asked anew for each operation, because a change of user replaces the bridge. A missing database
// and a closed bridge both give nullptr, so callers need a single test.
TADOSimpleBridge *PhoneContactsBridge()
{
    THistoryDB *db = GetHistoryDB();
    TADOSimpleBridge *b = db ? db->Bridge() : nullptr;
    return TADOSimpleBridge::GetIsOpened(b) ? b : nullptr;
}

// Keeps the best distance seen and every element at it, in the order found.
void OfferPhoneCandidate(TElementPtrList &aCandidates, int &aBest, TBaseElement *aElement, int aDistance)
{
    // A negative distance means no match. With aBest at 1000, distances 2, 2 and 0 from three
    // elements first list two elements at 2, then the 0 clears both and stands alone.
    if (aDistance < 0 || aDistance > aBest)
        return;
    if (aDistance < aBest) {
        aCandidates.clear();
        aBest = aDistance;
    }
    // An element can be offered twice, through two equally near numbers or through memory and
    // table; listed twice, it would look ambiguous to the final count in FindElementByPhone.
    if (!aCandidates.contains(aElement))
        aCandidates.append(aElement);
}

} // namespace

// ---------------------------------------------------------------- TPhoneCntElement

QString TPhoneCntElement::GetDBContent() const
{
    return MakePhoneContactXML(ElName(), FEmail, FUrl, FPhones, DefPhoneType());
}

TPhoneType TPhoneCntElement::DefPhoneType() const
{
    return FPhones.GetCount() > 0 ? FPhones.GetPhoneNumbByIndex(0).pType : ptOther;
}

void TPhoneCntElement::SetDBContent(const QString &Value)
{
    // The comparison is with the text rebuilt from the fields, so the same data written
    // differently is parsed again. FHasPhones makes the first content get parsed even if it equals
    // what an empty element would produce.
    if (FHasPhones && GetDBContent() == Value) {
        // The same text again revives a deleted or hidden contact without reading it anew.
        if (!(FStates == TElementStates())) {
            FStates = TElementStates();
            changed();
        }
        return;
    }
    QString name, email, url;
    TPhoneNumbers phones;
    ParsePhoneContactXML(Value, name, email, url, phones);
    SetElName(name);
    FEmail = email;
    FUrl = url;
    FPhones = phones;
    // Set even when the text holds no number: it records that content was read, not that numbers
    // exist.
    FHasPhones = true;
    changed();
}

QString TPhoneCntElement::SearchText() const
{
    QString text = ElName();
    if (!FEmail.isEmpty())
        text += QLatin1Char(' ') + FEmail;
    for (int i = 0; i < FPhones.GetCount(); ++i)
        text += QLatin1Char(' ') + FPhones.GetPhoneNumbByIndex(i).Number;
    return text.toLower();
}

// ---------------------------------------------------------------- TPhoneCntCatalog

TBaseElementClass TPhoneCntCatalog::GetElementClass() const
{
    return &NewElementOf<TPhoneCntElement>;
}

// Adds visible contacts matched by e-mail or number to what the base search found, without
// doubling them. SearchText is lower-case, so letters match only in a lower-case aSearchStr; an
// empty one matches every visible contact.
void TPhoneCntCatalog::SearchElements(TElementPtrList &aList, const QString &aSearchStr)
{
    TBaseCatalog::SearchElements(aList, aSearchStr);
    for (int i = 0; i < CountElements(); ++i) {
        auto *e = dynamic_cast<TPhoneCntElement *>(GetElementByIndex(i));
        if (e && e->Visible() && e->SearchText().contains(aSearchStr) && !aList.contains(e))
            aList.append(e);
    }
}

// The list is cleared first, so a null object or a closed database leaves it empty. A read that
// fails midway keeps the numbers added before the failure.
void TPhoneCntCatalog::FillPhones(TBaseElement *aObj, TPhoneNumbers &aPhones)
{
    aPhones.ClearNumbers();
    if (!aObj)
        return;
    if (auto *contact = dynamic_cast<TPhoneCntElement *>(aObj)) {
        aPhones.Assign(contact->Phones());
        return;
    }
    TADOSimpleBridge *b = PhoneContactsBridge();
    if (!b)
        return;
    try {
        TBridgeSelect sel(b);
        sel.Open(QStringLiteral("SELECT PH_TYPE, PH_NUMB FROM PHONES WHERE PH_ELID=? AND PH_CATID=? ORDER BY PH_IID"),
                 {aObj->ElID(), aObj->CatID()});
        for (; !sel.Eof(); sel.MoveNext())
            aPhones.AddPhoneNumb(sel.FieldStr(1), ClampPhoneType(sel.FieldInt(0)));
    } catch (const std::exception &e) {
        Log(QStringLiteral("TPhoneCntCatalog.FillPhones: ") + QString::fromUtf8(e.what()));
    }
}

// Returns an element only when the best distance leaves exactly one. The early returns for a
// missing client or an unusable number leave aFindedList untouched.
TBaseElement *TPhoneCntCatalog::FindElementByPhone(const QString &aPhoneNumb, TElementPtrList *aFindedList)
{
    if (!CatalogClient())
        return nullptr;
    QString number, ext;
    SplitPhoneExtension(aPhoneNumb, ext, number);
    if (number.isEmpty() || !IsPhoneNumberText(number))
        return nullptr;
    int best = 1000;
    TElementPtrList candidates;
    for (int i = 0; i < CountElements(); ++i) {
        auto *e = dynamic_cast<TPhoneCntElement *>(GetElementByIndex(i));
        if (!e)
            continue;
        for (int p = 0; p < e->Phones().GetCount(); ++p)
            OfferPhoneCandidate(candidates, best, e, ComparePhoneNumbers(number, ext, e->Phones().GetPhoneNumbByIndex(p).Number));
    }
    if (TADOSimpleBridge *b = PhoneContactsBridge()) {
        try {
            TBridgeSelect sel(b);
            // PH_NUMB7 only preselects rows; the comparison with the full PH_NUMB decides.
            sel.Open(QStringLiteral(
                         "SELECT PH_ELID, PH_CATID, PH_TYPE, PH_NUMB FROM PHONES WHERE PH_DELST=? AND PH_NUMB7=?"),
                     {0, GetPhoneTail7(number)});
            for (; !sel.Eof(); sel.MoveNext()) {
                const int d = ComparePhoneNumbers(number, ext, sel.FieldStr(3));
                if (d < 0 || d > best)
                    continue;
                TBaseCatalog *catalog = CatalogClient()->GetCatalogByID(sel.FieldInt(1));
                if (TBaseElement *e = catalog ? catalog->GetElementByID(sel.FieldInt(0)) : nullptr)
                    OfferPhoneCandidate(candidates, best, e, d);
            }
        } catch (const std::exception &e) {
            Log(QStringLiteral("TPhoneCntCatalog.FindElementByPhone: ") + QString::fromUtf8(e.what()));
        }
    }
    // Copied before the narrowing below, so the caller sees all equally near elements, deleted
    // ones included, even when the result is nullptr.
    if (aFindedList)
        *aFindedList = candidates;
    // An element under one found earlier gives way to it: A, B under A, and C become A and C.
    if (candidates.size() > 1) {
        TElementPtrList kept;
        for (int i = 0; i < candidates.size(); ++i) {
            bool underEarlier = false;
            for (int j = 0; j < i && !underEarlier; ++j)
                underEarlier = candidates[j]->GetIsParentOf(candidates[i]) || candidates[i]->GetIsChildOf(candidates[j]);
            if (!underEarlier)
                kept.append(candidates[i]);
        }
        candidates = kept;
    }
    // Deleted elements go only while there is a choice: one live and one deleted give the live
    // one, two deleted give nullptr, but a sole deleted match is still returned.
    if (candidates.size() > 1)
        candidates.removeIf([](TBaseElement *e) { return e->IsDeleted(); });
    return candidates.size() == 1 ? candidates.front() : nullptr;
}

TBaseElement *TPhoneCntCatalog::FindElementByUri(const QString &aUri, QString &aDisplayName)
{
    aDisplayName.clear();
    const qsizetype at = aUri.indexOf(QLatin1String("sip:"));
    if (at < 0)
        return FindElementByPhone(NormalizePhoneNumber(aUri, false, false), nullptr);
    QString before = aUri.left(at);
    const QString rest = aUri.mid(at + 4);
    // For "Anna ""A"" B" <sip:123@host> the bracket goes first, then the space, so that the
    // closing quote is last and the pair can be stripped; the name becomes Anna "A" B and the user
    // part 123. A lone "<" before sip: gives no name.
    if (before.size() > 1) {
        if (before.endsWith(QLatin1Char('<')))
            before.chop(1);
        while (!before.isEmpty() && before.back().isSpace())
            before.chop(1);
        if (before.size() >= 2 && before.startsWith(QLatin1Char('"')) && before.endsWith(QLatin1Char('"')))
            before = before.mid(1, before.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
        aDisplayName = before;
    }
    const qsizetype atSign = rest.indexOf(QLatin1Char('@'));
    const QString user = atSign < 0 ? rest : rest.left(atSign);
    return FindElementByPhone(NormalizePhoneNumber(user, false, false), nullptr);
}

bool TPhoneCntCatalog::GetDefNumber(Integer aElID, Integer aCatID, TPhoneType &aType, QString &aNumber)
{
    // A contact found in memory settles the answer, even with no numbers; only an ID not found
    // there goes on to the table.
    if (aCatID == PHONE_CONTACTS_CAT_ID) {
        if (auto *e = dynamic_cast<TPhoneCntElement *>(GetElementByID(aElID))) {
            if (e->Phones().GetCount() == 0)
                return false;
            aType = e->Phones().GetPhoneNumbByIndex(0).pType;
            aNumber = e->Phones().GetPhoneNumbByIndex(0).Number;
            return true;
        }
    }
    TADOSimpleBridge *b = PhoneContactsBridge();
    if (!b)
        return false;
    try {
        TBridgeSelect sel(b);
        sel.Open(QStringLiteral("SELECT PH_TYPE, PH_NUMB FROM PHONES WHERE PH_IID=0 AND PH_ELID=? AND PH_CATID=?"),
                 {aElID, aCatID});
        if (sel.Eof())
            return false;
        aType = ClampPhoneType(sel.FieldInt(0));
        aNumber = sel.FieldStr(1);
        return true;
    } catch (const std::exception &) {
        // A failed read counts as having no default number and is not logged.
        return false;
    }
}

bool TPhoneCntCatalog::GetElDefNumber(TBaseElement *aElement, QString &aNumber, TPhoneType &aType)
{
    if (!aElement)
        return false;
    // Reads the contact itself rather than looking it up by ID; other elements go through the
    // table.
    if (auto *e = dynamic_cast<TPhoneCntElement *>(aElement)) {
        if (e->Phones().GetCount() == 0)
            return false;
        aNumber = e->Phones().GetPhoneNumbByIndex(0).Number;
        aType = e->Phones().GetPhoneNumbByIndex(0).pType;
        return true;
    }
    return GetDefNumber(aElement->ElID(), aElement->CatID(), aType, aNumber);
}

// Asks for the default number only, so an element whose rows lack PH_IID 0, or one read while the
// database is closed, counts as having none.
bool TPhoneCntCatalog::HasPhoneNumber(TBaseElement *aElement)
{
    if (!aElement)
        return false;
    TPhoneType type = ptOther;
    QString number;
    return GetDefNumber(aElement->ElID(), aElement->CatID(), type, number);
}

void RegisterPhoneContactsCatalog()
{
    // The ID is the one GetDefNumber tests to choose memory before the table.
    TBaseCatalogClient::RegisterCatalogClass(PHONE_CONTACTS_CAT_ID, &NewCatalogOf<TPhoneCntCatalog>);
}
