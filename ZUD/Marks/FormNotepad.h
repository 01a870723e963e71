#pragma once
// The notepad window ("Заметки"): the notes of one note desktop at a time. Tabs of the
// desktops on top, a header with the create, view and search buttons, and below either the
// icon desktop (notes placed in a grid of sectors) or a table of notes. It offers every
// command on notes: create, open, delete, colour, copy, cut, paste, move to another desktop
// (drag onto its tab), archived versions, a launcher, the folder of a file link, a web
// link's address; dropped files and addresses become link notes. A note whose reminder is
// due shows a blinking alarm picture, one still to come a steady one. There is at most one
// notepad window; it frees itself when closed. Main thread only.
#include "ZUD/Marks/Data/NoteDesktops.h"
#include "platform/HookRegistration.h"
#include "platform/MainThread.h"
#include "platform/ui/Forms.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class TControlNotepad;
class TDesktopControl;
class TDesktopItem;
class TIPMFilesAndUrlsCOMDrop;
class TMenuItem;
class TOneNote;
class TPanel;
class TPopupMenu;
class TResourceImages;
class TSyncWndBlink;
class TWTSpeedButton;
class TWTSplitButton;
class TWTTabBar;
class TWTTabBarItem;

// The notepad stores every note's place (posted after moves, drops and pastes).
constexpr UINT WM_NOTEPAD_STORE_POSITIONS = 1134;
// The reminder blink from the blink clock: lParam the phase (1 shows the alarm picture).
constexpr UINT WM_NOTEPAD_REMIND_BLINK = 1342;

// A table cell of a note: "Создана", "Изменена", "Напомнить" as dates, "Размер" in bytes;
// the caption for ncCaption. Empty for no reminder.
QString GetNoteColumnText(const TOneNote &aNote, TNoteColumns aColumn);
// The table's order: by the column (caption case-insensitively in the locale; the dates of
// change and reminder and the size as numbers; the creation date compares equal), ties by
// note id ascending, the whole multiplied by aDirection. Negative when aLeft goes first.
int CompareNotesForSort(const TOneNote &aLeft, const TOneNote &aRight, TNoteColumns aColumn, int aDirection);

// The table of notes: a report of five columns over a borderless, multi-select list.
class TBgImageListView;

class TFormNotepad : public TForm, public TNoteBufferHost
{
public:
    TFormNotepad(TComponent *aOwner, TControlNotepad *aNotes);
    ~TFormNotepad() override;

    // The changed notes (ids) as the controller reports them; an empty list refreshes all.
    void RefreshNotes(const std::vector<Cardinal> &aIDs);
    void RefreshAllNotes();
    void RebuildTabs();
    void SetDesktopMode(TDesktopMode aMode, TNoteDesktop *aDesktop);
    TDesktopMode CurrentMode() const { return FCurrentDesktopMode; }
    TNoteDesktop *ActiveDesktop() const override { return FActiveDesktop; }
    std::vector<TOneNote *> SelectedNotes() const override;
    // The notes shown, in view order (table rows, or icons in the desktop's order).
    std::vector<TOneNote *> ShownNotes() const;

    // Commands (menus, keys and buttons call them).
    void CreateNote(Byte aColor);
    void CreateDesktop();
    void OpenSelected();
    void DeleteSelected();
    void SetFocusedColor(Byte aColor);
    void OpenLocation();
    void CopyLink();
    void CreateLauncher();
    void OpenSearch();
    void MoveSelectedToDesktop(Integer aDesktopID);
    void SortBy(TNoteColumns aColumn);
    void ReverseSort();
    // Dropped names (files, folders, addresses) become link notes at a client point of the
    // shown view.
    void DropLinks(const QStringList &aNames, TPoint aClientPt, bool aLocalFiles, const QString &aCaption);
    // The note menu as it is about to open (archive items filled).
    void PrepareNoteMenu();
    // Whether a note shows the alarm picture now (reminder to come, or due in the blink
    // phase).
    bool AlarmShown(const TOneNote &aNote) const;
    bool BlinkPhase() const { return FBlinkPhase; }

    // Asks where a launcher goes (the proposed name in, the chosen path out); false to give
    // up. A test may replace the save dialog.
    std::function<bool(QString &aPath)> AskLauncherPath;

