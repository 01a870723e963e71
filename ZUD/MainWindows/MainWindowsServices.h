#pragma once
// The program-wide objects of the new interface's windows: the home page settings, the
// manager and the main window (made on the first page request or when the contact list has
// been loaded, then kept for the whole run, across changes of user). Declared so that they
// end in reverse order: the window (its navigation leaves the manager), the manager, the
// settings. The accessors answer nullptr without a set or before the object is made; the
// program's application object holds the set, a test makes its own. Main thread.
#include "platform/MainThread.h"
#include "platform/Services.h"
#include "platform/WinTypes.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

class TBaseElement;
class TPpMenuMonsterMsg;
class TDarvoHomePageInfo;
class TDarvoManager;
class TDarvoManagerLinks;
class TFormDarvoMain;
class TFormDarvoTabs;

// The tabbed conversation windows and what they share: the windows in the order they were
// made (each one's holder; a window freed by its own close leaves the list at once and goes
// once the events queued are handled), whether conversations share one window in tabs, the
// switch under way, and the bounds every new window starts with. Its members are defined
// beside the window (FormDarvoTabs.cpp).
class TDarvoTabsForms
{
public:
    TDarvoTabsForms();
    ~TDarvoTabsForms();
    TDarvoTabsForms(const TDarvoTabsForms &) = delete;
    TDarvoTabsForms &operator=(const TDarvoTabsForms &) = delete;

    // Frees every window (the set's end, before the manager goes).
    void FreeAll();
    // Takes the window out of the list and frees it once the current handler has returned.
    void FreeLater(TFormDarvoTabs *aForm);

    std::vector<std::unique_ptr<TFormDarvoTabs>> Forms;
    std::vector<std::unique_ptr<TFormDarvoTabs>> Leaving;
    // "msgtabs" of "Options", read on first use.
    bool AllowTabs = true;
    bool AllowTabsRead = false;
    Integer ToggleCounter = 0;
    // 2 while a window closes with every tab ("Закрыть все вкладки"): it goes, and its tabs
    // are not kept for the next one.
    Integer CloseMode = 0;
    // The shared bounds (-1 until read from the settings file).
    Integer X = -1, Y = -1, Width = -1, Height = -1;
    bool Maximized = false;
    TLifetime Lifetime;
};
class TUCBFeedLinks;
class TKYTMsgResultList;
class QString;

// The network's message search as the conversation views reach it (the program fills it
// from the catalogue views' search; empty: the views search their own database only).
// MakeResultList runs on the main thread and reads there what the requests need; the other
// two block and run on the view's background queue, touching only the list they are given.
struct TMsgServerSearchLinks
{
    std::function<std::shared_ptr<TKYTMsgResultList>(TBaseElement *aElement)> MakeResultList;
    // The word form of the text, empty when the server gives none.
    std::function<QString(TKYTMsgResultList &aList, const QString &aText)> WordForm;
    // The server's hits of the list's element added to it: its conversation (aIsMessages)
    // or its channel wall.
    std::function<void(TKYTMsgResultList &aList, const QString &aText, bool aIsMessages)> SearchServer;
};

class TMainWindowsServices : public TServiceSet<TMainWindowsServices>
{
public:
    static constexpr const char *kName = "main windows services";
    TMainWindowsServices();
    ~TMainWindowsServices();

    // Makes the settings and the manager when missing (the providers in aLinks stay the
    // caller's).
    TDarvoManager *EnsureManager(const TDarvoManagerLinks &aLinks);

    // The conversation views' one message menu (made on first use; ends after every view).
    std::unique_ptr<TPpMenuMonsterMsg> MsgPopup;
    // The eight local page elements of the catalogue client's fake catalogue, in the order
    // of MonsterFakeElements (the client owns them; nullptr until made).
    std::array<TBaseElement *, 8> FakeElements{};
    std::unique_ptr<TDarvoHomePageInfo> HomePage;
    std::unique_ptr<TDarvoManager> Manager;
    std::unique_ptr<TFormDarvoMain> MainForm;
    TDarvoTabsForms TabsForms;
    // What the notifications page reads of the notifications feature (the program's).
    TUCBFeedLinks *UCBFeed = nullptr;
    // The page was shown without them (said once in the log).
    bool UCBFeedAbsenceLogged = false;
    // The server's message search of the conversation views (the program's).
    TMsgServerSearchLinks MsgServerSearch;
};

// The manager; nullptr without a set or before it is made.
TDarvoManager *DarvoManager();
// The main window; nullptr until it is made.
TFormDarvoMain *DarvoMainForm();
// The main window, made when missing (nullptr without a set).
TFormDarvoMain *EnsureDarvoMainForm();
// The tabbed windows' shared state; nullptr without a set.
TDarvoTabsForms *DarvoTabsForms();
