/*
 * Turns SIP messages into bytes and back, reads and writes the SDP description carried as their
 * body, and cuts header values into addresses, parameters and words. LoadFromString stores header
 * lines through AddTag, which goes through InsertTag, so a CSeq line fills Method and MethodTimes
 * whether a message is read or built. GenerateUtf8Msg writes only Header, the header list and
 * Content, so a change to Method, AnswerCode or AnswerText does not reach the output. TSDPObj
 * takes payload types from the m=audio line and attaches captions from the rtpmap lines after it;
 * SaveToMsg puts its text into a message. The free routines keep no state and report what they
 * cannot find mostly as empty strings.
 */
#include "ZUD/Telephony/Data/SipMessages.h"

#include "platform/Crypto.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"

#include <QByteArrayView>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr QLatin1String kSipContentLength("Content-Length");
constexpr QLatin1String kSipCSeq("CSeq");

bool SipNameIs(const QString &aName, const QString &aWanted)
{
    return aName.compare(aWanted, Qt::CaseInsensitive) == 0;
}

bool SipNameIs(const QString &aName, QLatin1String aWanted)
{
    // Names of other lengths differ (case is folded a UTF-16 unit at a time).
    return aName.size() == aWanted.size() && aName.compare(aWanted, Qt::CaseInsensitive) == 0;
}

// The full name of a header written in its one-letter form; other names as they stand.
QString SipFullHeaderName(QByteArrayView aName)
{
    if (aName.size() == 1) {
        // Setting bit 0x20 folds an ASCII letter to lower case ('I' 0x49 becomes 'i' 0x69), so
        // both cases of a short form match.
        switch (aName.at(0) | 0x20) {
        case 'i': return QStringLiteral("Call-ID");
        case 'f': return QStringLiteral("From");
        case 't': return QStringLiteral("To");
        case 'v': return QStringLiteral("Via");
        case 'm': return QStringLiteral("Contact");
        case 'c': return QStringLiteral("Content-Type");
        case 'l': return QString(kSipContentLength);
        default: break;
        }
    }
    // The names of almost every line an exchange carries, written as peers write them, share
    // one text instead of each line decoding a copy of its own.
    struct TKnownName
    {
        QByteArrayView Raw;
        QStringView Full;
    };
    static constexpr TKnownName kKnown[] = {// static: constant
        {"Via", u"Via"}, {"From", u"From"}, {"To", u"To"}, {"Call-ID", u"Call-ID"}, {"CSeq", u"CSeq"},
        {"Contact", u"Contact"}, {"Max-Forwards", u"Max-Forwards"}, {"Content-Type", u"Content-Type"},
        {"Content-Length", u"Content-Length"}, {"Record-Route", u"Record-Route"}, {"Route", u"Route"},
        {"User-Agent", u"User-Agent"}, {"Server", u"Server"}, {"Allow", u"Allow"}, {"Supported", u"Supported"},
        {"Expires", u"Expires"}, {"Authorization", u"Authorization"}, {"WWW-Authenticate", u"WWW-Authenticate"},
        {"Proxy-Authenticate", u"Proxy-Authenticate"}, {"Proxy-Authorization", u"Proxy-Authorization"}};
    // The match is byte for byte. "VIA" misses the table and is decoded below, which costs a copy
    // but changes no look-up, since names are compared without case. The shared strings point
    // straight at the literals, which is valid only because those live as long as the program.
    for (const TKnownName &known : kKnown)
        if (known.Raw.size() == aName.size() && std::memcmp(known.Raw.data(), aName.data(), static_cast<size_t>(aName.size())) == 0)
            return QString::fromRawData(reinterpret_cast<const QChar *>(known.Full.utf16()), known.Full.size());
    return QString::fromUtf8(aName);
}

// Returns a view into the caller's buffer, not a copy, so it must not outlive that buffer. Only
// spaces and tabs are cut; a range of nothing else gives an empty view.
QByteArrayView SipTrimmed(const char *aBegin, const char *aEnd)
{
    while (aBegin < aEnd && (*aBegin == ' ' || *aBegin == '\t'))
        ++aBegin;
    while (aEnd > aBegin && (aEnd[-1] == ' ' || aEnd[-1] == '\t'))
        --aEnd;
    return QByteArrayView(aBegin, aEnd - aBegin);
}

