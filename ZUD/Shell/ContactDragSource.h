#pragma once
// The contacts tree as an element set for the named actions, and as a place to drop people
// dragged from elsewhere.
//
// A named action pressed on the contacts window (Shift+F4 for the history, Ctrl+F1 for the
// information...) runs on the element set of the focused control: this object answers for
// the contacts tree, so the focused contact is what the action gets. A drag that starts on
// another control (a catalogue tree, a list) is described the same way by that control's
// own answerer: the users it carries may be dropped into a group here.
//
// Made by the contacts window over its view, freed before the view. Main thread only.
#include "ZUD/Catalog/CatalogElement.h"

#include <memory>
#include <vector>

class TBaseContact;
class TBaseGroup;
class TComponent;
class TContactTree;
class TDragBaseObj;
class TExActionList;
class TUserElement;

class TContactDragSource
{
public:
    explicit TContactDragSource(TContactTree *aView);
    ~TContactDragSource();
    TContactDragSource(const TContactDragSource &) = delete;
    TContactDragSource &operator=(const TContactDragSource &) = delete;

    // The element set of the focused contact: when the source is the tree, or when no source
    // is named and the tree has the focus.
    void OnDetectDragObj(TComponent *aSender, TComponent *aSource, std::unique_ptr<TDragBaseObj> &aDragObj, bool &aDone);

    // The users a drag from another control brings, as the action list's answerers describe
    // its source; aHintElement gets the element whose name may become the target group.
    // Users that may not be added are left out.
    std::vector<TUserElement *> CollectDraggedUsers(TComponent *aSource, TBaseElement *&aHintElement);
    // Drops them: into the group under the row, else a group named after the hint element
    // (groups shown), else the system group.
    void DropUsers(const std::vector<TUserElement *> &aUsers, TBaseElement *aHintElement, TBaseContact *aTarget);

private:
    void FillSet(TBaseContact *aContact, TDragBaseObj &aSet) const;

    TContactTree *FView;
    TExActionList *FActionList = nullptr;
};
