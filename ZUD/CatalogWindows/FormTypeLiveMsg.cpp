/*
 * Lets the user edit a public note, sends it as an online job and closes the window once the job
 * has succeeded. The catalogue windows' set holds one current editor: ShowTypeLiveMsg creates it
 * there or takes the existing one, and closing or destroying the form removes it. The text comes
 * from the current user's element in the catalogue client, goes out through bOkClick, and the
 * outcome returns through the LiveStatusSended hook. A window opened by a hook counts down and
 * closes by itself unless it is activated first. InstallLiveMsgViews connects all this to the
 * contact list, so its hooks have to be installed before the list can reach the editor.
 */
#include "ZUD/CatalogWindows/FormTypeLiveMsg.h"

#include "SDK/AppTime.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/TextEncoding.h"
#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTRichEdit.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/CatalogWindows/CatalogWindowsServices.h"
#include "platform/Messages.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/WinMessages.h"

#include <QWidget>

#include <cmath>

namespace {

// The open editor is found through the catalogue windows' set; it frees itself.
void ForgetFormTypeLiveMsg(const TFormTypeLiveMsg *aForm)
{
    TCatalogWindowsServices *set = TCatalogWindowsServices::Current();
    // The comparison matters because a closed form is destroyed later: by then the set may already
    // hold a newer window, and the old form's destructor must not clear that pointer.
    if (set && set->FormTypeLiveMsg == aForm)
        set->FormTypeLiveMsg = nullptr;
}

std::function<Int64()> gLiveMsgClock; // static: test hook

// Every line of the window goes to its own side log.
void LiveMsgLog(const QString &aText)
{
    Log(aText, 0, LogClassOf<TFormTypeLiveMsg>());
}

QString LiveMsgBoolText(bool aValue)
{
    return aValue ? QStringLiteral("True") : QStringLiteral("False");
}

Int64 LiveMsgUTCNow()
{
    // An empty std::function tests false, so the real clock is used until a test sets its own.
    return gLiveMsgClock ? gLiveMsgClock() : GetUTCUnixNow();
}

// The local date and time of a UTC instant, counted as if it were UTC.
Int64 LiveMsgLocalWallClock(Int64 aUTC)
{
    // The bias is a fraction of a day to be added to local time to get UTC, hence the minus. At
    // UTC+3 it is -0.125, so -0.125 * 86400 = -10800 and the result is aUTC + 10800. Rounding
    // rather than truncating keeps a bias such as -1/12, which has no exact binary form, from
    // losing a second.
    return aUTC - static_cast<Int64>(std::llround(GetTimeZoneBias() * 86400.0));
}

const QString kLiveMsgOffline = QStringLiteral("Ombrelia не в сети.\r\nДля выполнения операции войдите в сеть");

} // namespace

// The looks are built on the first call and shared by every later one, so the references taken
// from here stay valid while the program runs.
const TFormTypeLiveMsgLooks &FormTypeLiveMsgLooks()
{
    static const TFormTypeLiveMsgLooks looks;
    return looks;
}

// Text that is empty or only spaces gives an empty string with no tags at all; bClearClick relies
// on this to send a removal through the same path as a note. Otherwise the text goes in as typed,
// untrimmed, next to the session id that LiveStatusSendedByMe later compares.
QString BuildLiveMsgContent(Cardinal aWebSessionID, const QString &aText, Int64 aUTCNow, Int64 aLocalNow)
{
    if (aText.trimmed().isEmpty())
        return QString();
    return QStringLiteral("<sender_info>%1</sender_info><dategmt>%2</dategmt><livemsg>%3</livemsg><livedate>%4</livedate>")
        .arg(aWebSessionID)
        .arg(aUTCNow)
        .arg(aText)
        .arg(aLocalNow);
}

// Passing an empty function brings the real clock back.
void SetLiveMsgClock(std::function<Int64()> aClock)
{
    gLiveMsgClock = std::move(aClock);
}

