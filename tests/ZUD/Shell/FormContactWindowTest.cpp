// The contacts window as a window of the desktop: its place at the right edge of the work
// area, coming back when mostly off it, the topmost wish, the borderless frame that resizes,
// its settings, the window and bus messages it takes, and the program-wide services it
// stands for, made in their order and ended in reverse.
#include "ZUD/Shell/FormContact.h"

#include "SDK/Tree/ExVSTree.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSplitButton.h"
#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Shell/Data/ShellLinks.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/UIServices/ExActionList.h"
#include "platform/IniFile.h"
#include "platform/ui/WinMessages.h"
#include "platform/ui/WindowServices.h"
#include "tests/ZUD/Shell/Data/ShellTestUtil.h"
#include "tests/support/FeatureActionsWatch.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using TFormContactWindowServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices,
                                                             TSessionServices, TCatalogServices, TShellServices>;

// One monitor whose work area loses 40 pixels at the bottom to the task bar.
const TRect kContactsWork(0, 0, 1600, 860);

struct TFormContactWindowSide
{
    TFormContactWindowSide()
    {
        SetProfileIniFileName(Dir.filePath(QStringLiteral("user.ini")));
        Form = std::make_unique<TFormContact>();
    }
    ~TFormContactWindowSide()
    {
        Form.reset();
        DoneKYTHandler();
        SetProfileIniFileName(QString());
        Screen.reset();
        Log.reset();
        Services.reset();
        FreeResourceImages();
    }
    QTemporaryDir Dir;
    std::unique_ptr<TFormContactWindowServices> Services = std::make_unique<TFormContactWindowServices>();
    std::unique_ptr<kyttest::TScopedScreen> Screen =
        std::make_unique<kyttest::TScopedScreen>(std::vector<TMonitor>{kyttest::MakeMonitor(0, TRect(0, 0, 1600, 900), 96, true)});
    std::unique_ptr<shelltest::TLogFile> Log = std::make_unique<shelltest::TLogFile>();
    std::unique_ptr<TFormContact> Form;
};

TMonitor ContactsMonitor()
{
    TMonitor m = kyttest::MakeMonitor(0, TRect(0, 0, 1600, 900), 96, true);
    m.WorkareaRect = kContactsWork;
    return m;
}

} // namespace

