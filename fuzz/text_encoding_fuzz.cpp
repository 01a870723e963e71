// Received byte strings and texts through the wire text form: the UTF-8 and Windows-1251
// readers, the escape expansion, the bounded buffer read, URL and base64 coding.
// Besides not crashing, it checks that what we write is always valid UTF-8, that 1251 and
// base64 round trips are exact, and that a refused buffer read leaves the position.
#include "SDK/TextEncoding.h"
#include "platform/SysUtils.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

// What StringToUtf8WithBOM writes: plain ASCII, or the mark followed by valid UTF-8.
// The strict reader also refuses the noncharacters U+FFFE and U+FFFF, which are valid
// UTF-8 all the same: they are taken out before it looks.
void CheckWritten(const QByteArray &aBytes)
{
    QString decoded;
    if (aBytes.startsWith(kUtf8Bom)) {
        QByteArray body = aBytes.mid(3);
        body.replace("\xEF\xBF\xBE", "x").replace("\xEF\xBF\xBF", "x");
        Check(Utf8ToWideStrict(body, decoded));
        return;
    }
    for (const char b : aBytes)
        Check((b & 0x80) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));

    // Received bytes as they come, and forced through the UTF-8 reader.
    const QString read = Utf8OrAnsiToString(bytes);
    const QString readUtf8 = Utf8OrAnsiToString(kUtf8Bom + bytes.toByteArray());
    CheckWritten(StringToUtf8WithBOM(read));
    CheckWritten(StringToUtf8WithBOM(readUtf8));

    // The same bytes as a UTF-16 text (unpaired surrogates included).
    const QString wide = QString::fromUtf16(reinterpret_cast<const char16_t *>(aData), static_cast<qsizetype>(aSize / 2));
    CheckWritten(StringToUtf8WithBOM(wide));
    QString expanded = readUtf8;
    DecodeUnicodeEscapes(expanded);
    CheckWritten(StringToUtf8WithBOM(expanded));
    expanded = wide;
    DecodeUnicodeEscapes(expanded);

    // Windows-1251 keeps every byte.
    Check(WideToCP1251(CP1251ToWide(bytes)) == bytes);

    // A length and a position taken from the input: either a read inside the buffer or the
    // refusal, with the position kept.
    if (aSize >= 2) {
        Int64 position = aData[0] % 8;
        const Int64 length = static_cast<int8_t>(aData[1]);
        const Int64 before = position;
        try {
            QString text;
            ReadBufString(bytes.sliced(2), position, text, length, 100);
            Check(length == 0 || (length > 0 && before + length <= static_cast<Int64>(aSize) - 2));
            Check(position == before + length);
        } catch (const Exception &) {
            Check(position == before);
        }
    }

    // URL and base64 coding.
    UrlDecodeUtf8(read);
    DecodeUrlForDisplay(readUtf8);
    DecodePunycodeLabels(wide);
    // A text of letters, signs, Cyrillic and any other code point (the letter in front
    // makes sure something is percent-coded) comes back from URL coding unchanged. Left out
    // are only what cannot come back by the decoder's rules: "%" (kept, so read as an
    // escape), NUL (dropped), lone surrogates (no UTF-8 form) and U+FFFE/U+FFFF (refused).
    static const QString kAlphabet = QStringLiteral("aZ09 ?&=/:.-_~!+\t\"ЁёАБВабвюяЯ№іїєўé€");
    QString urlText = QStringLiteral("п");
    for (size_t i = 0; i < aSize; ++i) {
        if (aData[i] >= 0xF0 && i + 2 < aSize) {
            // Three bytes name a code point anywhere in Unicode.
            const char32_t code = ((char32_t(aData[i]) << 16) | (char32_t(aData[i + 1]) << 8) | aData[i + 2]) % 0x110000;
            i += 2;
            if (code != 0 && code != U'%' && (code < 0xD800 || code > 0xDFFF) && code != 0xFFFE && code != 0xFFFF) {
                urlText += QString::fromUcs4(&code, 1);
                continue;
            }
        }
        urlText += kAlphabet.at(aData[i] % kAlphabet.size());
    }
    Check(UrlDecodeUtf8(UrlEncodeCyr(urlText)) == urlText);
    Check(Base64Decode(Base64Encode(bytes)) == bytes);
    Base64Decode(read);
    return 0;
}
