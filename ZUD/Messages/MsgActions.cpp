/*
 * Answers the named message actions on an element set and the drops into a message editor.
 * OnDetectActionHandler works out a fresh TMsgActionState for the set on each call, copies it to
 * the action and, when a run is asked for, hands that same state to Execute. What is shown and
 * what is run therefore come from one calculation, through the shared Hooks. The drop side is
 * separate: a source gives either its selected text or the set detected for it, and
 * OnREDefDragOver and OnREDefDragDrop use the same two helpers to decide and to insert.
 */
#include "ZUD/Messages/MsgActions.h"

#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Messages/Data/MsgManager.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Log.h"
#include "SDK/ui/Clipboard.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "SDK/RichView/RFControl.h"
#include "ZUD/UIServices/KytLinks.h"
#include "ZUD/UIServices/NamedActions.h"
#include "platform/ui/Memo.h"
#include "platform/ui/StdCtrls.h"

// The handler claims each name listed here. A new name needs a branch in MsgActionState, else its
// action stays hidden, and one in Execute, else running it does nothing.
const std::array<const char *, 8> kMsgActionNames = {"actSendMessage",    "actSendMessageDefText",    "actSendEmail",
                                                     "actCopyEmail",      "actSetLiveMessage",        "actSetLiveMessageElement",
                                                     "actCancelUserRename", "actUserToBlackList"};

namespace {

bool IsMsgActionName(const QString &aName)
{
    for (const char *name : kMsgActionNames)
        if (aName == QLatin1String(name))
            return true;
    return false;
}

// Without the hook the answer is 0, which the callers treat as "no current user".
Integer MsgActionCurrentUser(const TMsgActionHooks &aHooks)
{
    return aHooks.CurrentUserID ? aHooks.CurrentUserID() : 0;
}

// The person a message goes to: the active element, else the set's first person.
TUserElement *MsgActionPerson(TDragBaseObj *aSet)
{
    // An active element of another catalogue, say an organisation, does not end the search: the
    // set is then asked for a person. A deleted person gives nullptr, with no further search for
    // another one.
    TBaseElement *el = GetActiveElementOf(aSet);
    if (!el || el->CatID() != kUsersCatalogID)
        el = aSet ? aSet->GetElementByCatalogID(2) : nullptr;
    auto *user = dynamic_cast<TUserElement *>(el);
    return user && !user->IsDeleted() ? user : nullptr;
}

// The e-mail text of a person, an organisation or a phone contact; false for anything else.
bool MsgActionEMailOf(const TBaseElement *aElement, QString &aText)
{
    if (!aElement || aElement->IsDeleted())
        return false;
    // True means the element is of a kind that has an e-mail field, even when that field is empty;
    // the caller shows the action disabled then. On false aText is left untouched.
    if (auto *user = dynamic_cast<const TUserElement *>(aElement))
        aText = user->EMail();
    else if (auto *org = dynamic_cast<const TOrgElement *>(aElement))
        aText = org->EMail();
    else if (auto *phone = dynamic_cast<const TPhoneCntElement *>(aElement))
        aText = phone->Email();
    else
        return false;
    return true;
}

Integer MsgActionImage(const QString &aName, Integer aVariant)
{
    if (aName.isEmpty())
        return -1;
    // The handler calls this outside its own try blocks, so a failing image lookup must end here.
    // The action then shows without an image instead of losing its remaining settings.
    try {
        return GetResourceImageIndex(aName, aVariant, 16);
    } catch (...) {
        return -1;
    }
}

} // namespace

QString SafeMailAddress(const QString &aEMailText)
{
    const QString address = aEMailText.section(QLatin1Char(','), 0, 0).trimmed();
    if (address.isEmpty() || address.count(QLatin1Char('@')) != 1 || address.startsWith(QLatin1Char('@')) ||
        !IsEmailAddress(address))
        return QString();
    // Anything that would turn the link into another address, a header field or a file to
    // attach stays out of the mail program.
    for (const QChar c : address)
        if (c.isSpace() || c.category() == QChar::Other_Control || QStringLiteral(":;?&=/\\<>\"'%#[](){}").contains(c))
            return QString();
    return address;
}

