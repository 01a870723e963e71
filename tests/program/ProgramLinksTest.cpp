// The shell's tray notices through the program's links: on the tray icon while the tray
// notifications exist, in the log when there is no tray to show them.
#include "program/ProgramLinks.h"

#include "platform/AudioDevices.h"
#include "tests/support/TestUtil.h"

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
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "ZUD/Messages/Data/UnreadMsgsIndicator.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/UIServicesSet.h"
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
    EXPECT_TRUE(log.Text().contains(QStringLiteral("ShowTrayBalloonHint: no tray icon to show it at: Нет связи: Сервер недоступен")));
    DoneKYTHandler();
    FreeResourceImages();
}

// The read-by-recipient indicator as the main form acquires it through the links: its named
// action in the element menus, its notice on the tray, and a click on that notice heard.
TEST(ProgramLinks, TheUnreadIndicatorsNoticeAndActionReachTheTrayAndTheMenus)
{
    kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TUIServicesSet,
                             TSessionServices, TCatalogServices, TShellServices, TMessagesDataServices>
        services;
    shelltest::TLogFile log;
    {
        TProgramLinks links;
        links.AcquireInformers(TNotifyEvent(), TNotifyEvent(), TNotifyEvent());
        links.AcquireExActionList();
        links.AcquireUnreadMsgsIndicator();
        ASSERT_NE(UnreadMsgsIndicator(), nullptr);
        EXPECT_NE(ExActionList()->GetActionByName(QLatin1String(TUnreadMsgsIndicator::kNotifyActionName)), nullptr);

        ASSERT_TRUE(MsgViews().OnReadAllNotice);
        MsgViews().OnReadAllNotice(1001);
        const TOneInformer *notice = Informers()->GetInformerBy(0, itReadAllMyMsgs, 0, 1001);
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->GetInformerUserID(), 1001);
        EXPECT_TRUE(notice->ImgInfo().IsOverlay);
        EXPECT_EQ(notice->ImgInfo().OverlayRes, QStringLiteral("MARK_UNDER"));
        // A double click on the tray runs the newest notice.
        Informers()->RunActive();
        EXPECT_TRUE(log.Text().contains(
            QStringLiteral("OpenFormMsgUserByID=1001>TUnreadMsgsIndicator.OnKYTMessage.RM_INFORMER_RUNNED.itReadAllMyMsgs")));
        MsgViews().OnReadAllNoticeGone(1001);
        EXPECT_EQ(Informers()->GetInformerBy(0, itReadAllMyMsgs, 0, 1001), nullptr);

        links.ReleaseUnreadMsgsIndicator();
        EXPECT_EQ(UnreadMsgsIndicator(), nullptr);
        EXPECT_FALSE(MsgViews().OnReadAllNotice);
        links.ReleaseExActionList();
        links.ReleaseInformers();
    }
    DoneKYTHandler();
    FreeResourceImages();
}

} // namespace

namespace {

// The voice page's ring test through the program's links: the phone's own player reads the
// WAV and plays it in pieces on the chosen device; a second test stops the first.
TEST(ProgramLinks, TestSoundsPlayThroughThePhonesPlayer)
{
    kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices, TSessionServices,
                             TCatalogServices, TShellServices>
        services;
    TAudioServices audio;
    auto devices = std::make_unique<TFakeAudioDevices>();
    TFakeAudioDevices *fake = devices.get();
    fake->Outputs = {QStringLiteral("Speakers"), QStringLiteral("Headset")};
    fake->HoldPlayback = true;
    audio.Devices = std::move(devices);
    {
        TProgramLinks links;
        const QString ring = kyttest::SourcePath(QStringLiteral("resources/Sounds/ringin.wav"));
        ASSERT_TRUE(links.PlayTestSound(ring, QStringLiteral("Headset")));
        ASSERT_EQ(fake->OpenOuts.size(), 1u);
        // 28 800 bytes of sound: 90 pieces of 20 ms.
        EXPECT_EQ(fake->OpenOuts[0]->Played.size(), 90u);
        EXPECT_EQ(fake->OpenOuts[0]->Played[0].size(), 320);
        EXPECT_TRUE(fake->PlayedFiles.empty());
        ASSERT_TRUE(links.PlayTestSound(ring, kAllWaveDevices));
        EXPECT_EQ(fake->OpenOuts.size(), 2u);
    }
    EXPECT_TRUE(fake->OpenOuts.empty());
    DoneKYTHandler();
    FreeResourceImages();
}

} // namespace
