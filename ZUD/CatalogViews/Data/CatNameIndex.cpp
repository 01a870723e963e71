#include "ZUD/CatalogViews/Data/CatNameIndex.h"

#include "SDK/Log.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogFinance.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <typeinfo>
#include <utility>

namespace {

// The marks that open the names of a row: the view name first (it opens the row), then
// nick, e-mail and id, then the own name where it differs. A name's own units below
// kCatNameLastMark are kept as U+FFFD, so a mark always opens a name.
constexpr char16_t kCatNameViewMark = 1;
constexpr char16_t kCatNameFieldMark = 2;
constexpr char16_t kCatNameOwnMark = 3;
constexpr char16_t kCatNameLastMark = 3;

char16_t CatNameUnit(char16_t aFolded)
{
    return aFolded <= kCatNameLastMark ? char16_t(0xFFFD) : aFolded;
}

bool HoldsCatNameMark(QStringView aText)
{
    return std::any_of(aText.begin(), aText.end(), [](QChar c) { return c.unicode() <= kCatNameLastMark; });
}

// A unit's place in the order of characters: a surrogate (half of a character above the
// first plane) after every other unit, as its character comes after theirs.
char16_t CatNameOrderUnit(char16_t aUnit)
{
    if (aUnit < 0xD800)
        return aUnit;
    return aUnit >= 0xE000 ? char16_t(aUnit - 0x800) : char16_t(aUnit + 0x2000);
}

void AppendFolded(std::u16string &aText, QStringView aValue)
{
    for (QChar c : aValue)
        aText.push_back(CatNameUnit(FoldSearchChar(c.unicode())));
}

// Whether the own name, folded, is the folded view name.
bool SameFolded(QStringView aName, QStringView aFoldedView)
{
    if (aName.size() != aFoldedView.size())
        return false;
    for (qsizetype i = 0; i < aName.size(); ++i)
        if (CatNameUnit(FoldSearchChar(aName[i].unicode())) != aFoldedView[i].unicode())
            return false;
    return true;
}

} // namespace

// What an element's class tells: whether it is a person (with a nick and an e-mail), and
// whether catalogue trees order it by ranks and name (securities also by their kind, which
// only their compare knows: see ElementSortKey). A list meets few classes many thousand
// times each, so the answers are kept per class.
class TCatNameClasses
{
public:
    struct TKind
    {
        bool User = false;
        bool Ranked = false;
    };
    TKind KindOf(const TBaseElement *aElement)
    {
        const std::type_info *type = &typeid(*aElement);
        for (const auto &[known, kind] : FClasses)
            if (*known == *type)
                return kind;
        const TKind kind{dynamic_cast<const TUserElement *>(aElement) != nullptr,
                         dynamic_cast<const TStockElement *>(aElement) == nullptr};
        FClasses.emplace_back(type, kind);
        return kind;
    }

private:
    std::vector<std::pair<const std::type_info *, TKind>> FClasses;
};

std::shared_ptr<const TCatNameIndex> TCatNameIndex::Make(const TElementPtrList &aList)
{
    TCatNameIndexMaker maker(aList);
    maker.Continue(nullptr);
    return maker.Take();
}

// ---------------------------------------------------------------- TCatNameIndexMaker

TCatNameIndexMaker::TCatNameIndexMaker(const TElementPtrList &aList)
    : FIndex(std::make_shared<TCatNameIndex>()), FClasses(std::make_unique<TCatNameClasses>())
{
    FIndex->FElements = aList;
    const auto rows = static_cast<size_t>(aList.size());
    FIndex->FStarts.reserve(rows + 1);
    FIndex->FViewEnds.reserve(rows);
    FIndex->FText.reserve(rows * 32);
    FIndex->FRanks.reserve(rows);
}

TCatNameIndexMaker::~TCatNameIndexMaker() = default;

