// The telephony device layer on the virtual clock with the fake sound devices and a
// simulated handset driver: the call state machine as one table, the end-of-call timer, the
// waiting call, tones with and without a handset, the device search, keys, volume and the
// automatic unmute.
#include "ZUD/Telephony/Data/TelephonyEvents.h"

#include "SDK/Log.h"
#include "ZUD/Telephony/Data/VolumeManager.h"
#include "ZUD/Telephony/Data/WaveAudio.h"
#include "platform/Messages.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

// A handset driver whose device a test plugs in, lifts and presses.
class TSimPhone : public TBaseTelephony
{
public:
    using TBaseTelephony::TBaseTelephony;
    // Each attempt is counted, also a failed one, so a test can see how often the search asked. A
    // successful one fills in the names that Events then gives out as its own device names.
    bool TryToConnect() override
    {
        ++Tries;
        if (!Present)
            return false;
        FConnected = true;
        DeviceName = QStringLiteral("Sim phone");
        FDeviceInName = QStringLiteral("Sim in");
        FDeviceOutName = QStringLiteral("Sim out");
        return true;
    }
    // Opening and closing only move the flag, so SpeakerOpened() tells a test what the layer asked
    // for.
    void OpenSpeaker() override { FSpeakerOpened = true; }
    void CloseSpeaker() override { FSpeakerOpened = false; }
    // Records the state that has just been reached, not the old one passed in.
    void DoPhoneStateChanged(TTElephonyState aOldState) override { States.push_back(FPhoneState); }
    // True means lifted, although the base method's name may suggest the opposite.
    void Lift(bool aLifted) { SetHangUp(aLifted); }
    // A key as the device's own thread reports it.
    void KeyFromDeviceThread(TSysPhoneKeys aKey)
    {
        // Only queues the key. The lambda holds the phone's address, so the phone must live until
        // the main thread has run it.
        RunOnMainThread([this, aKey] { DoKeyPressed(aKey); });
    }
    void Lose() { ResetDevice(); }
    // Can be called again on a connected phone to give it other abilities in the middle of a test.
    void Configure(bool aSpeaker, bool aCallButton)
    {
        FPhoneHasSpeaker = aSpeaker;
        FPhoneHasCallButton = aCallButton;
    }

    bool Present = true;
    int Tries = 0;
    std::vector<TTElephonyState> States;
};

class TelephonyEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto devices = std::make_unique<TFakeAudioDevices>();
        // The ownership moves to `Set` below, and this plain pointer is kept so that tests can
        // reach the fake devices and their mixers.
        Devices = devices.get();
        Devices->Outputs = {QStringLiteral("Speakers")};
        Devices->Inputs = {QStringLiteral("Mic")};
        Devices->Mixers = {std::make_shared<TFakeAudioMixer>()};
        Set.Devices = std::move(devices);
        SetVirtualTimers(true);
        Events = std::make_unique<TTelephonyEvents>();
        Events->SetIniFileName(Dir.filePath(QStringLiteral("config.ini")));
        // Stores the state at the moment of each announcement, so the list shows repeated
        // announcements too. The handler belongs to this one object: a test that builds a new
        // Events records nothing here.
        Events->OnPhoneStateChanged = [this](TTelephonyEvents *) { StateEvents.push_back(Events->PhoneState()); };
    }
    void TearDown() override
    {
        // Events goes before the virtual clock is switched off, so its timers end on the clock
        // they were started on.
        Events.reset();
        SetVirtualTimers(false);
    }
    // Adds a driver and lets the search connect it.
    TSimPhone *Attach(bool aSpeaker, bool aCallButton)
    {
        // Events takes over the phone, so the returned pointer is good only while Events lives.
        // The 7000 ms are the first search interval. The phone is returned whether or not it
        // connected, which is why tests compare it with ActivePhone().
        auto phone = std::make_unique<TSimPhone>(Events.get());
        TSimPhone *p = phone.get();
        p->Configure(aSpeaker, aCallButton);
        Events->AddTelephony(std::move(phone));
        Events->SetActive(true);
        AdvanceVirtualTimers(7000);
        return p;
    }
    QString Tone() const
    {
        // Gives the first tone that is on, in this order, or an empty text for silence. If two
        // were on at once, only the first would show.
        const TPlayTelephonyEvents *s = Events->DefPhoneEvents();
        return s->PlayRing() ? "ring" : s->PlayRingBack() ? "ringback" : s->PlayBusy() ? "busy" : "";
    }

    QTemporaryDir Dir;
    TAudioServices Set;
    TFakeAudioDevices *Devices = nullptr;
    std::unique_ptr<TTelephonyEvents> Events;
    std::vector<TTElephonyState> StateEvents;
};

