// The main window's last dialogs: 5,000 (and 40,000) people of the users catalogue, each with
// his last message, spread over 250 days.
//
// BM_LastDialogs5k, BM_LastDialogs40k: "ours" builds the element list's last dialogs from LAST_MSGS and DRAFTS
// (day groups, rows with avatar, name, time, delivery picture and preview) and paints its
// first screen; "baseline" reads the same rows and drafts with prepared SELECTs and adds
// what a row must show to a bare rich view of the same size (a line for each day, then per
// person the name with the time on its line, and a line with the delivery mark of an own
// message and the text without its markup, cut to the 112 characters a row holds), then
// paints it. A row that showed its markup ("[b]"), no time, no day and no delivery state
// would not be the list the user reads.
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/MainWindows/Data/DarvoNaviData.h"
#include "tools/darvostubs/DarvoStubNaviData.h"
#include "ZUD/MainWindows/ElementsView.h"
#include "platform/ui/Forms.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace {

constexpr Integer kLdFirst = 20001;
constexpr Integer kLdWidth = 320;
constexpr Integer kLdHeight = 700;
// The most of a message's text a row shows.
constexpr qsizetype kLdPreviewChars = 112;

QString LdText(int aIndex)
{
    return QStringLiteral("Добрый день! Счёт номер %1 оплачен, документы [b]отправлены[/b] курьером, ждём подтверждения.")
        .arg(aIndex);
}

// A row's preview: the text without its markup tags, on one line, cut to what a row holds.
QString LdPlainPreview(const QString &aText)
{
    QString out;
    out.reserve(std::min(aText.size(), kLdPreviewChars));
    for (qsizetype i = 0; i < aText.size() && out.size() < kLdPreviewChars; ++i) {
        const QChar c = aText[i];
        if (c == u'[') {
            const qsizetype close = aText.indexOf(u']', i);
            if (close > i) {
                i = close;
                continue;
            }
        }
        out += (c == u'\n' || c == u'\r') ? QChar(u' ') : c;
    }
    return out;
}

// The history file with LAST_MSGS and an empty DRAFTS (in aDir), and the people of the catalogue.
struct TLdWorld
{
    TLdWorld(int aPeople, const QTemporaryDir &aDir) : People(aPeople)
    {
        RegisterDirectoryClasses();
        Client = std::make_unique<TBaseCatalogClient>();
        TBaseCatalog *users = Client->EnsureExsistCatalog(2);
        Bridge = std::make_unique<TADOSimpleBridge>(aDir.filePath(QStringLiteral("history.db")));
        if (!Bridge->TryOpenDB(false))
            return;
        Bridge->ExecuteSQL(QStringLiteral(
            "CREATE TABLE LAST_MSGS (USER_ID INTEGER, MSG_DIRECTION INTEGER, MSG_DATE INTEGER, MSG_CONTENT MEMO, "
            "MSG_SERSTATUS INTEGER, INCREMENT_ID INTEGER, OPERATION_INCREMENT_ID INTEGER, PRIMARY KEY (USER_ID))"));
        Bridge->ExecuteSQL(QStringLiteral(
            "CREATE TABLE DRAFTS (DRF_EL_ID INTEGER NOT NULL, DRF_CAT_ID INTEGER NOT NULL, DRF_TYPE INTEGER NOT NULL, "
            "DRF_STATUS INTEGER NOT NULL, DRF_DATE INTEGER NOT NULL, DRF_ACTION_INFO MEMO NOT NULL, DRF_CONTENT MEMO NOT "
            "NULL, OPERATION_INCREMENT_ID INTEGER NOT NULL, PRIMARY KEY (DRF_EL_ID, DRF_CAT_ID, DRF_TYPE))"));
        Bridge->StartTransaction();
        bool duplicate = false;
        for (int i = 0; i < People; ++i) {
            const Integer id = kLdFirst + i;
            Bridge->ExecuteSQLC(QStringLiteral("INSERT INTO LAST_MSGS VALUES (?, ?, ?, ?, ?, ?, ?)"), duplicate,
                                {id, 1 + i % 2, qint64(1700000000) + qint64(i) * 4320, LdText(i), i % 3, i + 1, i + 1});
            ByID[id] = users->AddElement(
                id, QStringLiteral("u%1").arg(i),
                QStringLiteral("<lastname>Сотрудник</lastname><firstname>%1</firstname><alias>user%1</alias>").arg(i), 0);
        }
        Ready = Bridge->CommitTransaction();
    }
    std::unique_ptr<TADOSimpleBridge> Bridge;
    std::unique_ptr<TBaseCatalogClient> Client;
    int People;
    std::unordered_map<Integer, TBaseElement *> ByID;
    bool Ready = false;
};

template <int People>
TLdWorld &LdWorld()
{
    // The bench's one file and people per size, made once for the run. Never destroyed: its
    // catalogue needs the run's services, which are gone when statics are torn down. Its
    // folder is a static of its own, made first and so removed at the run's end.
    static QTemporaryDir dir;
    static TLdWorld &world = *new TLdWorld(People, dir);
    return world;
}

class TLdData : public kytstub::TQuietNaviData
{
public:
    explicit TLdData(TLdWorld &aWorld) : FWorld(aWorld) {}
    TADOSimpleBridge *HistoryBridge() const override { return FWorld.Bridge.get(); }
    Integer SignedInUserID() const override { return 1; }
    TBaseElement *ElementOf(Integer aCatID, Integer aID) const override
    {
        (void)aCatID;
        const auto it = FWorld.ByID.find(aID);
        return it == FWorld.ByID.end() ? nullptr : it->second;
    }

private:
    TLdWorld &FWorld;
};

