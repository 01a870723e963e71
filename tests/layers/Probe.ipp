// Included by Ipp.cpp: a file of a suffix a scan of sources and headers may skip.
#include "SDK/AppPaths.h"
