/*
 * Builds the softphone's SIP requests and answers and hands finished messages to the UDP socket.
 * Each request filler takes the common headers from StartRequest, adds its own, and answers a
 * digest challenge when the message it refers to is a 401 or 407. Filling does not advance the
 * per-method sequence counters; SendPreparedMsg does so after the send, so a request has to go out
 * before the next one of its method is filled. REGISTER and INVITE use the messenger's current
 * Call-ID, while the other requests prefer that of the referenced message.
 */
#include "ZUD/Telephony/Data/SipBuilders.h"

#include "SDK/Log.h"

namespace {

constexpr QLatin1String kSipInvite("INVITE");

// A display name goes between quotes: no line break, quotes and backslashes escaped.
QString SipQuotedName(const QString &aName)
{
    QString out;
    out.reserve(aName.size());
    for (const QChar ch : aName) {
        // Every control character below 0x20 goes, tabs included. A line break left in the name
        // would end the From header early and make a header of the rest.
        if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n') || ch.unicode() < 0x20)
            continue;
        // The five characters a"b\c become the seven characters a\"b\\c, so a quote in the name
        // cannot close the quoted string.
        if (ch == QLatin1Char('"') || ch == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += ch;
    }
    return out;
}

} // namespace

// --- TSIPCommands ---

TSIPCommandRec *TSIPCommands::GetCommandByName(const QString &aName)
{
    for (const auto &rec : FList)
        if (rec->Name == aName)
            return rec.get();
    // An unknown method gets its record on first use, so the result is never null. The list owns
    // the records through pointers, so a record stays where it is when the list grows.
    auto rec = std::make_unique<TSIPCommandRec>();
    rec->Name = aName;
    FList.push_back(std::move(rec));
    return FList.back().get();
}

TSIPCommandRec *TSIPCommands::GetCommandRecByIndex(int aIndex) const
{
    if (aIndex < 0 || aIndex >= Count())
        return nullptr;
    return FList[static_cast<size_t>(aIndex)].get();
}

// CANCEL and ACK carry the number of the INVITE they belong to, and that INVITE was counted when
// it was sent. With the INVITE counter at 6, the last one went out as "5 INVITE" and its ACK
// becomes "5 ACK". Other methods get their counter as it stands.
QString TSIPCommands::GetCommandStr(const QString &aName)
{
    if (aName == QLatin1String("CANCEL") || aName == QLatin1String("ACK"))
        return QString::number(GetCommandByName(kSipInvite)->userID - 1) + QLatin1Char(' ') + aName;
    return QString::number(GetCommandByName(aName)->userID) + QLatin1Char(' ') + aName;
}

void TSIPCommands::IncUserCount(const QString &aName)
{
    ++GetCommandByName(aName)->userID;
}

// --- TSipMessenger ---

TSipMessenger::TSipMessenger() : FRndMyTag(NewSipTag()), FRndCallID(NewSipTag()) {}

TSipMessenger::~TSipMessenger() = default;

// The cached local address belongs to the old server's route and the Call-ID ends in the old host
// name, so both are renewed with the host.
void TSipMessenger::SetHostSip(const QString &aHost)
{
    FHostSip = aHost;
    FLocalIPHost.clear();
    FLocalIPValue.clear();
    NewCallID();
}

QString TSipMessenger::HostPortSip() const
{
    return PortSip == 5060 ? FHostSip : FHostSip + QLatin1Char(':') + QString::number(PortSip);
}

void TSipMessenger::NewCallID()
{
    FRndCallID = NewSipTag() + QLatin1Char('@') + FHostSip;
}

QString TSipMessenger::LocalIP()
{
    if (!LocalAddress.isEmpty())
        return LocalAddress;
    const QString key = FHostSip + QLatin1Char(':') + QString::number(PortSip);
    // The key includes the port, so a changed PortSip also leads to a new lookup. An empty result
    // does not count as cached and is looked up again on the next call.
    if (FLocalIPHost != key || FLocalIPValue.isEmpty()) {
        FLocalIPHost = key;
        FLocalIPValue = GetLocalIP(FHostSip, PortSip);
    }
    return FLocalIPValue;
}

// The rport parameter asks the server to answer to the port the packet really came from, which
// lets answers pass back through a NAT.
QString TSipMessenger::GetInfoVia(const QString &aBranch)
{
    return QStringLiteral("SIP/2.0/UDP %1:%2;branch=%3;rport").arg(LocalIP()).arg(PortUser).arg(aBranch);
}

QString TSipMessenger::GetInfoContact()
{
    return QStringLiteral("<sip:%1@%2:%3>").arg(UserLogin, LocalIP()).arg(PortUser);
}

QString TSipMessenger::GetInfoFrom() const
{
    if (!FUserName.isEmpty())
        return QStringLiteral("\"%1\" <sip:%2@%3:%4>;tag=%5")
            .arg(SipQuotedName(FUserName), UserLogin, FHostSip)
            .arg(PortSip)
            .arg(FRndMyTag);
    return QStringLiteral("<sip:%1@%2>;tag=%3").arg(UserLogin, FHostSip, FRndMyTag);
}

QString TSipMessenger::GetInfoAllow()
{
    return QStringLiteral("ACK, INVITE, BYE, CANCEL, REGISTER, REFER, INFO");
}

void TSipMessenger::StartRequest(TSipMsg &aMsg, const QString &aMethod, const QString &aUri, const QString &aBranch,
                                 const QString &aTo, const QString &aCallID, const TSipMsg *rMsg,
                                 const QString &aReferTo)
{
    // The request line comes first because AddAuthorization later reads the URI back from it.
    aMsg.Header = aMethod + QLatin1Char(' ') + aUri + QStringLiteral(" SIP/2.0");
    aMsg.AddTag(QStringLiteral("Via"), GetInfoVia(aBranch));
    aMsg.AddTag(QStringLiteral("Max-Forwards"), QStringLiteral("70"));
    aMsg.AddTag(QStringLiteral("Contact"), GetInfoContact());
    aMsg.AddTag(QStringLiteral("To"), aTo);
    if (!aReferTo.isEmpty())
        aMsg.AddTag(QStringLiteral("Refer-To"), QLatin1Char('<') + aReferTo + QLatin1Char('>'));
    aMsg.AddTag(QStringLiteral("From"), GetInfoFrom());
    aMsg.AddTag(QStringLiteral("Call-ID"), aCallID);
    aMsg.AddTag(QStringLiteral("User-Agent"), ProgName);
    // rMsg matters here only for CANCEL and ACK; any other method takes its own counter, even when
    // it repeats a challenged request.
    aMsg.AddTag(QStringLiteral("CSeq"), aMethod == QLatin1String("CANCEL") || aMethod == QLatin1String("ACK")
                                            ? InviteCSeq(aMethod, rMsg)
                                            : FSIPCommands.GetCommandStr(aMethod));
}

// Reusing the branch ties a CANCEL to the transaction of the INVITE it refers to. Without a
// reference message or a branch in its Via, a fresh value is used.
QString TSipMessenger::RefBranch(const TSipMsg *rMsg) const
{
    const QString branch = rMsg ? GetSipBranch(rMsg->GetTagValue(QStringLiteral("Via"))) : QString();
    return branch.isEmpty() ? NewSipTag() : branch;
}

QString TSipMessenger::RefCallID(const TSipMsg *rMsg) const
{
    const QString id = rMsg ? rMsg->GetTagValue(QStringLiteral("Call-ID")) : QString();
    return id.isEmpty() ? FRndCallID : id;
}

// A referenced INVITE with a CSeq gives its own number, so one numbered 7 yields "7 ACK" even if
// later INVITEs have moved the counter on. Otherwise the number is derived from the counter.
QString TSipMessenger::InviteCSeq(const QString &aMethod, const TSipMsg *rMsg)
{
    if (rMsg && rMsg->Method == kSipInvite && rMsg->GetTagNameIsExist(QStringLiteral("CSeq")))
        return QString::number(rMsg->MethodTimes) + QLatin1Char(' ') + aMethod;
    return FSIPCommands.GetCommandStr(aMethod);
}

// Does nothing unless rMsg is a 401 or 407 with the matching challenge header and a digest can be
// made from it; the request then stays without credentials. The digest is given the body, method
// and request URI, so these must be final before the call. aIndex is the position of the new
// header.
void TSipMessenger::AddAuthorization(const TSipMsg *rMsg, TSipMsg &aMsg, int aIndex)
{
    if (!rMsg || (rMsg->AnswerCode != 401 && rMsg->AnswerCode != 407))
        return;
    const bool proxy = rMsg->AnswerCode == 407;
    const TSipOneTag *challenge =
        rMsg->GetTagByName(proxy ? QStringLiteral("Proxy-Authenticate") : QStringLiteral("WWW-Authenticate"));
    if (!challenge)
        return;
    Integer attempt = 0;
    QString answer;
    if (!MakeDigestAuthorization(challenge->Content, UserLogin, UserPwd, attempt, answer, aMsg.Content.toUtf8(),
                                 aMsg.Method, ExtractWord(2, aMsg.Header), &FNonceCount))
        return;
    aMsg.InsertTag(aIndex, proxy ? QStringLiteral("Proxy-Authorization") : QStringLiteral("Authorization"), answer);
}

void TSipMessenger::FillREGISTER(const TSipMsg *rMsg, TSipMsg &newMsg)
{
    // The Call-ID stays the same from one REGISTER to the next until NewCallID runs, so the
    // registrar sees refreshes of one registration.
    StartRequest(newMsg, QStringLiteral("REGISTER"), QStringLiteral("sip:") + FHostSip, NewSipBranch(),
                 QStringLiteral("<sip:") + UserLogin + QLatin1Char('@') + FHostSip + QLatin1Char('>'), FRndCallID, rMsg);
    newMsg.AddTag(QStringLiteral("Expires"), QStringLiteral("124"));
    newMsg.AddTag(QStringLiteral("Allow"), GetInfoAllow());
    AddAuthorization(rMsg, newMsg, newMsg.TagCount());
}

void TSipMessenger::FillINVITE(const QString &aSipUser, const TSipMsg *rMsg, TSipMsg &newMsg, TSDPObj *aSdpObj)
{
    // The current Call-ID is used even when rMsg is given, so an INVITE repeated after a challenge
    // keeps its Call-ID, and a separate call needs NewCallID first.
    StartRequest(newMsg, kSipInvite, aSipUser, NewSipBranch(), QLatin1Char('<') + aSipUser + QLatin1Char('>'),
                 FRndCallID, rMsg);
    newMsg.AddTag(QStringLiteral("Allow"), GetInfoAllow());
    // The position is taken before the SDP is saved but used after it: the credentials land ahead
    // of whatever headers the SDP adds, while the digest still gets the finished body.
    const int authAt = newMsg.TagCount();
    if (aSdpObj)
        aSdpObj->SaveToMsg(newMsg);
    AddAuthorization(rMsg, newMsg, authAt);
}

void TSipMessenger::FillCANCEL(const QString &aSipUser, const TSipMsg *rMsg, TSipMsg &newMsg)
{
    StartRequest(newMsg, QStringLiteral("CANCEL"), aSipUser, RefBranch(rMsg),
                 QLatin1Char('<') + aSipUser + QLatin1Char('>'), RefCallID(rMsg), rMsg);
    newMsg.AddTag(QStringLiteral("Allow"), GetInfoAllow());
    AddAuthorization(rMsg, newMsg, newMsg.TagCount());
}

void TSipMessenger::FillINFO(const QString &aSipUser, const QString &aContent, const TSipMsg *rMsg, TSipMsg &newMsg)
{
    StartRequest(newMsg, QStringLiteral("INFO"), aSipUser, RefBranch(rMsg),
                 QLatin1Char('<') + aSipUser + QLatin1Char('>'), RefCallID(rMsg), rMsg);
    newMsg.AddTag(QStringLiteral("Allow"), GetInfoAllow());
    // As in FillINVITE, the credentials go in front of Content-Type but are computed once the
    // content is in place.
    const int authAt = newMsg.TagCount();
    newMsg.AddTag(QStringLiteral("Content-Type"), QStringLiteral("application/dtmf"));
    newMsg.AddToContent(aContent);
    AddAuthorization(rMsg, newMsg, authAt);
}

void TSipMessenger::FillBYE(const QString &aSipUser, const TSipMsg *rMsg, TSipMsg &newMsg)
{
    // A BYE is a transaction of its own and gets a new branch; only the Call-ID links it to the
    // call in rMsg.
    StartRequest(newMsg, QStringLiteral("BYE"), aSipUser, NewSipBranch(),
                 QLatin1Char('<') + aSipUser + QLatin1Char('>'), RefCallID(rMsg), rMsg);
    AddAuthorization(rMsg, newMsg, newMsg.TagCount());
    newMsg.AddTag(QStringLiteral("Reason"), QStringLiteral("User Hung Up"));
}

void TSipMessenger::FillREFER(const QString &aSipUser, const QString &aReferTo, const TSipMsg *rMsg, TSipMsg &newMsg)
{
    StartRequest(newMsg, QStringLiteral("REFER"), aSipUser, NewSipBranch(),
                 QLatin1Char('<') + aSipUser + QLatin1Char('>'), RefCallID(rMsg), rMsg, aReferTo);
    AddAuthorization(rMsg, newMsg, newMsg.TagCount());
}

void TSipMessenger::FillACK(const QString &aSipUser, const TSipMsg *rMsg, TSipMsg &newMsg)
{
    StartRequest(newMsg, QStringLiteral("ACK"), aSipUser, RefBranch(rMsg),
                 QLatin1Char('<') + aSipUser + QLatin1Char('>'), RefCallID(rMsg), rMsg);
    AddAuthorization(rMsg, newMsg, newMsg.TagCount());
}

// Works without a request too: rMsg may be null, and then an own Via, "Unknown" for To and From
// and the current Call-ID fill the gaps. To and From are copied as received, so no tag is added to
// To here.
void TSipMessenger::FillANSWER(Integer aCode, const TSipMsg *rMsg, TSipMsg &newMsg)
{
    newMsg.Header = QStringLiteral("SIP/2.0 ") + QString::number(aCode) + QLatin1Char(' ') + SipStatusText(aCode);
    // Every Via of the request, in order: the answer retraces the request's path.
    const QStringList vias = rMsg ? rMsg->GetTagValues(QStringLiteral("Via")) : QStringList();
    if (vias.isEmpty())
        newMsg.AddTag(QStringLiteral("Via"), GetInfoVia(NewSipBranch()));
    for (const QString &via : vias)
        newMsg.AddTag(QStringLiteral("Via"), via);
    // A dialog made by a 2xx to INVITE keeps the proxies that asked to stay on its route.
    if (rMsg && aCode >= 200 && aCode < 300 && rMsg->Method == kSipInvite)
        for (const QString &route : rMsg->GetTagValues(QStringLiteral("Record-Route")))
            newMsg.AddTag(QStringLiteral("Record-Route"), route);
    newMsg.AddTag(QStringLiteral("Max-Forwards"), QStringLiteral("70"));
    newMsg.AddTag(QStringLiteral("Contact"), GetInfoContact());
    newMsg.AddTag(QStringLiteral("To"), rMsg ? rMsg->GetTagValue(QStringLiteral("To"), QStringLiteral("Unknown"))
                                              : QStringLiteral("Unknown"));
    newMsg.AddTag(QStringLiteral("From"), rMsg ? rMsg->GetTagValue(QStringLiteral("From"), QStringLiteral("Unknown"))
                                                : QStringLiteral("Unknown"));
    newMsg.AddTag(QStringLiteral("Call-ID"), RefCallID(rMsg));
    // The CSeq is echoed with the request's number and method, so "3 INVITE" is answered with "3
    // INVITE"; the caller matches the answer by it. The own counters play no part.
    if (rMsg && rMsg->GetTagNameIsExist(QStringLiteral("CSeq")))
        newMsg.AddTag(QStringLiteral("CSeq"), QString::number(rMsg->MethodTimes) + QLatin1Char(' ') + rMsg->Method);
    newMsg.AddTag(QStringLiteral("User-Agent"), ProgName);
}

void TSipMessenger::SendANSWER(Integer aCode, const TSipMsg *rMsg, TSDPObj *aSdpObj)
{
    TSipMsg answer;
    FillANSWER(aCode, rMsg, answer);
    if (aSdpObj)
        aSdpObj->SaveToMsg(answer);
    // The call is virtual, so in TSIPvoip the answer passes through the agent's override. The
    // result is dropped: a failed send is not reported to the caller.
    SendPreparedMsg(answer);
}

bool TSipMessenger::SendPreparedMsg(TSipMsg &aMsg)
{
    try {
        // With the socket inactive nothing is counted and no event is raised, so the next request
        // filled for this method gets the same number.
        if (!FSIPUDP.Active()) {
            LogMsg(QStringLiteral("UDP not Active \"") + aMsg.Header + QLatin1Char('"'));
            return false;
        }
        const bool sent = FSIPUDP.SendStr(aMsg.GenerateUtf8Msg());
        if (OnSIPMsgSending)
            OnSIPMsgSending(aMsg);
        // The counter moves on even when SendStr returned false, and only after OnSIPMsgSending,
        // whose handlers still see the number of the message being sent.
        FSIPCommands.IncUserCount(aMsg.Method);
        return sent;
    } catch (...) {
        // Exceptions end here, those of the event handlers included; the caller sees only false.
        LogException(QStringLiteral("SendPreparedMsg"), std::current_exception());
        return false;
    }
}

void TSipMessenger::LogMsg(const QString &aText)
{
    Log(aText, 0, LogClassOf<TSipLogObject>());
    if (OnLogMsg)
        OnLogMsg(aText);
}
