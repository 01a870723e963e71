// The phone window's menus (call list, favourites, the numbers of an element, the chosen
// contact's actions), the favourites' clicks and marks, and the element the shared actions
// work on.
#include "ZUD/Telephony/FormKYTSIPPhone.h"
#include "ZUD/Telephony/PhoneWidgets.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/SyncBlinker.h"
#include "SDK/Log.h"
#include "SDK/PhoneNumbers.h"
#include "SDK/Tree/ExVSTree.h"
#include "SDK/Tree/VirtualTrees.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "ZUD/CatalogViews/CatChoosePhone.h"
#include "ZUD/CatalogViews/FormPhoneContact.h"
#include "ZUD/Telephony/Data/HistoryCalls.h"
#include "ZUD/Telephony/Data/SipCalls.h"
#include "ZUD/Telephony/FavElementsVTV.h"
#include "ZUD/UIServices/ExActionList.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"

namespace {

// OwnerOrgID compares catalogue numbers with this: an element whose CatID is 1 is itself the
// organisation.
constexpr Integer kPhoneMenuOrgsCat = 1;

// An empty caption becomes "-", which the menu draws as a separator. Items are appended in the
// order of the calls, so the item made last in a menu is the mark that DropAppendedItems later
// cuts after.
TMenuItem *PhoneMenuItem(TExPopupMenu *aMenu, const char *aName, const QString &aCaption)
{
    auto *item = new TMenuItem(aMenu);
    item->Name = QString::fromLatin1(aName);
    item->SetCaption(aCaption.isEmpty() ? QStringLiteral("-") : aCaption);
    aMenu->Items()->Add(item);
    return item;
}

// The menu's images are 16 pixels, so the image indices of its items have to be looked up for size
// 16 as well. The menu belongs to aOwner and goes with it.
TExPopupMenu *NewPhoneMenu(TComponent *aOwner, const char *aName)
{
    auto *menu = new TExPopupMenu(aOwner);
    menu->Name = QString::fromLatin1(aName);
    menu->FontName = QStringLiteral("MS Sans Serif");
    menu->SetImages(GetResourceImageList16(16));
    return menu;
}

// The organisation a number's owner belongs to (0 when unknown).
Integer OwnerOrgID(TBaseElement *aElement)
{
    if (!aElement)
        return 0;
    if (aElement->CatID() == kPhoneMenuOrgsCat)
        return aElement->ElID();
    // A user answers from its own organisation link and gives 0 without one; the walk up the
    // parents below is not tried for it.
    if (auto *user = dynamic_cast<TUserElement *>(aElement))
        return user->OrgElement() ? user->OrgElement()->ElID() : 0;
    // A department: the organisation above it (a bounded walk up).
    TBaseElement *up = aElement->FirstParent();
    // The bound of 64 steps ends the walk even if the parents form a ring.
    for (int depth = 0; up && depth < 64; ++depth, up = up->FirstParent())
        if (up->CatID() == kPhoneMenuOrgsCat)
            return up->ElID();
    return 0;
}

// The items after the last designed one are the element actions of the last popup.
void DropAppendedItems(TExPopupMenu *aMenu, TMenuItem *aLastDesigned)
{
    TMenuItem *root = aMenu->Items();
    // Goes from the end, so that a removal does not shift the items still to be visited, and stops
    // at aLastDesigned, which must be in this menu or all its items go. Each item is taken out of
    // the root before it is deleted.
    for (Integer i = root->Count() - 1; i >= 0 && root->Items(i) != aLastDesigned; --i) {
        TMenuItem *item = root->Items(i);
        root->Remove(item);
        delete item;
    }
}

// No separator leads, ends or follows another among the shown items.
void TidySeparators(TMenuItem *aRoot)
{
    // lastShown is the last item left visible so far. For the shown items line, A, line, line, B,
    // line: the first line has nothing before it and is hidden, the third follows a line and is
    // hidden, and the last one is hidden after the loop, which leaves A, line, B. Items are only
    // ever hidden here, so a separator that must come back has to be made visible before the call.
    TMenuItem *lastShown = nullptr;
    for (Integer i = 0; i < aRoot->Count(); ++i) {
        TMenuItem *item = aRoot->Items(i);
        if (!item->Visible())
            continue;
        if (item->IsLine() && (!lastShown || lastShown->IsLine())) {
            item->SetVisible(false);
            continue;
        }
        lastShown = item;
    }
    // The loop lets through one line at the end, since it can't know there that nothing follows.
    if (lastShown && lastShown->IsLine())
        lastShown->SetVisible(false);
}

} // namespace

