#pragma once
// A SIP registrar and stateless proxy on loopback UDP, for the phone's tests. REGISTER is
// challenged with a digest (realm "kyt", no qop) and accepted when the response matches the
// user's password: a peer named by AddPeer has its own; any other user id authenticates with
// the web session id of a live session of that user on the test server (asked through
// WebSessionsOf). Every other request goes to the binding of its Request-URI's user (or the
// binding at its address), with a Via of ours on top and, on INVITE, our Record-Route;
// responses lose our Via and go to the next one's address (Vias that share one line,
// comma-joined, count one by one). A user without binding gets 404.
// One thread reads the socket; Stop ends it.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kyttest {

class TTestSipServer
{
public:
    TTestSipServer();
    ~TTestSipServer();
    TTestSipServer(const TTestSipServer &) = delete;
    TTestSipServer &operator=(const TTestSipServer &) = delete;

    // Port 0 picks a free one. False with aError on failure.
    bool Start(uint16_t aPort = 0, QString *aError = nullptr);
    void Stop();
    uint16_t Port() const { return FPort; }

    void AddPeer(const QString &aUser, const QString &aPassword);
    // A user reached at a fixed address, as if registered there (for a peer that does not
    // register, such as sipp as the called side).
    void AddBinding(const QString &aUser, const QString &aHost, uint16_t aPort);
    // The web session ids of the live sessions of a user id.
    std::function<std::vector<uint32_t>(uint32_t)> WebSessionsOf;

    // Whether a user is registered now, and the final codes this server or a peer sent
    // back to the INVITEs that passed it (in order).
    bool Registered(const QString &aUser) const;
    std::vector<int> InviteAnswers() const;
    // The bodies of the INFO requests that passed (DTMF), in order.
    std::vector<QByteArray> InfoBodies() const;
    // The Refer-To of every REFER that passed, in order.
    QStringList ReferTargets() const;
    // The final codes a peer sent back to those REFERs (in order): once one is here, the
    // peer has taken the REFER in hand and started whatever call it starts for it.
    std::vector<int> ReferAnswers() const;
    int FailedAuthentications() const { return FFailedAuth.load(); }

private:
    struct TBinding
    {
        QString Host;
        uint16_t Port = 0;
    };
    void Run();
    void Handle(const QByteArray &aData, const QString &aFromHost, uint16_t aFromPort);
    void HandleRegister(const QByteArray &aData, const QString &aFromHost, uint16_t aFromPort);
    void ForwardRequest(const QByteArray &aData, const QString &aFromHost, uint16_t aFromPort);
    void ForwardResponse(const QByteArray &aData);
    bool CheckAuth(const QByteArray &aData, const QString &aUser) const;
    void Reply(const QByteArray &aRequest, int aCode, const QString &aText, const QString &aExtra, const QString &aHost,
               uint16_t aPort);
    void SendTo(const QByteArray &aData, const QString &aHost, uint16_t aPort);

    int FFd = -1;
    int FStopFd = -1;
    uint16_t FPort = 0;
    std::thread FThread;
    mutable std::mutex FLock;
    std::map<QString, QString> FPeers;
    std::map<QString, TBinding> FBindings;
    std::vector<int> FInviteAnswers;
    std::vector<QByteArray> FInfoBodies;
    QStringList FReferTargets;
    std::vector<int> FReferAnswers;
    std::atomic<int> FFailedAuth{0};
    QString FNonce;
    unsigned FBranchCount = 0;
};

class TKytTestServer;
// Users without a peer password authenticate with their live sessions on aServer.
void AttachSipToServer(TTestSipServer &aSip, TKytTestServer &aServer);

} // namespace kyttest
