// The edit history of a notice (a link "about.boardmsg:") in a rich message window.
#pragma once

#include "platform/WinTypes.h"

#include <QString>

#include <functional>

struct TNoticeHistory;
class TRFMessageForm;

// The window's title: "Сообщение №" and the cell name of the ids the link gave.
QString NoticeHistoryTitle(const TNoticeHistory &aHistory);
// The history as BBCode: one entry per version, oldest first, each a header (the friendly
// date, the author's name and ": ", coloured as the user's own or another's header) and
// then the bold subject (only when it is not empty) above the content, or "<пусто>" when
// both are empty; a line of dashes after the earlier versions when there are any.
QString NoticeHistoryText(const TNoticeHistory &aHistory, Cardinal aCurrentUserID,
                          const std::function<QString(Cardinal)> &aNameOf);
// Opens the window (modeless, frees itself when closed).
TRFMessageForm *ShowNoticeHistoryWindow(const TNoticeHistory &aHistory);
// Points the board controller's history hook at the window (called once at start-up).
void InstallNoticeHistoryView();
