// Received protocol bytes through the message stream's readers, the answer check that
// follows every request, the sized-buffer receipt with its inflating, and the logon.
// Besides not crashing (or reading past a buffer, which the sanitizers catch), it checks
// that a buffer reader either reads its whole field or leaves the position, and that only
// the protocol's own exceptions come out.
#include "TCPClient/AuthJob.h"
#include "TCPClient/IdBaseClient.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/KYTMsgStream.h"
#include "tests/TCPClient/ScriptChannel.h"

#include <cstdint>
#include <cstdlib>
#include <functional>

namespace {

void Check(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

void BufferReaders(const QByteArray &aData)
{
    const std::function<void(TByteView, Int64 &)> readers[] = {
        [](TByteView b, Int64 &p) { BufReadByte(b, p); },      [](TByteView b, Int64 &p) { BufReadCrd(b, p); },
        [](TByteView b, Int64 &p) { BufReadInt(b, p); },       [](TByteView b, Int64 &p) { BufReadGuid(b, p); },
        [](TByteView b, Int64 &p) { BufReadSIPMRec(b, p); },   [](TByteView b, Int64 &p) { BufReadSizedStr(b, p, 4096); },
        [](TByteView b, Int64 &p) { BufReadRefTrailer(b, p, b.Size); },
    };
    const Int64 last = std::min<Int64>(aData.size(), 64);
    for (Int64 start = 0; start <= last; ++start) {
        for (const auto &read : readers) {
            Int64 pos = start;
            try {
                read(aData, pos);
                Check(pos >= start && pos <= aData.size());
            } catch (const EKYTFormatError &) {
                Check(pos == start);
            }
        }
    }
    // A walk through the buffer as a sequence of stored records, as a receipt reads it.
    Int64 pos = 0;
    try {
        while (pos < aData.size()) {
            const TRSIPM rec = BufReadSIPMRec(aData, pos);
            if (rec.allSize < 24 || rec.allSize - 24 > aData.size() - pos)
                break;
            pos += rec.allSize - 24;
        }
    } catch (const EKYTFormatError &) {
    }
}

void StreamReaders(const QByteArray &aData)
{
    TKYTMsgStream s;
    s.WriteText(aData);
    s.SetPosition(0);
    TMemoryStream sink;
    while (!s.Eof()) {
        const Int64 before = s.Position();
        switch (s.ReadByte() % 6) {
        case 0: s.ReadCrd(); break;
        case 1: s.ReadSizedBuf(sink); break;
        case 2: s.ReadSizedString(); break;
        case 3: s.ReadHTTPHeader(sink); break;
        case 4: s.GetContent(-1); s.Skip(3); break;
        default: s.ReadInt(); break;
        }
        Check(s.Position() > before);
    }
    TBufStream reader(&s, aData.isEmpty() ? 1 : static_cast<uint8_t>(aData[0]) + 1);
    s.SetPosition(0);
    Int64 left = aData.size();
    while (left > 0) {
        const Int64 n = std::min<Int64>(left, 13);
        Check(reader.ReadTo(sink, n) == n);
        left -= n;
    }
    Check(reader.ReadTo(sink, 1) == -1);
}

void AnswerCheck(const QByteArray &aData)
{
    if (aData.size() < 2)
        return;
    TScriptedClient c;
    c.Script->Feed(aData.mid(1));
    auto job = std::make_shared<TJob>();
    try {
        job->CheckAnswerCmd(&c.Client, c.Client.RcvCmd(), static_cast<Byte>(aData[0]));
        for (int i = 0; i < 4; ++i) {
            QByteArray bytes;
            job->ReceiveSizedBuf(&c.Client, bytes);
            Check(bytes.size() <= GetKYTMaxSizedBuf());
        }
    } catch (const Exception &) {
    }
    Check(c.Script->InPos <= c.Script->Input.size());
}

void Logon(const QByteArray &aData, bool aWithHandle)
{
    TScriptedClient c;
    c.Script->Feed(aData);
    if (aWithHandle)
        c.Client.CryptObj().Hsk = 5;
    auto job = std::make_shared<TAuthJob>();
    job->UserID = 1;
    job->UserPwd = "pw";
    try {
        job->Run(&c.Client);
    } catch (const Exception &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Keeps every allocation a hostile length word can cause small.
    SetKYTMaxSizedBuf(1 << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    if (aSize == 0)
        return 0;
    const QByteArray data(reinterpret_cast<const char *>(aData) + 1, static_cast<qsizetype>(aSize - 1));
    switch (aData[0] % 4) {
    case 0: BufferReaders(data); break;
    case 1: StreamReaders(data); break;
    case 2: AnswerCheck(data); break;
    default: Logon(data, (aData[0] >> 2) & 1); break;
    }
    return 0;
}
