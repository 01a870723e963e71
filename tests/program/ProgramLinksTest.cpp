// The shell's tray notices through the program's links: on the tray icon while the tray
// notifications exist, in the log when there is no tray to show them.
#include "program/ProgramLinks.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/Informers.h"
#include "ZUD/Shell/TrayIconHost.h"
#include "platform/ui/WindowServices.h"
#include "tests/ZUD/Shell/Data/ShellTestUtil.h"
#include "tests/support/ScopedServices.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgramLinks, TrayNoticesReachTheTrayIconOrTheLog)
{
    kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TSessionServices,
                             TCatalogServices, TShellServices>
        services;
    shelltest::TLogFile log;
    {
        TProgramLinks links;
        links.AcquireInformers(TNotifyEvent(), TNotifyEvent(), TNotifyEvent());
        auto *host = dynamic_cast<TProgramTrayIconHost *>(AcquireInformers()->TrayIcon()->Host());
        ReleaseInformers();
        ASSERT_NE(host, nullptr);
        links.ShowTrayBalloonHint(QStringLiteral("Нет связи"), QStringLiteral("Сервер недоступен"), tbiError, 10);
        EXPECT_TRUE(host->State().BalloonShown);
        EXPECT_EQ(host->State().BalloonIcon, bitError);
        links.HideTrayBalloonHint();
        EXPECT_FALSE(host->State().BalloonShown);
        links.ReleaseInformers();

        links.ShowTrayBalloonHint(QStringLiteral("Нет связи"), QStringLiteral("Сервер недоступен"), tbiWarning, 10);
    }
    EXPECT_TRUE(log.Text().contains(QStringLiteral("ShowTrayBalloonHint: no tray notifications in this build: Нет связи: Сервер недоступен")));
    DoneKYTHandler();
    FreeResourceImages();
}

} // namespace
