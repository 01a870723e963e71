// Loading 100 000 (and 1 000 000) catalogue elements with their links from the catalogue
// database: into a fresh catalogue client ("ours": elements of the program's own classes
// created, contents parsed, parents linked) against reading the same rows with prepared
// statements straight on the SQLite C API and building from them what the program builds
// ("baseline"): a record per element found by id, its content kept and read once for the
// keys the program reads of every person (names, post, e-mail, nick, picture, priority,
// style, hide mark, organisations, departments), and each person linked to his department
// (the department's list of people, the person's list of departments). A load that only
// read the rows would leave the user with no people to show. What ours does beyond that:
// the content kept in a compact form of its own (the tags as numbers of the catalogue's
// table, the names kept once for all who share them), which is what lets 100 000 people
// fit in the memory the catalogue is allowed. The rows are read on a worker beside the
// building, so on a busy machine the pair moves with the scheduler.
// "BM_StartupSignedIn100k" is the start a signed-in user waits for: the open of his catalogue
// file and its load as the program starts it (the catalogue receipt asks for the main group,
// read on a worker, built by the main thread's event loop in slices) until the catalogue is
// ready, against the raw open and read of the same rows built as above. "CatalogHeap100k"
// reports the heap a loaded catalogue of 100 000 elements holds (counter "heap_MB");
// "PeopleMemory100k" the heap and resident size 100 000 people of the users catalogue hold.
#include "ZUD/Catalog/CatalogRcv.h"
#include "ZUD/Catalog/UnitCatalogClient.h"

#include <benchmark/benchmark.h>


#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringView>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kDepartments = 1000;

// An element as a plain program would keep it: the row, its content kept, where the values
// of the keys read of every person lie in it, and its links.
struct TRawElement
{
    int FCatID;
    int FID;
    QString FName;
    int FDate;
    QString FContent;
    int FState;
    // Views into the kept content (its text stays where it is when the record moves).
    QStringView FPosition, FEMail, FLastName, FFirstName, FPatronymic, FNick, FAvatar, FStyle, FOtherCompanies, FMainSection, FSectionList;
    int FPriority = 0;
    bool FHidden = false;
    std::vector<TRawElement *> FParents, FChildren;
};

struct TRawLink
{
    int FCat1, FEl1, FCat2, FEl2, FTag;
};

// The keys read of every element's content (those of a person; a department's are among them).
enum TRawKey {
    rkPosition, rkEMail, rkLastName, rkFirstName, rkPatronymic, rkNick, rkStyle, rkPriority, rkHide, rkOtherCompanies,
    rkMainSection, rkSectionList, rkAvatar80, rkAvatarOriginal, rkAvatar140, rkAvatar200, rkAvatarFull, rkFireDate,
    rkDefaultPhone, rkSex, rkName
};

const QHash<QStringView, int> &RawKeys()
{
    static const QHash<QStringView, int> keys{
        {u"user_position", rkPosition}, {u"user_email", rkEMail}, {u"lastname", rkLastName}, {u"firstname", rkFirstName},
        {u"patronymic", rkPatronymic}, {u"alias", rkNick}, {u"el_style", rkStyle}, {u"el_priority", rkPriority},
        {u"hide", rkHide}, {u"other_companies", rkOtherCompanies}, {u"main_section_0_0", rkMainSection},
        {u"section_list_0_0", rkSectionList}, {u"avatar80", rkAvatar80}, {u"avatar_original", rkAvatarOriginal},
        {u"avatar140", rkAvatar140}, {u"avatar200", rkAvatar200}, {u"avatar_full", rkAvatarFull}, {u"fire_date", rkFireDate},
        {u"defaultphone", rkDefaultPhone}, {u"sex", rkSex}, {u"name", rkName}};
    return keys;
}

