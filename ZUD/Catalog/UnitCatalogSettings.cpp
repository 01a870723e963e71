/*
 * Answers which settings element applies to a type, reads its stored content and tells whether it
 * changed, next to the small catalogues for templates, keywords and local entries. The lookups
 * reach catalogue 7 through SettingsCatalogOf and search it for the organisation's type before the
 * plain one. Parsing a settings element can also replace the owner's list of users. Content is
 * read back through the client by the element's ids, and a failure in a lookup ends as null, false
 * or empty text.
 */
#include "ZUD/Catalog/UnitCatalogSettings.h"

#include "SDK/AppPaths.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "platform/CodePage1251.h"
#include "platform/SysUtils.h"

#include <algorithm>

namespace {

const QString &ControlVersionType()
{
    static const QString s = QStringLiteral("CONTROL_VERSION_MDARVO");
    return s;
}

// With a signed-in user of element id 55 the type is TASKS_SYSTEM_55; without a user GUID it stays
// the bare TASKS_SYSTEM.
QString TaskVipTypeName()
{
    QString name = QStringLiteral("TASKS_SYSTEM");
    if (HasCurrentUserGUID()) {
        Integer elID = 0, catID = 0;
        ElementGUIDToIDs(CurrentUserGUID(), elID, catID);
        name += QLatin1Char('_') + QString::number(elID);
    }
    return name;
}

TCatalogSettings *SettingsCatalogOf(TBaseCatalogClient *aClient)
{
    if (!aClient)
        return nullptr;
    // The cast gives null when catalogue 7 is of another class, so callers test the result as they
    // do for a missing client.
    return dynamic_cast<TCatalogSettings *>(aClient->EnsureExsistCatalog(7, &NewCatalogOf<TCatalogSettings>));
}

} // namespace

// ---------------------------------------------------------------- settings

void TSettingsElement::ParseContent(const QString &aContent)
{
    TBaseElement::ParseContent(aContent);
    FSetingType = GetContentTagValue(QStringLiteral("KYT_SETTINGS_TYPE"), aContent, QString());
    // The type is worked out at each parse, so the user GUID must be known by then. An element of
    // another user's type leaves the owner's list alone.
    if (FSetingType == TaskVipTypeName())
        if (auto *owner = dynamic_cast<TCatalogSettings *>(Catalog())) {
            TIntIDs ids;
            ExtractCatalogIDs(2, ids, GetContentTagValue(QStringLiteral("vipusers"), aContent, QString()));
            owner->SetTaskVipUsList(ids);
        }
}

QString TSettingsElement::GetReport() const
{
    return Format(QStringLiteral("%s setType=%s"), {TBaseElement::GetReport(), FSetingType});
}

TSettingsElement *TCatalogSettings::GetElementByType(const QString &aType) const
{
    // Deleted elements are passed over, so a live one of the same type further on is still found;
    // among several live ones the lowest index wins.
    for (int i = 0; i < CountElements(); ++i)
        if (auto *e = dynamic_cast<TSettingsElement *>(GetElementByIndex(i)); e && e->SetingType() == aType && !e->IsDeleted())
            return e;
    return nullptr;
}

bool TCatalogSettings::GetIsElementChanged(const QString &aType) const
{
    TSettingsElement *e = GetElementByType(aType);
    // Only the element a lookup would return is tested, so a type whose element is deleted reports
    // no change.
    return e && ChangedList().contains(e);
}

void TCatalogSettings::AddSubscribedCatalog(TBaseCatalog *aCatalog)
{
    if (!aCatalog)
        return;
    const TEvent<> handler(aCatalog, &TBaseCatalog::DoSomeSettingsElementChanged);
    if (!FSubscribedCatalogs.Contains(handler))
        FSubscribedCatalogs.Add(handler);
}

void TCatalogSettings::NotifyChangedElements()
{
    if (!ChangedList().isEmpty()) {
        // Guarded on its own, so a failed message does not keep the subscribed catalogues from
        // being told.
        try {
            SendKYTMessage(RM_KYTSETTINGS_CHANGED, 0, 0);
        } catch (...) {
            LogException(QStringLiteral("TCatalogSettings.NotifyChangedElements"), std::current_exception());
        }
        FSubscribedCatalogs.RunGuarded(
            [] { LogException(QStringLiteral("TCatalogSettings.NotifyChangedElements"), std::current_exception()); });
    }
    TBaseCatalog::NotifyChangedElements();
}

// ---------------------------------------------------------------- skins

