#include "ZUD/Shell/Data/SupportMailer.h"

#include "ZUD/Catalog/UnitCatalogSettings.h"

#include <QRegularExpression>

bool IsPlainSupportAddress(const QString &aAddress)
{
    // Anchored at both ends: "$" alone would let a final line feed through.
    static const QRegularExpression kPlain(QRegularExpression::anchoredPattern( // static: constant
        QStringLiteral("[A-Za-z0-9._%+][A-Za-z0-9._%+-]*@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+")));
    return aAddress.size() <= 254 && kPlain.match(aAddress).hasMatch();
}

QString SupportMailAddress(TBaseCatalogClient *aClient)
{
    const QString fallback = QString::fromLatin1(kDefaultSupportMail);
    if (!aClient)
        return fallback;
    const QString address =
        GetSettingsTagValue(aClient, QStringLiteral("KYT_SERVERS"), QStringLiteral("supp_email"), fallback).trimmed();
    return IsPlainSupportAddress(address) ? address : fallback;
}

QStringList SupportMailerArguments(const QString &aAddress)
{
    return {QStringLiteral("-SUPPORTMAIL"), QStringLiteral("-EMAIL=") + aAddress};
}
