#pragma once
// The event type of the program: a handler that can be compared and copied, and a
// multicast list of them.
//
// A handler is a method bound to its object (the same method of the same object compares
// equal, so a list finds it again to remove it) or any callable (equal to its own copies
// only). A handler bound to a QObject, or given a TLifetime, is guarded: once the object
// or the lifetime is gone, calling the handler does nothing, so an observer freed while
// registered is never called.
#include "platform/MainThread.h"

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

class TComponent;

template <class... TArgs>
class TEvent
{
public:
    TEvent() = default;
    TEvent(std::nullptr_t) {}

    // A method of TObj or of one of its bases; guarded when TObj is a QObject.
    template <class TObj, class TClass>
        requires std::derived_from<TObj, TClass>
    TEvent(TObj *aObject, void (TClass::*aMethod)(TArgs...))
    {
        if (aObject && aMethod)
            FImpl = std::make_shared<const TMethodImpl<TObj, TClass>>(aObject, aMethod, TLifetime::TRef(), false);
    }
    // The same, guarded by a lifetime of the object (a TLifetime member).
    template <class TObj, class TClass>
        requires std::derived_from<TObj, TClass>
    TEvent(const TLifetime &aLifetime, TObj *aObject, void (TClass::*aMethod)(TArgs...))
    {
        if (aObject && aMethod)
            FImpl = std::make_shared<const TMethodImpl<TObj, TClass>>(aObject, aMethod, aLifetime.Ref(), true);
    }

    // Any callable (a lambda, a std::function); an empty std::function gives no handler.
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, TEvent> && !std::is_same_v<std::decay_t<F>, std::nullptr_t> &&
                 std::is_invocable_v<std::decay_t<F> &, TArgs...>)
    TEvent(F &&aFn)
    {
        if constexpr (std::is_constructible_v<bool, const std::decay_t<F> &>) {
            if (!static_cast<bool>(aFn))
                return;
        }
        FImpl = std::make_shared<const TFnImpl<std::decay_t<F>>>(std::forward<F>(aFn), TLifetime::TRef(), false);
    }
    // A callable guarded by a lifetime.
    template <class F>
        requires std::is_invocable_v<std::decay_t<F> &, TArgs...>
    TEvent(const TLifetime &aLifetime, F &&aFn)
        : FImpl(std::make_shared<const TFnImpl<std::decay_t<F>>>(std::forward<F>(aFn), aLifetime.Ref(), true))
    {
    }

    explicit operator bool() const { return FImpl != nullptr; }

    // Calls the handler; an empty one, or one whose object is gone, does nothing.
    void operator()(TArgs... aArgs) const
    {
        if (FImpl && FImpl->Alive())
            FImpl->Call(std::forward<TArgs>(aArgs)...);
    }
    // False when the handler is empty or its object is gone.
    bool Alive() const { return FImpl && FImpl->Alive(); }

    bool operator==(const TEvent &aOther) const
    {
        if (FImpl == aOther.FImpl)
            return true;
        return FImpl && aOther.FImpl && FImpl->Same(*aOther.FImpl);
    }
    bool operator==(std::nullptr_t) const { return !FImpl; }
    // The same code, whatever object it is bound to: the same method, the same function, or
    // the same lambda expression whatever it captured (a std::function by what it wraps).
    // Two empty handlers have the same code.
    bool SameCode(const TEvent &aOther) const
    {
        if (!FImpl || !aOther.FImpl)
            return !FImpl && !aOther.FImpl;
        return FImpl->SameCode(*aOther.FImpl);
    }

