#pragma once
// How the program asks a new start of itself to mail the log to support: the address from
// the server's settings ("KYT_SERVERS", "supp_email") when it is a plain e-mail address, the
// maker's own otherwise, handed over as one argument of an argument list (no shell).
#include <QString>
#include <QStringList>

class TBaseCatalogClient;

// The maker's support address, used when the server names none or names no plain address.
inline constexpr char kDefaultSupportMail[] = "support@ombrelia.ru";

// A plain address: local part and domain of letters, digits and ".", "_", "%", "+", "-",
// one "@", a dotted domain; no quotes, blanks or control characters, no leading "-".
bool IsPlainSupportAddress(const QString &aAddress);
// The address the server's settings give, or the default.
QString SupportMailAddress(TBaseCatalogClient *aClient);
// The new start's arguments: "-SUPPORTMAIL" and "-EMAIL=" with the address.
QStringList SupportMailerArguments(const QString &aAddress);
