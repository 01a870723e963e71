/*
 * Mirrors task records, held elsewhere, in a strip of tabs. AddTaskMsgTab finds or creates a
 * record's tab; a refresh then copies the record's state into the tab and asks the strip, through
 * a window message, when the reminder falls due. WndProc answers by searching the strip's own
 * tabs. A tab keeps a bare pointer to its record, so the record must outlive it, and blinking is
 * worked out anew at each UpdateAlarm call.
 */
#include "ZUD/Tasks/TaskMsgTabs.h"

#include "SDK/AppTime.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Log.h"
#include "ZUD/Tasks/Data/TaskMsg.h"

namespace {
constexpr qsizetype kTabCaptionMax = 50;
constexpr qsizetype kTabCaptionCut = 40;
constexpr Integer kTabImageSize = 16;
} // namespace

WPARAM TaskTabParam(TWTCustomTab *aTab)
{
    return reinterpret_cast<WPARAM>(aTab);
}

QString TaskTabCaption(const QString &aSubject)
{
    // A subject of 50 characters passes whole; one of 51 becomes 40 plus "..", 42 in all.
    if (aSubject.size() > kTabCaptionMax)
        return aSubject.left(kTabCaptionCut) + QStringLiteral("..");
    return aSubject;
}

// ---- TWTTaskMsgTab

TWTTaskMsgTab::TWTTaskMsgTab(TWTCustomTabs *aOwner, Integer aImageIndex, void *aInitObj)
    : TWTCustomTab(aOwner, aImageIndex, aInitObj), FTaskMsg(static_cast<TTaskMsg *>(aInitObj))
{
}

void TWTTaskMsgTab::DoTaskMsgInfoChanged()
{
    if (FTaskMsg) {
        SetCaption(TaskTabCaption(FTaskMsg->Subject));
        SetImageIndex(GetResourceImageIndex(GetTaskStatusImageName(*FTaskMsg), 0, kTabImageSize));
        SetCountUnreadMessages(FTaskMsg->IsNew ? 1 : 0);
    }
    UpdateAlarm();
}

void TWTTaskMsgTab::UpdateAlarm()
{
    TWTCustomTabs *owner = Owner();
    if (!owner)
        return;
    // The answer 0 means no reminder; without the test above zero, a tab lacking one would count
    // as overdue.
    const Int64 alarmAt = static_cast<Int64>(owner->Perform(WM_WTTAB_GETALARMTIME, TaskTabParam(this), 0));
    const bool due = alarmAt > 0 && alarmAt <= GetUTCUnixNow();
    // Only the alarm bit is changed, so other blink reasons stay as they were.
    SetBlinkTypes(due ? (BlinkTypes() | tbtAlarm) : (BlinkTypes() & ~unsigned(tbtAlarm)));
}

// ---- TWTTaskMsgTabs

TWTTaskMsgTabs::TWTTaskMsgTabs(TComponent *aOwner) : TWTCustomTabs(aOwner)
{
    // TaskTab casts to this class, so tabs of another class would be skipped by the searches
    // below.
    TabClass = [](TWTCustomTabs *aOwner, Integer aImageIndex, void *aInitObj) -> std::unique_ptr<TWTCustomTab> {
        return std::make_unique<TWTTaskMsgTab>(aOwner, aImageIndex, aInitObj);
    };
    AcquireResourceImages(kTabImageSize);
    SetImages(GetResourceImageList16(kTabImageSize));
}

TWTTaskMsgTabs::~TWTTaskMsgTabs()
{
    // The strip lets go of the list before the hold taken in the constructor is released.
    SetImages(nullptr);
    ReleaseResourceImages(kTabImageSize);
}

TWTTaskMsgTab *TWTTaskMsgTabs::TaskTab(Integer aIndex) const
{
    return dynamic_cast<TWTTaskMsgTab *>(GetTabByIndex(aIndex));
}

TWTTaskMsgTab *TWTTaskMsgTabs::GetTabByTaskMsg(TTaskMsg *aTaskMsg) const
{
    // Records are matched by address: a second object for the same task would get its own tab.
    for (Integer i = 0; i < Count(); ++i)
        if (TWTTaskMsgTab *t = TaskTab(i); t && t->Task() == aTaskMsg)
            return t;
    return nullptr;
}

TWTTaskMsgTab *TWTTaskMsgTabs::AddTaskMsgTab(TTaskMsg *aTaskMsg, bool aSetActive)
{
    if (!aTaskMsg)
        return nullptr;
    TWTTaskMsgTab *tab = GetTabByTaskMsg(aTaskMsg);
    if (!tab) {
        // The image stays -1 until the refresh below sets it; a tab that already exists is not
        // refreshed here.
        tab = TaskTab(AddTab(TaskTabCaption(aTaskMsg->Subject), -1, aTaskMsg));
        if (tab)
            tab->DoTaskMsgInfoChanged();
    }
    if (tab && aSetActive)
        SetFocusedItemIndex(tab->ItemIndex());
    return tab;
}

TWTTaskMsgTab *TWTTaskMsgTabs::ActiveTab() const
{
    const Integer index = FocusedItemIndex();
    if (index < 0 || index >= Count())
        return nullptr;
    return TaskTab(index);
}

TTaskMsg *TWTTaskMsgTabs::ActiveTabTask() const
{
    TWTTaskMsgTab *tab = ActiveTab();
    return tab ? tab->Task() : nullptr;
}

void TWTTaskMsgTabs::UpdateUsersInfo()
{
    BeginUpdate();
    for (Integer i = 0; i < Count(); ++i)
        if (TWTTaskMsgTab *t = TaskTab(i))
            t->DoTaskMsgInfoChanged();
    EndUpdate();
}

void TWTTaskMsgTabs::WndProc(TMessage &aMessage)
{
    try {
        if (aMessage.Msg == WM_WTTAB_GETALARMTIME) {
            // Only a tab of this strip is answered; the pointer is compared, never followed.
            const TTaskMsg *task = nullptr;
            for (Integer i = 0; i < Count() && !task; ++i)
                if (TWTTaskMsgTab *t = TaskTab(i); t && TaskTabParam(t) == aMessage.WParam)
                    task = t->Task();
            // Zero is tested before the conversion: at UTC-5 it would turn into 18000, a positive
            // time long past, and the tab would blink.
            aMessage.Result = task && task->DateRemind != 0 ? static_cast<LRESULT>(LocalUnixToUTC(task->DateRemind)) : 0;
            return;
        }
    } catch (...) {
        // After a failure the message goes no further, and Result keeps what it held.
        LogException(QStringLiteral("TWTMsgTabs.WndProc ") + MessageToLogText(aMessage), std::current_exception());
        return;
    }
    TWTCustomTabs::WndProc(aMessage);
}
