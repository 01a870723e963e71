#pragma once
// The controller behind the catalogue window: makes the one window on demand, restores its
// sizes (DPI-scaled, section "FormCatalogue") and stores them when it closes, and answers
// the in-app links that name catalogue elements ("about:C15": element 15 of catalogue 3,
// "about:15": person 15). Made by the program with the contacts window and kept for that
// window's life. Main thread only.
#include "platform/WinTypes.h"
#include "platform/ui/Forms.h"

#include <QString>

#include <memory>

class TBasicAction;
class TBaseCatContainer;
class TDragBaseObj;
class TExActionList;
class TBaseCatalog;
class TBaseElement;
class TDESkin;
class TOnlineObjInfo;
class TFormCatalogue;
class TKYTEvents;
struct TMessage;

class TCatalogViewer : public TComponent
{
public:
    explicit TCatalogViewer(TBaseCatContainer *aContainer, TComponent *aOwner = nullptr);
    ~TCatalogViewer() override;

    // Plain catalogue, nothing selected.
    void ActiveForm();
    // A person; 0: the adding mode.
    void ActiveForm(Integer aUserID);
    // On an element of a catalogue, shown.
    void ActiveForm(Integer aID, Integer aCatID);
    // The open window, else null.
    TFormCatalogue *Form() const { return FForm; }
    // An in-app link this controller knows; true when it was handled.
    bool RunUrl(const QString &aUrl);

    // The phone book (catalogue 24), null without one.
    TBaseCatalog *PhoneContactsCatalog() const;
    // The server-kept phone book object (10243), held from its first use; null while the
    // program has no online objects.
    TOnlineObjInfo *PhoneContactsObject();
    // The phone book made again from the object: a contact per tag, none without one.
    void RebuildPhoneBook();
    // The card templates' name handler: a list of element references becomes their names.
    void OnGetElementsNames(TDESkin *aSender, const QString &aTagName, QString &aTagValue);

    // Stored sizes, at 96 dpi once read.
    Integer SplitterPosition() const { return FSplitterPosition; }
    Integer PhoneBookSplitH() const { return FPhoneBookSplitH; }

    // Handed to every window made (the program fills them).
    TEvent<TBaseElement *, bool &> OnCanUserBeAdded;
    TEvent<TBaseElement *> OnAddToContacts;

private:
    TFormCatalogue *EnsureForm();
    void FormClosing(TFormCatalogue *aForm);
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);
    void OnPhoneContactsObject(Cardinal aMsg);
    // The catalogue's named actions: updated (aRunNow false) or run for a set.
    void DetectAction(TBasicAction *aAction, TComponent *aTarget, TDragBaseObj *aDragObj, bool aRunNow, bool &aHandled);

    TBaseCatContainer *FContainer = nullptr;
    // The window frees itself when closed (FormClosing forgets it first).
    TFormCatalogue *FForm = nullptr;
    Integer FSplitterPosition = 0;
    Integer FCommentSplitH = 90;
    Integer FPhoneBookSplitH = 100;
    std::unique_ptr<TKYTEvents> FKytEvents;
    TOnlineObjInfo *FOOPhoneContacts = nullptr;
    TExActionList *FExActionList = nullptr;
};

// The phone book object's id: subtype 40 of base type 3.
constexpr Cardinal kPhoneContactsObjID = 10243;

// The one controller, null when none.
TCatalogViewer *CatalogViewer();
