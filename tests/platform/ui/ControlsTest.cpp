/*
 * Exercises the base controls, forms, timers, hints and panels on live Qt widgets, covering
 * alignment, message delivery, scaling, ownership, focus, modal runs and painting. The common
 * probe is a control whose window procedure logs what it receives: a test sends Qt input or a
 * window message, lets the event loop run where delivery is deferred, and then reads the log.
 * Painting is checked by rendering a widget to an image and measuring pixels or the bounds of the
 * ink on a known background. Lifetimes are checked with flags and counters that destructors write,
 * so those variables must outlive the objects. Children are mostly raw pointers because the parent
 * frees them.
 */
#include "platform/ui/Buttons.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/NewControls.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/UiHarness.h"

#include <QPointer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kyttest;

namespace {

// A custom control that records the messages its window procedure sees.
class TRecorder : public TCustomControl
{
public:
    using TCustomControl::TCustomControl;
    // In order of arrival. Each entry is a copy taken before handling, so its Result is the value
    // on arrival and not the answer given.
    std::vector<TMessage> Seen;
    // The thread of the latest logged message, null until the first one is logged.
    Qt::HANDLE SeenThread = nullptr;
    TColor Fill = clWhite;
    // Optional flag set by the destructor; the variable it points to must still exist when the
    // control is freed.
    bool *Destroyed = nullptr;
    // The answer to WM_GETDLGCODE. With 0 the control claims no keys, so Tab moves the focus; with
    // DLGC_WANTTAB it keeps Tab.
    LRESULT DlgCode = 0;
    ~TRecorder() override
    {
        if (Destroyed)
            *Destroyed = true;
    }
    void WndProc(TMessage &aMessage) override
    {
        // Paint and erase messages still reach the base class but leave no trace, so Got(WM_PAINT)
        // stays false however often the control is redrawn.
        if (aMessage.Msg != WM_PAINT && aMessage.Msg != WM_ERASEBKGND) {
            Seen.push_back(aMessage);
            SeenThread = QThread::currentThreadId();
        }
        // Logged above but answered here without the base class, so a test decides the reply
        // through DlgCode alone.
        if (aMessage.Msg == WM_GETDLGCODE) {
            aMessage.Result = DlgCode;
            return;
        }
        TCustomControl::WndProc(aMessage);
    }
    bool Got(UINT aMsg) const
    {
        return std::any_of(Seen.begin(), Seen.end(), [aMsg](const TMessage &m) { return m.Msg == aMsg; });
    }
    // Searches from the newest entry back and gives null when there is none. The pointer goes into
    // Seen, and the next logged message may reallocate that vector, so read it before sending more
    // input.
    const TMessage *Last(UINT aMsg) const
    {
        for (auto it = Seen.rbegin(); it != Seen.rend(); ++it)
            if (it->Msg == aMsg)
                return &*it;
        return nullptr;
    }

protected:
    void Paint() override
    {
        Canvas().Brush().SetColor(Fill);
        Canvas().FillRect(ClientRect());
    }
};

// A control that paints on its parent's surface and gets its mouse input through the parent. It
// records presses in its own coordinates and counts how often the pointer enters and leaves.
class TRedBox : public TGraphicControl
{
public:
    using TGraphicControl::TGraphicControl;
    std::vector<TPoint> Downs;
    int Enters = 0;
    int Leaves = 0;

protected:
    void Paint() override
    {
        Canvas().Brush().SetColor(clRed);
        Canvas().FillRect(ClientRect());
        // Drawing past the control's edge must not reach the parent.
        Canvas().FillRect(Rect(-20, -20, 0, 0));
    }
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override
    {
        Downs.push_back(Point(aX, aY));
        TGraphicControl::MouseDown(aButton, aShift, aX, aY);
    }
    void MouseEnter() override { ++Enters; }
    void MouseLeave() override { ++Leaves; }
};

// The form comes back hidden and belongs to the caller: tests either wrap it in a unique_ptr or
// delete it by hand when the moment of freeing is what they check.
TForm *NewForm(Integer aWidth = 200, Integer aHeight = 100)
{
    auto *f = new TForm();
    f->SetBounds(0, 0, aWidth, aHeight);
    return f;
}

TEST(AlignTest, FiveChildrenTakeTheirStripsInOrder)
{
    std::unique_ptr<TForm> form(NewForm(200, 100));
    struct TChild
    {
        TAlign Align;
        TRect Start;
        TRect Want;
    };
    // The client child comes first in the table yet gets what the others leave. Top and bottom
    // take the full width at 0..20 and 90..100, left and right share the height 20..90 between
    // them, and 30..160 by 20..90 remains.
    const TChild children[] = {
        {alClient, Rect(0, 0, 5, 5), Rect(30, 20, 160, 90)},
        {alTop, Bounds(0, 0, 50, 20), Rect(0, 0, 200, 20)},
        {alBottom, Bounds(0, 0, 50, 10), Rect(0, 90, 200, 100)},
        {alLeft, Bounds(0, 0, 30, 50), Rect(0, 20, 30, 90)},
        {alRight, Bounds(0, 0, 40, 50), Rect(160, 20, 200, 90)},
    };
    std::vector<TControl *> made;
    // Alignment is set before the parent, so each child is already aligned when it joins. The
    // results are compared after the loop, because every later strip still changes the room of the
    // client child.
    for (const TChild &c : children) {
        auto *ctl = new TRecorder(form.get());
        ctl->SetBoundsRect(c.Start);
        ctl->SetAlign(c.Align);
        ctl->SetParent(form.get());
        made.push_back(ctl);
    }
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(made[i]->BoundsRect(), children[i].Want) << i;
    // A resize of the parent lays them out again; a border narrows the room.
    form->SetBounds(0, 0, 300, 200);
    // The strips keep their thickness and the client child takes the growth: right edge 300 - 40 =
    // 260, bottom edge 200 - 10 = 190.
    EXPECT_EQ(made[0]->BoundsRect(), Rect(30, 20, 260, 190));
    form->SetBorderWidth(5);
    EXPECT_EQ(made[1]->BoundsRect(), Rect(5, 5, 295, 25));
    // Two top-aligned controls stack in the order of their tops.
    auto *second = new TRecorder(form.get());
    second->SetBounds(0, 100, 10, 7);
    second->SetParent(form.get());
    // Aligned after joining the parent, while its top is still 100. That is below the first
    // strip's top of 5, so it goes under it, at 25, and keeps its height of 7.
    second->SetAlign(alTop);
    EXPECT_EQ(second->BoundsRect(), Rect(5, 25, 295, 32));
    // Hidden controls take no room.
    made[1]->Hide();
    EXPECT_EQ(second->BoundsRect(), Rect(5, 5, 295, 12));
}

// A window whose controls are written as a table.
class TTableForm : public TForm
{
public:
    using TForm::TForm;
    // Null until a table row that names the member makes its control.
    TPanel *Bar = nullptr;
    TLabel *Title = nullptr;
    TButton *Ok = nullptr;
};

// The rows are made in order: each in its parent (the window or an earlier row), aligned,
// at its bounds (or only those it names) and with its caption, kept in its member; a row
// without a member is in the answer. Owned rows name the window as owner.
TEST(ControlTableTest, RowsMakeTheirControlsInOrder)
{
    std::unique_ptr<TTableForm> form(new TTableForm(nullptr));
    form->SetBounds(0, 0, 200, 100);
    // Set after the bounds, since the expected rectangles are worked out from a client area of
    // exactly 200 by 100.
    form->SetClientSize(200, 100);
    using T = TTableForm;
    // The second column is the parent: kRowOnWindow, or the index of an earlier row, so 0 puts the
    // button into the bar. The next column is the alignment, followed by left, top, width and
    // height, where kRowKeeps leaves the control's own value.
    const TControlRow<T> rows[] = {
        {RowMember<&T::Bar>, kRowOnWindow, alBottom, kRowKeeps, kRowKeeps, kRowKeeps, 30},
        {RowMember<&T::Ok, false>, 0, alNone, 10, 5, 75, 20, u"Готово"},
        {RowMember<&T::Title>, kRowOnWindow, alNone, 8, 12, kRowKeeps, kRowKeeps, u"Заголовок"},
        {RowOf<TPanel>, kRowOnWindow, alClient},
    };
    // The answer follows the order of the rows. It is the one way to reach the fourth control,
    // which has no member.
    const auto made = MakeControls(*form, rows);
    EXPECT_EQ(made[0], form->Bar);
    EXPECT_EQ(made[1], form->Ok);
    EXPECT_EQ(made[2], form->Title);
    EXPECT_EQ(form->Bar->Parent(), form.get());
    EXPECT_EQ(form->Bar->BoundsRect(), Rect(0, 70, 200, 100));
    EXPECT_EQ(form->Ok->Parent(), form->Bar);
    EXPECT_EQ(form->Ok->BoundsRect(), Bounds(10, 5, 75, 20));
    EXPECT_EQ(form->Ok->Caption(), QStringLiteral("Готово"));
    // The false in its row leaves the button without an owner; its parent, the bar, still frees
    // it.
    EXPECT_EQ(form->Ok->Owner(), nullptr);
    EXPECT_EQ(form->Bar->Owner(), form.get());
    EXPECT_EQ(form->Title->Left(), 8);
    EXPECT_EQ(form->Title->Top(), 12);
    EXPECT_EQ(form->Title->Caption(), QStringLiteral("Заголовок"));
    EXPECT_EQ(made[3]->Parent(), form.get());
    // The client panel gets the 70 pixels above the bar, although the unaligned title lies over
    // the same area.
    EXPECT_EQ(made[3]->BoundsRect(), Rect(0, 0, 200, 70));
    // One at a time: the same as a row with all four bounds.
    auto *extra = NewControl<TButton>(form->Bar, 90, 5, 75, 20);
    EXPECT_EQ(extra->Parent(), form->Bar);
    EXPECT_EQ(extra->BoundsRect(), Bounds(90, 5, 75, 20));
}

// A part of a window built on its own panel: the rows on the "window" go on that panel, and a
// row of the parent's kind is named by its parent, not by the window.
TEST(ControlTableTest, RowsOfAPartGoOnItsPanelAndTheirParentsNameThem)
{
    std::unique_ptr<TTableForm> form(new TTableForm(nullptr));
    form->SetClientSize(200, 100);
    auto *base = NewControl<TPanel>(form.get(), 0, 0, 200, 100);
    // A panel's default bevel insets aligned children by a pixel, and the bar would then not start
    // at 0, 0 or span the full 200.
    base->SetBevelOuter(bvNone);
    using T = TTableForm;
    const TControlRow<T> rows[] = {
        {RowMemberOfParent<&T::Bar>, kRowOnWindow, alTop, kRowKeeps, kRowKeeps, kRowKeeps, 40},
        {RowMemberOfParent<&T::Ok>, 0, alNone, 4, 4, 60, 20, u"Готово"},
        {RowMember<&T::Title>, kRowOnWindow, alNone, 8, 50},
    };
    // With a base given, kRowOnWindow means that panel. The owner depends on the kind of row:
    // RowMemberOfParent takes the parent as owner, while RowMember still takes the form, as the
    // title shows.
    MakeControls(*form, rows, base);
    EXPECT_EQ(form->Bar->Parent(), base);
    EXPECT_EQ(form->Bar->Owner(), base);
    EXPECT_EQ(form->Bar->BoundsRect(), Rect(0, 0, 200, 40));
    EXPECT_EQ(form->Ok->Parent(), form->Bar);
    EXPECT_EQ(form->Ok->Owner(), form->Bar);
    EXPECT_EQ(form->Ok->BoundsRect(), Bounds(4, 4, 60, 20));
    EXPECT_EQ(form->Title->Parent(), base);
    EXPECT_EQ(form->Title->Owner(), form.get());
}

TEST(MessagesTest, PostFromWorkerReachesWndProcOnMainThread)
{
    std::unique_ptr<TForm> form(NewForm());
    auto *ctl = new TRecorder(form.get());
    ctl->SetParent(form.get());
    // The handle is fetched on the main thread before the worker starts. The worker is given the
    // number alone and touches no control.
    const HWND h = ctl->Handle();
    ASSERT_NE(h, 0u);
    EXPECT_EQ(FindControl(h), ctl);
    std::thread worker([h] { PostMessage(h, WM_USER + 7, 11, 22); });
    // The main thread is blocked here and handles no messages, so a post that waited for its
    // receiver would never return. The message is picked up in the wait below.
    worker.join();
    ASSERT_TRUE(WaitUntil([&] { return ctl->Got(WM_USER + 7); }));
    EXPECT_EQ(ctl->SeenThread, QThread::currentThreadId());
    // Read before the next SendMessage, which adds to the log and may move its entries.
    const TMessage *m = ctl->Last(WM_USER + 7);
    EXPECT_EQ(m->WParam, 11u);
    EXPECT_EQ(m->LParam, 22);
    // Sending is synchronous: the control's answer, still the default 0, comes straight back as
    // the return value.
    EXPECT_EQ(SendMessage(h, WM_GETDLGCODE, 0, 0), 0);
    ctl->DlgCode = DLGC_WANTTAB;
    EXPECT_EQ(ctl->Perform(WM_GETDLGCODE), DLGC_WANTTAB);
}

TEST(MessagesTest, WindowTimersDeliverTheirId)
{
    std::unique_ptr<TForm> form(NewForm());
    auto *ctl = new TRecorder(form.get());
    ctl->SetParent(form.get());
    ASSERT_EQ(SetTimer(ctl->Handle(), 42, 5), 42u);
    ASSERT_TRUE(WaitUntil([&] { return ctl->Got(WM_TIMER); }));
    EXPECT_EQ(ctl->Last(WM_TIMER)->WParam, 42u);
    EXPECT_TRUE(KillTimer(ctl->Handle(), 42));
    // No timer 43 was ever set on this window, so there is nothing to stop and the answer is
    // false.
    EXPECT_FALSE(KillTimer(ctl->Handle(), 43));

    TTimer timer;
    int fired = 0;
    timer.SetInterval(5);
    timer.SetOnTimer([&](TComponent *aSender) {
        EXPECT_EQ(aSender, &timer);
        // The handler switches off its own timer on the second tick, while that tick is still
        // being delivered.
        if (++fired == 2)
            timer.SetEnabled(false);
    });
    ASSERT_TRUE(WaitUntil([&] { return fired >= 2; }));
    // Pumping on gives a timer that was still running the chance to fire again; a count still at 2
    // proves the stop held.
    Pump(30);
    EXPECT_EQ(fired, 2);
}

TEST(MessagesTest, QtEventsArriveAsWindowMessages)
{
    std::unique_ptr<TForm> form(NewForm());
    auto *ctl = new TRecorder(form.get());
    ctl->SetBounds(10, 10, 100, 50);
    ctl->SetParent(form.get());
    form->Show();
    QWidget *w = ctl->Widget();
    // The point is in the widget's own coordinates and arrives packed in LParam, x in the low word
    // and y in the high word, with Shift as a flag in WParam.
    QTest::mouseClick(w, Qt::LeftButton, Qt::ShiftModifier, QPoint(7, 9));
    const TMessage *down = ctl->Last(WM_LBUTTONDOWN);
    ASSERT_TRUE(down);
    EXPECT_EQ(GET_X_LPARAM(down->LParam), 7);
    EXPECT_EQ(GET_Y_LPARAM(down->LParam), 9);
    EXPECT_TRUE(down->WParam & MK_SHIFT);
    EXPECT_TRUE(ctl->Got(WM_LBUTTONUP));
    QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(ctl->Got(WM_LBUTTONDBLCLK));
    QTest::mousePress(w, Qt::RightButton, {}, QPoint(3, 3));
    EXPECT_TRUE(ctl->Got(WM_RBUTTONDOWN));
    // Ends the right press, so the button is not still held during the key and wheel steps.
    QTest::mouseRelease(w, Qt::RightButton, {}, QPoint(3, 3));

    QTest::keyClick(w, Qt::Key_A);
    const TMessage *key = ctl->Last(WM_KEYDOWN);
    ASSERT_TRUE(key);
    // WM_KEYDOWN carries the key, which is 'A' with or without Shift; WM_CHAR carries the typed
    // character, here lower case because no modifier is held.
    EXPECT_EQ(key->WParam, WPARAM('A'));
    ASSERT_TRUE(ctl->Last(WM_CHAR));
    EXPECT_EQ(ctl->Last(WM_CHAR)->WParam, WPARAM('a'));
    EXPECT_TRUE(ctl->Got(WM_KEYUP));
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_EQ(ctl->Last(WM_KEYDOWN)->WParam, VK_ESCAPE);

    // Built by hand with an angle delta of 120, one notch of an ordinary wheel, and no pixel
    // delta. The same 120 must come out of the high word of WParam.
    QWheelEvent wheel(QPointF(5, 5), QPointF(w->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &wheel);
    ASSERT_TRUE(ctl->Last(WM_MOUSEWHEEL));
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(ctl->Last(WM_MOUSEWHEEL)->WParam), 120);

    // A new width has to come back as WM_SIZE with the width in the low word of LParam; the pump
    // lets a deferred resize event arrive first.
    ctl->SetWidth(120);
    Pump();
    ASSERT_TRUE(ctl->Last(WM_SIZE));
    EXPECT_EQ(LOWORD(ctl->Last(WM_SIZE)->LParam), 120);

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(w, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
    EXPECT_TRUE(ctl->Got(CM_MOUSEENTER));
    EXPECT_TRUE(ctl->Got(CM_MOUSELEAVE));
}

TEST(GraphicControlTest, PaintsInsideItsParentAndGetsMouseThere)
{
    std::unique_ptr<TForm> form(NewForm(200, 100));
    auto *box = new TRedBox(form.get());
    box->SetBounds(50, 20, 40, 30);
    box->SetParent(form.get());
    int clicks = 0;
    box->OnClick = [&](TComponent *) { ++clicks; };
    form->Show();
    const QImage img = RenderWidget(form->Widget());
    // The ink is exactly the box. Its second fill, at -20..0 on both axes, would have landed at
    // 30..50 by 0..20 on the form and stretched these bounds.
    EXPECT_EQ(InkBounds(img, ColorToRGB(clBtnFace)), Rect(50, 20, 90, 50));

    QWidget *w = form->Widget();
    // Starts the pointer outside the box, so the next move crosses its edge and counts as a single
    // entry.
    QTest::mouseMove(w, QPoint(10, 10));
    QTest::mouseMove(w, QPoint(60, 25));
    EXPECT_EQ(box->Enters, 1);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(60, 25));
    ASSERT_EQ(box->Downs.size(), 1u);
    // The form point (60, 25) less the box's corner (50, 20).
    EXPECT_EQ(box->Downs[0], Point(10, 5));
    EXPECT_EQ(clicks, 1);
    QTest::mouseMove(w, QPoint(10, 10));
    // A press beside the box must go to the form, so the count of presses stays at one.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(box->Downs.size(), 1u);
    EXPECT_EQ(box->Leaves, 1);
    // Pressed inside, released outside: the control keeps the mouse, and it is no click.
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(60, 25));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(150, 90));
    EXPECT_EQ(clicks, 1);

    box->Hide();
    EXPECT_TRUE(InkBounds(RenderWidget(form->Widget()), ColorToRGB(clBtnFace)).IsEmpty());
}

