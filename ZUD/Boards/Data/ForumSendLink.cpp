#include "ZUD/Boards/Data/ForumSendLink.h"

#include "ZUD/Boards/Data/ForumController.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"

#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace {

// Ids go to the database as 64-bit values: a Cardinal keeps its sign there.
QVariant SendLinkValue(Cardinal aValue)
{
    return QVariant(static_cast<qint64>(aValue));
}

// Every member of a group, through nested groups, in order.
void ForEachNoticeJob(TGroupOfJobs &aGroup, const std::function<void(const TIdJobPtr &)> &aVisit)
{
    for (int i = 0; i < aGroup.Count(); ++i) {
        const TIdJobPtr job = aGroup.GetJobByIndex(i);
        if (auto nested = std::dynamic_pointer_cast<TGroupOfJobs>(job))
            ForEachNoticeJob(*nested, aVisit);
        else if (job)
            aVisit(job);
    }
}

// An unsent notice as the pass reads it.
struct TUnsentNotice
{
    Cardinal NumID = 0;
    Integer ForumID = 0, ForumCatID = 0, Priority = 0;
    Cardinal RootSerID = 0, RootNumID = 0, ParentSerID = 0, ParentNumID = 0;
    Cardinal ModSerID = 0, ModNumID = 0;
    QString Subject, Content;
};

// Only what was written here and not handed over yet: a web material kept locally waits for
// the server's copy, a handed row for its answer. A new version names the notice it replaces
// through its edit-history row. Under the history lock.
std::vector<TUnsentNotice> ReadUnsentNotices(TADOSimpleBridge &aBridge)
{
    std::vector<TUnsentNotice> rows;
    aBridge.ForEachRow(QStringLiteral("SELECT L.MSG_NUMID, L.FORUM_ID, L.FORUM_CAT_ID, L.MSG_PRIORITY, L.ROOT_SERID, "
                                      "L.ROOT_NUMID, L.PARENT_SERID, L.PARENT_NUMID, L.MSG_SEBJECT, L.MSG_CONTENT, "
                                      "E.MSG_SERID, E.MSG_NUMID FROM FORUM_MESGLIST L LEFT JOIN FORUM_EDITEDMESG E ON "
                                      "E.INCREMENT_ID=L.INCREMENT_ID AND E.MSG_NEWSERID=0 AND E.MSG_NEWNUMID=L.MSG_NUMID "
                                      "WHERE L.MSG_SERID=0 AND L.MSG_STATUS=? AND (L.WEB_MATERIAL_ID IS NULL OR "
                                      "L.WEB_MATERIAL_ID=0) AND (L.MSG_DATE_MOD IS NULL OR L.MSG_DATE_MOD=0) "
                                      "ORDER BY L.MSG_DATE_BEG, L.MSG_NUMID"),
                       {FORUM_STATUS_POSTED}, [&rows](const TBridgeRow &aRow) {
                           TUnsentNotice r;
                           r.NumID = aRow.GetCardinalField(0);
                           r.ForumID = aRow.GetIntField(1);
                           r.ForumCatID = aRow.GetIntField(2);
                           r.Priority = aRow.GetIntField(3);
                           r.RootSerID = aRow.GetCardinalField(4);
                           r.RootNumID = aRow.GetCardinalField(5);
                           r.ParentSerID = aRow.GetCardinalField(6);
                           r.ParentNumID = aRow.GetCardinalField(7);
                           r.Subject = aRow.GetStrField(8);
                           r.Content = aRow.GetStrField(9);
                           if (!aRow.GetIsFieldNULL(10)) {
                               r.ModSerID = aRow.GetCardinalField(10);
                               r.ModNumID = aRow.GetCardinalField(11);
                           }
                           rows.push_back(std::move(r));
                           return true;
                       });
    return rows;
}

} // namespace

