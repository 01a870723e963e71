#pragma once
// Included by RelativeRelay.cpp: climbs from its own folder.
#include "../../../SDK/AppTime.h"
