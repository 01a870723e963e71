/*
 * Carries out one logon exchange: greeting, login request, then agreement on a session key, with
 * the password proved in that last step. RunStep reads the greeting, sends the request and offers
 * a key handle or -1; the server's answer then picks LogonByHandle or LogonByPublicKey. Both work
 * on the client's own cipher object, so the key and handle they leave there outlast the job. Sends
 * and reads must keep their order, since each answer decides what goes out next. An unexpected
 * answer goes to CheckAnswerCmd, other refusals to ReceiveUserError, and either one ends the step.
 */
#include "TCPClient/AuthJob.h"

#include "SDK/Log.h"
#include "TCPClient/IdBaseClient.h"

#include <openssl/crypto.h>

#include <QtEndian>

#include <cstring>

namespace {

// Wipes secrets that lived on the stack or in a byte array.
void Wipe(void *aData, size_t aSize)
{
    OPENSSL_cleanse(aData, aSize);
}

Cardinal WordAt(const Byte *aData, int aIndex)
{
    return qFromLittleEndian<quint32>(aData + 4 * aIndex);
}

} // namespace

std::array<Byte, KYT_PASSWORD_BLOCK_SIZE> MakePasswordBlock(const QByteArray &aPassword)
{
    std::array<Byte, KYT_PASSWORD_BLOCK_SIZE> block{};
    // A 5-byte password is followed by 27 zero bytes; of a 40-byte one the last 8 bytes are
    // dropped.
    std::memcpy(block.data(), aPassword.constData(), std::min<size_t>(block.size(), static_cast<size_t>(aPassword.size())));
    return block;
}

TAuthJob::TAuthJob(TJobNotifyEvent aOnJobDone) : TJob(std::move(aOnJobDone)), FRSACrypt(std::make_unique<TRSAcrypt>()) {}

TAuthJob::~TAuthJob()
{
    if (!UserPwd.isEmpty())
        Wipe(UserPwd.data(), static_cast<size_t>(UserPwd.size()));
}

void TAuthJob::RunStep(TIdBaseClient *aClient)
{
    TJob::RunStep(aClient);
    // A server that stays silent for HelloTimeOutMs ends the logon with ueTimeOut before the first
    // read is tried.
    if (!aClient->WaitForCanRead(aClient->HelloTimeOutMs)) {
        ReceiveUserError(ueTimeOut);
        return;
    }
    // True from CheckAnswerCmd means the answer was not the expected one, so the step stops here.
    if (CheckAnswerCmd(aClient, aClient->RcvCmd(), cmdHello))
        return;

    // Five little-endian words, of which the last three (bytes 8 to 19) let the client decide
    // whether to go on; its refusal is reported as ueUserAborted.
    Byte hello[20];
    aClient->RcvBuf(hello, sizeof hello, Description);
    if (!aClient->CanLoginAfterHelloRcv(WordAt(hello, 2), WordAt(hello, 3), WordAt(hello, 4))) {
        ReceiveUserError(ueUserAborted);
        return;
    }

    Byte request[12];
    qToLittleEndian<quint32>(static_cast<quint32>(aClient->Protocol()), request);
    qToLittleEndian<quint32>(UserID, request + 4);
    qToLittleEndian<quint32>(Version, request + 8);
    aClient->SendBuf(request, sizeof request);
    if (CheckAnswerCmd(aClient, aClient->RcvCmd(), cmdOK))
        return;

    std::array<Byte, KYT_PASSWORD_BLOCK_SIZE> block = MakePasswordBlock(UserPwd);
    try {
        const Integer handle = OfferKeyHandle ? aClient->CryptObj().Hsk : 0;
        Byte handleBytes[4];
        // A handle of 0 means there is none and goes out as -1, so the server gets four bytes
        // either way.
        qToLittleEndian<qint32>(handle != 0 ? handle : -1, handleBytes);
        aClient->SendBuf(handleBytes, sizeof handleBytes);
        const Byte answer = aClient->RcvCmd();
        if (answer == cmdOK && handle != 0)
            LogonByHandle(aClient, block);
        else if (answer == cmdPublicKey)
            LogonByPublicKey(aClient, block);
        else
            // Without a handle offered only a public key can come.
            CheckAnswerCmd(aClient, answer, handle != 0 ? cmdOK : cmdPublicKey);
    } catch (...) {
        // The block holds the password in plain form, so it is wiped on this path as well as after
        // a normal return.
        Wipe(block.data(), block.size());
        throw;
    }
    Wipe(block.data(), block.size());
}

