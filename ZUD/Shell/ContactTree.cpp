/*
 * Shows the contact list as a tree of groups and users, and a second, checkable tree of the same
 * contacts for filtering. Each row of the main tree holds a contact pointer and the contact holds
 * its row in VNode, so both sides have to change together. User rows under a group are made late:
 * the tree first gets a count, and the group's rows are filled in when one of them is needed. Rows
 * asked for during an update wait in a queue that is emptied when the outermost update ends.
 * Sorting first ranks the users, then lets the tree compare the ranks. The filter tree instead
 * rebuilds its rows as a whole and carries the ticks across.
 */
#include "ZUD/Shell/ContactTree.h"

#include "SDK/Controls/ControlColors.h"
#include "SDK/TextEncoding.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UserPresence.h"
#include "ZUD/Shell/ContactTreeLooks.h"
#include "ZUD/Shell/Informers.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace ctlooks = contacttreelooks;

namespace {

// Reads the row's pointer and nothing more, so a user row that is counted but not filled in gives
// null. Code that runs while the tree sorts, frees or initialises rows uses this one; NodeContact
// may create rows.
TBaseContact *ContactOfNode(const TBaseVirtualTree *aTree, PVirtualNode aNode)
{
    if (!aNode || !aTree)
        return nullptr;
    auto **data = static_cast<TBaseContact **>(aTree->GetNodeData(aNode));
    return data ? *data : nullptr;
}

// The name a user's row shows: the catalogue's, else his rename text, else his id.
QString ContactRowName(const TBaseUser *aUser)
{
    QString name = aUser->DisplayName();
    if (name.isEmpty())
        name = aUser->ElName().isEmpty() ? QString::number(aUser->ID()) : aUser->ElName();
    // The characters kept as escapes ("[\u2116/]") show as themselves.
    DecodeUnicodeEscapes(name);
    return name;
}

// Users with one of these statuses go after all others when the list sorts by status; RankUsers
// turns the answer into the first part of the sort key.
bool IsOfflineLikeStatus(TUserStatus aStatus)
{
    return aStatus == usWantAsk || aStatus == usOffline || aStatus == usDndOffline;
}

} // namespace

TContactTree::TContactTree(TBaseContactList *aList, TExVSTree *aTree, bool aFollowTray)
    : FList(aList), FTree(aTree), FImages(GetVGPImageContainer())
{
    // The timer is only set up here. ContactRepaint starts it when a fade begins and AnimateTick
    // stops it when no fade is left.
    FAnimateTimer.setInterval(ctlooks::AnimateIntervalMs);
    QObject::connect(&FAnimateTimer, &QTimer::timeout, [this] { AnimateTick(); });
    SetUpTree();
    BindRowEvents();
    BindPaintEvents();
    BindEditEvents();
    // Comes last because attaching creates rows, and the tree needs its data size and its handlers
    // by then.
    Attach(aFollowTray);
}

// The tree's columns and options: a group's folder picture is its expander.
void TContactTree::SetUpTree()
{
    // The room for one contact pointer per row; it has to be set before the first row is added,
    // since AddRow and BindGroupRows write straight into it.
    FTree->SetNodeDataSize(sizeof(TBaseContact *));
    FTree->SetImages(FImages->getImageList(ctlooks::ImageSize));
    FTree->SetDefaultNodeHeight(ctlooks::RowHeight);
    while (FTree->Header().Columns().Count() < 2)
        FTree->Header().Columns().Add();
    FTree->Header().SetAutoSizeIndex(0);
    FTree->Header().Columns().Items(1)->SetWidth(52);
    FTree->Header().SetOptions(FTree->Header().Options() | hoAutoResize);
    FTree->SetOwnAutoResize(true);
    // The group's folder picture is its expander: no buttons or lines.
    FTree->TreeOptions().SetPaintOptions(FTree->TreeOptions().PaintOptions() & ~(toShowButtons | toShowRoot | toShowTreeLines));
    // The order rests on SortRank, which is valid only after RankUsers. An automatic sort would
    // compare ranks that are not set yet, so sorting is left to Resort.
    FTree->TreeOptions().SetAutoOptions(FTree->TreeOptions().AutoOptions() & ~toAutoSort);
    FTree->TreeOptions().SetSelectionOptions(FTree->TreeOptions().SelectionOptions() | toFullRowSelect | toRightClickSelect);
    FTree->TreeOptions().SetMiscOptions(FTree->TreeOptions().MiscOptions() | toEditable);
    FTree->SetEmptyCaption(QStringLiteral("Контактов нет"));
    FTree->SetEmptyLinkCaption(QStringLiteral("Поиск контактов"));
    FTree->SetHideEmptyCaption(true);
}

// Rows: their contacts, text, pictures and order.
void TContactTree::BindRowEvents()
{
    // The group leaves the bound set with its row, so a later row of the same group is counted and
    // filled afresh. The VNode test protects a contact that has already been unlinked or given
    // another row: only the row it still points to may make it forget.
    FTree->OnFreeNode = [this](TBaseVirtualTree *, PVirtualNode aNode) {
        TBaseContact *c = ContactOfNode(FTree, aNode);
        if (auto *g = dynamic_cast<TBaseGroup *>(c))
            FBoundGroups.erase(g);
        if (c && c->VNode == aNode)
            c->ForgetNode();
    };
    // A group's user rows: counted when the group's row first opens, filled in when the
    // first of them is needed.
    FTree->OnInitChildren = [this](TBaseVirtualTree *, PVirtualNode aNode, Cardinal &aCount) {
        // A bound group is left out because its rows exist and AddRow adds further ones singly;
        // only a group whose rows were never filled gets a count.
        auto *g = dynamic_cast<TBaseGroup *>(ContactOfNode(FTree, aNode));
        if (g && g->VNode == aNode && !RowsBound(g))
            aCount = ShownUserCountOf(g);
    };
    FTree->OnInitNode = [this](TBaseVirtualTree *, PVirtualNode aParent, PVirtualNode aNode, TVirtualNodeInitStates &) {
        // A row that AddRow or BindGroupRows has made already carries its contact and needs
        // nothing. Otherwise one empty row is enough to fill in all of its siblings, because they
        // are handed out in rank order.
        if (!aParent || ContactOfNode(FTree, aNode))
            return;
        if (auto *g = dynamic_cast<TBaseGroup *>(ContactOfNode(FTree, aParent)); g && g->VNode == aParent)
            BindGroupRows(g);
    };
    FTree->OnGetText = [this](TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex aColumn, TVSTTextType aType, QString &aText) {
        aText.clear();
        TBaseContact *c = NodeContact(aNode);
        if (!c || aType != ttNormal)
            return;
        if (auto *g = dynamic_cast<TBaseGroup *>(c)) {
            if (aColumn <= 0) {
                aText = g->ElName();
                DecodeUnicodeEscapes(aText);
            }
            else if (aColumn == 1 && FList->ShowCountInGroup())
                aText = QStringLiteral("(%1,%2)").arg(g->OnlineUserCount()).arg(g->UserCount());
        } else if (auto *u = dynamic_cast<TBaseUser *>(c); u && aColumn <= 0) {
            aText = ContactRowName(u);
        }
    };
    FTree->OnGetImageIndex = [this](TBaseVirtualTree *, PVirtualNode aNode, TVTImageKind aKind, TColumnIndex aColumn, bool &,
                                    Integer &aIndex) {
        if (aColumn > 0 || (aKind != ikNormal && aKind != ikSelected))
            return;
        TBaseContact *c = NodeContact(aNode);
        if (auto *g = dynamic_cast<TBaseGroup *>(c))
            aIndex = FImages->getImageIndex(QString::fromLatin1(g->Expanded() ? ctlooks::GroupExpandedImage() : ctlooks::GroupCollapsedImage()));
        else if (auto *u = dynamic_cast<TBaseUser *>(c))
            // A notification picture of the shared resource images is painted over the cell.
            aIndex = BlinkFromResources(u) ? u->ImageIndex() : DisplayedImageIndex(u);
    };
    FTree->OnCompareNodes = [this](TBaseVirtualTree *, PVirtualNode aA, PVirtualNode aB, TColumnIndex, Integer &aResult) {
        // The raw lookup keeps the sort from creating rows while it moves them; rows not filled in
        // compare as equal.
        const TBaseContact *a = ContactOfNode(FTree, aA);
        const TBaseContact *b = ContactOfNode(FTree, aB);
        if (!a || !b) {
            aResult = 0;
            return;
        }
        if (a->IsGroup() || b->IsGroup()) {
            if (!a->IsGroup() || !b->IsGroup()) {
                aResult = a->IsGroup() ? -1 : 1;
                return;
            }
            // INT_MAX puts the unknown-contacts group behind the others wherever the list keeps
            // it: at index 0 it still compares as greater than a group at index 7.
            const int ia = a->ID() == CONTACT_GROUP_OTHERS ? INT_MAX : FList->GroupIndex(static_cast<const TBaseGroup *>(a));
            const int ib = b->ID() == CONTACT_GROUP_OTHERS ? INT_MAX : FList->GroupIndex(static_cast<const TBaseGroup *>(b));
            aResult = ia < ib ? -1 : ia > ib ? 1 : 0;
            return;
        }
        // Ranks are comparable only between users ranked in the same RankUsers call, so Resort
        // ranks before it sorts.
        aResult = a->SortRank < b->SortRank ? -1 : a->SortRank > b->SortRank ? 1 : 0;
    };
}

