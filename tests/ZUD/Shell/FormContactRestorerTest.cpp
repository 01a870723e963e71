// The strip at the screen border that brings the contacts window back: where it sits, and when
// the window it tracks is shown for the moment, kept, or sent back. The strip gets the enter,
// leave, click and drag events a display sends; where the pointer is elsewhere on the screen
// and the buttons pressed there come from a fake, as only the display would tell them.
#include "ZUD/Shell/FormContactRestorerByClickAtScreenBorder.h"

#include "SDK/ui/WindowCover.h"
#include "platform/ui/WindowServices.h"
#include "platform/ui/WindowStack.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

class TFakeScreenPointer : public TScreenPointer
{
public:
    struct TState {
        QPoint Pos;
        std::atomic<bool> Left{false};
        std::atomic<bool> Right{false};
    };
    explicit TFakeScreenPointer(TState *aState) : FState(aState) {}
    bool CursorPos(QPoint &aPos) override
    {
        aPos = FState->Pos;
        return true;
    }
    bool ButtonDown(int aButton) override { return aButton == 0 ? FState->Left.load() : FState->Right.load(); }

private:
    TState *FState;
};

struct TSideCase {
    QRect Window;
    QRect WorkArea;
    bool Right;
    QRect Strip;
};

TEST(FormContactRestorerTest, StripSideFollowsTheWindowCentre)
{
    const QRect fullHd(0, 0, 1920, 1040);
    const QRect shifted(1920, 0, 1280, 1024);
    const TSideCase cases[] = {
        // At the left edge, and still left of the centre (where a quarter of the centre
        // coordinate would have put it on the right).
        {QRect(0, 100, 260, 520), fullHd, false, QRect(-1, 100, 3, 520)},
        {QRect(400, 50, 260, 520), fullHd, false, QRect(-1, 50, 3, 520)},
        {QRect(829, 0, 260, 520), fullHd, false, QRect(-1, 0, 3, 520)},
        // Centre on the work area's centre, and beyond it.
        {QRect(830, 0, 260, 520), fullHd, true, QRect(1919, 0, 3, 520)},
        {QRect(1660, 10, 260, 900), fullHd, true, QRect(1919, 10, 3, 900)},
        // A second monitor's work area that does not start at 0.
        {QRect(1930, 100, 260, 520), shifted, false, QRect(1919, 100, 3, 520)},
        {QRect(2900, 100, 260, 520), shifted, true, QRect(3199, 100, 3, 520)},
    };
    for (const TSideCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "window at " << c.Window.x() << " in work area from " << c.WorkArea.x());
        EXPECT_EQ(TFormContactRestorerByClickAtScreenBorder::StripAtRight(c.Window, c.WorkArea), c.Right);
        EXPECT_EQ(TFormContactRestorerByClickAtScreenBorder::StripRect(c.Window, c.WorkArea, 1), c.Strip);
    }
}

TEST(FormContactRestorerTest, OffWhereTheDisplayCannotTellThePointer)
{
    // The tests' display (offscreen) is one of them, like a Wayland session.
    QWidget form;
    QString why;
    EXPECT_EQ(MakeDesktopScreenPointer(why), nullptr);
    EXPECT_TRUE(why.contains(QGuiApplication::platformName())) << why.toStdString();
    EXPECT_EQ(MakeFormContactRestorer(&form), nullptr);
}

class FormContactRestorerWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FWorkArea = QGuiApplication::primaryScreen()->availableGeometry();
        FForm = std::make_unique<QWidget>();
        FForm->setGeometry(FWorkArea.left() + 20, FWorkArea.top() + 40, 260, 400);
        FStrip = std::make_unique<TFormContactRestorerByClickAtScreenBorder>(std::make_unique<TFakeScreenPointer>(&FPointer));
        FStrip->SettrackingForm(FForm.get());
    }
    void TearDown() override
    {
        FStrip.reset();
        FCover.reset();
        FForm.reset();
    }
    // The pointer comes onto the strip: a real move over it.
    void HoverStrip()
    {
        const QPoint local(1, FStrip->height() / 2);
        FPointer.Pos = FStrip->mapToGlobal(local);
        QEnterEvent enter(local, local, FPointer.Pos);
        QApplication::sendEvent(FStrip.get(), &enter);
        // The test display activates every window it shows: with the pointer still on the
        // strip, that is not the user's doing.
        QCoreApplication::processEvents();
    }
    // The pointer leaves the strip for a place elsewhere on the screen.
    void MovePointer(const QPoint &aGlobal)
    {
        FPointer.Pos = aGlobal;
        LeaveStrip();
        FStrip->TimerMouseCaptureTick();
    }
    void LeaveStrip()
    {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(FStrip.get(), &leave);
    }
    QRect FormRect() const { return FForm->frameGeometry(); }

    kyttest::TScopedServices<TWindowServices> FServices;
    TFakeScreenPointer::TState FPointer;
    QRect FWorkArea;
    std::unique_ptr<QWidget> FForm;
    std::unique_ptr<QWidget> FCover;
    std::unique_ptr<TFormContactRestorerByClickAtScreenBorder> FStrip;
};

TEST_F(FormContactRestorerWindowTest, StripSitsAtTheBorderAndFollowsTheWindow)
{
    EXPECT_TRUE(FStrip->isVisible());
    EXPECT_EQ(CoverTestIgnoredWindow.load(), WidgetHandle(FStrip.get()));
    EXPECT_EQ(FStrip->geometry(), QRect(FWorkArea.left() - 1, FForm->frameGeometry().top(), 3, FForm->frameGeometry().height()));
    FForm->show();
    FForm->move(FWorkArea.right() - 300, FWorkArea.top() + 10);
    QCoreApplication::processEvents();
    EXPECT_EQ(FStrip->geometry().left(), FWorkArea.left() + FWorkArea.width() - 1);
    EXPECT_EQ(FStrip->geometry().top(), FForm->frameGeometry().top());
    FForm.reset();
    EXPECT_FALSE(FStrip->isVisible());
    EXPECT_EQ(FStrip->trackingForm(), nullptr);
}

TEST_F(FormContactRestorerWindowTest, HiddenWindowComesForTheMomentAndGoesWhenThePointerLeaves)
{
    ASSERT_FALSE(FForm->isVisible());
    HoverStrip();
    ASSERT_TRUE(FStrip->MouseIn());
    EXPECT_TRUE(FForm->isVisible());
    EXPECT_TRUE(FStrip->Waiting());
    EXPECT_TRUE(FStrip->ClickThreadRunning());
    EXPECT_EQ(FStrip->CountShow(), 1);

    // Straight onto the window: it stays, however long the pointer rests there.
    const QRect r = FormRect();
    MovePointer(QPoint(r.left() + 30, r.top() + 30));
    EXPECT_EQ(FStrip->PrevToRectMinDistance(), QPoint(0, 0));
    FStrip->TimerMouseCaptureTick();
    EXPECT_TRUE(FForm->isVisible());
    // Up to 4 px outside its closest approach it still stays; 5 px sends it back.
    MovePointer(QPoint(r.right() + 4, r.top() + 30));
    EXPECT_TRUE(FForm->isVisible());
    EXPECT_TRUE(FStrip->Waiting());
    MovePointer(QPoint(r.right() + 5, r.top() + 30));
    EXPECT_FALSE(FForm->isVisible());
    EXPECT_FALSE(FStrip->Waiting());
    EXPECT_FALSE(FStrip->ClickThreadRunning());

    // Again, left to the capture timer: the pointer goes far below.
    HoverStrip();
    ASSERT_TRUE(FForm->isVisible());
    FPointer.Pos = QPoint(FStrip->geometry().center().x(), FormRect().bottom() + 200);
    LeaveStrip();
    EXPECT_TRUE(kyttest::WaitUntil([this] { return !FForm->isVisible(); }));
}

