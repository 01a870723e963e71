// Message, subscription, history and buffer jobs, byte for byte against scripted answers.
#include "TCPClient/OnlineJob.h"

#include "SDK/KYTHandler.h"
#include "TCPClient/IdBaseClient.h"
#include "TCPClient/PresenceTime.h"
#include "TCPClient/SessionServices.h"
#include "TCPClient/UnloadJobThread.h"
#include "platform/Compression.h"
#include "platform/Messages.h"

#include "../SDK/QStringPrinter.h"
#include "ScriptChannel.h"
#include "tests/support/TestUtil.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Byte order is fixed to little-endian whatever the host, so expected wire strings can be written
// as literal hex: 42 becomes 2a 00 00 00.
QByteArray JobU32(Cardinal aValue)
{
    QByteArray b(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(aValue, b.data());
    return b;
}

// The confirmation record as it travels: command byte 1e and six words, 25 bytes in all, with no
// length word. The local ids come first and the server's ids last. It serves both as the scripted
// answer to a sent message and as the model for what a receive job sends back.
QByteArray Cipm(Cardinal aLocSer, Cardinal aLocNum, Cardinal aType, Cardinal aCode, Cardinal aSer, Cardinal aNum)
{
    return Hex("1e") + JobU32(aLocSer) + JobU32(aLocNum) + JobU32(aType) + JobU32(aCode) + JobU32(aSer) + JobU32(aNum);
}

// The 24-byte header of a pushed message followed by its content.
QByteArray Pushed(Cardinal aSer, Cardinal aNum, Cardinal aSender, Cardinal aType, Cardinal aTime, Cardinal aAlive,
                  const QByteArray &aContent)
{
    return JobU32(aSer) + JobU32(aNum) + JobU32(aSender) + JobU32(aType) + JobU32(aTime) + JobU32(aAlive) + aContent;
}

// The length word counts the content only, not its own four bytes, so empty content still gives
// four zero bytes on the wire.
QByteArray Sized(const QByteArray &aContent)
{
    return JobU32(static_cast<Cardinal>(aContent.size())) + aContent;
}

// The high bit of the length word marks compressed content and the lower 31 bits hold the
// compressed length, not the inflated one. A reader has to mask the bit off before using the value
// as a byte count.
QByteArray Zipped(const QByteArray &aContent)
{
    QByteArray z;
    EXPECT_TRUE(ZlibCompress(aContent.constData(), static_cast<size_t>(aContent.size()), z));
    return JobU32(static_cast<Cardinal>(z.size()) | 0x80000000u) + z;
}

// A client whose server messages interleaved in an answer are read by real receive jobs
// that confirm later.
class TRipmClient : public TIdBaseClient
{
public:
    // Clearing AnswerImideatly before Run makes this first Run read the message without writing a
    // confirmation, which would otherwise land in the middle of the other job's exchange. The
    // returned job is queued, and its second Run sends the confirmation.
    TIdJobPtr ReadInterleavedRIPM() override
    {
        auto job = std::make_shared<TRIPMJob>();
        job->AnswerImideatly = false;
        job->Run(this);
        return job;
    }
};

// Installs a fixed time for the scope of one test. Members are constructed before the constructor
// body and destroyed after the destructor body, so the session exists both when the source is set
// and when it is cleared.
struct TPresenceSource
{
    explicit TPresenceSource(Cardinal aTime) { SetTimeRecvForServerSource([aTime] { return aTime; }); }
    ~TPresenceSource() { SetTimeRecvForServerSource(nullptr); }
    TSessionServices FSession; // holds the source; made before it is installed
};

} // namespace