// End of the line that starts at aPos (the first CR or LF), and the start of the next one.
const char *SipLineEnd(const char *aPos, const char *aEnd, const char *&aNext)
{
    const char *p = aPos;
    while (p < aEnd && *p != '\r' && *p != '\n')
        ++p;
    aNext = p;
    if (aNext < aEnd) {
        // CR LF counts as one break, a lone CR or LF as one too, so "a\r\n\r\nb" reads as "a", an
        // empty line and "b". With no break left aNext equals aEnd, which ends the reader's loop.
        if (*aNext == '\r' && aNext + 1 < aEnd && aNext[1] == '\n')
            aNext += 2;
        else
            ++aNext;
    }
    return p;
}

} // namespace

// --- TSipMsg ---

void TSipMsg::Clear()
{
    Header.clear();
    FTagList.clear();
    Method.clear();
    AnswerText.clear();
    Content.clear();
    AnswerCode = 0;
    MethodTimes = 0;
}

TSipOneTag *TSipMsg::AddTag(const QString &aTagName, const QString &aTagCnt)
{
    return InsertTag(TagCount(), aTagName, aTagCnt);
}

TSipOneTag *TSipMsg::InsertTag(int aIndex, const QString &aTagName, const QString &aTagCnt)
{
    // "314159 INVITE" gives MethodTimes 314159 and Method "INVITE"; a number alone empties Method.
    // When the number does not read, both keep their earlier values, but the line is still stored
    // below.
    if (SipNameIs(aTagName, kSipCSeq)) {
        const QString value = aTagCnt.trimmed();
        const qsizetype blank = value.indexOf(QLatin1Char(' '));
        Cardinal number = 0;
        if (TryStrToUInt(blank < 0 ? value : value.left(blank), number)) {
            MethodTimes = number;
            Method = blank < 0 ? QString() : value.mid(blank + 1).trimmed();
        }
    }
    // Any index is accepted: a negative one inserts at the front, one past the end appends.
    aIndex = std::clamp(aIndex, 0, TagCount());
    auto it = FTagList.insert(FTagList.begin() + aIndex, std::make_unique<TSipOneTag>(aTagName, aTagCnt));
    // The list owns the tag. Later insertions move only the owning pointers, so this address stays
    // good until the tag is deleted or the message is cleared or loaded again.
    return it->get();
}

TSipOneTag *TSipMsg::EnsureExistTag(const QString &aTagName, const QString &aTagCnt)
{
    if (TSipOneTag *tag = GetTagByName(aTagName)) {
        // The line keeps its position and its spelling of the name; later lines of the same name
        // are left alone.
        tag->Content = aTagCnt;
        return tag;
    }
    return AddTag(aTagName, aTagCnt);
}

int TSipMsg::IndexOfTag(const QString &aName) const
{
    for (size_t i = 0; i < FTagList.size(); ++i)
        if (SipNameIs(FTagList[i]->Name, aName))
            return static_cast<int>(i);
    return -1;
}

TSipOneTag *TSipMsg::GetTagByName(const QString &aName) const
{
    const int i = IndexOfTag(aName);
    return i < 0 ? nullptr : FTagList[static_cast<size_t>(i)].get();
}

QString TSipMsg::GetTagValue(const QString &aName, const QString &aDefValue) const
{
    const TSipOneTag *tag = GetTagByName(aName);
    // The default stands in only for a missing header; one that is present but empty returns an
    // empty string.
    return tag ? tag->Content : aDefValue;
}

TSipOneTag *TSipMsg::GetTagContentByIndex(int aIndex) const
{
    if (aIndex < 0 || aIndex >= TagCount())
        return nullptr;
    return FTagList[static_cast<size_t>(aIndex)].get();
}

QStringList TSipMsg::GetTagValues(const QString &aName) const
{
    QStringList values;
    for (const auto &tag : FTagList)
        if (SipNameIs(tag->Name, aName))
            values << tag->Content;
    return values;
}

