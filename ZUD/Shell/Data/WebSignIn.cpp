/*
 * Builds the sign-in address, fetches it on a download thread and turns the tagged reply into a
 * TSignInReply that says what to do next. TSignInRequest carries one download: Start arms a timer
 * and the thread, and whichever of ThreadEnded and TimedOut comes first settles the result and
 * calls OnDone through Finish. TPasswordCheck sits on top: it waits for that OnDone, lets
 * ParseSignInReply judge the text and saves the account only on soSignedIn. FRunning keeps a late
 * second ending from being reported, and the TLifetime members cut callbacks to an object being
 * freed.
 */
#include "ZUD/Shell/Data/WebSignIn.h"

#include "SDK/AppPaths.h"
#include "SDK/AppSystem.h"
#include "SDK/Log.h"
#include "SDK/TextUtils.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/WebAuthUrls.h"
#include "TCPClient/RegContainer.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "platform/CodePage1251.h"
#include "platform/IniFile.h"

#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace {

// No reply of the service comes near this; anything larger is not a reply.
constexpr Int64 kMaxSignInReplyBytes = 256 * 1024;
// More communities than anyone can choose from are not offered.
constexpr int kMaxSignInCommunities = 500;

QString SignInTag(const QString &aReply, const char *aTag)
{
    return GetContentTagValue(QLatin1String(aTag), aReply, QString());
}

// A 12-digit element code that names an element: what MakeElementCode gives back.
bool SignInCodeValid(const QString &aCode, Integer &aCatID, Integer &aElID)
{
    if (aCode.size() != 12)
        return false;
    ParseElementCode(aCode, aCatID, aElID);
    // Building the code again from the parsed ids rejects text that parses but is not written the
    // way MakeElementCode writes it.
    return aCatID > 0 && aElID > 0 && MakeElementCode(aCatID, aElID) == aCode;
}

// Starts from an empty reply, so a failure found halfway through SignInAccepted carries none of
// the fields already read, such as KytID. The status is kept: by it RequestDone tells an
// incomplete "OK" from a refusal.
TSignInReply SignInError(const QString &aStatus, const QString &aMessage, const QString &aLogText = QString())
{
    TSignInReply r;
    r.Status = aStatus;
    r.Outcome = soError;
    r.Message = aMessage;
    r.LogText = aLogText;
    return r;
}

TSignInReply SignInServerError(const QString &aStatus, const QString &aReply)
{
    QString text = SignInTag(aReply, "error_message");
    if (text.isEmpty())
        text = QStringLiteral("Возникла неизвестная ошибка. Тип ошибки \"") + aStatus + QLatin1Char('"');
    return SignInError(aStatus, text, QStringLiteral("serverErrorInfo: ") + SignInTag(aReply, "error_info") + QStringLiteral(", authUrl="));
}

TSignInReply SignInCommunities(const QString &aStatus, const QString &aReply)
{
    TSignInReply r;
    r.Status = aStatus;
    r.Outcome = soChooseCommunity;
    r.WrongOrg = aStatus == QLatin1String("WRONG_ORG");
    r.LogText = QStringLiteral("choose org = ") + aStatus;
    bool ok = false;
    // Only a readable zero is an error here. A missing, non-numeric or negative count skips the
    // loop and leaves the lists empty with Selected at -1, so a caller must check before indexing.
    const int count = SignInTag(aReply, "group_count").toInt(&ok);
    if (ok && count == 0) {
        r.Outcome = soError;
        r.Message = QStringLiteral("Не удалось получить информацию о сообществах!");
        return r;
    }
    const QString main = SignInTag(aReply, "main_group");
    // The count comes from the server: the entries are read only as far as they exist.
    for (int i = 0; ok && i < std::min(count, kMaxSignInCommunities); ++i) {
        const QString tag = QStringLiteral("group_") + QString::number(i);
        // A gap ends the list: with a group_count of 5 but only group_0 and group_1 present, two
        // entries are read.
        if (!aReply.contains(QLatin1Char('<') + tag + QLatin1Char('>')))
            break;
        const QString entry = GetContentTagValue(tag, aReply, QString());
        // An entry is "code;caption", split at the first semicolon, so "12;North; upper" has the
        // caption "North; upper". An entry without a semicolon or with an empty half is left out,
        // and reading goes on.
        const int semi = entry.indexOf(QLatin1Char(';'));
        if (semi < 0)
            continue;
        const QString code = entry.left(semi);
        const QString caption = entry.mid(semi + 1);
        if (code.isEmpty() || caption.isEmpty())
            continue;
        // Before the entry is added, the size of Codes is the index it will get. Left-out entries
        // do not count: if group_0 is malformed and group_1 is the main one, Selected is 0. A
        // repeated code keeps the first index.
        if (code == main && r.Selected < 0)
            r.Selected = static_cast<int>(r.Codes.size());
        r.Codes << code;
        r.Captions << caption;
    }
    if (r.Selected < 0 && !r.Codes.isEmpty())
        r.Selected = 0;
    return r;
}

