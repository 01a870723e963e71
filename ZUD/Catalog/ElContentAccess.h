#pragma once
// The rewrite of a received user's content to what the signed-in user may see.
//
// Access levels: 0 for the signed-in user himself, 10 for a user of one of his
// organisations, 20 for a partner, 30 for everyone else (and when nobody is signed in). The
// content after its head (the text before the first "</edit>") is a run of tags; a tag is
// kept when one of its "right" attributes is at least the reader's level (40 when not a
// number), "private" tags never. The time of receipt is stamped into the content.
//
// The catalogue receipt runs this on its own thread. It reads nothing of the in-memory
// catalogues: the main thread makes a TElContentAccess (a plain copy of the signed-in user,
// his organisations and the users memory knows as his colleagues) before each batch, and
// the receipt thread reads the received user's organisations from the received content
// itself. When the batch brings the signed-in user's own content, his organisations are
// taken from it for the users decoded after it (TakeCurrentUserContent), as a parse of that
// content into his element would relink them.
//
// The rewrite walks the content once: a content of any length costs time in proportion to
// its length, whatever tags it holds.
#include "platform/WinTypes.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>

struct TElContentAccess
{
    bool HasCurrentUser = false;
    Integer CurrentUserID = 0;
    // Element ids of the signed-in user's organisation parents.
    QSet<Integer> CurrentUserOrgIDs;
    // His main organisation (the first company among his parents), 0 when none: a parse of
    // his content keeps it besides the organisations the content names.
    Integer CurrentUserMainOrgID = 0;
    // The main organisation of the users memory holds under one of the signed-in user's
    // organisations (user id to organisation id): a received content of theirs keeps that
    // organisation whatever it names.
    QHash<Integer, Integer> KnownMainOrgIDs;
    // Users of the notifications manager's partner list.
    QSet<Integer> PartnerIDs;
    // The organisations a received user content names; empty gives the default reader
    // (the "other_companies" list).
    std::function<QSet<Integer>(const QString &aContent)> ContentOrgIDs;

    // The signed-in user's own content was received: his organisations become his main one
    // and those the content names.
    void TakeCurrentUserContent(const QString &aContent);
};

// The organisations named in the "other_companies" tag of a user content.
QSet<Integer> DefaultContentOrgIDs(const QString &aContent);
// 0, 10, 20 or 30 for the received user aElID with content aContent.
int ElContentAccessLevel(Integer aElID, const QString &aContent, const TElContentAccess &aAccess);
// The content as the reader of that level may see it, stamped with aNowUtc.
QString RewriteElContent(const QString &aContent, int aAccessLevel, Int64 aNowUtc);
// The person content as the notifications manager cuts it: the head (all of a content
// without "</edit>"), then the content of each "private" section one of whose "right"
// attributes is at least the level (a right that is no number counts for the person himself
// only), each section once; every other tag goes. Stamped with aNowUtc and closed by "</edit>".
QString RewritePrivateSections(const QString &aContent, int aAccessLevel, Int64 aNowUtc);
// Both steps with the current UTC time.
QString CorrectElContent(Integer aElID, const QString &aContent, const TElContentAccess &aAccess);
