#pragma once
// What the navigation and its content views read of other features (unread counts, the home
// page settings, the kind of an element, the sending road...), one small interface per
// feature. Every method is pure: a provider that forgets one does not build. The program
// provides all of them in one object (program/ProgramNaviData); a stand-in provides the few
// it shows. The views read them through TDarvoNaviData, the holder of one provider per
// feature, which answers "nothing there" (no unread messages, no home page) for a feature
// nobody provides, and says so in the log.
#include "ZUD/MainWindows/Data/DarvoStates.h"
#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <tuple>
#include <type_traits>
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

// The unread counts of the read state.
class TNaviUnreadData
{
public:
    virtual ~TNaviUnreadData() = default;
    // The element's unread private messages.
    virtual Integer UnreadMessagesOf(TBaseElement *aElement) const = 0;
    // How many users have unread private messages, and the user of the newest of them.
    virtual Integer UsersWithUnreadMessages() const = 0;
    virtual TBaseElement *NewestUnreadUser() const = 0;
    // The channels with unread notices, those with important unread notices, and the
    // channel of the newest important unread notice.
    virtual Integer ChannelsWithUnreadNotices() const = 0;
    virtual Integer ChannelsWithImportantNotices() const = 0;
    virtual TBaseElement *NewestImportantChannel() const = 0;
};

// The home page and the organisation of the signed-in user.
class TNaviHomeData
{
public:
    virtual ~TNaviHomeData() = default;
    // Whether the home page is enabled: its main-state button shows only then.
    virtual bool HomePageEnabled() const = 0;
    // Whether the signed-in user's one group element is an organisation (its people are
    // then found in its directory rather than by a search).
    virtual bool UserGroupIsOrganisation() const = 0;
};

// The catalogue's elements.
class TNaviCatalogData
{
public:
    virtual ~TNaviCatalogData() = default;
    // Whether the element is a user (a private message goes only to a user).
    virtual bool IsUser(TBaseElement *aElement) const = 0;
    // The elements the main window's list shows in a main state.
    virtual std::vector<TBaseElement *> ElementsOf(TDarvoElementsListKind aKind) const = 0;
    // The signed-in user's id and element (0 and nullptr before sign-in).
    virtual Integer SignedInUserID() const = 0;
    virtual TBaseElement *SignedInUser() const = 0;
    // The element of a catalogue, made as an unknown placeholder when missing.
    virtual TBaseElement *ElementOf(Integer aCatID, Integer aID) const = 0;
    // The element's content as the catalogue database keeps it (empty when none).
    virtual QString ElementContent(TBaseElement *aElement) const = 0;
};

// The contact list.
class TNaviContactsData
{
public:
    virtual ~TNaviContactsData() = default;
    // The contact list's groups, sorted, each with its users.
    virtual std::vector<TDarvoContactGroup> ContactGroups() const = 0;
    // The contact list's entry of a person of the users catalogue (the entry whose id is the
    // element's); null for any other element, or when there is no contact list.
    virtual TBaseUser *GetContactUserOfElement(TBaseElement *aElement) const = 0;
};

// The private messages: the sending road, the drafts and the history database.
class TNaviMessagesData
{
public:
    virtual ~TNaviMessagesData() = default;
    // Hands a private message to the sending road; false with aError set when it was not
    // taken. aHandle is the window told of the result.
    virtual bool SendPrivateMessage(HWND aHandle, Integer aUserID, const QString &aText, QString &aError) const = 0;
    // Asks the server to delete the message (aSerID, aNumID); the outcome reaches aHandle later
    // as window message 25156 (wParam the error's sender, lParam its code, 0 = deleted). False
    // with aError set when the request could not be sent.
    virtual bool SendDeleteMessage(HWND aHandle, Integer aSerID, Integer aNumID, QString &aError) const = 0;
    // The text of a server error of a sender and code (empty when unknown).
    virtual QString ErrorText(Integer aSender, Integer aCode) const = 0;
    // The per-user history database (LAST_MSGS, DRAFTS, MARKS); nullptr while none is open.
    virtual TADOSimpleBridge *HistoryBridge() const = 0;
    // Whether a saved draft of a type (1 messages, 2 notices) exists for the element.
    virtual bool DraftExists(Integer aType, TBaseElement *aElement) const = 0;
};

