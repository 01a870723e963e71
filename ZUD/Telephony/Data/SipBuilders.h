#pragma once
// What the softphone's SIP user agent writes and how it sends it: the identity (login,
// display name, server, ports, own tag), the per-method CSeq counters, one builder per
// request and one for answers (with the digest authorization when a 401 or 407 is
// answered), and the signalling socket every message leaves through. The user agent
// derives from this and adds the jobs, timers and registration.
//
// Main thread.
#include "TCPClient/HttpHeader.h"
#include "ZUD/Telephony/Data/SipMessages.h"
#include "ZUD/Telephony/Data/UDPClient.h"
#include "platform/Events.h"

#include <QString>

#include <memory>
#include <vector>

// Key of the side log "sip.log".
class TSipLogObject {};

class TSIPCommandRec
{
public:
    QString Name;
    Cardinal userID = 1;
};

// The number the next request of each method gets, from 1, never reset.
class TSIPCommands
{
public:
    TSIPCommandRec *GetCommandByName(const QString &aName);
    TSIPCommandRec *GetCommandRecByIndex(int aIndex) const;
    int Count() const { return static_cast<int>(FList.size()); }
    // "<number> <name>"; CANCEL and ACK take the number of the INVITE sent last.
    QString GetCommandStr(const QString &aName);
    void IncUserCount(const QString &aName);

private:
    std::vector<std::unique_ptr<TSIPCommandRec>> FList;
};

class TSipMessenger
{
public:
    TSipMessenger();
    virtual ~TSipMessenger();
    TSipMessenger(const TSipMessenger &) = delete;
    TSipMessenger &operator=(const TSipMessenger &) = delete;

    QString UserLogin;
    QString UserPwd;
    // The display name; reads as the login when none is set.
    QString UserName() const { return FUserName.isEmpty() ? UserLogin : FUserName; }
    void SetUserName(const QString &aName) { FUserName = aName; }
    QString HostSip() const { return FHostSip; }
    // A new server also gives a new fallback Call-ID.
    void SetHostSip(const QString &aHost);
    Integer PortSip = 5060;
    // The server as the host part of an address others dial (a transfer's target): its host,
    // with its port unless that is 5060.
    QString HostPortSip() const;
    Integer PortUser = 5063;
    QString ProgName;
    // The local address written into Via and Contact; when empty, the address of the route
    // to the server.
    QString LocalAddress;
    QString LocalIP();
    // A fallback Call-ID for a new outgoing call: a new tag, "@" and the server.
    void NewCallID();

    QString GetInfoVia(const QString &aBranch);
    QString GetInfoContact();
    QString GetInfoFrom() const;
    static QString GetInfoAllow();

    // aSipUser is the request URI; rMsg the message the new one refers to (an answer with a
    // challenge, the pending INVITE, the request answered), or nullptr.
    void FillREGISTER(const TSipMsg *rMsg, TSipMsg &newMsg);
    void FillINVITE(const QString &aSipUser, const TSipMsg *rMsg, TSipMsg &newMsg, TSDPObj *aSdpObj);
    void FillCANCEL(const QString &aSipUser, const TSipMsg *rMsg, TSipMsg &newMsg);
    void FillINFO(const QString &aSipUser, const QString &aContent, const TSipMsg *rMsg, TSipMsg &newMsg);
    void FillBYE(const QString &aSipUser, const TSipMsg *rMsg, TSipMsg &newMsg);
    void FillREFER(const QString &aSipUser, const QString &aReferTo, const TSipMsg *rMsg, TSipMsg &newMsg);
    void FillACK(const QString &aSipUser, const TSipMsg *rMsg, TSipMsg &newMsg);
    void FillANSWER(Integer aCode, const TSipMsg *rMsg, TSipMsg &newMsg);
    // Builds an answer, with the description as its body when one is given, and sends it
    // once.
    void SendANSWER(Integer aCode, const TSipMsg *rMsg, TSDPObj *aSdpObj);

    // Sends one message to the server. On the open socket: the bytes go out, OnSIPMsgSending
    // is raised and the CSeq counter of its method advances, whatever the send reports. On
    // a closed one: logged to "sip.log". Returns whether the bytes went out.
    virtual bool SendPreparedMsg(TSipMsg &aMsg);
    // One line to "sip.log" and OnLogMsg.
    void LogMsg(const QString &aText);

    TSIPCommands &SIPCommands() { return FSIPCommands; }
    TUDPClient &SipSocket() { return FSIPUDP; }
    QString RndMyTag() const { return FRndMyTag; }
    QString RndCallID() const { return FRndCallID; }

    TEvent<const TSipMsg &> OnSIPMsgSending;
    TEvent<const QString &> OnLogMsg;

protected:
    QString FRndMyTag;
    QString FRndCallID;

private:
    // Request line and the header lines every request starts with, up to CSeq.
    void StartRequest(TSipMsg &aMsg, const QString &aMethod, const QString &aUri, const QString &aBranch,
                      const QString &aTo, const QString &aCallID, const TSipMsg *rMsg,
                      const QString &aReferTo = QString());
    QString RefBranch(const TSipMsg *rMsg) const;
    QString RefCallID(const TSipMsg *rMsg) const;
    // CANCEL and ACK belong to the INVITE they refer to, whatever the counters say.
    QString InviteCSeq(const QString &aMethod, const TSipMsg *rMsg);
    // Inserts the authorization answering rMsg's challenge at aIndex, over the final body.
    void AddAuthorization(const TSipMsg *rMsg, TSipMsg &aMsg, int aIndex);

    QString FUserName;
    QString FHostSip;
    QString FLocalIPHost;
    QString FLocalIPValue;
    TSIPCommands FSIPCommands;
    TDigestNonceCount FNonceCount;
    TUDPClient FSIPUDP;
};