// Rebuilds the item's children as one entry for each number. Numbers given in aNumbers win;
// without them the phone book of the element's own catalogue client is asked. The entries keep
// aElement as a plain pointer, so it has to live as long as they can be clicked.
void FillMenuItemCallTo(TMenuItem *aItem, TBaseElement *aElement, const TPhoneNumbers *aNumbers,
                        std::function<void(TBaseElement *, const QString &)> aCall)
{
    if (!aItem)
        return;
    // The children of the last filling go first, otherwise every popup would add the same numbers
    // again.
    aItem->Clear();
    TPhoneNumbers numbers;
    if (aNumbers) {
        numbers.Assign(*aNumbers);
    } else if (aElement) {
        // A missing catalogue, client or phone book leaves the numbers empty, which ends in a
        // disabled item and not in an error.
        TBaseCatalogClient *client = aElement->Catalog() ? aElement->Catalog()->CatalogClient() : nullptr;
        if (auto *book = client ? dynamic_cast<TPhoneCntCatalog *>(client->GetCatalogByID(PHONE_CONTACTS_CAT_ID)) : nullptr)
            book->FillPhones(aElement, numbers);
    }
    const Integer buildOrg = OneOrgElementID();
    for (int i = 0; i < numbers.GetCount(); ++i) {
        const TPhoneNumber &phone = numbers.GetPhoneNumbByIndex(i);
        // Numbers of this type are offered only when the owner belongs to the organisation
        // OneOrgElementID() names. The test for org <= 0 comes first so that an unknown owner,
        // which gives 0, can't match by having 0 on both sides.
        if (phone.pType == ptSonvero) {
            const Integer org = OwnerOrgID(aElement);
            if (org <= 0 || org != buildOrg)
                continue;
        }
        // The part before the first '#' is both shown and dialled: "1234#56" gives "1234", and a
        // number without '#' stays whole.
        const QString caption = phone.Number.section(QLatin1Char('#'), 0, 0);
        auto *sub = new TMenuItem(aItem);
        sub->SetCaption(caption);
        sub->SetImageIndex(GetResourceImageIndex(QStringLiteral("PHONE_TYPES"), phone.pType, 16));
        // The handler runs after this function has returned and its numbers are gone, so it holds
        // copies of the caption and of the callback.
        sub->OnClick = [aCall, aElement, caption](TComponent *) {
            if (aCall)
                aCall(aElement, caption);
        };
        aItem->Add(sub);
    }
    aItem->SetEnabled(aItem->Count() > 0);
}

