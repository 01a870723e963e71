#include "platform/StackTrace.h"

#include "platform/SysUtils.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#if defined(__SANITIZE_ADDRESS__)
#define KYT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KYT_ASAN 1
#endif
#endif
#ifdef KYT_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr int kMaxFrames = 64;

// ---------------------------------------------------------------- frame names

QString Demangle(const char *aName)
{
    int status = 0;
    char *d = abi::__cxa_demangle(aName, nullptr, nullptr, &status);
    QString r = QString::fromUtf8(status == 0 && d ? d : aName);
    std::free(d);
    return r;
}

QString BaseName(const char *aPath)
{
    if (!aPath || !*aPath)
        return QStringLiteral("?");
    const char *slash = std::strrchr(aPath, '/');
    return QString::fromUtf8(slash ? slash + 1 : aPath);
}

// ---------------------------------------------------------------- exception tracking

using TDestructor = void (*)(void *);
using TRealThrow = void (*)(void *, std::type_info *, TDestructor);

struct TTracked
{
    TStackTrace Stack;
    TDestructor Dest = nullptr;
};

std::mutex gTrackLock;
// Never freed: exception objects may die during static destruction and still look here.
// Process-wide like the throw entry point that fills it: a throw of any thread, before the
// first set or after the last, records here.
std::unordered_map<void *, TTracked> &Tracked()
{
    static auto *map = new std::unordered_map<void *, TTracked>; // static: process record
    return *map;
}

// Read by the throw entry point on every throw of every thread, without a lock.
std::atomic<bool> gTracking{false};            // static: process hook
std::atomic<TThrowHook> gThrowHook{nullptr};   // static: process hook

thread_local bool tInThrow = false; // static: per-thread

// Held around our own locked sections: a throw raised inside them (say, out of memory) goes
// straight to the runtime instead of coming back for the same lock.
struct TNoTracking
{
    bool FWas;
    TNoTracking() : FWas(tInThrow) { tInThrow = true; }
    ~TNoTracking() { tInThrow = FWas; }
};
// Plain arrays: these must stay usable while the thread's other locals are being destroyed.
thread_local void *tLastFrames[kMaxFrames]; // static: per-thread
thread_local int tLastCount = 0;            // static: per-thread

// The frames of a backtrace taken inside a function whose return address is aAnchor,
// starting at that function's caller. Counting frames would not do: a sanitizer may put a
// frame of its own in front.
TStackTrace FramesFrom(void *const *aFrames, int aCount, void *aAnchor)
{
    int first = std::min(aCount, 1);
    for (int i = 0; i < aCount; ++i)
        if (aFrames[i] == aAnchor) {
            first = i;
            break;
        }
    return TStackTrace(aFrames + first, aFrames + aCount);
}

TRealThrow RealThrow()
{
    static const TRealThrow real = [] {
        auto *f = reinterpret_cast<TRealThrow>(::dlsym(RTLD_NEXT, "__cxa_throw"));
        if (!f)
            std::abort(); // no C++ runtime behind us: nothing sensible is left to do
        return f;
    }();
    return real;
}

// Stands in for the exception's own destructor so that its recorded stack goes with it.
void DestroyTracked(void *aObject)
{
    TDestructor dest = nullptr;
    {
        TNoTracking noTracking;
        std::lock_guard<std::mutex> g(gTrackLock);
        auto &map = Tracked();
        auto it = map.find(aObject);
        if (it != map.end()) {
            dest = it->second.Dest;
            map.erase(it);
        }
    }
    if (dest)
        dest(aObject);
}

void *ExceptionObjectOf(const std::exception_ptr &aError)
{
    // Both C++ runtimes we build with keep exactly the thrown object's address in an
    // exception_ptr; it is the key the throw recorded the stack under.
    static_assert(sizeof(std::exception_ptr) == sizeof(void *), "unexpected exception_ptr layout");
    void *obj = nullptr;
    std::memcpy(&obj, static_cast<const void *>(&aError), sizeof obj);
    return obj;
}

// ---------------------------------------------------------------- fault signals

const int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kFaultSignalCount = sizeof(kFaultSignals) / sizeof(kFaultSignals[0]);

std::mutex gFaultLock;
// The signal dispositions are the process's: the handler reads these inside the signal,
// where it may not lock, and the dispositions outlive every set.
std::atomic<TFaultHandler> gFaultHandler{nullptr}; // static: process hook
struct sigaction gPrevActions[kFaultSignalCount];  // static: process hook
bool gFaultInstalled = false;                      // static: process hook
bool gOwnAltStack = false;                         // static: process hook
// Room to run the handler when the fault is a stack overflow of the installing thread.
alignas(16) char gAltStackMem[64 * 1024]; // static: process hook

