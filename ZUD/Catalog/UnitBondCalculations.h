#pragma once
// The payment schedule of a bond, read from its full stored content: coupon periods with
// dates and values, offers (put dates) with values, comments, and two verdicts: whether
// the bond can be shown and whether its yields can be calculated (each with its reason).
//
// Days are whole day numbers since 30 December 1899. Reading never raises to the caller.
#include "platform/SysUtils.h"
#include "platform/WinTypes.h"

#include <QString>

#include <vector>

using TIntegerArray = std::vector<Integer>;
using TFloatArray = std::vector<long double>;
using TStringArray = std::vector<QString>;

class TError : public Exception
{
public:
    using Exception::Exception;
};

class TNoBondIssuerError : public TError
{
public:
    using TError::TError;
};

class TBondCalculationsElement
{
public:
    TBondCalculationsElement();

    void InitFromContent(const QString &aContent);
    void SetAllParamsToDefault();

    // Numbers count from 1; outside the range reads -1 (or -1.0, or empty) and writes nothing.
    Integer GetCouponeDate(Integer aNumber) const;
    void SetCouponeDate(Integer aNumber, Integer aValue);
    Integer GetBeginCouponeDate(Integer aNumber) const;
    void SetBeginCouponeDate(Integer aNumber, Integer aValue);
    Integer GetOfertDate(Integer aNumber) const;
    void SetOfertDate(Integer aNumber, Integer aValue);
    Integer GetBeginOfertDate(Integer aNumber) const;
    void SetBeginOfertDate(Integer aNumber, Integer aValue);
    double GetCouponePayment(Integer aNumber) const;
    void SetCouponePayment(Integer aNumber, double aValue);
    double GetOfertPayment(Integer aNumber) const;
    void SetOfertPayment(Integer aNumber, double aValue);
    QString GetPeriodComment(Integer aNumber) const;
    void SetPeriodComment(Integer aNumber, const QString &aValue);
    QString GetOfertComment(Integer aNumber) const;
    void SetOfertComment(Integer aNumber, const QString &aValue);
    // -1 without coupons.
    Integer GetBondCouponsNumber() const;
    Integer GetBondOfertsNumber() const;
    // The last non-zero coupon value; -1 when there is none.
    double GetLastKnownRate() const;

    bool CanCalculate() const { return FCanCalculate; }
    const QString &ReasonNotCalculate() const { return FReasonNotCalculate; }
    const QString &BondStateNumber() const { return FBondStateNumber; }
    Integer BondDateStart() const { return FBondDateStart; }
    Integer BondDateEnd() const { return FBondDateEnd; }
    const QString &BondVolume() const { return FBondVolume; }
    Int64 BondFaceValue() const { return FBondFaceValue; }
    Integer BondDateAccrued() const { return FBondDateAccrued; }
    const QString &BondValute() const { return FBondValute; }
    double BondAnnualCouponIncome() const { return FBondAnnualCouponIncome; }
    const QString &BondIssuer() const { return FBondIssuer; }
    const QString &BondTypeOfPaymentCouponIncome() const { return FBondTypeOfPaymentCouponIncome; }
    bool HasOfertShedule() const { return FHasOfertShedule; }
    bool HasCouponPay() const { return FHasCouponPay; }
    bool HasImitationShedule() const { return FHasImitationShedule; }
    bool CanShow() const { return FCanShow; }
    const TIntegerArray &PayShedule() const { return FPayShedule; }
    const TIntegerArray &BeginPayShedule() const { return FBeginPayShedule; }
    const TIntegerArray &BeginOfertShedule() const { return FBeginOfertShedule; }
    const TIntegerArray &OfertShedule() const { return FOfertShedule; }
    const TFloatArray &CouponPay() const { return FCouponPay; }
    const TFloatArray &OfertPay() const { return FOfertPay; }
    Integer BondFrequencyOfCouponPayement() const { return FBondFrequencyOfCouponPayement; }
    void SetBondFrequencyOfCouponPayement(Integer aValue) { FBondFrequencyOfCouponPayement = aValue; }
    const QString &BondComment() const { return FBondComment; }
    void SetBondComment(const QString &aValue) { FBondComment = aValue; }
    const QString &BondNoShowError() const { return FBondNoShowError; }
    void SetBondNoShowError(const QString &aValue) { FBondNoShowError = aValue; }
    const QString &BondRecallReason() const { return FBondRecallReason; }
    void SetBondRecallReason(const QString &aValue) { FBondRecallReason = aValue; }
    const QString &ShortName() const { return FShortName; }
    void SetShortName(const QString &aValue) { FShortName = aValue; }
    const QString &BondCode() const { return FBondCode; }
    void SetBondCode(const QString &aValue) { FBondCode = aValue; }
    bool HasUnknownCoupons() const { return FHasUnknownCoupons; }
    void SetHasUnknownCoupons(bool aValue) { FHasUnknownCoupons = aValue; }
    const QString &BondCategoryType() const { return FBondCategoryType; }

private:
    void ReadContent(const QString &aContent);
    void ReadBondTerms(const QString &aContent);
    void ReadCouponPeriods(const QString &aContent);
    void ReadOfferPeriods(const QString &aContent);
    void DecideCanCalculate();

    Integer FBondDateStart = 0;
    Integer FBondDateEnd = 0;
    QString FBondVolume;
    Int64 FBondFaceValue = 0;
    QString FBondStateNumber;
    Integer FBondDateAccrued = 0;
    Integer FBondFrequencyOfCouponPayement = 0;
    QString FBondValute;
    double FBondAnnualCouponIncome = 0;
    QString FBondIssuer;
    QString FBondTypeOfPaymentCouponIncome;
    TIntegerArray FBeginPayShedule;
    TIntegerArray FPayShedule;
    TIntegerArray FBeginOfertShedule;
    TIntegerArray FOfertShedule;
    TFloatArray FCouponPay;
    TFloatArray FOfertPay;
    bool FHasCouponPay = false;
    bool FHasImitationShedule = false;
    bool FHasOfertShedule = false;
    bool FHasUnknownCoupons = false;
    TStringArray FPeriodComment;
    TStringArray FOfertComment;
    QString FBondComment;
    QString FBondNoShowError;
    bool FCanShow = true;
    bool FCanCalculate = false;
    QString FReasonNotCalculate;
    QString FBondRecallReason;
    QString FBondCategoryType;
    QString FShortName;
    QString FBondCode;
};

// The months between coupons of a "payment_frequency" text.
Integer BondFrequencyFromText(const QString &aText);
// Accrued interest of a schedule on a day (see TBondElement::NKD); -1 without schedule.
double BondNKD(const TIntegerArray &aPayShedule, const TFloatArray &aCouponPay, Integer aWorkDate);
// Whether an unknown coupon is paid before (or in the period of) the offer on aOfferDay.
bool BondUnknownCouponsBefore(const TIntegerArray &aPayShedule, const TFloatArray &aCouponPay, Integer aOfferDay);
