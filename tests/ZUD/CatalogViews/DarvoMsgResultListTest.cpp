// The server's message search list: its addresses from the session it was made with, the
// hits it merges, and the oldest-first order of prepareDone (ids compared unsigned).
#include "ZUD/CatalogViews/DarvoMsgResultList.h"

#include "SDK/AppPaths.h"

#include <gtest/gtest.h>

namespace {

class TSolrTestElement : public TBase2IntIDObj
{
public:
    TSolrTestElement(Integer aCat, Integer aID) : FCat(aCat), FID(aID) {}
    void get2ID(Integer &id1, Integer &id2) const override
    {
        id1 = FCat;
        id2 = FID;
    }

private:
    Integer FCat, FID;
};

const TSolrSession kSolrTestSession{QStringLiteral("reg.example"), 1001, 77};

TEST(DarvoKYTMsgResultList, AddressesNameTheElementAndTheWordOnce)
{
    TSolrTestElement person(2, 1002), forum(9, 55), line(12, 56);
    TDarvoKYTMsgResultList list(&person, kSolrTestSession);
    struct TRow
    {
        TBase2IntIDObj *Element;
        bool Messages;
        QString Expected;
    } rows[] = {
        {&person, true,
         QStringLiteral("https://reg.example//registry/?module=solrsearch&user_id=1001&session_id=77&word=%D0%B4%D0%B0%20a"
                        "&mode=messages&id=1002")},
        {nullptr, true, QString()},
    };
    for (const TRow &r : rows)
        EXPECT_EQ(list.SolrGetSearchUrl(r.Element, QStringLiteral("да a"), r.Messages), r.Expected);
    // A wall: the element's key, and "&forum=" for a forum only.
    const QString forumUrl = list.SolrGetSearchUrl(&forum, QStringLiteral("x"), false);
    EXPECT_TRUE(forumUrl.contains(QStringLiteral("&guid=") + GUIDToHex(MakeElementGUID(55, 9)) + QStringLiteral("&word=x&mode=walls")));
    EXPECT_TRUE(forumUrl.endsWith(QStringLiteral("&mode=walls&forum=55")));
    EXPECT_TRUE(list.SolrGetSearchUrl(&line, QStringLiteral("x"), false).endsWith(QStringLiteral("&mode=walls")));
    // No element: nothing is asked and nothing added.
    EXPECT_EQ(list.SearchBySolrAsync(nullptr, QStringLiteral("x"), true), -1);
    EXPECT_EQ(list.Count(), 0);
}

TEST(DarvoKYTMsgResultList, PrepareDoneSortsOldestFirstUnsigned)
{
    TSolrTestElement person(2, 1002);
    TDarvoKYTMsgResultList list(&person, kSolrTestSession);
    list.add(1, 5, 0x80000001u);
    list.add(2, 0x80000000u, 100);
    list.add(3, 7, 100);
    list.add(3, 7, 50); // known pair: dropped
    list.add(4, 1, 20);
    list.prepareDone();
    std::vector<Integer> order;
    for (Integer i = 1; i <= list.Count(); ++i)
        order.push_back(list.getItemMsgByPosition(i)->SerID);
    EXPECT_EQ(order, std::vector<Integer>({4, 3, 2, 1}));
    list.done();
    EXPECT_EQ(list.getItemMsgByPosition(1)->SerID, 1);
}

} // namespace
