#include "platform/Classes.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/Memo.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/StatusBar.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kyttest;

namespace {

class ListBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FForm = std::make_unique<TForm>();
        FForm->SetBounds(0, 0, 200, 150);
        UseTestFont(FForm->Font(), -12);
        FBox = new TListBox(FForm.get());
        FBox->SetStyle(lbOwnerDrawFixed);
        FBox->SetItemHeight(20);
        FBox->SetBounds(0, 0, 150, 102); // five whole rows inside the frame
        FBox->SetParent(FForm.get());
        for (int i = 0; i < 12; ++i)
            FBox->Items().Add(QStringLiteral("строка %1").arg(i));
        FBox->OnSelect = [this](TComponent *) { ++FSelects; };
        FForm->Show();
    }
    std::unique_ptr<TForm> FForm;
    TListBox *FBox = nullptr;
    int FSelects = 0;
};

TEST_F(ListBoxTest, KeysAndClicksMoveTheSelectionAndTheViewFollows)
{
    EXPECT_EQ(FBox->VisibleRows(), 5);
    EXPECT_TRUE(FBox->HasVertScrollBar());
    QWidget *w = FBox->Widget();
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(20, 1 + 20 * 2 + 5));
    EXPECT_EQ(FBox->ItemIndex(), 2);
    EXPECT_EQ(FSelects, 1);
    QTest::keyClick(w, Qt::Key_Down);
    EXPECT_EQ(FBox->ItemIndex(), 3);
    QTest::keyClick(w, Qt::Key_End);
    EXPECT_EQ(FBox->ItemIndex(), 11);
    EXPECT_EQ(FBox->TopIndex(), 7);
    QTest::keyClick(w, Qt::Key_Home);
    EXPECT_EQ(FBox->ItemIndex(), 0);
    EXPECT_EQ(FBox->TopIndex(), 0);
    QTest::keyClick(w, Qt::Key_Up); // stays at the first
    EXPECT_EQ(FBox->ItemIndex(), 0);
    EXPECT_EQ(FSelects, 4);
    // Below the last row there is no item.
    FBox->Items().BeginUpdate();
    while (FBox->Items().Count() > 2)
        FBox->Items().Delete(FBox->Items().Count() - 1);
    FBox->Items().EndUpdate();
    EXPECT_EQ(FBox->ItemAtPos(Point(20, 70), true), -1);
    EXPECT_EQ(FBox->ItemAtPos(Point(20, 70), false), 3);
    EXPECT_FALSE(FBox->VertScrollBar()->Visible());
}

TEST_F(ListBoxTest, ItemsKeepTheSelectionWithTheirItem)
{
    FBox->SetItemIndex(4);
    FBox->Items().Insert(0, QStringLiteral("новая"));
    EXPECT_EQ(FBox->ItemIndex(), 5);
    FBox->Items().Move(5, 1);
    EXPECT_EQ(FBox->ItemIndex(), 1);
    EXPECT_EQ(FBox->Items().Strings(1), QStringLiteral("строка 4"));
    FBox->Items().Move(0, 3);
    EXPECT_EQ(FBox->ItemIndex(), 0);
    FBox->Items().Delete(0);
    EXPECT_EQ(FBox->ItemIndex(), -1);
    EXPECT_THROW(FBox->Items().Strings(99), EListError);
    int obj = 0;
    FBox->Items().SetObjects(2, &obj);
    EXPECT_EQ(FBox->Items().IndexOfObject(&obj), 2);
    EXPECT_EQ(FBox->Items().IndexOf(QStringLiteral("СТРОКА 5")), FBox->Items().IndexOf(QStringLiteral("строка 5")));
}

