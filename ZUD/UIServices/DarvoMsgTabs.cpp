/*
 * Keeps conversation tabs in step with their elements and with the shared blink signal, and keeps
 * the tab histories that outlive the window. A tab holds its blink reasons as bits; a change to
 * them sets its look at once and makes the strip revise its blink subscription, after which each
 * WM_SYNCBLINK switches the look on or off while the bits stay. The histories are lists of element
 * pointers, created on first request in the current TUIServicesSet and turned into text references
 * only for the settings file. StoreTabHistories must be called to save them, since changing a list
 * writes nothing.
 */
#include "ZUD/UIServices/DarvoMsgTabs.h"

#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/SyncBlinker.h"
#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "TCPClient/ClientContainer.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/UIServices/UIServicesSet.h"

#include <QFileInfo>

#include <algorithm>

// ---- TDarvoMsgTab

TDarvoMsgTab::TDarvoMsgTab(TWTCustomTabs *aOwner, Integer aImageIndex, void *aInitObj)
    : TWTCustomTab(aOwner, aImageIndex, aInitObj), FElement(static_cast<TBaseElement *>(aInitObj)),
      FStatusImageIndex(aImageIndex)
{
}

// The bits combine: unread (1) with alarm (2) gives 3, and each drives its own display, the
// highlight or the alarm image. The new value is stored before the strip is told, because
// BlinkWanted reads it from the tabs.
void TDarvoMsgTab::SetBlinkTypes(TMsgBlinkTypes aValue)
{
    if (aValue == FBlinkTypes)
        return;
    FBlinkTypes = aValue;
    SetHighLite((aValue & mbtUnreadMsg) != 0);
    SetShowBlinkIndex((aValue & mbtAlarm) != 0);
    if (auto *owner = dynamic_cast<TDarvoMsgTabs *>(Owner()))
        owner->UpdateBlinkSubscription();
}

void TDarvoMsgTab::SetCountUnreadMessages(Integer aValue)
{
    if (aValue == FCountUnreadMessages)
        return;
    FCountUnreadMessages = aValue;
    // Only the unread bit changes, so a tab with both reasons goes from 3 to 2 when its count
    // drops to 0 and the alarm goes on. A count rising from 5 to 6 leaves the bits alone, and
    // SetBlinkTypes returns early.
    SetBlinkTypes(aValue > 0 ? (FBlinkTypes | mbtUnreadMsg) : (FBlinkTypes & ~unsigned(mbtUnreadMsg)));
}

void TDarvoMsgTab::SetShowBlinkIndex(bool aValue)
{
    if (aValue == FShowBlinkIndex)
        return;
    FShowBlinkIndex = aValue;
    auto *owner = dynamic_cast<TDarvoMsgTabs *>(Owner());
    // The alarm image comes from the strip; a tab whose owner is not a TDarvoMsgTabs keeps showing
    // its status image.
    SetImageIndex(aValue && owner ? owner->AlarmImageIndex() : FStatusImageIndex);
}

void TDarvoMsgTab::SetStatusImageIndex(Integer aValue)
{
    if (aValue == FStatusImageIndex)
        return;
    FStatusImageIndex = aValue;
    // While the alarm shows, the status image is only remembered.
    if (!FShowBlinkIndex)
        SetImageIndex(aValue);
}

void TDarvoMsgTab::DoElementInfoChanged()
{
    if (!FElement)
        return;
    // A user element shows its view name; other elements use their extended name of type 1.
    SetCaption(dynamic_cast<TUserElement *>(FElement) ? FElement->ShownViewName() : FElement->GetExViewNameByType(1));
}

// ---- TDarvoMsgTabs

TDarvoMsgTabs::TDarvoMsgTabs(TComponent *aOwner) : TWTKYTBaseTabs(aOwner)
{
    // ElementTab casts to TDarvoMsgTab, so the strip has to create its tabs in that class for the
    // element methods to find them.
    TabClass = [](TWTCustomTabs *aOwner, Integer aImageIndex, void *aInitObj) -> std::unique_ptr<TWTCustomTab> {
        return std::make_unique<TDarvoMsgTab>(aOwner, aImageIndex, aInitObj);
    };
}

TDarvoMsgTabs::~TDarvoMsgTabs() = default;

TDarvoMsgTab *TDarvoMsgTabs::ElementTab(Integer aIndex) const
{
    return dynamic_cast<TDarvoMsgTab *>(GetTabByIndex(aIndex));
}

TDarvoMsgTab *TDarvoMsgTabs::GetTabByElement(TBaseElement *aElement) const
{
    // A null element would match a tab that has none, which is why AddDarvoTab turns null away
    // before it searches.
    for (Integer i = 0; i < Count(); ++i)
        if (TDarvoMsgTab *t = ElementTab(i); t && t->Element() == aElement)
            return t;
    return nullptr;
}

