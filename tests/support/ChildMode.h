#pragma once
// A test program can play a helper role in a second process (holding a file lock, acting as
// a peer): the test starts its own program with KYT_TEST_CHILD=<name> in the environment,
// and main runs the registered function instead of the tests.
//
//     KYT_TEST_CHILD_MODE(hold_lock) { ...; return 0; }

#include <QByteArray>
#include <QString>

#include <string>
#include <utility>
#include <vector>

class QProcess;

namespace kyttest {

using TChildMain = int (*)();

struct TChildModeRegistrar
{
    TChildModeRegistrar(const char *aName, TChildMain aMain);
};

// The exit code of the registered role named by KYT_TEST_CHILD; -1 when none is asked.
int RunChildModeIfAsked();

// Runs this test program as the role aName, with KYT_TEST_CHILD and the variables of aEnv
// added to its environment, and waits until it ends (two minutes at most). True when it was
// killed, as a role that ends itself with SIGKILL is; otherwise false, with what it said
// (exit code and error output) in aWhy.
bool RunChildExpectingKill(const char *aName, const std::vector<std::pair<QString, QString>> &aEnv, std::string &aWhy);

// Runs the event loop until the started process ends or the time-out passes, gathering what
// it writes (its channels merged, as the caller set them) into aOutput; true when it ended.
bool WaitForEnd(QProcess &aProcess, int aTimeoutMs, QByteArray &aOutput);

} // namespace kyttest

#define KYT_TEST_CHILD_MODE(name)                                                   \
    static int name##_child_main();                                                 \
    static const kyttest::TChildModeRegistrar name##_child_registrar(#name, &name##_child_main); \
    static int name##_child_main()
