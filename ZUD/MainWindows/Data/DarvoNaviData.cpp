/*
 * Holds what the navigation data does beyond plain forwarding: logging an absent feature once per
 * holder, refusing a send with a ready error text, and judging from the signed-in user and the
 * contact entry whether a person is outside the contacts.
 */
#include "ZUD/MainWindows/Data/DarvoNaviData.h"

#include "SDK/Log.h"
#include "ZUD/Catalog/BaseContactList.h"

bool TDarvoNaviData::IsElementOutsideContacts(TBaseElement *aElement) const
{
    TBaseElement *me = SignedInUser();
    if (!aElement || !me || aElement == me)
        return false;
    TBaseUser *user = GetContactUserOfElement(aElement);
    return !user || user->GetUserState() != usExist;
}

void TDarvoNaviData::Missing(TFeatureKind aFeature, const char *aMethod) const
{
    // The order must follow TFeatureKind, whose value is the index.
    static constexpr const char *kNames[] = {"unread counts", "home page", "catalogue", "contact list", "messages",
                                             "feeds", "notices", "marks", "web interface", "shared folders"};
    const unsigned bit = 1u << aFeature;
    // fetch_or returns the earlier bits, so of two simultaneous calls only one logs; nfWeb (8)
    // uses bit 256.
    if (FReported.fetch_or(bit) & bit)
        return;
    Log(QStringLiteral("Navigation data: no provider of the %1; %2 and the feature's other answers are \"nothing there\"")
            .arg(QLatin1String(kNames[aFeature]), QLatin1String(aMethod)));
}

bool TDarvoNaviData::Refused(QString &aError)
{
    aError = QStringLiteral("Внутренняя ошибка программы 11");
    return false;
}
