/*
 * Decides for the named portal actions whether they show, with what caption, picture and address,
 * and opens the address when an action is run. The action list calls OnDetectActionHandler both to
 * dress a menu row and to run it; both go through ActionState, so a row and its run follow the
 * same rules. The portal's base address comes from the catalogue settings and is cached in
 * FDarvoUrl, which is read again when a client is set, the user changes or those settings change.
 * Placeholders for the user and the session are filled last, by the address's host. One handler is
 * shared through TShellServices and counted, so every acquire needs its release.
 */
#include "ZUD/Shell/DarvoUrlsHandler.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/WebAuthUrls.h"
#include "SDK/ui/LinkOpener.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/NamedActions.h"
#include "ZUD/UIServices/HotBar.h"
#include "platform/IniFile.h"
#include "platform/ui/ActnList.h"

#include <QUrl>

// The names carry meaning: DarvoUrlActionState picks its branch from parts of the name, and
// "_inner" and "_self" are read as flags, case-sensitively. The size must follow the list, since a
// size that is too large would leave null pointers at the end.
const std::array<const char *, 20> kDarvoUrlActionNames = {
    "actRunIntraportalMain",
    "actRunIntraportalElement",
    "actRunDarvoUrl",
    "actRunDarvoUrlsearch",
    "actRunDarvoUrlsettings",
    "actRunDarvoUrlmaingroup",
    "actRunDarvoUrlmaingroup_inner",
    "actRunDarvoUrlsection",
    "actRunDarvoUrlsection_inner",
    "actRunDarvoUrlmaingroup_self",
    "actRunDarvoUrlmaingroup_inner_self",
    "actRunDarvoUrlsection_self",
    "actRunDarvoUrlsection_inner_self",
    "actRunDarvoUrluser",
    "actRunDarvoUrluser_self",
    "actRunDarvoUrlmembers",
    "actRunDarvoUrlcataloguelinktousel",
    "actRunDarvoUrlcataloguelinktosectel",
    "actRunDarvoUrlcataloguelinktoorgel",
    "actRunDarvoUrlcataloguelinktoparentorg",
};

namespace {

// The settings element that holds the "intraportalmain", "intraportal" and "darvourl" tags;
// OnKYTMessage also watches it for changes.
const QString kRealtyUrls = QStringLiteral("REALTY_URLS");

// Cell 0 is used for ordinary pages and cell 1 for private ones.
Integer DarvoMenuImage(Integer aCell)
{
    return GetResourceImageIndex(QStringLiteral("DARVO_MAIN_MENU"), aCell, 16);
}

// An element counts when it lies in the organisations catalogue or when _getIsCompany accepts it;
// null gives false.
bool PortalIsOrg(const TBaseElement *aElement)
{
    return aElement && (aElement->CatID() == CatalogIDValue(cidOrgs) || TOrgElement::_getIsCompany(aElement));
}

// A member of an organisation or department: one of his live parents is it.
bool PortalDirectMemberOf(const TUserElement *aUser, const TBaseElement *aGroup)
{
    if (!aUser || !aGroup || !aUser->Parents())
        return false;
    // Parents are compared by pointer, so aGroup must be the same object the catalogue holds.
    // PortalMemberByID is the variant for when only the id is known.
    for (TBaseElement *p : *aUser->Parents())
        if (p == aGroup && !p->IsDeleted())
            return true;
    return false;
}

// A member of an organisation by id: a parent with that id among the organisations or the
// departments.
bool PortalMemberByID(const TUserElement *aUser, Integer aOrgID)
{
    if (!aUser || !aUser->Parents())
        return false;
    // The id alone is not enough: the catalogue check keeps a parent from some other catalogue
    // with the same number from matching.
    for (TBaseElement *p : *aUser->Parents())
        if (p->ElID() == aOrgID && (p->CatID() == CatalogIDValue(cidOrgs) || p->CatID() == CatalogIDValue(cidSections)))
            return true;
    return false;
}

// Null means the organisation is not known, and callers then treat the action as having no target.
TBaseElement *PortalKnownOrgOf(const TUserElement *aUser)
{
    return aUser && aUser->IsOrgDetected() ? aUser->OrgElement() : nullptr;
}

// The user's department: the one the catalogue named, else his first department parent.
TBaseElement *PortalSectionOf(const TUserElement *aUser)
{
    if (!aUser)
        return nullptr;
    // The named department wins; the parents are searched only without one, skipping deleted ones.
    if (TBaseElement *named = aUser->SectionElement())
        return named;
    if (aUser->Parents())
        for (TBaseElement *p : *aUser->Parents())
            if (dynamic_cast<TSectionElement *>(p) && !p->IsDeleted())
                return p;
    return nullptr;
}

TBaseElement *PortalOrgOfSection(const TBaseElement *aSection)
{
    // The cast gives null for null and for anything that is not a department, so callers may pass
    // any active element unchecked.
    auto *section = dynamic_cast<const TSectionElement *>(aSection);
    return section ? section->Org() : nullptr;
}

QString PortalSectionCaption(const TBaseElement *aSection)
{
    // Department "Sales" of organisation "Alfa" gives "Alfa/Sales", and just "Sales" when the
    // organisation is unknown. aSection must not be null.
    const TBaseElement *org = PortalOrgOfSection(aSection);
    return org ? org->ViewName() + QStringLiteral("/") + aSection->ViewName() : aSection->ViewName();
}

} // namespace

