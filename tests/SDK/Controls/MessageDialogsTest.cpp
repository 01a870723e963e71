// The message and input dialogs, driven as a user would: each dialog is shown modal and
// answered by clicking its buttons and typing into it once it is up; the countdown is
// driven tick by tick.
#include "SDK/Controls/MessageDialogs.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/WTCheckBox.h"
#include "platform/SysUtils.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/UiHarness.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kyttest;

namespace {

// Matches by the address of the platform widget, which is what the modal hook hands over. Gives
// nullptr when no form on the screen owns that widget.
TCustomForm *MsgTestFormOf(QWidget *aWidget)
{
    for (TCustomForm *f : Screen().Forms())
        if (f->Widget() == aWidget)
            return f;
    return nullptr;
}

// Runs aAct on the dialog once it is up (modal).
void WhenDialog(std::function<void(TCustomForm *)> aAct)
{
    // Callers arm this before the call that shows the dialog, because that call does not return
    // until the dialog is answered. aAct is copied into the lambda, which outlives this function;
    // what aAct itself captures by reference must live until the modal call returns.
    WhenModal([aAct](QWidget *aWidget) {
        TCustomForm *f = MsgTestFormOf(aWidget);
        ASSERT_NE(f, nullptr);
        aAct(f);
    });
}

// Looks through the form's own control list without descending into the controls found. The result
// is nullptr both when the name is absent and when the control of that name is not a TWinControl.
TWinControl *MsgTestChild(TCustomForm *aForm, const QString &aName)
{
    for (Integer i = 0; i < aForm->ControlCount(); ++i)
        if (aForm->Controls(i)->Name == aName)
            return dynamic_cast<TWinControl *>(aForm->Controls(i));
    return nullptr;
}

// Presses the middle of the control with a real mouse event, so the result comes through the
// button's own click handling. The function returns void because the ASSERT macros leave it with a
// plain return; a null control therefore fails the test instead of being dereferenced.
void ClickControl(TWinControl *aControl)
{
    ASSERT_NE(aControl, nullptr);
    QWidget *w = aControl->Widget();
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
}

// Gives each test one 1600 by 1000 monitor at 96 ppi and known values of the two global switches
// that influence which look a dialog gets. The switches outlive a test, so they are reset on both
// sides of it.
class MessageDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        (void)TestFontFamily();
        UseOldStyleDialogs() = false;
        TotalCloseCounter() = 0;
    }
    void TearDown() override
    {
        // Runs even when an ASSERT left the test body early, so a switch set by that test does not
        // reach the next one.
        UseOldStyleDialogs() = false;
        TotalCloseCounter() = 0;
    }
    TScopedScreen FScreen{{MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)}};
};

} // namespace

