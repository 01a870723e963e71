// The named actions: the program's action list with its hooks (sign-in on activation, help,
// the find shortcut) and the read-by-recipient request among the element actions.
#include "program/ProgramLinks.h"
#include "program/ProgramWebDav.h"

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
#include "SDK/TextUtils.h"
#include "ZUD/CatalogViews/Data/DarvoCatalogRcv.h"
#include "ZUD/CatalogViews/DarvoMsgResultList.h"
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
#include "SDK/Controls/HelpSystem.h"
#include "SDK/Windows/ConversationView.h"
#include "SDK/Windows/KytFindDialog.h"
#include "SDK/Windows/LogForm.h"
#include "ZUD/Shell/FormAbout.h"
#include "ZUD/Shell/FormBlackList.h"
#include "ZUD/Shell/FormKYTParams.h"
#include "program/ProgramParamsSaved.h"
#include "program/ProgramSounds.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/FormSetStyleForGroup.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/UIServices/FormScaling.h"
#include "ZUD/Shell/KYTMDarvoManager.h"
#include "ZUD/Shell/LogReport.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/Data/UsageStatistics.h"
#include "ZUD/Telephony/Data/WaveAudio.h"
#include "ZUD/MainWindows/DarvoMenus.h"
#include "ZUD/Boards/Data/AutoUpdater.h"
#include "ZUD/Boards/UpdateProgressForm.h"
#include "ZUD/UIServices/KytLinks.h"
#include "ZUD/Catalog/IdleWatcher.h"
#include "ZUD/UIServices/HotBar.h"
#include "SDK/AppSystem.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/WebAuthUrls.h"
#include "SDK/Controls/MessageDialogs.h"
#include "platform/Thread.h"
#include <QCoreApplication>
#include <QFile>
#include <QTimer>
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
#include "program/ProgramTasks.h"
#include "program/ProgramTaskInformer.h"
#include "ZUD/Marks/FormNewMyNote.h"
#include "ZUD/Marks/FormNotepad.h"
#include "ZUD/Marks/FormSearchNotes.h"
#include "ZUD/Marks/Data/NoteShellLink.h"
#include "ZUD/Marks/PublicFiles.h"
#include "program/ProgramNaviData.h"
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


// What the named actions ask of the shell: the sign-in when the program is activated with
// nobody signed in yet.
class TProgramActionHooks : public TExActionHooks
{
public:
    bool SignInDue() override
    {
        TKYTForm *form = KYTForm();
        if (!form || (form->ComponentState() & csDestroying))
            return false;
        TRegContainer *reg = form->Registration();
        return reg && !reg->ActiveTraderSeted();
    }
    void ShowLoginOrAutoLogin() override
    {
        if (TKYTForm *form = KYTForm())
            ::ShowLoginOrAutoLogin(form->Registration());
    }
    bool ShowHelpForActiveControl() override { return ::ShowHelpForActiveControl(); }
    bool HandleFindShortCut(const TMessage &aKeyMessage, TShiftState aShift) override
    {
        return ::HandleFindShortCut(aKeyMessage, aShift);
    }
};

namespace {

// The request to be told when a person has read every message of the user's, offered in the
// element menus beside sending a message and the history.
void DetectNotifyReadAllAction(TBasicAction *aAction, TComponent *, TDragBaseObj *aDragObj, bool aRunNow, bool &aHandled)
{
    if (aAction->Name != QLatin1String(TUnreadMsgsIndicator::kNotifyActionName))
        return;
    auto *user = dynamic_cast<TUserElement *>(GetActiveElementOf(aDragObj));
    TUnreadMsgsIndicator *indicator = UnreadMsgsIndicator();
    if (!user || !indicator)
        return;
    aHandled = true;
    if (aRunNow) {
        indicator->RunNotifyAction(user->ElID());
        return;
    }
    const TUnreadMsgsIndicator::TNotifyActionState s = indicator->NotifyActionState(user->ElID());
    if (auto *action = dynamic_cast<TCustomAction *>(aAction)) {
        action->SetCaption(s.Caption);
        action->SetEnabled(s.Enabled);
        action->SetChecked(s.Checked);
        action->SetVisible(s.Visible && !s.Caption.isEmpty());
    }
}

} // namespace

void TProgramLinks::AcquireExActionList()
{
    TExActionList *list = ::AcquireExActionList(this);
    FActionListAcquired = true;
    list->RegisterAction(QLatin1String(TUnreadMsgsIndicator::kNotifyActionName), nullptr, nullptr, false);
    list->DetectEvents().SubscribeEvent(this, nullptr, TDetectActionEvent(&DetectNotifyReadAllAction));
    // The help key goes to the program's help, which lives as long as the list.
    AcquireHelpSystem();
    if (!FActionHooks)
        FActionHooks = std::make_unique<TProgramActionHooks>();
    list->Hooks = FActionHooks.get();
}

void TProgramLinks::ReleaseExActionList()
{
    if (!FActionListAcquired)
        return;
    FActionListAcquired = false;
    if (TExActionList *list = ExActionList())
        list->Hooks = nullptr;
    ::ReleaseExActionList(this);
    ReleaseHelpSystem();
}

bool TProgramLinks::RunExActionOnFocus(const QString &aAction)
{
    return ::RunExActionOnFocus(aAction);
}
