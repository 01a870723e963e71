// The conversation window's attention flag and personal reminder of the shown task (the
// header's flag and alarm buttons): the task record takes what the user picks, which puts it
// on (or takes it off) the task list's attention and reminder lists; both are kept in the task
// store.
#include "ZUD/Tasks/FormTaskTyping.h"

#include "SDK/RichView/RFIButton.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/TaskHeaderItems.h"
#include "ZUD/UIServices/AttentionPicker.h"
#include "ZUD/UIServices/ReminderPicker.h"

void TFormTaskTyping::BuildPickers()
{
    FAttOnCmp = new TAttentionOnCmp(this);
    FAttOnCmp->SetIsOnWhiteBg(true);
    FAttOnCmp->SetButton(FRFTaskHeader->BtnFlag);
    FAttOnCmp->OnChanged = [this](TComponent *) { AttentionPicked(); };
    FReminderCmp = new TReminderCmp(this);
    FReminderCmp->SetIsOnWhiteBg(true);
    FReminderCmp->SetButton(FRFTaskHeader->BtnRemind);
    FReminderCmp->OnDateChanged = [this](TComponent *) { ReminderPicked(); };
}

void TFormTaskTyping::FreePickers()
{
    // The pickers let go of the header's buttons while the header still holds them.
    delete FAttOnCmp;
    FAttOnCmp = nullptr;
    delete FReminderCmp;
    FReminderCmp = nullptr;
}

void TFormTaskTyping::LoadPickers()
{
    if (!FTask || !FAttOnCmp || !FReminderCmp)
        return;
    FLoadingPickers = true;
    FAttOnCmp->SetStrTag(FTask->StrNumber());
    FAttOnCmp->SetAttention(FTask->AttantionOn, QString(), false);
    FReminderCmp->SetStrTag(FTask->StrNumber());
    FReminderCmp->SetDateRemind(FTask->DateRemind);
    FLoadingPickers = false;
}

void TFormTaskTyping::AttentionPicked()
{
    TControlTasks *tasks = ControlTasks();
    if (FLoadingPickers || !FTask || !tasks || FAttOnCmp->AttentionOn() == FTask->AttantionOn)
        return;
    tasks->SetTaskAttention(FTask, FAttOnCmp->AttentionOn(), true);
}

void TFormTaskTyping::ReminderPicked()
{
    TControlTasks *tasks = ControlTasks();
    const Int64 when = FReminderCmp->DateRemind();
    if (FLoadingPickers || !FTask || !tasks || when < 0 || when == Int64(FTask->DateRemind))
        return;
    tasks->SetTaskRemind(FTask, static_cast<Cardinal>(when), true);
}