TEST_F(MessageDialogsTest, ButtonsStandInTableOrderWithRussianCaptionsAndTheDefault)
{
    // Captions and Results run in parallel: index i describes the i-th button from the left, and
    // both must have the same length.
    struct TCase
    {
        TMsgDlgButtons Buttons;
        std::vector<QString> Captions;
        std::vector<TModalResult> Results;
        TModalResult Default;
    };
    // The order of the bits in a mask says nothing about the order on the form: Retry, Yes and OK
    // are expected as Yes, OK, Retry. The default is not simply the first button either: for
    // Cancel with Retry it is Retry, though Cancel stands first. Help is expected to carry the
    // result 0.
    const TCase cases[] = {
        {mbYesNo, {QStringLiteral("&Да"), QStringLiteral("&Нет")}, {mrYes, mrNo}, mrYes},
        {mbOKCancel, {QStringLiteral("OK"), QStringLiteral("Отмена")}, {mrOk, mrCancel}, mrOk},
        {MsgDlgBtn(mbCancel) | MsgDlgBtn(mbRetry), {QStringLiteral("Отмена"), QStringLiteral("Повторить")}, {mrCancel, mrRetry}, mrRetry},
        {MsgDlgBtn(mbRetry) | MsgDlgBtn(mbYes) | MsgDlgBtn(mbOK), {QStringLiteral("&Да"), QStringLiteral("OK"), QStringLiteral("Повторить")}, {mrYes, mrOk, mrRetry}, mrYes},
        {MsgDlgBtn(mbAbort) | MsgDlgBtn(mbIgnore) | MsgDlgBtn(mbClose),
         {QStringLiteral("Прервать"), QStringLiteral("Игнорировать"), QStringLiteral("Закрыть")}, {mrAbort, mrIgnore, mrClose}, mrAbort},
        {MsgDlgBtn(mbAll) | MsgDlgBtn(mbNoToAll) | MsgDlgBtn(mbYesToAll) | MsgDlgBtn(mbHelp),
         {QStringLiteral("Все"), QStringLiteral("Нет для всех"), QStringLiteral("Да для всех"), QStringLiteral("Помощь")},
         {mrAll, mrNoToAll, mrYesToAll, 0}, mrAll},
        // No buttons asked: one OK, so the dialog can be answered.
        {0, {QStringLiteral("OK")}, {mrOk}, mrOk},
    };
    for (bool task : {false, true}) {
        for (const TCase &c : cases) {
            TMessageForm form(QStringLiteral("Текст"), mtConfirmation, c.Buttons, task);
            // Must stop the test on a mismatch, since the loop below indexes Buttons by the length
            // of Captions.
            ASSERT_EQ(form.Buttons().size(), c.Captions.size());
            for (size_t i = 0; i < c.Captions.size(); ++i) {
                // The plain form's OK is Cyrillic ("ОК"), the task look's Latin ("OK").
                const QString caption = !task && c.Captions[i] == QStringLiteral("OK") ? QStringLiteral("\u041E\u041A") : c.Captions[i];
                EXPECT_EQ(form.Buttons()[i]->Caption(), caption) << task;
                EXPECT_EQ(form.Buttons()[i]->ModalResult, c.Results[i]);
            }
            ASSERT_NE(form.DefaultButton(), nullptr);
            EXPECT_EQ(form.DefaultButton()->ModalResult, c.Default) << c.Buttons;
            // DefaultButton names one button; counting the flags also shows that no second button
            // claims to be the default.
            int defaults = 0;
            for (TWTButton *b : form.Buttons())
                defaults += b->Default() ? 1 : 0;
            EXPECT_EQ(defaults, 1);
        }
    }
}

TEST_F(MessageDialogsTest, KindsHaveRussianTitlesAndTheCustomKindNone)
{
    EXPECT_EQ(MsgDlgCaption(mtWarning), QStringLiteral("Предупреждение"));
    EXPECT_EQ(MsgDlgCaption(mtError), QStringLiteral("Ошибка"));
    EXPECT_EQ(MsgDlgCaption(mtInformation), QStringLiteral("Информация"));
    EXPECT_EQ(MsgDlgCaption(mtConfirmation), QStringLiteral("Подтверждение"));
    EXPECT_TRUE(MsgDlgCaption(mtCustom).isEmpty());

    // The custom kind shows the program's title, or the main form's caption when there is one.
    Application().SetTitle(QStringLiteral("KYT-Center"));
    {
        // With no caption of its own for mtCustom, the form has to take its title from elsewhere;
        // here no main form is set by this test yet, so the application title is expected.
        TMessageForm form(QStringLiteral("x"), mtCustom, mbOKOnly, true);
        EXPECT_EQ(form.Caption(), QStringLiteral("KYT-Center"));
        EXPECT_EQ(form.IconControl(), nullptr);
    }
    TForm main;
    main.SetCaption(QStringLiteral("Контакты"));
    Application().MainForm = &main;
    {
        TMessageForm form(QStringLiteral("x"), mtCustom, mbOKOnly, true);
        EXPECT_EQ(form.Caption(), QStringLiteral("Контакты"));
    }
    // The application outlives this test while main is a local, so the pointer is cleared before
    // main is destroyed.
    Application().MainForm = nullptr;
    // A kind with a title of its own ignores the application title set above and has an icon.
    TMessageForm warning(QStringLiteral("x"), mtWarning, mbOKOnly, true);
    EXPECT_EQ(warning.Caption(), QStringLiteral("Предупреждение"));
    EXPECT_NE(warning.IconControl(), nullptr);
}

