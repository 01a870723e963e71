#include "tests/support/ChildMode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace kyttest {

namespace {
std::map<std::string, TChildMain> &Registry()
{
    static std::map<std::string, TChildMain> roles;
    return roles;
}
} // namespace

TChildModeRegistrar::TChildModeRegistrar(const char *aName, TChildMain aMain)
{
    Registry()[aName] = aMain;
}

int RunChildModeIfAsked()
{
    const char *name = std::getenv("KYT_TEST_CHILD");
    if (!name || !*name)
        return -1;
    auto it = Registry().find(name);
    if (it == Registry().end()) {
        std::fprintf(stderr, "no test child role named %s\n", name);
        return 2;
    }
    return it->second();
}

} // namespace kyttest