// A row's background, font and what is painted over its cell.
void TContactTree::BindPaintEvents()
{
    FTree->OnBeforeItemErase = [this](TBaseVirtualTree *, TCanvas &, PVirtualNode aNode, const TRect &, TColor &aColor,
                                      TItemEraseAction &aAction) {
        if (TBaseContact *c = NodeContact(aNode)) {
            aColor = RowBackground(c);
            aAction = eaColor;
        }
    };
    FTree->OnPaintText = [this](TBaseVirtualTree *, TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex aColumn, TVSTTextType) {
        TBaseContact *c = NodeContact(aNode);
        if (aColumn == 1) {
            aCanvas.Font().SetStyle(0);
            aCanvas.Font().SetColor(ctlooks::CountText);
            return;
        }
        const bool selected = FTree->Selected(aNode);
        if (auto *g = dynamic_cast<TBaseGroup *>(c)) {
            aCanvas.Font().SetStyle(g->FontStyles());
            // Black counts as no colour of the group's own and leaves the font as the tree set it.
            // Another colour is adjusted on a selected row to stand out from the selection, whose
            // background depends on whether the tree has the focus.
            if (g->FontColor() != clBlack) {
                TColor color = g->FontColor();
                if (selected)
                    color = GetContrastColor(FTree->Focused() ? clHighlight : clBtnFace, color);
                aCanvas.Font().SetColor(color);
            }
        } else if (auto *u = dynamic_cast<TBaseUser *>(c); u && !(selected && aNode == FTree->FocusedNode())) {
            // The row that is both selected and focused does not come here and keeps the tree's
            // own text colour. Without a catalogue or an element the user is painted as an
            // ordinary one.
            TCatalogUsers *users = FList->CatalogUsers();
            const TUserElement *e = u->Element();
            const bool stranger = users && e && users->IsUserInUnknownNoPartnerNoCommonOrgsWithCurr(e);
            aCanvas.Font().SetColor(stranger ? ctlooks::StrangerText : ctlooks::UserText);
        }
    };
    FTree->OnAfterCellPaint = [this](TBaseVirtualTree *, TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex aColumn,
                                     const TRect &aCellRect) {
        if (aColumn > 0)
            return;
        auto *u = dynamic_cast<TBaseUser *>(NodeContact(aNode));
        if (!u)
            return;
        // The picture's place is worked out backwards from the text: it ends one spacing left of
        // it and is centred in the cell's height. The spacing scales with the display, so 2 pixels
        // at 96 PPI become 3 at 144.
        const TRect text = FTree->GetDisplayRect(aNode, 0, true);
        const Integer imageSize = MulDiv(ctlooks::ImageSize, FTree->CurrentPPI(), 96);
        const Integer imageSpacing = MulDiv(2, FTree->CurrentPPI(), 96);
        const Integer imageTop = (aCellRect.Top + aCellRect.Bottom - imageSize) / 2;
        const TRect imageRect = Rect(text.Left - imageSpacing - imageSize, imageTop, text.Left - imageSpacing, imageTop + imageSize);
        if (BlinkFromResources(u)) {
            if (auto *shared = dynamic_cast<TImageListExStretch *>(GetResourceImageList16(ctlooks::ImageSize))) {
                // The tree has already painted the user's usual picture here, so the background is
                // laid over it before the notification picture is drawn.
                aCanvas.Brush().SetColor(RowBackground(u));
                aCanvas.FillRect(imageRect);
                shared->_DrawIn(aCanvas, imageRect, u->BlinkIndex(), true, 255);
            }
        }
        // The new image fades in over the old one.
        if (u->AnimatePosition() > 0 && u->ImageIndex() >= 0 && u->LastImageIndex() >= 0 &&
            !(FList->Blinking() && u->BlinkIndex() >= 0)) {
            try {
                const TRect image = imageRect;
                aCanvas.Brush().SetColor(RowBackground(u));
                aCanvas.FillRect(image);
                // Halfway through an even number of steps this gives 127, so the old picture is
                // drawn at 128 and the new one at 127. AnimateTick returns the position to 0 when
                // it reaches AnimateSteps, which keeps the value within a byte.
                const Byte alpha = static_cast<Byte>(255 * u->AnimatePosition() / ctlooks::AnimateSteps);
                if (auto *list = FImages->getImageList(ctlooks::ImageSize)) {
                    list->_DrawIn(aCanvas, image, u->LastImageIndex(), true, static_cast<Byte>(255 - alpha));
                    list->_DrawIn(aCanvas, image, u->ImageIndex(), true, alpha);
                }
            } catch (...) {
                // Ends the fade, so that the next paint does not run into the same failure and the
                // exception does not leave the paint handler.
                u->SetAnimatePosition(0);
            }
        }
        // An unsent draft underlines the name.
        TCatalogUsers *users = FList->CatalogUsers();
        const TUserElement *e = u->Element();
        if (users && e && users->hasDraftMessage(e) && !(aNode == FTree->FocusedNode() && FTree->Selected(aNode))) {
            // The line lies a little below the middle of the text: in a cell from 0 to 22 it is
            // drawn at 22 * 8 / 11 + 1 = 17.
            const Integer y = aCellRect.Top + (aCellRect.Bottom - aCellRect.Top) * 8 / 11 + 1;
            aCanvas.Pen().SetColor(ctlooks::DraftLine);
            aCanvas.MoveTo(text.Left, y);
            aCanvas.LineTo(text.Right, y);
        }
    };
}