bool TForumSendLink::StoreOutgoing(const TOutgoingNotice &aNotice, QString &aError)
{
    aError.clear();
    if (!aNotice.Forum)
        return false;
    if (aNotice.ModSerID != 0 || aNotice.ModNumID != 0) {
        if (StoreModification(aNotice, aError))
            return true;
        aError = QStringLiteral("Не удалось сохранить объявление в базу данных");
        return false;
    }
    TForumNoticeRow row;
    row.SenderID = FOwner->CurrentUserID();
    row.DateBeg = FOwner->Clock();
    row.DateMod = 0;
    row.ForumID = aNotice.Forum->ElID();
    row.ForumCatID = aNotice.Forum->CatID();
    row.RootSerID = aNotice.RootSerID;
    row.RootNumID = aNotice.RootNumID;
    row.ParentSerID = aNotice.ParentSerID;
    row.ParentNumID = aNotice.ParentNumID;
    row.Priority = aNotice.Important ? 1 : 0;
    row.FlagNew = 0;
    row.Content = aNotice.Content;
    if (FOwner->DBInsertPosted(row))
        return true;
    aError = QStringLiteral("Не удалось сохранить объявление в базу данных");
    return false;
}

bool TForumSendLink::StoreModification(const TOutgoingNotice &aNotice, QString &aError)
{
    (void)aError;
    THistoryDBGuard guard;
    TADOSimpleBridge *bridge = FOwner->Bridge();
    if (!TADOSimpleBridge::GetIsOpened(bridge))
        return false;
    bool duplicate = false;
    const Integer priority = aNotice.Important ? 1 : 0;
    if (aNotice.ModSerID == 0) {
        // A notice of this client the server has not taken yet: its text changes where it
        // waits, unless it has left already.
        return bridge->ExecuteSQLC(QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_CONTENT=?, MSG_PRIORITY=?, "
                                                  "OPERATION_INCREMENT_ID=? WHERE MSG_SERID=0 AND MSG_NUMID=? AND "
                                                  "MSG_STATUS=? AND (MSG_DATE_MOD IS NULL OR MSG_DATE_MOD=0)"),
                                   duplicate,
                                   {aNotice.Content, priority, SendLinkValue(FOwner->getNextIncrementalID()),
                                    SendLinkValue(aNotice.ModNumID), FORUM_STATUS_POSTED}) > 0;
    }
    TForumStoredNotice old;
    if (!FOwner->DBGetStoredNotice(aNotice.ModSerID, aNotice.ModNumID, old) || old.IncrementID == 0 ||
        old.Status != FORUM_STATUS_LIVE)
        return false;
    TForumNoticeRow row;
    bool found = false;
    bridge->ForEachRow(QStringLiteral("SELECT FORUM_ID, FORUM_CAT_ID, ROOT_SERID, ROOT_NUMID, PARENT_SERID, PARENT_NUMID "
                                      "FROM FORUM_MESGLIST WHERE MSG_SERID=? AND MSG_NUMID=?"),
                       {SendLinkValue(aNotice.ModSerID), SendLinkValue(aNotice.ModNumID)}, [&](const TBridgeRow &aRow) {
                           row.ForumID = aRow.GetIntField(0);
                           row.ForumCatID = aRow.GetIntField(1);
                           row.RootSerID = aRow.GetCardinalField(2);
                           row.RootNumID = aRow.GetCardinalField(3);
                           row.ParentSerID = aRow.GetCardinalField(4);
                           row.ParentNumID = aRow.GetCardinalField(5);
                           found = true;
                           return false;
                       });
    if (!found)
        return false;
    // The new version is the notice from now on: its identity, publication time and thread
    // stay; it waits under its local ids (0, INCREMENT_ID) for the server's.
    row.SenderID = FOwner->CurrentUserID();
    row.DateBeg = old.DateBeg;
    row.DateMod = 0;
    row.Priority = priority;
    row.FlagNew = 0;
    row.Subject = old.Subject;
    row.Content = aNotice.Content;
    row.IncrementID = old.IncrementID;
    TBridgeTransaction batch(*bridge);
    if (!FOwner->DBInsertEditHistory(old.IncrementID, aNotice.ModSerID, aNotice.ModNumID, 0, old.IncrementID, row.SenderID,
                                     old.DateMod, old.Subject, old.Content) ||
        !FOwner->DBInsertPosted(row) || !FOwner->DBRemoveMessage(aNotice.ModSerID, aNotice.ModNumID))
        return false; // the transaction undoes what was written
    return !batch.Started() || batch.Commit();
}

