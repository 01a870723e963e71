/*
 * Wraps libcrypto for digests, random bytes, detached signatures, an RC4 key stream and RSA keys.
 * The two classes keep their OpenSSL state behind a private TState, and smart pointers with small
 * deleters release most temporary OpenSSL objects, also when an exception is thrown. Failures
 * gather OpenSSL's per-thread error queue into the text of an ECryptoError; signature checking
 * instead answers false and empties the queue. The RSA and signing operations call OpenSSL twice,
 * first for the output size and then for the output itself.
 */
#include "platform/Crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rc4.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <climits>

// ERR_get_error removes the oldest entry at each call, so the loop joins the errors in the order
// they arose and leaves the queue empty for the next operation.
QString TakeOpenSSLErrorText(const QString &aFallback)
{
    QString text;
    unsigned long code;
    while ((code = ERR_get_error()) != 0) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        text += QString::fromLatin1(buf);
    }
    return text.isEmpty() ? aFallback : text;
}

namespace {

// The text "<aWhat> failed" shows only when OpenSSL queued no error of its own.
[[noreturn]] void RaiseCrypto(const char *aWhat)
{
    throw ECryptoError(TakeOpenSSLErrorText(QString::fromLatin1(aWhat) + QStringLiteral(" failed")));
}

// With this deleter a BIGNUM is freed on every way out of a function, including a throw from
// RaiseCrypto.
struct TBnFree
{
    void operator()(BIGNUM *p) const { BN_free(p); }
};
using TBnPtr = std::unique_ptr<BIGNUM, TBnFree>;

struct TCtxFree
{
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
};
using TCtxPtr = std::unique_ptr<EVP_PKEY_CTX, TCtxFree>;

// A null aMd, meaning the algorithm could not be had, is treated like a failed digest. EVP_Digest
// sets len to the real digest length, for example 16 for MD5 and 32 for SHA-256, and only that
// part of the buffer is returned.
QByteArray Digest(const EVP_MD *aMd, const QByteArray &aData, const char *aName)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!aMd || EVP_Digest(aData.constData(), static_cast<size_t>(aData.size()), out, &len, aMd, nullptr) != 1)
        RaiseCrypto(aName);
    return QByteArray(reinterpret_cast<const char *>(out), static_cast<int>(len));
}

} // namespace

void RandomBytes(void *aBuf, size_t aCount)
{
    auto *p = static_cast<unsigned char *>(aBuf);
    while (aCount > 0) {
        // RAND_bytes takes an int count, so a request above INT_MAX is filled in several pieces.
        const int chunk = aCount > INT_MAX ? INT_MAX : static_cast<int>(aCount);
        if (RAND_bytes(p, chunk) != 1)
            RaiseCrypto("RAND_bytes");
        p += chunk;
        aCount -= static_cast<size_t>(chunk);
    }
}

QByteArray RandomBytes(int aCount)
{
    // A negative count is treated as 0 and gives an empty array.
    QByteArray result(aCount < 0 ? 0 : aCount, Qt::Uninitialized);
    RandomBytes(result.data(), static_cast<size_t>(result.size()));
    return result;
}

QByteArray Md5(const QByteArray &aData)
{
    return Digest(EVP_md5(), aData, "MD5");
}

QByteArray Sha256(const QByteArray &aData)
{
    return Digest(EVP_sha256(), aData, "SHA-256");
}

