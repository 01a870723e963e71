// The read marks of the classic board pages: one message a fixed time after the last change,
// only the status-1 rows in it and only the keys it carried removed when the server took it;
// offline or failed it waits again; nothing pending sends nothing.
#include "ZUD/Boards/Data/ForumReadingSynch.h"

#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "platform/Messages.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr Cardinal kSynchUser = 1001;
constexpr Cardinal kSynchInterval = 150;

class ForumReadingSynchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The wait runs on the virtual clock: the rule is checked to the millisecond.
        SetVirtualTimers(true);
        auto *forums = FCatalogs.EnsureExsistCatalog(FORUM_CATALOG_ID, &NewCatalogOf<TCatalogForums>);
        ASSERT_NE(forums->AddElement(12, QStringLiteral("Новости"), QString(), 0), nullptr);
        ASSERT_NE(forums->AddElement(13, QStringLiteral("Объявления"), QString(), 0), nullptr);
        FDB.OnUserChanged(FDir.path(), kSynchUser, false);
        C.SetCurrentUserID(kSynchUser);
        C.SetCatalogClient(&FCatalogs);
        C.SetHistoryBridge(FDB.Bridge());
        S = dynamic_cast<TForumBoardReadingSynch *>(C.ReadingSynch);
        ASSERT_NE(S, nullptr);
        S->SetInterval(kSynchInterval);
        // The database's opening asked for a flush: let it pass with nothing pending.
        S->Flush();
        C.JobSink = [this](const TIdJobPtr &aJob) {
            FQueued.push_back(aJob);
            return FAccept;
        };
    }
    void TearDown() override
    {
        C.SetHistoryBridge(nullptr);
        SetVirtualTimers(false);
    }
    void Mark(Cardinal aSer, Cardinal aNum, Integer aStatus)
    {
        ASSERT_TRUE(FDB.Bridge()->ExecuteSQL(QStringLiteral("INSERT INTO FORUM_READ_I VALUES(?, ?, ?, 1700000000)"), QString(),
                                             {static_cast<qlonglong>(aSer), static_cast<qlonglong>(aNum), aStatus}));
    }
    std::vector<TForumReadMark> Sent(size_t aIndex) const
    {
        std::vector<TForumReadMark> marks;
        auto *job = dynamic_cast<TSIPMJob *>(FQueued.at(aIndex).get());
        EXPECT_NE(job, nullptr);
        if (job) {
            EXPECT_EQ(job->MsgType, FORUM_MSG_TYPE_READ_MARKS);
            EXPECT_EQ(job->Description, QStringLiteral("synch_brd_reading"));
            EXPECT_TRUE(ReadForumReadMarks(TByteView(job->Content), marks));
        }
        return marks;
    }
    int Int(const QString &aSQL) { return FDB.Bridge()->ExecuteGetOneInt(aSQL, -1); }

    TBaseCatalogClient FCatalogs;
    QTemporaryDir FDir;
    THistoryDatabase FDB;
    TForumController C;
    TForumBoardReadingSynch *S = nullptr;
    std::vector<TIdJobPtr> FQueued;
    bool FAccept = true;
};

} // namespace

TEST_F(ForumReadingSynchTest, TenChangesSendOneMessageAnIntervalAfterTheLastWithTheStatusOneRowsOnly)
{
    Mark(70000, 1, 1);
    Mark(300, 2, 1);
    Mark(70000, 3, 0);
    // Changes a little apart: each starts the wait again.
    S->Changed();
    AdvanceVirtualTimers(kSynchInterval - 1);
    for (int i = 0; i < 9; ++i)
        S->Changed();
    AdvanceVirtualTimers(kSynchInterval - 1);
    EXPECT_TRUE(FQueued.empty());
    AdvanceVirtualTimers(1);
    ASSERT_EQ(FQueued.size(), 1u);
    // No second message follows.
    EXPECT_FALSE(S->Pending());
    AdvanceVirtualTimers(3 * kSynchInterval);
    EXPECT_EQ(FQueued.size(), 1u);
    // Only the low 8 bits of a server id travel.
    EXPECT_EQ(Sent(0), (std::vector<TForumReadMark>{{70000u & 0xFF, 1}, {300u & 0xFF, 2}}));

    // A mark added while the message is on its way stays for the next one; the sent go.
    Mark(70000, 4, 1);
    FQueued[0]->OnJobDone(FQueued[0]);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM FORUM_READ_I WHERE FRI_STATUS=1"), 1);
    EXPECT_EQ(Int("SELECT FRI_NUMID FROM FORUM_READ_I WHERE FRI_STATUS=1"), 4);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM FORUM_READ_I WHERE FRI_STATUS=0"), 1);
}

TEST_F(ForumReadingSynchTest, OfflineRefusedOrFailedWaitsAgainAndNothingPendingSendsNothing)
{
    // Nothing pending: no message, no new wait.
    S->Changed();
    S->Flush();
    EXPECT_TRUE(FQueued.empty());
    EXPECT_FALSE(S->Pending());

    Mark(5, 1, 1);
    // Offline: not one job, the wait starts again and repeats.
    C.JobSink = nullptr;
    S->Changed();
    S->Flush();
    EXPECT_TRUE(S->Pending());
    EXPECT_EQ(S->ChangeCount(), 1);
    const Integer attempts = S->Attempts();
    AdvanceVirtualTimers(2 * kSynchInterval);
    EXPECT_EQ(S->Attempts(), attempts + 2);
    EXPECT_TRUE(FQueued.empty());
    EXPECT_TRUE(S->Pending());

    // Refused by the session: again.
    FAccept = false;
    C.JobSink = [this](const TIdJobPtr &aJob) {
        FQueued.push_back(aJob);
        return FAccept;
    };
    S->Flush();
    ASSERT_EQ(FQueued.size(), 1u);
    EXPECT_TRUE(S->Pending());

    // Failed on the server: the rows stay and the wait starts again.
    FAccept = true;
    S->Flush();
    ASSERT_EQ(FQueued.size(), 2u);
    FQueued[1]->ReceiveError(esServer, 43);
    FQueued[1]->OnJobDone(FQueued[1]);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM FORUM_READ_I WHERE FRI_STATUS=1"), 1);
    EXPECT_TRUE(S->Pending());
}

TEST_F(ForumReadingSynchTest, MarkingABoardOrEveryBoardReadQueuesEachUnreadNotice)
{
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(FDB.Bridge()->ExecuteSQL(
            QStringLiteral("INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_STATUS, MSG_PRIORITY, "
                           "MSG_FLAG_NEW, MSG_SEBJECT, FORUM_ID, FORUM_CAT_ID) VALUES (7, ?, 1700000000, 2, 0, ?, 'S', ?, 9)"),
            QString(), {i + 1, i == 3 ? 0 : 1, i == 0 ? 12 : 13}));
    EXPECT_EQ(S->MarkForumsRead(13), 2);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM FORUM_MESGLIST WHERE MSG_FLAG_NEW=1"), 1);
    EXPECT_EQ(S->MarkForumsRead(0), 1);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM FORUM_MESGLIST WHERE MSG_FLAG_NEW=1"), 0);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM FORUM_READ_I WHERE FRI_STATUS=1"), 3);
    EXPECT_TRUE(S->Pending());
}
