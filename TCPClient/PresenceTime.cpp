#include "TCPClient/PresenceTime.h"

#include "platform/DateTime.h"

#include <mutex>

namespace {
std::mutex gSourceLock;
TTimeRecvForServerFunc gSource; // static: test hook
const void *gSourceOwner = nullptr; // static: test hook
} // namespace

void SetTimeRecvForServerSource(TTimeRecvForServerFunc aSource, const void *aOwner)
{
    std::lock_guard<std::mutex> g(gSourceLock);
    gSource = std::move(aSource);
    gSourceOwner = gSource ? aOwner : nullptr;
}

void ClearTimeRecvForServerSource(const void *aOwner)
{
    std::lock_guard<std::mutex> g(gSourceLock);
    if (aOwner && gSourceOwner == aOwner) {
        gSource = nullptr;
        gSourceOwner = nullptr;
    }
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
