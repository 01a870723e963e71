#include "ZUD/MainWindows/MarkReminderDropDown.h"

#include "SDK/Controls/WTSpeedButton.h"
#include "ZUD/UIServices/ReminderPicker.h"

TMarkReminderDropDown::TMarkReminderDropDown(TMonsterMarksView *aView)
    : FView(aView), FPicker(std::make_unique<TReminderCmp>())
{
    // The marks' store keeps UTC times and no reminder text.
    FPicker->DateInGMT = true;
    FPicker->HideRemindText = true;
    FPicker->OnDateChanged = TNotifyEvent(FLifetime, this, &TMarkReminderDropDown::DateChanged);
}

TMarkReminderDropDown::~TMarkReminderDropDown() = default;

void TMarkReminderDropDown::DropDown(TControl *aUnder, Cardinal aDateRemind, Integer aSerID, Integer aNumID)
{
    auto *button = dynamic_cast<TWTSpeedButton *>(aUnder);
    if (!button)
        return;
    FPicker->SetButton(button);
    // Loading the mark's time is no choice of the user's: nothing is reported.
    FPicker->BeginUpdate();
    FPicker->SetRemind(QString(), aDateRemind);
    FPicker->CancelChanges();
    FPicker->EndUpdate();
    FSerID = aSerID;
    FNumID = aNumID;
    FPicker->doDropDown();
}

void TMarkReminderDropDown::DateChanged(TComponent *)
{
    const Int64 value = FPicker->DateRemind();
    FView->OnReminderPicked(FSerID, FNumID, static_cast<Cardinal>(value > 0 ? value : 0));
}
