// The user's own presence in the running program, signed in as 1001 to the test server: once
// online, his own element reads online and the contacts window's status button and the tray
// icon show it; choosing "away" in the status menu makes all three show away.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTButton.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/RegContainer.h"
#include "TCPClient/UserStatus.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UserPresence.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/Informers.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/ui/Menus.h"
#include "tests/support/TestUtil.h"

#include "TestServer.h"
#include "tests/program/ProgramServerData.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh data directory, a server started on it and a program that signs in from a
// saved account. ExpectShownAs waits for the catalogue's own element to reach a status, then takes
// the picture name from that element and compares the button and the tray with it, so no picture
// names are listed per status. Menu choices go through StatusItem, and their effect is read back
// the same way. FContacts belongs to the program and is usable only until TearDown.
class OwnPresenceE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The closing slash matters: file names such as kyt-center.ini are appended directly.
        FData = FDir.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::StartServerForData(FServer, FData, {1001u, 1002u}));
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
        FProgram = std::make_unique<TKYTApplication>();
        // The account must be stored before ShowLoginOrAutoLogin below, which is expected to sign
        // 1001 in with nothing typed.
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
        TKYTForm *form = FProgram->CreateMainForm();
        ASSERT_NE(form, nullptr);
        ShowLoginOrAutoLogin(form->Registration());
        ASSERT_EQ(form->Registration()->ActiveTraderID(), 1001);
        FContacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
        ASSERT_NE(FContacts, nullptr);
        ASSERT_NE(FContacts->FSBStatusMDarvo, nullptr);
        ASSERT_TRUE(kyttest::WaitUntil([] { return IsOnline(); }, 30000));
    }
    void TearDown() override
    {
        // The program goes while its server still runs. The command line is then cleared because
        // it outlives the fixture; after an early SetUp failure reset() on the empty pointer does
        // nothing.
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }
    static TUserElement *Own()
    {
        TCatalogUsers *users = UsersCatalog();
        return users ? users->CurrUserElement() : nullptr;
    }
    // Without an element this gives usWantAsk, so a wait for online or away simply keeps polling.
    static TUserStatus OwnStatus() { return Own() ? Own()->LineStatus() : usWantAsk; }
    // The status button and the tray icon show the own element's presence picture.
    void ExpectShownAs(TUserStatus aStatus, const char *aWhere)
    {
        SCOPED_TRACE(aWhere);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return OwnStatus() == aStatus; }, 30000)) << "own status " << int(OwnStatus());
        // Own() is not null here: the wait above passed with a status other than usWantAsk.
        const QString image = Own()->GetRecourceForStatus(true);
        EXPECT_NE(image, QStringLiteral("SVG_BASE_STATUS_OFFLINE"));
        // Compares two truths: away must carry the mark, and online must not.
        EXPECT_EQ(aStatus == usAway, image.contains(QLatin1String("SVG_ADD_AWAY"))) << image.toStdString();
        // The button holds an image index and the tray a name, hence the conversion here; both are
        // polled because they may follow the element with a delay.
        EXPECT_TRUE(kyttest::WaitUntil([&] { return FContacts->FSBStatusMDarvo->ImageIndex() == GetResourceImageIndex(image, 0, 16); }))
            << "button image " << FContacts->FSBStatusMDarvo->ImageIndex() << ", wanted " << GetResourceImageIndex(image, 0, 16);
        EXPECT_EQ(FContacts->FSBStatusMDarvo->Hint, GetUserStatusText(aStatus, false));
        ASSERT_NE(Informers(), nullptr);
        EXPECT_TRUE(kyttest::WaitUntil([&] { return Informers()->TrayIcon()->BackgroundImgRes == image; }))
            << "tray image " << Informers()->TrayIcon()->BackgroundImgRes.toStdString();
        EXPECT_EQ(Informers()->Hint(), QStringLiteral("Ombrelia \"%1\"").arg(GetUserStatusText(aStatus, false)));
    }
    TMenuItem *StatusItem(const char *aName) const
    {
        // Searches the top level only, by component name rather than caption; null when nothing
        // matches.
        TMenuItem *items = FContacts->PopupMenuStatus->Items();
        for (Integer i = 0; i < items->Count(); ++i)
            if (items->Items(i)->Name == QLatin1String(aName))
                return items->Items(i);
        return nullptr;
    }

    // Members are destroyed in reverse order, so the directory outlasts the server and the
    // program.
    QTemporaryDir FDir;
    QString FData;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
    TFormContact *FContacts = nullptr;
};

TEST_F(OwnPresenceE2E, TheStatusButtonAndTheTrayFollowTheOwnPresence)
{
    ExpectShownAs(usOnline, "after going online");
    // The session's start settles first: the server's answers to the presence
    // subscriptions carry the status stored before, which a later choice would race with.
    TContactList *list = FProgram->Links().ContactList();
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        // The size check precedes front(), which must not be called on an empty list.
        const auto sessions = FServer.SessionsOf(1001, true);
        return list->SMControl()->FObjectAlreadySubscribed && sessions.size() == 1 && sessions.front()->Pushed().empty() &&
               OwnStatus() == usOnline;
    }));
    TMenuItem *away = StatusItem("NGoAway");
    ASSERT_NE(away, nullptr);
    away->Click();
    ExpectShownAs(usAway, "after choosing away");
    TMenuItem *online = StatusItem("NGoOnline");
    ASSERT_NE(online, nullptr);
    // Going back shows that the away mark is also removed.
    online->Click();
    ExpectShownAs(usOnline, "back online");
}

} // namespace
