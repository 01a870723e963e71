#pragma once
// The settings window's options that act on the program's message manager and history
// window when they are written.
#include <QString>

class TFormHistory;
class TMsgManager;

// Applies one written option to the live objects it names (either may be null; an option of
// neither does nothing). A failure inside the message manager's options is logged.
void ApplySavedParamsOption(TMsgManager *aManager, TFormHistory *aHistory, const QString &aKey, const QString &aValue);
