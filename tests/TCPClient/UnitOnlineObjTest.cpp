// Online objects: the text forms of a tag set, the merge of the server's copy with local
// changes by modification time, and the local copy in SEROBJ.
#include "TCPClient/UnitOnlineObj.h"

#include "SDK/UnitDbBridges.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/OnlineJob.h"

#include "tests/support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A clock the tags take their dates from.
struct TFixedClock
{
    explicit TFixedClock(Cardinal aNow)
    {
        Saved = TSyncTags::Clock();
        TSyncTags::Clock() = [this] { return Now; };
        Now = aNow;
    }
    ~TFixedClock() { TSyncTags::Clock() = Saved; }
    Cardinal Now = 0;
    std::function<Cardinal()> Saved;
};

struct TSerObjDb
{
    TSerObjDb() : Bridge(dir.filePath("history.mdb"))
    {
        Bridge.TryOpenDB(false);
        Bridge.ExecuteSQL("CREATE TABLE SEROBJ (SO_ID INTEGER NOT NULL, SO_FLAG INTEGER, SO_SERMOD INTEGER, "
                          "SO_LOCMOD INTEGER, SO_SERCNT TEXT, CONSTRAINT SEROBJKEYS PRIMARY KEY (SO_ID))");
    }
    QTemporaryDir dir;
    TADOSimpleBridge Bridge;
};

} // namespace

TEST(UnitOnlineObjTest, TextFormsReadBackWhatTheyWrite)
{
    TFixedClock clock(5);
    struct TCase
    {
        TStoreType Type;
        QString Expected;
    };
    const TCase cases[] = {
        {stXml, "<a date=\"5\">x\ny</a>\r\n<b date=\"5\">1</b>\r\n"},
        {stIni, "[date=5]a=x\\ny\r\n[date=5]b=1\r\n"},
    };
    for (const TCase &c : cases) {
        TSyncTags tags;
        tags.StoreType = c.Type;
        tags.SetTagValue("a", "x\ny");
        tags.SetTagBoolValue("b", true);
        EXPECT_EQ(tags.GetTagsAsString(), c.Expected);
        TSyncTags back;
        back.StoreType = c.Type;
        back.LoadFromContent(tags.GetTagsAsString(), false);
        ASSERT_EQ(back.Count(), 2);
        EXPECT_EQ(back.GetTagValue("a"), "x\ny");
        EXPECT_EQ(back.GetItemByTag("a")->Date, 5u);
        EXPECT_TRUE(back.GetTagBoolValue("b"));
    }
    TSyncTags ini;
    ini.StoreType = stIni;
    ini.LoadFromContent("[date=5]a=x\\ny", false);
    EXPECT_EQ(ini.GetTagValue("a"), "x\ny");
    // An equal value changes nothing, not even the date.
    int changes = 0;
    ini.OnChange = [&] { ++changes; };
    clock.Now = 9;
    ini.SetTagValue("a", "x\ny");
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(ini.GetItemByTag("a")->Date, 5u);
    for (const char *v : {"", "0"})
        EXPECT_FALSE((ini.SetTagValue("c", v), ini.GetTagBoolValue("c")));
    EXPECT_TRUE((ini.SetTagValue("c", "no"), ini.GetTagBoolValue("c")));
}

TEST(UnitOnlineObjTest, AnOpeningWithoutANameIsNoTag)
{
    // "< " opens nothing: a tag without a name would be written "=value" and not read back.
    for (const TStoreType type : {stXml, stIni}) {
        TSyncTags tags;
        tags.StoreType = type;
        tags.LoadFromContent(QStringLiteral("<  5\">x< d>x</>a<b>1</b>"), false);
        ASSERT_EQ(tags.Count(), 1);
        EXPECT_EQ(tags.GetTagValue("b"), "1");
        TSyncTags back;
        back.StoreType = type;
        back.LoadFromContent(tags.GetTagsAsString(), false);
        EXPECT_EQ(back.Count(), tags.Count());
    }
}

TEST(UnitOnlineObjTest, ServerCopyKeepsLocalChangesNewerThanItself)
{
    TFixedClock clock(100);
    TSerObjDb db;
    TOnlineObjContainer container;
    container.SetADOBridge(&db.Bridge);
    TOnlineObjInfo *obj = container.GetRefOnlineObj(MakeMsgType(40, 3), stXml, false);
    obj->Tags().SetTagValue("old", "local before");
    clock.Now = 300;
    obj->Tags().SetTagValue("new", "local after");
    // The server's copy was made at 200: the change at 300 survives, the one at 100 gives way.
    TGETPM4 rec;
    rec.mType = obj->ObjID();
    rec.timeRecv = 200;
    container.OnGETPM4Rcved(rec, "<old>server</old>\r\n<other>s</other>\r\n");
    EXPECT_EQ(obj->Tags().GetTagValue("old"), "server");
    EXPECT_EQ(obj->Tags().GetTagValue("other"), "s");
    EXPECT_EQ(obj->Tags().GetTagValue("new"), "local after");
    EXPECT_TRUE(obj->ObjActions().Contains(ooaNeedSend));
    EXPECT_EQ(obj->SerTime(), 200u);
    // The merged object is the local copy: a new container reads it back.
    TOnlineObjContainer again;
    again.SetADOBridge(&db.Bridge);
    TOnlineObjInfo *loaded = again.GetRefOnlineObj(MakeMsgType(40, 3), stXml, false);
    EXPECT_EQ(loaded->Tags().GetTagValue("new"), "local after");
    EXPECT_EQ(loaded->SerTime(), 200u);
    // A confirmed send clears the dates and drops empty tags.
    loaded->Tags().SetTagValue("other", QString());
    loaded->Sended(400);
    EXPECT_EQ(loaded->Tags().IndexOfTag("other"), -1);
    EXPECT_EQ(loaded->Tags().GetItemByTag("new")->Date, 0u);
    EXPECT_EQ(loaded->LocTime(), 0u);
}

TEST(UnitOnlineObjTest, PushedCopiesAreTakenOnlyFromTheUserOrTheServer)
{
    TSerObjDb db;
    TOnlineObjContainer container;
    container.UserID = 1001;
    container.SetADOBridge(&db.Bridge);
    TOnlineObjInfo *obj = container.GetRefOnlineObj(MakeMsgType(40, 3), stXml, false);
    obj->ObjState().Include(ooOnline);
    auto push = [&](Cardinal aSender, const QByteArray &aContent) {
        auto job = std::make_shared<TRIPMJob>();
        job->MsgType = obj->ObjID();
        job->ObjID = aSender;
        job->MsgTime = 50;
        job->Content = aContent;
        bool freeOnFinish = true, done = false;
        container.OnRIPMRcv(job, freeOnFinish, done);
    };
    push(2002, "<a>forged</a>");
    EXPECT_EQ(obj->Tags().GetTagValue("a"), "");
    push(1001, "<a>mine</a>");
    EXPECT_EQ(obj->Tags().GetTagValue("a"), "mine");
}