// Outcome becomes soSignedIn only at the end, once the account number, the community code and the
// server password have passed; a failure on the way returns a SignInError instead.
TSignInReply SignInAccepted(const QString &aStatus, const QString &aReply)
{
    TSignInReply r;
    r.Status = aStatus;
    bool ok = false;
    r.KytID = SignInTag(aReply, "kytid").toInt(&ok);
    if (!ok || r.KytID <= 0)
        return SignInError(aStatus, QStringLiteral("Сервер аутентификации не сообщил номер пользователя"),
                           QStringLiteral("OK without a valid kytid"));
    if (!SignInCodeValid(SignInTag(aReply, "group_zariraz"), r.OrgCatalogID, r.OrgElementID))
        return SignInError(aStatus, QStringLiteral("Сервер аутентификации не сообщил сообщество для входа"),
                           QStringLiteral("OK without a valid group_zariraz"));
    const std::optional<QByteArray> pwd = HexToStr(SignInTag(aReply, "spwd"));
    if (!pwd || pwd->isEmpty())
        return SignInError(aStatus, QStringLiteral("Сервер аутентификации не сообщил пароль для соединения"),
                           QStringLiteral("OK without a valid spwd"));
    r.ServerPwd = *pwd;
    r.Rights = SignInTag(aReply, "rights");
    const QString wait = GetContentTagValue(QStringLiteral("wait"), aReply, QString());
    r.HasWait = aReply.contains(QLatin1String("<wait>"));
    // Text that is no number counts as 0, 45 becomes 30 and -5 becomes 0.
    r.Wait = std::clamp(wait.toInt(), 0, kMaxSignInWaitSeconds);
    r.Outcome = soSignedIn;
    return r;
}

} // namespace

QString SignInHost(const QString &aIniFile)
{
    TIniFile ini(aIniFile.isEmpty() ? GetIniFileName() : aIniFile);
    const QString host = ini.ReadString(QStringLiteral("Connecting"), QStringLiteral("SignInHost"), QString()).trimmed();
    return host.isEmpty() ? WebMobileHost() : host;
}

QString MakeSignInUrl(const QString &aHost, const QString &aLogin, const QString &aPassword, const QString &aCommunityCode)
{
    // An empty community code switches the type to get_communities and leaves out zariraz. Login
    // and password are both taken as CP1251 bytes; the password is written as hex, so "ab1"
    // travels as 616231 and needs no escaping.
    QString url = QStringLiteral("https://") + aHost + QStringLiteral("/?module=api&action=xml-login-info&type=") +
                  (aCommunityCode.isEmpty() ? QStringLiteral("get_communities") : QStringLiteral("community_login")) +
                  QStringLiteral("&handle=") + QString::fromLatin1(HttpEncodeAnsi(WideToCP1251(aLogin))) + QStringLiteral("&pass=") +
                  StrToHex(WideToCP1251(aPassword));
    if (!aCommunityCode.isEmpty())
        url += QStringLiteral("&zariraz=") + QString::fromLatin1(HttpEncodeAnsi(aCommunityCode.toLatin1()));
    return url + QStringLiteral("&area=darvo");
}

QString NormaliseSignInUrl(const QString &aUrl)
{
    QString url = aUrl;
    if (url.contains(QLatin1String("http://"), Qt::CaseInsensitive)) {
        url.replace(QLatin1String("http://"), QLatin1String("https://"), Qt::CaseInsensitive);
        Log(QStringLiteral("CHANGE http://===>https:// resultUrl=") + MaskSignInUrl(url));
    }
    // Old area parameters go before the new one is added; an address from MakeSignInUrl already
    // ends with one and would otherwise carry two.
    static const QRegularExpression area(QStringLiteral("&area=[^&]*"), QRegularExpression::CaseInsensitiveOption);
    url.remove(area);
    return url + QStringLiteral("&area=darvo");
}

QString MaskSignInUrl(const QString &aUrl)
{
    // The group keeps "?pass=" or "&pass=", and the match stops at the next "&". That covers the
    // whole value because MakeSignInUrl writes the password as hex, which contains no "&".
    static const QRegularExpression pass(QStringLiteral("([?&]pass=)[^&]*"), QRegularExpression::CaseInsensitiveOption);
    QString url = aUrl;
    url.replace(pass, QStringLiteral("\\1***"));
    return url;
}

