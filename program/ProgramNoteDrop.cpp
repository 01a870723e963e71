// The program's own objects dropped onto a note editor's text.
#include "program/ProgramNoteDrop.h"

#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Messages/MsgActions.h"
#include "platform/ui/Control.h"

#include <QString>

THookRegistrations InstallNoteEditorDrops()
{
    THookRegistrations hooks;
    TMarksDataServices *marks = TMarksDataServices::Current();
    // Without the marks services there is nothing to hook, and the caller gets an empty set of
    // registrations.
    if (!marks)
        return hooks;
    hooks += InstallHook(marks->NoteEditorDropAccepts, [](TComponent *aTarget, TComponent *aSource) {
        bool accept = false;
        // Borrows the drag-over test of the message editors at a fixed position. The flag starts
        // as false, so a source the test leaves alone is refused.
        OnREDefDragOver(aTarget, aSource, 0, 0, dsDragMove, accept);
        return accept;
    });
    hooks += InstallHook(marks->NoteEditorDropText, [](TComponent *aSource) { return MsgDropText(aSource); });
    return hooks;
}
