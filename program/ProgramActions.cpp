// The named actions: the program's action list with its hooks (sign-in on activation, help,
// the find shortcut) and the read-by-recipient request among the element actions.
#include "program/ProgramLinks.h"

#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "TCPClient/RegContainer.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "ZUD/Messages/Data/MsgManager.h"
#include "ZUD/Messages/Data/SendingController.h"
#include "ZUD/Messages/Data/UnreadMsgsIndicator.h"
#include "ZUD/Messages/MsgActions.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "ZUD/CatalogViews/Data/DarvoCatalogRcv.h"
#include "ZUD/CatalogViews/CatalogViewer.h"
#include "ZUD/CatalogViews/FormCatalogue.h"
#include "ZUD/Shell/FormGetFolder.h"
#include "ZUD/CatalogWindows/StoredLayouts.h"
#include "ZUD/Boards/Data/UnreadController.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Boards/Data/UnitUserCallBack.h"
#include "ZUD/Boards/Data/WebApiControoler.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Telephony/SipPhoneActions.h"
#include "SDK/Controls/HelpSystem.h"
#include "SDK/Windows/KytFindDialog.h"
#include "ZUD/Shell/FormAbout.h"
#include "ZUD/Shell/FormBlackList.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/FormKYTParams.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/KYTMDarvoManager.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/Boards/Data/AutoUpdater.h"
#include "ZUD/UIServices/KytLinks.h"
#include "ZUD/UIServices/KYTManager.h"
#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/NamedActions.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "program/ProgramNoteMenus.h"
#include "program/ProgramTasks.h"
#include "ZUD/Marks/PublicFiles.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/MainWindowsServices.h"

#include "platform/MainThread.h"

#include <algorithm>
#include <type_traits>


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
    void ToggleContactsCaption() override
    {
        RunOnMain(FLifetime, [this] {
            if (TFormContact *form = ContactsForm())
                form->ToggleContactsCaption();
        });
    }
    void LogTimeCheck() override
    {
        RunOnMain(FLifetime, [this] {
            if (TFormContact *form = ContactsForm())
                form->LogTimeCheck();
        });
    }

private:
    // The contacts window, while it lives.
    TFormContact *ContactsForm() const
    {
        TShellServices *shell = TShellServices::Current();
        return shell && shell->Links ? dynamic_cast<TFormContact *>(shell->Links->FormContactForm()) : nullptr;
    }
    // A key's request queued for after its handler is dropped with the hooks.
    TLifetime FLifetime;
};

static_assert(!std::is_abstract_v<TProgramActionHooks>);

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
        // The menu has closed on a request nobody sees: the user is told what he asked for.
        if (indicator->RunNotifyAction(user->ElID()))
            ShowKYTNotice(nullptr, indicator->IsUserSubscribed(user->ElID())
                                       ? QStringLiteral("Вы получите уведомление, когда %1 прочтет все ваши сообщения")
                                             .arg(user->GetViewName())
                                       : QStringLiteral("Уведомление о прочтении отменено"));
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
    TExActionList *list =
        AcquireNamedActions(this, {TUnreadMsgsIndicator::kNotifyActionName}, TDetectActionEvent(&DetectNotifyReadAllAction));
    FActionListAcquired = true;
    // The help key goes to the program's help, which lives as long as the list.
    AcquireHelpSystem();
    if (!FActionHooks)
        FActionHooks = std::make_unique<TProgramActionHooks>();
    FActionHooksInList.Reset();
    FActionHooksInList = InstallHook(list->Hooks, FActionHooks.get());
}

void TProgramLinks::ReleaseExActionList()
{
    if (!FActionListAcquired)
        return;
    FActionListAcquired = false;
    FActionHooksInList.Reset();
    ::ReleaseExActionList(this);
    ReleaseHelpSystem();
}

bool TProgramLinks::RunExActionOnFocus(const QString &aAction)
{
    return ::RunExActionOnFocus(aAction);
}
