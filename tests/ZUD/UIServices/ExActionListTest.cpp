// The named-action list: element sets, subscribers, running by name, the element menu, and
// the program's shortcut, wheel and activation hooks driven by real input.
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/NamedActions.h"

#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowServices.h"
#include "tests/ZUD/Catalog/DirectoryFixture.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWheelEvent>
#include <QWindow>

using kyttest::WaitUntil;

namespace exactiontest {

// The list's sets and one catalogue with users, departments and an organisation.
class ExActionFixture : public kyttest::DirectoryFixture
{
protected:
    // The catalogue comes first, then the action list, held in this fixture's name, and last the
    // bus listener. TearDown undoes them in the opposite order.
    void SetUp() override
    {
        DirectoryFixture::SetUp();
        List = AcquireExActionList(this);
        FBusSeen = std::make_unique<TKYTEvents>(nullptr);
        // Only the three messages the tests count are kept, so other traffic on the bus cannot
        // upset the numbers.
        FBusSeen->SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
            if (aMsg.Msg == RM_APP_ACTIVE_CHANGED || aMsg.Msg == RM_TOGGLE_CONTACTS_CAPTION || aMsg.Msg == RM_LOG_TIME_CHECK)
                Bus.push_back({aMsg.Msg, aMsg.WParam, aMsg.LParam});
        });
    }
    void TearDown() override
    {
        // The listener goes before the list is released, so messages sent during the teardown are
        // no longer recorded.
        FBusSeen.reset();
        // A test may leave holds on the list or have given up the last one already. Releasing
        // until the list is gone covers both, and the loop does not run at all in the second case.
        while (ExActionList())
            ReleaseExActionList(nullptr);
        DirectoryFixture::TearDown();
    }
    TBaseElement *Section(Integer aID, const QString &aName)
    {
        return Stored(10, aID, aName, QStringLiteral("<department>1</department>"));
    }
    TUserElement *User(Integer aID, TBaseElement *aSection = nullptr)
    {
        // A user is tied to a section by a category:ID reference in its content, so the section
        // with ID 1 gives "10:1". Without a section the content stays empty.
        const QString content = aSection ? QStringLiteral("<main_section_4_77>10:%1</main_section_4_77>").arg(aSection->ElID()) : QString();
        // The cast gives null if the stored element is not a user, so User() relies on category 2
        // producing one.
        return dynamic_cast<TUserElement *>(Stored(2, aID, QStringLiteral("u%1").arg(aID), content));
    }

    kyttest::TScopedServices<TSDKServices, TSessionServices, TCatalogServices, TUIServicesSet> FServices;
    TExActionList *List = nullptr;
    std::vector<kyttest::TSeenBusMsg> Bus;
    std::unique_ptr<TKYTEvents> FBusSeen;
};

// A controller answering one action by name: what it was asked and how it answered.
struct TController
{
    QString Name;
    bool Enabled = true;
    int Updates = 0;
    int Runs = 0;
    QString LastParams;
    TComponent *LastTarget = nullptr;
    // The list calls this for two purposes: with aRunNow false it wants the action's present
    // state, with aRunNow true it wants the work done. Updates and Runs keep the two apart.
    void Detect(TBasicAction *aAction, TComponent *aTarget, TDragBaseObj *aSet, bool aRunNow, bool &aHandled)
    {
        // For a foreign name aHandled is left alone, so that the other subscribers still get their
        // chance to claim the action.
        if (aAction->Name != Name)
            return;
        // The action is claimed even when the controller is disabled: "known but not available
        // now" is a different answer from "nobody knows it", which hides the action.
        aHandled = true;
        LastTarget = aTarget;
        auto *action = static_cast<TCustomAction *>(aAction);
        if (!aRunNow) {
            ++Updates;
            action->SetCaption(Name + QStringLiteral(" caption"));
            action->SetEnabled(Enabled);
            action->SetVisible(true);
            return;
        }
        if (Enabled) {
            ++Runs;
            // The marker keeps a run without a set apart from a run whose set has no parameters.
            LastParams = aSet ? aSet->Params : QStringLiteral("<no set>");
        }
    }
    void Subscribe(TExActionList *aList)
    {
        // The controller's address is the key of its subscription. The list keeps a pointer to the
        // controller, so it must be unsubscribed by the same key before it is destroyed.
        aList->DetectEvents().SubscribeEvent(this, nullptr, TDetectActionEvent(this, &TController::Detect));
    }
};

