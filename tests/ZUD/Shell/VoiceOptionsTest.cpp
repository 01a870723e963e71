// The voice page over fake sound devices and a fake USB handset: stored device names, a
// missing device marked, the device hints, the ring tests, the microphone echo test, and
// the handset's mode and melody.
#include "ZUD/Shell/VoiceOptions.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/FSAltComboBox.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/SDKServices.h"
#include "ZUD/Shell/Data/ShellLinks.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "platform/AudioDevices.h"
#include "platform/IniFile.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Timer.h"
#include "platform/ui/WinControl.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using TVoiceServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices>;

// Every test gets its own temporary profile, fake devices and option container. Members are
// destroyed in reverse order of declaration, so FPage goes before the Options it was built on, and
// both go before the services and the temporary folder. Keep that order when adding members.
class VoiceOptionsTest : public ::testing::Test
{
public:
    VoiceOptionsTest()
    {
        // The raw pointer is taken before the move: Audio owns the fake from here on, and Devices
        // only looks into it, so the tests can inspect what the page did.
        auto devices = std::make_unique<TFakeAudioDevices>();
        Devices = devices.get();
        Devices->Inputs = {QStringLiteral("Mic A"), QStringLiteral("Mic B")};
        Devices->Outputs = {QStringLiteral("Speakers"), QStringLiteral("Headset")};
        Audio.Devices = std::move(devices);
        Ini = Dir.filePath(QStringLiteral("profile.ini"));
        Options = std::make_unique<TOptionContainer>(Ini);
    }
    // Builds the page on the first call and loads the options from the profile then. Devices,
    // stored values and a handset therefore have to be in place before that call; later calls
    // return the same page and load nothing again.
    TVoicePage &Page()
    {
        if (!FPage) {
            FPage = std::make_unique<TVoicePage>(Options.get());
            FPage->SoundsFolder = Dir.filePath(QStringLiteral("Sounds"));
            Options->LoadAllFromIni();
        }
        return *FPage;
    }
    // Writes straight into the profile file, past the Options object, so the value reaches the
    // page only through the load in Page().
    void Store(const QString &aKey, const QString &aValue)
    {
        TIniFile(Ini).WriteString(QStringLiteral("Options"), aKey, aValue);
    }
    // Reads the text of the selected list item, not the combo's edit text, so an item must be
    // selected.
    static QString Shown(TFSAltComboBox *aCombo) { return aCombo->Items().Strings(aCombo->ItemIndex()); }
    // Sends a real mouse click to the underlying widget, so the page's own button handling runs.
    // The control has to be a TWinControl, since only that gives a widget.
    static void Click(TControl *aControl)
    {
        auto *w = dynamic_cast<TWinControl *>(aControl);
        QTest::mouseClick(w->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    }

    TVoiceServices Services;
    TAudioServices Audio;
    TFakeAudioDevices *Devices = nullptr;
    QTemporaryDir Dir;
    QString Ini;
    std::unique_ptr<TOptionContainer> Options;
    std::unique_ptr<TVoicePage> FPage;
};

TEST_F(VoiceOptionsTest, StoredDevicesAreShownAndAMissingOneIsKeptAndMarked)
{
    // Index counts the default device as 0, and the real devices follow from 1. With two fakes per
    // direction the second one is 2, and a stored name that matches neither is appended as 3.
    struct TCase
    {
        const char *Key;
        QString Stored;
        QString Shown;
        int Index;
        bool Error;
    };
    // Stored is the raw profile text with its surrounding quotes, in which a doubled quote stands
    // for one: "Gone ""quoted""" is shown as Gone "quoted". The default device is stored under a
    // fixed English name but shown translated.
    const std::vector<TCase> cases = {
        {"InputSoundDevice", "\"Mic B\"", "Mic B", 2, false},
        {"InputSoundDevice", "\"Default Device\"", "Устройство по умолчанию", 0, false},
        {"InputSoundDevice", "\"Old USB mic\"", "Old USB mic", 3, true},
        {"NotificationSoundDevice", "\"Headset\"", "Headset", 2, false},
        {"VoiceOutSoundDevice", "\"Gone \"\"quoted\"\"\"", "Gone \"quoted\"", 3, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Key + (" = " + c.Stored.toStdString()));
        // The old page goes first because it was built on the old container. A fresh container and
        // a deleted profile then keep one case's values out of the next.
        FPage.reset();
        Options = std::make_unique<TOptionContainer>(Ini);
        QFile::remove(Ini);
        Store(QString::fromLatin1(c.Key), c.Stored);
        TVoicePage &p = Page();
        TFSAltComboBox *combo = QString::fromLatin1(c.Key) == QStringLiteral("InputSoundDevice") ? p.cbInDevice
                                : QString::fromLatin1(c.Key) == QStringLiteral("NotificationSoundDevice") ? p.cbRingDevice
                                                                                                           : p.cbVoiceDevice;
        EXPECT_EQ(combo->ItemIndex(), c.Index);
        EXPECT_EQ(Shown(combo), c.Shown);
        // Only a missing device carries the error border; the default device counts as present.
        EXPECT_EQ(combo->BorderHighlightType() == bhtError, c.Error);
        // Applying something else keeps the stored name as it was.
        EXPECT_FALSE(Options->GetIsOptionsChanged());
        // Picks a combo that is not under test, and below an index that differs from its current
        // one (1 becomes 2, anything else becomes 1), so that there is a real change to apply.
        TFSAltComboBox *other = combo == p.cbVoiceDevice ? p.cbRingDevice : p.cbVoiceDevice;
        other->SetItemIndex(other->ItemIndex() == 1 ? 2 : 1);
        ASSERT_TRUE(Options->GetIsOptionsChanged());
        QString error;
        ASSERT_TRUE(Options->ApplyAllStoreToIni(error));
        // Compares the raw text, quotes included: a missing device must not be replaced by the
        // default just because another option was saved.
        EXPECT_EQ(TIniFile(Ini).ReadString(QStringLiteral("Options"), QString::fromLatin1(c.Key), QString()), c.Stored);
    }
}

TEST_F(VoiceOptionsTest, WithoutDevicesTheCombosCarryTheErrorAndTheHint)
{
    // The lists are emptied before the first Page() call, as the page is built and loaded there.
    Devices->Inputs.clear();
    Devices->Outputs.clear();
    TVoicePage &p = Page();
    EXPECT_EQ(p.cbInDevice->BorderHighlightType(), bhtError);
    EXPECT_EQ(p.cbInDevice->Hint, QStringLiteral("В системе не обнаружено устройств ввода звука. Голосовая связь невозможна."));
    // Both playback combos share one hint, while the input combo has its own wording.
    for (TFSAltComboBox *c : {p.cbRingDevice, p.cbVoiceDevice}) {
        EXPECT_EQ(c->BorderHighlightType(), bhtError);
        EXPECT_EQ(c->Hint, QStringLiteral("В системе не обнаружено устройств для вывода звука. Голосовая связь невозможна."));
    }
    // The default device in words; it is stored by its fixed name all the same.
    EXPECT_EQ(Shown(p.cbInDevice), QStringLiteral("Устройство по умолчанию"));
    EXPECT_EQ(p.InOption->GetValueNow(), QStringLiteral("Default Device"));
}

TEST_F(VoiceOptionsTest, AChosenDeviceThatIsNotKnownGetsTheWrappedHint)
{
    Store(QStringLiteral("InputSoundDevice"), QStringLiteral("\"Old USB microphone\""));
    TVoicePage &p = Page();
    p.CheckDeviceCombo(p.cbInDevice);
    const QString hint = p.cbInDevice->Hint;
    // Line breaks are turned back into spaces, so the wording is checked apart from where it
    // wraps; the loop below then holds each line to 45 characters.
    EXPECT_EQ(QString(hint).replace(QLatin1Char('\n'), QLatin1Char(' ')),
              QStringLiteral("Устройство Old USB microphone отключено. Во время голосовой связи звук будет считываться с "
                             "устройства по умолчанию."));
    for (const QString &line : hint.split(QLatin1Char('\n')))
        EXPECT_LE(line.size(), 45) << line.toStdString();
    EXPECT_EQ(p.cbInDevice->BorderHighlightType(), bhtError);
    // Index 1 is Mic A, which exists, so the same check has to take away both the border and the
    // hint it set before.
    p.cbInDevice->SetItemIndex(1);
    p.CheckDeviceCombo(p.cbInDevice);
    EXPECT_EQ(p.cbInDevice->BorderHighlightType(), bhtNone);
    EXPECT_TRUE(p.cbInDevice->Hint.isEmpty());
}

TEST_F(VoiceOptionsTest, RingTestsPlayOurSoundsOrNameTheMissingFile)
{
    TVoicePage &p = Page();
    // Armed before the click, because the message about the missing file is a modal window and the
    // click returns only after it is closed.
    kyttest::WhenModal([](QWidget *aWidget) { aWidget->close(); });
    Click(p.bTestRing);
    // The page was given the name of a Sounds folder that has not been created yet, so the first
    // ring test finds no file. The message shows the path with the platform's separators.
    const QString ring = QDir::toNativeSeparators(QDir(p.SoundsFolder).filePath(QStringLiteral("ringin.wav")));
    EXPECT_EQ(p.LastMessage, QStringLiteral("Файл %1 отсутствует! Тестирование невозможно.").arg(ring));
    EXPECT_TRUE(Devices->PlayedFiles.empty());

    QDir().mkpath(p.SoundsFolder);
    for (const char *name : {"ringin.wav", "busy.wav"})
        ASSERT_TRUE(QFile::copy(kyttest::SourcePath(QStringLiteral("resources/Sounds/") + QLatin1String(name)),
                                QDir(p.SoundsFolder).filePath(QLatin1String(name))));
    // Only the ring combo is moved, to Headset. The voice combo stays on the default entry, so its
    // test must pass the fixed name "Default Device" and not the translated text on screen.
    p.cbRingDevice->SetItemIndex(2);
    Click(p.bTestRing);
    Click(p.bTestVoice);
    ASSERT_EQ(Devices->PlayedFiles.size(), 2u);
    EXPECT_TRUE(Devices->PlayedFiles[0].first.endsWith(QStringLiteral("ringin.wav")));
    EXPECT_EQ(Devices->PlayedFiles[0].second, QStringLiteral("Headset"));
    EXPECT_TRUE(Devices->PlayedFiles[1].first.endsWith(QStringLiteral("busy.wav")));
    EXPECT_EQ(Devices->PlayedFiles[1].second, QStringLiteral("Default Device"));
}

TEST_F(VoiceOptionsTest, MicrophoneTestEchoesWithTheLevelBarUntilFinished)
{
    TVoicePage &p = Page();
    Click(p.bTestIn);
    ASSERT_TRUE(p.MicrophoneTesting());
    EXPECT_EQ(p.bTestIn->Caption(), QStringLiteral("Завершить"));
    EXPECT_TRUE(p.pbVoiceLevel->Visible());
    EXPECT_EQ(p.pbVoiceLevel->Position(), 0);
    EXPECT_TRUE(p.TestTimer()->Enabled());
    EXPECT_EQ(p.TestTimer()->Interval(), 8000u);
    // The same format governs the buffer built below, which is why its samples are 16-bit
    // integers.
    EXPECT_EQ(Devices->LastFormat, (TWaveFormat{8000, 1, 16}));
    ASSERT_EQ(Devices->OpenIns.size(), 1u);
    ASSERT_EQ(Devices->OpenOuts.size(), 1u);

    // A half-scale buffer comes back on the voice device and moves the bar.
    QByteArray buffer;
    // Samples alternate between 16384 and -100. The peak is half of 32768, hence the bar at 50;
    // averaging the magnitudes would give only about 25, so the test tells a peak meter from an
    // average.
    for (int i = 0; i < 80; ++i) {
        const qint16 s = i % 2 ? 16384 : -100;
        buffer.append(reinterpret_cast<const char *>(&s), 2);
    }
    // Plays the part of the sound card delivering a recorded buffer; the page has to pass it on
    // byte for byte and update the bar in the same call.
    Devices->OpenIns[0]->Capture(buffer);
    ASSERT_EQ(Devices->OpenOuts[0]->Played.size(), 1u);
    EXPECT_EQ(Devices->OpenOuts[0]->Played[0], buffer);
    EXPECT_EQ(p.pbVoiceLevel->Position(), 50);

    // The same button ends the test before its timer does, and both the input and the output have
    // to be closed.
    Click(p.bTestIn);
    EXPECT_FALSE(p.MicrophoneTesting());
    EXPECT_EQ(p.bTestIn->Caption(), QStringLiteral("Тестировать"));
    EXPECT_FALSE(p.pbVoiceLevel->Visible());
    EXPECT_TRUE(Devices->OpenIns.empty());
    EXPECT_TRUE(Devices->OpenOuts.empty());
}

TEST_F(VoiceOptionsTest, MicrophoneTestEndsByItsTimerAndClosesBothWhenOpeningFails)
{
    TVoicePage &p = Page();
    // Starts the test without the button, so that ending it is left to the timer alone.
    p.OpenMicrophone();
    ASSERT_TRUE(p.MicrophoneTesting());
    // Shortened from the usual 8000 ms so the test need not wait that long; the timer is then
    // enabled with the new interval.
    p.TestTimer()->SetInterval(10);
    p.TestTimer()->SetEnabled(true);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !p.MicrophoneTesting(); }));
    EXPECT_TRUE(Devices->OpenIns.empty());

    // A failed opening must leave the page not testing and no output device open.
    Devices->OpenFails = true;
    p.OpenMicrophone();
    EXPECT_FALSE(p.MicrophoneTesting());
    EXPECT_TRUE(Devices->OpenOuts.empty());
}

