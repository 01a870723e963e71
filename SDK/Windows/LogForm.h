#pragma once
// The event-log window: one top-level window of its own (with its own task-bar button)
// around a rich-item view that follows the program's main log file: it shows what this run
// wrote (at most the last 5 MiB) and appends each new entry as the log announces it. Other
// features also write into the view (the notification list), so the view has a style table
// of its own and never changes the shared one.
//
// Main thread only. The log is written from any thread; it reaches the view as a posted
// message, and at most one such message is in flight (the view asks for the next one).
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFStyles.h"
#include "platform/ui/Forms.h"

#include <memory>

class QFile;
class TLogObject;

class TLogMemo : public TRFControl
{
public:
    // The most of the log file the view reads.
    static constexpr Int64 kMaxLogRead = 5 * 1024 * 1024;

    explicit TLogMemo(TComponent *aOwner = nullptr);
    ~TLogMemo() override;

    // Once the view has a parent and a log file to read, it starts following the log.
    void SetParent(TWinControl *aParent) override;
    void WndProc(TMessage &aMessage) override;

    bool HasLogStream() const { return static_cast<bool>(FFileStream); }

private:
    // Opens the log file for reading, at this run's start or 5 MiB before the end.
    void OpenLogStream();
    // Appends what the log wrote since the last read; false when reading failed.
    void ReadNewText(bool aRestarted);

    std::unique_ptr<TRFStyles> FOwnStyles;
    std::unique_ptr<QFile> FFileStream;
    TLogObject *FLogObj = nullptr;
};

class TLogForm : public TForm
{
public:
    // Client size and position (of the outer corner) of a new window.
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
