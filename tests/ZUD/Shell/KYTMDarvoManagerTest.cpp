// The main-window action set: its names, what each action shows for an element set, the
// pages it opens through the shell's links, and the channels menu.
#include "ZUD/Shell/KYTMDarvoManager.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/WindowServices.h"
#include "tests/ZUD/Catalog/DirectoryFixture.h"
#include "tests/support/ScopedServices.h"

#include <gtest/gtest.h>

namespace mdarvotest {

// One recorded page request, kept so that a test can check the arguments after the action has run.
// The string argument of the call is dropped, so no test here checks it. Element is a borrowed
// pointer and is compared by identity.
struct TPageAsked
{
    TDarvoMainStateKind Main;
    TDarvoSubStateKind Sub;
    TBaseElement *Element;
    bool KeepState;
};

// Stands in for the shell's window links. A page request is recorded instead of opening a window,
// and the other overrides do nothing, so an action that calls one of them leaves no trace for a
// test to see.
class TPageLinks : public TFeatureWindowLinks
{
public:
    explicit TPageLinks(std::vector<TPageAsked> *aPages) : FPages(aPages) {}
    void ShowMainFormPage(TDarvoMainStateKind aMain, TDarvoSubStateKind aSub, TBaseElement *aElement, const QString &, bool aKeep) override
    {
        FPages->push_back({aMain, aSub, aElement, aKeep});
    }

private:
    // Borrowed from the fixture, which keeps the vector so that tests can read and clear it while
    // the shell holds this object.
    std::vector<TPageAsked> *FPages;
    // The rest of its features: not watched here.
    void MainWindowsStartUpSwitches(const QString &aCmdLine) override {}
    void ShowNoteDesktop() override {}
    void EditNote(Integer) override {}
    void ShowSearchNotes() override {}
    void ShowSipPhone() override {}
    void ShowCatalogWindow() override {}
    void NewMainWindowGoOnTop() override {}
    Integer ForumIndicationsImage(Integer, Integer, bool) override { return -1; }
    Integer UnreadNoticesFor(TBaseElement *aChannel) override { return -1; }
};

// The set with the channels a test says the user follows.
class TTestMDarvoManager : public TKYTMDarvoManager
{
public:
    // Empty until a test fills it, which is the state in which the channels menu must hide. The
    // elements are not owned.
    std::vector<TBaseElement *> Channels;

protected:
    // Returns the current contents at each call, so a test can change Channels between two updates
    // and see the menu follow.
    std::vector<TBaseElement *> FollowedChannels() override { return Channels; }
};

// Puts a real action set on top of the directory fixture. A test stores elements, updates an
// action for one of them, runs it, and reads the resulting requests from Pages. The catalogue
// client has two homes, FClient in the base and CatalogClient in the shell, and only one of them
// holds it at a time.
class MDarvoFixture : public kyttest::DirectoryFixture
{
protected:
    void SetUp() override
    {
        // The base goes first because the client moved out of FClient below has to exist by then.
        DirectoryFixture::SetUp();
        // The shell's set knows the catalogue client the way the hidden main form hands it
        // over.
        Shell().CatalogClient = std::move(FClient);
        Shell().Links = MakeShellLinks(std::make_unique<TPageLinks>(&Pages));
        // Makes element 1 of catalogue 2 the user himself, which the history caption depends on.
        Client()->SetCurrentUserID(1);
        // Created only after the client, the links and the current user are in place. The action
        // list is fetched after it, since ExActionList() returns null when no set is alive.
        Manager = std::make_unique<TTestMDarvoManager>();
        List = ExActionList();
    }
    void TearDown() override
    {
        // The set is freed while the shell still has its client and links. Resetting again after a
        // test has already done so is harmless.
        Manager.reset();
        // Hands the client back before the base's TearDown, so the base finds it where its own
        // SetUp left it.
        FClient = std::move(Shell().CatalogClient);
        DirectoryFixture::TearDown();
    }
    TShellServices &Shell() { return TShellServices::Required(); }
    TBaseCatalogClient *Client() { return Shell().CatalogClient.get(); }
    // Lends the client back to FClient while the base's Stored runs, then returns it to the shell.
    // Without the second swap Client() would give null and the actions would have no catalogue to
    // work with.
    TBaseElement *StoredIn(Integer aCat, Integer aID, const QString &aName, const QString &aContent = QString(), int aState = 0)
    {
        std::swap(FClient, Shell().CatalogClient);
        TBaseElement *e = Stored(aCat, aID, aName, aContent, aState);
        std::swap(FClient, Shell().CatalogClient);
        return e;
    }
    // Updates the action for a set of the element (active) and returns it.
    TAction *Updated(const char *aName, TBaseElement *aElement)
    {
        // The element has to be set before Update, because the action's caption and visibility are
        // worked out from the current set at that moment.
        SetExActionElement(aElement);
        TAction *a = List->GetActionByName(QString::fromLatin1(aName));
        a->Update();
        return a;
    }

