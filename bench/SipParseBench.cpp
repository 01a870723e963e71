// 10 000 INVITE datagrams with an SDP offer, as the signalling socket receives them: ours
// parses each into a message (first line, CSeq, header lines, body cut at its length) and
// reads the offer from the body. The baseline only splits the same bytes into lines and
// "Name: value" pairs with QByteArray and takes the rest as the body.
#include "ZUD/Telephony/Data/SipMessages.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QList>

#include <vector>

namespace {

constexpr int kSipDatagrams = 10000;

std::vector<QByteArray> SipInvites()
{
    std::vector<QByteArray> out;
    out.reserve(kSipDatagrams);
    for (int i = 0; i < kSipDatagrams; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray sdp = "v=0\r\no=- 3" + n + " 3" + n
            + " IN IP4 10.0.0.7\r\ns=SIP Call\r\nc=IN IP4 10.0.0.7\r\nt=0 0\r\n"
              "m=audio 4000 RTP/AVP 18 98 8 0 101\r\na=rtpmap:18 G729a/8000\r\na=rtpmap:98 iLBC/8000\r\n"
              "a=fmtp:98 mode=30\r\na=rtpmap:8 PCMA/8000/1\r\na=rtpmap:0 PCMU/8000/1\r\n"
              "a=rtpmap:101 telephone-event/8000\r\na=rtcp:4000\r\na=sendrecv\r\n";
        out.push_back("INVITE sip:1001@10.0.0.5:5063 SIP/2.0\r\n"
                      "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK"
                      + n
                      + ";rport\r\n"
                        "Via: SIP/2.0/UDP 10.0.0.7:5063;branch=z9hG4bKa"
                      + n
                      + "\r\n"
                        "Record-Route: <sip:10.0.0.1;lr>\r\n"
                        "Max-Forwards: 69\r\n"
                        "Contact: <sip:1002@10.0.0.7:5063>\r\n"
                        "To: <sip:1001@pbx.example>\r\n"
                        "From: \"Петров\" <sip:1002@pbx.example:5060>;tag=4F"
                      + n
                      + "\r\n"
                        "Call-ID: 7A3C"
                      + n
                      + "@pbx.example\r\n"
                        "User-Agent: Sonvero Phone\r\n"
                        "CSeq: "
                      + n
                      + " INVITE\r\n"
                        "Allow: ACK, INVITE, BYE, CANCEL, REGISTER, REFER, INFO\r\n"
                        "Content-Type: application/sdp\r\n"
                        "Content-Length: "
                      + QByteArray::number(sdp.size()) + "\r\n\r\n" + sdp);
    }
    return out;
}

void BM_Ours(benchmark::State &state)
{
    const std::vector<QByteArray> datagrams = SipInvites();
    for (auto _ : state) {
        qint64 sum = 0;
        for (const QByteArray &d : datagrams) {
            TSipMsg msg;
            msg.LoadFromString(d);
            TSDPObj sdp;
            sdp.LoadFromMsg(msg);
            sum += msg.TagCount() + msg.MethodTimes + sdp.Count();
        }
        benchmark::DoNotOptimize(sum);
        if (sum == 0)
            state.SkipWithError("nothing parsed");
    }
    state.SetItemsProcessed(state.iterations() * kSipDatagrams);
}

void BM_Baseline(benchmark::State &state)
{
    const std::vector<QByteArray> datagrams = SipInvites();
    for (auto _ : state) {
        qint64 sum = 0;
        for (const QByteArray &d : datagrams) {
            const qsizetype split = d.indexOf("\r\n\r\n");
            const QList<QByteArray> lines = d.left(split).split('\n');
            QList<QPair<QByteArray, QByteArray>> pairs;
            pairs.reserve(lines.size());
            for (const QByteArray &line : lines) {
                const qsizetype colon = line.indexOf(':');
                pairs.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            }
            const QList<QByteArray> body = d.mid(split + 4).split('\n');
            sum += pairs.size() + body.size();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSipDatagrams);
}

} // namespace

BENCHMARK(BM_Ours)->Name("BM_SipParseInvite/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Name("BM_SipParseInvite/baseline")->Unit(benchmark::kMillisecond);
