/*
 * Connects the contact tree to drag and drop in both directions. For a drag that starts in the
 * tree, OnDetectDragObj fills a drag set from the focused contact. For a drag from another
 * control, the tree's drag handlers ask the shared detect events for that source's set, and
 * CollectDraggedUsers reduces it to the users the contact list accepts. An empty result refuses
 * the drag; otherwise DropUsers puts the users into a group. The action list acquired in the
 * constructor serves both directions and is released in the destructor.
 */
#include "ZUD/Shell/ContactDragSource.h"

#include "SDK/Log.h"
#include "SDK/Tree/ExVSTree.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Shell/ContactTree.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/NamedActions.h"

#include <algorithm>

TContactDragSource::TContactDragSource(TContactTree *aView) : FView(aView)
{
    FActionList = AcquireDragObjectSource(this, TDetectDragObjEvent(this, &TContactDragSource::OnDetectDragObj));

    // People dragged in from another control join a group here; a drag inside the tree
    // keeps going to the tree's own handlers.
    TExVSTree *tree = FView->Tree();
    // The handlers set so far are copied before being replaced, so the wrappers can pass the
    // tree's own drags on to them. A handler assigned to the tree later would replace the wrapper
    // and end drops from other controls.
    const TVTDragOverEvent innerOver = tree->OnDragOver;
    const TVTDragDropEvent innerDrop = tree->OnDragDrop;
    tree->OnDragOver = [this, tree, innerOver](TBaseVirtualTree *aSender, TComponent *aSource, TShiftState aShift, TDragState aState,
                                               const TPoint &aPt, TDropMode aMode, Integer &aEffect, bool &aAccept) {
        if (aSource == tree || !aSource) {
            if (innerOver)
                innerOver(aSender, aSource, aShift, aState, aPt, aMode, aEffect, aAccept);
            return;
        }
        TBaseElement *hint = nullptr;
        // Acceptance uses the same collection as the drop, so a drag is accepted only if at least
        // one user would come out of it. The hint is not needed here.
        aAccept = !CollectDraggedUsers(aSource, hint).empty();
    };
    tree->OnDragDrop = [this, tree, innerDrop](TBaseVirtualTree *aSender, TComponent *aSource, TShiftState aShift, const TPoint &aPt,
                                               Integer &aEffect, TDropMode aMode) {
        if (aSource == tree || !aSource) {
            if (innerDrop)
                innerDrop(aSender, aSource, aShift, aPt, aEffect, aMode);
            return;
        }
        TBaseElement *hint = nullptr;
        const std::vector<TUserElement *> users = CollectDraggedUsers(aSource, hint);
        DropUsers(users, hint, FView->GetNodeObject(tree->DropTargetNode()));
    };
}

TContactDragSource::~TContactDragSource()
{
    ReleaseExActionList(this);
}

// A user without an element adds none to the set. A group bound to an element stands for that
// element; an unbound one adds its users' elements one by one, skipping users that have none.
void TContactDragSource::FillSet(TBaseContact *aContact, TDragBaseObj &aSet) const
{
    aSet.Caption = aContact->ElName();
    if (auto *user = dynamic_cast<TBaseUser *>(aContact)) {
        if (TUserElement *element = user->Element())
            aSet.SetActiveElement(element);
    } else if (auto *group = dynamic_cast<TBaseGroup *>(aContact)) {
        if (group->BindedElement()) {
            aSet.SetActiveElement(group->BindedElement());
        } else {
            for (TBaseUser *u : group->UserList())
                if (TUserElement *element = u->Element())
                    aSet.AddElement(element, true);
        }
    }
    aSet.ExtendedActiveObject = aContact;
}

void TContactDragSource::OnDetectDragObj(TComponent *aSender, TComponent *aSource, std::unique_ptr<TDragBaseObj> &aDragObj,
                                         bool &aDone)
{
    TExVSTree *tree = FView->Tree();
    // Without a source the tree answers only while it has the focus, so it does not claim a
    // request meant for another control.
    const bool ours = aSource ? aSource == tree : tree->Focused();
    if (!ours)
        return;
    TBaseContact *contact = FView->FocusedObject();
    if (!contact)
        return;
    // A set that already exists is filled further rather than replaced.
    if (!aDragObj)
        aDragObj = std::make_unique<TDragBaseObj>(aSender);
    FillSet(contact, *aDragObj);
    aDone = true;
}

