/*
 * Keeps the elements the user follows, the known applications and the permitted forum boards, and
 * reports each follow or unfollow to the network. The reload methods fill the lists from the
 * catalogue, which must be set beforehand, and the fill methods pick from copies of them. A follow
 * or unfollow changes the local list at once, posts a change message and queues a request. A queue
 * task sends the waiting requests, and a failure comes back through RunOnMain to be undone unless
 * a newer request for that element exists. Each list has its own lock; the request queue and the
 * latest sequence numbers share FFollowLock.
 */
#include "SDK/Presentity.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDBSystem.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/WebAuthUrls.h"
#include "SDK/uDB.h"

#include <algorithm>

namespace {

// The catalogue the followed applications look elements up in: the foundation set's (none
// without a set).
TPresentityCatalog *PresentityCatalog()
{
    const TSDKServices *set = TSDKServices::Current();
    // Callers load the pointer once into a local and test that, so a change made by
    // SetPresentityCatalog in between cannot turn a tested pointer into null.
    return set ? set->PresentityCatalog.load() : nullptr;
}

// Also bound as EL_CAT_ID in the query of fillNotMyLines, so it has to agree with the stored rows.
constexpr Integer CATALOG_COMMUNITIES = 4;
constexpr Integer CATALOG_FORUMS = 9;

// Compares pointers, not contents, and takes no lock: a shared list must be locked by the caller,
// as Contains does.
bool Has(const TPresentityElements &aList, TBaseElement *aElement)
{
    return std::find(aList.begin(), aList.end(), aElement) != aList.end();
}

// The message carries no element, so a receiver has to read the lists again. Post it only after
// the list has been changed.
void PostChanged()
{
    PostKYTMessage(RM_PRESENTITY_CHANGED, 0, 0);
}

} // namespace

void SetPresentityCatalog(TPresentityCatalog *aCatalog)
{
    // Clearing it needs no set: a test may clear it after its set ended.
    if (TSDKServices *set = aCatalog ? &TSDKServices::Required() : TSDKServices::Current())
        set->PresentityCatalog = aCatalog;
}

// ---------------------------------------------------------------- TLockedElementList

TPresentityElements TLockedElementList::Snapshot() const
{
    // Returning a copy lets callers loop without holding the lock. The mutex is not recursive, so
    // calling Contains on the same list from a loop that held it would deadlock.
    std::lock_guard<std::mutex> g(FLock);
    return FList;
}

bool TLockedElementList::Contains(TBaseElement *aElement) const
{
    std::lock_guard<std::mutex> g(FLock);
    return Has(FList, aElement);
}

// Does not look for repeats; callers ask Contains first.
void TLockedElementList::Append(TBaseElement *aElement)
{
    std::lock_guard<std::mutex> g(FLock);
    FList.push_back(aElement);
}

// Finding and erasing happen under one lock, and the result tells whether the element was there,
// so unSubscribeChannel needs no separate test.
bool TLockedElementList::Remove(TBaseElement *aElement)
{
    std::lock_guard<std::mutex> g(FLock);
    const auto it = std::find(FList.begin(), FList.end(), aElement);
    if (it == FList.end())
        return false;
    FList.erase(it);
    return true;
}

// The new list is built outside the lock and moved in whole, so a reader gets either the old or
// the new one, never a half-filled mix.
void TLockedElementList::Replace(TPresentityElements aElements)
{
    std::lock_guard<std::mutex> g(FLock);
    FList = std::move(aElements);
}

// ---------------------------------------------------------------- TPresentity

TPresentity::TPresentity() = default;

// Both guards are closed in the body, while the members that tasks and callbacks use still exist.
// The task guard goes first because SendFollowRequest is what creates the callbacks tied to
// FLifetime.
TPresentity::~TPresentity()
{
    FTaskGuard.Close();
    FLifetime.Close();
}

void TPresentity::fillMyApps(TPresentityElements &aList)
{
    TPresentityCatalog *c = PresentityCatalog();
    if (!c)
        return;
    // Whether a line is an application is asked of the catalogue now, not taken from the list of
    // the last reload.
    for (TBaseElement *e : FSafeLines.Snapshot())
        if (c->IsAppElement(e))
            aList.push_back(e);
}

// Followed lines come first, then the boards not yet present: lines A, B and boards B, C give A,
// B, C. What aList already holds stays.
void TPresentity::fillMyForums(TPresentityElements &aList)
{
    for (TBaseElement *e : FSafeLines.Snapshot())
        if (!Has(aList, e))
            aList.push_back(e);
    for (TBaseElement *e : FSafeOldForums.Snapshot())
        if (!Has(aList, e))
            aList.push_back(e);
}