TEST_F(ExActionFixture, ParametersFollowTheFirstQuestionMark)
{
    TController c{QStringLiteral("actSendMessage"), true, 0, 0, {}, nullptr};
    c.Subscribe(List);
    List->RegisterAction(c.Name, nullptr, nullptr, false);
    TUserElement *u = User(5);
    // Only the first question mark separates name and parameters: "actSendMessage?a?b" runs
    // actSendMessage with "a?b". A trailing question mark gives the same result as none.
    const struct
    {
        const char *Name;
        const char *Params;
    } cases[] = {
        {"actSendMessage", ""},
        {"actSendMessage?text=hi", "text=hi"},
        {"actSendMessage?a?b", "a?b"},
        {"actSendMessage?", ""},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.Name);
        // One controller serves all the cases and its counter keeps rising, so each case checks
        // for a growth of one.
        const int before = c.Runs;
        EXPECT_TRUE(RunExActionForElement(QString::fromLatin1(k.Name), u, 7, 8));
        EXPECT_EQ(c.Runs, before + 1);
        EXPECT_EQ(c.LastParams, QString::fromLatin1(k.Params));
    }
    // An unknown name runs nothing; a disabled action reports false.
    EXPECT_FALSE(RunExActionForElement(QStringLiteral("actNobody?x"), u, 0, 0));
    c.Enabled = false;
    // Changing the controller's field does not reach the action by itself. Update() asks the
    // controller again, Detect copies the disabled state to the action, and the run that follows
    // is refused.
    List->GetActionByName(c.Name)->Update();
    EXPECT_FALSE(RunExActionForElement(c.Name, u, 0, 0));
    ReleaseExActionList(&c);
}

TEST_F(ExActionFixture, ActiveElementStandsFirstOnce)
{
    TDragBaseObj set;
    TUserElement *a = User(1), *b = User(2), *c = User(3), *d = User(4);
    // The casts give the initializer list one common element type, as AddElement is to receive the
    // base type.
    for (TBaseElement *e : {static_cast<TBaseElement *>(a), static_cast<TBaseElement *>(b), static_cast<TBaseElement *>(c),
                            static_cast<TBaseElement *>(d)})
        set.AddElement(e, true);
    // With true as the second argument an element already in the set is not added again, so the
    // count stays at 4.
    set.AddElement(b, true);
    EXPECT_EQ(set.CountElements(), 4);
    // d is already a member, so it is moved to the front rather than added: the order becomes d,
    // a, b, c, and the active ID is 4.
    set.SetActiveElement(d);
    EXPECT_EQ(set.CountElements(), 4);
    EXPECT_EQ(set.GetElementByIndex(0), d);
    EXPECT_EQ(set.ActiveElement(), d);
    EXPECT_EQ(safeActiveElID(&set, -1), 4);
    // Clearing the active element only takes away the mark; the element itself stays in the set.
    set.SetActiveElement(nullptr);
    EXPECT_EQ(set.CountElements(), 4);
    EXPECT_EQ(set.ActiveElement(), nullptr);
    EXPECT_EQ(safeActiveElID(nullptr, -1), -1);

    // With false no check for repeats is made, so a is now in the set twice.
    set.AddElement(a, false);
    EXPECT_EQ(set.CountElements(), 5);
    // Removal takes out every occurrence, which is why the count falls from 5 to 3 and not to 4.
    set.RemoveElement(a);
    EXPECT_EQ(set.IndexOf(a), -1);
    EXPECT_EQ(set.CountElements(), 3);
}

