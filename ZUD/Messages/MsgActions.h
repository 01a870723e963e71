#pragma once
// The message manager's named actions on an element set: write to a person, write with a
// request's text, send or copy an e-mail address, the public note, cancelling the own name
// given to a contact and the black list. Menus and buttons bind to them by name (the
// contacts tree's menu holds "actSendMessage" on F4); whatever the set holds decides the
// caption, the shortcut and whether the item shows.
//
// Also the text a message editor gets when elements or texts are dropped into it: the
// about-links of the dropped elements, or their links.
//
// Main thread only.
#include "ZUD/UIServices/ExActionList.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>

class TUserElement;

// The eight names, in the order they are registered.
extern const std::array<const char *, 8> kMsgActionNames;

// What an action shows for a set, and the element it runs on.
struct TMsgActionState
{
    QString Caption;
    QString ImageName;
    Integer ImageVariant = 0;
    QString ShortCut;
    bool Enabled = false;
    bool Visible = false;
    TBaseElement *Element = nullptr;
    // The e-mail address the e-mail actions work on (the text before the first ",").
    QString EMail;
};

// What the actions need of the program: the contacts window and its list, the current
// user, and the windows the actions open. Empty hooks: nothing is there.
struct TMsgActionHooks
{
    std::function<bool()> ContactsReady;
    std::function<Integer()> CurrentUserID;
    std::function<void()> ShowOwnLiveNote;
    // aAdd: into the black list (the person is not there yet).
    std::function<void(Integer aUserID, bool aAdd)> ToBlackList;
    // The contact list's user loses the name the user gave him; false when he is not in the
    // list (the element's own name is cleared then).
    std::function<bool(Integer aUserID)> CancelContactRename;
};

// The state of one of the eight actions for a set (nullptr: no set); unknown names get the
// default state (hidden, disabled).
TMsgActionState MsgActionState(const QString &aName, TDragBaseObj *aSet, const TMsgActionHooks &aHooks);

// The address part of an element's e-mail text when it is one the mail program may be given:
// the text before the first ",", trimmed, one "@", nothing that would add fields or another
// address to the "mailto:" link. Empty otherwise.
QString SafeMailAddress(const QString &aEMailText);

// The registry of the actions in the shared list, answering them through its detect handler.
class TMsgActions
{
public:
    explicit TMsgActions(TMsgActionHooks aHooks);
    ~TMsgActions();
    TMsgActions(const TMsgActions &) = delete;
    TMsgActions &operator=(const TMsgActions &) = delete;

    void OnDetectActionHandler(TBasicAction *aAction, TComponent *aTarget, TDragBaseObj *aDragObj, bool aRunNow, bool &aHandled);

    TMsgActionHooks Hooks;

private:
    void Execute(const QString &aName, const TMsgActionState &aState, TDragBaseObj *aSet);
    TExActionList *FExActionList = nullptr;
};

// The about-link of an element: organisations, regions and departments by their cell name
// ("[url=about:J45]..."), people by their user id with first and family name; empty for
// anything else.
QString ElementAboutLink(const TBaseElement *aElement);
// The text a drop of a set brings: its links joined with ", ", else the about-links of its
// elements (those without one skipped).
QString MsgDropTextOfSet(TDragBaseObj *aSet);
// The text as it goes in at aCharPos: a drop inside a text is set off from it by a space.
QString MsgDropInsertText(const QString &aText, Integer aCharPos);
// Whether a drag of a set may drop into a message editor: links, or an organisation,
// person, region or department among its elements.
bool MsgDropAccepts(TDragBaseObj *aSet);

// The drag handlers an editor of messages, notices, notes or tasks binds to its text: a
// selected text of another edit or view drops as it is, elements dragged from a list drop as
// their about-links (or links), at the point of the drop, as one step of undo.
// The text a dragged control drops into an editor: its selected text when it is an edit or
// a view, else the text of the element set the action list detects for it (empty for none).
QString MsgDropText(TComponent *aSource);
void OnREDefDragOver(TComponent *aSender, TComponent *aSource, Integer aX, Integer aY, TDragState aState, bool &aAccept);
void OnREDefDragDrop(TComponent *aSender, TComponent *aSource, Integer aX, Integer aY);
