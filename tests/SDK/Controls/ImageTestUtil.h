#pragma once
// What the image tests share: the log lines written while a test runs, and pictures made
// on the spot.
#include "SDK/Log.h"
#include "tests/support/TestUtil.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

namespace kyttest {

// Opens the main log on a file of its own for the life of the object.
class TLogCapture
{
public:
    TLogCapture()
    {
        FLog = AcquireMainLog();
        QString error;
        FLog->Open(FDir.path() + QStringLiteral("/main.log"), error, 3072);
    }
    ~TLogCapture() { ReleaseMainLog(); }
    // What was written since the last Clear.
    QString Text() const { return ReadUtf16(FDir.path() + QStringLiteral("/main.log")).mid(FFrom); }
    void Clear() { FFrom = ReadUtf16(FDir.path() + QStringLiteral("/main.log")).size(); }

private:
    QTemporaryDir FDir;
    TLogObject *FLog = nullptr;
    qsizetype FFrom = 0;
};

inline QByteArray EncodeImage(const QImage &aImage, const char *aFormat)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    aImage.save(&buffer, aFormat);
    return bytes;
}

inline QImage FilledImage(int aW, int aH, QColor aColor = QColor(200, 40, 40))
{
    QImage img(aW, aH, QImage::Format_ARGB32);
    img.fill(aColor);
    return img;
}

} // namespace kyttest
