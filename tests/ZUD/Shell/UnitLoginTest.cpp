// The sign-in window against the test server's sign-in service over HTTPS, driven by real
// input offscreen.
#include "ZUD/Shell/UnitLogin.h"
#include "SDK/ui/ShellUtils.h"

#include "SDK/AppPaths.h"
#include "SDK/AppSystem.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/FSAltComboBox.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTCheckBox.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/RegContainer.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Shell/Data/LogUpload.h"
#include "ZUD/Shell/Data/SupportMail.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "platform/IniFile.h"
#include "platform/ui/GraphicControl.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowServices.h"
#include "tests/ZUD/Shell/Data/ShellTestUtil.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include "TestServer.h"
#include "TestSignIn.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Notes the log upload and the mailer the sign-in window asks for.
class TLogUploadLinks : public TSupportLinks
{
public:
    bool UploadSucceeds = false;
    // Kept in the order of the calls, so a test can tell that the mailer came after the upload.
    QStringList Calls;
    bool SendLogsToServer(const QString &aLogin, const QString &aSubject, QString &aError) override
    {
        Calls << QStringLiteral("upload ") + aLogin + QStringLiteral(" / ") + aSubject;
        // The error text is set on failure and emptied on success; the window is expected to show
        // it after its own prefix.
        aError = UploadSucceeds ? QString() : QStringLiteral("error post code=500 text=Internal Server Error");
        return UploadSucceeds;
    }
    void RunSupportMailer() override { Calls << QStringLiteral("mailer"); }
    // The rest of its features: not watched here.
    bool SendSupportMailIfAsked() override { return false; }
};

// The share of the rectangle's pixels that differ from the colour.
double ShareNotOf(const QImage &aImage, const TRect &aRect, TColor aColor)
{
    int differ = 0, all = 0;
    // Right and Bottom are outside the rectangle, and a pixel must match the colour exactly to
    // count as equal. An empty rectangle gives 0.0, which fails the tests' "greater than" checks
    // instead of dividing by zero.
    for (int y = aRect.Top; y < aRect.Bottom; ++y)
        for (int x = aRect.Left; x < aRect.Right; ++x, ++all)
            differ += kyttest::ColorAt(aImage, x, y) != aColor;
    return all ? double(differ) / all : 0.0;
}

using TLoginServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices,
                                                 TSessionServices, TCatalogServices, TShellServices>;

