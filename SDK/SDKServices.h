#pragma once
// The program-wide objects of the foundation layer: the signed-in user's settings file name
// and key, the shared settings file, the two local
// databases, the background queues and the followed applications. Their accessors
// (AcquireIniFileEx, GetHistoryDB, AddOneQueueTask, GetPresentity...) read the installed
// set; the program's application object holds one, a test makes its own for its scope.
// Members end in the reverse order of their declaration: the followed applications and the
// queues' tasks use the databases and the settings.
#include "SDK/uDB.h"
#include "platform/GUID.h"
#include "platform/Services.h"

#include <QString>

#include <memory>
#include <mutex>

class TComponent;
class TIniFileEx;
class TOneQueueRegistry;
class TPresentity;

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
    std::mutex SettingsLock;
    std::unique_ptr<TIniFileEx> Settings;
    // What GetHistoryDB and GetCatalogDB return; their bridges belong to others.
    THistoryDB HistoryDB;
    TCatalogDB CatalogDB;
    // The application-wide queue and the named ones.
    std::unique_ptr<TOneQueueRegistry> Queues;
    // The followed applications and lines (GetPresentity), made on first use.
    std::unique_ptr<TPresentity> Presentity;
    // Stores or restores an object's settings (TIniFileEx::StoreObjectSettings): installed
    // by the layout store of the windows.
    bool (*ObjectSettingsProc)(TComponent *aObject, const QString &aSectionName, bool aStore) = nullptr;
};
