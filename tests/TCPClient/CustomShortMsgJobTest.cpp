// Bulk request jobs: their requests byte for byte, the chunked receipt with its
// acknowledgements, and the bounded readers of the collected records.
#include "TCPClient/CustomShortMsgJob.h"

#include "TCPClient/IdBaseClient.h"
#include "TCPClient/OnlineJob.h"
#include "platform/Compression.h"

#include "../SDK/QStringPrinter.h"
#include "ScriptChannel.h"

#include <QCoreApplication>
#include <QDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Integers go on the wire low byte first, so U32(1006), 0x3EE, gives the bytes ee 03 00 00 that
// the expected requests below spell out.
QByteArray U32(Cardinal aValue)
{
    QByteArray b(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(aValue, b.data());
    return b;
}

// Builds a stored record: a size word, six more words and the content. The size word does not
// count itself, so it holds 24 plus the content length while the record takes 28 plus it. With
// "first" it reads 29 and the record is 33 bytes long; 24 therefore stands for an empty content.
QByteArray Record(Cardinal aSer, Cardinal aNum, Cardinal aSender, Cardinal aType, Cardinal aTime,
                  const QByteArray &aContent)
{
    return U32(24 + static_cast<Cardinal>(aContent.size())) + U32(aSer) + U32(aNum) + U32(aSender) + U32(aType)
        + U32(aTime) + U32(0) + aContent;
}

// Frames a piece of the receipt as command byte, length word and bytes. The cut is independent of
// the records, so a chunk may end in the middle of one.
QByteArray Chunk(Byte aCmd, const QByteArray &aBytes)
{
    return QByteArray(1, static_cast<char>(aCmd)) + U32(static_cast<Cardinal>(aBytes.size())) + aBytes;
}

// Same frame as Chunk, but the top bit of the length word marks the bytes as compressed, and the
// other 31 bits give the compressed size, not the inflated one.
QByteArray ZippedChunk(Byte aCmd, const QByteArray &aBytes)
{
    QByteArray z;
    EXPECT_TRUE(ZlibCompress(aBytes.constData(), static_cast<size_t>(aBytes.size()), z));
    return QByteArray(1, static_cast<char>(aCmd)) + U32(static_cast<Cardinal>(z.size()) | 0x80000000u) + z;
}

// A client whose pushed messages are read by receive jobs that confirm later.
class TReceivingClient : public TIdBaseClient
{
public:
    // Hands the flag on to the job unchanged, so the client decides whether the confirmation goes
    // out at once or waits until the job is run from the queue.
    TIdJobPtr NewReceiveJob(bool aAnswerImmediately) override
    {
        auto job = std::make_shared<TRIPMJob>();
        job->AnswerImideatly = aAnswerImmediately;
        return job;
    }
};

// Joins a client to a scripted server: Feed queues the bytes the server will send, and TakeOutput
// returns what the client has written since the last take.
struct TScripted
{
    TScripted()
    {
        auto channel = std::make_unique<TScriptChannel>();
        // The pointer is taken before the move, because the client owns the channel from
        // SetChannel on. Script only borrows it and must not be used once Client is gone.
        Script = channel.get();
        Client.SetChannel(std::move(channel));
        Client.ReadTimeOutMs = 100;
    }
    TReceivingClient Client;
    TScriptChannel *Script;
};

// Reads from the job's current position until Read returns false. That happens at the proper end
// and at a corrupt record alike, so a caller who cares which it was has to look at the job's
// ErrorCode afterwards.
std::vector<TRSIPM> ReadAll(TCustomShortMsgJob &aJob, std::vector<QByteArray> *aContents = nullptr)
{
    std::vector<TRSIPM> records;
    TMemoryStream content;
    TRSIPM rec;
    while (aJob.Read(rec, content)) {
        records.push_back(rec);
        if (aContents)
            aContents->push_back(content.Bytes());
    }
    return records;
}

} // namespace