// Builds the menus once and hooks up the events of the lists. FVSTCalls, FFavElementsVTV with its
// tree, and lUser are used at once and must exist before the call. What depends on the focus is
// left to the popup handlers.
void TFormKYTSIPPhone::CreateMenus()
{
    pMenuCalls = NewPhoneMenu(this, "pMenuCalls");
    miDelSelected = PhoneMenuItem(pMenuCalls, "miDelSelected", QStringLiteral("Удалить"));
    miDelSelected->SetImageIndex(GetResourceImageIndex(QStringLiteral("BTN_DELETE"), 0, 16));
    miClearHistory = PhoneMenuItem(pMenuCalls, "miClearHistory", QStringLiteral("Очистить историю звонков"));
    N3 = PhoneMenuItem(pMenuCalls, "N3", QString());
    miCreateContact = PhoneMenuItem(pMenuCalls, "miCreateContact", QStringLiteral("Создать контакт"));
    miCreateContact->SetImageIndex(GetResourceImageIndex(QStringLiteral("BTN_ADD_PHONEUS"), 0, 16));
    miAddNumbToContact = PhoneMenuItem(pMenuCalls, "miAddNumbToContact", QStringLiteral("К имени"));
    // miAddNumbToContact is left out: it opens a submenu, and pMenuCallsPopup gives each contact
    // in it a handler of its own.
    for (TMenuItem *item : {miDelSelected, miClearHistory, miCreateContact})
        item->OnClick = TNotifyEvent(this, &TFormKYTSIPPhone::OnMIEvent);
    pMenuCalls->OnPopup = [this](TComponent *) { pMenuCallsPopup(); };
    FVSTCalls->SetPopupMenu(pMenuCalls);

    pMenuFavElements = NewPhoneMenu(this, "pMenuFavElements");
    miCreateFavCnt = PhoneMenuItem(pMenuFavElements, "miCreateFavCnt", QStringLiteral("Создать контакт"));
    miCreateFavCnt->SetShortCut(ShortCut(VK_INSERT, 0));
    miCreateFavCnt->SetImageIndex(GetResourceImageIndex(QStringLiteral("BTN_ADD_PHONEUS"), 0, 16));
    miModFromFavCnt = PhoneMenuItem(pMenuFavElements, "miModFromFavCnt", QStringLiteral("Редактировать контакт"));
    N1 = PhoneMenuItem(pMenuFavElements, "N1", QString());
    miDelFav = PhoneMenuItem(pMenuFavElements, "miDelFav", QStringLiteral("Удалить"));
    miDelFav->SetShortCut(ShortCut(VK_DELETE, 0));
    miDelFav->SetImageIndex(GetResourceImageIndex(QStringLiteral("BTN_DELETE"), 0, 16));
    // The last designed item of this menu; the element actions of each popup stand after it.
    MenuItem3 = PhoneMenuItem(pMenuFavElements, "MenuItem3", QString());
    for (TMenuItem *item : {miCreateFavCnt, miDelFav})
        item->OnClick = TNotifyEvent(this, &TFormKYTSIPPhone::OnMIEvent);
    pMenuFavElements->OnPopup = [this](TComponent *) { pMenuFavElementsPopup(); };
    FFavElementsVTV->Tree()->SetPopupMenu(pMenuFavElements);

    // This menu has no popup handler, because PopupFavCalls fills it just before showing it.
    pMenuFavCalls = NewPhoneMenu(this, "pMenuFavCalls");
    pMenuEl = NewPhoneMenu(this, "pMenuEl");
    pMenuEl->OnPopup = [this](TComponent *) { pMenuElPopup(); };
    lUser->SetPopupMenu(pMenuEl);
    // The chosen contact borrows the favourites' grid, so a number picked for it goes through the
    // grid's ForceCallToProc when that is set.
    lUser->OnClick = [this](TComponent *) { PopupFavCalls(FCatChoosePhone->SelectedElement(), FFavElementsVTV); };

    FFavElementsVTV->Tree()->OnNodeClick = TVTNodeClickEvent(
        [this](TBaseVirtualTree *, const THitInfo &aHit) { OnTreeClick(FFavElementsVTV, aHit); });
    FFavElementsVTV->OnFavGetImageIndex = TFavGetImageIndex(this, &TFormKYTSIPPhone::OnFavGetImageIndex);
    // SyncCallNodes moves the focus to match the history. Without the flag those moves would come
    // back here and overwrite the very row it is restoring. No focused node is stored as -1.
    FVSTCalls->OnFocusChanged = TVTFocusChangeEvent([this](TBaseVirtualTree *, PVirtualNode aNode, TColumnIndex) {
        if (!FCallNodesSyncing)
            FHistoryCalls->SetFocusedRow(aNode ? static_cast<int>(aNode->Index) : -1);
    });
    FVSTCalls->OnScroll = [this](TComponent *) { CallListScrolled(); };
    FSyncBlinker = std::make_unique<TSyncWndBlink>();
    FSyncBlinker->OnBlink = TEvent<TSyncWndBlink *>(FLifetime, [this](TSyncWndBlink *) { BlinkBeat(); });
    SubscribeElementSet();
}

