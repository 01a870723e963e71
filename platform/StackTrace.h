#pragma once
// Call stacks for the log: capturing and naming the frames of the running thread, the stack
// of every C++ exception at the moment it is thrown, and fault signals (SIGSEGV and friends).
#include <QString>
#include <QStringList>

#include <exception>
#include <typeinfo>
#include <vector>

// Return addresses, innermost frame first.
using TStackTrace = std::vector<void *>;

// The stack of the calling thread without this routine's own frame; aSkip drops that many
// more frames of the caller.
TStackTrace CaptureStackTrace(int aSkip = 0);

// One line per frame: "[$address] module(+offset) function + 0xoffset"; the function is
// demangled and left out when the module exports no symbol for it (the module offset is
// then what addr2line needs).
QStringList FormatStackTrace(const TStackTrace &aStack);

// ---------------------------------------------------------------- thrown exceptions
// Every C++ exception thrown in the process passes through our __cxa_throw. While tracking
// is on, the stack at the throw is kept with the exception object for as long as the object
// lives, and the throw hook (when set) is told about it.

using TThrowHook = void (*)(void *aObject, const std::type_info *aType, const TStackTrace &aStack);

// Starts or stops recording stacks of thrown exceptions and calling the hook (nullptr for
// none). A throw raised inside the hook itself is neither recorded nor reported again.
void SetExceptionTracking(bool aOn, TThrowHook aHook);

// The stack recorded when the exception was thrown; empty when none was recorded.
TStackTrace ExceptionStackTrace(const std::exception_ptr &aError);
// The stack of the last exception thrown in the calling thread (empty when none).
TStackTrace LastExceptionStackTrace();

// The message of a thrown object seen by the throw hook: Exception::Message, what() of a
// standard exception, empty for anything else.
QString ThrownObjectMessage(void *aObject, const std::type_info *aType);
// Whether the thrown type is a class (as opposed to a number or a pointer).
bool ThrownObjectIsClass(const std::type_info *aType);

// ---------------------------------------------------------------- fault signals
// Called inside the signal handler of SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT with the
// signal and the address of the faulting instruction (nullptr when unknown). It must be
// async-signal-safe. After it returns the signal goes on to whatever handled it before us
// (the default action, or a sanitizer's report), so the process still ends as it would have.
using TFaultHandler = void (*)(int aSignal, void *aAddress);
void InstallFaultHandler(TFaultHandler aHandler);
void RemoveFaultHandler();

// The fault handler of a stack overflow runs on the thread's alternate signal stack, which
// is a thread's own: without one the overflow kills the process unrecorded. Gives the
// calling thread one (freed when the thread ends) unless it has one already. The handler
// installs one for its own thread; every thread the program starts calls this first thing
// (TThread and StartStdThread of platform/Thread.h do).
void EnsureThreadSignalStack();

// What the dynamic loader knows about a code address without allocating: the module path
// and the (mangled) exported symbol, each nullptr when unknown. Usable in a signal handler.
struct TAddressInfo
{
    const char *Module = nullptr;
    const char *Symbol = nullptr;
};
bool LookupAddress(void *aAddress, TAddressInfo &aInfo);
