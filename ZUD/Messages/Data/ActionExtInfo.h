#pragma once
// What a composer's text is about besides the text itself: for now a reply to a notice of a
// forum. It travels in a draft's action text as "forumReplyMsgID=" followed by the replied
// notice's ids as a cell name (server id as letters, then the number id) and ";".
#include "platform/WinTypes.h"

#include <QString>

class TADOSimpleBridge;
class TBaseElement;

enum TActionExtInfoKind { aeikNone, aeikReplyForumMsg };

struct TReplyForumMsgInfoRec
{
    Integer RootSerID = 0;
    Integer RootNumID = 0;
    Integer SerID = 0;
    Integer NumID = 0;
    Int64 Date = 0;
    Integer AuthorID = 0;
    Integer AuthorCatID = 0;
    TBaseElement *AuthorElement = nullptr;
    QString AuthorCaption;
    QString Msg;
};

class TActionExtInfo
{
public:
    // "forumReplyMsgID=<cell name>" + aAddDivider for a reply with both ids; else empty.
    QString getAsStr(const QString &aAddDivider) const;
    // Reads the reply back and looks the notice up in the history database (aBridge; the
    // program's when nullptr). No reply part, a zero id or an unknown notice: kind none.
    void loadFromStr(const QString &aContent, TADOSimpleBridge *aBridge = nullptr);
    void setForumReplyParams(TBaseElement *aAuthor, Integer aAuthorID, const QString &aMsg, Int64 aDate,
                             Integer aRootSerID, Integer aRootNumID, Integer aSerID, Integer aNumID);
    void Reset();

    TActionExtInfoKind FActionKind = aeikNone;
    TReplyForumMsgInfoRec FActionReplyForumMsgRec;
};