TFormTypeLiveMsg::TFormTypeLiveMsg(TComponent *aOwner) : TBaseForm(aOwner)
{
    Log(QStringLiteral("FormTypeLiveMsg created"), 0, LogClassOf<TFormLogObject>());
    const TFormTypeLiveMsgLooks &looks = FormTypeLiveMsgLooks();
    // The images and the session live while the window does.
    TCustomImageList *images = nullptr;
    try {
        AcquireResourceImages(16);
        // The flag is raised between the two calls: if fetching the list throws, the destructor
        // still releases what was acquired. The local images pointer then stays null and the
        // controls are built without pictures.
        FImagesAcquired = true;
        images = GetResourceImageList16(16);
    } catch (...) {
        LogException(QStringLiteral("TFormTypeLiveMsg images"), std::current_exception());
    }
    try {
        AcquireOnlineClient();
        FSessionAcquired = true;
    } catch (...) {
        // Without the session services (a picture of the window) it simply stays offline.
        LogException(QStringLiteral("TFormTypeLiveMsg session"), std::current_exception());
    }
    // The side log is shared by the class, not owned by one window, so a second window finds it
    // already there and does not add it again.
    if (MainLog() && !FindClassLog(LogClassOf<TFormTypeLiveMsg>()))
        AddClassLog(LogClassOf<TFormTypeLiveMsg>(), QStringLiteral("livemsg_typing.log"), 1024);

    SetCaption(QStringLiteral("Моя публичная заметка"));
    SetBorderStyle(bsDialog);
    SetBorderWidth(looks.BorderWidth);
    Font().SetName(looks.FontName);
    Font().SetHeight(looks.FontHeight);
    SetBounds(0, 0, looks.Width, looks.Height);

    CreateButtons(images);
    CreateNoteArea(images);

    // The subscription comes after the controls are made, because its handler reaches bOk, bClear
    // and mLiveMsg through Changed and OnUserLineStatusChanged.
    FKytEvents = std::make_unique<TKYTEvents>(nullptr);
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent(this, &TFormTypeLiveMsg::OnKYTMessage));

    // Scaling can change the size set above, so the centring below must read Width() and Height()
    // after it.
    ApplyFormDPI(this);
    Integer left = 0, top = 0;
    CenterInWorkArea(Width(), Height(), left, top);
    SetBounds(left, top, Width(), Height());
    SetActiveControl(mLiveMsg);
}

// The bottom bar: "Удалить" on the left, "OK" on the right, both off until there is a change.
void TFormTypeLiveMsg::CreateButtons(TCustomImageList *aImages)
{
    const TFormTypeLiveMsgLooks &looks = FormTypeLiveMsgLooks();
    TCustomImageList *images = aImages;
    pBottom = new TPanel();
    pBottom->SetParent(this);
    pBottom->SetAlign(alBottom);
    pBottom->SetHeight(looks.BottomHeight);
    pBottom->SetBevelOuter(bvNone);
    pBottom->SetBorderWidth(looks.BottomPadding);
    pBottom->SetCaption(QString());

    bClear = new TWTButton();
    bClear->SetParent(pBottom);
    bClear->SetAlign(alLeft);
    bClear->SetWidth(looks.ClearWidth);
    bClear->SetCaption(QStringLiteral("Удалить"));
    if (images) {
        bClear->SetImages(images);
        bClear->SetImageIndex(GetResourceImageIndex(QStringLiteral("BTN_DELETE"), 0, 16));
    }
    // Turned on by OnUserLineStatusChanged when the catalogue holds a non-empty note for the user;
    // typing in the editor does not affect it.
    bClear->SetEnabled(false);
    bClear->OnClick = TNotifyEvent(this, &TFormTypeLiveMsg::bClearClick);

    bOk = new TWTButton();
    bOk->SetParent(pBottom);
    bOk->SetAlign(alRight);
    bOk->SetWidth(looks.OkWidth);
    bOk->SetCaption(QStringLiteral("OK"));
    // Changed turns it on when the client is online and a catalogue client is set, whether or not
    // the text was edited.
    bOk->SetEnabled(false);
    bOk->OnClick = TNotifyEvent(this, &TFormTypeLiveMsg::bOkClick);
}

