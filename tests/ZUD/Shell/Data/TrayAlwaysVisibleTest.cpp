#include "ZUD/Shell/Data/TrayAlwaysVisible.h"

#include "tests/ZUD/Shell/Data/ShellTestUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(TrayAlwaysVisible, OptionOffDoesNothing)
{
    shelltest::TLogFile log;
    EXPECT_FALSE(ApplyTrayIconAlwaysShow(false, QStringLiteral("kyt-center"), 0, 1));
    EXPECT_FALSE(log.Text().contains(QStringLiteral("SetTrayIconAlwaysVisible")));
}

TEST(TrayAlwaysVisible, OptionOnLogsWhyTheDesktopCannotDoIt)
{
    shelltest::TLogFile log;
    EXPECT_FALSE(ApplyTrayIconAlwaysShow(true, QStringLiteral("kyt-center"), 0, 1));
    EXPECT_TRUE(log.Text().contains(QStringLiteral("SetTrayIconAlwaysVisible err=") + QString::fromLatin1(kTrayNoAlwaysShowReason)))
        << log.Text().toStdString();
}

} // namespace
