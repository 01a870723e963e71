// Pictures in rich edits, the smiley and emoji tables, their pickers and their pictures:
// pictures go in at the caret, are deleted, undone and copied like characters and read back
// as their codes; the tables' order and forms; the pickers clicked with the mouse.
#include "ZUD/UIServices/Emojis.h"
#include "ZUD/UIServices/KYTManager.h"
#include "ZUD/UIServices/RichEditPictures.h"
#include "ZUD/UIServices/Smiles.h"
#include "ZUD/UIServices/SmileText.h"
#include "ZUD/UIServices/KytLinks.h"
#include "SDK/RichView/RFPicture.h"
#include "tests/SDK/RichView/RFViewKit.h"
#include "ZUD/UIServices/UIServicesSet.h"

#include "SDK/Controls/VGPImageList.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/ui/Clipboard.h"
#include "SDK/ui/SDKUIServices.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

#include <QPainter>

#include <cmath>
#include <set>

using namespace kyttest;

namespace {

// Each QChar goes out as its own press and release, sent straight to the widget. The key code is
// Key_unknown and the character travels only in the event's text, so the result does not depend on
// a keyboard layout. The text is walked by UTF-16 unit, so a character beyond the basic plane
// would arrive as two events.
void SmilesTypeText(QWidget *aWidget, const QString &aText)
{
    for (const QChar ch : aText) {
        QTest::sendKeyEvent(QTest::Press, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Shared setup for the tests that need an edit: a form with one rich edit, over a fixed screen and
// a fresh set of services. Member order matters, since C++ builds the screen before the services
// and destroys them the other way round. Edit is a bare pointer to a child of Form, so it must not
// be used after Form is reset.
class SmilesTest : public ::testing::Test
{
protected:
    // At 96 PPI nothing is scaled, so the tests can compare pixel sizes such as the 19-pixel
    // smiley directly.
    TScopedScreen FScreen{{MakeMonitor(0, Rect(0, 0, 1200, 800), 96, true)}, 96};
    TScopedServices<TRichViewServices, TSDKUIServices, TUIServicesSet> FServices;
    std::unique_ptr<TForm> Form;
    TWTRichEdit *Edit = nullptr;

    void SetUp() override
    {
        Form = std::make_unique<TForm>();
        Form->SetBounds(100, 100, 420, 200);
        Form->SetColor(clWhite);
        // A fixed font keeps the row height predictable; one test below needs a row of text to be
        // lower than 40 pixels.
        UseTestFont(Form->Font(), -13);
        Edit = new TWTRichEdit();
        Edit->SetParent(Form.get());
        Edit->SetBoundsRect(Bounds(10, 10, 380, 120));
        Edit->ChangeDelay = 0;
    }
    // The form goes here, before the fixture's own members are destroyed, so its controls are
    // still backed by the services while they close down.
    void TearDown() override { Form.reset(); }
    // Needed by tests that send keys or clicks or grab the widget. The ASSERT leaves only this
    // helper: a window that never appears marks the test as failed, but the calling test runs on.
    void Show()
    {
        Form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form->Widget()));
    }
    // A picture of one colour.
    static void Fill(TBitmap &aBmp, Integer aSide, TColor aColor)
    {
        aBmp.SetSize(aSide, aSide);
        aBmp.Canvas().Brush().SetColor(aColor);
        aBmp.Canvas().FillRect(Rect(0, 0, aSide, aSide));
        aBmp.Canvas().Release();
    }
    // The UserValue of each picture, in the order Pictures() lists them. Comparing the whole
    // vector checks the number, the order and the identity of the pictures at once.
    std::vector<qint32> Values() const
    {
        std::vector<qint32> v;
        for (const auto &p : Edit->Pictures())
            v.push_back(p.Picture->UserValue);
        return v;
    }
    static QString Code(qint32 aValue) { return QStringLiteral("<%1>").arg(aValue); }
};

// ---------------------------------------------------------------- pictures in rich edits

TEST_F(SmilesTest, APictureIsOnePositionInsertedAtTheCaretAndTheCallerKeepsItsBitmap)
{
    // The caret is put between the two letters, so an insertion that ignored it and appended to
    // the text would give a different caption.
    Edit->SetCaption(QStringLiteral("ab"));
    Edit->SetSelStart(1);
    TBitmap bmp;
    Fill(bmp, 30, clRed);
    // Taken before the insertion, to show afterwards that the picture leaves the height of a text
    // row alone.
    const Integer plainHeight = Edit->RowHeight();
    // The 7 is the caller's number for the picture; it comes back as the picture's UserValue.
    InsertBitmapIntoRichEdit(Edit->Handle(), &bmp, 7);
    // U+FFFC, the object replacement character, holds the picture's place in the text. It takes
    // one position, so the caret moves from 1 to 2.
    EXPECT_EQ(Edit->Caption(), QStringLiteral("a\uFFFCb"));
    EXPECT_EQ(Edit->SelStart(), 2);
    EXPECT_EQ(Values(), std::vector<qint32>{7});
    // The caller's bitmap is its own still: changing it changes nothing in the edit.
    ASSERT_EQ(bmp.Width(), 30);
    // Repaints the same bitmap object in blue. The edit's picture must still read red, which
    // proves that the edit holds its own copy of the pixels.
    Fill(bmp, 30, clBlue);
    EXPECT_EQ(Edit->Pictures()[0].Picture->Image.pixelColor(5, 5), QColor(Qt::red));
    // The picture's row is as tall as the picture; a row of text keeps the text's height.
    EXPECT_EQ(Edit->RowHeight(), plainHeight);
    // All the text is one row here, so the total height is that of the taller of the text and the
    // 30-pixel picture.
    EXPECT_EQ(Edit->TextHeight(), std::max(plainHeight, 30));
    // A plain memo and a single-line edit take no pictures and raise nothing.
    auto *memo = new TMemo();
    memo->SetParent(Form.get());
    auto *line = new TEdit();
    line->SetParent(Form.get());
    InsertBitmapIntoRichEdit(memo->Handle(), &bmp, 1);
    InsertBitmapIntoRichEdit(line->Handle(), &bmp, 1);
    // Handle 0 belongs to no control, and the call must simply do nothing.
    InsertBitmapIntoRichEdit(0, &bmp, 1);
    EXPECT_EQ(memo->Caption(), QString());
    EXPECT_EQ(line->Caption(), QString());
}

// The steps build on each other: each one acts on the text and pictures left by the step before,
// so reordering or removing one changes what the later ones must expect.
TEST_F(SmilesTest, PicturesAreDeletedUndoneAndCopiedLikeCharacters)
{
    Show();
    TBitmap bmp;
    Fill(bmp, 12, clRed);
    Edit->SetFocus();
    SmilesTypeText(Edit->Widget(), QStringLiteral("xy"));
    // The pictures carry different numbers, 3 and 4, so the checks can tell which one was deleted
    // or restored, not only how many are left.
    InsertBitmapIntoRichEdit(Edit->Handle(), &bmp, 3);
    SmilesTypeText(Edit->Widget(), QStringLiteral("z"));
    InsertBitmapIntoRichEdit(Edit->Handle(), &bmp, 4);
    ASSERT_EQ(Edit->Caption(), QStringLiteral("xy\uFFFCz\uFFFC"));
    struct Step
    {
        const char *What;
        std::function<void()> Act;
        QString Text;
        std::vector<qint32> Values;
    };
    // Text and picture values are listed separately because they can part ways: in the last step a
    // caption set by code contains U+FFFC, yet the edit has no picture for it.
    const std::vector<Step> steps = {
        {"backspace deletes the last picture", [&] { QTest::keyClick(Edit->Widget(), Qt::Key_Backspace); },
         QStringLiteral("xy\uFFFCz"), {3}},
        {"undo brings it back", [&] { Edit->Undo(); },
         QStringLiteral("xy\uFFFCz\uFFFC"), {3, 4}},
        {"a selection across text and a picture is deleted whole",
         [&] {
             // Positions 1 and 2 are "y" and picture 3. Deleting them leaves "x", "z" and picture
             // 4.
             Edit->SetSelStart(1);
             Edit->SetSelLength(2);
             QTest::keyClick(Edit->Widget(), Qt::Key_Delete);
         },
         QStringLiteral("xz\uFFFC"), {4}},
        {"undo again", [&] { Edit->Undo(); }, QStringLiteral("xy\uFFFCz\uFFFC"), {3, 4}},
        {"copy and paste at the end bring the pictures along",
         [&] {
             // Three positions from 2: picture 3, "z" and picture 4. Pasting them after position 5
             // gives the values 3, 4, 3, 4.
             Edit->SetSelStart(2);
             Edit->SetSelLength(3);
             QTest::keyClick(Edit->Widget(), Qt::Key_C, Qt::ControlModifier);
             QTest::keyClick(Edit->Widget(), Qt::Key_End, Qt::ControlModifier);
             // The caret is set outright to 5, the end of the five-position text, so the paste
             // cannot replace the selection that was just copied.
             Edit->SetSelStart(5);
             QTest::keyClick(Edit->Widget(), Qt::Key_V, Qt::ControlModifier);
         },
         QStringLiteral("xy\uFFFCz\uFFFC\uFFFCz\uFFFC"), {3, 4, 3, 4}},
        {"a text set by code forgets the pictures", [&] { Edit->SetCaption(QStringLiteral("q\uFFFC")); },
         QStringLiteral("q\uFFFC"), {}},
    };
    for (const Step &s : steps) {
        s.Act();
        EXPECT_EQ(Edit->Caption(), s.Text) << s.What;
        EXPECT_EQ(Values(), s.Values) << s.What;
    }
}

// Each row is as tall as its own tallest picture: rows of text around a picture keep the
// text's height, so the text below a picture row starts right under it, and a click there
// reaches that text.
TEST_F(SmilesTest, OnlyARowWithAPictureGrowsToThePicture)
{
    Show();
    TBitmap bmp;
    Fill(bmp, 40, clRed);
    Edit->SetCaption(QStringLiteral("первая\nвторая\nтретья"));
    // The height of a row of text alone, the unit for every position worked out below.
    const Integer text = Edit->RowHeight();
    // If a row of text were already 40 pixels high, the picture would not make its row grow and
    // the test would prove nothing.
    ASSERT_LT(text, 40);
    ASSERT_EQ(Edit->TextHeight(), 3 * text);
    // "первая" and its line break take positions 0 to 6 and "в" is 7, so 8 lies just after that
    // letter.
    Edit->SetSelStart(8); // in "вторая"
    InsertBitmapIntoRichEdit(Edit->Handle(), &bmp, 1);
    ASSERT_EQ(Edit->Caption(), QStringLiteral("первая\nв\uFFFCторая\nтретья"));
    struct Row
    {
        Integer Top, Height;
    };
    // Only the middle row is 40 high. The first row does not move, and the third starts at text +
    // 40, directly below the picture's row.
    const Row expected[] = {{0, text}, {text, 40}, {text + 40, text}};
    for (Integer i = 0; i < 3; ++i) {
        Integer top = -1, height = -1;
        // Top and height start at -1, so a call that filled in nothing would fail the comparison.
        Edit->RowBounds(i, top, height);
        EXPECT_EQ(top, expected[i].Top) << i;
        EXPECT_EQ(height, expected[i].Height) << i;
    }
    EXPECT_EQ(Edit->TextHeight(), 2 * text + 40);
    // A click in the middle of the third row puts the caret in "третья".
    const Integer textTop = Edit->FrameHeight() / 2;
    QTest::mouseClick(Edit->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(4, textTop + text + 40 + text / 2));
    // The first row takes 7 positions with its break and the second takes 8, the picture being one
    // of them, so "третья" starts at 15. The click at x = 4 lands before its first letter.
    EXPECT_EQ(Edit->SelStart(), 15);
    // The drawn rows: the third row's text lies below the picture, not a picture's height
    // lower still.
    const QImage shot = Edit->Widget()->grab().toImage();
    // Counts the dark pixels in a band of rows, from aFrom up to but not including aTo, in columns
    // 4 to 59. That keeps clear of the left frame, and the band is cut off at the bottom of the
    // shot.
    auto inkRows = [&](Integer aFrom, Integer aTo) {
        Integer ink = 0;
        for (Integer y = aFrom; y < aTo && y < shot.height(); ++y)
            for (Integer x = 4; x < 60; ++x)
                if (qGray(shot.pixel(x, y)) < 128)
                    ++ink;
        return ink;
    };
    // The first band is where the third row belongs and must hold ink. The band below it must be
    // empty, which would fail if the text were drawn one row or one picture too low.
    EXPECT_GT(inkRows(textTop + text + 40, textTop + 2 * text + 40), 0);
    EXPECT_EQ(inkRows(textTop + 2 * text + 40, Edit->Height() - 2), 0);
    // Deleting the picture brings the row back to the text's height.
    Edit->SetSelStart(8);
    // Position 8 is the picture itself, so a selection of length 1 removes it and nothing else.
    Edit->SetSelLength(1);
    QTest::keyClick(Edit->Widget(), Qt::Key_Delete);
    EXPECT_EQ(Edit->TextHeight(), 3 * text);
}

// A piece copied from one rich edit goes into another rich edit of the program with its
// pictures; other programs, and an edit of plain text, receive the codes.
TEST_F(SmilesTest, PicturesSurviveCopyIntoAnotherRichEditAndPasteAsCodesElsewhere)
{
    TSmiles *smiles = AcquireSmiles();
    TKYTManager *manager = AcquireKYTManager(Edit);
    // With this handler the manager takes part in the copy and the clipboard's text carries codes
    // in place of U+FFFC.
    Edit->OnWmCopy = TNotifyEventWithConfirm(manager, &TKYTManager::OnCopyFromRichEdit);
    auto *other = new TWTRichEdit();
    other->SetParent(Form.get());
    other->SetBoundsRect(Bounds(10, 140, 180, 40));
    other->ChangeDelay = 0;
    Show();
    Edit->SetFocus();
    SmilesTypeText(Edit->Widget(), QStringLiteral("a"));
    // Index 0 of the smiley table is ":-)", and index 15, used below, is "@>>". With false as the
    // last argument they go in as pictures.
    InsertSmile(Edit, 0, smiles, false);
    SmilesTypeText(Edit->Widget(), QStringLiteral("b"));
    InsertSmile(Edit, 15, smiles, false);
    Edit->SetSelStart(0);
    // Four positions cover the letters and both pictures, though the text they produce has eight
    // characters.
    Edit->SetSelLength(4);
    QTest::keyClick(Edit->Widget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(GetClipboardText(), QStringLiteral("a:-)b@>>"));

    other->SetFocus();
    QTest::keyClick(other->Widget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(other->Caption(), QStringLiteral("a\uFFFCb\uFFFC"));
    std::vector<qint32> values;
    for (const auto &p : other->Pictures())
        values.push_back(p.Picture->UserValue);
    // For smileys the picture's value is the index in the table, so the values survive the
    // clipboard and the codes can be worked out again in the other edit.
    EXPECT_EQ(values, (std::vector<qint32>{0, 15}));
    ASSERT_EQ(other->Pictures().size(), 2u);
    EXPECT_EQ(other->Pictures()[0].Picture->Image.size(), Edit->Pictures()[0].Picture->Image.size());
    QString back;
    // Start 0 with length -1 reads the whole text. Here it shows that the pasted pictures still
    // turn back into their codes.
    GetEditTextRange(other, 0, -1, back);
    EXPECT_EQ(back, QStringLiteral("a:-)b@>>"));

    // Other programs read the clipboard's text: the codes.
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("a:-)b@>>"));
    // The clipboard holds both forms at once: plain text for everyone, and the program's own
    // format, from which a rich edit takes the pictures.
    EXPECT_TRUE(data->hasFormat(QString::fromLatin1(RichEditPiecesMimeType)));
    // A rich edit that takes plain text only gets the codes as well.
    other->SetOnlyPlaneText(true);
    other->SetCaption(QString());
    other->SetFocus();
    QTest::keyClick(other->Widget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(other->Caption(), QStringLiteral("a:-)b@>>"));
    EXPECT_TRUE(other->Pictures().empty());

    // The handler points at the manager, so it is taken off before the edit's manager is released.
    Edit->OnWmCopy = TNotifyEventWithConfirm();
    ReleaseKYTManager(Edit);
    ReleaseSmiles();
}

// The clipboard may hold anything another program put under our type: only our own form,
// within its bounds, is taken.
TEST(RichEditPieceTest, OnlyOurOwnFormWithinItsBoundsIsRead)
{
    // Builds a square red picture of a given side and number, returned as a pointer to const, the
    // form in which the encoder is given its pictures.
    auto picture = [](int aSide, qint32 aValue) {
        auto p = std::make_shared<TMemoPicture>();
        p->Image = QImage(aSide, aSide, QImage::Format_ARGB32_Premultiplied);
        p->Image.fill(Qt::red);
        p->UserValue = aValue;
        return std::shared_ptr<const TMemoPicture>(p);
    };
    const QString text = QStringLiteral("a\uFFFCb\uFFFC");
    // Two object characters and two pictures: the piece is well formed only when these counts
    // agree. The sides and numbers differ, so pictures that came back swapped would be noticed.
    const QByteArray good = EncodeRichEditPiece(text, {picture(19, 3), picture(20, 40)});
    QString read;
    TMemoPictures pictures;
    ASSERT_TRUE(DecodeRichEditPiece(good, read, pictures));
    EXPECT_EQ(read, text);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[1]->UserValue, 40);
    EXPECT_EQ(pictures[1]->Image.size(), QSize(20, 20));
    EXPECT_EQ(pictures[0]->Image.pixelColor(3, 3), QColor(Qt::red));

    // The broken variants are made from the good piece by one change each, so each rejection has a
    // single cause.
    QByteArray trailing = good;
    trailing.append('x');
    QByteArray badMagic = good;
    badMagic[0] = 'Z';
    const struct
    {
        const char *What;
        QByteArray Data;
    } bad[] = {
        {"empty", QByteArray()},
        {"not ours", QByteArrayLiteral("hello, world")},
        {"another magic", badMagic},
        {"cut short", good.left(good.size() - 5)},
        {"bytes after the pictures", trailing},
        {"fewer pictures than object characters", EncodeRichEditPiece(text, {picture(19, 3)})},
        {"a picture past the bound", EncodeRichEditPiece(QStringLiteral("\uFFFC"), {picture(300, 1)})},
        {"a missing picture", EncodeRichEditPiece(QStringLiteral("\uFFFC"), {nullptr})},
    };
    for (const auto &b : bad) {
        // Both outputs are filled beforehand. A refused piece must leave them empty, so a caller
        // that reuses its variables never sees the text or pictures of an earlier read.
        read = QStringLiteral("stale");
        pictures = {picture(1, 1)};
        EXPECT_FALSE(DecodeRichEditPiece(b.Data, read, pictures)) << b.What;
        EXPECT_TRUE(read.isEmpty()) << b.What;
        EXPECT_TRUE(pictures.empty()) << b.What;
    }
}

TEST_F(SmilesTest, RetypingInTheOtherLayoutKeepsThePictures)
{
    Show();
    TBitmap bmp;
    Fill(bmp, 12, clRed);
    Edit->SetFocus();
    // These six keys, "ghb" and "dtn", carry the letters "при" and "вет" in the Russian layout.
    SmilesTypeText(Edit->Widget(), QStringLiteral("ghb"));
    InsertBitmapIntoRichEdit(Edit->Handle(), &bmp, 5);
    SmilesTypeText(Edit->Widget(), QStringLiteral("dtn"));
    // Nothing is selected, and the letters on both sides of the picture are still converted. The
    // picture keeps both its place and its number.
    QTest::keyClick(Edit->Widget(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(Edit->Caption(), QStringLiteral("при\uFFFCвет"));
    EXPECT_EQ(Values(), std::vector<qint32>{5});
}

TEST_F(SmilesTest, APastedObjectCharacterBringsNoPicture)
{
    Show();
    // Plain text has no picture to go with U+FFFC. The character is dropped on paste, so it cannot
    // stand in the text as a position without a picture.
    SetClipboardText(QStringLiteral("a\uFFFCb"));
    Edit->SetFocus();
    QTest::keyClick(Edit->Widget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Edit->Caption(), QStringLiteral("ab"));
}

TEST_F(SmilesTest, RangesReadBackWithTheCallersTextForEachPicture)
{
    // SmileOrEmojiText finds the codes in the smiley table, so the table must be there before any
    // range is read with it.
    AcquireSmiles();
    TBitmap bmp;
    Fill(bmp, 10, clRed);
    Edit->SetCaption(QStringLiteral("ab"));
    Edit->SetSelStart(2);
    InsertBitmapIntoRichEdit(Edit->Handle(), &bmp, 0);
    // With nothing selected, SetSelText inserts at the caret, which the picture has just moved
    // past itself; the pieces therefore line up in the order they are added.
    Edit->SetSelText(QStringLiteral(" солнце "));
    InsertBitmapIntoRichEdit(Edit->Handle(), &bmp, 15);
    Edit->SetSelText(QStringLiteral("cd"));
    // "ab" 0-1, picture 2, " солнце " 3-10, picture 11, "cd" 12-13
    struct Case
    {
        Integer Start, Length;
        TRichEditObjectText Text;
        QString Expected;
    };
    // A picture just past the range is included but a letter there is not. For {0, 2} the range
    // ends before position 2, where the picture is, so ":-)" is added; for {2, 10} position 12 is
    // "c" and stays out. With no converter the object character is returned as it is.
    const std::vector<Case> cases = {
        {2, 10, SmileOrEmojiText, QStringLiteral(":-) солнце @>>")},
        {0, -1, SmileOrEmojiText, QStringLiteral("ab:-) солнце @>>cd")},
        // The picture exactly at aStart + aLength still counts.
        {3, 8, SmileOrEmojiText, QStringLiteral(" солнце @>>")},
        {0, 2, SmileOrEmojiText, QStringLiteral("ab:-)")},
        {12, 2, SmileOrEmojiText, QStringLiteral("cd")},
        {4, 3, nullptr, QStringLiteral("солн").left(3)},
        {0, 3, nullptr, QStringLiteral("ab\uFFFC")},
        {1, 2, [](qint32 v) { return QStringLiteral("<%1>").arg(v); }, QStringLiteral("b<0>")},
    };
    for (const Case &c : cases) {
        QString text;
        RichEditRangeToText(Edit->Handle(), c.Start, c.Length, text, c.Text);
        EXPECT_EQ(text, c.Expected) << c.Start << "+" << c.Length;
    }
    QString plain;
    RichEditGetTextRange(Edit->Handle(), 0, -1, plain);
    EXPECT_EQ(plain, QStringLiteral("ab\uFFFC солнце \uFFFCcd"));
    // The variable still holds the previous result, so this also shows that a read from handle 0
    // clears the output.
    RichEditGetTextRange(0, 0, -1, plain);
    EXPECT_EQ(plain, QString());
    ReleaseSmiles();
}

TEST_F(SmilesTest, TheEditServicesCopyPicturesAsTheirCodes)
{
    TSmiles *smiles = AcquireSmiles();
    TKYTManager *manager = AcquireKYTManager(Edit);
    Edit->OnWmCopy = TNotifyEventWithConfirm(manager, &TKYTManager::OnCopyFromRichEdit);
    Edit->OnWmCut = TNotifyEventWithConfirm(manager, &TKYTManager::OnCutFromRichEdit);
    Show();
    Edit->SetFocus();
    SmilesTypeText(Edit->Widget(), QStringLiteral("a"));
    InsertSmile(Edit, 0, smiles, false);
    SmilesTypeText(Edit->Widget(), QStringLiteral("b"));
    InsertSmile(Edit, 15, smiles, false);
    SmilesTypeText(Edit->Widget(), QStringLiteral("c"));
    ASSERT_EQ(Edit->Caption(), QStringLiteral("a\uFFFCb\uFFFCc"));
    // The selections are read over "a", picture, "b", picture, "c" at positions 0 to 4. For {0, 3}
    // the second picture stands at position 3, just past the end, and is left out, unlike in a
    // range read through RichEditRangeToText.
    struct Case
    {
        Integer Start, Length;
        QString Clip;
    };
    // A picture just after the selection is not copied with it.
    const std::vector<Case> cases = {{0, 3, QStringLiteral("a:-)b")},
                                     {1, 3, QStringLiteral(":-)b@>>")},
                                     {0, 5, QStringLiteral("a:-)b@>>c")},
                                     {2, 1, QStringLiteral("b")}};
    for (const Case &c : cases) {
        Edit->SetSelStart(c.Start);
        Edit->SetSelLength(c.Length);
        QTest::keyClick(Edit->Widget(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(GetClipboardText(), c.Clip) << c.Start << "+" << c.Length;
    }
    // Both handlers refer to the manager and are cleared before it is released.
    Edit->OnWmCopy = TNotifyEventWithConfirm();
    Edit->OnWmCut = TNotifyEventWithConfirm();
    ReleaseKYTManager(Edit);
    ReleaseSmiles();
}

// ---------------------------------------------------------------- smileys

TEST_F(SmilesTest, TheSmileyTableInItsOrder)
{
    // The table's order matters outside it: the index is the value kept in an edit's pictures and
    // the Tag of the picker's buttons, so moving an entry changes what those numbers mean.
    TSmiles *smiles = AcquireSmiles();
    struct Row
    {
        const char *Code;
        Integer Image;
        TCategoryOfSmile Category;
    };
    // The image number is a cell of the strip and is independent of the index. Entries 9 and 10
    // share cell 11; the second of them is in the hidden category.
    const std::vector<Row> rows = {
        {":-)", 0, cosmile1},  {";-)", 14, cosmile1}, {":-D", 2, cosmile1},  {":-P", 8, cosmile1},
        {":-*", 7, cosmile1},  {":-(", 1, cosmile2},  {";-(", 5, cosmile2},  {":-E", 16, cosmile2},
        {":-X", 20, cosmile2}, {":-[", 11, cosmile2}, {"|-)", 11, cosHidden}, {":-|", 6, cosmile3},
        {":-/", 38, cosmile3}, {":-o", 4, cosmile3},  {":-O", 3, cosmile3},  {"@>>", 25, cosmile3},
        {":^!", 39, cosmile4}, {":^+", 42, cosmile4}, {":^-", 43, cosmile4}, {":^#", 30, cosmile4},
        {"@->", 27, cosmile4},
    };
    ASSERT_EQ(smiles->Count(), static_cast<Integer>(rows.size()));
    for (Integer i = 0; i < smiles->Count(); ++i) {
        const TSmileInfo *s = smiles->GetSmileByIndex(i);
        EXPECT_EQ(s->Text, QString::fromLatin1(rows[i].Code)) << i;
        EXPECT_EQ(s->ImageIndex, rows[i].Image) << i;
        EXPECT_EQ(s->Category, rows[i].Category) << i;
        EXPECT_EQ(s->FirstChar(), s->Text.at(0));
        EXPECT_EQ(s->Len(), 3);
    }
    // The hidden code is another spelling of the entry before it, so it carries the same hint as
    // well as the same picture.
    EXPECT_EQ(smiles->GetSmileByIndex(10)->Hint, smiles->GetSmileByIndex(9)->Hint);
    EXPECT_EQ(smiles->GetSmileByIndex(15)->Hint, QStringLiteral("Cолнце"));
    // Each first character appears once, in the order in which the table first uses it: ":" from
    // entry 0, ";" from 1, "|" from 10 and "@" from 15.
    EXPECT_EQ(smiles->FirstChars(), QStringLiteral(":;|@"));
    // The valid indices are 0 to 20. The first one past the end and a negative one both give a
    // null pointer.
    EXPECT_EQ(smiles->GetSmileByIndex(21), nullptr);
    EXPECT_EQ(smiles->GetSmileByIndex(-1), nullptr);
    EXPECT_EQ(SmileImageCount(), 44);
    EXPECT_EQ(smiles->SmileImageList()->Count(), 44);
    EXPECT_EQ(smiles->SmileImageList()->Width(), 19);
    ReleaseSmiles();
}

TEST_F(SmilesTest, OurStripHasAFaceForEverySmileyAndBlankCellsElsewhere)
{
    TSmiles *smiles = AcquireSmiles();
    // The 21 entries use 20 different cells because two share one. A set keeps that repeat from
    // being counted twice.
    std::set<Integer> used;
    for (Integer i = 0; i < smiles->Count(); ++i)
        used.insert(smiles->GetSmileByIndex(i)->ImageIndex);
    std::set<QByteArray> looks;
    for (Integer k = 0; k < 44; ++k) {
        // Converted to one fixed format, so that alpha can be read pixel by pixel and the raw
        // bytes of two cells can be compared.
        const QImage cell = smiles->SmileImageList()->GetImage(k).convertToFormat(QImage::Format_ARGB32);
        Integer inked = 0;
        for (int y = 0; y < cell.height(); ++y)
            for (int x = 0; x < cell.width(); ++x)
                inked += qAlpha(cell.pixel(x, y)) > 0 ? 1 : 0;
        if (used.count(k)) {
            // At least a third of the 19 by 19 cell must be painted, that is more than 120 of its
            // 361 pixels, so a stray dot does not pass for a face.
            EXPECT_GT(inked, 19 * 19 / 3) << k;
            looks.insert(QByteArray(reinterpret_cast<const char *>(cell.constBits()), cell.sizeInBytes()));
        } else {
            EXPECT_EQ(inked, 0) << k;
        }
    }
    // If two used cells looked the same the set would come out smaller, so equal sizes mean that
    // every used cell has its own drawing.
    EXPECT_EQ(looks.size(), used.size());
    ReleaseSmiles();
}

TEST_F(SmilesTest, ChosenSmileysGoInAsPicturesOrAsTheirCodes)
{
    TSmiles *smiles = AcquireSmiles();
    auto *line = new TEdit();
    line->SetParent(Form.get());
    InsertSmile(Edit, 9, smiles, false);
    // The value is the table index 9, not 11, the number of the image drawn for it.
    EXPECT_EQ(Values(), std::vector<qint32>{9});
    EXPECT_EQ(Edit->Pictures()[0].Picture->Image.width(), 19);
    // A single-line edit takes no pictures, so the code is typed into it even though pictures were
    // asked for.
    InsertSmile(line, 9, smiles, false);
    EXPECT_EQ(line->Caption(), QStringLiteral(":-["));
    // The last argument asks for the code itself, so a rich edit gets text here too.
    InsertSmile(Edit, 9, smiles, true);
    EXPECT_EQ(Edit->Caption(), QStringLiteral("\uFFFC:-["));
    // Indices just outside the table, 21 and -1, must leave the edit as it was.
    InsertSmile(Edit, 21, smiles, false);
    InsertSmile(Edit, -1, smiles, false);
    EXPECT_EQ(Edit->Caption(), QStringLiteral("\uFFFC:-["));
    ReleaseSmiles();
}

TEST_F(SmilesTest, TheTableGoesWithTheLastReferenceAndComesBackWithTheNext)
{
    // No table exists until someone takes a reference; creating the services does not load it.
    EXPECT_EQ(GetSmiles(), nullptr);
    {
        TSmileButton a, b;
        ASSERT_NE(GetSmiles(), nullptr);
        // Each button holds one reference of its own, so two buttons share one table and it goes
        // only when both have been destroyed.
        EXPECT_EQ(TUIServicesSet::Required().Smiles.Count(), 2);
    }
    EXPECT_EQ(GetSmiles(), nullptr);
    TSmileButton c;
    ASSERT_NE(GetSmiles(), nullptr);
    EXPECT_EQ(GetSmiles()->Count(), 21);
}

TEST_F(SmilesTest, ThePickerShowsFourRowsAndAClickPutsTheSmileyIn)
{
    Show();
    // The same click is tried with the picture switch on and off. The picker itself must look the
    // same both times; only what reaches the edit differs.
    for (const bool pictures : {true, false}) {
        SetShowSmiles(pictures);
        Edit->SetCaption(QString());
        auto *speed = new TWTSpeedButton();
        speed->SetParent(Form.get());
        speed->SetBounds(10, 150, 30, 22);
        TSmileButton picker;
        picker.SetButton(speed);
        picker.SetPasteControl(Edit);
        EXPECT_EQ(speed->Hint, QStringLiteral("Добавить смайл"));
        // The event goes to the widget of the button's parent, so the point is given in the
        // parent's coordinates, five pixels inside the button.
        QTest::mouseClick(speed->Parent()->Widget(), Qt::LeftButton, {}, QPoint(speed->Left() + 5, speed->Top() + 5));
        ASSERT_TRUE(WaitUntil([&] { return picker.Panel() != nullptr; }));
        TSmilePanel *panel = picker.Panel();
        const auto buttons = panel->Buttons();
        // One less than the table's 21 entries, because the hidden one gets no button.
        ASSERT_EQ(buttons.size(), 20u);
        // Rows by category, in table order; the hidden code is never offered.
        const Integer side = buttons[0]->Width();
        // These are table indices, which the buttons carry in Tag. Row three starts at 11 because
        // 10 is hidden, so from there on a button's position and its table index differ by one.
        const std::vector<std::vector<Integer>> rows = {{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}, {11, 12, 13, 14, 15},
                                                        {16, 17, 18, 19, 20}};
        size_t k = 0;
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c, ++k) {
                EXPECT_EQ(buttons[k]->Tag, rows[r][c]);
                EXPECT_EQ(buttons[k]->Left(), static_cast<Integer>(c) * side);
                EXPECT_EQ(buttons[k]->Top(), static_cast<Integer>(r) * side);
            }
        EXPECT_EQ(buttons[9]->Hint, QStringLiteral(":-[ Прошу прощения"));
        // The cells touch each other without gaps. The panel is 4 pixels higher and 2 pixels wider
        // than the cells together.
        EXPECT_EQ(panel->ClientHeight(), 4 * side + 4);
        EXPECT_EQ(panel->ClientWidth(), 5 * side + 2);
        QTest::mouseClick(buttons[9]->Parent()->Widget(), Qt::LeftButton, {},
                          QPoint(buttons[9]->Left() + side / 2, buttons[9]->Top() + side / 2));
        ASSERT_TRUE(WaitUntil([&] { return picker.DropDownForm() == nullptr; }));
        // The window's result is the chosen index plus 1000, here 1000 + 9.
        EXPECT_EQ(picker.LastModalResult(), 1009);
        if (pictures) {
            EXPECT_EQ(Values(), std::vector<qint32>{9});
        } else {
            EXPECT_EQ(Edit->Caption(), QStringLiteral(":-["));
        }
    }
    // Restores the switch that the last round of the loop turned off.
    SetShowSmiles(true);
}

// ---------------------------------------------------------------- emoji

TEST_F(SmilesTest, TheEmojiTableIsBuiltFromItsRanges)
{
    // The emoji's outside numbers start after the smileys' 44 images, so the two kinds never share
    // a number.
    AcquireSmiles();
    TEmojis *emojis = AcquireEmojis();
    ASSERT_EQ(emojis->Count(), 841);
    // The strip has two cells more than the table has entries, so a valid cell number does not
    // always lead to an entry.
    EXPECT_EQ(EmojiImageCount(), 843);
    // Each pair gives the first index of a group. A group runs up to the start of the next one, so
    // dingbats are 58 to 85, and the last group ends at 841.
    const std::vector<std::pair<Integer, TCategoryOfEmoji>> firsts = {
        {0, coeEmoticons},       {58, coeDingbats},           {86, coeTransportMap},
        {120, coeEnclosed},      {161, coeUncategorized},     {719, coeAdditionalEmoticons},
        {737, coeAdditionalTransportMap}, {772, coeOtherAdditionSymbols}};
    for (size_t g = 0; g < firsts.size(); ++g) {
        const Integer from = firsts[g].first;
        const Integer to = g + 1 < firsts.size() ? firsts[g + 1].first : 841;
        for (Integer i = from; i < to; ++i)
            EXPECT_EQ(emojis->GetEmojiByIndex(i)->Category(), firsts[g].second) << i;
    }
    // Counts the entries that are made of more than one character.
    Integer sequences = 0;
    for (Integer i = 0; i < emojis->Count(); ++i)
        sequences += emojis->GetEmojiByIndex(i)->FOneChar ? 0 : 1;
    EXPECT_EQ(sequences, 21);
    EXPECT_EQ(emojis->GetEmojiByIndex(0)->Text(), QStringLiteral("[\\u1F601/]"));
    EXPECT_EQ(emojis->GetEmojiByIndex(161)->Text(), QStringLiteral("[\\u00A9/]"));
    EXPECT_EQ(emojis->GetEmojiByIndex(840)->Text(), QStringLiteral("[\\u1F566/]"));
    EXPECT_EQ(emojis->FirstChars(), QStringLiteral("["));
    struct FormCase
    {
        Integer Index;
        const char *Stored;
        const char *Message;
    };
    // A sequence has two spellings: in the table its parts share one pair of brackets, in a
    // message each part has brackets of its own. For a single character the two are the same.
    const std::vector<FormCase> forms = {
        {0, R"([\u1F601/])", R"([\u1F601/])"},
        {136, R"([\u1F1E9/\u1F1EA/])", R"([\u1F1E9/][\u1F1EA/])"},
        {145, R"([\u1F1F7/\u1F1FA/])", R"([\u1F1F7/][\u1F1FA/])"},
        {165, R"([\u0038/\u20E3/])", R"([\u0038/][\u20E3/])"},
        {175, R"([\u0023/\u20E3/])", R"([\u0023/][\u20E3/])"},
    };
    for (const FormCase &f : forms) {
        const TEmojiInfo *e = emojis->GetEmojiByIndex(f.Index);
        EXPECT_EQ(e->Text(), QString::fromLatin1(f.Stored));
        EXPECT_EQ(e->GetValueForText(), QString::fromLatin1(f.Message));
    }
    // Every entry's picture number leads back to it, and every cell differs.
    std::set<QByteArray> looks;
    for (Integer i = 0; i < emojis->Count(); ++i) {
        const TEmojiInfo *e = emojis->GetEmojiByIndex(i);
        // Cells are numbered down the columns, 30 to a column. Column 1, row 2 is cell 32 and has
        // the outside number 44 + 32 = 76.
        EXPECT_EQ(e->ImageIndexForOutsideUse(), 44 + e->FColumnIndex * 30 + e->FRowIndex);
        // The lookup expects a number inside the emoji strip, so the smileys' share is taken off
        // first.
        EXPECT_EQ(emojis->GetEmojiByImageIndex(e->ImageIndexForOutsideUse() - SmileImageCount()), e);
        const QImage cell = emojis->EmojiImageList()->GetImage(e->ImageIndex()).convertToFormat(QImage::Format_ARGB32);
        looks.insert(QByteArray(reinterpret_cast<const char *>(cell.constBits()), cell.sizeInBytes()));
    }
    EXPECT_EQ(looks.size(), 841u);
    EXPECT_EQ(emojis->GetEmojiByImageIndex(-1), nullptr);
    // 842 is the strip's last cell, but no table entry uses it, so the lookup finds nothing.
    EXPECT_EQ(emojis->GetEmojiByImageIndex(842), nullptr);
    ReleaseEmojis();
    ReleaseSmiles();
}

TEST(EmojiTextTest, MessageTextIsNormalisedToTheTablesForms)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {R"([\u1F1F7/][\u1F1FA/])", R"([\u1F1F7/\u1F1FA/])"},
        {R"(x [\u1F1E9/][\u1F1EA/] y [\u1F1E9/][\u1F1EA/])", R"(x [\u1F1E9/\u1F1EA/] y [\u1F1E9/\u1F1EA/])"},
        {R"(5[\u20E3/])", R"([\u0035/\u20E3/])"},
        {R"([\u0035/][\u20E3/])", R"([\u0035/\u20E3/])"},
        {R"(#[\u20E3/])", R"([\u0023/\u20E3/])"},
        {R"([\u0023/][\u20E3/])", R"([\u0023/\u20E3/])"},
        {R"([\u1F601/])", R"([\u1F601/])"},
        // Case counts: a lower-case escape stays as it is.
        {R"([\u1f1f7/][\u1f1fa/])", R"([\u1f1f7/][\u1f1fa/])"},
        {"   ", "   "},
        {"", ""},
    };
    for (const auto &[in, out] : cases) {
        // The function rewrites its argument, so it works on a copy and the input stays available
        // for the failure message.
        QString text = in;
        NormalizeEmojiText(text);
        EXPECT_EQ(text, out) << in.toStdString();
    }
}

TEST_F(SmilesTest, ThePagedEmojiPickerAndItsChoice)
{
    AcquireSmiles();
    Show();
    auto *speed = new TWTSpeedButton();
    speed->SetParent(Form.get());
    speed->SetBounds(10, 150, 30, 22);
    TEmojiButton picker;
    picker.SetButton(speed);
    picker.SetPasteControl(Edit);
    EXPECT_EQ(speed->Hint, QStringLiteral("Добавить эмодзи"));
    picker.DoDropDown(nullptr);
    TEmojiPanel *panel = picker.Panel();
    ASSERT_NE(panel, nullptr);
    // A page holds 32 entries. The table's 841 make 26 full pages, 0 to 25, and a last page 26
    // with the remaining 9.
    EXPECT_EQ(panel->Buttons().size(), 32u);
    EXPECT_FALSE(panel->PrevButton()->Visible());
    EXPECT_TRUE(panel->NextButton()->Visible());
    // Measured on the first page, where the back arrow is hidden, to compare with the width once
    // that arrow takes its place.
    const Integer firstWidth = picker.DropDownForm()->Width();
    // The next arrow, clicked: page 1, both arrows, the window re-placed at its new width.
    TWTSpeedButton *next = panel->NextButton();
    QTest::mouseClick(panel->Widget(), Qt::LeftButton, {}, QPoint(next->Left() + 3, next->Top() + 3));
    ASSERT_TRUE(WaitUntil([&] { return panel->CurrPageNumber() == 1; }));
    EXPECT_TRUE(panel->PrevButton()->Visible());
    EXPECT_EQ(picker.DropDownForm()->Width(), firstWidth + panel->PrevButton()->Width());
    // Tags are indices into the whole table, not places on the page, so page 1 begins at 32.
    EXPECT_EQ(panel->Buttons()[0]->Tag, 32);
    panel->ShowPage(26, true);
    const auto last = panel->Buttons();
    ASSERT_EQ(last.size(), 9u);
    // Page 26 begins at 26 * 32 = 832 and ends with the table's last entry, 840.
    EXPECT_EQ(last.front()->Tag, 832);
    EXPECT_EQ(last.back()->Tag, 840);
    EXPECT_TRUE(panel->PrevButton()->Visible());
    EXPECT_FALSE(panel->NextButton()->Visible());
    // There is no page 27; the request leaves the panel on page 26.
    panel->ShowPage(27, true);
    EXPECT_EQ(panel->CurrPageNumber(), 26);
    // A click on entry 836 (the flag 1F1F7+1F1FA is at 145, on page 4).
    TWTSpeedButton *b = last[4];
    QTest::mouseClick(b->Parent()->Widget(), Qt::LeftButton, {}, QPoint(b->Left() + 4, b->Top() + 4));
    ASSERT_TRUE(WaitUntil([&] { return picker.DropDownForm() == nullptr; }));
    // Emoji results are the index plus 2000, where smiley results are the index plus 1000, so the
    // two pickers' answers do not overlap.
    EXPECT_EQ(picker.LastModalResult(), 2836);
    ASSERT_EQ(Values().size(), 1u);
    const qint32 value = Values()[0];
    // Unlike a smiley, an emoji picture carries its outside image number, not its table index, so
    // it has to be looked up by image after the smileys' count is taken off.
    EXPECT_EQ(GetEmojis()->GetEmojiByImageIndex(value - SmileImageCount()), GetEmojis()->GetEmojiByIndex(836));
    // The flag into a plain edit is typed as two escapes.
    auto *line = new TEdit();
    line->SetParent(Form.get());
    InsertEmoji(line, 145, GetEmojis(), false);
    EXPECT_EQ(line->Caption(), QStringLiteral(R"([\u1F1F7/][\u1F1FA/])"));
    // Read back for sending, the picture is its message text.
    QString text;
    RichEditRangeToText(Edit->Handle(), 0, -1, text, SmileOrEmojiText);
    EXPECT_EQ(text, GetEmojis()->GetEmojiByIndex(836)->GetValueForText());
    ReleaseSmiles();
}

// Text with codes laid out as items: "<code>" a picture with its code as alternative text,
// "|" before an item that starts a line.
QString SmileItemsDump(TRFItems *aItems)
{
    QString s;
    for (Integer i = 0; i < aItems->Count(); ++i) {
        TRFItem *it = aItems->GetItemByIndex(i);
        if (!it->Has(dipSameAsPrew))
            s += QLatin1Char('|');
        if (auto *pic = dynamic_cast<TRFIPicture *>(it))
            s += QLatin1Char('<') + pic->AltText() + QLatin1Char('>');
        else
            s += it->GetText();
    }
    return s;
}

TEST_F(SmilesTest, CodesInTextBecomePicturesFirstInTableOrder)
{
    AcquireSmiles();
    AcquireEmojis();
    // The flags are handed on to AddTextWithSmiles. With both kinds off, an emoji escape still
    // becomes the character itself, as text, while a smiley code stays as typed. Brackets that
    // hold no known emoji are left alone. In the second case the line opens with a picture and has
    // no bar, although FromNewLine is set.
    struct TCase
    {
        QString In;
        bool Smileys, Emoji, FromNewLine;
        QString Out;
    } cases[] = {
        // Inside a word too; ":-O" before ":-o" in table order does not matter, each its own.
        {QStringLiteral("ab:-)cd"), true, true, true, QStringLiteral("|ab<:-)>cd")},
        {QStringLiteral(":-)x"), true, true, true, QStringLiteral("<:-)>x")},
        {QStringLiteral("go [\\u1F601/] now"), true, true, false, QStringLiteral("go <[\\u1F601/]> now")},
        {QStringLiteral("go [\\u1F601/] :-)"), false, true, false, QStringLiteral("go <[\\u1F601/]> :-)")},
        {QStringLiteral("go [\\u1F601/] :-)"), false, false, false, QStringLiteral("go 😁 :-)")},
        {QStringLiteral("[b] [:] [\\u0/] :x"), true, true, false, QStringLiteral("[b] [:] [\\u0/] :x")},
    };
    rftest::TFormView page(300, 100);
    for (const TCase &c : cases) {
        // The view is shared by all cases, so items left from the previous one would show up in
        // the next dump.
        page.View->Items()->Clear();
        AddTextWithSmiles(page.View->Items(), c.In, 0, c.FromNewLine, c.Smileys, -1, c.Emoji);
        EXPECT_EQ(SmileItemsDump(page.View->Items()), c.Out) << c.In.toStdString();
    }
    // The user's switch turns smiley pictures off.
    SetShowSmiles(false);
    page.View->Items()->Clear();
    AddTextWithSmiles(page.View->Items(), QStringLiteral("a:-)"), 0, false, true, -1, true);
    EXPECT_EQ(SmileItemsDump(page.View->Items()), QStringLiteral("a:-)"));
    SetShowSmiles(true);
    // Removes the items before the tables are released, so no picture item is left in the view
    // without its table.
    page.View->Items()->Clear();
    ReleaseEmojis();
    ReleaseSmiles();
}

TEST_F(SmilesTest, TypedTextGoesInWithPicturesAndComesBackAsCodes)
{
    AcquireSmiles();
    AcquireEmojis();
    Form->Show();
    InsertTextWithSmiles(Edit, QStringLiteral("hi :-) and [\\u1F601/]\nend"));
    QString text;
    GetEditTextRange(Edit, 0, -1, text);
    // The line break goes in as a single line feed and is read back as a carriage return and a
    // line feed.
    EXPECT_EQ(text, QStringLiteral("hi :-) and [\\u1F601/]\r\nend"));
    // "hi " takes positions 0 to 2, so position 3 is the smiley: one position, read back as three
    // characters.
    GetEditTextRange(Edit, 3, 1, text);
    EXPECT_EQ(text, QStringLiteral(":-)"));
    // Length 0 means an empty range, while -1 means everything up to the end. The variable still
    // holds ":-)", so the call must clear it.
    GetEditTextRange(Edit, 0, 0, text);
    EXPECT_TRUE(text.isEmpty());
    // The form goes while the tables its pictures came from still exist. TearDown resets the
    // pointer again, which does nothing once it is empty.
    Form.reset();
    ReleaseEmojis();
    ReleaseSmiles();
}

// ---------------------------------------------------------------- the pickers on a denser screen

// A picker opened with a click on its button on a screen of aPPI: its window's client size and
// one cell as drawn, with the picture's side at that density.
struct TPickerShot
{
    QSize Client;
    Integer Side = 0;
    Integer PictureSide = 0;
    Integer ImageIndex = 0;
    QImage Cell;
    // The picture as the list holds it.
    QImage Own;
};

// Sets up its own screen and form, so it can be called once per density. It relies on the caller
// for the services, which must outlive the call. The locals are destroyed in reverse order:
// picker, form, then screen.
TPickerShot ShootPicker(int aPPI, bool aEmoji)
{
    TScopedScreen screen({MakeMonitor(0, Rect(0, 0, 1920, 1080), aPPI, true)}, aPPI);
    TPickerShot shot;
    TForm form;
    form.SetBounds(100, 100, 300, 120);
    form.SetColor(clWhite);
    auto *speed = new TWTSpeedButton();
    speed->SetParent(&form);
    speed->SetBounds(10, 10, 40, 24);
    std::unique_ptr<TPicturePickerButton> picker;
    if (aEmoji)
        picker = std::make_unique<TEmojiButton>();
    else
        picker = std::make_unique<TSmileButton>();
    picker->SetButton(speed);
    // Scales the form to the screen's density before it is shown. The click below uses the
    // button's position read after this, so it hits the scaled button.
    ApplyFormDPI(&form);
    form.Show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
    QTest::mouseClick(form.Widget(), Qt::LeftButton, {}, QPoint(speed->Left() + 5, speed->Top() + 5));
    // EXPECT is used because gtest's ASSERT cannot stand in a function that returns a value. The
    // null checks that follow take over its job of stopping early.
    EXPECT_TRUE(WaitUntil([&] { return picker->DropDownForm() != nullptr; }));
    TControl *panel = picker->DropDownForm() ? picker->DropPanel() : nullptr;
    if (!panel)
        return shot;
    std::vector<TWTSpeedButton *> cells;
    if (auto *smiles = dynamic_cast<TSmilePanel *>(panel))
        cells = smiles->Buttons();
    else if (auto *emojis = dynamic_cast<TEmojiPanel *>(panel))
        cells = emojis->Buttons();
    if (cells.empty())
        return shot;
    TWTSpeedButton *b = cells[0];
    shot.Client = QSize(panel->ClientWidth(), panel->ClientHeight());
    shot.Side = b->Width();
    shot.PictureSide = b->Images() ? b->Images()->Width() : 0;
    shot.ImageIndex = b->ImageIndex();
    if (b->Images())
        shot.Own = b->Images()->GetImage(b->ImageIndex());
    // Grabs the cell's rectangle from its parent's widget, so the shot shows the cell as the user
    // sees it, with its background.
    shot.Cell = b->Parent()->Widget()->grab(QRect(b->Left(), b->Top(), b->Width(), b->Height())).toImage();
    return shot;
}

// How far aPicture, laid on the cell's background at its best place, is from the drawn cell:
// the mean difference of a colour channel.
double PictureDistance(const QImage &aCell, const QImage &aPicture)
{
    const QImage cell = aCell.convertToFormat(QImage::Format_RGB32);
    double best = 1e9;
    for (int dy = 0; dy + aPicture.height() <= cell.height(); ++dy)
        for (int dx = 0; dx + aPicture.width() <= cell.width(); ++dx) {
            QImage laid = cell.copy();
            // The corner pixel is taken as the background of the whole cell, so the picture must
            // not reach that corner.
            laid.fill(cell.pixel(0, 0));
            QPainter p(&laid);
            p.drawImage(QPoint(dx, dy), aPicture);
            // Painting is finished before the image's pixels are read.
            p.end();
            double sum = 0;
            for (int y = 0; y < cell.height(); ++y)
                for (int x = 0; x < cell.width(); ++x) {
                    const QRgb a = cell.pixel(x, y);
                    const QRgb c = laid.pixel(x, y);
                    sum += std::abs(qRed(a) - qRed(c)) + std::abs(qGreen(a) - qGreen(c)) + std::abs(qBlue(a) - qBlue(c));
                }
            best = std::min(best, sum / (3.0 * cell.width() * cell.height()));
        }
    return best;
}

TEST(PickerDensityTest, ThePickersGrowByHalfAt144AndDrawTheirPicturesFromTheVectorStrips)
{
    TScopedServices<TRichViewServices, TSDKUIServices, TUIServicesSet> services;
    for (const bool emoji : {false, true}) {
        SCOPED_TRACE(emoji ? "emoji" : "smileys");
        const TPickerShot at96 = ShootPicker(96, emoji);
        const TPickerShot at144 = ShootPicker(144, emoji);
        ASSERT_GT(at96.Side, 0);
        ASSERT_GT(at144.Side, 0);
        // Every part grows with the density: within a pixel a cell of the 96 size times 1.5.
        const int across = emoji ? 9 : 5;
        const int down = 4;
        EXPECT_NEAR(at144.Side, at96.Side * 1.5, 1.0);
        EXPECT_NEAR(at144.Client.width(), at96.Client.width() * 1.5, across);
        EXPECT_NEAR(at144.Client.height(), at96.Client.height() * 1.5, down);
        // The cell at 144 shows the strip's vector drawing at its size, not its pixels stretched.
        const QString strip = emoji ? QStringLiteral("EMOJI") : QStringLiteral("SMILES");
        const Integer s = at144.PictureSide;
        // An emoji's side is 20 * 1.5 = 30. A smiley's would be 28.5, which MulDiv rounds to 29.
        ASSERT_EQ(s, MulDiv(emoji ? 20 : 19, 144, 96));
        const QImage vector = RenderStripCellVector(strip, at144.ImageIndex, s, s);
        ASSERT_FALSE(vector.isNull());
        ASSERT_EQ(at96.Own.width(), emoji ? 20 : 19);
        // The rival candidate: the 96 PPI picture enlarged to the same size, which is what the
        // cell would show if the pixels were merely stretched.
        const QImage stretched = at96.Own.scaled(s, s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double sharp = PictureDistance(at144.Cell, vector);
        const double blurred = PictureDistance(at144.Cell, stretched);
        // Two conditions together: the cell must be close to the vector drawing outright, and at
        // least three times closer to it than to the stretched one. The first alone could pass if
        // both candidates looked nearly the same.
        EXPECT_LT(sharp, 2.0);
        EXPECT_LT(sharp * 3, blurred);
    }
}

} // namespace