TEST(ShortMsgJobs, RequestsByteForByte)
{
    TScripted c;
    auto byTime = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 1006, 1700000000);
    // A lone 01 ends a receipt without any chunk. Run then returns with nothing to acknowledge,
    // and the output holds the request alone. The same answer is fed before each request below.
    c.Script->Feed(Hex("01"));
    byTime->Run(&c.Client);
    EXPECT_EQ(c.Script->TakeOutput(), Hex("0a" "ee030000" "00f15365"));
    EXPECT_EQ(byTime->GroupMsgType, 1006u);
    EXPECT_EQ(byTime->MsgTime, 1700000000u);

    auto history = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 15876, 5);
    // Another command changes only the leading byte, here to 1d; the type and time words after it
    // keep their layout.
    history->SetJobCmd(cmdGetHistoryByTime);
    c.Script->Feed(Hex("01"));
    history->Run(&c.Client);
    EXPECT_EQ(c.Script->TakeOutput(), Hex("1d" "043e0000" "05000000"));

    const QByteArray pairs = U32(7) + U32(120) + U32(9) + U32(3);
    auto byNumber = std::make_shared<TShortMsgJobNumb>(nullptr, nullptr, 50, pairs);
    c.Script->Feed(Hex("01"));
    byNumber->Run(&c.Client);
    // The word before the pairs is their length in bytes, not their number: two pairs of two words
    // make 16, hence 10000000.
    EXPECT_EQ(c.Script->TakeOutput(), Hex("0b" "32000000" "10000000") + pairs);

    auto withMinTime = std::make_shared<TShortMsgJobNumbAndMinTime>(nullptr, nullptr, 50, 1000, pairs);
    c.Script->Feed(Hex("01"));
    withMinTime->Run(&c.Client);
    // The minimum time, 1000 or 0x3E8, goes between the first word and the byte length; the pairs
    // themselves are unchanged.
    EXPECT_EQ(c.Script->TakeOutput(), Hex("37" "32000000" "e8030000" "10000000") + pairs);

    auto objects = std::make_shared<TShortMsgJobRcvStoredObjOffline>(nullptr);
    objects->AddRequest(6147, 1001);
    objects->AddRequest(1, 1002);
    EXPECT_EQ(objects->RequestCount(), 2);
    c.Script->Feed(Hex("01"));
    objects->Run(&c.Client);
    // The size word 0x18 counts everything after it: two zero words and two pairs of type and id,
    // 8 + 16 = 24 bytes. The pairs keep the order in which they were added, 6147 (0x1803) with
    // 1001 first.
    EXPECT_EQ(c.Script->TakeOutput(),
              Hex("1c" "18000000" "00000000" "00000000" "03180000" "e9030000" "01000000" "ea030000"));

    auto extended = std::make_shared<TShortMsgJobRcvStoredObjOfflineEx>(nullptr, cmdSubscribe4, 3);
    extended->AddRequest(1285, 1001, 77);
    c.Script->Feed(Hex("01"));
    extended->Run(&c.Client);
    // A request takes three words here instead of two, so the size is 8 + 12 = 20, or 0x14. The
    // constructor's last argument, 3, travels in the second word after the size.
    EXPECT_EQ(c.Script->TakeOutput(), Hex("31" "14000000" "00000000" "03000000" "05050000" "e9030000" "4d000000"));

    auto simple = TShortMsgJobRcvStoredObjOfflineEx::CreateSimple(nullptr);
    EXPECT_EQ(simple->JobCmd(), cmdGetPM4);
    simple->AddRequest(1, 1001, 0);
    c.Script->Feed(Hex("01"));
    simple->Run(&c.Client);
    EXPECT_EQ(c.Script->TakeOutput(), Hex("32" "14000000" "00000000" "00000000" "01000000" "e9030000" "00000000"));
}

