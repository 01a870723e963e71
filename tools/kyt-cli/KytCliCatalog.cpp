/*
 * Runs the catalogue receipt over a local database and reports the totals once the bus announces
 * that the catalogue is ready. The constructor joins bus events, database and receiver and
 * publishes the receiver globally; OnBus then counts, emits the event and calls the ready
 * callback.
 */
#include "KytCliCatalog.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/CatalogRcv.h"
#include "ZUD/Catalog/UnitCatalogClient.h"

#include <QDir>

TKytCliCatalog::TKytCliCatalog(const QString &aDataDir, TKytCli::TEmit aEmit, std::function<void()> aOnReady)
    : FEmit(std::move(aEmit)), FOnReady(std::move(aOnReady))
{
    FEvents = std::make_unique<TKYTEvents>(nullptr);
    FEvents->SetOnKYTMessage({this, &TKytCliCatalog::OnBus});
    FClient = std::make_unique<TBaseCatalogClient>();
    QDir().mkpath(aDataDir);
    FClient->SetDbPath(aDataDir);
    // A failed open does not stop the setup; the result is only kept for Opened().
    FOpened = FClient->OpenDB();
    FRcv = std::make_unique<TKYTCatalogRcv>();
    FRcv->OnLogEvent = [](const QString &aText) { Log(aText); };
    FRcv->SetCatalogClient(FClient.get());
    FRcv->CatalogTypeNeeded(cgtMain);
    SetCatalogRcv(FRcv.get());
    // A tool run by hand or by tests: the receiver subscribes as soon as the session is
    // online instead of after the client's delay.
    if (TOnlineClient *s = OnlineClient())
        s->SubscribeDelayMs = 0;
}

TKytCliCatalog::~TKytCliCatalog()
{
    // The global pointer is cleared before its receiver goes, and the receiver goes before the
    // client it was given as a raw pointer.
    SetCatalogRcv(nullptr);
    FRcv.reset();
    FClient.reset();
}

void TKytCliCatalog::OnBus(TComponent *, TMessage &aMsg)
{
    if (aMsg.Msg != RM_CATALOG_CLIENT_ONLINE_AND_READY)
        return;
    int elements = 0;
    int catalogs = 0;
    // Ids without a catalogue are skipped: two catalogues of 3 and 4 elements give catalogs 2 and
    // elements 7.
    for (Integer id = 1; id <= kMaxCatalogID; ++id)
        if (TBaseCatalog *c = FClient->GetCatalogByID(id)) {
            ++catalogs;
            elements += c->CountElements();
        }
    FEmit(TKytEvent{{QStringLiteral("event"), QStringLiteral("catalog")},
                    {QStringLiteral("elements"), elements},
                    {QStringLiteral("catalogs"), catalogs},
                    {QStringLiteral("received"), FRcv->Thread()->LastRcvCount()}});
    if (FOnReady)
        FOnReady();
}
