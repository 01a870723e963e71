#pragma once
// The event-log window: one top-level window of its own (with its own task-bar button)
// around a rich-item view. Other features write into the view (the notification list), so
// the view has a style table of its own and never changes the shared one.
//
// Main thread only.
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFStyles.h"
#include "platform/ui/Forms.h"

#include <memory>

class TLogMemo : public TRFControl
{
public:
    explicit TLogMemo(TComponent *aOwner = nullptr);
    ~TLogMemo() override;

private:
    std::unique_ptr<TRFStyles> FOwnStyles;
};

class TLogForm : public TForm
{
public:
    // Client size and position of a new window.
    static constexpr Integer kClientWidth = 432;
    static constexpr Integer kClientHeight = 187;
    static constexpr Integer kLeft = 3;
    static constexpr Integer kTop = 3;

    explicit TLogForm(TComponent *aOwner = nullptr);
    ~TLogForm() override;

    TLogMemo *LogMemo() const { return FLogMemo; }

protected:
    // Closing frees the window; the next ShowLogForm builds a new one.
    void DoClose(TCloseAction &aAction) override;

private:
    TLogMemo *FLogMemo = nullptr;
};

// The one log window of the program: built on the first call, then shown when hidden,
// restored when minimized and brought to the top.
TLogForm *ShowLogForm();
// The log window when one exists, else nullptr.
TLogForm *ExistingLogForm();