TEST(OnlineJob, StatusMessageIsSentByteForByteAndTheAnswerFillsTheJob)
{
    // Must stay alive across Run: the value appears on the wire as the sixth word after the
    // command, 00 00 00 65.
    const TPresenceSource presence(0x65000000);
    TScriptedClient c;
    auto job = std::make_shared<TSIPMJob>(nullptr, 0, 0, 1, 123456, QByteArray("OnLine"), 0);
    EXPECT_EQ(job->JobCmd(), cmdSIPM);
    c.Script->Feed(Cipm(0, 0, 1700000000, 0, 7, 42));
    job->Run(&c.Client);
    // The length word 1e is 30: a 24-byte header of six words plus the 6 bytes of "OnLine". The
    // recipient 123456 is 0x1e240, hence 40 e2 01 00.
    EXPECT_EQ(c.Script->TakeOutput(), Hex("1f" "1e000000" "00000000" "00000000" "40e20100" "01000000" "00000065"
                                         "00000000") + "OnLine");
    EXPECT_EQ(job->ErrorCode(), 0);
    EXPECT_EQ(job->MsgTime, 1700000000u); // the answer to a message carries the server's time
    EXPECT_EQ(job->MsgType, 1u);
    EXPECT_EQ(job->SerID, 7u);
    EXPECT_EQ(job->NumID, 42u);
    EXPECT_EQ(job->cipmRec.NumID, 42u);
    EXPECT_EQ(job->GetOnlineReport(), QStringLiteral("cmd=31,lSerId=0,lNumId=0,mType=1700000000,eCode=0,serId=7,numId=42"));
    EXPECT_EQ(job->GetJobSize(), 0u);
    EXPECT_TRUE(job->GetCaption().endsWith(QStringLiteral(" type=1")));
}

TEST(OnlineJob, MessageFromAStreamAndLocalIdsEchoed)
{
    TScriptedClient c;
    TMemoryStream stream;
    stream.WriteBytes("from a stream");
    auto job = std::make_shared<TSIPMJob>(nullptr, 11, 12, 4, 2002, stream, 3600);
    EXPECT_EQ(job->Content, QByteArray("from a stream"));
    c.Script->Feed(Cipm(11, 12, 1700000001, 0, 7, 43));
    job->Run(&c.Client);
    const QByteArray out = c.Script->TakeOutput();
    // 29 bytes are the command, the length word and the six header words (1 + 4 + 24). No time
    // source is installed in this test, and the time word is expected to be 0.
    EXPECT_EQ(out.left(29), Hex("1f") + JobU32(24 + 13) + JobU32(11) + JobU32(12) + JobU32(2002) + JobU32(4) + JobU32(0) + JobU32(3600));
    EXPECT_EQ(out.mid(29), QByteArray("from a stream"));
    EXPECT_EQ(job->LocSerID, 11u);
    EXPECT_EQ(job->LocNumID, 12u);
}

// The limit applies to length word, header and content together, without the command byte. At
// 16384 the content is 16356 bytes and the length word reads 16380, still plain. One byte more and
// the 16381 bytes after the length word are sent compressed.
TEST(OnlineJob, CompressionStartsAbove16384BytesOfTheWholeBuffer)
{
    for (int whole : {16384, 16385}) {
        TScriptedClient c;
        const QByteArray content(whole - 4 - 24, 'x');
        auto job = std::make_shared<TSIPMJob>(nullptr, 1, 2, 4, 2002, content, 0);
        c.Script->Feed(Cipm(1, 2, 1700000000, 0, 7, 1));
        job->Run(&c.Client);
        EXPECT_EQ(job->ErrorCode(), 0);
        const QByteArray out = c.Script->TakeOutput();
        // Offset 1 skips the command byte. The word is unaligned there, which qFromLittleEndian on
        // a raw pointer can handle and a cast to an integer pointer might not.
        const Cardinal word = qFromLittleEndian<quint32>(out.constData() + 1);
        if (whole == 16384) {
            EXPECT_EQ(word, 16380u);
            EXPECT_EQ(out.size(), 1 + 16384);
        } else {
            ASSERT_NE(word & 0x80000000u, 0u);
            const Cardinal zipped = word & 0x7FFFFFFFu;
            ASSERT_EQ(out.size(), static_cast<int>(1 + 4 + zipped));
            QByteArray inflated;
            ASSERT_EQ(ZlibInflate(out.constData() + 5, zipped, 1 << 20, inflated), TInflateResult::irOk);
            EXPECT_EQ(inflated.size(), 16381);
            // Header and content are compressed as one block, so the content starts only after the
            // 24 inflated header bytes.
            EXPECT_EQ(inflated.mid(24), content);
        }
    }
}

