#pragma once
// A method bound to its object that can be compared: two bound methods are the same when
// they call the same method of the same object. Queues and event lists rely on that to
// find an entry again (to move it, or to unsubscribe it), which a std::function can't do.
#include <concepts>
#include <memory>
#include <typeinfo>

template <class... TArgs>
class TBoundMethod
{
public:
    TBoundMethod() = default;

    // A method of TObj or of one of its bases.
    template <class TObj, class TClass>
        requires std::derived_from<TObj, TClass>
    TBoundMethod(TObj *aObject, void (TClass::*aMethod)(TArgs...))
    {
        if (aObject && aMethod)
            FImpl = std::make_shared<const TImpl<TClass>>(static_cast<TClass *>(aObject), aMethod);
    }

    explicit operator bool() const { return FImpl != nullptr; }

    // Calls the method; an empty bound method does nothing.
    void operator()(TArgs... aArgs) const
    {
        if (FImpl)
            FImpl->Call(aArgs...);
    }

    bool operator==(const TBoundMethod &aOther) const
    {
        if (FImpl == aOther.FImpl)
            return true;
        return FImpl && aOther.FImpl && FImpl->Same(*aOther.FImpl);
    }

private:
    struct TImplBase
    {
        virtual ~TImplBase() = default;
        virtual void Call(TArgs... aArgs) const = 0;
        virtual bool Same(const TImplBase &aOther) const = 0;
    };

    template <class TClass>
    struct TImpl final : TImplBase
    {
        using TMethod = void (TClass::*)(TArgs...);
        TImpl(TClass *aObject, TMethod aMethod) : FObject(aObject), FMethod(aMethod) {}
        void Call(TArgs... aArgs) const override { (FObject->*FMethod)(aArgs...); }
        bool Same(const TImplBase &aOther) const override
        {
            if (typeid(aOther) != typeid(*this))
                return false;
            const auto &o = static_cast<const TImpl &>(aOther);
            return o.FObject == FObject && o.FMethod == FMethod;
        }
        TClass *FObject;
        TMethod FMethod;
    };

    std::shared_ptr<const TImplBase> FImpl;
};
