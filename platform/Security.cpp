/*
 * Looks accounts up with the reentrant passwd calls, each writing into a buffer local to the
 * function.
 */
#include "platform/Security.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

bool IsValidSid(const TSid *aSid)
{
    return aSid && aSid->Revision == 1 && aSid->SubAuthority.size() <= 15;
}

std::unique_ptr<TSid> LookupAccountName(const QString &aAccountName)
{
    if (aAccountName.isEmpty())
        return nullptr;
    const QByteArray name = aAccountName.toLocal8Bit();
    std::vector<char> buf(16384);
    passwd pw{};
    passwd *found = nullptr;
    // An unknown name can return 0 with found null, hence both tests; an entry too long for buf
    // also gives nullptr.
    if (getpwnam_r(name.constData(), &pw, buf.data(), buf.size(), &found) != 0 || !found)
        return nullptr;
    auto sid = std::make_unique<TSid>();
    // The last of six big-endian bytes: uid 1000 becomes S-1-22-1-1000.
    sid->IdentifierAuthority[5] = 22;
    sid->SubAuthority = {1, static_cast<Cardinal>(found->pw_uid)};
    return sid;
}

QString GetUserName()
{
    std::vector<char> buf(16384);
    passwd pw{};
    passwd *found = nullptr;
    // Goes by the effective uid, so a set-uid run yields the file owner's name.
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_name)
        return QString();
    return QString::fromLocal8Bit(found->pw_name);
}
