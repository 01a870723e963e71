#include "ZUD/Catalog/UnitCatalogOrgs.h"

#include "SDK/AppPaths.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitPhoneContacts.h"
#include "platform/SysUtils.h"

namespace {

bool IsTrueFlag(const QString &aTag, const QString &aContent)
{
    return GetContentTagValue(aTag, aContent, QString()).trimmed().toLower() == QStringLiteral("true");
}

QString TrimmedTag(const QString &aTag, const QString &aContent)
{
    return GetContentTagValue(aTag, aContent, QString()).trimmed();
}

bool ParseIntText(const QString &aText, Integer &aValue)
{
    bool ok = false;
    const int v = aText.toInt(&ok);
    if (ok)
        aValue = v;
    return ok;
}

TBaseCatalogClient *ClientOfUsers()
{
    TCatalogUsers *users = UsersCatalog();
    return users ? users->CatalogClient() : nullptr;
}

} // namespace

QString DarvoTypeName(TDarvoElementType aType)
{
    static const char *const names[] = {"Группа", "Организация", "Филиал", "Отдел", "Склад", "Группа", "Сервис"};
    return aType >= betUnknown && aType <= betApplication ? QString::fromUtf8(names[aType]) : QString();
}

QString DarvoTypeNamePlural(TDarvoElementType aType)
{
    static const char *const names[] = {"Группы", "Организации", "Филиалы", "Отделы", "Склады", "Группы", "Сервисы"};
    return aType >= betUnknown && aType <= betApplication ? QString::fromUtf8(names[aType]) : QString();
}

QString CompanyTypeName(Integer aCompanyType, bool aForShortName)
{
    static const char *const names[] = {"",    "ИП",  "ООО",  "АО",  "ЗАО", "ПАО",
                                        "ГУП", "ФГУП", "ГОУ", "ГОУ", "Представительство", "Организация",
                                        "ГКФХ", "КФХ", "ОАО", "Адвокат", "Нотариус"};
    if (aCompanyType < 1 || aCompanyType > 16)
        return QStringLiteral("Организация");
    if (aForShortName && (aCompanyType == 1 || aCompanyType == 12 || aCompanyType == 15 || aCompanyType == 16))
        return QString();
    return QString::fromUtf8(names[aCompanyType]);
}

void TOrgNameFields::Read(const QString &aContent)
{
    const QString foreign = TrimmedTag(QStringLiteral("org_foreign"), aContent).toLower();
    ForeignOrg = foreign == QStringLiteral("1") || foreign == QStringLiteral("true");
    CompanyNameShort = TrimmedTag(QStringLiteral("company_name_short"), aContent);
    CompanyType = -1;
    ParseIntText(TrimmedTag(QStringLiteral("company_type"), aContent), CompanyType);
    OrgCountryName = TrimmedTag(QStringLiteral("org_country_name"), aContent);
    OrgLocation = TrimmedTag(QStringLiteral("org_location"), aContent);
}

QString GetOrgNameByType(Integer aNameType, bool aForeign, const QString &aShortName, const QString &aCountry, const QString &aLocation,
                         Integer aCompanyType)
{
    if (aForeign) {
        switch (aNameType) {
        case 0:
            return (QStringLiteral("Компания ") + aShortName).trimmed();
        case 1:
            return aShortName;
        case 2:
            return aCountry.isEmpty() ? QStringLiteral("Компания") : QStringLiteral("Компания, ") + aCountry;
        default:
            return QString();
        }
    }
    switch (aNameType) {
    case 0: {
        const QString t = CompanyTypeName(aCompanyType, true);
        if (t.isEmpty())
            return aShortName;
        return aShortName.isEmpty() ? t : Format(QStringLiteral("%s \"%s\""), {t, aShortName});
    }
    case 1: {
        const QString t = CompanyTypeName(aCompanyType, false);
        if (aShortName.isEmpty())
            return t;
        return t.isEmpty() ? aShortName : aShortName + QStringLiteral(", ") + t;
    }
    case 2:
        return aLocation;
    default:
        return QString();
    }
}

// ---------------------------------------------------------------- organisations

void TOrgElement::ParseContent(const QString &aContent)
{
    TBaseElement::ParseContent(aContent);
    FEMail = TrimmedTag(QStringLiteral("email"), aContent);
    FShortInfo = TrimmedTag(QStringLiteral("rem"), aContent);
    FNames.Read(aContent);
    FInformation = TrimmedTag(QStringLiteral("information"), aContent);
}

