/*
 * Answers the questions the followed lines have about the catalogue, through a slot in the current
 * service set, and rebuilds those lines when something they rest on changes. The object caches
 * nothing of the catalogue: the client and the presence object are looked up at each call, so
 * results follow whatever exists at that moment. Two filters, one by object id and one by changed
 * elements, lead into ReloadPresentity, which does the rebuild and posts the message.
 */
#include "ZUD/Catalog/CatalogPresentity.h"

#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/TextUtils.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogForums.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitElements.h"

TCatalogPresentity::TCatalogPresentity()
{
    TSDKServices *set = TSDKServices::Current();
    // Without a service set nothing is installed and FInstalled stays empty, so there is nothing
    // to take down later.
    if (!set)
        return;
    set->PresentityCatalog = this;
    // The takedown uses the captured set, so the service set has to outlive this object.
    FInstalled = THookRegistration([this, set] {
        // A local copy is needed because compare_exchange_strong writes the value it found into
        // its first argument when the two differ.
        TPresentityCatalog *mine = this;
        set->PresentityCatalog.compare_exchange_strong(mine, nullptr);
    });
}

TCatalogPresentity::~TCatalogPresentity() = default;

TBaseCatalogClient *TCatalogPresentity::Client()
{
    TCatalogUsers *users = UsersCatalog();
    return users ? users->CatalogClient() : nullptr;
}

bool TCatalogPresentity::HasPresenceObject()
{
    return PresentityOnlineObj() && UsersCatalog();
}

QList<QPair<QString, QString>> TCatalogPresentity::PresenceTags()
{
    QList<QPair<QString, QString>> tags;
    if (TOnlineObjInfo *presence = PresentityOnlineObj()) {
        TSyncTags &t = presence->Tags();
        // Tags keep their order in the object and repeated names stay separate pairs; empty
        // positions are skipped.
        for (int i = 0; i < t.Count(); ++i)
            if (const TSyncTag *tag = t.GetItemByIndex(i))
                tags.append({tag->FTagName, tag->Value});
    }
    return tags;
}

TBaseElement *TCatalogPresentity::ExtractElementFromStr(const QString &aRef)
{
    TBaseCatalogClient *client = Client();
    return client ? client->ExtractElementFromStr(aRef, true) : nullptr;
}

bool TCatalogPresentity::IsUnknown(TBaseElement *aElement)
{
    return aElement && aElement->IsUnknown();
}

void TCatalogPresentity::SetUnknownName(TBaseElement *aElement, const QString &aName)
{
    if (aElement)
        aElement->setUnknownName(aName, QString());
}

bool TCatalogPresentity::CatalogExists(Integer aCatID)
{
    TBaseCatalogClient *client = Client();
    return client && client->GetCatalogByID(aCatID);
}

TPresentityElements TCatalogPresentity::CatalogElements(Integer aCatID)
{
    TPresentityElements out;
    TBaseCatalogClient *client = Client();
    // A missing catalogue and an empty one both give an empty list; CatalogExists tells them
    // apart.
    if (TBaseCatalog *catalog = client ? client->GetCatalogByID(aCatID) : nullptr) {
        TElementPtrList list;
        catalog->CopyElements(list);
        out.assign(list.begin(), list.end());
    }
    return out;
}

bool TCatalogPresentity::IsAppElement(TBaseElement *aElement)
{
    // The cast gives null for a null element as well as for one of another class, so both answer
    // false.
    const auto *community = dynamic_cast<TDarvoCommunityElement *>(aElement);
    return community && community->DarvoType() == betApplication;
}

bool TCatalogPresentity::IsForumElement(TBaseElement *aElement, bool &aPermitted)
{
    const auto *forum = dynamic_cast<TForumElement *>(aElement);
    // Written on every call: a forum without permission returns true with aPermitted false,
    // anything else returns false with aPermitted false.
    aPermitted = forum && forum->IsPermited();
    return forum != nullptr;
}

QString TCatalogPresentity::CommunityInformation(TBaseElement *aElement)
{
    const auto *community = dynamic_cast<TDarvoCommunityElement *>(aElement);
    return community ? community->Information() : QString();
}

Integer TCatalogPresentity::CatalogID(TBaseElement *aElement)
{
    return aElement ? aElement->CatID() : 0;
}

Integer TCatalogPresentity::ElementID(TBaseElement *aElement)
{
    return aElement ? aElement->ElID() : 0;
}

QString TCatalogPresentity::ElementCode(TBaseElement *aElement)
{
    return aElement ? MakeElementCodeOf(aElement) : QString();
}

TBaseElement *TCatalogPresentity::EnsureElementFromRow(Integer aElID, Integer aCatID, const QString &aName, const QString &aContent)
{
    TBaseCatalogClient *client = Client();
    TBaseElement *e = client ? client->EnsureElementByIDAndCatID(aElID, aCatID, aName) : nullptr;
    // Only a placeholder takes the row's name and content; an element already known is returned as
    // it is, so a row cannot overwrite it.
    if (e && e->IsUnknown())
        e->Init(aName, aContent, 0);
    return e;
}

TPresentityElements TCatalogPresentity::ElementsOfContentTag(const QString &aContent, const QString &aTag)
{
    TPresentityElements out;
    TBaseCatalogClient *client = Client();
    if (!client)
        return out;
    TElementPtrList list;
    client->ExtractElementsFromStr(GetContentTagValue(aTag, aContent, QString()), list);
    out.assign(list.begin(), list.end());
    return out;
}

bool ReloadPresentityOnObjectChange(Cardinal aObjID)
{
    TOnlineObjInfo *presence = PresentityOnlineObj();
    if (!presence || presence->ObjID() != aObjID)
        return false;
    // True means the object was the presence object, even if the rebuild then changed nothing.
    ReloadPresentity();
    return true;
}

void ReloadPresentityForChanged(const QList<TBaseElement *> *aChanged)
{
    if (!aChanged || !TSDKServices::Current())
        return;
    TLockedElementList &lines = GetPresentity()->Lines();
    for (TBaseElement *e : *aChanged)
        if (lines.Contains(e)) {
            // One match is enough, since the reload rebuilds everything; going on would only
            // repeat it for the same batch.
            ReloadPresentity();
            return;
        }
}

void ReloadPresentity()
{
    // With no presence object the present lines and applications are left as they are, not
    // emptied.
    if (!PresentityOnlineObj() || !TSDKServices::Current())
        return;
    TPresentity *presentity = GetPresentity();
    // Both lists are copied before the reload, which replaces what they are compared with. The
    // comparison is by position: A, B becoming B, A counts as a change, while A, B again posts
    // nothing.
    const TPresentityElements lines = presentity->Lines().Snapshot(), apps = presentity->Apps().Snapshot();
    presentity->reload();
    // The views (and the web caches the message clears) hear of a rebuild that changed something.
    if (presentity->Lines().Snapshot() != lines || presentity->Apps().Snapshot() != apps)
        PostKYTMessage(RM_PRESENTITY_CHANGED, 0, 0);
}
