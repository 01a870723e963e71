/*
 * Makes numbered people in catalogue 2: for aCount 3 the ids are 10000 to 10002, the names u0 to
 * u2.
 */
#include "bench/BenchPeople.h"

#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitDirectory.h"

TBenchPeople::TBenchPeople(int aCount, const std::function<QString(int)> &aContent)
{
    RegisterDirectoryClasses();
    Client = std::make_unique<TBaseCatalogClient>();
    TBaseCatalog *users = Client->EnsureExsistCatalog(2);
    for (int i = 0; i < aCount; ++i)
        List << users->AddElement(10000 + i, QStringLiteral("u%1").arg(i), aContent(i), 0);
}
