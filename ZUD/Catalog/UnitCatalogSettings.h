#pragma once
// Four small catalogues of the directory: organisation-wide settings (7), page templates
// keyed by document type (14), keywords (11) and the local catalogue (-1) of entries that
// exist only in this client. Also the settings lookups every feature uses: a setting of a
// type is looked up under the organisation's own name first, then under the plain type.
//
// Main thread only.
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "platform/Events.h"

#include <QString>

#include <map>
#include <vector>

// ---------------------------------------------------------------- settings (7)

class TSettingsElement : public TBaseElement
{
public:
    using TBaseElement::TBaseElement;
    void ParseContent(const QString &aContent) override;
    QString GetReport() const override;
    const QString &SetingType() const { return FSetingType; }

private:
    QString FSetingType;
};

class TCatalogSettings : public TBaseCatalog
{
public:
    using TBaseCatalog::TBaseCatalog;
    TBaseElementClass GetElementClass() const override { return &NewElementOf<TSettingsElement>; }
    // Tells the bus and every subscribed catalogue before the ordinary change notice, so
    // they still see which settings changed.
    void NotifyChangedElements() override;

    TSettingsElement *GetElementByType(const QString &aType) const;
    bool GetIsElementChanged(const QString &aType) const;
    void AddSubscribedCatalog(TBaseCatalog *aCatalog);
    const TIntIDs &TaskVipUsList() const { return FTaskVipUsList; }
    void SetTaskVipUsList(const TIntIDs &aValue) { FTaskVipUsList = aValue; }

private:
    // The catalogues told of changed settings (DoSomeSettingsElementChanged). They live as
    // long as the client that owns this one.
    TEventList<> FSubscribedCatalogs;
    TIntIDs FTaskVipUsList;
};

// ---------------------------------------------------------------- skins (14)

class TSkinElement : public TBaseElement
{
public:
    using TBaseElement::TBaseElement;
    // Only the document type: a template has no style, priority, hidden mark or avatar.
    void ParseContent(const QString &aContent) override;
    const QString &DocType() const { return FDocType; }

private:
    QString FDocType;
};

class TCatalogSkins : public TBaseCatalog
{
public:
    using TBaseCatalog::TBaseCatalog;
    TBaseElementClass GetElementClass() const override { return &NewElementOf<TSkinElement>; }
    TSkinElement *GetElementByType(const QString &aDocType) const;
};

// ---------------------------------------------------------------- keywords (11)

struct TKeywordLess
{
    bool operator()(const QString &aA, const QString &aB) const { return QString::compare(aA, aB, Qt::CaseInsensitive) < 0; }
};
using TKeywordMap = std::map<QString, TBaseElement *, TKeywordLess>;

class TKeywordElement : public TBaseElement
{
public:
    using TBaseElement::TBaseElement;
    QString GetViewName() const override { return FCaption; }
    // The name becomes the normalised keyword; the caption keeps the text as received.
    void Init(const QString &aName, const QString &aContent, Integer aState) override;

private:
    QString FCaption;
};

class TKeywordsCatalog : public TBaseCatalog
{
public:
    using TBaseCatalog::TBaseCatalog;
    TBaseElementClass GetElementClass() const override { return &NewElementOf<TKeywordElement>; }
    TBaseElement *FindElementByKeyword(const QString &aKeyw) const;
    const TKeywordMap &Keywords() const { return FKeywords; }
    // The first element of a keyword stays.
    void AddKeyword(const QString &aKeyword, TBaseElement *aElement) { FKeywords.emplace(aKeyword, aElement); }

private:
    TKeywordMap FKeywords;
};

// Lower case, only digits, Latin letters and Cyrillic letters (as in code page 1251).
QString NormaliseKeyword(const QString &aText);

// ---------------------------------------------------------------- local elements (-1)

class TFakeElement : public TBaseElement
{
public:
    using TBaseElement::TBaseElement;
    const QString &SubCaption() const { return FSubCaption; }
    // Posts RM_IMAGE_CHANGED for the element when the text changes.
    void SetSubCaption(const QString &Value);

private:
    QString FSubCaption;
};

class TFakeCatalog : public TBaseCatalog
{
public:
    using TBaseCatalog::TBaseCatalog;
    TBaseElementClass GetElementClass() const override { return &NewElementOf<TFakeElement>; }
    TBaseElement *addFakeElement(Integer aID, const QString &aName, Integer aPriority);
};

// ---------------------------------------------------------------- settings lookups

// "%s_%d_%d" of the type and the build's organisation (catalogue id, element id).
QString OrgSettingType(const QString &aType);
// The settings element of a type: the organisation's own first, then the plain type (never
// for "CONTROL_VERSION_MDARVO"). The settings catalogue is created when missing.
TSettingsElement *FindSettingsElement(TBaseCatalogClient *aClient, const QString &aType);
// The stored content of that element; empty when there is none.
QString GetSettingsElementContent(TBaseCatalogClient *aClient, const QString &aType);
bool GetIsSettingsElementChanged(TBaseCatalogClient *aClient, const QString &aType);
QString GetSettingsTagValue(TBaseCatalogClient *aClient, const QString &aType, const QString &aTag, const QString &aDefault);
