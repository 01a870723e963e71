// The tasks' window tests run with one set of the services views use, the catalogue's and
// the tasks' data set.
#include "SDK/Controls/ControlsServices.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/TestServices.h"

KYT_TEST_SERVICES(TWindowServices, TControlsServices, TRichViewServices, TSDKServices, TSessionServices, TCatalogServices,
                  TTasksDataServices);