bool TForumSendLink::MakeDeletion(Cardinal aSerID, Cardinal aNumID, const TBaseElement *aWhere, QByteArray &aContent,
                                  Cardinal &aMsgType)
{
    if (!aWhere || !MakeForumDeleteBuffer(aContent, aSerID, aNumID, aWhere))
        return false;
    aMsgType = ForumMsgTypeOf(aWhere);
    return aMsgType != 0;
}

std::shared_ptr<TGroupOfJobs> TForumSendLink::BuildSendGroup(const TJobNotifyEvent &aOnDone,
                                                             const TSendTextResolver &aResolve)
{
    std::vector<TUnsentNotice> rows;
    {
        THistoryDBGuard guard;
        TADOSimpleBridge *bridge = FOwner->Bridge();
        if (!TADOSimpleBridge::GetIsOpened(bridge))
            return nullptr;
        rows = ReadUnsentNotices(*bridge);
    }
    TBaseCatalogClient *catalog = FOwner->CatalogClient();
    const Cardinal me = FOwner->CurrentUserID();
    struct TReady
    {
        std::shared_ptr<TSIPMJob> Job;
        QString Subject, Content;
    };
    std::vector<TReady> ready;
    for (TUnsentNotice &r : rows) {
        // A forum this client does not know (yet) goes as a placeholder of its ids.
        TBaseElement *forum = catalog ? catalog->EnsureElementByIDAndCatID(r.ForumID, r.ForumCatID) : nullptr;
        if (!forum)
            continue;
        // A thread start is stored with its own local ids as root: it goes as a start.
        const bool start = r.RootSerID == 0 && (r.RootNumID == 0 || r.RootNumID == r.NumID);
        if (start)
            r.RootNumID = 0;
        else if (r.RootSerID == 0 || (r.ParentSerID == 0 && r.ParentNumID != 0))
            continue; // its thread has no server ids yet
        StripSubjectFromContent(r.Subject, r.Content);
        int replaced = 0;
        QString error;
        if (aResolve && !aResolve(r.Content, QStringLiteral("BRD"), r.ForumCatID, r.ForumID, error, replaced)) {
            Log(QStringLiteral("MSG_SEND_FAILED/sendLocalBuffers()FAILED/") + error);
            continue;
        }
        TRefTrailer ref;
        ref.Kind = FORUM_REF_MODIFICATION;
        ref.Value1 = r.ModSerID;
        ref.Value2 = r.ModNumID;
        const bool modification = r.ModSerID != 0 || r.ModNumID != 0;
        QByteArray buf;
        if (!MakeForumMsgBuffer(buf, r.Subject, r.Content, forum, r.Priority == 1, r.RootSerID, r.RootNumID, r.ParentSerID,
                                r.ParentNumID, modification ? &ref : nullptr))
            continue;
        auto job = std::make_shared<TSIPMJob>(nullptr, 0, r.NumID, ForumMsgTypeOf(forum), me, buf, 0);
        job->Description = QStringLiteral("notice");
        if (replaced > 0)
            job->localContent = r.Content;
        ready.push_back({std::move(job), std::move(r.Subject), std::move(r.Content)});
    }
    if (ready.empty())
        return nullptr;
    // Every row of the group is handed over, and that mark stored (with the text as it
    // leaves, its own copy's text), before the group leaves: after a crash the row waits for
    // the history answer instead of going a second time.
    std::vector<bool> handed(ready.size(), false);
    {
        THistoryDBGuard guard;
        TADOSimpleBridge *bridge = FOwner->Bridge();
        if (!TADOSimpleBridge::GetIsOpened(bridge))
            return nullptr;
        const Int64 now = FOwner->Clock();
        TBridgeTransaction batch(*bridge);
        bool duplicate = false;
        for (size_t i = 0; i < ready.size(); ++i)
            handed[i] = bridge->ExecuteSQLC(QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_DATE_MOD=?, MSG_SEBJECT=?, "
                                                           "MSG_CONTENT=? WHERE MSG_SERID=0 AND MSG_NUMID=? AND MSG_STATUS=?"),
                                            duplicate,
                                            {SendLinkValue(static_cast<Cardinal>(now)), ready[i].Subject, ready[i].Content,
                                             SendLinkValue(ready[i].Job->LocNumID), FORUM_STATUS_POSTED}) > 0;
        if (batch.Started() && !batch.Commit())
            return nullptr; // nothing was stored handed over: nothing may leave
    }
    std::shared_ptr<TGroupOfJobs> group;
    for (size_t i = 0; i < ready.size(); ++i) {
        if (!handed[i])
            continue;
        if (!group)
            group = std::make_shared<TGroupOfJobs>(aOnDone);
        FInFlight.insert(ready[i].Job->LocNumID);
        group->AddJob(ready[i].Job);
    }
    return group;
}

