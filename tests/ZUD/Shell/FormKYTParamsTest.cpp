// The settings window driven by real clicks and keys offscreen: its page tree for a real and
// the demo user, the option tables of both files, "ОК"/"Применить"/"Отмена" with what they
// write and announce, and the proxy password kept out of the settings file.
#include "ZUD/Shell/FormKYTParams.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/Controls/ProgressView.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Shell/Data/ShellLinks.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "SDK/Tree/VirtualTrees.h"
#include "ZUD/Shell/Data/SecretStore.h"
#include "ZUD/Shell/Data/ServerList.h"
#include "ZUD/Shell/ServersOptions.h"
#include "platform/IniFile.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

// The shell's set keeps the one open window.
using TParamsServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TShellServices>;

void ClickParamsControl(TControl *aControl, QPoint aAt = QPoint(5, 5))
{
    auto *w = dynamic_cast<TWinControl *>(aControl);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->Widget(), Qt::LeftButton, Qt::NoModifier, aAt);
}

void TypeParamsText(TControl *aControl, const QString &aText)
{
    auto *w = dynamic_cast<TWinControl *>(aControl);
    ASSERT_NE(w, nullptr);
    for (QChar ch : aText) {
        QTest::sendKeyEvent(QTest::Press, w->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, w->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

class FormKYTParamsTest : public ::testing::Test
{
public:
    FormKYTParamsTest()
    {
        PublicIni = Dir.filePath(QStringLiteral("kyt-center.ini"));
        UserIni = Dir.filePath(QStringLiteral("profile.ini"));
        // The autostart entry goes into the test's folder, never the user's.
        FOldConfigHome = qgetenv("XDG_CONFIG_HOME");
        FHadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", Dir.filePath(QStringLiteral("config")).toUtf8());
        Bus = std::make_unique<TKYTEvents>();
        Bus->SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
            if (aMsg.Msg == RM_LOAD_SETTINGS || aMsg.Msg == RM_TERMINAL_PARAMS_CHANGED)
                Sent.push_back({aMsg.Msg, static_cast<int>(aMsg.WParam)});
        });
        Sent.clear();
    }
    ~FormKYTParamsTest() override
    {
        // A window the test left open goes before the sets.
        std::unique_ptr<TFormKYTParams> left(FindParamsForm());
        if (FHadConfigHome)
            qputenv("XDG_CONFIG_HOME", FOldConfigHome);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    TFormKYTParams *Open(bool aDemo, Integer aGroup = 0, Integer aPage = 0)
    {
        TParamsSetup setup;
        setup.PublicIni = PublicIni;
        setup.UserIni = UserIni;
        setup.Demo = aDemo;
        setup.UserGroupID = aGroup;
        setup.ReloadServers = [this] { ++Reloads; };
        TFormKYTParams *form = ShowParamsForm(setup, aPage, 0);
        form->ShowError = [this](const QString &aText) { Errors << aText; };
        return form;
    }
    void ClickNode(TFormKYTParams *aForm, const QString &aCaption)
    {
        const TRect r = aForm->PageNodeRect(aCaption);
        ASSERT_FALSE(r.IsEmpty()) << aCaption.toStdString();
        ClickParamsControl(aForm->Tree(), QPoint(r.Left + 30, (r.Top + r.Bottom) / 2));
    }

    TParamsServices Services;
    QTemporaryDir Dir;
    QByteArray FOldConfigHome;
    bool FHadConfigHome = false;
    QString PublicIni;
    QString UserIni;
    std::unique_ptr<TKYTEvents> Bus;
    std::vector<std::pair<UINT, int>> Sent;
    int Reloads = 0;
    QStringList Errors;
};

TEST(ParamsNames, DisplayFormsAndComputerKindsByCaptionOrIdentifier)
{
    struct TCase
    {
        const char *Text;
        int Form;
        int Kind;
    };
    const TCase cases[] = {
        {"dunsIF", 3, 0},          {"Имя Фамилия", 3, 0},      {"", 2, 0},       {"   ", 2, 0},
        {"nonsense", 2, 0},        {"dunsFICompany", 8, 0},    {"Ноутбук", 2, 2}, {"udptHome", 2, 1},
        {"Псевдоним, Компания", 1, 0}};
    for (const TCase &c : cases) {
        const QString text = QString::fromUtf8(c.Text);
        EXPECT_EQ(StrToDisplayUserNameType(text, 2), c.Form) << c.Text;
        EXPECT_EQ(StrToUserDesktopPCType(text, 0), c.Kind) << c.Text;
    }
}

TEST_F(FormKYTParamsTest, ThePageTreeForARealAndTheDemoUser)
{
    struct TCase
    {
        bool Demo;
        QStringList Pages;
    };
    const TCase cases[] = {
        {false,
         {"Общие", "Контакты", "Сообщения", "Ленты", "Файлы", "Звуковое оповещение", "Серверы", "Прокси",
          "О программе"}},
        {true, {"Серверы", "Прокси"}}};
    for (const TCase &c : cases) {
        TFormKYTParams *form = Open(c.Demo);
        EXPECT_EQ(form->PageCaptions(), c.Pages);
        EXPECT_EQ(form->CurrentPageCaption(), c.Pages.front());
        EXPECT_EQ(form->UserOptions() == nullptr, c.Demo);
        // A click on the last node shows its page alone.
        ClickNode(form, c.Pages.back());
        EXPECT_EQ(form->CurrentPageCaption(), c.Pages.back());
        EXPECT_TRUE(form->PageOf(c.Pages.back())->Visible());
        EXPECT_FALSE(form->PageOf(c.Pages.front())->Visible());
        ClickParamsControl(form->BtnCancel());
        ASSERT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));
    }
    // Cancel wrote nothing.
    EXPECT_FALSE(QFile::exists(UserIni));
}

