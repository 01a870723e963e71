#pragma once
// What the message composer asks of parts that are not built into it, kept in the messages
// set: the program and the windows around the composer fill them; each may stay empty.
#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

#include <functional>

class TBaseElement;
class TControl;
class TWinControl;

// What a target allows to be written: a message, an important notice, a piece of news.
enum TComposerAction : unsigned { cmaNewMsg = 1, cmaImportant = 2, cmaNews = 4 };
using TComposerActions = unsigned;

// What the composer asks of parts that are not built into it: filled by the program and the
// windows around it; each may stay empty.
struct TComposerLinks
{
    // The allowed actions of a notice target from the cached rights; empty: a forum of
    // catalogue 9 may take messages and important ones, other targets messages only.
    std::function<TComposerActions(TBaseElement *)> NoticeActions;
    // A file chosen in an open dialog with that filter ("" when cancelled).
    std::function<QString(const QString &aFilter)> ChooseFile;
    // A warning for the user.
    std::function<void(const QString &aText)> ShowWarning;
    // Copies files into the folder shared with a user; their links go into aRichEdit when
    // done. False when no copy started (the files stay the caller's).
    std::function<bool(TBaseElement *aUser, const QStringList &aFiles, TWinControl *aRichEdit)> CopyToSharedFolder;
    // Opens the emoji picker over the smiley button.
    std::function<void(TControl *aComposer)> OpenEmoji;
};