TEST(ShortMsgJobs, ThreeChunksAreAcknowledgedAndJoined)
{
    TScripted c;
    // The records take 33, 28 and 3028 bytes. Cutting at 10 splits the first one's header, and
    // cutting at 60 leaves the last byte of the second record to the third chunk, so no chunk can
    // be parsed on its own.
    const QByteArray records = Record(7, 1, 0, 1006, 100, "first") + Record(7, 2, 0, 1006, 101, QByteArray())
        + Record(7, 3, 0, 1006, 102, QByteArray(3000, 'z'));
    // Cut so that records span the chunk boundaries; the middle chunk comes compressed.
    const QByteArray a = records.left(10), b = records.mid(10, 50), rest = records.mid(60);
    c.Script->Feed(Chunk(cmdGetInfoT, a) + ZippedChunk(cmdGetInfoT, b) + Chunk(cmdGetInfoT, rest) + Hex("01"));
    int progress = 0;
    bool kept = false;
    auto job = std::make_shared<TShortMsgJobTime>(
        [&](const TIdJobPtr &, bool &aFree) {
            aFree = false;
            kept = true;
        },
        [&](const TIdJobPtr &) { ++progress; }, 1006, 0);
    job->Run(&c.Client);
    EXPECT_EQ(job->ErrorCode(), 0);
    // After the request comes one 01 for each chunk, the compressed one included. The closing 01
    // from the server is not answered.
    EXPECT_EQ(c.Script->TakeOutput(), Hex("0a" "ee030000" "00000000" "01" "01" "01"));
    EXPECT_EQ(progress, 3);
    EXPECT_EQ(job->RcvContent(), records);
    EXPECT_EQ(job->BytesRcv(), records.size());
    EXPECT_EQ(job->ProgressPosition(), records.size()); // RcvContent read it all

    // Records one after another; an empty content is allowed.
    std::vector<std::unique_ptr<TCustomShortMsgInfo>> infos;
    // RcvContent has just left the position at the end, yet all three records are loaded: LoadTo
    // starts from the beginning of the content and not from where the last reader stopped.
    job->LoadTo(infos);
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0]->imContent, QByteArray("first"));
    EXPECT_TRUE(infos[1]->imContent.isEmpty());
    EXPECT_EQ(infos[2]->imNumID, 3u);
    EXPECT_EQ(infos[2]->imContent.size(), 3000);

    // The owner's callback decides whether the job is kept.
    bool free = true;
    // The flag starts out true, so the false seen below can only have come from the callback given
    // to the constructor.
    job->NotifyJobDone(nullptr, free);
    EXPECT_TRUE(kept);
    EXPECT_FALSE(free);
}

TEST(ShortMsgJobs, RecordsThatViewTheContentFileReadAsCopiesAndOutliveTheJob)
{
    TScripted c;
    const QByteArray big(200000, 'q');
    // The records take 33, 28, 200028 and 32 bytes. The cut at 70 falls 9 bytes into the header of
    // the third, and the one at 100070 in the middle of its content.
    const QByteArray records = Record(7, 1, 0, 1006, 100, "first") + Record(7, 2, 0, 1006, 101, QByteArray())
        + Record(8, 3, 5, 1007, 102, big) + Record(7, 4, 0, 1006, 103, "last");
    // Chunks that cut records, as a receipt's do.
    c.Script->Feed(Chunk(cmdGetInfoT, records.left(70)) + Chunk(cmdGetInfoT, records.mid(70, 100000))
                   + Chunk(cmdGetInfoT, records.mid(100070)) + Hex("01"));
    auto job = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 1006, 0);
    job->Run(&c.Client);
    ASSERT_EQ(job->ErrorCode(), 0);

    std::vector<std::unique_ptr<TCustomShortMsgInfo>> copies, views;
    // Both loads run on the same job, which shows that loading does not use the content up. The
    // copies then serve as the reference for the views.
    job->LoadTo(copies);
    job->LoadTo(views, true);
    ASSERT_EQ(views.size(), 4u);
    ASSERT_EQ(copies.size(), views.size());
    EXPECT_FALSE(copies[2]->imBacking);
    EXPECT_TRUE(views[2]->imBacking); // the content file is viewed, not read into copies
    job.reset(); // its content file goes; the records keep what they view

    for (size_t i = 0; i < views.size(); ++i) {
        SCOPED_TRACE(i);
        const TCustomShortMsgInfo &v = *views[i], &k = *copies[i];
        EXPECT_TRUE(v.Complete());
        EXPECT_EQ(v.imContent, k.imContent);
        EXPECT_EQ(v.imSerID, k.imSerID);
        EXPECT_EQ(v.imNumID, k.imNumID);
        EXPECT_EQ(v.imUserID, k.imUserID);
        EXPECT_EQ(v.imMsgType, k.imMsgType);
        EXPECT_EQ(v.imTimeRecv, k.imTimeRecv);
        EXPECT_EQ(v.imTimeAliv, k.imTimeAliv);
    }
    EXPECT_EQ(views[2]->imContent, big);
    EXPECT_EQ(views[2]->imUserID, 5u);
    EXPECT_EQ(views[3]->imContent, QByteArray("last"));
}

