// Placeholders of the requestable catalogues are asked of the server in one batch, the
// user's own element apart; nothing is asked for the demo user; the rows kept in the
// catalogue database are asked again once per session.
#include "ZUD/Catalog/UnitUnknownElementsHandler.h"

#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/BaseCatalog.h"

#include "CatalogFixture.h"
#include "TestWire.h"
#include "tests/TCPClient/SessionFixture.h"
#include "tests/support/TestUtil.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using TTriples = std::vector<std::array<qint32, 3>>;

class UnknownElementsHandlerTest : public kyttest::CatalogFixture
{
protected:
    void SetUp() override
    {
        CatalogFixture::SetUp();
        FServer = kyttest::StartServer();
        for (uint8_t cmd : {uint8_t(40), uint8_t(41)})
            FServer->SetCommand(cmd, [this, cmd](kyttest::TTestSession &s) {
                bool compressed = false;
                const QByteArray req = s.ReadSized(compressed);
                TTriples triples;
                for (int pos = 8; pos + 12 <= req.size(); pos += 12)
                    triples.push_back({qFromLittleEndian<qint32>(req.constData() + pos),
                                       qFromLittleEndian<qint32>(req.constData() + pos + 4),
                                       qFromLittleEndian<qint32>(req.constData() + pos + 8)});
                {
                    std::lock_guard<std::mutex> g(FLock);
                    FSeen[cmd == 41].push_back(triples);
                }
                s.Send(kyttest::TFrame().Byte(kyttest::kCmdOK).Data());
                return true;
            });
        for (Integer cat : {1, 2, 9, 13})
            FClient->EnsureExsistCatalog(cat);
        FHandler = AcquireUnknownElementsHandler();
        FHandler->MainTypeSynced = [] { return true; };
        FHandler->Session = [this] { return &FSession; };
        FHandler->EnsureDelayMs = 600000; // sends are made by hand here
        FHandler->SetCatalogClient(FClient.get());
    }
    void TearDown() override
    {
        ReleaseUnknownElementsHandler();
        FSession.SetStrStatus(QString());
        kyttest::WaitUntil([&] { return !FSession.IsOnline(); }, 5000);
        FServer.reset();
        CatalogFixture::TearDown();
    }
    void GoOnline()
    {
        FSession.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), FServer->Port(), true);
        FSession.SetUser(kyttest::kSessionUser, kyttest::kSessionPassword);
        FSession.SetStrStatus(QStringLiteral("OnLine"));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return FSession.IsOnline(); }, 20000));
    }
    size_t Seen(bool aOwn)
    {
        std::lock_guard<std::mutex> g(FLock);
        return FSeen[aOwn].size();
    }
    TTriples Last(bool aOwn)
    {
        std::lock_guard<std::mutex> g(FLock);
        return FSeen[aOwn].back();
    }

    std::unique_ptr<kyttest::TKytTestServer> FServer;
    TOnlineClient FSession{nullptr};
    TUnknownElementsHandler *FHandler = nullptr;
    std::mutex FLock;
    std::vector<TTriples> FSeen[2];
};

} // namespace

TEST_F(UnknownElementsHandlerTest, DemoUserAsksForNothing)
{
    FClient->SetCurrentUserID(10000);
    GoOnline();
    FClient->EnsureElementByIDAndCatID(5, 2);
    EXPECT_EQ(FHandler->PendingCount(), 0);
    FHandler->DoSendUnknowns();
    kyttest::Pump(200);
    EXPECT_EQ(Seen(false) + Seen(true), 0u);
    EXPECT_EQ(DB()->ExecuteGetOneInt("SELECT COUNT(*) FROM UNKNOWN_ELEMENTS", -1), 0);
}

TEST_F(UnknownElementsHandlerTest, PlaceholdersGoInOneBatchAndStoredRowsOncePerSession)
{
    FClient->SetCurrentUserID(kyttest::kSessionUser);
    GoOnline();
    FClient->EnsureElementByIDAndCatID(5, 2);
    FClient->EnsureElementByIDAndCatID(7, 9);
    FClient->EnsureElementByIDAndCatID(3, 13); // folders are never asked for
    FClient->EnsureElementByIDAndCatID(kyttest::kSessionUser, 2);
    FHandler->DoSendUnknowns();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Seen(false) == 1 && Seen(true) == 1 && FHandler->NowDate() == -1; }));
    EXPECT_EQ(Last(false), (TTriples{{5, 2, 0}, {7, 9, 0}}));
    EXPECT_EQ(Last(true), (TTriples{{static_cast<qint32>(kyttest::kSessionUser), 2, 0}}));
    EXPECT_TRUE(kyttest::WaitUntil(
        [&] { return DB()->ExecuteGetOneInt("SELECT COUNT(*) FROM UNKNOWN_ELEMENTS WHERE UN_DATE_LAST_QUERY>0", -1) == 3; }));

    // The same session: only new placeholders.
    FClient->EnsureElementByIDAndCatID(8, 1);
    FHandler->DoSendUnknowns();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Seen(false) == 2; }));
    EXPECT_EQ(Last(false), (TTriples{{8, 1, 0}}));
    EXPECT_EQ(Seen(true), 1u);

    // The next session asks for every stored row again, with its stored date.
    DB()->ExecuteSQL("UPDATE UNKNOWN_ELEMENTS SET UN_DATE_FROM_SERVER=77 WHERE UN_EL_ID=7");
    SendKYTMessage(RM_KYTCENTER_OFFLINE, 0, 0);
    FHandler->DoSendUnknowns();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Seen(false) == 3 && Seen(true) == 2; }));
    TTriples others = Last(false);
    std::sort(others.begin(), others.end());
    EXPECT_EQ(others, (TTriples{{5, 2, 0}, {7, 9, 77}, {8, 1, 0}}));
}

