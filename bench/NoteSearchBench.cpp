// One search of the note search over a user's 5,000 notes, a quarter of them old RTF notes
// ("ours": the notes looked up by id, the captions, the texts read from NOTES and the RTF
// ones converted to BBCode, all compared without case), against the same work done plainly
// ("baseline"): the captions in memory as ours has them, the texts read from the same file
// with one prepared sqlite3 SELECT (the page cache of the program's connection), the RTF
// ones converted to BBCode by the same conversion (no library writes BBCode), and a caseless
// QString::contains. Making the database is outside the timed region.
#include "BenchSession.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/Data/NoteSearch.h"
#include "ZUD/Marks/Data/RtfBBCode.h"
#include "tests/support/ScopedServices.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <sqlite3.h>

#include <unordered_map>
#include <vector>

namespace {

// Builds a temporary history database of generated notes and times the same caseless search over
// it twice, once through TNoteSearch and once through a raw sqlite3 statement. Both benchmarks
// construct TSearchBenchData, whose note ids run from 100000 and whose captions the raw side puts
// into a map by id. Each timed pass counts its hits from zero, and a count other than
// kExpectedHits marks the run as failed, so a search that finds the wrong number of notes does not
// pass as a fast one.
constexpr int kSearchNotes = 5000;
constexpr int kExpectedHits = 50;

QString BBCodeText(int aIndex)
{
    QString text = QStringLiteral("[b]Встреча %1[/b] с клиентом, [i]обсудить[/i] условия поставки и оплату.\r\n").arg(aIndex);
    for (int i = 0; i < 6; ++i)
        text += QStringLiteral("[color=#008000]Пункт %1:[/color] проверить документы, позвонить в офис, Call back later.\r\n").arg(i);
    if (aIndex % 100 == 0)
        text += QStringLiteral("Не забыть про КАЛЕНДАРЬ");
    return text;
}

QString RtfText(int aIndex)
{
    QString rtf = QStringLiteral("{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil\\fcharset204 Tahoma;}}\r\n"
                                 "{\\colortbl ;\\red255\\green0\\blue0;}\\viewkind4\\uc1\\pard\\f0\\fs20 "
                                 "\\b \\'c2\\'f1\\'f2\\'f0\\'e5\\'f7\\'e0 %1\\b0  client order\\par\r\n")
                      .arg(aIndex);
    for (int i = 0; i < 6; ++i)
        rtf += QStringLiteral("\\cf1 Item %1:\\cf0  \\'ef\\'f0\\'ee\\'e2\\'e5\\'f0\\'e8\\'f2\\'fc documents, call back later\\par\r\n").arg(i);
    if (aIndex % 100 == 0)
        rtf += QStringLiteral("\\u1082?\\u1072?\\u1083?\\u1077?\\u1085?\\u1076?\\u1072?\\u1088?\\u1100?\\par\r\n");
    return rtf + QLatin1Char('}');
}

struct TSearchBenchData
{
    TSearchBenchData()
    {
        Ok = History.OnUserChanged(Dir.path(), 1001, false);
        TADOSimpleBridge *b = History.Bridge();
        // One transaction around all the inserts spares a commit for each of the 5,000 rows.
        b->StartTransaction();
        for (int i = 0; i < kSearchNotes; ++i) {
            const bool rtf = i % 4 == 0;
            const QString content = rtf ? RtfText(i) : BBCodeText(i);
            const QString caption = QStringLiteral("Заметка %1").arg(i);
            // NT_CNTTYPE is 0 for RTF and 1 for BBCode, and the baseline picks its path by this
            // column. Note 8, for example, gets id 100008, type 0 and caption number 8.
            b->ExecuteSQL(QStringLiteral("INSERT INTO NOTES (NT_ID, NT_DATEADD, NT_DATEMOD, NT_STATE, NT_CNTTYPE, NT_SIZE, "
                                         "NT_NAME, NT_LOC_SETTINGS, NT_CONTENT) VALUES (?, ?, ?, 2, ?, 20, ?, '', ?)"),
                          QString(), {100000 + i, 100000 + i, 200000 + i, rtf ? 0 : 1, caption, content});
            Captions.push_back(caption);
            Texts.push_back(rtf ? RTFToBBCode(content) : content);
        }
        Ok = Ok && b->CommitTransaction();
    }