TEST(ShortMsgJobs, SequentialAndBufferedReadersAgree)
{
    TScripted c;
    QByteArray records;
    // Content lengths rise by 97, from 97 to 3880, so with the headers the whole comes to 80660
    // bytes. Cut every 7000, that is twelve chunks whose edges do not follow the records.
    for (Cardinal i = 1; i <= 40; ++i)
        records += Record(7, i, 1001, 4, 1000 + i, QByteArray(static_cast<int>(i * 97 % 5000), char('a' + i % 26)));
    for (int pos = 0; pos < records.size(); pos += 7000)
        c.Script->Feed(Chunk(cmdGetHistoryByTime, records.mid(pos, 7000)));
    c.Script->Feed(Hex("01"));
    auto job = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 4, 0);
    job->SetJobCmd(cmdGetHistoryByTime);
    job->Run(&c.Client);
    ASSERT_EQ(job->ErrorCode(), 0);

    std::vector<QByteArray> plain;
    const std::vector<TRSIPM> first = ReadAll(*job, &plain);
    ASSERT_EQ(first.size(), 40u);
    EXPECT_EQ(job->CountAvailable(), 0);

    auto again = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 4, 0);
    again->SetJobCmd(cmdGetHistoryByTime);
    TScripted d;
    // Input still holds what the first client has read, as reading only moves InPos. The second
    // client thus replays the identical receipt, closing 01 included.
    d.Script->Feed(c.Script->Input.mid(0));
    again->Run(&d.Client);
    TRSIPM rec;
    TMemoryStream content;
    Int64 length = 0;
    for (size_t i = 0; i < first.size(); ++i) {
        // The record, the content and its length are overwritten by each call, so they are
        // compared before the next one. A failed read stops the test, since the values after it
        // would be those of the previous record.
        ASSERT_TRUE(again->Read2(rec, content, length)) << i;
        EXPECT_EQ(rec.NumID, first[i].NumID);
        EXPECT_EQ(rec.timeRecv, static_cast<Cardinal>(1001 + i));
        EXPECT_EQ(length, plain[i].size());
        EXPECT_EQ(content.Bytes(), plain[i]);
    }
    // Running out of records at a record boundary is the normal end: false, with the error code
    // still 0. Only a damaged record sets an error.
    EXPECT_FALSE(again->Read2(rec, content, length));
    EXPECT_EQ(again->ErrorCode(), 0);
}

// With no chunk received, every way of reading must find an empty content and must not turn that
// into an error; the code is therefore checked again after all the readers have run.
TEST(ShortMsgJobs, ReceiptThatEndsAtOnceHasNoContent)
{
    TScripted c;
    c.Script->Feed(Hex("01"));
    auto job = std::make_shared<TShortMsgJobRcvStoredObjOffline>(nullptr);
    job->AddRequest(1, 1001);
    job->Run(&c.Client);
    EXPECT_EQ(job->ErrorCode(), 0);
    EXPECT_FALSE(job->HasContent());
    EXPECT_EQ(job->CountAvailable(), 0);
    EXPECT_TRUE(job->Eof());
    EXPECT_EQ(job->GetJobSize(), 0u);
    EXPECT_TRUE(job->RcvContent().isEmpty());
    TRSIPM rec;
    TMemoryStream content;
    EXPECT_FALSE(job->Read(rec, content));
    std::vector<std::unique_ptr<TCustomShortMsgInfo>> infos;
    job->LoadTo(infos);
    EXPECT_TRUE(infos.empty());
    EXPECT_EQ(job->ErrorCode(), 0);
}