// Typed text goes in at the caret or replaces the selection, so a caller that wants a fresh value
// must select the old one first.
void LoginType(QWidget *aWidget, const QString &aText)
{
    for (QChar ch : aText) {
        QTest::sendKeyEvent(QTest::Press, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

class UnitLoginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.filePath(QStringLiteral("data/"));
        ASSERT_TRUE(QDir().mkpath(FData));
        // Set before the services and the log are created, so that whatever looks up the data
        // folder finds the temporary one.
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
        FServices = std::make_unique<TLoginServices>();
        FLog = std::make_unique<shelltest::TLogFile>();
        kyttest::TTestUser user;
        user.Id = 1001;
        user.Password = "demo1001";
        FUsers.Add(user);
        // Port 0 lets the system pick a free port. The host entry written to the settings further
        // down needs the real number, so it has to follow this call.
        ASSERT_TRUE(FService.Start(0));
        // The client has to be told to accept the test server's certificate, or the HTTPS
        // connection would be refused. The setting outlives the fixture, so TearDown empties it.
        SetWinHTTPTrustedCertificates(FService.CertificatePem());
        TIniFile(GetIniFileName())
            .WriteString(QStringLiteral("Connecting"), QStringLiteral("SignInHost"),
                         QStringLiteral("127.0.0.1:") + QString::number(FService.Port()));
        // This length is shared by all windows of the class. It is set here and again in TearDown
        // so that a test that shortens it does not affect the others.
        TFormLogin::SetWaitSecondMs(1000);
    }
    void TearDown() override
    {
        // The window goes first because it was opened on FReg, and FReg goes before the services.
        // The calls at the end put back process-wide settings that individual tests change.
        FreeFormLogin();
        SetWinHTTPTrustedCertificates({});
        FReg.reset();
        DoneKYTHandler();
        FLog.reset();
        FServices.reset();
        FreeResourceImages();
        SetCommandLineParams(QStringList());
        TFormLogin::SetWaitSecondMs(1000);
        TFormLogin::SetBackgroundPictureName(QStringLiteral("JPG_LOGIN"));
    }
    TFormLogin *Open()
    {
        // Opens the window through the program's own entry point, so with a saved account that can
        // sign in by itself there would be no window and this would report a failure.
        ShowLoginOrAutoLogin(FReg.get());
        TFormLogin *f = FormLogin();
        // A function that returns a value cannot use the ASSERT macros, so callers check the
        // result again before using it.
        EXPECT_NE(f, nullptr);
        if (f) {
            // A fixed font keeps the layout independent of the fonts installed on the machine.
            kyttest::UseTestFont(f->Font(), -13);
            EXPECT_TRUE(QTest::qWaitForWindowExposed(f->Widget()));
        }
        return f;
    }
    void EnterAndSend(TFormLogin *aForm, const QString &aLogin, const QString &aPassword)
    {
        // An empty login means leaving the field as it is, which lets a test use the saved login
        // that the window filled in.
        if (!aLogin.isEmpty()) {
            QTest::mouseClick(aForm->cbLogin->EditControl()->Widget(), Qt::LeftButton);
            // Selects the old login so that the typed one replaces it. The password field gets no
            // such step and is expected to be empty.
            QTest::keyClick(aForm->cbLogin->EditControl()->Widget(), Qt::Key_A, Qt::ControlModifier);
            LoginType(aForm->cbLogin->EditControl()->Widget(), aLogin);
        }
        QTest::mouseClick(aForm->ePasswd->Widget(), Qt::LeftButton);
        LoginType(aForm->ePasswd->Widget(), aPassword);
        QTest::mouseClick(aForm->BOk->Widget(), Qt::LeftButton);
    }
    QString LogText() const { return FLog->Text(); }

    QTemporaryDir FDir;
    QString FData;
    std::unique_ptr<TLoginServices> FServices;
    std::unique_ptr<shelltest::TLogFile> FLog;
    kyttest::TUserTable FUsers;
    // Holds on to the user table, which therefore has to be declared before it and destroyed after
    // it.
    kyttest::TTestSignInService FService{FUsers};
    std::unique_ptr<TRegContainer> FReg = std::make_unique<TRegContainer>(nullptr, QString());
};

TEST_F(UnitLoginTest, ThePasswordTypedSignsInSavesTheAccountAndClosesTheWindow)
{
    TFormLogin *f = Open();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->Caption().startsWith(QStringLiteral("Вход в Ombrelia (v.")));
    EXPECT_EQ(f->BOk->Caption(), QStringLiteral("Вход"));
    EXPECT_EQ(f->bCancel->Caption(), QStringLiteral("Выход"));
    EXPECT_FALSE(f->LReg->Visible()); // no registration page is known
    EnterAndSend(f, QStringLiteral("1001"), QStringLiteral("demo1001"));
    // The reply arrives while events are being handled, so the trader is waited for, with a limit
    // of 15 seconds.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FReg->ActiveTrader() != nullptr; }, 15000));
    EXPECT_EQ(FReg->ActiveTraderID(), 1001);
    EXPECT_EQ(FReg->ActiveTrader()->Login(), QStringLiteral("1001"));
    // The session proves the server password, made from the kept key on this machine.
    EXPECT_EQ(GetKYTPWD(QString(), FReg->ActiveTrader()->S()).left(8), QByteArray("demo1001"));
    // The window may close later than the trader becomes active, hence a wait of its own.
    EXPECT_TRUE(kyttest::WaitUntil([] { return FormLogin() == nullptr; }));
    QString login;
    QByteArray key;
    Integer id = 0;
    bool save = false;
    LoadSavedAccount(login, key, id, save);
    EXPECT_EQ(login, QStringLiteral("1001"));
    EXPECT_EQ(id, 1001);
    // The account is saved with the same key the session holds, not with the password typed.
    EXPECT_EQ(key, FReg->ActiveTrader()->S());
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("SetActiveTrader")));
    EXPECT_TRUE(log.contains(QStringLiteral("pass=***")));
    EXPECT_FALSE(log.contains(QStringLiteral("demo1001")));
    // The password must not appear as hexadecimal digits either: demo1001 would be
    // 64656D6F31303031.
    EXPECT_FALSE(log.contains(QString::fromLatin1(QByteArray("demo1001").toHex().toUpper())));
}

