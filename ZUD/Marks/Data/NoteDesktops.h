#pragma once
// Note desktops: the named pages the notes are grouped on. Every note names its desktop by id;
// the default desktop (id 0) always exists. The list, its order and each desktop's way of
// showing its notes live in the notes' desktops online object (one tag a desktop, named by
// its id, the tag order the desktop order), so every machine of the user shows the same
// desktops. The note buffer copies or moves notes between desktops. Main thread only.
#include "ZUD/Marks/Data/DesktopCoord.h"
#include "platform/WinTypes.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TControlNotepad;
class TOneNote;
class TOnlineObjInfo;
class TSyncTags;

// The notepad's list columns (also the sort columns of a desktop).
enum TNoteColumns : Byte { ncCaption = 0, ncDateAdd = 1, ncDateMod = 2, ncDateRemind = 3, ncSize = 4 };
QString NoteColumnName(TNoteColumns aValue);
bool NoteColumnFromName(const QString &aName, TNoteColumns &aValue);
QString DesktopModeName(TDesktopMode aValue);
bool DesktopModeFromName(const QString &aName, TDesktopMode &aValue);

enum TNoteDescState : Byte { ndsDeleted = 0 };

// The default desktop's caption while the user has not renamed it.
QString DefaultDesktopCaption();

class TNoteDesktop
{
public:
    explicit TNoteDesktop(Integer aID);

    Integer FID = 0;
    TDesktopMode FActiveMode = tdmSectors;
    QString FCaption;
    Integer FSortDirection = 1;
    TNoteColumns FSortColumn = ncDateAdd;
    bool FWallpaperNeeded = false;
    bool FDeleted = false; // ndsDeleted

    // The settings text of this desktop written over aCurrent (keys of other versions kept).
    QString SettingsText(const QString &aCurrent) const;
    // Applies a settings text; the number of changes it made (caption one, the rest one).
    int ApplySettingsText(const QString &aText);
};

// Captions travel as base64 of their UTF-8 bytes; a value that is not valid UTF-8 is read as
// the Windows-1251 text older versions wrote.
QString EncodeDesktopCaption(const QString &aCaption);
QString DecodeDesktopCaption(const QString &aValue);

class TNoteDeskTops
{
public:
    TNoteDeskTops();
    ~TNoteDeskTops();
    TNoteDeskTops(const TNoteDeskTops &) = delete;
    TNoteDeskTops &operator=(const TNoteDeskTops &) = delete;

    int GetCount() const { return static_cast<int>(FList.size()); }
    TNoteDesktop *GetNoteDeskTopByIndex(int aIndex) const;
    TNoteDesktop *GetDesktopByID(Integer aID) const;
    TNoteDesktop *EnsureDesktopByID(Integer aID, const QString &aDefCaption);
    TNoteDesktop *DefDesktop() const { return FDefDesktop; }
    // aNowUtc: the local wall clock taken as UTC, Unix seconds.
    Integer GetUniqID(Int64 aNowUtc) const;
    void MarkDesktopDeleted(TNoteDesktop *aDesktop);
    void LoadFromTags(TSyncTags &aTags, int &aChangeCount);
    void SaveToTags(TOnlineObjInfo *aOObj, TNoteDesktop *aOnlyDesc);
    // Writes one desktop's tag into a tag set (no update bracket).
    void SaveOneToTags(TSyncTags &aTags, const TNoteDesktop *aDesk) const;
    int DeletedCount() const { return static_cast<int>(FDeletedList.size()); }

private:
    int IndexOf(const TNoteDesktop *aDesk) const;

    std::vector<std::unique_ptr<TNoteDesktop>> FList;
    std::vector<std::unique_ptr<TNoteDesktop>> FDeletedList;
    TNoteDesktop *FDefDesktop = nullptr;
};

enum TNoteDescBufferOperation : Byte { ndboCopy = 0, ndboCut = 1, ndboPaste = 2 };

// What the buffer needs of the notes window that owns it.
class TNoteBufferHost
{
public:
    virtual ~TNoteBufferHost() = default;
    // The selected notes in view order.
    virtual std::vector<TOneNote *> SelectedNotes() const = 0;
    virtual TNoteDesktop *ActiveDesktop() const = 0;
    virtual void Beep() = 0;
    // Lays the view out again after a paste.
    virtual void RelayoutView() = 0;
};

class TNoteDesktopBuffer
{
public:
    TNoteDesktopBuffer(TNoteBufferHost *aNotepadForm, TControlNotepad *aController);

    void FillBuffer(TNoteDescBufferOperation aOperationType);
    bool CanPaste() const { return !FNotesList.empty(); }
    void DeleteNoteFromBuffer(TOneNote *aNote);
    void PasteBuffer();
    TNoteDescBufferOperation Operation() const { return FOperation; }
    const std::vector<TOneNote *> &Notes() const { return FNotesList; }

private:
    std::vector<TOneNote *> FNotesList;
    TNoteDescBufferOperation FOperation = ndboCopy;
    TNoteBufferHost *FNotepadForm;
    TControlNotepad *FController;
};
