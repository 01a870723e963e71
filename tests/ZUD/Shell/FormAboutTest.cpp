// The About window driven by real clicks: its rows, the update link against an updater of
// the test's own, the report link's comment, and closing.
#include "ZUD/Shell/FormAbout.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ProgressView.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "platform/IniFile.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowServices.h"
#include "tests/ZUD/Shell/Data/ShellTestUtil.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using TAboutServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices,
                                                 TSessionServices, TCatalogServices, TShellServices>;

// An updater of the test's own: what it knows, and what the window asked of it.
class TAboutUpdaterLinks : public TUpdateLinks
{
public:
    // Read through GetAppHasUpdate; a test turns it on through Links while the window is open,
    // which is how the link goes from checking to installing.
    bool HasUpdate = false;
    // What CheckAppVersionNow returns. False leaves the window waiting for a message, with its
    // link disabled; true means the check is already over, so there is nothing to wait for.
    bool CheckFinishesAtOnce = false;
    // The window's requests in order, as short words: "start", "check 1", "dialog", "run". Tests
    // look them up with contains, so a repeated request does not fail them.
    QStringList Calls;
    bool GetAppHasUpdate() const override { return HasUpdate; }
    QString AppUpdVerCaption() const override { return QStringLiteral("1.2.3.5"); }
    void StartAppVersionCheck() override { Calls << QStringLiteral("start"); }
    bool CheckAppVersionNow(TControl *, TCustomForm *aForm, bool aShowResult) override
    {
        // The flag is written into the word, so a test that looks for "check 1" also proves that
        // the window asked for the result to be shown.
        Calls << QStringLiteral("check %1").arg(aShowResult ? 1 : 0);
        // The updater must be handed the About window itself, the one FindFormAbout knows. A
        // mismatch fails the running test from inside this callback without stopping it.
        EXPECT_EQ(aForm, FindFormAbout());
        return CheckFinishesAtOnce;
    }
    void ShowAppUpdateDialog(TControl *, TCustomForm *aForm) override
    {
        Calls << QStringLiteral("dialog");
        EXPECT_EQ(aForm, FindFormAbout());
    }
    void RunAppUpdate(TCustomForm *aForm) override
    {
        Calls << QStringLiteral("run");
        EXPECT_EQ(aForm, FindFormAbout());
    }
    // The rest of its features: not watched here.
    void AcquireAutoUpdater(const QString &aIniPath, TBaseCatalogClient *aClient) override {}
    void ReleaseAutoUpdater() override {}
    QString AppUpdateCheckFailure() const override { return QString(); }
    void RefreshParamsFormUpdateInfo() override {}
};

// Calls aAct with the modal window once one other than aWas is up.
void WhenOtherModal(QPointer<QWidget> aWas, std::function<void(QWidget *)> aAct, int aTries = 1000)
{
    // Looks every 5 ms and arms itself again with one try fewer, so the default 1000 tries last
    // about five seconds. Running out is silent: aAct is then not called, and the caller's own
    // wait has to notice. The captures are by value because this function has returned before the
    // timer fires.
    QTimer::singleShot(5, [aWas, aAct, aTries] {
        QWidget *w = QApplication::activeModalWidget();
        // aWas is a QPointer, so once the earlier dialog is destroyed it reads as null and
        // whatever modal window comes next is accepted.
        if (w && w != aWas.data())
            aAct(w);
        else if (aTries > 0)
            WhenOtherModal(aWas, aAct, aTries - 1);
    });
}

