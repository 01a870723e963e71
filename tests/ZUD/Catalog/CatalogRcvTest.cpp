// Catalogue receipt against the test server on loopback: the first receipt from time 0 of
// every group type, the next session from the kept ids, pushes while online reaching memory
// and disk, the refusal of changes that do not come from the server, and the subscription
// that waits for the session's delay.
#include "ZUD/Catalog/CatalogRcv.h"

#include "SDK/KYTHandler.h"
#include "TCPClient/OnlineClient.h"
#include "SDK/AppTime.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"

#include "TestCatalogStore.h"
#include "tests/TCPClient/SessionFixture.h"
#include "tests/ZUD/Catalog/DirectoryFixture.h"
#include "tests/support/TestUtil.h"

#include <QRegularExpression>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace kyttest;

namespace {

// Catalogue 2 holds the main type's elements, 5 those of the other groups: both are loaded
// from the database when the main group is needed.
constexpr Integer kMainCat = 2;
constexpr Integer kOtherCat = 5;

QByteArray ElementMessage(uint32_t aType, Integer aID, const QString &aName)
{
    return catbuild::Message({catbuild::ElementOp(1, aID, aType == kCatalogMainType ? kMainCat : kOtherCat, aName,
                                                  QStringLiteral("<n>%1</n>").arg(aID))},
                             aType);
}

// aPerType messages of each group type, one element each, ids from aFirst on.
void PostAll(TKytTestServer &aServer, int aPerType, Integer aFirst)
{
    Integer id = aFirst;
    for (uint32_t type : kCatalogGroupTypes)
        for (int i = 0; i < aPerType; ++i, ++id)
            PostCatalogMessage(aServer, type, ElementMessage(type, id, QStringLiteral("Элемент %1").arg(id)));
}

class CatalogReceipt : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Server = StartServer();
        FBus = std::make_unique<TKYTEvents>(nullptr);
        FBus->SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
            if (aMsg.Msg == RM_CATALOG_CLIENT_ONLINE_AND_READY)
                ++Ready;
            else if (aMsg.Msg == RM_CATALOG_CLIENT_MAIN_TYPE_SYNCDONE)
                ++SyncDone;
        });
    }
    void TearDown() override
    {
        Stop();
        FBus.reset();
        DoneKYTHandler();
    }

    // A fresh client on the kept folder, online, its receiver started by the delay's tick;
    // with aBackground the main group loads as at start-up, on a worker.
    void StartClient(bool aTick = true, bool aBackground = false)
    {
        Client = std::make_unique<TBaseCatalogClient>();
        Client->SetDbPath(FDir.path());
        ASSERT_TRUE(Client->OpenDB());
        Rcv = std::make_unique<TKYTCatalogRcv>();
        Rcv->SetCatalogClient(Client.get());
        for (int g = 0; g < kCatGroupTypeCount; ++g)
            Rcv->CatalogTypeNeeded(static_cast<TCatGroupType>(g), aBackground && g == cgtMain);
        SetCatalogRcv(Rcv.get());
        TOnlineClient *s = OnlineClient();
        AddLoopbackClient(*s, QStringLiteral("s"), Server->Port());
        s->SetUser(kSessionUser, kSessionPassword);
        s->SetStrStatus(QStringLiteral("OnLine"));
        ASSERT_TRUE(WaitUntil([s] { return s->IsOnline(); }, 10000));
        if (aTick)
            s->OnSubscribeDelayTimer();
    }
    void Stop()
    {
        if (TOnlineClient *s = OnlineClient())
            s->SetStrStatus(QString());
        SetCatalogRcv(nullptr);
        Rcv.reset();
        Client.reset();
        DoneOnlineClient();
    }
    int Elements(Integer aCat) const
    {
        TBaseCatalog *c = Client->GetCatalogByID(aCat);
        return c ? c->CountElements() : 0;
    }
    int Stored() const
    {
        return Client->DBBridge()->ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM ELEMENTS"), -1);
    }

    QTemporaryDir FDir;
    std::unique_ptr<TKYTEvents> FBus;
    std::unique_ptr<TKytTestServer> Server;
    std::unique_ptr<TBaseCatalogClient> Client;
    std::unique_ptr<TKYTCatalogRcv> Rcv;
    int Ready = 0;
    int SyncDone = 0;
};

} // namespace

