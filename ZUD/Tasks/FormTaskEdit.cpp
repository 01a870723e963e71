/*
 * Builds and runs the task editing window, which changes a task by turning the user's choices into
 * an XML message, and also a small modal dialog for one par of a task. RunEditDialog creates the
 * form, and InitForm copies the task into it, works out rights and visible panels, then fills,
 * enables and lays out the controls. On OK or Cancel, FormClose hands the form to a callback,
 * which on OK asks GetXMLTaskMsg for the message and sends it. Texts and days recorded at opening
 * are compared at the end, so that untouched fields keep the task's own values.
 */
#include "ZUD/Tasks/FormTaskEdit.h"
#include "SDK/Controls/OwnerActivate.h"
#include "ZUD/Tasks/Data/TaskChangeRights.h"
#include "ZUD/Tasks/TaskFormRows.h"
#include "ZUD/Tasks/TaskPickers.h"

#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Controls/DDEdit.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/DropTargets.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "ZUD/CatalogViews/CatEdit.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/TasksServices.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/DateTimePicker.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WinMessages.h"

#include <QFontMetrics>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace {

// The layout, at 96 dpi.
constexpr Integer kEditFormWidth = 444;
// Holds every row of BuildMain: the last check box starts at 212 and is 17 high, so it ends at
// 229.
constexpr Integer kEditMainHeight = 236;
// The group indexes of the people pickers' own buttons.
constexpr Integer kEditChooseSelfGroup = 41;
constexpr Integer kEditConstantHeight = 33;
constexpr Integer kEditDateRowHeight = 30;
// Taller than the other date rows because the deadline check box sits under the picker, from 30 to
// 47.
constexpr Integer kEditDateEndHeight = 50;
constexpr Integer kEditStageRowHeight = 22;
constexpr Integer kEditCommentHeight = 130;
constexpr Integer kEditActionHeight = 40;
constexpr Integer kEditPickerLeft = 104;
constexpr Integer kEditPickerWidth = 320;
constexpr Integer kEditButtonWidth = 88;
// Seconds in a day; one less, added to midnight, gives 23:59:59, the time a newly picked deadline
// gets.
constexpr Cardinal kEditDay = 86400;

// The width runs to 8 pixels short of the form's right edge: at left 8 it is 444 - 8 - 8 = 428.
TCheckBox *EditCheck(TComponent *aOwner, TWinControl *aParent, const QString &aText, Integer aLeft, Integer aTop)
{
    auto *c = new TCheckBox(aOwner);
    c->SetParent(aParent);
    c->SetCaption(aText);
    c->SetBounds(aLeft, aTop, kEditFormWidth - aLeft - 8, 17);
    return c;
}

TDateTimePicker *EditPicker(TComponent *aOwner, TWinControl *aParent, Integer aTop)
{
    auto *p = new TDateTimePicker(aOwner);
    p->SetParent(aParent);
    p->SetFormat(QStringLiteral("ddd  dd/mm/yyyy"));
    p->SetBounds(kEditPickerLeft, aTop, 170, 21);
    return p;
}

// Null when there is no users catalogue, the ID is zero or negative, or the element found is not a
// user. Callers have to handle a task that names a user the catalogue lacks.
TUserElement *EditUserByID(Integer aUserID)
{
    TCatalogUsers *users = UsersCatalog();
    return users && aUserID > 0 ? dynamic_cast<TUserElement *>(users->GetElementByID(aUserID)) : nullptr;
}

// Falls back to the number itself, so a user who can't be found still shows up in a list.
QString EditUserName(Integer aUserID)
{
    TUserElement *u = EditUserByID(aUserID);
    return u ? u->ViewName() : QString::number(aUserID);
}

// A value of 0 or a constant date has no day to show, so the picker gets today. The picker alone
// therefore can't tell "no date" from "today"; LoadValues records the opening day in FOpenDates so
// that PickedDate can.
void EditShowPickerDate(TDateTimePicker *aPicker, Cardinal aValue)
{
    aPicker->SetDate(aValue != 0 && !IsConstantDate(aValue) ? DateOf(UTCToLocal(UnixToDateTime(aValue))) : Date());
}

} // namespace

// Creates the controls that every edit type shares; the stage buttons and all values wait for
// InitForm, since they depend on the task. The height given here is provisional, as LayOut sets
// the final size.
TFormTaskEdit::TFormTaskEdit(TComponent *aOwner) : TForm(aOwner), FTask(std::make_unique<TTaskMsg>())
{
    Log(QStringLiteral("FormTaskEdit created"), 0, LogClassOf<TFormLogObject>());
    SetBorderStyle(bsDialog);
    // The form sees keys before the focused control does, so Escape cancels even while the comment
    // has the focus.
    KeyPreview = true;
    SetBounds(0, 0, kEditFormWidth, 658);
    pAction = new TPanel(this);
    pAction->SetParent(this);
    pAction->SetAlign(alBottom);
    pAction->SetHeight(kEditActionHeight);
    pAction->SetBevelOuter(bvNone);
    pAction->SetCaption(QString());
    bOk = new TButton(this);
    bOk->SetParent(pAction);
    bOk->SetCaption(QStringLiteral("OK"));
    bOk->SetDefault(true);
    bOk->SetBounds(0, 8, kEditButtonWidth, 25);
    bOk->OnClick = TNotifyEvent([this](TComponent *) { bOkClick(); });
    bCancel = new TButton(this);
    bCancel->SetParent(pAction);
    bCancel->SetCaption(QStringLiteral("Отмена"));
    bCancel->SetBounds(0, 8, kEditButtonWidth, 25);
    bCancel->OnClick = TNotifyEvent([this](TComponent *) { bCancelClick(); });
    BuildMain();
    BuildDates();
    PanelStatusOfDone = TaskRowPanel(this, this, alTop, kEditStageRowHeight);
    PanelComment = TaskRowPanel(this, this, alTop, kEditCommentHeight);
    plComment = TaskLabel(this, PanelComment, QStringLiteral("Комментарий"), 8, 4);
    rMsg = new TWTRichEdit(this);
    rMsg->SetParent(PanelComment);
    rMsg->SetBounds(8, 22, kEditFormWidth - 16, kEditCommentHeight - 26);
    rMsg->WordWrap = true;
    rMsg->SetOnlyPlaneText(true);
    rMsg->Font().SetName(QStringLiteral("Tahoma"));
    rMsg->Font().SetHeight(-13);
    // Text and files dropped from other programs go into the comment.
    FDropPlainTextAndFiles = new TIPMRichEditCOMDrop(this);
    FDropPlainTextAndFiles->SetTarget(rMsg);
    if (TTasksServices *services = TTasksServices::Current(); services && services->BindTextDragHandlers)
        services->BindTextDragHandlers(rMsg);
    OnClose = TCloseEvent([this](TComponent *aSender, TCloseAction &aAction) { FormClose(aSender, aAction); });
    // Activating the owning window brings the dialog back in front of it.
    if (auto *owner = dynamic_cast<TForm *>(aOwner)) {
        FOwnerForm = owner;
        // Given back when the dialog closes or goes, unless the owner went first (the dialog
        // then has no owner) or someone replaced the handler since.
        FOwnerActivateHook = BringToFrontOnOwnerActivate(this, owner);
    }
}

