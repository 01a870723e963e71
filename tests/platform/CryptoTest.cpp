/*
 * Checks the RC4 stream, digests, random bytes, RSA, zlib and detached Ed25519 signatures. Fixed
 * vectors and Qt's own hashes serve as outside references, so an error shared by both directions
 * of a round trip can't hide there. RSA, compression and signatures are run forward and back, then
 * given damaged or mismatched input. Depending on the function, failure shows as an ECryptoError,
 * a TInflateResult or a plain false, and the tests pin down which.
 */
#include "platform/Compression.h"
#include "platform/Crypto.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace {
// Turns a readable hex constant into raw bytes; the literal's length in bytes is half its digits.
QByteArray Hex(const char *aHex)
{
    return QByteArray::fromHex(aHex);
}
} // namespace

TEST(Crypto, Rc4MatchesPublishedVectorsAndContinuesItsStream)
{
    // RFC 6229, 40-bit key 0102030405: key stream bytes 0-15 and 16-31.
    const QByteArray key = Hex("0102030405");
    const QByteArray expected = Hex("b2396305f03dc027ccc3524a0a1118a8" "6982944f18fc82d589c403a47a0d0919");
    // Encrypting zeros yields the bare key stream, since RC4 XORs it with the input. If the second
    // call began the stream again, second would equal first and the joined 32 bytes would not
    // match.
    TRc4Stream rc4;
    rc4.SetKey(key.constData(), static_cast<size_t>(key.size()));
    QByteArray zeros(32, '\0');
    QByteArray first(16, '\0'), second(16, '\0');
    rc4.Apply(zeros.constData(), first.data(), 16); // two calls continue one stream
    rc4.Apply(zeros.constData(), second.data(), 16);
    EXPECT_EQ(first + second, expected);

    // The classic "Key" / "Plaintext" vector, in place.
    TRc4Stream rc4b;
    rc4b.SetKey("Key", 3);
    QByteArray text("Plaintext");
    // Source and destination are the same buffer, so Apply must read each byte before it
    // overwrites it.
    rc4b.Apply(text.constData(), text.data(), static_cast<size_t>(text.size()));
    EXPECT_EQ(text, Hex("bbf316e8d940af0ad3"));
}

TEST(Crypto, DigestsMatchIndependentImplementations)
{
    // The three sizes cover no input at all, less than one 64-byte hash block, and many blocks
    // with a partial one at the end (100000 = 1562 * 64 + 32).
    for (const QByteArray &data : {QByteArray(), QByteArray("abc"), QByteArray(100000, 'x')}) {
        EXPECT_EQ(Md5(data), QCryptographicHash::hash(data, QCryptographicHash::Md5));
        EXPECT_EQ(Sha256(data), QCryptographicHash::hash(data, QCryptographicHash::Sha256));
    }
    EXPECT_EQ(Md5("abc").toHex(), QByteArray("900150983cd24fb0d6963f7d28e17f72"));
}

TEST(Crypto, RandomBytesDiffer)
{
    const QByteArray a = RandomBytes(16);
    const QByteArray b = RandomBytes(16);
    EXPECT_EQ(a.size(), 16);
    // Two honest 16-byte draws are equal with a chance of 1 in 2^128, so a match means the
    // generator repeats itself.
    EXPECT_NE(a, b);
}

TEST(Crypto, RsaWithExponent65535RoundTripsThroughAPublicKeyFromItsModulus)
{
    TRsaKey pair;
    pair.Generate(1024, 65535);
    ASSERT_TRUE(pair.HasPrivate());
    // 1024 bits are 128 bytes, which is also the length of the modulus and of each ciphertext
    // below.
    EXPECT_EQ(pair.Size(), 128);
    const QByteArray modulus = pair.Modulus();
    ASSERT_EQ(modulus.size(), 128);

    TRsaKey pub;
    // The exponent is big-endian and may carry a leading zero byte: 00 ff ff is 65535, the value
    // the pair was generated with. A different exponent would make the decryption below fail.
    pub.SetPublic(modulus, Hex("00ffff"));
    EXPECT_TRUE(pub.HasKey());
    EXPECT_FALSE(pub.HasPrivate());
    // PKCS#1 v1.5 padding takes at least 11 bytes, so a 128-byte key can carry up to 117; 48 fits.
    const QByteArray plain = RandomBytes(48);
    const QByteArray cipher = pub.PublicEncrypt(plain);
    EXPECT_EQ(cipher.size(), 128);
    EXPECT_NE(pub.PublicEncrypt(plain), cipher); // PKCS#1 v1.5 padding is random
    EXPECT_EQ(pair.PrivateDecrypt(cipher), plain);
    // Holding the modulus and public exponent is enough to encrypt but not to decrypt, even for
    // the object that made the ciphertext.
    EXPECT_THROW(pub.PrivateDecrypt(cipher), ECryptoError);
    EXPECT_THROW(pair.PrivateDecrypt(QByteArray(128, '\x01')), ECryptoError);
    EXPECT_THROW(TRsaKey().PublicEncrypt(plain), ECryptoError);
}

