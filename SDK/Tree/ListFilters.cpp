/*
 * Holds the switchable filters of a list, a text search and a chosen element, and ties them to
 * check boxes, edits and pickers that they use but do not own. A control's event reaches a filter
 * through an installed hook; the filter takes over the new value and calls FilterChanged, which
 * reports through DoFilterChange and OnFilterChange to the TFilterList, whose Apply runs the
 * owner's handler. Both filter and list have counted update blocks that fold many changes into one
 * report. The on/off state is kept in the allow control and not in the filter, so a control must
 * be bound before SetAllow or LoadFromStr can switch a filter on. Free notifications clear the
 * pointers to controls that go first.
 */
#include "SDK/Tree/ListFilters.h"

#include "SDK/Log.h"
#include "SDK/Tree/VirtualTrees.h"
#include "SDK/ui/SafeFocus.h"
#include "platform/HookWhileHeld.h"
#include "platform/SysUtils.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/StdCtrls.h"

#include <algorithm>
#include <functional>

namespace {

// "Allow" values: a number (not 0 is true) or the words true and false, in any case.
bool FilterTextToBool(const QString &aText)
{
    // "-1" and " 1 " give true and "0" gives false; text that is neither a number nor "true", the
    // empty text included, gives false.
    bool isNumber = false;
    const qlonglong n = aText.trimmed().toLongLong(&isNumber);
    if (isNumber)
        return n != 0;
    return aText.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// A value of the text form: each ";" doubled.
QString FilterEscapeValue(const QString &aValue)
{
    QString r = aValue;
    r.replace(QLatin1Char(';'), QLatin1String(";;"));
    return r;
}

// The text a dragged control offers: an edit's selected text, a string tree's focused cell.
QString FilterDragText(TComponent *aSource)
{
    try {
        if (auto *edit = dynamic_cast<TCustomEdit *>(aSource))
            return edit->SelText();
        if (auto *tree = dynamic_cast<TCustomVirtualStringTree *>(aSource)) {
            if (PVirtualNode n = tree->FocusedNode())
                return tree->Text(n, tree->FocusedColumn());
        }
    } catch (...) {
        // A failure counts as no text: it is logged and the empty string returned, which
        // TSearchFilter::DoDragOver takes as a reason to refuse the drag.
        LogException(QStringLiteral("FilterDragText"), std::current_exception());
    }
    return QString();
}

} // namespace

// ---------------------------------------------------------------- TBaseFilter

TBaseFilter::TBaseFilter(const QString &aName) : TComponent(nullptr), FFilterName(aName) {}

TBaseFilter::~TBaseFilter()
{
    Destroying();
    SetAllowControl(nullptr);
}

// Moves the free notification from the old control to the new one. The filter's on/off state moves
// with it, because GetAllow reads whichever control is set here.
void TBaseFilter::SetAllowControl(TControl *aControl)
{
    if (aControl == FAllowControl)
        return;
    if (FAllowControl)
        FAllowControl->RemoveFreeNotification(this);
    FAllowControl = aControl;
    if (aControl)
        aControl->FreeNotification(this);
}

void TBaseFilter::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    if (aOperation == opRemove)
        ControlFreed(aComponent);
}

// Only forgets the pointers, since the control is already being destroyed. Without its allow
// control the filter reads as off.
void TBaseFilter::ControlFreed(TComponent *aComponent)
{
    if (aComponent == FCheckBox)
        FCheckBox = nullptr;
    if (aComponent == FAllowControl)
        FAllowControl = nullptr;
}

void TBaseFilter::UnhookCheckBox()
{
    // Comes before the null test because ControlFreed may have cleared FCheckBox while the
    // registrations are still kept.
    FCheckBoxHooks.Reset();
    if (!FCheckBox)
        return;
    FCheckBox = nullptr;
    SetAllowControl(nullptr);
}