// Gives each test a temporary data folder, fresh services, a log file and an updater reached
// through Links. SetUp builds them in that order; TearDown removes the window first, because it
// may still use the rest while it closes.
class FormAboutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        const QString data = FDir.filePath(QStringLiteral("data/"));
        ASSERT_TRUE(QDir().mkpath(data));
        // Set before the services and the log are made, so that a path they read from the command
        // line already leads to the temporary folder.
        SetCommandLineParams({QStringLiteral("-DBPATH=") + data});
        FServices = std::make_unique<TAboutServices>();
        FLog = std::make_unique<shelltest::TLogFile>();
        auto links = std::make_unique<TAboutUpdaterLinks>();
        // The plain pointer is taken before the move below gives the object away; afterwards it is
        // the tests' one way to reach the updater.
        Links = links.get();
        TShellServices::Required().Links = MakeShellLinks(std::move(links));
    }
    void TearDown() override
    {
        if (TFormAbout *f = FindFormAbout()) {
            // The widget is watched through a QPointer because Release does not promise that it is
            // gone on return. The wait runs the event loop until it is, before the services are
            // taken away.
            QPointer<QWidget> w = f->Widget();
            f->Release();
            kyttest::WaitUntil([&] { return w.isNull(); });
        }
        DoneKYTHandler();
        FLog.reset();
        FServices.reset();
        FreeResourceImages();
        // The command line belongs to the whole process; without this the next test would inherit
        // a path to a deleted folder.
        SetCommandLineParams(QStringList());
    }
    // Brings the window up filled and exposed, ready for real clicks. The exposure is checked with
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    TFormAbout *Open()
    {
        TFormAbout *f = GetFormAbout();
        // The font is fixed before InitForm, so the rows are laid out with the test's font and not
        // with one that depends on the machine.
        kyttest::UseTestFont(f->Font(), -13);
        f->InitForm(QStringLiteral("https://ombrelia.example"), QStringLiteral("Ombrelia"),
                    QStringLiteral("Ombrelia  (%s b)"), QStringLiteral("JPG_LOGO"));
        f->GoOnTop();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f->Widget()));
        return f;
    }
    static void ClickLabel(TLabel *aLabel)
    {
        // The click goes to the parent's widget, since Left and Top are in the parent's
        // coordinates. A label at Left 20 with Width 100 is clicked at x = 70.
        QTest::mouseClick(aLabel->Parent()->Widget(), Qt::LeftButton, {},
                          QPoint(aLabel->Left() + aLabel->Width() / 2, aLabel->Top() + aLabel->Height() / 2));
    }
    // Finds the form that owns the dialog's widget, then looks for the name among its direct
    // children; deeper controls are not searched. The result is null if the form or the name is
    // not found, or if the control is not a TWinControl.
    static TWinControl *Child(QWidget *aDialog, const QString &aName)
    {
        for (TCustomForm *form : Screen().Forms())
            if (form->Widget() == aDialog)
                for (Integer i = 0; i < form->ControlCount(); ++i)
                    if (form->Controls(i)->Name == aName)
                        return dynamic_cast<TWinControl *>(form->Controls(i));
        return nullptr;
    }
    static void ClickChild(QWidget *aDialog, const QString &aName)
    {
        TWinControl *c = Child(aDialog, aName);
        // A failed ASSERT leaves this helper alone; the calling test goes on and fails later at
        // its own wait.
        ASSERT_NE(c, nullptr) << aName.toStdString();
        QTest::mouseClick(c->Widget(), Qt::LeftButton, {}, QPoint(c->Width() / 2, c->Height() / 2));
    }
    // The result is in the coordinates of the control's parent, so it can be compared only with
    // the Top of a control that has the same parent.
    static Integer Bottom(TControl *aControl) { return aControl->Top() + aControl->Height(); }

    QTemporaryDir FDir;
    // Held by pointer so that SetUp can create the services after the command line is set and
    // TearDown can free them at a chosen point.
    std::unique_ptr<TAboutServices> FServices;
    std::unique_ptr<shelltest::TLogFile> FLog;
    // Not owned: the object lives in the shell services' Links, so this must not be used once
    // FServices is reset.
    TAboutUpdaterLinks *Links = nullptr;
};

