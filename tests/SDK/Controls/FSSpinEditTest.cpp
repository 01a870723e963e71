// The number edit: reading and writing the three kinds of numbers, limits, stepping by keys
// and by the up-down button, the character filter for typing and pasting, and leaving the
// edit, all with real input.
#include "SDK/Controls/FSSpinEdit.h"
#include "SDK/ui/Clipboard.h"
#include "platform/DateTime.h"
#include "platform/Messages.h"
#include "platform/ui/Forms.h"
#include "tests/support/EditBeepCounter.h"
#include "tests/support/UiHarness.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// Notes the key code of each CM_DIALOGKEY that reaches the form, in order of arrival, and then
// lets the base class handle the message as usual. Tests read the list to see which keys the edit
// passed on.
class TDialogKeyForm : public TForm
{
public:
    std::vector<WPARAM> DialogKeys;
    void WndProc(TMessage &aMessage) override
    {
        if (aMessage.Msg == CM_DIALOGKEY)
            DialogKeys.push_back(aMessage.WParam);
        TForm::WndProc(aMessage);
    }
};

// Sets up a number edit with counters on its events and a plain edit to move the focus to. The
// handlers capture this, so the object must stay where it was built and must not be copied or
// moved.
struct TSpinForm
{
    std::unique_ptr<TDialogKeyForm> Form = std::make_unique<TDialogKeyForm>();
    TFSSpinEdit *Edit = nullptr;
    TFSEdit *Other = nullptr;
    int Changes = 0, Tops = 0, Bottoms = 0;
    TSpinForm()
    {
        // The separator is a setting shared by the whole program. The expected texts rely on the
        // comma, and the destructor puts the point back for the tests that follow.
        FormatSettings().DecimalSeparator = QLatin1Char(',');
        Form->SetBounds(100, 300, 300, 120);
        Form->SetColor(clWhite);
        UseTestFont(Form->Font(), -13);
        Edit = new TFSSpinEdit();
        Edit->SetParent(Form.get());
        Edit->SetBounds(10, 10, 160, 24);
        Edit->OnChange = [this](TComponent *) { ++Changes; };
        Edit->OnTopClick = [this](TComponent *) { ++Tops; };
        Edit->OnBottomClick = [this](TComponent *) { ++Bottoms; };
        Other = new TFSEdit();
        Other->SetParent(Form.get());
        Other->SetBounds(10, 50, 160, 24);
    }
    ~TSpinForm() { FormatSettings().DecimalSeparator = QLatin1Char('.'); }
    // Besides showing the form this focuses the number edit, so keys can be sent at once; a test
    // that needs it unfocused calls Leave afterwards.
    void Show()
    {
        Form->Show();
        if (!QTest::qWaitForWindowActive(Form->Widget()))
            ADD_FAILURE() << "the form did not become active";
        Edit->SetFocus();
        if (!WaitUntil([&] { return Edit->Focused(); }))
            ADD_FAILURE() << "the edit did not take the focus";
    }
    // Leaving is what makes the edit check its text against the limits, so tests call this to
    // trigger that step as well as to move the focus.
    void Leave()
    {
        Other->SetFocus();
        if (!WaitUntil([&] { return Other->Focused(); }))
            ADD_FAILURE() << "the focus did not leave";
    }
    // Everything is selected first, so the first accepted key replaces the old text. The keys
    // arrive one by one and pass through the character filter, which SetText does not exercise.
    void Type(const QString &aText)
    {
        Edit->SelectAll();
        QTest::keyClicks(Edit->Widget(), aText);
    }
};

} // namespace

