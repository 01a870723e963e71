#include "ZUD/MainWindows/Data/DarvoStates.h"

#include <iterator>

namespace {

// static: constant
const TDarvoMainStateInfo DarvoMainStateTable[] = {
    {u"", "", false, delkUnchanged, bsskNone},
    {u"Начало", "SVG_MAIN_BTN_HOME", true, delkContacts, bsskMessages},
    {u"Контакты", "SVG_MAIN_BTN_CONTACT", true, delkContacts, bsskMessages},
    {u"Переписки", "SVG_MAIN_BTN_MESSAGES", true, delkLastDialogs, bsskMessages},
    {u"Каналы", "SVG_MAIN_BTN_FORUMS", true, delkLastChannels, bsskLines},
    {u"Задачи", "SVG_MAIN_BTN_TASKS", false, delkUnchanged, bsskNone},
    {u"Сервисы", "SVG_MAIN_BTN_APPS", true, delkLastApps, bsskBrowserApp},
    {u"Пометки", "SVG_TAB_MARKS", true, delkLastMarks, bsskMarks},
};

// static: constant
const char *const DarvoSubStateNames[] = {
    "bsskNone", "bsskMessages", "bsskLines", "bsskMarks", "bsskInfo", "bsskTasks",
    "bsskBrowserApp", "bsskBrowserEditInfo", "bsskBrowserAddNoticeNews", "bsskBrowserCustomUrl",
    "bsskWebDav", "bsskGlobalCat", "bsskGlobalSearch", "bsskGlobalAddLines", "bsskGlobalAddApps",
    "bsskGlobalSettings", "bsskUCBNotifications",
};

} // namespace

const TDarvoMainStateInfo &DarvoMainStateInfo(TDarvoMainStateKind aKind)
{
    const auto i = static_cast<size_t>(aKind);
    return i < std::size(DarvoMainStateTable) ? DarvoMainStateTable[i] : DarvoMainStateTable[0];
}

QString DarvoMainStateCaption(TDarvoMainStateKind aKind)
{
    return QString::fromUtf16(DarvoMainStateInfo(aKind).Caption);
}

TDarvoSubStateKind DarvoDefaultSubState(TDarvoMainStateKind aMainState, TDarvoSubStateKind aCurrent)
{
    const TDarvoSubStateKind k = DarvoMainStateInfo(aMainState).FirstSubState;
    return k == bsskNone ? aCurrent : k;
}

bool DarvoSelectionPicksSubState(const TDarvoSelectionFacts &aFacts)
{
    if (aFacts.SelectionsSinceMainStateChange < 1 || aFacts.SubState == bsskNone)
        return true;
    if (aFacts.SubState >= bsskBrowserEditInfo && aFacts.SubState <= bsskGlobalAddApps)
        return true;
    return aFacts.SubState != bsskMessages &&
           (aFacts.MainState == bmskContacts || aFacts.MainState == bmskLastMsgs) && aFacts.HasElement &&
           aFacts.ElementHasUnreadMessages;
}

bool DarvoSameSubStateReloads(TDarvoSubStateKind aKind)
{
    return aKind >= bsskGlobalCat && aKind <= bsskGlobalAddApps;
}

QString DarvoSubStateName(TDarvoSubStateKind aKind)
{
    const auto i = static_cast<size_t>(aKind);
    return i < std::size(DarvoSubStateNames) ? QString::fromLatin1(DarvoSubStateNames[i]) : QStringLiteral("bssk%1").arg(i);
}
