/*
 * Jobs that carry the online messages over a server connection: sending a message, taking a
 * received one, subscribing, deleting history, posting a prepared buffer or a short message. A
 * job's constructor or its filling methods lay out the request bytes, and RunStep sends them on
 * the given client and turns the answer into fields or an error code. A received message travels
 * further: RunStep parses it, PrepareDelivery picks its upload step, and NotifyJobDone hands it to
 * that step's handler or to the container. Its confirmation goes out either from RunStep or only
 * after delivery, depending on whether ConfirmAfterDelivery was called first. Upload steps are
 * looked up by message type in the current session services.
 */
#include "TCPClient/OnlineJob.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/TextEncoding.h"
#include "TCPClient/ClientContainer.h"
#include "TCPClient/IdBaseClient.h"
#include "TCPClient/PresenceTime.h"
#include "platform/CodePage1251.h"
#include "TCPClient/SessionServices.h"

#include <QtEndian>

#include <mutex>
#include <vector>

namespace {

// Overwrites four bytes in place and does not grow the array, so aOffset + 4 must lie within its
// size.
void PutU32(QByteArray &aBytes, int aOffset, Cardinal aValue)
{
    qToLittleEndian<quint32>(aValue, aBytes.data() + aOffset);
}

// Grows the array by four bytes, low byte first: 258 is appended as 02 01 00 00.
void AppendJobU32(QByteArray &aBytes, Cardinal aValue)
{
    char word[4];
    qToLittleEndian<quint32>(aValue, word);
    aBytes.append(word, 4);
}

} // namespace

// Six little-endian words at offsets 0 to 20, 24 bytes in all. The array starts uninitialised, so
// a field added to the record has to be written here too, at the same offset as in
// CIPMRecFromBytes.
QByteArray CIPMRecToBytes(const TCIPMRec &aRec)
{
    QByteArray bytes(CIPM_REC_SIZE, Qt::Uninitialized);
    PutU32(bytes, 0, aRec.LocSerID);
    PutU32(bytes, 4, aRec.LocNumID);
    PutU32(bytes, 8, aRec.mType);
    PutU32(bytes, 12, aRec.eCode);
    PutU32(bytes, 16, aRec.SerID);
    PutU32(bytes, 20, aRec.NumID);
    return bytes;
}

// Reads 24 bytes without any length check; the caller must have that many. The pointer needs no
// alignment.
TCIPMRec CIPMRecFromBytes(const Byte *aBytes)
{
    TCIPMRec rec;
    rec.LocSerID = qFromLittleEndian<quint32>(aBytes);
    rec.LocNumID = qFromLittleEndian<quint32>(aBytes + 4);
    rec.mType = qFromLittleEndian<quint32>(aBytes + 8);
    rec.eCode = qFromLittleEndian<quint32>(aBytes + 12);
    rec.SerID = qFromLittleEndian<quint32>(aBytes + 16);
    rec.NumID = qFromLittleEndian<quint32>(aBytes + 20);
    return rec;
}

// ---------------------------------------------------------------- TOnlineJob

TOnlineJob::TOnlineJob(TJobNotifyEvent aOnJobDone, Cardinal aLocSerID, Cardinal aLocNumID, Cardinal aMsgType,
                       Cardinal aObjID)
    : TJob(std::move(aOnJobDone)), LocSerID(aLocSerID), LocNumID(aLocNumID), MsgType(aMsgType), ObjID(aObjID)
{
}

