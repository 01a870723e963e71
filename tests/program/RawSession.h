#pragma once
// A session of a demo member ("demo" + his id is his password) on the test server, run
// straight on its connection by the test: it signs in, goes online, posts and reads what the
// server passes it.
#include "TCPClient/AuthJob.h"
#include "TCPClient/IdBaseClient.h"
#include "TCPClient/OnlineJob.h"
#include "tests/TCPClient/LoopbackChannel.h"

#include <QByteArray>

#include <memory>
#include <utility>
#include <vector>

namespace programtest {

class TRawSession
{
public:
    bool Start(quint16 aPort, Cardinal aUser)
    {
        FUser = aUser;
        FClient.SetChannel(ConnectLoopback(aPort));
        FClient.ReadTimeOutMs = 5000;
        FClient.HelloTimeOutMs = 5000;
        auto auth = std::make_shared<TAuthJob>();
        auth->UserID = aUser;
        auth->UserPwd = "demo" + QByteArray::number(aUser);
        auth->Version = 1;
        auth->Run(&FClient);
        if (auth->ErrorCode() != 0)
            return false;
        FClient.SetCryptEnabled(true);
        // A session counts as online, and is passed messages, from its first status on.
        auto status = std::make_shared<TSIPMJob>(nullptr, 0, 0, 1, aUser, QByteArray("OnLine"), 0);
        status->Run(&FClient);
        return status->ErrorCode() == 0;
    }
    // Sends a message of a type; its server ids, or (0, 0) when refused.
    std::pair<Cardinal, Cardinal> Post(Cardinal aType, const QByteArray &aContent)
    {
        auto job = std::make_shared<TSIPMJob>(nullptr, 0, 0, aType, FUser, aContent, 0);
        job->Run(&FClient);
        if (job->ErrorCode() != 0)
            return {0, 0};
        return {job->SerID, job->NumID};
    }
    // The contents of the messages of a type passed to this session within the time.
    std::vector<QByteArray> Pushed(Cardinal aType, Cardinal aWaitMs)
    {
        std::vector<QByteArray> r;
        while (FClient.WaitForCanRead(aWaitMs)) {
            if (FClient.RcvCmd() != cmdRIPM)
                break;
            auto job = std::make_shared<TRIPMJob>();
            job->AnswerImideatly = true;
            job->Run(&FClient);
            if (job->MsgType == aType)
                r.push_back(job->Content);
        }
        return r;
    }
    TIdBaseClient &Client() { return FClient; }

private:
    class TClient : public TIdBaseClient
    {
    public:
        TIdJobPtr NewReceiveJob(bool aAnswerImmediately) override
        {
            auto job = std::make_shared<TRIPMJob>();
            job->AnswerImideatly = aAnswerImmediately;
            return job;
        }
    };
    TClient FClient;
    Cardinal FUser = 0;
};

} // namespace programtest
