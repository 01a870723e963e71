#pragma once
// The main-window action set: named actions that open pages of the new main window (the
// conversation history with a person, the feed of a channel, the information page of an
// element, the last messages, the channels, the contacts) and fill the "Каналы" menu with
// the channels the user follows. Menus, buttons and shortcuts anywhere in the program reach
// these pages by action name. The pages open through the shell's links (ShowMainFormPage).
//
// One shared instance, made by the first acquire and freed by the last release; the shell's
// set holds it. Main thread only.
#include "ZUD/Catalog/DarvoMainStates.h"
#include "platform/Component.h"
#include "platform/ui/ActnList.h"

#include <vector>

class TBaseElement;
class TDragBaseObj;
class TExActionList;
class TMenuItem;

class TKYTMDarvoManager : public TComponent
{
public:
    // Acquires the named-action list, answers its actions, registers the set's names.
    explicit TKYTMDarvoManager(TComponent *aOwner = nullptr);
    // Releases the list, which drops the subscription.
    ~TKYTMDarvoManager() override;

    // The set's detect-action handler: claims its actions by name, updates them for the set
    // (aRunNow false) or opens their page (aRunNow true).
    void DetectAction(TBasicAction *aAction, TComponent *aTarget, TDragBaseObj *aDragObj, bool aRunNow, bool &aHandled);
    // Rebuilds the item's submenu: the followed channels in catalogue order, each with the
    // picture of its unread notices, then a separator; the item shows the picture of them all.
    void FillForumsMenu(TMenuItem *aItem);

    // The names the set registers, in order.
    static const std::vector<const char *> &ActionNames();

protected:
    // The channels the user follows (the presence object's lines and readable boards).
    virtual std::vector<TBaseElement *> FollowedChannels();
    // The unread notices of a channel: the boards' unread count through the links, else the
    // count its board keeps (0 for other lines).
    virtual Integer UnreadNoticesFor(TBaseElement *aChannel);
    // Whether a user is signed in: without one every action of the set is hidden.
    virtual bool UserSignedIn() const;
    // The signed-in user's id (0 when none).
    virtual Integer CurrentUserID() const;

private:
    TExActionList *FActionList = nullptr;
    void OnForumsMenuItemClick(TComponent *aSender);
};

TKYTMDarvoManager *AcquireKYTMDarvoManager();
void ReleaseKYTMDarvoManager();
