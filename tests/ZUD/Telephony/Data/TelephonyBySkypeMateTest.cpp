// The USB handset driver against a simulated vendor library (built beside the tests, loaded
// by absolute path): the model table, the version check, connecting through the device
// search, channel requests, the hang-up filter, digits, the landline channel, the settings
// file, the digit buffer handed over from another thread, and the driver timers on the
// virtual clock.
#include "ZUD/Telephony/Data/TelephonyBySkypeMate.h"

#include "SDK/Log.h"
#include "platform/AudioDevices.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/TestUtil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <thread>

namespace {

// The simulated library's test controls.
struct TStub
{
    // Opening a file that is already loaded gives the same copy of the library, so these controls
    // act on the very one the driver uses when its folder is the same. The checks are EXPECT
    // because ASSERT cannot be used in a constructor.
    explicit TStub(const char *aFolder)
    {
        const QByteArray path = QByteArray(aFolder) + "/libYLUSBTEL.so";
        Handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(Handle, nullptr) << dlerror();
        Reset = Sym<void (*)(uint32_t, int16_t, int)>("YLStub_Reset");
        Fail = Sym<void (*)(uint32_t)>("YLStub_Fail");
        Fire = Sym<void (*)(int32_t, intptr_t)>("YLStub_Fire");
        FireKeyBuf = Sym<void (*)(const uint16_t *, int)>("YLStub_FireKeyBuf");
        Count = Sym<int (*)()>("YLStub_Count");
        Code = Sym<uint32_t (*)(int)>("YLStub_Code");
        Param = Sym<intptr_t (*)(int)>("YLStub_Param");
        Text = Sym<const uint16_t *(*)()>("YLStub_Text");
    }
    // Gives back only this object's reference to the library.
    ~TStub()
    {
        if (Handle)
            dlclose(Handle);
    }
    // A missing control is reported by its name and left null, so the failure names the symbol
    // before a test calls through it.
    template <class F> F Sym(const char *aName)
    {
        F f = Handle ? reinterpret_cast<F>(dlsym(Handle, aName)) : nullptr;
        EXPECT_NE(f, nullptr) << aName;
        return f;
    }
    // The requests sent since aFrom: "code" or "code:param1" for those in aWithParam.
    QStringList Requests(int aFrom = 0) const
    {
        QStringList out;
        for (int i = aFrom; i < Count(); ++i) {
            const uint32_t c = Code(i);
            // A code outside this list is written without its parameter, so a test that compares
            // "4097" says nothing about the value sent with it.
            if (c == 8218 || c == 8220 || c == 8201 || c == 8199 || c == 8224 || c == 8225)
                out << QStringLiteral("%1:%2").arg(c).arg(Param(i));
            else
                out << QString::number(c);
        }
        return out;
    }

