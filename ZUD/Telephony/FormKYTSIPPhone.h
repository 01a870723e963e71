#pragma once
// The softphone's window: the display (number being dialled, registration and call status,
// level meters, talk timer, date), the row of action buttons, the dial pad beside the
// favourites grid and the call history list at the bottom. At most one exists; the phone
// controller opens it on demand (ShowSipPhoneWindow) and it frees itself when closed. It turns
// clicks and typed keys into controller keys, mirrors the controller's phone state in its look
// and stops running calls before the program closes (TryStopCall). Main thread only.
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "ZUD/Telephony/TelephonyServices.h"
#include "SDK/Tree/VirtualTrees.h"
#include "platform/HookRegistration.h"
#include "platform/ui/Forms.h"

#include <QString>

#include <functional>
#include <memory>

class TBaseCatContainer;
class TExPopupMenu;
class TMenuItem;
class TPhoneNumbers;
class TSyncWndBlink;
struct THitInfo;
class TBaseElement;
class TBrdPanel;
class TCatChoosePhone;
class TDragBaseObj;
class TExActionList;
class TExVSTree;
class TFavElementsVTV;
class TKYTEventsEx;
class TLabel;
class TOnlineObjInfo;
class TOwnPaintProgressBar;
class TPanel;
class TProgressCallBack;
class TStatusLabel;
class TTimer;
class TWTKeyButton;
class TWTSplitter;
class TWTSpeedButton;
class THistoryCalls;

class TFormKYTSIPPhone : public TForm
{
public:
    static constexpr int kHistoryMinHeight = 71;
    static constexpr int kHistoryDefHeight = 94;

    TFormKYTSIPPhone(TComponent *aOwner, TSipPhoneCtrl *aCtrl, const TPhoneWindowContext &aContext = {});
    ~TFormKYTSIPPhone() override;

    // Shows and fronts the window and presets the number (the active call's when one runs).
    void GoOnTop(const QString &aUri, TBaseElement *aElement);
    // The favourites grid's call procedure.
    void ForceCallTo(TComponent *aSender, TBaseElement *aUserObj, const QString &aNumber);
    TPhoneState PhoneState() const { return FPhoneState; }
    void SetPhoneState(TPhoneState aValue);
    bool KeyboardVisible() const { return FKeyboardVisible; }
    void SetKeyboardVisible(bool aValue);
    // Asks and ends every call before the program closes; false when the user declines.
    bool TryStopCall();
    // The controller's status texts (aMain: the registration status).
    void ShowStatus(const QString &aText, bool aMain);
    // Keys the controller sent on for a sender: the window's own go into its number field.
    void KeysSent(void *aSender, const QString &aText);
    // Clears the number chooser and focuses the field.
    void ClearNumber();
    // The call list's height to keep (clamped to its minimum).
    void SetHistoryHeight(int aHeight);
    int HistoryHeight() const;
    // The call list may grow by a splitter drag to aWanted: what it may take.
    int wsplitCanResize(int aWanted) const;

    // The talk time: "mm:ss", from one hour on "hh:mm:ss"; negative counts as 0.
    static QString TalkTimeText(Int64 aSeconds);
    // The next local midnight after aNow (local wall-clock seconds since 1970).
    static Int64 NextMidnight(Int64 aNow);

    // Unix seconds now; tests may replace it.
    std::function<Int64()> Clock;
    // The yes/no question before hanging up at close; the default shows a message box.
    std::function<bool(const QString &)> AskYesNo;

