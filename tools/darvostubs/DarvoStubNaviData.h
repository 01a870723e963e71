/*
 * Gives the navigation one object that answers a whole set of questions with neutral values such
 * as zero, null, false or an empty container, so a subclass writes only the answers its picture or
 * test needs. Actions have no effect, and the sends and deletes that carry an error text share one
 * private helper, so they fail alike. Views are handed the holder inside the object, not the
 * object itself, and the holder is built from this same object.
 */
#pragma once
// What the navigation reads of other features, answered as a program with nothing of them:
// no unread messages, no home page, no elements, every send refused. For the stand-in data of
// the gallery, the benchmarks and the main windows' tests, which override what they show
// and hand their views Held(). Header only.
#include "ZUD/MainWindows/Data/DarvoNaviData.h"

#include <QString>

#include <vector>

namespace kytstub {

// The overrides here are const, so a subclass that wants to record calls or change its answers
// during a call needs mutable members or state kept elsewhere.
class TQuietNaviData : public TAllDarvoNaviData
{
public:
    // Has to be spelled out: declaring the copy constructor, even as deleted, stops the language
    // from supplying a default one.
    TQuietNaviData() = default;
    // FHeld is made from this very object. A memberwise copy would take over a holder made from
    // the source, and views of the copy could then read the source, even after its end.
    TQuietNaviData(const TQuietNaviData &) = delete;
    TQuietNaviData &operator=(const TQuietNaviData &) = delete;
    // The holder of every feature of this object, as the views take it.
    const TDarvoNaviData *Held() const { return &FHeld; }

    // Counts and newest elements agree here: zero users, no newest user. A subclass that overrides
    // a count should override the matching element too, or the two contradict each other.
    Integer UnreadMessagesOf(TBaseElement *) const override { return 0; }
    Integer UsersWithUnreadMessages() const override { return 0; }
    TBaseElement *NewestUnreadUser() const override { return nullptr; }
    Integer ChannelsWithUnreadNotices() const override { return 0; }
    Integer ChannelsWithImportantNotices() const override { return 0; }
    TBaseElement *NewestImportantChannel() const override { return nullptr; }

    bool HomePageEnabled() const override { return false; }
    bool UserGroupIsOrganisation() const override { return false; }

    bool IsUser(TBaseElement *) const override { return false; }
    std::vector<TBaseElement *> ElementsOf(TDarvoElementsListKind) const override { return {}; }
    // Zero goes with the null SignedInUser below; override both together.
    Integer SignedInUserID() const override { return 0; }
    TBaseElement *SignedInUser() const override { return nullptr; }
    TBaseElement *ElementOf(Integer, Integer) const override { return nullptr; }
    QString ElementContent(TBaseElement *) const override { return QString(); }

    std::vector<TDarvoContactGroup> ContactGroups() const override { return {}; }
    TBaseUser *GetContactUserOfElement(TBaseElement *) const override { return nullptr; }

    bool SendPrivateMessage(HWND, Integer, const QString &, QString &aError) const override { return Refuse(aError); }
    bool SendDeleteMessage(HWND, Integer, Integer, QString &aError) const override { return Refuse(aError); }
    QString ErrorText(Integer, Integer) const override { return QString(); }
    TADOSimpleBridge *HistoryBridge() const override { return nullptr; }
    bool DraftExists(Integer, TBaseElement *) const override { return false; }

    // The important count is written as well as the result, so a caller's variable never keeps the
    // number of the feed asked before.
    Integer UnreadNoticesOf(TBaseElement *, Integer &aImportant) const override
    {
        aImportant = 0;
        return 0;
    }
    bool IsFeedPinned(TBaseElement *) const override { return false; }
    // Drops the value: after SetFeedPinned(feed, true), IsFeedPinned(feed) still says false.
    void SetFeedPinned(TBaseElement *, bool) const override {}
    void MarkFeedRead(TBaseElement *) const override {}
    Cardinal FeedLastNoticeDate(TBaseElement *) const override { return 0; }

    // The notice info is left as the caller passed it, so only the false result tells that nothing
    // was parsed.
    bool ParseNotice(Integer, const QString &, TDarvoNoticeInfo &) const override { return false; }
    Integer MarkNoticeRead(TBaseElement *, Cardinal, Integer, Integer) const override { return 0; }
    bool NoticeActions(TBaseElement *, bool, unsigned &aActions) const override
    {
        aActions = 0;
        return false;
    }
    bool SendNotice(HWND, TBaseElement *, const QString &, bool, QString &aError) const override { return Refuse(aError); }
    bool NoticePreviewAllowed() const override { return false; }
    std::vector<Integer> NoticeMaintainerIDs() const override { return {}; }
    bool DeleteNotice(HWND, Integer, Integer, TBaseElement *, QString &aError) const override { return Refuse(aError); }

    bool SendMark(HWND, Byte, Int64, TBaseElement *, TBaseElement *, const QString &, QString &aError) const override
    {
        return Refuse(aError);
    }
    std::vector<TBaseElement *> MarkFolders() const override { return {}; }
    bool OpenMarkEditor(Integer, Integer) const override { return false; }
    // The same -12 for whatever arguments, and no error text to fill as SendMark has; ErrorText
    // above gives no words for it either.
    Integer SetMarkDateRemind(Integer, Integer, Cardinal) const override { return -12; }
    Integer DeleteMark(Integer, Integer) const override { return -12; }
    void EditOwnLiveMessage() const override {}

    Integer ElementEditPage(TBaseElement *, bool) const override { return -1; }
    QString BrowserPageOf(TDarvoSubStateKind, TBaseElement *) const override { return QString(); }
    bool StoreWebMaterial(const TWebMaterial &, const QString &) const override { return false; }

    bool SharedFoldersAvailable() const override { return false; }
    bool CopyFilesToSharedFolder(TBaseElement *, const QStringList &, TWinControl *) const override { return false; }

private:
    // Fills the text and returns false in one expression, which keeps the refusing overrides to a
    // single return. What aError held before is replaced.
    static bool Refuse(QString &aError)
    {
        aError = QStringLiteral("Внутренняя ошибка программы 11");
        return false;
    }
    // Lives exactly as long as this object, so a pointer from Held() must not outlast it. When
    // this initialiser runs, the members of a subclass do not exist yet.
    TDarvoNaviData FHeld{*this};
};

} // namespace kytstub
