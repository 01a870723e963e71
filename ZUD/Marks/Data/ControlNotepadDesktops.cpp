// The notes controller's desktops, copies between desktops and the opening of note editors.
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/Data/NoteDesktops.h"

// Moves desktop settings between the in-memory list and one online object, and puts notes on
// desktops. A move changes the note itself; a copy is inserted into the database first and only
// then joins the list, each inside a BeginUpdate and EndUpdate pair. Editors open through the
// OpenEditorOf callback, so nothing opens while it is empty.
void TControlNotepad::SaveDesktops(TNoteDesktop *aOnlyDesc)
{
    HoldOnlineObjects();
    FDesktops->SaveToTags(FOODeskNotes, aOnlyDesc);
}

void TControlNotepad::DeleteDesktop(TNoteDesktop *aDesktop)
{
    if (!aDesktop || aDesktop == FDesktops->DefDesktop())
        return;
    // The tag name is built before the desktop is marked deleted, so aDesktop is not read after
    // that call. Desktop 7, for example, has its settings under tag "7", which then gets an empty
    // value.
    const QString tag = QString::number(aDesktop->FID);
    FDesktops->MarkDesktopDeleted(aDesktop);
    if (FOODeskNotes)
        FOODeskNotes->Tags().SetTagValue(tag, QString());
}

bool TControlNotepad::LoadDesktops()
{
    if (!FOODeskNotes)
        return false;
    int changes = 0;
    FDesktops->LoadFromTags(FOODeskNotes->Tags(), changes);
    if (changes > 0 && OnDesktopsChanged)
        OnDesktopsChanged();
    return changes > 0;
}

void TControlNotepad::MoveNoteToDesktop(TOneNote *aNote, Integer aDesktopID)
{
    if (!aNote)
        return;
    BeginUpdate();
    // A coordinate of -1 means no place, so all three kinds of position from the old desktop are
    // cleared.
    aNote->SetLargePos(QPoint(-1, -1));
    aNote->SetSmallPos(QPoint(-1, -1));
    aNote->SetDeskPosition(tdmSectors, MakeDesktopCoord(-1, -1, -1));
    aNote->SetDesktopID(aDesktopID);
    NoteChanged(aNote);
    EndUpdate();
}

TOneNote *TControlNotepad::CopyNoteToDesktop(TOneNote *aSource, Integer aDesktopID)
{
    if (!aSource)
        return nullptr;
    Byte type = 0;
    QString content;
    if (!ADOGetNoteContent(aSource->FID, type, content))
        return nullptr;
    auto note = std::make_unique<TOneNote>();
    note->FCaption = aSource->FCaption;
    note->FNoteColor = aSource->FNoteColor;
    note->FNoteIsLink = aSource->FNoteIsLink;
    note->FNoteLinkRec = aSource->FNoteLinkRec;
    note->FID = GetNewNoteID();
    note->FDesktopID = aDesktopID;
    // The database comes first: when the insert fails, the unique_ptr frees the note and the list
    // never holds one without a row. Reminder, attention and position are not copied.
    if (!ADOInsertNote(note.get(), type, content))
        return nullptr;
    BeginUpdate();
    TOneNote *made = FNotes->Add(std::move(note));
    const QString id = QString::number(made->FID);
    // Blue is the default colour, so it needs no tag.
    if (made->FNoteColor != ncBlue && FOOColorNots)
        FOOColorNots->Tags().SetTagCrdValue(id, made->FNoteColor);
    if (made->FNoteIsLink && FOOColorNots)
        FOOColorNots->Tags().SetTagValue(id + QStringLiteral("_as_link"), LinkRecToText(made->FNoteLinkRec));
    ADOStoreNoteContent(made, static_cast<Cardinal>(NoteClock()), type, made->FCaption, content, true);
    NoteChanged(made);
    // FDesktopID was assigned directly, past the setter that counts changes of place, so the
    // change is counted by hand.
    ++made->FPosChangeCount;
    EndUpdate();
    return made;
}

TComponent *TControlNotepad::OpenNoteByID(Cardinal aID, bool aMinimized, bool aShowNotFound, Cardinal aArchDate,
                                          bool aPreviewMode)
{
    TOneNote *note = FNotes->GetNoteByID(aID);
    // A deleted note can still be found by its id, so finding it is not enough.
    if (!note || !note->IsLive()) {
        if (aShowNotFound) {
            const QString text =
                QStringLiteral("Заметка под номером \"%1\" не найдена. Возможно она была удалена").arg(aID);
            if (ShowInfo)
                ShowInfo(text);
            else
                Log(text);
        }
        return nullptr;
    }
    return OpenEditorOf ? OpenEditorOf(note, aMinimized, aArchDate, aPreviewMode) : nullptr;
}

void TControlNotepad::OpenAllAttentionNotes()
{
    // The notes are gathered first so that no editor opens while the list is being walked.
    std::vector<TOneNote *> level1;
    for (int i = 0; i < FNotes->Count(); ++i)
        if (TOneNote *n = FNotes->GetItem(i); n->IsLive() && n->Attention() == 1)
            level1.push_back(n);
    for (TOneNote *n : level1)
        if (OpenEditorOf)
            OpenEditorOf(n, false, 0, false);
}