TStyleObj *TOrgElement::GetStyleObj() const
{
    if (TStyleObj *own = TBaseElement::GetStyleObj())
        return own;
    if (ElID() >= 0 && Catalog()) {
        Integer elID = 0, catID = 0;
        ElementGUIDToIDs(CurrentUserGUID(), elID, catID);
        if (ElID() == elID)
            return Catalog()->MainOrgStyle();
    }
    return nullptr;
}

QString TOrgElement::GetExViewNameByType(Integer aNameType) const
{
    if (aNameType == 3)
        return FInformation.isEmpty() ? GetExViewNameByType(2) : FInformation;
    const QString s = GetOrgNameByType(aNameType, FNames.ForeignOrg, FNames.CompanyNameShort, FNames.OrgCountryName, FNames.OrgLocation,
                                       FNames.CompanyType);
    if (!s.isEmpty())
        return s;
    if (aNameType == 0 || aNameType == 1)
        return ElName();
    return aNameType == 2 ? QStringLiteral("Организация") : s;
}

bool TOrgElement::_getIsCompany(const TBaseElement *aElement)
{
    if (!aElement)
        return false;
    if (dynamic_cast<const TOrgElement *>(aElement))
        return aElement->ElID() != 0;
    if (auto *c = dynamic_cast<const TDarvoCommunityElement *>(aElement))
        return c->DarvoType() == betCompany;
    return false;
}

QString TOrgElement::GetShortReport() const
{
    return Format(QStringLiteral("%s asStr=%s DEL=%s"),
                  {ElName(), GetElementRefStr(this), IsDeleted() ? QStringLiteral("True") : QStringLiteral("False")});
}

// ---------------------------------------------------------------- sections

void TSectionElement::ParseContent(const QString &aContent)
{
    TBaseElement::ParseContent(aContent);
    TIntIDs chiefs;
    ExtractCatalogIDs(2, chiefs, GetContentTagValue(QStringLiteral("chief_id"), aContent, QString()));
    FChiefID = chiefs.empty() ? 0 : chiefs.front();
    ExtractCatalogIDs(2, FDeputyChiefIDs, GetContentTagValue(QStringLiteral("deputy_chief_id"), aContent, QString()));
    SetIsDepartment(!GetContentTagValue(QStringLiteral("department"), aContent, QString()).isEmpty());
    FShortInfo = GetContentTagValue(QStringLiteral("rem"), aContent, QString());
}

TBaseElement *TSectionElement::ChiefEl() const
{
    try {
        if (FChiefID <= 0 || !Catalog() || !Catalog()->CatalogClient())
            return nullptr;
        return Catalog()->CatalogClient()->GetElementByID(FChiefID, kUsersCatalogID);
    } catch (...) {
        return nullptr;
    }
}

Integer TSectionElement::GetChiefStatusEl(const TBaseElement *aElement) const
{
    if (!dynamic_cast<const TUserElement *>(aElement))
        return 0;
    if (aElement->ElID() == FChiefID)
        return 2;
    return IsIntIDIn(aElement->ElID(), FDeputyChiefIDs) ? 1 : 0;
}

Integer TSectionElement::GetChiefStatusUserID(Integer aUserID) const
{
    if (aUserID <= 0 || !Catalog() || !Catalog()->CatalogClient())
        return 0;
    return GetChiefStatusEl(Catalog()->CatalogClient()->GetElementByID(aUserID, kUsersCatalogID));
}

bool TSectionElement::_getIsDepartment(const TBaseElement *aElement)
{
    if (auto *s = dynamic_cast<const TSectionElement *>(aElement))
        return s->FIsDepartment || s->ViewName().contains(QStringLiteral("сотрудники"));
    if (auto *c = dynamic_cast<const TDarvoCommunityElement *>(aElement))
        return c->DarvoType() == betDepartment;
    return false;
}

TBaseElement *TSectionElement::Org() const
{
    return OrgGuarded(0);
}

TBaseElement *TSectionElement::OrgGuarded(int aDepth) const
{
    // Received links may form a ring of sections; a bounded walk ends it.
    if (aDepth > 64 || !Parents())
        return nullptr;
    for (TBaseElement *p : *Parents())
        if (dynamic_cast<TOrgElement *>(p))
            return p;
    for (TBaseElement *p : *Parents())
        if (auto *s = dynamic_cast<TSectionElement *>(p))
            if (TBaseElement *org = s->OrgGuarded(aDepth + 1))
                return org;
    return nullptr;
}