void TPresentity::fillAllApps(TPresentityElements &aList)
{
    for (TBaseElement *e : FSafeApps.Snapshot())
        if (!Has(aList, e))
            aList.push_back(e);
}

void TPresentity::fillNotMyApps(TPresentityElements &aList)
{
    TPresentityCatalog *c = PresentityCatalog();
    if (!c || !c->CatalogExists(CATALOG_COMMUNITIES))
        return;
    // Reads the catalogue directly, so the result does not depend on when reload last filled
    // FSafeApps.
    for (TBaseElement *e : c->CatalogElements(CATALOG_COMMUNITIES))
        if (c->IsAppElement(e) && !FSafeLines.Contains(e))
            aList.push_back(e);
}

void TPresentity::fillNotMyLines(TPresentityElements &aList)
{
    TPresentityCatalog *c = PresentityCatalog();
    if (!c)
        return;
    std::unique_ptr<TBridgeSelect> sel;
    if (!GetCatalogDB()->getCursor(sel))
        return;
    try {
        // The tags are written out as LIKE patterns (escaped, with percents around).
        const QString first = QStringLiteral("EL_CONTENT LIKE ?") + QLatin1String(SQL_LIKE_ESCAPE_CLAUSE);
        // The single arg call fills both %1 places, giving four question marks in all; the bound
        // values must keep their order: state, catalogue, then the two tag patterns.
        sel->Open(QStringLiteral("SELECT * FROM ELEMENTS WHERE EL_STATE=? AND EL_CAT_ID=? AND (%1 OR %1)").arg(first),
                  {0, CATALOG_COMMUNITIES, SQLLikeEscape(QStringLiteral("<darvo_parent_group>"), true),
                   SQLLikeEscape(QStringLiteral("<darvo_subgroups>"), true)});
        // Collected apart, so the elements that the tags refer to follow all the matching rows in
        // aList.
        TPresentityElements related;
        for (; !sel->Eof(); sel->MoveNext()) {
            // The query selects every column and the fields are read by position, so a change in
            // the column order of ELEMENTS would break this.
            const QString content = sel->FieldStr(4);
            TBaseElement *e = c->EnsureElementFromRow(sel->FieldInt(1), sel->FieldInt(0), sel->FieldStr(2), content);
            if (e && !FSafeLines.Contains(e) && !Has(aList, e))
                aList.push_back(e);
            for (const QString &tag : {QStringLiteral("darvo_parent_group"), QStringLiteral("darvo_subgroups")})
                for (TBaseElement *r : c->ElementsOfContentTag(content, tag))
                    related.push_back(r);
        }
        for (TBaseElement *r : related)
            if (r && !FSafeLines.Contains(r))
                aList.push_back(r);
    } catch (...) {
        // Elements added before the failure stay in aList.
        LogException(QStringLiteral("fillNotMyLines"), std::current_exception());
    }
}

TBaseElement *TPresentity::findElementByUrl(const QString &aUrl)
{
    TPresentityCatalog *c = PresentityCatalog();
    if (!c)
        return nullptr;
    // Searches only the applications found by the last reload; the first one that matches wins.
    for (TBaseElement *e : FSafeApps.Snapshot())
        if (c->CommunityInformation(e).contains(aUrl))
            return e;
    return nullptr;
}

bool TPresentity::getIsSubscribed(TBaseElement *aElement)
{
    return aElement && FSafeLines.Contains(aElement);
}

void TPresentity::reload()
{
    TPresentityCatalog *c = PresentityCatalog();
    // Without a catalogue or presence object the lists keep their earlier contents.
    if (!c || !c->HasPresenceObject())
        return;
    TPresentityElements lines;
    try {
        for (const auto &[name, value] : c->PresenceTags()) {
            TBaseElement *e = c->ExtractElementFromStr(name);
            if (!e)
                continue;
            if (c->IsUnknown(e)) {
                // The title runs from after ";name=" (6 characters) to the next ";" or the end:
                // ";name=Chat;x=1" is first cut to "Chat;x=1" and then to "Chat".
                const qsizetype at = value.indexOf(QLatin1String(";name="));
                if (at >= 0) {
                    QString title = value.mid(at + 6);
                    const qsizetype end = title.indexOf(QLatin1Char(';'));
                    if (end >= 0)
                        title.truncate(end);
                    // An empty title must not overwrite the name the element already has.
                    if (!title.isEmpty())
                        c->SetUnknownName(e, title);
                }
            }
            lines.push_back(e);
        }
    } catch (...) {
        LogException(QStringLiteral("TPresentity.reload"), std::current_exception());
    }
    // Stands outside the try block, so after an exception the lines gathered up to then still
    // become the list.
    FSafeLines.Replace(std::move(lines));

    if (!c->CatalogExists(CATALOG_COMMUNITIES))
        return;
    TPresentityElements apps;
    try {
        for (TBaseElement *e : c->CatalogElements(CATALOG_COMMUNITIES))
            if (c->IsAppElement(e))
                apps.push_back(e);
    } catch (...) {
        LogException(QStringLiteral("TPresentity.reload"), std::current_exception());
    }
    FSafeApps.Replace(std::move(apps));
}

