// The settings window driven by real clicks and keys offscreen: its page tree for a real and
// the demo user, the option tables of both files, "ОК"/"Применить"/"Отмена" with what they
// write and announce, and the proxy password kept out of the settings file.
#include "ZUD/Shell/FormAbout.h"
#include "ZUD/Shell/FormKYTParams.h"
#include "SDK/Controls/ControlPlacement.h"

#include "SDK/Controls/BrdPanel.h"
#include "SDK/Controls/FSAltComboBox.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ImageListBox.h"
#include "SDK/Controls/ListColors.h"
#include "TCPClient/UserStatus.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/Controls/ProgressView.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/IdleWatcher.h"
#include "ZUD/Catalog/UserPresence.h"
#include "ZUD/Shell/Data/ShellLinks.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "SDK/Tree/VirtualTrees.h"
#include "ZUD/Shell/Data/SecretStore.h"
#include "ZUD/Shell/Data/ServerList.h"
#include "ZUD/Shell/ServersOptions.h"
#include "ZUD/Shell/VoiceOptions.h"
#include "ZUD/Shell/VoiceVolume.h"
#include "platform/AudioDevices.h"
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
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <utility>
#include <vector>

namespace {

// The shell's set keeps the one open window.
using TParamsServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TShellServices>;

// QTest needs a widget, hence the cast; a null pointer or a control without a window fails here.
// The assertion leaves this helper alone, so the calling test records the failure and goes on. The
// default point lies just inside the top left corner.
void ClickParamsControl(TControl *aControl, QPoint aAt = QPoint(5, 5))
{
    auto *w = dynamic_cast<TWinControl *>(aControl);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->Widget(), Qt::LeftButton, Qt::NoModifier, aAt);
}

// Sends the characters straight to the control's widget, as text with an unknown key code, so the
// keyboard layout plays no part. Existing text is not cleared; a test that wants to replace it
// selects it first.
void TypeParamsText(TControl *aControl, const QString &aText)
{
    auto *w = dynamic_cast<TWinControl *>(aControl);
    ASSERT_NE(w, nullptr);
    for (QChar ch : aText) {
        QTest::sendKeyEvent(QTest::Press, w->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, w->Widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// The control and every parent up to the window are visible.
bool ParamsShowing(const TControl *aControl)
{
    // A null control skips the loop and is answered by the last line with false, so a missing
    // control counts as not showing.
    for (const TControl *c = aControl; c; c = c->Parent())
        if (!c->Visible())
            return false;
    return aControl != nullptr;
}

// An idle watcher that records how often its settings were re-read.
class TParamsIdleWatcher : public TIdleWatcher
{
public:
    int ActivePosition() const override { return 0; }
    Cardinal GetDateIdleStarted() const override { return 0; }
    bool IsMachineLocked() const override { return false; }
    // The count lets a test tell how many changed options reached the watcher.
    void InvalidateParamsChanged() override { ++Invalidated; }
    bool AutoAwayFunctPresent() const override { return FunctPresent; }
    int Invalidated = 0;
    // Turned off by a test to act as a desktop that cannot report idle time.
    bool FunctPresent = true;
};

// The phone's volume as a test holds it: the values it answers and what was set.
class TParamsVolume : public TVoiceVolume
{
public:
    // The window holds this same object through a shared pointer, so a test can change the fields
    // while the window is open. Slot 0 answers for the page's main line and slot 1 for its wave
    // line.
    bool Enabled() override { return On; }
    int Position(TMixerLine aLine) override { return Volume[TFakeAudioMixer::Index(aLine)]; }
    bool Mute(TMixerLine aLine) override { return Muted[TFakeAudioMixer::Index(aLine)]; }
    void SetPosition(TMixerLine aLine, int aValue) override { Volume[TFakeAudioMixer::Index(aLine)] = aValue; }
    void SetMute(TMixerLine aLine, bool aValue) override { Muted[TFakeAudioMixer::Index(aLine)] = aValue; }
    bool On = true;
    int Volume[2] = {0, 0};
    bool Muted[2] = {false, false};
};

// Gives each test its own folder, settings files, services and message recorder. Open copies the
// paths, PhoneAllowed and Volume into the setup, so a test assigns these before it calls Open.
// Idle is looked up through a lambda at the moment the window asks.
class FormKYTParamsTest : public ::testing::Test
{
public:
    FormKYTParamsTest()
    {
        PublicIni = Dir.filePath(QStringLiteral("kyt-center.ini"));
        UserIni = Dir.filePath(QStringLiteral("profile.ini"));
        // The autostart entry goes into the test's folder, never the user's.
        FOldConfigHome = qgetenv("XDG_CONFIG_HOME");
        // Kept apart from the value because qgetenv gives an empty array both for an unset
        // variable and for an empty one, and the destructor has to restore the right one of the
        // two.
        FHadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", Dir.filePath(QStringLiteral("config")).toUtf8());
        Bus = std::make_unique<TKYTEvents>();
        // Of the messages on the bus just these two kinds are kept, in the order they are sent, so
        // a test can compare the whole sequence and not only its members.
        Bus->SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
            if (aMsg.Msg == RM_LOAD_SETTINGS || aMsg.Msg == RM_TERMINAL_PARAMS_CHANGED)
                Sent.push_back({aMsg.Msg, static_cast<int>(aMsg.WParam)});
        });
        // Drops whatever arrived during the set-up, so a test sees the messages of its own window.
        Sent.clear();
    }
    // The window found here is deleted at the end of this body, after the environment is restored
    // but before the members go, so it still has the services, folder and bus it was opened with.
    ~FormKYTParamsTest() override
    {
        // A window the test left open goes before the sets.
        std::unique_ptr<TFormKYTParams> left(FindParamsForm());
        if (FHadConfigHome)
            qputenv("XDG_CONFIG_HOME", FOldConfigHome);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    // Opens the window, or, when one is open already, returns that same window with the asked page
    // selected. Tests use the second call for this, so a test that wants a fresh window must first
    // wait until the old one has gone.
    TFormKYTParams *Open(bool aDemo, Integer aGroup = 0, Integer aPage = 0)
    {
        TParamsSetup setup;
        setup.PublicIni = PublicIni;
        setup.UserIni = UserIni;
        setup.Demo = aDemo;
        setup.UserGroupID = aGroup;
        // Counts the requests to reload the servers. Tests compare it to see that a server or
        // proxy change asks for one reload and that other options ask for none.
        setup.ReloadServers = [this] { ++Reloads; };
        setup.PhoneAllowed = PhoneAllowed;
        // Reads the field when called, so the window gets whatever watcher the test has set by
        // then.
        setup.AutoAway = [this] { return Idle; };
        setup.Volume = Volume;
        // Each written option is kept as "key=value", for example "ChAllowVoiceConnect=0", which
        // shows both that it was saved and with what.
        setup.OptionSaved = [this](const QString &aKey, const QString &aValue) { Saved << aKey + QLatin1Char('=') + aValue; };
        TFormKYTParams *form = ShowParamsForm(setup, aPage, 0);
        // Replaces the window's way of showing an error, so the texts are collected and can be
        // compared.
        form->ShowError = [this](const QString &aText) { Errors << aText; };
        return form;
    }
    // Selects a page the way a user does, by a click on its node in the tree. A caption without a
    // node gives an empty rectangle; the assertion stops there, since a click worked out from it
    // would land on an unrelated spot.
    void ClickNode(TFormKYTParams *aForm, const QString &aCaption)
    {
        const TRect r = aForm->PageNodeRect(aCaption);
        ASSERT_FALSE(r.IsEmpty()) << aCaption.toStdString();
        ClickParamsControl(aForm->Tree(), QPoint(r.Left + 30, (r.Top + r.Bottom) / 2));
    }

    // Declared first and therefore destroyed last, after the bus and the folder.
    TParamsServices Services;
    QTemporaryDir Dir;
    QByteArray FOldConfigHome;
    bool FHadConfigHome = false;
    QString PublicIni;
    QString UserIni;
    std::unique_ptr<TKYTEvents> Bus;
    // Pairs of message and WParam, in the order of sending.
    std::vector<std::pair<UINT, int>> Sent;
    int Reloads = 0;
    QStringList Errors;
    // The phone controller's answer (unset: no controller); the options written.
    std::function<bool()> PhoneAllowed;
    QStringList Saved;
    // The program's idle watcher (nullptr: none).
    TIdleWatcher *Idle = nullptr;
    // The phone's volume (nullptr: none).
    std::shared_ptr<TParamsVolume> Volume;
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
    // Both functions get the same text. What one of them knows is usually nonsense to the other
    // and gives that one's default: "Ноутбук" is computer kind 2 but falls back to display form 2,
    // while "dunsIF" is form 3 but falls back to kind 0. An identifier and its caption give the
    // same number, as "dunsIF" and "Имя Фамилия" do.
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
        // The demo user has no options of its own, so the container is null exactly in that case.
        // Code that walks the user's options has to allow for it.
        EXPECT_EQ(form->UserOptions() == nullptr, c.Demo);
        // A click on the last node shows its page alone.
        ClickNode(form, c.Pages.back());
        EXPECT_EQ(form->CurrentPageCaption(), c.Pages.back());
        EXPECT_TRUE(form->PageOf(c.Pages.back())->Visible());
        EXPECT_FALSE(form->PageOf(c.Pages.front())->Visible());
        ClickParamsControl(form->BtnCancel());
        // The window goes some time after the click. Without the wait the next round's Open would
        // find the old window and hand it back instead of building one for the other kind of user.
        ASSERT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));
    }
    // Cancel wrote nothing.
    EXPECT_FALSE(QFile::exists(UserIni));
}