void TSkinElement::ParseContent(const QString &aContent)
{
    FDocType = GetContentTagValue(QStringLiteral("KYT_DE_DOCUMENT_TYPE"), aContent, QString());
}

TSkinElement *TCatalogSkins::GetElementByType(const QString &aDocType) const
{
    for (int i = 0; i < CountElements(); ++i)
        if (auto *e = dynamic_cast<TSkinElement *>(GetElementByIndex(i)); e && e->DocType() == aDocType && !e->IsDeleted())
            return e;
    return nullptr;
}

// ---------------------------------------------------------------- keywords

QString NormaliseKeyword(const QString &aText)
{
    return CP1251ToWide(StringToKeyword(WideToCP1251(aText)));
}

void TKeywordElement::Init(const QString &aName, const QString &aContent, Integer aState)
{
    // Taken before the base Init, which receives the keyword in place of the name.
    FCaption = aName;
    const QString keyword = NormaliseKeyword(aName);
    TBaseElement::Init(keyword, aContent, aState);
    if (auto *owner = dynamic_cast<TKeywordsCatalog *>(Catalog()))
        owner->AddKeyword(keyword, this);
}

TBaseElement *TKeywordsCatalog::FindElementByKeyword(const QString &aKeyw) const
{
    // The map ignores case but does not normalise, so the text must have gone through
    // NormaliseKeyword; one with blanks matches nothing.
    const auto it = FKeywords.find(aKeyw);
    return it == FKeywords.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- local elements

void TFakeElement::SetSubCaption(const QString &Value)
{
    if (Value == FSubCaption)
        return;
    FSubCaption = Value;
    PostKYTMessage(RM_IMAGE_CHANGED, static_cast<WPARAM>(CatID()), static_cast<LPARAM>(ElID()));
}

TBaseElement *TFakeCatalog::addFakeElement(Integer aID, const QString &aName, Integer aPriority)
{
    TBaseElement *e = EnsureElementByID(aID, aName, esIsUnknown);
    // Priority 0 means leave it as it is, so it cannot reset one set earlier.
    if (e && aPriority != 0)
        e->SetPriority(aPriority);
    return e;
}

// ---------------------------------------------------------------- settings lookups

QString OrgSettingType(const QString &aType)
{
    // For type T, organisation catalogue 1 and element 77 the result is T_1_77.
    return Format(QStringLiteral("%s_%d_%d"), {aType, OneOrgCatalogID(), OneOrgElementID()});
}

TSettingsElement *FindSettingsElement(TBaseCatalogClient *aClient, const QString &aType)
{
    try {
        TCatalogSettings *settings = SettingsCatalogOf(aClient);
        if (!settings)
            return nullptr;
        if (TSettingsElement *e = settings->GetElementByType(OrgSettingType(aType)))
            return e;
        // Without this check an organisation that has no control version of its own would get the
        // plain element.
        if (aType == ControlVersionType())
            return nullptr;
        return settings->GetElementByType(aType);
    } catch (...) {
        return nullptr;
    }
}

QString GetSettingsElementContent(TBaseCatalogClient *aClient, const QString &aType)
{
    try {
        // An element found proves that aClient is not null, as a null client finds none.
        if (TSettingsElement *e = FindSettingsElement(aClient, aType))
            return aClient->ADOGetElementContent(e->ElID(), e->CatID());
    } catch (...) {
        LogException(QStringLiteral("GetSettingsElementContent"), std::current_exception());
    }
    return QString();
}

bool GetIsSettingsElementChanged(TBaseCatalogClient *aClient, const QString &aType)
{
    try {
        TCatalogSettings *settings = SettingsCatalogOf(aClient);
        if (!settings)
            return false;
        // Both types are asked, so a change of the plain element counts even while the
        // organisation's own element hides it from the lookup.
        if (settings->GetIsElementChanged(OrgSettingType(aType)))
            return true;
        return aType != ControlVersionType() && settings->GetIsElementChanged(aType);
    } catch (...) {
        return false;
    }
}

QString GetSettingsTagValue(TBaseCatalogClient *aClient, const QString &aType, const QString &aTag, const QString &aDefault)
{
    const QString content = GetSettingsElementContent(aClient, aType);
    // A missing element, a missing tag and an empty tag all end in aDefault, so a stored empty
    // value cannot override it.
    const QString value = content.isEmpty() ? QString() : GetContentTagValue(aTag, content, QString());
    return value.isEmpty() ? aDefault : value;
}
