/*
 * Keeps the connection's two cipher streams and the RSA key used at logon. Both streams start from
 * the same Key but advance separately, so each direction must be processed in exact byte order.
 * Code that writes Key directly has to call ApplyKey before the next Encrypt or Decrypt.
 */
#include "TCPClient/KYTCrypt.h"

TRC4crypt::TRC4crypt(TComponent *AOwner) : TComponent(AOwner)
{
    ApplyKey();
}

TRC4crypt::~TRC4crypt()
{
    Key.fill(0);
    Hsk = 0;
}

void TRC4crypt::ApplyKey()
{
    EncryptKey.SetKey(Key.data(), Key.size());
    DecryptKey.SetKey(Key.data(), Key.size());
}

void TRC4crypt::Encrypt(const void *Source, void *Dest, size_t Count)
{
    EncryptKey.Apply(Source, Dest, Count);
}

void TRC4crypt::Decrypt(const void *Source, void *Dest, size_t Count)
{
    DecryptKey.Apply(Source, Dest, Count);
}

void TRC4crypt::GenerateKey()
{
    // A session key must not be guessable from the time of the logon.
    RandomBytes(Key.data(), Key.size());
    // The handle named the previous key, so it must not outlive it.
    Hsk = 0;
    ApplyKey();
}

TRSAcrypt::TRSAcrypt(TComponent *AOwner) : TComponent(AOwner) {}

bool TRSAcrypt::LoadShortPublic(const QByteArray &aBuf)
{
    // Clearing first means a failed load leaves no key, not the earlier one.
    FKey.Clear();
    if (aBuf.size() < KYT_RSA_MODULUS_SIZE)
        return false;
    const QByteArray modulus = aBuf.left(KYT_RSA_MODULUS_SIZE);
    // A modulus with a zero top byte is not a 1024-bit key.
    if (static_cast<Byte>(modulus[0]) == 0)
        return false;
    // The explicit length is needed because the first byte is zero; 00 FF FF is 65535 big-endian.
    const QByteArray exponent("\x00\xFF\xFF", 3);
    try {
        FKey.SetPublic(modulus, exponent);
    } catch (const ECryptoError &) {
        FKey.Clear();
        return false;
    }
    return FKey.Size() == KYT_RSA_MODULUS_SIZE;
}

QByteArray TRSAcrypt::PublicEncrypt(const QByteArray &aSource) const
{
    return FKey.PublicEncrypt(aSource);
}

QByteArray TRSAcrypt::PrivateDecrypt(const QByteArray &aSource) const
{
    return FKey.PrivateDecrypt(aSource);
}

void TRSAcrypt::GenerateKey(int aBits)
{
    FKey.Generate(aBits, KYT_RSA_PUBLIC_EXPONENT);
}

QByteArray TRSAcrypt::SaveShortPublic() const
{
    QByteArray modulus = FKey.Modulus();
    const int size = FKey.Size();
    // A 127-byte modulus of a 128-byte key gets one leading zero.
    if (modulus.size() < size)
        modulus.prepend(QByteArray(size - modulus.size(), '\0'));
    return modulus;
}

QString KYTServerKeyFingerprint(const QByteArray &aModulus)
{
    return QString::fromLatin1(Sha256(aModulus).toHex());
}
