#pragma once
// Opening a tunnel through an HTTP proxy with a CONNECT request, answering the proxy's
// authentication challenge with Basic credentials, or with a Digest answer that the caller
// computes.
//
// Every try goes over a fresh connection to the proxy (the request is HTTP/1.0, after which
// a proxy closes the connection once it has answered a refusal). On success the client is
// left connected, and everything after the proxy's answer is the target's data.
#include "platform/Events.h"
#include "platform/TcpClient.h"

#include <QString>

#include <functional>

// The proxy refused the tunnel, or did not speak HTTP.
class EHttpProxyError : public ETcpClientError
{
public:
    // aStatus: the proxy's status code; 0 when its answer was unusable.
    EHttpProxyError(int aStatus, const QString &aMessage) : ETcpClientError(aMessage), FStatus(aStatus) {}
    int Status() const { return FStatus; }

private:
    int FStatus;
};

struct THttpProxySettings
{
    QString Host;
    quint16 Port = 0;
    // Answer authentication challenges; needs both a user and a password.
    bool UseAuth = false;
    QString User;
    QString Password;
};

// Builds the Proxy-Authorization value for a Digest challenge: aChallenge is the value of
// one Proxy-Authenticate field whose scheme is Digest; aAttempt counts the authorised tries
// made so far (the builder may lower it for a stale nonce). Returns false, leaving aAnswer
// empty, when it will not answer.
using TProxyDigestAuthorizer =
    std::function<bool(const QString &aChallenge, const QString &aUser, const QString &aPassword,
                       const QString &aMethod, const QString &aUri, int &aAttempt, QString &aAnswer)>;

struct THttpTunnelRequest
{
    THttpProxySettings Proxy;
    QString TargetHost;
    quint16 TargetPort = 0;
    // Names the server in the log lines.
    QString ServerName;
    // Without one, Digest challenges are passed over.
    TProxyDigestAuthorizer DigestAuthorizer;
    // Receives the log lines of the exchange. Credentials never appear in them.
    TEvent<const QString &> OnLog;
};

// Connects aClient to the proxy (with its local binding and connect time-out; each wait for
// the proxy's answer is limited by the same time-out) and asks for a tunnel to the target.
// Returns 200 when the tunnel is open, or 407 when the proxy wants authentication and the
// settings give no user and password. Raises EHttpProxyError ("407 Proxy Authentication
// Required" when the credentials were refused) or the client's errors. Whenever it does not
// return 200 the client is left disconnected.
int OpenHttpProxyTunnel(TIdTCPClient &aClient, const THttpTunnelRequest &aRequest);

// The Basic value for a challenge: "Basic " + Base64 of user (without ":") + ":" + password
// in the local 8-bit encoding, followed by the challenge's realm="..." part when it has one.
QString MakeBasicProxyAuthorization(const QString &aChallenge, const QString &aUser, const QString &aPassword);
