/*
 * Builds and runs the softphone window: a display with the number field and level meters, a row of
 * action buttons, a keypad beside the favourites grid, and the call history under a splitter.
 * Input from buttons and keys goes to the controller through PressKey; its state, status and sent
 * keys come back through the hooks of InstallSipPhoneWindow, which look the window up at each
 * event. FPhoneState decides whether keys edit the number or act on the call. The services set
 * holds the current window, which ShowSipPhoneWindow creates on demand and DoClose takes out
 * again.
 */
#include "ZUD/Telephony/FormKYTSIPPhone.h"

#include "SDK/Controls/BrdPanel.h"
#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ProgressViews.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/SyncBlinker.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/PhoneNumbers.h"
#include "SDK/Tree/ExVSTree.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/CatalogViews/CatChoosePhone.h"
#include "ZUD/CatalogViews/FormPhoneContact.h"
#include "ZUD/Telephony/Data/CallLevels.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "ZUD/Telephony/Data/HistoryCalls.h"
#include "ZUD/Telephony/Data/SipCalls.h"
#include "ZUD/Telephony/Data/UnitSyncCallHistory.h"
#include "ZUD/Telephony/FavElementsVTV.h"
#include "ZUD/Telephony/FormPhonePopup.h"
#include "ZUD/Telephony/FormRedirectDlg.h"
#include "ZUD/Telephony/PhoneWidgets.h"
#include "ZUD/Telephony/TelephonyServices.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/FormScaling.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/NewControls.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Timer.h"
#include "platform/ui/WinMessages.h"

#include <QDateTime>
#include <QTimeZone>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace {

// The window's layout at 96 dpi.
struct TPhoneLooks
{
    static constexpr int Width = 515;
    static constexpr int Height = 467;
    static constexpr int MinWidth = 412;
    static constexpr int MinHeight = 260;
    static constexpr TColor Color = 15790061;
    static constexpr int Border = 5;
    static constexpr int DisplayHeight = 85;
    static constexpr TColor DisplayFrom = 15114836;
    static constexpr TColor DisplayTo = 13204544;
    static constexpr TColor DisplayFrame = 10180352;
    static constexpr TColor DisplayFrameCall = 10747805;
    static constexpr TColor NumbColor = 15313512;
    static constexpr TColor NumbColorTalk = 14801528;
    static constexpr TColor NumbFrame = 15452073;
    static constexpr TColor NumbFrameTalk = 15393401;
    static constexpr TColor MeterBack = 16298854;
    static constexpr int ActionsHeight = 37;
    static constexpr int PadWidth = 169;
    static constexpr int KeyWidth = 51;
    static constexpr int KeyHeight = 36;
    static constexpr int ActionButton = 29;
    static constexpr int RightGap = 6;
};

constexpr const char *kSection = "FormKYTSIPPhone";
// The same 70 is used twice: KYTMessage matches it against a message's subtype, and the object id
// carries it above the low byte, (70 << 8) | 3 = 17923. The two constants have to change together.
constexpr Integer kFavouritesSubType = 70;
constexpr Cardinal kFavouritesObjID = (70u << 8) | 3u;

// May be null, so each caller tests the result before using it.
TTelephonyServices *PhoneServices() { return TTelephonyServices::Current(); }

// The parent owns the panel. Alignment is set last, when the size is already known; for alClient
// and alLeft panels the height passed in is just a starting value that docking replaces.
TPanel *PlainPanel(TWinControl *aParent, TAlign aAlign, int aHeight, TColor aColor)
{
    auto *panel = new TPanel(aParent);
    panel->SetParent(aParent);
    panel->SetBevelOuter(bvNone);
    panel->ShowCaption = false;
    panel->SetColor(aColor);
    panel->SetHeight(aHeight);
    panel->SetAlign(aAlign);
    return panel;
}

// A text of the display: white on the display's gradient.
void DisplayLabelLook(TLabel *aLabel, bool aBold)
{
    aLabel->Transparent = true;
    aLabel->Font().SetColor(clWhite);
    if (aBold)
        aLabel->Font().SetStyle(aLabel->Font().Style() | fsBold);
}

// The tag is what btnKeyBoardClick acts on. Buttons that go to OnEvent carry tag 0 and are told
// apart by their pointers instead.
TWTKeyButton *KeyButtonOn(TWinControl *aParent, int aTag, const QString &aHint)
{
    auto *button = new TWTKeyButton(aParent);
    button->SetParent(aParent);
    button->Tag = aTag;
    button->Hint = aHint;
    button->ShowHint = !aHint.isEmpty();
    return button;
}

// A flat button of the display: no theme, the display's gradient behind it.
void DisplayButtonLook(TWTSpeedButton *aButton, const QString &aHint)
{
    aButton->SetFlat(true);
    aButton->SetTransparent(true);
    aButton->SetAllowTheme(false);
    aButton->SetShowCaption(false);
    aButton->Hint = aHint;
    aButton->ShowHint = true;
}

// The history row's time and date texts (local wall-clock seconds).
QString RowTime(const TCallHistoryRec &aRec, const char *aFormat)
{
    // The stored seconds already include the local offset, so they are formatted as UTC to keep a
    // second offset from being added: 36000 reads 10:00 whatever the machine's time zone.
    return QDateTime::fromSecsSinceEpoch(aRec.Date, QTimeZone::utc()).toString(QString::fromLatin1(aFormat));
}

// The active call of the controller as the transfer dialog sees it.
class TActiveCallLink : public TRedirectCallLink
{
public:
    // Keeps the controller, not a call, and asks for the active call at each use, so a call that
    // ends while the dialog is open turns these methods into no-ops. OnEvent stores the link in
    // the services set, where it can outlast this window; the controller has to outlive it.
    explicit TActiveCallLink(TSipPhoneCtrl *aCtrl) : FCtrl(aCtrl) {}
    TSipJobCallBase *Call() const { return FCtrl ? FCtrl->SIPvoip().ActiveCall() : nullptr; }
    bool HasActiveCall() const override { return Call() != nullptr; }
    int DTMFState() const override { return Call() ? Call()->DTMFState() : 0; }
    void SendDTMFSignels(const QString &aText) override
    {
        if (TSipJobCallBase *call = Call())
            call->SendDTMFSignels(aText);
    }
    void ByeAfterDTMFSended() override
    {
        if (TSipJobCallBase *call = Call())
            call->ByeAfterDTMFSended();
    }
    void SetMuteAll(bool aValue) override
    {
        if (TSipJobCallBase *call = Call(); call && call->SipVisualInOut())
            call->SipVisualInOut()->SetMuteAll(aValue);
    }

private:
    TSipPhoneCtrl *FCtrl;
};

} // namespace

// FormCreate runs last because it already needs the context, the controller and the clock. Clock
// and AskYesNo are replaceable members: the talk time and the date are read through the first, and
// TryStopCall asks its question through the second.
TFormKYTSIPPhone::TFormKYTSIPPhone(TComponent *aOwner, TSipPhoneCtrl *aCtrl, const TPhoneWindowContext &aContext)
    : TForm(aOwner), Clock([] { return QDateTime::currentSecsSinceEpoch(); }), FContext(aContext), FCtrl(aCtrl)
{
    AskYesNo = [this](const QString &aText) {
        return ShowMessageDlgEx(this, aText, mtConfirmation, mbYesNo, false, true) == mrYes;
    };
    FormCreate();
}

TFormKYTSIPPhone::~TFormKYTSIPPhone()
{
    // The lifetime is closed before anything its events could reach is taken down, and the hooks
    // go before the controls they write to.
    FLifetime.Close();
    UnsubscribeElementSet();
    FKytEvents.reset();
    FSyncBlinker.reset();
    FCtrlHooks.Reset();
    // The text handler reads FHistoryCalls, so it comes off the tree before the history is freed.
    if (FVSTCalls)
        FVSTCalls->OnGetText = {};
    FHistoryCalls.reset();
    // The grid was made without an owner, so it has to be deleted here. Its tree sits on
    // pKeyBoard, which still exists at this point because the child controls go later, with the
    // base class.
    delete FFavElementsVTV;
    FFavElementsVTV = nullptr;
    if (FImagesHeld) {
        ReleaseResourceImages(16);
        ReleaseResourceImages(21);
    }
    // The pointer is cleared only if it still names this window: after DoClose another window may
    // have been registered before this one is destroyed.
    if (TTelephonyServices *set = PhoneServices(); set && set->PhoneWindow == this)
        set->PhoneWindow = nullptr;
}

