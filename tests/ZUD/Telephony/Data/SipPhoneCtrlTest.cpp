// The phone controller: when its agent runs, what it offers, how it answers a new call,
// what it does with "callto:" addresses and the dial key, and a call through a registrar
// and proxy that ends up in the call history.
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "ZUD/Telephony/Data/HistoryCalls.h"
#include <thread>
#include <mutex>

#include "SDK/KYTHandler.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Telephony/Data/SipCalls.h"
#include "ZUD/Telephony/Data/TelephonyDataServices.h"
#include "ZUD/Telephony/Data/UnitSyncCallHistory.h"
#include "ZUD/Telephony/Data/VisualInOut.h"
#include "platform/AudioDevices.h"
#include "tests/support/TestUtil.h"

#include "TestSip.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Fixture for the controller tests: fake sound devices and a message bus come up in SetUp, and
// each test then builds its controller with Make, whose hooks write into Status and Shown while
// the bus writes into States. Tests work on the controller directly and read these records
// afterwards. The fake devices stay owned by Audio; Devices only points at them so that a test can
// take the microphone away.
class SipPhoneCtrlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto devices = std::make_unique<TFakeAudioDevices>();
        // The plain pointer has to be taken before the move below, which leaves the local
        // unique_ptr empty.
        Devices = devices.get();
        Devices->Outputs = {QStringLiteral("Speakers")};
        Devices->Inputs = {QStringLiteral("Mic")};
        Audio.Devices = std::move(devices);
        // The bus exists before any controller is made, so registration states announced from the
        // first activation on are recorded.
        Bus = std::make_unique<TKYTEvents>(nullptr);
        Bus->SetOnKYTMessage([this](TComponent *, TMessage &aMsg) {
            if (aMsg.Msg == RM_SIP_REGISTRATION_STATE)
                States.push_back(static_cast<int>(aMsg.WParam));
        });
    }
    void TearDown() override
    {
        // Done by hand because States, Status and Shown are declared after Bus and Ctrl and would
        // otherwise be destroyed before them, while the hooks still write there. The controller
        // goes first, so the bus is still there while it shuts down.
        Ctrl.reset();
        Bus.reset();
    }
    // Replaces the fixture's controller, so a reference from an earlier Make is dead after the
    // next one. The new controller is constructed before the old one is destroyed; a test that
    // wants no overlap resets Ctrl first. The hooks and the port are set before a test can
    // activate the agent.
    TSipPhoneCtrl &Make()
    {
        Ctrl = std::make_unique<TSipPhoneCtrl>();
        Ctrl->OnStatusText = [this](const QString &aText, bool) { Status = aText; };
        Ctrl->OnShowPhoneWindow = [this](const QString &aUri, TBaseElement *) { Shown << aUri; };
        Ctrl->SIPvoip().SetPortUser(0);
        return *Ctrl;
    }
    // A small INVITE for user 1001 in which only the caller varies. aFrom is the address part of
    // the From header, display name included; the tag is added here. The empty line at the end
    // closes the header section, and there is no body.
    static std::unique_ptr<TSipMsg> Invite(const QString &aFrom)
    {
        auto msg = std::make_unique<TSipMsg>();
        msg->LoadFromString(QStringLiteral("INVITE sip:1001@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bKa\r\n"
                                        "From: %1;tag=x\r\nTo: <sip:1001@127.0.0.1>\r\nCall-ID: c1\r\nCSeq: 1 INVITE\r\n\r\n")
                             .arg(aFrom));
        return msg;
    }

    TAudioServices Audio;
    TTelephonyDataServices Telephony;
    TFakeAudioDevices *Devices = nullptr;
    std::unique_ptr<TKYTEvents> Bus;
    std::unique_ptr<TSipPhoneCtrl> Ctrl;
    // The registration states in order of arrival: 1 is registered, 0 still connecting, -1
    // offline.
    std::vector<int> States;
    QString Status;
    QStringList Shown;
};

