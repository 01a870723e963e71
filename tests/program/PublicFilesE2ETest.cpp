// The shared folders of the program signed in to the test server: the organisation's
// settings element names a share and a WebDAV root; with the profile's bound folder set,
// "Мои файлы" of the contacts window's main menu makes the user's folder there and shows it
// through the desktop opener; without it the same item opens the folder in the main
// window's shared-folder view (here a host that cannot be reached).
#include "tests/program/SignedInProgram.h"

#include "program/ProgramLinks.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/ui/ShellUtils.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/DarvoViews.h"
#include "ZUD/Marks/Data/FileSysInfo.h"
#include "ZUD/Marks/PublicFiles.h"
#include "ZUD/Marks/WebDavControl.h"
#include "SDK/Controls/MessageDialogs.h"
#include "platform/ui/Screen.h"
#include "tests/support/UiHarness.h"
#include "ZUD/Shell/FormContact.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "tools/testserver/TestCatalogStore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <mutex>

namespace {

class PublicFilesE2E : public programtest::TSignedInProgramTest
{
protected:
    void SetUp() override
    {
        TSignedInProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(FBound.isValid());
        FContacts = dynamic_cast<TFormContact *>(FProgram->Links().FormContactForm());
        ASSERT_NE(FContacts, nullptr);
        // Every address the desktop is asked to open, local file or not.
        SetShellOpener([this](const QUrl &aUrl) {
            std::lock_guard<std::mutex> g(FLock);
            FOpened << (aUrl.isLocalFile() ? aUrl.toLocalFile() : aUrl.toString());
            return true;
        });
    }
    void TearDown() override
    {
        SetShellOpener(nullptr);
        TSignedInProgramTest::TearDown();
    }
    QStringList Opened()
    {
        std::lock_guard<std::mutex> g(FLock);
        return FOpened;
    }
    // The profile's bound folder on or off, as the settings window writes it, then the
    // settings loaded again.
    void Bind(bool aOn)
    {
        TIniFileEx *ini = AcquireIniFileEx();
        ini->WriteBool(QStringLiteral("Options"), QStringLiteral("chPubFilesLocalBindPath"), aOn);
        ini->WriteString(QStringLiteral("Options"), QStringLiteral("ePubFilesLocalBindPath"), FBound.path());
        ReleaseIniFileEx();
        SendKYTMessage(RM_LOAD_SETTINGS, 1, 0);
    }
    // Clicks the item of the contacts window's main menu.
    void ClickMainMenu(const QString &aName, const QString &aCaption)
    {
        TExPopupMenu *menu = FContacts->PopupMenuDarvo;
        menu->PopupComponent = nullptr;
        menu->Popup(100, 100);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return menu->Tracking() && menu->Window() && menu->Window()->IsOpen(); }));
        TMenuItem *item = nullptr;
        for (Integer i = 0; i < menu->Items()->Count(); ++i)
            if (menu->Items()->Items(i)->Name == aName)
                item = menu->Items()->Items(i);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->Visible());
        EXPECT_EQ(item->Caption(), aCaption);
        TPopupMenuWindow *w = menu->Window();
        const Integer row = w->RowOf(item);
        ASSERT_GE(row, 0);
        const TRect r = w->RowRect(row);
        QTest::mouseClick(w->Widget()->windowHandle(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
        ASSERT_TRUE(kyttest::WaitUntil([&] { return !menu->Tracking(); }));
    }

    QTemporaryDir FBound;
    TFormContact *FContacts = nullptr;
    std::mutex FLock;
    QStringList FOpened;
};

TEST_F(PublicFilesE2E, MyFilesOpensTheBoundFolderOrTheSharedFolderView)
{
    // The demo organisation with its shared folders, sent while the program runs.
    kyttest::AddDemoCatalog(FServer);
    ASSERT_TRUE(kyttest::SetPublicFolderSettings(FServer, QStringLiteral("\\\\demo-files\\public\\"),
                                                 QStringLiteral("\\\\demo-files\\public"),
                                                 QStringLiteral("https://files.demo.local/public/")));
    ASSERT_NE(PublicFiles(), nullptr);
    ASSERT_TRUE(kyttest::WaitUntil([] { return GetPublicFilesAllowed(); }, 30000));
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        const TUserElement *me = UsersCatalog() ? UsersCatalog()->CurrUserElement() : nullptr;
        return me && !me->ViewName().trimmed().isEmpty();
    }, 30000));
    // The incoming folder carries the user's full name (his shown name when the catalogue
    // has none).
    const TUserElement *me = UsersCatalog()->CurrUserElement();
    const QString full = me->FullName().trimmed().isEmpty() ? me->ViewName().trimmed() : me->FullName().trimmed();
    Bind(true);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FileSysInfo()->LocalBindPath() == FBound.path(); }));
    FContacts->Show();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FContacts->Widget()->windowHandle() && FContacts->Widget()->windowHandle()->isExposed(); }));

    // Bound: the user's folder and his incoming folder are made there, and the folder shown.
    ASSERT_NO_FATAL_FAILURE(ClickMainMenu(QStringLiteral("miDarvoOpenMyPublicFolder"), QStringLiteral("Мои файлы")));
    const QString mine = FBound.path() + QStringLiteral("/Пользователи/") + MakeElementCode(2, 1001);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !Opened().isEmpty(); }));
    EXPECT_EQ(Opened(), QStringList{QDir(mine).canonicalPath()});
    EXPECT_TRUE(QDir(mine + QStringLiteral("/!!Входящие ") + full).exists());

    // Not bound: the share cannot be reached here, so the main window shows the WebDAV path.
    Bind(false);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FileSysInfo()->LocalBindPath().isEmpty(); }));
    ASSERT_NO_FATAL_FAILURE(ClickMainMenu(QStringLiteral("miDarvoOpenMyPublicFolder"), QStringLiteral("Мои файлы")));
    const QString link =
        QStringLiteral("webdav:force?https://files.demo.local/public/Пользователи/") + MakeElementCode(2, 1001) + QLatin1Char('/');
    // The main window shows its shared-folder view, which is handed the link; the demo host
    // cannot be reached from here, which the view says.
    QString error;
    kyttest::WhenModal(
        [&error](QWidget *aDialog) {
            for (TCustomForm *f : Screen().Forms())
                if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == aDialog) {
                    error = m->Message()->Caption();
                    QWidget *ok = m->FindButton(mrOk)->Widget();
                    QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
                }
        },
        6000);
    const auto shownView = []() -> TRFWebDavControl * {
        TFormDarvoMain *main = DarvoMainForm();
        TDarvoNavigation *navi = main ? main->DarvoNavi() : nullptr;
        if (!navi || navi->DarvoSubStateView()->SubStateKind() != bsskWebDav)
            return nullptr;
        return dynamic_cast<TRFWebDavControl *>(navi->DarvoSubStateView()->getMonsterViewBySubStateKind(bsskWebDav));
    };
    ASSERT_TRUE(kyttest::WaitUntil([&] { return shownView() != nullptr; }, 30000));
    EXPECT_EQ(shownView()->LastLink(), link);
    ASSERT_NE(PageViewOf(shownView())->SelectedElement(), nullptr);
    EXPECT_EQ(PageViewOf(shownView())->SelectedElement()->ViewName(), QStringLiteral("Общие файлы"));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !error.isEmpty(); }, 30000));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Не удалось получить доступ к папке "))) << error.toStdString();
    EXPECT_EQ(Opened().size(), 1);
}

} // namespace
