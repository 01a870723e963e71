/*
 * Turns clicks, phone keys and picks in the favourites grid into strings of exchange codes on the
 * running call. Whatever names the target ends up in the chooser's text; CallNumber and OnEvent
 * read it there, and SendCodes is the one way out to the call. Two flags tell whether the number
 * in the field has been dialled and whether a third party was dialled before it, and FFinished
 * keeps the close handler from sending a return code twice. The free routines at the end find the
 * dialog through the RedirectDlg slot of the telephony services, which must be emptied before the
 * dialog is gone.
 */
#include "ZUD/Telephony/FormRedirectDlg.h"

#include "SDK/Controls/BrdPanel.h"
#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Log.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "ZUD/CatalogViews/CatChoosePhone.h"
#include "ZUD/Telephony/FavElementsVTV.h"
#include "ZUD/Telephony/TelephonyServices.h"
#include "ZUD/UIServices/FormScaling.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/WinMessages.h"

#include <algorithm>

namespace {

// The dialog's layout at 96 dpi.
struct TRedirectDlgLooks
{
    static constexpr int Width = 432;
    static constexpr int Height = 290;
    static constexpr TColor Color = 15790061;
    static constexpr int Border = 3;
    static constexpr int HelpHeight = 41;
    static constexpr int BottomHeight = 32;
    static constexpr int TopHeight = 37;
    static constexpr int ClientBorder = 2;
    static constexpr int Gap = 6;
    static constexpr int ButtonWidth = 75;
    static constexpr int ButtonHeight = 25;
    static constexpr int CallWidth = 90;
    static constexpr int ChooserHeight = 22;
};

TTelephonyServices *Services() { return TTelephonyServices::Current(); }

QString DlgCaption(TPhoneDlgType aType)
{
    switch (aType) {
    case pdtRedirect: return QStringLiteral("Перевести...");
    case pdtConf: return QStringLiteral("Подключить...");
    // Covers pdtNone, the mode a new dialog has until SetPhoneDlgType is called.
    default: return QStringLiteral("...");
    }
}

QString DlgHelp(TPhoneDlgType aType)
{
    if (aType == pdtNone)
        return QString();
    const bool redirect = aType == pdtRedirect;
    return QStringLiteral("Наберите номер и нажмите кнопку \"Позвонить\"") +
           (redirect ? QStringLiteral(". ОК - Перевести.") : QStringLiteral(". ОК - Подключить.")) + QLatin1Char('\n') +
           (redirect ? QStringLiteral("Отмена - возврат к исходному разговору без перевода звонка.")
                     : QStringLiteral("Отмена - возврат к исходному разговору без подключения нового собеседника."));
}

// The colour is copied from the parent at this moment, so the parent must have its own colour
// before its panels are made.
TPanel *PlainPanel(TWinControl *aParent, TAlign aAlign, int aHeight)
{
    auto *panel = new TPanel(aParent);
    panel->SetParent(aParent);
    panel->SetBevelOuter(bvNone);
    panel->ShowCaption = false;
    panel->SetColor(aParent->Color());
    panel->SetHeight(aHeight);
    panel->SetAlign(aAlign);
    return panel;
}

TWTButton *DlgButton(TWinControl *aParent, const QString &aCaption, int aWidth)
{
    auto *button = new TWTButton(aParent);
    button->SetParent(aParent);
    button->SetCaption(aCaption);
    // Only the size counts here; FormResize works out the position.
    button->SetBounds(0, 0, aWidth, TRedirectDlgLooks::ButtonHeight);
    return button;
}

} // namespace

TFormRedirectDlg::TFormRedirectDlg(TComponent *aOwner, const TPhoneDlgContext &aContext)
    : TForm(aOwner), FContext(aContext)
{
    FormCreate();
}

TFormRedirectDlg::~TFormRedirectDlg()
{
    // The grid goes before the images it draws with.
    delete FFavElementsVTV;
    FFavElementsVTV = nullptr;
    // Released only if the acquire succeeded, so that the two calls stay paired.
    if (FImagesHeld)
        ReleaseResourceImages(16);
    // Compared with this because a newer dialog may already be in the slot, and it must stay
    // registered.
    if (TTelephonyServices *set = Services(); set && set->RedirectDlg == this)
        set->RedirectDlg = nullptr;
}

