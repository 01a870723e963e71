#include "platform/CodePage1251.h"

namespace {

// Windows-1251, bytes 80..FF. The byte 98 has no character in the code page; it stands
// for U+0098 so that no byte is lost.
constexpr char16_t kCP1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, // F8
};

// The 1251 byte of a character, or 0 when it has none (the character U+0000 is byte 0 and
// is handled by the caller).
unsigned char CP1251Byte(char16_t aChar)
{
    if (aChar < 0x80)
        return static_cast<unsigned char>(aChar);
    if (aChar >= 0x0410 && aChar <= 0x044F)
        return static_cast<unsigned char>(0xC0 + (aChar - 0x0410));
    for (int i = 0; i < 64; ++i)
        if (kCP1251High[i] == aChar)
            return static_cast<unsigned char>(0x80 + i);
    return 0;
}

} // namespace

QByteArray WideToCP1251(const QString &aText)
{
    QByteArray out;
    out.reserve(aText.size());
    const qsizetype n = aText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = aText.at(i).unicode();
        if (c == 0) {
            out += '\0';
            continue;
        }
        const unsigned char b = CP1251Byte(c);
        if (b != 0) {
            out += char(b);
            continue;
        }
        out += '?';
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(aText.at(i + 1).unicode()))
            ++i;
    }
    return out;
}

QString CP1251ToWide(QByteArrayView aBytes)
{
    QString out;
    out.resize(aBytes.size());
    QChar *dst = out.data();
    for (qsizetype i = 0; i < aBytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(aBytes[i]);
        dst[i] = QChar(b < 0x80 ? char16_t(b) : kCP1251High[b - 0x80]);
    }
    return out;
}
