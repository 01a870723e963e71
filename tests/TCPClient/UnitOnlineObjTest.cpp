// Online objects: the text forms of a tag set, the merge of the server's copy with local
// changes by modification time, and the local copy in SEROBJ.
#include "TCPClient/UnitOnlineObj.h"

#include "SDK/UnitDbBridges.h"
#include "TCPClient/CustomShortMsgJob.h"
#include "TCPClient/OnlineJob.h"

#include "tests/support/TestUtil.h"

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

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

// A worker's long batch on the history database (the catalogue's phone rows at a first
// sign-in) never holds up the main thread's store of an object: the store returns while the
// worker still holds the batch open, and the change reaches the file once the batch ends, in
// the order the changes were made; a container that takes the database after this one sees
// the last one.
TEST(UnitOnlineObjTest, AStoreDuringAWorkersLongBatchReturnsAtOnceAndLandsAfterIt)
{
    TFixedClock clock(100);
    TSerObjDb db;
    db.Bridge.ExecuteSQL("CREATE TABLE PHONES (PH_ELID INTEGER NOT NULL)");
    auto container = std::make_unique<TOnlineObjContainer>();
    container->SetADOBridge(&db.Bridge);
    TOnlineObjInfo *obj = container->GetRefOnlineObj(MakeMsgType(40, 3), stXml, false);
    std::mutex lock;
    std::condition_variable wake;
    bool inBatch = false;
    bool storeReturned = false;
    bool releasedByStore = false;
    std::thread worker([&] {
        TBridgeTransaction batch(db.Bridge);
        db.Bridge.ExecuteSQL("INSERT INTO PHONES VALUES (7)");
        std::unique_lock<std::mutex> g(lock);
        inBatch = true;
        wake.notify_all();
        // Held until the main thread's stores have returned; a store that waited for the
        // batch would leave it here until the limit.
        releasedByStore = wake.wait_for(g, std::chrono::seconds(60), [&] { return storeReturned; });
        g.unlock();
        batch.Commit();
    });
    {
        std::unique_lock<std::mutex> g(lock);
        wake.wait(g, [&] { return inBatch; });
    }
    obj->Tags().SetTagValue("first", "1");
    clock.Now = 200;
    obj->Tags().SetTagValue("second", "2");
    obj->Tags().SetTagValue("first", "one");
    {
        std::lock_guard<std::mutex> g(lock);
        storeReturned = true;
    }
    wake.notify_all();
    worker.join();
    EXPECT_TRUE(releasedByStore) << "the store waited for the worker's batch";
    container.reset();
    TOnlineObjContainer again;
    again.SetADOBridge(&db.Bridge);
    TOnlineObjInfo *loaded = again.GetRefOnlineObj(MakeMsgType(40, 3), stXml, false);
    EXPECT_EQ(loaded->Tags().GetTagValue("first"), "one");
    EXPECT_EQ(loaded->Tags().GetTagValue("second"), "2");
    EXPECT_EQ(db.Bridge.ExecuteGetOneInt("SELECT count(*) FROM PHONES", -1), 1);
}

