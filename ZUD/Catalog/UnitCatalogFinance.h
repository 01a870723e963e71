#pragma once
// Financial catalogues: currencies (5) with their rates, bonds (28) with status captions,
// per-status styles and a payment schedule on demand, stock emitents (46) and stocks (47).
// Bonds group under bond types (26), stocks under their emitent.
//
// Main thread only. Readers never raise: captions fall back to "Неизвестный статус",
// lookups to nil, content failures to defaults.
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/ElementLists.h"

#include <QString>

#include <memory>
#include <vector>

class TBondCalculationsElement;

// A float of a content tag: "," or "." as the decimal mark, rounded to three places (a half
// to the even neighbour); aDefault when empty or not a number.
double GetContentTagFloat(const QString &aTag, const QString &aContent, double aDefault);

// ---------------------------------------------------------------- currencies (5)

class TCurrencyElement : public TBaseElement
{
public:
    TCurrencyElement(TBaseCatalog *aOwner, Integer aID);
    void ParseContent(const QString &aContent) override;

    // How many units of aCurrencyA one unit of this currency is worth; 0 (unknown) when
    // either rate is unknown.
    double ConvertToA(const TCurrencyElement *aCurrencyA) const;
    Integer IsoNumber() const { return FIsoNumber; }
    Integer IsoMinorUnit() const { return FIsoMinorUnit; }
    double OriginalExchangeRate() const { return FOriginalExchangeRate; }
    double ExchangeRate() const { return FExchangeRate; }
    void SetExchangeRate(double Value) { FExchangeRate = Value; }
    const QString &MajorUnit() const { return FMajorUnit; }
    const QString &Symbol() const { return FSymbol; }
    const QString &IsoText() const { return FIsoText; }

private:
    void SetDefaults();

    Integer FIsoNumber = 0;
    Integer FIsoMinorUnit = 2;
    double FOriginalExchangeRate = 1.0;
    double FExchangeRate = 1.0;
    QString FMajorUnit;
    QString FSymbol;
    QString FIsoText;
};

class TCatalogCurrencies : public TBaseCatalog
{
public:
    TCatalogCurrencies(TBaseCatalogClient *aClient, Integer aID);
    ~TCatalogCurrencies() override;
    TBaseElementClass GetElementClass() const override { return &NewElementOf<TCurrencyElement>; }
    // An unknown name gets a local "<name>_TEMP" currency with a negative id, made once.
    TBaseElement *GetElementByName(const QString &aElName) const override;
    TCurrencyElement *BaseCurrency() const;

private:
    std::unique_ptr<TCurrencyElement> FBaseCurrency;
};

// ---------------------------------------------------------------- bonds (28)

class TBondElement : public TBaseElementCanBeeGrouped
{
public:
    TBondElement(TBaseCatalog *aOwner, Integer aID);
    ~TBondElement() override;

    void ParseContent(const QString &aContent) override;
    TStyleObj *GetStyleObj() const override;
    // A bond type (catalogue 26) added as an ordinary parent becomes the group.
    void AddParent(TBaseElement *Value, bool aUseAsFirstParent) override;
    void RemoveParent(TBaseElement *Value) override;

    // The schedule, read from the stored content on first use; nil when that fails.
    TBondCalculationsElement *CalculationElement();
    const QString &BondNumberOfIssue() const { return FBondNumberOfIssue; }
    const QString &BondStatus() const { return FBondStatus; }
    QString BondStatusCaption();
    TOneKey *BondStatusKey();
    const QString &IsinCode() const { return FIsinCode; }

    // Days are whole day numbers since 30 December 1899; a negative day means today.
    Integer OfferNearestDate(Integer aWorkDate);
    Integer OfferToNearestDaysCount(Integer aWorkDate);
    Integer CouponNearestDate(Integer aWorkDate);
    Integer CouponToNearestDaysCount(Integer aWorkDate);
    // Accrued coupon interest on a day; -1 without schedule or on/after maturity.
    double NKD(Integer aWorkDate);
    bool UnknownCouponsBeforeNearestOfert(Integer aWorkDate);

    void *ViewPointer = nullptr;

private:
    QString FBondNumberOfIssue;
    std::unique_ptr<TBondCalculationsElement> FCalculationElement;
    QString FBondStatus;
    TOneKey *FBondStatusKey = nullptr;
    QString FIsinCode;
};

class TCatalogBonds : public TBaseCatalog
{
public:
    TCatalogBonds(TBaseCatalogClient *aClient, Integer aID);
    ~TCatalogBonds() override;
    TBaseElementClass GetElementClass() const override { return &NewElementOf<TBondElement>; }
    void DoSomeSettingsElementChanged() override;

    bool GetBondStatus(const QString &aKey, bool aIfNullReturnKey, QString &aResult);
    TKeyList *BondStatuses();
    TStyleObjKey *GetStatusStyle(const TBaseElement *aBond);
    // The status list is ready (built from the defaults and the bond-info template).
    bool InitBondStatuses();

private:
    void InitStatusStyles();
    void LoadStatusStyles();

    std::unique_ptr<TKeyList> FBondStatus;
    bool FIsCategoryTypeInited = false;
    bool FIsStatusInited = false;
    bool FStatusStylesInited = false;
    std::vector<std::unique_ptr<TStyleObjKey>> FStatusStyleList;
};

// The VALUES and OPTIONS lists of a selection field named aName in a template.
bool ParseSkinSelectOptions(const QString &aSkin, const QString &aName, QString &aOptions, const QString &aValuesName,
                            const QString &aOptionsName, QString &aValues);

// ---------------------------------------------------------------- stocks (46, 47)

enum TStockElementKind { sekUnknown, sekBond, sekPrefStock, sekCommonStock };
QString StockElementKindText(TStockElementKind aKind);

class TStockEmitentElement : public TBaseElement
{
public:
    using TBaseElement::TBaseElement;
    void ParseContent(const QString &aContent) override;
    const QString &INN() const { return FINN; }
    const QString &FullName() const { return FFullName; }

private:
    QString FINN;
    QString FFullName;
};

class TCatalogStockEmitents : public TBaseCatalog
{
public:
    using TBaseCatalog::TBaseCatalog;
    TBaseElementClass GetElementClass() const override { return &NewElementOf<TStockEmitentElement>; }
};

class TStockElement : public TBaseElementCanBeeGrouped
{
public:
    using TBaseElementCanBeeGrouped::TBaseElementCanBeeGrouped;
    void ParseContent(const QString &aContent) override;
    int compareByPriorityWith(const TBaseElement *aElement2) const override;
    QString getExtendedTagValues(const QString &aReason) const override;

    const QString &ISINcode() const { return FISIN; }
    const QString &CFIcode() const { return FCFI; }
    TStockElementKind InnerKind() const { return FKind; }
    // The group element, else a first parent that is an emitent (then kept as the group).
    TBaseElement *Emitent() const;

private:
    QString FFullName;
    QString FISIN;
    QString FCFI;
    TStockElementKind FKind = sekUnknown;
};

class TCatalogStocks : public TBaseCatalog
{
public:
    using TBaseCatalog::TBaseCatalog;
    TBaseElementClass GetElementClass() const override { return &NewElementOf<TStockElement>; }
};
