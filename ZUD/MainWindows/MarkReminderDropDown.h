#pragma once
// The reminder picker the marks view drops down from a mark's reminder button: one picker for
// the whole view, loaded with the clicked mark's time each time it opens; the chosen time goes
// back to the view (which shows it and hands it to the marks' store).
#include "ZUD/MainWindows/MonsterMarksView.h"

#include <memory>

class TReminderCmp;

class TMarkReminderDropDown : public TMarkReminderPicker
{
public:
    explicit TMarkReminderDropDown(TMonsterMarksView *aView);
    ~TMarkReminderDropDown() override;
    void DropDown(TControl *aUnder, Cardinal aDateRemind, Integer aSerID, Integer aNumID) override;
    TReminderCmp *Picker() const { return FPicker.get(); }

private:
    void DateChanged(TComponent *aSender);
    TMonsterMarksView *FView;
    std::unique_ptr<TReminderCmp> FPicker;
    Integer FSerID = 0;
    Integer FNumID = 0;
    TLifetime FLifetime;
};
