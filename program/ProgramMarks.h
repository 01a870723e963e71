#pragma once
// The marks where the program joins them to the windows: the named mark actions of the
// shared action list (the marks list, the marks of an element) and the menu of the marks
// last opened under the main window's marks button. The marks store knows no window and the
// main windows know no marks store, so the program answers both. Main thread only.
#include "ZUD/UIServices/ExActionList.h"
#include "platform/HookRegistration.h"
#include "platform/Messages.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

class THotBar;
class TControlsServices;
class TKYTEvents;
class TMarksDataServices;
class TUIServicesSet;
class TPopupMenu;
class TWinControl;
struct TMarkedContactItem;

// The four names, in the order they are registered.
extern const std::array<const char *, 4> kMarkActionNames;

// What a mark action shows for an element set (nullptr: no set) and the element it runs on;
// aCurrentUser is the signed-in user's id. Unknown names are not handled.
struct TMarkActionState
{
    bool Handled = false;
    QString Caption;
    bool Enabled = false;
    TBaseElement *Element = nullptr;
};
TMarkActionState MarkActionState(const QString &aName, TDragBaseObj *aSet, Integer aCurrentUser);

// The menu of the marks last opened (the marks store's list): one item a mark, named
// "miSgowMark_<increment id>_0", the first line of its text, its flag's picture, the
// increment id in its tag. aClearFirst empties the menu first.
void FillRecentMarksMenu(TPopupMenu *aMenu, bool aClearFirst, const TNotifyEvent &aOnClick);

// The classic hot bar's menu of marked contacts, as the message manager lists them: level 1
// at the top of the bar's menu, 2 under "Важные", 3 under "Пометки", a separator at the top
// after each level that had one; each item opens its contact's conversation (aOnClick, the
// user id in its tag).
void FillMarkedContactsHotMenu(THotBar &aBar, const std::vector<TMarkedContactItem> &aItems, const TNotifyEvent &aOnClick);
// Before the attention button's menu opens: the two folder items are there, the message
// manager fills the menu (RM_UPDATE_HOTBTN_POPUP_MENU, 1), and a folder left empty is hidden.
void PrepareAttentionHotMenu();
// A click on one of those items: the message manager opens the conversation.
void MarkedContactHotMenuClick(TComponent *aSender);

class TProgramMarks
{
public:
    TProgramMarks();
    ~TProgramMarks();
    TProgramMarks(const TProgramMarks &) = delete;
    TProgramMarks &operator=(const TProgramMarks &) = delete;

    void OnDetectActionHandler(TBasicAction *aAction, TComponent *aTarget, TDragBaseObj *aDragObj, bool aRunNow,
                               bool &aHandled);
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);

private:
    void RecentMarkClick(TComponent *aSender);
    TExActionList *FExActionList = nullptr;
    std::unique_ptr<TKYTEvents> FKytEvents;
    TLifetime FLifetime;
    // The marks' hooks in their set (the mark editor, the picture store).
    THookRegistrations FHooks;
};

// The shared folders where the program joins them to the rest: the path rewrites of the
// drop targets and the edit services (controls set), the link opening of shared-folder paths
// (user-interface set), the main window's shared-folder view and the web interface's
// organisation tree (marks' data set). Made with the sets, at the start of the program.
void InstallPublicFolderLinks(TControlsServices &aControls, TMarksDataServices &aMarks, TUIServicesSet &aUI);
// Files dropped with Ctrl or attached to be shared: copied into the folder shared with the
// person by the copy window, which puts their links into the rich edit. False when no copy
// started.
bool CopyFilesToSharedFolderWith(TBaseElement *aUser, const QStringList &aFiles, TWinControl *aRichEdit);