QString PortalHostSetting(const QString &aIniFile)
{
    TIniFile ini(aIniFile.isEmpty() ? GetIniFileName() : aIniFile);
    // The ini value wins, and the web interface's host is used only when it is missing or blank.
    // If both are empty the result is empty, and IsPortalTrustedUrl then refuses every address.
    QString host = ini.ReadString(QStringLiteral("Connecting"), QStringLiteral("PortalHost"), QString()).trimmed();
    if (host.isEmpty())
        host = WebInterfaceHost();
    // The host alone: a port of the web interface says nothing of the portal's host.
    return host.section(QLatin1Char(':'), 0, 0).toLower();
}

Integer PortalMinOrgIDSetting(const QString &aIniFile)
{
    TIniFile ini(aIniFile.isEmpty() ? GetIniFileName() : aIniFile);
    // Without the key the limit is 3000.
    return ini.ReadInteger(QStringLiteral("Connecting"), QStringLiteral("PortalMinOrgID"), 3000);
}

bool IsPortalTrustedUrl(const QString &aUrl, const QString &aHost)
{
    // Without this check the suffix tested below would be a lone dot, and a host name ending in a
    // dot would match it.
    if (aHost.isEmpty())
        return false;
    // In strict mode a malformed address becomes invalid instead of being repaired by the parser.
    const QUrl u(aUrl, QUrl::StrictMode);
    if (!u.isValid() || u.scheme().toLower() != QLatin1String("https") || !u.userInfo().isEmpty())
        return false;
    const QString host = u.host().toLower();
    const QString wanted = aHost.toLower();
    // The dot in front matters: for the wanted host "a.b", "x.a.b" matches but "xa.b" does not.
    return host == wanted || host.endsWith(QLatin1Char('.') + wanted);
}

// ---------------------------------------------------------------- TDarvoUrlsHandler

TDarvoUrlsHandler::TDarvoUrlsHandler(TComponent *aOwner) : TComponent(aOwner)
{
    // A failure to read the settings is logged and the handler is still built; fields not yet read
    // keep their initial values.
    try {
        PortalHost = PortalHostSetting();
        MinOrgID = PortalMinOrgIDSetting();
    } catch (...) {
        LogException(QStringLiteral("TDarvoUrlsHandler.Create settings"), std::current_exception());
    }
    // Messages and actions are hooked up after the settings are read, because the answers depend
    // on PortalHost and MinOrgID.
    FKytEvents = std::make_unique<TKYTEvents>(nullptr);
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent(FLifetime, this, &TDarvoUrlsHandler::OnKYTMessage));
    FExActionList = AcquireNamedActions(this, kDarvoUrlActionNames,
                                        TDetectActionEvent(FLifetime, this, &TDarvoUrlsHandler::OnDetectActionHandler));
}

TDarvoUrlsHandler::~TDarvoUrlsHandler()
{
    // Detached first, so that no message reaches a handler that is being taken apart. The free
    // notification and the action list are then given back, pairing SetCatalogClient and the
    // constructor.
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent());
    if (FCatalogClient)
        FCatalogClient->RemoveFreeNotification(this);
    FCatalogClient = nullptr;
    ReleaseExActionList(this);
}

