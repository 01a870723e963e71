// A person the catalogue does not hold, end to end: the program signed in as 1001 to the test
// server, whose catalogue gives nobody out; the server keeps 1002 for whoever asks for him by
// id. A message from 1002 (kyt-cli) makes him a placeholder, "Неизвестный 1002"; the program
// asks the server for him once its catalogue is in step, and the catalogue message that
// answers fills the placeholder with his name.
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "tests/program/SignedInProgram.h"
#include "tests/support/TestUtil.h"

#include "TestCatalogStore.h"
#include "TestServer.h"

#include <QProcess>
#include <QTemporaryDir>

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#if defined(KYT_CLI_PATH)

namespace {

class UnknownElementsE2E : public programtest::TSignedInProgramTest
{
protected:
    // kyt-cli as aUser run to its end; false when it did not end well in time.
    bool Cli(const QString &aUser, const QStringList &aArgs)
    {
        QTemporaryDir data;
        QProcess cli;
        cli.start(QStringLiteral(KYT_CLI_PATH),
                  QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                              QString::number(FServer.Port()), QStringLiteral("--user"), aUser, QStringLiteral("--password"),
                              QStringLiteral("demo") + aUser, QStringLiteral("--data"), data.path()} +
                      aArgs);
        return cli.waitForFinished(60000) && cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0;
    }
    // The element ids the program asked for with the command, in order.
    std::vector<int32_t> AskedFor(uint8_t aCmd)
    {
        std::vector<int32_t> ids;
        std::lock_guard<std::mutex> g(FServer.CatalogRequestLock);
        for (const auto &request : FServer.CatalogRequests)
            if (request.Cmd == aCmd)
                for (const auto &item : request.Items)
                    if (item[1] == 2)
                        ids.push_back(item[0]);
        return ids;
    }
    static TBaseElement *Person(Integer aID)
    {
        TCatalogUsers *users = UsersCatalog();
        return users ? users->GetElementByID(aID) : nullptr;
    }
};

TEST_F(UnknownElementsE2E, AMessageFromAPersonNotInTheCatalogueFillsHisPlaceholderFromTheServer)
{
    kyttest::HoldCatalogElement(FServer, 2, 1002, QStringLiteral("Петрова Мария Сергеевна"),
                                QStringLiteral("<fname>Мария</fname><lname>Петрова</lname><mname>Сергеевна</mname>"));
    ASSERT_TRUE(Cli(QStringLiteral("1002"), {QStringLiteral("--send"), QStringLiteral("1001:Здравствуйте"),
                                             QStringLiteral("--wait"), QStringLiteral("1")}));
    // The message makes him a placeholder first.
    ASSERT_TRUE(kyttest::WaitUntil([] { return Person(1002) != nullptr; }, 30000));
    // Asked for once, with no date yet, and filled by the answer.
    EXPECT_TRUE(kyttest::WaitUntil([] { return Person(1002) && !Person(1002)->IsUnknown(); }, 30000))
        << Person(1002)->ElName().toStdString();
    EXPECT_EQ(Person(1002)->ElName(), QStringLiteral("Петрова Мария Сергеевна"));
    EXPECT_EQ(AskedFor(kyttest::kCmdGetCatalog), std::vector<int32_t>{1002});
}

} // namespace

#endif
