// The people of a task in the header of its conversation window: the customer, executor and
// tester chips name their users in the colours of their messages (grey for one who switched
// watching off, the catalogue's colour for an outsider), the categories chip names the
// categories, the spectators row holds the other followers, each person's chip shows and
// follows his presence, and a click on a chip's dots opens the element actions for that user.
#include "ZUD/Tasks/FormTaskTyping.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFElementItems.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "TCPClient/UserStatus.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Tasks/Data/ControlTasks.h"
#include "ZUD/Tasks/Data/TaskMsg.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "ZUD/Tasks/TaskHeaderItems.h"
#include "ZUD/Tasks/TaskMsgItems.h"
#include "ZUD/Tasks/TasksServices.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/Colors.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/FeatureActionsWatch.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace task_typing_people_test {

using namespace kyttest;

// The ids are keys in the users catalogue (2). kMe is both the logged-in user and the task's
// executor and kBoss its customer, so a single window shows the colour of the user's own messages
// next to that of the other side's.
constexpr Integer kMe = 1001;
constexpr Integer kBoss = 1002;
constexpr Integer kOutsider = 1003;  // of the other organisation
constexpr Integer kTester = 1005;    // switched watching off
constexpr Integer kFollower = 1006;  // switched watching off too
constexpr TColor kOutsiderColor = TColor(0x2020C0);

// Looks at the item's "gone" flag alone, so an item scrolled out of view still counts as shown.
bool Shown(const TRFItem *aItem) { return !aItem->Has(dipVisibilityGone); }

struct TaskTypingPeopleTest : ::testing::Test
{
    // Declared first, so the services exist before the members below are built and outlive them
    // when the fixture is destroyed.
    TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TSessionServices, TCatalogServices,
                    TUIServicesSet, TTasksDataServices, TTasksServices>
        Services;
    TScopedScreen FixedScreen{{MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}, 96};
    // The registration sits in a member's constructor so that it runs before Client is built; in
    // the fixture's constructor body it would come after it.
    struct TClasses
    {
        TClasses() { RegisterDirectoryClasses(); }
    } Classes;
    QTemporaryDir Dir;
    THistoryDatabase Db;
    // Held by pointer so that the destructor can drop the catalogues at a chosen point, after the
    // windows and the task store and before the images.
    std::unique_ptr<TBaseCatalogClient> Client = std::make_unique<TBaseCatalogClient>();
    TControlTasks *Tasks = AcquireControlTasks();
    // Both ids are read while the members are initialised, before the constructor body replaces
    // them, so that the destructor can put the process-wide values back.
    Integer OldOrgEl = OneOrgElementID();
    Integer OldOrgCat = OneOrgCatalogID();
    // Its address alone serves as the owner key: the same address must go to AcquireExActionList
    // and ReleaseExActionList. The value is not read here.
    const int ActionsOwner = 0;

