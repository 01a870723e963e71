// The board subscription drop-down, opened by a real click on the board page's "Подписка"
// button: a board's box shows its stored choice (checked when nothing is stored and the user
// may read it), "OK" writes every board's tag in one change of the subscription object,
// "Отмена" writes nothing, and the list is sized for 5 to 12 rows.
#include "ZUD/Boards/ForumSubscriberFrame.h"

#include "SDK/KYTHandler.h"
#include "SDK/Tree/ExVSTree.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Boards/FrameViewBoard.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "platform/Messages.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Forms.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// One id serves the history database, the online object container and the forum controller, so
// stored tags and reading rights are looked up for the same user.
constexpr Cardinal kSubscriberUser = 1001;

class ForumSubscriberFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factory matters: the last test casts the boards to TForumElement, so the catalogue
        // has to be a TCatalogForums and not a plain TBaseCatalog.
        FForums = FCatalogs.EnsureExsistCatalog(FORUM_CATALOG_ID, &NewCatalogOf<TCatalogForums>);
        FDB.OnUserChanged(FDir.path(), kSubscriberUser, false);
        FObjects.UserID = kSubscriberUser;
        // The container gets its user and its database bridge before it is published, so nobody
        // can reach it half set up.
        FObjects.SetADOBridge(FDB.Bridge());
        SetOnlineObjContainer(&FObjects);
        FController = AcquireForumController();
        FController->SetCurrentUserID(kSubscriberUser);
        FController->SetCatalogClient(&FCatalogs);
        FController->SetHistoryBridge(FDB.Bridge());
        FBus.SetOnKYTMessage(TWMNotifyEvent([this](TComponent *, TMessage &aMsg) {
            // Filtered by message and by object id, so changes of other online objects and
            // RM_ONLINEOBJ_LOADED do not disturb the count.
            if (aMsg.Msg == RM_ONLINEOBJ_CHANGED && aMsg.WParam == kForumSubscriptionObjID)
                ++FChanges;
        }));
    }
    void TearDown() override
    {
        // The form goes first, since its page was given FCatalogs and works with the container and
        // controller that are detached next.
        FForm.reset();
        SetOnlineObjContainer(nullptr);
        if (FController) {
            // The bridge belongs to FDB, which dies with the fixture, so the controller lets go of
            // it before its reference is released.
            FController->SetHistoryBridge(nullptr);
            ReleaseForumController();
        }
    }
    // Ids run from 100 and names carry two digits: i = 3 gives board 103, "Лента 03". A failed
    // assertion here leaves only this helper, not the calling test.
    void AddBoards(int aCount)
    {
        for (int i = 0; i < aCount; ++i)
            ASSERT_NE(FForums->AddElement(100 + i, QStringLiteral("Лента %1").arg(i, 2, 10, QLatin1Char('0')), QString(), 0), nullptr);
    }
    // The board page, shown, and the drop-down opened by a click on its button.
    TForumSubscriberFrame *OpenByClick()
    {
        FForm = std::make_unique<TForm>();
        FForm->SetBounds(0, 0, 800, 450);
        FFrame = new TFrameViewBoard(FForm.get());
        FFrame->SetParent(FForm.get());
        FFrame->SetAlign(alClient);
        FFrame->InitFrame(&FCatalogs);
        FForm->Show();
        FFrame->SetActive(true);
        TButton *button = FFrame->SubscribeButton();
        EXPECT_EQ(button->Caption(), QStringLiteral("Подписка"));
        QTest::mouseClick(button->Widget(), Qt::LeftButton, {}, QPoint(button->Width() / 2, button->Height() / 2));
        TForumSubscriberFrame *found = nullptr;
        // The result of the wait is not checked here. If no drop-down appears, found stays null,
        // which is why callers assert on the returned pointer before using it.
        kyttest::WaitUntil([&] { return (found = Subscriber()) != nullptr && found->Forums()->Visible(); });
        return found;
    }
    // Asked afresh each time, because null is how the tests recognise that the drop-down has
    // closed. FFrame must already be set.
    TForumSubscriberFrame *Subscriber() const { return FFrame->Subscription(); }
    // Each node's data holds a pointer to its catalogue element, so a row is found by element id
    // whatever the order of the list. Null means no such row.
    PVirtualNode NodeOf(TForumSubscriberFrame *aFrame, Integer aID) const
    {
        for (PVirtualNode n = aFrame->Forums()->GetFirst(); n; n = aFrame->Forums()->GetNext(n))
            if ((*aFrame->Forums()->GetNodeData<TBaseElement *>(n))->ElID() == aID)
                return n;
        return nullptr;
    }
    static void Click(TWinControl *aControl)
    {
        QTest::mouseClick(aControl->Widget(), Qt::LeftButton, {}, QPoint(aControl->Width() / 2, aControl->Height() / 2));
    }
    // Keeps two cases apart: an empty string is a missing tag, "<no object>" a missing
    // subscription object. Expecting an empty string therefore also proves that the object exists.
    QString Tag(Integer aID) const
    {
        TOnlineObjInfo *obj = FObjects.GetObjByID(kForumSubscriptionObjID);
        return obj ? obj->Tags().GetTagValue(ForumSubscriptionTag(aID)) : QStringLiteral("<no object>");
    }

    TBaseCatalogClient FCatalogs;
    TBaseCatalog *FForums = nullptr;
    // Declared before FDB, so it is destroyed after it and the folder outlives the database.
    QTemporaryDir FDir;
    THistoryDatabase FDB;
    TOnlineObjContainer FObjects;
    TForumController *FController = nullptr;
    TKYTEvents FBus;
    int FChanges = 0;
    std::unique_ptr<TForm> FForm;
    TFrameViewBoard *FFrame = nullptr;
};

} // namespace

