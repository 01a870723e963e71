#pragma once
// Shared pieces of the database tests: a capture of the main log and ways to damage a
// database file.
#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace dbtest {

// The main log written to a file of its own while the object lives.
class TLogCapture
{
public:
    TLogCapture();
    ~TLogCapture();
    QString Text() const;

private:
    QTemporaryDir FDir;
    QString FFile;
};

// Overwrites aCount bytes at aOffset with a fixed garbage pattern.
void Scribble(const QString &aFileName, qint64 aOffset, qint64 aCount);
// Cuts the file to aSize bytes.
void Truncate(const QString &aFileName, qint64 aSize);
qint64 FileSize(const QString &aFileName);
// The offset of the text (stored as UTF-16) in the file, -1 when absent.
qint64 FindInFile(const QString &aFileName, const QString &aText);
// The page size of a closed database file (from its header).
int PageSize(const QString &aFileName);

} // namespace dbtest