// A placeholder made again while it waits is queued once (elements of two catalogues with one
// id are two); once the batch is taken, it is queued anew.
TEST_F(UnknownElementsHandlerTest, APlaceholderWaitsInTheQueueOnce)
{
    FClient->SetCurrentUserID(kyttest::kSessionUser);
    TBaseElement *person = FClient->EnsureElementByIDAndCatID(5, 2);
    TBaseElement *board = FClient->EnsureElementByIDAndCatID(5, 9);
    ASSERT_TRUE(person && board);
    EXPECT_EQ(FHandler->PendingCount(), 2);
    for (TBaseElement *e : {person, board, person})
        FHandler->doAfterEnsureElementDone(e);
    EXPECT_EQ(FHandler->PendingCount(), 2);
    GoOnline();
    FHandler->DoSendUnknowns();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Seen(false) == 1; }));
    EXPECT_EQ(FHandler->PendingCount(), 0);
    FHandler->doAfterEnsureElementDone(person);
    EXPECT_EQ(FHandler->PendingCount(), 1) << "taken with the batch: queued again";
}

// The stored requests are read on a connection of the handler's own: the main thread's reads
// of the catalogue, which hold the shared connection, do not wait for that walk (nor the
// walk for them).
TEST_F(UnknownElementsHandlerTest, StoredRowsAreReadWhileTheMainThreadHoldsTheCatalogue)
{
    FClient->SetCurrentUserID(kyttest::kSessionUser);
    for (int id = 1; id <= 3; ++id)
        ASSERT_TRUE(DB()->ExecuteSQL(QStringLiteral("INSERT INTO UNKNOWN_ELEMENTS VALUES(2, %1, %2, 0, 0)").arg(id).arg(10 * id)));
    GoOnline();
    std::thread send;
    size_t seenWhileHeld = 0;
    DB()->ForEachRow(QStringLiteral("SELECT 1"), {}, [&](const TBridgeRow &) {
        send = std::thread([this] { FHandler->DoSendUnknowns(); });
        for (int waited = 0; Seen(false) == 0 && waited < 30000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        seenWhileHeld = Seen(false);
        return true;
    });
    send.join();
    ASSERT_EQ(seenWhileHeld, 1u);
    TTriples asked = Last(false);
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (TTriples{{1, 2, 10}, {2, 2, 20}, {3, 2, 30}}));
}

// The date of a batch the server took is written to every stored row on the background
// queue: the main thread's turn that ends the batch does not wait for the catalogue, which
// another thread holds meanwhile.
TEST_F(UnknownElementsHandlerTest, TheBatchEndsWithoutWaitingForTheCatalogue)
{
    FClient->SetCurrentUserID(kyttest::kSessionUser);
    for (int id = 1; id <= 3; ++id)
        ASSERT_TRUE(DB()->ExecuteSQL(QStringLiteral("INSERT INTO UNKNOWN_ELEMENTS VALUES(2, %1, 0, 0, 0)").arg(id)));
    GoOnline();
    FHandler->DoSendUnknowns(); // the batch's end comes to this thread's loop
    std::atomic<bool> held{false};
    std::atomic<bool> endedWhileHeld{false};
    std::thread holder([&] {
        DB()->ForEachRow(QStringLiteral("SELECT 1"), {}, [&](const TBridgeRow &) {
            held = true;
            for (int waited = 0; FHandler->NowDate() != -1 && waited < 20000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            endedWhileHeld = FHandler->NowDate() == -1;
            return true;
        });
    });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return FHandler->NowDate() == -1; }, 30000));
    holder.join();
    EXPECT_TRUE(endedWhileHeld);
    EXPECT_TRUE(kyttest::WaitUntil(
        [&] { return DB()->ExecuteGetOneInt("SELECT COUNT(*) FROM UNKNOWN_ELEMENTS WHERE UN_DATE_LAST_QUERY>0", -1) == 3; }));
}
