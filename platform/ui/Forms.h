#pragma once
// Forms (top-level windows) with modal showing and closing rules, the hint window and the
// application-wide hint handling, and the density of a window.
#include "platform/ui/Controls.h"

#include <memory>

class QEventLoop;
class QObject;

using TModalResult = Integer;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrClose = 8;
constexpr TModalResult mrHelp = 9;
constexpr TModalResult mrAll = 12;
constexpr TModalResult mrNoToAll = 13;
constexpr TModalResult mrYesToAll = 14;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormStyle { fsNormal, fsStayOnTop };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

// Sender, var Action.
using TCloseEvent = TEvent<TComponent *, TCloseAction &>;
// Sender, var CanClose.
using TCloseQueryEvent = TEvent<TComponent *, bool &>;

class TCustomForm : public TWinControl
{
public:
    explicit TCustomForm(TComponent *aOwner = nullptr);
    ~TCustomForm() override;

    void WndProc(TMessage &aMessage) override;

    void Show();
    // Shows the form modal and runs the events until ModalResult is set (or the form is
    // closed, which sets mrCancel); returns it. The form is hidden afterwards, or freed
    // later when its close action says so.
    TModalResult ShowModal();
    bool Modal() const { return FModalLoop != nullptr; }
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult aValue);
    // Asks OnCloseQuery, then OnClose with the action (hide by default) and carries it out.
    void Close();
    virtual bool CloseQuery();
    // The close event alone: lets the form (and OnClose) change aAction; carries nothing out.
    void DoCloseEvent(TCloseAction &aAction) { DoClose(aAction); }
    // Frees the form once the events now queued are handled.
    void Release();
    // A key message offered to the form as a shortcut: OnShortCut; true when taken.
    virtual bool IsShortCut(TMessage &aKeyMessage);
    TEvent<TMessage &, bool &> OnShortCut;

    TFormStyle FormStyle() const { return FFormStyle; }
    void SetFormStyle(TFormStyle aStyle);
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle aStyle);
    TWindowState WindowState() const;
    void SetWindowState(TWindowState aState);
    bool KeyPreview = false;
    // The density the form's layout is at; forms set it after rescaling.
    Integer PixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(Integer aValue) { FPixelsPerInch = aValue; }
    bool Active() const;
    TWinControl *ActiveControl() const;
    void SetActiveControl(TWinControl *aControl);
    // The title-bar and task-bar icon; a change shows at once.
    TIcon &Icon() { return FIcon; }

    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;

protected:
    friend class TWinControl;
    QWidget *CreateWidget() override;
    virtual void DoShow();
    virtual void DoHide();
    virtual void DoClose(TCloseAction &aAction);
    void UpdateWindowFlags();
    // A window larger than the work area of the monitor it mostly lies on is cut to the
    // area's size (its lower size limit too) and moved inside it: no window the program
    // opens is larger than its screen, whatever the density made of its stored size.
    void FitIntoWorkArea();

private:
    TModalResult FModalResult = mrNone;
    QEventLoop *FModalLoop = nullptr;
    TFormStyle FFormStyle = fsNormal;
    TFormBorderStyle FBorderStyle = bsSizeable;
    Integer FPixelsPerInch = 96;
    bool FReleasing = false;
    TIcon FIcon;
    void IconChanged();
};

class TForm : public TCustomForm
{
public:
    using TCustomForm::TCustomForm;
};

// A small top-level window showing a hint text.
// How a hint window looks: a one-pixel frame and the room between it and the text, at 96
// dpi (scaled to the window's density when used).
struct THintLooks
{
    Integer Frame = 1;
    TRect Padding = TRect(4, 2, 4, 3);
};
inline const THintLooks kHintLooks;

class THintWindow : public TCustomControl
{
public:
    explicit THintWindow(TComponent *aOwner = nullptr);
    // The size the text needs, wrapped at aMaxWidth, with the window's margins; at (0, 0).
    virtual TRect CalcHintRect(Integer aMaxWidth, const QString &aHint);
    // Shows the hint with the given screen bounds.
    virtual void ActivateHint(const TRect &aRect, const QString &aHint);
    void ReleaseHandle();
    bool Showing() const;

protected:
    QWidget *CreateWidget() override;
    void Paint() override;
};

// Hint details a control may change when asked (CM_HINTSHOW, LParam points at it).
struct THintInfo
{
    TControl *HintControl = nullptr;
    TPoint CursorPos;
    Integer HintMaxWidth = 300;
    TPoint HintPos;
    QString HintStr;
    bool Cancel = false;
    // While the pointer stays in this rectangle (client coordinates of HintControl; its
    // whole client area unless the control narrows it) the hint stays as it is; leaving
    // it asks the control for a hint again.
    TRect CursorRect;
};

