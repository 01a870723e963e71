// The rich edit with real input: link clicks, plain-text clipboard, the clipboard keys on a
// read-only editor, Ctrl+R retyping and the delayed change report.
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/ui/Clipboard.h"
#include "SDK/ui/LinkOpener.h"
#include "SDK/ui/SDKUIServices.h"
#include "platform/Messages.h"
#include "platform/SysUtils.h"
#include "platform/ui/Forms.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// Stands in for whatever would really open a link: OpenLink only appends the address to the test's
// list and reports success, so a test can compare both the addresses and how often each was
// opened.
class TRichEditRecordingOpener : public TLinkOpener
{
public:
    explicit TRichEditRecordingOpener(QStringList &aOpened) : FOpened(aOpened) {}
    bool OpenLink(const QString &aUrl) override
    {
        FOpened << aUrl;
        return true;
    }

private:
    // A reference, because the opener itself is moved into SetLinkOpener and the test can then
    // look only at its own list. That list has to outlive every OpenLink call.
    QStringList &FOpened;
};

// A shown form with a focused editor and recorded links. Members are built in this order and
// destroyed in reverse, so Services exists before the form and the editor, and is still there
// while they are torn down. Edit is a plain pointer that the fixture never deletes; it is handed
// to the form as its parent.
struct TRichEditForm
{
    TSDKUIServices Services;
    QStringList Opened;
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TWTRichEdit *Edit = nullptr;
    TRichEditForm()
    {
        SetLinkOpener(std::make_unique<TRichEditRecordingOpener>(Opened));
        Form->SetBounds(100, 300, 360, 160);
        UseTestFont(Form->Font(), -13);
        Edit = new TWTRichEdit();
        Edit->SetParent(Form.get());
        Edit->SetBounds(10, 10, 320, 120);
        // Links are off until a window asks for them; these tests are about links.
        Edit->SetAutoDetectURL(true);
        Form->Show();
        // Key presses and the caret need an active window. ADD_FAILURE is used because the ASSERT
        // macros return from the function, which a constructor does not allow.
        if (!QTest::qWaitForWindowActive(Form->Widget()))
            ADD_FAILURE() << "the form did not become active";
        Edit->SetFocus();
    }
    QWidget *W() const { return Edit->Widget(); }
    // A point over the given character of the first line.
    QPoint PointAt(Integer aPos) const
    {
        // The x is a 3 pixel inset, plus the width of the text before aPos, plus half of the
        // character itself; the y is the middle of the first row. For aPos 10 in "see " plus a
        // link, that is the width of ten characters and half of the eleventh. The text must hold a
        // character at aPos, and the result is wrong for text that has wrapped to a later row.
        const QFontMetrics fm(Edit->Font().ToQFont());
        const QString text = Edit->Text();
        return QPoint(3 + fm.horizontalAdvance(text.left(aPos)) + fm.horizontalAdvance(text.at(aPos)) / 2,
                      2 + fm.height() / 2);
    }
    void Key(Qt::Key aKey, Qt::KeyboardModifiers aMods = {}) { QTest::keyClick(W(), aKey, aMods); }
};

TEST(WTRichEditTest, FindsLinksAndTrimsSentencePunctuation)
{
    TRichEditForm f;
    // Three link forms in one line: one with a scheme, one starting with www and one mail address.
    // The comma after the first and the full stop after the second belong to the sentence and must
    // stay out of the ranges.
    f.Edit->SetCaption(QStringLiteral("см. https://example.org/a, www.kyt.ru. и mailto:a@b.ru"));
    const QString t = f.Edit->Text();
    QStringList found;
    // cpMin is the first character of the link and cpMax is one past the last, so the difference
    // is the length passed to mid.
    for (const TCharRange &r : f.Edit->Links())
        found << t.mid(r.cpMin, r.cpMax - r.cpMin);
    EXPECT_EQ(found, (QStringList{QStringLiteral("https://example.org/a"), QStringLiteral("www.kyt.ru"),
                                  QStringLiteral("mailto:a@b.ru")}));
    // Turning detection off has to empty the list at once, without the text being set again.
    f.Edit->SetAutoDetectURL(false);
    EXPECT_TRUE(f.Edit->Links().empty());
}

