/*
 * Turns the tagged text content of currencies, bonds and stocks into fields, and answers questions
 * derived from them, such as a conversion ratio, the next coupon day or the style for a status.
 * ParseContent fills the plain fields of an element, while a bond's schedule is read through the
 * catalogue client at the first date or interest query and dropped at the next parse. Bonds share
 * one status list and one style list, both held by their catalogue and filled on demand. A stock
 * finds its emitent through its group element or, failing that, its first parent.
 */
#include "ZUD/Catalog/UnitCatalogFinance.h"

#include "SDK/Log.h"
#include "ZUD/Catalog/UnitBondCalculations.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"

#include <cfenv>
#include <cmath>

namespace {

Integer Today()
{
    // Floor goes down on both sides of zero, where a plain cast goes towards it: -1.5 gives day
    // -2, not -1.
    return static_cast<Integer>(std::floor(Date()));
}

Integer DayOrToday(Integer aWorkDate)
{
    // Day 0 is kept as a day number; only values below zero become today. A day already resolved
    // here passes through a second call unchanged.
    return aWorkDate < 0 ? Today() : aWorkDate;
}

} // namespace

double GetContentTagFloat(const QString &aTag, const QString &aContent, double aDefault)
{
    QString text = GetContentTagValue(aTag, aContent, QString());
    if (text.isEmpty())
        return aDefault;
    // A comma is read as a decimal mark, never as a thousands separator: "1,234" gives 1.234.
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    double v = 0;
    // The finite check keeps an infinity or NaN from reaching the rates. What passes is scaled,
    // rounded and scaled back: 2.71828 becomes 2718.28, then 2718, then 2.718. Anything as small
    // as 0.0004 ends as 0.
    if (!TryStrToFloat(text, v, QLatin1Char('.')) || !std::isfinite(v))
        return aDefault;
    // nearbyint rounds a half to the even neighbour in the default rounding mode.
    return std::nearbyint(v * 1000.0) / 1000.0;
}

// ---------------------------------------------------------------- currencies

TCurrencyElement::TCurrencyElement(TBaseCatalog *aOwner, Integer aID) : TBaseElement(aOwner, aID)
{
    // FIsoText has no initial value of its own in the class, so "RUB" comes from here.
    // TCatalogCurrencies relies on that when it names its built-in base currency.
    SetDefaults();
}

void TCurrencyElement::SetDefaults()
{
    FSymbol.clear();
    FIsoText = QStringLiteral("RUB");
    FIsoNumber = 0;
    FIsoMinorUnit = 2;
    FMajorUnit.clear();
    FOriginalExchangeRate = 1.0;
    FExchangeRate = 1.0;
}

void TCurrencyElement::ParseContent(const QString &aContent)
{
    TBaseElement::ParseContent(aContent);
    // Empty content must not reach the tag reads below: their fallbacks give a rate of 0 and an
    // empty code, while the defaults describe a usable currency with rate 1.
    if (aContent.isEmpty()) {
        SetDefaults();
        return;
    }
    try {
        FSymbol = GetContentTagValue(QStringLiteral("symbol"), aContent, QString());
        FIsoText = GetContentTagValue(QStringLiteral("iso_text"), aContent, QString());
        FIsoNumber = GetContentTagInt(QStringLiteral("iso_number"), aContent, 0);
        FIsoMinorUnit = GetContentTagInt(QStringLiteral("iso_minor_unit"), aContent, 0);
        FMajorUnit = GetContentTagValue(QStringLiteral("major_unit_name"), aContent, QString());
        FOriginalExchangeRate = GetContentTagFloat(QStringLiteral("exchange_rate"), aContent, 0.0);
        // SetExchangeRate may change the working rate later, and the original keeps the value from
        // the content. Each successful parse puts the two back in step.
        FExchangeRate = FOriginalExchangeRate;
    } catch (...) {
        // A failure halfway would leave old and new fields mixed, so all of them go back to the
        // defaults together.
        SetDefaults();
    }
}

