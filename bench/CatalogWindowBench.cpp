// The catalogue window's tree over one department of 100,000 people, as the window shows it.
//
// BM_CatalogWindowOpen100k: the tree filled from the catalogue, in name order, the
// department open and its first screen painted ("ours": the catalogue tree loading its list
// as the window's opening does, its order worked out by a worker and handed back through
// the event loop), against a QTreeView over a QStandardItemModel filled with the same
// organisation, department and people, each row's text the person's name as the catalogue
// gives it, the people sorted once by their case-folded names before their rows are made
// (as a user of the model sorts a long list: the model's own sort(), comparing the rows'
// sort roles as variants, made the baseline 2.6 times as slow), expanded and painted the
// same way ("baseline"). Ours also counts the longest time the main thread spent in one go
// ("LongestBlockCPU_ms"): the load, or one turn of the event loop. Each side's rows, read
// back after each run (untimed), must be the organisation, the department and the people's
// names in case-folded order.
//
// BM_CatSearchBox100k: a surname typed letter by letter into the tree's search box (each key
// a real key event, the suggestions the edit drops down painted before the next key): the
// exact match looked up and the first 100 names holding the text (from their start for the
// first letter, in either keyboard layout) listed in name order ("ours"), against a
// QLineEdit whose text changes do the same over names kept case-folded beside a hash of
// them, into a QListView over a QStringListModel shown under it ("baseline"). Both mark
// namesakes in the list with their ids, and ours, typed once before it is timed, must list
// after every key the very entries the plain search box lists.
#include "SDK/Controls/DDEdit.h"
#include "SDK/Controls/PopupListbox.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/KeyboardLayout.h"
#include "SDK/Tree/VirtualTrees.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/CatalogViews/CatEdit.h"
#include "ZUD/CatalogViews/CatTree.h"
#include "ZUD/CatalogViews/TreeElementObject.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/CodePage1251.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ListBox.h"
#include "tests/support/ScopedServices.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QStandardItemModel>
#include <QStringList>
#include <QStringListModel>
#include <QTreeView>

#include <algorithm>
#include <ctime>
#include <memory>
#include <numeric>
#include <utility>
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

// The people's names kept case-folded in list order, with their ids, as the plain search box
// and the plain tree keep them.
struct TPlainNames
{
    explicit TPlainNames(const TElementPtrList &aPeople)
    {
        std::vector<TBaseElement *> people(aPeople.begin(), aPeople.end());
        std::vector<QString> folded;
        folded.reserve(people.size());
        for (TBaseElement *e : people)
            folded.push_back(e->ViewName().toCaseFolded());
        // In name order, as the catalogue lists them (namesakes as they came).
        std::vector<int> order(people.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return folded[a] < folded[b]; });
        for (int i : order) {
            Names << people[i]->ViewName();
            Folded << folded[i];
            Ids << people[i]->ElID();
            Exact.insert(Folded.back(), static_cast<int>(Folded.size() - 1));
        }
    }
    // The first names holding the text typed so far (from their start for one letter), in
    // either keyboard layout; namesakes in the list marked with their ids.
    QStringList Suggestions(const QString &aTyped) const
    {
        const QString text = aTyped.toLower();
        QString retyped;
        if (!SwapKeyboardLayoutAnsi(WideToCP1251(text), retyped, false) || retyped == text)
            retyped.clear();
        const bool prefix = text.size() == 1;
        QList<int> found;
        for (int i = 0; i < Folded.size() && found.size() < kCatEditMaxMatches; ++i) {
            const QString &name = Folded[i];
            const bool hit = prefix ? name.startsWith(text) || (!retyped.isEmpty() && name.startsWith(retyped))
                                    : name.contains(text) || (!retyped.isEmpty() && name.contains(retyped));
            if (hit)
                found << i;
        }
        QHash<QString, int> counts;
        for (int i : found)
            ++counts[Names[i]];
        QStringList entries;
        for (int i : found)
            entries << (counts.value(Names[i]) > 1 ? Names[i] + QStringLiteral(" (") + QString::number(Ids[i]) + QLatin1Char(')')
                                                   : Names[i]);
        return entries;
    }
    QStringList Names, Folded;
    QList<Integer> Ids;
    QHash<QString, int> Exact;
};