TEST_F(MessageDialogsTest, ClickingAButtonAnswersItsResult)
{
    WhenDialog([](TCustomForm *aForm) {
        auto *f = dynamic_cast<TMessageForm *>(aForm);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->TaskLook());
        // No is not the default of mbYesNo, so mrNo can come back only from this click and not
        // from a default answer.
        ClickControl(f->FindButton(mrNo));
    });
    EXPECT_EQ(ShowMessageDlgEx(nullptr, QStringLiteral("Удалить изображение?"), mtConfirmation, mbYesNo, false, true), mrNo);

    // Enter takes the default button, Escape the one that backs out.
    WhenDialog([](TCustomForm *aForm) { QTest::keyClick(aForm->ActiveControl()->Widget(), Qt::Key_Return); });
    // The keys go to the active control, where a keyboard would send them. With Yes, No and Cancel
    // present, Enter must give mrYes and Escape mrCancel rather than mrNo.
    EXPECT_EQ(ShowMessageDlgEx(nullptr, QStringLiteral("?"), mtConfirmation, mbYesNoCancel, false, true), mrYes);
    WhenDialog([](TCustomForm *aForm) { QTest::keyClick(aForm->ActiveControl()->Widget(), Qt::Key_Escape); });
    EXPECT_EQ(ShowMessageDlgEx(nullptr, QStringLiteral("?"), mtConfirmation, mbYesNoCancel, false, true), mrCancel);
}

TEST_F(MessageDialogsTest, OldStyleTotalCloseOrACallerWithoutTaskLookGetTheSizeableClassicForm)
{
    struct TCase
    {
        bool OldStyle;
        Integer Closing;
        bool Allowed;
        bool Task;
    };
    // The first row is the one combination that gives the task look: old style off, closing
    // counter 0, caller allowing it. Each further row changes a single setting, so each is shown
    // to be enough to bring back the classic form.
    const TCase cases[] = {{false, 0, true, true}, {true, 0, true, false}, {false, 1, true, false}, {false, 0, false, false}};
    for (const TCase &c : cases) {
        UseOldStyleDialogs() = c.OldStyle;
        TotalCloseCounter() = c.Closing;
        // Starts as the opposite of what is expected, and border as a style no row expects, so a
        // callback that never ran cannot pass.
        bool task = !c.Task;
        TFormBorderStyle border = bsNone;
        WhenDialog([&](TCustomForm *aForm) {
            auto *f = dynamic_cast<TMessageForm *>(aForm);
            ASSERT_NE(f, nullptr);
            // Copied out while the dialog is still up; the checks after the modal call work on
            // these copies.
            task = f->TaskLook();
            border = f->BorderStyle();
            ClickControl(f->FindButton(mrOk));
        });
        EXPECT_EQ(ShowMessageDlgEx(nullptr, QStringLiteral("Текст"), mtWarning, mbOKOnly, false, c.Allowed), mrOk);
        EXPECT_EQ(task, c.Task);
        EXPECT_EQ(border, c.Task ? bsDialog : bsSizeable);
    }
}

TEST_F(MessageDialogsTest, TheDialogIsCentredOverItsOwner)
{
    TForm owner;
    owner.SetBounds(300, 200, 700, 500);
    // CreateMessageForm only builds the form, and the caller owns it, hence the unique_ptr.
    std::unique_ptr<TMessageForm> f(CreateMessageForm(&owner, QStringLiteral("Текст"), mtInformation, mbOKOnly));
    // Half the spare width goes to each side: a dialog 300 wide would stand at 300 + (700 - 300) /
    // 2 = 500.
    EXPECT_EQ(f->Left(), 300 + (700 - f->Width()) / 2);
    EXPECT_EQ(f->Top(), 200 + (500 - f->Height()) / 2);
}

