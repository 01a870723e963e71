/*
 * Builds the message popup menu, decides whether a message may still be deleted, turns file drops
 * on a person into a conversation with those files, and keeps a table of fake elements. The menu
 * sends its popup and its clicks through one handler: the popup stores the message group in the
 * view, and a later click acts on that stored group. The drop helper remembers the object dropped
 * on before the base class runs, then opens the conversation and lets the base paste into its
 * edit. The menu and the fake elements both live in the current main windows' set, so without that
 * set their lookups give nullptr.
 */
#include "ZUD/MainWindows/MonsterMsgMenu.h"

#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/Windows/ConversationView.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/MonsterViews.h"
#include "ZUD/UIServices/KYTManager.h"

// ---------------------------------------------------------------- the message menu

TPpMenuMonsterMsg::TPpMenuMonsterMsg(TComponent *aOwner) : TExPopupMenu(aOwner)
{
    // One handler serves the three commands and the popup itself, and OnEventPpMsg tells them
    // apart by sender. The dividers get no handler.
    const TNotifyEvent handler(FLifetime, this, &TPpMenuMonsterMsg::OnEventPpMsg);
    FMiCopyMsgCnt = FindOrAddMenuItem(-1, QStringLiteral("miCopyMsgCnt"), Items(), QStringLiteral("Копировать сообщение"),
                                      -1, handler, 0, true, true, false, 0);
    FMiForwardMsg = FindOrAddMenuItem(-1, QStringLiteral("miForwardMsg"), Items(), QStringLiteral("Переслать сообщение"),
                                      -1, handler, 0, true, true, false, 0);
    FMiCpFrDvdr = FindOrAddMenuItem(-1, QStringLiteral("miCpFrDvdr"), Items(), QStringLiteral("-"), -1, nullptr, 0, true,
                                    true, false, 0);
    FMiDelMsg = FindOrAddMenuItem(-1, QStringLiteral("miDelMsg"), Items(), QStringLiteral("Удалить сообщение"), -1,
                                  handler, 0, true, true, false, 0);
    FMiDlMsgDvdr = FindOrAddMenuItem(-1, QStringLiteral("miDlMsgDvdr"), Items(), QStringLiteral("-"), -1, nullptr, 0,
                                     true, true, false, 0);
    // The standard edit items follow (copy, select all, links...).
    FillDefEditPopupMenu(this, QString(), false);
    OnPopup = handler;
}

TPpMenuMonsterMsg::~TPpMenuMonsterMsg() = default;

TPpMenuMonsterMsg *TPpMenuMonsterMsg::getInstance()
{
    // The set owns the menu through its unique_ptr, so callers must not delete the pointer they
    // get or keep it longer than the set.
    TMainWindowsServices *set = TMainWindowsServices::Current();
    if (!set)
        return nullptr;
    if (!set->MsgPopup)
        set->MsgPopup = std::make_unique<TPpMenuMonsterMsg>();
    return set->MsgPopup.get();
}

TMonsterMsgView *TPpMenuMonsterMsg::View() const
{
    // The cast gives nullptr both when no component is set and when the menu opened over another
    // kind of control, so callers test just one case.
    return dynamic_cast<TMonsterMsgView *>(PopupComponent);
}