    void *Handle = nullptr;
    void (*Reset)(uint32_t, int16_t, int) = nullptr;
    void (*Fail)(uint32_t) = nullptr;
    void (*Fire)(int32_t, intptr_t) = nullptr;
    void (*FireKeyBuf)(const uint16_t *, int) = nullptr;
    int (*Count)() = nullptr;
    uint32_t (*Code)(int) = nullptr;
    intptr_t (*Param)(int) = nullptr;
    const uint16_t *(*Text)() = nullptr;
};

// Every test builds on the same set: fake sound devices, a virtual clock, an open main log and one
// TTelephonyEvents whose keys and state changes are recorded. Connect takes the driver through the
// real search, and Fire plays a report of the handset.
class TelephonyBySkypeMateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto devices = std::make_unique<TFakeAudioDevices>();
        devices->Outputs = {QStringLiteral("Speakers")};
        devices->Inputs = {QStringLiteral("Mic")};
        devices->Mixers = {std::make_shared<TFakeAudioMixer>()};
        Set.Devices = std::move(devices);
        // The virtual clock is switched on before Events exists and off only after it is gone, so
        // its timers are not split between two clocks.
        SetVirtualTimers(true);
        QString error;
        // This takes a reference to the main log that TearDown gives back.
        ASSERT_TRUE(AcquireMainLog()->Open(Dir.filePath(QStringLiteral("main.log")), error, -1)) << error.toStdString();
        Events = std::make_unique<TTelephonyEvents>();
        Events->SetIniFileName(Dir.filePath(QStringLiteral("config.ini")));
        Events->OnKeyPressedEvent = [this](TTelephonyEvents *, TSysPhoneKeys aKey) { Keys.push_back(aKey); };
        Events->OnPhoneStateChanged = [this](TTelephonyEvents *) { ++StateEvents; };
    }
    void TearDown() override
    {
        // Events goes first, while the log and the virtual clock are still there for whatever it
        // does on its way out.
        Events.reset();
        ReleaseMainLog();
        SetVirtualTimers(false);
    }
    // The handset of aVersion on aChannel, connected by the device search.
    TBaseTelephonyBySkypeMate *Connect(uint32_t aVersion, int16_t aChannel, const char *aFolder = KYT_YLUSBTEL_STUB_DIR)
    {
        // Reset also empties the list of recorded requests, so after Connect the list starts with
        // the first request of this connection. An index saved before it is no longer valid.
        Stub.Reset(aVersion, aChannel, 0);
        auto *driver = dynamic_cast<TBaseTelephonyBySkypeMate *>(Events->UsbDriver());
        EXPECT_NE(driver, nullptr);
        // The tests check the pointer together with Connected(), so null here ends them with a
        // plain failure.
        if (!driver)
            return nullptr;
        // The folder has to be set before the search starts, since the search is what loads the
        // library. The first search tick comes after 7000 ms.
        driver->LibFolder = QString::fromUtf8(aFolder);
        Events->SetActive(true);
        AdvanceVirtualTimers(7000);
        return driver;
    }
    // The report may only be queued by the driver, so it is followed by a pump. After Fire a test
    // can look at the result directly.
    void Fire(int32_t aMsg, intptr_t aValue = 0)
    {
        Stub.Fire(aMsg, aValue);
        Pump();
    }
    static void Pump()
    {
        // Calls handed to the main thread are run first, then the events posted to Qt objects,
        // including those that the calls have just posted.
        CheckSynchronize();
        QCoreApplication::sendPostedEvents();
    }
    QString Logged()
    {
        // Without the flush the last lines could still be missing from the file.
        AcquireMainLog()->Flush();
        ReleaseMainLog(); // the reference Flush's AcquireMainLog took
        return kyttest::ReadUtf16(Dir.filePath(QStringLiteral("main.log")));
    }

    // The folder is declared first and so removed last. The stub keeps its own handle on the
    // library, so the recorded requests can still be read after the driver has disconnected.
    QTemporaryDir Dir;
    TAudioServices Set;
    TStub Stub{KYT_YLUSBTEL_STUB_DIR};
    std::unique_ptr<TTelephonyEvents> Events;
    std::vector<TSysPhoneKeys> Keys;
    int StateEvents = 0;
};

TEST(SkypeMateModelTest, VersionGivesModelAndAbilities)
{
    struct TRow
    {
        quint32 Version;
        const char *Model, *Name;
        bool Speaker, CallButton, Dual, BFamily;
        TSkypeMateChannelKind Channel;
    };
    // The versions are not plain ranges: 1312 and 1400 are both a B2K while 1350 between them is a
    // B3K. The model name and the device name differ in one row only, "USB T4K" and "USB-T4K".
    // Versions 0 and 9999 belong to no model and get the bare "USB" with no abilities.
    const TRow rows[] = {
        {300, "USB P1K", "USB P1K", false, true, false, false, sckNone},
        {440, "USB M2K", "USB M2K", false, false, false, false, sckNone},
        {450, "USB P9R", "USB P9R", false, true, false, false, sckNone},
        {600, "USB P4K", "USB P4K", true, false, false, false, sckNone},
        {1290, "USB B1K", "USB B1K", false, false, false, true, sckB1K},
        {1312, "USB B2K", "USB B2K", false, false, false, true, sckB2K},
        {1400, "USB B2K", "USB B2K", false, false, false, true, sckB2K},
        {1350, "USB B3K", "USB B3K", false, false, false, true, sckB3K},
        {2700, "USB P8D", "USB P8D", false, true, false, false, sckNone},
        {2740, "USB W1D", "USB W1D", true, true, false, false, sckNone},
        {2800, "USB W1D", "USB W1D", true, true, true, false, sckNone},
        {4620, "USB T4K", "USB-T4K", false, false, true, false, sckNone},
        {4100, "USB P1KH", "USB P1KH", false, false, false, false, sckNone},
        {0, "USB", "USB", false, false, false, false, sckNone},
        {9999, "USB", "USB", false, false, false, false, sckNone},
    };
    for (const TRow &r : rows) {
        // Adds the version to a failure message, as the checks below are the same for each row.
        SCOPED_TRACE(r.Version);
        const TSkypeMateModel m = SkypeMateModel(r.Version);
        EXPECT_EQ(m.ModelName, QString::fromLatin1(r.Model));
        EXPECT_EQ(m.DeviceName, QString::fromLatin1(r.Name));
        EXPECT_EQ(m.HasSpeaker, r.Speaker);
        EXPECT_EQ(m.HasCallButton, r.CallButton);
        EXPECT_EQ(m.IsDualPhones, r.Dual);
        EXPECT_EQ(m.BFamily, r.BFamily);
        EXPECT_EQ(m.Channel, r.Channel);
    }
    EXPECT_EQ(SkypeMateChannelName(2), QStringLiteral("USB_ONLY"));
    // A channel without a name keeps its number in the text, so a log still shows what arrived.
    EXPECT_EQ(SkypeMateChannelName(7), QStringLiteral("UNKNOWN=7"));
}