private:
    struct TImplBase
    {
        virtual ~TImplBase() = default;
        virtual void Call(TArgs... aArgs) const = 0;
        virtual bool Same(const TImplBase &aOther) const = 0;
        virtual bool SameCode(const TImplBase &aOther) const = 0;
        // Whether this is a bound method of that type and value.
        virtual bool SameMethod(const std::type_info &, const void *) const { return false; }
        virtual bool Alive() const = 0;
    };

    template <class TObj, class TClass>
    struct TMethodImpl final : TImplBase
    {
        using TMethod = void (TClass::*)(TArgs...);
        TMethodImpl(TObj *aObject, TMethod aMethod, TLifetime::TRef aLife, bool aHasLife)
            : FObject(static_cast<TClass *>(aObject)), FMethod(aMethod), FLife(std::move(aLife)), FHasLife(aHasLife)
        {
            if constexpr (std::is_base_of_v<QObject, TObj>)
                FQObject = aObject;
        }
        void Call(TArgs... aArgs) const override { (FObject->*FMethod)(std::forward<TArgs>(aArgs)...); }
        bool Same(const TImplBase &aOther) const override
        {
            if (typeid(aOther) != typeid(*this))
                return false;
            const auto &o = static_cast<const TMethodImpl &>(aOther);
            return o.FObject == FObject && o.FMethod == FMethod;
        }
        bool SameCode(const TImplBase &aOther) const override { return aOther.SameMethod(typeid(TMethod), &FMethod); }
        bool SameMethod(const std::type_info &aType, const void *aMethod) const override
        {
            return aType == typeid(TMethod) && *static_cast<const TMethod *>(aMethod) == FMethod;
        }
        bool Alive() const override
        {
            if constexpr (std::is_base_of_v<QObject, TObj>) {
                if (FQObject.isNull())
                    return false;
            }
            return !FHasLife || FLife.IsOpen();
        }
        TClass *FObject;
        TMethod FMethod;
        TLifetime::TRef FLife;
        bool FHasLife;
        QPointer<QObject> FQObject;
    };

    template <class F>
    struct TFnImpl final : TImplBase
    {
        TFnImpl(F aFn, TLifetime::TRef aLife, bool aGuarded) : FFn(std::move(aFn)), FLife(std::move(aLife)), FGuarded(aGuarded) {}
        void Call(TArgs... aArgs) const override { FFn(std::forward<TArgs>(aArgs)...); }
        bool Same(const TImplBase &aOther) const override { return &aOther == this; }
        bool SameCode(const TImplBase &aOther) const override
        {
            const auto *o = dynamic_cast<const TFnImpl *>(&aOther);
            if (!o)
                return false;
            if constexpr (std::is_pointer_v<F>) {
                return o->FFn == FFn;
            } else if constexpr (requires(const F &f) { f.target_type(); }) {
                using TPlainFn = void (*)(TArgs...);
                if (FFn.target_type() != o->FFn.target_type())
                    return false;
                const TPlainFn *a = FFn.template target<TPlainFn>();
                const TPlainFn *b = o->FFn.template target<TPlainFn>();
                return !a || !b || *a == *b;
            } else {
                return true;
            }
        }
        bool Alive() const override { return !FGuarded || FLife.IsOpen(); }
        mutable F FFn;
        TLifetime::TRef FLife;
        bool FGuarded;
    };

    std::shared_ptr<const TImplBase> FImpl;
};

// A multicast list of handlers for subscribers living in one thread (no lock). A run calls
// the handlers there were when it started, as far as they are still subscribed and alive;
// handlers may subscribe and unsubscribe while it runs.
template <class... TArgs>
class TEventList
{
public:
    using THandler = TEvent<TArgs...>;

    // Appends the handler; the same handler may be subscribed more than once.
    void Add(const THandler &aHandler)
    {
        if (aHandler)
            FHandlers.push_back(std::make_shared<THandler>(aHandler));
    }
    // Removes every entry of the handler.
    void Remove(const THandler &aHandler)
    {
        std::erase_if(FHandlers, [&](const std::shared_ptr<THandler> &h) { return *h == aHandler; });
    }
    bool Contains(const THandler &aHandler) const
    {
        for (const auto &h : FHandlers)
            if (*h == aHandler)
                return true;
        return false;
    }
    bool Empty() const { return FHandlers.empty(); }
    void Clear() { FHandlers.clear(); }

    // Calls every handler in order. aOnError runs inside the catch block of a handler that
    // raised (the others still run); without it the exception is dropped.
    template <class TOnError>
    void RunGuarded(TOnError &&aOnError, TArgs... aArgs)
    {
        RunUntil([] { return false; }, aOnError, aArgs...);
    }
    // The same, stopping after the first handler for which aStop() is true.
    template <class TStop, class TOnError>
    void RunUntil(TStop &&aStop, TOnError &&aOnError, TArgs... aArgs)
    {
        RunInOrder(false, aStop, aOnError, aArgs...);
    }
    // RunGuarded from the last subscribed to the first (taking down what was set up in
    // order).
    template <class TOnError>
    void RunReversedGuarded(TOnError &&aOnError, TArgs... aArgs)
    {
        RunInOrder(true, [] { return false; }, aOnError, aArgs...);
    }
    void Run(TArgs... aArgs)
    {
        RunGuarded([] {}, aArgs...);
    }

private:
    template <class TStop, class TOnError>
    void RunInOrder(bool aReversed, TStop &&aStop, TOnError &&aOnError, TArgs... aArgs)
    {
        std::erase_if(FHandlers, [](const std::shared_ptr<THandler> &h) { return !h->Alive(); });
        std::vector<std::shared_ptr<THandler>> run = FHandlers;
        if (aReversed)
            std::reverse(run.begin(), run.end());
        for (const auto &h : run) {
            if (!Subscribed(h))
                continue;
            try {
                (*h)(aArgs...);
                if (aStop())
                    return;
            } catch (...) {
                aOnError();
            }
        }
    }

    bool Subscribed(const std::shared_ptr<THandler> &aEntry) const
    {
        for (const auto &h : FHandlers)
            if (h == aEntry)
                return true;
        return false;
    }

    std::vector<std::shared_ptr<THandler>> FHandlers;
};

// The basic notification: the sender.
using TNotifyEvent = TEvent<TComponent *>;