// Finds the catalogue element behind the focused call. The answer is null without a focused row,
// for a row with ElID 0, and when the catalogue is not there.
TBaseElement *TFormKYTSIPPhone::FocusedCallElement() const
{
    const int row = FHistoryCalls->FocusedRow();
    const auto &rows = FHistoryCalls->Rows();
    // The range is tested before rows[row] is read; the order of these conditions matters.
    if (row < 0 || row >= static_cast<int>(rows.size()) || rows[row].ElID == 0 || !FContext.CatalogClient)
        return nullptr;
    TBaseCatalog *cat = FContext.CatalogClient->GetCatalogByID(rows[row].CatID);
    return cat ? cat->GetElementByID(rows[row].ElID) : nullptr;
}

// The list that has the keyboard decides, and its answer is final: a focused call without an
// element gives null and does not fall back to the chosen contact.
TBaseElement *TFormKYTSIPPhone::ActiveElement() const
{
    if (FFavElementsVTV->Tree()->Focused())
        return FFavElementsVTV->GetFocusedElement();
    if (FVSTCalls->Focused())
        return FocusedCallElement();
    return FCatChoosePhone->SelectedElement();
}

// Fits the menu to the focused call before it shows: first the designed items, then the old
// element actions out and the new ones in, and the separators last, when it is settled what is
// visible.
void TFormKYTSIPPhone::pMenuCallsPopup()
{
    const int row = FHistoryCalls->FocusedRow();
    const auto &rows = FHistoryCalls->Rows();
    const bool focused = row >= 0 && row < static_cast<int>(rows.size());
    miDelSelected->SetEnabled(focused);
    miClearHistory->SetEnabled(!rows.empty());
    TBaseElement *element = focused ? FocusedCallElement() : nullptr;
    // A call counts as unknown when its row leads to no element but has a number. Only then is
    // there something to make a contact of, so the two contact items and their separator show
    // together.
    const bool unknown = focused && !element && !rows[row].Number.isEmpty();
    miCreateContact->SetVisible(unknown);
    miAddNumbToContact->SetVisible(unknown);
    N3->SetVisible(unknown);
    // Emptied for known calls too, so that the count below is 0 and the item is disabled.
    miAddNumbToContact->Clear();
    if (unknown && FContext.CatalogClient) {
        // A copy, because the entries are clicked later, when the history's rows may have changed.
        const QString number = rows[row].Number;
        if (TBaseCatalog *book = FContext.CatalogClient->GetCatalogByID(PHONE_CONTACTS_CAT_ID))
            for (int i = 0; i < book->CountElements(); ++i) {
                TBaseElement *contact = book->GetElementByIndex(i);
                if (!contact || !contact->Visible())
                    continue;
                auto *entry = new TMenuItem(miAddNumbToContact);
                entry->SetCaption(contact->ViewName());
                entry->OnClick = [contact, number](TComponent *) { AddPhoneToContactForm(contact, number, ptOther); };
                miAddNumbToContact->Add(entry);
            }
    }
    miAddNumbToContact->SetEnabled(miAddNumbToContact->Count() > 0);
    // Has to come before FillElementActionsMenuFor, or the actions of the last popup would stay
    // beside the new ones.
    DropAppendedItems(pMenuCalls, miAddNumbToContact);
    SetExActionElement(element);
    FillElementActionsMenuFor(pMenuCalls->Items(), element, 0);
    TidySeparators(pMenuCalls->Items());
}

