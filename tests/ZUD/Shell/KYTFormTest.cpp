// The hidden main form: its objects made and freed in their order (a failing step of the
// end logged, the rest still run), the two failures that end the start, the total close and
// its refusals, and the window messages other programs send it.
#include "ZUD/Shell/KYTForm.h"
#include "SDK/Controls/ResourceImages.h"

#include "platform/IniFile.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ListColors.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/ui/LinkOpener.h"
#include "SDK/ui/SDKUIServices.h"
#include "SDK/Log.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/RegContainer.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogRcv.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Shell/Data/InstanceHandOff.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/Messages.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"
#include "platform/ui/WindowStack.h"
#include "tests/TCPClient/SessionFixture.h"
#include "tests/ZUD/Shell/Data/ShellTestUtil.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/UiHarness.h"
#include "tests/support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <QTimer>
#include <QWidget>

#include <QTest>

#include <gtest/gtest.h>

using kyttest::WaitUntil;

namespace {

// Notes every call the form makes of the rest of the program; a call named in ThrowAt fails.
class TNotedLinks : public TStartUpLinks, public TActionLinks, public TUpdateLinks, public TUsageLinks, public TShellWindowLinks, public TTrayLinks, public TContactsLinks
{
public:
    // In order of arrival. Some entries carry an argument after a space, so a test that looks for
    // one must give the full text.
    QStringList Calls;
    // Compared with the whole entry: "SetTrayHint" alone would not match "SetTrayHint Ombrelia".
    QStringList ThrowAt;
    // Not owned. The window handed to the form as the contacts window, which a change of user
    // leaves open; null means there is none.
    TComponent *ContactsForm = nullptr;

    // The call is noted before it may throw, so a failing step still appears in Calls at its place
    // in the order.
    void Note(const QString &aCall)
    {
        Calls << aCall;
        if (ThrowAt.contains(aCall))
            throw Exception(QStringLiteral("boom"));
    }
    void CreateCatViewContainer() override { Note(QStringLiteral("CreateCatViewContainer")); }
    void BindCatViewContainer(TBaseCatalogClient *) override { Note(QStringLiteral("BindCatViewContainer")); }
    void FreeCatViewContainer() override { Note(QStringLiteral("FreeCatViewContainer")); }
    void AcquireExActionList() override { Note(QStringLiteral("AcquireExActionList")); }
    bool RunExActionOnFocus(const QString &aAction) override
    {
        Note(QStringLiteral("RunExActionOnFocus ") + aAction);
        // Reports the action as carried out.
        return true;
    }
    void CreateUserCallBack() override { Note(QStringLiteral("CreateUserCallBack")); }
    void FreeUserCallBack() override { Note(QStringLiteral("FreeUserCallBack")); }
    void AcquireUnreadMsgsIndicator() override { Note(QStringLiteral("AcquireUnreadMsgsIndicator")); }
    void ReleaseUnreadMsgsIndicator() override { Note(QStringLiteral("ReleaseUnreadMsgsIndicator")); }
    void AcquireAutoUpdater(const QString &, TBaseCatalogClient *) override { Note(QStringLiteral("AcquireAutoUpdater")); }
    void ReleaseAutoUpdater() override { Note(QStringLiteral("ReleaseAutoUpdater")); }
    void AcquireKYTMDarvoManager() override { Note(QStringLiteral("AcquireKYTMDarvoManager")); }
    void ReleaseKYTMDarvoManager() override { Note(QStringLiteral("ReleaseKYTMDarvoManager")); }
    void AcquireHungChecker() override { Note(QStringLiteral("AcquireHungChecker")); }
    void RemoveRefHungChecker() override { Note(QStringLiteral("RemoveRefHungChecker")); }
    void CreateUsageStatistics() override { Note(QStringLiteral("CreateUsageStatistics")); }
    void FreeUsageStatistics() override { Note(QStringLiteral("FreeUsageStatistics")); }
    void StoreLastGoodRun() override { Note(QStringLiteral("StoreLastGoodRun")); }
    // Adds the settings file in force at the moment of the call, which shows whether the usage
    // counter is told before or after the switch to the new user's file.
    void UsageCounterUserChanging() override { Note(QStringLiteral("UsageCounterUserChanging ") + ProfileIniFileName()); }
    void CloseParamsForm() override { Note(QStringLiteral("CloseParamsForm")); }
    void SetLogFormScaling(bool aValue) override { Note(QStringLiteral("SetLogFormScaling %1").arg(aValue)); }
    // Keeps the click and double-click handlers so a test can play the tray; the second handler is
    // dropped.
    void AcquireInformers(const TNotifyEvent &aClick, const TNotifyEvent &, const TNotifyEvent &aDblClick) override
    {
        Note(QStringLiteral("AcquireInformers"));
        Click = aClick;
        DblClick = aDblClick;
    }
    void ReleaseInformers() override { Note(QStringLiteral("ReleaseInformers")); }
    void SetTrayHint(const QString &aHint) override { Note(QStringLiteral("SetTrayHint ") + aHint); }
    void ReAddTrayIcon() override { Note(QStringLiteral("ReAddTrayIcon")); }
    void EnsureFormContact() override { Note(QStringLiteral("EnsureFormContact")); }
    void FreeFormContact() override { Note(QStringLiteral("FreeFormContact")); }
    void ContactListUserChanged(Cardinal aUserID, const QString &) override
    {
        Note(QStringLiteral("ContactListUserChanged %1").arg(aUserID));
    }
    TComponent *FormContactForm() const override { return ContactsForm; }
    // Depends on List and not on ContactsForm, so a test sets the one its path needs. While List
    // is null, the form takes the way for a missing contacts window.
    bool FormContactExists() const override { return List != nullptr; }
    TContactList *FormContactContactList() const override { return List; }
    // Not owned. Tests point it at a local list and set it back to null before that list is
    // destroyed.
    TContactList *List = nullptr;
    // The reactions to the application's events, apart from the calls of the start and the end.
    QStringList Reactions;
    void ShowTrayBalloonHint(const QString &aTitle, const QString &aText, TTrayBalloonIcon aIcon, Integer aSeconds) override
    {
        // Gives for example "Balloon 3 10s Ombrelia: text". Title and text go in with one call, so
        // a percent sign in the title is not taken for a placeholder.
        Reactions << QStringLiteral("Balloon %1 %2s %3: %4").arg(aIcon).arg(aSeconds).arg(aTitle, aText);
    }
    // The flag is written as 0 or 1, as in "SetTrayAnimate 0".
    void SetTrayAnimate(bool aValue) override { Reactions << QStringLiteral("SetTrayAnimate %1").arg(aValue); }
    void SetAutoAwayEnabled(bool aValue) override { Reactions << QStringLiteral("SetAutoAwayEnabled %1").arg(aValue); }
    void TryRunUsageCounter() override { Reactions << QStringLiteral("TryRunUsageCounter"); }
    void RefreshParamsFormUpdateInfo() override { Reactions << QStringLiteral("RefreshParamsFormUpdateInfo"); }

