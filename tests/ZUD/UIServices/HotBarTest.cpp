// The hot bar on a plain form: its seven buttons with their pictures, hints and menus, the
// layout of the strip, clicks and the shared menu reaching the owner's handler, the notice
// line, and the helpers by id.
#include "ZUD/UIServices/HotBar.h"

#include "SDK/Controls/BrdPanel.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Forms.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Builds a form with the strip along the bottom and the tree panel filling the rest, makes the bar
// on the strip and records each event the bar sends to its owner. The handler keeps a pointer to
// the fixture, so the fixture must stay where it was created.
struct THotBarFixture
{
    // Declared first and so destroyed last: the form, the menu and the bar are all gone before the
    // services are taken down.
    kyttest::TScopedServices<TSDKServices, TSessionServices, TCatalogServices, TUIServicesSet> Services;
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TBrdPanel *Tree = nullptr;
    TPanel *Strip = nullptr;
    std::unique_ptr<TExPopupMenu> MainMenu = std::make_unique<TExPopupMenu>();
    // Declared after the form and the main menu, so the bar is destroyed while both still exist.
    std::unique_ptr<THotBar> Bar;
    // Events pile up from the making of the bar onwards and are not cleared, so the counts in the
    // tests are totals.
    std::vector<std::pair<THotButtons, THotEventType>> Events;
    // What the owner puts into the shared menu when it opens.
    QString FillCaption = QStringLiteral("Задача от Петровой");

    // The width decides where the phone button can go: 300 leaves the middle of the strip free,
    // 150 does not.
    explicit THotBarFixture(Integer aWidth = 300)
    {
        Form->SetBounds(0, 0, aWidth, 200);
        kyttest::UseTestFont(Form->Font(), -12);
        Tree = new TBrdPanel();
        Tree->SetParent(Form.get());
        Tree->SetAlign(alClient);
        Strip = new TPanel();
        Strip->SetParent(Form.get());
        Strip->SetBevelOuter(bvNone);
        Strip->SetHeight(26);
        Strip->SetAlign(alBottom);
        auto *item = new TMenuItem(MainMenu.get());
        item->SetCaption(QStringLiteral("Выход"));
        MainMenu->Items()->Add(item);
        // The bar calls this handler while it is still being made, when Bar is not yet assigned.
        // Update requests are therefore only recorded, and Bar is used for hetOnPopup alone, which
        // comes later with a click.
        Bar = CreateHotBar(Strip, Tree, MainMenu.get(), THotButtonEvent([this](TComponent *aSender, THotEventType aType) {
            auto *info = dynamic_cast<THotButtonInfo *>(aSender);
            // A sender that is not a hot button is recorded as hbUnknown, so its event is kept
            // without being counted for a real button.
            Events.emplace_back(info ? info->ID() : hbUnknown, aType);
            if (aType == hetOnPopup)
                Bar->AddMenuItem(QStringLiteral("miTask"), FillCaption, -1, TNotifyEvent(), nullptr, -1);
        }));
    }
    // Shows the form and waits until it is active, since clicks and popups need a live window. A
    // failure is reported but does not stop the test at this point.
    void Show()
    {
        Form->Show();
        if (!QTest::qWaitForWindowActive(Form->Widget()))
            ADD_FAILURE() << "the form did not become active";
    }
    TControl *Button(THotButtons aID) { return Bar->GetButtonByID(aID)->Control(); }
    // A click in the middle of a control, given to the window it is drawn in.
    static void Click(TControl *aControl, Qt::MouseButton aButton)
    {
        // Left and Top are relative to the parent, so the point needs no conversion: a button at
        // 40 that is 20 wide is clicked at x = 50.
        QTest::mouseClick(aControl->Parent()->Widget(), aButton, {},
                          QPoint(aControl->Left() + aControl->Width() / 2, aControl->Top() + aControl->Height() / 2));
    }
    void Click(THotButtons aID, Qt::MouseButton aButton) { Click(Button(aID), aButton); }
    // Both the id and the type have to match, so a popup on a button does not count as its click.
    Integer Count(THotButtons aID, THotEventType aType) const
    {
        return static_cast<Integer>(std::count(Events.begin(), Events.end(), std::make_pair(aID, aType)));
    }
};

} // namespace