TEST_F(FormKYTParamsTest, AskingForAPageOnTheOpenWindowSelectsIt)
{
    TFormKYTParams *form = Open(false);
    ClickNode(form, QStringLiteral("Ленты"));
    ASSERT_EQ(form->CurrentPageCaption(), QStringLiteral("Ленты"));
    EXPECT_EQ(Open(false, 0, tfpsPublicSettings), form);
    EXPECT_EQ(form->CurrentPageCaption(), QStringLiteral("Общие"));
    Open(false, 0, tfpsConnectProxy);
    EXPECT_EQ(form->CurrentPageCaption(), QStringLiteral("Прокси"));
    // The hidden tabs' value and a value no page has change nothing.
    Open(false, 0, tfpsTrminalPageTag);
    Open(false, 0, tfpsUSBPhone);
    EXPECT_EQ(form->CurrentPageCaption(), QStringLiteral("Прокси"));
}

TEST_F(FormKYTParamsTest, EveryTableRowIsAnOptionOfItsFileWithItsDefaultAndVisibility)
{
    for (Integer group : {0, static_cast<Integer>(kParamsGreyGroupID)}) {
        TFormKYTParams *form = Open(false, group);
        int checked = 0;
        for (const TParamsOptionRow &row : ParamsOptionRows()) {
            const QString key = QString::fromUtf8(row.Key);
            TOptionContainer *options = row.File == pfPublic ? form->PublicOptions() : form->UserOptions();
            TOption *option = nullptr;
            for (int i = 0; i < options->Count(); ++i)
                if (options->GetOptionByIndex(i)->TagName() == key)
                    option = options->GetOptionByIndex(i);
            ASSERT_NE(option, nullptr) << row.Key;
            EXPECT_EQ(option->Section(), QString::fromUtf8(row.Section)) << row.Key;
            EXPECT_EQ(option->DefValue(), QString::fromUtf8(row.Default)) << row.Key;
            // Nothing is stored: every option shows its default.
            if (row.Kind != pckDisplayName && row.Kind != pckDesktopType) {
                EXPECT_EQ(option->GetValueNow(), QString::fromUtf8(row.Default)) << row.Key;
            }
            const bool shown = !row.Hidden && (!row.Grey || group == kParamsGreyGroupID);
            EXPECT_EQ(option->Visible(), shown) << row.Key << " group " << group;
            EXPECT_EQ(option->TerToolCatID(), row.TerToolCatID) << row.Key;
            ++checked;
        }
        EXPECT_EQ(checked, static_cast<int>(ParamsOptionRows().size()));
        EXPECT_FALSE(form->BtnApply()->Enabled());
        ClickParamsControl(form->BtnCancel());
        ASSERT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));
    }
}

