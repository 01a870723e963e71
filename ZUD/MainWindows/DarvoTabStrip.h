#pragma once
// The conversation tab strip of the window services standing behind the tabbed window's
// navigation: one tab per element, and a tab the user focuses selects its element.
#include "ZUD/MainWindows/DarvoNavigation.h"

class TDarvoMsgTabs;

class TDarvoMsgTabStrip : public TDarvoTabStrip
{
public:
    // The strip is not owned; its focus event is taken over.
    explicit TDarvoMsgTabStrip(TDarvoMsgTabs *aTabs);
    Integer TabCount() const override;
    TBaseElement *TabElement(Integer aIndex) const override;
    void AddTab(TBaseElement *aElement, bool aHasDraft) override;
    Integer FocusedIndex() const override;
    void SetFocusedIndex(Integer aIndex) override;

private:
    TDarvoMsgTabs *FTabs;
};
