/*
 * Keeps ordered lists of pointers to catalogue elements and gives each distinct set of elements a
 * lasting integer id. A set becomes a text of sorted "catalogue:element" pairs, and that text is
 * looked up in a pair of dictionaries (text to id, id to text) or gets the next free id. The way
 * back takes the text of an id, has the catalogue client turn it into elements on first use and
 * caches the list. The database variant fills the dictionaries from its table in SetBridge, which
 * drops every earlier id, and writes each new set through the virtual StoreNewList. A small key
 * and value list read from text stands apart from this.
 */
#include "ZUD/Catalog/ElementLists.h"

#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "platform/SysUtils.h"
#include "platform/Thread.h"

#include <algorithm>

namespace {

// Orders by catalogue id first, then element id, both as numbers. It reads both pointers, so nulls
// must be taken out before a sort that uses it.
bool LessByIDs(const TBaseElement *a, const TBaseElement *b)
{
    const Integer ca = a->CatID(), cb = b->CatID();
    if (ca != cb)
        return ca < cb;
    return a->ElID() < b->ElID();
}

QString PairText(const TBaseElement *e)
{
    return QString::number(e->CatID()) + QLatin1Char(':') + QString::number(e->ElID());
}

} // namespace

// ---------------------------------------------------------------- TElementList

Integer TElementList::Add(TBaseElement *aElement, bool aCheckUniq)
{
    // A null is refused with -1, so nulls do not enter through here; code that writes through
    // GetList() can still bring them in, which is why later steps test for them.
    if (!aElement)
        return -1;
    if (aCheckUniq) {
        const Integer at = IndexOf(aElement);
        if (at >= 0)
            return at;
    }
    GetList().append(aElement);
    return static_cast<Integer>(FItems->size()) - 1;
}

// Returns the position of the last element handled, which with aCheckUniq may be an old one:
// adding C, A to the list A, B puts C at 2, finds A at 0 and returns 0.
Integer TElementList::AddList(const TElementPtrList &aList, bool aCheckUniq)
{
    Integer last = -1;
    for (TBaseElement *e : aList) {
        const Integer at = Add(e, aCheckUniq);
        if (at >= 0)
            last = at;
    }
    return last;
}

Integer TElementList::AddElList(const TElementList *aList, bool aCheckUniq)
{
    // Adding a list to itself changes nothing and returns its last position. Without this test
    // AddList would append to the very list it is walking.
    if (!aList || aList->Count() == 0 || aList == this)
        return aList == this && Count() > 0 ? Count() - 1 : -1;
    return AddList(*aList->FItems, aCheckUniq);
}

void TElementList::addAllTo(TElementList *aOutList, bool aCheckUniq) const
{
    // The list itself is refused as a target, since Add would grow FItems while the loop runs over
    // it.
    if (!aOutList || !FItems || aOutList == this)
        return;
    aOutList->GetList().reserve(aOutList->Count() + Count());
    for (TBaseElement *e : *FItems)
        aOutList->Add(e, aCheckUniq);
}

void TElementList::Clear()
{
    // Only the pointers go; the elements are not deleted by this list.
    if (FItems)
        FItems->clear();
}

void TElementList::Delete(int Index)
{
    // A list that was never allocated accepts any index silently; once FItems exists, a wrong
    // index raises EListError.
    if (!FItems)
        return;
    if (Index < 0 || Index >= FItems->size())
        throw EListError(Format(QStringLiteral("List index out of bounds (%d)"), {Index}));
    FItems->removeAt(Index);
}

Integer TElementList::Remove(TBaseElement *aObj)
{
    const Integer at = IndexOf(aObj);
    if (at >= 0)
        FItems->removeAt(at);
    return at;
}

// Removes every entry with these ids, not just the first, and skips nulls. The result is 0
// whatever was removed, so unlike that of Remove it tells no position.
Integer TElementList::RemoveByID(Integer elID, Integer catID)
{
    if (FItems)
        FItems->removeIf([&](TBaseElement *e) { return e && e->ElID() == elID && e->CatID() == catID; });
    return 0;
}

