/*
 * Checks the accrued interest, payment days and reading verdicts of bonds whose schedule is held
 * as tagged text in the element's content. The fixture tests store such a text in the catalogue
 * and question the bond that comes back, so they cover the whole path from content to answer; the
 * verdict test reads texts straight into a calculation object, with no catalogue. Days are plain
 * integers. A coupon value of 0 means an unknown coupon. A missing answer is 0 for a date and -1
 * for a day count, a coupon count or the interest.
 */
#include "tests/ZUD/Catalog/DirectoryFixture.h"

#include "ZUD/Catalog/UnitBondCalculations.h"
#include "ZUD/Catalog/UnitCatalogFinance.h"
#include "platform/DateTime.h"

namespace {

using kyttest::DirectoryFixture;

// A bond placed on day 45000 and repaid on day 45400, four coupon periods ending on days
// 45100, 45200, 45300 and 45400 with the values 36.5, unknown (0), 73 and 18.25, and one
// offer on day 45250.
const char *const kSchedule =
    "<bond_issuer>ОАО Завод</bond_issuer><date_start>45000</date_start><date_end>45400</date_end><date_accrued>45000</date_accrued>"
    "<payment_frequency>Квартал</payment_frequency><count_coupon_period>4</count_coupon_period>"
    "<period_date_0>45100</period_date_0><period_value_0>36,5</period_value_0>"
    "<period_date_1>45200</period_date_1><period_value_1>0</period_value_1>"
    "<period_date_2>45300</period_date_2><period_value_2>73</period_value_2>"
    "<period_date_3>45400</period_date_3><period_value_3>18.25</period_value_3>"
    "<count_ofert_period>1</count_ofert_period><ofert_date_0>45250</ofert_date_0><ofert_value_0>100</ofert_value_0>";

class BondFixture : public DirectoryFixture
{
protected:
    TBondElement *Bond(Integer aID, const QString &aContent)
    {
        // The cast gives null if catalogue 28 did not build a bond from the content, so a wrong
        // element class shows up at a caller's ASSERT_NE.
        return dynamic_cast<TBondElement *>(Stored(28, aID, QStringLiteral("b"), aContent));
    }
};

// A payment day belongs to the period it opens, not to the one it closes: day 45100 counted in the
// first period would give 100 x 36.5 / 365 = 10 instead of 0. From maturity on the answer is the
// fixed -1. The -1 for day 44990 is different: it is computed from the first coupon, -10 x 36.5 /
// 365.
TEST_F(BondFixture, AccruedInterestOverTheWholeSchedule)
{
    TBondElement *b = Bond(1, QString::fromUtf8(kSchedule));
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->CalculationElement(), nullptr);
    EXPECT_EQ(b->CalculationElement()->BondFrequencyOfCouponPayement(), 3);
    EXPECT_TRUE(b->CalculationElement()->CanCalculate());
    // Worked by hand: (day - start of its period) x coupon of the period / 365.
    const struct {
        Integer Day;
        double Want;
    } cases[] = {
        {44990, -1.0}, // ten days before placement: negative
        {45000, 0.0},  // the placement day
        {45010, 1.0},  // 10 x 36.5 / 365
        {45100, 0.0},  // first payment day: the second period starts, its coupon unknown
        {45150, 0.0},
        {45210, 2.0},  // 10 x 73 / 365, third period
        {45300, 0.0},  // payment day opening the last period
        {45373, 3.65}, // 73 x 18.25 / 365, last period
        {45400, -1.0}, // maturity
        {45500, -1.0},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(b->NKD(c.Day), c.Want, 1e-12) << c.Day;
}

// The day asked counts as a payment day itself: 45100 answers 45100 with 0 days to go, and one day
// later the answer moves on to 45200. The placement day is in the list as well, so 44990 finds
// 45000. Once the offer on 45250 has passed, its date is 0 and its day count -1, while coupons are
// still found.
TEST_F(BondFixture, NearestCouponAndOfferDays)
{
    TBondElement *b = Bond(1, QString::fromUtf8(kSchedule));
    const struct {
        Integer Day;
        Integer Coupon, CouponDays, Offer, OfferDays;
    } cases[] = {
        {44990, 45000, 10, 45250, 260},
        {45100, 45100, 0, 45250, 150},
        {45101, 45200, 99, 45250, 149},
        {45251, 45300, 49, 0, -1},
        {45401, 0, -1, 0, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(b->CouponNearestDate(c.Day), c.Coupon) << c.Day;
        EXPECT_EQ(b->CouponToNearestDaysCount(c.Day), c.CouponDays) << c.Day;
        EXPECT_EQ(b->OfferNearestDate(c.Day), c.Offer) << c.Day;
        EXPECT_EQ(b->OfferToNearestDaysCount(c.Day), c.OfferDays) << c.Day;
    }
    // A day of -1 asks about today. The clock stands at 18:00 of day 45240, and the time of day
    // must be cut off, not rounded: 45250 - 45240 = 10 and 45300 - 45240 = 60, where rounding up
    // would give 9 and 59.
    SetNowOverride([] { return TDateTime(45240.75); });
    // Clears the override when the test is left, so that the fixed clock does not leak into tests
    // that run later in the same process.
    kyttest::TScopeExit restore([] { SetNowOverride(nullptr); });
    EXPECT_EQ(b->OfferToNearestDaysCount(-1), 10);
    EXPECT_EQ(b->CouponToNearestDaysCount(-1), 60);
}

TEST_F(BondFixture, UnknownCouponsBeforeTheNearestOffer)
{
    // The nearest offer is on 45250, and the coupon of 0 paid on 45200 comes before it.
    EXPECT_TRUE(Bond(1, QString::fromUtf8(kSchedule))->UnknownCouponsBeforeNearestOfert(45000));

    // The first coupon, paid on 45100, is known and the second, paid on 45200, is not. The text
    // announces one offer but leaves its date out, so that each case below can append its own.
    const QString twoPeriods = QStringLiteral(
        "<bond_issuer>И</bond_issuer><date_start>45000</date_start><date_end>45200</date_end><date_accrued>45000</date_accrued>"
        "<count_coupon_period>2</count_coupon_period><period_date_0>45100</period_date_0><period_value_0>10</period_value_0>"
        "<period_date_1>45200</period_date_1><period_value_1>0</period_value_1><count_ofert_period>1</count_ofert_period>");
    // An offer inside the last period, whose coupon is unknown.
    EXPECT_TRUE(Bond(2, twoPeriods + QStringLiteral("<ofert_date_0>45150</ofert_date_0>"))->UnknownCouponsBeforeNearestOfert(45000));
    // An offer on a payment day: the unknown coupon after it does not count.
    EXPECT_FALSE(Bond(3, twoPeriods + QStringLiteral("<ofert_date_0>45100</ofert_date_0>"))->UnknownCouponsBeforeNearestOfert(45000));
    // An offer after maturity: the unknown coupon is paid before it.
    EXPECT_TRUE(Bond(4, twoPeriods + QStringLiteral("<ofert_date_0>45300</ofert_date_0>"))->UnknownCouponsBeforeNearestOfert(45000));
    // No offer ahead of the day asked.
    EXPECT_FALSE(Bond(5, twoPeriods + QStringLiteral("<ofert_date_0>45150</ofert_date_0>"))->UnknownCouponsBeforeNearestOfert(45160));
}

TEST_F(BondFixture, ANewContentDropsTheOldSchedule)
{
    TBondElement *b = Bond(1, QString::fromUtf8(kSchedule));
    EXPECT_EQ(b->CalculationElement()->GetBondCouponsNumber(), 4);
    // The same id is stored again with a content that has no schedule. The old one would have
    // answered 4 coupons, interest of 1.0 on day 45010 and 45000 as the nearest date, so leftovers
    // of it would show in the checks below.
    b = Bond(1, QStringLiteral("<bond_issuer>И</bond_issuer>"));
    EXPECT_EQ(b->CalculationElement()->GetBondCouponsNumber(), -1);
    EXPECT_EQ(b->NKD(45010), -1.0);
    EXPECT_EQ(b->CouponNearestDate(0), 0);
}

TEST(BondCalculations, VerdictsOfTheReading)
{
    auto read = [](const QString &aContent) {
        TBondCalculationsElement c;
        c.InitFromContent(aContent);
        return c;
    };
    const QString dates = QStringLiteral("<bond_issuer>И</bond_issuer><date_start>45000</date_start><date_end>45400</date_end>");
    const QString accrued = QStringLiteral("<date_accrued>45000</date_accrued>");
    // Builds a schedule from two comma-separated lists, one place for each period. The count tag
    // is written here with a capital letter and in lower case elsewhere in these tests; both
    // spellings have to be read.
    auto coupons = [](const char *aValues, const char *aComments) {
        const QStringList values = QString::fromLatin1(aValues).split(QLatin1Char(','));
        const QStringList comments = QString::fromUtf8(aComments).split(QLatin1Char(','));
        QString s = QStringLiteral("<Count_coupon_period>%1</Count_coupon_period>").arg(values.size());
        for (int k = 0; k < values.size(); ++k) {
            // The first arg() replaces all four %1 at once, so k numbers both tags. Period k ends
            // on day 45100 + 100 x k: 45100, 45200 and so on.
            s += QStringLiteral("<period_date_%1>%2</period_date_%1><period_value_%1>%3</period_value_%1>").arg(k).arg(45100 + 100 * k).arg(values[k]);
            // The comment list may be shorter than the values, and splitting an empty text still
            // gives one empty entry; neither may produce a comment tag.
            if (k < comments.size() && !comments[k].isEmpty())
                s += QStringLiteral("<period_comment_%1>%2</period_comment_%1>").arg(k).arg(comments[k]);
        }
        return s;
    };

    // Without an issuer the reading stops early: the coupon in the content is not counted, and the
    // number stays -1 as if no schedule had been given.
    TBondCalculationsElement c = read(QStringLiteral("<date_start>1</date_start>") + coupons("1", ""));
    EXPECT_FALSE(c.CanShow());
    EXPECT_EQ(c.BondNoShowError(), QStringLiteral("у облигации нет эмитента"));
    EXPECT_EQ(c.GetBondCouponsNumber(), -1);
    EXPECT_EQ(c.GetBondOfertsNumber(), 0);
    EXPECT_FALSE(c.CanCalculate());

    const struct {
        QString Content;
        // An empty text means the bond may be shown. Showing and calculating are judged apart: a
        // bond without a maturity date is not shown, yet its interest can be calculated.
        const char *NoShow;
        bool CanCalculate;
        // The bond's own comment wins over those of the periods, and of these the first one that
        // is not empty is quoted. An offer without coupons is enough of a schedule to calculate.
        // Damaged counts forbid calculation but leave this text empty.
        const char *Reason;
        Integer Coupons;
    } cases[] = {
        {QStringLiteral("<bond_issuer>И</bond_issuer>") + coupons("5", ""), "не задан срок погашения", true, "", 1},
        {QStringLiteral("<bond_issuer>И</bond_issuer><date_start>45000</date_start><date_end>44000</date_end>") + coupons("5", ""),
         "дата размещения превосходит дату погашения", true, "", 1},
        {dates + coupons("5", ""), "у данной облигации нет даты начала начисления процентов", true, "", 1},
        {dates + QStringLiteral("<date_accrued>44000</date_accrued>"), "дата начала выплат меньше даты выпуска", false,
         "У данной облигации отсутствует расписание выплат", -1},
        {dates + accrued + coupons("0,0,0,0", ""), "", true, "", 4},
        {dates + accrued + coupons("0,0,0,0", ",,третий,"), "", false, "особые условия купонных выплат: третий", 4},
        {dates + accrued + coupons("0,0", "первый,второй"), "", false, "особые условия купонных выплат: первый", 2},
        {dates + accrued + QStringLiteral("<bond_comment>по решению</bond_comment>") + coupons("0,0", ",второй"), "", false, "по решению", 2},
        {dates + accrued + QStringLiteral("<count_ofert_period>1</count_ofert_period><ofert_date_0>45100</ofert_date_0>"), "", true, "", -1},
        // Damaged counts: more periods than the content holds.
        {dates + accrued + QStringLiteral("<count_coupon_period>2000000000</count_coupon_period><period_date_0>1</period_date_0>"),
         "неверное число купонных периодов", false, "", -1},
        {dates + accrued + coupons("5", "") + QStringLiteral("<count_ofert_period>900000000</count_ofert_period>"), "неверное число оферт", false, "", 1},
    };
    for (const auto &t : cases) {
        c = read(t.Content);
        EXPECT_EQ(c.BondNoShowError(), QString::fromUtf8(t.NoShow)) << t.Content.toStdString();
        EXPECT_EQ(c.CanShow(), *t.NoShow == 0) << t.Content.toStdString();
        EXPECT_EQ(c.CanCalculate(), t.CanCalculate) << t.Content.toStdString();
        EXPECT_EQ(c.ReasonNotCalculate(), QString::fromUtf8(t.Reason)) << t.Content.toStdString();
        EXPECT_EQ(c.GetBondCouponsNumber(), t.Coupons) << t.Content.toStdString();
    }

    // The last known rate skips unknown coupons at the end: of 36.5, 0, 73 and 0 it is 73. Coupons
    // are numbered from 1, so 0 and 5 are both outside a schedule of four and answer -1.
    c = read(dates + accrued + coupons("36.5,0,73,0", ""));
    EXPECT_EQ(c.GetLastKnownRate(), 73.0);
    EXPECT_TRUE(c.HasUnknownCoupons());
    EXPECT_EQ(c.GetCouponeDate(1), 45100);
    EXPECT_EQ(c.GetCouponeDate(5), -1);
    EXPECT_EQ(c.GetCouponePayment(0), -1.0);
    c.SetCouponePayment(4, 9.5);
    EXPECT_EQ(c.GetCouponePayment(4), 9.5);
    EXPECT_EQ(read(dates + accrued + coupons("0,0", "")).GetLastKnownRate(), -1.0);
}

} // namespace

// Days of a received schedule may lie at either end of the 32-bit range: the interest is
// computed from their true difference.
TEST_F(BondFixture, InterestOverDaysFarApart)
{
    // A coupon of 36.5 makes the interest 0.1 a day, hence the division by 10 below. The
    // difference 45000 + 2147483648 does not fit in 32 bits, so the subtraction has to be done in
    // a wider type.
    TBondElement *b = Bond(2, QStringLiteral("<bond_issuer>И</bond_issuer><date_start>-2147483648</date_start><date_end>45400</date_end>"
                                             "<count_coupon_period>1</count_coupon_period><period_date_0>2147483647</period_date_0>"
                                             "<period_value_0>36,5</period_value_0>"));
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->CalculationElement(), nullptr);
    EXPECT_DOUBLE_EQ(b->NKD(45000), (45000.0 + 2147483648.0) / 10);
    // This day lies far beyond the maturity date of 45400 but before the end of the only period,
    // and still earns interest: the period dates decide, not date_end.
    EXPECT_DOUBLE_EQ(b->NKD(2147483646), 4294967294.0 / 10);
    const TIntegerArray pay{45000, 45100};
    const TFloatArray coupons{36.5};
    // The lowest 32-bit value is written as a subtraction because 2147483648 alone does not fit a
    // 32-bit int. A day before the first date is counted back from it with the first coupon.
    EXPECT_DOUBLE_EQ(BondNKD(pay, coupons, -2147483647 - 1), -(2147483648.0 + 45000.0) / 10);
}