    TaskTypingPeopleTest()
    {
        SetProfileIniFileName(Dir.filePath(QStringLiteral("profile.ini")));
        Db.OnUserChanged(Dir.path(), kMe, false);
        // The user's own organisation is element 7 of catalogue 1, the one added below. That makes
        // kOutsider, placed in organisation 8, the stranger among the users.
        SetOneOrgIDs(7, 1);
        AcquireResourceImages(16);
        AcquireExActionList(&ActionsOwner);
        // The numbers are relied on elsewhere: 1 is the organisations catalogue given to
        // SetOneOrgIDs, 2 is the one the bus messages name for users, and 6 is the prefix in the
        // task's Categories.
        TBaseCatalog *orgs = Client->EnsureExsistCatalog(1);
        TBaseCatalog *users = Client->EnsureExsistCatalog(2);
        TBaseCatalog *categories = Client->EnsureExsistCatalog(6);
        TBaseElement *org7 = orgs->AddElement(7, QStringLiteral("Ромашка"), QString(), 0);
        TBaseElement *org8 = orgs->AddElement(8, QStringLiteral("Лютик"), QString(), 0);
        // The organisation is recorded twice, as the group id and as the parent element. A failed
        // ASSERT_NE leaves only this lambda, not the constructor, so the later users are still
        // added.
        const auto user = [&](Integer aID, const QString &aName, TBaseElement *aOrg) {
            auto *u = dynamic_cast<TUserElement *>(users->AddElement(aID, aName, QString(), 0));
            ASSERT_NE(u, nullptr);
            u->SetGR_ID(aOrg->ElID());
            u->AddParent(aOrg, false);
        };
        user(kMe, QStringLiteral("Анна"), org7);
        user(kBoss, QStringLiteral("Борис"), org7);
        user(kOutsider, QStringLiteral("Вера"), org8);
        user(kTester, QStringLiteral("Дина"), org7);
        user(kFollower, QStringLiteral("Егор"), org7);
        // Only the outsider gets a font colour of his own, so finding kOutsiderColor on a chip
        // shows that it came from his catalogue element. The element takes over the style object.
        auto style = std::make_unique<TStyleObj>();
        style->CatStyle.FontColorPresent = true;
        style->CatStyle.FontColor = kOutsiderColor;
        users->GetElementByID(kOutsider)->StyleObjRef() = std::move(style);
        categories->AddElement(12, QStringLiteral("Снабжение"), QString(), 0);
        categories->AddElement(15, QStringLiteral("Склад"), QString(), 0);
        // The client and the task store each keep their own notion of the current user, so both
        // are told, and with the same id.
        Client->SetCurrentUserID(kMe);
        Tasks->SetCurrentUserID(kMe);
        Tasks->SetHistoryBridge(Db.Bridge());
        Tasks->Tasks().SetIsMainList(true);
    }
    ~TaskTypingPeopleTest() override
    {
        // The windows go first: they show tasks and users that the following steps release. The
        // history bridge is then taken away from the task store before Db, a member, is destroyed
        // after this body.
        for (TFormTaskTyping *f : TaskTypingForms())
            delete f;
        Tasks->SetHistoryBridge(nullptr);
        ReleaseControlTasks();
        ReleaseExActionList(&ActionsOwner);
        Client.reset();
        FreeResourceImages();
        SetOneOrgIDs(OldOrgEl, OldOrgCat);
        DoneIniFileEx();
        SetProfileIniFileName(QString());
    }
    // Adds a task whose five spectators include its executor, customer and tester. The row leaves
    // those three out, so 1001, 1003, 1002, 1006, 1005 comes down to 1003 and 1006 in that order.
    // The store owns the task; the returned pointer is for changing it in place.
    TTaskMsg *AddTask()
    {
        auto t = std::make_unique<TTaskMsg>(1, 10);
        t->SetStatus(100);
        t->CustomerID = kBoss;
        t->ExecutorID = kMe;
        t->TesterID = kTester;
        t->IsMyIsWasMy = 1;
        t->Subject = QStringLiteral("Смета");
        // Pairs of catalogue and element: 6:12 and 6:15 are elements 12 and 15 of catalogue 6,
        // which the chip shows as "Снабжение, Склад".
        t->Categories = QStringLiteral("6:12,6:15");
        t->Spectators = {kMe, kOutsider, kBoss, kFollower, kTester};
        t->WatchOff = {kTester, kFollower};
        // Taken before the move, which leaves t empty.
        TTaskMsg *task = t.get();
        Tasks->Tasks().AddTask(std::move(t));
        return task;
    }
    // Takes the expected colour from the view's own style table instead of a literal, so the
    // expectations follow a change of the message styles.
    static TColor HeaderColor(TRFControl *aView, bool aMine)
    {
        const TTaskMsgStyles styles = MakeTaskMsgStyles(aView->Styles());
        return aView->Styles()->GetTextStyleRec(aMine ? styles.HdrByMe : styles.HdrByHe).Color;
    }
};

