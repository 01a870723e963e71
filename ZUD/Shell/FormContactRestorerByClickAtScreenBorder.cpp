#include "ZUD/Shell/FormContactRestorerByClickAtScreenBorder.h"

#include "SDK/Log.h"
#include "SDK/ui/WindowCover.h"
#include "platform/MainThread.h"
#include "platform/ui/WindowStack.h"

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

namespace {

// How far (px) the pointer may go back from its closest approach to the shown window.
constexpr int kRestorerLeaveSlackPx = 4;
constexpr int kRestorerCaptureMs = 60;
constexpr int kRestorerTopmostMs = 3000;
constexpr int kRestorerDragOverMs = 200;
constexpr int kRestorerClickPollMs = 100;
// Alpha of the strip at rest (practically invisible) and with the pointer over it.
constexpr double kRestorerAlphaRest = 1.0 / 255.0;
constexpr double kRestorerAlphaHover = 100.0 / 255.0;

// Xlib's window attributes and window changes, laid out as libX11 hands them over (its
// public ABI); the library is loaded when the program runs, so its headers are not needed.
struct TRestorerXWindowAttributes
{
    int X, Y, Width, Height, BorderWidth, Depth;
    void *Visual;
    unsigned long Root;
    int Class, BitGravity, WinGravity, BackingStore;
    unsigned long BackingPlanes, BackingPixel;
    int SaveUnder;
    unsigned long Colormap;
    int MapInstalled, MapState;
    long AllEventMasks, YourEventMask, DoNotPropagateMask;
    int OverrideRedirect;
    void *Screen;
};

struct TRestorerXWindowChanges
{
    int X, Y, Width, Height, BorderWidth;
    unsigned long Sibling;
    int StackMode;
};

constexpr int kRestorerXIsViewable = 2;
constexpr unsigned kRestorerXCWSibling = 1u << 5;
constexpr unsigned kRestorerXCWStackMode = 1u << 6;
constexpr int kRestorerXBelow = 1;

// A window that vanished between two questions gives an X error; Xlib's default answer
// ends the process. The question simply fails instead.
int RestorerIgnoreXError(void *, void *)
{
    return 0;
}

// The X server's pointer and stacking, read over a connection of our own (libX11 is loaded
// when the program runs, as for the idle time). One connection serves the main thread and
// the click-wait thread, one call at a time.
class TX11ScreenPointer : public TScreenPointer
{
public:
    ~TX11ScreenPointer() override
    {
        if (FDisplay && FClose)
            FClose(FDisplay);
        if (FLib)
            dlclose(FLib);
    }

    bool Open()
    {
        const char *display = std::getenv("DISPLAY");
        if (!display || !*display)
            return false;
        FLib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!FLib)
            return false;
        const auto open = reinterpret_cast<void *(*)(const char *)>(dlsym(FLib, "XOpenDisplay"));
        const auto root = reinterpret_cast<unsigned long (*)(void *)>(dlsym(FLib, "XDefaultRootWindow"));
        FClose = reinterpret_cast<int (*)(void *)>(dlsym(FLib, "XCloseDisplay"));
        FQuery = reinterpret_cast<TXQueryPointer>(dlsym(FLib, "XQueryPointer"));
        if (!open || !root || !FClose || !FQuery)
            return false;
        FDisplay = open(nullptr);
        if (!FDisplay)
            return false;
        FRoot = root(FDisplay);
        // The stacking questions; without them only the program's own windows count.
        FQueryTree = reinterpret_cast<TXQueryTree>(dlsym(FLib, "XQueryTree"));
        FGetAttributes = reinterpret_cast<TXGetWindowAttributes>(dlsym(FLib, "XGetWindowAttributes"));
        FReconfigure = reinterpret_cast<TXReconfigureWMWindow>(dlsym(FLib, "XReconfigureWMWindow"));
        FFree = reinterpret_cast<int (*)(void *)>(dlsym(FLib, "XFree"));
        FSync = reinterpret_cast<int (*)(void *, int)>(dlsym(FLib, "XSync"));
        FDefaultScreen = reinterpret_cast<int (*)(void *)>(dlsym(FLib, "XDefaultScreen"));
        const auto handler = reinterpret_cast<void *(*)(int (*)(void *, void *))>(dlsym(FLib, "XSetErrorHandler"));
        if (FQueryTree && FGetAttributes && FReconfigure && FFree && FSync && FDefaultScreen && handler) {
            handler(&RestorerIgnoreXError);
            FStacking = true;
        }
        return true;
    }

