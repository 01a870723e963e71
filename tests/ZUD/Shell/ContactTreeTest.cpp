// The contacts tree and the contacts filter over a contact list of their own.
#include "ZUD/Shell/ContactTree.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "platform/ui/WindowServices.h"
#include "tests/ZUD/Shell/Data/ShellTestUtil.h"
#include "tests/support/ScopedServices.h"
#include "ZUD/Shell/ContactTreeLooks.h"
#include "ZUD/Shell/Informers.h"
#include "platform/ui/Forms.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

namespace {

using TTreeServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices,
                                                TSessionServices, TCatalogServices, TShellServices>;

struct TTreeSide
{
    TTreeSide()
    {
        Form = std::make_unique<TForm>();
        Form->SetBounds(0, 0, 260, 320);
        kyttest::UseTestFont(Form->Font(), -13);
        Tree = new TExVSTree();
        Tree->SetParent(Form.get());
        Tree->SetAlign(alClient);
        List.SetLoaded(true);
        Work = List.AddGroup(QStringLiteral("Работа"), 5000);
        Home = List.AddGroup(QStringLiteral("Дом"), 5001);
        List.sortGroups();
        Boss = Add(3001, QStringLiteral("Шеф"), Work, usOnline);
        Clerk = Add(3002, QStringLiteral("Бухгалтер"), Work, usOffline);
        Brother = Add(3003, QStringLiteral("Брат"), Home, usAway);
        View = std::make_unique<TContactTree>(&List, Tree);
        Form->Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Form->Widget()));
    }
    ~TTreeSide()
    {
        View.reset();
        Form.reset();
        ListOwner.reset();
        DoneKYTHandler();
        Log.reset();
        Services.reset();
        FreeResourceImages();
    }

    TBaseUser *Add(Cardinal aID, const QString &aName, TBaseGroup *aGroup, TUserStatus aStatus)
    {
        TBaseUser *u = List.AddUser(static_cast<Integer>(aID), aName, aGroup, QString());
        u->SetUserStatus(aStatus);
        return u;
    }
    void SetStatus(TBaseUser *aUser, TUserStatus aStatus)
    {
        aUser->SetUserStatus(aStatus);
        aUser->UpdateUserStatus();
    }
    // Row texts in display order, children indented by two spaces.
    QStringList Rows() const
    {
        QStringList rows;
        for (PVirtualNode n = Tree->GetFirst(); n; n = Tree->GetNext(n)) {
            QString text;
            Tree->OnGetText(Tree, n, 0, ttNormal, text);
            rows << QString(static_cast<int>(Tree->GetNodeLevel(n)) * 2, QLatin1Char(' ')) + text;
        }
        return rows;
    }

    std::unique_ptr<TTreeServices> Services = std::make_unique<TTreeServices>();
    std::unique_ptr<shelltest::TLogFile> Log = std::make_unique<shelltest::TLogFile>();
    std::unique_ptr<TBaseContactList> ListOwner = std::make_unique<TBaseContactList>();
    TBaseContactList &List = *ListOwner;
    std::unique_ptr<TForm> Form;
    TExVSTree *Tree = nullptr;
    std::unique_ptr<TContactTree> View;
    TBaseGroup *Work = nullptr;
    TBaseGroup *Home = nullptr;
    TBaseUser *Boss = nullptr;
    TBaseUser *Clerk = nullptr;
    TBaseUser *Brother = nullptr;
};

} // namespace

TEST(ContactTreeTest, GroupsInListOrderOnlineUsersFirstAndTheUnknownGroupOnlyWhenItHasSomeone)
{
    TTreeSide s;
    EXPECT_EQ(s.Rows(), (QStringList{"Работа", "  Шеф", "  Бухгалтер", "Дом", "  Брат"}));
    EXPECT_TRUE(s.Tree->Expanded(static_cast<PVirtualNode>(s.Work->VNode)));
    s.Work->SetExpanded(false);
    EXPECT_FALSE(s.Tree->Expanded(static_cast<PVirtualNode>(s.Work->VNode)));
    s.Work->SetExpanded(true);
    s.List.EnsureUserExsist(3009, true);
    EXPECT_EQ(s.Rows().mid(5), (QStringList{"Прочие контакты", "  3009"}));
    // Without sorting by status the names decide.
    s.List.SetAllowSortContactsByStatus(false);
    EXPECT_EQ(s.Rows().mid(0, 3), (QStringList{"Работа", "  Бухгалтер", "  Шеф"}));
    s.List.DeleteUser(3009);
    EXPECT_EQ(s.Rows().size(), 5);
    // The count column: online and all users of the group.
    QString count;
    s.Tree->OnGetText(s.Tree, static_cast<PVirtualNode>(s.Work->VNode), 1, ttNormal, count);
    EXPECT_EQ(count, QStringLiteral("(1,2)"));
}

