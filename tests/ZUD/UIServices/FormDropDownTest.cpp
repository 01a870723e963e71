// The drop-down of the pickers: where it opens on a two-monitor screen, the order in which
// it is made, and the rules that close it (the same button, Escape, activation elsewhere
// unless locked), with real input.
#include "ZUD/UIServices/FormDropDown.h"

#include "SDK/Log.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFStyles.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/SysUtils.h"
#include "SDK/Controls/DPIScaled.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using kyttest::MakeMonitor;
using kyttest::TScopedScreen;
using kyttest::WaitUntil;

namespace {

// A 96-dpi monitor on the left and a 144-dpi one on its right, shorter.
std::vector<TMonitor> TwoMonitors()
{
    // The two monitors share the top edge and meet at x = 1920. The right one is 1280 x 1024, so
    // its bottom lies 56 pixels above that of the left one, which lets a case tell whose bottom
    // was used.
    return {MakeMonitor(0, Rect(0, 0, 1920, 1080), 96, true), MakeMonitor(1, Rect(1920, 0, 3200, 1024), 144, false)};
}

// The drop-down forms on the screen now.
std::vector<TFormDropDown *> OpenDropDowns()
{
    // The matches go into a separate vector, so TearDown can delete the forms it holds without
    // walking the screen's own list while that list may be changing.
    std::vector<TFormDropDown *> r;
    for (TCustomForm *f : Screen().Forms())
        if (auto *d = dynamic_cast<TFormDropDown *>(f))
            r.push_back(d);
    return r;
}

// A panel of fixed logical size, 120 x 80 at 96 dpi, that sizes itself when InvalidateSize is
// called. With a list attached it also notes the density it had at that moment, which exposes the
// order of the opening steps.
class TTestPanel : public TDropPanel
{
public:
    using TDropPanel::TDropPanel;
    // Not owned, and null means no recording. A list set here has to stay alive for as long as the
    // panel can be asked for its size.
    std::vector<QString> *Calls = nullptr;
    void InvalidateSize() override
    {
        if (Calls)
            Calls->push_back(QStringLiteral("size at %1").arg(CurrentPPI()));
        // The size follows the current density: at 144 dpi, 120 x 80 becomes 180 x 120.
        SetBounds(0, 0, Scaler()->px(120), Scaler()->px(80));
    }
};

// A picker whose panels are counted.
class TTestPicker : public TBaseDropDownCnt
{
public:
    // When false, DoCreateDropPanel returns null and Made stays as it was, so Made counts only
    // panels really created.
    bool MakesPanels = true;
    int Made = 0;
    std::vector<TModalResult> Closed;
    TControl *DoCreateDropPanel() override
    {
        if (!MakesPanels)
            return nullptr;
        ++Made;
        // The panel is created with neither owner nor parent; the drop-down form becomes its
        // parent while it is being opened.
        return new TTestPanel();
    }
    // Results are appended rather than overwritten, so a comparison with the whole vector catches
    // a second close as well as a wrong result.
    void DoDropDownClosed(TModalResult aModalResult) override { Closed.push_back(aModalResult); }
};

// The fixture holds a host form with one button wired to a picker, on the two-monitor screen.
// Members are destroyed in reverse order of declaration, so the picker goes first, then the host,
// then the screen; drop-downs still open have to be gone before that, which TearDown sees to.
class FormDropDownTest : public ::testing::Test
{
protected:
    TUIServicesSet FUIServices;
    TScopedScreen FScreen{TwoMonitors()};
    std::unique_ptr<TForm> FHost;
    TSpeedButton *FButton = nullptr;
    TTestPicker FPicker;