void TSipMsg::DeleteTag(const QString &aTagName, bool aAll)
{
    for (auto it = FTagList.begin(); it != FTagList.end();) {
        if (SipNameIs((*it)->Name, aTagName)) {
            // Erasing frees the tag, so pointers to it handed out earlier become invalid. The
            // iterator must be taken from erase, as the old one no longer holds.
            it = FTagList.erase(it);
            if (!aAll)
                return;
        } else {
            ++it;
        }
    }
}

void TSipMsg::AddToContent(const QString &aExContent)
{
    // The break goes between pieces, never after the last: adding "a" and then "b" gives "a\r\nb".
    if (!Content.isEmpty())
        Content += QStringLiteral("\r\n");
    Content += aExContent;
}

QByteArray TSipMsg::GenerateUtf8Msg() const
{
    // The body is encoded first because Content-Length counts bytes, not characters: a single "é"
    // counts as 2.
    const QByteArray body = Content.toUtf8();
    QByteArray out;
    out.reserve(256 + body.size() + TagCount() * 64);
    if (!Header.isEmpty())
        out += Header.toUtf8() + "\r\n";
    for (const auto &tag : FTagList) {
        // A stored length may be out of date after Content has changed, so it is dropped and the
        // line below states the count of the bytes really written.
        if (SipNameIs(tag->Name, kSipContentLength))
            continue;
        out += tag->Name.toUtf8() + ": " + tag->Content.toUtf8() + "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    out += body;
    return out;
}

QString TSipMsg::LogText() const
{
    QString text = QString::fromUtf8(GenerateUtf8Msg());
    // Turns response="6629ab" into response="***". The value may hold neither a quote nor a line
    // break, so a match cannot run on into the next header line.
    static const QRegularExpression response(QStringLiteral("(response=\")[^\"\\r\\n]*(\")")); // static: constant
    text.replace(response, QStringLiteral("\\1***\\2"));
    return text;
}

bool TSipMsg::LoadFromStrings(const QStringList &aSipStrs)
{
    return LoadFromString(aSipStrs.join(QStringLiteral("\r\n")).toUtf8());
}

bool TSipMsg::LoadFromString(const QByteArray &aSipMessage)
{
    // Needed before reading, because AddTag appends and would otherwise mix the new lines with
    // those of the last message.
    Clear();
    if (aSipMessage.size() > kSipMaxMessageBytes)
        return false;
    FTagList.reserve(24);
    const char *p = aSipMessage.constData();
    const char *const end = p + aSipMessage.size();

    // First line.
    const char *next = nullptr;
    const char *lineEnd = SipLineEnd(p, end, next);
    Header = QString::fromUtf8(p, lineEnd - p);
    // Only a first line starting with "SIP", in upper case, is taken as an answer; for a request
    // AnswerCode stays 0 and AnswerText empty.
    if (lineEnd - p >= 3 && std::memcmp(p, "SIP", 3) == 0) {
        // Version, code, reason phrase.
        const char *q = p;
        while (q < lineEnd && *q != ' ')
            ++q;
        while (q < lineEnd && *q == ' ')
            ++q;
        const char *codeEnd = q;
        while (codeEnd < lineEnd && *codeEnd != ' ')
            ++codeEnd;
        Integer code = 0;
        // "SIP/2.0 486 Busy Here" gives 486, with "Busy Here" as the text. A missing or
        // non-numeric code gives -1, which keeps an unreadable answer apart from a request's 0.
        AnswerCode = TryStrToInt(QString::fromLatin1(q, codeEnd - q), code) && codeEnd > q ? code : -1;
        AnswerText = QString::fromUtf8(SipTrimmed(codeEnd, lineEnd));
    }
    // Empty input counts as read and leaves the message cleared.
    if (lineEnd == p && next == end && p == end)
        return true;
    p = next;

    // Header lines up to the first empty line.
    bool haveLength = false;
    bool lengthReads = false;
    Integer length = 0;
    bool separatorSeen = false;
    while (p < end) {
        lineEnd = SipLineEnd(p, end, next);
        if (lineEnd == p) {
            separatorSeen = true;
            p = next;
            break;
        }
        // Lines past the limit are dropped but still walked, so the empty line and the body behind
        // it are found. A Content-Length among the dropped lines has no effect.
        if (TagCount() < kSipMaxHeaderLines) {
            // The split is at the first colon, so those inside the value stay, as in "Contact:
            // <sip:a@b>". A line without a colon becomes a name with an empty value.
            const char *colon = static_cast<const char *>(std::memchr(p, ':', static_cast<size_t>(lineEnd - p)));
            const QByteArrayView rawName = colon ? SipTrimmed(p, colon) : QByteArrayView(p, lineEnd - p);
            const QString name = SipFullHeaderName(rawName);
            const QString value = colon ? QString::fromUtf8(SipTrimmed(colon + 1, lineEnd)) : QString();
            // The first Content-Length decides, and "l" counts too because the name is already
            // expanded. Later ones are stored but do not alter the body size.
            if (!haveLength && SipNameIs(name, kSipContentLength)) {
                haveLength = true;
                lengthReads = TryStrToInt(value, length) && length >= 0;
            }
            AddTag(name, value);
        }
        p = next;
    }
    // Without an empty line there is no body; the headers read so far stand and the result is
    // still true.
    if (!separatorSeen)
        return true;
    // With 10 bytes left, a length of 4 keeps 4, a length of 50 keeps 10, and no length header
    // keeps all 10. A negative or unreadable length keeps none. The cut is made on the bytes,
    // before decoding, since the length counts bytes.
    qsizetype bodySize = end - p;
    if (haveLength)
        bodySize = lengthReads ? std::min<qsizetype>(bodySize, length) : 0;
    Content = QString::fromUtf8(p, bodySize);
    return true;
}

// --- TSDPObj ---

TSDPObj::TSDPObj()
{
    SDPSessionID = static_cast<Cardinal>(GetTickCount64());
    SDPVersionID = SDPSessionID;
}

void TSDPObj::Clear()
{
    FCodecsList.clear();
    SDPPort = 0;
    // The ids become 0 here, not a new tick count; only the constructor takes that.
    SDPSessionID = 0;
    SDPVersionID = 0;
    SDPHost.clear();
    FUserName.clear();
}

// Does not check for an id already in the list; GetCodecByID then finds the first one added.
void TSDPObj::AddKnownCodec(Integer aID, Integer aPriority, const QString &aCaption)
{
    auto codec = std::make_unique<TSDPCodec>();
    codec->ID = aID;
    codec->Priority = aPriority;
    codec->Caption = aCaption;
    FCodecsList.push_back(std::move(codec));
}

void TSDPObj::Assign(const TSDPObj &aSource)
{
    // Without this test, clearing the list would empty the source before it is copied.
    if (&aSource == this)
        return;
    FCodecsList.clear();
    for (const auto &c : aSource.FCodecsList)
        AddKnownCodec(c->ID, c->Priority, c->Caption);
    SDPPort = aSource.SDPPort;
    SDPHost = aSource.SDPHost;
    FUserName = aSource.FUserName;
    SDPSessionID = aSource.SDPSessionID;
    SDPVersionID = aSource.SDPVersionID;
}

TSDPCodec *TSDPObj::GetCodecByID(Integer aID) const
{
    for (const auto &c : FCodecsList)
        if (c->ID == aID)
            return c.get();
    return nullptr;
}

TSDPCodec *TSDPObj::GetCodecByIndex(int aIndex) const
{
    if (aIndex < 0 || aIndex >= Count())
        return nullptr;
    return FCodecsList[static_cast<size_t>(aIndex)].get();
}

void TSDPObj::DeleteCodec(Integer aID)
{
    std::erase_if(FCodecsList, [aID](const auto &c) { return c->ID == aID; });
}

bool TSDPObj::CutUnknownCodecs(const TSDPObj &aSourceSDP)
{
    // The result is built aside because GetCodecByID must go on searching the old list while the
    // loop runs.
    std::vector<std::unique_ptr<TSDPCodec>> kept;
    bool listed = false;
    for (const auto &src : aSourceSDP.FCodecsList) {
        const TSDPCodec *own = GetCodecByID(src->ID);
        if (!own)
            continue;
        // A payload type the source lists twice is kept once, at its first position: own 8, 0, 98
        // against source 0, 0, 8, 18 leaves 0, 8.
        if (std::any_of(kept.begin(), kept.end(), [&](const auto &k) { return k->ID == src->ID; }))
            continue;
        auto codec = std::make_unique<TSDPCodec>();
        codec->ID = src->ID;
        codec->Caption = src->Caption.isEmpty() ? own->Caption : src->Caption;
        listed = listed || !codec->Caption.isEmpty();
        kept.push_back(std::move(codec));
    }
    // Frees the old codecs, so pointers from GetCodecByID or GetCodecByIndex are no longer valid.
    // The new ones have Priority 0, so a later Sort keeps the source's order.
    FCodecsList = std::move(kept);
    return listed;
}

QString TSDPObj::GetContent()
{
    // The o= line is split at spaces when read, so an empty name or one with a space would shift
    // the fields after it: "John Smith" is written as "John_Smith". The member itself is changed,
    // not just the output.
    if (FUserName.isEmpty())
        FUserName = QStringLiteral("-");
    FUserName.replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString eol = QStringLiteral("\r\n");
    QString s;
    s += QStringLiteral("v=0") + eol;
    s += QStringLiteral("o=") + FUserName + QLatin1Char(' ') + QString::number(SDPSessionID) + QLatin1Char(' ')
        + QString::number(SDPVersionID) + QStringLiteral(" IN IP4 ") + SDPHost + eol;
    s += QStringLiteral("s=SIP Call") + eol;
    s += QStringLiteral("c=IN IP4 ") + SDPHost + eol;
    s += QStringLiteral("t=0 0") + eol;
    s += QStringLiteral("m=audio ") + QString::number(SDPPort) + QStringLiteral(" RTP/AVP");
    // Codecs without a caption are skipped here and in the rtpmap loop below, so both name the
    // same payload types.
    for (const auto &c : FCodecsList)
        if (!c->Caption.isEmpty())
            s += QLatin1Char(' ') + QString::number(c->ID);
    s += eol;
    for (const auto &c : FCodecsList) {
        if (c->Caption.isEmpty())
            continue;
        s += QStringLiteral("a=rtpmap:") + QString::number(c->ID) + QLatin1Char(' ') + c->Caption + eol;
        if (c->ID == 98)
            s += QStringLiteral("a=fmtp:98 mode=30") + eol;
    }
    s += QStringLiteral("a=rtcp:") + QString::number(SDPPort) + eol;
    s += QStringLiteral("a=direction:both") + eol;
    s += QStringLiteral("a=sendrecv") + eol;
    // Raised after writing, so the text just built holds the old value: starting from 5000, the
    // first call writes 5000 and the second 5001.
    ++SDPVersionID;
    return s;
}

bool TSDPObj::HasOriginAndAddress(const QString &aSDPContent)
{
    bool origin = false;
    bool address = false;
    for (const QStringView line : QStringView(aSDPContent).tokenize(QLatin1Char('\n'))) {
        // Splitting at LF leaves a CR on the line, which the trim removes. Only the start is
        // tested; "c=" with nothing after it counts too.
        const QStringView t = line.trimmed();
        origin = origin || t.startsWith(u"o=");
        address = address || t.startsWith(u"c=");
    }
    return origin && address;
}

void TSDPObj::LoadFromContent(const QString &aSDPContent)
{
    QString bad;
    if (!TryLoadFromContent(aSDPContent, &bad))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(bad));
}