// The feeds as the element list shows them.
class TNaviFeedsData
{
public:
    virtual ~TNaviFeedsData() = default;
    // A feed's unread notices and, in aImportant, the important ones among them.
    virtual Integer UnreadNoticesOf(TBaseElement *aElement, Integer &aImportant) const = 0;
    virtual bool IsFeedPinned(TBaseElement *aElement) const = 0;
    // Pins a feed to the top of the list (or unpins it); marks all its notices read.
    virtual void SetFeedPinned(TBaseElement *aElement, bool aPinned) const = 0;
    virtual void MarkFeedRead(TBaseElement *aElement) const = 0;
    // The UTC time of a feed's last received notice; 0 when none.
    virtual Cardinal FeedLastNoticeDate(TBaseElement *aElement) const = 0;
};

// What the notice feed reads of the boards feature.
class TNaviNoticesData
{
public:
    virtual ~TNaviNoticesData() = default;
    // The notice a content sent by aSenderID holds; false when it cannot be read (the feed
    // then shows the content as it stands).
    virtual bool ParseNotice(Integer aSenderID, const QString &aContent, TDarvoNoticeInfo &aInfo) const = 0;
    // Marks a notice of a channel wholly shown as read (and the older live unread ones);
    // answers how many notices were marked.
    virtual Integer MarkNoticeRead(TBaseElement *aChannel, Cardinal aDate, Integer aNumID, Integer aSerID) const = 0;
    // The kinds of new notices the signed-in user may post in a channel and whether he may
    // moderate it (TDarvoNoticeAction bits); false while the web interface has not said
    // (aAsk: a request is started then).
    virtual bool NoticeActions(TBaseElement *aChannel, bool aAsk, unsigned &aActions) const = 0;
    // Stores a notice written in a channel's feed (aImportant: an important one) to be sent,
    // and starts the notice pass; false with aError set when it was not stored.
    virtual bool SendNotice(HWND aHandle, TBaseElement *aChannel, const QString &aText, bool aImportant,
                            QString &aError) const = 0;
    // Whether Ctrl+Alt+V in a feed previews a structured notice from the clipboard (a
    // developers' setting, off by default).
    virtual bool NoticePreviewAllowed() const = 0;
    // The user ids that may delete any notice (a setting, empty by default).
    virtual std::vector<Integer> NoticeMaintainerIDs() const = 0;
    // Hands the deletion of a notice to the sending road; false with aError when refused.
    // aHandle is told of the result.
    virtual bool DeleteNotice(HWND aHandle, Integer aSerID, Integer aNumID, TBaseElement *aChannel,
                              QString &aError) const = 0;
};

// What the marks view and the profile page ask of the marks feature (a mark by its server
// ids) and of the live notes.
class TNaviMarksData
{
public:
    virtual ~TNaviMarksData() = default;
    // Stores a mark made here on aElement (in aFolder; nullptr: none) with its flag colour and
    // reminder (UTC seconds, 0 none), to be sent; false with aError set when it was not stored.
    virtual bool SendMark(HWND aHandle, Byte aFlag, Int64 aRemind, TBaseElement *aElement, TBaseElement *aFolder,
                          const QString &aMessage, QString &aError) const = 0;
    // The mark folders (catalogue 13) in catalogue order.
    virtual std::vector<TBaseElement *> MarkFolders() const = 0;
    // Opens the mark in the mark editor; false when there is no editor or no such mark.
    virtual bool OpenMarkEditor(Integer aSerID, Integer aNumID) const = 0;
    // The store's answers: 0 done, -12 no such mark (nothing changed), below 0 not done.
    virtual Integer SetMarkDateRemind(Integer aSerID, Integer aNumID, Cardinal aDate) const = 0;
    virtual Integer DeleteMark(Integer aSerID, Integer aNumID) const = 0;
    // Opens the editor of the signed-in user's own live message (the live-message bar's
    // invitation); nothing without one.
    virtual void EditOwnLiveMessage() const = 0;
};