// Runs from both FormClose and the destructor, so a dialog that is closed and then freed passes
// here twice, and one destroyed without closing still gives the handler back.
void TFormTaskEdit::RestoreOwnerActivate()
{
    FOwnerActivateHook.Reset();
    FOwnerForm = nullptr;
}

TFormTaskEdit::~TFormTaskEdit()
{
    RestoreOwnerActivate();
    Log(QStringLiteral("FormTaskEdit %1 destroyed")
            .arg(FTask && FTask->NumID != 0 ? QStringLiteral("task ") + FTask->StrNumber() : QString()),
        0, LogClassOf<TFormLogObject>());
}

// Rows are 28 pixels apart (6, 34, 62, 90, 118, 146), with each label 4 pixels below the top of
// its control so the texts line up.
void TFormTaskEdit::BuildMain()
{
    PanelMainParam = TaskRowPanel(this, this, alTop, kEditMainHeight);
    const auto picker = [this](const QString &aCaption, Integer aTop) {
        TaskLabel(this, PanelMainParam, aCaption, 8, aTop + 4);
        auto *p = new TCatEdit(this);
        p->SetParent(PanelMainParam);
        p->SetBounds(kEditPickerLeft, aTop, kEditPickerWidth, 23);
        return p;
    };
    catCustomer = picker(QStringLiteral("Заказчик"), 6);
    catExecutor = picker(QStringLiteral("Исполнитель"), 34);
    catTester = picker(QStringLiteral("Проверяющий"), 62);
    catTester->SetEmptyCaption(QStringLiteral("Нет проверяющего"));
    TaskLabel(this, PanelMainParam, QStringLiteral("Категория"), 8, 94);
    catCategory = new TCatGroup(this);
    catCategory->SetParent(PanelMainParam);
    catCategory->SetBounds(kEditPickerLeft, 90, kEditPickerWidth, 23);
    TaskLabel(this, PanelMainParam, QStringLiteral("Важность"), 8, 122);
    cbePriority = new TComboBox(this);
    cbePriority->SetParent(PanelMainParam);
    cbePriority->SetBounds(kEditPickerLeft, 118, 170, 21);
    SetupTaskPriorityCombo(cbePriority);
    TaskLabel(this, PanelMainParam, QStringLiteral("Соучастники"), 8, 150);
    CatGroupSpec = new TCatGroup(this);
    CatGroupSpec->SetParent(PanelMainParam);
    CatGroupSpec->SetBounds(kEditPickerLeft, 146, kEditPickerWidth, 23);
    // The keywords row stays hidden; what it holds is still compared and sent.
    catTag = new TFSEdit(this);
    catTag->SetParent(PanelMainParam);
    catTag->Hint = QStringLiteral("Список ключевых слов");
    catTag->SetVisible(false);
    chExtendedRight = EditCheck(this, PanelMainParam, QStringLiteral("Предоставить исполнителю права заказчика"), 8, 176);
    chPrivate = EditCheck(this, PanelMainParam, QStringLiteral("Приватная (видна только участникам)"), 8, 194);
    chExParEdit = EditCheck(this, PanelMainParam, QStringLiteral("Разрешить участникам управлять пунктами"), 8, 212);
    chExParEdit->Hint = QStringLiteral("Все участники задачи могут создавать/отменять пункты в задаче");
}

void TFormTaskEdit::BuildDates()
{
    FPanelConstantTask = TaskRowPanel(this, this, alTop, kEditConstantHeight);
    FchConstantTask = EditCheck(this, FPanelConstantTask, QStringLiteral("Постоянная задача"), 8, 8);
    FchConstantTask->OnClick = TNotifyEvent([this](TComponent *) { ConstantTaskClick(); });
    FPanelDatePostpone = TaskRowPanel(this, this, alTop, kEditDateRowHeight);
    TaskLabel(this, FPanelDatePostpone, QStringLiteral("Отложить до"), 8, 8);
    FPostponedTime = EditPicker(this, FPanelDatePostpone, 4);
    panelDateBegin = TaskRowPanel(this, this, alTop, kEditDateRowHeight);
    TaskLabel(this, panelDateBegin, QStringLiteral("Проработка"), 8, 8);
    FBeginTime = EditPicker(this, panelDateBegin, 4);
    panelDateEnd = TaskRowPanel(this, this, alTop, kEditDateEndHeight);
    TaskLabel(this, panelDateEnd, QStringLiteral("Срок"), 8, 8);
    FEndTime = EditPicker(this, panelDateEnd, 4);
    chAskDeadline = EditCheck(this, panelDateEnd, QStringLiteral("Исполнитель должен указать срок выполнения"), 8, 30);
    chAskDeadline->OnClick = TNotifyEvent([this](TComponent *) { chAskDeadlineClick(); });
}