namespace {

struct TPKeyFree
{
    void operator()(EVP_PKEY *aKey) const { EVP_PKEY_free(aKey); }
};
struct TMdCtxFree
{
    void operator()(EVP_MD_CTX *aCtx) const { EVP_MD_CTX_free(aCtx); }
};
struct TBioFree
{
    void operator()(BIO *aBio) const { BIO_free(aBio); }
};
using TPKeyPtr = std::unique_ptr<EVP_PKEY, TPKeyFree>;

// Gives null when the text holds no readable key of the wanted kind. OpenSSL's errors stay queued,
// so the caller must either take them for its message, as SignDetached does, or clear them, as
// VerifyDetachedSignature does.
TPKeyPtr ReadPemKey(const QByteArray &aPem, bool aPrivate)
{
    // The BIO reads aPem's bytes in place, so aPem must outlive it.
    std::unique_ptr<BIO, TBioFree> bio(BIO_new_mem_buf(aPem.constData(), static_cast<int>(aPem.size())));
    if (!bio)
        return nullptr;
    return TPKeyPtr(aPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                             : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

// Ed25519 signs the message itself; the other kinds of key sign its SHA-256.
const EVP_MD *SignatureDigestFor(EVP_PKEY *aKey)
{
    // OpenSSL requires a null digest for Ed25519. Signing and checking both choose through this
    // function, so they cannot disagree.
    return EVP_PKEY_get_id(aKey) == EVP_PKEY_ED25519 ? nullptr : EVP_sha256();
}

QByteArray WriteKeyPem(EVP_PKEY *aKey, bool aPrivate)
{
    std::unique_ptr<BIO, TBioFree> bio(BIO_new(BIO_s_mem()));
    // The null cipher and password arguments write the private key unencrypted.
    const int ok = aPrivate ? PEM_write_bio_PrivateKey(bio.get(), aKey, nullptr, nullptr, 0, nullptr, nullptr)
                            : PEM_write_bio_PUBKEY(bio.get(), aKey);
    if (ok != 1)
        throw ECryptoError(TakeOpenSSLErrorText(QStringLiteral("PEM write failed")));
    char *data = nullptr;
    // data points into the BIO's own buffer, so the bytes are copied into the result before bio is
    // destroyed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<int>(size));
}

} // namespace

QByteArray SignDetached(const QByteArray &aData, const QByteArray &aPrivateKeyPem)
{
    TPKeyPtr key = ReadPemKey(aPrivateKeyPem, true);
    if (!key)
        throw ECryptoError(TakeOpenSSLErrorText(QStringLiteral("no private key")));
    std::unique_ptr<EVP_MD_CTX, TMdCtxFree> ctx(EVP_MD_CTX_new());
    size_t size = 0;
    // With a null output buffer EVP_DigestSign only reports the largest signature size and leaves
    // the context ready for the real call below.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, SignatureDigestFor(key.get()), nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &size, reinterpret_cast<const unsigned char *>(aData.constData()),
                       static_cast<size_t>(aData.size())) != 1)
        throw ECryptoError(TakeOpenSSLErrorText(QStringLiteral("signing failed")));
    QByteArray signature(static_cast<int>(size), Qt::Uninitialized);
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &size,
                       reinterpret_cast<const unsigned char *>(aData.constData()), static_cast<size_t>(aData.size())) != 1)
        throw ECryptoError(TakeOpenSSLErrorText(QStringLiteral("signing failed")));
    // The reported size is an upper bound: an EC signature is DER encoded and can come out
    // shorter, so the unused tail is cut off.
    signature.resize(static_cast<int>(size));
    return signature;
}

bool VerifyDetachedSignature(const QByteArray &aData, const QByteArray &aSignature, const QByteArray &aPublicKeyPem)
{
    TPKeyPtr key = ReadPemKey(aPublicKeyPem, false);
    std::unique_ptr<EVP_MD_CTX, TMdCtxFree> ctx(EVP_MD_CTX_new());
    // The order matters: each test guards the calls after it, so a key that could not be read or a
    // missing context never reaches OpenSSL.
    const bool ok = key && ctx && !aSignature.isEmpty() &&
                    EVP_DigestVerifyInit(ctx.get(), nullptr, SignatureDigestFor(key.get()), nullptr, key.get()) == 1 &&
                    EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(aSignature.constData()),
                                     static_cast<size_t>(aSignature.size()), reinterpret_cast<const unsigned char *>(aData.constData()),
                                     static_cast<size_t>(aData.size())) == 1;
    // A failed check leaves errors in the thread's queue; without this they would turn up in the
    // message of some later, unrelated failure.
    ERR_clear_error();
    return ok;
}