void TFormKYTSIPPhone::FormCreate()
{
    using L = TPhoneLooks;
    // A failure to load images is logged and the window is built all the same. The flag is set
    // after both sizes are held, and the destructor releases them on its strength.
    try {
        AcquireResourceImages(16);
        // The mute button's underlay.
        AcquireResourceImages(21);
        FImagesHeld = true;
    } catch (...) {
        LogException(QStringLiteral("TFormKYTSIPPhone images"), std::current_exception());
    }
    // Lets the form see keys before the focused control does; KeyPress and KeyDown below depend on
    // it while the number field has the focus.
    KeyPreview = true;
    SetCaption(QStringLiteral("Raderer"));
    SetBorderStyle(bsSizeable);
    SetColor(L::Color);
    SetClientSize(L::Width, L::Height);
    TConstraintsRec limits;
    limits.MinWidth = L::MinWidth;
    limits.MinHeight = L::MinHeight;
    SetFormConstraints(this, limits);

    pClient = PlainPanel(this, alClient, L::Height, L::Color);
    pClient->SetBorderWidth(L::Border);
    CreateDisplay();
    CreateActions();
    Panel1 = PlainPanel(pClient, alClient, 200, L::Color);
    CreateCallList();
    wsplit = new TWTSplitter(Panel1);
    wsplit->SetParent(Panel1);
    wsplit->SetAlign(alBottom);
    wsplit->SetHeight(8);
    wsplit->MinSize = 1;
    // The splitter and the list are both docked to the bottom, where Top decides which lies
    // higher. Placing it 8 pixels above the list, its own height, keeps it on the upper edge.
    wsplit->SetTop(FVSTCalls->Top() - 8);
    // The moved splitter's result goes back through SetHistoryHeight, which applies the minimum
    // height and puts the splitter against the list again.
    wsplit->OnMoved = [this](TComponent *) { SetHistoryHeight(FVSTCalls->Height()); };
    pKeyBoard = PlainPanel(Panel1, alClient, 100, L::Color);
    CreateDigitButtons();
    CreateFavourites();
    pKeyBoard->OnResize = [this](TComponent *) { OnResizeEvent(); };
    CreateMenus();
    CreateTimers();

    FHistoryCalls = std::make_unique<THistoryCalls>();
    // Every change of the rows (a call recorded, rows deleted) goes to the user's other machines.
    FHistoryCalls->OnChanged = [this] {
        UpdateCallList();
        if (TSyncCallHistory *sync = SyncCallHistory())
            sync->Changed();
    };
    // A reload just refreshes the list; unlike OnChanged it does not notify the sync, since the
    // rows were read in and not changed here.
    FHistoryCalls->OnReloaded = [this] { UpdateCallList(); };
    if (FCtrl) {
        FHistoryCalls->SetBridge(FCtrl->Bridge());
        // Typing goes to the hub through ePhoneNumbChange and comes back here as an event. The
        // comparison ends that round trip, and it also leaves the caret alone when the text is
        // already the same. For text from elsewhere the handler is taken off during the write and
        // put back after it.
        FCtrlHooks += InstallHook(FCtrl->Hub().OnLCDTextChanged, TEvent<TTelephonyEvents *>(FLifetime, [this](TTelephonyEvents *aHub) {
            if (FCatChoosePhone->Text() == aHub->LCDText())
                return;
            // Written back without the change handler.
            auto change = FCatChoosePhone->Edit()->OnChange;
            FCatChoosePhone->Edit()->OnChange = {};
            FCatChoosePhone->SetText(aHub->LCDText());
            FCatChoosePhone->Edit()->OnChange = change;
        }));
        // Why the phone is offline, when that was told before the window existed.
        ShowStatus(FCtrl->MainStatusText(), true);
    }
    if (FCtrl)
        FCtrlHooks += InstallHook(FCtrl->Hub().OnVolumeOutChanged,
                                  TEvent<TTelephonyEvents *>(FLifetime, [this](TTelephonyEvents *) { OnVolumeChanged(); }));
    OnVolumeChanged();
    FKytEvents = std::make_unique<TKYTEventsEx>(nullptr);
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent(FLifetime, [this](TComponent *, TMessage &aMsg) { KYTMessage(aMsg); }));
    FKytEvents->UpdateReminderPoint(1);

    ScaleFormToCurrentDPI(this);
    SetHistoryHeight(kHistoryDefHeight);
    // Measured after the scaling, so Top and Height are already real pixels and only the margin of
    // 12 needs converting. At 96 dpi the clear button starts at 161 and is 26 high, which makes
    // the least pad height 161 + 26 + 12 = 199.
    const int padBottom = FBtnClearOne->Top() + FBtnClearOne->Height() + MulDiv(12, CurrentPPI(), 96);
    FPadMinHeight = padBottom;
    // The pad panel takes what the docked parts leave over, so a taller client area goes wholly to
    // it. A panel of 170 that needs 199 makes the window 29 pixels taller. Centring follows, once
    // the size is final.
    if (pKeyBoard->Height() < padBottom)
        SetClientSize(ClientWidth(), ClientHeight() + padBottom - pKeyBoard->Height());
    int left = 0, top = 0;
    CenterInWorkArea(Width(), Height(), left, top);
    SetBounds(left, top, Width(), Height());
    RefreshDate();
    SetPhoneState(FCtrl ? FCtrl->PhoneState() : psWait);
    // SetPhoneState returns early when the state is already stored and the timer label agrees with
    // it, so the colours are applied here in any case.
    ApplyStateLook();
    OnResizeEvent();
}

void TFormKYTSIPPhone::CreateFavourites()
{
    FFavElementsVTV = new TFavElementsVTV(nullptr, pKeyBoard);
    FFavElementsVTV->CatalogClient = FContext.CatalogClient;
    FFavElementsVTV->SetOnlineSoreObj(FContext.Favourites);
    FFavElementsVTV->Tree()->SetAlign(alClient);
    FFavElementsVTV->ForceCallToProc = TForceCallTo(this, &TFormKYTSIPPhone::ForceCallTo);
    // A focused favourite fills the number field only while the phone is idle; during a call the
    // field belongs to the call's partner.
    FFavElementsVTV->OnFocusedChanged = TNotifyEvent([this](TComponent *) {
        if (FPhoneState == psWait && FFavElementsVTV->GetFocusedElement())
            FCatChoosePhone->SetSelectedElement(FFavElementsVTV->GetFocusedElement());
    });
    // Comes last, because the grid is built from the online object and resolves its names through
    // the catalogue client set above.
    FFavElementsVTV->ReloadFromOnlineObj();
}

void TFormKYTSIPPhone::CreateTimers()
{
    // Both timers start switched off. SetPhoneState turns them on for psTalking and off for every
    // other state, so the ten meter readings a second cost nothing while idle.
    FMeterTimer = new TTimer(this);
    FMeterTimer->SetEnabled(false);
    FMeterTimer->SetInterval(100);
    FMeterTimer->OnTimer = [this](TComponent *) { RefreshMeters(); };
    FTalkTimer = new TTimer(this);
    FTalkTimer->SetEnabled(false);
    FTalkTimer->SetInterval(1000);
    FTalkTimer->OnTimer = [this](TComponent *) { RefreshTalkTime(); };
}

