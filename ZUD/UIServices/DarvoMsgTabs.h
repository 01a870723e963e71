#pragma once
// The strip of conversation tabs: one tab per catalogue element (a person or a channel),
// captioned with its name; a tab holding unread messages blinks by highlighting in phase
// with every other blinking window. And the short tab histories per kind of conversation:
// the elements last made active and those whose tabs were open when the tabbed window last
// closed. Main thread only.
#include "ZUD/UIServices/WTTabs.h"

#include <memory>
#include <vector>

class TBaseCatalogClient;
class TBaseElement;
class TIniFileEx;
class TSyncWndBlink;

enum TMsgBlinkType { mbtUnreadMsg = 1, mbtAlarm = 2 };
using TMsgBlinkTypes = unsigned;

class TDarvoMsgTabs;

class TDarvoMsgTab : public TWTCustomTab
{
public:
    // aInitObj is the conversation partner (a TBaseElement), or null.
    TDarvoMsgTab(TWTCustomTabs *aOwner, Integer aImageIndex, void *aInitObj);

    TBaseElement *Element() const { return FElement; }
    bool MultiSend = false;
    // These replace the base tab's blink state: the base strip's blink counts see nothing
    // on element tabs.
    TMsgBlinkTypes BlinkTypes() const { return FBlinkTypes; }
    void SetBlinkTypes(TMsgBlinkTypes aValue);
    Integer CountUnreadMessages() const { return FCountUnreadMessages; }
    void SetCountUnreadMessages(Integer aValue);
    bool ShowBlinkIndex() const { return FShowBlinkIndex; }
    void SetShowBlinkIndex(bool aValue);
    // The presence (or typing) image; shown unless the alarm image is showing.
    Integer StatusImageIndex() const { return FStatusImageIndex; }
    void SetStatusImageIndex(Integer aValue);
    // The caption follows the element's display name.
    void DoElementInfoChanged();

private:
    TBaseElement *FElement = nullptr;
    TMsgBlinkTypes FBlinkTypes = 0;
    Integer FStatusImageIndex = -1;
    bool FShowBlinkIndex = false;
    Integer FCountUnreadMessages = 0;
};

class TDarvoMsgTabs : public TWTKYTBaseTabs
{
public:
    explicit TDarvoMsgTabs(TComponent *aOwner = nullptr);
    ~TDarvoMsgTabs() override;

    // The element's tab: the existing one, or a new one (null for null).
    TDarvoMsgTab *AddDarvoTab(TBaseElement *aElement);
    TDarvoMsgTab *GetTabByElement(TBaseElement *aElement) const;
    TDarvoMsgTab *ElementTab(Integer aIndex) const;
    TDarvoMsgTab *ActiveTab() const;
    // The element of every tab, each once, in tab order.
    std::vector<TBaseElement *> getElList() const;
    void UpdateUsersInfo();
    // Some tab with an element blinks.
    bool BlinkWanted() const override;
    // The form icon shows the alarm while the on phase shows a due tab.
    bool IconAlarm() const { return FIconAlarm; }

    void WndProc(TMessage &aMessage) override;

private:
    bool FIconAlarm = false;
};

// The most recently active elements (most recent first, at most eleven) and the elements
// whose tabs were open when the tabbed window last closed. Kept in the settings file as
// element references ("2:1002,2:1003") under the tag followed by "Active" and "Opened".
class TStoreTabHisotyCnt
{
public:
    static constexpr size_t kMaxActive = 11;

    explicit TStoreTabHisotyCnt(const QString &aIniTag = QStringLiteral("anyTabsHistory"),
                                const QString &aIniSection = QStringLiteral("Favorite"));
    const QString &IniSection() const { return FIniSection; }
    const QString &IniTag() const { return FIniTag; }
    // Both lists from the file; an element the catalogue does not know yet is made as a
    // placeholder, so a conversation closed with its tab comes back with it.
    void loadFromINI(TIniFileEx &aIniFile, TBaseCatalogClient &aClient);
    void saveToINI(TIniFileEx &aIniFile) const;
    // The references of the elements, joined by ",".
    static QString ElementsText(const std::vector<TBaseElement *> &aList);

    TBaseElement *LastActiveElement() const;
    void SetLastActiveElement(TBaseElement *aValue);
    void setLastOpenedTabs(const std::vector<TBaseElement *> &aElList);
    const std::vector<TBaseElement *> &ActiveOrderedList() const { return FActiveOrderedList; }
    const std::vector<TBaseElement *> &OpenedOrderedList() const { return FOpenedOrderedList; }

private:
    QString FIniSection;
    QString FIniTag;
    std::vector<TBaseElement *> FActiveOrderedList;
    std::vector<TBaseElement *> FOpenedOrderedList;
};

// The program's two stores: conversations with people ("messages") and channels
// ("forums"), made on first use in the window services' set and read then from the signed-in
// member's settings file (the demo account starts empty). Null without a set.
TStoreTabHisotyCnt *GetMessagesTabHistory();
TStoreTabHisotyCnt *GetForumsTabHistory();
// Writes both stores made so far to the settings file.
void StoreTabHistories();
