/*
 * Runs the window in which a user composes a task, a draft or a template and hands it to the
 * server session. The constructor builds the rows; Init then attaches the catalogue and preselects
 * people, and SetTaskType shows the rows of the chosen mode. For a stored record the order is
 * SetSourceIDs, SetTaskType, LoadFromTask, TakeSourceContent, since later steps read what earlier
 * ones set. The three saving handlers set FSaveType, run their checks and meet in QueueGroup,
 * which reads the controls through Content and stores the task before sending it. The answer comes
 * back to SendDone, which closes the window, turns it into a draft or enables it again. The close
 * handlers use the same state to ask about unsaved input and to remove a draft made just for its
 * files.
 */
#include "ZUD/Tasks/FormTaskNew.h"
#include "ZUD/Tasks/TaskFormRows.h"
#include "ZUD/Tasks/TaskPickers.h"

#include "SDK/AppTime.h"
#include "SDK/BBCodeStyleRec.h"
#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/DropTargets.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/HelpSystem.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Log.h"
#include "SDK/ui/LinkOpener.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/ElementLists.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "ZUD/CatalogViews/CatEdit.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskElements.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TaskPeriod.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "ZUD/Tasks/FramePeriodTask.h"
#include "ZUD/Tasks/TasksServices.h"
#include "ZUD/UIServices/ReminderPicker.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"

#include <QStringList>
#include <QUrl>
#include <QWidget>

namespace {

// The layout, at 96 dpi.
// 579 pixels widened to the group "Контрольные точки" with its check box.
constexpr Integer kFormWidth = 640;
// The group indexes of the people pickers' own buttons.
constexpr Integer kChooseSelfGroup = 31;
constexpr Integer kFormHeight = 479;
constexpr Integer kSkinNameHeight = 30;
constexpr Integer kMainHeight = 172;
// Holds two rows of 23 pixels at tops 2 and 28: the second ends at 51, which leaves 7 pixels
// before the next row.
constexpr Integer kMsgRowsHeight = 58;
constexpr Integer kTemplateRowHeight = 26;
// The buttons stand at top 6 and are 25 high, so they end at 31 with 5 pixels below them.
constexpr Integer kBottomHeight = 36;
// The shared left edge of the people pickers, the priority list and the two groups; captions have
// the 8 to 104 range to the left of it.
constexpr Integer kPickerLeft = 104;
constexpr Integer kPickerWidth = 196;
constexpr Integer kButtonWidth = 112;
constexpr Integer kButtonGap = 8;

const QString kOffline = QStringLiteral("Ombrelia не в сети.\r\nДля выполнения операции войдите в сеть");
const QString kNoText = QStringLiteral("Укажите суть задачи");

// The height is fixed at 17, so a caption has to fit one line of aWidth; a longer explanation goes
// into the Hint.
TCheckBox *Check(TComponent *aOwner, TWinControl *aParent, const QString &aText, Integer aLeft, Integer aTop,
                 Integer aWidth)
{
    auto *c = new TCheckBox(aOwner);
    c->SetParent(aParent);
    c->SetCaption(aText);
    c->SetBounds(aLeft, aTop, aWidth, 17);
    return c;
}

// Left is 0 here because Resize places the bottom row. A button used elsewhere, such as the "..."
// one or those of the period dialog, must get its own SetBounds afterwards.
TButton *Button(TComponent *aOwner, TWinControl *aParent, const QString &aText, Integer aWidth)
{
    auto *b = new TButton(aOwner);
    b->SetParent(aParent);
    b->SetCaption(aText);
    b->SetBounds(0, 6, aWidth, 25);
    return b;
}

// Gives nullptr for an ID of 0 or below, for a missing catalogue, for an unknown ID and for an
// element that is not a user, so callers can pass "nobody" as 0 and just test the result.
TUserElement *UserByID(Integer aUserID)
{
    TCatalogUsers *users = UsersCatalog();
    return users && aUserID > 0 ? dynamic_cast<TUserElement *>(users->GetElementByID(aUserID)) : nullptr;
}

// Gives 0 when the task store does not exist; UserByID turns that 0 into nullptr, so the two can
// be chained without a check between them.
Integer CurrentUserID()
{
    TControlTasks *tasks = ControlTasks();
    return tasks ? tasks->CurrentUserID() : 0;
}

} // namespace

TFormTaskNew::TFormTaskNew(TComponent *aOwner) : TForm(aOwner)
{
    Log(QStringLiteral("FormTaskNew created"), 0, LogClassOf<TFormLogObject>());
    SetCaption(QStringLiteral("Новая задача"));
    LoadIconFromResource(Icon(), QStringLiteral("MINITASK_NEW"));
    SetBounds(0, 0, kFormWidth, kFormHeight);
    BuildBottom();
    pSkinName = TaskRowPanel(this, this, alTop, kSkinNameHeight);
    TaskLabel(this, pSkinName, QStringLiteral("Название шаблона"), 8, 8);
    eSkinName = new TFSEdit(this);
    eSkinName->SetParent(pSkinName);
    eSkinName->MaxLength = 255;
    eSkinName->SetBounds(kPickerLeft + 30, 4, 440, 21);
    BuildMain();
    BuildMsg();
    OnCloseQuery = TCloseQueryEvent([this](TComponent *aSender, bool &aCanClose) { FormCloseQuery(aSender, aCanClose); });
    OnClose = TCloseEvent([this](TComponent *aSender, TCloseAction &aAction) { FormClose(aSender, aAction); });
    FTaskType = nttEditSkin; // so that the first SetTaskType lays the window out
    SetTaskType(nttNew);
    // Scaling comes after the rows are built, because their bounds are written for 96 dpi.
    // Centring comes after scaling, because it needs the final width and height.
    ApplyFormDPI(this);
    Integer left = 0, top = 0;
    CenterInWorkArea(Width(), Height(), left, top);
    SetBounds(left, top, Width(), Height());
    SetActiveControl(rMsg);
}

TFormTaskNew::~TFormTaskNew()
{
    // Closed first, so that an answer arriving after the window is gone finds the reference shut
    // in QueueGroup's callback and does not call SendDone on a freed form.
    FLifetime.Close();
    Log(QStringLiteral("FormTaskNew destroyed"), 0, LogClassOf<TFormLogObject>());
}

// The caption is set 4 pixels lower than the picker to line up with the text inside its 23 pixel
// height. The picker has no catalogue yet; SetupPickers attaches it, so nothing can be selected
// before Init.
TCatEdit *TFormTaskNew::UserPicker(TWinControl *aParent, const QString &aCaption, Integer aTop)
{
    TaskLabel(this, aParent, aCaption, 8, aTop + 4);
    auto *picker = new TCatEdit(this);
    picker->SetParent(aParent);
    picker->SetBounds(kPickerLeft, aTop, kPickerWidth, 23);
    return picker;
}

// Two columns: the left one holds the pickers and check boxes and ends at 8 + 292 = 300, the right
// one starts at 309 with the constant task box and the group of dates.
void TFormTaskNew::BuildMain()
{
    pMain = TaskRowPanel(this, this, alTop, kMainHeight);
    catCustomer = UserPicker(pMain, QStringLiteral("Заказчик"), 6);
    catExecutor = UserPicker(pMain, QStringLiteral("Исполнитель"), 34);
    catTester = UserPicker(pMain, QStringLiteral("Проверяющий"), 62);
    catTester->SetEmptyCaption(QStringLiteral("Нет проверяющего"));
    TaskLabel(this, pMain, QStringLiteral("Важность"), 8, 94);
    cbePriority = new TComboBox(this);
    cbePriority->SetParent(pMain);
    cbePriority->SetBounds(kPickerLeft, 90, kPickerWidth, 21);
    SetupTaskPriorityCombo(cbePriority);
    chExtendedRight = Check(this, pMain, QStringLiteral("Предоставить исполнителю права заказчика"), 8, 120, 292);
    chPrivateTask = Check(this, pMain, QStringLiteral("Приватная (видна только участникам задачи)"), 8, 138, 292);
    FchConstantTask = Check(this, pMain, QStringLiteral("Постоянная задача"), 309, 5, 200);
    FchConstantTask->Hint = QStringLiteral("Постоянные задачи не могут быть просроченными или\r\nзависшими");
    FchConstantTask->OnClick = TNotifyEvent([this](TComponent *) { ConstantChanged(); });
    BuildCheckPoints();
    chExParEdit = Check(this, pMain, QStringLiteral("Разрешить участникам управлять пунктами"), 8, 156, 292);
    chExParEdit->Hint = QStringLiteral("Все участники задачи могут создавать/отменять пункты в задаче");
    // The default for a new task; LoadFromTask replaces it with bit 8 of the stored rights.
    chExParEdit->SetChecked(true);
}

