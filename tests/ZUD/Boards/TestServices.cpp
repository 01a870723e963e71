// The notification list's tests run with one set of the services views use (and the boards'
// data set, whose view hook they fill).
#include "SDK/Controls/ControlsServices.h"
#include "SDK/RichView/RichViewServices.h"
#include "ZUD/Boards/Data/BoardsDataServices.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/TestServices.h"

KYT_TEST_SERVICES(TWindowServices, TControlsServices, TRichViewServices, TBoardsDataServices);
