// The organisation tree of 5 000 members in 50 departments, read as 180 pages of the web
// interface: merging the pages into a tree and installing it (elements, catalogue links and
// captions in one catalogue update), against parsing the same pages as JSON only.
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/CatalogViews/Data/CatalogViewsDataServices.h"
#include "ZUD/CatalogViews/Data/DarvoCatalogRcv.h"
#include "tests/support/ScopedServices.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

namespace {

constexpr int kOrgMergeMembers = 5000;
constexpr int kOrgMergeDepartments = 50;
constexpr int kOrgMergePages = 180;

// Page p holds every department again (as the web interface repeats them) with its members
// of that page, 28 per page spread over the departments.
std::vector<QByteArray> OrgMergePages()
{
    std::vector<QByteArray> pages;
    const int perPage = (kOrgMergeMembers + kOrgMergePages - 1) / kOrgMergePages;
    for (int p = 0; p < kOrgMergePages; ++p) {
        QJsonArray departments;
        QList<QJsonArray> members(kOrgMergeDepartments);
        for (int m = p * perPage; m < std::min(kOrgMergeMembers, (p + 1) * perPage); ++m)
            members[m % kOrgMergeDepartments].append(
                QJsonObject{{QStringLiteral("zariraz"), QStringLiteral("281%1").arg(10000 + m, 9, 10, QLatin1Char('0'))},
                            {QStringLiteral("name_0"), QStringLiteral("Сотрудник %1").arg(m)},
                            {QStringLiteral("name_2"), QStringLiteral("Должность %1").arg(m % 17)},
                            {QStringLiteral("gender"), QStringLiteral("M")}});
        for (int d = 0; d < kOrgMergeDepartments; ++d)
            departments.append(QJsonObject{
                {QStringLiteral("type"), QStringLiteral("department")},
                {QStringLiteral("info"), QJsonObject{{QStringLiteral("zariraz"), QStringLiteral("288%1").arg(100 + d, 9, 10, QLatin1Char('0'))},
                                                     {QStringLiteral("name_1"), QStringLiteral("Отдел %1").arg(d)}}},
                {QStringLiteral("members"), members[d]}});
        const bool last = p == kOrgMergePages - 1;
        pages.push_back(QJsonDocument(QJsonObject{{QStringLiteral("info"), QJsonObject{{QStringLiteral("name_1"), QStringLiteral("Организация")}}},
                                                  {QStringLiteral("members"), QJsonArray()},
                                                  {QStringLiteral("subgroups"), QJsonObject{{QStringLiteral("departments"), departments}}},
                                                  {QStringLiteral("subgroups_last_page"), last},
                                                  {QStringLiteral("members_last_page"), last}})
                            .toJson(QJsonDocument::Compact));
    }
    return pages;
}

void BM_Ours(benchmark::State &aState)
{
    kyttest::TScopedServices<TSDKServices, TSessionServices, TCatalogServices, TCatalogViewsDataServices> services;
    RegisterDirectoryClasses();
    const std::vector<QByteArray> pages = OrgMergePages();
    {
        TBaseCatalogClient client;
        for (Integer cat : {1, 2, 4})
            client.EnsureExsistCatalog(cat);
        TDarvoCatalogRCV *rcv = GetDarvoCatalogRCV();
        for (auto _ : aState) {
            rcv->doUserChanged();
            rcv->ApplyPagesForTest(pages, QStringLiteral("287000000001"));
            if (!rcv->WebCatalogTree() || rcv->WebCatalogTree()->NodeCount() != 1 + kOrgMergeDepartments + kOrgMergeMembers)
                aState.SkipWithError("the tree did not fill");
        }
        rcv->doUserChanged();
    }
    DoneKYTHandler();
    aState.SetItemsProcessed(aState.iterations() * kOrgMergeMembers);
}

void BM_Baseline(benchmark::State &aState)
{
    const std::vector<QByteArray> pages = OrgMergePages();
    for (auto _ : aState) {
        qsizetype members = 0;
        for (const QByteArray &page : pages) {
            const QJsonObject o = QJsonDocument::fromJson(page).object();
            for (const QJsonValue &d : o.value(QLatin1String("subgroups")).toObject().value(QLatin1String("departments")).toArray())
                members += d.toObject().value(QLatin1String("members")).toArray().size();
        }
        if (members != kOrgMergeMembers)
            aState.SkipWithError("the pages are short");
    }
    aState.SetItemsProcessed(aState.iterations() * kOrgMergeMembers);
}

} // namespace

BENCHMARK(BM_Ours)->Name("BM_OrgTreeMerge5k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Name("BM_OrgTreeMerge5k/baseline")->Unit(benchmark::kMillisecond);
