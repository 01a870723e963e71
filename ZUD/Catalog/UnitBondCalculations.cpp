/*
 * Turns the tagged text of a bond into terms, coupon and offer schedules and the verdicts on
 * showing and calculating it, and answers questions about such schedules. InitFromContent resets
 * the fields, then reads terms, coupons and offers in that order and decides last, because the
 * later steps use what the earlier ones stored. Failures on the way end as a bond that cannot be
 * shown. The arrays of a schedule are sized together and share an index, except that the payment
 * days carry one extra entry in front. The free functions at the end work on plain arrays and need
 * the days in ascending order.
 */
#include "ZUD/Catalog/UnitBondCalculations.h"

#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogFinance.h"

namespace {

// Checks a number counted from 1 against an array. The lower bound is needed: 0 would pass the
// size test alone and then index one before the first element.
template <class T>
bool InRange(Integer aNumber, const std::vector<T> &aArray)
{
    return aNumber >= 1 && static_cast<size_t>(aNumber) <= aArray.size();
}

// A missing tag reads as 0, which the callers treat as "not given" for dates and counts.
Integer IntTag(const char *aTag, const QString &aContent)
{
    return GetContentTagInt(QString::fromLatin1(aTag), aContent, 0);
}

QString TextTag(const char *aTag, const QString &aContent)
{
    return GetContentTagValue(QString::fromLatin1(aTag), aContent, QString());
}

// Builds the tag name of one period, whose index counts from 0 in the content: "period_date_%1"
// with 0 gives "period_date_0".
QString Keyed(const char *aFormat, size_t aIndex)
{
    return QString::fromLatin1(aFormat).arg(aIndex);
}

} // namespace

TBondCalculationsElement::TBondCalculationsElement()
{
    SetAllParamsToDefault();
}

// Sets the state the reading steps build on: FCanShow starts true and is only lowered by them,
// FCanCalculate starts false and is only raised, and both reason texts must be empty because the
// steps test them for emptiness.
void TBondCalculationsElement::SetAllParamsToDefault()
{
    FBondDateStart = FBondDateEnd = FBondDateAccrued = FBondFrequencyOfCouponPayement = 0;
    FBondFaceValue = 0;
    FBondAnnualCouponIncome = 0;
    for (QString *s : {&FBondVolume, &FBondStateNumber, &FBondValute, &FBondIssuer, &FBondTypeOfPaymentCouponIncome, &FBondComment,
                       &FBondNoShowError, &FReasonNotCalculate, &FBondRecallReason, &FBondCategoryType, &FShortName, &FBondCode})
        s->clear();
    FBeginPayShedule.clear();
    FPayShedule.clear();
    FBeginOfertShedule.clear();
    FOfertShedule.clear();
    FCouponPay.clear();
    FOfertPay.clear();
    FPeriodComment.clear();
    FOfertComment.clear();
    FHasCouponPay = FHasImitationShedule = FHasOfertShedule = FHasUnknownCoupons = false;
    FCanShow = true;
    FCanCalculate = false;
}

void TBondCalculationsElement::InitFromContent(const QString &aContent)
{
    // The frequency comes from the bond, not from this reading: keep it over the defaults.
    const Integer frequency = FBondFrequencyOfCouponPayement;
    SetAllParamsToDefault();
    FBondFrequencyOfCouponPayement = frequency;
    try {
        // A throw leaves the fields read so far in place and the rest at their defaults.
        // FCanCalculate then stays false, since it is decided in the last step.
        ReadContent(aContent);
    } catch (const std::exception &e) {
        FBondNoShowError = QString::fromUtf8(e.what());
        FCanShow = false;
    } catch (...) {
        FCanShow = false;
    }
}

void TBondCalculationsElement::ReadContent(const QString &aContent)
{
    // The terms come first: the coupon schedule starts with the placement date, and the verdict
    // looks at the bond's comment.
    ReadBondTerms(aContent);
    ReadCouponPeriods(aContent);
    ReadOfferPeriods(aContent);
    DecideCanCalculate();
}

