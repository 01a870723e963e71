// The shell's rules run with the services of the layers below and the shell's own set.
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "tests/support/TestServices.h"

KYT_TEST_SERVICES(TSDKServices, TSessionServices, TCatalogServices, TShellServices);
