// The program's links, their lifetime and the contacts they wire: the windowless contacts
// (history database, message road, marks, notes, tasks, phone), the contacts window with its
// services, the catalogue views' container and the history window. The other jobs of the links
// live beside it: ProgramMainWindowLinks (the main windows), ProgramUpdate (the update
// download), ProgramTrayForms (tray, indicator, settings and About), ProgramActions (the
// named actions), ProgramAutoAway (idle watcher, usage counter).
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "SDK/LogServices.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/ui/WindowCover.h"
#include "platform/ui/WindowStack.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/RegContainer.h"
#include "TCPClient/UnitOnlineObj.h"
#include "TCPClient/UserStatus.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "ZUD/Messages/Data/DraftController.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "ZUD/Messages/Data/MsgManager.h"
#include "ZUD/Messages/Data/TypingManager.h"
#include "ZUD/Messages/Data/SendingController.h"
#include "ZUD/Messages/Data/TypingHelper.h"
#include "ZUD/Messages/Data/UnreadMsgsIndicator.h"
#include "ZUD/Messages/MsgActions.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "SDK/Presentity.h"
#include "ZUD/CatalogViews/Data/DarvoCatalogRcv.h"
#include "ZUD/CatalogViews/MonsterFilterCatalog.h"
#include "ZUD/CatalogViews/CatalogViewer.h"
#include "ZUD/CatalogViews/FormPhoneContact.h"
#include "ZUD/CatalogViews/FormCatalogue.h"
#include "ZUD/CatalogViews/FormGroupEdit.h"
#include "ZUD/Marks/Data/UnitComments.h"
#include "ZUD/Shell/FormGetFolder.h"
#include "ZUD/Catalog/ElementLists.h"
#include "ZUD/CatalogWindows/StoredLayouts.h"
#include "ZUD/CatalogWindows/FormHistory.h"
#include "ZUD/CatalogWindows/FormTypeLiveMsg.h"
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Boards/Data/UnreadController.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/SendPassLink.h"
#include "ZUD/Boards/Data/UnitUserCallBack.h"
#include "ZUD/Boards/Data/WebApiControoler.h"
#include "ZUD/Marks/Data/ControlMarks.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "ZUD/Tasks/TasksServices.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "SDK/Controls/DropTargets.h"
#include "SDK/ui/ShellUtils.h"
#include "ZUD/UIServices/KYTManager.h"
#include "SDK/WebAuthUrls.h"
#include "ZUD/Shell/Informers.h"
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "ZUD/Telephony/SipPhoneActions.h"
#include "ZUD/Telephony/TelephonyServices.h"
#include "SDK/Windows/ConversationView.h"
#include "SDK/Windows/KytFindDialog.h"
#include "ZUD/Shell/FormAbout.h"
#include "ZUD/Shell/FormBlackList.h"
#include "ZUD/Shell/FormKYTParams.h"
#include "program/ProgramParamsSaved.h"
#include "program/ProgramSounds.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/Data/UsageStatistics.h"
#include "ZUD/Telephony/Data/WaveAudio.h"
#include "ZUD/Shell/FormSetStyleForGroup.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/KYTMDarvoManager.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/MainWindows/DarvoMenus.h"
#include "ZUD/Boards/Data/AutoUpdater.h"
#include "ZUD/UIServices/KytLinks.h"
#include "ZUD/UIServices/HotBar.h"
#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include "platform/HookRegistration.h"
#include "platform/Messages.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "platform/ui/Screen.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/WindowServices.h"
#include "program/ProgramHistory.h"
#include "program/ProgramNoteDesk.h"
#include "program/ProgramNoteDrop.h"
#include "program/ProgramNoteMenus.h"
#include "program/ProgramMarks.h"
#include "program/ProgramTaskForms.h"
#include "program/ProgramTasks.h"
#include "program/ProgramTaskInformer.h"
#include "ZUD/Marks/FormNewMyNote.h"
#include "ZUD/Marks/FormNotepad.h"
#include "ZUD/Marks/FormSearchNotes.h"
#include "ZUD/Marks/Data/NoteShellLink.h"
#include "ZUD/Marks/PublicFiles.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/UIServices/DarvoMsgTabs.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/FormDarvoTabs.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/MonsterMsgMenu.h"
#include "ZUD/MainWindows/MonsterViews.h"
#include "ZUD/Shell/ContactTree.h"
#include "SDK/Tree/ExVSTree.h"

#include <algorithm>

// The online objects take the history database like every other owner of tables in it.
class TOnlineObjectsHistoryOwner : public THistoryDBOwner
{
public:
    void SetHistoryBridge(TADOSimpleBridge *aBridge) override
    {
        if (TOnlineObjContainer *objects = GetOnlineObjContainer())
            objects->SetADOBridge(aBridge);
    }
};

// The read-by-recipient indicator's notice is a tray notification of its own kind, shown
// with the mark of read messages over the tray image.
static_assert(itReadAllMyMsgs == kReadAllMyMsgsInformer);
// The main windows' manager opens the marks with due reminders for a clicked notice of kind
// 9, the history window a board for kind 4: both are the tray's numbers.
static_assert(itReminderMark == 9 && itImportantNotice == 4 && itReminder == 5);

