// The read state and the web interface's rights in the running program, end to end: the
// program signed in as 1001 to the test server, offscreen. A notice read in a channel's feed
// (the navigation's answer to the feed view) is reported to the server by the sending road
// and stored as reported once the server took it; a channel marked read as a whole is
// reported too and its all-read date reaches the user's online object on the server. The
// rights of a board and the settings page of a profile are asked of the test server's web
// service over HTTPS once and kept.
#include "program/KYTApplication.h"
#include "program/ProgramNaviData.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/WebAuthUrls.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Boards/Data/UnreadController.h"
#include "ZUD/Boards/Data/WebApiControoler.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "tests/program/ClientProcess.h"
#include "tests/program/SignedInProgram.h"
#include "tests/support/TestUtil.h"

#include "TestSignIn.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr Integer kReadStateChannel = 555;
constexpr uint32_t kReadStateMsgType = 12036;   // base 4, subtype 47
constexpr uint32_t kAllReadDatesMsgType = 92163; // the all-read dates' online object

class ReadStateE2E : public programtest::TSignedInProgramTest
{
protected:
    TBaseElement *Element(Integer aCatID, Integer aID, const QString &aName)
    {
        return FForm->CatalogClient()->EnsureExsistCatalog(aCatID)->AddElement(aID, aName, QString(), 0);
    }
    static Integer Flag(Cardinal aNum)
    {
        return GetHistoryDBBridge()->ExecuteGetOneInt(QStringLiteral("SELECT MSG_FLAG_NEW FROM FORUM_MESGLIST WHERE MSG_NUMID=?"),
                                                      -1, {qint64(aNum)});
    }
    // The read-state reports 1001's sessions sent the server so far.
    std::vector<QByteArray> Reports() const
    {
        std::vector<QByteArray> out;
        for (const auto &s : FServer.SessionsOf(1001, false))
            for (const kyttest::TReceivedSIPM &m : s->Received())
                if (m.MsgType == kReadStateMsgType)
                    out.push_back(m.Content);
        return out;
    }
    // One record of a report: the low byte of the server id, the number id little-endian.
    static QByteArray Record(Byte aSerID, Cardinal aNumID)
    {
        QByteArray r(1, static_cast<char>(aSerID));
        for (int i = 0; i < 4; ++i)
            r.append(static_cast<char>((aNumID >> (8 * i)) & 0xFF));
        return r;
    }
};

// A notice seen in the feed marks it and the older ones read here; 5100 ms later the sending
// road reports them in one read-state message and, the server having taken it, they are
// stored as reported (0). The channel marked read as a whole: its last notice is reported
// 800 ms later, and its all-read date goes to the user's other machines through the server.
TEST_F(ReadStateE2E, NoticesReadHereAreReportedAndAChannelReadWholeReachesTheOtherMachines)
{
    TBaseElement *channel = Element(9, kReadStateChannel, QStringLiteral("Объявления"));
    ASSERT_NE(channel, nullptr);
    for (Cardinal i = 1; i <= 3; ++i)
        ASSERT_TRUE(GetHistoryDBBridge()->ExecuteSQL(
            QStringLiteral("INSERT INTO FORUM_MESGLIST (MSG_SERID, MSG_NUMID, MSG_DATE_BEG, MSG_STATUS, MSG_PRIORITY, "
                           "MSG_FLAG_NEW, MSG_SEBJECT, FORUM_ID, FORUM_CAT_ID) VALUES (263, ?, ?, 2, 0, 1, 'S', ?, 9)"),
            QString(), {qint64(700 + i), qint64(1700000000 + 100 * i), kReadStateChannel}));

    const TDarvoNaviData &data = ProgramNaviData();
    EXPECT_EQ(data.MarkNoticeRead(channel, 1700000200, 702, 263), 2);
    EXPECT_EQ(Flag(701), 3);
    EXPECT_EQ(Flag(702), 3);
    EXPECT_EQ(Flag(703), 1);
    ASSERT_TRUE(kyttest::WaitUntil([] { return Flag(701) == 0 && Flag(702) == 0; }, 30000)) << Flag(701);
    std::vector<QByteArray> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    // Header (version 1, sub-version 1, system 0, type 27), the record size, two records.
    EXPECT_EQ(reports[0].left(5).toHex(), QByteArray("0101001b05"));
    EXPECT_EQ(reports[0].size(), 5 + 2 * 5);
    EXPECT_TRUE(reports[0].contains(Record(263 & 0xFF, 701)));
    EXPECT_TRUE(reports[0].contains(Record(263 & 0xFF, 702)));
    EXPECT_EQ(Flag(703), 1);

    data.MarkFeedRead(channel);
    EXPECT_EQ(Flag(703), 3);
    ASSERT_TRUE(kyttest::WaitUntil([] { return Flag(703) == 0; }, 30000));
    reports = Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].mid(5).toHex(), Record(263 & 0xFF, 703).toHex());
    // The other machines learn the channel read up to its newest notice.
    kyttest::TStoredObject dates;
    EXPECT_TRUE(kyttest::WaitUntil(
        [&] {
            return FServer.Store().FindObject(1001, kAllReadDatesMsgType, dates) &&
                   QString::fromUtf8(dates.Content).contains(QStringLiteral("1700000300"));
        },
        30000))
        << dates.Content.toStdString();
    EXPECT_TRUE(QString::fromUtf8(dates.Content).contains(GetElementRefStr(channel))) << dates.Content.toStdString();
}

