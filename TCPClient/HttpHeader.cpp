/*
 * Keeps an HTTP head as a start line, a list of fields and a body, and computes answers to Digest
 * challenges. LoadHeaders fills the object from received lines and Report turns one into text;
 * lookups go by field kind or by name. For a challenge, MakeDigestAuthorization parses it, settles
 * algorithm and quality of protection, picks a nonce count and client nonce, and has
 * DigestResponse hash them before it writes the same values into the answer. The objects do no
 * locking; the state shared across the process is the atomic nonce counter.
 */
#include "TCPClient/HttpHeader.h"

#include "SDK/TextUtils.h"
#include "platform/Crypto.h"

#include <atomic>

// ---------------------------------------------------------------- kinds and fields

QString HttpTagKindName(THttpTagKind aKind)
{
    switch (aKind) {
    case htkContentLen:
        return QStringLiteral("Content-Length");
    case htkProxyAuthenticate:
        return QStringLiteral("Proxy-Authenticate");
    case htkTransferEncoding:
        return QStringLiteral("Transfer-Encoding");
    case htkProxyAuthorization:
        return QStringLiteral("Proxy-Authorization");
    case htkUnknown:
        break;
    }
    return QString();
}

THttpTagKind HttpTagKindOfName(const QString &aName)
{
    // A new kind has to join this list as well as the switch in HttpTagKindName, or its name would
    // come back as htkUnknown.
    for (THttpTagKind kind : {htkContentLen, htkProxyAuthenticate, htkTransferEncoding, htkProxyAuthorization})
        if (aName.compare(HttpTagKindName(kind), Qt::CaseInsensitive) == 0)
            return kind;
    return htkUnknown;
}

THttpTagVal::THttpTagVal(const QString &aName, const QString &aValue) : FTagValue(aValue)
{
    SetTagName(aName);
}

// Name and kind change together here, because IndexOfKind compares the stored kind and never looks
// at the name again.
void THttpTagVal::SetTagName(const QString &aValue)
{
    FTagName = aValue;
    FTagKind = HttpTagKindOfName(aValue);
}

// ---------------------------------------------------------------- THttpHeader

THttpHeader::THttpHeader() : FTagDevider(QStringLiteral(": ")) {}

// Appends without looking for an earlier field of the kind, so repeated fields are possible;
// EnsureTagValue is the way to avoid a second one.
void THttpHeader::AddTag(THttpTagKind aTagKind, const QString &aTagValue)
{
    FTags.push_back(std::make_unique<THttpTagVal>(HttpTagKindName(aTagKind), aTagValue));
}

void THttpHeader::AddStrTag(const QString &aTag, const QString &aValue)
{
    FTags.push_back(std::make_unique<THttpTagVal>(aTag, aValue));
}

void THttpHeader::AddStrTagLine(const QString &aTagLine)
{
    const int at = aTagLine.indexOf(FTagDevider);
    if (at < 0)
        return;
    // Later separators stay in the value: "A: b: c" becomes name "A" and value "b: c".
    AddStrTag(aTagLine.left(at), aTagLine.mid(at + FTagDevider.size()));
}

// Overwrites the first field of the kind in place, keeping its position and spelling; further
// fields of that kind stay as they are.
void THttpHeader::EnsureTagValue(THttpTagKind aTagKind, const QString &aTagValue)
{
    const int i = IndexOfKind(aTagKind, 0);
    if (i >= 0)
        FTags[static_cast<size_t>(i)]->SetTagValue(aTagValue);
    else
        AddTag(aTagKind, aTagValue);
}

void THttpHeader::Clear()
{
    Header.clear();
    Content.clear();
    FTags.clear();
}

// A negative start counts as 0 and a start past the end gives -1, so a caller can walk repeated
// fields by passing the last hit plus 1, as IsChunked does.
int THttpHeader::IndexOfKind(THttpTagKind aTagKind, int aStartFrom) const
{
    for (int i = aStartFrom < 0 ? 0 : aStartFrom; i < Count(); ++i)
        if (FTags[static_cast<size_t>(i)]->TagKind() == aTagKind)
            return i;
    return -1;
}