void TDarvoUrlsHandler::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    // The client may be destroyed before this handler. Dropping the pointer sends later calls down
    // their no-client branches, such as CurrentUserID giving 0.
    if (aOperation == opRemove && aComponent == FCatalogClient)
        FCatalogClient = nullptr;
}

void TDarvoUrlsHandler::SetCatalogClient(TBaseCatalogClient *aValue)
{
    // The old client is let go before the new one is registered, so setting the same client again
    // does not register this handler twice.
    if (FCatalogClient)
        FCatalogClient->RemoveFreeNotification(this);
    FCatalogClient = aValue;
    if (FCatalogClient)
        FCatalogClient->FreeNotification(this);
    // During destruction the pointer is still updated, but neither the buttons nor the settings
    // are touched.
    if (ComponentState() & csDestroying)
        return;
    SetIntraportalUrlEnabled(!getIntraportalMainUrl().isEmpty());
    // The window that gives the client may come after the account's change was announced:
    // the portal address is read now rather than at the next change.
    ReloadDarvoUrl();
}

void TDarvoUrlsHandler::SetIntraportalUrlEnabled(bool aValue)
{
    // An unchanged value causes no button refresh.
    if (aValue == FIntraportalUrlEnabled)
        return;
    FIntraportalUrlEnabled = aValue;
    UpdateHotButtonInfo(hbIntraUrl);
}

Integer TDarvoUrlsHandler::CurrentUserID() const
{
    return FCatalogClient ? FCatalogClient->CurrentUserID() : 0;
}

QString TDarvoUrlsHandler::FillPlaceholders(const QString &aUrl) const
{
    QString url = aUrl;
    // Judged once, before anything is replaced, so both placeholders follow the same answer.
    // Elsewhere than on the portal's host they become empty text, and neither the user's id nor
    // the session goes out. For user 42, "u=__ID__" becomes "u=42" on the portal and "u=" on
    // another host.
    const bool trusted = IsPortalTrustedUrl(url, PortalHost);
    // This does not damage "__SESSION_ID__", which has only one underscore before "ID".
    url.replace(QLatin1String("__ID__"), trusted ? QString::number(CurrentUserID()) : QString());
    url.replace(QLatin1String("__SESSION_ID__"), trusted ? QString::number(GetWebSessionID()) : QString());
    return url;
}

QString TDarvoUrlsHandler::getIntraportalUrl(Integer aUserID)
{
    if (!FCatalogClient)
        return QString();
    QString url;
    // User 0 stands for the main page. Its own tag is tried first, then the general "intraportal"
    // address serves as the fallback, with "__ELEMENT_ID__" becoming 0. User 57 goes straight to
    // the general address and gets 57 there.
    if (aUserID == 0)
        url = GetSettingsTagValue(FCatalogClient, kRealtyUrls, QStringLiteral("intraportalmain"), QString());
    if (url.isEmpty())
        url = GetSettingsTagValue(FCatalogClient, kRealtyUrls, QStringLiteral("intraportal"), QString());
    if (url.isEmpty())
        return url;
    url.replace(QLatin1String("__ELEMENT_ID__"), QString::number(aUserID));
    return FillPlaceholders(url);
}

void TDarvoUrlsHandler::ReloadDarvoUrl()
{
    try {
        // Trimmed, so a setting of blanks alone counts as no address and hides the button below.
        FDarvoUrl = FCatalogClient ? GetSettingsTagValue(FCatalogClient, kRealtyUrls, QStringLiteral("darvourl"), QString()).trimmed()
                                   : QString();
    } catch (...) {
        // After a failed read the address is emptied, so one read for an earlier user or setting
        // does not stay in use.
        FDarvoUrl.clear();
    }
    SetHotButtonVisible(hbDarvoUrl, !FDarvoUrl.isEmpty());
}

void TDarvoUrlsHandler::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    // Exceptions are logged here and do not travel back to whoever sent the message.
    try {
        if (aMsg.Msg == RM_USER_CHANGED)
            ReloadDarvoUrl();
        else if (aMsg.Msg == RM_KYTSETTINGS_CHANGED && FCatalogClient &&
                 GetIsSettingsElementChanged(FCatalogClient, kRealtyUrls)) {
            // Both addresses live in the same settings element, so one change refreshes both.
            SetIntraportalUrlEnabled(!getIntraportalMainUrl().isEmpty());
            ReloadDarvoUrl();
        }
    } catch (...) {
        LogException(QStringLiteral("TDarvoUrlsHandler.OnKYTMessage"), std::current_exception());
    }
}