TEST(ParamsCompactLayout, RowsEightApartAndEachControlAtEightEleventhsOfItsRow)
{
    TParamsServices services;
    struct TChild
    {
        int Top, Height;
        bool Visible;
        int Expected; // the top after the layout
    };
    struct TCase
    {
        const char *Name;
        std::vector<TChild> Children;
        int Height; // the answer for margins 8 and 8
    };
    // The numbers for "caption and edit": the edit spans 8 to 30 and the caption 11 to 27, so they
    // share a row of height 22. The caption's spare height is 6, and 6 * 8 / 11 gives 4, so it
    // moves to 8 + 4 = 12. The answer is 8 + 22 + 8 = 38. For "track bar" the second row starts at
    // 8 + 20 + 8 = 36 and the third at 36 + 24 + 8 = 68.
    const TCase cases[] = {
        // An edit (22) and its caption (16) overlap: one row, the caption 4 pixels lower.
        {"caption and edit", {{8, 22, true, 8}, {11, 16, true, 12}}, 38},
        // Check boxes 4 pixels apart become 8 apart; a first row lower than the margin moves up.
        {"check boxes", {{20, 20, true, 8}, {44, 20, true, 36}, {68, 20, true, 64}}, 92},
        // A hidden control keeps its place and takes no row.
        {"hidden", {{8, 20, true, 8}, {32, 20, false, 32}, {56, 20, true, 36}}, 64},
        // A row's tallest control sets its height: a 24-pixel bar with a 16-pixel label (8/11 of 8 is 5).
        {"track bar", {{8, 20, true, 8}, {32, 24, true, 36}, {36, 16, true, 41}, {60, 20, true, 68}}, 96},
        {"empty", {}, 16},
    };
    for (const TCase &c : cases) {
        TPanel panel;
        panel.SetBounds(0, 0, 500, 400);
        std::vector<TControl *> controls;
        int left = 0;
        for (const TChild &child : c.Children) {
            auto *control = new TPanel(&panel);
            control->SetParent(&panel);
            // Each control gets its own left offset, 10, 20, 30 and so on. The check below expects
            // the same offsets again, which shows that the layout moves controls up and down but
            // not sideways.
            control->SetBounds(left += 10, child.Top, 100, child.Height);
            control->SetVisible(child.Visible);
            controls.push_back(control);
        }
        // The returned height counts both margins, so a panel without controls still gives 8 + 8 =
        // 16.
        EXPECT_EQ(CompactLayout(&panel, 8, 8), c.Height) << c.Name;
        for (size_t i = 0; i < controls.size(); ++i) {
            EXPECT_EQ(controls[i]->Top(), c.Children[i].Expected) << c.Name << " " << i;
            EXPECT_EQ(controls[i]->Left(), static_cast<int>(10 * (i + 1))) << c.Name << " " << i;
        }
    }
    // In a group box a first control at its top stays; the rows start 8 below it, 20 from the
    // top otherwise; the box takes the height of its rows with 8 below.
    TPanel page;
    page.SetBounds(0, 0, 500, 400);
    auto *group = new TGroupBox(&page);
    group->SetParent(&page);
    group->SetBounds(10, 30, 300, 200);
    auto *head = new TPanel(group);
    head->SetParent(group);
    head->SetBounds(5, 2, 100, 10);
    auto *box = new TPanel(group);
    box->SetParent(group);
    box->SetBounds(5, 40, 100, 20);
    // The head ends at 2 + 10 = 12, so the next row begins at 20, and with its height of 20 and 8
    // below the box becomes 48 high. On the page that box is a single row between two margins of
    // 8.
    EXPECT_EQ(CompactLayout(&page, 8, 8), 8 + 48 + 8);
    EXPECT_EQ(head->Top(), 2);
    EXPECT_EQ(box->Top(), 20);
    EXPECT_EQ(group->Height(), 48);
    EXPECT_EQ(group->Top(), 8);
}

