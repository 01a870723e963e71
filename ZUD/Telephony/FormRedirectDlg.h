#pragma once
// The call transfer and conference dialog: during a conversation the user dials a third
// number and the dialog sends the exchange's feature codes as DTMF on the running call, in
// the right order (opening, calling the third number, completing, returning to the first
// party). The running call is reached through TRedirectCallLink, which the phone window
// passes; the favourites grid shows the phone's favourites read-only to pick a target.
// At most one dialog exists (held by the telephony services). Main thread only.
#include "ZUD/Telephony/Data/TelephonyEvents.h"
#include "platform/ui/Forms.h"

#include <QString>

class TBaseCatContainer;
class TBaseCatalogClient;
class TBaseElement;
class TCatChoosePhone;
class TFavElementsVTV;
class TLabelWithImage;
class TOnlineObjInfo;
class TPanel;
class TWTButton;

enum TPhoneDlgType { pdtNone, pdtRedirect, pdtConf };

// The active call as the dialog sees it.
class TRedirectCallLink
{
public:
    virtual ~TRedirectCallLink() = default;
    // Whether there is an active call now.
    virtual bool HasActiveCall() const = 0;
    // The call's DTMF state: -1, 0 or 1.
    virtual int DTMFState() const = 0;
    // Queues the text as DTMF on the active call.
    virtual void SendDTMFSignels(const QString &aText) = 0;
    // Ends the call once the queued DTMF is sent.
    virtual void ByeAfterDTMFSended() = 0;
    // Mutes or unmutes the call's sound in both directions.
    virtual void SetMuteAll(bool aValue) = 0;
};

// What the dialog is opened with (nothing owned).
struct TPhoneDlgContext
{
    TRedirectCallLink *Call = nullptr;
    // The phone's favourites and where their elements are looked up.
    TOnlineObjInfo *Favourites = nullptr;
    TBaseCatalogClient *CatalogClient = nullptr;
    // The phone window's catalogue container, when that window exists.
    TBaseCatContainer *CatalogContainer = nullptr;
};

class TFormRedirectDlg : public TForm
{
public:
    TFormRedirectDlg(TComponent *aOwner, const TPhoneDlgContext &aContext);
    ~TFormRedirectDlg() override;

    TPhoneDlgType PhoneDlgType() const { return FPhoneDlgType; }
    // Sets the caption and the help text; the same value does nothing.
    void SetPhoneDlgType(TPhoneDlgType aValue);
    // A phone key while the dialog is open; every key is taken (true).
    bool KeyPressed(TSysPhoneKeys aKey);
    // Sends the codes on the active call (false without one); with aByeAfter the call ends
    // after them.
    bool SendCodes(const QString &aCodes, bool aByeAfter = false);
    bool CallClicked() const { return FbCallClicked; }
    // Ends the dialog with aResult (its final codes are sent by then).
    void Finish(TModalResult aResult);

    TFavElementsVTV *FavElementsVTV() const { return FFavElementsVTV; }
    TCatChoosePhone *CatChoosePhone() const { return FCatChoosePhone; }
    const TPhoneDlgContext &Context() const { return FContext; }

    TPanel *pBorder = nullptr;
    TLabelWithImage *lHelpTop = nullptr;
    TPanel *pBottom = nullptr;
    TWTButton *bOk = nullptr;
    TWTButton *bCancel = nullptr;
    TPanel *pTop = nullptr;
    TWTButton *bCall = nullptr;
    TPanel *pClient = nullptr;

protected:
    void DoShow() override;
    void DoClose(TCloseAction &aAction) override;
    void Resize() override;

private:
    void FormCreate();
    void FormResize();
    void OnEvent(TComponent *aSender);
    void ePhoneNumbChange(TComponent *aSender);
    void ePhoneNumbKeyPress(TComponent *aSender, QChar &aKey);
    void CallNumber();
    // "#4" in transfer mode, "#8" in conference mode, nothing without a mode.
    void SendReturnCode();
    void FavCallTo(TComponent *aSender, TBaseElement *aElement, const QString &aNumber);
    void FavFocusedChanged(TComponent *aSender);

    TPhoneDlgContext FContext;
    // The number in the field now has been called (cleared by any change of the field).
    bool FbCallClicked = false;
    // A third number has been called in this dialog (kept across changes of the field):
    // calling another one first drops it.
    bool FThirdCalled = false;
    TPhoneDlgType FPhoneDlgType = pdtNone;
    TCatChoosePhone *FCatChoosePhone = nullptr;
    TFavElementsVTV *FFavElementsVTV = nullptr;
    bool FImagesHeld = false;
    // The final codes went out (or none are due): closing sends nothing more.
    bool FFinished = false;
};

// Creates the dialog in aType (closing an open one), sends the opening codes and switches
// the call's mute off; the dialog is not shown yet.
TFormRedirectDlg *OpenPhoneDlg(TPhoneDlgType aType, const TPhoneDlgContext &aContext);
// OpenPhoneDlg, then shows the dialog modally; its modal result.
TModalResult ShowPhoneDlg(TPhoneDlgType aType, const TPhoneDlgContext &aContext);
// Closes an open dialog without sending a return code (the call ended).
void ClosePhoneDlg();
// The open dialog's key handler: false without a dialog, else true (it takes every key).
bool PhoneDlgKeyPressed(TSysPhoneKeys aKey);
// Refreshes that element's image in the open dialog's favourites.
void UpdateRedirectDlgFavImage(Integer aElID, Integer aCatID);
// The open dialog, or nullptr.
TFormRedirectDlg *PhoneDlg();
