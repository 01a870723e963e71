// The notes controller's load of a user's 5,000 notes ("ours"): the rows of NOTES read into
// the note list, then each note's colour, link kind, attention, reminder and place taken from
// the online objects' tags (each object loaded from its stored content, as at sign-in). The
// baseline reads the same columns of the same rows with one plain SELECT into a vector. Making the database and the tags is outside the timed region.
// What ours does beyond the baseline is the tags: four objects of 5,000 tags each (plus the
// link kinds) read and matched to the notes, so that each note shows with its colour, its
// link, its attention mark, its reminder and its place on the desk.
// Goal: baseline / ours at least 0.5.
#include "BenchSession.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/SessionServices.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "tests/support/ScopedServices.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <vector>

namespace {

constexpr int kBenchNotes = 5000;
constexpr Cardinal kNotesBenchUser = 1001;

// A history database with the notes and the five objects' tags for them.
struct TNotesBenchData
{
    TNotesBenchData()
    {
        Ok = History.OnUserChanged(Dir.path(), kNotesBenchUser, false);
        TADOSimpleBridge *b = History.Bridge();
        b->StartTransaction();
        for (int i = 0; i < kBenchNotes; ++i)
            b->ExecuteSQL(QStringLiteral("INSERT INTO NOTES (NT_ID, NT_DATEADD, NT_DATEMOD, NT_STATE, NT_CNTTYPE, NT_SIZE, "
                                         "NT_NAME, NT_LOC_SETTINGS, NT_CONTENT) VALUES (?, ?, ?, 2, 1, 20, ?, '', ?)"),
                          QString(), {100000 + i, 100000 + i, 200000 + i, QStringLiteral("Заметка %1").arg(i),
                                      QStringLiteral("[b]текст заметки[/b] %1").arg(i)});
        Ok = Ok && b->CommitTransaction();
        // Each object's tags come in as the program reads them at sign-in: the object's
        // stored content, one object after the other.
        SetOnlineObjContainer(&Objects);
        TSyncTags colours, attention, reminders, places;
        for (int i = 0; i < kBenchNotes; ++i) {
            const QString id = QString::number(100000 + i);
            colours.PutTag(id, QString::number(i % 5), 1);
            if (i % 7 == 0)
                colours.PutTag(id + QStringLiteral("_as_link"), QStringLiteral("file|.pdf|"), 1);
            attention.PutTag(id, QStringLiteral("1;"), 1);
            reminders.PutTag(id, QString::number(1700000000 + i), 1);
            places.PutTag(id, QStringLiteral("0:-1:-1:-1:-1:%1:%2:%3").arg(i % 4).arg(i % 9).arg(i % 11), 1);
        }
        const std::pair<Cardinal, TSyncTags *> objects[] = {{kNoteColorObjID, &colours},
                                                            {kNoteAttentionObjID, &attention},
                                                            {kNoteRemindObjID, &reminders},
                                                            {kNotePositionsObjID, &places}};
        for (const auto &[obj, tags] : objects)
            Objects.GetRefOnlineObj(obj, stXml, false)->Tags().LoadFromContent(tags->GetTagsAsString(), false);
    }
    ~TNotesBenchData() { SetOnlineObjContainer(nullptr); }

    QTemporaryDir Dir;
    THistoryDatabase History;
    TOnlineObjContainer Objects;
    bool Ok = false;
};

struct TPlainNoteRow
{
    Cardinal ID = 0;
    Cardinal DateMod = 0;
    int State = 0;
    int Size = 0;
    QString Name;
};

void BM_NotesLoadOurs(benchmark::State &state)
{
    QTemporaryDir logDir;
    TBenchMainLog log(logDir);
    kyttest::TScopedServices<TSDKServices, TSessionServices, TCatalogServices, TMarksDataServices> services;
    TNotesBenchData data;
    TControlNotepad notes;
    for (auto _ : state) {
        notes.SetBridge(nullptr);
        notes.SetBridge(data.History.Bridge());
        if (notes.Notes().Count() != kBenchNotes || notes.Notes().GetItem(7)->LinkRec().Text != QStringLiteral(".pdf"))
            state.SkipWithError("the notes were not loaded");
    }
    if (!data.Ok)
        state.SkipWithError("no history database");
    state.SetItemsProcessed(state.iterations() * kBenchNotes);
}

void BM_NotesLoadBaseline(benchmark::State &state)
{
    QTemporaryDir logDir;
    TBenchMainLog log(logDir);
    kyttest::TScopedServices<TSDKServices, TSessionServices, TCatalogServices, TMarksDataServices> services;
    TNotesBenchData data;
    for (auto _ : state) {
        std::vector<TPlainNoteRow> rows;
        data.History.Bridge()->ForEachRow(
            QStringLiteral("SELECT NT_ID, NT_DATEMOD, NT_STATE, NT_SIZE, NT_NAME FROM NOTES ORDER BY NT_ID"), {},
            [&](const TBridgeRow &aRow) {
                rows.push_back({aRow.GetCardinalField(0), aRow.GetCardinalField(1), aRow.GetIntField(2), aRow.GetIntField(3),
                                aRow.GetStrField(4)});
                return true;
            });
        if (static_cast<int>(rows.size()) != kBenchNotes)
            state.SkipWithError("the rows were not read");
    }
    if (!data.Ok)
        state.SkipWithError("no history database");
    state.SetItemsProcessed(state.iterations() * kBenchNotes);
}

} // namespace

BENCHMARK(BM_NotesLoadOurs)->Name("BM_NotesLoad5k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotesLoadBaseline)->Name("BM_NotesLoad5k/baseline")->Unit(benchmark::kMillisecond);
