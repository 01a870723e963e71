// The toolkit windows' tests run with one set of the services their views use: the screen,
// the controls' timers and images, the default styles, and what the find dialog remembers.
#include "SDK/Controls/ControlsServices.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/TestServices.h"

KYT_TEST_SERVICES(TWindowServices, TSDKUIServices, TControlsServices, TRichViewServices);