// One walk over the content's tags: the value of each key read (the first "<key>", up to the
// "</key>" after it) goes to its field.
void ParseRawContent(TRawElement &aElement)
{
    const QStringView text(aElement.FContent);
    const QHash<QStringView, int> &keys = RawKeys();
    QStringView values[rkName + 1];
    for (qsizetype at = text.indexOf(u'<'); at >= 0; at = text.indexOf(u'<', at + 1)) {
        const qsizetype end = text.indexOf(u'>', at + 1);
        if (end < 0)
            break;
        const QStringView name = text.sliced(at + 1, end - at - 1);
        const auto key = keys.constFind(name);
        if (key == keys.cend() || !values[*key].isNull())
            continue;
        for (qsizetype close = text.indexOf(u"</", end + 1); close >= 0; close = text.indexOf(u"</", close + 2)) {
            const qsizetype after = close + 2 + name.size();
            if (after < text.size() && text[after] == u'>' && text.sliced(close + 2, name.size()) == name) {
                values[*key] = text.sliced(end + 1, close - end - 1);
                break;
            }
        }
    }
    aElement.FPosition = values[rkPosition];
    aElement.FEMail = values[rkEMail];
    aElement.FLastName = values[rkLastName];
    aElement.FFirstName = values[rkFirstName];
    aElement.FPatronymic = values[rkPatronymic];
    aElement.FNick = values[rkNick];
    aElement.FStyle = values[rkStyle];
    aElement.FPriority = values[rkPriority].toInt();
    aElement.FHidden = !values[rkHide].isEmpty();
    aElement.FOtherCompanies = values[rkOtherCompanies];
    aElement.FMainSection = values[rkMainSection];
    aElement.FSectionList = values[rkSectionList];
    for (int k = rkAvatar80; k <= rkAvatarFull && aElement.FAvatar.isEmpty(); ++k)
        aElement.FAvatar = values[k];
}

// What a load leaves: the elements by catalogue and id, each content read, the links made.
struct TRawCatalogue
{
    std::vector<TRawElement> FElements;
    QHash<qint64, TRawElement *> FById;
    int FLinked = 0;

    static qint64 Key(int aCat, int aId) { return (qint64(aCat) << 32) | quint32(aId); }
    void Index()
    {
        FById.reserve(static_cast<qsizetype>(FElements.size()));
        for (TRawElement &e : FElements) {
            ParseRawContent(e);
            FById.insert(Key(e.FCatID, e.FID), &e);
        }
    }
    void Link(const TRawLink &aLink)
    {
        TRawElement *parent = FById.value(Key(aLink.FCat1, aLink.FEl1));
        TRawElement *child = FById.value(Key(aLink.FCat2, aLink.FEl2));
        if (!parent || !child)
            return;
        parent->FChildren.push_back(child);
        child->FParents.push_back(parent);
        ++FLinked;
    }
    // Every person has his post and e-mail read and is in a department.
    bool Complete(int aPeople) const
    {
        int read = 0;
        for (const TRawElement &e : FElements)
            read += e.FCatID == 2 && !e.FPosition.isEmpty() && !e.FEMail.isEmpty() && e.FParents.size() == 1;
        return read == aPeople && FLinked == aPeople;
    }
};

// The database, made once: departments (catalogue 10) and users (catalogue 2), each user
// linked to his department.
class TFixture
{
public:
    explicit TFixture(int aUsers) : FUsers(aUsers)
    {
        TBaseCatalogClient maker;
        maker.SetDbPath(FDir.path());
        if (!maker.OpenDB())
            return;
        TADOSimpleBridge *db = maker.DBBridge();
        db->StartTransaction();
        const QString insert = QStringLiteral("INSERT INTO ELEMENTS (EL_CAT_ID, EL_ID, EL_NAME, EL_DATE, EL_CONTENT, EL_STATE) VALUES (?, ?, ?, ?, ?, ?)");
        for (int i = 1; i <= kDepartments; ++i)
            db->ExecuteSQL(insert, QString(), {10, i, QStringLiteral("Отдел %1").arg(i), 1700000000, QStringLiteral("<edit ><el_priority>%1</el_priority></edit>").arg(i % 7), 0});
        for (int i = 1; i <= aUsers; ++i) {
            // A person as the directory sends him: name forms, post, phone, e-mail, nick,
            // organisations, picture.
            const QString content = QStringLiteral("<edit ><lastname>Иванов</lastname><firstname>Иван</firstname><user_position>Менеджер по продажам</user_position>"
                                                   "<phone>+7 495 123-%1</phone><user_email>user%1@example.ru</user_email><alias>user%1</alias>"
                                                   "<other_companies>7</other_companies><avatar80>/img/%1.jpg</avatar80></edit>")
                                        .arg(i);
            db->ExecuteSQL(insert, QString(), {2, i, QStringLiteral("Иванов Иван %1").arg(i), 1700000000 + i, content, i % 50 == 0 ? 1 : 0});
            db->ExecuteSQL(QStringLiteral("INSERT INTO LINKS (LINK_CAT_ID_1, LINK_EL_ID_1, LINK_CAT_ID_2, LINK_EL_ID_2, LINK_TAG) VALUES (10, ?, 2, ?, 1)"),
                           QString(), {1 + i % kDepartments, i});
        }
        FReady = db->CommitTransaction();
    }
    QString Path() const { return FDir.path(); }
    QString File() const { return FDir.filePath(TStoreCatalogClient::DatabaseFileName()); }
    bool Ready() const { return FReady; }
    int Users() const { return FUsers; }

private:
    int FUsers;
    QTemporaryDir FDir;
    bool FReady = false;
};