TEST(ShortMsgJobs, StoredObjectRecordsOfBothLayouts)
{
    TScripted c;
    c.Script->Feed(Chunk(cmdGetPM, Record(7, 5, 1001, 6147, 300, "list") + Record(7, 6, 1001, 1, 301, QByteArray()))
                   + Hex("01"));
    auto plain = std::make_shared<TShortMsgJobRcvStoredObjOffline>(nullptr);
    plain->Run(&c.Client);
    // Eof does more than ask: when it returns false it has already read the next record into cRec
    // and cContent. It must be called exactly once per record, as a second call would skip one.
    ASSERT_FALSE(plain->Eof());
    EXPECT_EQ(plain->cRec.mType, 6147u);
    EXPECT_EQ(plain->cRec.SenderID, 1001u);
    EXPECT_EQ(plain->cContent, QByteArray("list"));
    ASSERT_FALSE(plain->Eof());
    // A size of 24 means no content, and cContent has to be emptied for it; otherwise "list" from
    // the record before would still be there.
    EXPECT_EQ(plain->cRec.allSize, 24u);
    EXPECT_TRUE(plain->cContent.isEmpty());
    EXPECT_TRUE(plain->Eof());

    // The extended layout has the same length as the plain one, 28 bytes before the content. Its
    // words after the size include LocNumID, ID and mType in third, fourth and fifth place of the
    // record, and the last word carries the status, 0 in the first record and 42 in the second.
    const QByteArray ex = U32(24 + 6) + U32(0) + U32(3) + U32(1001) + U32(1) + U32(500) + U32(0) + "OnLine"
        + U32(24) + U32(0) + U32(3) + U32(1001) + U32(2) + U32(0) + U32(42);
    c.Script->Feed(Chunk(cmdGetPM4, ex) + Hex("01"));
    auto extended = TShortMsgJobRcvStoredObjOfflineEx::CreateSimple(nullptr);
    extended->Run(&c.Client);
    ASSERT_FALSE(extended->Eof());
    EXPECT_EQ(extended->cRec.ID, 1001u);
    EXPECT_EQ(extended->cRec.LocNumID, 3u);
    EXPECT_EQ(extended->cRec.status, 0);
    EXPECT_EQ(extended->cContent, QByteArray("OnLine"));
    ASSERT_FALSE(extended->Eof());
    EXPECT_EQ(extended->cRec.mType, 2u);
    EXPECT_EQ(extended->cRec.status, 42);
    EXPECT_TRUE(extended->Eof());
    EXPECT_EQ(extended->ErrorCode(), 0);
}