bool TCatNameIndexMaker::Continue(const QDeadlineTimer *aDeadline)
{
    if (FDone)
        return true;
    const TElementPtrList &list = FIndex->FElements;
    // The elements of a long list lie far apart in memory, and so do their names: each is
    // asked of memory some rows ahead (the element first, then what it points to), instead
    // of one miss after another.
    constexpr qsizetype kElementAhead = 16, kNamesAhead = 8;
    // Each call reads some rows, so that a fill whose slices all run late still ends.
    for (qsizetype read = 0; FNext < list.size(); ++FNext, ++read) {
        if (aDeadline && read > 0 && read % kRowsBetweenLooks == 0 && aDeadline->hasExpired())
            return false;
        if (FNext + kElementAhead < list.size())
            if (const TBaseElement *ahead = list[FNext + kElementAhead]) {
                __builtin_prefetch(ahead);
                __builtin_prefetch(reinterpret_cast<const char *>(ahead) + 64);
            }
        if (FNext + kNamesAhead < list.size())
            if (const TBaseElement *ahead = list[FNext + kNamesAhead]) {
                ahead->FetchFoldedViewName();
                __builtin_prefetch(ahead->ElName().constData());
            }
        AddRow(FNext);
        // The text's block is reserved from a guess; once some rows tell how long they are,
        // it is made as large as the whole list needs, so that it is not copied to a larger
        // one late in the list (a copy of tens of megabytes in one slice).
        if (FNext + 1 == kRowsToMeasure && list.size() > kRowsToMeasure) {
            std::u16string &text = FIndex->FText;
            const size_t need = text.size() / kRowsToMeasure * static_cast<size_t>(list.size()) * 5 / 4;
            if (need > text.capacity())
                text.reserve(need);
        }
    }
    FIndex->FStarts.push_back(static_cast<quint32>(FIndex->FText.size()));
    if (!FIndex->FOwnStarts.empty())
        FIndex->FOwnStarts.resize(static_cast<size_t>(list.size()), 0);
    FDone = true;
    return true;
}

std::shared_ptr<const TCatNameIndex> TCatNameIndexMaker::Take()
{
    if (!FDone)
        return nullptr;
    return std::move(FIndex);
}

void TCatNameIndexMaker::AddRow(qsizetype aRow)
{
    TCatNameIndex &index = *FIndex;
    std::u16string &text = index.FText;
    std::vector<quint32> &starts = index.FStarts;
    // Read through a const view: the list is shared with the view's, and writing access would
    // copy all of it.
    TBaseElement *e = std::as_const(index.FElements)[aRow];
    starts.push_back(static_cast<quint32>(text.size()));
    text.push_back(kCatNameViewMark);
    if (!e) {
        index.FViewEnds.push_back(static_cast<quint32>(text.size()));
        index.FRanks.emplace_back();
        return;
    }
    ++index.FNamedRows;
    const TCatNameClasses::TKind kind = FClasses->KindOf(e);
    // Higher priorities first: the ranks ascend.
    const TBaseCatalog *catalog = e->Catalog();
    index.FRanks.push_back({catalog ? -catalog->Priority() : 0, -e->Priority(), catalog && kind.Ranked});
    const QStringView view = e->FoldedViewName();
    const size_t viewAt = text.size();
    for (QChar c : view)
        text.push_back(CatNameUnit(c.unicode()));
    index.FViewEnds.push_back(static_cast<quint32>(text.size()));
    text.push_back(kCatNameFieldMark);
    const TUserElement *user = kind.User ? static_cast<const TUserElement *>(e) : nullptr;
    const QStringView folded(text.data() + viewAt, static_cast<qsizetype>(index.FViewEnds.back() - viewAt));
    const bool ownIsView = SameFolded(e->ElName(), folded);
    if (user) {
        // A nick that is the own name, itself the view name, matches where the view does.
        const QStringView nick = user->TraderNickIn(FBuffer);
        if (!(ownIsView && nick.constData() == e->ElName().constData() && nick.size() == e->ElName().size()))
            AppendFolded(text, nick);
    }
    text.push_back(kCatNameFieldMark);
    if (user)
        AppendFolded(text, user->EMailIn(FBuffer));
    text.push_back(kCatNameFieldMark);
    char digits[16];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, e->ElID());
    for (const char *d = digits; ec == std::errc() && d < end; ++d)
        text.push_back(static_cast<char16_t>(*d));
    if (!ownIsView) {
        text.push_back(kCatNameOwnMark);
        index.FOwnStarts.resize(starts.size(), 0);
        index.FOwnStarts.back() = static_cast<quint32>(text.size());
        AppendFolded(text, e->ElName());
    }
}

// ---------------------------------------------------------------- TCatNameIndex