TEST_F(ExActionFixture, CommonSectionIsTheMostSharedSeenFirst)
{
    TBaseElement *secA = Section(1, QStringLiteral("Отдел A"));
    TBaseElement *secB = Section(2, QStringLiteral("Отдел B"));
    TUserElement *a = User(11, secA), *b1 = User(12, secB), *b2 = User(13, secB), *none = User(14);
    // Checks that the reference in the user's content was really resolved; without it the table
    // below would compare sections that no user has.
    ASSERT_EQ(a->SectionElement(), secA);
    // With a, b1, b2 section B wins by two to one. With a, b1 it is one each, and A wins as the
    // first seen. The organisation stands in only for users without a section: an empty set gives
    // null even when it is allowed.
    const struct
    {
        std::vector<TUserElement *> Users;
        bool OrgIfNoSection;
        TBaseElement *Want;
    } cases[] = {
        {{a, b1, b2}, false, secB},
        {{a, b1}, false, secA},
        {{none}, false, nullptr},
        {{none}, true, none->OrgElement()},
        {{}, true, nullptr},
    };
    for (const auto &k : cases) {
        TDragBaseObj set;
        for (TUserElement *u : k.Users)
            set.AddElement(u, true);
        EXPECT_EQ(set.GetCommonSection(k.OrgIfNoSection), k.Want) << k.Users.size();
    }
    // Without this check the organisation case above could pass by comparing null with null.
    ASSERT_NE(none->OrgElement(), nullptr);
}

TEST_F(ExActionFixture, ReleaseWithAnOwnerDropsAllItsSubscriptions)
{
    // Only the addresses of these two variables matter: they serve as owner keys, and their values
    // are never read.
    int owner = 0, other = 0;
    AcquireExActionList(&owner);
    List->DetectEvents().SubscribeEvent(&owner, nullptr, [](TBasicAction *, TComponent *, TDragBaseObj *, bool, bool &) {});
    List->DetectEvents().SubscribeEvent(&other, nullptr, [](TBasicAction *, TComponent *, TDragBaseObj *, bool, bool &) {});
    // The owner's second subscription comes after the foreign one, so a release that stopped at
    // its first match would leave two and fail the count.
    List->DetectEvents().SubscribeEvent(&owner, nullptr, [](TBasicAction *, TComponent *, TDragBaseObj *, bool, bool &) {});
    ReleaseExActionList(&owner);
    EXPECT_EQ(List->DetectEvents().Count(), 1);
    EXPECT_EQ(ExActionList(), List);
    // This gives up the hold taken in SetUp, the last one left, and the list itself goes with it.
    ReleaseExActionList(this);
    EXPECT_EQ(ExActionList(), nullptr);
    // Without a list everything answers "nothing".
    EXPECT_FALSE(RunExAction(QStringLiteral("actSendMessage")));
    EXPECT_EQ(GetExActionDetectObj(), nullptr);
    EXPECT_EQ(GetExActionShiftState(), 0u);
    TMenuItem item;
    EXPECT_FALSE(LinkExActionToMenuItem(QStringLiteral("actSendMessage"), &item));
    EXPECT_FALSE(item.Visible());
}

// A provider's one call registers its names and has its handler asked when one of them
// runs; its release takes the handler away again and keeps the names.
TEST_F(ExActionFixture, NamedActionsAreRegisteredAndAskedUntilTheirOwnerLetsGo)
{
    int owner = 0;
    QStringList asked;
    // The handler claims every request but notes only real runs, so questions about an action's
    // state do not show up in asked.
    const TExActionList *list = AcquireNamedActions(&owner, {"actOpenTasks", "actOpenMarks"},
                                                    [&asked](TBasicAction *aAction, TComponent *, TDragBaseObj *, bool aRunNow, bool &aHandled) {
                                                        if (aRunNow)
                                                            asked << aAction->Name;
                                                        aHandled = true;
                                                    });
    EXPECT_EQ(list, List);
    ASSERT_NE(List->GetActionByName(QStringLiteral("actOpenTasks")), nullptr);
    ASSERT_NE(List->GetActionByName(QStringLiteral("actOpenMarks")), nullptr);
    // Two names were registered, but the handler is subscribed once for both.
    EXPECT_EQ(List->DetectEvents().Count(), 1);
    List->RunAction(QStringLiteral("actOpenMarks"));
    EXPECT_EQ(asked, QStringList{QStringLiteral("actOpenMarks")});
    ReleaseExActionList(&owner);
    EXPECT_EQ(List->DetectEvents().Count(), 0);
    // The action still exists by name, but with its handler gone the run reaches nobody and asked
    // does not grow.
    List->RunAction(QStringLiteral("actOpenMarks"));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_NE(List->GetActionByName(QStringLiteral("actOpenTasks")), nullptr);
}

