#pragma once
// The program-wide objects of the window layer: the screen (its provider and the cursor
// forced on every window) and the application (hints). Screen() and Application() read
// them from the installed set; the program's application object holds one, a test makes
// its own for its scope. Made and ended on the main thread while Qt's application object
// exists, so the hint window goes before Qt does.
#include "platform/Services.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Screen.h"

class TWindowServices : public TServiceSet<TWindowServices>
{
public:
    static constexpr const char *kName = "window services";
    TWindowServices();
    ~TWindowServices();

    TScreen Screen;
    TApplication Application;
};
