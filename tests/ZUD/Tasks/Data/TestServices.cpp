// A feature's data tests run with one set of the services below it: settings and
// databases, the session, the catalogue.
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "tests/support/TestServices.h"

KYT_TEST_SERVICES(TSDKServices, TSessionServices, TCatalogServices);
