// Complaints: the types, the text and the form's exact bytes; the post against the test
// server's complaint service (token, 2xx only, the token kept out of the log); the complaint
// window driven by real clicks and keys; the black list's window without a list.
#include "ZUD/Shell/FormBlackList.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTCheckBox.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Shell/Data/LogUpload.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "platform/CodePage1251.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Memo.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"
#include "tests/ZUD/Shell/Data/ShellTestUtil.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"
#include "tools/testserver/TestServer.h"
#include "tools/testserver/TestSignIn.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A setting is parsed into name and value pairs, a name typed by the user is turned back into its
// value, and bare entries are wrapped into the document that the parser expects.
TEST(ComplaintTypes, TheSettingGivesTheTypesAndAnEmptyOneTheSevenBuiltIn)
{
    struct TCase
    {
        QString Setting;
        QStringList Values;
    };
    // A setting of blanks counts as empty. In the last case entries with a blank name or an empty
    // value are dropped and the others trimmed, so four entries leave "ads" and "threat".
    const TCase cases[] = {
        {QString(), {"spam", "abuse", "inappropriate", "fraud", "obscene", "drugs", "other"}},
        {QStringLiteral("  \n "), {"spam", "abuse", "inappropriate", "fraud", "obscene", "drugs", "other"}},
        {QStringLiteral("<complaint_types><complaint name=\"Реклама\" value=\"ads\"/><complaint name=\" \" value=\"x\"/>"
                        "<complaint name=\"Пусто\" value=\"\"/><complaint name=\" Угрозы \" value=\" threat \"/></complaint_types>"),
         {"ads", "threat"}},
    };
    for (const TCase &c : cases) {
        QStringList values;
        for (const TComplaintType &t : ParseComplaintTypes(c.Setting))
            values << t.Value;
        EXPECT_EQ(values, c.Values) << c.Setting.toStdString();
    }
    // Index 5 is the sixth type, "drugs". QList's value() returns a default entry when the list is
    // too short, so a missing type fails the comparison without a crash.
    EXPECT_EQ(DefaultComplaintTypes().value(5).Name, QStringLiteral("Торговля запрещёнными товарами УК РФ"));
    const auto types = ParseComplaintTypes(QString());
    // The name is matched without regard to case, so lower-case input still finds "fraud".
    EXPECT_EQ(ChosenComplaintValue(types, QStringLiteral("мошеничество")), QStringLiteral("fraud"));
    EXPECT_EQ(ChosenComplaintValue(types, QString()), QString());
    // The whole name has to match: one extra character after "Спам" gives no value, which the
    // window treats as no type chosen.
    EXPECT_EQ(ChosenComplaintValue(types, QStringLiteral("Спам!")), QString());
    EXPECT_EQ(WrapComplaintTypes(QStringLiteral("<complaint name=\"a\" value=\"b\"/>")),
              QStringLiteral("<complaint_types><complaint name=\"a\" value=\"b\"/></complaint_types>"));
    // A blank setting stays empty and is not wrapped, so parsing it still leads to the built-in
    // types.
    EXPECT_EQ(WrapComplaintTypes(QStringLiteral(" ")), QString());
}

