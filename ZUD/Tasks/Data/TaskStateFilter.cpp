/*
 * Holds which task states are shown, highlighted or given an extra button, pushes changes to the
 * form through optional callbacks, and decides in Accepts whether a task passes. The sets are bit
 * masks with one bit per state. Every change of the shown set ends in Changed, which holds the
 * notice back while FUpdating is above 0, so an operation made of several steps raises FUpdating
 * first and reports once at its end.
 */
#include "ZUD/Tasks/Data/TaskStateFilter.h"

#include "ZUD/Tasks/Data/ControlTasks.h"

namespace {

constexpr int kHungColor = 0xFFFFCE;
constexpr int kDeadlineColor = 0xFFFF00;
// Both loops over the buttons walk this list, so a state missing here would never have its button
// updated. ssUnknown has no button and is passed over.
constexpr TStateSetItem kAllStates[] = {ssOpened, ssConstant, ssPostponed, ssUnknown, ssClosed,
                                        ssDraft,  ssSkin,     ssHung,      ssDeadline};

bool Has(TStateSet aSet, TStateSetItem aState)
{
    return (aSet & StateBit(aState)) != 0;
}

} // namespace

QString StateButtonName(TStateSetItem aState)
{
    switch (aState) {
    case ssOpened: return QStringLiteral("sbOpened");
    case ssConstant: return QStringLiteral("sbConstant");
    case ssPostponed: return QStringLiteral("sbPostponed");
    case ssClosed: return QStringLiteral("sbClosed");
    case ssDraft: return QStringLiteral("sbDraft");
    case ssSkin: return QStringLiteral("sbSkin");
    case ssHung: return QStringLiteral("sbHung");
    case ssDeadline: return QStringLiteral("sbDeadline");
    case ssUnknown: break;
    }
    return {};
}

QString StateButtonHint(TStateSetItem aState)
{
    switch (aState) {
    case ssOpened: return QStringLiteral("Активные задачи");
    case ssConstant: return QStringLiteral("Постоянные задачи");
    case ssPostponed: return QStringLiteral("Отложенные задачи");
    case ssClosed: return QStringLiteral("Закрытые задачи");
    case ssDraft: return QStringLiteral("Черновики");
    case ssSkin: return QStringLiteral("Шаблоны");
    case ssHung: return QStringLiteral("Показать зависшие задачи");
    case ssDeadline: return QStringLiteral("Показать просроченные задачи");
    case ssUnknown: break;
    }
    return {};
}

QString StateButtonCaption(TStateSetItem aState)
{
    if (aState == ssHung)
        return QStringLiteral("Есть зависшие задачи!");
    if (aState == ssDeadline)
        return QStringLiteral("Есть просроченные задачи!");
    return {};
}

// Being constant matters only for an open task; a closed constant one is ssClosed. ssHung and
// ssDeadline are never returned, as they overlap the stored states and Accepts tests them itself.
TStateSetItem TaskStateOf(const TTaskMsg &aTask)
{
    switch (aTask.State) {
    case TASK_STATE_OPEN: return aTask.IsConstant() ? ssConstant : ssOpened;
    case TASK_STATE_POSTPONED: return ssPostponed;
    case TASK_STATE_CLOSED: return ssClosed;
    case TASK_STATE_DRAFT: return ssDraft;
    case TASK_STATE_SKIN: return ssSkin;
    default: return ssUnknown;
    }
}

void TTaskStateFilter::Changed()
{
    if (FUpdating > 0) {
        FPending = true;
        return;
    }
    // Cleared before the call, so that a change held back while FilterChanged runs is not wiped
    // afterwards.
    FPending = false;
    if (FilterChanged)
        FilterChanged();
}

void TTaskStateFilter::SetShownStates(TStateSet aStates)
{
    if (aStates == FShown)
        return;
    // Stored before the buttons are set, so a button callback that comes back with the same set
    // stops at the comparison above.
    FShown = aStates;
    if (SetButtonDown)
        for (TStateSetItem s : kAllStates)
            if (s != ssUnknown)
                SetButtonDown(s, Has(aStates, s));
    Changed();
}

void TTaskStateFilter::ShowOnlyStates(TStateSet aStates, bool aRemember)
{
    ++FUpdating;
    // An empty set is not remembered, so FPrevious keeps the last set that showed something.
    if (aRemember && FShown != 0)
        FPrevious = FShown;
    SetShownStates(aStates);
    if (CancelOtherFilters)
        CancelOtherFilters();
    FPending = true;
    --FUpdating;
    // Called even when the states are the same as before, because the other filters may have been
    // cancelled.
    Changed();
}

