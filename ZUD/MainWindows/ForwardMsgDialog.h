#pragma once
// The window in which the user picks who gets a forwarded message: the people of the
// contact list, several at once (a click picks one, Ctrl+click adds or removes one), over a
// row with "Переслать" (enabled once someone is picked) and "Отмена". It is shown without
// waiting and frees itself when it closes; "Переслать" runs OnForwardRun with the dialog.
// Main thread only.
#include "platform/Events.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ListBox.h"

#include <set>
#include <vector>

class TBaseElement;
class TDarvoNaviData;
class TForwardMsgChooseUserDialog;
class TPanel;
class TWTButton;

// The list of people with a selection of several.
class TForwardContactsList : public TCustomListBox
{
public:
    explicit TForwardContactsList(TComponent *aOwner = nullptr);
    void SetElements(const std::vector<TBaseElement *> &aElements);
    const std::vector<TBaseElement *> &Elements() const { return FElements; }
    bool IsSelected(Integer aIndex) const { return FSelected.count(aIndex) != 0; }
    bool getIsSomeSelected() const { return !FSelected.empty(); }
    // The picked elements in list order.
    void fillSelectedList(std::vector<TBaseElement *> &aList) const;
    // What a click on a row does: alone, or with aAdd (Ctrl) added to the picked ones or
    // taken out of them; the row becomes the focused one and OnSelected is told.
    void PickRow(Integer aIndex, bool aAdd);
    // The element of the row last clicked; nullptr when none.
    TBaseElement *FocusedElement() const;
    // The selection changed by the user.
    TNotifyEvent OnSelected;

protected:
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override;
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void DrawItem(Integer aIndex, const TRect &aRect, TOwnerDrawState aState) override;

private:
    std::vector<TBaseElement *> FElements;
    std::set<Integer> FSelected;
};

using TForwardMsgRunnableFunct = TEvent<TForwardMsgChooseUserDialog *>;

class TForwardMsgChooseUserDialog : public TForm
{
public:
    // aData gives the people (its contacts list, the users only); it stays the caller's.
    TForwardMsgChooseUserDialog(TComponent *aOwner, const TDarvoNaviData *aData);
    ~TForwardMsgChooseUserDialog() override;

    void fillSelectedList(std::vector<TBaseElement *> &aList) const;
    // The focused element when it is a person, else nullptr.
    TBaseElement *selectedUser() const;
    const QString &userText() const { return FUserText; }
    void SetUserText(const QString &aText) { FUserText = aText; }
    void *userObj = nullptr;
    TForwardMsgRunnableFunct OnForwardRun;

    TForwardContactsList *Contacts() const { return FRFContacts; }
    TWTButton *BtnForward() const { return FBtnForward; }
    TWTButton *BtnCancel() const { return FBtnCancel; }
    const TDarvoNaviData *Data() const { return FData; }

protected:
    void DoClose(TCloseAction &aAction) override;
    // The two buttons stay centred in their row.
    void Resize() override;

private:
    void OnEvent(TComponent *aSender);
    const TDarvoNaviData *FData;
    QString FUserText;
    TForwardContactsList *FRFContacts = nullptr;
    TPanel *FRFButtons = nullptr;
    TWTButton *FBtnForward = nullptr;
    TWTButton *FBtnCancel = nullptr;
    TLifetime FLifetime;
};

// The forward itself: the dialog's text goes as one private message to each picked person
// through the sending road of aData; then the conversation of the focused person (else of the
// last one written to) is asked for on the bus. Each outcome is logged.
void RunForwardMsg(TForwardMsgChooseUserDialog *aDialog, const TDarvoNaviData *aData);