namespace {

// What the web interface's addresses need of the session; asked on any thread (the web
// rights are asked from the background queue), so it reads only locked or atomic state.
TWebAuthSession CurrentWebAuthSession()
{
    TWebAuthSession session;
    TOnlineClient *client = OnlineClient();
    if (client && client->IsOnline()) {
        session.SessionExists = true;
        session.PasswordText = client->GetSPWDxorSRK();
        session.KytID = client->KYTID();
        session.LocalSessionID = client->LocalSessionId();
    }
    if (TKYTForm *form = KYTForm())
        if (TBaseCatalogClient *catalog = form->CatalogClient())
            session.CurrentUserID = catalog->CurrentUserID();
    return session;
}

// The read state hears every bus message before the windows' navigations: the unread
// controller, then the two reading-settings objects. The main windows' manager calls it first
// in its bus order; a program without windows subscribes it to the bus itself. It also
// schedules the first recounts once the history database is open.
void ReadStateOnKYTMessage(TComponent *aSender, TMessage &aMsg)
{
    if (TUnreadController *unread = GetUnreadController()) {
        unread->OnKYTMessage(aSender, aMsg);
        if (aMsg.Msg == RM_DB_READY && aMsg.WParam == 2 && aMsg.LParam != 0) {
            unread->ScheduleUpdateNewMessagesHashSet(300);
            unread->ScheduleFullNoticeRecount(500);
            unread->ScheduleUCBRecount(500);
            unread->ScheduleLastMessagesUpdate(600);
        }
    }
    if (TForumReadingAllKnownDatesByOObj *dates = GetForumReadingAllKnownDates())
        dates->OnKYTMessage(aSender, aMsg);
    if (TForumReadingHardScemesByOObj *schemes = GetForumReadingHardScemes())
        schemes->OnKYTMessage(aSender, aMsg);
}

void SendReadReportOfView(TComponent *aSender)
{
    auto *view = dynamic_cast<TRFControlZUD *>(aSender);
    TMsgManager *manager = MsgManager();
    if (!view || !manager)
        return;
    const TMsgController::TMsgIds shown = view->ShownUnreadKeys();
    if (shown.empty()) {
        view->LogRead(QStringLiteral(" read report without a wholly shown message: no receipts"));
        return;
    }
    view->LogRead(QStringLiteral(" SendAllReaded for %1 shown").arg(shown.size()));
    manager->OnAllReaded(static_cast<Integer>(view->Tag), &shown, view);
}

// The tray's message and reminder notices open their conversation when clicked.
void OpenConversationOfNotice(TComponent *, TMessage &aMsg)
{
    if (aMsg.Msg != RM_INFORMER_RUNNED || !aMsg.LParam || (aMsg.WParam != itMessage && aMsg.WParam != itReminder))
        return;
    const auto *item = reinterpret_cast<const TOneInformer *>(aMsg.LParam);
    LogFmt(QStringLiteral("OpenFormMsgUserByID=%d>TMsgManager.OnKYTMessage.RM_INFORMER_RUNNED.%s"),
           {item->UserID(), aMsg.WParam == itMessage ? QStringLiteral("itMessage") : QStringLiteral("itReminder")});
    try {
        OpenFormForUser(item->UserID(), false);
    } catch (...) {
        LogException(QStringLiteral("TMsgManager.OnKYTMessage.RM_INFORMER_RUNNED"), std::current_exception());
    }
    aMsg.Result = 1;
}

} // namespace