TEST(ComplaintForm, TheTextCutsTheLastMessageAndTheBodyIsExactWindows1251)
{
    // Longer than the limit on purpose: of these 500 characters the complaint keeps the first 300.
    const QString last(500, QLatin1Char('x'));
    EXPECT_EQ(ComplaintText(QStringLiteral("Текст"), true, last),
              QStringLiteral("Текст\r\nПоследнее сообщение:\r\n") + QString(300, QLatin1Char('x')));
    EXPECT_EQ(ComplaintText(QStringLiteral("Текст"), false, last), QStringLiteral("Текст"));
    // With no last message the heading is left out too, even though the flag is on.
    EXPECT_EQ(ComplaintText(QStringLiteral("Текст"), true, QString()), QStringLiteral("Текст"));

    // Single-digit parts show the padding. The boundary is "Darvo", the first 16 characters of the
    // id, then month, day and two-digit year 030726, time 090504 and milliseconds 012.
    const QDateTime when(QDate(2026, 3, 7), QTime(9, 5, 4, 12));
    EXPECT_EQ(ComplaintBoundary(QStringLiteral("0123456789abcdef0123456789abcdef"), when),
              QStringLiteral("Darvo0123456789abcdef030726090504012"));

    // The caller passes four values: sender, subject, type and text. The fixed subject_type field,
    // "ms_user", is put in by ComplaintBody between the second and the third.
    const QByteArray body = ComplaintBody(QStringLiteral("Darvo1"), {QStringLiteral("1001"), QStringLiteral("1002"),
                                                                      QStringLiteral("spam"), QStringLiteral("Спам 😀")});
    // Compared byte for byte, line ends included. An extra CRLF stands between one field and the
    // next boundary, but not before the closing one, and nothing follows the final two dashes. The
    // emoji has no Windows-1251 code and becomes a single "?", although it takes two UTF-16 units.
    const QByteArray expected = QByteArray("--Darvo1\r\n"
                                           "Content-Disposition: form-data; name=\"sender_id\"\r\n\r\n1001\r\n"
                                           "\r\n--Darvo1\r\nContent-Disposition: form-data; name=\"subject_id\"\r\n\r\n1002\r\n"
                                           "\r\n--Darvo1\r\nContent-Disposition: form-data; name=\"subject_type\"\r\n\r\nms_user\r\n"
                                           "\r\n--Darvo1\r\nContent-Disposition: form-data; name=\"complain_type\"\r\n\r\nspam\r\n"
                                           "\r\n--Darvo1\r\nContent-Disposition: form-data; name=\"complain_text\"\r\n\r\n") +
                                QByteArray("\xD1\xEF\xE0\xEC ?\r\n--Darvo1--");
    EXPECT_EQ(body, expected);
    EXPECT_EQ(ComplaintAnswerSummary(QStringLiteral("  ")), QStringLiteral("\"empty\""));
    // The answer is trimmed, then cut to 10 characters; the total counts the trimmed text, 13
    // here, not the 15 that came in.
    EXPECT_EQ(ComplaintAnswerSummary(QStringLiteral(" 0123456789abc ")), QStringLiteral("\"0123456789\"|total=13"));
}

using TComplaintServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices,
                                                     TSessionServices, TCatalogServices, TShellServices>;

// Runs the complaint code against a local HTTPS service with its own data folder and log. SetUp
// starts the service and makes the client accept its certificate; TearDown closes windows first
// and then undoes these process-wide settings.
class FormComplaintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        const QString data = FDir.filePath(QStringLiteral("data/"));
        ASSERT_TRUE(QDir().mkpath(data));
        SetCommandLineParams({QStringLiteral("-DBPATH=") + data});
        FServices = std::make_unique<TComplaintServices>();
        FLog = std::make_unique<shelltest::TLogFile>();
        // Port 0 lets the system pick a free port, so Url must ask the service for the real one
        // after this call.
        ASSERT_TRUE(FService.Start(0));
        // The service is given the same token that the client adds to its requests, so both sides
        // agree without the test spelling it out.
        FService.SetLogUploadToken(LogUploadToken());
        SetWinHTTPTrustedCertificates(FService.CertificatePem());
    }
    void TearDown() override
    {
        // A window can outlive its test, for instance after a refused complaint or a failed
        // assertion. It is released and waited for while the services it may use still exist.
        for (Integer id : {1002, 1003})
            if (TComplaintForm *f = FindComplaintForm(id)) {
                QPointer<QWidget> w = f->Widget();
                f->Release();
                kyttest::WaitUntil([&] { return w.isNull(); });
            }
        // The accepted certificate is a setting of the whole process, so it is cleared here and
        // does not carry over to later tests.
        SetWinHTTPTrustedCertificates({});
        FService.Stop();
        DoneKYTHandler();
        FLog.reset();
        FServices.reset();
        FreeResourceImages();
        SetCommandLineParams(QStringList());
    }
    // aQuery is added as it is and must bring its own question mark.
    QString Url(const QString &aQuery = QString()) const
    {
        return QStringLiteral("https://127.0.0.1:%1/complain/").arg(FService.Port()) + aQuery;
    }
    // Opens the window for user 1002. The empty setting gives it the built-in types, and the last
    // argument is the last message that the complaint may quote.
    TComplaintForm *Open(const QString &aUrl)
    {
        TComplaintForm *f = ShowComplaintForm(1002, aUrl, QString(), QStringLiteral("Сегодня : Привет"));
        f->GoOnTop();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f->Widget()));
        return f;
    }
    // The message of a modal dialog, then a click on its button of aResult.
    static QString Answer(QWidget *aDialog, TModalResult aResult)
    {
        for (TCustomForm *f : Screen().Forms())
            if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == aDialog) {
                // The text is read before the click, because the click may close and free the
                // form.
                const QString text = m->Message()->Caption();
                // If no button has this result the dialog stays open, and the caller's wait for it
                // to close fails.
                if (TWTButton *b = m->FindButton(aResult))
                    QTest::mouseClick(b->Widget(), Qt::LeftButton, Qt::NoModifier, b->Widget()->rect().center());
                return text;
            }
        // Returned for a modal window that is not a message form, so the failed comparison in the
        // test says what went wrong.
        return QStringLiteral("(no message form)");
    }
    // The text of the modal dialog that comes up next, closed by its OK button.
    void AnswerNextDialog(QString &aText)
    {
        // The text is written through the reference when the dialog appears, after this method has
        // returned, so the caller's string has to live until then.
        kyttest::WhenModal([&aText](QWidget *aDialog) { aText = Answer(aDialog, mrOk); });
    }

    QTemporaryDir FDir;
    std::unique_ptr<TComplaintServices> FServices;
    std::unique_ptr<shelltest::TLogFile> FLog;
    // Declared before FService, which is built with it: members are created in this order and
    // destroyed in reverse, so the table outlives the service.
    kyttest::TUserTable FUsers;
    kyttest::TTestSignInService FService{FUsers};
};