// Where a portal action runs: the set it was asked for, its active element (and that as a
// person), the signed-in person, and whether the action names the user's own page ("_self").
struct TPortalActionPlace
{
    TDragBaseObj *Set = nullptr;
    TBaseElement *Active = nullptr;
    TUserElement *ActiveUser = nullptr;
    TUserElement *Me = nullptr;
    bool Self = false;
};

namespace {

// "Моя организация": the organisation the action leads to (nullptr: none); s gets the
// caption, whether it shows and whether the private area is meant.
TBaseElement *PortalMainGroupTarget(const TPortalActionPlace &aAt, TDarvoUrlActionState &s)
{
    TBaseElement *org = nullptr;
    // Overrides the value set by the caller: a branch that finds no organisation leaves the action
    // hidden.
    s.Visible = false;
    if (aAt.Self) {
        if ((org = PortalKnownOrgOf(aAt.Me))) {
            s.Visible = true;
            s.Caption = org->ViewName();
        }
    } else if (aAt.ActiveUser) {
        if ((org = PortalKnownOrgOf(aAt.ActiveUser))) {
            s.Visible = true;
            s.Caption = org->ViewName();
            // For another person's organisation, membership decides the area. If the signed-in
            // user belongs to it, even the plain action turns private; if not, the plain action
            // leads to the public page and the "_inner" one is hidden.
            const bool member = PortalDirectMemberOf(aAt.Me, org);
            if (s.Private && !member)
                s.Visible = false;
            if (member)
                s.Private = true;
        }
    } else if (PortalIsOrg(aAt.Active)) {
        // A selected organisation is offered only to its own members. Private stays as the
        // action's name asked.
        if (PortalMemberByID(aAt.Me, aAt.Active->ElID())) {
            org = aAt.Active;
            s.Visible = true;
            s.Caption = org->ViewName();
        }
    } else if (!aAt.Active && aAt.Set && aAt.Set->CountElements() > 0) {
        // With several elements and no active one, their common section decides. It may be a
        // department, in which case its organisation is taken.
        org = aAt.Set->GetCommonSection(true);
        if (org && !PortalIsOrg(org))
            org = PortalOrgOfSection(org);
        if (org) {
            s.Visible = true;
            s.Caption = org->ViewName();
            // Here membership replaces whatever the action's name asked for.
            s.Private = PortalDirectMemberOf(aAt.Me, org);
        }
    }
    return org;
}

// "Мой отдел": the department the action leads to (nullptr: none); s gets the caption,
// whether it shows and whether it is a department's private area.
TBaseElement *PortalSectionTarget(const TPortalActionPlace &aAt, TDarvoUrlActionState &s)
{
    TBaseElement *section = nullptr;
    TUserElement *me = aAt.Me;
    s.Visible = false;
    if (aAt.Self) {
        TBaseElement *mine = PortalSectionOf(me);
        // The user's department counts only when it belongs to his known organisation. The first
        // test is needed because two unknown organisations would otherwise compare equal.
        if (mine && PortalOrgOfSection(mine) && PortalOrgOfSection(mine) == PortalKnownOrgOf(me)) {
            section = mine;
            s.Visible = true;
            s.Caption = mine->ViewName();
        }
    } else if (aAt.ActiveUser) {
        if ((section = PortalSectionOf(aAt.ActiveUser))) {
            // Another person's department shows only when the signed-in user is in the same one.
            s.Visible = me && PortalSectionOf(me) == section;
            // For the user himself the comparison above would hold trivially, so the organisation
            // test of the "_self" branch is used instead.
            if (me && aAt.ActiveUser->ElID() == me->ElID())
                s.Visible = PortalOrgOfSection(section) && PortalOrgOfSection(section) == PortalKnownOrgOf(me);
            s.Caption = section->ViewName();
        }
    } else if (auto *active = dynamic_cast<TSectionElement *>(aAt.Active)) {
        // For someone who is not a direct member, section stays null and the action hidden.
        if (PortalDirectMemberOf(me, active)) {
            section = active;
            s.Visible = true;
            s.Caption = PortalSectionCaption(active);
            s.Private = active->IsDepartment() || s.Private;
        }
    } else if (!aAt.Active && me && aAt.Set) {
        if ((section = aAt.Set->GetCommonSection(false))) {
            s.Visible = true;
            s.Caption = PortalSectionCaption(section);
        }
    }
    return section;
}

// The catalogue element a "cataloguelink" action leads to (nullptr: none).
TBaseElement *PortalCatalogueLinkTarget(const QString &aName, const TPortalActionPlace &aAt)
{
    // Each link fits one kind of active element; a mismatch gives null, and the caller hides the
    // action.
    if (aName.contains(QLatin1String("tousel")))
        return aAt.ActiveUser;
    if (aName.contains(QLatin1String("tosectel")))
        return dynamic_cast<TSectionElement *>(aAt.Active);
    if (aName.contains(QLatin1String("toorgel")))
        return PortalIsOrg(aAt.Active) ? aAt.Active : nullptr;
    // From a person this leads to his known organisation, from a department to the one it belongs
    // to.
    if (aName.contains(QLatin1String("toparentorg")))
        return aAt.ActiveUser ? PortalKnownOrgOf(aAt.ActiveUser) : PortalOrgOfSection(aAt.Active);
    return nullptr;
}

} // namespace