    void MakeHost(const TRect &aBounds)
    {
        // Replacing the host destroys the previous one together with the button it owns, so
        // pointers to the old FButton are dead after this call.
        FHost = std::make_unique<TForm>();
        FHost->SetBounds(aBounds.Left, aBounds.Top, aBounds.Width(), aBounds.Height());
        FButton = new TSpeedButton(FHost.get());
        FButton->SetParent(FHost.get());
        FButton->SetBounds(20, 10, 60, 24);
        // A speed button stays down only when it belongs to a group, hence the non-zero index.
        // AllowAllUp lets the single button of that group come up again when the drop-down closes.
        FButton->SetGroupIndex(1);
        FButton->AllowAllUp = true;
        // The click opens the drop-down, while SetDropButton tells the picker which button to bind
        // the form to. Both are needed for the path from a click to a placed form.
        FButton->OnClick = TNotifyEvent(&FPicker, &TBaseDropDownCnt::DoDropDown);
        FPicker.SetDropButton(FButton);
        FHost->Show();
        // The closing rules depend on activation, so the host must really be active first. A
        // failed ASSERT here leaves only this helper, not the calling test.
        ASSERT_TRUE(QTest::qWaitForWindowActive(FHost->Widget()));
    }
    // Half of the 60 x 24 set in MakeHost, in the host's coordinates: (20 + 30, 10 + 12) = (50,
    // 22). A change of the button's size must be repeated here.
    QPoint ButtonCenter() const { return QPoint(FButton->Left() + 30, FButton->Top() + 12); }
    // The event is sent to the host's widget, and the position picks out the button inside it.
    void ClickButton() { QTest::mouseClick(FHost->Widget(), Qt::LeftButton, {}, ButtonCenter()); }
    // Opens the picker by a click and waits until the opening's lock is gone.
    TFormDropDown *OpenByClick()
    {
        ClickButton();
        TFormDropDown *f = FPicker.DropDownForm();
        // ASSERT_NE can't be used in a function that returns a value, so the failure is recorded
        // here and null is returned for the caller to assert on.
        EXPECT_NE(f, nullptr);
        if (!f)
            return nullptr;
        // Until the count drops to zero the form is held open, and a test that takes the
        // activation away too early would see no close. The wait runs the event loop that lets the
        // lock go.
        EXPECT_TRUE(WaitUntil([&] { return f->LockCount() == 0; }));
        EXPECT_TRUE(QTest::qWaitForWindowActive(f->Widget()));
        return f;
    }
    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so a form left open by a failed test is
        // deleted while its picker, button and screen still exist.
        for (TFormDropDown *f : OpenDropDowns())
            delete f;
    }
};

} // namespace

