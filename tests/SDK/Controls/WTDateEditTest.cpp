// The time edit: the nearest list time, opening and stepping the list with keys, the digit
// checks per place, the click that selects hours or minutes, and closing the list, with
// real input.
#include "SDK/Controls/FSSpinEdit.h"
#include "SDK/Controls/WTDateEdit.h"
#include "platform/ui/Forms.h"
#include "tests/support/EditBeepCounter.h"
#include "tests/support/UiHarness.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// Checks a time edit in which typed digits overwrite a fixed hh:mm shape and a drop-down list
// offers 48 half-hour times. Two tests use a bare edit without a window; the others build a
// TTimeForm and call its Show before sending keys or clicks, because input needs an active window
// and a focused edit. Closing the list calls OnCloseUpEvent, which records the count and the last
// verdict in the form for the tests to read. Times are fractions of a day, so 10:30 is 630 / 1440
// = 0.4375.
TDateTime DateEditTestTime(int aH, int aM)
{
    return (aH * 60 + aM) / 1440.0;
}

struct TTimeForm
{
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TWTDateEditWithBtn *Edit = nullptr;
    TFSEdit *Other = nullptr;
    int CloseUps = 0;
    // Starts as false, so a false reading means something only after an accepted closing. The
    // tests that expect false take a time from the list first.
    bool LastAccept = false;
    TTimeForm()
    {
        Form->SetBounds(200, 300, 300, 120);
        Form->SetColor(clWhite);
        UseTestFont(Form->Font(), -13);
        Edit = new TWTDateEditWithBtn();
        Edit->SetParent(Form.get());
        Edit->SetBounds(10, 10, 120, 24);
        // The handler captures this, so a TTimeForm has to stay where it was built and must not be
        // moved or returned by value.
        Edit->OnCloseUpEvent = [this](TComponent *, bool aAccept) {
            ++CloseUps;
            LastAccept = aAccept;
        };
        // A second control that can take the focus, used to make the edit lose it.
        Other = new TFSEdit();
        Other->SetParent(Form.get());
        Other->SetBounds(10, 60, 120, 24);
    }
    // Failures are recorded without stopping the calling test, so when the window or focus is
    // missing, later checks may fail as a consequence.
    void Show()
    {
        Form->Show();
        if (!QTest::qWaitForWindowActive(Form->Widget()))
            ADD_FAILURE() << "the form did not become active";
        Edit->SetFocus();
        if (!WaitUntil([&] { return Edit->Focused(); }))
            ADD_FAILURE() << "the edit did not take the focus";
    }
    // Gives an empty string both when there is no list and when no row is selected, so callers can
    // compare without checking first.
    QString Selected() const
    {
        auto *l = Edit->ListBox();
        return l && l->ItemIndex() >= 0 ? l->Items().Strings(l->ItemIndex()) : QString();
    }
};

} // namespace

