#pragma once
// What the navigation reads of other features (unread counts, the home page settings, the
// kind of an element), filled by the program once those features are there. The answers
// here are the ones of a client with nothing of them: no unread messages, no home page.
#include "ZUD/MainWindows/Data/DarvoStates.h"
#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

#include <vector>

class TADOSimpleBridge;
class TBaseElement;
class TBaseGroup;
class TBaseUser;
class TWinControl;
struct TWebMaterial;

// One group of the contact list as the element list shows it.
struct TDarvoContactGroup
{
    TBaseGroup *Group = nullptr;
    QString Name;
    bool Expanded = true;
    std::vector<TBaseElement *> Users;
};

// A notice as the feed shows it, read from its stored content by the boards feature.
struct TDarvoNoticeInfo
{
    Integer ContentType = 0; // 0 plain, 1 news, 2 repost
    QString Text;
    TBaseElement *Author = nullptr;
    TBaseElement *Reposter = nullptr;
    bool CommentsClosed = true;
    // News and reposts: the source item's facts and its page on the web site.
    QString Title;
    QString SpecialUrl;
    QString PictureUrl;
    Cardinal OfficialDate = 0;
    Cardinal SourceDate = 0;
    Cardinal RepostDate = 0;
    bool SourceTextShorten = false;
};

// What the web interface lets the user do in a channel.
// (the bits of the web interface's answer).
enum TDarvoNoticeAction : unsigned {
    dnaNewMsg = 1,
    dnaNewImportantMsg = 2,
    dnaNewNews = 4,
    dnaHasModerRights = 8,
};