// Clicks, renames, opening groups and moving rows.
void TContactTree::BindEditEvents()
{
    FTree->OnNodeClick = [this](TBaseVirtualTree *, const THitInfo &aHit) {
        if (dynamic_cast<TBaseGroup *>(NodeContact(aHit.HitNode)) && (aHit.HitPositions & hiOnNormalIcon))
            FTree->ToggleNode(aHit.HitNode);
    };
    FTree->OnEditing = [this](TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex, bool &aAllowed) {
        TBaseContact *c = NodeContact(aNode);
        // The unknown-contacts folder may not be renamed: CanDrop, too, recognises it by this
        // name.
        aAllowed = c && !(dynamic_cast<TBaseGroup *>(c) && c->ElName() == UnknownContactsGroupName());
    };
    FTree->OnNewText = [this](TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex, const QString &aText) {
        if (TBaseContact *c = NodeContact(aNode)) {
            c->SetElName(aText);
            FTree->InvalidateNode(aNode);
        }
    };
    // Opening and closing a row by hand is written back to the group here and in OnCollapsed;
    // ContactRepaint carries the state the other way, from the group to the row.
    FTree->OnExpanded = [this](TBaseVirtualTree *, PVirtualNode aNode) {
        if (auto *g = dynamic_cast<TBaseGroup *>(NodeContact(aNode)))
            g->SetExpanded(true);
    };
    FTree->OnCollapsed = [this](TBaseVirtualTree *, PVirtualNode aNode) {
        if (auto *g = dynamic_cast<TBaseGroup *>(NodeContact(aNode)))
            g->SetExpanded(false);
    };
    FTree->OnDragAllowed = [this](TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex, bool &aAllowed) {
        aAllowed = NodeContact(aNode) != nullptr;
    };
    FTree->OnDragOver = [this](TBaseVirtualTree *, TComponent *, TShiftState, TDragState, const TPoint &, TDropMode, Integer &,
                               bool &aAccept) {
        // The dragged contact is taken from the focus, not from the source argument, and the
        // target from the tree's drop row. Drop repeats the same check before it changes anything.
        aAccept = CanDrop(FocusedObject(), NodeContact(FTree->DropTargetNode()));
    };
    FTree->OnDragDrop = [this](TBaseVirtualTree *, TComponent *, TShiftState, const TPoint &, Integer &, TDropMode) {
        Drop(FocusedObject(), NodeContact(FTree->DropTargetNode()));
    };
}

// The list's messages and blinks, and the rows of what the list holds already.
void TContactTree::Attach(bool aFollowTray)
{
    FKytEvents = std::make_unique<TKYTEvents>(nullptr);
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent(FLifetime, this, &TContactTree::OnKYTMessage));
    // Without the tray's blinking there are no informers: no hook is installed, OnUsrBlink does
    // nothing and the destructor has nothing to release.
    FInformers = aFollowTray ? AcquireInformers() : nullptr;
    if (FInformers)
        FInformersHook = InstallHook(FInformers->OnUsrBlink, TNotifyEvent(FLifetime, this, &TContactTree::OnUsrBlink));

    FList->SetView(this);
    // Whatever the list holds already gets its rows.
    BeginUpdate();
    // Clears row links the contacts may still hold from another view. A contact with a VNode
    // counts as shown and would get no row in this tree.
    for (int i = 0; i < FList->GroupsCount(); ++i)
        FList->GetGroupByIndex(i)->ForgetNode();
    for (const auto &u : FList->Users())
        u->ForgetNode();
    for (int i = 0; i < FList->GroupsCount(); ++i)
        FList->GetGroupByIndex(i)->Invalidate();
    for (const auto &u : FList->Users()) {
        u->RefreshImage();
        u->Invalidate();
    }
    // The rows queued since BeginUpdate are made here, groups before users; the order on screen is
    // settled by the Resort that follows.
    EndUpdate();
    Resort();
}

TContactTree::~TContactTree()
{
    // The sources of calls are silenced first: the timer, the messages, then the hook, which has
    // to go before the informers it hangs on are released. Only after that are the rows taken
    // apart.
    FAnimateTimer.stop();
    FKytEvents.reset();
    if (FInformers) {
        FInformersHook.Reset();
        ReleaseInformers();
    }
    // Another view may have taken the list over meanwhile; its registration must stay.
    if (FList->View() == this)
        FList->SetView(nullptr);
    // The list's contacts outlive this view. A contact left with an index of 0 or more would look
    // queued, and a later view would not queue it again.
    for (TBaseContact *c : FPendingRows)
        if (c)
            c->ViewPendingIndex = -1;
    FPendingRows.clear();
    // With the handler gone, Clear does not reach back into the contacts for each row; their links
    // are reset in the loop below instead.
    FTree->OnFreeNode = nullptr;
    FTree->Clear();
    for (int i = 0; i < FList->GroupsCount(); ++i) {
        TBaseGroup *g = FList->GetGroupByIndex(i);
        g->VNode = nullptr;
        for (TBaseUser *u : g->UserList())
            u->VNode = nullptr;
    }
}

TBaseContact *TContactTree::GetNodeObject(PVirtualNode aNode) const
{
    return NodeContact(aNode);
}

TBaseContact *TContactTree::FocusedObject() const
{
    return NodeContact(FTree->FocusedNode());
}

// Null stands for the top level, and also for a user whose group has no row yet. AddRow then
// places the user at the top, and moves him below the group once the group's row is made.
PVirtualNode TContactTree::ParentNodeOf(TBaseContact *aContact) const
{
    TBaseGroup *g = aContact->Parent();
    if (!g || !g->VNode)
        return nullptr;
    // With groups hidden only the unknown-contacts folder keeps its users below it.
    if (!FList->ShowGroups() && g->ID() != CONTACT_GROUP_OTHERS)
        return nullptr;
    return static_cast<PVirtualNode>(g->VNode);
}

void TContactTree::ContactVisibilityChanged(TBaseContact *aContact)
{
    // Has to precede the change: rows that are counted but empty are matched to users by position,
    // so they are filled in before one user comes or goes.
    SettleGroupRows(aContact);
    if (!aContact->Visible()) {
        if (aContact->VNode) {
            PVirtualNode node = static_cast<PVirtualNode>(aContact->VNode);
            // The link is cut before the row is deleted, so OnFreeNode finds that the contact no
            // longer points to this row and leaves it alone. A hidden contact that still waits in
            // the queue is passed over later, when AddRow tests Visible again.
            aContact->VNode = nullptr;
            FTree->DeleteNode(node);
        }
        return;
    }
    if (aContact->VNode)
        return;
    if (FUpdateDepth > 0) {
        // The index marks the contact as queued, so it enters once however often it changes during
        // the update, and it lets ForgetPending find the place without a search.
        if (aContact->ViewPendingIndex < 0) {
            aContact->ViewPendingIndex = static_cast<Integer>(FPendingRows.size());
            FPendingRows.push_back(aContact);
        }
        return;
    }
    AddRow(aContact);
}

