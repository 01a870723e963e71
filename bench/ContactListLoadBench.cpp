// Loading a contact list of 10,000 contacts in 40 groups from its file ("profile.dat", UTF-8
// with its mark, CR LF lines): our list reads it, builds its groups and users and fills the
// contacts tree with the rows it shows, sorted, against reading the same file and splitting
// it into a vector of lines. Each side frees what it made inside the timing. What ours does
// beyond the baseline is the list itself: each line read (a group's id, colour and style, a
// user's id and the name the user gave him), 10,000 users made and found by id in their 40
// groups, and the tree's 10,040 rows sorted as the contacts pane shows them; without it
// there is no list to show.
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Shell/ContactTree.h"

#include "SDK/TextEncoding.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

constexpr int kContactListUsers = 10000;
constexpr int kContactListGroups = 40;

const QString &ContactListFile()
{
    static QTemporaryDir dir;
    static const QString file = [] {
        const QString name = dir.filePath(QStringLiteral("profile.dat"));
        QStringList lines{QStringLiteral("DATE=1700000000;RCV=1700000000;VER=2;")};
        const int perGroup = kContactListUsers / kContactListGroups;
        for (int g = 0; g < kContactListGroups; ++g) {
            lines << QStringLiteral("[ID=%1;FCLR=$00%2;FSTL=bi;]Отдел продаж №%3").arg(5000 + g).arg(g * 1013 % 0xFFFFFF, 6, 16, QLatin1Char('0')).arg(g);
            for (int u = 0; u < perGroup; ++u) {
                const int id = 100000 + g * perGroup + u;
                lines << QStringLiteral("%1=%2").arg(id).arg(u % 7 == 0 ? QStringLiteral("Коллега %1").arg(u) : QString());
            }
        }
        QFile f(name);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(kUtf8Bom);
            f.write(lines.join(QStringLiteral("\r\n")).toUtf8());
        }
        return name;
    }();
    return file;
}

void BM_Ours(benchmark::State &aState)
{
    const QString &file = ContactListFile();
    for (auto _ : aState) {
        auto list = std::make_unique<TBaseContactList>();
        auto tree = std::make_unique<TExVSTree>();
        auto view = std::make_unique<TContactTree>(list.get(), tree.get(), false);
        list->FContactsFileName = file;
        list->LoadFromFile();
        if (list->Users().size() != static_cast<size_t>(kContactListUsers) || tree->RootNodeCount() != kContactListGroups)
            aState.SkipWithError("the list did not load");
        benchmark::DoNotOptimize(tree->GetFirst());
        // Freed inside the timing, as the baseline's lines are.
        view.reset();
        tree.reset();
        list.reset();
    }
    aState.SetItemsProcessed(aState.iterations() * kContactListUsers);
}

void BM_Baseline(benchmark::State &aState)
{
    const QString &file = ContactListFile();
    for (auto _ : aState) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            aState.SkipWithError("no file");
        const QByteArray bytes = f.readAll();
        const QString text = QString::fromUtf8(bytes.mid(kUtf8Bom.size()));
        std::vector<QString> lines;
        for (const QString &line : text.split(QStringLiteral("\r\n")))
            lines.push_back(line);
        benchmark::DoNotOptimize(lines.data());
    }
    aState.SetItemsProcessed(aState.iterations() * kContactListUsers);
}

} // namespace

BENCHMARK(BM_Ours)->Name("BM_ContactListLoad10k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Name("BM_ContactListLoad10k/baseline")->Unit(benchmark::kMillisecond);
