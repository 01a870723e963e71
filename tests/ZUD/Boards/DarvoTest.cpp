// The notifications manager: the cut of person contents by access level, the partners
// text, the action that opens the feed, the filled template of a stored notification and
// the store's cut of received persons.
#include "ZUD/Boards/UnitDarvo.h"

#include "SDK/AppPaths.h"
#include "SDK/KYTHandler.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/ui/SDKUIServices.h"
#include "ZUD/Boards/Data/UnitUserCallBack.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/ElContentAccess.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/ActnList.h"

#include "tests/ZUD/Catalog/DirectoryFixture.h"
#include "tests/support/FeatureActionsWatch.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

namespace {

// A fixed time passed to the rewriting, so that its stamp can be compared exactly.
constexpr Int64 kNow = 1700000000;
const QString kStamp = QStringLiteral("<last_date_modified>1700000000</last_date_modified></edit>");

TEST(DarvoContent, PrivateSectionsAreCutByLevel)
{
    const QString head = QStringLiteral("<edit name=\"x\"><fio>Ann</fio>");
    // A private section is kept when its right is not below the reader's level: at level 20 the
    // section with right 10 goes and the one with right 20 stays. What is kept moves into the edit
    // element without its own tags, in the order received. A right that is no number passes at
    // level 0 only.
    const struct
    {
        const char *Name;
        QString Content;
        int Level;
        QString Expected;
    } cases[] = {
        {"self sees all his own", head + "</edit><private right=\"0\">a</private><private right=\"30\">b</private>", 0, head + "ab"},
        {"partner sees up to 20", head + "</edit><private right=\"10\">a</private><private right=\"20\">b</private>", 20, head + "b"},
        {"other sees only 30 and up", head + "</edit><private right=\"20\">a</private><private right=\"30\">b</private>", 30, head + "b"},
        {"other tags are dropped", head + "</edit><phone right=\"40\">1</phone><private right=\"40\">c</private>", 30, head + "c"},
        {"private without right is dropped", head + "</edit><private>a</private>", 0, head},
        {"two rights give the section once", head + "</edit><private right=\"30\" RIGHT=\"40\">a</private>", 10, head + "a"},
        {"a right that is no number: the person himself", head + "</edit><private right=\"x\">a</private>", 0, head + "a"},
        {"a right that is no number: nobody else", head + "</edit><private right=\"x\">a</private>", 10, head},
        {"no end of edit: taken whole", QStringLiteral("<edit><fio>B</fio><private right=\"0\">s</private>"), 30,
         QStringLiteral("<edit><fio>B</fio><private right=\"0\">s</private>")},
        {"an unclosed tag is skipped", head + "</edit><phone>a<private right=\"40\">b</private>", 30, head + "b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RewritePrivateSections(c.Content, c.Level, kNow), c.Expected + kStamp) << c.Name;
}

TEST(DarvoContent, CorrectElContentStampsTheCurrentTime)
{
    // This call takes no time, so the test checks the text around the stamp and then only that the
    // stamp is later than kNow.
    QString content = QStringLiteral("<edit>h</edit><private right=\"30\">v</private>");
    CorrectElContent(content, 30);
    ASSERT_TRUE(content.startsWith(QStringLiteral("<edit>hv<last_date_modified>"))) << content.toStdString();
    EXPECT_TRUE(content.endsWith(QStringLiteral("</last_date_modified></edit>")));
    // Takes what follows the opening tag up to the next "<", which leaves the digits. Anything
    // else would convert to 0 and fail the comparison below.
    const QString stamp = content.section(QStringLiteral("<last_date_modified>"), 1).section(u'<', 0, 0);
    EXPECT_GT(stamp.toLongLong(), kNow);
}

TEST(DarvoContent, PartnersTextGivesPositiveIds)
{
    // Words, zero, negative numbers and empty places are dropped without stopping the parse,
    // spaces around a number are allowed, and the order of the ids is kept.
    const struct
    {
        QString Text;
        std::vector<Integer> Ids;
    } cases[] = {
        {QStringLiteral("5,x,0,7"), {5, 7}},
        {QStringLiteral(" 12 , -3,, 4"), {12, 4}},
        {QString(), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParsePartnerIDs(c.Text), c.Ids) << c.Text.toStdString();
}

class DarvoTest : public kyttest::DirectoryFixture
{
protected:
    kyttest::TScopedServices<TSDKUIServices, TUIServicesSet> FServices;
};

TEST_F(DarvoTest, TheActionOpensTheNotificationsPage)
{
    // Constructing the manager is what makes Darvo() return it and puts its action in the list, so
    // it comes before both lookups.
    TDarvo darvo(nullptr);
    EXPECT_EQ(Darvo(), &darvo);
    TAction *action = ExActionList()->GetActionByName(QString::fromLatin1(kDarvoNotificationsAction));
    ASSERT_NE(action, nullptr);
    ExActionList()->UpdateAction(action);
    EXPECT_EQ(action->Caption(), QStringLiteral("Уведомления"));
    EXPECT_TRUE(action->Enabled());
    EXPECT_TRUE(action->Visible());

    // Zero means that no request has been seen yet. The wait below relies on the page number not
    // being zero.
    WPARAM asked = 0;
    kyttest::TFeatureActionsWatch listener([&asked](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_SHOW_GLOBAL_FORM_WITH_ACTION)
            asked = aMsg.WParam;
    });
    EXPECT_TRUE(RunExAction(QString::fromLatin1(kDarvoNotificationsAction)));
    // The request may arrive after RunExAction has returned, hence the wait instead of a direct
    // check.
    EXPECT_TRUE(kyttest::WaitUntil([&asked] { return asked != 0; }));
    EXPECT_EQ(asked, DARVO_NOTIFICATIONS_PAGE);
}

// People, organisations and departments have their notices listed on the classic board
// page; a board is no sender, and without the user's organisation nothing is offered.
TEST_F(DarvoTest, ASendersNoticesOpenOnTheClassicBoardPage)
{
    TDarvo darvo(nullptr);
    std::vector<TBaseElement *> opened;
    darvo.OnShowBoardBySender = [&opened](TBaseElement *aSender) { opened.push_back(aSender); };
    // The current user's key is shared beyond this test, so it is kept here and put back after the
    // loop.
    const TGUID savedKey = CurrentUserGUID();
    SetCurrentUserGUID(MakeElementGUID(40, 1));
    TAction *action = ExActionList()->GetActionByName(QString::fromLatin1(kBoardBySenderAction));
    ASSERT_NE(action, nullptr);
    // The last row repeats the person of the first one with the organisation unknown, so the
    // organisation alone makes the difference between them.
    const struct
    {
        Integer Cat, ID;
        bool OrgKnown, Offered;
    } cases[] = {{2, 5, true, true}, {1, 40, true, true}, {10, 7, true, true}, {9, 3, true, false}, {2, 5, false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Cat << "/" << c.ID << " org known " << c.OrgKnown);
        // An empty key stands for a user whose organisation is not known.
        SetCurrentUserGUID(c.OrgKnown ? MakeElementGUID(40, 1) : TGUID());
        TBaseElement *el = FClient->EnsureElementByIDAndCatID(c.ID, c.Cat);
        ASSERT_NE(el, nullptr);
        auto set = std::make_unique<TDragBaseObj>();
        // The action takes its sender from the active element of the detect object, so the object
        // has to be handed to the list before Update.
        set->SetActiveElement(el);
        ExActionList()->SetDetectObj(std::move(set));
        action->Update();
        // The caption names the sender even in the rows where the action is neither visible nor
        // enabled.
        EXPECT_EQ(action->Caption(), QStringLiteral("Сообщения в ленте от ") + GetElementQuotedViewName(el));
        EXPECT_EQ(action->Visible(), c.Offered);
        EXPECT_EQ(action->Enabled(), c.Offered);
        // Emptied for each row, so that a call left from the row before cannot pass for this one.
        opened.clear();
        // A refused action must report false and must also leave the callback uncalled, which the
        // next line checks.
        EXPECT_EQ(RunExActionForElement(QString::fromLatin1(kBoardBySenderAction), el, 0, 0), c.Offered);
        EXPECT_EQ(opened, c.Offered ? std::vector<TBaseElement *>{el} : std::vector<TBaseElement *>{});
    }
    SetCurrentUserGUID(savedKey);
}

TEST_F(DarvoTest, TheManagerGoesWithItsPlace)
{
    {
        // The inner block ends the manager while the client lives on. Its callbacks must be empty
        // by then, or the client would call into a destroyed object.
        TDarvo darvo(nullptr);
        darvo.SetCatalogClient(FClient.get());
        EXPECT_TRUE(static_cast<bool>(FClient->CorrectStoredElContent));
    }
    EXPECT_EQ(Darvo(), nullptr);
    EXPECT_FALSE(static_cast<bool>(FClient->CorrectStoredElContent));
    EXPECT_FALSE(static_cast<bool>(FClient->GetPartnerIDs));
}

TEST_F(DarvoTest, PartnersSetTheLevelAndTheStoreCutsByIt)
{
    // Makes 1001 the user himself, the one id that gets DARVO_LEVEL_SELF below.
    FClient->SetCurrentUserID(1001);
    Stored(2, 1001, QStringLiteral("me"), QStringLiteral("<edit></edit>"));
    Stored(2, 5, QStringLiteral("five"), QStringLiteral("<edit></edit>"));
    TDarvo darvo(nullptr);
    darvo.SetCatalogClient(FClient.get());
    darvo.SetPartners(QStringLiteral("5,x,0,7"));
    EXPECT_EQ(darvo.Partners(), (QSet<Integer>{5, 7}));
    // 7 has no stored person here and is still a partner: the level follows the partner set, not
    // the catalogue. 8 is in neither and gets the level of others.
    const struct
    {
        Integer UserID;
        int Level;
    } levels[] = {{1001, DARVO_LEVEL_SELF}, {5, DARVO_LEVEL_PARTNER}, {7, DARVO_LEVEL_PARTNER}, {8, DARVO_LEVEL_OTHER}};
    for (const auto &l : levels)
        EXPECT_EQ(GetPartnerLevel(FClient.get(), l.UserID, QString()), l.Level) << l.UserID;

    // The store cuts with the level of its copy of the access (made before each batch): a
    // partner's section for partners comes through, for others not.
    const TElContentAccess access = FClient->MakeContentAccess();
    // The two rights separate the three levels: partner 5 keeps "tel" (20) and loses "org" (10), 8
    // loses both, and 1001 keeps both.
    const QString received = QStringLiteral("<edit>p</edit><private right=\"20\">tel</private><private right=\"10\">org</private>");
    ASSERT_TRUE(static_cast<bool>(FClient->CorrectStoredElContent));
    // The expected starts end at "<last", the beginning of the stamp's tag, because the time after
    // it changes from run to run.
    for (const auto &[id, start] : {std::pair{5, "<edit>ptel<last"}, std::pair{8, "<edit>p<last"}, std::pair{1001, "<edit>ptelorg<last"}}) {
        // The callback edits the text in place, so each reader starts from a fresh copy.
        QString cut = received;
        FClient->CorrectStoredElContent(cut, id, ElContentAccessLevel(id, received, access));
        EXPECT_TRUE(cut.startsWith(QString::fromLatin1(start))) << cut.toStdString();
    }

    // 5 stops being a partner.
    darvo.SetPartners(QStringLiteral("7"));
    // SetPartners replaces the set instead of adding to it. The level is asked of the client
    // itself, as the access copy above was made before the change.
    EXPECT_EQ(GetPartnerLevel(FClient.get(), 5, QString()), DARVO_LEVEL_OTHER);
}

TEST_F(DarvoTest, FilledSkinReportsTheReceiversCode)
{
    // Declared before the database, so the folder is removed only after the database object is
    // gone.
    QTemporaryDir historyDir;
    ASSERT_TRUE(historyDir.isValid());
    THistoryDatabase db;
    db.OnUserChanged(historyDir.path(), 1001, false);
    TKYTUserCallBack ucb;
    ucb.SetCurrentUserID(1001);
    ucb.SetHistoryBridge(db.Bridge());
    // Stores one message, so that the query below has a row to give to GetFilledSkin.
    ucb.ProcessShortMsg(7, 1, TKYTUserCallBack::BuildMessage(UCB_KIND_NEW, ucb.UserGuid(), QByteArray(16, 'a'), 3,
                                                             QStringLiteral("<skin>EVENT_X</skin>")),
                        0, 0, UCB_TYPE_KYT, 1700000000);
    TBridgeSelect sel(db.Bridge());
    sel.Open(QStringLiteral("SELECT * FROM UCBMSG"), {});
    ASSERT_FALSE(sel.Eof());
    const struct
    {
        TKYTUserCallBack *Receiver;
        int Result;
    } cases[] = {{nullptr, -1}, {&ucb, -1}}; // no receiver; no users catalogue
    for (const auto &c : cases) {
        TDarvo darvo(c.Receiver);
        // Starts with some text, so that an empty result proves the failed call cleared it and did
        // not just leave it alone.
        QString content = QStringLiteral("old");
        EXPECT_EQ(darvo.GetFilledSkin(sel, content), c.Result);
        EXPECT_TRUE(content.isEmpty());
    }
}

} // namespace