void TPresentity::reloadOldForums()
{
    TPresentityCatalog *c = PresentityCatalog();
    if (!c || !c->CatalogExists(CATALOG_FORUMS)) {
        FSafeOldForums.Replace({});
        return;
    }
    TPresentityElements boards;
    try {
        for (TBaseElement *e : c->CatalogElements(CATALOG_FORUMS)) {
            bool permitted = false;
            // IsForumElement fills in permitted, so it has to stay on the left of the test.
            if (c->IsForumElement(e, permitted) && permitted)
                boards.push_back(e);
        }
    } catch (...) {
        LogException(QStringLiteral("TPresentity.reloadOldForums"), std::current_exception());
    }
    // Announced only when the boards changed: the announcement makes the views reload and
    // the web services' answers be asked again, and the permissions are worked out again at
    // every change of the departments.
    const bool changed = FSafeOldForums.Snapshot() != boards;
    // Moves boards away, so the comparison above has to come first. That comparison respects
    // order: the same boards in another order count as a change.
    FSafeOldForums.Replace(std::move(boards));
    if (changed)
        PostChanged();
}

void TPresentity::subscribeChannel(TBaseElement *aElement)
{
    if (!aElement || FSafeLines.Contains(aElement))
        return;
    // The local list changes before the network is asked, so views show the new state at once;
    // FollowFailed takes it back if the request fails.
    FSafeLines.Append(aElement);
    PostChanged();
    QueueFollowRequest(aElement, true);
}

void TPresentity::unSubscribeChannel(TBaseElement *aElement)
{
    if (!aElement || !FSafeLines.Remove(aElement))
        return;
    PostChanged();
    QueueFollowRequest(aElement, false);
}

void TPresentity::QueueFollowRequest(TBaseElement *aElement, bool aFollow)
{
    FSubscribeChannelElement = aElement;
    {
        std::lock_guard<std::mutex> g(FFollowLock);
        // The number is drawn and the request queued under one lock, so queue order and sequence
        // order agree. Following and then unfollowing A gives 1 and 2, and FLatestFollow keeps 2
        // for A.
        const Cardinal seq = ++FFollowSeq;
        FLatestFollow[aElement] = seq;
        FFollowQueue.push_back({aElement, aFollow, seq});
    }
    // One task serves every request waiting when it runs.
    AddOneQueueTask(FTaskGuard.Task(this, &TPresentity::SendFollowRequest));
}

// Counts only waiting requests; the one being sent has already left the queue.
int TPresentity::PendingFollowRequests() const
{
    std::lock_guard<std::mutex> g(FFollowLock);
    return static_cast<int>(FFollowQueue.size());
}

QString TPresentity::FollowRequestUrl(TBaseElement *aElement, bool aFollow)
{
    TPresentityCatalog *c = PresentityCatalog();
    // An empty address tells SendFollowRequest that no request can be made.
    if (!c || !aElement)
        return {};
    QString url = QStringLiteral("https://") + WebMobileHost() +
                  QStringLiteral("/feeds/follow-ctl?channel_id=__SUBJECT_ZARIRAZ__&follow=__FOLLOW_VALUE__&auth_token=__AUTH_TOKEN__");
    const Integer cat = c->CatalogID(aElement);
    const QString type = cat == 1 ? QStringLiteral("company") : cat == 2 ? QStringLiteral("user") : QStringLiteral("group");
    const auto replaceFirst = [&](const QString &aName, const QString &aValue) {
        const qsizetype at = url.indexOf(aName);
        // A placeholder missing from the address is simply passed over.
        if (at >= 0)
            url.replace(at, aName.size(), aValue);
    };
    replaceFirst(QStringLiteral("__TYPE__"), type);
    replaceFirst(QStringLiteral("__FOLLOW_VALUE__"), aFollow ? QStringLiteral("1") : QStringLiteral("0"));
    replaceFirst(QStringLiteral("__SUBJECT_ID__"), QString::number(c->ElementID(aElement)));
    replaceFirst(QStringLiteral("__SUBJECT_ZARIRAZ__"), c->ElementCode(aElement));
    // The sign-in token goes only to the network's own host, and only a signed-in session
    // can make one: without it the network would refuse the request anyway.
    QString token;
    if (IsOwnWebHost(url)) {
        token = MakeAuthToken();
        if (token.isEmpty())
            return {};
    }
    replaceFirst(QStringLiteral("__AUTH_TOKEN__"), token);
    return url;
}

