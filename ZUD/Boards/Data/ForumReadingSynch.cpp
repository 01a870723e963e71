/*
 * Gathers read marks in the FORUM_READ_I table and sends them to the server together once changes
 * have paused. Changed counts a change and restarts the timer; the timer message reaches Flush
 * through WndProc, Flush reads the waiting rows and queues a job, and OnSynchSent deletes the rows
 * that job carried. The table is the real queue: the change counter only tells Flush whether there
 * is a reason to look. MarkForumsRead fills the same table for whole boards and ends in Changed.
 */
#include "ZUD/Boards/Data/ForumReadingSynch.h"

#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"

#include "platform/Messages.h"

#include <algorithm>
#include <array>

namespace {

constexpr Cardinal kForumReadingSynchDelayMs = 6000;
constexpr UINT_PTR kForumReadingSynchTimer = 1;

} // namespace

TForumBoardReadingSynch::TForumBoardReadingSynch(TForumController *aOwner)
    : FOwner(aOwner), FWindow(AllocateHWnd([this](TMessage &aMessage) { WndProc(aMessage); })),
      FInterval(kForumReadingSynchDelayMs)
{
}

TForumBoardReadingSynch::~TForumBoardReadingSynch()
{
    DeallocateHWnd(FWindow);
}

void TForumBoardReadingSynch::WndProc(TMessage &aMessage)
{
    if (aMessage.Msg == WM_TIMER && aMessage.WParam == kForumReadingSynchTimer)
        Flush();
}

void TForumBoardReadingSynch::SetInterval(Cardinal aMs)
{
    // 0 is raised to 1, because Pending takes a timer interval of 0 to mean that no timer runs. A
    // wait already running starts over with the new length.
    FInterval = std::max<Cardinal>(aMs, 1);
    if (Pending())
        SetTimer(FWindow, kForumReadingSynchTimer, FInterval);
}

Cardinal TForumBoardReadingSynch::Interval() const
{
    return FInterval;
}

bool TForumBoardReadingSynch::Pending() const
{
    return GetTimerInterval(FWindow, kForumReadingSynchTimer) != 0;
}

void TForumBoardReadingSynch::Changed()
{
    // Every change starts the wait again: a reader going through a board sends one message.
    ++FChangeCount;
    // Setting a timer with the same window and id replaces the running one: with 6000 ms, changes
    // at 0 s and 4 s give one flush at 10 s.
    SetTimer(FWindow, kForumReadingSynchTimer, FInterval);
}

void TForumBoardReadingSynch::Flush()
{
    if (FChangeCount <= 0)
        return;
    FChangeCount = 0;
    // The timer repeats until it is killed; a path below that wants another try starts it again
    // through Changed.
    KillTimer(FWindow, kForumReadingSynchTimer);
    ++FAttempts;
    if (!FOwner || !FOwner->IsOnline()) {
        Changed();
        return;
    }
    TADOSimpleBridge *bridge = FOwner->Bridge();
    if (!TADOSimpleBridge::GetIsOpened(bridge))
        return;
    std::vector<TForumReadMark> marks;
    try {
        THistoryDBGuard guard;
        // Status 0 rows are marks that came before their notice: never ours to send.
        bridge->ForEachRow(QStringLiteral("SELECT FRI_SERID, FRI_NUMID FROM FORUM_READ_I WHERE FRI_STATUS=1"), {},
                           [&marks](const TBridgeRow &aRow) {
                               marks.push_back({static_cast<Cardinal>(aRow.GetStrField(0).toLongLong()),
                                                static_cast<Cardinal>(aRow.GetStrField(1).toLongLong())});
                               return true;
                           });
    } catch (...) {
        LogException(QStringLiteral("TForumReadingSynch.Flush "), std::current_exception(), QString());
        return;
    }
    if (marks.empty())
        return;
    auto job = std::make_shared<TSIPMJob>(TJobNotifyEvent(FLifetime, this, &TForumBoardReadingSynch::OnSynchSent), 0, 0,
                                          FORUM_MSG_TYPE_READ_MARKS, FOwner->CurrentUserID(),
                                          MakeForumReadMarksBuffer(marks), 0);
    job->Description = QStringLiteral("synch_brd_reading");
    // A record on the wire holds only the low 8 bits of the server id, so the full keys are kept
    // here for the later DELETE: server id 258 travels as 2, but its row is found by 258.
    FSent = marks;
    if (!FOwner->QueueJob(job)) {
        FSent.clear();
        Changed();
    }
}