void TBaseFilter::BindCheckBox(TCheckBox *aValue, const TNotifyEvent &aOnClick)
{
    if (aValue == FCheckBox)
        return;
    UnhookCheckBox();
    FCheckBox = aValue;
    SetAllowControl(aValue);
    if (!aValue)
        return;
    // True only while the filter still has this very check box, so a hook tied to it can tell that
    // it has been replaced or freed.
    const std::function<bool()> held = [this, aValue] { return FCheckBox == aValue; };
    FCheckBoxHooks += InstallHookWhileHeld(held, aValue->OnClick, aOnClick);
    FCheckBoxHooks += HookDragAndMouse(aValue, held);
    aValue->TabStop = false;
    aValue->Hint = QStringLiteral("Включить/Выключить фильтр");
    aValue->ShowHint = true;
    aValue->ParentShowHint = false;
}

bool TBaseFilter::GetAllow()
{
    // Two kinds of control can carry the state: a check box by its tick, a speed button by being
    // down. Any other control, or none, reads as off.
    if (auto *cb = dynamic_cast<TCheckBox *>(FAllowControl))
        return cb->Checked();
    if (auto *sb = dynamic_cast<TSpeedButton *>(FAllowControl))
        return sb->Down();
    return false;
}

void TBaseFilter::SetAllow(bool aValue)
{
    // Setting the present state does nothing, so no click handler runs for it. With no allow
    // control GetAllow stays false, and a request for true has no effect.
    if (aValue == GetAllow())
        return;
    if (auto *cb = dynamic_cast<TCheckBox *>(FAllowControl)) {
        cb->SetChecked(aValue); // its click follows
    } else if (auto *sb = dynamic_cast<TSpeedButton *>(FAllowControl)) {
        sb->SetDown(aValue);
        // The button's handler is called by hand here, so that a change made in code reaches the
        // same handler as a click.
        if (sb->OnClick)
            sb->OnClick(sb);
    }
}

bool TBaseFilter::GetActive()
{
    return Allow();
}

// An active filter counts as changed at each call; an inactive one only if it was active at the
// last report, so that switching it off is reported once. Derived filters narrow this by comparing
// their values.
bool TBaseFilter::GetIsFilterChanged()
{
    return GetActive() || FLastIsFilterApply;
}

void TBaseFilter::CancelFilter()
{
    SetAllow(false);
}

void TBaseFilter::DoFilterChange()
{
    if (OnFilterChange)
        OnFilterChange(this);
    // Recorded after the handler, so during the report the state of the previous one can still be
    // seen; if the handler throws, the old state stays.
    FLastIsFilterApply = GetActive();
}

void TBaseFilter::SetParamValue(const QString &aName, const QString &aValue)
{
    if (aName == QLatin1String("Allow"))
        SetAllow(FilterTextToBool(aValue));
}

void TBaseFilter::BeginUpdate()
{
    ++FUpdateCount;
}

// Only the outermost call reports, and at most once: three FilterChanged calls in a block give one
// DoFilterChange. GetIsFilterChanged is asked now, not at each change, so a value changed and put
// back within the block can end in no report at all.
void TBaseFilter::EndUpdate()
{
    --FUpdateCount;
    if (FUpdateCount > 0)
        return;
    // Puts the counter back to zero after an unmatched EndUpdate too; a negative one would make
    // the next BeginUpdate hold nothing back.
    FUpdateCount = 0;
    const bool pending = FChangeCount > 0;
    FChangeCount = 0;
    if (pending && GetIsFilterChanged())
        DoFilterChange();
}

// Ends a block without a report for what was counted so far. In a nested block the counts of the
// outer blocks are dropped as well, since there is one counter for all levels.
void TBaseFilter::CancelUpdate()
{
    FChangeCount = 0;
    EndUpdate();
}

void TBaseFilter::FilterChanged()
{
    if (FUpdateCount > 0) {
        ++FChangeCount;
        return;
    }
    if (GetIsFilterChanged())
        DoFilterChange();
}

