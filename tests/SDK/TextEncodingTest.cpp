#include "SDK/TextEncoding.h"

#include "QStringPrinter.h"
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

#include <random>

namespace {

QByteArray Hex(const char *aHex)
{
    return QByteArray::fromHex(aHex);
}

QString U(const char32_t *aText)
{
    return QString::fromUcs4(aText); // note: drops a leading U+FEFF
}

TEST(TextEncodingTest, StringToUtf8WithBOM)
{
    struct
    {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {"abc", "abc"},
        {"", ""},
        {"я", Hex("EFBBBFD18F")},
        {"[\\u1F600/]", Hex("EFBBBFF09F9880")},
        {"[\\uXYZ/]", "[\\uXYZ/]"},
        {"[\\u/]", "[\\u/]"},
        {"[\\u0000/]", "[\\u0000/]"},
        {"a[\\u00A9/]b", Hex("EFBBBF61C2A962")},
        {"[\\u[\\u0041/]", Hex("EFBBBF") + "[\\uA"},
        {"[\\u2014/] no close [\\u2014", Hex("EFBBBFE28094") + " no close [\\u2014"},
        {U(U"\U0001F600"), Hex("EFBBBFF09F9880")},
        // A text that already begins with U+FEFF carries its own mark.
        {QString(QChar(0xFEFF)) + "x", Hex("EFBBBF78")},
        // Values that name no character are left as text: no invalid UTF-8 is written.
        {"[\\u110000/]", "[\\u110000/]"},
        {"[\\u7FFFFFFF/]", "[\\u7FFFFFFF/]"},
        {"[\\uD800/]", "[\\uD800/]"},
        {"[\\uFFFFFFFFFFFFFFFFFFFF/]", "[\\uFFFFFFFFFFFFFFFFFFFF/]"},
        // An unpaired surrogate inside the program's text is written as "?".
        {QString(QChar(0xD83D)) + "x", Hex("EFBBBF3F78")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StringToUtf8WithBOM(c.text), c.bytes) << Str(c.text);
}

TEST(TextEncodingTest, Utf8OrAnsiToString)
{
    struct
    {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {Hex("EFBBBFE28094"), "[\\u2014/]"},
        {Hex("EFBBBFC2A9"), "[\\u00A9/]"},
        {Hex("EFBBBFC2AE"), "[\\u00AE/]"},
        {Hex("EFBBBFEFB88F"), ""},
        {Hex("E9"), "й"},
        {"{\"a\":1}", "{\"a\":1}"},
        {Hex("EFBBBFC3"), "?"},
        {Hex("EFBBBFF09F9880"), "[\\u1F600/]"},
        {Hex("EFBBBFD0BFD180"), "пр"},
        {Hex("7BD18F"), "{я"},
        {Hex("7B"), "{"},
        {Hex("EFBB"), "п»"},
        {Hex("EFBBBF"), ""},
        // Overlong, surrogate, beyond U+10FFFF, stray continuation, 5- and 6-byte forms.
        {Hex("EFBBBFC0AF"), "?"},
        {Hex("EFBBBFEDA080"), "?"},
        {Hex("EFBBBFF4908080"), "?"},
        {Hex("EFBBBF80"), "?"},
        {Hex("EFBBBFF888808080"), "?"},
        {Hex("EFBBBFFC8480808080"), "?"},
        {Hex("EFBBBFEFBFBE"), "?"},
        // A broken sequence gives one "?" and reading goes on after the bytes taken.
        {Hex("EFBBBFE28041"), "?A"},
        {Hex("EFBBBFF09F4142"), "?AB"},
        {Hex("EFBBBFF09F41"), "??A"}, // runs past the end: the lead counts as one byte
        {Hex("EFBBBF41E2"), "A?"},
        {Hex("EFBBBFFF41"), "?A"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Utf8OrAnsiToString(c.bytes), c.text) << c.bytes.toHex().toStdString();
}

TEST(TextEncodingTest, WireFormRoundTripsInnerTexts)
{
    // Texts in the program's inner form (escape-worthy characters as escapes) survive the
    // way out and back unchanged, whatever they hold.
    std::mt19937 random(20240611);
    const std::vector<std::pair<char32_t, char32_t>> ranges = {
        {0x20, 0x7E}, {0x01, 0x1F}, {0x80, 0x1FFF}, {0x0410, 0x044F}, {0x2000, 0xD7FF},
        {0xE000, 0xFDFF}, {0xFE10, 0xFEFE}, {0xFF00, 0xFFFD}, {0x10000, 0x10FFFF},
    };
    for (int round = 0; round < 2000; ++round) {
        QString inner;
        const int length = int(random() % 12);
        for (int k = 0; k < length; ++k) {
            const auto &r = ranges[random() % ranges.size()];
            const char32_t code = r.first + char32_t(random() % (r.second - r.first + 1));
            if (code == 0xA9 || code == 0xAE || code >= 0x2000)
                inner += QStringLiteral("[\\u%1/]").arg(QString::number(code, 16).toUpper(), 4, QLatin1Char('0'));
            else
                inner += QString::fromUcs4(&code, 1);
        }
        if (inner.startsWith("[\\uFEFF/]"))
            continue; // indistinguishable from the byte-order mark
        const QByteArray wire = StringToUtf8WithBOM(inner);
        bool ascii = std::all_of(wire.begin(), wire.end(), [](char b) { return (b & 0x80) == 0; });
        EXPECT_EQ(!wire.startsWith(kUtf8Bom), ascii) << Str(inner);
        EXPECT_EQ(Utf8OrAnsiToString(wire), inner) << Str(inner);
    }
}

TEST(TextEncodingTest, ReadBufString)
{
    const QByteArray buffer = "xx" + Hex("EFBBBFD0BFD180") + "abc";
    Int64 pos = 2;
    QString text;
    ReadBufString(buffer, pos, text, 7, 7); // a length equal to the maximum reads
    EXPECT_EQ(text, "пр");
    EXPECT_EQ(pos, 9);
    ReadBufString(buffer, pos, text, 3, 100);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(pos, 12);
    ReadBufString(buffer, pos, text, 0, 100);
    EXPECT_EQ(text, "");
    EXPECT_EQ(pos, 12);

    // One byte over the maximum, past the end of the buffer, or a negative length raise the
    // same error and leave the position.
    struct
    {
        Int64 pos, length, max;
    } bad[] = {{0, 4, 3}, {10, 3, 100}, {12, 1, 100}, {0, -1, 100}, {-1, 2, 100}, {0, INT64_MAX, INT64_MAX}};
    for (const auto &b : bad) {
        Int64 p = b.pos;
        QString t = "kept";
        try {
            ReadBufString(buffer, p, t, b.length, b.max);
            ADD_FAILURE() << "no exception for " << b.pos << "/" << b.length;
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), "Длина строки превышает максимальное значение");
        }
        EXPECT_EQ(p, b.pos);
        EXPECT_EQ(t, "kept");
    }
}

TEST(TextEncodingTest, DecodeUnicodeEscapes)
{
    struct
    {
        QString text, decoded;
        bool replaced;
    } cases[] = {
        {"a[\\u0431/]b", "aбb", true},
        {"[\\u/]", "[\\u/]", false},
        {"[\\u1F600/]", U(U"\U0001F600"), true},
        {"[\\u2014/][\\u2014/]", U(U"\u2014\u2014"), true},
        {"[\\uxyz/] [\\u00A9/]", "[\\uxyz/] ©", true},
        {"[\\u110000/]", "[\\u110000/]", false},
        {"[\\uDC00/]", "[\\uDC00/]", false},
        {"[\\u41", "[\\u41", false},
        {"", "", false},
    };
    for (const auto &c : cases) {
        QString text = c.text;
        EXPECT_EQ(DecodeUnicodeEscapes(text), c.replaced) << Str(c.text);
        EXPECT_EQ(text, c.decoded);
    }
}

TEST(TextEncodingTest, CP1251)
{
    EXPECT_EQ(CP1251ToWide(Hex("E9A8B98897C0FF")), U(U"йЁ№€—Ая"));
    EXPECT_EQ(WideToCP1251(U(U"йЁ№€—Ая")), Hex("E9A8B98897C0FF"));
    EXPECT_EQ(WideToCP1251(""), QByteArray());
    // No 1251 form: one "?" per character, a surrogate pair counting as one.
    EXPECT_EQ(WideToCP1251(U(U"a\u00FC\U0001F600b")), "a??b");
    EXPECT_EQ(WideToCP1251(QString(QChar(0))), QByteArray(1, '\0'));
    // Every byte survives the way to a text and back.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QString text = CP1251ToWide(all);
    EXPECT_EQ(text.size(), 256);
    EXPECT_EQ(WideToCP1251(text), all);
}

TEST(TextEncodingTest, UrlEncodeCyr)
{
    struct
    {
        QString text, encoded;
    } cases[] = {
        {"привет мир", "%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82+%D0%BC%D0%B8%D1%80"},
        {"a?b=c&d", "a%3Fb%3Dc%26d"},
        {"Ёё№", "%D0%81%D1%91%E2%84%96"},
        {"АПРЯ", "%D0%90%D0%9F%D0%A0%D0%AF"},
        {"a%20b!#$*,-./:;@[]_~", "a%20b!#$*,-./:;@[]_~"},
        // Every character outside the Russian set goes as its UTF-8 bytes too: the code
        // point written after "%" ("%E9", "%456") is not URL coding, and peers decoding
        // UTF-8 got other letters or nothing.
        {U(U"\u00E9\u20AC\t"), "%C3%A9%E2%82%AC%09"},
        {U(U"\u0456\u0457\u0454\u045E"), "%D1%96%D1%97%D1%94%D1%9E"},
        {U(U"\U0001F600\u4E2D"), "%F0%9F%98%80%E4%B8%AD"},
        {QString(QChar(0xD83D)) + QLatin1Char('a') + QChar(0xDE00), "%EF%BF%BDa%EF%BF%BD"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UrlEncodeCyr(c.text), c.encoded) << Str(c.text);
}

TEST(TextEncodingTest, UrlDecodeUtf8)
{
    struct
    {
        QString text, decoded;
    } cases[] = {
        {"%D0%BF%D1%80", "пр"},
        {"%E9", "%E9"},
        {"a+b", "a+b"},
        {"a+b%21", "a b!"},
        {"%zz%41", "%zzA"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%ED%A0%80", "%ED%A0%80"},
        {"%C0%AF", "%C0%AF"},
        {"%EF%BF%BF", "%EF%BF%BF"},
        {QString("a%41") + QChar(0) + "b", "aAb"},
        {"привет%20мир", "привет мир"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UrlDecodeUtf8(c.text), c.decoded) << Str(c.text);
    // Encoding then decoding gives the text back.
    for (const QString &text : {QString("Поиск: 5 шт. & №7"), U(U"Київ, Мінск, café \U0001F600 \u4E2D\u6587")})
        EXPECT_EQ(UrlDecodeUtf8(UrlEncodeCyr(text)), text) << Str(text);
}

TEST(TextEncodingTest, Utf8ToWideStrict)
{
    QString text;
    EXPECT_TRUE(Utf8ToWideStrict(Hex("D0BFF09F9880"), text));
    EXPECT_EQ(text, U(U"п\U0001F600"));
    for (const char *bad : {"C0AF", "E080AF", "EDA080", "EFBFBE", "F4908080", "80", "D0", "F8888080", "FE"}) {
        EXPECT_FALSE(Utf8ToWideStrict(Hex(bad), text)) << bad;
        EXPECT_EQ(text, "");
    }
}

TEST(TextEncodingTest, Punycode)
{
    EXPECT_EQ(DecodePunycodeLabels("http://xn--d1acpjx3f.xn--p1ai/path?q=xn"), "http://яндекс.рф/path?q=xn");
    EXPECT_EQ(DecodePunycodeLabels("xn--e1afmkfd.xn--80akhbyknj4f"), "пример.испытание");
    EXPECT_EQ(DecodePunycodeLabels("https://xn--bcher-kva.de"), "https://bücher.de");
    // A label that fails to decode stays with its prefix; an empty label adds nothing.
    EXPECT_EQ(DecodePunycodeLabels("http://xn--99999999999.ru"), "http://xn--99999999999.ru");
    EXPECT_EQ(DecodePunycodeLabels("http://xn--.ru"), "http://.ru");
    EXPECT_EQ(DecodePunycodeLabels("plain.ru"), "plain.ru");

    EXPECT_EQ(PunycodeLabelToText("a-iv3s", true), U(U"\U0001F600a"));
    EXPECT_EQ(PunycodeLabelToText("-abc", true), "xn---abc");
    EXPECT_EQ(PunycodeLabelToText("-abc", false), "-abc");
    EXPECT_EQ(PunycodeLabelToText("d1acpjx3", false), "d1acpjx3"); // truncated number
    EXPECT_EQ(PunycodeLabelToText(U(U"\u044F-abc"), false), U(U"\u044F-abc")); // non-ASCII basic

    EXPECT_EQ(DecodeUrlForDisplay("https://xn--d1acpjx3f.xn--p1ai/%D0%BF%D1%80"), "https://яндекс.рф/пр");
}

TEST(TextEncodingTest, Base64)
{
    EXPECT_EQ(Base64Encode(QByteArray("Man")), "TWFu");
    EXPECT_EQ(Base64Encode(QByteArray("Ma")), "TWE=");
    EXPECT_EQ(Base64Encode(QByteArray("M")), "TQ==");
    EXPECT_EQ(Base64Encode(QByteArray()), "");
    EXPECT_EQ(Base64Decode("TWFu"), "Man");
    EXPECT_EQ(Base64Decode("TW=u"), "M");
    EXPECT_EQ(Base64Decode("TWF"), "");
    EXPECT_EQ(Base64Decode("TWE="), "Ma");
    EXPECT_EQ(Base64Decode("T W\r\nF*u"), "Man");
    EXPECT_EQ(Base64Decode("TWFuTQ==TWFu"), "ManM");
    EXPECT_EQ(Base64Decode("TWFuTW"), "Man");

    std::mt19937 random(7);
    for (int n = 0; n < 64; ++n) {
        QByteArray bytes;
        for (int k = 0; k < n; ++k)
            bytes += char(random() & 0xFF);
        const QString text = Base64Encode(bytes);
        EXPECT_EQ(text.size(), 4 * ((n + 2) / 3));
        EXPECT_EQ(text, QString::fromLatin1(bytes.toBase64()));
        EXPECT_EQ(Base64Decode(text), bytes);
    }
}

} // namespace