bool TSDPObj::TryLoadFromContent(const QString &aSDPContent, QString *aBadWord)
{
    Clear();
    QString bad;
    bool ok = true;
    // Keeps the first word that fails; later calls return 0 without parsing, and the outer loop
    // stops once the current line is done.
    auto number = [&](QStringView aWord) {
        Integer v = 0;
        if (ok && !TryStrToInt(aWord, v)) {
            ok = false;
            bad = aWord.toString();
        }
        return v;
    };
    qsizetype pos = 0;
    const qsizetype size = aSDPContent.size();
    while (pos < size && ok) {
        qsizetype eol = pos;
        while (eol < size && aSDPContent[eol] != QLatin1Char('\r') && aSDPContent[eol] != QLatin1Char('\n'))
            ++eol;
        const QStringView line = QStringView(aSDPContent).mid(pos, eol - pos);
        // Steps over one character, so CR LF leaves an empty line in between, which is skipped for
        // want of an "=".
        pos = eol + 1;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // Every key is one letter.
        if (eq != 1)
            continue;
        const char16_t key = line[0].unicode();
        const QStringView rest = line.mid(eq + 1);
        if (key == u'm') {
            // "audio 4000 RTP/AVP 0 8" gives port 4000 and payload types 0 and 8. Other media are
            // skipped whole; audio under another profile sets the port but adds no codecs.
            const auto words = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.size() < 2 || words[0] != u"audio")
                continue;
            SDPPort = number(words[1]);
            if (words.size() < 3 || words[2] != u"RTP/AVP")
                continue;
            FCodecsList.reserve(static_cast<size_t>(std::min<qsizetype>(words.size() - 3, kSdpMaxCodecs)));
            // Captions start empty and come only from rtpmap lines. Words past the limit are not
            // looked at, so a bad one there does not fail the read.
            for (qsizetype i = 3; i < words.size() && Count() < kSdpMaxCodecs; ++i)
                AddKnownCodec(number(words[i]), 0, QString());
        } else if (key == u'a') {
            if (!rest.startsWith(u"rtpmap:"))
                continue;
            const QStringView map = rest.mid(7).trimmed();
            const qsizetype blank = map.indexOf(QLatin1Char(' '));
            const Integer id = number(blank < 0 ? map : map.left(blank));
            // "rtpmap:8 PCMA/8000" captions codec 8 as "PCMA/8000". A payload type not listed by
            // an earlier m= line is ignored, though its number must still read.
            if (TSDPCodec *codec = GetCodecByID(id))
                codec->Caption = blank < 0 ? QString() : map.mid(blank + 1).trimmed().toString();
        } else if (key == u'c') {
            const auto words = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // The o= branch sets SDPHost as well, so the later line wins; a c= line with under
            // three words empties it.
            SDPHost = words.size() >= 3 ? words[2].toString() : QString();
        } else if (key == u'o') {
            const auto words = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // Unlike number above, a missing or unreadable id gives 0 and does not fail the
            // description.
            auto id = [&](qsizetype i) {
                Integer v = 0;
                return i < words.size() && TryStrToInt(words[i], v) ? static_cast<Cardinal>(v) : 0u;
            };
            FUserName = words.isEmpty() ? QString() : words[0].toString();
            SDPSessionID = id(1);
            SDPVersionID = id(2);
            if (words.size() >= 6 && words[4] == u"IP4") {
                QStringList tail;
                for (qsizetype i = 5; i < words.size(); ++i)
                    tail << words[i].toString();
                SDPHost = tail.join(QLatin1Char(' '));
            }
        }
    }
    if (ok)
        return true;
    // Removes what was read before the bad word, so a caller never sees half a description.
    Clear();
    if (aBadWord)
        *aBadWord = bad;
    return false;
}

