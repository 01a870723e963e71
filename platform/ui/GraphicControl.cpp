/*
 * Turns a paint message into a call of Paint; other messages go to TControl.
 */
#include "platform/ui/GraphicControl.h"

TGraphicControl::TGraphicControl(TComponent *aOwner) : TControl(aOwner) {}

void TGraphicControl::WndProc(TMessage &aMessage)
{
    if (aMessage.Msg == WM_PAINT) {
        Paint();
        return;
    }
    TControl::WndProc(aMessage);
}