// An X in either case accepts whatever stands in its place, and the other parts are compared as
// numbers. "2.0" passes because the parts it lacks fall on X, and the fifth part of "2.0.1.1.9"
// has nothing to be compared with.
TEST(SkypeMateModelTest, VersionPattern)
{
    const QString pattern = QStringLiteral("2.0.X.X");
    EXPECT_TRUE(SkypeMateVersionMatches(QStringLiteral("2.0.3.1"), pattern));
    EXPECT_TRUE(SkypeMateVersionMatches(QStringLiteral("2.0.0.77"), QStringLiteral("2.0.x.X")));
    EXPECT_TRUE(SkypeMateVersionMatches(QStringLiteral("2.0"), pattern));
    EXPECT_TRUE(SkypeMateVersionMatches(QStringLiteral("2.0.1.1.9"), pattern));
    EXPECT_FALSE(SkypeMateVersionMatches(QStringLiteral("2.1.3.1"), pattern));
    EXPECT_FALSE(SkypeMateVersionMatches(QStringLiteral("3.1.0.0"), pattern));
    EXPECT_TRUE(SkypeMateVersionMatches(QStringLiteral("2.a.1.1"), pattern)); // not a number: 0
}

TEST_F(TelephonyBySkypeMateTest, ConnectsThroughTheDeviceSearch)
{
    TBaseTelephonyBySkypeMate *driver = Connect(2800, 1);
    ASSERT_TRUE(driver && driver->Connected());
    EXPECT_EQ(Events->ActivePhone(), driver);
    EXPECT_EQ(driver->DeviceName, QStringLiteral("USB W1D"));
    EXPECT_TRUE(driver->PhoneHasSpeaker());
    EXPECT_TRUE(driver->PhoneHasCallButton());
    EXPECT_TRUE(driver->IsDualPhones());
    // The library's name is cut at the 32 characters asked for.
    EXPECT_EQ(driver->DeviceInName(), QStringLiteral("Stub handset microphone, long na"));
    EXPECT_EQ(driver->DeviceOutName(), QStringLiteral("Stub handset speaker"));
    EXPECT_EQ(Events->DeviceOutName(), QStringLiteral("Stub handset speaker"));
    // Only the first four requests are compared, because their order belongs to the connecting
    // itself and what follows depends on the model and the settings.
    EXPECT_EQ(Stub.Requests().mid(0, 4), (QStringList{"0", "8193", "8196", "8195"}));
    EXPECT_EQ(driver->CurrentChannel(), -1); // no channel requests for this model
    Events->SetPhoneState(tsCallEnd);
    // The stub keeps the text as UTF-16 in 16-bit units. It is read up to the terminating zero.
    std::u16string shown(reinterpret_cast<const char16_t *>(Stub.Text()));
    EXPECT_EQ(shown, u"CALL END");
    // Off: the next search tick disconnects with the close request.
    Events->SetActive(false);
    // Switching off does not cut the connection by itself. It sets the search interval to 8000 ms,
    // and the tick at its end disconnects.
    AdvanceVirtualTimers(8000);
    EXPECT_FALSE(driver->Connected());
    EXPECT_EQ(Stub.Requests().last(), QStringLiteral("65535"));
}

