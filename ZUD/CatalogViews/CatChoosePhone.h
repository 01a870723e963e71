#pragma once
// The phone picker: the softphone's number field. A catalogue view (users, organisations and
// the phone book) whose edit takes a number in bold type. Typing offers matching numbers
// from the phone book, from the numbers stored for all elements (PHONES) and from the recent
// calls (SIPCALLS); a typed number that someone owns attaches that element, whose name shows
// inside the edit. The arrow's drop-down lists the chosen person's other numbers (or a
// "Создать контакт" row for a number nobody owns), the phone book, the call history and the
// users and organisations. Main thread only; the queries run on each type-ahead refresh.
#include "SDK/PhoneNumbers.h"
#include "ZUD/CatalogViews/BaseCatView.h"
#include "SDK/Controls/DDEdit.h"

#include <memory>

class TADOSimpleBridge;
class TPhoneCntCatalog;

// The number edit: OnChange2 is told first on every change, then the type-ahead runs.
class TEditForChoosePhone : public TDDEdit
{
public:
    using TDDEdit::TDDEdit;
    TNotifyEvent OnChange2;

protected:
    void Change() override;
};

// The "create contact" row's element.
class TCommandAddToContacts : public TCommandElement
{
public:
    TCommandAddToContacts();
};

// One call-history entry as the pickers list it.
struct TCallHistoryEntry
{
    Integer CatID = 0;
    Integer ElID = 0;
    QString Number;
};

// The type-ahead entry text of a number: "catalogue:element;number".
QString PhoneEntryText(Integer aCatID, Integer aElID, const QString &aNumber);
// The recent calls, newest first (at most 100 rows read): rows without a number and entries
// already in aList are skipped, and reading stops once aList holds aStopAt or more.
void ReadCallHistory(TADOSimpleBridge *aBridge, QStringList &aList, Integer aStopAt);
// The type-ahead numbers for a text, in order: the phone book's numbers containing it, the
// stored numbers (one character: starting with it; more: containing it; at most 100), then
// the call history up to 20 entries. Entries of the phone book carry their contact.
void FillPhoneEntries(TPhoneCntCatalog *aPhoneBook, TADOSimpleBridge *aUserDB, const QString &aText, TDropItems &aItems);

class TCatChoosePhone : public TBaseCatView
{
public:
    explicit TCatChoosePhone(TComponent *aOwner = nullptr);
    ~TCatChoosePhone() override;

    TEditForChoosePhone *Edit() const { return FSEdit; }
    QString Text() const;
    // A non-empty text puts the caret at its end.
    void SetText(const QString &aValue);
    // Puts the number in the field and attaches the element, keeping the number given.
    void SelectKnownPhone(const QString &aPhone, TBaseElement *aElement);
    const TPhoneNumbers &PhonesSelAlt() const { return FPhonesSelAlt; }
    TPhoneType SelectedType() const { return FSelectedType; }
    bool ShowStaticText = true;
    const TElementPtrList &ElmList() const { return FElmList; }
    TCommandAddToContacts *AddToContactsCommand() const { return FAddToContactsCommand.get(); }

    // The edit's list events (public for the program's tests and the benchmark).
    void FillPhoneList(TComponent *aSender, TDropItems &aItems);
    void PhoneListItemSelected(TComponent *aSender, Integer aIndex, const TDropItems &aItems);

protected:
    void ShowElementList(TElementPtrList &aList) override;
    void DoSelectFromControl(TComponent *aControl, TBaseElement *aElement) override;
    void CreatePickListNodes(TPopupTreeView *aTree, TTreeElementObject *aParentObj, TElementPtrList &aList) override;
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    TPhoneCntCatalog *PhoneBook() const;
    TADOSimpleBridge *UserDB() const;
    void PopupCreated(TComponent *aSender);
    void PhoneListItemDraw(TComponent *aSender, Integer aIndex, TRect aRect, TOwnerDrawState aState);
    void PhoneTextChanged(TComponent *aSender);
    void UpdateSelectedType();

    TEditForChoosePhone *FSEdit = nullptr;
    TElementPtrList FElmList;
    TPhoneNumbers FPhonesSelAlt;
    TPhoneType FSelectedType = ptOther;
    Integer FChanging = 0;
    Integer FKnownSelecting = 0;
    std::unique_ptr<TCommandAddToContacts> FAddToContactsCommand;
    bool FImagesHeld = false;
};
