/*
 * Shows the task list window: two rows of state buttons above a flat tree whose rows point at
 * tasks held by the task store. A state button changes the filter's mask, and the filter drives
 * the window back through the callbacks set in BindFilter. Reload is where these paths meet: it
 * rebuilds the rows from the store, then recomputes the marks on the buttons. Tasks are read from
 * the store only while it is still the current one. The buttons must exist before the filter is
 * bound, and the list before the first Reload.
 */
#include "ZUD/Tasks/FormTasks.h"

#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/FormAddOns.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Log.h"
#include "SDK/Tree/ExVSTree.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/TaskPickers.h"
#include "ZUD/Tasks/TasksServices.h"
#include "ZUD/UIServices/HotBar.h"
#include "platform/OneWindow.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"

#include <QDateTime>

namespace {

// The order here is the order of the buttons from left to right, both when they are created and
// when Arrange places them.
constexpr std::array<TStateSetItem, 6> kToolStates = {ssOpened, ssConstant, ssPostponed, ssClosed, ssDraft, ssSkin};
// Sizes are for 96 pixels per inch; Arrange scales the row and button heights to the form's
// density.
constexpr Integer kRowHeight = 26;
constexpr Integer kButtonHeight = 22;
constexpr Integer kStageWidth = 110;
constexpr Integer kDateWidth = 125;
// The backgrounds of the extra row's buttons while their state is highlighted.
constexpr TColor kHungBack = TColor(0xCEFFFF);     // RGB 255, 255, 206
constexpr TColor kDeadlineBack = TColor(0x00FFFF); // RGB 255, 255, 0

struct TColumnLook
{
    Integer Width;
    bool Visible;
};
// Indexed by column number. BuildList starts from these widths but then widens column 2 and
// columns 5 to 9, so TaskColumnWidth(2) gives 20 while the list uses kStageWidth.
constexpr std::array<TColumnLook, kTaskColumnCount> kColumns = {{
    {50, true}, {20, true}, {20, true}, {168, true}, {70, true}, {50, true}, {50, true}, {50, true},
    {50, true}, {50, true}, {20, true}, {80, false}, {80, true}, {80, true}, {140, false},
}};

// Swaps red and blue, since the filter gives 0xRRGGBB and TColor keeps blue in the high byte. For
// example 0xFFFFCE becomes 0xCEFFFF, the value of kHungBack.
TColor ToTColor(int aRgb)
{
    return TColor(((aRgb & 0xFF) << 16) | (aRgb & 0xFF00) | ((aRgb >> 16) & 0xFF));
}

// Whether the signed-in user takes part in the task.
bool TakesPart(const TTaskMsg &aTask, Integer aMe)
{
    // With no signed-in user every task counts as his own, so the participation filter does not
    // empty the list. It also keeps a zero ID from matching unset roles.
    if (aMe <= 0)
        return true;
    if (aTask.SenderID == aMe || aTask.CustomerID == aMe || aTask.ExecutorID == aMe || aTask.TesterID == aMe)
        return true;
    return std::find(aTask.Spectators.begin(), aTask.Spectators.end(), aMe) != aTask.Spectators.end();
}

} // namespace

Integer TaskColumnWidth(int aColumn)
{
    // An index outside the table gives zero instead of reading past the array.
    return aColumn >= 0 && aColumn < kTaskColumnCount ? kColumns[size_t(aColumn)].Width : 0;
}

bool TaskColumnVisible(int aColumn)
{
    return aColumn >= 0 && aColumn < kTaskColumnCount && kColumns[size_t(aColumn)].Visible;
}

// Gives the tool row its own wording; a state not named here falls back to the shared caption,
// which the extra row's buttons use directly.
QString StateButtonText(TStateSetItem aState)
{
    switch (aState) {
    case ssOpened: return QStringLiteral("Активные");
    case ssConstant: return QStringLiteral("Постоянные");
    case ssPostponed: return QStringLiteral("Отложенные");
    case ssClosed: return QStringLiteral("Закрытые");
    case ssDraft: return QStringLiteral("Черновики");
    case ssSkin: return QStringLiteral("Шаблоны");
    default: return StateButtonCaption(aState);
    }
}