TEST(WTRichEditTest, LinksAreOffUntilAskedFor)
{
    // Built by hand rather than with TRichEditForm, because that fixture switches detection on in
    // its constructor and the default could not be seen.
    TSDKUIServices services;
    QStringList opened;
    SetLinkOpener(std::make_unique<TRichEditRecordingOpener>(opened));
    TForm form;
    form.SetBounds(100, 300, 360, 160);
    UseTestFont(form.Font(), -13);
    auto *edit = new TWTRichEdit();
    edit->SetParent(&form);
    edit->SetBounds(10, 10, 320, 120);
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    edit->SetCaption(QStringLiteral("https://example.org/x"));
    EXPECT_FALSE(edit->GetAutoDetectUrl());
    EXPECT_TRUE(edit->Links().empty());
    QTest::mouseClick(edit->Widget(), Qt::LeftButton, {}, QPoint(20, 8));
    // Lets an open that was queued by the click run, so that the empty list below means something.
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.isEmpty());
    // The caption is not set again: switching detection on must scan the text that is already
    // there.
    edit->SetAutoDetectURL(true);
    EXPECT_EQ(edit->Links().size(), 1u);
}

TEST(WTRichEditTest, ALinkOnAWrappedRowOpensOnAClick)
{
    TRichEditForm f;
    f.Edit->WordWrap = true;
    // Enough words before the link to push it onto the second row of the one line.
    const QString words = QStringLiteral("слово ").repeated(12);
    f.Edit->SetCaption(words + QStringLiteral("https://example.org/wrapped end"));
    // The repeated word and its space are 6 characters, so 12 of them put the start of the link at
    // index 72, and the search below looks for index 77.
    const Integer linkStart = static_cast<Integer>(words.size());
    const QFontMetrics fm(f.Edit->Font().ToQFont());
    // The point over the link's sixth character, found by asking the editor for positions.
    QPoint at;
    // PointAt measures only the first row, so the editor is asked instead, in steps of 2 and 3
    // pixels over its 320 x 120 area. The loops stop at the first hit; since they start at (4, 2),
    // a hit can never be the (0, 0) that isNull reports.
    for (Integer py = 2; py < 118 && at.isNull(); py += 2)
        for (Integer px = 4; px < 316 && at.isNull(); px += 3)
            if (f.Edit->CharFromPos(px, py) == linkStart + 5)
                at = QPoint(px, py);
    ASSERT_FALSE(at.isNull());
    // A y below one row height proves that the text really wrapped; otherwise the test would pass
    // without covering a second row.
    ASSERT_GT(at.y(), fm.height()) << "the link is not on the first row";
    QTest::mouseMove(f.W(), at);
    EXPECT_TRUE(WaitUntil([&] { return f.Edit->Cursor() == crHandPoint; }));
    QTest::mouseClick(f.W(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(WaitUntil([&] { return !f.Opened.isEmpty(); }));
    // The word after the space is not part of the link.
    EXPECT_EQ(f.Opened, QStringList{QStringLiteral("https://example.org/wrapped")});
}

TEST(WTRichEditTest, LeftClickOnLinkOpensItOnceAndSelectsNothing)
{
    TRichEditForm f;
    f.Edit->SetCaption(QStringLiteral("see https://example.org/a here"));
    QTest::mouseMove(f.W(), f.PointAt(10));
    EXPECT_TRUE(WaitUntil([&] { return f.Edit->Cursor() == crHandPoint; }));
    QTest::mouseClick(f.W(), Qt::LeftButton, {}, f.PointAt(10));
    ASSERT_TRUE(WaitUntil([&] { return !f.Opened.isEmpty(); }));
    QTest::qWait(50); // a second open would be queued by now
    EXPECT_EQ(f.Opened, QStringList{QStringLiteral("https://example.org/a")});
    EXPECT_EQ(f.Edit->SelLength(), 0);
    // The link's address and range are kept only while the click is handled, as the handler test
    // below shows by reading CurrentUrl inside the event. Afterwards both are back to empty.
    EXPECT_TRUE(f.Edit->CurrentUrl().isEmpty());
    EXPECT_EQ(f.Edit->LastRcharRange(), TCharRange{});

    // Plain text beside the link opens nothing.
    QTest::mouseMove(f.W(), f.PointAt(1));
    EXPECT_TRUE(WaitUntil([&] { return f.Edit->Cursor() == crIBeam; }));
    QTest::mouseClick(f.W(), Qt::LeftButton, {}, f.PointAt(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.Opened.size(), 1);
}

TEST(WTRichEditTest, HandlerTakesOverAndUnsafeTargetsAreNeverOpened)
{
    TRichEditForm f;
    f.Edit->SetCaption(QStringLiteral("https://example.org/x"));
    QString seen;
    // The handler reads CurrentUrl during the event, and setting aDone tells the editor that the
    // click is dealt with, so the opener must not be called as well.
    f.Edit->OnLinkClickEvent = [&](TComponent *, bool &aDone) {
        seen = f.Edit->CurrentUrl();
        aDone = true;
    };
    QTest::mouseClick(f.W(), Qt::LeftButton, {}, f.PointAt(4));
    ASSERT_TRUE(WaitUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, QStringLiteral("https://example.org/x"));
    EXPECT_TRUE(f.Opened.isEmpty());

    // Without a handler the click takes the editor's own path. The recording opener accepts any
    // address, so a file target has to be refused before OpenLink is reached.
    f.Edit->OnLinkClickEvent = nullptr;
    f.Edit->SetCaption(QStringLiteral("file:///bin/sh"));
    QTest::mouseClick(f.W(), Qt::LeftButton, {}, f.PointAt(3));
    // A refusal gives no signal to wait for, so the test allows a fixed time in which a wrong open
    // would show up.
    QTest::qWait(50);
    EXPECT_TRUE(f.Opened.isEmpty());
}

TEST(WTRichEditTest, RightClickOnLinkNeitherSelectsNorOpens)
{
    TRichEditForm f;
    f.Edit->SetCaption(QStringLiteral("see https://example.org/a"));
    // The caret is put at 1, far from the character that is clicked, so a right click that moved
    // it would be noticed.
    f.Edit->SetSelStart(1);
    QTest::mouseClick(f.W(), Qt::RightButton, {}, f.PointAt(10));
    QTest::qWait(50);
    EXPECT_TRUE(f.Opened.isEmpty());
    EXPECT_EQ(f.Edit->SelStart(), 1);
    EXPECT_EQ(f.Edit->SelLength(), 0);
}

TEST(WTRichEditTest, CopyAndPasteMovePlainText)
{
    TRichEditForm f;
    f.Edit->SetOnlyPlaneText(true);
    f.Edit->SetCaption(QStringLiteral("один два"));
    SetClipboardText(QStringLiteral("было"));
    f.Key(Qt::Key_C, Qt::ControlModifier); // nothing selected: the clipboard keeps its text
    EXPECT_EQ(GetClipboardText(), QStringLiteral("было"));
    // Index 5 is just past the first word and its space, so three characters select exactly the
    // second word.
    f.Edit->SetSelStart(5);
    f.Edit->SetSelLength(3);
    f.Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(GetClipboardText(), QStringLiteral("два"));

    // A paste of text, rewritten by the handler, between the before and after events.
    f.Edit->SetOnlyPlaneText(false);
    // The three handlers write to one list, which checks their order as well as their calls: the
    // text is corrected first, then come the before and after events.
    QStringList order;
    f.Edit->OnCorrectPasteText = [&](TComponent *, QString &aText) {
        order << QStringLiteral("correct:") + aText;
        aText = aText.toUpper();
    };
    f.Edit->OnBeforePaste = [&](TComponent *) { order << QStringLiteral("before"); };
    f.Edit->OnAfterPaste = [&](TComponent *) { order << QStringLiteral("after"); };
    // The clipboard has a CR LF break, but the handler must already see a single LF, and the
    // editor keeps that LF.
    SetClipboardText(QStringLiteral("три\r\nчетыре"));
    // The four selected characters are the first word, so the pasted text replaces it and the
    // space and second word stay.
    f.Edit->SetSelStart(0);
    f.Edit->SetSelLength(4);
    f.Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("ТРИ\nЧЕТЫРЕ два"));
    EXPECT_EQ(order, (QStringList{QStringLiteral("correct:три\nчетыре"), QStringLiteral("before"),
                                  QStringLiteral("after")}));

    // Plain text only and no text on the clipboard: the selection is replaced by nothing.
    f.Edit->SetOnlyPlaneText(true);
    QGuiApplication::clipboard()->clear();
    // These four characters are the first pasted line of three letters and its line break, so
    // removing them joins nothing and leaves the second line.
    f.Edit->SetSelStart(0);
    f.Edit->SetSelLength(4);
    f.Key(Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("ЧЕТЫРЕ два"));
}

TEST(WTRichEditTest, ReadOnlyEditorIgnoresEditingKeysButCopies)
{
    // Two paste keys, cut, retype, delete, a plain letter and Ctrl+L. Each is tried on the same
    // text and selection.
    const struct
    {
        Qt::Key Key;
        Qt::KeyboardModifiers Mods;
    } keys[] = {{Qt::Key_Insert, Qt::ShiftModifier}, {Qt::Key_V, Qt::ControlModifier}, {Qt::Key_L, Qt::ControlModifier},
                {Qt::Key_X, Qt::ControlModifier},      {Qt::Key_R, Qt::ControlModifier}, {Qt::Key_Delete, {}},
                {Qt::Key_A, {}}};
    TRichEditForm f;
    f.Edit->ReadOnly = true;
    // The caption can still be set by code while ReadOnly is on. Its first six letters are ones
    // that Ctrl+R would change in an editable editor.
    f.Edit->SetCaption(QStringLiteral("ghbdtn мир"));
    for (const auto &k : keys) {
        // The clipboard is refilled for each key with text unlike the selection, so both a paste
        // into the editor and a cut out of it would be seen.
        SetClipboardText(QStringLiteral("вставка"));
        f.Edit->SetSelStart(0);
        f.Edit->SetSelLength(6);
        f.Key(k.Key, k.Mods);
        EXPECT_EQ(f.Edit->Text(), QStringLiteral("ghbdtn мир")) << k.Key;
        EXPECT_EQ(GetClipboardText(), QStringLiteral("вставка")) << k.Key;
    }
    // The selection of the last turn is still there, so Ctrl+Insert has the first six letters to
    // copy.
    f.Key(Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(GetClipboardText(), QStringLiteral("ghbdtn"));
}

TEST(WTRichEditTest, CtrlRRetypesAndASecondCtrlRRestores)
{
    TRichEditForm f;
    QTest::keyClicks(f.W(), QStringLiteral("ghbdtn"));
    ASSERT_EQ(f.Edit->Text(), QStringLiteral("ghbdtn"));
    // The letters are those on the keys that give the Russian word in the other layout: g gives п,
    // h gives р, and so on. Nothing is selected here, and the word is still converted.
    f.Key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("привет"));
    f.Key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("ghbdtn"));

    // Only the selection is retyped.
    f.Edit->SetCaption(QStringLiteral("мир ghbdtn"));
    // The first word and its space take indexes 0 to 3, so the selection covers only the Latin
    // word and the Russian one must stay as it is.
    f.Edit->SetSelStart(4);
    f.Edit->SetSelLength(6);
    f.Key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("мир привет"));

    // Spaces alone hold nothing to retype, and the key must leave them unchanged.
    f.Edit->SetCaption(QStringLiteral("   "));
    f.Edit->SetSelStart(0);
    f.Key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(f.Edit->Text(), QStringLiteral("   "));
}

