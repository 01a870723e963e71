#include "TCPClient/CustomShortMsgJob.h"

#include "SDK/Log.h"
#include "TCPClient/IdBaseClient.h"
#include "platform/CodePage1251.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtEndian>

#include <algorithm>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Records are copied in blocks of this size.
constexpr Int64 kCopyBlock = 1024 * 1024;
// Chunk of the buffered reader.
constexpr Integer kReaderChunk = 61440;

void AppendU32(QByteArray &aBytes, Cardinal aValue)
{
    char word[4];
    qToLittleEndian<quint32>(aValue, word);
    aBytes.append(word, 4);
}

// Content files are named with this prefix, so that those a killed process left behind
// can be found.
const QString kReceiptFilePrefix = QStringLiteral("kyt-receipt-");

// A whole file mapped read-only into memory; unmapped with the object.
class TMappedFile
{
public:
    TMappedFile(int aHandle, Int64 aSize)
    {
        void *p = aSize > 0 ? ::mmap(nullptr, static_cast<size_t>(aSize), PROT_READ, MAP_PRIVATE, aHandle, 0) : MAP_FAILED;
        if (p != MAP_FAILED) {
            FData = static_cast<const Byte *>(p);
            FSize = aSize;
        }
    }
    ~TMappedFile()
    {
        if (FData)
            ::munmap(const_cast<Byte *>(FData), static_cast<size_t>(FSize));
    }
    TMappedFile(const TMappedFile &) = delete;
    TMappedFile &operator=(const TMappedFile &) = delete;

    TByteView Bytes() const { return TByteView(FData, FSize); }
    bool Mapped() const { return FData != nullptr; }

private:
    const Byte *FData = nullptr;
    Int64 FSize = 0;
};

// A stream over a file in the temporary folder that only this process may read; the file
// is deleted with the stream. It holds a lock on the file while it lives: a file nobody
// holds a lock on is one whose process ended without deleting it.
class TTemporaryContentStream : public TStream
{
public:
    bool Open(const QString &aSuffix)
    {
        FFile.setFileTemplate(QDir::tempPath() + QLatin1Char('/') + kReceiptFilePrefix + QStringLiteral("XXXXXX") + aSuffix);
        if (!FFile.open())
            return false;
        ::flock(FFile.handle(), LOCK_SH | LOCK_NB);
        return true;
    }
    QString FileName() const { return FFile.fileName(); }

    Int64 Read(void *aBuffer, Int64 aCount) override
    {
        const qint64 n = FFile.read(static_cast<char *>(aBuffer), aCount);
        return n < 0 ? 0 : n;
    }
    Int64 Write(const void *aBuffer, Int64 aCount) override
    {
        const qint64 n = FFile.write(static_cast<const char *>(aBuffer), aCount);
        return n < 0 ? 0 : n;
    }
    Int64 Seek(Int64 aOffset, TSeekOrigin aOrigin) override
    {
        Int64 target = aOffset;
        if (aOrigin == TSeekOrigin::soCurrent)
            target += FFile.pos();
        else if (aOrigin == TSeekOrigin::soEnd)
            target += FFile.size();
        // Asking where the stream stands moves nothing: no write-out, no system call.
        if (target >= 0 && target != FFile.pos())
            FFile.seek(target);
        return FFile.pos();
    }
    Int64 Size() override { return FFile.size(); }
    void SetSize(Int64 aSize) override { FFile.resize(aSize); }

    // The whole file as written so far, mapped; nullptr when it cannot be mapped (or is
    // empty). The map stays valid after the stream and its file are gone.
    std::shared_ptr<const TMappedFile> Map()
    {
        if (!FFile.flush())
            return nullptr;
        auto map = std::make_shared<const TMappedFile>(FFile.handle(), FFile.size());
        return map->Mapped() ? map : nullptr;
    }

private:
    QTemporaryFile FFile;
};

TRSIPM ParseSIPMHeader(const Byte *aHeader)
{
    Int64 pos = 0;
    return BufReadSIPMRec(TByteView(aHeader, SHORT_MSG_HEADER_SIZE), pos);
}