TEST(ScaleTest, ChangeScaleMultipliesBoundsFontsAndChildren)
{
    std::unique_ptr<TForm> form(NewForm(200, 100));
    auto *panel = new TRecorder(form.get());
    panel->SetBounds(10, 10, 100, 50);
    panel->Font().SetHeight(-12);
    panel->SetParent(form.get());
    auto *inner = new TRecorder(form.get());
    inner->SetBounds(2, 3, 20, 10);
    inner->SetParent(panel);
    // From 96 to 144 the factor is 1.5: the panel's 10, 10, 100, 50 become 15, 15, 150, 75 and the
    // font height -12 becomes -18. Halves round up, so the inner top of 3 goes through 4.5 to 5.
    form->ScaleForPPI(144);
    EXPECT_EQ(form->CurrentPPI(), 144);
    EXPECT_EQ(form->Width(), 300);
    EXPECT_EQ(panel->BoundsRect(), Bounds(15, 15, 150, 75));
    EXPECT_EQ(panel->Font().Height(), -18);
    EXPECT_EQ(panel->CurrentPPI(), 144);
    EXPECT_EQ(inner->BoundsRect(), Bounds(3, 5, 30, 15));
    form->ScaleForPPI(144); // already there
    // The factor is taken from the density already reached, so a repeated call changes nothing.
    EXPECT_EQ(panel->BoundsRect(), Bounds(15, 15, 150, 75));
    // A child following its parent's font follows it through the scaling too.
    EXPECT_TRUE(inner->ParentFont());
    // The height comes from the parent's scaled font; scaling the inherited value once more would
    // give -27.
    EXPECT_EQ(inner->Font().Height(), -18);
}

