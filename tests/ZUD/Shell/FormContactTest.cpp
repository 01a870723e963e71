// The contacts window over a contact list of its own: the list's contacts, a newcomer in
// the unknown-contacts group and a status change reach the tree and the screen.
#include "ZUD/Shell/FormContact.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "platform/ui/Menus.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/Tree/ExVSTree.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Shell/ContactTree.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/UIServices/BaseForm.h"
#include "ZUD/UIServices/FormScaling.h"
#include "platform/ui/FormTaskBar.h"
#include "platform/ui/WindowServices.h"
#include "tests/ZUD/Shell/Data/ShellTestUtil.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using TFormContactServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices,
                                                       TSessionServices, TCatalogServices, TShellServices>;

// A filled contact list and a window that are not yet joined. A test joins them with InitForm, so
// it can also look at the window before it has a list.
struct TFormContactSide
{
    TFormContactSide()
    {
        List->SetLoaded(true);
        Work = List->AddGroup(QStringLiteral("Работа"), 5000);
        List->sortGroups();
        // One contact starts online and the other offline, so that bringing 3002 online later is a
        // real change. The rows are expected as "Шеф", then "Бухгалтер", which is not the
        // alphabetical order.
        List->AddUser(3001, QStringLiteral("Шеф"), Work, QString())->SetUserStatus(usOnline);
        List->AddUser(3002, QStringLiteral("Бухгалтер"), Work, QString())->SetUserStatus(usOffline);
        Form = std::make_unique<TFormContact>();
        kyttest::UseTestFont(Form->Font(), -13);
    }
    // Written out because two calls have to fall between and after the members: DoneKYTHandler
    // once the window and the list are gone but while the log and services still exist, and
    // FreeResourceImages after the services. The window goes first, as it refers to the list.
    ~TFormContactSide()
    {
        Form.reset();
        List.reset();
        DoneKYTHandler();
        Log.reset();
        Services.reset();
        FreeResourceImages();
    }
    // The rows as the tree would show them, read through its text handler for column 0. Two spaces
    // stand for each level, so a contact under a group starts with two.
    QStringList Rows() const
    {
        QStringList rows;
        TExVSTree *tree = Form->Tree();
        for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n)) {
            QString text;
            tree->OnGetText(tree, n, 0, ttNormal, text);
            rows << QString(static_cast<int>(tree->GetNodeLevel(n)) * 2, QLatin1Char(' ')) + text;
        }
        return rows;
    }
    // Renders the tree as it is at this moment. Two shots compare by their pixels, so a difference
    // means that something was painted differently.
    QImage Shot() const { return Form->Tree()->Widget()->grab().toImage(); }

    // Members are made in the order they are declared, so the services exist before the log and
    // the list. Form stays empty until the constructor has filled the list.
    std::unique_ptr<TFormContactServices> Services = std::make_unique<TFormContactServices>();
    std::unique_ptr<shelltest::TLogFile> Log = std::make_unique<shelltest::TLogFile>();
    std::unique_ptr<TBaseContactList> List = std::make_unique<TBaseContactList>();
    std::unique_ptr<TFormContact> Form;
    // Points to the group AddGroup returned for List. It is not deleted here and must not be used
    // once List is gone.
    TBaseGroup *Work = nullptr;
};

} // namespace

TEST(FormContactTest, ShowsTheListItIsGivenAndFollowsItsChanges)
{
    TFormContactSide s;
    EXPECT_EQ(s.Form->FContactList, nullptr);
    EXPECT_TRUE(s.Rows().isEmpty());
    s.Form->InitForm(s.List.get());
    EXPECT_EQ(s.Form->FContactList, s.List.get());
    // The list refers back to the window's view. The changes below are made on the list alone, and
    // the tree is expected to follow.
    EXPECT_EQ(s.List->View(), s.Form->View());
    s.Form->SetVisibility(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s.Form->Widget()));
    EXPECT_TRUE(s.Form->Visibility());
    EXPECT_EQ(s.Rows(), (QStringList{"Работа", "  Шеф", "  Бухгалтер"}));
    // Taken once the window is exposed, with the two contacts in their first state, as the picture
    // to compare the later ones with.
    const QImage before = s.Shot();

    // Someone not in the list writes: he arrives in the unknown-contacts group.
    s.List->EnsureUserExsist(3009, true);
    // Checked without a wait: the newcomer must be in the tree when the call returns. His group
    // appears along with him, and his number serves as his name.
    EXPECT_EQ(s.Rows(), (QStringList{"Работа", "  Шеф", "  Бухгалтер", "Прочие контакты", "  3009"}));
    // The accountant comes online: his row's picture changes (it fades in).
    TBaseUser *clerk = s.List->GetUserByID(3002);
    // Must be read before the status changes, since the picture follows the status.
    const Integer offlineImage = clerk->ImageIndex();
    clerk->SetUserStatus(usOnline);
    clerk->UpdateUserStatus();
    EXPECT_NE(clerk->ImageIndex(), offlineImage);
    // Asked straight after the change, with no events processed between, so the fade cannot have
    // run to its end yet.
    EXPECT_TRUE(s.Form->View()->Animating());
    // The new rows are painted: the picture of the tree changed.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return s.Shot() != before; }));

    s.Form->SetVisibility(false);
    EXPECT_FALSE(s.Form->Visibility());
}

