/*
 * Edits the favourites and recent lists in place, turns lists into text and back, orders elements
 * for trees and picks the stored changes a view needs. The functions keep no state between calls;
 * the lists belong to the callers. The three that edit lists log an exception instead of passing
 * it on. The tree order exists twice, in CompareElementsForTree and in ElementSortKey with
 * CaseFoldedKey, so a change to one has to be made in the other.
 */
#include "ZUD/CatalogViews/Data/CatElementLists.h"

#include "SDK/Log.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogStoreOps.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogFinance.h"
#include "platform/Classes.h"
#include "platform/Thread.h"

#include <algorithm>

TCommandElement::TCommandElement(Integer aID, const QString &aName) : TBaseElement(nullptr, aID)
{
    SetElName(aName);
}

void SetElementAsLastOpened(TElementPtrList *aList, TBaseElement *aElement)
{
    try {
        if (!aList || !aElement || aElement->CatID() <= 0)
            return;
        // Taking the old entry out first makes a reopened element move to the front instead of
        // appearing twice.
        aList->removeAll(aElement);
        aList->prepend(aElement);
        const Integer catID = aElement->CatID();
        int seen = 0;
        for (qsizetype i = 0; i < aList->size();) {
            // Only entries of this catalogue raise seen, so after ten others the oldest counts as
            // 11 and is dropped. The index stays put on a removal because the next entry slides
            // into its place.
            if (aList->at(i)->CatID() == catID && ++seen > kHotElementsPerCatalog) {
                aList->removeAt(i);
                continue;
            }
            ++i;
        }
    } catch (...) {
        LogException(QStringLiteral("SetElementAsLastOpened"), std::current_exception());
    }
}

void AddElementToOwnList(TElementPtrList &aList, TBaseElement *aElement)
{
    try {
        if (!aElement)
            return;
        const qsizetype at = aList.indexOf(aElement);
        if (at < 0)
            aList.append(aElement);
        else
            aList.move(at, 0);
    } catch (...) {
        LogException(QStringLiteral("AddElementToOwnList"), std::current_exception());
    }
}

void ProcessChangingOwnList(TElementPtrList &aOwnList, TElementPtrList &aStartList, TElementPtrList &aNewList)
{
    try {
        const TLogClass threads = LogClassOf<TThread>();
        Log(QStringLiteral("TBaseCatContainer.ProcessChangingOwnList start before 1st while"), 0, threads);
        // Everything before position has been placed by this loop. With own A,B,C, start A,C and
        // new C,E: C moves to the front (C,A,B), E goes in at 1 (C,E,A,B), and A, left over in the
        // start list, is removed below, giving C,E,B.
        qsizetype position = 0;
        while (!aNewList.isEmpty()) {
            TBaseElement *x = aNewList.takeFirst();
            const qsizetype at = aOwnList.indexOf(x);
            if (at < 0) {
                aOwnList.insert(std::min(position, aOwnList.size()), x);
                ++position;
            } else if (at < position) {
                // Found in the part already placed, so it is a repeat in aNewList: it stays where
                // it is and the next element goes right behind it.
                position = at + 1;
            } else {
                aOwnList.move(at, position);
                ++position;
            }
            aStartList.removeAll(x);
        }
        Log(QStringLiteral("TBaseCatContainer.ProcessChangingOwnList after 1st while"), 0, threads);
        // The loop above took each element it placed out of aStartList, so what remains was
        // deselected.
        while (!aStartList.isEmpty())
            aOwnList.removeAll(aStartList.takeFirst());
        Log(QStringLiteral("TBaseCatContainer.ProcessChangingOwnList after 2nd while ended"), 0, threads);
    } catch (...) {
        LogException(QStringLiteral("ProcessChangingOwnList"), std::current_exception());
    }
}

QString ElementListToStr(const TElementPtrList &aList)
{
    if (aList.isEmpty())
        return QString();
    return GetElementRefsStr(&aList, QLatin1Char(','));
}