// A control that lays its child out for its own density whenever it is resized (toolbars
// do): scaling to another density must leave the child where that layout put it, not scale
// it a second time afterwards.
TEST(ScaleTest, AResizeHandlerThatLaysOutForTheNewDensityIsNotScaledTwice)
{
    std::unique_ptr<TForm> form(NewForm(200, 100));
    auto *panel = new TRecorder(form.get());
    panel->SetBounds(0, 0, 100, 50);
    panel->SetParent(form.get());
    auto *inner = new TRecorder(form.get());
    inner->SetParent(panel);
    // The layout is computed from the panel's current density on each call, so CurrentPPI must
    // already hold the new value when a resize fires during scaling.
    panel->OnResize = TNotifyEvent([&](TComponent *) {
        const Integer ppi = panel->CurrentPPI();
        inner->SetBounds(MulDiv(10, ppi, 96), MulDiv(4, ppi, 96), MulDiv(40, ppi, 96), MulDiv(20, ppi, 96));
    });
    // One pixel is enough to fire OnResize at 96, which gives the child its unscaled place before
    // the density changes.
    panel->SetWidth(101);
    EXPECT_EQ(inner->BoundsRect(), Bounds(10, 4, 40, 20));
    form->ScaleForPPI(144);
    EXPECT_EQ(panel->CurrentPPI(), 144);
    // Scaling on top of the handler's layout would turn 15, 6, 60, 30 into 23, 9, 90, 45.
    EXPECT_EQ(inner->BoundsRect(), Bounds(15, 6, 60, 30));
}

