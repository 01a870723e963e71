// The conversation view over the store and a server: what the user has wholly seen is what
// the read receipts cover; a message still waiting below the visible part stays unread.
#include "ZUD/Messages/ConversationStore.h"

#include "ZUD/Catalog/UnitHistory.h"
#include "SDK/Windows/ConversationView.h"
#include "ZUD/Messages/Data/MsgController.h"

#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/UnitOnlineObj.h"
#include "platform/ui/Forms.h"

#include "TestWire.h"
#include "tests/TCPClient/SessionFixture.h"
#include "tests/ZUD/Messages/Data/ReceiptSide.h"
#include "tests/support/UiHarness.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace {

using msgtest::TReceiptSide;
using msgtest::TTakenReceipt;

QString ManyLines(int aCount)
{
    QStringList l;
    for (int i = 0; i < aCount; ++i)
        l << QStringLiteral("строка %1").arg(i);
    return l.join(QLatin1Char('\n'));
}

} // namespace

// 1002 wrote a short message and then a long one; the window shows the short one and the
// top of the long one. Nothing goes out while the window is in the background; once it is
// in front the receipt covers the short message alone, and the long one stays unread.
// Whether the long one came a minute later or in the same second makes no difference: a
// receipt names the messages it covers, not a date.
class ConversationStoreTest : public ::testing::TestWithParam<Cardinal>
{
};

TEST_P(ConversationStoreTest, ReceiptsCoverOnlyWhatWasWhollySeen)
{
    TReceiptSide me;
    ASSERT_TRUE(me.GoOnline());
    const Cardinal d = 1781000000;
    const Cardinal later = d + GetParam();
    ASSERT_TRUE(me.Store->DBInsertMsg(7, 42, d, 1002, mdReceived, QStringLiteral("коротко"), mssDelivered, d, false));
    ASSERT_TRUE(me.Store->DBInsertMsg(7, 43, later, 1002, mdReceived, ManyLines(60), mssDelivered, later, false));
    ASSERT_TRUE(me.Store->DBInsertMsg(7, 44, d + 70, 1003, mdReceived, QStringLiteral("другой"), mssDelivered, d + 70, false));
    ASSERT_EQ(me.Unread(1002), 2);

    TForm form;
    form.SetBounds(0, 0, 360, 220);
    auto *view = new TRFControlZUD(&form);
    view->SetParent(&form);
    view->SetBounds(0, 0, 360, 220);
    bool active = false;
    view->Env.FormActive = [&](const TRFControlZUD *) { return active; };
    view->Env.IdleMs = [] { return UInt64(0); };
    ConnectReadReceipts(view, me.Store);
    ASSERT_EQ(ShowStoredConversation(view, me.Store, 1002, 50), 2);
    EXPECT_EQ(view->Tag, 1002);
    EXPECT_EQ(view->UnreadCount(), 2);
    EXPECT_FALSE(view->TimerReading()->Enabled());

    form.Show();
    view->Format(false);
    view->ScrollTo(0);
    kyttest::RenderWidget(view->Widget());
    // In the background: seen nothing, reports nothing.
    view->ReadingTimerTick();
    EXPECT_TRUE(me.TakenSoFar().empty());

    active = true;
    view->Activated(QStringLiteral("test"));
    kyttest::RenderWidget(view->Widget());
    ASSERT_TRUE(view->TimerReading()->Enabled());
    view->ReadingTimerTick();
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !me.TakenSoFar().empty(); }, 20000));
    EXPECT_EQ(me.TakenSoFar(), (std::vector<TTakenReceipt>{{kyttest::kCmdMarkRead, {{7, 42}}}}));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return me.Unread(1002) == 1; }, 20000));
    EXPECT_EQ(me.Unread(1003), 1);
}

INSTANTIATE_TEST_SUITE_P(LongMessageLater, ConversationStoreTest, ::testing::Values(Cardinal(60), Cardinal(0)),
                         [](const ::testing::TestParamInfo<Cardinal> &aInfo) {
                             return aInfo.param == 0 ? std::string("InTheSameSecond") : std::string("AMinuteLater");
                         });