TDarvoUrlActionState TDarvoUrlsHandler::ActionState(const QString &aName, TDragBaseObj *aSet, bool aRunNow)
{
    TPortalActionPlace at;
    at.Set = aSet;
    at.Active = GetActiveElementOf(aSet);
    // Null while Active is set means an organisation, a department or another element is selected;
    // the target functions test for a person first.
    at.ActiveUser = dynamic_cast<TUserElement *>(at.Active);
    at.Me = FCatalogClient ? dynamic_cast<TUserElement *>(FCatalogClient->CurrentUserEl()) : nullptr;
    at.Self = aName.contains(QLatin1String("_self"));
    if (aName == QLatin1String("actRunIntraportalMain") || aName == QLatin1String("actRunIntraportalElement"))
        return IntraportalActionState(aName, at.ActiveUser, at.Me, aRunNow);
    // Names outside this family get a state in which Handled was not set here, so
    // OnDetectActionHandler can leave them to others.
    if (!aName.startsWith(QLatin1String("actRunDarvoUrl")))
        return TDarvoUrlActionState();
    return DarvoUrlActionState(aName, at, aRunNow);
}

TDarvoUrlActionState TDarvoUrlsHandler::IntraportalActionState(const QString &aName, TUserElement *aActiveUser,
                                                               TUserElement *aMe, bool aRunNow)
{
    TDarvoUrlActionState s;
    // Set before the early returns, so that without a client or a person the action is still
    // answered, as one that is not offered.
    s.Handled = true;
    if (aName == QLatin1String("actRunIntraportalMain")) {
        if (!FCatalogClient || !aMe)
            return s;
        s.Enabled = s.Visible = FIntraportalUrlEnabled;
        if (s.Enabled) {
            s.ImageIndex = GetResourceImageIndex(QStringLiteral("INTRAPORTAL"), -1, 16);
            s.Caption = QStringLiteral("Интрапортал");
            // The address is looked up only for a run, since a menu row does not need it.
            if (aRunNow)
                s.Url = getIntraportalMainUrl();
        }
        return s;
    }
    if (!FCatalogClient || !aActiveUser)
        return s;
    // A person's page needs both the portal address and the signed-in user's GUID.
    s.Enabled = s.Visible = !FDarvoUrl.isEmpty() && HasCurrentUserGUID();
    if (s.Enabled) {
        s.ImageIndex = DarvoMenuImage(0);
        s.Caption = aMe && aMe->ElID() == aActiveUser->ElID() ? aMe->ViewName() : aActiveUser->ViewName();
        if (aRunNow)
            s.Url = FillPlaceholders(FDarvoUrl + QStringLiteral("&action=page&user=") + QString::number(aActiveUser->ElID()));
    }
    return s;
}

