// The catalogue window's tree over one department of 100,000 people, as the window shows it.
//
// BM_CatalogWindowOpen100k: the tree filled from the catalogue, in name order, the
// department open and its first screen painted ("ours": the catalogue tree loading its list
// as the window's opening does, its order worked out by a worker and handed back through
// the event loop), against a QTreeView over a QStandardItemModel filled with the same
// organisation, department and people, each row's text the person's name as the catalogue
// gives it and a case-folded copy as its sort role, sorted and painted the same way
// ("baseline"). Ours also counts the longest time the main thread spent in one go
// ("LongestBlockCPU_ms"): the load, or one turn of the event loop.
//
// BM_CatSearchBox100k: a surname typed letter by letter into the tree's search box (each key
// a real key event, the suggestions the edit drops down painted before the next key): the
// exact match looked up and the first 100 names holding the text (from their start for the
// first letter, in either keyboard layout) listed in name order ("ours"), against a
// QLineEdit whose text changes do the same over names kept case-folded beside a hash of
// them, into a QListView over a QStringListModel shown under it ("baseline").
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/KeyboardLayout.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/CatalogViews/CatTree.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/CodePage1251.h"
#include "platform/ui/Forms.h"
#include "tests/support/ScopedServices.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTreeView>

#include <algorithm>
#include <ctime>
#include <memory>
#include <numeric>
#include <vector>

