#pragma once
// Windows-1251, the program's only single-byte code page, from our own table (no ICU).
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Characters without a 1251 byte become "?" (one per character, a surrogate pair counting
// as one). The byte 98, unassigned in 1251, stands for U+0098 so that every byte string
// survives a round trip.
QByteArray WideToCP1251(const QString &aText);
QString CP1251ToWide(QByteArrayView aBytes);