template <int People>
void BM_LastDialogsOurs(benchmark::State &aState)
{
    TLdWorld &w = LdWorld<People>();
    if (!w.Ready) {
        aState.SkipWithError("no history file");
        return;
    }
    TLdData data(w);
    TForm form;
    form.SetBounds(0, 0, kLdWidth, kLdHeight);
    auto *view = new TRFElementsView(&form);
    view->SetParent(&form);
    view->SetAlign(alClient);
    view->SetData(data.Held());
    form.Show();
    for (auto _ : aState) {
        // Cleared, the list loads whole again (as on its first show).
        view->Clear();
        view->reloadLastMsg();
        view->Repaint();
        if (view->LastMsgInfoOperationID() != People)
            aState.SkipWithError("the list is not whole");
    }
    form.Hide();
}

// The bare view's rows: a line for each day (the rows come newest first), then per person his
// name with the time, and the delivery mark of an own message with the preview.
struct TLdBareRows
{
    TRFControl *View;
    const TRFDefStyleIds &Def;
    qint64 UtcOffset = QDateTime::currentDateTime().offsetFromUtc();
    qint64 Day = -1;

    void Add(const QString &aName, qint64 aDate, int aDirection, int aStatus, const QString &aText)
    {
        const qint64 local = aDate + UtcOffset;
        if (local / 86400 != Day) {
            Day = local / 86400;
            TRFItems *day = View->Items()->AddParagraph(Def.DefParaCenterMargin1, true);
            day->AddText(QDateTime::fromSecsSinceEpoch(aDate).date().toString(QStringLiteral("dd.MM.yyyy")),
                         Def.DefTextGreySmall, -1, true);
        }
        const int minutes = static_cast<int>(local % 86400 / 60);
        TRFItems *row = View->Items()->AddParagraph(RFParaPlain, true);
        row->AddText(aName, Def.DefTextBlack, -1, true);
        row->AddText(QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0')),
                     Def.DefTextGreySmall, -1, false);
        const QString mark = aDirection == 1 ? QString() : aStatus == 0 ? QStringLiteral("✓") : QStringLiteral("✓✓");
        if (!mark.isEmpty())
            row->AddText(mark, Def.DefTextGrey, -1, true);
        row->AddText(LdPlainPreview(aText), Def.DefTextGrey, -1, mark.isEmpty());
    }
};

template <int People>
void BM_LastDialogsBaseline(benchmark::State &aState)
{
    TLdWorld &w = LdWorld<People>();
    if (!w.Ready) {
        aState.SkipWithError("no history file");
        return;
    }
    InitDefRFStyles();
    TForm form;
    form.SetBounds(0, 0, kLdWidth, kLdHeight);
    auto *view = new TRFControl(&form);
    view->SetParent(&form);
    view->SetAlign(alClient);
    view->SetStyles(GetDefRFStyles());
    form.Show();
    sqlite3 *sql = nullptr;
    sqlite3_stmt *select = nullptr;
    sqlite3_stmt *drafts = nullptr;
    sqlite3_open_v2(w.Bridge->DBFileName().toUtf8().constData(), &sql, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_prepare_v2(sql,
                       "SELECT USER_ID, MSG_DIRECTION, MSG_DATE, MSG_CONTENT, MSG_SERSTATUS FROM LAST_MSGS "
                       "ORDER BY MSG_DATE DESC",
                       -1, &select, nullptr);
    sqlite3_prepare_v2(sql, "SELECT DRF_EL_ID, DRF_DATE, DRF_CONTENT FROM DRAFTS WHERE DRF_CAT_ID=2 ORDER BY DRF_DATE DESC",
                       -1, &drafts, nullptr);
    for (auto _ : aState) {
        view->BeginUpdate();
        view->Clear();
        TLdBareRows rows{view, DefRFStyleIds()};
        int count = 0;
        while (sqlite3_step(drafts) == SQLITE_ROW)
            ++count; // the bench has none
        sqlite3_reset(drafts);
        while (sqlite3_step(select) == SQLITE_ROW) {
            const auto it = w.ByID.find(static_cast<Integer>(sqlite3_column_int(select, 0)));
            const QString text(reinterpret_cast<const QChar *>(sqlite3_column_text16(select, 3)),
                               sqlite3_column_bytes16(select, 3) / 2);
            rows.Add(it == w.ByID.end() ? QString() : it->second->GetViewName(), sqlite3_column_int64(select, 2),
                     sqlite3_column_int(select, 1), sqlite3_column_int(select, 4), text);
            ++count;
        }
        sqlite3_reset(select);
        view->EndUpdate();
        view->Format(false);
        view->Repaint();
        if (count != People)
            aState.SkipWithError("the list is not whole");
    }
    sqlite3_finalize(select);
    sqlite3_finalize(drafts);
    sqlite3_close(sql);
    form.Hide();
}

} // namespace

BENCHMARK(BM_LastDialogsOurs<5000>)->Name("BM_LastDialogs5k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LastDialogsBaseline<5000>)->Name("BM_LastDialogs5k/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LastDialogsOurs<40000>)->Name("BM_LastDialogs40k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LastDialogsBaseline<40000>)->Name("BM_LastDialogs40k/baseline")->Unit(benchmark::kMillisecond);
