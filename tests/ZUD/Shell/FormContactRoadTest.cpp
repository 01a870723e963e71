// The contacts window end to end, through the test server: the list the server keeps shows
// up in the tree at logon, a message from someone not in the list puts him in the
// unknown-contacts group, and a contact's status change reaches his row.
#include "ZUD/Shell/FormContact.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/TextEncoding.h"
#include "SDK/Tree/ExVSTree.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/MsgStoreLink.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Shell/ContactTree.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "platform/ui/WindowServices.h"
#include "tests/TCPClient/SessionFixture.h"
#include "tests/ZUD/Shell/Data/ShellTestUtil.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using TRoadServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices,
                                                TSessionServices, TCatalogServices, TShellServices>;

// The account the window under test signs in as, the one whose stored list the server is given and
// the one the stranger writes to.
constexpr Cardinal kRoadMe = 2002;
// The same number stands as text in the stored list below ("3003=Коллега"), so changing it here
// alone would leave the colleague without a row.
constexpr Cardinal kRoadColleague = 3003;
const QByteArray kRoadColleaguePassword("the colleague's password, long enough for the logon");

// The message store as far as the road needs it: every message is kept once.
struct TRoadStore : TMsgStoreLink
{
    // aKept may be null, so it is written only when given. The text is decoded from UTF-8 and
    // appended in order of arrival, so one comparison of Received checks the content and the
    // number of messages.
    bool DBStoreShowMsg(const TOnlineJob &aJob, bool, bool *aKept) override
    {
        if (aKept)
            *aKept = true;
        Received << QString::fromUtf8(aJob.Content);
        return true;
    }
    bool DBStoreSentMsg(const TOnlineJob &, Cardinal) override { return true; }
    void OnSerStatusRcved(const TOnlineJob &, Cardinal) override {}
    void BeginStoreBatch() override {}
    bool EndStoreBatch() override { return true; }
    void SetCurrentUserID(Cardinal) override {}
    bool RequestHistory(TOnlineClient *) override { return false; }
    QStringList Received;
};

// RegisterMsgStore takes plain functions, which cannot capture the test's local store, so they
// reach it through this pointer. It must be set before they are registered.
TRoadStore *gFormContactRoadStore = nullptr;

TMsgStoreLink *AcquireFormContactRoadStore()
{
    return gFormContactRoadStore;
}

// Nothing to give back: the store is a local of the test and outlives its registration.
void ReleaseFormContactRoadStore() {}

// A client session of a user, online once the server has taken its status.
struct TRoadPeer
{
    // Only names the server and the user. The status that asks for the logon is set in GoOnline.
    TRoadPeer(quint16 aPort, Cardinal aID, const QByteArray &aPassword) : Session(nullptr)
    {
        Session.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), aPort, true);
        Session.SetUser(aID, aPassword);
    }
    // The empty status signs the user off, and the wait of up to 5 seconds lets that happen while
    // Session still exists. The result is not checked, so a slow sign-off does not fail the test.
    ~TRoadPeer()
    {
        Session.SetStrStatus(QString());
        kyttest::WaitUntil([&] { return !Session.IsOnline(); }, 5000);
    }
    // Setting the status only starts the logon. The true result means the session reported itself
    // online within 20 seconds.
    bool GoOnline()
    {
        Session.SetStrStatus(QStringLiteral("OnLine"));
        return kyttest::WaitUntil([&] { return Session.IsOnline(); }, 20000);
    }
    TOnlineClient Session;
};

// Asks the tree's own text handler for column 0 of each node, in tree order, and indents by two
// spaces a level: a group at level 0 gives "Работа", a contact at level 1 gives "  Коллега".
QStringList TreeRows(TExVSTree *aTree)
{
    QStringList rows;
    for (PVirtualNode n = aTree->GetFirst(); n; n = aTree->GetNext(n)) {
        QString text;
        aTree->OnGetText(aTree, n, 0, ttNormal, text);
        rows << QString(static_cast<int>(aTree->GetNodeLevel(n)) * 2, QLatin1Char(' ')) + text;
    }
    return rows;
}

} // namespace

