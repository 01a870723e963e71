// The marks where the program joins them to the windows: the named mark actions, the menu of
// the marks opened last under the main window's marks button, and the classic hot bar's menu
// of marked contacts.
#include "program/ProgramMarks.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Marks/Data/ControlMarks.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Messages/Data/MsgManager.h"
#include "ZUD/UIServices/HotBar.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Menus.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr Integer kMarksMe = 1001;

struct ProgramMarksTest : ::testing::Test
{
    kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TUIServicesSet,
                             TSessionServices, TCatalogServices, TMarksDataServices>
        Services;
    TBaseCatalogClient Catalogs;
    TBaseElement *Me = nullptr;
    TBaseElement *Peer = nullptr;
    TBaseElement *Section = nullptr;

    void SetUp() override
    {
        TBaseCatalog *users = Catalogs.EnsureExsistCatalog(2);
        Me = users->AddElement(kMarksMe, QStringLiteral("Иванов"), QString(), 0);
        Peer = users->AddElement(1002, QStringLiteral("Петров"), QString(), 0);
        Section = Catalogs.EnsureExsistCatalog(3)->AddElement(45, QStringLiteral("Отдел продаж"), QString(), 0);
        ASSERT_TRUE(Me && Peer && Section);
    }
    void TearDown() override
    {
        DoneKYTHandler();
        FreeResourceImages();
    }
};

} // namespace

TEST_F(ProgramMarksTest, EachMarkActionShowsItsCaptionForTheSet)
{
    struct TCase
    {
        const char *Action;
        TBaseElement *Active;
        bool Handled;
        QString Caption;
        bool Enabled;
    } cases[] = {
        {"actOpenMarks", nullptr, true, QStringLiteral("Список пометок"), true},
        {"actOpenMarks", Peer, true, QStringLiteral("Список пометок"), true},
        {"actShowMarksByElement", nullptr, true, QString(), false},
        {"actShowMarksByElement", Me, true, QStringLiteral("Показать пометки к себе"), true},
        {"actShowMarksByElement", Peer, true, QStringLiteral("Пометки к \"Петров\""), true},
        {"actShowMarksByElement", Section, true, QStringLiteral("Пометки к \"Отдел продаж\""), true},
        {"actAddNewMarkByElement", Peer, true, QString(), false},
        {"actOpenMarkById", Peer, true, QString(), false},
        {"actSendMessage", Peer, false, QString(), false},
    };
    // The signed-in user is the marks store's.
    TControlMarks *store = AcquireControlMarks();
    const kyttest::TScopeExit release([] { ReleaseControlMarks(); });
    store->SetCurrentUserID(kMarksMe);
    TProgramMarks marks;
    TExActionList *list = ExActionList();
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Action) + (c.Active ? " " + std::to_string(c.Active->ElID()) : " none"));
        TDragBaseObj set;
        if (c.Active) {
            set.AddElement(c.Active, true);
            set.SetActiveElement(c.Active);
        }
        const TMarkActionState s = MarkActionState(QString::fromLatin1(c.Action), &set, kMarksMe);
        EXPECT_EQ(s.Handled, c.Handled);
        EXPECT_EQ(s.Caption, c.Caption);
        EXPECT_EQ(s.Enabled, c.Enabled);
        if (!c.Handled)
            continue;
        // The action in the shared list follows the same state: shown only when it can run.
        TAction *action = list->GetActionByName(QString::fromLatin1(c.Action));
        ASSERT_NE(action, nullptr);
        bool handled = false;
        marks.OnDetectActionHandler(action, nullptr, &set, false, handled);
        EXPECT_TRUE(handled);
        EXPECT_EQ(action->Caption(), c.Caption);
        EXPECT_EQ(action->Enabled(), c.Enabled);
        EXPECT_EQ(action->Visible(), c.Enabled && !c.Caption.isEmpty());
    }
}

