#pragma once
// The program's answers to the features' requests (ZUD/UIServices/FeatureActions.h): the
// main windows' manager runs the actions on elements and shows the global pages, the marks
// open the mark opened last, and an address goes to every part that may know it (the
// message bus's RM_RUN_URL: the catalogue views, the messages, the boards, the phone) until
// one takes it, and what is marked for attention opens in the messages and the notes (the
// bus's RM_GO_ALL_ATTANTION_ON, queued). Main thread only.
#include "ZUD/UIServices/FeatureActions.h"
#include "platform/MainThread.h"

class TProgramFeatureActions : public TFeatureActionLinks
{
public:
    void RunActionWithElement(TBaseElement *aElement, Integer aAction) override;
    void ShowGlobalFormWithAction(Integer aAction) override;
    bool RunUrl(const QString &aUrl) override;
    void GoAllAttantionOn(bool aAtStart) override;

private:
    // A request queued for after the asking handler is dropped with the program's links.
    TLifetime FLifetime;
};