double TCurrencyElement::ConvertToA(const TCurrencyElement *aCurrencyA) const
{
    // A rate of 0 means the content carried none: the conversion is unknown, not infinite.
    if (!aCurrencyA || aCurrencyA->FExchangeRate == 0 || FExchangeRate == 0)
        return 0;
    // Both rates must be measured in the same base currency, which then cancels out: a rate of 90
    // over a rate of 100 gives 0.9 units of A.
    return FExchangeRate / aCurrencyA->FExchangeRate;
}

TCatalogCurrencies::TCatalogCurrencies(TBaseCatalogClient *aClient, Integer aID)
    : TBaseCatalog(aClient, aID), FBaseCurrency(std::make_unique<TCurrencyElement>(this, 0))
{
    // The built-in currency is held by its own pointer and not inserted into the catalogue here,
    // so a search by name does not find it through this constructor; BaseCurrency hands it out.
    FBaseCurrency->SetElName(FBaseCurrency->IsoText());
}

TCatalogCurrencies::~TCatalogCurrencies() = default;

TCurrencyElement *TCatalogCurrencies::BaseCurrency() const
{
    // The base class search is called by name on purpose. The override below would answer a
    // missing "RUB" by adding a "RUB_TEMP" element, and a mere question would change the
    // catalogue.
    auto *rub = dynamic_cast<TCurrencyElement *>(TBaseCatalog::GetElementByName(QStringLiteral("RUB")));
    // A deleted "RUB" counts as missing. The result is not null, because the constructor has made
    // the fallback.
    return rub && !rub->IsDeleted() ? rub : FBaseCurrency.get();
}

TBaseElement *TCatalogCurrencies::GetElementByName(const QString &aElName) const
{
    if (TBaseElement *e = TBaseCatalog::GetElementByName(aElName))
        return e;
    // The temporary name is searched before anything is made, so a second request for the same
    // unknown name gets the same element.
    const QString tempName = aElName + QStringLiteral("_TEMP");
    if (TBaseElement *e = TBaseCatalog::GetElementByName(tempName))
        return e;
    const Integer lowest = MinElementID();
    // The new id lies below zero and below the lowest id reported: a lowest id of 5 gives -1, and
    // a lowest id of -3 gives -4.
    const Integer id = (lowest < 0 ? lowest : 0) - 1;
    auto *self = const_cast<TCatalogCurrencies *>(this);
    auto fresh = std::make_unique<TCurrencyElement>(self, id);
    fresh->SetElName(tempName);
    // The plain pointer is taken before the move, since fresh is empty afterwards. It is returned
    // only if the insertion succeeded; otherwise the catalogue has not accepted the element and
    // the caller gets null.
    TBaseElement *made = fresh.get();
    return self->InsertElementQuietly(std::move(fresh)) ? made : nullptr;
}

// ---------------------------------------------------------------- bonds

TBondElement::TBondElement(TBaseCatalog *aOwner, Integer aID) : TBaseElementCanBeeGrouped(aOwner, aID) {}

TBondElement::~TBondElement() = default;

void TBondElement::ParseContent(const QString &aContent)
{
    TBaseElementCanBeeGrouped::ParseContent(aContent);
    try {
        // The schedule belongs to the old content, so it is destroyed here and CalculationElement
        // builds another when next asked. A pointer obtained from it earlier must not be used
        // after a parse.
        std::unique_ptr<TBondCalculationsElement> old = std::move(FCalculationElement);
        old.reset();
    } catch (...) {
        LogException(QStringLiteral("TBondElement.ParseContent"), std::current_exception());
    }
    FBondNumberOfIssue = GetContentTagValue(QStringLiteral("issue_number"), aContent, QString());
    FBondStatus = GetContentTagValue(QStringLiteral("status"), aContent, QString());
    // A new content may carry another status: the cached pair is looked up again.
    FBondStatusKey = nullptr;
    FIsinCode = GetContentTagValue(QStringLiteral("bond_code"), aContent, QString());
    SetElName(GetContentTagValue(QStringLiteral("bond_issuer"), aContent, QString()) + QLatin1Char(' ') + FBondNumberOfIssue);
}