TEST_F(MessageDialogsTest, TheCountdownShowsTheSecondsLeftThenGivesTheDefaultResult)
{
    std::vector<QString> seen;
    WhenDialog([&](TCustomForm *aForm) {
        // The timer is found by type among the form's components, the lambda supplying its index.
        // If none matches, index 0 is used, which the loop has already rejected, so the cast gives
        // null and the ASSERT below reports it.
        auto *timer = dynamic_cast<TAutoCloseTimer *>(aForm->Component([&] {
            for (int i = 0; i < aForm->ComponentCount(); ++i)
                if (dynamic_cast<TAutoCloseTimer *>(aForm->Component(i)))
                    return i;
            return 0;
        }()));
        auto *f = dynamic_cast<TMessageForm *>(aForm);
        ASSERT_NE(timer, nullptr);
        EXPECT_TRUE(timer->Enabled());
        // Taken before the first tick, this is the full time: 13000 ms shown as 13 seconds.
        seen.push_back(f->Message()->Caption());
        // What the platform timer does each second.
        for (int i = 0; i < 12; ++i) {
            // Twelve ticks bring the text from 12 down to 1, and the timer must still be running
            // after each. Ticking by hand keeps the test from waiting thirteen real seconds.
            timer->Tick();
            EXPECT_TRUE(timer->Enabled());
            seen.push_back(f->Message()->Caption());
        }
        // The thirteenth tick uses up the time and ends the dialog. Its result is the mrCancel
        // passed to the call, not the mrOk that the default button of mbOKCancel would give.
        timer->Tick();
    });
    EXPECT_EQ(ShowMessageDlgAutoClose(nullptr, QStringLiteral("Сеанс закончится через\n"), mtInformation, mbOKCancel,
                                      13000, mrCancel),
              mrCancel);
    // One caption before the ticks and twelve after them; the loop below needs this length to
    // index seen.
    ASSERT_EQ(seen.size(), 13u);
    // Entry i was taken after i ticks, so it shows 13 - i: entry 0 reads 13 and entry 12 reads 1.
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(seen[i], QStringLiteral("Сеанс закончится через\n%1 с").arg(13 - i));

    // A button pressed before the time is up answers for itself.
    WhenDialog([](TCustomForm *aForm) { ClickControl(dynamic_cast<TMessageForm *>(aForm)->FindButton(mrOk)); });
    // The timer would have answered mrCancel, so mrOk proves that the click decided.
    EXPECT_EQ(ShowMessageDlgAutoClose(nullptr, QStringLiteral("Через\n"), mtInformation, mbOKCancel, 13000, mrCancel), mrOk);
}

TEST_F(MessageDialogsTest, ThePlatformTimerRunsTheCountdownToItsEnd)
{
    // Here nobody ticks by hand: the modal loop has to deliver the timer's events. The controls
    // are created with the form as owner and are not deleted by the test.
    TForm form;
    auto *label = new TLabel(&form);
    label->SetParent(&form);
    label->SetCaption(QStringLiteral("Осталось "));
    auto *timer = new TAutoCloseTimer(&form);
    // No button exists that could give mrIgnore, so this value coming back from ShowModal means
    // that the timer closed the form.
    timer->DefModalResult = mrIgnore;
    // Init builds its text on the caption the label already has, so the caption is set first. The
    // 60 ms are less than a second, which is why the label reads 0 at once.
    timer->Init(label, 60, 20);
    EXPECT_EQ(label->Caption(), QStringLiteral("Осталось 0 с"));
    timer->SetEnabled(true);
    EXPECT_EQ(form.ShowModal(), mrIgnore);
    EXPECT_FALSE(timer->Enabled());
}

TEST_F(MessageDialogsTest, TheCheckBoxDialogReturnsTheBoxStateAndKeepsTheRowCentred)
{
    // Goes in as the initial state of the box and comes back as the final one; it is carried on
    // into the loop further down.
    bool checked = false;
    WhenDialog([](TCustomForm *aForm) {
        auto *f = dynamic_cast<TMessageForm *>(aForm);
        ASSERT_NE(f->CheckBox(), nullptr);
        EXPECT_EQ(f->CheckBox()->Name, QStringLiteral("cbNoShow"));
        EXPECT_EQ(f->FindButton(mrOk)->Caption(), QStringLiteral("\u041E\u041A")); // an empty caption keeps it
        QWidget *box = f->CheckBox()->Widget();
        // The click lands half a height in from the left edge, on the square of the box, not in
        // the middle of a wide label.
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(box->height() / 2, box->height() / 2));
        ClickControl(f->FindButton(mrOk));
    });
    EXPECT_EQ(ShowMessageDlgWithCheckBox(nullptr, QStringLiteral("Выйти из программы?"), QStringLiteral("Больше не спрашивать"),
                                         mtConfirmation, mbOKCancel, checked, QString()),
              mrOk);
    EXPECT_TRUE(checked);

    // A longer OK caption: the row stays centred and the box stays on the first button.
    for (const QString &caption : {QStringLiteral("Выйти"), QStringLiteral("Выйти и больше не показывать это окно никогда")}) {
        WhenDialog([&](TCustomForm *aForm) {
            auto *f = dynamic_cast<TMessageForm *>(aForm);
            TWTButton *ok = f->FindButton(mrOk);
            TWTButton *cancel = f->FindButton(mrCancel);
            EXPECT_EQ(ok->Caption(), caption);
            EXPECT_GE(ok->Width(), ok->Canvas().TextWidth(caption));
            // The middle of the row lies halfway between the left edge of OK and the right edge of
            // Cancel. With OK at 100 and Cancel at 190, 80 wide, it is (100 + 270) / 2 = 185.
            const Integer middle = (ok->Left() + cancel->Left() + cancel->Width()) / 2;
            EXPECT_NEAR(middle, f->ClientWidth() / 2, 1);
            // With the very long caption these two lines hold only if the dialog has room for the
            // whole row.
            EXPECT_GE(ok->Left(), 0);
            EXPECT_LE(cancel->Left() + cancel->Width(), f->ClientWidth());
            EXPECT_EQ(f->CheckBox()->Left(), ok->Left());
            EXPECT_LT(f->CheckBox()->Top() + f->CheckBox()->Height(), ok->Top());
            ClickControl(cancel);
        });
        EXPECT_EQ(ShowMessageDlgWithCheckBox(nullptr, QStringLiteral("Выйти?"), QStringLiteral("Больше не спрашивать"),
                                             mtConfirmation, mbOKCancel, checked, caption),
                  mrCancel);
        EXPECT_TRUE(checked); // untouched box: its state comes back as it went in
    }
}

