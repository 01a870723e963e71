// Server answers to the message jobs and the bulk request jobs, and the readers of the
// records a receipt collects. The first byte picks how the rest is used: as the bytes that
// follow cmdRIPM, as the answer to a sent message or prepared buffer, as the server's side
// of a receipt, or as the collected content of a receipt handed to every reader. Besides
// not crashing or reading beyond a buffer (the sanitizers watch that), it checks that the
// readers end, that a message read without error has its header, and that only the
// protocol's own exceptions come out of a run step.
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/IdBaseClient.h"
#include "TCPClient/OnlineJob.h"
#include "tests/TCPClient/ScriptChannel.h"

#include <QtEndian>

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

class TFuzzClient : public TIdBaseClient
{
public:
    TIdJobPtr NewReceiveJob(bool aAnswerImmediately) override
    {
        auto job = std::make_shared<TRIPMJob>();
        job->AnswerImideatly = aAnswerImmediately;
        return job;
    }
};

struct TFuzzConnection
{
    explicit TFuzzConnection(const QByteArray &aServerBytes)
    {
        auto channel = std::make_unique<TScriptChannel>();
        channel->Feed(aServerBytes);
        channel->PeerClosed = true; // what is not there will not come
        Client.SetChannel(std::move(channel));
        Client.ReadTimeOutMs = 0;
    }
    template <class J>
    void Run(const std::shared_ptr<J> &aJob)
    {
        try {
            aJob->Run(&Client);
        } catch (const Exception &) {
            // A read time-out, a closed connection, a length beyond the cap or cmdEND:
            // the connection would end here.
        }
    }
    TFuzzClient Client;
};

void ReceivedMessage(const QByteArray &aData)
{
    TFuzzConnection c(aData);
    auto job = std::make_shared<TRIPMJob>();
    c.Run(job);
    if (job->ErrorCode() == 0 && job->MessageRead())
        Check(job->MsgBaseType == static_cast<Integer>(job->MsgType & 0xFF));
    if (!job->MessageRead())
        Check(job->Content.isEmpty());
}

void Answers(const QByteArray &aData)
{
    {
        TFuzzConnection c(aData);
        auto job = std::make_shared<TSIPMJob>(nullptr, 1, 2, 4, 1002, QByteArray("text"), 0);
        c.Run(job);
    }
    {
        TFuzzConnection c(aData);
        auto job = std::make_shared<TSendKYTBufJob>();
        job->KYTBuf().WriteCmd(cmdMarkRead);
        job->KYTBuf().BeginWriteSizedBuf();
        job->KYTBuf().WriteCardinal(7);
        c.Run(job);
        Check(job->KYTBuf().Position() <= job->KYTBuf().Size());
    }
    {
        TFuzzConnection c(aData);
        auto job = std::make_shared<TSScrOnlineObj>(nullptr, cmdSubscribePM, 0, 5, 261, 1001);
        c.Run(job);
    }
}

// Every reader over the content of a finished receipt.
void ReadEverything(const std::function<std::shared_ptr<TCustomShortMsgJob>()> &aMake)
{
    {
        auto job = aMake();
        TRSIPM rec;
        TMemoryStream content;
        Int64 last = -1;
        while (job->Read(rec, content)) {
            Check(content.Size() == static_cast<Int64>(rec.allSize) - 24);
            Check(job->ProgressPosition() > last);
            last = job->ProgressPosition();
        }
    }
    {
        auto job = aMake();
        TRSIPM rec;
        TMemoryStream content;
        Int64 length = 0;
        int guard = 0;
        while (job->Read2(rec, content, length)) {
            Check(length == static_cast<Int64>(rec.allSize) - 24 && content.Size() == length);
            Check(++guard < 1000000);
        }
    }
    {
        auto job = aMake();
        std::vector<std::unique_ptr<TCustomShortMsgInfo>> infos;
        job->LoadTo(infos);
        for (const auto &info : infos)
            Check(info->Complete());
        Check(job->RcvContent().size() == job->BytesRcv() || !job->HasContent());
    }
}

void Receipts(const QByteArray &aData, bool aAsContent)
{
    // As content: the data as one chunk of the answer; otherwise the data is the answer.
    QByteArray wire = aData;
    if (aAsContent) {
        wire = QByteArray(1, static_cast<char>(cmdGetInfoT));
        char word[4];
        qToLittleEndian<quint32>(static_cast<quint32>(aData.size()), word);
        wire += QByteArray(word, 4) + aData + QByteArray(1, static_cast<char>(cmdOK));
    }
    ReadEverything([&] {
        TFuzzConnection c(wire);
        auto job = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 1006, 0);
        c.Run(job);
        return job;
    });
    auto retag = [&](Byte aCmd) {
        QByteArray w = wire;
        if (aAsContent)
            w[0] = static_cast<char>(aCmd);
        return w;
    };
    {
        TFuzzConnection c(retag(cmdGetPM));
        auto job = std::make_shared<TShortMsgJobRcvStoredObjOffline>(nullptr);
        job->AddRequest(1, 1001);
        c.Run(job);
        int guard = 0;
        while (!job->Eof()) {
            Check(job->cContent.size() == static_cast<qsizetype>(job->cRec.allSize) - 24);
            Check(++guard < 1000000);
        }
    }
    {
        TFuzzConnection c(retag(cmdGetPM4));
        auto job = TShortMsgJobRcvStoredObjOfflineEx::CreateSimple(nullptr);
        job->AddRequest(1, 1001, 0);
        c.Run(job);
        int guard = 0;
        while (!job->Eof()) {
            Check(job->cContent.size() == static_cast<qsizetype>(job->cRec.allSize) - 24);
            Check(++guard < 1000000);
        }
    }
    Int64 count = -1;
    TCustomShortMsgInfo info(TByteView(aData), count);
    Check(count == 0 || (count >= 28 && count <= aData.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    if (aSize == 0 || aSize > 16 * 1024 * 1024)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(aData) + 1, static_cast<qsizetype>(aSize - 1));
    switch (aData[0] % 4) {
    case 0:
        ReceivedMessage(rest);
        break;
    case 1:
        Answers(rest);
        break;
    case 2:
        Receipts(rest, false);
        break;
    default:
        Receipts(rest, true);
        break;
    }
    return 0;
}
