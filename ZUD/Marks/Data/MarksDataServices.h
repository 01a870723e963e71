#pragma once
// The program-wide objects of the marks feature's data: where the element comments' store is
// (ControlComments(); the store's owner makes it while this set is installed and it leaves
// when it goes); the marks controller, shared by reference count (made on the first
// AcquireControlMarks, freed at the last release, and with this set whatever its count);
// the two element counts the views read (due reminders, highest flag), which live as long as
// the set; and the tray reminder's hook, filled by the program. The program's application
// object holds one set after the catalogue's; a test makes its own for its scope. Main thread.
#include "ZUD/Catalog/ElementLists.h"
#include "platform/Component.h"
#include "platform/Services.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TBaseElement;
class TControlComments;
class TControlMarks;
class TControlNotepad;
class TFileSysInfoCnt;
class TVPNUnit;

class TMarksDataServices : public TServiceSet<TMarksDataServices>
{
public:
    static constexpr const char *kName = "marks data services";
    TMarksDataServices();
    ~TMarksDataServices();

    TControlComments *Comments = nullptr;

    std::mutex MarksLock;
    std::unique_ptr<TControlMarks> Marks;
    int MarksRefs = 0;
    // Element -> number of its live marks whose reminder is due; FIntTag the total.
    TThreadElementDict<Integer> DueReminders;
    // Element -> highest flag colour of its live flagged marks; FIntTag the highest overall.
    TThreadElementDict<Integer> Flags;
    // The tray reminder of marks: shown (true, with the text of the mark whose reminder came
    // last) or taken away.
    std::function<void(bool aShow, const QString &aText)> ReminderInformer;
    // Opens the mark editor on a mark (increment id, archive date); empty while the program
    // has no mark editor.
    std::function<void(Integer aIncrementID, Integer aArchDate)> OpenMarkEditor;
    // The mark editor's mode: every mark a tab of one window (true) or a window of its own
    // ("gMarkEditAllInTabs", section "Marks"); and the marks whose tabs a tab-mode window held
    // when it was last closed ("gMarkLastOpenedTabs", increment ids), with which the next one
    // opens. Both read again at each user change.
    bool MarkEditAllInTabs = true;
    // Keeps a picture pasted into a mark as a pending attachment of the marked element (JPEG
    // bytes, its preview) and answers its local key; empty (aError set) when it could not be
    // kept. Filled by the program with the sending road's picture store.
    std::function<QString(const QByteArray &aJpeg, const QByteArray &aPreview, Integer aCatID, Integer aElID,
                          QString &aError)>
        StoreMarkPicture;
    std::vector<Integer> MarkLastOpenedTabs;
    // A link note's path made ready to be examined on this machine: rewritten for the route
    // to the public folders, with its share connected. Filled by the program; empty: the
    // path is examined as it stands.
    std::function<QString(const QString &aPath)> PrepareNoteLinkPath;
    // The notes controller, shared by reference count like the marks controller (main
    // thread only).
    std::unique_ptr<TControlNotepad> Notepad;
    int NotepadRefs = 0;
    // The size of the last note editor closed (96-dpi values; -1: none yet) and whether it
    // was maximised, read from the settings once (main thread).
    struct TNoteEditorSize
    {
        Integer Width = -1;
        Integer Height = -1;
        bool Maximized = false;
        bool Read = false;
    };
    TNoteEditorSize NoteEditorSize;

    // The shared folders' roots as the last reload left them (FileSysInfo): swapped whole on
    // the main thread, read from any thread under the lock.
    std::mutex FileSysLock;
    std::shared_ptr<const TFileSysInfoCnt> FileSys;
    // The public-files controller of the windows (AcquirePublicFiles): made by the first
    // acquire, freed by the last release, and with this set whatever its count.
    std::unique_ptr<TComponent> PublicFiles;
    int PublicFilesRefs = 0;
    // Shows a link in the main window (a "webdav:" link opens its shared-folder view); empty
    // while the program has no main window. Main thread.
    std::function<void(const QString &aUrl)> ShowUrlInMainWindow;
    // Whether the element or one of its parents is in the organisation tree the web interface
    // sent; empty: none is. Main thread.
    std::function<bool(TBaseElement *aElement)> InWebOrgTree;
    // The VPN runner's unit (VPNUnit(): made on first use); ends first, stopping its program.
    std::unique_ptr<TVPNUnit> Vpn;
    // The wait dialogs' container (HardJobDialogs(): made on first use).
    std::unique_ptr<TComponent> WaitDialogs;
    // Writes a launcher file at a path that starts the client on a note (note id, colour);
    // false when it could not be written. Empty while the program has no launcher writer.
    std::function<bool(const QString &aPath, Cardinal aNoteID, Byte aColor)> CreateNoteLauncher;
    // Opens the note search window; empty while the program has none. Main thread.
    std::function<void()> ShowNoteSearch;
    // The contacts window (a form) the full-screen note desk shows beside itself; empty or
    // null while there is none. Main thread.
    std::function<TComponent *()> ContactsWindow;
    // Shows or hides the notification-area icon that brings the full-screen note desk to the
    // front; empty while the program has no notification area. Main thread.
    std::function<void(bool aVisible)> ShowNoteDeskTrayIcon;
    // The program's own objects dragged onto a note editor's text (aTarget): whether the
    // dragged control (aSource) offers something to put in, and the text it puts in. Empty
    // while the program takes no such drops. Main thread.
    std::function<bool(TComponent *aTarget, TComponent *aSource)> NoteEditorDropAccepts;
    std::function<QString(TComponent *aSource)> NoteEditorDropText;
};