void TFormKYTSIPPhone::pMenuFavElementsPopup()
{
    TBaseElement *focused = FFavElementsVTV->GetFocusedElement();
    miDelFav->SetEnabled(focused != nullptr);
    // TidySeparators may have hidden these two at the last popup and doesn't show them again, so
    // each popup starts with both visible.
    N1->SetVisible(true);
    MenuItem3->SetVisible(true);
    DropAppendedItems(pMenuFavElements, MenuItem3);
    SetExActionElement(focused);
    miModFromFavCnt->SetVisible(true);
    // While the shared action exists it drives the item. The fallback takes over when the link
    // fails, and is enabled only for a favourite that is a phone contact; with nothing focused the
    // cast gives null and the item is disabled.
    if (!LinkExActionToMenuItem(QStringLiteral("actEditPhoneContact"), miModFromFavCnt)) {
        // Nobody edits contacts here: the item edits a favourite phone contact itself.
        miModFromFavCnt->OnClick = [focused](TComponent *) {
            if (dynamic_cast<TPhoneCntElement *>(focused))
                ShowPhoneContactEdit(focused);
        };
        miModFromFavCnt->SetEnabled(dynamic_cast<TPhoneCntElement *>(focused) != nullptr);
    }
    FillElementActionsMenuFor(pMenuFavElements->Items(), focused, 0);
    TidySeparators(pMenuFavElements->Items());
}

// This menu has no designed items, so it is emptied whole and built again for the chosen contact.
void TFormKYTSIPPhone::pMenuElPopup()
{
    TBaseElement *element = FCatChoosePhone->SelectedElement();
    pMenuEl->Items()->Clear();
    SetExActionElement(element);
    FillElementActionsMenuFor(pMenuEl->Items(), element, 0);
    TidySeparators(pMenuEl->Items());
}

// One handler for the fixed items of both menus, told apart by the sender. Exceptions of any type
// end here in the log and do not travel on into the menu's click.
void TFormKYTSIPPhone::OnMIEvent(TComponent *aSender)
{
    try {
        if (aSender == miDelSelected) {
            // The history changes first; UpdateCallList then fits the nodes to the rows left and
            // loads further pages if the list has become too short.
            FHistoryCalls->DeleteFocused();
            UpdateCallList();
        } else if (aSender == miClearHistory) {
            FHistoryCalls->DeleteAll();
            UpdateCallList();
        } else if (aSender == miCreateContact) {
            const int row = FHistoryCalls->FocusedRow();
            // The row is read again at the click and checked again, as the popup's answer isn't
            // kept. The null contact means that no existing one takes the number.
            if (row >= 0 && row < static_cast<int>(FHistoryCalls->Rows().size()))
                AddPhoneToContactForm(nullptr, FHistoryCalls->Rows()[row].Number, ptOther);
        } else if (aSender == miCreateFavCnt) {
            ShowNewPhoneContact(true);
        } else if (aSender == miDelFav) {
            FFavElementsVTV->DeleteSelected();
        }
    } catch (...) {
        LogException(QStringLiteral("TFormKYTSIPPhone.OnMIEvent"), std::current_exception());
    }
}

// Shows the numbers of the element at the cursor; without an element nothing opens. The menu is
// shared by all callers and filled anew each time.
void TFormKYTSIPPhone::PopupFavCalls(TBaseElement *aElement, TFavElementsVTV *aGrid)
{
    if (!aElement)
        return;
    FillMenuItemCallTo(pMenuFavCalls->Items(), aElement, nullptr, [this, aGrid](TBaseElement *aEl, const QString &aNumber) {
        // A grid with its own call procedure gets the call, otherwise it goes to GoOnTop. Mind the
        // order of the arguments: there the number comes before the element.
        if (aGrid && aGrid->ForceCallToProc)
            aGrid->ForceCallToProc(aGrid, aEl, aNumber);
        else
            GoOnTop(aNumber, aEl);
    });
    pMenuFavCalls->PopupComponent = aGrid ? static_cast<TComponent *>(aGrid->Tree()) : nullptr;
    const TPoint at = Screen().CursorPos();
    pMenuFavCalls->Popup(at.X, at.Y);
}

