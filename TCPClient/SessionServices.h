#pragma once
// The program-wide objects of the connection layer: the one online session, shared by
// reference count (AcquireOnlineClient / ReleaseOnlineClient: made on the first acquire,
// freed at the last release) and freed with this set whatever its count. The program's
// application object holds one set, a test makes its own for its scope. The session's
// threads use the foundation services, so this set ends before theirs.
#include "platform/Services.h"

#include <memory>

class TOnlineClient;

class TSessionServices : public TServiceSet<TSessionServices>
{
public:
    static constexpr const char *kName = "session services";
    TSessionServices();
    ~TSessionServices();

    std::unique_ptr<TOnlineClient> OnlineClient;
    int OnlineClientRefs = 0; // main thread only
};
