/*
 * Runs the window that shows a task's correspondence, with one active task and, when the tab mode
 * is on, further tasks in tabs. setActiveTab is where the window changes task: it swaps the view,
 * the header and the composer's draft together, while FSwitching keeps the tab control's own
 * events from calling back in. A command goes from a menu, the stage bar, the view or the composer
 * to a builder that fills a TXMLTaskMsg, and from there to the TTaskChangeSender kept for that
 * task. Changes come back through TaskListChanged, which reloads the header and the view or gives
 * the window up when its task records are gone. The free functions at the end find or create
 * windows; a new one needs InitForm before it is shown.
 */
#include "ZUD/Tasks/FormTaskTyping.h"

#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/FormAddOns.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/SyncBlinker.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/RichView/RFHelpers.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFStatic.h"
#include "SDK/ui/Clipboard.h"
#include "SDK/Windows/MsgSearch.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskChangeRights.h"
#include "ZUD/Tasks/Data/TaskChangeSend.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TaskOneMsg.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"
#include "ZUD/Tasks/FormTaskEdit.h"
#include "ZUD/Tasks/FormTaskNew.h"
#include "ZUD/Tasks/MonsterTaskView.h"
#include "ZUD/Tasks/TaskHeaderItems.h"
#include "ZUD/Tasks/TaskMsgItems.h"
#include "ZUD/Tasks/TaskMsgTabs.h"
#include "ZUD/Tasks/TaskStageBar.h"
#include "ZUD/Tasks/TaskInformers.h"
#include "ZUD/Tasks/TasksServices.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/FeatureActions.h"
#include "ZUD/UIServices/InlineComposer.h"
#include "ZUD/UIServices/PlainComposer.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "platform/DateTime.h"
#include "platform/Messages.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

#include <QDateTime>
#include <QGuiApplication>

#include <algorithm>
#include <exception>
#include <memory>
#include <set>