TEST_F(FormDropDownTest, PlacedByTheButtonOnItsMonitor)
{
    // Expected is only the top left corner; the form's size must come out as exactly W x H in each
    // case.
    struct TCase
    {
        const char *Name;
        TRect Button;
        Integer W, H;
        TDropDownAlignment Align;
        TPoint Expected;
    };
    // The arithmetic: ddaLeft gives 500 + 80 - 200 = 380. ddaCenter halves the difference toward
    // zero, so (80 - 83) / 2 = -1 gives 499 and (80 - 77) / 2 = 1 gives 501. Above the button
    // means 1000 - 150 = 850, since 1020 + 150 passes 1080. The right clamp is 3200 - 200 = 3000.
    // The wide form gets 3200 - 1500 = 1700, left of its monitor's edge at 1920. In the last case
    // 970 + 100 = 1070 would fit in 1080 but not in 1024.
    const TCase cases[] = {
        {"below, left edges together", Bounds(500, 100, 80, 20), 200, 150, ddaRight, Point(500, 120)},
        {"ddaLeft: right edges together", Bounds(500, 100, 80, 20), 200, 150, ddaLeft, Point(380, 120)},
        {"ddaCenter, 3 px wider: 1 px left", Bounds(500, 100, 80, 20), 83, 40, ddaCenter, Point(499, 120)},
        {"ddaCenter, 3 px narrower: 1 px right", Bounds(500, 100, 80, 20), 77, 40, ddaCenter, Point(501, 120)},
        {"no room below: above", Bounds(500, 1000, 80, 20), 200, 150, ddaRight, Point(500, 850)},
        {"clamped to the left edge", Bounds(10, 100, 80, 20), 200, 150, ddaLeft, Point(0, 120)},
        {"clamped to the right edge", Bounds(3150, 100, 40, 20), 200, 150, ddaRight, Point(3000, 120)},
        {"wider than the monitor: the right edge wins", Bounds(1950, 100, 40, 20), 1500, 100, ddaRight, Point(1700, 120)},
        {"the second monitor's own bottom", Bounds(2500, 950, 40, 20), 100, 100, ddaRight, Point(2500, 850)},
    };
    for (const TCase &c : cases) {
        // A plain form that is not shown serves as the button, so its screen rectangle is just its
        // bounds. That is asserted first, because the expected position is derived from it.
        TForm button;
        button.SetBounds(c.Button.Left, c.Button.Top, c.Button.Width(), c.Button.Height());
        ASSERT_EQ(GetDropButtonScreenRect(&button), c.Button) << c.Name;
        TForm form;
        PlaceDropDownForm(&form, &button, c.W, c.H, c.Align);
        EXPECT_EQ(form.BoundsRect(), Bounds(c.Expected.X, c.Expected.Y, c.W, c.H)) << c.Name;
    }
    // No button: the stand-in rectangle (100, 100, 110, 110).
    TForm form;
    // The form hangs from the bottom left corner of that rectangle: x = 100, y = 110.
    PlaceDropDownForm(&form, nullptr, 50, 30, ddaRight);
    EXPECT_EQ(form.BoundsRect(), Bounds(100, 110, 50, 30));
    // No monitor at all: the desktop, which is empty then, so the form ends at its corner.
    FScreen.Provider().FMonitors.clear();
    // With an empty desktop the right clamp gives 0 - 50 = -50. Below the button, 110 + 30 doesn't
    // fit either, so the form goes above: 100 - 30 = 70.
    PlaceDropDownForm(&form, nullptr, 50, 30, ddaRight);
    EXPECT_EQ(form.BoundsRect(), Bounds(-50, 70, 50, 30));
}

TEST_F(FormDropDownTest, ShownInOrderAtTheDensityOfTheButtonsMonitor)
{
    // The host lies wholly on the right monitor, so the opening has to take the form from 96 to
    // 144 dpi.
    MakeHost(Bounds(2000, 100, 300, 200));
    const TRect button = GetDropButtonScreenRect(FButton);
    std::vector<QString> calls;
    auto *panel = new TTestPanel();
    panel->Calls = &calls;
    // A press remembered from an earlier drop-down is forgotten by a new one.
    SetLastClosedDropButton(FButton);
    TFormDropDown *form = ShowDropDownForm(&FPicker, FButton, panel,
                                           TDropPanelInit([&](TControl *aPanel) {
                                               // The cast relies on the panel already having the
                                               // drop-down form as its parent when the init
                                               // callback runs.
                                               auto *f = static_cast<TFormDropDown *>(aPanel->Parent());
                                               calls.push_back(QStringLiteral("init at %1, %2x%3 at %4,%5")
                                                                   .arg(aPanel->CurrentPPI())
                                                                   .arg(f->Width())
                                                                   .arg(f->Height())
                                                                   .arg(f->Left())
                                                                   .arg(f->Top()));
                                           }),
                                           ddaRight);
    ASSERT_NE(form, nullptr);
    // The init callback sees an unscaled 40 x 40 form already standing at the button's bottom left
    // corner. Only after that is the density changed, and the panel is asked for its size once, at
    // 144. An init that measured in final pixels would therefore be wrong.
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("init at 96, 40x40 at %1,%2").arg(button.Left).arg(button.Bottom),
                                           QStringLiteral("size at 144")}));
    EXPECT_EQ(form->Scaler()->getCurrentDPI(), 144);
    // The form takes the panel's scaled size, 120 x 1.5 by 80 x 1.5, and keeps its corner at the
    // button.
    EXPECT_EQ(form->BoundsRect(), Bounds(button.Left, button.Bottom, 180, 120));
    EXPECT_EQ(panel->Parent(), form);
    EXPECT_EQ(form->DropButton(), TDropButton(FButton));
    EXPECT_TRUE(FButton->Down());
    EXPECT_TRUE(form->Visible());
    EXPECT_FALSE(LastClosedDropButton());
}

