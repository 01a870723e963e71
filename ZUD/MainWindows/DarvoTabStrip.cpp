/*
 * Adapts a TDarvoMsgTabs to the tab strip interface the navigation uses, forwarding calls down and
 * focus changes back up.
 */
#include "ZUD/MainWindows/DarvoTabStrip.h"

#include "ZUD/UIServices/DarvoMsgTabs.h"

TDarvoMsgTabStrip::TDarvoMsgTabStrip(TDarvoMsgTabs *aTabs) : FTabs(aTabs)
{
    // Listeners receive nullptr as sender, so they must read the new tab through FocusedIndex.
    FTabs->OnFocusedChanged = [this](TComponent *) {
        if (OnFocusedTabChanged)
            OnFocusedTabChanged(nullptr);
    };
}

Integer TDarvoMsgTabStrip::TabCount() const
{
    return FTabs->Count();
}

TBaseElement *TDarvoMsgTabStrip::TabElement(Integer aIndex) const
{
    TDarvoMsgTab *tab = FTabs->ElementTab(aIndex);
    return tab ? tab->Element() : nullptr;
}

void TDarvoMsgTabStrip::AddTab(TBaseElement *aElement, bool aHasDraft)
{
    // When no tab comes back, the draft mark is dropped silently.
    if (TDarvoMsgTab *tab = FTabs->AddDarvoTab(aElement))
        tab->SetHasMsgDraft(aHasDraft);
}

Integer TDarvoMsgTabStrip::FocusedIndex() const
{
    return FTabs->FocusedItemIndex();
}

void TDarvoMsgTabStrip::SetFocusedIndex(Integer aIndex)
{
    FTabs->SetFocusedItemIndex(aIndex);
}
