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

// Drives a contacts tree through a live contact list and reads back what it shows. TTreeSide
// builds the list first, then the view over it, and shows the form, so the mouse, editing and
// painting tests meet a real window. A test changes the list, a user or the view and then compares
// Rows, the nodes kept in VNode, or colours from a rendered image. Each test makes its own
// TTreeSide, so no state passes from one to the next. Control enters through list calls, view
// calls, bus messages or simulated input.
struct TTreeSide
{
    // Groups and users are in the list before the view is made, so the view starts from a filled
    // list. The wait for exposure comes last because later tests click at display coordinates.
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
        // The statuses are picked to tell the sort orders apart: by name Бухгалтер comes before
        // Шеф, by status the online Шеф comes first.
        Boss = Add(3001, QStringLiteral("Шеф"), Work, usOnline);
        Clerk = Add(3002, QStringLiteral("Бухгалтер"), Work, usOffline);
        Brother = Add(3003, QStringLiteral("Брат"), Home, usAway);
        View = std::make_unique<TContactTree>(&List, Tree);
        Form->Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Form->Widget()));
    }
    // The resets follow the order the members would be destroyed in anyway. They are written out
    // so that DoneKYTHandler can run after the list is gone but before the log and the services
    // go, and so that the resource images are freed last.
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

    // Sets the status without calling UpdateUserStatus. That is enough here because the callers
    // add users while no view exists; a change under a live view goes through SetStatus.
    TBaseUser *Add(Cardinal aID, const QString &aName, TBaseGroup *aGroup, TUserStatus aStatus)
    {
        TBaseUser *u = List.AddUser(static_cast<Integer>(aID), aName, aGroup, QString());
        u->SetUserStatus(aStatus);
        return u;
    }
    // Changes the status and then calls UpdateUserStatus, the pair the tests use when the tree has
    // to follow a change.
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
            // Asks the tree's own text event for column 0, so the result is what the view supplies
            // and does not depend on painting. Level 0 gets no indent and level 1 gets two spaces,
            // as in "Работа" and "  Шеф".
            Tree->OnGetText(Tree, n, 0, ttNormal, text);
            rows << QString(static_cast<int>(Tree->GetNodeLevel(n)) * 2, QLatin1Char(' ')) + text;
        }
        return rows;
    }

    // Declared first so that the services exist before the log, the list and the controls are
    // built.
    std::unique_ptr<TTreeServices> Services = std::make_unique<TTreeServices>();
    std::unique_ptr<shelltest::TLogFile> Log = std::make_unique<shelltest::TLogFile>();
    std::unique_ptr<TBaseContactList> ListOwner = std::make_unique<TBaseContactList>();
    // Bound to the object in ListOwner, which therefore has to be declared above it. The reference
    // is dead once the destructor has reset ListOwner.
    TBaseContactList &List = *ListOwner;
    std::unique_ptr<TForm> Form;
    // A plain pointer: the tree is parented to Form, and nothing here deletes it separately.
    TExVSTree *Tree = nullptr;
    std::unique_ptr<TContactTree> View;
    TBaseGroup *Work = nullptr;
    TBaseGroup *Home = nullptr;
    TBaseUser *Boss = nullptr;
    TBaseUser *Clerk = nullptr;
    TBaseUser *Brother = nullptr;
};

} // namespace

// The expected rows show that groups do not go by name, since Работа stands before Дом, while the
// users inside a group go by status first.
TEST(ContactTreeTest, GroupsInListOrderOnlineUsersFirstAndTheUnknownGroupOnlyWhenItHasSomeone)
{
    TTreeSide s;
    EXPECT_EQ(s.Rows(), (QStringList{"Работа", "  Шеф", "  Бухгалтер", "Дом", "  Брат"}));
    EXPECT_TRUE(s.Tree->Expanded(static_cast<PVirtualNode>(s.Work->VNode)));
    // The group is closed and opened through the list's object, and the tree node has to follow
    // both times.
    s.Work->SetExpanded(false);
    EXPECT_FALSE(s.Tree->Expanded(static_cast<PVirtualNode>(s.Work->VNode)));
    s.Work->SetExpanded(true);
    // A user known only by id lands in the unknown group and is shown by that id. The five rows
    // checked before come first, so mid(5) leaves just the new folder and its user.
    s.List.EnsureUserExsist(3009, true);
    EXPECT_EQ(s.Rows().mid(5), (QStringList{"Прочие контакты", "  3009"}));
    // Without sorting by status the names decide.
    s.List.SetAllowSortContactsByStatus(false);
    EXPECT_EQ(s.Rows().mid(0, 3), (QStringList{"Работа", "  Бухгалтер", "  Шеф"}));
    // Removing the only unknown user takes the folder row away with him, so seven rows become
    // five.
    s.List.DeleteUser(3009);
    EXPECT_EQ(s.Rows().size(), 5);
    // The count column: online and all users of the group.
    QString count;
    s.Tree->OnGetText(s.Tree, static_cast<PVirtualNode>(s.Work->VNode), 1, ttNormal, count);
    EXPECT_EQ(count, QStringLiteral("(1,2)"));
}