// Collects the components whose removal it is told of. By then they are being destroyed, so the
// pointers serve for counting and comparing, not for use.
class TWatcher : public TComponent
{
public:
    std::vector<TComponent *> Removed;

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override
    {
        if (aOperation == opRemove)
            Removed.push_back(aComponent);
    }
};

TEST(OwnershipTest, ParentsFreeChildrenAndFreeNotificationsArrive)
{
    TWatcher watcher;
    bool childGone = false, grandchildGone = false;
    auto *form = NewForm();
    auto *child = new TRecorder(); // no owner: only the parent holds it
    child->Destroyed = &childGone;
    child->SetParent(form);
    auto *grandchild = new TRecorder();
    grandchild->Destroyed = &grandchildGone;
    grandchild->SetParent(child);
    auto *box = new TRedBox(form);
    box->SetParent(child);
    // The watcher neither owns nor parents these two; it asks to be told when they go. Both sit
    // below the form's direct child, so the notices must survive a cascade of deletes.
    watcher.FreeNotification(grandchild);
    watcher.FreeNotification(box);
    delete form;
    EXPECT_TRUE(childGone);
    EXPECT_TRUE(grandchildGone);
    // One notice for each registered control, with no repeat for the box, which has both an owner
    // and a parent.
    EXPECT_EQ(watcher.Removed.size(), 2u);

    // A control freed on its own leaves its parent's list; an unlinked one is not told.
    auto *other = NewForm();
    auto *a = new TRecorder(other);
    a->SetParent(other);
    TWatcher quiet;
    quiet.FreeNotification(a);
    quiet.RemoveFreeNotification(a);
    EXPECT_EQ(other->ControlCount(), 1);
    delete a;
    EXPECT_EQ(other->ControlCount(), 0);
    EXPECT_TRUE(quiet.Removed.empty());
    // The watcher going first unlinks itself.
    auto *b = new TRecorder(other);
    b->SetParent(other);
    {
        // Leaves scope while b is still alive, so its destructor has to take it off b's list of
        // listeners.
        TWatcher shortLived;
        shortLived.FreeNotification(b);
    }
    delete other; // frees b without touching the gone watcher
}

