// The catalogue views' rules run with one set of the services below them.
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/CatalogViews/Data/CatalogViewsDataServices.h"
#include "tests/support/TestServices.h"

KYT_TEST_SERVICES(TSDKServices, TSessionServices, TCatalogServices, TCatalogViewsDataServices);