// The board's rights and the profile's settings page, asked of the web service the program
// is configured for: each asked once over HTTPS (the certificate checked), kept and answered
// from then on without a request.
TEST_F(ReadStateE2E, TheWebServicesAnswersAreAskedOnceAndKept)
{
    kyttest::TTestSignInService web{FServer.Users()};
    ASSERT_TRUE(web.Start(0));
    const QString host = WebInterfaceHost();
    SetWebInterfaceHost(QStringLiteral("127.0.0.1:%1").arg(web.Port()));
    SetWinHTTPTrustedCertificates(web.CertificatePem());
    const kyttest::TScopeExit restore([host] {
        SetWebInterfaceHost(host);
        SetWinHTTPTrustedCertificates({});
    });
    TBaseElement *org = Element(1, 501, QStringLiteral("Организация"));
    ASSERT_NE(org, nullptr);
    web.SetChannelActionsReply(MakeElementCodeOf(org), R"({"actions":["post","news"],"role":"officer"})");
    web.SetCanManageReply(QStringLiteral("group"), QStringLiteral("501"),
                          R"({"result":true,"settings_href":"https://127.0.0.1/org/501/settings"})");

    // The board's rights, as the notice feed asks for them.
    const TDarvoNaviData &data = ProgramNaviData();
    unsigned actions = 0;
    EXPECT_FALSE(data.NoticeActions(org, true, actions));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return data.NoticeActions(org, false, actions); }, 30000));
    EXPECT_EQ(actions, unsigned(actnNewMsg | actnNewNews | actnHasModerRights));
    // The profile's settings page.
    TWebApiControoler *webApi = GetWebApiController();
    ASSERT_NE(webApi, nullptr);
    QString url;
    EXPECT_EQ(webApi->GetElementWebEditInfoUrl(org, url, true), 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return webApi->GetElementWebEditInfoUrl(org, url, false) == 1; }, 30000));
    EXPECT_EQ(url, QStringLiteral("https://127.0.0.1/org/501/settings"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(data.NoticeActions(org, true, actions));
        EXPECT_EQ(webApi->GetElementWebEditInfoUrl(org, url, true), 1);
    }
    // The configured host is the network's own: the sign-in token goes along.
    ASSERT_EQ(web.ChannelActionsQueries().size(), 1);
    EXPECT_TRUE(web.ChannelActionsQueries()[0].startsWith(QStringLiteral("channel=") + MakeElementCodeOf(org) + QStringLiteral("&auth_token=")))
        << web.ChannelActionsQueries()[0].toStdString();
    ASSERT_EQ(web.CanManageQueries().size(), 1);
    EXPECT_TRUE(web.CanManageQueries()[0].startsWith(QStringLiteral("item_id=501&item_type=group")));
    // The requests are logged, each once.
    FlushLogs();
    const QString logged = kyttest::ReadUtf16(FDataDir + QStringLiteral("KYT-Center.log"));
    EXPECT_EQ(logged.count(QLatin1String("webApi.goto=")), 1) << logged.right(3000).toStdString();
    EXPECT_EQ(logged.count(QLatin1String("webApiNoticeAction.goto=")), 1);
}

} // namespace
