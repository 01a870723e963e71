// Two callers ring the signed-in program at once (two baresip peers, 1002 and 1003, registered
// at the test server's SIP proxy): each call gets a popup of its own, the second one popup
// height above the first. A click on a caller's name keeps the popup (no information on a
// caller without a contact: the message says so). The lower popup answers its call and goes;
// the upper one stays in its place, and a new call takes the freed lower place. The upper
// popup's refusal ends its call, and so does the other's close button.
#include "ZUD/Telephony/FormPhonePopup.h"

#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/KYTHandler.h"
#include "ZUD/Telephony/Data/SipAgent.h"
#include "ZUD/Telephony/Data/SipCalls.h"
#include "ZUD/Telephony/Data/SipMessages.h"
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "ZUD/Telephony/FormKYTSIPPhone.h"
#include "platform/AudioDevices.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "program/ProgramLinks.h"
#include "tests/program/PhoneProgram.h"
#include "tests/program/BaresipPeer.h"
#include "tests/program/SignedInProgram.h"
#include "tests/support/UiHarness.h"
#include "TestCatalogStore.h"
#include "TestSip.h"

#include <QStandardPaths>
#include <QTest>
#include <QWidget>

namespace {

class PhoneCallPopupsE2E : public programtest::TPhoneProgramTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartPhoneProgram(QString(), {QStringLiteral("1002"), QStringLiteral("1003")}));
    }
    void StartPeer(programtest::TBaresipPeer &aPeer, const QString &aUser)
    {
        ASSERT_TRUE(aPeer.Start(FData.path() + QStringLiteral("/peer") + aUser, FSip.Port(), aUser, QStringLiteral("peer-secret")));
        ASSERT_TRUE(kyttest::WaitUntil([this, aUser] { return FSip.Registered(aUser); }, 20000)) << aPeer.Log().toStdString();
    }
    // The popups open, for a failure's message.
    static std::string PopupsText()
    {
        std::string text;
        for (TFormPhonePopup *p : TFormPhonePopup::OpenPopups())
            text += QStringLiteral("[%1 visible=%2 animating=%3] ")
                        .arg(p->lUserName->Caption())
                        .arg(p->Visible())
                        .arg(p->Animation() != nullptr)
                        .toStdString();
        return text.empty() ? "no popup" : text;
    }
    // The peer calls the program; the popup naming it (null when none came).
    TFormPhonePopup *Ring(programtest::TBaresipPeer &aPeer, const QString &aUser)
    {
        if (!aPeer.Command(QStringLiteral("dial"), QStringLiteral("sip:1001@127.0.0.1:%1").arg(FSip.Port())))
            return nullptr;
        TFormPhonePopup *found = nullptr;
        kyttest::WaitUntil(
            [&] {
                for (TFormPhonePopup *p : TFormPhonePopup::OpenPopups())
                    if (p->Visible() && !p->Animation() && p->lUserName->Caption() == aUser)
                        found = p;
                return found != nullptr;
            },
            20000);
        return found;
    }
    // The calls the agent holds that have not ended.
    static int Calls(TSipPhoneCtrl *aPhone)
    {
        int count = 0;
        for (int i = 0; i < aPhone->SIPvoip().JobCount(); ++i)
            if (auto *call = dynamic_cast<TSipJobCallBase *>(aPhone->SIPvoip().GetJobByIndex(i)); call && !call->Finished())
                ++count;
        return count;
    }
    static bool IsOpen(TFormPhonePopup *aPopup)
    {
        const auto popups = TFormPhonePopup::OpenPopups();
        return std::find(popups.begin(), popups.end(), aPopup) != popups.end();
    }
    static void Click(QWidget *aWidget) { QTest::mouseClick(aWidget, Qt::LeftButton, Qt::NoModifier, aWidget->rect().center()); }
};