// The web interface: the pages a browser view shows and what they publish.
class TNaviWebData
{
public:
    virtual ~TNaviWebData() = default;
    // Whether the web interface has a settings page of the element for the user: 1 it has,
    // 0 not known yet (with aAsk the question was put; its answer comes as
    // RM_ELEMENT_EXPROPERTY_CHANGED), -1 it has none.
    virtual Integer ElementEditPage(TBaseElement *aElement, bool aAsk) const = 0;
    // The web page a browser sub-state shows for an element: the page that edits its
    // information (bsskBrowserEditInfo) or its application (bsskBrowserApp); empty when none.
    virtual QString BrowserPageOf(TDarvoSubStateKind aKind, TBaseElement *aElement) const = 0;
    // Stores a material a page of the web interface published as a local notice of its
    // channel (FORUM_MESGLIST, status 1) with aJson as its content; false when nothing was
    // stored (no board store open, or the insert failed).
    virtual bool StoreWebMaterial(const TWebMaterial &aMaterial, const QString &aJson) const = 0;
};

// The folders shared with a person.
class TNaviSharedFilesData
{
public:
    virtual ~TNaviSharedFilesData() = default;
    // Whether the shared folders are usable (allowed for the organisation and switched on).
    virtual bool SharedFoldersAvailable() const = 0;
    // Copies files into the folder shared with a person; their links go into aRichEdit when
    // done. False when no copy started.
    virtual bool CopyFilesToSharedFolder(TBaseElement *aUser, const QStringList &aFiles, TWinControl *aRichEdit) const = 0;
};

// Every feature: what the program provides.
class TAllDarvoNaviData : public TNaviUnreadData,
                          public TNaviHomeData,
                          public TNaviCatalogData,
                          public TNaviContactsData,
                          public TNaviMessagesData,
                          public TNaviFeedsData,
                          public TNaviNoticesData,
                          public TNaviMarksData,
                          public TNaviWebData,
                          public TNaviSharedFilesData
{
};

// What the views hold: for each feature the provider put in, or nothing where a part is not
// in this build (a library's own test, a tool, a navigation made without data). A call of an
// absent feature answers "nothing there" (0, nullptr, false, an empty list; a send refused
// with "Внутренняя ошибка программы 11") and logs, once per holder and feature, that nobody
// provides it. The providers stay their caller's and outlive the holder.
class TDarvoNaviData
{
    // Each feature's place and its name in the log, in one list: the constructor fills them,
    // Complete asks them.
    template <class TSelf>
    static auto SlotsOf(TSelf &aSelf)
    {
        return std::tie(aSelf.Unread, aSelf.Home, aSelf.Catalog, aSelf.Contacts, aSelf.Messages, aSelf.Feeds,
                        aSelf.Notices, aSelf.Marks, aSelf.Web, aSelf.SharedFiles);
    }
    template <class TFeature, class T>
    static void PutIn(const TFeature *&aSlot, const T *aProvider)
    {
        if constexpr (std::is_base_of_v<TFeature, T>)
            aSlot = aProvider;
    }
    // The features by their place in SlotsOf, for the log.
    enum TFeatureKind : unsigned {
        nfUnread, nfHome, nfCatalog, nfContacts, nfMessages, nfFeeds, nfNotices, nfMarks, nfWeb, nfSharedFiles
    };
    // Logs once per feature that aMethod found no provider.
    void Missing(TFeatureKind aFeature, const char *aMethod) const;
    // The provider of a feature, or nullptr after logging its absence.
    template <class TFeature>
    const TFeature *Of(const TFeature *aSlot, TFeatureKind aFeature, const char *aMethod) const
    {
        if (!aSlot)
            Missing(aFeature, aMethod);
        return aSlot;
    }

public:
    TDarvoNaviData() = default;
    // Puts aProvider in for every feature it implements.
    template <class T>
    explicit TDarvoNaviData(const T &aProvider)
    {
        const T *p = &aProvider;
        std::apply([p](auto *&...aSlot) { (PutIn(aSlot, p), ...); }, SlotsOf(*this));
    }
    TDarvoNaviData(const TDarvoNaviData &) = delete;
    TDarvoNaviData &operator=(const TDarvoNaviData &) = delete;
    // Every feature has its provider (the program's data).
    bool Complete() const
    {
        return std::apply([](auto *...aSlot) { return (... && (aSlot != nullptr)); }, SlotsOf(*this));
    }

