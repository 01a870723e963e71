#pragma once
// The shell's messages in the program's message dialogs (SDK/Controls/MessageDialogs.h):
// centred on the screen, modal. Without a screen to show them on (the offscreen platform of
// a headless run, or no window services) nobody could answer, so the text goes to the
// console instead and a question is answered No.
#include "ZUD/Shell/Data/ShellDialogs.h"

TShellDialogs &ShellMessageBoxes();
