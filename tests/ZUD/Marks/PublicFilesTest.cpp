// The shared folders' controller: the eight actions for element sets, opening a folder over
// the bound folder, the share that cannot be reached and the WebDAV view, paths that would
// leave the shared folders, the background open, and the settings element on the bus.
#include "ZUD/Marks/PublicFiles.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "SDK/ui/ShellUtils.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Marks/Data/FileSysInfo.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/WindowServices.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/ZUD/Catalog/DirectoryFixture.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <mutex>

#include <gtest/gtest.h>

namespace pubfilestest {

// Drives one shared-folder controller over a small catalog and checks what it would open, show or
// refuse. The paths it hands out start with this canonical prefix, and the fixture binds that
// prefix to a temporary directory, so a path can be checked as real files without any network
// share. The desktop opener, the warnings, the main window and the keyboard state are replaced by
// callbacks that record into fixture members or read from them. Set-up has to store the catalog,
// the settings and the profile before it creates the controller, and tear-down drops the
// controller first. Each test then changes settings, binding or keys and compares the records.
const QString kPrefix = QStringLiteral("\\\\canon\\pub\\");

// Builds the content of the settings element. The share goes into root_folder and the canonical
// prefix into root_prefix, which is why the folders compared below start with the prefix and not
// with the share's name.
QString FolderSettings(const QString &aShare, const QString &aWeb)
{
    QString s = QStringLiteral("<KYT_SETTINGS_TYPE>DARVO_SETTINGS</KYT_SETTINGS_TYPE><allow_root_folder>on</allow_root_folder>"
                               "<root_prefix>") +
                kPrefix + QStringLiteral("</root_prefix><root_folder>") + aShare + QStringLiteral("</root_folder>");
    // An empty aWeb leaves out both the count and the name, so the controller has no second root
    // to fall back on. The count of 1 goes with the single entry numbered 0.
    if (!aWeb.isEmpty())
        s += QStringLiteral("<alter_name_count>1</alter_name_count><alter_name_0>") + aWeb + QStringLiteral("</alter_name_0>");
    return s;
}

class PublicFilesFixture : public kyttest::DirectoryFixture
{
protected:
    // The order matters: the opener and the profile path are in place before anything can use
    // them, and the controller comes last, when the catalog, the current user and the settings
    // element exist.
    void SetUp() override
    {
        DirectoryFixture::SetUp();
        // A fatal failure here skips the rest of the set-up and the test body, but TearDown still
        // runs, so it has to cope with a null Files.
        ASSERT_TRUE(Bound.isValid());
        // Keeps the options that Bind writes in a file of the test's own directory.
        SetProfileIniFileName(FDir.filePath(QStringLiteral("user.ini")));
        // Records the path instead of starting a program and reports success. The lock lets the
        // opener run on another thread than the one that reads the list.
        SetShellOpener([this](const QUrl &aUrl) {
            std::lock_guard<std::mutex> g(Lock);
            Opened << aUrl.toLocalFile();
            return true;
        });
        // The arguments are category, id, name and content: the organisations are category 1, the
        // people category 2, the section category 10 and the settings element category 7.
        Org = Stored(1, 500, QStringLiteral("Демо"), QString());
        Other = Stored(1, 600, QStringLiteral("Чужая"), QString());
        Sales = Stored(10, 501, QStringLiteral("Продажи"), QStringLiteral("<department>1</department>"));
        Me = Stored(2, 1001, QStringLiteral("Иванов Иван"), QString());
        Colleague = Stored(2, 5500, QStringLiteral("Петрова Мария"), QString());
        Stranger = Stored(2, 6001, QStringLiteral("Чужой Пётр"), QString());
        Link(Org, Sales);
        // Both people hang under the section and directly under the organisation, so the current
        // user and the colleague share a main organisation. The stranger is linked only to the
        // other one, which is what the refusal in the action table rests on.
        for (TBaseElement *u : {Me, Colleague}) {
            Link(Sales, u);
            Link(Org, u);
        }
        Link(Other, Stranger);
        FClient->SetCurrentUserID(1001);
        Settings(FolderSettings(QStringLiteral("\\\\server\\share"), QString()));
        // Files is still null at this point, so this only writes the profile and sends no message.
        Bind(true);
        Files = std::make_unique<TPublicFilesRef>();
        (*Files)->Env.ShowWarning = [this](const QString &aText) { Warnings << aText; };
        (*Files)->Env.ShowInMainWindow = [this](const QString &aUrl) { MainWindow << aUrl; };
        (*Files)->ShiftState = [this] { return Shift; };
        (*Files)->SetCatalogClient(FClient.get());
        // The folders follow the root as the actions read it.
        ASSERT_TRUE((*Files)->Allowed());
    }
    void TearDown() override
    {
        // The controller was handed FClient as a plain pointer and its callbacks capture this
        // fixture, so it goes while both are still there.
        Files.reset();
        // The opener is global and its lambda captures this fixture; left in place, it would point
        // at a destroyed object once the test ends.
        SetShellOpener(nullptr);
        SetProfileIniFileName(QString());
        DirectoryFixture::TearDown();
    }
    // Adds the link as a catalog change applied by the client. The first id and category pair is
    // the parent, the second the child; swapping them would turn the tree over.
    void Link(TBaseElement *aParent, TBaseElement *aChild)
    {
        TCatalogChange c;
        c.Kind = TCatalogChange::ckLinkAdd;
        c.ElID = aParent->ElID();
        c.CatID = aParent->CatID();
        c.ElID2 = aChild->ElID();
        c.CatID2 = aChild->CatID();
        c.State = 1;
        FClient->ApplyChanges({c});
    }
    // Uses the same category and id each time, so a later call changes the one settings element
    // instead of adding another.
    void Settings(const QString &aContent) { Stored(7, 951, QStringLiteral("DARVO_SETTINGS"), aContent); }
    // The profile's bound folder on or off, read again as the settings load.
    void Bind(bool aOn)
    {
        TIniFileEx *ini = AcquireIniFileEx();
        ini->WriteBool(QStringLiteral("Options"), QStringLiteral("chPubFilesLocalBindPath"), aOn);
        // The path is written even when the binding is switched off, so the flag alone decides
        // whether the bound folder serves.
        ini->WriteString(QStringLiteral("Options"), QStringLiteral("ePubFilesLocalBindPath"), Bound.path());
        ReleaseIniFileEx();
        // A running controller has to be told to read the profile again; writing the file does not
        // reach it. During set-up there is none yet.
        if (Files)
            SendKYTMessage(RM_LOAD_SETTINGS, 1, 0);
    }
    // Asks for the state of an action without running it, unless aRun is set. A null aActive gives
    // an empty element set, which is a different case from passing no set at all.
    TPublicFilesActionState State(const char *aName, TBaseElement *aActive, bool aRun = false)
    {
        TDragBaseObj set;
        if (aActive)
            set.SetActiveElement(aActive);
        return (*Files)->ActionState(QString::fromLatin1(aName), &set, aRun);
    }
    // The real counterpart of a canonical path: the prefix becomes the bound directory and the
    // separators are forward slashes.
    QString Local(const QString &aBelow) const { return Bound.path() + QLatin1Char('/') + aBelow; }
    // Returns a copy made under the lock, so a test can look at it while a background open is
    // still adding entries.
    QStringList OpenedNow()
    {
        std::lock_guard<std::mutex> g(Lock);
        return Opened;
    }

