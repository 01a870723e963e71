#pragma once
// The strip of open tasks: one tab per task record, captioned with the task's subject (cut
// when long), showing the task's status image and an unread mark while the task is new,
// and blinking when the task's reminder time has passed. The tabs refer to the records and
// do not own them. Main thread only.
#include "ZUD/UIServices/WTTabs.h"

class TTaskMsg;

// The strip's question for a tab's alarm time: WParam is the tab, the answer the UTC Unix
// time of its reminder (0 for none).
constexpr UINT WM_WTTAB_GETALARMTIME = 4064;

class TWTTaskMsgTab : public TWTCustomTab
{
public:
    // aInitObj is the task record (a TTaskMsg), or null.
    TWTTaskMsgTab(TWTCustomTabs *aOwner, Integer aImageIndex, void *aInitObj);

    TTaskMsg *Task() const { return FTaskMsg; }
    // Caption, status image and unread mark from the task, then the alarm.
    void DoTaskMsgInfoChanged();
    // Asks the strip for the alarm time; the tab blinks once it has passed.
    void UpdateAlarm();

private:
    TTaskMsg *FTaskMsg = nullptr;
};

class TWTTaskMsgTabs : public TWTCustomTabs
{
public:
    explicit TWTTaskMsgTabs(TComponent *aOwner = nullptr);
    ~TWTTaskMsgTabs() override;

    // The task's tab: the existing one, or a new one at the end filled at once; focused
    // only with aSetActive. Null for a null task.
    TWTTaskMsgTab *AddTaskMsgTab(TTaskMsg *aTaskMsg, bool aSetActive);
    TWTTaskMsgTab *GetTabByTaskMsg(TTaskMsg *aTaskMsg) const;
    TWTTaskMsgTab *TaskTab(Integer aIndex) const;
    // The focused tab (null when none) and its task.
    TWTTaskMsgTab *ActiveTab() const;
    TTaskMsg *ActiveTabTask() const;
    // Refreshes every tab inside one update of the strip.
    void UpdateUsersInfo();

    void WndProc(TMessage &aMessage) override;
};

// The caption of a task's tab: the subject, or its first 40 characters and ".." when it is
// longer than 50.
QString TaskTabCaption(const QString &aSubject);
// The WParam that names a tab in the alarm-time question.
WPARAM TaskTabParam(TWTCustomTab *aTab);