// The framed note editor under its explaining line.
void TFormTypeLiveMsg::CreateNoteArea(TCustomImageList *aImages)
{
    const TFormTypeLiveMsgLooks &looks = FormTypeLiveMsgLooks();
    TCustomImageList *images = aImages;
    BrdPanel1 = new TBrdPanel();
    BrdPanel1->SetParent(this);
    BrdPanel1->SetAlign(alClient);
    BrdPanel1->SetFrameColor(looks.FrameColor);
    BrdPanel1->SetBorderSides(kAllSides);
    BrdPanel1->SetCaption(QString());

    mLiveMsg = new TWTRichEdit();
    mLiveMsg->SetParent(BrdPanel1);
    mLiveMsg->SetAlign(alClient);
    // Must be set before the caption of lLiveMsgInfo is built at the end of this method, since
    // that text quotes the limit from this field.
    mLiveMsg->MaxLength = kLiveMsgMaxLength;
    mLiveMsg->BorderStyle = bsNone;
    mLiveMsg->WordWrap = true;
    mLiveMsg->SetOnlyPlaneText(true);
    mLiveMsg->SetAutoDetectURL(false);
    mLiveMsg->Font().SetName(looks.FontName);
    mLiveMsg->Font().SetHeight(looks.FontHeight);
    mLiveMsg->Font().SetStyle(0);
    // Starts in the disabled colour; Changed picks the right one once SetCatalogClient is called.
    mLiveMsg->SetColor(looks.EditColorDisabled);

    lLiveMsgInfo = new TLabelWithImage();
    lLiveMsgInfo->SetParent(BrdPanel1);
    lLiveMsgInfo->SetAlign(alTop);
    lLiveMsgInfo->SetHeight(looks.InfoHeight);
    lLiveMsgInfo->SetBorderSides(SideBit(sdBottom));
    lLiveMsgInfo->SetBorderColor(looks.FrameColor);
    lLiveMsgInfo->SetMargin(looks.InfoMargin);
    lLiveMsgInfo->WordWrap = true;
    if (images) {
        lLiveMsgInfo->SetImageList(images);
        lLiveMsgInfo->SetImageIndex(GetResourceImageIndex(QStringLiteral("LIVE_MESSAGE_MAIN"), 0, 16));
    }
    lLiveMsgInfo->SetCaption(QStringLiteral("Ваша публичная заметка, видна всем пользователям даже когда Вы \"Не в сети\". "
                                            "Максимальная длина %1 символов")
                                 .arg(mLiveMsg->MaxLength));
}

// Undoes only what was really acquired, as the two flags tell. The event subscription goes first
// among the links, so no program message reaches the form while the rest is taken apart. The last
// call covers a form destroyed without passing through DoClose.
TFormTypeLiveMsg::~TFormTypeLiveMsg()
{
    Log(QStringLiteral("FormTypeLiveMsg destroyed"), 0, LogClassOf<TFormLogObject>());
    if (FTimerRunning)
        KillTimer(Handle(), kLiveMsgAutoCloseTimerID);
    FTimerRunning = false;
    FKytEvents.reset();
    if (FCatalogClient)
        FCatalogClient->RemoveFreeNotification(this);
    FCatalogClient = nullptr;
    if (FSessionAcquired)
        ReleaseOnlineClient();
    if (FImagesAcquired)
        ReleaseResourceImages(16);
    ForgetFormTypeLiveMsg(this);
}

// Moves the free notification from the old client to the new one, so that Notification hears when
// the current client is destroyed and FCatalogClient never outlives it. Null is accepted and
// leaves the form with sending switched off. Setting the same client again does nothing.
void TFormTypeLiveMsg::SetCatalogClient(TBaseCatalogClient *aClient)
{
    LiveMsgLog(QStringLiteral("TFormTypeLiveMsg.SetCatalogClient"));
    if (aClient == FCatalogClient)
        return;
    if (FCatalogClient)
        FCatalogClient->RemoveFreeNotification(this);
    FCatalogClient = aClient;
    if (FCatalogClient) {
        FCatalogClient->FreeNotification(this);
        // A null sender means no particular element reported the change, so the sender check is
        // skipped and the current user's note is read straight away.
        OnUserLineStatusChanged(nullptr);
    }
    Changed();
}

