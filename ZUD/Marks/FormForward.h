#pragma once
// Brings one of the feature's windows to the user: restored when minimised, shown, raised
// and activated.
#include "platform/ui/Forms.h"

#include <QWidget>

inline void BringFormForward(TForm &aForm)
{
    if (aForm.WindowState() == wsMinimized)
        aForm.SetWindowState(wsNormal);
    if (!aForm.Visible())
        aForm.Show();
    if (QWidget *w = aForm.Widget()) {
        w->raise();
        w->activateWindow();
    }
}
