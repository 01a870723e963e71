#pragma once
// A dialog that comes back in front of its owning window whenever that window is activated:
// the owner's OnActivate is wrapped (its own handler still runs first) for as long as the
// registration is held. It is given back when the registration ends, unless the dialog has
// another owner by then, the owner is going too, or someone replaced the handler since.
#include "platform/HookRegistration.h"
#include "platform/ui/Forms.h"

inline THookRegistration BringToFrontOnOwnerActivate(TCustomForm *aDialog, TCustomForm *aOwner)
{
    const TNotifyEvent previous = aOwner->OnActivate;
    const TNotifyEvent wrapped([aDialog, previous](TComponent *aSender) {
        if (previous)
            previous(aSender);
        if (aDialog->Visible())
            aDialog->BringToFront();
    });
    aOwner->OnActivate = wrapped;
    return THookRegistration([aDialog, aOwner, previous, wrapped] {
        if (aDialog->Owner() == aOwner && !(aOwner->ComponentState() & csDestroying) && aOwner->OnActivate == wrapped)
            aOwner->OnActivate = previous;
    });
}