// The bond itself: names, dates, face value and coupon income.
void TBondCalculationsElement::ReadBondTerms(const QString &aContent)
{
    FShortName = TextTag("short_name", aContent);
    FBondCode = TextTag("bond_code", aContent);
    FBondStateNumber = TextTag("gos_number", aContent);
    FBondCategoryType = TextTag("oblig_type", aContent);
    FBondIssuer = TextTag("bond_issuer", aContent);
    // The issuer is required. Throwing here skips the dates, the face value and both schedules,
    // and the text of the error becomes the reason for not showing the bond.
    if (FBondIssuer.isEmpty())
        throw TNoBondIssuerError(QStringLiteral("у облигации нет эмитента"));
    FBondDateStart = IntTag("date_start", aContent);
    FBondDateEnd = IntTag("date_end", aContent);
    FBondRecallReason = TextTag("bond_recall", aContent);
    // Equal dates are refused too. A start of 45000 with an end of 0 reports a missing term; 45000
    // with 45000 reports the wrong order. Reading goes on either way, so the remaining terms are
    // still filled.
    if (FBondDateStart >= FBondDateEnd) {
        FBondNoShowError = FBondDateStart == 0 || FBondDateEnd == 0 ? QStringLiteral("не задан срок погашения")
                                                                    : QStringLiteral("дата размещения превосходит дату погашения");
        FCanShow = false;
    }
    FBondVolume = TextTag("volume", aContent);
    FBondFaceValue = GetContentTagInt64(QStringLiteral("facevalue"), aContent, 0);
    FBondDateAccrued = IntTag("date_accrued", aContent);
    // Skipped when the dates have already failed, so the first reason is not overwritten. Accrual
    // must begin on or after the placement date and before the maturity date; the placement date
    // itself is accepted.
    if (FCanShow) {
        if (FBondDateAccrued == 0)
            FBondNoShowError = QStringLiteral("у данной облигации нет даты начала начисления процентов");
        else if (FBondDateAccrued >= FBondDateEnd)
            FBondNoShowError = QStringLiteral("дата начала выплат больше даты погашения");
        else if (FBondDateAccrued < FBondDateStart)
            FBondNoShowError = QStringLiteral("дата начала выплат меньше даты выпуска");
        FCanShow = FBondNoShowError.isEmpty();
    }
    FBondComment = TextTag("bond_comment", aContent);
    FBondTypeOfPaymentCouponIncome = TextTag("payment_type", aContent);
    FBondValute = TextTag("bond_valute", aContent);
    // Only a literal "0" becomes roubles; an absent currency stays empty.
    if (FBondValute == QStringLiteral("0"))
        FBondValute = QStringLiteral("RUB");
    FBondAnnualCouponIncome = GetContentTagFloat(QStringLiteral("coupon_income"), aContent, 0.0);
    FHasImitationShedule = false;
}

void TBondCalculationsElement::ReadCouponPeriods(const QString &aContent)
{
    // The count is looked up under two spellings of the tag, the capitalised one when the first
    // gives 0. A negative count ends up as no coupons.
    Integer n = IntTag("count_coupon_period", aContent);
    if (n == 0)
        n = IntTag("Count_coupon_period", aContent);
    // Each period is a group of tags of the content: a count beyond the periods present is
    // damaged data, and taking it at its word would allocate and scan without bound.
    if (n > 0 && n > static_cast<Integer>(aContent.count(QStringLiteral("<period_date_"))))
        throw TError(QStringLiteral("неверное число купонных периодов"));
    FHasCouponPay = n > 0;
    if (n > 0) {
        const size_t count = static_cast<size_t>(n);
        // One more entry than there are periods: entry 0 is the placement date and entry k + 1 the
        // payment day of period k. With a start of 45000 and payment days 45182 and 45364 the
        // array is 45000, 45182, 45364, and coupon 0 belongs to the stretch from 45000 to 45182.
        FPayShedule.assign(count + 1, 0);
        FBeginPayShedule.assign(count, 0);
        FCouponPay.assign(count, 0);
        FPeriodComment.assign(count, QString());
        FPayShedule[0] = FBondDateStart;
        for (size_t k = 0; k < count; ++k) {
            FPayShedule[k + 1] = GetContentTagInt(Keyed("period_date_%1", k), aContent, 0);
            FBeginPayShedule[k] = GetContentTagInt(Keyed("begin_coupon_date_%1", k), aContent, 0);
            FCouponPay[k] = GetContentTagFloat(Keyed("period_value_%1", k), aContent, 0.0);
            FPeriodComment[k] = GetContentTagValue(Keyed("period_comment_%1", k), aContent, QString());
            // A value of 0, given or from a missing tag, stands for a coupon not known yet.
            if (FCouponPay[k] == 0)
                FHasUnknownCoupons = true;
        }
    } else {
        FPayShedule.clear();
        FBeginPayShedule.clear();
        FCouponPay.clear();
        FPeriodComment.clear();
    }
}

