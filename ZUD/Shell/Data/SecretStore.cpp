/*
 * Encrypts single text values with AES-256-GCM and keeps them as Base64 in one ini file, with the
 * raw key in a second file. Write passes the UTF-8 text through SealSecret, and Read reverses it
 * through OpenSecret. Both feed in the value's name, so a sealed value copied under another name
 * does not open. Key makes a key file only for Write; a read without one raises instead of
 * inventing a key that could not open the old values.
 */
#include "ZUD/Shell/Data/SecretStore.h"

#include "platform/Crypto.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

namespace {

// These sizes fix the layout of a kept value: nonce, ciphertext, tag. A 5-byte text becomes 12 + 5
// + 16 = 33 bytes, or 44 Base64 characters. Changing one makes the values already kept unreadable.
constexpr int kSecretKeySize = 32;
constexpr int kSecretNonceSize = 12;
constexpr int kSecretTagSize = 16;
// Far above any password; a longer value in the file is damage, not a secret.
constexpr qsizetype kSecretMaxText = 64 * 1024;
const QString kSecretSection = QStringLiteral("Secrets");

void KeepSecretFileToOwner(const QString &aFile)
{
    QFile::setPermissions(aFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Lets the unique_ptr free the context on every way out, including the throws in SealSecret and
// OpenSecret.
struct TCipherCtxFree
{
    void operator()(EVP_CIPHER_CTX *aCtx) const { EVP_CIPHER_CTX_free(aCtx); }
};
using TSecretCipher = std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree>;

TSecretCipher NewSecretCipher()
{
    TSecretCipher ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw ESecretStoreError(TakeOpenSSLErrorText(QStringLiteral("no cipher context")));
    return ctx;
}

QByteArray SealSecret(const QByteArray &aKey, const QByteArray &aName, const QByteArray &aPlain)
{
    // GCM loses its protection when a nonce repeats under the same key, so each sealing draws a
    // new one. It is not secret and travels in front of the ciphertext, because opening needs it.
    const QByteArray nonce = RandomBytes(kSecretNonceSize);
    TSecretCipher ctx = NewSecretCipher();
    QByteArray out(aPlain.size(), Qt::Uninitialized);
    int len = 0;
    int total = 0;
    const auto *key = reinterpret_cast<const unsigned char *>(aKey.constData());
    const auto *iv = reinterpret_cast<const unsigned char *>(nonce.constData());
    // The update with a null output takes the name as associated data: authenticated, but not part
    // of the result. The second update encrypts the text. A failed step skips the rest of the
    // chain.
    bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, iv) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(aName.constData()),
                                static_cast<int>(aName.size())) == 1 &&
              EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &len,
                                reinterpret_cast<const unsigned char *>(aPlain.constData()), static_cast<int>(aPlain.size())) == 1;
    // The second update has overwritten the length reported for the name, so this counts
    // ciphertext only. GCM adds no padding, which is why a buffer of the plain size is enough.
    total = len;
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + total, &len) == 1;
    QByteArray tag(kSecretTagSize, Qt::Uninitialized);
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kSecretTagSize, tag.data()) == 1;
    if (!ok)
        throw ESecretStoreError(TakeOpenSSLErrorText(QStringLiteral("the secret could not be encrypted")));
    return nonce + out + tag;
}

QByteArray OpenSecret(const QByteArray &aKey, const QByteArray &aName, const QByteArray &aSealed)
{
    // Fewer than 28 bytes cannot hold a nonce and a tag, and would make the body length below
    // negative.
    if (aSealed.size() < kSecretNonceSize + kSecretTagSize)
        throw ESecretStoreError(QStringLiteral("the kept secret is damaged"));
    const QByteArray nonce = aSealed.left(kSecretNonceSize);
    // For 33 sealed bytes the body is the 33 - 12 - 16 = 5 bytes from offset 12.
    const QByteArray body = aSealed.mid(kSecretNonceSize, aSealed.size() - kSecretNonceSize - kSecretTagSize);
    QByteArray tag = aSealed.right(kSecretTagSize);
    TSecretCipher ctx = NewSecretCipher();
    QByteArray out(body.size(), Qt::Uninitialized);
    int len = 0;
    const auto *key = reinterpret_cast<const unsigned char *>(aKey.constData());
    const auto *iv = reinterpret_cast<const unsigned char *>(nonce.constData());
    bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, iv) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(aName.constData()),
                                static_cast<int>(aName.size())) == 1 &&
              EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &len,
                                reinterpret_cast<const unsigned char *>(body.constData()), static_cast<int>(body.size())) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kSecretTagSize, tag.data()) == 1;
    const int total = len;
    // The final step checks the tag. Until it succeeds the decrypted bytes are unverified, so they
    // are returned only when ok holds.
    ok = ok && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + total, &len) == 1;
    // The library's text is discarded: a wrong key, another name and damaged data all fail the
    // same tag check, so one message serves for all.
    TakeOpenSSLErrorText(QString());
    if (!ok)
        throw ESecretStoreError(QStringLiteral("the kept secret cannot be decrypted with this user's key"));
    return out;
}

} // namespace