// Stores still queued when the database is closed are written first.
TEST(UnitOnlineObjTest, StoresQueuedBehindABatchReachTheFileWhenTheDatabaseCloses)
{
    TFixedClock clock(100);
    QTemporaryDir dir;
    const QString file = dir.filePath("history.mdb");
    {
        TADOSimpleBridge bridge(file);
        ASSERT_TRUE(bridge.TryOpenDB(false));
        bridge.ExecuteSQL("CREATE TABLE SEROBJ (SO_ID INTEGER NOT NULL, SO_FLAG INTEGER, SO_SERMOD INTEGER, "
                          "SO_LOCMOD INTEGER, SO_SERCNT TEXT, CONSTRAINT SEROBJKEYS PRIMARY KEY (SO_ID))");
        TOnlineObjContainer container;
        container.SetADOBridge(&bridge);
        TOnlineObjInfo *obj = container.GetRefOnlineObj(MakeMsgType(41, 3), stXml, false);
        std::atomic<bool> inBatch{false};
        std::atomic<bool> stored{false};
        std::thread worker([&] {
            TBridgeTransaction batch(bridge);
            inBatch = true;
            kyttest::WaitUntil([&] { return stored.load(); }, 60000);
            batch.Commit();
        });
        ASSERT_TRUE(kyttest::WaitUntil([&] { return inBatch.load(); }));
        obj->Tags().SetTagValue("kept", "yes");
        EXPECT_EQ(bridge.PostedWrites(), 1) << "the store went to the queue behind the batch";
        stored = true;
        worker.join();
        container.SetADOBridge(nullptr);
    }
    TADOSimpleBridge reopened(file);
    ASSERT_TRUE(reopened.TryOpenDB(false));
    EXPECT_NE(reopened.ExecuteGetOneStr("SELECT SO_SERCNT FROM SEROBJ", QString()).indexOf("yes"), -1);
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

// A value that holds its own closing tag reads back whole, through the database too; texts
// written before values were escaped read as they did.
TEST(UnitOnlineObjTest, XmlValueHoldingItsClosingTagSurvivesAReload)
{
    TFixedClock clock(7);
    const QString tricky = QStringLiteral("a</note><evil>1</evil>&amp; b");
    TSerObjDb db;
    {
        TOnlineObjContainer container;
        container.SetADOBridge(&db.Bridge);
        TOnlineObjInfo *obj = container.GetRefOnlineObj(MakeMsgType(41, 3), stXml, false);
        obj->Tags().SetTagValue("note", tricky);
        obj->Tags().SetTagValue("plain", "<b>kept</b>");
        // Only the value that needs it is escaped; the server form carries the mark too.
        EXPECT_TRUE(obj->GetContentForServer().contains(QLatin1String("<note esc=\"1\">")));
        EXPECT_TRUE(obj->GetContentForServer().contains(QLatin1String("<plain><b>kept</b></plain>")));
    }
    TOnlineObjContainer again;
    again.SetADOBridge(&db.Bridge);
    TOnlineObjInfo *loaded = again.GetRefOnlineObj(MakeMsgType(41, 3), stXml, false);
    ASSERT_EQ(loaded->Tags().Count(), 2);
    EXPECT_EQ(loaded->Tags().GetTagValue("note"), tricky);
    EXPECT_EQ(loaded->Tags().GetItemByTag("note")->Date, 7u);
    EXPECT_EQ(loaded->Tags().GetTagValue("plain"), "<b>kept</b>");
    // An old text without the mark: entities stay as they were written.
    TSyncTags old;
    old.LoadFromContent("<a date=\"3\">x &amp; y</a>\r\n<b>1</b>\r\n", false);
    EXPECT_EQ(old.GetTagValue("a"), "x &amp; y");
    EXPECT_EQ(old.GetItemByTag("a")->Date, 3u);
}

TEST(UnitOnlineObjTest, TypedAccessorsAndCommaLists)
{
    TFixedClock clock(11);
    TSyncTags tags;
    EXPECT_TRUE(tags.GetTagBoolValueDef("x", true));
    tags.SetTagValue("x", "0");
    EXPECT_FALSE(tags.GetTagBoolValueDef("x", true));

    tags.SetTagCrdValue("n", 4000000000u);
    EXPECT_EQ(tags.GetTagCrdValue("n"), 4000000000u);
    tags.SetTagCrdValue("n", 0);
    EXPECT_EQ(tags.GetTagValue("n"), QString());
    tags.SetTagValue("n", "12x");
    EXPECT_EQ(tags.GetTagCrdValue("n"), 0u);
    tags.SetTagInt64Value("big", -5000000000LL);
    EXPECT_EQ(tags.GetTagInt64Value("big"), -5000000000LL);
    tags.AutoRemoveEmptyTags = false;
    tags.SetTagInt64Value("big", 0);
    EXPECT_EQ(tags.GetTagValue("big"), "0");

    tags.SetTagEscapeValue("e", "a<b & \"c\"");
    EXPECT_EQ(tags.GetTagValue("e"), "a&lt;b &amp; &quot;c&quot;");
    EXPECT_EQ(tags.GetTagEscapeValue("e"), "a<b & \"c\"");

    tags.addToCommaArrayValue("l", "2:5");
    tags.addToCommaArrayValue("l", "2:6");
    tags.addToCommaArrayValue("l", "2:5");
    EXPECT_EQ(tags.GetTagValue("l"), "2:5,2:6");
    tags.SetTagValue("l", "2:5, 2:7 ,2:5,2:8");
    tags.addToCommaArrayValue("l", "2:7");
    tags.delFromCommaArrayValue("l", "2:5");
    EXPECT_EQ(tags.GetTagValue("l"), "2:7,2:8");
}

TEST(UnitOnlineObjTest, PutTagAfterMovesAndStamps)
{
    TFixedClock clock(20);
    TSyncTags tags;
    for (const char *n : {"a", "b", "c", "d"})
        tags.SetTagValue(n, "v");
    int changes = 0;
    tags.OnChange = [&] { ++changes; };
    auto order = [&] {
        QStringList names;
        for (int i = 0; i < tags.Count(); ++i)
            names << tags.GetItemByIndex(i)->FTagName;
        return names.join(QLatin1Char(','));
    };
    tags.PutTagAfter("a", "c"); // moves behind c
    EXPECT_EQ(order(), "b,c,a,d,xreposition");
    EXPECT_EQ(tags.GetTagValue("xreposition"), "20");
    EXPECT_GT(changes, 0);
    tags.PutTagAfter("d", "missing"); // to the front
    EXPECT_EQ(order(), "d,b,c,a,xreposition");
    changes = 0;
    tags.PutTagAfter("b", "xreposition"); // behind the last one: unchanged
    tags.PutTagAfter("missing", "a");
    EXPECT_EQ(order(), "d,b,c,a,xreposition");
    EXPECT_EQ(changes, 0);
}

TEST(UnitOnlineObjTest, MergeWithSortsTagsIntoDeletedModifiedAdded)
{
    TSyncTags mine, theirs, deleted, modified, added;
    for (const auto &[n, v] : {std::pair{"a", "1"}, {"b", "2"}, {"d", "4"}, {"f", "6"}})
        mine.PutTag(n, v, 0);
    for (const auto &[n, v] : {std::pair{"b", "2"}, {"c", "3"}, {"d", "40"}, {"g", "7"}})
        theirs.PutTag(n, v, 9);
    mine.MergeWith(theirs, &deleted, &modified, &added);
    auto names = [](TSyncTags &aTags) {
        QStringList r;
        for (int i = 0; i < aTags.Count(); ++i)
            r << aTags.GetItemByIndex(i)->FTagName + QLatin1Char('=') + aTags.GetItemByIndex(i)->Value;
        return r.join(QLatin1Char(','));
    };
    EXPECT_EQ(names(deleted), "a=1,f=6");
    EXPECT_EQ(names(modified), "d=40");
    EXPECT_EQ(added.GetItemByTag("g")->Date, 9u);
    EXPECT_EQ(names(added), "c=3,g=7");
    mine.MergeWith(theirs, nullptr, nullptr, nullptr); // no sets: nothing to fill
}

TEST(UnitOnlineObjTest, UpdateTagValueTakesOnlyNewerChanges)
{
    TFixedClock clock(500);
    TSerObjDb db;
    TOnlineObjContainer container;
    container.SetADOBridge(&db.Bridge);
    TOnlineObjInfo *obj = container.GetRefOnlineObj(MakeMsgType(42, 3), stXml, false);
    TGETPM4 rec;
    rec.mType = obj->ObjID();
    rec.timeRecv = 200;
    container.OnGETPM4Rcved(rec, "<a>server</a>\r\n");
    ASSERT_EQ(obj->SerTime(), 200u);
    obj->UpdateTagValue("a", "older than the server's copy", 150);
    EXPECT_EQ(obj->Tags().GetTagValue("a"), "server");
    obj->UpdateTagValue("a", "newer", 300);
    EXPECT_EQ(obj->Tags().GetTagValue("a"), "newer");
    EXPECT_TRUE(obj->ObjActions().Contains(ooaNeedSend));
    obj->UpdateTagValue("a", "but older than the tag's change", 250);
    EXPECT_EQ(obj->Tags().GetTagValue("a"), "newer");
    obj->UpdateTagValue("b", "new tag", 260);
    EXPECT_EQ(obj->Tags().GetTagValue("b"), "new tag");

    // Synchronisation is starting until the server's copy came in this session.
    obj->ObjState().Exclude(ooOnline);
    EXPECT_FALSE(obj->GetIsSynchStarting());
    container.UserChanging = true;
    EXPECT_TRUE(obj->GetIsSynchStarting());
    container.UserChanging = false;
    obj->ObjState().Include(ooGoOnline);
    EXPECT_TRUE(obj->GetIsSynchStarting());
    obj->ObjState().Include(ooOnline);
    EXPECT_FALSE(obj->GetIsSynchStarting());
}
