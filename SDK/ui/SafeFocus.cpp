/*
 * Gives a control the focus if it can take it, and logs exceptions instead of passing them on.
 */
#include "SDK/ui/SafeFocus.h"

#include "SDK/Log.h"
#include "platform/ui/Controls.h"

void SetSafeFocus(TControl *aControl) noexcept
{
    try {
        // A null pointer stays null through the cast and is ignored.
        auto *w = dynamic_cast<TWinControl *>(aControl);
        if (w && w->CanFocus() && w->Showing())
            w->SetFocus();
    } catch (...) {
        LogException(QStringLiteral("SetSafeFocus"), std::current_exception(), aControl);
    }
}
