#pragma once
// The web sign-in: the request that sends a login and password to the network's sign-in
// service, the reading of its reply, and the one request in flight on a download thread.
// The sign-in window and the settings window's password check are built on it.
//
// The request always goes over https with the certificate checked; the password travels
// in the address, so neither the password nor the address is ever written to a log in
// clear (MaskSignInUrl). Main thread, except the download itself.
#include "platform/Events.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QTimer;
class TRegContainer;
class TSecretStore;
class TWinHTTPThread;

// The sign-in service's host (with ":port" when not the default), a deployment setting:
// "Connecting" / "SignInHost" of the program-wide settings file, else the network's mobile
// web host.
QString SignInHost(const QString &aIniFile = QString());

// The request address, its keys in the service's order; an empty community code asks for
// the user's communities.
QString MakeSignInUrl(const QString &aHost, const QString &aLogin, const QString &aPassword, const QString &aCommunityCode);
// Every "http://" becomes "https://", every "&area=" parameter goes and "&area=darvo" ends
// the address.
QString NormaliseSignInUrl(const QString &aUrl);
// The address fit for a log line: the value of "pass" is "***".
QString MaskSignInUrl(const QString &aUrl);
// The community code a sign-in of this build sends: the organisation element's code.
QString SignInCommunityCode();

// The longest wait a reply may ask for before the account is activated, in seconds.
constexpr Integer kMaxSignInWaitSeconds = 30;

// What a reply asks the window to do.
enum TSignInOutcome
{
    soSignedIn,        // activate the account (after Wait seconds)
    soError,           // show Message (log LogText); the window stays editable
    soErrorWithUrl,    // show Message with a button ButtonCaption that opens Url
    soChooseCommunity, // offer Captions (codes in Codes), Selected preselected
};

struct TSignInReply
{
    TSignInOutcome Outcome = soError;
    QString Status; // as sent, upper-cased
    QString Message;
    QString LogText;
    QString ButtonCaption;
    QString Url;
    // soSignedIn
    Integer KytID = 0;
    QByteArray ServerPwd;
    QString Rights;
    Integer Wait = 0; // capped at kMaxSignInWaitSeconds
    bool HasWait = false;
    Integer OrgCatalogID = 0;
    Integer OrgElementID = 0;
    // soChooseCommunity
    bool WrongOrg = false;
    QStringList Codes;
    QStringList Captions;
    int Selected = -1;
};

// Reads a reply of the sign-in service (tag fields, already decoded). Never raises.
TSignInReply ParseSignInReply(const QString &aReply);

// The text shown when the request itself failed.
QString SignInConnectionErrorText(const QString &aError);

// One request to the sign-in service on a download thread. OnDone runs on the main thread
// once: with the reply text, or failed with an error text (no answer within the time-out,
// a network error, an answer larger than any reply). Freeing the request stops it.
class TSignInRequest : public QObject
{
public:
    explicit TSignInRequest(int aTimeoutMs = 30000);
    ~TSignInRequest() override;
    void Start(const QString &aUrl);
    bool Running() const { return FRunning; }
    bool Failed() const { return FFailed; }
    const QString &Error() const { return FError; }
    const QString &Content() const { return FContent; }
    TEvent<TSignInRequest *> OnDone;

private:
    void ThreadEnded(class TThread *aThread);
    void TimedOut();
    void Finish();
    int FTimeoutMs;
    std::unique_ptr<TWinHTTPThread> FThread;
    std::unique_ptr<class TSignInReplyStream> FStream;
    std::unique_ptr<QTimer> FTimer;
    bool FRunning = false;
    bool FFailed = false;
    QString FError;
    QString FContent;
    TLifetime FLifetime;
};

// The settings window's password check: asks the sign-in service whether aPassword is the
// active account's password; on success the account is saved again with the server key of
// the reply. OnDone(ok, error text) runs on the main thread once. Free it to abandon it.
class TPasswordCheck
{
public:
    TPasswordCheck(TRegContainer *aRegContainer, int aTimeoutMs = 30000);
    ~TPasswordCheck();
    // False (with aError) when it cannot start: no active account.
    bool Start(const QString &aPassword, bool aSave, const QString &aCommunityCode, QString &aError);
    TEvent<bool, const QString &> OnDone;
    QString IniFile;
    TSecretStore *Secrets = nullptr;

private:
    void RequestDone(TSignInRequest *aRequest);
    TRegContainer *FRegContainer;
    QString FLogin;
    bool FSave = false;
    std::unique_ptr<TSignInRequest> FRequest;
    TLifetime FLifetime;
};

// The settings window's password check: starts a TPasswordCheck that reports to aOnDone (ok,
// error text) once; the caller keeps it until then (freeing it abandons the check).
// nullptr with aError when it cannot start ("Не задан пользователь" without an account).
std::unique_ptr<TPasswordCheck> CheckPasswordOnServer(TRegContainer *aRegContainer, const QString &aPassword, bool aSave,
                                                      const QString &aCommunityCode, const TEvent<bool, const QString &> &aOnDone,
                                                      QString &aError);