// A source of dragged sets is asked what a drag carries until its owner lets go; it names
// no actions.
TEST_F(ExActionFixture, DragObjectSourceIsAskedForTheSetUntilItsOwnerLetsGo)
{
    int owner = 0;
    int asked = 0;
    const Integer actionsBefore = List->ActionCount();
    // The source passes ownership of the new set to the caller through the unique_ptr and reports
    // with aDone that it has answered.
    const TExActionList *list = AcquireDragObjectSource(
        &owner, [&asked](TComponent *, TComponent *, std::unique_ptr<TDragBaseObj> &aSet, bool &aDone) {
            ++asked;
            aSet = std::make_unique<TDragBaseObj>();
            aDone = true;
        });
    EXPECT_EQ(list, List);
    EXPECT_EQ(List->ActionCount(), actionsBefore);
    std::unique_ptr<TDragBaseObj> set;
    EXPECT_TRUE(List->DetectEvents().RunDetectDragObjEvents(nullptr, nullptr, set));
    EXPECT_NE(set, nullptr);
    EXPECT_EQ(asked, 1);
    ReleaseExActionList(&owner);
    // Emptied before the second question, so that the set left from the first cannot be taken for
    // a new answer.
    set.reset();
    EXPECT_FALSE(List->DetectEvents().RunDetectDragObjEvents(nullptr, nullptr, set));
    EXPECT_EQ(set, nullptr);
    EXPECT_EQ(asked, 1);
}

TEST_F(ExActionFixture, ElementMenuFillsOnceAndHidesWhatNobodyOffers)
{
    // Two of the three names registered below have a controller and actViewHistoryFrom has none,
    // so the menu meets offered, unclaimed and, with actSendEmail, unregistered actions.
    TController send{QStringLiteral("actSendMessage"), true, 0, 0, {}, nullptr};
    TController call{QStringLiteral("actCallToElement"), true, 0, 0, {}, nullptr};
    send.Subscribe(List);
    call.Subscribe(List);
    for (const char *name : {"actSendMessage", "actCallToElement", "actViewHistoryFrom"})
        List->RegisterAction(QString::fromLatin1(name), nullptr, nullptr, false);
    TPopupMenu menu;
    TMenuItem *root = menu.Items();
    TMenuItem *line10 = FillElementActionsMenuFor(root, User(5), 0);
    ASSERT_NE(line10, nullptr);
    const Integer count = root->Count();
    EXPECT_EQ(count, 15 + 6);
    // A menu that has been filled is not filled again: the call returns null and the number of
    // items stays the same.
    EXPECT_EQ(FillElementActionsMenu(root, false, 0), nullptr);
    EXPECT_EQ(root->Count(), count);

    // Items are found by action name, as their captions come from the controllers. The result is
    // null when no item has the name, and the checks below use it without testing.
    auto itemOf = [root](const char *aName) -> TMenuItemStaticAction * {
        for (Integer i = 0; i < root->Count(); ++i)
            if (auto *s = dynamic_cast<TMenuItemStaticAction *>(root->Items(i)); s && s->ActionName == QLatin1String(aName))
                return s;
        return nullptr;
    };
    EXPECT_TRUE(itemOf("actSendMessage")->Visible());
    EXPECT_EQ(itemOf("actSendMessage")->Caption(), QStringLiteral("actSendMessage caption"));
    EXPECT_EQ(itemOf("actSendMessage")->GroupIndex(), 4);
    // The target handed to the controller is the menu item itself, so a controller can tell where
    // the question comes from.
    EXPECT_EQ(send.LastTarget, itemOf("actSendMessage"));
    // Registered but claimed by nobody, and not registered at all: both hidden.
    EXPECT_FALSE(itemOf("actViewHistoryFrom")->Visible());
    EXPECT_FALSE(itemOf("actSendEmail")->Visible());
    // The call item is asked, not bound.
    EXPECT_TRUE(itemOf("actCallToElement")->Visible());
    EXPECT_EQ(itemOf("actCallToElement")->Action(), nullptr);

    // Leaving out the call keeps its item, hidden.
    FillElementActionsMenu(root, false, kElementMenuNoCall);
    EXPECT_EQ(root->Count(), count);
    EXPECT_FALSE(itemOf("actCallToElement")->Visible());

    // Clicking a bound item runs its action on the current set.
    itemOf("actSendMessage")->Click();
    EXPECT_EQ(send.Runs, 1);
    // Both controllers are local variables, so their subscriptions have to end before the test
    // returns.
    ReleaseExActionList(&send);
    ReleaseExActionList(&call);
}