// A result of 0 can also be a real length of 0; a caller that must tell the cases apart asks
// IndexOfKind first.
Int64 THttpHeader::FindContentLen() const
{
    const int i = IndexOfKind(htkContentLen, 0);
    if (i < 0)
        return 0;
    bool ok = false;
    const Int64 value = FTags[static_cast<size_t>(i)]->TagValue().trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

void THttpHeader::LoadHeaders(const QStringList &aStrs)
{
    // Drops the old body too, so Content has to be set after loading, and an empty list leaves an
    // empty object.
    Clear();
    if (aStrs.isEmpty())
        return;
    Header = aStrs.first();
    for (int i = 1; i < aStrs.size(); ++i)
        AddStrTagLine(aStrs[i]);
}

// Searches by name, so it also finds fields whose kind is htkUnknown.
int THttpHeader::IndexOfTag(const QString &aStrTag) const
{
    for (int i = 0; i < Count(); ++i)
        if (FTags[static_cast<size_t>(i)]->TagName().compare(aStrTag, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString THttpHeader::GetTagValue(const QString &aStrTag) const
{
    const int i = IndexOfTag(aStrTag);
    return i < 0 ? QString() : FTags[static_cast<size_t>(i)]->TagValue();
}

// The header keeps ownership. The pointer survives added fields, since the vector moves the
// unique_ptr and not the object, but ends with Clear or LoadHeaders.
THttpTagVal *THttpHeader::GetTagByIndex(int Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FTags[static_cast<size_t>(Index)].get();
}

// No length is worked out here: a Content-Length field that matches Content has to be set
// beforehand.
QString THttpHeader::Report() const
{
    const QString crlf = QStringLiteral("\r\n");
    QString text = Header + crlf;
    for (const auto &tag : FTags)
        text += tag->TagName() + FTagDevider + tag->TagValue() + crlf;
    return text + crlf + Content;
}

// ---------------------------------------------------------------- stand-alone functions

void ParseHttpStatusLine(const QString &aLine, QString &aVersion, QString &aCodeText, QString &aRest)
{
    // CutToken works on aRest, so the line is copied there first and the caller's text stays
    // unchanged.
    aRest = aLine;
    CutToken(QStringLiteral(" "), aRest, aVersion);
    CutToken(QStringLiteral(" "), aRest, aCodeText);
}

Integer GetHttpStatusCode(const QString &aLine, QString &aVersion, QString &aRest)
{
    QString code;
    ParseHttpStatusLine(aLine, aVersion, code, aRest);
    bool ok = false;
    const Integer value = code.toInt(&ok);
    return ok ? value : 0;
}

// Works on raw text, without a THttpHeader. For "Content-Length: 120" followed by CR the value
// grows 1, 12, 120 and the CR ends it.
void GetContentLength(const QString &aText, Int64 &aLength)
{
    aLength = 0;
    const QString key = QStringLiteral("Content-Length: ");
    const int at = aText.indexOf(key);
    if (at < 0)
        return;
    for (int i = at + key.size(); i < aText.size(); ++i) {
        const QChar c = aText[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        const int digit = c.unicode() - '0';
        // Tested before multiplying, as signed overflow is undefined. After 922337203685477580 a 7
        // still fits and gives INT64_MAX, while an 8 stops the loop.
        if (aLength > (INT64_MAX - digit) / 10)
            break; // a longer number than any body can have
        aLength = aLength * 10 + digit;
    }
}

bool IsChunked(const THttpHeader &aHeader)
{
    if (aHeader.IndexOfKind(htkContentLen, 0) >= 0)
        return false;
    // The field may be repeated, so each one is looked at. The index comes from IndexOfKind, so
    // GetTagByIndex cannot return null here.
    for (int i = aHeader.IndexOfKind(htkTransferEncoding, 0); i >= 0; i = aHeader.IndexOfKind(htkTransferEncoding, i + 1))
        if (aHeader.GetTagByIndex(i)->TagValue().toLower().contains(QStringLiteral("chunked")))
            return true;
    return false;
}

// ---------------------------------------------------------------- Digest

namespace {

// The nonce count of the digest answers: no two answers of the process may repeat one,
// whichever connection or set sent them.
std::atomic<Cardinal> gDigestNonceCount{0}; // static: process-wide (a count of the process)

// A parameter the challenge lacks stays empty, which is how MakeDigestAuthorization recognises a
// missing algorithm, qop or opaque.
struct TDigestChallenge
{
    QString Realm;
    QString Nonce;
    QString Qop;
    QString Algorithm;
    QString Opaque;
    bool Stale = false;
};

// Collects characters in value; an unquoted "=" turns them into the name, and a separator or
// closing quote stores the pair. In Digest realm="a b", qop="auth" the word Digest ends without a
// name and is dropped, realm keeps its blank, and the comma and blank after a closing quote find
// nothing to store. A repeated parameter keeps its last value.
TDigestChallenge ParseDigestChallenge(const QString &aChallenge)
{
    TDigestChallenge c;
    QString value;
    QString name;
    bool inQuotes = false;
    auto endParam = [&] {
        const QString key = name.toLower();
        if (!key.isEmpty()) {
            if (key == QLatin1String("realm"))
                c.Realm = value;
            else if (key == QLatin1String("nonce"))
                c.Nonce = value;
            else if (key == QLatin1String("qop"))
                c.Qop = value;
            else if (key == QLatin1String("algorithm"))
                c.Algorithm = value;
            else if (key == QLatin1String("opaque"))
                c.Opaque = value;
            else if (key == QLatin1String("stale"))
                c.Stale = value.toLower() == QLatin1String("true");
        }
        name.clear();
        value.clear();
    };
    for (const QChar ch : aChallenge) {
        if (ch == QLatin1Char(' ') || ch == QLatin1Char(',')) {
            if (inQuotes)
                value += ch;
            else
                endParam();
        } else if (ch == QLatin1Char('"')) {
            inQuotes = !inQuotes;
            if (!inQuotes)
                endParam();
        } else if (ch == QLatin1Char('=')) {
            // Inside quotes "=" is data, as in a nonce with Base64 padding.
            if (inQuotes) {
                value += ch;
            } else {
                name = value;
                value.clear();
            }
        } else {
            value += ch;
        }
    }
    // An unquoted last parameter, such as stale=true, has no separator behind it to store it.
    endParam();
    return c;
}

// The first item of a comma-separated list that one of aAccepted names (compared in lower
// case), in its received spelling when aKeepSpelling, else in lower case.
QString ChooseListItem(const QString &aList, const QStringList &aAccepted, bool aKeepSpelling)
{
    // The order of the received list decides, not that of aAccepted: "auth-int, auth" gives
    // "auth-int". The names in aAccepted must be lower case, as only the received item is lowered.
    for (const QString &raw : aList.split(QLatin1Char(','))) {
        const QString item = raw.trimmed();
        if (aAccepted.contains(item.toLower()))
            return aKeepSpelling ? item : item.toLower();
    }
    return QString();
}

QString H(const QByteArray &aData)
{
    return QString::fromLatin1(Md5(aData).toHex());
}

// Text is hashed as its UTF-8 bytes, whereas the QByteArray overload takes a body byte for byte.
QString H(const QString &aText)
{
    return H(aText.toUtf8());
}

} // namespace

// Digests are chained as hexadecimal text, not as raw bytes. aQop is compared exactly and so must
// be lower case, which MakeDigestAuthorization ensures; aBody matters just for "auth-int".
QString DigestResponse(const QString &aAlgorithm, const QString &aQop, const QString &aUser, const QString &aRealm,
                       const QString &aPassword, const QString &aNonce, const QString &aNonceCount,
                       const QString &aCNonce, const QString &aMethod, const QString &aUri, const QByteArray &aBody)
{
    const QChar colon = QLatin1Char(':');
    QString ha1 = H(aUser + colon + aRealm + colon + aPassword);
    if (aAlgorithm.toLower() == QLatin1String("md5-sess"))
        ha1 = H(ha1 + colon + aNonce + colon + aCNonce);
    QString ha2 = aQop == QLatin1String("auth-int") ? H(aMethod + colon + aUri + colon + H(aBody))
                                                     : H(aMethod + colon + aUri);
    // Without a quality of protection the nonce count and client nonce stay out of this hash, and
    // MakeDigestAuthorization leaves them out of the answer too.
    if (aQop.isEmpty())
        return H(ha1 + colon + aNonce + colon + ha2);
    return H(ha1 + colon + aNonce + colon + aNonceCount + colon + aCNonce + colon + aQop + colon + ha2);
}

bool MakeDigestAuthorization(const QString &aChallenge, const QString &aUser, const QString &aPassword,
                             Integer &aAttemptCounter, QString &aAnswer, const QByteArray &aBody,
                             const QString &aMethod, const QString &aUri)
{
    return MakeDigestAuthorization(aChallenge, aUser, aPassword, aAttemptCounter, aAnswer, aBody, aMethod, aUri,
                                   nullptr);
}

bool MakeDigestAuthorization(const QString &aChallenge, const QString &aUser, const QString &aPassword,
                             Integer &aAttemptCounter, QString &aAnswer, const QByteArray &aBody,
                             const QString &aMethod, const QString &aUri, TDigestNonceCount *aNonceCount)
{
    // Cleared first, so that every refusal below leaves an empty answer.
    aAnswer.clear();
    const TDigestChallenge c = ParseDigestChallenge(aChallenge);
    // Takes back the try spent on an expired nonce, in the caller's variable: a counter of 2
    // becomes 1 and passes, while without stale 2 is refused.
    if (c.Stale)
        --aAttemptCounter;
    if (aAttemptCounter > 1)
        return false;

    // The received spelling is kept because it is echoed in the answer; DigestResponse compares
    // without regard to case. A challenge that names no algorithm is answered without one.
    QString algorithm;
    if (!c.Algorithm.isEmpty()) {
        algorithm = ChooseListItem(c.Algorithm, {QStringLiteral("md5"), QStringLiteral("md5-sess")}, true);
        if (algorithm.isEmpty())
            return false;
    }
    // A missing qop selects the shorter hash, but a qop list with no known item is a refusal.
    QString qop;
    if (!c.Qop.isEmpty()) {
        qop = ChooseListItem(c.Qop, {QStringLiteral("auth"), QStringLiteral("auth-int")}, false);
        if (qop.isEmpty())
            return false;
    }

    QString nonceCount;
    QString cnonce;
    if (!qop.isEmpty()) {
        Cardinal count = 0;
        // With a caller's counter, nonce A used twice gives 1 and 2, then nonce B gives 1. Nothing
        // here locks that counter, so calls sharing it must not overlap.
        if (aNonceCount) {
            if (aNonceCount->Nonce != c.Nonce) {
                aNonceCount->Nonce = c.Nonce;
                aNonceCount->Count = 0;
            }
            count = ++aNonceCount->Count;
        } else {
            // fetch_add returns the value before the addition, so adding 1 makes the first count 1
            // and gives concurrent callers different numbers.
            count = gDigestNonceCount.fetch_add(1) + 1;
        }
        nonceCount = QStringLiteral("%1").arg(count, 8, 10, QLatin1Char('0'));
        // The client nonce protects against chosen-plaintext attacks by the server only when
        // the server cannot predict it.
        cnonce = QString::fromLatin1(RandomBytes(8).toHex());
    }

    // Everything hashed here must appear unchanged in the answer below, since the server repeats
    // the calculation from those fields.
    const QString response =
        DigestResponse(algorithm, qop, aUser, c.Realm, aPassword, c.Nonce, nonceCount, cnonce, aMethod, aUri, aBody);
    const QString q = QStringLiteral("\"");
    aAnswer = QStringLiteral("Digest username=") + q + aUser + q + QStringLiteral(", realm=") + q + c.Realm + q
        + QStringLiteral(", nonce=") + q + c.Nonce + q + QStringLiteral(", uri=") + q + aUri + q
        + QStringLiteral(", response=") + q + response + q;
    if (!algorithm.isEmpty())
        aAnswer += QStringLiteral(", algorithm=") + algorithm;
    if (!qop.isEmpty())
        aAnswer += QStringLiteral(", qop=") + qop + QStringLiteral(", nc=") + nonceCount + QStringLiteral(", cnonce=")
            + q + cnonce + q;
    // Handed back exactly as received; it takes no part in the hash.
    if (!c.Opaque.isEmpty())
        aAnswer += QStringLiteral(", opaque=") + q + c.Opaque + q;
    return true;
}