// Returns each user once, in the order found. The hint is an element whose name can serve for a
// group, and stays null when there is none.
std::vector<TUserElement *> TContactDragSource::CollectDraggedUsers(TComponent *aSource, TBaseElement *&aHintElement)
{
    aHintElement = nullptr;
    std::vector<TUserElement *> users;
    std::unique_ptr<TDragBaseObj> set;
    if (!FActionList || !FActionList->DetectEvents().RunDetectDragObjEvents(nullptr, aSource, set) || !set)
        return users;
    TBaseContactList *list = FView->ContactList();
    auto mayJoin = [list](TBaseElement *aElement) -> TUserElement * {
        auto *user = dynamic_cast<TUserElement *>(aElement);
        return user && list->CanUserBeeAdded(static_cast<Cardinal>(user->ElID()), nullptr) ? user : nullptr;
    };
    auto addOnce = [&users](TUserElement *aUser) {
        if (aUser && std::find(users.begin(), users.end(), aUser) == users.end())
            users.push_back(aUser);
    };

    TBaseElement *active = set->ActiveElement();
    // An acceptable active user is returned alone, even if the set holds more users. If the list
    // refuses that user, the search goes on through the rest of the set.
    if (TUserElement *user = active ? mayJoin(active) : nullptr) {
        addOnce(user);
        // The user's own department names the group when it came along in the drag.
        if (TBaseElement *parent = user->ParentsCount() ? user->GetParentByIndex(0) : nullptr; parent && set->IndexOf(parent) >= 0)
            aHintElement = parent;
        return users;
    }
    std::vector<TBaseElement *> ofUsers;
    set->FillListByCatID(&ofUsers, 2, true);
    for (TBaseElement *e : ofUsers)
        addOnce(mayJoin(e));
    if (users.empty() && active) {
        // A department or an organisation brings the people below it.
        TElementPtrList below{active};
        if (TKYTForm *form = KYTForm(); form && form->CatalogClient()) {
            form->CatalogClient()->ExtractMinimumElements(2, below);
            for (TBaseElement *e : below)
                addOnce(mayJoin(e));
            aHintElement = active;
        }
    }
    // The active element may have become the hint although none of the people below it was
    // accepted; a hint never goes out without users.
    if (users.empty())
        aHintElement = nullptr;
    return users;
}

// The group is chosen in steps: the target itself if it is a group, then the target's parent, then
// a group named after the hint, created if missing, and last the system group. The two middle
// steps apply only while the list shows groups.
void TContactDragSource::DropUsers(const std::vector<TUserElement *> &aUsers, TBaseElement *aHintElement, TBaseContact *aTarget)
{
    if (aUsers.empty())
        return;
    TBaseContactList *list = FView->ContactList();
    list->BeginUpdate();
    try {
        TBaseGroup *group = dynamic_cast<TBaseGroup *>(aTarget);
        if (!group && aTarget && list->ShowGroups())
            group = aTarget->Parent();
        if (!group && aHintElement && list->ShowGroups()) {
            const QString name = aHintElement->ViewName();
            group = list->GetGroupByName(name);
            if (!group)
                group = list->AddGroup(name, 0);
        }
        if (!group)
            group = list->GetSystemGroup();
        for (TUserElement *element : aUsers) {
            const Integer id = element->ElID();
            // A user already in the list is moved, so a drop does not create a second entry. With
            // one known and one new user dropped, the first changes group and the second is added.
            if (TBaseUser *user = list->GetUserByID(static_cast<Cardinal>(id)))
                list->MoveUser(user, group);
            else
                list->AddUser(id, QString(), group, QString());
        }
    } catch (...) {
        // The exception is logged and goes no further, so EndUpdate still runs and balances
        // BeginUpdate. Users handled before the failure keep their new place.
        LogException(QStringLiteral("TContactDragSource.DropUsers"), std::current_exception());
    }
    list->EndUpdate();
}
