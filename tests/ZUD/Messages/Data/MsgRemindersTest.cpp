// The message manager and the marks the server keeps on contacts: reminders come due in the
// server's time base (UTC) whatever the local clock's offset, open their conversation and put
// a notice up at every run, and a reminder moved into the future takes its notice down;
// attention levels, their count, the hot bar's menu of marked contacts and its clicks.
#include "ZUD/Messages/Data/MsgManager.h"

#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "ZUD/Messages/Data/MsgController.h"

#include "SDK/KYTHandler.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/UnitOnlineObj.h"

#include "tests/ZUD/Catalog/DirectoryFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace {

constexpr Cardinal kRemindUtcNow = 1700000000;
// The timer's own now: local time read as UTC, three hours east of UTC.
constexpr Cardinal kRemindTimerNow = kRemindUtcNow + 3 * 3600;

class MsgRemindersTest : public kyttest::DirectoryFixture
{
protected:
    void SetUp() override
    {
        DirectoryFixture::SetUp();
        Users = dynamic_cast<TCatalogUsers *>(FClient->EnsureExsistCatalog(2));
        ASSERT_NE(Users, nullptr);
        SetOnlineObjContainer(&Objects);
        Manager = CreateMsgManager();
        Manager->UtcNow = [] { return kRemindUtcNow; };
        Manager->ContactListState = [this] { return ListState; };
        Manager->AddReminderNotice = [this](Integer aUser, const QString &aText) { Reminders[aUser].push_back(aText); };
        Manager->RemoveReminderNotice = [this](Integer aUser) { Removed.push_back(aUser); };
        Manager->FillHotBarMenu = [this](const std::vector<TMarkedContactItem> &aItems) { HotBar = aItems; };
        Manager->UpdateHotButton = [this] { ++HotButtonUpdates; };
        MsgViews().OpenConversation = [this](Integer aUser, bool aBackground) { Opened.emplace_back(aUser, aBackground); };
        ASSERT_NE(Manager->RemindersObject(), nullptr);
        ASSERT_NE(Manager->AttentionObject(), nullptr);
    }
    void TearDown() override
    {
        MsgViews().OpenConversation = nullptr;
        FreeMsgManager();
        SetOnlineObjContainer(nullptr);
        DirectoryFixture::TearDown();
    }
    LRESULT Message(UINT aMsg, WPARAM aWParam, LRESULT aResult = 0)
    {
        TMessage m;
        m.Msg = aMsg;
        m.WParam = aWParam;
        m.Result = aResult;
        Manager->OnKYTMessage(nullptr, m);
        return m.Result;
    }
    // The server's copy of an object arrives (loaded) or is merged into the local one.
    void ObjectCame(TOnlineObjInfo *aObj, Cardinal aSubType, const std::map<Integer, QString> &aTags, UINT aHow)
    {
        for (const auto &[user, value] : aTags)
            aObj->Tags().PutTag(QString::number(user), value, 1);
        if (aHow == RM_ONLINEOBJ_CHANGED)
            aObj->ObjActions().Include(ooaMerging);
        Message(aHow, MakeMsgType(aSubType, 3));
        aObj->ObjActions().Exclude(ooaMerging);
    }
    TUserElement *User(Integer aID) { return Users->GetTraderByID(aID); }

    TCatalogUsers *Users = nullptr;
    TOnlineObjContainer Objects;
    TMsgManager *Manager = nullptr;
    int ListState = 1;
    std::map<Integer, std::vector<QString>> Reminders;
    std::vector<Integer> Removed;
    std::vector<std::pair<Integer, bool>> Opened;
    std::vector<TMarkedContactItem> HotBar;
    int HotButtonUpdates = 0;
};

} // namespace

