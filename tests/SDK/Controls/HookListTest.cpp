/*
 * Tests handlers hooked in front of a control's window procedure. The fixture puts one box on a
 * form and makes two owners, A and B, that write to one shared trace. A probe message sent to the
 * box runs through the handlers, newest first, and reaches the box only if each one passes it on.
 * The trace tells which handlers ran and in what order, the box's own record tells how often the
 * message arrived, and the result tells who answered. The other tests cover duplicates, freed
 * owners and controls, handlers that throw or unhook themselves, and the end of the services that
 * hold the hooks.
 */
#include "SDK/Controls/HookList.h"

#include "SDK/Controls/ControlsServices.h"

#include "platform/ui/Forms.h"
#include "tests/SDK/Controls/DataDirLogs.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/UiHarness.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace kyttest;

namespace {

// Numbers from WM_USER up are left for private messages, so ordinary input and painting do not add
// to the probe counts.
constexpr UINT kHookProbe = WM_USER + 301;

// A control that writes down every message its own window procedure sees.
class THookedBox : public TCustomControl
{
public:
    using TCustomControl::TCustomControl;
    std::vector<UINT> Seen;
    void WndProc(TMessage &aMessage) override
    {
        // Only the two messages the tests count are kept; showing and clicking the form brings
        // many others.
        if (aMessage.Msg == kHookProbe || aMessage.Msg == WM_LBUTTONDOWN)
            Seen.push_back(aMessage.Msg);
        // The 7 marks an answer from the box itself. A probe that a handler consumes comes back as
        // 0, because nothing else here sets a result.
        if (aMessage.Msg == kHookProbe)
            aMessage.Result = 7;
        TCustomControl::WndProc(aMessage);
    }
    int Count(UINT aMsg) const { return static_cast<int>(std::count(Seen.begin(), Seen.end(), aMsg)); }
};

// An owner of handlers: it records its calls in a shared trace and passes messages on
// unless told not to.
class THookWatcher : public TComponent
{
public:
    // The trace is not owned and must outlive the watcher. The fixture declares it before both
    // watchers for that reason.
    THookWatcher(QString aName, QStringList *aTrace) : FName(std::move(aName)), FTrace(aTrace) {}
    bool PassOn = true;
    bool Raise = false;
    // Raise throws before the message is passed on, this one after. The two cases differ in
    // whether the box has already had the message.
    bool RaiseAfterPassing = false;
    void Handler(THookComponent *aSender, TComponent *aOwner, Integer aCallID, TMessage &aMessage,
                 const TNextWndMethod &aNext)
    {
        // The owner is the component named when hooking, not the object the method is bound to.
        // Here the two must be the same, which also shows that the mixed pair in the duplicate
        // test was never registered.
        EXPECT_EQ(aOwner, this);
        EXPECT_NE(aSender, nullptr);
        // Other messages pass straight through. Otherwise a watcher with PassOn off would swallow
        // painting and showing too, and the trace would fill with unrelated entries.
        if (aMessage.Msg != kHookProbe && aMessage.Msg != WM_LBUTTONDOWN) {
            aNext(aCallID, aMessage);
            return;
        }
        // The name is written before a possible throw, so a failing handler still shows in the
        // trace.
        FTrace->append(FName);
        if (Raise)
            throw std::runtime_error("watcher failed");
        if (PassOn)
            aNext(aCallID, aMessage);
        if (RaiseAfterPassing)
            throw std::runtime_error("watcher failed late");
    }
    // A second method with the same signature, so that one object can offer two different
    // handlers. It does not filter messages, so its test sends just the probe and does not show
    // the form.
    void Other(THookComponent *, TComponent *, Integer aCallID, TMessage &aMessage, const TNextWndMethod &aNext)
    {
        FTrace->append(FName + QStringLiteral("/other"));
        aNext(aCallID, aMessage);
    }
    // Each call builds a new event from the same object and method. Unhooking with it therefore
    // depends on comparing events by value.
    TOnHookWndProc Event() { return TOnHookWndProc(this, &THookWatcher::Handler); }
    TOnHookWndProc OtherEvent() { return TOnHookWndProc(this, &THookWatcher::Other); }

private:
    QString FName;
    QStringList *FTrace;
};

class HookListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FForm = std::make_unique<TForm>();
        FForm->SetBounds(0, 0, 200, 100);
        // The form owns the box; FBox is a plain pointer, and the test that frees the box sets it
        // to null.
        FBox = new THookedBox(FForm.get());
        FBox->SetBounds(10, 10, 100, 50);
        FBox->SetParent(FForm.get());
    }
    void TearDown() override
    {
        // Null for both control and handler means every hook of this owner on every control. The
        // owner itself is null here after the test that resets FA and FB.
        UnHookWndProc(FA.get(), nullptr, nullptr);
        UnHookWndProc(FB.get(), nullptr, nullptr);
        // The form goes before the check, so the box is gone too and can no longer hold a hook in
        // the list.
        FForm.reset();
        EXPECT_EQ(HookList(), nullptr);
    }
    // SendMessage returns only when the message has been handled, so trace, counts and result are
    // complete after this call.
    LRESULT Probe() { return SendMessage(FBox->Handle(), kHookProbe, 0, 0); }

    QStringList FTrace;
    std::unique_ptr<TForm> FForm;
    THookedBox *FBox = nullptr;
    std::unique_ptr<THookWatcher> FA = std::make_unique<THookWatcher>(QStringLiteral("A"), &FTrace);
    std::unique_ptr<THookWatcher> FB = std::make_unique<THookWatcher>(QStringLiteral("B"), &FTrace);
};