// Builds one radio button per stage that GetTaskStageButtons offers. Stages marked InRow share a
// line, 76 pixels apart, and the line ends when the next stage is not InRow. For a plain stage,
// two InRow ones and a plain one, the tops are 24, 46, 46 and 68, the row's lefts are 28 and 104,
// and the panel becomes 90 + 6 = 96 high.
void TFormTaskEdit::BuildStages()
{
    for (TRadioButton *b : StageButtons)
        delete b;
    // The pointers were just deleted, so the list must be emptied before anything, such as Status,
    // walks it again.
    StageButtons.clear();
    FStages = GetTaskStageButtons(*FTask);
    const int checked = CheckedStageButton(FStages, PreselectedTaskStage(FType, *FTask));
    TaskLabel(this, PanelStatusOfDone, QStringLiteral("Стадия выполнения"), 8, 4);
    Integer top = 24;
    Integer rowLeft = 28;
    for (size_t i = 0; i < FStages.size(); ++i) {
        const TTaskStageButton &s = FStages[i];
        auto *b = new TRadioButton(this);
        b->SetParent(PanelStatusOfDone);
        b->SetCaption(s.Caption);
        b->SetEnabled(s.Enabled);
        // Status reads the stage value back from Tag, so the caption and the order of the buttons
        // carry no meaning.
        b->Tag = s.Value;
        if (s.InRow) {
            b->SetBounds(rowLeft, top, 70, 20);
            rowLeft += 76;
            if (i + 1 < FStages.size() && !FStages[i + 1].InRow)
                top += 22;
        } else {
            b->SetBounds(16, top, 260, 20);
            top += 22;
        }
        b->SetChecked(static_cast<int>(i) == checked);
        StageButtons.push_back(b);
    }
    PanelStatusOfDone->SetHeight(top + 6);
}

// Gives 0 both when nothing is selected and when the selection is not a user, which can happen
// because the pickers also allow sections.
Integer TFormTaskEdit::PickedUser(TCatEdit *aPicker) const
{
    auto *user = dynamic_cast<TUserElement *>(aPicker->SelectedElement());
    return user ? user->ElID() : 0;
}

// A user the catalogue lacks leaves the picker without a selection. Choice relies on that to
// recognise the case and keep the task's ID.
void TFormTaskEdit::SelectUser(TCatEdit *aPicker, Integer aUserID)
{
    if (TUserElement *user = EditUserByID(aUserID))
        aPicker->SetSelectedElement(user);
}

// The order matters. Rights and panels are computed from the copied task first; pickers need their
// catalogues before LoadValues selects users in them; ApplyRights reads check boxes that
// LoadValues sets and must have the last word on what is enabled; LayOut needs the height
// BuildStages gave the stage panel.
void TFormTaskEdit::InitForm(const TTaskMsg &aTask, TTypeEdit aType, TResultFunct aResult,
                             TBaseCatContainer *aCatalogContainer)
{
    *FTask = aTask;
    FType = aType;
    FRunBntClick = std::move(aResult);
    FCatalogContainer = aCatalogContainer;
    TControlTasks *tasks = ControlTasks();
    // Stays 0 when there is no task control, which is why bOkClick checks for 0 before comparing
    // this with an executor.
    FUserID = tasks ? tasks->CurrentUserID() : 0;
    FRights = GetTaskRights(*FTask, TaskRightsContextOf(FUserID));
    FPanels = GetTaskEditPanels(aType, *FTask);
    SetCaption(FPanels.Caption);
    plComment->SetCaption(FPanels.CommentLabel);
    if (FPanels.Stages)
        BuildStages();
    if (FCatalogContainer)
        SetupPickers();
    LoadValues();
    ApplyRights();
    LayOut();
}

void TFormTaskEdit::SetupPickers()
{
    const Integer org = FTask->GrID;
    // The restriction callbacks keep this raw pointer and read the people when called. That works
    // because InitForm assigns into the existing task object; replacing the object held by FTask
    // would leave them dangling.
    const auto task = FTask.get();
    // The three single-person pickers take 41, 42 and 43, so no two of their buttons share a
    // group.
    Integer group = kEditChooseSelfGroup;
    for (TCatEdit *p : {static_cast<TCatEdit *>(catCustomer), catExecutor, catTester, static_cast<TCatEdit *>(CatGroupSpec)}) {
        p->SetCatalogContainer(FCatalogContainer);
        p->SetCataloguesAllowed(CatalogIDs({cidUsers, cidSections}));
        p->SetCataloguesDefault(CatalogIDs({cidUsers}));
        p->SetCataloguesShowBtn(TCatalogIDs());
        // The spectators picker holds several people, so it keeps its search button and gets no
        // button for choosing oneself.
        if (p != CatGroupSpec) {
            if (TWTSpeedButton *search = p->ButtonSearch())
                search->SetVisible(false);
            AddChooseSelfButton(p, FUserID, group++);
        }
    }
    CatGroupSpec->ExHotElementsTypes.set(eheCurTrader).set(eheCurSection).set(eheCurOrg);
    // What the pickers offer stays in the task's organisation; its current people stay too.
    RestrictPickerToOrg(catCustomer, [org] { return org; }, [task] { return std::vector<Integer>{task->CustomerID}; });
    RestrictPickerToOrg(catExecutor, [org] { return org; }, [task] { return std::vector<Integer>{task->ExecutorID}; });
    RestrictPickerToOrg(catTester, [org] { return org; }, [task] { return std::vector<Integer>{task->TesterID}; });
    RestrictPickerToOrg(CatGroupSpec, [org] { return org; }, [task] { return task->Spectators; });
    catCategory->SetCatalogContainer(FCatalogContainer);
    catCategory->SetCataloguesAllowed(CatalogIDs({cidTasksCategory}));
    catCategory->SetCataloguesDefault(CatalogIDs({cidTasksCategory}));
    catCategory->SetCataloguesShowBtn(TCatalogIDs());
    // Loading comes after the containers, allowed catalogues and restrictions are set, so that it
    // works with the finished setup.
    for (TCatEdit *p : {static_cast<TCatEdit *>(catCustomer), catExecutor, catTester, static_cast<TCatEdit *>(CatGroupSpec),
                        static_cast<TCatEdit *>(catCategory)})
        p->LoadFromCatalog();
}