// Makes one row, or leaves it to the group. A user whose group has no rows yet only marks the
// group as having children; if the group's rows are counted, they are all filled in at once;
// otherwise a row is appended, and Resort puts it in order. Calling it for a contact that has a
// row or is hidden does nothing.
void TContactTree::AddRow(TBaseContact *aContact)
{
    if (aContact->VNode || !aContact->Visible())
        return;
    PVirtualNode parent = ParentNodeOf(aContact);
    if (parent && !aContact->IsGroup() && !RowsBound(aContact->Parent())) {
        TBaseGroup *g = aContact->Parent();
        if (FTree->ChildCount(parent) > 0) {
            // Counted already: make the group's rows, this one among them.
            BindGroupRows(g);
            if (aContact->VNode)
                return;
        } else {
            // Nothing made below the group yet: it is counted when it opens.
            if (!FTree->HasChildren(parent))
                FTree->SetHasChildren(parent, true);
            // Opening the row makes the tree ask OnInitChildren for the count. This contact is
            // visible already, so it is counted and needs no row of its own.
            if (FTree->Expanded(parent) != g->Expanded())
                FTree->SetExpanded(parent, g->Expanded());
            return;
        }
    }
    PVirtualNode node = FTree->AddChild(parent);
    *static_cast<TBaseContact **>(FTree->GetNodeData(node)) = aContact;
    aContact->VNode = node;
    // A folder can open only once it holds a row.
    if (parent && aContact->Parent() && FTree->Expanded(parent) != aContact->Parent()->Expanded())
        FTree->SetExpanded(parent, aContact->Parent()->Expanded());
    if (aContact->IsGroup()) {
        auto *g = static_cast<TBaseGroup *>(aContact);
        // Users shown before their group was (at the top level) get their rows below it
        // when it opens.
        for (TBaseUser *u : g->UserList())
            if (u->VNode && ParentNodeOf(u) == node) {
                PVirtualNode old = static_cast<PVirtualNode>(u->VNode);
                u->VNode = nullptr;
                FTree->DeleteNode(old);
            }
        // Set even for a group with no shown users, so that the tree asks for the count when the
        // group opens.
        FTree->SetHasChildren(node, true);
        FTree->SetExpanded(node, g->Expanded());
    }
}

// Must apply the same test as ShownUsersOf: this gives the number of rows the tree makes, the
// other the users put into them. Counting apart from that saves building a list for a group that
// is merely opened.
Cardinal TContactTree::ShownUserCountOf(TBaseGroup *aGroup) const
{
    PVirtualNode node = static_cast<PVirtualNode>(aGroup->VNode);
    if (!node)
        return 0;
    Cardinal count = 0;
    for (TBaseUser *u : aGroup->UserList())
        if (u->Visible() && ParentNodeOf(u) == node)
            ++count;
    return count;
}

std::vector<TBaseUser *> TContactTree::ShownUsersOf(TBaseGroup *aGroup) const
{
    std::vector<TBaseUser *> users;
    PVirtualNode node = static_cast<PVirtualNode>(aGroup->VNode);
    if (!node)
        return users;
    users.reserve(aGroup->UserList().size());
    for (TBaseUser *u : aGroup->UserList())
        if (u->Visible() && ParentNodeOf(u) == node)
            users.push_back(u);
    return users;
}

void TContactTree::BindGroupRows(TBaseGroup *aGroup)
{
    PVirtualNode node = static_cast<PVirtualNode>(aGroup->VNode);
    if (!node || RowsBound(aGroup))
        return;
    // Marked before the tree is touched. The calls below can lead back here through OnInitNode or
    // NodeContact, and the guard above then returns at once instead of filling the rows twice.
    FBoundGroups.insert(aGroup);
    std::vector<TBaseUser *> users = ShownUsersOf(aGroup);
    // The users are put into the rows in rank order, so the new rows need no sort afterwards.
    RankUsers(users);
    FTree->BeginUpdate();
    try {
        for (TBaseUser *u : users) {
            // A user who gets his row here must leave the queue, and a row he has elsewhere goes
            // before the child count is compared, since it could be one of the children counted.
            ForgetPending(u);
            if (PVirtualNode old = static_cast<PVirtualNode>(u->VNode)) {
                u->VNode = nullptr;
                FTree->DeleteNode(old);
            }
        }
        // The count taken when the group opened may be out of date by now.
        if (FTree->ChildCount(node) != users.size())
            FTree->SetChildCount(node, static_cast<Cardinal>(users.size()));
        // The child count now equals the number of users, so the walk along the siblings has a row
        // for each of them.
        PVirtualNode row = node->FirstChild;
        for (TBaseUser *u : users) {
            *static_cast<TBaseContact **>(FTree->GetNodeData(row)) = u;
            u->VNode = row;
            row = row->NextSibling;
        }
        if (!users.empty() && FTree->Expanded(node) != aGroup->Expanded())
            FTree->SetExpanded(node, aGroup->Expanded());
    } catch (...) {
        FTree->EndUpdate();
        throw;
    }
    FTree->EndUpdate();
}

// Fills in a user's group if its rows are counted but still empty. It is called before a user is
// shown, hidden, removed, edited or passes on the focus. A group that has not been counted is left
// alone, as its count will be taken from the then current state.
void TContactTree::SettleGroupRows(TBaseContact *aContact)
{
    if (!aContact || aContact->IsGroup())
        return;
    TBaseGroup *g = aContact->Parent();
    PVirtualNode node = g ? static_cast<PVirtualNode>(g->VNode) : nullptr;
    if (node && !RowsBound(g) && ParentNodeOf(aContact) == node && FTree->ChildCount(node) > 0)
        BindGroupRows(g);
}

// The lookup for callers that need a real answer: on an empty row it first has the whole group
// filled in and then reads again. To the caller this is only a read, hence the const method with
// the cast inside.
TBaseContact *TContactTree::NodeContact(PVirtualNode aNode) const
{
    TBaseContact *c = ContactOfNode(FTree, aNode);
    if (!c && aNode && aNode->Parent && aNode->Parent != FTree->RootNode()) {
        // A user row counted but not filled in yet: its group's rows are made now.
        if (auto *g = dynamic_cast<TBaseGroup *>(ContactOfNode(FTree, aNode->Parent)); g && g->VNode == aNode->Parent)
            const_cast<TContactTree *>(this)->BindGroupRows(g);
        c = ContactOfNode(FTree, aNode);
    }
    return c;
}

void TContactTree::ForgetPending(TBaseContact *aContact)
{
    if (aContact->ViewPendingIndex < 0)
        return;
    const auto at = static_cast<size_t>(aContact->ViewPendingIndex);
    // The place is blanked, not erased, so that the indexes held by the contacts behind it stay
    // right. The comparison matters during a flush, when the queue has been swapped out and the
    // index no longer points into it.
    if (at < FPendingRows.size() && FPendingRows[at] == aContact)
        FPendingRows[at] = nullptr;
    aContact->ViewPendingIndex = -1;
}