// Clicks are handled first and return early, without hit-testing again: by then the pointer is
// over the menu, not over the message. Any other sender falls through to the popup part, which
// picks the group and refreshes the items.
void TPpMenuMonsterMsg::OnEventPpMsg(TComponent *aSender)
{
    try {
        TMonsterMsgView *view = View();
        TKYTMsgItems *group = view ? view->FLastRightClickMsgItems : nullptr;
        if (aSender == FMiCopyMsgCnt) {
            if (view && group)
                view->CopyMsgItems(group);
            return;
        }
        if (aSender == FMiForwardMsg) {
            if (view && group)
                view->ForwardMsgItems(group);
            return;
        }
        if (aSender == FMiDelMsg) {
            if (view && group)
                view->DeleteMsgItems(group);
            return;
        }
        // The popup: the group under the pointer where the menu opened.
        if (view) {
            // PopupPoint is in screen coordinates and the hit test wants the view's own. Empty
            // space stores nullptr, which also drops the group of an earlier popup.
            view->FLastRightClickMsgItems = view->getMessageItemsUnderMouse(view->ScreenToClient(PopupPoint));
            group = view->FLastRightClickMsgItems;
        }
        const bool withGroup = view && group;
        FMiCopyMsgCnt->SetVisible(withGroup);
        FMiForwardMsg->SetVisible(withGroup);
        FMiDelMsg->SetVisible(withGroup);
        // A message that may not be deleted keeps its item visible but greyed. The check queries
        // the database on each popup over a group, so a message read since the last popup is
        // noticed.
        FMiDelMsg->SetEnabled(withGroup && CanDeleteMsg(group, view->MsgBridge(), view->CurrentUserID()));
        FMiDlMsgDvdr->SetVisible(FMiDelMsg->Visible());
        FMiCpFrDvdr->SetVisible(FMiCopyMsgCnt->Visible() || FMiForwardMsg->Visible());
        UpdateDefEditPopupMenu(this);
    } catch (...) {
        LogException("TPpMenuMonsterMsg.OnEventPpMsg", std::current_exception(), this);
    }
}

bool CanDeleteMsg(const TKYTMsgItems *aMsgItems, TADOSimpleBridge *aBridge, Integer aCurrentUserID)
{
    if (!aMsgItems || !aBridge || !aBridge->GetIsOpened())
        return false;
    bool found = false, result = false;
    try {
        aBridge->ForEachRow(QStringLiteral("SELECT USER_ID, MSG_DIRECTION, MSG_SERSTATUS FROM MSGS WHERE MSG_SER_ID=? AND MSG_NUM_ID=?"),
                            {aMsgItems->SerID(), aMsgItems->NumID()}, [&](const TBridgeRow &row) {
                                found = true;
                                // The order of the tests matters: a note to oneself is accepted
                                // before direction or status is looked at. With current user 7, a
                                // row with USER_ID 7 and direction 1 gives true, while USER_ID 9
                                // with direction 1 gives false. An outgoing row for user 9 gives
                                // true at status 1 and false at status 2. User id 0 never counts
                                // as oneself.
                                if (aCurrentUserID != 0 && row.GetIntField(0) == aCurrentUserID)
                                    result = true; // a note to oneself
                                else if (row.GetIntField(1) == 1)
                                    result = false; // incoming
                                else
                                    result = row.GetIntField(2) < 2; // sent or delivered, not read
                                return false;
                            });
    } catch (...) {
        LogException("CanDeleteMsg", std::current_exception(), nullptr);
        return false;
    }
    return found && result;
}

// ---------------------------------------------------------------- dropped files

TDarvoCOMDropFilesHelper::TDarvoCOMDropFilesHelper(TComponent *aOwner) : TCOMDropFilesExpandHelper(aOwner) {}

TDarvoCOMDropFilesHelper::~TDarvoCOMDropFilesHelper() = default;

bool TDarvoCOMDropFilesHelper::OverPerson() const
{
    // Stays false when there is no object or no handler is assigned, so such a drop is treated as
    // not over a person.
    bool person = false;
    if (DropObject() && IsPersonObject)
        IsPersonObject(DropObject(), person);
    return person;
}

void TDarvoCOMDropFilesHelper::DoDragDropAll(TMyDropTarget *aSender, TPoint aPt, unsigned &aEffect,
                                             TMyDragDropOperation aOperation, Integer &aResult)
{
    // Must run before the base call, which may already carry out the drop. Entering or leaving
    // clears the remembered object, so DropObject() follows the pointer again.
    if (aOperation == mddoDrop)
        FDropObject = OverObject();
    else if (aOperation == mddoEnter || aOperation == mddoLeave)
        FDropObject = nullptr;
    TCOMDropFilesExpandHelper::DoDragDropAll(aSender, aPt, aEffect, aOperation, aResult);
}

