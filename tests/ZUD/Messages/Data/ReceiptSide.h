#pragma once
// A user's side of the read receipts for the message tests: his history database and store,
// his online objects' container, and a test server that writes down every read receipt and
// deletion it takes.
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Messages/Data/MsgController.h"

#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/UnitOnlineObj.h"

#include "TestWire.h"
#include "tests/TCPClient/SessionFixture.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace msgtest {

// One buffer as the server took it: its command and its (server id, number id) pairs.
struct TTakenReceipt
{
    uint8_t Cmd = 0;
    std::vector<std::pair<Cardinal, Cardinal>> Pairs;
    bool operator==(const TTakenReceipt &) const = default;
};

// The user's history database and store, his online objects' container, and a test server
// that writes down every read receipt and deletion it takes.
struct TReceiptSide
{
    TReceiptSide() : Server(kyttest::StartServer()), Store(AcquireMsgController())
    {
        for (uint8_t cmd : {kyttest::kCmdMarkRead, kyttest::kCmdDELHISTORY})
            Server->SetCommand(cmd, [this, cmd](kyttest::TTestSession &s) {
                bool compressed = false;
                const QByteArray req = s.ReadSized(compressed);
                TTakenReceipt taken{cmd, {}};
                for (qsizetype pos = 0; pos + 8 <= req.size(); pos += 8)
                    taken.Pairs.emplace_back(qFromLittleEndian<quint32>(req.constData() + pos),
                                             qFromLittleEndian<quint32>(req.constData() + pos + 4));
                std::sort(taken.Pairs.begin(), taken.Pairs.end());
                {
                    std::lock_guard<std::mutex> g(TakenLock);
                    Taken.push_back(std::move(taken));
                }
                s.Send(kyttest::TFrame().Byte(kyttest::kCmdOK).Data());
                return true;
            });
        db.OnUserChanged(dir.path(), kyttest::kSessionUser, false);
        Store->SetBridge(db.Bridge());
        Store->SetCurrentUserID(kyttest::kSessionUser);
        SetOnlineObjContainer(&Objects);
        Objects.UserID = kyttest::kSessionUser;
        Objects.SetADOBridge(db.Bridge());
    }
    ~TReceiptSide()
    {
        Session.SetStrStatus(QString());
        kyttest::WaitUntil([&] { return !Session.IsOnline(); }, 5000);
        Objects.SetOnlineClient(nullptr);
        SetOnlineObjContainer(nullptr);
        Store->SetBridge(nullptr);
        ReleaseMsgController();
    }
    bool GoOnline()
    {
        Session.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), Server->Port(), true);
        Session.SetUser(kyttest::kSessionUser, kyttest::kSessionPassword);
        Session.SetStrStatus(QStringLiteral("OnLine"));
        Objects.SetOnlineClient(&Session);
        return kyttest::WaitUntil([&] { return Session.IsOnline(); }, 20000);
    }
    std::vector<TTakenReceipt> TakenSoFar()
    {
        std::lock_guard<std::mutex> g(TakenLock);
        return Taken;
    }
    bool WaitForTaken(size_t aCount)
    {
        return kyttest::WaitUntil([&] { return TakenSoFar().size() >= aCount; }, 20000);
    }
    int Int(const QString &aSQL, const TSQLParams &aParams = {}) { return db.Bridge()->ExecuteGetOneInt(aSQL, -9, aParams); }
    int Unread(Integer aFrom) { return Int(QStringLiteral("SELECT COUNT(*) FROM MSGS_UNREAD WHERE USER_ID=?"), {aFrom}); }
    int Kept() { return Int(QStringLiteral("SELECT COUNT(*) FROM SENDBUF")); }
    void Received(Cardinal aNum, Integer aFrom, Cardinal aDate)
    {
        ASSERT_TRUE(Store->DBInsertMsg(7, aNum, aDate, aFrom, mdReceived, QStringLiteral("m"), mssDelivered, aDate, true));
    }

    std::unique_ptr<kyttest::TKytTestServer> Server;
    std::mutex TakenLock;
    std::vector<TTakenReceipt> Taken;
    QTemporaryDir dir;
    THistoryDatabase db;
    TMsgController *Store;
    TOnlineClient Session{nullptr};
    TOnlineObjContainer Objects;
};

} // namespace msgtest