// Everything the windowless contacts install is held by a registration, and the members are
// declared in the reverse order of their ending: what is declared last ends first. So the
// phone goes first (its call history rides on the notes' comments), the window leaves the
// list before the list goes, the message manager and the typing registry go while the
// session still runs (every partner who was told "typing" hears "typing end"), and the shared
// controllers are released last, after every hook that reaches them is down.
struct TProgramLinks::TWindowlessContacts
{
    TWindowlessContacts(TProgramLinks &aLinks, TKYTUserCallBack *aUserCallBack)
    {
        History = std::make_unique<THistoryDatabase>();
        Messages = AcquireMsgController();
        MessagesHeld = THookRegistration([] { ReleaseMsgController(); });
        // The board controller lives as long as the history database it stores into; the
        // session asks it for its subscriptions and receipts once online.
        Forums = AcquireForumController();
        ForumsHeld = THookRegistration([] { ReleaseForumController(); });
        ContactList = std::make_unique<TContactList>(OnlineClient());
        MsgSound = std::make_unique<TProgramMsgSound>(ContactList.get());
        // The black list is the server-kept online object of base type 14, subtype 1: the
        // list keeps it and follows its loads and changes.
        if (TOnlineObjContainer *objects = GetOnlineObjContainer()) {
            ContactList->SetOOBlackList(objects->GetRefOnlineObj(MakeMsgType(1, 14), stXml, false));
            ContactList->ReloadBlackListFromOnlineObject();
        }
        // The sending road: what the user writes leaves through it, its passes run after
        // every reconnection, and the history answer of a sign-in settles what a crash left
        // handed over.
        Sending = GetSendingController();
        SendingHeld = THookRegistration([] { DropSendingController(); });
        StartMessageRoad(aLinks);
        // The web interface's rights (composer buttons, settings links); its caches follow
        // the bus (followed forums, change of user).
        MakeWebApiController();
        WebApiHeld = THookRegistration([] { DropWebApiController(); });
        // The web interface's sign-in token and placeholders read the signed-in session.
        SetWebAuthSessionSource(&CurrentWebAuthSession);
        WebAuthSource = THookRegistration([] { SetWebAuthSessionSource(nullptr); });
        History->SetOwner(hdsMsgController, Messages);
        History->SetOwner(hdsBoards, Forums);
        History->SetOwner(hdsOnlineObjects, &Objects);
        History->SetOwner(hdsDrafts, GetDraftController());
        History->SetOwner(hdsCallBacks, aUserCallBack);
        StartMarksAndNotes();
        StartTasks();
        AcquirePhone(aLinks);
        History->TryOpenDB = [](TADOSimpleBridge &aBridge) {
            TKYTForm *form = KYTForm();
            return form ? form->TryOpenDB(&aBridge, btHistory, false) : aBridge.TryOpenDB(false);
        };
    }
    // The typing notices go out through the list's presence road; the message manager reacts
    // to what the store received and puts the tray notices up; the own presence shows at the
    // tray icon.
    void StartMessageRoad(TProgramLinks &aLinks)
    {
        // The message manager first, then the typing registry; they end in reverse.
        TMsgManager *manager = CreateMsgManager();
        MsgManagerHeld = THookRegistration([] { FreeMsgManager(); });
        TTypingManager *typing = CreateTypingManager();
        TypingManagerHeld = THookRegistration([] { FreeTypingManager(); });
        typing->Online = [] { return GetIsClientOnline(); };
        typing->Send = [list = ContactList.get()](Integer aUserID, bool aTyping) {
            if (TSMControl *control = list->SMControl())
                control->SendIsTyping(static_cast<Cardinal>(aUserID), aTyping);
        };
        // Reminders the server keeps on contacts come up as tray notices once due.
        manager->ContactListState = [list = ContactList.get()] { return list->Loaded() ? 1 : 0; };
        manager->AddReminderNotice = [](Integer aUserID, const QString &aText) {
            AddInformer(aUserID, itReminder, 0, 0, aText);
        };
        manager->RemoveReminderNotice = [](Integer aUserID) { RemoveInformer(aUserID, itReminder); };
        TMsgViews &views = MsgViews();
        MessageHooks += InstallHook(views.AddMsgNotice, [](Integer aUserID) { AddInformer(aUserID, itMessage); });
        MessageHooks += InstallHook(views.RemoveMsgNotice, [](Integer aUserID) { RemoveInformer(aUserID, itMessage); });
        MessageHooks += InstallHook(views.PlayIncomingMsgSound, [list = ContactList.get()](Cardinal aDate) {
            list->PlayIncomingMsgSoundPostpone(aDate);
        });
        // The composers tell the person written to that the user types through the typing
        // registry, which spaces the notices and ends them at exit.
        if (TTypingHelper *helper = GetTypingHelper())
            MessageHooks += InstallHook(helper->Tell, [](Cardinal aUserID, bool aIsTyping) {
                if (TTypingManager *registry = TypingManager())
                    registry->SendTypingForUserById(static_cast<Integer>(aUserID), aIsTyping);
            });
        TContactListViews &presence = ContactListViews();
        PresenceHooks += InstallHook(presence.SetTrayStatus, [](const QString &aImage, const QString &aHint) {
            ::SetTrayBackgroundImage(aImage, 0);
            ::SetTrayHint(aHint);
        });
        PresenceHooks += InstallHook(presence.HideTrayBalloon, [] { ::HideTrayBalloonHint(); });
        PresenceHooks += InstallHook(presence.SetTrayAnimate, [](bool aOn) { ::SetTrayAnimate(aOn); });
        InstallConversationHooks(aLinks, *manager);
    }
    // Where a conversation opens, what the user read goes, and what a clicked message notice
    // opens.
    void InstallConversationHooks(TProgramLinks &aLinks, TMsgManager &aManager)
    {
        MessageHooks += InstallHook(MsgViews().OpenConversation, [links = &aLinks](Integer aUserID, bool aInBackground) {
            links->OpenConversation(aUserID, aInBackground);
        });
        // What the user read in the main window's conversation goes to the message manager: the
        // receipts of the messages it showed wholly, the tray notice taken down.
        if (TUIServicesSet *ui = TUIServicesSet::Current())
            MessageHooks += InstallHook(ui->OnConversationAllReaded, TNotifyEvent(&SendReadReportOfView));
        NoticeBus = std::make_unique<TKYTEvents>(nullptr);
        NoticeBus->SetOnKYTMessage(&OpenConversationOfNotice);
        // A link to the history of a user's messages opens the history window on them.
        if (TWindowServices::Current())
            aManager.ShowHistoryOf = [links = &aLinks](Integer aUserID) {
                TCatalogUsers *users = UsersCatalog();
                TBaseElement *user = users && aUserID > 0 ? users->EnsureElementByID(aUserID, QString(), esIsUnknown) : nullptr;
                if (user && links->FHistoryWindow)
                    links->FHistoryWindow->ShowConversation(user);
            };
    }
    // The marks and the notes follow the user's history database.
    void StartMarksAndNotes()
    {
        Marks = AcquireControlMarks();
        MarksHeld = THookRegistration([] { ReleaseControlMarks(); });
        History->SetOwner(hdsMarks, Marks);
        // The notes follow the user's history database and his session.
        Notes = AcquireControlNotepad();
        NotesHeld = THookRegistration([] { ReleaseControlNotepad(); });
        Notes->SetOnlineClient(OnlineClient());
        History->SetOwner(hdsNotes, Notes);
        InstallNoteHooks();
        InstallMarksHooks();
        // The marks' named actions (they open the main window's marks view), the marks
        // button's menu, the mark editor, the mark pictures and the notice editor: windows
        // of a program with the main windows.
        if (TWindowServices::Current() && TUIServicesSet::Current() && TMainWindowsServices::Current())
            MarkActions = std::make_unique<TProgramMarks>();
    }
    void InstallNoteHooks()
    {
        // A link note opens a web address with the desktop's opener, a file or folder
        // through the program's link opener (which knows the public folders).
        NoteHooks += InstallHook(Notes->OpenLinkTarget, [](const QString &aTarget, const TNoteIconRec &aRec) {
            if (aRec.IsUrl) {
                ShellExecuteED(0, QStringLiteral("open"), aTarget, QString(), QString(), 1 /* shown normally */, tsdsShow);
                return;
            }
            TKYTManager *manager = AcquireKYTManager();
            manager->OpenUrl(nullptr, aTarget);
            ReleaseKYTManager();
        });
        NoteHooks += InstallHook(Notes->InformerNoteID, [](LPARAM aItem) {
            const auto *item = reinterpret_cast<const TOneInformer *>(aItem);
            return item ? static_cast<Cardinal>(item->LParam()) : Cardinal(0);
        });
        // The note editors: opened by the notes store (a new note, the level-1 notes at the
        // start, a clicked reminder notification) and by "-EDITNOTE=<id>".
        NoteHooks += InstallNoteEditor(Notes);
        // Due reminders in the tray, the attention button and the hot bar's note menus.
        NoteHooks += InstallNoteReminders(Notes);
        NoteHooks += InstallNotepadWindow(Notes);
        // The note search window closes before the notepad window and the editors go.
        NoteHooks += THookRegistration([] { CloseNoteSearch(); });
        NoteHooks += InstallNoteDeskTrayIcon();
        NoteHooks += InstallNoteEditorDrops();
        if (TShellServices *shell = TShellServices::Current()) {
            NoteHooks += InstallHook(shell->EditNote, [](Integer aNoteID) {
                if (TControlNotepad *notes = ControlNotepad())
                    notes->OpenNoteByID(static_cast<Cardinal>(aNoteID), false, true, 0, false);
            });
            // The notepad window: "-NOTE" and the notes item of the contacts window.
            NoteHooks += InstallHook(shell->ShowNoteDesktop, [] { ::ShowNoteDesktop(ControlNotepad()); });
            // The note search window over the notes and their desktops.
            NoteHooks += InstallHook(shell->ShowSearchNotes, [] {
                if (TControlNotepad *notes = ControlNotepad())
                    ShowNoteSearch(&notes->Notes(), &notes->Desktops());
            });
        }
    }
    void InstallMarksHooks()
    {
        TMarksDataServices &marks = TMarksDataServices::Required();
        // The marks' reminder shows in the tray.
        NoteHooks += InstallHook(marks.ReminderInformer, [](bool aShow, const QString &aText) {
            if (aShow)
                AddInformer(0, itReminderMark, 0, 0, aText);
            else
                RemoveInformer(0, itReminderMark);
        });
        // The contacts window the full-screen note desk shows beside itself.
        NoteHooks += InstallHook(marks.ContactsWindow, [] { return ShellLinks().FormContactForm(); });
        // The notepad's search button and its launcher item.
        NoteHooks += InstallHook(marks.ShowNoteSearch, [] {
            if (TControlNotepad *notes = ControlNotepad())
                ShowNoteSearch(&notes->Notes(), &notes->Desktops());
        });
        NoteHooks += InstallHook(marks.CreateNoteLauncher, [](const QString &aPath, Cardinal aNoteID, Byte) {
            TControlNotepad *notes = ControlNotepad();
            TOneNote *note = notes ? notes->Notes().GetNoteByID(aNoteID) : nullptr;
            QString made;
            QString error;
            if (!note || !CreateNoteShellLink(*note, QCoreApplication::applicationFilePath(), aPath, QString(), made, error)) {
                Log(QStringLiteral("CreateNoteLauncher: ") + error);
                return false;
            }
            return true;
        });
        // A link note's path is rewritten for the route to the public folders before it is
        // examined.
        NoteHooks += InstallHook(marks.PrepareNoteLinkPath, [](const QString &aPath) {
            QString path = aPath;
            vpnCorrectURL(path);
            return path;
        });
    }
    // The tasks follow the user's history database. Every task window shows a task of the
    // controller made here, so where the windows lead (the new task form, a task's
    // conversation, its shared folder) is filled here too and goes with it.
    void StartTasks()
    {
        Tasks = AcquireControlTasks();
        TasksHeld = THookRegistration([] { ReleaseControlTasks(); });
        History->SetOwner(hdsTasks, Tasks);
        if (TTasksServices *set = TTasksServices::Current())
            TaskHooks += InstallTaskFormLinks(*set, TTasksDataServices::Current());
        // The actions that open the task list window.
        if (TUIServicesSet::Current() && TTasksServices::Current())
            TaskActions = std::make_unique<TProgramTasks>();
        TaskInformer = std::make_unique<TProgramTaskInformer>(Tasks);
    }
    // The phone follows the user's history database; the comments carry its call history.
    void AcquirePhone(TProgramLinks &aLinks)
    {
        Phone = AcquireSipPhoneCtrl(ControlComments());
        PhoneHeld = THookRegistration([] { ReleaseSipPhoneCtrl(); });
        History->SetOwner(hdsPhones, Phone);
        PhoneHooks += THookRegistration([history = History.get()] { history->SetOwner(hdsPhones, nullptr); });
        PhoneHooks += InstallHook(Phone->IsContactUser, [list = ContactList.get()](Integer aUserID) {
            TBaseUser *user = list->GetUserByID(static_cast<Cardinal>(aUserID));
            return user && user->GetUserState() == usExist;
        });
        PhoneHooks += InstallHook(Phone->OnMissedCall, [](const QString &) { AddInformer(0, itPhone); });
        // The phone window's settings button opens the voice page; its number field looks
        // contacts up in the catalogue views' container (made with the main form before the
        // sign-in, freed after the contacts).
        if (TTelephonyServices *set = TTelephonyServices::Current()) {
            PhoneHooks += InstallHook(set->PhoneContext.ShowVoiceSettings,
                                      [] { ShellLinks().ShowParamsForm(tfpsSipPhone, 0); });
            PhoneHooks += InstallHook(set->PhoneContext.CatalogContainer, aLinks.CatViewContainer());
        }
        PhoneActions = std::make_unique<TSipPhoneActions>(Phone);
    }

