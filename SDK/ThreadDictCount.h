#pragma once
// Counting the entries of a thread-shared dictionary (ThreadElementList.h) under its lock,
// which is given back however the count ends.
#include "platform/WinTypes.h"

// How many entries of aDict pass aPred (called with key and value).
template <class TDictionary, class TPred>
Integer CountLockedIf(TDictionary &aDict, TPred aPred)
{
    struct TUnlockOnEnd
    {
        TDictionary &Dict;
        ~TUnlockOnEnd() { Dict.UnlockList(); }
    };
    const auto *entries = aDict.LockList();
    const TUnlockOnEnd unlock{aDict};
    Integer n = 0;
    for (const auto &[key, value] : *entries)
        if (aPred(key, value))
            ++n;
    return n;
}