// The group spans 309 to 632 and so stays inside the 640 pixel form; its widest child, the
// deadline box, ends at 320 of the group's 323.
void TFormTaskNew::BuildCheckPoints()
{
    gCheckPoint = new TGroupBox(this);
    gCheckPoint->SetParent(pMain);
    gCheckPoint->SetCaption(QStringLiteral("Контрольные точки"));
    gCheckPoint->SetBounds(309, 26, 323, 92);
    // The work-out and end dates: a button each that drops its picker (dates for a task, the
    // time from a task's making for a template); nothing is set until the user picks it.
    const auto pickerButton = [this](const char *aName, Integer aTop) {
        auto *b = new TWTSpeedButton(this);
        b->Name = QString::fromLatin1(aName);
        b->SetParent(gCheckPoint);
        b->SetBounds(8, aTop, 300, 22);
        b->SetFlat(true);
        b->SetImages(GetResourceImageList16(16));
        return b;
    };
    sbDateStart = pickerButton("sbDateStart", 17);
    sbDateEnd = pickerButton("sbDateEnd", 41);
    FStartTime = new TReminderCmp(this);
    FEndTime = new TReminderCmp(this);
    // Task dates pass through both pickers as UTC seconds: LoadFromTask sets them with
    // SetDateRemindGMT and Content reads them with DateRemindGMT.
    for (TReminderCmp *p : {FStartTime, FEndTime})
        p->DateInGMT = true;
    FStartTime->SetButton(sbDateStart);
    FEndTime->SetButton(sbDateEnd);
    // The second argument tells the end picker from the start one and the third chooses durations
    // instead of dates. SetTaskType makes the same two calls again with the real mode.
    SetupTaskReminderCmp(FStartTime, false, false);
    SetupTaskReminderCmp(FEndTime, true, false);
    chAskDeadline = Check(this, gCheckPoint, QStringLiteral("Исполнитель должен указать срок выполнения"), 8, 68, 312);
    chAskDeadline->OnClick = TNotifyEvent([this](TComponent *) { AskDeadlineChanged(); });
}

// The order of creation matters: the rows aligned to the top come first and the text field takes
// what is left. In the modes that hide the two template rows their space goes to the text.
void TFormTaskNew::BuildMsg()
{
    pMsg = TaskRowPanel(this, this, alClient, 0);
    auto *lists = TaskRowPanel(this, pMsg, alTop, kMsgRowsHeight);
    TaskLabel(this, lists, QStringLiteral("Категории * "), 8, 6);
    catCategories = new TCatGroup(this);
    catCategories->SetParent(lists);
    catCategories->SetBounds(kPickerLeft, 2, 512, 23);
    TaskLabel(this, lists, QStringLiteral("Соучастники * "), 8, 32);
    CatGroupSpec = new TCatGroup(this);
    CatGroupSpec->SetParent(lists);
    CatGroupSpec->SetBounds(kPickerLeft, 28, 512, 23);
    CatGroupSpec->Hint = QStringLiteral("Список людей, которых необходимо информировать об изменениях в задаче");
    // The keywords row stays hidden; what it holds is still sent.
    catTag = new TFSEdit(this);
    catTag->SetParent(lists);
    catTag->Hint = QStringLiteral("Список ключевых слов");
    catTag->SetVisible(false);
    BuildTemplateRows();
    rMsg = new TWTRichEdit(this);
    rMsg->SetParent(pMsg);
    rMsg->SetAlign(alClient);
    rMsg->WordWrap = true;
    rMsg->SetOnlyPlaneText(true);
    // A negative height gives the size of the characters themselves, without the extra leading a
    // positive one would include.
    rMsg->Font().SetHeight(-13);
    // Text and files dropped from other programs go into the task text.
    FDropPlainTextAndFiles = new TIPMRichEditCOMDrop(this);
    FDropPlainTextAndFiles->SetTarget(rMsg);
    if (TTasksServices *services = TTasksServices::Current(); services && services->BindTextDragHandlers)
        services->BindTextDragHandlers(rMsg);
}

// The sentence and the "..." button open the same period dialog. Their widths and lefts here are
// starting values: LayoutPeriodRow sets them again on each resize and after the sentence changes.
void TFormTaskNew::BuildTemplateRows()
{
    pAutoRun = TaskRowPanel(this, pMsg, alTop, kTemplateRowHeight);
    chAutoRun = Check(this, pAutoRun, QStringLiteral("Автозапуск"), 8, 5, 90);
    chAutoRun->OnClick = TNotifyEvent([this](TComponent *) { AutoRunClick(); });
    PPeriodCpt = TaskLabel(this, pAutoRun, QString(), 104, 6);
    // Automatic sizing must be off, since LayoutPeriodRow sets the width and measures the wrapped
    // height itself.
    PPeriodCpt->SetAutoSize(false);
    PPeriodCpt->WordWrap = true;
    PPeriodCpt->SetBounds(104, 6, 480, 16);
    PPeriodCpt->OnClick = TNotifyEvent([this](TComponent *) { PPeriodCptClick(); });
    sbChooseAutoPeriod = Button(this, pAutoRun, QStringLiteral("..."), 26);
    sbChooseAutoPeriod->SetBounds(590, 2, 26, 22);
    sbChooseAutoPeriod->OnClick = TNotifyEvent([this](TComponent *) { PPeriodCptClick(); });
    pCanCreatePars = TaskRowPanel(this, pMsg, alTop, kTemplateRowHeight);
    chCanCreatePars = Check(this, pCanCreatePars, QStringLiteral("Автоматически создавать пункты в задаче"), 8, 5, 300);
    chCanCreatePars->SetChecked(true);
}

// Buttons of both kinds of mode are made here, and SetTaskType shows those that fit. They are all
// created at left 0 and get their places in Resize.
void TFormTaskNew::BuildBottom()
{
    pBottom = TaskRowPanel(this, this, alBottom, kBottomHeight);
    TaskLabel(this, pBottom, QStringLiteral("* необязательно"), 8, 12);
    bOK = Button(this, pBottom, QStringLiteral("Создать"), kButtonWidth);
    bOK->Name = QStringLiteral("bOK");
    bOK->SetDefault(true);
    bOK->OnClick = TNotifyEvent([this](TComponent *) { bOKClick(); });
    bToDraft = Button(this, pBottom, QStringLiteral("В черновик"), kButtonWidth);
    bToDraft->OnClick = TNotifyEvent([this](TComponent *) { bToDraftClick(); });
    bSaveSkin = Button(this, pBottom, QStringLiteral("Сохранить шаблон"), kButtonWidth + 20);
    bSaveSkin->OnClick = TNotifyEvent([this](TComponent *) { bSaveSkinClick(); });
    bCancel = Button(this, pBottom, QStringLiteral("Отмена"), kButtonWidth);
    // Goes through Close, not straight to freeing, so that FormCloseQuery can ask about unsaved
    // input and FormClose can remove a temporary draft.
    bCancel->OnClick = TNotifyEvent([this](TComponent *) { Close(); });
    sbFiles = Button(this, pBottom, QStringLiteral("Файлы задачи"), kButtonWidth);
    sbFiles->OnClick = TNotifyEvent([this](TComponent *) { sbFilesClick(); });
}