    // Declared ahead of the other members, so it is destroyed after them and the services outlive
    // the controller.
    kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TSessionServices, TCatalogServices,
                             TUIServicesSet, TMarksDataServices>
        FServices;
    QTemporaryDir Bound;
    std::mutex Lock;
    QStringList Opened;
    QStringList Warnings;
    QStringList MainWindow;
    // Stands in for the keyboard: the controller reads the keys through a callback that returns
    // this value, 0 meaning none is held.
    TShiftState Shift = 0;
    std::unique_ptr<TPublicFilesRef> Files;
    TBaseElement *Org = nullptr, *Other = nullptr, *Sales = nullptr;
    TBaseElement *Me = nullptr, *Colleague = nullptr, *Stranger = nullptr;
};

TEST_F(PublicFilesFixture, RegistersTheEightNamesAndReadsTheRoots)
{
    for (const char *name : kPublicFilesActionNames)
        EXPECT_TRUE(ExActionList()->GetActionByName(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(GetPublicFilesAllowed());
    EXPECT_TRUE(GetPublicFilesEnabled());
    EXPECT_EQ((*Files)->RootFolder(), kPrefix);
    EXPECT_EQ(FileSysInfo()->LocalBindPath(), Bound.path());
    EXPECT_EQ((*Files)->getAllFolder(), kPrefix + QStringLiteral("Файлы\\"));
    // The folder shared with someone lies under that person's id with a "c" added, here 5500c, and
    // below it comes the current user's element code. The plain 5500 folder in the action table is
    // the colleague's own.
    EXPECT_EQ((*Files)->getCommonDirectoryWith(Colleague),
              kPrefix + QStringLiteral("Пользователи\\5500c\\") + MakeElementCode(2, 1001) + QLatin1Char('\\'));
    // The incoming folder sits inside the person's own folder and carries the view name. Unlike
    // the other folders it comes without a trailing backslash, and an organisation has none.
    EXPECT_EQ((*Files)->getForceDirectory(Me),
              kPrefix + QStringLiteral("Пользователи\\") + MakeElementCode(2, 1001) + QStringLiteral("\\!!Входящие Иванов Иван"));
    EXPECT_TRUE((*Files)->getForceDirectory(Org).isEmpty());
    // The rewrites of the drop targets follow once the program joins them.
    QString path = kPrefix + QStringLiteral("Файлы\\a.txt");
    // Rewrites its argument in place: the prefix turns into the bound directory and the
    // backslashes into slashes.
    EXPECT_TRUE(CorrectUrlForThisMachine(path));
    EXPECT_EQ(path, Local(QStringLiteral("Файлы/a.txt")));
    // Dropping the reference takes the controller and its action list with it. The free functions
    // must then answer null or false, and the later reset in TearDown finds nothing left to do.
    Files.reset();
    EXPECT_EQ(PublicFiles(), nullptr);
    EXPECT_EQ(ExActionList(), nullptr);
    EXPECT_FALSE(GetPublicFilesAllowed());
}

TEST_F(PublicFilesFixture, TheActionTable)
{
    const QString me = MakeElementCode(2, 1001);
    const QString refusal = QStringLiteral("Общие файлы доступны только пользователям с одной и той же основной организацией!");
    // One expected answer. Visible and Enabled are separate on purpose: the folder shared with
    // oneself is hidden, yet still enabled and with a folder filled in. Refused stands for the one
    // refusal text above.
    struct Row {
        const char *Action;
        TBaseElement *Active;
        QString Caption;
        bool Visible, Enabled;
        QString Folder;
        bool Refused;
    };
    // The stranger's row stays visible and enabled with its folder given, and only the refusal
    // differs. The department rows keep their caption although they are hidden, disabled and
    // without a folder.
    const Row rows[] = {
        {"actRunAllPublicFolder", nullptr, QStringLiteral("Файлы организации \"Демо\""), true, true, kPrefix + QStringLiteral("Файлы\\"), false},
        {"actRunPublicUserFolder", Me, QStringLiteral("Мои файлы"), true, true, kPrefix + QStringLiteral("Пользователи\\") + me + QLatin1Char('\\'), false},
        {"actRunPublicUserFolder", Colleague, QStringLiteral("Файлы \"Петрова Мария\""), true, true,
         kPrefix + QStringLiteral("Пользователи\\5500\\"), false},
        {"actRunPublicUserFolder", Stranger, QStringLiteral("Файлы \"Чужой Пётр\""), true, true,
         kPrefix + QStringLiteral("Пользователи\\") + MakeElementCode(2, 6001) + QLatin1Char('\\'), true},
        {"actRunPublicUserFolder", Org, QString(), false, false, QString(), false},
        {"actRunPublicFolderWithUser", Colleague, QStringLiteral("Общие файлы с \"Петрова Мария\""), true, true,
         kPrefix + QStringLiteral("Пользователи\\5500c\\") + me + QLatin1Char('\\'), false},
        {"actRunPublicFolderWithUser", Me, QStringLiteral("Общие файлы с \"Иванов Иван\""), false, true,
         kPrefix + QStringLiteral("Пользователи\\") + me + QLatin1Char('\\'), false},
        // The organisation's own folder; a department has no id text: not offered.
        {"actRunPublicSectionFolder", Org, QStringLiteral("Файлы организации \"Демо\""), true, true, kPrefix + QStringLiteral("Файлы\\"), false},
        {"actRunPublicSectionFolder", Colleague, QStringLiteral("Файлы отдела \"Продажи\""), false, false, QString(), false},
        {"actRunPublicSectionFolder", Stranger, QString(), false, false, QString(), false},
        {"actRunMyPublicFolder", Colleague, QStringLiteral("Мои файлы"), true, true, kPrefix + QStringLiteral("Пользователи\\") + me + QLatin1Char('\\'), false},
        {"actRunMyPublicFolderNOTFORMEE", Me, QStringLiteral("Мои файлы"), false, true, kPrefix + QStringLiteral("Пользователи\\") + me + QLatin1Char('\\'), false},
        {"actRunMyPublicFolderNOTFORMEE", Colleague, QStringLiteral("Мои файлы"), true, true, kPrefix + QStringLiteral("Пользователи\\") + me + QLatin1Char('\\'), false},
        {"actRunMySectionPublicFolder", nullptr, QStringLiteral("Файлы отдела \"Продажи\""), false, false, QString(), false},
    };
    for (const Row &r : rows) {
        const TPublicFilesActionState s = State(r.Action, r.Active);
        // Names the row in each failure message, since the checks do not stop the loop.
        const std::string at = std::string(r.Action) + " " + (r.Active ? r.Active->ViewName().toStdString() : "-");
        EXPECT_TRUE(s.Handled) << at;
        EXPECT_EQ(s.Caption, r.Caption) << at;
        EXPECT_EQ(s.Visible, r.Visible) << at;
        EXPECT_EQ(s.Enabled, r.Enabled) << at;
        EXPECT_EQ(s.Folder, r.Folder) << at;
        EXPECT_EQ(s.Refusal, r.Refused ? refusal : QString()) << at;
    }
    // Handled tells a foreign name from a known action that is merely hidden.
    EXPECT_FALSE((*Files)->ActionState(QStringLiteral("actOther"), nullptr, false).Handled);
    // Without an element set the set actions say nothing.
    EXPECT_TRUE((*Files)->ActionState(QStringLiteral("actRunPublicUserFolder"), nullptr, false).Caption.isEmpty());
    // The refusal replaces the opening.
    ExActionList()->RunAction(QStringLiteral("actRunPublicUserFolder"), Stranger, 0, 0);
    EXPECT_EQ(Warnings, QStringList{refusal});
    EXPECT_TRUE(OpenedNow().isEmpty());

    // Not allowed: every action hidden.
    Settings(QStringLiteral("<KYT_SETTINGS_TYPE>DARVO_SETTINGS</KYT_SETTINGS_TYPE><allow_root_folder>off</allow_root_folder>"));
    // The change takes effect on the running controller without a message from the test.
    EXPECT_FALSE(GetPublicFilesAllowed());
    for (const char *name : kPublicFilesActionNames)
        EXPECT_FALSE(State(name, Colleague).Visible) << name;
}

TEST_F(PublicFilesFixture, MyFilesMakesTheFolderInTheBoundFolderAndShowsIt)
{
    ExActionList()->RunAction(QStringLiteral("actRunMyPublicFolder"), Me, 0, 0);
    const QString mine = Local(QStringLiteral("Пользователи/") + MakeElementCode(2, 1001));
    EXPECT_TRUE(QDir(mine).exists());
    // Running the action makes the incoming folder along with the user's own one.
    EXPECT_TRUE(QDir(mine + QStringLiteral("/!!Входящие Иванов Иван")).exists());
    // A fatal check, because taking the first entry of an empty list is undefined.
    ASSERT_EQ(OpenedNow().size(), 1);
    // Compares canonical paths, as the temporary directory may itself be reached through a
    // symbolic link.
    EXPECT_EQ(OpenedNow().first(), QDir(mine).canonicalPath());
    EXPECT_TRUE(Warnings.isEmpty());
    EXPECT_TRUE(MainWindow.isEmpty());
}

// Walks the routes in turn: neither a bound folder nor a web root gives a warning, a web root
// alone gives the main window's view, and with both the keys decide.
TEST_F(PublicFilesFixture, AShareWithoutTheBoundFolderTakesTheWebDavRouteOrSaysWhy)
{
    Bind(false);
    const QString folder = (*Files)->getAllFolder();
    // No WebDAV root: the access message with the share and the system's text.
    EXPECT_FALSE((*Files)->Execute(folder, QString()));
    ASSERT_EQ(Warnings.size(), 1);
    EXPECT_TRUE(Warnings.first().startsWith(QStringLiteral("Не удалось получить доступ к \"\\\\server\\share\\\"\r\nОшибка: \"")))
        << Warnings.first().toStdString();
    // With one: the main window's shared-folder view.
    Settings(FolderSettings(QStringLiteral("\\\\server\\share"), QStringLiteral("https://dav.example.org/pub/")));
    // The result is false although the view was shown: true is kept for a folder that was opened
    // itself.
    EXPECT_FALSE((*Files)->Execute((*Files)->getAllFolder(), QString()));
    // The web root takes the place of the canonical prefix and the closing backslash turns into a
    // slash.
    EXPECT_EQ(MainWindow, QStringList{QStringLiteral("webdav:force?https://dav.example.org/pub/Файлы/")});
    // Ctrl alone asks for the view at once, though the bound folder would serve.
    Bind(true);
    Shift = ssCtrl;
    EXPECT_FALSE((*Files)->Execute((*Files)->getAllFolder(), QString()));
    EXPECT_EQ(MainWindow.size(), 2);
    // With Shift held as well, the Ctrl rule no longer applies: the bound folder opens, the view
    // count stays at 2 and the opener gets its first entry.
    Shift = ssCtrl | ssShift;
    EXPECT_TRUE((*Files)->Execute((*Files)->getAllFolder(), QString()));
    EXPECT_EQ(MainWindow.size(), 2);
    EXPECT_EQ(OpenedNow().size(), 1);
    EXPECT_EQ(Warnings.size(), 1);
}

TEST_F(PublicFilesFixture, OpeningAPathStaysInsideTheSharedFolders)
{
    ASSERT_TRUE(QDir().mkpath(Local(QStringLiteral("Файлы"))));
    QFile doc(Local(QStringLiteral("Файлы/a.txt")));
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.close();
    // The file is empty, so its name alone marks it as a shortcut.
    QFile link(Local(QStringLiteral("Файлы/run.lnk")));
    ASSERT_TRUE(link.open(QIODevice::WriteOnly));
    link.close();
    // A canonical path of a file opens it; a missing one its folder; a shortcut is shown in its
    // folder, never followed.
    EXPECT_TRUE((*Files)->OpenNetPath(kPrefix + QStringLiteral("Файлы\\a.txt"), false));
    EXPECT_TRUE((*Files)->OpenNetPath(kPrefix + QStringLiteral("Файлы\\gone.txt"), false));
    EXPECT_TRUE((*Files)->OpenNetPath(kPrefix + QStringLiteral("Файлы\\run.lnk"), false));
    const QString folder = QDir(Local(QStringLiteral("Файлы"))).canonicalPath();
    // One entry for each call above, in order: the file itself, the folder in place of the missing
    // file, the folder in place of the shortcut.
    EXPECT_EQ(OpenedNow(), (QStringList{QFileInfo(doc).canonicalFilePath(), folder, folder}));
    // Outside the bound folder, or climbing out of it: refused.
    EXPECT_FALSE((*Files)->OpenNetPath(QStringLiteral("/etc/hostname"), false));
    // The first ".." leaves the subfolder for the bound directory and the second leaves the bound
    // directory, so x would lie beside it. The next line makes the same climb in canonical form.
    EXPECT_FALSE((*Files)->OpenNetPath(Local(QStringLiteral("Файлы/../../x")), false));
    EXPECT_FALSE((*Files)->OpenNetPath(kPrefix + QStringLiteral("Файлы\\..\\..\\x"), false));
    EXPECT_EQ(OpenedNow().size(), 3);
    // Each refusal gives one warning and opens nothing.
    EXPECT_EQ(Warnings.size(), 3);
    // A missing folder whose parent is missing too: the not-found message.
    EXPECT_FALSE((*Files)->OpenNetPath(kPrefix + QStringLiteral("Нет\\Нет\\x.txt"), false));
    ASSERT_EQ(Warnings.size(), 4);
    EXPECT_TRUE(Warnings.last().startsWith(QStringLiteral("Указанный путь"))) << Warnings.last().toStdString();
}

// No a.txt is made here, so success depends on reaching the shared root and not on the file. Once
// the binding is off, the same path fails because the share behind it cannot be reached.
TEST_F(PublicFilesFixture, EstablishConnectionConnectsTheFolderOfThePath)
{
    EXPECT_TRUE((*Files)->EstablishConnection(kPrefix + QStringLiteral("Файлы\\a.txt")));
    Bind(false);
    EXPECT_FALSE((*Files)->EstablishConnection(kPrefix + QStringLiteral("Файлы\\a.txt")));
    EXPECT_FALSE((*Files)->EstablishConnection(QStringLiteral("\\\\server\\share\\dir\\")));
}

TEST_F(PublicFilesFixture, TheBackgroundOpenReportsOnTheMainThread)
{
    ASSERT_TRUE(QDir().mkpath(Local(QStringLiteral("Файлы"))));
    EXPECT_TRUE(OpenPathByPublicFiles(QStringLiteral("FILE:") + kPrefix + QStringLiteral("Файлы\\"), true));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !OpenedNow().isEmpty(); }));
    EXPECT_EQ(OpenedNow().first(), QDir(Local(QStringLiteral("Файлы"))).canonicalPath());
    // True means the request was taken, not that the path opened: this missing path is accepted
    // too, and its failure comes later as a warning.
    EXPECT_TRUE(OpenPathByPublicFiles(kPrefix + QStringLiteral("Нет\\x.txt"), false));
    // Warnings has no lock, so this wait relies on the report arriving on the main thread.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !Warnings.isEmpty(); }));
    EXPECT_TRUE(Warnings.first().startsWith(QStringLiteral("Указанный путь")));
}

