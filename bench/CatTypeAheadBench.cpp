// The catalogue edit's type-ahead over 20 000 users as its search box runs it: a surname typed
// letter by letter, each text matched in either keyboard layout (from the start for the first
// letter, anywhere after it) against every name, nick and e-mail until 100 entries are found,
// over the name index the edit keeps in name order ("ours"), against a plain loop over the
// same rows in the same order whose view names, nicks and e-mails are kept case-folded beside
// them, giving the same entries ("baseline", checked against ours before it is timed). Every
// text matches: the lists fill.
#include "SDK/Controls/PopupListbox.h"
#include "SDK/KYTHandler.h"
#include "SDK/KeyboardLayout.h"
#include "bench/BenchPeople.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/CatalogViews/CatEdit.h"
#include "ZUD/CatalogViews/Data/CatNameIndex.h"
#include "platform/CodePage1251.h"

#include <benchmark/benchmark.h>

#include <QHash>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kCatTypeAheadUsers = 20000;
// Typed into the search box, letter by letter; a sixth of the people bear the name.
const QString kCatTypeAheadTyped = QStringLiteral("смирнов");

struct TCatTypeAheadUsers : TBenchPeople
{
    TCatTypeAheadUsers()
        : TBenchPeople(kCatTypeAheadUsers, [](int i) {
              const char16_t *const last[] = {u"Иванов", u"Петрова", u"Смирнов", u"Кузнецова", u"Соколов", u"Попова"};
              const char16_t *const first[] = {u"Анна", u"Борис", u"Олег", u"Мария", u"Пётр"};
              return QStringLiteral("<lastname>%1%2</lastname><firstname>%3</firstname><alias>user%2</alias>"
                                    "<user_email>user%2@firm.ru</user_email>")
                  .arg(QString::fromUtf16(last[i % 6]))
                  .arg(i)
                  .arg(QString::fromUtf16(first[i % 5]));
          })
    {
    }
};

int TypeAll(const TCatNameIndex &aIndex)
{
    int listed = 0;
    for (qsizetype n = 1; n <= kCatTypeAheadTyped.size(); ++n) {
        TDropItems items;
        FillMatchingElements(kCatTypeAheadTyped.left(n), aIndex, nullptr, items);
        listed += items.Count();
    }
    return listed;
}

void BM_Ours(benchmark::State &aState)
{
    // Made per run: the catalogue ends before the program does.
    TCatTypeAheadUsers users;
    // Kept by the edit from the load of its list on.
    const std::shared_ptr<const TCatNameIndex> index = TCatNameIndex::Make(users.List)->Sorted();
    for (auto _ : aState) {
        const int listed = TypeAll(*index);
        if (listed != kCatEditMaxMatches * kCatTypeAheadTyped.size())
            aState.SkipWithError("the lists did not fill");
        benchmark::DoNotOptimize(listed);
    }
    aState.SetItemsProcessed(aState.iterations() * kCatTypeAheadTyped.size());
}

// The plain type-ahead: one row per person in name order, what it matches on kept folded.
struct TPlainRow
{
    TBaseElement *Element;
    QString View, Nick, Mail;
    QString FoldedView, FoldedNick, FoldedMail;
};

struct TPlainTypeAhead
{
    explicit TPlainTypeAhead(const TElementPtrList &aList)
    {
        for (TBaseElement *e : aList) {
            auto *u = static_cast<TUserElement *>(e);
            Rows.push_back({e, u->ViewName(), u->TraderNick(), u->EMail(), u->ViewName().toCaseFolded(),
                            u->TraderNick().toCaseFolded(), u->EMail().toCaseFolded()});
        }
        std::stable_sort(Rows.begin(), Rows.end(), [](const TPlainRow &a, const TPlainRow &b) { return a.FoldedView < b.FoldedView; });
    }
    static bool Hit(const QString &aValue, const QString &aText, bool aPrefix)
    {
        return !aValue.isEmpty() && (aPrefix ? aValue.startsWith(aText) : aValue.contains(aText));
    }
    // The entry a row gives for a folded text, or false.
    static bool Take(const TPlainRow &aRow, const QString &aText, bool aPrefix, TDropItems &aItems)
    {
        if (Hit(aRow.FoldedView, aText, aPrefix))
            aItems.Add(aRow.View, aRow.Element);
        else if (Hit(aRow.FoldedNick, aText, aPrefix))
            aItems.Add(aRow.Nick + QStringLiteral(", ") + aRow.View, aRow.Element);
        else if (Hit(aRow.FoldedMail, aText, aPrefix))
            aItems.Add(aRow.Mail + QStringLiteral(", ") + aRow.View, aRow.Element);
        else
            return false;
        return true;
    }
    // The entries of the text as typed, or of it retyped when it found none; namesakes with
    // their ids.
    void Fill(const QString &aText, TDropItems &aItems) const
    {
        const QString text = aText.toCaseFolded();
        QString retyped;
        if (!SwapKeyboardLayoutAnsi(WideToCP1251(text), retyped, false) || retyped == text)
            retyped.clear();
        retyped = retyped.toCaseFolded();
        const bool prefix = text.size() == 1;
        TDropItems retypedItems;
        for (const TPlainRow &row : Rows) {
            Take(row, text, prefix, aItems);
            if (!retyped.isEmpty() && aItems.Count() == 0 && retypedItems.Count() < kCatEditMaxMatches)
                Take(row, retyped, prefix, retypedItems);
            if (aItems.Count() >= kCatEditMaxMatches)
                break;
        }
        if (aItems.Count() == 0)
            aItems = std::move(retypedItems);
        QHash<QString, int> counts;
        for (const QString &s : aItems.Strings)
            ++counts[s];
        for (Integer i = 0; i < aItems.Count(); ++i)
            if (counts.value(aItems.Strings[i]) > 1)
                aItems.Strings[i] += QStringLiteral(" (") + QString::number(static_cast<TBaseElement *>(aItems.Object(i))->ElID()) +
                                     QLatin1Char(')');
    }
    std::vector<TPlainRow> Rows;
};

void BM_Baseline(benchmark::State &aState)
{
    // Made per run: the catalogue ends before the program does.
    TCatTypeAheadUsers users;
    const TPlainTypeAhead plain(users.List);
    // Untimed: both sides list the same entries for every text.
    const std::shared_ptr<const TCatNameIndex> index = TCatNameIndex::Make(users.List)->Sorted();
    for (qsizetype n = 1; n <= kCatTypeAheadTyped.size(); ++n) {
        TDropItems ours, theirs;
        FillMatchingElements(kCatTypeAheadTyped.left(n), *index, nullptr, ours);
        plain.Fill(kCatTypeAheadTyped.left(n), theirs);
        if (ours.Strings != theirs.Strings || ours.Objects != theirs.Objects) {
            aState.SkipWithError("the plain type-ahead lists other entries");
            return;
        }
    }
    for (auto _ : aState) {
        int listed = 0;
        for (qsizetype n = 1; n <= kCatTypeAheadTyped.size(); ++n) {
            TDropItems items;
            plain.Fill(kCatTypeAheadTyped.left(n), items);
            listed += items.Count();
        }
        if (listed != kCatEditMaxMatches * kCatTypeAheadTyped.size())
            aState.SkipWithError("the lists did not fill");
        benchmark::DoNotOptimize(listed);
    }
    aState.SetItemsProcessed(aState.iterations() * kCatTypeAheadTyped.size());
}

} // namespace

BENCHMARK(BM_Ours)->Name("BM_CatTypeAhead20k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Name("BM_CatTypeAhead20k/baseline")->Unit(benchmark::kMillisecond);