// One rule for freeing: a control is freed by its parent, never by its owner; an owner
// frees its non-visual components.
class TCountedControl : public TCustomControl
{
public:
    TCountedControl(TComponent *aOwner, int &aFrees) : TCustomControl(aOwner), FFrees(aFrees) {}
    ~TCountedControl() override { ++FFrees; }

private:
    // Refers to the test's counter, which must outlive the control. Counting, rather than setting
    // a flag, tells one free from two.
    int &FFrees;
};

// The non-visual counterpart of the counted control: it has an owner but can have no parent, so
// its owner is what frees it.
class TCountedComponent : public TComponent
{
public:
    TCountedComponent(TComponent *aOwner, int &aFrees) : TComponent(aOwner), FFrees(aFrees) {}
    ~TCountedComponent() override { ++FFrees; }

private:
    int &FFrees;
};

TEST(OwnershipTest, AControlWithOwnerAndParentIsFreedOnceByItsParent)
{
    int frees = 0;
    auto owner = std::make_unique<TComponent>();
    auto *form = NewForm();
    auto *c = new TCountedControl(owner.get(), frees);
    c->SetParent(form);
    EXPECT_EQ(c->Owner(), owner.get());
    EXPECT_FALSE(c->FreedByOwner());
    // The control knows its owner but is not among the components the owner holds to free.
    EXPECT_EQ(owner->ComponentCount(), 0);
    // The owner going first leaves the control with its parent, and without an owner.
    owner.reset();
    EXPECT_EQ(frees, 0);
    EXPECT_EQ(c->Owner(), nullptr);
    delete form;
    EXPECT_EQ(frees, 1);
}

