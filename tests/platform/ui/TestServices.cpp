// The window-layer tests draw on the screen of one set of window services for the run.
#include "platform/ui/WindowServices.h"
#include "tests/support/TestServices.h"

KYT_TEST_SERVICES(TWindowServices);