TEST(ShortMsgJobs, CorruptRecordsEndTheReadingWithTheWrongFormatError)
{
    struct Case
    {
        const char *Name;
        QByteArray Content;
        int GoodRecords;
    };
    const QByteArray good = Record(7, 1, 0, 1006, 1, "ok");
    // A record needs 28 bytes before its content, so 27 are one too few. A size of 23 would make
    // the content -1 bytes long, and 1000 claims far more than the 30 bytes that follow. With
    // 0xFFFFFFFF, adding the 4 bytes of the size word in 32 bits would wrap round to 3 and pass a
    // bounds check. The good record in front must still be delivered.
    const Case cases[] = {
        {"27 bytes left", good + QByteArray(27, '\x01'), 1},
        {"allSize below 24", good + U32(23) + QByteArray(24, '\0'), 1},
        {"allSize beyond the content", good + U32(1000) + QByteArray(30, '\0'), 1},
        {"allSize of 4 GiB", U32(0xFFFFFFFFu) + QByteArray(24, '\0'), 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.Name);
        // The receipt itself succeeds, for records are checked only when they are read. The client
        // ends with this lambda while the job lives on, so the readers below work from the job's
        // own content. The chunk bears the job's own command because two kinds of job are run
        // through here.
        auto run = [&](auto &aJob) {
            TScripted c;
            c.Script->Feed(Chunk(aJob->JobCmd(), k.Content) + Hex("01"));
            aJob->Run(&c.Client);
            ASSERT_EQ(aJob->ErrorCode(), 0);
        };
        // Every reader gets a fresh job: the error stays with the job once set, and a shared one
        // would let the first reader's error pass for that of the next.
        auto seq = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 1006, 0);
        run(seq);
        EXPECT_EQ(ReadAll(*seq).size(), static_cast<size_t>(k.GoodRecords));
        EXPECT_EQ(seq->ErrorCode(), ueWrongFormat);

        auto buffered = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 1006, 0);
        run(buffered);
        TRSIPM rec;
        TMemoryStream content;
        Int64 length = 0;
        int n = 0;
        while (buffered->Read2(rec, content, length))
            ++n;
        EXPECT_EQ(n, k.GoodRecords);
        EXPECT_EQ(buffered->ErrorCode(), ueWrongFormat);

        auto loader = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 1006, 0);
        run(loader);
        std::vector<std::unique_ptr<TCustomShortMsgInfo>> infos;
        loader->LoadTo(infos);
        EXPECT_EQ(infos.size(), static_cast<size_t>(k.GoodRecords));
        EXPECT_EQ(loader->ErrorCode(), ueWrongFormat);

        auto viewer = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 1006, 0);
        run(viewer);
        std::vector<std::unique_ptr<TCustomShortMsgInfo>> views;
        viewer->LoadTo(views, true);
        EXPECT_EQ(views.size(), static_cast<size_t>(k.GoodRecords));
        EXPECT_EQ(viewer->ErrorCode(), ueWrongFormat);

        auto objects = std::make_shared<TShortMsgJobRcvStoredObjOffline>(nullptr);
        run(objects);
        n = 0;
        // Each false from Eof stands for one record read, so counting the turns counts the good
        // records.
        while (!objects->Eof())
            ++n;
        EXPECT_EQ(n, k.GoodRecords);
        EXPECT_EQ(objects->ErrorCode(), ueWrongFormat);
        // Asking again after the error still gives the end; the reader does not try to go on
        // behind the damaged record.
        EXPECT_TRUE(objects->Eof());
    }
}

TEST(ShortMsgJobs, RecordFromAMemoryBufferStaysInsideIt)
{
    const QByteArray rec = Record(7, 9, 1001, 4, 5, "hello");
    // Starts at a value that neither outcome gives, so the check proves that the constructor wrote
    // it: the bytes used, 33 here, or 0 when the record is not whole.
    Int64 count = -1;
    TCustomShortMsgInfo whole(TByteView(rec), count);
    EXPECT_EQ(count, rec.size());
    EXPECT_TRUE(whole.Complete());
    EXPECT_EQ(whole.imContent, QByteArray("hello"));
    EXPECT_EQ(whole.imUserID, 1001u);
    // The cuts are an empty buffer, one byte short of the header, the header without any of its
    // five content bytes, and 32 of the 33 bytes. In each case nothing counts as used.
    for (int cut : {0, 27, 28, static_cast<int>(rec.size()) - 1}) {
        TCustomShortMsgInfo part(TByteView(rec.constData(), cut), count);
        EXPECT_EQ(count, 0) << cut;
        EXPECT_FALSE(part.Complete()) << cut;
    }
}

TEST(ShortMsgJobs, ChunkThatDoesNotInflateIsAcknowledgedAndNothingAfterItStored)
{
    TScripted c;
    const QByteArray r1 = Record(7, 1, 0, 1006, 1, "one");
    const QByteArray r2 = Record(7, 2, 0, 1006, 2, "two");
    // The bad chunk is framed properly: its length word says 8 compressed bytes and 8 follow. Only
    // the inflating fails, so the job still knows where the next chunk begins. The chunk after it
    // is intact, but storing it would leave a gap in the records that a reader could not see.
    c.Script->Feed(Chunk(cmdGetInfoT, r1) + Hex("0a") + U32(8 | 0x80000000u) + "notzlib!" + Chunk(cmdGetInfoT, r2)
                   + Hex("01"));
    int progress = 0;
    auto job = std::make_shared<TShortMsgJobTime>(nullptr, [&](const TIdJobPtr &) { ++progress; }, 1006, 0);
    job->Run(&c.Client);
    EXPECT_EQ(job->ErrorSender(), esUser);
    EXPECT_EQ(job->ErrorCode(), ueWrongFormat);
    // Every chunk answered, so the server is never left waiting; the stream is in step.
    EXPECT_EQ(c.Script->TakeOutput(), Hex("0a" "ee030000" "00000000" "01" "01" "01"));
    EXPECT_EQ(c.Script->InPos, c.Script->Input.size());
    // Three chunks were acknowledged but only the first was stored, and only a stored chunk counts
    // as progress.
    EXPECT_EQ(progress, 1);
    EXPECT_EQ(job->RcvContent(), r1);
}