TEST(FormContactRoadTest, ServerContactsNewcomersAndStatusesReachTheWindow)
{
    // Held by pointer so that the end of the test can free them by hand, in an order that scope
    // alone would not give.
    auto services = std::make_unique<TRoadServices>();
    auto log = std::make_unique<shelltest::TLogFile>();
    TRoadStore store;
    gFormContactRoadStore = &store;
    RegisterMsgStore(&AcquireFormContactRoadStore, &ReleaseFormContactRoadStore);

    auto server = kyttest::StartServer();
    kyttest::TTestUser colleague;
    colleague.Id = kRoadColleague;
    colleague.Password = kRoadColleaguePassword;
    server->Users().Add(colleague);
    // The copy as a client sends it: UTF-8 behind its mark.
    server->Store().SetObject(kRoadMe, MakeMsgType(24, 3), 1700000500,
                              kUtf8Bom + QByteArray("DATE=1700000500;VER=2;\n[ID=5000;]Работа\n3003=Коллега\n[ID=1;]Прочие контакты\n"));
    {
        // The block ends the peers and the session before the server is stopped. The peers sign
        // off in their destructors and need the server still running for that.
        QTemporaryDir dir;
        TOnlineClient session(nullptr);
        auto list = std::make_unique<TContactList>(&session);
        list->UserChanged(kRoadMe, dir.path());
        auto form = std::make_unique<TFormContact>();
        kyttest::UseTestFont(form->Font(), -13);
        form->InitForm(list.get());
        form->SetVisibility(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));

        session.AddClient(QStringLiteral("test"), QStringLiteral("127.0.0.1"), server->Port(), true);
        session.SetUser(kRoadMe, "recipient");
        session.SetStrStatus(QStringLiteral("OnLine"));
        // The list the server keeps is the tree's at logon.
        ASSERT_TRUE(kyttest::WaitUntil([&] { return TreeRows(form->Tree()) == (QStringList{"Работа", "  Коллега"}); }, 20000))
            << TreeRows(form->Tree()).join(QLatin1Char('|')).toStdString();

        // The colleague comes online: his row's picture changes.
        TBaseUser *mate = list->GetUserByID(kRoadColleague);
        ASSERT_NE(mate, nullptr);
        // Taken before the colleague signs in, as the check below compares the later picture with
        // this one.
        const Integer before = mate->ImageIndex();
        TRoadPeer colleagueSide(server->Port(), kRoadColleague, kRoadColleaguePassword);
        ASSERT_TRUE(colleagueSide.GoOnline());
        EXPECT_TRUE(kyttest::WaitUntil([&] { return mate->IsOnline() && mate->ImageIndex() != before; }, 20000))
            << "status " << int(mate->GetUserStatus()) << " image " << mate->ImageIndex() << " was " << before;

        // Someone not in the list writes: he arrives in the unknown-contacts group.
        TRoadPeer stranger(server->Port(), kyttest::kSessionUser, kyttest::kSessionPassword);
        ASSERT_TRUE(stranger.GoOnline());
        stranger.Session.SendZUD(0, 1, kRoadMe, 4, QStringLiteral("Здравствуйте"), 0, nullptr);
        // mid(2) skips "Работа" and "  Коллега", which must still be the first two rows. The
        // stored list already names the group "Прочие контакты", but the tree showed no row for it
        // while it was empty. The newcomer has no name there, so his number is his text.
        EXPECT_TRUE(kyttest::WaitUntil(
            [&] { return TreeRows(form->Tree()).mid(2) == (QStringList{"Прочие контакты", "  1001"}); }, 20000))
            << TreeRows(form->Tree()).join(QLatin1Char('|')).toStdString();
        // Read without a wait of its own: the message must have reached the store by the time its
        // sender's row appears.
        EXPECT_EQ(store.Received, QStringList{"Здравствуйте"});

        session.SetStrStatus(QString());
        kyttest::WaitUntil([&] { return !session.IsOnline(); }, 5000);
        // The window goes before the list it was given, and the list before the session whose
        // address it holds.
        form.reset();
        list.reset();
    }
    // Unregistered before the pointer is cleared and before the local store goes out of scope, so
    // nothing can ask for a store that has ended.
    RegisterMsgStore(nullptr, nullptr);
    gFormContactRoadStore = nullptr;
    server->Stop();
    DoneKYTHandler();
    log.reset();
    services.reset();
    FreeResourceImages();
}