TEST_F(FormComplaintTest, TheTokenIsAddedOnceAndOnlyA2xxAnswerCountsAsSent)
{
    const QString token = LogUploadToken();
    struct TCase
    {
        QString Url;
        int Status;
        bool Sent;
        QString Query;
    };
    // The token is appended with "?" or "&" as the address needs, and a token that is already
    // there is not doubled. Status 500 and a blank address both have to come back as failures.
    const TCase cases[] = {
        {Url(), 200, true, QStringLiteral("token=") + token},
        {Url(QStringLiteral("?a=1")), 200, true, QStringLiteral("a=1&token=") + token},
        {Url(QStringLiteral("?token=") + token), 200, true, QStringLiteral("token=") + token},
        {Url(), 500, false, QString()},
        {QStringLiteral("  "), 200, false, QString()},
    };
    for (const TCase &c : cases) {
        FService.SetComplaintStatus(c.Status);
        // Counted per case, because the service keeps its total through the loop; only a complaint
        // reported as sent may raise it by one.
        const int before = FService.Complaints();
        QString error;
        const bool sent = SendComplaint(c.Url, {QStringLiteral("1001"), QStringLiteral("1002"), QStringLiteral("spam"),
                                                QStringLiteral("текст")},
                                        error);
        EXPECT_EQ(sent, c.Sent) << c.Url.toStdString() << " " << error.toStdString();
        EXPECT_EQ(FService.Complaints(), before + (c.Sent ? 1 : 0));
        // The error text and the result must agree: empty when sent, filled when not.
        EXPECT_EQ(error.isEmpty(), c.Sent);
        // After a failure LastComplaint would still describe an earlier case, so its query is
        // compared only when this one was sent.
        if (c.Sent)
            EXPECT_EQ(FService.LastComplaint().Query, c.Query);
    }
    // The last complaint that got through is the third case; its Cyrillic text must come back
    // unchanged from the Windows-1251 body.
    EXPECT_EQ(FService.LastComplaint().Fields.value(QStringLiteral("complain_text")), QStringLiteral("текст"));
    EXPECT_TRUE(FLog->Text().contains(QStringLiteral("SendComplaintToServer url=")));
    // The line above shows that the address is logged; this one shows that the token is not logged
    // with it.
    EXPECT_FALSE(FLog->Text().contains(token));
}

