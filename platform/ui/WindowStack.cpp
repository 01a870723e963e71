/*
 * Gives widgets window handles and keeps a front-to-back list of top-level windows, both held by
 * one object that listens to application events. The routines at the end reach that object through
 * the installed window services, where nested sets share it, and answer 0, null, false or an empty
 * list when there is none. Handles go from widget to number and back through two maps that change
 * together, while Show and WindowActivate events or explicit moves reorder the list.
 */
#include "platform/ui/WindowStack.h"

#include "platform/Messages.h"
#include "platform/ui/WindowServices.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <unordered_map>

namespace {

// Watches every top-level widget of the application: a window that is shown or activated
// comes to the top of the order.
class TWindowStack : public QObject
{
public:
    TWindowStack()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            FOrder.emplace_back(w);
        qApp->installEventFilter(this);
    }

    ~TWindowStack() override
    {
        // Widgets may outlive the stack, so the handles they still hold are given back here.
        for (auto &h : FHandles)
            DeallocateHWnd(h.first);
    }

    HWND HandleOf(QWidget *aWidget)
    {
        auto it = FByWidget.find(aWidget);
        if (it != FByWidget.end())
            return it->second;
        const HWND h = AllocateHWnd([](TMessage &) {});
        FByWidget[aWidget] = h;
        FHandles[h] = aWidget;
        // The raw pointer key must go with the widget, or a new widget at the same address would
        // inherit the old handle. With this object as context, the connection ends when the stack
        // does.
        connect(aWidget, &QObject::destroyed, this, [this, aWidget, h] {
            FByWidget.erase(aWidget);
            FHandles.erase(h);
            DeallocateHWnd(h);
        });
        return h;
    }

    QWidget *WidgetOf(HWND aWnd) const
    {
        auto it = FHandles.find(aWnd);
        return it == FHandles.end() ? nullptr : it->second.data();
    }

    void ToTop(QWidget *aWidget)
    {
        Forget(aWidget);
        FOrder.insert(FOrder.begin(), aWidget);
    }

    void ToBottom(QWidget *aWidget)
    {
        Forget(aWidget);
        FOrder.emplace_back(aWidget);
    }

    // Top first: windows that stay on top, then the others, each group in tracked order;
    // windows never shown since tracking began come last.
    std::vector<QWidget *> Order()
    {
        // Later code dereferences the entries unchecked, so dead ones leave here, as do widgets
        // that have since become children.
        std::erase_if(FOrder, [](const QPointer<QWidget> &p) { return p.isNull() || !p->isWindow(); });
        for (QWidget *w : QApplication::topLevelWidgets())
            if (std::find(FOrder.begin(), FOrder.end(), w) == FOrder.end())
                FOrder.emplace_back(w);
        std::vector<QWidget *> top, rest;
        // With A, B, C tracked and only B staying on top, the result is B, A, C.
        for (const auto &p : FOrder)
            (p->windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? top : rest).push_back(p.data());
        top.insert(top.end(), rest.begin(), rest.end());
        return top;
    }

protected:
    bool eventFilter(QObject *aObject, QEvent *aEvent) override
    {
        if ((aEvent->type() == QEvent::Show || aEvent->type() == QEvent::WindowActivate) && aObject->isWidgetType()) {
            auto *w = static_cast<QWidget *>(aObject);
            if (w->isWindow())
                ToTop(w);
        }
        // False lets the event go on to its widget.
        return false;
    }

private:
    void Forget(QWidget *aWidget)
    {
        // Removing the old entry before each insertion keeps a window in the list once.
        std::erase_if(FOrder, [aWidget](const QPointer<QWidget> &p) { return p.isNull() || p.data() == aWidget; });
    }

    std::vector<QPointer<QWidget>> FOrder; // topmost first
    std::unordered_map<HWND, QPointer<QWidget>> FHandles;
    std::unordered_map<QWidget *, HWND> FByWidget;
};

// The window set's stack, made on first use in the main thread of a widget application;
// nullptr without a set.
TWindowStack *Stack()
{
    TWindowServices *set = TWindowServices::Current();
    if (!set)
        return nullptr;
    std::unique_ptr<QObject> &stack = set->WindowOrder->Stack;
    if (!stack && qobject_cast<QApplication *>(QCoreApplication::instance()) && IsMainThread())
        stack = std::make_unique<TWindowStack>(); // ends with the last set that shares it
    // The cast holds because the slot is filled just above, with this type.
    return static_cast<TWindowStack *>(stack.get());
}

} // namespace

HWND WidgetHandle(QWidget *aWidget)
{
    TWindowStack *s = aWidget ? Stack() : nullptr;
    return s ? s->HandleOf(aWidget) : 0;
}

QWidget *WidgetFromHandle(HWND aWnd)
{
    TWindowStack *s = aWnd ? Stack() : nullptr;
    return s ? s->WidgetOf(aWnd) : nullptr;
}

HWND GetForegroundWindow()
{
    // Starts the tracking even when no window is active, since WidgetHandle returns early for
    // null.
    if (!Stack())
        return 0;
    return WidgetHandle(QApplication::activeWindow());
}

bool IsWindowVisible(HWND aWnd)
{
    QWidget *w = WidgetFromHandle(aWnd);
    return w && w->isVisible() && !w->isMinimized();
}

bool GetWindowRect(HWND aWnd, QRect &aRect)
{
    QWidget *w = WidgetFromHandle(aWnd);
    if (!w)
        return false;
    // A child at global (100, 50) sized 80 by 20 gives that rectangle, without a frame.
    aRect = w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    return true;
}

std::vector<HWND> WindowsInZOrder()
{
    std::vector<HWND> r;
    TWindowStack *s = Stack();
    if (!s)
        return r;
    for (QWidget *w : s->Order())
        r.push_back(s->HandleOf(w));
    return r;
}

void BringWindowToTop(HWND aWnd)
{
    QWidget *w = WidgetFromHandle(aWnd);
    if (!w || !w->isWindow())
        return;
    w->raise();
    // Raising sends no Show or WindowActivate event by itself, so the move is recorded here. The
    // stack exists, as the handle was just found in it.
    Stack()->ToTop(w);
}

void SendWindowToBottom(HWND aWnd)
{
    QWidget *w = WidgetFromHandle(aWnd);
    if (!w || !w->isWindow())
        return;
    w->lower();
    // A window that stays on top still comes before the ordinary ones in Order().
    Stack()->ToBottom(w);
}
