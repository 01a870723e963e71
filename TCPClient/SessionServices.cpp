#include "TCPClient/SessionServices.h"

#include "TCPClient/IdBaseClient.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"

TSessionServices::TSessionServices()
    : ProxyInfo(std::make_unique<TProxyInfo>()), UploadMethods(std::make_unique<TAsyncRipmUploadMethodsRegistrator>())
{
}

TSessionServices::~TSessionServices()
{
    // Its worker threads end here, while everything they use is still there.
    OnlineClient.reset();
}
