#pragma once
// The ground of a test that runs the program in its own process against the test server:
// demo users on the server, and a data folder whose settings list that server.
#include "tests/support/TestUtil.h"

#include "TestCatalogStore.h"
#include "TestServer.h"

#include <QString>

#include <cstdint>
#include <initializer_list>

#include <gtest/gtest.h>

namespace programtest {

// Adds aIds to aServer as users with the password "demo" + id, starts it, and writes
// aData's kyt-center.ini with aServer as its only server.
inline ::testing::AssertionResult StartServerForData(kyttest::TKytTestServer &aServer, const QString &aData,
                                                     std::initializer_list<uint32_t> aIds)
{
    for (uint32_t id : aIds) {
        kyttest::TTestUser u;
        u.Id = id;
        u.Password = "demo" + QByteArray::number(id);
        aServer.Users().Add(u);
    }
    if (!aServer.Start())
        return ::testing::AssertionFailure() << "the test server did not start";
    kyttest::WriteAll(aData + QStringLiteral("kyt-center.ini"),
                      QStringLiteral("[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%1\r\n")
                          .arg(aServer.Port())
                          .toUtf8());
    return ::testing::AssertionSuccess();
}

// Puts the deployment's settings element that lets members use the phone ("sipphone" on) into
// aServer's catalogue, followed by aMoreCatalog (more lines of the same text form).
inline ::testing::AssertionResult AllowPhoneInCatalog(kyttest::TKytTestServer &aServer,
                                                      const QString &aMoreCatalog = QString())
{
    QString error;
    if (!kyttest::LoadCatalogText(aServer,
                                  QStringLiteral("cat 7 Настройки\nel 7 952 KYT_OPTIONS | "
                                                 "<KYT_SETTINGS_TYPE>KYT_OPTIONS</KYT_SETTINGS_TYPE><sipphone>on</sipphone>\n") +
                                      aMoreCatalog,
                                  error))
        return ::testing::AssertionFailure() << error.toStdString();
    return ::testing::AssertionSuccess();
}

// Names aHost ("127.0.0.1:PORT") in aData's kyt-center.ini as the deployment's web interface,
// mobile site and update service, as a deployment configures them.
inline void ConfigureWebHostsForData(const QString &aData, const QString &aHost)
{
    const QString file = aData + QStringLiteral("kyt-center.ini");
    kyttest::WriteAll(file, kyttest::ReadAll(file) + QStringLiteral("[Connecting]\r\nweb_host=%1\r\nmobile_host=%1\r\nupdate_host=%1\r\n")
                                                          .arg(aHost)
                                                          .toUtf8());
}

} // namespace programtest
