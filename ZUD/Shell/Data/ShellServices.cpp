#include "ZUD/Shell/Data/ShellServices.h"

#include "SDK/KYTHandler.h"
#include "TCPClient/RegContainer.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/CatalogRcv.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Shell/Data/HungChecker.h"

TShellServices::TShellServices() : Links(std::make_unique<TShellLinks>()) {}

TShellServices::~TShellServices()
{
    // What the form did not free: the subscriber first, then what the links hold (they may
    // use the catalogue client and the session), then the objects in reverse order.
    KytEvents.reset();
    Links.reset();
    if (CatalogRcv && ::CatalogRcv() == CatalogRcv.get())
        SetCatalogRcv(nullptr);
    CatalogRcv.reset();
    Registration.reset();
    CatalogClient.reset();
    if (OnlineObjects) {
        OnlineObjects->SetOnlineClient(nullptr);
        if (GetOnlineObjContainer() == OnlineObjects.get())
            SetOnlineObjContainer(nullptr);
        OnlineObjects.reset();
    }
    Dialogs.reset();
}

TShellLinks &ShellLinks()
{
    TShellServices &set = TShellServices::Required();
    if (!set.Links)
        set.Links = std::make_unique<TShellLinks>();
    return *set.Links;
}