template <int Users>
TFixture &Fixture()
{
    static TFixture f(Users);
    return f;
}

QString Text16(sqlite3_stmt *aStmt, int aColumn)
{
    const void *p = sqlite3_column_text16(aStmt, aColumn);
    if (!p)
        return QString();
    return QString(reinterpret_cast<const QChar *>(p), sqlite3_column_bytes16(aStmt, aColumn) / 2);
}

// The element rows of aStmt into aCatalogue, each content read; the statement is finalized.
void ReadRawElements(sqlite3_stmt *aStmt, TRawCatalogue &aCatalogue)
{
    while (sqlite3_step(aStmt) == SQLITE_ROW)
        aCatalogue.FElements.push_back({sqlite3_column_int(aStmt, 0), sqlite3_column_int(aStmt, 1), Text16(aStmt, 2), sqlite3_column_int(aStmt, 3),
                                        Text16(aStmt, 4), sqlite3_column_int(aStmt, 5)});
    sqlite3_finalize(aStmt);
    aCatalogue.Index();
}

// The link rows of aStmt made into links of aCatalogue; the statement is finalized.
void ReadRawLinks(sqlite3_stmt *aStmt, TRawCatalogue &aCatalogue)
{
    while (sqlite3_step(aStmt) == SQLITE_ROW)
        aCatalogue.Link({sqlite3_column_int(aStmt, 0), sqlite3_column_int(aStmt, 1), sqlite3_column_int(aStmt, 2), sqlite3_column_int(aStmt, 3),
                         sqlite3_column_int(aStmt, 4)});
    sqlite3_finalize(aStmt);
}

template <int Users>
void BM_Ours(benchmark::State &aState)
{
    TFixture &fixture = Fixture<Users>();
    if (!fixture.Ready()) {
        aState.SkipWithError("no database");
        return;
    }
    for (auto _ : aState) {
        aState.PauseTiming();
        auto client = std::make_unique<TBaseCatalogClient>();
        client->SetDbPath(fixture.Path());
        client->OpenDB();
        // The open's check of the whole file runs beside the program: not part of a load.
        client->DBBridge()->FinishIntegrityCheck();
        aState.ResumeTiming();
        client->LoadFromCatalog({10}, {2, 10}, {2});
        aState.PauseTiming();
        const bool failed = client->GetCatalogByID(2)->CountElements() != Users;
        client.reset();
        if (failed) {
            // The timer stays stopped: the run ends here, reported as failed.
            aState.SkipWithError("elements missing");
            break;
        }
        aState.ResumeTiming();
    }
    aState.SetItemsProcessed(aState.iterations() * (Users + kDepartments));
}

template <int Users>
void BM_Baseline(benchmark::State &aState)
{
    TFixture &fixture = Fixture<Users>();
    if (!fixture.Ready()) {
        aState.SkipWithError("no database");
        return;
    }
    for (auto _ : aState) {
        aState.PauseTiming();
        sqlite3 *db = nullptr;
        const QByteArray file = fixture.File().toUtf8();
        auto catalogue = std::make_unique<TRawCatalogue>();
        sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        aState.ResumeTiming();
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT EL_CAT_ID, EL_ID, EL_NAME, EL_DATE, EL_CONTENT, EL_STATE FROM ELEMENTS WHERE EL_CAT_ID IN (?, ?)", -1, &stmt,
                           nullptr);
        sqlite3_bind_int(stmt, 1, 2);
        sqlite3_bind_int(stmt, 2, 10);
        ReadRawElements(stmt, *catalogue);
        sqlite3_prepare_v2(db, "SELECT LINK_CAT_ID_1, LINK_EL_ID_1, LINK_CAT_ID_2, LINK_EL_ID_2, LINK_TAG FROM LINKS WHERE LINK_CAT_ID_1 IN (?) AND LINK_CAT_ID_2 IN (?)",
                           -1, &stmt, nullptr);
        sqlite3_bind_int(stmt, 1, 10);
        sqlite3_bind_int(stmt, 2, 2);
        ReadRawLinks(stmt, *catalogue);
        aState.PauseTiming();
        const bool failed = catalogue->FElements.size() != Users + kDepartments || !catalogue->Complete(Users);
        catalogue.reset();
        sqlite3_close(db);
        if (failed) {
            // The timer stays stopped: the run ends here, reported as failed.
            aState.SkipWithError("rows missing");
            break;
        }
        aState.ResumeTiming();
    }
    aState.SetItemsProcessed(aState.iterations() * (Users + kDepartments));
}