// One request and one answer. The answer's record replaces the ids the job was created with, so
// after this step the fields hold the server's values.
void TOnlineJob::RunStep(TIdBaseClient *aClient)
{
    if (TClientContainer *container = aClient->OwnerContainer())
        LocalSessionId = container->LocalSessionId();
    TJob::RunStep(aClient);
    // With no request or no command there is no exchange. TRIPMJob builds no request, so its calls
    // to this method end here and it does its own reading afterwards.
    if ((FSendBuf.isEmpty() && !FSendKYTBuf) || FCmd == 0)
        return;

    QByteArray request = FSendKYTBuf ? FSendKYTBuf->GetContent(0) : FSendBuf;
    // A buffer of 4 + n bytes is measured as n + 4, though only the n content bytes are passed on
    // to be wrapped again. The old length word is dropped because MakeSizedBuf makes a new sized
    // buffer.
    if (FCanCompress && request.size() > KYT_COMPRESS_THRESHOLD) {
        // The request is one sized buffer; its content follows the length word. The whole
        // buffer, length word included, is what the rule measures.
        request = MakeSizedBuf(request.mid(4), request.size());
    }
    aClient->SendCMDAndBuf(FCmd, request.constData(), static_cast<size_t>(request.size()), Description);

    // The job's own answer time, for its answer only.
    struct TAnswerTime
    {
        // Restoring in the destructor covers the early return and exceptions from the reads below,
        // so the next job on this connection gets the usual time back.
        TIdBaseClient *Client;
        Cardinal Kept;
        ~TAnswerTime() { Client->ReadTimeOutMs = Kept; }
    } answerTime{aClient, aClient->ReadTimeOutMs};
    // The job can only shorten the wait, and 0 means it has no time of its own. With 60000 on the
    // client, 5000 takes effect and 90000 changes nothing.
    if (AnswerTimeOutMs != 0 && AnswerTimeOutMs < aClient->ReadTimeOutMs)
        aClient->ReadTimeOutMs = AnswerTimeOutMs;
    // A true result ends the step before the record is read, leaving the ids and cipmRec as they
    // were.
    if (CheckAnswerCmd(aClient, aClient->RcvCmd(), cmdCIPM))
        return;
    Byte record[CIPM_REC_SIZE];
    aClient->RcvBuf(record, sizeof record, Description);
    cipmRec = CIPMRecFromBytes(record);
    LocSerID = cipmRec.LocSerID;
    LocNumID = cipmRec.LocNumID;
    SerID = cipmRec.SerID;
    NumID = cipmRec.NumID;
    // In the answer to cmdSIPM the mType word carries the message's time, so it must not overwrite
    // the type that was sent. For other commands it is the type.
    if (FCmd == cmdSIPM)
        MsgTime = cipmRec.mType;
    else
        MsgType = cipmRec.mType;
    // A non-zero eCode is the server's refusal. Whatever ReceiveError throws is caught here and
    // recorded as ueWrongFormat instead.
    if (cipmRec.eCode != 0) {
        try {
            ReceiveError(esServer, static_cast<Integer>(cipmRec.eCode));
        } catch (...) {
            ReceiveUserError(ueWrongFormat);
        }
    }
}

QString TOnlineJob::GetCaption()
{
    return TJob::GetCaption() + QStringLiteral(" type=") + QString::number(MsgType);
}

Cardinal TOnlineJob::GetJobSize()
{
    return static_cast<Cardinal>(Content.size());
}

// Rewrites Content in place as code page 1251, so characters that page lacks do not survive.
void TOnlineJob::ConvertBOMToStr()
{
    Content = WideToCP1251(Utf8OrAnsiToString(Content));
}

// Reports the record of the last answer, not the job's own fields: for cmdSIPM the mType shown is
// the time. The arguments are all numbers, so none can bring in a %n marker that a later arg would
// replace.
QString TOnlineJob::GetOnlineReport()
{
    return QStringLiteral("cmd=%1,lSerId=%2,lNumId=%3,mType=%4,eCode=%5,serId=%6,numId=%7")
        .arg(FCmd)
        .arg(cipmRec.LocSerID)
        .arg(cipmRec.LocNumID)
        .arg(cipmRec.mType)
        .arg(cipmRec.eCode)
        .arg(cipmRec.SerID)
        .arg(cipmRec.NumID);
}

// ---------------------------------------------------------------- TRIPMJob

TRIPMJob::TRIPMJob(TJobNotifyEvent aOnJobDone) : TOnlineJob(std::move(aOnJobDone), 0, 0, 0, 0) {}