TEST_F(FormDropDownTest, AFormFilledByItsCallerFindsTheDensityOfTheButtonsMonitor)
{
    MakeHost(Bounds(2000, 100, 300, 200));
    TFormDropDown form;
    form.SetBounds(5, 5, 70, 50);
    // A null button leaves position and density untouched.
    form.setDropButtonAndMoveFormForDetectDPI(nullptr);
    EXPECT_EQ(form.BoundsRect(), Bounds(5, 5, 70, 50));
    EXPECT_EQ(form.Scaler()->getCurrentDPI(), 96);
    form.setDropButtonAndMoveFormForDetectDPI(FButton);
    const TRect button = GetDropButtonScreenRect(FButton);
    // The form is moved to a point 10 pixels inside the button, enough to land on its monitor. The
    // density changes to 144, yet the size stays 70 x 50: fitting it is left to the caller.
    EXPECT_EQ(form.BoundsRect(), Bounds(button.Left + 10, button.Top + 10, 70, 50));
    EXPECT_EQ(form.Scaler()->getCurrentDPI(), 144);
    EXPECT_EQ(form.DropButton(), TDropButton(FButton));
    // Binding the button also presses it, even though the form hasn't been shown.
    EXPECT_TRUE(FButton->Down());
}

TEST_F(FormDropDownTest, TextInTheDropDownIsAsLargeAsInItsHostAtEachDensity)
{
    // The whole desktop at one density (the system's as well), the host made for it the way
    // the program's windows are: a label in the drop-down must draw like one in the host.
    for (const Integer ppi : {96, 144}) {
        SCOPED_TRACE(ppi);
        FScreen.Provider().FMonitors = {MakeMonitor(0, Rect(0, 0, 1920, 1080), ppi, true)};
        FScreen.Provider().FPixelsPerInch = ppi;
        MakeHost(Bounds(100, 100, 300, 200));
        auto *hostLabel = new TLabel(FHost.get());
        hostLabel->SetParent(FHost.get());
        hostLabel->SetCaption(QStringLiteral("Поиск по каталогу"));
        // Applied after the label is in place, so that the label is scaled along with the host and
        // can serve as the reference.
        ApplyFormDPI(FHost.get());
        ASSERT_EQ(FHost->CurrentPPI(), ppi);
        auto *panel = new TTestPanel();
        auto *label = new TLabel(panel);
        label->SetParent(panel);
        label->SetCaption(hostLabel->Caption());
        TFormDropDown *form = ShowDropDownForm(&FPicker, FButton, panel, TDropPanelInit(), ddaRight);
        ASSERT_NE(form, nullptr);
        ASSERT_EQ(form->CurrentPPI(), ppi);
        EXPECT_EQ(form->Font().Height(), FHost->Font().Height());
        EXPECT_EQ(label->Font().Height(), hostLabel->Font().Height());
        // Equal nominal heights could still draw differently, so the metrics of the resulting Qt
        // fonts are compared too.
        EXPECT_EQ(QFontMetrics(label->Font().ToQFont()).height(), QFontMetrics(hostLabel->Font().ToQFont()).height());
        // The drop-down is bound to a button of the host, so it goes first; both are gone before
        // the next pass replaces the monitor.
        delete form;
        FHost.reset();
    }
}

