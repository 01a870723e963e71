#pragma once
// Where the program opens the inner links of the web client: the element of a code comes
// from the catalogue client, the places from the shell's windows (the settings window, the
// main window's pages; a person's dialog opens in the history window while the program has
// no main window). A place opens once the click that asked for it is over: the window may
// replace the very view the link was clicked in. Main thread only.
#include "ZUD/UIServices/InnerLinks.h"
#include "platform/MainThread.h"

class TProgramInnerLinkHost : public TInnerLinkHost
{
public:
    TBaseElement *EnsureElement(Integer aCatID, Integer aElID) override;
    // An application the user uses: one of the community's applications among his presence
    // lists' feeds.
    bool IsOpenableApp(TBaseElement *aElement) override;
    void ShowSettings() override;
    void ShowGlobalSearch() override;
    void ShowMainFormPage(TDarvoMainStateKind aMainState, TDarvoSubStateKind aSubState, TBaseElement *aElement) override;

private:
    TLifetime FLifetime;
};
