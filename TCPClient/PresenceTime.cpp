#include "TCPClient/PresenceTime.h"

#include "platform/DateTime.h"

#include <mutex>

namespace {
std::mutex gSourceLock;
TTimeRecvForServerFunc gSource; // static: test hook
} // namespace

void SetTimeRecvForServerSource(TTimeRecvForServerFunc aSource)
{
    std::lock_guard<std::mutex> g(gSourceLock);
    gSource = std::move(aSource);
}

Cardinal GetTimeRecvForServer()
{
    TTimeRecvForServerFunc source;
    {
        std::lock_guard<std::mutex> g(gSourceLock);
        source = gSource;
    }
    return source ? source() : 0;
}

Cardinal TimeRecvForServerByIdle(UInt64 aMsSinceLastInput)
{
    if (aMsSinceLastInput > KYT_PRESENCE_INPUT_MS)
        return 0;
    return static_cast<Cardinal>(DateTimeToUnix(NowUTC()));
}