TGETPM4 ParseGETPM4Header(const Byte *aHeader)
{
    TGETPM4 rec;
    rec.allSize = qFromLittleEndian<quint32>(aHeader);
    rec.LocSerID = qFromLittleEndian<quint32>(aHeader + 4);
    rec.LocNumID = qFromLittleEndian<quint32>(aHeader + 8);
    rec.ID = qFromLittleEndian<quint32>(aHeader + 12);
    rec.mType = qFromLittleEndian<quint32>(aHeader + 16);
    rec.timeRecv = qFromLittleEndian<quint32>(aHeader + 20);
    rec.status = qFromLittleEndian<qint32>(aHeader + 24);
    return rec;
}

// The name suffix of a content file: every character other than an ASCII letter or digit
// becomes "_", its code in the single-byte code page and "_".
QString ContentFileSuffix(Cardinal aMsgType, const QString &aDescription)
{
    QString escaped;
    for (const char c : WideToCP1251(aDescription.trimmed())) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'))
            escaped += QLatin1Char(static_cast<char>(b));
        else
            escaped += QLatin1Char('_') + QString::number(b) + QLatin1Char('_');
    }
    return QStringLiteral("_%1_%2").arg(aMsgType).arg(escaped);
}

// Reads the 28-byte header of the record at the stream's position and its content.
// False, with the stream wherever the reading stopped, when the record does not fit.
bool ReadRecordFrom(TStream &aStream, Byte *aHeader, QByteArray &aContent)
{
    const Int64 left = aStream.Size() - aStream.Position();
    if (left < SHORT_MSG_HEADER_SIZE || aStream.Read(aHeader, SHORT_MSG_HEADER_SIZE) != SHORT_MSG_HEADER_SIZE)
        return false;
    const Cardinal allSize = qFromLittleEndian<quint32>(aHeader);
    if (allSize < 24)
        return false;
    const Int64 length = static_cast<Int64>(allSize) - 24;
    if (length > aStream.Size() - aStream.Position())
        return false;
    aContent.resize(static_cast<qsizetype>(length));
    return aStream.Read(aContent.data(), length) == length;
}

} // namespace

// ---------------------------------------------------------------- TCustomShortMsgInfo

Cardinal TCustomShortMsgInfo::ReadHeader(const Byte *aHeader, Int64 aGot)
{
    const int words = static_cast<int>(aGot / 4);
    Cardinal *fields[] = {nullptr, &imSerID, &imNumID, &imUserID, &imMsgType, &imTimeRecv, &imTimeAliv};
    for (int i = 1; i < words && i < 7; ++i)
        *fields[i] = qFromLittleEndian<quint32>(aHeader + 4 * i);
    return aGot < SHORT_MSG_HEADER_SIZE ? 0 : qFromLittleEndian<quint32>(aHeader);
}

std::unique_ptr<TCustomShortMsgInfo> TCustomShortMsgInfo::CreateFromStream(TStream &aStream)
{
    auto info = std::make_unique<TCustomShortMsgInfo>();
    Byte header[SHORT_MSG_HEADER_SIZE] = {};
    const Int64 got = aStream.Read(header, SHORT_MSG_HEADER_SIZE);
    const Cardinal allSize = info->ReadHeader(header, got);
    if (allSize < 24)
        return info;
    const Int64 length = std::min<Int64>(static_cast<Int64>(allSize) - 24, aStream.Size() - aStream.Position());
    info->imContent.resize(static_cast<qsizetype>(std::max<Int64>(0, length)));
    const Int64 read = aStream.Read(info->imContent.data(), info->imContent.size());
    info->imContent.truncate(static_cast<qsizetype>(read));
    info->FComplete = read == static_cast<Int64>(allSize) - 24;
    return info;
}

std::unique_ptr<TCustomShortMsgInfo> TCustomShortMsgInfo::CreateFromView(TByteView aBytes, Int64 &aPos, std::shared_ptr<const void> aBacking)
{
    auto info = std::make_unique<TCustomShortMsgInfo>();
    const Byte *header = aBytes.Data + aPos;
    const Int64 got = std::min<Int64>(SHORT_MSG_HEADER_SIZE, aBytes.Size - aPos);
    aPos += got;
    const Cardinal allSize = info->ReadHeader(header, got);
    if (allSize < 24)
        return info;
    const Int64 length = std::min<Int64>(static_cast<Int64>(allSize) - 24, aBytes.Size - aPos);
    info->imContent = QByteArray::fromRawData(reinterpret_cast<const char *>(aBytes.Data + aPos), static_cast<qsizetype>(length));
    info->imBacking = std::move(aBacking);
    aPos += length;
    info->FComplete = length == static_cast<Int64>(allSize) - 24;
    return info;
}

