#pragma once
// The logon: the server greets, the client names its protocol, user and version, and both
// agree on a 16-byte RC4 session key, either by the handle of the key this connection
// agreed on before or by a fresh key sent under the server's RSA key together with the
// block that proves the password. From then on both directions are RC4-enciphered.
#include "TCPClient/KYTCrypt.h"
#include "TCPClient/KYTJobs.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>

constexpr int KYT_PASSWORD_BLOCK_SIZE = 32;
// Session keys offered under the server's RSA key in one logon: a server that refuses them
// all (cmdInvalidSK) fails the logon instead of keeping the client in the loop.
constexpr int KYT_MAX_SESSION_KEYS = 4;

// The 32-byte block that proves the password: its first 32 bytes, zero-padded.
std::array<Byte, KYT_PASSWORD_BLOCK_SIZE> MakePasswordBlock(const QByteArray &aPassword);

class TAuthJob : public TJob
{
public:
    explicit TAuthJob(TJobNotifyEvent aOnJobDone = nullptr);
    ~TAuthJob() override;

    void RunStep(TIdBaseClient *aClient) override;

    Cardinal UserID = 0;
    QByteArray UserPwd;
    Cardinal Version = 0;
    // When not empty, the fingerprint (KYTServerKeyFingerprint) that the server's public key
    // must have; another key is refused before the password block leaves the client.
    QString ServerKeyPin;
    // Whether the handle of the key of an earlier session is offered. A logon by handle
    // starts both RC4 streams of that key again from the beginning, so the password block
    // would be enciphered with key stream bytes that already enciphered the earlier
    // session's first (largely predictable) bytes: anyone who recorded both can XOR the
    // password out. The program therefore always asks for a fresh key (-1); the handle
    // branch stays for servers that rotate keys with cmdNewSK.
    bool OfferKeyHandle = false;

private:
    void LogonByHandle(TIdBaseClient *aClient, const std::array<Byte, KYT_PASSWORD_BLOCK_SIZE> &aBlock);
    void LogonByPublicKey(TIdBaseClient *aClient, const std::array<Byte, KYT_PASSWORD_BLOCK_SIZE> &aBlock);

    std::unique_ptr<TRSAcrypt> FRSACrypt;
};
