// The main window's last dialogs: 5,000 (and 40,000) people of the users catalogue, each with
// his last message, spread over 250 days.
//
// BM_LastDialogs5k, BM_LastDialogs40k: "ours" builds the element list's last dialogs from LAST_MSGS and DRAFTS
// (day groups, rows with avatar, name, time, delivery picture and preview) and paints its
// first screen; "baseline" reads the same rows with one prepared SELECT and adds them as
// plain text rows (name and text) to a bare rich view of the same size, then paints it.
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

#include <QTemporaryDir>

#include <sqlite3.h>

#include <memory>
#include <unordered_map>

namespace {

constexpr Integer kLdFirst = 20001;
constexpr Integer kLdWidth = 320;
constexpr Integer kLdHeight = 700;

QString LdText(int aIndex)
{
    return QStringLiteral("Добрый день! Счёт номер %1 оплачен, документы [b]отправлены[/b] курьером, ждём подтверждения.")
        .arg(aIndex);
}

// The history file with LAST_MSGS and an empty DRAFTS, and the people of the catalogue.
struct TLdWorld
{
    explicit TLdWorld(int aPeople) : People(aPeople)
    {
        RegisterDirectoryClasses();
        Client = std::make_unique<TBaseCatalogClient>();
        TBaseCatalog *users = Client->EnsureExsistCatalog(2);
        Bridge = std::make_unique<TADOSimpleBridge>(Dir.filePath(QStringLiteral("history.db")));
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
    QTemporaryDir Dir;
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
    // catalogue needs the run's services, which are gone when statics are torn down.
    static TLdWorld &world = *new TLdWorld(People);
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
    sqlite3_open_v2(w.Bridge->DBFileName().toUtf8().constData(), &sql, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_prepare_v2(sql, "SELECT USER_ID, MSG_CONTENT FROM LAST_MSGS ORDER BY MSG_DATE DESC", -1, &select, nullptr);
    const TRFDefStyleIds &def = DefRFStyleIds();
    for (auto _ : aState) {
        view->BeginUpdate();
        view->Clear();
        int rows = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            const auto it = w.ByID.find(static_cast<Integer>(sqlite3_column_int(select, 0)));
            const QString text(reinterpret_cast<const QChar *>(sqlite3_column_text16(select, 1)),
                               sqlite3_column_bytes16(select, 1) / 2);
            TRFItems *row = view->Items()->AddParagraph(RFParaPlain, true);
            row->AddText(it == w.ByID.end() ? QString() : it->second->GetViewName(), def.DefTextBlack, -1, true);
            row->AddText(text, def.DefTextGrey, -1, true);
            ++rows;
        }
        sqlite3_reset(select);
        view->EndUpdate();
        view->Format(false);
        view->Repaint();
        if (rows != People)
            aState.SkipWithError("the list is not whole");
    }
    sqlite3_finalize(select);
    sqlite3_close(sql);
    form.Hide();
}

} // namespace

BENCHMARK(BM_LastDialogsOurs<5000>)->Name("BM_LastDialogs5k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LastDialogsBaseline<5000>)->Name("BM_LastDialogs5k/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LastDialogsOurs<40000>)->Name("BM_LastDialogs40k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LastDialogsBaseline<40000>)->Name("BM_LastDialogs40k/baseline")->Unit(benchmark::kMillisecond);