namespace {

// The signed-in user, as the task controller knows him (0 without one).
Integer TypingUserID()
{
    TControlTasks *tasks = ControlTasks();
    return tasks ? tasks->CurrentUserID() : 0;
}

// Half of the key under which the composer keeps a task's draft; the other half is the element
// from ElementOf. BindComposer, UpdateTabDraftMark and DraftsOfObjectsChanged must use the same
// value, or the tabs' draft marks stop matching the drafts.
constexpr Integer kEditorTypeTask = 5;
constexpr Integer kStatusImageSize = 18;


TTasksServices *Services() { return TTasksServices::Current(); }

// Falls back to the number when there is no catalogue or no such user, so an unknown id 17 reads
// "17" and the result is not blank for want of a user. It is also passed as a plain function to
// the par and executor builders, so its signature matters to them.
QString UserViewName(Integer aID)
{
    TCatalogUsers *users = UsersCatalog();
    TUserElement *user = users ? users->GetTraderByID(aID) : nullptr;
    return user ? user->GetViewName() : QString::number(aID);
}

QString DateText(Cardinal aTime)
{
    // Zero stands for "no date" throughout the task's date fields, so it must not reach the
    // formatter, which would print the first day of the epoch.
    if (aTime == 0)
        return QStringLiteral("Нет данных");
    // The program's own formatting: Qt's toString writes the day's name in English.
    return FormatDateTime(QStringLiteral("ddd dd.mm.yy hh:nn"), UnixToDateTime(aTime));
}

// Gives the local wall clock as if it were UTC seconds: the offset is added to the epoch time. At
// UTC+3, 12:00 UTC (43200 s into the day) becomes 54000, which reads as 15:00. Activated compares
// this with the task's dates when the controller supplies no Clock.
Cardinal NowLocal()
{
    const QDateTime now = QDateTime::currentDateTime();
    return static_cast<Cardinal>(now.toSecsSinceEpoch() + now.offsetFromUtc());
}

// The message group an item belongs to (the item itself when it is one).
TRFTaskOneMsgItems *GroupOf(TRFItem *aItem)
{
    // The walk starts at the item itself and climbs the parents, so a click on a nested button or
    // text still finds its message. An item outside any message group ends in null, which the
    // caller takes as "no active message".
    for (TRFItem *it = aItem; it; it = it->Parent())
        if (auto *g = dynamic_cast<TRFTaskOneMsgItems *>(it))
            return g;
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------- the window

TFormTaskTyping::TFormTaskTyping(TComponent *aOwner)
    : TBaseForm(aOwner, GetBaseFormInfo(QStringLiteral("typeForm"), 40, 40, 625, 555))
{
    Log(QStringLiteral("before FormTaskCreate"));
    Name = QStringLiteral("FormTaskTyping");
    SetCaption(QStringLiteral("Задачи"));
    KeyPreview = true;
    pClient = new TPanel(this);
    pClient->SetParent(this);
    pClient->SetAlign(alClient);
    pClient->SetBorderWidth(4);
    pClient->SetBevelOuter(bvNone);
    // The mode is read once, here. A window built without tabs keeps FTaskTabs null for its whole
    // life, which is why the rest of the class tests that pointer and not the setting;
    // SetAllTasksInTabs rebuilds the windows when the mode changes.
    if (AllTasksInTabs()) {
        FTaskTabs = new TWTTaskMsgTabs(this);
        FTaskTabs->SetParent(pClient);
        FTaskTabs->SetAlign(alTop);
        FTaskTabs->SetMultiline(true);
        FTaskTabs->SetShowCloseButtons(true);
        FTaskTabs->SetUseMinimalWidth(true);
        // A click on a tab comes in here. setActiveTab moves the tab focus itself, so without the
        // FSwitching test its own AddTaskMsgTab call could lead back into it half way through the
        // switch.
        FTaskTabs->OnFocusedChanged = [this](TComponent *) {
            if (!FSwitching && FTaskTabs->ActiveTabTask())
                setActiveTab(FTaskTabs->ActiveTabTask());
        };
        // Closing the last tab closes the window. ForgetTasks also empties the tabs, but it clears
        // FTask and sets FSwitching first, so that path does not end in Close.
        FTaskTabs->OnStructureChanged = [this](TComponent *) {
            if (!FSwitching && FTaskTabs->Count() == 0 && FTask)
                Close();
        };
    }
    pMainTop = new TPanel(this);
    pMainTop->SetParent(pClient);
    pMainTop->SetAlign(alClient);
    pMainTop->SetBevelOuter(bvNone);
    pMainTop->SetColor(TASK_WINDOW_FRAME_COLOR);
    pMainTop->SetBorderWidth(1);
    // The menus have to exist before the header, which hands pMenuParams to its main button, and
    // before the composer, which takes pMenuSend. This one call builds all three: BuildMenus ends
    // in BuildParMenu, and that ends in BuildSendMenu.
    BuildMenus();
    BuildHistoryItems();
    BuildStateItems();
    BuildHeader();
    BuildPickers();
    BuildBlink();
    // The timer is tied to this window's handle, and SearchMessage picks out its message by the
    // timer id. ApplySearchText starts it.
    FWndTimerRunSearchPostpone = std::make_unique<TWndTimer>();
    FWndTimerRunSearchPostpone->init(Handle(), TIMER_ID_RUN_SEARCH_POSTPONE, false, 500);
    pHistory = new TPanel(this);
    pHistory->SetParent(pMainTop);
    pHistory->SetAlign(alClient);
    pHistory->SetBevelOuter(bvNone);
    pHistory->SetColor(clWindow);
    TUIServicesSet *ui = TUIServicesSet::Current();
    // The rich composer is an optional service, and its factory may also return null; in both
    // cases the plain composer takes its place, so the rest of the class can use FComposer without
    // a test.
    TInlineComposer *composer = ui && ui->MakeInlineComposer ? ui->MakeInlineComposer(pMainTop) : nullptr;
    FComposer.reset(composer ? composer : MakePlainComposer(pMainTop, true));
    // The composer's own send gives an ordinary message; sending as a par goes through the send
    // menu, which calls the same method with true.
    FComposer->OnSend = [this](TComponent *) { SendComposerMessage(false); };
    FComposer->SetSendMenu(pMenuSend);
    OnActivate = [this](TComponent *) { Activated(); };
    // The window frees itself on closing. FormClose stores the tab list and hides the window while
    // the tabs still exist, so it has to run before the release that caFree asks for.
    OnClose = [this](TComponent *, TCloseAction &aAction) {
        FormClose();
        aAction = caFree;
    };
    // GetFormByTask finds windows through this list and the destructor takes the entry out again.
    // The list holds bare pointers, so both sides have to stay paired.
    if (TTasksServices *set = Services())
        set->TaskTypingForms.push_back(this);
    Log(QStringLiteral("after FormTaskCreate"));
}

TFormTaskTyping::~TFormTaskTyping()
{
    Log(QStringLiteral("TFormTaskTyping.FormDestroy for task ") + (FTask ? FTask->StrNumber() : QString()));
    // The controller holds a callback that captures this window, so it is withdrawn before
    // anything the callback would touch is torn down.
    if (TControlTasks *tasks = ControlTasks())
        tasks->RemoveTaskListNotify(this);
    if (TTasksServices *set = Services()) {
        auto &list = set->TaskTypingForms;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    // The senders carry callbacks that capture this window and one of its menu items, so they go
    // while both still exist.
    FSenders.clear();
    FComposer.reset();
    // The picker lets go of the hint's button while the header still holds it.
    UpdateDeadlinePicker(false);
    FreeBlink();
    FreePickers();
    FreePeople();
}

// The name is the key by which MenuItem finds the item later, so it must be unique across the
// three menus. An empty aClick leaves the item without a handler, as for separators and for
// "miSetParExctr", whose submenu entries carry the clicks. The item is returned so that a caller
// can chain SetVisible or SetEnabled.
TMenuItem *TFormTaskTyping::AddItem(TPopupMenu *aMenu, const char *aName, const QString &aCaption,
                                    std::function<void()> aClick)
{
    auto *item = new TMenuItem(this);
    item->Name = QString::fromLatin1(aName);
    item->SetCaption(aCaption);
    if (aClick)
        item->OnClick = [aClick](TComponent *) { aClick(); };
    aMenu->Items()->Add(item);
    return item;
}

// Searches the top level of the three menus; entries of a submenu are not found. An unknown name
// gives null. Several callers use the result directly, so an item's name has to be changed here
// and in those calls together.
TMenuItem *TFormTaskTyping::MenuItem(const QString &aName) const
{
    for (TPopupMenu *m : {pMenuParams, pMenuPar, pMenuSend})
        for (Integer i = 0; m && i < m->Items()->Count(); ++i)
            if (m->Items()->Items(i)->Name == aName)
                return m->Items()->Items(i);
    return nullptr;
}

void TFormTaskTyping::BuildMenus()
{
    pMenuParams = new TPopupMenu(this);
    pMenuParams->OnPopup = [this](TComponent *) { pMenuParamsPopup(); };
    // Returns a click handler and opens nothing itself; edit(tePostpone)() below builds the
    // handler and runs it at once. The sender is looked up at the click, so the dialog works on
    // the task that is active then, not on the one active when the menu was built.
    auto edit = [this](TTypeEdit aType) {
        return [this, aType] {
            // The dialog reaches the composer through callbacks, one that reads its text and one
            // that clears it, so it needs to know nothing about which composer is in use.
            if (TTaskChangeSender *s = Sender())
                RunEditDialog(this, *s, aType, FCatalogContainer,
                              {[this] { return FComposer->Text(); }, {}, [this] { FComposer->ClearText(); }});
        };
    };
    // Makes a handler for commands that consist of a single flag. aSet is a pointer to the
    // TXMLTaskMsg setter and aItem the name of the menu item, which is passed on as the sending
    // control so that the sender can enable or disable it.
    auto simple = [this](void (TXMLTaskMsg::*aSet)(TXMLTaskTag, bool), TXMLTaskTag aTag, const char *aItem) {
        return [this, aSet, aTag, aItem] {
            TXMLTaskMsg xml;
            (xml.*aSet)(aTag, true);
            SimpleSend(xml, MenuItem(QString::fromLatin1(aItem)));
        };
    };
    AddItem(pMenuParams, "miExSettings", QStringLiteral("Изменить параметры задачи"), edit(teEditional))->SetEnabled(false);
    AddItem(pMenuParams, "miSubscribe", QStringLiteral("Подключиться к задаче"), simple(&TXMLTaskMsg::SetFlag, xtt_subscribe, "miSubscribe"));
    AddItem(pMenuParams, "miUnsubscribe", QStringLiteral("Отключиться от задачи"),
            simple(&TXMLTaskMsg::SetFlag, xtt_unsubscribe, "miUnsubscribe"));
    AddItem(pMenuParams, "miWatchSwich", QStringLiteral("Следить за задачей"), [this] {
        TXMLTaskMsg xml;
        // The check mark is set by Reload from the task's watch state, so it tells which way to
        // switch. Switching off asks first, and any answer but yes sends nothing; switching on
        // goes out without a question.
        if (MenuItem(QStringLiteral("miWatchSwich"))->Checked()) {
            if (CommandContext().Ask(QStringLiteral("Внимание! Информирование в этой задаче будет приостановлено. Продолжить?"),
                                     tqYesNo) != taYes)
                return;
            xml.SetFlag(xtt_watch_off);
        } else {
            xml.SetFlag(xtt_watch_on);
        }
        SimpleSend(xml, MenuItem(QStringLiteral("miWatchSwich")));
    });
    AddItem(pMenuParams, "miPostPone", QStringLiteral("Отложить задачу"), [this, edit] {
        TTaskChangeSender *s = Sender();
        // The question is asked only when at least one par is in work, since postponing cancels
        // those statuses. With a count of 0 the dialog opens directly.
        if (s && s->CountParsInWork() >= 1 &&
            CommandContext().Ask(QStringLiteral("Статусы \"В работе\" будут отменены. Отложить задачу?"), tqYesNo) != taYes)
            return;
        edit(tePostpone)();
    });
    AddItem(pMenuParams, "miSetMeAsExcecutor", QStringLiteral("Стать исполнителем"), [this] {
        TXMLTaskMsg xml;
        if (MakeSetMeAsExecutorXML(CommandContext(), xml))
            SimpleSend(xml, MenuItem(QStringLiteral("miSetMeAsExcecutor")));
    });
    AddItem(pMenuParams, "miOpenTask", QStringLiteral("Открыть задачу"), edit(teReOpen));
    AddItem(pMenuParams, "miActivateTask", QStringLiteral("Активировать задачу"), [this] {
        // Disabled at once so that the command is not given twice while the first is under way;
        // the next Reload sets the state again from the task. The null sender makes StageClick
        // take the current stage as the one clicked.
        MenuItem(QStringLiteral("miActivateTask"))->SetEnabled(false);
        StageClick(nullptr);
    });
    AddItem(pMenuParams, "miCloseTask", QStringLiteral("Закрыть задачу"), [this, edit] {
        // The right is tested at the click as well as in the menu state, because the rights are
        // computed from the task anew and may have changed since the last Reload.
        if (!(Rights() & hpRightLikeCustomer)) {
            CommandContext().Notice(
                QStringLiteral("У Вас нет прав закрыть эту задачу! Пользуйтесь кнопками смены стадии выполнения"));
            return;
        }
        TTaskChangeSender *s = Sender();
        if (s && s->CountParsInWork() >= 1 &&
            CommandContext().Ask(QStringLiteral("Статусы \"В работе\" будут отменены. Закрыть задачу?"), tqYesNo) != taYes)
            return;
        edit(teDone)();
    })->SetEnabled(false);
    AddItem(pMenuParams, "N1", QStringLiteral("-"), {});
    AddItem(pMenuParams, "miAllTasksInTabs", QStringLiteral("Все задачи в отдельных формах"),
            [this] { SetAllInTabs(!AllTasksInTabs()); });
    AddItem(pMenuParams, "miCloseAllTasksInTabs", QStringLiteral("Закрыть все вкладки"), [this] {
        // The flag has to be set before Close: FormClose writes the list of open tabs and, without
        // the flag, would put back the very tabs cleared here.
        FExOptions |= tfeoDoNotSaveTabs;
        if (TStoreTabTaskHisotyCnt *store = GetStoreTabTaskHisotyCnt())
            store->clearLastOpenedList();
        Close();
    });
    AddItem(pMenuParams, "N2", QStringLiteral("-"), {});
    AddItem(pMenuParams, "miCopyLink", QStringLiteral("Получить ссылку на задачу"), [this] {
        if (FTask)
            SetClipboardText(QStringLiteral("<Задача №%1>").arg(FTask->StrNumber()));
    });
    AddItem(pMenuParams, "miOpenHistory", QStringLiteral("Список задач"),
            [] { RunExActionForElement(QStringLiteral("actOpenTasks"), nullptr, 0, 0); });
    AddItem(pMenuParams, "miRunSearch", QStringLiteral("Поиск"), [this] {
        if (FMonsterView)
            FMonsterView->SetSearchVisible(true);
    });
    BuildParMenu();
}

// Every entry of this menu acts on FActiveMsg. Most go through OnSimpleAction or OnAutoParClick,
// which do nothing while no message is active.
void TFormTaskTyping::BuildParMenu()
{
    pMenuPar = new TPopupMenu(this);
    pMenuPar->OnPopup = [this](TComponent *) {
        // The clicked item decides the active message, and this must come before pMenuParPopup,
        // which computes the entries from that message. With no clicked item the message chosen
        // earlier stays active.
        if (TRFItem *item = FMonsterView ? FMonsterView->LastClickedItem() : nullptr)
            ensureActiveMsgBy(item, item->StrTag());
        pMenuParPopup();
    };
    AddItem(pMenuPar, "miMakePar", QStringLiteral("Сделать пунктом"), [this] { OnSimpleAction(tpcMakePar); });
    // Has no click of its own: FillExecutorMenu puts the possible executors below it each time the
    // menu is prepared.
    AddItem(pMenuPar, "miSetParExctr", QStringLiteral("Назначить"), {})->SetVisible(false);
    AddItem(pMenuPar, "miCancelPar", QStringLiteral("Отменить пункт"), [this] { OnSimpleAction(tpcCancel); });
    AddItem(pMenuPar, "N4", QStringLiteral("-"), {});
    AddItem(pMenuPar, "miSetParDone", QStringLiteral("Пункт выполнен"), [this] { OnSimpleAction(tpcSetDone); });
    AddItem(pMenuPar, "miSetParNotDone", QStringLiteral("Пункт не выполнен"), [this] { OnSimpleAction(tpcSetNotDone); });
    AddItem(pMenuPar, "N5", QStringLiteral("-"), {});
    AddItem(pMenuPar, "miCancelAutoPar", QStringLiteral("Отменить автозапуск"), [this] { OnAutoParClick(tapCancel); });
    AddItem(pMenuPar, "miAutoPar", QStringLiteral("Сделать автопункт"), [this] { OnAutoParClick(tapMake); });
    AddItem(pMenuPar, "miAutoParRun", QStringLiteral("Мотор!"), [this] { OnAutoParClick(tapRun); });
    AddItem(pMenuPar, "N6", QStringLiteral("-"), {});
    AddItem(pMenuPar, "miSetParTested", QStringLiteral("Пункт проверен"), [this] { OnSimpleAction(tpcSetTested); })->SetVisible(false);
    AddItem(pMenuPar, "miSetParNotTested", QStringLiteral("Пункт не проверен"), [this] { OnSimpleAction(tpcSetNotTested); })
        ->SetVisible(false);
    AddItem(pMenuPar, "N7", QStringLiteral("-"), {});
    AddItem(pMenuPar, "miTakeInWork", QStringLiteral("Взять в работу"), [this] { OnSimpleAction(tpcTakeInWork); });
    AddItem(pMenuPar, "miTakeOffWork", QStringLiteral("Снять с работы"), [this] { OnSimpleAction(tpcTakeOffWork); });
    AddItem(pMenuPar, "N8", QStringLiteral("-"), {});
    AddItem(pMenuPar, "miEditTaskMsg", QStringLiteral("Редактировать"), [this] { EditTaskMsg(); });
    AddItem(pMenuPar, "N3", QStringLiteral("-"), {});
    AddItem(pMenuPar, "miCopyLinkToTaskMsg", QStringLiteral("Копировать ссылку"), [this] {
        if (FActiveMsg && FTask)
            SetClipboardText(FActiveMsg->GetParLink(*FTask));
        else
            Log(QStringLiteral("press miCopyLinkToTaskMsg !!!no active msg!!!"));
    })->SetVisible(false);
    BuildSendMenu();
}

void TFormTaskTyping::BuildSendMenu()
{
    pMenuSend = new TPopupMenu(this);
    pMenuSend->OnPopup = [this](TComponent *) { pMenuSendPopup(); };
    TMenuItem *asPar = AddItem(pMenuSend, "miSendAsPar", QStringLiteral("Отправить как пункт"), [this] { SendComposerMessage(true); });
    // Disabled until the first Reload decides from the task and the user's rights; pMenuSendPopup
    // then uses this same state for the parsed pars.
    asPar->SetEnabled(false);
    asPar->SetShortCut(ShortCut(VK_RETURN, TShiftState{ssAlt}));
    AddItem(pMenuSend, "miSendParsedPars", QString(), [this] { miSendParsedParsClick(); })->SetVisible(false);
    // Alt+Enter sends as a par wherever the focus is in the window.
    OnShortCut = [this](TMessage &aKey, bool &aHandled) {
        // The key is first compared with this one item's shortcut, so other keys pressed in the
        // window are not offered to pMenuSend. A key that something else has already handled is
        // left alone.
        if (!aHandled && ShortCutFromMessage(aKey) == MenuItem(QStringLiteral("miSendAsPar"))->ShortCut())
            aHandled = pMenuSend->IsShortCut(aKey);
    };
}

void TFormTaskTyping::BuildHeader()
{
    FRFControlTop = new TRFControlOneTaskHeader(this);
    FRFControlTop->SetParent(pMainTop);
    FRFControlTop->SetAlign(alTop);
    FRFControlTop->SetColor(clWhite);
    FRFControlTop->SetHeight(80);
    FRFControlTop->BeginUpdate();
    FRFTaskHeader = new TRFITaskMsgHeader(FRFControlTop->Items());
    FRFControlTop->Items()->AddItem(FRFTaskHeader, true);
    FRFTaskHeader->ApplyCaptionParaStyle(FRFControlTop);
    BuildPeople();
    FRFTaskHeader->BtnMainMenu->SetDropDownMenu(pMenuParams);
    FRFTaskHeader->BtnPubFiles->OnClick = [this](TRFItem *) {
        TTasksServices *set = Services();
        if (FTask && set && set->OpenTaskFolder)
            set->OpenTaskFolder(FTask->StrNumber());
    };
    FRFTaskHeader->BtnSearch->OnClick = [this](TRFItem *) {
        if (FMonsterView)
            FMonsterView->SetSearchVisible(!FMonsterView->SearchVisible());
    };
    FRFStageBar = new TRFITaskStageBar(FRFControlTop->Items());
    FRFControlTop->Items()->AddItem(FRFStageBar, true);
    FRFStageBar->setBreakLineInfo(true, true);
    // No stage is current until Reload knows the task and sets its status.
    FRFStageBar->SetCurrentStageKey(-1);
    FRFStageBar->OnStageClicked = [this](TRFItem *aItem) { StageClick(aItem); };
    // The three hint panels are made once and then shown or hidden with dipVisibilityGone: this
    // one by InvalidateDateStartDateEnd, the other two by Reload.
    FRFHintPostponeInfo = TRFIHintPanel::makeHintPanel(FRFControlTop->Items(), QString(), QStringLiteral("отложена"),
                                                      QString(), 0, TColor(0xE1FFFF), false);
    FRFHintDeadLineNeedSet = TRFIHintPanel::makeHintPanel(FRFControlTop->Items(), QStringLiteral("Внимание!"),
                                                         QStringLiteral("Укажите срок выполнения задачи"),
                                                         QStringLiteral("Нажмите здесь"), -1, TColor(0xB9FFFF), false);
    FRFHintTaskDone = TRFIHintPanel::makeHintPanel(FRFControlTop->Items(), QStringLiteral("Внимание!"),
                                                  QStringLiteral("Задача выполнена."), QString(), -1, TColor(0xB9FFFF),
                                                  false);
    FRFControlTop->setAutoHeightInfo(40, 400.0, false);
    FRFControlTop->EndUpdate();
}

// A window without tabs counts as one tab while it has a task, so callers need not know the mode.
Integer TFormTaskTyping::TaskTabsCount() const { return FTaskTabs ? FTaskTabs->Count() : (FTask ? 1 : 0); }

// One sender is kept for each task and made on first use, so switching tabs and back continues
// with the same one. The pointer stays valid until FSenders is cleared in ForgetTasks or the
// destructor; null means that there is no active task.
TTaskChangeSender *TFormTaskTyping::Sender()
{
    if (!FTask)
        return nullptr;
    std::unique_ptr<TTaskChangeSender> &s = FSenders[FTask];
    if (!s) {
        s = std::make_unique<TTaskChangeSender>(FTask->SerID, FTask->NumID);
        s->ShowError = [this](const QString &aText) { ShowMessageDlgEx(this, aText, mtError, mbOKOnly, false, false); };
        s->UnsubscribeControl = MenuItem(QStringLiteral("miUnsubscribe"));
        // This closes the whole window with all its tabs, not just the tab of the sender's task.
        s->CloseOwner = [this] { Close(); };
        // Commands pass different controls as their sender, such as a menu item, the composer's
        // control or null. The cast lets only menu items be switched; for the others the call does
        // nothing.
        s->EnableControl = [](TComponent *aControl, bool aEnabled) {
            if (auto *item = dynamic_cast<TMenuItem *>(aControl))
                item->SetEnabled(aEnabled);
        };
    }
    return s.get();
}

// The element is made once and kept, because its address serves as an identity: the composer is
// bound to it and DraftsOfObjectsChanged recognises a task by comparing that address. Making a new
// one on each call would break that match.
TBaseElement *TFormTaskTyping::ElementOf(TTaskMsg *aTask)
{
    std::unique_ptr<TBaseElement> &e = FElements[aTask];
    // The composer's draft key of a task: its two ids.
    if (!e)
        e = std::make_unique<TObjectStandInElement>(static_cast<Integer>(aTask->SerID), static_cast<Integer>(aTask->NumID));
    return e.get();
}

void TFormTaskTyping::UpdateTabDraftMark(TWTTaskMsgTab *aTab)
{
    if (aTab && aTab->Task())
        aTab->SetHasMsgDraft(FComposer && FComposer->HasDraft(kEditorTypeTask, ElementOf(aTab->Task())));
}

void TFormTaskTyping::DraftsOfObjectsChanged(WPARAM aEditorType, LPARAM aTarget)
{
    if (!FTaskTabs)
        return;
    // -1: every draft was read again.
    const bool all = static_cast<Integer>(aEditorType) == -1;
    if (!all && static_cast<Integer>(aEditorType) != kEditorTypeTask)
        return;
    for (Integer i = 0; i < FTaskTabs->Count(); ++i) {
        TWTTaskMsgTab *tab = FTaskTabs->TaskTab(i);
        if (!tab || !tab->Task())
            continue;
        // The target is compared, never followed: it may be gone by now.
        const auto found = FElements.find(tab->Task());
        // The message carries the address of the TBase2IntIDObj part, which need not equal the
        // address of the whole element, so the pointer is cast to that base before its bits are
        // compared. The element is looked up and not created, as a task without one cannot be the
        // target.
        const bool mine = found != FElements.end() &&
                          reinterpret_cast<LPARAM>(static_cast<TBase2IntIDObj *>(found->second.get())) == aTarget;
        if (all || mine)
            UpdateTabDraftMark(tab);
    }
}

// Each task keeps its own view, so returning to a tab does not build it again. A new view starts
// hidden and setActiveTab shows it. The form owns the views; FViews holds plain pointers and also
// serves EditTaskMsg and HoldsFreedTask as the list of tasks the window has opened.
TMonsterTaskView *TFormTaskTyping::ViewOf(TTaskMsg *aTask)
{
    auto found = FViews.find(aTask);
    if (found != FViews.end())
        return found->second;
    auto *view = new TMonsterTaskView(this);
    view->SetVisible(false);
    view->SetAlign(alClient);
    view->SetColor(clWindow);
    view->SetParent(pHistory);
    view->TAGStr = aTask->StrNumber();
    view->SetPopupMenu(pMenuPar);
    view->SetHeaderView(FRFControlTop);
    view->ParMenu = pMenuPar;
    if (TControlTasks *tasks = ControlTasks())
        view->CurrentUserID = tasks->CurrentUserID();
    // Rights are computed at each call, so the view follows changes of the task. The lambda holds
    // the bare task pointer, which is one reason the views are told to drop their task when the
    // records are freed.
    view->TaskRights = [aTask] { return GetTaskRights(*aTask, TaskRightsContextOf(TypingUserID())); };
    view->OnEvent = [this](TRFItem *aItem) { OnViewItemEvent(aItem); };
    view->OnLinkClick = [this, view](TComponent *, TRFItem *aItem) { ViewLinkClick(view, aItem); };
    // Views of inactive tabs may count their pars too; the test keeps their numbers out of the
    // stage bar, which belongs to the active task.
    view->OnParsCounted = [this, aTask](Integer aPars, Integer aDone) {
        if (aTask == FTask) {
            FRFStageBar->SetParsCount(aPars, aDone);
            FRFControlTop->Invalidate();
        }
    };
    FViews[aTask] = view;
    view->SetSelectedTask(aTask);
    return view;
}

void TFormTaskTyping::BindComposer()
{
    if (FTask)
        FComposer->Bind(kEditorTypeTask, ElementOf(FTask));
}

// To be called once, after the constructor and before the window is shown. It restores the stored
// tabs without activating them, then activates aTask, and registers for changes last, when FTask
// is already set.
void TFormTaskTyping::InitForm(TTaskMsg *aTask, TBaseCatContainer *aCatalogContainer)
{
    FCatalogContainer = aCatalogContainer;
    if (FTaskTabs) {
        // Adding the stored tabs may move the tab focus, and each move would otherwise load a full
        // task view. With the flag set only the final setActiveTab does that work.
        FSwitching = true;
        FTaskTabs->BeginUpdate();
        if (TStoreTabTaskHisotyCnt *store = GetStoreTabTaskHisotyCnt())
            for (TTaskMsg *t : store->OpenedOrderedList().Items())
                if (t != aTask)
                    UpdateTabDraftMark(FTaskTabs->AddTaskMsgTab(t, false));
        FTaskTabs->EndUpdate();
        FSwitching = false;
    }
    setActiveTab(aTask);
    if (TControlTasks *tasks = ControlTasks())
        tasks->AddTaskListNotify(this, [this](TTaskMsg *aChanged) { TaskListChanged(aChanged); });
}

// The one place where the active task changes. It hides the old view, focuses or adds the tab,
// sets FTask, shows the new view and then fills the header and binds the draft. Everything that
// reads FTask, such as Sender and Rights, follows from then on.
void TFormTaskTyping::setActiveTab(TTaskMsg *aTask)
{
    if (!aTask)
        return;
    // There is nothing to do only when the task, its view and the tab focus already agree. If the
    // task is current but another tab has the focus, the method goes on and brings the tab back in
    // line.
    if (aTask == FTask && FMonsterView && (!FTaskTabs || FTaskTabs->ActiveTabTask() == aTask)) {
        Log(QStringLiteral("TFormTaskTyping.setActiveTab( %1 ) .. FTaskTabs.isnil=%2")
                .arg(TaskMsgToLogStr(aTask), FTaskTabs ? QStringLiteral("False") : QStringLiteral("True")));
        return;
    }
    FSwitching = true;
    if (FMonsterView)
        FMonsterView->SetVisible(false);
    if (FTaskTabs)
        UpdateTabDraftMark(FTaskTabs->AddTaskMsgTab(aTask, true));
    FTask = aTask;
    // The active message belongs to the old task's view; kept across the switch, it would let a
    // par command meant for one task go through the sender of another.
    FActiveMsg = nullptr;
    Log(QStringLiteral("TFormTaskTyping.setActiveTab( %1 ) ..").arg(aTask->StrNumber()));
    FMonsterView = ViewOf(aTask);
    FMonsterView->SetVisible(true);
    LoadPickers();
    // Reading marks and reminders are settled only when the user really has this window in front.
    // A tab switched in the background leaves the task as new; the OnActivate handler makes the
    // same call once the window is activated.
    if (IsFormActive())
        Activated();
    // Runs after Activated, so that the header and the tab are drawn from a task whose "new" mark
    // has already been dealt with.
    Reload();
    BindComposer();
    FSwitching = false;
}

void TFormTaskTyping::addTab(TTaskMsg *aTask, bool aSetActive)
{
    if (!FTaskTabs || !aTask)
        return;
    // Without activation only the tab and its draft mark are made; the view comes with the first
    // setActiveTab. A window without tabs ignores the call altogether.
    if (aSetActive) {
        setActiveTab(aTask);
        return;
    }
    FSwitching = true;
    if (TWTTaskMsgTab *tab = FTaskTabs->AddTaskMsgTab(aTask, false)) {
        tab->DoTaskMsgInfoChanged();
        UpdateTabDraftMark(tab);
    }
    FSwitching = false;
}

Word TFormTaskTyping::Rights() const
{
    if (!FTask)
        return 0;
    return GetTaskRights(*FTask, TaskRightsContextOf(TypingUserID()));
}

// A snapshot: the task, the rights and the user are taken at the call. Callers therefore build a
// context for each command and do not keep it across a change of tab.
TTaskCommandContext TFormTaskTyping::CommandContext() const
{
    TTaskCommandContext c;
    c.Task = FTask;
    c.Rights = Rights();
    TControlTasks *tasks = ControlTasks();
    c.UserID = tasks ? tasks->CurrentUserID() : 0;
    // The dialogs need a non-const owner, though building the context changes nothing in the
    // window. The lambdas capture the window itself, so a context must not outlive it.
    auto *self = const_cast<TFormTaskTyping *>(this);
    c.Notice = [self](const QString &aText) {
        // Notice and Ask, when set on the window, replace the message boxes; both lambdas look at
        // them at the time of the call.
        if (self->Notice)
            self->Notice(aText);
        else
            ShowMessageDlgEx(self, aText, mtInformation, mbOKOnly, false, false);
    };
    c.Ask = [self](const QString &aText, TTaskQuestion aButtons) {
        if (self->Ask)
            return self->Ask(aText, aButtons);
        // The buttons form a bit set, one bit for each button number, so Yes with Cancel is put
        // together here because it has no constant of its own in this code.
        const TMsgDlgButtons buttons = aButtons == tqYesCancel ? (1u << mbYes) | (1u << mbCancel)
                                       : aButtons == tqYesNo   ? mbYesNo
                                                               : mbYesNoCancel;
        const TModalResult r = ShowMessageDlgEx(self, aText, mtConfirmation, buttons, false, false);
        // Whatever is neither yes nor no counts as cancel, including a dialog closed without an
        // answer, so the callers' test for taYes stops the command.
        return r == mrYes ? taYes : r == mrNo ? taNo : taCancel;
    };
    return c;
}

void TFormTaskTyping::UpdateCaption()
{
    SetCaption(FTask ? BlinkCountPrefix() + GetTaskColumnText(*FTask, 3) + QStringLiteral(" №") + GetTaskColumnText(*FTask, 0)
                     : QStringLiteral("Задачи"));
}

// Brings everything the window shows in line with the stored task: caption, stage bar, menu
// states, hints, dates and the message view. It may be repeated at any time and does nothing
// without a controller or a task.
void TFormTaskTyping::Reload()
{
    TControlTasks *tasks = ControlTasks();
    if (!tasks || !FTask)
        return;
    LogBlinkInfo();
    Log(QStringLiteral("TFormTaskTyping.Reload task state=%1").arg(FTask->State));
    const Integer me = tasks->CurrentUserID();
    // Par statuses that came in since are counted again from the stored pars.
    tasks->InitParCountFromDB(FTask);
    const Word rights = Rights();
    // All visibility and enabling of the task commands is decided in this one state; the lines
    // below only carry it to the controls.
    const TTaskParamsMenuState s = GetTaskParamsMenuState(*FTask, rights, me, FTask->GetIsWatchOff(-1, me));
    FRFControlTop->BeginUpdate();
    UpdateCaption();
    FRFTaskHeader->CaptionItem->SetCaption(GetTaskColumnText(*FTask, 3));
    FRFTaskHeader->CaptionItem->setNewImageIndex(
        GetResourceImageIndex(GetTaskStatusImageName(*FTask), 0, kStatusImageSize));
    FRFStageBar->SetTaskState(FTask->State);
    FRFStageBar->SetCurrentStageKey(FTask->Status());
    FRFStageBar->SetParsCount(FTask->ParCount, FTask->ParDoneCount);
    FRFStageBar->SetMaxEnabledKey(s.StageMax);
    FRFStageBar->SetMinEnabledKey(s.StageMin);
    // A constant task has no stages to go through, so the whole stage bar is taken out of the
    // header.
    if (FTask->IsConstant())
        FRFStageBar->Include(dipVisibilityGone);
    else
        FRFStageBar->Exclude(dipVisibilityGone);
    ReloadPeople();
    // Skips a name that no menu has, so an entry may be absent without harm here.
    auto set = [this](const char *aName, bool aVisible, bool aEnabled) {
        if (TMenuItem *i = MenuItem(QString::fromLatin1(aName))) {
            i->SetVisible(aVisible);
            i->SetEnabled(aEnabled);
        }
    };
    set("miOpenTask", s.OpenTaskVisible, s.OpenTaskEnabled);
    set("miActivateTask", s.ActivateVisible, s.ActivateEnabled);
    set("miSubscribe", s.SubscribeVisible, true);
    set("miUnsubscribe", s.UnsubscribeVisible, true);
    set("miWatchSwich", s.WatchVisible, s.WatchEnabled);
    MenuItem(QStringLiteral("miWatchSwich"))->SetChecked(s.WatchChecked);
    set("miCloseTask", s.CloseVisible, s.CloseEnabled);
    set("miPostPone", s.PostponeVisible, s.PostponeEnabled);
    set("miSetMeAsExcecutor", s.SetMeAsExecutorVisible, true);
    set("miExSettings", true, s.ExSettingsEnabled);
    set("miSendAsPar", true, s.SendAsParEnabled);
    if (s.DeadlineHintVisible)
        FRFHintDeadLineNeedSet->Exclude(dipVisibilityGone);
    else
        FRFHintDeadLineNeedSet->Include(dipVisibilityGone);
    UpdateDeadlinePicker(s.DeadlineHintVisible);
    TTaskAttention attention;
    GetTaskAttention(*FTask, me, NowLocal(), &attention);
    QString warning;
    // The reasons are bits and several may be set, but one text is shown: the first match in this
    // order wins. With 0x84 the test for 0x04 comes first, so the user reads that the task needs
    // checking and not that it was idle for long. 0x30 covers two bits, either of which means
    // overdue.
    const Byte r = attention.Reasons;
    if (r & 0x01)
        warning = QStringLiteral("Задача выполнена. Право \"закрыть задачу\" есть только у Вас");
    else if (r & 0x02)
        warning = QStringLiteral("Задача выполнена. у Вас есть право \"закрыть задачу\"");
    else if (r & 0x04)
        warning = QStringLiteral("Задача выполнена и требует проверки");
    else if (r & 0x80)
        warning = QStringLiteral("Задача долго не выполнялась! Необходимо продолжить ее выполнение, либо закрыть или отложить.");
    else if (r & 0x30)
        warning = QStringLiteral("Задача просрочена! Необходимо изменить время ее выполнения либо закрыть.");
    Log(QStringLiteral("TFormTaskTyping.Reload warning=\"") + warning + QLatin1Char('"'));
    FRFHintTaskDone->setText(warning);
    if (warning.isEmpty())
        FRFHintTaskDone->Include(dipVisibilityGone);
    else
        FRFHintTaskDone->Exclude(dipVisibilityGone);
    // "Приватная" for a private task; the files button while shared folders serve the task.
    if (FRFTaskHeader->LabelIsPrivate) {
        // Bit 0x2 of RightValue marks a private task.
        if (FTask->RightValue & 0x2)
            FRFTaskHeader->LabelIsPrivate->Exclude(dipVisibilityGone);
        else
            FRFTaskHeader->LabelIsPrivate->Include(dipVisibilityGone);
    }
    InvalidateDateStartDateEnd();
    ReloadBlink();
    FRFControlTop->EndUpdate();
    // The header takes the height of its lines.
    FRFControlTop->Format(false);
    // The height is known only after Format, and Format has to follow EndUpdate so that all lines
    // shown or hidden above are counted. A total of 0 leaves the old height, as the header would
    // otherwise shrink to one pixel.
    if (FRFControlTop->TotalHeight() > 0)
        FRFControlTop->SetHeight(FRFControlTop->TotalHeight() + 1);
    if (FTaskTabs)
        if (TWTTaskMsgTab *tab = FTaskTabs->GetTabByTaskMsg(FTask))
            tab->DoTaskMsgInfoChanged();
    if (FMonsterView) {
        if (!FMonsterView->SelectedTask())
            FMonsterView->SetSelectedTask(FTask);
        FMonsterView->loadAllOrNew();
    }
}

void TFormTaskTyping::UpdatePubFilesButton()
{
    TRFIButton *button = FRFTaskHeader->BtnPubFiles;
    if (!button || !FTask)
        return;
    TTasksServices *set = Services();
    // Three things are needed: a way to open folders, a way to look them up, and a folder for this
    // very task. If one is lacking, the button is hidden and disabled as well.
    const bool files = set && set->OpenTaskFolder && set->TaskFolderOf && !set->TaskFolderOf(FTask->StrNumber()).isEmpty();
    if (files)
        button->Exclude(dipVisibilityGone);
    else
        button->Include(dipVisibilityGone);
    button->SetEnabled(files);
}

// Refreshes the parts that depend on dates and shared folders. Besides Reload, ShowFormTaskTyping
// calls it when it comes back to an open window, where no full reload is made.
void TFormTaskTyping::InvalidateDateStartDateEnd()
{
    if (!FTask)
        return;
    // Lines shown or hidden here are laid out again at the end (with the rest of a reload).
    FRFControlTop->BeginUpdate();
    // The shared folders may have been set up or switched off since the last look.
    UpdatePubFilesButton();
    if (FTask->State == TASK_STATE_POSTPONED) {
        // A postponed task with DateStart 0 has no day of return and is shown as postponed without
        // limit.
        FRFHintPostponeInfo->setText(FTask->DateStart ? QStringLiteral("Отложена до \"") + DateText(FTask->DateStart) +
                                                            QLatin1Char('"')
                                                      : QStringLiteral("Отложена бессрочно"));
        FRFHintPostponeInfo->Exclude(dipVisibilityGone);
    } else {
        FRFHintPostponeInfo->Include(dipVisibilityGone);
    }
    if (TRFIButton *m1 = FRFStageBar->Mark1Btn())
        m1->SetHint(FTask->DateBegin ? QStringLiteral("Проработать до \"") + DateText(FTask->DateBegin) + QLatin1Char('"')
                                     : QString());
    // The end mark has no empty case for a zero date as the begin mark has: DateEnd 0 goes through
    // DateText and reads "Нет данных". A constant task gets no hint.
    if (TRFIButton *m2 = FRFStageBar->Mark2Btn())
        m2->SetHint(FTask->IsConstant() ? QString()
                                        : QStringLiteral("Завершить до \"") + DateText(FTask->DateEnd) + QLatin1Char('"'));
    UpdateBlinkTypes();
    FRFControlTop->EndUpdate();
}

// Taken as the sign that the user sees the active task. It removes the task's informers, marks the
// task read, remembers it as the last active one, settles its reminders and reports the
// acquaintance through the sender. Without a task, or while the window is disabled, nothing is
// marked.
void TFormTaskTyping::Activated()
{
    TControlTasks *tasks = ControlTasks();
    if (!FTask || !tasks || !Enabled())
        return;
    RemoveTaskInformersOf(FTask);
    ActivatedReminder(*tasks);
    ActivatedBlink();
    bool changed = false;
    if (FTask->IsNew) {
        changed = tasks->SetTaskIsNew(FTask, false, false);
        tasks->MarkTaskRead(FTask->SerID, FTask->NumID, FTask->DateModify);
    }
    if (TStoreTabTaskHisotyCnt *store = GetStoreTabTaskHisotyCnt())
        store->SetLastActiveTask(FTask);
    // The controller's Clock comes first, so that these comparisons use the same time as the
    // controller; the local clock is the fallback.
    const Cardinal now = tasks->Clock ? tasks->Clock() : NowLocal();
    // These three flags are set anew in both directions: a date that is 0 or still ahead gives
    // false, one already reached gives true. With DateEnd 1000, now 999 gives false and now 1000
    // gives true. A date moved into the future is thereby open for reminding again.
    FTask->RemindedEnd = FTask->DateEnd && now >= FTask->DateEnd;
    FTask->RemindedBegin = FTask->DateBegin && now >= FTask->DateBegin;
    FTask->RemindedStart = FTask->DateStart && now >= FTask->DateStart;
    // Unlike the three above, this flag is only raised here; a reminder that is still ahead leaves
    // it as it was.
    if (FTask->DateRemind && now >= FTask->DateRemind)
        FTask->RemindedRemind = true;
    // Sent after all flags are set, so that the listeners, this window among them, see the task in
    // its final state.
    if (changed)
        tasks->NotifyTaskChanged(FTask);
    if (TTaskChangeSender *s = Sender())
        s->SendACQUAINT();
}

void TFormTaskTyping::ActivatedReminder(TControlTasks &aTasks)
{
    // A failure here is logged and swallowed so that the rest of Activated, such as marking the
    // task read, still takes place.
    try {
        // The user sees the task whose reminder the tray announced: he has taken notice of it,
        // and it is not announced again (after a restart either) unless set anew.
        if (RemoveTaskReminderInformersOf(FTask) > 0)
            aTasks.SetTaskRemindAck(FTask, aTasks.Clock ? aTasks.Clock() : NowLocal());
    } catch (...) {
        LogException(QStringLiteral("TFormTaskTyping.Activated reminder"), std::current_exception());
    }
}

// Cuts the window loose from task records that are no longer valid. FTask goes first: with it
// null, later notifications return early and emptying the tabs does not call Close. The window
// object remains, empty, until GetFormByTask deletes it.
void TFormTaskTyping::ForgetTasks()
{
    FTask = nullptr;
    FActiveMsg = nullptr;
    // The views live on as the form's children after FViews is cleared, so each must let go of its
    // task here, while it can still be reached through the map.
    for (auto &[task, view] : FViews)
        view->SetSelectedTask(nullptr);
    if (FTaskTabs) {
        FSwitching = true;
        FTaskTabs->BeginUpdate();
        // Removed from the end, so the index stays valid as the count shrinks.
        while (FTaskTabs->Count() > 0)
            FTaskTabs->Remove(FTaskTabs->Count() - 1);
        FTaskTabs->EndUpdate();
        FSwitching = false;
    }
    FViews.clear();
    FElements.clear();
    FSenders.clear();
}

// Compares the tasks behind the views and the tabs with the controller's present list. FTask needs
// no test of its own, since setActiveTab makes a view for each task it activates.
bool TFormTaskTyping::HoldsFreedTask(TControlTasks &aTasks) const
{
    // Only the addresses are compared: a freed record is never read.
    std::set<const TTaskMsg *> live;
    for (int i = 0; i < aTasks.Tasks().Count(); ++i)
        live.insert(aTasks.Tasks().Item(i));
    auto known = [&live](const TTaskMsg *aTask) { return live.count(aTask) != 0; };
    for (const auto &[task, view] : FViews)
        if (!known(task))
            return true;
    if (FTaskTabs)
        for (Integer i = 0; i < FTaskTabs->Count(); ++i)
            if (TWTTaskMsgTab *tab = FTaskTabs->TaskTab(i); tab && tab->Task() && !known(tab->Task()))
                return true;
    return false;
}

void TFormTaskTyping::TaskListChanged(TTaskMsg *aTask)
{
    if (!FTask)
        return;
    // The controller reloaded its list (a new sign-in, the end of the program): the records
    // this window shows are gone, and so does the window.
    if (TControlTasks *tasks = ControlTasks(); tasks && HoldsFreedTask(*tasks)) {
        Log(QStringLiteral("TFormTaskTyping: the task list was reloaded, the window closes"));
        ForgetTasks();
        SetVisible(false);
        // Freed by the next opening or with the window services (not from inside this
        // notification).
        return;
    }
    // A null task stands for a change that is not tied to one task, so the active task is reloaded
    // too. A change of some other task only refreshes the tabs' user info and the count of new
    // messages.
    if (!aTask || aTask == FTask) {
        Log(QStringLiteral("TFormTaskTyping.OnTaskListChanged for task ") + FTask->StrNumber());
        Reload();
    }
    if (FTaskTabs)
        FTaskTabs->UpdateUsersInfo();
    CountNewAndFlash();
}

void TFormTaskTyping::FormClose()
{
    TStoreTabTaskHisotyCnt *store = GetStoreTabTaskHisotyCnt();
    // The list is rebuilt from the tabs at closing, and InitForm reads it back for the next
    // window. With tfeoDoNotSaveTabs the cleared list is saved, so nothing is reopened. A window
    // without tabs leaves the stored list untouched.
    if (FTaskTabs && store) {
        store->clearLastOpenedList();
        if (!(FExOptions & tfeoDoNotSaveTabs))
            for (Integer i = 0; i < FTaskTabs->Count(); ++i)
                if (TWTTaskMsgTab *tab = FTaskTabs->TaskTab(i); tab && tab->Task())
                    store->addToLastOpenedList(tab->Task());
        store->saveToINI();
    }
    SetVisible(false);
}

// SetAllTasksInTabs may delete every open window, this one included, so nothing of the object may
// be used after the call. FTask is passed by value and names the task to bring up again.
void TFormTaskTyping::SetAllInTabs(bool aValue) { SetAllTasksInTabs(aValue, FTask); }

// ---------------------------------------------------------------- commands

void TFormTaskTyping::Send(TXMLTaskMsg &aXml, TComponent *aSender, bool aClearComposer)
{
    TTaskChangeSender *s = Sender();
    if (!s)
        return;
    QString error;
    // Any result but 0 is a refusal, explained by the error text or by a general one when that is
    // empty. The composer is cleared only after success, so the user keeps the typed text and can
    // send it again.
    if (s->SendTaskXML(aXml, error, 0, 0, 0, {}, {}, 0, aSender) != 0) {
        ShowMessageDlgEx(this, error.isEmpty() ? QStringLiteral("Неизвестная ошибка") : error, mtError, mbOKOnly, false,
                         false);
        return;
    }
    if (aClearComposer)
        FComposer->ClearText();
}

void TFormTaskTyping::SimpleSend(TXMLTaskMsg &aXml, TComponent *aSender) { Send(aXml, aSender, false); }

// Collects what the builder may need and leaves the decisions to it. When MakeComposerSendXML
// returns false, because the user stopped or there is nothing to send, no message goes out and the
// text stays in the composer.
void TFormTaskTyping::SendComposerMessage(bool aAsPar)
{
    TTaskChangeSender *s = Sender();
    if (!s)
        return;
    TComposerSendInput in;
    in.Text = FComposer->Text();
    in.AsPar = aAsPar;
    in.FocusComposer = [this] { ShowComposer(); };
    // Passes 1 where StageClick passes 0, so that the status takes the par about to be added into
    // account.
    in.StatusWithNewPar = [s](QString &aLog) { return s->StatusByStageBar(1, 0, aLog); };
    in.AskPar = [this](QString &aName, Integer &aExecutor) { return AskPar(aName, aExecutor); };
    TXMLTaskMsg xml;
    if (MakeComposerSendXML(CommandContext(), in, xml))
        Send(xml, FComposer->Control(), true);
}

bool TFormTaskTyping::AskPar(QString &aName, Integer &aExecutorID)
{
    if (!FTask)
        return false;
    TParNameAsk ask;
    std::vector<Integer> users;
    // Those who can be given the par: the task's roles with an id above 0, then the spectators.
    // Customer 5, executor 7, tester 0 and spectator 9 give 5, 7, 9.
    for (Integer id : {FTask->CustomerID, FTask->ExecutorID, FTask->TesterID})
        if (id > 0)
            users.push_back(id);
    users.insert(users.end(), FTask->Spectators.begin(), FTask->Spectators.end());
    ask.ShowParDialog = [this, users](QString &aN, Integer &aE) {
        return ParDialog ? ParDialog(aN, aE) : ShowParDialog(this, aN, aE, users);
    };
    ask.Notice = [this](const QString &aText) { CommandContext().Notice(aText); };
    // Asks the loaded messages of the active view, so a name is refused as taken only if its par
    // is among them; without a view every name counts as free.
    ask.ParExists = [this](const QString &aN) {
        return FMonsterView && FMonsterView->TaskSpecMessages().GetItemByParName(aN) != nullptr;
    };
    if (FMonsterView)
        ask.NextParName = GetNextParNumber(&FMonsterView->TaskSpecMessages());
    return AskParNameAndExecutor(ask, aName, aExecutorID);
}

void TFormTaskTyping::StageClick(TRFItem *aSender)
{
    TTaskChangeSender *s = Sender();
    if (!s || !FTask)
        return;
    TStageClickInput in;
    // A null sender comes from the "activate" command and stands for the stage that is already
    // current.
    in.Key = aSender ? aSender->IntTag() : FRFStageBar->CurrentStageKey();
    in.CurrentStageKey = FRFStageBar->CurrentStageKey();
    // The window's own hook is asked first and the keyboard only when it is not set.
    in.ShiftOrCtrl = ShiftOrCtrlHeld ? ShiftOrCtrlHeld()
                                     : (QGuiApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) != 0;
    in.CountPars = FRFStageBar->CountPars();
    in.CountParsDone = FRFStageBar->CountParsDone();
    in.StatusByStageBar = [s] {
        QString log;
        return s->StatusByStageBar(0, 0, log);
    };
    in.ComposerText = FComposer->Text();
    in.Messages = FMonsterView ? &FMonsterView->TaskSpecMessages() : nullptr;
    in.SettingsEnabled = MenuItem(QStringLiteral("miExSettings"))->Enabled();
    TXMLTaskMsg xml;
    switch (MakeStageClickXML(CommandContext(), in, xml)) {
    case scoOpenSettings:
        // Goes through the menu item so that the settings are opened in one way only, with the
        // composer callbacks given to the handler in BuildMenus.
        MenuItem(QStringLiteral("miExSettings"))->Click();
        break;
    case scoDoneTestedDialog:
        RunEditDialog(this, *s, teDoneTested, FCatalogContainer);
        break;
    case scoSend:
        // The composer's text was passed to the builder, so it is cleared once the send has
        // succeeded.
        Send(xml, nullptr, true);
        break;
    case scoNothing:
        break;
    }
}

void TFormTaskTyping::ensureActiveMsgBy(TRFItem *aItem, const QString &aTag)
{
    if (!aItem)
        return;
    // The tag is kept even when the item lies outside any message group. In that case FActiveMsg
    // becomes null, and the par menu is worked out from the tag without a message.
    FLastActiveName = aTag;
    TRFTaskOneMsgItems *group = GroupOf(aItem);
    FActiveMsg = group ? group->Msg() : nullptr;
}

void TFormTaskTyping::OnViewItemEvent(TRFItem *aItem)
{
    if (!aItem)
        return;
    const QString tag = aItem->StrTag();
    ensureActiveMsgBy(aItem, tag);
    // The actions below are carried out by clicking entries of the par menu, so the menu is first
    // brought up to date for the message just made active.
    pMenuParPopup();
    const auto click = [this](const char *aName) {
        if (TMenuItem *item = MenuItem(QString::fromLatin1(aName)))
            item->Click();
    };
    const TTaskOneMsg *msg = FActiveMsg;
    // The tag is searched for the action's name and not compared as a whole, so it may carry more
    // than the name. The first match decides and the later tests are skipped.
    if (tag.contains(kTaskActDone)) {
        if (!msg) {
            Log(QStringLiteral("press ") + tag + QStringLiteral(" !!!no active msg!!!"));
        } else if (msg->IsParDone()) {
            Log(QStringLiteral("press ") + tag + QStringLiteral(" click not done"));
            click("miSetParNotDone");
        } else {
            Log(QStringLiteral("press ") + tag + QStringLiteral(" click done"));
            click("miSetParDone");
        }
    } else if (tag.contains(kTaskActTested)) {
        if (msg)
            click(msg->IsParTested() ? "miSetParNotTested" : "miSetParTested");
    } else if (tag.contains(kTaskActInWork)) {
        if (!msg)
            return;
        TControlTasks *tasks = ControlTasks();
        const Integer me = tasks ? tasks->CurrentUserID() : 0;
        // Three cases: nobody works on the par, so the user takes it; the user himself does, so he
        // gives it back; somebody else does, so a notice names him. If user 7 clicks a par held by
        // 9, he gets the notice and nothing is sent.
        if (msg->ParCurrExecID() == 0)
            click("miTakeInWork");
        else if (msg->ParCurrExecID() == me)
            click("miTakeOffWork");
        else if (me != 0)
            CommandContext().Notice(QStringLiteral("В данный момент пункт взят в работу, исполнитель: ") +
                                    UserViewName(msg->ParCurrExecID()));
    } else if (tag.contains(kTaskActExecutor)) {
        if (msg && msg->ParCurrExecID() != 0) {
            const QString url = QStringLiteral("about:") + QString::number(msg->ParCurrExecID());
            AskRunUrl(url);
        }
    }
}

void TFormTaskTyping::OnSimpleAction(TTaskParCommand aCommand, Integer aExecutorID)
{
    TTaskChangeSender *s = Sender();
    // Without an active message there is no par to act on, and the builder below takes the message
    // by reference, so null has to stop here.
    if (!s || !FActiveMsg)
        return;
    TParCommandInput in;
    in.Command = aCommand;
    in.ExecutorID = aExecutorID;
    in.UserName = &UserViewName;
    in.Recount = [s](TXMLTaskMsg &aXml, Integer aPars, Integer aDone) { s->RecountStatusByDB(aXml, aPars, aDone); };
    in.AskPar = [this](QString &aName, Integer &aExecutor) { return AskPar(aName, aExecutor); };
    TXMLTaskMsg xml;
    if (MakeParCommandXML(CommandContext(), *FActiveMsg, in, xml))
        SimpleSend(xml, nullptr);
}

void TFormTaskTyping::FillExecutorMenu()
{
    TMenuItem *sub = MenuItem(QStringLiteral("miSetParExctr"));
    // The submenu is rebuilt from scratch for each message, as the candidates and the check mark
    // depend on it. It stays empty without an active message, and pMenuParPopup passes that count
    // on.
    sub->Clear();
    if (!FActiveMsg || !FTask)
        return;
    for (const TTaskExecutorItem &e : GetTaskExecutorItems(*FTask, *FActiveMsg, &UserViewName)) {
        auto *item = new TMenuItem(this);
        item->SetCaption(e.Caption);
        item->SetChecked(e.Checked);
        item->Tag = e.Tag;
        if (!e.Separator) {
            // The id is copied into the handler, so the click does not depend on the list element,
            // which is gone after the loop.
            const Integer tag = e.Tag;
            item->OnClick = [this, tag](TComponent *) { OnSimpleAction(tpcSetExecutor, tag); };
        }
        sub->Add(item);
    }
}

void TFormTaskTyping::pMenuParPopup()
{
    TControlTasks *tasks = ControlTasks();
    if (!FTask)
        return;
    // Must come first, since the number of executors in the submenu is part of what the menu state
    // is computed from.
    FillExecutorMenu();
    TMenuItem *sub = MenuItem(QStringLiteral("miSetParExctr"));
    const TTaskParMenuState s =
        GetTaskParMenuState(*FTask, FActiveMsg, FLastActiveName, tasks ? tasks->CurrentUserID() : 0, sub->Count());
    auto put = [this](const char *aName, const TTaskParMenuItem &aState) {
        if (TMenuItem *i = MenuItem(QString::fromLatin1(aName))) {
            i->SetVisible(aState.Visible);
            i->SetEnabled(aState.Enabled);
        }
    };
    put("miMakePar", s.MakePar);
    put("miEditTaskMsg", s.EditTaskMsg);
    MenuItem(QStringLiteral("miMakePar"))->SetCaption(s.MakePar.Caption);
    // More than a label: EditTaskMsg passes this caption to IsTaskThemeEdit to tell an edit of the
    // subject from an edit of a message, so the caption has to be current before the item is
    // clicked.
    MenuItem(QStringLiteral("miEditTaskMsg"))->SetCaption(s.EditTaskMsg.Caption);
    put("miCancelAutoPar", s.CancelAutoPar);
    put("miAutoPar", s.AutoPar);
    put("miAutoParRun", s.AutoParRun);
    put("miSetParExctr", s.SetParExctr);
    put("miCancelPar", s.CancelPar);
    put("miSetParDone", s.SetParDone);
    put("miSetParNotDone", s.SetParNotDone);
    put("miSetParTested", s.SetParTested);
    put("miSetParNotTested", s.SetParNotTested);
    put("miTakeInWork", s.TakeInWork);
    put("miTakeOffWork", s.TakeOffWork);
    put("miCopyLinkToTaskMsg", s.CopyLinkToTaskMsg);
    put("miShowChangeHistory", s.ShowChangeHistory);
    // Comes last, because which separators are redundant depends on the entries hidden above.
    HideRedundantSeparators(pMenuPar->Items());
}

void TFormTaskTyping::pMenuParamsPopup()
{
    const bool tabs = AllTasksInTabs();
    TMenuItem *all = MenuItem(QStringLiteral("miAllTasksInTabs"));
    // The caption names the mode the click leads to, not the present one: while tabs are in use it
    // offers separate windows.
    all->SetCaption(tabs ? QStringLiteral("Все задачи в отдельных формах") : QStringLiteral("Все задачи во вкладках"));
    all->Tag = tabs ? 1 : 0;
    TMenuItem *closeAll = MenuItem(QStringLiteral("miCloseAllTasksInTabs"));
    closeAll->SetCaption(FTaskTabs && FTaskTabs->Count() > 1 ? QStringLiteral("Закрыть все вкладки")
                                                              : QStringLiteral("Закрыть вкладку"));
    closeAll->SetVisible(tabs && FTaskTabs);
}

void TFormTaskTyping::pMenuSendPopup()
{
    TMenuItem *asPar = MenuItem(QStringLiteral("miSendAsPar"));
    TMenuItem *parsed = MenuItem(QStringLiteral("miSendParsedPars"));
    // The typed text is parsed when the menu opens, and the item shows only if that yields
    // something to send. Whether the user may add pars at all is taken from the state Reload gave
    // to "miSendAsPar".
    const TTaskParMenuItem s = GetSendParsedParsItem(
        FComposer->Text(), FMonsterView ? &FMonsterView->TaskSpecMessages() : nullptr, asPar->Enabled());
    parsed->SetVisible(s.Visible);
    parsed->SetEnabled(s.Enabled);
    parsed->SetCaption(s.Caption);
}

void TFormTaskTyping::miSendParsedParsClick()
{
    TTaskChangeSender *s = Sender();
    if (!s)
        return;
    TXMLTaskMsg xml;
    TParsArr pars;
    // The text is parsed again at the click and nothing is kept from the popup, so what is sent
    // matches the composer as it stands now.
    if (!MakeParsedParsXML(FComposer->Text(), FMonsterView ? &FMonsterView->TaskSpecMessages() : nullptr, xml, pars))
        return;
    QString error;
    if (s->SendTaskXML(xml, error, 0, 0, 0, pars, QString::fromUtf16(kAutoParsDescription), 0, FComposer->Control()) != 0) {
        ShowMessageDlgEx(this, error.isEmpty() ? QStringLiteral("Неизвестная ошибка") : error, mtError, mbOKOnly, false,
                         false);
        return;
    }
    FComposer->ClearText();
}

void TFormTaskTyping::EditTaskMsg()
{
    if (!FActiveMsg || !FTask || !CanEditTaskMsg(CommandContext(), *FActiveMsg))
        return;
    const bool theme = IsTaskThemeEdit(*FTask, *FActiveMsg, MenuItem(QStringLiteral("miEditTaskMsg"))->Caption());
    const Cardinal ser = FActiveMsg->SerID();
    const Cardinal num = FActiveMsg->NumID();
    // The reference text for the edit: the subject itself for a theme edit, otherwise the
    // message's text taken from its stored XML. It fills the dialog and is later compared with the
    // result.
    const QString old = theme ? FTask->Subject
                              : GetTaskXMLMessageText(GetTaskMsgXML(static_cast<Integer>(ser), static_cast<Integer>(num)));
    auto *dialog = new TFormTaskEdit(this);
    const TLifetime::TRef alive = FLifetime.Ref();
    // The edit goes to the message it was opened on, whatever the window shows by then.
    TTaskMsg *task = FTask;
    dialog->InitForm(*FTask, teEditMessage, [this, alive, task, ser, num, theme, old](TFormTaskEdit *aDialog) {
        // The dialog is not modal, so by the time it ends the window may be gone, or ForgetTasks
        // may have dropped the task. The lifetime token is tested first, before any member is
        // read; a task missing from FViews means its record may no longer exist.
        if (!alive.IsOpen() || aDialog->ModalResult() != mrOk || !FViews.count(task))
            return;
        // EditTaskMsgDone works through the active task's sender and view, so the window returns
        // to the task the edit was opened on. The test after it makes sure that the switch took
        // place before anything is sent.
        if (task != FTask)
            setActiveTab(task);
        if (task == FTask)
            EditTaskMsgDone(ser, num, theme, old, aDialog->Comment());
    }, FCatalogContainer);
    dialog->SetComment(old);
    dialog->SetBounds(Left() + 10, Top() + 10, dialog->Width(), dialog->Height());
    dialog->Show();
}

void TFormTaskTyping::EditTaskMsgDone(Cardinal aSerID, Cardinal aNumID, bool aTheme, const QString &aOldText,
                                      const QString &aText)
{
    TTaskChangeSender *s = Sender();
    // The message is looked up again by its ids, because the view may have reloaded its messages
    // while the dialog was open; if it is not there any more, the edit is dropped.
    const TTaskOneMsg *msg = FMonsterView ? FMonsterView->TaskSpecMessages().getWithID(static_cast<Integer>(aSerID), static_cast<Integer>(aNumID)) : nullptr;
    if (!s || !msg || !FTask)
        return;
    TEditTaskMsgInput in;
    in.Text = aText;
    in.OldText = aOldText.trimmed();
    in.Theme = aTheme;
    // Holds when the first message is edited and the subject was derived from its old text, so the
    // builder can know that the two belong together.
    in.SubjectFromFirstMsg = msg->IsFirstMsg() && IsSubjectFromText(FTask->Subject, aOldText);
    in.Recount = [s](TXMLTaskMsg &aXml, Integer aPars, Integer aDone) { s->RecountStatusByDB(aXml, aPars, aDone); };
    TXMLTaskMsg xml;
    if (MakeEditTaskMsgXML(CommandContext(), *msg, in, xml))
        SimpleSend(xml, nullptr);
}

void TFormTaskTyping::OnAutoParClick(TAutoParCommand aCommand)
{
    TTaskChangeSender *s = Sender();
    if (!s || !FActiveMsg)
        return;
    const QString params = GetTaskPeriodParams(static_cast<Integer>(FActiveMsg->SerID()), static_cast<Integer>(FActiveMsg->NumID()));
    const auto edit = [this](QString &aParams) {
        if (EditPeriod)
            return EditPeriod(aParams);
        QString text;
        return EditPeriodDialog(this, aParams, text) == mrOk;
    };
    TXMLTaskMsg xml;
    TAutoParSend how;
    // False means there is nothing to send, for instance when the period dialog was cancelled.
    // Otherwise the builder has also filled how, whose type, values and description go along with
    // the XML.
    if (!MakeAutoParXML(*FActiveMsg, aCommand, params, edit, xml, how))
        return;
    QString error;
    if (s->SendTaskXML(xml, error, how.QTType, how.Value4, how.Value3, {}, how.Description, 0, nullptr) != 0)
        ShowMessageDlgEx(this, error.isEmpty() ? QStringLiteral("Неизвестная ошибка") : error, mtError, mbOKOnly, false,
                         false);
}

void TFormTaskTyping::ShowComposer()
{
    if (TWinControl *c = FComposer->Control()) {
        // Made visible before the focus is set, as a hidden control cannot take it. This also
        // brings the composer back after Esc has hidden it.
        c->SetVisible(true);
        if (TWinControl *edit = FComposer->PasteControl(); edit && edit->CanFocus())
            edit->SetFocus();
    }
}

bool TFormTaskTyping::ComposerShown() const
{
    TWinControl *c = FComposer->Control();
    return c && c->Visible();
}

void TFormTaskTyping::KeyDown(Word &aKey, TShiftState aShift)
{
    if (aKey == VK_ESCAPE) {
        // Clearing the key marks it as used up. Esc works in two steps: with the cursor in the
        // composer it hides the composer, and pressed again it closes the window.
        aKey = 0;
        TWinControl *c = FComposer->Control();
        TWinControl *edit = FComposer->PasteControl();
        if (c && c->Visible() && edit && edit->Focused())
            c->SetVisible(false);
        else
            Close();
        return;
    }
    TBaseForm::KeyDown(aKey, aShift);
}

// ---------------------------------------------------------------- search at opening

void TFormTaskTyping::ApplyParameters(const QString &aParams)
{
    const qsizetype hash = aParams.indexOf(QLatin1Char('#'));
    // Takes what follows the first '#': for "a#b" the index is 1 and mid(2) gives "b". Without a
    // '#' the text is empty, both ids stay 0 and the call ends with a log line.
    const QString text = hash < 0 ? QString() : aParams.mid(hash + 1).trimmed();
    Integer ser = 0, num = 0;
    ParseCellName(text, ser, num);
    if (ser == 0 || num == 0) {
        Log(QStringLiteral("TFormTaskTyping.ApplyParameters: no msgIds from ") + text);
        return;
    }
    if (FMonsterView)
        FMonsterView->scrollToInnerMsg(ser, num);
}

void TFormTaskTyping::ApplySearchText(const QString &aText)
{
    if (aText.isEmpty() || !FMonsterView)
        return;
    FMonsterView->SetSearchVisible(true);
    if (TRFISearchMsgFilter *bar = FMonsterView->SearchPanel())
        if (TRFIEditText *edit = bar->Edit())
            edit->setEditText(aText);
    // The search is not run here but after a pause, and a repeated call starts the pause over. The
    // timer message leads to SearchMessage, which posts WM_TASK_RUN_SEARCH, and that one presses
    // the search button.
    FWndTimerRunSearchPostpone->restart(kRunSearchPostponeMs);
}

bool TFormTaskTyping::SearchMessage(TMessage &aMessage)
{
    if (aMessage.Msg == WM_TIMER && aMessage.WParam == TIMER_ID_RUN_SEARCH_POSTPONE) {
        // Stopped first, so the search runs once for each restart. It is then posted and not
        // called, so that messages already waiting are handled before it.
        FWndTimerRunSearchPostpone->SetEnabled(false);
        PostMessage(Handle(), WM_TASK_RUN_SEARCH, 0, 0);
        return true;
    }
    if (aMessage.Msg != WM_TASK_RUN_SEARCH)
        return false;
    TRFISearchMsgFilter *bar = FMonsterView ? FMonsterView->SearchPanel() : nullptr;
    // The user may have hidden the search panel or changed the tab during the pause; then the
    // message counts as handled but nothing is searched.
    if (bar && bar->SearchButton() && FMonsterView->SearchVisible())
        bar->SearchButton()->doClick();
    return true;
}

// ---------------------------------------------------------------- opening

std::vector<TFormTaskTyping *> TaskTypingForms()
{
    // Returns a copy, so a caller may delete windows while walking it even though each destructor
    // changes the real list.
    TTasksServices *set = Services();
    return set ? set->TaskTypingForms : std::vector<TFormTaskTyping *>{};
}

bool AllTasksInTabs()
{
    TTasksServices *set = Services();
    // Without the services tabs are the default, so a window built that early has them.
    return !set || set->TaskTypingAllInTabs;
}

// Looks for a window in three steps: one whose active task has the same ids, one that has a tab
// for the task, and in tab mode the first window, which gets a new tab. Null tells the caller to
// create a window. aTask must not be null.
TFormTaskTyping *GetFormByTask(TTaskMsg *aTask, bool aWithoutActivation)
{
    std::vector<TFormTaskTyping *> forms = TaskTypingForms();
    // Windows left without tasks (the controller reloaded its list) are freed first.
    for (TFormTaskTyping *f : forms)
        if (!f->Task())
            delete f;
    // Read again because the deleted windows have taken themselves out of the list and the first
    // copy still holds their pointers.
    forms = TaskTypingForms();
    for (TFormTaskTyping *f : forms)
        if (f->Task() && f->Task()->SerID == aTask->SerID && f->Task()->NumID == aTask->NumID)
            return f;
    for (TFormTaskTyping *f : forms) {
        if (f->TaskTabs() && f->TaskTabs()->GetTabByTaskMsg(aTask)) {
            // With aWithoutActivation the window is returned with its present tab in front, so the
            // task asked for need not be the active one.
            if (!aWithoutActivation)
                f->setActiveTab(aTask);
            return f;
        }
    }
    if (AllTasksInTabs() && !forms.empty() && forms.front()->TaskTabs()) {
        forms.front()->addTab(aTask, !aWithoutActivation);
        return forms.front();
    }
    return nullptr;
}

TFormTaskTyping *ShowFormTaskTyping(TTaskMsg *aTask, TBaseCatContainer *aCatalogContainer, bool aOpenMinimized,
                                    const QString &aReason, const QString &aSearchText, bool aWithoutActivation)
{
    if (!aTask)
        return nullptr;
    if (aTask->SerID == 0 && aTask->NumID == 0) {
        Log(QStringLiteral("ShowFormTaskTyping error/cantOpenFolderTaskFake ") + aTask->StrNumber() +
            QStringLiteral(" / open reason ") + aReason);
        return nullptr;
    }
    // States 0 to 9 have a correspondence to show. Anything else, such as a draft in state 10,
    // goes to OpenDraftTask, and the notice appears when that is not set or declines. Null is
    // returned even if a draft window was opened, as it is not a window of this class.
    if (aTask->State < 0 || aTask->State > 9) {
        TTasksServices *set = Services();
        if (!set || !set->OpenDraftTask || !set->OpenDraftTask(aTask)) {
            RemoveTaskInformersOf(aTask);
            ShowMessageDlgEx(nullptr, QStringLiteral("Нет возможности открыть переписку по задаче"), mtInformation,
                             mbOKOnly, false, false);
        }
        return nullptr;
    }
    TFormTaskTyping *form = nullptr;
    // A failed search is logged and treated as "none found", so the user still gets a window for
    // the task.
    try {
        form = GetFormByTask(aTask, aWithoutActivation);
    } catch (const std::exception &e) {
        Log(QStringLiteral("__GetFormByTask(aTask) exception ") + QString::fromUtf8(e.what()));
    }
    const bool created = !form;
    if (!form) {
        Log(QStringLiteral("ShowFormTaskTyping TFormTaskTyping.Create(FormContact)"));
        form = new TFormTaskTyping(nullptr);
        // InitForm sets the active task and its view, and doCreateDoneAndShow shows the result, so
        // this order keeps an empty window off the screen.
        form->InitForm(aTask, aCatalogContainer);
        form->doCreateDoneAndShow(aOpenMinimized);
    } else {
        form->InvalidateDateStartDateEnd();
        if (!aOpenMinimized)
            ShowFormNoActivate(form, aWithoutActivation, false);
    }
    try {
        form->ApplySearchText(aSearchText);
    } catch (const std::exception &e) {
        Log(QStringLiteral("ShowFormTaskTyping __doBeforeShow(Result) exceptoion ") + QString::fromUtf8(e.what()));
    }
    form->BlinkOnOpen(aTask, aOpenMinimized, aWithoutActivation, created);
    return form;
}

void SetAllTasksInTabs(bool aValue, TTaskMsg *aReopenLast)
{
    TTasksServices *set = Services();
    if (!set || set->TaskTypingAllInTabs == aValue)
        return;
    // The tasks are gathered before the windows are deleted, each once even if it is both active
    // and in a tab. The pointers stay usable because the records belong to the controller and not
    // to the windows.
    std::vector<TTaskMsg *> tasks;
    auto take = [&tasks](TTaskMsg *aTask) {
        if (aTask && std::find(tasks.begin(), tasks.end(), aTask) == tasks.end())
            tasks.push_back(aTask);
    };
    // A copy, because every delete below removes an entry from the list in the services.
    const std::vector<TFormTaskTyping *> forms = set->TaskTypingForms;
    for (TFormTaskTyping *f : forms) {
        take(f->Task());
        if (f->TaskTabs())
            for (Integer i = 0; i < f->TaskTabs()->Count(); ++i)
                take(f->TaskTabs()->TaskTab(i)->Task());
    }
    TStoreTabTaskHisotyCnt *store = GetStoreTabTaskHisotyCnt();
    if (store)
        store->clearLastOpenedList();
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
        delete *it;
    }
    // Set between closing and reopening: the constructor reads the mode to decide whether to make
    // the tab control, so windows opened below already follow the new one.
    set->TaskTypingAllInTabs = aValue;
    IniWriteBool(QStringLiteral("gTaskTypingAllInTabs"), aValue);
    if (aValue) {
        // In tab mode only one window is opened. The other tasks are put into the stored list,
        // from which InitForm makes their tabs.
        if (store)
            for (TTaskMsg *t : tasks)
                store->addToLastOpenedList(t);
        if (aReopenLast)
            ShowFormTaskTyping(aReopenLast, nullptr);
        return;
    }
    // In the other mode each task gets its own window, opened without activation. The task the
    // user was on is kept for last and opened normally, so it ends up in front.
    for (TTaskMsg *t : tasks)
        if (t != aReopenLast)
            ShowFormTaskTyping(t, nullptr, false, QString(), QString(), true);
    if (aReopenLast)
        ShowFormTaskTyping(aReopenLast, nullptr);
}
