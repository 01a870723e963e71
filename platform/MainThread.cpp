#include "platform/MainThread.h"

#include "platform/MainThreadQueue.h"

#include <QPointer>

#include <mutex>
#include <unordered_map>

namespace {

// The lifetimes bound to QObjects (BoundLifetime), each until its object is destroyed.
std::mutex gBoundLock;
std::unordered_map<const QObject *, std::unique_ptr<TLifetime>> gBound;

TCallContext BoundContext(const QObject *aObject)
{
    std::lock_guard<std::mutex> g(gBoundLock);
    auto it = gBound.find(aObject);
    return it == gBound.end() ? TCallContext() : TLifetimeAccess::Context(*it->second);
}

} // namespace

TLifetime &BoundLifetime(QObject *aObject)
{
    std::lock_guard<std::mutex> g(gBoundLock);
    std::unique_ptr<TLifetime> &bound = gBound[aObject];
    if (!bound) {
        bound = std::make_unique<TLifetime>();
        QObject::connect(aObject, &QObject::destroyed, [aObject] {
            std::lock_guard<std::mutex> lock(gBoundLock);
            gBound.erase(aObject);
        });
    }
    return *bound;
}

void RunOnMain(const TLifetime::TRef &aContext, std::function<void()> aProc)
{
    TCallContext context = TLifetimeAccess::Context(aContext);
    if (!context)
        return; // an empty reference stands for no lifetime at all: nothing would run it
    RunOnMainThreadAsync(std::move(aProc), std::move(context));
}

void RunOnMain(const TLifetime &aContext, std::function<void()> aProc)
{
    RunOnMainThreadAsync(std::move(aProc), TLifetimeAccess::Context(aContext));
}

void RunOnMain(QObject *aContext, std::function<void()> aProc)
{
    // The bound lifetime, when the object has one, tells that it waits for a thread (maybe
    // in its destructor, which the QObject itself cannot tell).
    RunOnMainThreadAsync(
        [context = QPointer<QObject>(aContext), proc = std::move(aProc)] {
            if (context)
                proc();
        },
        BoundContext(aContext));
}

bool RunOnMainSync(const TLifetime &aContext, const std::function<void()> &aProc)
{
    return RunOnMainThreadSyncIn(TLifetimeAccess::Context(aContext), aProc);
}