void ElementListFromStr(TBaseCatalogClient *aClient, const QString &aText, TElementPtrList &aList)
{
    if (!aClient)
        return;
    aList.clear();
    // Each reference is made in memory when missing (a placeholder until the catalogue
    // knows it), so a list read before the catalogue loaded keeps its entries.
    for (const QString &item : aText.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (TBaseElement *el = aClient->ExtractElementFromStr(item.trimmed(), true); el && !aList.contains(el))
            aList.append(el);
}

std::u32string CaseFoldedKey(QStringView aText)
{
    std::u32string key(static_cast<size_t>(aText.size()), U'\0');
    char16_t last = 0;
    for (qsizetype i = 0; i < aText.size(); ++i) {
        const char16_t unit = aText[i].unicode();
        char32_t code = unit;
        if (unit < 0x80) {
            key[static_cast<size_t>(i)] = unit >= u'A' && unit <= u'Z' ? code + 32 : code;
            last = unit;
            continue;
        }
        // The high half keeps its own value and the low half carries the folded character: D801
        // DC00 (U+10400) gives D801, then U+10428. The key thus has one entry per unit and the
        // text's length.
        if (QChar::isLowSurrogate(code) && QChar::isHighSurrogate(last))
            code = QChar::surrogateToUcs4(last, unit);
        last = unit;
        key[static_cast<size_t>(i)] = QChar::toCaseFolded(code);
    }
    return key;
}

int CompareElementsForTree(const TBaseElement *A, const TBaseElement *B)
{
    if (!A || !B)
        return 0;
    const TBaseCatalog *catA = A->Catalog();
    const TBaseCatalog *catB = B->Catalog();
    if (catA && catB && catA->Priority() != catB->Priority())
        return catA->Priority() > catB->Priority() ? -1 : 1;
    // Names are compared only when this gives 0.
    if (const int byPriority = A->compareByPriorityWith(B))
        return byPriority;
    return QString::compare(A->ViewName(), B->ViewName(), Qt::CaseInsensitive);
}

bool ElementSortKey(const TBaseElement *aElement, TElementSortKey &aKey)
{
    const TBaseCatalog *catalog = aElement ? aElement->Catalog() : nullptr;
    // Securities also order by their kind among themselves, which no rank of their own says.
    if (!catalog || dynamic_cast<const TStockElement *>(aElement))
        return false;
    // Higher priorities first: the ranks ascend.
    aKey.CatalogRank = -qint64(catalog->Priority());
    // Widened before negating, so the lowest 32-bit value cannot overflow; priority 5 becomes -5
    // and sorts before -2.
    aKey.ElementRank = -qint64(aElement->Priority());
    aKey.Text = CaseFoldedKey(aElement->ViewName());
    return true;
}

bool GetIsInOrgOrSectionWithID(Integer aID, const TBaseElement *aElement)
{
    if (!aElement)
        return false;
    for (int i = 0; i < aElement->ParentsCount(); ++i) {
        const TBaseElement *p = aElement->GetParentByIndex(i);
        // The element id alone is not enough: a parent with the same id in another catalogue does
        // not count.
        if (p && p->ElID() == aID && (p->CatID() == 1 || p->CatID() == 10))
            return true;
    }
    return false;
}

void FilterStoreBatch(const TList &aBatch, const std::vector<Integer> &aFilter, std::vector<void *> &aOut)
{
    aOut.clear();
    const auto listed = [&aFilter](Integer aCatID) { return std::find(aFilter.begin(), aFilter.end(), aCatID) != aFilter.end(); };
    for (int i = 0; i < aBatch.Count(); ++i) {
        // A cast from void* adjusts nothing, so the batch must hold pointers stored as
        // TCustomCatalogStoreObject; aOut receives the same base pointers, in batch order.
        auto *o = static_cast<TCustomCatalogStoreObject *>(aBatch.Get(i));
        if (!o)
            continue;
        if (auto *el = dynamic_cast<TElementStoreObject *>(o)) {
            if (listed(el->ElCatID()))
                aOut.push_back(o);
        } else if (auto *link = dynamic_cast<TLinkStoreObject *>(o)) {
            // One listed end is enough: a link between catalogues 1 and 10 passes a filter of 10
            // alone.
            if (listed(link->ElCatID1()) || listed(link->ElCatID2()))
                aOut.push_back(o);
        }
    }
}
