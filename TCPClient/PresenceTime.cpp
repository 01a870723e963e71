/*
 * Keeps the presence source in the current session set under one lock; the owner stored beside it
 * decides whether a clear applies.
 */
#include "TCPClient/PresenceTime.h"

#include "TCPClient/SessionServices.h"
#include "platform/DateTime.h"

#include <mutex>

void SetTimeRecvForServerSource(TTimeRecvForServerFunc aSource, const void *aOwner)
{
    TSessionServices &set = TSessionServices::Required();
    std::lock_guard<std::mutex> g(set.PresenceSourceLock);
    set.PresenceSource = std::move(aSource);
    set.PresenceSourceOwner = set.PresenceSource ? aOwner : nullptr;
}

void ClearTimeRecvForServerSource(const void *aOwner)
{
    TSessionServices *set = TSessionServices::Current();
    if (!set)
        return;
    std::lock_guard<std::mutex> g(set->PresenceSourceLock);
    // A null owner clears nothing, so a source installed without one stays until
    // SetTimeRecvForServerSource replaces it.
    if (aOwner && set->PresenceSourceOwner == aOwner) {
        set->PresenceSource = nullptr;
        set->PresenceSourceOwner = nullptr;
    }
}

Cardinal GetTimeRecvForServer()
{
    TTimeRecvForServerFunc source;
    if (TSessionServices *set = TSessionServices::Current()) {
        std::lock_guard<std::mutex> g(set->PresenceSourceLock);
        // Copied under the lock and called after its release, so a slow source does not block the
        // other callers.
        source = set->PresenceSource;
    }
    return source ? source() : 0;
}

Cardinal TimeRecvForServerByIdle(UInt64 aMsSinceLastInput)
{
    // 60000 ms still counts as present, 60001 gives 0.
    if (aMsSinceLastInput > KYT_PRESENCE_INPUT_MS)
        return 0;
    return static_cast<Cardinal>(DateTimeToUnix(NowUTC()));
}
