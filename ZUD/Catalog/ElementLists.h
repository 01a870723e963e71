#pragma once
// Sets of catalogue elements: TElementList (an ordered list of element pointers, not
// owning them), TListsOfElements (a stable integer id for every distinct set, with its text
// form "cat:el;cat:el" sorted by ids) and TDBListsOfElements (the same kept in the table
// ELLIST so the ids survive restarts; new ids start at 1001). TKeyList is a small ordered
// list of text pairs ("a=1;b=2"). The locked list shared across threads is
// TThreadElementList. Main thread only, except the locked containers.
#include "SDK/ThreadElementList.h"
#include "ZUD/Catalog/CatalogElement.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

class TADOSimpleBridge;

class TElementList
{
public:
    using TCompare = std::function<bool(TBaseElement *aA, TBaseElement *aB)>;

    TElementList() = default;
    TElementList(const TElementList &) = delete;
    TElementList &operator=(const TElementList &) = delete;

    Integer Count() const { return FItems ? static_cast<Integer>(FItems->size()) : 0; }
    // -1 for nil; with aCheckUniq a present element gives its index.
    Integer Add(TBaseElement *aElement, bool aCheckUniq);
    Integer AddUniq(TBaseElement *aElement) { return Add(aElement, true); }
    Integer AddList(const TElementPtrList &aList, bool aCheckUniq);
    Integer AddElList(const TElementList *aList, bool aCheckUniq);
    void addAllTo(TElementList *aOutList, bool aCheckUniq) const;
    void Clear();
    void Delete(int Index);
    Integer Remove(TBaseElement *aObj);
    Integer RemoveByID(Integer elID, Integer catID);
    bool ContainsWithID(Integer elID, Integer catID) const;
    Integer IndexOf(TBaseElement *aElement) const;
    Integer IndexOfFirstFrom(const TElementPtrList &aList) const;
    // Raises EListError out of range; nil without inner list.
    TBaseElement *GetItemByIndex(int Index) const;
    TBaseElement *GetFirst() const;
    TElementPtrList &GetList();
    // aList becomes a copy when this list has elements; otherwise left as it is.
    void fillList(TElementPtrList &aList) const;
    QString GetAsString() const;
    QString GetCaptions(const QString &aDevider) const;
    // Sorted by (catalogue, element) in place, then "c:e" joined by ",", repeats once.
    QString GetUniqueListId();
    void LoadFromString(TBaseCatalogClient *aCatalogClient, const QString &aStr);
    void Sort(const TCompare &aLess);
    void SortAndMakeFirst(const TCompare &aLess, TBaseElement *aFirstIfNotNil);

private:
    std::unique_ptr<TElementPtrList> FItems;
};

// The list shared between threads, and dictionaries keyed by element.
using TThreadElementList = TThreadElementListOf<TElementList, TBaseElement>;
template <class T>
using TThreadElementDict = TThreadElementDictOf<TBaseElement, T>;

struct TDBStrListInfo
{
    Integer CountElements = 0;
    Integer CountNotDefaultCatID = 0;
    Integer DefCatID = 0;
};

class TListsOfElements
{
public:
    explicit TListsOfElements(TBaseCatalogClient *aCatalogClient = nullptr);
    virtual ~TListsOfElements();
    TListsOfElements(const TListsOfElements &) = delete;
    TListsOfElements &operator=(const TListsOfElements &) = delete;

    // Called when a new id was issued for a text form.
    virtual bool StoreNewList(const QString &aDBStr, Integer aID);