    TCatChoosePhone *CatChoosePhone() const { return FCatChoosePhone; }
    TFavElementsVTV *FavElementsVTV() const { return FFavElementsVTV; }
    TExVSTree *VSTCalls() const { return FVSTCalls; }
    THistoryCalls *HistoryCalls() const { return FHistoryCalls.get(); }
    TStatusLabel *StatusLine() const { return FStatusLine; }
    TWTKeyButton *KeyButton(int aTag) const;
    TWTKeyButton *BtnAccept() const { return FBtnAccept; }
    TWTKeyButton *BtnReject() const { return FBtnReject; }
    TWTKeyButton *BtnShowKeyPad() const { return FBtnShowKeyPad; }
    TWTKeyButton *BtnRedirect() const { return FBtnRedirect; }
    TWTKeyButton *BtnConf() const { return FBtnConf; }
    TWTKeyButton *BtnSettings() const { return FBtnSettings; }
    TWTKeyButton *BtnInfo() const { return FBtnInfo; }
    // The element the shared actions work on: the focused favourite while the grid has the
    // focus, the focused call's party while the call list has it, else the chosen contact.
    TBaseElement *ActiveElement() const;
    // The action list's element set for a control of this window (for no control, while this
    // is the active form): the element of ActiveElement.
    void DetectElementSet(TComponent *aSender, TComponent *aSource, std::unique_ptr<TDragBaseObj> &aSet, bool &aDone);
    // A click on the favourites grid (also the transfer dialog's): its diode calls the
    // element, its icon or name opens the menu of the element's numbers.
    void OnTreeClick(TFavElementsVTV *aGrid, const THitInfo &aHit);
    // The favourites' marks: the partner of the running call, and the ringing caller
    // (blinking). The number of ringing callers the grid shows.
    Integer RingingShown() const;
    // One beat of the shared blinker: the grid's marks again; the blinker runs while callers ring.
    void BlinkBeat();
    TSyncWndBlink *SyncBlinker() const { return FSyncBlinker.get(); }
    // The volume buttons draw their signs as white bars (minus; plus on the up button); the
    // mute button draws the mute bar under its image while the call is muted.
    void WTSbAfterPaint(TComponent *aSender);
    // The mute button's image cell of "BTN_VOLUME" (3 muted, 1 otherwise).
    Integer MuteImageCell() const;
    // The mute button shows the active call's mute state.
    void UpdateMuteImage();
    TSipPhoneCtrl *Ctrl() const { return FCtrl; }
    // Reads the levels and the talk time now (what the window timers do).
    void RefreshMeters();
    void RefreshTalkTime();
    // The call list shows the history's rows again, the focus on the row focused before; more
    // pages are loaded while the rows below the view are fewer than the list is high.
    void UpdateCallList();
    // What the list's scrolling does: the next pages while the rows run short.
    void CallListScrolled();
    // The date label again (what the midnight reminder does).
    void RefreshDate();

