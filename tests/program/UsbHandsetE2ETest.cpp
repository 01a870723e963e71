// The USB handset of the signed-in program: where the organisation allows the phone, the
// phone's device hub finds the handset (a simulated vendor library in the program folder's
// place), the settings window's handset page names it, and the user's "Подключать
// USB-телефон" switched off lets it go.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/FSAltComboBox.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Tree/VirtualTrees.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/FormKYTParams.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/Shell/VoiceOptions.h"
#include "ZUD/Shell/VoiceVolume.h"
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "ZUD/Telephony/Data/TelephonyBySkypeMate.h"
#include "ZUD/Telephony/Data/TelephonyEvents.h"
#include "ZUD/Telephony/Data/VolumeManager.h"
#include "platform/AudioDevices.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WinControl.h"
#include "tests/program/ProgramServerData.h"
#include "tests/support/TestUtil.h"

#include "TestCatalogStore.h"
#include "TestServer.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

TMenuItem *FindMenuItemNamed(TMenuItem *aItems, const QString &aName)
{
    for (Integer i = 0; i < aItems->Count(); ++i) {
        TMenuItem *item = aItems->Items(i);
        if (item->Name == aName)
            return item;
        if (TMenuItem *inner = FindMenuItemNamed(item, aName))
            return inner;
    }
    return nullptr;
}

void ClickControl(TControl *aControl, QPoint aAt = QPoint(5, 5))
{
    auto *w = dynamic_cast<TWinControl *>(aControl);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->Widget(), Qt::LeftButton, Qt::NoModifier, aAt);
}

