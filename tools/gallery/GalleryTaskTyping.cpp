/*
 * Opens the task conversation window on two made-up tasks and takes its picture, with or without
 * the par menu. The three fixtures at the end differ only in what they pass to RenderTaskTyping,
 * which builds the services, users, history rows and tasks, waits for the message view to settle
 * and calls TtShot. Task numbers and creation times link the history rows, the task objects and
 * the later lookup of a par. Teardown has an order too: windows first, then the history bridge,
 * the control object and the profile file.
 */
#include "tools/gallery/GalleryTaskTyping.h"

#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "TCPClient/UserStatus.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "ZUD/Tasks/FormTaskTyping.h"
#include "ZUD/Tasks/MonsterTaskView.h"
#include "ZUD/Tasks/TaskMsgTabs.h"
#include "ZUD/Tasks/TasksServices.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"

#include <algorithm>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

namespace kytgallery {

namespace {

constexpr Cardinal kTtStart = 1765000000;

// Inserts one message of task aTask, aMinutes after kTtStart. aExec goes to MSG_PAR_EXECID, while
// MSG_PAR_CURREXECID stays 0. aNum serves as the increment as well, so numbers must differ across
// both tasks.
void TtAddRow(TADOSimpleBridge *aBridge, Cardinal aTask, Cardinal aNum, Integer aSender, Integer aMinutes,
              const QString &aText, const QString &aParName = QString(), Integer aParStatus = 0, Integer aExec = 0)
{
    TXMLTaskMsg x;
    x.SetMsg(aText);
    aBridge->ExecuteSQL(
        QStringLiteral("INSERT INTO HISTORY (MSG_SERID, MSG_NUMID, MSG_TASK_SERID, MSG_TASK_NUMID, MSG_SENDER_ID, "
                       "MSG_DATE_CREATED, MSG_XML, MSG_PAR_NAME, MSG_PAR_STATUS, MSG_MOD_DATE, MSG_MOD_USER_ID, "
                       "MSG_PAR_EXECID, MSG_PAR_CURREXECID, OPERATION_INCREMENT_ID) VALUES "
                       "(1, ?, 1, ?, ?, ?, ?, ?, ?, 0, 0, ?, 0, ?)"),
        QString(),
        {aNum, aTask, aSender, kTtStart + static_cast<Cardinal>(aMinutes) * 60, x.GetXMLContent(), aParName, aParStatus,
         aExec, aNum});
}

// The painted window and any open menu windows over it, on a desktop colour.
QImage TtShot(QWidget *aForm)
{
    // Grows to the union of the window and its open menus, all in screen coordinates. Each is then
    // painted at its own corner minus the area's corner: a window at (40, 40) lands at (0, 0)
    // unless a menu reaches further left or up.
    QRect area = aForm->geometry();
    std::vector<QWidget *> popups;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != aForm && w->isVisible() && (w->windowFlags() & Qt::Popup)) {
            popups.push_back(w);
            area |= w->geometry();
        }
    // The application lists its windows in no fixed order; a submenu opens to the right of
    // its menu and shows over it.
    std::sort(popups.begin(), popups.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
    QImage shot(area.size(), QImage::Format_ARGB32);
    shot.fill(QColor(0x3A, 0x6E, 0xA5));
    QPainter p(&shot);
    aForm->render(&p, aForm->geometry().topLeft() - area.topLeft());
    for (QWidget *w : popups)
        w->render(&p, w->geometry().topLeft() - area.topLeft());
    p.end();
    return shot;
}

// Renders the window with the report task in front. aStatus is the report's status and also
// decides how many of its pars count as done; the other task keeps status 100.
QImage RenderTaskTyping(int aPPI, bool aParMenu, Integer aStatus = 150)
{
    QTemporaryDir dir;
    TSDKServices sdk;
    TSessionServices session;
    TCatalogServices catalog;
    TTasksDataServices tasksData;
    TTasksServices tasksWindows;
    TBaseCatalogClient catalogs;
    // The profile file is pointed into the temporary directory before any window is made, so
    // settings read or saved here stay out of a real profile.
    SetProfileIniFileName(dir.filePath(QStringLiteral("profile.ini")));
    if (auto *users = dynamic_cast<TCatalogUsers *>(catalogs.EnsureExsistCatalog(2, &NewCatalogOf<TCatalogUsers>))) {
        users->AddElement(1001, QStringLiteral("Смирнов Алексей"), QString(), 0);
        users->AddElement(1002, QStringLiteral("Петрова Мария"), QString(), 0);
        users->AddElement(1003, QStringLiteral("Соколов Игорь"), QString(), 0);
        // The people chips show their presence.
        users->GetTraderByID(1002)->SetLineStatus(usOnline);
        users->GetTraderByID(1003)->SetLineStatus(usAway);
    }
    THistoryDatabase db;
    db.OnUserChanged(dir.path(), 1001, false);
    TControlTasks *tasks = AcquireControlTasks();
    tasks->SetCurrentUserID(1001);
    tasks->SetHistoryBridge(db.Bridge());
    TtAddRow(db.Bridge(), 15, 15, 1002, 0, QStringLiteral("Подготовить квартальный отчёт по продажам"));
    TtAddRow(db.Bridge(), 15, 20, 1002, 5, QStringLiteral("Собрать данные по регионам"), QStringLiteral("1."), 200);
    TtAddRow(db.Bridge(), 15, 21, 1002, 6, QStringLiteral("Сверить с бухгалтерией"), QStringLiteral("2."), 100, 1003);
    TtAddRow(db.Bridge(), 15, 22, 1001, 30, QStringLiteral("Данные по северу будут завтра к обеду"));
    TtAddRow(db.Bridge(), 16, 16, 1002, 60, QStringLiteral("Обновить презентацию для клиента"));
    // Adds a task to the shared list and returns a plain pointer to it. The pointer is taken
    // before the move, since the unique_ptr is empty afterwards; the list owns the task.
    auto add = [tasks, aStatus](Cardinal aNum, const QString &aSubject, Integer aTaskStatus) {
        auto t = std::make_unique<TTaskMsg>(1, aNum);
        t->SetStatus(aTaskStatus);
        t->CustomerID = 1002;
        t->ExecutorID = 1001;
        t->Spectators = {1003};
        t->IsMyIsWasMy = 1;
        t->Subject = aSubject;
        t->ParCount = aNum == 15 ? 2 : 0;
        // Only task 15 has pars. With the default status 150 it shows one of two done; from 200 up
        // it shows both.
        t->ParDoneCount = aNum == 15 ? (aStatus >= 200 ? 2 : 1) : 0;
        TTaskMsg *task = t.get();
        tasks->Tasks().AddTask(std::move(t));
        return task;
    };
    TTaskMsg *report = add(15, QStringLiteral("Подготовить квартальный отчёт по продажам"), aStatus);
    TTaskMsg *slides = add(16, QStringLiteral("Обновить презентацию для клиента"), 100);
    QImage img;
    {
        // The slides task is opened first and the report second, so that the form kept for the
        // picture comes from the report's call.
        ShowFormTaskTyping(slides, nullptr);
        TFormTaskTyping *form = ShowFormTaskTyping(report, nullptr);
        if (form) {
            form->SetBounds(40, 40, MulDiv(625, aPPI, 96), MulDiv(555, aPPI, 96));
            QElapsedTimer waited;
            waited.start();
            // Drawn once the view has settled: a load still running puts its busy overlay
            // over the messages when it takes a while.
            TMonsterTaskView *view = form->MonsterView();
            // LoadsApplied alone isn't enough: a further load or the busy overlay may still be
            // there, so all three conditions must clear. After 60 seconds the window is drawn as
            // it is.
            while ((view->LoadsApplied() < 1 || !view->LoadsSettled() || view->BusyVisible()) && waited.elapsed() < 60000)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            form->ShowComposer();
            // Something was typed for the other task and not sent: its tab shows the draft.
            if (TWTTaskMsgTab *tab = form->TaskTabs() ? form->TaskTabs()->GetTabByTaskMsg(slides) : nullptr)
                tab->SetHasMsgDraft(true);
            QApplication::processEvents();
            if (aParMenu) {
                // The par menu of par "2." (assigned to Соколов) with its executor submenu open.
                TRFTaskOneMsgItems *par = form->MonsterView()->findItemsWithID(1, 21, kTtStart + 6 * 60);
                if (par) {
                    // Makes this par the active message before the menu pops up, so the popup
                    // handler works on it and not on whatever was active before.
                    form->ensureActiveMsgBy(par, QStringLiteral("msg"));
                    TPopupMenu *menu = form->MenuPar();
                    // The item's top is a position in the scrolled content, so the scroll offset
                    // is taken off before converting to the screen. With top 300 and scroll 100,
                    // the menu opens at y 220 in the view.
                    const TPoint at = form->MonsterView()->ClientToScreen(Point(60, par->GetTop() - form->MonsterView()->ScrollY() + 20));
                    menu->OnPopup = [form](TComponent *) { form->pMenuParPopup(); };
                    menu->Popup(at.X, at.Y);
                    if (TPopupMenuWindow *w = menu->Window()) {
                        TMenuItem *exec = form->MenuItem(QStringLiteral("miSetParExctr"));
                        w->Select(w->RowOf(exec));
                        exec->Click();
                        w->OpenSubMenu(false);
                        // Drawn as soon as it is open: a pause would let the menus' own timers
                        // move things by the wall clock.
                        QApplication::processEvents();
                    }
                }
            }
            img = TtShot(form->Widget());
        }
        // The windows go before the bridge and the control object they work with. This also covers
        // the case where no form was returned above.
        for (TFormTaskTyping *f : TaskTypingForms())
            delete f;
    }
    tasks->SetHistoryBridge(nullptr);
    ReleaseControlTasks();
    // The ini state is closed and the file name replaced here, because the directory holding the
    // profile is deleted on return.
    DoneIniFileEx();
    SetProfileIniFileName(QString());
    return img;
}

} // namespace

QImage RenderTaskTypingTabsFixture(int aPPI) { return RenderTaskTyping(aPPI, false); }
QImage RenderTaskTypingParMenuFixture(int aPPI) { return RenderTaskTyping(aPPI, true); }
// Passing 200 or more as aStatus also changes the par count to two of two.
QImage RenderTaskTypingStageFixture(int aPPI, int aStatus) { return RenderTaskTyping(aPPI, false, aStatus); }

} // namespace kytgallery