// The marks button's menu lists at most the 11 marks opened last, newest first, each with the
// first line of its text; a menu that already holds items is emptied first.
TEST_F(ProgramMarksTest, TheMarksButtonsMenuListsTheElevenMarksOpenedLast)
{
    QTemporaryDir dir;
    THistoryDatabase db;
    db.OnUserChanged(dir.path(), kMarksMe, false);
    TControlMarks *marks = AcquireControlMarks();
    const kyttest::TScopeExit release([] { ReleaseControlMarks(); });
    marks->SetCurrentUserID(kMarksMe);
    marks->SetCatalogClient(&Catalogs);
    marks->RequestSendPass = [](Cardinal) {};
    marks->SetBridge(db.Bridge());
    Int64 now = 1700000000;
    marks->Clock = [&now] { return now; };
    std::vector<Integer> made;
    for (int i = 1; i <= 12; ++i) {
        const Integer inc = marks->CreateMark(2, 1002, 0, QStringLiteral("Пометка %1\nвторая строка").arg(i), Byte(i % 5), 0);
        ASSERT_GT(inc, 0);
        made.push_back(inc);
        marks->LogMarkViewed(0, 0, inc, 0);
        ++now;
    }
    TProgramMarks programMarks;
    TPopupMenu menu(nullptr);
    auto *stale = new TMenuItem(&menu);
    stale->Name = QStringLiteral("stale");
    menu.Items()->Add(stale);
    SendKYTMessage(6035, 18, reinterpret_cast<LPARAM>(&menu));
    // Nobody answered before the marks: the old item stays and the marks follow it.
    ASSERT_EQ(menu.Items()->Count(), 12);
    EXPECT_EQ(menu.Items()->Items(0)->Name, QStringLiteral("stale"));
    EXPECT_EQ(menu.Items()->Items(1)->Name, QStringLiteral("miSgowMark_%1_0").arg(made.back()));
    EXPECT_EQ(menu.Items()->Items(1)->Caption(), QStringLiteral("Пометка 12"));
    EXPECT_EQ(menu.Items()->Items(1)->Tag, made.back());
    EXPECT_EQ(menu.Items()->Items(11)->Name, QStringLiteral("miSgowMark_%1_0").arg(made[1]));
    FillRecentMarksMenu(&menu, true, TNotifyEvent());
    ASSERT_EQ(menu.Items()->Count(), 11);
    EXPECT_EQ(menu.Items()->Items(0)->Tag, made.back());
    // Another button's menu is not the marks'.
    TPopupMenu other(nullptr);
    SendKYTMessage(6035, 17, reinterpret_cast<LPARAM>(&other));
    EXPECT_EQ(other.Items()->Count(), 0);

    // A click hands the mark to the mark editor (the set's hook).
    std::vector<std::pair<Integer, Integer>> opened;
    TMarksDataServices::Required().OpenMarkEditor = [&](Integer aInc, Integer aArch) { opened.emplace_back(aInc, aArch); };
    menu.Items()->Clear();
    SendKYTMessage(6035, 18, reinterpret_cast<LPARAM>(&menu));
    ASSERT_EQ(menu.Items()->Count(), 11);
    menu.Items()->Items(0)->Click();
    EXPECT_EQ(opened, (std::vector<std::pair<Integer, Integer>>{{made.back(), 0}}));
    marks->SetBridge(nullptr);
}

// The classic hot bar's menu of marked contacts: level 1 at the top, 2 under "Важные", 3
// under "Пометки", a separator after each level; a folder with no contact is hidden.
TEST_F(ProgramMarksTest, MarkedContactsFillTheHotBarsMenuByTheirLevel)
{
    std::unique_ptr<THotBar> bar = CreateHotBar(nullptr, nullptr, nullptr, THotButtonEvent());
    PrepareAttentionHotMenu();
    TMenuItem *root = bar->DefHBPopupMenu()->Items();
    ASSERT_EQ(root->Count(), 2);
    EXPECT_FALSE(root->Items(0)->Visible()); // "Пометки", made first and empty
    EXPECT_FALSE(root->Items(1)->Visible());

    const std::vector<TMarkedContactItem> items = {
        {1, QStringLiteral("miOpenZUD_1002"), QStringLiteral("Петров"), 1002},
        {1, QStringLiteral("-"), QStringLiteral("-"), 0},
        {3, QStringLiteral("miOpenZUD_1003"), QStringLiteral("Сидоров"), 1003},
        {1, QStringLiteral("-"), QStringLiteral("-"), 0},
    };
    FillMarkedContactsHotMenu(*bar, items, TNotifyEvent());
    QStringList top;
    for (Integer i = 0; i < root->Count(); ++i)
        top << root->Items(i)->Name + QLatin1Char('=') + root->Items(i)->Caption();
    EXPECT_EQ(top, (QStringList{QStringLiteral("miAOFolder3=Пометки"), QStringLiteral("miAOFolder2=Важные"),
                                QStringLiteral("miOpenZUD_1002=Петров"), QStringLiteral("=-"), QStringLiteral("=-")}));
    TMenuItem *folder3 = GetMarksFolderMenuItem(3);
    ASSERT_NE(folder3, nullptr);
    ASSERT_EQ(folder3->Count(), 1);
    EXPECT_EQ(folder3->Items(0)->Name, QStringLiteral("miOpenZUD_1003"));
    EXPECT_EQ(folder3->Items(0)->Tag, 1003);
    EXPECT_EQ(folder3->Items(0)->GroupIndex(), 1);
    EXPECT_EQ(GetMarksFolderMenuItem(2)->Count(), 0);
}
