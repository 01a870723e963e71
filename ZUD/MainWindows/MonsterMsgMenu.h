#pragma once
// Small pieces of the paged views that other windows use too:
// - TPpMenuMonsterMsg, the one popup menu of every conversation view of the main window:
//   copy, forward and delete the message under the pointer, then the standard edit items;
// - CanDeleteMsg, whether the user may still delete a message;
// - TDarvoCOMDropFilesHelper, the file-drop target of the contact tree: files dropped on a
//   person open his conversation with the files in its composer;
// - the fake page elements (the selected element of pages that show no real one);
// - the icon of a web page link chosen by the link's path.
// Main thread only.
#include "SDK/Controls/DropTargets.h"
#include "SDK/Controls/ExPopupMenu.h"
// The link icons (UrlEndsWithPath, GetIconNameForUrl) live with the home tiles' rules.
#include "ZUD/MainWindows/Data/DefPageTiles.h"

#include <QString>

class TADOSimpleBridge;
class TBaseCatalogClient;
class TBaseElement;
class TKYTMsgItems;
class TMonsterMsgView;

class TPpMenuMonsterMsg : public TExPopupMenu
{
public:
    explicit TPpMenuMonsterMsg(TComponent *aOwner = nullptr);
    ~TPpMenuMonsterMsg() override;
    // The shared menu of the installed main windows' set, made on first use; nullptr without
    // the set.
    static TPpMenuMonsterMsg *getInstance();

    // The popup (any sender that is not one of the three message items) and the clicks.
    void OnEventPpMsg(TComponent *aSender);

    TMenuItem *MiCopyMsgCnt() const { return FMiCopyMsgCnt; }
    TMenuItem *MiForwardMsg() const { return FMiForwardMsg; }
    TMenuItem *MiCpFrDvdr() const { return FMiCpFrDvdr; }
    TMenuItem *MiDelMsg() const { return FMiDelMsg; }
    TMenuItem *MiDlMsgDvdr() const { return FMiDlMsgDvdr; }
    // The view the menu opened over (nullptr over anything else).
    TMonsterMsgView *View() const;

private:
    TMenuItem *FMiCopyMsgCnt = nullptr;
    TMenuItem *FMiForwardMsg = nullptr;
    TMenuItem *FMiCpFrDvdr = nullptr;
    TMenuItem *FMiDelMsg = nullptr;
    TMenuItem *FMiDlMsgDvdr = nullptr;
    TLifetime FLifetime;
};

// Whether the message of the group may be deleted: a note to oneself always, an incoming
// message never, an own message while it is sent or delivered but not read (a pending one
// has no server ids and cannot be). False without a group, a history database or the row.
bool CanDeleteMsg(const TKYTMsgItems *aMsgItems, TADOSimpleBridge *aBridge, Integer aCurrentUserID);

// ---------------------------------------------------------------- dropped files

// The drop target of a tree of elements: the tree's owner says through the events below
// what the object under the pointer is (refFuncDragOverGetObject of the base sets it) and
// opens a person's conversation.
class TDarvoCOMDropFilesHelper : public TCOMDropFilesExpandHelper
{
public:
    explicit TDarvoCOMDropFilesHelper(TComponent *aOwner = nullptr);
    ~TDarvoCOMDropFilesHelper() override;

    // Whether an object under the pointer is a person (the tree's element kinds).
    TEvent<void *, bool &> IsPersonObject;
    // Opens the person's conversation and answers its composer's edit (nullptr when it has
    // none) and the view whose drop rules apply; the caller fills both.
    TEvent<void *, TWinControl *&, TNotifyEvent &> OpenConversationEditor;
    // The log text of the object under the pointer.
    TEvent<void *, QString &> DescribeObject;

    // Opens the conversation of the person under the pointer and answers its composer's edit.
    TWinControl *ShowMsgFormAndGetRichEditMsg();

protected:
    void DoExpandObject(TPoint aPt, bool &aResult) override;
    void DoDropped(TMyDropTarget *aSender, TPoint aPos) override;
    void DoDragDropAll(TMyDropTarget *aSender, TPoint aPt, unsigned &aEffect, TMyDragDropOperation aOperation,
                       Integer &aResult) override;

private:
    // The object under the pointer; at a drop the one it was dropped on (the base forgets
    // it before the drop is carried out).
    void *DropObject() const { return FDropObject ? FDropObject : OverObject(); }
    bool OverPerson() const;
    void *FDropObject = nullptr;
};

// ---------------------------------------------------------------- fake elements

// The ids and names of the eight local elements, in the order they are made.
struct TMonsterFakeElementInfo
{
    Integer ID;
    const char16_t *Name;
};
inline constexpr TMonsterFakeElementInfo MonsterFakeElements[] = {
    {1311, u"Поиск"},       {1313, u"Каналы"},      {1315, u"Сервисы"},     {1317, u"Справочник"},
    {1319, u"Все пометки"}, {1323, u"Уведомления"}, {1327, u"Общие файлы"}, {1331, u"Домашняя страница"}};

// Makes the eight elements in the fake catalogue (-1) of the client and keeps them in the
// main windows' set; nothing without the users catalogue or a client (the kept ones are
// forgotten first in every case).
void InitMonsterFakeElements(TBaseCatalogClient *aClient);
// The kept fake element of a name; nullptr before they are made.
TBaseElement *MonsterFakeElement(const QString &aName);
