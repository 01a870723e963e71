// A history answer as the server sends it at sign-in, through the message store: records
// of a length word and a 24-byte head, plain messages (4), messages with their status (12)
// and status lists (1542). Besides not crashing or reading beyond the answer (the
// sanitizers watch that), it checks that a bad answer ends only with the over-long-record
// error, and that what is counted stays within what the answer's bytes can hold. Each
// input is stored in a batch that is given up, so the store stays as small as it started.
#include "ZUD/Messages/Data/MsgController.h"

#include "SDK/BusServices.h"
#include "SDK/LogServices.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/MsgsIDStorage.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "platform/SysUtils.h"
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

struct TFuzzStore
{
    TFuzzStore()
    {
        Check(Dir.isValid());
        Check(Database.OnUserChanged(Dir.path(), 1001, false));
        Store = AcquireMsgController();
        Store->SetBridge(Database.Bridge());
        Store->SetCurrentUserID(1001);
    }
    QTemporaryDir Dir;
    THistoryDatabase Database;
    TMsgController *Store = nullptr;
};

TFuzzStore *gStore = nullptr; // static: test hook (the one store of this fuzz program)

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static kyttest::TScopedServices<TPlatformServices, TLogServices, TBusServices, TSDKServices, TSessionServices, TCatalogServices,
                                    TMessagesDataServices>
        services;
    static TFuzzStore store;
    gStore = &store;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    const QByteArray answer(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));
    TADOSimpleBridge *bridge = gStore->Database.Bridge();
    Check(bridge->StartTransaction());
    TMsgController::THistoryCounts counts;
    TMaxShortMsgCnt book;
    try {
        gStore->Store->StoreHistoryAnswer(answer, counts, book);
    } catch (const Exception &e) {
        Check(e.Message() == QStringLiteral("Длина строки превышает максимальное значение"));
    }
    bridge->RollbackTransaction();
    // Every record takes at least 28 bytes and every status entry 20.
    Check(counts.Stored >= 0 && counts.Deleted >= 0);
    Check(static_cast<size_t>(counts.Stored + counts.Deleted) <= aSize / 20 + 1);
    return 0;
}