bool TElementList::ContainsWithID(Integer elID, Integer catID) const
{
    if (!FItems)
        return false;
    return std::any_of(FItems->begin(), FItems->end(), [&](TBaseElement *e) { return e && e->ElID() == elID && e->CatID() == catID; });
}

Integer TElementList::IndexOf(TBaseElement *aElement) const
{
    return FItems ? static_cast<Integer>(FItems->indexOf(aElement)) : -1;
}

Integer TElementList::IndexOfFirstFrom(const TElementPtrList &aList) const
{
    if (Count() == 0)
        return -1;
    for (TBaseElement *e : aList) {
        const Integer at = IndexOf(e);
        if (at >= 0)
            return at;
    }
    return -1;
}

TBaseElement *TElementList::GetItemByIndex(int Index) const
{
    // Before the first GetList() or Add there is no FItems and any index gives null. After that,
    // even if the list is empty again, an index out of range raises.
    if (!FItems)
        return nullptr;
    if (Index < 0 || Index >= FItems->size())
        throw EListError(Format(QStringLiteral("List index out of bounds (%d)"), {Index}));
    return FItems->at(Index);
}

TBaseElement *TElementList::GetFirst() const
{
    return Count() > 0 ? FItems->first() : nullptr;
}

// Allocates the storage on first use, so a list that stays empty costs no allocation. The
// reference goes straight to the stored list: changes made through it bypass the null and
// duplicate checks of Add.
TElementPtrList &TElementList::GetList()
{
    if (!FItems)
        FItems = std::make_unique<TElementPtrList>();
    return *FItems;
}

void TElementList::fillList(TElementPtrList &aList) const
{
    // An empty list leaves aList as it was instead of clearing it, so a caller that wants an exact
    // copy must pass an empty one.
    if (Count() > 0)
        aList = *FItems;
}

QString TElementList::GetAsString() const
{
    return GetElementRefsStr(FItems.get(), QLatin1Char(','));
}

QString TElementList::GetCaptions(const QString &aDevider) const
{
    return GetElementsViewNames(FItems.get(), aDevider);
}

// Builds the text from the list's own storage: nulls are removed and the order changes for good,
// so positions taken earlier no longer hold. Repeated elements are left out of the text but stay
// in the list.
QString TElementList::GetUniqueListId()
{
    if (!FItems)
        return QString();
    FItems->removeAll(nullptr);
    std::stable_sort(FItems->begin(), FItems->end(), LessByIDs);
    QString out;
    const TBaseElement *prev = nullptr;
    for (TBaseElement *e : *FItems) {
        if (e == prev)
            continue;
        if (!out.isEmpty())
            out += QLatin1Char(',');
        out += PairText(e);
        prev = e;
    }
    return out;
}

void TElementList::LoadFromString(TBaseCatalogClient *aCatalogClient, const QString &aStr)
{
    // The old content goes even when there is no client to read the new one.
    Clear();
    if (aCatalogClient)
        aCatalogClient->ExtractElementsFromStr(aStr, GetList());
}

void TElementList::Sort(const TCompare &aLess)
{
    if (FItems && aLess)
        std::stable_sort(FItems->begin(), FItems->end(), aLess);
}

// Puts the given element in front of the sorted rest, adding it when it is missing: A, B, C with C
// as first becomes C, A, B. An empty list ends with just that element, or stays empty when it is
// null.
void TElementList::SortAndMakeFirst(const TCompare &aLess, TBaseElement *aFirstIfNotNil)
{
    if (Count() == 0) {
        Add(aFirstIfNotNil, false);
        return;
    }
    Sort(aLess);
    if (!aFirstIfNotNil)
        return;
    const Integer at = IndexOf(aFirstIfNotNil);
    if (at == 0)
        return;
    if (at > 0)
        FItems->move(at, 0);
    else
        FItems->prepend(aFirstIfNotNil);
}

// ---------------------------------------------------------------- TListsOfElements

TListsOfElements::TListsOfElements(TBaseCatalogClient *aCatalogClient) : FCatalogClient(aCatalogClient) {}

TListsOfElements::~TListsOfElements() = default;

