// The main window's conversation with one person of 10,000 messages in a history of 100,000
// (ten conversations written in turns).
//
// BM_ConversationOpen10k: "ours" selects the person in the conversation view until its first
// page (81 rows) is read, formatted and painted; "baseline" reads the same 81 rows with one
// prepared SELECT and formats the same bubbles (text and time) in a bare rich view of the
// same size, then paints it.
// BM_ConversationNewMessage10k: with that view open, "ours" stores one message through the
// message store and lets the view load the changed rows and paint; "baseline" stores the
// same rows with two prepared INSERTs in one transaction (the message, and its entry among the
// messages the other has not read yet, which the user's "not read" mark comes from) and
// appends one bubble to the bare view, then paints it. Both sides read and write through the
// page cache the program gives its history connection. Every kCvNewRun messages both views
// read their first page afresh, outside the timing: each timed message lands in a view of
// 81 to 81 + kCvNewRun bubbles, however many messages the harness asks for (a view that grew
// by every message of the run would make the time per message depend on the run's length,
// and so on how fast the harness's first trial ran).
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/Windows/ConversationView.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/MainWindows/MonsterViews.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "platform/ui/Forms.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDateTime>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <memory>

namespace {

constexpr int kCvMessages = 100000;
constexpr int kCvPeers = 10;
constexpr Integer kCvFirstPeer = 4001;
constexpr Integer kCvPeer = kCvFirstPeer + 4;
constexpr Integer kCvWidth = 600;
constexpr Integer kCvHeight = 700;
constexpr int kCvPage = 81;
// New messages a view takes before it reads its first page again.
constexpr int kCvNewRun = 64;

QTemporaryDir &CvBenchDir()
{
    static QTemporaryDir dir; // static: the bench's one file, written once for the run
    return dir;
}

class TCvPerson : public TBaseElement
{
public:
    explicit TCvPerson(Integer aID) : TBaseElement(nullptr, aID), FOwnID(aID) {}
    void get2ID(Integer &id1, Integer &id2) const override
    {
        id1 = 2;
        id2 = FOwnID;
    }

private:
    Integer FOwnID;
};

QString CvText(int aIndex)
{
    return QStringLiteral("Сообщение номер %1: поставка согласована, счёт отправлен, ждём оплату.").arg(aIndex);
}

// The history file, written once, opened as the client opens it for each run of a side.
struct TCvHistory
{
    TCvHistory()
    {
        static bool written = false; // static: the file is written once for the run
        if (!Db.OnUserChanged(CvBenchDir().path(), 3999, false) || !Db.Bridge())
            return;
        TADOSimpleBridge *b = Db.Bridge();
        if (!written) {
            b->StartTransaction();
            bool duplicate = false;
            const QString insert = QStringLiteral(
                "INSERT INTO MSGS VALUES(7, ?, ?, ?, ?, ?, 2, 0, ?, ?)");
            for (int i = 0; i < kCvMessages; ++i)
                b->ExecuteSQLC(insert, duplicate,
                               {qint64(i + 1), qint64(kCvFirstPeer + i % kCvPeers), 1 + i % 2,
                                qint64(1700000000 + i * 7), CvText(i), qint64(i + 1), qint64(i + 1)});
            written = b->CommitTransaction();
        }
        Ready = written;
    }
    THistoryDatabase Db;
    bool Ready = false;
};

// A form of the view's size with the conversation view on it.
struct TCvOurs
{
    TCvOurs()
    {
        Form.SetBounds(0, 0, kCvWidth, kCvHeight);
        View = new TMonsterMsgView(&Form);
        View->Bridge = H.Db.Bridge();
        View->Env.FormActive = [](const TRFControlZUD *) { return false; };
        View->Env.IdleMs = [] { return UInt64(0); };
        View->SetVisible(true);
        Form.Show();
    }
    ~TCvOurs() { Form.Hide(); }
    TCvHistory H;
    TForm Form;
    TMonsterMsgView *View = nullptr;
    TCvPerson Peer{kCvPeer};
};

// The bare view: the same bubbles (paragraph, text, time) in a rich view of the same size.
struct TCvBare
{
    TCvBare()
    {
        InitDefRFStyles();
        Form.SetBounds(0, 0, kCvWidth, kCvHeight);
        View = new TRFControl(&Form);
        View->SetParent(&Form);
        View->SetAlign(alClient);
        View->SetStyles(GetDefRFStyles());
        Form.Show();
        sqlite3_open_v2(H.Db.Bridge()->DBFileName().toUtf8().constData(), &Sql, SQLITE_OPEN_READWRITE, nullptr);
        // The same durability as the program's connection to the file (a journal in WAL mode).
        sqlite3_exec(Sql, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        // And the same page cache as the program gives its history connection.
        const QByteArray cache =
            QByteArrayLiteral("PRAGMA cache_size=") +
            QByteArray::number(H.Db.Bridge()->ExecuteGetOneInt(QStringLiteral("PRAGMA cache_size"), -2000));
        sqlite3_exec(Sql, cache.constData(), nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(Sql, "SELECT * FROM MSGS WHERE USER_ID=? ORDER BY MSG_DATE DESC LIMIT ?", -1, &Page, nullptr);
        sqlite3_prepare_v2(Sql, "INSERT INTO MSGS VALUES(7, ?, ?, 2, ?, ?, 0, 0, ?, ?)", -1, &Insert, nullptr);
        sqlite3_prepare_v2(Sql,
                           "INSERT INTO MSGS_UNREAD_BY_OTHERS (MSG_UBO_SER_ID, MSG_UBO_NUM_ID, USER_UBO_ID, "
                           "MSG_UBO_DATE, MSG_UBO_STATUS) VALUES(7, ?, ?, ?, 1)",
                           -1, &InsertUnread, nullptr);
    }
    ~TCvBare()
    {
        sqlite3_finalize(Page);
        sqlite3_finalize(Insert);
        sqlite3_finalize(InsertUnread);
        sqlite3_close(Sql);
        Form.Hide();
    }
    void AddBubble(TRFItems *aRoot, const QString &aText, Cardinal aDate, bool aToTheBottom)
    {
        const TRFDefStyleIds &def = DefRFStyleIds();
        TRFItems *b = aRoot->AddParagraph(def.DefParaIncomingMsg1, aToTheBottom);
        b->AddText(aText, def.DefTextBlack, -1, true);
        AddMsgTimeCaption(b, QDateTime::fromSecsSinceEpoch(aDate).toString(QStringLiteral("hh:mm")));
    }
    int LoadPage()
    {
        View->BeginUpdate();
        View->Clear();
        sqlite3_bind_int(Page, 1, kCvPeer);
        sqlite3_bind_int(Page, 2, kCvPage);
        int rows = 0;
        while (sqlite3_step(Page) == SQLITE_ROW) {
            const QString text(reinterpret_cast<const QChar *>(sqlite3_column_text16(Page, 5)),
                               sqlite3_column_bytes16(Page, 5) / 2);
            AddBubble(View->Items(), text, static_cast<Cardinal>(sqlite3_column_int64(Page, 4)), false);
            ++rows;
        }
        sqlite3_reset(Page);
        View->EndUpdate();
        View->Format(false);
        View->ScrollTo(View->TotalHeight());
        return rows;
    }
    TCvHistory H;
    TForm Form;
    TRFControl *View = nullptr;
    sqlite3 *Sql = nullptr;
    sqlite3_stmt *Page = nullptr;
    sqlite3_stmt *Insert = nullptr;
    sqlite3_stmt *InsertUnread = nullptr;
};

int CvShownGroups(TRFControl *aView)
{
    int n = 0;
    for (Integer i = 0; i < aView->Items()->Count(); ++i)
        if (auto *d = dynamic_cast<TRFItems *>(aView->Items()->GetItemByIndex(i)))
            n += d->Count();
    return n;
}

void BM_ConversationOpenOurs(benchmark::State &aState)
{
    TCvOurs f;
    if (!f.H.Ready) {
        aState.SkipWithError("no history file");
        return;
    }
    for (auto _ : aState) {
        f.View->NeedReloadAll();
        f.View->SetSelectedElement(&f.Peer);
        f.View->Repaint();
        if (CvShownGroups(f.View) < kCvPage)
            aState.SkipWithError("the first page is not whole");
    }
}

void BM_ConversationOpenBaseline(benchmark::State &aState)
{
    TCvBare f;
    if (!f.H.Ready) {
        aState.SkipWithError("no history file");
        return;
    }
    for (auto _ : aState) {
        if (f.LoadPage() != kCvPage)
            aState.SkipWithError("the first page is not whole");
        f.View->Repaint();
    }
}

void BM_ConversationNewMessageOurs(benchmark::State &aState)
{
    TCvOurs f;
    if (!f.H.Ready) {
        aState.SkipWithError("no history file");
        return;
    }
    TMsgController store;
    store.SetBridge(f.H.Db.Bridge());
    f.View->SetSelectedElement(&f.Peer);
    Cardinal num = 5000000;
    Cardinal date = 1800000000;
    int inView = 0;
    for (auto _ : aState) {
        if (++inView > kCvNewRun) {
            aState.PauseTiming();
            if (CvShownGroups(f.View) < kCvPage + kCvNewRun) {
                aState.SkipWithError("a new message is not shown");
                break;
            }
            f.View->NeedReloadAll();
            f.View->SetSelectedElement(&f.Peer);
            f.View->Repaint();
            inView = 1;
            aState.ResumeTiming();
        }
        ++num, ++date;
        store.DBInsertMsg(7, num, date, kCvPeer, mdSent, CvText(static_cast<int>(num)), mssDelivered, date, false);
        f.View->ADOSelectNew();
        f.View->Repaint();
    }
    f.H.Db.Bridge()->ExecuteSQL(QStringLiteral("DELETE FROM MSGS WHERE MSG_NUM_ID>5000000"));
    f.H.Db.Bridge()->ExecuteSQL(QStringLiteral("DELETE FROM MSGS_UNREAD_BY_OTHERS WHERE MSG_UBO_NUM_ID>5000000"));
    store.SetBridge(nullptr);
}

void BM_ConversationNewMessageBaseline(benchmark::State &aState)
{
    TCvBare f;
    if (!f.H.Ready) {
        aState.SkipWithError("no history file");
        return;
    }
    f.LoadPage();
    qint64 num = 6000000;
    qint64 date = 1800000000;
    int inView = 0;
    for (auto _ : aState) {
        if (++inView > kCvNewRun) {
            aState.PauseTiming();
            if (f.View->Items()->Count() < kCvPage + kCvNewRun) {
                aState.SkipWithError("a new message is not shown");
                break;
            }
            f.LoadPage();
            f.View->Repaint();
            inView = 1;
            aState.ResumeTiming();
        }
        ++num, ++date;
        const QString text = CvText(static_cast<int>(num));
        sqlite3_bind_int64(f.Insert, 1, num);
        sqlite3_bind_int(f.Insert, 2, kCvPeer);
        sqlite3_bind_int64(f.Insert, 3, date);
        sqlite3_bind_text16(f.Insert, 4, text.utf16(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
        sqlite3_bind_int64(f.Insert, 5, num);
        sqlite3_bind_int64(f.Insert, 6, num);
        sqlite3_exec(f.Sql, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_step(f.Insert);
        sqlite3_reset(f.Insert);
        sqlite3_bind_int64(f.InsertUnread, 1, num);
        sqlite3_bind_int(f.InsertUnread, 2, kCvPeer);
        sqlite3_bind_int64(f.InsertUnread, 3, date);
        if (sqlite3_step(f.InsertUnread) != SQLITE_DONE)
            aState.SkipWithError("the unread entry was not stored");
        sqlite3_reset(f.InsertUnread);
        sqlite3_exec(f.Sql, "COMMIT", nullptr, nullptr, nullptr);
        f.View->BeginUpdate();
        f.AddBubble(f.View->Items(), text, static_cast<Cardinal>(date), true);
        f.View->EndUpdate();
        f.View->ScrollTo(f.View->TotalHeight());
        f.View->Repaint();
    }
    sqlite3_exec(f.Sql, "DELETE FROM MSGS WHERE MSG_NUM_ID>6000000", nullptr, nullptr, nullptr);
    sqlite3_exec(f.Sql, "DELETE FROM MSGS_UNREAD_BY_OTHERS WHERE MSG_UBO_NUM_ID>6000000", nullptr, nullptr, nullptr);
}

} // namespace

BENCHMARK(BM_ConversationOpenOurs)->Name("BM_ConversationOpen10k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConversationOpenBaseline)->Name("BM_ConversationOpen10k/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConversationNewMessageOurs)->Name("BM_ConversationNewMessage10k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConversationNewMessageBaseline)->Name("BM_ConversationNewMessage10k/baseline")->Unit(benchmark::kMillisecond);