// Fills the controls from the task and records how they looked, so that Choice and PickedDate can
// later tell an edit from a field nobody touched.
void TFormTaskEdit::LoadValues()
{
    catCategory->Edit()->SetText(ElementsTextToNames(FTask->Categories));
    catCategory->UpdateSelected();
    // Read back from the control, not taken from the task: if the control reshapes the text while
    // matching it, that must not count as the user's edit.
    FCategoryOpenText = catCategory->Edit()->Text();
    catTag->SetText(FTask->Keywords);
    SelectUser(catCustomer, FTask->CustomerID);
    SelectUser(catExecutor, FTask->ExecutorID);
    SelectUser(catTester, FTask->TesterID);
    // Spectators go in as a comma-separated text of names, with the number standing in for anyone
    // the catalogue lacks. Such a person may not resolve to an element, so Choice keeps the task's
    // list while this text is unchanged.
    QStringList names;
    for (Integer id : FTask->Spectators)
        names << EditUserName(id);
    CatGroupSpec->Edit()->SetText(names.join(QStringLiteral(", ")));
    CatGroupSpec->UpdateSelected();
    FSpecOpenText = CatGroupSpec->Edit()->Text();
    for (TCatEdit *p : {catCustomer, catExecutor, catTester})
        FOpenTexts.emplace_back(p, p->Edit()->Text());
    // Priorities 1 to 3 map to items 0 to 2, and anything outside is pulled in: 0 shows as item 0
    // and 7 as item 2.
    cbePriority->SetItemIndex(std::clamp<Integer>(FTask->Priority, 1, 3) - 1);
    // RightValue is a bit set. Bits 1, 2 and 8 feed these three boxes, and bit 4, read below, says
    // that the executor has to give the deadline.
    chExtendedRight->SetChecked(FTask->RightValue & 1);
    chPrivate->SetChecked(FTask->RightValue & 2);
    chExParEdit->SetChecked(FTask->RightValue & 8);
    FchConstantTask->SetChecked(FTask->IsConstant());
    EditShowPickerDate(FPostponedTime, FTask->DateStart);
    EditShowPickerDate(FBeginTime, FTask->DateBegin);
    EditShowPickerDate(FEndTime, FTask->DateEnd);
    // Must follow the three calls above, as it records the days they put into the pickers,
    // including today for a missing date.
    FOpenDates.clear();
    for (TDateTimePicker *p : {FPostponedTime, FBeginTime, FEndTime})
        FOpenDates.emplace_back(p, DateOf(p->Date()));
    chAskDeadline->SetChecked(FTask->RightValue & 4);
    // Called directly so the enabled states are right whether or not SetChecked raises OnClick.
    // The constant-task handler goes last because it overrides the other: a constant task has
    // neither a start nor an end to pick.
    chAskDeadlineClick();
    ConstantTaskClick();
}

// Narrows what the user may change, on top of the states LoadValues left. The click handlers don't
// look at the rights, and needn't: a box that could enable a date picker is itself enabled only
// for someone allowed to set that date.
void TFormTaskEdit::ApplyRights()
{
    const bool likeCustomer = FRights & hpRightLikeCustomer;
    const bool people = likeCustomer || (FRights & (hpExecutorOrCustomer | hpRightLikeExecutor));
    for (TControl *c : {static_cast<TControl *>(chExtendedRight), static_cast<TControl *>(chPrivate),
                        static_cast<TControl *>(chExParEdit), static_cast<TControl *>(catCustomer),
                        static_cast<TControl *>(catTester), static_cast<TControl *>(FchConstantTask),
                        static_cast<TControl *>(FBeginTime)})
        c->SetEnabled(likeCustomer);
    catExecutor->SetEnabled(people);
    CatGroupSpec->SetEnabled(people);
    catCategory->SetEnabled(people);
    // A picker the user may not change looks like the dialog's face.
    for (TCatEdit *p : {static_cast<TCatEdit *>(catCustomer), catExecutor, catTester, static_cast<TCatEdit *>(CatGroupSpec),
                        static_cast<TCatEdit *>(catCategory)})
        p->SetColor(p->Enabled() ? clWindow : clBtnFace);
    // Someone with executor-like rights may set the deadline only if the stored task asks the
    // executor for one (bit 4). The box then opens ticked and the picker disabled; unticking it
    // enables the picker.
    const bool endDate = likeCustomer || ((FRights & hpRightLikeExecutor) && (FTask->RightValue & 4));
    FEndTime->SetEnabled(endDate && !chAskDeadline->Checked() && !FchConstantTask->Checked());
    chAskDeadline->SetEnabled(endDate && !FchConstantTask->Checked());
}