void TContactTree::FlushPendingRows()
{
    if (FPendingRows.empty())
        return;
    std::vector<TBaseContact *> pending;
    // The queue is taken over whole, so contacts queued from here on start a new one. From now on
    // ViewPendingIndex serves only as a mark that a contact still waits; its value no longer
    // matches a position.
    pending.swap(FPendingRows);
    std::erase(pending, nullptr);
    // Groups in the list's order. A group row made here counts its shown users itself:
    // their rows wait until the tree needs them.
    std::unordered_set<const TBaseGroup *> madeNow;
    for (int i = 0; i < FList->GroupsCount(); ++i)
        if (TBaseGroup *g = FList->GetGroupByIndex(i); g->ViewPendingIndex >= 0) {
            g->ViewPendingIndex = -1;
            AddRow(g);
            if (g->VNode)
                madeNow.insert(g);
        }
    bool usersWait = false;
    // Users come group by group: the group's answer is kept while it does not change.
    const TBaseGroup *lastGroup = nullptr;
    bool lastMadeNow = false;
    for (TBaseContact *c : pending) {
        if (c->ViewPendingIndex < 0 || c->IsGroup())
            continue;
        if (c->Parent() != lastGroup || !lastGroup) {
            lastGroup = c->Parent();
            // True when the user belongs below a group row made a moment ago. If a new group
            // brings 300 users, they only lose their mark here, and the group counts them when it
            // opens.
            lastMadeNow = lastGroup && madeNow.count(lastGroup) && ParentNodeOf(c);
        }
        if (lastMadeNow)
            c->ViewPendingIndex = -1;
        else
            usersWait = true;
    }
    // The others in their rank, so that the sort that follows finds them in place.
    if (usersWait) {
        RankUsers();
        for (TBaseUser *u : FRankedUsers)
            if (u->ViewPendingIndex >= 0) {
                u->ViewPendingIndex = -1;
                AddRow(u);
            }
    }
    // Whatever else waited (nothing in the usual case) in the order it came.
    for (TBaseContact *c : pending) {
        if (c->ViewPendingIndex < 0)
            continue;
        // The mark is cleared before the row is made, so a contact already dealt with above or
        // within AddRow is not taken twice.
        c->ViewPendingIndex = -1;
        AddRow(c);
    }
}

void TContactTree::ContactRepaint(TBaseContact *aContact)
{
    if (aContact->AnimatePosition() > 0 && !FAnimateTimer.isActive())
        FAnimateTimer.start();
    if (auto *g = dynamic_cast<TBaseGroup *>(aContact); g && g->VNode)
        FTree->SetExpanded(static_cast<PVirtualNode>(g->VNode), g->Expanded());
    if (aContact->VNode)
        FTree->InvalidateNode(static_cast<PVirtualNode>(aContact->VNode));
}

// Must run while the contact still exists and knows its group. It leaves the queue first, which
// would otherwise keep a pointer to a contact that is gone; then the group's empty rows are filled
// in, so that the right one can be deleted.
void TContactTree::ContactRemoved(TBaseContact *aContact)
{
    ForgetPending(aContact);
    SettleGroupRows(aContact);
    if (!aContact->VNode)
        return;
    PVirtualNode node = static_cast<PVirtualNode>(aContact->VNode);
    aContact->VNode = nullptr;
    FTree->DeleteNode(node);
}

namespace {

// A user's place in the order: the first twelve UTF-16 units of his folded shown name
// packed into integers, so that most comparisons never touch the strings; a name longer
// than that keeps its folded text for the ties.
struct TContactSortKey
{
    // Four UTF-16 units to an integer, the first in the highest bits. Unused places stay 0 and so
    // sort before any other character.
    std::array<quint64, 3> Prefix{};
    quint32 Length = 0;
    bool Offline = false;
    quint32 LongName = 0; // 1 + index into the long names, 0: none
    TBaseUser *User = nullptr;
};

// Has to stay four times the size of Prefix; with a larger value PackSortPrefix would write past
// the array.
constexpr qsizetype kSortPrefixUnits = 12;

// Adds the units with OR, so the key's prefix must still be zero. For "ab" the first integer
// becomes 0x0061006200000000; the sixth unit goes into the second integer, shifted by 32.
// Comparing the integers therefore gives the same order as comparing unit by unit.
void PackSortPrefix(TContactSortKey &aKey, const char16_t *aUnits, qsizetype aCount)
{
    const qsizetype n = std::min(aCount, kSortPrefixUnits);
    for (qsizetype i = 0; i < n; ++i)
        aKey.Prefix[static_cast<size_t>(i / 4)] |= static_cast<quint64>(aUnits[i]) << (48 - 16 * (i % 4));
    // The full length, not the packed part: ContactSortKeyLess needs it to tell a name of exactly
    // twelve units from a longer one that begins the same.
    aKey.Length = static_cast<quint32>(aCount);
}

bool ContactSortKeyLess(const TContactSortKey &aA, const TContactSortKey &aB, const std::vector<QString> &aLongNames)
{
    if (aA.Offline != aB.Offline)
        return !aA.Offline;
    for (size_t i = 0; i < aA.Prefix.size(); ++i)
        if (aA.Prefix[i] != aB.Prefix[i])
            return aA.Prefix[i] < aB.Prefix[i];
    // Equal prefixes: a name that fits in the prefix is a prefix of the other name.
    if (aA.Length <= kSortPrefixUnits || aB.Length <= kSortPrefixUnits)
        return aA.Length < aB.Length;
    // Reached only when both names exceed twelve units and agree in those twelve. LongName counts
    // from 1, so 1 means the first entry.
    return aLongNames[aA.LongName - 1] < aLongNames[aB.LongName - 1];
}

} // namespace

void TContactTree::RankUsers()
{
    FRankedUsers.clear();
    FRankedUsers.reserve(FList->Users().size());
    for (const auto &u : FList->Users())
        FRankedUsers.push_back(u.get());
    RankUsers(FRankedUsers);
}

// Sorts the given users and numbers them from 1 in SortRank. Name and status are read once per
// user into a key. The numbers hold only within this call: ranking one group overwrites what a
// ranking of the whole list gave its users.
void TContactTree::RankUsers(std::vector<TBaseUser *> &aUsers)
{
    const bool byStatus = FList->AllowSortContactsByStatus();
    std::vector<TContactSortKey> keys;
    std::vector<QString> longNames;
    keys.reserve(aUsers.size());
    for (TBaseUser *u : aUsers) {
        TContactSortKey key;
        key.User = u;
        // Stays false for everyone when the list does not sort by status, and the names alone then
        // decide.
        key.Offline = byStatus && IsOfflineLikeStatus(u->GetUserStatus());
        QString name = u->DisplayName();
        if (name.isEmpty())
            name = u->ElName();
        if (name.isEmpty()) {
            // The id shown as the name: its digits need no folding.
            char16_t digits[16];
            // The digits come out last first and are turned round below: 205 is collected as 5, 0,
            // 2. They are compared as text, so 10 goes before 9.
            qsizetype n = 0;
            const qint64 id = u->ID();
            quint64 rest = static_cast<quint64>(id < 0 ? -id : id);
            do {
                digits[n++] = static_cast<char16_t>(u'0' + rest % 10);
                rest /= 10;
            } while (rest);
            if (id < 0)
                digits[n++] = u'-';
            std::reverse(digits, digits + n);
            PackSortPrefix(key, digits, n);
        } else {
            // Folding makes the order ignore case; what remains is compared by UTF-16 value, not
            // by the rules of a language.
            const QString folded = name.toCaseFolded();
            PackSortPrefix(key, reinterpret_cast<const char16_t *>(folded.constData()), folded.size());
            if (folded.size() > kSortPrefixUnits) {
                longNames.push_back(folded);
                key.LongName = static_cast<quint32>(longNames.size());
            }
        }
        keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end(),
              [&longNames](const TContactSortKey &aA, const TContactSortKey &aB) { return ContactSortKeyLess(aA, aB, longNames); });
    Integer rank = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        keys[i].User->SortRank = ++rank;
        aUsers[i] = keys[i].User;
    }
}