std::shared_ptr<const TCatNameIndex> TCatNameIndex::Sorted() const
{
    const qsizetype n = Count();
    std::vector<quint32> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [this](quint32 a, quint32 b) {
        const bool namedA = FElements[a] != nullptr, namedB = FElements[b] != nullptr;
        if (!namedA || !namedB)
            return namedA && !namedB;
        return CompareKeys(ViewKey(a), ViewKey(b)) < 0;
    });
    auto sorted = std::make_shared<TCatNameIndex>();
    sorted->FSorted = true;
    sorted->FNamedRows = FNamedRows;
    sorted->FElements.reserve(n);
    sorted->FStarts.reserve(static_cast<size_t>(n) + 1);
    sorted->FViewEnds.reserve(static_cast<size_t>(n));
    sorted->FText.reserve(FText.size());
    sorted->FRanks.reserve(static_cast<size_t>(n));
    if (!FOwnStarts.empty())
        sorted->FOwnStarts.reserve(static_cast<size_t>(n));
    for (quint32 row : order) {
        sorted->FRanks.push_back(FRanks[row]);
        const quint32 from = FStarts[row], to = FStarts[row + 1];
        const auto at = static_cast<quint32>(sorted->FText.size());
        sorted->FElements.append(FElements[row]);
        sorted->FStarts.push_back(at);
        sorted->FViewEnds.push_back(at + (FViewEnds[row] - from));
        if (!FOwnStarts.empty())
            sorted->FOwnStarts.push_back(FOwnStarts[row] ? at + (FOwnStarts[row] - from) : 0);
        sorted->FText.append(FText, from, to - from);
    }
    sorted->FStarts.push_back(static_cast<quint32>(sorted->FText.size()));
    sorted->MakeTreeOrders();
    return sorted;
}

void TCatNameIndex::MakeTreeOrders()
{
    // The rows are in name order: the ranks first, then the row, give the trees' order.
    std::vector<quint32> rows;
    rows.reserve(FRanks.size());
    for (size_t row = 0; row < FRanks.size(); ++row)
        if (FRanks[row].Keyed)
            rows.push_back(static_cast<quint32>(row));
    std::stable_sort(rows.begin(), rows.end(), [this](quint32 a, quint32 b) {
        const TTreeRanks &x = FRanks[a], &y = FRanks[b];
        return x.Catalog != y.Catalog ? x.Catalog < y.Catalog : x.Element < y.Element;
    });
    FTreeOrders.assign(FRanks.size(), -1);
    for (size_t place = 0; place < rows.size(); ++place)
        FTreeOrders[rows[place]] = static_cast<qint32>(place);
}

QStringView TCatNameIndex::ViewKey(qsizetype aRow) const
{
    const quint32 from = FStarts[static_cast<size_t>(aRow)] + 1;
    return QStringView(FText.data() + from, static_cast<qsizetype>(FViewEnds[static_cast<size_t>(aRow)] - from));
}

int TCatNameIndex::CompareKeys(QStringView aLeft, QStringView aRight)
{
    const qsizetype n = std::min(aLeft.size(), aRight.size());
    const char16_t *a = aLeft.utf16(), *b = aRight.utf16();
    for (qsizetype i = 0; i < n; ++i)
        if (a[i] != b[i])
            return CatNameOrderUnit(a[i]) < CatNameOrderUnit(b[i]) ? -1 : 1;
    return aLeft.size() < aRight.size() ? -1 : aLeft.size() > aRight.size() ? 1 : 0;
}

qsizetype TCatNameIndex::FindExact(QStringView aFolded) const
{
    if (HoldsCatNameMark(aFolded))
        return -1;
    qsizetype found = -1;
    if (FSorted) {
        const qsizetype row = FirstViewNotBefore(aFolded);
        if (row < FNamedRows && ViewKey(row) == aFolded)
            found = row;
    } else {
        for (qsizetype row = 0; row < Count() && found < 0; ++row)
            if (FViewEnds[static_cast<size_t>(row)] - FStarts[static_cast<size_t>(row)] - 1 == quint32(aFolded.size()) &&
                ViewKey(row) == aFolded)
                found = row;
    }
    // Own names that differ from the view name, in their rows' order (the own name ends
    // its row).
    // (No own names kept when every own name is its view name.)
    const qsizetype own = static_cast<qsizetype>(FOwnStarts.size());
    const qsizetype limit = found < 0 ? own : std::min(found, own);
    for (qsizetype row = 0; row < limit; ++row)
        if (const quint32 at = FOwnStarts[static_cast<size_t>(row)];
            at && FStarts[static_cast<size_t>(row) + 1] - at == quint32(aFolded.size()) &&
            QStringView(FText.data() + at, aFolded.size()) == aFolded)
            return row;
    return found;
}

qsizetype TCatNameIndex::FindViewPrefix(QStringView aFolded) const
{
    if (HoldsCatNameMark(aFolded))
        return -1;
    if (FSorted) {
        const qsizetype row = FirstViewNotBefore(aFolded);
        return row < FNamedRows && ViewKey(row).startsWith(aFolded) ? row : -1;
    }
    for (qsizetype row = 0; row < Count(); ++row)
        if (FElements[row] && ViewKey(row).startsWith(aFolded))
            return row;
    return -1;
}