TEST_F(TelephonyBySkypeMateTest, WithoutTheLibraryOrWithAnotherVersionNeverConnects)
{
    QTemporaryDir empty;
    // This test calls TryToConnect itself and leaves Events inactive, so the search does not add
    // attempts of its own to the log.
    auto *driver = dynamic_cast<TBaseTelephonyBySkypeMate *>(Events->UsbDriver());
    ASSERT_NE(driver, nullptr);
    driver->LibFolder = empty.path();
    // With an empty folder there is no library to ask for a version, so this attempt adds none of
    // the lines counted below.
    EXPECT_FALSE(driver->TryToConnect());
    driver->LibFolder = QStringLiteral(KYT_YLUSBTEL_OLD_STUB_DIR);
    EXPECT_FALSE(driver->TryToConnect());
    // The second attempt with the same folder shows that a refusal is not remembered: the version
    // is read and logged again.
    EXPECT_FALSE(driver->TryToConnect());
    EXPECT_FALSE(driver->Connected());
    const QString log = Logged();
    // Three attempts give two lines, one for each with the library of version 3.1.0.0. That
    // version fails the 2.0.X.X pattern at its first part.
    EXPECT_EQ(log.count(QStringLiteral("usb USBPhone DLLVERSION NOT SUPORTED libYLUSBTEL.so 3.1.0.0")), 2);
    EXPECT_FALSE(log.contains(QStringLiteral("LOADDLL")));
}

TEST_F(TelephonyBySkypeMateTest, B2KDefaultChannelFromUsbOnlyToUsb)
{
    TBaseTelephonyBySkypeMate *driver = Connect(1312, 1);
    ASSERT_TRUE(driver && driver->Connected());
    EXPECT_EQ(driver->CurrentChannel(), 1);
    // Channel 2 is USB_ONLY. The driver starts from another default, so it is put there first, and
    // the requests are counted only from the step that follows.
    driver->SetDefaultChannel(2);
    EXPECT_EQ(driver->DefaultChannel(), 2);
    const int from = Stub.Count();
    driver->SetDefaultChannel(1);
    // Leaving USB_ONLY for channel 1 takes two requests, and their order is part of the check.
    EXPECT_EQ(Stub.Requests(from), (QStringList{"8218:0", "8220:1"}));
    EXPECT_EQ(driver->DefaultChannel(), 1);
    // The current channel changes only when the handset confirms.
    EXPECT_EQ(driver->CurrentChannel(), 1);
    Fire(15);
    EXPECT_EQ(driver->CurrentChannel(), 0);
    // A model outside the B family gets no channel requests.
    Events.reset();
    // The first driver went with the old Events, so `driver` must not be used below this line. The
    // new Events has no handlers and no settings file, which this part does not need.
    Events = std::make_unique<TTelephonyEvents>();
    TBaseTelephonyBySkypeMate *p1k = Connect(300, 1);
    ASSERT_TRUE(p1k && p1k->Connected());
    const int before = Stub.Count();
    p1k->SetDefaultChannel(2);
    // The count is compared instead of the list, so a request of whatever code would fail the
    // check.
    EXPECT_EQ(Stub.Count(), before);
}