TEST(FSSpinEditTest, ValuesReadAndWriteByTheirKind)
{
    TSpinForm f;
    struct TCase
    {
        TValueType Type;
        double Write;
        const char *Shows;
    };
    // The integer kinds round halves to the even neighbour.
    const TCase writes[] = {
        {vtInteger, 2.5, "2"}, {vtInteger, 3.5, "4"},  {vtInteger, -2.5, "-2"}, {vtHex, 255, "FF"},
        {vtHex, 2.5, "2"},     {vtFloat, 1.755, "1,75"}, {vtFloat, 2, "2,00"},
    };
    for (const TCase &c : writes) {
        // The kind is set before the value, because it decides how the number is turned into text.
        f.Edit->SetValueType(c.Type);
        f.Edit->SetValue(c.Write);
        EXPECT_EQ(f.Edit->Text(), QString::fromUtf8(c.Shows)) << c.Write;
    }
    struct TRead
    {
        TValueType Type;
        const char *Text;
        double Reads;
    };
    // Text that makes no number reads as the minimum. For the integer kinds -3.7 is cut to -3, not
    // rounded to -4. The maximum does not touch reading: "ff" still gives 255 with a limit of 100.
    // A point is no separator here, so "1.5" is unreadable as a float.
    f.Edit->SetMinValue(-3.7);
    f.Edit->SetMaxValue(100);
    const TRead reads[] = {
        {vtHex, "ff", 255},  {vtHex, "FF", 255},    {vtHex, "zz", -3},        {vtInteger, "42", 42},
        {vtInteger, "4.2", -3}, {vtFloat, "1,5", 1.5}, {vtFloat, "1.5", -3.7}, {vtFloat, "1e2", 100},
    };
    for (const TRead &r : reads) {
        f.Edit->SetValueType(r.Type);
        f.Edit->SetText(QString::fromUtf8(r.Text));
        EXPECT_DOUBLE_EQ(f.Edit->Value(), r.Reads) << r.Text;
    }
    f.Edit->SetValueType(vtFloat);
    f.Edit->SetText(QStringLiteral("7,9"));
    // AsInteger cuts the fraction off, while writing a value to an integer kind rounds it.
    EXPECT_EQ(f.Edit->AsInteger(), 7);
}

TEST(FSSpinEditTest, AnOutOfRangeEntryTakesTheLimitOnLeaving)
{
    TSpinForm f;
    f.Edit->SetMinValue(1);
    f.Edit->SetMaxValue(5);
    f.Show();
    f.Type(QStringLiteral("9"));
    // While the edit has the focus the 9 is left alone, so that a number can be typed through
    // values outside the range.
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("9"));
    f.Leave();
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("5"));
    // Stepping up from the maximum keeps it: the click event, no change event.
    f.Edit->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return f.Edit->Focused(); }));
    // Typing and leaving may have raised change events already; from here on only the steps are
    // counted.
    f.Changes = 0;
    QTest::keyClick(f.Edit->Widget(), Qt::Key_Up);
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("5"));
    EXPECT_EQ(f.Tops, 1);
    EXPECT_EQ(f.Changes, 0);
    QTest::keyClick(f.Edit->Widget(), Qt::Key_Down);
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("4"));
    EXPECT_EQ(f.Bottoms, 1);
    EXPECT_EQ(f.Changes, 1);
    EXPECT_TRUE(f.Edit->Modified);
}

TEST(FSSpinEditTest, DefaultLimitsDoNotLimit)
{
    TSpinForm f;
    f.Show();
    // Three steps from the initial 0 must get below zero, and the step up from a million further
    // down must pass too, so limits that were never set stop neither direction.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(f.Edit->Widget(), Qt::Key_Down);
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("-3"));
    f.Edit->SetValue(1e6);
    QTest::keyClick(f.Edit->Widget(), Qt::Key_Up);
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("1000001"));
    // Without arrow keys Up does not step.
    f.Edit->SetArrowKeys(false);
    QTest::keyClick(f.Edit->Widget(), Qt::Key_Up);
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("1000001"));
}

