#pragma once
// The program-wide objects of the foundation's user-interface layer: the picture cache of
// the rich views (GetCacheControl), the open temporary files and the opener of clicked links. The program's application
// object holds one set, a test makes its own for its scope. The cache's thread uses the
// databases and the web settings of the layers below, so this set ends before theirs.
#include "SDK/ui/LinkOpener.h"
#include "SDK/ui/ShellUtils.h"
#include "platform/Services.h"

#include <memory>

class TCacheControl;

class TSDKUIServices : public TServiceSet<TSDKUIServices>
{
public:
    static constexpr const char *kName = "foundation UI services";
    TSDKUIServices();
    ~TSDKUIServices();

    // Made on first use; its download thread ends with it.
    std::unique_ptr<TCacheControl> PictureCache;
    TTemporaryFiles TemporaryFiles;
    // Where clicked addresses are opened (null: the desktop opener).
    std::unique_ptr<TLinkOpener> LinkOpener;
};