TFormTasks *FindFormTasks()
{
    return OneWindowOf(&TTasksServices::FormTasks);
}

// Keeps to one window: an open one is raised and returned. The result is null when there is no
// task store or no services object, so callers have to check it.
TFormTasks *ShowFormTasks()
{
    if (TFormTasks *open = FindFormTasks()) {
        open->GoOnTop();
        return open;
    }
    TControlTasks *tasks = ControlTasks();
    if (!tasks || !TTasksServices::Current())
        return nullptr;
    auto *form = new TFormTasks(tasks);
    form->Show();
    return form;
}

// The order matters. Both button rows come before BindFilter, which reaches into them, and
// BindFilter comes before UpdateStateHighlight, whose results arrive through the callbacks. Reload
// needs the create button, the participation button and the list.
TFormTasks::TFormTasks(TControlTasks *aTasks, TComponent *aOwner) : TForm(aOwner), FTasks(aTasks)
{
    if (TTasksServices *set = TTasksServices::Current())
        set->FormTasks = this;
    Name = QStringLiteral("FormTasks");
    SetCaption(QStringLiteral("Задачи"));
    // Closing frees the form, and the destructor then withdraws it from the store and the
    // services.
    OnClose = [](TComponent *, TCloseAction &aAction) { aAction = caFree; };
    SetWidth(1060);
    SetHeight(420);
    BuildToolRow();
    BuildExtraRow();
    BuildList();
    BuildMenu();
    BindFilter();
    // The form itself is the key of this subscription, and the destructor removes it by the same
    // key. Whichever task changed, the whole list is rebuilt.
    if (FTasks)
        FTasks->AddTaskListNotify(this, [this](TTaskMsg *) {
            FFilter.UpdateStateHighlight(*FTasks);
            Reload();
        });
    if (FTasks)
        FFilter.UpdateStateHighlight(*FTasks);
    Reload();
    // Arrange reads the form's density, so it follows ApplyFormDPI, and centring comes last
    // because it uses the resulting size.
    ApplyFormDPI(this);
    Arrange();
    Integer left = 0, top = 0;
    CenterInWorkArea(Width(), Height(), left, top);
    SetBounds(left, top, Width(), Height());
}

TFormTasks::~TFormTasks()
{
    // FTasks is compared with the current store before it is used, since a store that has been
    // replaced may no longer exist.
    if (FTasks && ControlTasks() == FTasks)
        FTasks->RemoveTaskListNotify(this);
    // The hot bar's tasks button calls for attention only while the window can show it.
    SetHotButtonChecked(hbTasks, false);
    // Another window may have registered since, so the pointer is cleared only if it still names
    // this one.
    if (TTasksServices *set = TTasksServices::Current(); set && set->FormTasks == this)
        set->FormTasks = nullptr;
    // The tree belongs to the form and is destroyed after this body. Its text handler calls
    // members of this class, so it is detached while they still exist.
    FList->OnGetText = TVSTGetTextEvent();
}

void TFormTasks::GoOnTop()
{
    ShowFormOnTop(this);
}

