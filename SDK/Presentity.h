#pragma once
// What the user follows: the lines (channels and other elements whose feed he follows, as
// the presence object of the server names them), the boards of the old forum catalogue he
// may read, and the applications of the community catalogue. Following or leaving a channel
// changes the local list at once and tells the server by a web request: every request is
// sent, in the order they were made, each with the follow value of its own moment; one
// that fails is reported (OnFollowFailed) and its local change taken back, unless a later
// request for the same element was made (waiting, on its way or done: the latest decides).
//
// The catalogue lives above this layer: it fills TPresentityCatalog at start-up, and the
// elements are held by reference only (the catalogues own them).
#include "SDK/OneQueue.h"
#include "platform/Events.h"
#include "platform/MainThread.h"
#include "platform/WinTypes.h"

#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class TBaseElement;
using TPresentityElements = std::vector<TBaseElement *>;

// Bus message: the followed lines or boards have changed.
constexpr Cardinal RM_PRESENTITY_CHANGED = 3081;

class TPresentityCatalog
{
public:
    virtual ~TPresentityCatalog() = default;
    // The presence object and the users catalogue both exist.
    virtual bool HasPresenceObject() = 0;
    // The presence object's tags in order: name (an element reference) and value.
    virtual QList<QPair<QString, QString>> PresenceTags() = 0;
    // The element of a reference text, a placeholder when unknown; nullptr for a bad text.
    virtual TBaseElement *ExtractElementFromStr(const QString &aRef) = 0;
    virtual bool IsUnknown(TBaseElement *aElement) = 0;
    virtual void SetUnknownName(TBaseElement *aElement, const QString &aName) = 0;
    virtual bool CatalogExists(Integer aCatID) = 0;
    // The catalogue's elements in catalogue order.
    virtual TPresentityElements CatalogElements(Integer aCatID) = 0;
    // A community element of the application kind.
    virtual bool IsAppElement(TBaseElement *aElement) = 0;
    // A board of the forum catalogue; aPermitted tells whether the user may read it.
    virtual bool IsForumElement(TBaseElement *aElement, bool &aPermitted) = 0;
    // The information text of a community element; empty for others.
    virtual QString CommunityInformation(TBaseElement *aElement) = 0;
    virtual Integer CatalogID(TBaseElement *aElement) = 0;
    virtual Integer ElementID(TBaseElement *aElement) = 0;
    virtual QString ElementCode(TBaseElement *aElement) = 0;
    // For a row of the catalogue database: the element (made when missing, initialised from
    // name and content when unknown).
    virtual TBaseElement *EnsureElementFromRow(Integer aElID, Integer aCatID, const QString &aName,
                                               const QString &aContent) = 0;
    // The elements a content tag names.
    virtual TPresentityElements ElementsOfContentTag(const QString &aContent, const QString &aTag) = 0;
};
void SetPresentityCatalog(TPresentityCatalog *aCatalog);

// A list of elements under its own lock.
class TLockedElementList
{
public:
    TPresentityElements Snapshot() const;
    bool Contains(TBaseElement *aElement) const;
    void Append(TBaseElement *aElement);
    bool Remove(TBaseElement *aElement);
    void Replace(TPresentityElements aElements);

private:
    mutable std::mutex FLock;
    TPresentityElements FList;
};

class TPresentity
{
public:
    TPresentity();
    ~TPresentity();

    void fillMyApps(TPresentityElements &aList);
    void fillMyForums(TPresentityElements &aList);
    void fillAllApps(TPresentityElements &aList);
    void fillNotMyApps(TPresentityElements &aList);
    void fillNotMyLines(TPresentityElements &aList);
    TBaseElement *findElementByUrl(const QString &aUrl);
    bool getIsSubscribed(TBaseElement *aElement);
    void reload();
    void reloadOldForums();
    void subscribeChannel(TBaseElement *aElement);
    void unSubscribeChannel(TBaseElement *aElement);

    // The follow request's address for the element with the follow value; the token is
    // given only when the host is the network's own. Empty when no address can be made:
    // no catalogue, or the network's own host without a signed-in session to sign it.
    QString FollowRequestUrl(TBaseElement *aElement, bool aFollow);
    // Runs on the background queue: sends every request waiting, oldest first.
    void SendFollowRequest();
    // Requests made and not yet sent.
    int PendingFollowRequests() const;

    // A follow (true) or leave (false) request failed, with the reason; its local change has
    // been taken back unless a later request for the element was waiting. Main thread.
    TEventList<TBaseElement *, bool, const QString &> OnFollowFailed;

    TLockedElementList &Lines() { return FSafeLines; }
    TLockedElementList &OldForums() { return FSafeOldForums; }
    TLockedElementList &Apps() { return FSafeApps; }

private:
    struct TFollowRequest
    {
        TBaseElement *Element = nullptr;
        bool Follow = false;
        // The number the request was made with: the element's latest decides its state.
        Cardinal Seq = 0;
    };
    void QueueFollowRequest(TBaseElement *aElement, bool aFollow);
    void FollowFailed(const TFollowRequest &aRequest, const QString &aReason);

    // The element of the last follow or leave request.
    std::atomic<TBaseElement *> FSubscribeChannelElement{nullptr};
    TLockedElementList FSafeLines;
    TLockedElementList FSafeOldForums;
    TLockedElementList FSafeApps;
    mutable std::mutex FFollowLock;
    std::deque<TFollowRequest> FFollowQueue;
    // Each element's latest request (queued, in flight or done), under FFollowLock.
    std::unordered_map<TBaseElement *, Cardinal> FLatestFollow;
    Cardinal FFollowSeq = 0;
    // Reports of failed requests reach the main thread only while this object lives.
    TLifetime FLifetime;
    TQueueTaskGuard FTaskGuard;
};

TPresentity *GetPresentity();
void FreePresentity();
bool IsAppElement(TBaseElement *aElement);
bool IsFollowedApp(TBaseElement *aElement);
bool IsElementInMyLines(TBaseElement *aElement);
