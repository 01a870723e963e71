// Loading a contact list of 10,000 contacts in 40 groups from its file ("profile.dat", UTF-8
// with its mark, CR LF lines) into the contacts tree, every group open: our list reads it,
// builds its groups and users and fills the contacts tree with the rows it shows, sorted
// ("ours"), against a plain Qt contact list doing the same: the file read and decoded, each
// line read (a group's id, colour and style, a user's id and the name the user gave him),
// the groups and users kept in structs with a hash of the users by id (a user listed twice
// moves), each group's users sorted by their shown name case-folded once, and a QTreeView
// over a model of those groups and users with every group expanded ("baseline"). Each side
// frees what it made inside the timing. Before timing, the baseline's rows are checked to be
// ours: the same texts in the same order.
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Shell/ContactTree.h"

#include "SDK/TextEncoding.h"

#include <benchmark/benchmark.h>

#include <QColor>
#include <QFile>
#include <QFont>
#include <QAbstractItemModel>
#include <QStringTokenizer>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>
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
        if (list->Users().size() != static_cast<size_t>(kContactListUsers) || tree->RootNodeCount() != kContactListGroups ||
            tree->TotalCount() != kContactListUsers + kContactListGroups)
            aState.SkipWithError("the list did not load");
        benchmark::DoNotOptimize(tree->GetFirst());
        // Freed inside the timing, as the baseline's lines are.
        view.reset();
        tree.reset();
        list.reset();
    }
    aState.SetItemsProcessed(aState.iterations() * kContactListUsers);
}

// The baseline's list: what a Qt program keeps of a contact list to show it, edit it and
// save it again.
struct TPlainGroup;

struct TPlainContact
{
    int Id = 0;
    QString Name;
    TPlainGroup *Group = nullptr;
};

struct TPlainGroup
{
    int Id = 0;
    QString Name;
    QColor Colour;
    bool Bold = true, Italic = false, Underline = false, StrikeOut = false;
    std::vector<TPlainContact *> Users; // in the order shown
    int Row = 0;
};

// The contacts tree's model over the list: groups at the top, each holding its users.
class TPlainContactModel : public QAbstractItemModel
{
public:
    explicit TPlainContactModel(const std::vector<std::unique_ptr<TPlainGroup>> &aGroups) : FGroups(aGroups) {}

    QModelIndex index(int aRow, int aColumn, const QModelIndex &aParent) const override
    {
        if (aColumn != 0 || aRow < 0 || aRow >= rowCount(aParent))
            return {};
        // A user's index points at his group; a group's at nothing.
        return createIndex(aRow, 0, aParent.isValid() ? FGroups[static_cast<size_t>(aParent.row())].get() : nullptr);
    }
    QModelIndex parent(const QModelIndex &aChild) const override
    {
        const auto *g = static_cast<const TPlainGroup *>(aChild.internalPointer());
        return g ? createIndex(g->Row, 0, nullptr) : QModelIndex();
    }
    int rowCount(const QModelIndex &aParent) const override
    {
        if (!aParent.isValid())
            return static_cast<int>(FGroups.size());
        if (aParent.internalPointer())
            return 0;
        return static_cast<int>(FGroups[static_cast<size_t>(aParent.row())]->Users.size());
    }
    int columnCount(const QModelIndex &) const override { return 1; }
    QVariant data(const QModelIndex &aIndex, int aRole) const override
    {
        if (const auto *g = static_cast<const TPlainGroup *>(aIndex.internalPointer())) {
            const TPlainContact *u = g->Users[static_cast<size_t>(aIndex.row())];
            return aRole == Qt::DisplayRole ? QVariant(u->Name.isEmpty() ? QString::number(u->Id) : u->Name) : QVariant();
        }
        const TPlainGroup *g = FGroups[static_cast<size_t>(aIndex.row())].get();
        if (aRole == Qt::DisplayRole)
            return g->Name;
        if (aRole == Qt::ForegroundRole)
            return g->Colour;
        if (aRole == Qt::FontRole) {
            QFont font;
            font.setBold(g->Bold);
            font.setItalic(g->Italic);
            font.setUnderline(g->Underline);
            font.setStrikeOut(g->StrikeOut);
            return font;
        }
        return {};
    }

private:
    const std::vector<std::unique_ptr<TPlainGroup>> &FGroups;
};

// "KEY=value;" of a group line's brackets.
QStringView PlainParam(QStringView aParams, QStringView aKey)
{
    for (const QStringView part : QStringTokenizer(aParams, u';', Qt::SkipEmptyParts)) {
        const QStringView item = part.trimmed();
        if (item.startsWith(aKey) && item.size() > aKey.size() && item[aKey.size()] == u'=')
            return item.mid(aKey.size() + 1).trimmed();
    }
    return {};
}

// A colour written as Delphi writes it: "$00BBGGRR".
QColor PlainColour(QStringView aText)
{
    bool ok = false;
    const uint bgr = aText.startsWith(u'$') ? aText.mid(1).toUInt(&ok, 16) : 0;
    return ok ? QColor(int(bgr & 0xFF), int(bgr >> 8 & 0xFF), int(bgr >> 16 & 0xFF)) : QColor(Qt::black);
}

// The baseline's list and its tree, in the order they are freed (last member first).
struct TPlainContactList
{
    std::vector<std::unique_ptr<TPlainGroup>> Groups;
    std::vector<std::unique_ptr<TPlainContact>> Users;
    std::unordered_map<int, TPlainContact *> ById;
    std::unique_ptr<TPlainContactModel> Model;
    std::unique_ptr<QTreeView> View;
};