// Creates the buttons without positions; Arrange sets their widths and places them from their
// captions and images.
void TFormTasks::BuildToolRow()
{
    FToolRow = new TPanel(this);
    FToolRow->Name = QStringLiteral("pToolRow");
    FToolRow->SetParent(this);
    FToolRow->SetAlign(alTop);
    FToolRow->SetBevelOuter(bvNone);
    FToolRow->ShowCaption = false;
    FToolRow->SetHeight(kRowHeight);
    const auto addButton = [this](const QString &aName, const QString &aCaption, const QString &aHint) {
        auto *b = new TWTSpeedButton(this);
        b->Name = aName;
        b->SetParent(FToolRow);
        b->SetFlat(true);
        b->SetCaption(aCaption);
        b->Hint = aHint;
        b->ShowHint = true;
        b->SetHeight(kButtonHeight);
        return b;
    };
    FCreate = addButton(QStringLiteral("sbCreate"), QStringLiteral("Создать"), QStringLiteral("Создать задачу"));
    // A new task, or from the drop-down a new template.
    FCreateMenu = new TPopupMenu(this);
    FCreateMenu->Name = QStringLiteral("pmCreate");
    miCreateTask = new TMenuItem(this);
    miCreateTask->Name = QStringLiteral("miCreateTask");
    miCreateTask->SetCaption(QStringLiteral("Задачу"));
    miCreateTask->SetDefault(true);
    // The callback is looked up at the click, not captured, so one that is set after the window
    // was built still works.
    miCreateTask->OnClick = [](TComponent *) {
        TTasksServices *set = TTasksServices::Current();
        if (set && set->CreateTask)
            set->CreateTask();
    };
    FCreateMenu->Items()->Add(miCreateTask);
    miCreateSkin = new TMenuItem(this);
    miCreateSkin->Name = QStringLiteral("miCreateSkin");
    miCreateSkin->SetCaption(QStringLiteral("Шаблон задачи"));
    miCreateSkin->OnClick = [](TComponent *) {
        TTasksServices *set = TTasksServices::Current();
        if (set && set->CreateTaskSkin)
            set->CreateTaskSkin();
    };
    FCreateMenu->Items()->Add(miCreateSkin);
    // Availability is checked at each opening, because either callback can appear or go while the
    // window is open.
    FCreateMenu->OnPopup = [this](TComponent *) {
        const TTasksServices *set = TTasksServices::Current();
        miCreateTask->SetEnabled(set && set->CreateTask);
        miCreateSkin->SetEnabled(set && set->CreateTaskSkin);
    };
    FCreate->SetDropDownMenu(FCreateMenu);
    FCreate->SetShowDropMark(true);
    Integer group = 1;
    for (TStateSetItem s : kToolStates) {
        TWTSpeedButton *b = addButton(StateButtonName(s), StateButtonText(s), StateButtonHint(s));
        // A group of its own together with AllowAllUp makes the button an independent toggle. In a
        // shared group, pressing one state would release the others.
        b->SetGroupIndex(group++);
        b->AllowAllUp = true;
        // StateClick reads the state back from Tag, and FButtons is indexed by the same value.
        b->Tag = s;
        b->OnClick = TNotifyEvent(this, &TFormTasks::StateClick);
        FButtons[s] = b;
    }
    FOnlyMine = addButton(QStringLiteral("sbOnlyITakePartInTask"), QStringLiteral("Мои"),
                          QStringLiteral("Только задачи с моим участием"));
    FOnlyMine->SetGroupIndex(group++);
    FOnlyMine->AllowAllUp = true;
    // Starts pressed, so the first Reload already limits the list to tasks the user takes part in.
    FOnlyMine->SetDown(true);
    FOnlyMine->OnClick = [this](TComponent *) { Reload(); };
}

void TFormTasks::BuildExtraRow()
{
    FExtraRow = new TPanel(this);
    FExtraRow->Name = QStringLiteral("pExtraRow");
    FExtraRow->SetParent(this);
    FExtraRow->SetAlign(alTop);
    // Both rows are aligned to the top, and the larger Top puts this one under the tool row.
    FExtraRow->SetTop(kRowHeight);
    FExtraRow->SetBevelOuter(bvNone);
    FExtraRow->ShowCaption = false;
    FExtraRow->SetHeight(kRowHeight);
    FExtraRow->SetVisible(false);
    // The tool row uses groups 1 to 7; starting at 20 keeps these two toggles apart from them.
    Integer group = 20;
    for (TStateSetItem s : {ssHung, ssDeadline}) {
        // The panel carries the highlight colour, and the transparent button that fills it lets
        // the colour show through. Hiding the panel hides the button too.
        auto *panel = new TPanel(this);
        panel->SetParent(FExtraRow);
        panel->SetBevelOuter(bvNone);
        panel->ShowCaption = false;
        panel->SetColor(clBtnFace);
        auto *b = new TWTSpeedButton(this);
        b->Name = StateButtonName(s);
        b->SetParent(panel);
        b->SetAlign(alClient);
        b->SetFlat(true);
        b->SetTransparent(true);
        b->SetCaption(StateButtonCaption(s));
        b->Font().SetStyle(b->Font().Style() | fsBold);
        b->Hint = StateButtonHint(s);
        b->ShowHint = true;
        b->SetGroupIndex(group++);
        b->AllowAllUp = true;
        b->Tag = s;
        b->OnClick = TNotifyEvent(this, &TFormTasks::StateClick);
        FButtons[s] = b;
        // Slot 0 is the hung state and slot 1 the deadline, the same mapping that ExtraButtonPanel
        // uses.
        FExtraPanels[s == ssHung ? 0 : 1] = panel;
        panel->SetVisible(false);
    }
}

