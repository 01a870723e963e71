/*
 * Binds one drop button at a time to a picker and turns its clicks into DropButtonClicked().
 * SetButton lets go of the old button, hooks the new one's OnClick and has the subclass dress it.
 * The other setters store their value and end in UpdateButton or LoadFromOnlineObj, which
 * subclasses supply. Notification forgets a bound control or an open panel's form once it is
 * removed.
 */
#include "ZUD/UIServices/DropButtonPicker.h"

#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFIButton.h"
#include "ZUD/UIServices/FormDropDown.h"
#include "platform/HookWhileHeld.h"

#include <exception>

TDropButtonPicker::TDropButtonPicker(TComponent *aOwner, const QString &aEmptyCaption)
    : TComponent(aOwner), FEmptyCaption(aEmptyCaption)
{
}

TDropButtonPicker::~TDropButtonPicker()
{
    try {
        // Called directly because SetButton ends in UpdateButton, which is pure virtual again once
        // the subclass part is destroyed.
        UnbindButton();
    } catch (...) {
        LogException(QStringLiteral("TDropButtonPicker.Destroy(button)"), std::current_exception());
    }
}

void TDropButtonPicker::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    if (aOperation != opRemove)
        return;
    // Clearing FButton also turns the hook's FButton == aValue test false.
    if (aComponent == FButton.Control)
        FButton = TDropButton();
    if (aComponent == FDropDownForm)
        FDropDownForm = nullptr;
}

void TDropButtonPicker::UnbindButton()
{
    // The hook is given back while FButton still names the button, so its held test is still true
    // at that moment.
    FButtonHook.Reset();
    const TDropButton old = FButton;
    FButton = TDropButton();
    if (auto *sb = dynamic_cast<TSpeedButton *>(old.Control))
        sb->RemoveFreeNotification(this);
}

void TDropButtonPicker::SetButton(const TDropButton &aValue)
{
    if (aValue == FButton)
        return;
    UnbindButton();
    if (auto *sb = dynamic_cast<TWTSpeedButton *>(aValue.Control)) {
        // Set before the hook is installed, because the hook's condition compares against FButton.
        FButton = aValue;
        sb->FreeNotification(this);
        FButtonHook = InstallHookWhileHeld([this, aValue] { return FButton == aValue; }, sb->OnClick,
                                           TNotifyEvent(this, &TDropButtonPicker::SpeedButtonClick));
        SetUpSpeedButton(sb);
    } else if (aValue.Item) {
        FButton = aValue;
        FButtonHook = InstallHookWhileHeld([this, aValue] { return FButton == aValue; }, aValue.Item->OnClick,
                                           TRFItemEvent(this, &TDropButtonPicker::ItemClick));
        SetUpItem(aValue.Item);
    }
    UpdateButton();
}

void TDropButtonPicker::SpeedButtonClick(TComponent *aSender)
{
    // A null sender must not pass: while an item is bound, FButton.Control is null too and would
    // compare equal.
    if (aSender && aSender == FButton.Control)
        DropButtonClicked();
}

void TDropButtonPicker::ItemClick(TRFItem *aItem)
{
    if (FButton.Item && aItem == FButton.Item)
        DropButtonClicked();
}

void TDropButtonPicker::SetOnlineObj(TOnlineObjInfo *aValue)
{
    // A null object is stored too, but starts no load.
    FOnlineObj = aValue;
    if (aValue)
        LoadFromOnlineObj();
}

void TDropButtonPicker::SetStrTag(const QString &aValue)
{
    if (aValue == FStrTag)
        return;
    FStrTag = aValue;
    LoadFromOnlineObj();
}

void TDropButtonPicker::SetIsOnWhiteBg(bool aValue)
{
    FIsOnWhiteBg = aValue;
    UpdateButton();
}

void TDropButtonPicker::SetEmptyCaption(const QString &aValue)
{
    FEmptyCaption = aValue;
    UpdateButton();
}

void TDropButtonPicker::KeepDropDownForm(TFormDropDown *aForm)
{
    FDropDownForm = aForm;
    if (aForm)
        aForm->FreeNotification(this);
}
