// The organisation tree of 5 000 members in 50 departments, read as 180 pages of the web
// interface: merging the pages into a tree and installing it (elements, catalogue links and
// captions in one catalogue update), against merging the same pages into a plain tree of
// nodes with the same texts (no catalogue elements, links or captions: what ours adds is
// installing the tree where the catalogue views, search and captions find its people).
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

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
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

// The plain tree: a node per code with the texts the tree shows, its children in order of
// arrival and found by code.
struct TPlainOrgNode
{
    QString Kind, Name0, Name1, Avatar;
    std::vector<std::unique_ptr<TPlainOrgNode>> Children;
    QHash<QString, TPlainOrgNode *> ByCode;

    TPlainOrgNode &Child(const QString &aCode)
    {
        TPlainOrgNode *&node = ByCode[aCode];
        if (!node) {
            Children.push_back(std::make_unique<TPlainOrgNode>());
            node = Children.back().get();
        }
        return *node;
    }
    qsizetype Count() const
    {
        qsizetype n = 1;
        for (const auto &c : Children)
            n += c->Count();
        return n;
    }
};

QString PlainJsonText(const QJsonObject &aObject, QLatin1StringView aName)
{
    const QJsonValue v = aObject.value(aName);
    return v.isString() ? v.toString() : QString();
}

void PlainMergeMembers(TPlainOrgNode &aInto, const QJsonArray &aMembers)
{
    for (const QJsonValue &v : aMembers) {
        const QJsonObject o = v.toObject();
        const QString code = PlainJsonText(o, QLatin1StringView("zariraz"));
        if (code.isEmpty())
            continue;
        TPlainOrgNode &node = aInto.Child(code);
        node.Kind = PlainJsonText(o, QLatin1StringView("gender"));
        node.Name0 = PlainJsonText(o, QLatin1StringView("name_0"));
        node.Name1 = PlainJsonText(o, QLatin1StringView("name_2"));
        node.Avatar = PlainJsonText(o, QLatin1StringView("photo_url"));
    }
}

// The same pages merged into a plain tree: members and departments found by code, their
// texts taken from every page (a later page's texts win), as ours merges them.
void BM_Baseline(benchmark::State &aState)
{
    const std::vector<QByteArray> pages = OrgMergePages();
    for (auto _ : aState) {
        TPlainOrgNode root;
        for (const QByteArray &page : pages) {
            const QJsonObject o = QJsonDocument::fromJson(page).object();
            PlainMergeMembers(root, o.value(QLatin1StringView("members")).toArray());
            for (const QJsonValue &d : o.value(QLatin1StringView("subgroups")).toObject().value(QLatin1StringView("departments")).toArray()) {
                const QJsonObject entry = d.toObject();
                const QJsonObject info = entry.value(QLatin1StringView("info")).toObject();
                const QString code = PlainJsonText(info, QLatin1StringView("zariraz"));
                if (code.isEmpty())
                    continue;
                TPlainOrgNode &group = root.Child(code);
                group.Kind = PlainJsonText(entry, QLatin1StringView("type"));
                group.Name0 = PlainJsonText(info, QLatin1StringView("name_1"));
                group.Name1 = PlainJsonText(info, QLatin1StringView("name_2"));
                group.Avatar = PlainJsonText(info, QLatin1StringView("photo_url"));
                PlainMergeMembers(group, entry.value(QLatin1StringView("members")).toArray());
            }
            const QJsonObject info = o.value(QLatin1StringView("info")).toObject();
            root.Name0 = PlainJsonText(info, QLatin1StringView("name_1"));
            root.Name1 = PlainJsonText(info, QLatin1StringView("name_2"));
            root.Avatar = PlainJsonText(info, QLatin1StringView("photo_url"));
        }
        if (root.Count() != 1 + kOrgMergeDepartments + kOrgMergeMembers || root.Children.size() != size_t(kOrgMergeDepartments)
            || root.Children[1]->Children.front()->Name0 != QStringLiteral("Сотрудник 1"))
            aState.SkipWithError("the tree did not fill");
    }
    aState.SetItemsProcessed(aState.iterations() * kOrgMergeMembers);
}

} // namespace

BENCHMARK(BM_Ours)->Name("BM_OrgTreeMerge5k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Name("BM_OrgTreeMerge5k/baseline")->Unit(benchmark::kMillisecond);
