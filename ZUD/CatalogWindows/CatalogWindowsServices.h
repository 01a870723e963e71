#pragma once
// The program-wide state of the catalogue's windows: where the history window's plain views
// read messages and who makes its views (filled by the program; their owners are elsewhere),
// and the live-note editor while it is open (it frees itself when closed). The accessors
// (HistoryMsgStore(), HistoryViewFactory(), FormTypeLiveMsg()) answer none with no set; the
// program's application object holds one, a test makes its own for its scope. Main thread.
#include "platform/Services.h"

class TFormTypeLiveMsg;
class THistoryMsgStore;
class THistoryViewFactory;

class TCatalogWindowsServices : public TServiceSet<TCatalogWindowsServices>
{
public:
    static constexpr const char *kName = "catalogue windows services";
    TCatalogWindowsServices() = default;
    ~TCatalogWindowsServices() = default;

    THistoryViewFactory *HistoryViewFactory = nullptr;
    THistoryMsgStore *HistoryMsgStore = nullptr;
    TFormTypeLiveMsg *FormTypeLiveMsg = nullptr;
};
