/*
 * Tells from the list of network interfaces whether one could reach outside, unless a replacement
 * answer is set.
 */
#include "platform/InternetState.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <mutex>

namespace {
std::mutex gOverrideLock;
std::function<TInternetState()> gOverride; // static: test hook
} // namespace

TInternetState InternetGetConnectedState()
{
    {
        std::lock_guard<std::mutex> g(gOverrideLock);
        // Runs with the lock held, so the function must not call SetInternetStateOverride itself:
        // the mutex is not recursive.
        if (gOverride)
            return gOverride();
    }
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return isUnknown;
    bool connected = false;
    for (const ifaddrs *a = list; a; a = a->ifa_next) {
        // An interface without an address has a null ifa_addr, which the family check below would
        // dereference.
        if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        if ((a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING)
            && (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6)) {
            connected = true;
            break;
        }
    }
    ::freeifaddrs(list);
    return connected ? isConnected : isNotConnected;
}

void SetInternetStateOverride(std::function<TInternetState()> aAnswer)
{
    std::lock_guard<std::mutex> g(gOverrideLock);
    gOverride = std::move(aAnswer);
}
