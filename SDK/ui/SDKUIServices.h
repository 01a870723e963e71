#pragma once
// The program-wide objects of the foundation's user-interface layer: the picture cache of
// the rich views (GetCacheControl), the open temporary files and the opener of clicked
// links. The program's application object holds one set, a test makes its own for its
// scope. The cache's thread uses the databases and the web settings of the layers below, so
// this set ends before theirs.
//
// The cache keeps its pictures in the signed-in user's history database: the set follows
// the bus's announcements of that database (RM_DB_READY, wParam 2) and hands every new one
// to the cache, and takes it away before a switch.
#include "SDK/ui/LinkOpener.h"
#include "SDK/ui/ShellUtils.h"
#include "platform/Events.h"
#include "platform/Services.h"

#include <memory>

class TCacheControl;
class TComponent;
class TKYTEvents;
struct TSearchState;
struct TMessage;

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
    // Where a link that was not opened is told, in one line (TellLinkNotOpened; none: a
    // message box).
    TEvent<const QString &> OnLinkNotOpened;
    // The user's choice of shortened links (LinkShortening).
    TLinkShortening LinkShortening;
    // What the find dialog remembers for the run (SearchState; made by the dialog's first
    // use, shared so that this layer need not know it).
    std::shared_ptr<TSearchState> FindState;

private:
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);
    std::unique_ptr<TKYTEvents> FHistoryWatch;
};
