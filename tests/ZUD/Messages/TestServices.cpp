// The message windows' tests run with the services every view uses and those of the model
// below them: settings and databases, the session, the catalogue, the message store.
#include "SDK/Controls/ControlsServices.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/TestServices.h"

KYT_TEST_SERVICES(TWindowServices, TControlsServices, TRichViewServices, TSDKServices, TSessionServices, TCatalogServices,
                  TMessagesDataServices);