void TSectionElement::SetIsDepartment(bool aValue)
{
    if (aValue == FIsDepartment)
        return;
    FIsDepartment = aValue;
    changed();
}

// ---------------------------------------------------------------- communities

void TDarvoCommunityElement::ParseContent(const QString &aContent)
{
    TBaseElement::ParseContent(aContent);
    FGroupNameShort = TrimmedTag(QStringLiteral("group_name_short"), aContent);
    FGroupInOrgType = TrimmedTag(QStringLiteral("group_in_org_type"), aContent);
    FInformation = TrimmedTag(QStringLiteral("information"), aContent);
    const QString groupType = FGroupInOrgType.toLower();
    if (IsTrueFlag(QStringLiteral("is_app"), aContent))
        FDarvoType = betApplication;
    else if (IsTrueFlag(QStringLiteral("department"), aContent))
        FDarvoType = betDepartment;
    else if (groupType == QStringLiteral("отдел"))
        FDarvoType = betDepartment;
    else if (groupType == QStringLiteral("филиал"))
        FDarvoType = betFilial;
    else if (groupType == QStringLiteral("склад"))
        FDarvoType = betStock;
    else if (IsTrueFlag(QStringLiteral("is_company"), aContent))
        FDarvoType = betCompany;
    else
        FDarvoType = betGroup;
    if (FDarvoType == betCompany)
        FNames.Read(aContent);
    else if (FDarvoType == betApplication)
        FInformation = QStringLiteral("URL: <app_url>") + GetContentTagValue(QStringLiteral("app_url"), aContent, QString()) +
                       QStringLiteral("</app_url>");

    TBaseElement *group = EnsureElementFromRefStr(TrimmedTag(QStringLiteral("darvo_parent_group"), aContent), 4, QString());
    if (FDarvoParentGroupElement && FDarvoParentGroupElement != group)
        RemoveParent(FDarvoParentGroupElement);
    FDarvoParentGroupElement = group;
    if (group && group != this)
        AddParent(group, true);

    if (auto parents = GetElementsFromRefList(GetContentTagValue(QStringLiteral("darvo_parents"), aContent, QString()), 4)) {
        bool first = true;
        for (TBaseElement *p : *parents) {
            if (p != this)
                AddParent(p, first);
            first = false;
        }
    }
}

QString TDarvoCommunityElement::GetExViewNameByType(Integer aNameType) const
{
    if (FDarvoType == betCompany && aNameType == 0) {
        const QString s =
            GetOrgNameByType(0, FNames.ForeignOrg, FNames.CompanyNameShort, FNames.OrgCountryName, FNames.OrgLocation, FNames.CompanyType);
        return s.isEmpty() ? ElName() : s;
    }
    if (aNameType == 3)
        return FInformation.isEmpty() ? GetExViewNameByType(2) : FInformation;
    const QString typeName = DarvoTypeName(FDarvoType);
    TBaseElement *p = FDarvoParentGroupElement ? FDarvoParentGroupElement : FirstParent();
    if (p == this)
        p = nullptr;
    QString s;
    if (!p) {
        if (aNameType == 0)
            s = (typeName + FGroupNameShort).trimmed();
        else if (aNameType == 1)
            s = FGroupNameShort;
        else if (aNameType == 2)
            s = typeName;
    } else if (TOrgElement::_getIsCompany(p)) {
        if (aNameType == 1)
            s = FGroupNameShort.trimmed();
        else if (aNameType == 2)
            s = (FGroupInOrgType + QLatin1Char(' ') + p->GetExViewNameByType(0)).trimmed();
    } else {
        if (aNameType == 1)
            s = FGroupNameShort.trimmed();
        else if (aNameType == 2)
            s = (typeName + QLatin1Char(' ') + p->GetExViewNameByType(1)).trimmed();
    }
    if (s.isEmpty()) {
        if (aNameType == 0 || aNameType == 1)
            return ElName();
        if (aNameType == 2)
            return typeName;
    }
    return s;
}

// ---------------------------------------------------------------- naming elements

QString GetElementCode(const TBaseElement *aElement)
{
    return MakeElementCodeOf(aElement);
}