    TNotifyEvent Click;
    TNotifyEvent DblClick;
    // The rest of its features: not watched here.
    TBaseCatContainer *CatViewContainer() const override { return nullptr; }
    void ReleaseExActionList() override {}
    bool GetAppHasUpdate() const override { return false; }
    QString AppUpdVerCaption() const override { return QString(); }
    QString AppUpdateCheckFailure() const override { return QString(); }
    void StartAppVersionCheck() override {}
    bool CheckAppVersionNow(TControl *aControl, TCustomForm *aForm, bool) override { return true; }
    void ShowAppUpdateDialog(TControl *aControl, TCustomForm *aForm) override {}
    void RunAppUpdate(TCustomForm *aExceptForm) override {}
    void ShowParamsForm(Integer, Integer) override {}
    bool PlayTestSound(const QString &aFileName, const QString &aDevice) override { return false; }
    void ShowAboutForm() override {}
    void ShowLogForm() override {}
    QString TrayHint() const override { return QString(); }
    void HideTrayBalloonHint() override {}
    void OpenContactConversation(Integer) override {}
    bool PhoneItemsShown() const override { return false; }
    void DialOnPhone(const QString &aNumber, TBaseElement *aElement) override {}
    void AppProcessCurrentCmdLine(bool) override {}
    void PostCmdLineToFormContact() override {}
    void PrepareContactListForExit() override {}
    bool FormContactOneClickMode() const override { return false; }
    bool FormContactTopMost() const override { return false; }
    bool FormContactVisible() const override { return false; }
    void SetFormContactVisible(bool) override {}
    void FormContactTrayClick() override {}
    HWND FormContactCoveredBy() const override { return HWND{}; }
};

// Every program-wide service a form needs, fresh for each test (a terminated application
// stays terminated), and a data folder of its own.
class KYTFormTest : public ::testing::Test
{
protected:
    // Data folder and command line first, then the services, then the links and dialogs put into
    // them, and last the bus. The main form is left to the tests, because many of them prepare
    // files that its start reads.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.filePath(QStringLiteral("data/"));
        ASSERT_TRUE(QDir().mkpath(FData));
        // Puts the program's files into the temporary folder; the tests look for the log, the
        // settings and the catalogue there.
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FData});
        FServices = std::make_unique<TServices>();
        RegisterDirectoryClasses();
        auto links = std::make_unique<TNotedLinks>();
        // Taken before ownership passes to the services; the pointer is good until they are freed.
        // The same goes for the dialogs below.
        FLinks = links.get();
        TShellServices::Required().Links = MakeShellLinks(std::move(links));
        auto dialogs = std::make_unique<shelltest::TNotedDialogs>();
        FDialogs = dialogs.get();
        TShellServices::Required().Dialogs = std::move(dialogs);
        // Made before the main form, so the messages of the form's start are seen too.
        FBus = std::make_unique<TKYTEvents>();
        FBus->SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
            // Kept as "message:WParam:LParam" in decimal. For a change of user the two parameters
            // are the old and the new user's number.
            if (aMsg.Msg == RM_OBJECT_READY || aMsg.Msg == RM_USER_CHANGING || aMsg.Msg == RM_TOTAL_CLOSE)
                FBusSeen << QStringLiteral("%1:%2:%3").arg(aMsg.Msg).arg(aMsg.WParam).arg(aMsg.LParam);
            // Read inside the message, because what counts is the file that subscribers find while
            // they reload.
            if (aMsg.Msg == RM_LOAD_SETTINGS)
                FProfileAtLoadSettings << ProfileIniFileName();
            // Runs in the middle of a total close, before the refusal below is set.
            if (aMsg.Msg == RM_TOTAL_CLOSE_STARTED && FDuringClose)
                FDuringClose();
            // A non-zero result is the subscriber's refusal.
            if (aMsg.Msg == RM_TOTAL_CLOSE_STARTED && FRefuseClose)
                aMsg.Result = 1;
        });
    }
    void TearDown() override
    {
        // Windows go first, then the main form, then the fixture's bus, and the services they use
        // go last.
        FreeFormLogin();
        FForms.clear();
        // The main form's destructor makes its closing calls to the links, which the services
        // still hold at this point.
        FForm.reset();
        FBus.reset();
        // The form's own reference to the bus lasts the program's run, which ends it.
        DoneKYTHandler();
        // The profile's name is kept by the services: it is cleared while they are there.
        SetProfileIniFileName(QString());
        FServices.reset();
        SetCommandLineParams(QStringList());
    }
    // The constructor does the whole start of the program, so anything the start should find on
    // disk has to be written before this call.
    TKYTForm &MakeForm()
    {
        FForm = std::make_unique<TKYTForm>();
        return *FForm;
    }
    // The log is UTF-16. The whole text is read at each call; a test interested in one step
    // remembers the size before it and cuts there.
    QString LogText() const { return kyttest::ReadUtf16(FData + QStringLiteral("KYT-Center.log")); }
    // A shown form that agrees to close unless told not to.
    TForm *ShowForm(const QString &aName, bool aRefuses = false)
    {
        auto form = std::make_unique<TForm>();
        // The name is what the log gives for a form that refuses to close.
        form->Name = aName;
        if (aRefuses)
            form->OnCloseQuery = [](TComponent *, bool &aCanClose) { aCanClose = false; };
        // The window order is watched from its first query on: asked before the first form
        // shows, so that every form's showing is seen.
        WindowsInZOrder();
        form->Show();
        TForm *raw = form.get();
        // The fixture keeps the form until TearDown. Closing hides it without freeing it, so the
        // returned pointer can still be asked whether it is shown.
        FForms.push_back(std::move(form));
        // Its activation comes later from the window system: waited for, so that a late one
        // cannot reorder the windows behind the next one shown.
        EXPECT_TRUE(kyttest::WaitUntil([raw] { return raw->Active(); })) << aName.toStdString();
        // Lets events that follow the activation be handled before the next form is shown.
        kyttest::Pump(20);
        return raw;
    }
    static bool Shown(TForm *aForm) { return aForm->Widget()->isVisible(); }

    using TServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices,
                                               TSessionServices, TCatalogServices, TShellServices>;
    QTemporaryDir FDir;
    // Ends with a slash, so file names are appended to it directly.
    QString FData;
    std::unique_ptr<TServices> FServices;
    TNotedLinks *FLinks = nullptr;
    shelltest::TNotedDialogs *FDialogs = nullptr;
    std::unique_ptr<TKYTEvents> FBus;
    QStringList FBusSeen;
    // The user's settings file as each reload of the settings saw it.
    QStringList FProfileAtLoadSettings;
    // Makes the fixture's bus handler refuse a total close as soon as it starts.
    bool FRefuseClose = false;
    // Called at the start of a total close. It may refer to a test's locals, so the test clears it
    // after use.
    std::function<void()> FDuringClose;
    std::vector<std::unique_ptr<TForm>> FForms;
    std::unique_ptr<TKYTForm> FForm;
};

// The whole list of calls is compared, so an added, dropped or moved step of the start fails here.
// The catalogue view container is made first but bound to the catalogue client only later, and the
// tray hint says "starting" until the last step puts the plain name.
TEST_F(KYTFormTest, TheObjectsAreMadeInTheirOrderAndHandedToTheShellsSet)
{
    TKYTForm &form = MakeForm();
    EXPECT_EQ(KYTForm(), &form);
    EXPECT_EQ(FLinks->Calls, QStringList({QStringLiteral("CreateCatViewContainer"), QStringLiteral("CreateUsageStatistics"),
                                          QStringLiteral("AcquireInformers"), QStringLiteral("AcquireExActionList"),
                                          QStringLiteral("CreateUserCallBack"), QStringLiteral("AcquireUnreadMsgsIndicator"),
                                          QStringLiteral("BindCatViewContainer"),
                                          QStringLiteral("AcquireKYTMDarvoManager"), QStringLiteral("SetTrayHint запускается \"Ombrelia\""),
                                          QStringLiteral("SetLogFormScaling 0"), QStringLiteral("AcquireHungChecker"),
                                          QStringLiteral("SetTrayHint Ombrelia")}));
    TShellServices &set = TShellServices::Required();
    // The form and the shell's set must give the same objects, not equal copies, hence the
    // comparison of addresses.
    EXPECT_EQ(form.CatalogClient(), set.CatalogClient.get());
    EXPECT_EQ(form.Registration(), set.Registration.get());
    EXPECT_EQ(form.KytEvents(), set.KytEvents.get());
    EXPECT_EQ(CatalogRcv(), set.CatalogRcv.get());
    ASSERT_NE(form.KYTCenter(), nullptr);
    // Without this subscription the receiver would not hear of what the session gets.
    EXPECT_TRUE(form.KYTCenter()->IsInSubscribeList(set.CatalogRcv.get()));
    EXPECT_EQ(form.GetCatalogDBFileName(), FData + QStringLiteral("DarvoCatalog.mdb"));
    EXPECT_EQ(form.CurrentDir(), FData);
    // The constructor signs nobody in; that is a separate call, ShowLoginOrAutoLogin.
    EXPECT_EQ(form.Registration()->ActiveTraderID(), kNoAccountID);
    EXPECT_EQ(Application().Title(), QStringLiteral("Ombrelia"));
    EXPECT_FALSE(Application().Terminated());
    EXPECT_FALSE(form.Widget()->isVisible());
    // The message is posted, so it arrives only once the event loop runs.
    ASSERT_TRUE(WaitUntil([this] { return !FBusSeen.isEmpty(); }));
    // The parameters are 1 and the address of the catalogue client, printed as a decimal number.
    EXPECT_EQ(FBusSeen[0], QStringLiteral("3030:1:%1").arg(reinterpret_cast<LPARAM>(form.CatalogClient())));

    const QString log = LogText();
    // Each line is searched for from the place of the one before, which checks the order as well
    // as the presence. A missing line gives -1, and the maximum then keeps the old place for the
    // next search.
    qsizetype at = 0;
    for (const QString &line : {QStringLiteral("USEJCLDEBUG "), QStringLiteral("KYTForm created"), QStringLiteral("Запустились"),
                                QStringLiteral("Программа запущена"), QStringLiteral("POST RM_OBJECT_READY")}) {
        const qsizetype next = log.indexOf(line, at);
        EXPECT_GE(next, at) << line.toStdString();
        at = std::max(at, next);
    }
}