TEST_F(UnitLoginTest, AWrongPasswordIsShownAndTheWindowStaysEditable)
{
    // Once a registration address is known, the registration link becomes visible. It has to be in
    // the settings before the window opens.
    TIniFile(GetCommonConnectIniPath())
        .WriteString(QStringLiteral("Connecting"), QStringLiteral("RegUrl"), QStringLiteral("https://reg.example.ru/"));
    // Without a key and with saving off, the account supplies the login but cannot sign in by
    // itself, so the window still opens.
    SaveAccount(QStringLiteral("1001"), QByteArray(), 0, false);
    TFormLogin *f = Open();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->cbLogin->Text(), QStringLiteral("1001")); // the saved login comes back
    EXPECT_FALSE(f->SavePwdBox()->Checked());                  // and the box as saved
    EXPECT_TRUE(f->LReg->Visible());
    EnterAndSend(f, QString(), QStringLiteral("wrong"));
    // Checked straight after the click, before the wait below lets the reply in: the window blocks
    // input as soon as it starts connecting.
    EXPECT_TRUE(f->Connecting());
    EXPECT_FALSE(f->ePasswd->Enabled());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !f->ShownMessage().isEmpty(); }, 15000));
    EXPECT_EQ(f->ShownMessage(), QStringLiteral("Неверно указан пользователь или его пароль"));
    EXPECT_FALSE(f->Connecting());
    EXPECT_TRUE(f->ePasswd->Enabled());
    EXPECT_TRUE(f->BOk->Enabled());
    EXPECT_EQ(FReg->ActiveTrader(), nullptr);
    TWTButton *ok = f->MessageForm()->FindButton(mrOk);
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok->Widget(), Qt::LeftButton);
    EXPECT_TRUE(f->ShownMessage().isEmpty());
    // Back in the password field, its text selected: typing replaces it.
    EXPECT_TRUE(kyttest::WaitUntil([&] { return f->ePasswd->Focused(); }));
    EXPECT_EQ(f->ePasswd->SelText(), QStringLiteral("wrong"));
    // The log line joins the text shown to the user with the reason given by the server, separated
    // by a semicolon.
    EXPECT_TRUE(LogText().contains(QStringLiteral("Неверно указан пользователь или его пароль;wrong user or pwd authurl = ")));
}

