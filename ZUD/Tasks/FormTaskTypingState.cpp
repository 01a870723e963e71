// The conversation window's help topic and the deadline picker of its "Укажите срок
// выполнения задачи" hint: while the hint shows, its button picks the end date, which goes
// out with the deadline request taken off the task's rights.
#include "ZUD/Tasks/FormTaskTyping.h"

#include "SDK/Controls/HelpSystem.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFIButton.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "ZUD/Tasks/TaskHeaderItems.h"
#include "ZUD/Tasks/TaskPickers.h"
#include "ZUD/UIServices/ReminderPicker.h"

namespace {

// The rights bit by which the customer asks the executor for a deadline.
constexpr Integer kDeadlineRequestRight = 0x4;

} // namespace

void TFormTaskTyping::BuildStateItems()
{
    HelpContext = RegisterHelpContext(QStringLiteral("::/4.Task_system/6.Edit_Task.htm"),
                                      QStringLiteral("::/4.Task_system/Title_4.htm"), true, 0, hftChm);
}

void TFormTaskTyping::UpdateDeadlinePicker(bool aShown)
{
    if (!aShown || !FRFHintDeadLineNeedSet->FRFIButton) {
        delete FDeadlineCmp;
        FDeadlineCmp = nullptr;
        return;
    }
    if (FDeadlineCmp)
        return;
    FDeadlineCmp = new TReminderCmp(this);
    SetupTaskReminderCmp(FDeadlineCmp, true, false);
    FDeadlineCmp->SetEmptyCaption(QStringLiteral("Нажмите здесь"));
    FDeadlineCmp->SetButton(FRFHintDeadLineNeedSet->FRFIButton);
    FDeadlineCmp->SetDateRemind(0);
    FDeadlineCmp->OnDateChanged = [this](TComponent *) { DeadlineChosen(); };
}

void TFormTaskTyping::DeadlineChosen()
{
    if (!FDeadlineCmp || !FTask || FDeadlineCmp->DateRemind() <= 0)
        return;
    TXMLTaskMsg xml;
    xml.SetDateEnd(FDeadlineCmp->DateRemind());
    xml.SetExRight(FTask->RightValue & ~kDeadlineRequestRight);
    Log(QStringLiteral("TFormTaskTyping: deadline chosen for task ") + FTask->StrNumber());
    SimpleSend(xml, nullptr);
}
