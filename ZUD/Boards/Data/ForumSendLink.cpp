#include "ZUD/Boards/Data/ForumSendLink.h"

#include "ZUD/Boards/Data/ForumController.h"

#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/OnlineJob.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"

#include <functional>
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

} // namespace

bool TForumSendLink::StoreOutgoing(const TOutgoingNotice &aNotice, QString &aError)
{
    aError.clear();
    if (!aNotice.Forum)
        return false;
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
    struct TUnsent
    {
        Cardinal NumID = 0;
        Integer ForumID = 0, ForumCatID = 0, Priority = 0;
        Cardinal RootSerID = 0, RootNumID = 0, ParentSerID = 0, ParentNumID = 0;
        QString Subject, Content;
    };
    std::vector<TUnsent> rows;
    {
        THistoryDBGuard guard;
        TADOSimpleBridge *bridge = FOwner->Bridge();
        if (!TADOSimpleBridge::GetIsOpened(bridge))
            return nullptr;
        // Only what was written here: a web material kept locally waits for the server's copy.
        bridge->ForEachRow(QStringLiteral("SELECT MSG_NUMID, FORUM_ID, FORUM_CAT_ID, MSG_PRIORITY, ROOT_SERID, ROOT_NUMID, "
                                          "PARENT_SERID, PARENT_NUMID, MSG_SEBJECT, MSG_CONTENT FROM FORUM_MESGLIST WHERE "
                                          "MSG_SERID=0 AND MSG_STATUS=? AND (WEB_MATERIAL_ID IS NULL OR WEB_MATERIAL_ID=0) "
                                          "ORDER BY MSG_DATE_BEG, MSG_NUMID"),
                           {FORUM_STATUS_POSTED}, [&rows](const TBridgeRow &aRow) {
                               TUnsent r;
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
                               rows.push_back(std::move(r));
                               return true;
                           });
    }
    TBaseCatalogClient *catalog = FOwner->CatalogClient();
    const Cardinal me = FOwner->CurrentUserID();
    std::shared_ptr<TGroupOfJobs> group;
    for (TUnsent &r : rows) {
        TBaseElement *forum = catalog ? catalog->GetElementByID(r.ForumID, r.ForumCatID) : nullptr;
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
        QByteArray buf;
        if (!MakeForumMsgBuffer(buf, r.Subject, r.Content, forum, r.Priority == 1, r.RootSerID, r.RootNumID, r.ParentSerID,
                                r.ParentNumID))
            continue;
        if (!group)
            group = std::make_shared<TGroupOfJobs>(aOnDone);
        auto job = std::make_shared<TSIPMJob>(nullptr, 0, r.NumID, ForumMsgTypeOf(forum), me, buf, 0);
        job->Description = QStringLiteral("notice");
        if (replaced > 0)
            job->localContent = r.Content;
        group->AddJob(job);
    }
    return group;
}

bool TForumSendLink::ConfirmNotice(const TSIPMJob &aJob, bool &aFreedReplies)
{
    THistoryDBGuard guard;
    TADOSimpleBridge *bridge = FOwner->Bridge();
    if (!TADOSimpleBridge::GetIsOpened(bridge))
        return false;
    bool duplicate = false;
    const bool content = !aJob.localContent.isEmpty();
    TSQLParams params{SendLinkValue(aJob.SerID), SendLinkValue(aJob.NumID), SendLinkValue(aJob.MsgTime),
                      FORUM_STATUS_LIVE, SendLinkValue(FOwner->getNextIncrementalID())};
    if (content)
        params.push_back(aJob.localContent);
    params.push_back(SendLinkValue(aJob.LocNumID));
    TBridgeTransaction batch(*bridge);
    const int n = bridge->ExecuteSQLC(QStringLiteral("UPDATE FORUM_MESGLIST SET MSG_SERID=?, MSG_NUMID=?, MSG_DATE_BEG=?, "
                                                     "MSG_STATUS=?, OPERATION_INCREMENT_ID=?") +
                                          (content ? QStringLiteral(", MSG_CONTENT=?") : QString()) +
                                          QStringLiteral(" WHERE MSG_SERID=0 AND MSG_NUMID=?"),
                                      duplicate, params);
    if (n <= 0)
        return false;
    // The thread start takes its server ids as root, and the replies written here to it (or to
    // it as parent) take them too; those replies may go now.
    const TSQLParams ids{SendLinkValue(aJob.SerID), SendLinkValue(aJob.NumID), SendLinkValue(aJob.LocNumID)};
    const bool replies = bridge->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM FORUM_MESGLIST WHERE MSG_SERID=0 AND "
                                                                 "((ROOT_SERID=0 AND ROOT_NUMID=?) OR (PARENT_SERID=0 AND "
                                                                 "PARENT_NUMID=?))"),
                                                  0, {SendLinkValue(aJob.LocNumID), SendLinkValue(aJob.LocNumID)}) > 0;
    bridge->ExecuteSQLC(QStringLiteral("UPDATE FORUM_MESGLIST SET ROOT_SERID=?, ROOT_NUMID=? WHERE ROOT_SERID=0 AND ROOT_NUMID=?"),
                        duplicate, ids);
    bridge->ExecuteSQLC(QStringLiteral("UPDATE FORUM_MESGLIST SET PARENT_SERID=?, PARENT_NUMID=? WHERE PARENT_SERID=0 AND "
                                       "PARENT_NUMID=?"),
                        duplicate, ids);
    aFreedReplies = aFreedReplies || replies;
    if (batch.Started() && !batch.Commit())
        return false;
    return true;
}

void TForumSendLink::OnSendGroupDone(TGroupOfJobs &aGroup)
{
    bool freed = false;
    ForEachNoticeJob(aGroup, [&](const TIdJobPtr &aJob) {
        auto job = std::dynamic_pointer_cast<TSIPMJob>(aJob);
        if (!job)
            return;
        if (job->ErrorCode() != 0) {
            Log(QStringLiteral("NOTICE NOT SENT!!!! ERROR") + QString::number(job->ErrorCode()) + QStringLiteral(" job") +
                job->ErrorString());
            return;
        }
        try {
            if (ConfirmNotice(*job, freed))
                FOwner->AddToAlreadyDoneMessage(job->SerID, job->NumID);
        } catch (const std::exception &e) {
            Log(QStringLiteral("FAILED TO INSERT NOTICE/") + QString::fromUtf8(e.what()));
        }
    });
    // Replies held back for their thread's server ids go in the next pass.
    if (freed)
        ScheduleSendPass(spNotices, 250);
}