TWinControl *TDarvoCOMDropFilesHelper::ShowMsgFormAndGetRichEditMsg()
{
    // Cleared first so that a failed opening does not leave the drop rules of the previous
    // conversation in force.
    OnBeforeDropFilesEvent = nullptr;
    if (!OverPerson() || !OpenConversationEditor)
        return nullptr;
    TWinControl *edit = nullptr;
    TNotifyEvent beforeDrop;
    OpenConversationEditor(DropObject(), edit, beforeDrop);
    if (edit)
        OnBeforeDropFilesEvent = beforeDrop;
    return edit;
}

void TDarvoCOMDropFilesHelper::DoExpandObject(TPoint aPt, bool &aResult)
{
    TCOMDropFilesExpandHelper::DoExpandObject(aPt, aResult);
    // A person rested on opens his conversation, so the drag can go on into its composer.
    if (!aResult && OverPerson())
        ShowMsgFormAndGetRichEditMsg();
}

void TDarvoCOMDropFilesHelper::DoDropped(TMyDropTarget *aSender, TPoint aPos)
{
    // A drop on anything but a person is only logged; the base is not called, so no files are
    // pasted.
    if (!OverPerson()) {
        QString over;
        if (DropObject() && DescribeObject)
            DescribeObject(DropObject(), over);
        Log(QStringLiteral("DROP_IGNORE target=") + ObjectToLogText(Target()) + QStringLiteral(", OverObject=") +
            (DropObject() ? over : QStringLiteral("nil")));
        FDropObject = nullptr;
        return;
    }
    try {
        SetPasteControl(ShowMsgFormAndGetRichEditMsg());
        TCOMDropFilesExpandHelper::DoDropped(aSender, aPos);
    } catch (...) {
        LogException("TDarvoCOMDropFilesHelper.DoDropped", std::current_exception(), this);
    }
    // Reached after an exception too, so neither the edit nor the dropped object outlasts this
    // drop.
    SetPasteControl(nullptr);
    FDropObject = nullptr;
}

// ---------------------------------------------------------------- fake elements

void InitMonsterFakeElements(TBaseCatalogClient *aClient)
{
    TMainWindowsServices *set = TMainWindowsServices::Current();
    if (!set)
        return;
    // Emptied before the checks below, so an early return leaves no pointers from a previous
    // client.
    set->FakeElements.fill(nullptr);
    if (!aClient || !UsersCatalog())
        return;
    TBaseCatalog *catalog = aClient->GetCatalogByID(-1);
    if (!catalog)
        return;
    auto *fake = dynamic_cast<TFakeCatalog *>(catalog);
    size_t i = 0;
    for (const TMonsterFakeElementInfo &info : MonsterFakeElements) {
        const QString name = QString::fromUtf16(info.Name);
        // Slots follow the order of MonsterFakeElements, which MonsterFakeElement relies on. A
        // catalogue of another class gets the element by id with the unknown state instead.
        set->FakeElements[i++] = fake ? fake->addFakeElement(info.ID, name, 0) : catalog->EnsureElementByID(info.ID, name, esIsUnknown);
    }
}

TBaseElement *MonsterFakeElement(const QString &aName)
{
    TMainWindowsServices *set = TMainWindowsServices::Current();
    if (!set)
        return nullptr;
    size_t i = 0;
    for (const TMonsterFakeElementInfo &info : MonsterFakeElements) {
        // The match is exact and case-sensitive. "Каналы" is the second entry, so i is 1 and
        // FakeElements[1] is returned.
        if (aName == QString::fromUtf16(info.Name))
            return set->FakeElements[i];
        ++i;
    }
    return nullptr;
}