TEST_F(TelephonyEventsTest, StateMachineWithoutHandset)
{
    struct TRow
    {
        TTElephonyState From;
        const char *Event;
        std::function<void(TTelephonyEvents &)> Do;
        TTElephonyState To;
        QString Tone;
        QString Text;
    };
    // These helpers turn a state, a time or a display text into the action of a row. They capture
    // by value, as the rows run after the helpers' arguments are gone.
    const auto state = [](TTElephonyState s) { return [s](TTelephonyEvents &e) { e.SetPhoneState(s); }; };
    const auto wait = [](UINT ms) { return [ms](TTelephonyEvents &) { AdvanceVirtualTimers(ms); }; };
    const auto text = [](const char *t) { return [t](TTelephonyEvents &e) { e.SetLCDText(QString::fromUtf8(t)); }; };
    // The end of a call lasts 3000 ms: after 2999 the state is still tsCallEnd with the busy tone,
    // and after 3000 it is tsReady and silent. A display text ends that time early but leaves a
    // running talk alone, and the text itself stays.
    const std::vector<TRow> rows = {
        {tsReady, "connecting", state(tsConnecting), tsConnecting, "", ""},
        {tsConnecting, "ring-back", state(tsRingBack), tsRingBack, "ringback", ""},
        {tsRingBack, "session", state(tsSessionStarted), tsSessionStarted, "", ""},
        {tsSessionStarted, "talking", state(tsTalking), tsTalking, "", ""},
        {tsTalking, "call end", state(tsCallEnd), tsCallEnd, "busy", ""},
        {tsConnecting, "call failed", state(tsCallFailed), tsCallFailed, "busy", ""},
        {tsReady, "call in", [](TTelephonyEvents &e) { e.CallIn(QStringLiteral("555")); }, tsCallIn, "ring", "555"},
        {tsCallIn, "answered", state(tsTalking), tsTalking, "", ""},
        {tsCallIn, "caller gave up", state(tsCallEnd), tsCallEnd, "busy", ""},
        {tsTalking, "hung up here", state(tsReady), tsReady, "", ""},
        {tsCallEnd, "3000 ms", wait(3000), tsReady, "", ""},
        {tsCallFailed, "3000 ms", wait(3000), tsReady, "", ""},
        {tsCallEnd, "2999 ms", wait(2999), tsCallEnd, "busy", ""},
        {tsCallEnd, "display text", text("7"), tsReady, "", "7"},
        {tsCallFailed, "display text", text("7"), tsReady, "", "7"},
        {tsTalking, "display text", text("7"), tsTalking, "", "7"},
        {tsReady, "3000 ms", wait(3000), tsReady, "", ""},
        {tsTalking, "3000 ms", wait(3000), tsTalking, "", ""},
    };
    for (const TRow &r : rows) {
        // A new object for each row, so no timer, tone or text is carried over from the row
        // before.
        Events = std::make_unique<TTelephonyEvents>();
        // The start state is reached by a normal change, so its tone and its timer are already
        // running when the event comes.
        Events->SetPhoneState(r.From);
        r.Do(*Events);
        const std::string row = PhoneStateName(r.From).toStdString() + " + " + r.Event;
        EXPECT_EQ(PhoneStateName(Events->PhoneState()), PhoneStateName(r.To)) << row;
        EXPECT_EQ(Tone(), r.Tone) << row;
        EXPECT_EQ(Events->LCDText(), r.Text) << row;
    }
    EXPECT_EQ(PhoneStateName(200), QStringLiteral("unknown"));
    // The high bit is ignored when a name is looked up. With it removed, 200 is 72, which is no
    // state either.
    EXPECT_EQ(PhoneStateName(128 + tsTalking), QStringLiteral("tsTalking"));
}

TEST_F(TelephonyEventsTest, TheSameStateTwiceFiresNothing)
{
    QTemporaryDir logDir;
    QString error;
    ASSERT_TRUE(AcquireMainLog()->Open(logDir.filePath(QStringLiteral("main.log")), error, -1)) << error.toStdString();
    Events->SetPhoneState(tsTalking);
    Events->SetPhoneState(tsTalking);
    EXPECT_EQ(StateEvents, (std::vector<TTElephonyState>{tsTalking}));
    // Events is destroyed and the log released before the file is read, so everything logged is in
    // it.
    Events.reset();
    ReleaseMainLog();
    const QString logged = kyttest::ReadUtf16(logDir.filePath(QStringLiteral("main.log")));
    EXPECT_EQ(logged.count(QStringLiteral("TE.SetPhoneState phonestate is the same")), 1);
    // The second call still logs its value before it is found to be the same, hence two lines of
    // this kind and only one of the other.
    EXPECT_EQ(logged.count(QStringLiteral("TE.SetPhoneState new value tsTalking")), 2);
}