    unsigned long ForeignWindowAbove(QWidget *aForm) override
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (!FStacking || !aForm || !aForm->testAttribute(Qt::WA_WState_Created))
            return 0;
        // Our own top-level windows, each by the root's child that holds it (a window
        // manager's frame, or the window itself).
        std::set<unsigned long> own;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->testAttribute(Qt::WA_WState_Created))
                own.insert(TopOf(static_cast<unsigned long>(w->winId())));
        const unsigned long form = TopOf(static_cast<unsigned long>(aForm->winId()));
        TRestorerXWindowAttributes formAttr{};
        if (!form || !FGetAttributes(FDisplay, form, &formAttr))
            return 0;
        const QRect formRect(formAttr.X, formAttr.Y, formAttr.Width + 2 * formAttr.BorderWidth, formAttr.Height + 2 * formAttr.BorderWidth);
        const std::vector<unsigned long> stack = Children(FRoot);
        auto it = std::find(stack.begin(), stack.end(), form);
        if (it == stack.end())
            return 0;
        // The root's children run from the bottom to the top: the nearest one above first.
        for (++it; it != stack.end(); ++it) {
            if (own.count(*it))
                continue;
            TRestorerXWindowAttributes a{};
            if (!FGetAttributes(FDisplay, *it, &a) || a.MapState != kRestorerXIsViewable || a.OverrideRedirect)
                continue;
            if (QRect(a.X, a.Y, a.Width + 2 * a.BorderWidth, a.Height + 2 * a.BorderWidth).intersects(formRect))
                return *it;
        }
        return 0;
    }

    bool PlaceBelow(QWidget *aForm, unsigned long aWindow) override
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (!FStacking || !aForm || !aForm->testAttribute(Qt::WA_WState_Created) || !aWindow)
            return false;
        const std::vector<unsigned long> stack = Children(FRoot);
        if (std::find(stack.begin(), stack.end(), aWindow) == stack.end())
            return false;
        // The window manager's way when there is one (it moves its frame), else directly.
        TRestorerXWindowChanges changes{};
        changes.Sibling = aWindow;
        changes.StackMode = kRestorerXBelow;
        const int done = FReconfigure(FDisplay, static_cast<unsigned long>(aForm->winId()), FDefaultScreen(FDisplay),
                                      kRestorerXCWSibling | kRestorerXCWStackMode, &changes);
        FSync(FDisplay, 0);
        return done != 0;
    }

    bool CursorPos(QPoint &aPos) override
    {
        // Qt's own reading is in the program's logical pixels, like the windows' places.
        aPos = QCursor::pos();
        return true;
    }

    bool ButtonDown(int aButton) override
    {
        std::lock_guard<std::mutex> lock(FMutex);
        unsigned long rootRet = 0;
        unsigned long child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        if (!FQuery(FDisplay, FRoot, &rootRet, &child, &rx, &ry, &wx, &wy, &mask))
            return false;
        // Button1Mask and Button3Mask of the core protocol.
        return mask & (aButton == 0 ? (1u << 8) : (1u << 10));
    }

