#include "platform/MainThread.h"

#include "platform/MainThreadQueue.h"
#include "platform/PlatformServices.h"

#include <QPointer>
#include <QTimer>

#include <mutex>

namespace {

using TBoundLifetimes = TPlatformShared::TBoundLifetimes;

TCallContext BoundContext(const QObject *aObject)
{
    TPlatformServices *set = TPlatformServices::Current();
    if (!set)
        return TCallContext();
    TBoundLifetimes &bound = *set->Bound;
    std::lock_guard<std::mutex> g(bound.Lock);
    auto it = bound.Map.find(aObject);
    return it == bound.Map.end() ? TCallContext() : TLifetimeAccess::Context(*it->second.Lifetime);
}

} // namespace

TPlatformShared::TBoundLifetimes::~TBoundLifetimes()
{
    for (auto &[object, b] : Map)
        QObject::disconnect(b.Destroyed);
}

TLifetime &BoundLifetime(QObject *aObject)
{
    // The lifetimes bound to QObjects live in the platform's set, each until its object is
    // destroyed (or the set ends).
    TBoundLifetimes &set = *TPlatformServices::Required().Bound;
    std::lock_guard<std::mutex> g(set.Lock);
    TBoundLifetimes::TBound &bound = set.Map[aObject];
    if (!bound.Lifetime) {
        bound.Lifetime = std::make_unique<TLifetime>();
        bound.Destroyed = QObject::connect(aObject, &QObject::destroyed, [aObject, owner = &set] {
            std::unique_ptr<TLifetime> ended;
            std::lock_guard<std::mutex> lock(owner->Lock);
            auto it = owner->Map.find(aObject);
            if (it != owner->Map.end()) {
                ended = std::move(it->second.Lifetime);
                owner->Map.erase(it);
            }
        });
    }
    return *bound.Lifetime;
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

TLoopTurn::TLoopTurn(std::function<void()> aProc) : FTimer(std::make_unique<QTimer>())
{
    // A zero timer: due at once, run by the loop's timer dispatch, once a pass.
    FTimer->setSingleShot(true);
    FTimer->setInterval(0);
    QObject::connect(FTimer.get(), &QTimer::timeout, FTimer.get(), [proc = std::move(aProc)] { proc(); });
}

TLoopTurn::~TLoopTurn() = default;

void TLoopTurn::Queue()
{
    if (!FTimer->isActive())
        FTimer->start();
}

void TLoopTurn::Cancel()
{
    FTimer->stop();
}

bool TLoopTurn::Queued() const
{
    return FTimer->isActive();
}
