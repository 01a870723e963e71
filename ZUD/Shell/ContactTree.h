#pragma once
// The contacts tree: the contact list shown in a tree control, groups as folder rows and
// their users below them, with status images that cross-fade when they change, blinking
// notification images, group colours, the online/total count, sorting, renaming in place
// and moving by drag and drop. TBaseContactsFilter shows the same groups and users in a check
// tree so that a window can pick several contacts.
//
// Main thread only. The tree control belongs to its window; the view only fills it.
#include "ZUD/Catalog/BaseContactList.h"

#include "SDK/Tree/ExVSTree.h"
#include "platform/HookRegistration.h"

#include <QTimer>

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class TKYTEvents;
class TVGPImageContainer;
class TInformers;

enum THitTestCmInfo { htciNone, htciGroup, htciGroupExpand, htciUser, htciStatic, htciObject };

class TContactTree : public TContactListView
{
public:
    // With aFollowTray the tray notifications' blink phase drives the blinking rows.
    TContactTree(TBaseContactList *aList, TExVSTree *aTree, bool aFollowTray = true);
    ~TContactTree() override;
    TContactTree(const TContactTree &) = delete;
    TContactTree &operator=(const TContactTree &) = delete;

    // What the list tells its view.
    void ContactVisibilityChanged(TBaseContact *aContact) override;
    void ContactRepaint(TBaseContact *aContact) override;
    void ContactRemoved(TBaseContact *aContact) override;
    void Resort() override;
    void BeginUpdate() override;
    void EndUpdate() override;
    TBaseContact *FocusedContact() override { return FocusedObject(); }
    void FocusNeighbour(TBaseContact *aContact) override;
    void EditContact(TBaseContact *aContact) override;
    void SetEmptyCaptionVisible(bool aVisible) override;
    Integer UserImageIndex(TBaseUser *aUser) override;

    TBaseContact *GetNodeObject(PVirtualNode aNode) const;
    TBaseContact *FocusedObject() const;
    // What lies under a point of the tree's client area.
    THitTestCmInfo GetHitTestCmInfo(const TPoint &aClientPoint, TBaseContact *&aObj, THitInfo &aHitInfo);
    void ReinitTree();
    // A search picked an element: a listed user is shown (even when hidden), focused and
    // scrolled to.
    void OnSearchSelectElement(TBaseElement *aElement);

    // The tray's blink phase: users with a notification image show it in the on phase.
    void SetBlinkPhase(bool aOn);
    // The image a user's row shows now: in the blink-on phase his notification picture (a
    // cell of the shared 16-px resource images, or the status with an overlay), during a
    // fade the old image, else the status image.
    Integer DisplayedImageIndex(const TBaseUser *aUser) const;
    bool BlinkFromResources(const TBaseUser *aUser) const;
    // One step of the image cross-fade; the 170 ms timer calls it.
    void AnimateTick();
    bool Animating() const { return FAnimateTimer.isActive(); }

    // Moving inside the tree: whether aDragged may be dropped on aTarget, and the drop.
    bool CanDrop(const TBaseContact *aDragged, const TBaseContact *aTarget) const;
    void Drop(TBaseContact *aDragged, TBaseContact *aTarget);