// A thread's own alternate stack, given back when the thread ends.
constexpr size_t kThreadAltStackSize = 64 * 1024;

class TThreadAltStack
{
public:
    void Ensure()
    {
        stack_t current{};
        if (FMemory || ::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
            return;
        void *memory = ::mmap(nullptr, kThreadAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        stack_t ss{};
        ss.ss_sp = memory;
        ss.ss_size = kThreadAltStackSize;
        if (::sigaltstack(&ss, nullptr) != 0) {
            ::munmap(memory, kThreadAltStackSize);
            return;
        }
        FMemory = memory;
    }
    ~TThreadAltStack()
    {
        if (!FMemory)
            return;
        stack_t current{};
        if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == FMemory && !(current.ss_flags & SS_ONSTACK)) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
            ::munmap(FMemory, kThreadAltStackSize);
        }
    }

private:
    void *FMemory = nullptr;
};

thread_local TThreadAltStack tAltStack; // static: per-thread

void *FaultAddress(void *aContext)
{
    auto *uc = static_cast<ucontext_t *>(aContext);
    if (!uc)
        return nullptr;
#if defined(__x86_64__)
    return reinterpret_cast<void *>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return reinterpret_cast<void *>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void *>(uc->uc_mcontext.pc);
#else
    return nullptr;
#endif
}

void OnFaultSignal(int aSignal, siginfo_t *aInfo, void *aContext)
{
    const int savedErrno = errno;
    if (TFaultHandler h = gFaultHandler.load())
        h(aSignal, FaultAddress(aContext));
    // Hand the signal on: put back what was there before us (a sanitizer's handler or the
    // default action). A fault raised by the processor comes back by itself when the
    // instruction runs again; a signal sent by a call (abort, raise, kill) is sent again
    // and arrives as soon as this handler returns.
    for (int i = 0; i < kFaultSignalCount; ++i) {
        if (kFaultSignals[i] != aSignal)
            continue;
        struct sigaction prev = gPrevActions[i];
        if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler == SIG_IGN)
            prev.sa_handler = SIG_DFL;
        ::sigaction(aSignal, &prev, nullptr);
    }
    const bool fromProcessor = aInfo && aInfo->si_code > 0 && aSignal != SIGABRT;
    if (!fromProcessor)
        ::raise(aSignal);
    errno = savedErrno;
}

} // namespace

// ---------------------------------------------------------------- the throw entry point

// Every throw expression of the process ends here (the program exports this symbol, so the
// shared libraries bind to it too); the real one is the next in the lookup order.
namespace __cxxabiv1 {
extern "C" [[gnu::noinline]] void __cxa_throw(void *aObject, std::type_info *aType, void (*aDest)(void *))
{
    TDestructor dest = aDest;
    if (gTracking.load(std::memory_order_relaxed) && !tInThrow) {
        tInThrow = true;
        try {
            void *frames[kMaxFrames];
            const int n = ::backtrace(frames, kMaxFrames);
            const TStackTrace stack = FramesFrom(frames, n, __builtin_return_address(0));
            tLastCount = static_cast<int>(stack.size());
            std::copy(stack.begin(), stack.end(), tLastFrames);
            {
                std::lock_guard<std::mutex> g(gTrackLock);
                Tracked()[aObject] = TTracked{stack, aDest};
            }
            dest = &DestroyTracked;
            if (TThrowHook hook = gThrowHook.load())
                hook(aObject, aType, stack);
        } catch (...) {
            // Recording is a courtesy; the exception itself must go on.
        }
        tInThrow = false;
    }
#ifdef KYT_ASAN
    // What the sanitizer's own interception of throws does; ours may stand in front of it.
    __asan_handle_no_return();
#endif
    RealThrow()(aObject, aType, dest);
    __builtin_unreachable();
}
} // namespace __cxxabiv1

// ---------------------------------------------------------------- public routines

[[gnu::noinline]] TStackTrace CaptureStackTrace(int aSkip)
{
    void *frames[kMaxFrames];
    const int n = ::backtrace(frames, kMaxFrames);
    TStackTrace stack = FramesFrom(frames, n, __builtin_return_address(0));
    stack.erase(stack.begin(), stack.begin() + std::min<std::ptrdiff_t>(std::max(0, aSkip), static_cast<std::ptrdiff_t>(stack.size())));
    return stack;
}

