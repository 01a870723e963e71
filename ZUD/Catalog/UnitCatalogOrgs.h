#pragma once
// Where people sit: organisations (catalogue 1), departments (10) and the network's own
// communities (4), which may be a company, a branch, a department, a warehouse, a group or
// an application. Also the unit-level helpers that name elements: 12-digit element codes,
// references in text ("4:17", "17") and the readable organisation names.
//
// Main thread only. Readers never raise; a malformed reference or code creates nothing.
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"

#include <QString>

#include <memory>

enum TDarvoElementType { betUnknown, betCompany, betFilial, betDepartment, betStock, betGroup, betApplication };

QString DarvoTypeName(TDarvoElementType aType);
QString DarvoTypeNamePlural(TDarvoElementType aType);
// The company-type name of a code; aForShortName leaves out the kinds never written in
// front of a short name (ИП, ГКФХ, Адвокат, Нотариус).
QString CompanyTypeName(Integer aCompanyType, bool aForShortName);

// The company fields that organisations and company communities share.
struct TOrgNameFields
{
    bool ForeignOrg = false;
    QString CompanyNameShort;
    Integer CompanyType = -1;
    QString OrgCountryName;
    QString OrgLocation;

    void Read(const QString &aContent);
};

class TOrgElement : public TBaseElement
{
public:
    using TBaseElement::TBaseElement;
    void ParseContent(const QString &aContent) override;
    TStyleObj *GetStyleObj() const override;
    QString GetExViewNameByType(Integer aNameType) const override;

    // An organisation with an id, or a community of type company.
    static bool _getIsCompany(const TBaseElement *aElement);
    QString GetShortReport() const;
    const QString &EMail() const { return FEMail; }
    const QString &ShortInfo() const { return FShortInfo; }
    const QString &Information() const { return FInformation; }
    const TOrgNameFields &NameFields() const { return FNames; }

private:
    QString FEMail;
    QString FShortInfo;
    QString FInformation;
    TOrgNameFields FNames;
};

class TSectionElement : public TBaseElement
{
public:
    using TBaseElement::TBaseElement;
    void ParseContent(const QString &aContent) override;

    // The chief's user element (looked up, not created); nil for none.
    TBaseElement *ChiefEl() const;
    // 2 chief, 1 deputy, 0 neither (also for anything that is not a user).
    Integer GetChiefStatusEl(const TBaseElement *aElement) const;
    Integer GetChiefStatusUserID(Integer aUserID) const;
    // A department section (or one whose name says "сотрудники"), or a department community.
    static bool _getIsDepartment(const TBaseElement *aElement);
    // The first organisation parent, else the organisation of the first parent section
    // that has one.
    TBaseElement *Org() const;
    bool IsDepartment() const { return FIsDepartment; }
    void SetIsDepartment(bool aValue);
    Integer ChiefID() const { return FChiefID; }
    const TIntIDs &DeputyChiefIDs() const { return FDeputyChiefIDs; }
    const QString &ShortInfo() const { return FShortInfo; }

private:
    TBaseElement *OrgGuarded(int aDepth) const;

    Integer FChiefID = 0;
    TIntIDs FDeputyChiefIDs;
    bool FIsDepartment = false;
    QString FShortInfo;
};

class TDarvoCommunityElement : public TBaseElement
{
public:
    using TBaseElement::TBaseElement;
    void ParseContent(const QString &aContent) override;
    QString GetExViewNameByType(Integer aNameType) const override;

    TDarvoElementType DarvoType() const { return FDarvoType; }
    void SetDarvoType(TDarvoElementType aValue) { FDarvoType = aValue; }
    const QString &GroupInOrgType() const { return FGroupInOrgType; }
    const QString &Information() const { return FInformation; }
    TBaseElement *DarvoParentGroup() const { return FDarvoParentGroupElement; }

private:
    TBaseElement *FDarvoParentGroupElement = nullptr;
    QString FGroupNameShort;
    QString FGroupInOrgType;
    TDarvoElementType FDarvoType = betUnknown;
    QString FInformation;
    TOrgNameFields FNames;
};

// ---------------------------------------------------------------- naming elements

// "000000000000" for nil.
QString GetElementCode(const TBaseElement *aElement);
// The element of a web-interface code, created as a blank placeholder and named from the
// tree's data when still unnamed; nil for a malformed code.
TBaseElement *EnsureElementByCode(const QString &aCode, const QString &aName, const QString &aKind, const QString &aAvatarUrl);
bool ParseElementRef(const QString &aText, Integer &aElID, Integer &aCatID, Integer aDefCatID);
// The element of one reference (only the text before the first "," when the whole does not
// parse), created on demand.
TBaseElement *EnsureElementFromRefStr(const QString &aRef, Integer aDefCatID, const QString &aDefName);
// The elements of a comma-separated reference list, each once; nil when none.
std::unique_ptr<TElementPtrList> GetElementsFromRefList(const QString &aText, Integer aDefCatID);
void AddElementsFromRefLists(TElementPtrList *aList, const QStringList &aTexts, Integer aDefCatID);
// The e-mail of a user, a phone contact or an organisation; empty for anything else.
QString GetElementEMail(const TBaseElement *aElement);
QString GetCommunityAppUrl(const TBaseElement *aElement, const QString &aDefault);
QString GetOrgNameByType(Integer aNameType, bool aForeign, const QString &aShortName, const QString &aCountry, const QString &aLocation,
                         Integer aCompanyType);
