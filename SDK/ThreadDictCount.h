#pragma once
// Walking and counting the entries of a thread-shared dictionary (ThreadElementList.h) under
// its lock, which is given back however the walk ends.
#include "platform/WinTypes.h"

// Calls aVisit (with key and value) for each entry of aDict under its lock, which is given
// back however the walk ends.
template <class TDictionary, class TVisit>
void ForEachLocked(TDictionary &aDict, TVisit aVisit)
{
    struct TUnlockOnEnd
    {
        TDictionary &Dict;
        ~TUnlockOnEnd() { Dict.UnlockList(); }
    };
    const auto *entries = aDict.LockList();
    const TUnlockOnEnd unlock{aDict};
    for (const auto &[key, value] : *entries)
        aVisit(key, value);
}

// How many entries of aDict pass aPred (called with key and value).
template <class TDictionary, class TPred>
Integer CountLockedIf(TDictionary &aDict, TPred aPred)
{
    Integer n = 0;
    ForEachLocked(aDict, [&n, &aPred](const auto &aKey, const auto &aValue) {
        if (aPred(aKey, aValue))
            ++n;
    });
    return n;
}