    // Declared before History so that it is destroyed after it: the database object goes first,
    // then the directory with its file.
    QTemporaryDir Dir;
    THistoryDatabase History;
    std::vector<QString> Captions;
    std::vector<QString> Texts;
    bool Ok = false;
};

const QString kNeedle = QStringLiteral("календарь");

void BM_NoteSearchOurs(benchmark::State &state)
{
    QTemporaryDir logDir;
    TBenchMainLog log(logDir);
    kyttest::TScopedServices<TSDKServices, TSessionServices, TCatalogServices, TMarksDataServices> services;
    TSearchBenchData data;
    TControlNotepad notes;
    notes.SetBridge(data.History.Bridge());
    for (auto _ : state) {
        // A search is used up once Finished() is true, so each pass builds its own, and that
        // construction is part of the measured time.
        TNoteSearch search(notes.Notes(), kNeedle);
        size_t hits = 0;
        while (!search.Finished())
            hits += search.Step(64).size();
        if (hits != kExpectedHits)
            state.SkipWithError("wrong hits");
    }
    if (!data.Ok || notes.Notes().Count() != kSearchNotes)
        state.SkipWithError("no notes");
    state.SetItemsProcessed(state.iterations() * kSearchNotes);
}

void BM_NoteSearchBaseline(benchmark::State &state)
{
    QTemporaryDir logDir;
    TBenchMainLog log(logDir);
    kyttest::TScopedServices<TSDKServices, TSessionServices, TCatalogServices, TMarksDataServices> services;
    TSearchBenchData data;
    // cache_size belongs to a connection, not to the file, so the raw connection would otherwise
    // run with its own default. SQLite reads a negative value as KiB and a positive one as pages;
    // passing the number on unchanged keeps either meaning.
    const int cacheSize = data.History.Bridge()->ExecuteGetOneInt(QStringLiteral("PRAGMA cache_size"), -2000);
    const QByteArray cache = QByteArrayLiteral("PRAGMA cache_size=") + QByteArray::number(cacheSize);
    sqlite3 *raw = nullptr;
    sqlite3_stmt *select = nullptr;
    // The chain stops at the first failure and leaves select null, which is why the loop below
    // tests opened before stepping.
    const bool opened = sqlite3_open(data.History.GetHistoryDBFileName().toUtf8().constData(), &raw) == SQLITE_OK &&
                        sqlite3_exec(raw, cache.constData(), nullptr, nullptr, nullptr) == SQLITE_OK &&
                        sqlite3_prepare_v2(raw, "SELECT NT_ID, NT_CNTTYPE, NT_CONTENT FROM NOTES", -1, &select, nullptr) == SQLITE_OK;
    // The captions by id, as the note list holds them.
    std::unordered_map<qint64, QString> captions;
    for (size_t i = 0; i < data.Captions.size(); ++i)
        captions.emplace(100000 + static_cast<qint64>(i), data.Captions[i]);
    for (auto _ : state) {
        size_t hits = 0;
        while (opened && sqlite3_step(select) == SQLITE_ROW) {
            const auto caption = captions.find(sqlite3_column_int64(select, 0));
            // A caption hit counts the note and skips its text, so a note matching in both is
            // counted once and is not converted.
            if (caption != captions.end() && caption->second.contains(kNeedle, Qt::CaseInsensitive)) {
                ++hits;
                continue;
            }
            // The view points into SQLite's own buffer and is valid only until the next step or
            // reset. The byte count is asked for after the UTF-16 text, so it measures that form,
            // and halving it gives code units.
            const QStringView text(static_cast<const char16_t *>(sqlite3_column_text16(select, 2)),
                                   sqlite3_column_bytes16(select, 2) / 2);
            if (sqlite3_column_int(select, 1) == kNoteContentRtf ? RTFToBBCode(text).contains(kNeedle, Qt::CaseInsensitive)
                                                                 : text.contains(kNeedle, Qt::CaseInsensitive))
                ++hits;
        }
        // Rewinds the statement so that the next pass reads the rows from the start again.
        sqlite3_reset(select);
        if (hits != kExpectedHits)
            state.SkipWithError("wrong hits");
    }
    // Statements go before the connection, since sqlite3_close refuses to close while one is still
    // open. Both calls accept null.
    sqlite3_finalize(select);
    sqlite3_close(raw);
    if (!data.Ok || !opened)
        state.SkipWithError("no notes");
    state.SetItemsProcessed(state.iterations() * kSearchNotes);
}

} // namespace

BENCHMARK(BM_NoteSearchOurs)->Name("BM_NoteSearch5k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteSearchBaseline)->Name("BM_NoteSearch5k/baseline")->Unit(benchmark::kMillisecond);