void TFormKYTSIPPhone::CreateDisplay()
{
    using L = TPhoneLooks;
    using T = TFormKYTSIPPhone;
    // The display's parts are its own (the scaling walk reaches them through it).
    enum : int { rBorder };
    // rBorder is the index of the first row, which the other rows name as their parent, so
    // pMainBorder has to stay first. The numbers are left, top, width and height at 96 dpi. The
    // three labels on the right have no left position here, because OnResizeEvent computes it from
    // their text width.
    constexpr TControlRow<T> kRows[] = {
        {RowMemberOfParent<&T::pMainBorder>, kRowOnWindow, alTop, kRowKeeps, kRowKeeps, kRowKeeps, L::DisplayHeight},
        {RowMemberOfParent<&T::wBtnMuteAll>, rBorder, alNone, 4, 10, 23, 22},
        {RowMemberOfParent<&T::pbOut>, rBorder, alNone, 48, 10, 28, 8},
        {RowMemberOfParent<&T::pbIn>, rBorder, alNone, 48, 22, 28, 8},
        {RowMemberOfParent<&T::FStatusLine>, rBorder, alNone, 80, 1, 100, 21},
        {RowMemberOfParent<&T::pNumb>, rBorder, alNone, 80, 22, 242, 37},
        // A label sizes itself to its text and font: its box is set once it is dressed.
        {RowMemberOfParent<&T::lUser>, rBorder},
        {RowMemberOfParent<&T::sbVolumeDown>, rBorder, alNone, 4, 64, 12, 12},
        {RowMemberOfParent<&T::sbVolumeUp>, rBorder, alNone, 61, 64, 12, 12},
        {RowMemberOfParent<&T::visualVolume>, rBorder, alNone, 18, 65, 42, 12},
        {RowMemberOfParent<&T::lRegStatus>, rBorder, alNone, kRowKeeps, 5, kRowKeeps, kRowKeeps, u"Не в сети"},
        {RowMemberOfParent<&T::lTimer>, rBorder, alNone, kRowKeeps, 48, kRowKeeps, kRowKeeps, u"00:00"},
        {RowMemberOfParent<&T::lDate>, rBorder, alNone, kRowKeeps, 65},
    };
    MakeControls(*this, kRows, pClient);

    pMainBorder->SetFillType(ftHGradient);
    pMainBorder->SetColor(L::DisplayFrom);
    pMainBorder->SetColorEnd(L::DisplayTo);
    pMainBorder->SetFrameColor(L::DisplayFrame);
    pMainBorder->SetBorderSides(SideBit(sdTop));
    pMainBorder->SetBorderWidth(1);
    const std::pair<TWTSpeedButton *, const char16_t *> buttons[] = {{wBtnMuteAll, u"Вкл/Выкл динамик и микрофон"},
                                                                      {sbVolumeDown, u"Уменьшить громкость"},
                                                                      {sbVolumeUp, u"Увеличить громкость"}};
    for (const auto &[button, hint] : buttons) {
        DisplayButtonLook(button, QString::fromUtf16(hint));
        button->OnClick = TNotifyEvent(this, &TFormKYTSIPPhone::OnEvent);
    }
    // One painter serves all three buttons, but at different moments: for the mute button it runs
    // before the button's own painting, so its drawing lies underneath, and for the volume buttons
    // it runs after, on top.
    wBtnMuteAll->OnBeforePaint = TNotifyEvent(FLifetime, this, &TFormKYTSIPPhone::WTSbAfterPaint);
    wBtnMuteAll->SetImages(GetResourceImageList16(16));
    wBtnMuteAll->SetImageIndex(GetResourceImageIndex(QStringLiteral("BTN_VOLUME"), 1, 16));
    for (TWTSpeedButton *button : {sbVolumeDown, sbVolumeUp})
        button->OnAfterPaint = TNotifyEvent(FLifetime, this, &TFormKYTSIPPhone::WTSbAfterPaint);
    for (TOwnPaintProgressBar *bar : {pbOut, pbIn}) {
        bar->SetMax(TCallLevels::kMaxLevel);
        bar->SetBackColor(TPhoneLooks::MeterBack);
        bar->SetProgressColor(clWhite);
        bar->SetVisible(false);
    }
    FStatusLine->SetTransparent(true);
    FStatusLine->Font().SetColor(clWhite);
    FStatusLine->Font().SetHeight(-13);
    FStatusLine->SetMainStatus(QStringLiteral("Не в сети"));
    pNumb->SetColor(L::NumbColor);
    pNumb->SetFrameColor(L::NumbFrame);
    pNumb->SetBorderSides(kAllSides);
    CreateChooser();

    for (TLabel *label : {lUser, lRegStatus, lTimer, lDate})
        DisplayLabelLook(label, label == lRegStatus);
    lUser->SetCursor(crHandPoint);
    lUser->SetBounds(80, 64, 10, 14);
    visualVolume->SetSampleCount(5);
    visualVolume->SetSampleBColor(clWhite);
    visualVolume->SetSampleEColor(L::MeterBack);
    visualVolume->SetTransparent(true);
    visualVolume->SetShowMark(false);
    visualVolume->SetPosition(20);
    lTimer->SetVisible(false);
    for (TLabel *label : {lRegStatus, lTimer})
        label->OnClick = [this](TComponent *) { FocusNumber(); };
    // The labels on the right, the status line and the number field are placed by the width of the
    // display, so its own resize has to lay them out as well as the form's.
    pMainBorder->OnResize = [this](TComponent *) { OnResizeEvent(); };
}

void TFormKYTSIPPhone::CreateChooser()
{
    FCatChoosePhone = new TCatChoosePhone(this);
    FCatChoosePhone->SetParent(pNumb);
    FCatChoosePhone->SetAlign(alClient);
    FCatChoosePhone->SetColor(TPhoneLooks::NumbColor);
    FCatChoosePhone->SetCatalogContainer(FContext.CatalogContainer);
    // The drop-down's "create contact" row: a new phone contact with the typed number.
    FCatChoosePhone->OnSelectedCommand = [this](TBaseElement *aCommand) {
        if (aCommand && aCommand == FCatChoosePhone->AddToContactsCommand())
            AddPhoneToContactForm(nullptr, FCatChoosePhone->Text(), ptOther);
    };
    FCatChoosePhone->LoadFromCatalog();
    TEditForChoosePhone *edit = FCatChoosePhone->Edit();
    edit->Font().SetName(QStringLiteral("Arial"));
    edit->Font().SetHeight(-23);
    edit->Font().SetColor(clWhite);
    edit->SetColor(TPhoneLooks::NumbColor);
    edit->BorderStyle = bsNone;
    // Set after the catalogue has been loaded, so nothing the loading does to the text is sent to
    // the hub as typing.
    edit->OnChange = TNotifyEvent(this, &TFormKYTSIPPhone::ePhoneNumbChange);
    edit->OnKeyPress = TKeyPressEvent(this, &TFormKYTSIPPhone::ePhoneNumbKeyPress);
    FCatChoosePhone->OnSelected = TNotifyElementSelected(
        [this](TComponent *, TComponent *, TBaseElement *) { SelectedElementChanged(); });
}

void TFormKYTSIPPhone::CreateActions()
{
    pActions = PlainPanel(pClient, alTop, TPhoneLooks::ActionsHeight, TPhoneLooks::Color);
    // Both this panel and the display are docked to the top. A Top of 95 against the display's
    // height of 85 makes this one dock below it.
    pActions->SetTop(TPhoneLooks::DisplayHeight + 10);
    pActions->SetBorderWidth(4);
    const int size = TPhoneLooks::ActionButton;
    int left = 4;
    // Places square buttons from left to right, with left carried from one call to the next. With
    // a size of 29 and a spacing of 2 they start at 4, 35 and 66; the gap of 15 then puts the
    // transfer button at 112 and the conference button at 143.
    const auto next = [&](int aTag, const QString &aHint, const QString &aText, int aGap) {
        TWTKeyButton *button = KeyButtonOn(pActions, aTag, aHint);
        button->SetBtnTheme(wkbtSmall);
        button->SetCaption(aText);
        left += aGap;
        button->SetBounds(left, 4, size, size);
        left += size + 2;
        button->OnClick = TNotifyEvent(this, &TFormKYTSIPPhone::OnEvent);
        return button;
    };
    FBtnShowKeyPad = next(0, QStringLiteral("Показать/спрятать кнопки набора"), QStringLiteral("⠿"), 0);
    FBtnSettings = next(0, QStringLiteral("Настройки голосовой связи"), QStringLiteral("⚙"), 0);
    FBtnInfo = next(0, QStringLiteral("Справочник"), QStringLiteral("☰"), 0);
    FBtnRedirect = next(0, QStringLiteral("Перевести звонок"), QStringLiteral("⇄"), 15);
    FBtnConf = next(0, QStringLiteral("Подключить собеседника"), QStringLiteral("+"), 0);
    // Accept and reject get no bounds here, because OnResizeEvent sizes them from the room left in
    // the panel. Their tags are phone keys, so they share the keypad's click handler.
    FBtnReject = KeyButtonOn(pActions, spkReject, QString());
    FBtnReject->SetCaption(QStringLiteral("Отбой"));
    FBtnAccept = KeyButtonOn(pActions, spkAccept, QString());
    FBtnAccept->SetCaption(QStringLiteral("Вызов"));
    FBtnAccept->SetTabOrder(0);
    for (TWTKeyButton *button : {FBtnAccept, FBtnReject}) {
        button->Font().SetStyle(button->Font().Style() | fsBold);
        button->OnClick = TNotifyEvent(this, &TFormKYTSIPPhone::btnKeyBoardClick);
    }
}

