#pragma once
// The state filter of a task list: which kinds of task the list shows (the toggle buttons
// of its tool row), which kinds are marked for attention, and the extra row that announces
// hung tasks and tasks past their deadline while there are any. The window that holds the
// buttons gives the filter its hooks; the filter decides what they show.
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "platform/Events.h"

#include <QString>

#include <functional>

class TControlTasks;

enum TStateSetItem : Byte {
    ssOpened,
    ssConstant,
    ssPostponed,
    ssUnknown,
    ssClosed,
    ssDraft,
    ssSkin,
    ssHung,
    ssDeadline,
};
// A set of states: bit n for the n-th state.
using TStateSet = Word;
constexpr TStateSet StateBit(TStateSetItem aState)
{
    return static_cast<TStateSet>(1u << aState);
}

// The button of a state ("sbOpened", ...; empty for ssUnknown), its hint and its caption.
QString StateButtonName(TStateSetItem aState);
QString StateButtonHint(TStateSetItem aState);
QString StateButtonCaption(TStateSetItem aState);
// The state a task is listed under.
TStateSetItem TaskStateOf(const TTaskMsg &aTask);

class TTaskStateFilter
{
public:
    // --- what the window does for the filter
    std::function<void(TStateSetItem, bool aDown)> SetButtonDown;
    // The image on a button ("MARK_UNDER" or empty), for the buttons of the tool row.
    std::function<void(TStateSetItem, const QString &aImage)> SetButtonImage;
    // The background of sbHung and sbDeadline (0xRRGGBB; -1 the button face).
    std::function<void(TStateSetItem, int aColor)> SetButtonColor;
    std::function<void(TStateSetItem, bool aVisible)> SetButtonVisible;
    std::function<void(bool aVisible)> SetExtraRowVisible;
    // The hot bar's tasks button.
    std::function<void(bool aChecked)> SetTasksButtonChecked;
    // The search filter of the list: its text and whether it is on.
    std::function<void(const QString &aText, bool aAllowed)> SetSearch;
    // The list's other filters are cancelled; the list is to be filtered again.
    std::function<void()> CancelOtherFilters;
    std::function<void()> FilterChanged;
    // Raised first by ShowTasksByStateAndText (the controller's filter-state event).
    TEvent<TStateSet> OnFilterState;

    TStateSet ShownStates() const { return FShown; }
    TStateSet HighlightStates() const { return FHighlight; }
    TStateSet ExtraRowStates() const { return FExtraRow; }
    TStateSet PreviousStates() const { return FPrevious; }
    bool HighlightEnabled() const { return FHighlightEnabled; }
    void SetHighlightEnabled(bool aValue);

    void SetShownStates(TStateSet aStates);
    void ShowOnlyStates(TStateSet aStates, bool aRemember);
    void ShowTasksByStateAndText(const QString &aText, TStateSet aStates, bool aRemember);
    void SetHighlightStates(TStateSet aStates);
    void SetExtraRowStates(TStateSet aStates);
    // After a change of the tasks: the hung and deadline states follow the controller's
    // hung list and deadline count.
    void UpdateStateHighlight(const TControlTasks &aTasks);
    // Whether the list shows a task at aNow (Unix seconds, for the deadline).
    bool Accepts(const TTaskMsg &aTask, Cardinal aNow) const;

private:
    void Changed();
    void PaintMarks(TStateSet aChanged);
    TStateSet FShown = StateBit(ssOpened);
    TStateSet FHighlight = 0;
    TStateSet FExtraRow = 0;
    TStateSet FPrevious = 0;
    bool FHighlightEnabled = true;
    int FUpdating = 0;
    bool FPending = false;
};