// Each catalogue with an icon gets its cell of "CATALOG_MAIN" in the shared 16-pixel images:
// the trees and the pickers' catalogue buttons draw it from there.
TEST_F(KYTFormTest, EachCatalogueGetsItsIconFromTheSharedImages)
{
    // Holds the shared 16-pixel images for the length of the test; the release at the end is its
    // pair.
    AcquireResourceImages(16);
    TKYTForm &form = MakeForm();
    ASSERT_NE(form.CatalogClient(), nullptr);
    const struct
    {
        // The catalogue's number and the cell of the image strip. The two are unrelated: catalogue
        // 3 uses cell 0, catalogue 10 uses cell 13.
        Integer Cat, Cell;
    } cases[] = {{3, 0}, {1, 1}, {2, 2}, {13, 5}, {10, 13}, {24, 9}};
    for (const auto &c : cases) {
        const TBaseCatalog *catalog = form.CatalogClient()->GetCatalogByID(c.Cat);
        ASSERT_NE(catalog, nullptr) << c.Cat;
        const Integer expected = GetResourceImageIndex(QStringLiteral("CATALOG_MAIN"), c.Cell, 16);
        // Excludes an index that stands for "not found", which could otherwise be equal on both
        // sides and pass.
        EXPECT_GT(expected, 0) << c.Cat;
        EXPECT_EQ(catalog->ImageIndex(), expected) << c.Cat;
    }
    ReleaseResourceImages(16);
}

// The program-wide settings file at start: colours by name or number (an unreadable one keeps
// the built-in colour), the form-scaling log, and "iconalwaysshow", which asks the desktop to
// keep the tray icon shown (this desktop keeps no such preference, which the log says).
TEST_F(KYTFormTest, TheColoursAndMainOptionsOfTheSettingsFileTakeEffectAtStart)
{
    {
        // The block ends the settings object before the form starts and reads the file.
        TIniFile ini(FData + QStringLiteral("kyt-center.ini"));
        ini.WriteString(QStringLiteral("Colors"), QStringLiteral("COLOR_EVEN_LINE"), QStringLiteral("clYellow"));
        ini.WriteString(QStringLiteral("Colors"), QStringLiteral("COLOR_ODD_LINE"), QStringLiteral("$00123456"));
        // Neither a colour name nor a number, so this entry has to be reported and passed over
        // without spoiling the two good ones.
        ini.WriteString(QStringLiteral("Colors"), QStringLiteral("COLOR_MSG_RCV_1_HOUR"), QStringLiteral("зелёный"));
        ini.WriteBool(QStringLiteral("Main"), QStringLiteral("logscaling"), true);
        ini.WriteBool(QStringLiteral("Main"), QStringLiteral("iconalwaysshow"), true);
    }
    MakeForm();
    // Starts from the built-in colours and changes just the two readable entries, so the
    // comparison also covers the colour that must stay as it was.
    TListColors expected;
    expected.EvenLine = clYellow;
    expected.OddLine = 0x00123456;
    EXPECT_EQ(ListColors(), expected);
    EXPECT_TRUE(LogText().contains(QStringLiteral("COLOR_MSG_RCV_1_HOUR is not a colour")));
    // The same step notes 0 when the option is not set, as the list of calls at a plain start
    // shows.
    EXPECT_TRUE(FLinks->Calls.contains(QStringLiteral("SetLogFormScaling 1")));
    EXPECT_TRUE(LogText().contains(QStringLiteral("SetTrayIconAlwaysVisible err=")));
}

// The user's own options are taken up whenever the settings are (re)loaded.
TEST_F(KYTFormTest, ReloadedSettingsTakeUpTheUsersLinkShorteningAndDialogLook)
{
    // The dialog look is a program-wide variable handed out by reference, so it would leak into
    // later tests without this.
    kyttest::TScopeExit restore([] { UseOldStyleDialogs() = false; });
    TKYTForm &form = MakeForm();
    const QString profile = FData + QStringLiteral("profile.ini");
    // Nobody is signed in, so the settings file is named by hand.
    SetProfileIniFileName(profile);
    TMessage load{RM_LOAD_SETTINGS, 1, 0, 0};
    form.OnKYTMessage(nullptr, load);
    // The file does not exist yet: missing entries give the defaults.
    EXPECT_EQ(LinkShortening(), TLinkShortening{});
    {
        TIniFile ini(profile);
        ini.WriteBool(QStringLiteral("Options"), QStringLiteral("CutCptUrls"), true);
    }
    form.OnKYTMessage(nullptr, load);
    // The first flag follows CutCptUrls and the second CutCptFile. The next step swaps them, which
    // shows that an option switched off is taken up as well.
    EXPECT_EQ(LinkShortening(), (TLinkShortening{true, false}));
    {
        TIniFile ini(profile);
        ini.WriteBool(QStringLiteral("Options"), QStringLiteral("CutCptUrls"), false);
        ini.WriteBool(QStringLiteral("Options"), QStringLiteral("CutCptFile"), true);
    }
    form.OnKYTMessage(nullptr, load);
    EXPECT_EQ(LinkShortening(), (TLinkShortening{false, true}));
    // Checked before its key is written, so the reloads above are known to have left the dialog
    // look alone.
    EXPECT_FALSE(UseOldStyleDialogs());
    {
        TIniFile ini(profile);
        ini.WriteBool(QStringLiteral("Options"), QStringLiteral("ModalDialogsOldStyle"), true);
    }
    form.OnKYTMessage(nullptr, load);
    EXPECT_TRUE(UseOldStyleDialogs());
}

