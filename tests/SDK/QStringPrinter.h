#pragma once
// Readable QString and QByteArray values in test failure messages and traces.
#include <QByteArray>
#include <QString>

#include <ostream>

inline void PrintTo(const QString &aText, std::ostream *aOut)
{
    *aOut << '"' << aText.toStdString() << '"';
}

inline void PrintTo(const QByteArray &aBytes, std::ostream *aOut)
{
    *aOut << aBytes.toHex(' ').toStdString();
}

// For SCOPED_TRACE and "<<" after an expectation.
inline std::string Str(const QString &aText)
{
    return aText.toStdString();
}