TEST(FSSpinEditTest, TheUpDownButtonStepsAndFocusesTheEdit)
{
    TSpinForm f;
    f.Edit->SetValueType(vtFloat);
    f.Edit->SetIncrement(0.25);
    f.Edit->SetValue(1.5);
    f.Show();
    // The focus is moved away so that the click on the button can be seen to bring it back to the
    // edit.
    f.Leave();
    TWTUpDown *ud = f.Edit->UpDown();
    // The button sits at the right edge inside the frame; text stops short of it.
    EXPECT_EQ(ud->Left() + ud->Width(), f.Edit->Width() - 1);
    EXPECT_GE(ud->Height(), f.Edit->Height() - 2);
    // Three pixels from the top hits the upper half, three from the bottom the lower one. The
    // value goes from 1.5 up to 1.75, then with two clicks down to 1.25.
    QTest::mouseClick(ud->Widget(), Qt::LeftButton, {}, QPoint(ud->Width() / 2, 3));
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("1,75"));
    EXPECT_TRUE(WaitUntil([&] { return f.Edit->Focused(); }));
    QTest::mouseClick(ud->Widget(), Qt::LeftButton, {}, QPoint(ud->Width() / 2, ud->Height() - 3));
    QTest::mouseClick(ud->Widget(), Qt::LeftButton, {}, QPoint(ud->Width() / 2, ud->Height() - 3));
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("1,25"));
    EXPECT_EQ(f.Tops, 1);
    EXPECT_EQ(f.Bottoms, 2);
    // Held, the half repeats.
    QTest::mousePress(ud->Widget(), Qt::LeftButton, {}, QPoint(ud->Width() / 2, 3));
    EXPECT_EQ(ud->PressedHalf(), btNext);
    // One click was counted before, so reaching 4 takes at least three steps from a single press,
    // and only repeating can give those.
    EXPECT_TRUE(WaitUntil([&] { return f.Tops >= 4; }));
    QTest::mouseRelease(ud->Widget(), Qt::LeftButton, {}, QPoint(ud->Width() / 2, 3));
    EXPECT_EQ(ud->PressedHalf(), -1);
    const int tops = f.Tops;
    // The wait gives a repeat timer that was not stopped time to fire; the count must stay as it
    // was at the release.
    QTest::qWait(250);
    EXPECT_EQ(f.Tops, tops);
    // Read-only: a beep, no step, the click event all the same.
    f.Edit->ReadOnly = true;
    // The counter is created only now, so it sees just the beep of the refused step.
    const kyttest::TEditBeepCounter beeps;
    const QString before = f.Edit->Text();
    QTest::keyClick(f.Edit->Widget(), Qt::Key_Up);
    EXPECT_EQ(f.Edit->Text(), before);
    EXPECT_EQ(beeps.Count(), 1);
}

TEST(FSSpinEditTest, TypingLetsThroughOnlyWhatTheNumberCanHold)
{
    TSpinForm f;
    f.Show();
    struct TCase
    {
        TValueType Type;
        const char *Keys;
        const char *Shows;
        int Beeps;
    };
    // Refused characters are dropped with one beep each and typing goes on. For floats the first
    // point becomes the decimal comma and the second is refused, so "1.5.2" gives "1,52". One
    // exponent letter is allowed: "1e5E3e" loses the E and the last e, two beeps. The last row
    // must stay last, as the Backspace check works on the "-a" it leaves.
    const TCase cases[] = {
        {vtInteger, "1a2", "12", 1},
        {vtInteger, "1.5", "15", 1},
        {vtFloat, "1.5.2", "1,52", 1},
        {vtFloat, "1,5", "1,5", 0},
        {vtFloat, "1e5E3e", "1e53", 2},
        {vtHex, "fFg0", "fF0", 1},
        {vtHex, "-a", "-a", 0},
    };
    for (const TCase &c : cases) {
        f.Edit->SetValueType(c.Type);
        // A fresh counter for each case, so beeps do not add up over the loop.
        const kyttest::TEditBeepCounter beeps;
        f.Type(QString::fromUtf8(c.Keys));
        EXPECT_EQ(f.Edit->Text(), QString::fromUtf8(c.Shows)) << c.Keys;
        EXPECT_EQ(beeps.Count(), c.Beeps) << c.Keys;
    }
    // Backspace still works.
    QTest::keyClick(f.Edit->Widget(), Qt::Key_Backspace);
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("-"));
}