TEST(WTDateEditTest, TheNearestTimeOfTheList)
{
    TWTDateEditWithBtn edit;
    const QStringList &items = edit.DateStrings();
    ASSERT_EQ(items.size(), 48);
    EXPECT_EQ(items.front(), QStringLiteral("00:00"));
    EXPECT_EQ(items.back(), QStringLiteral("23:30"));
    struct TCase
    {
        int H, M;
        const char *Nearest;
        bool Exact;
    };
    // 10:14 is 14 minutes from 10:00 and 16 from 10:30. The tie at 10:15 goes to the earlier time.
    // The day wraps: 23:50 is 20 minutes after 23:30 but 10 before midnight, so it gives 00:00,
    // while 23:40 still gives 23:30.
    const TCase cases[] = {
        {10, 14, "10:00", false}, {10, 16, "10:30", false}, {10, 15, "10:00", false}, {23, 50, "00:00", false},
        {23, 40, "23:30", false}, {10, 30, "10:30", true},  {0, 0, "00:00", true},    {0, 10, "00:00", false},
    };
    for (const TCase &c : cases) {
        // Starts as the opposite of the expected value, so the check passes only if the function
        // really writes it.
        bool exact = !c.Exact;
        const Integer i = FindNearestTimeIndex(items, DateEditTestTime(c.H, c.M), exact);
        // value() returns an empty string for an index out of range, so a bad result shows up as a
        // mismatch and not as a crash.
        EXPECT_EQ(items.value(i), QString::fromUtf8(c.Nearest)) << c.H << ":" << c.M;
        EXPECT_EQ(exact, c.Exact) << c.H << ":" << c.M;
    }
    // Texts that are no time count as a whole day (and as 0 for the nearer-check before them).
    bool exact = false;
    // 09:00 is one hour after 08:00 and eleven before 20:00, so index 0 must win despite the
    // unreadable entry between them.
    EXPECT_EQ(FindNearestTimeIndex({QStringLiteral("08:00"), QStringLiteral("?"), QStringLiteral("20:00")},
                                   DateEditTestTime(9, 0), exact),
              0);
    // An empty list gives 0 and not -1, so the result does not prove that there is an item at that
    // index.
    EXPECT_EQ(FindNearestTimeIndex({}, 0.5, exact), 0);
}

TEST(WTDateEditTest, AnEmptyEditShowsMidnightAndTimesReadAndWrite)
{
    TWTDateEditWithBtn edit;
    edit.SetText(QString());
    EXPECT_EQ(edit.Text(), QStringLiteral("00:00"));
    EXPECT_EQ(edit.TimeValue(), 0);
    edit.SetTimeValue(DateEditTestTime(9, 30));
    EXPECT_EQ(edit.Text(), QStringLiteral("09:30"));
    edit.SetText(QStringLiteral("7:05"));
    EXPECT_EQ(edit.Text(), QStringLiteral("07:05"));
    edit.SetText(QStringLiteral("не время"));
    // Unreadable text gives midnight; the 07:05 shown before is not kept.
    EXPECT_EQ(edit.Text(), QStringLiteral("00:00"));
}

TEST(WTDateEditTest, UpAndDownOpenTheListNextToAnExactTime)
{
    struct TCase
    {
        int H, M;
        Qt::Key Key;
        const char *Opens;
    };
    // An exact time opens one row further in the key's direction: 10:30 gives 10:00 or 11:00. Any
    // other time opens on the nearest row whichever key is pressed, so 10:20 gives 10:30 for both.
    // At 00:00 there is no row above, and Up stays there.
    const TCase cases[] = {
        {10, 30, Qt::Key_Up, "10:00"},   {10, 30, Qt::Key_Down, "11:00"}, {10, 20, Qt::Key_Up, "10:30"},
        {10, 20, Qt::Key_Down, "10:30"}, {10, 14, Qt::Key_Down, "10:00"}, {23, 50, Qt::Key_Up, "00:00"},
        {23, 40, Qt::Key_Up, "23:30"},   {0, 0, Qt::Key_Up, "00:00"},
    };
    for (const TCase &c : cases) {
        // A new form for each row, so each case starts with a closed list.
        TTimeForm f;
        f.Edit->SetTimeValue(DateEditTestTime(c.H, c.M));
        f.Show();
        QTest::keyClick(f.Edit->Widget(), c.Key);
        ASSERT_TRUE(f.Edit->ListVisible());
        EXPECT_EQ(f.Selected(), QString::fromUtf8(c.Opens)) << c.H << ":" << c.M;
        // The selected row lies over the edit, and the edit keeps the focus.
        const TRect row = f.Edit->ListBox()->ItemRect(f.Edit->ListBox()->ItemIndex());
        // The row is measured in the list's coordinates and the edit in its own, so both are
        // converted to screen coordinates before they are compared.
        const Integer rowMid = f.Edit->ListBox()->ClientToScreen(Point(0, (row.Top + row.Bottom) / 2)).Y;
        const Integer editTop = f.Edit->ClientToScreen(Point(0, 0)).Y;
        EXPECT_GE(rowMid, editTop);
        EXPECT_LE(rowMid, editTop + f.Edit->Height());
        EXPECT_TRUE(f.Edit->Focused());
    }
}

