/*
 * Holds the signed-in account with its password hash, switches accounts and tells the program
 * about it. SetActiveTrader takes the new record over, lets the catalogue tie it to an element
 * through the session's hooks, reports either a password change or a change of account, and
 * releases the old record last. Passwords are handled as Windows-1251 bytes: ToSystemCodePage
 * makes them, HashPassword digests them and CheckPasswd compares the digest with the kept one. The
 * functions at the end turn the local user's name into a SID text.
 */
#include "TCPClient/RegContainer.h"

#include "SDK/Log.h"
#include "SDK/TextEncoding.h"
#include "TCPClient/SessionServices.h"
#include "platform/CodePage1251.h"
#include "platform/Crypto.h"

namespace {

const QByteArray &HashPrefix()
{
    static const QByteArray s = QByteArrayLiteral("{$:");
    return s;
}

bool IsRightsItemChar(QChar aChar)
{
    return aChar.isLetterOrNumber() || aChar == QLatin1Char('_') || aChar == QLatin1Char('-') || aChar == QLatin1Char('.');
}

} // namespace

QByteArray ToSystemCodePage(const QString &aText)
{
    return WideToCP1251(aText);
}

// An exception from the digest or the encoding ends as an empty array, which CheckPasswd treats as
// having no hash.
QByteArray HashPassword(const QByteArray &aPassword)
{
    try {
        return HashPrefix() + Base64Encode(Md5(aPassword)).toLatin1();
    } catch (...) {
        return QByteArray();
    }
}

