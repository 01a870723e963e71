// Test entry: an application object lives for the whole run so that timers and posted
// events behave as in the client; the programs of user-interface libraries get a headless
// QApplication, the others a QCoreApplication. The platform, the log and the bus have their
// sets for the whole run, as in the program: every library below may queue calls for the
// main thread, make windows, log and subscribe.
#include "SDK/BusServices.h"
#include "SDK/LogServices.h"
#include "platform/PlatformServices.h"
#include "tests/support/ChildMode.h"

#ifdef KYT_TEST_UI
#include <QApplication>
using TTestApplication = QApplication;
#else
#include <QCoreApplication>
using TTestApplication = QCoreApplication;
#endif
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // ctest gives the same (tests/CMakeLists.txt): the offscreen screen of a desktop's size.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" KYT_TEST_SCREEN_CONFIG);
    // The desktop's session bus of the machine stays out of the run (the program shows its
    // notices there): a test that wants one starts its own. A child process keeps what its
    // test gave it.
    if (qEnvironmentVariableIsEmpty("KYT_TEST_CHILD"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kyt-test-no-session-bus");
    TTestApplication app(argc, argv);
    TPlatformServices platform;
    TLogServices logs;
    TBusServices bus;
    const int childExit = kyttest::RunChildModeIfAsked();
    if (childExit >= 0)
        return childExit;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
