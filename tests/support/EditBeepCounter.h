#pragma once
// Counts the number and time edits' beeps (EditBeep) instead of sounding them, while it lives.
#include "SDK/Controls/FSSpinEdit.h"

namespace kyttest {

class TEditBeepCounter
{
public:
    TEditBeepCounter()
    {
        FCount = 0;
        SetEditBeepHook([] { ++FCount; });
    }
    ~TEditBeepCounter() { SetEditBeepHook(nullptr); }
    TEditBeepCounter(const TEditBeepCounter &) = delete;
    TEditBeepCounter &operator=(const TEditBeepCounter &) = delete;

    int Count() const { return FCount; }

private:
    static inline int FCount = 0;
};

} // namespace kyttest