TEST(HotBarTest, SevenButtonsInTheirOrderWithPicturesHintsAndMenus)
{
    THotBarFixture f;
    // The helpers by id get no bar passed to them, so the bar found through HotBar() has to be the
    // one the fixture made.
    ASSERT_EQ(HotBar(), f.Bar.get());
    const THotButtons order[] = {hbMyNotices, hbBoard, hbMyPubFolder, hbTasks, hbPhone, hbAttentionOn, hbMainMenu};
    // The loop below asks for indexes 0 to 6, so a different count ends the test here.
    ASSERT_EQ(f.Bar->Count(), 7);
    for (Integer i = 0; i < 7; ++i) {
        EXPECT_EQ(f.Bar->GetButtonByIndex(i)->ID(), order[i]) << i;
        // Each asked its owner for its state once, as it was made.
        EXPECT_EQ(f.Count(order[i], hetUpdateInfo), 1) << i;
    }
    struct TCase
    {
        THotButtons ID;
        QString Hint;
        Integer Image;
        bool Visible;
        bool Animated;
        TPopupMenu *Popup;
    };
    // The rows are looked up by id and need not follow the order on the bar. The picture indexes
    // come from the same resource lookup the test expects of the buttons, so no fixed numbers are
    // written down. The phone is the one button that starts hidden and without a menu; the main
    // menu button has the menu given by the owner, and the others share the menu of the bar.
    const TCase cases[] = {
        {hbAttentionOn, QStringLiteral("Нет событий с пометками"), GetResourceImageIndex(QStringLiteral("DARVO_HOTBAR"), 5, 20),
         true, false, f.Bar->DefHBPopupMenu()},
        {hbTasks, QStringLiteral("Открыть задачи"), GetResourceImageIndex(QStringLiteral("MINITASK"), -1, 20), true, false,
         f.Bar->DefHBPopupMenu()},
        {hbBoard, QStringLiteral("Открыть ленты"), GetResourceImageIndex(QStringLiteral("DARVO_FORUM_INDICATIONS_LARGE"), 0, 20),
         true, false, f.Bar->DefHBPopupMenu()},
        {hbMyPubFolder, QStringLiteral("Открыть мои файлы"), GetResourceImageIndex(QStringLiteral("DARVO_HOTBAR"), 2, 20), true,
         true, f.Bar->DefHBPopupMenu()},
        {hbMyNotices, QStringLiteral("Открыть заметки"), GetResourceImageIndex(QStringLiteral("DARVO_HOTBAR"), 3, 20), true, false,
         f.Bar->DefHBPopupMenu()},
        {hbPhone, QStringLiteral("Открыть телефон"), GetResourceImageIndex(QStringLiteral("DARVO_HOTBAR"), 4, 20), false, true,
         nullptr},
        {hbMainMenu, QStringLiteral("Меню"), GetResourceImageIndex(QStringLiteral("DARVO_HOTBAR"), 6, 20), true, false,
         f.MainMenu.get()},
    };
    for (const TCase &c : cases) {
        auto *b = dynamic_cast<TWTSpeedButton *>(f.Button(c.ID));
        ASSERT_TRUE(b) << c.ID;
        EXPECT_EQ(b->Hint, c.Hint) << c.ID;
        EXPECT_EQ(b->ImageIndex(), c.Image) << c.ID;
        EXPECT_EQ(b->Visible(), c.Visible) << c.ID;
        // The animated class also passes the cast to the plain one above, so a second cast is
        // needed to tell them apart. Only the files and phone buttons are expected to be animated.
        EXPECT_EQ(dynamic_cast<TWTAnimatedSpeedButton *>(b) != nullptr, c.Animated) << c.ID;
        // The animated ones step through several frames, 150 ms each.
        if (auto *animated = dynamic_cast<TWTAnimatedSpeedButton *>(b)) {
            EXPECT_EQ(animated->AnimationDelay(), 150) << c.ID;
            // The list is dereferenced on the next line, so a null one has to end the test.
            ASSERT_NE(animated->AnimationImageList(), nullptr) << c.ID;
            EXPECT_GT(animated->AnimationImageList()->Count(), 1) << c.ID;
        }
        EXPECT_EQ(b->GetPopupMenu(), c.Popup) << c.ID;
    }
    // The table compares a button with the result of the same lookup, and two negative results
    // would match as well. These lines make sure the pictures are really there.
    EXPECT_GE(GetResourceImageIndex(QStringLiteral("MINITASK"), -1, 20), 0);
    EXPECT_GE(GetResourceImageIndex(QStringLiteral("MINITASK_HUNG"), -1, 20), 0);
    EXPECT_GE(GetResourceImageIndex(QStringLiteral("INTRAPORTAL"), -1, 16), 0);
    // Ids the bar made no button for are found nowhere; the helpers leave everything alone.
    const Integer passes = f.Bar->RealignPasses();
    EXPECT_EQ(f.Bar->GetButtonByID(hbDarvoUrl), nullptr);
    SetHotButtonVisible(hbDarvoUrl, true);
    SetHotButtonChecked(hbIntraUrl, true);
    UpdateHotButtonInfo(hbDarvoUrl);
    // An unknown id must not cost a layout pass either, nor lead to a question to the owner.
    EXPECT_EQ(f.Bar->RealignPasses(), passes);
    EXPECT_EQ(f.Count(hbDarvoUrl, hetUpdateInfo), 0);
}