TEST_F(ExActionFixture, AnUnclaimedBoundItemHidesOnTheNextUpdate)
{
    // Made with new so that it can be destroyed halfway through: the later update then has to
    // manage without it.
    auto *c = new TController{QStringLiteral("actSendMessage"), true, 0, 0, {}, nullptr};
    c->Subscribe(List);
    TAction *action = List->RegisterAction(c->Name, nullptr, nullptr, false);
    TMenuItem item;
    // Linking already asks the controller for the action's state, so the item is visible without a
    // separate update.
    EXPECT_TRUE(List->LinkMenuItem(c->Name, &item));
    EXPECT_TRUE(item.Visible());
    // The unsubscribe has to come before the delete, or the update below would call into a
    // destroyed controller.
    List->DetectEvents().UnSubscribeEvent(c);
    delete c;
    // The update asks round again and nobody claims the name, so the action is hidden and the item
    // bound to it follows.
    List->UpdateActions();
    EXPECT_FALSE(action->Visible());
    EXPECT_FALSE(item.Visible());
}

// Help, find and sign-in as the program would answer them, counted.
struct TCountingHooks : TExActionHooks
{
    int Help = 0, Find = 0, SignIns = 0, Captions = 0, TimeChecks = 0;
    bool Due = true;
    bool SignInDue() override { return Due; }
    void ShowLoginOrAutoLogin() override { ++SignIns; }
    // Raising the counter inside the comparison counts the call and answers true, "handled", in
    // one expression.
    bool ShowHelpForActiveControl() override { return ++Help > 0; }
    void ToggleContactsCaption() override { ++Captions; }
    void LogTimeCheck() override { ++TimeChecks; }
    bool HandleFindShortCut(const TMessage &aKey, TShiftState) override
    {
        const TShortCut key = ShortCutFromMessage(aKey);
        // The counter is raised only when the key matches, because && skips its right side
        // otherwise. Any other key is answered with false and left to whoever comes next.
        return (key == VK_F3 || key == (scCtrl | 'F')) && ++Find > 0;
    }
};

// A shown form with a focused edit that has a popup menu.
class ExActionInputFixture : public ExActionFixture
{
protected:
    void SetUp() override
    {
        ExActionFixture::SetUp();
        // The list only borrows the hooks. TearDown releases the list while this member still
        // exists, so the pointer does not outlive them.
        List->Hooks = &Hooks;
        Form = std::make_unique<TForm>();
        Form->SetBounds(40, 40, 300, 200);
        Edit = new TEdit(Form.get());
        Edit->SetParent(Form.get());
        Edit->SetBounds(10, 10, 120, 24);
        Menu = std::make_unique<TPopupMenu>();
        Edit->SetPopupMenu(Menu.get());
        Form->Show();
        Form->Widget()->activateWindow();
        // The window system shows a window and grants focus with a delay. Keys sent before the
        // window is exposed and the edit has the focus could get lost, hence the two waits.
        WaitUntil([this] { return Form->Widget()->windowHandle() && Form->Widget()->windowHandle()->isExposed(); });
        Edit->SetFocus();
        WaitUntil([this] { return Edit->Focused(); });
    }
    void TearDown() override
    {
        // The edit refers to the popup menu, so the form with the edit goes before the menu.
        Form.reset();
        Menu.reset();
        ExActionFixture::TearDown();
    }
    void Key(Qt::Key aKey, Qt::KeyboardModifiers aModifiers = Qt::NoModifier)
    {
        // The key goes to the window and not straight to the edit, so it travels the same way as a
        // typed one and passes the shortcut handling first.
        QTest::keyClick(Form->Widget()->windowHandle(), aKey, aModifiers);
    }
    int BusCount(UINT aMsg, WPARAM aWParam) const
    {
        // Only the message and its wParam are compared; the lParam is ignored.
        return static_cast<int>(std::count_if(Bus.begin(), Bus.end(), [&](const auto &s) { return s.Msg == aMsg && s.WParam == aWParam; }));
    }