bool TForumSendLink::SetHandedOver(Cardinal aNumID, Int64 aWhen)
{
    THistoryDBGuard guard;
    TADOSimpleBridge *bridge = FOwner->Bridge();
    if (!TADOSimpleBridge::GetIsOpened(bridge))
        return false;
    bool duplicate = false;
    return bridge->ExecuteSQLC(QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_DATE_MOD=? WHERE MSG_SERID=0 AND MSG_NUMID=? AND "
                                              "MSG_STATUS=?"),
                               duplicate, {SendLinkValue(static_cast<Cardinal>(aWhen)), SendLinkValue(aNumID),
                                           FORUM_STATUS_POSTED}) > 0;
}

bool TForumSendLink::ConfirmLocal(Cardinal aLocNumID, Cardinal aSerID, Cardinal aNumID, Int64 aTime, const QString &aContent,
                                  bool &aFreedReplies)
{
    THistoryDBGuard guard;
    TADOSimpleBridge *bridge = FOwner->Bridge();
    if (!TADOSimpleBridge::GetIsOpened(bridge) || (aSerID == 0 && aNumID == 0))
        return false;
    const TSQLParams server{SendLinkValue(aSerID), SendLinkValue(aNumID)};
    const int inc = bridge->ExecuteGetOneInt(QStringLiteral("SELECT INCREMENT_ID FROM FORUM_MESGLIST WHERE MSG_SERID=? AND "
                                                            "MSG_NUMID=? AND MSG_STATUS=?"),
                                             -1, {0, SendLinkValue(aLocNumID), FORUM_STATUS_POSTED});
    if (inc == -1)
        return false;
    // A new version keeps the notice's publication time; the edit history names it.
    const bool modification =
        bridge->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM FORUM_EDITEDMESG WHERE INCREMENT_ID=? AND "
                                                "MSG_NEWSERID=0 AND MSG_NEWNUMID=?"),
                                 0, {inc, SendLinkValue(aLocNumID)}) > 0;
    bool duplicate = false;
    TBridgeTransaction batch(*bridge);
    // The server's copy stored first (its echo, or the history answer after a crash) gives
    // way to the local row, which keeps what was written here about it.
    bridge->ExecuteSQLC(QStringLiteral("DELETE FROM FORUM_MESGLIST WHERE MSG_SERID=? AND MSG_NUMID=?"), duplicate, server);
    bridge->ExecuteSQLC(QStringLiteral("DELETE FROM FORUM_READ_I WHERE FRI_SERID=? AND FRI_NUMID=?"), duplicate, server);
    const bool content = !aContent.isEmpty();
    TSQLParams params{SendLinkValue(aSerID), SendLinkValue(aNumID)};
    if (!modification)
        params.push_back(SendLinkValue(static_cast<Cardinal>(aTime)));
    params.push_back(SendLinkValue(static_cast<Cardinal>(aTime)));
    params.push_back(FORUM_STATUS_LIVE);
    params.push_back(SendLinkValue(FOwner->getNextIncrementalID()));
    if (content)
        params.push_back(aContent);
    params.push_back(SendLinkValue(aLocNumID));
    const int n = bridge->ExecuteSQLC(QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_SERID=?, MSG_NUMID=?, ") +
                                          (modification ? QString() : QStringLiteral("MSG_DATE_BEG=?, ")) +
                                          QStringLiteral("MSG_DATE_MOD=?, MSG_STATUS=?, OPERATION_INCREMENT_ID=?") +
                                          (content ? QStringLiteral(", MSG_CONTENT=?") : QString()) +
                                          QStringLiteral(" WHERE MSG_SERID=0 AND MSG_NUMID=?"),
                                      duplicate, params);
    if (n <= 0)
        return false;
    if (modification) {
        bridge->ExecuteSQLC(QStringLiteral("UPDATE FORUM_EDITEDMESG SET MSG_NEWSERID=?, MSG_NEWNUMID=? WHERE INCREMENT_ID=? "
                                           "AND MSG_NEWSERID=0 AND MSG_NEWNUMID=?"),
                            duplicate, {SendLinkValue(aSerID), SendLinkValue(aNumID), inc, SendLinkValue(aLocNumID)});
        bridge->ExecuteSQLC(QStringLiteral("UPDATE FORUM_EDITEDMESG SET MSG_CURRSERID=?, MSG_CURRNUMID=? WHERE INCREMENT_ID=?"),
                            duplicate, {SendLinkValue(aSerID), SendLinkValue(aNumID), inc});
    }
    // The thread start takes its server ids as root, and the replies written here to it (or to
    // it as parent) take them too; those replies may go now.
    const TSQLParams ids{SendLinkValue(aSerID), SendLinkValue(aNumID), SendLinkValue(aLocNumID)};
    const bool replies = bridge->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM FORUM_MESGLIST WHERE MSG_SERID=0 AND "
                                                                 "((ROOT_SERID=0 AND ROOT_NUMID=?) OR (PARENT_SERID=0 AND "
                                                                 "PARENT_NUMID=?))"),
                                                  0, {SendLinkValue(aLocNumID), SendLinkValue(aLocNumID)}) > 0;
    bridge->ExecuteSQLC(QStringLiteral("UPDATE FORUM_MESGLIST SET ROOT_SERID=?, ROOT_NUMID=? WHERE ROOT_SERID=0 AND ROOT_NUMID=?"),
                        duplicate, ids);
    bridge->ExecuteSQLC(QStringLiteral("UPDATE FORUM_MESGLIST SET PARENT_SERID=?, PARENT_NUMID=? WHERE PARENT_SERID=0 AND "
                                       "PARENT_NUMID=?"),
                        duplicate, ids);
    if (batch.Started() && !batch.Commit())
        return false;
    aFreedReplies = aFreedReplies || replies;
    return true;
}

