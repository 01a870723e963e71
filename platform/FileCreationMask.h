#pragma once
// The mode the program's new files and folders are made with.

// From now on every file and folder the program makes is its user's alone from the moment
// it is made (a file creation mask of 077, whatever the session's): the databases, settings,
// lists and logs, and the files written beside them and renamed into place. What the programs
// it starts make (they inherit the mask) is the user's alone too. Returns the mask before.
unsigned KeepNewFilesPrivate();