TEST_F(SipPhoneCtrlTest, TheAgentRunsOnlyWhenEveryConditionHolds)
{
    struct TRow
    {
        bool Active, AllowVoice, AllowedPhone, Device, AgentActive;
    };
    // The first row meets all four conditions and each later row drops exactly one, so every
    // condition is shown to be enough by itself to keep the agent off.
    const TRow rows[] = {
        {true, true, true, true, true},    {false, true, true, true, false}, {true, false, true, true, false},
        {true, true, false, true, false},  {true, true, true, false, false},
    };
    for (const TRow &r : rows) {
        SCOPED_TRACE(testing::Message() << r.Active << r.AllowVoice << r.AllowedPhone << r.Device);
        // Only the input goes; the speakers stay. A missing microphone alone must already count as
        // having no sound device.
        if (!r.Device)
            Devices->Inputs.clear();
        TSipPhoneCtrl &c = Make();
        c.SIPvoip().SetHostSip(QStringLiteral("127.0.0.1:9")); // nobody answers there
        c.SetAllowVoice(r.AllowVoice);
        c.SetAllowedPhone(r.AllowedPhone);
        // Drops what the setters above may have caused. States can still arrive during the Pump
        // below, which is why only the last one is compared.
        States.clear();
        c.SetActive(r.Active);
        EXPECT_EQ(c.SIPvoip().Active(), r.AgentActive);
        // Everything but a sound device: the phone says that is why it is offline.
        const bool noDevice = r.Active && r.AllowVoice && r.AllowedPhone && !r.Device;
        EXPECT_EQ(c.RegistrationText(), r.AgentActive ? QStringLiteral("соединяемся...")
                                        : noDevice    ? QStringLiteral("нет звукового устройства")
                                                      : QStringLiteral("отключено"));
        // Status is not cleared between rows, so it is looked at only in the row that must set it.
        if (noDevice) {
            EXPECT_EQ(Status, QStringLiteral("Не в сети: нет звукового устройства"));
        }
        kyttest::Pump();
        ASSERT_FALSE(States.empty());
        EXPECT_EQ(States.back(), r.AgentActive ? 0 : -1);
        // The controller goes before the microphone comes back, so the next row starts with both
        // devices and a controller of its own.
        Ctrl.reset();
        Devices->Inputs = {QStringLiteral("Mic")};
    }
    // The organisation's switch turned on while active waits for the next activation.
    TSipPhoneCtrl &c = Make();
    c.SIPvoip().SetHostSip(QStringLiteral("127.0.0.1:9"));
    // Voice is not set here, yet the last activation below succeeds: voice is allowed by default,
    // while the organisation's switch starts off.
    c.SetActive(true);
    EXPECT_FALSE(c.SIPvoip().Active());
    c.SetAllowedPhone(true);
    EXPECT_FALSE(c.SIPvoip().Active());
    // The same value a second time: SetActive must check the conditions again even though active
    // was already requested, and not return early because nothing changed.
    c.SetActive(true);
    EXPECT_TRUE(c.SIPvoip().Active());
}

TEST_F(SipPhoneCtrlTest, OffersTheUsableCodecsInOrder)
{
    TSipPhoneCtrl &c = Make();
    std::vector<Integer> expected;
    // The order of this list is the order of preference. Codecs that cannot be used are left out,
    // so the test fits different machines: without 98, for example, 18, 8, 0 is expected.
    for (int id : {18, 98, 8, 0})
        if (TCodecs::CheckCodec(id))
            expected.push_back(id);
    std::vector<Integer> offered;
    for (int i = 0; i < c.SIPvoip().SDPDef.Count(); ++i)
        offered.push_back(c.SIPvoip().SDPDef.GetCodecByIndex(i)->ID);
    EXPECT_EQ(offered, expected);
    // PCMA has to be on offer whatever else is usable; the loop above would accept its absence.
    ASSERT_NE(c.SIPvoip().SDPDef.GetCodecByID(8), nullptr);
    EXPECT_EQ(c.SIPvoip().SDPDef.GetCodecByID(8)->Caption, QStringLiteral("PCMA/8000/1"));
    EXPECT_EQ(c.SIPvoip().ProgName, QStringLiteral("Sonvero Phone"));
}