void TBondCalculationsElement::ReadOfferPeriods(const QString &aContent)
{
    Integer m = IntTag("count_ofert_period", aContent);
    if (m == 0)
        m = IntTag("Count_ofert_period", aContent);
    // Same bound as for the coupon periods. A throw here comes after the coupons were read, so
    // they stay in the fields.
    if (m > 0 && m > static_cast<Integer>(aContent.count(QStringLiteral("<ofert_date_"))))
        throw TError(QStringLiteral("неверное число оферт"));
    if (m > 0) {
        const size_t count = static_cast<size_t>(m);
        // Offers have no leading entry, so date, begin, value and comment of offer k all sit at
        // index k.
        FOfertShedule.assign(count, 0);
        FBeginOfertShedule.assign(count, 0);
        FOfertPay.assign(count, 0);
        FOfertComment.assign(count, QString());
        for (size_t k = 0; k < count; ++k) {
            FOfertShedule[k] = GetContentTagInt(Keyed("ofert_date_%1", k), aContent, 0);
            FBeginOfertShedule[k] = GetContentTagInt(Keyed("begin_ofert_date_%1", k), aContent, 0);
            FOfertPay[k] = GetContentTagFloat(Keyed("ofert_value_%1", k), aContent, 0.0);
            FOfertComment[k] = GetContentTagValue(Keyed("ofert_comment_%1", k), aContent, QString());
        }
        FHasOfertShedule = true;
    } else {
        FOfertShedule.clear();
        FBeginOfertShedule.clear();
        FOfertPay.clear();
        FOfertComment.clear();
        FHasOfertShedule = false;
    }
}

// A schedule whose coupons are all unknown is calculated only when no comment explains why.
void TBondCalculationsElement::DecideCanCalculate()
{
    // With coupon periods present the offers play no part in the verdict, even when every coupon
    // is unknown. One known coupon is enough to calculate.
    if (FHasCouponPay) {
        bool allZero = true;
        for (long double v : FCouponPay)
            if (v != 0)
                allZero = false;
        if (!allZero) {
            FCanCalculate = true;
        } else {
            const QString special = QStringLiteral("особые условия купонных выплат: ");
            // The first period's comment wins, then the bond's own comment, then the first
            // non-empty comment of a later period. Index 0 exists because FHasCouponPay means at
            // least one period.
            if (!FPeriodComment[0].isEmpty()) {
                FReasonNotCalculate = special + FPeriodComment[0];
            } else if (!FBondComment.isEmpty()) {
                FReasonNotCalculate = FBondComment;
            } else {
                for (size_t k = 1; k < FPeriodComment.size() && FReasonNotCalculate.isEmpty(); ++k)
                    if (!FPeriodComment[k].isEmpty())
                        FReasonNotCalculate = special + FPeriodComment[k];
                if (FReasonNotCalculate.isEmpty())
                    FCanCalculate = true;
            }
        }
    } else if (FHasOfertShedule) {
        FCanCalculate = true;
    } else {
        FReasonNotCalculate = QStringLiteral("У данной облигации отсутствует расписание выплат");
    }
}

// ---------------------------------------------------------------- indexed access

Integer TBondCalculationsElement::GetCouponeDate(Integer aNumber) const
{
    return aNumber >= 1 && static_cast<size_t>(aNumber) < FPayShedule.size() ? FPayShedule[static_cast<size_t>(aNumber)] : -1;
}

void TBondCalculationsElement::SetCouponeDate(Integer aNumber, Integer aValue)
{
    if (aNumber >= 1 && static_cast<size_t>(aNumber) < FPayShedule.size())
        FPayShedule[static_cast<size_t>(aNumber)] = aValue;
}

// Generates the getter and setter for arrays without a leading entry, where number 1 is index 0.
// Missing is what a number out of range reads; a setter ignores such a number and never grows the
// array. Payments are kept as long double and narrowed to double on reading.
#define KYT_BOND_INDEXED(Name, Array, Type, Missing)                                                                                       \
    Type TBondCalculationsElement::Get##Name(Integer aNumber) const                                                                        \
    {                                                                                                                                      \
        return InRange(aNumber, Array) ? static_cast<Type>(Array[static_cast<size_t>(aNumber - 1)]) : Missing;                             \
    }                                                                                                                                      \
    void TBondCalculationsElement::Set##Name(Integer aNumber, Type aValue)                                                                 \
    {                                                                                                                                      \
        if (InRange(aNumber, Array))                                                                                                       \
            Array[static_cast<size_t>(aNumber - 1)] = aValue;                                                                              \
    }

KYT_BOND_INDEXED(BeginCouponeDate, FBeginPayShedule, Integer, -1)
KYT_BOND_INDEXED(OfertDate, FOfertShedule, Integer, -1)
KYT_BOND_INDEXED(BeginOfertDate, FBeginOfertShedule, Integer, -1)
KYT_BOND_INDEXED(CouponePayment, FCouponPay, double, -1.0)
KYT_BOND_INDEXED(OfertPayment, FOfertPay, double, -1.0)
#undef KYT_BOND_INDEXED

QString TBondCalculationsElement::GetPeriodComment(Integer aNumber) const
{
    return InRange(aNumber, FCouponPay) && InRange(aNumber, FPeriodComment) ? FPeriodComment[static_cast<size_t>(aNumber - 1)] : QString();
}