TEST(FormContactWindowTest, StandsAtTheRightEdgeAndComesBackWhenMostlyOffTheWorkArea)
{
    TFormContactWindowSide s;
    s.Screen->Provider().FMonitors = {ContactsMonitor()};
    TFormContact &form = *s.Form;
    form.SetDefaultPosition();
    // 60 % of the work area's height, against its right edge, centred in its height.
    EXPECT_EQ(form.Height(), 860 * 60 / 100);
    EXPECT_EQ(form.Left() + form.Width(), 1600);
    EXPECT_EQ(form.Top(), (860 - 860 * 60 / 100) / 2);
    EXPECT_EQ(form.GetDefaultBounds(), TRect(form.Left(), form.Top(), form.Left() + form.Width(), form.Top() + form.Height()));

    const Integer w = form.Width();
    struct TCase
    {
        const char *Name;
        Integer Left;
        bool ComesBack;
    };
    const TCase cases[] = {
        {"a tenth off at the right", 1600 - w + w / 10, false},
        {"three quarters off at the right", 1600 - w / 4, true},
        {"a fifth off at the left", -w / 5, false},
        {"wholly inside", 100, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        form.SetBounds(c.Left, 100, w, 400);
        form.GoOnTop();
        EXPECT_TRUE(form.Visibility());
        if (c.ComesBack) {
            EXPECT_GE(form.Left(), 0);
            EXPECT_LE(form.Left() + form.Width(), 1600);
        } else {
            EXPECT_EQ(form.Left(), c.Left);
        }
        EXPECT_EQ(form.Width(), w);
    }
    EXPECT_TRUE(s.Log->Text().contains(QStringLiteral("fc:newpos->")));
}

TEST(FormContactWindowTest, SettingsHaveTheirDefaultsAndComeBackAsStored)
{
    TFormContactWindowSide s;
    TFormContact &form = *s.Form;
    form.RestoreSettings();
    EXPECT_TRUE(form.isTopMost());
    EXPECT_TRUE(form.NowTopMost());
    EXPECT_TRUE(form.HideFormBorder());
    EXPECT_EQ(form.BorderStyle(), bsNone);
    EXPECT_FALSE(form.IsTransparent());
    EXPECT_EQ(form.ActiveFormTransparency(), 80);
    EXPECT_EQ(form.NonActiveFormTransparency(), 20);
    EXPECT_TRUE(form.Visibility());
    EXPECT_FALSE(form.ExButtonVisible());
    EXPECT_TRUE(form.NeedShowUnreadNoticesPresent());
    EXPECT_FALSE(form.AutoRestoreFormBoundMouse());

    // Hidden and transparent when stored; the next restore keeps it hidden.
    form.SetIsTransparent(true);
    form.SetVisibility(false);
    form.StoreSettings();
    EXPECT_FALSE(IniReadBool(QStringLiteral("ContactFormVisibility"), true));
    EXPECT_TRUE(IniReadBool(QStringLiteral("ContactTransparent"), false));
    IniWriteBool(QStringLiteral("ContactFormOnTop"), false);
    IniWriteBool(QStringLiteral("ChHideContactFormCaption"), false);
    form.RestoreSettings();
    EXPECT_FALSE(form.Visibility());
    EXPECT_FALSE(form.isTopMost());
    EXPECT_FALSE(form.NowTopMost());
    EXPECT_FALSE(form.HideFormBorder());
    EXPECT_EQ(form.BorderStyle(), bsSizeable);
    // "Don't show at start" wins over a stored visible window.
    IniWriteBool(QStringLiteral("ContactFormVisibility"), true);
    IniWriteBool(QStringLiteral("ChDontShowFormAtStart"), true);
    form.RestoreSettings();
    EXPECT_FALSE(form.Visibility());
}

TEST(FormContactWindowTest, TheBorderlessFrameResizesFromItsEdgesAndCorners)
{
    TFormContactWindowSide s;
    TFormContact &form = *s.Form;
    form.SetBounds(1000, 100, 200, 400);
    form.SetHideFormBorder(true);
    EXPECT_EQ(form.BorderStyle(), bsNone);
    EXPECT_EQ(form.BorderWidth(), 2);
    EXPECT_TRUE(form.FBtnCloseForm->Visible());
    struct TCase
    {
        Integer X, Y;
        LRESULT Hit;
    };
    // Corners are 10 pixels deep along the side edges.
    const TCase cases[] = {
        {1001, 300, HTLEFT},     {1199, 300, HTRIGHT},    {1100, 101, HTTOP},      {1100, 499, HTBOTTOM},
        {1001, 105, HTTOPLEFT},  {1198, 105, HTTOPRIGHT}, {1001, 495, HTBOTTOMLEFT}, {1198, 495, HTBOTTOMRIGHT},
        {1020, 101, HTTOP},      {1001, 120, HTLEFT},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(form.BorderHitTest(TPoint(c.X, c.Y)), c.Hit) << c.X << "," << c.Y;

    // The pointer on the frame shows which way it resizes.
    form.SetVisibility(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
    QTest::mouseMove(form.Widget(), QPoint(0, form.Height() / 2));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return form.Widget()->cursor().shape() == Qt::SizeHorCursor; }));
    QTest::mouseMove(form.Widget(), QPoint(form.Width() - 1, form.Height() - 1));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return form.Widget()->cursor().shape() == Qt::SizeFDiagCursor; }));

    // The application's shortcut puts the caption back, and stores it.
    SendKYTMessage(RM_TOGGLE_CONTACTS_CAPTION, 0, 0);
    EXPECT_FALSE(form.HideFormBorder());
    EXPECT_FALSE(form.FBtnCloseForm->Visible());
    EXPECT_FALSE(IniReadBool(QStringLiteral("ChHideContactFormCaption"), true));
}