TEST_F(FormKYTParamsTest, TheDisplayNameComboShowsTheStoredForm)
{
    struct TCase
    {
        const char *Stored;
        int Index; // in the combo: forms 0, 2, 3, 4, 5, 6, 7
    };
    const TCase cases[] = {{"dunsIF", 2}, {"whatever", 1}, {"Псевдоним, Компания", -1}, {"Фамилия Инициалы", 4}};
    for (const TCase &c : cases) {
        TIniFile(UserIni).WriteString(QStringLiteral("Options"), QStringLiteral("ChContactUserName"), QString::fromUtf8(c.Stored));
        TFormKYTParams *form = Open(false, kParamsGreyGroupID);
        auto *combo = dynamic_cast<TComboBox *>(form->ControlOf(QStringLiteral("ChContactUserName")));
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->ItemIndex(), c.Index) << c.Stored;
        EXPECT_FALSE(form->BtnApply()->Enabled()) << c.Stored;
        ClickParamsControl(form->BtnCancel());
        ASSERT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));
    }
}

TEST_F(FormKYTParamsTest, OkWithNothingChangedAnnouncesTheSettingsAndCloses)
{
    TFormKYTParams *form = Open(false);
    ClickParamsControl(form->BtnOK());
    ASSERT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));
    EXPECT_EQ(Sent, (std::vector<std::pair<UINT, int>>{{RM_LOAD_SETTINGS, 0}}));
    EXPECT_EQ(Reloads, 0);
}

TEST_F(FormKYTParamsTest, TheHighlightOptionIsAnnouncedOnceBeforeTheReload)
{
    TFormKYTParams *form = Open(false);
    ClickNode(form, QStringLiteral("Ленты"));
    TControl *box = form->ControlOf(QStringLiteral("ChLetUnderMouseFocus"));
    ClickParamsControl(box);
    EXPECT_TRUE(form->BtnApply()->Enabled());
    // Back and forth: nothing differs any more.
    ClickParamsControl(box);
    EXPECT_FALSE(form->BtnApply()->Enabled());
    ClickParamsControl(box);
    ClickParamsControl(form->BtnApply());
    EXPECT_EQ(Sent, (std::vector<std::pair<UINT, int>>{{RM_TERMINAL_PARAMS_CHANGED, 1}, {RM_LOAD_SETTINGS, 0}}));
    EXPECT_FALSE(form->BtnApply()->Enabled());
    EXPECT_EQ(TIniFile(UserIni).ReadString(QStringLiteral("Options"), QStringLiteral("ChLetUnderMouseFocus"), QString()),
              QStringLiteral("1"));
    EXPECT_EQ(Reloads, 0);
    EXPECT_NE(FindParamsForm(), nullptr);
}

TEST_F(FormKYTParamsTest, AProxyMemberReloadsTheServersAndThePasswordStaysOutOfTheFile)
{
    TFormKYTParams *form = Open(false, 0, tfpsConnectProxy);
    TControl *port = form->ControlOf(QStringLiteral("ProxyPort"));
    TControl *password = form->ControlOf(QStringLiteral("ProxyPasswd"));
    EXPECT_FALSE(port->Enabled());
    EXPECT_FALSE(password->Enabled());
    ClickParamsControl(form->ControlOf(QStringLiteral("ConnectingUseProxy")));
    EXPECT_TRUE(port->Enabled());
    EXPECT_FALSE(password->Enabled()); // authorisation is still off
    ClickParamsControl(form->ControlOf(QStringLiteral("ProxyAuth")));
    EXPECT_TRUE(password->Enabled());
    ClickParamsControl(port);
    TypeParamsText(port, QStringLiteral("3128"));
    ClickParamsControl(password);
    TypeParamsText(password, QStringLiteral("s3cret"));
    ClickParamsControl(form->BtnOK());
    ASSERT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));
    EXPECT_EQ(Reloads, 1);
    TIniFile ini(PublicIni);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Connecting"), QStringLiteral("ProxyPort"), QString()), QStringLiteral("3128"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Connecting"), QStringLiteral("ConnectingUseProxy"), QString()), QStringLiteral("1"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Connecting"), QStringLiteral("ProxyPasswd")));
    QFile file(PublicIni);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("s3cret"));
    EXPECT_EQ(MakeFileSecretStoreFor(PublicIni)->Read(kProxyPasswordSecret), QStringLiteral("s3cret"));

    // Opened again, the password shows from the keeper and nothing differs.
    form = Open(false, 0, tfpsConnectProxy);
    EXPECT_EQ(form->ControlOf(QStringLiteral("ProxyPasswd"))->Text(), QStringLiteral("s3cret"));
    EXPECT_FALSE(form->BtnApply()->Enabled());
}