// The base class keeps ids in memory only: it counts the change in FSessionID and reports that
// nothing was stored.
bool TListsOfElements::StoreNewList(const QString &, Integer)
{
    ++FSessionID;
    return false;
}

void TListsOfElements::Clear()
{
    // New ids are counted up from here, so the first one given after a clear is 1001.
    FLastUsedIDMax = 1000;
    FLastUsedIDMin = -1000;
    FStrKeyIDDict.clear();
    FIDStrKeyDict.clear();
    // The dictionary holds the lists handed out by GetElListByID, so pointers got from it must not
    // be used after this.
    FIDListDict.clear();
}

bool TListsOfElements::RecordPair(const QString &aText, Integer aID)
{
    // Either half being known already refuses the pair, so the first one recorded wins and a text
    // and an id never get a second partner here. SetBridge reads rows by ascending id, so a text
    // stored twice keeps its lowest id.
    if (FStrKeyIDDict.contains(aText) || FIDStrKeyDict.contains(aID))
        return false;
    FStrKeyIDDict.insert(aText, aID);
    FIDStrKeyDict.insert(aID, aText);
    return true;
}

// The returned list belongs to the dictionary and is shared by all who ask for this id; changing
// it changes what they see while the id keeps its text. Use CreateElListByID for a copy to edit.
// Null means the id is unknown.
TElementList *TListsOfElements::GetElListByID(Integer aID)
{
    if (auto it = FIDListDict.constFind(aID); it != FIDListDict.constEnd())
        return it->get();
    // Id 0 is the empty list and needs no recorded text, so it is made here without asking the
    // catalogue client.
    if (aID == 0) {
        auto list = std::make_shared<TElementList>();
        ++FSessionID;
        FStrKeyIDDict.insert(QStringLiteral("0"), 0);
        FIDStrKeyDict.insert(0, QStringLiteral("0"));
        FIDListDict.insert(0, list);
        return list.get();
    }
    auto text = FIDStrKeyDict.constFind(aID);
    if (text == FIDStrKeyDict.constEnd())
        return nullptr;
    auto list = std::make_shared<TElementList>();
    ++FSessionID;
    // The list is entered before it is filled, so a request for the same id during the parse finds
    // it instead of starting another. If the parse raises, the list stays cached with what it
    // holds by then and is not read again until Clear.
    FIDListDict.insert(aID, list);
    try {
        if (FCatalogClient)
            FCatalogClient->ensureElementsFromStr(*text, list->GetList(), FDefaultCatalogID);
    } catch (...) {
        LogException(QStringLiteral("TListsOfElements.GetElListByID"), std::current_exception());
    }
    return list.get();
}

// The caller owns the copy and may change it freely. An unknown id gives an empty list, not null.
std::unique_ptr<TElementList> TListsOfElements::CreateElListByID(Integer aID)
{
    auto copy = std::make_unique<TElementList>();
    if (TElementList *list = GetElListByID(aID))
        copy->AddElList(list, false);
    return copy;
}

QString TListsOfElements::GetElListAsDBString(Integer aID) const
{
    // Answered before the dictionary is asked, because GetElListByID records the text "0" for id 0
    // and that must not come out as a list text.
    if (aID == 0)
        return QString();
    return FIDStrKeyDict.value(aID);
}

QString TListsOfElements::GetElCaptionsByID(Integer aID, const QString &aDevider)
{
    TElementList *list = GetElListByID(aID);
    if (!list)
        return QString();
    QStringList names;
    for (int i = 0; i < list->Count(); ++i) {
        // Caught per element, so one that fails loses only its own caption and the others are
        // still joined.
        try {
            names.append(list->GetItemByIndex(i)->ViewName());
        } catch (...) {
            LogException(QStringLiteral("TListsOfElements.GetElCaptionsByID"), std::current_exception());
        }
    }
    return names.join(aDevider);
}

TBaseElement *TListsOfElements::GetFirstElement(Integer aID)
{
    TElementList *list = GetElListByID(aID);
    return list ? list->GetFirst() : nullptr;
}