TEST(OwnershipTest, AFormAsOwnerAndParentFreesItsControlOnce)
{
    int frees = 0;
    auto *form = NewForm();
    auto *c = new TCountedControl(form, frees);
    c->SetParent(form);
    auto *inner = new TCountedControl(form, frees);
    inner->SetParent(c);
    // A control freed on its own leaves its owner's and its parent's lists.
    auto *alone = new TCountedControl(form, frees);
    alone->SetParent(form);
    delete alone;
    EXPECT_EQ(frees, 1);
    delete form;
    // One for the control deleted by hand, then one each for c and its child as the form goes. The
    // form is also the owner of all three, and that must add no further free.
    EXPECT_EQ(frees, 3);
}

TEST(OwnershipTest, AnOwnerFreesItsNonVisualComponents)
{
    int frees = 0;
    auto *form = NewForm();
    auto *timer = new TCountedComponent(form, frees);
    // Unlike a control, a plain component is in its owner's list, and the count of 1 shows it.
    EXPECT_TRUE(timer->FreedByOwner());
    EXPECT_EQ(form->ComponentCount(), 1);
    auto *early = new TCountedComponent(form, frees);
    delete early; // leaves the owner's list
    EXPECT_EQ(form->ComponentCount(), 1);
    delete form;
    EXPECT_EQ(frees, 2);
}

TEST(FormTest, ShowModalReturnsTheModalResult)
{
    std::unique_ptr<TForm> form(NewForm());
    // Arranged before ShowModal, which does not return until the form has a result; the callback
    // runs inside the modal loop.
    WhenModal([&](QWidget *w) {
        EXPECT_EQ(w, form->Widget());
        form->SetModalResult(mrOk);
    });
    EXPECT_EQ(form->ShowModal(), mrOk);
    EXPECT_FALSE(form->Visible());

    // Closing a modal form answers mrCancel; a refusing OnCloseQuery keeps it up once.
    int queries = 0;
    // Refuses the first query and allows the next. Close brings queries to 1 and the form stays
    // up; the nested callback then sets mrYes, which asks again, makes it 2 and is let through.
    form->OnCloseQuery = [&](TComponent *, bool &aCanClose) { aCanClose = ++queries > 1; };
    WhenModal([&](QWidget *) {
        form->Close();
        WhenModal([&](QWidget *) { form->SetModalResult(mrYes); });
    });
    EXPECT_EQ(form->ShowModal(), mrYes);
    EXPECT_EQ(queries, 2);

    // Escape handled by the form's key preview closes it.
    form->OnCloseQuery = nullptr;
    form->KeyPreview = true;
    auto *edit = new TRecorder(form.get());
    edit->SetParent(form.get());
    form->OnKeyDown = [&](TComponent *, Word &aKey, TShiftState) {
        if (aKey == VK_ESCAPE) {
            // A zeroed key counts as handled, so it goes no further and no character message
            // follows.
            aKey = 0;
            form->SetModalResult(mrCancel);
        }
    };
    // The key is sent to the child, not to the form, so the form's handler can see it through
    // KeyPreview alone.
    WhenModal([&](QWidget *) { QTest::keyClick(edit->Widget(), Qt::Key_Escape); });
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_FALSE(edit->Got(WM_CHAR)); // the preview took the key
}

TEST(FormTest, CloseActionFreeReleasesTheForm)
{
    bool gone = false;
    auto *form = NewForm();
    // The form frees this child as it goes, so the child's flag tells when the form was really
    // released.
    auto *child = new TRecorder();
    child->Destroyed = &gone;
    child->SetParent(form);
    form->OnClose = [](TComponent *, TCloseAction &aAction) { aAction = caFree; };
    form->Show();
    form->Close();
    EXPECT_FALSE(form->Visible());
    EXPECT_FALSE(gone); // later, not inside Close
    // The release needs the event loop to run. After this wait the form pointer is dangling and
    // must not be used.
    ASSERT_TRUE(WaitUntil([&] { return gone; }));

    std::unique_ptr<TForm> kept(NewForm());
    kept->Show();
    kept->Close(); // the default action hides
    EXPECT_FALSE(kept->Visible());
}