// Each branch fills the state only after its conditions hold, so an early return leaves the action
// hidden and disabled. The state is only computed here; nothing is opened or changed.
TMsgActionState MsgActionState(const QString &aName, TDragBaseObj *aSet, const TMsgActionHooks &aHooks)
{
    TMsgActionState s;
    const Integer me = MsgActionCurrentUser(aHooks);
    TBaseElement *active = GetActiveElementOf(aSet);
    if (aName == QLatin1String("actSendMessage") || aName == QLatin1String("actSendMessageDefText")) {
        const bool defText = aName == QLatin1String("actSendMessageDefText");
        // The key is the action's own whatever the set: a menu finds its item by it.
        s.ShortCut = defText ? QStringLiteral("Ctrl+F4") : QStringLiteral("F4");
        // No person is looked for until the contacts are ready, so both send actions stay hidden
        // before that.
        TUserElement *person = aHooks.ContactsReady && aHooks.ContactsReady() ? MsgActionPerson(aSet) : nullptr;
        // The person is tested first, so the set's text is read only when the set has yielded
        // somebody.
        if (!person || (defText && aSet->DefaultText.isEmpty()))
            return s;
        s.Element = person;
        s.ImageName = QStringLiteral("BTN_ACT_SEND_VIEW_MSG");
        s.ImageVariant = 1;
        s.Visible = true;
        if (defText) {
            s.Caption = QStringLiteral("Послать сообщение по заявке");
            // Writing to oneself is allowed for the plain message, with its own caption, but the
            // request's text cannot be sent to oneself: that item shows disabled.
            s.Enabled = person->ElID() != me;
        } else {
            s.Caption = person->ElID() == me ? QStringLiteral("Послать себе сообщение ")
                                             : QStringLiteral("Послать сообщение ") + GetElementQuotedViewName(person);
            s.Enabled = true;
        }
    } else if (aName == QLatin1String("actSendEmail") || aName == QLatin1String("actCopyEmail")) {
        const bool send = aName == QLatin1String("actSendEmail");
        QString text;
        if (!MsgActionEMailOf(active, text))
            return s;
        s.Element = active;
        s.ImageName = send ? QStringLiteral("E_MAIL") : QStringLiteral("QUOTE_COPY");
        s.ImageVariant = send ? 0 : 1;
        s.Caption = send ? QStringLiteral("Послать E-mail") : QStringLiteral("Копировать E-mail");
        s.Visible = true;
        s.Enabled = !text.isEmpty();
        if (s.Enabled)
            s.Caption += QStringLiteral(" <") + text + QLatin1Char('>');
        // The caption shows the whole e-mail text, while the action works on the first address
        // only.
        s.EMail = text.section(QLatin1Char(','), 0, 0).trimmed();
    } else if (aName == QLatin1String("actSetLiveMessage") || aName == QLatin1String("actSetLiveMessageElement")) {
        const bool own = aName == QLatin1String("actSetLiveMessage");
        s.Caption = own ? QStringLiteral("Моя публичная заметка") : QStringLiteral("Публичная заметка");
        s.ImageName = QStringLiteral("LIVE_MESSAGE_MAIN");
        s.Enabled = true;
        // The test of me against 0 keeps an element with id 0 from passing for the user when no
        // current user is known. The other note action shows for whatever set, even none.
        s.Visible = !own || (active && active->CatID() == kUsersCatalogID && active->ElID() == me && me != 0);
    } else if (aName == QLatin1String("actCancelUserRename")) {
        auto *user = dynamic_cast<TUserElement *>(active);
        if (!user || user->RenameStr().isEmpty())
            return s;
        s.Element = user;
        s.Caption = QStringLiteral("Переименовать в \"") + user->GetDisplayName(true) + QLatin1Char('"');
        s.Enabled = s.Visible = true;
    } else if (aName == QLatin1String("actUserToBlackList")) {
        auto *user = dynamic_cast<TUserElement *>(active);
        if (!user || user->IsDeleted() || user->ElID() == me)
            return s;
        s.Element = user;
        s.Caption = user->IsInBlackList() ? QStringLiteral("Убрать из \"черного списка\"")
                                          : QStringLiteral("Добавить в \"черный список\"");
        s.ImageName = QStringLiteral("BTN_CONTACTLIST_MANAGE");
        s.ImageVariant = 7;
        s.Enabled = s.Visible = true;
    }
    return s;
}

TMsgActions::TMsgActions(TMsgActionHooks aHooks) : Hooks(std::move(aHooks))
{
    // The list gets a handler bound to this object, so the destructor must release the
    // registration under the same pointer; otherwise a later detection would call into a destroyed
    // object.
    FExActionList = AcquireNamedActions(this, kMsgActionNames, TDetectActionEvent(this, &TMsgActions::OnDetectActionHandler));
}