// Covers a large closed group in three stages: no child nodes while closed, child nodes counted on
// opening, and the nodes tied to users once the rows are walked.
TEST(ContactTreeTest, ACollapsedGroupMakesItsRowsWhenOpenedInTheUsualOrder)
{
    TTreeSide s;
    // The first view goes away so that the new one meets the big group already filled and closed.
    s.View.reset();
    TBaseGroup *big = s.List.AddGroup(QStringLiteral("Склад"), 5002);
    s.List.sortGroups();
    big->SetExpanded(false);
    std::vector<TBaseUser *> users;
    for (int i = 0; i < 150; ++i) {
        const QString first = i % 3 == 0 ? QStringLiteral("яков") : i % 3 == 1 ? QStringLiteral("Антон") : QStringLiteral("борис");
        // Numbers fall while ids rise, so creation order cannot pass for name order: i = 0 gives
        // "яков 149", i = 1 "Антон 148", i = 2 "борис 147". The number also makes each name
        // unique.
        const QString name = first + QStringLiteral(" %1").arg(149 - i, 3, 10, QLatin1Char('0'));
        users.push_back(s.Add(static_cast<Cardinal>(4000 + i), name, big, i % 4 == 0 ? usOnline : usOffline));
    }
    s.View = std::make_unique<TContactTree>(&s.List, s.Tree);
    auto *node = static_cast<PVirtualNode>(big->VNode);
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(s.Tree->Expanded(node));
    // The node offers to be opened although it has no child nodes yet, and its users have no
    // VNode. Code that reads VNode has to allow for null here.
    EXPECT_TRUE(s.Tree->HasChildren(node));
    EXPECT_EQ(s.Tree->ChildCount(node), 0u);
    EXPECT_EQ(users.front()->VNode, nullptr);
    // Changes while the group is closed count when it opens.
    s.SetStatus(users[1], usOnline);
    s.SetStatus(users[4], usOffline);
    s.List.DeleteUser(4002);
    // Keeps the test's vector in step with the list; from here on index 2 is user 4003.
    users.erase(users.begin() + 2);

    // Online users first, then by name whatever the case.
    std::vector<TBaseUser *> order = users;
    // Works out the expected order apart from the view. Names are unique, so the comparison leaves
    // no ties.
    std::stable_sort(order.begin(), order.end(), [](const TBaseUser *a, const TBaseUser *b) {
        if (a->IsOnline() != b->IsOnline())
            return a->IsOnline();
        return a->ElName().compare(b->ElName(), Qt::CaseInsensitive) < 0;
    });
    QStringList expected{QStringLiteral("Склад")};
    for (const TBaseUser *u : order)
        expected << QStringLiteral("  ") + u->ElName();

    // A click on the folder picture opens it.
    const TRect text = s.Tree->GetDisplayRect(node, 0, true);
    // The text rectangle starts to the right of the picture, so the click goes back by half the
    // picture plus 2 units, scaled from 96 dpi. At 144 dpi the distance is one and a half times as
    // long.
    const int iconX = text.Left - MulDiv(2 + contacttreelooks::ImageSize / 2, s.Tree->CurrentPPI(), 96);
    QTest::mouseClick(s.Tree->Widget(), Qt::LeftButton, {}, QPoint(iconX, (text.Top + text.Bottom) / 2));
    ASSERT_TRUE(s.Tree->Expanded(node));
    EXPECT_TRUE(big->Expanded());
    EXPECT_EQ(s.Tree->ChildCount(node), users.size());
    // Counted but not filled in yet: a change now still lands on the right rows.
    ASSERT_EQ(users[2]->ID(), 4003);
    ASSERT_TRUE(expected.removeOne(QStringLiteral("  ") + users[2]->ElName()));
    s.List.DeleteUser(4003);
    users.erase(users.begin() + 2);
    const QStringList rows = s.Rows();
    // The slice starts at the group's own row and holds it plus 148 users. Joining both sides into
    // one string makes a mismatch readable in the test output.
    EXPECT_EQ(rows.mid(rows.indexOf(QStringLiteral("Склад")), expected.size()).join(u'|').toStdString(),
              expected.join(u'|').toStdString());
    // Walking the rows has filled the nodes in, so each remaining user now has one.
    for (const TBaseUser *u : users)
        ASSERT_NE(u->VNode, nullptr) << u->ID();
    // Painted, the first rows show their names.
    kyttest::RenderWidget(s.Tree->Widget());
    EXPECT_EQ(s.Tree->ChildCount(node), users.size());
}