TEST_F(FormKYTParamsTest, ThePagesAreLaidOutInRowsWithTheirCaptionsBesideTheirFields)
{
    TFormKYTParams *form = Open(false);
    // The general page: the autorun box, then three time edits with their captions and the place combo.
    TControl *box = form->ControlOf(QStringLiteral("AllowRunAtSturtup"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Top(), 8);
    // The expected top is carried from field to field: the previous top, plus that field's height,
    // plus 8. It uses the real heights, so the test does not depend on how tall an edit or a combo
    // turns out.
    int rowTop = box->Top() + box->Height() + 8;
    for (const char *key : {"ewdtSilentTimeStart", "ewdtSilentTimeEnd", "ewdtRemindDefTime", "ChUserDesktopTypeName"}) {
        TControl *field = form->ControlOf(QString::fromUtf8(key));
        ASSERT_NE(field, nullptr) << key;
        EXPECT_EQ(field->Top(), rowTop) << key;
        rowTop = field->Top() + field->Height() + 8;
    }
    // Each caption sits 8/11 of the spare height below its field's top.
    TControl *edit = form->ControlOf(QStringLiteral("ewdtRemindDefTime"));
    TLabel *caption = nullptr;
    // The caption is a label without an option key, so it is looked up by its text among the
    // siblings of the edit. The loop stops at the first match.
    for (Integer i = 0; i < edit->Parent()->ControlCount() && !caption; ++i) {
        auto *label = dynamic_cast<TLabel *>(edit->Parent()->Controls(i));
        if (label && label->Caption() == QStringLiteral("Время по умолчанию для напоминаний"))
            caption = label;
    }
    ASSERT_NE(caption, nullptr);
    EXPECT_LT(caption->Height(), edit->Height());
    // Integer arithmetic, multiplied before it is divided. Doing it in the other order would turn
    // 8 / 11 into 0 and put the caption at the field's top.
    EXPECT_EQ(caption->Top(), edit->Top() + (edit->Height() - caption->Height()) * 8 / 11);
    // No visible control of any page overlaps another.
    for (const QString &caption : form->PageCaptions()) {
        TPanel *page = form->PageOf(caption);
        // The inner loop starts after the outer index, so each pair is compared once and no
        // control is compared with itself.
        for (Integer i = 0; i < page->ControlCount(); ++i)
            for (Integer j = i + 1; j < page->ControlCount(); ++j) {
                const TControl *a = page->Controls(i);
                const TControl *b = page->Controls(j);
                if (!a->Visible() || !b->Visible())
                    continue;
                // Two rectangles are apart when one ends at or before the start of the other on
                // either axis. Edges that merely touch count as apart.
                const bool apart = a->Top() + a->Height() <= b->Top() || b->Top() + b->Height() <= a->Top() ||
                                   a->Left() + a->Width() <= b->Left() || b->Left() + b->Width() <= a->Left();
                EXPECT_TRUE(apart) << caption.toStdString() << " " << i << " " << j;
            }
    }
}

TEST(ParamsVolume, PercentAndPositionBothWays)
{
    // The full range is 0 to 65535 and the percent is rounded to the nearest: 655 is 0.9995
    // percent and gives 1, while 327 is 0.499 percent and gives 0. Values outside the range are
    // brought to its ends, so -5 gives 0 and 70000 gives 100.
    const int cases[][2] = {{0, 0}, {65535, 100}, {32768, 50}, {655, 1}, {327, 0}, {-5, 0}, {70000, 100}};
    for (const auto &c : cases)
        EXPECT_EQ(VolumePercent(c[0]), c[1]) << c[0];
    // Half of 65535 is 32767.5, which rounds up to 32768. That is also the value that reads back
    // as 50 percent above, so the two directions agree here.
    EXPECT_EQ(VolumePosition(50), 32768);
    EXPECT_EQ(VolumePosition(100), 65535);
    EXPECT_EQ(VolumePosition(0), 0);
    EXPECT_EQ(VolumePosition(150), 65535);
}

TEST_F(FormKYTParamsTest, TheVoicePageShowsThePhonesVolumeAndChangesIt)
{
    // Both fields must be set before Open, which copies them into the setup. The voice page
    // appears because the phone is allowed, and its volume lines are fed from the shared object.
    PhoneAllowed = [] { return true; };
    Volume = std::make_shared<TParamsVolume>();
    Volume->Volume[0] = 32768;
    Volume->Volume[1] = 65535;
    Volume->Muted[1] = true;
    TFormKYTParams *form = Open(false);
    ClickNode(form, QStringLiteral("Голосовая связь"));
    TVoiceVolumeBlock *block = form->VolumeBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(ParamsShowing(block->MainBar));
    EXPECT_EQ(block->MainValue->Caption(), QStringLiteral("50 %"));
    EXPECT_EQ(block->WaveValue->Caption(), QStringLiteral("100 %"));
    EXPECT_FALSE(block->MainMute->Checked());
    EXPECT_TRUE(block->WaveMute->Checked());

    // A click at the start of the device's bar turns it down; the phone's volume takes it at once.
    ClickParamsControl(block->MainBar, QPoint(6, block->MainBar->Height() / 2));
    EXPECT_EQ(block->MainBar->Position(), 0);
    EXPECT_EQ(Volume->Volume[0], 0);
    EXPECT_EQ(block->MainValue->Caption(), QStringLiteral("0 %"));
    ClickParamsControl(block->MainMute);
    EXPECT_TRUE(Volume->Muted[0]);
    ClickParamsControl(block->WaveMute);
    EXPECT_FALSE(Volume->Muted[1]);
    // The keys move the bar too.
    auto *wave = dynamic_cast<TWinControl *>(block->WaveBar);
    ASSERT_NE(wave, nullptr);
    // One press of the left arrow lowers the bar by one percent, from 100 to 99, and the phone
    // receives the position worked out for 99.
    QTest::keyClick(wave->Widget(), Qt::Key_Left);
    EXPECT_EQ(Volume->Volume[1], VolumePosition(99));
    // Nothing of it waits for "Применить".
    EXPECT_FALSE(form->BtnApply()->Enabled());

    // Changed elsewhere (the phone window): the page shows it the next time it is shown.
    Volume->Volume[1] = 13107;
    ClickNode(form, QStringLiteral("Общие"));
    ClickNode(form, QStringLiteral("Голосовая связь"));
    EXPECT_EQ(block->WaveValue->Caption(), QStringLiteral("20 %"));
    EXPECT_EQ(block->WaveBar->Position(), 20);
    // And when the window becomes active again.
    Volume->Volume[0] = 65535;
    // A zero WParam means the window is losing activation, so the label keeps the old 0 percent
    // although the phone already holds 65535. The next message, with 1, is an activation and
    // brings 100 percent.
    form->Perform(WM_ACTIVATE, 0, 0);
    EXPECT_EQ(block->MainValue->Caption(), QStringLiteral("0 %"));
    form->Perform(WM_ACTIVATE, 1, 0);
    EXPECT_EQ(block->MainValue->Caption(), QStringLiteral("100 %"));

    // Without a volume control the lines are grey and a click changes nothing.
    Volume->On = false;
    ClickNode(form, QStringLiteral("Общие"));
    ClickNode(form, QStringLiteral("Голосовая связь"));
    EXPECT_FALSE(block->MainBar->Enabled());
    EXPECT_FALSE(block->MainMute->Enabled());
    EXPECT_EQ(block->MainValue->Caption(), QStringLiteral("—"));
    // The same click that set the bar to 0 earlier. The phone keeps 65535, so the disabled bar
    // passes nothing on.
    ClickParamsControl(block->MainBar, QPoint(6, block->MainBar->Height() / 2));
    EXPECT_EQ(Volume->Volume[0], 65535);
}

TEST_F(FormKYTParamsTest, TheVoicePagesComeWhileThePhoneIsAllowedAndGoForGoodWhenItIsNot)
{
    bool allowed = true;
    // The function is copied into the window's setup but captures the flag by reference, so a
    // later change of the flag reaches the open window the next time it asks.
    PhoneAllowed = [&allowed] { return allowed; };
    TFormKYTParams *form = Open(false);
    const QStringList withVoice{"Общие", "Контакты", "Сообщения", "Ленты", "Файлы", "Голосовая связь", "USB Гарнитура",
                                "Звуковое оповещение", "Серверы", "Прокси", "О программе"};
    ASSERT_EQ(form->PageCaptions(), withVoice);
    // The settings button of the phone asks for the voice page.
    Open(false, 0, tfpsSipPhone);
    EXPECT_EQ(form->CurrentPageCaption(), QStringLiteral("Голосовая связь"));
    ASSERT_NE(form->VoicePage(), nullptr);
    EXPECT_TRUE(ParamsShowing(form->VoicePage()->cbInDevice));
    EXPECT_TRUE(ParamsShowing(form->ControlOf(QStringLiteral("ChAutoUnMuteOut"))));
    // The handset's page holds its switch, caption and the two combos' panels.
    ClickNode(form, QStringLiteral("USB Гарнитура"));
    EXPECT_TRUE(ParamsShowing(form->ControlOf(QStringLiteral("chApplyUsbPhone"))));
    EXPECT_TRUE(ParamsShowing(form->VoicePage()->USB.Caption));
    EXPECT_EQ(form->VoicePage()->USB.Caption->Caption(), QStringLiteral("Устройство не подключено"));
    EXPECT_TRUE(ParamsShowing(form->VoicePage()->USB.ModePanel));
    EXPECT_FALSE(form->VoicePage()->USB.ModePanel->Enabled());
    ClickNode(form, QStringLiteral("Голосовая связь"));

    // The permission is taken away while the voice page shows: the page before it takes over.
    allowed = false;
    // Changing the flag is not noticed by itself; this message makes the window ask again. Its
    // pages go while one of them is on show, which is why a replacement page has to be selected.
    SendKYTMessage(RM_PHONE_ALLOWED_CHANGED, 0, 0);
    QStringList without = withVoice;
    without.removeAll(QStringLiteral("Голосовая связь"));
    without.removeAll(QStringLiteral("USB Гарнитура"));
    EXPECT_EQ(form->PageCaptions(), without);
    // "Файлы" stands directly before "Голосовая связь" in the list of pages, so it takes the place
    // of the removed one.
    EXPECT_EQ(form->CurrentPageCaption(), QStringLiteral("Файлы"));
    EXPECT_TRUE(form->PageOf(QStringLiteral("Файлы"))->Visible());
    EXPECT_FALSE(form->PageOf(QStringLiteral("Голосовая связь"))->Visible());
    // Asking for the voice page now changes nothing; the permission back does not bring it back.
    Open(false, 0, tfpsSipPhone);
    EXPECT_EQ(form->CurrentPageCaption(), QStringLiteral("Файлы"));
    allowed = true;
    // Another message sent while the phone is allowed again. The page list is the same as before
    // it, so a removal holds for the life of this window.
    SendKYTMessage(RM_USER_CHANGED, 0, 0);
    EXPECT_EQ(form->PageCaptions(), without);
    // The voice options are still loaded and written.
    EXPECT_NE(form->ControlOf(QStringLiteral("ChAllowVoiceConnect")), nullptr);
    ClickParamsControl(form->BtnCancel());
    ASSERT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));

    // A new window without a controller has no voice node at all.
    PhoneAllowed = nullptr;
    form = Open(false);
    EXPECT_EQ(form->PageCaptions(), without);
}

TEST_F(FormKYTParamsTest, TheVoiceSwitchEnablesTheRejectionsAndTheVoiceOptionsAreWritten)
{
    PhoneAllowed = [] { return true; };
    TFormKYTParams *form = Open(false, 0, tfpsSipPhone);
    auto *voice = dynamic_cast<TCheckBox *>(form->ControlOf(QStringLiteral("ChAllowVoiceConnect")));
    auto *unknown = dynamic_cast<TCheckBox *>(form->ControlOf(QStringLiteral("ChAutoDenyCallsUnknUsers")));
    auto *dnd = dynamic_cast<TCheckBox *>(form->ControlOf(QStringLiteral("ChAutoDenyCallsInDND")));
    ASSERT_TRUE(voice && unknown && dnd);
    EXPECT_EQ(voice->Caption(), QStringLiteral("Разрешить голосовую связь"));
    ASSERT_TRUE(voice->Checked());
    EXPECT_TRUE(unknown->Enabled());
    EXPECT_TRUE(dnd->Enabled());
    // The order matters: the rejection is ticked while it can still be clicked, and then the main
    // switch is turned off. Its tick survives being disabled, so it is written as 1 along with the
    // switch's 0.
    ClickParamsControl(unknown);
    ClickParamsControl(voice);
    EXPECT_FALSE(unknown->Enabled());
    EXPECT_FALSE(dnd->Enabled());
    ClickParamsControl(form->BtnApply());
    // Sorted because the order of writing is not part of what is tested. The list has two entries:
    // the third check box was not touched, so an unchanged option is not written.
    Saved.sort();
    EXPECT_EQ(Saved, (QStringList{"ChAllowVoiceConnect=0", "ChAutoDenyCallsUnknUsers=1"}));
    TIniFile ini(UserIni);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Options"), QStringLiteral("ChAllowVoiceConnect"), QString()), QStringLiteral("0"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Options"), QStringLiteral("ChAutoDenyCallsUnknUsers"), QString()),
              QStringLiteral("1"));
    // Back on, the rejections are usable again.
    ClickParamsControl(voice);
    EXPECT_TRUE(unknown->Enabled());
    EXPECT_TRUE(dnd->Enabled());
}