// Reads the form SaveToStr writes. "F=Allow:-1;Text:a;;b;" gives SetParamValue("Allow", "-1") and
// then SetParamValue("Text", "a;b"). The name before "=" is dropped without being compared with
// FFilterName, and the update block makes the parameters one change.
void TBaseFilter::LoadFromStr(const QString &aStr)
{
    BeginUpdate();
    try {
        QString rest = aStr;
        // Only the first "=" separates the name, so values may hold more of them.
        const qsizetype eq = rest.indexOf(QLatin1Char('='));
        if (eq >= 0)
            rest = rest.mid(eq + 1);
        qsizetype pos = 0;
        const qsizetype n = rest.size();
        while (pos < n) {
            // The piece up to the next single ";": a doubled one belongs to the value.
            QString piece;
            while (pos < n) {
                const QChar ch = rest.at(pos);
                if (ch == QLatin1Char(';')) {
                    // The pair is tested first, from left to right, so a value ending in ";"
                    // survives: "a;" is saved as "a;;;", read as a doubled one and then the end of
                    // the piece.
                    if (pos + 1 < n && rest.at(pos + 1) == QLatin1Char(';')) {
                        piece += ch;
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                piece += ch;
                ++pos;
            }
            if (piece.isEmpty())
                continue;
            // The first colon ends the parameter's name; later ones belong to the value. A piece
            // without a colon is a name with an empty value.
            const qsizetype colon = piece.indexOf(QLatin1Char(':'));
            if (colon < 0)
                SetParamValue(piece, QString());
            else
                SetParamValue(piece.left(colon), piece.mid(colon + 1));
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

QString TBaseFilter::ParamText(const QString &aName, const QString &aValue)
{
    return aName + QLatin1Char(':') + FilterEscapeValue(aValue) + QLatin1Char(';');
}

QString TBaseFilter::SaveToStr()
{
    return FFilterName + QLatin1Char('=') +
           ParamText(QStringLiteral("Allow"), Allow() ? QStringLiteral("-1") : QStringLiteral("0"));
}

QString TBaseFilter::GetCaption()
{
    return QString();
}

void TBaseFilter::DoDragOver(TComponent *Sender, TComponent *Source, Integer X, Integer Y, TDragState State,
                             bool &Accept)
{
    // Refused unless the handler says otherwise, so a filter without a handler takes no drops.
    Accept = false;
    if (OnFilterDragOver)
        OnFilterDragOver(Sender, Source, X, Y, State, Accept);
}

void TBaseFilter::DoDragDrop(TComponent *Sender, TComponent *Source, Integer X, Integer Y)
{
    if (OnFilterDragDrop)
        OnFilterDragDrop(Sender, Source, X, Y);
}

void TBaseFilter::ForwardMouseMove(TComponent *aSender, TShiftState aShift, Integer X, Integer Y)
{
    if (OnMouseMove)
        OnMouseMove(aSender, aShift, X, Y);
}

// Gives the caller the registrations to keep; they belong with the other hooks of the same
// control, so that one Reset covers them together.
THookRegistrations TBaseFilter::HookDragAndMouse(TControl *aControl, const std::function<bool()> &aHeld)
{
    THookRegistrations hooks;
    hooks += InstallHookWhileHeld(aHeld, aControl->OnDragOver, TDragOverEvent(this, &TBaseFilter::DoDragOver));
    hooks += InstallHookWhileHeld(aHeld, aControl->OnDragDrop, TDragDropEvent(this, &TBaseFilter::DoDragDrop));
    hooks += InstallHookWhileHeld(aHeld, aControl->OnMouseMove,
                           TMouseMoveEvent([this](TComponent *aSender, TShiftState aShift, Integer X, Integer Y) {
                               ForwardMouseMove(aSender, aShift, X, Y);
                           }));
    return hooks;
}

// ---------------------------------------------------------------- TFilterList

TFilterList::TFilterList(TComponent *aOwner) : TComponent(aOwner) {}

TFilterList::~TFilterList()
{
    Destroying();
    // The filters are destroyed here, while the list they point to through FOwner is still whole.
    FList.clear();
}

// Takes ownership and replaces any OnFilterChange handler the filter had. Adding does not call
// Apply, even for a filter that is already active. The order of adding is the order of
// GetItemByIndex.
void TFilterList::AddFilterObject(std::unique_ptr<TBaseFilter> aFilter)
{
    if (!aFilter)
        return;
    aFilter->FOwner = this;
    aFilter->OnFilterChange = TNotifyEvent(this, &TFilterList::FilterChange);
    FList.push_back(std::move(aFilter));
}

void TFilterList::Apply()
{
    if (OnApplyFilterList)
        OnApplyFilterList(this);
}

void TFilterList::FilterChange(TComponent *)
{
    Changed();
}

// Inside an update block the change is only counted; outside it Apply runs at once.
void TFilterList::Changed()
{
    if (FUpdateCount > 0) {
        ++FChangeCount;
        return;
    }
    Apply();
}

void TFilterList::BeginUpdate()
{
    ++FUpdateCount;
}

void TFilterList::EndUpdate()
{
    --FUpdateCount;
    if (FUpdateCount > 0)
        return;
    FUpdateCount = 0;
    // However many filters reported during the block, Apply runs once; with no report it does not
    // run.
    if (FChangeCount > 0) {
        FChangeCount = 0;
        Apply();
    }
}

// Filters that were active report as they go off, and the block turns these reports into a single
// Apply.
void TFilterList::CancelAllFilters()
{
    BeginUpdate();
    try {
        for (auto &f : FList)
            f->CancelFilter();
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

bool TFilterList::IsAnyFilterActive()
{
    return std::any_of(FList.begin(), FList.end(), [](const auto &f) { return f->Active(); });
}

// Case is ignored, and of two filters with the same name the one added first is found. Null when
// there is none.
TBaseFilter *TFilterList::GetFilterByName(const QString &aName) const
{
    for (const auto &f : FList)
        if (f->FilterName().compare(aName, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TBaseFilter *TFilterList::GetItemByIndex(Integer aIndex) const
{
    if (aIndex < 0 || aIndex >= Count())
        return nullptr;
    return FList[static_cast<size_t>(aIndex)].get();
}

// ---------------------------------------------------------------- TSearchFilter

TSearchFilter::TSearchFilter(const QString &aName) : TBaseFilter(aName) {}

TSearchFilter::~TSearchFilter()
{
    // The unhooking is done in this destructor because FEdit and the edit's hooks are members of
    // this class and are gone by the time the base destructor runs.
    Destroying();
    UnhookEdit();
    UnhookCheckBox();
}

// Gives the empty string while the filter is off, so a caller gets a text only when there is
// something to search for.
QString TSearchFilter::SearchString()
{
    return GetActive() ? FText.toUpper() : QString();
}

QString TSearchFilter::LowerCaseSearchString()
{
    return GetActive() ? FText.toLower() : QString();
}

// A ticked check box with an empty text is still inactive.
bool TSearchFilter::GetActive()
{
    return Allow() && !FText.isEmpty();
}

bool TSearchFilter::GetIsFilterChanged()
{
    // Active: when it was not at the last report, or its text differs since; inactive: when
    // it was active at the last report.
    if (GetActive())
        return !FLastIsFilterApply || FLastSearchStr != FText;
    return FLastIsFilterApply;
}

QString TSearchFilter::GetCaption()
{
    return QStringLiteral("Поиск строки \"%1\"").arg(FText);
}

void TSearchFilter::DoFilterChange()
{
    TBaseFilter::DoFilterChange();
    // Kept for GetIsFilterChanged: while the filter stays active, only a text other than this one
    // is reported again.
    FLastSearchStr = FText;
}

// Does not report; callers follow it with FilterChanged. FText is set before the edit, and the
// edit is written only if it differs, so a change event coming back finds both texts equal.
void TSearchFilter::SetText(const QString &aValue)
{
    FText = aValue;
    if (FEdit && FEdit->Text() != aValue)
        FEdit->SetCaption(aValue);
}

void TSearchFilter::SetParamValue(const QString &aName, const QString &aValue)
{
    if (aName != QLatin1String("Text")) {
        TBaseFilter::SetParamValue(aName, aValue);
        return;
    }
    BeginUpdate();
    try {
        // Remembered because writing the edit can run OnEditChange, which switches the filter off.
        // Without restoring it, loading "Allow:-1;Text:abc;" would leave the filter off.
        const bool allow = Allow();
        SetText(aValue);
        SetAllow(allow);
        FilterChanged();
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

QString TSearchFilter::SaveToStr()
{
    return TBaseFilter::SaveToStr() + ParamText(QStringLiteral("Text"), FText);
}

void TSearchFilter::UnhookEdit()
{
    // Done even when FEdit is already null, as it is after the edit was freed before the filter.
    FEditHooks.Reset();
    if (!FEdit)
        return;
    FEdit->RemoveFreeNotification(this);
    FEdit = nullptr;
}

void TSearchFilter::SetEdit(TCustomEdit *aValue)
{
    if (aValue == FEdit)
        return;
    UnhookEdit();
    FEdit = aValue;
    if (!aValue)
        return;
    aValue->FreeNotification(this);
    aValue->TextHint = QStringLiteral("Искать");
    // The filter's text wins over what the edit holds. It is written before the hooks are
    // installed, so that it is not taken for typing, which would switch the filter off.
    if (aValue->Text() != FText)
        aValue->SetCaption(FText);
    const std::function<bool()> held = [this, aValue] { return FEdit == aValue; };
    FEditHooks += InstallHookWhileHeld(held, aValue->OnClick, TNotifyEvent(this, &TSearchFilter::EditClick));
    FEditHooks += InstallHookWhileHeld(held, aValue->OnKeyPress,
                                TKeyPressEvent([this](TComponent *aSender, QChar &aKey) { EditKeyPress(aSender, aKey); }));
    FEditHooks += InstallHookWhileHeld(held, aValue->OnChange, TNotifyEvent(this, &TSearchFilter::OnEditChange));
    FEditHooks += HookDragAndMouse(aValue, held);
}

void TSearchFilter::SetCheckBox(TCheckBox *aValue)
{
    BindCheckBox(aValue, TNotifyEvent(this, &TSearchFilter::OnEditChange));
}

void TSearchFilter::ControlFreed(TComponent *aComponent)
{
    // FText is kept, so the filter goes on with the last text after its edit is gone.
    if (aComponent == FEdit)
        FEdit = nullptr;
    if (aComponent == FocusedControl)
        FocusedControl = nullptr;
    TBaseFilter::ControlFreed(aComponent);
}

void TSearchFilter::EditClick(TComponent *)
{
    // A click into the edit selects its whole text, ready to be typed over.
    if (FEdit)
        FEdit->SelectAll();
}

void TSearchFilter::EditKeyPress(TComponent *, QChar &aKey)
{
    // Enter switches the filter on or off. The key is cleared so that the edit does not handle it
    // as well.
    if (aKey == QLatin1Char('\r')) {
        aKey = QChar();
        SetAllow(!Allow());
    }
}

void TSearchFilter::OnEditChange(TComponent *Sender)
{
    // This handler serves both the edit and the check box. Only a check box event outside an
    // update block moves the focus, so loading, dropping or typing does not take it away. A failed
    // focus change is logged and the filter change goes on.
    if (dynamic_cast<TCheckBox *>(Sender) && FUpdateCount == 0 && FocusedControl) {
        try {
            SetSafeFocus(FocusedControl);
        } catch (...) {
            Log(QStringLiteral("TSearchFilter.OnEditChange-") + ExceptionMessage(std::current_exception()));
        }
    }
    // Typing into an active filter switches it off through the check box, whose click comes back
    // here; the block joins both into one report. Further keys report nothing, as the filter is
    // inactive and was so at the last report.
    BeginUpdate();
    try {
        if (FEdit)
            FText = FEdit->Text();
        // Typing switches the filter off until Enter or the check box switches it on.
        if (Sender && Sender == FEdit)
            SetAllow(false);
        FilterChanged();
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TSearchFilter::DoDragOver(TComponent *Sender, TComponent *Source, Integer X, Integer Y, TDragState State,
                               bool &Accept)
{
    if (!IsDefaultDragDrop()) {
        TBaseFilter::DoDragOver(Sender, Source, X, Y, State, Accept);
        return;
    }
    // By default any source but the target itself is accepted, provided it has text to offer at
    // this moment.
    Accept = Source && Source != Sender && !FilterDragText(Source).isEmpty();
}

void TSearchFilter::DoDragDrop(TComponent *Sender, TComponent *Source, Integer X, Integer Y)
{
    if (!IsDefaultDragDrop()) {
        TBaseFilter::DoDragDrop(Sender, Source, X, Y);
        return;
    }
    BeginUpdate();
    try {
        // Trailing spaces go first so that the dots are found behind them: "Long na...  " becomes
        // "Long na". A text of just "..." is kept, as cutting it would leave nothing.
        QString text = FilterDragText(Source);
        while (!text.isEmpty() && text.back().isSpace())
            text.chop(1);
        // A caption cut short ends in "...": the search is for what is left.
        if (text.size() > 3 && text.endsWith(QLatin1String("...")))
            text.chop(3);
        SetText(text);
        // Must follow SetText, whose change event can switch the filter off. A drop without text
        // leaves it off.
        SetAllow(!text.isEmpty());
        FilterChanged();
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// ---------------------------------------------------------------- TOneElementFilter

TOneElementFilter::TOneElementFilter(const QString &aName) : TBaseFilter(aName) {}

TOneElementFilter::~TOneElementFilter()
{
    Destroying();
    UnhookCatView();
    UnhookCheckBox();
}

// Being switched on is not enough: without an element the filter is inactive.
bool TOneElementFilter::GetActive()
{
    return Allow() && FElement;
}

bool TOneElementFilter::GetIsFilterChanged()
{
    // Elements are compared by pointer, so picking another one while the filter stays active is
    // reported and picking the same one is not.
    if (GetActive())
        return !FLastIsFilterApply || FLastFilteredEl != FElement;
    return FLastIsFilterApply;
}

QString TOneElementFilter::GetCaption()
{
    return QString();
}

void TOneElementFilter::DoFilterChange()
{
    TBaseFilter::DoFilterChange();
    FLastFilteredEl = FElement;
}

void TOneElementFilter::SetParamValue(const QString &aName, const QString &aValue)
{
    if (aName == QLatin1String("SelEl")) {
        // The reference can be resolved only by a picker with a catalog client; without one the
        // parameter is ignored and the present element stays. The picker must therefore be set
        // before LoadFromStr.
        if (FCatView && FCatView->HasCatalogClient())
            SetElement(FCatView->ExtractElementFromStr(aValue));
        return;
    }
    TBaseFilter::SetParamValue(aName, aValue);
}

// A zero in either ID, or no picker with a catalog client, clears the element. The switch is set
// last and on its own, because SetElement leaves it alone; both changes make one report.
void TOneElementFilter::SetParams(bool aAllow, Integer aElID, Integer aCatID)
{
    BeginUpdate();
    try {
        TBaseElement *el = nullptr;
        if (FCatView && FCatView->HasCatalogClient() && aElID != 0 && aCatID != 0)
            el = FCatView->GetElementByID(aElID, aCatID);
        SetElement(el);
        SetAllow(aAllow);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TOneElementFilter::SetElement(TBaseElement *aValue)
{
    if (aValue == FElement)
        return;
    BeginUpdate();
    // Tells CatViewSelected that the selection comes from the filter and not from the user, so
    // that it does not touch the allow control.
    FOwnSelect = true;
    try {
        FElement = aValue;
        if (FCatView && FCatView->SelectedElement() != aValue)
            FCatView->SetSelectedElement(aValue);
        FilterChanged();
    } catch (...) {
        FOwnSelect = false;
        EndUpdate();
        throw;
    }
    // Cleared before EndUpdate, whose report may run handlers; a selection made by them then
    // counts as the user's.
    FOwnSelect = false;
    EndUpdate();
}

QString TOneElementFilter::SaveToStr()
{
    const QString ref = FCatView ? FCatView->GetElementRefStr(FElement) : QStringLiteral("nil");
    return TBaseFilter::SaveToStr() + ParamText(QStringLiteral("SelEl"), ref);
}

void TOneElementFilter::UnhookCatView()
{
    FCatViewHooks.Reset();
    if (!FCatView)
        return;
    // The picker may have no component behind it, in which case there is no free notification to
    // take back.
    if (TComponent *c = FCatView->PickerComponent())
        c->RemoveFreeNotification(this);
    FCatView = nullptr;
}

void TOneElementFilter::SetCatView(TFilterElementPicker *aValue)
{
    if (aValue == FCatView)
        return;
    UnhookCatView();
    FCatView = aValue;
    if (!aValue)
        return;
    if (TComponent *c = aValue->PickerComponent())
        c->FreeNotification(this);
    // The picker is brought to the filter's element before its events are hooked, so this
    // selection does not come back through CatViewSelected and switch the filter.
    aValue->SetSelectedElement(FElement);
    const std::function<bool()> held = [this, aValue] { return FCatView == aValue; };
    FCatViewHooks += InstallHookWhileHeld(held, aValue->OnFilterElementList,
                                   TFilterPickListEvent(this, &TOneElementFilter::CatViewPickList));
    FOwnSelect = false;
    FCatViewHooks += InstallHookWhileHeld(held, aValue->OnSelected, TEvent<TBaseElement *>(this, &TOneElementFilter::CatViewSelected));
    FCatViewHooks += InstallHookWhileHeld(held, aValue->OnSelectedCommand,
                                   TEvent<TBaseElement *>(this, &TOneElementFilter::CatViewCommand));
}

void TOneElementFilter::CatViewPickList(TComponent *aSender, TElementList *aList)
{
    // Looked up at each request, so that a handler set later counts.
    if (OnFilterPickList)
        OnFilterPickList(aSender, aList);
}

// A pick by the user switches the filter on, and clearing the selection switches it off. During
// SetElement only the element is taken over.
void TOneElementFilter::CatViewSelected(TBaseElement *aElement)
{
    BeginUpdate();
    try {
        FElement = aElement;
        if (!FOwnSelect)
            SetAllow(aElement != nullptr);
        FilterChanged();
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TOneElementFilter::CatViewCommand(TBaseElement *aCommand)
{
    // Only the command with ID 2 is acted on: it clears the element and switches the filter off.
    // SetAllow is needed beside SetElement(nullptr), which leaves the check box ticked.
    if (!FCatView || !aCommand || FCatView->CommandID(aCommand) != 2)
        return;
    BeginUpdate();
    try {
        SetElement(nullptr);
        SetAllow(false);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TOneElementFilter::SetCheckBox(TCheckBox *aValue)
{
    BindCheckBox(aValue, TNotifyEvent(this, &TOneElementFilter::CheckBoxClick));
}

void TOneElementFilter::CheckBoxClick(TComponent *)
{
    // A click while no element is chosen reports nothing, unless the filter was active at the last
    // report.
    FilterChanged();
}

void TOneElementFilter::ControlFreed(TComponent *aComponent)
{
    // The picker is recognised by its component, since that is what the free notification was
    // registered with. FElement is kept, and the base then checks the check box and the allow
    // control.
    if (FCatView && aComponent == FCatView->PickerComponent()) {
        // The picker is going: its events are its own business now.
        FCatView = nullptr;
    }
    TBaseFilter::ControlFreed(aComponent);
}
