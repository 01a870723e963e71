// The main window's last dialogs: 5,000 people, each with his last message, spread over 250
// days.
//
// BM_LastDialogs5k: "ours" builds the element list's last dialogs from LAST_MSGS and DRAFTS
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
#include "ZUD/MainWindows/Data/DarvoNaviData.h"
#include "ZUD/MainWindows/ElementsView.h"
#include "platform/ui/Forms.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <sqlite3.h>

#include <memory>
#include <unordered_map>

namespace {

constexpr int kLdPeople = 5000;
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
    TLdWorld()
    {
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
        for (int i = 0; i < kLdPeople; ++i) {
            const Integer id = kLdFirst + i;
            Bridge->ExecuteSQLC(QStringLiteral("INSERT INTO LAST_MSGS VALUES (?, ?, ?, ?, ?, ?, ?)"), duplicate,
                                {id, 1 + i % 2, qint64(1700000000) + qint64(i) * 4320, LdText(i), i % 3, i + 1, i + 1});
            People.push_back(std::make_unique<TBaseElement>(&Users, id));
            People.back()->Init(QStringLiteral("Сотрудник %1").arg(i), QString(), 0);
            ByID[id] = People.back().get();
        }
        Ready = Bridge->CommitTransaction();
    }
    QTemporaryDir Dir;
    std::unique_ptr<TADOSimpleBridge> Bridge;
    TBaseCatalog Users{nullptr, 2};
    std::vector<std::unique_ptr<TBaseElement>> People;
    std::unordered_map<Integer, TBaseElement *> ByID;
    bool Ready = false;
};

TLdWorld &LdWorld()
{
    static TLdWorld world; // static: the bench's one file and people, made once for the run
    return world;
}

class TLdData : public TDarvoNaviData
{
public:
    TADOSimpleBridge *HistoryBridge() const override { return LdWorld().Bridge.get(); }
    Integer SignedInUserID() const override { return 1; }
    TBaseElement *ElementOf(Integer aCatID, Integer aID) const override
    {
        (void)aCatID;
        const auto it = LdWorld().ByID.find(aID);
        return it == LdWorld().ByID.end() ? nullptr : it->second;
    }
};

void BM_LastDialogsOurs(benchmark::State &aState)
{
    TLdWorld &w = LdWorld();
    if (!w.Ready) {
        aState.SkipWithError("no history file");
        return;
    }
    TLdData data;
    TForm form;
    form.SetBounds(0, 0, kLdWidth, kLdHeight);
    auto *view = new TRFElementsView(&form);
    view->SetParent(&form);
    view->SetAlign(alClient);
    view->SetData(&data);
    form.Show();
    for (auto _ : aState) {
        // Cleared, the list loads whole again (as on its first show).
        view->Clear();
        view->reloadLastMsg();
        view->Repaint();
        if (view->LastMsgInfoOperationID() != kLdPeople)
            aState.SkipWithError("the list is not whole");
    }
    form.Hide();
}

void BM_LastDialogsBaseline(benchmark::State &aState)
{
    TLdWorld &w = LdWorld();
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
        if (rows != kLdPeople)
            aState.SkipWithError("the list is not whole");
    }
    sqlite3_finalize(select);
    sqlite3_close(sql);
    form.Hide();
}

} // namespace

BENCHMARK(BM_LastDialogsOurs)->Name("BM_LastDialogs5k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LastDialogsBaseline)->Name("BM_LastDialogs5k/baseline")->Unit(benchmark::kMillisecond);
