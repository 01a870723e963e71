// A feature's data tests run with one set of the services below it: settings and
// databases, the session, the catalogue (and the boards' own, for their view hooks).
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Boards/Data/BoardsDataServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "tests/support/TestServices.h"

KYT_TEST_SERVICES(TSDKServices, TSessionServices, TCatalogServices, TBoardsDataServices);
