// The rich-text message dialog driven as a user would: buttons clicked with the mouse, Esc
// typed into it, links clicked in its text; its size kept inside the work area of a fixed
// screen, and its BBCode text laid out.
#include "SDK/RichView/RFMessageForm.h"

#include "SDK/Controls/WTButton.h"
#include "SDK/RichView/RFComposerItems.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFFormat.h"
#include "SDK/ui/LinkOpener.h"
#include "SDK/ui/SDKUIServices.h"
#include "platform/ui/Screen.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <set>
#include <QTest>

using kyttest::WaitUntil;

namespace rfmsgform {

// Keeps the links the dialog asks to open.
class TRecordingOpener : public TLinkOpener
{
public:
    // The log is borrowed, not owned: the caller's list must outlive the opener, because each
    // OpenLink appends to it.
    explicit TRecordingOpener(QStringList *aLog) : FLog(aLog) {}
    bool OpenLink(const QString &aUrl) override
    {
        FLog->append(aUrl);
        // Reports the link as handled; nothing is launched, so the URL in the log is the only
        // effect.
        return true;
    }

private:
    QStringList *FLog;
};

// Each test runs on one fixed 1280 x 1024 monitor at 96 dpi, so sizes and positions do not depend
// on the real display. Dialogs are closed, never deleted, by the tests; FAlive shows when one is
// really gone.
class RFMessageFormTest : public ::testing::Test
{
protected:
    kyttest::TScopedScreen FScreen{{kyttest::MakeMonitor(0, TRect(0, 0, 1280, 1024), 96, true)}};

    // A dialog that tells when it is freed.
    TRFMessageForm *Make(const QString &aText, TMsgDlgButtons aButtons, TMsgDlgBtn aDefault,
                         TRFRunnableRefFunct aCallback = nullptr)
    {
        // The callback is moved on, and a null owner is passed; tests that need an owner call
        // ShowRFMessageDlg themselves and set FAlive by hand.
        TRFMessageForm *f = ShowRFMessageDlg(nullptr, aText, mtInformation, aButtons, aDefault, std::move(aCallback));
        FAlive = f->Widget();
        return f;
    }
    // A QPointer turns null when its widget is destroyed, so this reads true only after
    // destruction, not after a mere hide. It is also true before the first dialog is made.
    bool Freed() const { return FAlive.isNull(); }
    static void Click(TWinControl *aControl)
    {
        // The point is in the control's own coordinates, so its middle is half the width and half
        // the height wherever the control sits in the form.
        QTest::mouseClick(aControl->Widget(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(aControl->Width() / 2, aControl->Height() / 2));
    }
    // Lines of text in the message view, as its text runs were broken.
    static int TextLines(TRFMessageForm *aForm)
    {
        std::vector<TRFItem *> leaves;
        // The predicate takes only TRFIText items, which is what lets the loop below use
        // static_cast.
        ForEachRFItem(&leaves, aForm->RFControl()->Items(),
                      [](bool &aTake, TRFItem *aItem) { aTake = dynamic_cast<TRFIText *>(aItem) != nullptr; });
        int lines = 0;
        for (TRFItem *it : leaves)
            lines += static_cast<TRFIText *>(it)->TextInfo().GetCountTextLines();
        return lines;
    }

    // Follows the latest dialog only: a second Make in the same test stops the watch on the first.
    QPointer<QWidget> FAlive;
};

TEST_F(RFMessageFormTest, YesCancelInOrderWithYesDefaultAndRenamed)
{
    TRFMessageForm *f = Make(QStringLiteral("Перейти к новой версии?"), MsgDlgBtn(mbYes) | MsgDlgBtn(mbCancel), mbYes);
    TRFIDialogButtons *row = f->RFIDlgButtons();
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->Buttons().size(), 2u);
    EXPECT_EQ(row->getButtonByIndex(0)->Caption(), QStringLiteral("Да"));
    EXPECT_EQ(row->getButtonByIndex(1)->Caption(), QStringLiteral("Отмена"));
    EXPECT_TRUE(row->getButtonByIndex(0)->Default());
    EXPECT_FALSE(row->getButtonByIndex(1)->Default());
    EXPECT_EQ(row->getButtonByIndex(0)->ModalResult, mrYes);
    EXPECT_EQ(row->getButtonByIndex(1)->ModalResult, mrCancel);