TEST_F(TelephonyEventsTest, LiftedHandsetKeepsTheFailedCall)
{
    TSimPhone *phone = Attach(false, false);
    ASSERT_EQ(Events->ActivePhone(), phone);
    phone->Lift(true);
    Events->SetPhoneState(tsCallFailed);
    // Four full periods pass. While the handset is lifted, a failed call is not ended by time.
    AdvanceVirtualTimers(3000 * 4);
    EXPECT_EQ(Events->PhoneState(), tsCallFailed);
    phone->Lift(false);
    // The handset went down after 12000 ms, a whole number of periods, so the full 3000 ms are
    // still to come: nothing after 2999, ready after one more.
    AdvanceVirtualTimers(2999);
    EXPECT_EQ(Events->PhoneState(), tsCallFailed);
    AdvanceVirtualTimers(1);
    EXPECT_EQ(Events->PhoneState(), tsReady);
}

TEST_F(TelephonyEventsTest, WaitingCallBecomesActive)
{
    Events->CallIn(QStringLiteral("101"));
    Events->SetPhoneState(tsTalking);
    // Another call is waiting, so the end of this one must lead to an announcement even if nobody
    // touches the phone.
    Events->SetOtherCallsCount(1);
    Events->SetPhoneState(tsCallEnd);
    StateEvents.clear();
    AdvanceVirtualTimers(3000);
    EXPECT_EQ(StateEvents, (std::vector<TTElephonyState>{tsReady}));
    // The state is already tsReady and is announced again after another 3000 ms. This is the
    // exception to the rule that the same state fires nothing, and it lasts while other calls are
    // waiting.
    AdvanceVirtualTimers(3000);
    EXPECT_EQ(StateEvents, (std::vector<TTElephonyState>{tsReady, tsReady}));
    // The agent takes the waiting call: no more announcements.
    Events->SetOtherCallsCount(0);
    Events->CallIn(QStringLiteral("102"));
    EXPECT_EQ(Events->PhoneState(), tsCallIn);
    AdvanceVirtualTimers(9000);
    // Two announcements of tsReady and the one of tsCallIn. The 9000 ms would have added three
    // more if the repetition had gone on.
    EXPECT_EQ(StateEvents.size(), 3u);
}

TEST_F(TelephonyEventsTest, TonesOnlyWithoutHandset)
{
    // Real sound files are needed here, because the test counts what is playing and not only which
    // tone is chosen.
    Events->DefPhoneEvents()->RingBackFileName = kyttest::SourcePath(QStringLiteral("resources/Sounds/wait.wav"));
    Events->DefPhoneEvents()->BusyFileName = kyttest::SourcePath(QStringLiteral("resources/Sounds/busy.wav"));
    // Keeps a started sound playing until it is stopped, so the counts below do not depend on how
    // long the files are.
    Devices->HoldPlayback = true;
    Events->SetPhoneState(tsRingBack);
    EXPECT_EQ(Events->DefPhoneEvents()->PlayingCount(), 1);
    EXPECT_EQ(Devices->OpenOuts.size(), 1u);
    Events->SetPhoneState(tsCallEnd);
    EXPECT_EQ(Tone(), "busy");
    // Still one and not two: the ring-back is stopped when the busy tone starts.
    EXPECT_EQ(Events->DefPhoneEvents()->PlayingCount(), 1);
    Events->SetPhoneState(tsReady);
    EXPECT_EQ(Events->DefPhoneEvents()->PlayingCount(), 0);

    TSimPhone *phone = Attach(true, true);
    ASSERT_EQ(Events->ActivePhone(), phone);
    EXPECT_EQ(Events->DeviceOutName(), QStringLiteral("Sim out"));
    EXPECT_EQ(Events->DeviceInName(), QStringLiteral("Sim in"));
    Events->SetPhoneState(tsRingBack);
    Events->SetPhoneState(tsCallEnd);
    EXPECT_EQ(Tone(), "");
    EXPECT_EQ(Events->DefPhoneEvents()->PlayingCount(), 0);
    // With a handset connected the states go to its driver, and the computer plays nothing for
    // them.
    EXPECT_EQ(phone->States, (std::vector<TTElephonyState>{tsRingBack, tsCallEnd}));
}