qsizetype TCatNameIndex::FirstViewNotBefore(QStringView aFolded) const
{
    qsizetype low = 0, high = FNamedRows;
    while (low < high) {
        const qsizetype mid = low + (high - low) / 2;
        if (CompareKeys(ViewKey(mid), aFolded) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

qsizetype TCatNameIndex::RowAt(qsizetype aPos) const
{
    const auto it = std::upper_bound(FStarts.begin(), FStarts.end() - 1, static_cast<quint32>(aPos));
    return (it - FStarts.begin()) - 1;
}

char16_t TCatNameIndex::FieldAt(qsizetype aPos) const
{
    for (qsizetype i = aPos - 1; i >= 0; --i)
        if (FText[static_cast<size_t>(i)] <= kCatNameLastMark)
            return FText[static_cast<size_t>(i)];
    return 0;
}

qsizetype TCatNameIndex::RowEnd(qsizetype aRow) const
{
    return FStarts[static_cast<size_t>(aRow) + 1];
}

// ---------------------------------------------------------------- TScan

TCatNameIndex::TScan::TScan(const TCatNameIndex &aIndex, const TSearchMatcher &aMatcher)
    : FIndex(aIndex), FMatcher(aMatcher)
{
    FEveryRow = HoldsCatNameMark(aMatcher.Search()) || HoldsCatNameMark(aMatcher.Retyped());
}

qsizetype TCatNameIndex::TScan::Next()
{
    if (FEveryRow)
        return FRow < FIndex.Count() ? FRow++ : -1;
    const QStringView text(FIndex.FText.data(), static_cast<qsizetype>(FIndex.FText.size()));
    while (true) {
        const qsizetype at = FMatcher.IndexInFolded(text, FPos);
        if (at < 0)
            return -1;
        const char16_t field = FIndex.FieldAt(at);
        // A matcher from the start takes a name's first unit only; own names are not
        // matched as one types.
        const bool atStart = text[at - 1].unicode() <= kCatNameLastMark;
        if (field == kCatNameOwnMark || (FMatcher.PrefixOnly() && !atStart)) {
            FPos = at + 1;
            continue;
        }
        const qsizetype row = FIndex.RowAt(at);
        FPos = FIndex.RowEnd(row);
        return row;
    }
}

// ---------------------------------------------------------------- TCatNameSorter

TCatNameSorter::TCatNameSorter(TSortedEvent aOnSorted) : FOnSorted(std::move(aOnSorted)) {}

TCatNameSorter::~TCatNameSorter()
{
    FTaskGuard.Close();
    FLifetime.Close();
}

void TCatNameSorter::Sort(std::shared_ptr<const TCatNameIndex> aIndex)
{
    {
        std::lock_guard<std::mutex> g(FLock);
        FWaiting = std::move(aIndex);
        FWaitingNumber = ++FLastGiven;
    }
    FBusy = true;
    TOneQueue::ensureQueueBy(QStringLiteral("CatalogueNames"))->AddTask(FTaskGuard.Task(this, &TCatNameSorter::Run));
}

void TCatNameSorter::Release(std::shared_ptr<const TCatNameIndex> aIndex)
{
    if (!aIndex)
        return;
    {
        std::lock_guard<std::mutex> g(FLock);
        FReleasing.push_back(std::move(aIndex));
    }
    TOneQueue::ensureQueueBy(QStringLiteral("CatalogueNames"))->AddTask(FTaskGuard.Task(this, &TCatNameSorter::RunRelease));
}

void TCatNameSorter::RunRelease()
{
    std::vector<std::shared_ptr<const TCatNameIndex>> going;
    {
        std::lock_guard<std::mutex> g(FLock);
        going.swap(FReleasing);
    }
    // The indexes are freed here, on the queue's thread, as `going` ends.
}

void TCatNameSorter::Cancel()
{
    std::lock_guard<std::mutex> g(FLock);
    FWaiting.reset();
    ++FLastGiven;
    FBusy = false;
}

void TCatNameSorter::Run()
{
    std::shared_ptr<const TCatNameIndex> index;
    quint64 number = 0;
    {
        std::lock_guard<std::mutex> g(FLock);
        index = std::move(FWaiting);
        FWaiting.reset();
        number = FWaitingNumber;
    }
    if (!index)
        return;
    std::shared_ptr<const TCatNameIndex> sorted = index->Sorted();
    index.reset();
    RunOnMain(FLifetime, [this, sorted = std::move(sorted), number] {
        if (number != FLastGiven)
            return;
        FBusy = false;
        try {
            if (FOnSorted)
                FOnSorted(sorted);
        } catch (...) {
            LogException(QStringLiteral("TCatNameSorter.Sorted"), std::current_exception());
        }
    });
}
