/*
 * Drives the running program with synthetic mouse and key events and hands the windows and menus
 * that open to the reporter. A step sends its event and then polls with WalkWaitUntil for the
 * effect, because the program answers through its event loop; a step whose wait fails ends the
 * walk with its own number. Forms are found again by type among the screen's forms, so little is
 * carried from step to step. The order matters: the main and contacts windows must be visible
 * first, then come the menus and tasks, the remaining windows, and the notes.
 */
#include "tools/gallery/ProgramWalk.h"

#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/Tree/ExVSTree.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/CatalogViews/FormCatalogue.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/DarvoMenus.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/FormDarvoTabs.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/Marks/DesktopControl.h"
#include "ZUD/Marks/FormNewMyNote.h"
#include "ZUD/Marks/FormNotepad.h"
#include "ZUD/Shell/ContactTree.h"
#include "ZUD/Shell/Data/ShellLinks.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/FormAbout.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/FormKYTParams.h"
#include "ZUD/Tasks/FormTaskTyping.h"
#include "ZUD/Tasks/FormTasks.h"
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "ZUD/Telephony/FormKYTSIPPhone.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "platform/ui/Screen.h"

#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace kytgallery {

namespace {

// Matches by dynamic type and skips hidden forms, so a form that was closed but not destroyed
// counts as not shown. Null when no visible T exists, which lets the same call serve both to wait
// for opening and to wait for closing.
template <class T> T *WalkShownForm()
{
    for (TCustomForm *f : Screen().Forms())
        if (auto *form = dynamic_cast<T *>(f); form && form->Visible())
            return form;
    return nullptr;
}

// Tracking alone is not enough: the menu's window must also exist and be open before anything can
// be clicked or pictured. Gives up after the default ten seconds.
bool WalkMenuOpen(TPopupMenu *aMenu)
{
    return WalkWaitUntil([aMenu] { return aMenu->Tracking() && aMenu->Window() && aMenu->Window()->IsOpen(); });
}

// Clicks the middle of aRect, which is in the widget's own coordinates: left 10, right 30, top 4,
// bottom 24 gives the point 20, 14.
void WalkClickAt(QWidget *aWidget, const TRect &aRect)
{
    QTest::mouseClick(aWidget, Qt::LeftButton, {}, QPoint((aRect.Left + aRect.Right) / 2, (aRect.Top + aRect.Bottom) / 2));
}

// Null as soon as one link is missing: no main form, no navigation, or a state view of another
// type. WalkAtThisDensity uses that as a sign that the main window is not ready.
TDarvoMainStatePanel *WalkMainWindowPanel()
{
    TFormDarvoMain *main = DarvoMainForm();
    auto *state = main && main->DarvoNavi() ? dynamic_cast<TDarvoMainState *>(main->DarvoNavi()->DarvoMainStateView()) : nullptr;
    return state ? state->Panel() : nullptr;
}

// The main form must already exist; WalkAtThisDensity waits for it before any step gets here. If
// activation does not come within five seconds the walk simply goes on.
void WalkActivateMainWindow()
{
    TFormDarvoMain *main = DarvoMainForm();
    main->Show();
    main->Widget()->raise();
    main->Widget()->activateWindow();
    WalkWaitUntil([main] { return Screen().ActiveForm() == main; }, 5000);
}

// The key goes to the menu's own window, not to the form that dropped it. A menu already closed
// gets no key, and only the end of its tracking is awaited.
void WalkCloseMenuByEscape(TPopupMenu *aMenu)
{
    if (TPopupMenuWindow *w = aMenu->Window(); w && w->IsOpen())
        QTest::keyClick(w->Widget()->windowHandle(), Qt::Key_Escape);
    WalkWaitUntil([aMenu] { return !aMenu->Tracking(); });
}

// Passes at once when no such form is shown. Waiting for the form to vanish keeps a later
// WalkShownForm of the same type from finding the old one.
template <class T> void WalkCloseShownForm()
{
    if (T *form = WalkShownForm<T>())
        form->Close();
    WalkWaitUntil([] { return WalkShownForm<T>() == nullptr; });
}

// The person's row in the contacts window, in view.
bool WalkPersonRow(TFormContact *aContacts, TContactList *aList, Integer aId, TRect &aRow)
{
    TContactList *list = aList;
    TBaseUser *person = list ? list->GetUserByID(aId) : nullptr;
    TExVSTree *tree = aContacts->Tree();
    // People and tree rows may still be arriving, so each poll looks the person up again if
    // needed, expands the tree and searches all its nodes. After 30 seconds the result is false
    // and aRow is left as it was.
    return WalkWaitUntil([&] {
        if (!person)
            person = list ? list->GetUserByID(aId) : nullptr;
        tree->FullExpand();
        for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
            if (person && aContacts->View()->GetNodeObject(n) == person) {
                // Scrolling comes before measuring: the rectangle must tell where the row stands
                // now, or the click would land on another row.
                tree->ScrollIntoView(n, false);
                aRow = tree->GetDisplayRect(n, -1, false);
                return true;
            }
        return false;
    }, 30000);
}

} // namespace