void TFormTasks::BuildList()
{
    FList = new TExVSTree(this);
    FList->Name = QStringLiteral("vtTasks");
    FList->SetParent(this);
    FList->SetAlign(alClient);
    // A node holds just a pointer to a task. The store owns the tasks, so rows must be rebuilt
    // when its list changes.
    FList->SetNodeDataSize(sizeof(TTaskMsg *));
    FList->TreeOptions().SetSelectionOptions(toFullRowSelect);
    // A flat list: no tree lines, no room for them.
    FList->TreeOptions().SetPaintOptions(toShowDropmark | toThemeAware);
    // A double click opens the task, so it must not also toggle the node.
    FList->TreeOptions().SetMiscOptions(FList->TreeOptions().MiscOptions() & ~TVTMiscOptions(toToggleOnDblClick));
    for (int c = 0; c < kTaskColumnCount; ++c) {
        TVirtualTreeColumn *col = FList->Header().Columns().Add();
        col->SetText(GetTaskColumnCaption(c));
        col->SetWidth(kColumns[size_t(c)].Width);
        if (!kColumns[size_t(c)].Visible)
            col->SetOptions(col->Options() & ~TVTColumnOptions(coVisible));
    }
    // The stage is read as text here, and the dates carry their time: those columns are as
    // wide as their texts.
    FList->Header().Columns()[2]->SetWidth(kStageWidth);
    // Both ends are included: five columns go from 50 to 125.
    for (int c = 5; c <= 9; ++c)
        FList->Header().Columns()[c]->SetWidth(kDateWidth);
    FList->Header().SetOptions(FList->Header().Options() | hoVisible | hoColumnResize);
    FList->OnGetText = TVSTGetTextEvent([this](TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex aColumn, TVSTTextType,
                                               QString &aText) {
        // Column 4 holds categories and needs catalogue names; the other columns go through the
        // common text function, which gets UserName for turning user IDs into names.
        const TTaskMsg *task = TaskOf(aNode);
        if (task && aColumn == 4)
            aText = GetTaskCategoryColumnText(*task, ElementsTextToNames);
        else if (task)
            aText = GetTaskColumnText(*task, aColumn, [this](Integer aID) { return UserName(aID); });
    });
    // Unread tasks in bold; hung tasks on the hung button's colour.
    FList->OnPaintText = TVTPaintText([this](TBaseVirtualTree *, TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex,
                                             TVSTTextType) {
        const TTaskMsg *task = TaskOf(aNode);
        if (task && task->IsNew)
            aCanvas.Font().SetStyle(aCanvas.Font().Style() | fsBold);
    });
    FList->OnBeforeCellPaint = TVTBeforeCellPaintEvent([this](TBaseVirtualTree *, TCanvas &aCanvas, PVirtualNode aNode,
                                                              TColumnIndex, TVTCellPaintMode, const TRect &aCellRect,
                                                              TRect &) {
        const TTaskMsg *task = TaskOf(aNode);
        // Selected rows are left out so that the fill does not cover the selection colour.
        if (task && task->Has(tpeHungTask) && !FList->Selected(aNode)) {
            aCanvas.Brush().SetColor(kHungBack);
            aCanvas.FillRect(aCellRect);
        }
    });
    FList->OnNodeDblClick = TVTNodeClickEvent([this](TBaseVirtualTree *, const THitInfo &aHit) {
        // A double click beside the rows does nothing. The hit row is focused first because
        // OpenFocusedTask works on the focused node.
        if (aHit.HitNode) {
            FList->SetFocusedNode(aHit.HitNode);
            OpenFocusedTask();
        }
    });
    FList->OnKeyDown = TKeyEvent([this](TComponent *, Word &aKey, TShiftState) {
        // The key is consumed only when a task was opened; otherwise it goes on to its usual
        // handling.
        if (aKey == VK_RETURN && OpenFocusedTask())
            aKey = 0;
    });
}