    void Clear();
    TElementList *GetElListByID(Integer aID);
    std::unique_ptr<TElementList> CreateElListByID(Integer aID);
    QString GetElListAsDBString(Integer aID) const;
    QString GetElCaptionsByID(Integer aID, const QString &aDevider);
    TBaseElement *GetFirstElement(Integer aID);
    bool GetIsElementIn(TBaseElement *aElement, Integer aListID);
    bool GetIsUserIn(Integer aUserID, Integer aListID);
    // The id of the set (sorting aElList); a new id for a new set; 0 on failure.
    Integer IndexOfList(TElementPtrList &aElList);
    Integer IndexOfDBStr(const QString &aDBStr, TDBStrListInfo *pStrListInfo);
    Integer AddElementAndGetID(Integer aElID, Integer aCatID, Integer aListID);
    // The text form of a set: sorted by ids, "c:e" joined by aDevider, each member once
    // (see the definition for why repeats are dropped).
    static QString MakeDBString(TElementPtrList &aList, QChar aDevider, TDBStrListInfo *aInfo);

    Integer DefaultCatalogID() const { return FDefaultCatalogID; }
    bool NegativeValueIsListOfElements() const { return false; }
    QChar DBDevider() const { return FDBDevider; }
    void SetDBDevider(QChar aValue) { FDBDevider = aValue; }
    Cardinal SessionID() const { return FSessionID; }
    TBaseCatalogClient *CatalogClient() const { return FCatalogClient; }
    void SetCatalogClient(TBaseCatalogClient *aValue) { FCatalogClient = aValue; }
    Integer LastUsedIDMax() const { return FLastUsedIDMax; }

protected:
    // Records a stored pair; false when the text or the id is known already.
    bool RecordPair(const QString &aText, Integer aID);

    Integer FDefaultCatalogID = 0;
    QChar FDBDevider = QLatin1Char(';');
    Integer FLastUsedIDMax = 1000;
    Integer FLastUsedIDMin = -1000;
    Cardinal FSessionID = 1;
    QHash<QString, Integer> FStrKeyIDDict;
    QHash<Integer, QString> FIDStrKeyDict;
    QHash<Integer, std::shared_ptr<TElementList>> FIDListDict;
    TBaseCatalogClient *FCatalogClient;
};

class TDBListsOfElements : public TListsOfElements
{
public:
    explicit TDBListsOfElements(TBaseCatalogClient *aCatalogClient = nullptr);

    bool StoreNewList(const QString &aDBStr, Integer aID) override;

    TADOSimpleBridge *Bridge() const { return FBridge; }
    // Stores the bridge and loads the table (creating it when missing).
    void SetBridge(TADOSimpleBridge *aValue);
    bool Recreated() const { return FRecreated; }
    const QString &TableName() const { return FTableName; }

private:
    void InsertEmptyList();

    TADOSimpleBridge *FBridge = nullptr;
    bool FRecreated = false;
    QString FTableName = QStringLiteral("ELLIST");
    QString FColumnID = QStringLiteral("E_ID");
    QString FColumnPrt = QStringLiteral("E_PRIORITY");
    QString FColumnList = QStringLiteral("E_LIST");
};

// ---- keyword routines of a lists object (through its catalogue client; the keywords are
// the elements of catalogue 11, found by their normalised form)

// The keywords catalogue's element of aText's keyword form; nil without a catalogue client
// or when the keyword is not known.
TBaseElement *FindKeywordElement(const TListsOfElements *aLists, const QString &aText);
// aText is a list of keywords separated by "," or ";": it keeps only the items (trimmed)
// that make a keyword the keywords catalogue does not know yet, joined by aSeparator, and
// their number is returned.
int GetNewCount(const TListsOfElements *aLists, QString &aText, const QString &aSeparator);

class TOneKey
{
public:
    QString Key;
    QString Value;
};

class TKeyList
{
public:
    int Count() const { return static_cast<int>(FKeyList.size()); }
    TOneKey *AddKeyAndValue(const QString &aKey, const QString &aValue);
    TOneKey *EnsureKeyObj(const QString &aKey, const QString &aValue);
    TOneKey *GetKeyObjByName(const QString &aName) const;
    QString GetValueByName(const QString &aName, const QString &aDefValue) const;
    TOneKey *GetOneKeyByIndex(int Index) const;
    // Pairs of a text cut at ",", ":", ";" and "=".
    void LoadFromStr(const QString &aStr);

private:
    std::vector<std::unique_ptr<TOneKey>> FKeyList;
};
