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
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <memory>

class QFile;
class TLogObject;
class TWTButton;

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
    // Reads that failed one after another; after kMaxReadFailures the view stops following
    // the log and says so.
    static constexpr Integer kMaxReadFailures = 3;
    Integer ReadFailures() const { return FReadFailures; }

protected:
    // Reads the next bytes of the log file; fewer than asked is a failure.
    virtual QByteArray ReadLogBytes(Int64 aCount);

private:
    // Opens the log file for reading, at this run's start or 5 MiB before the end.
    void OpenLogStream();
    // Appends what the log wrote since the last read; false when reading failed.
    void ReadNewText(bool aRestarted);

    std::unique_ptr<TRFStyles> FOwnStyles;
    // A read failed: the log is opened again at its end and followed on, and the view says
    // what was lost; after too many failures in a row it only says that it stopped.
    void ReadFailed();

    std::unique_ptr<QFile> FFileStream;
    TLogObject *FLogObj = nullptr;
    Integer FReadFailures = 0;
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

    // The height of the strip with the actions when they are shown.
    static constexpr Integer kActionsHeight = 45;

    TLogMemo *LogMemo() const { return FLogMemo; }
    TPanel *PanelTop() const { return FPanelTop; }
    TLabel *PnlBottomLabel() const { return FPnlBottomLabel; }
    TWTButton *BtnOpenLogFile() const { return FBtnOpenLogFile; }
    TEdit *SearchEdit() const { return FSearchEdit; }
    TWTButton *BtnSearch() const { return FBtnSearch; }
    bool ActionsPanelVisible() const { return FLogActionsPanelVisible; }
    // Shows the open and search actions ("-" on the toggle) or folds them away ("+").
    void SetActionsPanelVisible(bool aValue);

protected:
    // Closing frees the window; the next ShowLogForm builds a new one.
    void DoClose(TCloseAction &aAction) override;
    void KeyUp(Word &aKey, TShiftState aShift) override;

private:
    // The one handler of the two buttons and the toggle.
    void OnEvent(TComponent *aSender);
    void OnToggleClick(TComponent *aSender);
    void Search();

    TPanel *FPanelTop = nullptr;
    TPanel *FPanelBottom = nullptr;
    TLabel *FPnlBottomLabel = nullptr;
    TWTButton *FBtnOpenLogFile = nullptr;
    TEdit *FSearchEdit = nullptr;
    TWTButton *FBtnSearch = nullptr;
    TLogMemo *FLogMemo = nullptr;
    bool FLogActionsPanelVisible = true;
};

// The one log window of the program: built on the first call, then shown when hidden,
// restored when minimized and brought to the top.
TLogForm *ShowLogForm();
// The log window when one exists, else nullptr.
TLogForm *ExistingLogForm();
