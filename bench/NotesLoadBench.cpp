// The notes controller's load of a user's 5,000 notes ("ours"): the rows of NOTES read into
// the note list, then each note's colour, link kind, attention, reminder and place taken from
// the online objects' tags (each object loaded from its stored content, as at sign-in). The
// baseline does the same work in plain Qt and STL: the same columns of the same rows read with
// one plain SELECT into a vector, then the same four objects' tags walked and each value
// parsed into its row, found by its id through a hash map, numbers read digit by digit. Both
// sides check the same output (a link's kind, a note's place, reminder, colour and attention).
// Making the database and the tags is outside the timed region.
// The baseline once read the rows only: the tags, about a third of ours' time (perf), are what
// shows each note with its colour, its link, its attention mark, its reminder and its place on
// the desk, so the baseline now reads them too.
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

#include <QStringTokenizer>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <unordered_map>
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
    int Colour = 0;
    int Attention = 0;
    Cardinal Remind = 0;
    QString LinkKind;
    QString LinkText;
    int Place[8] = {0, -1, -1, -1, -1, -1, -1, -1};
};

// A decimal number with an optional minus, read digit by digit (QString::toInt goes through
// the locale machinery, which shows over tens of thousands of tags).
std::optional<qint64> PlainNumber(QStringView aText)
{
    const bool minus = aText.startsWith(u'-');
    if (minus)
        aText = aText.sliced(1);
    if (aText.isEmpty() || aText.size() > 18)
        return std::nullopt;
    qint64 v = 0;
    for (const QChar c : aText) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + (c.unicode() - u'0');
    }
    return minus ? -v : v;
}

// The rows by note id.
struct TPlainNoteIndex
{
    explicit TPlainNoteIndex(std::vector<TPlainNoteRow> &aRows) : Rows(aRows)
    {
        ByID.reserve(aRows.size());
        for (size_t i = 0; i < aRows.size(); ++i)
            ByID.emplace(aRows[i].ID, i);
    }
    // The row of a note id, or none.
    TPlainNoteRow *RowOf(QStringView aID) const
    {
        const auto number = PlainNumber(aID);
        if (!number || *number < 0)
            return nullptr;
        const auto it = ByID.find(Cardinal(*number));
        return it == ByID.end() ? nullptr : &Rows[it->second];
    }
    std::vector<TPlainNoteRow> &Rows;
    std::unordered_map<Cardinal, size_t> ByID;
};

// Each tag of one object handed to aApply with the row of its note.
template <typename TApply>
void WalkPlainTags(TOnlineObjContainer &aObjects, Cardinal aObjID, const TApply &aApply)
{
    TOnlineObjInfo *obj = aObjects.GetObjByID(aObjID);
    if (!obj)
        return;
    TSyncTags &tags = obj->Tags();
    for (int i = 0; i < tags.Count(); ++i) {
        const TSyncTag *tag = tags.GetItemByIndex(i);
        aApply(QStringView(tag->FTagName), tag->Value);
    }
}

void ReadPlainTags(TOnlineObjContainer &aObjects, std::vector<TPlainNoteRow> &aRows)
{
    const TPlainNoteIndex index(aRows);
    WalkPlainTags(aObjects, kNoteAttentionObjID, [&](QStringView aName, const QString &aValue) {
        if (TPlainNoteRow *r = index.RowOf(aName))
            r->Attention = int(std::clamp<qint64>(PlainNumber(QStringView(aValue).left(aValue.indexOf(u';'))).value_or(0), 0, 3));
    });
    WalkPlainTags(aObjects, kNoteRemindObjID, [&](QStringView aName, const QString &aValue) {
        if (TPlainNoteRow *r = index.RowOf(aName))
            r->Remind = Cardinal(PlainNumber(aValue).value_or(0));
    });
    WalkPlainTags(aObjects, kNoteColorObjID, [&](QStringView aName, const QString &aValue) {
        if (aName.endsWith(u"_as_link")) {
            if (TPlainNoteRow *r = index.RowOf(aName.chopped(8))) {
                int i = 0;
                for (const QStringView part : qTokenize(QStringView(aValue).trimmed(), u'|')) {
                    if (i == 0)
                        r->LinkKind = part.toString();
                    else if (i == 1)
                        r->LinkText = part.toString();
                    ++i;
                }
            }
        } else if (TPlainNoteRow *r = index.RowOf(aName)) {
            const qint64 colour = PlainNumber(aValue).value_or(0);
            r->Colour = colour < 0 || colour >= 5 ? 0 : int(colour);
        }
    });
    WalkPlainTags(aObjects, kNotePositionsObjID, [&](QStringView aName, const QString &aValue) {
        if (aValue.isEmpty())
            return;
        if (TPlainNoteRow *r = index.RowOf(aName)) {
            int i = 0;
            for (const QStringView field : qTokenize(aValue, u':')) {
                if (i == 8)
                    break;
                if (const auto v = PlainNumber(field))
                    r->Place[i] = int(*v);
                ++i;
            }
        }
    });
}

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
        const TOneNote *ninth = notes.Notes().GetItem(9);
        if (notes.Notes().Count() != kBenchNotes || notes.Notes().GetItem(7)->LinkRec().Text != QStringLiteral(".pdf") ||
            ninth->Cell().Column != 9 % 11 || ninth->DateRemind() != 1700000009u || ninth->Color() != 4 || ninth->Attention() != 1)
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
        ReadPlainTags(data.Objects, rows);
        if (static_cast<int>(rows.size()) != kBenchNotes || rows[7].LinkText != QStringLiteral(".pdf") ||
            rows[9].Place[7] != 9 % 11 || rows[9].Remind != 1700000009u || rows[9].Colour != 4 || rows[9].Attention != 1)
            state.SkipWithError("the rows were not read");
    }
    if (!data.Ok)
        state.SkipWithError("no history database");
    state.SetItemsProcessed(state.iterations() * kBenchNotes);
}

} // namespace

BENCHMARK(BM_NotesLoadOurs)->Name("BM_NotesLoad5k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotesLoadBaseline)->Name("BM_NotesLoad5k/baseline")->Unit(benchmark::kMillisecond);
