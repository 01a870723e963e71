#pragma once
// The heap settings of the program: set once, before anything large is allocated, by the
// program's entry and by every harness that measures the program's code (the benchmarks), so
// that what is measured pays for memory as the program does.
void ApplyProgramHeapSettings();

// Hands the pages of freed blocks back to the system (every thread's heap) once a large
// piece of work that built and dropped many blocks is over (the catalogue read from the
// user's file): the settings above keep freed memory for the next growth, which after such
// work would otherwise stay resident for the rest of the run. It holds each heap's lock while
// it walks that heap: a few milliseconds after a load of 100,000 people.
void ReleaseFreedHeap();