// The window opens in the middle of the work area, not at the screen's corner.
TEST_F(FormKYTParamsTest, TheWindowOpensInTheMiddleOfTheWorkArea)
{
    TFormKYTParams *form = Open(false);
    TRect area;
    GetMainWorkArea(area);
    ASSERT_FALSE(area.IsEmpty());
    // The maximum keeps a window wider than the work area at its left edge; otherwise the spare
    // width is halved. The next line does the same for the height.
    EXPECT_EQ(form->Left(), std::max(area.Left, area.Left + (area.Width() - form->Width()) / 2));
    EXPECT_EQ(form->Top(), std::max(area.Top, area.Top + (area.Height() - form->Height()) / 2));
    // The formula above would also hold for a window so large that it sits at the corner. This
    // line makes sure that some centring really took place.
    EXPECT_GT(form->Left() + form->Top(), 0);
}

TEST_F(FormKYTParamsTest, AskingForAPageOnTheOpenWindowSelectsIt)
{
    TFormKYTParams *form = Open(false);
    ClickNode(form, QStringLiteral("Ленты"));
    ASSERT_EQ(form->CurrentPageCaption(), QStringLiteral("Ленты"));
    // Comparing the pointers shows that a second request reuses the open window instead of
    // building another one.
    EXPECT_EQ(Open(false, 0, tfpsPublicSettings), form);
    EXPECT_EQ(form->CurrentPageCaption(), QStringLiteral("Общие"));
    Open(false, 0, tfpsConnectProxy);
    EXPECT_EQ(form->CurrentPageCaption(), QStringLiteral("Прокси"));
    // The hidden tabs' value and a value no page has change nothing.
    Open(false, 0, tfpsTrminalPageTag);
    // The phone is not allowed in this test, so the handset's page has no node and asking for it
    // leaves the current page as it is.
    Open(false, 0, tfpsUSBPhone);
    EXPECT_EQ(form->CurrentPageCaption(), QStringLiteral("Прокси"));
}

TEST_F(FormKYTParamsTest, EveryTableRowIsAnOptionOfItsFileWithItsDefaultAndVisibility)
{
    // Grey rows are shown to one user group and hidden from the rest, so the whole table is walked
    // once for an ordinary user and once for that group.
    for (Integer group : {0, static_cast<Integer>(kParamsGreyGroupID)}) {
        TFormKYTParams *form = Open(false, group);
        int checked = 0;
        for (const TParamsOptionRow &row : ParamsOptionRows()) {
            const QString key = QString::fromUtf8(row.Key);
            // The row names the file it belongs to, and the option is looked for in that file's
            // container alone. A row wired to the wrong file is therefore reported as missing.
            TOptionContainer *options = row.File == pfPublic ? form->PublicOptions() : form->UserOptions();
            TOption *option = nullptr;
            for (int i = 0; i < options->Count(); ++i)
                if (options->GetOptionByIndex(i)->TagName() == key)
                    option = options->GetOptionByIndex(i);
            // Public folders are off here: their rows are not added.
            if (row.PublicFilesOnly) {
                EXPECT_EQ(option, nullptr) << row.Key;
                ++checked;
                continue;
            }
            ASSERT_NE(option, nullptr) << row.Key;
            EXPECT_EQ(option->Section(), QString::fromUtf8(row.Section)) << row.Key;
            EXPECT_EQ(option->DefValue(), ParamsRowDefault(row)) << row.Key;
            // A row without a literal default has one worked out at run time. Its value is not
            // fixed, so the test asks merely that it is not empty.
            if (row.Default)
                EXPECT_EQ(ParamsRowDefault(row), QString::fromUtf8(row.Default)) << row.Key;
            else
                EXPECT_FALSE(ParamsRowDefault(row).isEmpty()) << row.Key;
            // Nothing is stored: every option shows its default.
            if (row.Kind != pckDisplayName && row.Kind != pckDesktopType) {
                EXPECT_EQ(option->GetValueNow(), ParamsRowDefault(row)) << row.Key;
            }
            // A hidden row stays hidden for both groups, while a grey row that is not hidden shows
            // for the grey group alone. Hidden rows are still options with a default, as the
            // checks above require.
            const bool shown = !row.Hidden && (!row.Grey || group == kParamsGreyGroupID);
            EXPECT_EQ(option->Visible(), shown) << row.Key << " group " << group;
            EXPECT_EQ(option->TerToolCatID(), row.TerToolCatID) << row.Key;
            ++checked;
        }
        // Rows skipped for public folders are counted as well, so the total has to match the table
        // and no row can drop out unnoticed.
        EXPECT_EQ(checked, static_cast<int>(ParamsOptionRows().size()));
        EXPECT_FALSE(form->BtnApply()->Enabled());
        ClickParamsControl(form->BtnCancel());
        ASSERT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));
    }
}

TEST_F(FormKYTParamsTest, TheCentredSharedFilesButtonOptionComesOnlyWithPublicFolders)
{
    const QString key = QStringLiteral("CommonFilesCentered");
    // Stored as off in advance. The unticked box below then shows that the stored value is read
    // even though the box itself stays hidden.
    TIniFile(UserIni).WriteString(QStringLiteral("Options"), key, QStringLiteral("0"));
    for (bool on : {false, true}) {
        TParamsSetup setup;
        setup.PublicIni = PublicIni;
        setup.UserIni = UserIni;
        setup.Demo = false;
        setup.PublicFilesOn = on;
        // Built directly rather than through Open, which has no way to set PublicFilesOn. The
        // window belongs to the loop and is destroyed before the next round.
        auto form = std::make_unique<TFormKYTParams>(setup);
        auto *box = dynamic_cast<TCheckBox *>(form->ControlOf(key));
        EXPECT_EQ(box != nullptr, on);
        if (!on)
            continue;
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->Caption(), QStringLiteral("Кнопка \"Общие файлы\" по центру"));
        EXPECT_FALSE(box->Visible());
        EXPECT_FALSE(box->Checked());
    }
}

TEST_F(FormKYTParamsTest, TheFormTakesTheTallestPageAndNeverLessThanItsMinimum)
{
    for (Integer group : {0, static_cast<Integer>(kParamsGreyGroupID)}) {
        TFormKYTParams *form = Open(false, group);
        // The sizes below are plain pixel numbers and hold at 96 dots per inch, so a scaled window
        // stops the test here instead of failing on each size.
        ASSERT_EQ(form->CurrentPPI(), 96);
        int tallest = 0;
        QString tallestPage;
        for (const QString &caption : form->PageCaptions()) {
            const int height = form->PageContentHeight(caption);
            EXPECT_GT(height, 0) << caption.toStdString();
            if (height > tallest) {
                tallest = height;
                tallestPage = caption;
            }
        }
        EXPECT_EQ(form->ClientWidth(), form->Tree()->Width() + 554);
        // The tallest page, the button panel and 10 pixels between them, but at least 400. A page
        // set that needs less than 400 therefore leaves the height at the minimum.
        EXPECT_EQ(form->ClientHeight(), std::max(400, tallest + form->ButtonPanel()->Height() + 10))
            << tallestPage.toStdString() << " " << tallest << " group " << group;
        // Every page's controls stay above the buttons.
        EXPECT_LE(tallest, form->ClientHeight() - form->ButtonPanel()->Height());
        if (group == 0) {
            // A page taller than the minimum makes the form grow with it.
            auto *tall = new TPanel(form);
            tall->SetParent(form->PageOf(QStringLiteral("Файлы")));
            tall->SetBounds(12, 8, 200, 600);
            // Adding a control does not resize the window by itself; the fit has to be asked for
            // once the page has changed.
            form->FitToTallestPage();
            EXPECT_EQ(form->PageContentHeight(QStringLiteral("Файлы")), 616);
            EXPECT_EQ(form->ClientHeight(), 616 + form->ButtonPanel()->Height() + 10);
            EXPECT_EQ(form->ClientWidth(), form->Tree()->Width() + 554);
        }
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
    // The combo leaves out form 1, so position and form differ. "dunsIF" is form 3 at index 2;
    // "whatever" is unknown, falls back to form 2 and shows at index 1; "Псевдоним, Компания" is
    // form 1, which the combo lacks, so nothing is selected.
    const TCase cases[] = {{"dunsIF", 2}, {"whatever", 1}, {"Псевдоним, Компания", -1}, {"Фамилия Инициалы", 4}};
    for (const TCase &c : cases) {
        TIniFile(UserIni).WriteString(QStringLiteral("Options"), QStringLiteral("ChContactUserName"), QString::fromUtf8(c.Stored));
        TFormKYTParams *form = Open(false, kParamsGreyGroupID);
        auto *combo = dynamic_cast<TComboBox *>(form->ControlOf(QStringLiteral("ChContactUserName")));
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->ItemIndex(), c.Index) << c.Stored;
        // Showing a stored text that the combo does not offer must not count as a change by the
        // user, or merely opening the window would enable the button.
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
    // Pressing "ОК" announces the settings even when nothing was written, and exactly once.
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
    // The order is part of the check: the highlight message with 1 comes first and the general
    // reload second. The option was clicked three times, but the message goes out once, when the
    // change is applied.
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
    // Two switches lie above these fields: the port needs the proxy to be on, the password needs
    // the proxy and its authorisation. The clicks below turn them on one after the other to show
    // both steps.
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
    // Four settings were changed, the two switches, the port and the password, yet the servers are
    // reloaded once for the whole lot.
    EXPECT_EQ(Reloads, 1);
    TIniFile ini(PublicIni);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Connecting"), QStringLiteral("ProxyPort"), QString()), QStringLiteral("3128"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Connecting"), QStringLiteral("ConnectingUseProxy"), QString()), QStringLiteral("1"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Connecting"), QStringLiteral("ProxyPasswd")));
    QFile file(PublicIni);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The raw bytes are searched as well, since the test for the key would miss a password stored
    // under a different name.
    EXPECT_FALSE(file.readAll().contains("s3cret"));
    // The password went to the secret store that belongs to this settings file, and it is read
    // back from there.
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
    // The list is hidden while the servers are set automatically. Clicking the box turns that off,
    // stores "0" and brings the list into view.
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
    // Must be changed before Open, which copies the path. A plain file now stands where the folder
    // would have to be, so the write fails without depending on access rights.
    UserIni = Dir.filePath(QStringLiteral("blocker/profile.ini"));
    TFormKYTParams *form = Open(false);
    ClickNode(form, QStringLiteral("Ленты"));
    ClickParamsControl(form->ControlOf(QStringLiteral("ChLetUnderMouseFocus")));
    ClickParamsControl(form->BtnOK());
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors.front().startsWith(QStringLiteral("Не удалось сохранить параметр"))) << Errors.front().toStdString();
    EXPECT_EQ(FindParamsForm(), form);
    // The change was not stored, so it still counts as one and the user can try again from the
    // same window.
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
    // A lone space does not count as a path and leaves the box alone. The second text is added to
    // it, so the edit then holds a space followed by the path, and that is enough to tick the box.
    TypeParamsText(edit, QStringLiteral(" "));
    EXPECT_FALSE(box->Checked());
    TypeParamsText(edit, QStringLiteral("/srv/files"));
    EXPECT_TRUE(box->Checked());
}

