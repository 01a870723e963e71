#pragma once
// The program-wide services of one run, owned by one object: the log, the set of services
// of each layer (settings, databases and queues; the screen and hints; the controls' timers
// and images; the rich views' default styles; the picture cache and temporary files; the
// online session; the message controller), the application message bus and the web
// settings.
// They are members in the order they depend on each other, so they start in that order and
// end in the reverse one when the object goes, and nothing of them outlives main. Each
// layer's accessors (Screen(), GetHistoryDB(), OnlineClient()...) read the set installed
// here; made while Qt's application object exists, this object ends before it.
#include "SDK/Controls/ControlsServices.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "platform/ui/WindowServices.h"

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
    // The name of the signed-in user's settings file is forgotten when the run ends.
    struct TProfileService
    {
        ~TProfileService();
    };
    // The application message bus, kept alive (with its minute and hour ticks) by the
    // program's own subscriber.
    struct TBusService
    {
        explicit TBusService(bool aStart);
        ~TBusService();
        std::unique_ptr<TKYTEvents> AppEvents;
    };
    // Web requests go through the proxy of the connection settings; the temporary files a
    // crashed run left behind are deleted at the start.
    struct TWebService
    {
        explicit TWebService(bool aStart);
    };

    TLogService FLog;
    TProfileService FProfile;
    TBusService FBus;
    // Settings, databases, background queues (whose tasks post to the bus), followed
    // applications.
    TSDKServices FFoundation;
    // The screen and the application's hints; the controls' delayed events and vector
    // images; the rich views' default styles, animator and clicks.
    TWindowServices FWindows;
    TControlsServices FControls;
    TRichViewServices FRichView;
    // The picture cache (its thread uses the databases and the web settings) and the
    // temporary files.
    TSDKUIServices FDesktop;
    // The online session: its threads use everything above.
    TSessionServices FSession;
    // The handler of unknown elements and the message store use the session.
    TCatalogServices FCatalog;
    TMessagesDataServices FMessagesData;
    TWebService FWeb;
    // The rich views' shared parts: the loader that brings released pictures back through
    // the picture cache, and the one animation timer of the program. Views are gone before
    // this ends; it ends before the cache does.
    struct TViewService
    {
        explicit TViewService(bool aStart);
        ~TViewService();
    };
    TViewService FViews;
};
