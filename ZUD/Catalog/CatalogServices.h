#pragma once
// The program-wide objects of the catalogue layer: the handler of unknown elements
// (AcquireUnknownElementsHandler), shared by reference count (made on the first acquire,
// freed at the last release) and freed with this set whatever its count. The program's
// application object holds one set, a test makes its own for its scope. It uses the session
// and the databases, so this set ends before those.
#include "platform/Services.h"

#include <memory>
#include <mutex>

class TUnknownElementsHandler;

class TCatalogServices : public TServiceSet<TCatalogServices>
{
public:
    static constexpr const char *kName = "catalogue services";
    TCatalogServices();
    ~TCatalogServices();

    std::mutex UnknownElementsLock;
    std::unique_ptr<TUnknownElementsHandler> UnknownElements;
};
