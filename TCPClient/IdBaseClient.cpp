#include "TCPClient/IdBaseClient.h"

#include "SDK/Log.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/KYTMsgStream.h"
#include "TCPClient/KYTProtocol.h"

#include <QtEndian>

#include <cstring>

TIdBaseClient::TIdBaseClient(TComponent *aOwner) : TComponent(aOwner), FCryptObj(std::make_unique<TRC4crypt>()) {}

TIdBaseClient::~TIdBaseClient()
{
    Disconnect();
}

void TIdBaseClient::SetChannel(std::unique_ptr<TKYTByteChannel> aChannel)
{
    std::shared_ptr<TKYTByteChannel> old;
    {
        std::lock_guard<std::mutex> g(FChannelLock);
        old = std::move(FChannel);
        FChannel = std::move(aChannel);
    }
    FCryptEnabled = false;
    if (old)
        old->Close();
}

bool TIdBaseClient::Connected()
{
    std::shared_ptr<TKYTByteChannel> ch;
    {
        std::lock_guard<std::mutex> g(FChannelLock);
        ch = FChannel;
    }
    return ch && ch->Connected();
}

void TIdBaseClient::Disconnect()
{
    std::shared_ptr<TKYTByteChannel> ch;
    {
        std::lock_guard<std::mutex> g(FChannelLock);
        ch = FChannel;
    }
    try {
        if (ch)
            ch->Close();
    } catch (...) {
        LogException(GetReport() + QStringLiteral(" Disconnect except "), std::current_exception());
    }
    FCryptEnabled = false;
}

std::shared_ptr<TKYTByteChannel> TIdBaseClient::ChannelOrRaise()
{
    std::shared_ptr<TKYTByteChannel> ch;
    {
        std::lock_guard<std::mutex> g(FChannelLock);
        ch = FChannel;
    }
    if (!ch)
        throw Exception(GetSocketErrorText(10057));
    return ch;
}

// ---------------------------------------------------------------- receiving

bool TIdBaseClient::WaitForCanRead(Cardinal aTimeOutMs)
{
    std::shared_ptr<TKYTByteChannel> ch = ChannelOrRaise();
    Cardinal waited = 0;
    for (;;) {
        if (IsStopRequested())
            return false;
        if (ch->WaitForData(KYT_WAIT_STEP_MS))
            return true;
        waited += KYT_WAIT_STEP_MS;
        if (waited >= aTimeOutMs)
            return false;
    }
}

Byte TIdBaseClient::RcvCmd()
{
    Byte cmd = 0;
    if (!WaitForCanRead(ReadTimeOutMs))
        throw TReadTimeOutException();
    ChannelOrRaise()->ReadExact(&cmd, 1, ReadTimeOutMs);
    if (FCryptEnabled)
        FCryptObj->Decrypt(&cmd, &cmd, 1);
    DoLogMsg(QStringLiteral("--> ") + GetCmdName(cmd));
    return cmd;
}

Cardinal TIdBaseClient::RcvInt(const QString &aDescription)
{
    Byte bytes[4];
    if (!WaitForCanRead(ReadTimeOutMs))
        throw TReadTimeOutException();
    ChannelOrRaise()->ReadExact(bytes, 4, ReadTimeOutMs);
    if (FCryptEnabled)
        FCryptObj->Decrypt(bytes, bytes, 4);
    const Cardinal value = qFromLittleEndian<quint32>(bytes);
    DoLogMsg(QStringLiteral("--> int=") + QString::number(value) + QLatin1Char(' ') + aDescription);
    return value;
}

void TIdBaseClient::RcvBuf(void *Buf, size_t aSize, const QString &aDescription)
{
    if (aSize > 0) {
        if (!WaitForCanRead(ReadTimeOutMs))
            throw TReadTimeOutException();
        ChannelOrRaise()->ReadExact(Buf, aSize, ReadTimeOutMs);
        if (FCryptEnabled)
            FCryptObj->Decrypt(Buf, Buf, aSize);
    }
    DoLogMsg(QStringLiteral("--> ") + QString::number(aSize) + QStringLiteral(" bytes") + aDescription);
}

// ---------------------------------------------------------------- sending

void TIdBaseClient::WriteRaw(const void *aBuf, size_t aCount)
{
    if (aCount > 0)
        ChannelOrRaise()->Write(aBuf, aCount);
}

void TIdBaseClient::WriteOut(const void *aBuf, size_t aCount)
{
    if (aCount == 0)
        return;
    if (!FCryptEnabled) {
        WriteRaw(aBuf, aCount);
        return;
    }
    QByteArray copy(static_cast<const char *>(aBuf), static_cast<qsizetype>(aCount));
    FCryptObj->Encrypt(copy.constData(), copy.data(), aCount);
    WriteRaw(copy.constData(), aCount);
}

