#include "ZUD/Shell/Data/SupportMail.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <mutex>

const QString SUPPORT_MAIL_RECIPIENT = QStringLiteral("Техническая поддержка");
const QString SUPPORT_MAIL_DEFAULT_ADDRESS = QStringLiteral("support@kyt-center.ru");

namespace {

// xdg-email's exit codes.
constexpr int kXdgSyntaxError = 1;
constexpr int kXdgFileMissing = 2;
constexpr int kXdgNoTool = 3;
constexpr int kXdgNoPermission = 5;
// The mail interface's codes they map onto.
constexpr int kMapiFailure = 2;
constexpr int kMapiAttachmentNotFound = 11;
constexpr int kMapiAttachmentOpenFailure = 12;
constexpr int kMapiInvalidRecips = 25;
constexpr int kMapiNotSupported = 26;

std::mutex SupportMailHookLock;
TMailComposerRunner SupportMailComposer; // static: test hook
TSupportMailerStarter SupportMailStarter; // static: test hook

int RunXdgEmail(const QString &aProgram, const QStringList &aArgs, QString &aError)
{
    QProcess process;
    process.setProgram(aProgram);
    process.setArguments(aArgs);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted()) {
        aError = process.errorString();
        return -1;
    }
    // The composer hands the mail to the mail program and returns; it is not left waiting.
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit) {
        aError = process.errorString();
        return 4;
    }
    return process.exitCode();
}

int ComposerResultToMapi(int aExitCode)
{
    switch (aExitCode) {
    case -1:
    case kXdgNoTool: return kMapiNotSupported;
    case kXdgFileMissing: return kMapiAttachmentNotFound;
    case kXdgNoPermission: return kMapiAttachmentOpenFailure;
    case kXdgSyntaxError: return kMapiInvalidRecips;
    default: return kMapiFailure;
    }
}

} // namespace

// The mail composer's failures in the user's language (the codes are the mail interface's).
QString GetMapiErrorText(int aCode)
{
    switch (aCode) {
    case 1: return QStringLiteral("Отменено пользователем");
    case 2: return QStringLiteral("Общая ошибка почтовой программы");
    case 3: return QStringLiteral("Ошибка входа");
    case 4: return QStringLiteral("Диск заполнен");
    case 5: return QStringLiteral("Недостаточно памяти");
    case 6: return QStringLiteral("Доступ запрещен");
    case 8: return QStringLiteral("Слишком много сеансов");
    case 9: return QStringLiteral("Открыто слишком много файлов");
    case 10: return QStringLiteral("Слишком много получателей");
    case 11: return QStringLiteral("Вложение не найдено");
    case 12: return QStringLiteral("Не удалось открыть вложение");
    case 13: return QStringLiteral("Не удалось записать вложение");
    case 14: return QStringLiteral("Неизвестный получатель");
    case 15: return QStringLiteral("Неверный тип получателя");
    case 16: return QStringLiteral("Нет сообщений");
    case 17: return QStringLiteral("Неверное сообщение");
    case 18: return QStringLiteral("Слишком длинный текст.");
    case 19: return QStringLiteral("Неверный сеанс");
    case 20: return QStringLiteral("Тип не поддерживается");
    case 21: return QStringLiteral("Неоднозначный получатель");
    case 22: return QStringLiteral("Сообщение занято");
    case 23: return QStringLiteral("Ошибка сети");
    case 24: return QStringLiteral("Неверные поля");
    case 25: return QStringLiteral("Неверные получатели");
    case 26: return QStringLiteral("Не поддерживается");
    default: return QStringLiteral("Неизвестный код ошибки: ") + QString::number(aCode);
    }
}

QString SupportMailSwitchAddress(const QStringList &aParams, bool &aFound)
{
    aFound = false;
    const QString name = QStringLiteral("-EMAIL");
    QString address;
    for (const QString &p : aParams) {
        if (!p.startsWith(name, Qt::CaseInsensitive))
            continue;
        aFound = true;
        address = p.mid(name.size());
        if (address.startsWith(QLatin1Char('=')))
            address.remove(0, 1);
    }
    return address;
}

bool IsSupportMailAddress(const QString &aAddress)
{
    // static: constant
    static const QRegularExpression plain(QStringLiteral("^[^\\s@<>\"'\\-][^\\s@<>\"']*@[^\\s@<>\"']+$"));
    return plain.match(aAddress).hasMatch();
}

void SetMailComposerRunner(TMailComposerRunner aRunner)
{
    std::lock_guard<std::mutex> g(SupportMailHookLock);
    SupportMailComposer = std::move(aRunner);
}

