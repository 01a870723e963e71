#include "platform/HeapSettings.h"

#include <malloc.h>

void ApplyProgramHeapSettings()
{
    // The heap grows in steps of 64 MiB of address space (touched only as it is used) rather
    // than glibc's 128 KiB, and keeps up to 128 MiB freed at its top instead of handing it
    // back at once: a catalogue of hundreds of thousands of elements is built from millions
    // of small blocks, and growing the heap a few pages at a time cost the load about a third
    // of its time (half of it with a million elements).
    mallopt(M_TOP_PAD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
}

void ReleaseFreedHeap()
{
    malloc_trim(0);
}