    // The tray's message and reminder notices open their conversation when clicked.
    std::unique_ptr<TKYTEvents> NoticeBus;
    // The shared controllers, released after everything that reaches them.
    TMsgController *Messages = nullptr;
    THookRegistration MessagesHeld;
    TSendingController *Sending = nullptr;
    THookRegistration SendingHeld;
    TControlTasks *Tasks = nullptr;
    THookRegistration TasksHeld;
    TControlMarks *Marks = nullptr;
    THookRegistration MarksHeld;
    TControlNotepad *Notes = nullptr;
    THookRegistration NotesHeld;
    // The notes' and marks' windows and hooks.
    THookRegistrations NoteHooks;
    TForumController *Forums = nullptr;
    THookRegistration ForumsHeld;
    THookRegistration WebApiHeld;
    THookRegistration WebAuthSource;
    // The history database hands its tables to its owners (the online objects among them)
    // while it lives.
    TOnlineObjectsHistoryOwner Objects;
    std::unique_ptr<THistoryDatabase> History;
    std::unique_ptr<TContactList> ContactList;
    std::unique_ptr<TProgramMsgSound> MsgSound;
    THookRegistrations PresenceHooks;
    // The read state's own bus subscriber, in a program without the main windows' manager.
    std::unique_ptr<TKYTEvents> ReadStateBus;
    THookRegistration MsgManagerHeld;
    THookRegistration TypingManagerHeld;
    // The message views' hooks (notices, sound, opening a conversation, what was read) and
    // the composers' typing notices.
    THookRegistrations MessageHooks;
    // The message manager's named actions (write, e-mail, black list...), where the program
    // keeps its action list.
    std::unique_ptr<TMsgActions> Actions;
    // Where the task windows lead; down after the windows and the notices that open them.
    THookRegistrations TaskHooks;
    std::unique_ptr<TProgramTaskInformer> TaskInformer;
    // The task list window's actions (the window closes with them).
    std::unique_ptr<TProgramTasks> TaskActions;
    // The marks' named actions and the main window's menu of marks opened last.
    std::unique_ptr<TProgramMarks> MarkActions;
    // The contacts window over the list; none without a user interface.
    std::unique_ptr<TFormContact> Form;
    TSipPhoneCtrl *Phone = nullptr;
    THookRegistration PhoneHeld;
    THookRegistrations PhoneHooks;
    std::unique_ptr<TSipPhoneActions> PhoneActions;
};

TProgramLinks::TProgramLinks()
{
    // Windows, panels and list columns keep their layout in the settings file.
    FProgramHooks += InstallStoredLayouts();
    // The own live note changed on another machine pops its editor up.
    FProgramHooks += InstallLiveMsgViews();
    // A log report writes the sizes of the local databases before the logs go.
    if (TLogServices *logs = TLogServices::Current())
        FProgramHooks += InstallHook(logs->InfoHook, [] { LogDBInfo(); });
}