// Centres the visible buttons and puts the files button right after them. At 96 dpi a task shows
// three buttons of 112 with gaps of 8, 360 in all; in a client width of 640 they start at 140, 260
// and 380, and the files button at 500.
void TFormTaskNew::Resize()
{
    TForm::Resize();
    // The constructor sets the form's bounds before BuildBottom, so a resize can come while there
    // is no row to place.
    if (!pBottom || !bCancel)
        return;
    const TScaled sc(PixelsPerInch());
    std::vector<TButton *> row;
    for (TButton *b : {bOK, bToDraft, bSaveSkin, bCancel})
        if (b->Visible())
            row.push_back(b);
    Integer width = 0;
    for (TButton *b : row)
        width += b->Width() + sc.px(kButtonGap);
    // The lower limit of 110 keeps the row clear of the "* необязательно" note at the left edge
    // when the window is narrow.
    Integer x = std::max<Integer>(sc.px(110), (pBottom->ClientWidth() - width) / 2);
    for (TButton *b : row) {
        b->SetLeft(x);
        x += b->Width() + sc.px(kButtonGap);
    }
    // The files button does not count in the centring. It is placed even when hidden, which does
    // no harm because it has no neighbour to its right.
    sbFiles->SetLeft(x);
    if (eSkinName)
        eSkinName->SetWidth(std::max<Integer>(sc.px(60), pSkinName->ClientWidth() - eSkinName->Left() - sc.px(8)));
    LayoutPeriodRow();
}

