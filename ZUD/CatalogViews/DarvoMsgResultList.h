#pragma once
// The server's full-text search of one conversation (or one channel's wall) merged into that
// element's search result, beside the hits of the local database. Made on the main thread,
// which reads here what the addresses need of the session (user, web session, host) and the
// element's ids; the blocking requests then run on a background queue and touch only this
// list.
#include "SDK/Windows/MsgSearch.h"
#include "ZUD/CatalogViews/Data/FullTextSearch.h"

class TDarvoKYTMsgResultList : public TKYTMsgResultList
{
public:
    explicit TDarvoKYTMsgResultList(TBase2IntIDObj *aElement);
    // For tests and for a session read elsewhere.
    TDarvoKYTMsgResultList(TBase2IntIDObj *aElement, const TSolrSession &aSession);

    // The request address: the element's conversation (true) or its channel wall (false);
    // empty without an element.
    QString SolrGetSearchUrl(TBase2IntIDObj *aElement, const QString &aSearchText, bool aInMessagesFalseInLines) const;
    // Blocking: asks the server and adds its hits; the number of entries of the reply, -1
    // when there was no address or the reply was not a hit list.
    Integer SearchBySolrAsync(TBase2IntIDObj *aElement, const QString &aSearchText, bool aIsMessages);
    // Blocking: the word form the server gives for the text, empty when none.
    QString SolrGetSnowbollWordAsync(const QString &aSearchText) const;
    // Oldest first: date ascending, then number id ascending (both unsigned).
    void prepareDone();

    const TSolrSession &Session() const { return FSession; }

private:
    void ElementIDs(TBase2IntIDObj *aElement, Integer &aCatID, Integer &aElID) const;

    TSolrSession FSession;
    Integer FCatID = 0;
    Integer FElID = 0;
};