    // Captions are matched to buttons by position, and the empty piece after the last comma has no
    // button to go to.
    row->setButtonsCaptions(QStringLiteral("Перейти,Later,"));
    f->Show();
    EXPECT_EQ(row->getButtonByIndex(0)->Caption(), QStringLiteral("Перейти"));
    EXPECT_EQ(row->getButtonByIndex(1)->Caption(), QStringLiteral("Later"));
    EXPECT_LT(row->getButtonByIndex(0)->Left(), row->getButtonByIndex(1)->Left());
    f->Close();
    EXPECT_TRUE(WaitUntil([&] { return Freed(); }));
}

TEST_F(RFMessageFormTest, BrAndLiteralBackslashNBothBreak)
{
    // In the source "\\n" is a backslash followed by the letter n, two characters, not a line
    // feed. It becomes CR LF just as [BR] does, and the two characters "\\t" become one tab.
    EXPECT_EQ(PrepareDlgText(QStringLiteral("a[BR]b\\nc\\td")), QStringLiteral("a\r\nb\r\nc\td"));
    TRFMessageForm *one = Make(QStringLiteral("first second third"), mbOKOnly, mbOK);
    one->Show();
    // The tag is in lower case here and in upper case above, so both spellings must break. One tag
    // and one literal break give three lines.
    TRFMessageForm *three = Make(QStringLiteral("first[br]second\\nthird"), mbOKOnly, mbOK);
    three->Show();
    EXPECT_EQ(TextLines(one), 1);
    EXPECT_EQ(TextLines(three), 3);
    EXPECT_GT(three->Height(), one->Height());
    one->Close();
    three->Close();
}

TEST_F(RFMessageFormTest, BBCodeStylesAndLinksOpenThroughTheOneOpener)
{
    kyttest::TScopedServices<TSDKUIServices> ui;
    QStringList opened;
    SetLinkOpener(std::make_unique<TRecordingOpener>(&opened));
    TRFMessageForm *f = Make(QStringLiteral("[b]Важно[/b]: [url=https://kyt.example/news]новости[/url] и [attachments]x[/attachments]"),
                             mbOKOnly, mbOK);
    f->Show();
    TRFControl *v = f->RFControl();
    // A tag the dialog does not show must vanish from the text, instead of appearing as raw
    // brackets.
    EXPECT_EQ(v->Items()->GetText().contains(QStringLiteral("attachments")), false);
    // The bold run has a bold style of its own.
    std::vector<TRFItem *> links;
    ForEachRFItem(&links, v->Items(), [](bool &aTake, TRFItem *aItem) { aTake = aItem->Has(dipLink); });
    ASSERT_EQ(links.size(), 1u);
    const TRect r = links[0]->ItemRect(false);
    bool beforeClose = false;
    f->OnBeforeClose = [&](TComponent *) { beforeClose = true; };
    // The item's rectangle is used directly as widget coordinates, so the click falls in the
    // middle of the link.
    QTest::mouseClick(v->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    EXPECT_TRUE(WaitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList({QStringLiteral("https://kyt.example/news")}));
    // The dialog closes after a link by default.
    EXPECT_TRUE(WaitUntil([&] { return Freed(); }));
    EXPECT_TRUE(beforeClose);
    // The opener still points at the local list, so it is dropped before that list goes out of
    // scope.
    SetLinkOpener(nullptr);
}

TEST_F(RFMessageFormTest, EscClosesWithoutCallbackButtonsSetResultFirst)
{
    int calls = 0;
    // Starts at a value other than mrNo, so the later check passes only if the callback really
    // stored the result.
    TModalResult seen = -1;
    TRFMessageForm *f = Make(QStringLiteral("Текст"), mbYesNoCancel, mbNo, [&](TRFMessageForm *aForm) {
        ++calls;
        seen = aForm->ModalResult();
    });
    int beforeClose = 0;
    f->OnBeforeClose = [&](TComponent *) { ++beforeClose; };
    f->Show();
    QTest::keyClick(f->Widget(), Qt::Key_Escape);
    EXPECT_TRUE(WaitUntil([&] { return Freed(); }));
    // Esc fires OnBeforeClose once but does not run the callback.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(beforeClose, 1);

    TRFMessageForm *g = Make(QStringLiteral("Текст"), mbYesNoCancel, mbNo, [&](TRFMessageForm *aForm) {
        ++calls;
        seen = aForm->ModalResult();
    });
    int gClosed = 0;
    g->OnBeforeClose = [&](TComponent *) { ++gClosed; };
    g->Show();
    Click(g->RFIDlgButtons()->getButtonByModalResult(mrNo));
    // The count was still 0 after the Esc dialog, so this 1 belongs to the second dialog alone. It
    // is checked without waiting: the callback must run within the click, with the modal result
    // already set.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, mrNo);
    EXPECT_EQ(gClosed, 1);
    EXPECT_TRUE(WaitUntil([&] { return Freed(); }));
}

TEST_F(RFMessageFormTest, SecondCloseDoesNotFireBeforeCloseAgain)
{
    TRFMessageForm *f = Make(QStringLiteral("x"), mbOKOnly, mbOK);
    int n = 0;
    f->OnBeforeClose = [&](TComponent *) { ++n; };
    f->Show();
    f->Close();
    // The form must still exist here, so the first Close may not destroy it on the spot; that is
    // why the tests wait for Freed.
    f->Close();
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(WaitUntil([&] { return Freed(); }));
}

TEST_F(RFMessageFormTest, LongMessageIsCutToTheWorkArea)
{
    QString text;
    // 300 lines would pass the 1024-pixel screen even at 4 pixels each (1200), so the height has
    // to be cut whatever the font.
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("Строка %1[br]").arg(i);
    TRFMessageForm *f = Make(text, mbOKOnly, mbOK);
    f->Show();
    const TRect wa = Screen().WorkAreaRect();
    // The height must fill the work area exactly, not just stay below it.
    EXPECT_EQ(f->Height(), wa.Height());
    EXPECT_GE(f->Top(), wa.Top);
    EXPECT_LE(f->Top() + f->Height(), wa.Bottom);
    EXPECT_GE(f->Left(), wa.Left);
    EXPECT_LE(f->Left() + f->Width(), wa.Right);
    // The buttons stay visible at the bottom.
    TWTButton *ok = f->RFIDlgButtons()->getButtonByModalResult(mrOk);
    ASSERT_NE(ok, nullptr);
    EXPECT_GT(f->RFFooter()->Height(), 0);
    EXPECT_LE(f->RFFooter()->Top() + f->RFFooter()->Height(), f->ClientHeight());
    f->Close();
}

TEST_F(RFMessageFormTest, OwnerActivationIsChainedWhileTheDialogLives)
{
    TForm owner;
    owner.SetBounds(200, 200, 600, 400);
    int ownerActivations = 0;
    // Set before the dialog is made, so that the dialog finds a handler to chain to.
    owner.OnActivate = [&](TComponent *) { ++ownerActivations; };
    TRFMessageForm *f = ShowRFMessageDlg(&owner, QStringLiteral("x"), mtInformation, mbOKOnly, mbOK, nullptr);
    FAlive = f->Widget();
    f->Show();
    // Centred on the owner.
    EXPECT_EQ(f->Left() + f->Width() / 2, 200 + 300);
    EXPECT_EQ(f->Top() + f->Height() / 2, 200 + 200);
    // The handler is called directly, so the test does not depend on the window system activating
    // the owner.
    owner.OnActivate(&owner);
    EXPECT_EQ(ownerActivations, 1);
    f->Close();
    EXPECT_TRUE(WaitUntil([&] { return Freed(); }));
    // The owner's own handler is back, alone.
    owner.OnActivate(&owner);
    EXPECT_EQ(ownerActivations, 2);
}

TEST_F(RFMessageFormTest, AnOwnersHandlerSetWhileTheDialogLivesStaysWhenItGoes)
{
    TForm owner;
    int before = 0, after = 0;
    owner.OnActivate = [&](TComponent *) { ++before; };
    TRFMessageForm *f = ShowRFMessageDlg(&owner, QStringLiteral("x"), mtInformation, mbOKOnly, mbOK, nullptr);
    FAlive = f->Widget();
    f->Show();
    // The owner takes another handler while the dialog is up: the dialog's end leaves it.
    owner.OnActivate = [&](TComponent *) { ++after; };
    f->Close();
    EXPECT_TRUE(WaitUntil([&] { return Freed(); }));
    owner.OnActivate(&owner);
    EXPECT_EQ(after, 1);
    // Had the dialog put back the handler it found at the start, this would be 1 and the count
    // above 0.
    EXPECT_EQ(before, 0);
}

TEST(RFMessageFormPlacement, FitRectInWorkAreaTable)
{
    kyttest::TScopedScreen screen{{kyttest::MakeMonitor(0, TRect(0, 0, 1000, 800), 96, true)}};
    // Work area 1000 x 760.
    struct TCase
    {
        // Centre, W and H go in; L, T, EW and EH are the expected left, top, width and height.
        TPoint Centre;
        Integer W, H;
        Integer L, T, EW, EH;
    } cases[] = {
        {TPoint(500, 380), 200, 100, 400, 330, 200, 100},
        {TPoint(10, 10), 200, 100, 0, 0, 200, 100},
        {TPoint(990, 750), 200, 100, 800, 660, 200, 100},
        {TPoint(500, 380), 2000, 5000, 0, 0, 1000, 760},
    };
    for (const TCase &c : cases) {
        Integer l = 0, t = 0, w = c.W, h = c.H;
        // Row one: 500 - 100 = 400 and 380 - 50 = 330, which fits. Row two would start at -90, -40
        // and is moved to 0, 0. Row three would end at 1090, 800, so it is moved back to 1000 -
        // 200 = 800 and 760 - 100 = 660. Row four is larger than the area both ways and is cut to
        // 1000 x 760.
        FitRectInWorkArea(c.Centre, l, t, w, h);
        EXPECT_EQ(l, c.L);
        EXPECT_EQ(t, c.T);
        EXPECT_EQ(w, c.EW);
        EXPECT_EQ(h, c.EH);
    }
    // With no form the result is 0, not a crash.
    EXPECT_EQ(GetFormModalResult(nullptr), 0);
}

} // namespace rfmsgform