TFileSecretStore::TFileSecretStore(const QString &aStoreFile, const QString &aKeyFile) : FStoreFile(aStoreFile), FKeyFile(aKeyFile) {}

QByteArray TFileSecretStore::Key(bool aCreate)
{
    QFile file(FKeyFile);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw ESecretStoreError(QStringLiteral("the secret key file cannot be read: ") + file.errorString());
        // Asking for one byte more than a key exposes a file that is too long: it yields 33 bytes
        // and is refused, not silently cut to 32.
        const QByteArray key = file.read(kSecretKeySize + 1);
        if (key.size() != kSecretKeySize)
            throw ESecretStoreError(QStringLiteral("the secret key file is damaged"));
        return key;
    }
    if (!aCreate)
        return QByteArray();
    // Made readable by the user alone before the key is in it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw ESecretStoreError(QStringLiteral("the secret key file cannot be made: ") + file.errorString());
    const QByteArray key = RandomBytes(kSecretKeySize);
    // A partly written key file is removed, since its wrong size would make every later call fail
    // as damaged.
    if (file.write(key) != key.size() || !file.flush()) {
        file.close();
        file.remove();
        throw ESecretStoreError(QStringLiteral("the secret key file cannot be written"));
    }
    return key;
}

// Looks only for text under the name and does not decrypt it, so a value that cannot be opened
// still counts as kept.
bool TFileSecretStore::Contains(const QString &aName)
{
    TIniFile store(FStoreFile);
    return !store.ReadString(kSecretSection, aName, QString()).isEmpty();
}

QString TFileSecretStore::Read(const QString &aName)
{
    TIniFile store(FStoreFile);
    const QString text = store.ReadString(kSecretSection, aName, QString());
    if (text.isEmpty())
        return QString();
    if (text.size() > kSecretMaxText)
        throw ESecretStoreError(QStringLiteral("the kept secret is damaged"));
    // Fetched only once a value is found, so reading an absent name needs no key file.
    const QByteArray key = Key(false);
    if (key.isEmpty())
        throw ESecretStoreError(QStringLiteral("the secret key file is missing"));
    // Invalid Base64 gives an empty array, which OpenSecret then refuses as too short.
    const QByteArray sealed = QByteArray::fromBase64(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return QString::fromUtf8(OpenSecret(key, aName.toUtf8(), sealed));
}

void TFileSecretStore::Write(const QString &aName, const QString &aValue)
{
    TIniFile store(FStoreFile);
    // Removing a value needs no key, so it works even when the key file is missing or damaged.
    if (aValue.isEmpty()) {
        store.DeleteKey(kSecretSection, aName);
        return;
    }
    // Sealing comes before the store is touched, so a key or encryption failure leaves the old
    // value in place.
    const QByteArray sealed = SealSecret(Key(true), aName.toUtf8(), aValue.toUtf8());
    if (!QFileInfo::exists(FStoreFile)) {
        // Made empty and private first, so the value never sits in a file others may read.
        QFile file(FStoreFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw ESecretStoreError(QStringLiteral("the secrets file cannot be made: ") + file.errorString());
    }
    store.WriteString(kSecretSection, aName, QString::fromLatin1(sealed.toBase64()));
    // Also narrows a store file that already existed with wider permissions.
    KeepSecretFileToOwner(FStoreFile);
}

std::unique_ptr<TSecretStore> MakeFileSecretStoreFor(const QString &aIniFile)
{
    const QFileInfo info(aIniFile);
    // Only the last suffix is dropped: "/home/u/my.app.ini" gives "/home/u/my.app.secrets" and
    // "/home/u/my.app.key". Settings files that differ only in that suffix share one store.
    const QString base = info.absolutePath() + QLatin1Char('/') + info.completeBaseName();
    return std::make_unique<TFileSecretStore>(base + QStringLiteral(".secrets"), base + QStringLiteral(".key"));
}