TEST(WTDateEditTest, EnterTakesTheSelectedTimeAndEscapeLeavesItUnchanged)
{
    TTimeForm f;
    f.Edit->SetTimeValue(DateEditTestTime(10, 30));
    f.Show();
    QTest::keyClick(f.Edit->Widget(), Qt::Key_Down); // opens on 11:00
    QTest::keyClick(f.Edit->Widget(), Qt::Key_Down);
    EXPECT_EQ(f.Selected(), QStringLiteral("11:30"));
    QTest::keyClick(f.Edit->Widget(), Qt::Key_Return);
    EXPECT_FALSE(f.Edit->ListVisible());
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("11:30"));
    EXPECT_EQ(f.CloseUps, 1);
    EXPECT_TRUE(f.LastAccept);
    QTest::keyClick(f.Edit->Widget(), Qt::Key_Up); // opens on 11:00
    QTest::keyClick(f.Edit->Widget(), Qt::Key_Up);
    // The two Up keys have moved the selection to 10:30, so a text still at 11:30 shows that
    // Escape dropped it.
    QTest::keyClick(f.Edit->Widget(), Qt::Key_Escape);
    EXPECT_FALSE(f.Edit->ListVisible());
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("11:30"));
    EXPECT_FALSE(f.LastAccept);
    // Past the first row the selection goes to none; Enter then changes nothing.
    f.Edit->SetTimeValue(0);
    QTest::keyClick(f.Edit->Widget(), Qt::Key_Up);
    QTest::keyClick(f.Edit->Widget(), Qt::Key_Up);
    EXPECT_EQ(f.Edit->ListBox()->ItemIndex(), -1);
    // From no selection, a further Up goes round to the last row.
    QTest::keyClick(f.Edit->Widget(), Qt::Key_Up);
    EXPECT_EQ(f.Selected(), QStringLiteral("23:30"));
}

TEST(WTDateEditTest, TheButtonAndAClickInTheListPickATime)
{
    TTimeForm f;
    f.Edit->SetTimeValue(DateEditTestTime(8, 0));
    f.Show();
    auto *button = f.Edit->DropButton();
    // One pixel is left free at the right edge: in an edit 120 wide the button ends at 119.
    EXPECT_EQ(button->Left() + button->Width(), f.Edit->Width() - 1);
    QTest::mouseClick(button->Widget(), Qt::LeftButton, {}, QPoint(button->Width() / 2, button->Height() / 2));
    ASSERT_TRUE(f.Edit->ListVisible());
    EXPECT_TRUE(f.Edit->Focused());
    EXPECT_EQ(f.Selected(), QStringLiteral("08:00"));
    auto *list = f.Edit->ListBox();
    const Integer target = list->Items().IndexOf(QStringLiteral("09:30"));
    const TRect r = list->ItemRect(target);
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    // The list is a window of its own, so mouse events go to its window handle. Moving over a row
    // is enough to select it.
    QTest::mouseMove(list->Widget()->windowHandle(), at);
    EXPECT_TRUE(WaitUntil([&] { return list->ItemIndex() == target; }));
    EXPECT_TRUE(f.Edit->Focused());
    QTest::mouseClick(list->Widget()->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(f.Edit->ListVisible());
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("09:30"));
    EXPECT_TRUE(WaitUntil([&] { return f.Edit->Focused(); }));
    // Leaving the edit closes an open list without taking a time.
    QTest::keyClick(f.Edit->Widget(), Qt::Key_Down);
    ASSERT_TRUE(f.Edit->ListVisible());
    f.Other->SetFocus();
    EXPECT_TRUE(WaitUntil([&] { return !f.Edit->ListVisible(); }));
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("09:30"));
    EXPECT_FALSE(f.LastAccept);
}

