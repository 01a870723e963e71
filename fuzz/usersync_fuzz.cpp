// Messages the user's other machines and the network's services send him: comments, call
// history change lists and callback notifications, each applied to a real history database.
// The first byte picks which. Besides not crashing or reading beyond the message (the
// sanitizers watch that), it checks that the pending local comment is never overwritten by
// an older message and that the database stays usable.
#include "ZUD/Marks/Data/UnitComments.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Telephony/Data/UnitSyncCallHistory.h"
#include "ZUD/Boards/Data/UnitUserCallBack.h"

#include "SDK/BusServices.h"
#include "SDK/LogServices.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "platform/PlatformServices.h"
#include "tests/support/ScopedServices.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

struct TWorld
{
    TWorld()
    {
        db.OnUserChanged(dir.path(), 1001, false);
        comments.SetBridge(db.Bridge());
        ucb.SetCurrentUserID(1001);
        ucb.SetHistoryBridge(db.Bridge());
        comments.StoreElementComment(1, 2, QStringLiteral("local"), 4000000000u);
    }
    QTemporaryDir dir;
    THistoryDatabase db;
    TControlComments comments;
    TSyncCallHistory calls{&comments};
    TKYTUserCallBack ucb;
};

TWorld &World()
{
    static int argc = 1;
    static char name[] = "usersync_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static kyttest::TScopedServices<TPlatformServices, TLogServices, TBusServices, TSDKServices, TSessionServices, TCatalogServices> services;
    static TWorld world;
    return world;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    if (aSize < 1)
        return 0;
    TWorld &w = World();
    const QByteArray message(reinterpret_cast<const char *>(aData) + 1, static_cast<qsizetype>(aSize - 1));
    switch (aData[0] % 3) {
    case 0:
        w.comments.ProcessCommentMsg(1, 2, message, 1001, 0, 1700000000);
        break;
    case 1:
        w.calls.ProcessPushedMsg(1, 2, message, 1001, 0, 1700000000);
        break;
    default:
        w.ucb.ProcessShortMsg(1, 2, message, 1001, 0, UCB_TYPE_KYT, 1700000000);
        break;
    }
    Check(w.comments.GetElementComment(1, 2) == QStringLiteral("local"));
    Check(w.db.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM SYSTEMDB"), -1) >= 1);
    return 0;
}