TEST(FormContactTest, LeavesTheListWhenItGoesOrTakesAnother)
{
    TFormContactSide s;
    s.Form->InitForm(s.List.get());
    auto other = std::make_unique<TBaseContactList>();
    // A second InitForm moves the window to another list. The first list must let go of the view,
    // or its changes would still reach a window that now shows something else.
    s.Form->InitForm(other.get());
    EXPECT_EQ(s.List->View(), nullptr);
    EXPECT_EQ(other->View(), s.Form->View());
    // The window ends while its list lives on, so the list must be left with a null view and not
    // with a pointer to a destroyed one.
    s.Form.reset();
    EXPECT_EQ(other->View(), nullptr);
    // The list goes on without a window.
    other->SetLoaded(true);
    // Adding a contact is what would have reached the view, so this shows that the list can work
    // with none.
    EXPECT_NE(other->EnsureUserExsist(3009, true), nullptr);
}

// A name too long for its row ends in "..." only while the list asks for it; otherwise the
// row gets the whole name, which the cell's edge cuts.
TEST(FormContactTest, LongNamesEndInAnEllipsisOnlyWhenAskedFor)
{
    TFormContactSide s;
    s.Form->InitForm(s.List.get());
    TExVSTree *tree = s.Form->Tree();
    // The handler is called directly below, and calling an empty one would end the test badly, so
    // its presence is asserted first.
    ASSERT_TRUE(tree->OnShortenString);
    // Only lends the handler a canvas; nothing drawn on it is looked at.
    TBitmap bitmap;
    bitmap.SetSize(10, 10);
    const QString name = QStringLiteral("Константинопольский Константин Константинович");
    for (const bool ellipsis : {false, true}) {
        SCOPED_TRACE(ellipsis);
        s.List->SetShowElipsis(ellipsis);
        QString shown;
        bool done = false;
        tree->OnShortenString(tree, bitmap.Canvas(), nullptr, 0, name, 40, shown, done);
        // done tells the tree that the handler has supplied the text itself. With the ellipsis
        // off, done is true and shown is the whole name, although the width given is only 40. With
        // it on, done stays false and shown stays empty, which leaves the shortening to the tree.
        EXPECT_EQ(done, !ellipsis);
        EXPECT_EQ(shown, ellipsis ? QString() : name);
    }
}

TEST(FormContactTest, IsABaseFormInTheTaskBarWhoseTreeFollowsItsDensity)
{
    TFormContactSide s;
    auto *base = dynamic_cast<TBaseForm *>(s.Form.get());
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->BaseFormOptions(), TBaseFormOptions(0));
    // The flags also carry hints such as stay-on-top, so the mask keeps just the window type for
    // the comparison with Qt::Window. It is a lambda because the flags are read again after the
    // window is shown.
    const auto windowType = [&] { return s.Form->Widget()->windowFlags() & Qt::WindowType_Mask; };
    EXPECT_TRUE(FormTaskBarButton(s.Form.get()));
    EXPECT_EQ(windowType(), Qt::Window);
    // Showing it sets its stay-on-top state again; it keeps its task-bar entry.
    s.Form->FIsTopMost = true;
    s.Form->InitForm(s.List.get());
    s.Form->SetVisibility(true);
    EXPECT_EQ(windowType(), Qt::Window);
    EXPECT_TRUE(s.Form->Widget()->windowFlags() & Qt::WindowStaysOnTopHint);

    // Moved to a screen at 144 dpi: the tree's columns, its limits and the spacing the
    // tree's own scaling leaves alone grow by half.
    TExVSTree *tree = s.Form->Tree();
    TVirtualTreeColumn *state = tree->Header().Columns().Items(1);
    // The scaled figures below hold only from these starting values: 52 * 144 / 96 = 78, and 3 *
    // 144 / 96 = 4.5, which is rounded up to 5.
    ASSERT_EQ(state->Width(), 52);
    ASSERT_EQ(state->Spacing, 3);
    // The margin and the header height have no fixed figure here, so they are noted before scaling
    // and their expected values are worked out from them.
    const Integer margin = tree->Margin();
    const Integer header = tree->Header().Height();
    // Two limits are set and two are left at zero. Scaling must turn 50 into 75 and 120 into 180,
    // and keep the zeros at zero.
    SetControlConstraints(tree, TConstraintsRec{0, 0, 50, 120});
    base->ScaleForPPI(144);
    EXPECT_EQ(base->Scaler().getCurrentDPI(), 144);
    EXPECT_EQ(state->Width(), 78);
    EXPECT_EQ(state->Spacing, 5);
    EXPECT_EQ(tree->Margin(), MulDiv(margin, 144, 96));
    EXPECT_EQ(tree->Header().Height(), MulDiv(header, 144, 96));
    EXPECT_EQ(GetControlConstraints(tree), (TConstraintsRec{0, 0, 75, 180}));
}

