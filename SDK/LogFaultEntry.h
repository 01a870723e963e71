#pragma once
// The log entry for a fault signal (SIGSEGV and friends), written from inside the signal
// handler: no allocation, no locks, no Qt. The log installs the handler and passes the
// main log's file.
#include <cstddef>

// Reads the local clock's offset from UTC for the entry's time stamp (the handler cannot
// ask the time-zone code). The log calls it at start-up and at every size test.
void RefreshFaultClock() noexcept;
// Writes all of aData to aFd with plain write calls (usable inside a signal handler); false
// when the file refuses it.
bool WriteAll(int aFd, const char *aData, size_t aSize) noexcept;
// Writes "SystemError" with the faulting module and procedure to the open file aFd.
void WriteFaultEntry(int aFd, void *aAddress) noexcept;