TEST_F(CatalogReceipt, FirstReceiptThenOnlyWhatIsNew)
{
    PostAll(*Server, 4, 1000);
    StartClient();
    ASSERT_TRUE(WaitUntil([&] { return Ready == 1; }, 20000));
    EXPECT_TRUE(IsCatalogOnlineAndReady());
    EXPECT_TRUE(IsCatalogMainTypeSynced());
    EXPECT_EQ(SyncDone, 1);
    EXPECT_EQ(Elements(kMainCat), 4);
    EXPECT_EQ(Elements(kOtherCat), 20);
    EXPECT_EQ(Stored(), 24);
    EXPECT_EQ(Rcv->Thread()->LastRcvCount(), 24);
    // One row of last ids per group type.
    EXPECT_EQ(Client->DBBridge()->ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM INFOMSG"), -1), 6);
    Stop();

    // The next session asks after the kept ids and gets only the new messages.
    PostAll(*Server, 1, 5000);
    Ready = 0;
    StartClient();
    EXPECT_EQ(Elements(kMainCat), 4); // loaded from the database at once
    ASSERT_TRUE(WaitUntil([&] { return Ready == 1; }, 20000));
    EXPECT_EQ(Rcv->Thread()->LastRcvCount(), 6);
    EXPECT_EQ(Elements(kMainCat), 5);
    EXPECT_EQ(Elements(kOtherCat), 25);
    EXPECT_EQ(Stored(), 30);
}

TEST_F(CatalogReceipt, LongBatchReachesMemoryInSlicesAndIsAnnouncedOnce)
{
    PostAll(*Server, 4, 1000);
    StartClient(false);
    Rcv->Thread()->ApplySlice = 3;
    std::map<Integer, std::vector<TElementPtrList>> notices;
    for (Integer cat : {kMainCat, kOtherCat})
        Client->EnsureExsistCatalog(cat)->OnChangeEvent = [&notices](TBaseCatalog *aCatalog, TElementPtrList *aList) {
            notices[aCatalog->ID()].push_back(*aList);
        };
    OnlineClient()->OnSubscribeDelayTimer();
    ASSERT_TRUE(WaitUntil([&] { return Ready == 1; }, 20000));
    EXPECT_EQ(Elements(kMainCat), 4);
    EXPECT_EQ(Elements(kOtherCat), 20);
    EXPECT_EQ(Stored(), 24);
    // The slices are one batch: one notice per catalogue, listing each element once, in order.
    ASSERT_EQ(notices[kMainCat].size(), 1u);
    ASSERT_EQ(notices[kOtherCat].size(), 1u);
    EXPECT_EQ(notices[kMainCat][0].size(), 4);
    ASSERT_EQ(notices[kOtherCat][0].size(), 20);
    for (int i = 1; i < 20; ++i)
        EXPECT_LT(notices[kOtherCat][0][i - 1]->ElID(), notices[kOtherCat][0][i]->ElID());
    // Room for the batch's elements was made once, before its first slice: the list never
    // grew (doubling) under a slice.
    EXPECT_EQ(Client->GetCatalogByID(kOtherCat)->RoomForElements(), 20);
}

TEST_F(CatalogReceipt, PushWhileOnlineReachesMemoryAndDisk)
{
    const TStoredMessage early =
        Server->PostShortMessage(0, kCatalogMainType, 0, ElementMessage(kCatalogMainType, 7000, QStringLiteral("Старый")));
    StartClient();
    ASSERT_TRUE(WaitUntil([&] { return Ready == 1; }, 20000));
    ASSERT_TRUE(WaitUntil([&] { return Rcv->IsSubscribed(); }));

    // Refused: a user as sender (stored and pushed), and a push under a base type that is
    // not the catalogue's.
    Server->PostShortMessage(2002, kCatalogMainType, 0, ElementMessage(kCatalogMainType, 7001, QStringLiteral("от пользователя")));
    Server->Session(0)->PushMessage(TTestStore::kSerID, 90001, 0, MakeMsgType(kCatalogMainType, 4), 0, 0,
                                    ElementMessage(kCatalogMainType, 7002, QStringLiteral("не каталог")));
    // A push of a message the receipt brought already is not applied again.
    Server->Session(0)->PushMessage(early.SerID, early.NumID, 0, MakeMsgType(kCatalogMainType, 9), 0, 0,
                                    catbuild::Message({catbuild::ElementOp(2, 7000, kMainCat, QStringLiteral("Повтор"))}));
    PostCatalogMessage(*Server, kCatalogMainType, ElementMessage(kCatalogMainType, 7003, QStringLiteral("Новый")));
    ASSERT_TRUE(WaitUntil([&] { return Client->GetElementByID(7003, kMainCat) != nullptr; }, 20000));
    EXPECT_EQ(Client->GetElementByID(7003, kMainCat)->ElName(), QStringLiteral("Новый"));
    EXPECT_EQ(Client->GetElementByID(7000, kMainCat)->ElName(), QStringLiteral("Старый"));
    EXPECT_EQ(Stored(), 2);
    EXPECT_EQ(Client->GetElementByID(7001, kMainCat), nullptr);
    EXPECT_EQ(Client->GetElementByID(7002, kMainCat), nullptr);
    EXPECT_EQ(Ready, 1); // once per online period
}

// A received user content keeps what the signed-in user may see of it. His own record comes
// first and names his organisation, so a colleague decoded after it keeps the fields meant
// for colleagues and a stranger only those meant for everyone; nobody's private fields are
// kept, every content is stamped with the time of receipt, and the phone rows follow the
// rewritten contents once the batch is stored. The next batch reports his group.
TEST_F(CatalogReceipt, UserContentsKeepWhatTheSignedInUserMaySee)
{
    struct TDirectory
    {
        TDirectory() { RegisterDirectoryClasses(); }
        ~TDirectory() { UnregisterDirectoryClasses(); }
    } directory;
    struct TOneOrg
    {
        Integer El = OneOrgElementID(), Cat = OneOrgCatalogID();
        ~TOneOrg()
        {
            SetOneOrgIDs(El, Cat);
        }
    } oneOrg;
    SetOneOrgIDs(7, 1);
    QString error;
    ASSERT_TRUE(LoadCatalogText(
        *Server,
        QStringLiteral("el 1 7 ООО Ромашка\n"
                       "el 2 1001 Я | <edit><lastname>Я</lastname><other_companies>7</other_companies></edit>"
                       "<f right=\"0\"><cellular>100</cellular></f>\n"
                       "el 2 1002 Коллега | <edit><lastname>К</lastname><other_companies>7</other_companies></edit>"
                       "<f right=\"10\"><cellular>+7 916 000-00-02</cellular></f><f right=\"30\"><user_email>k@x.ru</user_email></f>"
                       "<private right=\"40\"><home_phone>тайна</home_phone></private>\n"
                       "el 2 1003 Чужой | <edit><lastname>Ч</lastname><other_companies>8</other_companies></edit>"
                       "<f right=\"10\"><cellular>+7 916 000-00-03</cellular></f><f right=\"30\"><user_email>c@x.ru</user_email></f>"
                       "<Private><home_phone>тайна</home_phone></Private>\n"),
        error))
        << error.toStdString();
    TADOSimpleBridge phones(FDir.filePath(QStringLiteral("history.mdb")));
    ASSERT_TRUE(phones.TryOpenDB(false));
    ASSERT_TRUE(phones.ExecuteSQL(QStringLiteral("CREATE TABLE PHONES (PH_IID INTEGER NOT NULL, PH_ELID INTEGER NOT NULL, PH_CATID INTEGER NOT NULL, "
                                                 "PH_TYPE INTEGER, PH_DELST INTEGER, PH_NUMB TEXT, PH_NUMB7 TEXT)")));
    const Int64 before = GetUTCUnixNow();
    StartClient(false);
    Client->SetCurrentUserID(kSessionUser);
    Client->SetPhonesBridge(&phones);
    OnlineClient()->OnSubscribeDelayTimer();
    ASSERT_TRUE(WaitUntil([&] { return Ready == 1; }, 20000));
    const Int64 after = GetUTCUnixNow();

    const QRegularExpression stamp(QStringLiteral("<last_date_modified>(\\d+)</last_date_modified></edit>$"));
    for (Integer id : {1001, 1002, 1003}) {
        SCOPED_TRACE(id);
        const QString content = Client->ADOGetElementContent(id, 2);
        const QRegularExpressionMatch m = stamp.match(content);
        ASSERT_TRUE(m.hasMatch()) << content.toStdString();
        EXPECT_GE(m.captured(1).toLongLong(), before);
        EXPECT_LE(m.captured(1).toLongLong(), after);
        EXPECT_FALSE(content.contains(QStringLiteral("тайна"))) << content.toStdString();
        auto *user = dynamic_cast<TUserElement *>(Client->GetElementByID(id, 2));
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(user->Content(), content);
    }
    const QString colleague = Client->ADOGetElementContent(1002, 2);
    EXPECT_TRUE(colleague.startsWith(QStringLiteral("<edit><lastname>К</lastname><other_companies>7</other_companies>"
                                                    "<f right=\"10\"><cellular>+7 916 000-00-02</cellular></f><f right=\"30\"><user_email>k@x.ru</user_email></f>"
                                                    "<last_date_modified>")))
        << colleague.toStdString();
    const QString stranger = Client->ADOGetElementContent(1003, 2);
    EXPECT_FALSE(stranger.contains(QStringLiteral("cellular"))) << stranger.toStdString();
    EXPECT_EQ(dynamic_cast<TUserElement *>(Client->GetElementByID(1003, 2))->EMail(), QStringLiteral("c@x.ru"));
    EXPECT_EQ(dynamic_cast<TUserElement *>(Client->GetElementByID(1002, 2))->EMail(), QStringLiteral("k@x.ru"));
    auto phoneRows = [&phones](Integer aID) {
        return phones.ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM PHONES WHERE PH_CATID=2 AND PH_ELID=?"), -1, {aID});
    };
    EXPECT_EQ(phoneRows(1001), 1);
    EXPECT_EQ(phoneRows(1002), 1);
    EXPECT_EQ(phoneRows(1003), 0);

    // The first batch found him unknown yet; the next one reports his group and organisations.
    EXPECT_EQ(Rcv->LastGrID(), 0u);
    ASSERT_TRUE(WaitUntil([&] { return Rcv->IsSubscribed(); }));
    ASSERT_TRUE(LoadCatalogText(*Server, QStringLiteral("el 2 1004 Новый"), error));
    ASSERT_TRUE(WaitUntil([&] { return Client->GetElementByID(1004, 2) != nullptr; }, 20000));
    EXPECT_EQ(Rcv->LastGrID(), 7u);
    EXPECT_EQ(Rcv->LastGroupsListID(), QStringLiteral("1:7"));
    Client->SetPhonesBridge(nullptr);
}

TEST_F(CatalogReceipt, EmptyReceiptStillCompletes)
{
    StartClient();
    ASSERT_TRUE(WaitUntil([&] { return Ready == 1; }, 20000));
    EXPECT_EQ(SyncDone, 1);
    EXPECT_TRUE(IsCatalogMainTypeSynced());
    EXPECT_EQ(Stored(), 0);
}

TEST_F(CatalogReceipt, StoredMainGroupLoadsInTheBackgroundBesideTheReceipt)
{
    PostAll(*Server, 4, 1000);
    StartClient();
    ASSERT_TRUE(WaitUntil([&] { return Ready == 1; }, 20000));
    Stop();

    PostAll(*Server, 1, 5000);
    Ready = 0;
    StartClient(true, true);
    ASSERT_TRUE(WaitUntil([&] { return Ready == 1 && !Client->Loading(); }, 20000));
    EXPECT_EQ(Elements(kMainCat), 5);
    EXPECT_EQ(Elements(kOtherCat), 25);
    EXPECT_EQ(Stored(), 30);
}

TEST_F(CatalogReceipt, SubscribesOnlyAfterTheSessionDelay)
{
    PostAll(*Server, 1, 1000);
    StartClient(false);
    EXPECT_EQ(OnlineClient()->SubscribeDelayTimer()->interval(), 20000);
    EXPECT_TRUE(OnlineClient()->SubscribeDelayTimer()->isActive());
    EXPECT_EQ(Rcv->ObjState(), TSendRcvObjStates{srsOffline});
    OnlineClient()->OnSubscribeDelayTimer();
    ASSERT_TRUE(WaitUntil([&] { return Ready == 1; }, 20000));
    EXPECT_TRUE(Rcv->IsSubscribed());
    EXPECT_EQ(Stored(), 6);
}

TEST(CatalogRcvUnits, TypeListsAndGroups)
{
    TCrdArray a;
    EXPECT_TRUE(CrdArrayAdd(5, a, true));
    EXPECT_FALSE(CrdArrayAdd(5, a, true));
    EXPECT_TRUE(CrdArrayAdd(5, a, false));
    EXPECT_EQ(a.size(), 2u);
    EXPECT_TRUE(CrdArrayContains(5, a));

    TKYTCatalogRcv r;
    r.CatalogTypeNeeded(cgtMain);
    r.CatalogTypeNeeded(cgtMain);
    EXPECT_EQ(r.RcvMsgTypes(), TCrdArray{1006});
    r.ReinitCatalogRcv();
    EXPECT_TRUE(r.RcvMsgTypes().empty());
    r.CatalogTypeNeeded(cgtBond);
    r.CatalogTypeNeeded(cgtMain);
    EXPECT_EQ(r.RcvMsgTypes(), (TCrdArray{500, 1006}));
    EXPECT_TRUE(r.GetIsMsgTypeValid(9, 1006));
    EXPECT_FALSE(r.GetIsMsgTypeValid(9, 200));
    DoneOnlineClient();
}

TEST(CatalogRcvUnits, ElementRecordFromJson)
{
    TBaseElementInfo info;
    const QJsonObject o = QJsonDocument::fromJson(R"({"id": 42, "catid": 2, "name": "Иван",
        "jcontent": {"fname": "Иван", "age": 30}})").object();
    EXPECT_TRUE(info.loadFromXJson(o));
    EXPECT_EQ(info.FElID, 42);
    EXPECT_EQ(info.FElContent, QStringLiteral("<age>30</age>\r\n<fname>Иван</fname>"));
    EXPECT_FALSE(info.getIsElIDEmpty());

    TBaseCatalogClient client;
    TBaseElement *e = info.ensureElement(&client, false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ElName(), QStringLiteral("Иван"));
    info.FElName = QStringLiteral("Другое");
    EXPECT_EQ(info.ensureElement(&client, false)->ElName(), QStringLiteral("Иван")); // existing: kept
    EXPECT_EQ(info.ensureElement(&client, true)->ElName(), QStringLiteral("Другое"));

    TBaseElementInfo noCatalogue;
    EXPECT_FALSE(noCatalogue.loadFromXJson(QJsonDocument::fromJson(R"({"id": 5})").object()));
    EXPECT_TRUE(noCatalogue.getIsElIDEmpty());
}