// The rows a tree must show: the organisation, the department, the people in name order.
QStringList ExpectedRows(const TWindowCatalogue &aCatalogue)
{
    return QStringList{aCatalogue.Org->ViewName(), aCatalogue.Department->ViewName()} +
           TPlainNames(*aCatalogue.Department->Childs()).Names;
}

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
        }
        Tree->ExpandAll();
        Tree->VirtualTree()->Widget()->repaint();
        return longest;
    }
    // The names of the tree's rows, top to bottom.
    QStringList Rows() const
    {
        QStringList rows;
        const TBaseVirtualTree *tree = Tree->VirtualTree();
        for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n)) {
            TTreeElementObject *obj = GetTreeElementObject(tree, n);
            rows << (obj && obj->Element() ? obj->Element()->ViewName() : QString());
        }
        return rows;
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
        const QStringList expected = ExpectedRows(catalogue);
        for (auto _ : aState) {
            aState.PauseTiming();
            auto window = std::make_unique<TOurWindow>(catalogue);
            aState.ResumeTiming();
            longest = std::max(longest, window->Open());
            aState.PauseTiming();
            if (window->Tree->VirtualTree()->TotalCount() != static_cast<Cardinal>(kWindowPeople + 2))
                aState.SkipWithError("the tree did not fill");
            else if (window->Rows() != expected)
                aState.SkipWithError("the tree shows other rows than the plain tree");
            window.reset();
            // A run that failed its check ends here (its timing may not go on).
            if (aState.error_occurred())
                break;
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
    const QStringList expected = ExpectedRows(catalogue);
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
        std::vector<std::pair<QString, QString>> named;
        named.reserve(people.size());
        for (TBaseElement *e : people) {
            QString name = e->ViewName();
            QString f = name.toCaseFolded();
            named.emplace_back(std::move(f), std::move(name));
        }
        std::stable_sort(named.begin(), named.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (auto &[f, name] : named)
            rows.append(new QStandardItem(name));
        department->appendRows(rows);
        org->appendRow(department);
        model->appendRow(org);
        view->setModel(model.get());
        view->expandAll();
        view->viewport()->repaint();
        aState.PauseTiming();
        QStandardItem *shownDepartment = model->item(0)->child(0);
        QStringList shown{model->item(0)->text(), shownDepartment->text()};
        for (int i = 0; i < shownDepartment->rowCount(); ++i)
            shown << shownDepartment->child(i)->text();
        if (shownDepartment->rowCount() != kWindowPeople)
            aState.SkipWithError("the tree did not fill");
        else if (shown != expected)
            aState.SkipWithError("the plain tree shows other rows");
        view.reset();
        model.reset();
        if (aState.error_occurred())
            break;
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
        // Typed once untimed: after every key the list must hold what the plain box lists.
        const TPlainNames plain(*catalogue.Department->Childs());
        for (qsizetype n = 1; n <= kWindowTyped.size(); ++n) {
            SendWindowKey(w, QString(kWindowTyped[n - 1]));
            QCoreApplication::processEvents();
            QStringList listed;
            for (Integer i = 0; i < edit->ListBox()->Items().Count(); ++i)
                listed << edit->ListBox()->Items().Strings(i);
            if (!edit->ListVisible() || listed != plain.Suggestions(kWindowTyped.left(n)))
                aState.SkipWithError("the search box lists other entries than the plain search box");
        }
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
    explicit TPlainSearchBox(const TElementPtrList &aPeople) : Plain(aPeople)
    {
        Edit.resize(kWindowWidth, 24);
        Edit.show();
        List.setWindowFlags(Qt::ToolTip);
        List.setModel(&Model);
        QObject::connect(&Edit, &QLineEdit::textChanged, [this](const QString &aText) { Changed(aText); });
    }
    void Changed(const QString &aText)
    {
        // The exact match selects its row (looked up, nothing more to do with it here).
        Selected = Plain.Exact.value(aText.toLower(), -1);
        Model.setStringList(Plain.Suggestions(aText));
        if (!List.isVisible()) {
            List.setGeometry(0, 24, kWindowWidth, 10 * 18 + 2);
            List.show();
        }
    }
    TPlainNames Plain;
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
