// The boards' window tests run with one set of the services views use, the catalogue's
// (the notifications manager reads users and templates) and the boards' data set, whose
// view hook they fill.
#include "SDK/Controls/ControlsServices.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Boards/Data/BoardsDataServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/TestServices.h"

KYT_TEST_SERVICES(TWindowServices, TControlsServices, TRichViewServices, TSDKServices, TSessionServices, TCatalogServices,
                  TBoardsDataServices);