TEST_F(FormKYTParamsTest, AutomaticServersHideTheListAndAChangeOfThemReloads)
{
    TFormKYTParams *form = Open(true);
    ASSERT_EQ(form->CurrentPageCaption(), QStringLiteral("Серверы"));
    EXPECT_FALSE(form->ServerGroup()->Visible());
    ClickParamsControl(form->ControlOf(QStringLiteral("AutoSetKytServers")));
    EXPECT_TRUE(form->ServerGroup()->Visible());
    ClickParamsControl(form->BtnApply());
    EXPECT_EQ(Reloads, 1);
    // The demo user has no profile: nothing announced, nothing written there.
    EXPECT_TRUE(Sent.empty());
    EXPECT_FALSE(QFile::exists(UserIni));
    EXPECT_EQ(TIniFile(PublicIni).ReadString(QStringLiteral("KYT_Settings"), QStringLiteral("AutoSetKytServers"), QString()),
              QStringLiteral("0"));
}

TEST_F(FormKYTParamsTest, AFailedWriteShowsItsErrorAndKeepsTheWindow)
{
    // The profile's folder is a file: nothing can be written there.
    QFile blocker(Dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    UserIni = Dir.filePath(QStringLiteral("blocker/profile.ini"));
    TFormKYTParams *form = Open(false);
    ClickNode(form, QStringLiteral("Ленты"));
    ClickParamsControl(form->ControlOf(QStringLiteral("ChLetUnderMouseFocus")));
    ClickParamsControl(form->BtnOK());
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors.front().startsWith(QStringLiteral("Не удалось сохранить параметр"))) << Errors.front().toStdString();
    EXPECT_EQ(FindParamsForm(), form);
    EXPECT_TRUE(form->BtnApply()->Enabled());
}

TEST_F(FormKYTParamsTest, TypingASharedFolderPathChecksItsBox)
{
    TFormKYTParams *form = Open(false);
    ClickNode(form, QStringLiteral("Файлы"));
    auto *box = dynamic_cast<TCheckBox *>(form->ControlOf(QStringLiteral("chPubFilesLocalBindPath")));
    ASSERT_NE(box, nullptr);
    TControl *edit = form->ControlOf(QStringLiteral("ePubFilesLocalBindPath"));
    ClickParamsControl(edit);
    TypeParamsText(edit, QStringLiteral(" "));
    EXPECT_FALSE(box->Checked());
    TypeParamsText(edit, QStringLiteral("/srv/files"));
    EXPECT_TRUE(box->Checked());
}

TEST(ParamsAutostart, ExecArgumentsFollowTheDesktopEntryQuoting)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/opt/kyt/KYT-Center", "/opt/kyt/KYT-Center"},
        {"/opt/my apps/KYT-Center", "\"/opt/my apps/KYT-Center\""},
        {"/opt/100%/kyt", "/opt/100%%/kyt"},
        {"/opt/a$b/kyt", "\"/opt/a\\\\$b/kyt\""},
        {"/opt/a\"b/kyt", "\"/opt/a\\\\\"b/kyt\""},
        {"/opt/a\\b", "\"/opt/a\\\\\\\\b\""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(DesktopExecArgument(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST_F(FormKYTParamsTest, AutorunWritesTheAutostartEntryAndReadsItBack)
{
    const QString entry = Dir.filePath(QStringLiteral("config/autostart/KYT-Center.desktop"));
    ASSERT_EQ(AutostartEntryPath(), entry);
    TFormKYTParams *form = Open(false, 0, tfpsPublicSettings);
    auto *box = dynamic_cast<TCheckBox *>(form->ControlOf(QStringLiteral("AllowRunAtSturtup")));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Caption(), QStringLiteral("Разрешить автозапуск при входе в систему"));
    EXPECT_FALSE(box->Checked());
    ClickParamsControl(box);
    ClickParamsControl(form->BtnOK());
    ASSERT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=") + DesktopExecArgument(QCoreApplication::applicationFilePath()))) << text.toStdString();
    // The settings file keeps no copy of it.
    EXPECT_FALSE(TIniFile(PublicIni).ValueExists(QStringLiteral("Main"), QStringLiteral("AllowRunAtSturtup")));

    form = Open(false, 0, tfpsPublicSettings);
    box = dynamic_cast<TCheckBox *>(form->ControlOf(QStringLiteral("AllowRunAtSturtup")));
    EXPECT_TRUE(box->Checked());
    ClickParamsControl(box);
    ClickParamsControl(form->BtnOK());
    ASSERT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));
    EXPECT_FALSE(QFile::exists(entry));
}