void TFormRedirectDlg::FormCreate()
{
    using L = TRedirectDlgLooks;
    try {
        // A failure is logged and the dialog goes on without the images; FImagesHeld then stays
        // false and the destructor releases nothing.
        AcquireResourceImages(16);
        FImagesHeld = true;
    } catch (...) {
        LogUsbException(QStringLiteral("TFormRedirectDlg images"), std::current_exception());
    }
    SetBorderStyle(bsDialog);
    SetFormStyle(fsStayOnTop);
    SetColor(L::Color);
    SetBounds(0, 0, L::Width, L::Height);
    // Set here because SetPhoneDlgType(pdtNone) on a new dialog returns early: the mode is pdtNone
    // already.
    SetCaption(DlgCaption(pdtNone));

    pBorder = PlainPanel(this, alClient, L::Height);
    pBorder->SetBorderWidth(L::Border);
    lHelpTop = new TLabelWithImage(pBorder);
    lHelpTop->SetParent(pBorder);
    lHelpTop->WordWrap = true;
    lHelpTop->SetAutoSize(false);
    lHelpTop->SetHeight(L::HelpHeight);
    lHelpTop->SetAlign(alTop);
    pBottom = PlainPanel(pBorder, alBottom, L::BottomHeight);
    bOk = DlgButton(pBottom, QStringLiteral("OK"), L::ButtonWidth);
    bCancel = DlgButton(pBottom, QStringLiteral("Отмена"), L::ButtonWidth);
    pTop = PlainPanel(pBorder, alTop, L::TopHeight);
    // Controls aligned to the top stack by their Top, so 42 puts this panel under the help label,
    // which is 41 high.
    pTop->SetTop(L::HelpHeight + 1);
    bCall = DlgButton(pTop, QStringLiteral("Позвонить"), L::CallWidth);
    // Nothing to dial yet; ePhoneNumbChange enables the button once the field has text.
    bCall->SetEnabled(false);
    pClient = PlainPanel(pBorder, alClient, 100);
    pClient->SetBorderWidth(L::ClientBorder);

    FCatChoosePhone = new TCatChoosePhone(this);
    FCatChoosePhone->SetParent(pTop);
    // The width of 200 is provisional: FormResize stretches the chooser up to the call button.
    FCatChoosePhone->SetBounds(L::Gap, (L::TopHeight - L::ChooserHeight) / 2, 200, L::ChooserHeight);
    FCatChoosePhone->SetColor(pTop->Color());
    FCatChoosePhone->SetCatalogContainer(FContext.CatalogContainer);
    FCatChoosePhone->OnSelectedCommand = [](TBaseElement *) {};
    FCatChoosePhone->LoadFromCatalog();
    // Hooked up after LoadFromCatalog, so text changes made while loading do not reach the
    // handler.
    FCatChoosePhone->Edit()->OnChange = TNotifyEvent(this, &TFormRedirectDlg::ePhoneNumbChange);
    FCatChoosePhone->Edit()->OnKeyPress = TKeyPressEvent(this, &TFormRedirectDlg::ePhoneNumbKeyPress);
    FCatChoosePhone->SetTabOrder(0);

    FFavElementsVTV = new TFavElementsVTV(nullptr, pClient);
    FFavElementsVTV->ReadOnly = true;
    FFavElementsVTV->CatalogClient = FContext.CatalogClient;
    FFavElementsVTV->SetOnlineSoreObj(FContext.Favourites);
    FFavElementsVTV->Tree()->SetAlign(alClient);
    FFavElementsVTV->ForceCallToProc = TForceCallTo(this, &TFormRedirectDlg::FavCallTo);
    FFavElementsVTV->OnFocusedChanged = TNotifyEvent(this, &TFormRedirectDlg::FavFocusedChanged);
    FFavElementsVTV->ReloadFromOnlineObj();

    bOk->OnClick = TNotifyEvent(this, &TFormRedirectDlg::OnEvent);
    // The button takes the same path as the phone's reject key: first the return code, then
    // mrCancel.
    bCancel->OnClick = [this](TComponent *) { KeyPressed(spkReject); };
    bCall->OnClick = [this](TComponent *) { CallNumber(); };
    pTop->OnResize = [this](TComponent *) { FormResize(); };
    pBottom->OnResize = [this](TComponent *) { FormResize(); };

    // Scaling comes before centring, so that Width and Height below are the final size in pixels.
    ScaleFormToCurrentDPI(this);
    int left = 0, top = 0;
    CenterInWorkArea(Width(), Height(), left, top);
    SetBounds(left, top, Width(), Height());
    FormResize();
}

