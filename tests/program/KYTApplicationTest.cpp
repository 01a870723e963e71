#include "program/KYTApplication.h"

#include "SDK/Log.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/RichView/RFAnimation.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/uDB.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/MsgStoreLink.h"
#include "ZUD/Messages/Data/MsgController.h"
#include "tests/support/TestUtil.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(KYTApplicationTest, OwnsTheServicesForOneRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString logFile = dir.filePath(QStringLiteral("KYT-Center.log"));
    {
        QString error;
        TKYTApplication program(logFile, error);
        ASSERT_TRUE(program.Started()) << error.toStdString();
        // Each layer's accessors read the program's sets.
        EXPECT_EQ(GetHistoryDB(), &TSDKServices::Required().HistoryDB);
        EXPECT_EQ(&Screen(), &TWindowServices::Required().Screen);
        EXPECT_EQ(GetDefRFStyles(), GetDefRFStyles());
        TOnlineClient *session = AcquireOnlineClient();
        EXPECT_EQ(TSessionServices::Required().OnlineClient.get(), session);
        TMsgController *controller = AcquireMsgController();
        EXPECT_EQ(TMessagesDataServices::Required().MsgController.get(), controller);
        // The program's contact lists store what they receive there.
        EXPECT_EQ(AcquireMsgStore(), controller);
        ReleaseMsgStore();
        EXPECT_NE(TSDKUIServices::Current(), nullptr);
        EXPECT_NE(MainLog(), nullptr);
        Log(QStringLiteral("while running"));
        // Still held when the program ends: they go with it all the same.
    }
    // Nothing of the run is left: no set is installed, the log is closed.
    EXPECT_EQ(TSDKServices::Current(), nullptr);
    EXPECT_EQ(TWindowServices::Current(), nullptr);
    EXPECT_EQ(TRichViewServices::Current(), nullptr);
    EXPECT_EQ(TSessionServices::Current(), nullptr);
    EXPECT_EQ(TSDKUIServices::Current(), nullptr);
    EXPECT_EQ(TCatalogServices::Current(), nullptr);
    EXPECT_EQ(TMessagesDataServices::Current(), nullptr);
    EXPECT_EQ(AcquireMsgStore(), nullptr);
    EXPECT_THROW(GetHistoryDB(), EServicesMissing);
    EXPECT_THROW(Screen(), EServicesMissing);
    EXPECT_EQ(OnlineClient(), nullptr);
    EXPECT_EQ(MainLog(), nullptr);
    const QString text = kyttest::ReadUtf16(logFile);
    EXPECT_TRUE(text.contains(QStringLiteral("Program started")));
    const auto running = text.indexOf(QStringLiteral("while running"));
    const auto ended = text.indexOf(QStringLiteral("Program ended"));
    EXPECT_GT(running, 0);
    EXPECT_GT(ended, running);
}

TEST(KYTApplicationTest, TheViewsSharedPartsEndWithTheRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        QString error;
        TKYTApplication program(dir.filePath(QStringLiteral("KYT-Center.log")), error);
        ASSERT_TRUE(program.Started()) << error.toStdString();
        // Released pictures come back through the picture cache while the program runs.
        const TRFPictureLoader loader = SetRFPictureLoader(nullptr);
        EXPECT_EQ(loader, &LoadRFPictureContent);
        SetRFPictureLoader(loader);
        EXPECT_NE(GetRFAnimation(), nullptr);
    }
    // The one animation timer of the program went with it.
    EXPECT_EQ(GetRFAnimation(false), nullptr);
    EXPECT_EQ(SetRFPictureLoader(nullptr), nullptr);
}

TEST(KYTApplicationTest, ALogThatCannotBeOpenedStopsTheStart)
{
    QTemporaryDir dir;
    QString error;
    TKYTApplication program(dir.path(), error); // a folder, not a file
    EXPECT_FALSE(program.Started());
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
