// 10 000 INVITE datagrams with an SDP offer, as the signalling socket receives them: ours
// parses each into a message (first line, CSeq, header lines, body cut at its length) and
// reads the offer from the body. The baseline does the same with QByteArray and QString as a
// plain Qt program would: splits the header into lines and "Name: value" pairs kept as text,
// reads the CSeq number, takes the body up to its Content-Length as text and reads the
// offer's codecs (the m=audio line's payload types and their rtpmap names). Both sides must
// find the same headers, CSeq and codecs, or the pair stops with an error.
#include "ZUD/Telephony/Data/SipMessages.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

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

// What the baseline reads of one datagram.
struct TPlainSip
{
    QList<QPair<QString, QString>> Headers;
    uint CSeq = 0;
    QString Body;
    QList<QPair<int, QString>> Codecs;
};

TPlainSip PlainSipParse(const QByteArray &aDatagram)
{
    TPlainSip out;
    const qsizetype split = aDatagram.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = aDatagram.left(split).split('\n');
    out.Headers.reserve(lines.size());
    qsizetype length = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name.compare("CSeq", Qt::CaseInsensitive) == 0)
            out.CSeq = value.left(value.indexOf(' ')).toUInt();
        else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
        out.Headers.append({QString::fromUtf8(name), QString::fromUtf8(value)});
    }
    out.Body = QString::fromUtf8(aDatagram.mid(split + 4, length));
    for (const QStringView line : QStringView(out.Body).tokenize(u"\r\n", Qt::SkipEmptyParts)) {
        if (line.startsWith(u"m=audio ")) {
            const auto words = line.split(u' ');
            for (qsizetype w = 3; w < words.size(); ++w)
                out.Codecs.append({words[w].toInt(), QString()});
        } else if (line.startsWith(u"a=rtpmap:")) {
            const qsizetype blank = line.indexOf(u' ');
            const int id = line.mid(9, blank - 9).toInt();
            for (auto &codec : out.Codecs)
                if (codec.first == id)
                    codec.second = line.mid(blank + 1).toString();
        }
    }
    return out;
}

// Whether ours and the baseline read the same of every datagram.
bool SameSipReading(const std::vector<QByteArray> &aDatagrams)
{
    for (const QByteArray &d : aDatagrams) {
        TSipMsg msg;
        msg.LoadFromString(d);
        TSDPObj sdp;
        sdp.LoadFromMsg(msg);
        const TPlainSip plain = PlainSipParse(d);
        if (plain.Headers.size() != msg.TagCount() || plain.CSeq != msg.MethodTimes || plain.Body != msg.Content ||
            plain.Codecs.size() != sdp.Count())
            return false;
        for (int i = 0; i < msg.TagCount(); ++i)
            if (plain.Headers[i].first != msg.GetTagContentByIndex(i)->Name ||
                plain.Headers[i].second != msg.GetTagContentByIndex(i)->Content)
                return false;
        for (int i = 0; i < sdp.Count(); ++i)
            if (plain.Codecs[i].first != sdp.GetCodecByIndex(i)->ID || plain.Codecs[i].second != sdp.GetCodecByIndex(i)->Caption)
                return false;
    }
    return true;
}

void BM_Baseline(benchmark::State &state)
{
    const std::vector<QByteArray> datagrams = SipInvites();
    if (!SameSipReading(datagrams))
        state.SkipWithError("the baseline reads other headers or codecs than ours");
    for (auto _ : state) {
        qint64 sum = 0;
        for (const QByteArray &d : datagrams) {
            const TPlainSip plain = PlainSipParse(d);
            sum += plain.Headers.size() + plain.CSeq + plain.Codecs.size();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSipDatagrams);
}

} // namespace

BENCHMARK(BM_Ours)->Name("BM_SipParseInvite/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Name("BM_SipParseInvite/baseline")->Unit(benchmark::kMillisecond);
