#pragma once
// The user's personal notes: short BBCode texts or links to a file, a folder or a web
// address, each with a colour, an attention level, a reminder and a place on a note desktop.
// The notes controller owns the signed-in user's notes, keeps them in NOTES of his history
// database (every superseded version in NOTE_ARCHIVE) and their colour, link kind, attention,
// reminder and place in five online objects. It keeps them in step with the user's other
// machines: every new, changed or deleted note goes out as a note message addressed to the
// user himself; after each logon the note messages stored on the server since the last one
// recorded in SYNCHISTORY are read back; the newer modification date wins and the losing
// version goes to NOTE_ARCHIVE.
//
// Threads: everything runs on the main thread, received note messages too: a message pushed
// while online comes through the session's hook of pushed messages (per session, on the main
// thread, beside nothing the editors write), and the server is told it arrived only once it
// is stored. Only messages whose sender is the signed-in user are taken; statements bind
// their values.
#include "TCPClient/JobEvents.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Marks/Data/DesktopCoord.h"
#include "ZUD/Marks/Data/NoteMenus.h"
#include "ZUD/Marks/Data/NoteLinkRec.h"
#include "platform/Events.h"
#include "platform/MainThread.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QPoint>
#include <QStringList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TADOSimpleBridge;
class TControlComments;
class TControlNotepad;
class TKYTEventsEx;
class TNoteList;
class TNoteDeskTops;
class TNoteDesktop;
class TOnlineClient;
class TOnlineObjInfo;
struct TMessage;
class TComponent;

enum TNoteColors : Byte { ncBlue = 0, ncYellow = 1, ncGreen = 2, ncRed = 3, ncWhite = 4 };

enum TNoteState : Byte {
    nsNone = 0,
    nsCreated = 1,
    nsExist = 2,
    nsEdited = 3,
    nsSending = 4,
    nsDeleted = 5,
    nsDelSending = 6,
};

enum TNotesOnlineState : Byte { nosNone = 0, nosOffline = 1, nosRcv = 2, nocParse = 3, nosOnline = 4 };

// Content types of NT_CNTTYPE and of the note message.
constexpr Byte kNoteContentRtf = 0;
constexpr Byte kNoteContentBBCode = 1;
constexpr Byte kNoteContentLink = 2;

// The tray notification kind of a due note reminder.
constexpr WPARAM kReminderNoteInformer = 7;

// The note message: private message type 15620 (subtype 61, base type 4).
constexpr Cardinal kNoteMsgType = (61u << 8) | 4u;
constexpr Byte kNoteKindNew = 122;
constexpr Byte kNoteKindChanged = 123;
constexpr Byte kNoteKindDeleted = 124;
// Note times count from 2010-01-01 00:00 of the local wall clock.
constexpr Int64 kNoteTimeBase = 1262304000;

// The online objects of the notes (base type 3).
constexpr Cardinal kNoteAttentionObjID = (65u << 8) | 3u;
constexpr Cardinal kNoteColorObjID = (66u << 8) | 3u;
constexpr Cardinal kNoteRemindObjID = (67u << 8) | 3u;
constexpr Cardinal kNoteDesktopsObjID = (68u << 8) | 3u;
constexpr Cardinal kNotePositionsObjID = (69u << 8) | 3u;

class TOneNote
{
public:
    explicit TOneNote(TNoteList *aOwner = nullptr) : FOwner(aOwner) {}

    TNoteList *Owner() const { return FOwner; }
    Cardinal ID() const { return FID; }
    Cardinal GetDateAdd10() const { return FID; }
    Cardinal DateMod10() const { return FDateMod10; }
    const QString &Caption() const { return FCaption; }
    Integer Size() const { return FSize; }
    TNoteState State() const { return FNoteState; }
    bool IsLive() const { return FNoteState < nsDeleted; }
    Byte Color() const { return FNoteColor; }
    Byte Attention() const { return FAttantionOn; }
    Cardinal DateRemind() const { return FDateRemind; }
    bool NoteIsLink() const { return FNoteIsLink; }
    const TNoteIconRec &LinkRec() const { return FNoteLinkRec; }
    Integer DesktopID() const { return FDesktopID; }
    TDesktopCoord Cell() const { return MakeDesktopCoord(FSector, FRow, FColumn); }
    QPoint SmallPos() const { return FSmallPos; }
    QPoint LargePos() const { return FLargePos; }
    Integer PosChangeCount() const { return FPosChangeCount; }