TEST(FormTest, StyleStateAndDensity)
{
    // Two monitors side by side, 96 up to x = 1000 and 144 beyond it. Declared before the form, so
    // the form is destroyed while this screen setup still stands.
    TScopedScreen screen({MakeMonitor(0, Rect(0, 0, 1000, 800), 96, true), MakeMonitor(1, Rect(1000, 0, 2000, 800), 144, false)});
    std::unique_ptr<TForm> form(NewForm());
    form->SetFormStyle(fsStayOnTop);
    EXPECT_TRUE(form->Widget()->windowFlags() & Qt::WindowStaysOnTopHint);
    form->SetBounds(1200, 100, 200, 100);
    // The left edge of 1200 is on the second monitor. The density follows the form's position even
    // though it has not been shown yet, and a child window reports the density of its form.
    EXPECT_EQ(GetDpiForWindow(form->Handle()), 144);
    auto *ctl = new TRecorder(form.get());
    ctl->SetParent(form.get());
    EXPECT_EQ(GetDpiForWindow(ctl->Handle()), 144);
    form->SetBounds(100, 100, 200, 100);
    EXPECT_EQ(GetDpiForWindow(form->Handle()), 96);
    // A number that belongs to no window gives 0 instead of some default density.
    EXPECT_EQ(GetDpiForWindow(0x7FFFFFF), 0);
    form->Show();
    form->SetWindowState(wsMaximized);
    EXPECT_EQ(form->WindowState(), wsMaximized);
    form->SetPixelsPerInch(120);
    EXPECT_EQ(form->PixelsPerInch(), 120);
}

TEST(FocusTest, TabMovesAlongTheTabOrder)
{
    std::unique_ptr<TForm> form(NewForm());
    std::vector<TRecorder *> list;
    for (int i = 0; i < 3; ++i) {
        auto *c = new TRecorder(form.get());
        c->SetBounds(10 + 40 * i, 10, 30, 30);
        c->TabStop = true;
        c->SetParent(form.get());
        list.push_back(c);
    }
    list[2]->SetTabOrder(0); // order now: 2, 0, 1
    list[0]->SetEnabled(false);
    form->Show();
    // Keyboard focus needs an active window; without this wait the focus checks below could fail
    // by timing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    list[2]->SetFocus();
    ASSERT_TRUE(list[2]->Focused());
    EXPECT_TRUE(list[2]->Got(WM_SETFOCUS));
    QTest::keyClick(list[2]->Widget(), Qt::Key_Tab);
    EXPECT_TRUE(list[1]->Focused()); // the disabled one is skipped
    EXPECT_TRUE(list[2]->Got(WM_KILLFOCUS));
    EXPECT_EQ(form->ActiveControl(), list[1]);
    // Going back also passes over the disabled control and returns to the first in the order.
    QTest::keyClick(list[1]->Widget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(list[2]->Focused());
    // A control that wants tabs keeps them.
    list[2]->DlgCode = DLGC_WANTTAB;
    QTest::keyClick(list[2]->Widget(), Qt::Key_Tab);
    EXPECT_TRUE(list[2]->Focused());
}

TEST(HintTest, HintWindowShowsTheControlsHint)
{
    std::unique_ptr<TForm> form(NewForm());
    auto *ctl = new TRecorder(form.get());
    ctl->SetParent(form.get());
    ctl->Hint = QStringLiteral("Подсказка");
    EXPECT_FALSE(Application().ActivateHint(ctl, Point(10, 10))); // hints are off for it
    ctl->ShowHint = true;
    // The control must stop following its parent for its own ShowHint to count.
    ctl->ParentShowHint = false;
    ASSERT_TRUE(Application().ActivateHint(ctl, Point(10, 10)));
    THintWindow *hint = Application().HintWindow();
    ASSERT_TRUE(hint && hint->Showing());
    EXPECT_EQ(hint->Caption(), QStringLiteral("Подсказка"));
    EXPECT_EQ(hint->Left(), 10);
    // The window opens 20 pixels below the given point, 10 + 20, with its left edge on the point.
    EXPECT_EQ(hint->Top(), 30);
    const QImage img = RenderWidget(hint->Widget());
    EXPECT_EQ(ColorAt(img, 0, 0), ColorToRGB(clWindowFrame));
    EXPECT_EQ(ColorAt(img, 1, 1), ColorToRGB(clInfoBk));
    // The search area leaves out the one-pixel frame, which would otherwise count as ink and hide
    // a missing text.
    const TRect text = InkBounds(img, ColorToRGB(clInfoBk), Rect(1, 1, img.width() - 1, img.height() - 1));
    EXPECT_FALSE(text.IsEmpty());
    Application().CancelHint();
    EXPECT_FALSE(hint->Showing());
    // The control is asked through its window procedure before a hint appears, which is where it
    // could change or refuse it.
    EXPECT_TRUE(ctl->Got(CM_HINTSHOW));
}

// A wrapped hint keeps room between its text and its frame on every side, the last letter of
// the longest line included, at each density.
TEST(HintTest, HintTextKeepsItsDistanceFromTheFrame)
{
    const QString text = QStringLiteral("Подсказка к кнопке: что она делает и какой клавишей её нажать");
    for (int ppi : {96, 144, 192}) {
        SCOPED_TRACE(ppi);
        THintWindow hint;
        UseTestFont(hint.Font(), -12);
        // The font is set first so that it scales along: -12 becomes -18 at 144 and -24 at 192.
        hint.ScaleForPPI(ppi);
        // Turns a size meant for 96 into the tested density. A margin of 3 becomes 5 at 144,
        // rounded up from 4.5, and 6 at 192.
        const auto px = [ppi](int v) { return MulDiv(v, ppi, 96); };
        const TRect r = hint.CalcHintRect(px(220), text);
        hint.ActivateHint(Bounds(100, 100, r.Width(), r.Height()), text);
        const QImage img = RenderWidget(hint.Widget());
        const TRect ink = InkBounds(img, ColorToRGB(clInfoBk), Rect(1, 1, img.width() - 1, img.height() - 1));
        ASSERT_FALSE(ink.IsEmpty());
        EXPECT_GT(ink.Height(), px(24)); // two lines
        // Less 1 for the frame. On the far sides the ink's right and bottom are already one past
        // the last inked pixel, so there the frame comes off the image size instead.
        EXPECT_GE(ink.Left - 1, px(3));
        EXPECT_GE(img.width() - 1 - ink.Right, px(3));
        EXPECT_GE(ink.Top - 1, px(1));
        EXPECT_GE(img.height() - 1 - ink.Bottom, px(1));
        hint.ReleaseHandle();
    }
}

// The hint window is the services' own: a fresh set starts without one, and a set that
// ends takes its shown hint window with it, before Qt's application object goes.
TEST(HintTest, TheHintWindowGoesWithItsServices)
{
    std::unique_ptr<TForm> form(NewForm());
    auto *ctl = new TRecorder(form.get());
    ctl->SetParent(form.get());
    ctl->Hint = QStringLiteral("Подсказка");
    ctl->ShowHint = true;
    ctl->ParentShowHint = false;
    // Becomes null by itself when the widget is destroyed, so it can be checked after the services
    // are gone.
    QPointer<QWidget> shown;
    {
        // While this set exists Application() works with it, so it starts with no hint window even
        // if earlier tests showed one.
        TWindowServices services;
        EXPECT_EQ(Application().HintWindow(), nullptr);
        ASSERT_TRUE(Application().ActivateHint(ctl, Point(10, 10)));
        shown = Application().HintWindow()->Widget();
        ASSERT_TRUE(shown);
    }
    EXPECT_TRUE(shown.isNull());
    EXPECT_NE(&Application(), nullptr); // the run's own set is current again
}

} // namespace

