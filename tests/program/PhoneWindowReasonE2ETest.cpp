// What the phone window tells the user, in the real window of the signed-in program on an X
// server of the test's own (Xvfb): the program (signed in as 1001, the organisation allowing
// the phone, its registrar the test server's) runs in a child process of this test, opens the
// phone with F12 in its main window and reads what the window shows. Without a sound device
// the window says that is why the phone is offline; a call the registrar cannot put through
// (404: nobody registered as the number) leaves the window saying why. A picture of each window
// is kept in the build folder.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/CatalogViews/CatChoosePhone.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/Telephony/Data/SipAgent.h"
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "ZUD/Telephony/FormKYTSIPPhone.h"
#include "ZUD/Telephony/PhoneWidgets.h"
#include "ZUD/Telephony/TelephonyServices.h"
#include "platform/AudioDevices.h"
#include "platform/ui/StdCtrls.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/program/ClientProcess.h"
#include "tests/program/ProgramServerData.h"
#include "tests/support/ChildMode.h"
#include "tests/support/TestUtil.h"
#include "tests/support/XvfbDisplay.h"

#include "TestServer.h"
#include "TestSip.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

void Say(const QString &aLine)
{
    std::printf("%s\n", qPrintable(aLine));
    std::fflush(stdout);
}

// The phone window opened as a user opens it: F12 in the active main window.
TFormKYTSIPPhone *OpenPhoneByKey()
{
    TFormDarvoMain *main = nullptr;
    if (!kyttest::WaitUntil([&] { return (main = DarvoMainForm()) && main->Visible(); }, 30000))
        return nullptr;
    main->Show();
    main->Widget()->activateWindow();
    kyttest::WaitUntil([main] { return main->Widget()->isActiveWindow(); }, 5000);
    QTest::keyClick(main->Widget()->windowHandle(), Qt::Key_F12);
    TFormKYTSIPPhone *phone = nullptr;
    kyttest::WaitUntil([&] { return (phone = SipPhoneWindow()) && phone->Widget()->isVisible(); }, 10000);
    return phone;
}

// What the window shows now: its status line's text and its registration label.
void SayWhatTheWindowShows(TFormKYTSIPPhone *aPhone, const QString &aPicture)
{
    Say(QStringLiteral("status line: ") + aPhone->StatusLine()->MainText());
    Say(QStringLiteral("registration: ") + aPhone->lRegStatus->Caption());
    aPhone->Widget()->grab().save(aPicture);
}

} // namespace

// The program's side: KYT_PHONE_CASE is "no-sound" (a machine without sound devices) or
// "call-fails" (a microphone and a speaker; the user dials a number nobody has).
KYT_TEST_CHILD_MODE(phone_window_reason)
{
    const QString data = qEnvironmentVariable("KYT_PHONE_DATA");
    const QString kase = qEnvironmentVariable("KYT_PHONE_CASE");
    const QString picture = qEnvironmentVariable("KYT_PHONE_PICTURE");
    SetCommandLineParams({QStringLiteral("-DBPATH=") + data});
    int code = 0;
    {
        auto program = std::make_unique<TKYTApplication>();
        TKYTForm *form = program->CreateMainForm();
        if (!form)
            return 10;
        auto devices = std::make_unique<TFakeAudioDevices>();
        if (kase != QLatin1String("no-sound")) {
            devices->Inputs = {QStringLiteral("Mic")};
            devices->Outputs = {QStringLiteral("Speaker")};
        }
        TAudioServices::Required().Devices = std::move(devices);
        ShowLoginOrAutoLogin(form->Registration());
        if (!kyttest::WaitUntil([] { return GetIsClientOnline() && TADOSimpleBridge::GetIsOpened(GetHistoryDBBridge()); }, 60000))
            return 11;
        TSipPhoneCtrl *ctrl = SipPhoneCtrl();
        if (!ctrl || !kyttest::WaitUntil([ctrl] { return ctrl->AllowedPhone() && ctrl->Active(); }, 30000))
            return 12;
        if (kase == QLatin1String("no-sound")) {
            kyttest::Pump(500);
            TFormKYTSIPPhone *phone = OpenPhoneByKey();
            if (!phone)
                return 13;
            kyttest::Pump(300);
            SayWhatTheWindowShows(phone, picture);
        } else {
            if (!kyttest::WaitUntil([] { return GetSipRegistered(); }, 30000))
                return 14;
            TFormKYTSIPPhone *phone = OpenPhoneByKey();
            if (!phone)
                return 13;
            // The number typed into the focused number field, Enter dials.
            QWidget *field = phone->CatChoosePhone()->Edit()->Widget();
            field->setFocus();
            QTest::keyClicks(field, QStringLiteral("1009"));
            if (phone->CatChoosePhone()->Edit()->ListVisible())
                QTest::keyClick(field, Qt::Key_Return);
            QTest::keyClick(field, Qt::Key_Return);
            if (!kyttest::WaitUntil([ctrl] { return ctrl->SIPvoip().ActiveJob() != nullptr; }, 5000))
                return 15;
            Say(QStringLiteral("dialled"));
            if (!kyttest::WaitUntil([ctrl] { return ctrl->SIPvoip().ActiveJob() == nullptr; }, 20000))
                return 16;
            // The busy tone runs out and the phone is ready again: the window still says why.
            if (!kyttest::WaitUntil([ctrl] { return ctrl->Hub().PhoneState() == tsReady; }, 10000))
                return 17;
            kyttest::Pump(500);
            SayWhatTheWindowShows(phone, picture);
        }
        Say(QStringLiteral("done"));
    }
    SetCommandLineParams(QStringList());
    return code;
}

