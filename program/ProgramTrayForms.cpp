// The tray and the shell's own windows: the tray notifications and icon, the read-by-recipient
// indicator, the settings, About and log windows, the support mail and the test sound.
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "SDK/WebAuthUrls.h"
#include "ZUD/Shell/Data/HungChecker.h"
#include "ZUD/Shell/Data/ShellLinks.h"
#include "TCPClient/RegContainer.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "ZUD/Messages/Data/MsgManager.h"
#include "ZUD/Messages/Data/SendingController.h"
#include "ZUD/Messages/Data/UnreadMsgsIndicator.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "SDK/Presentity.h"
#include "ZUD/CatalogViews/Data/DarvoCatalogRcv.h"
#include "ZUD/CatalogViews/MonsterFilterCatalog.h"
#include "ZUD/CatalogViews/CatalogViewer.h"
#include "ZUD/CatalogViews/FormPhoneContact.h"
#include "ZUD/CatalogViews/FormCatalogue.h"
#include "ZUD/Shell/FormGetFolder.h"
#include "ZUD/CatalogWindows/StoredLayouts.h"
#include "ZUD/CatalogWindows/FormHistory.h"
#include "ZUD/CatalogWindows/FormTypeLiveMsg.h"
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Boards/Data/UnreadController.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/SendPassLink.h"
#include "ZUD/Boards/Data/UnitUserCallBack.h"
#include "ZUD/Boards/Data/WebApiControoler.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Shell/Informers.h"
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "ZUD/Telephony/SipPhoneActions.h"
#include "SDK/Windows/KytFindDialog.h"
#include "SDK/Windows/LogForm.h"
#include "ZUD/Shell/FormAbout.h"
#include "ZUD/Shell/FormBlackList.h"
#include "ZUD/Shell/FormKYTParams.h"
#include "program/ProgramParamsSaved.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/FormSetStyleForGroup.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/UIServices/FormScaling.h"
#include "ZUD/Shell/KYTMDarvoManager.h"
#include "ZUD/Shell/LogReport.h"
#include "ZUD/Telephony/Data/WaveAudio.h"
#include "ZUD/MainWindows/DarvoMenus.h"
#include "ZUD/Boards/Data/AutoUpdater.h"
#include "ZUD/UIServices/KytLinks.h"
#include "ZUD/Catalog/IdleWatcher.h"
#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/WindowServices.h"
#include "program/ProgramHistory.h"
#include "program/ProgramNoteMenus.h"
#include "program/ProgramMarks.h"
#include "program/ProgramTasks.h"
#include "program/ProgramTaskInformer.h"
#include "ZUD/Marks/PublicFiles.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/UIServices/DarvoMsgTabs.h"
#include "ZUD/MainWindows/FormDarvoTabs.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/MonsterMsgMenu.h"
#include "ZUD/MainWindows/MonsterViews.h"
#include "ZUD/Shell/ContactTree.h"

#include <algorithm>


namespace {

// The notice is added with the same type and user that TakeDownReadAllNotice passes to remove it,
// so the two calls must keep these arguments in step.
void PutUpReadAllNotice(Integer aUserID)
{
    AddInformer(0, itReadAllMyMsgs, 0, aUserID, QString(), true, QStringLiteral("MARK_UNDER"), 11);
}

void TakeDownReadAllNotice(Integer aUserID)
{
    RemoveInformer(0, itReadAllMyMsgs, 0, aUserID);
}


} // namespace

// Gathers what the settings window needs into one TParamsSetup and opens the window with it.
// Values such as the file paths are taken once, at opening, while the callbacks look up the main
// form and the phone when they are called, because either may have come or gone by then.
void TProgramLinks::ShowParamsForm(Integer aPage, Integer aSubPage)
{
    if (!TWindowServices::Current())
        return;
    TParamsSetup setup;
    // Both conditions must hold: public files that are allowed but switched off still give false.
    setup.PublicFilesOn = GetPublicFilesAllowed() && GetPublicFilesEnabled();
    TKYTForm *main = KYTForm();
    // The main form's settings path wins when it has one; with no form, or an empty path, the
    // program-wide file is used.
    setup.PublicIni = main && !main->CurrentINIPath().isEmpty() ? main->CurrentINIPath() : GetIniFileName();
    setup.UserIni = ProfileIniFileName();
    TCatalogUsers *users = UsersCatalog();
    // Demo is also set when there is no user catalogue or no profile file. With nobody in the
    // catalogue the window therefore opens with Demo true and group 0.
    setup.Demo = !users || users->CurrUserIsDemo() || setup.UserIni.isEmpty();
    setup.UserGroupID = users ? users->CurrUserGrID() : 0;
    setup.ReloadServers = [] {
        if (TKYTForm *form = KYTForm())
            form->RELOAD_KYT_SERVERS();
    };
    // Every saved option is offered to both functions, first for messages and history, then for
    // the phone. The lambda captures this, so it must not be called after this object is gone.
    setup.OptionSaved = [this](const QString &aKey, const QString &aValue) {
        ApplySavedParamsOption(MsgManager(), HistoryForm(), aKey, aValue);
        ApplySavedPhoneOption(SipPhoneCtrl(), aKey, aValue);
    };
    // No phone controller counts as not allowed.
    setup.PhoneAllowed = [] {
        TSipPhoneCtrl *phone = SipPhoneCtrl();
        return phone && phone->AllowedPhone();
    };
    setup.AutoAway = [] { return ControlAutoAway(); };
    // Receives a way to find the phone, not a pointer to it, so a controller that is replaced
    // while the window is open is still found.
    setup.Volume = MakePhoneVoiceVolume([] { return SipPhoneCtrl(); });
    setup.ElementEditPage = ParamsElementEditPage;
    setup.Registration = main ? main->Registration() : nullptr;
    ::ShowParamsForm(setup, aPage, aSubPage);
}

