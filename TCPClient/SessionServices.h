#pragma once
// The program-wide objects of the connection layer: the one online session, shared by
// reference count (AcquireOnlineClient / ReleaseOnlineClient: made on the first acquire,
// freed at the last release) and freed with this set whatever its count. The program's
// application object holds one set, a test makes its own for its scope. The session's
// threads use the foundation services, so this set ends before theirs.
#include "platform/Services.h"
#include "platform/WinTypes.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class TBaseCatalogClient;
class TBaseElement;
class TOnlineClient;
class TOnlineObjContainer;
class TProxyInfo;
class TAsyncRipmUploadMethodsRegistrator;

class TSessionServices : public TServiceSet<TSessionServices>
{
public:
    static constexpr const char *kName = "session services";
    TSessionServices();
    ~TSessionServices();

    std::unique_ptr<TOnlineClient> OnlineClient;
    int OnlineClientRefs = 0; // main thread only
    // What the account container asks of the catalogue, filled by the catalogue at start-up
    // (RegisterDirectoryClasses). The tie ensures the account's user element, puts it in the
    // build's organisation and makes that organisation the current user's group; it returns
    // the element and its report text.
    void (*SetCatalogUserChanging)(TBaseCatalogClient *aClient, bool aValue) = nullptr;
    TBaseElement *(*TieAccountToCatalog)(TBaseCatalogClient *aClient, Integer aUserID, QString &aReport) = nullptr;
    // How the server connection reaches its servers (GetProxyInfo / SetProxyInfo; not
    // enabled at start), read by connection threads under the lock.
    std::mutex ProxyLock;
    std::unique_ptr<TProxyInfo> ProxyInfo;
    // The report of the client the container last elected (GetActiveClientInfo).
    std::mutex ActiveClientInfoLock;
    QString ActiveClientInfo;
    // The shell's online-object container (SetOnlineObjContainer; not owned).
    std::atomic<TOnlineObjContainer *> OnlineObjects{nullptr};
    // The presence time's source (SetTimeRecvForServerSource: the shell's idle watcher) and
    // who installed it, read by every thread that sends.
    std::mutex PresenceSourceLock;
    std::function<Cardinal()> PresenceSource;
    const void *PresenceSourceOwner = nullptr;
    // The upload methods of message types (RegisterRipmUploadMethod).
    std::unique_ptr<TAsyncRipmUploadMethodsRegistrator> UploadMethods;
};