TEST_F(UnitLoginTest, APickedCommunitySendsItsOwnCode)
{
    // The server answers with two communities and names the first as the main one, so the list is
    // expected to open on index 0.
    FService.SetScriptedReply(QStringLiteral("1001"), "<status>WRONG_ORG</status><group_count>2</group_count>"
                                                      "<group_0>288000000001;Первое</group_0><group_1>288000000002;Второе</group_1>"
                                                      "<main_group>288000000001</main_group>");
    TFormLogin *f = Open();
    ASSERT_NE(f, nullptr);
    EnterAndSend(f, QStringLiteral("1001"), QStringLiteral("demo1001"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return f->FChooseOrgCombo->Visible(); }, 15000));
    EXPECT_FALSE(f->cbLogin->Visible());
    EXPECT_FALSE(f->ePasswd->Visible());
    EXPECT_EQ(f->FChooseOrgLabel->Caption(), QStringLiteral("Выберите сообщество для работы"));
    EXPECT_EQ(f->FChooseOrgLabel->Font().Color(), clRed);
    ASSERT_EQ(f->FChooseOrgCombo->Items().Count(), 2);
    EXPECT_EQ(f->FChooseOrgCombo->ItemIndex(), 0);
    // An empty reply ends the scripted answer, so the next attempt is judged by the user table.
    // This must come before the second click on the button, or the server would offer the choice
    // again.
    FService.SetScriptedReply(QStringLiteral("1001"), QByteArray());
    QTest::keyClick(f->FChooseOrgCombo->Widget(), Qt::Key_Down);
    EXPECT_EQ(f->FChooseOrgCombo->ItemIndex(), 1);
    QTest::mouseClick(f->BOk->Widget(), Qt::LeftButton);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FReg->ActiveTrader() != nullptr; }, 15000));
    // The ampersands on both sides make sure the whole value matches: moving down from index 0 to
    // 1 must send the second code and nothing longer.
    EXPECT_TRUE(FService.LastQuery().contains(QStringLiteral("&zariraz=288000000002&")));
    EXPECT_EQ(OneOrgElementID(), 2);
    EXPECT_TRUE(LogText().contains(QStringLiteral("darvo_one_elm_id => 2")));
}

TEST_F(UnitLoginTest, AWaitKeepsTheButtonsDisabledWhileTheWindowAnswers)
{
    // A "second" of waiting now lasts 200 ms, so the three asked for by the server take about 0.6
    // seconds.
    TFormLogin::SetWaitSecondMs(200);
    FService.SetWait(QStringLiteral("1001"), 3);
    TFormLogin *f = Open();
    ASSERT_NE(f, nullptr);
    EnterAndSend(f, QStringLiteral("1001"), QStringLiteral("demo1001"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return f->Waiting(); }, 15000));
    EXPECT_FALSE(f->BOk->Enabled());
    EXPECT_FALSE(f->bCancel->Enabled());
    EXPECT_EQ(FReg->ActiveTrader(), nullptr);
    // The window keeps answering: Esc does nothing while Cancel is disabled.
    QTest::keyClick(f->Widget(), Qt::Key_Escape);
    EXPECT_EQ(FormLogin(), f);
    // Nothing is clicked after the wait, so the window has to carry on with the sign-in by itself.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FReg->ActiveTrader() != nullptr; }, 15000));
    // One line is logged per second waited, so three seconds give three lines whatever length a
    // second was set to.
    EXPECT_EQ(LogText().count(QStringLiteral("waiting....")), 3);
    EXPECT_TRUE(LogText().contains(QStringLiteral("wait for server 3 sec")));
}

TEST_F(UnitLoginTest, ASavedAccountSignsInWithoutAWindowUnlessTheUserChangeModeIsOn)
{
    // The key is made in the form in which accounts are kept, and the last argument allows signing
    // in with it. Both are needed to get past the window.
    SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true);
    // Called directly because Open expects a window. The trader is already active when the call
    // returns, so no wait follows.
    ShowLoginOrAutoLogin(FReg.get());
    EXPECT_EQ(FormLogin(), nullptr);
    EXPECT_EQ(FReg->ActiveTraderID(), 1001);

    // Signs the first trader out, so that the second half can tell whether a new sign-in took
    // place.
    FReg->SetActiveTrader(nullptr, false);
    // The new list replaces the old one completely, so the data folder has to be given again or
    // the saved account would not be found there.
    SetCommandLineParams({QStringLiteral("usrchg"), QStringLiteral("-DBPATH=") + FData});
    TFormLogin *f = Open();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FReg->ActiveTrader(), nullptr);
    EXPECT_EQ(f->cbLogin->Text(), QStringLiteral("1001"));
    EXPECT_TRUE(f->ePasswd->EmptyText().isEmpty());
    EXPECT_TRUE(f->cbLogin->Focused() || f->cbLogin->EditControl()->Focused());
    // A second entry brings the same window to the front.
    ShowLoginOrAutoLogin(FReg.get());
    // The same pointer shows that the open window was reused and not replaced by another.
    EXPECT_EQ(FormLogin(), f);
}

} // namespace