void TFormRedirectDlg::SetPhoneDlgType(TPhoneDlgType aValue)
{
    if (aValue == FPhoneDlgType)
        return;
    FPhoneDlgType = aValue;
    SetCaption(DlgCaption(aValue));
    lHelpTop->SetCaption(DlgHelp(aValue));
    // Without a mode the help text is empty, and the label keeps the height it has.
    if (aValue != pdtNone) {
        lHelpTop->SetAutoSize(true);
        lHelpTop->AdjustBounds();
    }
}

void TFormRedirectDlg::Resize()
{
    TForm::Resize();
    FormResize();
}

// Centres OK and Cancel as a pair and gives the chooser the room left of the call button. At 96
// dpi with panels 420 wide the pair takes 75 + 6 + 75 = 156, so OK starts at 132 and Cancel at
// 213; the call button starts at 420 - 6 - 90 = 324 and the chooser runs from 6 to 318.
void TFormRedirectDlg::FormResize()
{
    // SetBounds in FormCreate can lead here before the controls exist. The chooser is created
    // after the panels and buttons, so once it is set the others used below are too.
    if (!bOk || !FCatChoosePhone)
        return;
    const int gap = MulDiv(TRedirectDlgLooks::Gap, CurrentPPI(), 96);
    const int both = bOk->Width() + gap + bCancel->Width();
    const int left = (pBottom->ClientWidth() - both) / 2;
    bOk->SetBounds(left, (pBottom->ClientHeight() - bOk->Height()) / 2, bOk->Width(), bOk->Height());
    bCancel->SetBounds(left + bOk->Width() + gap, bOk->Top(), bCancel->Width(), bCancel->Height());
    const int callLeft = pClient->ClientWidth() - gap - bCall->Width();
    bCall->SetBounds(callLeft, (pTop->ClientHeight() - bCall->Height()) / 2, bCall->Width(), bCall->Height());
    const int chooserTop = bCall->Top() + (bCall->Height() - FCatChoosePhone->Height()) / 2;
    // Clamped at zero for a window too narrow to hold both.
    FCatChoosePhone->SetBounds(gap, chooserTop, std::max(0, callLeft - 2 * gap), FCatChoosePhone->Height());
}

void TFormRedirectDlg::DoShow()
{
    TForm::DoShow();
    // Setting the focus can throw; the dialog is still usable without it, so the error is only
    // logged.
    try {
        FCatChoosePhone->Edit()->SetFocus();
    } catch (...) {
        LogUsbException(QStringLiteral("TFormRedirectDlg.FormShow !!! exception = "), std::current_exception());
    }
}

void TFormRedirectDlg::DoClose(TCloseAction &aAction)
{
    // Closed by its close box or Escape: the return code goes out as "Отмена" would send it.
    if (ModalResult() != mrOk && !FFinished)
        SendReturnCode();
    // The form frees itself after closing, so whoever opened it must neither delete it nor keep
    // the pointer.
    aAction = caFree;
    TForm::DoClose(aAction);
    if (TTelephonyServices *set = Services(); set && set->RedirectDlg == this)
        set->RedirectDlg = nullptr;
}

bool TFormRedirectDlg::SendCodes(const QString &aCodes, bool aByeAfter)
{
    // Asked on each send, because the call can end while the dialog is still open.
    if (!FContext.Call || !FContext.Call->HasActiveCall())
        return false;
    FContext.Call->SendDTMFSignels(aCodes);
    // Requested after the codes are queued, so that they go out before the call ends.
    if (aByeAfter)
        FContext.Call->ByeAfterDTMFSended();
    return true;
}