    const TNaviUnreadData *Unread = nullptr;
    const TNaviHomeData *Home = nullptr;
    const TNaviCatalogData *Catalog = nullptr;
    const TNaviContactsData *Contacts = nullptr;
    const TNaviMessagesData *Messages = nullptr;
    const TNaviFeedsData *Feeds = nullptr;
    const TNaviNoticesData *Notices = nullptr;
    const TNaviMarksData *Marks = nullptr;
    const TNaviWebData *Web = nullptr;
    const TNaviSharedFilesData *SharedFiles = nullptr;

    // The calls of the views, each to its feature's provider.
    Integer UnreadMessagesOf(TBaseElement *aElement) const
    {
        auto *p = Of(Unread, nfUnread, "UnreadMessagesOf");
        return p ? p->UnreadMessagesOf(aElement) : 0;
    }
    Integer UsersWithUnreadMessages() const
    {
        auto *p = Of(Unread, nfUnread, "UsersWithUnreadMessages");
        return p ? p->UsersWithUnreadMessages() : 0;
    }
    TBaseElement *NewestUnreadUser() const
    {
        auto *p = Of(Unread, nfUnread, "NewestUnreadUser");
        return p ? p->NewestUnreadUser() : nullptr;
    }
    Integer ChannelsWithUnreadNotices() const
    {
        auto *p = Of(Unread, nfUnread, "ChannelsWithUnreadNotices");
        return p ? p->ChannelsWithUnreadNotices() : 0;
    }
    Integer ChannelsWithImportantNotices() const
    {
        auto *p = Of(Unread, nfUnread, "ChannelsWithImportantNotices");
        return p ? p->ChannelsWithImportantNotices() : 0;
    }
    TBaseElement *NewestImportantChannel() const
    {
        auto *p = Of(Unread, nfUnread, "NewestImportantChannel");
        return p ? p->NewestImportantChannel() : nullptr;
    }

    bool HomePageEnabled() const
    {
        auto *p = Of(Home, nfHome, "HomePageEnabled");
        return p && p->HomePageEnabled();
    }
    bool UserGroupIsOrganisation() const
    {
        auto *p = Of(Home, nfHome, "UserGroupIsOrganisation");
        return p && p->UserGroupIsOrganisation();
    }

    bool IsUser(TBaseElement *aElement) const
    {
        auto *p = Of(Catalog, nfCatalog, "IsUser");
        return p && p->IsUser(aElement);
    }
    std::vector<TBaseElement *> ElementsOf(TDarvoElementsListKind aKind) const
    {
        auto *p = Of(Catalog, nfCatalog, "ElementsOf");
        return p ? p->ElementsOf(aKind) : std::vector<TBaseElement *>();
    }
    Integer SignedInUserID() const
    {
        auto *p = Of(Catalog, nfCatalog, "SignedInUserID");
        return p ? p->SignedInUserID() : 0;
    }
    TBaseElement *SignedInUser() const
    {
        auto *p = Of(Catalog, nfCatalog, "SignedInUser");
        return p ? p->SignedInUser() : nullptr;
    }
    TBaseElement *ElementOf(Integer aCatID, Integer aID) const
    {
        auto *p = Of(Catalog, nfCatalog, "ElementOf");
        return p ? p->ElementOf(aCatID, aID) : nullptr;
    }
    QString ElementContent(TBaseElement *aElement) const
    {
        auto *p = Of(Catalog, nfCatalog, "ElementContent");
        return p ? p->ElementContent(aElement) : QString();
    }

