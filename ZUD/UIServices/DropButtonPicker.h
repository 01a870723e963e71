#pragma once
// What the flag picker and the reminder picker share: a non-visual component bound to one
// drop button (a speed button or a button item of a rich-item view) whose click drops its
// panel, that may keep its value in tags of an online object under one tag name, draws its
// button for a white or a coloured background, and knows its open panel's form. The picker
// learns of the button's and the form's end through free notification. Main thread only.
#include "ZUD/UIServices/DropButton.h"
#include "platform/Component.h"
#include "platform/HookRegistration.h"

#include <QString>

class TFormDropDown;
class TOnlineObjInfo;
class TRFIButton;
class TRFItem;
class TWTSpeedButton;

class TDropButtonPicker : public TComponent
{
public:
    explicit TDropButtonPicker(TComponent *aOwner, const QString &aEmptyCaption);
    // Leaves the button it was bound to without its click handler.
    ~TDropButtonPicker() override;

    TDropButton Button() const { return FButton; }
    // A speed button or a button item; anything else leaves the picker without a button.
    void SetButton(const TDropButton &aValue);
    TOnlineObjInfo *OnlineObj() const { return FOnlineObj; }
    void SetOnlineObj(TOnlineObjInfo *aValue);
    QString StrTag() const { return FStrTag; }
    void SetStrTag(const QString &aValue);
    bool IsOnWhiteBg() const { return FIsOnWhiteBg; }
    void SetIsOnWhiteBg(bool aValue);
    QString EmptyCaption() const { return FEmptyCaption; }
    virtual void SetEmptyCaption(const QString &aValue);
    // The open panel's form (nullptr while closed).
    TFormDropDown *DropDownForm() const { return FDropDownForm; }

    // Reads the value from the online object's tag (nothing without both).
    virtual void LoadFromOnlineObj() = 0;
    virtual void UpdateButton() = 0;

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;
    // Gives the newly bound button its images and look; the click handler is the picker's.
    virtual void SetUpSpeedButton(TWTSpeedButton *aButton) = 0;
    virtual void SetUpItem(TRFIButton *aItem) = 0;
    // The bound button was clicked.
    virtual void DropButtonClicked() = 0;
    // Remembers the panel's form until it ends.
    void KeepDropDownForm(TFormDropDown *aForm);
    bool HasStore() const { return FOnlineObj && !FStrTag.isEmpty(); }

    TDropButton FButton;
    // The button's click hook, given back when the picker lets go of the button.
    THookRegistration FButtonHook;
    TOnlineObjInfo *FOnlineObj = nullptr;
    QString FStrTag;
    bool FIsOnWhiteBg = false;
    QString FEmptyCaption;
    TFormDropDown *FDropDownForm = nullptr;

private:
    void UnbindButton();
    void SpeedButtonClick(TComponent *aSender);
    void ItemClick(TRFItem *aItem);
};