// Connects the filter to the controls, so the filter needs no knowledge of the window. The final
// loop copies the filter's starting mask to the tool buttons, which must therefore exist already.
void TFormTasks::BindFilter()
{
    FFilter.SetButtonDown = [this](TStateSetItem aState, bool aDown) {
        if (TWTSpeedButton *b = StateButton(aState))
            b->SetDown(aDown);
    };
    FFilter.SetButtonImage = [this](TStateSetItem aState, const QString &aImage) {
        TWTSpeedButton *b = StateButton(aState);
        if (!b)
            return;
        // Stays -1 when no image is named or loading fails, and the button is then shown without
        // one.
        Integer index = -1;
        if (!aImage.isEmpty()) {
            try {
                index = GetResourceImageIndex(aImage, 0, 16);
            } catch (...) {
                LogException(QStringLiteral("TFormTasks.SetButtonImage"), std::current_exception());
            }
        }
        // Only a marked button makes room for its image.
        b->SetImages(index >= 0 ? GetResourceImageList16(16) : nullptr);
        b->SetImageIndex(index);
        // An image changes the width a button needs, so the buttons after it have to move.
        Arrange();
    };
    FFilter.SetButtonColor = [this](TStateSetItem aState, int aColor) {
        // A negative colour means no highlight and restores the normal button face. States without
        // a panel in the extra row are ignored.
        if (TPanel *p = ExtraButtonPanel(aState))
            p->SetColor(aColor < 0 ? clBtnFace : ToTColor(aColor));
    };
    FFilter.SetButtonVisible = [this](TStateSetItem aState, bool aVisible) {
        if (TPanel *p = ExtraButtonPanel(aState))
            p->SetVisible(aVisible);
        Arrange();
    };
    FFilter.SetExtraRowVisible = [this](bool aVisible) {
        FExtraRow->SetVisible(aVisible);
        // The top is set again after the row is shown, so that it lands below the tool row and not
        // above it.
        FExtraRow->SetTop(FToolRow->Height());
    };
    FFilter.SetTasksButtonChecked = [](bool aChecked) { SetHotButtonChecked(hbTasks, aChecked); };
    // Stores the text only; Accepts applies it at the next Reload. A search that is not allowed
    // counts as an empty one.
    FFilter.SetSearch = [this](const QString &aText, bool aAllowed) { FSearch = aAllowed ? aText : QString(); };
    FFilter.FilterChanged = [this] { Reload(); };
    for (TStateSetItem s : kToolStates)
        FButtons[s]->SetDown((FFilter.ShownStates() >> s) & 1u);
}

// The button has already switched when this runs, so Down gives the new position. The state's bit
// is set or cleared and the whole mask goes to the filter; reloading is left to its FilterChanged
// callback.
void TFormTasks::StateClick(TComponent *aSender)
{
    auto *b = dynamic_cast<TWTSpeedButton *>(aSender);
    if (!b)
        return;
    const auto state = static_cast<TStateSetItem>(b->Tag);
    TStateSet shown = FFilter.ShownStates();
    if (b->Down())
        shown |= StateBit(state);
    else
        shown &= static_cast<TStateSet>(~StateBit(state));
    FFilter.SetShownStates(shown);
}

TWTSpeedButton *TFormTasks::StateButton(TStateSetItem aState) const
{
    // States past ssDeadline have no slot in the array. A slot may also be empty for a state
    // without a button, so the filter's callbacks check the result.
    return aState <= ssDeadline ? FButtons[aState] : nullptr;
}

TPanel *TFormTasks::ExtraButtonPanel(TStateSetItem aState) const
{
    if (aState == ssHung)
        return FExtraPanels[0];
    if (aState == ssDeadline)
        return FExtraPanels[1];
    return nullptr;
}