    std::vector<TDarvoContactGroup> ContactGroups() const
    {
        auto *p = Of(Contacts, nfContacts, "ContactGroups");
        return p ? p->ContactGroups() : std::vector<TDarvoContactGroup>();
    }
    TBaseUser *GetContactUserOfElement(TBaseElement *aElement) const
    {
        auto *p = Of(Contacts, nfContacts, "GetContactUserOfElement");
        return p ? p->GetContactUserOfElement(aElement) : nullptr;
    }
    // Whether a person's page offers to add him to the contacts: someone other than the
    // signed-in user with no entry in the contact list, or one only among the unknown or the
    // deleted. Never without a signed-in user.
    bool IsElementOutsideContacts(TBaseElement *aElement) const;

    bool SendPrivateMessage(HWND aHandle, Integer aUserID, const QString &aText, QString &aError) const
    {
        auto *p = Of(Messages, nfMessages, "SendPrivateMessage");
        return p ? p->SendPrivateMessage(aHandle, aUserID, aText, aError) : Refused(aError);
    }
    bool SendDeleteMessage(HWND aHandle, Integer aSerID, Integer aNumID, QString &aError) const
    {
        auto *p = Of(Messages, nfMessages, "SendDeleteMessage");
        return p ? p->SendDeleteMessage(aHandle, aSerID, aNumID, aError) : Refused(aError);
    }
    QString ErrorText(Integer aSender, Integer aCode) const
    {
        auto *p = Of(Messages, nfMessages, "ErrorText");
        return p ? p->ErrorText(aSender, aCode) : QString();
    }
    TADOSimpleBridge *HistoryBridge() const
    {
        auto *p = Of(Messages, nfMessages, "HistoryBridge");
        return p ? p->HistoryBridge() : nullptr;
    }
    bool DraftExists(Integer aType, TBaseElement *aElement) const
    {
        auto *p = Of(Messages, nfMessages, "DraftExists");
        return p && p->DraftExists(aType, aElement);
    }

    Integer UnreadNoticesOf(TBaseElement *aElement, Integer &aImportant) const
    {
        if (auto *p = Of(Feeds, nfFeeds, "UnreadNoticesOf"))
            return p->UnreadNoticesOf(aElement, aImportant);
        aImportant = 0;
        return 0;
    }
    bool IsFeedPinned(TBaseElement *aElement) const
    {
        auto *p = Of(Feeds, nfFeeds, "IsFeedPinned");
        return p && p->IsFeedPinned(aElement);
    }
    void SetFeedPinned(TBaseElement *aElement, bool aPinned) const
    {
        if (auto *p = Of(Feeds, nfFeeds, "SetFeedPinned"))
            p->SetFeedPinned(aElement, aPinned);
    }
    void MarkFeedRead(TBaseElement *aElement) const
    {
        if (auto *p = Of(Feeds, nfFeeds, "MarkFeedRead"))
            p->MarkFeedRead(aElement);
    }
    Cardinal FeedLastNoticeDate(TBaseElement *aElement) const
    {
        auto *p = Of(Feeds, nfFeeds, "FeedLastNoticeDate");
        return p ? p->FeedLastNoticeDate(aElement) : 0;
    }

    bool ParseNotice(Integer aSenderID, const QString &aContent, TDarvoNoticeInfo &aInfo) const
    {
        auto *p = Of(Notices, nfNotices, "ParseNotice");
        return p && p->ParseNotice(aSenderID, aContent, aInfo);
    }
    Integer MarkNoticeRead(TBaseElement *aChannel, Cardinal aDate, Integer aNumID, Integer aSerID) const
    {
        auto *p = Of(Notices, nfNotices, "MarkNoticeRead");
        return p ? p->MarkNoticeRead(aChannel, aDate, aNumID, aSerID) : 0;
    }
    bool NoticeActions(TBaseElement *aChannel, bool aAsk, unsigned &aActions) const
    {
        if (auto *p = Of(Notices, nfNotices, "NoticeActions"))
            return p->NoticeActions(aChannel, aAsk, aActions);
        aActions = 0;
        return false;
    }
    bool SendNotice(HWND aHandle, TBaseElement *aChannel, const QString &aText, bool aImportant, QString &aError) const
    {
        auto *p = Of(Notices, nfNotices, "SendNotice");
        return p ? p->SendNotice(aHandle, aChannel, aText, aImportant, aError) : Refused(aError);
    }
    bool NoticePreviewAllowed() const
    {
        auto *p = Of(Notices, nfNotices, "NoticePreviewAllowed");
        return p && p->NoticePreviewAllowed();
    }
    std::vector<Integer> NoticeMaintainerIDs() const
    {
        auto *p = Of(Notices, nfNotices, "NoticeMaintainerIDs");
        return p ? p->NoticeMaintainerIDs() : std::vector<Integer>();
    }
    bool DeleteNotice(HWND aHandle, Integer aSerID, Integer aNumID, TBaseElement *aChannel, QString &aError) const
    {
        auto *p = Of(Notices, nfNotices, "DeleteNotice");
        return p ? p->DeleteNotice(aHandle, aSerID, aNumID, aChannel, aError) : Refused(aError);
    }