TEST_F(FormDropDownTest, APressOnTheSameButtonClosesItForGoodAndTheNextOpensIt)
{
    MakeHost(Bounds(100, 100, 300, 200));
    TFormDropDown *form = OpenByClick();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(FPicker.Made, 1);
    EXPECT_TRUE(FButton->Down());
    // The form is deleted some time after it closes, so the raw pointer can't show when. The
    // QPointer turns null once the widget is destroyed.
    QPointer<QWidget> alive(form->Widget());
    // The press closes it; the click that follows must not open it again.
    QTest::mousePress(FHost->Widget(), Qt::LeftButton, {}, ButtonCenter());
    // The press alone hides the form, but the object still exists here because deletion waits for
    // the event loop.
    EXPECT_FALSE(form->Visible());
    QTest::mouseRelease(FHost->Widget(), Qt::LeftButton, {}, ButtonCenter());
    ASSERT_TRUE(WaitUntil([&] { return alive.isNull(); }));
    EXPECT_EQ(FPicker.DropDownForm(), nullptr);
    EXPECT_EQ(FPicker.Made, 1);
    EXPECT_EQ(FPicker.Closed, std::vector<TModalResult>{mrCancel});
    EXPECT_FALSE(FButton->Down());
    // The press remembered the button and the click that followed used that memory up. If it
    // stayed set, the next click would be swallowed as well.
    EXPECT_FALSE(LastClosedDropButton());
    // The next press opens it again.
    ASSERT_NE(OpenByClick(), nullptr);
    EXPECT_EQ(FPicker.Made, 2);
}

TEST_F(FormDropDownTest, EscapeCancels)
{
    MakeHost(Bounds(100, 100, 300, 200));
    TFormDropDown *form = OpenByClick();
    ASSERT_NE(form, nullptr);
    QTest::keyClick(form->Widget(), Qt::Key_Escape);
    // The form may still be read here, as its deletion only comes with the events processed by the
    // wait below.
    EXPECT_EQ(form->ModalResult(), mrCancel);
    EXPECT_EQ(FPicker.Closed, std::vector<TModalResult>{mrCancel});
    ASSERT_TRUE(WaitUntil([&] { return FPicker.DropDownForm() == nullptr; }));
    EXPECT_FALSE(FButton->Down());
}

TEST_F(FormDropDownTest, LosingTheActivationClosesItUnlessLocked)
{
    MakeHost(Bounds(100, 100, 300, 200));
    TFormDropDown *form = OpenByClick();
    ASSERT_NE(form, nullptr);
    // A modal dialog opened from inside a locked drop-down takes the activation and leaves
    // the drop-down open.
    form->LockClose();
    bool openWhileModal = false;
    // ShowModal blocks, so the check is handed over beforehand and runs while the dialog is up. It
    // must close the dialog, or ShowModal would not return.
    kyttest::WhenModal([&](QWidget *aDialog) {
        EXPECT_TRUE(WaitUntil([&] { return aDialog->isActiveWindow(); }));
        openWhileModal = FPicker.DropDownForm() == form && form->Visible();
        aDialog->close();
    });
    TForm dialog;
    dialog.SetBounds(600, 600, 200, 100);
    dialog.ShowModal();
    EXPECT_TRUE(openWhileModal);
    ASSERT_EQ(FPicker.DropDownForm(), form);
    EXPECT_TRUE(FPicker.Closed.empty());
    // Unlocked, the next loss of the activation closes it, with no result.
    form->UnLockClose();
    // The close comes from within UnLockClose itself, before any events are waited for. The
    // activation lost under the lock was only put off, not forgotten.
    ASSERT_EQ(FPicker.Closed, std::vector<TModalResult>{mrNone}); // the last unlock closes
    ASSERT_TRUE(WaitUntil([&] { return FPicker.DropDownForm() == nullptr; }));

    TFormDropDown *again = OpenByClick();
    ASSERT_NE(again, nullptr);
    FHost->Widget()->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return FPicker.DropDownForm() == nullptr; }));
    // Closed still holds the result of the first half, so two entries mean exactly one more close.
    EXPECT_EQ(FPicker.Closed, (std::vector<TModalResult>{mrNone, mrNone}));
    EXPECT_FALSE(FButton->Down());
}