void TAuthJob::LogonByHandle(TIdBaseClient *aClient, const std::array<Byte, KYT_PASSWORD_BLOCK_SIZE> &aBlock)
{
    // The server still knows our key: prove the password under it.
    TRC4crypt &crypt = aClient->CryptObj();
    // Both ends must start the key stream at the same point, so the key is applied afresh before
    // the block is enciphered.
    crypt.ApplyKey();
    std::array<Byte, KYT_PASSWORD_BLOCK_SIZE> enciphered;
    crypt.Encrypt(aBlock.data(), enciphered.data(), enciphered.size());
    aClient->SendBuf(enciphered.data(), enciphered.size());
    const Byte answer = aClient->RcvCmd();
    if (answer == cmdNewSK) {
        Byte fresh[KYT_SESSION_KEY_SIZE + 4];
        aClient->RcvBuf(fresh, sizeof fresh, Description);
        // The 20 bytes (16 of key, 4 of handle) are enciphered under the old key from the start of
        // its stream, hence the restart before deciphering. Only then may the new key replace the
        // old one.
        crypt.ApplyKey();
        crypt.Decrypt(fresh, fresh, sizeof fresh);
        std::memcpy(crypt.Key.data(), fresh, KYT_SESSION_KEY_SIZE);
        crypt.Hsk = qFromLittleEndian<qint32>(fresh + KYT_SESSION_KEY_SIZE);
        Wipe(fresh, sizeof fresh);
        crypt.ApplyKey();
        return;
    }
    // The password block used up 32 bytes of the stream; applying the key again rewinds it for the
    // session's traffic.
    if (!CheckAnswerCmd(aClient, answer, cmdOK))
        crypt.ApplyKey();
}

void TAuthJob::LogonByPublicKey(TIdBaseClient *aClient, const std::array<Byte, KYT_PASSWORD_BLOCK_SIZE> &aBlock)
{
    const Cardinal length = aClient->RcvInt(Description);
    // The length comes from the server, so it is checked before the buffer is allocated. Widening
    // it to Int64 keeps values above 2^31 from turning negative.
    if (static_cast<Int64>(length) > GetKYTMaxSizedBuf())
        throw EKYTFormatError(QStringLiteral("Server key of %1 bytes exceeds the limit").arg(length));
    QByteArray keyBytes(static_cast<qsizetype>(length), Qt::Uninitialized);
    aClient->RcvBuf(keyBytes.data(), length, Description);
    // Only a full 1024-bit key is accepted: anything shorter cannot carry the key block.
    if (!FRSACrypt->LoadShortPublic(keyBytes)) {
        Log(QStringLiteral("TAuthJob: the server's public key is refused (") + QString::number(length)
            + QStringLiteral(" bytes)"));
        ReceiveUserError(ueWrongFormat);
        return;
    }
    const QString fingerprint = KYTServerKeyFingerprint(keyBytes.left(KYT_RSA_MODULUS_SIZE));
    // The pin is compared before a block is enciphered for this key. Without a pin the fingerprint
    // is only logged and the logon goes on.
    if (!ServerKeyPin.isEmpty()) {
        if (fingerprint.compare(ServerKeyPin.trimmed(), Qt::CaseInsensitive) != 0) {
            Log(QStringLiteral("TAuthJob: the server's public key ") + fingerprint
                + QStringLiteral(" does not match the pinned key"));
            ReceiveUserError(ueServerKeyMismatch);
            return;
        }
    } else {
        Log(QStringLiteral("TAuthJob: server key fingerprint ") + fingerprint);
    }

    TRC4crypt &crypt = aClient->CryptObj();
    Byte answer;
    int keysOffered = 0;
    do {
        // Checked before a new key is made: after four answers of cmdInvalidSK the fifth pass ends
        // the logon and sends nothing.
        if (keysOffered == KYT_MAX_SESSION_KEYS) {
            // The user sees the failure with its class, code and text, as every other.
            Log(QStringLiteral("TAuthJob: the server refused %1 session keys in a row").arg(keysOffered));
            ReceiveUserError(ueKeysRefused);
            return;
        }
        ++keysOffered;
        crypt.GenerateKey();
        // The 32-byte password block comes first and the 16-byte session key after it, 48 bytes in
        // all.
        QByteArray plain(reinterpret_cast<const char *>(aBlock.data()), static_cast<qsizetype>(aBlock.size()));
        plain.append(reinterpret_cast<const char *>(crypt.Key.data()), KYT_SESSION_KEY_SIZE);
        QByteArray cipher;
        try {
            cipher = FRSACrypt->PublicEncrypt(plain);
        } catch (...) {
            Wipe(plain.data(), static_cast<size_t>(plain.size()));
            throw;
        }
        Wipe(plain.data(), static_cast<size_t>(plain.size()));
        QByteArray out(4, Qt::Uninitialized);
        qToLittleEndian<quint32>(static_cast<quint32>(cipher.size()), out.data());
        out += cipher;
        aClient->SendBuf(out.constData(), static_cast<size_t>(out.size()));
        answer = aClient->RcvCmd();
    } while (answer == cmdInvalidSK);

    if (answer == cmdHSK) {
        // The handle is read before the key is applied; the key stream starts with what follows
        // it.
        crypt.Hsk = static_cast<Integer>(aClient->RcvInt(Description));
        crypt.ApplyKey();
        return;
    }
    CheckAnswerCmd(aClient, answer, cmdHSK);
}