    TExVSTree *Tree() const { return FTree; }
    TBaseContactList *ContactList() const { return FList; }

private:
    // The constructor's parts: the tree's look, then its handlers.
    void SetUpTree();
    void BindRowEvents();
    void BindPaintEvents();
    void BindEditEvents();
    void Attach(bool aFollowTray);
    PVirtualNode ParentNodeOf(TBaseContact *aContact) const;
    TColor RowBackground(const TBaseContact *aContact) const;
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);
    void OnUsrBlink(TComponent *aSender);

    // Gives every listed user his place (SortRank) by status and name, once per sort.
    void RankUsers();
    // Puts aUsers in their shown order and numbers them (SortRank) from 1 in that order.
    void RankUsers(std::vector<TBaseUser *> &aUsers);
    // Makes the row of a visible contact (under its group's row when that is shown).
    void AddRow(TBaseContact *aContact);
    // A group's user rows are made when the tree first needs them (the group opened, its
    // rows painted or asked for): until then the group's row only knows how many it holds
    // and its users have no row. Making them ranks that group's users alone.
    bool RowsBound(const TBaseGroup *aGroup) const { return FBoundGroups.count(aGroup) != 0; }
    void BindGroupRows(TBaseGroup *aGroup);
    // Before a change to a user's row: the rows of his group are made if the tree counted
    // them but has not filled them yet, so that the change applies to real rows.
    void SettleGroupRows(TBaseContact *aContact);
    std::vector<TBaseUser *> ShownUsersOf(TBaseGroup *aGroup) const;
    // How many rows ShownUsersOf would give, without making the list.
    Cardinal ShownUserCountOf(TBaseGroup *aGroup) const;
    TBaseContact *NodeContact(PVirtualNode aNode) const;
    // Rows of contacts that became visible during an update are made at its end, groups
    // first and users in their sorted order, so the sort that follows finds them in place.
    void FlushPendingRows();
    void ForgetPending(TBaseContact *aContact);

    TBaseContactList *FList;
    TExVSTree *FTree;
    TVGPImageContainer *FImages;
    TInformers *FInformers = nullptr;
    // Its blink handler while the tree follows the tray.
    THookRegistration FInformersHook;
    QTimer FAnimateTimer;
    bool FInTick = false;
    int FUpdateDepth = 0;
    std::vector<TBaseContact *> FPendingRows;
    // Shown groups whose user rows are made (see BindGroupRows).
    std::unordered_set<const TBaseGroup *> FBoundGroups;
    // The listed users in their sorted order, as of the last RankUsers.
    std::vector<TBaseUser *> FRankedUsers;
    // The status picture of users without a catalogue element, by status (-1: not looked up).
    std::vector<Integer> FStatusImageIndex;
    TLifetime FLifetime;
    std::unique_ptr<TKYTEvents> FKytEvents;
};

// A node of the filter tree.
class TFilterContact
{
public:
    explicit TFilterContact(TBaseContact *aContact)
        : FContact(aContact), FIsUser(dynamic_cast<TBaseUser *>(aContact) != nullptr), FID(aContact->ID())
    {
    }
    // Valid until the list changes; the filter is refilled then.
    TBaseContact *Contact() const { return FContact; }
    bool IsUser() const { return FIsUser; }
    Integer ID() const { return FID; }
    PVirtualNode FVNode = nullptr;
    TCheckState FLocCheckState = csUncheckedNormal;

private:
    TBaseContact *FContact;
    bool FIsUser;
    Integer FID;
};

// The contact list's groups and users in a check tree: a window picks contacts with it.
class TBaseContactsFilter : public TContactListFilter
{
public:
    TBaseContactsFilter(TBaseContactList *aOwner, TExVSTree *aTree);
    ~TBaseContactsFilter() override;
    TBaseContactsFilter(const TBaseContactsFilter &) = delete;
    TBaseContactsFilter &operator=(const TBaseContactsFilter &) = delete;

    // Fills the tree and follows every change of the list until UnSubscribe.
    void Subscribe();
    void UnSubscribe();
    // Reads the checked users back into CheckList (nothing when the tree is empty).
    void InvalidateCheckList();
    void SetCheckListToTree(const std::vector<TUserElement *> &aList);
    // Fills the tree from the list, checking the users of CheckList.
    void Refill(bool aInvalidateChecks);
    void RefillFromList() override { Refill(true); }
    const std::vector<TUserElement *> &CheckList() const { return FCheckList; }
    // Checks all users of a group, or unchecks them when all were checked.
    void ToggleGroup(PVirtualNode aGroupNode);

private:
    TFilterContact *DataOf(PVirtualNode aNode) const;

    TBaseContactList *FOwner;
    TExVSTree *FTree;
    std::vector<TUserElement *> FCheckList;
    std::vector<std::unique_ptr<TFilterContact>> FNodes;
    TLifetime FLifetime;
    bool FSubscribed = false;
};