// Reads the file's lines into groups and users.
void ReadPlainContactList(const QString &aText, TPlainContactList &aList)
{
    aList.Users.reserve(static_cast<size_t>(aText.size() / 8));
    aList.ById.reserve(static_cast<size_t>(aText.size() / 8));
    TPlainGroup *current = nullptr;
    bool header = true;
    for (const QStringView line : QStringTokenizer(aText, u"\r\n", Qt::SkipEmptyParts)) {
        if (std::exchange(header, false))
            continue; // DATE=...;RCV=...;VER=...; (read by the pane's owner)
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            const QStringView params = line.mid(1, close - 1);
            auto g = std::make_unique<TPlainGroup>();
            g->Id = PlainParam(params, u"ID").toInt();
            g->Name = line.mid(close + 1).toString();
            g->Colour = PlainColour(PlainParam(params, u"FCLR"));
            const QStringView style = PlainParam(params, u"FSTL");
            g->Bold = style.contains(u'b');
            g->Italic = style.contains(u'i');
            g->Underline = style.contains(u'u');
            g->StrikeOut = style.contains(u's');
            current = aList.Groups.emplace_back(std::move(g)).get();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        bool ok = false;
        const int id = line.left(eq).trimmed().toInt(&ok);
        if (!ok || !current)
            continue;
        TPlainContact *&u = aList.ById[id];
        if (u) // listed twice: the later group keeps him
            std::erase(u->Group->Users, u);
        else
            u = aList.Users.emplace_back(std::make_unique<TPlainContact>(TPlainContact{id, line.mid(eq + 1).trimmed().toString()})).get();
        u->Group = current;
        current->Users.push_back(u);
    }
}

std::unique_ptr<TPlainContactList> LoadPlainContactList(const QString &aFile)
{
    auto list = std::make_unique<TPlainContactList>();
    QFile f(aFile);
    if (!f.open(QIODevice::ReadOnly))
        return list;
    const QByteArray bytes = f.readAll();
    ReadPlainContactList(QString::fromUtf8(bytes.mid(kUtf8Bom.size())), *list);
    // The tree as the pane shows it: the groups in the file's order, the users of each by
    // their shown name (the given name, or the id) case-folded once per user, every group
    // open.
    std::vector<std::pair<QString, TPlainContact *>> keyed;
    for (size_t i = 0; i < list->Groups.size(); ++i) {
        TPlainGroup &g = *list->Groups[i];
        g.Row = static_cast<int>(i);
        keyed.clear();
        for (TPlainContact *u : g.Users)
            keyed.emplace_back((u->Name.isEmpty() ? QString::number(u->Id) : u->Name).toCaseFolded(), u);
        std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (size_t k = 0; k < keyed.size(); ++k)
            g.Users[k] = keyed[k].second;
    }
    list->Model = std::make_unique<TPlainContactModel>(list->Groups);
    list->View = std::make_unique<QTreeView>();
    list->View->setHeaderHidden(true);
    list->View->setUniformRowHeights(true); // one line a row, as the pane's rows are
    list->View->setModel(list->Model.get());
    list->View->expandAll();
    return list;
}

// The rows' texts from the top, each group before its users.
QStringList OurRows(TExVSTree &aTree)
{
    QStringList rows;
    for (PVirtualNode g = aTree.GetFirst(); g; g = g->NextSibling) {
        rows << aTree.Text(g, 0);
        for (PVirtualNode u = g->FirstChild; u; u = u->NextSibling)
            rows << aTree.Text(u, 0);
    }
    return rows;
}

QStringList PlainRows(const QAbstractItemModel &aModel)
{
    QStringList rows;
    for (int g = 0; g < aModel.rowCount({}); ++g) {
        const QModelIndex group = aModel.index(g, 0, {});
        rows << group.data().toString();
        for (int u = 0; u < aModel.rowCount(group); ++u)
            rows << aModel.index(u, 0, group).data().toString();
    }
    return rows;
}

void BM_Baseline(benchmark::State &aState)
{
    const QString &file = ContactListFile();
    {
        // Untimed: both sides show the same rows in the same order.
        TBaseContactList list;
        TExVSTree tree;
        TContactTree view(&list, &tree, false);
        list.FContactsFileName = file;
        list.LoadFromFile();
        const QStringList ours = OurRows(tree);
        if (ours.size() != kContactListUsers + kContactListGroups || ours != PlainRows(*LoadPlainContactList(file)->Model)) {
            aState.SkipWithError("the baseline shows other rows than ours");
            return;
        }
    }
    for (auto _ : aState) {
        auto list = LoadPlainContactList(file);
        if (list->Users.size() != static_cast<size_t>(kContactListUsers) || !list->Model ||
            list->Model->rowCount({}) != kContactListGroups ||
            !list->View->isExpanded(list->Model->index(kContactListGroups - 1, 0, {})))
            aState.SkipWithError("the list did not load");
        benchmark::DoNotOptimize(list->Model->index(0, 0, {}));
        // Freed inside the timing, as ours is.
        list.reset();
    }
    aState.SetItemsProcessed(aState.iterations() * kContactListUsers);
}

} // namespace

BENCHMARK(BM_Ours)->Name("BM_ContactListLoad10k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Name("BM_ContactListLoad10k/baseline")->Unit(benchmark::kMillisecond);