TDarvoUrlActionState TDarvoUrlsHandler::DarvoUrlActionState(const QString &aName, const TPortalActionPlace &aAt,
                                                            bool aRunNow)
{
    TDarvoUrlActionState s;
    s.Handled = true;
    s.Visible = !FDarvoUrl.isEmpty();
    if (!s.Visible)
        return s;
    s.Enabled = true;
    s.ImageIndex = DarvoMenuImage(0);
    // The parts added below begin with "&", so the address in the settings must already contain
    // its "?" part.
    QString url = FDarvoUrl;
    // The organisation whose pages the action leads to (the portal has pages only from
    // MinOrgID on).
    Integer targetOrgID = -1;
    TUserElement *me = aAt.Me;

    // The first matching part of the name wins, so the order of the tests counts.
    // "cataloguelinktosectel" holds neither "section" nor "user" and so reaches its own branch; a
    // new name must be checked against all the earlier parts.
    if (aName.contains(QLatin1String("search"))) {
        s.Caption = QStringLiteral("В сети Darvonet");
        url += QStringLiteral("&action=search");
    } else if (aName.contains(QLatin1String("settings"))) {
        s.Caption = QStringLiteral("Настройки аккаунта Darvonet");
        url += QStringLiteral("&action=settings");
    } else if (aName.contains(QLatin1String("members"))) {
        // No caption: never shown in a menu, but it runs by name.
        url += QStringLiteral("&action=url&id=members");
    } else if (aName.contains(QLatin1String("maingroup"))) {
        s.Caption = QStringLiteral("Моя организация");
        // Only a first answer: PortalMainGroupTarget may change Private, so the picture and
        // "&private=1" are chosen after it has run.
        s.Private = aName.contains(QLatin1String("_inner"));
        s.Visible = HasCurrentUserGUID();
        TBaseElement *org = s.Visible ? PortalMainGroupTarget(aAt, s) : nullptr;
        if (s.Private)
            s.ImageIndex = DarvoMenuImage(1);
        targetOrgID = org ? org->ElID() : -1;
        // Without an organisation com_id is 0, but the action is hidden then and the address is
        // not opened.
        url += QStringLiteral("&action=url&com_id=") + QString::number(org ? org->ElID() : 0);
        if (s.Private)
            url += QStringLiteral("&private=1");
    } else if (aName.contains(QLatin1String("section"))) {
        // Only the private area of a department has a page.
        if (!aName.contains(QLatin1String("_inner"))) {
            // Leaves before s.Url is filled, so there is nothing to open either.
            s.Visible = false;
            return s;
        }
        s.Caption = QStringLiteral("Мой отдел");
        s.Private = true;
        s.Visible = HasCurrentUserGUID();
        // The target function replaces the general caption with the department's name and decides
        // whether the action shows.
        TBaseElement *section = s.Visible ? PortalSectionTarget(aAt, s) : nullptr;
        s.ImageIndex = DarvoMenuImage(1);
        url += QStringLiteral("&action=url&com_id=") + QString::number(section ? section->ElID() : 0);
        url += QStringLiteral("&private=1");
    } else if (aName.contains(QLatin1String("user"))) {
        if (aName.contains(QLatin1String("self"))) {
            s.Caption = me ? me->ViewName() : QString();
            url += QStringLiteral("&action=page&user=") + QString::number(CurrentUserID());
        } else if (aAt.ActiveUser) {
            s.Caption = aAt.ActiveUser->ViewName();
            // For the signed-in user himself nothing is added, and the portal's base address
            // opens. Without an active person the caption stays empty, which hides the menu row.
            if (aAt.ActiveUser->ElID() != CurrentUserID())
                url += QStringLiteral("&action=page&user=") + QString::number(aAt.ActiveUser->ElID());
        }
    } else if (aName.contains(QLatin1String("cataloguelink"))) {
        TBaseElement *target = PortalCatalogueLinkTarget(aName, aAt);
        s.Visible = target != nullptr;
        if (target) {
            s.Caption = target->ViewName();
            const bool isUser = dynamic_cast<TUserElement *>(target) != nullptr;
            const bool isSection = dynamic_cast<TSectionElement *>(target) != nullptr;
            // What is neither a person nor a department is an organisation, and only that falls
            // under the MinOrgID limit below.
            if (!isUser && !isSection)
                targetOrgID = target->ElID();
            // A department's page is private, an organisation's is private for its members, and a
            // person's is not.
            s.Private = isSection || (!isUser && PortalMemberByID(me, target->ElID()));
            if (s.Private)
                s.ImageIndex = DarvoMenuImage(1);
            // For a menu row s.Url stays the bare base address; only a run gets the target's page.
            if (aRunNow) {
                url += isUser ? QStringLiteral("&action=page&user=") + QString::number(target->ElID())
                              : QStringLiteral("&action=url&com_id=") + QString::number(target->ElID());
                if (s.Private)
                    url += QStringLiteral("&private=1");
            }
        }
    } else
        s.Caption = QStringLiteral("Darvo");

    // Filled after all parts are joined, so the host is judged on the complete address.
    s.Url = FillPlaceholders(url);
    // -1 means no organisation is involved and skips the limit. With a limit of 3000, organisation
    // 2500 is hidden and 3000 stays.
    if (targetOrgID >= 0 && s.Visible && targetOrgID < MinOrgID)
        s.Visible = false;
    return s;
}

