#pragma once
// The program-wide objects of the foundation layer: the signed-in user's settings file name
// and key, the organisation of the build, the shared settings file, the two local
// databases, the background queues, the followed applications, the web settings and the
// cached zone bias. Their accessors
// (AcquireIniFileEx, GetHistoryDB, AddOneQueueTask, GetPresentity...) read the installed
// set; the program's application object holds one, a test makes its own for its scope.
// Members end in the reverse order of their declaration: the followed applications and the
// queues' tasks use the databases and the settings.
#include "SDK/UnitWinHTTP.h"
#include "SDK/WebAuthUrls.h"
#include "SDK/uDB.h"
#include "platform/GUID.h"
#include "platform/RefCountedSlot.h"
#include "platform/Services.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class TComponent;
class TIniFileEx;
class TOneQueueRegistry;
class TPresentity;
class TPresentityCatalog;

class TSDKServices : public TServiceSet<TSDKServices>
{
public:
    static constexpr const char *kName = "foundation services";
    TSDKServices();
    ~TSDKServices();

    // The signed-in user's settings file (ProfileIniFileName) and key (CurrentUserGUID),
    // forgotten with the set.
    mutable std::mutex ProfileLock;
    QString ProfileIniFileName;
    TGUID CurrentUserGUID;
    // The settings file shared through AcquireIniFileEx / ReleaseIniFileEx: made on the
    // first acquire, freed at the last release, and with this set whatever its count.
    TRefCountedSlot<TIniFileEx, std::mutex> Settings;
    // What GetHistoryDB and GetCatalogDB return; their bridges belong to others.
    THistoryDB HistoryDB;
    TCatalogDB CatalogDB;
    // The application-wide queue and the named ones.
    std::unique_ptr<TOneQueueRegistry> Queues;
    // The followed applications and lines (GetPresentity), made on first use.
    std::unique_ptr<TPresentity> Presentity;
    // The catalogue the followed applications look elements up in (SetPresentityCatalog;
    // not owned).
    std::atomic<TPresentityCatalog *> PresentityCatalog{nullptr};
    // The organisation of a one-organisation build (OneOrgElementID, OneOrgCatalogID).
    std::atomic<Integer> OneOrgElementID{0};
    std::atomic<Integer> OneOrgCatalogID{0};
    // The zone's bias (GetTimeZoneBias) as last read and when; a refresh racing another one
    // only repeats the reading.
    std::atomic<double> TimeBias{0};
    std::atomic<UInt64> TimeBiasTick{0};
    std::atomic<bool> TimeBiasValid{false};
    // The web requests' settings (user agent, trusted certificates, proxy) and the web
    // interface's (hosts, area, the session and template sources); each guarded by its
    // unit's lock.
    TWinHTTPSettings WinHTTP;
    TWebAuthSettings WebAuth;
    // Stores or restores an object's settings (TIniFileEx::StoreObjectSettings): installed
    // by the layout store of the windows.
    bool (*ObjectSettingsProc)(TComponent *aObject, const QString &aSectionName, bool aStore) = nullptr;
};
