// The task list's context menu: open, a new task from a template, the task's link, deleting
// the user's drafts and templates, the column chooser, the search and cancelling every filter.
#include "ZUD/Tasks/FormTasks.h"

#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Log.h"
#include "SDK/Tree/ExVSTree.h"
#include "SDK/ui/Clipboard.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/FormTaskNew.h"
#include "ZUD/Tasks/TasksServices.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WinMessages.h"

#include <QStringList>

namespace {

constexpr Integer kColumnsRowHeight = 20;
// Function key codes run on from F1 without gaps, so F9 is F1 plus 8.
constexpr Word kKeyF9 = VK_F1 + 8;
// The six states that CancelAllFilters switches on together. ssDeadline is not among them, because
// its button belongs to the extra row and not to the tool row.
constexpr TStateSet kAllToolStates = StateBit(ssOpened) | StateBit(ssConstant) | StateBit(ssPostponed) |
                                     StateBit(ssClosed) | StateBit(ssDraft) | StateBit(ssSkin);

// Each node's data holds a pointer to a task, hence the second dereference. A missing list, no
// focused node or a node without data all give nullptr, so callers need just one check.
TTaskMsg *FocusedTaskOf(TExVSTree *aList)
{
    PVirtualNode node = aList ? aList->FocusedNode() : nullptr;
    TTaskMsg *const *data = node ? aList->GetNodeData<TTaskMsg *>(node) : nullptr;
    return data ? *data : nullptr;
}

// The test aMe > 0 matters because MenuPopup passes 0 when it has no current user; without it, a
// task whose SenderID is 0 would count as the user's own.
bool IsOwnDraftOrSkin(const TTaskMsg &aTask, Integer aMe)
{
    return (aTask.State == TASK_STATE_DRAFT || aTask.State == TASK_STATE_SKIN) && aMe > 0 && aTask.SenderID == aMe;
}

} // namespace

// Adds to the end of FMenu, so the menu must already exist and the order of the calls is the order
// of the items. The form owns the item. An empty aClick leaves OnClick unset, as the separator
// needs.
TMenuItem *TFormTasks::AddMenuItem(const QString &aName, const QString &aCaption, Word aShortCut,
                                   const std::function<void()> &aClick)
{
    auto *item = new TMenuItem(this);
    item->Name = aName;
    item->SetCaption(aCaption);
    item->SetShortCut(aShortCut);
    if (aClick)
        item->OnClick = [aClick](TComponent *) { aClick(); };
    FMenu->Items()->Add(item);
    return item;
}

// FList must be built before this runs, since the menu is attached to it at the end.
void TFormTasks::BuildMenu()
{
    FMenu = new TPopupMenu(this);
    FMenu->Name = QStringLiteral("pmTasks");
    miOpen = AddMenuItem(QStringLiteral("miOpenTask"), QStringLiteral("Открыть задачу"), ShortCut(VK_RETURN, 0),
                         [this] { OpenFocusedTask(); });
    miOpen->SetDefault(true);
    miCreateBySkin = AddMenuItem(QStringLiteral("miCreateBySkin"), QStringLiteral("Создать задачу по шаблону"), scNone,
                                 [this] { CreateTaskBySkin(); });
    miCopyLink = AddMenuItem(QStringLiteral("miCopyLink"), QStringLiteral("Копировать ссылку на задачу"), scNone,
                             [this] { CopyTaskLink(); });
    miDelete = AddMenuItem(QStringLiteral("miDelete"), QStringLiteral("Удалить"), ShortCut(VK_DELETE, ssAlt),
                           [this] { DeleteFocusedTask(); });
    // A caption of a single dash makes the item a separator line.
    AddMenuItem(QStringLiteral("miLine1"), QStringLiteral("-"), scNone, nullptr);
    AddMenuItem(QStringLiteral("miColumns"), QStringLiteral("Настроить колонки..."), scNone, [this] { ChooseColumns(); });
    AddMenuItem(QStringLiteral("miSearch"), QStringLiteral("Поиск"), ShortCut(Word('F'), ssCtrl), [this] { AskSearch(); });
    AddMenuItem(QStringLiteral("miCancelFilters"), QStringLiteral("Отменить все фильтры"), ShortCut(kKeyF9, 0),
                [this] { CancelAllFilters(); });
    FMenu->OnPopup = [this](TComponent *) { MenuPopup(); };
    FList->SetPopupMenu(FMenu);
    // A right click has to move the focus to the row under the mouse before the menu opens,
    // because every task command works on the focused node. The option is added to those already
    // set.
    FList->TreeOptions().SetSelectionOptions(FList->TreeOptions().SelectionOptions() | toRightClickSelect);
}