bool TListsOfElements::GetIsElementIn(TBaseElement *aElement, Integer aListID)
{
    // Id 0 is the empty list, so it can contain nothing; negative ids are answered with false
    // without a lookup.
    if (aListID <= 0)
        return false;
    TElementList *list = GetElListByID(aListID);
    return list && list->IndexOf(aElement) >= 0;
}

// Compares ids instead of pointers, so the caller needs no element object for the user.
bool TListsOfElements::GetIsUserIn(Integer aUserID, Integer aListID)
{
    if (aListID <= 0)
        return false;
    TElementList *list = GetElListByID(aListID);
    return list && list->ContainsWithID(aUserID, kUsersCatalogID);
}

// Makes the one text that stands for a set, whatever order the elements came in: 2:5, 1:9, 2:3
// with "," as divider gives "1:9,2:3,2:5". Since equal sets must give equal texts to share an id,
// a change to the order or the pair format would part new texts from those already stored. The
// caller's list is sorted and freed of nulls in place.
QString TListsOfElements::MakeDBString(TElementPtrList &aList, QChar aDevider, TDBStrListInfo *aInfo)
{
    aList.removeAll(nullptr);
    std::stable_sort(aList.begin(), aList.end(), LessByIDs);
    QString out;
    const TBaseElement *prev = nullptr;
    Integer count = 0;
    for (TBaseElement *e : aList) {
        // A set holds each member once: a list that names an element twice stands for the
        // same set as the list naming it once, and must get the same id. Written twice, the
        // two texts would get two ids for one set, and the text with the repeat would read
        // back (GetElListByID) as the list without it anyway, since each element is taken
        // once when a text is read.
        if (e == prev)
            continue;
        if (count > 0)
            out += aDevider;
        out += PairText(e);
        ++count;
        prev = e;
    }
    if (aInfo) {
        aInfo->CountElements = count;
        aInfo->CountNotDefaultCatID = 0;
    }
    return out;
}

// Reorders the caller's list through MakeDBString. The result is 0 for a list without elements and
// also when something raises, so 0 alone does not tell the two apart.
Integer TListsOfElements::IndexOfList(TElementPtrList &aElList)
{
    try {
        TDBStrListInfo info;
        info.DefCatID = FDefaultCatalogID;
        const QString text = MakeDBString(aElList, FDBDevider, &info);
        return IndexOfDBStr(text, &info);
    } catch (...) {
        return 0;
    }
}

Integer TListsOfElements::IndexOfDBStr(const QString &aDBStr, TDBStrListInfo *)
{
    if (aDBStr.isEmpty())
        return 0;
    if (auto it = FStrKeyIDDict.constFind(aDBStr); it != FStrKeyIDDict.constEnd())
        return *it;
    // Ids only count up from the highest one known: with 1007 as the highest loaded the next is
    // 1008, while a table whose ids end at 12 still continues at 1001.
    const Integer id = ++FLastUsedIDMax;
    FStrKeyIDDict.insert(aDBStr, id);
    FIDStrKeyDict.insert(id, aDBStr);
    StoreNewList(aDBStr, id);
    return id;
}

// An id stands for a fixed set, so the list behind aListID is not changed: its elements are
// copied, the new one is added and the id of that larger set is returned. The caller must store
// the returned id in place of the old one. The old id comes back when the element is unknown or
// already in the list.
Integer TListsOfElements::AddElementAndGetID(Integer aElID, Integer aCatID, Integer aListID)
{
    TBaseElement *el = FCatalogClient ? FCatalogClient->GetElementByID(aElID, aCatID) : nullptr;
    if (!el)
        return aListID;
    TElementList *list = GetElListByID(aListID);
    if (list && list->IndexOf(el) >= 0)
        return aListID;
    TElementPtrList set;
    if (list)
        list->fillList(set);
    set.append(el);
    const Integer id = IndexOfList(set);
    // 0 here means the larger set got no id, as it holds at least one element; the old id is kept
    // so that the existing members are not lost.
    return id == 0 ? aListID : id;
}

// ---------------------------------------------------------------- keywords

