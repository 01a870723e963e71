#include "platform/ui/Forms.h"

#include "platform/ui/FormTaskBar.h"

#include "platform/MainThread.h"
#include "platform/Messages.h"
#include "platform/ui/ControlWidget.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"

#include <QApplication>
#include <QGuiApplication>
#include <QEventLoop>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <algorithm>

// ---------------------------------------------------------------- TCustomForm

TCustomForm::TCustomForm(TComponent *aOwner) : TWinControl(aOwner)
{
    FVisible = false;
    FColor = clBtnFace;
    FParentFont = false;
    FFont.SetName(QStringLiteral("Tahoma"));
    EnsureWidget();
    FWidth = 320;
    FHeight = 240;
    FWidget->resize(FWidth, FHeight);
    FPixelsPerInch = Screen().PixelsPerInch();
    Screen().AddForm(this);
    FIcon.OnChange = [this] { IconChanged(); };
}

TCustomForm::~TCustomForm()
{
    Destroying();
    if (TWindowServices *services = TWindowServices::Current()) {
        services->Screen.RemoveForm(this);
        if (services->Application.MainForm == this)
            services->Application.MainForm = nullptr;
    }
    if (FModalLoop)
        FModalLoop->quit();
}

QWidget *TCustomForm::CreateWidget()
{
    auto *w = new TControlWidget(this, nullptr, Qt::Window);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    return w;
}

