/*
 * Lets the test executable start itself again as a helper process. Static registrars fill a map
 * from role name to function, and the child looks up its role there and returns that function's
 * result as exit code. The parent either launches a child and judges how it died, or drains a
 * process already started.
 */
#include "tests/support/ChildMode.h"

#include "tests/support/TestUtil.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace kyttest {

namespace {
std::map<std::string, TChildMain> &Registry()
{
    // Built on first use, so registrars in other source files can run in whatever order static
    // initialisation takes.
    static std::map<std::string, TChildMain> roles;
    return roles;
}
} // namespace

TChildModeRegistrar::TChildModeRegistrar(const char *aName, TChildMain aMain)
{
    Registry()[aName] = aMain;
}

int RunChildModeIfAsked()
{
    const char *name = std::getenv("KYT_TEST_CHILD");
    if (!name || !*name)
        return -1;
    auto it = Registry().find(name);
    if (it == Registry().end()) {
        std::fprintf(stderr, "no test child role named %s\n", name);
        // Differs from -1, so a misspelt role isn't taken for none asked.
        return 2;
    }
    return it->second();
}

bool RunChildExpectingKill(const char *aName, const std::vector<std::pair<QString, QString>> &aEnv, std::string &aWhy)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KYT_TEST_CHILD"), QString::fromLatin1(aName));
    // Inserted last, so an entry here replaces an inherited variable of the same name.
    for (const auto &[key, value] : aEnv)
        env.insert(key, value);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForStarted(30000)) {
        aWhy = "the child did not start";
        return false;
    }
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished(5000);
        aWhy = "the child did not end";
        return false;
    }
    // A role that returns normally, even with 0, counts as failure.
    if (child.exitStatus() == QProcess::CrashExit)
        return true;
    aWhy = "exit code " + std::to_string(child.exitCode()) + ": " + child.readAllStandardError().toStdString();
    return false;
}

bool WaitForEnd(QProcess &aProcess, int aTimeoutMs, QByteArray &aOutput)
{
    const bool ended = WaitUntil(
        [&] {
            aOutput += aProcess.readAll();
            return aProcess.state() == QProcess::NotRunning;
        },
        aTimeoutMs);
    // Picks up what came after the last poll; on a time-out the process is left running.
    aOutput += aProcess.readAll();
    return ended;
}

} // namespace kyttest
