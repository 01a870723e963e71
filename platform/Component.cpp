#include "platform/Component.h"

#include "platform/PlatformServices.h"

#include <cxxabi.h>
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <typeinfo>
#include <unordered_map>

TComponent::TComponent(TComponent *aOwner) : FOwner(aOwner)
{
    if (FOwner)
        FOwner->FComponents.push_back(this);
}

TComponent::TComponent(TComponent *aOwner, TNameOnly) : FOwner(aOwner), FFreedByOwner(false)
{
    if (FOwner)
        FOwner->FNamedControls.push_back(this);
}

void TComponent::SetLoading(bool aLoading)
{
    if (aLoading)
        FComponentState |= csLoading;
    else
        FComponentState &= ~unsigned(csLoading);
}

void TComponent::FreeNotification(TComponent *aComponent)
{
    if (!aComponent || aComponent == this)
        return;
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), aComponent) == FFreeNotifies.end())
        FFreeNotifies.push_back(aComponent);
    if (std::find(aComponent->FFreeNotifies.begin(), aComponent->FFreeNotifies.end(), this) == aComponent->FFreeNotifies.end())
        aComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent *aComponent)
{
    if (!aComponent)
        return;
    std::erase(FFreeNotifies, aComponent);
    std::erase(aComponent->FFreeNotifies, this);
}

void TComponent::Destroying()
{
    FComponentState |= csDestroying;
    RemoveNotifications();
}

void TComponent::RemoveNotifications()
{
    if (FNotified)
        return;
    FNotified = true;
    // Everyone linked hears of it while this object is still whole enough to be compared.
    while (!FFreeNotifies.empty()) {
        TComponent *c = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        std::erase(c->FFreeNotifies, this);
        c->Notification(this, opRemove);
    }
    if (FOwner && !(FOwner->FComponentState & csDestroying))
        FOwner->Notification(this, opRemove);
}

TComponent::~TComponent()
{
    FComponentState |= csDestroying;
    RemoveNotifications();
    // Owned components go first, newest first; each one removes itself from our list.
    while (!FComponents.empty()) {
        TComponent *c = FComponents.back();
        c->FOwner = nullptr;
        FComponents.pop_back();
        delete c;
    }
    // The controls that named this owner stay with their parents.
    for (TComponent *c : FNamedControls)
        c->FOwner = nullptr;
    FNamedControls.clear();
    if (FOwner)
        std::erase(FFreedByOwner ? FOwner->FComponents : FOwner->FNamedControls, this);
}

QString TComponent::ClassName() const
{
    return DemangledTypeName(typeid(*this).name());
}

QString DemangledTypeName(const char *aMangled)
{
    // Class names go into log lines and captions again and again; each type's name is
    // worked out once, in the platform's set (with none, every time). The names of a type's
    // type_info live as long as the program.
    TPlatformServices *set = TPlatformServices::Current();
    if (set) {
        std::lock_guard<std::mutex> g(set->TypeNameLock);
        const auto it = set->TypeNames.find(aMangled);
        if (it != set->TypeNames.end())
            return it->second;
    }
    int status = 0;
    char *d = abi::__cxa_demangle(aMangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && d ? d : aMangled);
    std::free(d);
    const int colon = name.lastIndexOf(QLatin1String("::"));
    if (colon >= 0 && !name.contains(QLatin1Char('<')))
        name = name.mid(colon + 2);
    if (set) {
        std::lock_guard<std::mutex> g(set->TypeNameLock);
        set->TypeNames.emplace(aMangled, name);
    }
    return name;
}
