#pragma once
// The program-wide services of one run, owned by one object: the log, the settings, the
// application message bus, the databases, the background queue, the online session, the
// web services and the shared parts of the rich views.
// They are members in the order they depend on each other, so they start in that order and
// end in the reverse one when the object goes, and nothing of them outlives main. The
// global accessors of each service keep working; they read what this object set up.
#include "SDK/uDB.h"

#include <QString>

#include <memory>

class TKYTEvents;
class TLogObject;

class TKYTApplication
{
public:
    // Opens the main log at aLogFileName; Started() tells whether that worked (aError says
    // why not). The other services start on first use and end with this object.
    TKYTApplication(const QString &aLogFileName, QString &aError);
    ~TKYTApplication();
    TKYTApplication(const TKYTApplication &) = delete;
    TKYTApplication &operator=(const TKYTApplication &) = delete;

    bool Started() const { return FLog.Opened; }

private:
    // The log: written to by everything below, so it comes first and ends last.
    struct TLogService
    {
        TLogService(const QString &aFileName, QString &aError);
        ~TLogService();
        TLogObject *Log = nullptr;
        bool Opened = false;
    };
    // The settings files.
    struct TSettingsService
    {
        ~TSettingsService();
    };
    // The application message bus, kept alive (with its minute and hour ticks) by the
    // program's own subscriber.
    struct TBusService
    {
        explicit TBusService(bool aStart);
        ~TBusService();
        std::unique_ptr<TKYTEvents> AppEvents;
    };
    // The history and catalogue databases that GetHistoryDB / GetCatalogDB return.
    struct TDatabaseService
    {
        TDatabaseService();
        ~TDatabaseService();
        THistoryDB History;
        TCatalogDB Catalog;
    };
    // The background queue: its tasks use the databases and the bus.
    struct TQueueService
    {
        ~TQueueService();
    };
    // The online session: its threads use everything above.
    struct TSessionService
    {
        ~TSessionService();
    };

    TLogService FLog;
    TSettingsService FSettings;
    TBusService FBus;
    TDatabaseService FDatabases;
    // Web requests, the picture cache, followed lines and our temporary files: their
    // threads use the session's proxy settings and the databases.
    struct TWebService
    {
        explicit TWebService(bool aStart);
        ~TWebService();
    };

    // The rich views' shared parts: the one animation timer of the program and the loader
    // that brings released pictures back through the picture cache. Views are gone before
    // this ends; it ends before the cache does.
    struct TViewService
    {
        explicit TViewService(bool aStart);
        ~TViewService();
    };

    TQueueService FQueue;
    TSessionService FSession;
    TWebService FWeb;
    TViewService FViews;
};
