// A catalogue tree filled from a flat list: the catalogue container's node building for an
// organisation of 20 000 (and 80 000) people in 400 departments, and of 100 000 people in one
// department (the list a large department's catalogue window opens on), against adding the same
// nodes to the same tree from a parent map worked out from the same links (the least any
// fill must do). Both work out their rows and fill inside the tree's
// BeginUpdate/EndUpdate, in the timed region, as the client's trees do. After each fill
// (untimed) every element must stand once in the tree, under the element it is linked to.
#include "SDK/KYTHandler.h"
#include "SDK/Tree/ExVSTree.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "ZUD/CatalogViews/TreeElementObject.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "tests/support/ScopedServices.h"

#include <benchmark/benchmark.h>

#include <QHash>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

struct TCatNodesOrg
{
    TCatNodesOrg(int aPeople, int aDepartments)
    {
        Client = std::make_unique<TBaseCatalogClient>();
        TBaseCatalog *orgs = Client->EnsureExsistCatalog(1);
        TBaseCatalog *sections = Client->EnsureExsistCatalog(10);
        TBaseCatalog *users = Client->EnsureExsistCatalog(2);
        TBaseElement *org = orgs->AddElement(1, QStringLiteral("Организация"), QString(), 0);
        List << org;
        for (int d = 0; d < aDepartments; ++d) {
            TBaseElement *dep = sections->AddElement(100 + d, QStringLiteral("Отдел %1").arg(d), QString(), 0);
            Client->AddLink(dep->ElID(), 10, true, 1, 1);
            List << dep;
        }
        for (int u = 0; u < aPeople; ++u) {
            TBaseElement *user = users->AddElement(10000 + u, QStringLiteral("Сотрудник %1").arg(u), QString(), 0);
            Client->AddLink(user->ElID(), 2, true, 10, 100 + u % aDepartments);
            List << user;
        }
        Root = org;
    }
    // The baseline's parent map, in the order the tree shows the elements: worked out from the
    // catalogue's links on every fill, as ours works out its rows.
    std::vector<std::pair<TBaseElement *, TBaseElement *>> ParentOrder() const
    {
        std::vector<std::pair<TBaseElement *, TBaseElement *>> order;
        order.reserve(static_cast<size_t>(List.size()));
        std::vector<TBaseElement *> stack{Root};
        while (!stack.empty()) {
            TBaseElement *e = stack.back();
            stack.pop_back();
            order.push_back({e, e->FirstParent()});
            if (const TElementPtrList *children = e->Childs())
                for (qsizetype i = children->size() - 1; i >= 0; --i)
                    stack.push_back(children->at(i));
        }
        order.front().second = nullptr;
        return order;
    }
    // Each element with the element it is linked to (none for the organisation), by element.
    std::vector<std::pair<const TBaseElement *, const TBaseElement *>> Shape() const
    {
        std::vector<std::pair<const TBaseElement *, const TBaseElement *>> shape;
        for (const auto &[element, parent] : ParentOrder())
            shape.emplace_back(element, parent);
        std::sort(shape.begin(), shape.end());
        return shape;
    }
    std::unique_ptr<TBaseCatalogClient> Client;
    TElementPtrList List;
    TBaseElement *Root = nullptr;
};

// The tree's rows as elements with the element of the row above them, by element.
std::vector<std::pair<const TBaseElement *, const TBaseElement *>> TreeShape(const TExVSTree &aTree)
{
    std::vector<std::pair<const TBaseElement *, const TBaseElement *>> shape;
    for (PVirtualNode n = aTree.GetFirst(); n; n = aTree.GetNext(n)) {
        const TTreeElementObject *obj = GetTreeElementObject(&aTree, n);
        const TTreeElementObject *parent = n->Parent ? GetTreeElementObject(&aTree, n->Parent) : nullptr;
        shape.emplace_back(obj ? obj->Element() : nullptr, parent ? parent->Element() : nullptr);
    }
    std::sort(shape.begin(), shape.end());
    return shape;
}

void BM_Ours(benchmark::State &aState)
{
    kyttest::TScopedServices<TUIServicesSet> services;
    // Made per run: the catalogue must end before the program's services do.
    TCatNodesOrg org(static_cast<int>(aState.range(0)), static_cast<int>(aState.range(1)));
    const auto shape = org.Shape();
    auto container = std::make_unique<TBaseCatContainer>();
    auto tree = std::make_unique<TExVSTree>();
    for (auto _ : aState) {
        TTreeElementObjects nodes;
        tree->BeginUpdate();
        container->DoCreateNodesByList(nullptr, tree.get(), nullptr, org.List, nodes);
        tree->EndUpdate();
        aState.PauseTiming();
        if (tree->TotalCount() != static_cast<Cardinal>(org.List.size()))
            aState.SkipWithError("the tree did not fill");
        else if (TreeShape(*tree) != shape)
            aState.SkipWithError("the tree's rows stand under other rows than their links say");
        if (aState.error_occurred())
            break;
        aState.ResumeTiming();
        tree->Clear();
    }
    aState.SetItemsProcessed(aState.iterations() * org.List.size());
    container.reset();
}

void BM_Baseline(benchmark::State &aState)
{
    TCatNodesOrg org(static_cast<int>(aState.range(0)), static_cast<int>(aState.range(1)));
    const auto shape = org.Shape();
    auto tree = std::make_unique<TExVSTree>();
    for (auto _ : aState) {
        TTreeElementObjects nodes;
        tree->BeginUpdate();
        const std::vector<std::pair<TBaseElement *, TBaseElement *>> order = org.ParentOrder();
        nodes.reserve(order.size());
        QHash<const TBaseElement *, TTreeElementObject *> objects;
        for (const auto &[element, parent] : order) {
            TTreeElementObject *parentObj = parent ? objects.value(parent) : nullptr;
            auto obj = std::make_unique<TTreeElementObject>(parentObj, element);
            obj->SetPVNode(tree->AddChild(parentObj ? parentObj->PVNode() : nullptr, obj.get()));
            objects.insert(element, obj.get());
            nodes.push_back(std::move(obj));
        }
        tree->EndUpdate();
        aState.PauseTiming();
        if (tree->TotalCount() != static_cast<Cardinal>(org.List.size()))
            aState.SkipWithError("the tree did not fill");
        else if (TreeShape(*tree) != shape)
            aState.SkipWithError("the tree's rows stand under other rows than their links say");
        if (aState.error_occurred())
            break;
        aState.ResumeTiming();
        tree->Clear();
    }
    aState.SetItemsProcessed(aState.iterations() * org.List.size());
}

} // namespace

BENCHMARK(BM_Ours)->Name("BM_CatNodesByList20k/ours")->Args({20000, 400})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Name("BM_CatNodesByList20k/baseline")->Args({20000, 400})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours)->Name("BM_CatNodesByList80k/ours")->Args({80000, 400})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Name("BM_CatNodesByList80k/baseline")->Args({80000, 400})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours)->Name("BM_CatNodesByList100kOneDepartment/ours")->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Name("BM_CatNodesByList100kOneDepartment/baseline")->Args({100000, 1})->Unit(benchmark::kMillisecond);