TEST_F(TaskTypingPeopleTest, ThePanelsNameThePeopleInTheColoursOfTheirMessages)
{
    TTaskMsg *task = AddTask();
    TFormTaskTyping *f = ShowFormTaskTyping(task, nullptr);
    ASSERT_NE(f, nullptr);
    TRFControl *header = f->Header();
    struct Row
    {
        TRFIElementPanel *Panel;
        QString Label;
        QString Name;
        TColor Color;
    };
    // The customer is another user and the executor the current one, hence the two header colours.
    // The tester is in WatchOff, so grey replaces the message colour for him.
    const std::vector<Row> rows = {
        {f->CustomerPanel(), QStringLiteral("Заказчик:"), QStringLiteral("Борис"), HeaderColor(header, false)},
        {f->ExecutorPanel(), QStringLiteral("Исполнитель:"), QStringLiteral("Анна"), HeaderColor(header, true)},
        {f->TesterPanel(), QStringLiteral("Проверяющий:"), QStringLiteral("Дина"), clGrayText},
        {f->CategoryPanel(), QStringLiteral("Категория:"), QStringLiteral("Снабжение, Склад"), clBlack},
    };
    for (const Row &row : rows) {
        ASSERT_NE(row.Panel, nullptr) << row.Label.toStdString();
        ASSERT_NE(row.Panel->LabelItem(), nullptr);
        EXPECT_EQ(row.Panel->LabelItem()->Caption(), row.Label);
        EXPECT_EQ(row.Panel->Caption(), row.Name) << row.Label.toStdString();
        EXPECT_EQ(row.Panel->FontColor(), row.Color) << row.Label.toStdString();
        EXPECT_TRUE(Shown(row.Panel)) << row.Label.toStdString();
    }
    // Were both colours equal, the rows above would pass even with the customer's and executor's
    // styles swapped.
    EXPECT_NE(HeaderColor(header, false), HeaderColor(header, true));
    // The other followers, in the list's order: the outsider in his catalogue colour, the
    // one who switched watching off in grey.
    TRFIElementPanelList *list = f->SpectatorsList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(Shown(list));
    const std::vector<TRFIElementPanel *> chips = list->Chips();
    // Must stop the test on failure, since the lines below index both chips.
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[0]->Caption(), QStringLiteral("Вера"));
    EXPECT_EQ(chips[0]->FontColor(), kOutsiderColor);
    EXPECT_EQ(chips[1]->Caption(), QStringLiteral("Егор"));
    EXPECT_EQ(chips[1]->FontColor(), clGrayText);

    // Switching watching back on is shown at the next reload; a task without tester or
    // categories hides those panels.
    task->WatchOff.clear();
    // Zero stands for no tester. The list set below holds only the executor, who is left out of
    // the row, so the row ends up empty and hidden although Spectators is not.
    task->TesterID = 0;
    task->Categories.clear();
    task->Spectators = {kMe};
    // The fields were written straight into the task, so the window picks them up only here.
    f->Reload();
    EXPECT_FALSE(Shown(f->TesterPanel()));
    EXPECT_FALSE(Shown(f->TesterPanel()->LabelItem()));
    EXPECT_FALSE(Shown(f->CategoryPanel()));
    EXPECT_TRUE(f->SpectatorsList()->Chips().empty());
    EXPECT_FALSE(Shown(f->SpectatorsList()));
    EXPECT_EQ(f->CustomerPanel()->FontColor(), HeaderColor(header, false));
}

TEST_F(TaskTypingPeopleTest, AChangedUserOnTheBusIsShownAgainByHisChips)
{
    TTaskMsg *task = AddTask();
    TFormTaskTyping *f = ShowFormTaskTyping(task, nullptr);
    ASSERT_NE(f, nullptr);
    TBaseCatalog *users = Client->GetCatalogByID(2);
    ASSERT_NE(users, nullptr);
    // Renaming alone does not reach the chips, as the next check shows; a later change of caption
    // is therefore the work of the bus message.
    users->GetElementByID(kBoss)->SetElName(QStringLiteral("Борис Петрович"));
    users->GetElementByID(kOutsider)->SetElName(QStringLiteral("Вера Павловна"));
    EXPECT_EQ(f->CustomerPanel()->Caption(), QStringLiteral("Борис"));
    // Another catalogue's message changes nothing.
    SendKYTMessage(RM_IMAGE_CHANGED, 3, kBoss);
    EXPECT_EQ(f->CustomerPanel()->Caption(), QStringLiteral("Борис"));
    // The message carries the catalogue and then the element. Both users are already renamed, so
    // the outsider's old caption below shows that only the addressed user's chips are named again.
    SendKYTMessage(RM_IMAGE_CHANGED, 2, kBoss);
    EXPECT_EQ(f->CustomerPanel()->Caption(), QStringLiteral("Борис Петрович"));
    EXPECT_EQ(f->SpectatorsList()->Chips()[0]->Caption(), QStringLiteral("Вера"));
    SendKYTMessage(RM_IMAGE_CHANGED, 2, kOutsider);
    EXPECT_EQ(f->SpectatorsList()->Chips()[0]->Caption(), QStringLiteral("Вера Павловна"));
    // A change of the users catalogue names every chip again (users known only later).
    users->GetElementByID(kMe)->SetElName(QStringLiteral("Анна Сергеевна"));
    EXPECT_EQ(f->ExecutorPanel()->Caption(), QStringLiteral("Анна"));
    // Sent with 0 in place of an element, so it concerns the whole catalogue; the executor's chip
    // changes without a message naming him.
    SendKYTMessage(RM_CATALOG_CHANGED, 2, 0);
    EXPECT_EQ(f->ExecutorPanel()->Caption(), QStringLiteral("Анна Сергеевна"));
}

