// The conversation window in the running program, signed in as 1001 to the test server:
// conversations with 1002 and 1003 opened from their tray notices share one window of tabs;
// closing it hides it, and after a restart of the program on the same profile the first
// conversation opened brings both tabs back, itself focused.
#include "program/KYTApplication.h"
#include "ZUD/MainWindows/FormDarvoTabs.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/UIServices/DarvoMsgTabs.h"

#include "SDK/AppPaths.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/RegContainer.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/Informers.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "tests/support/TestUtil.h"

#include "TestServer.h"

#include <QWidget>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ConversationWindowE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        for (uint32_t id : {1001u, 1002u, 1003u}) {
            kyttest::TTestUser u;
            u.Id = id;
            u.Password = "demo" + QByteArray::number(id);
            FServer.Users().Add(u);
        }
        ASSERT_TRUE(FServer.Start());
        kyttest::WriteAll(FData + QStringLiteral("kyt-center.ini"),
                          QStringLiteral("[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%1\r\n")
                              .arg(FServer.Port())
                              .toUtf8());
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
    }
    void TearDown() override
    {
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }
    // A start of the program signed in as 1001, online.
    void Start()
    {
        FProgram.reset();
        FProgram = std::make_unique<TKYTApplication>();
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = FProgram->CreateMainForm();
        ASSERT_NE(form, nullptr);
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_EQ(form->Registration()->ActiveTraderID(), 1001);
        ASSERT_TRUE(kyttest::WaitUntil([] { return IsOnline(); }, 30000));
    }
    // The person's message notice in the tray, clicked.
    static void RunNotice(Integer aUserID)
    {
        ASSERT_TRUE(AddInformer(aUserID, itMessage));
        Informers()->RunActive();
    }
    static TFormDarvoTabs *Window()
    {
        TDarvoTabsForms *forms = DarvoTabsForms();
        return forms && !forms->Forms.empty() ? forms->Forms.front().get() : nullptr;
    }
    static std::vector<Integer> TabIDs(TFormDarvoTabs *aForm)
    {
        std::vector<Integer> ids;
        if (aForm && aForm->ElementTabs())
            for (TBaseElement *e : aForm->ElementTabs()->getElList())
                ids.push_back(e->ElID());
        return ids;
    }

    QTemporaryDir FDir;
    QString FData;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
};

TEST_F(ConversationWindowE2E, TheTabsOfAClosedWindowComeBackAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    RunNotice(1002);
    ASSERT_TRUE(kyttest::WaitUntil([] { return Window() && Window()->Visible(); }));
    RunNotice(1003);
    TFormDarvoTabs *form = Window();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return TabIDs(form).size() == 2; }));
    EXPECT_EQ(DarvoTabsForms()->Forms.size(), 1u);
    EXPECT_EQ(TabIDs(form), (std::vector<Integer>{1002, 1003}));
    EXPECT_EQ(form->ElementTabs()->ActiveTab()->Element()->ElID(), 1003);

    form->Widget()->close();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !form->Visible(); }));
    EXPECT_EQ(DarvoTabsForms()->Forms.size(), 1u) << "closing with tabs only hides";

    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Window(), nullptr);
    RunNotice(1003);
    ASSERT_TRUE(kyttest::WaitUntil([] { return Window() && Window()->Visible(); }));
    EXPECT_EQ(TabIDs(Window()), (std::vector<Integer>{1002, 1003}));
    EXPECT_EQ(Window()->ElementTabs()->ActiveTab()->Element()->ElID(), 1003);
    EXPECT_EQ(Window()->DarvoNavi()->SelectedElement()->ElID(), 1003);
}

} // namespace