std::pair<QByteArray, QByteArray> MakeEd25519KeyPair()
{
    // The new key holds both halves, so both PEM texts are written from the same object.
    TPKeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key)
        throw ECryptoError(TakeOpenSSLErrorText(QStringLiteral("key generation failed")));
    return {WriteKeyPem(key.get(), true), WriteKeyPem(key.get(), false)};
}

// ---------------------------------------------------------------- RC4

// The low-level RC4 routines of libcrypto work without the legacy provider, which the
// EVP interface would need for this cipher.
struct TRc4Stream::TState
{
    RC4_KEY Key;
};

TRc4Stream::TRc4Stream() : FState(std::make_unique<TState>())
{
    // A stream that was never keyed must not silently pass bytes through unchanged.
    const unsigned char zero[16] = {};
    RC4_set_key(&FState->Key, sizeof zero, zero);
}

TRc4Stream::~TRc4Stream()
{
    // OPENSSL_cleanse is not optimised away as a plain memset before a free may be. FState itself
    // is released after this body, so the memory is still valid here.
    OPENSSL_cleanse(&FState->Key, sizeof FState->Key);
}

void TRc4Stream::SetKey(const void *aKey, size_t aKeyLen)
{
    // RC4 takes keys of 1 to 256 bytes. The check comes first, so a refused key leaves the current
    // stream as it was.
    if (aKeyLen == 0 || aKeyLen > 256)
        throw ECryptoError(QStringLiteral("RC4 key length %1 is out of range").arg(aKeyLen));
    RC4_set_key(&FState->Key, static_cast<int>(aKeyLen), static_cast<const unsigned char *>(aKey));
}

void TRc4Stream::Apply(const void *aSource, void *aDest, size_t aCount)
{
    if (aCount == 0)
        return;
    // The call advances the state in Key: applying 3 bytes and then 5 gives the same output as
    // applying 8 at once. Two directions of a connection therefore need two objects, each keyed
    // once.
    RC4(&FState->Key, aCount, static_cast<const unsigned char *>(aSource), static_cast<unsigned char *>(aDest));
}

// ---------------------------------------------------------------- RSA

struct TRsaKey::TState
{
    EVP_PKEY *Key = nullptr;
    // Set only by Generate; it is what HasPrivate and so PrivateDecrypt go by.
    bool Private = false;
    ~TState() { EVP_PKEY_free(Key); }
};

TRsaKey::TRsaKey() : FState(std::make_unique<TState>()) {}

// Defined here because the unique_ptr needs the complete TState to delete it.
TRsaKey::~TRsaKey() = default;

void TRsaKey::Clear()
{
    // EVP_PKEY_free accepts null, so clearing an empty object is harmless.
    EVP_PKEY_free(FState->Key);
    FState->Key = nullptr;
    FState->Private = false;
}

bool TRsaKey::HasKey() const
{
    return FState->Key != nullptr;
}

bool TRsaKey::HasPrivate() const
{
    return FState->Key != nullptr && FState->Private;
}

void TRsaKey::SetPublic(const QByteArray &aModulus, const QByteArray &aExponent)
{
    // The old key goes before anything can fail, so after an exception the object has no key
    // rather than the previous one.
    Clear();
    TBnPtr n(BN_bin2bn(reinterpret_cast<const unsigned char *>(aModulus.constData()), aModulus.size(), nullptr));
    TBnPtr e(BN_bin2bn(reinterpret_cast<const unsigned char *>(aExponent.constData()), aExponent.size(), nullptr));
    if (!n || !e)
        RaiseCrypto("BN_bin2bn");
    if (BN_is_zero(n.get()) || BN_is_zero(e.get()))
        throw ECryptoError(QStringLiteral("RSA public key with a zero modulus or exponent"));
    OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
    if (!bld)
        RaiseCrypto("OSSL_PARAM_BLD_new");
    OSSL_PARAM *params = nullptr;
    // The builder only refers to n and e until OSSL_PARAM_BLD_to_param copies them, so both must
    // live until then.
    if (OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n.get()) == 1
        && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e.get()) == 1)
        params = OSSL_PARAM_BLD_to_param(bld);
    OSSL_PARAM_BLD_free(bld);
    if (!params)
        RaiseCrypto("OSSL_PARAM_BLD_to_param");
    TCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY *key = nullptr;
    const bool ok = ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1
        && EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
    // Freed before the result is tested, because RaiseCrypto does not return.
    OSSL_PARAM_free(params);
    if (!ok)
        RaiseCrypto("EVP_PKEY_fromdata");
    FState->Key = key;
    FState->Private = false;
}