TEST_F(UnitLoginTest, TheRowsStandOnTheBackgroundPicture)
{
    TFormLogin *f = Open();
    ASSERT_NE(f, nullptr);
    // The members checked next depend on the picture: without it the log link, for one, is not
    // created at all.
    ASSERT_TRUE(f->FLoginImageExists);
    // Over the picture the push button and the see-through box replace the flat ones.
    EXPECT_TRUE(f->FParamsButton->Visible());
    EXPECT_FALSE(f->sbProxySettings->Visible());
    EXPECT_TRUE(f->FPwdCheckBox->Visible());
    EXPECT_FALSE(f->chSavePwd->Visible());
    // Two boxes exist for the same setting; callers must go through SavePwdBox to reach the one in
    // use.
    EXPECT_EQ(f->SavePwdBox(), f->FPwdCheckBox);
    EXPECT_TRUE(f->FSendLogsLabel->Visible());
    EXPECT_EQ(f->LUser->Caption(), QStringLiteral("E-mail или ID:"));
    // The picture's blue band above the rows and its pale ground beside them are painted.
    const QImage shot = kyttest::RenderWidget(f->Widget());
    const TColor face = ColorToRGB(clBtnFace);
    // The band spans the full width from the top edge down to half the distance to the login
    // field, which keeps it clear of the rows.
    const TRect band(0, 0, f->ClientWidth(), f->cbLogin->Top() / 2);
    EXPECT_GT(ShareNotOf(shot, band, face), 0.95);
    const TColor top = kyttest::ColorAt(shot, f->ClientWidth() / 2, 2);
    // The margin of 60 rules out grey, where blue and red are equal: with red at 40, blue has to
    // be above 100.
    EXPECT_GT(GetBValue(top), GetRValue(top) + 60); // blue
    // The rows keep their order: login, password, buttons, the box with the log link.
    EXPECT_LT(f->cbLogin->Top(), f->ePasswd->Top());
    EXPECT_LT(f->ePasswd->Top(), f->BOk->Top());
    EXPECT_EQ(f->BOk->Top(), f->FParamsButton->Top());
    EXPECT_LT(f->BOk->Top(), f->FPwdCheckBox->Top());
    EXPECT_GT(f->FSendLogsLabel->Left(), f->FPwdCheckBox->Left() + f->FPwdCheckBox->Width());
    EXPECT_LE(f->LReg->Top() + f->LReg->Height(), f->ClientHeight());
}

TEST_F(UnitLoginTest, WithoutTheBackgroundTheLogoStandsBesideTheRows)
{
    // The name is read when the window opens, so it has to be cleared first. TearDown puts the
    // usual name back.
    TFormLogin::SetBackgroundPictureName(QString());
    TFormLogin *f = Open();
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->FLoginImageExists);
    // Without the picture the log link is never created, so code using it must check for null, not
    // just for visibility.
    EXPECT_EQ(f->FSendLogsLabel, nullptr);
    EXPECT_TRUE(f->chSavePwd->Visible());
    ASSERT_NE(f->Image1, nullptr);
    ASSERT_TRUE(f->Image1->Visible());
    EXPECT_LE(f->Image1->Left() + f->Image1->Width(), f->LUser->Left());
    const QImage shot = kyttest::RenderWidget(f->Widget());
    // A control can be visible and still paint nothing. More than half of its area has to differ
    // from the window's colour to count as a drawn logo.
    EXPECT_GT(ShareNotOf(shot, f->Image1->BoundsRect(), ColorToRGB(f->Color())), 0.5);
}