TEST_F(FormContactRestorerWindowTest, ButtonPressedBeforeReachingTheWindowSendsItBack)
{
    struct TCase {
        const char *Name;
        bool Reached;
        bool Right;
        bool VisibleAfter;
    };
    const TCase cases[] = {
        {"left button on the way", false, false, false},
        {"right button on the way", false, true, false},
        {"left button over the window", true, false, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        FForm->hide();
        FPointer.Left = false;
        FPointer.Right = false;
        HoverStrip();
        ASSERT_TRUE(FForm->isVisible());
        ASSERT_TRUE(FStrip->ClickThreadRunning());
        const QRect r = FormRect();
        // On the way: between the strip and the window's horizontal span.
        MovePointer(c.Reached ? r.center() : QPoint(r.left() - 3, r.center().y()));
        ASSERT_TRUE(FForm->isVisible());
        (c.Right ? FPointer.Right : FPointer.Left) = true;
        ASSERT_TRUE(kyttest::WaitUntil([this] { return !FStrip->ClickThreadRunning(); }));
        EXPECT_EQ(FForm->isVisible(), c.VisibleAfter);
        FPointer.Left = false;
        FPointer.Right = false;
        FStrip->tryHideRestoreTrackingForm();
    }
}

TEST_F(FormContactRestorerWindowTest, CoveredWindowGoesBackBelowTheSameCover)
{
    FForm->show();
    FCover = std::make_unique<QWidget>();
    FCover->setGeometry(FormRect().translated(100, 50));
    FCover->show();
    FCover->activateWindow();
    ASSERT_TRUE(kyttest::WaitUntil([this] { return QApplication::activeWindow() == FCover.get(); }));
    const HWND form = WidgetHandle(FForm.get());
    const HWND cover = WidgetHandle(FCover.get());
    ASSERT_EQ(FindWindowAbove(form, false), cover);

    HoverStrip();
    EXPECT_TRUE(FStrip->Waiting());
    EXPECT_EQ(FindWindowAbove(form, true), 0u) << "raised above its cover";
    EXPECT_EQ(QApplication::activeWindow(), FCover.get()) << "raised without the focus";

    MovePointer(QPoint(FormRect().left(), FormRect().bottom() + 100));
    EXPECT_FALSE(FStrip->Waiting());
    EXPECT_TRUE(FForm->isVisible());
    EXPECT_EQ(FindWindowAbove(form, true), cover);
    EXPECT_EQ(FindWindowAbove(cover, true), 0u);
}

TEST_F(FormContactRestorerWindowTest, ClickOnTheStripRestoresForGood)
{
    HoverStrip();
    ASSERT_TRUE(FStrip->Waiting());
    QTest::mouseClick(FStrip.get(), Qt::LeftButton, Qt::NoModifier, QPoint(1, FStrip->height() / 2));
    EXPECT_FALSE(FStrip->Waiting());
    EXPECT_FALSE(FStrip->ClickThreadRunning());
    EXPECT_TRUE(FForm->isVisible());
    EXPECT_TRUE(kyttest::WaitUntil([this] { return QApplication::activeWindow() == FForm.get(); }));
    MovePointer(QPoint(FormRect().right() + 300, FormRect().bottom() + 300));
    EXPECT_TRUE(FForm->isVisible());
}

TEST_F(FormContactRestorerWindowTest, DragOverTheStripCountsAsHoverUntilItStops)
{
    QMimeData data;
    data.setText(QStringLiteral("file"));
    const QPoint local(1, FStrip->height() / 2);
    QDragEnterEvent enter(local, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(FStrip.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(FStrip->MouseIn());
    EXPECT_TRUE(FForm->isVisible());
    QDragMoveEvent move(local, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(FStrip.get(), &move);
    EXPECT_FALSE(move.isAccepted()) << "the strip takes no drop";
    // A leave while dragging does not count; the drag's end does, shortly after the last move.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(FStrip.get(), &leave);
    EXPECT_TRUE(FStrip->MouseIn());
    EXPECT_TRUE(kyttest::WaitUntil([this] { return !FStrip->MouseIn(); }));
}

} // namespace