TEST(ForumSubscriberRowsTest, TheListShowsTheBoardsBetweenFiveAndTwelveRows)
{
    const struct
    {
        Integer Boards, Rows;
    } cases[] = {{0, 5}, {2, 5}, {5, 5}, {7, 7}, {11, 11}, {12, 12}, {30, 12}};
    // The count is held between 5 and 12: 2 boards give 5 rows, 7 give 7 and 30 give 12.
    for (const auto &c : cases)
        EXPECT_EQ(ForumSubscriptionRows(c.Boards), c.Rows) << c.Boards;
    EXPECT_EQ(ForumSubscriptionTag(555), QStringLiteral("555_notifyaboutnew"));
}

TEST_F(ForumSubscriberFrameTest, ABoxShowsTheStoredChoiceAndOkWritesEveryTagInOneChange)
{
    AddBoards(2);
    // Board 101 was switched off elsewhere; board 100 has no tag yet.
    TOnlineObjInfo *obj = FObjects.GetRefOnlineObj(kForumSubscriptionObjID, stXml, false);
    obj->Tags().AutoRemoveEmptyTags = false;
    // An explicit false is needed, since a readable board with no tag at all would show as
    // checked.
    obj->Tags().SetTagBoolValue(ForumSubscriptionTag(101), false);
    // Drops whatever the preparation above has counted.
    FChanges = 0;

    TForumSubscriberFrame *f = OpenByClick();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->TopPanel()->Caption(), QStringLiteral("Отметьте ленты, на которые вы хотели бы подписаться"));
    EXPECT_EQ(f->Forums()->RootNodeCount(), 2u);
    PVirtualNode first = NodeOf(f, 100), second = NodeOf(f, 101);
    ASSERT_TRUE(first && second);
    // A virtual tree initialises its nodes on demand, so all are forced here before their check
    // states are read.
    f->Forums()->ValidateNode(nullptr, true);
    EXPECT_EQ(first->CheckState, csCheckedNormal) << "a readable board without a tag";
    EXPECT_EQ(second->CheckState, csUncheckedNormal);
    EXPECT_EQ(f->ShownRows(), 5);

    // A click on the first board's name switches it off; one on the second's box switches it on.
    const TRect r1 = f->Forums()->GetDisplayRect(first, 0, true);
    // The rectangle covers the text only, so 4 pixels in from its right edge is on the name and
    // well away from the box.
    QTest::mouseClick(f->Forums()->Widget(), Qt::LeftButton, {}, QPoint(r1.Right - 4, (r1.Top + r1.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return first->CheckState == csUncheckedNormal; }));
    THitInfo hit;
    const TRect r2 = f->Forums()->GetDisplayRect(second, 0, false);
    Integer boxX = -1;
    // Probes the row from the left until a point hits the check box, then steps 3 pixels inside: a
    // first hit at 20 gives 23. Setting boxX also ends the loop.
    for (Integer x = r2.Left; x < r2.Right && boxX < 0; ++x) {
        f->Forums()->GetHitTestInfoAt(x, (r2.Top + r2.Bottom) / 2, true, hit);
        if (hit.HitPositions & hiOnItemCheckbox)
            boxX = x + 3;
    }
    ASSERT_GE(boxX, 0) << "no check box on the row";
    QTest::mouseClick(f->Forums()->Widget(), Qt::LeftButton, {}, QPoint(boxX, (r2.Top + r2.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return second->CheckState == csCheckedNormal; }));
    EXPECT_EQ(Tag(100), QString()) << "nothing is written before OK";
    EXPECT_EQ(FChanges, 0);

    Click(f->BOk());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Subscriber() == nullptr; }));
    // Both boxes were flipped, so each tag must be the opposite of what the list first showed.
    EXPECT_EQ(Tag(100), QStringLiteral("0"));
    EXPECT_EQ(Tag(101), QStringLiteral("1"));
    EXPECT_EQ(FChanges, 1) << "one change of the object for both tags";
}