void TSDPObj::SaveToMsg(TSipMsg &aSipMsg)
{
    // Replaces an existing Content-Type instead of adding a second one. GetContent raises the
    // version, so saving the same object twice gives two different bodies.
    aSipMsg.EnsureExistTag(QStringLiteral("Content-Type"), QStringLiteral("application/sdp"));
    aSipMsg.Content = GetContent();
}

void TSDPObj::Sort()
{
    // Lower Priority comes first and equal ones keep their order, so a description just read, with
    // all priorities 0, is unchanged.
    std::stable_sort(FCodecsList.begin(), FCodecsList.end(),
                     [](const auto &a, const auto &b) { return a->Priority < b->Priority; });
}

// --- free routines ---

QString GetLocalIP(const QString &aHost, int aPort)
{
    if (aHost.isEmpty())
        return QString();
    addrinfo hints{};
    // Limits the answers to IPv4, which the AF_INET socket and the sockaddr_in below depend on.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    // A port outside 1 to 65535 is replaced by 5060.
    const QByteArray port = QByteArray::number(aPort > 0 && aPort < 65536 ? aPort : 5060);
    if (getaddrinfo(aHost.toUtf8().constData(), port.constData(), &hints, &found) != 0 || !found)
        return QString();
    QString result;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s >= 0) {
        // A datagram socket's connect sends nothing: it only picks the route.
        sockaddr_in local{};
        socklen_t len = sizeof(local);
        // After the connect the socket is bound to the source address the system chose, and
        // getsockname reads it. Only the first address found is tried; a failure leaves the result
        // empty but still reaches the clean-up below.
        if (::connect(s, found->ai_addr, found->ai_addrlen) == 0
            && ::getsockname(s, reinterpret_cast<sockaddr *>(&local), &len) == 0) {
            char text[INET_ADDRSTRLEN] = {};
            if (inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text)))
                result = QString::fromLatin1(text);
        }
        ::close(s);
    }
    freeaddrinfo(found);
    return result;
}

