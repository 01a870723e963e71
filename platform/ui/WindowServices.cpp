#include "platform/ui/WindowServices.h"

#include "platform/ui/Menus.h"

#include <QCoreApplication>
#include <QGuiApplication>

TWindowIdTables::TWindowIdTables()
{
    // The set installed now is the one this set is made inside, if any.
    if (TWindowServices *outer = TWindowServices::Current()) {
        ControlHandles = outer->ControlHandles;
        MenuCommands = outer->MenuCommands;
        WindowOrder = outer->WindowOrder;
    } else {
        ControlHandles = std::make_shared<TControlHandles>();
        MenuCommands = std::make_shared<TMenuCommands>();
        WindowOrder = std::make_shared<TWindowOrder>();
    }
}

TWindowServices::TWindowServices()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        MenuFont.SetName(QGuiApplication::font().family());
    MenuFont.SetHeight(-12);
    MenuFont.PixelsPerInch = 96;
}

TWindowServices::~TWindowServices()
{
    // A window still open goes first, then the hint window: both are on the screen.
    delete LogForm;
    Application.CancelHint();
    TrackedMenus.clear();
    Popups.reset();
}