namespace {

class PhoneWindowReasonE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.path() + QLatin1Char('/');
        ASSERT_TRUE(programtest::ServeTwoMembersSignedInAs1001(FServer, FData));
        ASSERT_TRUE(programtest::AllowPhoneInCatalog(FServer));
        kyttest::AttachSipToServer(FSip, FServer);
        ASSERT_TRUE(FSip.Start(0));
        QFile ini(QDir(FData).filePath(QStringLiteral("kyt-center.ini")));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write(QStringLiteral("[Connecting]\r\nsip_host=127.0.0.1:%1\r\n").arg(FSip.Port()).toUtf8());
        ini.close();
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb is part of the project's packages";
        ASSERT_TRUE(FDisplay.Start(xvfb));
    }
    void TearDown() override
    {
        FSip.Stop();
        FServer.Stop();
    }
    // Runs the program's side for aCase; what it said.
    QString Run(const QString &aCase)
    {
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KYT_TEST_CHILD"), QStringLiteral("phone_window_reason"));
        env.insert(QStringLiteral("KYT_PHONE_DATA"), FData);
        env.insert(QStringLiteral("KYT_PHONE_CASE"), aCase);
        env.insert(QStringLiteral("KYT_PHONE_PICTURE"),
                   QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("phone-window-%1.png").arg(aCase)));
        env.insert(QStringLiteral("DISPLAY"), FDisplay.Name());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir.path());
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(QCoreApplication::applicationFilePath(), {});
        EXPECT_TRUE(client.waitForStarted(10000));
        QByteArray output;
        const bool ended = kyttest::WaitUntil(
            [&] {
                output += client.readAll();
                return client.state() == QProcess::NotRunning;
            },
            180000);
        output += client.readAll();
        const QString out = QString::fromLocal8Bit(output);
        EXPECT_TRUE(ended) << qPrintable(out.right(4000));
        EXPECT_EQ(client.exitStatus(), QProcess::NormalExit) << qPrintable(out.right(4000));
        EXPECT_EQ(client.exitCode(), 0) << qPrintable(out.right(4000));
        return out;
    }
    static QString Line(const QString &aOut, const QString &aStart)
    {
        for (const QString &line : aOut.split(QLatin1Char('\n')))
            if (line.startsWith(aStart))
                return line.mid(aStart.size()).trimmed();
        return QStringLiteral("(none)");
    }

    QTemporaryDir FDir;
    QString FData;
    kyttest::TKytTestServer FServer;
    kyttest::TTestSipServer FSip;
    kyttest::TXvfbDisplay FDisplay;
};

} // namespace

TEST_F(PhoneWindowReasonE2E, WithoutASoundDeviceTheWindowSaysWhyThePhoneIsOffline)
{
    const QString out = Run(QStringLiteral("no-sound"));
    EXPECT_EQ(Line(out, QStringLiteral("status line: ")), QStringLiteral("Не в сети: нет звукового устройства")) << qPrintable(out.right(3000));
    EXPECT_EQ(Line(out, QStringLiteral("registration: ")), QStringLiteral("Не в сети"));
    EXPECT_FALSE(FSip.Registered(QStringLiteral("1001")));
}

TEST_F(PhoneWindowReasonE2E, ACallThatFailsLeavesTheWindowSayingWhy)
{
    const QString out = Run(QStringLiteral("call-fails"));
    ASSERT_TRUE(out.contains(QStringLiteral("dialled"))) << qPrintable(out.right(3000));
    // The registrar knows nobody as 1009: 404, which the phone calls "Недоступен".
    const std::vector<int> answers = FSip.InviteAnswers();
    EXPECT_EQ(answers, std::vector<int>{404});
    EXPECT_EQ(Line(out, QStringLiteral("status line: ")), QStringLiteral("Недоступен")) << qPrintable(out.right(3000));
    EXPECT_EQ(Line(out, QStringLiteral("registration: ")), QStringLiteral("В сети"));
}
