#include "ZUD/MainWindows/Data/DarvoNaviData.h"

#include "ZUD/Catalog/BaseContactList.h"

bool TDarvoNaviData::IsElementOutsideContacts(TBaseElement *aElement) const
{
    TBaseElement *me = SignedInUser();
    if (!aElement || !me || aElement == me)
        return false;
    TBaseUser *user = GetContactUserOfElement(aElement);
    return !user || user->GetUserState() != usExist;
}