void TPresentity::SendFollowRequest()
{
    for (;;) {
        TFollowRequest r;
        {
            std::lock_guard<std::mutex> g(FFollowLock);
            // The only way out of the loop, so a failed request does not keep the later ones from
            // being sent. A task that finds the queue already emptied by an earlier one ends here.
            if (FFollowQueue.empty())
                return;
            // The lock covers only the taking, so new requests can be queued during a slow
            // transfer.
            r = FFollowQueue.front();
            FFollowQueue.pop_front();
        }
        QString reason;
        const QString url = FollowRequestUrl(r.Element, r.Follow);
        if (url.isEmpty()) {
            reason = QStringLiteral("нет входа в сеть");
        } else {
            TWinHTTP http;
            http.ApplyConfiguredProxy();
            TMemoryStream answer;
            int error = 0;
            // The answer itself says nothing more: success is the transfer and its status.
            if (!http.Get(url, &answer, error, 0))
                reason = http.ErrorText().isEmpty() ? QStringLiteral("ошибка %1").arg(http.ResponseCode()) : http.ErrorText();
        }
        // The request and the reason are captured by value, because both locals are gone by the
        // time the callback runs.
        if (!reason.isEmpty())
            RunOnMain(FLifetime, [this, r, reason] { FollowFailed(r, reason); });
    }
}

void TPresentity::FollowFailed(const TFollowRequest &aRequest, const QString &aReason)
{
    TBaseElement *element = aRequest.Element;
    const bool follow = aRequest.Follow;
    Log(QStringLiteral("TPresentity: %1 request failed: %2")
            .arg(follow ? QStringLiteral("follow") : QStringLiteral("unfollow"), aReason));
    bool later = false;
    {
        std::lock_guard<std::mutex> g(FFollowLock);
        const auto it = FLatestFollow.find(element);
        // If following A had number 1 and unfollowing it number 2, a failure of 1 finds 2 here and
        // leaves the list alone.
        later = it != FLatestFollow.end() && it->second != aRequest.Seq;
    }
    // A later request for the element (still waiting, on its way or already done) decides
    // its state; otherwise the local change goes.
    if (!later) {
        // Undoes the local change: a failed follow is removed, a failed unfollow goes back at the
        // end of the list. The Contains test avoids a second entry when a reload has already
        // restored it.
        if (follow)
            FSafeLines.Remove(element);
        else if (!FSafeLines.Contains(element))
            FSafeLines.Append(element);
        PostChanged();
    }
    // Runs even when a later request kept the list unchanged, so handlers hear of each failure; an
    // exception from a handler is logged.
    OnFollowFailed.RunGuarded([] { LogException(QStringLiteral("TPresentity.OnFollowFailed"), std::current_exception()); },
                              element, follow, aReason);
}

// Created on first use and owned by the service set, so the pointer must not be kept beyond
// FreePresentity.
TPresentity *GetPresentity()
{
    TSDKServices &services = TSDKServices::Required();
    if (!services.Presentity)
        services.Presentity = std::make_unique<TPresentity>();
    return services.Presentity.get();
}

// Does nothing without a set. A later GetPresentity starts a new object, whose lists need another
// reload.
void FreePresentity()
{
    if (TSDKServices *services = TSDKServices::Current())
        services->Presentity.reset();
}

bool IsAppElement(TBaseElement *aElement)
{
    TPresentityCatalog *c = PresentityCatalog();
    return aElement && c && c->IsAppElement(aElement);
}

bool IsFollowedApp(TBaseElement *aElement)
{
    // Answered before GetPresentity, which requires a service set and would create the object.
    if (!aElement)
        return false;
    TPresentity *p = GetPresentity();
    return p->Apps().Contains(aElement) && p->Lines().Contains(aElement);
}

bool IsElementInMyLines(TBaseElement *aElement)
{
    TPresentityCatalog *c = PresentityCatalog();
    if (!aElement || !c)
        return false;
    // For a forum element the permission decides and not the followed lines, so a permitted board
    // counts without having been followed.
    if (c->CatalogID(aElement) == CATALOG_FORUMS) {
        bool permitted = false;
        return c->IsForumElement(aElement, permitted) && permitted;
    }
    return GetPresentity()->Lines().Contains(aElement);
}