TCustomShortMsgInfo::TCustomShortMsgInfo(TByteView aBuf, Int64 &aCount)
{
    aCount = 0;
    if (aBuf.Size < SHORT_MSG_HEADER_SIZE)
        return;
    const TRSIPM rec = ParseSIPMHeader(aBuf.Data);
    imSerID = rec.SerID;
    imNumID = rec.NumID;
    imUserID = rec.SenderID;
    imMsgType = rec.mType;
    imTimeRecv = rec.timeRecv;
    imTimeAliv = rec.timeAlive;
    if (rec.allSize < 24 || static_cast<Int64>(rec.allSize) + 4 > aBuf.Size)
        return;
    imContent = QByteArray(reinterpret_cast<const char *>(aBuf.Data) + SHORT_MSG_HEADER_SIZE,
                           static_cast<qsizetype>(rec.allSize - 24));
    FComplete = true;
    aCount = static_cast<Int64>(rec.allSize) + 4;
}

// ---------------------------------------------------------------- TCustomShortMsgJob

TCustomShortMsgJob::TCustomShortMsgJob(TNotifyCallBackEvent aOnJobDone, TJobNotifyEvent aOnProcessRcving)
    : FOnProcessRcving(std::move(aOnProcessRcving))
{
    OnCallBackJobDone = std::move(aOnJobDone);
}

TCustomShortMsgJob::~TCustomShortMsgJob() = default;

