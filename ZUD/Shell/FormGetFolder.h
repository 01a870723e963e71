#pragma once
// The contact-group choice: when people are added to the contact list, asks into which
// group they go (an existing one from the list, or a name typed in), proposing the most
// plausible one, then adds them there or moves them there. With groups hidden no window
// appears and the people go into the system group at once.
//
// Main thread only. The form frees itself when closed (and at once when nothing is asked).
#include "ZUD/UIServices/BaseForm.h"

#include <QString>

#include <vector>

class TBaseContactList;
class TBaseElement;
class TBaseGroup;
class TBaseUser;
class TComboBox;
class TEdit;
class TLabel;
class TRadioButton;
class TUserElement;
class TWTButton;

// What the proposal needs to know of one person, read from his element when he is
// collected: the catalogues may reload while the window is open, so only his id is kept.
struct TGetFolderPerson
{
    Cardinal ID = 0;
    const TBaseElement *Department = nullptr;  // his section, when he has one
    const TBaseElement *FirstParent = nullptr; // his first parent element
    QString Organisation;                      // a recognised organisation's name, else empty
};

class TFormGetFolder : public TBaseForm
{
public:
    explicit TFormGetFolder(TComponent *aOwner = nullptr);
    ~TFormGetFolder() override;

    // People given as user elements or as contact-list users (their element is taken).
    static std::vector<TGetFolderPerson> CollectPeople(const std::vector<TUserElement *> &aElements,
                                                       const std::vector<TBaseUser *> &aUsers = {});
    static TGetFolderPerson DescribePerson(const TUserElement *aElement);

    // Fills the choice, proposes a group and shows the form; with groups hidden applies at
    // once and frees the form. aParentEl, when given, is what the people were chosen under.
    void InitForm(TBaseContactList *aCL, const TBaseElement *aParentEl, std::vector<TGetFolderPerson> aPeople);

    // Proposes a group name: selected in the list when it is there, else typed in.
    void SetExpectedGroup(const QString &aName);
    // The chosen group's name (trimmed); the system group's with groups hidden.
    QString FolderName() const;
    // Adds or moves the people into the chosen group; false (with the error shown) when
    // that group may not take them.
    bool ApplyChoice();
    QString ErrorText() const;

    TRadioButton *rbExsisted = nullptr;
    TComboBox *cbFolder = nullptr;
    TRadioButton *rbNew = nullptr;
    TEdit *eFolder = nullptr;
    TWTButton *bOk = nullptr;
    TWTButton *bCancel = nullptr;

protected:
    void WndProc(TMessage &aMessage) override;
    void DoShow() override;
    void DoClose(TCloseAction &aAction) override;

private:
    void ShowError(const QString &aText);
    void PlaceButtons();

    Integer FInitialHeight = 0;
    Integer FAddDeltaHeightForError = 0;
    TLabel *FErrorLabel = nullptr;
    std::vector<TGetFolderPerson> FListToAdd;
    TBaseContactList *FContactList = nullptr;
};