TEST_F(FormKYTParamsTest, TheColourDefaultsAreTheColoursInForceAndTheGradientIsAskedFor)
{
    // The colours in force when the window opens are not the built-in ones.
    TListColors &colors = TControlsServices::Required().ListColors;
    colors.EvenLine = 0x00112233;
    colors.MsgRcv1Hour = 0x000000F0;
    struct TCase
    {
        bool Yes;
    };
    // Both answers to the gradient question are run, each on a window of its own, since the clicks
    // change the colours of the open one.
    for (const TCase c : {TCase{true}, TCase{false}}) {
        TFormKYTParams *form = Open(false);
        // The page has no node: it is never shown to the user; its panels take clicks all the same.
        EXPECT_FALSE(form->PageCaptions().contains(QStringLiteral("Цвета")));
        form->SelectPage(QStringLiteral("Цвета"));
        QStringList asked;
        form->AskYesNo = [&](const QString &aText) {
            asked << aText;
            return c.Yes;
        };
        // Stands in for the colour dialog: it gives the same colour to whichever panel is clicked
        // and reports that the choice was confirmed.
        form->PickColor = [](TColor &aColor) {
            aColor = 0x00F00000;
            return true;
        };
        auto *hour1 = dynamic_cast<TBrdPanel *>(form->ColorPanel(QStringLiteral("COLOR_MSG_RCV_1_HOUR")));
        auto *hour2 = dynamic_cast<TBrdPanel *>(form->ColorPanel(QStringLiteral("COLOR_MSG_RCV_2_HOUR")));
        auto *hour4 = dynamic_cast<TBrdPanel *>(form->ColorPanel(QStringLiteral("COLOR_MSG_RCV_4_HOUR")));
        auto *hour8 = dynamic_cast<TBrdPanel *>(form->ColorPanel(QStringLiteral("COLOR_MSG_RCV_8_HOUR")));
        ASSERT_TRUE(hour1 && hour2 && hour4 && hour8);
        EXPECT_EQ(hour1->Color(), static_cast<TColor>(0x000000F0));
        // Remembered before the click, because on the answer "no" the two colours in between must
        // come out unchanged.
        const TColor old2 = hour2->Color();
        const TColor old4 = hour4->Color();
        // Another panel: no question.
        ClickParamsControl(form->ColorPanel(QStringLiteral("COLOR_ODD_LINE")));
        EXPECT_TRUE(asked.isEmpty());
        ClickParamsControl(hour8);
        EXPECT_EQ(hour8->Color(), static_cast<TColor>(0x00F00000));
        EXPECT_EQ(asked, QStringList{QStringLiteral("Установить градиент для промежуточных цветов?")});
        // The two panels lie between the one-hour and the eight-hour colour: two hours at 33
        // percent of the way and four hours at 66.
        EXPECT_EQ(hour2->Color(), c.Yes ? BlendColors(0x000000F0, 0x00F00000, 33) : old2);
        EXPECT_EQ(hour4->Color(), c.Yes ? BlendColors(0x000000F0, 0x00F00000, 66) : old4);
        EXPECT_TRUE(form->BtnApply()->Enabled());
        // The defaults are the colours in force at the opening: nothing differs any more.
        ClickParamsControl(form->ColorDefaults());
        // The choices were not applied, so the colours in force are still those from the opening
        // and can serve as the expected values.
        EXPECT_EQ(hour8->Color(), colors.MsgRcv8Hour);
        EXPECT_EQ(hour2->Color(), colors.MsgRcv2Hour);
        EXPECT_EQ(dynamic_cast<TBrdPanel *>(form->ColorPanel(QStringLiteral("COLOR_EVEN_LINE")))->Color(),
                  static_cast<TColor>(0x00112233));
        EXPECT_FALSE(form->BtnApply()->Enabled());
        ClickParamsControl(form->BtnCancel());
        ASSERT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));
    }
}

TEST_F(FormKYTParamsTest, AWrittenColourIsTheColourInForce)
{
    TFormKYTParams *form = Open(false);
    form->SelectPage(QStringLiteral("Цвета"));
    form->PickColor = [](TColor &aColor) {
        aColor = 0x00345678;
        return true;
    };
    ClickParamsControl(form->ColorPanel(QStringLiteral("COLOR_ODD_LINE")));
    ClickParamsControl(form->BtnOK());
    ASSERT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));
    // The written colour takes effect in the running program at once, not merely in the file.
    EXPECT_EQ(ListColors().OddLine, static_cast<TColor>(0x00345678));
    TColor stored = 0;
    // The stored text is turned back into a colour before it is compared, so the test does not
    // depend on how the file spells colours.
    ASSERT_TRUE(OptionStringToColor(TIniFile(PublicIni).ReadString(QStringLiteral("Colors"), QStringLiteral("COLOR_ODD_LINE"),
                                                                   QString()),
                                    stored));
    EXPECT_EQ(stored, static_cast<TColor>(0x00345678));
    // A colour is no server setting.
    EXPECT_EQ(Reloads, 0);
}

TEST_F(FormKYTParamsTest, TheTransparencyBarsFollowTheirSwitchAndShowTheirValue)
{
    TFormKYTParams *form = Open(false, 0, tfpsContacts);
    auto *bar = dynamic_cast<TParamsTrackBar *>(form->ControlOf(QStringLiteral("speActiveFormTransparency")));
    ASSERT_NE(bar, nullptr);
    TLabel *value = form->ValueLabel(QStringLiteral("speActiveFormTransparency"));
    ASSERT_NE(value, nullptr);
    // Nothing is stored yet, so these are the defaults: 80 for the active window and 20 for the
    // inactive one.
    EXPECT_EQ(value->Caption(), QStringLiteral("80 %"));
    EXPECT_EQ(form->ValueLabel(QStringLiteral("speNonActiveFormTransparency"))->Caption(), QStringLiteral("20 %"));
    EXPECT_FALSE(bar->Enabled());
    // The click lands 2 pixels from the right end. It is sent twice, first with the bar disabled
    // and then enabled, so that the one difference between 80 and 100 is the switch.
    ClickParamsControl(bar, QPoint(bar->Width() - 2, bar->Height() / 2));
    EXPECT_EQ(bar->Position(), 80); // disabled: the click does nothing
    ClickParamsControl(form->ControlOf(QStringLiteral("ChContactFormTransparent")));
    ASSERT_TRUE(bar->Enabled());
    ClickParamsControl(bar, QPoint(bar->Width() - 2, bar->Height() / 2));
    EXPECT_EQ(bar->Position(), 100);
    EXPECT_EQ(value->Caption(), QStringLiteral("100 %"));
    // One key press is one step down, and the label follows the keys as it follows the mouse. This
    // 99 is the number written below, without the percent sign.
    QTest::keyClick(bar->Widget(), Qt::Key_Left);
    EXPECT_EQ(value->Caption(), QStringLiteral("99 %"));
    ClickParamsControl(form->BtnOK());
    ASSERT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));
    TIniFile ini(UserIni);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Options"), QStringLiteral("speActiveFormTransparency"), QString()), QStringLiteral("99"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Options"), QStringLiteral("ChContactFormTransparent"), QString()), QStringLiteral("1"));
    // An unreadable stored value shows the default.
    ini.WriteString(QStringLiteral("Options"), QStringLiteral("speNonActiveFormTransparency"), QStringLiteral("много"));
    form = Open(false, 0, tfpsContacts);
    // The text is no number, so the bar falls back to its default of 20. The neighbouring option
    // keeps its own stored 99.
    EXPECT_EQ(dynamic_cast<TParamsTrackBar *>(form->ControlOf(QStringLiteral("speNonActiveFormTransparency")))->Position(), 20);
    EXPECT_EQ(dynamic_cast<TParamsTrackBar *>(form->ControlOf(QStringLiteral("speActiveFormTransparency")))->Position(), 99);
}