TEST_F(FormComplaintTest, WithoutATypeNothingIsPostedThenAChosenTypeSendsAndClosesTheWindow)
{
    TComplaintForm *f = Open(Url());
    QPointer<QWidget> w = f->Widget();
    EXPECT_EQ(f->Caption(), QStringLiteral("Пользователь с id 1002 - жалоба на пользователя"));
    EXPECT_EQ(f->ComplainCombo()->Items().Count(), 7);
    EXPECT_TRUE(f->AddLastMsgCheckBox()->Checked());
    // A second request for the same user must return the window already open, even though its last
    // message is different.
    EXPECT_EQ(ShowComplaintForm(1002, Url(), QString(), QString()), f);

    // No type: the error, the box focused, nothing posted and no black-list question.
    QString text;
    AnswerNextDialog(text);
    QTest::mouseClick(f->BtnSend()->Widget(), Qt::LeftButton);
    // The text alone is not enough: it is filled in before the button is clicked, so the test also
    // waits until the dialog is gone.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !text.isEmpty() && !QApplication::activeModalWidget(); }));
    EXPECT_TRUE(text.contains(kComplaintNoTypeText)) << text.toStdString();
    // Waited for, since the focus may return to the window a little after the dialog closes.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return QApplication::focusWidget() == f->ComplainCombo()->Widget(); }));
    EXPECT_EQ(FService.Complaints(), 0);
    EXPECT_TRUE(FLog->Text().contains(QStringLiteral("TComplaintForm.OnEvent user did not choose type or typed wrong one")));

    // The first type by the keyboard, a text; the question answered No, then the result.
    QTest::keyClick(f->ComplainCombo()->Widget(), Qt::Key_Down);
    // With nothing chosen, one press of Down selects the first entry. An ASSERT, because the rest
    // of the test needs a valid type.
    ASSERT_EQ(f->ChosenType(), QStringLiteral("spam"));
    f->ComplaintTextMemo()->SetFocus();
    QTest::keyClicks(f->ComplaintTextMemo()->Widget(), QStringLiteral("spam again"));
    QString question, result;
    // The second handler is armed only after the question has been answered. Armed together, both
    // could catch the first dialog and the result would stay open.
    kyttest::WhenModal([&](QWidget *aDialog) {
        question = Answer(aDialog, mrNo);
        AnswerNextDialog(result);
    });
    QTest::mouseClick(f->BtnSend()->Widget(), Qt::LeftButton);
    // A successful complaint closes the window by itself, so f must not be used after this point.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return w.isNull(); }));
    // The question's 40 characters stay one line within the 45 it is wrapped at.
    EXPECT_EQ(question, QStringLiteral("Добавить пользователя в \"черный список\"?"));
    EXPECT_TRUE(result.contains(kComplaintSentText)) << result.toStdString();
    ASSERT_EQ(FService.Complaints(), 1);
    const kyttest::TTestComplaint got = FService.LastComplaint();
    EXPECT_EQ(got.Fields.value(QStringLiteral("subject_id")), QStringLiteral("1002"));
    EXPECT_EQ(got.Fields.value(QStringLiteral("subject_type")), QStringLiteral("ms_user"));
    EXPECT_EQ(got.Fields.value(QStringLiteral("complain_type")), QStringLiteral("spam"));
    // The box for the last message was ticked from the start, so the typed text is followed by the
    // heading and the message, which is far below the 300 character limit and therefore whole.
    EXPECT_EQ(got.Fields.value(QStringLiteral("complain_text")),
              QStringLiteral("spam again\r\nПоследнее сообщение:\r\nСегодня : Привет"));
    EXPECT_EQ(FindComplaintForm(1002), nullptr);
}

// The window is not made narrower than its layout, and its text box scrolls a long text.
TEST_F(FormComplaintTest, TheWindowKeepsItsLayoutWidthAndTheTextScrolls)
{
    TComplaintForm *f = Open(Url());
    const Integer width = f->Width();
    const TControl *combo = f->ComplainCombo();
    const Integer comboRight = combo->Left() + combo->Width();
    ASSERT_GT(width, comboRight);
    // Resized through the Qt widget, as a user dragging the border would do, so the form has to
    // correct a width it did not set itself.
    f->Widget()->resize(width / 2, f->Height());
    EXPECT_TRUE(kyttest::WaitUntil([&] { return f->Widget()->width() == width; }));
    EXPECT_EQ(f->Widget()->width(), width);
    // Wider is allowed; the box reaches the right margin.
    f->Widget()->resize(width + 100, f->Height());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return f->Width() == width + 100; }));
    // The right edge moves by the full 100 pixels, so the margin between the box and the window's
    // edge stays the same.
    EXPECT_EQ(combo->Left() + combo->Width(), comboRight + 100);

    TMemo *memo = f->ComplaintTextMemo();
    ASSERT_TRUE(memo->VerticalScrollBar());
    ASSERT_TRUE(memo->HasVertScrollBar() && memo->VertScrollBar()->Widget()->isVisible());
    // The scroll bar takes its room from the text area, so the client width must be smaller than
    // the whole width.
    EXPECT_LT(memo->ClientWidth(), memo->Width());
    memo->SetFocus();
    // Forty lines are more than the box can show, which forces it to scroll to keep the caret in
    // view.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClicks(memo->Widget(), QStringLiteral("line"));
        QTest::keyClick(memo->Widget(), Qt::Key_Return);
    }
    EXPECT_GT(memo->TopRow(), 0);
    // The bar's value is counted in rows and must follow the text when typing scrolls it, not only
    // when the bar is dragged.
    EXPECT_EQ(memo->VertScrollBar()->Widget()->value(), memo->TopRow());
}

