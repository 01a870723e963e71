#pragma once
// The VCL-style component model, as far as our classes rely on it: an owner
// frees the components it owns, and a component leaves its owner's list when freed.
// Controls are the exception: a control names its owner but is freed by its parent control
// (see TComponent(TComponent *, TNameOnly)), so that nothing is freed by two trees.
// Components that hold a reference to another ask to be told when it is freed
// (FreeNotification); the link is two-way, so whichever goes first unlinks the other.
#include "platform/Events.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

enum TOperation { opInsert, opRemove };

// Component states that other code asks about.
enum TComponentStateFlag : unsigned { csLoading = 1, csDesigning = 2, csDestroying = 4 };
using TComponentState = unsigned;

class TComponent
{
public:
    explicit TComponent(TComponent *aOwner = nullptr);
    virtual ~TComponent();

    // Whether the owner frees this component (false for controls, which their parent frees).
    bool FreedByOwner() const { return FFreedByOwner; }

    TComponent(const TComponent &) = delete;
    TComponent &operator=(const TComponent &) = delete;

    TComponent *Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent *Component(int aIndex) const { return FComponents.at(static_cast<size_t>(aIndex)); }

    QString Name;
    std::intptr_t Tag = 0;

    TComponentState ComponentState() const { return FComponentState; }
    // Marks the start and end of loading (a form reading its layout): some changes are
    // deferred meanwhile.
    void SetLoading(bool aLoading);

    // aComponent's Notification(this, opRemove) runs when this component is freed, and
    // ours when it is.
    void FreeNotification(TComponent *aComponent);
    void RemoveFreeNotification(TComponent *aComponent);
    // The class name of the most derived type ("TKYTEvents").
    virtual QString ClassName() const;

protected:
    // For controls: aOwner is recorded (Owner() answers, the owner hears when the control
    // goes) but never frees it; a control that outlives its owner just loses it.
    struct TNameOnly
    {
    };
    TComponent(TComponent *aOwner, TNameOnly);

    // Told when a linked or owned component goes (opRemove) or an owned one comes (opInsert).
    virtual void Notification(TComponent *aComponent, TOperation aOperation) {}
    // Called first thing by destructors of classes that must tell the world before their
    // own parts go; the base destructor calls it too. Sets csDestroying.
    void Destroying();

private:
    void RemoveNotifications();
    TComponent *FOwner = nullptr;
    // What this component frees when it goes.
    std::vector<TComponent *> FComponents;
    // Controls that name this component as their owner without being freed by it.
    std::vector<TComponent *> FNamedControls;
    bool FFreedByOwner = true;
    std::vector<TComponent *> FFreeNotifies;
    TComponentState FComponentState = 0;
    bool FNotified = false;
};

// The demangled name of a type, without namespaces ("TKYTEvents"), from its type_info's
// name(): each is worked out once and remembered by that pointer.
QString DemangledTypeName(const char *aMangled);
