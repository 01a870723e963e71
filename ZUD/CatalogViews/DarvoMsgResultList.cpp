/*
 * Asks the search server for an element's messages and merges the hits into the inherited result
 * list. The session and the ids of the list's own element are copied at construction, and the
 * request addresses are built from that session copy. SolrGet fetches the reply and a parser turns
 * it into hits or a word form. Ordering is a separate step: SearchBySolrAsync does not call
 * prepareDone itself.
 */
#include "ZUD/CatalogViews/DarvoMsgResultList.h"

#include "SDK/Log.h"

#include <algorithm>

TDarvoKYTMsgResultList::TDarvoKYTMsgResultList(TBase2IntIDObj *aElement)
    : TDarvoKYTMsgResultList(aElement, CurrentSolrSession())
{
}

TDarvoKYTMsgResultList::TDarvoKYTMsgResultList(TBase2IntIDObj *aElement, const TSolrSession &aSession)
    : TKYTMsgResultList(aElement), FSession(aSession)
{
    if (aElement)
        aElement->get2ID(FCatID, FElID);
}

void TDarvoKYTMsgResultList::ElementIDs(TBase2IntIDObj *aElement, Integer &aCatID, Integer &aElID) const
{
    // The list's own element was read when the list was made (the main thread); the ids of
    // an element never change.
    if (aElement == Element()) {
        aCatID = FCatID;
        aElID = FElID;
    } else if (aElement) {
        aElement->get2ID(aCatID, aElID);
    }
}

QString TDarvoKYTMsgResultList::SolrGetSearchUrl(TBase2IntIDObj *aElement, const QString &aSearchText,
                                                 bool aInMessagesFalseInLines) const
{
    if (!aElement)
        return QString();
    Integer cat = 0, id = 0;
    ElementIDs(aElement, cat, id);
    // The element id goes before the catalogue id here, the reverse of ElementIDs; both are
    // Integers, so a swap would compile unnoticed.
    return ::SolrGetSearchUrl(FSession, id, cat, aSearchText, aInMessagesFalseInLines);
}

Integer TDarvoKYTMsgResultList::SearchBySolrAsync(TBase2IntIDObj *aElement, const QString &aSearchText, bool aIsMessages)
{
    const QString url = SolrGetSearchUrl(aElement, aSearchText, aIsMessages);
    if (url.isEmpty())
        return -1;
    const QByteArray body = SolrGet(url);
    if (body.isEmpty())
        return -1;
    std::vector<TSolrMsgHit> hits;
    // The count is what the parser returns, not hits.size(); a negative one is passed on without
    // being logged.
    const Integer count = ParseSolrMessageReply(body, hits);
    for (const TSolrMsgHit &h : hits)
        add(h.SerID, h.NumID, h.Date);
    if (count >= 0)
        Log(QStringLiteral("solrSearchResultCount=") + QString::number(count));
    return count;
}

QString TDarvoKYTMsgResultList::SolrGetSnowbollWordAsync(const QString &aSearchText) const
{
    const QByteArray body = SolrGet(SolrGetWordFormUrl(FSession, aSearchText));
    return body.isEmpty() ? QString() : ParseSolrWordFormReply(body);
}

void TDarvoKYTMsgResultList::prepareDone()
{
    // Equal dates fall back to NumID: (date 5, NumID 9), (5, 2), (3, 7) become (3, 7), (5, 2), (5,
    // 9).
    std::stable_sort(FDateOrderList.begin(), FDateOrderList.end(), [](const auto &a, const auto &b) {
        if (a->date != b->date)
            return a->date < b->date;
        return a->NumID < b->NumID;
    });
}