void TFormTasks::MenuPopup()
{
    const TTaskMsg *task = FocusedTaskOf(FList);
    const TTasksServices *set = TTasksServices::Current();
    // The user's ID is read only while FTasks is still the program's controller; the pointers are
    // compared before FTasks is used. Otherwise 0 is taken, which disables deleting.
    const Integer me = FTasks && ControlTasks() == FTasks ? FTasks->CurrentUserID() : 0;
    miOpen->SetEnabled(task && set && set->OpenTask);
    miCreateBySkin->SetEnabled(task && task->State == TASK_STATE_SKIN && set && set->CreateTaskBySkin);
    miCopyLink->SetEnabled(task != nullptr);
    miDelete->SetEnabled(task && IsOwnDraftOrSkin(*task, me));
}

// Repeats the conditions of MenuPopup, because the method is public and can be called without the
// menu having been opened. The link receives the template's number as text and not the task
// itself.
bool TFormTasks::CreateTaskBySkin()
{
    const TTaskMsg *task = FocusedTaskOf(FList);
    TTasksServices *set = TTasksServices::Current();
    if (!task || task->State != TASK_STATE_SKIN || !set || !set->CreateTaskBySkin)
        return false;
    set->CreateTaskBySkin(task->StrNumber());
    return true;
}

bool TFormTasks::CopyTaskLink()
{
    const TTaskMsg *task = FocusedTaskOf(FList);
    if (!task)
        return false;
    // An exception from the clipboard is logged and becomes false, so it does not leave the menu's
    // click handler.
    try {
        SetClipboardText(QStringLiteral("<Задача №%1>").arg(task->StrNumber()));
        return true;
    } catch (...) {
        LogException(QStringLiteral("TFormTasks.CopyTaskLink"), std::current_exception());
        return false;
    }
}

// Checks ownership and state itself, since it can be called without MenuPopup. True means that
// SendDeleteTaskDraft accepted the request; nothing here removes the task from the list. A "no" to
// the question and a failed send both give false.
bool TFormTasks::DeleteFocusedTask()
{
    const TTaskMsg *task = FocusedTaskOf(FList);
    if (!task || !FTasks || ControlTasks() != FTasks || !IsOwnDraftOrSkin(*task, FTasks->CurrentUserID()))
        return false;
    const Cardinal ser = task->SerID;
    const Cardinal num = task->NumID;
    const QString question = task->State == TASK_STATE_SKIN ? QStringLiteral("Удалить шаблон \"%1\"?")
                                                            : QStringLiteral("Удалить черновик \"%1\"?");
    // The subject is read here, before the question appears. After it, task must not be used
    // again, only ser and num.
    if (ShowMessageDlgEx(this, question.arg(task->Subject), mtConfirmation, mbYesNo, false, false) !=
        mrYes)
        return false;
    // The list may have changed while the question was open: the ids name the task.
    if (!SendDeleteTaskDraft(ser, num)) {
        ShowMessageDlgEx(this, QStringLiteral("Ombrelia не в сети.\r\nДля выполнения операции войдите в сеть"), mtWarning,
                         mbOKOnly, false, false);
        return false;
    }
    return true;
}