    // A fixed screen of 800 by 600 holds the whole form, which covers 40 to 340 across and 40 to
    // 240 down, whatever display the tests run on.
    kyttest::TScopedScreen FScreen{{kyttest::MakeMonitor(0, Rect(0, 0, 800, 600), 96, true)}};
    TCountingHooks Hooks;
    std::unique_ptr<TPopupMenu> Menu;
    std::unique_ptr<TForm> Form;
    TEdit *Edit = nullptr;
};

TEST_F(ExActionInputFixture, ShortCutsGoToMenusThenActionsThenFixedKeys)
{
    TController menuCtl{QStringLiteral("actInMenu"), true, 0, 0, {}, nullptr};
    TController listCtl{QStringLiteral("actInList"), true, 0, 0, {}, nullptr};
    TController logCtl{QStringLiteral("actShowLogForm"), true, 0, 0, {}, nullptr};
    for (TController *c : {&menuCtl, &listCtl, &logCtl}) {
        c->Subscribe(List);
        List->RegisterAction(c->Name, nullptr, nullptr, false);
    }
    // The menu and the list both know Ctrl+K: the menu wins.
    auto *item = new TMenuItem();
    Menu->Items()->Add(item);
    List->LinkMenuItem(menuCtl.Name, item);
    List->GetActionByName(menuCtl.Name)->SetShortCut(TextToShortCut(QStringLiteral("Ctrl+K")));
    List->GetActionByName(listCtl.Name)->SetShortCut(TextToShortCut(QStringLiteral("Ctrl+K")));
    Key(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(menuCtl.Runs, 1);
    EXPECT_EQ(listCtl.Runs, 0);

    // Only the list knows Ctrl+M.
    List->GetActionByName(listCtl.Name)->SetShortCut(TextToShortCut(QStringLiteral("Ctrl+M")));
    // The list's action has given up Ctrl+K for Ctrl+M, which no menu item has, so the key passes
    // the menu and reaches the list.
    Key(Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(listCtl.Runs, 1);

    // Fixed keys: an action by name, the contacts window's keys, help.
    Key(Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
    // No shortcut was ever set on actShowLogForm, so this run can only come from the fixed key.
    EXPECT_EQ(logCtl.Runs, 1);
    Key(Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    Key(Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(Hooks.Captions, 1);
    EXPECT_EQ(Hooks.TimeChecks, 1);
    Key(Qt::Key_F1);
    EXPECT_EQ(Hooks.Help, 1);
    Key(Qt::Key_F3);
    Key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(Hooks.Find, 2);
    for (TController *c : {&menuCtl, &listCtl, &logCtl})
        ReleaseExActionList(c);
}

// A window that searches in its own way takes Ctrl+F and F3 before the find dialog, with no
// menu on the way to it; a find key the window leaves still reaches the dialog.
TEST_F(ExActionInputFixture, TheFocusedFormTakesTheFindKeysBeforeTheFindDialog)
{
    Edit->SetPopupMenu(nullptr);
    int formFinds = 0;
    // The form claims Ctrl+F alone. For F3 it leaves aHandled as it was, and the key goes on to
    // the find hook.
    Form->OnShortCut = [&formFinds](TMessage &aMsg, bool &aHandled) {
        if (ShortCutFromMessage(aMsg) == (scCtrl | 'F')) {
            ++formFinds;
            aHandled = true;
        }
    };
    Key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(formFinds, 1);
    EXPECT_EQ(Hooks.Find, 0);
    Key(Qt::Key_F3);
    EXPECT_EQ(formFinds, 1);
    EXPECT_EQ(Hooks.Find, 1);
    // With the handler gone nothing claims Ctrl+F on the way, so the same key now raises the
    // hook's count from 1 to 2.
    Form->OnShortCut = nullptr;
    Key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(Hooks.Find, 2);
}

TEST_F(ExActionInputFixture, APlainLetterIsNeverAShortCut)
{
    TController c{QStringLiteral("actLetter"), true, 0, 0, {}, nullptr};
    c.Subscribe(List);
    // The letter is set both on an action of the list and on a menu item below, so either one
    // could wrongly take it.
    List->RegisterAction(c.Name, nullptr, nullptr, false)->SetShortCut(TextToShortCut(QStringLiteral("K")));
    auto *item = new TMenuItem();
    item->SetShortCut(TextToShortCut(QStringLiteral("K")));
    int clicks = 0;
    item->OnClick = [&clicks](TComponent *) { ++clicks; };
    Menu->Items()->Add(item);
    Key(Qt::Key_K);
    EXPECT_EQ(c.Runs, 0);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(Hooks.Find, 0);
    // The lower-case k shows that the key was not just ignored as a shortcut but arrived in the
    // edit as typed text.
    EXPECT_EQ(Edit->Text(), QStringLiteral("k"));
    ReleaseExActionList(&c);
}

TEST_F(ExActionInputFixture, TheWheelGoesToTheControlUnderThePointer)
{
    auto *panel = new TCustomControl(Form.get());
    panel->SetParent(Form.get());
    panel->SetBounds(150, 10, 120, 120);
    auto *child = new TSpeedButton(panel);
    child->SetParent(panel);
    // The button covers 10 to 70 across and 10 to 50 down inside the panel, so the point 30, 30 is
    // on it, while 100, 100 is beside it but still on the panel.
    child->SetBounds(10, 10, 60, 40);
    int editWheels = 0, panelWheels = 0, childWheels = 0;
    // Each handler counts the call and claims the event, so the wheel ends at the first control
    // asked and a second count would mean it was passed round wrongly.
    Edit->OnMouseWheel = [&](TComponent *, TShiftState, Integer, TPoint, bool &aHandled) { aHandled = ++editWheels > 0; };
    panel->OnMouseWheel = [&](TComponent *, TShiftState, Integer, TPoint, bool &aHandled) { aHandled = ++panelWheels > 0; };
    child->OnMouseWheel = [&](TComponent *, TShiftState, Integer, TPoint, bool &aHandled) { aHandled = ++childWheels > 0; };
    WaitUntil([&] { return panel->Widget()->isVisible(); });

    auto wheelAt = [&](TControl *aOn, const TPoint &aClient) {
        const QPoint global = panel->ClientToScreen(aClient).ToQPoint();
        // An angle of -120 is one notch of a usual wheel, turned towards the user.
        QWheelEvent wheel(QPointF(aClient.X, aClient.Y), QPointF(global), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Both calls send the event to the panel's widget, so the button can only be found by the
        // pointer's position. The cast requires a control with a window of its own.
        QApplication::sendEvent(static_cast<TWinControl *>(aOn)->Widget(), &wheel);
    };
    // Over the button: the button takes it, though the edit has the focus.
    wheelAt(panel, Point(30, 30));
    EXPECT_EQ(childWheels, 1);
    EXPECT_EQ(panelWheels, 0);
    EXPECT_EQ(editWheels, 0);
    // Beside it: the panel, once.
    wheelAt(panel, Point(100, 100));
    EXPECT_EQ(panelWheels, 1);
    EXPECT_EQ(childWheels, 1);
}

TEST_F(ExActionInputFixture, ActivationStartsTheSignInAndTellsTheBus)
{
    // Switching off first makes the following activation a real change. Each change is reported
    // once, with wParam 0 for leaving and 1 for coming back.
    Application().SetActive(false);
    Application().SetActive(true);
    EXPECT_EQ(Hooks.SignIns, 1);
    EXPECT_EQ(BusCount(RM_APP_ACTIVE_CHANGED, 1), 1);
    EXPECT_EQ(BusCount(RM_APP_ACTIVE_CHANGED, 0), 1);
    // With no sign-in due the second activation starts none, but the bus is still told, so its
    // count goes on to 2.
    Hooks.Due = false;
    Application().SetActive(false);
    Application().SetActive(true);
    EXPECT_EQ(Hooks.SignIns, 1);
    EXPECT_EQ(BusCount(RM_APP_ACTIVE_CHANGED, 1), 2);
}

} // namespace exactiontest