void TIdBaseClient::SendCMD(Byte aCmd)
{
    WriteOut(&aCmd, 1);
    DoLogMsg(QStringLiteral("<-- ") + GetCmdName(aCmd));
}

void TIdBaseClient::SendBuf(const void *aBuf, size_t aCount)
{
    WriteOut(aBuf, aCount);
    DoLogMsg(QStringLiteral("<-- ") + QString::number(aCount) + QStringLiteral(" bytes"));
}

void TIdBaseClient::SendCMDAndBuf(Byte aCmd, const void *aBuf, size_t aCount, const QString &aDescription)
{
    if (FCryptEnabled) {
        // One block, so that command and data leave in one write.
        TKYTMsgStream stream;
        stream.SetDescr(aDescription);
        stream.WriteCmd(aCmd);
        stream.WriteBuffer(aBuf, static_cast<Int64>(aCount));
        SendStream(stream);
        return;
    }
    WriteOut(&aCmd, 1);
    WriteOut(aBuf, aCount);
    DoLogMsg(QStringLiteral("<-- ") + GetCmdName(aCmd) + QLatin1Char(' ') + QString::number(aCount)
             + QStringLiteral(" bytes ") + aDescription);
}

void TIdBaseClient::SendCMDEx4bAndBuf(Byte aCmd, Cardinal aEx4b, const void *aBuf, size_t aCount,
                                      const QString &aDescription)
{
    QByteArray block(5, Qt::Uninitialized);
    block[0] = static_cast<char>(aCmd);
    qToLittleEndian<quint32>(aEx4b, block.data() + 1);
    if (FCryptEnabled) {
        block.append(static_cast<const char *>(aBuf), static_cast<qsizetype>(aCount));
        WriteOut(block.constData(), static_cast<size_t>(block.size()));
    } else {
        WriteOut(block.constData(), 5);
        WriteOut(aBuf, aCount);
    }
    DoLogMsg(QStringLiteral("<-- ") + GetCmdName(aCmd) + QLatin1Char(' ') + QString::number(aEx4b) + QLatin1Char(' ')
             + QString::number(aCount) + QStringLiteral(" bytes ") + aDescription);
}

void TIdBaseClient::SendStream(TStream &aMemStream)
{
    const Int64 pos = aMemStream.Position();
    aMemStream.SetPosition(0);
    QByteArray all(static_cast<qsizetype>(aMemStream.Size()), Qt::Uninitialized);
    aMemStream.ReadBuffer(all.data(), all.size());
    aMemStream.SetPosition(pos);
    WriteOut(all.constData(), static_cast<size_t>(all.size()));
    if (auto *kyt = dynamic_cast<TKYTMsgStream *>(&aMemStream)) {
        if (kyt->Props() & kytkCmdPresent)
            DoLogMsg(SafeFormat(QStringLiteral("<-- %s  %d bytes %s"),
                                {GetCmdName(kyt->GetCmd()), static_cast<qlonglong>(all.size()), kyt->Descr()}));
        else
            DoLogMsg(QStringLiteral("<-- ") + QString::number(all.size()) + QStringLiteral(" bytes ") + kyt->Descr());
    } else {
        DoLogMsg(QStringLiteral("<-- ") + QString::number(all.size()) + QStringLiteral(" bytes "));
    }
}

// ---------------------------------------------------------------- the job queue

void TIdBaseClient::AddJob(const TIdJobPtr &aJob)
{
    if (!aJob)
        return;
    std::lock_guard<std::mutex> g(FJobLock);
    FJobList.push_back(aJob);
}

void TIdBaseClient::AddJobs(const std::vector<TIdJobPtr> &aList)
{
    std::lock_guard<std::mutex> g(FJobLock);
    for (const TIdJobPtr &job : aList)
        if (job)
            FJobList.push_back(job);
}

TIdJobPtr TIdBaseClient::TakeFirstJob()
{
    std::lock_guard<std::mutex> g(FJobLock);
    if (FJobList.empty())
        return nullptr;
    TIdJobPtr job = std::move(FJobList.front());
    FJobList.pop_front();
    return job;
}

int TIdBaseClient::QueuedJobCount()
{
    std::lock_guard<std::mutex> g(FJobLock);
    return static_cast<int>(FJobList.size());
}

// ---------------------------------------------------------------- hooks

bool TIdBaseClient::CanLoginAfterHelloRcv(Cardinal aParam1, Cardinal aParam2, Cardinal aParam3)
{
    FWebSessionID = aParam1;
    return true;
}

TIdJobPtr TIdBaseClient::ReadInterleavedRIPM()
{
    return nullptr;
}

void TIdBaseClient::DoLogMsg(const QString &aMsg)
{
    Log(FLogName + aMsg);
}

QString TIdBaseClient::GetReport()
{
    return ServerName() + QLatin1Char(':') + QString::number(FPort);
}
