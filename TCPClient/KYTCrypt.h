#pragma once
// The session cipher and the server-key wrapper of the logon: RC4 with one key stream per
// direction, and RSA with PKCS#1 v1.5 padding over a 1024-bit key whose public exponent is
// 65535. The primitives come from libcrypto (platform/Crypto.h).
#include "platform/Component.h"
#include "platform/Crypto.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>

// The server's key on the wire: a 1024-bit modulus, 128 bytes big-endian.
constexpr int KYT_RSA_MODULUS_SIZE = 128;
constexpr unsigned long KYT_RSA_PUBLIC_EXPONENT = 65535;
constexpr int KYT_SESSION_KEY_SIZE = 16;

class TRC4crypt : public TComponent
{
public:
    explicit TRC4crypt(TComponent *AOwner = nullptr);
    ~TRC4crypt() override;

    // Starts both directions from the beginning of Key's key stream.
    void ApplyKey();
    // Enciphers Count bytes with the send stream, continuing it; Source may equal Dest.
    void Encrypt(const void *Source, void *Dest, size_t Count);
    void EncryptEx(const void *Source, void *Dest, size_t Count) { Encrypt(Source, Dest, Count); }
    // Deciphers with the receive stream, continuing it.
    void Decrypt(const void *Source, void *Dest, size_t Count);
    void DecryptEx(const void *Source, void *Dest, size_t Count) { Decrypt(Source, Dest, Count); }
    // A new session key from the cryptographic random source; forgets the handle and
    // applies the key.
    void GenerateKey();

    std::array<Byte, KYT_SESSION_KEY_SIZE> Key{};
    // Handle of the session key as the server gave it; 0 = none.
    Integer Hsk = 0;

private:
    TRc4Stream EncryptKey;
    TRc4Stream DecryptKey;
};

class TRSAcrypt : public TComponent
{
public:
    explicit TRSAcrypt(TComponent *AOwner = nullptr);

    // Loads the server's public key: the modulus from the first 128 bytes of aBuf,
    // exponent 65535. False (no key) when aBuf is shorter or the key is unusable.
    bool LoadShortPublic(const QByteArray &aBuf);
    // PKCS#1 v1.5 encryption with the public key; raises ECryptoError without a key.
    QByteArray PublicEncrypt(const QByteArray &aSource) const;
    QByteArray PrivateDecrypt(const QByteArray &aSource) const;
    // A new key pair with public exponent 65535.
    void GenerateKey(int aBits);
    // The bare big-endian modulus, left-padded with zeros to the key's size.
    QByteArray SaveShortPublic() const;
    bool isPublicSet() const { return FKey.HasKey(); }
    bool isPrivateSet() const { return FKey.HasPrivate(); }

private:
    TRsaKey FKey;
};

// The fingerprint by which a server key can be pinned in the settings: the SHA-256 of the
// 128 modulus bytes as sent, in lower-case hexadecimal.
QString KYTServerKeyFingerprint(const QByteArray &aModulus);