TEST(HotBarTest, GroupsToTheSidesAndThePhoneInTheMiddleOrAfterTheLeftGroup)
{
    // A wide strip centres the phone; a narrow one puts it right after the left group.
    for (const auto &[width, centred] : {std::pair<Integer, bool>{300, true}, {150, false}}) {
        THotBarFixture f(width);
        // The form is shown before anything is measured, so that the strip has its real client
        // width.
        f.Show();
        // The phone starts hidden and has to be shown to get a place. Hiding the notices button
        // makes the board the first of the left group, which is why it is expected at 0.
        SetHotButtonVisible(hbPhone, true);
        SetHotButtonVisible(hbMyNotices, false);
        const Integer client = f.Strip->ClientWidth();
        TControl *board = f.Button(hbBoard), *files = f.Button(hbMyPubFolder), *tasks = f.Button(hbTasks);
        TControl *menu = f.Button(hbMainMenu), *marks = f.Button(hbAttentionOn), *phone = f.Button(hbPhone);
        EXPECT_EQ(board->Left(), 0) << width;
        EXPECT_EQ(files->Left(), board->Left() + board->Width()) << width;
        EXPECT_EQ(tasks->Left(), files->Left() + files->Width()) << width;
        // The right group is packed against the far edge: the menu button ends at the client width
        // and the marks button ends where the menu button begins.
        EXPECT_EQ(menu->Left() + menu->Width(), client) << width;
        EXPECT_EQ(marks->Left() + marks->Width(), menu->Left()) << width;
        const Integer leftEnd = tasks->Left() + tasks->Width();
        // Centring goes by the whole strip, not by the gap between the groups. With a client width
        // of 300 and a button 20 wide, the middle would start at (300 - 20) / 2 = 140.
        const Integer middle = (client - phone->Width()) / 2;
        // The case itself: the middle is free on the wide strip and taken on the narrow one.
        EXPECT_EQ(middle >= leftEnd && middle + phone->Width() <= marks->Left(), centred) << width;
        EXPECT_EQ(phone->Left(), centred ? middle : leftEnd) << width;
        // The width is the sum of the six visible buttons; the hidden notices button adds nothing,
        // and neither does the empty space around the phone.
        EXPECT_EQ(f.Bar->GetAdjustedWidth(), board->Width() + files->Width() + tasks->Width() + menu->Width() +
                                                 marks->Width() + phone->Width());
    }
}