    bool SendMark(HWND aHandle, Byte aFlag, Int64 aRemind, TBaseElement *aElement, TBaseElement *aFolder,
                  const QString &aMessage, QString &aError) const
    {
        auto *p = Of(Marks, nfMarks, "SendMark");
        return p ? p->SendMark(aHandle, aFlag, aRemind, aElement, aFolder, aMessage, aError) : Refused(aError);
    }
    std::vector<TBaseElement *> MarkFolders() const
    {
        auto *p = Of(Marks, nfMarks, "MarkFolders");
        return p ? p->MarkFolders() : std::vector<TBaseElement *>();
    }
    bool OpenMarkEditor(Integer aSerID, Integer aNumID) const
    {
        auto *p = Of(Marks, nfMarks, "OpenMarkEditor");
        return p && p->OpenMarkEditor(aSerID, aNumID);
    }
    Integer SetMarkDateRemind(Integer aSerID, Integer aNumID, Cardinal aDate) const
    {
        auto *p = Of(Marks, nfMarks, "SetMarkDateRemind");
        return p ? p->SetMarkDateRemind(aSerID, aNumID, aDate) : -12;
    }
    Integer DeleteMark(Integer aSerID, Integer aNumID) const
    {
        auto *p = Of(Marks, nfMarks, "DeleteMark");
        return p ? p->DeleteMark(aSerID, aNumID) : -12;
    }
    void EditOwnLiveMessage() const
    {
        if (auto *p = Of(Marks, nfMarks, "EditOwnLiveMessage"))
            p->EditOwnLiveMessage();
    }

    Integer ElementEditPage(TBaseElement *aElement, bool aAsk) const
    {
        auto *p = Of(Web, nfWeb, "ElementEditPage");
        return p ? p->ElementEditPage(aElement, aAsk) : -1;
    }
    QString BrowserPageOf(TDarvoSubStateKind aKind, TBaseElement *aElement) const
    {
        auto *p = Of(Web, nfWeb, "BrowserPageOf");
        return p ? p->BrowserPageOf(aKind, aElement) : QString();
    }
    bool StoreWebMaterial(const TWebMaterial &aMaterial, const QString &aJson) const
    {
        auto *p = Of(Web, nfWeb, "StoreWebMaterial");
        return p && p->StoreWebMaterial(aMaterial, aJson);
    }

    bool SharedFoldersAvailable() const
    {
        auto *p = Of(SharedFiles, nfSharedFiles, "SharedFoldersAvailable");
        return p && p->SharedFoldersAvailable();
    }
    bool CopyFilesToSharedFolder(TBaseElement *aUser, const QStringList &aFiles, TWinControl *aRichEdit) const
    {
        auto *p = Of(SharedFiles, nfSharedFiles, "CopyFilesToSharedFolder");
        return p && p->CopyFilesToSharedFolder(aUser, aFiles, aRichEdit);
    }

private:
    // A send nobody can take.
    static bool Refused(QString &aError);
    // The features whose absence was logged (a bit per TFeatureKind).
    mutable std::atomic<unsigned> FReported{0};
};
