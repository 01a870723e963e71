#pragma once
// Precompiled header of the user-interface test programs: the Widgets one and GoogleTest.
#ifdef __cplusplus
#include "kyt_pch_ui.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#endif