void TFormRedirectDlg::SendReturnCode()
{
    // Set even when no call is left to take the code: DoClose tests it and would otherwise send
    // the return code again when Finish closes the form.
    FFinished = true;
    if (FPhoneDlgType == pdtRedirect)
        SendCodes(QStringLiteral("#4"));
    else if (FPhoneDlgType == pdtConf)
        SendCodes(QStringLiteral("#8"));
}

void TFormRedirectDlg::Finish(TModalResult aResult)
{
    // Must come before Close, which runs DoClose: with mrCancel and the flag still clear, a return
    // code would go out.
    FFinished = true;
    SetModalResult(aResult);
    // A modal dialog ends through its modal result; a modeless one has to be closed explicitly.
    if (!Modal())
        Close();
}

// Dials the number in the field as a third party. The first call to 123 sends "123#9"; after the
// field is changed to 456, the next one sends "#5" and then "456#9".
void TFormRedirectDlg::CallNumber()
{
    const QString number = FCatChoosePhone->Text();
    if (number.isEmpty())
        return;
    if (FThirdCalled)
        SendCodes(QStringLiteral("#5"));
    // Without an active call the flags and the button stay as they were, so the number does not
    // count as called.
    if (!SendCodes(number + QStringLiteral("#9")))
        return;
    // Stays disabled until the field changes, which also clears FbCallClicked.
    bCall->SetEnabled(false);
    FbCallClicked = true;
    FThirdCalled = true;
}

bool TFormRedirectDlg::KeyPressed(TSysPhoneKeys aKey)
{
    switch (aKey) {
    case spkAccept: CallNumber(); break;
    case spkReject:
        SendReturnCode();
        Finish(mrCancel);
        break;
    case spk0:
    case spk1:
    case spk2:
    case spk3:
    case spk4:
    case spk5:
    case spk6:
    case spk7:
    case spk8:
    case spk9:
        // Relies on spk0 to spk9 having consecutive values: spk7 - spk0 is 7, which gives the
        // character 7.
        FCatChoosePhone->SetText(FCatChoosePhone->Text() + QChar(u'0' + (aKey - spk0)));
        break;
    case spkStar: FCatChoosePhone->SetText(FCatChoosePhone->Text() + QLatin1Char('*')); break;
    // The pound key dials instead of adding a character, unlike the star key.
    case spkPound: CallNumber(); break;
    default: break;
    }
    return true;
}

// The OK button, and Enter on a number already called. For 123 in transfer mode it sends "#3" if
// the number was called, else "123#9#3", which dials and completes in one go; conference mode ends
// in "#7" instead. With an empty field no code is sent, and since the result is mrOk, DoClose adds
// no return code either.
void TFormRedirectDlg::OnEvent(TComponent *)
{
    const QString number = FCatChoosePhone->Text();
    if (!number.isEmpty()) {
        const bool redirect = FPhoneDlgType == pdtRedirect;
        if (FbCallClicked)
            SendCodes(redirect ? QStringLiteral("#3") : QStringLiteral("#7"));
        else
            SendCodes(number + (redirect ? QStringLiteral("#9#3") : QStringLiteral("#9#7")));
    }
    Finish(mrOk);
}

void TFormRedirectDlg::ePhoneNumbChange(TComponent *)
{
    bCall->SetEnabled(!FCatChoosePhone->Text().isEmpty());
    // The edited number has not been dialled, so OK must dial it before completing.
    FbCallClicked = false;
}

// Enter works in two steps: the first press calls the number, the next one, with the field
// unchanged, completes as OK does.
void TFormRedirectDlg::ePhoneNumbKeyPress(TComponent *, QChar &aKey)
{
    if (aKey != QLatin1Char('\r') || FCatChoosePhone->Text().isEmpty())
        return;
    // Clears the key so that the edit control does not process Enter as well.
    aKey = QChar();
    if (FbCallClicked)
        OnEvent(bOk);
    else
        CallNumber();
}

