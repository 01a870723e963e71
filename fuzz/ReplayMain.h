#pragma once
// The fuzz targets of the replay program: each target's entry point, its optional start-up
// hook and leak suppressions (nullptr when it has none), by the target's name.
#include <cstddef>
#include <cstdint>

struct TReplayTarget
{
    const char *Name;
    int (*Run)(const uint8_t *aData, size_t aSize);
    int (*Init)(int *aArgc, char ***aArgv);
    const char *(*LeakSuppressions)();
};

extern const TReplayTarget kReplayTargets[];
extern const size_t kReplayTargetCount;