// Shows the panels chosen for this edit type, stacks them without gaps and sizes the window around
// them. All sizes here are at 96 dpi until ApplyFormDPI scales the whole form.
void TFormTaskEdit::LayOut()
{
    PanelMainParam->SetVisible(FPanels.Main);
    FPanelConstantTask->SetVisible(FPanels.ConstantTask);
    FPanelDatePostpone->SetVisible(FPanels.DatePostpone);
    panelDateBegin->SetVisible(FPanels.DateBegin);
    panelDateEnd->SetVisible(FPanels.DateEnd);
    PanelStatusOfDone->SetVisible(FPanels.Stages);
    // Top to bottom in this order.
    Integer top = 0;
    for (TPanel *p : {PanelMainParam, FPanelConstantTask, FPanelDatePostpone, panelDateBegin, panelDateEnd,
                      PanelStatusOfDone, PanelComment}) {
        // Hidden panels take no room. With only the 30-high start row visible above the comment,
        // the comment starts at 30 and ends at 160, and the client height is 160 + 40 = 200.
        if (!p->Visible())
            continue;
        p->SetTop(top);
        top += p->Height();
    }
    Integer width = kEditFormWidth;
    Integer height = top + kEditActionHeight;
    // The plain message editor is resizable and reopens at its last size, 300 by 260 the first
    // time and never under 100 either way before scaling. FIniTag has to be set here because
    // StoreSize builds its keys from it.
    if (FType == teEditMessage) {
        PanelComment->SetAlign(alClient);
        SetBorderStyle(bsSizeable);
        FIniTag = QStringLiteral("gTaskEditMsgDlg");
        width = std::max<Integer>(100, ReadSize(FIniTag + QStringLiteral("CW"), 300));
        height = std::max<Integer>(100, ReadSize(FIniTag + QStringLiteral("CH"), 260));
    }
    SetClientSize(width, height);
    ApplyFormDPI(this);
    // Centring comes after scaling, since only then do Width and Height hold their final values.
    Integer left = 0, t = 0;
    CenterInWorkArea(Width(), Height(), left, t);
    SetBounds(left, t, Width(), Height());
    SetActiveControl(rMsg);
}

// Keeps the two buttons centred as a pair and, in the message editor, stretches the comment to the
// new size.
void TFormTaskEdit::Resize()
{
    TForm::Resize();
    // A resize can arrive while the constructor is still creating controls. bCancel is created
    // after bOk, so testing it covers both.
    if (!pAction || !bCancel)
        return;
    const TScaled sc(PixelsPerInch());
    const Integer gap = sc.px(8);
    // The window's own width: the bottom panel takes its new width only after this.
    const Integer x = (ClientWidth() - bOk->Width() - gap - bCancel->Width()) / 2;
    // At 96 dpi and 444 wide, x is (444 - 88 - 8 - 88) / 2 = 130, which puts the second button at
    // 226. In a window too narrow for both, x goes negative and OK is held at the left edge.
    bOk->SetLeft(std::max<Integer>(0, x));
    bCancel->SetLeft(bOk->Left() + bOk->Width() + gap);
    // The message fills the window above the buttons.
    if (rMsg && FType == teEditMessage)
        rMsg->SetBounds(sc.px(8), sc.px(22), std::max<Integer>(sc.px(40), ClientWidth() - sc.px(16)),
                        std::max<Integer>(sc.px(40), ClientHeight() - pAction->Height() - sc.px(30)));
}

void TFormTaskEdit::KeyDown(Word &aKey, TShiftState aShift)
{
    if (aKey == VK_ESCAPE) {
        // A zero key marks the stroke as handled, so nothing else acts on it.
        aKey = 0;
        bCancelClick();
        return;
    }
    TForm::KeyDown(aKey, aShift);
}

void TFormTaskEdit::chAskDeadlineClick()
{
    const bool ask = chAskDeadline->Checked();
    FEndTime->SetEnabled(!ask && !FchConstantTask->Checked());
}

// Ticking turns off the start, the end and the deadline box together. Unticking turns them on
// again, then lets chAskDeadlineClick decide about the end date, which must stay off while that
// box is ticked.
void TFormTaskEdit::ConstantTaskClick()
{
    const bool constant = FchConstantTask->Checked();
    for (TControl *c : {static_cast<TControl *>(FBeginTime), static_cast<TControl *>(FEndTime),
                        static_cast<TControl *>(chAskDeadline)})
        c->SetEnabled(!constant);
    if (!constant)
        chAskDeadlineClick();
}

// Without the stage panel, a task that has either ID keeps its status and one with neither gets
// 96. With the panel, the checked button decides, and if none is checked the task's status stands.
Integer TFormTaskEdit::Status() const
{
    if (!FPanels.Stages)
        return FTask->NumID != 0 || FTask->SerID != 0 ? FTask->Status() : 96;
    for (TRadioButton *b : StageButtons)
        if (b->Checked())
            return static_cast<Integer>(b->Tag);
    return FTask->Status();
}

// The inverse of the mapping in LoadValues: item 0 is priority 1. With nothing selected the index
// is -1 and the result 0.
Integer TFormTaskEdit::CurrPriority() const
{
    return cbePriority->ItemIndex() + 1;
}

void TFormTaskEdit::SetCurrPriority(Integer aValue)
{
    cbePriority->SetItemIndex(std::clamp<Integer>(aValue, 1, 3) - 1);
}

QString TFormTaskEdit::Comment() const
{
    return rMsg->Text().trimmed();
}

void TFormTaskEdit::SetComment(const QString &aValue)
{
    rMsg->SetText(aValue.trimmed());
}

