#pragma once
// The support mail: started with "-SUPPORTMAIL", the program does not start; it hands a mail
// to technical support, with the main log attached, to the desktop's mail composer
// (xdg-email) so that the user can describe the problem and send it, and ends. When no mail
// program takes it, the user is asked whether to open the folder of the log instead. The
// running program starts itself this way when a log upload failed (RunSupportMailer).
//
// The composer is run directly with an argument list, never through a shell, and an address
// given on the command line goes to it as one argument only when it is a plain mail address
// (one that starts with "-" would read as an option).
//
// The error texts are those of the mail interface the program has always reported in; the
// composer's failures map onto them (no mail program: "Not supported", a missing log:
// "Attachment not found"). What the user does inside the mail program cannot be seen: a mail
// the composer took counts as sent.
#include <QString>
#include <QStringList>

#include <functional>

// "Техническая поддержка"
extern const QString SUPPORT_MAIL_RECIPIENT;
// The deployment's support address, when neither the command line nor the server names one.
extern const QString SUPPORT_MAIL_DEFAULT_ADDRESS;

// The text of a mail-interface result code; "Unknown Error Code: " + the code for others.
QString GetMapiErrorText(int aCode);

// The address of "-EMAIL" (the rest of the parameter less one leading "="); aFound is false
// without the switch. "-EMAIL" or "-EMAIL=" alone give an empty address.
QString SupportMailSwitchAddress(const QStringList &aParams, bool &aFound);
// A plain mail address (local part "@" domain, no blanks, quotes or angle brackets) that
// does not start with "-".
bool IsSupportMailAddress(const QString &aAddress);

// The composer: runs the program with the arguments and waits for it; the exit code, or -1
// with aError when it could not be started. Tests put their own in (empty restores xdg-email).
using TMailComposerRunner = std::function<int(const QString &aProgram, const QStringList &aArgs, QString &aError)>;
void SetMailComposerRunner(TMailComposerRunner aRunner);

// Hands one mail to the composer: true when it took it. The text goes as the body, the
// attachment when its path is not empty; the recipient's display name cannot travel in a
// mail address handed to the composer and is left to the mail program.
bool SendMailWithAttachment(const QString &aRecipientName, const QString &aAddress, const QString &aSubject, const QString &aText,
                            const QString &aAttachmentPath, QString &aError);

// The main log of this program: its open file, else "KYT-Center.log" in the data folder.
QString SupportMailLogFile();
// The question shown when the composer failed (an empty error reads "Неизвестная ошибка MAPI").
QString SupportMailQuestionText(const QString &aError, const QString &aAddress);

// Asked when the mail could not be handed over: true to open the log's folder.
using TSupportMailAsk = std::function<bool(const QString &aQuestion)>;
using TSupportMailOpenFolder = std::function<void(const QString &aLogFile)>;
// True when "-SUPPORTMAIL" is among the parameters (whatever came of the mail); then the
// mail is handed over, and on failure aAsk is asked and aOpenFolder called on Yes.
bool SendSupportMailIfAsked(const QStringList &aParams, const QString &aDefaultAddress, const TSupportMailAsk &aAsk,
                            const TSupportMailOpenFolder &aOpenFolder);

// The parameters the program is started with to mail its log to aAddress: "-SUPPORTMAIL",
// "-EMAIL=" + address, and the data folder of this run when one was given, so that the
// mailer attaches this run's log.
QStringList SupportMailerParams(const QString &aAddress);
// Starts the program itself with the parameters, detached; tests put their own in.
using TSupportMailerStarter = std::function<bool(const QString &aProgram, const QStringList &aParams)>;
void SetSupportMailerStarter(TSupportMailerStarter aStarter);
bool StartSupportMailer(const QString &aAddress);