TDarvoMsgTab *TDarvoMsgTabs::AddDarvoTab(TBaseElement *aElement)
{
    if (!aElement)
        return nullptr;
    if (TDarvoMsgTab *t = GetTabByElement(aElement))
        return t;
    // The element travels as void* and the tab's constructor casts it back to TBaseElement*, so it
    // must be passed as exactly that type and not as a pointer to a derived class.
    const Integer index = AddTab(aElement->ShownViewName(), -1, aElement);
    return ElementTab(index);
}

TDarvoMsgTab *TDarvoMsgTabs::ActiveTab() const
{
    return ElementTab(FocusedItemIndex());
}

std::vector<TBaseElement *> TDarvoMsgTabs::getElList() const
{
    std::vector<TBaseElement *> list;
    // Tabs without an element are passed over, and the search in the list so far keeps the first
    // place of an element that has several tabs.
    for (Integer i = 0; i < Count(); ++i)
        if (TDarvoMsgTab *t = ElementTab(i); t && t->Element() &&
                                             std::find(list.begin(), list.end(), t->Element()) == list.end())
            list.push_back(t->Element());
    return list;
}

void TDarvoMsgTabs::UpdateUsersInfo()
{
    BeginUpdate();
    for (Integer i = 0; i < Count(); ++i)
        if (TDarvoMsgTab *t = ElementTab(i))
            t->DoElementInfoChanged();
    EndUpdate();
}

bool TDarvoMsgTabs::BlinkWanted() const
{
    // One tab with any blink bit is enough. Tabs without an element do not count, even if bits are
    // set on them.
    for (Integer i = 0; i < Count(); ++i)
        if (TDarvoMsgTab *t = ElementTab(i); t && t->Element() && t->BlinkTypes() != 0)
            return true;
    return false;
}

void TDarvoMsgTabs::WndProc(TMessage &aMessage)
{
    try {
        if (aMessage.Msg == WM_SYNCBLINK) {
            // LParam 1 is the on phase; any other value switches the highlight and the alarm image
            // off until the next signal.
            const bool on = aMessage.LParam == 1;
            bool alarm = false;
            for (Integer i = 0; i < Count(); ++i) {
                TDarvoMsgTab *t = ElementTab(i);
                if (!t)
                    continue;
                // The display is set directly and not through SetBlinkTypes, so the reason for
                // blinking survives the off phase.
                if (t->BlinkTypes() & mbtUnreadMsg)
                    t->SetHighLite(on);
                if (t->BlinkTypes() & mbtAlarm) {
                    t->SetShowBlinkIndex(on);
                    alarm = true;
                }
            }
            // Worked out afresh at each signal, so the icon's alarm ends with the off phase or
            // once no tab has the alarm bit.
            FIconAlarm = on && alarm;
            UpdateBlinkSubscription();
        }
    } catch (...) {
        // The exception ends here so that the base class still gets the message below.
        LogException(QStringLiteral("TWTMsgTabs.WndProc ") + MessageToLogText(aMessage), std::current_exception());
    }
    TWTKYTBaseTabs::WndProc(aMessage);
}

// ---- TStoreTabHisotyCnt

TStoreTabHisotyCnt::TStoreTabHisotyCnt(const QString &aIniTag, const QString &aIniSection)
    : FIniSection(aIniSection), FIniTag(aIniTag)
{
}

QString TStoreTabHisotyCnt::ElementsText(const std::vector<TBaseElement *> &aList)
{
    QStringList refs;
    // Null entries are skipped, and an empty list gives an empty text, which loadFromINI reads
    // back as no elements.
    for (TBaseElement *e : aList)
        if (e)
            refs.append(QStringLiteral("%1:%2").arg(e->CatID()).arg(e->ElID()));
    return refs.join(QLatin1Char(','));
}