// Widening one button by delta and moving the row left by half of delta keeps the row's middle in
// place. For a delta of 20 the row 100 to 270 becomes 90 to 280, with 185 as the middle of both,
// and the gap of 10 between the buttons stays.
TEST_F(MessageDialogsTest, ReplaceButtonCaptionMovesTheRowByHalfTheGrowth)
{
    TForm form;
    form.SetClientSize(400, 100);
    auto *a = new TButton(&form);
    a->SetParent(&form);
    a->SetCaption(QStringLiteral("OK"));
    a->ModalResult = mrOk;
    a->SetBounds(100, 50, 80, 25);
    auto *b = new TButton(&form);
    b->SetParent(&form);
    b->SetCaption(QStringLiteral("Отмена"));
    b->ModalResult = mrCancel;
    b->SetBounds(190, 50, 80, 25);
    auto *box = new TCheckBox(&form);
    box->SetParent(&form);
    box->SetBounds(100, 20, 120, 20);
    const QString longer = QStringLiteral("Отменить всё");
    const Integer delta = TextWidthDifference(QStringLiteral("Отмена"), longer, &b->Font());
    // With no growth the position checks below would pass even if nothing moved.
    ASSERT_GT(delta, 0);
    // Rounds an odd growth up: a delta of 7 moves the row by 4, a delta of 6 by 3.
    const Integer h = (delta + 1) / 2;
    ReplaceButtonCaption(&form, mrCancel, longer);
    EXPECT_EQ(b->Caption(), longer);
    EXPECT_EQ(b->Width(), 80 + delta);
    EXPECT_EQ(b->Left(), 190 - h);
    EXPECT_EQ(a->Left(), 100 - h);
    // The check box has no part in the answer, yet it must move with the row to stay aligned with
    // the first button.
    EXPECT_EQ(box->Left(), 100 - h);

    // Nothing for an empty caption, a missing result or no form.
    ReplaceButtonCaption(&form, mrCancel, QString());
    ReplaceButtonCaption(&form, mrYes, QStringLiteral("Да"));
    ReplaceButtonCaption(nullptr, mrOk, QStringLiteral("Да"));
    // Still shifted once: a second shift by any of the three calls would show here.
    EXPECT_EQ(a->Left(), 100 - h);
    EXPECT_EQ(a->Caption(), QStringLiteral("OK"));
}

