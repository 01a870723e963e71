#pragma once
// A fixture whose in-process program signs in to the test server as 1001 (1002 is the other
// member) with the phone allowed: the server's SIP proxy knows the given peers (password
// "peer-secret"), the settings file points the phone at it and the sound devices are fakes.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"
#include "SDK/AppPaths.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/Telephony/Data/SipAgent.h"
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "platform/AudioDevices.h"
#include "tests/program/ClientProcess.h"
#include "tests/program/ProgramServerData.h"
#include "tests/support/TestUtil.h"

#include "TestCatalogStore.h"
#include "TestServer.h"
#include "TestSip.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

namespace programtest {

class TPhoneProgramTest : public ::testing::Test
{
protected:
    // aCatalogText: catalogue lines of the case, loaded after the phone's permission.
    void StartPhoneProgram(const QString &aCatalogText, const QStringList &aPeers)
    {
        ASSERT_TRUE(FData.isValid());
        FDataDir = FData.path() + QLatin1Char('/');
        ASSERT_TRUE(ServeTwoMembersSignedInAs1001(FServer, FDataDir));
        QString error;
        ASSERT_TRUE(programtest::AllowPhoneInCatalog(FServer, aCatalogText));
        kyttest::AttachSipToServer(FSip, FServer);
        for (const QString &peer : aPeers)
            FSip.AddPeer(peer, QStringLiteral("peer-secret"));
        ASSERT_TRUE(FSip.Start(0, &error)) << error.toStdString();
        QFile ini(QDir(FDataDir).filePath(QStringLiteral("kyt-center.ini")));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write(QStringLiteral("[Connecting]\r\nsip_host=127.0.0.1:%1\r\n").arg(FSip.Port()).toUtf8());
        ini.close();
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FDataDir});
        FProgram = std::make_unique<TKYTApplication>();
        FForm = FProgram->CreateMainForm();
        ASSERT_NE(FForm, nullptr);
        auto devices = std::make_unique<TFakeAudioDevices>();
        devices->Inputs = {QStringLiteral("Mic")};
        devices->Outputs = {QStringLiteral("Speaker")};
        TAudioServices::Required().Devices = std::move(devices);
        ShowLoginOrAutoLogin(FForm->Registration());
        ASSERT_TRUE(kyttest::WaitUntil([] { return GetIsClientOnline(); }, 60000));
        ASSERT_TRUE(kyttest::WaitUntil([] { return TADOSimpleBridge::GetIsOpened(GetHistoryDBBridge()); }, 30000));
    }
    void TearDown() override
    {
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FSip.Stop();
        FServer.Stop();
    }
    // The permission comes with the catalogue after the first session's objects: one
    // reconnect makes the phone register.
    void Register(TSipPhoneCtrl *aPhone)
    {
        TContactList *list = FProgram->Links().ContactList();
        ASSERT_TRUE(kyttest::WaitUntil([aPhone] { return aPhone->AllowedPhone(); }, 30000));
        if (!aPhone->SIPvoip().Active()) {
            list->SetOnLine(usOffline, true);
            ASSERT_TRUE(kyttest::WaitUntil([] { return !GetIsClientOnline(); }, 30000));
            list->SetOnLine(usOnline, true);
            ASSERT_TRUE(kyttest::WaitUntil([] { return GetIsClientOnline(); }, 30000));
        }
        ASSERT_TRUE(kyttest::WaitUntil([] { return GetSipRegistered(); }, 30000));
    }

    QTemporaryDir FData;
    QString FDataDir;
    kyttest::TKytTestServer FServer;
    kyttest::TTestSipServer FSip;
    std::unique_ptr<TKYTApplication> FProgram;
    TKYTForm *FForm = nullptr;
};

} // namespace programtest