// May run twice on the same job. The first run reads and parses the message; a later one finds
// FCmd already set to cmdRIPM and only confirms.
void TRIPMJob::RunStep(TIdBaseClient *aClient)
{
    TOnlineJob::RunStep(aClient);
    if (FCmd == cmdRIPM) {
        // Read earlier, while another job waited for its answer; now its turn has come.
        SendConfirmation(aClient);
        return;
    }
    // Set before the read, so that even after a failed read another run takes the branch above and
    // does not read a second message from the connection.
    FCmd = cmdRIPM;
    QByteArray buf;
    // The cap holds for a plain message as for a compressed one; a message beyond it is
    // passed over and not confirmed.
    ReceiveSizedBuf(aClient, buf, KYT_MAX_MESSAGE_CONTENT);
    if (ErrorCode() == 0) {
        if (buf.size() < RIPM_HEADER_SIZE) {
            // The header is missing: nothing can be taken from it, and the message is not
            // confirmed, so the server keeps it.
            Log(QStringLiteral("TRIPMJob: a message of %1 bytes has no header").arg(buf.size()));
            ReceiveUserError(ueWrongFormat);
        } else {
            // Six little-endian words, the last at offset 20, fill the first 24 bytes;
            // RIPM_HEADER_SIZE must not be less. A message of exactly the header's size is valid
            // and has empty Content.
            const Byte *h = reinterpret_cast<const Byte *>(buf.constData());
            SerID = qFromLittleEndian<quint32>(h);
            NumID = qFromLittleEndian<quint32>(h + 4);
            ObjID = qFromLittleEndian<quint32>(h + 8);
            MsgType = qFromLittleEndian<quint32>(h + 12);
            MsgTime = qFromLittleEndian<quint32>(h + 16);
            TimeAliv = qFromLittleEndian<quint32>(h + 20);
            // The content takes the received buffer itself: no second copy of a large message.
            buf.remove(0, RIPM_HEADER_SIZE);
            Content = std::move(buf);
            MsgSubType = static_cast<Integer>(GetMsgSubType(MsgType));
            MsgBaseType = GetMsgBaseType(MsgType);
            // Set last, once every field is filled: DoAsyncUpload and NotifyJobDone both do
            // nothing with a message that lacks this flag.
            FMessageRead = true;
        }
    }
    // When confirmation waits for delivery, the step only prepares the message and sends nothing.
    // NotifyJobDone arranges the confirmation.
    if (FReadBy) {
        if (FMessageRead && ErrorCode() == 0)
            PrepareDelivery(aClient);
        return;
    }
    // Confirms before delivery. Without this flag the message stays unconfirmed until the job is
    // run again.
    if (AnswerImideatly)
        SendConfirmation(aClient);
}

// Call it before RunStep, which tests FReadBy to decide when to confirm. The client and attempt
// are kept to be passed to ConfirmReceived later.
void TRIPMJob::ConfirmAfterDelivery(TIdBaseClient *aClient, Cardinal aAttempt)
{
    FReadBy = aClient;
    FReadAttempt = aAttempt;
}

// Both id pairs carry the message's own SerID and NumID; the job's LocSerID and LocNumID are not
// used. Message 7/1203 gives the words 7, 1203, type, 0, 7, 1203, where eCode 0 means no error.
QByteArray TRIPMJob::ConfirmationRecord() const
{
    TCIPMRec rec;
    rec.LocSerID = SerID;
    rec.LocNumID = NumID;
    rec.mType = MsgType;
    rec.eCode = 0;
    rec.SerID = SerID;
    rec.NumID = NumID;
    return CIPMRecToBytes(rec);
}

// The container's hook comes first, so an upload step it sets on the job is kept. The registered
// step for the type is looked up only when none is set.
void TRIPMJob::PrepareDelivery(TIdBaseClient *aClient)
{
    if (TClientContainer *container = aClient->OwnerContainer())
        container->DoAsyncBeforeRIPMAnswerSend(SharedSelf());
    if (!OnAsyncJobUpload)
        OnAsyncJobUpload = GetRipmUploadMethod(MsgType);
}

void TRIPMJob::SendConfirmation(TIdBaseClient *aClient)
{
    // A message that failed to read is left unconfirmed.
    if (ErrorCode() != 0)
        return;
    PrepareDelivery(aClient);
    if (FCmd != cmdRIPM) {
        ReceiveUserError(ueWrongCmd);
        return;
    }
    const QByteArray bytes = ConfirmationRecord();
    aClient->SendCMDAndBuf(cmdCIPM, bytes.constData(), static_cast<size_t>(bytes.size()), Description);
}