TEST_F(FormKYTParamsTest, TheSoundSwitchesFollowTheContactsWindowAndTheFilesShowTheirPaths)
{
    TFormKYTParams *form = Open(false);
    form->SelectPage(QStringLiteral("Звуковое оповещение"));
    EXPECT_EQ(form->ControlOf(QStringLiteral("SoundMsgRcvFileName"))->Caption(), GetMsgSoundFile());
    EXPECT_EQ(form->ControlOf(QStringLiteral("SoundMsgVoiceRcvFileName"))->Caption(), GetVoiceMsgSoundFile());
    auto *message = dynamic_cast<TCheckBox *>(form->ControlOf(QStringLiteral("PlaySoundOnRcvMsg")));
    auto *voice = dynamic_cast<TCheckBox *>(form->ControlOf(QStringLiteral("PlaySoundOnRcvMsgVoice")));
    ASSERT_TRUE(message && voice);
    ASSERT_TRUE(message->Checked() && voice->Checked());
    // The same switch exists in the contacts window. A change made there sets both boxes here and
    // becomes the value to compare with, so it is not offered for saving a second time.
    SyncParamsFormSounds(false);
    EXPECT_FALSE(message->Checked());
    EXPECT_FALSE(voice->Checked());
    // Taken as stored: nothing differs.
    EXPECT_FALSE(form->BtnApply()->Enabled());
    ClickParamsControl(message);
    EXPECT_TRUE(form->BtnApply()->Enabled());
    // The user's click had left a difference. The value from outside replaces it and is taken as
    // stored, so the difference disappears.
    SyncParamsFormSounds(true);
    EXPECT_TRUE(message->Checked());
    EXPECT_FALSE(form->BtnApply()->Enabled());
}

TEST_F(FormKYTParamsTest, TheSoundFileButtonsOpenTheFileDialogAndPlayTheChosenFile)
{
    TAudioServices audio;
    auto devices = std::make_unique<TFakeAudioDevices>();
    // The services take over the object in the next lines; this plain pointer is kept to read what
    // was played and stays valid as long as audio does.
    TFakeAudioDevices *played = devices.get();
    played->Outputs = {QStringLiteral("Speakers")};
    audio.Devices = std::move(devices);
    // A real sound from the source tree, because the file dialog accepts the name of an existing
    // file.
    const QString chosen = kyttest::SourcePath(QStringLiteral("resources/Sounds/busy.wav"));
    ASSERT_TRUE(QFile::exists(chosen));

    TFormKYTParams *form = Open(false);
    form->SelectPage(QStringLiteral("Звуковое оповещение"));
    TSoundFileRow *row = form->SoundFileRow(QStringLiteral("SoundMsgRcvFileName"));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(form->SoundFileRow(QStringLiteral("SoundMsgVoiceRcvFileName")), nullptr);
    EXPECT_EQ(form->ControlOf(QStringLiteral("SoundMsgRcvFileName")), row->pFileName);
    EXPECT_EQ(row->bOpen->Hint, QStringLiteral("Открыть файл"));
    EXPECT_EQ(row->bPlay->Hint, QStringLiteral("Проиграть выбранный файл"));
    EXPECT_TRUE(row->bOpen->Widget()->isVisible());
    EXPECT_TRUE(row->bPlay->Widget()->isVisible());

    // A cancelled dialog changes nothing.
    QStringList filters;
    // Has to be arranged before the click. The click does not return while the modal dialog is
    // open, so code placed after it would have no chance to answer the dialog.
    kyttest::WhenModal([&](QWidget *aWidget) {
        auto *dialog = qobject_cast<QFileDialog *>(aWidget);
        ASSERT_NE(dialog, nullptr);
        // Kept and compared later, outside the handler, where the dialog has already closed.
        filters = dialog->nameFilters();
        dialog->reject();
    });
    ClickParamsControl(row->bOpen);
    EXPECT_EQ(filters, (QStringList{QStringLiteral("WAV (*.wav)"), QStringLiteral("MIDI (*.mid)")}));
    EXPECT_EQ(row->pFileName->Caption(), GetMsgSoundFile());
    EXPECT_FALSE(form->BtnApply()->Enabled());

    // A chosen file replaces the path; "Применить" writes it.
    kyttest::WhenModal([&](QWidget *aWidget) {
        auto *dialog = qobject_cast<QFileDialog *>(aWidget);
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(chosen);
        // QFileDialog keeps accept protected, so the slot is called by its name.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    ClickParamsControl(row->bOpen);
    EXPECT_EQ(row->pFileName->Caption(), chosen);
    ASSERT_TRUE(form->BtnApply()->Enabled());
    ClickParamsControl(form->BtnApply());
    EXPECT_EQ(TIniFile(UserIni).ReadString(QStringLiteral("Options"), QStringLiteral("SoundMsgRcvFileName"), QString()), chosen);

    // Plays the path shown in the row. One press gives one stop call and one played file.
    ClickParamsControl(row->bPlay);
    EXPECT_EQ(played->Stops, 1);
    ASSERT_EQ(played->PlayedFiles.size(), 1u);
    EXPECT_EQ(played->PlayedFiles[0].first, chosen);
}

TEST_F(FormKYTParamsTest, TheLogLinkSendsOnlyWhenTheCommentIsConfirmed)
{
    TFormKYTParams *form = Open(false, 0, tfpsUpdates);
    ASSERT_NE(form->LogLink(), nullptr);
    EXPECT_EQ(form->LogLink()->Caption(), QStringLiteral("Отправить журнал событий"));
    struct TCase
    {
        bool Confirm;
        int Sent;
    };
    // Both rounds run on the same window. A refused comment sends nothing and does not spoil the
    // next attempt, which sends once.
    for (const TCase c : {TCase{false, 0}, TCase{true, 1}}) {
        int asked = 0;
        int sent = 0;
        // Takes the place of the question. It fills in a text in both rounds, so the decision to
        // send depends on the answer and not on whether there is a comment.
        form->AskLogComment = [&](QString &aComment) {
            ++asked;
            aComment = QStringLiteral("не приходят сообщения");
            return c.Confirm;
        };
        form->SendLog = [&] { ++sent; };
        // The click goes to the page's widget at the link's own offset within the page, plus 5
        // pixels each way.
        QTest::mouseClick(form->PageOf(QStringLiteral("О программе"))->Widget(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(form->LogLink()->Left() + 5, form->LogLink()->Top() + 5));
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(sent, c.Sent) << c.Confirm;
    }
}

TEST_F(FormKYTParamsTest, TheSavedPasswordIsCheckedOnTheServerAndARefusalKeepsTheWindow)
{
    TFormKYTParams *form = Open(false);
    QStringList infos;
    form->ShowInfo = [&](const QString &aText) { infos << aText; };
    TSavePWDOption *option = form->SavePwdOption();
    ASSERT_NE(option, nullptr);
    // Without an account both controls are off.
    EXPECT_FALSE(option->OptionControl()->Enabled());
    // The edit shows 25 asterisks in place of a password, a fixed number that tells nothing about
    // the real length.
    EXPECT_EQ(option->Edit()->Text(), QString(25, QLatin1Char('*')));
    struct TCheck
    {
        QString Password;
        bool Save;
    };
    std::vector<TCheck> checks;
    bool accept = false;
    // These hooks replace the account check and the server. HasAccount makes the option usable and
    // IsSaved gives the box its starting state, off, but neither has an effect until the options
    // are loaded again below.
    option->HasAccount = [] { return true; };
    option->IsSaved = [] { return false; };
    // Notes what it was asked and answers as the flag says. The error text is filled in for a
    // refusal alone.
    option->CheckPassword = [&](const QString &aPassword, bool aSave, QString &aError) {
        checks.push_back({aPassword, aSave});
        if (!accept)
            aError = QStringLiteral("Неверный пароль");
        return accept;
    };
    // Loading again makes the option ask the new hooks, after which its controls become usable.
    form->PublicOptions()->LoadAllFromIni();
    ASSERT_TRUE(option->OptionControl()->Enabled());
    // The group is never shown to the user; shown here to drive it by clicks.
    form->SelectPage(QStringLiteral("Пароль"));
    option->OptionControl()->SetVisible(true);
    option->Edit()->SetVisible(true);
    auto *box = dynamic_cast<TCheckBox *>(option->OptionControl());
    ASSERT_NE(box, nullptr);
    ClickParamsControl(box);
    EXPECT_EQ(infos, QStringList{QStringLiteral("Для изменения параметра необходимо ввести пароль")});
    EXPECT_TRUE(form->BtnApply()->Enabled());
    ClickParamsControl(option->Edit());
    // Selects the asterisks so that the typed password replaces them; otherwise they would become
    // part of what is sent to the check.
    QTest::keyClick(option->Edit()->Widget(), Qt::Key_A, Qt::ControlModifier);
    TypeParamsText(option->Edit(), QStringLiteral("pw1001"));
    ASSERT_EQ(option->Edit()->Text(), QStringLiteral("pw1001"));

    ClickParamsControl(form->BtnOK());
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].Password, QStringLiteral("pw1001"));
    EXPECT_TRUE(checks[0].Save);
    EXPECT_EQ(Errors, QStringList{QStringLiteral("Неверный пароль")});
    // A refusal puts the box back to the state that is really in force, so the next attempt has to
    // tick it again.
    EXPECT_FALSE(box->Checked());
    EXPECT_EQ(FindParamsForm(), form);

    // The same window is used for the second attempt. The box is ticked again, the check agrees
    // this time, and the window closes.
    accept = true;
    ClickParamsControl(box);
    ClickParamsControl(form->BtnOK());
    ASSERT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_TRUE(checks[1].Save);
    // Neither the file nor the error texts hold the password.
    QFile file(PublicIni);
    // The settings file need not exist. In that case the text stays empty and the next check
    // holds, since a file that was not written cannot contain the password.
    const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    EXPECT_FALSE(text.contains("pw1001"));
    EXPECT_FALSE(Errors.join(QString()).contains(QStringLiteral("pw1001")));
}

TEST_F(FormKYTParamsTest, TheHistoryRadioGroupShowsTheStoredTag)
{
    struct TCase
    {
        const char *Stored;
        int Checked; // -1: none
        const char *Value;
    };
    // The last case stores a number that none of the three buttons carries: no button is marked,
    // and the option's current value is "0" instead of the stored "7".
    const TCase cases[] = {{"2", 2, "2"}, {"1", 1, "1"}, {"7", -1, "0"}};
    for (const TCase &c : cases) {
        TIniFile(UserIni).WriteString(QStringLiteral("Options"), QStringLiteral("msgformHistoryViewCountStyle"),
                                      QString::fromUtf8(c.Stored));
        TFormKYTParams *form = Open(false);
        auto *group = dynamic_cast<TWinControl *>(form->ControlOf(QStringLiteral("msgformHistoryViewCountStyle")));
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->ControlCount(), 3);
        for (Integer i = 0; i < group->ControlCount(); ++i)
            EXPECT_EQ(dynamic_cast<TRadioButton *>(group->Controls(i))->Checked(), i == c.Checked) << c.Stored << " " << i;
        TOption *option = form->UserOptions()->GetOptionFromControl(group);
        ASSERT_NE(option, nullptr);
        EXPECT_EQ(option->GetValueNow(), QString::fromUtf8(c.Value)) << c.Stored;
        ClickParamsControl(form->BtnCancel());
        ASSERT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));
    }
}