TProgramLinks::~TProgramLinks()
{
    FTestSounds.reset();
    FUpdateFetch.reset();
    FUpdater.reset();
    FreeHistoryWindow();
    ForgetFormContact();
    FContacts.reset();
    FUserCallBack.reset();
    FCatViews.reset();
    ReleaseUnreadMsgsIndicator();
}

void TProgramLinks::CreateCatViewContainer()
{
    // The pickers' buttons draw from the shared 16-pixel images, held while the container
    // lives (the indexes below are of that set).
    AcquireResourceImages(16);
    FCatViews = std::make_unique<TBaseCatContainer>();
    // The pickers' arrow and search buttons draw from the shared 16-pixel list.
    FCatViews->ImageIndexArrow = GetResourceImageIndex(QStringLiteral("BTN_ARROWS"), 0, 16);
    FCatViews->ImageIndexSearch = GetResourceImageIndex(QStringLiteral("BTN_SEARCH"), 0, 16);
    // "Редактировать..." in a favourites drop-down opens the group member editor.
    FCatViews->SetOwnElementsEditorFactory(GroupEditFactory());
    // The organisation tree follows the session: a fresh one once the own objects are
    // subscribed (at most every 180 s).
    FOrgTreeBus = std::make_unique<TKYTEvents>(nullptr);
    FOrgTreeBus->SetOnKYTMessage([](TComponent *, TMessage &aMsg) {
        // 3071: the session has subscribed the own objects (the online-object control's notice).
        if (aMsg.Msg != 3071)
            return;
        if (TDarvoCatalogRCV *rcv = GetDarvoCatalogRCV())
            rcv->tryActualizeCatalog(0);
    });
}

void TProgramLinks::BindCatViewContainer(TBaseCatalogClient *aClient)
{
    if (FCatViews)
        FCatViews->SetCatalogClient(aClient);
}

void TProgramLinks::FreeCatViewContainer()
{
    FOrgTreeBus.reset();
    if (!FCatViews)
        return;
    // The history window keeps the container's lists with its settings: not any more.
    if (TFormHistory *history = HistoryForm())
        history->GuideLists = {};
    FCatViews.reset();
    ReleaseResourceImages(16);
}

void TProgramLinks::CreateUserCallBack()
{
    FUserCallBack = std::make_unique<TKYTUserCallBack>();
}

void TProgramLinks::FreeUserCallBack()
{
    if (FContacts)
        FContacts->History->SetOwner(hdsCallBacks, nullptr);
    FUserCallBack.reset();
}

void TProgramLinks::EnsureFormContact()
{
    if (FContacts)
        return;
    FContacts = std::make_unique<TWindowlessContacts>(*this, FUserCallBack.get());
    // The read state hears the bus before the history database is switched, so it hears its
    // opening: through the main windows' manager, first in its order, or on its own.
    TMainWindowsServices *mainWindows = TMainWindowsServices::Current();
    if (mainWindows && TWindowServices::Current()) {
        const bool routed = mainWindows->Manager != nullptr;
        TDarvoManager *manager = mainWindows->EnsureManager(EnsureDarvoLinks());
        if (!routed)
            manager->addDataSubscriber(TWMNotifyEvent(&ReadStateOnKYTMessage));
    } else {
        FContacts->ReadStateBus = std::make_unique<TKYTEvents>(nullptr);
        FContacts->ReadStateBus->SetOnKYTMessage(&ReadStateOnKYTMessage);
    }
    if (!TWindowServices::Current())
        return;
    // The message manager's named actions, where the program keeps its action list.
    if (TUIServicesSet::Current() && !FContacts->Actions) {
        TMsgActionHooks hooks;
        hooks.ContactsReady = [this] { return FContacts && FContacts->Form && FContacts->Form->FContactList; };
        hooks.CurrentUserID = [] {
            TOnlineObjContainer *objects = GetOnlineObjContainer();
            return objects ? static_cast<Integer>(objects->UserID) : 0;
        };
        hooks.ShowOwnLiveNote = [] {
            TKYTForm *form = KYTForm();
            ShowTypeLiveMsg(OnlineClient(), form ? form->CatalogClient() : nullptr, false);
        };
        hooks.ToBlackList = [this](Integer aUserID, bool aAdd) {
            if (FContacts)
                FContacts->ContactList->AddUserToBlackList(static_cast<Cardinal>(aUserID), aAdd);
        };
        hooks.CancelContactRename = [this](Integer aUserID) {
            TBaseUser *user = FContacts ? FContacts->ContactList->GetUserByID(static_cast<Cardinal>(aUserID)) : nullptr;
            if (user)
                user->SetElName(QString());
            return user != nullptr;
        };
        FContacts->Actions = std::make_unique<TMsgActions>(std::move(hooks));
    }
    try {
        FContacts->Form = std::make_unique<TFormContact>();
        FContacts->Form->InitForm(FContacts->ContactList.get());
        // The tray's right click offers the contacts window's menu (change of user, exit).
        SetTrayPopupMenu(FContacts->Form->PopupMenuDarvo);
        DecorateFormContact();
    } catch (...) {
        // The list and the history run on without a window.
        FContacts->Form.reset();
        LogException(QStringLiteral("TProgramLinks.EnsureFormContact"), std::current_exception());
    }
    EnsureHistoryWindow();
}

TContactList *TProgramLinks::FormContactContactList() const
{
    return ContactList();
}

TComponent *TProgramLinks::FormContactForm() const
{
    return FContacts ? FContacts->Form.get() : nullptr;
}

bool TProgramLinks::FormContactTopMost() const
{
    return FContacts && FContacts->Form && FContacts->Form->FIsTopMost;
}

bool TProgramLinks::FormContactOneClickMode() const
{
    return FContacts && FContacts->Form && FContacts->Form->OneClickMode();
}

HWND TProgramLinks::FormContactCoveredBy() const
{
    if (!FContacts || !FContacts->Form || !FContacts->Form->Visible())
        return 0;
    return FindWindowAbove(WidgetHandle(FContacts->Form->Widget()), false);
}

bool TProgramLinks::FormContactVisible() const
{
    return FContacts && FContacts->Form && FContacts->Form->Visibility();
}

void TProgramLinks::SetFormContactVisible(bool aValue)
{
    if (FContacts && FContacts->Form)
        FContacts->Form->SetVisibility(aValue);
}