TEST_F(TelephonyEventsTest, DeviceSearchAndLoss)
{
    int changes = 0;
    Events->OnActivePhoneChanged = [&](TTelephonyEvents *) { ++changes; };
    auto first = std::make_unique<TSimPhone>(Events.get());
    TSimPhone *absent = first.get();
    absent->Present = false;
    Events->AddTelephony(std::move(first));
    auto second = std::make_unique<TSimPhone>(Events.get());
    TSimPhone *sim = second.get();
    sim->Present = false;
    Events->AddTelephony(std::move(second));
    // Adding drivers starts nothing. The search begins with SetActive.
    EXPECT_FALSE(Events->SearchTimerRunning());
    Events->SetActive(true);
    EXPECT_EQ(Events->SearchInterval(), 7000u);
    AdvanceVirtualTimers(7000);
    // One tick asks both drivers, and after a tick without success the interval drops from 7000 to
    // 5000 ms.
    EXPECT_EQ(absent->Tries, 1);
    EXPECT_EQ(sim->Tries, 1);
    EXPECT_EQ(Events->SearchInterval(), 5000u);
    sim->Present = true;
    AdvanceVirtualTimers(5000);
    EXPECT_EQ(Events->ActivePhone(), sim);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(Events->SearchTimerRunning());
    EXPECT_EQ(Events->GetUSBDevName(), QStringLiteral("Sim phone"));

    // Losing the device starts the search again.
    sim->Lose();
    // The loss is reported at once, without waiting for a tick, and counts as a second change of
    // the active phone.
    EXPECT_EQ(Events->ActivePhone(), nullptr);
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(Events->SearchTimerRunning());
    AdvanceVirtualTimers(5000);
    EXPECT_EQ(Events->ActivePhone(), sim);

    // Deactivated: the next tick disconnects it.
    Events->SetActive(false);
    // The timer that searched now serves the disconnecting. The phone stays in use for the full
    // 8000 ms.
    EXPECT_EQ(Events->SearchInterval(), 8000u);
    AdvanceVirtualTimers(7999);
    EXPECT_EQ(Events->ActivePhone(), sim);
    AdvanceVirtualTimers(1);
    EXPECT_EQ(Events->ActivePhone(), nullptr);
    EXPECT_FALSE(sim->Connected());
    // The handset's sound device must not stay selected after it is gone.
    EXPECT_EQ(Events->DeviceOutName(), kDefaultWaveDevice);
}

TEST_F(TelephonyEventsTest, KeysHandsetWindowAndSpeaker)
{
    std::vector<TSysPhoneKeys> keys;
    Events->OnKeyPressedEvent = [&](TTelephonyEvents *, TSysPhoneKeys aKey) { keys.push_back(aKey); };
    int shown = 0;
    int closed = 0;
    Events->OnShowHangUpDialog = [&](TTelephonyEvents *) { ++shown; };
    Events->OnCloseHangUpDialog = [&](TTelephonyEvents *) { ++closed; };
    // Without a handset a call can be taken on the computer itself.
    EXPECT_TRUE(Events->CanAcceptCall());
    TSimPhone *phone = Attach(false, false);
    Events->CallIn(QStringLiteral("5"));
    // This handset has neither a speaker nor a call button, so lifting it is the only way to
    // answer. The program asks for that with a window, which closes once the talk begins.
    EXPECT_FALSE(Events->CanAcceptCall());
    EXPECT_TRUE(Events->HangUpDialogShown());
    EXPECT_EQ(shown, 1);
    Events->SetPhoneState(tsTalking);
    EXPECT_FALSE(Events->HangUpDialogShown());
    EXPECT_EQ(closed, 1);
    phone->Lift(true);
    EXPECT_TRUE(Events->CanAcceptCall());
    EXPECT_TRUE(Events->IsAnyLineBusy());

    Events->SetPhoneState(tsCallEnd);
    phone->Lift(false);
    AdvanceVirtualTimers(2000);
    // The key comes 2000 ms after the handset went down and starts the 3000 ms again. The call end
    // therefore still stands at 4000 ms and is over at 5000.
    phone->DoKeyPressed(spkReject);
    AdvanceVirtualTimers(2000);
    EXPECT_EQ(Events->PhoneState(), tsCallEnd);
    AdvanceVirtualTimers(1000);
    EXPECT_EQ(Events->PhoneState(), tsReady);
    phone->DoKeyPressed(spk7);
    // The handler gets the keys in any state: the first came during the call end, the second when
    // ready.
    EXPECT_EQ(keys, (std::vector<TSysPhoneKeys>{spkReject, spk7}));

    // A driver with a speakerphone: it is switched on to take the call, and off when ready.
    phone->Configure(true, false);
    Events->CallIn(QStringLiteral("6"));
    EXPECT_TRUE(Events->CanAcceptCall());
    EXPECT_TRUE(phone->SpeakerOpened());
    // Rejecting the call switches the speaker off without a change to tsReady made by the test.
    phone->DoKeyPressed(spkReject);
    EXPECT_FALSE(phone->SpeakerOpened());
    Events->CallOut();
    EXPECT_TRUE(phone->SpeakerOpened());
    Events->SetPhoneState(tsReady);
    EXPECT_FALSE(phone->SpeakerOpened());
    EXPECT_EQ(phone->GetReport(),
              QStringLiteral("Name=\"Sim phone\" ver=0x00 in=\"Sim in\" out=\"Sim out\" dualphone=False"));
}

