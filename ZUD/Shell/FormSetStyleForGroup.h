#pragma once
// "Стиль группы": the look of one contact group in the contact list (font colour and style,
// background, the background of its contacts) and the element it is bound to (the user's
// organisation or his section). One dialog per group; it frees itself when closed and
// stores nothing unless OK is pressed.
//
// Main thread only.
#include "platform/ui/Forms.h"
#include "platform/ui/Graphics.h"

class TBaseContactList;
class TBaseElement;
class TBaseGroup;
class TBrdPanel;
class TChooseColor;
class TComboBox;
class TLabel;
class TPanel;
class TWTButton;
class TWTCheckBox;
class TWTGroupBox;
class TWTSplitButton;

class TFormSetStyleForGroup : public TForm
{
public:
    explicit TFormSetStyleForGroup(TComponent *aOwner = nullptr);
    ~TFormSetStyleForGroup() override;

    // The bound-element choice: "Автоматически" (none), and the user's organisation and
    // section when his organisation is known; aBindedElement is selected when offered.
    void Init(TBaseElement *aBindedElement);
    void GoOnTop();
    TFontStyles FontStyles() const;
    void SetFontStyles(TFontStyles aValue);
    // The preview follows the choices.
    void OnChanged(TComponent *aSender);
    void bOkClick(TComponent *aSender);
    void bCancelClick(TComponent *aSender);

    Integer FGroupID = 0;
    TBaseContactList *FContactList = nullptr;
    TChooseColor *FChooseColor = nullptr;
    TChooseColor *FChooseBgColor = nullptr;
    TChooseColor *FChooseBgCntColor = nullptr;

    TPanel *pnlSelBindElem = nullptr;
    TLabel *FSelBindElemLabel = nullptr;
    TComboBox *catBindedElement = nullptr;
    TBrdPanel *bpResult = nullptr;
    TWTGroupBox *WTGroupBox1 = nullptr;
    TWTSplitButton *sbFontColor = nullptr;
    TWTSplitButton *sbBgColor = nullptr;
    TWTSplitButton *sbBgCntColor = nullptr;
    TWTCheckBox *chBold = nullptr;
    TWTCheckBox *chItalic = nullptr;
    TWTCheckBox *chUnderline = nullptr;
    TWTCheckBox *chStrikeOut = nullptr;
    TPanel *Panel2 = nullptr;
    TWTButton *bOk = nullptr;
    TWTButton *bCancel = nullptr;

    // The element chosen in the bound-element row (nullptr: "Автоматически").
    TBaseElement *SelectedBindedElement() const;

protected:
    void Resize() override;

private:
    Integer FChangeLock = 0;
};

// Opens the dialog of a group (or brings its open one forward with the group's values loaded
// again); nullptr for no group.
TFormSetStyleForGroup *ShowGroupStyleDialog(TBaseGroup *aGroup, TBaseContactList *aContactList);
// The open dialog of a group, nullptr when none.
TFormSetStyleForGroup *FindGroupStyleDialog(Integer aGroupID);