bool TProgramLinks::PhoneItemsShown() const
{
    // Without a phone controller the phone items stay hidden.
    const TSipPhoneCtrl *phone = SipPhoneCtrl();
    return phone && phone->CanShowPhoneRelatedItems();
}

void TProgramLinks::DialOnPhone(const QString &aNumber, TBaseElement *aElement)
{
    // Does nothing when there is no phone controller.
    if (TSipPhoneCtrl *phone = SipPhoneCtrl())
        phone->GoOnTop(aNumber, aElement);
}

void TProgramLinks::CloseParamsForm()
{
    ::CloseParamsForm();
}

void TProgramLinks::RefreshParamsFormUpdateInfo()
{
    ::RefreshParamsFormUpdateInfo();
}

void TProgramLinks::ShowAboutForm()
{
    // The form is made only when window services exist; without them the call ends quietly.
    if (!TWindowServices::Current())
        return;
    TFormAbout *form = GetFormAbout();
    form->InitForm(QStringLiteral("https://") + WebInterfaceHost(), QStringLiteral("Ombrelia"),
                   QStringLiteral("Ombrelia  (%s b)"), QStringLiteral("JPG_LOGO"));
    form->GoOnTop();
}

// Creates the informers, then gives them their handlers. The click that does not wait is set on
// the tray icon, while the other two are set on the informers object itself.
void TProgramLinks::AcquireInformers(const TNotifyEvent &aClick, const TNotifyEvent &aClickNoWait, const TNotifyEvent &aDblClick)
{
    TInformers *informers = ::AcquireInformers();
    informers->OnClick = aClick;
    informers->OnDblClick = aDblClick;
    informers->TrayIcon()->OnClickNoWait = aClickNoWait;
}

void TProgramLinks::ReleaseInformers()
{
    ::ReleaseInformers();
}

void TProgramLinks::SetTrayHint(const QString &aHint)
{
    ::SetTrayHint(aHint);
}

QString TProgramLinks::TrayHint() const
{
    // No informers reads as an empty hint, so a caller cannot tell that apart from a hint that was
    // never set.
    TInformers *informers = Informers();
    return informers ? informers->Hint() : QString();
}

void TProgramLinks::ReAddTrayIcon()
{
    ::ReAddTrayIcon();
}

void TProgramLinks::HideTrayBalloonHint()
{
    ::HideTrayBalloonHint();
}

void TProgramLinks::ShowTrayBalloonHint(const QString &aTitle, const QString &aText, TTrayBalloonIcon aIcon,
                                        Integer aSeconds)
{
    // Without a tray of ours (none made yet, or a desktop without one) the notice goes to
    // the log.
    const Byte seconds = static_cast<Byte>(std::clamp<Integer>(aSeconds, 0, 255));
    // The seconds were clamped before the narrowing cast: 300 goes on as 255 and -1 as 0, where a
    // bare cast to a byte would turn 300 into 44. A false result here means nothing was shown, and
    // the text is logged so that it is not lost.
    if (!::ShowTrayBalloonHint(aTitle, aText, aIcon == tbiError, TNotifyEvent(), seconds))
        Log(QStringLiteral("ShowTrayBalloonHint: no tray icon to show it at: ") + aTitle + QStringLiteral(": ") + aText);
}

void TProgramLinks::SetTrayAnimate(bool aValue)
{
    ::SetTrayAnimate(aValue);
}