TEST(StatusBarTest, PanelsSimpleTextAndTheLastPanelsWidth)
{
    TForm form;
    form.SetBounds(0, 0, 300, 100);
    UseTestFont(form.Font(), -12);
    auto *bar = new TStatusBar(&form);
    bar->SetParent(&form);
    form.Show();
    // At least a line of its font high, at the bottom.
    EXPECT_GE(bar->Height(), form.Font().Metrics().tmHeight + 2);
    EXPECT_EQ(bar->BoundsRect().Bottom, form.ClientHeight());
    bar->AddPanel()->SetWidth(100);
    TStatusPanel *second = bar->AddPanel();
    second->SetWidth(50);
    second->SetText(QStringLiteral("Готово"));
    EXPECT_EQ(bar->PanelRect(0).Left, 0);
    EXPECT_EQ(bar->PanelRect(1).Left, 100);
    EXPECT_EQ(bar->PanelRect(1).Right, 300 - 2); // the last panel to the end
    QImage img = RenderWidget(bar->Widget());
    EXPECT_FALSE(InkBounds(img, ColorToRGB(clBtnFace), Rect(104, 4, 296, bar->Height() - 2)).IsEmpty());
    bar->SetSimpleText(QStringLiteral("Одна строка"));
    bar->SetSimplePanel(true);
    EXPECT_TRUE(bar->PanelRect(0).IsEmpty());
    img = RenderWidget(bar->Widget());
    EXPECT_FALSE(InkBounds(img, ColorToRGB(clBtnFace), Rect(4, 4, 100, bar->Height() - 2)).IsEmpty());
}

TEST(ProgressBarTest, PositionStaysInItsRange)
{
    TForm form;
    auto *bar = new TProgressBar(&form);
    bar->SetBounds(0, 0, 102, 16);
    bar->SetParent(&form);
    bar->SetPosition(150);
    EXPECT_EQ(bar->Position(), 100);
    bar->SetMin(20);
    bar->SetPosition(-5);
    EXPECT_EQ(bar->Position(), 20);
    bar->SetMax(10); // below the minimum: the minimum follows
    EXPECT_EQ(bar->Min(), 10);
    EXPECT_EQ(bar->Position(), 10);
    bar->SetMin(0);
    bar->SetMax(100);
    bar->SetPosition(50);
    form.Show();
    const QImage img = RenderWidget(bar->Widget());
    EXPECT_EQ(ColorAt(img, 5, 8), ColorToRGB(clHighlight));
    EXPECT_EQ(ColorAt(img, 90, 8), ColorToRGB(clBtnFace));
}

TEST(MemoTest, TypingAndCaretMoves)
{
    TForm form;
    form.SetBounds(0, 0, 200, 120);
    UseTestFont(form.Font(), -12);
    auto *memo = new TMemo(&form);
    memo->SetBounds(0, 0, 180, 100);
    memo->SetParent(&form);
    int changes = 0;
    memo->OnChange = [&](TComponent *) { ++changes; };
    form.Show();
    memo->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return memo->Focused(); }));
    QWidget *w = memo->Widget();
    QTest::keyClicks(w, QStringLiteral("one"));
    QTest::keyClick(w, Qt::Key_Return);
    QTest::keyClicks(w, QStringLiteral("two"));
    EXPECT_EQ(memo->Lines(), QStringList({QStringLiteral("one"), QStringLiteral("two")}));
    QTest::keyClick(w, Qt::Key_Up);
    QTest::keyClick(w, Qt::Key_End);
    QTest::keyClicks(w, QStringLiteral("!"));
    QTest::keyClick(w, Qt::Key_Down);
    QTest::keyClick(w, Qt::Key_Home);
    QTest::keyClick(w, Qt::Key_Delete);
    EXPECT_EQ(memo->Text(), QStringLiteral("one!\nwo"));
    EXPECT_TRUE(memo->Modified);
    EXPECT_EQ(changes, 9);
    memo->ReadOnly = true;
    QTest::keyClicks(w, QStringLiteral("x"));
    EXPECT_EQ(memo->Text(), QStringLiteral("one!\nwo"));
    // A click puts the caret on the line under it.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(3, 4));
    EXPECT_EQ(memo->SelStart(), 0);
}