TMsgActions::~TMsgActions()
{
    ReleaseExActionList(this);
}

// Names of other owners are left with aHandled unchanged, so that another handler can answer them.
// A null action has an empty name and goes the same way.
void TMsgActions::OnDetectActionHandler(TBasicAction *aAction, TComponent *, TDragBaseObj *aDragObj, bool aRunNow, bool &aHandled)
{
    const QString name = aAction ? aAction->Name : QString();
    if (!IsMsgActionName(name))
        return;
    // Set before the state is computed, so the action counts as answered even if that computation
    // throws.
    aHandled = true;
    TMsgActionState s;
    try {
        s = MsgActionState(name, aDragObj, Hooks);
    } catch (...) {
        LogException(QStringLiteral("TMsgManager.OnDetectActionHandler ") + name, std::current_exception());
        s = TMsgActionState();
    }
    // The action follows the set it is asked or run for (also when the state could not be
    // worked out: hidden then), so that whoever ran it reads what it did.
    if (auto *action = dynamic_cast<TCustomAction *>(aAction)) {
        action->SetCaption(s.Caption);
        action->SetImageIndex(MsgActionImage(s.ImageName, s.ImageVariant));
        action->SetEnabled(s.Enabled);
        action->SetShortCut(TextToShortCut(s.ShortCut));
        action->SetVisible(s.Visible && !s.Caption.isEmpty());
    }
    // A run goes by the state just computed for this set, not by what the action showed earlier.
    // An action that is now hidden or disabled does nothing.
    if (!aRunNow || !s.Visible || !s.Enabled || s.Caption.isEmpty())
        return;
    try {
        Execute(name, s, aDragObj);
    } catch (...) {
        LogException(QStringLiteral("TMsgManager.OnDetectActionHandler ") + name, std::current_exception());
    }
}

// Relies on the handler having found the state visible and enabled. That is why the request's text
// is read from aSet without a null test: the state is visible only when that text is not empty.
void TMsgActions::Execute(const QString &aName, const TMsgActionState &aState, TDragBaseObj *aSet)
{
    // The note actions carry no element, so the id is 0 for them; their hook takes no id.
    const Integer id = aState.Element ? aState.Element->ElID() : 0;
    if (aName == QLatin1String("actSendMessage") || aName == QLatin1String("actSendMessageDefText")) {
        Log(QStringLiteral("OpenFormMsgUserByID=%1>TMsgManager.OnDetectActionHandler.action=%2").arg(id).arg(aName));
        OpenFormForUser(id, false, aName == QLatin1String("actSendMessageDefText") ? aSet->DefaultText : QString(),
                        aSet ? aSet->SerID : 0, aSet ? aSet->NumID : 0);
    } else if (aName == QLatin1String("actSendEmail")) {
        const QString address = SafeMailAddress(aState.EMail);
        if (address.isEmpty())
            Log(QStringLiteral("TMsgManager.actSendEmail: not an address to mail: ") + aState.EMail);
        else
            OpenKytUrl(nullptr, address);
    } else if (aName == QLatin1String("actCopyEmail")) {
        // The copy takes the first address as it stands, without the SafeMailAddress test that
        // sending goes through.
        SetClipboardText(aState.EMail);
    } else if (aName == QLatin1String("actSetLiveMessage") || aName == QLatin1String("actSetLiveMessageElement")) {
        if (Hooks.ShowOwnLiveNote)
            Hooks.ShowOwnLiveNote();
    } else if (aName == QLatin1String("actCancelUserRename")) {
        // The element's own name is cleared only when the hook is absent or answers false.
        if (!Hooks.CancelContactRename || !Hooks.CancelContactRename(id))
            if (auto *user = dynamic_cast<TUserElement *>(aState.Element))
                user->SetRenameStr(QString());
    } else if (aName == QLatin1String("actUserToBlackList")) {
        auto *user = dynamic_cast<TUserElement *>(aState.Element);
        // Readiness is asked again because MsgActionState does not test it for this action. The
        // flag is the opposite of the present state, which matches the caption: a listed person is
        // taken out.
        if (user && Hooks.ToBlackList && Hooks.ContactsReady && Hooks.ContactsReady())
            Hooks.ToBlackList(id, !user->IsInBlackList());
    }
}

// ---------------------------------------------------------------- dropping into an editor