TEST(FormContactWindowTest, MessagesOfTheBusAndOfOtherWindows)
{
    TFormContactWindowSide s;
    TFormContact &form = *s.Form;
    form.SetVisibility(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));

    // Deactivating the application removes a topmost style the user does not want.
    form.SetisTopMost(false);
    form.SetFormStyle(fsStayOnTop);
    SendKYTMessage(RM_APP_ACTIVE_CHANGED, 1, 0);
    EXPECT_TRUE(form.NowTopMost());
    SendKYTMessage(RM_APP_ACTIVE_CHANGED, 0, 0);
    EXPECT_FALSE(form.NowTopMost());
    EXPECT_TRUE(s.Log->Text().contains(QStringLiteral("appDeactivate..try restone notTopmost!")));
    // A wished topmost stays.
    form.SetisTopMost(true);
    SendKYTMessage(RM_APP_ACTIVE_CHANGED, 0, 0);
    EXPECT_TRUE(form.NowTopMost());
    EXPECT_TRUE(s.Log->Text().contains(QStringLiteral("APP_GONA_BEEEEEEE_TOPPPPPMOSSTTTTT!!!!!!!!")));

    // WM_COPYDATA sent straight here is answered 0 and ignored.
    EXPECT_EQ(form.Perform(WM_COPYDATA, 0, 0), 0);
    EXPECT_TRUE(form.Visibility());
    // The close box hides the window while there is no extra caption button.
    EXPECT_EQ(form.Perform(WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(form.Visibility());
    // Another program brings it up and hides it again.
    form.Perform(WMU_FC_GO_ON_TOP, 0, 0);
    EXPECT_TRUE(form.Visibility());
    form.Perform(WMU_FC_HIDE, 0, 0);
    EXPECT_FALSE(form.Visibility());
    // The postponed sound without a contact list only says so.
    EXPECT_EQ(form.Perform(WMU_PLAYSOUND_POSTPONE, 0, 0), 1);
    EXPECT_TRUE(s.Log->Text().contains(QStringLiteral("TFormContact.WndProc WMU_PLAYSOUND_POSTPONE no contact list!!!")));
    SendKYTMessage(RM_LOG_TIME_CHECK, 0, 0);
    EXPECT_TRUE(s.Log->Text().contains(QStringLiteral("showTimeToUnix(now())=")));
}

// When the session's objects have all arrived, what is marked for attention opens, unless
// the user said no; a later arrival asks nothing.
TEST(FormContactWindowTest, TheSessionsStartOpensWhatIsMarkedForAttention)
{
    TFormContactWindowSide s;
    std::vector<WPARAM> asked;
    kyttest::TFeatureActionsWatch watch([&asked](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_GO_ALL_ATTANTION_ON)
            asked.push_back(aMsg.WParam);
    });
    SendKYTMessage(RM_ALLONLINEOBJRCVED, 0, 0);
    EXPECT_EQ(asked, std::vector<WPARAM>{1});
    SendKYTMessage(RM_ALLONLINEOBJRCVED, 1, 0);
    EXPECT_EQ(asked.size(), 1u);
    IniWriteBool(QStringLiteral("RunAllAttOnAtStart"), false);
    SendKYTMessage(RM_ALLONLINEOBJRCVED, 0, 0);
    EXPECT_EQ(asked.size(), 1u);
}

// Coming back to the window puts the keys on the contacts, whatever had the focus in it.
TEST(FormContactWindowTest, ActivatingTheWindowPutsTheKeysOnTheContacts)
{
    TFormContactWindowSide s;
    TFormContact &form = *s.Form;
    form.SetVisibility(true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    // Something else of the window had the focus when the user went to another window.
    auto *edit = new QLineEdit(form.Widget());
    edit->setGeometry(2, 2, 60, 20);
    edit->show();
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    QWidget other;
    other.setGeometry(100, 100, 200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(form.Tree()->Focused());
    form.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return form.Tree()->Focused(); }, 2000));
    EXPECT_FALSE(edit->hasFocus());
}

namespace {

// Notes what the window asks of the program, and when the parts it holds end.
class TNotingContactsLinks : public TContactsWindowPartsLinks
{
public:
    explicit TNotingContactsLinks(QStringList &aNotes) : FNotes(aNotes) {}
    void CreateContactsWindowService(TContactsWindowService aService) override
    {
        FNotes << QStringLiteral("make ") + ContactsWindowServiceName(aService);
    }
    void FreeContactsWindowService(TContactsWindowService aService) override
    {
        FNotes << QStringLiteral("end ") + ContactsWindowServiceName(aService);
    }
    std::unique_ptr<TCatalogViewerLink> MakeCatalogViewer() override
    {
        FNotes << QStringLiteral("make CatalogViewer");
        return std::make_unique<TViewer>(FNotes);
    }
    std::unique_ptr<TContactsHotBar> MakeContactsHotBar() override
    {
        FNotes << QStringLiteral("make HotBar");
        return std::make_unique<THotBar>(FNotes);
    }

private:
    struct TViewer : TCatalogViewerLink
    {
        explicit TViewer(QStringList &aNotes) : Notes(aNotes) {}
        ~TViewer() override { Notes << QStringLiteral("end CatalogViewer"); }
        QStringList &Notes;
    };
    struct THotBar : TContactsHotBar
    {
        explicit THotBar(QStringList &aNotes) : Notes(aNotes) {}
        ~THotBar() override { Notes << QStringLiteral("end HotBar"); }
        void SetVisible(bool aValue) override { Notes << QStringLiteral("hot bar shown %1").arg(aValue); }
        Integer AdjustedWidth() const override { return 180; }
        QStringList &Notes;
    };
    QStringList &FNotes;
    // The rest of its features: not watched here.
    void AcquirePublicFiles(TBaseCatalogClient *aClient) override {}
    void ReleasePublicFiles() override {}
};

} // namespace