#include "platform/ui/Buttons.h"
#include "platform/ui/ExtCtrls.h"

namespace {

TEST(PanelTest, BevelsAndCaptionDrawClassic)
{
    std::unique_ptr<TForm> form(NewForm(200, 100));
    auto *panel = new TPanel(form.get());
    panel->SetBounds(10, 10, 100, 40);
    panel->SetCaption(QStringLiteral("Панель"));
    UseTestFont(panel->Font());
    panel->SetParent(form.get());
    auto *inner = new TPanel(form.get());
    inner->SetAlign(alClient);
    inner->SetParent(panel);
    EXPECT_EQ(inner->BoundsRect(), Rect(1, 1, 99, 39)); // inside the bevel
    panel->SetBorderWidth(3);
    // The inset is the bevel plus the border, 1 + 3 = 4 on each side of the 100 by 40 panel.
    EXPECT_EQ(inner->BoundsRect(), Rect(4, 4, 96, 36));
    // The inner panel fills the client area and would cover the caption. It is unlinked and freed
    // before the panel is rendered.
    inner->SetParent(nullptr);
    delete inner;
    form->Show();
    const QImage img = RenderWidget(panel->Widget());
    // Light at the top left and shadow at the bottom right make the panel look raised; the bottom
    // left corner, where the two meet, belongs to the shadow.
    EXPECT_EQ(ColorAt(img, 0, 0), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(ColorAt(img, 99, 39), ColorToRGB(clBtnShadow));
    EXPECT_EQ(ColorAt(img, 0, 39), ColorToRGB(clBtnShadow));
    const TRect text = InkBounds(img, ColorToRGB(clBtnFace), Rect(2, 2, 98, 38));
    ASSERT_FALSE(text.IsEmpty());
    // The centre of a 100 by 40 panel is 50, 20. The tolerance allows for glyphs whose ink is not
    // centred in their line.
    EXPECT_NEAR((text.Left + text.Right) / 2, 50, 3);
    EXPECT_NEAR((text.Top + text.Bottom) / 2, 20, 4);
}

} // namespace