TEST_F(VoiceOptionsTest, WithoutAHandsetThePanelsAreDisabled)
{
    TVoicePage &p = Page();
    EXPECT_EQ(p.USB.Caption->Caption(), QStringLiteral("Устройство не подключено"));
    EXPECT_FALSE(p.USB.ModePanel->Enabled());
    EXPECT_FALSE(p.USB.MelodyPanel->Enabled());
    // A missing handset must not look like an unsaved change, or the options would seem edited
    // without the user touching them.
    EXPECT_FALSE(p.USBOption->GetIsOptionChanged());
}

TEST_F(VoiceOptionsTest, AChosenMelodyPlaysAndTheHandsetGoesBackToTheStoredOne)
{
    // The handset is handed over before Page(), because loading copies its mode and melody into
    // the lists. The raw pointer stays for inspection after Audio takes ownership.
    auto handset = std::make_unique<TFakeUSBHandset>();
    TFakeUSBHandset *phone = handset.get();
    phone->Channel = 1;
    phone->Melody = 3;
    Audio.Handset = std::move(handset);
    TVoicePage &p = Page();
    EXPECT_EQ(p.USB.Caption->Caption(), QStringLiteral("Подключено устройство USB handset"));
    EXPECT_TRUE(p.USB.ModePanel->Enabled());
    EXPECT_EQ(p.USB.Mode->ItemIndex(), 1);
    EXPECT_EQ(p.USB.Melody->ItemIndex(), 3);
    EXPECT_TRUE(phone->Played.empty()); // loading plays nothing

    // Counting starts after the load, so only the user's choice is counted.
    int changes = 0;
    Options->OnOptionChanged = [&](TComponent *) { ++changes; };
    p.USB.Melody->SetItemIndex(6);
    p.USB.Melody->OnChange(p.USB.Melody); // as the user's choice fires it
    EXPECT_EQ(phone->Played, std::vector<int>{6});
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(p.USBOption->GetIsOptionChanged());
    EXPECT_TRUE(p.USBOption->MelodyStopTimer()->Enabled());
    EXPECT_EQ(p.USBOption->MelodyStopTimer()->Interval(), 2000u);
    p.USBOption->MelodyStopTimer()->SetInterval(10);
    p.USBOption->MelodyStopTimer()->SetEnabled(true);
    // When the stop timer fires, the handset returns to melody 3, the one it had at load. The size
    // check below shows that going back does not count as another play.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return phone->Melody == 3; }));
    EXPECT_EQ(phone->Played.size(), 1u);

    // Applying hands mode and melody to the handset, which writes its own settings.
    p.USB.Mode->SetItemIndex(2);
    p.USB.Melody->SetItemIndex(6);
    QString error;
    ASSERT_TRUE(Options->ApplyAllStoreToIni(error));
    EXPECT_EQ(phone->Channel, 2);
    EXPECT_EQ(phone->Melody, 6);
    EXPECT_EQ(phone->WrittenTo, QStringList{Ini});
    // Once the handset holds the chosen values there is nothing left to apply.
    EXPECT_FALSE(p.USBOption->GetIsOptionChanged());
}

} // namespace

