/*
 * Holds what a composer replies to, writes it into a draft's action text and restores it from
 * there. Only the notice's two ids travel in the text; loading looks up the author id, message,
 * date and root ids in the history database and passes them to the same setter that a fresh reply
 * uses. A reply that can't be restored ends as kind none, never half filled.
 */
#include "ZUD/Messages/Data/ActionExtInfo.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitHistory.h"

namespace {
const QString kReplyKey = QStringLiteral("forumReplyMsgID=");
}

QString TActionExtInfo::getAsStr(const QString &aAddDivider) const
{
    const TReplyForumMsgInfoRec &r = FActionReplyForumMsgRec;
    if (FActionKind != aeikReplyForumMsg || r.SerID == 0 || r.NumID == 0)
        return {};
    return kReplyKey + MakeCellName(r.SerID, r.NumID) + aAddDivider;
}

void TActionExtInfo::Reset()
{
    FActionKind = aeikNone;
    FActionReplyForumMsgRec = TReplyForumMsgInfoRec();
}

void TActionExtInfo::loadFromStr(const QString &aContent, TADOSimpleBridge *aBridge)
{
    // The key may stand anywhere in the text. In "forumReplyMsgID=B12;" at is 0, from is 16 and
    // end is 19, so the cell name is the three characters "B12". Without a ";" the length is -1,
    // which takes the rest of the text.
    const qsizetype at = aContent.indexOf(kReplyKey);
    if (at < 0) {
        Reset();
        return;
    }
    const qsizetype from = at + kReplyKey.size();
    const qsizetype end = aContent.indexOf(QLatin1Char(';'), from);
    Integer serID = 0, numID = 0;
    ParseCellName(aContent.mid(from, end < 0 ? -1 : end - from), serID, numID);
    if (serID == 0 || numID == 0) {
        Reset();
        return;
    }
    // The same reply is already held, so the query is skipped. This also keeps the author element
    // and caption, which a reload would replace with nullptr and an empty string.
    if (FActionKind == aeikReplyForumMsg && FActionReplyForumMsgRec.SerID == serID &&
        FActionReplyForumMsgRec.NumID == numID)
        return;
    TADOSimpleBridge *bridge = aBridge ? aBridge : GetHistoryDBBridge();
    bool found = false;
    if (TADOSimpleBridge::GetIsOpened(bridge)) {
        try {
            THistoryDBGuard guard;
            // The field indexes in the row handler follow this column order, so a changed column
            // list needs changed indexes too.
            bridge->ForEachRow(QStringLiteral("SELECT SENDER_ID, MSG_CONTENT, MSG_DATE_MOD, ROOT_SERID, ROOT_NUMID, "
                                              "MSG_SERID, MSG_NUMID FROM FORUM_MESGLIST WHERE MSG_SERID=? AND MSG_NUMID=?"),
                               {serID, numID}, [&](const TBridgeRow &aRow) {
                                   setForumReplyParams(nullptr, aRow.GetIntField(0), aRow.GetStrField(1),
                                                       aRow.GetIntField(2), aRow.GetIntField(3), aRow.GetIntField(4),
                                                       aRow.GetIntField(5), aRow.GetIntField(6));
                                   found = true;
                                   return false;
                               });
        } catch (...) {
            LogException(QStringLiteral("TActionExtInfo.loadFromStr"), std::current_exception());
        }
    }
    // A closed database, a failed query and an unknown notice all end here; an exception is logged
    // and goes no further.
    if (!found)
        Reset();
}

void TActionExtInfo::setForumReplyParams(TBaseElement *aAuthor, Integer aAuthorID, const QString &aMsg, Int64 aDate,
                                         Integer aRootSerID, Integer aRootNumID, Integer aSerID, Integer aNumID)
{
    FActionKind = aeikReplyForumMsg;
    // Every field of the record is assigned below, so nothing of an earlier reply remains.
    TReplyForumMsgInfoRec &r = FActionReplyForumMsgRec;
    r.RootSerID = aRootSerID;
    r.RootNumID = aRootNumID;
    r.SerID = aSerID;
    r.NumID = aNumID;
    r.Date = aDate;
    r.Msg = aMsg;
    r.AuthorElement = aAuthor;
    // A given element overrides aAuthorID. Without one the category is 0 and the caption empty, as
    // after loading from a draft.
    r.AuthorID = aAuthor ? aAuthor->ElID() : aAuthorID;
    r.AuthorCatID = aAuthor ? aAuthor->CatID() : 0;
    r.AuthorCaption = aAuthor ? aAuthor->GetViewName() : QString();
}
