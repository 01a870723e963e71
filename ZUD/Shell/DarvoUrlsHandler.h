#pragma once
// The portal links: the network's web portal has pages for the user's own profile, for any
// user, for an organisation or department (public or private area), the member list, the
// search and the account settings, and the organisation may have an intranet portal. The
// handler offers them as named actions of the shared list: for the element set a menu or
// a button applies to it decides whether each action shows, gives its caption and icon,
// and when run opens the address through the one link opener.
//
// Addresses come from the organisation settings element "REALTY_URLS" ("darvourl": the
// portal's base address ending in a query; "intraportalmain", "intraportal": the intranet's
// templates). "__ID__" and "__SESSION_ID__" go only into https addresses of the portal's
// host or a host under it (a deployment setting); any other address opens without them.
//
// One reference-counted handler, made by the contacts window and given the catalogue
// client there; it lives in the shell's set. Main thread only.
#include "platform/Component.h"
#include "platform/MainThread.h"
#include "platform/WinTypes.h"

#include <QString>

#include <array>
#include <memory>

class TBaseCatalogClient;
class TBasicAction;
class TDragBaseObj;
class TExActionList;
class TKYTEvents;
struct TMessage;
struct TPortalActionPlace;
class TUserElement;

// The twenty action names, in the order they are registered.
extern const std::array<const char *, 20> kDarvoUrlActionNames;

// The deployment's settings of the portal ("Connecting" in the program-wide settings file;
// aIniFile empty: the program's): "PortalHost", the host the ids may be given to (the web
// interface's host when not set), and "PortalMinOrgID", the least organisation id whose
// pages the portal has (3000 when not set).
QString PortalHostSetting(const QString &aIniFile = QString());
Integer PortalMinOrgIDSetting(const QString &aIniFile = QString());
// Whether an address may carry the ids: https, no user part, its host aHost or under it.
bool IsPortalTrustedUrl(const QString &aUrl, const QString &aHost);

// What an action shows for a set, and the address it opens.
struct TDarvoUrlActionState
{
    bool Handled = false;
    QString Caption;
    Integer ImageIndex = -1;
    bool Enabled = false;
    bool Visible = false;
    bool Private = false;
    QString Url;
};

class TDarvoUrlsHandler : public TComponent
{
public:
    explicit TDarvoUrlsHandler(TComponent *aOwner = nullptr);
    ~TDarvoUrlsHandler() override;

    TBaseCatalogClient *CatalogClient() const { return FCatalogClient; }
    // Keeps the client (free notification) and works out the intranet switch and the
    // portal address anew.
    void SetCatalogClient(TBaseCatalogClient *aValue);
    bool IntraportalUrlEnabled() const { return FIntraportalUrlEnabled; }
    // On a change the hot bar's intranet button is asked to refresh.
    void SetIntraportalUrlEnabled(bool aValue);
    const QString &DarvoUrl() const { return FDarvoUrl; }

    // The intranet address: "intraportalmain" for aUserID 0 (when set), else "intraportal",
    // its placeholders filled ("__ELEMENT_ID__" with aUserID); empty without a client.
    QString getIntraportalUrl(Integer aUserID);
    QString getIntraportalMainUrl() { return getIntraportalUrl(0); }
    // Reads "darvourl" again (empty on any failure); the hot bar's portal button follows.
    void ReloadDarvoUrl();

    // The state of an action for a set (update mode, or with aRunNow the address to open).
    TDarvoUrlActionState ActionState(const QString &aName, TDragBaseObj *aSet, bool aRunNow);
    void OnDetectActionHandler(TBasicAction *aAction, TComponent *aTarget, TDragBaseObj *aDragObj, bool aRunNow,
                               bool &aHandled);
    // The placeholders of a portal address, where the address may carry them.
    QString FillPlaceholders(const QString &aUrl) const;

    // The deployment's values (read at creation).
    QString PortalHost;
    Integer MinOrgID = 3000;

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);
    Integer CurrentUserID() const;
    TDarvoUrlActionState IntraportalActionState(const QString &aName, TUserElement *aActiveUser, TUserElement *aMe,
                                                bool aRunNow);
    TDarvoUrlActionState DarvoUrlActionState(const QString &aName, const TPortalActionPlace &aAt, bool aRunNow);

    std::unique_ptr<TKYTEvents> FKytEvents;
    TExActionList *FExActionList = nullptr;
    bool FIntraportalUrlEnabled = false;
    QString FDarvoUrl;
    TBaseCatalogClient *FCatalogClient = nullptr;
    TLifetime FLifetime;
};

// The program's handler, made by the first acquire; the last release frees it.
TDarvoUrlsHandler *AcquireDarvoUrlsHandler();
void ReleaseDarvoUrlsHandler();
// The handler while it lives, else nullptr.
TDarvoUrlsHandler *DarvoUrlsHandler();
bool IsIntraportalUrlEnabled();
