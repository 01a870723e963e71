#pragma once
// KYT_TEST_SERVICES(A, B...) in one file of a test program installs the sets of
// program-wide services given (lower layers first) for the whole run: made before the first
// test and ended after the last, inside main and while Qt's application object exists. A
// test that wants fresh ones makes its own kyttest::TScopedServices for its scope.
#include "tests/support/ScopedServices.h"

#include <gtest/gtest.h>

namespace kyttest {

template <class... TSets>
class TServicesEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { FSets = std::make_unique<TScopedServices<TSets...>>(); }
    void TearDown() override { FSets.reset(); }

private:
    std::unique_ptr<TScopedServices<TSets...>> FSets;
};

} // namespace kyttest

#define KYT_TEST_SERVICES(...)                                                                  \
    static ::testing::Environment *const kyt_test_services_environment [[maybe_unused]] = \
        ::testing::AddGlobalTestEnvironment(new kyttest::TServicesEnvironment<__VA_ARGS__>)
