#pragma once
// TScopedServices<A, B...> makes the sets of program-wide services given (lower layers
// first) and ends them in the reverse order: a test, a fixture or a tool's run holds one
// for its scope.
#include <memory>
#include <vector>

namespace kyttest {

template <class... TSets>
class TScopedServices
{
public:
    TScopedServices() { (FSets.push_back(std::make_shared<TSets>()), ...); }
    ~TScopedServices()
    {
        while (!FSets.empty())
            FSets.pop_back();
    }
    TScopedServices(const TScopedServices &) = delete;
    TScopedServices &operator=(const TScopedServices &) = delete;

private:
    std::vector<std::shared_ptr<void>> FSets;
};

} // namespace kyttest