// "Забыли пароль?" opens its page through the one link opener; where the desktop has no
// opener for it the user is told so in one line instead of nothing happening.
TEST_F(UnitLoginTest, TheForgottenPasswordLinkOpensItsPageOrSaysWhyNot)
{
    const QString page = QStringLiteral("https://127.0.0.1:%1/restore").arg(FService.Port());
    TIniFile(GetCommonConnectIniPath()).WriteString(QStringLiteral("Connecting"), QStringLiteral("pwdrestore_url"), page);
    bool desktopOpens = false;
    QList<QUrl> opened;
    // The opener refers to local variables, so changing desktopOpens later changes its answer. It
    // must be removed before they go away, which the scope guard does even when an assertion ends
    // the test early.
    SetShellOpener([&](const QUrl &aUrl) {
        opened << aUrl;
        return desktopOpens;
    });
    const kyttest::TScopeExit dropOpener([] { SetShellOpener(nullptr); });
    QStringList told;
    TSDKUIServices::Required().OnLinkNotOpened = [&](const QString &aWhy) { told << aWhy; };
    TFormLogin *f = Open();
    ASSERT_NE(f, nullptr);
    const auto clickLink = [&] {
        // The click goes to the window's widget at the middle of the label, in window coordinates:
        // a label at 100 that is 60 wide is clicked at 130.
        QTest::mouseClick(f->Widget(), Qt::LeftButton, {},
                          QPoint(f->lPwdRestroe->Left() + f->lPwdRestroe->Width() / 2,
                                 f->lPwdRestroe->Top() + f->lPwdRestroe->Height() / 2));
    };
    clickLink();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !told.isEmpty(); }));
    EXPECT_EQ(told, QStringList{QStringLiteral("Ссылка не открыта: на компьютере нет программы, которая ее откроет.")});
    ASSERT_EQ(opened.size(), 1);
    // The page is opened for this program's area.
    EXPECT_EQ(opened[0].toString().toStdString(), (page + QStringLiteral("&area=darvo")).toStdString());
    desktopOpens = true;
    clickLink();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return opened.size() == 2; }));
    // The second opening succeeded, so the count stays at the one message from the first click.
    EXPECT_EQ(told.size(), 1);
    TSDKUIServices::Required().OnLinkNotOpened = nullptr;
}

// The support feature as the program provides it: the shell's own upload and mailer.
class TShellSupportLinks : public TSupportLinks
{
public:
    bool SendSupportMailIfAsked() override { return false; }
    bool SendLogsToServer(const QString &aLogin, const QString &aSubject, QString &aError) override
    {
        return ShellSendLogsToServer(aLogin, aSubject, aError);
    }
    void RunSupportMailer() override { ShellRunSupportMailer(); }
};