TEST_F(SipPhoneCtrlTest, DecidesOnACallFromSomeoneWhoIsNoContact)
{
    struct TRow
    {
        bool AllowVoice, DenyInDnd, DenyUnknown;
        // The SIP status to refuse the call with, or 0 to let it through.
        Integer Answer;
    };
    // The user is not in do-not-disturb here; the caller is nobody the catalogue knows.
    const TRow rows[] = {{false, false, false, 403}, {true, false, false, 0}, {true, true, false, 0},
                         {true, true, true, 486},    {true, false, true, 403}};
    TSipPhoneCtrl &c = Make();
    for (const TRow &r : rows) {
        SCOPED_TRACE(testing::Message() << r.AllowVoice << r.DenyInDnd << r.DenyUnknown);
        c.SetAllowVoice(r.AllowVoice);
        c.DenyCallsInDND = r.DenyInDnd;
        c.DenyCallsFromNotContact = r.DenyUnknown;
        EXPECT_EQ(c.DecideIncoming(*Invite(QStringLiteral("\"Stranger\" <sip:5550@127.0.0.1>"))), r.Answer);
    }
}

TEST_F(SipPhoneCtrlTest, CalltoAddressesOpenThePhone)
{
    struct TRow
    {
        const char *Url;
        LRESULT Before;
        bool Handled;
        const char *Shown;
    };
    // The scheme is matched without regard to case and cut off; the rest is shown as it stands,
    // host included. The last row arrives with a result already set, so someone else has handled
    // it and no window may open.
    const TRow rows[] = {{"callto:1002", 0, true, "1002"},
                         {"CallTo:1003@host", 0, true, "1003@host"},
                         {"http://example.com/", 0, false, nullptr},
                         {"callto:1004", 1, true, nullptr}};
    TSipPhoneCtrl &c = Make();
    for (const TRow &r : rows) {
        SCOPED_TRACE(r.Url);
        Shown.clear();
        const QString url = QString::fromLatin1(r.Url);
        TMessage msg;
        msg.Msg = RM_RUN_URL;
        // The message carries a bare pointer into url, which must live until the handler returns.
        // That holds because KYTMessage is called directly and not posted.
        msg.WParam = reinterpret_cast<WPARAM>(url.utf16());
        msg.Result = r.Before;
        c.KYTMessage(msg);
        EXPECT_EQ(msg.Result != 0, r.Handled);
        // For the last row this is the check that counts: its result was nonzero from the start
        // and proves nothing by itself.
        EXPECT_EQ(Shown, r.Shown ? QStringList{QString::fromLatin1(r.Shown)} : QStringList());
    }
}

TEST_F(SipPhoneCtrlTest, TheDialKeyWithoutNumberOrRegistrationFails)
{
    TSipPhoneCtrl &c = Make();
    // Blanks alone count as no number.
    c.Hub().SetLCDText(QStringLiteral("  "));
    c.KeyPressed(nullptr, spkAccept);
    EXPECT_EQ(Status, QStringLiteral("Номер не указан"));
    EXPECT_EQ(c.Hub().PhoneState(), tsCallFailed);
    // Back to idle, because the pound key dials only there, and so that the failed state checked
    // below comes from the second key press.
    c.Hub().SetPhoneState(tsReady);
    c.Hub().SetLCDText(QStringLiteral("1002"));
    c.KeyPressed(nullptr, spkPound); // idle: the pound key dials
    EXPECT_EQ(Status, QStringLiteral("Телефон не в сети"));
    EXPECT_EQ(c.Hub().PhoneState(), tsCallFailed);
    EXPECT_EQ(c.SIPvoip().ActiveJob(), nullptr);
}