// The catalogues and links the receipt's main group loads: what both sides of the start-up
// pair read.
const std::vector<Integer> kMainElements{1, 2, 3, 4, 5, 7, 9, 10, 13, 14};
const std::vector<Integer> kMainParents{1, 3, 4, 10, 13};
const std::vector<Integer> kMainChilds{1, 2, 3, 4, 10, 13};

// Start-up of a signed-in user: his catalogue file opened, then the receipt's main group
// asked for as the program asks at sign-in, until the catalogue is ready. Counter
// "stall_ms": the longest the event loop was kept from its events meanwhile (the longest gap
// between two runs of a timer due every millisecond, less the millisecond).
void BM_StartupOurs(benchmark::State &aState)
{
    TFixture &fixture = Fixture<99000>();
    if (!fixture.Ready()) {
        aState.SkipWithError("no database");
        return;
    }
    qint64 longestNs = 0;
    for (auto _ : aState) {
        aState.PauseTiming();
        auto client = std::make_unique<TBaseCatalogClient>();
        client->SetDbPath(fixture.Path());
        auto rcv = std::make_unique<TKYTCatalogRcv>();
        QEventLoop loop;
        QElapsedTimer clock;
        qint64 last = 0;
        QTimer meter;
        meter.setTimerType(Qt::PreciseTimer);
        meter.callOnTimeout([&] {
            const qint64 now = clock.nsecsElapsed();
            longestNs = std::max(longestNs, now - last - 1000000);
            last = now;
            if (!client->Loading())
                loop.quit();
        });
        aState.ResumeTiming();
        client->OpenDB();
        rcv->SetCatalogClient(client.get());
        rcv->CatalogTypeNeeded(cgtMain, true);
        if (client->Loading()) {
            clock.start();
            meter.start(1);
            loop.exec();
        }
        aState.PauseTiming();
        meter.stop();
        const bool failed = client->GetCatalogByID(2)->CountElements() != 99000;
        rcv.reset();
        client.reset();
        if (failed) {
            // The timer stays stopped: the run ends here, reported as failed.
            aState.SkipWithError("elements missing");
            break;
        }
        aState.ResumeTiming();
    }
    aState.counters["stall_ms"] = std::max<qint64>(0, longestNs) / 1e6;
    aState.SetItemsProcessed(aState.iterations() * (99000 + kDepartments));
}

// The same rows read raw, the open timed.
void BM_StartupBaseline(benchmark::State &aState)
{
    TFixture &fixture = Fixture<99000>();
    if (!fixture.Ready()) {
        aState.SkipWithError("no database");
        return;
    }
    auto marks = [](const std::vector<Integer> &aIds) {
        QByteArray text("(");
        for (size_t i = 0; i < aIds.size(); ++i)
            text += (i ? ", " : "") + QByteArray::number(aIds[i]);
        return text + ")";
    };
    const QByteArray elementSql = "SELECT EL_CAT_ID, EL_ID, EL_NAME, EL_DATE, EL_CONTENT, EL_STATE FROM ELEMENTS WHERE EL_CAT_ID IN " + marks(kMainElements);
    const QByteArray linkSql = "SELECT LINK_CAT_ID_1, LINK_EL_ID_1, LINK_CAT_ID_2, LINK_EL_ID_2, LINK_TAG FROM LINKS WHERE LINK_CAT_ID_1 IN " +
                               marks(kMainParents) + " AND LINK_CAT_ID_2 IN " + marks(kMainChilds);
    for (auto _ : aState) {
        aState.PauseTiming();
        sqlite3 *db = nullptr;
        const QByteArray file = fixture.File().toUtf8();
        auto catalogue = std::make_unique<TRawCatalogue>();
        aState.ResumeTiming();
        sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, elementSql.constData(), -1, &stmt, nullptr);
        ReadRawElements(stmt, *catalogue);
        sqlite3_prepare_v2(db, linkSql.constData(), -1, &stmt, nullptr);
        ReadRawLinks(stmt, *catalogue);
        aState.PauseTiming();
        const bool failed = catalogue->FElements.size() != 99000 + kDepartments || !catalogue->Complete(99000);
        catalogue.reset();
        sqlite3_close(db);
        if (failed) {
            // The timer stays stopped: the run ends here, reported as failed.
            aState.SkipWithError("rows missing");
            break;
        }
        aState.ResumeTiming();
    }
    aState.SetItemsProcessed(aState.iterations() * (99000 + kDepartments));
}