TEST(ContactTreeTest, HiddenGroupsLeaveUsersAtTheRootButTheUnknownFolderStays)
{
    TTreeSide s;
    s.List.EnsureUserExsist(3009, true);
    s.List.SetShowGroups(false);
    EXPECT_EQ(s.Rows(), (QStringList{"Прочие контакты", "  3009", "Брат", "Шеф", "Бухгалтер"}));
    // A user dropped on a user does nothing while groups are hidden.
    EXPECT_FALSE(s.View->CanDrop(s.Boss, s.Brother));
    s.List.SetShowGroups(true);
    EXPECT_EQ(s.Rows().first(), QStringLiteral("Работа"));
}

TEST(ContactTreeTest, AnOfflineUserStaysUntilHisImageHasFadedOut)
{
    TTreeSide s;
    s.List.SetHideOfflineContacts(true);
    EXPECT_FALSE(s.Rows().contains(QStringLiteral("  Бухгалтер")));
    s.SetStatus(s.Boss, usOffline);
    ASSERT_TRUE(s.View->Animating());
    for (int tick = 1; tick < contacttreelooks::AnimateSteps - 1; ++tick) {
        s.View->AnimateTick();
        ASSERT_TRUE(s.Rows().contains(QStringLiteral("  Шеф"))) << tick;
    }
    s.View->AnimateTick();
    EXPECT_FALSE(s.Rows().contains(QStringLiteral("  Шеф")));
    EXPECT_FALSE(s.View->Animating());
    EXPECT_EQ(s.Boss->VNode, nullptr);
    // Coming back shows him at once.
    s.SetStatus(s.Boss, usOnline);
    EXPECT_TRUE(s.Rows().contains(QStringLiteral("  Шеф")));
}

TEST(ContactTreeTest, RowsShowTheGroupAndUserBackgrounds)
{
    TTreeSide s;
    s.Home->SetExtraParams(clBlack, 0x00CCEEDD, nullptr, cfsBold, 0x00DDFFEE);
    ASSERT_EQ(s.Tree->FocusedNode(), nullptr);
    ASSERT_EQ(s.Tree->HotNode(), nullptr) << s.Tree->GetNodeLevel(s.Tree->HotNode());
    const QImage shot = kyttest::RenderWidget(s.Tree->Widget());
    auto rowColor = [&](TBaseContact *aContact) {
        const TRect r = s.Tree->GetDisplayRect(static_cast<PVirtualNode>(aContact->VNode), 0, false);
        return kyttest::ColorAt(shot, r.Right - 3, (r.Top + r.Bottom) / 2);
    };
    EXPECT_EQ(rowColor(s.Work), contacttreelooks::GroupBackground);
    EXPECT_EQ(rowColor(s.Clerk), contacttreelooks::UserBackground);
    EXPECT_EQ(rowColor(s.Home), TColor(0x00CCEEDD));
    EXPECT_EQ(rowColor(s.Brother), TColor(0x00DDFFEE));
}

TEST(ContactTreeTest, RenamingInPlaceGoesThroughTheListsRules)
{
    TTreeSide s;
    s.List.EnsureUserExsist(3009, true);
    s.Tree->SetFocus();
    bool allowed = true;
    s.Tree->OnEditing(s.Tree, static_cast<PVirtualNode>(s.List.GetUnknownGroup()->VNode), 0, allowed);
    EXPECT_FALSE(allowed);
    s.View->EditContact(s.Home);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return s.Tree->IsEditing(); }, 2000));
    QWidget *editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    for (QChar ch : QStringLiteral("Семья"))
        QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !s.Tree->IsEditing(); }, 2000));
    EXPECT_EQ(s.Home->ElName(), QStringLiteral("Семья"));
    EXPECT_TRUE(s.Rows().contains(QStringLiteral("Семья")));
}

