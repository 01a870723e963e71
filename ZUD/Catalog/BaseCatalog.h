#pragma once
// A catalogue: every element of one kind, kept in element-id order and found by bisection.
// It creates elements from received or stored data, makes placeholders ("Неизвестный 15",
// esIsUnknown) for elements known only by id, and announces changed elements on the bus
// (RM_CATALOG_CHANGED) once per batch.
//
// Main thread only: the catalogue receipt hands its results to the main thread before they
// reach a catalogue.
#include "ZUD/Catalog/CatalogElement.h"
#include "platform/Events.h"

#include <QSet>

#include <functional>
#include <memory>
#include <vector>

class TBaseCatalog;

// How the client makes a catalogue of one class.
using TClassOfCatalog = TBaseCatalog *(*)(TBaseCatalogClient *aClient, Integer aID);

template <class T>
TBaseCatalog *NewCatalogOf(TBaseCatalogClient *aClient, Integer aID)
{
    return new T(aClient, aID);
}

// The catalogue kinds the catalogue views filter by, in their order, and their ids.
enum TCatalogID {
    cidUsers, cidSections, cidOrgs, cidRegions, cidTasksCategory, cidDarvoForums, cidCurrency, cidSettings,
    cidMarkets, cidForums, cidFolders, cidKeywords, cidSkins, cidBillEmitentFolders, cidBillEmitents,
    cidBillBasisFolders, cidBillBasises, cidBondTypes, cidBondEmitents, cidBonds, cidBondFoldersSign,
    cidBondSigns, cidContrOrg, cidContrUsr, cidREPOFolders, cidREPOEmitents, cidREPOBasises,
    cidStockFolderEmitents, cidStockEmitents, cidStockBasisFolders, cidStockBasises, cidRealtyObjects,
    cidRealtyBasises, cidRealtyMetro, cidRealtyObjTypes, cidZolProductFolders, cidZolProducts,
    cidZolBasisFolders, cidZolBasises, cidZolDropList, cidPhoneContacts, cidDebtEmitentFolders,
    cidDebtEmitents, cidDebtBasisFolders, cidDebtBasises, cidBoardGroup, cidBoardFolder, cidBoardGood,
    cidBoardBasisFolder, cidBoardBasises,
};
inline constexpr int kCatalogIDCount = 50;
extern const Integer CatalogIDValues[kCatalogIDCount];
inline Integer CatalogIDValue(TCatalogID aID) { return CatalogIDValues[aID]; }

// The highest catalogue id: element keys keep the catalogue id in one byte.
inline constexpr Integer kMaxCatalogID = 255;

class TBaseCatalog
{
public:
    // Sender, the changed elements.
    using TNotifyCashStoredList = TEvent<TBaseCatalog *, TElementPtrList *>;

    TBaseCatalog(TBaseCatalogClient *aCatalogClient, Integer aID);
    virtual ~TBaseCatalog();
    TBaseCatalog(const TBaseCatalog &) = delete;
    TBaseCatalog &operator=(const TBaseCatalog &) = delete;

    virtual TBaseElementClass GetElementClass() const;
    // The key part of a reference: the decimal element id.
    virtual QString GetElementKeyStr(const TBaseElement *aElement) const;
    virtual TBaseElement *GetElementByKeyStr(const QString &aKey);
    virtual void SearchElements(TElementPtrList &aList, const QString &aSearchStr);
    virtual void DoSomeSettingsElementChanged() {}
    // Creates the element, or refreshes the one with that id (the same object stays).
    virtual TBaseElement *AddElement(Integer aID, const QString &aName, const QString &aContent, Integer aState);
    // The element, or a new placeholder handed to the unknown-elements handler; nil for 0.
    virtual TBaseElement *EnsureElementByID(Integer aElID, const QString &aDefName, TElementState aUnknownState);
    virtual TBaseElement *GetElementByID(Integer aID, TBaseElement *aLastElement = nullptr) const;
    // The first not deleted element of exactly that name, in id order.
    virtual TBaseElement *GetElementByName(const QString &aElName) const;
    // Sends RM_CATALOG_CHANGED (wParam the id, lParam a TElementPtrList* valid during the
    // call), then OnChangeEvent, then empties the changed list. A failure keeps the list
    // for the next notice.
    virtual void NotifyChangedElements();

