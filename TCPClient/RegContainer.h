#pragma once
// The signed-in account: the account record (id, login, password and its hash, rights
// text, stored key text, the account's element in the users catalogue), the container
// that owns the active account, ties it to the catalogue model and tells the program when
// the account or its password changes, the password hash, and a stable per-user key of
// the local user running the program.
//
// The catalogue lives in a layer above this one: the container holds the catalogue client
// as an opaque pointer and reaches it only through the hooks the catalogue fills at
// start-up.
//
// Main thread only; change handlers run synchronously inside SetActiveTrader.
#include "platform/Events.h"
#include "platform/Security.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TBaseCatalogClient;
class TBaseElement;
class TRegContainer;

inline constexpr Integer kNoAccountID = 10000;

// The text the program keeps for a password: "{$:" + base64 of the MD5 digest of its bytes
// (27 characters). Empty when the digest cannot be made: a password is never kept in any
// readable form.
QByteArray HashPassword(const QByteArray &aPassword);
// Whether a kept text is the hash of the password; false for anything but the hash form.
bool CheckPasswordHash(const QByteArray &aStored, const QByteArray &aPassword);
// A text in the single-byte code page passwords and key texts are kept in (Windows-1251).
QByteArray ToSystemCodePage(const QString &aText);

class TTrader
{
public:
    explicit TTrader(TRegContainer *aOwner = nullptr);
    // aPwd "auto" (the remembered account signed in without asking) or empty keeps no hash.
    static std::unique_ptr<TTrader> Create_(Integer aKYTID, const QString &aLogin, const QString &aPwd, const QByteArray &aS_);

    // A kept password value read back: the hash, or with aOldFormat the password itself as
    // older versions kept it, which is turned into the hash here and never kept as it came.
    void SetStoredPwd(const QByteArray &aStored, bool aOldFormat);
    bool CheckPasswd(const QString &aPasswd);
    bool IsPwdSaved();

    Integer KYT_ID() const { return FKYT_ID; }
    const QString &Login() const { return FLogin; }
    const QString &RightStr() const { return FRightStr; }
    void SetRightStr(const QString &aValue) { FRightStr = aValue; }
    TRegContainer *Owner() const { return FOwner; }
    const QByteArray &HskPwd() const { return FHskPWD; }
    const QByteArray &Pwd() const { return FPasswd; }
    const QByteArray &S() const { return FS; }
    bool SavePwd() const { return FSavePwd; }
    void SetSavePwd(bool aValue) { FSavePwd = aValue; }
    TBaseElement *Element() const { return FElement; }
    void SetElement(TBaseElement *aValue) { FElement = aValue; }

    // OldFormat: the kept value was the password itself; OldPwd: such a value was accepted.
    bool OldPwd = false;
    bool OldFormat = false;

private:
    Integer FKYT_ID = 0;
    QString FLogin;
    QString FRightStr;
    TRegContainer *FOwner = nullptr;
    QByteArray FHskPWD;
    QByteArray FPasswd;
    QByteArray FS;
    bool FSavePwd = false;
    TBaseElement *FElement = nullptr;
};

// Sender: the account.
using TTraderNotifyEvent = TEvent<TTrader *>;

class TRegContainer
{
public:

    TRegContainer(TBaseCatalogClient *aCatalogClient, const QString &aPath);
    virtual ~TRegContainer();
    TRegContainer(const TRegContainer &) = delete;
    TRegContainer &operator=(const TRegContainer &) = delete;

    // Makes aTrader (nil: no account) the active account and takes it over, unless it is the
    // active one already.
    virtual void SetActiveTrader(TTrader *aTrader, bool ASavePwd);
    // aKey names the subscriber for UnRegisterUserChangeEvent.
    void RegisterUserChangeEvent(const void *aKey, TTraderNotifyEvent aEvent, bool aExcecuteNow);
    void UnRegisterUserChangeEvent(const void *aKey);
    // The rights text holds AppKey as a whole item.
    bool GetIsAppPermited(const QString &AppKey) const;

    // The receiver interface; nothing to receive here.
    void BeginUpdate() {}
    void EndUpdate(Integer) {}
    void ProcessMsg(Cardinal, Cardinal, Cardinal, Cardinal, const void *, Integer, QStringList *) {}
    Integer GetMaxInfoStr(Integer, QString &) { return 0; }
    bool EofAnswers() { return true; }
    bool ProcessOneAnswer(Integer &, Integer) { return false; }

    TTrader *ActiveTrader() const { return FActiveTrader.get(); }
    Integer ActiveTraderID() const { return FActiveTrader ? FActiveTrader->KYT_ID() : kNoAccountID; }
    bool ActiveTraderChanging() const { return FActiveTraderChanging; }
    bool ActiveTraderSeted() const { return FActiveTraderSeted; }
    void SetActiveTraderSeted(bool aValue) { FActiveTraderSeted = aValue; }
    TBaseCatalogClient *CatalogClient() const { return FCatalogClient; }
    Cardinal LoadLastHistoryTime() const { return FLoadLastHistoryTime; }

    TTraderNotifyEvent OnActiveTraderChanged;
    TTraderNotifyEvent OnActiveTraderPwdChanged;

private:
    struct TEventObj
    {
        const void *Key;
        TTraderNotifyEvent FEvent;
    };

    std::vector<TEventObj> FChangeEventList;
    std::unique_ptr<TTrader> FActiveTrader;
    bool FActiveTraderChanging = false;
    bool FActiveTraderSeted = false;
    TBaseCatalogClient *FCatalogClient;
    Cardinal FLoadLastHistoryTime = 0;
};

// ---------------------------------------------------------------- the local user's key

std::unique_ptr<TSid> GetSIDByAccountName(const QString &aAccountName);
// "S-1-5-18" form; empty for an invalid SID.
QString SidToText(const TSid *aSid);
// The key of the local user running the program (login name looked up to its uid, as
// "S-1-22-1-<uid>"); empty when any step fails.
QByteArray GetWindowsUserSID();
