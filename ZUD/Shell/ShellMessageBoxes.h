#pragma once
// The shell's messages in message boxes: centred on the screen, modal. Without a screen to
// show them on (the offscreen platform of a headless run) nobody could answer, so the text
// goes to the console instead and a question is answered No.
#include "ZUD/Shell/Data/ShellDialogs.h"

TShellDialogs &ShellMessageBoxes();