void TStoreTabHisotyCnt::loadFromINI(TIniFileEx &aIniFile, TBaseCatalogClient &aClient)
{
    // Cleared first, so loading replaces the lists and does not add to them.
    FActiveOrderedList.clear();
    FOpenedOrderedList.clear();
    const auto read = [&](const QString &aKey, std::vector<TBaseElement *> &aList) {
        // The key is the tag plus the list's name, for instance "messagesActive". A repeated
        // reference is dropped and the first one keeps its place, so the stored order stays the
        // order of use.
        const QString text = aIniFile.RestoreStrSetting(FIniTag + aKey, QString(), FIniSection);
        for (const QString &ref : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (TBaseElement *e = aClient.ExtractElementFromStr(ref.trimmed(), true);
                e && std::find(aList.begin(), aList.end(), e) == aList.end())
                aList.push_back(e);
    };
    read(QStringLiteral("Active"), FActiveOrderedList);
    // The file may hold more than the limit; the entries cut are the least recent. The opened list
    // has no such limit.
    if (FActiveOrderedList.size() > kMaxActive)
        FActiveOrderedList.resize(kMaxActive);
    read(QStringLiteral("Opened"), FOpenedOrderedList);
}

void TStoreTabHisotyCnt::saveToINI(TIniFileEx &aIniFile) const
{
    aIniFile.StoreStrSetting(FIniTag + QStringLiteral("Active"), ElementsText(FActiveOrderedList), FIniSection);
    aIniFile.StoreStrSetting(FIniTag + QStringLiteral("Opened"), ElementsText(FOpenedOrderedList), FIniSection);
}

namespace {

// The pointer to member picks which of the set's stores to fill, so both kinds of conversation
// share the same steps.
TStoreTabHisotyCnt *EnsureTabHistory(std::unique_ptr<TStoreTabHisotyCnt> TUIServicesSet::*aMember, const QString &aTag)
{
    TUIServicesSet *set = TUIServicesSet::Current();
    if (!set)
        return nullptr;
    std::unique_ptr<TStoreTabHisotyCnt> &store = set->*aMember;
    if (store)
        return store.get();
    // The store is in place before the file is read, so a failed read is logged and leaves a
    // usable store. It is also not read again: a store first requested while the user ID is still
    // 0 stays empty until the set gets a new one.
    store = std::make_unique<TStoreTabHisotyCnt>(aTag);
    try {
        TCatalogUsers *users = UsersCatalog();
        TBaseCatalogClient *client = users ? users->CatalogClient() : nullptr;
        const Integer user = client ? client->CurrentUserID() : 0;
        if (client && user != 0 && static_cast<Cardinal>(user) != KYT_DEFAULT_USER_ID &&
            QFileInfo::exists(ProfileIniFileName())) {
            TIniFileEx *ini = AcquireIniFileEx();
            try {
                store->loadFromINI(*ini, *client);
            } catch (...) {
                // Gives the settings file back on failure too, then passes the exception to the
                // outer handler, which logs it.
                ReleaseIniFileEx();
                throw;
            }
            ReleaseIniFileEx();
        }
    } catch (...) {
        LogException(QStringLiteral("TStoreTabHisotyCnt.Create ") + aTag, std::current_exception());
    }
    return store.get();
}

} // namespace

TStoreTabHisotyCnt *GetMessagesTabHistory()
{
    return EnsureTabHistory(&TUIServicesSet::MessagesTabHistory, QStringLiteral("messages"));
}

TStoreTabHisotyCnt *GetForumsTabHistory()
{
    return EnsureTabHistory(&TUIServicesSet::ForumsTabHistory, QStringLiteral("forums"));
}

void StoreTabHistories()
{
    TUIServicesSet *set = TUIServicesSet::Current();
    // Looks at the members directly, because the getters would create a store just to save it.
    // With neither store made, the settings file is not acquired at all.
    if (!set || (!set->MessagesTabHistory && !set->ForumsTabHistory))
        return;
    try {
        TIniFileEx *ini = AcquireIniFileEx();
        try {
            if (set->MessagesTabHistory)
                set->MessagesTabHistory->saveToINI(*ini);
            if (set->ForumsTabHistory)
                set->ForumsTabHistory->saveToINI(*ini);
        } catch (...) {
            ReleaseIniFileEx();
            throw;
        }
        ReleaseIniFileEx();
    } catch (...) {
        LogException(QStringLiteral("StoreTabHistories"), std::current_exception());
    }
}

TBaseElement *TStoreTabHisotyCnt::LastActiveElement() const
{
    return FActiveOrderedList.empty() ? nullptr : FActiveOrderedList.front();
}

// Moves the element to the front: with A, B, C in the list, setting C gives C, A, B. Null is
// ignored, so the last active element stays known when nothing is active.
void TStoreTabHisotyCnt::SetLastActiveElement(TBaseElement *aValue)
{
    if (!aValue || LastActiveElement() == aValue)
        return;
    FActiveOrderedList.erase(std::remove(FActiveOrderedList.begin(), FActiveOrderedList.end(), aValue),
                             FActiveOrderedList.end());
    FActiveOrderedList.insert(FActiveOrderedList.begin(), aValue);
    // A new element in a full list makes twelve, and the least recent one is cut.
    if (FActiveOrderedList.size() > kMaxActive)
        FActiveOrderedList.resize(kMaxActive);
}

// Replaces the former list with these tabs in their order, each element once. Only memory changes
// here; the file follows with saveToINI.
void TStoreTabHisotyCnt::setLastOpenedTabs(const std::vector<TBaseElement *> &aElList)
{
    FOpenedOrderedList.clear();
    for (TBaseElement *e : aElList)
        if (std::find(FOpenedOrderedList.begin(), FOpenedOrderedList.end(), e) == FOpenedOrderedList.end())
            FOpenedOrderedList.push_back(e);
}