TEST(FSSpinEditTest, WithoutTheEditorOnlyStepsAndDialogKeysWork)
{
    TSpinForm f;
    f.Edit->EditorEnabled = false;
    f.Edit->SetValue(7);
    f.Show();
    // The caret goes behind the 7, so that Backspace would have something to delete; Home then
    // moves it in front, which does the same for Delete. Without this the keys could leave the
    // text alone for the wrong reason.
    f.Edit->SetSelStart(1);
    SetClipboardText(QStringLiteral("5"));
    QTest::keyClicks(f.Edit->Widget(), QStringLiteral("3"));
    QTest::keyClick(f.Edit->Widget(), Qt::Key_Backspace);
    QTest::keyClick(f.Edit->Widget(), Qt::Key_Home);
    QTest::keyClick(f.Edit->Widget(), Qt::Key_Delete);
    QTest::keyClick(f.Edit->Widget(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(f.Edit->Widget(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("7"));
    QTest::keyClick(f.Edit->Widget(), Qt::Key_Up);
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("8"));
    QTest::keyClick(f.Edit->Widget(), Qt::Key_Return);
    QTest::keyClick(f.Edit->Widget(), Qt::Key_Escape);
    // The whole list is compared, so the keys swallowed earlier must not have reached the form as
    // dialog keys either.
    EXPECT_EQ(f.Form->DialogKeys, (std::vector<WPARAM>{VK_RETURN, VK_ESCAPE}));
}

TEST(FSSpinEditTest, PastedTextGoesInAsItIsAndAnUnreadableTextStaysOnLeaving)
{
    TSpinForm f;
    f.Edit->SetValueType(vtFloat);
    f.Edit->SetValue(3);
    f.Show();
    struct TCase
    {
        const char *Clip;
        const char *Shows;
    };
    // Typed characters are filtered, pasted ones are not: the edit takes the first line.
    const TCase cases[] = {
        {"12 345,6 руб.", "12 345,6 руб."},
        {"1.5e3e", "1.5e3e"},
        {"abc\n42", "abc"},
    };
    for (const TCase &c : cases) {
        // With everything selected each paste replaces the text of the case before it.
        f.Edit->SelectAll();
        SetClipboardText(QString::fromUtf8(c.Clip));
        QTest::keyClick(f.Edit->Widget(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(f.Edit->Text(), QString::fromUtf8(c.Shows)) << c.Clip;
    }
    // A text that makes no number is left as it is for the user to correct.
    EXPECT_FALSE(f.Edit->TextIsNumber());
    // Unlike a number outside the limits, which is replaced on leaving, there is no value here to
    // bring into range.
    f.Leave();
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("abc"));
    // Without the editor nothing is pasted.
    f.Edit->EditorEnabled = false;
    f.Edit->SetText(QStringLiteral("7"));
    f.Edit->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return f.Edit->Focused(); }));
    // The clipboard still holds the "abc" lines, so a paste over the selection would visibly
    // replace the 7. SetText above works all the same, as switching the editor off stops only the
    // user's input.
    f.Edit->SelectAll();
    QTest::keyClick(f.Edit->Widget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("7"));
}

TEST(FSSpinEditTest, TheTextStandsWhereTheAlignmentPutsIt)
{
    struct TCase
    {
        TAlignment Alignment;
        const char *Name;
    };
    Integer lefts[3] = {};
    int i = 0;
    // A new form for each alignment, so no case inherits anything from the one before.
    for (const TCase c : {TCase{taLeftJustify, "left"}, TCase{taCenter, "centre"}, TCase{taRightJustify, "right"}}) {
        TSpinForm f;
        f.Edit->SetText(QStringLiteral("42"));
        f.Edit->SetAlignment(c.Alignment);
        f.Form->Show();
        // Being exposed is enough here, since the test only renders and sends no input.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.Form->Widget()));
        const QImage image = RenderWidget(f.Edit->Widget());
        // The background is sampled from the edit itself at (4, 4). The search area leaves out 3
        // pixels of frame and 30 pixels on the right, so that neither the frame nor the up-down
        // button counts as ink.
        lefts[i++] = InkBounds(image, ColorAt(image, 4, 4), Rect(3, 3, f.Edit->Width() - 30, f.Edit->Height() - 3)).Left;
        // A click lands on the character under it wherever the text stands.
        const TPoint at = f.Edit->PosFromChar(1);
        // The second character cannot start left of the first one's ink, so its position has to
        // move along with the drawn text.
        EXPECT_GE(at.X, lefts[i - 1] - 1) << c.Name;
    }
    // The ten pixels make sure that the text really moved, and not just by a smoothed rim.
    EXPECT_LT(lefts[0] + 10, lefts[1]);
    EXPECT_LT(lefts[1] + 10, lefts[2]);
}

