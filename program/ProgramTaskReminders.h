#pragma once
// The personal reminders of tasks where the program joins them: a task whose reminder time
// has passed, and which the user has not taken notice of since, raises one tray notification
// of kind itReminderTask (its server and number ids as the notification's data); a reminder
// set to none or to a later time takes it down. A click on it opens the task's conversation
// window and counts as the user's notice of the reminder (kept by the task controller, so
// that it is not raised again after a restart). The reminders are looked at when the task
// controller loads its list or reports a change, and again at the earliest time one of its
// tasks asks for (the reminder point, which comes back at least every two hours). Made at
// sign-in with the task controller and gone before it. Main thread only.
#include "platform/HookRegistration.h"
#include "platform/WinTypes.h"

#include <map>
#include <memory>
#include <utility>

class TControlTasks;
class TKYTEventsEx;
class TTaskMsg;

class TProgramTaskReminders
{
public:
    explicit TProgramTaskReminders(TControlTasks *aTasks);
    ~TProgramTaskReminders();
    TProgramTaskReminders(const TProgramTaskReminders &) = delete;
    TProgramTaskReminders &operator=(const TProgramTaskReminders &) = delete;

    // Walks the controller's reminder list at aNow (local wall-clock Unix seconds): each due
    // reminder not yet announced (or announced for another time) raises its notification,
    // each announced one no longer due is taken down. The next time to look (4294967295: none).
    Cardinal Check(Cardinal aNow);
    // The announced tasks (server id, number id) with the reminder time announced.
    const std::map<std::pair<Integer, Cardinal>, Cardinal> &Announced() const { return FAnnounced; }
    // The subscriber whose timer 0 is the reminder point.
    TKYTEventsEx *Bus() const { return FBus.get(); }
    // Removes the reminder notifications of aTask; how many there were.
    static Integer RemoveOf(const TTaskMsg &aTask);

private:
    // A change reported by the controller (nullptr: the whole list): a look now, and the
    // reminder point armed for the next one.
    void Changed(TTaskMsg *aTask);
    void ArmReminderPoint(Cardinal aNow, Cardinal aNext);
    void RunInformer(Integer aSerID, Cardinal aNumID);

    TControlTasks *FTasks;
    std::map<std::pair<Integer, Cardinal>, Cardinal> FAnnounced;
    std::unique_ptr<TKYTEventsEx> FBus;
    THookRegistration FRemoveHook;
};
