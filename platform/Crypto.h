#pragma once
// Cryptographic primitives over OpenSSL's libcrypto, as far as the server protocol, the
// proxy authentication and the password hash use them: an RC4 key stream, RSA with
// PKCS#1 v1.5 padding, MD5, SHA-256 and random bytes from the system's secure source.
// Every failure raises ECryptoError with OpenSSL's own error text.
#include "platform/SysUtils.h"

#include <QByteArray>

#include <cstddef>
#include <memory>
#include <utility>

class ECryptoError : public Exception
{
public:
    using Exception::Exception;
};

// The text of OpenSSL's most recent errors in this thread (the queue is emptied), or
// aFallback when OpenSSL recorded none.
QString TakeOpenSSLErrorText(const QString &aFallback);

// Fills aBuf with aCount bytes from the cryptographic random source; raises on failure.
void RandomBytes(void *aBuf, size_t aCount);
QByteArray RandomBytes(int aCount);

// Digests of a byte string.
QByteArray Md5(const QByteArray &aData);
QByteArray Sha256(const QByteArray &aData);

// Detached signatures of a byte string (an update package): made with a private key (PEM,
// Ed25519 signs the bytes themselves, RSA and EC keys their SHA-256), checked with the
// public key (PEM). The check answers false for a bad key, a bad signature or other bytes;
// it never raises. A new Ed25519 pair, PEM private then public, for tests and tools.
QByteArray SignDetached(const QByteArray &aData, const QByteArray &aPrivateKeyPem);
bool VerifyDetachedSignature(const QByteArray &aData, const QByteArray &aSignature, const QByteArray &aPublicKeyPem);
std::pair<QByteArray, QByteArray> MakeEd25519KeyPair();

// One RC4 key stream. Each Apply continues the stream where the last call stopped.
class TRc4Stream
{
public:
    TRc4Stream();
    ~TRc4Stream();
    TRc4Stream(const TRc4Stream &) = delete;
    TRc4Stream &operator=(const TRc4Stream &) = delete;

    // Starts the stream from the beginning of aKey's key stream.
    void SetKey(const void *aKey, size_t aKeyLen);
    // XORs aCount bytes with the next key stream bytes; aSource and aDest may be the same.
    void Apply(const void *aSource, void *aDest, size_t aCount);

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

// An RSA key: a public key built from a big-endian modulus and exponent, or a generated
// key pair. Encryption and decryption use PKCS#1 v1.5 padding.
class TRsaKey
{
public:
    TRsaKey();
    ~TRsaKey();
    TRsaKey(const TRsaKey &) = delete;
    TRsaKey &operator=(const TRsaKey &) = delete;

    // Replaces the key by the public key (aModulus, aExponent), both big-endian bytes.
    void SetPublic(const QByteArray &aModulus, const QByteArray &aExponent);
    // Replaces the key by a new key pair of aBits bits with the given public exponent.
    void Generate(int aBits, unsigned long aPublicExponent);
    void Clear();

    bool HasKey() const;
    bool HasPrivate() const;
    // The modulus as big-endian bytes without leading zeros; empty without a key.
    QByteArray Modulus() const;
    // Size of the modulus in bytes (the size of every ciphertext); 0 without a key.
    int Size() const;

    QByteArray PublicEncrypt(const QByteArray &aPlain) const;
    QByteArray PrivateDecrypt(const QByteArray &aCipher) const;

private:
    struct TState;
    std::unique_ptr<TState> FState;
};