    TWTTabBar *TabBar() const { return FTabBar; }
    TDesktopControl *DesktopControl() const { return FDesktopControl; }
    QTreeWidget *ListView() const;
    TPopupMenu *NoteMenu() const { return pMenuNote; }
    TPopupMenu *ViewMenu() const { return pMenuViewStyle; }
    TPopupMenu *CreateMenu() const { return pMenuCreate; }
    TPopupMenu *DeskMenu() const { return pMenuDesk; }
    TMenuItem *ArchiveMenuItem() const { return FmiNoteArchive; }
    TMenuItem *OpenLocationItem() const { return FmiOpenLocation; }
    TMenuItem *CopyLinkItem() const { return FmiCopyLink; }
    TMenuItem *LauncherItem() const { return FmiLauncher; }
    TWTSplitButton *CreateButton() const { return bCreate; }
    TWTSplitButton *ViewButton() const { return sbViewStyle; }
    TWTSpeedButton *SearchButton() const { return sbSearch; }
    TWTSpeedButton *OpenButton() const { return sbOpenNote; }
    TWTSpeedButton *DeleteButton() const { return sbDelNote; }
    TIPMFilesAndUrlsCOMDrop *DesktopDrop() const { return FDropFilesForDesktop; }
    TIPMFilesAndUrlsCOMDrop *ListDrop() const { return FDropFilesForListView; }
    // The clock of the reminder blink (a test stops it and sends the phases itself).
    TSyncWndBlink *RemindBlink() const { return FRemindBlink.get(); }

    // The full-screen note desk: the window covers the work area of its screen without a
    // border and stays below the other windows while inactive (under X11 window managers
    // that honour the hint; elsewhere it is an ordinary full-screen window). Brought to the
    // front, it shows the contacts window beside itself and keeps its notes clear of it.
    void SetFullScreen(bool aValue);
    bool FullScreen() const { return FFullScreen; }
    // Brings the window up (see ShowNoteDesktop): with aCheckPrevState a full-screen desk
    // just brought to the front together with the contacts window stays where it is once.
    void ShowDesk(bool aCheckPrevState);
    // Shows a window just made (full screen when it was left so).
    void ShowCreated();
    // The width the desktop control may use: up to the contacts window's left edge when
    // that window's top-left corner lies over the full-screen desk, else all of it.
    void InvalidateDesktopByContactList();
    bool NowActive() const { return FNowActive; }
    bool IsOnForegroundWithContacts() const { return FIsOnForegroundWithContacts; }
    bool ContactsVisibilityStored() const { return FContactsPrevState.Stored; }
    TWTSpeedButton *FullScreenButton() const { return sbFullScreenMode; }

    void WndProc(TMessage &aMessage) override;

private:
    // TNoteBufferHost
    void Beep() override;
    void RelayoutView() override;

    void LoadLargeNotePictures();
    void BuildHeader();
    void BuildMenus();
    void BuildNoteMenu();
    void BuildViewMenu();
    void BuildDeskMenu();
    void BuildViews();
    void HandleMessage(TMessage &aMessage);
    void SetBlinkPhase(bool aOn);
    void FormClose(TComponent *aSender, TCloseAction &aAction);
    void BuildFullScreenButton();
    void DeskActivated(bool aActive);
    void RestoreContacts();
    void StackDesk(bool aBottom);
    void StoreFullScreenFlag(bool aValue);
    // The notification-area icon of the full-screen desk (through the program's hook).
    void ShowDeskTrayIcon(bool aVisible);
    TCustomForm *ContactsWindow() const;
    void TabSelected(TComponent *aSender, TWTTabBarItem *aTab);
    void TabMoved(TComponent *aSender, TWTTabBarItem *aTab);
    void ViewKey(TComponent *aSender, Word &aKey, TShiftState aShift);
    void DesktopDblClick(TComponent *aSender);
    void ListDblClick(QTreeWidgetItem *aItem, QPoint aAt);
    void DesktopDragOver(TComponent *aSender, TComponent *aSource, Integer X, Integer Y, TDragState aState, bool &aAccept);
    void DesktopDragDrop(TComponent *aSender, TComponent *aSource, Integer X, Integer Y);
    void TabDragOver(TComponent *aSender, TComponent *aSource, Integer X, Integer Y, TDragState aState, bool &aAccept);
    void TabDragDrop(TComponent *aSender, TComponent *aSource, Integer X, Integer Y);
    void ViewMenuPopup(TComponent *aSender);
    void DeskMenuPopup(TComponent *aSender);
    void RenameDesktop();
    void DeleteDesktop();
    void SelectionChanged();
    void HeaderClicked(int aSection);
    void ShowNoteInView(TOneNote *aNote, bool aIsNew, std::vector<TOneNote *> &aUnplaced);
    void RemoveNoteFromView(Cardinal aID);
    void FillDesktopItem(TDesktopItem *aItem, TOneNote *aNote, bool aPlace);
    void FillListItem(QTreeWidgetItem *aItem, TOneNote *aNote);
    void UpdateImages();
    void SortTable();
    void StoreSort();
    void PostStorePositions();
    TDesktopItem *FindDesktopItem(Cardinal aID) const;
    QTreeWidgetItem *FindListItem(Cardinal aID) const;
    TOneNote *FocusedNote() const;
    TOneNote *NoteOf(const TDesktopItem *aItem) const;
    Integer ImageIndexOf(const TOneNote &aNote, bool aLarge);
    void NoteColorItemsPopup(TOneNote *aFocused, bool aFocusedSelected, int aSelCount);
    void FillArchiveMenu(TOneNote *aNote);
    TOneNote *LinkNoteOfSelection(Byte aKind) const;