private:
    using TXQueryPointer = int (*)(void *, unsigned long, unsigned long *, unsigned long *, int *, int *, int *, int *,
                                   unsigned int *);
    using TXQueryTree = int (*)(void *, unsigned long, unsigned long *, unsigned long *, unsigned long **, unsigned int *);
    using TXGetWindowAttributes = int (*)(void *, unsigned long, TRestorerXWindowAttributes *);
    using TXReconfigureWMWindow = int (*)(void *, unsigned long, int, unsigned int, TRestorerXWindowChanges *);

    // aWindow's children, from the bottom of the stack to the top.
    std::vector<unsigned long> Children(unsigned long aWindow)
    {
        unsigned long root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        std::vector<unsigned long> result;
        if (!FQueryTree(FDisplay, aWindow, &root, &parent, &children, &count))
            return result;
        if (children) {
            result.assign(children, children + count);
            FFree(children);
        }
        return result;
    }
    // The root's child that holds aWindow; 0 when it cannot be told.
    unsigned long TopOf(unsigned long aWindow)
    {
        // A window manager nests a window a few levels deep at most.
        for (int depth = 0; aWindow && depth < 16; ++depth) {
            unsigned long root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (!FQueryTree(FDisplay, aWindow, &root, &parent, &children, &count))
                return 0;
            if (children)
                FFree(children);
            if (parent == root || !parent)
                return aWindow;
            aWindow = parent;
        }
        return 0;
    }

    std::mutex FMutex;
    void *FLib = nullptr;
    void *FDisplay = nullptr;
    unsigned long FRoot = 0;
    int (*FClose)(void *) = nullptr;
    TXQueryPointer FQuery = nullptr;
    bool FStacking = false;
    TXQueryTree FQueryTree = nullptr;
    TXGetWindowAttributes FGetAttributes = nullptr;
    TXReconfigureWMWindow FReconfigure = nullptr;
    int (*FFree)(void *) = nullptr;
    int (*FSync)(void *, int) = nullptr;
    int (*FDefaultScreen)(void *) = nullptr;
};

void RestorerLog(const QString &aText)
{
    Log(aText);
}

} // namespace

std::unique_ptr<TScreenPointer> MakeDesktopScreenPointer(QString &aWhy)
{
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb")) {
        aWhy = platform == QLatin1String("wayland")
                   ? QStringLiteral("Wayland gives no pointer outside our windows and no stacking of other windows")
                   : QStringLiteral("the display \"%1\" gives no pointer outside our windows").arg(platform);
        return nullptr;
    }
    auto pointer = std::make_unique<TX11ScreenPointer>();
    if (!pointer->Open()) {
        aWhy = QStringLiteral("the X display cannot be opened for the pointer");
        return nullptr;
    }
    return pointer;
}

// --- TThreadClickWait

TThreadClickWait::TThreadClickWait(TFormContactRestorerByClickAtScreenBorder *aStrip, TScreenPointer *aPointer,
                                   const QRect &aRectFrom, const QRect &aRectTo)
    : TThread(static_cast<QObject *>(aStrip)), FHandle(aStrip), FPointer(aPointer), FRectFrom(aRectFrom), FRectTo(aRectTo)
{
}

void TThreadClickWait::Execute()
{
    // The first reading only takes the state as it is; what counts is seen afterwards.
    FLClickValueAtStart = FPointer->ButtonDown(0);
    FRClickValueAtStart = FPointer->ButtonDown(1);
    while (!Terminated()) {
        SleepUnlessTerminated(kRestorerClickPollMs);
        if (Terminated())
            return;
        FLClickValue = FPointer->ButtonDown(0);
        FRClickValue = !FLClickValue && FPointer->ButtonDown(1);
        if (FLClickValue || FRClickValue) {
            const LPARAM button = FLClickValue ? 0 : 1;
            Log(FLClickValue ? QStringLiteral("GetAsyncKeyState(VK_LBUTTON)=1") : QStringLiteral("GetAsyncKeyState(VK_R!BUTTON)=1"));
            TFormContactRestorerByClickAtScreenBorder *strip = FHandle;
            RunOnMain(static_cast<QObject *>(strip), [strip, button] { strip->WMUMouseBtnChanged(1, button); });
            return;
        }
    }
}

