#pragma once
// The switches a command line gives the contacts window: the program's own after each change
// of user, and those a later start hands to the running program. A switch is a whole
// parameter of the text (split at blanks, double quotes keeping a parameter together), so a
// path that holds "-NOTE" somewhere does not open the notes.
//
// Main thread only.
#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

// The parameters of a command-line text: split at blanks, a double-quoted run kept in one
// parameter (the quotes stay in it).
QStringList CmdLineTokens(const QString &aCmdLine);
// Whether aSwitch is one of the parameters (case-sensitive, whole parameter).
bool CmdLineHasSwitch(const QString &aCmdLine, const QString &aSwitch);
// The value of the first parameter starting with aSwitch ("-EDITNOTE="): the rest of that
// parameter, surrounding double quotes removed; empty when there is none.
QString GetCmdLineSwitchValue(const QString &aCmdLine, const QString &aSwitch);

// The switches of the trading terminals of the network's maker: the window accepts each, hides
// its entry and counts it.
inline constexpr const char *kContactsTerminalSwitches[] = {
    "-KYTTERMINAL",    "-KYTTERMINAL_RCV", "-FXTERMINAL",    "-FORTSTERMINAL",  "-STOCKTERMINAL",
    "-BONDTERMINAL",   "-OPTIONTERMINAL",  "-METALTERMINAL", "-CRYPTOTERMINAL",
};

// What the switches act on: the contacts window and the parts it reaches.
class TContactsCmdLineTarget
{
public:
    virtual ~TContactsCmdLineTarget() = default;
    // A trading terminal's switch: its menu entry only hides itself.
    virtual void ClickTerminalEntry(const QString &aSwitch) = 0;
    // "-PHONE": the phone window, when the phone is part of the program.
    virtual void ShowPhone() = 0;
    // The whole text goes to the main windows' page switches ("-MESSAGES", "-LINES",
    // "-SERVISES", "-MARKS"); they count nothing here.
    virtual void StartUpSwitches(const QString &aCmdLine) = 0;
    // "-CONTACTS": the window comes up.
    virtual void GoOnTop() = 0;
    // The user's notes open full screen at every start ([FormNotepad] fullscreen = "1").
    virtual bool NotesFullScreen() = 0;
    virtual void ShowNoteDesktop() = 0;
    // "-EDITNOTE=<id>": that note in its editor.
    virtual void EditNote(Integer aNoteID) = 0;
};

// Runs the switches of aCmdLine on aTarget in their fixed order; aActions grows by one for
// each thing done (the page switches count nothing, a note id that is no number is ignored).
void AppProcessCmdLine(const QString &aCmdLine, TContactsCmdLineTarget &aTarget, Integer &aActions);
