#pragma once
// The window in which the user picks who gets a forwarded message: a drop-down (no caption
// bar, above the other windows, closed by Escape or by a click elsewhere) holding the contact
// list as the main window shows it, several picked at once (a click picks one, Ctrl+click
// adds or removes one), over a dialog-button row with "Переслать" (enabled once someone is
// picked) and "Отмена". It is shown without waiting (ShowDropDown) and frees itself when it
// closes; "Переслать" runs OnForwardRun with the dialog. Main thread only.
#include "ZUD/UIServices/FormDropDown.h"
#include "platform/Events.h"

#include <memory>
#include <vector>

class TBaseElement;
class TDarvoNaviData;
class TForwardMsgChooseUserDialog;
class TKYTEvents;
class TRFControl;
class TRFIDialogButtons;
class TRFElementsViewMultiSelect;
class TWTButton;

using TForwardMsgRunnableFunct = TEvent<TForwardMsgChooseUserDialog *>;

class TForwardMsgChooseUserDialog : public TFormDropDown
{
public:
    // aData gives the people (its contact list); it stays the caller's.
    TForwardMsgChooseUserDialog(TComponent *aOwner, const TDarvoNaviData *aData);
    ~TForwardMsgChooseUserDialog() override;
    // Shows the window without waiting and brings it to the front; from then on it closes
    // when another window takes the activation.
    void ShowDropDown();

    void fillSelectedList(std::vector<TBaseElement *> &aList) const;
    // The focused element when it is a person, else nullptr.
    TBaseElement *selectedUser() const;
    const QString &userText() const { return FUserText; }
    void SetUserText(const QString &aText) { FUserText = aText; }
    void *userObj = nullptr;
    TForwardMsgRunnableFunct OnForwardRun;

    TRFElementsViewMultiSelect *Contacts() const { return FRFContacts; }
    TWTButton *BtnForward() const { return FBtnForward; }
    TWTButton *BtnCancel() const { return FBtnCancel; }
    const TDarvoNaviData *Data() const { return FData; }

protected:
    void DoClose(TCloseAction &aAction) override;
    // The button row is laid out again for the new width.
    void Resize() override;

private:
    void OnEvent(TComponent *aSender);
    // The button row as high as its buttons at the current density.
    void FitButtonRow();
    const TDarvoNaviData *FData;
    QString FUserText;
    TRFElementsViewMultiSelect *FRFContacts = nullptr;
    // The frame of the window, which holds the list and the button row.
    class TDropPanel *FFrame = nullptr;
    std::unique_ptr<TKYTEvents> FKytEvents;
    TRFControl *FRFButtons = nullptr;
    TRFIDialogButtons *FRFDlgBtnsDiv = nullptr;
    TWTButton *FBtnForward = nullptr;
    TWTButton *FBtnCancel = nullptr;
    TLifetime FLifetime;
};

// The forward itself: the dialog's text goes as one private message to each picked person
// through the sending road of aData; then the conversation of the focused person (else of the
// last one written to) is asked for on the bus. Each outcome is logged.
void RunForwardMsg(TForwardMsgChooseUserDialog *aDialog, const TDarvoNaviData *aData);