TEST(OnlineJob, ServerRefusalInTheConfirmation)
{
    TScriptedClient c;
    auto job = std::make_shared<TSIPMJob>(nullptr, 1, 2, 4, 2002, QByteArray("hi"), 0);
    // A non-zero code in the fourth word of the confirmation becomes the job's error, attributed
    // to the server rather than to the user side.
    c.Script->Feed(Cipm(1, 2, 0, 37, 0, 0));
    job->Run(&c.Client);
    EXPECT_EQ(job->ErrorSender(), esServer);
    EXPECT_EQ(job->ErrorCode(), 37);
    EXPECT_EQ(job->ErrorString(), QStringLiteral("Сообщение не принято, пользователь в черном списке"));

    // Another answer than the confirmation: the answer check's error, nothing more read.
    TScriptedClient d;
    auto other = std::make_shared<TSIPMJob>(nullptr, 1, 2, 4, 2002, QByteArray("hi"), 0);
    // Only the command byte 08 may be consumed. The 24 bytes behind it stay unread, which is why
    // the read position ends at 1.
    d.Script->Feed(Hex("08") + QByteArray(24, '\0'));
    other->Run(&d.Client);
    EXPECT_EQ(other->ErrorCode(), ueWrongCmd);
    EXPECT_EQ(d.Script->InPos, 1);
}

TEST(OnlineJob, SubscriptionJobs)
{
    TScriptedClient c;
    // MakeMsgType puts the base type in the low byte and the subtype above it: 1006 * 256 + 9 =
    // 257545, which is 0x3ee09 and goes out as 09 ee 03 00.
    auto one = std::make_shared<TSScrOnlineObj>(nullptr, cmdSubscribePM, 0, 1006, MakeMsgType(1006, 9), 0);
    c.Script->Feed(Cipm(0, 1006, 257545, 0, 0, 0));
    one->Run(&c.Client);
    // A single subscription is four bare words in the order of the constructor arguments, with no
    // length word. The list form further down does carry one.
    EXPECT_EQ(c.Script->TakeOutput(), Hex("22" "00000000" "ee030000" "09ee0300" "00000000"));
    EXPECT_EQ(one->MsgType, 257545u); // the answer's third word replaces the type
    EXPECT_EQ(one->MsgTime, 0u);

    auto gone = std::make_shared<TSScrOnlineObj>(nullptr, cmdUnSubscribePM, 0, 5, 261, 77);
    c.Script->Feed(Cipm(0, 5, 261, 41, 0, 0));
    gone->Run(&c.Client);
    EXPECT_EQ(c.Script->TakeOutput(), Hex("23" "00000000" "05000000" "05010000" "4d000000"));
    EXPECT_EQ(gone->ErrorCode(), 41);
    EXPECT_EQ(gone->ErrorString(), QStringLiteral("нет такой подписки (C_UNSUBSCRIBE)"));

    auto many = std::make_shared<TSScrOnlineObjs>(nullptr, cmdSubscribePM, 3, 4, Hex("0102030405"));
    c.Script->Feed(Cipm(3, 4, 0, 0, 0, 0));
    many->Run(&c.Client);
    // The length 0d is 13: two id words (8 bytes) plus the 5 list bytes, which are passed through
    // unchanged.
    EXPECT_EQ(c.Script->TakeOutput(), Hex("22" "0d000000" "03000000" "04000000" "0102030405"));
    EXPECT_EQ(many->ErrorCode(), 0);
}

// Each message adds a pair of words, so two messages give a length of 16. The answer here is the
// single byte 01, not a confirmation record.
TEST(OnlineJob, DeleteHistoryWithTwoMessages)
{
    TScriptedClient c;
    auto job = std::make_shared<TDelHistoryJob>();
    job->AddMsg(7, 100);
    job->AddMsg(7, 101);
    EXPECT_EQ(job->Count(), 2);
    c.Script->Feed(Hex("01"));
    job->Run(&c.Client);
    EXPECT_EQ(c.Script->TakeOutput(), Hex("25" "10000000" "07000000" "64000000" "07000000" "65000000"));
    EXPECT_EQ(job->ErrorCode(), 0);
}