void TRIPMJob::DoAsyncUpload(const TGetBooleanProc &aGetIsTerminated)
{
    if (FMessageRead)
        TOnlineJob::DoAsyncUpload(aGetIsTerminated);
}

// Delivers a message that was read, in one of two ways, then arranges its confirmation if that was
// put off. An unreadable one is only logged: OnJobDone is not called and aFreeOnFinish keeps its
// value.
void TRIPMJob::NotifyJobDone(TClientContainer *aContainer, bool &aFreeOnFinish)
{
    if (!FMessageRead) {
        Log(QStringLiteral("TRIPMJob: unreadable message not delivered, ") + ErrorString());
        return;
    }
    // A message with an upload step does not go through DoRIPMRcv. Its own done handler is told,
    // and a posted RM_RIPM_UPLOADED announces the type.
    if (OnAsyncJobUpload) {
        if (OnJobDone)
            OnJobDone(SharedSelf());
        aFreeOnFinish = true;
        PostKYTMessage(RM_RIPM_UPLOADED, static_cast<WPARAM>(MsgType), 0);
    } else if (aContainer) {
        aContainer->DoRIPMRcv(SharedSelf(), aFreeOnFinish);
    }
    // Delivered (a consumer that failed raised and never gets here), and not refused by a
    // store that could not keep it: the server may forget it once what stored it is
    // committed (inside a run of deliveries, at the run's end; a batch that was lost leaves
    // it unconfirmed, so the server offers it again).
    if (FReadBy && aContainer && ErrorCode() == 0 && (!DBStored || DBSoringResult)) {
        // The record, client and attempt are captured by value and the job is not, so the job may
        // be freed before the run ends. The container is captured as a plain pointer and must
        // still exist then.
        aContainer->AfterDeliveryRun(
            [aContainer, client = FReadBy, attempt = FReadAttempt, record = ConfirmationRecord()](bool aStored) {
                if (aStored)
                    aContainer->ConfirmReceived(client, attempt, record);
            });
    }
}

// The sign test comes before the cast: -1 would otherwise become 4294967295 and could equal an
// ObjID.
bool TRIPMJob::getIsSIPMByMyOtherMachine(Integer aCurrentUserID) const
{
    return aCurrentUserID >= 0 && static_cast<Cardinal>(aCurrentUserID) == ObjID && TimeAliv != 0;
}

// ---------------------------------------------------------------- TSIPMJob

TSIPMJob::TSIPMJob(TJobNotifyEvent aOnJobDone, Cardinal aLocSerID, Cardinal aLocNumID, Cardinal aMsgType,
                   Cardinal aUserID, const QByteArray &aContent, Cardinal aTTL)
    : TOnlineJob(std::move(aOnJobDone), aLocSerID, aLocNumID, aMsgType, aUserID), TTL(aTTL)
{
    // Content must be set before BuildRequest, which serialises the members as they are at that
    // moment.
    Content = aContent;
    BuildRequest();
}

TSIPMJob::TSIPMJob(TJobNotifyEvent aOnJobDone, Cardinal aLocSerID, Cardinal aLocNumID, Cardinal aMsgType,
                   Cardinal aUserID, TStream &aStream, Cardinal aTTL)
    : TOnlineJob(std::move(aOnJobDone), aLocSerID, aLocNumID, aMsgType, aUserID), TTL(aTTL)
{
    // Takes the whole stream from its start, wherever the caller had left it, and then puts the
    // caller's position back.
    const Int64 pos = aStream.Position();
    aStream.SetPosition(0);
    Content.resize(static_cast<qsizetype>(aStream.Size()));
    aStream.ReadBuffer(Content.data(), Content.size());
    aStream.SetPosition(pos);
    BuildRequest();
}

// Lays out the request once, at construction: six words, then the text, inside one sized block.
// Later changes to Content, the ids or TTL do not reach the server, and the time word is that of
// construction, not of sending. RunStep prefers this stream to FSendBuf.
void TSIPMJob::BuildRequest()
{
    FCmd = cmdSIPM;
    FCanCompress = true;
    FSendKYTBuf = std::make_unique<TKYTMsgStream>();
    TKYTMsgStream &s = *FSendKYTBuf;
    s.BeginWriteSizedBuf();
    s.WriteCardinal(LocSerID);
    s.WriteCardinal(LocNumID);
    s.WriteCardinal(ObjID);
    s.WriteCardinal(MsgType);
    s.WriteCardinal(GetTimeRecvForServer());
    s.WriteCardinal(TTL);
    s.WriteText(Content);
    s.EndWriteSizedBuf();
}