bool CheckPasswordHash(const QByteArray &aStored, const QByteArray &aPassword)
{
    try {
        if (aStored.size() < 3 || !aStored.startsWith(HashPrefix()))
            return false;
        // A failed digest is empty, while aStored holds at least the prefix here, so a failure
        // cannot pass for a match.
        return HashPassword(aPassword) == aStored;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------- TTrader

TTrader::TTrader(TRegContainer *aOwner) : FOwner(aOwner) {}

std::unique_ptr<TTrader> TTrader::Create_(Integer aKYTID, const QString &aLogin, const QString &aPwd, const QByteArray &aS_)
{
    auto t = std::make_unique<TTrader>();
    t->FKYT_ID = aKYTID;
    t->FLogin = aLogin;
    t->FPasswd = ToSystemCodePage(aPwd);
    t->FS = aS_;
    // Without a hash CheckPasswd refuses every password until SetStoredPwd supplies one.
    if (!aPwd.isEmpty() && aPwd != QStringLiteral("auto"))
        t->FHskPWD = HashPassword(t->FPasswd);
    return t;
}

void TTrader::SetStoredPwd(const QByteArray &aStored, bool aOldFormat)
{
    OldFormat = aOldFormat;
    // An old value is the password itself: only its hash stays in memory, so whatever is
    // written back from here is the hash.
    FHskPWD = aOldFormat && !aStored.isEmpty() ? HashPassword(aStored) : aStored;
}

bool TTrader::CheckPasswd(const QString &aPasswd)
{
    try {
        if (FHskPWD.isEmpty())
            return false;
        const QByteArray pwd = ToSystemCodePage(aPasswd);
        if (!CheckPasswordHash(FHskPWD, pwd))
            return false;
        // Reached only by an accepted password. A refused one leaves OldPwd and FPasswd as they
        // were.
        if (OldFormat)
            OldPwd = true;
        FPasswd = pwd;
        return true;
    } catch (...) {
        return false;
    }
}

// More than a getter: FPasswd goes to wide text, back to bytes and through the hash, so a password
// that does not fit FHskPWD counts as not saved. Success can set OldPwd, as in any CheckPasswd.
bool TTrader::IsPwdSaved()
{
    return FSavePwd && !FPasswd.isEmpty() && CheckPasswd(CP1251ToWide(FPasswd));
}

// ---------------------------------------------------------------- TRegContainer

TRegContainer::TRegContainer(TBaseCatalogClient *aCatalogClient, const QString &) : FCatalogClient(aCatalogClient) {}

TRegContainer::~TRegContainer()
{
    FChangeEventList.clear();
    try {
        FActiveTrader.reset();
    } catch (...) {
        LogException(QStringLiteral("TRegContainer.Destroy"), std::current_exception());
    }
}

void TRegContainer::RegisterUserChangeEvent(const void *aKey, TTraderNotifyEvent aEvent, bool aExcecuteNow)
{
    FChangeEventList.push_back({aKey, aEvent});
    // Called at once only if an account, even nil, has been set. During a change the call is left
    // out: a handler registered from OnActiveTraderChanged is already in the list copied after it,
    // and would be told twice.
    if (aExcecuteNow && !FActiveTraderChanging && FActiveTraderSeted && aEvent) {
        try {
            aEvent(FActiveTrader.get());
        } catch (...) {
            LogException(QStringLiteral("TRegContainer.RegisterUserChangeEvent"), std::current_exception());
        }
    }
}

// Removes the first entry with this key; a subscriber registered twice needs two calls.
void TRegContainer::UnRegisterUserChangeEvent(const void *aKey)
{
    for (auto it = FChangeEventList.begin(); it != FChangeEventList.end(); ++it)
        if (it->Key == aKey) {
            FChangeEventList.erase(it);
            return;
        }
}

bool TRegContainer::GetIsAppPermited(const QString &AppKey) const
{
    if (!FActiveTrader || AppKey.isEmpty())
        return false;
    // Whole items only: the key "MAIL" must not be granted by a right "MAIL_ADMIN".
    const QString &rights = FActiveTrader->RightStr();
    // Each match is tested at both ends, and a failed one moves the search on by one character.
    // With the key "MAIL" and the rights "MAIL_ADMIN,MAIL" the match at 0 fails on the "_" behind
    // it; the one at 11 follows a comma and ends the text, so it is granted.
    qsizetype at = 0;
    while ((at = rights.indexOf(AppKey, at)) >= 0) {
        const qsizetype end = at + AppKey.size();
        const bool startsItem = at == 0 || !IsRightsItemChar(rights[at - 1]);
        const bool endsItem = end == rights.size() || !IsRightsItemChar(rights[end]);
        if (startsItem && endsItem)
            return true;
        ++at;
    }
    return false;
}

void TRegContainer::SetActiveTrader(TTrader *aTrader, bool)
{
    // The catalogue's hooks, as the session's set holds them (none without a set).
    TSessionServices *session = TSessionServices::Current();
    auto *setUserChanging = session ? session->SetCatalogUserChanging : nullptr;
    auto *tieAccount = session ? session->TieAccountToCatalog : nullptr;
    struct TUserChangingScope
    {
        TBaseCatalogClient *Client;
        void (*Hook)(TBaseCatalogClient *, bool);
        TUserChangingScope(TBaseCatalogClient *aClient, void (*aHook)(TBaseCatalogClient *, bool)) : Client(aClient), Hook(aHook)
        {
            if (Client && Hook)
                Hook(Client, true);
        }
        ~TUserChangingScope()
        {
            if (Client && Hook)
                Hook(Client, false);
        }
    } changing(FCatalogClient, setUserChanging);

    // The account already active changes nothing, with one exception: the first nil must go
    // through, so that FActiveTraderSeted records that "no account" was decided. The hook gets its
    // true and false calls on this early return too.
    if (aTrader == FActiveTrader.get() && !(aTrader == nullptr && !FActiveTraderSeted))
        return;

    // Read before the move below, which empties FActiveTrader and would turn the id into
    // kNoAccountID.
    const Integer oldID = ActiveTraderID();
    // Kept until the end of the method, so that pointers to the old record held by handlers stay
    // valid while they are told of the new one.
    std::unique_ptr<TTrader> old = std::move(FActiveTrader);
    FActiveTrader.reset(aTrader);
    FActiveTraderSeted = true;

    TTrader *now = FActiveTrader.get();
    if (FCatalogClient && now && now->KYT_ID() > 0 && now->KYT_ID() != kNoAccountID && tieAccount) {
        try {
            QString report;
            TBaseElement *element = tieAccount(FCatalogClient, now->KYT_ID(), report);
            now->SetElement(element);
            Log(element ? QStringLiteral("SetActiveTrader: new trader element = ") + report
                        : QStringLiteral("SetActiveTrader: no new trader element"));
        } catch (...) {
            LogException(QStringLiteral("TRegContainer.SetActiveTrader"), std::current_exception());
        }
    }

    // A new record with the same id, say 25 after 25, is a password change: the registered
    // handlers are not called. The first nil also lands here, since both ids are kNoAccountID.
    if (ActiveTraderID() == oldID) {
        try {
            if (OnActiveTraderPwdChanged)
                OnActiveTraderPwdChanged(now);
        } catch (...) {
            LogException(QStringLiteral("TRegContainer.SetActiveTrader"), std::current_exception());
        }
    } else {
        struct TChangingScope
        {
            bool &Flag;
            explicit TChangingScope(bool &aFlag) : Flag(aFlag) { Flag = true; }
            ~TChangingScope() { Flag = false; }
        } scope(FActiveTraderChanging);
        try {
            if (OnActiveTraderChanged)
                OnActiveTraderChanged(now);
        } catch (...) {
            LogException(QStringLiteral("TRegContainer.SetActiveTrader"), std::current_exception());
        }
        // A handler may register or unregister others; the ones registered now are called.
        const std::vector<TEventObj> handlers = FChangeEventList;
        for (const TEventObj &h : handlers) {
            // Each handler has its own try, so one that throws does not keep the others from being
            // told.
            try {
                if (h.FEvent)
                    h.FEvent(now);
            } catch (...) {
                LogException(QStringLiteral("TRegContainer.SetActiveTrader"), std::current_exception());
            }
        }
    }
    try {
        old.reset();
    } catch (...) {
        LogException(QStringLiteral("TRegContainer.SetActiveTrader"), std::current_exception());
    }
}

// ---------------------------------------------------------------- the local user's key

std::unique_ptr<TSid> GetSIDByAccountName(const QString &aAccountName)
{
    return LookupAccountName(aAccountName);
}

QString SidToText(const TSid *aSid)
{
    if (!IsValidSid(aSid))
        return QString();
    // Only the last authority byte is written. Revision 1, authority 22 and the sub-authorities 1
    // and 1000 give "S-1-22-1-1000".
    QString s = QStringLiteral("S-") + QString::number(aSid->Revision) + QLatin1Char('-') + QString::number(aSid->IdentifierAuthority[5]);
    for (Cardinal sub : aSid->SubAuthority)
        s += QLatin1Char('-') + QString::number(sub);
    return s;
}

QByteArray GetWindowsUserSID()
{
    try {
        const QString name = GetUserName();
        if (name.isEmpty())
            return QByteArray();
        const std::unique_ptr<TSid> sid = GetSIDByAccountName(name);
        return sid ? SidToText(sid.get()).toLatin1() : QByteArray();
    } catch (...) {
        return QByteArray();
    }
}