// Makes the waiting rows, then sorts the top level and each group whose rows are filled in. The
// other groups need nothing, since BindGroupRows ranks their users when it makes the rows.
void TContactTree::Resort()
{
    FlushPendingRows();
    // Rows are not moved under an open name editor. The waiting rows have been made by now; their
    // order is settled by a later call.
    if (FTree->IsEditing())
        return;
    // Names and statuses are read once per sort, not once per comparison; only rows that
    // exist are ranked and sorted (a group ranks its users when it makes their rows).
    bool usersAtTop = false;
    // One user at the top level, as when groups are hidden, calls for ranking the whole list.
    // Those ranks also order the users inside any group, so the groups are not ranked again below.
    for (PVirtualNode n = FTree->RootNode()->FirstChild; n && !usersAtTop; n = n->NextSibling)
        if (const TBaseContact *c = ContactOfNode(FTree, n))
            usersAtTop = !c->IsGroup();
    std::vector<TBaseUser *> users;
    if (usersAtTop)
        RankUsers();
    FTree->Sort(nullptr, 0, sdAscending, false);
    for (int i = 0; i < FList->GroupsCount(); ++i) {
        TBaseGroup *g = FList->GetGroupByIndex(i);
        if (!g->VNode || !RowsBound(g))
            continue;
        if (!usersAtTop) {
            // A copy, because RankUsers reorders the vector it is given and the group's own list
            // must keep its order.
            users.assign(g->UserList().begin(), g->UserList().end());
            RankUsers(users);
        }
        FTree->Sort(static_cast<PVirtualNode>(g->VNode), 0, sdAscending, false);
    }
    FTree->Invalidate();
}

void TContactTree::BeginUpdate()
{
    ++FUpdateDepth;
    FTree->BeginUpdate();
}

void TContactTree::EndUpdate()
{
    // Only the outermost call empties the queue, with the depth already at 0. The tree's own
    // update is still open at that point, so the new rows do not repaint one by one. Nothing is
    // sorted here; a caller that needs the order calls Resort.
    if (FUpdateDepth > 0 && --FUpdateDepth == 0 && !FPendingRows.empty())
        FlushPendingRows();
    FTree->EndUpdate();
}

// Moves the focus off a row, while that row still exists. It tries the next sibling, the previous
// one, the row above and then the row below; for the only user of a group the row above is the
// group itself. If there is no other row, the focus is cleared.
void TContactTree::FocusNeighbour(TBaseContact *aContact)
{
    SettleGroupRows(aContact);
    PVirtualNode node = static_cast<PVirtualNode>(aContact->VNode);
    if (!node)
        return;
    PVirtualNode next = FTree->GetNextSibling(node);
    if (!next)
        next = FTree->GetPreviousSibling(node);
    if (!next)
        next = FTree->GetPrevious(node);
    if (!next)
        next = FTree->GetNext(node);
    FTree->SetFocusedNode(next);
    if (next)
        FTree->SetSelected(next, true);
}

// A name can be edited only on an existing row, so one is obtained first: from the queue, even in
// the middle of an update, or by filling in a group that was never opened. If the contact still
// has none, as when it is hidden, nothing happens.
void TContactTree::EditContact(TBaseContact *aContact)
{
    if (aContact->ViewPendingIndex >= 0)
        FlushPendingRows();
    SettleGroupRows(aContact);
    if (!aContact->VNode && aContact->Parent() && ParentNodeOf(aContact))
        BindGroupRows(aContact->Parent());
    PVirtualNode node = static_cast<PVirtualNode>(aContact->VNode);
    if (!node)
        return;
    FTree->ClearSelection();
    FTree->SetSelected(node, true);
    FTree->SetFocusedNode(node);
    FTree->EditNode(node, 0);
}

void TContactTree::SetEmptyCaptionVisible(bool aVisible)
{
    FTree->SetHideEmptyCaption(!aVisible);
}

// Typing goes before the rest, but only for a user who is online. After that comes the catalogue
// element's own picture, and the plain status picture serves users without an element.
Integer TContactTree::UserImageIndex(TBaseUser *aUser)
{
    const TBaseUser::TPresence presence = aUser->Presence();
    if (presence.Online() && presence.Typing)
        return FImages->getImageIndex(QString::fromLatin1(ctlooks::TypingImage()));
    if (presence.Element)
        return FImages->getImageIndex(presence.Element->GetRecourceForStatus(false));
    const auto status = static_cast<size_t>(presence.Status);
    // The cache grows on demand: status 5 on an empty cache makes six entries of -1. An index that
    // comes back negative is not kept as an answer and is looked up again next time.
    if (status >= FStatusImageIndex.size())
        FStatusImageIndex.resize(status + 1, -1);
    Integer &index = FStatusImageIndex[status];
    if (index < 0)
        index = FImages->getImageIndex(MakeStatusImageName(presence.Status, {}, false, false, udtDesktop, false));
    return index;
}

bool TContactTree::BlinkFromResources(const TBaseUser *aUser) const
{
    return FList->Blinking() && aUser->BlinkIndex() >= 0 && aUser->BlinkOverlaySource().isEmpty();
}

// While blinking, an overlay is joined to the status picture as one name, status, semicolon,
// overlay, and the image container is asked for that. Outside blinking, a running fade returns the
// old picture, over which OnAfterCellPaint draws the mixture.
Integer TContactTree::DisplayedImageIndex(const TBaseUser *aUser) const
{
    if (FList->Blinking() && aUser->BlinkIndex() >= 0) {
        if (aUser->BlinkOverlaySource().isEmpty())
            return aUser->BlinkIndex();
        const TUserElement *e = aUser->Element();
        const QString status = e ? e->GetRecourceForStatus(false)
                                 : MakeStatusImageName(aUser->GetUserStatus(), {}, false, false, udtDesktop, false);
        return FImages->getImageIndex(status + QLatin1Char(';') + aUser->BlinkOverlaySource());
    }
    if (aUser->AnimatePosition() > 0 && aUser->LastImageIndex() >= 0)
        return aUser->LastImageIndex();
    return aUser->ImageIndex();
}

// Moves every running fade on by one step and repaints the rows concerned. The flag keeps a tick
// that arrives during this one from advancing the fades twice.
void TContactTree::AnimateTick()
{
    if (FInTick)
        return;
    FInTick = true;
    bool running = false;
    FTree->BeginUpdate();
    try {
        // Finished fades are collected and handled after the loop, because Invalidate can take a
        // row away and should not do so while the users are being walked.
        std::vector<TBaseUser *> ended;
        for (const auto &u : FList->Users()) {
            if (u->AnimatePosition() <= 0)
                continue;
            u->SetAnimatePosition(u->AnimatePosition() + 1);
            if (u->AnimatePosition() < ctlooks::AnimateSteps) {
                running = true;
                if (u->VNode)
                    FTree->InvalidateNode(static_cast<PVirtualNode>(u->VNode));
            } else {
                u->SetAnimatePosition(0);
                ended.push_back(u.get());
            }
        }
        // A user hidden by going offline leaves once his fade has ended.
        for (TBaseUser *u : ended) {
            if (u->Visible() && !FList->IsContactVisible(u))
                u->Invalidate();
            else if (u->VNode)
                FTree->InvalidateNode(static_cast<PVirtualNode>(u->VNode));
        }
    } catch (...) {
        // Logged and not passed on, so that the tree's update is closed and the flag is cleared
        // below in any case.
        LogException(QStringLiteral("TContactTree.AnimateTick"), std::current_exception());
    }
    FTree->EndUpdate();
    if (!running)
        FAnimateTimer.stop();
    FInTick = false;
}

