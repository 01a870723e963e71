#pragma once
// The hot bar's note menus as the notes controller lists them: the attention button's menu
// (button 1: the notes of level 1 at its top, 2 under "Важные", 3 under "Пометки") and the
// note-desktop button's menu (button 14: the default desktop's notes at its top, every other
// desktop a sub-menu). The program puts the entries into the bar's menu; a click on an item
// comes back to the controller by the item's name (TControlNotepad::OnNoteMenuItemClick).
#include "platform/WinTypes.h"

#include <QString>

class TOneNote;

// The hot-bar buttons whose menus list notes.
constexpr WPARAM kNoteAttentionHotButton = 1;
constexpr WPARAM kNoteDesktopHotButton = 14;

enum TNoteMenuEntryKind : Byte {
    nmeNote,    // opens the note's editor ("miOpenNoteByID_" + id)
    nmeCreate,  // creates a blue text note on a desktop ("miCreateNoteInDesc_" + desktop id)
    nmeLine,    // a separator
    nmeSubMenu, // a desktop's sub-menu (the entries after it with its index as SubMenu)
};

struct TNoteMenuEntry
{
    TNoteMenuEntryKind Kind = nmeNote;
    // Attention menu: the level whose menu takes the entry (1 the button's menu itself).
    Integer Level = 1;
    // Desktop menu: the index of the sub-menu entry that takes it, -1 for the menu itself.
    int SubMenu = -1;
    QString Name;
    QString Caption;
    // nmeNote: the note (its picture is the note's 16-pixel one).
    TOneNote *Note = nullptr;
    // nmeNote in the desktop menu: the reminder overlay ("BTN_ALARMS", 2).
    bool AlarmOverlay = false;
};

// Item name prefixes (the handler cuts a name at its first "_").
inline constexpr auto kMiOpenNoteByID = "miOpenNoteByID_";
inline constexpr auto kMiOpenNoteArchByDate = "miOpenNoteArchByDate_";
inline constexpr auto kMiCreateNoteInDesc = "miCreateNoteInDesc_";