// Accepts a null node and returns null for it, so callers can pass the focused node without a
// check.
TTaskMsg *TFormTasks::TaskOf(void *aNode) const
{
    if (!aNode)
        return nullptr;
    TTaskMsg *const *data = FList->GetNodeData<TTaskMsg *>(static_cast<PVirtualNode>(aNode));
    return data ? *data : nullptr;
}

QString TFormTasks::UserName(Integer aID) const
{
    TCatalogUsers *users = UsersCatalog();
    TUserElement *user = users ? users->GetTraderByID(aID) : nullptr;
    // A user the catalogue does not know is shown by his number, so ID 42 reads as "42".
    return user ? user->GetViewName() : QString::number(aID);
}

// A task must pass the state filter, then the participation button, then the search. Reads FTasks
// without a check, so the caller has to make sure the store is there, as Reload does.
bool TFormTasks::Accepts(const TTaskMsg &aTask, Cardinal aNow) const
{
    if (!FFilter.Accepts(aTask, aNow))
        return false;
    if (FOnlyMine->Down() && !TakesPart(aTask, FTasks->CurrentUserID()))
        return false;
    if (FSearch.isEmpty())
        return true;
    // The subject matches on any part, the number only as a whole. Searching for "12" finds the
    // subject "Plan 12", but not task "123" by its number.
    return aTask.Subject.contains(FSearch, Qt::CaseInsensitive) ||
           aTask.StrNumber().compare(FSearch, Qt::CaseInsensitive) == 0;
}

// Rebuilds all rows from the store and keeps the focus on the same task if it is still accepted.
void TFormTasks::Reload()
{
    // UpdateHighlight calls the filter, whose callbacks can lead back here; the flag ends such a
    // nested call at once. The list is checked because a call may come before it is built.
    if (FReloading || !FList)
        return;
    FReloading = true;
    // The program may give its new task form after the window was made.
    const TTasksServices *set = TTasksServices::Current();
    FCreate->SetEnabled(set && (set->CreateTask || set->CreateTaskSkin));
    // Taken before Clear drops the nodes. Later it is only compared with tasks from the store and
    // not followed, so a task that has since gone does no harm.
    TTaskMsg *focused = TaskOf(FList->FocusedNode());
    FList->BeginUpdate();
    FList->Clear();
    // If the store is no longer the current one, the list stays empty.
    if (FTasks && ControlTasks() == FTasks) {
        const Cardinal now = FTasks->Clock ? FTasks->Clock() : 0;
        TTaskMsgContainer &all = FTasks->Tasks();
        // Newest change first.
        std::vector<TTaskMsg *> rows;
        for (int i = 0; i < all.Count(); ++i)
            if (Accepts(*all.Item(i), now))
                rows.push_back(all.Item(i));
        // The stable sort keeps tasks with equal times in store order. Times 100, 300, 300 give
        // the two 300s as the store has them, then 100.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const TTaskMsg *a, const TTaskMsg *b) { return a->DateModify > b->DateModify; });
        for (TTaskMsg *t : rows) {
            PVirtualNode node = FList->AddChild(nullptr, t);
            if (t == focused)
                FList->SetFocusedNode(node);
        }
    }
    FList->EndUpdate();
    // Runs while FReloading is still set, so a change reported by the filter cannot start a second
    // rebuild.
    UpdateHighlight();
    FReloading = false;
}

// Builds the mask of states to be marked from all tasks in the store, not just the shown rows, so
// a state whose button is up can still call for attention.
void TFormTasks::UpdateHighlight()
{
    if (!FTasks || ControlTasks() != FTasks)
        return;
    // A kind of task with an unread task calls for attention, as do hung tasks and tasks
    // past their deadline while the extra row announces them.
    TStateSet marks = 0;
    TTaskMsgContainer &all = FTasks->Tasks();
    for (int i = 0; i < all.Count(); ++i) {
        const TTaskMsg &t = *all.Item(i);
        // Unread tasks the user has no part in do not mark a button, even when the participation
        // button is up and they are listed.
        if (t.IsNew && TakesPart(t, FTasks->CurrentUserID()))
            marks |= StateBit(TaskStateOf(t));
    }
    // A task of unknown state has no button to mark, so its bit is dropped.
    marks &= static_cast<TStateSet>(~StateBit(ssUnknown));
    // The mask keeps only the two states that have a button in the extra row.
    marks |= static_cast<TStateSet>(FFilter.ExtraRowStates() & (StateBit(ssHung) | StateBit(ssDeadline)));
    FFilter.SetHighlightStates(marks);
}