void RemoveStaleReceiptFiles()
{
    const QDir temp(QDir::tempPath());
    const QFileInfoList files =
        temp.entryInfoList({kReceiptFilePrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    int removed = 0;
    for (const QFileInfo &info : files) {
        // Only our own plain files; a link is never followed.
        if (info.isSymLink() || info.ownerId() != ::getuid())
            continue;
        const QByteArray path = QFile::encodeName(info.absoluteFilePath());
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A receipt still running holds its file locked.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    if (removed > 0)
        Log(QStringLiteral("TCustomShortMsgJob: %1 content file(s) of an earlier run removed").arg(removed));
}

void TCustomShortMsgJob::CreateContent()
{
    // What a killed run left in the temporary folder goes before this run adds its own.
    static std::once_flag cleaned;
    std::call_once(cleaned, [] { RemoveStaleReceiptFiles(); });

    const QString suffix = ContentFileSuffix(FMsgType, Description);
    auto file = std::make_unique<TTemporaryContentStream>();
    if (file->Open(suffix)) {
        Log(QStringLiteral("TCustomShortMsgJob.Create to file=\"") + file->FileName() + QLatin1Char('"'));
        FRcvContent = std::move(file);
        return;
    }
    FRcvContent = std::make_unique<TMemoryStream>();
    Log(QStringLiteral("TCustomShortMsgJob.Create to memory"));
}

void TCustomShortMsgJob::AppendChunk(const QByteArray &aBytes)
{
    if (!FRcvContent)
        CreateContent();
    // Chunks go one after the other: the end is known without asking the file for it.
    if (FRcvContent->Position() != FRcvBytes)
        FRcvContent->SetPosition(FRcvBytes);
    const Int64 written = aBytes.isEmpty() ? 0 : FRcvContent->Write(aBytes.constData(), aBytes.size());
    FRcvBytes += written;
    if (written == aBytes.size())
        return;
    if (written == 0)
        Log(QStringLiteral("TCustomShortMsgJob.Activated ParceShortMsg no write!!!"));
    // A chunk not stored whole breaks every record after it: the receipt is not usable.
    Log(QStringLiteral("TCustomShortMsgJob: %1 of %2 bytes stored, ").arg(written).arg(aBytes.size()) + Description);
    ReceiveUserError(ueRcvBufError);
}

void TCustomShortMsgJob::CountRecords(const QByteArray &aBytes, Cardinal aNow)
{
    // Follows the record boundaries through the chunks: each record starts with its
    // length word (the bytes that follow it), and may be cut anywhere by a chunk's end.
    const auto *p = reinterpret_cast<const Byte *>(aBytes.constData());
    qsizetype pos = 0;
    const qsizetype size = aBytes.size();
    while (pos < size) {
        if (FRecordLeft > 0) {
            const Int64 take = std::min<Int64>(FRecordLeft, size - pos);
            FRecordLeft -= take;
            pos += static_cast<qsizetype>(take);
            if (FRecordLeft == 0) {
                ++FRecordsSeen;
                FLastRecordAt = aNow;
            }
            continue;
        }
        FLengthWord[FLengthFill++] = p[pos++];
        if (FLengthFill == 4) {
            FLengthFill = 0;
            FRecordLeft = qFromLittleEndian<quint32>(FLengthWord);
            if (FRecordLeft == 0) {
                ++FRecordsSeen;
                FLastRecordAt = aNow;
            }
        }
    }
}

void TCustomShortMsgJob::CheckReceiptBounds(TIdBaseClient *aClient, Int64 aChunkBytes, Cardinal aNow)
{
    // A receipt is bounded however the server behaves: in bytes, in chunks, and in the
    // time it may go on without bringing a new record. Beyond that the server is not
    // followed any further: the job fails with what happened, and the connection ends
    // (the server would go on sending the rest).
    ++FChunkCount;
    FWireBytes += aChunkBytes;
    QString what;
    TUserError code = ueOk;
    if (FWireBytes > aClient->ReceiptMaxBytes) {
        what = QStringLiteral("the receipt grows beyond %1 bytes").arg(aClient->ReceiptMaxBytes);
        code = ueDataTooLarge;
    } else if (FChunkCount > aClient->ReceiptMaxChunks) {
        what = QStringLiteral("the receipt runs beyond %1 chunks").arg(aClient->ReceiptMaxChunks);
        code = ueDataTooLarge;
    } else if (static_cast<Cardinal>(aNow - FLastRecordAt) >= aClient->ReceiptIdleMs) {
        what = QStringLiteral("no new record for %1 ms").arg(static_cast<Cardinal>(aNow - FLastRecordAt));
        code = ueTimeOut;
    }
    if (code == ueOk)
        return;
    Log(QStringLiteral("TCustomShortMsgJob: ") + what + QStringLiteral(" (%1 chunks, %2 bytes, %3 records), ")
                                                         .arg(FChunkCount)
                                                         .arg(FWireBytes)
                                                         .arg(FRecordsSeen)
        + Description);
    ReceiveUserError(code);
    throw EKYTUserError(code, QStringLiteral("Receipt stopped: ") + what);
}

void TCustomShortMsgJob::RunStep(TIdBaseClient *aClient)
{
    TJob::RunStep(aClient);
    aClient->SendCMDAndBuf(FCmd, FSendBuf.constData(), static_cast<size_t>(FSendBuf.size()), Description);
    // The wait for the next chunk starts after the last one of this receipt; messages the
    // server pushes in between do not restart it.
    Cardinal waitStart = aClient->NowMs();
    FLastRecordAt = waitStart;
    for (;;) {
        const Byte cmd = aClient->RcvCmdSince(waitStart);
        if (cmd == cmdOK)
            break;
        if (cmd == FCmd) {
            QByteArray bytes;
            const bool failedBefore = ErrorCode() != 0;
            // Every chunk is acknowledged, also one that could not be used: the server waits
            // for it before it sends the next. It goes out as soon as the chunk is in, before
            // it is deciphered and stored, so that the server prepares the next chunk
            // meanwhile. The job keeps its error.
            Int64 wireBytes = 0;
            ReceiveSizedBuf(aClient, bytes, KYT_MAX_CHUNK_CONTENT, [aClient] { aClient->SendCMD(cmdOK); }, &wireBytes);
            const Cardinal now = aClient->NowMs();
            if (ErrorCode() == 0)
                CountRecords(bytes, now);
            // What it takes in memory or in the content file, if more than on the wire.
            CheckReceiptBounds(aClient, std::max<Int64>(wireBytes, bytes.size()), now);
            if (!failedBefore && ErrorCode() == 0) {
                AppendChunk(bytes);
                if (FOnProcessRcving && ErrorCode() == 0)
                    FOnProcessRcving(SharedSelf());
            }
            waitStart = aClient->NowMs();
            continue;
        }
        if (cmd == cmdRIPM) {
            // A message pushed in between: taken now, confirmed once delivered (or, on a
            // stand-alone connection, when its turn in the queue comes).
            if (!aClient->TakeInterleavedRIPM(waitStart)) {
                ReceiveUserError(ueWrongCmd);
                break;
            }
            continue;
        }
        CheckAnswerCmd(aClient, cmd, cmdOK);
        break;
    }
    if (FRcvContent)
        FRcvContent->SetPosition(0);
    else
        Log(QStringLiteral("TCustomShortMsgJob.Activated no FRcvContent !!!! ") + Description);
}

QString TCustomShortMsgJob::GetReport()
{
    return TJob::GetReport() + QStringLiteral(" type=") + QString::number(FMsgType) + QStringLiteral(" timercv=")
        + QString::number(FTimeRecv);
}

Cardinal TCustomShortMsgJob::GetJobSize()
{
    if (!FRcvContent) {
        Log(QStringLiteral("GetJobSize ERROR !!!!!") + Description);
        return 0;
    }
    return static_cast<Cardinal>(FRcvContent->Size());
}

Int64 TCustomShortMsgJob::BytesRcv()
{
    if (!FRcvContent) {
        Log(QStringLiteral("TCustomShortMsgJob.GetCountBytesRcv no FRcvContent !!!! ") + Description);
        return 0;
    }
    return FRcvContent->Size();
}

Int64 TCustomShortMsgJob::CountAvailable()
{
    if (!FRcvContent)
        return 0;
    if (FBufReader)
        return FBufReader->CountAvailable();
    return std::max<Int64>(0, FRcvContent->Size() - FRcvContent->Position());
}

Int64 TCustomShortMsgJob::ProgressPosition()
{
    if (!FRcvContent) {
        Log(QStringLiteral("TCustomShortMsgJob.ProgressPosition no FRcvContent !!!! ") + Description);
        return 0;
    }
    return FRcvContent->Position();
}

void TCustomShortMsgJob::RecordDoesNotFit(const QString &aWhat)
{
    Log(QStringLiteral("TCustomShortMsgJob: ") + aWhat + QStringLiteral(" does not fit the content, ") + Description);
    ReceiveUserError(ueWrongFormat);
}

bool TCustomShortMsgJob::Read(TRSIPM &aSipm, TStream &aContentStream)
{
    if (!FRcvContent)
        return false;
    const Int64 left = FRcvContent->Size() - FRcvContent->Position();
    if (left < SHORT_MSG_HEADER_SIZE) {
        if (left > 0)
            RecordDoesNotFit(QStringLiteral("a record header"));
        return false;
    }
    Byte header[SHORT_MSG_HEADER_SIZE];
    if (FRcvContent->Read(header, SHORT_MSG_HEADER_SIZE) != SHORT_MSG_HEADER_SIZE) {
        RecordDoesNotFit(QStringLiteral("a record header"));
        return false;
    }
    aSipm = ParseSIPMHeader(header);
    aContentStream.SetSize(0);
    aContentStream.SetPosition(0);
    if (aSipm.allSize < 24 || static_cast<Int64>(aSipm.allSize) - 24 > FRcvContent->Size() - FRcvContent->Position()) {
        RecordDoesNotFit(QStringLiteral("a record of %1 bytes").arg(aSipm.allSize));
        return false;
    }
    Int64 rest = static_cast<Int64>(aSipm.allSize) - 24;
    QByteArray block;
    while (rest > 0) {
        block.resize(static_cast<qsizetype>(std::min(rest, kCopyBlock)));
        if (FRcvContent->Read(block.data(), block.size()) != block.size()) {
            RecordDoesNotFit(QStringLiteral("a record"));
            return false;
        }
        aContentStream.WriteBuffer(block.constData(), block.size());
        rest -= block.size();
    }
    aContentStream.SetPosition(0);
    return true;
}

bool TCustomShortMsgJob::Read2(TRSIPM &aSipm, TMemoryStream &aContentStream, Int64 &aLength)
{
    aLength = 0;
    if (!FRcvContent)
        return false;
    if (!FBufReader)
        FBufReader = std::make_unique<TBufStream>(FRcvContent.get(), kReaderChunk);
    const Int64 left = FBufReader->CountAvailable();
    if (left < SHORT_MSG_HEADER_SIZE) {
        if (left > 0)
            RecordDoesNotFit(QStringLiteral("a record header"));
        return false;
    }
    TMemoryStream header;
    if (FBufReader->ReadTo(header, SHORT_MSG_HEADER_SIZE) != SHORT_MSG_HEADER_SIZE) {
        RecordDoesNotFit(QStringLiteral("a record header"));
        return false;
    }
    aSipm = ParseSIPMHeader(reinterpret_cast<const Byte *>(header.Memory()));
    aContentStream.Clear();
    if (aSipm.allSize < 24) {
        RecordDoesNotFit(QStringLiteral("a record of %1 bytes").arg(aSipm.allSize));
        return false;
    }
    const Int64 length = static_cast<Int64>(aSipm.allSize) - 24;
    if (FBufReader->ReadTo(aContentStream, length) != length) {
        RecordDoesNotFit(QStringLiteral("a record of %1 bytes").arg(aSipm.allSize));
        return false;
    }
    aContentStream.SetPosition(0);
    aLength = length;
    return true;
}

void TCustomShortMsgJob::LoadTo(std::vector<std::unique_ptr<TCustomShortMsgInfo>> &aObjList, bool aViews)
{
    if (!FRcvContent) {
        Log(QStringLiteral("TCustomShortMsgJob.LoadTo no FRcvContent !!!! ") + Description);
        return;
    }
    // A large receipt read into copies costs a fresh block per record, filled from the
    // file: the views cost neither.
    auto *file = aViews ? dynamic_cast<TTemporaryContentStream *>(FRcvContent.get()) : nullptr;
    if (std::shared_ptr<const TMappedFile> map = file ? file->Map() : nullptr) {
        const TByteView bytes = map->Bytes();
        Int64 pos = 0;
        while (pos < bytes.Size) {
            std::unique_ptr<TCustomShortMsgInfo> info = TCustomShortMsgInfo::CreateFromView(bytes, pos, map);
            if (!info->Complete()) {
                RecordDoesNotFit(QStringLiteral("a record"));
                break;
            }
            aObjList.push_back(std::move(info));
        }
        FRcvContent->SetPosition(pos);
        return;
    }
    FRcvContent->SetPosition(0);
    while (FRcvContent->Position() < FRcvContent->Size()) {
        std::unique_ptr<TCustomShortMsgInfo> info = TCustomShortMsgInfo::CreateFromStream(*FRcvContent);
        if (!info->Complete()) {
            RecordDoesNotFit(QStringLiteral("a record"));
            return;
        }
        aObjList.push_back(std::move(info));
    }
}

QByteArray TCustomShortMsgJob::RcvContent()
{
    if (!FRcvContent) {
        Log(QStringLiteral("TCustomShortMsgJob.GetRcvContentAsByteArr no FRcvContent !!!! ") + Description);
        return QByteArray();
    }
    FRcvContent->SetPosition(0);
    QByteArray all(static_cast<qsizetype>(FRcvContent->Size()), Qt::Uninitialized);
    all.truncate(static_cast<qsizetype>(FRcvContent->Read(all.data(), all.size())));
    return all;
}

// ---------------------------------------------------------------- requests

TShortMsgJobTime::TShortMsgJobTime(TNotifyCallBackEvent aOnJobDone, TJobNotifyEvent aOnProcessRcving,
                                   Cardinal aMsgType, Cardinal aMsgTime)
    : TCustomShortMsgJob(std::move(aOnJobDone), std::move(aOnProcessRcving)), MsgTime(aMsgTime)
{
    FCmd = cmdGetInfoT;
    GroupMsgType = aMsgType;
    AppendU32(FSendBuf, aMsgType);
    AppendU32(FSendBuf, aMsgTime);
}

TShortMsgJobNumb::TShortMsgJobNumb(TNotifyCallBackEvent aOnJobDone, TJobNotifyEvent aOnProcessRcving,
                                   Cardinal aMsgType, const QByteArray &aBuf)
    : TCustomShortMsgJob(std::move(aOnJobDone), std::move(aOnProcessRcving))
{
    FCmd = cmdGetInfoN;
    GroupMsgType = aMsgType;
    AppendU32(FSendBuf, aMsgType);
    AppendU32(FSendBuf, static_cast<Cardinal>(aBuf.size()));
    FSendBuf += aBuf;
}

TShortMsgJobNumbAndMinTime::TShortMsgJobNumbAndMinTime(TNotifyCallBackEvent aOnJobDone,
                                                       TJobNotifyEvent aOnProcessRcving, Cardinal aMsgType,
                                                       Cardinal aMinTime, const QByteArray &aBuf)
    : TCustomShortMsgJob(std::move(aOnJobDone), std::move(aOnProcessRcving))
{
    FCmd = cmdGETINFON3;
    GroupMsgType = aMsgType;
    AppendU32(FSendBuf, aMsgType);
    AppendU32(FSendBuf, aMinTime);
    AppendU32(FSendBuf, static_cast<Cardinal>(aBuf.size()));
    FSendBuf += aBuf;
}

TShortMsgJobRcvStoredObjOffline::TShortMsgJobRcvStoredObjOffline(TNotifyCallBackEvent aOnJobDone)
    : TCustomShortMsgJob(std::move(aOnJobDone), nullptr)
{
    FCmd = cmdGetPM;
    AppendU32(FSendBuf, 8);
    AppendU32(FSendBuf, 0);
    AppendU32(FSendBuf, 0);
}

void TShortMsgJobRcvStoredObjOffline::AddRequest(Cardinal aType, Cardinal aID)
{
    ++FRequestCount;
    AppendU32(FSendBuf, aType);
    AppendU32(FSendBuf, aID);
    qToLittleEndian<quint32>(static_cast<quint32>(FSendBuf.size() - 4), FSendBuf.data());
}

bool TCustomShortMsgJob::NextStoredRecord(Byte *aHeader, QByteArray &aContent)
{
    TStream *content = Content();
    if (!content || content->Position() >= content->Size())
        return false;
    if (!ReadRecordFrom(*content, aHeader, aContent)) {
        RecordDoesNotFit(QStringLiteral("a stored record"));
        content->Seek(0, TSeekOrigin::soEnd);
        return false;
    }
    return true;
}

bool TShortMsgJobRcvStoredObjOffline::Eof()
{
    Byte header[SHORT_MSG_HEADER_SIZE];
    if (!NextStoredRecord(header, cContent))
        return true;
    cRec = ParseSIPMHeader(header);
    return false;
}

TShortMsgJobRcvStoredObjOfflineEx::TShortMsgJobRcvStoredObjOfflineEx(TNotifyCallBackEvent aOnJobDone, Byte aCmd,
                                                                     Cardinal aLocNumId)
    : TCustomShortMsgJob(std::move(aOnJobDone), nullptr)
{
    FCmd = aCmd;
    AppendU32(FSendBuf, 8);
    AppendU32(FSendBuf, 0);
    AppendU32(FSendBuf, aLocNumId);
}

std::shared_ptr<TShortMsgJobRcvStoredObjOfflineEx>
TShortMsgJobRcvStoredObjOfflineEx::CreateSimple(TNotifyCallBackEvent aOnJobDone)
{
    return std::make_shared<TShortMsgJobRcvStoredObjOfflineEx>(std::move(aOnJobDone), cmdGetPM4, 0);
}

void TShortMsgJobRcvStoredObjOfflineEx::AddRequest(Cardinal aType, Cardinal aID, Cardinal aDate)
{
    ++FRequestCount;
    AppendU32(FSendBuf, aType);
    AppendU32(FSendBuf, aID);
    AppendU32(FSendBuf, aDate);
    qToLittleEndian<quint32>(static_cast<quint32>(FSendBuf.size() - 4), FSendBuf.data());
}

bool TShortMsgJobRcvStoredObjOfflineEx::Eof()
{
    Byte header[SHORT_MSG_HEADER_SIZE];
    if (!NextStoredRecord(header, cContent))
        return true;
    cRec = ParseGETPM4Header(header);
    return false;
}