TEST(WTRichEditTest, FiveQuickKeysGiveOneChange)
{
    // The inner block destroys the form and its timers before the clock is switched back to real
    // time.
    SetVirtualTimers(true);
    {
        TRichEditForm f;
        int changes = 0;
        f.Edit->OnChange = [&](TComponent *) { ++changes; };
        // Keys fall at 0, 30, 60, 90 and 120 ms and the loop ends at 150. The next 169 ms reach
        // 199 ms after the last key, and one more makes 200, when the single report comes. Each
        // key therefore restarts the delay; counted from the first key, the report would have come
        // at 200 on this clock, inside the 169 ms step.
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(f.W(), Qt::Key_A);
            AdvanceVirtualTimers(30);
        }
        EXPECT_EQ(changes, 0);
        AdvanceVirtualTimers(169);
        EXPECT_EQ(changes, 0);
        AdvanceVirtualTimers(1);
        EXPECT_EQ(changes, 1);
        AdvanceVirtualTimers(1000);
        EXPECT_EQ(changes, 1);

        // With no delay each key reports at once, so five letters bring the count from 1 to 6.
        f.Edit->ChangeDelay = 0;
        QTest::keyClicks(f.W(), QStringLiteral("bcdef"));
        EXPECT_EQ(changes, 6);
    }
    SetVirtualTimers(false);
}

