#pragma once
// The phone book contact dialog: a non-modal window in which one of the user's own phone
// contacts (catalogue 24) is made or edited: a name, typed numbers with one default type, an
// e-mail address, a web link and a free comment. Saving writes the contact into the phone
// book, into the server-kept phone book object of the catalogue window's controller (one
// tag per contact: its id, the base64 of its text in Windows-1251) and its comment into the
// comments store; deleting empties all three.
//
// Main thread only.
#include "SDK/PhoneNumbers.h"
#include "ZUD/CatalogViews/Data/CatalogViewsDataServices.h"
#include "platform/ui/Forms.h"

#include <QString>

#include <array>
#include <functional>

class TBaseElement;
class TButton;
class TEdit;
class TLabel;
class TMemo;
class TPanel;
class TRadioButton;

// The dialog's links of the catalogue views' set; null without a set.
TPhoneContactLinks *PhoneContactLinks();

class TFormPhoneContact : public TForm
{
public:
    // The phone rows, in the order shown.
    static constexpr std::array<TPhoneType, 5> kRowTypes{ptMobile, ptWork, ptHome, ptOther, ptFax};

    explicit TFormPhoneContact(TComponent *aOwner = nullptr);

    // Fills the dialog from a phone book element (anything else leaves it empty).
    void FillFrom(TBaseElement *aElement);
    // Saves the contact; the element saved, null when there is no phone book to save into.
    TBaseElement *Save();
    // Shown in the normal state and brought to the front.
    void GoOnTop();

    TBaseElement *ModElement() const { return FModElement; }
    bool AddToFavorites() const { return FAddToFavorites; }
    void SetAddToFavorites(bool aValue) { FAddToFavorites = aValue; }
    TEdit *NameEdit() const { return eName; }
    TEdit *EmailEdit() const { return eEmail; }
    TEdit *UrlEdit() const { return eUrl; }
    TMemo *CommentMemo() const { return mComment; }
    TButton *OkButton() const { return bOk; }
    TButton *CancelButton() const { return bCancel; }
    // The edit and the radio button of a type's row; null for a type without a row.
    TEdit *PhoneEdit(TPhoneType aType) const;
    TRadioButton *PhoneRadio(TPhoneType aType) const;

protected:
    void DoClose(TCloseAction &aAction) override;
    void KeyDown(Word &aKey, TShiftState aShift) override;
    void Resize() override;

private:
    friend TFormPhoneContact *ShowPhoneContactEdit(TBaseElement *aElement);
    void MakeControls();
    bool SomethingToLose() const;
    void PhoneEditChange(TComponent *aSender);
    void bOkClick(TComponent *aSender);
    void bCancelClick(TComponent *aSender);
    void FormCloseQuery(TComponent *aSender, bool &aCanClose);

    TBaseElement *FModElement = nullptr;
    bool FCloseAnyWay = false;
    bool FAddToFavorites = false;
    Integer FEditLeft = 0;
    TLabel *lName = nullptr;
    TEdit *eName = nullptr;
    TPanel *PanelPhones = nullptr;
    std::array<TRadioButton *, kRowTypes.size()> FRadios{};
    std::array<TEdit *, kRowTypes.size()> FEdits{};
    TLabel *lEmail = nullptr;
    TEdit *eEmail = nullptr;
    TLabel *lUrl = nullptr;
    TEdit *eUrl = nullptr;
    TLabel *lComment = nullptr;
    TMemo *mComment = nullptr;
    TButton *bOk = nullptr;
    TButton *bCancel = nullptr;
};

// The dialog of an element: the one already open comes to the front, else a new one.
TFormPhoneContact *ShowPhoneContactEdit(TBaseElement *aElement);
// An empty dialog for a new contact.
TFormPhoneContact *ShowNewPhoneContact(bool aAddToFavorites);
// The dialog of the element (a new one without it) with the number added to its type's row.
TFormPhoneContact *AddPhoneToContactForm(TBaseElement *aElement, const QString &aNumber, TPhoneType aType);
// Removes a contact from the phone book, its server-kept object and the comments store and
// tells the program (RM_CATALOG_CHANGED 24). False without an element or a phone book.
bool DeletePhoneContact(TBaseElement *aElement);