TBaseElement *EnsureElementByCode(const QString &aCode, const QString &aName, const QString &aKind, const QString &aAvatarUrl)
{
    try {
        Integer catID = 0, elID = 0;
        ParseElementCode(aCode, catID, elID);
        if (catID < 1 || elID < 1)
            return nullptr;
        TBaseCatalogClient *client = ClientOfUsers();
        if (!client)
            return nullptr;
        TBaseCatalog *c = client->GetCatalogByID(catID);
        TBaseElement *e = c ? c->EnsureElementByID(elID, QStringLiteral(" "), esTmpUnknown) : nullptr;
        if (!e)
            return nullptr;
        const TElementStates s = e->States();
        if (!s.Contains(esNameInited) && (s.Contains(esTmpUnknown) || e->IsUnknown())) {
            e->setUnknownName(aName, aAvatarUrl);
            if (auto *u = dynamic_cast<TUserElement *>(e)) {
                if (!aKind.isEmpty()) {
                    const QChar k = aKind[0];
                    u->SetGender(k == QLatin1Char('F') || k == QLatin1Char('f')   ? gkFemale
                                 : k == QLatin1Char('M') || k == QLatin1Char('m') ? gkMale
                                                                                  : gkUnknown);
                }
            } else if (auto *com = dynamic_cast<TDarvoCommunityElement *>(e)) {
                com->SetDarvoType(aKind == QStringLiteral("group") ? betGroup : betDepartment);
            }
        }
        return e;
    } catch (...) {
        return nullptr;
    }
}

bool ParseElementRef(const QString &aText, Integer &aElID, Integer &aCatID, Integer aDefCatID)
{
    const qsizetype colon = aText.indexOf(QLatin1Char(':'));
    Integer cat = aDefCatID, el = 0;
    if (colon >= 0) {
        const QString catText = aText.left(colon).trimmed();
        if (!catText.isEmpty() && !ParseIntText(catText, cat))
            return false;
        if (!ParseIntText(aText.mid(colon + 1).trimmed(), el))
            return false;
    } else if (!ParseIntText(aText.trimmed(), el)) {
        return false;
    }
    aCatID = cat;
    aElID = el;
    return true;
}

TBaseElement *EnsureElementFromRefStr(const QString &aRef, Integer aDefCatID, const QString &aDefName)
{
    try {
        TBaseCatalogClient *client = ClientOfUsers();
        if (aRef.isEmpty() || !client)
            return nullptr;
        Integer elID = 0, catID = 0;
        if (!ParseElementRef(aRef, elID, catID, aDefCatID)) {
            const qsizetype comma = aRef.indexOf(QLatin1Char(','));
            if (comma < 0 || !ParseElementRef(aRef.left(comma), elID, catID, aDefCatID))
                return nullptr;
        }
        return client->EnsureElementByIDAndCatID(elID, catID, aDefName);
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<TElementPtrList> GetElementsFromRefList(const QString &aText, Integer aDefCatID)
{
    TBaseCatalogClient *client = ClientOfUsers();
    if (!client || aText.isEmpty())
        return nullptr;
    auto list = std::make_unique<TElementPtrList>();
    for (const QString &item : aText.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        Integer elID = 0, catID = 0;
        if (!ParseElementRef(item, elID, catID, aDefCatID))
            continue;
        TBaseElement *e = client->EnsureElementByIDAndCatID(elID, catID);
        if (e && !list->contains(e))
            list->append(e);
    }
    if (list->isEmpty())
        return nullptr;
    return list;
}

void AddElementsFromRefLists(TElementPtrList *aList, const QStringList &aTexts, Integer aDefCatID)
{
    if (!aList)
        return;
    for (const QString &text : aTexts)
        if (auto items = GetElementsFromRefList(text, aDefCatID))
            for (TBaseElement *e : *items)
                if (!aList->contains(e))
                    aList->append(e);
}

QString GetElementEMail(const TBaseElement *aElement)
{
    if (auto *u = dynamic_cast<const TUserElement *>(aElement))
        return u->EMail();
    if (auto *p = dynamic_cast<const TPhoneCntElement *>(aElement))
        return p->Email();
    if (auto *o = dynamic_cast<const TOrgElement *>(aElement))
        return o->EMail();
    return QString();
}

QString GetCommunityAppUrl(const TBaseElement *aElement, const QString &aDefault)
{
    auto *c = dynamic_cast<const TDarvoCommunityElement *>(aElement);
    if (!c || c->DarvoType() != betApplication)
        return aDefault;
    const QString url = GetContentTagValue(QStringLiteral("app_url"), c->Information(), QString());
    return url.isEmpty() ? aDefault : url;
}
