#pragma once
// The text layer of the softphone's signalling: one SIP request or answer (first line,
// ordered header lines, body) with its writer and reader, the SDP session description that
// offers and answers the audio codecs of a call, and the small routines that cut SIP URIs
// and header values apart and make tags, branches and Call-IDs.
//
// Limits: a message is read from at most kSipMaxMessageBytes bytes (one UDP datagram) and
// keeps at most kSipMaxHeaderLines header lines; a description keeps at most
// kSdpMaxCodecs codecs. Whatever a peer sends, parsing is linear in its size.
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

constexpr int kSipMaxMessageBytes = 65535;
constexpr int kSipMaxHeaderLines = 256;
constexpr int kSdpMaxCodecs = 128;

// One header line.
class TSipOneTag
{
public:
    TSipOneTag(const QString &aName, const QString &aContent) : Name(aName), Content(aContent) {}
    QString Name;
    QString Content;
};

class TSipMsg
{
public:
    TSipMsg() = default;
    TSipMsg(const TSipMsg &) = delete;
    TSipMsg &operator=(const TSipMsg &) = delete;

    void Clear();

    // Appends a header line; a CSeq line (any case) also sets Method and MethodTimes when
    // its number reads.
    TSipOneTag *AddTag(const QString &aTagName, const QString &aTagCnt);
    // Sets the first header of that name, or appends one.
    TSipOneTag *EnsureExistTag(const QString &aTagName, const QString &aTagCnt);
    // Inserts a header line before position aIndex (appends past the end).
    TSipOneTag *InsertTag(int aIndex, const QString &aTagName, const QString &aTagCnt);
    // Header names are compared without regard to case.
    TSipOneTag *GetTagByName(const QString &aName) const;
    QString GetTagValue(const QString &aName, const QString &aDefValue = QString()) const;
    bool GetTagNameIsExist(const QString &aName) const { return GetTagByName(aName) != nullptr; }
    TSipOneTag *GetTagContentByIndex(int aIndex) const;
    // Position of the first header of that name, -1 without.
    int IndexOfTag(const QString &aName) const;
    // Every header of that name, in order.
    QStringList GetTagValues(const QString &aName) const;
    int TagCount() const { return static_cast<int>(FTagList.size()); }
    void DeleteTag(const QString &aTagName, bool aAll);

    void AddToContent(const QString &aExContent);

    // First line, header lines (any Content-Length skipped), "Content-Length: " and the byte
    // count of the body, an empty line, each ending with CR LF, then the body.
    QByteArray GenerateUtf8Msg() const;
    // The same text for the side log, with the digest response of an authorization line
    // hidden.
    QString LogText() const;

    // Reads one datagram (UTF-8). False, with the message cleared, when it is longer than
    // kSipMaxMessageBytes. Header lines end at the first empty line; what follows is the
    // body, cut to Content-Length when that is shorter. Compact header names are read as
    // their full names. Never raises.
    bool LoadFromString(const QByteArray &aSipMessage);
    bool LoadFromString(const QString &aSipMessage) { return LoadFromString(aSipMessage.toUtf8()); }
    // A list of lines, joined with CR LF.
    bool LoadFromStrings(const QStringList &aSipStrs);

    QString Header;
    QString Method;
    Cardinal MethodTimes = 0;
    Integer AnswerCode = 0;
    QString AnswerText;
    QString Content;

private:
    std::vector<std::unique_ptr<TSipOneTag>> FTagList;
};

class TSDPCodec
{
public:
    Integer ID = 0;
    QString Caption;
    Integer Priority = 0;
};

class TSipMsg;

class TSDPObj
{
public:
    // Both ids start at the tick count.
    TSDPObj();
    TSDPObj(const TSDPObj &) = delete;
    TSDPObj &operator=(const TSDPObj &) = delete;

    void Clear();
    void AddKnownCodec(Integer aID, Integer aPriority, const QString &aCaption);
    void Assign(const TSDPObj &aSource);
    TSDPCodec *GetCodecByID(Integer aID) const;
    TSDPCodec *GetCodecByIndex(int aIndex) const;
    void DeleteCodec(Integer aID);
    int Count() const { return static_cast<int>(FCodecsList.size()); }
    // Payload type of the first codec, -1 without.
    Integer SDPDefCodec() const { return FCodecsList.empty() ? -1 : FCodecsList.front()->ID; }

    // Keeps the codecs both sides know, in the source's order, with the source's caption or,
    // where the source named none, this object's own. True when one is left with a caption
    // (a codec the answer can list).
    bool CutUnknownCodecs(const TSDPObj &aSourceSDP);
    // Writes the description; each call raises the version by one.
    QString GetContent();
    // Reads a description. Raises EConvertError when the port or a payload type of the
    // m=audio line, or the payload type of an rtpmap line, is not a number.
    void LoadFromContent(const QString &aSDPContent);
    void LoadFromMsg(const TSipMsg &aSipMsg) { LoadFromContent(aSipMsg.Content); }
    // The same without raising: false (the description cleared, the word that is not a
    // number in aBadWord) when it cannot be read.
    bool TryLoadFromContent(const QString &aSDPContent, QString *aBadWord = nullptr);
    bool TryLoadFromMsg(const TSipMsg &aSipMsg) { return TryLoadFromContent(aSipMsg.Content); }
    // Whether a description has its origin (o=) and an address to send to (c=): an offer
    // without them cannot be answered.
    static bool HasOriginAndAddress(const QString &aSDPContent);
    // Content-Type "application/sdp" and the description as the body.
    void SaveToMsg(TSipMsg &aSipMsg);
    void Sort();

    Integer SDPPort = 0;
    QString SDPHost;
    QString FUserName;
    Cardinal SDPSessionID = 0;
    Cardinal SDPVersionID = 0;

private:
    std::vector<std::unique_ptr<TSDPCodec>> FCodecsList;
};

// The local IPv4 address the system would send from towards aHost (a name or a dotted
// address) at aPort: that of the route, not of the host name. Empty when there is no route.
QString GetLocalIP(const QString &aHost, int aPort);
// 10 upper-case hexadecimal digits of a random identifier.
QString NewSipTag();
// 32 hexadecimal digits of a random identifier, "-" and the tick count.
QString NewSipBranch();
// The n-th (1-based) blank-separated word; empty when the text runs out.
QString ExtractWord(int aN, const QString &aText);
QString ExtractSipUri(const QString &aValue);
// The address of a From, To or Contact value: inside the angle brackets as ExtractSipUri reads
// it; a bare address (RFC 3261 20.10) ends at its first ";", where the header's parameters (a
// tag, an expiry) begin.
QString SipAddrSpec(const QString &aValue);
// Whether a From or To value names aUser's address ("sip:" aUser "@...", user compared
// without case), bracketed or bare.
bool SipAddressOfUser(const QString &aValue, const QString &aUser);
// A header parameter (";name=value" after the address; name without case, quotes dropped);
// empty when the value has none.
QString SipHeaderParam(const QString &aValue, const QString &aName);
// Every value of a header that may list several: the lines of that name (as GetTagValues
// finds them), each cut at the commas outside quotes and angle brackets (RFC 3261 7.3.1),
// trimmed; empty pieces left out.
QStringList SipHeaderValues(const TSipMsg &aMsg, const QString &aName);
QString GetSipUser(const QString &aUri);
QString GetSipHost(const QString &aUri);
QString GetSipBranch(const QString &aVia);
QString MakeSipUri(const QString &aNumber, const QString &aHost);
QString SipStatusText(Integer aCode);
