#include "ZUD/MainWindows/ForwardMsgDialog.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFComposerItems.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFDefStyles.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/MainWindows/Data/DarvoNaviData.h"
#include "ZUD/MainWindows/ElementsView.h"
#include "ZUD/UIServices/FeatureActions.h"
#include "platform/Messages.h"
#include "platform/ui/Screen.h"

#include <algorithm>

// ---------------------------------------------------------------- the dialog

TForwardMsgChooseUserDialog::TForwardMsgChooseUserDialog(TComponent *aOwner, const TDarvoNaviData *aData)
    : TFormDropDown(aOwner), FData(aData)
{
    Name = QStringLiteral("ForwardMsgChooseUserDialog");
    SetCaption(QStringLiteral("Выберите кому переслать сообщение"));
    // The work area of the monitor under the pointer, else the primary one.
    TMonitor monitor;
    if (!Screen().MonitorFromPoint(Screen().CursorPos(), monitor))
        monitor = Screen().PrimaryMonitor();
    const TRect area = monitor.WorkareaRect;
    const Integer ppi = monitor.PixelsPerInch > 0 ? monitor.PixelsPerInch : 96;
    const Integer width = std::min(MulDiv(450, ppi, 96), area.Width() * 9 / 10);
    const Integer height = std::min(MulDiv(900, ppi, 96), area.Height() * 9 / 10);
    SetBounds(area.Left + (area.Width() - width) / 2, area.Top + (area.Height() - height) / 2, MulDiv(width, 96, ppi),
              MulDiv(height, 96, ppi));
    Font().SetName(QStringLiteral("Tahoma"));
    Font().SetHeight(-11);

    // The button row: the dialog buttons of a rich-item view at the bottom, centred, as
    // high as they need.
    // The drop-downs' frame (a raised edge and a black line) round the whole window.
    FFrame = new TDropPanel(this);
    FFrame->SetParent(this);
    FFrame->SetAlign(alClient);

    FRFButtons = new TRFControl(this);
    FRFButtons->SetParent(FFrame);
    FRFButtons->SetAlign(alBottom);
    FRFButtons->TabStop = false;
    InitDefRFStyles();
    FRFButtons->SetStyles(GetDefRFStyles());
    FRFButtons->Options |= rfoNoClickFocus;
    FRFButtons->BeginUpdate();
    FRFDlgBtnsDiv = TRFIDialogButtons::makeInstance(FRFButtons->Items(), DefRFStyleIds().DefTextBlackSmall);
    FRFDlgBtnsDiv->SetSingleLine(true);
    FRFDlgBtnsDiv->SetContentMargin(TRect(8, 6, 7, 6));
    const TNotifyEvent onButton(FLifetime, this, &TForwardMsgChooseUserDialog::OnEvent);
    FBtnForward = FRFDlgBtnsDiv->addWTButton(onButton, QStringLiteral("Переслать"), mrOk);
    FBtnForward->SetEnabled(false);
    FBtnCancel = FRFDlgBtnsDiv->addWTButton(onButton, QStringLiteral("Отмена"), mrCancel);
    FRFButtons->EndUpdate();

    // The contact list as the main window shows it; a click on an avatar picks too.
    FRFContacts = new TRFElementsViewMultiSelect(this);
    FRFContacts->SetParent(FFrame);
    FRFContacts->SetAlign(alClient);
    FRFContacts->avatarIsLinkToUserInfo = false;
    FRFContacts->SetData(FData);
    FRFContacts->reloadContacts();
    FRFContacts->OnSelected = [this](TBaseElement *) { OnEvent(FRFContacts); };
    // The list follows the contact list's changes while the dialog is open.
    FKytEvents = std::make_unique<TKYTEvents>(nullptr);
    FKytEvents->SetOnKYTMessage([this](TComponent *aSender, TMessage &aMsg) {
        if (FRFContacts)
            FRFContacts->OnKYTMessage(aSender, aMsg);
    });
    ApplyFormDPI(this);
    FitButtonRow();
}

void TForwardMsgChooseUserDialog::ShowDropDown()
{
    AttachOwnerWindow();
    Show();
    // Until it has come to the front, the window the menu was opened from may still hold
    // the activation: the close on its loss waits for that.
    LockClose();
    PostMessage(Handle(), WM_DROPDOWN_AFTEROPEN, 0, 0);
}

void TForwardMsgChooseUserDialog::Resize()
{
    TFormDropDown::Resize();
    FitButtonRow();
}

void TForwardMsgChooseUserDialog::FitButtonRow()
{
    if (!FRFButtons || !FRFDlgBtnsDiv)
        return;
    // The buttons are sized alike again for the density and font the form now has.
    FRFDlgBtnsDiv->Exclude(dipInited);
    FRFDlgBtnsDiv->MarkLayoutDirty();
    FRFButtons->Format(false);
    FRFButtons->SetHeight(std::max<Integer>(FRFButtons->TotalHeight(), 1) + FRFButtons->Height() - FRFButtons->ClientHeight());
}

TForwardMsgChooseUserDialog::~TForwardMsgChooseUserDialog()
{
    // No bus message reaches the list once the dialog goes.
    FKytEvents.reset();
}

void TForwardMsgChooseUserDialog::DoClose(TCloseAction &aAction)
{
    TFormDropDown::DoClose(aAction);
    aAction = caFree;
}

void TForwardMsgChooseUserDialog::fillSelectedList(std::vector<TBaseElement *> &aList) const
{
    if (FRFContacts)
        FRFContacts->fillSelectedList(&aList);
}

TBaseElement *TForwardMsgChooseUserDialog::selectedUser() const
{
    TBaseElement *e = FRFContacts ? FRFContacts->selectedElement() : nullptr;
    return e && FData && FData->IsUser(e) ? e : nullptr;
}

void TForwardMsgChooseUserDialog::OnEvent(TComponent *aSender)
{
    try {
        if (aSender == FRFContacts) {
            FBtnForward->SetEnabled(FRFContacts->getIsSomeSelected());
            return;
        }
        TModalResult result = mrCancel;
        if (aSender == FBtnForward && selectedUser() && OnForwardRun) {
            result = mrOk;
            OnForwardRun(this);
        }
        CloseUp(result);
    } catch (...) {
        LogException("TForwardMsgChooseUserDialog.OnEvent", std::current_exception(), this);
    }
}

void RunForwardMsg(TForwardMsgChooseUserDialog *aDialog, const TDarvoNaviData *aData)
{
    if (!aDialog || !aData)
        return;
    QString error = QStringLiteral("def error before fwsending");
    const QString text = aDialog->userText();
    std::vector<TBaseElement *> picked;
    aDialog->fillSelectedList(picked);
    TBaseElement *last = nullptr;
    for (TBaseElement *e : picked) {
        if (!e || !aData->IsUser(e))
            continue;
        // A failure for one person does not stop the others.
        if (aData->SendPrivateMessage(static_cast<HWND>(-1), e->ElID(), text, error)) {
            Log(QStringLiteral("FWD_MSG for user ") + QString::number(e->ElID()) + QStringLiteral(" done.."));
            last = e;
        } else {
            Log(QStringLiteral("FWD_MSG EROR getSendingController().SendMessage(..=>") + error);
        }
    }
    TBaseElement *show = aDialog->selectedUser() ? aDialog->selectedUser() : last;
    if (show)
        AskRunActionWithElement(show, 2);
}
