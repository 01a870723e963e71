#include "ZUD/Catalog/BaseCatalog.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "platform/SysUtils.h"

#include <QDateTime>

#include <algorithm>
#include <atomic>

const Integer CatalogIDValues[kCatalogIDCount] = {
    kUsersCatalogID,  10, 1,  3,  6,  4,  5,  7,  8,  9,  13, 11, 14, 19, 20, 21, 22, 26, 27, 28, 29, 30, 40, 41, 33,
    31, 32, 46, 47, 48, 49, 36, 38, 37, 39, 15, 16, 17, 18, 23, 24, 50, 51, 52, 53, 54, 55, 56, 57, 58,
};

namespace {

// Marks of change notices, unique in the process: an element carries the mark of the notice
// that lists it, and a notice sent gives its catalogue a new mark, so that no element
// needs to be visited to take it off the list.
quint32 NextCatalogNoticeMark()
{
    // static: process-wide (an id: catalogues of every client and set share the marks' space)
    static std::atomic<quint32> last{0};
    quint32 mark = ++last;
    if (mark == 0) // after four billion notices: 0 is the mark of no notice
        mark = ++last;
    return mark;
}

} // namespace

TBaseCatalog::TBaseCatalog(TBaseCatalogClient *aCatalogClient, Integer aID)
    : FCatalogClient(aCatalogClient), FID(aID), FElementCalss(&NewElementOf<TBaseElement>), FNoticeMark(NextCatalogNoticeMark())
{
}

TBaseCatalog::~TBaseCatalog() = default;

TBaseElementClass TBaseCatalog::GetElementClass() const
{
    return FElementCalss ? FElementCalss : &NewElementOf<TBaseElement>;
}

QString TBaseCatalog::GetElementKeyStr(const TBaseElement *aElement) const
{
    return aElement ? QString::number(aElement->ElID()) : QString();
}

TBaseElement *TBaseCatalog::GetElementByKeyStr(const QString &aKey)
{
    bool ok = false;
    const int id = aKey.toInt(&ok);
    return ok ? GetElementByID(id) : nullptr;
}

void TBaseCatalog::SearchElements(TElementPtrList &, const QString &) {}

int TBaseCatalog::IndexOfID(Integer aID, bool &aFound) const
{
    const size_t n = FIds.size();
    auto first = FIds.begin(), last = FIds.end();
    if (n > 64) {
        // Ids are mostly dense: the place the id would have among evenly spread ids is
        // checked first, with a few ids either side, and the whole list is bisected only
        // when the guess misses.
        const Integer lo = FIds.front(), hi = FIds.back();
        if (aID > lo && aID < hi) {
            constexpr size_t kGuessReach = 16;
            const size_t guess = static_cast<size_t>((static_cast<double>(aID) - lo) / (static_cast<double>(hi) - lo) * static_cast<double>(n - 1));
            const size_t from = guess > kGuessReach ? guess - kGuessReach : 0;
            const size_t to = std::min(n, guess + kGuessReach + 1);
            if (FIds[from] < aID && FIds[to - 1] >= aID) {
                first = FIds.begin() + static_cast<std::ptrdiff_t>(from);
                last = FIds.begin() + static_cast<std::ptrdiff_t>(to);
            }
        }
    }
    auto it = std::lower_bound(first, last, aID);
    aFound = it != FIds.end() && *it == aID;
    return static_cast<int>(it - FIds.begin());
}

void TBaseCatalog::InsertAt(int aAt, std::unique_ptr<TBaseElement> aElement)
{
    FIds.insert(FIds.begin() + aAt, aElement->ElID());
    FElList.insert(FElList.begin() + aAt, std::move(aElement));
}

TBaseElement *TBaseCatalog::NewElement(Integer aID)
{
    return GetElementClass()(this, aID);
}

TBaseElement *TBaseCatalog::AddElement(Integer aID, const QString &aName, const QString &aContent, Integer aState)
{
    // Stored and received elements mostly come in id order: then the new one goes last
    // without a search.
    bool found = false;
    const int at = FIds.empty() || FIds.back() < aID ? CountElements() : IndexOfID(aID, found);
    TBaseElement *el;
    if (found) {
        el = FElList[at].get();
        TElementStates s = el->States();
        s.Exclude(esIsUnknown);
        el->SetStates(s);
    } else {
        std::unique_ptr<TBaseElement> fresh(NewElement(aID));
        el = fresh.get();
        InsertAt(at, std::move(fresh));
    }
    el->Init(aName, aContent, aState);
    DoChangeElement(el);
    return el;
}

TBaseElement *TBaseCatalog::EnsureElementByID(Integer aElID, const QString &aDefName, TElementState aUnknownState)
{
    if (aElID == 0)
        return nullptr;
    bool found = false;
    const int at = IndexOfID(aElID, found);
    if (found)
        return FElList[at].get();
    std::unique_ptr<TBaseElement> fresh(NewElement(aElID));
    TBaseElement *el = fresh.get();
    el->SetElName(aDefName.isEmpty() ? Format(QStringLiteral("Неизвестный %d"), {aElID}) : aDefName);
    TElementStates s = el->States();
    s.Include(aUnknownState);
    el->SetStates(s);
    InsertAt(at, std::move(fresh));
    if (FCatalogClient && FCatalogClient->OnUnknownElement) {
        try {
            FCatalogClient->OnUnknownElement(el);
        } catch (...) {
            LogException(QStringLiteral("TBaseCatalog.EnsureElementByID"), std::current_exception());
        }
    }
    return el;
}