namespace {

// The program's hot bar as the contacts window holds it. The compact window hides its strip,
// so its buttons are not built; it is the program's bar for as long as the window keeps it.
class TProgramContactsHotBar : public TContactsHotBar
{
public:
    TProgramContactsHotBar() : FBar(CreateHotBar(nullptr, nullptr, nullptr, THotButtonEvent(&OnHotButtonEvent)))
    {
        // The message manager lists the marked contacts into the bar's menu.
        // The manager outlives the contacts window that holds the bar.
        if (TMsgManager *manager = MsgManager())
            FFillMenu = InstallHook(manager->FillHotBarMenu, [bar = FBar.get()](const std::vector<TMarkedContactItem> &aItems) {
                FillMarkedContactsHotMenu(*bar, aItems, TNotifyEvent(&MarkedContactHotMenuClick));
            });
    }
    static void OnHotButtonEvent(TComponent *aSender, THotEventType aType)
    {
        auto *info = dynamic_cast<THotButtonInfo *>(aSender);
        if (info && info->ID() == hbAttentionOn && aType == hetOnPopup)
            PrepareAttentionHotMenu();
        if (info && info->ID() == hbAttentionOn && aType == hetUpdateInfo)
            UpdateAttentionHotButton(*info);
        if (info && info->ID() == hbAttentionOn && aType == hetClick)
            SendKYTMessage(RM_GO_ALL_ATTANTION_ON, 0, 0);
        // The note-desktop button: its menu lists the notes by desktop, a click shows them.
        if (info && info->ID() == hbMyNotices && aType == hetOnPopup)
            PrepareNoteDesktopHotMenu();
        if (info && info->ID() == hbMyNotices && aType == hetClick)
            ::ShowNoteDesktop(ControlNotepad(), true);
        // The tasks button opens the task list window.
        if (info && info->ID() == hbTasks && aType == hetClick)
            RunExAction(QStringLiteral("actOpenTasks"));
    }
    void SetVisible(bool aValue) override
    {
        if (FBar->Panel())
            FBar->Panel()->SetVisible(aValue);
    }
    Integer AdjustedWidth() const override { return FBar->GetAdjustedWidth(); }

private:
    std::unique_ptr<THotBar> FBar;
    THookRegistration FFillMenu;
};

} // namespace

std::unique_ptr<TContactsHotBar> TProgramLinks::MakeContactsHotBar()
{
    return std::make_unique<TProgramContactsHotBar>();
}

// The catalogue window's controller as the contacts window holds it: the window adds to
// that window's contact list.
class TProgramLinks::TProgramCatalogViewer : public TCatalogViewerLink
{
public:
    explicit TProgramCatalogViewer(TProgramLinks *aLinks) : FLinks(aLinks), FViewer(aLinks->CatViewContainer())
    {
        FViewer.OnCanUserBeAdded = TEvent<TBaseElement *, bool &>(this, &TProgramCatalogViewer::CanUserBeAdded);
        FViewer.OnAddToContacts = TEvent<TBaseElement *>(this, &TProgramCatalogViewer::AddToContacts);
        FLinks->FCatalogViewer = &FViewer;
        // The phone book dialog keeps its contacts' comments in the comments store.
        if (TPhoneContactLinks *links = PhoneContactLinks()) {
            links->GetComment = [](Integer aElID, Integer aCatID) { return GetElementComment(aElID, aCatID); };
            links->StoreComment = [](Integer aElID, Integer aCatID, const QString &aComment) {
                SetElementComment(aElID, aCatID, aComment);
            };
        }
    }
    ~TProgramCatalogViewer() override
    {
        if (FLinks->FCatalogViewer == &FViewer)
            FLinks->FCatalogViewer = nullptr;
    }

private:
    void CanUserBeAdded(TBaseElement *aUser, bool &aCan)
    {
        TContactList *list = FLinks->FormContactContactList();
        aCan = list && aUser && list->CanUserBeeAdded(static_cast<Cardinal>(aUser->ElID()), nullptr);
    }
    void AddToContacts(TBaseElement *aElement)
    {
        TContactList *list = FLinks->FormContactContactList();
        TBaseCatalogClient *client = FLinks->CatViewContainer() ? FLinks->CatViewContainer()->CatalogClient() : nullptr;
        if (!list || !client || !aElement)
            return;
        TElementPtrList found;
        if (aElement->CatID() == CatalogIDValue(cidUsers))
            found.append(aElement);
        else
            client->ExtractMinimumElementsFromGroup(CatalogIDValue(cidUsers), TElementPtrList{aElement}, found, true);
        std::vector<TUserElement *> people;
        for (TBaseElement *e : found)
            if (auto *user = dynamic_cast<TUserElement *>(e); user && list->CanUserBeeAdded(static_cast<Cardinal>(user->ElID()), nullptr))
                people.push_back(user);
        if (people.empty())
            return;
        auto *chooser = new TFormGetFolder();
        chooser->SetCaption(QStringLiteral("Выберите группу"));
        chooser->InitForm(list, aElement->CatID() == CatalogIDValue(cidUsers) ? nullptr : aElement, TFormGetFolder::CollectPeople(people));
    }

    TProgramLinks *FLinks;
    TCatalogViewer FViewer;
};

std::unique_ptr<TCatalogViewerLink> TProgramLinks::MakeCatalogViewer()
{
    return std::make_unique<TProgramCatalogViewer>(this);
}

void TProgramLinks::ShowCatalogWindow()
{
    if (!FCatalogViewer) {
        Log(QStringLiteral("ShowCatalogWindow: no contacts window holds the catalogue"));
        return;
    }
    FCatalogViewer->ActiveForm();
}

void TProgramLinks::CreateContactsWindowService(TContactsWindowService aService)
{
    // The managers are made with the contact list (a program without windows has them too);
    // the history window is the window's.
    switch (aService) {
    case cwsMsgManager: CreateMsgManager(); break;
    case cwsTypingManager: CreateTypingManager(); break;
    case cwsHistoryWindow: EnsureHistoryWindow(); break;
    default: break;
    }
    Log(QStringLiteral("TFormContact service made: ") + ContactsWindowServiceName(aService));
}

void TProgramLinks::FreeContactsWindowService(TContactsWindowService aService)
{
    // The managers end with the contact list, right after the window, in the same order.
    if (aService == cwsHistoryWindow)
        FreeHistoryWindow();
    Log(QStringLiteral("TFormContact service ended: ") + ContactsWindowServiceName(aService));
}