namespace {

TEST_F(VoiceOptionsTest, SoundFileButtonsChooseAndPlayTheFile)
{
    auto form = std::make_unique<TForm>();
    auto *row = new TSoundFileRow(Options.get());
    row->SetParent(form.get());
    // Ties the profile key to the row's file name label. Nothing is stored under the key, so the
    // load puts the default "/default.wav" there, and the chooser is expected to start from it.
    auto *option = new TOption(Options.get(), QStringLiteral("Options"), QStringLiteral("SoundMsgRcvFileName"),
                               QStringLiteral("/default.wav"), row->pFileName);
    Options->LoadAllFromIni();
    int changes = 0;
    Options->OnOptionChanged = [&](TComponent *) { ++changes; };
    const QString chosen = kyttest::SourcePath(QStringLiteral("resources/Sounds/busy.wav"));
    QString startedAt;
    // Stands in for the file dialog: it notes the current name it was given and returns the choice
    // through the reference.
    row->OnChooseFile = [&](TComponent *, const QString &aCurrent, QString &aChoice) {
        startedAt = aCurrent;
        aChoice = chosen;
    };
    Click(row->bOpen);
    EXPECT_EQ(startedAt, QStringLiteral("/default.wav"));
    EXPECT_EQ(row->pFileName->Caption(), chosen);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(option->IsOptionChanged());

    // Play first stops whatever is sounding, then starts the chosen file, so one click gives one
    // stop and one play.
    Click(row->bPlay);
    EXPECT_EQ(Devices->Stops, 1);
    ASSERT_EQ(Devices->PlayedFiles.size(), 1u);
    EXPECT_EQ(Devices->PlayedFiles[0].first, chosen);

    // For a file that does not exist the stop still happens (2), but nothing new is played (still
    // 1).
    row->pFileName->SetCaption(Dir.filePath(QStringLiteral("gone.wav")));
    Click(row->bPlay);
    EXPECT_EQ(Devices->Stops, 2);
    EXPECT_EQ(Devices->PlayedFiles.size(), 1u);
}

} // namespace

