// Received contents of the directory's elements: people, organisations, departments,
// communities, boards, settings, keywords, currencies, bonds and stocks, and the bond
// schedule read from a bond's content. Besides not crashing, it checks that no element
// becomes its own parent, that a schedule has one payment day more than it has coupons,
// and that the interest and offer questions answer within their stated values.
#include "ZUD/Catalog/UnitBondCalculations.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogFinance.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitDirectory.h"

#include "SDK/BusServices.h"
#include "SDK/LogServices.h"
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "platform/PlatformServices.h"
#include "tests/support/ScopedServices.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void Check(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static kyttest::TScopedServices<TPlatformServices, TLogServices, TBusServices, TSDKServices, TSessionServices, TCatalogServices> services;
    RegisterDirectoryClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));
    auto client = std::make_unique<TBaseCatalogClient>();
    for (Integer cat : {2, 1, 4, 10, 9, 7, 11, 14, 5, 28, 46, 47}) {
        TBaseCatalog *c = client->EnsureExsistCatalog(cat);
        Check(c != nullptr);
        for (Integer id : {1, 2}) {
            TBaseElement *e = c->AddElement(id, text.left(64), text, 0);
            Check(e != nullptr);
            e->ParseContent(text); // a second parse relinks what the first linked
            if (e->Parents())
                Check(!e->Parents()->contains(e));
            e->GetViewName();
            for (Integer type = 0; type < 4; ++type)
                e->GetExViewNameByType(type);
            e->GetStyleObj();
            e->getExtendedTagValues(QString());
        }
    }
    if (auto *u = dynamic_cast<TUserElement *>(client->GetElementByID(1, 2))) {
        u->GetDisplayName(false);
        u->GetChiefPosition();
        u->TraderOrgName();
        u->GetLongHint(false);
    }
    if (auto *b = dynamic_cast<TBondElement *>(client->GetElementByID(1, 28)))
        b->BondStatusCaption();

    TBondCalculationsElement calc;
    calc.InitFromContent(text);
    const TIntegerArray &pay = calc.PayShedule();
    const TFloatArray &coupons = calc.CouponPay();
    Check(pay.empty() == coupons.empty());
    Check(pay.empty() || pay.size() == coupons.size() + 1);
    Check(calc.OfertShedule().size() == calc.OfertPay().size());
    for (Integer day : {-1, 0, 45000, 2147483000}) {
        // On or after every payment day there is nothing to accrue (the days need not be in
        // order in a damaged content).
        if (!pay.empty() && day >= *std::max_element(pay.begin(), pay.end()))
            Check(BondNKD(pay, coupons, day) == -1.0);
        if (!calc.OfertShedule().empty())
            BondUnknownCouponsBefore(pay, coupons, calc.OfertShedule().front());
    }
    return 0;
}