void TProgramLinks::FreeFormContact()
{
    // The conversation windows show what the contacts' objects hold: they go first, their
    // tab histories written.
    StoreTabHistories();
    if (TDarvoTabsForms *forms = DarvoTabsForms())
        forms->FreeAll();
    FreeHistoryWindow();
    ForgetFormContact();
    FContacts.reset();
}

// Files dropped on a person of the contact tree go into his conversation's composer; the
// drop target is the window's component and ends with it.
namespace {

void InstallContactTreeFileDrop(TFormContact *aForm)
{
    TExVSTree *tree = aForm ? aForm->Tree() : nullptr;
    if (!tree)
        return;
    for (int i = 0; i < aForm->ComponentCount(); ++i)
        if (dynamic_cast<TDarvoCOMDropFilesHelper *>(aForm->Component(i)))
            return; // decorated before
    auto *drop = new TDarvoCOMDropFilesHelper(aForm);
    drop->SetTarget(tree);
    drop->refFuncDragOverGetObject = [aForm](TCOMDropFilesExpandHelper *aHelper, TMyDropTarget *, TWinControl *, TPoint aPt, bool &aAccept) {
        TExVSTree *t = aForm->Tree();
        const TPoint local = t->ScreenToClient(aPt);
        PVirtualNode node = t->GetNodeAt(local.X, local.Y);
        TBaseContact *contact = node && aForm->View() ? aForm->View()->GetNodeObject(node) : nullptr;
        aHelper->SetOverObject(contact);
        aAccept = contact != nullptr;
    };
    drop->IsPersonObject = [](void *aObject, bool &aIsPerson) {
        auto *user = dynamic_cast<TBaseUser *>(static_cast<TBaseContact *>(aObject));
        aIsPerson = user && user->Element();
    };
    drop->DescribeObject = [](void *aObject, QString &aText) {
        auto *contact = static_cast<TBaseContact *>(aObject);
        auto *user = dynamic_cast<TBaseUser *>(contact);
        aText = user && user->Element() ? QStringLiteral("user ") + QString::number(user->Element()->ElID())
                                        : QStringLiteral("group");
    };
    drop->OpenConversationEditor = [drop](void *aObject, TWinControl *&aEdit, TNotifyEvent &aBeforeDrop) {
        auto *user = dynamic_cast<TBaseUser *>(static_cast<TBaseContact *>(aObject));
        if (!user || !user->Element())
            return;
        // The person's own conversation, in the conversation window, whatever the main window
        // shows: the files go into its composer.
        TFormDarvoTabs *tabs = OpenElementInTabsForm(user->Element(), false, true);
        TDarvoNavigation *navi = tabs ? tabs->DarvoNavi() : nullptr;
        auto *view = navi ? dynamic_cast<TMonsterBaseView *>(navi->getActiveMonsterView()) : nullptr;
        if (!view || view->SelectedElement() != user->Element())
            return;
        view->showEditor();
        if (!view->Editor())
            return;
        aEdit = view->Editor()->PasteControl();
        // The view's own rules for dropped files: a question without Shift or Ctrl, the shared
        // folder with Ctrl, pictures attached with Shift.
        aBeforeDrop = [drop, view](TComponent *) { view->ApplyDropRules(drop->IMyDropTarget()); };
    };
}

} // namespace

void TProgramLinks::DecorateFormContact()
{
    TMainWindowsServices *set = TMainWindowsServices::Current();
    if (!set || !FContacts || !FContacts->Form)
        return;
    TDarvoManager *manager = set->EnsureManager(EnsureDarvoLinks());
    manager->decorateContactsWindow(FContacts->Form.get(), FContacts->Form->PopupMenuDarvo, FContacts->Form->PopupMenuStatus);
    // The status button follows the own presence from now on.
    FContacts->Form->FSBStatusMDarvo = manager->StatusButton();
    // The own name sits in the manager's title bar, which also drags the borderless window.
    FContacts->Form->AdoptTitlePanel(manager->TopPanel());
    // The tree and the own name open the shared contact-list popup (the own name for the
    // signed-in user himself).
    TPopupMenu *contactMenu = manager->ContactListPopup();
    FContacts->Form->Tree()->SetPopupMenu(contactMenu);
    FContacts->Form->lUsName->SetPopupMenu(contactMenu);
    manager->setContactsOwnNameButton(FContacts->Form->lUsName);
    FContacts->Form->OnUserInfoStatusChanged();
    InstallContactTreeFileDrop(FContacts->Form.get());
}

void TProgramLinks::ForgetFormContact()
{
    if (FContacts && FContacts->Form)
        FContacts->Form->FSBStatusMDarvo = nullptr;
    if (TDarvoManager *manager = DarvoManager())
        manager->forgetContactsWindow();
}

void TProgramLinks::ContactListUserChanged(Cardinal aUserID, const QString &aUserFolder)
{
    // The organisation tree was the previous account's; a request under way installs nothing.
    if (TDarvoCatalogRCV *rcv = GetDarvoCatalogRCV())
        rcv->doUserChanged();
    // The usage counter's times were the previous user's.
    if (FUsageStatistics)
        FUsageStatistics->clearInfo(true);
    if (!FContacts)
        return;
    const bool demo = aUserID == 0 || aUserID == KYT_DEFAULT_USER_ID;
    // The conversation windows and the tab histories were the previous member's; his come
    // from his own settings file when next asked for.
    if (TDarvoTabsForms *forms = DarvoTabsForms()) {
        forms->FreeAll();
        forms->AllowTabsRead = false;
        forms->Width = forms->Height = -1;
    }
    if (TUIServicesSet *ui = TUIServicesSet::Current()) {
        ui->MessagesTabHistory.reset();
        ui->ForumsTabHistory.reset();
    }
    if (TOnlineObjContainer *objects = GetOnlineObjContainer())
        objects->UserID = aUserID;
    if (TKYTForm *form = KYTForm()) {
        FContacts->History->CatalogClient = form->CatalogClient();
        FContacts->Forums->SetCatalogClient(form->CatalogClient());
        FContacts->Marks->SetCatalogClient(form->CatalogClient());
    }
    FContacts->Forums->SetCurrentUserID(aUserID);
    FContacts->Marks->SetCurrentUserID(static_cast<Integer>(aUserID));
    FContacts->Tasks->SetCurrentUserID(static_cast<Integer>(aUserID));
    if (FUserCallBack)
        FUserCallBack->SetCurrentUserID(aUserID);
    if (!FContacts->History->OnUserChanged(aUserFolder, aUserID, demo)) {
        // The shell has said why; the program ends.
        if (TWindowServices::Current())
            Application().Terminate();
        return;
    }
    FContacts->ContactList->UserChanged(aUserID, aUserFolder);
    if (TFormHistory *history = HistoryForm())
        history->RestoreSettings();
    // The main window outlives the change of user: it goes where the new user left it.
    if (TFormDarvoMain *main = DarvoMainForm())
        main->RestoreSettings();
    // The user's own message settings, then what waits unread for him.
    if (TMsgManager *manager = MsgManager()) {
        manager->SetEnsureNewMsgFormExsistParam(
            IniReadBool(QStringLiteral("EnsureNewMsgFormExsist"), true, QStringLiteral("Options")));
        manager->ReStoreSettings();
        manager->DBReloadUnreadMsgs(false);
    }
    // Going online at start: the status the session is asked for makes it connect.
    if (!demo)
        FContacts->ContactList->SetOnLine(usOnline, false);
    // A signed-in user sees his contacts; the demo account keeps the window closed.
    // A signed-in user's window is where his settings left it; the demo account keeps the
    // window closed.
    if (FContacts->Form) {
        if (demo)
            FContacts->Form->SetVisibility(false);
        else if (FContacts->Form->Visibility())
            Log(QStringLiteral("Contacts window shown for user %1").arg(aUserID));
    }
}