TEST_F(TelephonyEventsTest, VolumeMuteAndAutomaticUnmute)
{
    TFakeAudioMixer &mixer = *Devices->Mixers[0];
    // With the first line at full volume, 32768 of 65535 on the second reads as 50 percent.
    mixer.Volume[0] = 65535;
    mixer.Volume[1] = 32768;
    int volumeEvents = 0;
    Events->OnVolumeOutChanged = [&](TTelephonyEvents *) { ++volumeEvents; };
    Events->SetDeviceOutName(QStringLiteral("Speakers"));
    EXPECT_TRUE(Events->VolumeOutEnabled());
    EXPECT_EQ(Events->VolumeOut(), 50);
    EXPECT_GE(volumeEvents, 1);
    Events->VolumeOutDown();
    // One step is a tenth of the range, 65535 / 10 rounded to 6554, so down and up again come back
    // to exactly 32768.
    EXPECT_EQ(mixer.Volume[1], 32768 - 6554);
    Events->VolumeOutUp();
    EXPECT_EQ(mixer.Volume[1], 32768);

    Events->SetVolumeOutMuted(true);
    EXPECT_TRUE(mixer.Mute[1]);
    EXPECT_TRUE(Events->VolumeOutMuted());
    // The other line is muted behind the layer's back, and Change() reports it as the system
    // would.
    mixer.Mute[0] = true;
    mixer.Change();
    Events->AutoUnMuteOut = true;
    Events->SetPhoneState(tsConnecting);
    // Connecting lifts both mutes, whoever set them, so the call can be heard.
    EXPECT_FALSE(mixer.Mute[0]);
    EXPECT_FALSE(mixer.Mute[1]);
    Events->SetPhoneState(tsTalking);
    Events->SetPhoneState(tsReady);
    // Both mutes return only when the phone is ready again. The talk in between does not bring
    // them back.
    EXPECT_TRUE(mixer.Mute[0]);
    EXPECT_TRUE(mixer.Mute[1]);
    // The up key unmutes.
    Events->VolumeOutUp();
    EXPECT_FALSE(Events->VolumeOutMuted());

    // An output without an input does not count as a device. A second object is built because the
    // check concerns one created in that situation.
    Devices->Inputs.clear();
    auto without = std::make_unique<TTelephonyEvents>();
    EXPECT_FALSE(without->DevicePresent());
    EXPECT_EQ(without->VolumeOut(), -1);
    EXPECT_FALSE(without->VolumeOutMuted());
}

} // namespace

namespace {

TEST_F(TelephonyEventsTest, KeysFromTheDevicesThreadArriveOnTheMainThread)
{
    std::vector<TSysPhoneKeys> keys;
    bool onMain = true;
    Events->OnKeyPressedEvent = [&](TTelephonyEvents *, TSysPhoneKeys aKey) {
        // Once false, the flag stays false, so one key on a wrong thread is enough to fail the
        // test.
        onMain = onMain && IsMainThread();
        keys.push_back(aKey);
    };
    TSimPhone *phone = Attach(false, true);
    ASSERT_EQ(Events->ActivePhone(), phone);
    std::thread device([phone] { phone->KeyFromDeviceThread(spk5); });
    device.join();
    // The device's thread has ended and its key is still waiting, because the main thread has not
    // run its queue yet. The wait below does that.
    EXPECT_TRUE(keys.empty());
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !keys.empty(); }));
    EXPECT_EQ(keys, std::vector<TSysPhoneKeys>{spk5});
    EXPECT_TRUE(onMain);
}

} // namespace