TEST_F(FormDropDownTest, APickerWithoutAPanelShowsAndPostsNothing)
{
    MakeHost(Bounds(100, 100, 300, 200));
    FPicker.MakesPanels = false;
    const Integer forms = Screen().FormCount();
    // ClickButton is used instead of OpenByClick, which would report the absent form as a failure.
    ClickButton();
    EXPECT_EQ(FPicker.DropDownForm(), nullptr);
    EXPECT_EQ(Screen().FormCount(), forms);
    EXPECT_TRUE(OpenDropDowns().empty());
}

TEST_F(FormDropDownTest, FreeingTheButtonLeavesTheFormOpenAndUnbound)
{
    MakeHost(Bounds(100, 100, 300, 200));
    TFormDropDown *form = OpenByClick();
    ASSERT_NE(form, nullptr);
    // The button is deleted while its host lives on; FButton is cleared because it would otherwise
    // dangle.
    delete FButton;
    FButton = nullptr;
    // Both the form and the picker must let go of the freed button, as closing would otherwise try
    // to release it.
    EXPECT_FALSE(form->DropButton());
    EXPECT_FALSE(FPicker.DropButton());
    EXPECT_TRUE(form->Visible());
    EXPECT_EQ(FPicker.DropDownForm(), form);
    // Closing works without a button, and the result still reaches the picker.
    form->CloseUp(mrOk);
    EXPECT_EQ(FPicker.Closed, std::vector<TModalResult>{mrOk});
    ASSERT_TRUE(WaitUntil([&] { return FPicker.DropDownForm() == nullptr; }));
}

TEST_F(FormDropDownTest, AButtonItemIsPressedWhileOpenAndReleasedOrRefreshedAtClose)
{
    // Declared before the host so that it outlives the view, which the host owns and which uses
    // these styles.
    TRFStyles styles;
    TForm host;
    host.SetBounds(100, 100, 300, 200);
    auto *view = new TRFControl(&host);
    view->SetStyles(&styles);
    view->SetParent(&host);
    view->SetBounds(0, 0, 300, 200);
    view->BeginUpdate();
    TRFIButton *item = TRFIButton::addButton(view->Items(), QStringLiteral("Смайлы"), 0, rfbdsSpeedButton);
    view->EndUpdate();
    host.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.Widget()));
    // The item's rectangle in the view's content, moved by the view's scrolling.
    const TRect r = item->ItemRect(false);
    const TPoint tl = view->ClientToScreen(Point(r.Left - view->ScrollX(), r.Top - view->ScrollY()));
    EXPECT_EQ(GetDropButtonScreenRect(item), Bounds(tl.X, tl.Y, r.Width(), r.Height()));
    EXPECT_EQ(GetDropButtonParentForm(item), &host);

    for (const bool refresh : {false, true}) {
        auto *panel = new TTestPanel();
        // Neither a picker nor an init callback is given; the form can be opened, bound to the
        // item and closed without them.
        TFormDropDown *form = ShowDropDownForm(nullptr, item, panel, nullptr, ddaRight);
        EXPECT_EQ(form->Top(), tl.Y + r.Height());
        EXPECT_TRUE(item->Down());
        int refreshed = 0;
        if (refresh)
            form->OnButtonUpInvalidate = [&](TComponent *aSender) {
                EXPECT_EQ(aSender, form);
                ++refreshed;
            };
        QPointer<QWidget> alive(form->Widget());
        form->CloseUp(mrCancel);
        ASSERT_TRUE(WaitUntil([&] { return alive.isNull(); }));
        EXPECT_EQ(refreshed, refresh ? 1 : 0);
        // Refreshed instead of released: the item is left as it was.
        EXPECT_EQ(item->Down(), refresh);
        // After the refresh pass the item is still down, so it is brought up by hand.
        item->SetDown(false);
    }
}

