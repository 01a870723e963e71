#include "ZUD/MainWindows/ForwardMsgDialog.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/MainWindows/Data/DarvoNaviData.h"
#include "platform/Messages.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Screen.h"

#include <algorithm>

namespace {

// Looks of the list, at 96 dpi.
constexpr Integer kFwdRowHeight = 24;
constexpr TColor kFwdPickedColor = 0xF3DCC4; // $BBGGRR: a light blue
constexpr TColor kFwdPickedFrame = 0xC08040;

} // namespace

// ---------------------------------------------------------------- the list

TForwardContactsList::TForwardContactsList(TComponent *aOwner) : TCustomListBox(aOwner)
{
    SetStyle(lbOwnerDrawFixed);
    SetItemHeight(kFwdRowHeight);
}

void TForwardContactsList::SetElements(const std::vector<TBaseElement *> &aElements)
{
    FElements = aElements;
    FSelected.clear();
    Items().BeginUpdate();
    Items().Clear();
    for (TBaseElement *e : FElements)
        Items().AddObject(e ? e->GetViewName() : QString(), e);
    Items().EndUpdate();
    Invalidate();
}

void TForwardContactsList::fillSelectedList(std::vector<TBaseElement *> &aList) const
{
    for (Integer i : FSelected)
        if (i >= 0 && i < static_cast<Integer>(FElements.size()))
            aList.push_back(FElements[static_cast<size_t>(i)]);
}

TBaseElement *TForwardContactsList::FocusedElement() const
{
    const Integer i = ItemIndex();
    return i >= 0 && i < static_cast<Integer>(FElements.size()) ? FElements[static_cast<size_t>(i)] : nullptr;
}

void TForwardContactsList::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    const Integer index = ItemAtPos(Point(aX, aY), true);
    if (index >= 0 && aButton == mbLeft)
        PickRow(index, (aShift & ssCtrl) != 0);
    TCustomControl::MouseDown(aButton, aShift, aX, aY);
}

void TForwardContactsList::PickRow(Integer aIndex, bool aAdd)
{
    if (aIndex < 0 || aIndex >= static_cast<Integer>(FElements.size()))
        return;
    // Ctrl adds a person to those picked before (or takes him out); a plain click picks him
    // alone.
    if (aAdd) {
        if (!FSelected.erase(aIndex))
            FSelected.insert(aIndex);
    } else {
        FSelected.clear();
        FSelected.insert(aIndex);
    }
    SetItemIndex(aIndex);
    Invalidate();
    if (OnSelected)
        OnSelected(this);
}

void TForwardContactsList::MouseMove(TShiftState aShift, Integer aX, Integer aY)
{
    // No selection by dragging: picking is by clicks only.
    TCustomControl::MouseMove(aShift, aX, aY);
}

void TForwardContactsList::KeyDown(Word &aKey, TShiftState aShift)
{
    if (aKey == VK_SPACE && ItemIndex() >= 0) {
        if (!FSelected.erase(ItemIndex()))
            FSelected.insert(ItemIndex());
        Invalidate();
        if (OnSelected)
            OnSelected(this);
        aKey = 0;
        return;
    }
    TCustomListBox::KeyDown(aKey, aShift);
}

void TForwardContactsList::DrawItem(Integer aIndex, const TRect &aRect, TOwnerDrawState)
{
    TCanvas &c = Canvas();
    const bool picked = IsSelected(aIndex);
    c.Brush().SetColor(picked ? kFwdPickedColor : clWindow);
    c.FillRect(aRect);
    if (picked) {
        c.Brush().SetColor(kFwdPickedFrame);
        c.FrameRect(aRect);
    }
    if (aIndex < 0 || aIndex >= Items().Count())
        return;
    TRect r = aRect;
    r.Left += MulDiv(8, CurrentPPI(), 96);
    c.Font().SetColor(clBlack);
    c.Brush().SetStyle(bsClear);
    c.DrawText((picked ? QStringLiteral("✓ ") : QStringLiteral("   ")) + Items().Strings(aIndex), r,
               DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    c.Brush().SetStyle(bsSolid);
}

// ---------------------------------------------------------------- the dialog

TForwardMsgChooseUserDialog::TForwardMsgChooseUserDialog(TComponent *aOwner, const TDarvoNaviData *aData)
    : TForm(aOwner), FData(aData)
{
    SetCaption(QStringLiteral("Выберите кому переслать сообщение"));
    SetBorderStyle(bsDialog);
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

    FRFButtons = new TPanel(this);
    FRFButtons->SetParent(this);
    FRFButtons->SetAlign(alBottom);
    FRFButtons->SetHeight(44);
    FRFButtons->SetBevelOuter(bvNone);
    FBtnForward = new TWTButton(this);
    FBtnForward->SetParent(FRFButtons);
    FBtnForward->SetCaption(QStringLiteral("Переслать"));
    FBtnForward->SetEnabled(false);
    FBtnForward->OnClick = TNotifyEvent(FLifetime, this, &TForwardMsgChooseUserDialog::OnEvent);
    FBtnCancel = new TWTButton(this);
    FBtnCancel->SetParent(FRFButtons);
    FBtnCancel->SetCaption(QStringLiteral("Отмена"));
    FBtnCancel->OnClick = TNotifyEvent(FLifetime, this, &TForwardMsgChooseUserDialog::OnEvent);
    FBtnForward->SetBounds(0, 8, 100, 28);
    FBtnCancel->SetBounds(110, 8, 100, 28);

    FRFContacts = new TForwardContactsList(this);
    FRFContacts->SetParent(this);
    FRFContacts->SetAlign(alClient);
    // The people of the contact list, group by group, each once.
    std::vector<TBaseElement *> people;
    if (FData) {
        std::vector<TBaseElement *> all = FData->ElementsOf(delkContacts);
        for (const TDarvoContactGroup &g : FData->ContactGroups())
            all.insert(all.end(), g.Users.begin(), g.Users.end());
        for (TBaseElement *e : all)
            if (e && FData->IsUser(e) && std::find(people.begin(), people.end(), e) == people.end())
                people.push_back(e);
    }
    FRFContacts->SetElements(people);
    FRFContacts->OnSelected = TNotifyEvent(FLifetime, this, &TForwardMsgChooseUserDialog::OnEvent);
    ApplyFormDPI(this);
    Resize();
}

TForwardMsgChooseUserDialog::~TForwardMsgChooseUserDialog() = default;

void TForwardMsgChooseUserDialog::Resize()
{
    TForm::Resize();
    if (!FBtnForward || !FBtnCancel || !FRFButtons)
        return;
    const Integer gap = MulDiv(10, CurrentPPI(), 96);
    const Integer left = (ClientWidth() - FBtnForward->Width() - gap - FBtnCancel->Width()) / 2;
    FBtnForward->SetLeft(std::max(0, left));
    FBtnCancel->SetLeft(FBtnForward->Left() + FBtnForward->Width() + gap);
}

void TForwardMsgChooseUserDialog::DoClose(TCloseAction &aAction)
{
    TForm::DoClose(aAction);
    aAction = caFree;
}

void TForwardMsgChooseUserDialog::fillSelectedList(std::vector<TBaseElement *> &aList) const
{
    if (FRFContacts)
        FRFContacts->fillSelectedList(aList);
}

TBaseElement *TForwardMsgChooseUserDialog::selectedUser() const
{
    TBaseElement *e = FRFContacts ? FRFContacts->FocusedElement() : nullptr;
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
        (void)result;
        Close();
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
        PostKYTMessage(RM_RUN_ACTION_WITH_ELEMENT, reinterpret_cast<WPARAM>(show), 2);
}