TBaseElement *FindKeywordElement(const TListsOfElements *aLists, const QString &aText)
{
    TBaseCatalogClient *client = aLists ? aLists->CatalogClient() : nullptr;
    if (!client)
        return nullptr;
    // The cast gives null when catalogue 11 is absent or is not a keywords catalogue, and the
    // keyword then counts as not found.
    auto *keywords = dynamic_cast<TKeywordsCatalog *>(client->EnsureExsistCatalog(11));
    if (!keywords)
        return nullptr;
    const QString keyword = NormaliseKeyword(aText);
    return keyword.isEmpty() ? nullptr : keywords->FindElementByKeyword(keyword);
}

// Splits aText at "," and ";", then replaces it with the items the keywords catalogue does not
// know and returns their number. With b known, "a; b,,c" leaves a and c and returns 2. Items are
// not compared with one another, so a new word given twice counts twice.
int GetNewCount(const TListsOfElements *aLists, QString &aText, const QString &aSeparator)
{
    const TLogClass threads = LogClassOf<TThread>();
    Log(QStringLiteral("TDBKeywords.GetNewCount \"") + aText + QStringLiteral("\" before while"), 0, threads);
    QString result;
    int count = 0;
    qsizetype from = 0;
    // from may equal the size once, for the empty piece after a closing separator; the next step
    // sets it past the end and the loop stops.
    while (from <= aText.size()) {
        qsizetype at = from;
        while (at < aText.size() && aText[at] != QLatin1Char(',') && aText[at] != QLatin1Char(';'))
            ++at;
        const QString item = aText.mid(from, at - from).trimmed();
        from = at + 1;
        // The normalised form only decides whether the item counts; what is kept is the trimmed
        // text as typed.
        if (NormaliseKeyword(item).isEmpty() || FindKeywordElement(aLists, item))
            continue;
        AppendWithSeparator(result, item, aSeparator);
        ++count;
    }
    aText = result;
    Log(QStringLiteral("TDBKeywords.GetNewCount ended"), 0, threads);
    return count;
}

// ---------------------------------------------------------------- TDBListsOfElements

TDBListsOfElements::TDBListsOfElements(TBaseCatalogClient *aCatalogClient) : TListsOfElements(aCatalogClient) {}

// Writes the row of id 0, the list without elements, matching the 0 that IndexOfDBStr returns for
// an empty text. FBridge must be open; SetBridge checks that before it calls here.
void TDBListsOfElements::InsertEmptyList()
{
    FBridge->ExecuteSQL(QStringLiteral("INSERT INTO [%1] (%2, %3, %4) VALUES (0, 0, ?)").arg(FTableName, FColumnID, FColumnPrt, FColumnList),
                        QStringLiteral("insertEmptyDListValue"), {QString(QLatin1String(""))});
    RecordPair(QString(), 0);
}

void TDBListsOfElements::SetBridge(TADOSimpleBridge *aValue)
{
    FBridge = aValue;
    // Ids belong to one database, so those of the previous bridge go before anything is read.
    // Callers must drop the ids and list pointers they still hold.
    Clear();
    FRecreated = false;
    // Without an open database the object still works, but ids then live in memory only.
    if (!TADOSimpleBridge::GetIsOpened(FBridge))
        return;
    try {
        if (FBridge->ColumnExist(FTableName, FColumnID)) {
            TBridgeSelect q(FBridge);
            q.Execute(QStringLiteral("SELECT %1, %2 FROM [%3] ORDER BY %1 ASC").arg(FColumnID, FColumnList, FTableName));
            bool any = false;
            for (; !q.Eof(); q.MoveNext()) {
                any = true;
                // Both bounds must cover every stored row before a new id is given, or the insert
                // in StoreNewList would meet the primary key of an existing row.
                const Integer id = q.GetIntField(0);
                if (id < 0)
                    FLastUsedIDMin = std::min(FLastUsedIDMin, id);
                else if (id > 0)
                    FLastUsedIDMax = std::max(FLastUsedIDMax, id);
                RecordPair(q.GetStrField(1), id);
            }
            if (!any)
                InsertEmptyList();
        } else {
            // Tells that the table was missing and has been set up anew, so no earlier list ids
            // can be resolved from it.
            FRecreated = true;
            FBridge->ExecuteSQL(QStringLiteral("CREATE TABLE [%1] ([%2] INTEGER NOT NULL, [%3] INTEGER NOT NULL, [%4] TEXT NULL, "
                                               "CONSTRAINT %1KEYS PRIMARY KEY (%2))")
                                    .arg(FTableName, FColumnID, FColumnPrt, FColumnList),
                                QStringLiteral("create dblist table ") + FTableName + QStringLiteral(", idfld ") + FColumnID);
            InsertEmptyList();
        }
    } catch (...) {
        // A failure is logged and not passed on; pairs read up to then stay recorded.
        LogException(QStringLiteral("TDBListsOfElements.SetBridge"), std::current_exception());
    }
}