void TFormTypeLiveMsg::Notification(TComponent *aComponent, TOperation aOperation)
{
    TForm::Notification(aComponent, aOperation);
    if (aOperation == opRemove && aComponent && aComponent == FCatalogClient) {
        LiveMsgLog(QStringLiteral("TFormTypeLiveMsg.Notification remove catalog client"));
        // The client is already being destroyed here, so the pointer is just dropped, and Changed
        // then turns bOk off.
        FCatalogClient = nullptr;
        Changed();
    }
}

// Recomputes whether a note can be sent; to be called after any change of the online state or of
// FCatalogClient. For the editor only the colour changes here, not whether it accepts typing.
void TFormTypeLiveMsg::Changed()
{
    LiveMsgLog(QStringLiteral("TFormTypeLiveMsg.Changed"));
    if (Destroying())
        return;
    const bool can = ::IsOnline() && FCatalogClient != nullptr;
    bOk->SetEnabled(can);
    const TFormTypeLiveMsgLooks &looks = FormTypeLiveMsgLooks();
    mLiveMsg->SetColor(can ? looks.EditColorEnabled : looks.EditColorDisabled);
}

// Copies the user's stored note into the editor, but only while the editor is empty. A note loaded
// earlier counts as text too, so later changes in the catalogue do not replace it.
void TFormTypeLiveMsg::OnUserLineStatusChanged(TComponent *aSender)
{
    LiveMsgLog(QStringLiteral("TFormTypeLiveMsg.OnUserLineStatusChanged"));
    if (Destroying())
        return;
    // What the user is typing is never overwritten.
    if (!mLiveMsg->Text().isEmpty()) {
        LiveMsgLog(QStringLiteral("TFormTypeLiveMsg.OnUserLineStatusChanged text exists => exit"));
        return;
    }
    auto *me = FCatalogClient ? dynamic_cast<TUserElement *>(FCatalogClient->CurrentUserEl()) : nullptr;
    // With no current user element, me is null and any non-null sender is turned away here as
    // well; a null sender goes on to the next check.
    if (aSender && aSender != static_cast<void *>(me)) {
        LiveMsgLog(QStringLiteral("TFormTypeLiveMsg.OnUserLineStatusChanged strange sender"));
        return;
    }
    if (!me)
        return;
    bClear->SetEnabled(!me->LiveStatusMsg().isEmpty());
    mLiveMsg->SetText(me->LiveStatusMsg());
}

// Queues the note and returns without waiting for the result. The button stays off after a
// successful AddJob: success closes the form in LiveStatusSended, while a refused job, an
// exception or a reported error turns it on again so the user can retry.
void TFormTypeLiveMsg::bOkClick(TComponent *)
{
    LiveMsgLog(QStringLiteral("TFormTypeLiveMsg.bOkClick"));
    if (!::IsOnline()) {
        LiveMsgLog(QStringLiteral("TFormTypeLiveMsg.bOkClick client offline"));
        ShowMessageDlgOnControl(this, kLiveMsgOffline, mtWarning, mbOKOnly);
        return;
    }
    TOnlineClient *session = OnlineClient();
    if (!session || !FCatalogClient) {
        Changed();
        return;
    }
    bOk->SetEnabled(false);
    try {
        // Both times in the content come from this one reading, so they differ by exactly the time
        // zone offset. With now = 1000000 at UTC+3 the local value is 1010800.
        const Int64 now = LiveMsgUTCNow();
        const QString content = BuildLiveMsgContent(GetWebSessionID(), mLiveMsg->Text(), now, LiveMsgLocalWallClock(now));
        auto job = std::make_shared<TSIPMJob>(session->OnZUDSent, 0, 0, MakeMsgType(0, 2),
                                              static_cast<Cardinal>(FCatalogClient->CurrentUserID()),
                                              StringToUtf8WithBOM(content), 0);
        job->Description = QStringLiteral("livemsg");
        LiveMsgLog(QStringLiteral("TFormTypeLiveMsg.bOkClick job created"));
        if (!session->AddJob(job)) {
            LiveMsgLog(QStringLiteral("TFormTypeLiveMsg.bOkClick not gTCPClient.AddJob"));
            bOk->SetEnabled(true);
        }
    } catch (const std::exception &e) {
        LiveMsgLog(QStringLiteral("TFormTypeLiveMsg.bOkClick !!! Job error=") + QString::fromUtf8(e.what()));
        bOk->SetEnabled(true);
    }
}