TEST(ShortMsgJobs, ServerErrorAfterAChunkThatFailedKeepsTheStreamInStep)
{
    // The job holds its own error already when the server's cmdERR comes: the server still
    // sends its three words, and all three are read.
    TScripted c;
    const QByteArray r1 = Record(7, 1, 0, 1006, 1, "one");
    // The error is the byte 02 and three words, the first being the code, 0x0D or 13. The last 01
    // is not part of this receipt; it is the answer kept for the job run afterwards. Were one of
    // the three words left unread, that job would take its bytes for a command.
    c.Script->Feed(Chunk(cmdGetInfoT, r1) + Hex("0a") + U32(8 | 0x80000000u) + "notzlib!" + Hex("02" "0d000000" "00000000" "00000000")
                   + Hex("01"));
    auto job = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 1006, 0);
    job->Run(&c.Client);
    // The server's error replaces the job's own ueWrongFormat from the chunk before.
    EXPECT_EQ(job->ErrorSender(), esServer);
    EXPECT_EQ(job->ErrorCode(), 13);
    // Both chunks are acknowledged, the failed one too, and the error is answered with 02 and its
    // code.
    EXPECT_TRUE(c.Script->TakeOutput().endsWith(Hex("01" "01" "02" "0d000000")));
    // What follows is read as what it is: the keep-alive's answer.
    auto probe = std::make_shared<TKeepConnectJob>();
    probe->Run(&c.Client);
    EXPECT_EQ(probe->ErrorCode(), 0);
    EXPECT_EQ(c.Script->InPos, c.Script->Input.size());
}

TEST(ShortMsgJobs, MessagePushedDuringAReceiptIsQueuedForItsConfirmation)
{
    TScripted c;
    // A pushed message has the six words of a record but no size word in front; its length, 24 + 2
    // = 26, stands in the frame after the command byte 20.
    const QByteArray pushed = U32(7) + U32(40) + U32(1002) + U32(4) + U32(9) + U32(0) + "hi";
    c.Script->Feed(Chunk(cmdGetInfoT, Record(7, 1, 0, 1006, 1, "a")) + Hex("20") + U32(static_cast<Cardinal>(pushed.size()))
                   + pushed + Chunk(cmdGetInfoT, Record(7, 2, 0, 1006, 2, "b")) + Hex("01"));
    auto job = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 1006, 0);
    job->Run(&c.Client);
    EXPECT_EQ(job->ErrorCode(), 0);
    EXPECT_EQ(ReadAll(*job).size(), 2u);
    // The two 01 bytes belong to the two chunks. The push between them adds nothing to the output
    // and no record to the receipt.
    EXPECT_EQ(c.Script->TakeOutput(), Hex("0a" "ee030000" "00000000" "01" "01")); // no confirmation yet
    ASSERT_EQ(c.Client.QueuedJobCount(), 1);
    auto rcv = std::dynamic_pointer_cast<TRIPMJob>(c.Client.TakeFirstJob());
    ASSERT_TRUE(rcv);
    EXPECT_EQ(rcv->Content, QByteArray("hi"));
    rcv->Run(&c.Client);
    // Running the queued job sends the confirmation, which begins with 1e and the message's two
    // numbers, 7 and 40 (0x28). Only these nine bytes are compared.
    EXPECT_EQ(c.Script->TakeOutput().left(9), Hex("1e" "07000000" "28000000"));
}