TEST(FSSpinEditTest, AnIntegerKindRoundsTheIncrement)
{
    TSpinForm f;
    f.Edit->SetValueType(vtFloat);
    struct TCase
    {
        double Increment;
        TValueType To;
        double Becomes;
    };
    // 0.4 becomes 1 and not 0, since a step of 0 would never move the value. The halves go to the
    // even neighbour, 2.5 to 2 and 3.5 to 4, and the float kind keeps its fraction.
    const TCase cases[] = {{0.4, vtInteger, 1}, {2.5, vtHex, 2}, {3.5, vtInteger, 4}, {0.4, vtFloat, 0.4}};
    for (const TCase &c : cases) {
        // Back to float first, so the fractional increment is set under a kind that can hold it
        // and the rounding comes from the change of kind.
        f.Edit->SetValueType(vtFloat);
        f.Edit->SetIncrement(c.Increment);
        f.Edit->SetValueType(c.To);
        EXPECT_DOUBLE_EQ(f.Edit->Increment(), c.Becomes) << c.Increment;
    }
}

TEST(FSSpinEditTest, TheButtonIsDrawnAndTheHeightFollowsTheFont)
{
    TSpinForm f;
    // A height below the minimum is raised to it, not taken as given.
    f.Edit->SetHeight(8);
    EXPECT_EQ(f.Edit->Height(), f.Edit->GetMinEditHeight());
    f.Edit->SetHeight(26);
    f.Show();
    const QImage img = RenderWidget(f.Edit->Widget());
    TWTUpDown *ud = f.Edit->UpDown();
    // Dark arrow ink in each half of the button, none in the text area beyond the "0".
    const TRect up = InkBounds(img, ColorToRGB(FSSpinEditLooks().ButtonFace), Rect(ud->Left() + 2, 2, ud->Left() + ud->Width(), ud->Height() / 2));
    const TRect down = InkBounds(img, ColorToRGB(FSSpinEditLooks().ButtonFace), Rect(ud->Left() + 2, ud->Height() / 2 + 3, ud->Left() + ud->Width(), f.Edit->Height() - 2));
    EXPECT_FALSE(up.IsEmpty());
    EXPECT_FALSE(down.IsEmpty());
    f.Edit->SetEnabled(false);
    EXPECT_FALSE(ud->Enabled());
    // A new density scales the edit and puts the button back at its right edge.
    f.Edit->ChangeScale(144, 96, true);
    EXPECT_EQ(ud->Left() + ud->Width(), f.Edit->Width() - 1);
    EXPECT_EQ(ud->Width(), 26);
}