// Each person's chip shows his presence picture and status hint, and follows his presence:
// a status change of a user the window shows reaches his chips through the users catalogue's
// announcement on the bus, the others' chips stay as they were.
TEST_F(TaskTypingPeopleTest, ThePeopleChipsShowThePresenceAndFollowItsChanges)
{
    TTaskMsg *task = AddTask();
    TFormTaskTyping *f = ShowFormTaskTyping(task, nullptr);
    ASSERT_NE(f, nullptr);
    TCatalogUsers *users = UsersCatalog();
    ASSERT_NE(users, nullptr);
    // Works out the image index from the user's status at the moment of the call. A value to
    // compare with later has to be stored before the status changes, as offline and outsiderBefore
    // are.
    const auto picture = [](TUserElement *aUser) {
        return GetResourceImageIndex(aUser->GetRecourceForStatus(true), aUser->GetLineStatusForImgRes(), 16);
    };
    TUserElement *boss = users->GetTraderByID(kBoss);
    TUserElement *outsider = users->GetTraderByID(kOutsider);
    TUserElement *me = users->GetTraderByID(kMe);
    TRFIElementPanel *follower = f->SpectatorsList()->Chips()[0];
    // The first chip is the outsider because he comes first among the remaining spectators in
    // AddTask; the checks on follower depend on it.
    ASSERT_EQ(follower->Element()->ElementID(), kOutsider);
    const Integer offline = picture(boss);
    // A negative index on both sides would let the comparisons below agree without a picture.
    ASSERT_GE(offline, 0);
    const std::vector<std::pair<TRFIElementPanel *, TUserElement *>> shown = {
        {f->CustomerPanel(), boss}, {f->ExecutorPanel(), me}, {f->TesterPanel(), users->GetTraderByID(kTester)},
        {follower, outsider}};
    for (const auto &[chip, user] : shown) {
        EXPECT_TRUE(chip->ShowsStatusImage()) << user->ElID();
        EXPECT_EQ(chip->ImageIndex(), picture(user)) << user->ElID();
        EXPECT_EQ(chip->Hint(), user->GetHintForStatus()) << user->ElID();
        // Guards the equality above, which two empty hints would also satisfy.
        EXPECT_FALSE(chip->Hint().isEmpty()) << user->ElID();
    }
    const Integer outsiderBefore = picture(outsider);

    // No reload or event processing follows, so the chip must have changed by the time this call
    // returns.
    boss->SetLineStatus(usOnline);
    const Integer online = picture(boss);
    ASSERT_NE(online, offline);
    EXPECT_EQ(f->CustomerPanel()->ImageIndex(), online);
    EXPECT_EQ(f->CustomerPanel()->Hint(), boss->GetHintForStatus());
    EXPECT_EQ(follower->ImageIndex(), outsiderBefore);
    // Several at once are announced as the whole catalogue: every chip looks again.
    users->BeginStatusUpdate();
    // Between the begin and end calls the changes are held back: the follower's chip keeps its old
    // picture until EndStatusUpdate, which then brings both chips up to date.
    outsider->SetLineStatus(usAway);
    me->SetLineStatus(usOnline);
    EXPECT_EQ(follower->ImageIndex(), outsiderBefore);
    users->EndStatusUpdate();
    EXPECT_EQ(follower->ImageIndex(), picture(outsider));
    EXPECT_NE(follower->ImageIndex(), outsiderBefore);
    EXPECT_EQ(f->ExecutorPanel()->ImageIndex(), picture(me));
    // The category chip is no person: no presence.
    EXPECT_FALSE(f->CategoryPanel()->ShowsStatusImage());
}