// Turns a picker's day into UTC seconds, with 0 for no date. A new day counts from local midnight
// plus aSecondsOfDay: at UTC+3, a deadline of 10 May starts from 9 May 21:00 UTC, and adding 86399
// gives 10 May 20:59:59 UTC, which is 23:59:59 local time.
Cardinal TFormTaskEdit::PickedDate(const TDateTimePicker *aPicker, Cardinal aTaskValue, Cardinal aSecondsOfDay) const
{
    // A day left as it opened keeps the task's value: its time, or no date at all (the
    // picker then shows today).
    for (const auto &[picker, day] : FOpenDates)
        if (picker == aPicker && DateOf(aPicker->Date()) == day)
            return aTaskValue;
    if (aTaskValue != 0 && !IsConstantDate(aTaskValue) &&
        DateOf(aPicker->Date()) == DateOf(UTCToLocal(UnixToDateTime(aTaskValue))))
        return aTaskValue;
    // Summed in 64 bits so that a day before 1970 comes out negative and becomes 0 instead of
    // wrapping to a huge unsigned value.
    const Int64 s = DateTimeToUnix(LocalToUTC(DateOf(aPicker->Date()))) + aSecondsOfDay;
    return s > 0 ? static_cast<Cardinal>(s) : 0;
}

// Starts from the task's own values and overwrites people, texts and dates only for panels that
// are shown, so a hidden panel can't change them. It alters nothing in the form, which lets
// bOkClick call it for its checks before the message is built.
TTaskEditChoice TFormTaskEdit::Choice() const
{
    TTaskEditChoice c = TaskEditChoiceFromTask(FType, *FTask, FUserID);
    c.Unsubscribe = FPleaseUnsubscribeMee;
    if (FPanels.Main) {
        // A picker left as it opened keeps the task's user (also one its catalogue lacks).
        const auto picked = [this](TCatEdit *aPicker, Integer aTaskValue) {
            for (const auto &[picker, text] : FOpenTexts)
                if (picker == aPicker && aPicker->Edit()->Text() == text && !aPicker->SelectedElement())
                    return aTaskValue;
            // Text that differs from the opening one and matches no user gives 0, so clearing a
            // filled picker removes that person.
            return PickedUser(aPicker);
        };
        c.CustomerID = picked(catCustomer, FTask->CustomerID);
        c.ExecutorID = picked(catExecutor, FTask->ExecutorID);
        c.TesterID = picked(catTester, FTask->TesterID);
        c.Priority = CurrPriority();
        // Rebuilt only after an edit, because the selection holds just the people the catalogue
        // could resolve. Rebuilding an untouched list could silently drop the others; after an
        // edit, elements that are not users are skipped.
        if (CatGroupSpec->Edit()->Text() != FSpecOpenText) {
            c.Spectators.clear();
            for (Integer i = 0; i < CatGroupSpec->SelectedElements().Count(); ++i)
                if (auto *u = dynamic_cast<TUserElement *>(CatGroupSpec->SelectedElements().GetItemByIndex(i)))
                    c.Spectators.push_back(u->ElID());
        }
        // Same rule as for spectators: unchanged text keeps the task's stored categories.
        if (catCategory->Edit()->Text() != FCategoryOpenText)
            c.Categories = CheckedElementsText(catCategory);
        c.Keywords = catTag->Text();
        c.ExtendedRight = chExtendedRight->Checked();
        c.PrivateTask = chPrivate->Checked();
        c.ParEdit = chExParEdit->Checked();
    }
    if (FPanels.DateEnd)
        c.AskDeadline = chAskDeadline->Checked();
    c.Stage = Status();
    c.Constant = FPanels.ConstantTask && FchConstantTask->Checked();
    if (FPanels.DatePostpone)
        c.DateStart = PickedDate(FPostponedTime, FTask->DateStart, 0);
    if (FPanels.DateBegin)
        c.DateBegin = PickedDate(FBeginTime, FTask->DateBegin, 0);
    // Asking the executor for a deadline and giving one exclude each other, so the tick wins and
    // the date becomes 0. Otherwise a new deadline runs to the last second of its day.
    if (FPanels.DateEnd)
        c.DateEnd = c.AskDeadline ? 0 : PickedDate(FEndTime, FTask->DateEnd, kEditDay - 1);
    c.Comment = Comment();
    return c;
}

// Returns a reference to a member that the next call fills again and that goes away with the form,
// so a caller needing it longer has to copy it.
const TXMLTaskMsg &TFormTaskEdit::GetXMLTaskMsg()
{
    TTaskEditChoice c = Choice();
    if (FPanels.Main) {
        // Carries out the "yes" answer given in bOkClick. The search avoids listing the user
        // twice, and the addition comes before the former people are handled so that step sees the
        // full list.
        if (FKeepMeSpectator && std::find(c.Spectators.begin(), c.Spectators.end(), FUserID) == c.Spectators.end())
            c.Spectators.push_back(FUserID);
        KeepFormerPeopleAsSpectators(*FTask, c);
    }
    MakeTaskEditXML(*FTask, c, FXMLTaskMsg);
    return FXMLTaskMsg;
}

void TFormTaskEdit::Tell(const QString &aText)
{
    ShowMessageDlgEx(this, aText, mtInformation, mbOKOnly, false, false);
}

