/*
 * Turns inner link requests into shell window calls and catalogue lookups. The three Show methods
 * queue their work on the main thread through RunOnMain, tied to FLifetime, and look the shell up
 * only when that work runs. Without a shell they do nothing, and without a catalogue client
 * EnsureElement returns null.
 */
#include "program/ProgramInnerLinks.h"

#include "SDK/Presentity.h"
#include "SDK/SDKServices.h"

#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/KYTForm.h"

namespace {

// The shell's windows, while the program still has them.
TShellLinks *InnerLinkShell()
{
    TShellServices *shell = TShellServices::Current();
    return shell && shell->Links ? shell->Links.get() : nullptr;
}

TBaseCatalogClient *InnerLinkCatalogClient()
{
    TKYTForm *form = KYTForm();
    return form ? form->CatalogClient() : nullptr;
}

} // namespace

bool TProgramInnerLinkHost::IsOpenableApp(TBaseElement *aElement)
{
    // The services are tested first, so IsFollowedApp is not called without them.
    return TSDKServices::Current() && IsFollowedApp(aElement);
}

TBaseElement *TProgramInnerLinkHost::EnsureElement(Integer aCatID, Integer aElID)
{
    TBaseCatalogClient *client = InnerLinkCatalogClient();
    // The client takes the element's id before the catalogue's, the reverse of this method; both
    // are Integer, so a swap would still compile.
    return client ? client->EnsureElementByIDAndCatID(aElID, aCatID) : nullptr;
}

void TProgramInnerLinkHost::ShowSettings()
{
    RunOnMain(FLifetime, [] {
        if (TShellLinks *shell = InnerLinkShell())
            shell->ShowParamsForm(0, 0);
    });
}

void TProgramInnerLinkHost::ShowGlobalSearch()
{
    RunOnMain(FLifetime, [] {
        if (TShellLinks *shell = InnerLinkShell())
            shell->ShowMainFormPage(bmskNone, bsskGlobalSearch, nullptr, QString(), false);
    });
}

void TProgramInnerLinkHost::ShowMainFormPage(TDarvoMainStateKind aMainState, TDarvoSubStateKind aSubState,
                                             TBaseElement *aElement)
{
    // The element is found again when the place opens: the catalogue may have changed by then.
    const Integer catID = aElement ? aElement->CatID() : 0;
    const Integer elID = aElement ? aElement->ElID() : 0;
    RunOnMain(FLifetime, [this, aMainState, aSubState, catID, elID] {
        TShellLinks *shell = InnerLinkShell();
        TBaseElement *element = elID > 0 ? EnsureElement(catID, elID) : nullptr;
        // A null aElement gives elID 0 and the page opens without an element; if elID 7 is no
        // longer found, nothing opens.
        if (!shell || (elID > 0 && !element))
            return;
        shell->ShowMainFormPage(aMainState, aSubState, element, QString(), false);
    });
}