// KYTBuf holds the request and also receives the answer's data. Run sends the buffer as prepared
// and then chooses by the first answer byte: 0e is a data block, 1e a confirmation record, 01
// plain success, and 52 ends as a wrong command.
TEST(OnlineJob, PreparedBufferAnswers)
{
    TScriptedClient c;
    // A data block: appended, the position left at its first byte.
    auto http = std::make_shared<TSendKYTBufJob>();
    // The code starts at 1, so a record that was never filled in does not look like an acceptance,
    // which is 0.
    EXPECT_EQ(http->CipmRec.eCode, 1u);
    http->KYTBuf().WriteCmd(cmdMarkRead);
    // No closing call follows in this test, yet the length on the wire is right: 8 for the two
    // words written after it.
    http->KYTBuf().BeginWriteSizedBuf();
    http->KYTBuf().WriteCardinal(7);
    http->KYTBuf().WriteCardinal(100);
    c.Script->Feed(Hex("0e" "03000000") + "abc");
    http->Run(&c.Client);
    EXPECT_EQ(c.Script->TakeOutput(), Hex("11" "08000000" "07000000" "64000000"));
    EXPECT_EQ(http->ErrorCode(), 0);
    // The request took 13 bytes (1 + 4 + 8) and stays in the buffer; the 3 answer bytes follow it.
    // With the position left at 13, reading the rest yields just "abc".
    EXPECT_EQ(http->KYTBuf().Size(), 13 + 3);
    EXPECT_EQ(http->KYTBuf().GetContent(-1), QByteArray("abc"));

    // An empty data block leaves the stream as it was.
    auto empty = std::make_shared<TSendKYTBufJob>();
    empty->KYTBuf().WriteCmd(cmdMarkRead);
    c.Script->Feed(Hex("0e" "00000000"));
    empty->Run(&c.Client);
    EXPECT_EQ(empty->KYTBuf().Size(), 1);
    EXPECT_EQ(empty->ErrorCode(), 0);
    c.Script->TakeOutput();

    // A confirmation record, accepted and refused.
    for (Cardinal code : {0u, 3u}) {
        auto cipm = std::make_shared<TSendKYTBufJob>();
        cipm->KYTBuf().WriteCmd(cmdDELHISTORY);
        c.Script->Feed(Cipm(0, 0, 12, code, 7, 9));
        cipm->Run(&c.Client);
        // The whole record is kept even on refusal: with code 3 the job reports error 3 and NumID
        // is still 9.
        EXPECT_EQ(cipm->CipmRec.eCode, code);
        EXPECT_EQ(cipm->CipmRec.NumID, 9u);
        EXPECT_EQ(cipm->ErrorCode(), static_cast<Integer>(code));
    }

    // cmdOK, and anything else goes through the answer check.
    auto ok = std::make_shared<TSendKYTBufJob>();
    ok->KYTBuf().WriteCmd(cmdMarkRead);
    c.Script->Feed(Hex("01"));
    ok->Run(&c.Client);
    EXPECT_EQ(ok->ErrorCode(), 0);
    auto wrong = std::make_shared<TSendKYTBufJob>();
    wrong->KYTBuf().WriteCmd(cmdMarkRead);
    c.Script->Feed(Hex("52"));
    wrong->Run(&c.Client);
    EXPECT_EQ(wrong->ErrorCode(), ueWrongCmd);

    // A job that already failed sends nothing.
    auto failed = std::make_shared<TSendKYTBufJob>();
    failed->KYTBuf().WriteCmd(cmdMarkRead);
    failed->ReceiveUserError(ueUserAborted);
    // Drains the requests that the preceding jobs left in the script. Without this the emptiness
    // check below would see their bytes.
    c.Script->TakeOutput();
    failed->Run(&c.Client);
    EXPECT_TRUE(c.Script->TakeOutput().isEmpty());
}

TEST(OnlineJob, ShortMessageStoreMeasuresTheContentAlone)
{
    TScriptedClient c;
    // The ids 5 and 6 do not appear in the request. Its body is the two words 1006 and 0 plus the
    // content, so the length is 8 + 3 = 11.
    auto small = std::make_shared<TSendShortMsgJob>(nullptr, 5, 6, 1006, 0, QByteArray("abc"));
    EXPECT_EQ(small->MsgSize(), 11u);
    c.Script->Feed(Hex("01"));
    small->Run(&c.Client);
    EXPECT_EQ(c.Script->TakeOutput(), Hex("0c" "0b000000" "ee030000" "00000000") + "abc");
    EXPECT_EQ(small->ErrorCode(), 0);

    // 8 + 16376 bytes of content are 16384: plain. One more: compressed.
    auto edge = std::make_shared<TSendShortMsgJob>(nullptr, 0, 0, 1006, 0, QByteArray(16376, 'q'));
    EXPECT_EQ(edge->MsgSize(), 16384u);
    // The request is packed at construction: MsgSize and SendBuf are already final here, before
    // Run. MsgSize is the length word itself, compression bit included.
    auto big = std::make_shared<TSendShortMsgJob>(nullptr, 0, 0, 1006, 9, QByteArray(16377, 'q'));
    ASSERT_NE(big->MsgSize() & 0x80000000u, 0u);
    QByteArray inflated;
    const QByteArray &req = big->SendBuf();
    // SendBuf starts with the length word, so the compressed data begins at offset 4. Run puts the
    // command byte 0c in front of it.
    ASSERT_EQ(ZlibInflate(req.constData() + 4, static_cast<size_t>(req.size() - 4), 1 << 20, inflated),
              TInflateResult::irOk);
    EXPECT_EQ(inflated, JobU32(1006) + JobU32(9) + QByteArray(16377, 'q'));
    c.Script->Feed(Hex("01"));
    big->Run(&c.Client);
    EXPECT_EQ(c.Script->TakeOutput(), Hex("0c") + req);
}