QString WalkClickMenuRow(TPopupMenu *aMenu, TPopupMenuWindow *aWindow, const QString &aName, bool *aScrolled)
{
    // A null window and an unknown name both end as -1. The menu is then closed, so that it does
    // not stay open over whatever the caller does next.
    const Integer row = aWindow ? aWindow->RowOf(FindNamedMenuItem(aMenu, aName)) : -1;
    if (row < 0) {
        aMenu->CloseMenu();
        return QStringLiteral("no row %1 in the menu").arg(aName);
    }
    QWindow *window = aWindow->Widget()->windowHandle();
    // The whole row must lie between the arrow strips; where a strip is empty, the window's edge
    // takes its place. With the lower strip starting at 300, a row from 280 to 300 is in sight and
    // one from 290 to 310 is not.
    const auto inSight = [&] {
        const TRect r = aWindow->RowRect(row);
        const TRect up = aWindow->UpScrollerRect(), down = aWindow->DownScrollerRect();
        return r.Top >= (up.IsEmpty() ? 0 : up.Bottom) && r.Bottom <= (down.IsEmpty() ? aWindow->Height() : down.Top);
    };
    if (!inSight()) {
        // A row starting above the window or under the upper strip needs the upper strip, any
        // other the lower one. A row with its top at -40 is therefore reached by scrolling up.
        const TRect strip = aWindow->RowRect(row).Top < 0 || aWindow->RowRect(row).Top < aWindow->UpScrollerRect().Bottom
                                ? aWindow->UpScrollerRect()
                                : aWindow->DownScrollerRect();
        // The pointer only rests here, without a press. The polling handles events, so the menu
        // can scroll until the row is in sight.
        QTest::mouseMove(window, QPoint((strip.Left + strip.Right) / 2, (strip.Top + strip.Bottom) / 2));
        if (!WalkWaitUntil(inSight, 10000))
            return QStringLiteral("row %1 not reached").arg(aName);
        // Written only when scrolling took place, so the caller has to start with false.
        if (aScrolled)
            *aScrolled = true;
    }
    // Measured again, since scrolling has moved the row from where it was first found.
    const TRect r = aWindow->RowRect(row);
    // The move takes the pointer off the arrow strip and onto the row before the press.
    QTest::mouseMove(window, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    return QString();
}

namespace {

// Small steps answer true or false; the groups of steps answer 0 or the number of the failed step:
// 12 and 13 for the start, 20 to 24 for menus and tasks, 30 to 32 for the notes, 40 to 46 for the
// rest. The reporter is held by reference and must outlive the walk.
class TWalk
{
public:
    explicit TWalk(TProgramWalkReporter &aReporter) : FReporter(aReporter) {}

    // The named row of the open menu clicked, once the menu has closed.
    bool ChooseMenuRow(TPopupMenu *aMenu, const QString &aName)
    {
        bool scrolled = false;
        const QString failed = WalkClickMenuRow(aMenu, aMenu->Window(), aName, &scrolled);
        if (!failed.isEmpty()) {
            FReporter.Say(failed);
            return false;
        }
        if (scrolled)
            FReporter.Say(QStringLiteral("scrolled to %1").arg(aName));
        // The click alone does not count as success; the menu must also have stopped tracking, so
        // that the next step starts without it.
        return WalkWaitUntil([aMenu] { return !aMenu->Tracking(); });
    }

    // The main menu dropped by the main window's button.
    bool DropMainMenu()
    {
        WalkActivateMainWindow();
        TDarvoMainStatePanel *panel = WalkMainWindowPanel();
        TPopupMenu *menu = DarvoManager() ? DarvoManager()->MainMenu() : nullptr;
        // Checked before the click, so a missing panel or menu gives false with nothing pressed.
        if (!panel || !menu)
            return false;
        WalkClickAt(panel->Widget(), panel->MainMenuButtonRect());
        return WalkMenuOpen(menu);
    }

    // The row is not looked for unless the menu dropped. The form that the row opens is not
    // awaited here; each caller waits for its own type.
    bool FromMainMenu(const QString &aName)
    {
        return DropMainMenu() && ChooseMenuRow(DarvoManager()->MainMenu(), aName);
    }

    // A window handed over once it has been laid out and painted, and what it loads after
    // it showed (names, second lines) has come.
    bool Window(const QString &aName, TWinControl *aWindow)
    {
        if (!aWindow || !aWindow->Widget())
            return false;
        // A fixed pause that keeps the event loop running, so painting and late data go on during
        // it.
        QTest::qWait(800);
        FReporter.Window(aName, aWindow);
        return true;
    }

    bool Menu(const QString &aName, TPopupMenu *aMenu)
    {
        // The menu has to be open already and is left open, so closing it is the caller's task.
        if (!aMenu->Window() || !aMenu->Window()->IsOpen())
            return false;
        QTest::qWait(200);
        FReporter.Menu(aName, aMenu);
        return true;
    }

    int WalkTheMenusAndTheTaskWindows(TFormContact *aContacts)
    {
        TDarvoManager *manager = DarvoManager();
        TExPopupMenu *menu = manager->MainMenu();
        // The main menu from the main window's button, then from the contacts window's.
        if (!DropMainMenu() || !Menu(QStringLiteral("main menu"), menu))
            return 20;
        // Both buttons drop the same menu object. If it stayed open here, the wait after the
        // second click would be met by the first opening.
        WalkCloseMenuByEscape(menu);
        aContacts->GoOnTop();
        WalkClickAt(manager->TopLeftView()->Widget(), manager->MainMenuButton()->ItemRect(true));
        if (!WalkMenuOpen(menu) || !Menu(QStringLiteral("contacts window menu"), menu))
            return 21;
        WalkCloseMenuByEscape(menu);

        // The task list from the main menu; the task window by a double click on its first task.
        if (!FromMainMenu(QStringLiteral("MAIN_MENU_TRAY_miDarvoOpenTasks")) ||
            !WalkWaitUntil([] { return WalkShownForm<TFormTasks>() != nullptr; }))
            return 22;
        TFormTasks *tasks = WalkShownForm<TFormTasks>();
        TExVSTree *list = tasks->List();
        // The form shows before its tasks are loaded, so the first row gets its own, longer wait.
        if (!WalkWaitUntil([list] { return list->GetFirst() != nullptr; }, 30000))
            return 23;
        Window(QStringLiteral("task list"), tasks);
        const TRect row = list->GetDisplayRect(list->GetFirst(), -1, false);
        // A point 60 pixels into the row at half its height: a row starting at 0 and reaching from
        // 40 to 60 is clicked at 60, 50.
        const QPoint at(row.Left + 60, (row.Top + row.Bottom) / 2);
        QTest::mouseClick(list->Widget(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->Widget(), Qt::LeftButton, {}, at);
        if (!WalkWaitUntil([] { return WalkShownForm<TFormTaskTyping>() != nullptr; }, 30000))
            return 24;
        Window(QStringLiteral("task window"), WalkShownForm<TFormTaskTyping>());
        // Closed in the reverse order of opening, each close awaited before the next step begins.
        WalkCloseShownForm<TFormTaskTyping>();
        WalkCloseShownForm<TFormTasks>();
        return 0;
    }

    int WalkTheNotes()
    {
        // The notepad from the main menu; the note editor by a double click on a note of its desk.
        if (!FromMainMenu(QStringLiteral("MAIN_MENU_TRAY_miDarvoMyNotepad")) ||
            !WalkWaitUntil([] { return WalkShownForm<TFormNotepad>() != nullptr; }))
            return 30;
        TFormNotepad *notepad = WalkShownForm<TFormNotepad>();
        TDesktopControl *desk = notepad->DesktopControl();
        // Notes arrive after the window shows, and GetItem(0) below needs at least one.
        if (!desk || !WalkWaitUntil([desk] { return desk->ItemsCount() > 0; }, 30000))
            return 31;
        Window(QStringLiteral("notepad"), notepad);
        const TRect r = desk->NormalizeRect(desk->ItemImageRect(desk->GetItem(0)));
        const QPoint at(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
        QTest::mouseClick(desk->Widget(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(desk->Widget(), Qt::LeftButton, {}, at);
        if (!WalkWaitUntil([] { return WalkShownForm<TFormNewMyNote>() != nullptr; }, 30000))
            return 32;
        Window(QStringLiteral("note editor"), WalkShownForm<TFormNewMyNote>());
        WalkCloseShownForm<TFormNewMyNote>();
        WalkCloseShownForm<TFormNotepad>();
        return 0;
    }

    // The numbers do not follow the order of the steps: the catalogue's 46 comes between 41 and
    // 42.
    int WalkTheRest(TFormContact *aContacts)
    {
        TContactList *people = ShellLinks().FormContactContactList();
        // Settings and About from the main menu, the phone by F12 in the main window.
        if (!FromMainMenu(QStringLiteral("MAIN_MENU_OPEN_SETTINGS")) ||
            !WalkWaitUntil([] { return WalkShownForm<TFormKYTParams>() != nullptr; }))
            return 40;
        Window(QStringLiteral("settings"), WalkShownForm<TFormKYTParams>());
        WalkCloseShownForm<TFormKYTParams>();
        if (!FromMainMenu(QStringLiteral("MAIN_MENU_TRAY_miDarvoAbout")) ||
            !WalkWaitUntil([] { return WalkShownForm<TFormAbout>() != nullptr; }))
            return 41;
        Window(QStringLiteral("About"), WalkShownForm<TFormAbout>());
        WalkCloseShownForm<TFormAbout>();
        // The catalogue window ("Справочник") from the main menu.
        if (!FromMainMenu(QStringLiteral("MAIN_MENU_TRAY_miDarvoOpenCat")) ||
            !WalkWaitUntil([] { return WalkShownForm<TFormCatalogue>() != nullptr; }, 30000))
            return 46;
        Window(QStringLiteral("catalogue window"), WalkShownForm<TFormCatalogue>());
        WalkCloseShownForm<TFormCatalogue>();
        // F12 is pressed only once the phone controller exists and allows the phone.
        if (!WalkWaitUntil([] { return SipPhoneCtrl() && SipPhoneCtrl()->AllowedPhone(); }, 30000))
            return 42;
        WalkActivateMainWindow();
        QTest::keyClick(DarvoMainForm()->Widget()->windowHandle(), Qt::Key_F12);
        if (!WalkWaitUntil([] { return WalkShownForm<TFormKYTSIPPhone>() != nullptr; }))
            return 43;
        Window(QStringLiteral("phone window"), WalkShownForm<TFormKYTSIPPhone>());
        WalkCloseShownForm<TFormKYTSIPPhone>();

        // The conversation window: a double click on 1002 in the contacts window.
        aContacts->GoOnTop();
        TRect row;
        if (!WalkPersonRow(aContacts, people, 1002, row))
            return 44;
        const QPoint at(row.Left + 60, (row.Top + row.Bottom) / 2);
        QTest::mouseClick(aContacts->Tree()->Widget(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(aContacts->Tree()->Widget(), Qt::LeftButton, {}, at);
        // Captured by reference, so the poll that succeeds leaves the form here. The emptiness
        // test guards front(), which is undefined on an empty container.
        TFormDarvoTabs *tabs = nullptr;
        if (!WalkWaitUntil([&] {
                TDarvoTabsForms *forms = DarvoTabsForms();
                tabs = forms && !forms->Forms.empty() ? forms->Forms.front().get() : nullptr;
                return tabs && tabs->Visible();
            }, 30000))
            return 45;
        Window(QStringLiteral("conversation window"), tabs);
        return 0;
    }

    int WalkAtThisDensity(TKYTApplication &aProgram)
    {
        TFormDarvoMain *main = nullptr;
        // The comma operator fetches the main form anew at each poll and then tests it, so main is
        // set once the wait succeeds.
        if (!WalkWaitUntil([&] { return main = DarvoMainForm(), main && main->Visible() && WalkMainWindowPanel(); }, 60000))
            return 12;
        auto *contacts = dynamic_cast<TFormContact *>(aProgram.Links().FormContactForm());
        if (!contacts || !WalkWaitUntil([contacts] { return contacts->Visible(); }, 30000))
            return 13;
        QScreen *screen = main->Widget()->screen();
        // Qt's geometry is in logical pixels; multiplied by the ratio it gives the screen's own.
        // 1536 by 864 at 1.25 is reported as 1920|1080.
        FReporter.Say(QStringLiteral("screen %1|%2").arg(qRound(screen->geometry().width() * screen->devicePixelRatio()))
                       .arg(qRound(screen->geometry().height() * screen->devicePixelRatio())));
        Window(QStringLiteral("main window"), main);
        Window(QStringLiteral("contacts window"), contacts);
        // A nonzero code ends the walk at once, and the groups after it are not tried.
        if (const int code = WalkTheMenusAndTheTaskWindows(contacts))
            return code;
        if (const int code = WalkTheRest(contacts))
            return code;
        return WalkTheNotes();
    }

private:
    TProgramWalkReporter &FReporter;
};

} // namespace

int WalkTheProgramWindows(TKYTApplication &aProgram, TProgramWalkReporter &aReporter)
{
    return TWalk(aReporter).WalkAtThisDensity(aProgram);
}

TDevicePixels WindowDevicePixels(QWidget *aWidget)
{
    // Without a native window there is no ratio to ask for, and 1 is used. At 1.5 a widget of 400
    // by 301 gives 600 by 452, the half being rounded up.
    const qreal ratio = aWidget->windowHandle() ? aWidget->windowHandle()->devicePixelRatio() : 1;
    return TDevicePixels{qRound(aWidget->width() * ratio), qRound(aWidget->height() * ratio)};
}

} // namespace kytgallery