// Wrapped, long lines continue on the next rows, broken after a blank; the caret walks the
// rows; typing and pasting stop at the length limit; without a border no frame is drawn.
TEST(MemoTest, WrapsAtBlanksKeepsToItsLengthAndDrawsWithoutAFrame)
{
    TForm form;
    form.SetBounds(0, 0, 200, 120);
    UseTestFont(form.Font(), -12);
    auto *memo = new TMemo(&form);
    memo->SetBounds(0, 0, 120, 100);
    memo->SetParent(&form);
    memo->WordWrap = true;
    memo->MaxLength = 40;
    memo->BorderStyle = bsNone;
    form.Show();
    memo->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return memo->Focused(); }));
    QWidget *w = memo->Widget();
    QTest::keyClicks(w, QStringLiteral("alpha beta gamma delta epsilon zeta eta theta"));
    EXPECT_EQ(memo->Text(), QStringLiteral("alpha beta gamma delta epsilon zeta eta "));
    // The text stays one line; it is drawn on several rows, none wider than the memo.
    EXPECT_EQ(memo->Lines().size(), 1);
    const QImage img = RenderWidget(w);
    const TRect ink = InkBounds(img, ColorToRGB(clWindow));
    EXPECT_LE(ink.Right, img.width() - 2);
    EXPECT_GT(ink.Height(), 2 * form.Font().Metrics().tmHeight);
    // No frame: the corner is the background.
    EXPECT_EQ(ColorAt(img, 0, 0), ColorToRGB(clWindow));
    // Home on the last row goes to that row's start, not the line's.
    QTest::keyClick(w, Qt::Key_Home);
    EXPECT_GT(memo->SelStart(), 0);
    EXPECT_EQ(memo->Text().at(memo->SelStart() - 1), QLatin1Char(' '));
    // Up and Down move between the rows of the one line.
    const Integer lastRowStart = memo->SelStart();
    QTest::keyClick(w, Qt::Key_Up);
    EXPECT_LT(memo->SelStart(), lastRowStart);
    QTest::keyClick(w, Qt::Key_Down);
    EXPECT_EQ(memo->SelStart(), lastRowStart);
    // At the limit a paste adds nothing; with room it adds what fits.
    memo->SetSelStart(0);
    memo->SetSelText(QStringLiteral("xyz"));
    EXPECT_EQ(memo->Text().size(), 40);
    memo->SetSelLength(5);
    memo->SetSelText(QStringLiteral("0123456789"));
    EXPECT_EQ(memo->Text(), QStringLiteral("01234 beta gamma delta epsilon zeta eta "));
}

// A selection is shown highlighted, typing replaces it, and moving the caret empties it.
TEST(MemoTest, ASelectionIsShownAndTypingReplacesIt)
{
    TForm form;
    form.SetBounds(0, 0, 200, 120);
    UseTestFont(form.Font(), -12);
    auto *memo = new TMemo(&form);
    memo->SetBounds(0, 0, 180, 100);
    memo->SetParent(&form);
    memo->SetLines({QStringLiteral("first line"), QStringLiteral("второй ряд")});
    form.Show();
    memo->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return memo->Focused(); }));
    const TColor highlight = ColorToRGB(clHighlight);
    auto highlighted = [&] {
        const QImage img = RenderWidget(memo->Widget());
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (ColorAt(img, x, y) == highlight)
                    return true;
        return false;
    };
    EXPECT_FALSE(highlighted());
    // "второй" on the second line.
    memo->SetSelStart(11);
    memo->SetSelLength(6);
    EXPECT_EQ(memo->SelStart(), 11);
    EXPECT_EQ(memo->SelLength(), 6);
    EXPECT_EQ(memo->SelText(), QStringLiteral("второй"));
    EXPECT_TRUE(highlighted());
    QWidget *w = memo->Widget();
    QTest::keyClicks(w, QStringLiteral("third"));
    EXPECT_EQ(memo->Text(), QStringLiteral("first line\nthird ряд"));
    EXPECT_EQ(memo->SelLength(), 0);
    EXPECT_FALSE(highlighted());
    // A selection past the end stops at it; the caret moving empties it.
    memo->SetSelStart(16);
    memo->SetSelLength(100);
    EXPECT_EQ(memo->SelText(), QStringLiteral(" ряд"));
    QTest::keyClick(w, Qt::Key_Left);
    EXPECT_EQ(memo->SelLength(), 0);
}

// A control that excludes a different part of each of its rows before filling it.
class TExcludingRows : public TCustomControl
{
public:
    using TCustomControl::TCustomControl;

protected:
    void Paint() override
    {
        TCanvas &c = Canvas();
        c.Brush().SetColor(clWhite);
        c.FillRect(ClientRect());
        for (int row = 0; row < 3; ++row) {
            c.ResetClip();
            c.Brush().SetColor(clWhite); // drawn without a clip between two clipped steps
            c.FillRect(Rect(0, row * 10, 100, row * 10 + 10));
            c.ExcludeClipRect(Rect(20 + row * 20, row * 10, 100, row * 10 + 10));
            c.Brush().SetColor(clNavy);
            c.FillRect(Rect(0, row * 10, 100, row * 10 + 10));
        }
        c.ResetClip();
    }
};

