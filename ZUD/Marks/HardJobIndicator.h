#pragma once
// The wait dialog: a small borderless window on top, centred on the screen, telling the user
// that a long job is under way (a text, a turning picture and "Отмена") while the caller's
// poll function is asked every 300 ms: above 0 the job succeeded (the success procedure runs
// once and the window closes), 0 keep waiting, below 0 give up. At most one dialog per tag:
// one container, in the marks' data set, holds them all. Main thread only.
#include "platform/Component.h"
#include "platform/MainThread.h"
#include "platform/WinTypes.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TButton;
class TForm;
class TLabel;
class TPanel;
class TProgressView;
class TTimer;
class THardJobIndicatorDialog;

using TRunnableProcedure = std::function<void()>;
using TCallbackIntRunnable = std::function<int(THardJobIndicatorDialog *aDialog)>;

class THardJobIndicatorDialog
{
public:
    static constexpr Cardinal kPollIntervalMs = 300;

    THardJobIndicatorDialog(const QString &aTag, const QString &aDialogCaption);
    ~THardJobIndicatorDialog();
    THardJobIndicatorDialog(const THardJobIndicatorDialog &) = delete;
    THardJobIndicatorDialog &operator=(const THardJobIndicatorDialog &) = delete;

    // Builds and shows the window and starts the poll timer.
    void Show();
    // Stops the timer, closes the window and leaves the container (which frees this).
    void CloseDialog();
    // Seconds since the window was shown.
    double GetDialogWorkTimeSeconds() const;
    // One tick of the poll timer.
    void TimerTick();

    const QString &DialogTag() const { return FDialogTag; }
    TForm *DialogForm() const { return FDialogForm.get(); }
    TLabel *Label() const { return FLabel; }
    TButton *BtnCancel() const { return FBtnCancel; }
    TProgressView *Picture() const { return FPicture; }
    TTimer *Timer() const { return FTimer.get(); }

    TRunnableProcedure FDoOnSuccessRunnable;
    TCallbackIntRunnable FLoopRunnable;
    // The clock in milliseconds (tests put theirs in).
    std::function<qint64()> NowMs;

private:
    void BuildForm();
    void LayoutForm();

    QString FDialogTag;
    QString FDialogCaption;
    qint64 FStartTime = 0;
    std::unique_ptr<TForm> FDialogForm;
    TLabel *FLabel = nullptr;
    TButton *FBtnCancel = nullptr;
    TPanel *FPicturePanel = nullptr;
    TProgressView *FPicture = nullptr;
    std::unique_ptr<TTimer> FTimer;
    bool FClosing = false;
    TLifetime FLifetime;
};

class THardJobIndicatorDialogContainer : public TComponent
{
public:
    THardJobIndicatorDialogContainer();
    ~THardJobIndicatorDialogContainer() override;

    // Removes (closes and frees) every dialog with the same tag, then takes aDialog.
    void AddSingleDialog(std::unique_ptr<THardJobIndicatorDialog> aDialog);
    void RemoveDialog(THardJobIndicatorDialog *aDialog);
    void RemoveDialogByTag(const QString &aTag);
    const std::vector<std::unique_ptr<THardJobIndicatorDialog>> &Dialogs() const { return FDialogList; }

private:
    std::vector<std::unique_ptr<THardJobIndicatorDialog>> FDialogList;
};

// The program's container (made on first use inside the marks' data set).
THardJobIndicatorDialogContainer &HardJobDialogs();
// Shows a dialog for aTag (replacing one with the same tag) and returns it.
// aClock: the dialog's clock in milliseconds (tests; the wall clock when empty).
THardJobIndicatorDialog *ShowHardJobIndicatorDialog(const QString &aTag, const QString &aDialogCaption,
                                                    TRunnableProcedure aOnSuccess, TCallbackIntRunnable aLoop,
                                                    std::function<qint64()> aClock = nullptr);