    TBaseElement *GetElementByIndex(int Index) const;
    // The same for an index known to be in range (walks over every element).
    TBaseElement *ElementAt(int aIndex) const { return FElList[static_cast<size_t>(aIndex)].get(); }
    int CountElements() const { return static_cast<int>(FElList.size()); }
    // How many elements the catalogue holds before its lists grow.
    int ElementRoom() const { return static_cast<int>(FElList.capacity()); }
    void CopyElements(TElementPtrList &aList) const;
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    void DoChangeElement(TBaseElement *aElement);
    void CreateMainOrgStyleObj();
    // Puts a new element into the id order without a change notice; false (and the element
    // freed) when the id is taken.
    bool InsertElementQuietly(std::unique_ptr<TBaseElement> aElement);
    // The smallest element id; 0 for an empty catalogue.
    Integer MinElementID() const { return FIds.empty() ? 0 : FIds.front(); }
    // A new element id for locally made elements, from the local time.
    Integer GetUniqID() const;
    // The same from a given local time in seconds since 1970 (read as UTC).
    Integer GetUniqIDAt(Int64 aLocalSeconds) const;

    TBaseCatalogClient *CatalogClient() const { return FCatalogClient; }
    Integer ID() const { return FID; }
    Integer ImageIndex() const { return FImageIndex; }
    void SetImageIndex(Integer aValue) { FImageIndex = aValue; }
    TBaseElementClass ElementCalss() const { return FElementCalss; }
    void SetElementCalss(TBaseElementClass aValue) { FElementCalss = aValue; }
    const QString &CatName() const { return FName; }
    void SetCatName(const QString &aValue) { FName = aValue; }
    Integer Priority() const { return FPriority; }
    void SetPriority(Integer aValue) { FPriority = aValue; }
    TStyleObj *MainOrgStyle() const { return FMainOrgStyle.get(); }
    const TElementPtrList &ChangedList() const { return FChangedElementList; }
    // Whether an element of this catalogue is on its changed list (of the notice under way
    // during RM_CATALOG_CHANGED): its mark, not a walk over a list that may hold every element.
    bool IsOnChangedList(const TBaseElement *aElement) const;
    // Gives back the room the element list grew beyond its elements (after a load).
    void ReleaseSpareRoom();
    // Makes room at once for aMore elements more (and as many entries on the changed list),
    // before a long batch adds them: a list of a million grown by doubling as the batch went
    // copied itself and touched fresh memory in the middle of one slice of the batch.
    void ReserveRoom(int aMore);
    // An element of this catalogue has been given a list of children: ReleaseSpareRoom walks
    // the elements for such lists only in a catalogue that has one (the million people of a
    // catalogue have none, and a walk over them costs the main thread milliseconds).
    void NoteChildList() { FHasChildLists = true; }
    // How many elements the element list holds room for.
    int RoomForElements() const { return static_cast<int>(FElList.capacity()); }
    TNotifyCashStoredList OnChangeEvent;

private:
    // Index of the element with the id, or where it would go (aFound false).
    int IndexOfID(Integer aID, bool &aFound) const;
    TBaseElement *NewElement(Integer aID);
    void InsertAt(int aAt, std::unique_ptr<TBaseElement> aElement);

    TBaseCatalogClient *FCatalogClient;
    Integer FID;
    Integer FImageIndex = -1;
    TBaseElementClass FElementCalss;
    QString FName;
    Integer FPriority = 0;
    std::unique_ptr<TStyleObj> FMainOrgStyle;
    // Owned, sorted by element id. A search bisects on the id itself, so it needs no shared
    // key object and may run inside another search.
    std::vector<std::unique_ptr<TBaseElement>> FElList;
    // The ids of FElList, in the same order: a search reads neighbouring integers instead of
    // visiting an element object (a cache miss each on a large catalogue) per step.
    std::vector<Integer> FIds;
    TElementPtrList FChangedElementList;
    // The mark this catalogue's elements carry while they are on FChangedElementList.
    quint32 FNoticeMark;
    int FUpdateCount = 0;
    bool FHasChildLists = false;
};