// The presence watch, the organisation's settings and the session's state reach the tray and
// the usage counter: the counter runs when the user is back (position 0) and not while away;
// unchanged settings leave the settings window alone; an idle session does not animate.
TEST_F(KYTFormTest, ApplicationEventsReachTheirReactions)
{
    TKYTForm &form = MakeForm();
    const struct
    {
        UINT Msg;
        WPARAM WParam;
        QStringList Reactions;
    } cases[] = {
        {RM_IDLE_POSITION_CHANGED, 0, {QStringLiteral("TryRunUsageCounter")}},
        {RM_IDLE_POSITION_CHANGED, 2, {}},
        {RM_KYTSETTINGS_CHANGED, 0, {}},
        {RM_KYTCENTER_STATE_CHANGED, 0, {QStringLiteral("SetTrayAnimate 0")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(c.Msg).arg(c.WParam).toStdString());
        // Cleared for each row, since two rows expect an empty list.
        FLinks->Reactions.clear();
        TMessage msg{c.Msg, c.WParam, 0, 0};
        // The form's handler is called directly, so the reactions are there when it returns and
        // nothing has to be waited for.
        form.OnKYTMessage(nullptr, msg);
        EXPECT_EQ(FLinks->Reactions, c.Reactions);
    }
}

// A setting the server changes is announced while the catalogue still holds it as changed:
// a new program version announced for the user's organisation refreshes the settings
// window's update page; the plain version element or another setting leaves it alone.
TEST_F(KYTFormTest, AChangedVersionSettingRefreshesTheUpdateInformation)
{
    TKYTForm &form = MakeForm();
    ASSERT_NE(form.CatalogClient(), nullptr);
    // Catalogue 7 holds the settings; this makes it if the start has not.
    TBaseCatalog *settings = form.CatalogClient()->EnsureExsistCatalog(7);
    ASSERT_NE(settings, nullptr);
    const struct
    {
        // A different number in each row, so each round adds a new element and does not change the
        // one before.
        Integer ElID;
        QString Type;
        QStringList Reactions;
    } cases[] = {
        {31, QStringLiteral("KYT_SERVERS"), {}},
        {32, QStringLiteral("CONTROL_VERSION_MDARVO"), {}},
        {33, OrgSettingType(QStringLiteral("CONTROL_VERSION_MDARVO")), {QStringLiteral("RefreshParamsFormUpdateInfo")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Type.toStdString());
        FLinks->Reactions.clear();
        // The announcement comes while the change is held, as the catalogue sends it.
        settings->BeginUpdate();
        // Ends the update at the close of each round, after the message was handled, so a change
        // from one row is not still held in the next.
        kyttest::TScopeExit end([settings] { settings->EndUpdate(); });
        TCatalogChange change;
        change.Kind = TCatalogChange::ckElementAdd;
        change.CatID = 7;
        change.ElID = c.ElID;
        change.Name = c.Type;
        // The setting's type stands inside the content as well as in the name.
        change.Content = QStringLiteral("<KYT_SETTINGS_TYPE>") + c.Type + QStringLiteral("</KYT_SETTINGS_TYPE><ver>2.0</ver>");
        form.CatalogClient()->ApplyChanges({change});
        // Without the element in the changed list, the rows that expect no reaction would pass for
        // the wrong reason.
        ASSERT_TRUE(settings->ChangedList().contains(form.CatalogClient()->GetElementByID(c.ElID, 7)));
        // The message names no setting, so the form has to find out from the held changes what was
        // altered.
        TMessage msg{RM_KYTSETTINGS_CHANGED, 0, 0, 0};
        form.OnKYTMessage(nullptr, msg);
        EXPECT_EQ(FLinks->Reactions, c.Reactions);
    }
}

// The counterpart of the test with "iconalwaysshow" set: without the option the desktop is not
// asked, so the log has no answer from it.
TEST_F(KYTFormTest, TheTrayIconIsNotAskedToStayShownByDefault)
{
    MakeForm();
    EXPECT_FALSE(LogText().contains(QStringLiteral("SetTrayIconAlwaysVisible")));
}

TEST_F(KYTFormTest, TheEndFreesInItsOrderAndAFailingStepDoesNotStopTheRest)
{
    MakeForm();
    // Forgets the calls of the start, so the list below is that of the end alone.
    FLinks->Calls.clear();
    // Three steps spread over the end, the last of them with further steps after it, so one
    // failure cannot hide the effect of another.
    FLinks->ThrowAt = {QStringLiteral("CloseParamsForm"), QStringLiteral("FreeFormContact"), QStringLiteral("FreeUsageStatistics")};
    const QString logFile = FData + QStringLiteral("KYT-Center.log");
    FForm.reset();
    EXPECT_EQ(KYTForm(), nullptr);
    // The failing steps are in the list too, as a call is noted before it throws. What matters is
    // that the ones after them are there.
    EXPECT_EQ(FLinks->Calls, QStringList({QStringLiteral("FreeUserCallBack"), QStringLiteral("CloseParamsForm"),
                                          QStringLiteral("ReleaseUnreadMsgsIndicator"), QStringLiteral("ReleaseAutoUpdater"),
                                          QStringLiteral("ReleaseInformers"), QStringLiteral("FreeFormContact"),
                                          QStringLiteral("RemoveRefHungChecker"),
                                          QStringLiteral("FreeUsageStatistics"), QStringLiteral("ReleaseKYTMDarvoManager"),
                                          QStringLiteral("FreeCatViewContainer")}));
    TShellServices &set = TShellServices::Required();
    // The shell's set must not keep objects whose form has gone; the free functions below then
    // answer null as well.
    EXPECT_EQ(set.CatalogClient, nullptr);
    EXPECT_EQ(set.Registration, nullptr);
    EXPECT_EQ(set.CatalogRcv, nullptr);
    EXPECT_EQ(set.KytEvents, nullptr);
    EXPECT_EQ(set.OnlineObjects, nullptr);
    EXPECT_EQ(CatalogRcv(), nullptr);
    EXPECT_EQ(OnlineClient(), nullptr);
    const QString log = kyttest::ReadUtf16(logFile);
    EXPECT_TRUE(log.contains(QStringLiteral("KYTForm destroyed")));
    EXPECT_TRUE(log.contains(QStringLiteral("Memory gona be free")));
    EXPECT_TRUE(log.contains(QStringLiteral("CloseParamsForm() boom")));
    EXPECT_TRUE(log.contains(QStringLiteral("FormContact.Free() boom")));
    EXPECT_TRUE(log.contains(QStringLiteral("FUsageStatObj.Free() boom")));
    // The failures are logged in the order of the steps, one line for each.
    EXPECT_LT(log.indexOf(QStringLiteral("CloseParamsForm() boom")), log.indexOf(QStringLiteral("FormContact.Free() boom")));
}

TEST_F(KYTFormTest, ALogThatCannotBeWrittenEndsTheStartWithoutSignIn)
{
    ASSERT_TRUE(QDir().mkpath(FData + QStringLiteral("KYT-Center.log"))); // a folder in its place
    TKYTForm &form = MakeForm();
    // One message and no second one from a later step: the start stops at the first failure.
    ASSERT_EQ(FDialogs->Shown.size(), 1);
    // Compared up to "error=", because the code after it comes from the system.
    EXPECT_TRUE(FDialogs->Shown[0].startsWith(QStringLiteral("Нет доступа к файлу \"") + FData + QStringLiteral("KYT-Center.log\" error=")))
        << FDialogs->Shown[0].toStdString();
    EXPECT_TRUE(Application().Terminated());
    // What would have followed the log was not made, so the accessors give null and callers must
    // allow for that.
    EXPECT_EQ(form.KytEvents(), nullptr);
    EXPECT_EQ(form.CatalogClient(), nullptr);
    EXPECT_FALSE(FLinks->Calls.contains(QStringLiteral("CreateUserCallBack")));
    FForm.reset(); // and what was made is freed all the same
    // The end runs its steps after a start that was cut short too, so each has to cope with
    // objects that were not made.
    EXPECT_TRUE(FLinks->Calls.contains(QStringLiteral("FreeUsageStatistics")));
}

TEST_F(KYTFormTest, ADamagedCatalogueAndNoRepairEndsTheStart)
{
    // 4096 bytes of the letter x: a file of some size that is not a database, in the place where
    // the catalogue is opened.
    kyttest::WriteAll(FData + QStringLiteral("DarvoCatalog.mdb"), QByteArray(4096, 'x'));
    TKYTForm &form = MakeForm();
    // The question is asked once; with no repair made, the start gives up.
    ASSERT_EQ(FDialogs->Asked.size(), 1);
    EXPECT_TRUE(FDialogs->Asked[0].endsWith(QStringLiteral("База данных каталогов повреждена. Пробовать отремонтировать?")));
    EXPECT_TRUE(Application().Terminated());
    // The start breaks off before the bus is handed over, just as it does with an unusable log.
    EXPECT_EQ(form.KytEvents(), nullptr);
    EXPECT_TRUE(LogText().contains(QStringLiteral("TKYTForm.Create no TryOpenDB btCatalog => app terminate")));
}

// Subscribers are asked before the windows. A refusal at this stage must leave both forms open,
// whereas a refusing form, tested further on, can leave others already closed.
TEST_F(KYTFormTest, ARefusingSubscriberStopsTheCloseBeforeAnyFormCloses)
{
    TKYTForm &form = MakeForm();
    TForm *a = ShowForm(QStringLiteral("A"));
    TForm *b = ShowForm(QStringLiteral("B"));
    FRefuseClose = true;
    EXPECT_FALSE(form.TotalCloseQuery(nullptr, false, QStringLiteral("test")));
    EXPECT_TRUE(Shown(a));
    EXPECT_TRUE(Shown(b));
    // Both counts are back at 0 after a refusal; a count left standing would make the program
    // believe that a close is still going on.
    EXPECT_EQ(form.TotalCloseCount(), 0);
    EXPECT_EQ(CloseInProgressCount(), 0);
    EXPECT_TRUE(LogText().contains(QStringLiteral("TKYTForm.TotalCloseQuery called from \"test\"")));
}

// Three waits are nested here. The open message dialog runs a modal loop, the total close is
// called from inside it, and that close makes the asking form open a question of its own. The
// inner question is answered Yes, the close succeeds, and the outer dialog returns Cancel.
TEST_F(KYTFormTest, ATotalCloseAsksInPlainFormsAndClosesAnOpenMessageDialog)
{
    // An earlier test may have ended the run, after which every new event loop (a modal
    // dialog's too) returns at once; a short run of the main loop clears that.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    // The exit is given by a timer because it has an effect only while the loop is running.
    QCoreApplication::exec();
    TKYTForm &form = MakeForm();
    // A form that asks before it closes: during the total close its question is the
    // classic form, answered here with Yes.
    TForm *asking = ShowForm(QStringLiteral("Asking"));
    // Starts as true, so the check below can pass only if the question was really found and looked
    // at.
    bool taskLook = true;
    Integer counter = 0;
    asking->OnCloseQuery = [&](TComponent *, bool &aCanClose) {
        // Read while the close is under way, where it must be 1; after the close it is 0 again.
        counter = TotalCloseCounter();
        // Arranged before the question opens, since ShowMessageDlgEx does not return until it is
        // answered.
        kyttest::WhenModal([&](QWidget *aWidget) {
            for (TCustomForm *f : Screen().Forms())
                if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == aWidget) {
                    // The look is read while the dialog exists, and its Yes is then pressed with a
                    // real mouse click.
                    taskLook = m->TaskLook();
                    QWidget *yes = m->FindButton(mrYes)->Widget();
                    QTest::mouseClick(yes, Qt::LeftButton, Qt::NoModifier, yes->rect().center());
                }
        });
        // The answer becomes the form's consent: Yes lets it close, anything else would stop the
        // total close.
        aCanClose = ShowMessageDlgEx(asking, QStringLiteral("Закрыть?"), mtConfirmation, mbYesNo, false, true) == mrYes;
    };
    // A message dialog open when the close comes is answered Cancel and goes.
    TModalResult open = mrNone;
    kyttest::WhenModal([&](QWidget *) { EXPECT_TRUE(form.TotalCloseQuery(nullptr, false, QStringLiteral("exit"))); });
    // Blocks until the total close, started from inside this dialog's loop, has dismissed it. The
    // result is then Cancel although the dialog offers just OK.
    open = ShowMessageDlgEx(nullptr, QStringLiteral("Открыт"), mtInformation, mbOKOnly, false, true);
    EXPECT_EQ(open, mrCancel);
    EXPECT_EQ(counter, 1);
    EXPECT_FALSE(taskLook);
    EXPECT_FALSE(Shown(asking));
    EXPECT_EQ(TotalCloseCounter(), 0);
}

TEST_F(KYTFormTest, ARefusingFormStopsTheCloseAndTheFormsClosedBeforeStayClosed)
{
    TKYTForm &form = MakeForm();
    // Shown in this order: C is in front, A at the back; they close from the back.
    TForm *a = ShowForm(QStringLiteral("A"));
    // The refusing form is in the middle: A has closed when B is asked, and C is not reached.
    TForm *b = ShowForm(QStringLiteral("B"), true);
    TForm *c = ShowForm(QStringLiteral("C"));
    EXPECT_FALSE(form.TotalCloseQuery(nullptr, false, QStringLiteral("test")));
    EXPECT_FALSE(Shown(a));
    EXPECT_TRUE(Shown(b));
    EXPECT_TRUE(Shown(c));
    // The line names the form and its class, which tells a maintainer who held up the close.
    EXPECT_TRUE(LogText().contains(QStringLiteral("TKYTForm.TotalCloseQuery !!! failed to close Form B TForm -> false")));
    // The final message goes out only after the forms have closed, so subscribers do not tidy up
    // for a close that was stopped.
    EXPECT_FALSE(FBusSeen.contains(QStringLiteral("%1:0:0").arg(RM_TOTAL_CLOSE)));
    EXPECT_EQ(form.TotalCloseCount(), 0);
}

TEST_F(KYTFormTest, AChangeOfUserKeepsTheContactsWindowAndTheExceptedForm)
{
    TKYTForm &form = MakeForm();
    TForm *contacts = ShowForm(QStringLiteral("Contacts"));
    TForm *other = ShowForm(QStringLiteral("Other"));
    TForm *except = ShowForm(QStringLiteral("Except"));
    // The form finds the contacts window through the links, not by its name.
    FLinks->ContactsForm = contacts;
    // The second argument marks a change of user, which spares the contacts window; the first
    // names one more form to leave open.
    EXPECT_TRUE(form.TotalCloseQuery(except, true, QStringLiteral("user change")));
    EXPECT_TRUE(Shown(contacts));
    EXPECT_TRUE(Shown(except));
    EXPECT_FALSE(Shown(other));
    EXPECT_TRUE(FBusSeen.contains(QStringLiteral("%1:0:0").arg(RM_TOTAL_CLOSE)));
    // The same call as for leaving the program: no exception and no change of user, so the
    // contacts window closes too.
    EXPECT_TRUE(form.TotalCloseQuery(nullptr, false, QStringLiteral("exit")));
    EXPECT_FALSE(Shown(contacts));
    EXPECT_FALSE(Application().Terminated()) << "the caller decides whether the program ends";
}

TEST_F(KYTFormTest, TheReinstallRequestIsAnsweredTwentyWhenAFormRefusesAndTenWhenTheProgramEnds)
{
    TKYTForm &form = MakeForm();
    TForm *refusing = ShowForm(QStringLiteral("R"), true);
    // SendMessage returns the form's answer, which is how the asking program learns the outcome.
    EXPECT_EQ(SendMessage(form.Handle(), WM_NOTIFY_CLOSE_APP_FOR_REINSTALL, 0, 0), kReinstallRefused);
    EXPECT_FALSE(Application().Terminated());
    // Takes the refusal away, so the same request now goes through and ends the program.
    refusing->OnCloseQuery = nullptr;
    EXPECT_EQ(SendMessage(form.Handle(), WM_NOTIFY_CLOSE_APP_FOR_REINSTALL, 0, 0), kReinstallClosing);
    EXPECT_TRUE(Application().Terminated());
}

TEST_F(KYTFormTest, TheEndOfTheSessionClosesEverythingAndSaysSo)
{
    TKYTForm &form = MakeForm();
    ShowForm(QStringLiteral("A"));
    // 1 lets the desktop session end. The 0 further down, given while a form refuses, asks it to
    // wait.
    EXPECT_EQ(SendMessage(form.Handle(), WM_QUERYENDSESSION, 0, 0), 1);
    // A session that ends in the regular way counts as a good run and is recorded as one.
    EXPECT_TRUE(FLinks->Calls.contains(QStringLiteral("StoreLastGoodRun")));
    EXPECT_TRUE(LogText().contains(QStringLiteral("System shutdown.")));
    ShowForm(QStringLiteral("B"), true);
    EXPECT_EQ(SendMessage(form.Handle(), WM_QUERYENDSESSION, 0, 0), 0);
}

TEST_F(KYTFormTest, ACommandLineHandedOverIsTakenAndAnswered)
{
    TKYTForm &form = MakeForm();
    // Builds the message as a second copy of the program would. The text's bytes are only pointed
    // to, so they must live until SendMessage returns, which this local does.
    const auto send = [&](WPARAM aWParam, const QString &aText) {
        const QByteArray data = HandOffData(aText);
        TCopyDataStruct cd;
        cd.cbData = static_cast<Cardinal>(data.size());
        cd.lpData = data.constData();
        return SendMessage(form.Handle(), WM_COPYDATA, aWParam, reinterpret_cast<LPARAM>(&cd));
    };
    FLinks->Calls.clear();
    // Another number in WParam means data of some other program: answered 0, and the command line
    // stays untouched.
    EXPECT_EQ(send(1138, QStringLiteral("-X ")), 0);
    EXPECT_NE(CurrentCmdLine(), QStringLiteral("-X "));
    // The form answers with the same number, so the sender can tell that its line was taken.
    EXPECT_EQ(send(kHandOffCopyData, QStringLiteral("-MESSAGES  a ")), static_cast<LRESULT>(kHandOffCopyData));
    EXPECT_EQ(CurrentCmdLine(), QStringLiteral("-MESSAGES  a "));
    // The hand-over puts the tray icon up again and makes no other call on the links.
    EXPECT_EQ(FLinks->Calls, QStringList{QStringLiteral("ReAddTrayIcon")});
    // Without a contacts window the sign-in is started.
    EXPECT_NE(FormLogin(), nullptr);
    FLinks->Calls.clear();
    // Still answered as taken, so the sender is satisfied, but nothing is started for it.
    EXPECT_EQ(send(kHandOffCopyData, QStringLiteral("--type=gpu-process ")), static_cast<LRESULT>(kHandOffCopyData));
    EXPECT_TRUE(FLinks->Calls.isEmpty()) << "a browser sub-process's line changes nothing else";
}

TEST_F(KYTFormTest, WakingFromSleepRunsTheVisibilityAction)
{
    TKYTForm &form = MakeForm();
    FLinks->Calls.clear();
    // Posted, not sent, so the handler runs with the event loop and its effect is waited for.
    EXPECT_TRUE(PostMessage(form.Handle(), WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0));
    ASSERT_TRUE(WaitUntil([this] { return !FLinks->Calls.isEmpty(); }));
    EXPECT_EQ(FLinks->Calls, QStringList{QStringLiteral("RunExActionOnFocus actAppMainFormVisibility")});
    // 18 is the value of PBT_APMRESUMEAUTOMATIC.
    EXPECT_TRUE(LogText().contains(QStringLiteral("TKYTForm.WndProc WM_POWERBROADCAST wParam=18")));
}

TEST_F(KYTFormTest, ATrayDoubleClickBeforeAnySignInStartsTheSignIn)
{
    MakeForm();
    // The handler that the form gave to AcquireInformers and the links kept; calling it stands in
    // for the tray icon.
    ASSERT_TRUE(FLinks->DblClick);
    FLinks->DblClick(nullptr);
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("TKYTForm.TrayIconDblClick")));
    EXPECT_TRUE(log.contains(QStringLiteral("FormLogin.GoOnTop started")));
    // ASSERT, because the next line uses the window.
    ASSERT_NE(FormLogin(), nullptr);
    EXPECT_TRUE(FormLogin()->Visible());
}