TEST_F(TelephonyBySkypeMateTest, HangUpFilterDuringTalk)
{
    TBaseTelephonyBySkypeMate *driver = Connect(1312, 1);
    ASSERT_TRUE(driver && driver->Connected());
    Fire(12); // lifted
    Events->SetPhoneState(tsTalking);
    // Drops whatever the lifting reported, so the list holds only the keys of the filter.
    Keys.clear();
    // Down and up again within 990 ms: a flash, no hang-up.
    Fire(13);
    AdvanceVirtualTimers(989);
    // One millisecond before the limit the driver must still be waiting, because the handset may
    // come up again.
    EXPECT_TRUE(Keys.empty());
    Fire(12);
    EXPECT_EQ(Keys, std::vector<TSysPhoneKeys>{spkOffHookHangUp});
    // The wait was cancelled by the lifting. If it were still running, the hang-up would turn up
    // within these 5000 ms.
    AdvanceVirtualTimers(5000);
    EXPECT_EQ(Keys, std::vector<TSysPhoneKeys>{spkOffHookHangUp});
    // Down for longer: one hang-up 990 ms later.
    Keys.clear();
    Fire(13);
    AdvanceVirtualTimers(989);
    EXPECT_TRUE(Keys.empty());
    AdvanceVirtualTimers(1);
    // At 989 + 1 = 990 ms the handset counts as hung up, and the rest of the test shows that this
    // is reported once and not repeated.
    EXPECT_EQ(Keys, std::vector<TSysPhoneKeys>{spkReject});
    AdvanceVirtualTimers(5000);
    EXPECT_EQ(Keys, std::vector<TSysPhoneKeys>{spkReject});
}

TEST_F(TelephonyBySkypeMateTest, DigitsReturnToReadyAndDialAutomatically)
{
    TBaseTelephonyBySkypeMate *driver = Connect(1312, 1);
    ASSERT_TRUE(driver && driver->Connected());
    Events->SetPhoneState(tsCallEnd);
    ASSERT_EQ(driver->PhoneState(), tsCallEnd);
    // Counted from here so that the list holds only what the digit causes and not the requests of
    // the connecting or of the ended call.
    const int from = Stub.Count();
    Fire(2);
    // A digit after an ended call starts a new number, so the state goes back to ready before the
    // end-of-call time is over.
    EXPECT_EQ(driver->PhoneState(), tsReady);
    EXPECT_EQ(Stub.Requests(from), QStringList{"4097"});
    EXPECT_TRUE(driver->WaitDigetsPress());
    // Handset down: the wait runs out without a dial.
    Keys.clear();
    // The digit started the 3000 ms wait, but a number is dialled only from a lifted handset. Here
    // the time passes without a key.
    AdvanceVirtualTimers(3000);
    EXPECT_TRUE(Keys.empty());
    // Lifted, a digit, 3000 ms: the typed number is dialled.
    Fire(12);
    Fire(2);
    // The wait is counted from the digit, not from the lifting, although both happen at the same
    // virtual moment here: 2999 ms give nothing, one more gives spkAccept.
    AdvanceVirtualTimers(2999);
    EXPECT_TRUE(Keys.empty());
    AdvanceVirtualTimers(1);
    EXPECT_EQ(Keys, std::vector<TSysPhoneKeys>{spkAccept});
    // The log text is Russian and says that the key is pressed automatically. It is compared
    // letter by letter, so this source has to stay in UTF-8.
    EXPECT_TRUE(Logged().contains(QStringLiteral("usb Автоматически нажимаем на клавишу")));
}

TEST_F(TelephonyBySkypeMateTest, KeysAreIgnoredOnTheLandline)
{
    TBaseTelephonyBySkypeMate *driver = Connect(1312, 0);
    ASSERT_TRUE(driver && driver->Connected());
    ASSERT_EQ(driver->CurrentChannel(), 0);
    // On channel 0 the handset talks to the landline, so its keys must not reach the program. The
    // same code 129 gives spk1 after the move to USB.
    Fire(11, 129);
    Fire(11, 153);
    EXPECT_TRUE(Keys.empty());
    Fire(14); // the handset moved to USB
    Fire(11, 129);
    // The bit above the low byte does not change the key: 0x100 | 140 is 396 and still gives
    // spkPound.
    Fire(11, 0x100 | 140);
    Fire(11, 99); // no name: log only
    EXPECT_EQ(Keys, (std::vector<TSysPhoneKeys>{spk1, spkPound}));
    const QString log = Logged();
    // The numbers in brackets are the message and its parameter as they came in.
    EXPECT_TRUE(log.contains(QStringLiteral("usb PSTN YL_CALLBACK_GEN_INUSB (14,0)")));
    EXPECT_TRUE(log.contains(QStringLiteral("usb YL_CALLBACK_GEN_KEYDOWN KEY_1")));
    EXPECT_TRUE(log.contains(QStringLiteral("usb YL_CALLBACK_GEN_KEYDOWN UNKNOWNKEY=99")));
}