// The status menu offers the presences with their pictures; the status button it drops from
// shows the own presence.
TEST(FormContactTest, TheStatusMenuOffersThePresencesWithTheirPictures)
{
    // A semicolon joins several picture names, the human figure first and the additions after it.
    // Do-not-disturb alone adds SVG_ADD_DND_0, but together with away or not-available it adds
    // SVG_ADD_DND_1 after that state's own picture. Combined with offline it adds nothing.
    const struct {
        TUserStatus Status;
        const char *Picture;
    } pictures[] = {
        {usWantAsk, "SVG_HUMAN_UNK"},
        {usOnline, "SVG_HUMAN_ONLINE"},
        {usOffline, "SVG_HUMAN_OFFLINE"},
        {usAway, "SVG_HUMAN_ONLINE;SVG_ADD_AWAY"},
        {usNA, "SVG_HUMAN_ONLINE;SVG_ADD_NA"},
        {usDnd, "SVG_HUMAN_ONLINE;SVG_ADD_DND_0"},
        {usDndAway, "SVG_HUMAN_ONLINE;SVG_ADD_AWAY;SVG_ADD_DND_1"},
        {usDndNA, "SVG_HUMAN_ONLINE;SVG_ADD_NA;SVG_ADD_DND_1"},
        {usDndOffline, "SVG_HUMAN_OFFLINE"},
        {usDeletedFromStatus, "SVG_HUMAN_UNK"},
    };
    for (const auto &p : pictures)
        EXPECT_EQ(ContactsStatusImageName(p.Status), QLatin1String(p.Picture)) << int(p.Status);

    TFormContactSide side;
    TPopupMenu *menu = side.Form->PopupMenuStatus;
    ASSERT_NE(menu, nullptr);
    // The place in this table is the item's index in the menu, so the order counts. NGoNotA is
    // hidden but still takes its place, and NGoOffAll uses the picture of usWantAsk.
    const struct {
        const char *Name;
        const char16_t *Caption;
        bool Visible;
        TUserStatus Status;
    } items[] = {
        {"NGoOnline", u"В Сети", true, usOnline},     {"NGoOffline", u"Не в сети", true, usOffline},
        {"NGoAway", u"Отошел", true, usAway},         {"NGoNotA", u"Отошел надолго", false, usNA},
        {"NGoDnd", u"Не беспокоить", true, usDnd},    {"NGoOffAll", u"Не в сети везде", true, usWantAsk},
    };
    // Two more entries follow the six presences, eight in all. The last of them, at index 7, is
    // checked by name after the loop.
    ASSERT_EQ(menu->Items()->Count(), static_cast<Integer>(std::size(items)) + 2);
    for (size_t i = 0; i < std::size(items); ++i) {
        TMenuItem *item = menu->Items()->Items(static_cast<Integer>(i));
        EXPECT_EQ(item->Name, QLatin1String(items[i].Name));
        EXPECT_EQ(item->Caption(), QString::fromUtf16(items[i].Caption));
        EXPECT_EQ(item->Visible(), items[i].Visible) << items[i].Name;
        EXPECT_EQ(item->ImageIndex(), GetResourceImageIndex(ContactsStatusImageName(items[i].Status), 0, 16)) << items[i].Name;
        // The comparison above would also hold if both sides gave the same zero or negative index,
        // so this demands a positive one.
        EXPECT_GT(item->ImageIndex(), 0) << items[i].Name;
    }
    EXPECT_EQ(menu->Items()->Items(static_cast<Integer>(std::size(items)) + 1)->Name, QStringLiteral("miMyLiveMsgSt"));

    // Without the signed-in user's element the button shows him offline.
    TWTSpeedButton button(side.Form.get());
    side.Form->FSBStatusMDarvo = &button;
    // Called directly, so the button is up to date on return and can be checked without a wait.
    side.Form->OnUserInfoStatusChanged();
    EXPECT_EQ(button.ImageIndex(), GetResourceImageIndex(ContactsStatusImageName(usOffline), 0, 16));
    EXPECT_EQ(button.Hint, GetUserStatusText(usOffline, false));
    side.Form->FSBStatusMDarvo = nullptr;
}
