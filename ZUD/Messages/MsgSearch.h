#pragma once
// The conversation view and the search bar are toolkit now (the main window's paged views
// derive from them); this name stays for the code that knew them here.
#include "SDK/Windows/MsgSearch.h"
