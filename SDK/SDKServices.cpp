#include "SDK/SDKServices.h"

#include "SDK/IniFileEx.h"
#include "SDK/OneQueue.h"
#include "SDK/Presentity.h"

TSDKServices::TSDKServices() : Queues(std::make_unique<TOneQueueRegistry>()) {}

TSDKServices::~TSDKServices()
{
    // Each while the others are still there: the followed applications queue their
    // requests, the queues' tasks use the databases and the settings.
    Presentity.reset();
    Queues.reset();
    std::unique_ptr<TIniFileEx> settings = Settings.Take();
}