namespace {

// The choice of a task-bar entry lives with the form's window, so that the form's own
// layout stays as it is. A form's own choice of task-bar entry, when it made one: true, an entry even for a tool
// window; false, none even for an ordinary window. Without a choice the border decides.
constexpr const char *kFormTaskBarButton = "kytTaskBarButton";

QVariant TaskBarChoice(const QWidget *aWidget)
{
    return aWidget ? aWidget->property(kFormTaskBarButton) : QVariant();
}

Qt::WindowFlags FormWindowFlags(TFormBorderStyle aBorder, TFormStyle aStyle, const QVariant &aTaskBarChoice)
{
    Qt::WindowFlags flags = Qt::Window;
    switch (aBorder) {
    case bsNone: flags |= Qt::FramelessWindowHint; break;
    case bsToolWindow:
    case bsSizeToolWin: flags = Qt::Tool; break;
    case bsDialog: flags = Qt::Dialog; break;
    default: break;
    }
    if (aTaskBarChoice.isValid()) {
        const bool entry = aTaskBarChoice.toBool();
        if (!entry)
            flags = (flags & ~Qt::WindowType_Mask) | Qt::Tool;
        else if ((flags & Qt::WindowType_Mask) == Qt::Tool)
            flags = (flags & ~Qt::WindowType_Mask) | Qt::Window;
    }
    if (aStyle == fsStayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

void ApplyFormWindowFlags(QWidget *aWidget, Qt::WindowFlags aFlags)
{
    const bool shown = aWidget->isVisible();
    aWidget->setWindowFlags(aFlags);
    if (shown)
        aWidget->show();
}

} // namespace

void TCustomForm::UpdateWindowFlags()
{
    if (!FWidget)
        return;
    ApplyFormWindowFlags(FWidget, FormWindowFlags(FBorderStyle, FFormStyle, TaskBarChoice(FWidget)));
}

bool FormTaskBarButton(const TCustomForm *aForm)
{
    const QWidget *w = aForm ? aForm->Widget() : nullptr;
    return w && (w->windowFlags() & Qt::WindowType_Mask) != Qt::Tool;
}

void SetFormTaskBarButton(TCustomForm *aForm, bool aValue)
{
    QWidget *w = aForm ? aForm->Widget() : nullptr;
    if (!w)
        return;
    w->setProperty(kFormTaskBarButton, aValue);
    ApplyFormWindowFlags(w, FormWindowFlags(aForm->BorderStyle(), aForm->FormStyle(), TaskBarChoice(w)));
}

void TCustomForm::SetFormStyle(TFormStyle aStyle)
{
    if (aStyle == FFormStyle)
        return;
    FFormStyle = aStyle;
    UpdateWindowFlags();
}

void TCustomForm::SetBorderStyle(TFormBorderStyle aStyle)
{
    if (aStyle == FBorderStyle)
        return;
    FBorderStyle = aStyle;
    UpdateWindowFlags();
}

TWindowState TCustomForm::WindowState() const
{
    if (!FWidget)
        return wsNormal;
    const Qt::WindowStates s = FWidget->windowState();
    if (s & Qt::WindowMinimized)
        return wsMinimized;
    if (s & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return wsMaximized;
    return wsNormal;
}

void TCustomForm::SetWindowState(TWindowState aState)
{
    if (!FWidget)
        return;
    switch (aState) {
    case wsMinimized: FWidget->setWindowState(Qt::WindowMinimized); break;
    case wsMaximized: FWidget->setWindowState(Qt::WindowMaximized); break;
    default: FWidget->setWindowState(Qt::WindowNoState); break;
    }
}

void TCustomForm::Show()
{
    SetVisible(true);
    if (FWidget) {
        FWidget->raise();
        FWidget->activateWindow();
    }
}

void TCustomForm::FitIntoWorkArea()
{
    // A maximized or minimized window is placed by the desktop.
    if (FWidget && (FWidget->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    TMonitor monitor;
    if (!Screen().MonitorFromRect(BoundsRect(), monitor, mdNearest))
        return;
    const TRect area = monitor.WorkareaRect;
    if (area.Width() <= 0 || area.Height() <= 0)
        return;
    // A window that fits stays where its own placement put it, even partly past an edge (a
    // place the user chose, a window that comes back only when mostly off the screen).
    if (Width() <= area.Width() && Height() <= area.Height())
        return;
    // A lower limit larger than the area gives way to it.
    if (FWidget) {
        const QSize min = FWidget->minimumSize();
        const QSize fit = min.boundedTo(QSize(area.Width(), area.Height()));
        if (fit != min)
            FWidget->setMinimumSize(fit);
    }
    const Integer w = std::min(Width(), area.Width()), h = std::min(Height(), area.Height());
    const Integer l = std::clamp(Left(), area.Left, area.Right - w), t = std::clamp(Top(), area.Top, area.Bottom - h);
    if (l != Left() || t != Top() || w != Width() || h != Height())
        SetBounds(l, t, w, h);
}

void TCustomForm::DoShow()
{
    if (OnShow)
        OnShow(this);
}

void TCustomForm::DoHide()
{
    if (OnHide)
        OnHide(this);
}

void TCustomForm::DoClose(TCloseAction &aAction)
{
    if (OnClose)
        OnClose(this, aAction);
}

bool TCustomForm::CloseQuery()
{
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    return canClose;
}

void TCustomForm::SetModalResult(TModalResult aValue)
{
    FModalResult = aValue;
    if (FModalLoop && aValue != mrNone)
        FModalLoop->quit();
}

TModalResult TCustomForm::ShowModal()
{
    if (FModalLoop || FVisible)
        throw Exception(QStringLiteral("Cannot make a visible window modal"));
    FModalResult = mrNone;
    QPointer<QWidget> alive(FWidget);
    FWidget->setWindowModality(Qt::ApplicationModal);
    Show();
    QEventLoop loop;
    FModalLoop = &loop;
    TCloseAction action = caHide;
    for (;;) {
        if (FModalResult == mrNone)
            loop.exec();
        if (!alive)
            return mrCancel; // freed while modal
        if (FModalResult == mrNone)
            FModalResult = mrCancel; // the loop was ended from outside
        if (CloseQuery()) {
            action = caHide;
            DoClose(action);
            if (action != caNone)
                break;
        }
        FModalResult = mrNone;
    }
    FModalLoop = nullptr;
    const TModalResult result = FModalResult;
    SetVisible(false);
    FWidget->setWindowModality(Qt::NonModal);
    if (action == caFree)
        Release();
    return result;
}

void TCustomForm::Close()
{
    if (FModalLoop) {
        SetModalResult(mrCancel);
        return;
    }
    if (!CloseQuery())
        return;
    TCloseAction action = caHide;
    DoClose(action);
    switch (action) {
    case caHide: Hide(); break;
    case caMinimize: SetWindowState(wsMinimized); break;
    case caFree: Release(); break;
    default: break;
    }
}

void TCustomForm::Release()
{
    if (FReleasing)
        return;
    FReleasing = true;
    Hide();
    // Freed once the handler that asked for it has returned; not at all when the form was
    // freed another way meanwhile (its widget goes with it).
    RunOnMain(FWidget, [this] { delete this; });
}

void TCustomForm::IconChanged()
{
    if (FWidget)
        FWidget->setWindowIcon(FIcon.Empty() ? QIcon() : QIcon(QPixmap::fromImage(FIcon.Image())));
}

bool TCustomForm::Active() const
{
    return FWidget && FWidget->isActiveWindow();
}

TWinControl *TCustomForm::ActiveControl() const
{
    if (!FWidget)
        return nullptr;
    QWidget *f = FWidget->focusWidget();
    TWinControl *c = FindControlOfWidget(f);
    return c == this ? nullptr : c;
}

void TCustomForm::SetActiveControl(TWinControl *aControl)
{
    if (aControl && aControl->CanFocus())
        aControl->SetFocus();
}

void TCustomForm::WndProc(TMessage &aMessage)
{
    switch (aMessage.Msg) {
    case WM_CLOSE:
        Close();
        return;
    case WM_ACTIVATE:
        if (aMessage.WParam) {
            if (OnActivate)
                OnActivate(this);
        } else if (OnDeactivate) {
            OnDeactivate(this);
        }
        return;
    case CM_TEXTCHANGED:
        // The caption is the window's title on the desktop (task bar, window switchers).
        if (FWidget)
            FWidget->setWindowTitle(Caption());
        break;
    case CM_VISIBLECHANGED:
        if (aMessage.WParam)
            FitIntoWorkArea();
        if (FWidget && FWidget->isVisible() != bool(aMessage.WParam))
            FWidget->setVisible(aMessage.WParam != 0);
        if (aMessage.WParam) {
            DoShow();
            // Whatever the show handlers set (a saved place, a size for the density) fits too.
            FitIntoWorkArea();
        } else
            DoHide();
        return;
    default:
        break;
    }
    TWinControl::WndProc(aMessage);
}

// ---------------------------------------------------------------- THintWindow

THintWindow::THintWindow(TComponent *aOwner) : TCustomControl(aOwner)
{
    FVisible = false;
    FColor = clInfoBk;
    FParentFont = false;
    EnsureWidget();
}

QWidget *THintWindow::CreateWidget()
{
    auto *w = new TControlWidget(this, nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    w->setAttribute(Qt::WA_ShowWithoutActivating, true);
    return w;
}

namespace {

// The frame and the padding inside it, in pixels at the hint's density.
TRect HintInsets(Integer aPPI)
{
    const auto px = [aPPI](Integer v) { return MulDiv(v, aPPI, 96); };
    const Integer f = kHintLooks.Frame;
    const TRect &p = kHintLooks.Padding;
    return TRect(f + px(p.Left), f + px(p.Top), f + px(p.Right), f + px(p.Bottom));
}

} // namespace

TRect THintWindow::CalcHintRect(Integer aMaxWidth, const QString &aHint)
{
    TBitmap measure(1, 1);
    measure.Canvas().Font().Assign(FFont);
    const TRect in = HintInsets(CurrentPPI());
    TRect r = Rect(0, 0, aMaxWidth, 0);
    measure.Canvas().DrawText(aHint, r, DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
    r.Right += in.Left + in.Right;
    r.Bottom += in.Top + in.Bottom;
    return r;
}

void THintWindow::ActivateHint(const TRect &aRect, const QString &aHint)
{
    SetCaption(aHint);
    SetBoundsRect(aRect);
    FVisible = true;
    FWidget->show();
    FWidget->raise();
    Invalidate();
}

void THintWindow::ReleaseHandle()
{
    FVisible = false;
    if (FWidget)
        FWidget->hide();
}

bool THintWindow::Showing() const
{
    return FWidget && FWidget->isVisible();
}

void THintWindow::Paint()
{
    TCanvas &c = Canvas();
    const TRect r = ClientRect();
    c.Brush().SetColor(FColor);
    c.FillRect(r);
    c.Brush().SetColor(clWindowFrame);
    c.FrameRect(r);
    const TRect in = HintInsets(CurrentPPI());
    // The text keeps the width it was measured at (plus a pixel against rounding), so that it
    // breaks into the same lines.
    TRect text = Rect(r.Left + in.Left, r.Top + in.Top, r.Right - in.Right + 1, r.Bottom - in.Bottom);
    c.Brush().SetStyle(bsClear);
    c.Font().SetColor(clInfoText);
    c.DrawText(FCaption, text, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
}

// ---------------------------------------------------------------- TApplication

TApplication &Application()
{
    return TWindowServices::Required().Application;
}

TApplication::TApplication() : FQtContext(std::make_unique<QObject>())
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        FActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
        QObject::connect(app, &QGuiApplication::applicationStateChanged, FQtContext.get(),
                         [this](Qt::ApplicationState aState) { SetActive(aState == Qt::ApplicationActive); });
    }
}

TApplication::~TApplication() = default;

bool TCustomForm::IsShortCut(TMessage &aKeyMessage)
{
    bool handled = false;
    if (OnShortCut)
        OnShortCut(aKeyMessage, handled);
    return handled;
}

bool TApplication::IsShortCut(TMessage &aKeyMessage)
{
    bool handled = false;
    if (OnShortCut)
        OnShortCut(aKeyMessage, handled);
    return handled;
}

bool TApplication::HookMessage(HWND aWnd, TMessage &aMessage)
{
    bool handled = false;
    if (OnMessage)
        OnMessage(aWnd, aMessage, handled);
    return handled;
}

void TApplication::SetActive(bool aValue)
{
    if (aValue == FActive)
        return;
    FActive = aValue;
    TMessage m{WM_ACTIVATEAPP, static_cast<WPARAM>(aValue ? 1 : 0), 0, 0};
    HookMessage(0, m);
    if (aValue && OnActivate)
        OnActivate(nullptr);
    else if (!aValue && OnDeactivate)
        OnDeactivate(nullptr);
}

void TApplication::IdleAfterInput()
{
    if (FIdlePending)
        return;
    FIdlePending = true;
    // Queued behind whatever the input queued, so the idle turn sees its outcome.
    QMetaObject::invokeMethod(FQtContext.get(), [this] { RunIdle(); }, Qt::QueuedConnection);
}

void TApplication::RunIdle()
{
    FIdlePending = false;
    IdleObservers.RunGuarded([] { ReportUnhandledException("Idle"); });
}

void TApplication::SetTitle(const QString &aValue)
{
    // Only the program's own name: Qt would append a display name to every window's title,
    // and the windows already say which program they belong to ("Вход в Ombrelia").
    FTitle = aValue;
}

void TApplication::Terminate()
{
    FTerminated = true;
    // Ends the main loop and any loop running inside it; before the main loop starts this
    // does nothing, and the caller sees Terminated instead.
    QCoreApplication::exit(0);
}

void TApplication::HandleException(TComponent *aSender)
{
    if (OnException) {
        try {
            OnException(aSender);
            return;
        } catch (...) {
            // The application's own handler failed too: the report below takes over.
        }
    }
    ReportUnhandledException("TApplication");
}

bool TApplication::ActivateHint(TControl *aControl, const TPoint &aCursorPos)
{
    // A control without a hint of its own is still asked: it may give one per place.
    if (!ShowHint || !aControl || !aControl->HintEnabled())
        return false;
    THintInfo info;
    info.HintControl = aControl;
    info.CursorPos = aCursorPos;
    info.HintPos = Point(aCursorPos.X, aCursorPos.Y + 20);
    info.HintStr = aControl->Hint;
    info.CursorRect = aControl->ClientRect();
    info.HintMaxWidth = MulDiv(info.HintMaxWidth, aControl->CurrentPPI(), 96);
    // A control that answers non-zero shows no hint of the platform's (it may show its own).
    const LRESULT answer = aControl->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
    bool canShow = answer == 0 && !info.Cancel;
    if (canShow && OnShowHint)
        OnShowHint(info.HintStr, canShow, info);
    if (!canShow || info.HintStr.isEmpty()) {
        CancelHint();
        return false;
    }
    FHintControl = aControl;
    const TPoint tl = aControl->ClientToScreen(Point(info.CursorRect.Left, info.CursorRect.Top));
    FHintCursorRect = Bounds(tl.X, tl.Y, info.CursorRect.Width(), info.CursorRect.Height());
    if (!FHintWindow && FHintWindowClass)
        FHintWindow = FHintWindowClass();
    if (!FHintWindow)
        FHintWindow = std::make_unique<THintWindow>();
    // The hint shows at the density of the control it speaks for.
    if (FHintWindow->CurrentPPI() != aControl->CurrentPPI())
        FHintWindow->ScaleForPPI(aControl->CurrentPPI());
    TRect r = FHintWindow->CalcHintRect(info.HintMaxWidth, info.HintStr);
    OffsetRect(r, info.HintPos.X, info.HintPos.Y);
    FHintWindow->ActivateHint(r, info.HintStr);
    return true;
}

void TApplication::CancelHint()
{
    FHintControl = nullptr;
    if (FHintWindow)
        FHintWindow->ReleaseHandle();
}

void TApplication::SetHintWindowClass(THintWindowClass aClass)
{
    if (aClass == FHintWindowClass)
        return;
    CancelHint();
    FHintWindowClass = aClass;
    FHintWindow.reset();
}

void TApplication::HintMouseMessage(TControl *aControl, const TPoint &aScreenPos)
{
    if (!FHintControl)
        return;
    if (aControl != FHintControl) {
        CancelHint();
        return;
    }
    if (!FHintCursorRect.Contains(aScreenPos))
        ActivateHint(aControl, aScreenPos);
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents();
}

Integer GetDpiForWindow(HWND aWnd)
{
    TWinControl *c = FindControl(aWnd);
    if (!c || !c->Widget())
        return 0;
    QWidget *top = c->Widget()->window();
    TMonitor m;
    if (!Screen().MonitorFromRect(TRect::FromQRect(top->geometry()), m))
        return Screen().PixelsPerInch();
    return m.PixelsPerInch;
}