TEST_F(PublicFilesFixture, ASettingsChangeReloadsAndTellsEveryone)
{
    int reloads = 0;
    int told = 0;
    (*Files)->SubscrChanging().Add([&](TComponent *) { ++reloads; });
    // The reload of the set-up has told the bus already.
    kyttest::Pump(50);
    TKYTEvents bus(nullptr);
    bus.SetOnKYTMessage([&](TComponent *, TMessage &aMsg) {
        // Both numbers must match, so other traffic on the bus is not counted.
        if (aMsg.Msg == TPublicFiles::kSettingsReloadedMsg && aMsg.WParam == TPublicFiles::kSettingsReloadedWParam)
            ++told;
    });
    Settings(FolderSettings(QStringLiteral("\\\\server\\other"), QString()));
    // Checked without waiting: subscribers are called before the settings change returns, while
    // the bus message comes later and needs the wait below.
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(FileSysInfo()->getRootPathFor(fskSamba), QStringLiteral("\\\\server\\other"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return told >= 1; }));
    EXPECT_EQ(told, 1);
}

// Runs outside the fixture with just the data services up, so the free functions have to answer
// with no controller behind them.
TEST(PublicFilesNone, WithoutTheControllerAPathIsNotOpened)
{
    kyttest::TScopedServices<TMarksDataServices> services;
    EXPECT_FALSE(GetPublicFilesAllowed());
    EXPECT_FALSE(GetPublicFilesEnabled());
    EXPECT_EQ(PublicFiles(), nullptr);
}

} // namespace pubfilestest
