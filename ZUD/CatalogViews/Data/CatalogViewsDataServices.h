#pragma once
// The program-wide objects of the catalogue views' data: the organisation tree's receiver
// (made on first use, ended with the set, which closes its web task first) and the search
// history. The program's application object holds one set after the catalogue's; a test
// makes its own for its scope.
#include "platform/Services.h"

#include <memory>

class TDarvoCatalogRCV;
class TDBHistoryOfSearches;

class TCatalogViewsDataServices : public TServiceSet<TCatalogViewsDataServices>
{
public:
    static constexpr const char *kName = "catalogue views data services";
    TCatalogViewsDataServices();
    ~TCatalogViewsDataServices();

    std::unique_ptr<TDarvoCatalogRCV> CatalogRcv;
    std::unique_ptr<TDBHistoryOfSearches> SearchHistory;
};
