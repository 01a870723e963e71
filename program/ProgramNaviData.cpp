#include "program/ProgramNaviData.h"

#include "TCPClient/OnlineClient.h"
#include "ZUD/Boards/Data/UnreadController.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Messages/Data/SendingController.h"

namespace {

constexpr Integer kNaviUsersCatalog = 2;

// Channels whose count in a dictionary of the read state is positive, read under its lock.
Integer NaviChannelsCounted(TThreadElementDict<Integer> &aDict)
{
    Integer n = 0;
    auto *d = aDict.LockList();
    for (const auto &entry : *d)
        if (entry.second > 0)
            ++n;
    aDict.UnlockList();
    return n;
}

} // namespace

Integer TProgramNavigationData::UnreadMessagesOf(TBaseElement *aElement) const
{
    TUnreadController *unread = GetUnreadController();
    return unread && aElement ? unread->getCountMessagesFor(aElement) : 0;
}

bool TProgramNavigationData::IsUser(TBaseElement *aElement) const
{
    if (!aElement)
        return false;
    Integer cat = 0, id = 0;
    aElement->get2ID(cat, id);
    return cat == kNaviUsersCatalog && id != 0;
}

Integer TProgramNavigationData::UsersWithUnreadMessages() const
{
    TUnreadController *unread = GetUnreadController();
    return unread ? unread->GetTotalUsersWithUnreadMessages() : 0;
}

TBaseElement *TProgramNavigationData::NewestUnreadUser() const
{
    TUnreadController *unread = GetUnreadController();
    return unread ? unread->getFirstElementMsgUser() : nullptr;
}

Integer TProgramNavigationData::ChannelsWithUnreadNotices() const
{
    TUnreadController *unread = GetUnreadController();
    return unread ? NaviChannelsCounted(unread->Notices()) : 0;
}

Integer TProgramNavigationData::ChannelsWithImportantNotices() const
{
    TUnreadController *unread = GetUnreadController();
    return unread ? NaviChannelsCounted(unread->NoticesImportant()) : 0;
}

TBaseElement *TProgramNavigationData::NewestImportantChannel() const
{
    TUnreadController *unread = GetUnreadController();
    return unread ? unread->getFirstNoticeElementWithImportant() : nullptr;
}

bool TProgramNavigationData::SendPrivateMessage(HWND aHandle, Integer aUserID, const QString &aText, QString &aError) const
{
    aError.clear();
    TSendingController *sending = GetSendingController();
    if (!sending) {
        aError = QStringLiteral("Внутренняя ошибка программы 11");
        return false;
    }
    return sending->SendMessage(aHandle, aUserID, aText, aError);
}

bool TProgramNavigationData::SendDeleteMessage(HWND aHandle, Integer aSerID, Integer aNumID, QString &aError) const
{
    aError.clear();
    TSendingController *sending = GetSendingController();
    if (!sending) {
        aError = QStringLiteral("Внутренняя ошибка программы 11");
        return false;
    }
    return sending->SendDeleteMessage(aHandle, static_cast<Cardinal>(aSerID), aError, static_cast<Cardinal>(aNumID));
}

Integer TProgramNavigationData::CurrentUserID() const
{
    TKYTForm *form = KYTForm();
    TBaseCatalogClient *client = form ? form->CatalogClient() : nullptr;
    return client ? client->CurrentUserID() : 0;
}

TBaseElement *TProgramNavigationData::CurrentUser() const
{
    TKYTForm *form = KYTForm();
    TBaseCatalogClient *client = form ? form->CatalogClient() : nullptr;
    return client && client->CurrentUserID() != 0 ? client->GetElementByID(client->CurrentUserID(), kNaviUsersCatalog)
                                                  : nullptr;
}

QString TProgramNavigationData::ErrorText(Integer aSender, Integer aCode) const
{
    return GetClientErrorText(aSender, aCode);
}

const TDarvoNaviData &ProgramNaviData()
{
    // It holds no state: every answer reads the services installed when asked.
    static const TProgramNavigationData data; // static: constant
    return data;
}
