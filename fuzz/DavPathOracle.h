#pragma once
// How a web server as lax as any may read a path, for the checks of the fuzz targets that
// rewrite and list shared-folder paths. It is written for the checks alone and shares nothing
// with the client's own path code, so a fault there cannot hide here: it reads more into a
// path than the client is meant to let through (overlong UTF-8, separators and NULs that
// decoding gives, names of dots and blanks), never less.
#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>

namespace kytfuzz {

inline int OracleHex(char aChar)
{
    if (aChar >= '0' && aChar <= '9')
        return aChar - '0';
    if (aChar >= 'a' && aChar <= 'f')
        return aChar - 'a' + 10;
    if (aChar >= 'A' && aChar <= 'F')
        return aChar - 'A' + 10;
    return -1;
}

// One piece decoded once: "%" and two hexadecimal digits become that byte; then every overlong
// UTF-8 form of an ASCII character (two, three or four bytes) becomes that character, as old
// decoders took them.
inline QByteArray OracleDecode(const QByteArray &aPiece)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < aPiece.size(); ++i) {
        if (aPiece[i] == '%' && i + 2 < aPiece.size() && OracleHex(aPiece[i + 1]) >= 0 && OracleHex(aPiece[i + 2]) >= 0) {
            bytes += static_cast<char>(OracleHex(aPiece[i + 1]) * 16 + OracleHex(aPiece[i + 2]));
            i += 2;
        } else {
            bytes += aPiece[i];
        }
    }
    QByteArray out;
    const auto cont = [&](qsizetype k) { return k < bytes.size() && (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80; };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        int n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
        bool all = n > 1;
        for (int k = 1; k < n && all; ++k)
            all = cont(i + k);
        if (all) {
            unsigned cp = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
            for (int k = 1; k < n; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
            if (cp < 0x80) {
                out += static_cast<char>(cp);
                i += n - 1;
                continue;
            }
        }
        out += bytes[i];
    }
    return out;
}

struct TOracleReach
{
    // "scheme://authority" in lower case; empty: a path on the root's host.
    QByteArray Domain;
    // The items reached, dots resolved.
    QList<QByteArray> Items;
};

// aPath as such a server reaches it. With aDomain a leading "scheme://authority" is the
// domain. The rest is cut at "/" and "\"; each piece is decoded once and cut again at the "/",
// "\" and NULs decoding gave; "." stays where it is, ".." climbs one item, and so does every
// other name made of dots and blanks; nothing climbs above the top.
inline TOracleReach OracleReachOf(const QString &aPath, bool aDomain)
{
    TOracleReach reach;
    QByteArray rest = aPath.toUtf8();
    if (aDomain) {
        static const QRegularExpression kScheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://[^/\\\\]*)")); // static: constant
        const QRegularExpressionMatch m = kScheme.match(aPath);
        if (m.hasMatch()) {
            reach.Domain = m.captured(1).toUtf8().toLower();
            rest = aPath.mid(m.capturedLength(1)).toUtf8();
        }
    }
    QByteArray piece;
    const auto take = [&](const QByteArray &aName) {
        if (aName.isEmpty() || aName == ".")
            return;
        bool dotsAndBlanks = true;
        for (char c : aName)
            dotsAndBlanks = dotsAndBlanks && (c == '.' || c == ' ' || (c >= '\t' && c <= '\r'));
        if (dotsAndBlanks) {
            if (!reach.Items.isEmpty())
                reach.Items.removeLast();
            return;
        }
        reach.Items << aName;
    };
    const auto flush = [&] {
        QByteArray name;
        for (char c : OracleDecode(piece)) {
            if (c == '/' || c == '\\' || c == '\0') {
                take(name);
                name.clear();
            } else {
                name += c;
            }
        }
        take(name);
        piece.clear();
    };
    for (char c : rest) {
        if (c == '/' || c == '\\')
            flush();
        else
            piece += c;
    }
    flush();
    return reach;
}

// aPath reaches aRoot or below it: on its domain (a path without one is on the root's) and
// with the root's items first.
inline bool OracleAtOrBelow(const TOracleReach &aPath, const TOracleReach &aRoot)
{
    if (!aPath.Domain.isEmpty() && aPath.Domain != aRoot.Domain)
        return false;
    if (aPath.Items.size() < aRoot.Items.size())
        return false;
    for (qsizetype i = 0; i < aRoot.Items.size(); ++i)
        if (aPath.Items[i] != aRoot.Items[i])
            return false;
    return true;
}

} // namespace kytfuzz