void TBondCalculationsElement::SetPeriodComment(Integer aNumber, const QString &aValue)
{
    if (InRange(aNumber, FPeriodComment))
        FPeriodComment[static_cast<size_t>(aNumber - 1)] = aValue;
}

QString TBondCalculationsElement::GetOfertComment(Integer aNumber) const
{
    return InRange(aNumber, FOfertPay) && InRange(aNumber, FOfertComment) ? FOfertComment[static_cast<size_t>(aNumber - 1)] : QString();
}

void TBondCalculationsElement::SetOfertComment(Integer aNumber, const QString &aValue)
{
    if (InRange(aNumber, FOfertComment))
        FOfertComment[static_cast<size_t>(aNumber - 1)] = aValue;
}

Integer TBondCalculationsElement::GetBondCouponsNumber() const
{
    return FCouponPay.empty() ? -1 : static_cast<Integer>(FCouponPay.size());
}

// Answers 0 without offers, unlike the coupon count, which answers -1.
Integer TBondCalculationsElement::GetBondOfertsNumber() const
{
    return static_cast<Integer>(FOfertPay.size());
}

// Searches from the end, so unknown coupons at the tail are passed over: values 40, 42, 0, 0 give
// 42.
double TBondCalculationsElement::GetLastKnownRate() const
{
    for (auto it = FCouponPay.rbegin(); it != FCouponPay.rend(); ++it)
        if (*it != 0)
            return static_cast<double>(*it);
    return -1.0;
}

// ---------------------------------------------------------------- schedule questions

Integer BondFrequencyFromText(const QString &aText)
{
    if (aText == QStringLiteral("1 год"))
        return 12;
    if (aText == QStringLiteral("6 месяцев"))
        return 6;
    if (aText == QStringLiteral("Квартал"))
        return 3;
    bool ok = false;
    const int v = aText.toInt(&ok);
    return ok ? v : 0;
}

// Multiplies the days since the current period began by that period's coupon over 365, so the
// coupon counts as a yearly amount. With days 45000 and 45182 and a coupon of 73, day 45010 gives
// 10 * 73 / 365 = 2.
double BondNKD(const TIntegerArray &aPayShedule, const TFloatArray &aCouponPay, Integer aWorkDate)
{
    const TIntegerArray &S = aPayShedule;
    const TFloatArray &C = aCouponPay;
    if (S.empty() || C.empty())
        return -1.0;
    // Days of a received content span the whole 32-bit range: their difference is taken in
    // 64 bits.
    auto days = [aWorkDate](Integer aFrom) { return static_cast<long double>(Int64(aWorkDate) - Int64(aFrom)); };
    if (aWorkDate < S[0])
        return static_cast<double>(days(S[0]) * C[0] / 365);
    // The first day later than aWorkDate closes the current period. A payment day itself already
    // belongs to the next period and gives 0; on or after the last day no period is found and the
    // answer is -1.
    for (size_t i = 1; i < S.size(); ++i)
        if (aWorkDate < S[i]) {
            // A schedule may have more days than the coupons cover; such a period has no value to
            // accrue.
            if (i - 1 >= C.size())
                return -1.0;
            return static_cast<double>(days(S[i - 1]) * C[i - 1] / 365);
        }
    return -1.0;
}

// Walks the payment days up to the offer and stops at the first later one. With days 100, 200, 300
// and coupons 5, 0, an offer on 200 gives false, because only the known coupon is paid by then;
// offers on 250 and on 300 give true.
bool BondUnknownCouponsBefore(const TIntegerArray &aPayShedule, const TFloatArray &aCouponPay, Integer aOfferDay)
{
    const TIntegerArray &S = aPayShedule;
    const TFloatArray &C = aCouponPay;
    // A coupon beyond the array reads as non-zero, so a missing entry counts as known.
    auto coupon = [&C](size_t aIndex) { return aIndex < C.size() ? C[aIndex] : 1.0L; };
    // Every payment day is compared, the last one too: an offer inside the last period
    // depends on that period's coupon like any other.
    for (size_t i = 0; i < S.size(); ++i) {
        // Coupon i - 1 is paid on day i; day 0 only opens the schedule and pays nothing.
        if (S[i] <= aOfferDay) {
            if (i >= 1 && coupon(i - 1) == 0)
                return true;
            continue;
        }
        // An offer before the schedule opens, or exactly on a payment day, does not touch the
        // period that follows.
        if (i == 0 || S[i - 1] == aOfferDay)
            return false;
        return coupon(i - 1) == 0;
    }
    // The offer is on or after the last payment day, and no coupon up to it was unknown.
    return false;
}