Cardinal TSIPMJob::GetJobSize()
{
    return static_cast<Cardinal>(FSendBuf.size());
}

// ---------------------------------------------------------------- subscriptions

TSScrOnlineObj::TSScrOnlineObj(TJobNotifyEvent aOnJobDone, Byte aCmd, Cardinal aLocSerID, Cardinal aLocNumID,
                               Cardinal aMsgType, Cardinal aObjID)
    : TOnlineJob(std::move(aOnJobDone), aLocSerID, aLocNumID, aMsgType, aObjID)
{
    // The request is four bare words, 16 bytes, with no length word in front, unlike the list form
    // below.
    FCmd = aCmd;
    AppendJobU32(FSendBuf, aLocSerID);
    AppendJobU32(FSendBuf, aLocNumID);
    AppendJobU32(FSendBuf, aMsgType);
    AppendJobU32(FSendBuf, aObjID);
}

TSScrOnlineObjs::TSScrOnlineObjs(TJobNotifyEvent aOnJobDone, Byte aCmd, Cardinal aLocSerID, Cardinal aLocNumID,
                                 const QByteArray &aBuf)
    : TOnlineJob(std::move(aOnJobDone), aLocSerID, aLocNumID, 0, 0)
{
    FCmd = aCmd;
    // The length word counts the two ids as well as the list, but not itself: a 12-byte aBuf gives
    // a length of 20 and 24 bytes in total.
    AppendJobU32(FSendBuf, static_cast<Cardinal>(aBuf.size() + 8));
    AppendJobU32(FSendBuf, aLocSerID);
    AppendJobU32(FSendBuf, aLocNumID);
    FSendBuf += aBuf;
}

// ---------------------------------------------------------------- TDelHistoryJob

TDelHistoryJob::TDelHistoryJob(TJobNotifyEvent aOnJobDone) : TJob(std::move(aOnJobDone)), FContent(4, '\0')
{
    // FContent starts with four zero bytes, the place of the length word that AddMsg keeps up to
    // date.
    FCmd = cmdDELHISTORY;
}

// Each message adds eight bytes and the length is rewritten at once, so the buffer is ready to
// send after any call. Two messages make 20 bytes with a length word of 16.
void TDelHistoryJob::AddMsg(Cardinal aSerID, Cardinal aNumID)
{
    ++FCount;
    AppendJobU32(FContent, aSerID);
    AppendJobU32(FContent, aNumID);
    PutU32(FContent, 0, static_cast<Cardinal>(FContent.size() - 4));
}

void TDelHistoryJob::RunStep(TIdBaseClient *aClient)
{
    TJob::RunStep(aClient);
    aClient->SendCMDAndBuf(cmdDELHISTORY, FContent.constData(), static_cast<size_t>(FContent.size()), Description);
    CheckAnswerCmd(aClient, aClient->RcvCmd(), cmdOK);
}

// ---------------------------------------------------------------- TSendKYTBufJob

TSendKYTBufJob::TSendKYTBufJob(TJobNotifyEvent aOnJobDone) : TJob(std::move(aOnJobDone))
{
    // Stays 1 until a cmdCIPM answer replaces the record; cmdOK and cmdHTTP answers leave it so.
    CipmRec.eCode = 1;
}