// The program's own upload behind the link, against the test server's administration host
// (the sign-in host here): the user sees the outcome, and the log never shows the token.
TEST_F(UnitLoginTest, TheSendLogLinkUploadsToTheAdministrationHost)
{
    // The server gets the same token the program sends, so a refusal in this test comes from the
    // status set and not from the token.
    FService.SetLogUploadToken(LogUploadToken());
    TShellServices::Required().Links = MakeShellLinks(std::make_unique<TShellSupportLinks>());
    const kyttest::TScopeExit dropLinks([] { TShellServices::Required().Links = std::make_unique<TShellLinks>(); });
    // The failed upload starts the program itself as the mailer: noted here instead.
    QStringList mailer;
    // Declared after the list it protects, so the starter is removed before that list is
    // destroyed.
    const kyttest::TScopeExit dropStarter([] { SetSupportMailerStarter(nullptr); });
    SetSupportMailerStarter([&mailer](const QString &, const QStringList &aParams) {
        mailer << aParams.join(QLatin1Char(' '));
        return true;
    });
    // The order matters: the mailer list is not cleared between cases, so it must hold nothing
    // after 200 and one entry after 500.
    const struct
    {
        int Status;
        QString Message;
    } cases[] = {
        {200, QStringLiteral("Отправка лога прошла успешно!")},
        {500, QStringLiteral("Ошибка отправки лога - error post code=500 text=Refused")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Status);
        FService.SetLogUploadStatus(c.Status);
        const qsizetype before = FService.LogUploads().size();
        TFormLogin *f = Open();
        ASSERT_NE(f, nullptr);
        f->cbLogin->SetText(QStringLiteral("1001"));
        QTest::mouseClick(f->Widget(), Qt::LeftButton, {},
                          QPoint(f->FSendLogsLabel->Left() + f->FSendLogsLabel->Width() / 2, f->FSendLogsLabel->Top() + f->FSendLogsLabel->Height() / 2));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return !f->ShownMessage().isEmpty(); }));
        EXPECT_EQ(f->ShownMessage(), c.Message);
        // The server records an accepted upload and not a refused one, so the count grows by one
        // for 200 and stays the same for 500.
        EXPECT_EQ(FService.LogUploads().size(), before + (c.Status == 200 ? 1 : 0));
        EXPECT_EQ(mailer.size(), c.Status == 200 ? 0 : 1);
        // An open window would be reused by the next Open and would still show this case's
        // message, which would end the next wait too early.
        FreeFormLogin();
    }
    ASSERT_EQ(mailer.size(), 1);
    EXPECT_TRUE(mailer[0].startsWith(QStringLiteral("-SUPPORTMAIL -EMAIL=") + SUPPORT_MAIL_DEFAULT_ADDRESS)) << mailer[0].toStdString();
    ASSERT_EQ(FService.LogUploads().size(), 1);
    // The subject is put together from the login in the field and the reason passed by the window.
    EXPECT_EQ(FService.LogUploads()[0].Subject, QStringLiteral("logs and configs from user 1001 r=from login form"));
    // Writes out pending log lines, so that the file read next contains the failed upload.
    FlushLogs();
    EXPECT_TRUE(LogText().contains(QStringLiteral("/registry/user_logs.php -> error post code=500 text=Refused")));
    EXPECT_FALSE(LogText().contains(LogUploadToken()));
}

TEST_F(UnitLoginTest, TheSendLogLinkUploadsOrFallsBackToTheMailer)
{
    struct TCase
    {
        bool UploadSucceeds;
        QStringList Calls;
        QString Message;
    };
    const TCase cases[] = {
        {true, {QStringLiteral("upload 1001 / from login form")}, QStringLiteral("Отправка лога прошла успешно!")},
        {false, {QStringLiteral("upload 1001 / from login form"), QStringLiteral("mailer")},
         QStringLiteral("Ошибка отправки лога - error post code=500 text=Internal Server Error")},
    };
    for (const TCase &c : cases) {
        auto links = std::make_unique<TLogUploadLinks>();
        // Ownership moves into the shell's links below, so this plain pointer is valid until they
        // are replaced at the end of the round.
        TLogUploadLinks *noted = links.get();
        noted->UploadSucceeds = c.UploadSucceeds;
        TShellServices::Required().Links = MakeShellLinks(std::move(links));
        TFormLogin *f = Open();
        ASSERT_NE(f, nullptr);
        f->cbLogin->SetText(QStringLiteral("1001"));
        QTest::mouseClick(f->Widget(), Qt::LeftButton, {}, QPoint(f->FSendLogsLabel->Left() + f->FSendLogsLabel->Width() / 2, f->FSendLogsLabel->Top() + f->FSendLogsLabel->Height() / 2));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return !noted->Calls.isEmpty(); }));
        // The wait ends with the first noted call. Comparing the whole list and the message at
        // once therefore requires the fallback to the mailer and the message to belong to the same
        // handling of the click.
        EXPECT_EQ(noted->Calls, c.Calls);
        EXPECT_EQ(f->ShownMessage(), c.Message);
        // The window is freed before the links are replaced, so it never outlives the object it
        // calls.
        FreeFormLogin();
        TShellServices::Required().Links = std::make_unique<TShellLinks>();
    }
}
