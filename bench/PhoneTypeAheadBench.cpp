// The phone picker's type-ahead for a three-digit text (it runs on every keystroke): the
// numbers of 2 000 phone book contacts, 50 000 stored numbers (PHONES) and 10 000 calls
// (SIPCALLS), against the same work done bare: a plain loop of QString::contains over the
// contacts' numbers and the same two statements stepped on a raw SQLite connection to the
// same file, with the entries built alike.
#include "SDK/KYTHandler.h"
#include "SDK/UnitDBSystem.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "ZUD/CatalogViews/CatChoosePhone.h"

#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

namespace {

// Fills a phone contacts catalogue and a temporary SQLite file with generated numbers, then times
// the collecting of entries that match one typed text. Each benchmark builds its own
// TPhoneTypeAheadData; one passes the catalogue and the bridge to FillPhoneEntries, the other
// scans BookNumbers and steps two statements on a read-only connection. The raw side gathers in a
// fixed order: contacts, then PHONES, then calls not listed yet. Both report the size of their
// last list as the counter "entries", so the results can be compared.
constexpr int kPhoneRows = 50000;
constexpr int kCallRows = 10000;
constexpr int kBookContacts = 2000;
const QString kPhoneTypeAheadText = QStringLiteral("123");

// Spreads seeds over seven-digit numbers, padded with zeros: seed 0 gives 0104729 and seed 1 gives
// 0112648. 7919 shares no factor with 10000000, so different seeds below that modulus give
// different numbers. The 64-bit product is needed because seed 500000 already gives 3959500000,
// beyond a 32-bit int.
QString Digits(int aSeed)
{
    return QStringLiteral("%1").arg((static_cast<qint64>(aSeed) * 7919 + 104729) % 10000000, 7, 10, QLatin1Char('0'));
}

struct TPhoneTypeAheadData
{
    TPhoneTypeAheadData()
    {
        // The class is registered before the client is asked for the catalogue; the destructor
        // takes the registration back.
        RegisterPhoneContactsCatalog();
        Client = std::make_unique<TBaseCatalogClient>();
        Book = dynamic_cast<TPhoneCntCatalog *>(Client->EnsureExsistCatalog(PHONE_CONTACTS_CAT_ID));
        for (int i = 0; i < kBookContacts; ++i) {
            auto *c = static_cast<TPhoneCntElement *>(Book->AddElement(i + 1, QStringLiteral("Контакт %1").arg(i), QString(), 0));
            TPhoneNumbers numbers;
            numbers.AddPhoneNumb(QStringLiteral("+7495") + Digits(i), ptMobile);
            numbers.AddPhoneNumb(QStringLiteral("+7812") + Digits(i + 500000), ptWork);
            c->SetDBContent(MakePhoneContactXML(c->ElName(), QString(), QString(), numbers, ptMobile));
            // The numbers are read back from the collection, so the baseline searches them in the
            // form the collection holds. Two per contact make 4,000 pairs.
            for (int k = 0; k < numbers.GetCount(); ++k)
                BookNumbers.append({c->ElID(), numbers.GetPhoneNumbByIndex(k).Number});
        }
        FileName = Dir.filePath(QStringLiteral("history.db"));
        Bridge = std::make_unique<TADOSimpleBridge>(FileName);
        Bridge->TryOpenDB(false);
        Bridge->ExecuteSQL(QStringLiteral("CREATE TABLE PHONES (PH_IID INTEGER NOT NULL, PH_ELID INTEGER NOT NULL, PH_CATID INTEGER NOT NULL, "
                                          "PH_TYPE INTEGER, PH_DELST INTEGER, PH_NUMB VARCHAR(255), PH_NUMB7 VARCHAR(255))"));
        Bridge->ExecuteSQL(QStringLiteral("CREATE TABLE SIPCALLS (SC_ID INTEGER NOT NULL, SC_ELID INTEGER, SC_CATID INTEGER, "
                                          "SC_DATE INTEGER, SC_NUMBER VARCHAR(255), SC_SYNCSTATE INTEGER)"));
        Bridge->StartTransaction();
        // Three consecutive rows share an element: rows 3, 4 and 5 belong to 1001 with PH_IID 0, 1
        // and 2. Row 0 stores 801126480 in PH_NUMB, made from seed 1 between an 8 and a 0.
        for (int i = 0; i < kPhoneRows; ++i)
            Bridge->ExecuteSQL(QStringLiteral("INSERT INTO PHONES VALUES (?, ?, 2, 4, 0, ?, ?)"), QString(),
                               TSQLParams{i % 3, 1000 + i / 3, QStringLiteral("8") + Digits(i * 3 + 1) + QStringLiteral("0"), Digits(i)});
        // The calls cycle through 700 elements and 400 numbers, so the same pair returns after
        // 2,800 calls. SC_DATE rises with i, which puts the last inserted calls first in the
        // baseline's query.
        for (int i = 0; i < kCallRows; ++i)
            Bridge->ExecuteSQL(QStringLiteral("INSERT INTO SIPCALLS VALUES (?, ?, 2, ?, ?, 0)"), QString(),
                               TSQLParams{i + 1, 1000 + i % 700, i, QStringLiteral("8") + Digits(i % 400)});
        Bridge->CommitTransaction();
    }
    // Bridge and client are released by hand because members are otherwise destroyed after this
    // body, which would be later than DoneKYTHandler. Book must not be used once Client is reset.
    ~TPhoneTypeAheadData()
    {
        Bridge.reset();
        Client.reset();
        TBaseCatalogClient::RegisterCatalogClass(PHONE_CONTACTS_CAT_ID, nullptr);
        DoneKYTHandler();
    }
    QTemporaryDir Dir;
    QString FileName;
    std::unique_ptr<TBaseCatalogClient> Client;
    TPhoneCntCatalog *Book = nullptr;
    std::unique_ptr<TADOSimpleBridge> Bridge;
    QList<QPair<Integer, QString>> BookNumbers;
};

// Copies the text, so the result outlives the next step. An SQL NULL gives a null string, and the
// byte length is halved to get UTF-16 units.
QString ColumnText(sqlite3_stmt *aStmt, int aCol)
{
    const auto *p = static_cast<const char16_t *>(sqlite3_column_text16(aStmt, aCol));
    return p ? QString::fromUtf16(p, sqlite3_column_bytes16(aStmt, aCol) / 2) : QString();
}

void BM_Ours(benchmark::State &aState)
{
    TPhoneTypeAheadData data;
    // Kept outside the loop so that the last pass's size can be checked and reported after timing
    // ends.
    qsizetype count = 0;
    for (auto _ : aState) {
        TDropItems items;
        FillPhoneEntries(data.Book, data.Bridge.get(), kPhoneTypeAheadText, items);
        count = items.Count();
        benchmark::DoNotOptimize(items);
    }
    if (count < 100)
        aState.SkipWithError("too few entries");
    aState.counters["entries"] = static_cast<double>(count);
}

void BM_Baseline(benchmark::State &aState)
{
    TPhoneTypeAheadData data;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(data.FileName.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *phones = nullptr;
    sqlite3_stmt *calls = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT PH_ELID, PH_CATID, PH_TYPE, PH_NUMB FROM PHONES WHERE PH_NUMB LIKE ? ESCAPE '\\' AND PH_DELST=0 LIMIT ?",
                       -1, &phones, nullptr);
    sqlite3_prepare_v2(db, "SELECT SC_ELID, SC_CATID, SC_NUMBER FROM SIPCALLS WHERE SC_SYNCSTATE<2 ORDER BY SC_DATE DESC LIMIT ?", -1,
                       &calls, nullptr);
    if (!phones || !calls) {
        aState.SkipWithError("cannot prepare");
        sqlite3_close(db);
        return;
    }
    qsizetype count = 0;
    for (auto _ : aState) {
        QStringList entries;
        // Entries read catalogue:element;number, so the values of PHONES row 0 would give
        // 2:1000;801126480. The three sources must share this form for the duplicate check below
        // to work.
        for (const auto &[id, number] : data.BookNumbers)
            if (number.contains(kPhoneTypeAheadText))
                entries << QStringLiteral("24:%1;%2").arg(id).arg(number);
        const QString pattern = SQLLikeEscape(kPhoneTypeAheadText, true);
        // SQLITE_STATIC means SQLite keeps the pointer without copying, so pattern has to live
        // until the stepping is done. The length is in bytes, two per UTF-16 unit.
        sqlite3_bind_text16(phones, 1, pattern.utf16(), static_cast<int>(pattern.size() * 2), SQLITE_STATIC);
        sqlite3_bind_int(phones, 2, 100);
        while (sqlite3_step(phones) == SQLITE_ROW)
            entries << QStringLiteral("%1:%2;%3").arg(sqlite3_column_int(phones, 1)).arg(sqlite3_column_int(phones, 0)).arg(ColumnText(phones, 3));
        // A statement that has been stepped must be reset before the next pass can bind to it
        // again.
        sqlite3_reset(phones);
        // Starts with the contact and PHONES entries, so a call that repeats one of them is left
        // out, as is a call repeating an earlier call.
        QSet<QString> seen(entries.begin(), entries.end());
        sqlite3_bind_int(calls, 1, 100);
        while (sqlite3_step(calls) == SQLITE_ROW) {
            const QString number = ColumnText(calls, 2);
            if (number.isEmpty())
                continue;
            const QString entry = QStringLiteral("%1:%2;%3").arg(sqlite3_column_int(calls, 1)).arg(sqlite3_column_int(calls, 0)).arg(number);
            if (seen.contains(entry))
                continue;
            seen.insert(entry);
            entries << entry;
            // Tested after the append, so a list that already holds 20 or more entries still gains
            // one new call before the loop stops.
            if (entries.size() >= 20)
                break;
        }
        // Needed after the break too, which leaves the statement in the middle of its rows.
        sqlite3_reset(calls);
        count = entries.size();
        benchmark::DoNotOptimize(entries);
    }
    sqlite3_finalize(phones);
    sqlite3_finalize(calls);
    sqlite3_close(db);
    aState.counters["entries"] = static_cast<double>(count);
}

} // namespace

BENCHMARK(BM_Ours)->Name("BM_PhoneTypeAhead50k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Name("BM_PhoneTypeAhead50k/baseline")->Unit(benchmark::kMillisecond);