void TFormTypeLiveMsg::bClearClick(TComponent *)
{
    LiveMsgLog(QStringLiteral("TFormTypeLiveMsg.bClearClick"));
    // Checked before the text is cleared, although bOkClick checks again: otherwise pressing the
    // button offline would lose what was typed.
    if (!::IsOnline()) {
        LiveMsgLog(QStringLiteral("TFormTypeLiveMsg.bClearClick client not online"));
        ShowMessageDlgEx(this, kLiveMsgOffline, mtCustom, mbOKOnly, false, false);
        return;
    }
    mLiveMsg->SetText(QString());
    LiveMsgLog(QStringLiteral("TFormTypeLiveMsg.bClearClick live text = \"\""));
    // The editor is empty now, so this sends empty content, which stands for removing the note.
    bOkClick(bClear);
    LiveMsgLog(QStringLiteral("TFormTypeLiveMsg.bClearClick after ok click"));
}

// Takes a non-null job; the free function of the same name makes sure of that. On an error the
// text stays in the editor, and the window is brought up before the dialog because the dialog is
// shown on it.
void TFormTypeLiveMsg::LiveStatusSended(const TIdJobPtr &aJob)
{
    LiveMsgLog(QStringLiteral("LiveStatusSended formtype not nil"));
    if (aJob->ErrorCode() != 0) {
        LiveMsgLog(QStringLiteral("LiveStatusSended error<>0 => go on top + error dialog"));
        bOk->SetEnabled(true);
        GoOnTop();
        ShowMessageDlgOnControl(this, QStringLiteral("Заметка не отправлена. Ошибка: \"") + aJob->ErrorString() + QStringLiteral("\""),
                                mtError, mbOKOnly);
        return;
    }
    LiveMsgLog(QStringLiteral("LiveStatusSended error=0 => close"));
    Close();
}

void TFormTypeLiveMsg::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    if (aMsg.Msg == RM_IMAGE_CHANGED) {
        // An LParam of 0 is accepted along with the current user's id; changes for other ids are
        // ignored.
        if (aMsg.WParam == 2 && FCatalogClient &&
            (aMsg.LParam == 0 || aMsg.LParam == static_cast<LPARAM>(FCatalogClient->CurrentUserID()))) {
            LiveMsgLog(QStringLiteral("OnKYTMessage -> OnUserLineStatusChanged"));
            OnUserLineStatusChanged(nullptr);
        }
    } else if (aMsg.Msg == RM_KYTCENTER_ONLINE || aMsg.Msg == RM_KYTCENTER_OFFLINE) {
        LiveMsgLog(QStringLiteral("OnKYTMessage -> changed"));
        Changed();
    }
}

// A hidden or minimized window is returned to its normal state first; a visible window in any
// other state, such as maximized, keeps it.
void TFormTypeLiveMsg::GoOnTop()
{
    if (!Visible())
        SetWindowState(wsNormal);
    else if (WindowState() == wsMinimized)
        SetWindowState(wsNormal);
    Show();
}

bool TFormTypeLiveMsg::AutoCloseRunning() const
{
    return FTimerRunning;
}