// --- TFormContactRestorerByClickAtScreenBorder

TFormContactRestorerByClickAtScreenBorder::TFormContactRestorerByClickAtScreenBorder(std::unique_ptr<TScreenPointer> aPointer)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      FPointer(std::move(aPointer))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Click!"));
    setWindowOpacity(kRestorerAlphaRest);
    setMouseTracking(true);
    setAcceptDrops(true);
    FTimerMouseCapture.setInterval(kRestorerCaptureMs);
    FTimerUpdateTopmost.setInterval(kRestorerTopmostMs);
    FTimerDragOver.setInterval(kRestorerDragOverMs);
    FTimerDragOver.setSingleShot(true);
    QObject::connect(&FTimerMouseCapture, &QTimer::timeout, this, [this] { TimerMouseCaptureTick(); });
    QObject::connect(&FTimerUpdateTopmost, &QTimer::timeout, this, [this] { UpdateStripPosition(); });
    QObject::connect(&FTimerDragOver, &QTimer::timeout, this, [this] {
        FDragOwerNow = false;
        FormMouseLeave();
    });
}

TFormContactRestorerByClickAtScreenBorder::~TFormContactRestorerByClickAtScreenBorder()
{
    StopClickThread();
    FTimerMouseCapture.stop();
    FTimerUpdateTopmost.stop();
    FTimerDragOver.stop();
    if (FTrackingForm)
        FTrackingForm->removeEventFilter(this);
    const HWND own = WidgetHandle(this);
    HWND expected = own;
    CoverTestIgnoredWindow.compare_exchange_strong(expected, 0);
}

void TFormContactRestorerByClickAtScreenBorder::SettrackingForm(QWidget *aForm)
{
    if (aForm == FTrackingForm)
        return;
    if (FTrackingForm)
        FTrackingForm->removeEventFilter(this);
    FTrackingFormStates = 0;
    FTrackingForm = aForm;
    if (!FTrackingForm) {
        hide();
        return;
    }
    // Freeing the window: it is forgotten (the guarded pointer) and the strip hidden.
    QObject::connect(FTrackingForm, &QObject::destroyed, this, [this] {
        FTrackingFormStates = 0;
        FTimerMouseCapture.stop();
        FTimerUpdateTopmost.stop();
        StopClickThread();
        hide();
    });
    FTrackingForm->installEventFilter(this);
    UpdateStripPosition();
}

bool TFormContactRestorerByClickAtScreenBorder::StripAtRight(const QRect &aWindow, const QRect &aWorkArea)
{
    // Both centres doubled, so an odd width does not round one way.
    return aWindow.left() + aWindow.right() >= aWorkArea.left() + aWorkArea.right();
}

QRect TFormContactRestorerByClickAtScreenBorder::StripRect(const QRect &aWindow, const QRect &aWorkArea, int aBorderDelta)
{
    // The strip reaches aBorderDelta px into the work area and as far beyond its edge; one
    // more pixel wide than that, as the border pixel itself belongs to it.
    const int edge = StripAtRight(aWindow, aWorkArea) ? aWorkArea.left() + aWorkArea.width() : aWorkArea.left();
    return QRect(edge - aBorderDelta, aWindow.top(), 2 * aBorderDelta + 1, aWindow.height());
}

void TFormContactRestorerByClickAtScreenBorder::UpdateStripPosition()
{
    FTimerUpdateTopmost.stop();
    if (!FTrackingForm)
        return;
    CoverTestIgnoredWindow = WidgetHandle(this);
    QScreen *screen = FTrackingForm->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect normal = FTrackingForm->isMaximized() || FTrackingForm->isMinimized() ? FTrackingForm->normalGeometry() : QRect();
    if (!normal.isValid())
        normal = FTrackingForm->frameGeometry();
    setGeometry(StripRect(normal, screen->availableGeometry(), FBorderDelta));
    if (!isVisible())
        show();
    raise();
    FTimerUpdateTopmost.start();
}