// The text is passed in as the starting value and written back only on OK. The three dialogs cover
// a click on OK, a click on Cancel and Enter in the edit.
TEST_F(MessageDialogsTest, InputQueryExTakesAtMost255CharactersAndCancelKeepsTheText)
{
    QString text = QStringLiteral("старое");
    WhenDialog([](TCustomForm *aForm) {
        EXPECT_EQ(aForm->Caption(), QStringLiteral("Переименовать"));
        auto *edit = dynamic_cast<TFSEdit *>(MsgTestChild(aForm, QStringLiteral("Edit")));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->SelText(), QStringLiteral("старое")); // all selected: typing replaces it
        EXPECT_EQ(MsgTestChild(aForm, QStringLiteral("OKButton"))->Caption(), QStringLiteral("ОК"));
        EXPECT_EQ(MsgTestChild(aForm, QStringLiteral("CancelButton"))->Caption(), QStringLiteral("Отмена"));
        // Typing 300 characters over the selected text must leave exactly 255; had the old word
        // stayed, the result would not be made of the letter a alone.
        QTest::keyClicks(edit->Widget(), QString(300, QLatin1Char('a')));
        ClickControl(MsgTestChild(aForm, QStringLiteral("OKButton")));
    });
    EXPECT_TRUE(InputQueryEx(nullptr, QStringLiteral("Переименовать"), QStringLiteral("Новое имя:"), text));
    EXPECT_EQ(text, QString(255, QLatin1Char('a')));

    // The first dialog has overwritten text, so the old value is put back before Cancel is tried.
    text = QStringLiteral("старое");
    WhenDialog([](TCustomForm *aForm) {
        QTest::keyClicks(MsgTestChild(aForm, QStringLiteral("Edit"))->Widget(), QStringLiteral("novoe"));
        ClickControl(MsgTestChild(aForm, QStringLiteral("CancelButton")));
    });
    EXPECT_FALSE(InputQueryEx(nullptr, QStringLiteral("Переименовать"), QStringLiteral("Новое имя:"), text));
    EXPECT_EQ(text, QStringLiteral("старое"));

    // Enter in the edit answers OK.
    WhenDialog([](TCustomForm *aForm) {
        QWidget *edit = MsgTestChild(aForm, QStringLiteral("Edit"))->Widget();
        QTest::keyClicks(edit, QStringLiteral("name"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_TRUE(InputQueryEx(nullptr, QStringLiteral("Переименовать"), QStringLiteral("Новое имя:"), text));
    // The old word was selected again when the dialog opened, so only the typed name is left.
    EXPECT_EQ(text, QStringLiteral("name"));
}

TEST_F(MessageDialogsTest, InputQueryMemoLimitsOnlyWhenAskedAndFitsTheOwner)
{
    // A limit of 0 means no limit. With 10 the memo is full after ten letters, so the rest of
    // them, the line break and the final c are all refused.
    for (Integer limit : {0, 10}) {
        QString text;
        WhenDialog([](TCustomForm *aForm) {
            QWidget *memo = MsgTestChild(aForm, QStringLiteral("Memo"))->Widget();
            QTest::keyClicks(memo, QString(300, QLatin1Char('b')));
            QTest::keyClick(memo, Qt::Key_Return); // a new line, not OK
            QTest::keyClicks(memo, QStringLiteral("c"));
            ClickControl(MsgTestChild(aForm, QStringLiteral("OKButton")));
        });
        EXPECT_TRUE(InputQueryMemo(nullptr, QStringLiteral("Заметка"), QStringLiteral("Текст:"), QStringLiteral("подсказка"),
                                   text, limit, false));
        if (limit == 0)
            EXPECT_EQ(text, QString(300, QLatin1Char('b')) + QStringLiteral("\nc"));
        else
            EXPECT_EQ(text, QString(10, QLatin1Char('b')));
    }

    // Fit to the owner: as wide as the owner's client area; the memo keeps its hint.
    TForm owner;
    owner.SetBounds(100, 100, 900, 400);
    Integer width = 0;
    QString hint;
    WhenDialog([&](TCustomForm *aForm) {
        // Width and hint are read inside the callback, while the dialog and its memo still exist.
        width = aForm->ClientWidth();
        hint = MsgTestChild(aForm, QStringLiteral("Memo"))->Hint;
        ClickControl(MsgTestChild(aForm, QStringLiteral("CancelButton")));
    });
    QString text = QStringLiteral("x");
    EXPECT_FALSE(InputQueryMemo(&owner, QStringLiteral("Заметка"), QStringLiteral("Текст:"), QStringLiteral("подсказка"),
                                text, 0, true));
    // Cancel leaves the caller's text alone here as in InputQueryEx.
    EXPECT_EQ(text, QStringLiteral("x"));
    EXPECT_EQ(hint, QStringLiteral("подсказка"));
    EXPECT_NEAR(width, owner.ClientWidth(), 8);
}

TEST_F(MessageDialogsTest, TheIconStandsBesideTheMiddleOfAShortTextAndTheRowIsCentred)
{
    for (Integer ppi : {96, 144}) {
        // Takes the place of the fixture's monitor for one turn of the loop, so the form is built
        // at the density under test.
        TScopedScreen screen({MakeMonitor(0, Rect(0, 0, 1600, 1000), ppi, true)}, ppi);
        std::unique_ptr<TMessageForm> f(CreateMessageForm(nullptr, QStringLiteral("Файл сохранён."), mtInformation, mbOKCancel));
        EXPECT_EQ(f->CurrentPPI(), ppi);
        // Shown without a modal loop, since the test wants a picture of the form and not an
        // answer; it is hidden again at the end of the turn.
        f->Show();
        const QImage img = RenderWidget(f->Widget());
        const TColor bg = ColorToRGB(clBtnFace);
        // The positions are measured on the drawn pixels that differ from the background, because
        // the bounds of a control may include empty space around its picture or text.
        const TRect icon = InkBounds(img, bg, f->IconControl()->BoundsRect());
        const TRect text = InkBounds(img, bg, f->Message()->BoundsRect());
        ASSERT_FALSE(icon.IsEmpty());
        ASSERT_FALSE(text.IsEmpty());
        // 32 pixels at 96 ppi become 48 at 144; the distances below are scaled the same way.
        EXPECT_NEAR(icon.Width(), MulDiv(32, ppi, 96), 2);
        // One line of text, centred on the icon's height.
        EXPECT_NEAR((icon.Top + icon.Bottom) / 2, (text.Top + text.Bottom) / 2, MulDiv(3, ppi, 96));
        EXPECT_GE(text.Left, icon.Right + MulDiv(8, ppi, 96));
        // From the top of the first button to the bottom of the picture, the buttons are what is
        // drawn; equal empty space left and right then means a centred row.
        const TRect row = InkBounds(img, bg, Rect(0, f->Buttons().front()->Top(), img.width(), img.height()));
        EXPECT_NEAR(row.Left, img.width() - row.Right, 2);
        f->SetVisible(false);
    }
}

TEST_F(MessageDialogsTest, ALongTextWrapsWithinTheDialog)
{
    const QString words = QStringLiteral("Соединение с сервером потеряно. Сообщения будут отправлены, когда соединение "
                                         "восстановится, а пока их можно читать и писать как обычно.");
    std::unique_ptr<TMessageForm> f(CreateMessageForm(nullptr, words, mtWarning, mbOKOnly));
    // The width is capped, so a long text has to grow downwards: more than two line heights means
    // that it broke into at least three lines.
    EXPECT_LE(f->Message()->Width(), MessageFormLooks().TextMaxWidth);
    EXPECT_GT(f->Message()->Height(), 2 * f->Message()->Canvas().TextHeight(QStringLiteral("Ag")));
    EXPECT_LE(f->Message()->Left() + f->Message()->Width(), f->ClientWidth() - MessageFormLooks().Margin);
    // The buttons must make way for the taller text and not be covered by it.
    EXPECT_LE(f->Message()->Top() + f->Message()->Height(), f->Buttons().front()->Top());
}


TEST_F(MessageDialogsTest, WarningsAndExceptionsShowOverTheControlsForm)
{
    TForm owner;
    owner.SetBounds(200, 150, 800, 600);
    auto *edit = new TEdit(&owner);
    edit->SetParent(&owner);
    struct TSeen
    {
        TMsgDlgType Kind = mtCustom;
        QString Text;
        TPoint Middle;
    } seen;
    // One callback serves both dialogs. It stores kind, text and middle point before the click,
    // because the click ends the dialog.
    const auto answer = [&seen](TCustomForm *aForm) {
        auto *f = dynamic_cast<TMessageForm *>(aForm);
        seen = {f->Kind(), f->Message()->Caption(), Point(f->Left() + f->Width() / 2, f->Top() + f->Height() / 2)};
        ClickControl(f->FindButton(mrOk));
    };
    WhenDialog(answer);
    // Only the edit is passed, so the dialog has to find the form behind it to know where to
    // stand.
    ShowWarningMessage(edit, QStringLiteral("Локальные файлы могут быть недоступны с другого компьютера"));
    EXPECT_EQ(seen.Kind, mtWarning);
    EXPECT_EQ(seen.Text, QStringLiteral("Локальные файлы могут быть недоступны с другого компьютера"));
    // The middle of the owner: 200 + 800 / 2 = 600 across and 150 + 600 / 2 = 450 down, with 1
    // allowed for rounding.
    EXPECT_NEAR(seen.Middle.X, 600, 1);
    EXPECT_NEAR(seen.Middle.Y, 450, 1);

    // Armed again for the second dialog, as it was for the first.
    WhenDialog(answer);
    const std::exception_ptr error = std::make_exception_ptr(Exception(QStringLiteral("disk full")));
    // The dialog shows the message given by the caller, not the exception's own text "disk full".
    EXPECT_EQ(ShowExceptionMessage(QStringLiteral("Save"), error, nullptr, edit, QStringLiteral("Не удалось сохранить")), mrOk);
    EXPECT_EQ(seen.Kind, mtError);
    EXPECT_EQ(seen.Text, QStringLiteral("Не удалось сохранить"));
}

TEST_F(MessageDialogsTest, TheEndOfTheRunClosesAnOpenDialogWithCancel)
{
    // An application of its own, so that the end stays within this test.
    kyttest::TScopedServices<TWindowServices, TControlsServices> own;
    TScopedScreen screen({MakeMonitor(0, Rect(0, 0, 1600, 1000), 96, true)});
    // No button is pressed: the end of the application alone must bring the modal call back. It
    // answers mrCancel even though mbYesNo offers no such button.
    WhenDialog([](TCustomForm *) { Application().Terminate(); });
    EXPECT_EQ(ShowMessageDlgEx(nullptr, QStringLiteral("Открыт"), mtConfirmation, mbYesNo, false, true), mrCancel);
    // The run goes on for the other tests: one turn of the main loop takes the end back.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    // Returns because the zero timer queued above calls exit as soon as the loop runs.
    QCoreApplication::exec();
}

TEST_F(MessageDialogsTest, AWarningKeptInFrontOfItsOwnerComesBackWhenTheOwnerMovesOrActivates)
{
    TForm owner;
    owner.SetBounds(100, 100, 600, 400);
    owner.Show();
    // The keeper belongs to owner and shows a warning that is not modal, so the test goes on
    // beside the open dialog and can move and activate the owner.
    auto *keeper = new TTaskModalFormControl(&owner);
    keeper->ShowWarning(QStringLiteral("Задача изменена другим пользователем"));
    TCustomForm *dialog = keeper->DialogForm();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(keeper->Active());
    EXPECT_TRUE(dialog->Visible());
    EXPECT_FALSE(dialog->Modal()); // the rest of the program goes on
    EXPECT_EQ(dialog->Left(), 100 + (600 - dialog->Width()) / 2);

    // Taken as a starting point, since showing the warning may already have counted; only the
    // growth after the move matters.
    const Integer fronts = keeper->FrontCount();
    owner.SetBounds(150, 120, 600, 400);
    // The reaction may come through the event loop, so the test waits for it instead of checking
    // at once.
    EXPECT_TRUE(WaitUntil([&] { return keeper->FrontCount() > fronts; }));
    owner.Widget()->activateWindow();
    EXPECT_TRUE(WaitUntil([&] { return keeper->FlashCount() > 0; }));

    // OK closes the warning, frees it and lets the owner go.
    bool gone = false;
    // Counted before the click, while the warning is still among the screen's forms.
    const int before = Screen().FormCount();
    ClickControl(dynamic_cast<TMessageForm *>(dialog)->Buttons().front());
    // The keeper lets go of the dialog at once, but the form itself may be freed later, so its
    // absence from the screen is waited for below.
    EXPECT_EQ(keeper->DialogForm(), nullptr);
    EXPECT_FALSE(keeper->Active());
    EXPECT_TRUE(WaitUntil([&] { gone = Screen().FormCount() == before - 1; return gone; }));
    const Integer fronts2 = keeper->FrontCount();
    owner.SetBounds(200, 120, 600, 400);
    // Handles what the move has queued, so that a late reaction would be counted before the
    // comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(keeper->FrontCount(), fronts2);

    // Freeing itself once its warning closes.
    const int components = owner.ComponentCount();
    keeper->SetAutoFreeWhenDlgClose(true);
    keeper->ShowWarning(QStringLiteral("Ещё раз"));
    // From here on the keeper may free itself at any turn of the event loop, so the test no longer
    // touches it and watches the owner's component count instead.
    keeper->CloseDialog();
    EXPECT_TRUE(WaitUntil([&] { return owner.ComponentCount() == components - 1; }));
}