TOneKey *TBondElement::BondStatusKey()
{
    // The pair belongs to the catalogue's status list; the bond only remembers its address and
    // must not delete it.
    if (FBondStatusKey)
        return FBondStatusKey;
    auto *owner = dynamic_cast<TCatalogBonds *>(Catalog());
    if (!owner)
        return nullptr;
    // Without the bond-info template the list holds the built-in statuses.
    TKeyList *list = owner->BondStatuses();
    if (!list)
        return nullptr;
    FBondStatusKey = list->GetKeyObjByName(FBondStatus);
    // A status the list does not know gets a pair of its own with an empty caption, keyed
    // by the status: every bond of that status, and every later parse, finds that one pair
    // again instead of adding another.
    if (!FBondStatusKey)
        FBondStatusKey = list->AddKeyAndValue(FBondStatus, QString());
    return FBondStatusKey;
}

QString TBondElement::BondStatusCaption()
{
    // This text remains when no pair can be obtained or the lookup throws.
    QString caption = QStringLiteral("Неизвестный статус");
    try {
        if (TOneKey *k = BondStatusKey())
            caption = k->Value;
    } catch (...) {
        LogException(QStringLiteral("TBondElement.BondStatusCaption"), std::current_exception());
    }
    return caption;
}

void TBondElement::AddParent(TBaseElement *Value, bool aUseAsFirstParent)
{
    // A bond type goes into the group slot instead of the ordinary parents. If the caller wants it
    // as first parent, it takes the usual path and the group is left alone.
    if (Value && Value->CatID() == 26 && !aUseAsFirstParent)
        SetGroupElement(Value);
    else
        TBaseElementCanBeeGrouped::AddParent(Value, aUseAsFirstParent);
}

void TBondElement::RemoveParent(TBaseElement *Value)
{
    // Undoes what AddParent did for a bond type. The base call still follows, because the same
    // element may also have been added as an ordinary parent.
    if (Value && Value == GroupElement())
        SetGroupElement(nullptr);
    TBaseElementCanBeeGrouped::RemoveParent(Value);
}

TStyleObj *TBondElement::GetStyleObj() const
{
    // A style set on the bond itself wins over the one its status would give.
    if (TStyleObj *own = TBaseElementCanBeeGrouped::GetStyleObj())
        return own;
    auto *owner = dynamic_cast<TCatalogBonds *>(Catalog());
    return owner ? owner->GetStatusStyle(this) : nullptr;
}

TBondCalculationsElement *TBondElement::CalculationElement()
{
    if (FCalculationElement)
        return FCalculationElement.get();
    try {
        FCalculationElement = std::make_unique<TBondCalculationsElement>();
        TBaseCatalogClient *client = Catalog() ? Catalog()->CatalogClient() : nullptr;
        // The content is fetched again by id and catalogue, since ParseContent keeps no copy of
        // it. Without a client the content is empty, and a calculation element is still made.
        const QString content = client ? client->ADOGetElementContent(ElID(), CatID()) : QString();
        FCalculationElement->SetBondFrequencyOfCouponPayement(
            BondFrequencyFromText(GetContentTagValue(QStringLiteral("payment_frequency"), content, QString())));
        FCalculationElement->InitFromContent(content);
        return FCalculationElement.get();
    } catch (...) {
        return nullptr;
    }
}

Integer TBondElement::OfferNearestDate(Integer aWorkDate)
{
    const Integer day = DayOrToday(aWorkDate);
    // The first entry on or after the day is returned, so the result is the nearest only if the
    // schedule runs in ascending order. An offer on the day itself counts.
    if (TBondCalculationsElement *calc = CalculationElement())
        for (Integer d : calc->OfertShedule())
            if (d >= day)
                return d;
    return 0;
}

Integer TBondElement::OfferToNearestDaysCount(Integer aWorkDate)
{
    // The day is resolved once, so that the search and the subtraction use the same number. With a
    // raw -1 the difference would be counted from day -1 instead of today.
    const Integer day = DayOrToday(aWorkDate);
    const Integer nearest = OfferNearestDate(day);
    // With day 45000 and an offer on 45010 the result is 10. An offer on the day itself gives 0,
    // which is why "none" has to be -1.
    return nearest == 0 ? -1 : nearest - day;
}

