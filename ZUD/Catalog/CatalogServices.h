#pragma once
// The program-wide objects of the catalogue layer, each shared by reference count (made on
// the first acquire, freed at the last release) and freed with this set whatever its
// count: the private-message controller (AcquireMsgController) and the handler of unknown
// elements (AcquireUnknownElementsHandler). The program's application object holds one
// set, a test makes its own for its scope. They use the session and the databases, so this
// set ends before those.
#include "platform/Services.h"

#include <memory>
#include <mutex>

class TMsgController;
class TUnknownElementsHandler;

class TCatalogServices : public TServiceSet<TCatalogServices>
{
public:
    static constexpr const char *kName = "catalogue services";
    TCatalogServices();
    ~TCatalogServices();

    std::mutex MsgControllerLock;
    std::unique_ptr<TMsgController> MsgController;
    int MsgControllerRefs = 0;

    std::mutex UnknownElementsLock;
    std::unique_ptr<TUnknownElementsHandler> UnknownElements;
};