void TContactTree::SetBlinkPhase(bool aOn)
{
    FList->SetBlinking(aOn);
}

void TContactTree::OnUsrBlink(TComponent *)
{
    if (FInformers)
        SetBlinkPhase(FInformers->ShowBlinkNow());
}

void TContactTree::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    if (aMsg.Msg != RM_INFORMER_UPDATE)
        return;
    const auto *info = reinterpret_cast<const TInformerImgInfo *>(aMsg.LParam);
    // The message carries the user's id in WParam and a pointer to the picture's description in
    // LParam. The description is read here and the pointer is not kept. The current user's own row
    // does not blink.
    TBaseUser *u = FList->GetUserByID(static_cast<Cardinal>(aMsg.WParam));
    if (!u || u == FList->CurrUser() || !info)
        return;
    // An empty source marks the index as one of the shared resource images; BlinkFromResources and
    // DisplayedImageIndex read the two values together.
    u->SetBlinkOverlaySource(info->IsOverlay ? info->OverlayRes : QString());
    u->SetBlinkIndex(info->ImgIndex);
}

// The order of the tests decides: no contact gives htciNone, a group is split into its folder
// picture and the rest, a user into his state icon and the rest. aHitInfo is filled in even when
// no row was hit.
THitTestCmInfo TContactTree::GetHitTestCmInfo(const TPoint &aClientPoint, TBaseContact *&aObj, THitInfo &aHitInfo)
{
    aObj = nullptr;
    FTree->GetHitTestInfoAt(aClientPoint.X, aClientPoint.Y, true, aHitInfo);
    aObj = NodeContact(aHitInfo.HitNode);
    if (!aObj)
        return htciNone;
    if (dynamic_cast<TBaseGroup *>(aObj))
        return (aHitInfo.HitPositions & hiOnNormalIcon) ? htciGroupExpand : htciGroup;
    if (dynamic_cast<TBaseUser *>(aObj))
        return (aHitInfo.HitPositions & hiOnStateIcon) ? htciStatic : htciUser;
    return htciObject;
}

void TContactTree::ReinitTree()
{
    if (PVirtualNode n = FTree->FocusedNode())
        FTree->ReinitNode(n, false);
    Resort();
}

void TContactTree::OnSearchSelectElement(TBaseElement *aElement)
{
    try {
        auto *user = dynamic_cast<TUserElement *>(aElement);
        // Passed on even when the element is not a user: null then clears the earlier search
        // choice.
        FList->SetSearchSelEl(user);
        if (!user)
            return;
        TBaseUser *u = FList->GetUserByID(static_cast<Cardinal>(user->ElID()));
        if (!u || !u->Parent())
            return;
        u->Invalidate();
        // A user in a group that was never opened has no row to focus, so the group's rows are
        // made first.
        if (!u->VNode && ParentNodeOf(u))
            BindGroupRows(u->Parent());
        if (PVirtualNode node = static_cast<PVirtualNode>(u->VNode)) {
            FTree->ClearSelection();
            FTree->SetFocusedNode(node);
            FTree->SetSelected(node, true);
            FTree->ScrollIntoView(node, true);
            FTree->SetFocus();
        }
    } catch (...) {
        LogException(QStringLiteral("TContactTree.OnSearchSelectElement"), std::current_exception());
    }
}

// clNone means that no colour is set. A user takes the colour his group keeps for its contacts,
// not the group's own row colour, and falls back to the standard background.
TColor TContactTree::RowBackground(const TBaseContact *aContact) const
{
    if (const auto *g = dynamic_cast<const TBaseGroup *>(aContact))
        return g->BgColor() != clNone ? g->BgColor() : ctlooks::GroupBackground;
    const TBaseGroup *g = aContact->Parent();
    return g && g->BgCntColor() != clNone ? g->BgCntColor() : ctlooks::UserBackground;
}

// A group may only go onto another group, and not onto the unknown contacts. A user may go onto
// any group but his own. Drop relies on these answers: for a dragged group the target is a group,
// and a user as target has a parent.
bool TContactTree::CanDrop(const TBaseContact *aDragged, const TBaseContact *aTarget) const
{
    if (!aDragged || !aTarget || aDragged == aTarget)
        return false;
    const auto *draggedGroup = dynamic_cast<const TBaseGroup *>(aDragged);
    const auto *targetGroup = dynamic_cast<const TBaseGroup *>(aTarget);
    if (draggedGroup)
        return targetGroup && targetGroup->ElName() != UnknownContactsGroupName();
    if (targetGroup)
        return aDragged->Parent() != targetGroup;
    // A user on a user: into that user's group, only while groups are shown.
    return FList->ShowGroups() && aTarget->Parent() && aTarget->Parent() != aDragged->Parent();
}

void TContactTree::Drop(TBaseContact *aDragged, TBaseContact *aTarget)
{
    if (!CanDrop(aDragged, aTarget))
        return;
    auto *targetGroup = dynamic_cast<TBaseGroup *>(aTarget);
    if (auto *g = dynamic_cast<TBaseGroup *>(aDragged)) {
        if (g->ID() == CONTACT_GROUP_OTHERS) {
            // The unknown contacts all join the target group.
            FList->BeginUpdate();
            // A copy, because moving a user changes the group's list while the loop runs.
            const std::vector<TBaseUser *> users = g->UserList();
            for (TBaseUser *u : users)
                FList->MoveUser(u, targetGroup);
            FList->EndUpdate();
        } else {
            // The dragged group is sent to the index the target group has before the move.
            FList->MoveGroupTo(g, FList->GroupIndex(targetGroup));
        }
        return;
    }
    auto *u = dynamic_cast<TBaseUser *>(aDragged);
    if (!u)
        return;
    FList->MoveUser(u, targetGroup ? targetGroup : aTarget->Parent());
}

// ---------------------------------------------------------------- the filter

