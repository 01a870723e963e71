#pragma once
// The contacts window: the signed-in user's contact list shown as the contacts tree, groups
// with their users below them. The window hosts the list its owner keeps (the program's
// contacts live as long as the session, the window may come and go); it is the list's view
// while it exists, so the list's changes (contacts shown, hidden, repainted, people who
// wrote for the first time arriving in "Прочие контакты") reach the tree at once.
//
// Main thread only.
#include "ZUD/UIServices/BaseForm.h"

#include "TCPClient/UserStatus.h"
#include "platform/MainThread.h"

#include <memory>

class TBaseContactList;
class TContactDragSource;
class TContactTree;
class TExVSTree;
class TFormContactRestorerByClickAtScreenBorder;
class TKYTEvents;
class TMenuItem;
class TPopupMenu;
class TWTSpeedButton;

// The picture of a presence status in the shared 16-pixel set: a person (unknown, offline or
// online) with the away, not-available or do-not-disturb marks laid over it.
QString ContactsStatusImageName(TUserStatus aStatus);

// A base form without a size record (its layout is stored with the windows' layouts) and
// without a task-bar entry: the tray icon is the way to it.
class TFormContact : public TBaseForm
{
public:
    explicit TFormContact(TComponent *aOwner = nullptr);
    ~TFormContact() override;

    // Takes aList as the list it shows (nullptr: none); the tree follows it from now on.
    void InitForm(TBaseContactList *aList);
    // Shown or hidden; showing keeps the window's topmost state.
    bool Visibility() const;
    void SetVisibility(bool aValue);

    TExVSTree *Tree() const { return FTree; }
    TContactTree *View() const { return FView.get(); }

    // The list shown (nullptr before InitForm).
    TBaseContactList *FContactList = nullptr;
    bool FIsTopMost = false;
    // The compact look where one click on a contact acts as a double click: the tray's one
    // click then shows the window, and its double click does nothing more.
    bool FCompactStyle = false;
    bool FUseOneClickAsDblClickAndPaintContactsAsLink = false;
    bool OneClickMode() const { return FCompactStyle && FUseOneClickAsDblClickAndPaintContactsAsLink; }

    // The window's own menu (its context menu; the tray offers it too): the channels the user
    // follows with their unread pictures ("Каналы", filled at every popup), the change of
    // user and the program's exit.
    TPopupMenu *PopupMenuDarvo = nullptr;
    TMenuItem *miDarvoOpenFeeds = nullptr;
    TMenuItem *miDarvoFeedsDelimiter = nullptr;
    TMenuItem *miDarvoChangeUser = nullptr;
    TMenuItem *miDarvoExit = nullptr;

    // The contacts tree's menu: the named actions on the focused contact (write with F4, the
    // history with Shift+F4, e-mail, the own name, the black list, the public note). An item
    // whose action nobody offers is hidden; the actions decide the rest for the contact.
    TPopupMenu *PopupMenuInfoUser = nullptr;
    TMenuItem *NSendMsg = nullptr;

    // The own presence: online, offline, away, do not disturb, offline on every device, and
    // the public note. The status button of the title bar drops it down.
    TPopupMenu *PopupMenuStatus = nullptr;
    // The status button the main windows' manager puts into the title bar (nullptr without).
    TWTSpeedButton *FSBStatusMDarvo = nullptr;
    // The status button shows the signed-in user's presence and says it in its hint.
    void OnUserInfoStatusChanged();
    // A status item was clicked: the contact list goes to that presence.
    void OnChangeStatus(TComponent *aSender);

private:
    void MenuClick(TComponent *aSender);
    void PopupMenuInfoUserPopup(TComponent *aSender);
    void UpdateStatusMenuImages();
    void PopupMenuDarvoPopup(TComponent *aSender);
    // The session's comings and goings on the bus: the own presence follows them.
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);
    // The menus draw from the shared 16-pixel images while the window lives.
    bool FResImagesAcquired = false;

    TExVSTree *FTree = nullptr;
    std::unique_ptr<TContactTree> FView;
    // The focused contact for the named actions, people dropped in from elsewhere.
    std::unique_ptr<TContactDragSource> FDragSource;
    std::unique_ptr<TKYTEvents> FKytEvents;
    std::unique_ptr<TFormContactRestorerByClickAtScreenBorder> FBorderRestorer;
    // Last: closed first, so no bus message reaches a window half gone.
    TLifetime FLifetime;
};