TForm *CreateTaskColumnsDialog(TComponent *aOwner, const std::array<bool, kTaskColumnCount> &aVisible)
{
    auto *dlg = new TForm(aOwner);
    dlg->Name = QStringLiteral("FormTaskColumns");
    dlg->SetCaption(QStringLiteral("Настроить колонки"));
    dlg->SetBorderStyle(bsDialog);
    const Integer top = 8;
    for (int c = 0; c < kTaskColumnCount; ++c) {
        auto *box = new TCheckBox(dlg);
        box->Name = QStringLiteral("chColumn%1").arg(c);
        box->SetParent(dlg);
        box->SetCaption(GetTaskColumnCaption(c));
        box->SetBounds(12, top + c * kColumnsRowHeight, 200, 18);
        box->SetChecked(aVisible[size_t(c)]);
    }
    // With 15 columns this is 8 + 15 * 20 + 8 = 316, which makes the client height 316 + 25 + 10 =
    // 351. Another column moves the buttons and the height by itself.
    const Integer buttonsTop = top + kTaskColumnCount * kColumnsRowHeight + 8;
    const auto button = [=](const QString &aName, const QString &aCaption, Integer aLeft, TModalResult aResult) {
        auto *b = new TButton(dlg);
        b->Name = aName;
        b->SetParent(dlg);
        b->SetCaption(aCaption);
        b->SetBounds(aLeft, buttonsTop, 80, 25);
        b->ModalResult = aResult;
        return b;
    };
    button(QStringLiteral("bOK"), QStringLiteral("OK"), 24, mrOk)->SetDefault(true);
    button(QStringLiteral("bCancel"), QStringLiteral("Отмена"), 116, mrCancel);
    dlg->SetClientSize(220, buttonsTop + 25 + 10);
    // All bounds above are set before this call, and Width and Height are read after it, so the
    // dialog is centred by the size it has then.
    ApplyFormDPI(dlg);
    Integer left = 0, y = 0;
    CenterInWorkArea(dlg->Width(), dlg->Height(), left, y);
    dlg->SetBounds(left, y, dlg->Width(), dlg->Height());
    return dlg;
}

// Columns are addressed by their index in the header, the same index that the check boxes carry in
// their names. Anything but OK leaves the columns as they were, and the unique_ptr frees the
// dialog on either way out.
void TFormTasks::ChooseColumns()
{
    std::array<bool, kTaskColumnCount> visible{};
    for (int c = 0; c < kTaskColumnCount; ++c)
        visible[size_t(c)] = FList->Header().Columns()[c]->Visible();
    std::unique_ptr<TForm> dlg(CreateTaskColumnsDialog(this, visible));
    if (dlg->ShowModal() != mrOk)
        return;
    for (Integer i = 0; i < dlg->ControlCount(); ++i) {
        auto *box = dynamic_cast<TCheckBox *>(dlg->Controls(i));
        if (!box || !box->Name.startsWith(QLatin1String("chColumn")))
            continue;
        // The prefix "chColumn" has 8 characters, so "chColumn12" gives 12. The range check keeps
        // an odd number from reaching the header's columns.
        const int c = box->Name.mid(8).toInt();
        if (c < 0 || c >= kTaskColumnCount)
            continue;
        TVirtualTreeColumn *col = FList->Header().Columns()[c];
        // Only the coVisible bit is changed; the column's other options stay.
        if (box->Checked())
            col->SetOptions(col->Options() | TVTColumnOptions(coVisible));
        else
            col->SetOptions(col->Options() & ~TVTColumnOptions(coVisible));
    }
    FList->Invalidate();
}

// The box opens with the present search text, and cancelling it changes nothing. Text made of
// spaces alone is trimmed to empty and so passes false as the second argument.
void TFormTasks::AskSearch()
{
    QString text = FSearch;
    if (!InputQueryEx(this, QStringLiteral("Поиск"), QStringLiteral("Номер или тема задачи:"), text))
        return;
    text = text.trimmed();
    FFilter.SetSearch(text, !text.isEmpty());
    Reload();
}

void TFormTasks::CancelAllFilters()
{
    // The search text and the "only mine" toggle are reset before Reload, because Reload reads
    // both when it picks the tasks.
    FSearch.clear();
    FOnlyMine->SetDown(false);
    FFilter.ShowOnlyStates(kAllToolStates, true);
    Reload();
}