void TDarvoUrlsHandler::OnDetectActionHandler(TBasicAction *aAction, TComponent *, TDragBaseObj *aDragObj, bool aRunNow,
                                              bool &aHandled)
{
    if (!aAction)
        return;
    // Worked out anew for each call, so a run follows the present selection and not the one the
    // menu was drawn for.
    const TDarvoUrlActionState s = ActionState(aAction->Name, aDragObj, aRunNow);
    if (!s.Handled)
        return;
    aHandled = true;
    if (!aRunNow) {
        if (auto *action = dynamic_cast<TCustomAction *>(aAction)) {
            action->SetCaption(s.Caption);
            action->SetImageIndex(s.ImageIndex);
            action->SetEnabled(s.Enabled);
            // An action without a caption is kept out of menus; a run does not test the caption,
            // which is how "members" works by name alone.
            action->SetVisible(s.Visible && !s.Caption.isEmpty());
        }
        return;
    }
    // A run by name may come without a visible menu row, so the state is tested here too.
    if (!s.Visible || !s.Enabled || s.Url.isEmpty())
        return;
    // The address may carry the session id by now, so it is masked before it is logged.
    Log(QStringLiteral("TDarvoUrlsHandler open ") + aAction->Name + QStringLiteral(": ") + HideUrlSecrets(s.Url));
    if (!OpenLink(s.Url)) {
        // The user asked for the page: he is told it did not open (the session masked).
        Log(QStringLiteral("TDarvoUrlsHandler could not open ") + HideUrlSecrets(s.Url));
        ShowMessageDlgEx(nullptr, QStringLiteral("Не удалось открыть адрес\n") + HideUrlSecrets(s.Url), mtError, MsgDlgBtn(mbOK),
                         true, false);
    }
}

// ---------------------------------------------------------------- the program's handler

TDarvoUrlsHandler *AcquireDarvoUrlsHandler()
{
    TShellServices &set = TShellServices::Required();
    // The first caller creates the handler. The count is raised only afterwards, so a failed
    // construction leaves it unchanged.
    if (!set.DarvoUrlsHandler)
        set.DarvoUrlsHandler = std::make_unique<TDarvoUrlsHandler>();
    ++set.DarvoUrlsHandlerRefs;
    return static_cast<TDarvoUrlsHandler *>(set.DarvoUrlsHandler.get());
}

void ReleaseDarvoUrlsHandler()
{
    // Current may give null, and then there is nothing left to release.
    TShellServices *set = TShellServices::Current();
    if (!set || !set->DarvoUrlsHandler)
        return;
    // After two acquires the first release goes from 2 to 1 and keeps the handler; the second
    // reaches 0 and destroys it, so pointers obtained earlier must not be used after that.
    if (--set->DarvoUrlsHandlerRefs <= 0) {
        set->DarvoUrlsHandlerRefs = 0;
        set->DarvoUrlsHandler.reset();
    }
}

TDarvoUrlsHandler *DarvoUrlsHandler()
{
    // Does not raise the count: the pointer is borrowed, and null before the first acquire or
    // after the last release.
    TShellServices *set = TShellServices::Current();
    return set ? static_cast<TDarvoUrlsHandler *>(set->DarvoUrlsHandler.get()) : nullptr;
}

bool IsIntraportalUrlEnabled()
{
    TDarvoUrlsHandler *handler = DarvoUrlsHandler();
    // Without a handler the answer is false.
    return handler && handler->IntraportalUrlEnabled();
}