bool TFormContactRestorerByClickAtScreenBorder::tryShowTrackingForm()
{
    RestorerLog(QStringLiteral("tryShowTrackingForm()"));
    QWidget *form = FTrackingForm;
    if (!form || Waiting())
        return false;
    const HWND wnd = WidgetHandle(form);
    const bool visible = form->isVisible() && !form->isMinimized();
    if (visible && FCountShow == 0)
        FCountShow = 1;
    FPrevWndVisible = visible;
    FPrevOverrideWndHandle = 0;
    FPrevOverrideForeign = 0;
    FPrevActiveWindow = 0;
    if (visible) {
        FPrevOverrideWndHandle = FindWindowAbove(wnd, false);
        FPrevActiveWindow = GetForegroundWindow();
        // Another program's window may cover it too, where the display tells.
        if (!FPrevOverrideWndHandle && wnd != GetForegroundWindow())
            FPrevOverrideForeign = FPointer->ForeignWindowAbove(form);
    }
    const bool needShow =
        !visible || (wnd != GetForegroundWindow() && (IsWindowCovered(wnd, std::nullopt) || FPrevOverrideForeign != 0));
    if (!needShow)
        return false;
    RestorerLog(QStringLiteral("TempShowTrackingForm....()"));
    if (!visible) {
        // Shown without taking the focus: the user only looks at it yet.
        FTrackingFormStates |= tfsIgnoreTrackingActivate;
        const bool noActivate = form->testAttribute(Qt::WA_ShowWithoutActivating);
        form->setAttribute(Qt::WA_ShowWithoutActivating, true);
        if (form->isMinimized())
            form->showNormal();
        else
            form->show();
        form->setAttribute(Qt::WA_ShowWithoutActivating, noActivate);
        // The flag stays while the window is shown for the moment: a window manager (or a
        // display without one) may activate a window it maps, later and whatever we asked.
        raise();
    }
    ++FCountShow;
    RaiseTrackingForm(false);
    return true;
}

void TFormContactRestorerByClickAtScreenBorder::RaiseTrackingForm(bool aActivate)
{
    QWidget *form = FTrackingForm;
    if (!form)
        return;
    // Top of the ordinary windows; a window that stays on top keeps its own flag.
    BringWindowToTop(WidgetHandle(form));
    if (aActivate)
        form->activateWindow();
}

void TFormContactRestorerByClickAtScreenBorder::StartWaiting()
{
    FTimerMouseCapture.stop();
    FTrackingFormStates |= tfsWaitMouseClickOrMoveTo;
    FPrevToRect = FTrackingForm ? FTrackingForm->frameGeometry() : QRect();
    QPoint pos;
    if (!FPointer->CursorPos(pos))
        pos = geometry().center();
    FPrevToRectMinDistance = DistanceOutside(pos);
    FTimerMouseCapture.start();
    StopClickThread();
    FThreadClickWait = std::make_unique<TThreadClickWait>(this, FPointer.get(), FPrevToRect, geometry());
    FThreadClickWait->Start();
}

void TFormContactRestorerByClickAtScreenBorder::StopClickThread()
{
    if (!FThreadClickWait)
        return;
    // Waited for here, so that its end does not close the strip's own lifetime.
    FThreadClickWait->Terminate();
    FThreadClickWait->WaitFor();
    FThreadClickWait.reset();
}

QPoint TFormContactRestorerByClickAtScreenBorder::DistanceOutside(const QPoint &aPos) const
{
    const QRect &r = FPrevToRect;
    const int dx = aPos.x() < r.left() ? r.left() - aPos.x() : (aPos.x() > r.right() ? aPos.x() - r.right() : 0);
    const int dy = aPos.y() < r.top() ? r.top() - aPos.y() : (aPos.y() > r.bottom() ? aPos.y() - r.bottom() : 0);
    return QPoint(dx, dy);
}

