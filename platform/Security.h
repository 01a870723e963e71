#pragma once
// Security identifiers of local users. Linux has no SIDs; a local account is given the
// identifier that Samba's "Unix User" authority uses for it, S-1-22-1-<uid>, so one login
// on one machine always yields the same identifier and two logins never share one.
#include "platform/WinTypes.h"

#include <QString>

#include <array>
#include <memory>
#include <vector>

struct TSid
{
    Byte Revision = 1;
    std::array<Byte, 6> IdentifierAuthority{};
    std::vector<Cardinal> SubAuthority;
};

// Revision 1 and at most 15 sub-authorities, as a valid SID has.
bool IsValidSid(const TSid *aSid);
// The identifier of a local account name; nil when there is no such account.
std::unique_ptr<TSid> LookupAccountName(const QString &aAccountName);
// The login name of the user running the program; empty when it cannot be had.
QString GetUserName();