TEST(ShortMsgJobs, ServerErrorAndUnexpectedCommandEndTheReceipt)
{
    TScripted c;
    c.Script->Feed(Hex("02" "15000000" "00000000" "00000000"));
    auto refused = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 1006, 0);
    refused->Run(&c.Client);
    EXPECT_EQ(refused->ErrorSender(), esServer);
    EXPECT_EQ(refused->ErrorCode(), 21);
    // The request is still in the output in front of the answer, so only the last five bytes are
    // taken: 02 and the code 21, or 0x15.
    EXPECT_EQ(c.Script->TakeOutput().right(5), Hex("02" "15000000")); // answered with the code

    // A command that a receipt does not expect ends it with an error of the job's own, on the same
    // client that has just been through a server error.
    c.Script->Feed(Hex("52"));
    auto odd = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 1006, 0);
    odd->Run(&c.Client);
    EXPECT_EQ(odd->ErrorCode(), ueWrongCmd);
}

TEST(ShortMsgJobs, ContentFilesOfEndedRunsAreRemovedAndThoseInUseKept)
{
    const QDir temp(QDir::tempPath());
    // One a killed run left, one a running receipt (of this or another process) holds.
    const QString stale = temp.filePath(QStringLiteral("kyt-receipt-test%1_stale").arg(QCoreApplication::applicationPid()));
    QFile staleFile(stale);
    ASSERT_TRUE(staleFile.open(QIODevice::WriteOnly));
    staleFile.write("records of a receipt that never ended");
    // Closed before the clean-up, so that nothing holds the file any more, as after a run that was
    // killed.
    staleFile.close();
    TScripted c;
    c.Script->Feed(Chunk(cmdGetInfoT, Record(7, 1, 0, 1006, 1, "x")) + Hex("01"));
    auto running = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 1006, 0);
    // The description becomes the end of the content file's name, so it has to be set before Run
    // creates the file; the pattern below finds it by that.
    running->Description = QStringLiteral("live");
    running->Run(&c.Client);
    ASSERT_EQ(running->ErrorCode(), 0);
    auto live = [&] { return temp.entryList({QStringLiteral("kyt-receipt-*_0_live")}, QDir::Files); };
    ASSERT_EQ(live().size(), 1);

    RemoveStaleReceiptFiles();
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_EQ(live().size(), 1);
    // One record with a single content byte: 28 + 1 = 29.
    EXPECT_EQ(running->RcvContent().size(), 29); // still readable
}

TEST(ShortMsgJobs, ContentFileIsNamedAfterTheJobAndGoesWithIt)
{
    const QDir temp(QDir::tempPath());
    auto matching = [&] {
        // The name is built from the description below with the blanks at both ends dropped.
        // Letters of the Latin alphabet stay, and any other character in it becomes its code
        // between underscores: the inner space _32_, the underscore _95_, the full stop _46_. The
        // Cyrillic letters appear with their Windows-1251 codes 255, 238 and 249, not their
        // Unicode ones.
        return temp.entryList({QStringLiteral("kyt-receipt-*_0_my_32_receipt_95__255__238__249__46_")}, QDir::Files);
    };
    // The temporary directory is shared and may already hold files of this name, so the test
    // compares with the count found at the start instead of expecting 0 and 1.
    const int before = matching().size();
    {
        TScripted c;
        c.Script->Feed(Chunk(cmdGetInfoT, Record(7, 1, 0, 1006, 1, "x")) + Hex("01"));
        auto job = std::make_shared<TShortMsgJobTime>(nullptr, nullptr, 1006, 0);
        job->Description = QStringLiteral(" my receipt_\u044f\u043e\u0449. ");
        job->Run(&c.Client);
        ASSERT_EQ(job->ErrorCode(), 0);
        EXPECT_EQ(matching().size(), before + 1);
        EXPECT_TRUE(job->GetReport().endsWith(QStringLiteral(" type=0 timercv=0")));
    }
    // The block above has ended the job's last reference, and its file must have gone with it.
    EXPECT_EQ(matching().size(), before);
}