Integer TBondElement::CouponNearestDate(Integer aWorkDate)
{
    const Integer day = DayOrToday(aWorkDate);
    // Works as in OfferNearestDate, but over the coupon days: the order must be ascending, and 0
    // means no coupon is left.
    if (TBondCalculationsElement *calc = CalculationElement())
        for (Integer d : calc->PayShedule())
            if (d >= day)
                return d;
    return 0;
}

Integer TBondElement::CouponToNearestDaysCount(Integer aWorkDate)
{
    const Integer day = DayOrToday(aWorkDate);
    // Receives the resolved day, for the same reason as in OfferToNearestDaysCount.
    const Integer nearest = CouponNearestDate(day);
    return nearest == 0 ? -1 : nearest - day;
}

double TBondElement::NKD(Integer aWorkDate)
{
    try {
        TBondCalculationsElement *calc = CalculationElement();
        // A missing schedule gives -1 and not 0, so it can be told from a day with no accrued
        // interest.
        return calc ? BondNKD(calc->PayShedule(), calc->CouponPay(), aWorkDate) : -1.0;
    } catch (...) {
        return -1.0;
    }
}

bool TBondElement::UnknownCouponsBeforeNearestOfert(Integer aWorkDate)
{
    TBondCalculationsElement *calc = CalculationElement();
    if (!calc || !calc->HasOfertShedule() || !calc->HasCouponPay() || !calc->HasUnknownCoupons())
        return false;
    // The nearest offer is the limit for the coupon check. With no offer ahead there is nothing to
    // check against, and the answer is false.
    const Integer offer = OfferNearestDate(aWorkDate);
    if (offer <= 0)
        return false;
    return BondUnknownCouponsBefore(calc->PayShedule(), calc->CouponPay(), offer);
}

// ---------------------------------------------------------------- bonds catalogue

TCatalogBonds::TCatalogBonds(TBaseCatalogClient *aClient, Integer aID) : TBaseCatalog(aClient, aID) {}

TCatalogBonds::~TCatalogBonds() = default;

bool TCatalogBonds::InitBondStatuses()
{
    if (FIsStatusInited)
        return true;
    TBaseCatalogClient *client = CatalogClient();
    if (!client)
        return false;
    // The defaults are added once, even if the template cannot be read afterwards. Later calls
    // then find the list in place and retry only the template part.
    if (!FBondStatus) {
        FBondStatus = std::make_unique<TKeyList>();
        static const char *const defaults[][2] = {{"12", "Аннулирован"}, {"3", "В обращении"},     {"1", "Планируется"},
                                                  {"6", "Погашены"},     {"11", "Приостановлены"}, {"2", "Размещается"},
                                                  {"4", "Отменен"},      {"5", "Реструктурирован"}, {"13", "Дефолт"}};
        for (const auto &row : defaults)
            FBondStatus->AddKeyAndValue(QString::fromUtf8(row[0]), QString::fromUtf8(row[1]));
    }
    const QString skin = client->GetFullSkinByType(QStringLiteral("DOC_BOND_INFO"), 14);
    QString options, values;
    // Leaves FIsStatusInited unset, so the next call tries the template again; until then the list
    // still holds the defaults.
    if (skin.isEmpty() || !ParseSkinSelectOptions(skin, QStringLiteral("status"), options, QString(), QString(), values))
        return false;
    const QStringList keys = values.split(QLatin1Char('|'));
    const QStringList captions = options.split(QLatin1Char('|'));
    // Keys and captions are paired by position. With keys "1|2|3" and captions "A|B", key 3 gets
    // an empty caption instead of a read past the end.
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString caption = i < captions.size() ? captions[i] : QString();
        FBondStatus->EnsureKeyObj(keys[i], caption);
    }
    FIsStatusInited = true;
    return true;
}

bool TCatalogBonds::GetBondStatus(const QString &aKey, bool aIfNullReturnKey, QString &aResult)
{
    // Set before the first return, so the caller finds the key or an empty text even when the
    // result is false.
    aResult = aIfNullReturnKey ? aKey : QString();
    if (!InitBondStatuses())
        return false;
    aResult = FBondStatus->GetValueByName(aKey, aResult);
    return true;
}

TKeyList *TCatalogBonds::BondStatuses()
{
    // The result is ignored because a list with only the defaults is still usable. Null comes back
    // only if there has been no client to build it with.
    InitBondStatuses();
    return FBondStatus.get();
}

