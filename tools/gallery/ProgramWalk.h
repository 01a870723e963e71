#pragma once
// A walk through the running program's top-level windows and its main menu, the way a user
// opens them: clicks and keys on the program's own controls. The main window and the contacts
// window are there from the start; the main menu drops from the buttons of both; the task
// list, the notepad, the settings and About come from its rows; the task window and the note
// editor open with a double click in the list and on the desk, the conversation window with
// one on a person in the contacts window, the phone with F12. A row of the menu out of sight
// is brought into it by resting the pointer on the arrow strip on its side.
//
// What it finds it hands to a reporter: the density walk of the tests prints the sizes and
// keeps the screen's pictures, the gallery writes its pages of the program's windows. Both
// walk the same way, so a page of the gallery is the window the program showed.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

class QWidget;
class TKYTApplication;
class TPopupMenu;
class TPopupMenuWindow;
class TWinControl;

namespace kytgallery {

// The windows and menus the walk opens, by the names it reports them under.
inline constexpr const char *kProgramWindows[] = {"main window", "contacts window", "task list", "task window",
                                                  "settings", "About", "phone window", "conversation window",
                                                  "notepad", "note editor"};
inline constexpr const char *kProgramMenus[] = {"main menu", "contacts window menu"};

class TProgramWalkReporter
{
public:
    virtual ~TProgramWalkReporter() = default;
    // A window opened, laid out and painted.
    virtual void Window(const QString &aName, TWinControl *aWindow) = 0;
    // The main menu open in its window.
    virtual void Menu(const QString &aName, TPopupMenu *aMenu) = 0;
    // A step: what was done or what went wrong.
    virtual void Say(const QString &aLine) = 0;
};

// Walks the signed-in program's windows; 0 when every one opened, else the number of the
// step that failed.
int WalkTheProgramWindows(TKYTApplication &aProgram, TProgramWalkReporter &aReporter);

// Clicks the row named aName of aWindow, the open window of aMenu or of one of its submenus; a
// row out of sight is brought into it first by the pointer resting on the arrow strip on its
// side, as the user scrolls a menu taller than the screen (*aScrolled then set). Empty when
// the row was clicked, else what went wrong (a menu without the row is closed).
QString WalkClickMenuRow(TPopupMenu *aMenu, TPopupMenuWindow *aWindow, const QString &aName, bool *aScrolled = nullptr);

// The size of a top-level widget in the screen's own pixels (Qt's scale counted in).
struct TDevicePixels
{
    int Width = 0;
    int Height = 0;
};
TDevicePixels WindowDevicePixels(QWidget *aWidget);

// Waits until aReady holds, handling events meanwhile; false after aMs milliseconds.
template <class F> bool WalkWaitUntil(F aReady, int aMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!aReady()) {
        if (t.elapsed() > aMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

} // namespace kytgallery
