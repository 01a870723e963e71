#pragma once
// The notes controller where the program joins it to the tray, the message-window manager
// and the hot bar: due reminders become tray notices (and open their editors minimized when
// the user asked for message windows to be opened), the attention button shows the most
// urgent level of the user's notes, and the attention and note-desktop buttons' menus list
// the notes. Main thread only.
#include "ZUD/Marks/Data/NoteMenus.h"
#include "platform/HookRegistration.h"

#include <vector>

class TComponent;
class TControlNotepad;
class THotBar;
class THotButtonInfo;

// Sets the controller's hooks while the registration lives: tray notices, the message-window
// setting, the program's hot bar (its menus and its attention button, while the bar exists).
[[nodiscard]] THookRegistrations InstallNoteReminders(TControlNotepad *aNotes);
// The controller's entries into the bar's shared menu (button 1: the attention levels'
// menus; button 14: the menu itself and a sub-menu a desktop). Items click NoteHotMenuClick.
void FillNoteHotMenu(THotBar &aBar, WPARAM aButton, const std::vector<TNoteMenuEntry> &aEntries);
void NoteHotMenuClick(TComponent *aSender);
// The attention button asks for its state: the smallest attention level over the contacts
// and the notes decides its picture ("BTN_ATTENTION_ON_HOTBAR", twice the level) and whether
// it is checked.
void UpdateAttentionHotButton(THotButtonInfo &aInfo);
// Before the note-desktop button's menu opens: the controller fills it.
void PrepareNoteDesktopHotMenu();
