// The main window's tests run with the services every view uses: windows, controls, the
// rich-item view's styles, and the settings, databases and background queue below them.
#include "SDK/Controls/ControlsServices.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/SDKServices.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/TestServices.h"

KYT_TEST_SERVICES(TWindowServices, TControlsServices, TRichViewServices, TSDKServices);
