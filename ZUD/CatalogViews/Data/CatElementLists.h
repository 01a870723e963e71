#pragma once
// The lists every catalogue picker shares and the rules on them, without widgets: the
// favourites (the user's own order) and the recently opened elements (most recent first,
// at most ten per catalogue), their texts ("cat:el" joined by ","), the command rows the
// pickers show as extra entries, the order of elements in catalogue trees, and which
// stored catalogue changes concern a view.
//
// The lists hold plain element pointers: elements live as long as the catalogue client.
// Main thread only.
#include "ZUD/Catalog/CatalogElement.h"

#include <memory>
#include <string>
#include <vector>

class TBaseCatalogClient;
class TList;

// A pseudo-element standing for a command inside a picker; it has no catalogue (id 0).
class TCommandElement : public TBaseElement
{
public:
    TCommandElement(Integer aID, const QString &aName);
};

// The ids of the command rows.
constexpr Integer kEditCommandID = 1;
constexpr Integer kHotElementsFolderCommandID = 3;
constexpr Integer kEmptyActualListCmdID = 4;

// The recent list keeps this many entries of each catalogue.
constexpr int kHotElementsPerCatalog = 10;

// Puts the element at the front of the recent list; each catalogue keeps its ten most
// recent entries, other catalogues' entries are not touched. Null, a missing list or an
// element without catalogue (a command) changes nothing. Never raises.
void SetElementAsLastOpened(TElementPtrList *aList, TBaseElement *aElement);
// Appends an element that is not in the favourites yet, moves one already there to the
// front. Never raises.
void AddElementToOwnList(TElementPtrList &aList, TBaseElement *aElement);
// Applies an edited favourites selection: the edited elements stand at the front in their
// new order, favourites outside the edit follow in their previous order, and what the edit
// started with but no longer holds is removed. Both lists are consumed.
void ProcessChangingOwnList(TElementPtrList &aOwnList, TElementPtrList &aStartList, TElementPtrList &aNewList);
// The text form of a list ("cat:el" joined by ","; empty for an empty list).
QString ElementListToStr(const TElementPtrList &aList);
// Replaces the list by the elements of a text form, each ensured in memory, in text order.
// Nothing happens without a client.
void ElementListFromStr(TBaseCatalogClient *aClient, const QString &aText, TElementPtrList &aList);

// A text in the form QString::compare(..., Qt::CaseInsensitive) compares: each UTF-16 unit
// case-folded as it does (the low half of a pair as the whole character), so that two such
// keys compare as their texts do, unit by unit and then by length, with no folding left to do.
std::u32string CaseFoldedKey(QStringView aText);

// The element order of catalogue trees: the catalogue of higher priority first, then the
// elements' own priority, then the view names ignoring case. Null compares equal.
int CompareElementsForTree(const TBaseElement *A, const TBaseElement *B);
// The same order as a key to sort many elements by: the ranks ascending, then the folded
// texts. None (false) for a null element, one without a catalogue or a security, which only
// the compare orders.
struct TElementSortKey
{
    qint64 CatalogRank = 0;
    qint64 ElementRank = 0;
    std::u32string Text;
};
bool ElementSortKey(const TBaseElement *aElement, TElementSortKey &aKey);
// True when one of the element's parents has that element id and lies in the organisations
// (1) or sections (10) catalogue.
bool GetIsInOrgOrSectionWithID(Integer aID, const TBaseElement *aElement);

// The part of a batch of stored catalogue changes (TCustomCatalogStoreObject pointers) that
// concerns a view filtering aFilter: element rows of a listed catalogue, links with either
// end in one. The objects are not owned.
void FilterStoreBatch(const TList &aBatch, const std::vector<Integer> &aFilter, std::vector<void *> &aOut);