TEST_F(SipPhoneCtrlTest, RegistersDialsAndRecordsTheFinishedCallOnce)
{
    QTemporaryDir dir;
    THistoryDatabase db;
    // The history needs an open user database before its bridge is handed to the controller. The
    // directory is declared before the database and so is removed after it.
    db.OnUserChanged(dir.path(), 1001, false);
    kyttest::TTestSipServer sip;
    sip.AddPeer(QStringLiteral("1001"), QStringLiteral("7345"));
    ASSERT_TRUE(sip.Start());
    TSipPhoneCtrl &c = Make();
    c.SetHistoryBridge(db.Bridge());
    c.SIPvoip().SetHostSip(QStringLiteral("127.0.0.1:%1").arg(sip.Port()));
    c.SIPvoip().UserLogin = QStringLiteral("1001");
    c.SIPvoip().UserPwd = QStringLiteral("7345");
    c.SetAllowedPhone(true);
    c.SetActive(true);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return c.SIPvoip().Registered(); }, 10000));
    EXPECT_EQ(c.RegistrationText(), QStringLiteral("В сети"));
    kyttest::Pump();
    EXPECT_EQ(States.back(), 1);

    // The number is cut before "@"; the proxy knows nobody there: 404 ends the call.
    c.Hub().SetLCDText(QStringLiteral("1003@far.example"));
    c.KeyPressed(nullptr, spkAccept);
    EXPECT_EQ(c.PhoneState(), psCalling);
    ASSERT_NE(c.SIPvoip().ActiveCall(), nullptr);
    EXPECT_EQ(c.SIPvoip().ActiveCall()->Uri, QStringLiteral("sip:1003@127.0.0.1"));
    TADOSimpleBridge *b = db.Bridge();
    // The row appears once the call is over. The default of -1 keeps a failed query from passing
    // for a count.
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] { return b->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM SIPCALLS"), -1) == 1; }, 10000));
    // Five columns in one comparison: number 1003, outgoing 1, status 404, duration 0, sync state
    // 1. A NULL in one of them would make the whole SQL string NULL and fail the check.
    EXPECT_EQ(b->ExecuteGetOneStr(QStringLiteral("SELECT SC_NUMBER || '/' || SC_OUT1 || '/' || SC_STATUS || '/' || "
                                                 "SC_DURATION || '/' || SC_SYNCSTATE FROM SIPCALLS"),
                                  QString()),
              QStringLiteral("1003/1/404/0/1"));
    EXPECT_EQ(c.PhoneState(), psWait);
    ASSERT_NE(c.CallHistorySync(), nullptr);
    EXPECT_EQ(c.CallHistorySync()->ChangeCount(), 1);
    // Exactly one INVITE was answered, so the refused call was not tried again.
    EXPECT_EQ(sip.InviteAnswers(), std::vector<int>{404});
}

// A change of the users catalogue names the calls of its phones on the queue's thread, never
// on the user's: only calls and phones written since the last run are paired, so a call
// whose party was taken away by hand is not named again until its phone changes.
TEST_F(SipPhoneCtrlTest, ACatalogueChangeNamesTheCallsOfItsPhonesOnTheQueue)
{
    QTemporaryDir dir;
    THistoryDatabase db;
    db.OnUserChanged(dir.path(), 1001, false);
    TADOSimpleBridge *b = db.Bridge();
    TSipPhoneCtrl &c = Make();
    c.SetHistoryBridge(b);
    // The callback runs on the queue's thread while the test polls the count on its own, so both
    // go through this lock.
    std::mutex lock;
    std::vector<std::pair<std::thread::id, Integer>> runs;
    c.OnCallsNamed = [&](Integer aNamed) {
        std::lock_guard<std::mutex> g(lock);
        runs.emplace_back(std::this_thread::get_id(), aNamed);
    };
    auto runCount = [&] {
        std::lock_guard<std::mutex> g(lock);
        return runs.size();
    };
    THistoryCalls calls;
    calls.SetBridge(b);
    const Int64 now = THistoryCalls::kIdBase + 1000;
    calls.AddCall(-1, QStringLiteral("sip:4951234567@host"), nullptr, false, now, now, 0);
    calls.AddCall(-1, QStringLiteral("sip:4957654321@host"), nullptr, false, now + 1, now + 1, 0);
    // PH_CATID 2 matches the 2 posted with RM_CATALOG_CHANGED. A failed ASSERT in here leaves only
    // the lambda, not the test.
    auto phone = [&](Integer aEl, const char *aNumber) {
        ASSERT_TRUE(b->ExecuteSQL(QStringLiteral("INSERT INTO PHONES (PH_IID, PH_ELID, PH_CATID, PH_TYPE, PH_DELST, PH_NUMB, "
                                                 "PH_NUMB7) VALUES (0, ?, 2, 1, 0, ?, '')"),
                                  QString(), {aEl, QString::fromLatin1(aNumber)}));
    };
    // The element a call is paired with: 0 while it has none, -1 if there is no such call.
    auto party = [&](const char *aNumber) {
        return b->ExecuteGetOneInt(QStringLiteral("SELECT SC_ELID FROM SIPCALLS WHERE SC_NUMBER=?"), -1,
                                   {QString::fromLatin1(aNumber)});
    };
    phone(1002, "4951234567");
    PostKYTMessage(RM_CATALOG_CHANGED, 2, 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return runCount() == 1; }, 20000));
    EXPECT_NE(runs[0].first, std::this_thread::get_id());
    EXPECT_EQ(runs[0].second, 1);
    EXPECT_EQ(party("4951234567"), 1002);
    EXPECT_EQ(party("4957654321"), 0);

    // Takes the party from both calls, yet only one phone is new afterwards. The second run must
    // therefore name one call: 4957654321 gets 1003, and 4951234567 stays at 0 although its phone
    // is still in the table.
    ASSERT_TRUE(b->ExecuteSQL(QStringLiteral("UPDATE SIPCALLS SET SC_ELID=0, SC_CATID=0"), QString()));
    phone(1003, "4957654321");
    PostKYTMessage(RM_CATALOG_CHANGED, 2, 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return runCount() == 2; }, 20000));
    EXPECT_EQ(runs[1].second, 1);
    EXPECT_EQ(party("4957654321"), 1003);
    EXPECT_EQ(party("4951234567"), 0);
}