TEST(OnlineJob, ReceivedMessageIsReadAndConfirmed)
{
    struct Case
    {
        QByteArray Content;
        bool Compressed;
    };
    // The empty case is a bare 24-byte header and still a valid message. The last one is
    // compressed although far below the sending limit, so the reader must go by the high bit and
    // not by size.
    const Case cases[] = {{QByteArray(), false}, {QByteArray("x"), false}, {QByteArray("сжатое").repeated(50), true}};
    for (const Case &k : cases) {
        TScriptedClient c;
        const QByteArray body = Pushed(7, 300, 2002, MakeMsgType(3, 4), 1700000000, 86400, k.Content);
        // The script starts at the length word: a receive job expects its command byte to have
        // been read already. In the interleaved test below, where the client reads that byte, it
        // is fed as 20.
        c.Script->Feed(k.Compressed ? Zipped(body) : Sized(body));
        auto job = std::make_shared<TRIPMJob>();
        job->Run(&c.Client);
        EXPECT_EQ(job->ErrorCode(), 0);
        EXPECT_EQ(job->JobCmd(), cmdRIPM);
        EXPECT_EQ(job->SerID, 7u);
        EXPECT_EQ(job->NumID, 300u);
        EXPECT_EQ(job->UserID(), 2002u);
        EXPECT_EQ(job->MsgType, MakeMsgType(3, 4));
        EXPECT_EQ(job->MsgBaseType, 4);
        EXPECT_EQ(job->MsgSubType, 3);
        EXPECT_EQ(job->MsgTime, 1700000000u);
        EXPECT_EQ(job->TimeAliv, 86400u);
        EXPECT_EQ(job->Content, k.Content);
        EXPECT_TRUE(job->MessageRead());
        // The confirmation repeats the server's ids in both id pairs and echoes the type with code
        // 0. The number 300 is 2c 01 and the type 3 * 256 + 4 is 04 03.
        EXPECT_EQ(c.Script->TakeOutput(), Hex("1e" "07000000" "2c010000" "04030000" "00000000" "07000000" "2c010000"));
    }
}

TEST(OnlineJob, UnreadableMessagesAreNeitherConfirmedNorDelivered)
{
    struct Case
    {
        const char *Name;
        QByteArray Wire;
    };
    // A message needs at least its 24 header bytes, counted after inflating. 23 bytes are one
    // short, and ten bytes that inflate correctly are still refused.
    const Case cases[] = {
        {"shorter than its header", Sized(QByteArray(23, 'h'))},
        {"empty", Sized(QByteArray())},
        {"does not inflate", JobU32(6 | 0x80000000u) + "broken"},
        {"inflates to nothing useful", Zipped(QByteArray(10, 'z'))},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.Name);
        TScriptedClient c;
        // The extra byte stands for whatever follows on the connection. A job that read too much
        // or too little of the bad message would leave the read position off its end.
        c.Script->Feed(k.Wire + Hex("01"));
        auto job = std::make_shared<TRIPMJob>();
        job->Run(&c.Client);
        EXPECT_EQ(job->ErrorSender(), esUser);
        EXPECT_EQ(job->ErrorCode(), ueWrongFormat);
        EXPECT_FALSE(job->MessageRead());
        EXPECT_TRUE(c.Script->TakeOutput().isEmpty());
        EXPECT_EQ(c.Script->InPos, k.Wire.size()); // the stream stays in step
        // One flag serves both callbacks. The upload and done steps are called by hand here, since
        // no upload thread takes part, and neither may pass on a job that failed to read.
        bool delivered = false;
        job->OnJobDone = [&](const TIdJobPtr &) { delivered = true; };
        job->OnAsyncJobUpload = [&](const TIdJobPtr &, const TGetBooleanProc &) { delivered = true; };
        job->DoAsyncUpload([] { return false; });
        bool free = true;
        job->NotifyJobDone(nullptr, free);
        EXPECT_FALSE(delivered);
    }
}

