#pragma once
// What the main windows' navigation and its content views read of the running program: the
// unread counts of the read state, the sending road for a private message typed in a
// conversation view, and the texts of the session's errors. It holds nothing of its own: every
// answer asks the services installed at that moment, so one object serves every user of a
// run, and an answer without those services is the navigation's "nothing there".
#include "ZUD/MainWindows/Data/DarvoNaviData.h"

class TProgramNavigationData : public TDarvoNaviData
{
public:
    // The unread private messages from a person (0 for anything else or without a read state).
    Integer UnreadMessagesOf(TBaseElement *aElement) const override;
    // A person of the users catalogue.
    bool IsUser(TBaseElement *aElement) const override;
    // The users catalogue's answer for the signed-in user (the home page's "Справочник").
    bool UserGroupIsOrganisation() const override;
    // The organisation's home page settings: the main window's "Домой" shows while they
    // offer a home page.
    bool HomePageEnabled() const override;
    Integer UsersWithUnreadMessages() const override;
    TBaseElement *NewestUnreadUser() const override;
    Integer ChannelsWithUnreadNotices() const override;
    Integer ChannelsWithImportantNotices() const override;
    TBaseElement *NewestImportantChannel() const override;
    // Stores the message in the sending road, which sends it at once; false with the road's
    // error, or with "Внутренняя ошибка программы 11" when the program has no sending road.
    bool SendPrivateMessage(HWND aHandle, Integer aUserID, const QString &aText, QString &aError) const override;
    // A new mark through the marks store, which sends it at once ("Ошибка записи в базу 13"
    // when it could not be stored, "Внутренняя ошибка программы 11" without a store).
    bool SendMark(HWND aHandle, Byte aFlag, Int64 aRemind, TBaseElement *aElement, TBaseElement *aFolder,
                  const QString &aMessage, QString &aError) const override;
    // The deletion through the sending road ("Внутренняя ошибка программы 11" without one).
    bool SendDeleteMessage(HWND aHandle, Integer aSerID, Integer aNumID, QString &aError) const override;
    // The signed-in user of the catalogue client.
    // The session's text of an error (socket, proxy, client or server); empty when unknown.
    QString ErrorText(Integer aSender, Integer aCode) const override;
    bool CopyFilesToSharedFolder(TBaseElement *aUser, const QStringList &aFiles, TWinControl *aRichEdit) const override;
    bool SharedFoldersAvailable() const override;

    // ---- the element list
    // The followed feeds in the read state's order, the followed applications.
    std::vector<TBaseElement *> ElementsOf(TDarvoElementsListKind aKind) const override;
    TADOSimpleBridge *HistoryBridge() const override;
    Integer SignedInUserID() const override;
    TBaseElement *SignedInUser() const override;
    TBaseElement *ElementOf(Integer aCatID, Integer aID) const override;
    std::vector<TDarvoContactGroup> ContactGroups() const override;
    TBaseUser *GetContactUserOfElement(TBaseElement *aElement) const override;
    Integer UnreadNoticesOf(TBaseElement *aElement, Integer &aImportant) const override;
    bool IsFeedPinned(TBaseElement *aElement) const override;
    void SetFeedPinned(TBaseElement *aElement, bool aPinned) const override;
    void MarkFeedRead(TBaseElement *aElement) const override;
    Cardinal FeedLastNoticeDate(TBaseElement *aElement) const override;
    bool DraftExists(Integer aType, TBaseElement *aElement) const override;

    // ---- the notice feed
    // The boards feature's reading of a notice content (plain, news or repost).
    bool ParseNotice(Integer aSenderID, const QString &aContent, TDarvoNoticeInfo &aInfo) const override;
    // Marks the notice and the older live unread notices of the channel read in the history
    // database (flag 3) and has the read state recount; answers the rows marked.
    Integer MarkNoticeRead(TBaseElement *aChannel, Cardinal aDate, Integer aNumID, Integer aSerID) const override;
    // The web interface's rights of the channel.
    bool NoticeActions(TBaseElement *aChannel, bool aAsk, unsigned &aActions) const override;
    // The setting "NoticeMaintainerIDs" (ids separated by commas; none by default).
    std::vector<Integer> NoticeMaintainerIDs() const override;
    // The developers' setting "NoticePreviewForDevelopers" (off by default).
    bool NoticePreviewAllowed() const override;
    // The live-note window of the signed-in user.
    void EditOwnLiveMessage() const override;
    // ---- the browser view
    // The element's web edit-information page (asked of the web interface, cached there) and
    // an application's own address.
    QString BrowserPageOf(TDarvoSubStateKind aKind, TBaseElement *aElement) const override;
    // Inserts the material as a local notice (FORUM_MESGLIST, status 1) through the board
    // store and notes it as the store's newest own web material.
    bool StoreWebMaterial(const TWebMaterial &aMaterial, const QString &aJson) const override;
    // The sending road's deletion of a notice.
    bool SendNotice(HWND aHandle, TBaseElement *aChannel, const QString &aText, bool aImportant,
                    QString &aError) const override;
    bool DeleteNotice(HWND aHandle, Integer aSerID, Integer aNumID, TBaseElement *aChannel, QString &aError) const override;

    // ---- the profile page and the marks view
    // EL_CONTENT of the element in the catalogue database.
    QString ElementContent(TBaseElement *aElement) const override;
    // The web-interface controller's answer about the element's settings page.
    Integer ElementEditPage(TBaseElement *aElement, bool aAsk) const override;
    // The elements of the folder catalogue (made empty when missing).
    std::vector<TBaseElement *> MarkFolders() const override;
    Integer SetMarkDateRemind(Integer aSerID, Integer aNumID, Cardinal aDate) const override;
    Integer DeleteMark(Integer aSerID, Integer aNumID) const override;
    bool OpenMarkEditor(Integer aSerID, Integer aNumID) const override;
};

// The program's one answer, for the navigation the main window makes (main thread).
const TDarvoNaviData &ProgramNaviData();