TEST(WTRichEditTest, LinkIsDrawnUnderlinedInLinkColour)
{
    TRichEditForm f;
    f.Edit->SetCaption(QStringLiteral("text https://example.org"));
    const QImage img = RenderWidget(f.W());
    const QPoint p = f.PointAt(10);
    bool blue = false;
    for (int y = 2; y < p.y() * 2 + 4 && y < img.height(); ++y)
        for (int x = p.x() - 20; x < p.x() + 20; ++x) {
            const QColor c = img.pixelColor(x, y);
            // White, black and grey have equal blue and red and fail the first condition, so only
            // clearly blue pixels count. Pure blue passes with 255 against 80.
            blue = blue || (c.blue() > c.red() + 80 && c.blue() > 120);
        }
    EXPECT_TRUE(blue);
    // No lines, or no editor, give a height of 0; otherwise the height grows evenly with the
    // number of lines.
    EXPECT_EQ(GetLinesHeight(f.Edit, 0), 0);
    EXPECT_EQ(GetLinesHeight(nullptr, 3), 0);
    EXPECT_EQ(GetLinesHeight(f.Edit, 7), 7 * GetLinesHeight(f.Edit, 1));
}

TEST(WTRichEditTest, FailureInAHandlerIsSwallowedAndScrollingReachesBothEnds)
{
    TRichEditForm f;
    f.Edit->SetLines({QStringLiteral("первая"), QStringLiteral("вторая"), QStringLiteral("последняя")});
    f.Edit->SetSelStart(2);
    f.Edit->SetSelLength(3);
    // The exception must be stopped inside the editor, since Qt does not support exceptions
    // passing through its event delivery. The selection has to survive the failed copy.
    f.Edit->OnWmCopy = [](TComponent *, bool &) { throw Exception(QStringLiteral("нет буфера")); };
    EXPECT_NO_THROW(f.Key(Qt::Key_C, Qt::ControlModifier));
    EXPECT_EQ(f.Edit->SelLength(), 3);

    // The full text length, line breaks included, is the caret position after the last character.
    // Scrolling is checked through the caret, which has to arrive there and then at 0.
    const Integer end = static_cast<Integer>(f.Edit->Text().size());
    f.Edit->ScrollDown();
    EXPECT_TRUE(WaitUntil([&] { return f.Edit->SelStart() == end; }));
    f.Edit->ScrollUp();
    EXPECT_TRUE(WaitUntil([&] { return f.Edit->SelStart() == 0; }));
}

} // namespace
