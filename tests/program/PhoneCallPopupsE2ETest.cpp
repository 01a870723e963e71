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
#include "SDK/Log.h"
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

#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string_view>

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

// The process's threads and sockets now.
int PopupsThreads()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The names of the process's threads, for a failure's message.
std::string PopupsThreadNames()
{
    std::string names;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        names += kyttest::ReadAll(QStringLiteral("/proc/self/task/%1/comm").arg(task)).trimmed().toStdString() + ' ';
    return names;
}

int PopupsSockets()
{
    int count = 0;
    for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const ssize_t n = ::readlink(("/proc/self/fd/" + fd.toLatin1()).constData(), target, sizeof(target) - 1);
        count += n > 0 && std::string_view(target, static_cast<size_t>(n)).starts_with("socket:");
    }
    return count;
}

// 200 valid calls in 2 s from one peer through the proxy: a few ring (a popup each), the
// rest hear busy; nobody answers, so the ringing ones end after the ring time, and the
// threads, sockets and popups they held are given back. No exception on the way.
TEST_F(PhoneCallPopupsE2E, AFloodOfCallsRingsAFewAndGivesEverythingBack)
{
    TSipPhoneCtrl *phone = SipPhoneCtrl();
    ASSERT_NE(phone, nullptr);
    ASSERT_NO_FATAL_FAILURE(Register(phone));
    phone->SIPvoip().RingTimeMs = 3000;

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&own), sizeof(own)), 0);
    socklen_t len = sizeof(own);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&own), &len);
    sockaddr_in proxy{};
    proxy.sin_family = AF_INET;
    proxy.sin_port = htons(FSip.Port());
    proxy.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const QByteArray body = "v=0\r\no=flood 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 40000 RTP/AVP 0 8\r\n";
    auto invite = [&](int aNumber) {
        const QByteArray text =
            QStringLiteral("INVITE sip:1001@127.0.0.1:%1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:%2;branch=z9hG4bK-flood%3\r\n"
                           "From: <sip:1002@127.0.0.1>;tag=flood%3\r\nTo: <sip:1001@127.0.0.1>\r\nCall-ID: flood%3@127.0.0.1\r\n"
                           "CSeq: 1 INVITE\r\nContact: <sip:1002@127.0.0.1:%2>\r\nMax-Forwards: 70\r\n"
                           "Content-Type: application/sdp\r\nContent-Length: %4\r\n\r\n")
                .arg(FSip.Port())
                .arg(ntohs(own.sin_port))
                .arg(aNumber)
                .arg(body.size())
                .toUtf8()
            + body;
        ::sendto(fd, text.constData(), text.size(), 0, reinterpret_cast<sockaddr *>(&proxy), sizeof(proxy));
    };
    // One call rings and ends unanswered first, so that whatever the first missed call starts
    // once for the whole run is there before the count.
    invite(1000);
    ASSERT_TRUE(kyttest::WaitUntil([phone] { return Calls(phone) == 1; }, 10000));
    ASSERT_TRUE(kyttest::WaitUntil([phone] { return Calls(phone) == 0 && TFormPhonePopup::OpenPopups().empty(); }, 10000));
    kyttest::Pump(200);
    const int threads = PopupsThreads();
    const int sockets = PopupsSockets();
    const std::string threadsBefore = PopupsThreadNames();
    FlushLogs();
    const qsizetype logStart = kyttest::ReadUtf16(FDataDir + QStringLiteral("KYT-Center.log")).size();

    size_t mostPopups = 0;
    int mostCalls = 0;
    for (int i = 0; i < 200; ++i) {
        invite(i);
        if (i % 10 == 9) { // ten every 100 ms
            kyttest::Pump(100);
            mostPopups = std::max(mostPopups, TFormPhonePopup::OpenPopups().size());
            mostCalls = std::max(mostCalls, Calls(phone));
        }
    }
    // A caller sends its INVITE again until it hears something, as a real one would: a
    // datagram lost on the loaded machine is no refusal. The copies get the answer again.
    std::set<int> heard, ringers;
    QElapsedTimer resend; // the caller's own resend interval
    resend.start();
    ASSERT_TRUE(kyttest::WaitUntil(
        [&] {
            char buf[4096];
            for (ssize_t n; (n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT)) > 0;) {
                const QByteArray answer(buf, static_cast<int>(n));
                const qsizetype at = answer.indexOf("Call-ID: flood");
                const int number = at < 0 ? -1 : answer.mid(at + 14, answer.indexOf('@', at) - at - 14).toInt();
                if (number >= 0 && number < 200 && !answer.startsWith("SIP/2.0 100"))
                    heard.insert(number);
                if (number >= 0 && number < 200 && answer.startsWith("SIP/2.0 180"))
                    ringers.insert(number);
            }
            if (resend.elapsed() >= 500) {
                for (int i = 0; i < 200; ++i)
                    if (!heard.count(i))
                        invite(i);
                resend.restart();
            }
            return heard.size() == 200;
        },
        30000))
        << heard.size();
    mostPopups = std::max(mostPopups, TFormPhonePopup::OpenPopups().size());
    mostCalls = std::max(mostCalls, Calls(phone));
    EXPECT_EQ(mostCalls, TSIPvoip::kMaxRingingCalls);
    EXPECT_LE(mostPopups, static_cast<size_t>(TSIPvoip::kMaxRingingCalls));
    const auto answers = FSip.InviteAnswers();
    EXPECT_GE(std::count(answers.begin(), answers.end(), 486), 200 - TSIPvoip::kMaxRingingCalls);
    // Nobody answers: within the ring time everything is given back.
    EXPECT_TRUE(kyttest::WaitUntil([phone] { return Calls(phone) == 0 && TFormPhonePopup::OpenPopups().empty(); }, 20000))
        << Calls(phone) << " calls, " << PopupsText();
    EXPECT_TRUE(kyttest::WaitUntil([&] { return PopupsThreads() <= threads && PopupsSockets() <= sockets; }, 20000))
        << PopupsThreads() << " threads (" << threads << " before), " << PopupsSockets() << " sockets (" << sockets << " before): "
        << PopupsThreadNames() << "/ before: " << threadsBefore;
    // The callers who rang hear that nobody answered (one that missed the answer asks again
    // with its INVITE's copy, which gets the same answer).
    std::map<int, QByteArray> finals;
    resend.restart();
    EXPECT_TRUE(kyttest::WaitUntil(
        [&] {
            char buf[4096];
            for (ssize_t n; (n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT)) > 0;) {
                const QByteArray answer(buf, static_cast<int>(n));
                const qsizetype at = answer.indexOf("Call-ID: flood");
                const int number = at < 0 ? -1 : answer.mid(at + 14, answer.indexOf('@', at) - at - 14).toInt();
                if (number >= 0 && number < 200 && answer.startsWith("SIP/2.0 480"))
                    finals[number] = answer.left(11);
            }
            if (resend.elapsed() >= 500) {
                for (int i = 0; i < 200; ++i)
                    if (!finals.count(i) && ringers.count(i))
                        invite(i);
                resend.restart();
            }
            return finals.size() == ringers.size();
        },
        10000))
        << finals.size() << " of " << ringers.size();
    // On a loaded machine the flood may outlast the ring time: a call that rang out frees its
    // place for one still asking, so more than the few may ring one after the other (never
    // more at once, checked above).
    EXPECT_GE(ringers.size(), static_cast<size_t>(TSIPvoip::kMaxRingingCalls));
    ::close(fd);
    FlushLogs();
    const QString log = kyttest::ReadUtf16(FDataDir + QStringLiteral("KYT-Center.log")).mid(logStart);
    EXPECT_FALSE(log.contains(QStringLiteral("SystemError"))) << log.section(QStringLiteral("SystemError"), 1).left(3000).toStdString();
    EXPECT_TRUE(GetSipRegistered());
}

} // namespace
