#pragma once
// The messages the shell shows itself, as an interface: the windows library shows them in
// message boxes, tests note them (and answer the questions).
#include <QString>

class TShellDialogs
{
public:
    virtual ~TShellDialogs() = default;
    // A message in a centred modal box with OK.
    virtual void ShowMessage(const QString &aText) = 0;
    // An error with Yes and No; true for Yes.
    virtual bool AskYesNo(const QString &aText) = 0;
    // A message of the system with its own caption and OK, shown where no window of ours
    // can be relied on (an exception that ended the start).
    virtual void ShowSystemMessage(const QString &aText, const QString &aCaption) = 0;
};
