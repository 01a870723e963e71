#pragma once
// Included by Relay.cpp: a relay from a folder of no layer.
#include "SDK/AppPaths.h"