TEST_F(TelephonyBySkypeMateTest, SettingsFileValuesAreChecked)
{
    struct TRow
    {
        uint32_t Version;
        const char *Section;
        const char *Lines;
        QStringList Expected;
    };
    // In the first row channel 3 is not accepted, the melody is not for this family, and a volume
    // of 5 is raised to 10. In the second, 150 is lowered to 100. Melody 10 and volume -1 send
    // nothing, and the P1K ignores the channel. The 8201 rows expect 0 for melodies 4 and 2 alike,
    // so they show that the request is sent and not which melody it carries.
    const TRow rows[] = {
        {1312, "USB B2K", "defchannel=3\nmelodyid=4\nvolumeout=5\n", {"8199:10"}},
        {1312, "USB B2K", "defchannel=2\nvolumeout=150\n", {"8220:2", "8199:100"}},
        {300, "USB P1K", "melodyid=10\ndefchannel=1\n", {}},
        {300, "USB P1K", "melodyid=4\n", {"8201:0"}},
        {4620, "USB T4K", "volumeout=-1\nmelodyid=2\n", {"8201:0"}},
    };
    for (const TRow &r : rows) {
        SCOPED_TRACE(r.Lines);
        Events.reset();
        QFile ini(Dir.filePath(QStringLiteral("config.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QByteArray("[") + r.Section + "]\n" + r.Lines);
        ini.close();
        // Each row needs a new Events, because its driver has to connect with the file just
        // written.
        Events = std::make_unique<TTelephonyEvents>();
        Events->SetIniFileName(ini.fileName());
        TBaseTelephonyBySkypeMate *driver = Connect(r.Version, 1);
        ASSERT_TRUE(driver && driver->Connected());
        // The section of the settings file is the model name and not the device name, which
        // matters for the T4K row.
        EXPECT_EQ(driver->ModelName(), QString::fromLatin1(r.Section));
        QStringList sent;
        // Keeps only the four codes that settings can cause, in the order they were sent. The
        // requests of the connecting itself are left out, so the table need not list them.
        for (const QString &req : Stub.Requests())
            for (const char *code : {"8199:", "8201:", "8218:", "8220:"})
                if (req.startsWith(QLatin1String(code)))
                    sent << req;
        EXPECT_EQ(sent, r.Expected);
    }
}

TEST_F(TelephonyBySkypeMateTest, DigitBufferIsCopiedBeforeTheHandOver)
{
    TBaseTelephonyBySkypeMate *driver = Connect(1312, 1);
    ASSERT_TRUE(driver && driver->Connected());
    int changes = 0;
    Events->OnLCDTextChanged = [&](TTelephonyEvents *) { ++changes; };
    // From the library's own thread; the stub spoils its buffer right after the call.
    const std::u16string digits = u"8495123";
    // `digits` may be used from the other thread because it is not touched again before the join.
    std::thread device([&] { Stub.FireKeyBuf(reinterpret_cast<const uint16_t *>(digits.data()), static_cast<int>(digits.size())); });
    device.join();
    // The callback has returned and the buffer is already spoiled, yet nothing has been announced:
    // the main thread has not pumped so far. The right text below can therefore come only from a
    // copy made during the call.
    EXPECT_EQ(changes, 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] {
        Pump();
        return changes > 0;
    }));
    EXPECT_EQ(driver->LCDText(), QStringLiteral("8495123"));
    EXPECT_EQ(Events->LCDText(), QStringLiteral("8495123"));
    // A buffer longer than the limit is cut.
    const std::u16string longer(100, u'7');
    // This call comes from the main thread. The 100 digits must stay more than kMaxKeyBuf, or the
    // check would no longer show a cut.
    Stub.FireKeyBuf(reinterpret_cast<const uint16_t *>(longer.data()), static_cast<int>(longer.size()));
    Pump();
    EXPECT_EQ(driver->LCDText(), QString(TBaseTelephonyBySkypeMate::kMaxKeyBuf, QLatin1Char('7')));
}

TEST_F(TelephonyBySkypeMateTest, DriverTimers)
{
    TBaseTelephonyBySkypeMate *driver = Connect(1312, 1);
    ASSERT_TRUE(driver && driver->Connected());
    // 10002: the landline rings (6000 ms), pauses (5000 ms), then counts as silent.
    StateEvents = 0;
    Fire(16);
    EXPECT_TRUE(driver->PSTNRinging());
    EXPECT_EQ(Stub.Requests().last(), QStringLiteral("8218:0")); // idle on USB: the ring goes to the handset
    // The pause comes 4000 ms into the ring, before its 6000 ms are over, and starts its own 5000
    // ms. The landline therefore turns silent at 9000 ms and not at 6000.
    AdvanceVirtualTimers(4000);
    Fire(17);
    AdvanceVirtualTimers(4999);
    EXPECT_TRUE(driver->PSTNRinging());
    AdvanceVirtualTimers(1);
    EXPECT_FALSE(driver->PSTNRinging());
    // One announcement covers the whole ring, from its start to the silence.
    EXPECT_EQ(StateEvents, 1);
    EXPECT_FALSE(driver->TimerRunning(10002));
    // 10005: put down idle on USB: ready again after 4000 ms.
    Fire(12);
    Fire(13);
    // Checked as an ASSERT because without the timer the step below would prove nothing.
    ASSERT_TRUE(driver->TimerRunning(10005));
    int from = Stub.Count();
    AdvanceVirtualTimers(4000);
    EXPECT_EQ(Stub.Requests(from), QStringList{"4097"});
    // 10003: put down on the landline: the state is announced after 4500 ms.
    driver->SetDefaultChannel(0);
    // The new default is only a request. This report makes the landline the current channel, and
    // the handset is then lifted and put down there.
    Fire(15);
    Fire(12);
    Fire(13);
    // The count is cleared after the handset reports, so that only the delayed announcement is
    // counted.
    StateEvents = 0;
    ASSERT_TRUE(driver->TimerRunning(10003));
    AdvanceVirtualTimers(4500);
    EXPECT_EQ(StateEvents, 1);
    // 10001 and 10004 are covered by the digit and hang-up cases; every timer stopped itself.
    for (unsigned t = 10001; t <= 10005; ++t)
        EXPECT_FALSE(driver->TimerRunning(t)) << t;
    // The library's error: the device is lost and searched for again.
    Fire(-1);
    // Message -1 drops the connection at once. Events is still active, so it goes back to
    // searching.
    EXPECT_FALSE(driver->Connected());
    EXPECT_EQ(Events->ActivePhone(), nullptr);
    EXPECT_TRUE(Events->SearchTimerRunning());
}

TEST_F(TelephonyBySkypeMateTest, SettingsWindowReachesTheConnectedHandset)
{
    // The handset object works on Events and is stored in the audio services, where
    // ActiveUSBHandset() finds it. With no device connected the function still returns null.
    Set.Handset = std::make_unique<TSkypeMateUSBHandset>(*Events);
    EXPECT_EQ(ActiveUSBHandset(), nullptr);
    TBaseTelephonyBySkypeMate *driver = Connect(1312, 1);
    ASSERT_TRUE(driver && driver->Connected());
    TUSBHandset *handset = ActiveUSBHandset();
    ASSERT_NE(handset, nullptr);
    EXPECT_EQ(handset->DeviceName(), QStringLiteral("USB B2K"));
    EXPECT_EQ(handset->DefaultChannel(), 0); // no settings file: "defchannel" reads as 0
    EXPECT_EQ(handset->GetMelodyIDDev(), -1); // the B family keeps no melody
    handset->SetDefaultChannel(2);
    EXPECT_EQ(driver->DefaultChannel(), 2);
    // A file of its own, so the values read back can come only from WriteToIni.
    const QString file = Dir.filePath(QStringLiteral("profile.ini"));
    handset->WriteToIni(file);
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("USB B2K"), QStringLiteral("defchannel"), -1), 2);
    // No volume was set in this test, so 50 is the value the driver starts with.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("USB B2K"), QStringLiteral("volumeout"), -1), 50);
    // A setting the model lacks is left out of the file and not written as -1.
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("USB B2K"), QStringLiteral("melodyid")));
    Fire(-1);
    EXPECT_EQ(ActiveUSBHandset(), nullptr);
    // The handset object refers to Events and `Set` outlives Events, so it has to be released
    // before TearDown destroys what it refers to.
    Set.Handset.reset();
}

} // namespace