void TForumSendLink::OnSendGroupRefused(TGroupOfJobs &aGroup)
{
    // Nothing left: the rows go back to unsent for the next pass.
    ForEachNoticeJob(aGroup, [&](const TIdJobPtr &aJob) {
        if (auto job = std::dynamic_pointer_cast<TSIPMJob>(aJob)) {
            FInFlight.erase(job->LocNumID);
            SetHandedOver(job->LocNumID, 0);
        }
    });
}

void TForumSendLink::OnSendGroupDone(TGroupOfJobs &aGroup)
{
    bool freed = false;
    ForEachNoticeJob(aGroup, [&](const TIdJobPtr &aJob) {
        auto job = std::dynamic_pointer_cast<TSIPMJob>(aJob);
        if (!job)
            return;
        FInFlight.erase(job->LocNumID);
        try {
            if (job->ErrorCode() != 0) {
                Log(QStringLiteral("NOTICE NOT SENT!!!! ERROR") + QString::number(job->ErrorCode()) + QStringLiteral(" job") +
                    job->ErrorString());
                // A request that left without an answer may be stored on the server: the row
                // stays handed over and waits for the next history answer. Any other failure
                // leaves it unsent for the next pass.
                if (!(job->ErrorSender() == esUser && job->ErrorCode() == ueResultUnknown))
                    SetHandedOver(job->LocNumID, 0);
                return;
            }
            // A member the group never ran (its connection ended first) has no answer: it
            // may or may not be on the server, so it waits for the history answer too.
            if (job->SerID == 0 && job->NumID == 0)
                return;
            if (ConfirmLocal(job->LocNumID, job->SerID, job->NumID, job->MsgTime, job->localContent, freed))
                FOwner->AddToAlreadyDoneMessage(job->SerID, job->NumID);
        } catch (const std::exception &e) {
            Log(QStringLiteral("FAILED TO INSERT NOTICE/") + QString::fromUtf8(e.what()));
        }
    });
    // Replies held back for their thread's server ids go in the next pass.
    if (freed)
        ScheduleSendPass(spNotices, 250);
}

