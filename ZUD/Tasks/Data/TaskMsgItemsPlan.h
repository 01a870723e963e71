#pragma once
// What the item group of a task message shows, decided without widgets: the runs of a text
// with task tags, the line text in front of a message, the par label's drawn text, and the
// action row chosen by the par's state. The history view turns these into its items.
#include "platform/WinTypes.h"

#include <QString>

#include <vector>

class TTaskOneMsg;

// One run of a text with task tags.
enum class TTaskTextRunKind : Byte {
    Text,    // plain text in the running style (Bold tells which)
    Link,    // "[url=Target]Text[/url]": a caption that opens Target
    ParRef,  // "[parnameID=S:N]": the name of the par message S:N (Target)
    UserRef, // "[userID=N]": the name of user N (UserID)
};

struct TTaskTextRun
{
    TTaskTextRunKind Kind = TTaskTextRunKind::Text;
    QString Text;
    QString Target;
    Integer UserID = 0;
    bool Bold = false;
    // Quotes drawn with a person's name (see GlueQuotesToNames).
    QString Before;
    QString After;
    bool operator==(const TTaskTextRun &) const = default;
};

// Cuts a text at its tags: [b] and [/b] switch bold; [url=X]caption[/url] is a link; a par
// reference takes a message id (digits, one ":" and digits) and a user reference a decimal id;
// a reference with anything else, an unclosed link and every other tag stay text as written.
// Adjacent text of one style is one run.
std::vector<TTaskTextRun> ReadTaskTextTags(const QString &aText);
// An opening quote (" or «) that ends the text before a person's name, after a blank or alone,
// and a closing one (" or ») that starts the text after it go with the name (Before, After),
// so that a line never ends in an opening quote whose name went to the next line, nor starts
// with a closing one. Text runs left empty go.
void GlueQuotesToNames(std::vector<TTaskTextRun> &aRuns);

// The line in front of a message: an automatic par names itself and its schedule
// ("[b] name [/b](автозапуск ...)"), a cancelled par "[b] name[/b] (пункт отменен)"; then the
// change text (after ", " when something came before).
QString MakeTaskMsgLineText(TTaskOneMsg &aMsg, const QString &aChangeText);

// The text a par label draws: its name without a final ".".
QString ParLabelDrawText(const QString &aName);

// The images of the stage images' strip used by the action row.
constexpr Integer TASK_STAGES_IMG_TESTED_DISABLED = 3;
constexpr Integer TASK_STAGES_IMG_NOT_DONE = 4;
constexpr Integer TASK_STAGES_IMG_DONE = 5;
constexpr Integer TASK_STAGES_IMG_TAKE = 6;
constexpr Integer TASK_STAGES_IMG_IN_WORK = 7;

// The action row of a message.
struct TTaskMsgActions
{
    bool DropMenu = false;       // the par menu's button first and the dots at the right edge
    bool HistoryLink = false;    // "[url=?editedview=]История[/url] "
    QString WorkCaption;         // "В работе:" / "Взять в работу"; empty: no work button
    Integer WorkImage = -1;
    Integer CurrentExecutor = 0; // the link with the executor's name; 0: none
    bool DoneButton = false;     // "Выполнен" and "Проверен"
    Integer DoneImage = -1;
    Integer TestedImage = -1;
    bool TestedEnabled = false;
    bool operator==(const TTaskMsgActions &) const = default;
};
// aHasText: the message has text of its own; aMayVerify: the user may mark pars verified
// ("Проверен" is enabled on a done par only then).
TTaskMsgActions GetTaskMsgActions(const TTaskOneMsg &aMsg, bool aHasText, bool aMayVerify = true);