// The updater as the window sees it through the shell's links.
class TParamsUpdaterLinks : public TShellLinks
{
public:
    bool HasUpdate = false;
    QStringList Calls;
    bool GetAppHasUpdate() const override { return HasUpdate; }
    bool CheckAppVersionNow(TControl *, TCustomForm *aForm, bool aShowResult) override
    {
        Calls << QStringLiteral("check %1").arg(aShowResult ? 1 : 0);
        EXPECT_EQ(aForm, FindParamsForm());
        return false;
    }
    void ShowAppUpdateDialog(TControl *, TCustomForm *) override { Calls << QStringLiteral("dialog"); }
    void RunAppUpdate(TCustomForm *aForm) override
    {
        Calls << QStringLiteral("run");
        EXPECT_EQ(aForm, FindParamsForm());
    }
};

TEST(FormKYTParamsUpdates, TheCheckShowsTheOverlayUntilTheUpdaterAnswersThenTheButtonUpdates)
{
    kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TSessionServices,
                             TCatalogServices, TShellServices>
        services;
    auto owned = std::make_unique<TParamsUpdaterLinks>();
    TParamsUpdaterLinks *links = owned.get();
    TShellServices::Required().Links = std::move(owned);
    QTemporaryDir dir;
    TParamsSetup setup;
    setup.PublicIni = dir.filePath(QStringLiteral("kyt-center.ini"));
    setup.UserIni = dir.filePath(QStringLiteral("profile.ini"));
    setup.Demo = false;
    std::unique_ptr<TFormKYTParams> form(ShowParamsForm(setup, tfpsUpdates, 0));
    ASSERT_EQ(form->CurrentPageCaption(), QStringLiteral("О программе"));
    form->VersionText = QStringLiteral("1.2.3.4");
    RefreshParamsFormUpdateInfo();
    EXPECT_EQ(form->VersionLabel()->Caption(), QStringLiteral("Текущая версия приложения: 1.2.3.4"));
    EXPECT_EQ(form->UpdateLabel()->Caption(), QStringLiteral("На данный момент новых версий нет"));
    EXPECT_EQ(form->UpdateLabel()->Font().Color(), clRed);
    EXPECT_EQ(form->UpdateButton()->Caption(), QStringLiteral("Проверить обновления"));

    ClickParamsControl(form->UpdateButton());
    EXPECT_EQ(links->Calls, QStringList{QStringLiteral("check 1")});
    EXPECT_FALSE(form->UpdateButton()->Enabled());
    TControl *overlay = nullptr;
    for (Integer i = 0; i < form->ControlCount(); ++i)
        if (form->Controls(i)->Name == kMainProgressCtrlName)
            overlay = form->Controls(i);
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->Visible());

    links->HasUpdate = true;
    PostMessage(form->Handle(), kParamsVersionChecked, 0, 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->UpdateButton()->Enabled(); }));
    EXPECT_FALSE(overlay->Visible());
    EXPECT_TRUE(links->Calls.contains(QStringLiteral("dialog")));
    EXPECT_EQ(form->UpdateLabel()->Caption(), QStringLiteral("Доступно обновление"));
    EXPECT_EQ(form->UpdateLabel()->Font().Color(), static_cast<TColor>(0x008000));
    EXPECT_EQ(form->UpdateButton()->Caption(), QStringLiteral("Обновить приложение"));
    ClickParamsControl(form->UpdateButton());
    EXPECT_TRUE(links->Calls.contains(QStringLiteral("run")));
}

} // namespace