namespace {

TEST_F(VoiceOptionsTest, OpeningADeviceListSelectsTheShownDevice)
{
    TVoicePage &p = Page();
    struct TCase
    {
        QString Shown;
        int Selected;
    };
    for (const TCase &c : {TCase{"Mic B", 2}, TCase{"Mic A", 1}, TCase{"Not a device", 0}}) {
        // The selection is cleared and only the text is set, so it must be the opening of the list
        // that finds the index. Text matching no device falls back to 0, the default device.
        p.cbInDevice->SetItemIndex(-1);
        p.cbInDevice->SetText(c.Shown);
        p.cbInDevice->SetDroppedDown(true);
        EXPECT_EQ(p.cbInDevice->ItemIndex(), c.Selected) << c.Shown.toStdString();
        p.cbInDevice->SetDroppedDown(false);
    }
}

} // namespace

namespace {

// The program's phone player answers the ring test when the shell's links have one.
class TTestSoundLinks : public TShellWindowLinks
{
public:
    // Returning true reports the sound as played, so the page must not also send it to the audio
    // devices; the test below checks that their list stays empty.
    bool PlayTestSound(const QString &aFileName, const QString &aDevice) override
    {
        Played.emplace_back(aFileName, aDevice);
        return true;
    }
    std::vector<std::pair<QString, QString>> Played;
    // The rest of its features: not watched here.
    void CloseParamsForm() override {}
    void ShowParamsForm(Integer, Integer) override {}
    void ShowAboutForm() override {}
    void SetLogFormScaling(bool) override {}
    void ShowLogForm() override {}
};

TEST_F(VoiceOptionsTest, RingTestGoesThroughThePhonesPlayerWhenThereIsOne)
{
    kyttest::TScopedServices<TShellServices> shell;
    auto links = std::make_unique<TTestSoundLinks>();
    TTestSoundLinks *l = links.get();
    // The links take ownership, and l is kept only to read what was played. They are installed
    // before the click that should reach them.
    TShellServices::Current()->Links = MakeShellLinks(std::move(links));
    TVoicePage &p = Page();
    QDir().mkpath(p.SoundsFolder);
    ASSERT_TRUE(QFile::copy(kyttest::SourcePath(QStringLiteral("resources/Sounds/ringin.wav")),
                            QDir(p.SoundsFolder).filePath(QStringLiteral("ringin.wav"))));
    p.cbRingDevice->SetItemIndex(2);
    Click(p.bTestRing);
    ASSERT_EQ(l->Played.size(), 1u);
    EXPECT_TRUE(l->Played[0].first.endsWith(QStringLiteral("ringin.wav")));
    EXPECT_EQ(l->Played[0].second, QStringLiteral("Headset"));
    EXPECT_TRUE(Devices->PlayedFiles.empty());
}

} // namespace