    // Declared ahead of Pages and Manager, so the services are built before them and destroyed
    // after them.
    kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSessionServices, TCatalogServices, TUIServicesSet, TShellServices>
        FServices;
    // Grows with each request, so a test that runs several actions clears it before each run it
    // wants to count.
    std::vector<TPageAsked> Pages;
    std::unique_ptr<TTestMDarvoManager> Manager;
    // Not owned, and not to be used once Manager has been reset.
    TExActionList *List = nullptr;
};

// Checks the order of registration as well as the names. A new action needs its name at the right
// place in the array and both nines raised.
TEST_F(MDarvoFixture, RegistersItsNineNames)
{
    const char *names[] = {"actRunMDarvoMainFormShow", "actRunMDarvoShowContacts", "actRunMDarvoShowLastMessages",
                           "actRunMDarvoShowForums",   "actRunMDarvoShowApps",     "actViewHistoryFrom",
                           "actFillMenuForums",        "actRunBoardBySender",      "actRunInformationByElement"};
    EXPECT_EQ(List->ActionCount(), 9);
    for (Integer i = 0; i < 9; ++i)
        EXPECT_EQ(List->Actions(i)->Name, QString::fromLatin1(names[i]));
    // Freed, the set leaves no subscription behind.
    Manager.reset();
    // Asks the function again rather than reading List, which still holds the old pointer here.
    EXPECT_EQ(ExActionList(), nullptr);
}

TEST_F(MDarvoFixture, WhatEachActionShowsAndOpens)
{
    TBaseElement *peer = StoredIn(2, 5, QStringLiteral("Пётр"));
    // Has the id of the current user, so the caption names nobody, yet the page is still opened
    // for this element.
    TBaseElement *self = StoredIn(2, 1, QStringLiteral("Я"));
    TBaseElement *org = StoredIn(1, 40, QStringLiteral("Фирма"));
    // One row per action and element. With no element the history action loses its caption and
    // shortcut as well as its visibility, while the information action keeps both and is only
    // hidden. Last messages needs no element at all.
    const struct
    {
        const char *Action;
        TBaseElement *Element;
        QString Caption;
        const char *ShortCut;
        bool Visible;
        // Left empty in the rows that expect a hidden action, where it is never read.
        TPageAsked Page;
    } cases[] = {
        {"actViewHistoryFrom", peer, QStringLiteral("История переписки c \"") + peer->ViewName() + QStringLiteral("\""), "Shift+F4", true,
         {bmskLastMsgs, bsskMessages, peer, false}},
        {"actViewHistoryFrom", self, QStringLiteral("История переписки"), "Shift+F4", true, {bmskLastMsgs, bsskMessages, self, false}},
        {"actViewHistoryFrom", org, QStringLiteral("История переписки c \"Фирма\""), "Shift+F4", true, {bmskLastMsgs, bsskMessages, org, false}},
        {"actViewHistoryFrom", nullptr, QString(), "", false, {}},
        {"actRunInformationByElement", peer, QStringLiteral("Справочник"), "Ctrl+F1", true, {bmskContacts, bsskInfo, peer, true}},
        {"actRunInformationByElement", nullptr, QStringLiteral("Справочник"), "Ctrl+F1", false, {}},
        {"actRunMDarvoShowLastMessages", nullptr, QStringLiteral("Сообщения"), "", true, {bmskLastMsgs, bsskMessages, nullptr, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Action) + " " + (c.Element ? c.Element->ElName().toStdString() : "none"));
        TAction *a = Updated(c.Action, c.Element);
        EXPECT_EQ(a->Caption(), c.Caption);
        EXPECT_EQ(ShortCutToText(a->ShortCut()), QString::fromLatin1(c.ShortCut));
        EXPECT_EQ(a->Visible(), c.Visible);
        // Cleared for every row, so a size of one below proves that this run made exactly one
        // request.
        Pages.clear();
        // The run must report the same answer as Visible: a hidden action refuses to run and opens
        // nothing.
        EXPECT_EQ(RunExActionForElement(QString::fromLatin1(c.Action), c.Element, 0, 0), c.Visible);
        if (c.Visible) {
            // An ASSERT, because Pages[0] on an empty vector would be undefined behaviour.
            ASSERT_EQ(Pages.size(), 1u);
            EXPECT_EQ(Pages[0].Main, c.Page.Main);
            EXPECT_EQ(Pages[0].Sub, c.Page.Sub);
            EXPECT_EQ(Pages[0].Element, c.Page.Element);
            EXPECT_EQ(Pages[0].KeepState, c.Page.KeepState);
        } else {
            EXPECT_TRUE(Pages.empty());
        }
    }
    // A person's board messages are not the channels' page: the set leaves the action to
    // whoever lists a sender's notices, and with nobody else it is hidden.
    {
        TAction *a = List->GetActionByName(QStringLiteral("actRunBoardBySender"));
        auto set = std::make_unique<TDragBaseObj>();
        set->SetActiveElement(peer);
        List->SetDetectObj(std::move(set));
        // False means that no subscriber took the action for a person, so the update that follows
        // has to hide it.
        EXPECT_FALSE(List->DetectEvents().RunDetectActionEvents(a, nullptr, List->DetectObj(), false));
        a->Update();
        EXPECT_FALSE(a->Visible());
        Pages.clear();
        EXPECT_FALSE(RunExActionForElement(QStringLiteral("actRunBoardBySender"), peer, 0, 0));
        EXPECT_TRUE(Pages.empty());
    }
    // The pages of the contacts and channels have no caption: hidden wherever bound.
    EXPECT_FALSE(Updated("actRunMDarvoShowContacts", nullptr)->Visible());
    EXPECT_FALSE(Updated("actRunMDarvoShowForums", nullptr)->Visible());
}

// The history action swaps a deleted user for his organisation. User 7 is stored with state 1,
// which makes him deleted, and with 40 as his company, which resolves to the organisation stored
// just before him.
TEST_F(MDarvoFixture, HistoryOfADeletedUserOpensHisOrganisation)
{
    StoredIn(1, 40, QStringLiteral("Фирма"));
    auto *gone = dynamic_cast<TUserElement *>(StoredIn(2, 7, QStringLiteral("Ушедший"), QStringLiteral("<other_companies>40</other_companies>"), 1));
    // These three checks settle the preconditions, so a later failure points to the action set and
    // not to how the user was stored.
    ASSERT_NE(gone, nullptr);
    ASSERT_TRUE(gone->IsDeleted());
    ASSERT_TRUE(gone->IsOrgDetected());
    TAction *a = Updated("actViewHistoryFrom", gone);
    EXPECT_TRUE(a->Visible());
    EXPECT_EQ(a->Caption(), QStringLiteral("История переписки c \"") + gone->OrgElement()->ViewName() + QStringLiteral("\""));
    EXPECT_TRUE(RunExActionForElement(QStringLiteral("actViewHistoryFrom"), gone, 0, 0));
    ASSERT_EQ(Pages.size(), 1u);
    // The page receives the organisation itself, not the deleted user the action was run for.
    EXPECT_EQ(Pages[0].Element, gone->OrgElement());

    // A deleted user of unknown organisation has no history to open.
    auto *lost = dynamic_cast<TUserElement *>(StoredIn(2, 8, QStringLiteral("Потерянный"), QString(), 1));
    // Empty content leaves no organisation to fall back on, so the action hides instead of opening
    // a page for the deleted user.
    EXPECT_FALSE(Updated("actViewHistoryFrom", lost)->Visible());
}

TEST_F(MDarvoFixture, ASetWithoutAUserOfAnotherCatalogueHidesTheHistory)
{
    TBaseElement *folder = StoredIn(13, 3, QStringLiteral("Папка"));
    auto set = std::make_unique<TDragBaseObj>();
    set->SetActiveElement(folder);
    // The list takes over the set here, so the user is added later through DetectObj().
    List->SetDetectObj(std::move(set));
    TAction *a = List->GetActionByName(QStringLiteral("actViewHistoryFrom"));
    a->Update();
    EXPECT_FALSE(a->Visible());
    // With a user beside it, the user's history.
    TBaseElement *peer = StoredIn(2, 5, QStringLiteral("Пётр"));
    List->DetectObj()->AddElement(peer, true);
    // Adding an element is followed by another Update, since visibility is worked out there.
    a->Update();
    EXPECT_TRUE(a->Visible());
}

// Both 0 and the demo user's id count as nobody signed in. The same actions are visible for this
// element under user 1, so only the user id can be what hides them.
TEST_F(MDarvoFixture, NothingShowsWithoutASignedInUser)
{
    TBaseElement *peer = StoredIn(2, 5, QStringLiteral("Пётр"));
    for (Integer id : {0, static_cast<Integer>(kDemoUserID)}) {
        Client()->SetCurrentUserID(id);
        for (const char *name : {"actViewHistoryFrom", "actRunInformationByElement", "actRunMDarvoShowLastMessages"})
            EXPECT_FALSE(Updated(name, peer)->Visible()) << name << " " << id;
        EXPECT_FALSE(RunExActionForElement(QStringLiteral("actRunInformationByElement"), peer, 0, 0));
    }
    // Pages is not cleared between the two ids, so this covers the runs under both.
    EXPECT_TRUE(Pages.empty());
}

TEST_F(MDarvoFixture, ChannelsMenuListsTheFollowedChannelsAndASeparator)
{
    TPopupMenu menu;
    auto *channels = new TMenuItem();
    menu.Items()->Add(channels);
    // No channel followed: the menu is hidden.
    EXPECT_TRUE(List->LinkMenuItem(QStringLiteral("actFillMenuForums"), channels));
    EXPECT_FALSE(channels->Visible());

    TBaseElement *a = StoredIn(4, 31, QStringLiteral("Канал А"));
    TBaseElement *b = StoredIn(4, 32, QStringLiteral("Канал Б"));
    TBaseElement *c = StoredIn(4, 33, QStringLiteral("Канал В"));
    // Given as c, a, b but expected as a, b, c, so the menu orders the channels itself. Ids and
    // names rise together here, so the test does not tell which of them is the key.
    Manager->Channels = {c, a, b};
    List->GetActionByName(QStringLiteral("actFillMenuForums"))->Update();
    EXPECT_TRUE(channels->Visible());
    EXPECT_EQ(channels->Caption(), QStringLiteral("Каналы"));
    ASSERT_EQ(channels->Count(), 4);
    EXPECT_EQ(channels->Items(0)->Caption(), a->ViewName());
    EXPECT_EQ(channels->Items(1)->Caption(), b->ViewName());
    EXPECT_EQ(channels->Items(2)->Caption(), c->ViewName());
    EXPECT_TRUE(channels->Items(3)->IsLine());
    // Filled again: still three channels and one separator.
    List->GetActionByName(QStringLiteral("actFillMenuForums"))->Update();
    // A refill has to drop the old items first; appending would give eight.
    EXPECT_EQ(channels->Count(), 4);

    // The second item is b in menu order but would be a in the order given, so this also proves
    // that each item opens the channel it shows.
    channels->Items(1)->Click();
    ASSERT_EQ(Pages.size(), 1u);
    EXPECT_EQ(Pages[0].Main, bmskLines);
    EXPECT_EQ(Pages[0].Sub, bsskLines);
    EXPECT_EQ(Pages[0].Element, b);
}

} // namespace mdarvotest
