#include "platform/HeapSettings.h"

#include <malloc.h>

void ApplyProgramHeapSettings()
{
    // glibc's own thresholds (a trim past 128 KiB free at the top, large blocks mapped on
    // their own, both rising with the blocks the program frees): a catalogue load frees its
    // read batches as it goes and the memory goes back to the system when the load is over.
    // Nothing is pinned here; the call exists so that the program and its benchmarks share
    // one heap policy.
}