TBaseElement *TBaseCatalog::GetElementByID(Integer aID, TBaseElement *aLastElement) const
{
    if (aID == 0)
        return nullptr;
    if (aLastElement && aLastElement->ElID() == aID && aLastElement->Catalog() == this)
        return aLastElement;
    bool found = false;
    const int at = IndexOfID(aID, found);
    return found ? FElList[at].get() : nullptr;
}

TBaseElement *TBaseCatalog::GetElementByName(const QString &aElName) const
{
    for (const auto &e : FElList)
        if (e->ElName() == aElName && !e->IsDeleted())
            return e.get();
    return nullptr;
}

TBaseElement *TBaseCatalog::GetElementByIndex(int Index) const
{
    if (Index < 0 || Index >= CountElements())
        throw EListError(Format(QStringLiteral("List index out of bounds (%d)"), {Index}));
    return FElList[Index].get();
}

void TBaseCatalog::CopyElements(TElementPtrList &aList) const
{
    aList.clear();
    aList.reserve(CountElements());
    for (const auto &e : FElList)
        aList.append(e.get());
}

void TBaseCatalog::EndUpdate()
{
    --FUpdateCount;
    if (FUpdateCount <= 0) {
        FUpdateCount = 0;
        NotifyChangedElements();
    }
}

void TBaseCatalog::DoChangeElement(TBaseElement *aElement)
{
    if (aElement) {
        if (aElement->Catalog() == this) {
            if (aElement->FNoticeMark != FNoticeMark) {
                aElement->FNoticeMark = FNoticeMark;
                FChangedElementList.append(aElement);
            }
        } else if (!FChangedElementList.contains(aElement)) {
            // An element of another catalogue carries that one's mark.
            FChangedElementList.append(aElement);
        }
    }
    if (FUpdateCount == 0)
        NotifyChangedElements();
}

bool TBaseCatalog::IsOnChangedList(const TBaseElement *aElement) const
{
    if (!aElement)
        return false;
    if (aElement->Catalog() == this)
        return aElement->FNoticeMark == FNoticeMark;
    return FChangedElementList.contains(const_cast<TBaseElement *>(aElement));
}

void TBaseCatalog::NotifyChangedElements()
{
    if (FChangedElementList.isEmpty())
        return;
    try {
        SendKYTMessage(RM_CATALOG_CHANGED, static_cast<WPARAM>(FID), reinterpret_cast<LPARAM>(&FChangedElementList));
        if (OnChangeEvent)
            OnChangeEvent(this, &FChangedElementList);
        // The list of a load's notice may hold every element: its room goes back.
        if (FChangedElementList.capacity() > 1024)
            FChangedElementList = TElementPtrList();
        else
            FChangedElementList.clear();
        FNoticeMark = NextCatalogNoticeMark();
    } catch (...) {
        LogException(QStringLiteral("TBaseCatalog.NotifyChangedElements"), std::current_exception());
    }
}

bool TBaseCatalog::InsertElementQuietly(std::unique_ptr<TBaseElement> aElement)
{
    if (!aElement)
        return false;
    bool found = false;
    const Integer id = aElement->ElID();
    const int at = FIds.empty() || FIds.back() < id ? CountElements() : IndexOfID(id, found);
    if (found)
        return false;
    InsertAt(at, std::move(aElement));
    return true;
}

void TBaseCatalog::ReleaseSpareRoom()
{
    // Room made ahead for a load is about what it filled: a list is copied to a block of its
    // size (8 MB for a million elements, on fresh pages) only when an eighth or more is spare.
    if (FElList.capacity() - FElList.size() >= FElList.size() / 8 + 16) {
        FElList.shrink_to_fit();
        FIds.shrink_to_fit();
    }
    // A list cleared keeps its block: after a load it would hold room for every element. A
    // list still waiting to be told is let go of once told (a long one is not copied here).
    if (FChangedElementList.isEmpty())
        FChangedElementList.squeeze();
    // Children lists grew by doubling as the links came in.
    if (FHasChildLists)
        for (const auto &e : FElList)
            if (e->FRare && e->FRare->Childs)
                e->FRare->Childs->squeeze();
}

void TBaseCatalog::ReserveRoom(int aMore)
{
    if (aMore <= 0)
        return;
    const size_t want = FElList.size() + static_cast<size_t>(aMore);
    if (FElList.capacity() < want)
        FElList.reserve(want);
    if (FIds.capacity() < want)
        FIds.reserve(want);
    const qsizetype changed = FChangedElementList.size() + aMore;
    if (FChangedElementList.capacity() < changed)
        FChangedElementList.reserve(changed);
}

void TBaseCatalog::CreateMainOrgStyleObj()
{
    auto style = std::make_unique<TStyleObj>();
    style->CatStyle.FontStylePresent = true;
    style->CatStyle.FontStyles = 1u << sfsBold;
    FMainOrgStyle = std::move(style);
}

Integer TBaseCatalog::GetUniqID() const
{
    const QDateTime now = QDateTime::currentDateTime();
    QDateTime asUtc(now.date(), now.time(), Qt::UTC);
    return GetUniqIDAt(asUtc.toSecsSinceEpoch());
}

Integer TBaseCatalog::GetUniqIDAt(Int64 aLocalSeconds) const
{
    Int64 t = aLocalSeconds;
    if (t > 1257022800)
        t -= 1257022800;
    for (Int64 candidate = t;; ++candidate) {
        Int64 folded = candidate;
        while (folded >= (Int64(1) << 31))
            folded -= 2147483647;
        while (folded < 0)
            folded += 2147483647;
        if (folded > 1000 && !GetElementByID(static_cast<Integer>(folded)))
            return static_cast<Integer>(folded);
    }
}