TEST_F(KYTFormTest, ASavedAccountSignsInAndTheProgramMovesToTheUsersFolder)
{
    // Written before the form is made, into the settings file of the data folder, where the
    // automatic sign-in finds it.
    SaveAccount(QStringLiteral("1001"), QByteArray("stored key"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
    TKYTForm &form = MakeForm();
    FLinks->Calls.clear();
    // With a usable saved account this signs in at once, so the results can be checked as soon as
    // it returns.
    ShowLoginOrAutoLogin(form.Registration());
    ASSERT_NE(form.Registration()->ActiveTrader(), nullptr);
    EXPECT_EQ(form.Registration()->ActiveTraderID(), 1001);
    EXPECT_EQ(form.KYTCenter()->KYTID(), 1001u);
    // From 10000, the number in use while nobody is signed in, to 1001.
    EXPECT_TRUE(FBusSeen.contains(QStringLiteral("%1:10000:1001").arg(RM_USER_CHANGING)));
    const QString userFolder = GetUserDataDir(QStringLiteral("1001/"), true);
    EXPECT_EQ(ProfileIniFileName(), userFolder + QStringLiteral("profile.ini"));
    // The catalogue moves along with the settings: before the sign-in its file was in the data
    // folder itself.
    EXPECT_TRUE(form.GetCatalogDBFileName().startsWith(GetUserDataDir(QStringLiteral("1001/"), false)));
    EXPECT_TRUE(FLinks->Calls.contains(QStringLiteral("EnsureFormContact")));
    EXPECT_TRUE(FLinks->Calls.contains(QStringLiteral("ContactListUserChanged 1001")));
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("New User is 1001")));
    EXPECT_FALSE(log.contains(QStringLiteral("stored key"))) << "nothing of the password reaches the log";
}

