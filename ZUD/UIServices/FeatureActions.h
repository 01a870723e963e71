#pragma once
// What a feature's view asks of the program's windows: run an action on an element (its
// page, its messages, its marks...), show a global page of the main window, open an
// address, open everything marked for attention. The program provides the one implementation for its run (TFeatureActionsSet in
// its application object); a test installs its own for its scope. With none installed a
// request is written to the log and does nothing.
//
// A request other than an address is carried out once the handler that asked has
// returned (a menu closes first, a view finishes its click): the window it opens may replace
// the very view that asked. An address is opened at once and answers whether some part of
// the client took it. Main thread only.
#include "platform/Services.h"
#include "platform/WinTypes.h"

#include <QString>

#include <memory>
#include <utility>

class TBaseElement;

// Provided by the program: every request has its answer there (pure, so a provider that
// misses one does not compile).
class TFeatureActionLinks
{
public:
    virtual ~TFeatureActionLinks() = default;
    // The main windows run aAction on aElement, after the asking handler returned (the low
    // byte counts: 1 its page, 2 its messages, 5 its editing page, 7 its marks, 9 a new
    // notice, 10 nothing).
    virtual void RunActionWithElement(TBaseElement *aElement, Integer aAction) = 0;
    // The main window shows its global page aAction, after the asking handler returned (2-5
    // the global search's pages, 13 the home page, 17 the notifications, 27 the mark
    // opened last).
    virtual void ShowGlobalFormWithAction(Integer aAction) = 0;
    // The part of the client that knows aUrl opens it now; false when none took it.
    virtual bool RunUrl(const QString &aUrl) = 0;
    // The conversations and notes marked for attention open, after the asking handler
    // returned; aAtStart: asked as the session starts (the notes wait for their history).
    virtual void GoAllAttantionOn(bool aAtStart) = 0;
};

// The installed provider of the features' requests, current from its making to its end.
class TFeatureActionsSet : public TServiceSet<TFeatureActionsSet>
{
public:
    static constexpr const char *kName = "requests of the features to the program";
    explicit TFeatureActionsSet(std::unique_ptr<TFeatureActionLinks> aLinks) : FLinks(std::move(aLinks)) {}
    TFeatureActionLinks *Links() const { return FLinks.get(); }

private:
    std::unique_ptr<TFeatureActionLinks> FLinks;
};

// The features' calls: each goes to the installed provider; with none (or no set) it is
// logged and nothing happens (AskRunUrl answers false).
void AskRunActionWithElement(TBaseElement *aElement, Integer aAction);
void AskShowGlobalFormWithAction(Integer aAction);
bool AskRunUrl(const QString &aUrl);
void AskGoAllAttantionOn(bool aAtStart);
