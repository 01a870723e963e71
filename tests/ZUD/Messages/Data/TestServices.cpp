// The message store's tests run with one set of the services below it and its own:
// settings and databases, the session, the catalogue, the message controller.
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "tests/support/TestServices.h"

KYT_TEST_SERVICES(TSDKServices, TSessionServices, TCatalogServices, TMessagesDataServices);