QString NewSipTag()
{
    return QString::fromLatin1(RandomBytes(5).toHex().toUpper());
}

QString NewSipBranch()
{
    return QString::fromLatin1(RandomBytes(16).toHex().toUpper()) + QLatin1Char('-')
        + QString::number(static_cast<Cardinal>(GetTickCount64()));
}

QString ExtractWord(int aN, const QString &aText)
{
    QStringView s = QStringView(aText);
    auto leftTrim = [](QStringView v) {
        qsizetype i = 0;
        while (i < v.size() && v[i].isSpace())
            ++i;
        return v.mid(i);
    };
    s = leftTrim(s);
    // Trimming after each step makes a run of blanks one gap: word 2 of "ACK   sip:a@b 1" is
    // "sip:a@b". An aN below 2 gives the first word.
    for (int i = 1; i < aN; ++i) {
        const qsizetype blank = s.indexOf(QLatin1Char(' '));
        if (blank < 0)
            return QString();
        s = leftTrim(s.mid(blank + 1));
    }
    const qsizetype blank = s.indexOf(QLatin1Char(' '));
    return (blank < 0 ? s : s.left(blank)).toString();
}

QString ExtractSipUri(const QString &aValue)
{
    // `"Bob" <sip:bob@host;lr>;tag=1` gives "sip:bob@host". Without a "<" the value comes back
    // whole, parameters included. The first "<" is taken even inside a quoted name, so SipAddrSpec
    // passes text that starts at the real one.
    const qsizetype lt = aValue.indexOf(QLatin1Char('<'));
    if (lt < 0)
        return aValue;
    QString s = aValue.mid(lt + 1);
    const qsizetype semi = s.indexOf(QLatin1Char(';'));
    if (semi >= 0)
        s.truncate(semi);
    const qsizetype gt = s.indexOf(QLatin1Char('>'));
    if (gt >= 0)
        s.truncate(gt);
    return s;
}