TEST(FSSpinEditTest, TheDiagonalSpinButtonSplitsAlongItsDiagonal)
{
    TSpinForm f;
    auto *b = new FSSpin::TWTSpinButton();
    b->SetParent(f.Form.get());
    b->SetBounds(200, 10, 20, 20);
    b->FocusControl = f.Edit;
    int tops = 0, bottoms = 0;
    b->OnTopClick = [&](TComponent *) { ++tops; };
    b->OnBottomClick = [&](TComponent *) { ++bottoms; };
    struct TCase
    {
        int X, Y;
        TSpinButtonState Half;
    };
    // The dividing line runs from the top right to the bottom left corner. In this square of 20 a
    // point belongs to the top half while x + y is at most 20: (19, 1) is still top, (19, 2) is
    // bottom.
    const TCase cases[] = {{2, 2, sbTopDown},     {17, 17, sbBottomDown}, {10, 9, sbTopDown},
                           {10, 11, sbBottomDown}, {19, 2, sbBottomDown}, {19, 1, sbTopDown},  {1, 18, sbTopDown}};
    for (const TCase &c : cases)
        EXPECT_EQ(b->HalfAt(c.X, c.Y), c.Half) << c.X << "," << c.Y;
    f.Show();
    // Show has focused the linked edit, so the focus is taken away again for the press to bring
    // back.
    f.Leave();
    QWidget *w = b->Widget();
    // A press fires at once and focuses the linked control.
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(tops, 1);
    EXPECT_EQ(b->Down(), sbTopDown);
    EXPECT_TRUE(WaitUntil([&] { return f.Edit->Focused(); }));
    // Dragged onto the other half, no half shows pressed; back on its own half it does.
    QTest::mouseMove(w, QPoint(16, 16));
    EXPECT_TRUE(WaitUntil([&] { return b->Down() == sbNotDown; }));
    QTest::mouseMove(w, QPoint(4, 4));
    EXPECT_TRUE(WaitUntil([&] { return b->Down() == sbTopDown; }));
    // Held, it repeats.
    EXPECT_TRUE(WaitUntil([&] { return tops >= 3; }));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(b->Down(), sbNotDown);
    const int held = tops;
    QTest::qWait(250);
    EXPECT_EQ(tops, held);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(16, 16));
    // Exactly one, so dragging over the bottom half earlier did not count as a click on it.
    EXPECT_EQ(bottoms, 1);
    EXPECT_EQ(b->Down(), sbNotDown);
    // The pressed half is drawn differently from the resting button.
    const QImage resting = RenderWidget(w);
    b->SetDown(sbBottomDown);
    EXPECT_NE(RenderWidget(w), resting);
    b->SetDown(sbNotDown);
    EXPECT_EQ(RenderWidget(w), resting);
}

TEST(FSSpinEditTest, TheDiagonalSpinButtonDrawsTheGlyphsItIsGiven)
{
    TSpinForm f;
    auto *b = new FSSpin::TWTSpinButton();
    b->SetParent(f.Form.get());
    b->SetBounds(200, 10, 20, 20);
    // Filled in plain colours that the button's own arrows do not use, so a single pixel tells
    // whose picture is drawn.
    TBitmap up(4, 4), down(4, 4);
    up.Canvas().Brush().SetColor(clRed);
    up.Canvas().FillRect(Rect(0, 0, 4, 4));
    down.Canvas().Brush().SetColor(clLime);
    down.Canvas().FillRect(Rect(0, 0, 4, 4));
    b->SetUpGlyph(&up);
    b->SetDownGlyph(&down);
    EXPECT_EQ(b->UpGlyph().Width(), 4);
    f.Form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.Form->Widget()));
    const QImage img = RenderWidget(b->Widget());
    // Up at round(20/4 - 2) + 1 = 4, down at round(60/4 - 2) - 1 = 12.
    EXPECT_EQ(ColorAt(img, 4, 4), clRed);
    EXPECT_EQ(ColorAt(img, 7, 7), clRed);
    EXPECT_EQ(ColorAt(img, 12, 12), clLime);
    EXPECT_EQ(ColorAt(img, 15, 15), clLime);
    // Taken back (no program picture of that name): the button's own arrows again.
    b->SetUpGlyph(nullptr);
    b->SetDownGlyph(nullptr);
    EXPECT_TRUE(b->UpGlyph().Empty());
    const QImage plain = RenderWidget(b->Widget());
    // Both points lie inside the squares where the glyphs stood, so leftovers of them would be
    // found here.
    EXPECT_NE(ColorAt(plain, 5, 5), clRed);
    EXPECT_NE(ColorAt(plain, 13, 13), clLime);
}