// Makes the first step at once instead of waiting a second, so the caption shows the full count as
// soon as the countdown starts. Calling it during a countdown starts the count over.
void TFormTypeLiveMsg::RunAutoCloseTimer()
{
    LiveMsgLog(QStringLiteral("RunAutoCloseTimer"));
    FAutoClosePosition = kLiveMsgAutoCloseStart;
    TimerAutoCloseTimer();
}

// May be called when no countdown is running; it then just resets the position and clears the
// caption.
void TFormTypeLiveMsg::StopAutoCloseTimer()
{
    if (FTimerRunning)
        KillTimer(Handle(), kLiveMsgAutoCloseTimerID);
    FTimerRunning = false;
    LiveMsgLog(QStringLiteral("StopAutoCloseTimer"));
    FAutoClosePosition = kLiveMsgAutoCloseStart;
    pBottom->SetCaption(QString());
}

// One step: shows the count, lowers it, then closes or sets the timer for the next second. From a
// start of 3 the captions are 3, 2, 1 and 0, a second apart; the step showing 0 lowers the count
// to -1 and closes, so the window stays up for 3 seconds.
void TFormTypeLiveMsg::TimerAutoCloseTimer()
{
    LiveMsgLog(QStringLiteral("TimerAutoCloseTimer pos=%1").arg(FAutoClosePosition));
    pBottom->SetCaption(QStringLiteral("Форма закроется через %1 секунд").arg(FAutoClosePosition));
    --FAutoClosePosition;
    if (FAutoClosePosition < 0) {
        LiveMsgLog(QStringLiteral("TimerAutoCloseTimer -> close"));
        if (FTimerRunning)
            KillTimer(Handle(), kLiveMsgAutoCloseTimerID);
        FTimerRunning = false;
        Close();
        return;
    }
    LiveMsgLog(QStringLiteral("TimerAutoCloseTimer -> start timer"));
    // Needed at each step, since WndProc kills the timer on every tick before calling back here.
    SetTimer(Handle(), kLiveMsgAutoCloseTimerID, 1000);
    FTimerRunning = true;
}

void TFormTypeLiveMsg::WndProc(TMessage &aMessage)
{
    if (aMessage.Msg == WM_TIMER && aMessage.WParam == kLiveMsgAutoCloseTimerID) {
        // One step a second: the timer is set again by the step while it goes on.
        KillTimer(Handle(), kLiveMsgAutoCloseTimerID);
        FTimerRunning = false;
        TimerAutoCloseTimer();
        return;
    }
    // In WM_ACTIVATE 1 is activation other than by a click, 2 is activation by a mouse click.
    // Deactivation is 0 and goes to the base class below, leaving a countdown running.
    if (aMessage.Msg == WM_ACTIVATE && (aMessage.WParam == 1 || aMessage.WParam == 2)) {
        // The user (or the program) turned to the window: it no longer closes by itself.
        try {
            LiveMsgLog(QStringLiteral("WMACTIVATE started"));
            LiveMsgLog(QStringLiteral("WMACTIVATE -> stoptimer"));
            if (!Destroying())
                StopAutoCloseTimer();
            TBaseForm::WndProc(aMessage);
            LiveMsgLog(QStringLiteral("WMACTIVATE -> ended"));
        } catch (const std::exception &e) {
            LiveMsgLog(QStringLiteral("TFormTypeLiveMsg.WMACTIVATE exception=") + QString::fromUtf8(e.what()));
        }
        return;
    }
    TBaseForm::WndProc(aMessage);
}

void TFormTypeLiveMsg::DoClose(TCloseAction &aAction)
{
    LiveMsgLog(QStringLiteral("TFormTypeLiveMsg.FormClose"));
    if (FTimerRunning)
        KillTimer(Handle(), kLiveMsgAutoCloseTimerID);
    FTimerRunning = false;
    aAction = caFree;
    // The action is passed by reference and can come back changed, so it is tested again
    // afterwards: a form that is not going to be freed stays registered in the set.
    TForm::DoClose(aAction);
    // Freed a moment later: a note arriving meanwhile opens a new window, not this one.
    if (aAction == caFree)
        ForgetFormTypeLiveMsg(this);
}

