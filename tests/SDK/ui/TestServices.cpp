// The window services for the run; the picture cache and the temporary files get fresh
// sets in the fixtures that use them.
#include "platform/ui/WindowServices.h"
#include "tests/support/TestServices.h"

KYT_TEST_SERVICES(TWindowServices);