namespace {

constexpr int kWindowPeople = 100000;
constexpr int kWindowWidth = 300;
constexpr int kWindowHeight = 600;
// Typed into the search box: the first letter lists names from their start, the others
// names that hold the text; every key finds some.
const QString kWindowTyped = QStringLiteral("смирнов");

// An organisation, one department, and its people, named as the server names them.
struct TWindowCatalogue
{
    TWindowCatalogue()
    {
        Client = std::make_unique<TBaseCatalogClient>();
        TBaseCatalog *orgs = Client->EnsureExsistCatalog(1);
        TBaseCatalog *users = Client->EnsureExsistCatalog(2);
        TBaseCatalog *sections = Client->EnsureExsistCatalog(10);
        Org = orgs->AddElement(1, QStringLiteral("ООО «Демо»"), QString(), 0);
        Department = sections->AddElement(501, QStringLiteral("Отдел продаж"), QString(), 0);
        Client->AddLink(501, 10, true, 1, 1);
        const char16_t *const first[] = {u"Иван", u"Мария", u"Пётр", u"Анна", u"Сергей", u"Ольга", u"Алексей", u"Елена"};
        const char16_t *const last[] = {u"Иванов", u"Петров", u"Сидоров", u"Смирнов", u"Кузнецов", u"Попов", u"Васильев", u"Соколов"};
        const char16_t *const middle[] = {u"Иванович", u"Петрович", u"Сергеевич", u"Алексеевич"};
        for (int i = 0; i < kWindowPeople; ++i) {
            const QString a = QString::fromUtf16(first[i % 8]), b = QString::fromUtf16(last[(i / 8) % 8]),
                          c = QString::fromUtf16(middle[(i / 64) % 4]);
            users->AddElement(20000 + i, b + QLatin1Char(' ') + a + QLatin1Char(' ') + c,
                              QStringLiteral("<fname>%1</fname><lname>%2</lname><mname>%3</mname><cellular>+7 916 %4</cellular>")
                                  .arg(a, b, c)
                                  .arg(i, 7, 10, QLatin1Char('0')),
                              0);
            Client->AddLink(20000 + i, 2, true, 10, 501);
        }
    }
    std::unique_ptr<TBaseCatalogClient> Client;
    TBaseElement *Org = nullptr;
    TBaseElement *Department = nullptr;
};

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The catalogue window's left tree, on a form of its own.
struct TOurWindow
{
    explicit TOurWindow(TWindowCatalogue &aCatalogue)
    {
        Container = std::make_unique<TBaseCatContainer>();
        Container->SetCatalogClient(aCatalogue.Client.get());
        Form = std::make_unique<TForm>();
        Form->SetBounds(0, 0, kWindowWidth, kWindowHeight);
        Tree = new TCatTree(Form.get());
        Tree->SetParent(Form.get());
        Tree->SetAlign(alClient);
        Tree->SetCatalogContainer(Container.get());
        Tree->SetCataloguesAllowed(CatalogIDs({cidUsers, cidSections, cidOrgs, cidRegions}));
        Tree->SetCataloguesDefault(CatalogIDs({cidUsers, cidSections, cidOrgs}));
        Tree->SetCataloguesShowBtn(CatalogIDs({cidSections}));
        Form->Show();
    }
    ~TOurWindow()
    {
        Form.reset();
        Container.reset();
    }
    // Loads the list as the window's opening does and waits for its order; the most
    // processor time the main thread spent in one go on the way (the load, or a turn of the
    // event loop), which a loaded machine does not stretch as it does the wall time.
    double Open()
    {
        double before = ThreadCpuMs();
        Tree->LoadFromCatalog();
        double longest = ThreadCpuMs() - before;
        while (Tree->RowsPending()) {
            // Asleep until the order comes or the next slice of the fill is due, then that turn.
            before = ThreadCpuMs();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            longest = std::max(longest, ThreadCpuMs() - before);
            if (qEnvironmentVariableIsSet("DEBUGBLOCK")) fprintf(stderr, "turn %.1f\n", ThreadCpuMs() - before);
        }
        if (qEnvironmentVariableIsSet("DEBUGBLOCK")) fprintf(stderr, "load+turns longest %.1f\n", longest);
        Tree->ExpandAll();
        Tree->VirtualTree()->Widget()->repaint();
        return longest;
    }
    std::unique_ptr<TBaseCatContainer> Container;
    std::unique_ptr<TForm> Form;
    TCatTree *Tree = nullptr;
};

void BM_OpenOurs(benchmark::State &aState)
{
    kyttest::TScopedServices<TUIServicesSet> services;
    AcquireResourceImages(16);
    double longest = 0;
    {
        // Made per run: the catalogue must end before the program's services do.
        TWindowCatalogue catalogue;
        for (auto _ : aState) {
            aState.PauseTiming();
            auto window = std::make_unique<TOurWindow>(catalogue);
            aState.ResumeTiming();
            longest = std::max(longest, window->Open());
            if (window->Tree->VirtualTree()->TotalCount() != static_cast<Cardinal>(kWindowPeople + 2))
                aState.SkipWithError("the tree did not fill");
            aState.PauseTiming();
            window.reset();
            aState.ResumeTiming();
        }
    }
    FreeResourceImages();
    DoneKYTHandler();
    aState.counters["LongestBlockCPU_ms"] = longest;
}

void BM_OpenBaseline(benchmark::State &aState)
{
    TWindowCatalogue catalogue;
    const TElementPtrList &people = *catalogue.Department->Childs();
    constexpr int kFolded = Qt::UserRole + 1;
    for (auto _ : aState) {
        aState.PauseTiming();
        auto view = std::make_unique<QTreeView>();
        view->resize(kWindowWidth, kWindowHeight);
        view->setHeaderHidden(true);
        view->show();
        aState.ResumeTiming();
        auto model = std::make_unique<QStandardItemModel>();
        auto *org = new QStandardItem(catalogue.Org->ViewName());
        auto *department = new QStandardItem(catalogue.Department->ViewName());
        QList<QStandardItem *> rows;
        rows.reserve(people.size());
        for (TBaseElement *e : people) {
            const QString name = e->ViewName();
            auto *item = new QStandardItem(name);
            item->setData(name.toCaseFolded(), kFolded);
            rows.append(item);
        }
        department->appendRows(rows);
        org->appendRow(department);
        model->appendRow(org);
        model->setSortRole(kFolded);
        model->sort(0);
        view->setModel(model.get());
        view->expandAll();
        view->viewport()->repaint();
        if (model->item(0)->child(0)->rowCount() != kWindowPeople)
            aState.SkipWithError("the tree did not fill");
        aState.PauseTiming();
        view.reset();
        model.reset();
        aState.ResumeTiming();
    }
}

void SendWindowKey(QWidget *aWidget, const QString &aText)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, aText);
    QApplication::sendEvent(aWidget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, aText);
    QApplication::sendEvent(aWidget, &release);
}

