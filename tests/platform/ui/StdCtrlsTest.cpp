// The standard controls (edit, memo, check box, speed button, label) and drop targets of drags,
// driven by real input offscreen.
#include "platform/ui/Buttons.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/UiHarness.h"

#include <QClipboard>
#include <QScrollBar>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

struct TStdForm
{
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TStdForm()
    {
        Form->SetBounds(0, 0, 400, 200);
        UseTestFont(Form->Font(), -13);
    }
    // Kept apart from the constructor so that a test can add its controls first. Focus and typing
    // need an active window, hence the wait; a timeout is recorded as a failure, but the test runs
    // on.
    void Show()
    {
        Form->Show();
        if (!QTest::qWaitForWindowActive(Form->Widget()))
            ADD_FAILURE() << "the form did not become active";
    }
    // Parents the new control to the form itself, so the bounds are in the form's client
    // coordinates. A control meant for another parent, such as a group box, has to be made by
    // hand.
    template <class T>
    T *Add(const TRect &aBounds)
    {
        auto *c = new T();
        c->SetParent(Form.get());
        c->SetBoundsRect(aBounds);
        return c;
    }
};

// Sends a press and a release for each UTF-16 unit, carrying the text with no real key code, so
// Cyrillic can be typed whatever the keyboard layout. The events go straight to the given widget.
void TypeInto(QWidget *aWidget, const QString &aText)
{
    for (QChar ch : aText) {
        QTest::sendKeyEvent(QTest::Press, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

} // namespace

TEST(StdCtrlsTest, AnEditTakesTypingSelectionAndTheClipboardAndTellsEachChange)
{
    TStdForm f;
    auto *edit = f.Add<TEdit>(Rect(10, 10, 210, 32));
    int changes = 0;
    edit->OnChange = [&](TComponent *) { ++changes; };
    f.Show();
    edit->SetFocus();
    TypeInto(edit->Widget(), QStringLiteral("Склад 2"));
    EXPECT_EQ(edit->Text(), QStringLiteral("Склад 2"));
    // One change for each of the seven characters, the space included.
    EXPECT_EQ(changes, 7);
    QTest::keyClick(edit->Widget(), Qt::Key_Backspace);
    EXPECT_EQ(edit->Text(), QStringLiteral("Склад "));
    // After the backspace six characters are left with the caret at 6; two steps back with Shift
    // select from 4 to 6.
    QTest::keyClick(edit->Widget(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(edit->Widget(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(edit->SelText(), QStringLiteral("д "));
    QTest::keyClick(edit->Widget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("д "));
    // Drops the selection and moves the caret to 0, so the paste goes in front of the text and
    // replaces nothing.
    QTest::keyClick(edit->Widget(), Qt::Key_Home);
    QGuiApplication::clipboard()->setText(QStringLiteral("№1\r\nвторая строка"));
    QTest::keyClick(edit->Widget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->Text(), QStringLiteral("№1Склад ")); // one line only
    QTest::keyClick(edit->Widget(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(edit->SelLength(), edit->Text().size());
    edit->SetText(QStringLiteral("новый"));
    EXPECT_EQ(edit->SelStart(), 5); // the caret at the end of a text set from outside
    // Five characters are there already, so of the three typed only the first fits and the other
    // two are refused.
    edit->MaxLength = 6;
    TypeInto(edit->Widget(), QStringLiteral("123"));
    EXPECT_EQ(edit->Text(), QStringLiteral("новый1"));
    edit->ReadOnly = true;
    TypeInto(edit->Widget(), QStringLiteral("x"));
    EXPECT_EQ(edit->Text(), QStringLiteral("новый1"));
}

TEST(StdCtrlsTest, AnEmptyEditWithoutFocusShowsItsHintInGrey)
{
    TStdForm f;
    auto *edit = f.Add<TEdit>(Rect(10, 10, 210, 32));
    auto *other = f.Add<TEdit>(Rect(10, 50, 210, 72));
    edit->TextHint = QStringLiteral("Искать");
    f.Show();
    // The hint needs an edit that is both empty and without focus, so the focus is parked in the
    // second one.
    other->SetFocus();
    const QImage shown = RenderWidget(edit->Widget());
    // The round trip through QColor turns the system colour into the plain RGB value a picture
    // holds. The rectangle stays 3 pixels inside the 200 by 22 edit, so its frame does not count
    // as ink.
    const TRect ink = InkBounds(shown, QColorToTColor(TColorToQColor(clWindow)), Rect(3, 3, 197, 19));
    ASSERT_FALSE(ink.IsEmpty());
    bool grey = false;
    for (int x = ink.Left; x < ink.Right; ++x)
        for (int y = ink.Top; y < ink.Bottom; ++y) {
            const QColor c = TColorToQColor(ColorAt(shown, x, y));
            // One pixel with equal channels strictly between 60 and 200 is enough; pure black,
            // white and coloured pixels do not count.
            grey = grey || (c.red() == c.green() && c.green() == c.blue() && c.red() > 60 && c.red() < 200);
        }
    EXPECT_TRUE(grey);
    edit->SetFocus();
    EXPECT_TRUE(InkBounds(RenderWidget(edit->Widget()), QColorToTColor(TColorToQColor(clWindow)),
                          Rect(ink.Right + 2, 3, 197, 19))
                    .IsEmpty());
}

TEST(StdCtrlsTest, ACheckBoxTogglesByClickSpaceAndCodeAndTellsOnClickOnce)
{
    TStdForm f;
    auto *cb = f.Add<TCheckBox>(Rect(10, 10, 150, 27));
    cb->SetCaption(QStringLiteral("Только непрочитанные"));
    int clicks = 0;
    cb->OnClick = [&](TComponent *) { ++clicks; };
    f.Show();
    QTest::mouseClick(cb->Widget(), Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_TRUE(cb->Checked());
    EXPECT_EQ(clicks, 1);
    cb->SetFocus();
    QTest::keyClick(cb->Widget(), Qt::Key_Space);
    EXPECT_FALSE(cb->Checked());
    EXPECT_EQ(clicks, 2);
    // Setting the state by code tells OnClick just as a click does, but only when the state really
    // changes.
    cb->SetChecked(true);
    EXPECT_EQ(clicks, 3);
    cb->SetChecked(true); // no change, no click
    EXPECT_EQ(clicks, 3);
    // The box is checked at this point, so with the third state allowed the next click leads to
    // grayed and the one after it to unchecked.
    cb->AllowGrayed = true;
    QTest::mouseClick(cb->Widget(), Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_EQ(cb->State(), cbGrayed);
    QTest::mouseClick(cb->Widget(), Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_EQ(cb->State(), cbUnchecked);
}

TEST(StdCtrlsTest, SpeedButtonsOfAGroupStayDownOneAtATime)
{
    TStdForm f;
    auto *a = f.Add<TSpeedButton>(Rect(10, 10, 40, 32));
    auto *b = f.Add<TSpeedButton>(Rect(40, 10, 70, 32));
    auto *plain = f.Add<TSpeedButton>(Rect(80, 10, 110, 32));
    // A shared group index other than 0 ties the two together. The third button keeps its default
    // and so stays out of the group.
    a->SetGroupIndex(1);
    b->SetGroupIndex(1);
    b->AllowAllUp = true;
    int clicks = 0;
    b->OnClick = [&](TComponent *) { ++clicks; };
    f.Show();
    // The buttons are clicked through the form's widget, so the points are in form coordinates: x
    // = 20 falls on the first button, 50 on the second and 90 on the third.
    QWidget *w = f.Form->Widget();
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(a->Down());
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_TRUE(b->Down());
    EXPECT_FALSE(a->Down());
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_FALSE(b->Down()); // all up is allowed for it
    // Both clicks on this button count, the one that pressed it down and the one that let it up
    // again.
    EXPECT_EQ(clicks, 2);
    plain->SetDown(true);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(90, 20));
    EXPECT_FALSE(plain->Down());
}

TEST(StdCtrlsTest, ALabelSizesItselfToItsText)
{
    TStdForm f;
    auto *l = f.Add<TLabel>(Rect(10, 10, 20, 20));
    l->SetCaption(QStringLiteral("Добавить контакт"));
    const Integer w = l->Width();
    // The label was added only 10 wide, so a width over 60 can come only from its caption.
    EXPECT_GT(w, 60);
    l->SetCaption(QStringLiteral("Добавить"));
    EXPECT_LT(l->Width(), w);
    l->SetAutoSize(false);
    l->SetCaption(QStringLiteral("Добавить контакт в группу"));
    // With automatic sizing off the width stays at that of the shorter caption, although the new
    // text is the longest of the three.
    EXPECT_LT(l->Width(), w);
}

TEST(StdCtrlsTest, ADragIsOfferedToTheControlsItPassesAndDroppedOnTheOneThatTakesIt)
{
    TStdForm f;
    auto *source = f.Add<TEdit>(Rect(10, 10, 110, 32));
    auto *taker = f.Add<TEdit>(Rect(150, 10, 250, 32));
    auto *refuser = f.Add<TCheckBox>(Rect(150, 60, 250, 80));
    std::vector<TDragState> states;
    TComponent *droppedFrom = nullptr;
    TPoint droppedAt;
    // Accepts by source, and keeps each state in order so that the whole path of the drag can be
    // compared at once.
    taker->OnDragOver = [&](TComponent *, TComponent *aSource, Integer, Integer, TDragState aState, bool &aAccept) {
        states.push_back(aState);
        aAccept = aSource == source;
    };
    taker->OnDragDrop = [&](TComponent *, TComponent *aSource, Integer X, Integer Y) {
        droppedFrom = aSource;
        droppedAt = Point(X, Y);
    };
    int refuserDrops = 0;
    refuser->OnDragOver = [&](TComponent *, TComponent *, Integer, Integer, TDragState, bool &aAccept) {
        aAccept = false;
    };
    refuser->OnDragDrop = [&](TComponent *, TComponent *, Integer, Integer) { ++refuserDrops; };
    f.Show();
    QWidget *w = source->Widget();
    // An immediate drag needs neither a mouse press nor a threshold, so the source is set as soon
    // as this returns.
    source->BeginDrag(true);
    EXPECT_EQ(DragSource(), source);
    // Moves go to the source in its own coordinates. Its corner is at (10, 10) on the form, so
    // subtracting that lets each point be written in form coordinates.
    QTest::mouseMove(w, QPoint(160, 15) - QPoint(10, 10));
    QTest::mouseMove(w, QPoint(170, 15) - QPoint(10, 10));
    QTest::mouseMove(w, QPoint(160, 65) - QPoint(10, 10)); // onto the refuser
    // The first point enters the taker, the second moves inside it, and the third, at y = 65, is
    // below its bottom edge of 32 and so leaves it.
    EXPECT_EQ(states, (std::vector<TDragState>{dsDragEnter, dsDragMove, dsDragLeave}));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(160, 65) - QPoint(10, 10));
    EXPECT_EQ(refuserDrops, 0);
    EXPECT_EQ(droppedFrom, nullptr);
    // A drag that nobody accepted still ends with the release; otherwise the second BeginDrag
    // would start on top of an unfinished one.
    EXPECT_EQ(DragSource(), nullptr);

    source->BeginDrag(true);
    QTest::mouseMove(w, QPoint(200, 20) - QPoint(10, 10));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(200, 20) - QPoint(10, 10));
    EXPECT_EQ(droppedFrom, source);
    // The drop is told in the taker's coordinates: (200, 20) on the form less its corner (150,
    // 10).
    EXPECT_EQ(droppedAt, Point(50, 10));
}

TEST(StdCtrlsTest, RadioButtonsOfOneParentHoldOneChoiceByClickSpaceAndCode)
{
    TStdForm f;
    auto *a = f.Add<TRadioButton>(Rect(10, 10, 150, 27));
    auto *b = f.Add<TRadioButton>(Rect(10, 40, 150, 57));
    auto *box = f.Add<TGroupBox>(Rect(200, 10, 380, 100));
    // Not made through Add, which would parent it to the form and put it into the same choice as
    // the first two. Its bounds count from the group box.
    auto *other = new TRadioButton();
    other->SetParent(box);
    other->SetBoundsRect(Rect(10, 30, 160, 47));
    a->SetCaption(QStringLiteral("из списка"));
    b->SetCaption(QStringLiteral("альтернативная"));
    other->SetChecked(true);
    int aClicks = 0, bClicks = 0;
    a->OnClick = [&](TComponent *) { ++aClicks; };
    b->OnClick = [&](TComponent *) { ++bClicks; };
    f.Show();
    QTest::mouseClick(a->Widget(), Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_TRUE(a->Checked());
    EXPECT_EQ(aClicks, 1);
    // This point lies on the caption, to the right of the mark. Clicking a button that is already
    // chosen changes nothing, so OnClick stays silent.
    QTest::mouseClick(a->Widget(), Qt::LeftButton, {}, QPoint(40, 8)); // already checked
    EXPECT_EQ(aClicks, 1);
    b->SetFocus();
    QTest::keyClick(b->Widget(), Qt::Key_Space);
    EXPECT_TRUE(b->Checked());
    EXPECT_FALSE(a->Checked());
    EXPECT_EQ(bClicks, 1);
    EXPECT_EQ(aClicks, 1); // letting go tells nothing
    EXPECT_TRUE(other->Checked()); // another parent, another choice
    a->SetChecked(true);
    EXPECT_FALSE(b->Checked());
    // Choosing by code tells OnClick as well, and it releases the other button of the same parent.
    EXPECT_EQ(aClicks, 2);
}

TEST(StdCtrlsTest, ARadioButtonDrawsARoundMarkWithADotWhenCheckedAtEveryDensity)
{
    for (const Integer ppi : {96, 144}) {
        TStdForm f;
        auto *r = f.Add<TRadioButton>(Rect(10, 10, 150, 27));
        // Scaling comes after the control is added, so it reaches the button's size as well as its
        // mark.
        f.Form->ScaleForPPI(ppi);
        f.Show();
        const Integer s = r->GlyphSize();
        // At 96 the mark is 13 pixels; at 144 it is 13 * 144 / 96 = 19.5, which MulDiv rounds to
        // 20.
        EXPECT_EQ(s, MulDiv(13, ppi, 96));
        // The mark is centred in the height: at 96 that is (17 - 13) / 2 = 2, which leaves pixel
        // (0, 0) above the mark as a sample of the background.
        const Integer top = (r->Height() - s) / 2;
        const TColor face = QColorToTColor(TColorToQColor(clWindow));
        QImage img = RenderWidget(r->Widget());
        // Round: the corners of the mark's square show the background, the middle the face.
        EXPECT_NE(ColorAt(img, 0, top), face);
        EXPECT_EQ(ColorAt(img, s / 2, top + s / 2), face);
        const TRect mark = Rect(0, top, s, top + s);
        EXPECT_EQ(ColorAt(img, 1, top + 1), ColorAt(img, 0, 0)) << ppi;
        r->SetChecked(true);
        // The picture is a snapshot, so it has to be rendered again after the state changes.
        img = RenderWidget(r->Widget());
        EXPECT_EQ(ColorAt(img, s / 2, top + s / 2), QColorToTColor(TColorToQColor(clWindowText))) << ppi;
        // Going in 3 pixels from each side leaves out the ring, so the ink found is the dot alone.
        // Equal width and height, and equal gaps to the left and right, then show it undistorted
        // and centred across.
        const TRect dot = InkBounds(img, face, Rect(mark.Left + 3, mark.Top + 3, mark.Right - 3, mark.Bottom - 3));
        EXPECT_EQ(dot.Width(), dot.Height()) << ppi;
        EXPECT_EQ(dot.Left - mark.Left, mark.Right - dot.Right) << ppi;
    }
}

TEST(StdCtrlsTest, AMaskedEditDrawsTheMaskAndKeepsItsTextOffTheClipboard)
{
    TStdForm f;
    auto *plain = f.Add<TEdit>(Rect(10, 10, 210, 32));
    auto *masked = f.Add<TEdit>(Rect(10, 50, 210, 72));
    masked->PasswordChar = QChar(u'*');
    f.Show();
    masked->SetFocus();
    TypeInto(masked->Widget(), QStringLiteral("секрет"));
    EXPECT_EQ(masked->Text(), QStringLiteral("секрет"));
    // Six asterisks for the six letters typed, so an edit that draws one mask character for each
    // letter must look exactly like this one.
    plain->SetText(QStringLiteral("******"));
    auto *elsewhere = f.Add<TCheckBox>(Rect(10, 90, 150, 107));
    elsewhere->SetFocus(); // no caret in either picture
    const TColor face = QColorToTColor(TColorToQColor(clWindow));
    const QImage shownMasked = RenderWidget(masked->Widget());
    const QImage shownPlain = RenderWidget(plain->Widget());
    EXPECT_EQ(InkBounds(shownMasked, face, Rect(3, 3, 197, 19)), InkBounds(shownPlain, face, Rect(3, 3, 197, 19)));
    // QImage::copy takes a width and a height where Rect takes edges, so this compares x from 3 to
    // 192 and y from 3 to 18, pixel by pixel.
    EXPECT_EQ(shownMasked.copy(3, 3, 190, 16), shownPlain.copy(3, 3, 190, 16));
    masked->SetFocus();
    // A known text goes in first, so that a copy or cut that got through would show by replacing
    // it.
    QGuiApplication::clipboard()->setText(QStringLiteral("прежнее"));
    QTest::keyClick(masked->Widget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(masked->Widget(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(masked->Widget(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("прежнее"));
    EXPECT_EQ(masked->Text(), QStringLiteral("секрет")); // the cut was refused too
    // The selection made by Ctrl+A has outlived the refused copy and cut, so the paste replaces
    // the whole text.
    QTest::keyClick(masked->Widget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(masked->Text(), QStringLiteral("прежнее")); // pasting in stays allowed
}

TEST(StdCtrlsTest, EditsUndoTheirLastChangeAndRedoItOnASecondUndo)
{
    TStdForm f;
    auto *edit = f.Add<TEdit>(Rect(10, 10, 210, 32));
    auto *memo = f.Add<TMemo>(Rect(10, 40, 210, 140));
    f.Show();
    edit->SetFocus();
    TypeInto(edit->Widget(), QStringLiteral("ab"));
    EXPECT_EQ(edit->Perform(EM_CANUNDO), 1);
    // Only the last typed character is taken back. The undo is itself a change that can be undone,
    // so the next WM_UNDO brings the "b" back instead of removing the "a".
    edit->Perform(WM_UNDO);
    EXPECT_EQ(edit->Caption(), QStringLiteral("a"));
    edit->Perform(WM_UNDO);
    EXPECT_EQ(edit->Caption(), QStringLiteral("ab"));
    edit->SelectAll();
    // WM_CLEAR deletes just the selection, which is why everything is selected first.
    edit->Perform(WM_CLEAR);
    EXPECT_EQ(edit->Caption(), QString());
    edit->Undo();
    EXPECT_EQ(edit->Caption(), QStringLiteral("ab"));
    // Text set by the program is nothing to undo; neither is a read-only edit's.
    edit->SetCaption(QStringLiteral("set"));
    EXPECT_FALSE(edit->CanUndo());
    memo->SetFocus();
    TypeInto(memo->Widget(), QStringLiteral("xy"));
    memo->SetSelStart(0);
    memo->SetSelLength(1);
    memo->Perform(WM_CLEAR);
    EXPECT_EQ(memo->Caption(), QStringLiteral("y"));
    EXPECT_EQ(memo->Perform(EM_CANUNDO), 1);
    memo->ReadOnly = true;
    memo->Perform(WM_UNDO);
    // A read-only memo refuses the undo but keeps the stored step: once it is writable again, the
    // same message restores the "x".
    EXPECT_EQ(memo->Caption(), QStringLiteral("y"));
    memo->ReadOnly = false;
    memo->Perform(WM_UNDO);
    EXPECT_EQ(memo->Caption(), QStringLiteral("xy"));
    // Replacing the lines from code drops the stored step, as setting the caption does for the
    // edit.
    memo->SetLines({QStringLiteral("new")});
    EXPECT_FALSE(memo->CanUndo());
}

// A memo with its vertical scroll bar: the bar takes its width from the text area, a click on
// its arrow scrolls one row, and the bar follows the rows the caret brings into view.
TEST(StdCtrlsTest, AMemosVerticalScrollBarScrollsItsRowsAndFollowsTheCaret)
{
    TStdForm f;
    auto *memo = f.Add<TMemo>(Rect(10, 10, 210, 110));
    f.Show();
    EXPECT_EQ(memo->ClientWidth(), 200);
    memo->SetVerticalScrollBar(true);
    ASSERT_TRUE(memo->HasVertScrollBar());
    QScrollBar *bar = memo->VertScrollBar()->Widget();
    ASSERT_TRUE(bar->isVisible());
    const Integer w = memo->VertScrollBar()->Width();
    ASSERT_GT(w, 0);
    EXPECT_EQ(memo->ClientWidth(), 200 - w);
    // Inside the memo's frame: its one-pixel edge stays seen on the bar's three sides.
    EXPECT_EQ(bar->geometry(), QRect(200 - w - 1, 1, w, 98));
    // Every row fits: nothing to scroll.
    EXPECT_EQ(bar->maximum(), 0);
    QStringList lines;
    for (int i = 1; i <= 30; ++i)
        lines << QStringLiteral("строка %1").arg(i);
    memo->SetLines(lines);
    // How many rows fit depends on the font, so the page is read from the bar. The two checks
    // after it make sure that there is something to scroll and that one row is less than a page.
    const int page = bar->pageStep();
    ASSERT_GT(page, 1);
    ASSERT_LT(page, 30);
    // The bar counts rows, not pixels, and its maximum is the top row at which the last page just
    // fits: with a page of 6 that would be 24.
    EXPECT_EQ(bar->maximum(), 30 - page);
    EXPECT_EQ(memo->TopRow(), 0);
    const QRect down = ScrollBarPartRect(bar, QStyle::SC_ScrollBarAddLine);
    ASSERT_FALSE(down.isEmpty());
    QTest::mouseClick(bar, Qt::LeftButton, {}, down.center());
    EXPECT_EQ(memo->TopRow(), 1);
    EXPECT_EQ(bar->value(), 1);
    // The caret at the end brings the last page into view, and the bar with it.
    memo->SetSelStart(static_cast<Integer>(memo->Text().size()));
    EXPECT_EQ(memo->TopRow(), 30 - page);
    EXPECT_EQ(bar->value(), 30 - page);
    // The widget may only be hidden here, not destroyed, since the pointer is read again on the
    // next line.
    memo->SetVerticalScrollBar(false);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(memo->ClientWidth(), 200);
}

TEST(StdCtrlsTest, AnEditKeepsItsSelectionWhileItsWindowIsInactive)
{
    TStdForm f;
    auto *edit = f.Add<TEdit>(Rect(10, 10, 210, 32));
    f.Show();
    edit->SetFocus();
    TypeInto(edit->Widget(), QStringLiteral("abc"));
    // Puts the caret after the "a" with nothing selected. Had the return of the window been taken
    // for a fresh entry that selects the text, the length at the end would be 3 instead of 0.
    edit->SetSelStart(1);
    EXPECT_EQ(edit->SelLength(), 0);
    // Another window comes to the front and goes again: the edit was never left.
    TForm other;
    other.SetBounds(300, 300, 100, 100);
    other.Show();
    // The wait makes sure that the form has really lost its activation; without it the test could
    // pass with nothing having happened.
    ASSERT_TRUE(QTest::qWaitForWindowActive(other.Widget()));
    other.Hide();
    f.Form->Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.Form->Widget()));
    EXPECT_EQ(edit->SelStart(), 1);
    EXPECT_EQ(edit->SelLength(), 0);
}

TEST(StdCtrlsTest, APopupMenuOverAnEditIsNoLeaveAndNoEntry)
{
    TStdForm f;
    auto *a = f.Add<TEdit>(Rect(10, 10, 210, 32));
    auto *b = f.Add<TEdit>(Rect(10, 50, 210, 72));
    int enters = 0, exits = 0;
    a->OnEnter = [&](TComponent *) { ++enters; };
    a->OnExit = [&](TComponent *) { ++exits; };
    TPopupMenu menu;
    auto *item = new TMenuItem(&menu);
    item->SetCaption(QStringLiteral("Пункт"));
    menu.Items()->Add(item);
    a->SetPopupMenu(&menu);
    f.Show();
    QTest::mouseClick(a->Widget(), Qt::LeftButton, {}, QPoint(20, 10));
    TypeInto(a->Widget(), QStringLiteral("abc"));
    a->SetSelStart(1);
    // The left click gave the edit its one entry. The menu may add neither a second entry nor an
    // exit to this.
    ASSERT_EQ(enters, 1);
    QTest::mouseClick(a->Widget(), Qt::RightButton, {}, QPoint(20, 10));
    ASSERT_TRUE(WaitUntil([&] { return menu.Tracking(); }));
    menu.CloseMenu();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == f.Form->Widget(); }));
    // Delivers focus events still in the queue, so that a late entry or exit would be counted
    // before the checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(a->SelLength(), 0);
    // Another control taking the focus is a leave.
    QTest::mouseClick(b->Widget(), Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(exits, 1);
}