void TCatalogBonds::DoSomeSettingsElementChanged()
{
    TBaseCatalog::DoSomeSettingsElementChanged();
    if (GetIsSettingsElementChanged(CatalogClient(), QStringLiteral("KYT_BOND_STATUS_STYLE")))
        LoadStatusStyles();
}

void TCatalogBonds::InitStatusStyles()
{
    if (FStatusStylesInited)
        return;
    // Set before the work below, so a style request arriving during the subscription or the load
    // does not start them again.
    FStatusStylesInited = true;
    if (TBaseCatalogClient *client = CatalogClient())
        if (auto *settings = dynamic_cast<TCatalogSettings *>(client->EnsureExsistCatalog(7, &NewCatalogOf<TCatalogSettings>)))
            settings->AddSubscribedCatalog(this);
    LoadStatusStyles();
}

void TCatalogBonds::LoadStatusStyles()
{
    const QString content = GetSettingsElementContent(CatalogClient(), QStringLiteral("KYT_BOND_STATUS_STYLE"));
    // The list is rebuilt from nothing, which ends the life of every entry GetStatusStyle has
    // handed out. Ask for the style again after a settings change instead of keeping the pointer.
    FStatusStyleList.clear();
    const Integer count = GetContentTagInt(QStringLiteral("count_bondstatusstyle"), content, 0);
    for (Integer i = 0; i < count; ++i) {
        const QString style = GetContentTagValue(QStringLiteral("bondstatusstyle_s_") + QString::number(i), content, QString());
        // A blank record is skipped but keeps its number: with a count of 3 and record 1 blank,
        // records 0 and 2 are loaded.
        if (style.trimmed().isEmpty())
            continue;
        auto entry = std::make_unique<TStyleObjKey>();
        entry->Key = GetContentTagValue(QStringLiteral("bondstatusstyle_k_") + QString::number(i), content, QString());
        ParseStyleRecord(style, QStringLiteral("ter"), entry->TerStyle);
        ParseStyleRecord(style, QStringLiteral("cat"), entry->CatStyle);
        FStatusStyleList.push_back(std::move(entry));
    }
}

TStyleObjKey *TCatalogBonds::GetStatusStyle(const TBaseElement *aBond)
{
    auto *bond = dynamic_cast<const TBondElement *>(aBond);
    if (!bond)
        return nullptr;
    InitStatusStyles();
    // Keys are compared with the raw status text, not its caption, and case matters. If a key
    // occurs twice, the earlier record wins.
    for (const auto &s : FStatusStyleList)
        if (s->Key == bond->BondStatus())
            return s.get();
    return nullptr;
}

bool ParseSkinSelectOptions(const QString &aSkin, const QString &aName, QString &aOptions, const QString &aValuesName,
                            const QString &aOptionsName, QString &aValues)
{
    // The closing quote is part of the search text, so "status" does not match a field named
    // "status2". TYPE must stand directly before NAME, spelled as here.
    const QString opening = QStringLiteral("<INPUT TYPE=\"SELECT\" NAME=\"") + aName + QLatin1Char('"');
    // The field is cut at the first ">", so the option texts themselves must not contain that
    // character.
    const QString s = ExtractBetween(opening, QStringLiteral(">"), aSkin, QString());
    if (s.isEmpty()) {
        aOptions.clear();
        aValues.clear();
        return false;
    }
    const QString optionsName = aOptionsName.isEmpty() ? QStringLiteral("OPTIONS") : aOptionsName;
    const QString valuesName = aValuesName.isEmpty() ? QStringLiteral("VALUES") : aValuesName;
    // A field with OPTIONS="A|B" and VALUES="1|2" gives those two lists unsplit. The true result
    // only says that the field was found; either list may be empty.
    aOptions = ExtractBetween(optionsName + QStringLiteral("=\""), QStringLiteral("\""), s, QString());
    aValues = ExtractBetween(valuesName + QStringLiteral("=\""), QStringLiteral("\""), s, QString());
    return true;
}

// ---------------------------------------------------------------- stocks