TEST_F(PhoneCallPopupsE2E, TwoRingingCallsGetAPopupEachStackedUpwards)
{
    TSipPhoneCtrl *phone = SipPhoneCtrl();
    ASSERT_NE(phone, nullptr);
    ASSERT_NO_FATAL_FAILURE(Register(phone));
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("baresip")).isEmpty()) << "baresip (Debian baresip-core) is needed";
    programtest::TBaresipPeer anna, peter;
    ASSERT_NO_FATAL_FAILURE(StartPeer(anna, QStringLiteral("1002")));
    ASSERT_NO_FATAL_FAILURE(StartPeer(peter, QStringLiteral("1003")));

    // Two calls ring at once: a popup each, the second one popup height above the first.
    TFormPhonePopup *lower = Ring(anna, QStringLiteral("1002"));
    ASSERT_NE(lower, nullptr) << PopupsText() << anna.Log().toStdString();
    TFormPhonePopup *upper = Ring(peter, QStringLiteral("1003"));
    ASSERT_NE(upper, nullptr) << PopupsText() << peter.Log().toStdString();
    ASSERT_EQ(TFormPhonePopup::OpenPopups().size(), 2u);
    EXPECT_EQ(lower->Position(), 0);
    EXPECT_EQ(upper->Position(), 1);
    EXPECT_EQ(upper->Left(), lower->Left());
    EXPECT_EQ(upper->Top(), lower->Top() - lower->Height());
    EXPECT_EQ(lower->Top() + lower->Height(), Screen().WorkAreaRect().Bottom);
    EXPECT_EQ(phone->PhoneState(), psIncomingCall);
    EXPECT_EQ(Calls(phone), 2);

    // A click on the caller's name keeps his popup; without a contact there is no
    // information to show, which the message says.
    QString told;
    kyttest::WhenModal([&told](QWidget *aDialog) {
        for (TCustomForm *f : Screen().Forms())
            if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == aDialog) {
                told = m->Message()->Caption();
                Click(m->FindButton(mrOk)->Widget());
            }
    });
    QTest::mouseClick(upper->Widget(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(upper->lUserName->Left() + 5, upper->lUserName->Top() + 5));
    ASSERT_TRUE(kyttest::WaitUntil([&told] { return !told.isEmpty(); }, 10000));
    EXPECT_EQ(told, QStringLiteral("Информация отсутствует"));
    kyttest::Pump(100);
    ASSERT_TRUE(IsOpen(upper));
    EXPECT_TRUE(upper->Visible());
    EXPECT_TRUE(upper->lUserName->Caption().startsWith(QStringLiteral("sip:1003@"))) << upper->lUserName->Caption().toStdString();

    // The lower popup answers its call and goes; the upper one stays where it was.
    const Integer upperTop = upper->Top();
    Click(lower->bAccept->Widget());
    ASSERT_TRUE(kyttest::WaitUntil(
        [phone] {
            TSipJobCallBase *call = phone->SIPvoip().ActiveCall();
            return call && call->PhoneState() == tsTalking && GetSipUser(call->Uri) == QLatin1String("1002");
        },
        30000));
    ASSERT_TRUE(kyttest::WaitUntil([lower] { return !IsOpen(lower); }, 10000));
    ASSERT_TRUE(IsOpen(upper));
    EXPECT_TRUE(upper->Visible());
    EXPECT_EQ(upper->Position(), 1);
    EXPECT_EQ(upper->Top(), upperTop);
    TFormKYTSIPPhone *window = SipPhoneWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Visible());

    // The answered call ends; 1002 calls again: the new popup takes the freed lower place.
    ASSERT_TRUE(anna.Command(QStringLiteral("hangup")));
    ASSERT_TRUE(kyttest::WaitUntil([phone] { return Calls(phone) == 1; }, 30000));
    TFormPhonePopup *again = Ring(anna, QStringLiteral("1002"));
    ASSERT_NE(again, nullptr) << PopupsText() << anna.Log().toStdString();
    EXPECT_EQ(again->Position(), 0);
    EXPECT_EQ(again->Top(), upperTop + upper->Height());

    // The upper popup refuses its call: the popup and the call go, the other rings on.
    Click(upper->bReject->Widget());
    ASSERT_TRUE(kyttest::WaitUntil([upper] { return !IsOpen(upper); }, 10000));
    ASSERT_TRUE(kyttest::WaitUntil([phone] { return Calls(phone) == 1; }, 30000));
    // The close button refuses the call too.
    ASSERT_TRUE(IsOpen(again));
    QTest::mouseClick(again->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(again->bClose->Left() + 10, again->bClose->Top() + 10));
    ASSERT_TRUE(kyttest::WaitUntil([phone] { return Calls(phone) == 0; }, 30000));
    EXPECT_TRUE(kyttest::WaitUntil([] { return TFormPhonePopup::OpenPopups().empty(); }, 10000));
}

} // namespace
