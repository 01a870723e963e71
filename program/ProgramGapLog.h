#pragma once
// A record of the times the main thread kept its events waiting, for measuring the program
// as its user feels it (scripts/measure-startup.sh). With KYT_GAP_LOG naming a file, a timer
// due every millisecond notes each gap between two of its runs that is longer than
// kGapLogMinMs and writes it as a line "<end, ms since 1970> <gap ms> <cpu ms> <queued ms>":
// of the gap, the main thread ran <cpu> and waited <queued> for a processor the machine's
// other work held (the system's scheduler statistics); the rest it waited for something of
// its own (a lock, the disk). The end of each window's first paint is written as a line
// "<ms since 1970> 0.0 0.0 0.0 painted" (a gap of nothing, which the readers of gaps pass
// over), so that a window seen on screen before it was drawn counts as up only once drawn.
// Without the variable nothing is made and nothing runs.
#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <cstdio>
#include <memory>

class QWindow;

class TMainThreadGapLog : public QObject
{
public:
    // Gaps up to this long (the timer's own lateness included) are not written.
    static constexpr double kGapLogMinMs = 3.0;

    // Writes into aFile (owned from now on).
    explicit TMainThreadGapLog(std::FILE *aFile);
    ~TMainThreadGapLog();
    TMainThreadGapLog(const TMainThreadGapLog &) = delete;
    TMainThreadGapLog &operator=(const TMainThreadGapLog &) = delete;

protected:
    bool eventFilter(QObject *aWatched, QEvent *aEvent) override;

private:
    void Tick();
    void NotePainted();
    // The main thread's time on a processor and waiting for one, in ns; false when the
    // system does not tell.
    bool ReadSchedStat(long long &aRunNs, long long &aQueuedNs) const;

    std::FILE *FFile;
    int FSchedStat = -1;
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    long long FLastRunNs = 0;
    long long FLastQueuedNs = 0;
    // The windows whose first exposure was seen (never read through).
    QSet<const QWindow *> FExposed;
};

// The log the environment asks for, or none.
std::unique_ptr<TMainThreadGapLog> MainThreadGapLogFromEnvironment();
