#pragma once
// kyt-cli --catalog: runs the client's own catalogue receipt into the user's folder of the
// data folder (the catalogue database "DarvoCatalog.mdb" there) and prints, once the catalogue is online and
// ready, {"event":"catalog","elements":N,"catalogs":C,"received":R}: N the elements held in
// memory, C the catalogues, R the catalogue messages of the last batch.
#include "KytCli.h"

#include <functional>
#include <memory>

class TBaseCatalogClient;
class TKYTCatalogRcv;
class TKYTEvents;
class TComponent;
struct TMessage;

class TKytCliCatalog
{
public:
    // aOnReady runs after the event was printed. Call after the session exists.
    TKytCliCatalog(const QString &aDataDir, TKytCli::TEmit aEmit, std::function<void()> aOnReady);
    ~TKytCliCatalog();
    bool Opened() const { return FOpened; }

private:
    void OnBus(TComponent *aSender, TMessage &aMsg);

    TKytCli::TEmit FEmit;
    std::function<void()> FOnReady;
    std::unique_ptr<TKYTEvents> FEvents;
    std::unique_ptr<TBaseCatalogClient> FClient;
    std::unique_ptr<TKYTCatalogRcv> FRcv;
    bool FOpened = false;
};