void TRsaKey::Generate(int aBits, unsigned long aPublicExponent)
{
    Clear();
    TCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    TBnPtr e(BN_new());
    if (!ctx || !e || BN_set_word(e.get(), aPublicExponent) != 1)
        RaiseCrypto("RSA key generation set-up");
    EVP_PKEY *key = nullptr;
    if (EVP_PKEY_keygen_init(ctx.get()) != 1
        || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), aBits) != 1
        || EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) != 1
        || EVP_PKEY_keygen(ctx.get(), &key) != 1)
        RaiseCrypto("RSA key generation");
    FState->Key = key;
    FState->Private = true;
}

QByteArray TRsaKey::Modulus() const
{
    if (!FState->Key)
        return QByteArray();
    // Starting from null makes OpenSSL allocate the BIGNUM, which then belongs to us; owner frees
    // it.
    BIGNUM *n = nullptr;
    if (EVP_PKEY_get_bn_param(FState->Key, OSSL_PKEY_PARAM_RSA_N, &n) != 1)
        RaiseCrypto("EVP_PKEY_get_bn_param");
    TBnPtr owner(n);
    // BN_num_bytes counts without leading zeros, so a modulus passed to SetPublic as 00 C5 ...
    // comes back starting with C5.
    QByteArray result(BN_num_bytes(n), Qt::Uninitialized);
    BN_bn2bin(n, reinterpret_cast<unsigned char *>(result.data()));
    return result;
}

int TRsaKey::Size() const
{
    // A 2048-bit key gives 256.
    return FState->Key ? EVP_PKEY_get_size(FState->Key) : 0;
}

// PKCS#1 v1.5 padding takes at least 11 bytes, so with a 256-byte modulus aPlain can have at most
// 245 bytes; a longer one raises. The padding is random, so the same plain text encrypts
// differently each time.
QByteArray TRsaKey::PublicEncrypt(const QByteArray &aPlain) const
{
    if (!FState->Key)
        throw ECryptoError(QStringLiteral("RSA encryption without a key"));
    TCtxPtr ctx(EVP_PKEY_CTX_new(FState->Key, nullptr));
    size_t outLen = 0;
    const auto *in = reinterpret_cast<const unsigned char *>(aPlain.constData());
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1
        || EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, in, static_cast<size_t>(aPlain.size())) != 1)
        RaiseCrypto("RSA public encryption");
    QByteArray out(static_cast<int>(outLen), Qt::Uninitialized);
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &outLen, in,
                         static_cast<size_t>(aPlain.size())) != 1)
        RaiseCrypto("RSA public encryption");
    out.truncate(static_cast<int>(outLen));
    return out;
}

QByteArray TRsaKey::PrivateDecrypt(const QByteArray &aCipher) const
{
    if (!HasPrivate())
        throw ECryptoError(QStringLiteral("RSA decryption without a private key"));
    TCtxPtr ctx(EVP_PKEY_CTX_new(FState->Key, nullptr));
    size_t outLen = 0;
    const auto *in = reinterpret_cast<const unsigned char *>(aCipher.constData());
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1
        || EVP_PKEY_decrypt(ctx.get(), nullptr, &outLen, in, static_cast<size_t>(aCipher.size())) != 1)
        RaiseCrypto("RSA private decryption");
    QByteArray out(static_cast<int>(outLen), Qt::Uninitialized);
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &outLen, in,
                         static_cast<size_t>(aCipher.size())) != 1)
        RaiseCrypto("RSA private decryption");
    // The first call reports only an upper bound, as the plain text's length is known after the
    // padding is removed; the second call stores the real length in outLen.
    out.truncate(static_cast<int>(outLen));
    return out;
}
