/*
 * Works on database files as plain bytes, past the database library: tests find a row's text and
 * the page size, then overwrite or cut the file before a bridge opens it. The log capture sends
 * the main log to a temporary file and flushes it before reading it back.
 */
#include "DBTestUtil.h"

#include <QFileInfo>

#include <cstring>

#include <gtest/gtest.h>

namespace dbtest {

TLogCapture::TLogCapture()
{
    FFile = FDir.filePath(QStringLiteral("test.log"));
    QString error;
    AcquireMainLog()->Open(FFile, error, -1);
}

TLogCapture::~TLogCapture()
{
    ReleaseMainLog();
}

QString TLogCapture::Text() const
{
    FlushLogs();
    QFile f(FFile);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = f.readAll();
    // The log is read as UTF-16, two bytes to a character.
    QString text(bytes.size() / 2, Qt::Uninitialized);
    std::memcpy(text.data(), bytes.constData(), static_cast<size_t>(text.size()) * 2);
    return text;
}

void Scribble(const QString &aFileName, qint64 aOffset, qint64 aCount)
{
    QFile f(aFileName);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(aOffset));
    QByteArray junk(aCount, Qt::Uninitialized);
    // A fixed pattern, 7, 158, 53 and so on, makes each run damage the file alike.
    for (qint64 i = 0; i < aCount; ++i)
        junk[i] = static_cast<char>((i * 151 + 7) & 0xFF);
    ASSERT_EQ(f.write(junk), aCount);
}

void Truncate(const QString &aFileName, qint64 aSize)
{
    QFile f(aFileName);
    ASSERT_TRUE(f.resize(aSize));
}

qint64 FileSize(const QString &aFileName)
{
    return QFileInfo(aFileName).size();
}

qint64 FindInFile(const QString &aFileName, const QString &aText)
{
    QFile f(aFileName);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray needle(reinterpret_cast<const char *>(aText.utf16()), aText.size() * 2);
    return f.readAll().indexOf(needle);
}

int PageSize(const QString &aFileName)
{
    QFile f(aFileName);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = f.read(100);
    if (header.size() < 18)
        return 0;
    // The size is stored high byte first: 0x10 0x00 gives 4096. 65536 does not fit in two bytes
    // and is written as 1.
    const int v = (static_cast<unsigned char>(header[16]) << 8) | static_cast<unsigned char>(header[17]);
    return v == 1 ? 65536 : v;
}

} // namespace dbtest