TEST_F(FormDropDownTest, IsNotSameDropButtonForgetsTheButtonAndReleasesIt)
{
    MakeHost(Bounds(100, 100, 300, 200));
    SetLastClosedDropButton(FButton);
    FButton->SetDown(true);
    // A match with the remembered button returns false, releases the button and clears the memory,
    // so the same question asked again returns true.
    EXPECT_FALSE(IsNotSameDropButton(FButton));
    EXPECT_FALSE(FButton->Down());
    EXPECT_FALSE(LastClosedDropButton());
    EXPECT_TRUE(IsNotSameDropButton(FButton));
    SetLastClosedDropButton(FButton);
    // Null doesn't match the remembered button, but the memory is cleared all the same: one call
    // uses it up whatever the answer.
    EXPECT_TRUE(IsNotSameDropButton(nullptr));
    EXPECT_FALSE(LastClosedDropButton());
}

TEST_F(FormDropDownTest, AFailureInTheWindowProcedureIsLogged)
{
    QTemporaryDir dir;
    TLogObject *log = AcquireMainLog();
    QString error;
    ASSERT_TRUE(log->Open(dir.filePath(QStringLiteral("main.log")), error, 3072));
    {
        // The inner scope destroys the form before the log is released, so anything it logs on its
        // way out still has a log to go to.
        TFormDropDown form;
        form.OnActivate = [](TComponent *) { throw Exception(QStringLiteral("сбой")); };
        // The handler's exception must be caught and logged inside the window procedure; if it
        // came out of Perform, the test would fail here.
        form.Perform(WM_ACTIVATE, 1, 0);
        form.OnActivate = nullptr;
        form.CloseUp(mrOk);
    }
    ReleaseMainLog();
    const QString text = kyttest::ReadUtf16(dir.filePath(QStringLiteral("main.log")));
    // The numbers are those of the message sent above: WM_ACTIVATE is 6, and mrOk is 1 in the next
    // check. The file is read only after the log has been released.
    EXPECT_TRUE(text.contains(QStringLiteral("TFormDropDown.WndProc msg=6,wparam=1,lparam=0"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("TFormDropDown.CloseUp() mr=1"))) << text.toStdString();
}

TEST_F(FormDropDownTest, ThePanelDrawsItsFrame)
{
    TForm host;
    host.SetBounds(100, 100, 200, 100);
    auto *panel = new TDropPanel();
    panel->SetParent(&host);
    panel->SetBounds(10, 10, 80, 40);
    panel->SetColor(clWhite);
    host.Show();
    const QImage img = kyttest::RenderWidget(panel->Widget());
    // The four corners and the middles of the top and left edges. The panel is 80 x 40, so its
    // last pixels are 79 and 39. The white centre checked afterwards shows that only the frame is
    // black.
    for (const QPoint p : {QPoint(0, 0), QPoint(79, 0), QPoint(0, 39), QPoint(79, 39), QPoint(40, 0), QPoint(0, 20)})
        EXPECT_EQ(kyttest::ColorAt(img, p.x(), p.y()), clBlack) << p.x() << "," << p.y();
    EXPECT_EQ(kyttest::ColorAt(img, 40, 20), clWhite);
}

TEST_F(FormDropDownTest, TheRegionShapesTheWindow)
{
    TFormDropDown form;
    form.SetBounds(10, 10, 100, 60);
    const QRegion round = QRegion(0, 0, 100, 60, QRegion::Ellipse);
    form.SetRGN(round);
    EXPECT_EQ(form.RGN(), round);
    EXPECT_EQ(form.Widget()->mask(), round);
    form.SetRGN(QRegion());
    // An empty region removes the mask, giving back the full rectangle; it doesn't make the window
    // invisible.
    EXPECT_TRUE(form.Widget()->mask().isEmpty());
}
