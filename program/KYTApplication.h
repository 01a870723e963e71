#pragma once
// The program-wide services of one run, owned by one object: the set of services of each
// layer (settings, databases and queues; the screen and hints; the controls' timers and
// images; the rich views' default styles; the picture cache and temporary files; the online
// session; the handler of unknown elements; the message store; the rich views' shared parts;
// the shell's long-lived objects and its links to the rest of the program), the application
// message bus, the log, and the hidden main form.
//
// Making the object only installs the sets: nothing is opened, so a later start that hands
// its command line to the running instance touches nothing of it. CreateMainForm starts the
// run for real (the logging, the temporary files, the web settings) and makes the hidden main
// form, which makes its long-lived objects in its fixed order and hands them to the shell's
// set. Members are declared in the order they depend on each other, so they end in the
// reverse one: the form first (freeing its objects in its own order), then the sets, the
// bus and the log. Made while Qt's application object exists, this object ends before it.
#include "SDK/BusServices.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/LogServices.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/SDKServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Boards/Data/BoardsDataServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/CatalogViews/Data/CatalogViewsDataServices.h"
#include "ZUD/CatalogWindows/CatalogWindowsServices.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Telephony/Data/TelephonyDataServices.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "ZUD/Telephony/TelephonyServices.h"
#include "ZUD/Tasks/TasksServices.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "program/ProgramFeatureActions.h"
#include "platform/AudioDevices.h"
#include "platform/PlatformServices.h"
#include "platform/ui/WindowServices.h"

#include <QLocale>
#include <QObject>
#include <QString>

#include <memory>

class QTranslator;
class TKYTForm;
class TProgramLinks;

class TKYTApplication
{
public:
    TKYTApplication();
    ~TKYTApplication();
    TKYTApplication(const TKYTApplication &) = delete;
    TKYTApplication &operator=(const TKYTApplication &) = delete;

    // Starts the run and makes the hidden main form. Its creation may have stopped early (no
    // log file, no catalogue database): the form then has no bus subscriber and the
    // application has been told to terminate. Exceptions of the creation go to the caller.
    TKYTForm *CreateMainForm();
    TKYTForm *MainForm() const { return FMainForm.get(); }
    // What the shell reaches of the program's other parts.
    TProgramLinks &Links() const;

private:
    // The platform's own state (the main thread's call queue, the message windows, bound
    // lifetimes): made first, ended last.
    TPlatformServices FPlatform;
    // Qt's own texts (the file dialogs, the standard buttons) in Russian, as everything else
    // the user reads; from Qt's translations when they are installed.
    struct TQtTexts
    {
        TQtTexts();
        ~TQtTexts();
        std::unique_ptr<QTranslator> Translator;
        // The locale Qt's widgets read numbers, dates and file types in until the program
        // set its own.
        QLocale Previous;
    };
    TQtTexts FQtTexts;
    // The logs (their set), the side files, fault entries and exception reports, and one
    // reference to the main log: it stays open until everything below has ended.
    struct TLogService
    {
        ~TLogService();
        void Start();
        TLogServices Set;
        bool Started = false;
    };
    TLogService FLog;
    // The application message bus ends after every subscriber.
    TBusServices FBus;
    // The sound devices (the desktop's, from CreateMainForm on) and the USB handset (none yet).
    TAudioServices FAudio;
    // The signed-in user's settings file name, settings, databases, background queues (whose
    // tasks post to the bus), followed applications.
    TSDKServices FFoundation;
    // The screen and the application's hints; the controls' delayed events and vector
    // images; the rich views' default styles, animator and clicks.
    TWindowServices FWindows;
    TControlsServices FControls;
    TRichViewServices FRichView;
    // The picture cache (its thread uses the databases and the web settings) and the
    // temporary files.
    TSDKUIServices FDesktop;
    // The online session: its threads use everything above.
    TSessionServices FSession;
    // The handler of unknown elements and the message store use the session.
    TCatalogServices FCatalog;
    TCatalogViewsDataServices FCatalogViewsData;
    TMessagesDataServices FMessagesData;
    // The features' data: the boards' view hooks, the comments', call history's and tasks' places.
    TBoardsDataServices FBoardsData;
    TMarksDataServices FMarksData;
    TTelephonyDataServices FTelephonyData;
    TTasksDataServices FTasksData;
    // The named-action list, which the shell's action set and the windows subscribe to.
    TUIServicesSet FUIServices;
    // Where the features' views send their requests to the program's windows.
    TFeatureActionsSet FFeatureActions{std::make_unique<TProgramFeatureActions>()};
    // The catalogue windows' state: the history window's store, the open live-note editor.
    TCatalogWindowsServices FCatalogWindows;
    // The telephony windows' popups and shared key pictures.
    TTelephonyServices FTelephony;
    // The task list window while it lives, and where it sends the user on.
    TTasksServices FTasks;
    // The rich views' shared parts: the loader that brings released pictures back through
    // the picture cache, and the one animation timer of the program. Views are gone before
    // this ends; it ends before the cache does.
    struct TViewService
    {
        ~TViewService();
        void Start();
    };
    TViewService FViews;
    // The shell's long-lived objects, handed over by the form, and its links.
    TShellServices FShell;
    // The program's provider of every feature link, held by the shell's set.
    TProgramLinks *FLinks = nullptr;
    // Every edit and view of every window gets the edit services when made (the shared menu,
    // the paste correction, the link opener); ends after the windows, before the services.
    std::unique_ptr<QObject> FEditServices;
    // The new interface's manager, home page settings and main window: the window ends
    // before the edit services its views took, and before the shell's links.
    TMainWindowsServices FMainWindows;
    std::unique_ptr<TKYTForm> FMainForm;
};
