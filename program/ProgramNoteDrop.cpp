// The program's own objects dropped onto a note editor's text.
#include "program/ProgramNoteDrop.h"

#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Messages/MsgActions.h"
#include "platform/ui/Control.h"

#include <QString>

void InstallNoteEditorDrops()
{
    TMarksDataServices *marks = TMarksDataServices::Current();
    if (!marks)
        return;
    marks->NoteEditorDropAccepts = [](TComponent *aTarget, TComponent *aSource) {
        bool accept = false;
        OnREDefDragOver(aTarget, aSource, 0, 0, dsDragMove, accept);
        return accept;
    };
    marks->NoteEditorDropText = [](TComponent *aSource) { return MsgDropText(aSource); };
}

void UninstallNoteEditorDrops()
{
    if (TMarksDataServices *marks = TMarksDataServices::Current()) {
        marks->NoteEditorDropAccepts = nullptr;
        marks->NoteEditorDropText = nullptr;
    }
}