TEST(UsbHandsetE2E, TheHandsetConnectsWhileAllowedAndGoesWhenSwitchedOff)
{
    // The simulated library plays a connected handset of model 2800.
    void *stub = dlopen(KYT_YLUSBTEL_STUB_DIR "/libYLUSBTEL.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(stub, nullptr) << dlerror();
    auto reset = reinterpret_cast<void (*)(uint32_t, int16_t, int)>(dlsym(stub, "YLStub_Reset"));
    ASSERT_NE(reset, nullptr);
    reset(2800, 1, 0);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.path() + QLatin1Char('/');
    kyttest::TKytTestServer server;
    ASSERT_TRUE(programtest::StartServerForData(server, data, {1001u}));
    ASSERT_TRUE(programtest::AllowPhoneInCatalog(server));
    SetCommandLineParams({QStringLiteral("-DBPATH=") + data});
    {
        auto program = std::make_unique<TKYTApplication>();
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, data + QStringLiteral("kyt-center.ini"));
        TKYTForm *main = program->CreateMainForm();
        ASSERT_NE(main, nullptr);
        auto devices = std::make_unique<TFakeAudioDevices>();
        devices->Inputs = {QStringLiteral("Mic")};
        devices->Outputs = {QStringLiteral("Speaker")};
        // The speaker's volume: the device at 40000, the program's sound at full and muted.
        auto mixer = std::make_shared<TFakeAudioMixer>();
        mixer->Volume[0] = 40000;
        mixer->Volume[1] = 65535;
        mixer->Mute[1] = true;
        devices->Mixers = {mixer};
        TAudioServices::Required().Devices = std::move(devices);
        ShowLoginOrAutoLogin(main->Registration());
        ASSERT_TRUE(kyttest::WaitUntil([&] { return IsOnline() && !server.SessionsOf(1001, true).empty(); }, 30000));
        // The phone comes with the signed-in user; the program's handset is its hub's USB handset.
        TSipPhoneCtrl *phone = SipPhoneCtrl();
        ASSERT_NE(phone, nullptr);
        ASSERT_NE(dynamic_cast<TSkypeMateUSBHandset *>(TAudioServices::Required().Handset.get()), nullptr);
        auto *driver = dynamic_cast<TBaseTelephonyBySkypeMate *>(phone->Hub().UsbDriver());
        ASSERT_NE(driver, nullptr);
        driver->LibFolder = QStringLiteral(KYT_YLUSBTEL_STUB_DIR);
        // The permission comes with the catalogue after the first session's objects: one
        // reconnect makes the phone (and its device hub) active.
        ASSERT_TRUE(kyttest::WaitUntil([phone] { return phone->AllowedPhone(); }, 30000));
        if (!phone->Hub().Active()) {
            TContactList *list = program->Links().ContactList();
            list->SetOnLine(usOffline, true);
            ASSERT_TRUE(kyttest::WaitUntil([] { return !GetIsClientOnline(); }, 30000));
            list->SetOnLine(usOnline, true);
            ASSERT_TRUE(kyttest::WaitUntil([] { return GetIsClientOnline(); }, 30000));
        }
        ASSERT_TRUE(kyttest::WaitUntil([phone] { return phone->Hub().Active(); }, 30000));
        ASSERT_TRUE(phone->ApplyUsbPhone());
        // The device search finds it.
        ASSERT_TRUE(kyttest::WaitUntil([] { return ActiveUSBHandset() != nullptr; }, 20000));
        EXPECT_EQ(ActiveUSBHandset()->DeviceName(), QStringLiteral("USB W1D"));
        EXPECT_EQ(phone->Hub().ActivePhone(), driver);

        // The settings window: the handset page names it; switching it off lets it go.
        auto *contacts = dynamic_cast<TFormContact *>(program->Links().FormContactForm());
        ASSERT_NE(contacts, nullptr);
        TExPopupMenu *menu = contacts->PopupMenuDarvo;
        menu->PopupComponent = nullptr;
        menu->Popup(100, 100);
        TMenuItem *item = FindMenuItemNamed(menu->Items(), QStringLiteral("miDarvoProgramParams"));
        menu->CloseMenu();
        ASSERT_NE(item, nullptr);
        item->Click();
        TFormKYTParams *form = FindParamsForm();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return form->Visible(); }));
        ASSERT_TRUE(form->PageCaptions().contains(QStringLiteral("USB Гарнитура")));
        const TRect node = form->PageNodeRect(QStringLiteral("Голосовая связь"));
        ASSERT_FALSE(node.IsEmpty());
        ClickControl(form->Tree(), QPoint(node.Left + 30, (node.Top + node.Bottom) / 2));
        ASSERT_NE(form->VoicePage(), nullptr);
        EXPECT_EQ(form->VoicePage()->USB.Caption->Caption(), QStringLiteral("Подключено устройство USB W1D"));
        // The voice page shows the phone's volume as its volume control reads the speaker's mixer,
        // and a change there goes to the mixer through the phone.
        TVolumeManager *volume = phone->Hub().VolumControl();
        ASSERT_NE(volume, nullptr);
        ASSERT_TRUE(volume->Enabled());
        TVoiceVolumeBlock *block = form->VolumeBlock();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->MainValue->Caption(), QStringLiteral("%1 %").arg(VolumePercent(volume->MainPosition())));
        EXPECT_EQ(block->MainValue->Caption(), QStringLiteral("61 %"));
        EXPECT_EQ(block->WaveValue->Caption(), QStringLiteral("100 %"));
        EXPECT_TRUE(block->WaveMute->Checked());
        ClickControl(block->WaveMute);
        EXPECT_FALSE(mixer->Mute[1]);
        EXPECT_FALSE(volume->WaveMute());
        ClickControl(block->MainBar, QPoint(block->MainBar->Width() / 2, block->MainBar->Height() / 2));
        EXPECT_EQ(mixer->Volume[0], VolumePosition(block->MainBar->Position()));
        EXPECT_EQ(volume->MainPosition(), mixer->Volume[0]);
        // The phone's own reading of the output (main × wave) follows.
        EXPECT_EQ(phone->Hub().VolumeOut(), block->MainBar->Position());
        // The ringing device chosen by the keys reaches the phone's device hub with OK.
        TFSAltComboBox *ring = form->VoicePage()->cbRingDevice;
        const auto shown = [ring] { return ring->ItemIndex() < 0 ? QString() : ring->Items().Strings(ring->ItemIndex()); };
        ring->SetFocus();
        for (int i = 0; i < 4 && shown() != QStringLiteral("Speaker"); ++i)
            QTest::keyClick(ring->Widget(), Qt::Key_Down);
        ASSERT_EQ(shown(), QStringLiteral("Speaker"));
        auto *apply = dynamic_cast<TCheckBox *>(form->ControlOf(QStringLiteral("chApplyUsbPhone")));
        ASSERT_NE(apply, nullptr);
        ASSERT_TRUE(apply->Checked());
        apply->SetChecked(false);
        ClickControl(form->BtnOK());
        ASSERT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));
        EXPECT_FALSE(phone->ApplyUsbPhone());
        EXPECT_EQ(phone->Hub().DeviceRingName(), QStringLiteral("Speaker"));
        ASSERT_TRUE(kyttest::WaitUntil([] { return ActiveUSBHandset() == nullptr; }, 20000));
        EXPECT_EQ(phone->Hub().ActivePhone(), nullptr);
    }
    SetCommandLineParams(QStringList());
    server.Stop();
    dlclose(stub);
}

} // namespace
