#pragma once
// The heap settings of the program: set once, before anything large is allocated, by the
// program's entry and by every harness that measures the program's code (the benchmarks), so
// that what is measured pays for memory as the program does.
void ApplyProgramHeapSettings();