TEST(AboutVersionText, TheVersionPrefixBecomesTheWordAndTheBuildMarkFollows)
{
    // The prefix is matched with its case: "v." turns into the word, while "V." stays as it is. An
    // empty version still gets the mark, giving " b".
    const std::pair<const char16_t *, const char16_t *> cases[] = {
        {u"v.1.2.3.4", u"Версия 1.2.3.4 b"},
        {u"1.2.3.4", u"1.2.3.4 b"},
        {u"", u" b"},
        {u"V.1.0.0.1", u"V.1.0.0.1 b"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(AboutVersionText(QString::fromUtf16(in)), QString::fromUtf16(out)) << QString::fromUtf16(in).toStdString();
}

TEST_F(FormAboutTest, FillsItsRowsAndLoadsAPictureOnce)
{
    TFormAbout *f = Open();
    EXPECT_EQ(f->Caption(), QStringLiteral("О программе - Ombrelia"));
    EXPECT_EQ(f->PictureLoads(), 1);
    EXPECT_GT(f->ImageAbout->Height(), 0);
    // A second InitForm with the same picture name must not load it again, and an empty program
    // name must bring back the default caption checked below.
    f->InitForm(QStringLiteral("https://ombrelia.example"), QString(), QString(), QStringLiteral("JPG_LOGO"));
    EXPECT_EQ(f->PictureLoads(), 1);
    EXPECT_EQ(f->lAppNameWithVer->Caption(), QStringLiteral("Приложение деловой сети Darvonet"));
    EXPECT_EQ(f->lWebSiteUrl->Caption(), QStringLiteral("https://ombrelia.example"));
    // Only the ending is compared, so the test does not depend on the version number of the
    // program it runs in.
    EXPECT_TRUE(f->lWebSite->Caption().endsWith(QStringLiteral(" b")));
    EXPECT_EQ(f->LinkUpdate->Caption(), QStringLiteral("    проверить обновление    "));
    EXPECT_EQ(f->lTechLink->Caption(), QStringLiteral("Отправить отчет (журнал событий)"));
    EXPECT_FALSE(f->lTech->Visible());
    // The stack: 7 pixels apart, the update link 6 pixels right of the version, every row
    // inside the window; without the setting the close button follows the copyright.
    EXPECT_EQ(f->lWebSiteUrl->Top(), Bottom(f->lAppNameWithVer) + 7);
    EXPECT_EQ(f->lWebSite->Top(), Bottom(f->lWebSiteUrl) + 7);
    EXPECT_EQ(f->LinkUpdate->Top(), f->lWebSite->Top());
    EXPECT_EQ(f->LinkUpdate->Left(), f->lWebSite->Left() + f->lWebSite->Width() + 6);
    EXPECT_EQ(f->lTechLink->Top(), Bottom(f->lWebSite) + 7);
    EXPECT_EQ(f->lCopyright->Top(), Bottom(f->lTechLink) + 7);
    EXPECT_FALSE(f->LastServerLabel()->Visible());
    EXPECT_EQ(f->bClose->Top(), Bottom(f->lCopyright) + 6);
    EXPECT_LE(f->LinkUpdate->Left() + f->LinkUpdate->Width(), f->pMain->ClientWidth());
    EXPECT_LE(Bottom(f->bClose), f->pMain->ClientHeight());
    EXPECT_TRUE(Links->Calls.contains(QStringLiteral("start")));

    // The setting on: the server line comes after the copyright, the button after it.
    TIniFile(GetIniFileName()).WriteBool(QStringLiteral("Main"), QStringLiteral("lastserverinfo"), true);
    // The setting is read again by InitForm, so the same open window must move its button down
    // without being reopened.
    f->InitForm(QStringLiteral("https://ombrelia.example"), QString(), QString(), QStringLiteral("JPG_LOGO"));
    EXPECT_TRUE(f->LastServerLabel()->Visible());
    EXPECT_EQ(f->LastServerLabel()->Top(), Bottom(f->lCopyright) + 7);
    EXPECT_EQ(f->bClose->Top(), Bottom(f->LastServerLabel()) + 6);
}

// The window comes up in the middle of the screen's work area, at every density.
TEST_F(FormAboutTest, OpensCentredOnTheScreen)
{
    for (const Integer ppi : {96, 144}) {
        // The screen lasts for one pass of the loop, so the window opened on it has to be gone
        // before the pass ends.
        kyttest::TScopedScreen screen({kyttest::MakeMonitor(0, Rect(0, 0, 1920, 1200), ppi, true)}, ppi);
        TFormAbout *f = Open();
        const TRect work = Screen().PrimaryMonitor().WorkareaRect;
        // One pixel of slack covers the integer halves: a width of 501 gives 250, not 250.5.
        EXPECT_NEAR(f->Left() + f->Width() / 2, (work.Left + work.Right) / 2, 1) << ppi;
        EXPECT_NEAR(f->Top() + f->Height() / 2, (work.Top + work.Bottom) / 2, 1) << ppi;
        // The centre alone would also match a window larger than the work area; a positive Left
        // and Top show that it fits.
        EXPECT_GT(f->Left(), 0);
        EXPECT_GT(f->Top(), 0);
        QPointer<QWidget> w = f->Widget();
        f->Release();
        kyttest::WaitUntil([&] { return w.isNull(); });
    }
}

TEST_F(FormAboutTest, TheUpdateLinkWaitsForTheCheckThenShowsItsResult)
{
    TFormAbout *f = Open();
    ClickLabel(f->LinkUpdate);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return f->UpdateCheckWaiting(); }));
    EXPECT_TRUE(Links->Calls.contains(QStringLiteral("check 1")));
    EXPECT_FALSE(f->LinkUpdate->Enabled());
    // The pointer is kept until after the check ends, so this test relies on the window hiding the
    // overlay and not destroying it.
    TControl *overlay = nullptr;
    for (Integer i = 0; i < f->ControlCount(); ++i)
        if (f->Controls(i)->Name == kMainProgressCtrlName)
            overlay = f->Controls(i);
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->Visible());
    EXPECT_FALSE(Links->Calls.contains(QStringLiteral("dialog")));

    // The updater has an update now and tells the window.
    Links->HasUpdate = true;
    // The message is queued and handled while WaitUntil runs the event loop. HasUpdate has to be
    // true by then, because the window asks for it when it ends the wait.
    PostMessage(f->Handle(), WM_USER + 1013, 0, 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !f->UpdateCheckWaiting(); }));
    EXPECT_TRUE(Links->Calls.contains(QStringLiteral("dialog")));
    EXPECT_TRUE(f->LinkUpdate->Enabled());
    EXPECT_FALSE(overlay->Visible());
    EXPECT_EQ(f->LinkUpdate->Caption(), QStringLiteral("    Установить обновление 1.2.3.5"));

    // With an update known the link installs it.
    ClickLabel(f->LinkUpdate);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Links->Calls.contains(QStringLiteral("run")); }));
}

