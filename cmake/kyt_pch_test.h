#pragma once
// Precompiled header of the test programs below the user interface: the core one and
// GoogleTest.
#ifdef __cplusplus
#include "kyt_pch_core.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#endif
