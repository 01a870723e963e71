#pragma once
// A fixture whose in-process program signs in to the test server as 1001 (1002 is the other
// member) at the start of each test, on a data folder of its own, and is ended after it.
#include "program/KYTApplication.h"
#include "SDK/AppPaths.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "tests/program/ClientProcess.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

namespace programtest {

class TSignedInProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FData.isValid());
        FDataDir = FData.path() + QLatin1Char('/');
        ASSERT_TRUE(ServeTwoMembersSignedInAs1001(FServer, FDataDir));
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FDataDir});
        FProgram = std::make_unique<TKYTApplication>();
        FForm = FProgram->CreateMainForm();
        ASSERT_NE(FForm, nullptr);
        ShowLoginOrAutoLogin(FForm->Registration());
        ASSERT_TRUE(kyttest::WaitUntil([] { return GetIsClientOnline(); }, 60000));
        ASSERT_TRUE(kyttest::WaitUntil([] { return TADOSimpleBridge::GetIsOpened(GetHistoryDBBridge()); }, 30000));
    }
    void TearDown() override
    {
        FProgram.reset();
        SetCommandLineParams(QStringList());
        FServer.Stop();
    }

    QTemporaryDir FData;
    QString FDataDir;
    kyttest::TKytTestServer FServer;
    std::unique_ptr<TKYTApplication> FProgram;
    TKYTForm *FForm = nullptr;
};

} // namespace programtest