class TDarvoNaviData
{
public:
    virtual ~TDarvoNaviData() = default;
    // The element's unread private messages.
    virtual Integer UnreadMessagesOf(TBaseElement *) const { return 0; }
    // Whether the home page is enabled: its main-state button shows only then.
    virtual bool HomePageEnabled() const { return false; }
    // Whether the element is a user (a private message goes only to a user).
    virtual bool IsUser(TBaseElement *) const { return false; }
    // The elements the main window's list shows in a main state.
    virtual std::vector<TBaseElement *> ElementsOf(TDarvoElementsListKind) const { return {}; }
    // How many users have unread private messages, and the user of the newest of them.
    virtual Integer UsersWithUnreadMessages() const { return 0; }
    virtual TBaseElement *NewestUnreadUser() const { return nullptr; }
    // The channels with unread notices, those with important unread notices, and the
    // channel of the newest important unread notice.
    virtual Integer ChannelsWithUnreadNotices() const { return 0; }
    virtual Integer ChannelsWithImportantNotices() const { return 0; }
    virtual TBaseElement *NewestImportantChannel() const { return nullptr; }
    // Whether the signed-in user's one group element is an organisation (its people are
    // then found in its directory rather than by a search).
    virtual bool UserGroupIsOrganisation() const { return false; }
    // Hands a private message to the sending road; false with aError set when it was not
    // taken. aHandle is the window told of the result.
    virtual bool SendPrivateMessage(HWND aHandle, Integer aUserID, const QString &aText, QString &aError) const
    {
        (void)aHandle, (void)aUserID, (void)aText;
        aError = QStringLiteral("Внутренняя ошибка программы 11");
        return false;
    }
    // Stores a mark made here on aElement (in aFolder; nullptr: none) with its flag colour and
    // reminder (UTC seconds, 0 none), to be sent; false with aError set when it was not stored.
    virtual bool SendMark(HWND aHandle, Byte aFlag, Int64 aRemind, TBaseElement *aElement, TBaseElement *aFolder,
                          const QString &aMessage, QString &aError) const
    {
        (void)aHandle, (void)aFlag, (void)aRemind, (void)aElement, (void)aFolder, (void)aMessage;
        aError = QStringLiteral("Внутренняя ошибка программы 11");
        return false;
    }
    // Asks the server to delete the message (aSerID, aNumID); the outcome reaches aHandle later
    // as window message 25156 (wParam the error's sender, lParam its code, 0 = deleted). False
    // with aError set when the request could not be sent.
    virtual bool SendDeleteMessage(HWND aHandle, Integer aSerID, Integer aNumID, QString &aError) const
    {
        (void)aHandle, (void)aSerID, (void)aNumID;
        aError = QStringLiteral("Внутренняя ошибка программы 11");
        return false;
    }
    // ---- what the element list reads besides ElementsOf.
    // The per-user history database (LAST_MSGS, DRAFTS, MARKS); nullptr while none is open.
    virtual TADOSimpleBridge *HistoryBridge() const { return nullptr; }
    // The signed-in user's id and element (0 and nullptr before sign-in).
    virtual Integer SignedInUserID() const { return 0; }
    virtual TBaseElement *SignedInUser() const { return nullptr; }
    // The element of a catalogue, made as an unknown placeholder when missing.
    virtual TBaseElement *ElementOf(Integer aCatID, Integer aID) const
    {
        (void)aCatID, (void)aID;
        return nullptr;
    }
    // The contact list's groups, sorted, each with its users.
    virtual std::vector<TDarvoContactGroup> ContactGroups() const { return {}; }
    // The contact list's entry of a person of the users catalogue (the entry whose id is the
    // element's); null for any other element, or when there is no contact list.
    virtual TBaseUser *GetContactUserOfElement(TBaseElement *aElement) const
    {
        (void)aElement;
        return nullptr;
    }
    // Whether a person's page offers to add him to the contacts: someone other than the
    // signed-in user with no entry in the contact list, or one only among the unknown or the
    // deleted. Never without a signed-in user.
    bool IsElementOutsideContacts(TBaseElement *aElement) const;
    // A feed's unread notices and, in aImportant, the important ones among them.
    virtual Integer UnreadNoticesOf(TBaseElement *aElement, Integer &aImportant) const
    {
        (void)aElement;
        aImportant = 0;
        return 0;
    }
    virtual bool IsFeedPinned(TBaseElement *) const { return false; }
    // Pins a feed to the top of the list (or unpins it); marks all its notices read.
    virtual void SetFeedPinned(TBaseElement *aElement, bool aPinned) const { (void)aElement, (void)aPinned; }
    virtual void MarkFeedRead(TBaseElement *aElement) const { (void)aElement; }
    // The UTC time of a feed's last received notice; 0 when none.
    virtual Cardinal FeedLastNoticeDate(TBaseElement *) const { return 0; }
    // Whether a saved draft of a type (1 messages, 2 notices) exists for the element.
    virtual bool DraftExists(Integer aType, TBaseElement *aElement) const
    {
        (void)aType, (void)aElement;
        return false;
    }
    // ---- what the notice feed reads of the boards feature.
    // The notice a content sent by aSenderID holds; false when it cannot be read (the feed
    // then shows the content as it stands).
    virtual bool ParseNotice(Integer aSenderID, const QString &aContent, TDarvoNoticeInfo &aInfo) const
    {
        (void)aSenderID, (void)aContent, (void)aInfo;
        return false;
    }
    // Marks a notice of a channel wholly shown as read (and the older live unread ones);
    // answers how many notices were marked.
    virtual Integer MarkNoticeRead(TBaseElement *aChannel, Cardinal aDate, Integer aNumID, Integer aSerID) const
    {
        (void)aChannel, (void)aDate, (void)aNumID, (void)aSerID;
        return 0;
    }
    // The kinds of new notices the signed-in user may post in a channel and whether he may
    // moderate it (TDarvoNoticeAction bits); false while the web interface has not said
    // (aAsk: a request is started then).
    virtual bool NoticeActions(TBaseElement *aChannel, bool aAsk, unsigned &aActions) const
    {
        (void)aChannel, (void)aAsk;
        aActions = 0;
        return false;
    }
    // Stores a notice written in a channel's feed (aImportant: an important one) to be sent,
    // and starts the notice pass; false with aError set when it was not stored.
    virtual bool SendNotice(HWND aHandle, TBaseElement *aChannel, const QString &aText, bool aImportant,
                            QString &aError) const
    {
        (void)aHandle, (void)aChannel, (void)aText, (void)aImportant;
        aError = QStringLiteral("Внутренняя ошибка программы 11");
        return false;
    }
    // Whether Ctrl+Alt+V in a feed previews a structured notice from the clipboard (a
    // developers' setting, off by default).
    virtual bool NoticePreviewAllowed() const { return false; }
    // The user ids that may delete any notice (a setting, empty by default).
    virtual std::vector<Integer> NoticeMaintainerIDs() const { return {}; }
    // Hands the deletion of a notice to the sending road; false with aError when refused.
    // aHandle is told of the result.
    virtual bool DeleteNotice(HWND aHandle, Integer aSerID, Integer aNumID, TBaseElement *aChannel, QString &aError) const
    {
        (void)aHandle, (void)aSerID, (void)aNumID, (void)aChannel;
        aError = QStringLiteral("Внутренняя ошибка программы 11");
        return false;
    }
    // ---- what the profile page reads.
    // The element's content as the catalogue database keeps it (empty when none).
    virtual QString ElementContent(TBaseElement *aElement) const
    {
        (void)aElement;
        return QString();
    }
    // Whether the web interface has a settings page of the element for the user: 1 it has,
    // 0 not known yet (with aAsk the question was put; its answer comes as
    // RM_ELEMENT_EXPROPERTY_CHANGED), -1 it has none.
    virtual Integer ElementEditPage(TBaseElement *aElement, bool aAsk) const
    {
        (void)aElement, (void)aAsk;
        return -1;
    }
    // ---- what the marks view asks of the marks feature (a mark by its server ids).
    // The mark folders (catalogue 13) in catalogue order.
    virtual std::vector<TBaseElement *> MarkFolders() const { return {}; }
    // Opens the mark in the mark editor; false when there is no editor or no such mark.
    virtual bool OpenMarkEditor(Integer aSerID, Integer aNumID) const
    {
        (void)aSerID, (void)aNumID;
        return false;
    }
    // The store's answers: 0 done, -12 no such mark (nothing changed), below 0 not done.
    virtual Integer SetMarkDateRemind(Integer aSerID, Integer aNumID, Cardinal aDate) const
    {
        (void)aSerID, (void)aNumID, (void)aDate;
        return -12;
    }
    virtual Integer DeleteMark(Integer aSerID, Integer aNumID) const
    {
        (void)aSerID, (void)aNumID;
        return -12;
    }
    // Opens the editor of the signed-in user's own live message (the live-message bar's
    // invitation); nothing without one.
    virtual void EditOwnLiveMessage() const {}
    // ---- the browser view.
    // The web page a browser sub-state shows for an element: the page that edits its
    // information (bsskBrowserEditInfo) or its application (bsskBrowserApp); empty when none.
    virtual QString BrowserPageOf(TDarvoSubStateKind aKind, TBaseElement *aElement) const
    {
        (void)aKind, (void)aElement;
        return QString();
    }
    // ---- the browser view's page bridge.
    // Stores a material a page of the web interface published as a local notice of its
    // channel (FORUM_MESGLIST, status 1) with aJson as its content; false when nothing was
    // stored (no board store open, or the insert failed).
    virtual bool StoreWebMaterial(const TWebMaterial &aMaterial, const QString &aJson) const
    {
        (void)aMaterial, (void)aJson;
        return false;
    }
    // The text of a server error of a sender and code (empty when unknown).
    virtual QString ErrorText(Integer aSender, Integer aCode) const
    {
        (void)aSender, (void)aCode;
        return QString();
    }
    // Whether the shared folders are usable (allowed for the organisation and switched on).
    virtual bool SharedFoldersAvailable() const { return false; }
    // Copies files into the folder shared with a person; their links go into aRichEdit when
    // done. False when no copy started.
    virtual bool CopyFilesToSharedFolder(TBaseElement *aUser, const QStringList &aFiles, TWinControl *aRichEdit) const
    {
        (void)aUser, (void)aFiles, (void)aRichEdit;
        return false;
    }
};
