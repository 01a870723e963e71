#pragma once
// The widget under a windowed control: it turns Qt's events into window messages for the
// control's window procedure. Internal to the window layer.
#include "platform/ui/WinMessages.h"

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
    TWinControl *FControl;
};

// The virtual key code of a Qt key (0 when there is none).
Word QtKeyToVirtualKey(int aQtKey);