// The data folder and the user's folder hold the shared folders' logins and passwords (the
// catalogue database), the history and the settings: from the start on they are the user's
// alone, files of older runs (left readable by everyone) as well as those made now.
TEST_F(KYTFormTest, TheDataFolderAndItsFilesAreTheUsersAlone)
{
    SaveAccount(QStringLiteral("1001"), QByteArray("stored key"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
    const QString user = GetUserDataDir(QStringLiteral("1001/"), false);
    ASSERT_TRUE(QDir().mkpath(user));
    // Settings and a log left by an older run; the databases are made by this one.
    for (const QString &file : {FData + QStringLiteral("kyt-center.ini"), FData + QStringLiteral("KYT-Center.log")}) {
        // SaveAccount has already made the settings file; the log does not exist yet and is made
        // empty here.
        if (!QFileInfo::exists(file))
            kyttest::WriteAll(file, QByteArray());
        // Set outright, so the test starts from files readable by everyone whatever mask the test
        // run has.
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(FData).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(user).constData(), 0755), 0);
    TKYTForm &form = MakeForm();
    ShowLoginOrAutoLogin(form.Registration());
    ASSERT_EQ(form.Registration()->ActiveTraderID(), 1001);
    // Gives the permission bits without the file type, or -1 if the path does not exist, which
    // matches no expected value. With lstat a link would be judged itself and not what it points
    // to.
    const auto mode = [](const QString &aPath) {
        struct stat st{};
        return ::lstat(QFile::encodeName(aPath).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    // Folders need the execute bit to be entered, hence 0700 for them and 0600 for files. Both
    // catalogue databases are listed, the shared one of the start and the user's own.
    const std::pair<QString, int> expected[] = {
        {FData, 0700},
        {FData + QStringLiteral("kyt-center.ini"), 0600},
        {FData + QStringLiteral("KYT-Center.log"), 0600},
        {FData + QStringLiteral("DarvoCatalog.mdb"), 0600},
        {user, 0700},
        {form.GetCatalogDBFileName(), 0600},
    };
    for (const auto &[path, want] : expected)
        EXPECT_EQ(mode(path), want) << path.toStdString();
}

TEST_F(KYTFormTest, ASignedInUsersStoredCatalogueLoadsBesideTheMainThreadAndArrivesWhole)
{
    // The saved account binds the run to the build's organisation first (its folder names
    // it); then the user's own catalogue file, with more users than several load batches hold.
    SaveAccount(QStringLiteral("1001"), QByteArray("stored key"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
    // Three full batches and 17 rows more, so the load needs several steps and ends with an
    // incomplete one.
    constexpr int kUsers = 3 * TBaseCatalogClient::kLoadBatchRows + 17;
    {
        // The block closes this client before the form opens the same file.
        TBaseCatalogClient maker;
        maker.SetDbPath(GetUserDataDir(QStringLiteral("1001/"), false));
        ASSERT_TRUE(maker.OpenDB());
        TADOSimpleBridge *db = maker.DBBridge();
        // One transaction for all the rows: without it each insert would be committed by itself,
        // which is slow for this number.
        db->StartTransaction();
        // The numbers run from 50001 to 50000 + kUsers; the checks at the end count on this.
        for (int i = 1; i <= kUsers; ++i)
            db->ExecuteSQL(QStringLiteral("INSERT INTO ELEMENTS (EL_CAT_ID, EL_ID, EL_NAME, EL_DATE, EL_CONTENT, EL_STATE) VALUES (2, ?, ?, 0, ?, 0)"),
                           QString(), {50000 + i, QStringLiteral("Пользователь %1").arg(i), QStringLiteral("<edit ><lastname>Иванов</lastname></edit>")});
        ASSERT_TRUE(db->CommitTransaction());
    }
    TKYTForm &form = MakeForm();
    ShowLoginOrAutoLogin(form.Registration());
    ASSERT_EQ(form.Registration()->ActiveTraderID(), 1001);
    TBaseCatalogClient *client = form.CatalogClient();
    // The sign-in came back with the rows still on their way: nothing built them all at once.
    EXPECT_TRUE(client->Loading());
    // The rows arrive as the event loop runs, so waiting is what lets the load finish.
    ASSERT_TRUE(kyttest::WaitUntil([client] { return !client->Loading(); }));
    TBaseCatalog *users = client->GetCatalogByID(2);
    ASSERT_NE(users, nullptr);
    // The first, a middle and the last row, so a lost batch at either end is noticed.
    for (int id : {50001, 50000 + kUsers / 2, 50000 + kUsers})
        EXPECT_NE(users->GetElementByID(id), nullptr) << id;
    // At least that many, as the catalogue may hold users that the test did not insert.
    EXPECT_GE(users->CountElements(), kUsers);
}

TEST_F(KYTFormTest, TheUsersSettingsFileIsInHisFolderBeforeAnyoneReloadsAndDroppingTheAccountGivesTheDemoUser)
{
    SaveAccount(QStringLiteral("1001"), QByteArray("stored key"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
    TKYTForm &form = MakeForm();
    ShowLoginOrAutoLogin(form.Registration());
    ASSERT_EQ(form.Registration()->ActiveTraderID(), 1001);
    const QString profile1001 = GetUserDataDir(QStringLiteral("1001/"), true) + QStringLiteral("profile.ini");
    ASSERT_FALSE(FProfileAtLoadSettings.isEmpty());
    // The last reload is the one that belongs to this sign-in; an earlier one may have seen
    // another file.
    EXPECT_EQ(FProfileAtLoadSettings.last(), profile1001);
    // The file logged at the start of the change is the one the subscribers read.
    EXPECT_TRUE(LogText().contains(QStringLiteral("OnUserChanging user_ini_file=") + profile1001));

    FLinks->Calls.clear();
    FBusSeen.clear();
    // A null account signs the user out and puts the demo user in his place.
    form.Registration()->SetActiveTrader(nullptr, false);
    EXPECT_EQ(form.KYTCenter()->KYTID(), static_cast<Cardinal>(kNoAccountID));
    // Old user first, then the new: 1001 gives way to the number that stands for no account.
    EXPECT_TRUE(FBusSeen.contains(QStringLiteral("%1:1001:%2").arg(RM_USER_CHANGING).arg(kNoAccountID)));
    // The usage counter hears of it while the settings file is still the old user's.
    EXPECT_TRUE(FLinks->Calls.contains(QStringLiteral("UsageCounterUserChanging ") + profile1001)) << FLinks->Calls.join(QLatin1Char('\n')).toStdString();
    // The demo user has a folder and a settings file of his own, so nothing he changes lands in
    // the former user's file.
    EXPECT_EQ(FProfileAtLoadSettings.last(), GetUserDataDir(QStringLiteral("10000/"), true) + QStringLiteral("profile.ini"));
    EXPECT_TRUE(LogText().contains(QStringLiteral("New User is Demo")));
    EXPECT_TRUE(FLinks->Calls.contains(QStringLiteral("EnsureFormContact")));
}

// Servers changed in the settings window while signed in: the list is rebuilt from the new
// settings and the status the user had chosen is taken up again; offline stays offline.
TEST_F(KYTFormTest, ChangedServerSettingsReconnectWithTheChosenStatusOnly)
{
    SaveAccount(QStringLiteral("1001"), QByteArray("stored key"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
    TKYTForm &form = MakeForm();
    ShowLoginOrAutoLogin(form.Registration());
    ASSERT_EQ(form.Registration()->ActiveTraderID(), 1001);
    // Works on the form's own session, so a status set in the list reaches the session that the
    // form reconnects.
    TContactList list(form.KYTCenter());
    FLinks->List = &list;
    // Declared after the list and therefore run before the list is destroyed, so the links do not
    // keep its address.
    const kyttest::TScopeExit unlink{[this] { FLinks->List = nullptr; }};
    // The file is rewritten with the new sections added at the end, which keeps the saved account
    // that is already in it.
    kyttest::WriteAll(FData + QStringLiteral("kyt-center.ini"),
                      kyttest::ReadAll(FData + QStringLiteral("kyt-center.ini")) +
                          "\r\n[KYT_Settings]\r\nAutoSetKytServers=0\r\n[KYT_Servers]\r\nServersNumber=1\r\n"
                          "Server_1_Host=127.0.0.1\r\nServer_1_Port=1\r\n");
    struct TCase
    {
        TUserStatus Chosen;
        bool Reconnects;
    };
    for (const TCase &c : {TCase{usOnline, true}, TCase{usDnd, true}, TCase{usOffline, false}, TCase{usDndOffline, false},
                           TCase{usWantAsk, false}}) {
        list.SetExpectedStatus(c.Chosen);
        // Set to a value that a reconnect has to change, so the check below shows whether a new
        // series of tries was begun.
        list.TryConnectState = csttConnectErrorDialogAlreadyShown;
        // Only what this round adds to the log is looked at; earlier rounds wrote the same lines.
        const qsizetype logBefore = LogText().size();
        form.RELOAD_KYT_SERVERS();
        const QString log = LogText().mid(logBefore);
        EXPECT_TRUE(log.contains(QStringLiteral("Идёт процесс смены настроек серверов")));
        EXPECT_TRUE(log.contains(QStringLiteral("Применяем пользовательские настройки серверов. Количество 1")));
        EXPECT_TRUE(log.contains(QStringLiteral("Закончен процесс смены настроек серверов")));
        // This line is the trace of the status being chosen again, so it must be missing for the
        // statuses that stay offline.
        EXPECT_EQ(log.contains(QStringLiteral("Click \"")), c.Reconnects) << int(c.Chosen) << log.toStdString();
        // The chosen status survives in both cases, although the connection is taken down in
        // between.
        EXPECT_EQ(list.ExpectedStatus(), c.Chosen);
        EXPECT_EQ(list.TryConnectState == csttConnectErrorDialogNotShown, c.Reconnects) << int(c.Chosen);
        // A busy cursor shown during the change must not remain.
        EXPECT_EQ(Screen().Cursor(), crDefault);
    }
    // The one server of the new section, so the list was replaced and not added to.
    ASSERT_EQ(form.KYTCenter()->Count(), 1);
    // Ends the tries begun by the reconnecting rounds while the list still exists.
    form.KYTCenter()->Disconnect();
}

// What the user is told of a lost or failed connection: (message, reporter, code, the
// user's own pending going offline, the connect-state mark, tries) -> balloon or none.
TEST_F(KYTFormTest, ConnectionFailuresGiveABalloonOnlyWhenTheUserShouldKnow)
{
    SaveAccount(QStringLiteral("1001"), QByteArray("stored key"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
    TKYTForm &form = MakeForm();
    ShowLoginOrAutoLogin(form.Registration());
    ASSERT_EQ(form.Registration()->ActiveTraderID(), 1001);
    TContactList list(form.KYTCenter());
    FLinks->List = &list;
    const kyttest::TScopeExit unlink{[this] { FLinks->List = nullptr; }};
    // Part of the expected texts; empty if there is no users' catalogue.
    const QString name = UsersCatalog() ? UsersCatalog()->CurrUserViewName() : QString();
    // 3 is the number of the icon and 10 the seconds, in the form in which the links write a
    // balloon.
    const QString error = QStringLiteral("Balloon 3 10s Ombrelia: ");
    struct TCase
    {
        UINT Msg;
        TErrorSender Sender;
        Integer Code;
        bool PendingOffline; // the user's own going offline (on all devices for code 44)
        TConnectStateType Mark;
        // Failed tries so far. The rows with 5 and 6 mark the limit: after 5 the user is not
        // bothered yet, after 6 he is told.
        Byte Tries;
        QString Balloon; // empty: none; ending in "…": a prefix
    };
    // Rows come in pairs that differ in one value. Code 3 is silent while the user himself is
    // going offline and gives a balloon otherwise; a mark that the notice was shown silences the
    // sixth try; a user who asked to go online is told at 0 tries.
    const TCase cases[] = {
        {RM_CONNECT_LOST, esServer, 3, true, csttConnectErrorDialogNotShown, 0, QString()},
        {RM_CONNECT_LOST, esServer, 3, false, csttConnectErrorDialogNotShown, 0,
         error + QStringLiteral("Разрыв соединения. Пользователь ") + name + QStringLiteral(" работает в системе с другого комьютера.")},
        {RM_CONNECT_LOST, esServer, 17, true, csttConnectErrorDialogNotShown, 0,
         error + QStringLiteral("Разрыв соединения. Пользователь ") + name + QStringLiteral(" работает в системе с другого комьютера.")},
        {RM_CONNECT_LOST, esServer, 44, true, csttConnectErrorDialogNotShown, 0, QString()},
        {RM_CONNECT_LOST, esServer, 44, false, csttConnectErrorDialogNotShown, 0,
         error + QStringLiteral("Разрыв соединения. Пользователь ") + name + QStringLiteral(" вышел в off-line на всех устройствах.")},
        {RM_CONNECT_FAILD, esServer, 3, true, csttConnectErrorDialogNotShown, 0,
         error + QStringLiteral("Не удалось выйти в сеть. Пользователь ") + name + QStringLiteral(" работает системе с другого комьютера.")},
        {RM_CONNECT_FAILD, esClient, 10061, false, csttConnectErrorDialogNotShown, 5, QString()},
        {RM_CONNECT_FAILD, esClient, 10061, false, csttConnectErrorDialogNotShown, 6, error + QStringLiteral("Не удалось выйти в сеть. Ошибка[…")},
        {RM_CONNECT_FAILD, esClient, 10061, false, csttConnectErrorDialogAlreadyShown, 6, QString()},
        {RM_CONNECT_FAILD, esProxy, 1, false, cstUserAskedToGoOnline, 0, error + QStringLiteral("Не удалось выйти в сеть. Ошибка[…")},
        {RM_CONNECT_LOST, esClient, 10061, false, cstUserAskedToGoOnline, 6, QString()},
    };
    for (const TCase &c : cases) {
        const bool all = c.Code == 44;
        // A pending going offline sets one of the two flags: for code 44 the one for all devices,
        // otherwise the plain one.
        list.SendingOffline = c.PendingOffline && !all;
        list.SendingOfflineForAll = c.PendingOffline && all;
        // Set anew for each row, because handling a failure changes it.
        list.TryConnectState = c.Mark;
        form.KYTCenter()->SetConnectTriesCount(c.Tries);
        FLinks->Reactions.clear();
        const qsizetype logBefore = LogText().size();
        // The reporter travels in WParam and the code in LParam.
        TMessage msg{c.Msg, static_cast<WPARAM>(c.Sender), static_cast<LPARAM>(c.Code), 0};
        form.OnKYTMessage(nullptr, msg);
        const QString where = QStringLiteral("%1 %2 %3 pending=%4 mark=%5 tries=%6")
                                  .arg(c.Msg).arg(int(c.Sender)).arg(c.Code).arg(c.PendingOffline).arg(int(c.Mark)).arg(c.Tries);
        // The tray animation is noted in the same list and has to be left out of the count.
        QStringList balloons = FLinks->Reactions.filter(QStringLiteral("Balloon "));
        if (c.Balloon.isEmpty()) {
            EXPECT_TRUE(balloons.isEmpty()) << where.toStdString() << " " << balloons.join(QLatin1Char('|')).toStdString();
        } else {
            ASSERT_EQ(balloons.size(), 1) << where.toStdString();
            // An ellipsis at the end of the expected text means that the rest depends on the
            // system's error text. It is cut off and the remainder compared as a beginning.
            if (c.Balloon.endsWith(QChar(0x2026)))
                EXPECT_TRUE(balloons[0].startsWith(c.Balloon.chopped(1))) << balloons[0].toStdString();
            else
                EXPECT_EQ(balloons[0], c.Balloon) << where.toStdString();
        }
        const QString log = LogText().mid(logBefore);
        EXPECT_TRUE(log.contains(QStringLiteral("OnKYTCenterNeedReconnect"))) << where.toStdString();
        EXPECT_TRUE(FLinks->Reactions.contains(QStringLiteral("SetTrayAnimate 0"))) << where.toStdString();
        // A notice shown once is not shown again in this series of tries.
        if (c.Msg == RM_CONNECT_FAILD && c.Sender != esServer && !c.Balloon.isEmpty()) {
            // The failure sets the mark itself, which is what keeps the next one in the series
            // silent.
            EXPECT_EQ(list.TryConnectState, csttConnectErrorDialogAlreadyShown);
        }
        // The user's own going offline is completed.
        if (c.PendingOffline && c.Msg == RM_CONNECT_LOST && c.Balloon.isEmpty()) {
            // The loss was what the user wanted, so he is offline from here on and no reconnect
            // follows.
            EXPECT_EQ(list.ExpectedStatus(), usOffline);
        }
    }
    // Puts the session back to no failed tries before the remaining checks.
    form.KYTCenter()->SetConnectTriesCount(0);

    // During a total close only the log.
    FLinks->Reactions.clear();
    // Called by the bus handler while the total close is starting, so the loss falls into the
    // middle of it.
    FDuringClose = [&form] {
        // Code 17 gave a balloon above even with a going offline pending, so silence here can come
        // only from the close.
        TMessage msg{RM_CONNECT_LOST, static_cast<WPARAM>(esServer), 17, 0};
        form.OnKYTMessage(nullptr, msg);
    };
    // The refusal ends the close right after its start, which leaves the form and its session
    // usable for the last check.
    FRefuseClose = true;
    form.TotalCloseQuery(nullptr, false, QStringLiteral("test"));
    // The function refers to this test's form, so it is dropped before anything else can start a
    // close.
    FDuringClose = nullptr;
    EXPECT_TRUE(FLinks->Reactions.filter(QStringLiteral("Balloon")).isEmpty());
    EXPECT_FALSE(FLinks->Reactions.contains(QStringLiteral("SetTrayAnimate 0")));

    // Every hour one process statistics line.
    TMessage hour{RM_NEW_HOUR, 0, 0, 0};
    const qsizetype before = LogText().size();
    form.OnKYTMessage(nullptr, hour);
    const QString hourLog = LogText().mid(before);
    EXPECT_EQ(hourLog.count(QStringLiteral("ProcessInfo: ")), 1) << hourLog.toStdString();
    // The hourly message also gives the usage counter its turn.
    EXPECT_TRUE(FLinks->Reactions.contains(QStringLiteral("TryRunUsageCounter")));
}

TEST_F(KYTFormTest, ARejectedPasswordIsForgottenAndTheDemoUserTakesOver)
{
    const QString ini = FData + QStringLiteral("kyt-center.ini");
    SaveAccount(QStringLiteral("1001"), QByteArray("stored key"), 1001, true, ini);
    TKYTForm &form = MakeForm();
    ShowLoginOrAutoLogin(form.Registration());
    ASSERT_EQ(form.Registration()->ActiveTraderID(), 1001);
    FLinks->Reactions.clear();
    // The server's code 11 is the rejected password; the same message with other codes leaves the
    // account alone.
    TMessage msg{RM_CONNECT_FAILD, static_cast<WPARAM>(esServer), 11, 0};
    form.OnKYTMessage(nullptr, msg);
    // Icon 1 and not the 3 of the connection errors: the user is asked to act.
    EXPECT_TRUE(FLinks->Reactions.contains(
        QStringLiteral("Balloon 1 10s Пароль в системе не принят: Для продолжения работы необходимо пройти авторизацию")));
    QString login;
    QByteArray key;
    Integer id = 0;
    bool save = false;
    // Fills the four variables by reference. The empty key means that the next start cannot sign
    // in with the rejected password again.
    LoadSavedAccount(login, key, id, save, ini);
    EXPECT_TRUE(key.isEmpty());
    ASSERT_NE(FormLogin(), nullptr);
    EXPECT_TRUE(FormLogin()->Visible());
    // The account is given up in the running program too, not just in the file.
    EXPECT_EQ(form.Registration()->ActiveTrader(), nullptr);
    EXPECT_EQ(form.KYTCenter()->KYTID(), static_cast<Cardinal>(kNoAccountID));
    EXPECT_TRUE(LogText().contains(QStringLiteral("New User is Demo")));
}

TEST_F(KYTFormTest, ARequestedReconnectGoesOfflineAndBackWithTheEventLoopRunning)
{
    // Declared first, so it outlives the session's connection, which the guard below closes.
    const auto server = kyttest::StartServer();
    TKYTForm &form = MakeForm();
    TOnlineClient *session = form.KYTCenter();
    // Drops the configured servers, leaving the local test server as the only one to connect to.
    session->ClearClientList();
    kyttest::AddLoopbackClient(*session, QStringLiteral("s"), server->Port());
    session->SetUser(kyttest::kSessionUser, kyttest::kSessionPassword);
    TContactList list(session);
    FLinks->List = &list;
    // Takes the list out of the links and disconnects before the list itself is destroyed.
    const kyttest::TScopeExit unlink{[this, session] {
        FLinks->List = nullptr;
        session->SetStrStatus(QString());
        session->Disconnect();
    }};
    session->SetStrStatus(QStringLiteral("OnLine"));
    // The reconnect does nothing for a session that is offline, as the end of this test shows, so
    // being online is a precondition.
    ASSERT_TRUE(WaitUntil([session] { return session->IsOnline(); }, 10000));

    // A timer that fires inside the wait sees the user offline.
    bool ranMeanwhile = false;
    // Starts with a status that is neither expected below nor set by the reconnect, so an unfired
    // timer is noticed.
    TUserStatus statusMeanwhile = usWantAsk;
    QTimer::singleShot(20, [&] {
        ranMeanwhile = true;
        statusMeanwhile = list.ExpectedStatus();
    });
    // Long enough for the 20 ms timer to fire inside the wait, and short enough for a test.
    form.SetReconnectWaitMs(300);
    TMessage msg{WM_USER + 2055, 0, 0, 0};
    // Returns only after the wait, with the former status taken up again. That the timer ran
    // meanwhile shows that events were handled during it.
    form.OnKYTMessage(nullptr, msg);
    EXPECT_TRUE(ranMeanwhile);
    EXPECT_EQ(statusMeanwhile, usOffline);
    EXPECT_EQ(list.ExpectedStatus(), usOnline);

    // Offline already: nothing to reconnect.
    session->SetStrStatus(QString());
    session->Disconnect();
    ASSERT_TRUE(WaitUntil([session] { return !session->IsOnline(); }, 10000));
    // A value other than online, so a reconnect made by mistake would be visible.
    list.SetExpectedStatus(usDnd);
    form.OnKYTMessage(nullptr, msg);
    EXPECT_EQ(list.ExpectedStatus(), usDnd);
}

// Switching from one account to another and back: each user's catalogue database and
// settings file stay his own, and the first user finds his again complete.
TEST_F(KYTFormTest, SwitchingUsersAndBackKeepsEachUsersCatalogueApart)
{
    SaveAccount(QStringLiteral("1001"), QByteArray("stored key"), 1001, true, FData + QStringLiteral("kyt-center.ini"));
    // Rights written into the user's own settings file are not taken up.
    const QString profile1001 = GetUserDataDir(QStringLiteral("1001/"), true) + QStringLiteral("profile.ini");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(profile1001).absolutePath()));
    // Written before the sign-in that reads this file. The rights stay "undefined", so a user
    // cannot raise them by editing his own settings.
    kyttest::WriteAll(profile1001, "[Options]\r\nrightstr=admin,all\r\n");
    TKYTForm &form = MakeForm();
    ShowLoginOrAutoLogin(form.Registration());
    ASSERT_EQ(form.Registration()->ActiveTraderID(), 1001);
    EXPECT_EQ(form.Registration()->ActiveTrader()->RightStr(), QStringLiteral("undefined"));
    // Leaves a row in the database of whoever is signed in. The bridge is asked for at each call,
    // because the catalogue moves to another file with the user.
    const auto mark = [&form](const QString &aWho) {
        TADOSimpleBridge *db = form.CatalogClient()->DBBridge();
        db->ExecuteSQL(QStringLiteral("CREATE TABLE IF NOT EXISTS switch_probe (who TEXT)"));
        db->ExecuteSQL(QStringLiteral("INSERT INTO switch_probe (who) VALUES (?)"), QString(), {aWho});
    };
    const auto marks = [&form](const QString &aWho) {
        // -1 is the answer when the query gives no number, as when the table does not exist; 0
        // means that the table is there without such a row.
        return form.CatalogClient()->DBBridge()->ExecuteGetOneInt(QStringLiteral("SELECT count(*) FROM switch_probe WHERE who = ?"), -1, {aWho});
    };
    mark(QStringLiteral("1001"));
    const QString db1001 = form.GetCatalogDBFileName();

    // Ownership of the new account passes to the registration with release().
    form.Registration()->SetActiveTrader(TTrader::Create_(1002, QStringLiteral("1002"), QStringLiteral("auto"), QByteArray("key 2")).release(), false);
    ASSERT_EQ(form.KYTCenter()->KYTID(), 1002u);
    EXPECT_NE(form.GetCatalogDBFileName(), db1001);
    EXPECT_TRUE(form.GetCatalogDBFileName().startsWith(GetUserDataDir(QStringLiteral("1002/"), false)));
    EXPECT_EQ(ProfileIniFileName(), GetUserDataDir(QStringLiteral("1002/"), true) + QStringLiteral("profile.ini"));
    // The probe table itself is missing, so this is a different database and not an emptied copy
    // of the first.
    EXPECT_EQ(marks(QStringLiteral("1001")), -1) << "the second user does not see the first one's database";
    mark(QStringLiteral("1002"));

    form.Registration()->SetActiveTrader(TTrader::Create_(1001, QStringLiteral("1001"), QStringLiteral("auto"), QByteArray("stored key")).release(), false);
    ASSERT_EQ(form.KYTCenter()->KYTID(), 1001u);
    EXPECT_EQ(form.GetCatalogDBFileName(), db1001);
    // Exactly one row: the first user's file came back as he left it. The 0 below shows that
    // nothing of the second user got into it.
    EXPECT_EQ(marks(QStringLiteral("1001")), 1);
    EXPECT_EQ(marks(QStringLiteral("1002")), 0);
    // The way back is announced with the second user as the old one: 1002, then 1001.
    EXPECT_TRUE(FBusSeen.contains(QStringLiteral("%1:1002:1001").arg(RM_USER_CHANGING)));
}

} // namespace
