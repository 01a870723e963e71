// The message windows' tests run with the services every view uses.
#include "SDK/Controls/ControlsServices.h"
#include "SDK/RichView/RichViewServices.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/TestServices.h"

KYT_TEST_SERVICES(TWindowServices, TControlsServices, TRichViewServices);