    TControlNotepad *FNotes;
    TPanel *FTopPanel = nullptr;
    TWTTabBar *FTabBar = nullptr;
    TWTSpeedButton *sbFullScreenMode = nullptr;
    TPanel *panelHeader = nullptr;
    TWTSplitButton *bCreate = nullptr;
    TWTSpeedButton *sbOpenNote = nullptr;
    TWTSpeedButton *sbDelNote = nullptr;
    TWTSplitButton *sbViewStyle = nullptr;
    TWTSpeedButton *sbSearch = nullptr;
    TBgImageListView *FListView = nullptr;
    TDesktopControl *FDesktopControl = nullptr;
    TPopupMenu *pMenuCreate = nullptr;
    TPopupMenu *pMenuViewStyle = nullptr;
    TPopupMenu *pMenuNote = nullptr;
    TPopupMenu *pMenuDesk = nullptr;
    TMenuItem *FmiNoteArchive = nullptr;
    TMenuItem *FmiOpenLocation = nullptr;
    TMenuItem *FmiCopyLink = nullptr;
    TMenuItem *FmiOpen = nullptr;
    TMenuItem *FmiCopy = nullptr;
    TMenuItem *FmiCut = nullptr;
    TMenuItem *FmiPaste = nullptr;
    TMenuItem *FmiDelete = nullptr;
    TMenuItem *FmiLauncher = nullptr;
    std::vector<TMenuItem *> FColorItems;
    TMenuItem *FmiSortMenu = nullptr;
    std::vector<TMenuItem *> FSortItems;
    TMenuItem *FmiReverse = nullptr;
    TMenuItem *FmiSectors = nullptr;
    TMenuItem *FmiTable = nullptr;
    TMenuItem *FmiRenameDesk = nullptr;
    TMenuItem *FmiDeleteDesk = nullptr;
    TWTTabBarItem *FMenuTab = nullptr;
    TResourceImages *FRes32 = nullptr;
    TIPMFilesAndUrlsCOMDrop *FDropFilesForDesktop = nullptr;
    TIPMFilesAndUrlsCOMDrop *FDropFilesForListView = nullptr;
    std::unique_ptr<TSyncWndBlink> FRemindBlink;
    TNoteDesktop *FActiveDesktop = nullptr;
    TDesktopMode FCurrentDesktopMode = tdmSectors;
    TNoteColumns FSortColumn = ncDateAdd;
    int FSortDirection = 1;
    int FTabsReloading = 0;
    bool FBlinkPhase = false;
    bool FStorePosted = false;
    // Full-screen state.
    struct TFormCondition {
        TRect NormalStateRect;
        bool Maximized = false;
    };
    struct TContactsPrevState {
        bool WasVisible = false;
        bool Stored = false;
    };
    bool FFullScreen = false;
    TFormCondition FOldCondition;
    bool FNowActive = false;
    bool FShowingContacts = false;
    bool FIsOnForegroundWithContacts = false;
    TContactsPrevState FContactsPrevState;
    std::unique_ptr<TNoteDesktopBuffer> FBuffer;
    TLifetime FLifetime;
};

// The notepad window while one is open.
TFormNotepad *NotepadWindow();
// Opens the notepad (or brings the open one up) over the notes controller: with false from
// "-NOTE" and a desk left full screen, with true from the hot bar's note-desktop button.
TFormNotepad *ShowNoteDesktop(TControlNotepad *aNotes, bool aCheckPrevState = false);
// Whether the notepad was last closed full screen ([FormNotepad] fullscreen = "1").
bool NotepadStoredFullScreen();
// The notes controller tells the notepad of changed notes and desktops while the
// registration lives; when it ends, the notepad closes.
[[nodiscard]] THookRegistrations InstallNotepadWindow(TControlNotepad *aNotes);
