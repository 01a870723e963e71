// Finding text in a window: the words matched, the order the controls are searched in, the
// wrap to the focused control, the dialog driven by the keyboard, and the not-found message.
#include "SDK/Windows/KytFindDialog.h"

#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/ui/SDKUIServices.h"
#include "platform/ui/Memo.h"
#include "platform/ui/WinMessages.h"
#include "tests/support/UiHarness.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kyttest;

namespace {

// The windowed control with the caption, searched through its children.
TWinControl *FindByCaption(TWinControl *aParent, const QString &aCaption)
{
    for (Integer i = 0; i < aParent->ControlCount(); ++i) {
        auto *w = dynamic_cast<TWinControl *>(aParent->Controls(i));
        if (!w)
            continue;
        if (w->Caption() == aCaption)
            return w;
        if (TWinControl *inner = FindByCaption(w, aCaption))
            return inner;
    }
    return nullptr;
}

// Once a modal dialog with the button is up, presses the button with the mouse and counts
// the press (checked from the event loop every few milliseconds, for a few seconds).
void PressWhenModal(const QString &aCaption, int *aPressed, int aTries = 1000)
{
    QTimer::singleShot(5, [aCaption, aPressed, aTries] {
        QWidget *modal = QApplication::activeModalWidget();
        TWinControl *form = modal ? FindControlOfWidget(modal) : nullptr;
        TWinControl *button = form ? FindByCaption(form, aCaption) : nullptr;
        if (button && button->Widget()->isVisible()) {
            ++*aPressed;
            QTest::mouseClick(button->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
        } else if (aTries > 0) {
            PressWhenModal(aCaption, aPressed, aTries - 1);
        }
    });
}

TMessage KeyMessage(Word aKey)
{
    return TMessage{WM_KEYDOWN, aKey, 0, 0};
}

class KytFindDialogTest : public ::testing::Test
{
protected:
    // Keeps what the dialog remembers, fresh for each test.
    TSDKUIServices FUIServices;
    void SetUp() override
    {
        ResetSearchState();
        FForm = std::make_unique<TForm>();
        FForm->SetBounds(100, 100, 420, 260);
        UseTestFont(FForm->Font(), -12);
        // Made in an order unlike the screen's: the lower one first in the tab order.
        FLower = AddMemo(10, 150, QStringLiteral("gamma x"));
        FTopLeft = AddMemo(10, 10, QStringLiteral("alpha x"));
        FTopRight = AddMemo(210, 10, QStringLiteral("x beta"));
        FForm->Show();
        ASSERT_TRUE(WaitUntil([this] { return FForm->Active(); }));
    }
    void TearDown() override
    {
        FForm.reset();
        ResetSearchState();
    }
    TMemo *AddMemo(Integer aLeft, Integer aTop, const QString &aText)
    {
        auto *m = new TMemo(nullptr);
        m->SetParent(FForm.get());
        m->SetBounds(aLeft, aTop, 190, 90);
        m->SetText(aText);
        return m;
    }
    void Focus(TWinControl *aControl)
    {
        aControl->SetFocus();
        ASSERT_TRUE(WaitUntil([aControl] { return aControl->Focused(); }));
    }
    static TWinControl *FocusedOf(std::initializer_list<TWinControl *> aControls)
    {
        for (TWinControl *c : aControls)
            if (c->Focused())
                return c;
        return nullptr;
    }

    std::unique_ptr<TForm> FForm;
    TMemo *FLower = nullptr;
    TMemo *FTopLeft = nullptr;
    TMemo *FTopRight = nullptr;
};

} // namespace

TEST(FindTextInTest, MatchCaseWholeWordAndScripts)
{
    const struct
    {
        const char16_t *Text;
        const char16_t *Needle;
        qsizetype From;
        bool MatchCase;
        bool WholeWord;
        qsizetype Expected;
    } cases[] = {
        {u"Привет, мир", u"МИР", 0, false, false, 8},
        {u"Привет, мир", u"МИР", 0, true, false, -1},
        {u"миры и мир", u"мир", 0, false, true, 7},
        {u"миры и мир", u"мир", 0, false, false, 0},
        {u"a_b ab", u"ab", 0, false, true, 4},
        {u"x x", u"x", 1, false, false, 2},
        {u"x", u"x", 2, false, false, -1},
        {u"встреча 🙂 в 10:00", u"🙂", 0, false, true, 8},
        {u"中文搜索", u"搜索", 0, false, false, 2},
        {u"any", u"", 0, false, false, -1},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.Text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(FindTextIn(text, QString::fromUtf16(c.Needle), c.From, c.MatchCase, c.WholeWord), c.Expected);
    }
}

TEST_F(KytFindDialogTest, ControlsAreSearchedInScreenOrderFromTheCaretAndWrapToTheFocusedOne)
{
    // Top left, top right, then the lower one, whatever their tab order.
    std::vector<TWinControl *> tabOrder = SearchableControls(FForm.get());
    ASSERT_EQ(tabOrder.size(), 3u);
    EXPECT_EQ(tabOrder.front(), FLower);

    SearchState().LastSearchText = QStringLiteral("x");
    Focus(FTopLeft);
    FTopLeft->SetSelStart(0);
    const struct
    {
        TMemo *Where;
        Integer At;
    } steps[] = {{FTopLeft, 6}, {FTopRight, 0}, {FLower, 6}, {FTopLeft, 6}};
    for (const auto &step : steps) {
        ASSERT_TRUE(HandleFindShortCut(KeyMessage(VK_F3), 0));
        ASSERT_TRUE(WaitUntil([&] { return step.Where->Focused(); }));
        EXPECT_EQ(step.Where->SelStart(), step.At);
        EXPECT_EQ(step.Where->SelText(), QStringLiteral("x"));
    }
    EXPECT_FALSE(HandleFindShortCut(KeyMessage(VK_F2), 0));
    EXPECT_FALSE(HandleFindShortCut(KeyMessage('F'), 0));
}

TEST_F(KytFindDialogTest, F3WithNothingToFindOpensTheDialogWhichSearchesWithItsOptions)
{
    Focus(FTopRight);
    FTopRight->SetSelStart(0);
    // The dialog takes the text and the options from the keyboard; Enter finds.
    WhenModal([](QWidget *aWidget) {
        auto *dialog = dynamic_cast<TKytFindDialog *>(FindControlOfWidget(aWidget));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->Caption(), QStringLiteral("Искать"));
        EXPECT_TRUE(dialog->eSearch->Focused() || WaitUntil([dialog] { return dialog->eSearch->Focused(); }));
        QTest::keyClicks(dialog->eSearch->Widget(), QStringLiteral("X"));
        QTest::mouseClick(dialog->chMatchCase->Widget(), Qt::LeftButton, {}, QPoint(4, 8));
        QTest::keyClick(dialog->eSearch->Widget(), Qt::Key_Return);
    });
    // Nothing matches "X" with the case kept: a warning, which OK closes.
    int warnings = 0;
    PressWhenModal(QStringLiteral("OK"), &warnings);
    EXPECT_FALSE(FindNext(true));
    ASSERT_TRUE(WaitUntil([] { return !SearchState().LastSearchText.isEmpty(); }));
    EXPECT_EQ(SearchState().LastSearchText, QStringLiteral("X"));
    EXPECT_TRUE(SearchState().SearchMatchCase);
    EXPECT_FALSE(SearchState().SearchWholeWord);
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(FTopRight->SelLength(), 0);
    // The window system gives the form its activation back (by hand here: the offscreen
    // platform has no window manager to do it).
    FForm->Widget()->activateWindow();
    EXPECT_TRUE(WaitUntil([this] { return FTopRight->Focused() && FForm->Active(); }));