void TFormRedirectDlg::FavCallTo(TComponent *, TBaseElement *aElement, const QString &aNumber)
{
    if (aElement)
        FCatChoosePhone->SetSelectedElement(aElement);
    // Set after the element, so that an explicit number is the one CallNumber reads; without one,
    // whatever the selection left in the field is dialled.
    if (!aNumber.isEmpty())
        FCatChoosePhone->SetText(aNumber);
    CallNumber();
}

void TFormRedirectDlg::FavFocusedChanged(TComponent *)
{
    // Only with the phone book at hand: the chooser offers the element's numbers from it.
    TBaseElement *element = FFavElementsVTV->GetFocusedElement();
    TBaseCatContainer *container = FCatChoosePhone->CatalogContainer();
    TBaseCatalogClient *client = container ? container->CatalogClient() : nullptr;
    if (element && client && client->GetCatalogByID(PHONE_CONTACTS_CAT_ID))
        FCatChoosePhone->SetSelectedElement(element);
}

// ---------------------------------------------------------------- unit routines

TFormRedirectDlg *PhoneDlg()
{
    TTelephonyServices *set = Services();
    return set ? set->RedirectDlg : nullptr;
}

TFormRedirectDlg *OpenPhoneDlg(TPhoneDlgType aType, const TPhoneDlgContext &aContext)
{
    // Done before the new dialog is registered, since closing empties the slot.
    ClosePhoneDlg();
    TTelephonyServices *set = Services();
    if (!set)
        return nullptr;
    auto *dlg = new TFormRedirectDlg(nullptr, aContext);
    // Registered before any code is sent, so that PhoneDlg and the routines built on it find the
    // dialog from here on.
    set->RedirectDlg = dlg;
    dlg->SetPhoneDlgType(aType);
    // Also 0 when there is no active call; a transfer then opens without sending anything.
    const int state = aContext.Call && aContext.Call->HasActiveCall() ? aContext.Call->DTMFState() : 0;
    if (aType == pdtRedirect) {
        if (state > 0)
            dlg->SendCodes(QStringLiteral("##"));
        else if (state < 0)
            dlg->SendCodes(QStringLiteral("*##"));
    } else if (aType == pdtConf) {
        // Only a negative state adds the leading star; 0 and 1 are treated alike here, unlike in a
        // transfer.
        dlg->SendCodes(state < 0 ? QStringLiteral("*#7#5") : QStringLiteral("#7#5"));
    }
    if (aContext.Call && aContext.Call->HasActiveCall())
        aContext.Call->SetMuteAll(false);
    return dlg;
}

TModalResult ShowPhoneDlg(TPhoneDlgType aType, const TPhoneDlgContext &aContext)
{
    TFormRedirectDlg *dlg = OpenPhoneDlg(aType, aContext);
    // The pointer is not deleted here, as DoClose has the form free itself. Without telephony
    // services there is no dialog and the answer is mrCancel.
    return dlg ? dlg->ShowModal() : mrCancel;
}

void ClosePhoneDlg()
{
    TFormRedirectDlg *dlg = PhoneDlg();
    if (!dlg)
        return;
    // Emptied first, so that the slot holds no stale pointer even if closing throws.
    if (TTelephonyServices *set = Services())
        set->RedirectDlg = nullptr;
    try {
        // No return code belongs to pdtNone, and Finish marks the dialog as finished, so closing
        // it this way sends nothing to the exchange.
        dlg->SetPhoneDlgType(pdtNone);
        dlg->Finish(mrCancel);
    } catch (...) {
        LogUsbException(QStringLiteral("ClosePhoneDlg !!! exception = "), std::current_exception());
    }
}

bool PhoneDlgKeyPressed(TSysPhoneKeys aKey)
{
    TFormRedirectDlg *dlg = PhoneDlg();
    return dlg ? dlg->KeyPressed(aKey) : false;
}

void UpdateRedirectDlgFavImage(Integer aElID, Integer aCatID)
{
    if (TFormRedirectDlg *dlg = PhoneDlg(); dlg && dlg->FavElementsVTV())
        dlg->FavElementsVTV()->UpdateImgElement(aElID, aCatID);
}
