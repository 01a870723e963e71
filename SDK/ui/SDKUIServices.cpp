#include "SDK/ui/SDKUIServices.h"

#include "SDK/KYTHandler.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/ui/UnitCacheControl.h"

TSDKUIServices::TSDKUIServices() : FHistoryWatch(std::make_unique<TKYTEvents>(nullptr))
{
    FHistoryWatch->SetOnKYTMessage(TWMNotifyEvent(this, &TSDKUIServices::OnKYTMessage));
}

TSDKUIServices::~TSDKUIServices()
{
    FHistoryWatch.reset();
    PictureCache.reset();
}

void TSDKUIServices::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    if (aMsg.Msg != RM_DB_READY || aMsg.WParam != 2)
        return;
    // Before a switch the old database goes at once; the new one comes when it is open.
    auto *bridge = reinterpret_cast<TADOSimpleBridge *>(aMsg.LParam);
    if (!bridge && !PictureCache)
        return;
    InitCacheTable(bridge);
}