// Sends the buffer the caller has filled and accepts three kinds of answer: a data block, a record
// or a plain cmdOK.
void TSendKYTBufJob::RunStep(TIdBaseClient *aClient)
{
    TKYTMsgStream &buf = KYTBuf();
    // A sized block still open is closed here, so that its length is settled before the buffer is
    // sent.
    if (buf.Props() & kytkSizedBufStarted)
        buf.EndWriteSizedBuf();
    FCmd = buf.GetCmd();
    TJob::RunStep(aClient);
    if (ErrorCode() != 0)
        return;
    aClient->SendStream(buf);

    const Byte cmd = aClient->RcvCmd();
    if (cmd == cmdHTTP) {
        const Cardinal length = aClient->RcvInt(Description);
        // Checked before allocating, so a huge announced length costs no memory. The cast to Int64
        // keeps lengths above 2147483647 positive.
        if (static_cast<Int64>(length) > GetKYTMaxSizedBuf())
            throw EKYTFormatError(QStringLiteral("Data block of %1 bytes exceeds the limit of %2")
                                      .arg(length)
                                      .arg(GetKYTMaxSizedBuf()));
        if (length >= 1) {
            QByteArray data(static_cast<qsizetype>(length), Qt::Uninitialized);
            aClient->RcvBuf(data.data(), length, Description);
            // The answer is appended behind the request in the same stream, and the position is
            // left at its first byte for the reader. A 40-byte request with a 100-byte answer ends
            // at size 140, position 40. An empty block leaves the stream untouched.
            const Int64 start = buf.Size();
            buf.SetPosition(start);
            buf.WriteBuffer(data.constData(), data.size());
            buf.SetPosition(start);
        }
    } else if (cmd == cmdCIPM) {
        Byte record[CIPM_REC_SIZE];
        aClient->RcvBuf(record, sizeof record, Description);
        CipmRec = CIPMRecFromBytes(record);
        // Unlike in TOnlineJob, an exception from ReceiveError leaves the step.
        if (CipmRec.eCode != 0)
            ReceiveError(esServer, static_cast<Integer>(CipmRec.eCode));
    } else {
        CheckAnswerCmd(aClient, cmd, cmdOK);
    }
}

// ---------------------------------------------------------------- TSendShortMsgJob

TSendShortMsgJob::TSendShortMsgJob(TJobNotifyEvent aOnJobDone, Cardinal aLocSer, Cardinal aLocNum, Cardinal aMsgType,
                                   Cardinal aTTL, const QByteArray &aBuf)
    : TJob(std::move(aOnJobDone)), LocSer(aLocSer), LocNum(aLocNum), MsgType(aMsgType), TTL(aTTL)
{
    // The content is the type, the TTL and then the caller's bytes, all wrapped in one sized
    // buffer when the job is created.
    FCmd = cmdPostInfo;
    QByteArray content;
    AppendJobU32(content, aMsgType);
    AppendJobU32(content, aTTL);
    content += aBuf;
    // The rule measures the content after the length word here, not the whole buffer.
    FSendBuf = MakeSizedBuf(content, content.size());
    // Read back from the finished buffer, so it is the length MakeSizedBuf wrote and not
    // necessarily that of content.
    FMsgSize = qFromLittleEndian<quint32>(FSendBuf.constData());
}

void TSendShortMsgJob::RunStep(TIdBaseClient *aClient)
{
    TJob::RunStep(aClient);
    if (ErrorCode() != 0)
        return;
    aClient->SendCMDAndBuf(cmdPostInfo, FSendBuf.constData(), static_cast<size_t>(FSendBuf.size()), Description);
    CheckAnswerCmd(aClient, aClient->RcvCmd(), cmdOK);
}

// ---------------------------------------------------------------- upload steps

namespace {

// The session set's; with none, nothing is registered and nothing found.
TAsyncRipmUploadMethodsRegistrator *Registrator()
{
    TSessionServices *set = TSessionServices::Current();
    return set ? set->UploadMethods.get() : nullptr;
}

} // namespace

// Registration goes through Required() and has no branch for missing services, while the two
// functions below do nothing or find nothing without them.
void RegisterRipmUploadMethod(const void *Sender, Cardinal aMsgType, TAsyncNotifyEvent aAsyncUploadMethod)
{
    TSessionServices::Required().UploadMethods->Register(Sender, aMsgType, std::move(aAsyncUploadMethod));
}

void UnregisterRipmUploadMethods(const void *Sender)
{
    if (TAsyncRipmUploadMethodsRegistrator *r = Registrator())
        r->UnregisterLast(Sender);
}

// An empty result leaves the job without an upload step, and NotifyJobDone then gives the message
// to the container's DoRIPMRcv.
TAsyncNotifyEvent GetRipmUploadMethod(Cardinal aMsgType)
{
    TAsyncRipmUploadMethodsRegistrator *r = Registrator();
    return r ? r->Find(aMsgType) : nullptr;
}
