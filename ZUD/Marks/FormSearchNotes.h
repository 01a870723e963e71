#pragma once
// The note search window ("Поиск по заметкам"): finds the notes whose caption or text
// contains a string and opens the one the user picks. There is at most one; it searches the
// notes controller's list and names each hit's note desktop. The search runs on the main
// thread in short steps between which the window's events are handled as usual (the same
// button stops it), so closing the window or deleting notes while it runs is safe: the
// search belongs to the window and looks every note up again by id. Main thread only.
#include "platform/MainThread.h"
#include "platform/ui/Forms.h"

#include <QString>

#include <memory>
#include <vector>

class TButton;
class TFSEdit;
class TNoteDeskTops;
class TNoteList;
class TNoteSearch;
class TOneNote;
class TPanel;
class TProgressBar;
class TResourceImages;
class TTimer;
class TVirtualStringTree;
class TWTButton;
struct TVirtualNode;

class TFormSearchNotes : public TForm
{
public:
    explicit TFormSearchNotes(TComponent *aOwner);
    ~TFormSearchNotes() override;

    void InitFormSearchNotes(TNoteList *aList, TNoteDeskTops *aDeskList);
    // Shows the window (restored when minimised) in front, the select button and the
    // columns brought up to date.
    void GoOnTop();
    // Starts a search for aSearchStr (the edit's text); nothing for an empty text or without
    // a note list. The hits come in while the search runs.
    void FindNotes(const QString &aSearchStr);
    bool Searching() const;
    // The ids of the listed notes, top to bottom.
    std::vector<Cardinal> ResultIDs() const;
    // Shares the client width between the columns (after a search, a resize or a scroll).
    void FitResultColumns();
    // Whether the window was closed (it goes once the events now queued are handled).
    bool Closed() const { return FClosed; }
    // How many stored texts the last search read.
    int ContentsRead() const;

    // The pace of a search: notes searched between two looks at the clock, and how long a
    // step may keep the main thread before the window's events get their turn.
    int NotesPerLook = 64;
    qint64 SliceMs = 15;

    TPanel *pnlTop = nullptr;
    TFSEdit *eSearch = nullptr;
    TWTButton *btnSearch = nullptr;
    TPanel *pnlResult = nullptr;
    TPanel *pnlProgress = nullptr;
    TProgressBar *progressSearch = nullptr;
    TPanel *pnlControl = nullptr;
    TWTButton *bOk = nullptr;
    TWTButton *bCancel = nullptr;
    TVirtualStringTree *Results() const { return FvtreeResults; }

private:
    void CreateResultsTree();
    void BuildControls();
    void btnSearchClick(TComponent *aSender);
    void bOkClick(TComponent *aSender);
    void ResetSearchState();
    void UpdateSelectButton();
    void SearchSlice(TComponent *aSender);
    void EndSearch();
    void OpenNode(TVirtualNode *aNode);
    TOneNote *NoteOf(TVirtualNode *aNode) const;
    void FormKeyDown(TComponent *aSender, Word &aKey, TShiftState aShift);
    void SearchKeyDown(TComponent *aSender, Word &aKey, TShiftState aShift);
    void TreeKeyDown(TComponent *aSender, Word &aKey, TShiftState aShift);
    void FormActivate(TComponent *aSender);
    void FormClose(TComponent *aSender, TCloseAction &aAction);

    TVirtualStringTree *FvtreeResults = nullptr;
    TNoteList *FNoteList = nullptr;
    TNoteDeskTops *FDesktopList = nullptr;
    TResourceImages *FResImages = nullptr;
    bool FStopSearch = false;
    bool FHeaderUpdating = false;
    bool FClosed = false;
    std::unique_ptr<TNoteSearch> FSearch;
    int FLastContentsRead = 0;
    std::unique_ptr<TTimer> FSliceTimer;
    TLifetime FLifetime;
};

// The open search window, or nullptr.
TFormSearchNotes *NoteSearchWindow();
// Makes the search window over the lists when there is none, and brings it to the front.
TFormSearchNotes *ShowNoteSearch(TNoteList *aList, TNoteDeskTops *aDeskList);
// Closes the search window when one is open (its lists are about to go).
void CloseNoteSearch();