// Builds the indicator in three steps: the shared indicator, the two notice hooks, then the
// message bus that hears clicks on the notice. ReleaseUnreadMsgsIndicator undoes them in the
// reverse order.
void TProgramLinks::AcquireUnreadMsgsIndicator()
{
    // The bus doubles as the mark that all this is already in place. A second call does nothing,
    // so calls are not counted and one release undoes any number of them.
    if (FIndicatorBus)
        return;
    // The marks of people who have not read the user's messages, and the notice when one
    // the user asked about has read them all.
    ::AcquireUnreadMsgsIndicator();
    // The hooks stay installed until FIndicatorHooks is reset, so the notices come and go with the
    // indicator.
    FIndicatorHooks += InstallHook(MsgViews().OnReadAllNotice, &PutUpReadAllNotice);
    FIndicatorHooks += InstallHook(MsgViews().OnReadAllNoticeGone, &TakeDownReadAllNotice);
    FIndicatorBus = std::make_unique<TKYTEvents>(nullptr);
    FIndicatorBus->SetOnKYTMessage([](TComponent *, TMessage &aMsg) {
        // The bus may carry other messages and other informers, so the message number and the
        // informer type are both checked. A zero LParam is refused because it is read as a pointer
        // below.
        if (aMsg.Msg != RM_INFORMER_RUNNED || aMsg.WParam != kReadAllMyMsgsInformer || !aMsg.LParam)
            return;
        // Opening the conversation waits for the conversation window; until then the click
        // is written down.
        const auto *item = reinterpret_cast<const TOneInformer *>(aMsg.LParam);
        // The informer is used inside the handler and no pointer to it is kept.
        LogFmt(QStringLiteral("OpenFormMsgUserByID=%d>TUnreadMsgsIndicator.OnKYTMessage.RM_INFORMER_RUNNED.itReadAllMyMsgs"),
               {item->LParam()});
    });
}

void TProgramLinks::ReleaseUnreadMsgsIndicator()
{
    // Without a bus nothing was acquired, so a release without a matching acquire, or a second
    // release, changes nothing.
    if (!FIndicatorBus)
        return;
    // The bus goes first so that no click arrives while the rest is taken apart; the hooks go
    // before the indicator whose notices they serve.
    FIndicatorBus.reset();
    FIndicatorHooks.Reset();
    ::ReleaseUnreadMsgsIndicator();
}

bool TProgramLinks::SendSupportMailIfAsked()
{
    return SendSupportMailWithQuestion();
}

void TProgramLinks::ShowLogForm()
{
    ::ShowLogForm();
}

void TProgramLinks::SetLogFormScaling(bool aValue)
{
    ::SetLogFormScaling(aValue);
}

void TProgramLinks::ShowSipPhone()
{
    // The phone's actions come with the windowless contacts (a signed-in user).
    TExActionList *list = ExActionList();
    // A missing list and a list that does not run the action end the same way, with a line in the
    // log.
    if (!list || !list->RunAction(QStringLiteral("actShowSIPPhone")))
        Log(QStringLiteral("ShowSipPhone: no phone window offers \"actShowSIPPhone\" (nobody signed in)"));
}

// The notes are reached through a callback that is looked up at the time of the call. The set and
// the callback inside it can each be missing, and both are tested before the call; otherwise the
// request is logged and dropped.
void TProgramLinks::ShowNoteDesktop()
{
    if (TShellServices *set = TShellServices::Current(); set && set->ShowNoteDesktop)
        set->ShowNoteDesktop();
    else
        Log(QStringLiteral("ShowNoteDesktop: the notes open once a user is signed in"));
}

void TProgramLinks::EditNote(Integer aNoteID)
{
    // Same two tests as in ShowNoteDesktop; the log line also names the note that was asked for.
    if (TShellServices *set = TShellServices::Current(); set && set->EditNote)
        set->EditNote(aNoteID);
    else
        Log(QStringLiteral("EditNote %1: the notes open once a user is signed in").arg(aNoteID));
}

void TProgramLinks::ShowSearchNotes()
{
    // The search follows the same rule: without a set or its callback, the request goes to the log
    // and is not kept for later.
    if (TShellServices *set = TShellServices::Current(); set && set->ShowSearchNotes)
        set->ShowSearchNotes();
    else
        Log(QStringLiteral("ShowSearchNotes: the notes open once a user is signed in"));
}

// The shell does the sending; its result is returned unchanged and aError is passed through for it
// to fill.
bool TProgramLinks::SendLogsToServer(const QString &aLogin, const QString &aSubject, QString &aError)
{
    return ShellSendLogsToServer(aLogin, aSubject, aError);
}

void TProgramLinks::RunSupportMailer()
{
    ShellRunSupportMailer();
}

void TProgramLinks::AcquireHungChecker()
{
    ::AcquireHungChecker();
}

void TProgramLinks::RemoveRefHungChecker()
{
    ::RemoveRefHungChecker();
}

// Plays a file on the given device with a player kept for tests alone. The player is made at the
// first test and used again for later ones.
bool TProgramLinks::PlayTestSound(const QString &aFileName, const QString &aDevice)
{
    if (!FTestSounds)
        FTestSounds = std::make_unique<TPlayTelephonyEvents>();
    // Cleared before the new file, so that what an earlier test left in the player is not carried
    // into this one.
    FTestSounds->Clear();
    FTestSounds->PlayFile(aFileName, aDevice);
    return true;
}