TEST(FormContactWindowTest, MakesItsServicesInOrderAndEndsThemInReverse)
{
    TFormContactWindowSide s;
    s.Form.reset();
    QStringList notes;
    TShellServices::Current()->Links = MakeShellLinks(std::make_unique<TNotingContactsLinks>(notes));
    s.Form = std::make_unique<TFormContact>();
    EXPECT_EQ(notes, (QStringList{"make MsgManager", "make TypingManager", "make CatalogViewer", "make HistoryWindow",
                                  "make HotBar", "hot bar shown 0"}));
    // The hidden hot bar's width still counts in the window's least width.
    EXPECT_GE(s.Form->Width(), 180);
    notes.clear();
    s.Form.reset();
    EXPECT_EQ(notes, (QStringList{"end HotBar", "end HistoryWindow", "end CatalogViewer", "end TypingManager", "end MsgManager"}));
    TShellServices::Current()->Links.reset();
}

namespace {

// Notes which of the program's windows the contacts window asks for.
class TOuterNotingLinks : public TShellWindowLinks, public TSupportLinks
{
public:
    explicit TOuterNotingLinks(QStringList &aNotes) : FNotes(aNotes) {}
    void ShowParamsForm(Integer aPage, Integer aSubPage) override { FNotes << QStringLiteral("params %1 %2").arg(aPage).arg(aSubPage); }
    void ShowLogForm() override { FNotes << QStringLiteral("log"); }
    void ShowAboutForm() override { FNotes << QStringLiteral("about"); }
    void RunSupportMailer() override { FNotes << QStringLiteral("mail"); }

private:
    QStringList &FNotes;
    // The rest of its features: not watched here.
    void CloseParamsForm() override {}
    bool PlayTestSound(const QString &aFileName, const QString &aDevice) override { return false; }
    void SetLogFormScaling(bool) override {}
    bool SendSupportMailIfAsked() override { return false; }
    bool SendLogsToServer(const QString &aLogin, const QString &aSubject, QString &aError) override { return false; }
};

} // namespace

// The messages other programs send: each answered and reaching its window; they are the
// list the program's link lets through, and only those.
TEST(FormContactWindowTest, TheMessagesOfOtherProgramsReachTheirWindows)
{
    TFormContactWindowSide s;
    QStringList notes;
    TShellServices::Current()->Links = MakeShellLinks(std::make_unique<TOuterNotingLinks>(notes));
    const auto restore = qScopeGuard([] { TShellServices::Current()->Links.reset(); });
    struct TCase
    {
        UINT Msg;
        WPARAM WParam;
        LPARAM LParam;
        LRESULT Result;
        QString Note;
    };
    const TCase cases[] = {
        {WMU_FC_SHOW_LOG, 0, 0, 1, QStringLiteral("log")},
        {WMU_FC_SHOW_PARAMS, 0x203, 4, 1, QStringLiteral("params 3 4")},
        {WMU_FC_ABOUT, 0, 0, 1, QStringLiteral("about")},
        {WMU_FC_SUPPORT_MAIL, 0, 0, 1, QStringLiteral("mail")},
        {WMU_FC_NOTEPAD, 0, 0, 1, QString()},
        // No catalogue client: the board is not found, the message is still taken.
        {WMU_FC_VIEW_BOARD, 12, 0, 1, QString()},
    };
    for (const TCase &c : cases) {
        notes.clear();
        EXPECT_EQ(s.Form->Perform(c.Msg, c.WParam, c.LParam), c.Result) << c.Msg;
        EXPECT_EQ(notes.join(QLatin1Char('|')), c.Note) << c.Msg;
        EXPECT_TRUE(IsFormContactOuterMessage(c.Msg)) << c.Msg;
    }
    for (UINT inner : {UINT(WM_CLOSE), UINT(WM_COPYDATA), WMU_FC_RUN_CMDLINE, WMU_PLAYSOUND_POSTPONE, WMU_FC_OPEN_CONTACT_UNDER_CURSOR})
        EXPECT_FALSE(IsFormContactOuterMessage(inner)) << inner;
    EXPECT_EQ(std::size(kFormContactOuterMessages), 8u);
}
