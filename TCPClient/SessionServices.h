#pragma once
// The program-wide objects of the connection layer: the one online session, shared by
// reference count (AcquireOnlineClient / ReleaseOnlineClient: made on the first acquire,
// freed at the last release) and freed with this set whatever its count. The program's
// application object holds one set, a test makes its own for its scope. The session's
// threads use the foundation services, so this set ends before theirs.
#include "platform/Services.h"
#include "platform/WinTypes.h"

#include <memory>

class TBaseCatalogClient;
class TBaseElement;
class TOnlineClient;

class TSessionServices : public TServiceSet<TSessionServices>
{
public:
    static constexpr const char *kName = "session services";
    TSessionServices();
    ~TSessionServices();

    std::unique_ptr<TOnlineClient> OnlineClient;
    int OnlineClientRefs = 0; // main thread only
    // What the account container asks of the catalogue, filled by the catalogue at start-up
    // (RegisterDirectoryClasses). The tie ensures the account's user element, puts it in the
    // build's organisation and makes that organisation the current user's group; it returns
    // the element and its report text.
    void (*SetCatalogUserChanging)(TBaseCatalogClient *aClient, bool aValue) = nullptr;
    TBaseElement *(*TieAccountToCatalog)(TBaseCatalogClient *aClient, Integer aUserID, QString &aReport) = nullptr;
};