// Either check can stop the closing: the form then stays open with mrNone and everything the user
// entered.
void TFormTaskEdit::bOkClick()
{
    // Without the test for 0, an unknown current user would match an empty executor, as both are
    // 0.
    if (FPanels.DateEnd && chAskDeadline->Checked() && Choice().ExecutorID == FUserID && FUserID != 0) {
        Tell(QStringLiteral("Исполнитель должен указать срок выполнения? Но это же Вы"));
        SetModalResult(mrNone);
        return;
    }
    if (FPanels.Main) {
        TTaskEditChoice c = Choice();
        // The question concerns the roles alone, so the unsubscribe flag is left out of the test.
        c.Unsubscribe = false;
        if (LeavesEveryTaskRole(*FTask, c)) {
            const TModalResult r = ShowMessageDlgEx(this, QStringLiteral("Вы хотите продолжать следить за изменениями в задаче?"),
                                                    mtConfirmation, mbYesNoCancel, false, false);
            // Yes keeps the user on as a spectator, No sends an unsubscribe with the change, and
            // any other answer returns to the form. The flags are read later, when the callback
            // builds the message.
            if (r == mrYes) {
                FKeepMeSpectator = true;
            } else if (r == mrNo) {
                FPleaseUnsubscribeMee = true;
            } else {
                SetModalResult(mrNone);
                return;
            }
        }
    }
    // The result must be set before Close, because FormClose turns a missing one into mrCancel and
    // the callback sends only on mrOk.
    SetModalResult(mrOk);
    Close();
}

void TFormTaskEdit::bCancelClick()
{
    SetModalResult(mrCancel);
    Close();
}

// Asks for the size at 96 dpi because LayOut scales the form afterwards. A failure is logged and
// gives the default, so broken settings don't keep the window from opening.
Integer TFormTaskEdit::ReadSize(const QString &aKey, Integer aDefault) const
{
    try {
        TIniFileEx *ini = AcquireIniFileEx();
        const Integer v = ini->reStoreIntWithDPI(96, aKey, aDefault);
        ReleaseIniFileEx();
        return v;
    } catch (...) {
        LogException(QStringLiteral("TFormTaskEdit.ReadSize"), std::current_exception());
        return aDefault;
    }
}

// Passes the current dpi along with the scaled size, so that ReadSize can get it back at 96. An
// exception stops here, since it would otherwise keep FormClose from running the callback.
void TFormTaskEdit::StoreSize()
{
    try {
        TIniFileEx *ini = AcquireIniFileEx();
        ini->storeIntWithDPI(PixelsPerInch(), FIniTag + QStringLiteral("CW"), ClientWidth());
        ini->storeIntWithDPI(PixelsPerInch(), FIniTag + QStringLiteral("CH"), ClientHeight());
        ReleaseIniFileEx();
    } catch (...) {
        LogException(QStringLiteral("TFormTaskEdit.StoreSize"), std::current_exception());
    }
}

// Both buttons and the window's own close button end here. The form is still whole while the
// callback runs, as caFree takes effect after this handler returns; the callback may therefore
// read the controls but must not delete the form.
void TFormTaskEdit::FormClose(TComponent *, TCloseAction &aAction)
{
    aAction = caFree;
    RestoreOwnerActivate();
    if (FType == teEditMessage)
        StoreSize();
    // Closing by the title bar leaves no result, and this makes it count as a cancel.
    if (ModalResult() == mrNone)
        SetModalResult(mrCancel);
    if (FRunBntClick) {
        // Moved out and cleared before the call, so the callback runs at most once even if it
        // leads to another close.
        const TResultFunct run = std::move(FRunBntClick);
        FRunBntClick = nullptr;
        run(this);
    }
}

// ---------------------------------------------------------------- the par dialog