TEST(ParamsAutostart, ExecArgumentsFollowTheDesktopEntryQuoting)
{
    // Two layers of escaping add up. A dollar sign gets one backslash from the quoting of
    // arguments, and the string rules of the file double it, so two stand before it. A backslash
    // becomes two and then four. A percent sign is doubled and needs no quotes, while a space
    // needs the quotes and nothing more.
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
    // Follows from the configuration folder that the fixture redirects into its own temporary one.
    // Checking the path first makes sure that the clicks below touch that entry and no real one.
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
    // The program's own path is run through the same quoting function, so the check also holds
    // when the tests are started from a folder with spaces.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=") + DesktopExecArgument(QCoreApplication::applicationFilePath()))) << text.toStdString();
    // The settings file keeps no copy of it.
    EXPECT_FALSE(TIniFile(PublicIni).ValueExists(QStringLiteral("Main"), QStringLiteral("AllowRunAtSturtup")));

    // A second window starts ticked although the settings file holds nothing about it, so the
    // state comes from the entry itself. Unticking it removes the entry.
    form = Open(false, 0, tfpsPublicSettings);
    box = dynamic_cast<TCheckBox *>(form->ControlOf(QStringLiteral("AllowRunAtSturtup")));
    EXPECT_TRUE(box->Checked());
    ClickParamsControl(box);
    ClickParamsControl(form->BtnOK());
    ASSERT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));
    EXPECT_FALSE(QFile::exists(entry));
}

// The updater as the window sees it through the shell's links.
class TParamsUpdaterLinks : public TUpdateLinks
{
public:
    bool HasUpdate = false;
    QString Failure;
    QStringList Calls;
    bool GetAppHasUpdate() const override { return HasUpdate; }
    QString AppUpdateCheckFailure() const override { return Failure; }
    // Starts nothing and returns at once, so the window stays in its waiting state. The test
    // delivers the answer itself by setting the fields and posting kParamsVersionChecked.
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
    // The rest of its features: not watched here.
    void AcquireAutoUpdater(const QString &aIniPath, TBaseCatalogClient *aClient) override {}
    void ReleaseAutoUpdater() override {}
    QString AppUpdVerCaption() const override { return QString(); }
    void StartAppVersionCheck() override {}
    void RefreshParamsFormUpdateInfo() override {}
};

TEST(FormKYTParamsUpdates, TheCheckShowsTheOverlayUntilTheUpdaterAnswersThenTheButtonUpdates)
{
    kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TSessionServices,
                             TCatalogServices, TShellServices>
        services;
    // Kept by a plain pointer as well, since the links take ownership in the next lines while the
    // test goes on changing the answers and reading the calls.
    auto owned = std::make_unique<TParamsUpdaterLinks>();
    TParamsUpdaterLinks *links = owned.get();
    TShellServices::Required().Links = MakeShellLinks(std::move(owned));
    QTemporaryDir dir;
    TParamsSetup setup;
    setup.PublicIni = dir.filePath(QStringLiteral("kyt-center.ini"));
    setup.UserIni = dir.filePath(QStringLiteral("profile.ini"));
    setup.Demo = false;
    // Declared after the services and the folder, so the window is destroyed before them when the
    // test ends.
    std::unique_ptr<TFormKYTParams> form(ShowParamsForm(setup, tfpsUpdates, 0));
    ASSERT_EQ(form->CurrentPageCaption(), QStringLiteral("О программе"));
    // The logo heads the page across its width less its left offset on both sides; the
    // version line comes 8 pixels below it.
    ASSERT_NE(form->Logo(), nullptr);
    EXPECT_TRUE(form->Logo()->Visible());
    EXPECT_FALSE(form->Logo()->Picture.isNull());
    EXPECT_EQ(form->Logo()->Width(), form->Logo()->Parent()->ClientWidth() - 2 * form->Logo()->Left());
    EXPECT_EQ(form->Logo()->Height(), form->Logo()->Picture.height());
    EXPECT_EQ(form->VersionLabel()->Top(), form->Logo()->Top() + form->Logo()->Height() + 8);
    form->VersionText = QStringLiteral("1.2.3.4");
    // Setting the text does not redraw the page; this call brings the labels and the button in
    // line with the updater's state.
    RefreshParamsFormUpdateInfo();
    EXPECT_EQ(form->VersionLabel()->Caption(), QStringLiteral("Текущая версия приложения: 1.2.3.4"));
    EXPECT_EQ(form->UpdateLabel()->Caption(), QStringLiteral("На данный момент новых версий нет"));
    EXPECT_EQ(form->UpdateLabel()->Font().Color(), clRed);
    EXPECT_EQ(form->UpdateButton()->Caption(), QStringLiteral("Проверить обновления"));

    ClickParamsControl(form->UpdateButton());
    // The 1 is the request to show the result, which a check started by the user's click asks for.
    EXPECT_EQ(links->Calls, QStringList{QStringLiteral("check 1")});
    EXPECT_FALSE(form->UpdateButton()->Enabled());
    // There is no accessor for the overlay, so it is found by its name among the direct children
    // of the window.
    TControl *overlay = nullptr;
    for (Integer i = 0; i < form->ControlCount(); ++i)
        if (form->Controls(i)->Name == kMainProgressCtrlName)
            overlay = form->Controls(i);
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->Visible());

    // A check that brought no answer: the button comes back, and the label says no more than that.
    links->Failure = QStringLiteral("сервер обновлений не ответил");
    PostMessage(form->Handle(), kParamsVersionChecked, 0, 0);
    // A posted message waits in the queue until events are processed. The button coming back is
    // the sign that the window has handled it.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->UpdateButton()->Enabled(); }));
    EXPECT_EQ(form->UpdateLabel()->Caption(), QStringLiteral("Не удалось проверить обновления"));
    EXPECT_EQ(form->UpdateButton()->Caption(), QStringLiteral("Проверить обновления"));
    // A failed check can be repeated: the button starts another one and is disabled again until
    // the next answer.
    ClickParamsControl(form->UpdateButton());
    EXPECT_FALSE(form->UpdateButton()->Enabled());

    // Both fields change together, since a leftover failure text would contradict the update that
    // has been found.
    links->Failure.clear();
    links->HasUpdate = true;
    PostMessage(form->Handle(), kParamsVersionChecked, 0, 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return form->UpdateButton()->Enabled(); }));
    EXPECT_FALSE(overlay->Visible());
    EXPECT_TRUE(links->Calls.contains(QStringLiteral("dialog")));
    EXPECT_EQ(form->UpdateLabel()->Caption(), QStringLiteral("Доступно обновление"));
    EXPECT_EQ(form->UpdateLabel()->Font().Color(), static_cast<TColor>(0x008000));
    EXPECT_EQ(form->UpdateButton()->Caption(), QStringLiteral("Обновить приложение"));
    // The same button now has another job: with an update available it starts the update instead
    // of a check.
    ClickParamsControl(form->UpdateButton());
    EXPECT_TRUE(links->Calls.contains(QStringLiteral("run")));
}

} // namespace