// Works from right to left: the button is placed first, the sentence gets the width that remains,
// and the height needed at that width sets the height of the row. It has to run again whenever the
// caption changes, not just on a resize.
void TFormTaskNew::LayoutPeriodRow()
{
    if (!pAutoRun || !PPeriodCpt || !sbChooseAutoPeriod)
        return;
    // The recurrence sentence takes the row up to its "..." button, in as many lines as it
    // needs; the row grows to hold them.
    const TScaled sc(PixelsPerInch());
    // The sentence keeps at least 100 pixels, even if the button then passes the right edge. With
    // a client width of 640 at 96 dpi the button goes to 640 - 26 - 6 = 608 and the sentence gets
    // 608 - 6 - 104 = 498.
    const Integer buttonLeft =
        std::max<Integer>(PPeriodCpt->Left() + sc.px(100), pAutoRun->ClientWidth() - sbChooseAutoPeriod->Width() - sc.px(6));
    sbChooseAutoPeriod->SetLeft(buttonLeft);
    const Integer width = buttonLeft - sc.px(6) - PPeriodCpt->Left();
    TRect r = Rect(0, 0, width, 0);
    TCanvas &c = PPeriodCpt->Canvas();
    // The canvas must carry the label's font, or the measured height would belong to other letters
    // than those drawn.
    c.Font().Assign(PPeriodCpt->Font());
    // DT_CALCRECT measures without drawing and writes the needed height into r. An empty caption
    // is measured as one space, so the label keeps the height of a line and can still be clicked.
    c.DrawText(PPeriodCpt->Caption().isEmpty() ? QStringLiteral(" ") : PPeriodCpt->Caption(), r,
               DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    PPeriodCpt->SetBounds(PPeriodCpt->Left(), PPeriodCpt->Top(), width, r.Height());
    // The row never drops below its one-line height of 26. Two lines of 16 pixels at top 6 give 6
    // + 32 + 4 = 42.
    pAutoRun->SetHeight(std::max<Integer>(sc.px(kTemplateRowHeight), PPeriodCpt->Top() + r.Height() + sc.px(4)));
}

// ---------------------------------------------------------------- set-up

void TFormTaskNew::Init(TBaseCatContainer *aContainer, Integer aCustomerID, Integer aExecutorID, Integer aTesterID)
{
    // A failure is shown to the user and goes no further, so the caller still has a form, with the
    // pickers as far as they were set up.
    try {
        FCatalogContainer = aContainer;
        // Must come before the selections, as the pickers have no catalogue until then. An ID of 0
        // in the calls below leaves its picker as it is.
        SetupPickers();
        SelectUser(catCustomer, aCustomerID);
        SelectUser(catExecutor, aExecutorID);
        SelectUser(catTester, aTesterID);
    } catch (...) {
        ShowExceptionMessage(QStringLiteral("TFormTaskNew.Init"), std::current_exception(), this, this,
                             QStringLiteral("Ошибка инициализации формы задачи"));
    }
}

// Without a container the pickers stay unattached. Settings are made before each LoadFromCatalog,
// which fills the picker from the catalogues allowed by then.
void TFormTaskNew::SetupPickers()
{
    if (!FCatalogContainer)
        return;
    for (TCatEdit *p : {catCustomer, catExecutor, catTester}) {
        p->SetCatalogContainer(FCatalogContainer);
        // Sections are allowed for finding people through them. A section left selected is not a
        // person: PickedUser gives 0 for it, and CheckCanSend asks the user to be more exact for
        // the customer and the executor.
        p->SetCataloguesAllowed(CatalogIDs({cidUsers, cidSections}));
        p->SetCataloguesDefault(CatalogIDs({cidUsers}));
        p->SetCataloguesShowBtn(TCatalogIDs());
        p->LoadFromCatalog();
    }
    // Each people picker offers the user himself in one click.
    Integer group = kChooseSelfGroup;
    // Customer, executor and tester get the group indexes 31, 32 and 33, so no two of these
    // buttons share a group.
    for (TCatEdit *p : {catCustomer, catExecutor, catTester})
        AddChooseSelfButton(p, CurrentUserID(), group++);
    CatGroupSpec->SetCatalogContainer(FCatalogContainer);
    CatGroupSpec->SetCataloguesAllowed(CatalogIDs({cidUsers, cidSections}));
    CatGroupSpec->SetCataloguesDefault(CatalogIDs({cidUsers}));
    CatGroupSpec->SetCataloguesShowBtn(TCatalogIDs());
    CatGroupSpec->ExHotElementsTypes.set(eheCurTrader).set(eheCurSection).set(eheCurOrg);
    // Spectators come from the task's organisation; a typed name is looked up there too
    // (the user's own organisation while the task has none yet).
    RestrictPickerToOrg(CatGroupSpec, [this] { return FSourceGrId; }, nullptr);
    // The organisation is worked out at lookup time, not here, because LoadFromTask and
    // IsGrIdCorrect may set FSourceGrId later. If neither the task nor the user has one, the
    // search runs with 0.
    CatGroupSpec->OnGetApproxIndex = [this](const QString &aText, bool aExactOnly, Integer &aIndex) {
        Integer org = FSourceGrId;
        if (org == 0)
            if (TUserElement *me = UserByID(CurrentUserID()); me && me->IsOrgDetected())
                org = me->TraderOrgID();
        aIndex = FindElementByName(CatGroupSpec->ElmList(), aText, aExactOnly, org);
    };
    CatGroupSpec->LoadFromCatalog();
    catCategories->SetCatalogContainer(FCatalogContainer);
    catCategories->SetCataloguesAllowed(CatalogIDs({cidTasksCategory}));
    catCategories->SetCataloguesDefault(CatalogIDs({cidTasksCategory}));
    catCategories->SetCataloguesShowBtn(TCatalogIDs());
    catCategories->LoadFromCatalog();
}

// An unknown ID or 0 changes nothing, so a picker is not cleared this way.
void TFormTaskNew::SelectUser(TCatEdit *aPicker, Integer aUserID)
{
    if (TUserElement *user = UserByID(aUserID))
        aPicker->SetSelectedElement(user);
}

// Gives 0 both for an empty picker and for a selected element that is not a user; CheckCanSend
// looks at SelectedElement as well to tell the two apart.
Integer TFormTaskNew::PickedUser(TCatEdit *aPicker) const
{
    auto *user = dynamic_cast<TUserElement *>(aPicker->SelectedElement());
    return user ? user->ElID() : 0;
}

// With aUsersOnly the result is plain IDs, such as "12,57", and other elements are left out.
// Without it each item carries its catalogue, such as "4:12" for element 12 of catalogue 4. An
// empty group gives an empty string.
QString TFormTaskNew::CheckedIDs(TCatGroup *aGroup, bool aUsersOnly) const
{
    QStringList out;
    for (Integer i = 0; i < aGroup->SelectedElements().Count(); ++i)
        if (TBaseElement *e = aGroup->SelectedElements().GetItemByIndex(i); e && (!aUsersOnly || dynamic_cast<TUserElement *>(e)))
            out << (aUsersOnly ? QString::number(e->ElID()) : QStringLiteral("%1:%2").arg(e->CatID()).arg(e->ElID()));
    return out.join(QLatin1Char(','));
}

// Switches the whole window between task and template mode; the same type again is ignored. Other
// methods depend on the result: LoadFromTask asks the pickers for their date type, Resize counts
// the visible buttons and bOKClick looks at the visibility of the par row.
void TFormTaskNew::SetTaskType(TNewTaskType aType)
{
    if (aType == FTaskType)
        return;
    FTaskType = aType;
    const bool skin = IsSkinTaskType(aType);
    sbFiles->SetVisible(!skin);
    bToDraft->SetVisible(!skin);
    bOK->SetVisible(!skin);
    bSaveSkin->SetVisible(skin);
    pAutoRun->SetVisible(skin);
    pCanCreatePars->SetVisible(skin);
    pSkinName->SetVisible(skin);
    // Both pickers pick dates for a task and durations for a template.
    SetupTaskReminderCmp(FStartTime, false, skin);
    SetupTaskReminderCmp(FEndTime, true, skin);
    HelpContext = skin ? RegisterHelpContext(QStringLiteral("::/4.Task_system/5.Shablon.htm"), QString(), false, 0, hftChm)
                       : RegisterHelpContext(QStringLiteral("::/4.Task_system/4.New_task.htm"),
                                             QStringLiteral("::/4.Task_system/Title_4.htm"), true, 0, hftChm);
    // Read from the source IDs at this moment, so SetSourceIDs has to come first for the two
    // editing captions to show the right number.
    const QString number = GetTaskNumberStr(static_cast<Integer>(FSourceSerID), FSourceNumID);
    switch (aType) {
    case nttNew: SetCaption(QStringLiteral("Новая задача")); break;
    case nttEditDraft: SetCaption(QStringLiteral("Черновик ") + number); break;
    case nttNewSkin: SetCaption(QStringLiteral("Новый шаблон")); break;
    case nttEditSkin: SetCaption(QStringLiteral("Редактирование шаблона ") + number); break;
    }
    // Called directly because another set of buttons is now visible while the size of the window
    // has not changed.
    Resize();
}

// Two zeros mean that no stored record stands behind the window. The caption is not refreshed
// here; the SetTaskType call that follows does that.
void TFormTaskNew::SetSourceIDs(Cardinal aSerID, Cardinal aNumID)
{
    FSourceSerID = aSerID;
    FSourceNumID = aNumID;
}

QString TFormTaskNew::TaskText() const
{
    QString text = rMsg->Text();
    // Existing pairs are first reduced to a single line feed, else the second replacement would
    // turn "\r\n" into "\r\r\n". So "a\r\nb\nc" comes out as "a\r\nb\r\nc".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

// A snapshot of the controls without the task text, which callers take from TaskText. The sending,
// the organisation check, the privacy question and the comparison at closing all read it, so a new
// control must be added here to count in them.
TTaskSendContent TFormTaskNew::Content() const
{
    TTaskSendContent c;
    c.TaskType = FTaskType;
    c.SaveType = FSaveType;
    c.SourceSerID = FSourceSerID;
    c.SourceNumID = FSourceNumID;
    c.SourceGrId = FSourceGrId;
    c.UserID = CurrentUserID();
    // The user's own GR_ID comes first; the organisation the catalogue links him to is used when
    // that is 0.
    if (TUserElement *me = UserByID(c.UserID))
        c.HomeGrId = me->GR_ID() != 0 ? me->GR_ID() : me->TraderOrgID();
    // Priorities count from 1 and list positions from 0. With nothing selected the index is -1,
    // which is raised to 0 and sent as 1; the third item is sent as 3. LoadFromTask does the
    // reverse.
    c.Priority = std::max<Integer>(0, cbePriority->ItemIndex()) + 1;
    c.CustomerID = PickedUser(catCustomer);
    c.ExecutorID = PickedUser(catExecutor);
    c.TesterID = PickedUser(catTester);
    c.Categories = CheckedIDs(catCategories, false);
    c.Spectators = CheckedIDs(CatGroupSpec, true);
    c.Keywords = catTag->Text();
    c.ExtendedRight = chExtendedRight->Checked();
    c.PrivateTask = chPrivateTask->Checked();
    c.AskDeadline = chAskDeadline->Checked();
    c.ParEdit = chExParEdit->Checked();
    c.ConstantTask = FchConstantTask->Checked();
    // A template fills SecForBegin and SecForEnd, a task or draft DateBegin and DateEnd. The
    // clamps turn negative picker values into 0 and keep the 64-bit ones within the narrower
    // fields; a duration of two hours goes out as 7200.
    if (IsSkinTaskType(FTaskType)) {
        // A template's pickers hold the seconds from a task's making.
        c.SecForBegin = static_cast<Integer>(std::clamp<Int64>(FStartTime->DateRemind(), 0, INT32_MAX));
        c.SecForEnd = static_cast<Integer>(std::clamp<Int64>(FEndTime->DateRemind(), 0, INT32_MAX));
    } else {
        c.DateBegin = static_cast<Cardinal>(std::clamp<Int64>(FStartTime->DateRemindGMT(), 0, UINT32_MAX));
        // While the executor is to name the deadline, the end date is sent as 0, even if the
        // disabled picker still holds a date.
        c.DateEnd = c.AskDeadline ? 0 : static_cast<Cardinal>(std::clamp<Int64>(FEndTime->DateRemindGMT(), 0, UINT32_MAX));
    }
    c.SkinName = eSkinName->Text();
    c.CreatePars = chCanCreatePars->Checked();
    c.PeriodAllow = chAutoRun->Checked();
    c.PeriodParams = FPeriodValue;
    return c;
}

// Keeps the state that counts as unchanged; FormCloseQuery compares against it. Call it after
// loading is complete, or the loaded values themselves would look like edits.
void TFormTaskNew::TakeSourceContent()
{
    FSourceContent = GetSourceContent(Content(), TaskText());
    FHasSourceContent = true;
}

// Fills the controls in two steps: people, rights and priority from the record, then text,
// keywords, dates and template settings from the root XML. SetTaskType must have run, because the
// date type of the pickers and the template name depend on it.
void TFormTaskNew::LoadFromTask(const TTaskMsg &aTask)
{
    FSourceGrId = aTask.GrID;
    SelectUser(catCustomer, aTask.CustomerID);
    SelectUser(catExecutor, aTask.ExecutorID);
    SelectUser(catTester, aTask.TesterID);
    // The rights are separate bits: 1 extended rights, 2 private, 4 executor names the deadline, 8
    // participants manage pars. A value of 9 ticks the first and the last box.
    chExtendedRight->SetChecked(aTask.RightValue & 1);
    chPrivateTask->SetChecked(aTask.RightValue & 2);
    chAskDeadline->SetChecked(aTask.RightValue & 4);
    chExParEdit->SetChecked(aTask.RightValue & 8);
    // A stored value outside 1 to 3 is moved to the nearest end: 0 selects the first item and 7
    // the third.
    cbePriority->SetItemIndex(std::clamp<Integer>(aTask.Priority, 1, 3) - 1);
    TControlTasks *tasks = ControlTasks();
    if (!tasks)
        return;
    TXMLTaskMsg xml;
    try {
        xml.LoadFromStr(tasks->LoadTaskRootXML(aTask.SerID, aTask.NumID));
    } catch (...) {
        LogException(QStringLiteral("TFormTaskNew.LoadFromTask ") + TaskMsgToLogStr(&aTask) + QStringLiteral(" before xml except="),
                     std::current_exception());
        // The record's part stays in the window, while the fields that come from the XML keep what
        // they had.
        return;
    }
    if (IsSkinTaskType(FTaskType))
        eSkinName->SetText(aTask.Subject);
    QString text = xml.Msg();
    // The editor is given plain line feeds; TaskText puts the "\r\n" pairs back when the text is
    // read.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    rMsg->SetText(text);
    catTag->SetText(xml.Keywords());
    // The XML date wins when its tag is present, even if it is 0; the record's date is used just
    // when the tag is missing.
    const Cardinal begin = xml.Has(xtt_date_begin) ? static_cast<Cardinal>(xml.DateBegin()) : aTask.DateBegin;
    const Cardinal end = xml.Has(xtt_date_end) ? static_cast<Cardinal>(xml.DateEnd()) : aTask.DateEnd;
    // A template keeps its dates as seconds from a task's making: its own pickers show them
    // so, a task made of it counts them from now.
    const auto load = [&xml](TReminderCmp *aPicker, TXMLTaskTag aSecFor, Integer aSeconds, Cardinal aDate) {
        // For a stored 3600 an interval picker shows 3600 and a date picker the time now plus 3600
        // seconds. Without that tag the interval becomes 0, and a date picker takes the stored
        // date, or 0 if that is empty or marks a constant task.
        if (aPicker->ChooseDateType() == cdtInterval)
            aPicker->SetDateRemind(xml.Has(aSecFor) ? std::max<Integer>(0, aSeconds) : 0);
        else if (xml.Has(aSecFor))
            aPicker->SetDateRemindGMT(aSeconds > 0 ? GetUTCUnixNow() + aSeconds : 0);
        else
            aPicker->SetDateRemindGMT(aDate != 0 && !IsConstantDate(aDate) ? aDate : 0);
    };
    load(FStartTime, xtt_secfor_begin, xml.SecForBegin(), begin);
    load(FEndTime, xtt_secfor_end, xml.SecForEnd(), end);
    // A constant task has no flag of its own here: it is recognised by a special end date, which
    // the pickers above were given as 0 instead of a real day.
    FchConstantTask->SetChecked(IsConstantDate(end));
    if (xml.Has(xtt_create_pars))
        chCanCreatePars->SetChecked(xml.SkinAutoCreatePars());
    FPeriodValue = xml.SkinPeriodParams();
    // The handler is taken off while the box is set, because ticking it would run AutoRunClick and
    // open the period dialog during loading.
    chAutoRun->OnClick = nullptr;
    // A template may hold a period that is switched off: the sentence is then shown and the box
    // stays clear.
    chAutoRun->SetChecked(!FPeriodValue.isEmpty() && xml.SkinAllowPeriodCreate());
    chAutoRun->OnClick = TNotifyEvent([this](TComponent *) { AutoRunClick(); });
    PPeriodCpt->SetCaption(FPeriodValue.isEmpty() ? QString() : GetPeriodTaskText(FPeriodValue, 0));
    PPeriodCpt->Hint = PPeriodCpt->Caption();
    LayoutPeriodRow();
}

// ---------------------------------------------------------------- handlers

void TFormTaskNew::ConstantChanged()
{
    // The end picker depends on two boxes, so this method and AskDeadlineChanged both test the
    // two. Clearing the constant mark therefore does not enable the end date while the executor is
    // still to name it.
    const bool on = FchConstantTask->Checked();
    gCheckPoint->SetEnabled(!on);
    FStartTime->SetEnabled(!on);
    FEndTime->SetEnabled(!on && !chAskDeadline->Checked());
    chAskDeadline->SetEnabled(!on);
}

void TFormTaskNew::AskDeadlineChanged()
{
    FEndTime->SetEnabled(!chAskDeadline->Checked() && !FchConstantTask->Checked());
}

void TFormTaskNew::AutoRunClick()
{
    // Unticking does not forget the period: FPeriodValue stays, and Content sends it with
    // PeriodAllow false.
    if (chAutoRun->Checked())
        PPeriodCptClick();
}

void TFormTaskNew::PPeriodCptClick()
{
    QString text;
    // On cancel the stored period, the sentence and the box stay as they were, because the dialog
    // writes its results on OK alone.
    if (EditPeriodDialog(FPeriodValue, text) != mrOk)
        return;
    PPeriodCpt->SetCaption(text);
    PPeriodCpt->Hint = text;
    LayoutPeriodRow();
    // Detached for the same reason as in LoadFromTask; here the box would open the dialog a second
    // time right after OK.
    chAutoRun->OnClick = nullptr;
    chAutoRun->SetChecked(!FPeriodValue.isEmpty());
    chAutoRun->OnClick = TNotifyEvent([this](TComponent *) { AutoRunClick(); });
}

TModalResult TFormTaskNew::EditPeriodDialog(QString &aPeriod, QString &aText)
{
    // The leading :: is needed, because inside the class the member's own name hides the free
    // function.
    return ::EditPeriodDialog(this, aPeriod, aText);
}

// Shows the period frame in a modal dialog. aPeriod is the starting value and, after mrOk, the new
// one; aText then receives the sentence for it. On any other result neither is touched.
TModalResult EditPeriodDialog(TComponent *aOwner, QString &aPeriod, QString &aText)
{
    TForm dialog(aOwner);
    dialog.SetCaption(QStringLiteral("Автозапуск..."));
    dialog.SetBorderStyle(bsDialog);
    auto *frame = new TFramePeriodTask(&dialog);
    frame->SetParent(&dialog);
    frame->SetLeft(6);
    frame->SetTop(6);
    frame->InitFrame(&dialog);
    frame->LoadFromString(aPeriod);
    const Integer width = frame->Width() + 12;
    dialog.SetBounds(0, 0, width, frame->Height() + 45 + 12);
    auto *ok = Button(&dialog, &dialog, QStringLiteral("OK"), 70);
    auto *cancel = Button(&dialog, &dialog, QStringLiteral("Отмена"), 70);
    // The two buttons of 70 stand around the middle, from -74 to -4 and from 4 to 74, which leaves
    // a gap of 8 between them.
    ok->SetBounds(width / 2 - 74, frame->Top() + frame->Height() + 8, 70, 25);
    cancel->SetBounds(width / 2 + 4, ok->Top(), 70, 25);
    cancel->ModalResult = mrCancel;
    ok->SetDefault(true);
    // OK has no ModalResult of its own, unlike Cancel, since the input must pass CheckParams
    // first; a non-zero result shows the error and keeps the dialog open. Holding the dialog by
    // reference is fine here, as the handler lives no longer than the dialog.
    ok->OnClick = TNotifyEvent([frame, &dialog](TComponent *) {
        TPeriodTypeSet type;
        frame->GetActiveType(type);
        QString error;
        Integer month = 0, weekdays = 0, np = 0, n = 0;
        if (frame->CheckParams(type.Type, error, month, weekdays, np, n) != 0)
            frame->ShowErrorMessage(error);
        else
            dialog.SetModalResult(mrOk);
    });
    Integer left = 0, top = 0;
    CenterInWorkArea(dialog.Width(), dialog.Height(), left, top);
    dialog.SetBounds(left, top, dialog.Width(), dialog.Height());
    const TModalResult result = dialog.ShowModal();
    if (result == mrOk)
        aPeriod = frame->GetCurrentStateAsStr(aText);
    return result;
}

// Blocks a second sending while an answer is awaited. Cancel stays enabled, and FormCloseQuery
// lets the window go without a question in this state.
void TFormTaskNew::SetSending(bool aValue)
{
    FSending = aValue;
    for (TButton *b : {bOK, bToDraft, bSaveSkin, sbFiles})
        b->SetEnabled(!aValue);
}

void TFormTaskNew::Tell(const QString &aText, bool aError)
{
    ShowMessageDlgEx(this, aText, aError ? mtError : mtWarning, mbOKOnly, false, false);
}

bool TFormTaskNew::IsOnline() const
{
    TControlTasks *tasks = ControlTasks();
    return tasks && tasks->Session() && tasks->Session()->IsOnline();
}

// An empty string means that saving is allowed. That is also the result when there is no source
// record or it is not in the local store. A draft can be changed by its sender; a template by its
// sender or by someone with the customer's rights.
QString TFormTaskNew::CheckRightForSave() const
{
    TControlTasks *tasks = ControlTasks();
    if (!tasks || (FSourceSerID == 0 && FSourceNumID == 0))
        return QString();
    const TTaskMsg *task = tasks->Tasks().GetTaskByID(static_cast<Integer>(FSourceSerID), FSourceNumID);
    if (!task)
        return QString();
    if (FTaskType == nttEditDraft && task->SenderID != tasks->CurrentUserID())
        return QStringLiteral("У Вас нет прав редактировать чужой черновик");
    if (FTaskType == nttEditSkin) {
        TTaskRightsContext context;
        context.UserID = tasks->CurrentUserID();
        const Word rights = GetTaskRights(*task, context);
        if (!(rights & hpRightLikeCustomer) && task->SenderID != tasks->CurrentUserID())
            return QStringLiteral("У Вас нет прав редактировать шаблон");
    }
    return QString();
}

// Besides checking, this settles FSourceGrId, which Content and the group of pars then carry. It
// must therefore run before the task is put together for creation, and bOKClick gets this through
// CheckCanSend.
bool TFormTaskNew::IsGrIdCorrect(QString &aMsg)
{
    TUserElement *me = UserByID(CurrentUserID());
    if (!me) {
        aMsg = QStringLiteral("Не задан текущий пользователь");
        return false;
    }
    const TTaskSendContent c = Content();
    // The user himself is checked too, even if he has no role in the task. Empty roles add 0,
    // which UserByID turns into nullptr and the loop passes over.
    std::vector<Integer> people{me->ElID(), c.CustomerID, c.TesterID, c.ExecutorID};
    for (const QString &id : c.Spectators.split(QLatin1Char(','), Qt::SkipEmptyParts))
        people.push_back(id.toInt());
    // The task's organisation, else the user's own as the catalogue links him to it.
    const Integer org = FSourceGrId != 0 ? FSourceGrId : (me->IsOrgDetected() ? me->TraderOrgID() : 0);
    if (org == 0) {
        // No organisation known to check against: the message names the home one, and the
        // server decides.
        Log(QStringLiteral("TFormTaskNew.IsGrIdCorrect !У текущего пользователя нет организации!"));
        return true;
    }
    for (Integer id : people) {
        TUserElement *user = UserByID(id);
        if (user && !user->IsInOrg(org)) {
            aMsg = QStringLiteral("Внимание! Все участники должны иметь общую организацию\r\nОрганизация=%1\r\n%2(%3) не в организации %1")
                       .arg(org)
                       .arg(GetElementViewName(user))
                       .arg(id);
            Log(QStringLiteral("TFormTaskNew.IsGrIdCorrect ") + aMsg);
            return false;
        }
    }
    // Reached when no known participant is outside the organisation. From now on the spectators'
    // picker is limited to it as well, since its filter reads this field.
    FSourceGrId = org;
    return true;
}

// Returns the first problem as text for the user, or an empty string, and puts the focus on the
// field to correct where there is one. The connection is tested last, so mistakes in the input are
// reported even when offline.
QString TFormTaskNew::CheckCanSend()
{
    QString msg;
    if (!IsGrIdCorrect(msg))
        return msg;
    if (IsBBCodeTextBlank(TaskText())) {
        rMsg->SetFocus();
        return kNoText;
    }
    const Integer me = CurrentUserID();
    const struct
    {
        TCatEdit *Picker;
        const char16_t *Missing;
        const char16_t *NotUser;
    } who[] = {{catCustomer, u"Не указан заказчик задачи", u"Уточните заказчика задачи"},
               {catExecutor, u"Не указан исполнитель задачи", u"Уточните исполнителя задачи"}};
    for (const auto &w : who) {
        // Two cases share this branch: nothing selected gives the "not set" message, while a
        // selected element that is no user, such as a section, gives the one asking to be more
        // exact.
        if (!w.Picker->SelectedElement() || PickedUser(w.Picker) == 0) {
            if (w.Picker->Visible())
                w.Picker->Edit()->SetFocus();
            return QString::fromUtf16(w.Picker->SelectedElement() ? w.NotUser : w.Missing);
        }
    }
    if (chAskDeadline->Checked() && PickedUser(catExecutor) == me) {
        catExecutor->Edit()->SetFocus();
        return QStringLiteral("Исполнитель должен указать срок выполнения? Но это же Вы");
    }
    if (!IsOnline())
        return kOffline;
    return QString();
}

// Offers privacy when nobody else takes part: customer and executor are the user, the tester is
// the user or empty, and the spectators are none or just him. The result is true for either
// answer, so a "no" does not stop the sending.
bool TFormTaskNew::AskPrivate()
{
    const TTaskSendContent c = Content();
    const Integer me = c.UserID;
    const auto meOrNone = [me](Integer aID) { return aID == 0 || aID == me; };
    const QStringList spectators = c.Spectators.split(QLatin1Char(','), Qt::SkipEmptyParts);
    const bool alone = c.CustomerID == me && c.ExecutorID == me && meOrNone(c.TesterID) &&
                       (spectators.isEmpty() || spectators == QStringList{QString::number(me)});
    if (alone && !chPrivateTask->Checked() &&
        ShowMessageDlgEx(this, QStringLiteral("Хотите сделать задачу приватной?"), mtConfirmation, mbYesNo, false,
                         false) == mrYes)
        chPrivateTask->SetChecked(true);
    return true;
}

// Splits the text into a head and pars. False means stop: the user cancelled, or nothing but pars
// was written. True with an empty aPars means send the whole text as it is; true with pars means
// aText now holds the head alone.
bool TFormTaskNew::TakePars(bool aAsk, TParsArr &aPars, QString &aText)
{
    aText = TaskText();
    QString head;
    bool changed = false;
    if (ParseTextToPars(aText, aPars, head, nullptr, changed) == 0)
        return true;
    if (aAsk) {
        const TModalResult answer =
            ShowMessageDlgEx(this, MakeParsQuestion(aPars, changed), mtConfirmation, mbYesNoCancel, false, false);
        if (answer == mrCancel)
            return false;
        if (answer != mrYes) {
            // The user wants one undivided text: the parsed pars are dropped, and aText still
            // holds the full text because the head has not replaced it yet.
            aPars.clear();
            return true;
        }
    }
    if (IsBBCodeTextBlank(head)) {
        Tell(kNoText);
        return false;
    }
    aText = head;
    return true;
}

bool TFormTaskNew::ConfirmKeywords()
{
    if (!FCatalogContainer || catTag->Text().trimmed().isEmpty())
        return true;
    TListsOfElements lists(FCatalogContainer->CatalogClient());
    // GetNewCount works on this copy, so the keywords in the field stay as typed; the question
    // shows the copy after the call.
    QString fresh = catTag->Text();
    if (GetNewCount(&lists, fresh, QStringLiteral(",\r\n")) == 0)
        return true;
    return ShowMessageDlgEx(this, QStringLiteral("Будут добавлены ключевые слова:\r\n") + fresh, mtConfirmation,
                            mbOKCancel, false, false) == mrOk;
}

void TFormTaskNew::bOKClick()
{
    // From here on FormClose no longer deletes a draft that was saved just to open its files.
    FDeleteIfNotSaved = false;
    // Must be set before QueueGroup, which reads it through Content; the other two saving handlers
    // do the same with their own type.
    FSaveType = sttCreate;
    const QString problem = CheckCanSend();
    if (!problem.isEmpty()) {
        Tell(problem);
        return;
    }
    // The row is hidden for a task or draft, and the user is then asked about found pars. When it
    // is shown, its box decides without a question.
    const bool parRow = pCanCreatePars->Visible();
    const bool wantPars = !parRow || chCanCreatePars->Checked();
    AskPrivate();
    TParsArr pars;
    QString text = TaskText();
    if (wantPars && !TakePars(!parRow, pars, text))
        return;
    if (!ConfirmKeywords())
        return;
    std::shared_ptr<TGroupOfJobs> group;
    if (!pars.empty()) {
        auto parsGroup = std::make_shared<TSendParsGroupJob>();
        parsGroup->ParsArr = pars;
        parsGroup->FGrId = FSourceGrId;
        parsGroup->UserID = static_cast<Cardinal>(CurrentUserID());
        // A draft already has its numbers, so the group is told under which root task to put the
        // pars.
        if (FTaskType == nttEditDraft) {
            parsGroup->RootSerID = FSourceSerID;
            parsGroup->RootNumID = FSourceNumID;
        }
        group = parsGroup;
    } else {
        group = std::make_shared<TGroupOfJobs>();
    }
    QueueGroup(group, text);
}

// A draft needs the right to save and a connection, nothing more: missing people or an empty text
// are accepted, and possible pars stay in the text.
void TFormTaskNew::bToDraftClick()
{
    FSaveType = sttToDraft;
    const QString right = CheckRightForSave();
    if (!right.isEmpty()) {
        Tell(right);
        return;
    }
    if (!IsOnline()) {
        Tell(kOffline);
        return;
    }
    QueueGroup(std::make_shared<TGroupOfJobs>(), TaskText());
}

void TFormTaskNew::bSaveSkinClick()
{
    FSaveType = sttSkin;
    QString problem = CheckRightForSave();
    if (problem.isEmpty() && !IsOnline())
        problem = kOffline;
    if (problem.isEmpty() && eSkinName->Text().trimmed().isEmpty()) {
        eSkinName->SetFocus();
        problem = QStringLiteral("Укажите название шаблона");
    }
    // A template that starts by itself has to be complete, so it must pass the same checks as a
    // task being created. One started by hand may lack people or text.
    if (problem.isEmpty() && chAutoRun->Checked())
        problem = IsBBCodeTextBlank(TaskText()) ? kNoText : CheckCanSend();
    if (!problem.isEmpty()) {
        Tell(problem);
        return;
    }
    QueueGroup(std::make_shared<TGroupOfJobs>(), TaskText());
}

// The common end of all three saving ways: build the jobs, store the task, hand the group to the
// session. A failure before the handover is told to the user and leaves the window open with its
// input.
void TFormTaskNew::QueueGroup(const std::shared_ptr<TGroupOfJobs> &aGroup, const QString &aText)
{
    QString error;
    if (!FillSendJob(*aGroup, error, aText, Content())) {
        Tell(error, true);
        return;
    }
    // The window can be closed while the answer is on its way. The task store handles the answer
    // in either case; the reference decides whether the form may be touched.
    const TLifetime::TRef alive = FLifetime.Ref();
    aGroup->OnJobDone = TJobNotifyEvent([this, alive](const TIdJobPtr &aJob) {
        if (TControlTasks *tasks = ControlTasks())
            tasks->OnTaskJobDone(aJob);
        if (alive.IsOpen())
            SendDone(aJob);
    });
    TControlTasks *tasks = ControlTasks();
    if (aGroup->Count() == 0 || !tasks || !tasks->Session()) {
        Tell(kOffline);
        return;
    }
    // The task is kept in the store before it goes: were the program to end before the
    // answer, the server's copy is known as this send's task and stored once.
    const auto first = std::dynamic_pointer_cast<TSIPMJob>(aGroup->GetJobByIndex(0));
    // A result of 0, also used when the first job is of another kind, stops the sending, so
    // nothing goes out without a stored copy.
    const Integer kept = first ? tasks->KeepTaskSend(first->Content) : 0;
    if (kept == 0) {
        Tell(QStringLiteral("Ошибка записи задачи"), true);
        return;
    }
    // Switched on before AddJob, so that an answer handled during that call would not have its
    // SetSending(false) overwritten afterwards.
    SetSending(true);
    if (!tasks->Session()->AddJob(aGroup)) {
        // The session did not take the group, so the copy kept for it is withdrawn; otherwise it
        // would wait for an answer that cannot come.
        tasks->ForgetTaskSend(kept);
        SetSending(false);
        Tell(kOffline);
        return;
    }
    Log(QStringLiteral("TFormTaskNew: task handed over"));
}

void TFormTaskNew::SendDone(const TIdJobPtr &aJob)
{
    try {
        const TTaskSendAnswer answer = ReadTaskSendAnswer(aJob, Content(), FPostponeOpenPublicFiles);
        TControlTasks *tasks = ControlTasks();
        if (answer.Record && tasks)
            tasks->AddCreatedTaskID(answer.RecordSerID, answer.RecordNumID);
        // Cleared after the answer was read, since ReadTaskSendAnswer needs it to know that the
        // folder was asked for; a later save must not open the folder again.
        FPostponeOpenPublicFiles = false;
        // The new task was saved as a draft to get a number for its folder. The window becomes
        // that draft: IDs first for the caption, then the type, then the saved content as the new
        // unchanged state. The final sbFilesClick now finds a draft and opens the folder.
        if (answer.OpenFolder) {
            SetSourceIDs(answer.DraftSerID, answer.DraftNumID);
            SetTaskType(nttEditDraft);
            TakeSourceContent();
            // The user asked for the files, not for a draft, so closing without a further save
            // removes it again.
            FDeleteIfNotSaved = true;
            SetSending(false);
            sbFilesClick();
            return;
        }
        if (!answer.Message.isEmpty())
            Tell(answer.Message, true);
        if (answer.Close) {
            // Set before Close, because FormCloseQuery then asks nothing and FormClose keeps the
            // draft.
            FSended = true;
            Close();
        } else {
            SetSending(false);
        }
    } catch (...) {
        LogException(QStringLiteral("TFormTaskNew.WMUIPM_SENDED "), std::current_exception());
        // Without this the buttons would stay disabled and the user could not try again.
        SetSending(false);
    }
}

// Builds the address from a catalogue setting. An empty string stands for a missing setting, a
// refused address and an exception alike, and bEditClick shows one message for them.
QString TFormTaskNew::GetUrlEditCategory() const
{
    try {
        TBaseCatalogClient *client = FCatalogContainer ? FCatalogContainer->CatalogClient() : nullptr;
        QString url = client ? GetSettingsTagValue(client, QStringLiteral("REALTY_URLS"),
                                                   QStringLiteral("edit_task_category_url"), QString())
                                   .trimmed()
                             : QString();
        if (url.isEmpty())
            return {};
        // Both marks are filled in before the address is parsed, so the check below sees exactly
        // what would be opened.
        url.replace(QLatin1String("__ID__"), QString::number(CurrentUserID()), Qt::CaseInsensitive);
        url.replace(QLatin1String("__SESSION_ID__"), QString::number(GetWebSessionID()), Qt::CaseInsensitive);
        // The address carries the web session: only over https to a named host, no user part.
        const QUrl parsed(url, QUrl::StrictMode);
        if (!parsed.isValid() || parsed.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
            parsed.host().isEmpty() || !parsed.userInfo().isEmpty()) {
            Log(QStringLiteral("TFormTaskNew.GetUrlEditCategory: the address is not an https one, not opened"));
            return {};
        }
        return url;
    } catch (...) {
        LogException(QStringLiteral("TFormTaskNew.GetUrlEditCategory"), std::current_exception());
        return {};
    }
}

void TFormTaskNew::bEditClick()
{
    const QString url = GetUrlEditCategory();
    if (url.isEmpty() || !OpenLink(url))
        Tell(QStringLiteral("Ошибка редактирования задачи"), true);
}

// A folder belongs to a task number, which a new task does not have yet. It is therefore saved as
// a draft first, and SendDone calls this method again once the number is known.
void TFormTaskNew::sbFilesClick()
{
    const bool known = FSourceSerID != 0 || FSourceNumID != 0;
    if (FTaskType == nttNew) {
        FPostponeOpenPublicFiles = true;
        bToDraftClick();
        // If nothing is being sent, the draft was refused by a check, and the wish to open the
        // folder must not carry over to a later save. Otherwise SendDone clears the flag.
        if (!FSending)
            FPostponeOpenPublicFiles = false;
        return;
    }
    TTasksServices *services = TTasksServices::Current();
    if (FTaskType == nttEditDraft && known && services && services->OpenTaskFolder) {
        services->OpenTaskFolder(GetTaskNumberStr(static_cast<Integer>(FSourceSerID), FSourceNumID));
        return;
    }
    // Reached when there is no number or no service to open a folder, so the button could do
    // nothing here.
    sbFiles->SetVisible(false);
}

// Closes without a question when the task was sent or is being sent, when the text is blank, when
// the user could not save anyway, and when the content equals the one kept by TakeSourceContent.
void TFormTaskNew::FormCloseQuery(TComponent *, bool &aCanClose)
{
    aCanClose = true;
    if (FSended || FSending || IsBBCodeTextBlank(TaskText()) || !CheckRightForSave().isEmpty())
        return;
    if (FHasSourceContent && GetSourceContent(Content(), TaskText()) == FSourceContent)
        return;
    // The form may be minimised or behind others when closing starts, so it is brought up for the
    // user to see what the question is about.
    GoOnTop();
    aCanClose = ShowMessageDlgEx(this, QStringLiteral("Данные будут утеряны. Закрыть форму?"), mtConfirmation, mbYesNo,
                                 false, false) == mrYes;
}

void TFormTaskNew::FormClose(TComponent *, TCloseAction &aAction)
{
    // The form frees itself after closing, so pointers returned by the opening functions are valid
    // only until then.
    aAction = caFree;
    // Applies to a draft made just for its files and not saved since. The request does not need
    // the form to live on, as SendDeleteTaskDraft keeps no reference to it.
    if (FDeleteIfNotSaved && FTaskType == nttEditDraft && !FSended && (FSourceSerID != 0 || FSourceNumID != 0))
        SendDeleteTaskDraft(FSourceSerID, FSourceNumID);
}

void TFormTaskNew::GoOnTop()
{
    if (!Visible())
        Show();
    if (WindowState() == wsMinimized)
        SetWindowState(wsNormal);
    if (QWidget *w = Widget()) {
        w->raise();
        w->activateWindow();
    }
}

// ---------------------------------------------------------------- opening

std::vector<TFormTaskNew *> TaskNewForms()
{
    std::vector<TFormTaskNew *> out;
    for (TCustomForm *f : Screen().Forms())
        if (auto *t = dynamic_cast<TFormTaskNew *>(f))
            out.push_back(t);
    return out;
}

// Opens an empty window with the current user as customer and no executor or tester. It has no
// owner and is freed by its own closing, not by the caller.
TFormTaskNew *OpenNewTaskForm(TBaseCatContainer *aContainer, bool aTemplate)
{
    auto *form = new TFormTaskNew(nullptr);
    const Integer me = CurrentUserID();
    form->Init(aContainer, me, 0, 0);
    form->SetTaskType(aTemplate ? nttNewSkin : nttNew);
    form->Show();
    return form;
}

// Gives nullptr for a missing task, for a state other than draft or template, and after a failure.
// The returned form may be one that was already open.
TFormTaskNew *OpenEditTaskForm(TBaseCatContainer *aContainer, TTaskMsg *aTask)
{
    if (!aTask || (aTask->State != TASK_STATE_DRAFT && aTask->State != TASK_STATE_SKIN))
        return nullptr;
    // One window per record: a second one on the same numbers could overwrite the first one's
    // changes, so the open one is brought to the front.
    for (TFormTaskNew *f : TaskNewForms())
        if (f->SourceSerID() == static_cast<Cardinal>(aTask->SerID) && f->SourceNumID() == aTask->NumID) {
            f->GoOnTop();
            return f;
        }
    TFormTaskNew *form = nullptr;
    try {
        TControlTasks *tasks = ControlTasks();
        // Opening a template counts as reading it. The read mark is passed on just when
        // SetTaskIsNew reports success.
        if (aTask->State == TASK_STATE_SKIN && aTask->IsNew && tasks && tasks->SetTaskIsNew(aTask, false, true))
            tasks->MarkTaskRead(aTask->SerID, aTask->NumID, aTask->DateModify);
        form = new TFormTaskNew(nullptr);
        // Zeros leave the people empty, so that no default user remains where the record names
        // nobody.
        form->Init(aContainer, 0, 0, 0);
        form->SetSourceIDs(static_cast<Cardinal>(aTask->SerID), aTask->NumID);
        form->SetTaskType(aTask->State == TASK_STATE_DRAFT ? nttEditDraft : nttEditSkin);
        form->LoadFromTask(*aTask);
        form->TakeSourceContent();
        form->Show();
    } catch (...) {
        // The form is not shown to the end yet and nobody else holds it; deleting is also right
        // when its creation failed, as the pointer is then still null.
        delete form;
        ShowExceptionMessage(QStringLiteral("CreateEditTaskNotDone for ") + TaskMsgToLogStr(aTask),
                             std::current_exception(), nullptr, nullptr, QStringLiteral("Ошибка создания задачи"));
        return nullptr;
    }
    return form;
}

// True means that the session took the request, not that the draft is gone; the answer goes to the
// task store. The callback captures nothing, so it may run after the window that asked is freed.
bool SendDeleteTaskDraft(Cardinal aSerID, Cardinal aNumID)
{
    TControlTasks *tasks = ControlTasks();
    if (!tasks || !tasks->Session())
        return false;
    TXMLTaskMsg xml;
    xml.SetState(TASK_STATE_DRAFT);
    auto group = std::make_shared<TGroupOfJobs>(TJobNotifyEvent([](const TIdJobPtr &aJob) {
        if (TControlTasks *t = ControlTasks())
            t->OnTaskJobDone(aJob);
    }));
    const QByteArray content = MakeTaskMsgBuffer(static_cast<Integer>(aSerID), static_cast<Integer>(aNumID), 0,
                                                 QString(), xml.GetXMLContent(), tqtDeleteDraft);
    auto job = std::make_shared<TSIPMJob>(nullptr, 0, 0, TASK_MSG_TYPE, static_cast<Cardinal>(tasks->CurrentUserID()),
                                          content, 2147483647u);
    job->Description = QStringLiteral("deldraft");
    group->AddJob(job);
    return tasks->Session()->AddJob(group);
}
