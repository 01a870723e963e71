#pragma once
// Builds received catalogue messages byte by byte, the way the server writes them, for
// tests and benchmarks.
#include "SDK/TextEncoding.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <initializer_list>

namespace catmsg {

inline void PutInt(QByteArray &aTo, qint32 aValue)
{
    char b[4];
    qToLittleEndian(aValue, b);
    aTo.append(b, 4);
}

// One operation: code, table, the data length and the data.
inline QByteArray Op(Byte aCode, Byte aTable, const QByteArray &aData)
{
    QByteArray op;
    op.append(static_cast<char>(aCode));
    op.append(static_cast<char>(aTable));
    char len[2];
    qToLittleEndian<quint16>(static_cast<quint16>(aData.size()), len);
    op.append(len, 2);
    return op + aData;
}

inline QByteArray Texts(const QString &aName, const QString &aContent)
{
    const QByteArray name = StringToUtf8WithBOM(aName);
    const QByteArray content = StringToUtf8WithBOM(aContent);
    QByteArray d;
    PutInt(d, static_cast<qint32>(name.size()));
    PutInt(d, static_cast<qint32>(content.size()));
    return d + name + content;
}

inline QByteArray ElementOp(Byte aCode, qint32 aElID, qint32 aCatID, const QString &aName = QString(), const QString &aContent = QString())
{
    QByteArray d;
    PutInt(d, aElID);
    PutInt(d, aCatID);
    if (aCode != 3)
        d += Texts(aName, aContent);
    return Op(aCode, 2, d);
}

inline QByteArray CatalogOp(Byte aCode, qint32 aCatID, const QString &aName = QString(), const QString &aContent = QString())
{
    QByteArray d;
    PutInt(d, aCatID);
    if (aCode != 3) {
        PutInt(d, 0);
        d += Texts(aName, aContent);
    }
    return Op(aCode, 1, d);
}

// Element 1 is the parent.
inline QByteArray LinkOp(Byte aCode, qint32 aElID1, qint32 aCatID1, qint32 aElID2, qint32 aCatID2, qint32 aTag)
{
    QByteArray d;
    PutInt(d, aElID1);
    PutInt(d, aCatID1);
    PutInt(d, aElID2);
    PutInt(d, aCatID2);
    PutInt(d, aTag);
    return Op(aCode, 3, d);
}

// The record header, then (for type 1006) the 16 bytes the client skips, then the
// operations.
inline QByteArray Message(std::initializer_list<QByteArray> aOps, Cardinal aMsgType = 1006)
{
    QByteArray m("\x01\x00\x00\x05", 4);
    if (aMsgType == 1006)
        m += QByteArray(16, '\x7f');
    for (const QByteArray &op : aOps)
        m += op;
    return m;
}

} // namespace catmsg
