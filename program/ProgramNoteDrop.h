#pragma once
// What the program's own objects put into a note editor's text when dragged onto it: the
// selected text of another edit or message view as it stands, people, organisations and
// departments dragged from the contact and catalogue lists as their about-links (or the
// set's links), the way the message editors take them. Main thread only.

#include "platform/HookRegistration.h"

// Gives the note editors the program's drop handling while the registration lives.
[[nodiscard]] THookRegistrations InstallNoteEditorDrops();