QString StockElementKindText(TStockElementKind aKind)
{
    switch (aKind) {
    case sekBond:
        return QStringLiteral("Облигация");
    case sekPrefStock:
        return QStringLiteral("Акция");
    case sekCommonStock:
        return QStringLiteral("Акция прив");
    default:
        return QString();
    }
}

void TStockEmitentElement::ParseContent(const QString &aContent)
{
    TBaseElement::ParseContent(aContent);
    FINN = GetContentTagValue(QStringLiteral("inn"), aContent, QString());
    FFullName = GetContentTagValue(QStringLiteral("company_name_full"), aContent, QString());
}

void TStockElement::ParseContent(const QString &aContent)
{
    TBaseElementCanBeeGrouped::ParseContent(aContent);
    FISIN = GetContentTagValue(QStringLiteral("isin"), aContent, QString());
    FCFI = GetContentTagValue(QStringLiteral("cfi"), aContent, QString());
    const QString kind = GetContentTagValue(QStringLiteral("inner_type"), aContent, QString());
    // The shortest known word, "bond", has four letters, so shorter texts need no comparison.
    if (kind.size() <= 3)
        FKind = sekUnknown;
    else if (kind == QStringLiteral("bond"))
        FKind = sekBond;
    else if (kind == QStringLiteral("pref_stock") || kind == QStringLiteral("priv_stock"))
        FKind = sekPrefStock;
    else if (kind == QStringLiteral("comm_stock"))
        FKind = sekCommonStock;
    else
        FKind = sekUnknown;
    // Must come after FISIN and FKind are read, as it tests both. A bond with no name, or with
    // just its ISIN as name, gets a general caption; other kinds keep what they have.
    if ((ElName().isEmpty() || ElName() == FISIN) && FKind == sekBond)
        SetElName(QStringLiteral("Облигация"));
}

namespace {

int KindWeight(TStockElementKind aKind)
{
    switch (aKind) {
    // Bonds weigh less than shares, and unknown kinds least. Both kinds of share weigh the same,
    // so they compare as equal.
    case sekBond:
        return 0;
    case sekPrefStock:
    case sekCommonStock:
        return 1;
    default:
        return -1;
    }
}

} // namespace

int TStockElement::compareByPriorityWith(const TBaseElement *aElement2) const
{
    // The kind only breaks a tie; any order the base class finds is final.
    const int base = TBaseElementCanBeeGrouped::compareByPriorityWith(aElement2);
    if (base != 0)
        return base;
    auto *other = dynamic_cast<const TStockElement *>(aElement2);
    if (!other)
        return 0;
    const int mine = KindWeight(FKind), theirs = KindWeight(other->FKind);
    // The heavier kind comes first, hence the reversed signs: a share (1) against a bond (0) gives
    // -1.
    return mine > theirs ? -1 : mine < theirs ? 1 : 0;
}

TBaseElement *TStockElement::Emitent() const
{
    // The group element is returned whatever its type, so a caller that needs emitent fields must
    // cast the result, as getExtendedTagValues does.
    if (TBaseElement *g = GroupElement())
        return g;
    TBaseElement *first = FirstParent();
    if (!dynamic_cast<TStockEmitentElement *>(first))
        return nullptr;
    // Keeping the parent as group changes the element inside a const method, hence the cast. Later
    // calls return this group even if the first parent has changed since.
    const_cast<TStockElement *>(this)->SetGroupElement(first);
    return first;
}

QString TStockElement::getExtendedTagValues(const QString &aReason) const
{
    QString s = TBaseElementCanBeeGrouped::getExtendedTagValues(aReason);
    auto line = [&s](const QString &aLine) {
        // The break goes before a line and only if text is already there, so the result neither
        // starts nor ends with an added one.
        if (!s.isEmpty())
            s += QStringLiteral("\r\n");
        s += aLine;
    };
    if (FKind != sekUnknown)
        line(QStringLiteral("str_inner_type=") + StockElementKindText(FKind));
    // The cast gives null both for no emitent and for a group of another type; the name and the
    // tax number are then left out together.
    if (auto *emitent = dynamic_cast<TStockEmitentElement *>(Emitent())) {
        line(QStringLiteral("company_name_full=") + emitent->FullName());
        line(QStringLiteral("inn=") + emitent->INN());
    }
    return s;
}