void TForumSendLink::ReconcileHandedOver()
{
    struct THanded
    {
        Cardinal NumID;
        Integer ForumID, ForumCatID;
        QString Content;
        Integer HandedAt;
    };
    std::vector<THanded> handed;
    bool again = false, freed = false, settled = false;
    {
        THistoryDBGuard guard;
        TADOSimpleBridge *bridge = FOwner->Bridge();
        if (!TADOSimpleBridge::GetIsOpened(bridge))
            return;
        bridge->ForEachRow(QStringLiteral("SELECT MSG_NUMID, FORUM_ID, FORUM_CAT_ID, MSG_CONTENT, MSG_DATE_MOD FROM "
                                          "FORUM_MESGLIST WHERE MSG_SERID=0 AND MSG_STATUS=? AND MSG_DATE_MOD<>0 AND "
                                          "(WEB_MATERIAL_ID IS NULL OR WEB_MATERIAL_ID=0) ORDER BY MSG_NUMID"),
                           {FORUM_STATUS_POSTED}, [&](const TBridgeRow &aRow) {
                               if (!FInFlight.count(aRow.GetCardinalField(0)))
                                   handed.push_back({aRow.GetCardinalField(0), aRow.GetIntField(1), aRow.GetIntField(2),
                                                     aRow.GetStrField(3), aRow.GetIntField(4)});
                               return true;
                           });
        const Cardinal me = FOwner->CurrentUserID();
        std::set<std::pair<Cardinal, Cardinal>> taken;
        for (const THanded &h : handed) {
            // Its own copy: by this user to the same forum with the same text, dated by the
            // server not long before the hand-over (clocks differ) or after it, and not the
            // copy of another row settled here.
            std::pair<Cardinal, Cardinal> twin{0, 0};
            Integer twinDate = 0;
            bridge->ForEachRow(QStringLiteral("SELECT MSG_SERID, MSG_NUMID, MSG_DATE_BEG FROM FORUM_MESGLIST WHERE "
                                              "MSG_SERID<>0 AND SENDER_ID=? AND FORUM_ID=? AND FORUM_CAT_ID=? AND "
                                              "MSG_CONTENT=? AND MSG_DATE_BEG>=? ORDER BY MSG_DATE_BEG, MSG_NUMID"),
                               {SendLinkValue(me), h.ForumID, h.ForumCatID, h.Content, qint64(h.HandedAt) - 600},
                               [&](const TBridgeRow &aRow) {
                                   const std::pair<Cardinal, Cardinal> ids{aRow.GetCardinalField(0), aRow.GetCardinalField(1)};
                                   if (taken.count(ids))
                                       return true;
                                   twin = ids;
                                   twinDate = aRow.GetIntField(2);
                                   return false;
                               });
            if (twin.first != 0 || twin.second != 0) {
                taken.insert(twin);
                LogFmt(QStringLiteral("TForumSendLink: notice %d came back as %d:%d"), {h.NumID, twin.first, twin.second});
                if (ConfirmLocal(h.NumID, twin.first, twin.second, static_cast<Cardinal>(twinDate), QString(), freed))
                    settled = true;
            } else {
                SetHandedOver(h.NumID, 0);
                again = true;
            }
        }
    }
    if (settled)
        PostKYTMessage(RM_FORUM_NOTICES_CHANGED, 0, 0, false);
    if (again || freed)
        ScheduleSendPass(spNotices, 0);
}