TEST(Compression, RoundTripCorruptionAndCap)
{
    // 14 bytes repeated 5000 times make 70000 bytes, well under the 1 MiB cap (1 << 20) used in
    // the plain round trip.
    const QByteArray content = QByteArray("spam and eggs ").repeated(5000);
    QByteArray zipped;
    ASSERT_TRUE(ZlibCompress(content.constData(), static_cast<size_t>(content.size()), zipped));
    ASSERT_LT(zipped.size(), content.size());
    EXPECT_EQ(static_cast<unsigned char>(zipped[0]), 0x78); // zlib header, not raw deflate

    QByteArray out;
    EXPECT_EQ(ZlibInflate(zipped.constData(), static_cast<size_t>(zipped.size()), 1 << 20, out), TInflateResult::irOk);
    EXPECT_EQ(out, content);
    // Exactly the content size is allowed; one byte less is refused.
    EXPECT_EQ(ZlibInflate(zipped.constData(), static_cast<size_t>(zipped.size()), static_cast<size_t>(content.size()), out),
              TInflateResult::irOk);
    EXPECT_EQ(ZlibInflate(zipped.constData(), static_cast<size_t>(zipped.size()),
                          static_cast<size_t>(content.size() - 1), out),
              TInflateResult::irTooLarge);
    // A refused inflate must not leave the part already unpacked; out still held the full content
    // from the call before.
    EXPECT_TRUE(out.isEmpty());

    QByteArray broken = zipped;
    // XOR with a non-zero value is sure to change the byte, whatever it was.
    broken[broken.size() / 2] = static_cast<char>(broken[broken.size() / 2] ^ 0x55);
    EXPECT_EQ(ZlibInflate(broken.constData(), static_cast<size_t>(broken.size()), 1 << 20, out), TInflateResult::irCorrupt);
    // The zlib stream ends in a 4-byte Adler-32 checksum, so cutting 5 bytes removes it whole
    // along with the last byte of the compressed data.
    const QByteArray truncated = zipped.left(zipped.size() - 5);
    EXPECT_EQ(ZlibInflate(truncated.constData(), static_cast<size_t>(truncated.size()), 1 << 20, out),
              TInflateResult::irCorrupt);
    EXPECT_EQ(ZlibInflate("", 0, 1 << 20, out), TInflateResult::irCorrupt);

    // A bomb: 64 MiB of zeros squeezed into a few dozen kilobytes is stopped at the cap.
    const QByteArray zeros(64 * 1024 * 1024, '\0');
    QByteArray bomb;
    ASSERT_TRUE(ZlibCompress(zeros.constData(), static_cast<size_t>(zeros.size()), bomb));
    EXPECT_EQ(ZlibInflate(bomb.constData(), static_cast<size_t>(bomb.size()), 1 << 20, out), TInflateResult::irTooLarge);
}

// A detached signature made with a test key pair holds only for the same bytes and the same
// key; a broken key or an empty signature is refused, never raised.
TEST(CryptoTest, DetachedSignaturesHoldOnlyForTheirBytesAndKey)
{
    // The second pair supplies a well-formed key and a well-formed signature that simply belong to
    // someone else, unlike the malformed ones in the table.
    const auto [privateKey, publicKey] = MakeEd25519KeyPair();
    const auto [otherPrivate, otherPublic] = MakeEd25519KeyPair();
    const QByteArray package("update package bytes");
    const QByteArray signature = SignDetached(package, privateKey);
    QByteArray tampered = package;
    // Only the case of the first letter changes, so the length stays the same and the check has to
    // depend on the content.
    tampered[0] = 'U';
    QByteArray badSignature = signature;
    badSignature[3] = static_cast<char>(badSignature[3] ^ 1);
    const struct {
        QByteArray Data, Signature, Key;
        bool Valid;
    } rows[] = {
        {package, signature, publicKey, true},
        {tampered, signature, publicKey, false},
        {package, badSignature, publicKey, false},
        {package, signature, otherPublic, false},
        {package, QByteArray(), publicKey, false},
        {package, signature, QByteArray("not a key"), false},
        {package, SignDetached(package, otherPrivate), publicKey, false},
    };
    // The row number is printed on failure because the rows have no names.
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(VerifyDetachedSignature(rows[i].Data, rows[i].Signature, rows[i].Key), rows[i].Valid) << i;
    // Signing differs from verifying here: an unusable private key raises, while an unusable
    // public key merely gives false.
    EXPECT_THROW(SignDetached(package, QByteArray("not a key")), ECryptoError);
}
