#pragma once
// A fixture for the tasks of three members (1001, 1002, 1003; "demo" + id the password):
// the test server, and the whole program signed in as 1001 on a data folder the test
// names (one or two folders: his machines). Others' task messages, and 1001's from a
// machine of his outside the test, are posted straight on a session of their own.
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"

#include "program/KYTApplication.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "tests/program/ProgramServerData.h"
#include "tests/program/RawSession.h"
#include "tests/support/TestUtil.h"

#include "TestServer.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace programtest {

class TTaskMembersProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FFirst.isValid());
        ASSERT_TRUE(FSecond.isValid());
        ASSERT_TRUE(programtest::StartServerForData(FServer, Folder(FFirst), {1001u, 1002u, 1003u}));
        kyttest::WriteAll(Folder(FSecond) + QStringLiteral("kyt-center.ini"),
                          kyttest::ReadAll(Folder(FFirst) + QStringLiteral("kyt-center.ini")));
    }
    void TearDown() override
    {
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }
    static QString Folder(const QTemporaryDir &aDir) { return aDir.path() + QLatin1Char('/'); }
    // aUser (1001 unless named) signs in on the machine of aFolder; his task controller has
    // taken what the server kept for him.
    void SignIn(const QString &aFolder, Cardinal aUser = 1001)
    {
        FProgram.reset();
        SetCommandLineParams({QStringLiteral("-DBPATH=") + aFolder});
        FProgram = std::make_unique<TKYTApplication>();
        SaveAccount(QString::number(aUser), StoredKeyForPassword("demo" + QByteArray::number(aUser)), aUser, true,
                    aFolder + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = FProgram->CreateMainForm();
        ASSERT_NE(form, nullptr);
        // The task controller subscribes soon after the session is online (the program waits
        // longer, to let the first statuses pass).
        if (TOnlineClient *session = OnlineClient())
            session->SubscribeDelayMs = 300;
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_TRUE(kyttest::WaitUntil([] { return GetIsClientOnline(); }, 60000));
        ASSERT_TRUE(kyttest::WaitUntil(
            [] {
                TControlTasks *t = ControlTasks();
                return t && t->IsSubscribed() && !t->GetIsBusy() && t->WantedTasks().empty();
            },
            60000));
    }
    // Posts a task message as aUser from a machine of his own; its ids, (0, 0) when the
    // server refused it.
    std::pair<Cardinal, Cardinal> Post(Cardinal aUser, Cardinal aRootSer, Cardinal aRootNum,
                                       const std::function<void(TXMLTaskMsg &)> &aFill)
    {
        programtest::TRawSession session;
        EXPECT_TRUE(session.Start(FServer.Port(), aUser));
        TXMLTaskMsg x;
        aFill(x);
        return session.Post(TASK_MSG_TYPE, MakeTaskMsgBuffer(static_cast<Integer>(aRootSer), static_cast<Integer>(aRootNum),
                                                             1, QString(), x.GetXMLContent(), 0));
    }
    static TTaskMsg *Task(std::pair<Cardinal, Cardinal> aIds)
    {
        TControlTasks *t = ControlTasks();
        return t ? t->Tasks().GetTaskByID(static_cast<Integer>(aIds.first), aIds.second) : nullptr;
    }
    // The program has taken (stored or refused) every message the server passed it.
    bool Settled() { return kyttest::WaitUntil([this] { return FServer.Store().PendingFor(1001).empty(); }, 30000); }
    static int HistoryRows(std::pair<Cardinal, Cardinal> aTask)
    {
        return GetHistoryDBBridge()->ExecuteGetOneInt(
            QStringLiteral("SELECT COUNT(*) FROM HISTORY WHERE MSG_TASK_SERID=? AND MSG_TASK_NUMID=?"), -1,
            {qint64(aTask.first), qint64(aTask.second)});
    }

    QTemporaryDir FFirst;
    QTemporaryDir FSecond;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
};

} // namespace programtest