void TFormKYTSIPPhone::CreateDigitButtons()
{
    pDigitButtons = PlainPanel(pKeyBoard, alLeft, 100, TPhoneLooks::Color);
    pDigitButtons->SetWidth(TPhoneLooks::PadWidth);
    const int w = TPhoneLooks::KeyWidth, h = TPhoneLooks::KeyHeight;
    static constexpr const char *kKeys[12] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"};
    // The tags run 17 for "0", 18 to 26 for "1" to "9", 27 for the star and 28 for the hash. They
    // must equal the TSysPhoneKeys values, because btnKeyBoardClick casts the tag to that type
    // during a call and computes the digit from it while idle.
    static constexpr int kTags[12] = {18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 17, 28};
    for (int i = 0; i < 12; ++i) {
        TWTKeyButton *key = KeyButtonOn(pDigitButtons, kTags[i], QString());
        key->SetCaption(QString::fromLatin1(kKeys[i]));
        key->Font().SetName(QStringLiteral("Arial"));
        key->Font().SetHeight(-19);
        key->Font().SetStyle(key->Font().Style() | fsBold);
        key->Font().SetColor(static_cast<TColor>(7829367));
        // Three keys to a row. Key "6" has index 5, so it stands in column 2 of row 1, at x = 2 *
        // 53 + 4 = 110 and y = 38.
        key->SetBounds((i % 3) * (w + 2) + 4, (i / 3) * (h + 2), w, h);
        key->OnClick = TNotifyEvent(this, &TFormKYTSIPPhone::btnKeyBoardClick);
        FDigitButtons.push_back(key);
    }
    // Just under the fourth row of keys: 3 * 38 + 36 + 11 = 161. OnResizeEvent hides both buttons
    // when the panel is too low to show them whole.
    const int below = 3 * (h + 2) + h + 11;
    FBtnClearOne = KeyButtonOn(pDigitButtons, 15, QStringLiteral("Удалить"));
    FBtnClearOne->SetBtnTheme(wkbtSmall);
    FBtnClearOne->SetCaption(QStringLiteral("←"));
    FBtnClearOne->SetBounds(16, below, 58, 26);
    FBtnClearAll = KeyButtonOn(pDigitButtons, 16, QStringLiteral("Очистить"));
    FBtnClearAll->SetBtnTheme(wkbtSmall);
    FBtnClearAll->SetCaption(QStringLiteral("C"));
    FBtnClearAll->Font().SetName(QStringLiteral("Arial"));
    FBtnClearAll->Font().SetHeight(-16);
    FBtnClearAll->Font().SetStyle(FBtnClearAll->Font().Style() | fsBold);
    FBtnClearAll->SetBounds(16 + 58 + 6, below, 58, 26);
    for (TWTKeyButton *button : {FBtnClearOne, FBtnClearAll})
        button->OnClick = TNotifyEvent(this, &TFormKYTSIPPhone::btnKeyBoardClick);
}

void TFormKYTSIPPhone::CreateCallList()
{
    FVSTCalls = new TExVSTree(Panel1);
    FVSTCalls->SetParent(Panel1);
    FVSTCalls->SetAlign(alBottom);
    FVSTCalls->SetHeight(kHistoryDefHeight);
    FVSTCalls->SetDefaultNodeHeight(22);
    FVSTCalls->SetMargin(2);
    FVSTCalls->SetIndent(0);
    FVSTCalls->Font().SetColor(static_cast<TColor>(6184542));
    FVSTCalls->SetIncrementalSearchEnabled(false);
    FVSTCalls->TreeOptions().SetSelectionOptions(toExtendedFocus | toFullRowSelect | toRightClickSelect);
    FVSTCalls->TreeOptions().SetPaintOptions(toHideSelection | toThemeAware);
    FVSTCalls->Font().SetName(QStringLiteral("MS Sans Serif"));
    FVSTCalls->Font().SetHeight(-11);
    static constexpr struct
    {
        const char *Header;
        int Width;
    } kColumns[] = {{"", 4}, {"i", 18}, {"Время", 40}, {"Дата", 54}, {"Собеседник", 158}, {"Номер", 125},
                    {"Продолжительность", 10}};
    for (const auto &c : kColumns) {
        TVirtualTreeColumn *column = FVSTCalls->Header().Columns().Add();
        column->SetText(QString::fromUtf8(c.Header));
        column->SetWidth(c.Width);
    }
    FVSTCalls->Header().Columns()[5]->Alignment = 1;
    FVSTCalls->OnResize = [this](TComponent *) {
        LayoutCallColumns();
        CallListScrolled();
    };
    // Column 1: the call's kind, a cell of the phone tubes strip.
    FVSTCalls->SetImages(GetResourceImageList16(16));
    FVSTCalls->OnGetImageIndex = TVTGetImageEvent([this](TBaseVirtualTree *, PVirtualNode aNode, TVTImageKind aKind,
                                                         TColumnIndex aColumn, bool &, Integer &aIndex) {
        // A node shows the row with its own index. An index at or past the row count is left
        // without an image, which covers a repaint that comes while the nodes and the rows differ
        // in number; the text handler below has the same guard.
        const auto &rows = FHistoryCalls->Rows();
        if (aColumn != 1 || !aNode || aNode->Index >= rows.size() || (aKind != ikNormal && aKind != ikSelected))
            return;
        aIndex = GetResourceImageIndex(QStringLiteral("PHONE_TUBES"), CallImageIndex(rows[aNode->Index]), 16);
    });
    FVSTCalls->OnGetText = TVSTGetTextEvent(
        [this](TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex aColumn, TVSTTextType, QString &aText) {
            const auto &rows = FHistoryCalls->Rows();
            aText.clear();
            if (!aNode || aNode->Index >= rows.size())
                return;
            const TCallHistoryRec &rec = rows[aNode->Index];
            switch (aColumn) {
            case 2: aText = RowTime(rec, "hh:mm"); break;
            case 3: aText = RowTime(rec, "dd.MM.yy"); break;
            case 4: aText = rec.Name; break;
            case 5: aText = rec.Number; break;
            case 6: aText = CallResultText(rec); break;
            default: break;
            }
        });
}

void TFormKYTSIPPhone::LayoutCallColumns()
{
    // Time, date, number and duration keep their widths at every density; the party's name
    // takes the rest.
    // (Time and date a little wider than 40 and 54: the fallback of "MS Sans Serif" is wider.)
    static constexpr int kWidths[] = {4, 18, 44, 62, 0, 125, 90};
    const int ppi = CurrentPPI();
    TVirtualTreeColumns &columns = FVSTCalls->Header().Columns();
    // Adds up the widths as the columns report them after being set. At 96 dpi the fixed ones come
    // to 4 + 18 + 44 + 62 + 125 + 90 = 343.
    int used = 0;
    for (int i = 0; i < columns.Count() && i < 7; ++i)
        if (i != 4) {
            columns[i]->SetWidth(MulDiv(kWidths[i], ppi, 96));
            used += columns[i]->Width();
        }
    const int bar = MulDiv(20, ppi, 96);
    // The name takes what remains after the fixed columns and 20 pixels kept for the scroll bar,
    // but at least 60. At 96 dpi a client width of 500 leaves it 137; at 400 only 37 would remain,
    // so it gets 60 and the columns run wider than the list.
    columns[4]->SetWidth(std::max(MulDiv(60, ppi, 96), FVSTCalls->ClientWidth() - used - bar));
}

// ---------------------------------------------------------------- state