QString SignInCommunityCode()
{
    IsOneOrgBuild();
    return MakeElementCode(OneOrgCatalogID(), OneOrgElementID());
}

TSignInReply ParseSignInReply(const QString &aReply)
{
    const QString status = SignInTag(aReply, "status").toUpper();
    if (status == QLatin1String("OK"))
        return SignInAccepted(status, aReply);
    if (status == QLatin1String("WAIT"))
        return SignInError(status, QStringLiteral("Ваша регистрация ожидает подтверждения.\nПовторите попытку позже"));
    if (status == QLatin1String("WAITRESPONSE"))
        return SignInError(status, QStringLiteral("Ваша регистрация подтверждена. Серверу требуется некоторое время для "
                                                  "актуализации информации.\nПовторите попытку через несколько минут"));
    if (status == QLatin1String("NOTMEMBER")) {
        // A server text in errormsg wins over a url. With neither, a fixed text is shown; only a
        // url without errormsg gives soErrorWithUrl, with defaults for a missing message or button
        // caption.
        const QString errorMsg = SignInTag(aReply, "errormsg");
        if (!errorMsg.isEmpty())
            return SignInError(status, errorMsg);
        const QString url = SignInTag(aReply, "url");
        if (url.isEmpty())
            return SignInError(status, QStringLiteral("Ваша регистрация не завершена"));
        TSignInReply r;
        r.Status = status;
        r.Outcome = soErrorWithUrl;
        r.Message = SignInTag(aReply, "message");
        if (r.Message.isEmpty())
            r.Message = QStringLiteral("Ваша регистрация не завершена.\nПродолжить регистрацию?");
        r.LogText = SignInTag(aReply, "error_info");
        r.ButtonCaption = SignInTag(aReply, "gotourl_caption");
        if (r.ButtonCaption.isEmpty())
            r.ButtonCaption = QStringLiteral("Перейти");
        r.Url = url;
        return r;
    }
    if (status == QLatin1String("WRONG_PWD"))
        return SignInError(status, QStringLiteral("Неверно указан пользователь или его пароль"),
                           QStringLiteral("wrong user or pwd authurl = "));
    if (status == QLatin1String("CHOOSE_GROUP") || status == QLatin1String("CHOOSE_ORG") || status == QLatin1String("WRONG_ORG"))
        return SignInCommunities(status, aReply);
    if (status == QLatin1String("ERROR_NO_GROUP"))
        return SignInError(status, QStringLiteral("У Вас нет доступных сообществ для входа в их внешнюю область"));
    return SignInServerError(status, aReply);
}

QString SignInConnectionErrorText(const QString &aError)
{
    return QStringLiteral("Ошибка соединения с сервером аутентификаци. ") + aError;
}

// The reply's bytes, refusing anything beyond the largest reply (the download then fails).
class TSignInReplyStream : public TMemoryStream
{
public:
    Int64 Write(const void *aBuffer, Int64 aCount) override
    {
        // A write that would pass the limit is refused whole, so the buffer never exceeds 262144
        // bytes: with 260000 held, a chunk of 2144 still fits and one of 2145 gets 0 back.
        if (Size() + aCount > kMaxSignInReplyBytes)
            return 0;
        return TMemoryStream::Write(aBuffer, aCount);
    }
};

TSignInRequest::TSignInRequest(int aTimeoutMs) : FTimeoutMs(aTimeoutMs) {}

TSignInRequest::~TSignInRequest()
{
    // The lifetime closes first, so that an ending thread no longer calls back. The thread must
    // then go before the members do: FStream is declared after FThread and would be destroyed
    // first, while the download could still write into it.
    FLifetime.Close();
    FThread.reset();
}

void TSignInRequest::Start(const QString &aUrl)
{
    // The old thread writes into the old stream through a plain pointer, so it has to be gone
    // before FStream is replaced.
    FThread.reset();
    FStream = std::make_unique<TSignInReplyStream>();
    FRunning = true;
    FFailed = false;
    FError.clear();
    FContent.clear();
    FThread = std::make_unique<TWinHTTPThread>(aUrl, FStream.get());
    FThread->WinHTTP()->ApplyConfiguredProxy();
    FThread->OnTerminate = TEvent<TThread *>(FLifetime, this, &TSignInRequest::ThreadEnded);
    if (!FTimer) {
        FTimer = std::make_unique<QTimer>();
        FTimer->setSingleShot(true);
        QObject::connect(FTimer.get(), &QTimer::timeout, this, [this] { TimedOut(); });
    }
    FTimer->start(FTimeoutMs);
    FThread->Start();
}