QStringList FormatStackTrace(const TStackTrace &aStack)
{
    QStringList lines;
    for (void *addr : aStack) {
        const auto a = reinterpret_cast<std::uintptr_t>(addr);
        QString line = QString::asprintf("[$%08llX]", static_cast<unsigned long long>(a));
        Dl_info info{};
        // A return address may point just past the end of its function; look up the call.
        if (a > 0 && ::dladdr(reinterpret_cast<void *>(a - 1), &info) && info.dli_fname) {
            const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
            line += QLatin1Char(' ') + BaseName(info.dli_fname) + QString::asprintf("(+0x%llx)", static_cast<unsigned long long>(a - base));
            if (info.dli_sname) {
                const auto sym = reinterpret_cast<std::uintptr_t>(info.dli_saddr);
                line += QLatin1Char(' ') + Demangle(info.dli_sname) + QString::asprintf(" + 0x%llx", static_cast<unsigned long long>(a - sym));
            }
        }
        lines << line;
    }
    return lines;
}

void SetExceptionTracking(bool aOn, TThrowHook aHook)
{
    if (aOn) {
        // The first backtrace loads the unwinder; do it here rather than inside a throw.
        void *warm[2];
        ::backtrace(warm, 2);
        RealThrow();
    }
    gThrowHook.store(aOn ? aHook : nullptr);
    gTracking.store(aOn);
}

TStackTrace ExceptionStackTrace(const std::exception_ptr &aError)
{
    if (!aError)
        return {};
    void *obj = ExceptionObjectOf(aError);
    TNoTracking noTracking;
    std::lock_guard<std::mutex> g(gTrackLock);
    auto &map = Tracked();
    auto it = map.find(obj);
    return it == map.end() ? TStackTrace() : it->second.Stack;
}

TStackTrace LastExceptionStackTrace()
{
    return TStackTrace(tLastFrames, tLastFrames + tLastCount);
}

QString ThrownObjectMessage(void *aObject, const std::type_info *aType)
{
    if (!aObject || !aType)
        return QString();
    // Ask the runtime the same question a catch clause asks: does this thrown type convert
    // to the base, and where does the base sit inside the object?
    void *p = aObject;
    if (typeid(Exception).__do_catch(aType, &p, 1))
        return static_cast<Exception *>(p)->Message();
    p = aObject;
    if (typeid(std::exception).__do_catch(aType, &p, 1))
        return QString::fromUtf8(static_cast<std::exception *>(p)->what());
    return QString();
}

bool ThrownObjectIsClass(const std::type_info *aType)
{
    return dynamic_cast<const abi::__class_type_info *>(aType) != nullptr;
}

void InstallFaultHandler(TFaultHandler aHandler)
{
    std::lock_guard<std::mutex> g(gFaultLock);
    gFaultHandler.store(aHandler);
    if (gFaultInstalled)
        return;
    // Let the loader resolve what the handler will need before any fault happens.
    Dl_info info{};
    ::dladdr(reinterpret_cast<void *>(&OnFaultSignal), &info);
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t ss{};
        ss.ss_sp = gAltStackMem;
        ss.ss_size = sizeof gAltStackMem;
        ss.ss_flags = 0;
        gOwnAltStack = ::sigaltstack(&ss, nullptr) == 0;
    }
    for (int i = 0; i < kFaultSignalCount; ++i) {
        struct sigaction sa{};
        sa.sa_sigaction = &OnFaultSignal;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        ::sigaction(kFaultSignals[i], &sa, &gPrevActions[i]);
    }
    gFaultInstalled = true;
}

void RemoveFaultHandler()
{
    std::lock_guard<std::mutex> g(gFaultLock);
    gFaultHandler.store(nullptr);
    if (!gFaultInstalled)
        return;
    for (int i = 0; i < kFaultSignalCount; ++i) {
        struct sigaction current{};
        // Only undo what is still ours; someone may have taken the signal over since.
        if (::sigaction(kFaultSignals[i], nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == &OnFaultSignal)
            ::sigaction(kFaultSignals[i], &gPrevActions[i], nullptr);
    }
    if (gOwnAltStack) {
        stack_t current{};
        if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == gAltStackMem && !(current.ss_flags & SS_ONSTACK)) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
        }
        gOwnAltStack = false;
    }
    gFaultInstalled = false;
}

void EnsureThreadSignalStack()
{
    tAltStack.Ensure();
}

bool LookupAddress(void *aAddress, TAddressInfo &aInfo)
{
    aInfo = TAddressInfo();
    Dl_info info{};
    if (!aAddress || !::dladdr(aAddress, &info))
        return false;
    aInfo.Module = info.dli_fname;
    aInfo.Symbol = info.dli_sname;
    return true;
}
