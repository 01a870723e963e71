// The gap log of the measuring script: a window's first paint is written once, after it was
// drawn, in a line the readers of gaps pass over.
#include "program/ProgramGapLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

QStringList PaintedLines(const QString &aPath)
{
    QFile f(aPath);
    QStringList lines;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.endsWith(" painted"))
                lines.append(QString::fromLatin1(line));
    return lines;
}

TEST(ProgramGapLog, AWindowsFirstPaintIsWrittenOnceAfterItIsDrawn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("gaps.log"));
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "a");
    ASSERT_NE(file, nullptr);
    auto log = std::make_unique<TMainThreadGapLog>(file);

    bool drawn = false;
    qint64 drawnAt = 0;
    struct TWidget : QWidget
    {
        bool *Drawn;
        qint64 *At;
        void paintEvent(QPaintEvent *) override
        {
            *Drawn = true;
            *At = QDateTime::currentMSecsSinceEpoch();
        }
    } widget;
    widget.Drawn = &drawn;
    widget.At = &drawnAt;
    widget.resize(200, 100);
    widget.show();
    QElapsedTimer wait;
    wait.start();
    while (PaintedLines(path).isEmpty() && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(drawn);
    const QStringList lines = PaintedLines(path);
    ASSERT_EQ(lines.size(), 1);
    const QStringList fields = lines.first().split(QLatin1Char(' '));
    ASSERT_EQ(fields.size(), 5);
    EXPECT_GE(fields[0].toLongLong(), drawnAt);
    EXPECT_EQ(fields[1], QStringLiteral("0.0"));

    // Shown again: no second line.
    widget.hide();
    widget.show();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(PaintedLines(path).size(), 1);
}

} // namespace