    // Setters that mark the note changed (nothing when the value is the same).
    void SetColor(Byte aValue);
    void SetAttention(Byte aValue);
    void SetDateRemind(Cardinal aValue);
    void SetLinkRec(const TNoteIconRec &aValue);
    // Place setters: they count a change of place instead.
    void SetDesktopID(Integer aValue);
    void SetSmallPos(QPoint aValue);
    void SetLargePos(QPoint aValue);
    void SetDeskPosition(TDesktopMode aMode, const TDesktopCoord &aCell);
    bool SectorPositionChanged() const;
    void DropInitialSectorValues();

    // "desk:-1:-1:-1:-1:sector:row:column".
    QString PosToStr() const;
    // Reads the eight fields (a missing or unreadable one: 0 for the desktop, -1 for the
    // others). With aSetAsNew every difference from the current place counts as a change.
    void PosFromStr(const QString &aText, bool aSetAsNew);

private:
    friend class TControlNotepad;
    friend class TNoteList;
    void Changed();

    TNoteList *FOwner = nullptr;
    Byte FNoteColor = ncBlue;
    Cardinal FID = 0;
    Cardinal FDateMod10 = 0;
    QString FCaption;
    Integer FSize = 0;
    TNoteState FNoteState = nsNone;
    Byte FAttantionOn = 0;
    Cardinal FDateRemind = 0;
    bool FRemindedRemind = false;
    QPoint FSmallPos{-1, -1};
    QPoint FLargePos{-1, -1};
    Integer FDesktopID = 0;
    Integer FSector = -1;
    Integer FRow = -1;
    Integer FColumn = -1;
    bool FSectorInitialPosSet = false;
    Integer FSectorInitialValue = -1;
    Integer FRowInitialValue = -1;
    Integer FColumnInitialValue = -1;
    Integer FPosChangeCount = 0;
    bool FNoteIsLink = false;
    TNoteIconRec FNoteLinkRec;
};

// The controller's notes in order of id (ids grow with time).
class TNoteList
{
public:
    explicit TNoteList(TControlNotepad *aController = nullptr) : FController(aController) {}
    TControlNotepad *Controller() const { return FController; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TOneNote *GetItem(int aIndex) const;
    TOneNote *Add(std::unique_ptr<TOneNote> aNote);
    void Clear() { FItems.clear(); }
    int FindNoteByID(Cardinal aID) const;
    TOneNote *GetNoteByID(Cardinal aID) const;
    // Live notes on a desktop.
    int CountByDeskID(Integer aDesktopID) const;
    // The first live note with exactly that caption.
    TOneNote *FindLiveByCaption(const QString &aCaption) const;

private:
    TControlNotepad *FController;
    std::vector<std::unique_ptr<TOneNote>> FItems;
};

// A note message as it travels.
struct TNoteMessage
{
    Byte Kind = 0;
    Cardinal ID = 0;
    Cardinal DateMod10 = 0;
    QString Caption;
    Byte ContentType = kNoteContentBBCode;
    QString Content;
};

QByteArray BuildNoteMessage(const TNoteMessage &aMsg);
enum TNoteMessageRead { nmrRead, nmrForeign, nmrBroken };
// nmrForeign: a version above 1 or a kind other than 122..124 (dropped without a trace);
// nmrBroken: cut short or a text longer than what is left (aError says why; aIDRead whether
// the note id was read before).
TNoteMessageRead ReadNoteMessage(const QByteArray &aContent, TNoteMessage &aMsg, bool &aIDRead, QString &aError);

class TControlNotepad : public THistoryDBOwner
{
public:
    TControlNotepad();
    ~TControlNotepad() override;
    TControlNotepad(const TControlNotepad &) = delete;
    TControlNotepad &operator=(const TControlNotepad &) = delete;

    // --- life
    void SetHistoryBridge(TADOSimpleBridge *aBridge) override { SetBridge(aBridge); }
    void SetBridge(TADOSimpleBridge *aValue);
    TADOSimpleBridge *Bridge() const { return FBridge; }
    void SetOnlineClient(TOnlineClient *aValue);
    TOnlineClient *OnlineClient() const { return FOnlineClient; }
    void StartSession();
    void EndSession();
    TNotesOnlineState OnlineState() const { return FOnlineState; }
    TNoteList &Notes() { return *FNotes; }
    // The element comments' store, made and owned here and following the same database and
    // session.
    TControlComments *Comments() const { return FComments.get(); }
    // Takes the five online objects from the program's container (again when they were not
    // there yet).
    void HoldOnlineObjects();