bool SendMailWithAttachment(const QString &aRecipientName, const QString &aAddress, const QString &aSubject, const QString &aText,
                            const QString &aAttachmentPath, QString &aError)
{
    Q_UNUSED(aRecipientName);
    aError.clear();
    try {
        if (!aAddress.isEmpty() && !IsSupportMailAddress(aAddress)) {
            aError = GetMapiErrorText(kMapiInvalidRecips);
            return false;
        }
        if (!aAttachmentPath.isEmpty() && !QFileInfo(aAttachmentPath).isFile()) {
            aError = GetMapiErrorText(kMapiAttachmentNotFound);
            return false;
        }
        QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), aSubject, QStringLiteral("--body"), aText};
        if (!aAttachmentPath.isEmpty())
            args << QStringLiteral("--attach") << aAttachmentPath;
        if (!aAddress.isEmpty())
            args << aAddress;
        TMailComposerRunner runner;
        {
            std::lock_guard<std::mutex> g(SupportMailHookLock);
            runner = SupportMailComposer;
        }
        QString startError;
        const int code = runner ? runner(QStringLiteral("xdg-email"), args, startError) : RunXdgEmail(QStringLiteral("xdg-email"), args, startError);
        if (code == 0)
            return true;
        aError = GetMapiErrorText(ComposerResultToMapi(code));
        return false;
    } catch (const std::exception &e) {
        aError = QString::fromUtf8(e.what());
        return false;
    }
}

QString SupportMailLogFile()
{
    TLogObject *log = MainLog();
    const QString name =
        log && !log->FLogFileName.isEmpty() ? log->FLogFileName : AddBackslash(GetDataDir()) + QStringLiteral("KYT-Center.log");
    return GetFinalFileName(name);
}

QString SupportMailQuestionText(const QString &aError, const QString &aAddress)
{
    const QString error = aError.isEmpty() ? QStringLiteral("Неизвестная ошибка MAPI") : aError;
    return QStringLiteral("Не удалось подключиться к Вашему почтовому агенту.\nОшибка \"") + error +
           QStringLiteral("\".\nОткрыть папку, содержащую лог-файл? Адрес технической поддержки \"") + aAddress +
           QStringLiteral("\"");
}

bool SendSupportMailIfAsked(const QStringList &aParams, const QString &aDefaultAddress, const TSupportMailAsk &aAsk,
                            const TSupportMailOpenFolder &aOpenFolder)
{
    bool asked = false;
    for (const QString &p : aParams)
        asked = asked || p.compare(QLatin1String("-SUPPORTMAIL"), Qt::CaseInsensitive) == 0;
    if (!asked)
        return false;
    bool given = false;
    const QString switchAddress = SupportMailSwitchAddress(aParams, given);
    const QString address = given ? switchAddress : aDefaultAddress;
    const QString logFile = SupportMailLogFile();
    const QString text = QStringLiteral(" \r\n \r\nЗдесь Вы можете указать суть проблемы");
    QString error;
    if (!SendMailWithAttachment(SUPPORT_MAIL_RECIPIENT, address, QStringLiteral("LogFile"), text, logFile, error)) {
        if (aAsk && aAsk(SupportMailQuestionText(error, address)) && aOpenFolder)
            aOpenFolder(logFile);
    }
    return true;
}

QStringList SupportMailerParams(const QString &aAddress)
{
    QStringList params{QStringLiteral("-SUPPORTMAIL"), QStringLiteral("-EMAIL=") + aAddress};
    for (const QString &p : CommandLineParams())
        if (p.startsWith(QLatin1String("-DBPATH"), Qt::CaseInsensitive) || p.startsWith(QLatin1String("-INIPATH"), Qt::CaseInsensitive))
            params << p;
    return params;
}

void SetSupportMailerStarter(TSupportMailerStarter aStarter)
{
    std::lock_guard<std::mutex> g(SupportMailHookLock);
    SupportMailStarter = std::move(aStarter);
}

bool StartSupportMailer(const QString &aAddress)
{
    const QStringList params = SupportMailerParams(aAddress);
    const QString program = QCoreApplication::applicationFilePath();
    Log(QStringLiteral("RunSupportMailer: ") + program + QLatin1Char(' ') + params.join(QLatin1Char(' ')));
    TSupportMailerStarter starter;
    {
        std::lock_guard<std::mutex> g(SupportMailHookLock);
        starter = SupportMailStarter;
    }
    const bool started = starter ? starter(program, params) : QProcess::startDetached(program, params);
    if (!started)
        Log(QStringLiteral("RunSupportMailer: the mailer did not start"));
    return started;
}