    TPanel *pClient = nullptr;
    TBrdPanel *pMainBorder = nullptr;
    TLabel *lTimer = nullptr;
    TBrdPanel *pNumb = nullptr;
    TPanel *pActions = nullptr;
    TLabel *lUser = nullptr;
    TLabel *lDate = nullptr;
    TLabel *lRegStatus = nullptr;
    TPanel *Panel1 = nullptr;
    TPanel *pKeyBoard = nullptr;
    TPanel *pDigitButtons = nullptr;
    TWTSplitter *wsplit = nullptr;
    TOwnPaintProgressBar *pbIn = nullptr;
    TOwnPaintProgressBar *pbOut = nullptr;
    TProgressCallBack *visualVolume = nullptr;
    TWTSpeedButton *wBtnMuteAll = nullptr;
    TWTSpeedButton *sbVolumeDown = nullptr;
    TWTSpeedButton *sbVolumeUp = nullptr;
    TExPopupMenu *pMenuCalls = nullptr;
    TMenuItem *miDelSelected = nullptr;
    TMenuItem *miClearHistory = nullptr;
    TMenuItem *N3 = nullptr;
    TMenuItem *miCreateContact = nullptr;
    TMenuItem *miAddNumbToContact = nullptr;
    TExPopupMenu *pMenuFavElements = nullptr;
    TMenuItem *miCreateFavCnt = nullptr;
    TMenuItem *miModFromFavCnt = nullptr;
    TMenuItem *N1 = nullptr;
    TMenuItem *miDelFav = nullptr;
    TMenuItem *MenuItem3 = nullptr;
    TExPopupMenu *pMenuFavCalls = nullptr;
    TExPopupMenu *pMenuEl = nullptr;

protected:
    void DoShow() override;
    void DoClose(TCloseAction &aAction) override;
    void Resize() override;
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void KeyPress(QChar &aKey) override;

private:
    void FormCreate();
    void CreateDisplay();
    void CreateActions();
    void CreateDigitButtons();
    void CreateCallList();
    void CreateChooser();
    void CreateFavourites();
    void CreateTimers();
    void LayoutCallColumns();
    void OnResizeEvent();
    void btnKeyBoardClick(TComponent *aSender);
    void OnEvent(TComponent *aSender);
    void ePhoneNumbChange(TComponent *aSender);
    void ePhoneNumbKeyPress(TComponent *aSender, QChar &aKey);
    void KYTMessage(TMessage &aMsg);
    void FocusNumber();
    void TypeAtCaret(const QString &aText);
    void PressKey(TSysPhoneKeys aKey);
    void ApplyStateLook();
    void SelectedElementChanged();
    void OnVolumeChanged();
    void CreateMenus();
    void OnMIEvent(TComponent *aSender);
    void pMenuCallsPopup();
    void pMenuFavElementsPopup();
    void pMenuElPopup();
    void PopupFavCalls(TBaseElement *aElement, TFavElementsVTV *aGrid);
    void OnFavGetImageIndex(TComponent *aSender, TBaseElement *aElement, TVTImageKind aKind, Integer &aIndex);
    TBaseElement *FocusedCallElement() const;
    void SyncCallNodes();
    void SubscribeElementSet();
    void UnsubscribeElementSet();
    void ShowFocusedCall();
    TPhoneWindowContext FContext;
    TSipPhoneCtrl *FCtrl;
    TPhoneState FPhoneState = psWait;
    bool FKeyboardVisible = true;
    bool FImagesHeld = false;
    int FPadMinHeight = 0;
    TExVSTree *FVSTCalls = nullptr;
    TExActionList *FExActionList = nullptr;
    std::unique_ptr<THistoryCalls> FHistoryCalls;
    bool FCallNodesSyncing = false;
    bool FCallListPaging = false;
    TFavElementsVTV *FFavElementsVTV = nullptr;
    TCatChoosePhone *FCatChoosePhone = nullptr;
    TStatusLabel *FStatusLine = nullptr;
    TWTKeyButton *FBtnShowKeyPad = nullptr;
    TWTKeyButton *FBtnSettings = nullptr;
    TWTKeyButton *FBtnInfo = nullptr;
    TWTKeyButton *FBtnRedirect = nullptr;
    TWTKeyButton *FBtnConf = nullptr;
    TWTKeyButton *FBtnAccept = nullptr;
    TWTKeyButton *FBtnReject = nullptr;
    TWTKeyButton *FBtnClearOne = nullptr;
    TWTKeyButton *FBtnClearAll = nullptr;
    std::vector<TWTKeyButton *> FDigitButtons;
    TTimer *FMeterTimer = nullptr;
    TTimer *FTalkTimer = nullptr;
    std::unique_ptr<TKYTEventsEx> FKytEvents;
    std::unique_ptr<TSyncWndBlink> FSyncBlinker;
    // The controller's hub's hooks into this window.
    THookRegistrations FCtrlHooks;
    TLifetime FLifetime;
};

// The open phone window, or nullptr.
TFormKYTSIPPhone *SipPhoneWindow();
// Opens (creating when none) the phone window on top with an address and element; its
// settings come from section "FormKYTSIPPhone" of the per-user settings file.
TFormKYTSIPPhone *ShowSipPhoneWindow(TSipPhoneCtrl *aCtrl, const QString &aUri, TBaseElement *aElement);
// Points the controller's window hooks at the phone window until the registrations end,
// which first close the window.
[[nodiscard]] THookRegistrations InstallSipPhoneWindow(TSipPhoneCtrl *aCtrl);
// Fills aItem's submenu with the numbers to call of an element (aNumbers instead when given):
// a "Sonvero" number only for a member of this build's organisation; the caption is the number
// up to its first "#". A click runs aCall with the element and the caption. aItem is enabled
// only with subitems.
void FillMenuItemCallTo(TMenuItem *aItem, TBaseElement *aElement, const TPhoneNumbers *aNumbers,
                        std::function<void(TBaseElement *, const QString &)> aCall);