    // --- updates and views
    void BeginUpdate();
    void EndUpdate();
    void NoteChanged(TOneNote *aNote);
    // Where the views hear of changed notes (the ids); empty while no view listens.
    TEvent<const std::vector<Cardinal> &> OnNotesChanged;
    // Opens the editor of a new text note; empty while the program has no note editor.
    std::function<void(TOneNote *aNote)> OpenNoteEditor;
    // Where the open note editors hear of changed notes (the ids); empty while none is open.
    TEvent<const std::vector<Cardinal> &> OnEditorsNotesChanged;
    // Opens a note's editor (aArchDate with aPreviewMode: that archived version, read-only);
    // the editor, or nullptr while the program has no note editor.
    std::function<TComponent *(TOneNote *aNote, bool aMinimized, Cardinal aArchDate, bool aPreviewMode)> OpenEditorOf;
    // Shows a message to the user (information box); empty: logged only.
    std::function<void(const QString &aText)> ShowInfo;
    // Called before the notes of the user are dropped (another user, another database).
    std::function<void()> BeforeForgetUser;
    // The note id a clicked tray notification carries (the lParam of its message).
    std::function<Cardinal(LPARAM aInformer)> InformerNoteID;
    // Where the notes window hears that the desktops changed (it rebuilds its tabs).
    TEvent<> OnDesktopsChanged;
    // Opens a link's target (a web address, a file or a folder).
    std::function<void(const QString &aTarget, const TNoteIconRec &aRec)> OpenLinkTarget;
    // The note clock: local wall-clock seconds taken as UTC since 2010-01-01; a test may
    // replace it.
    std::function<Int64()> NoteClock;

    // --- notes
    Cardinal GetNewNoteID() const;
    QString UniqNameForNew(bool aIsLink) const;
    TOneNote *OnCreateNewNote(Byte aColor, Integer aDesktopID, const QPoint *aLargePos, const QPoint *aSmallPos,
                              const TDesktopCoord *aGridPos, bool aNoteIsLink, const QString &aNoteAsLinkText,
                              const QString &aLinkCaption);
    void DeleteNote(TOneNote *aNote);
    // A note's flag with its short note, and its reminder with its text: read from and written
    // into the objects kept in step between the user's machines (the note follows). The
    // note's editor reports its pickers' choices here.
    void NoteAttention(const TOneNote *aNote, Byte &aValue, QString &aText) const;
    void SetNoteAttention(TOneNote *aNote, Byte aValue, const QString &aText);
    void NoteReminder(const TOneNote *aNote, Int64 &aDate, QString &aText) const;
    void SetNoteReminder(TOneNote *aNote, Int64 aDate, const QString &aText);
    bool ADOGetNoteContent(Cardinal aID, Byte &aContentType, QString &aContent);
    bool ADOGetNoteArchContent(Cardinal aID, Cardinal aArchDate, Byte &aContentType, QString &aContent);
    bool ADOStoreNoteContent(TOneNote *aNote, Cardinal aDateMod10, Byte aContentType, const QString &aCaption,
                             const QString &aContent, bool aOwnChange);
    bool OpenNoteLink(TOneNote *aNote);
    QString GetNoteLinkCaption(TOneNote *aNote, bool aUseStoredRec, const QString &aContent) const;
    void StorePosition();
    // The editor of the note with that id; without such a note nullptr, and with
    // aShowNotFound the user is told.
    TComponent *OpenNoteByID(Cardinal aID, bool aMinimized, bool aShowNotFound, Cardinal aArchDate, bool aPreviewMode);

    // --- desktops
    TNoteDeskTops &Desktops() { return *FDesktops; }
    TOnlineObjInfo *DesktopsObject() const { return FOODeskNotes; }
    TOnlineObjInfo *AttentionObject() const { return FOOAttentionNots; }
    TOnlineObjInfo *RemindObject() const { return FOORemindNots; }
    TOnlineObjInfo *ColorObject() const { return FOOColorNots; }
    // Writes aOnlyDesc's settings (every desktop's when nullptr) into the desktops object.
    void SaveDesktops(TNoteDesktop *aOnlyDesc);
    void DeleteDesktop(TNoteDesktop *aDesktop);
    // Reads the desktops object; true when anything changed (the notes window is told).
    bool LoadDesktops();
    // Puts a note on a desktop without a place there (cut and paste, drag onto a tab).
    void MoveNoteToDesktop(TOneNote *aNote, Integer aDesktopID);
    // A new note with aSource's caption, colour, link and content on that desktop, stored as
    // the user's own new note; nullptr (nothing made) when the content cannot be read or stored.
    TOneNote *CopyNoteToDesktop(TOneNote *aSource, Integer aDesktopID);

    // --- synchronisation
    void Send();
    Cardinal GetLastSyncDate();
    // One note message (main thread); false when it could not be stored (it is offered
    // again then).
    bool ProcessNoteMessage(Cardinal aSerID, Cardinal aNumID, Cardinal aTime, Cardinal aTTL, Cardinal aSenderID,
                            const QByteArray &aContent);
    // A message pushed by the session (main thread): note messages are taken here.
    void OnRIPMRcv(const TIdJobPtr &aJob, bool &aFreeOnFinish, bool &aHandled);
    // Completions (main thread); public for tests that deliver jobs by hand.
    void OnHistoryReceived(const TIdJobPtr &aJob, bool &aFreeOnFinish);
    void OnSendJobsDone(const TIdJobPtr &aJob);
    // Called after each record of a history batch with the count applied (a test may end
    // the process there).
    std::function<void(int)> AfterHistoryRecord;

    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);