// What the application makes its hint window of: a function that makes a window of the
// class (the plain THintWindow when none is set). A control library may offer a class of
// its own, as the balloon hints do.
using THintWindowClass = std::unique_ptr<THintWindow> (*)();

// A key message (WM_KEYDOWN, WM_SYSKEYDOWN) offered as a shortcut: var message, var handled.
using TShortCutEvent = TEvent<TMessage &, bool &>;
// A message on its way to a window (the window, var message, var handled): a hook that
// handles it keeps it from the window.
using TMessageEvent = TEvent<HWND, TMessage &, bool &>;

// The application of the window layer: hints, the event pump, the main form and the end of
// the run. The program's one is a member of the window services
// (platform/ui/WindowServices.h), so its hint window goes with them, before Qt's application
// object.
class TApplication
{
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication &) = delete;
    TApplication &operator=(const TApplication &) = delete;

    bool ShowHint = true;
    Cardinal HintPause = 500;
    Cardinal HintShortPause = 50;
    Cardinal HintHidePause = 2500;

    // The program's name as windows and the desktop show it.
    QString Title() const { return FTitle; }
    void SetTitle(const QString &aValue);
    // The program's main form: closing it ends the run (see TKYTForm). Not owned.
    TCustomForm *MainForm = nullptr;
    // Whether the main form shows when the run starts, and whether it (rather than the
    // application) stands for the program on the task bar.
    bool ShowMainForm = true;
    bool MainFormOnTaskBar = false;
    // Ends the run: the message loop (and every loop inside it) returns; a loop that has not
    // started yet returns at once (see Terminated).
    void Terminate();
    bool Terminated() const { return FTerminated; }
    // Called inside a catch block for an exception nobody handled; without a handler the
    // exception goes to the platform's hook (the log).
    void HandleException(TComponent *aSender);
    TEvent<TComponent *> OnException;
    // Asked before a hint shows: the text, the place and the cursor's details may change.
    TEvent<QString &, bool &, THintInfo &> OnShowHint;
    // A help request: (command, data, call the platform's help); answers whether handled.
    TEvent<Word, std::intptr_t, bool &, bool &> OnHelp;
    // Shows the hint of aControl for the cursor at aCursorPos (screen); false when the
    // control has no hint to show or cancelled it.
    bool ActivateHint(TControl *aControl, const TPoint &aCursorPos);
    void CancelHint();
    THintWindow *HintWindow() const { return FHintWindow.get(); }
    THintWindowClass HintWindowClass() const { return FHintWindowClass; }
    // A new class serves from the next hint on: the hint shown now goes, with its window.
    void SetHintWindowClass(THintWindowClass aClass);
    // The pointer moved over aControl (nullptr: it left the window) to aScreenPos: a hint
    // shown for that control is asked for again once the pointer leaves its cursor
    // rectangle; a hint of another control goes.
    void HintMouseMessage(TControl *aControl, const TPoint &aScreenPos);
    // Runs queued events.
    void ProcessMessages();

    // Shortcuts: a windowed control offers every key press here before it handles the key
    // itself (OnShortCut); true when the key was taken.
    TShortCutEvent OnShortCut;
    bool IsShortCut(TMessage &aKeyMessage);
    // The hook every input message of a window passes first (keys, mouse buttons, the
    // wheel, activation of the program): true when OnMessage handled it.
    TMessageEvent OnMessage;
    bool HookMessage(HWND aWnd, TMessage &aMessage);
    // Whether a window of the program is the desktop's active one. A change sends
    // WM_ACTIVATEAPP through OnMessage and fires OnActivate or OnDeactivate.
    bool Active() const { return FActive; }
    void SetActive(bool aValue);
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    // Told once the events queued after input are handled (the program is idle): action
    // lists update their actions then. IdleAfterInput asks for one such turn.
    TEventList<> IdleObservers;
    void IdleAfterInput();

private:
    bool FActive = false;
    bool FIdlePending = false;
    // Receives the desktop's activation changes and the idle turn.
    std::unique_ptr<QObject> FQtContext;
    void RunIdle();
    QString FTitle;
    bool FTerminated = false;
    std::unique_ptr<THintWindow> FHintWindow;
    THintWindowClass FHintWindowClass = nullptr;
    TControl *FHintControl = nullptr;
    TRect FHintCursorRect; // screen coordinates
};

// The application of the installed window services; raises when none are installed.
TApplication &Application();

// The density of the monitor a window is on; 0 for a handle that names no window.
Integer GetDpiForWindow(HWND aWnd);
