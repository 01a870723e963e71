#include "SDK/ui/SDKUIServices.h"

#include "SDK/ui/UnitCacheControl.h"

TSDKUIServices::TSDKUIServices() = default;

TSDKUIServices::~TSDKUIServices()
{
    PictureCache.reset();
}
