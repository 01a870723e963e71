/*
 * Builds the task list window, its context menu, the column dialog, a set of stage bars and a row
 * of task tabs from made-up tasks. The two list pictures share WithFormTasks, which prepares
 * services, users and tasks, opens the window, calls back for the picture and then takes it all
 * down, so a callback must not keep the form. The Build functions instead return a live form to
 * the caller, and whatever that form needs has to last beyond the call.
 */
#include "tools/gallery/GalleryTasks.h"

#include "platform/ui/PopupMenuWindow.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/SDKServices.h"
#include "SDK/Tree/ExVSTree.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "ZUD/Tasks/FormTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/TaskMsgTabs.h"
#include "ZUD/Tasks/TaskStageBar.h"
#include "ZUD/Tasks/TasksServices.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/DateTime.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"

#include <QPainter>
#include <QWidget>

#include <array>
#include <functional>

#include <memory>

namespace kytgallery {

namespace {

// One sample task in short form. Times are whole days relative to now, and EndInDays 0 means no
// end date, not one due today.
struct TTaskRow
{
    Cardinal Num;
    Integer State;
    Integer Status;
    const char *Subject;
    Integer Customer;
    Integer Executor;
    Cardinal AgeDays;
    Cardinal EndInDays;
    bool IsNew;
};

} // namespace

namespace {

// The task list window over a few tasks, at aPPI; aPicture takes its picture.
QImage WithFormTasks(int aPPI, const std::function<QImage(TFormTasks *)> &aPicture)
{
    TSDKServices sdk;
    TSessionServices session;
    TCatalogServices catalog;
    TTasksDataServices tasksData;
    TTasksServices tasksWindows;
    // The program's new task form stands behind "Создать".
    tasksWindows.CreateTask = [] {};
    tasksWindows.OpenTask = [](const QString &) {};
    TBaseCatalogClient catalogs;
    // Leaving early here is balanced: the control object and the shared pictures are acquired only
    // further down.
    auto *users = dynamic_cast<TCatalogUsers *>(catalogs.EnsureExsistCatalog(2, &NewCatalogOf<TCatalogUsers>));
    if (!users)
        return QImage();
    users->AddElement(1001, QStringLiteral("Смирнов Алексей"), QString(), 0);
    users->AddElement(1002, QStringLiteral("Петрова Мария"), QString(), 0);
    users->AddElement(1003, QStringLiteral("Соколов Игорь"), QString(), 0);
    if (TBaseCatalog *categories = catalogs.EnsureExsistCatalog(6))
        categories->AddElement(12, QStringLiteral("Снабжение"), QString(), 0);

    const Cardinal now = static_cast<Cardinal>(DateTimeToUnix(Now()));
    TControlTasks *tasks = AcquireControlTasks();
    tasks->SetCurrentUserID(1001);
    // The clock is frozen at the moment the dates below are counted from, so ages and time left
    // can't shift while the window is being drawn.
    tasks->Clock = [now] { return now; };
    const TTaskRow rows[] = {
        {15, TASK_STATE_OPEN, 100, "Подготовить квартальный отчёт по продажам", 1002, 1001, 1, 6, false},
        {16, TASK_STATE_OPEN, 150, "Согласовать договор поставки с юристами", 1001, 1003, 2, 3, false},
        {9, TASK_STATE_OPEN, 96, "Обновить прайс-лист на сайте", 1002, 1001, 21, 0, false},
        {17, TASK_STATE_OPEN, 80, "Проверить остатки на складе", 1003, 1001, 0, 2, false},
        {18, TASK_STATE_DRAFT, 0, "Черновик: план обучения новых сотрудников", 1001, 1003, 0, 0, true},
    };
    for (const TTaskRow &r : rows) {
        auto t = std::make_unique<TTaskMsg>(1, r.Num);
        t->State = r.State;
        t->SetStatus(r.Status);
        t->Subject = QString::fromUtf8(r.Subject);
        t->SenderID = r.Customer;
        t->CustomerID = r.Customer;
        t->ExecutorID = r.Executor;
        t->Priority = 1;
        // Creation lies three days before the last change, and the extra hour below keeps a task
        // of age 0 in the past. Row 9, with age 21, was created 24 days ago and changed 21 days
        // and one hour ago.
        t->DateCreated = now - (r.AgeDays + 3) * 86400;
        t->DateModify = now - r.AgeDays * 86400 - 3600;
        t->DateEnd = r.EndInDays ? now + r.EndInDays * 86400 : 0;
        t->IsNew = r.IsNew;
        if (r.Num == 16) {
            // Refers to element 12 of catalogue 6, added above; the two must be changed together.
            t->Categories = QStringLiteral("6:12");
            t->Keywords = QStringLiteral("договор");
        }
        tasks->Tasks().AddTask(std::move(t));
    }
    // Called after the last task is added, so the counts cover all five rows.
    tasks->UpdateCounts();

    AcquireResourceImages(16);
    QImage img;
    {
        TFormTasks *form = ShowFormTasks();
        if (form) {
            // The window took its density when it was made: the text is set at that density.
            form->Font().SetName(QStringLiteral("Open Sans"));
            // The height is negative, which in the Windows font convention means character height
            // rather than line height: -12 at 96 PPI, -24 at 192.
            form->Font().SetHeight(-MulDiv(12, aPPI, 96));
            form->SetHeight(MulDiv(260, aPPI, 96));
            form->Arrange();
            // Selects the row of task 16, the one with a category and a keyword. The loop looks
            // for its displayed text, so if the number format changed, nothing would be selected.
            for (PVirtualNode n = form->List()->GetFirst(); n; n = form->List()->GetNext(n))
                if (form->List()->Text(n, 0) == QStringLiteral("A16")) {
                    form->List()->SetSelected(n, true);
                    form->List()->SetFocusedNode(n);
                }
            // The picture is taken while the form is alive; the form is deleted before the
            // pictures and the control object are released.
            img = aPicture(form);
            delete form;
        }
    }
    ReleaseResourceImages(16);
    ReleaseControlTasks();
    return img;
}

} // namespace

QImage RenderFormTasksFixture(int aPPI)
{
    return WithFormTasks(aPPI, [](TFormTasks *aForm) {
        QImage img(aForm->Widget()->size(), QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        aForm->Widget()->render(&img);
        return img;
    });
}

QImage RenderFormTasksMenuFixture(int aPPI)
{
    return WithFormTasks(aPPI, [aPPI](TFormTasks *aForm) {
        TPopupMenu *menu = aForm->ListMenu();
        // The menu opens at (560, 60) inside the list, measured at 96 PPI and scaled, then
        // converted to screen coordinates.
        const TPoint at = aForm->List()->ClientToScreen(Point(MulDiv(560, aPPI, 96), MulDiv(60, aPPI, 96)));
        menu->PopupComponent = aForm->List();
        menu->Popup(at.X, at.Y);
        TPopupMenuWindow *w = menu->Window();
        // With no menu window there is nothing to show, and the null image goes back through
        // WithFormTasks, which still cleans up.
        if (!w)
            return QImage();
        // The menu may reach past the form's edge, so the image covers both rectangles, and each
        // is painted relative to their common corner.
        const QRect area = aForm->Widget()->geometry() | w->Widget()->geometry();
        QImage img(area.size(), QImage::Format_ARGB32);
        img.fill(QColor(0x3A, 0x6E, 0xA5));
        QPainter p(&img);
        aForm->Widget()->render(&p, aForm->Widget()->geometry().topLeft() - area.topLeft());
        w->Widget()->render(&p, w->Widget()->geometry().topLeft() - area.topLeft());
        p.end();
        // Closed only after painting, because w belongs to the open menu.
        menu->CloseMenu();
        return img;
    });
}

TCustomForm *BuildTaskColumnsDialog()
{
    std::array<bool, kTaskColumnCount> visible{};
    // Starts the dialog from the current visibility of each column, in column order.
    for (int c = 0; c < kTaskColumnCount; ++c)
        visible[size_t(c)] = TaskColumnVisible(c);
    return CreateTaskColumnsDialog(nullptr, visible);
}

TCustomForm *BuildTaskStageBars()
{
    // Static because the view keeps using the styles after this function has returned the form.
    static TRFStyles styles;
    auto *f = new TForm();
    f->SetBounds(100, 100, 860, 330);
    auto *view = new TRFControl(f);
    view->SetStyles(&styles);
    view->SetAlign(alClient);
    view->SetParent(f);
    view->SetColor(clWhite);
    // The bars show the program's own stage pictures (the shared 16-pixel set).
    AcquireResourceImages(16);
    view->BeginUpdate();
    TRFItems *root = view->Items();
    // Adds a title and, on its own line below, a stage bar. It returns the bar so that a sample
    // can be adjusted further, as the last one is.
    const auto bar = [&](const QString &aTitle, Integer aStage, Integer aState, Integer aPars, Integer aDone) {
        TRFIButton *title = TRFIButton::addButton(root, aTitle, 0, rfbdsNone);
        title->setBreakLineInfo(true, true);
        auto *b = new TRFITaskStageBar(root);
        root->AddItem(b, true);
        b->SetCurrentStageKey(aStage);
        b->SetTaskState(aState);
        b->SetParsCount(aPars, aDone);
        return b;
    };
    // The samples cover no stage yet, a key between two stages, pars, a postponed task and a
    // limit. Key 150 stands under the title 50%, and 125 goes with one par done out of four.
    bar(QStringLiteral("Новая"), TRFITaskStageBar::kNoStage, 0, 0, 0);
    bar(QStringLiteral("50%"), 150, 0, 0, 0);
    bar(QStringLiteral("Пункты: 1 из 4"), 125, 0, 4, 1);
    bar(QStringLiteral("Отложена"), 100, 1, 0, 0);
    TRFITaskStageBar *limits = bar(QStringLiteral("Доступно до «Выполнение»"), 96, 0, 0, 0);
    // The bar stands at 96 and may go up to 100, so later stages are not available.
    limits->SetMaxEnabledKey(100);
    view->EndUpdate();
    return f;
}

namespace {
// The page's task records, freed with the page.
class TGalleryTasks : public TComponent
{
public:
    using TComponent::TComponent;
    // The returned pointer stays valid as more tasks are added: the vector may move its
    // unique_ptrs, but not the tasks they point to.
    TTaskMsg *Add(Cardinal aNum, const QString &aSubject, Integer aStatus, Integer aState, bool aNew)
    {
        auto t = std::make_unique<TTaskMsg>(0, aNum);
        t->Subject = aSubject;
        t->SetStatus(aStatus);
        t->State = aState;
        t->IsNew = aNew;
        FTasks.push_back(std::move(t));
        return FTasks.back().get();
    }

private:
    std::vector<std::unique_ptr<TTaskMsg>> FTasks;
};
} // namespace

TCustomForm *BuildTaskMsgTabs()
{
    auto *f = new TForm();
    f->SetBounds(100, 100, 760, 90);
    f->SetColor(clWhite);
    // Owned by the form, so the tasks live as long as the tabs that point to them.
    auto *tasks = new TGalleryTasks(f);
    auto *tabs = new TWTTaskMsgTabs(f);
    tabs->SetParent(f);
    tabs->SetAlign(alTop);
    tabs->SetMultiline(true);
    tabs->SetColor(clWhite);
    tabs->AddTaskMsgTab(tasks->Add(15, QStringLiteral("Подготовить отчёт за квартал"), 100, 0, false), true);
    // The long subject tests how a tab handles text that is too wide, and the task is marked new;
    // the next one is postponed.
    tabs->AddTaskMsgTab(tasks->Add(16, QStringLiteral("Согласовать с поставщиком график отгрузок на весь следующий год"), 100, 0, true),
                        false);
    tabs->AddTaskMsgTab(tasks->Add(17, QStringLiteral("Обновить прайс"), 100, TASK_STATE_POSTPONED, false), false);
    return f;
}

} // namespace kytgallery