namespace {

// Where a name-addr's address opens: its "<" outside the quoted display name (which may hold
// one itself); -1 for a bare address.
qsizetype SipAddrOpen(const QString &aValue)
{
    bool quoted = false;
    for (qsizetype i = 0; i < aValue.size(); ++i) {
        const QChar ch = aValue.at(i);
        // Inside quotes a backslash takes the next character with it, so an escaped quote does not
        // end the name. In `"a<b" <sip:x@y>` the result is 6, not 2.
        if (quoted && ch == QLatin1Char('\\'))
            ++i;
        else if (ch == QLatin1Char('"'))
            quoted = !quoted;
        else if (ch == QLatin1Char('<') && !quoted)
            return i;
    }
    return -1;
}

} // namespace

QString SipAddrSpec(const QString &aValue)
{
    if (const qsizetype open = SipAddrOpen(aValue); open >= 0)
        return ExtractSipUri(aValue.mid(open));
    const qsizetype semi = aValue.indexOf(QLatin1Char(';'));
    return (semi < 0 ? aValue : aValue.left(semi)).trimmed();
}

bool SipAddressOfUser(const QString &aValue, const QString &aUser)
{
    // The "@" closes the comparison, so user "10" does not match "sip:100@host".
    return !aUser.isEmpty()
        && SipAddrSpec(aValue).startsWith(QStringLiteral("sip:") + aUser + QLatin1Char('@'), Qt::CaseInsensitive);
}

