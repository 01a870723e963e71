#pragma once
// The HTTP pieces of the proxy tunnel that have nothing to do with sockets: a header object
// that builds a request text and takes an answer apart, status-line and body-length helpers,
// and the HTTP Digest authorisation value after RFC 2617 (MD5 and MD5-sess, quality of
// protection "auth" and "auth-int"), which the voice calls use as well.
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

enum THttpTagKind { htkUnknown, htkContentLen, htkProxyAuthenticate, htkTransferEncoding, htkProxyAuthorization };

// The field name written for a kind; empty for htkUnknown.
QString HttpTagKindName(THttpTagKind aKind);
// The kind of a field name, compared without regard to case.
THttpTagKind HttpTagKindOfName(const QString &aName);

class THttpTagVal
{
public:
    THttpTagVal(const QString &aName, const QString &aValue);

    QString TagName() const { return FTagName; }
    void SetTagName(const QString &aValue);
    QString TagValue() const { return FTagValue; }
    void SetTagValue(const QString &aValue) { FTagValue = aValue; }
    THttpTagKind TagKind() const { return FTagKind; }

private:
    QString FTagName;
    QString FTagValue;
    THttpTagKind FTagKind = htkUnknown;
};

class THttpHeader
{
public:
    THttpHeader();

    void AddTag(THttpTagKind aTagKind, const QString &aTagValue);
    void AddStrTag(const QString &aTag, const QString &aValue);
    // "Name: value" split at the first separator; a line without it is ignored.
    void AddStrTagLine(const QString &aTagLine);
    void EnsureTagValue(THttpTagKind aTagKind, const QString &aTagValue);
    void Clear();
    int IndexOfKind(THttpTagKind aTagKind, int aStartFrom = 0) const;
    // The first Content-Length field as a number; 0 when missing or not a number.
    Int64 FindContentLen() const;
    // Line 0 is the head line, every further line a field.
    void LoadHeaders(const QStringList &aStrs);
    int IndexOfTag(const QString &aStrTag) const;
    QString GetTagValue(const QString &aStrTag) const;
    THttpTagVal *GetTagByIndex(int Index) const;

    int Count() const { return static_cast<int>(FTags.size()); }
    // Head line, CR LF, every field as name + separator + value + CR LF, CR LF, the body.
    QString Report() const;

    QString Header;
    QString Content;

private:
    std::vector<std::unique_ptr<THttpTagVal>> FTags;
    QString FTagDevider;
};

// Cuts the version and the code off a status line; the rest is the reason text.
void ParseHttpStatusLine(const QString &aLine, QString &aVersion, QString &aCodeText, QString &aRest);
// As ParseHttpStatusLine, returning the code as a number (0 when it is not one).
Integer GetHttpStatusCode(const QString &aLine, QString &aVersion, QString &aRest);
// The decimal digits right after the first "Content-Length: " (exact case); 0 without.
void GetContentLength(const QString &aText, Int64 &aLength);
// True when the head has no Content-Length and a Transfer-Encoding naming "chunked".
bool IsChunked(const THttpHeader &aHeader);

// Builds the Digest authorisation value from a challenge (the value of a
// "Proxy-Authenticate" or "WWW-Authenticate" field). aAttemptCounter counts the caller's
// tries; a stale nonce does not count. False, with an empty answer, when the counter
// forbids another try or the challenge offers no usable algorithm or quality of
// protection. The client nonce comes from the cryptographic random source; the nonce
// count is shared by all callers in the process.
bool MakeDigestAuthorization(const QString &aChallenge, const QString &aUser, const QString &aPassword,
                             Integer &aAttemptCounter, QString &aAnswer, const QByteArray &aBody,
                             const QString &aMethod, const QString &aUri);

// The nonce count of one client: how often it has used its last nonce (from 1 again for a
// new nonce), as a SIP client counts.
struct TDigestNonceCount
{
    QString Nonce;
    Cardinal Count = 0;
};
// As above, with the nonce count taken from aNonceCount instead of the process's shared one
// (the shared one when nullptr).
bool MakeDigestAuthorization(const QString &aChallenge, const QString &aUser, const QString &aPassword,
                             Integer &aAttemptCounter, QString &aAnswer, const QByteArray &aBody,
                             const QString &aMethod, const QString &aUri, TDigestNonceCount *aNonceCount);

// The response value of RFC 2617: 32 lower-case hexadecimal digits. aAlgorithm is empty or
// "MD5" or "MD5-sess" (any case); aQop is empty, "auth" or "auth-int".
QString DigestResponse(const QString &aAlgorithm, const QString &aQop, const QString &aUser, const QString &aRealm,
                       const QString &aPassword, const QString &aNonce, const QString &aNonceCount,
                       const QString &aCNonce, const QString &aMethod, const QString &aUri, const QByteArray &aBody);