QString ElementAboutLink(const TBaseElement *aElement)
{
    if (!aElement)
        return QString();
    const Integer cat = aElement->CatID();
    // The two-string arg() fills both places in one pass, so a "%1" inside a name stays plain
    // text.
    if (cat == 1 || cat == 3 || cat == 10)
        return QStringLiteral("[url=about:%1]%2[/url]").arg(MakeCellName(cat, aElement->ElID()), aElement->ViewName());
    // A person with id 45 gives "[url=about:45]First Family[/url]", the bare number instead of a
    // cell name.
    if (auto *user = dynamic_cast<const TUserElement *>(aElement))
        return QStringLiteral("[url=about:%1]%2 %3[/url]").arg(user->ElID()).arg(user->FirstName(), user->FamilyName());
    return QString();
}

QString MsgDropTextOfSet(TDragBaseObj *aSet)
{
    if (!aSet)
        return QString();
    // Links win: when the set has some, its elements are not looked at.
    if (!aSet->Links().isEmpty())
        return aSet->Links().join(QStringLiteral(", "));
    QStringList parts;
    for (Integer i = 0; i < aSet->CountElements(); ++i) {
        const QString link = ElementAboutLink(aSet->GetElementByIndex(i));
        if (!link.isEmpty())
            parts << link;
    }
    return parts.join(QStringLiteral(", "));
}

// At position 0 "abc" goes in unchanged, at 5 as " abc". The space is added whatever character
// stands before the drop.
QString MsgDropInsertText(const QString &aText, Integer aCharPos)
{
    if (aText.isEmpty() || aCharPos == 0)
        return aText;
    return QLatin1Char(' ') + aText;
}

bool MsgDropAccepts(TDragBaseObj *aSet)
{
    if (!aSet)
        return false;
    // Keep these categories in step with ElementAboutLink: one accepted here but without a link
    // there would let a drop through that inserts nothing.
    return !aSet->Links().isEmpty() || aSet->CountElementsOf({1, 2, 3, 10}) > 0;
}

namespace {

// The selected text of an edit or a view the drag came from; empty for other sources.
QString MsgDropSourceSelection(TComponent *aSource, bool &aTextSource)
{
    // The flag tells a text control with nothing selected from a source that is no text control;
    // both return an empty string.
    aTextSource = true;
    if (auto *edit = dynamic_cast<TCustomEdit *>(aSource))
        return edit->SelText();
    if (auto *memo = dynamic_cast<TCustomMemo *>(aSource))
        return memo->SelText();
    if (auto *view = dynamic_cast<TRFControl *>(aSource))
        return view->GetSelText();
    aTextSource = false;
    return QString();
}

// The element set the source stands for, as the action list's answerers describe it.
TDragBaseObj *MsgDropSourceSet(TComponent *aSource)
{
    // Detection has to run first: the active drag object is read only after it has answered true
    // for this source.
    if (!aSource || !DetectExActionObjFor(aSource))
        return nullptr;
    return GetActiveDragObj();
}

} // namespace

// Refuses until proven otherwise: an exception comes before aAccept is assigned, so the drag stays
// refused. Dragging a control over itself is refused too.
void OnREDefDragOver(TComponent *aSender, TComponent *aSource, Integer, Integer, TDragState, bool &aAccept)
{
    aAccept = false;
    if (!aSource || aSender == aSource)
        return;
    try {
        bool textSource = false;
        const QString selection = MsgDropSourceSelection(aSource, textSource);
        aAccept = textSource ? !selection.isEmpty() : MsgDropAccepts(MsgDropSourceSet(aSource));
    } catch (...) {
        LogException(QStringLiteral("TMsgManager.OnREDefDragOver"), std::current_exception());
    }
}

QString MsgDropText(TComponent *aSource)
{
    bool textSource = false;
    const QString text = MsgDropSourceSelection(aSource, textSource);
    // A text control without a selection yields an empty text and does not fall back to its
    // element set.
    return textSource ? text : MsgDropTextOfSet(MsgDropSourceSet(aSource));
}

void OnREDefDragDrop(TComponent *aSender, TComponent *aSource, Integer aX, Integer aY)
{
    try {
        const QString text = MsgDropText(aSource);
        auto *memo = dynamic_cast<TCustomMemo *>(aSender);
        if (text.isEmpty() || !memo)
            return;
        const Integer pos = memo->CharFromPos(aX, aY);
        // The caret moves to the drop point first, because SetSelText writes at the current
        // selection. The same position decides whether a space is put in front.
        memo->SetSelStart(pos);
        memo->SetSelText(MsgDropInsertText(text, pos));
    } catch (...) {
        LogException(QStringLiteral("TMsgManager.OnREDefDragDrop"), std::current_exception());
    }
}