TEST_F(FormAboutTest, ACheckFinishedAtOnceLeavesTheLinkEnabled)
{
    Links->CheckFinishesAtOnce = true;
    TFormAbout *f = Open();
    ClickLabel(f->LinkUpdate);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Links->Calls.contains(QStringLiteral("check 1")); }));
    EXPECT_FALSE(f->UpdateCheckWaiting());
    EXPECT_TRUE(f->LinkUpdate->Enabled());
    // The overlay must not exist at all here, not merely be hidden: a check that ends at once
    // gives no reason to create it.
    for (Integer i = 0; i < f->ControlCount(); ++i)
        EXPECT_NE(f->Controls(i)->Name, kMainProgressCtrlName);
}

TEST_F(FormAboutTest, TheReportLinkAsksForACommentAndACancelSendsNothing)
{
    TFormAbout *f = Open();
    // Cancelled: no comment logged and no report (no message of its result).
    QString title;
    // The handler is armed before the click, since a modal loop started by the click could hold
    // the test until something closes the dialog.
    kyttest::WhenModal([&](QWidget *aDialog) {
        title = aDialog->windowTitle();
        ClickChild(aDialog, QStringLiteral("CancelButton"));
    });
    ClickLabel(f->lTechLink);
    // The title doubles as proof that the dialog did appear. Without it the wait could end at
    // once, before any dialog is up.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !title.isEmpty() && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(title, QStringLiteral("Комментарий к отчету"));
    EXPECT_FALSE(FLog->Text().contains(QStringLiteral("SENDLOGCOMMENT")));
    EXPECT_FALSE(FLog->Text().contains(QStringLiteral("SendLogReport")));

    // Confirmed: the comment goes to the log, then the report is sent (no server here: its
    // failure is shown and closed).
    bool resultShown = false;
    kyttest::WhenModal([&](QWidget *aDialog) {
        TWinControl *memo = Child(aDialog, QStringLiteral("Memo"));
        ASSERT_NE(memo, nullptr);
        QTest::keyClicks(memo->Widget(), QStringLiteral("slow start"));
        ClickChild(aDialog, QStringLiteral("OKButton"));
        // Armed with the comment dialog as the one to ignore, because that dialog may still be the
        // active modal window just after its OK button is clicked.
        WhenOtherModal(aDialog, [&](QWidget *aResult) {
            resultShown = true;
            QTest::keyClick(aResult, Qt::Key_Escape);
        });
    });
    ClickLabel(f->lTechLink);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return resultShown && !QApplication::activeModalWidget(); }));
    EXPECT_TRUE(FLog->Text().contains(QStringLiteral("SENDLOGCOMMENT>>>\r\nslow start\r\n<<<")));
}

TEST_F(FormAboutTest, TheCloseButtonAndEscFreeTheWindow)
{
    for (const bool byEsc : {false, true}) {
        TFormAbout *f = Open();
        QPointer<QWidget> w = f->Widget();
        // Esc goes to the focused control, as it would from a keyboard, and to the window itself
        // if nothing has the focus.
        if (byEsc)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w.data(), Qt::Key_Escape);
        else
            QTest::mouseClick(f->bClose->Widget(), Qt::LeftButton);
        // A null QPointer means that the widget was destroyed; a window that was only hidden would
        // fail here.
        ASSERT_TRUE(kyttest::WaitUntil([&] { return w.isNull(); })) << byEsc;
        // The window must also be forgotten by its finder, so that the next pass opens a new one.
        EXPECT_EQ(FindFormAbout(), nullptr);
    }
    EXPECT_TRUE(FLog->Text().contains(QStringLiteral("AboutForm destroyed")));
}

} // namespace