void TProgramLinks::PrepareContactListForExit()
{
    // A good hit of the usage counter not yet written down is, so that a start later today
    // does not count again.
    StoreLastGoodRun();
    // Whoever was told that the user types hears that it ended, while the session still runs
    // (the program goes offline right after this).
    if (TTypingManager *typing = TypingManager())
        typing->DropTypingForAllUsers();
    // The main window's place is kept in the user's settings for the next run.
    if (TDarvoManager *manager = DarvoManager())
        manager->saveToIni();
    // The contact list keeps its own state and has the windows keep theirs (the contacts
    // window's, the history window's with the pickers' lists) in the user's settings.
    if (TContactList *list = FormContactContactList())
        list->PrepareForExit();
}

void TProgramLinks::OpenConversation(Integer aUserID, bool aInBackground)
{
    TCatalogUsers *users = UsersCatalog();
    TBaseElement *user = users ? users->EnsureElementByID(aUserID, QString(), esIsUnknown) : nullptr;
    if (!user)
        return;
    // The conversation window gets the person's tab; one asked for in the background comes
    // up minimised (or stays where it is) and leaves the user where he is.
    if (TWindowServices::Current() && TMainWindowsServices::Current())
        ::OpenElementInTabsForm(user, aInBackground);
}

bool TProgramLinks::ConversationWindowShown() const
{
    TDarvoTabsForms *forms = DarvoTabsForms();
    return forms && std::any_of(forms->Forms.begin(), forms->Forms.end(), [](const auto &f) { return f->Visible(); });
}

void TProgramLinks::AppProcessCurrentCmdLine(bool aFromOtherInstance)
{
    Log(QStringLiteral("AppProcessCurrentCmdLine(%1) \"%2\"")
            .arg(aFromOtherInstance ? QStringLiteral("true") : QStringLiteral("false"), CurrentCmdLine()));
    if (!FContacts || !FContacts->Form)
        return;
    // The demo account keeps the window closed; nobody signed in gets the sign-in instead.
    TKYTForm *form = KYTForm();
    TRegContainer *reg = form ? form->Registration() : nullptr;
    if (!reg || !reg->ActiveTraderSeted()) {
        if (reg && aFromOtherInstance)
            ::ShowLoginOrAutoLogin(reg);
        return;
    }
    const Cardinal user = static_cast<Cardinal>(reg->ActiveTraderID());
    if (user == 0 || user == KYT_DEFAULT_USER_ID)
        return;
    // The window runs the switches; a start that asked for nothing it does brings it up.
    FContacts->Form->AppProcessCurrentCmdLine(aFromOtherInstance);
}

void TProgramLinks::PostCmdLineToFormContact()
{
    // A background queue's thread: the main thread looks at the window and posts.
    RunOnMain(FLifetime, [this] {
        if (!FContacts || !FContacts->Form || GetCommandLineParams().isEmpty())
            return;
        TKYTForm *form = KYTForm();
        TRegContainer *reg = form ? form->Registration() : nullptr;
        const Cardinal user = reg && reg->ActiveTraderSeted() ? static_cast<Cardinal>(reg->ActiveTraderID()) : 0;
        if (user == 0 || user == KYT_DEFAULT_USER_ID)
            return;
        PostMessage(FContacts->Form->Handle(), WMU_FC_RUN_CMDLINE, 0, 0);
    });
}

void TProgramLinks::FormContactTrayClick()
{
    if (!FContacts || !FContacts->Form || !FContacts->Form->FOpenByLeftClickOnTray)
        return;
    // Opened from the tray: no control is the menu's popup component.
    TExPopupMenu *menu = FContacts->Form->PopupMenuOpen;
    menu->PopupComponent = nullptr;
    const TPoint at = Screen().CursorPos();
    menu->Popup(at.X, at.Y);
}

void TProgramLinks::MainWindowsStartUpSwitches(const QString &aCmdLine)
{
    if (TDarvoManager *manager = DarvoManager())
        manager->doOnStartUpApp(aCmdLine);
}

TContactList *TProgramLinks::ContactList() const
{
    return FContacts ? FContacts->ContactList.get() : nullptr;
}

THistoryDatabase *TProgramLinks::History() const
{
    return FContacts ? FContacts->History.get() : nullptr;
}

// ---------------------------------------------------------------- the history window

void TProgramLinks::EnsureHistoryWindow()
{
    if (FHistoryWindow || !FContacts || !FContacts->Messages || !TWindowServices::Current())
        return;
    try {
        FHistoryWindow = std::make_unique<TProgramHistoryWindow>(FContacts->Messages, FUserCallBack.get(), FCatViews.get());
    } catch (...) {
        // The program runs on without it; the history action then only logs.
        FHistoryWindow.reset();
        LogException(QStringLiteral("TProgramLinks.EnsureHistoryWindow"), std::current_exception());
    }
}

void TProgramLinks::FreeHistoryWindow()
{
    FHistoryWindow.reset();
}

TFormHistory *TProgramLinks::HistoryForm() const
{
    return FHistoryWindow ? FHistoryWindow->Form() : nullptr;
}
