#pragma once
// The program-wide objects of the new interface's windows: the home page settings, the
// manager and the main window (made on the first page request or when the contact list has
// been loaded, then kept for the whole run, across changes of user). Declared so that they
// end in reverse order: the window (its navigation leaves the manager), the manager, the
// settings. The accessors answer nullptr without a set or before the object is made; the
// program's application object holds the set, a test makes its own. Main thread.
#include "platform/Services.h"

#include <memory>

class TDarvoHomePageInfo;
class TDarvoManager;
class TDarvoManagerLinks;
class TFormDarvoMain;
class TUCBFeedLinks;

class TMainWindowsServices : public TServiceSet<TMainWindowsServices>
{
public:
    static constexpr const char *kName = "main windows services";
    TMainWindowsServices();
    ~TMainWindowsServices();

    // Makes the settings and the manager when missing (aLinks stays the caller's).
    TDarvoManager *EnsureManager(TDarvoManagerLinks *aLinks);

    std::unique_ptr<TDarvoHomePageInfo> HomePage;
    std::unique_ptr<TDarvoManager> Manager;
    std::unique_ptr<TFormDarvoMain> MainForm;
    // What the notifications page reads of the notifications feature (the program's).
    TUCBFeedLinks *UCBFeed = nullptr;
};

// The manager; nullptr without a set or before it is made.
TDarvoManager *DarvoManager();
// The main window; nullptr until it is made.
TFormDarvoMain *DarvoMainForm();
// The main window, made when missing (nullptr without a set).
TFormDarvoMain *EnsureDarvoMainForm();
