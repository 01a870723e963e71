#pragma once
// The network's full-text search service: the messages of one conversation or one channel's
// wall that hold a word, the word form (stem) of a search word, and the search of people,
// organisations, communities, messages, channels and applications that the catalogue page
// asks for. Addresses are built on the main thread from what the session holds; the
// requests and the readers of their replies run on a background queue and touch nothing
// shared. Replies are read within bounds whatever the server sends.
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <vector>

class TBaseElement;

// Percent-encoding of the UTF-8 form of a text: A-Z a-z 0-9 "-" "." "_" "~" kept, every
// other byte "%XX" (upper-case hexadecimal).
QByteArray UrlEncodeUtf8(const QString &aText);

// The search service's host: "RegistryHost" in the "Connecting" section of the program-wide
// settings file, else the web interface's host.
QString SolrRegistryHost();

// What a search address needs of the session, read on the main thread.
struct TSolrSession
{
    QString Host;
    Integer UserID = 0;
    Cardinal SessionID = 0;
};
TSolrSession CurrentSolrSession();

// The message search of one element: its conversation (aInMessages) or its channel wall
// ("&forum=" for a forum, catalogue 9). Each placeholder is replaced once. Empty without an
// element id.
QString SolrGetSearchUrl(const TSolrSession &aSession, Integer aElID, Integer aCatID, const QString &aSearchText,
                         bool aInMessages);
// The word-form question: the messages address of the user's own element with
// "&get_word_form=1".
QString SolrGetWordFormUrl(const TSolrSession &aSession, const QString &aSearchText);

// One message hit: server id, number id, UTC Unix seconds.
struct TSolrMsgHit
{
    Integer SerID = 0;
    Cardinal NumID = 0;
    Cardinal Date = 0;
};
// The most hits one reply may give.
constexpr Integer kSolrMaxHits = 100000;
// The most bytes of one reply.
constexpr Int64 kSolrMaxReplyBytes = 16 * 1024 * 1024;

// The hits of a message search reply ({"data": [{"serverid", "msgno", "timerecv"}...]}):
// numbers or texts holding numbers; anything else reads 0. -1 when the body is not an object
// with a "data" array; otherwise the length of "data".
Integer ParseSolrMessageReply(const QByteArray &aBody, std::vector<TSolrMsgHit> &aHits);
// "snowball_text" of a word-form reply; empty for anything else.
QString ParseSolrWordFormReply(const QByteArray &aBody);

// Blocking GETs (a background queue): the body within kSolrMaxReplyBytes, empty on failure;
// aStatus the HTTP status (-1 when none was read).
QByteArray SolrGet(const QString &aUrl, int *aStatus = nullptr);

// The catalogue page's search.
enum TCatalogPageKind { cpkCatalog = 0, cpkSearhInCatalog = 1, cpkAddChannel = 2, cpkAddApp = 3 };
enum TCatalogPageWhat { cpwUsers = 0, cpwOrgs = 1, cpwLines = 2 };
QString CatalogSearchUrl(const TSolrSession &aSession, TCatalogPageKind aKind, TCatalogPageWhat aWhat,
                         const QString &aRootCode, Integer aInnerOrgID, const QString &aSearchText);
// One element of a catalogue search reply.
struct TSolrElementRef
{
    QString Code;
    QString Name;
    QString Avatar;
    QString Gender;
};
// The entries of {"data": [{"id", "name", "avatar", "gender"}...]}; false when the body is
// not an object with a "data" array (a clear error for the page).
bool ParseCatalogSearchReply(const QByteArray &aBody, std::vector<TSolrElementRef> &aRefs, QString *aError = nullptr);
// The element of one entry (main thread): made when unknown, named from the entry.
TBaseElement *EnsureElementFromJson(const TSolrElementRef &aRef);