TEST(OnlineJob, MessageInterleavedInAnAnswerIsConfirmedWhenItsTurnComes)
{
    TRipmClient client;
    auto channel = std::make_unique<TScriptChannel>();
    // The client takes ownership of the channel, so this raw pointer is the test's only way to the
    // script and is valid only while the client keeps that channel.
    TScriptChannel *script = channel.get();
    client.SetChannel(std::move(channel));
    client.ReadTimeOutMs = 100;

    auto job = std::make_shared<TSIPMJob>(nullptr, 1, 2, 4, 2002, QByteArray("hello"), 0);
    // The pushed message comes before the confirmation the job waits for. The client must set it
    // aside and read on, so that number 56 reaches the sending job and 55 the queued one.
    script->Feed(Hex("20") + Sized(Pushed(7, 55, 2002, 4, 1700000000, 0, "reply")) + Cipm(1, 2, 1700000001, 0, 7, 56));
    job->Run(&client);
    EXPECT_EQ(job->ErrorCode(), 0);
    EXPECT_EQ(job->NumID, 56u);
    const QByteArray sent = script->TakeOutput();
    EXPECT_EQ(sent.at(0), char(cmdSIPM));
    EXPECT_FALSE(sent.contains(Hex("1e07000000"))) << "not confirmed while the job waited";

    ASSERT_EQ(client.QueuedJobCount(), 1);
    TIdJobPtr queued = client.TakeFirstJob();
    auto rcv = std::dynamic_pointer_cast<TRIPMJob>(queued);
    ASSERT_TRUE(rcv);
    EXPECT_EQ(rcv->Content, QByteArray("reply"));
    rcv->Run(&client); // its turn: only the confirmation goes out
    EXPECT_EQ(script->TakeOutput(), Hex("1e" "07000000" "37000000" "04000000" "00000000" "07000000" "37000000"));
    EXPECT_EQ(rcv->ErrorCode(), 0);
}

// TimeAliv acts here as a marker rather than a duration: the sender must match the given id and
// TimeAliv must be non-zero. With 0 even the matching id 1001 gives false.
TEST(OnlineJob, OwnMessageFromAnotherMachine)
{
    auto job = std::make_shared<TRIPMJob>();
    job->ObjID = 1001;
    job->TimeAliv = 2002;
    EXPECT_TRUE(job->getIsSIPMByMyOtherMachine(1001));
    EXPECT_FALSE(job->getIsSIPMByMyOtherMachine(1002));
    EXPECT_FALSE(job->getIsSIPMByMyOtherMachine(-1));
    job->TimeAliv = 0;
    EXPECT_FALSE(job->getIsSIPMByMyOtherMachine(1001));
}

// The leading bytes ef bb bf decide. With them the mark is dropped and the UTF-8 text becomes one
// byte per letter in Windows-1251, 6 bytes for the six letters; without them the content stays
// untouched.
TEST(OnlineJob, ConvertBOMToStrKeepsSingleByteText)
{
    auto job = std::make_shared<TRIPMJob>();
    job->Content = Hex("efbbbf") + QStringLiteral("Привет").toUtf8();
    job->ConvertBOMToStr();
    EXPECT_EQ(job->Content, Hex("cff0e8e2e5f2"));
    job->Content = "plain";
    job->ConvertBOMToStr();
    EXPECT_EQ(job->Content, QByteArray("plain"));
}

