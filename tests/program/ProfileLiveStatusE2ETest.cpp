// The profile page in the running program, signed in as 1001 to the test server: 1002
// (kyt-cli), a contact of 1001, publishes a live note; his profile, opened as the contact list opens it, shows the
// note, and when he changes it the open page shows the new one.
#include "program/KYTApplication.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/MonsterAboutElementView.h"

#include "SDK/AppPaths.h"
#include "SDK/KYTHandler.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/RegContainer.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "tests/support/TestUtil.h"

#include "TestCatalogStore.h"
#include "TestServer.h"
#include "tests/program/ProgramServerData.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#if defined(KYT_CLI_PATH)

namespace {

class ProfileLiveStatusE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::StartServerForData(FServer, FData, {1001u, 1002u}));
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
    }
    void TearDown() override
    {
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }
    void Start()
    {
        FProgram = std::make_unique<TKYTApplication>();
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = FProgram->CreateMainForm();
        ASSERT_NE(form, nullptr);
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_TRUE(kyttest::WaitUntil([] { return IsOnline(); }, 30000));
    }
    // kyt-cli as 1002 with the arguments, run to its end while the program's loop runs.
    bool Peer(const QStringList &aArgs)
    {
        QTemporaryDir data;
        QProcess cli;
        cli.start(QStringLiteral(KYT_CLI_PATH),
                  QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                              QString::number(FServer.Port()), QStringLiteral("--user"), QStringLiteral("1002"),
                              QStringLiteral("--password"), QStringLiteral("demo1002"), QStringLiteral("--wait"),
                              QStringLiteral("2")} +
                      aArgs);
        return kyttest::WaitUntil([&] { return cli.state() == QProcess::NotRunning; }, 60000) &&
               cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0;
    }
    static TMonsterAboutElementView *Profile()
    {
        TFormDarvoMain *main = DarvoMainForm();
        if (!main || !main->DarvoNavi() || !main->DarvoNavi()->DarvoSubStateView())
            return nullptr;
        return dynamic_cast<TMonsterAboutElementView *>(main->DarvoNavi()->DarvoSubStateView()->CreatedView(bsskInfo));
    }
    static bool ShowsLive(const QString &aText)
    {
        TMonsterAboutElementView *view = Profile();
        return view && view->Visible() && view->LiveMsgItems() && view->LiveMsgItems()->GetText().contains(aText);
    }

    static constexpr uint32_t kContactListType = 6147;
    // The lines of the program's logs that name aText.
    QString LogLines(const QString &aText) const
    {
        QString out;
        QDirIterator it(FData, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            for (const QString &line : kyttest::ReadUtf16(it.next()).split(QLatin1Char('\n')))
                if (line.contains(aText))
                    out += line.trimmed() + QLatin1Char('\n');
        return out.right(6000);
    }
    QTemporaryDir FDir;
    QString FData;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
};

// A note or a status is kept on the person's element of the users catalogue; for someone
// the catalogue does not hold yet it is dropped. So 1002 is a person of the server's
// catalogue, and the program has received him before he writes his note.
TEST_F(ProfileLiveStatusE2E, TheProfileShowsThePeersLiveStatusAndItsChange)
{
    // 1002 is in the contact list the user keeps on the server, so the program follows his
    // presence and live note from the sign-in on.
    FServer.Store().SetObject(1001, kContactListType, FServer.Now(),
                              QStringLiteral("DATE=%1;VER=2;\n[ID=3;]Коллеги\n1002=Анна").arg(FServer.Now()).toUtf8());
    QString error;
    ASSERT_TRUE(kyttest::LoadCatalogText(FServer, QStringLiteral("el 2 1002 Анна Петрова"), error)) << error.toStdString();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(kyttest::WaitUntil(
        [] {
            TCatalogUsers *users = UsersCatalog();
            const TBaseElement *e = users ? users->GetElementByID(1002) : nullptr;
            return e && !e->IsUnknown();
        },
        30000));
    ASSERT_TRUE(Peer({QStringLiteral("--live"), QStringLiteral("На совещании до трёх"), QStringLiteral("--send"),
                      QStringLiteral("1001:Загляни в мой профиль")}));
    TBaseCatalogClient *client = KYTForm() ? KYTForm()->CatalogClient() : nullptr;
    ASSERT_NE(client, nullptr);
    TBaseElement *peer = client->EnsureElementByIDAndCatID(1002, 2);
    ASSERT_NE(peer, nullptr);
    // The information page, asked for as the contact list asks for it.
    PostKYTMessage(RM_RUN_ACTION_WITH_ELEMENT, reinterpret_cast<WPARAM>(peer), 1);
    ASSERT_TRUE(kyttest::WaitUntil([] { return Profile() && Profile()->Visible(); }, 30000));
    const auto *user = dynamic_cast<TUserElement *>(peer);
    ASSERT_NE(user, nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([] { return ShowsLive(QStringLiteral("На совещании до трёх")); }, 30000))
        << "the element's note: " << user->LiveStatusMsg().toStdString() << " stored: " << [&] {
               kyttest::TStoredObject o;
               return FServer.Store().FindObject(1002, 2, o);
           }() << " subscribed: " << [&] {
               for (const auto &s : FServer.SessionsOf(1001, true))
                   if (s->IsSubscribed4(2, 1002))
                       return true;
               return false;
           }() << "\n" << LogLines(QStringLiteral("1002")).toStdString();

    ASSERT_TRUE(Peer({QStringLiteral("--live"), QStringLiteral("Свободен")}));
    EXPECT_TRUE(kyttest::WaitUntil([] { return ShowsLive(QStringLiteral("Свободен")); }, 30000));
}

} // namespace

#endif