TEST_F(MsgRemindersTest, DueRemindersComeBackAtEveryRunInUtcAndOneMovedAheadTakesItsNoticeDown)
{
    struct TCase
    {
        Integer User;
        Cardinal Date; // UTC, as the server writes it
        bool Due;
    };
    const TCase cases[] = {
        {501, kRemindUtcNow - 100, true},
        // Due by the local clock read as UTC, not by the server's: must wait.
        {502, kRemindUtcNow + 600, false},
        {503, 0, false},
    };
    for (const TCase &c : cases)
        User(c.User);
    std::map<Integer, QString> tags;
    for (const TCase &c : cases)
        tags[c.User] = QString::number(c.Date);
    Manager->RemindersObject()->Tags().PutTag(QStringLiteral("xmsg501"), QStringLiteral("Позвонить &amp; написать"), 1);
    ObjectCame(Manager->RemindersObject(), kReminderObjSubType, tags, RM_ONLINEOBJ_LOADED);
    for (const TCase &c : cases) {
        EXPECT_EQ(User(c.User)->RemindDate(), c.Date) << c.User;
        EXPECT_EQ(User(c.User)->RemindWait(), c.Date != 0) << c.User;
    }
    // The due one keeps its notice; the others had none to take down but are told so.
    EXPECT_EQ(Removed, (std::vector<Integer>{502}));

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const LRESULT next = Message(RM_TIMER_REMIND_UPDATE, kRemindTimerNow);
        // The next run when 502 comes due, on the timer's own scale.
        EXPECT_EQ(next, static_cast<LRESULT>(kRemindUtcNow + 600 + 3 * 3600));
        EXPECT_EQ(Opened, (std::vector<std::pair<Integer, bool>>(run, {501, true})));
        ASSERT_EQ(Reminders[501].size(), static_cast<size_t>(run));
        EXPECT_EQ(Reminders[501].back(), QStringLiteral("Позвонить & написать"));
        EXPECT_EQ(Reminders.count(502), 0u);
    }

    // The reminder is moved into the future on another machine: its notice goes at once.
    Removed.clear();
    Opened.clear();
    ObjectCame(Manager->RemindersObject(), kReminderObjSubType, {{501, QString::number(kRemindUtcNow + 60)}},
               RM_ONLINEOBJ_CHANGED);
    EXPECT_EQ(Removed, (std::vector<Integer>{501}));
    EXPECT_EQ(Message(RM_TIMER_REMIND_UPDATE, kRemindTimerNow), static_cast<LRESULT>(kRemindTimerNow + 60));
    EXPECT_TRUE(Opened.empty());

    // While the contact list still loads, the timer asks again in ten seconds; without one,
    // it stops.
    ListState = 0;
    EXPECT_EQ(Message(RM_TIMER_REMIND_UPDATE, kRemindTimerNow), static_cast<LRESULT>(kRemindTimerNow + 10));
    ListState = -1;
    EXPECT_EQ(Message(RM_TIMER_REMIND_UPDATE, kRemindTimerNow), 0);
    EXPECT_TRUE(Opened.empty());
}

TEST_F(MsgRemindersTest, AttentionLevelsTheirCountTheHotBarMenuAndItsClicks)
{
    const std::map<Integer, QString> tags = {{601, QStringLiteral("1;since monday")}, {602, QStringLiteral("2")},
                                             {603, QStringLiteral("3;")}, {604, QStringLiteral("abc")}};
    const std::pair<Integer, Byte> levels[] = {{601, 1}, {602, 2}, {603, 3}, {604, 0}, {605, 0}};
    for (const auto &[user, level] : levels)
        User(user);
    ObjectCame(Manager->AttentionObject(), kAttentionObjSubType, tags, RM_ONLINEOBJ_LOADED);
    for (const auto &[user, level] : levels)
        EXPECT_EQ(User(user)->AttantionOn(), level) << user;
    EXPECT_EQ(HotButtonUpdates, 1);

    // The smallest level asked for, keeping a smaller one another part answered.
    EXPECT_EQ(Message(RM_GET_COUNT_ATTANTION_ON, 0), 1);
    User(601)->SetAttantionOn(0);
    EXPECT_EQ(Message(RM_GET_COUNT_ATTANTION_ON, 0), 2);
    EXPECT_EQ(Message(RM_GET_COUNT_ATTANTION_ON, 0, 1), 1);
    User(601)->SetAttantionOn(1);

    // A plain change (no merge) only refreshes the button; the levels stay until a merge.
    Manager->AttentionObject()->Tags().PutTag(QStringLiteral("605"), QStringLiteral("1"), 2);
    Message(RM_ONLINEOBJ_CHANGED, MakeMsgType(kAttentionObjSubType, 3));
    EXPECT_EQ(User(605)->AttantionOn(), 0);
    EXPECT_EQ(HotButtonUpdates, 2);

    EXPECT_EQ(Message(RM_UPDATE_HOTBTN_POPUP_MENU, 1, 4), 5);
    const std::vector<TMarkedContactItem> expected = {
        {1, QStringLiteral("miOpenZUD_601"), User(601)->ViewName(), 601}, {1, QStringLiteral("-"), QStringLiteral("-"), 0},
        {2, QStringLiteral("miOpenZUD_602"), User(602)->ViewName(), 602}, {1, QStringLiteral("-"), QStringLiteral("-"), 0},
        {3, QStringLiteral("miOpenZUD_603"), User(603)->ViewName(), 603}, {1, QStringLiteral("-"), QStringLiteral("-"), 0},
    };
    EXPECT_EQ(HotBar, expected);
    HotBar.clear();
    EXPECT_EQ(Message(RM_UPDATE_HOTBTN_POPUP_MENU, 2, 4), 4);
    EXPECT_TRUE(HotBar.empty());

    // A click on an item brings its conversation forward; a separator does nothing.
    Manager->OnEvent(expected[2]);
    Manager->OnEvent(expected[1]);
    // "Go to all marked" opens every contact of level 1.
    Message(RM_GO_ALL_ATTANTION_ON, 0);
    EXPECT_EQ(Opened, (std::vector<std::pair<Integer, bool>>{{602, false}, {601, false}}));
}