TEST(ContactTreeTest, HiddenGroupsLeaveUsersAtTheRootButTheUnknownFolderStays)
{
    TTreeSide s;
    s.List.EnsureUserExsist(3009, true);
    s.List.SetShowGroups(false);
    // Брат is away and still stands before the online Шеф, so away counts as online and the name
    // decides between them. The offline Бухгалтер comes last.
    EXPECT_EQ(s.Rows(), (QStringList{"Прочие контакты", "  3009", "Брат", "Шеф", "Бухгалтер"}));
    // A user dropped on a user does nothing while groups are hidden.
    EXPECT_FALSE(s.View->CanDrop(s.Boss, s.Brother));
    s.List.SetShowGroups(true);
    EXPECT_EQ(s.Rows().first(), QStringLiteral("Работа"));
}

// Hiding takes two paths: a user already offline when the option is switched on goes at once,
// while one who goes offline under it stays for the fade.
TEST(ContactTreeTest, AnOfflineUserStaysUntilHisImageHasFadedOut)
{
    TTreeSide s;
    s.List.SetHideOfflineContacts(true);
    EXPECT_FALSE(s.Rows().contains(QStringLiteral("  Бухгалтер")));
    s.SetStatus(s.Boss, usOffline);
    ASSERT_TRUE(s.View->Animating());
    // The loop and the single tick after it make AnimateSteps - 1 ticks together, and the row goes
    // on the last of them. With 5 steps, ticks 1 to 3 would keep it and tick 4 would remove it.
    for (int tick = 1; tick < contacttreelooks::AnimateSteps - 1; ++tick) {
        s.View->AnimateTick();
        ASSERT_TRUE(s.Rows().contains(QStringLiteral("  Шеф"))) << tick;
    }
    s.View->AnimateTick();
    EXPECT_FALSE(s.Rows().contains(QStringLiteral("  Шеф")));
    EXPECT_FALSE(s.View->Animating());
    // The user must not keep a pointer to the node that was removed.
    EXPECT_EQ(s.Boss->VNode, nullptr);
    // Coming back shows him at once.
    s.SetStatus(s.Boss, usOnline);
    EXPECT_TRUE(s.Rows().contains(QStringLiteral("  Шеф")));
}

