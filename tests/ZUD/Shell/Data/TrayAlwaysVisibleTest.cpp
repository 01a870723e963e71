#include "ZUD/Shell/Data/TrayAlwaysVisible.h"

#include "tests/ZUD/Shell/Data/ShellTestUtil.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Puts a request in for one test and the real one back afterwards.
struct TTrayRequestScope
{
    explicit TTrayRequestScope(TTrayAlwaysShowRequest aRequest) { SetTrayAlwaysShowRequest(std::move(aRequest)); }
    ~TTrayRequestScope() { SetTrayAlwaysShowRequest(nullptr); }
};

TEST(TrayAlwaysVisible, OptionOffAsksNothing)
{
    shelltest::TLogFile log;
    int asked = 0;
    TTrayRequestScope scope([&](const QString &, HWND, UINT, QString &) { return ++asked > 0; });
    EXPECT_FALSE(ApplyTrayIconAlwaysShow(false, QStringLiteral("kyt-center"), 0, 1));
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(log.Text().contains(QStringLiteral("SetTrayIconAlwaysVisible")));
}

// The option on: the request gets the icon, and its answer is the result; a refusal or a
// failure is logged with its reason, a success is not.
TEST(TrayAlwaysVisible, OptionOnAsksTheDesktopAndLogsWhyItCouldNot)
{
    struct TCase
    {
        const char *Name;
        bool Answer;
        const char *Reason;
        bool Throws;
        const char *Logged;
    };
    const TCase cases[] = {
        {"kept", true, "", false, nullptr},
        {"refused", false, "no such preference here", false, "SetTrayIconAlwaysVisible err=no such preference here"},
        {"failed", false, "", true, "SetTrayIconAlwaysVisible err=panel gone"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        shelltest::TLogFile log;
        QString exe;
        UINT icon = 0;
        TTrayRequestScope scope([&](const QString &aExe, HWND, UINT aIcon, QString &aReason) {
            exe = aExe;
            icon = aIcon;
            if (c.Throws)
                throw std::runtime_error("panel gone");
            aReason = QString::fromLatin1(c.Reason);
            return c.Answer;
        });
        EXPECT_EQ(ApplyTrayIconAlwaysShow(true, QStringLiteral("kyt-center"), 0, 7), c.Answer);
        EXPECT_EQ(exe, QStringLiteral("kyt-center"));
        EXPECT_EQ(icon, 7u);
        if (c.Logged)
            EXPECT_TRUE(log.Text().contains(QString::fromLatin1(c.Logged))) << log.Text().toStdString();
        else
            EXPECT_FALSE(log.Text().contains(QStringLiteral("SetTrayIconAlwaysVisible"))) << log.Text().toStdString();
    }
}

// This system's desktops keep no such preference: the request says no, and why.
TEST(TrayAlwaysVisible, TheDesktopsRequestRefusesWithAReason)
{
    QString reason;
    EXPECT_FALSE(SetTrayIconAlwaysVisible(QStringLiteral("kyt-center"), 0, 1, reason));
    EXPECT_FALSE(reason.isEmpty());
}

} // namespace
