#pragma once
// The presence time that every message sent to the server carries: the current UTC time in
// seconds when the user touched keyboard or mouse within the last minute, else 0. The idle
// watcher of the application shell knows the user's last input; it registers itself here
// as the source, kept in the session set (TCPClient/SessionServices.h). Without a source, or
// without a set, the time is 0.
#include "platform/WinTypes.h"

#include <functional>

// Input at most this old counts as the user being present.
constexpr UInt64 KYT_PRESENCE_INPUT_MS = 60000;

using TTimeRecvForServerFunc = std::function<Cardinal()>;

// Installs the source in the current session set (nullptr removes it); any thread. aOwner
// tells who installed it.
void SetTimeRecvForServerSource(TTimeRecvForServerFunc aSource, const void *aOwner = nullptr);
// Removes the source when aOwner installed it (a later owner's stays); any thread.
void ClearTimeRecvForServerSource(const void *aOwner);
// The source's answer, or 0 without a source; any thread.
Cardinal GetTimeRecvForServer();
// The rule a source applies to the time since the last input: the current UTC time in Unix
// seconds when it is at most one minute, else 0.
Cardinal TimeRecvForServerByIdle(UInt64 aMsSinceLastInput);