// Null when there is no set or no editor is open, so callers must check.
TFormTypeLiveMsg *FormTypeLiveMsg()
{
    TCatalogWindowsServices *set = TCatalogWindowsServices::Current();
    return set ? set->FormTypeLiveMsg : nullptr;
}

// Reuses the open editor or makes one. The session parameter is unused: the form gets the session
// from OnlineClient() when sending. Exceptions, including one from Required(), end in the log and
// do not reach the caller.
void ShowTypeLiveMsg(TOnlineClient *, TBaseCatalogClient *aCatalogClient, bool aAutoClose)
{
    LiveMsgLog(QStringLiteral("ShowTypeLiveMsg autoclose=") + LiveMsgBoolText(aAutoClose));
    try {
        TCatalogWindowsServices &set = TCatalogWindowsServices::Required();
        if (!set.FormTypeLiveMsg)
            set.FormTypeLiveMsg = new TFormTypeLiveMsg(nullptr);
        TFormTypeLiveMsg *form = set.FormTypeLiveMsg;
        form->SetCatalogClient(aCatalogClient);
        if (aAutoClose) {
            // The window appears without taking the focus from what the user is doing. Activation
            // would also stop the countdown through WM_ACTIVATE. The attribute is taken off again
            // after showing, so that a later GoOnTop can activate the window normally.
            if (QWidget *w = form->Widget())
                w->setAttribute(Qt::WA_ShowWithoutActivating, true);
            if (!form->Visible())
                form->SetVisible(true);
            if (QWidget *w = form->Widget())
                w->setAttribute(Qt::WA_ShowWithoutActivating, false);
            form->RunAutoCloseTimer();
        } else {
            form->StopAutoCloseTimer();
            form->GoOnTop();
        }
    } catch (...) {
        LogException(QStringLiteral("ShowTypeLiveMsg"), std::current_exception());
    }
}

void LiveStatusSended(const TIdJobPtr &aJob)
{
    TFormTypeLiveMsg *form = FormTypeLiveMsg();
    // The cast gives null both for a null job and for a job of another type, so both are ignored.
    if (!form || !std::dynamic_pointer_cast<TSIPMJob>(aJob))
        return;
    try {
        form->LiveStatusSended(aJob);
    } catch (...) {
        LogException(QStringLiteral("LiveStatusSended"), std::current_exception());
    }
}

// Compares the session id written by BuildLiveMsgContent, not the user's id, so a note the same
// user sent from another session does not count as sent from here. The comparison is between
// texts: for session 7 only the exact text "7" matches.
bool LiveStatusSendedByMe(const QString &aText)
{
    const QString sender = GetContentTagValue(QStringLiteral("sender_info"), aText, QString());
    const bool result = sender == QString::number(GetWebSessionID());
    LiveMsgLog(QStringLiteral("LiveStatusSendedByMe result=") + LiveMsgBoolText(result));
    return result;
}

namespace {

// Null while there is no users catalogue; ShowTypeLiveMsg accepts that and opens the form with bOk
// off.
TBaseCatalogClient *LiveMsgCatalogClient()
{
    TCatalogUsers *users = UsersCatalog();
    return users ? users->CatalogClient() : nullptr;
}

} // namespace

THookRegistrations InstallLiveMsgViews()
{
    TContactListViews &views = ContactListViews();
    THookRegistrations hooks;
    // The text given by the hook is ignored, since the form reads the note from the catalogue
    // itself. The session and the client are looked up at each call, so the hook holds no pointer
    // that could go stale between calls. A window opened this way always counts down.
    hooks += InstallHook(views.ShowTypeLiveMsg,
                         [](const QString &) { ShowTypeLiveMsg(OnlineClient(), LiveMsgCatalogClient(), true); });
    hooks += InstallHook(views.LiveStatusSendedByMe,
                         [](const QString &aText, bool &aMine) { aMine = LiveStatusSendedByMe(aText); });
    hooks += InstallHook(views.LiveStatusSended, [](const TIdJobPtr &aJob) { LiveStatusSended(aJob); });
    return hooks;
}