TEST(WTDateEditTest, EachPlaceTakesOnlyTheDigitsATimeCanHave)
{
    TTimeForm f;
    f.Show();
    struct TCase
    {
        const char *Start;
        int Caret;
        const char *Keys;
        const char *Shows;
        // A refused key beeps once and leaves the text as it was; an accepted one is silent.
        int Beeps;
    };
    // Digits overwrite and the caret skips the separator. Typing 0935 over 12:00 runs through
    // 02:00, 09:00 and 09:30 to 09:35. What a place accepts depends on its neighbour, which is why
    // 2 is refused in front of 4 but taken in front of 3.
    const TCase cases[] = {
        {"04:00", 0, "2", "04:00", 1},   // "2" before a units digit 4 would make 24
        {"07:00", 0, "2", "07:00", 1},   // before 5..9 only 0 and 1
        {"07:00", 0, "1", "17:00", 0},
        {"03:00", 0, "2", "23:00", 0},
        {"20:00", 1, "5", "20:00", 1},   // after a 2 only 0..3
        {"20:00", 1, "3", "23:00", 0},
        {"10:00", 3, "6", "10:00", 1},   // tens of minutes 0..5
        {"10:00", 3, "45", "10:45", 0},
        {"10:00", 2, "4", "10:40", 0},   // typed at the separator it goes to the minutes
        {"12:00", 0, "0935", "09:35", 0},
        {"12:00", 0, "x", "12:00", 1},
    };
    for (const TCase &c : cases) {
        f.Edit->SetText(QString::fromUtf8(c.Start));
        f.Edit->SetSelStart(c.Caret);
        // Created inside the loop so that each case counts its beeps from zero.
        const kyttest::TEditBeepCounter beeps;
        QTest::keyClicks(f.Edit->Widget(), QString::fromUtf8(c.Keys));
        EXPECT_EQ(f.Edit->Text(), QString::fromUtf8(c.Shows)) << c.Start << " " << c.Keys;
        EXPECT_EQ(beeps.Count(), c.Beeps) << c.Start << " " << c.Keys;
    }
    // Backspace clears the digit before the caret, over the separator, and keeps the shape.
    f.Edit->SetText(QStringLiteral("12:34"));
    f.Edit->SetSelStart(5);
    // 12:34 becomes 12:30, then 12:00. The third key steps over the separator and clears the 2,
    // giving 10:00 with the caret at 1.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(f.Edit->Widget(), Qt::Key_Backspace);
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("10:00"));
    EXPECT_EQ(f.Edit->SelStart(), 1);
}

TEST(WTDateEditTest, AClickSelectsTheHoursOrTheMinutes)
{
    TTimeForm f;
    f.Edit->SetTimeValue(DateEditTestTime(14, 45));
    f.Show();
    const Integer y = f.Edit->Height() / 2;
    // Aims halfway between the left edges of a character and of the next one, so the click cannot
    // fall on the border between two characters.
    const auto middleOf = [&](Integer aChar) { return (f.Edit->PosFromChar(aChar).X + f.Edit->PosFromChar(aChar + 1).X) / 2; };
    QTest::mouseClick(f.Edit->Widget(), Qt::LeftButton, {}, QPoint(middleOf(4), y));
    EXPECT_EQ(f.Edit->SelStart(), 3);
    EXPECT_EQ(f.Edit->SelText(), QStringLiteral("45"));
    QTest::mouseClick(f.Edit->Widget(), Qt::LeftButton, {}, QPoint(middleOf(0), y));
    EXPECT_EQ(f.Edit->SelText(), QStringLiteral("14"));
    // Character 2 is the separator, and a click on it selects the hours, although a digit typed
    // there goes to the minutes.
    QTest::mouseClick(f.Edit->Widget(), Qt::LeftButton, {}, QPoint(middleOf(2), y));
    EXPECT_EQ(f.Edit->SelText(), QStringLiteral("14"));
    // The selected hours are typed over.
    QTest::keyClicks(f.Edit->Widget(), QStringLiteral("09"));
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("09:45"));
}