TEST(OnlineJob, UploadStepRegistry)
{
    TSessionServices session; // holds the registrations
    // Owners are told apart by address, so the equal values do not matter, but both variables must
    // exist as separate objects.
    const int owner1 = 0, owner2 = 0;
    int which = 0;
    RegisterRipmUploadMethod(&owner1, 9001, [&](const TIdJobPtr &, const TGetBooleanProc &) { which = 1; });
    RegisterRipmUploadMethod(&owner2, 9001, [&](const TIdJobPtr &, const TGetBooleanProc &) { which = 2; });
    RegisterRipmUploadMethod(&owner1, 9002, [&](const TIdJobPtr &, const TGetBooleanProc &) { which = 3; });
    ASSERT_TRUE(GetRipmUploadMethod(9001));
    GetRipmUploadMethod(9001)(nullptr, [] { return false; });
    EXPECT_EQ(which, 1) << "the first registration of a type stays";
    EXPECT_FALSE(GetRipmUploadMethod(9003));

    // Each call removes a single registration, so an owner with two types needs two calls. Type
    // 9001 stays until the second call for owner1.
    UnregisterRipmUploadMethods(&owner1); // the most recent of owner1: type 9002
    EXPECT_FALSE(GetRipmUploadMethod(9002));
    EXPECT_TRUE(GetRipmUploadMethod(9001));
    // The earlier attempt of owner2 on type 9001 was ignored, so it must not be able to remove the
    // entry that belongs to owner1.
    UnregisterRipmUploadMethods(&owner2); // owner2 has nothing registered
    EXPECT_TRUE(GetRipmUploadMethod(9001));
    UnregisterRipmUploadMethods(&owner1);
    EXPECT_FALSE(GetRipmUploadMethod(9001));
}

// Run confirms the message and attaches the step registered for its type. The upload thread then
// runs that step off the main thread, OnJobDone follows on the main thread, and RM_RIPM_UPLOADED
// is announced on the bus with the message type as its parameter.
TEST(OnlineJob, RegisteredTypeGoesThroughItsUploadStepAndIsAnnounced)
{
    TSessionServices session; // holds the registrations
    TKYTEvents bus(nullptr);
    std::vector<std::pair<UINT, WPARAM>> seen;
    bus.SetOnKYTMessage([&](TComponent *, TMessage &aMsg) { seen.emplace_back(aMsg.Msg, aMsg.WParam); });
    const int owner = 0;
    // Atomic because the upload thread writes it while the main thread reads it. The done flag is
    // set from the main thread; a callback on another thread would store false and the wait would
    // fail.
    std::atomic<bool> uploadedOffMain{false};
    RegisterRipmUploadMethod(&owner, MakeMsgType(62, 4), [&](const TIdJobPtr &aJob, const TGetBooleanProc &) {
        uploadedOffMain = !IsMainThread() && std::static_pointer_cast<TRIPMJob>(aJob)->Content == "note";
    });

    TScriptedClient c;
    c.Script->Feed(Sized(Pushed(7, 9, 1001, MakeMsgType(62, 4), 1700000000, 0, "note")));
    auto job = std::make_shared<TRIPMJob>();
    bool done = false;
    job->OnJobDone = [&](const TIdJobPtr &) { done = IsMainThread(); };
    job->DefFreeOnDone = false; // the registered road frees it in any case
    job->Run(&c.Client);
    ASSERT_TRUE(job->OnAsyncJobUpload) << "taken from the registry at confirmation";
    // Observes the job without keeping it alive. The test drops its own reference after AddJob, so
    // what remains is held by the upload road.
    std::weak_ptr<TIdJob> watch = job;
    {
        TUnloadJobThread uploader(nullptr);
        uploader.Start();
        uploader.AddJob(job);
        job.reset();
        ASSERT_TRUE(kyttest::WaitUntil([&] { return done; }));
        EXPECT_TRUE(uploadedOffMain);
        // A separate wait, so that the test does not depend on the announcement having arrived by
        // the time OnJobDone is called.
        ASSERT_TRUE(kyttest::WaitUntil([&] {
            for (const auto &s : seen)
                if (s.first == RM_RIPM_UPLOADED)
                    return true;
            return false;
        }));
    }
    for (const auto &s : seen) {
        if (s.first == RM_RIPM_UPLOADED) {
            EXPECT_EQ(s.second, static_cast<WPARAM>(MakeMsgType(62, 4)));
        }
    }
    // Checked after the block has destroyed the upload thread, so a reference held by it cannot
    // hide or delay the release.
    EXPECT_TRUE(watch.expired());
    // The registered step captures uploadedOffMain by reference, so it is removed before that
    // local goes out of scope.
    UnregisterRipmUploadMethods(&owner);
}