TEST(CanvasClipTest, EachPaintStepKeepsItsOwnExcludedPart)
{
    TForm form;
    form.SetBounds(0, 0, 100, 30);
    auto *rows = new TExcludingRows(&form);
    rows->SetBounds(0, 0, 100, 30);
    rows->SetParent(&form);
    form.Show();
    const QImage img = RenderWidget(form.Widget());
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(ColorAt(img, 20 + row * 20 - 1, row * 10 + 5), clNavy) << row;
        EXPECT_EQ(ColorAt(img, 20 + row * 20, row * 10 + 5), clWhite) << row;
    }
}

} // namespace

namespace {

// The position a drag would point at is the one a click there gives; typed-over text goes
// where the selection was.
TEST(MemoTest, CharFromPosMatchesClicksAndSelTextReplacesTheSelection)
{
    TForm form;
    form.SetBounds(0, 0, 240, 120);
    UseTestFont(form.Font(), -12);
    auto *memo = new TMemo(&form);
    memo->SetBounds(0, 0, 220, 100);
    memo->SetParent(&form);
    memo->SetLines({QStringLiteral("alpha beta"), QStringLiteral("gamma")});
    form.Show();
    for (const QPoint p : {QPoint(3, 4), QPoint(30, 4), QPoint(60, 4), QPoint(200, 4), QPoint(20, 22), QPoint(20, 90)}) {
        QTest::mouseClick(memo->Widget(), Qt::LeftButton, {}, p);
        EXPECT_EQ(memo->CharFromPos(p.x(), p.y()), memo->SelStart()) << p.x() << "," << p.y();
    }
    memo->SetSelStart(6);
    memo->SetSelLength(4);
    memo->SetSelText(QStringLiteral("B\n"));
    EXPECT_EQ(memo->Text(), QStringLiteral("alpha B\n\ngamma"));
    EXPECT_EQ(memo->SelStart(), 8);
    EXPECT_EQ(memo->SelLength(), 0);
}

// A control that takes dragged text only while the pointer is on its left half, copying.
class TDragProbe : public TCustomControl
{
public:
    using TCustomControl::TCustomControl;
    QList<int> Stages;
    QString Seen;
    void WndProc(TMessage &aMessage) override
    {
        if (aMessage.Msg == CM_EXTERNALDRAG) {
            auto &d = *reinterpret_cast<TExternalDrag *>(aMessage.LParam);
            Stages << d.Stage;
            if (d.Data)
                Seen = d.Data->text();
            d.Accepted = d.X < Width() / 2;
            d.Effect = DRAG_EFFECT_COPY;
            return;
        }
        TCustomControl::WndProc(aMessage);
    }
};

TEST(ExternalDragTest, DragEventsReachTheControlAsMessages)
{
    TForm form;
    form.SetBounds(0, 0, 200, 100);
    auto *probe = new TDragProbe(&form);
    probe->SetBounds(0, 0, 100, 50);
    probe->SetParent(&form);
    auto *plain = new TMemo(&form);
    plain->SetBounds(100, 0, 100, 50);
    plain->SetParent(&form);
    form.Show();
    // Qt hands drags only to widgets that say they take drops.
    probe->Widget()->setAcceptDrops(true);
    plain->Widget()->setAcceptDrops(true);
    QMimeData mime;
    mime.setText(QStringLiteral("текст"));
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(QPoint(10, 10), all, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(probe->Widget(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDragMoveEvent right(QPoint(80, 10), all, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(probe->Widget(), &right);
    EXPECT_FALSE(right.isAccepted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(probe->Widget(), &leave);
    EXPECT_EQ(probe->Stages, QList<int>({edsEnter, edsOver, edsLeave}));
    EXPECT_EQ(probe->Seen, QStringLiteral("текст"));
    // A control with no answer to the message takes nothing.
    QDragEnterEvent other(QPoint(10, 10), all, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(plain->Widget(), &other);
    EXPECT_FALSE(other.isAccepted());
}

} // namespace