void TForumBoardReadingSynch::OnSynchSent(const TIdJobPtr &aJob)
{
    auto *job = dynamic_cast<TSIPMJob *>(aJob.get());
    if (!job || !FOwner || !TADOSimpleBridge::GetIsOpened(FOwner->Bridge()))
        return;
    // The rows still have status 1, so the next Flush selects them again.
    if (job->ErrorCode() != 0) {
        FSent.clear();
        Changed();
        return;
    }
    // Marks added while the message was on its way stay for the next one.
    const std::vector<TForumReadMark> sent = std::move(FSent);
    FSent.clear();
    for (const TForumReadMark &m : sent) {
        // Each row has its own try, so one failed delete does not stop the others; a row left
        // behind goes out again with a later message.
        try {
            THistoryDBGuard guard;
            bool duplicate = false;
            FOwner->Bridge()->ExecuteSQLC(QStringLiteral("DELETE FROM FORUM_READ_I WHERE FRI_SERID=? AND FRI_NUMID=? AND FRI_STATUS=1"),
                                          duplicate, {static_cast<qlonglong>(m.SerID), static_cast<qlonglong>(m.NumID)});
        } catch (...) {
            LogException(QStringLiteral("TForumReadingSynch.OnSynchSent "), std::current_exception(), QString());
        }
    }
    try {
        FOwner->SetReadMarksDate(job->MsgTime);
    } catch (...) {
        LogException(QStringLiteral("TForumReadingSynch.OnSynchSent "), std::current_exception(), QString());
    }
}

Integer TForumBoardReadingSynch::MarkForumsRead(Integer aForumID)
{
    KillTimer(FWindow, kForumReadingSynchTimer);
    Integer count = 0;
    TADOSimpleBridge *bridge = FOwner ? FOwner->Bridge() : nullptr;
    if (TADOSimpleBridge::GetIsOpened(bridge)) {
        // This text follows FORUM_ID in both statements below: board 5 gives FORUM_ID=5, readable
        // boards 3 and 7 give FORUM_ID IN (3, 7), and no readable board gives IN (0) instead of an
        // empty list.
        QString condition = QStringLiteral("=%1").arg(aForumID);
        if (aForumID == 0) {
            QStringList ids;
            TBaseCatalogClient *client = FOwner->CatalogClient();
            TBaseCatalog *forums = client ? client->GetCatalogByID(FORUM_CATALOG_ID) : nullptr;
            for (int i = 0; forums && i < forums->CountElements(); ++i)
                if (TBaseElement *e = forums->ElementAt(i); e && FOwner->IsForumReadable(e))
                    ids << QString::number(e->ElID());
            condition = QStringLiteral(" IN (%1)").arg(ids.isEmpty() ? QStringLiteral("0") : ids.join(QStringLiteral(", ")));
        }
        try {
            THistoryDBGuard guard;
            std::vector<std::array<qlonglong, 3>> rows;
            bridge->ForEachRow(QStringLiteral("SELECT MSG_SERID, MSG_NUMID, MSG_DATE_BEG FROM FORUM_MESGLIST WHERE MSG_FLAG_NEW=1 AND FORUM_ID") + condition,
                               {}, [&rows](const TBridgeRow &aRow) {
                                   rows.push_back({aRow.GetStrField(0).toLongLong(), aRow.GetStrField(1).toLongLong(),
                                                   aRow.GetStrField(2).toLongLong()});
                                   return true;
                               });
            for (const auto &r : rows) {
                bool duplicate = false;
                // A mark already waiting for the notice is no failure.
                bridge->ExecuteSQLC(QStringLiteral("INSERT INTO FORUM_READ_I VALUES(?, ?, 1, ?)"), duplicate, {r[0], r[1], r[2]});
                ++count;
            }
            // The unread flags are cleared only after the whole insert loop: an insert that throws
            // skips this update, so the notices stay unread and a repeated call finds them again.
            if (count > 0) {
                bool duplicate = false;
                bridge->ExecuteSQLC(QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_FLAG_NEW=0 WHERE MSG_FLAG_NEW=1 AND FORUM_ID") + condition,
                                    duplicate, {});
            }
        } catch (...) {
            LogException(QStringLiteral("TForumReadingSynch.MarkForumsRead "), std::current_exception(), QString());
        }
    }
    // Runs even when nothing was marked, since the timer was stopped at the start and earlier
    // changes may still be waiting.
    Changed();
    return count;
}