TEST(HotBarTest, HeldRealignRunsOnePassForManyChanges)
{
    THotBarFixture f;
    Integer afterRealign = 0;
    f.Bar->OnAfterRealignButtons = [&](TComponent *) { ++afterRealign; };
    const Integer passes = f.Bar->RealignPasses();
    f.Bar->RealignDisable();
    // Holds are counted. After two of them, the first RealignEnable still leaves the layout held,
    // and only the second one runs the pass.
    f.Bar->RealignDisable();
    SetHotButtonVisible(hbPhone, true);
    SetHotButtonVisible(hbMyNotices, false);
    SetHotButtonVisible(hbBoard, false);
    SetHotButtonVisible(hbTasks, false);
    f.Bar->RealignEnable();
    EXPECT_EQ(f.Bar->RealignPasses(), passes);
    f.Bar->RealignEnable();
    EXPECT_EQ(f.Bar->RealignPasses(), passes + 1);
    // The callback follows the pass, not the changes: four changes of visibility lead to one call.
    EXPECT_EQ(afterRealign, 1);
    // With the notices and the board hidden, the files button is now the first of its group, so
    // the single pass did use the final state.
    EXPECT_EQ(f.Button(hbMyPubFolder)->Left(), 0);
    // Unheld, every change is its own pass.
    SetHotButtonVisible(hbBoard, true);
    EXPECT_EQ(f.Bar->RealignPasses(), passes + 2);
}

TEST(HotBarTest, ClicksAndTheSharedMenuReachTheOwner)
{
    THotBarFixture f;
    f.Show();
    f.Click(hbBoard, Qt::LeftButton);
    EXPECT_EQ(f.Count(hbBoard, hetClick), 1);
    // A left click on the marks button drops the same menu down instead of a click.
    f.Click(hbAttentionOn, Qt::LeftButton);
    // The menu may open only after the click has been handled, so the test waits for it before it
    // looks at the events.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return f.Bar->DefHBPopupMenu()->Tracking(); }));
    EXPECT_EQ(f.Count(hbAttentionOn, hetOnPopup), 1);
    EXPECT_EQ(f.Count(hbAttentionOn, hetClick), 0);
    // The menu is closed so that it is not still open when the fixture is destroyed.
    f.Bar->DefHBPopupMenu()->CloseMenu();
}

TEST(HotBarTest, RefreshFollowsBlinkCheckedOverlayAndHint)
{
    THotBarFixture f;
    THotButtonInfo *tasks = f.Bar->GetButtonByID(hbTasks);
    THotButtonInfo *marks = f.Bar->GetButtonByID(hbAttentionOn);
    auto *tasksButton = dynamic_cast<TWTSpeedButton *>(tasks->Control());
    auto *marksButton = dynamic_cast<TWTSpeedButton *>(marks->Control());
    // Kept for later, because the normal picture has to come back after the checked and blink
    // pictures have been shown.
    const Integer normal = tasks->ImageIndex();
    EXPECT_EQ(tasksButton->ImageIndexOverload(), -1);
    SetHotButtonChecked(hbTasks, true);
    EXPECT_EQ(tasksButton->ImageIndexOverload(), GetResourceImageIndex(QStringLiteral("MINITASK_HUNG"), -1, 20));
    // No checked picture: the normal one stays; no checked hint: the hint stays.
    EXPECT_EQ(tasksButton->ImageIndex(), normal);
    EXPECT_EQ(tasksButton->Hint, QStringLiteral("Открыть задачи"));
    // The button is already checked, so the picture for that state shows at once, without another
    // call to refresh it.
    tasks->SetImageIndexChecked(7);
    EXPECT_EQ(tasksButton->ImageIndex(), 7);
    tasks->SetImageIndexBlink(9);
    tasks->Blink(true);
    // The blink picture wins over the checked one while it is on. Switching it off leads back to
    // 7, the checked picture, and not to the normal one.
    EXPECT_EQ(tasksButton->ImageIndex(), 9);
    tasks->Blink(false);
    EXPECT_EQ(tasksButton->ImageIndex(), 7);
    SetHotButtonChecked(hbTasks, false);
    // The checked picture 7 is still set but no longer used, and the overlay is gone with the
    // checked state.
    EXPECT_EQ(tasksButton->ImageIndex(), normal);
    EXPECT_EQ(tasksButton->ImageIndexOverload(), -1);
    SetHotButtonChecked(hbAttentionOn, true);
    // Unlike the tasks button, this one has a hint of its own for the checked state.
    EXPECT_EQ(marksButton->Hint, QStringLiteral("Открыть события с пометками"));
    SetHotButtonImageIndex(hbAttentionOn, 3);
    EXPECT_EQ(marksButton->ImageIndex(), 3);
    // The blinking flag is only kept.
    marks->SetIsBlinking(true);
    EXPECT_EQ(marksButton->ImageIndex(), 3);
}

