#pragma once
// The user's side of the log report and the support mail: the messages and the question in
// the toolkit's dialogs, the log's folder opened in the file manager. The rules are in
// ZUD/Shell/Data (LogUpload, SupportMail).
#include <QString>

class TCustomForm;
class TMessageForm;

// The user action "send the log" of the settings and About windows: the messages are
// centred over aForm (may be null). True when the upload succeeded.
bool SendLogReport(TCustomForm *aForm);

// "-SUPPORTMAIL" at the start of the program: the mail goes to the mail composer; when that
// fails the warning question is shown and Yes opens the log's folder with the log selected.
// True when the switch was given (the program then ends).
bool SendSupportMailWithQuestion();
// The question's form as SendSupportMailWithQuestion shows it (the caller frees it).
TMessageForm *CreateSupportMailQuestion(const QString &aError, const QString &aAddress);