QString SipHeaderParam(const QString &aValue, const QString &aName)
{
    // The parameters follow the address: after its closing bracket, or after the first ";".
    const qsizetype open = SipAddrOpen(aValue);
    // A bare address is searched from its start, a bracketed one from its ">", which passes over
    // parameters inside the brackets. An unclosed bracket yields no parameter.
    const qsizetype close = open < 0 ? 0 : aValue.indexOf(QLatin1Char('>'), open);
    const qsizetype from = close < 0 ? -1 : aValue.indexOf(QLatin1Char(';'), close);
    if (from < 0)
        return QString();
    for (const QString &param : aValue.mid(from + 1).split(QLatin1Char(';'))) {
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        // For `<sip:a@b;lr>;tag=x1;expires=60` the name "tag" gives "x1", while "lr" is not found.
        // The first match wins, and a parameter without "=" returns empty, just as a missing one
        // does.
        if (param.left(eq < 0 ? param.size() : eq).trimmed().compare(aName, Qt::CaseInsensitive) != 0)
            continue;
        QString value = eq < 0 ? QString() : param.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QString();
}

QStringList SipHeaderValues(const TSipMsg &aMsg, const QString &aName)
{
    QStringList values;
    for (const QString &text : aMsg.GetTagValues(aName)) {
        bool quoted = false;
        bool bracketed = false;
        qsizetype start = 0;
        // Runs one step past the end with a made-up comma, so the last piece is stored by the same
        // branch as the others, even if a quote or bracket was never closed. `<sip:a@x>, "B, C"
        // <sip:b@y>` gives two values.
        for (qsizetype k = 0; k <= text.size(); ++k) {
            const QChar ch = k < text.size() ? text.at(k) : QLatin1Char(',');
            if (ch == QLatin1Char('"') && !bracketed)
                quoted = !quoted;
            else if (ch == QLatin1Char('<') && !quoted)
                bracketed = true;
            else if (ch == QLatin1Char('>') && !quoted)
                bracketed = false;
            else if (ch == QLatin1Char(',') && ((!quoted && !bracketed) || k == text.size())) {
                const QString one = text.mid(start, k - start).trimmed();
                if (!one.isEmpty())
                    values << one;
                start = k + 1;
            }
        }
    }
    return values;
}

QString GetSipUser(const QString &aUri)
{
    QString s = aUri;
    const qsizetype sip = s.indexOf(QStringLiteral("sip:"));
    if (sip >= 0)
        s = s.mid(sip + 4);
    const qsizetype at = s.indexOf(QLatin1Char('@'));
    // "sip:bob@host" gives "bob"; without an "@" the whole rest is returned, so "sip:host" gives
    // "host".
    return at < 0 ? s : s.left(at);
}

QString GetSipHost(const QString &aUri)
{
    const qsizetype at = aUri.indexOf(QLatin1Char('@'));
    // Keeps what follows the host: "sip:bob@host:5070" gives "host:5070".
    return at < 0 ? QString() : aUri.mid(at + 1);
}

QString GetSipBranch(const QString &aVia)
{
    const qsizetype b = aVia.indexOf(QStringLiteral("branch="));
    if (b < 0)
        return QString();
    // Skips the 7 characters of "branch=": "SIP/2.0/UDP host;branch=z9hG4bK1;rport" gives
    // "z9hG4bK1".
    const QString rest = aVia.mid(b + 7);
    const qsizetype semi = rest.indexOf(QLatin1Char(';'));
    return semi < 0 ? rest : rest.left(semi);
}

QString MakeSipUri(const QString &aNumber, const QString &aHost)
{
    // Scheme and host are added only where absent: "100" with "host" gives "sip:100@host", and
    // "sip:100@other" stays as it is.
    QString uri = aNumber.startsWith(QStringLiteral("sip:")) ? aNumber : QStringLiteral("sip:") + aNumber;
    if (!aNumber.contains(QLatin1Char('@')))
        uri += QLatin1Char('@') + aHost;
    return uri;
}

QString SipStatusText(Integer aCode)
{
    switch (aCode) {
    case 100: return QStringLiteral("Trying");
    case 180: return QStringLiteral("Ringing");
    case 183: return QStringLiteral("Session Progress");
    case 200: return QStringLiteral("OK");
    case 202: return QStringLiteral("Accepted");
    case 486: return QStringLiteral("Busy Here");
    case 488: return QStringLiteral("Not Acceptable Here");
    // Codes not listed still get a non-empty text, such as "CMD404" for 404.
    default: return QStringLiteral("CMD") + QString::number(aCode);
    }
}