void TFormKYTSIPPhone::SetPhoneState(TPhoneState aValue)
{
    // The timer label's visibility is compared as well as the state, so a state that is already
    // stored but not yet shown on the display still goes through.
    if (aValue == FPhoneState && lTimer->Visible() == (aValue != psWait))
        return;
    const TPhoneState was = FPhoneState;
    FPhoneState = aValue;
    // The status line is told of a call's end only when a conversation is left; a call that rang
    // and was dropped had no codec to take down.
    if (was == psTalking && aValue != psTalking)
        FStatusLine->CallEnd();
    if (aValue == psTalking && FCtrl) {
        TSipJobCallBase *call = FCtrl->SIPvoip().ActiveCall();
        // The codec is read once, on entering the conversation. A call may have no audio object,
        // or one of another type, and then the status line keeps what it has. The bitrate is shown
        // doubled, so 64 appears as 128.
        if (auto *levels = call ? dynamic_cast<TCallLevels *>(call->SipVisualInOut()) : nullptr) {
            FStatusLine->SetCodec(levels->CodecSmallCaption());
            FStatusLine->SetBitrateKbts(levels->CodecBitrateKbts() * 2);
        }
    }
    const bool shown = aValue != psWait;
    for (TControl *c : std::initializer_list<TControl *>{lTimer, pbIn, pbOut})
        c->SetVisible(shown);
    // Each change to an active state starts the display from zero, also the step from calling to
    // talking. RefreshTalkTime writes the real duration at its next tick.
    if (shown) {
        lTimer->SetCaption(QStringLiteral("00:00"));
        pbIn->SetPosition(0);
        pbOut->SetPosition(0);
    }
    FMeterTimer->SetEnabled(aValue == psTalking);
    FTalkTimer->SetEnabled(aValue == psTalking);
    // This flag does more than block typing: btnKeyBoardClick reads it to decide whether a pad key
    // edits the text or goes to the controller.
    FCatChoosePhone->Edit()->ReadOnly = aValue != psWait;
    ApplyStateLook();
    UpdateMuteImage();
    // The favourites show the call's partner; a ringing caller blinks.
    FSyncBlinker->SetEnabled(RingingShown() > 0);
    FFavElementsVTV->Tree()->Invalidate();
    OnResizeEvent();
}

void TFormKYTSIPPhone::ApplyStateLook()
{
    using L = TPhoneLooks;
    const bool talking = FPhoneState == psTalking;
    // The call frame covers both dialling and talking, while the colours of the number field below
    // change for talking alone.
    const bool calling = talking || FPhoneState == psCalling;
    pMainBorder->SetFrameColor(calling ? L::DisplayFrameCall : L::DisplayFrame);
    pNumb->SetColor(talking ? L::NumbColorTalk : L::NumbColor);
    FCatChoosePhone->Edit()->SetColor(talking ? L::NumbColorTalk : L::NumbColor);
    FCatChoosePhone->SetColor(talking ? L::NumbColorTalk : L::NumbColor);
    pNumb->SetFrameColor(talking ? L::NumbFrameTalk : L::NumbFrame);
}

void TFormKYTSIPPhone::RefreshMeters()
{
    // The active call is looked up on every tick and not remembered, so a call that has gone away
    // sets both meters to 0.
    TSipJobCallBase *call = FCtrl && FPhoneState == psTalking ? FCtrl->SIPvoip().ActiveCall() : nullptr;
    auto *levels = call ? dynamic_cast<TCallLevels *>(call->SipVisualInOut()) : nullptr;
    pbIn->SetPosition(levels ? levels->InPosition() : 0);
    pbOut->SetPosition(levels ? levels->OutPosition() : 0);
}

void TFormKYTSIPPhone::RefreshTalkTime()
{
    // The duration is the clock minus the call's start, not a count of ticks, so a late or lost
    // tick does not make it drift. A StartedTime of 0 means there is no start yet and shows as
    // 00:00.
    TSipJobCallBase *call = FCtrl && FPhoneState == psTalking ? FCtrl->SIPvoip().ActiveCall() : nullptr;
    if (call && call->StartedTime)
        lTimer->SetCaption(TalkTimeText(Clock() - Int64(call->StartedTime)));
    else
        lTimer->SetCaption(QStringLiteral("00:00"));
    // The label is docked to the right by its text width, which grows when 59:59 becomes 01:00:00.
    OnResizeEvent();
}