// The same path as a successful complaint up to the answer: the black list question still comes
// first, then the error.
TEST_F(FormComplaintTest, ARefusedComplaintShowsTheErrorAndKeepsTheWindow)
{
    FService.SetComplaintStatus(500);
    TComplaintForm *f = Open(Url());
    QTest::keyClick(f->ComplainCombo()->Widget(), Qt::Key_Down);
    QString question, result;
    kyttest::WhenModal([&](QWidget *aDialog) {
        question = Answer(aDialog, mrNo);
        AnswerNextDialog(result);
    });
    QTest::mouseClick(f->BtnSend()->Widget(), Qt::LeftButton);
    // The window stays open this time, so the wait is for the second dialog to be read and closed.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !result.isEmpty() && !QApplication::activeModalWidget(); }));
    EXPECT_TRUE(result.contains(kComplaintErrorPrefix)) << result.toStdString();
    EXPECT_EQ(FindComplaintForm(1002), f);
    EXPECT_TRUE(f->Visible());
    EXPECT_TRUE(FLog->Text().contains(QStringLiteral("TComplaintForm.OnEvent send complaint error = ")));
}

// On a screen of 144 PPI the black list's buttons grow with their window: the height of 19
// at 96 and their text both scaled by half again.
TEST_F(FormComplaintTest, TheBlackListButtonsTakeTheDensityOfTheirWindow)
{
    Integer heights[2] = {0, 0};
    Integer fonts[2] = {0, 0};
    const Integer ppis[2] = {96, 144};
    // The black list window needs these services as well as the fixture's. They are created
    // outside the loop so that they outlive the windows of both passes.
    kyttest::TScopedServices<TRichViewServices> richView;
    for (int i = 0; i < 2; ++i) {
        kyttest::TScopedScreen screen({kyttest::MakeMonitor(0, TRect(0, 0, 1920, 1080), ppis[i], true)}, ppis[i]);
        auto *f = new TBlackListForm();
        // The row is given directly, so the window can be built and measured without a loaded
        // black list.
        f->ShowRows({{1001, QStringLiteral("Иванов Иван Иванович")}});
        TWTSpeedButton *b = f->DeleteButton(1001);
        ASSERT_NE(b, nullptr);
        heights[i] = b->Height();
        // A font height may be negative, meaning character height without leading, so the sizes
        // are compared without the sign.
        fonts[i] = std::abs(b->Font().Height());
        EXPECT_GE(b->Width(), b->AdjustedWidth());
        QPointer<QWidget> w = f->Widget();
        f->Release();
        // The window has to be gone before the pass ends and its screen is taken away.
        kyttest::WaitUntil([&] { return w.isNull(); });
    }
    EXPECT_EQ(heights[0], 19);
    // 19 * 144 / 96 is 28.5, and MulDiv rounds it to 29 where plain integer division would give
    // 28.
    EXPECT_EQ(heights[1], MulDiv(19, 144, 96));
    // The text is compared with the size measured at 96, not with a fixed number, so the test does
    // not depend on the default font.
    EXPECT_EQ(fonts[1], MulDiv(fonts[0], 144, 96));
}

// With no list loaded, asking for the window must return null and leave nothing behind for the
// finder.
TEST_F(FormComplaintTest, WithoutABlackListThereIsNoWindow)
{
    EXPECT_FALSE(HasBlackList());
    EXPECT_EQ(ShowBlackListForm(), nullptr);
    EXPECT_EQ(FindBlackListForm(), nullptr);
}

} // namespace