bool TFormContactRestorerByClickAtScreenBorder::PointerOverTrackingForm() const
{
    QPoint pos;
    return FTrackingForm && FPointer->CursorPos(pos) && FTrackingForm->frameGeometry().contains(pos);
}

bool TFormContactRestorerByClickAtScreenBorder::MayFollowMouse() const
{
    return !FMouseIn && FTrackingForm && !(FTrackingFormStates & tfsActive);
}

void TFormContactRestorerByClickAtScreenBorder::TimerMouseCaptureTick()
{
    if (!MayFollowMouse())
        return;
    if (!Waiting()) {
        FTimerMouseCapture.stop();
        return;
    }
    QPoint pos;
    if (!FPointer->CursorPos(pos))
        return;
    const QPoint d = DistanceOutside(pos);
    if (d.x() > FPrevToRectMinDistance.x() + kRestorerLeaveSlackPx || d.y() > FPrevToRectMinDistance.y() + kRestorerLeaveSlackPx) {
        tryHideRestoreTrackingForm();
        return;
    }
    FPrevToRectMinDistance = QPoint(std::min(FPrevToRectMinDistance.x(), d.x()), std::min(FPrevToRectMinDistance.y(), d.y()));
}

void TFormContactRestorerByClickAtScreenBorder::WMUMouseBtnChanged(WPARAM aValue, LPARAM aButton)
{
    RestorerLog(QStringLiteral(":>WMU_MOUSE_%1_BTN_CHANGED:%2").arg(aButton == 0 ? QStringLiteral("L") : QStringLiteral("R")).arg(aValue));
    // The thread ended with this notice.
    StopClickThread();
    if (!MayFollowMouse() || !Waiting())
        return;
    // Pressed before the pointer ever reached the window's span: a click meant for something else.
    if (FPrevToRectMinDistance.x() > 0)
        tryHideRestoreTrackingForm();
}

void TFormContactRestorerByClickAtScreenBorder::tryHideRestoreTrackingForm()
{
    RestorerLog(QStringLiteral("tryHideRestoreTrackingForm::::"));
    FTimerMouseCapture.stop();
    FTimerUpdateTopmost.start();
    FTrackingFormStates &= ~(tfsWaitMouseClickOrMoveTo | tfsIgnoreTrackingActivate);
    StopClickThread();
    QWidget *form = FTrackingForm;
    if (!form)
        return;
    if (FPrevWndVisible) {
        // Back under the window that covered it: that one comes up again, without the focus.
        if (FPrevOverrideWndHandle && WidgetFromHandle(FPrevOverrideWndHandle))
            BringWindowToTop(FPrevOverrideWndHandle);
        else if (FPrevOverrideForeign && !FPointer->PlaceBelow(form, FPrevOverrideForeign))
            RestorerLog(QStringLiteral("tryHideRestoreTrackingForm: the covering window is gone"));
    } else {
        form->hide();
    }
    FPrevOverrideWndHandle = 0;
    FPrevOverrideForeign = 0;
    FPrevActiveWindow = 0;
}

void TFormContactRestorerByClickAtScreenBorder::FormMouseEnter()
{
    if (FMouseIn)
        return;
    FMouseIn = true;
    setWindowOpacity(kRestorerAlphaHover);
    if (tryShowTrackingForm())
        StartWaiting();
}

void TFormContactRestorerByClickAtScreenBorder::FormMouseLeave()
{
    if (!FMouseIn)
        return;
    FMouseIn = false;
    setWindowOpacity(kRestorerAlphaRest);
}