// Walks the tree, so the tasks come in displayed order and reflect the last Reload.
std::vector<TTaskMsg *> TFormTasks::ShownTasks() const
{
    std::vector<TTaskMsg *> out;
    for (PVirtualNode n = FList->GetFirst(); n; n = FList->GetNext(n))
        if (TTaskMsg *t = TaskOf(n))
            out.push_back(t);
    return out;
}

// Returns true once the task has been handed to an open callback, which is how the Return key
// handler knows to consume the key. Without a focused task or an OpenTask callback nothing is
// changed, and the task stays unread.
bool TFormTasks::OpenFocusedTask()
{
    TTaskMsg *task = TaskOf(FList->FocusedNode());
    TTasksServices *set = TTasksServices::Current();
    if (!task || !set || !set->OpenTask)
        return false;
    // The number is copied first, so opening does not depend on the task pointer after the calls
    // that change its read state.
    const QString number = task->StrNumber();
    // The user has seen the task: it is no longer new, and its read mark goes to the server.
    if (FTasks && ControlTasks() == FTasks) {
        if (task->IsNew)
            FTasks->SetTaskIsNew(task, false, true);
        // Sent even when the task was not new, with the current time in seconds since the epoch.
        FTasks->MarkTaskRead(task->SerID, task->NumID,
                             static_cast<Cardinal>(QDateTime::currentSecsSinceEpoch()));
    }
    // The hits of the list's search are looked for in the conversation too.
    if (!FSearch.trimmed().isEmpty() && set->OpenTaskWithSearch)
        set->OpenTaskWithSearch(number, FSearch.trimmed());
    else
        set->OpenTask(number);
    return true;
}

void TFormTasks::Resize()
{
    TForm::Resize();
    // A new density or font comes with a new size; the list is made last.
    if (FList)
        Arrange();
}

// Places the buttons of both rows from left to right by their measured widths. It has to run again
// whenever a caption, image, visibility or density changes.
void TFormTasks::Arrange()
{
    // An unset density counts as 96. At 144 a button height of 22 becomes 33 and a row height of
    // 26 becomes 39.
    const Integer ppi = PixelsPerInch() > 0 ? PixelsPerInch() : 96;
    const auto s = [ppi](Integer v) { return MulDiv(v, ppi, 96); };
    FToolRow->SetHeight(s(kRowHeight));
    FExtraRow->SetHeight(s(kRowHeight));
    Integer x = s(2);
    // Each call moves x past the button and its gap, so the order of the calls below is the order
    // on screen.
    const auto place = [&](TWTSpeedButton *b, Integer aGap) {
        b->SetHeight(s(kButtonHeight));
        b->SetWidth(b->AdjustedWidth() + s(8));
        b->SetLeft(x);
        b->SetTop(s(2));
        x += b->Width() + aGap;
    };
    place(FCreate, s(10));
    for (TStateSetItem st : kToolStates)
        place(FButtons[st], s(2));
    // Adds to the gap of 2 after the last state button, which sets the participation button 10
    // apart.
    x += s(8);
    place(FOnlyMine, 0);
    // The extra row starts again from the left edge.
    x = s(2);
    for (TStateSetItem st : {ssHung, ssDeadline}) {
        TPanel *p = ExtraButtonPanel(st);
        // A hidden panel takes no room, so the deadline button moves to the left edge when the
        // hung one is not shown.
        if (!p->Visible())
            continue;
        TWTSpeedButton *b = FButtons[st];
        const Integer w = b->AdjustedWidth() + s(16);
        // The panel is sized instead of the button, which fills it through its client alignment.
        p->SetBounds(x, s(2), w, s(kButtonHeight));
        x += w + s(6);
    }
}