// The heap held by a loaded catalogue client of 100 000 elements with their links: what
// the heap grew by from before the client was made to after the load.
void BM_CatalogMemory(benchmark::State &aState)
{
    TFixture &fixture = Fixture<99000>();
    if (!fixture.Ready()) {
        aState.SkipWithError("no database");
        return;
    }
    double megabytes = 0;
    for (auto _ : aState) {
        aState.PauseTiming();
        const size_t before = mallinfo2().uordblks;
        auto client = std::make_unique<TBaseCatalogClient>();
        client->SetDbPath(fixture.Path());
        client->OpenDB();
        client->DBBridge()->FinishIntegrityCheck();
        aState.ResumeTiming();
        client->LoadFromCatalog({10}, {2, 10}, {2});
        aState.PauseTiming();
        megabytes = (static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before)) / (1024.0 * 1024.0);
        client.reset();
        aState.ResumeTiming();
    }
    aState.counters["heap_MB"] = megabytes;
}

// The memory 100 000 people of the users catalogue hold, made as the client makes them from
// the contents it receives (its own user class, names, patronymics, positions, nicks and
// e-mails, each linked to one of 400 departments): the heap and the resident size grown from
// before the catalogue client was made, per 100 000 people.
QString PeopleMemoryContent(int aIndex)
{
    static const char16_t *const last[] = {u"Иванов", u"Петрова", u"Смирнов", u"Кузнецова", u"Соколов", u"Попова", u"Лебедев", u"Козлова"};
    static const char16_t *const first[] = {u"Анна", u"Борис", u"Олег", u"Мария", u"Пётр", u"Елена", u"Сергей", u"Ольга", u"Дмитрий"};
    static const char16_t *const middle[] = {u"Ивановна", u"Петрович", u"Сергеевна", u"Андреевич", u"Олеговна", u"Николаевич"};
    static const char16_t *const post[] = {u"Менеджер по продажам", u"Бухгалтер", u"Инженер", u"Кладовщик", u"Юрист", u"Водитель"};
    return QStringLiteral("<lastname>%1%2</lastname><firstname>%3</firstname><patronymic>%4</patronymic><alias>user%5</alias>"
                          "<user_email>user%5@firm.ru</user_email><user_position>%6</user_position>")
        .arg(QString::fromUtf16(last[aIndex % 8]), aIndex % 3 == 0 ? QString() : QString::number(aIndex % 997),
             QString::fromUtf16(first[aIndex % 9]), QString::fromUtf16(middle[aIndex % 6]), QString::number(aIndex),
             QString::fromUtf16(post[aIndex % 6]));
}

double ResidentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

void BM_PeopleMemory(benchmark::State &aState)
{
    constexpr int kPeople = 100000;
    constexpr int kSections = 400;
    double heap = 0, resident = 0;
    for (auto _ : aState) {
        aState.PauseTiming();
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        const double residentBefore = ResidentMegabytes();
        aState.ResumeTiming();
        auto client = std::make_unique<TBaseCatalogClient>();
        TBaseCatalog *sections = client->EnsureExsistCatalog(10);
        TBaseCatalog *users = client->EnsureExsistCatalog(2);
        for (int d = 0; d < kSections; ++d)
            sections->AddElement(100 + d, QStringLiteral("Отдел %1").arg(d), QString(), 0);
        for (int i = 0; i < kPeople; ++i) {
            users->AddElement(10000 + i, QStringLiteral("u%1").arg(i), PeopleMemoryContent(i), 0);
            client->AddLink(10000 + i, 2, true, 10, 100 + i % kSections);
        }
        aState.PauseTiming();
        heap = (static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before)) / (1024.0 * 1024.0);
        resident = ResidentMegabytes() - residentBefore;
        client.reset();
        aState.ResumeTiming();
    }
    aState.counters["heap_MB"] = heap;
    aState.counters["resident_MB"] = resident;
}

} // namespace

BENCHMARK(BM_Ours<99000>)->Name("BM_CatalogLoad100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline<99000>)->Name("BM_CatalogLoad100k/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours<999000>)->Name("BM_CatalogLoad1M/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline<999000>)->Name("BM_CatalogLoad1M/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupOurs)->Name("BM_StartupSignedIn100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupBaseline)->Name("BM_StartupSignedIn100k/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogMemory)->Name("CatalogHeap100k")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeopleMemory)->Name("PeopleMemory100k")->Iterations(1)->Unit(benchmark::kMillisecond);
