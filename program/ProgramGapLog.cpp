/*
 * Measures main-thread stalls from inside the event loop: a 1 ms timer compares its real spacing
 * with the due one, and the scheduler's counters, read at each tick, split the excess. An
 * application-wide event filter adds a line for each window's first exposure. Ticks and paint
 * lines share one file and run on the same thread, so they need no lock.
 */
#include "program/ProgramGapLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QWindow>

#include <fcntl.h>
#include <unistd.h>

TMainThreadGapLog::TMainThreadGapLog(std::FILE *aFile) : FFile(aFile)
{
    // Made on the main thread: its own statistics.
    FSchedStat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    // The baseline: without it the first tick would count all the thread's time since it began.
    ReadSchedStat(FLastRunNs, FLastQueuedNs);
    FTimer.setTimerType(Qt::PreciseTimer);
    FTimer.callOnTimeout([this] { Tick(); });
    FClock.start();
    FTimer.start(1);
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool TMainThreadGapLog::eventFilter(QObject *aWatched, QEvent *aEvent)
{
    // A window's first exposure is drawn while the event is handled: the line is written
    // from the loop once that is over.
    if (aEvent->type() == QEvent::Expose) {
        auto *window = qobject_cast<QWindow *>(aWatched);
        if (window && window->isExposed() && !FExposed.contains(window)) {
            FExposed.insert(window);
            // With this object as context, the pending call is dropped if the log ends first.
            QTimer::singleShot(0, this, [this] { NotePainted(); });
        }
    }
    return false;
}

void TMainThreadGapLog::NotePainted()
{
    std::fprintf(FFile, "%lld 0.0 0.0 0.0 painted\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
    std::fflush(FFile);
}

TMainThreadGapLog::~TMainThreadGapLog()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    FTimer.stop();
    if (FSchedStat >= 0)
        ::close(FSchedStat);
    // Closed last, once neither the filter nor the timer can lead to another write.
    std::fclose(FFile);
}

bool TMainThreadGapLog::ReadSchedStat(long long &aRunNs, long long &aQueuedNs) const
{
    char text[128];
    // Reading at offset 0 each time gets fresh figures from the one open descriptor.
    const ssize_t n = FSchedStat >= 0 ? ::pread(FSchedStat, text, sizeof(text) - 1, 0) : -1;
    if (n <= 0)
        return false;
    text[n] = 0;
    return std::sscanf(text, "%lld %lld", &aRunNs, &aQueuedNs) == 2;
}

void TMainThreadGapLog::Tick()
{
    const qint64 now = FClock.nsecsElapsed();
    // The timer was due a millisecond after its last run: what is beyond that waited.
    const double gapMs = static_cast<double>(now - FLast) / 1e6 - 1.0;
    FLast = now;
    // Starting from the last figures makes a failed read count as 0.0 ms, not as a jump.
    long long run = FLastRunNs, queued = FLastQueuedNs;
    ReadSchedStat(run, queued);
    const double runMs = static_cast<double>(run - FLastRunNs) / 1e6;
    const double queuedMs = static_cast<double>(queued - FLastQueuedNs) / 1e6;
    // Moved on at every tick, even an unwritten one, so a line covers its own gap only.
    FLastRunNs = run;
    FLastQueuedNs = queued;
    // Ticks 8.5 ms apart give a gap of 7.5 and are written; 4.0 ms apart give 3.0 and are not.
    if (gapMs <= kGapLogMinMs)
        return;
    std::fprintf(FFile, "%lld %.1f %.1f %.1f\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()), gapMs, runMs, queuedMs);
    std::fflush(FFile);
}

std::unique_ptr<TMainThreadGapLog> MainThreadGapLogFromEnvironment()
{
    const QByteArray name = qgetenv("KYT_GAP_LOG");
    if (name.isEmpty())
        return nullptr;
    // Appends, so earlier runs' lines stay; a file that cannot be opened just means no log.
    std::FILE *file = std::fopen(name.constData(), "a");
    if (!file)
        return nullptr;
    return std::make_unique<TMainThreadGapLog>(file);
}