    // Escape leaves the remembered search as it was.
    WhenModal([](QWidget *aWidget) {
        auto *dialog = dynamic_cast<TKytFindDialog *>(FindControlOfWidget(aWidget));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->eSearch->Text(), QStringLiteral("X"));
        EXPECT_TRUE(dialog->chMatchCase->Checked());
        QTest::keyClicks(dialog->eSearch->Widget(), QStringLiteral("yz"));
        QTest::keyClick(dialog->eSearch->Widget(), Qt::Key_Escape);
    });
    EXPECT_TRUE(ShowFindDialog());
    EXPECT_EQ(SearchState().LastSearchText, QStringLiteral("X"));
}

TEST_F(KytFindDialogTest, AViewIsSearchedWithTheGivenTextAlone)
{
    auto *view = new TRFControl(nullptr);
    view->SetParent(FForm.get());
    view->SetBounds(210, 150, 190, 90);
    view->BeginUpdate();
    view->Items()->AddText(QStringLiteral("Error one; error two"), 0, -1, false);
    view->EndUpdate();
    view->Format(false);
    // The remembered options do not apply to a given text.
    SearchState().SearchMatchCase = true;
    SearchState().SearchWholeWord = true;
    EXPECT_TRUE(FindInRFControl(view, true, true, QStringLiteral("err")));
    const Integer first = view->SelStart();
    EXPECT_EQ(view->GetSelText(), QStringLiteral("Err"));
    EXPECT_TRUE(FindInRFControl(view, true, true, QStringLiteral("err")));
    EXPECT_EQ(view->SelStart(), first + 11);
    // Without wrapping, the third search finds nothing and says so.
    int warnings = 0;
    PressWhenModal(QStringLiteral("OK"), &warnings);
    EXPECT_FALSE(FindInRFControl(view, false, true, QStringLiteral("err")));
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(view->SelStart(), first + 11);
}