void TSignInRequest::ThreadEnded(TThread *aThread)
{
    // Late endings are dropped: after a time-out FRunning is false, and a thread from an earlier
    // Start does not match FThread.
    if (!FRunning || aThread != FThread.get())
        return;
    FFailed = FThread->Failed();
    if (FFailed) {
        FError = FThread->WinHTTP()->ErrorText();
        if (FError.isEmpty())
            FError = FStream->Size() >= kMaxSignInReplyBytes ? QStringLiteral("Слишком длинный ответ сервера") : WINHTTP_UNKNOWN_ERROR;
    } else {
        FContent = QString::fromUtf8(FStream->Memory(), static_cast<qsizetype>(FStream->Size()));
    }
    Finish();
}

void TSignInRequest::TimedOut()
{
    if (!FRunning)
        return;
    // The thread is not freed here; the next Start or the destructor does that, and ThreadEnded
    // ignores its end until then.
    FFailed = true;
    FError = QStringLiteral("Сервер не ответил вовремя");
    Finish();
}

void TSignInRequest::Finish()
{
    // Cleared before OnDone, so the handler sees the final state and neither ending can report
    // again.
    FRunning = false;
    if (FTimer)
        FTimer->stop();
    // The thread is freed later: its own end may still be on the way up the stack.
    OnDone(this);
}

TPasswordCheck::TPasswordCheck(TRegContainer *aRegContainer, int aTimeoutMs)
    : FRegContainer(aRegContainer), FRequest(std::make_unique<TSignInRequest>(aTimeoutMs))
{
    FRequest->OnDone = TEvent<TSignInRequest *>(FLifetime, this, &TPasswordCheck::RequestDone);
}

TPasswordCheck::~TPasswordCheck()
{
    FLifetime.Close();
}

bool TPasswordCheck::Start(const QString &aPassword, bool aSave, const QString &aCommunityCode, QString &aError)
{
    TTrader *trader = FRegContainer ? FRegContainer->ActiveTrader() : nullptr;
    if (!trader) {
        aError = QStringLiteral("Не задан пользователь");
        return false;
    }
    // Copied now, because the active account may be another one by the time the answer comes;
    // RequestDone saves under the login that was checked.
    FLogin = trader->Login();
    FSave = aSave;
    FRequest->Start(NormaliseSignInUrl(MakeSignInUrl(SignInHost(IniFile), FLogin, aPassword, aCommunityCode)));
    return true;
}

void TPasswordCheck::RequestDone(TSignInRequest *aRequest)
{
    if (aRequest->Failed()) {
        OnDone(false, QStringLiteral("При попытке проверить пароль возникла ошибка. ") + aRequest->Error());
        return;
    }
    // The same reading as the sign-in window's: the status in any letter case, and a
    // reply that lacks the account or its key is no success.
    const TSignInReply reply = ParseSignInReply(aRequest->Content());
    if (reply.Outcome != soSignedIn) {
        // An "OK" that ended as an error lacked a required field, and LogText names which one. The
        // user sees the same text as for a wrong password.
        if (reply.Status == QLatin1String("OK"))
            Log(reply.LogText);
        else
            Log(QStringLiteral("wrong user or pwd authurl = "));
        OnDone(false, QStringLiteral("Неверно задан пользователь или его пароль"));
        return;
    }
    // A failure to save must still reach OnDone, so exceptions stop here and the check counts as
    // failed although the service accepted the password. What is saved is a key made from the
    // server's password, not the text the user typed.
    try {
        SaveAccount(FLogin, StoredKeyForPassword(reply.ServerPwd), reply.KytID, FSave, IniFile, Secrets);
    } catch (...) {
        LogException(QStringLiteral("CheckPasswordOnServer"), std::current_exception());
        OnDone(false, QStringLiteral("При попытке проверить пароль возникла ошибка. Не удалось сохранить пароль"));
        return;
    }
    OnDone(true, QString());
}

std::unique_ptr<TPasswordCheck> CheckPasswordOnServer(TRegContainer *aRegContainer, const QString &aPassword, bool aSave,
                                                      const QString &aCommunityCode, const TEvent<bool, const QString &> &aOnDone,
                                                      QString &aError)
{
    auto check = std::make_unique<TPasswordCheck>(aRegContainer);
    check->OnDone = aOnDone;
    // When the start fails, the check is freed on return and aOnDone is not called; the caller has
    // only aError to show.
    if (!check->Start(aPassword, aSave, aCommunityCode, aError))
        return nullptr;
    return check;
}