TEST_F(HookListTest, LastRegisteredRunsFirstAndEachDecidesWhetherTheMessageGoesOn)
{
    // Taken before the first hook, to compare with once the hooks are gone.
    const TWndMethodEvent own = FBox->WindowProc();
    HookWndProc(FA.get(), FBox, FA->Event());
    HookWndProc(FB.get(), FBox, FB->Event());
    ASSERT_NE(HookList(), nullptr);
    // The list counts hooked controls, not handlers: two handlers on one box make one entry.
    EXPECT_EQ(HookList()->Count(), 1);

    EXPECT_EQ(Probe(), 7);
    EXPECT_EQ(FTrace, QStringList({QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_EQ(FBox->Count(kHookProbe), 1);

    // A consumes: the control does not see it.
    FTrace.clear();
    FA->PassOn = false;
    // A stops the message, so the box does not set its 7 and the result stays 0. The box's count
    // stays at 1 from the first probe.
    EXPECT_EQ(Probe(), 0);
    EXPECT_EQ(FTrace, QStringList({QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_EQ(FBox->Count(kHookProbe), 1);

    // B consumes: neither A nor the control sees it.
    FTrace.clear();
    FA->PassOn = true;
    FB->PassOn = false;
    Probe();
    EXPECT_EQ(FTrace, QStringList({QStringLiteral("B")}));
    EXPECT_EQ(FBox->Count(kHookProbe), 1);

    // Real input goes the same way.
    FB->PassOn = true;
    FTrace.clear();
    FForm->Show();
    // The click is a press and a release, but handlers and box record only the press, so each
    // handler appears once.
    QTest::mouseClick(FBox->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(FTrace, QStringList({QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_EQ(FBox->Count(WM_LBUTTONDOWN), 1);

    // With the last handler gone the control has its own procedure back.
    UnHookWndProc(FB.get(), FBox, FB->Event());
    // A is still registered, so the hook's procedure must stay in place until the next call
    // removes A.
    EXPECT_NE(FBox->WindowProc(), own);
    UnHookWndProc(FA.get(), FBox, FA->Event());
    EXPECT_EQ(FBox->WindowProc(), own);
    EXPECT_EQ(HookList(), nullptr);
    FTrace.clear();
    Probe();
    EXPECT_TRUE(FTrace.isEmpty());
    // Two of the four probes reached the box: the first and this last one. The two in between were
    // consumed by A and by B.
    EXPECT_EQ(FBox->Count(kHookProbe), 2);
}

TEST_F(HookListTest, AnOwnerAndAHandlerCodeAreKeptOnce)
{
    HookWndProc(FA.get(), FBox, FA->Event());
    HookWndProc(FA.get(), FBox, FA->Event());
    // The same code bound to another object counts as the same handler of this owner.
    HookWndProc(FA.get(), FBox, TOnHookWndProc(FB.get(), &THookWatcher::Handler));
    THookComponent *hooks = HookList()->FindHookComponent(FBox);
    ASSERT_NE(hooks, nullptr);
    EXPECT_EQ(hooks->Count(), 1);
    // Another owner with the same code, and the same owner with another code, are new.
    HookWndProc(FB.get(), FBox, FB->Event());
    HookWndProc(FA.get(), FBox, FA->OtherEvent());
    // The order is now A, B, A/other. The probe below runs it backwards.
    EXPECT_EQ(hooks->Count(), 3);
    // Nothing without an owner, a control or a handler.
    HookWndProc(nullptr, FBox, FA->Event());
    HookWndProc(FA.get(), nullptr, FA->Event());
    HookWndProc(FA.get(), FBox, nullptr);
    EXPECT_EQ(hooks->Count(), 3);

    Probe();
    EXPECT_EQ(FTrace, QStringList({QStringLiteral("A/other"), QStringLiteral("B"), QStringLiteral("A")}));

    // An empty handler removes every handler of the owner.
    UnHookWndProc(FA.get(), FBox, nullptr);
    // Both of A's handlers go in one call, the plain one and the other one, which leaves B's out
    // of three.
    EXPECT_EQ(hooks->Count(), 1);
    EXPECT_EQ(hooks->Items(0).Owner, FB.get());
}

TEST_F(HookListTest, UnhookingWithoutAControlLeavesEveryControl)
{
    auto *second = new THookedBox(FForm.get());
    second->SetParent(FForm.get());
    HookWndProc(FA.get(), FBox, FA->Event());
    HookWndProc(FA.get(), second, FA->Event());
    HookWndProc(FB.get(), second, FB->Event());
    EXPECT_EQ(HookList()->Count(), 2);
    UnHookWndProc(FA.get(), nullptr, nullptr);
    // The first box had only A's handler, so its entry leaves the list. The second box still has
    // B's and stays.
    EXPECT_EQ(HookList()->Count(), 1);
    EXPECT_EQ(HookList()->FindHookComponent(FBox), nullptr);
    // Probe sends to FBox only, so the second box is addressed directly.
    SendMessage(second->Handle(), kHookProbe, 0, 0);
    EXPECT_EQ(FTrace, QStringList({QStringLiteral("B")}));
}

TEST_F(HookListTest, FreedOwnersAndControlsLeaveTheirHooks)
{
    const TWndMethodEvent own = FBox->WindowProc();
    HookWndProc(FA.get(), FBox, FA->Event());
    HookWndProc(FB.get(), FBox, FB->Event());
    // A is freed without being unhooked first. Its handler must be dropped, or the next probe
    // would call into a destroyed object.
    FA.reset();
    THookComponent *hooks = HookList()->FindHookComponent(FBox);
    ASSERT_NE(hooks, nullptr);
    EXPECT_EQ(hooks->Count(), 1);
    Probe();
    EXPECT_EQ(FTrace, QStringList({QStringLiteral("B")}));
    FB.reset();
    // The hook component is still read here, after its last owner has gone: it has become inactive
    // and has given the procedure back.
    EXPECT_FALSE(hooks->Active());
    EXPECT_EQ(FBox->WindowProc(), own);

    // A hooked control that goes takes its hooks with it; the list goes when empty.
    auto watcher = std::make_unique<THookWatcher>(QStringLiteral("C"), &FTrace);
    HookWndProc(watcher.get(), FBox, watcher->Event());
    // Deletes the box while the form still owns it. The pointer is cleared at once so that nothing
    // uses it afterwards.
    std::unique_ptr<THookedBox>(FBox).reset();
    FBox = nullptr;
    EXPECT_EQ(HookList(), nullptr);
    UnHookWndProc(watcher.get(), nullptr, nullptr); // nothing left to do
}

TEST_F(HookListTest, AFailingHandlerIsLoggedAndTheControlStillGetsTheMessageOnce)
{
    TDataDirLogs log;
    HookWndProc(FA.get(), FBox, FA->Event());
    HookWndProc(FB.get(), FBox, FB->Event());
    FB->Raise = true;
    // B throws before passing on, and the message then goes directly to the box: the box answers
    // 7, but A does not appear in the trace.
    EXPECT_EQ(Probe(), 7);
    EXPECT_EQ(FTrace, QStringList({QStringLiteral("B")}));
    EXPECT_EQ(FBox->Count(kHookProbe), 1);
    EXPECT_TRUE(log.MainText().contains(QStringLiteral("THookComponent.CallNextEvent"))) << log.MainText().toStdString();
    EXPECT_TRUE(log.MainText().contains(QStringLiteral("watcher failed")));

    // A handler that fails after passing the message on does not deliver it twice.
    FTrace.clear();
    FB->Raise = false;
    FB->RaiseAfterPassing = true;
    EXPECT_EQ(Probe(), 7);
    EXPECT_EQ(FTrace, QStringList({QStringLiteral("B"), QStringLiteral("A")}));
    // One arrival from each of the two probes. A third would mean that the failure after passing
    // on had delivered the message again.
    EXPECT_EQ(FBox->Count(kHookProbe), 2);
    EXPECT_TRUE(log.MainText().contains(QStringLiteral("watcher failed late")));
}

TEST_F(HookListTest, AHandlerMayUnhookItselfWhileItRuns)
{
    TOnHookWndProc once = [this](THookComponent *, TComponent *aOwner, Integer aCallID, TMessage &aMessage,
                                 const TNextWndMethod &aNext) {
        FTrace.append(QStringLiteral("once"));
        // Removes the handler that is running, and with it the last hook. The call to aNext
        // afterwards must still find its way to the box.
        UnHookWndProc(aOwner, FBox, nullptr);
        aNext(aCallID, aMessage);
    };
    HookWndProc(FA.get(), FBox, once);
    Probe();
    EXPECT_EQ(HookList(), nullptr);
    EXPECT_EQ(FBox->Count(kHookProbe), 1);
    // The second probe goes to the box without the handler, so the trace keeps its single entry.
    Probe();
    EXPECT_EQ(FTrace, QStringList({QStringLiteral("once")}));
    EXPECT_EQ(FBox->Count(kHookProbe), 2);
}

} // namespace

// The hooks are the controls set's: when it ends every hooked control has its own procedure
// back, and a set made after it starts with none.
TEST_F(HookListTest, HooksEndWithTheirSetAndANewSetStartsWithout)
{
    const TWndMethodEvent own = FBox->WindowProc();
    ASSERT_EQ(HookList(), nullptr);
    {
        // The hooks made in this block belong to this set. Nothing unhooks them by hand: leaving
        // the block has to do it while owner and box are both alive.
        TScopedServices<TControlsServices> scoped;
        HookWndProc(FA.get(), FBox, FA->Event());
        ASSERT_NE(HookList(), nullptr);
        EXPECT_EQ(Probe(), 7);
        EXPECT_EQ(FTrace, QStringList({QStringLiteral("A")}));
    }
    EXPECT_EQ(HookList(), nullptr);
    EXPECT_EQ(FBox->WindowProc(), own);
    FTrace.clear();
    EXPECT_EQ(Probe(), 7);
    EXPECT_TRUE(FTrace.isEmpty());
    TScopedServices<TControlsServices> next;
    EXPECT_EQ(HookList(), nullptr);
}