// A click on the state icon calls at once, one on the picture or the name opens the menu of
// numbers, and other places do nothing.
void TFormKYTSIPPhone::OnTreeClick(TFavElementsVTV *aGrid, const THitInfo &aHit)
{
    if (!aGrid || !aHit.HitNode)
        return;
    Integer x = -1, y = -1;
    // The hit node isn't enough to find the favourite: the cell is worked out from the point, and
    // a point outside the cells is ignored.
    if (!aGrid->CellAt(aHit.HitPoint, x, y))
        return;
    TPosElObj *item = aGrid->GetItemByXY(x, y);
    if (!item || !item->Element())
        return;
    // Tested first, so a hit that carries several marks counts as the state icon. The empty string
    // says that no number was chosen.
    if (aHit.HitPositions & hiOnStateIcon) {
        if (aGrid->ForceCallToProc)
            aGrid->ForceCallToProc(aGrid, item->Element(), QString());
    } else if (aHit.HitPositions & (hiOnNormalIcon | hiOnItemLabel)) {
        PopupFavCalls(item->Element(), aGrid);
    }
}

// ---------------------------------------------------------------- marks

Integer TFormKYTSIPPhone::RingingShown() const
{
    // The result is a yes or no as 1 or 0, not a count: an incoming call is ringing and its
    // element is among the favourites shown.
    TSipJobCallBase *call = FCtrl ? FCtrl->SIPvoip().ActiveCall() : nullptr;
    if (FPhoneState != psIncomingCall || !dynamic_cast<TSipJobCallIn *>(call) || !call->ElementObj)
        return 0;
    return FFavElementsVTV->GetItemByElement(static_cast<TBaseElement *>(call->ElementObj)) ? 1 : 0;
}

// Answers for the state icon of the active call's element alone. In all other cases aIndex keeps
// the value it came with.
void TFormKYTSIPPhone::OnFavGetImageIndex(TComponent *, TBaseElement *aElement, TVTImageKind aKind, Integer &aIndex)
{
    if (aKind != ikState || !aElement || !FCtrl)
        return;
    try {
        TSipJobCallBase *call = FCtrl->SIPvoip().ActiveCall();
        if (!call || call->ElementObj != aElement)
            return;
        // A talk shows cell 3 steadily; a ringing call changes between 4 and 3 with the blinker,
        // and stays at 3 without one. In other phone states the cell stays -1 and no image is set.
        Integer cell = -1;
        if (FPhoneState == psTalking)
            cell = 3;
        else if (FPhoneState == psIncomingCall && dynamic_cast<TSipJobCallIn *>(call))
            cell = FSyncBlinker && FSyncBlinker->ShowBlinkIndex() ? 4 : 3;
        if (cell >= 0)
            aIndex = GetResourceImageIndex(QStringLiteral("PHONE_DIOD_24X24"), cell, 24);
    } catch (...) {
        LogException(QStringLiteral("SIPPhone.OnFavTreeGetImageInd"), std::current_exception());
    }
}

// Each beat decides anew whether the blinking goes on, so it stops by itself once the ringing is
// over. The repaint makes the tree ask OnFavGetImageIndex again, which is what changes the
// picture.
void TFormKYTSIPPhone::BlinkBeat()
{
    try {
        FSyncBlinker->SetEnabled(RingingShown() > 0);
        FFavElementsVTV->Tree()->Invalidate();
    } catch (const std::exception &e) {
        Log(QStringLiteral("TFormKYTSIPPhone.WndProc ") + QString::fromUtf8(e.what()));
    }
}

// No call, or one without its sound part, counts as not muted and gives 1. WTSbAfterPaint compares
// the result with 3 to draw the mute bar, so the two must change together.
Integer TFormKYTSIPPhone::MuteImageCell() const
{
    TSipJobCallBase *call = FCtrl ? FCtrl->SIPvoip().ActiveCall() : nullptr;
    return call && call->SipVisualInOut() && call->SipVisualInOut()->MuteAll() ? 3 : 1;
}

// The picture is taken from the active call at this moment, so this has to be called after the
// call or its mute state has changed.
void TFormKYTSIPPhone::UpdateMuteImage()
{
    wBtnMuteAll->SetImageIndex(GetResourceImageIndex(QStringLiteral("BTN_VOLUME"), MuteImageCell(), 16));
}