TEST_F(TaskTypingPeopleTest, TheDotsOfAPersonOpenHisElementActions)
{
    TTaskMsg *task = AddTask();
    TFormTaskTyping *f = ShowFormTaskTyping(task, nullptr);
    ASSERT_NE(f, nullptr);
    TRFControl *header = f->Header();
    // Lays the header out first, because the click position is computed from the chip's rectangle.
    header->Format(false);
    // One menu serves all the chips, so FilledFor has to change from the customer to the executor
    // between the two passes.
    auto *menu = dynamic_cast<TDefPopupMenuForElement *>(ElementPanelMenu());
    ASSERT_NE(menu, nullptr);
    for (TRFIElementPanel *chip : {f->CustomerPanel(), f->ExecutorPanel()}) {
        ASSERT_TRUE(chip->HasDropArea());
        const TRect area = chip->DropAreaRect();
        // The rectangle is in document coordinates and the mouse in widget ones, so the scroll
        // offset comes off the height: with top 10, bottom 30 and a scroll of 5 the click lands at
        // y = 15.
        const QPoint at((area.Left + area.Right) / 2, (area.Top + area.Bottom) / 2 - header->ScrollY());
        QTest::mouseMove(header->Widget(), at);
        QTest::mouseClick(header->Widget(), Qt::LeftButton, {}, at);
        EXPECT_EQ(menu->FilledFor(), chip->Element());
        // Filled as it popped up with the standard element actions, for this user.
        bool information = false;
        // Items of other classes fail the cast and are passed over; one item with the information
        // action is enough.
        for (Integer i = 0; i < menu->Items()->Count(); ++i)
            if (auto *item = dynamic_cast<TMenuItemStaticAction *>(menu->Items()->Items(i)))
                information = information || item->ActionName == QStringLiteral("actRunInformationByElement");
        EXPECT_TRUE(information);
        // The actions work on the active element, so it must be the chip's user too. It is
        // compared by id, as it may be a different object from the chip's element.
        TBaseElement *active = GetActiveElementOf(GetExActionDetectObj());
        ASSERT_NE(active, nullptr);
        EXPECT_EQ(active->ElID(), chip->Element()->ElementID());
        // Without the program's actions every item is hidden and nothing shows.
        if (menu->Tracking())
            menu->CloseMenu();
    }
}

// A double click on a person's chip asks the main windows for his page with the catalogue's
// element itself, never the chip's stand-in for it.
TEST_F(TaskTypingPeopleTest, ADoubleClickOnAPersonAsksForHisPage)
{
    TTaskMsg *task = AddTask();
    TFormTaskTyping *f = ShowFormTaskTyping(task, nullptr);
    ASSERT_NE(f, nullptr);
    TRFControl *header = f->Header();
    header->Format(false);
    // Declared before the watch, whose callback writes into it by reference, so it outlives the
    // watch.
    std::vector<std::pair<WPARAM, LPARAM>> asked;
    kyttest::TFeatureActionsWatch watch([&asked](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_RUN_ACTION_WITH_ELEMENT)
            asked.emplace_back(aMsg.WParam, aMsg.LParam);
    });
    TRFIElementPanel *chip = f->CustomerPanel();
    ASSERT_NE(chip->Element(), nullptr);
    // Looked up in the catalogue by the id of the chip's element, which gives the object the
    // request is expected to carry.
    TBaseElement *person = UsersCatalog()->GetTraderByID(chip->Element()->ElementID());
    ASSERT_NE(person, nullptr);
    const TRect data = chip->ItemPaintRect(true);
    const QPoint at(data.Left + 3, (data.Top + data.Bottom) / 2 - header->ScrollY());
    QTest::mouseMove(header->Widget(), at);
    QTest::mouseClick(header->Widget(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(header->Widget(), Qt::LeftButton, {}, at);
    // The request may arrive only once events are handled, so the test waits for it; the assertion
    // also keeps front() off an empty vector.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !asked.empty(); }));
    // WPARAM carries the element's address, so another object with the same id would not match.
    EXPECT_EQ(asked.front(), std::make_pair(reinterpret_cast<WPARAM>(person), LPARAM(1)));
}

} // namespace task_typing_people_test