TEST(HotBarTest, LongMenuCaptionsAreCutAndKeptAsHint)
{
    THotBarFixture f;
    // The two lengths lie on either side of the limit: 63 characters are kept whole, 64 are cut.
    const QString whole63 = QString(63, QLatin1Char('a'));
    const QString whole64 = QString(64, QLatin1Char('b'));
    TExMenuItem *a = f.Bar->AddMenuItem(QStringLiteral("miA"), whole63, -1, TNotifyEvent(), nullptr, -1);
    // The last argument is the position. Zero puts this item at the front, before the one added
    // earlier with -1.
    TExMenuItem *b = f.Bar->AddMenuItem(QString(), whole64, -1, TNotifyEvent(), nullptr, 0);
    EXPECT_EQ(a->Caption(), whole63);
    EXPECT_TRUE(a->Hint.isEmpty());
    // The cut caption has 60 characters and three dots, 63 in all, which is the longest length
    // that is left whole. The hint keeps the full text.
    EXPECT_EQ(b->Caption(), QString(60, QLatin1Char('b')) + QStringLiteral("..."));
    EXPECT_EQ(b->Hint, whole64);
    EXPECT_EQ(f.Bar->DefHBPopupMenu()->Items()->Items(0), b);
    TMenuItem *line = f.Bar->AddNewBottomLine(nullptr);
    EXPECT_EQ(line->Caption(), QStringLiteral("-"));
    // The marks folders: made once, found again; other folders have none.
    TMenuItem *important = GetMarksFolderMenuItem(2);
    ASSERT_TRUE(important);
    EXPECT_EQ(important->Name, QStringLiteral("miAOFolder2"));
    EXPECT_EQ(important->Caption(), QStringLiteral("Важные"));
    EXPECT_EQ(important->ImageIndex(), GetResourceImageIndex(QStringLiteral("BTN_ATTENTION_ON"), 4, 16));
    // The same pointer shows that a second call finds the existing item and adds no duplicate to
    // the menu.
    EXPECT_EQ(GetMarksFolderMenuItem(2), important);
    TMenuItem *marks = GetMarksFolderMenuItem(3);
    ASSERT_TRUE(marks);
    EXPECT_EQ(marks->Caption(), QStringLiteral("Пометки"));
    EXPECT_EQ(GetMarksFolderMenuItem(1), nullptr);
}