bool TDBListsOfElements::StoreNewList(const QString &aDBStr, Integer aID)
{
    ++FSessionID;
    // With no open database there is nothing to write, and that counts as success.
    if (!TADOSimpleBridge::GetIsOpened(FBridge))
        return true;
    bool duplicate = false;
    // Table and column names are put into the text because SQL parameters can stand for values
    // only; the id and the list text are bound. Success means that at least one row was written.
    return FBridge->ExecuteSQLC(QStringLiteral("INSERT INTO [%1] (%2, %3, %4) VALUES (?, 0, ?)").arg(FTableName, FColumnID, FColumnPrt, FColumnList),
                                duplicate, {aID, aDBStr}) > 0;
}

// ---------------------------------------------------------------- TKeyList

TOneKey *TKeyList::AddKeyAndValue(const QString &aKey, const QString &aValue)
{
    // Each key is allocated on its own, so the returned pointer stays valid when the list grows.
    // Equal keys are not merged here; EnsureKeyObj does that.
    auto key = std::make_unique<TOneKey>();
    key->Key = aKey;
    key->Value = aValue;
    FKeyList.push_back(std::move(key));
    return FKeyList.back().get();
}

TOneKey *TKeyList::EnsureKeyObj(const QString &aKey, const QString &aValue)
{
    if (TOneKey *k = GetKeyObjByName(aKey)) {
        if (k->Value != aValue)
            k->Value = aValue;
        return k;
    }
    return AddKeyAndValue(aKey, aValue);
}

// Exact match, letter case included. Of several equal keys the first added is found, so it hides
// the later ones from GetValueByName and EnsureKeyObj.
TOneKey *TKeyList::GetKeyObjByName(const QString &aName) const
{
    for (const auto &k : FKeyList)
        if (k->Key == aName)
            return k.get();
    return nullptr;
}

QString TKeyList::GetValueByName(const QString &aName, const QString &aDefValue) const
{
    const TOneKey *k = GetKeyObjByName(aName);
    return k ? k->Value : aDefValue;
}

TOneKey *TKeyList::GetOneKeyByIndex(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError(Format(QStringLiteral("List index out of bounds (%d)"), {Index}));
    return FKeyList[static_cast<size_t>(Index)].get();
}

// Appends to the keys already there. All four separators mean the same, and pieces are taken in
// turn as key and value: "a=1;b=2" gives a with 1 and b with 2, but "a;b=2" gives a with b and
// then 2 with an empty value. Blanks are kept as part of the piece.
void TKeyList::LoadFromStr(const QString &aStr)
{
    QString text = aStr;
    // Takes the text up to the next separator and drops both from the front; without a separator
    // it takes all that is left, which ends the loop below.
    auto cut = [&text]() {
        qsizetype at = -1;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char(',') || c == QLatin1Char(':') || c == QLatin1Char(';') || c == QLatin1Char('=')) {
                at = i;
                break;
            }
        }
        QString head = at < 0 ? text : text.left(at);
        text = at < 0 ? QString() : text.mid(at + 1);
        return head;
    };
    while (!text.isEmpty()) {
        const QString key = cut();
        const QString value = text.isEmpty() ? QString() : cut();
        AddKeyAndValue(key, value);
    }
}
