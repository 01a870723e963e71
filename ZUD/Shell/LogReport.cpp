/*
 * Joins the upload and mail routines to what the user sees: message boxes, the hourglass cursor
 * and the file manager. Messages, questions and progress are handed over as callbacks, so those
 * routines decide when one is due and the code here only shows or logs it. The question's dialog
 * can also be built without being shown.
 */
#include "ZUD/Shell/LogReport.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Log.h"
#include "SDK/ui/ShellUtils.h"
#include "ZUD/Shell/Data/LogUpload.h"
#include "ZUD/Shell/Data/SupportMail.h"
#include "platform/ui/Screen.h"

bool SendLogReport(TCustomForm *aForm)
{
    // The post runs while the user waits; its progress goes to the log a quarter at a time,
    // so that a long upload that stops shows how far it got.
    int quarter = 0;
    const TEvent<Int64, Int64> progress = [&quarter](Int64 aSent, Int64 aTotal) {
        // Whole quarters sent: of 1000 bytes, 250 gives 1 and is logged, 400 gives 1 again and is
        // dropped.
        const int now = static_cast<int>(aSent * 4 / aTotal);
        if (now <= quarter)
            return;
        quarter = now;
        Log(QStringLiteral("SendLogReport: sent %1 of %2 bytes").arg(aSent).arg(aTotal));
    };
    const TCursor was = Screen().Cursor();
    Screen().SetCursor(crHourGlass);
    bool ok = false;
    try {
        ok = SendLogReport(
            [aForm](const QString &aText, bool aError) {
                ShowMessageDlgEx(aForm, aText, aError ? mtError : mtInformation, mbOKOnly, false, true);
            },
            progress);
    } catch (...) {
        // The exception stops here, so ok stays false and the cursor is still put back below.
        LogException(QStringLiteral("SendLogReport"), std::current_exception());
    }
    Screen().SetCursor(was);
    return ok;
}

bool SendSupportMailWithQuestion()
{
    return SendSupportMailIfAsked(
        CommandLineParams(), SUPPORT_MAIL_DEFAULT_ADDRESS,
        [](const QString &aQuestion) { return ShowMessageDlgEx(nullptr, aQuestion, mtWarning, mbYesNo, false, true) == mrYes; },
        [](const QString &aLogFile) { ShellExOpenFolder(aLogFile, QString(), QString(), tsdsShow, true); });
}

TMessageForm *CreateSupportMailQuestion(const QString &aError, const QString &aAddress)
{
    return CreateMessageDlgForm(nullptr, SupportMailQuestionText(aError, aAddress), mtWarning, mbYesNo, false, true);
}