namespace {

// The users offered as a par's executor, each once, sorted by name without regard to case.
std::vector<std::pair<QString, Integer>> EditParUsers(const std::vector<Integer> &aUsers)
{
    // Zero and negative IDs are dropped: 5, 0, 5, 3 leaves 5 and 3. The stable sort keeps people
    // with equal names in the order they were given.
    std::vector<std::pair<QString, Integer>> out;
    for (Integer id : aUsers) {
        if (id <= 0 || std::any_of(out.begin(), out.end(), [id](const auto &aItem) { return aItem.second == id; }))
            continue;
        out.emplace_back(EditUserName(id), id);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto &a, const auto &b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    return out;
}

} // namespace

// Builds the par dialog without showing it. The form has no owner, so the caller must delete it.
// The names given to the edit and the combo box are how the controls are found again afterwards.
TForm *CreateParDialog(TWinControl *aOwnerWindow, const QString &aName, Integer aExecutorID,
                       const std::vector<Integer> &aUsers)
{
    auto *form = new TForm(nullptr);
    form->SetBorderStyle(bsDialog);
    form->SetCaption(QStringLiteral("Пункт в задаче"));
    if (aOwnerWindow)
        form->Font().Assign(aOwnerWindow->Font());
    // Measures in dialog units of the font (at 96 dpi; the form is scaled as a whole).
    const QFontMetrics fm(form->Widget()->font());
    // One horizontal unit is a quarter of the average character width, one vertical unit an eighth
    // of the font height. Multiplying first keeps the precision: with a width of 6, hu(8) is 48 /
    // 4 = 12, and with a height of 13, vu(14) is 182 / 8 = 22.
    const auto hu = [&fm](Integer aUnits) { return aUnits * std::max(1, fm.averageCharWidth()) / 4; };
    const auto vu = [&fm](Integer aUnits) { return aUnits * std::max(1, fm.height()) / 8; };
    auto *label = new TLabel(form);
    label->SetParent(form);
    label->SetCaption(QStringLiteral("Введите номер пункта"));
    label->SetAutoSize(false);
    label->SetBounds(hu(8), vu(8), hu(164), fm.height() + 2);
    auto *edit = new TFSEdit(form);
    edit->Name = QStringLiteral("eParName");
    edit->SetParent(form);
    edit->MaxLength = 255;
    edit->SetBounds(hu(8), label->Top() + label->Height() + 5, hu(164), fm.height() + 8);
    edit->SetText(aName);
    edit->SelectAll();
    auto *execLabel = new TLabel(form);
    execLabel->SetParent(form);
    execLabel->SetCaption(QStringLiteral("Исполнитель"));
    execLabel->SetBounds(hu(8), edit->Top() + edit->Height() + vu(8), hu(164), fm.height() + 2);
    auto *combo = new TComboBox(form);
    combo->Name = QStringLiteral("cbExecutor");
    combo->SetParent(form);
    combo->SetStyle(csDropDownList);
    combo->SetBounds(hu(8), execLabel->Top() + execLabel->Height() + 5, hu(164), fm.height() + 8);
    // The empty first item stands for no executor. Its null object reads back as ID 0, and it
    // stays selected when aExecutorID is not among the users.
    combo->Items().AddObject(QString(), nullptr);
    Integer selected = 0;
    for (const auto &[name, id] : EditParUsers(aUsers)) {
        // The ID itself is stored in the pointer, which points at nothing and must never be
        // dereferenced; ShowParDialog casts it back.
        const Integer index = combo->Items().AddObject(name, reinterpret_cast<void *>(static_cast<intptr_t>(id)));
        if (id == aExecutorID)
            selected = index;
    }
    combo->SetItemIndex(selected);
    const Integer buttonsTop = combo->Top() + combo->Height() + 15;
    // Each button is 50 units wide, so they span 38 to 88 and 92 to 142, leaving 38 on both sides
    // of the 180-unit form.
    for (auto [caption, result, left] : {std::tuple{QStringLiteral("OK"), mrOk, 38}, std::tuple{QStringLiteral("Отмена"), mrCancel, 92}}) {
        auto *b = new TButton(form);
        b->SetParent(form);
        b->SetCaption(caption);
        b->SetBounds(hu(left), buttonsTop, hu(50), vu(14));
        b->ModalResult = result;
        b->SetDefault(result == mrOk);
    }
    form->SetClientSize(hu(180), buttonsTop + vu(14) + 13);
    ApplyFormDPI(form);
    Integer left = 0, top = 0;
    CenterInWorkArea(form->Width(), form->Height(), left, top);
    // The work area's centre is the fallback when there is no owner window. Both ways use the size
    // after scaling.
    if (aOwnerWindow) {
        left = aOwnerWindow->Left() + (aOwnerWindow->Width() - form->Width()) / 2;
        top = aOwnerWindow->Top() + (aOwnerWindow->Height() - form->Height()) / 2;
    }
    form->SetBounds(left, top, form->Width(), form->Height());
    form->SetActiveControl(edit);
    return form;
}

// Shows the dialog and writes aName and aExecutorID only on OK; any other result leaves both as
// they were. The name comes back exactly as typed, possibly empty, and choosing the empty item
// sets the executor to 0.
bool ShowParDialog(TWinControl *aOwnerWindow, QString &aName, Integer &aExecutorID, const std::vector<Integer> &aUsers)
{
    std::unique_ptr<TForm> form(CreateParDialog(aOwnerWindow, aName, aExecutorID, aUsers));
    if (form->ShowModal() != mrOk)
        return false;
    for (Integer i = 0; i < form->ControlCount(); ++i) {
        if (auto *e = dynamic_cast<TFSEdit *>(form->Controls(i)); e && e->Name == QLatin1String("eParName"))
            aName = e->Text();
        if (auto *c = dynamic_cast<TComboBox *>(form->Controls(i)); c && c->ItemIndex() >= 0)
            aExecutorID = static_cast<Integer>(reinterpret_cast<intptr_t>(c->Items().Objects(c->ItemIndex())));
    }
    return true;
}

// ---------------------------------------------------------------- running the window

TFormTaskEdit *RunEditDialog(TComponent *aOwner, TTaskChangeSender &aSender, TTypeEdit aType,
                             TBaseCatContainer *aCatalogContainer, const TTaskEditComposer &aComposer)
{
    // Opens the window without waiting for it: the result arrives later through the callback.
    // Returns null when the sender has no task; otherwise the pointer is good only until the form
    // is closed, as it then frees itself.
    const TTaskMsg *task = aSender.Task();
    if (!task)
        return nullptr;
    auto *dialog = new TFormTaskEdit(aOwner);
    TTaskChangeSender *sender = &aSender;
    // The window can outlive the sender, so the callback holds this reference and checks it before
    // touching the raw pointer.
    const TLifetime::TRef alive = aSender.Alive();
    dialog->InitForm(*task, aType, [sender, alive, aType, aComposer](TFormTaskEdit *aDialog) {
        if (!alive.IsOpen() || aDialog->ModalResult() != mrOk)
            return;
        TXMLTaskMsg xml = aDialog->GetXMLTaskMsg();
        // With nothing to send, the composer keeps its text.
        if (xml.Empty())
            return;
        Log(QStringLiteral("RunEditDialog type=%1 xml=\"%2\"").arg(static_cast<int>(aType)).arg(xml.GetXMLContent()));
        QString error;
        // Any result but 0 is a failure. The form is already closing, so the typed comment goes
        // back to the composer instead of being lost, and an empty error gets a general text.
        if (sender->SendTaskXML(xml, error, 0, 0, 0, {}, {}, 0, aDialog) != 0) {
            if (error.isEmpty())
                error = QStringLiteral("Неизвестная ошибка");
            if (aComposer.SetText)
                aComposer.SetText(aDialog->Comment());
            if (sender->ShowError)
                sender->ShowError(error);
            return;
        }
        // Cleared only after a successful send, since the composer's text was taken into the form.
        // Editing an existing message leaves the composer alone.
        if (aType != teEditMessage && aComposer.Clear)
            aComposer.Clear();
    }, aCatalogContainer);
    if (aComposer.Text)
        dialog->SetComment(aComposer.Text());
    dialog->Show();
    return dialog;
}