void TTaskStateFilter::ShowTasksByStateAndText(const QString &aText, TStateSet aStates, bool aRemember)
{
    if (OnFilterState)
        OnFilterState(aStates);
    // ShowOnlyStates raises the counter from 1 to 2 and back, so its own notice is only marked as
    // pending; the call at the end reports states and search text together.
    ++FUpdating;
    ShowOnlyStates(aStates, aRemember);
    const QString text = aText.trimmed();
    if (SetSearch)
        SetSearch(text, !text.isEmpty());
    --FUpdating;
    Changed();
}

void TTaskStateFilter::PaintMarks(TStateSet aChanged)
{
    for (TStateSetItem s : kAllStates) {
        if (s == ssUnknown || !Has(aChanged, s))
            continue;
        // Reads the current members, so callers must store the new highlight or switch before
        // painting. A value of -1 or an empty image name takes the mark off.
        const bool marked = FHighlightEnabled && Has(FHighlight, s);
        if (s == ssHung || s == ssDeadline) {
            if (SetButtonColor)
                SetButtonColor(s, marked ? (s == ssHung ? kHungColor : kDeadlineColor) : -1);
        } else if (SetButtonImage) {
            SetButtonImage(s, marked ? QStringLiteral("MARK_UNDER") : QString());
        }
    }
}

void TTaskStateFilter::SetHighlightStates(TStateSet aStates)
{
    if (aStates == FHighlight)
        return;
    // The exclusive or leaves just the states that differ: going from opened and hung to hung and
    // closed repaints opened and closed, not hung.
    const TStateSet changed = static_cast<TStateSet>(aStates ^ FHighlight);
    FHighlight = aStates;
    PaintMarks(changed);
    if (SetTasksButtonChecked)
        SetTasksButtonChecked(FHighlightEnabled && FHighlight != 0);
}

void TTaskStateFilter::SetHighlightEnabled(bool aValue)
{
    if (aValue == FHighlightEnabled)
        return;
    FHighlightEnabled = aValue;
    // Switching changes the look of highlighted states only, so the others need no repainting.
    PaintMarks(FHighlight);
    if (SetTasksButtonChecked)
        SetTasksButtonChecked(FHighlightEnabled && FHighlight != 0);
}

void TTaskStateFilter::SetExtraRowStates(TStateSet aStates)
{
    FExtraRow = aStates;
    const bool hung = Has(aStates, ssHung);
    const bool deadline = Has(aStates, ssDeadline);
    if (SetButtonVisible) {
        SetButtonVisible(ssHung, hung);
        SetButtonVisible(ssDeadline, deadline);
    }
    if (SetExtraRowVisible)
        SetExtraRowVisible(hung || deadline);
}

void TTaskStateFilter::UpdateStateHighlight(const TControlTasks &aTasks)
{
    ++FUpdating;
    // Works on copies, so each setter compares the final set with the old one and acts once.
    TStateSet extra = FExtraRow, highlight = FHighlight, shown = FShown;
    const auto follow = [&](TStateSetItem aState, bool aAny) {
        if (aAny) {
            // A state that has tasks only gets its button; it is neither highlighted nor shown by
            // itself. Once it has none it leaves all three sets, so a hidden button cannot go on
            // filtering.
            extra |= StateBit(aState);
        } else {
            extra &= static_cast<TStateSet>(~StateBit(aState));
            highlight &= static_cast<TStateSet>(~StateBit(aState));
            shown &= static_cast<TStateSet>(~StateBit(aState));
        }
    };
    follow(ssHung, !aTasks.HungTasks().empty());
    follow(ssDeadline, aTasks.DeadlineCount() > 0);
    SetExtraRowStates(extra);
    SetHighlightStates(highlight);
    SetShownStates(shown);
    --FUpdating;
    // Unlike ShowOnlyStates, this reports only if a change was held back, so a refresh that leaves
    // the shown states alone does not refilter the list.
    if (FPending)
        Changed();
}

bool TTaskStateFilter::Accepts(const TTaskMsg &aTask, Cardinal aNow) const
{
    // The tests are alternatives: hung and deadline add tasks to those passed by their plain
    // state, and a hung task passes here whatever its state.
    if (Has(FShown, ssHung) && aTask.Has(tpeHungTask))
        return true;
    // A task is overdue from the very second of its end: DateEnd 1700000000 passes when aNow is
    // 1700000000. An end of 0 means no deadline and never passes here.
    if (Has(FShown, ssDeadline) && (aTask.State == TASK_STATE_OPEN || aTask.State == TASK_STATE_POSTPONED) &&
        aTask.Status() < 200 && aTask.DateEnd != 0 && !aTask.IsConstant() && aTask.DateEnd <= aNow)
        return true;
    return Has(FShown, TaskStateOf(aTask));
}