TEST(ContactTreeTest, DragAndDropInsideTheTree)
{
    TTreeSide s;
    TBaseUser *stranger = s.List.EnsureUserExsist(3009, true);
    TBaseGroup *others = s.List.GetUnknownGroup();
    struct TCase
    {
        TBaseContact *Dragged, *Target;
        bool Accepted;
    };
    const TCase cases[] = {
        {s.Boss, s.Work, false},   // his own group
        {s.Boss, s.Home, true},    {s.Boss, s.Brother, true}, {s.Boss, s.Clerk, false}, // same group
        {s.Work, s.Home, true},    {s.Work, others, false},   {others, s.Home, true},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(s.View->CanDrop(c.Dragged, c.Target), c.Accepted) << c.Dragged->ID() << " on " << c.Target->ID();
    s.View->Drop(s.Boss, s.Brother);
    EXPECT_EQ(s.Boss->Parent(), s.Home);
    s.View->Drop(s.Work, s.Home);
    EXPECT_EQ(s.List.GroupIndex(s.Work), 1);
    EXPECT_EQ(s.Rows().first(), QStringLiteral("Дом"));
    s.View->Drop(others, s.Home);
    EXPECT_EQ(stranger->Parent(), s.Home);
    EXPECT_EQ(others->VNode, nullptr); // empty now: hidden
}

TEST(ContactTreeTest, SearchSelectionStaysVisibleAndBlinkImagesShowInTheOnPhase)
{
    TTreeSide s;
    s.List.SetHideOfflineContacts(true);
    EXPECT_EQ(s.Clerk->VNode, nullptr);
    // A notification image keeps him shown and shows in the on phase only.
    TInformerImgInfo info;
    info.ImgIndex = 7;
    SendKYTMessage(RM_INFORMER_UPDATE, 3002, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(s.Clerk->BlinkIndex(), 7);
    ASSERT_NE(s.Clerk->VNode, nullptr);
    const Integer status = s.Clerk->ImageIndex();
    EXPECT_EQ(s.View->DisplayedImageIndex(s.Clerk), status);
    s.View->SetBlinkPhase(true);
    EXPECT_EQ(s.View->DisplayedImageIndex(s.Clerk), 7);
    s.View->SetBlinkPhase(false);
    SendKYTMessage(RM_INFORMER_UPDATE, 3002, reinterpret_cast<LPARAM>(EmptyInformerImgInfo()));
    EXPECT_EQ(s.Clerk->VNode, nullptr);
}

TEST(ContactTreeTest, FilterChecksUsersAndADoubleClickOnAGroupTogglesThemAll)
{
    TTreeSide s;
    auto form = std::make_unique<TForm>();
    form->SetBounds(300, 0, 240, 300);
    kyttest::UseTestFont(form->Font(), -13);
    auto *tree = new TExVSTree();
    tree->SetParent(form.get());
    tree->SetAlign(alClient);
    TContactsFilter filter(&s.List, tree);
    filter.Subscribe();
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    EXPECT_EQ(tree->RootNodeCount(), 2u); // the empty unknown group is left out
    PVirtualNode work = tree->GetFirst();
    const TRect r = tree->GetDisplayRect(work, 0, true);
    QTest::mouseDClick(tree->Widget(), Qt::LeftButton, {}, QPoint(r.Left + 4, (r.Top + r.Bottom) / 2));
    for (PVirtualNode n = tree->GetFirstChild(work); n; n = tree->GetNextSibling(n))
        EXPECT_EQ(tree->CheckState(n), csCheckedNormal);
    QTest::mouseDClick(tree->Widget(), Qt::LeftButton, {}, QPoint(r.Left + 4, (r.Top + r.Bottom) / 2));
    for (PVirtualNode n = tree->GetFirstChild(work); n; n = tree->GetNextSibling(n))
        EXPECT_EQ(tree->CheckState(n), csUncheckedNormal);
    // A change of the list refills it.
    s.List.DeleteFolder(s.Home);
    EXPECT_EQ(tree->RootNodeCount(), 1u);
    // Signing out empties it with the list.
    s.List.ClearContactList();
    EXPECT_EQ(tree->RootNodeCount(), 0u);
    EXPECT_EQ(s.Tree->RootNodeCount(), 0u);
    filter.Refill(false);
    EXPECT_EQ(tree->RootNodeCount(), 0u);
    filter.UnSubscribe();
    EXPECT_EQ(tree->RootNodeCount(), 0u);
}
