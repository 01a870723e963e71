#pragma once
// A reminder that came due where nothing else would show it: a desktop with no notification
// area for the tray icon and no notification service of its own. A small window of the
// program's own, on top of the others, with what came due ("Истекло время напоминания в
// заметке") and the reminder's text; "Открыть" opens what it reminds of (as a click on the
// tray's notice does), "Закрыть" only takes the window away. The window goes as soon as the
// reminder has done its work (its thing opened or closed, however the user got there).
//
// Main thread only.
#include "platform/ui/Forms.h"

class TMemo;
class TPanel;
class TWTButton;

class TFormReminderNotice : public TForm
{
public:
    explicit TFormReminderNotice(TComponent *aOwner = nullptr);
    ~TFormReminderNotice() override;

    // What came due (the window's first line) and the reminder's own text.
    void SetReminder(const QString &aTitle, const QString &aText);
    QString Title() const;
    QString Text() const;

    // "Открыть" clicked.
    TNotifyEvent OnOpen;

    TMemo *mText = nullptr;
    TPanel *pButtons = nullptr;
    TWTButton *bOpen = nullptr;
    TWTButton *bClose = nullptr;

private:
    QString FTitle;
};
