// The catalogue windows' tests run with the window services and the services of the model
// below them: settings and databases, the session, the message controller.
#include "SDK/Controls/ControlsServices.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/CatalogWindows/CatalogWindowsServices.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/TestServices.h"

KYT_TEST_SERVICES(TWindowServices, TControlsServices, TRichViewServices, TSDKServices, TSessionServices, TCatalogServices,
                  TCatalogWindowsServices);
