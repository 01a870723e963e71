#pragma once
// The small window that asks to lift the handset: a ringing call cannot be taken while the
// USB handset lies on its hook and has neither a call button nor a speakerphone. It shows
// without taking the focus and stays on top until the call stops ringing, the handset goes
// or the user closes it; closing frees it. Main thread.
#include "platform/Events.h"
#include "platform/ui/Forms.h"

#include <functional>

class TLabel;

class TFormHangUpNeeded : public TForm
{
public:
    static constexpr Integer kWidth = 400;
    static constexpr Integer kHeight = 90;

    explicit TFormHangUpNeeded(TComponent *aOwner = nullptr);
    ~TFormHangUpNeeded() override;

    TLabel *lText = nullptr;
    // Told when the window goes (closed by the user or from outside, or freed).
    TEvent<> OnGone;

protected:
    void DoClose(TCloseAction &aAction) override;
    void Resize() override;

private:
    void PlaceText();
};