// A call's end as the history records it. Times are whole seconds, so a call answered and
// ended within one second has equal start and end: still answered, neither "Отмена" (-10)
// nor a missed call.
TEST_F(SipPhoneCtrlTest, ACallAnsweredAndEndedWithinOneSecondIsNoCancelledOrMissedCall)
{
    QTemporaryDir dir;
    THistoryDatabase db;
    db.OnUserChanged(dir.path(), 1001, false);
    TSipPhoneCtrl &c = Make();
    c.SetHistoryBridge(db.Bridge());
    c.Clock = [] { return Int64(1800000000); };
    QStringList missed;
    c.OnMissedCall = [&missed](const QString &aUri) { missed << aUri; };
    const struct
    {
        bool Out, Answered, ByMe;
        int Status;
        // Status -10 belongs only to an outgoing call that was not answered and that the user
        // ended. A missed call is an incoming one, unanswered and not ended by the user. The
        // remaining four rows are neither.
        bool Missed;
    } cases[] = {
        {true, true, true, 0, false},   {true, false, true, -10, false}, {true, false, false, 0, false},
        {false, true, false, 0, false}, {false, false, false, 0, true},  {false, true, true, 0, false},
    };
    TADOSimpleBridge *b = db.Bridge();
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << "out " << k.Out << " answered " << k.Answered << " by me " << k.ByMe);
        b->ExecuteSQL(QStringLiteral("DELETE FROM SIPCALLS"));
        missed.clear();
        std::unique_ptr<TSipJobCallBase> call;
        if (k.Out)
            call = std::make_unique<TSipJobCallOut>(c.SIPvoip());
        else
            call = std::make_unique<TSipJobCallIn>(c.SIPvoip());
        call->Uri = QStringLiteral("sip:1002@127.0.0.1");
        // With start and end equal below, the times cannot tell an answered call from an
        // unanswered one; this flag has to.
        call->IsTalking = k.Answered;
        call->StartedTime = 1700000000;
        call->EndTime = 1700000000;
        call->ByeByMe = k.ByMe;
        // Calls the agent's end-of-job handler directly, so no network or registration is needed.
        // The history row and the missed call are there when it returns.
        c.SIPvoip().OnJobDone(call.get());
        // The default of -99 is no status the table expects, so a call that left no row fails
        // here.
        EXPECT_EQ(b->ExecuteGetOneInt(QStringLiteral("SELECT SC_STATUS FROM SIPCALLS"), -99), k.Status);
        EXPECT_EQ(missed.size(), k.Missed ? 1 : 0);
    }
}

TEST_F(SipPhoneCtrlTest, TheActiveCallsAudioStoppingIsAnnounced)
{
    TSipPhoneCtrl &c = Make();
    int stopped = 0;
    c.OnCallAudioStopped = [&] { ++stopped; };
    TSipJobCallOut call(c.SIPvoip());
    // The checks below depend on the controller giving its calls this kind of audio object.
    ASSERT_NE(dynamic_cast<TVisualInOut *>(call.SipVisualInOut()), nullptr);
    // Another call's audio: nothing to close.
    call.SipVisualInOut()->SessionStop();
    EXPECT_EQ(stopped, 0);
    c.SIPvoip().SetActiveJob(&call);
    // Set by hand so that the fall back to psWait below is a visible change.
    c.SetPhoneState(psTalking);
    call.SipVisualInOut()->SessionStop();
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(c.PhoneState(), psWait);
    // The call lives on this function's stack while the controller lasts until TearDown, so the
    // agent must let go of it before it is destroyed.
    c.SIPvoip().SetActiveJob(nullptr);
}

} // namespace