TBaseContactsFilter::TBaseContactsFilter(TBaseContactList *aOwner, TExVSTree *aTree) : FOwner(aOwner), FTree(aTree)
{
    // The tree's rows point to wrappers that FNodes owns, so the tree has to be emptied before
    // FNodes; the handler below still writes to the wrapper of each row that is freed.
    FTree->SetNodeDataSize(sizeof(TFilterContact *));
    while (FTree->Header().Columns().Count() < 1)
        FTree->Header().Columns().Add();
    FTree->Header().SetAutoSizeIndex(0);
    FTree->SetOwnAutoResize(true);
    FTree->TreeOptions().SetPaintOptions(FTree->TreeOptions().PaintOptions() & ~(toShowButtons | toShowRoot | toShowTreeLines));
    FTree->TreeOptions().SetMiscOptions(FTree->TreeOptions().MiscOptions() | toCheckSupport);
    FTree->TreeOptions().SetAutoOptions(FTree->TreeOptions().AutoOptions() & ~toAutoSort);
    FTree->OnFreeNode = [this](TBaseVirtualTree *, PVirtualNode aNode) {
        if (TFilterContact *f = DataOf(aNode))
            f->FVNode = nullptr;
    };
    FTree->OnGetText = [this](TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex, TVSTTextType aType, QString &aText) {
        aText.clear();
        TFilterContact *f = DataOf(aNode);
        if (!f || aType != ttNormal)
            return;
        if (auto *u = dynamic_cast<TBaseUser *>(f->Contact())) {
            aText = ContactRowName(u);
        } else {
            aText = f->Contact()->ElName();
        }
    };
    FTree->OnPaintText = [this](TBaseVirtualTree *, TCanvas &aCanvas, PVirtualNode aNode, TColumnIndex, TVSTTextType) {
        if (TFilterContact *f = DataOf(aNode); f && dynamic_cast<TBaseGroup *>(f->Contact()))
            aCanvas.Font().SetStyle(fsBold);
    };
    FTree->OnCompareNodes = [this](TBaseVirtualTree *, PVirtualNode aA, PVirtualNode aB, TColumnIndex, Integer &aResult) {
        TFilterContact *a = DataOf(aA);
        TFilterContact *b = DataOf(aB);
        auto *ua = a ? dynamic_cast<TBaseUser *>(a->Contact()) : nullptr;
        auto *ub = b ? dynamic_cast<TBaseUser *>(b->Contact()) : nullptr;
        // Groups keep the list's order; users go by their shown name.
        aResult = ua && ub ? QString::compare(ContactRowName(ua), ContactRowName(ub), Qt::CaseSensitive) : 0;
    };
    FTree->OnNodeDblClick = [this](TBaseVirtualTree *, const THitInfo &aHit) {
        if (TFilterContact *f = DataOf(aHit.HitNode); f && dynamic_cast<TBaseGroup *>(f->Contact()))
            ToggleGroup(aHit.HitNode);
    };
    FTree->OnNodeClick = [this](TBaseVirtualTree *, const THitInfo &aHit) {
        // A click on the name toggles the box too.
        if (!aHit.HitNode || FTree->CheckType(aHit.HitNode) == ctNone || (aHit.HitPositions & hiOnItemCheckbox))
            return;
        if (!(aHit.HitPositions & hiOnItemLabel))
            return;
        const bool checked = FTree->CheckState(aHit.HitNode) == csCheckedNormal;
        FTree->SetCheckState(aHit.HitNode, checked ? csUncheckedNormal : csCheckedNormal);
    };
}

TBaseContactsFilter::~TBaseContactsFilter()
{
    if (FSubscribed)
        UnSubscribe();
    FTree->OnFreeNode = nullptr;
    FTree->Clear();
}

TFilterContact *TBaseContactsFilter::DataOf(PVirtualNode aNode) const
{
    if (!aNode)
        return nullptr;
    auto **data = static_cast<TFilterContact **>(FTree->GetNodeData(aNode));
    return data ? *data : nullptr;
}

void TBaseContactsFilter::Subscribe()
{
    // The rows are made before the filter is added to the list, so the first notice from the list
    // finds a filled tree.
    Refill(true);
    FOwner->AddFilter(this);
    FSubscribed = true;
}

void TBaseContactsFilter::UnSubscribe()
{
    // FCheckList is not cleared, so the ticks it holds come back with the next Subscribe.
    FTree->Clear();
    FNodes.clear();
    FOwner->RemoveFilter(this);
    FSubscribed = false;
}

void TBaseContactsFilter::InvalidateCheckList()
{
    // An empty tree has no ticks to read. Going on would clear the list that UnSubscribe or
    // SetCheckListToTree left for the next fill.
    if (FTree->RootNodeCount() == 0)
        return;
    FCheckList.clear();
    for (PVirtualNode n = FTree->GetFirst(); n; n = FTree->GetNext(n)) {
        // The contact itself may be gone already (the list changed): only the id is read.
        TFilterContact *f = DataOf(n);
        if (!f || !f->IsUser() || FTree->CheckState(n) != csCheckedNormal)
            continue;
        // The id is looked up in the catalogue again, so a user who is no longer there drops out
        // of the list. The search below keeps a user with several ticked rows from entering twice.
        TCatalogUsers *users = FOwner->CatalogUsers();
        auto *e = users ? dynamic_cast<TUserElement *>(users->GetElementByID(f->ID())) : nullptr;
        if (e && std::find(FCheckList.begin(), FCheckList.end(), e) == FCheckList.end())
            FCheckList.push_back(e);
    }
}

void TBaseContactsFilter::SetCheckListToTree(const std::vector<TUserElement *> &aList)
{
    FCheckList = aList;
    // The ticks in the tree are not read back first, as they would replace the list just given.
    Refill(false);
}

// Rebuilds the tree from the list. With aInvalidateChecks the present ticks are saved to
// FCheckList before the rows go; in both cases the new rows are ticked from that list. A user
// without a catalogue element is left unticked.
void TBaseContactsFilter::Refill(bool aInvalidateChecks)
{
    if (aInvalidateChecks)
        InvalidateCheckList();
    FTree->BeginUpdate();
    FTree->Clear();
    FNodes.clear();
    for (int i = 0; i < FOwner->GroupsCount(); ++i) {
        TBaseGroup *g = FOwner->GetGroupByIndex(i);
        if (g->UserCount() == 0)
            continue;
        // The row keeps the wrapper's address. Each wrapper is allocated on its own, so the
        // address stays good when the vector grows.
        FNodes.push_back(std::make_unique<TFilterContact>(g));
        PVirtualNode groupNode = FTree->AddChild(nullptr, FNodes.back().get());
        FNodes.back()->FVNode = groupNode;
        FTree->SetNodeHeight(groupNode, MulDiv(contacttreelooks::FilterGroupHeight, FTree->CurrentPPI(), 96));
        for (TBaseUser *u : g->UserList()) {
            FNodes.push_back(std::make_unique<TFilterContact>(u));
            PVirtualNode n = FTree->AddChild(groupNode, FNodes.back().get());
            FNodes.back()->FVNode = n;
            FTree->SetCheckType(n, ctTriStateCheckBox);
            TUserElement *e = u->Element();
            const bool checked = e && std::find(FCheckList.begin(), FCheckList.end(), e) != FCheckList.end();
            FNodes.back()->FLocCheckState = checked ? csCheckedNormal : csUncheckedNormal;
            FTree->SetCheckState(n, FNodes.back()->FLocCheckState);
        }
        FTree->SetExpanded(groupNode, true);
        // Only the users within the group are sorted; the groups stay in the order in which they
        // were added, which is the list's.
        FTree->Sort(groupNode, 0, sdAscending, false);
    }
    FTree->EndUpdate();
}

// Clears the group only if every user in it is ticked, otherwise ticks them all: with two of three
// ticked, the first double click ticks the third and the next one clears all three.
void TBaseContactsFilter::ToggleGroup(PVirtualNode aGroupNode)
{
    bool allChecked = true;
    for (PVirtualNode n = FTree->GetFirstChild(aGroupNode); n; n = FTree->GetNextSibling(n))
        allChecked = allChecked && FTree->CheckState(n) == csCheckedNormal;
    for (PVirtualNode n = FTree->GetFirstChild(aGroupNode); n; n = FTree->GetNextSibling(n))
        FTree->SetCheckState(n, allChecked ? csUncheckedNormal : csCheckedNormal);
}