namespace {

QString StoredOption(const QString &aIni, const char *aKey)
{
    return TIniFile(aIni).ReadString(QStringLiteral("Options"), QString::fromUtf8(aKey), QStringLiteral("<none>"));
}

} // namespace

TEST_F(FormKYTParamsTest, TheIdleOptionsAreWrittenToTheWatcherWithTheirIntervalsInMinutes)
{
    TParamsIdleWatcher watcher;
    Idle = &watcher;
    TFormKYTParams *form = Open(false);
    auto *lock = dynamic_cast<TCheckBox *>(form->ControlOf(QStringLiteral("ChAutoAwayOnWLock")));
    auto *na = dynamic_cast<TCheckBox *>(form->ControlOf(QStringLiteral("ChAutoNAOnTime")));
    auto *away = dynamic_cast<TEdit *>(form->ControlOf(QStringLiteral("speAutoAwayOnTimeInterval")));
    auto *naTime = dynamic_cast<TEdit *>(form->ControlOf(QStringLiteral("speAutoNAOnTimeInterval")));
    ASSERT_TRUE(lock && na && away && naTime);
    EXPECT_TRUE(lock->Enabled());
    EXPECT_TRUE(form->ControlOf(QStringLiteral("ChAutoAwayOnTime"))->Enabled());
    // The usual intervals in minutes, 7 until away and 30 until not available, as nothing is
    // stored yet.
    EXPECT_EQ(away->Text(), QStringLiteral("7"));
    EXPECT_EQ(naTime->Text(), QStringLiteral("30"));
    // The controls are set directly here, since the test is about what reaches the watcher and not
    // about the clicks.
    lock->SetChecked(true);
    na->SetChecked(false);
    away->SetText(QStringLiteral("12"));
    naTime->SetText(QStringLiteral("x"));
    ASSERT_TRUE(form->ApplyParams());
    EXPECT_TRUE(watcher.AutoAwayOnWLock);
    EXPECT_FALSE(watcher.AutoNAOnTime);
    EXPECT_TRUE(watcher.AutoAwayOnTime);
    // The edit holds minutes and the watcher seconds: 12 becomes 720.
    EXPECT_EQ(watcher.AwaySeconds, 12 * 60);
    // An interval that is no number keeps the usual one.
    EXPECT_EQ(watcher.NASeconds, 30 * 60);
    // Four options were changed, two boxes and two intervals, and the watcher is told once for
    // each.
    EXPECT_EQ(watcher.Invalidated, 4);
    // The watcher is not switched off by the settings: it also watches the lock and the session.
    watcher.SetEnabled(true);
    dynamic_cast<TCheckBox *>(form->ControlOf(QStringLiteral("ChAutoAwayOnTime")))->SetChecked(false);
    ASSERT_TRUE(form->ApplyParams());
    EXPECT_FALSE(watcher.AutoAwayOnTime);
    EXPECT_TRUE(watcher.Enabled());
    // The file keeps the number as it was typed, in minutes; the change to seconds is made for the
    // watcher alone.
    EXPECT_EQ(StoredOption(UserIni, "speAutoAwayOnTimeInterval"), QStringLiteral("12"));
    EXPECT_EQ(StoredOption(UserIni, "ChAutoAwayOnWLock"), QStringLiteral("1"));
}

TEST_F(FormKYTParamsTest, IdleOptionsFixedByTheOrganisationShowItsValuesGreyAndAreNeverWritten)
{
    TParamsIdleWatcher watcher;
    // The values below are then the organisation's, and the window has to show them instead of the
    // user's stored ones or the defaults. Set before Open, since the window reads them as it
    // opens.
    watcher.LockUserChangeSettings = true;
    watcher.AutoAwayOnTime = false;
    watcher.AwaySeconds = 15 * 60;
    watcher.AutoAwayOnWLock = true;
    watcher.AutoNAOnTime = false;
    watcher.NASeconds = 45 * 60;
    Idle = &watcher;
    // The shared away-to-not-available time lives in the catalogue's set, as with the program's watcher.
    kyttest::TScopedServices<TSessionServices, TCatalogServices> catalogue;
    // Begins at 30 minutes so that the 45 found after the opening can only have come from the
    // watcher's values.
    SetAwayToNAInterval(30 * 60);
    TFormKYTParams *form = Open(false);
    // The shared away-to-not-available time follows the organisation's.
    EXPECT_EQ(AwayToNAInterval(), 45 * 60);
    struct TRowCase
    {
        const char *Key;
        QString Shown;
    };
    // The intervals are shown in minutes: 15 * 60 seconds gives "15" and 45 * 60 gives "45".
    const TRowCase rows[] = {{"ChAutoAwayOnTime", "0"},
                             {"speAutoAwayOnTimeInterval", "15"},
                             {"ChAutoAwayOnWLock", "1"},
                             {"ChAutoNAOnTime", "0"},
                             {"speAutoNAOnTimeInterval", "45"}};
    for (const TRowCase &row : rows) {
        SCOPED_TRACE(row.Key);
        TControl *control = form->ControlOf(QString::fromUtf8(row.Key));
        ASSERT_NE(control, nullptr);
        EXPECT_FALSE(control->Enabled());
        auto *box = dynamic_cast<TCheckBox *>(control);
        auto *edit = dynamic_cast<TEdit *>(control);
        ASSERT_TRUE(box || edit);
        // A box is turned into "1" or "0" and an edit gives its text, so one table can describe
        // both kinds of control.
        EXPECT_EQ(box ? QString::number(box->Checked() ? 1 : 0) : edit->Text(), row.Shown);
        // No option is made for it, so it is never written.
        for (int i = 0; i < form->UserOptions()->Count(); ++i)
            EXPECT_NE(form->UserOptions()->GetOptionByIndex(i)->TagName(), QString::fromUtf8(row.Key));
    }
    ASSERT_TRUE(form->ApplyParams());
    for (const TRowCase &row : rows)
        EXPECT_EQ(StoredOption(UserIni, row.Key), QStringLiteral("<none>")) << row.Key;
    // Applying leaves the watcher alone as well: without options for these rows there is nothing
    // to pass on to it.
    EXPECT_EQ(watcher.Invalidated, 0);
    // The other options of the page are the user's as ever.
    EXPECT_NE(form->ControlOf(QStringLiteral("speReconnectTimeOut")), nullptr);
    EXPECT_TRUE(form->ControlOf(QStringLiteral("speReconnectTimeOut"))->Enabled());
    // The window goes here, while the local watcher and catalogue set still exist; the fixture's
    // destructor would run after both are gone.
    delete FindParamsForm();
}

TEST_F(FormKYTParamsTest, WithoutTheDesktopsIdleTimeTheTwoIdleTimeBoxesAreGrey)
{
    TParamsIdleWatcher watcher;
    watcher.FunctPresent = false;
    Idle = &watcher;
    TFormKYTParams *form = Open(false);
    EXPECT_FALSE(form->ControlOf(QStringLiteral("ChAutoAwayOnTime"))->Enabled());
    EXPECT_FALSE(form->ControlOf(QStringLiteral("ChAutoNAOnTime"))->Enabled());
    // Locking the computer is noticed without the idle time, so this box stays usable.
    EXPECT_TRUE(form->ControlOf(QStringLiteral("ChAutoAwayOnWLock"))->Enabled());
}