    // --- reminders, attention and the hot bar's note menus
    // One reminder check at aNow (the reminder clock: local wall-clock seconds since 1970):
    // every due reminder not yet announced goes to the tray (and opens its editor minimized
    // when EnsureNewMsgFormExsist says so); answers when the next check is wanted.
    Cardinal CheckReminders(Cardinal aNow);
    // A note's reminder time changed: the check runs again a second later.
    void RemindersChanged();
    // The smallest attention level above 0 among live notes; a smaller non-zero aCurrent stays.
    LRESULT SmallestAttention(LRESULT aCurrent) const;
    std::vector<TNoteMenuEntry> AttentionMenuEntries() const;
    std::vector<TNoteMenuEntry> DesktopMenuEntries() const;
    // A click on an item of the note menus (the notes window's archive items too), by its name.
    void OnNoteMenuItemClick(const QString &aItemName);
    // Whether a due reminder keeps the notes window's reminder blinking on.
    bool RemindBlinking() const { return FRemindBlinking; }
    // Puts a due reminder's notice into the tray / takes it down.
    std::function<void(Cardinal aNoteID, const QString &aText)> AddReminderInformer;
    std::function<void(Cardinal aNoteID)> RemoveReminderInformer;
    // The message-window manager's "EnsureNewMsgFormExsist" (false while there is none).
    std::function<bool()> EnsureNewMsgFormExsist;
    // Where the notes window hears that its reminder blinking goes on or off.
    std::function<void(bool aOn)> SetRemindBlinking;
    // Puts a menu's entries into the hot bar's menu; empty while there is no hot bar.
    std::function<void(WPARAM aButton, const std::vector<TNoteMenuEntry> &aEntries)> FillHotBarMenu;
    // Asks the hot bar's attention button to refresh (an attention level changed).
    std::function<void()> UpdateAttentionButton;

private:
    bool IsOpen() const;
    bool IsOwnSender(Cardinal aSender) const;
    bool ADOInsertNote(TOneNote *aNote, Byte aContentType, const QString &aContent);
    void ArchiveNote(Cardinal aID, Cardinal aServerTime);
    bool StoreSyncHistory(Cardinal aSerID, Cardinal aNumID, Cardinal aLocID, Cardinal aTime, Byte aKind, bool aOwn);
    void ApplyTagsTo(TOneNote *aNote);
    void ApplyAllTags();
    void ApplyObjectTags(Cardinal aObjID);
    void NotifyNotesChanged();
    void ImportOldNotepad();
    void ForgetUser();
    void OpenAllAttentionNotes();
    bool HandleReminderMessage(TMessage &aMsg);

    std::unique_ptr<TControlComments> FComments;
    int FUpdateCount = 0;
    int FUpdateSendCount = 0;
    std::vector<Cardinal> FUpdateList;
    TADOSimpleBridge *FBridge = nullptr;
    std::unique_ptr<TKYTEventsEx> FKytEvents;
    TOnlineClient *FOnlineClient = nullptr;
    TOnlineObjInfo *FOOAttentionNots = nullptr;
    TOnlineObjInfo *FOORemindNots = nullptr;
    TOnlineObjInfo *FOOColorNots = nullptr;
    TOnlineObjInfo *FOODeskNotes = nullptr;
    TOnlineObjInfo *FOONotePos = nullptr;
    std::unique_ptr<TNoteList> FNotes;
    std::unique_ptr<TNoteDeskTops> FDesktops;
    TNotesOnlineState FOnlineState = nosNone;
    Integer FCountGoAttantionOnWhenOffline = 0;
    std::vector<Cardinal> FAnnouncedReminders;
    bool FRemindBlinking = false;
    // A received version of a note changed here and not yet sent: both are kept (the newer
    // as the note, the other as a new note "… (конфликт)"); false when there is no conflict.
    bool KeepBothVersions(TOneNote *aNote, const TNoteMessage &aMsg, Cardinal aTime);
    // The notes in conflict since the user was last told (once, when the batch ends).
    QStringList FConflictCaptions;
    void TellConflicts();
    TLifetime FLifetime;
};

// The program's notes controller (made at the first acquire, freed at the last release).
TControlNotepad *AcquireControlNotepad();
void ReleaseControlNotepad();
TControlNotepad *ControlNotepad();