void TFormContactRestorerByClickAtScreenBorder::FormClick()
{
    QWidget *form = FTrackingForm;
    if (!form)
        return;
    if (form->isMinimized())
        form->showNormal();
    FPrevOverrideWndHandle = 0;
    FPrevOverrideForeign = 0;
    FPrevActiveWindow = 0;
    FPrevWndVisible = true;
    FTimerMouseCapture.stop();
    StopClickThread();
    FTrackingFormStates &= ~(tfsWaitMouseClickOrMoveTo | tfsIgnoreTrackingActivate);
    form->show();
    RaiseTrackingForm(true);
}

void TFormContactRestorerByClickAtScreenBorder::DragOver()
{
    FDragOwerNow = true;
    FTimerDragOver.start();
    FormMouseEnter();
}

void TFormContactRestorerByClickAtScreenBorder::enterEvent(QEnterEvent *aEvent)
{
    QWidget::enterEvent(aEvent);
    FormMouseEnter();
}

void TFormContactRestorerByClickAtScreenBorder::leaveEvent(QEvent *aEvent)
{
    QWidget::leaveEvent(aEvent);
    if (!FDragOwerNow)
        FormMouseLeave();
}

void TFormContactRestorerByClickAtScreenBorder::mouseMoveEvent(QMouseEvent *aEvent)
{
    QWidget::mouseMoveEvent(aEvent);
    // A move inside the strip is also an entry where the display sends no enter of its own.
    if (rect().contains(aEvent->position().toPoint()))
        FormMouseEnter();
}

void TFormContactRestorerByClickAtScreenBorder::mouseReleaseEvent(QMouseEvent *aEvent)
{
    QWidget::mouseReleaseEvent(aEvent);
    if (aEvent->button() == Qt::LeftButton && rect().contains(aEvent->position().toPoint()))
        FormClick();
}

void TFormContactRestorerByClickAtScreenBorder::dragEnterEvent(QDragEnterEvent *aEvent)
{
    // Taken, so that the moves keep coming; the drop itself is refused below.
    aEvent->accept();
    DragOver();
}

void TFormContactRestorerByClickAtScreenBorder::dragMoveEvent(QDragMoveEvent *aEvent)
{
    aEvent->ignore();
    DragOver();
}

void TFormContactRestorerByClickAtScreenBorder::dropEvent(QDropEvent *aEvent)
{
    aEvent->ignore();
}

bool TFormContactRestorerByClickAtScreenBorder::eventFilter(QObject *aWatched, QEvent *aEvent)
{
    if (aWatched != FTrackingForm)
        return false;
    switch (aEvent->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        UpdateStripPosition();
        break;
    case QEvent::WindowActivate:
        if ((FTrackingFormStates & tfsIgnoreTrackingActivate) && !PointerOverTrackingForm()) {
            FTrackingFormStates &= ~tfsActive;
        } else {
            FTrackingFormStates &= ~tfsIgnoreTrackingActivate;
            FTrackingFormStates |= tfsActive;
            FTrackingFormStates &= ~tfsWaitMouseClickOrMoveTo;
            FTimerMouseCapture.stop();
        }
        UpdateStripPosition();
        break;
    case QEvent::WindowDeactivate:
        FTrackingFormStates &= ~tfsActive;
        break;
    default:
        break;
    }
    return false;
}

std::unique_ptr<TFormContactRestorerByClickAtScreenBorder> MakeFormContactRestorer(QWidget *aTrackingForm)
{
    QString why;
    std::unique_ptr<TScreenPointer> pointer = MakeDesktopScreenPointer(why);
    if (!pointer) {
        static std::once_flag logged; // static: once (one line a run)
        std::call_once(logged, [&why] { Log(QStringLiteral("screen-border restorer off: ") + why); });
        return nullptr;
    }
    auto strip = std::make_unique<TFormContactRestorerByClickAtScreenBorder>(std::move(pointer));
    strip->SettrackingForm(aTrackingForm);
    return strip;
}
