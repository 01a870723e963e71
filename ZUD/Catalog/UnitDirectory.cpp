/*
 * Binds catalogue ids to the classes that serve them, names the element class of the default
 * catalogues 1, 4 and 10, then fills the hook slots of the catalogue and session sets. Through
 * those slots other layers ask about users, organisations and skins without including the concrete
 * classes. The element tests rely on dynamic_cast, so null or an element of another class simply
 * gives false. One hook also ties a signed-in account to its user element and the program's
 * organisation.
 */
#include "ZUD/Catalog/UnitDirectory.h"

#include "SDK/AppPaths.h"
#include "TCPClient/RegContainer.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogFinance.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"

namespace {

bool IsDepartmentCommunity(const TBaseElement *aElement)
{
    auto *c = dynamic_cast<const TDarvoCommunityElement *>(aElement);
    return c && c->DarvoType() == betDepartment;
}

bool IsUserElement(const TBaseElement *aElement)
{
    return dynamic_cast<const TUserElement *>(aElement) != nullptr;
}

// The result says only whether the catalogue holds skins. On false aHit is left as the caller had
// it; on true it is whatever GetElementByType answered.
bool FindSkinByType(TBaseCatalog *aCatalog, const QString &aDocType, TBaseElement *&aHit)
{
    auto *skins = dynamic_cast<TCatalogSkins *>(aCatalog);
    if (!skins)
        return false;
    aHit = skins->GetElementByType(aDocType);
    return true;
}

void SetUserChanging(TBaseCatalogClient *aClient, bool aValue)
{
    aClient->SetUserChanging(aValue);
}

// Makes sure the account has a user element, moves it into the program's organisation and makes
// that organisation the current user's group element. Without a users catalogue the result is null
// and aReport keeps the caller's text, yet the organisation step still runs.
TBaseElement *TieAccount(TBaseCatalogClient *aClient, Integer aUserID, QString &aReport)
{
    TBaseCatalog *users = aClient->EnsureExsistCatalog(kUsersCatalogID);
    TBaseElement *element = users ? users->EnsureElementByID(aUserID, QString(), esIsUnknown) : nullptr;
    const Integer orgID = OneOrgElementID();
    // An element already in the organisation is left alone, so a repeated sign-in sets nothing.
    if (auto *user = dynamic_cast<TUserElement *>(element); user && user->GR_ID() != orgID)
        user->SetGR_ID(orgID);
    if (TBaseCatalog *orgs = aClient->EnsureExsistCatalog(OneOrgCatalogID()))
        SetCurrUserOneGroupElement(orgs->EnsureElementByID(orgID, QString(), esIsUnknown));
    if (element)
        aReport = element->GetReport();
    return element;
}

} // namespace

void RegisterDirectoryClasses()
{
    TBaseCatalogClient::RegisterCatalogClass(2, &NewCatalogOf<TCatalogUsers>);
    TBaseCatalogClient::RegisterCatalogClass(5, &NewCatalogOf<TCatalogCurrencies>);
    TBaseCatalogClient::RegisterCatalogClass(7, &NewCatalogOf<TCatalogSettings>);
    TBaseCatalogClient::RegisterCatalogClass(9, &NewCatalogOf<TCatalogForums>);
    TBaseCatalogClient::RegisterCatalogClass(11, &NewCatalogOf<TKeywordsCatalog>);
    TBaseCatalogClient::RegisterCatalogClass(14, &NewCatalogOf<TCatalogSkins>);
    TBaseCatalogClient::RegisterCatalogClass(28, &NewCatalogOf<TCatalogBonds>);
    TBaseCatalogClient::RegisterCatalogClass(46, &NewCatalogOf<TCatalogStockEmitents>);
    TBaseCatalogClient::RegisterCatalogClass(47, &NewCatalogOf<TCatalogStocks>);
    TBaseCatalogClient::RegisterCatalogClass(-1, &NewCatalogOf<TFakeCatalog>);

    TBaseCatalogClient::RegisterDefaultElementClass(1, &NewElementOf<TOrgElement>);
    TBaseCatalogClient::RegisterDefaultElementClass(4, &NewElementOf<TDarvoCommunityElement>);
    TBaseCatalogClient::RegisterDefaultElementClass(10, &NewElementOf<TSectionElement>);

    // The hooks go to the installed sets of the catalogue and the session.
    TCatalogHooks &hooks = TCatalogServices::Required().Hooks;
    hooks.IsCompanyElement = &TOrgElement::_getIsCompany;
    hooks.IsDepartmentCommunity = &IsDepartmentCommunity;
    hooks.IsUserElement = &IsUserElement;
    hooks.FindSkinByType = &FindSkinByType;

    TSessionServices &session = TSessionServices::Required();
    session.SetCatalogUserChanging = &SetUserChanging;
    session.TieAccountToCatalog = &TieAccount;
}