TEST_F(ForumSubscriberFrameTest, CancelWritesNothingAndThirtyBoardsScrollInTwelveRows)
{
    AddBoards(30);
    TForumSubscriberFrame *f = OpenByClick();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Forums()->RootNodeCount(), 30u);
    EXPECT_EQ(f->ShownRows(), 12);
    // Whole rows only: a list one pixel short of twelve rows divides to 11, hence the lower bound.
    const Integer rows = (f->Forums()->ClientHeight() - f->Forums()->Header().Height()) / f->Forums()->DefaultNodeHeight();
    EXPECT_GE(rows, 11);
    EXPECT_LE(rows, 12);
    PVirtualNode first = f->Forums()->GetFirst();
    f->Forums()->ValidateNode(nullptr, true);
    // The click below must really switch a box off, otherwise cancelling would have nothing to
    // discard.
    ASSERT_EQ(first->CheckState, csCheckedNormal);
    const TRect r = f->Forums()->GetDisplayRect(first, 0, true);
    QTest::mouseClick(f->Forums()->Widget(), Qt::LeftButton, {}, QPoint(r.Right - 4, (r.Top + r.Bottom) / 2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return first->CheckState == csUncheckedNormal; }));
    FChanges = 0;
    Click(f->BCancel());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Subscriber() == nullptr; }));
    EXPECT_EQ(FChanges, 0);
    EXPECT_EQ(Tag(100), QString());
}

TEST_F(ForumSubscriberFrameTest, ThePageShownWithNoBoardOffersTheSubscriptionAtOnce)
{
    FForm = std::make_unique<TForm>();
    FForm->SetBounds(0, 0, 800, 450);
    FFrame = new TFrameViewBoard(FForm.get());
    FFrame->SetParent(FForm.get());
    FFrame->SetAlign(alClient);
    FFrame->InitFrame(&FCatalogs);
    FForm->Show();
    // What the history window runs when it shows the board page.
    FFrame->OnActivate();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Subscriber() != nullptr; }));
    // SetActive is not called in this test, so the page became active through OnActivate alone.
    EXPECT_TRUE(FFrame->Active());
    EXPECT_EQ(Subscriber()->Forums()->RootNodeCount(), 0u);
    EXPECT_EQ(Subscriber()->ShownRows(), 5);
}

// A board the user is no longer notified about takes its new notices as read; switched on
// again, or without a tag for a board he may read, it does not.
TEST_F(ForumSubscriberFrameTest, ABoardSwitchedOffTakesItsNewNoticesAsRead)
{
    AddBoards(2);
    auto *first = dynamic_cast<TForumElement *>(FCatalogs.GetElementByID(100, FORUM_CATALOG_ID));
    auto *second = dynamic_cast<TForumElement *>(FCatalogs.GetElementByID(101, FORUM_CATALOG_ID));
    ASSERT_TRUE(first && second);
    // Starts from false, so the true expected below can only come from handling the message.
    second->SetIsAutoMarkNewAsReaded(false);
    TOnlineObjInfo *obj = FObjects.GetRefOnlineObj(kForumSubscriptionObjID, stXml, false);
    obj->Tags().AutoRemoveEmptyTags = false;
    obj->Tags().SetTagBoolValue(ForumSubscriptionTag(101), false);
    // The flags are read straight after, without waiting, so the message has to be sent and not
    // posted. No page is open, so the boards are updated without one.
    SendKYTMessage(RM_ONLINEOBJ_CHANGED, kForumSubscriptionObjID, 0);
    EXPECT_FALSE(first->IsAutoMarkNewAsReaded());
    EXPECT_TRUE(second->IsAutoMarkNewAsReaded());
    obj->Tags().SetTagBoolValue(ForumSubscriptionTag(101), true);
    // The other message this time: a freshly loaded object must be applied just like a changed
    // one.
    SendKYTMessage(RM_ONLINEOBJ_LOADED, kForumSubscriptionObjID, 0);
    EXPECT_FALSE(second->IsAutoMarkNewAsReaded());
}