TEST(ContactTreeTest, RowsShowTheGroupAndUserBackgrounds)
{
    TTreeSide s;
    // The second argument turns up as the background of the group's row and the last one as that
    // of its users' rows.
    s.Home->SetExtraParams(clBlack, 0x00CCEEDD, nullptr, cfsBold, 0x00DDFFEE);
    // A focused or hot row could be painted in another colour, so the test first rules both out.
    ASSERT_EQ(s.Tree->FocusedNode(), nullptr);
    ASSERT_EQ(s.Tree->HotNode(), nullptr) << s.Tree->GetNodeLevel(s.Tree->HotNode());
    const QImage shot = kyttest::RenderWidget(s.Tree->Widget());
    auto rowColor = [&](TBaseContact *aContact) {
        const TRect r = s.Tree->GetDisplayRect(static_cast<PVirtualNode>(aContact->VNode), 0, false);
        // Samples near the right edge at mid height, away from the picture and the text.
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
    // Permission goes in as true, so the false that comes back was set by the view: the unknown
    // group cannot be renamed.
    s.Tree->OnEditing(s.Tree, static_cast<PVirtualNode>(s.List.GetUnknownGroup()->VNode), 0, allowed);
    EXPECT_FALSE(allowed);
    s.View->EditContact(s.Home);
    // The editor may open after the call returns, so the test waits up to two seconds before it
    // takes the focused widget as the editor.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return s.Tree->IsEditing(); }, 2000));
    QWidget *editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    // Selects the old name so that the typed one replaces it and is not added to it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    // Qt has no key codes for Cyrillic letters, so each one is sent as an unknown key that carries
    // its text.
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
    // A user may go to another group, named either by its row or by a member's row. A group may be
    // dropped on another group but not on the unknown one, though the unknown one itself may be
    // dragged.
    const TCase cases[] = {
        {s.Boss, s.Work, false},   // his own group
        {s.Boss, s.Home, true},    {s.Boss, s.Brother, true}, {s.Boss, s.Clerk, false}, // same group
        {s.Work, s.Home, true},    {s.Work, others, false},   {others, s.Home, true},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(s.View->CanDrop(c.Dragged, c.Target), c.Accepted) << c.Dragged->ID() << " on " << c.Target->ID();
    // Dropping on a user means dropping into that user's group.
    s.View->Drop(s.Boss, s.Brother);
    EXPECT_EQ(s.Boss->Parent(), s.Home);
    // Dropping an ordinary group changes the order only: Работа moves from index 0 to 1.
    s.View->Drop(s.Work, s.Home);
    EXPECT_EQ(s.List.GroupIndex(s.Work), 1);
    EXPECT_EQ(s.Rows().first(), QStringLiteral("Дом"));
    // Dropping the unknown group moves its users into the target instead of moving the group.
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
    // The message carries the user's id and a pointer to a local structure. The next lines already
    // rely on its effect, so it has to be handled before the call returns.
    SendKYTMessage(RM_INFORMER_UPDATE, 3002, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(s.Clerk->BlinkIndex(), 7);
    ASSERT_NE(s.Clerk->VNode, nullptr);
    const Integer status = s.Clerk->ImageIndex();
    EXPECT_EQ(s.View->DisplayedImageIndex(s.Clerk), status);
    s.View->SetBlinkPhase(true);
    EXPECT_EQ(s.View->DisplayedImageIndex(s.Clerk), 7);
    s.View->SetBlinkPhase(false);
    // The empty info withdraws the image. With it goes the reason to show an offline user, and the
    // row disappears without a fade.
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
    // Declared after the form, so it is destroyed before the form and the tree it fills.
    TBaseContactsFilter filter(&s.List, tree);
    // From here the filter follows the list by itself; the deletions below reach it without a
    // direct call.
    filter.Subscribe();
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    EXPECT_EQ(tree->RootNodeCount(), 2u); // the empty unknown group is left out
    PVirtualNode work = tree->GetFirst();
    const TRect r = tree->GetDisplayRect(work, 0, true);
    // The click lands 4 pixels inside the group's text. The first double click checks all its
    // users and the second clears them.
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
    // A refill from the emptied list must add nothing, and neither must unsubscribing afterwards.
    filter.Refill(false);
    EXPECT_EQ(tree->RootNodeCount(), 0u);
    filter.UnSubscribe();
    EXPECT_EQ(tree->RootNodeCount(), 0u);
}

TEST(ContactTreeTest, ATypingUserShowsTheTypingImageOnlyWhileOnline)
{
    TTreeSide s;
    const Integer onlineImage = s.View->UserImageIndex(s.Boss);
    const Integer offlineImage = s.View->UserImageIndex(s.Clerk);
    ASSERT_GE(onlineImage, 0);
    ASSERT_GE(offlineImage, 0);
    // The three images have to differ, otherwise the later comparisons would prove nothing.
    ASSERT_NE(onlineImage, offlineImage);
    s.Boss->SetIsTyping(true);
    s.Clerk->SetIsTyping(true);
    const Integer typingImage = s.View->UserImageIndex(s.Boss);
    EXPECT_GE(typingImage, 0);
    EXPECT_NE(typingImage, onlineImage);
    EXPECT_NE(typingImage, offlineImage);
    // Typing counts only for a user who is online.
    EXPECT_EQ(s.View->UserImageIndex(s.Clerk), offlineImage);
    // The typing flag was set while he was offline and was kept, so coming online is enough to
    // bring up the typing image.
    s.SetStatus(s.Clerk, usOnline);
    EXPECT_EQ(s.View->UserImageIndex(s.Clerk), typingImage);
    EXPECT_EQ(s.Clerk->ImageIndex(), typingImage);
    s.Boss->SetIsTyping(false);
    EXPECT_EQ(s.View->UserImageIndex(s.Boss), onlineImage);
}
