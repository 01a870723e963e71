/*
 * Opens the task window through two named actions of the shared action list. One handler serves
 * both: asked not to run, it sets the action's caption and state; asked to run, it shows the
 * window, and the second action also presses the window's own filter button. The registration
 * lives as long as the object, and the window is deleted before the registration is released.
 */
#include "program/ProgramTasks.h"

#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Log.h"
#include "ZUD/Tasks/Data/TaskStateFilter.h"
#include "ZUD/Tasks/FormTasks.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/NamedActions.h"
#include "platform/ui/ActnList.h"

const std::array<const char *, 2> kTaskActionNames = {"actOpenTasks", "actShowMyTasksNOTFORMEE"};

namespace {

void ShowTasks(bool aOnlyMine)
{
    try {
        TFormTasks *form = ShowFormTasks();
        if (!form) {
            Log(QStringLiteral("TProgramTasks: no task controller"));
            return;
        }
        // A filter that is already on causes no reload. The plain action leaves a pressed button
        // as it is.
        if (aOnlyMine && !form->OnlyMineButton()->Down()) {
            form->OnlyMineButton()->SetDown(true);
            form->Reload();
        }
    } catch (...) {
        LogException(QStringLiteral("TProgramTasks.ShowTasks"), std::current_exception());
        ShowWarningMessage(nullptr, QStringLiteral("Не удалось открыть список задач"));
    }
}

} // namespace

TProgramTasks::TProgramTasks()
{
    FExActionList = AcquireNamedActions(this, kTaskActionNames, TDetectActionEvent(this, &TProgramTasks::OnDetectActionHandler));
}

TProgramTasks::~TProgramTasks()
{
    // The window shows the controller's records: it goes first.
    delete FindFormTasks();
    ReleaseExActionList(this);
}

void TProgramTasks::OnDetectActionHandler(TBasicAction *aAction, TComponent *, TDragBaseObj *, bool aRunNow,
                                          bool &aHandled)
{
    auto *action = dynamic_cast<TCustomAction *>(aAction);
    if (!action)
        return;
    const QString name = action->Name;
    // Index 1 is the filtered list, so the order of the names in the array matters.
    const bool mine = name == QLatin1String(kTaskActionNames[1]);
    if (!mine && name != QLatin1String(kTaskActionNames[0]))
        return;
    // Set after the name has matched, so other actions stay unhandled.
    aHandled = true;
    if (!aRunNow) {
        action->SetCaption(mine ? QStringLiteral("Мои задачи") : QStringLiteral("Список задач"));
        action->SetEnabled(true);
        action->SetVisible(true);
        return;
    }
    ShowTasks(mine);
}