TEST(HotBarTest, TheNoticeLineShowsOneNoticeOrSaysWhatThereIs)
{
    THotBarFixture f;
    f.Show();
    TLabelWithImage *one = f.Bar->OneNotificationLabel();
    TLabelWithImage *many = f.Bar->NotificationsLabel();
    EXPECT_FALSE(f.Bar->NotificationsLabellVisible());
    Integer itemClicks = 0;
    TPopupMenu notices;
    // Adds a notice with every field the label is to take over filled with a value of its own, so
    // that a mixed-up field would show.
    const auto addNotice = [&](const QString &aCaption) {
        auto *item = new TGuidExMenuItem(&notices);
        item->SetCaption(aCaption);
        item->Hint = aCaption + QStringLiteral(" (подробно)");
        item->StrValue = QStringLiteral("key-") + aCaption;
        item->IntValue = 5;
        item->Tag = 77;
        item->OnClick = [&](TComponent *) { ++itemClicks; };
        notices.Items()->Add(item);
    };
    addNotice(QStringLiteral("Совещание в 15:00"));
    // With exactly one item in the menu, the line shows that notice itself and takes its caption,
    // hint, key, number and tag.
    f.Bar->SetNotificationsVisible(true, 2, &notices);
    EXPECT_TRUE(one->Visible());
    EXPECT_FALSE(many->Visible());
    EXPECT_EQ(one->Caption(), QStringLiteral("Совещание в 15:00"));
    EXPECT_EQ(one->Hint, QStringLiteral("Совещание в 15:00 (подробно)"));
    EXPECT_EQ(one->StrProperty, QStringLiteral("key-Совещание в 15:00"));
    EXPECT_EQ(one->IntProperty, 5);
    EXPECT_EQ(one->Tag, 77);
    EXPECT_FALSE(one->Blinking());
    EXPECT_EQ(one->ImageIndex(), GetResourceImageIndex(QStringLiteral("DARVO_NOTIFICATIONS"), 2, 16));
    // A click on the label runs the handler of the menu item it stands for.
    f.Click(one, Qt::LeftButton);
    EXPECT_EQ(itemClicks, 1);

    // The second item makes the line switch from the notice itself to a general text with a
    // drop-down list.
    addNotice(QStringLiteral("Новый запрос"));
    struct TCase
    {
        Integer Type;
        QString Text;
        bool Blinks;
    };
    // With two items the text follows from the type alone, and of these types only 4 blinks.
    const TCase cases[] = {{2, QStringLiteral("Есть новые оповещения"), false},
                           {3, QStringLiteral("Есть новые запросы"), false},
                           {4, QStringLiteral("Важное оповещение!"), true},
                           {1, QStringLiteral("Есть оповещения"), false}};
    for (const TCase &c : cases) {
        f.Bar->SetNotificationsVisible(true, c.Type, &notices);
        EXPECT_FALSE(one->Visible()) << c.Type;
        EXPECT_TRUE(many->Visible()) << c.Type;
        EXPECT_EQ(many->Caption(), c.Text) << c.Type;
        EXPECT_EQ(many->Blinking(), c.Blinks) << c.Type;
        EXPECT_EQ(many->DropDownMenu(), &notices) << c.Type;
        EXPECT_TRUE(many->DropDownUp && many->DropDownAtSide) << c.Type;
    }
    // The first argument decides alone: the line is hidden although a type and a filled menu are
    // passed.
    f.Bar->SetNotificationsVisible(false, 2, &notices);
    EXPECT_FALSE(f.Bar->NotificationsLabellVisible());

    // More than the menu lists: type -13, one item or none, whatever the count.
    Integer opened = 0;
    // The fixture's address is the key for the action list, and the release at the end has to use
    // the same one.
    AcquireExActionList(&f);
    ExActionList()->RegisterAction(QStringLiteral("actOpenDarvoNotifications"), nullptr, nullptr, false);
    ExActionList()->DetectEvents().SubscribeEvent(
        &f, nullptr, TDetectActionEvent([&](TBasicAction *aAction, TComponent *, TDragBaseObj *, bool aRunNow, bool &aHandled) {
            if (aAction->Name != QLatin1String("actOpenDarvoNotifications"))
                return;
            aHandled = true;
            // The handler claims the action on each call, but counts it only when it is really to
            // be run and not just asked about.
            opened += aRunNow ? 1 : 0;
        }));
    TPopupMenu emptied;
    // An empty menu is enough here, because the caption comes from the type and not from an item.
    f.Bar->SetNotificationsVisible(true, -13, &emptied);
    EXPECT_TRUE(one->Visible());
    EXPECT_EQ(one->Caption(), QStringLiteral("Больше 40 оповещений"));
    EXPECT_TRUE(one->Blinking());
    // The label showed the first notice earlier, so its key and hint must have been emptied and
    // not left over.
    EXPECT_TRUE(one->StrProperty.isEmpty());
    EXPECT_TRUE(one->Hint.isEmpty());
    f.Click(one, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    // The click ran the action. The item handler was not called again, so its count stays at 1
    // from the first click.
    EXPECT_EQ(itemClicks, 1);
    ReleaseExActionList(&f);
}