void BM_SearchOurs(benchmark::State &aState)
{
    kyttest::TScopedServices<TUIServicesSet> services;
    AcquireResourceImages(16);
    {
        TWindowCatalogue catalogue;
        TOurWindow window(catalogue);
        window.Open();
        TDDEdit *edit = window.Tree->Edit();
        window.Form->Widget()->activateWindow();
        edit->SetFocus();
        QCoreApplication::processEvents();
        QWidget *w = edit->Widget();
        for (auto _ : aState) {
            aState.PauseTiming();
            // The text emptied from code closes the list, as Escape would.
            edit->SetText(QString());
            QCoreApplication::processEvents();
            aState.ResumeTiming();
            for (QChar c : kWindowTyped) {
                SendWindowKey(w, QString(c));
                // The suggestions painted before the next key, as a user sees them.
                QCoreApplication::processEvents();
            }
            if (!edit->ListVisible() || edit->ListBox()->Items().Count() != kCatEditMaxMatches)
                aState.SkipWithError("the search box listed no names");
        }
    }
    FreeResourceImages();
    DoneKYTHandler();
    aState.SetItemsProcessed(aState.iterations() * kWindowTyped.size());
}

// The plain search box: names kept folded in list order (a hash of them for the exact
// match), the suggestions in a list view under the edit.
struct TPlainSearchBox
{
    explicit TPlainSearchBox(const TElementPtrList &aPeople)
    {
        for (TBaseElement *e : aPeople) {
            Names << e->ViewName();
            Folded << Names.back().toLower();
            Exact.insert(Folded.back(), static_cast<int>(Folded.size() - 1));
        }
        // In name order, as the catalogue edit lists them.
        std::vector<int> order(Names.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [this](int a, int b) { return Folded[a] < Folded[b]; });
        QStringList names, folded;
        for (int i : order) {
            names << Names[i];
            folded << Folded[i];
        }
        Names = names;
        Folded = folded;
        Exact.clear();
        for (int i = 0; i < Folded.size(); ++i)
            Exact.insert(Folded[i], i);
        Edit.resize(kWindowWidth, 24);
        Edit.show();
        List.setWindowFlags(Qt::ToolTip);
        List.setModel(&Model);
        QObject::connect(&Edit, &QLineEdit::textChanged, [this](const QString &aText) { Changed(aText); });
    }
    void Changed(const QString &aText)
    {
        const QString text = aText.toLower();
        // The exact match selects its row (looked up, nothing more to do with it here).
        Selected = Exact.value(text, -1);
        QString retyped;
        if (!SwapKeyboardLayoutAnsi(WideToCP1251(text), retyped, false) || retyped == text)
            retyped.clear();
        const bool prefix = text.size() == 1;
        QStringList found;
        for (int i = 0; i < Folded.size() && found.size() < kCatEditMaxMatches; ++i) {
            const QString &name = Folded[i];
            const bool hit = prefix ? name.startsWith(text) || (!retyped.isEmpty() && name.startsWith(retyped))
                                    : name.contains(text) || (!retyped.isEmpty() && name.contains(retyped));
            if (hit)
                found << Names[i];
        }
        Model.setStringList(found);
        if (!List.isVisible()) {
            List.setGeometry(0, 24, kWindowWidth, 10 * 18 + 2);
            List.show();
        }
    }
    QStringList Names, Folded;
    QHash<QString, int> Exact;
    int Selected = -1;
    QLineEdit Edit;
    QListView List;
    QStringListModel Model;
};

void BM_SearchBaseline(benchmark::State &aState)
{
    TWindowCatalogue catalogue;
    TPlainSearchBox box(*catalogue.Department->Childs());
    box.Edit.activateWindow();
    box.Edit.setFocus();
    for (auto _ : aState) {
        aState.PauseTiming();
        box.Edit.clear();
        QCoreApplication::processEvents();
        aState.ResumeTiming();
        for (QChar c : kWindowTyped) {
            SendWindowKey(&box.Edit, QString(c));
            QCoreApplication::processEvents();
        }
        if (box.Model.rowCount() != kCatEditMaxMatches)
            aState.SkipWithError("the search box listed no names");
    }
    aState.SetItemsProcessed(aState.iterations() * kWindowTyped.size());
}

} // namespace

BENCHMARK(BM_OpenOurs)->Name("BM_CatalogWindowOpen100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenBaseline)->Name("BM_CatalogWindowOpen100k/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchOurs)->Name("BM_CatSearchBox100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchBaseline)->Name("BM_CatSearchBox100k/baseline")->Unit(benchmark::kMillisecond);
