#pragma once
// The widget under a windowed control: it turns Qt's events into window messages for the
// control's window procedure. Internal to the window layer.
#include "platform/ui/WinMessages.h"

#include <QEvent>
#include <QWidget>

class TWinControl;

class TControlWidget : public QWidget
{
public:
    TControlWidget(TWinControl *aControl, QWidget *aParent, Qt::WindowFlags aFlags = {});
    ~TControlWidget() override;
    TWinControl *Control() const { return FControl; }
    // The control is going away on its own: the widget no longer speaks for it.
    void Detach() { FControl = nullptr; }

protected:
    bool event(QEvent *aEvent) override;
    void paintEvent(QPaintEvent *aEvent) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    bool Deliver(UINT aMsg, WPARAM aWParam, LPARAM aLParam, LRESULT *aResult = nullptr);

    // One row of the table from Qt event to window message: the message (0 where the
    // translator picks it from the event) and the translator that reads the event's data
    // into it. The translator answers what event() answers.
    struct TRoute
    {
        QEvent::Type Type;
        UINT Msg;
        bool (TControlWidget::*Translate)(QEvent *aEvent, UINT aMsg);
    };
    static const TRoute *FindRoute(QEvent::Type aType);

    bool TranslatePlain(QEvent *aEvent, UINT aMsg);
    bool TranslateFocus(QEvent *aEvent, UINT aMsg);
    bool TranslateMouseButton(QEvent *aEvent, UINT aMsg);
    bool TranslateMouseMove(QEvent *aEvent, UINT aMsg);
    bool TranslateWheel(QEvent *aEvent, UINT aMsg);
    bool TranslateKeyPress(QEvent *aEvent, UINT aMsg);
    bool TranslateKeyRelease(QEvent *aEvent, UINT aMsg);
    bool TranslateShortcutOverride(QEvent *aEvent, UINT aMsg);
    bool TranslateLeave(QEvent *aEvent, UINT aMsg);
    bool TranslateResize(QEvent *aEvent, UINT aMsg);
    bool TranslateMove(QEvent *aEvent, UINT aMsg);
    bool TranslateWindowState(QEvent *aEvent, UINT aMsg);
    bool TranslateToolTip(QEvent *aEvent, UINT aMsg);
    bool TranslateContextMenu(QEvent *aEvent, UINT aMsg);
    bool TranslateClose(QEvent *aEvent, UINT aMsg);
    bool TranslateActivate(QEvent *aEvent, UINT aMsg);
    bool TranslateExternalDrag(QEvent *aEvent, UINT aMsg);

    TWinControl *FControl;
};

// The virtual key code of a Qt key (0 when there is none).
Word QtKeyToVirtualKey(int aQtKey);
