// The web interface's rights in the running program: the controller is made with the signed-in
// user's contacts, in the boards' set, and the program's bus clears what it keeps when the
// followed forums change.
#include "program/KYTApplication.h"

#include "SDK/AppPaths.h"
#include "SDK/KYTHandler.h"
#include "TCPClient/RegContainer.h"
#include "ZUD/Boards/Data/WebApiControoler.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ProgramWebApi, MadeAtTheSignInAndClearedWhenTheFollowedForumsChange)
{
    QTemporaryDir dir;
    const QString data = dir.path() + QLatin1Char('/');
    SetCommandLineParams({QStringLiteral("-DBPATH=") + data});
    const kyttest::TScopeExit restore([] { SetCommandLineParams(QStringList()); });
    TKYTApplication program;
    SaveAccount(QStringLiteral("1001"), QByteArray("stored key"), 1001, true, data + QStringLiteral("kyt-center.ini"));
    TKYTForm *form = program.CreateMainForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(GetWebApiController(), nullptr);
    ShowLoginOrAutoLogin(form->Registration());
    ASSERT_EQ(form->Registration()->ActiveTraderID(), 1001);

    TWebApiControoler *webApi = GetWebApiController();
    ASSERT_NE(webApi, nullptr);
    webApi->SetFetch([](const QString &, int &aStatus, QByteArray &aBody) {
        aStatus = 200;
        aBody = R"({"actions":["post"],"role":"owner"})";
        return true;
    });
    TBaseElement *org = form->CatalogClient()->EnsureExsistCatalog(1)->AddElement(501, QStringLiteral("Org"), QString(), 0);
    ASSERT_NE(org, nullptr);
    TNoticeActionNewMsgKinds kinds = 0;
    EXPECT_EQ(webApi->GetNoticeActionNewMsgKinds(org, kinds, true), 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return webApi->GetNoticeActionNewMsgKinds(org, kinds, false) == 1; }));
    EXPECT_EQ(kinds, actnNewMsg | actnHasModerRights);
    // The followed forums change: the answer is asked again.
    ASSERT_TRUE(PostKYTMessage(RM_WEBAPI_FOLLOWED_CHANGED, 0, 0));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return webApi->GetNoticeActionNewMsgKinds(org, kinds, false) == 0; }));
}

} // namespace