QString TFormKYTSIPPhone::TalkTimeText(Int64 aSeconds)
{
    // A start later than the clock would give a negative time, which is shown as zero. 75 gives
    // 01:15, 3725 gives 01:02:05, and hours over 99 simply take a third digit.
    const Int64 s = std::max<Int64>(0, aSeconds);
    const auto two = [](Int64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    const QString tail = two((s / 60) % 60) + QLatin1Char(':') + two(s % 60);
    return s >= 3600 ? two(s / 3600) + QLatin1Char(':') + tail : tail;
}

Int64 TFormKYTSIPPhone::NextMidnight(Int64 aNow)
{
    constexpr Int64 kDay = 86400;
    // Division in C++ rounds toward zero, so a negative time is shifted first to round down to its
    // day. 90000 falls in day 1 and gives 172800; -1 gives 0; exactly 86400 gives the following
    // midnight, 172800. Days are counted on the argument's own scale, with no time zone applied.
    return (aNow >= 0 ? aNow / kDay : (aNow - kDay + 1) / kDay) * kDay + kDay;
}

void TFormKYTSIPPhone::RefreshDate()
{
    lDate->SetCaption(QDateTime::fromSecsSinceEpoch(Clock()).date().toString(QStringLiteral("dd.MM.yy")));
    OnResizeEvent();
}

void TFormKYTSIPPhone::ShowStatus(const QString &aText, bool aMain)
{
    // Passing messages go to the status line alone and leave the main status as it was.
    if (!aMain) {
        FStatusLine->SetCurrStatus(aText);
        return;
    }
    FStatusLine->SetMainStatus(aText);
    // The registration label follows just these two texts, compared exactly. Any other main
    // status, such as a reason for being offline, stays on the status line, so rewording either
    // text at its source would leave the label stale.
    if (aText == QStringLiteral("В сети") || aText == QStringLiteral("Не в сети")) {
        lRegStatus->SetCaption(aText);
        OnResizeEvent();
    }
}

// ---------------------------------------------------------------- keys

void TFormKYTSIPPhone::PressKey(TSysPhoneKeys aKey)
{
    // The window passes itself as the sender, and KeysSent uses that to recognise its own keys
    // when they come back.
    if (FCtrl)
        FCtrl->KeyPressed(this, aKey);
}

void TFormKYTSIPPhone::FocusNumber()
{
    try {
        if (Visible() && FCatChoosePhone->Edit()->CanFocus())
            FCatChoosePhone->Edit()->SetFocus();
        // The caret goes to the end with nothing selected, so the next character adds to the
        // number and does not replace it. Callers that need the caret elsewhere put it back
        // afterwards.
        FCatChoosePhone->Edit()->SetSelStart(static_cast<int>(FCatChoosePhone->Text().size()));
        FCatChoosePhone->Edit()->SetSelLength(0);
    } catch (...) {
        // The field may not take the focus now (hidden window); nothing is lost.
    }
}

void TFormKYTSIPPhone::TypeAtCaret(const QString &aText)
{
    TEditForChoosePhone *edit = FCatChoosePhone->Edit();
    QString text = edit->Text();
    // The start is limited to the text and then the length to what follows the start, so replace
    // stays within range. With "12345" and the "23" selected, typing 9 gives "1945" and leaves the
    // caret at 2.
    const int start = std::clamp(edit->SelStart(), 0, static_cast<int>(text.size()));
    const int length = std::clamp(edit->SelLength(), 0, static_cast<int>(text.size()) - start);
    text.replace(start, length, aText);
    edit->SetText(text);
    edit->SetSelStart(start + static_cast<int>(aText.size()));
    edit->SetSelLength(0);
}

void TFormKYTSIPPhone::btnKeyBoardClick(TComponent *aSender)
{
    auto *button = dynamic_cast<TWTKeyButton *>(aSender);
    if (!button)
        return;
    const int tag = static_cast<int>(button->Tag);
    TEditForChoosePhone *edit = FCatChoosePhone->Edit();
    // The field is read-only outside psWait, and then every pad button is sent to the phone as a
    // key, the clear buttons included.
    if (edit->ReadOnly) {
        PressKey(static_cast<TSysPhoneKeys>(tag));
        FocusNumber();
        return;
    }
    if (tag == 15) {
        QString text = edit->Text();
        int start = std::clamp(edit->SelStart(), 0, static_cast<int>(text.size()));
        int length = std::clamp(edit->SelLength(), 0, static_cast<int>(text.size()) - start);
        // With no selection the character before the caret is removed: in "12345" with the caret
        // at 3 the result is "1245" with the caret at 2. At the start of the text nothing is
        // removed.
        if (length == 0 && start > 0) {
            --start;
            length = 1;
        }
        text.remove(start, length);
        edit->SetText(text);
        edit->SetSelStart(start);
        edit->SetSelLength(0);
    } else if (tag == 16) {
        edit->SetText(QString());
    } else if (tag >= 17 && tag <= 26) {
        // Tag 17 is "0", so tag 20 gives "3" and tag 26 gives "9".
        TypeAtCaret(QString(QChar(u'0' + (tag - 17))));
    } else if (tag == 27 || tag == 28) {
        TypeAtCaret(tag == 27 ? QStringLiteral("*") : QStringLiteral("#"));
    } else if (tag == spkAccept || tag == spkReject) {
        PressKey(static_cast<TSysPhoneKeys>(tag));
    }
    // FocusNumber moves the caret to the end, so the position left by the edit is saved first and
    // restored after it.
    const int caret = edit->SelStart();
    FocusNumber();
    edit->SetSelStart(caret);
    edit->SetSelLength(0);
}

void TFormKYTSIPPhone::KeyPress(QChar &aKey)
{
    TForm::KeyPress(aKey);
    // While the phone is idle the characters belong to the focused field; during a call the
    // recognised ones become phone keys.
    if (FPhoneState == psWait || aKey.isNull())
        return;
    TSysPhoneKeys key = spkUnknown;
    // Characters of the Russian keyboard layout are accepted as well, so the user need not switch:
    // it has "№" where the Latin layout has "#", and "р" on the key of "h".
    if (aKey == QLatin1Char('#') || aKey == QChar(u'№'))
        key = spkPound;
    else if (aKey == QLatin1Char('*'))
        key = spkStar;
    else if (aKey >= QLatin1Char('0') && aKey <= QLatin1Char('9'))
        key = static_cast<TSysPhoneKeys>(spk0 + (aKey.unicode() - u'0'));
    else if (aKey == QLatin1Char('H') || aKey == QLatin1Char('h') || aKey == QChar(u'Р') || aKey == QChar(u'р'))
        key = spkHold;
    if (key == spkUnknown)
        return;
    // Clearing the character keeps the focused control from handling it a second time.
    aKey = QChar();
    PressKey(key);
}

void TFormKYTSIPPhone::KeyDown(Word &aKey, TShiftState aShift)
{
    TForm::KeyDown(aKey, aShift);
    if (aKey != VK_ESCAPE)
        return;
    // Escape is used up here in every state. It hangs up a conversation; in the other states,
    // ringing included, it just clears the number.
    aKey = 0;
    if (FPhoneState == psTalking)
        PressKey(spkReject);
    else
        ClearNumber();
}

void TFormKYTSIPPhone::ClearNumber()
{
    // The chosen element goes together with the text, so the old partner does not stay attached to
    // the next number typed.
    FCatChoosePhone->SetSelectedElement(nullptr);
    FCatChoosePhone->SetText(QString());
    FocusNumber();
}

void TFormKYTSIPPhone::KeysSent(void *aSender, const QString &aText)
{
    // The controller reports keys from every sender, and those not pressed in this window are
    // skipped. Its own are added at the end of the read-only field, which shows the user what was
    // sent during the call.
    if (aSender != this || aText.isEmpty())
        return;
    TEditForChoosePhone *edit = FCatChoosePhone->Edit();
    edit->SetText(edit->Text() + aText);
    FocusNumber();
}

void TFormKYTSIPPhone::ePhoneNumbKeyPress(TComponent *, QChar &aKey)
{
    // Enter dials only when there is a number. The key is then cleared so the edit does not
    // process it too; with an empty field it passes through unchanged.
    if (aKey != QLatin1Char('\r') || FCatChoosePhone->Text().isEmpty())
        return;
    aKey = QChar();
    PressKey(spkAccept);
}

void TFormKYTSIPPhone::ePhoneNumbChange(TComponent *)
{
    if (FCtrl)
        FCtrl->Hub().SetLCDText(FCatChoosePhone->Text());
}

void TFormKYTSIPPhone::SelectedElementChanged()
{
    TBaseElement *element = FCatChoosePhone->SelectedElement();
    lUser->SetCaption(element ? element->ViewName() : QString());
}

// ---------------------------------------------------------------- buttons

void TFormKYTSIPPhone::OnEvent(TComponent *aSender)
{
    // The senders are told apart by pointer. The call is fetched again on each click and may be
    // null, with or without a controller.
    const bool talking = FPhoneState == psTalking;
    TSipJobCallBase *call = FCtrl ? FCtrl->SIPvoip().ActiveCall() : nullptr;
    if (aSender == FBtnShowKeyPad) {
        SetKeyboardVisible(!FKeyboardVisible);
    } else if (aSender == FBtnSettings) {
        if (FContext.ShowVoiceSettings)
            FContext.ShowVoiceSettings();
    } else if (aSender == FBtnInfo) {
        // Shows the information of the call's or the chosen element; when that reports false, the
        // general information form is opened.
        if (!RunElementInformation(ActiveElement()))
            RunExAction(QStringLiteral("actRunInformationForm"));
    } else if (aSender == wBtnMuteAll) {
        // Muting depends on a call with an audio object and not on the talking state. Without one,
        // the click only explains what the button is for.
        if (call && call->SipVisualInOut()) {
            call->SipVisualInOut()->SetMuteAll(!call->SipVisualInOut()->MuteAll());
            UpdateMuteImage();
        } else
            ShowStatus(QStringLiteral("Используйте эту кнопку для принудительного отключения\r\nмикрофона и динамика во время "
                                      "разговора"),
                       false);
    } else if (aSender == FBtnRedirect || aSender == FBtnConf) {
        const bool redirect = aSender == FBtnRedirect;
        if (!talking) {
            ShowStatus(redirect ? QStringLiteral("Перевести звонок можно только в режиме разговора")
                                : QStringLiteral("Подключать собеседников в конференцию можно только в режиме разговора"),
                       false);
            return;
        }
        TTelephonyServices *set = PhoneServices();
        if (!set)
            return;
        // The link is made once and reused by later dialogs; the dialog receives a plain pointer,
        // and the services set remains the owner.
        if (!set->CallLink)
            set->CallLink = std::make_unique<TActiveCallLink>(FCtrl);
        TPhoneDlgContext context{set->CallLink.get(), FContext.Favourites, FContext.CatalogClient,
                                 FContext.CatalogContainer};
        if (TFormRedirectDlg *dlg = OpenPhoneDlg(redirect ? pdtRedirect : pdtConf, context))
            dlg->Show();
    } else if (aSender == sbVolumeDown || aSender == sbVolumeUp) {
        if (FCtrl)
            aSender == sbVolumeUp ? FCtrl->Hub().VolumeOutUp() : FCtrl->Hub().VolumeOutDown();
        OnVolumeChanged();
    }
}

void TFormKYTSIPPhone::ForceCallTo(TComponent *, TBaseElement *aUserObj, const QString &aNumber)
{
    TSipJobCallBase *call = FCtrl ? FCtrl->SIPvoip().ActiveCall() : nullptr;
    // A conversation is not interrupted: asking for the current partner again does nothing, and
    // asking for someone else shows a message.
    if (FPhoneState == psTalking) {
        if (!call || call->ElementObj != aUserObj)
            ShowStatus(QStringLiteral("Завершите текущий разговор"), false);
        return;
    }
    // When the favourite being called is the one ringing now, the request answers that call. The
    // cast gives null both for no call and for an outgoing one.
    if (auto *in = dynamic_cast<TSipJobCallIn *>(call); in && aUserObj && in->ElementObj == aUserObj) {
        in->Accept();
        return;
    }
    // Otherwise the number and element are put into the field first, and then the call button's
    // own path is taken, so dialling from a favourite works like dialling by hand.
    GoOnTop(aNumber, aUserObj);
    btnKeyBoardClick(FBtnAccept);
}

void TFormKYTSIPPhone::GoOnTop(const QString &aUri, TBaseElement *aElement)
{
    if (!Visible())
        Show();
    if (WindowState() == wsMinimized)
        SetWindowState(wsNormal);
    BringToFront();
    QString number = aUri;
    TSipJobCallBase *call = FCtrl ? FCtrl->SIPvoip().ActiveCall() : nullptr;
    // An active call overrides both arguments, so the window shows the real partner whatever it
    // was opened for. ElementObj is cast without a check and therefore has to point to a
    // TBaseElement.
    if (call) {
        number = call->Uri;
        aElement = static_cast<TBaseElement *>(call->ElementObj);
    }
    // A given address is reduced to its user part and normalised before the lookup. Without one,
    // the text the hub holds is used, so a window opened again shows the number typed earlier.
    if (!number.isEmpty()) {
        number.remove(QLatin1Char('&'));
        number = NormalizePhoneNumber(GetSipUser(number), true, false);
    } else if (FCtrl) {
        number = FCtrl->Hub().LCDText();
    }
    FCatChoosePhone->SelectKnownPhone(number, aElement);
    SelectedElementChanged();
    FocusNumber();
}

void TFormKYTSIPPhone::OnVolumeChanged()
{
    if (!FCtrl)
        return;
    TTelephonyEvents &hub = FCtrl->Hub();
    // The bar is greyed out when the output is unavailable or muted, but it still moves to the
    // hub's current volume.
    visualVolume->SetEnabled(hub.VolumeOutEnabled() && !hub.VolumeOutMuted());
    visualVolume->SetPosition(hub.VolumeOut());
}

// ---------------------------------------------------------------- sizes

void TFormKYTSIPPhone::SetKeyboardVisible(bool aValue)
{
    FKeyboardVisible = aValue;
    // Missing room is taken from the history list first, down to its minimum, and from the
    // window's height after that. If 50 pixels are missing and the list can spare 30, the list
    // gives 30 and the window grows by 20. The pad is shown last, once it fits.
    if (aValue && pKeyBoard->Height() < FPadMinHeight) {
        int missing = FPadMinHeight - pKeyBoard->Height();
        const int give = std::min(missing, std::max(0, FVSTCalls->Height() - MulDiv(kHistoryMinHeight, CurrentPPI(), 96)));
        if (give > 0)
            FVSTCalls->SetHeight(FVSTCalls->Height() - give);
        missing -= give;
        if (missing > 0)
            SetClientSize(ClientWidth(), ClientHeight() + missing);
    }
    pKeyBoard->SetVisible(aValue);
}

int TFormKYTSIPPhone::wsplitCanResize(int aWanted) const
{
    // Gives the list height allowed for a wanted one. With the pad shown, the list may grow only
    // by what the pad has above its minimum: a list of 150 and a pad of 219 against 199 allow 170
    // when 200 is asked. The list's own minimum is applied again at the end, so it wins over the
    // pad's.
    const int minimum = MulDiv(kHistoryMinHeight, CurrentPPI(), 96);
    int allowed = std::max(aWanted, minimum);
    if (FKeyboardVisible) {
        const int spare = pKeyBoard->Height() - FPadMinHeight;
        allowed = std::min(allowed, FVSTCalls->Height() + std::max(0, spare));
        allowed = std::max(allowed, minimum);
    }
    return allowed;
}

void TFormKYTSIPPhone::SetHistoryHeight(int aHeight)
{
    // The height is raised to the scaled minimum, and the splitter is then moved to sit directly
    // above the list.
    FVSTCalls->SetHeight(std::max(aHeight, MulDiv(kHistoryMinHeight, CurrentPPI(), 96)));
    wsplit->SetTop(FVSTCalls->Top() - wsplit->Height());
}

int TFormKYTSIPPhone::HistoryHeight() const
{
    return FVSTCalls->Height();
}

void TFormKYTSIPPhone::Resize()
{
    TForm::Resize();
    OnResizeEvent();
}

void TFormKYTSIPPhone::OnResizeEvent()
{
    // Resizes arrive while FormCreate is still adding controls. The clear button is made after the
    // display, the actions and the list, so once it exists the controls measured below do too.
    if (!FBtnClearOne || !FBtnAccept || !lDate)
        return;
    const int bottom = FBtnClearOne->Top() + FBtnClearOne->Height();
    FBtnClearOne->SetVisible(bottom <= pDigitButtons->ClientHeight());
    FBtnClearAll->SetVisible(FBtnClearOne->Visible());
    const int ppi = CurrentPPI();
    // Accept and reject share up to 240 scaled pixels, less when the panel is narrow: the room to
    // the right of the information button and its two neighbours is the limit. A panel of 400 at
    // 96 dpi leaves 400 - 66 - 87 - 36 = 211, split into 105 and 106, so the odd pixel goes to
    // reject. Below zero both widths are 0.
    const int both = std::min(MulDiv(240, ppi, 96),
                              pActions->Width() - FBtnInfo->Left() - 3 * FBtnInfo->Width() - 36);
    const int half = std::max(0, both) / 2;
    const int rejectWidth = std::max(0, both) - half;
    const int right = pActions->ClientWidth() - pActions->BorderWidth();
    FBtnReject->SetBounds(right - rejectWidth, FBtnInfo->Top(), rejectWidth, FBtnInfo->Height());
    FBtnAccept->SetBounds(FBtnReject->Left() - 2 - half, FBtnReject->Top(), half, FBtnReject->Height());
    const int gap = MulDiv(TPhoneLooks::RightGap, ppi, 96);
    for (TLabel *label : {lRegStatus, lTimer, lDate}) {
        // The label first takes the size of its current text, and the left position is then
        // computed from that new width.
        label->AdjustBounds();
        label->SetLeft(pMainBorder->Width() - label->Width() - gap);
    }
    LayoutCallColumns();
    // Keeps 61 scaled pixels at the right for the labels. A display 505 wide at 96 dpi gives 505 -
    // 61 - 80 = 364 for the status line, and the number field takes the same width.
    const int lineRight = pMainBorder->Width() - MulDiv(61, ppi, 96);
    FStatusLine->SetWidth(std::max(0, lineRight - FStatusLine->Left()));
    pNumb->SetWidth(FStatusLine->Width());
}

// ---------------------------------------------------------------- show, close, bus

void TFormKYTSIPPhone::DoShow()
{
    TForm::DoShow();
    try {
        // The history is switched on only when it has a bridge, which FormCreate sets when there
        // is a controller. A failure here is logged and the window still opens.
        if (FHistoryCalls->Bridge())
            FHistoryCalls->SetActive(true);
        UpdateCallList();
        ShowFocusedCall();
    } catch (...) {
        LogException(QStringLiteral("TFormKYTSIPPhone.FormShow"), std::current_exception());
    }
    RefreshDate();
    FSyncBlinker->SetEnabled(RingingShown() > 0);
    // A window opened in the middle of a call shows its levels and duration at once instead of
    // waiting for the first tick.
    if (FPhoneState == psTalking) {
        RefreshMeters();
        RefreshTalkTime();
    }
    FocusNumber();
}

void TFormKYTSIPPhone::DoClose(TCloseAction &aAction)
{
    // The window is taken out of the services set first, so hooks that fire from here on no longer
    // reach it and a new request to show the phone builds another one.
    if (TTelephonyServices *set = PhoneServices(); set && set->PhoneWindow == this)
        set->PhoneWindow = nullptr;
    try {
        TIniFileEx *ini = AcquireIniFileEx();
        ini->StoreObjectSettings(this, QString::fromLatin1(kSection));
        ini->StoreBoolSetting(QStringLiteral("keyboardvisible"), FKeyboardVisible, QString::fromLatin1(kSection));
        // The height is stored together with the density it was measured at, so ShowSipPhoneWindow
        // can restore it for a screen with another one.
        ini->storeIntWithDPI(CurrentPPI(), QStringLiteral("siphistoryhght"), HistoryHeight(), QString::fromLatin1(kSection));
        ReleaseIniFileEx();
    } catch (...) {
        LogException(QStringLiteral("TFormKYTSIPPhone.FormClose"), std::current_exception());
    }
    // The form frees itself after closing; Hide takes it off the screen without waiting for that.
    // A failure to save the settings is logged and does not stop the close.
    aAction = caFree;
    TForm::DoClose(aAction);
    Hide();
}

void TFormKYTSIPPhone::KYTMessage(TMessage &aMsg)
{
    switch (aMsg.Msg) {
    case RM_TIMER_REMIND_UPDATE:
        // The date label changes at the next midnight.
        aMsg.Result = static_cast<LRESULT>(NextMidnight(static_cast<Int64>(aMsg.WParam)));
        RefreshDate();
        break;
    case RM_USB_PHONE_CHANGED:
        if (FCtrl && FCtrl->Hub().ActivePhone())
            FStatusLine->SetUsbPhone(FCtrl->Hub().ActivePhone()->DeviceName);
        OnVolumeChanged();
        break;
    case RM_CALLHISTORY_UPDATE:
        // 1: older calls got their party's name; otherwise only new calls came.
        if (aMsg.WParam == 1)
            FHistoryCalls->ReloadAll();
        else
            FHistoryCalls->ReloadNew();
        UpdateCallList();
        break;
    case RM_CATALOG_CHANGED:
        // Only changes of these three catalogues are passed to the grid, so favourites from
        // another catalogue would need its id added here.
        if (aMsg.WParam == 1 || aMsg.WParam == 2 || aMsg.WParam == 24)
            FFavElementsVTV->CatalogChanged(static_cast<Integer>(aMsg.WParam));
        break;
    case RM_IMAGE_CHANGED:
        // Image changes matter here for catalogue 2 alone; an open transfer dialog shows
        // favourites too and is updated along with the grid.
        if (aMsg.WParam == 2) {
            FFavElementsVTV->UpdateImgElement(static_cast<Integer>(aMsg.LParam), 2);
            UpdateRedirectDlgFavImage(static_cast<Integer>(aMsg.LParam), 2);
        }
        break;
    case RM_ONLINEOBJ_LOADED:
    case RM_ONLINEOBJ_CHANGED:
        if (GetMsgSubType(static_cast<Cardinal>(aMsg.WParam)) == kFavouritesSubType && FContext.Favourites)
            FFavElementsVTV->ReloadFromOnlineObj();
        break;
    default:
        break;
    }
}

bool TFormKYTSIPPhone::TryStopCall()
{
    if (!FCtrl || !FCtrl->SIPvoip().ActiveCall())
        return true;
    // The window is brought up with the active call shown before the question, so the user sees
    // which call it is about. A missing AskYesNo counts as a refusal.
    GoOnTop(QString(), nullptr);
    if (!AskYesNo || !AskYesNo(QStringLiteral("Завершить разговор?")))
        return false;
    TSIPvoip &agent = FCtrl->SIPvoip();
    // The calls are collected before any is ended, because ending one may change the agent's job
    // list while it is being walked by index.
    std::vector<TSipJobCallBase *> calls;
    for (int i = agent.JobCount() - 1; i >= 0; --i)
        if (auto *call = dynamic_cast<TSipJobCallBase *>(agent.GetJobByIndex(i)))
            calls.push_back(call);
    for (TSipJobCallBase *call : calls)
        call->Bye();
    if (agent.ActiveCall()) {
        Log(QStringLiteral("TFormKYTSIPPhone.TryStopCall before repeat"));
        // Waits for the calls to finish while still processing messages, so timers, clicks and
        // hooks can run inside this loop. It stops after 10000 ms or when the application ends,
        // and the answer is true even if a call is still active then.
        const Int64 until = QDateTime::currentMSecsSinceEpoch() + 10000;
        while (agent.ActiveCall() && !Application().Terminated() && QDateTime::currentMSecsSinceEpoch() < until)
            Application().ProcessMessages();
        Log(QStringLiteral("TFormKYTSIPPhone.TryStopCall after repeat"));
    }
    return true;
}

TWTKeyButton *TFormKYTSIPPhone::KeyButton(int aTag) const
{
    // Finds digit, star and hash keys by tag, then the two clear buttons. Other tags, accept and
    // reject included, give nullptr.
    for (TWTKeyButton *key : FDigitButtons)
        if (key->Tag == aTag)
            return key;
    if (aTag == 15)
        return FBtnClearOne;
    if (aTag == 16)
        return FBtnClearAll;
    return nullptr;
}

// ---------------------------------------------------------------- the one window

TFormKYTSIPPhone *SipPhoneWindow()
{
    TTelephonyServices *set = PhoneServices();
    // Null before the first show and again after a close, so the result should be asked for each
    // time and not kept.
    return set ? set->PhoneWindow : nullptr;
}

TFormKYTSIPPhone *ShowSipPhoneWindow(TSipPhoneCtrl *aCtrl, const QString &aUri, TBaseElement *aElement)
{
    TTelephonyServices *set = PhoneServices();
    if (!set || !aCtrl)
        return nullptr;
    if (!set->PhoneWindow) {
        // The shared context is filled in on the first need and kept for later windows; values
        // that were put there beforehand are left as they are.
        if (!set->PhoneContext.Favourites)
            if (TOnlineObjContainer *objects = GetOnlineObjContainer())
                set->PhoneContext.Favourites = objects->GetRefOnlineObj(kFavouritesObjID, stXml, false);
        if (!set->PhoneContext.CatalogClient)
            if (TCatalogUsers *users = UsersCatalog())
                set->PhoneContext.CatalogClient = users->CatalogClient();
        auto *window = new TFormKYTSIPPhone(nullptr, aCtrl, set->PhoneContext);
        // Registered before the settings are restored, so events that arrive meanwhile already
        // reach this window.
        set->PhoneWindow = window;
        try {
            TIniFileEx *ini = AcquireIniFileEx();
            const QString section = QString::fromLatin1(kSection);
            // The order matters: the window's size comes first, then the history height within it,
            // and the pad last, because showing the pad may take height from the list or enlarge
            // the window. If this fails, the defaults from FormCreate remain.
            ini->RestoreObjectSettings(window, section);
            window->SetHistoryHeight(ini->reStoreIntWithDPI(window->CurrentPPI(), QStringLiteral("siphistoryhght"),
                                                            TFormKYTSIPPhone::kHistoryDefHeight, section));
            window->SetKeyboardVisible(ini->reStoreBoolSetting(QStringLiteral("keyboardvisible"), true, section));
            ReleaseIniFileEx();
        } catch (...) {
            LogException(QStringLiteral("ShowSipPhoneWindow settings"), std::current_exception());
        }
    }
    // An existing window takes the same path as a new one: it is shown, raised and given the
    // number.
    set->PhoneWindow->GoOnTop(aUri, aElement);
    return set->PhoneWindow;
}

THookRegistrations InstallSipPhoneWindow(TSipPhoneCtrl *aCtrl)
{
    // The returned registrations hold the hooks, so the caller keeps them for as long as the
    // window should respond. The hooks capture the controller pointer, which has to stay valid for
    // that time.
    THookRegistrations hooks;
    if (!aCtrl)
        return hooks;
    hooks += InstallHook(aCtrl->OnShowPhoneWindow, [aCtrl](const QString &aUri, TBaseElement *aElement) {
        ShowSipPhoneWindow(aCtrl, aUri, aElement);
    });
    // Ringing calls show popups of their own (the phone's actions); the window mirrors the state.
    hooks += InstallHook(aCtrl->OnPhoneStateChanged, [](TPhoneState aState) {
        // The call ended: an open transfer dialog has nothing to send any more.
        if (aState == psWait)
            ClosePhoneDlg();
        if (TFormKYTSIPPhone *window = SipPhoneWindow())
            window->SetPhoneState(aState);
    });
    hooks += InstallHook(aCtrl->OnStatusText, [](const QString &aText, bool aMain) {
        if (TFormKYTSIPPhone *window = SipPhoneWindow())
            window->ShowStatus(aText, aMain);
    });
    hooks += InstallHook(aCtrl->OnKeysSent, [](void *aSender, const QString &aText) {
        if (TFormKYTSIPPhone *window = SipPhoneWindow())
            window->KeysSent(aSender, aText);
    });
    hooks += InstallHook(aCtrl->OnClearNumber, [] {
        if (TFormKYTSIPPhone *window = SipPhoneWindow())
            window->ClearNumber();
    });
    hooks += InstallHook(aCtrl->WindowHistory, []() -> THistoryCalls * {
        TFormKYTSIPPhone *window = SipPhoneWindow();
        // The history is offered only while a window exists; otherwise the controller gets
        // nullptr.
        return window ? window->HistoryCalls() : nullptr;
    });
    hooks += InstallHook(aCtrl->OnTryStopCall, [aCtrl](bool &aCanStop) {
        TFormKYTSIPPhone *window = SipPhoneWindow();
        // With no window open, one is made so that the question can be asked. If that yields none,
        // stopping is allowed.
        if (!window)
            window = ShowSipPhoneWindow(aCtrl, QString(), nullptr);
        aCanStop = !window || window->TryStopCall();
    });
    // Last, so first to go: the window these hooks reach closes before they are taken down.
    hooks += THookRegistration([] {
        if (TTelephonyServices *set = PhoneServices(); set && set->PhoneWindow) {
            // The pointer is cleared before the delete, so nothing that runs during destruction
            // can find the window through the services set.
            TFormKYTSIPPhone *window = set->PhoneWindow;
            set->PhoneWindow = nullptr;
            delete window;
        }
    });
    return hooks;
}
