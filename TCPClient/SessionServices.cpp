#include "TCPClient/SessionServices.h"

#include "TCPClient/OnlineClient.h"

TSessionServices::TSessionServices() = default;

TSessionServices::~TSessionServices()
{
    // Its worker threads end here, while everything they use is still there.
    OnlineClient.reset();
}
