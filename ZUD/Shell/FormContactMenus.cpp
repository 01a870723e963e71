// The contacts window's menus and its command line: the five popups, the clicks no named
// action serves (dispatched on the item's name, so that the copies of the status and open
// menus act like their sources), the delete question and the switches of a command line.
#include "ZUD/Shell/FormContact.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/HelpSystem.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Controls/WTSplitButton.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/Tree/ExVSTree.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Shell/ContactTree.h"
#include "ZUD/Shell/Data/ContactsCmdLine.h"
#include "ZUD/Shell/Data/ShellLinks.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/FindContacts.h"
#include "ZUD/Shell/FormBlackList.h"
#include "ZUD/Shell/FormGetFolder.h"
#include "ZUD/Shell/FormSetStyleForGroup.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/FeatureActions.h"
#include "ZUD/UIServices/KYTManager.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/UnitOnlineObj.h"
#include "platform/IniFile.h"
#include "platform/MainThread.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Menus.h"

#include <algorithm>
#include <initializer_list>

namespace {

// The items of the status menu: name, caption, the status they stand for (usWantAsk for the
// "offline everywhere" item, which shows the unknown person).
struct TContactsStatusItem {
    // Kept in step with two readers: UpdateStatusMenuImages compares the whole name, while
    // OnChangeStatus looks for a word inside it ("Online", "Away", "Dnd", "OffAll"). A renamed row
    // has to keep its word, or its click ends in the plain offline branch.
    const char *Name;
    const char16_t *Caption;
    // Chooses the row's picture and nothing else. The click never reads this field, so giving a
    // row another presence means changing the name test in OnChangeStatus as well.
    TUserStatus Status;
    // Set once when the menu is made. CopyMenuItems carries it over, so a row hidden here is
    // hidden in the copies under the main and bottom menus too.
    bool Visible;
};
// The order here is the order on screen, and the separator and the public note follow after the
// last row. Names have to stay unique, because the copies are named after them.
constexpr TContactsStatusItem kContactsStatusItems[] = {
    {"NGoOnline", u"В Сети", usOnline, true},     {"NGoOffline", u"Не в сети", usOffline, true},
    {"NGoAway", u"Отошел", usAway, true},         {"NGoNotA", u"Отошел надолго", usNA, false},
    {"NGoDnd", u"Не беспокоить", usDnd, true},    {"NGoOffAll", u"Не в сети везде", usWantAsk, true},
};

// One item of a menu as made: its name, caption ("-" a separator), the named action bound to
// it (none: the window's click), whether it shows at all, and how deep it sits (1: under the
// last item of depth 0).
enum TContactsItemKind : unsigned char { cikClick, cikAction, cikHidden, cikSubmenu };
// The four menu tables use this row type and FillContactsMenu turns each row into an item once,
// when the window is made. What changes later (visibility, ticks, submenu contents) belongs to the
// popup handlers, not to the tables.
struct TContactsMenuItem {
    // Must be unique across all five menus, since FindMenuItem returns the first match it meets.
    // The popup handlers use what it returns without testing for nullptr, so a row renamed or
    // removed here needs its look-ups changed at the same time.
    const char *Name;
    // Left empty on rows whose text comes from their named action. PopupMenuDarvoPopup hides an
    // action's row that still has a blank caption once the action has been refreshed.
    const char16_t *Caption;
    // A name here wins over Kind as far as the click goes: the row is linked to the action and
    // gets no OnClick of the window, even when Kind is cikClick or cikHidden.
    const char *Action;
    // FillContactsMenu tests just two of the values: cikClick attaches the window's handler and
    // cikHidden hides the row. cikSubmenu leaves the row without a click, its children being depth
    // 1 rows or items added at popup.
    TContactsItemKind Kind;
    // Rows of depth 1 have to stand directly after their parent, because the fill code remembers
    // only the latest row of depth 0. Deeper nesting cannot be expressed: 2 would land at the same
    // level as 1.
    unsigned char Depth;
};

// Two submenus have no rows below them here: miDarvoOpenFeeds is filled by the action
// actFillMenuForums and miDarvoOnlineStatuses with copies of the status menu, both in
// PopupMenuDarvoPopup. A new separator needs no visibility rule of its own, as TidyMenuSeparators
// settles that at each popup.
constexpr TContactsMenuItem kPopupMenuDarvoItems[] = {
    {"miDarvoContacts", u"Контакты", nullptr, cikClick, 0},
    {"miDarvoContactsDelimiter", u"-", nullptr, cikClick, 0},
    {"miDarvoUser", u"", "actRunDarvoUrluser_self", cikAction, 0},
    {"miDarvoGroup", u"", nullptr, cikHidden, 0},
    {"miDarvoOrg", u"", "actRunDarvoUrlmaingroup_self", cikAction, 0},
    {"miInternalDarvoGroup", u"", "actRunDarvoUrlsection_inner_self", cikAction, 0},
    {"miInternalDarvoOrg", u"", "actRunDarvoUrlmaingroup_inner_self", cikAction, 0},
    {"miDarvoTerminalsDelim", u"-", nullptr, cikHidden, 0},
    {"miDarvoKYTTERMINAL", u"Терминал", nullptr, cikHidden, 0},
    {"miDarvoKYTTERMINAL_RCV", u"Терминал (прием)", nullptr, cikHidden, 0},
    {"miDarvoFXTERMINAL", u"Валютный терминал", nullptr, cikHidden, 0},
    {"miDarvoFORTSTERMINAL", u"Срочный терминал", nullptr, cikHidden, 0},
    {"miDarvoSTOCKTERMINAL", u"Фондовый терминал", nullptr, cikHidden, 0},
    {"miDarvoBONDTERMINAL", u"Облигации", nullptr, cikHidden, 0},
    {"miDarvoOPTIONTERMINAL", u"Опционы", nullptr, cikHidden, 0},
    {"miDarvoMETALTERMINAL", u"Металлы", nullptr, cikHidden, 0},
    {"miDarvoCRYPTOTERMINAL", u"Цифровые активы", nullptr, cikHidden, 0},
    {"miDarvoTerminalsDelim2", u"-", nullptr, cikHidden, 0},
    {"miDarvoOpenMsgs", u"Сообщения", "actRunMDarvoShowLastMessages", cikAction, 0},
    {"miDarvoOpenFeeds", u"Каналы", nullptr, cikSubmenu, 0},
    {"miDarvoFeedsDelimiter", u"-", nullptr, cikHidden, 0},
    {"miDarvoOpenTasks", u"Задачи", "actOpenTasks", cikAction, 0},
    {"miDarvoOpenMarks", u"", "actOpenMarks", cikAction, 0},
    {"miDarvoMyNotepad", u"Заметки", nullptr, cikClick, 0},
    {"miDarvoNotifications", u"Оповещения", "actOpenDarvoNotifications", cikAction, 0},
    {"miDarvoFoldersDelim", u"-", nullptr, cikClick, 0},
    {"miDarvoOpenMyPublicFolder", u"", "actRunMyPublicFolder", cikAction, 0},
    {"miDarvoOpenMySectionPublicFolder", u"", "actRunMySectionPublicFolder", cikAction, 0},
    {"miDarvoOpenAllPublicFolder", u"", "actRunAllPublicFolder", cikAction, 0},
    {"miDarvoPhoneDelim", u"-", nullptr, cikClick, 0},
    {"miDarvoSipPhone", u"", "actShowSIPPhone", cikAction, 0},
    {"miDarvoOpenCat", u"Справочник", nullptr, cikClick, 0},
    {"miDarvoShowBlackList", u"\"Черный список\"", nullptr, cikClick, 0},
    {"miDarvoSearchContacts", u"Поиск", nullptr, cikSubmenu, 0},
    {"MISearchCurrentContacts", u"В текущих контактах", nullptr, cikClick, 1},
    {"MISearchOpenCat", u"В справочнике", nullptr, cikClick, 1},
    {"MISearchDarvonet", u"", "actRunDarvoUrlsearch", cikAction, 1},
    {"miDarvoParamsDelim", u"-", nullptr, cikClick, 0},
    {"miDarvoParamsSingle", u"Настройки", nullptr, cikHidden, 0},
    {"miDarvoParams", u"Настройки", nullptr, cikSubmenu, 0},
    {"miDarvoProgramParams", u"Настройки программы", nullptr, cikClick, 1},
    {"miDarvoAccountSettings", u"", "actRunDarvoUrlsettings", cikAction, 1},
    {"miDarvoHelp", u"Справка", nullptr, cikHidden, 0},
    {"miDarvoAbout", u"О программе", nullptr, cikClick, 0},
    {"miDarvoStatusesDelim", u"-", nullptr, cikClick, 0},
    {"miDarvoOnlineStatuses", u"Статус в Сети", nullptr, cikSubmenu, 0},
    {"miDarvoExitDelim", u"-", nullptr, cikClick, 0},
    {"miDarvoChangeUser", u"Сменить пользователя", nullptr, cikClick, 0},
    {"miDarvoExit", u"Выход", nullptr, cikClick, 0},
};

// Serves twice: as a popup of its own and as the source that PopupMenuMainPopup copies under
// MIMainOpen. A clickable row added here therefore needs a test in RunProgramMenuItem that also
// matches its longer copied name, such as "NOpenCatMain_12" for "NOpenCat".
constexpr TContactsMenuItem kPopupMenuOpenItems[] = {
    {"miOpenTerminal", u"Терминал", nullptr, cikHidden, 0},
    {"miOpenTerminalDelim", u"-", nullptr, cikHidden, 0},
    {"miOpenCalculator1", u"Калькулятор", nullptr, cikHidden, 0},
    {"miOpenCalculator2", u"Калькулятор доходности", nullptr, cikHidden, 0},
    {"miOpenCalculatorsDelim", u"-", nullptr, cikHidden, 0},
    {"MIContacts", u"Контакты", nullptr, cikClick, 0},
    {"miOpenDarvoUser", u"", nullptr, cikHidden, 0},
    {"miOpenDarvoOrg", u"", nullptr, cikHidden, 0},
    {"miOpenInternalDarvoOrg", u"", nullptr, cikHidden, 0},
    {"miOpenInternalDarvoGroup", u"", nullptr, cikHidden, 0},
    {"miOpenDarvoDivider", u"-", nullptr, cikHidden, 0},
    {"NOpenMsgs", u"Сообщения", nullptr, cikClick, 0},
    {"MIOpenBoard", u"Форумы", nullptr, cikSubmenu, 0},
    {"NOpenTasks", u"Задачи", "actOpenTasks", cikAction, 0},
    {"miShowSipPhone", u"", "actShowSIPPhone", cikAction, 0},
    {"miOpenMyPublicFolder", u"", "actRunMyPublicFolder", cikAction, 0},
    {"miOpenMySectionPublicFolder", u"", "actRunMySectionPublicFolder", cikAction, 0},
    {"miOpenAllPublicFolder", u"", "actRunAllPublicFolder", cikAction, 0},
    {"miOpenIntraPortal", u"", "actRunDarvoUrl", cikAction, 0},
    {"miOpenDarvoUrl", u"", "actRunDarvoUrlmaingroup", cikAction, 0},
    {"miOpenDarvoSection", u"", "actRunDarvoUrlsection", cikAction, 0},
    {"NOpenCat", u"Справочник", nullptr, cikClick, 0},
    {"miMyNotepad", u"Мои заметки", nullptr, cikClick, 0},
    {"NOpenWeb", u"Профиль", nullptr, cikHidden, 0},
    {"miOpenTerminalRequest1", u"Заявка", nullptr, cikHidden, 0},
    {"miOpenTerminalRequest2", u"Заявки", nullptr, cikHidden, 0},
    {"miOpenTerminalRequest3", u"Сделки", nullptr, cikHidden, 0},
};

// MIMainOpen and MIStatus start empty and are refilled at every popup. The two search rows carry
// the ending "Main" to differ from their twins in the tray menu, and they still reach the same
// commands because RunProgramMenuItem looks for the shorter name inside theirs.
constexpr TContactsMenuItem kPopupMenuMainItems[] = {
    {"MIMainContacts", u"Контакты", nullptr, cikClick, 0},
    {"MIMainNewContact", u"Новый Контакт", nullptr, cikHidden, 0},
    {"MIMainSearch", u"Поиск контактов", nullptr, cikSubmenu, 0},
    {"MISearchCurrentContactsMain", u"В текущих контактах", nullptr, cikClick, 1},
    {"MISearchOpenCatMain", u"В справочнике", nullptr, cikClick, 1},
    {"MiChangeUser", u"Сменить пользователя", nullptr, cikClick, 0},
    {"MIMainOpen", u"Открыть", nullptr, cikSubmenu, 0},
    {"MIParams", u"Настройки", nullptr, cikClick, 0},
    {"MIStatus", u"Статус в Сети", nullptr, cikSubmenu, 0},
    {"MIHelp", u"Справка", nullptr, cikClick, 0},
    {"MIAbout", u"О программе", nullptr, cikClick, 0},
    {"MIExitDelim", u"-", nullptr, cikClick, 0},
    {"MIExit", u"Выход", nullptr, cikClick, 0},
};

// These rows are not copied into another menu, so RunContactListMenuItem can compare their names
// exactly. The rows of named actions act on the contact found by DetectExActionObjFor, the others
// on FocusedContact.
constexpr TContactsMenuItem kPopupMenuInfoUserItems[] = {
    {"NIntraPortal", u"", "actRunDarvoUrluser", cikAction, 0},
    {"NUserDarvoOrg", u"", "actRunDarvoUrlmaingroup", cikAction, 0},
    {"NUserDarvoGroup", u"", "actRunDarvoUrlsection_inner", cikAction, 0},
    {"miNewTask", u"Новая задача", nullptr, cikHidden, 0},
    {"NCommonTasksWith", u"Общие задачи", nullptr, cikHidden, 0},
    {"NSendMsg", u"", "actSendMessage", cikAction, 0},
    {"NViewHisMes", u"", "actViewHistoryFrom", cikAction, 0},
    {"miNotifyAboutUserReadAllMyMsgs", u"", "actNotifyAboutUserReadAllMyMsgs", cikHidden, 0},
    {"NNewMark", u"", "actAddNewMarkByElement", cikAction, 0},
    {"NViewHisMarks", u"", "actShowMarksByElement", cikAction, 0},
    {"NCallToUser", u"", "actCallToElement", cikAction, 0},
    {"NSendEmail", u"", "actSendEmail", cikAction, 0},
    {"NCopyEmail", u"", "actCopyEmail", cikAction, 0},
    {"NSendFile", u"Отправить файл", nullptr, cikHidden, 0},
    {"miOpenPublicFolderWithUser", u"", "actRunPublicFolderWithUser", cikAction, 0},
    {"miOpenUserPublicFolder", u"", "actRunPublicUserFolder", cikAction, 0},
    {"miOpenSectionPublicFolder", u"", "actRunPublicSectionFolder", cikAction, 0},
    {"NContactsDelim", u"-", nullptr, cikClick, 0},
    {"NNewContact", u"Добавить контакт", nullptr, cikClick, 0},
    {"NNewGroup", u"Новая группа контактов", nullptr, cikClick, 0},
    {"NRenameContact", u"Переименовать", nullptr, cikClick, 0},
    {"NCancelUserRename", u"", "actCancelUserRename", cikAction, 0},
    {"miInformWhenGoOnline", u"Извещать о выходе в сеть", nullptr, cikClick, 0},
    {"NAddContactDelim", u"-", nullptr, cikClick, 0},
    {"NAddContact", u"Перенести в другую группу контактов", nullptr, cikClick, 0},
    {"NDelContact", u"Удалить из контактов", nullptr, cikClick, 0},
    {"miDarvoUserToBlackList", u"", "actUserToBlackList", cikHidden, 0},
    {"NViewDelim", u"-", nullptr, cikClick, 0},
    {"NShowGroups", u"Показывать группы контактов", nullptr, cikClick, 0},
    {"NHideOffline", u"Скрывать отключенные контакты", nullptr, cikClick, 0},
    {"miSetFolderStyle", u"Стиль группы...", nullptr, cikClick, 0},
    {"miMyLiveMessage", u"", "actSetLiveMessageElement", cikAction, 0},
    {"NShowInfo", u"", "actRunInformationByElement", cikAction, 0},
};

// Cells of the contact-list commands' strip, as pictures of the shared image set.
QString ContactsMenuImageName(const QString &aItem)
{
    // Matched on the full item name, so a copy with a prefix or suffix finds nothing here. Copies
    // get their picture by taking over the source's image index instead.
    static const std::pair<const char *, const char *> kImages[] = {
        // static: constant
        {"NNewContact", "SVG_HUMAN_ADD"}, {"NAddContact", "SVG_FOLDER_MOVE"}, {"NDelContact", "SVG_DELETE"},
        {"NNewGroup", "SVG_FOLDER_ADD"},  {"miDarvoChangeUser", "SVG_HUMAN_UNK"},
        // The black list's own picture, drawn from the vector store as the others.
        {"miDarvoShowBlackList", "SVG_BLACKLIST"},
    };
    for (const auto &[item, image] : kImages)
        if (aItem == QLatin1String(item))
            return QLatin1String(image);
    // An empty name tells FillContactsMenu to leave the item's image index as it is, which is the
    // normal case for most rows.
    return QString();
}

} // namespace

bool TFormContact::MenuOpenedFromTray(const TPopupMenu *aMenu)
{
    // A button or a speed button opens the menu from the window; the tray leaves no control.
    const TComponent *from = aMenu ? aMenu->PopupComponent : nullptr;
    // Everything that is not one of these three button types counts as the tray, including a null
    // aMenu or a menu without a popup component. A new kind of button that opens one of these
    // menus has to be added here, or its popup shows the tray's rows.
    return !dynamic_cast<const TWTSpeedButton *>(from) && !dynamic_cast<const TWTSplitButton *>(from) &&
           !dynamic_cast<const TButton *>(from);
}

namespace {

// Fills aMenu with aItems as made; aClick serves the items no named action serves, aWithImages
// says whether the shared pictures are there to draw from.
void FillContactsMenu(TExPopupMenu *aMenu, std::span<const TContactsMenuItem> aItems, bool aWithImages,
                      const TNotifyEvent &aClick)
{
    // The latest item of depth 0, which becomes the parent of the depth 1 rows after it. It is
    // null until the first such row, and a nested row met before that goes to the top level.
    TMenuItem *lastTop = nullptr;
    for (const TContactsMenuItem &spec : aItems) {
        // The menu is the owner, whatever parent the item gets below, so children of a submenu
        // belong to the same menu as their parent.
        auto *item = new TMenuItem(aMenu);
        item->Name = QLatin1String(spec.Name);
        item->SetCaption(QString::fromUtf16(spec.Caption));
        // In the tray table miDarvoSearchContacts has depth 0 and becomes lastTop, the three
        // MISearch rows after it have depth 1 and go under it, and miDarvoParamsDelim with depth 0
        // returns to the top level.
        if (spec.Depth > 0 && lastTop)
            lastTop->Add(item);
        else
            aMenu->Items()->Add(item);
        if (spec.Depth == 0)
            lastTop = item;
        // The action is tested before the kind so that a row never has both an action and the
        // window's click handler from here.
        if (spec.Action) {
            // An action nobody offers hides its item.
            LinkExActionToMenuItem(QLatin1String(spec.Action), item);
        } else if (spec.Kind == cikClick && !item->IsLine()) {
            // One shared handler serves all these rows. It tells them apart by the sender's name,
            // which is why Name is set before the item can be clicked.
            item->OnClick = aClick;
        }
        // Comes after the linking, so a row such as miNotifyAboutUserReadAllMyMsgs starts hidden
        // even if its action is offered. This is a starting state only: a popup handler or
        // TidyMenuSeparators may show the row later.
        if (spec.Kind == cikHidden)
            item->SetVisible(false);
        // Checked for rows with an action as well as for clicked ones. The index is asked for only
        // when aWithImages is true, because without the shared set the menu has no list to draw it
        // from.
        const QString image = ContactsMenuImageName(item->Name);
        if (aWithImages && !image.isEmpty())
            item->SetImageIndex(GetResourceImageIndex(image, 0, 16));
    }
}

// The status menu's items: the presences, a line and the public note (its action, or the
// action run by name when none is bound yet).
void FillContactsStatusMenu(TExPopupMenu *aMenu, const TNotifyEvent &aChangeStatus)
{
    for (const TContactsStatusItem &spec : kContactsStatusItems) {
        auto *item = new TMenuItem(aMenu);
        item->Name = QLatin1String(spec.Name);
        item->SetCaption(QString::fromUtf16(spec.Caption));
        item->SetVisible(spec.Visible);
        // Every presence row gets the same handler, and CopyMenuItems passes it on. The copies in
        // other menus thus change the status with no wiring of their own.
        item->OnClick = aChangeStatus;
        aMenu->Items()->Add(item);
    }
    // The one item of this menu without a name. Its copy is named by prefix and suffix alone, for
    // example "darvo_Tray_5", so a second nameless item would give two copies the same name.
    auto *delimiter = new TMenuItem(aMenu);
    delimiter->SetCaption(QStringLiteral("-"));
    aMenu->Items()->Add(delimiter);
    auto *liveMsg = new TMenuItem(aMenu);
    liveMsg->Name = QStringLiteral("miMyLiveMsgSt");
    liveMsg->SetCaption(QStringLiteral("Публичная заметка"));
    LinkExActionToMenuItem(QStringLiteral("actSetLiveMessage"), liveMsg);
    // Linking hides an item whose action is not offered, so this has to follow it: the note stays
    // in the menu even when no action is bound yet.
    liveMsg->SetVisible(true);
    // Without a bound action the click looks the action up by name at that moment, so one that
    // becomes available after the menu was built can still run.
    if (!liveMsg->Action())
        liveMsg->OnClick = [](TComponent *) { RunExAction(QStringLiteral("actSetLiveMessage")); };
    aMenu->Items()->Add(liveMsg);
}

} // namespace

// Needs FTree, which gets its context menu here. PopupMenuDarvo has to come first because it
// fetches the shared images and the four other menus borrow its list. Each menu is stored in its
// member before its rows are looked up, since FindMenuItem searches only menus that already exist.
void TFormContact::BuildMenus()
{
    // One handler object goes to all four tables, so every row without an action ends in
    // OnMenuItemClick with the clicked item as sender.
    const TNotifyEvent click = [this](TComponent *aSender) { OnMenuItemClick(aSender); };
    const auto build = [&](TExPopupMenu *aMenu, std::span<const TContactsMenuItem> aItems) {
        FillContactsMenu(aMenu, aItems, FResImagesAcquired, click);
    };
    PopupMenuDarvo = new TExPopupMenu(this);
    PopupMenuDarvo->Name = QStringLiteral("PopupMenuDarvo");
    // Missing pictures must not cost the window its menus. On an exception the flag stays false
    // and the rest of the method builds everything without images.
    try {
        PopupMenuDarvo->SetImages(AcquireResourceImages(16)->ImageList16x16());
        // Set only after the list has been handed to the menu. The other menus, the fill code and
        // UpdateStatusMenuImages all go by this flag.
        FResImagesAcquired = true;
    } catch (...) {
        LogException(QStringLiteral("TFormContact.Create images"), std::current_exception());
    }
    build(PopupMenuDarvo, kPopupMenuDarvoItems);
    miDarvoOpenFeeds = FindMenuItem(QStringLiteral("miDarvoOpenFeeds"));
    // Hidden until PopupMenuDarvoPopup has filled it and found something to show, as an empty
    // submenu would lead nowhere.
    miDarvoOpenFeeds->SetVisible(false);
    miDarvoFeedsDelimiter = FindMenuItem(QStringLiteral("miDarvoFeedsDelimiter"));
    miDarvoOnlineStatuses = FindMenuItem(QStringLiteral("miDarvoOnlineStatuses"));
    miDarvoChangeUser = FindMenuItem(QStringLiteral("miDarvoChangeUser"));
    miDarvoExit = FindMenuItem(QStringLiteral("miDarvoExit"));
    PopupMenuDarvo->OnPopup = [this](TComponent *aSender) { PopupMenuDarvoPopup(aSender); };
    // Makes this the window's own context menu, while the tree gets PopupMenuInfoUser further
    // down.
    SetPopupMenu(PopupMenuDarvo);

    PopupMenuOpen = new TExPopupMenu(this);
    PopupMenuOpen->Name = QStringLiteral("PopupMenuOpen");
    if (FResImagesAcquired)
        PopupMenuOpen->SetImages(PopupMenuDarvo->Images());
    build(PopupMenuOpen, kPopupMenuOpenItems);
    PopupMenuOpen->OnPopup = [this](TComponent *aSender) { PopupMenuOpenPopup(aSender); };

    PopupMenuInfoUser = new TExPopupMenu(this);
    PopupMenuInfoUser->Name = QStringLiteral("PopupMenuInfoUser");
    if (FResImagesAcquired)
        PopupMenuInfoUser->SetImages(PopupMenuDarvo->Images());
    build(PopupMenuInfoUser, kPopupMenuInfoUserItems);
    NSendMsg = FindMenuItem(QStringLiteral("NSendMsg"));
    NNewContact = FindMenuItem(QStringLiteral("NNewContact"));
    NNewGroup = FindMenuItem(QStringLiteral("NNewGroup"));
    NRenameContact = FindMenuItem(QStringLiteral("NRenameContact"));
    miInformWhenGoOnline = FindMenuItem(QStringLiteral("miInformWhenGoOnline"));
    NAddContact = FindMenuItem(QStringLiteral("NAddContact"));
    NDelContact = FindMenuItem(QStringLiteral("NDelContact"));
    // Replaces the shared click handler set by the fill code. RunContactListMenuItem has no branch
    // for this name, so deletion depends on this line.
    NDelContact->OnClick = [this](TComponent *aSender) { NDelContactClick(aSender); };
    NShowGroups = FindMenuItem(QStringLiteral("NShowGroups"));
    NHideOffline = FindMenuItem(QStringLiteral("NHideOffline"));
    miSetFolderStyle = FindMenuItem(QStringLiteral("miSetFolderStyle"));
    PopupMenuInfoUser->OnPopup = [this](TComponent *aSender) { PopupMenuInfoUserPopup(aSender); };
    FTree->SetPopupMenu(PopupMenuInfoUser);

    PopupMenuStatus = new TExPopupMenu(this);
    PopupMenuStatus->Name = QStringLiteral("PopupMenuStatus");
    // The status rows come from their own table and get their pictures from UpdateStatusMenuImages
    // below, not from the fill code.
    FillContactsStatusMenu(PopupMenuStatus, [this](TComponent *aSender) { OnChangeStatus(aSender); });
    if (FResImagesAcquired)
        PopupMenuStatus->SetImages(PopupMenuDarvo->Images());
    UpdateStatusMenuImages();

    PopupMenuMain = new TExPopupMenu(this);
    PopupMenuMain->Name = QStringLiteral("PopupMenuMain");
    if (FResImagesAcquired)
        PopupMenuMain->SetImages(PopupMenuDarvo->Images());
    build(PopupMenuMain, kPopupMenuMainItems);
    MIMainOpen = FindMenuItem(QStringLiteral("MIMainOpen"));
    MIStatus = FindMenuItem(QStringLiteral("MIStatus"));
    PopupMenuMain->OnPopup = [this](TComponent *aSender) { PopupMenuMainPopup(aSender); };
}

// Walks all five menus, submenus included, and compares names exactly. The copies made at popup
// carry a suffix ("MIContactsMain_4"), so a search for "MIContacts" finds the original and not a
// copy. Returns nullptr when no item has the name.
TMenuItem *TFormContact::FindMenuItem(const QString &aName) const
{
    for (TPopupMenu *menu : {static_cast<TPopupMenu *>(PopupMenuDarvo), static_cast<TPopupMenu *>(PopupMenuOpen),
                             static_cast<TPopupMenu *>(PopupMenuInfoUser), static_cast<TPopupMenu *>(PopupMenuStatus),
                             static_cast<TPopupMenu *>(PopupMenuMain)}) {
        // During BuildMenus the later menus do not exist yet, and the look-ups made there pass
        // through here.
        if (!menu)
            continue;
        // Items still to be visited, starting at the menu's root. The last one added is taken
        // first, so the search does not go from top to bottom, and the result is predictable only
        // because names are unique.
        std::vector<TMenuItem *> pending{menu->Items()};
        while (!pending.empty()) {
            TMenuItem *item = pending.back();
            pending.pop_back();
            if (item->Name == aName)
                return item;
            for (Integer i = 0; i < item->Count(); ++i)
                pending.push_back(item->Items(i));
        }
    }
    return nullptr;
}

namespace {

// A separator shows only between shown items: none first, last or twice in a row.
void TidyMenuSeparators(TMenuItem *aItems, std::initializer_list<const TMenuItem *> aHiddenByRule = {})
{
    // The first separator met since the last shown entry, waiting for another shown entry to
    // justify it. For line A, entry, line B, line C, entry, line D, only B ends up visible: A has
    // nothing above it, C comes while B waits, and D has nothing below it.
    TMenuItem *pending = nullptr;
    bool anyShown = false;
    for (Integer i = 0; i < aItems->Count(); ++i) {
        TMenuItem *item = aItems->Items(i);
        // A line its own rule hid (it belongs to an entry that is not shown) stays hidden.
        if (item->IsLine() && !item->Visible() &&
            std::find(aHiddenByRule.begin(), aHiddenByRule.end(), item) != aHiddenByRule.end())
            continue;
        if (item->IsLine()) {
            // Each separator is hidden first and shown again only if an entry follows, so the
            // state left by an earlier popup does not matter. A separator made as cikHidden can
            // appear this way too: miDarvoTerminalsDelim shows between a portal page and the
            // messages row.
            item->SetVisible(false);
            if (anyShown && !pending)
                pending = item;
        } else if (item->Visible()) {
            // Hidden entries never get here, so a group whose entries are all hidden leaves one
            // line between its neighbours rather than two.
            if (pending)
                pending->SetVisible(true);
            pending = nullptr;
            anyShown = true;
        }
    }
}

} // namespace

TBaseContact *TFormContact::FocusedContact() const
{
    // Callers have to expect nullptr both when nothing is focused and when there is no view.
    return FView ? FView->FocusedObject() : nullptr;
}

// Pictures are matched by exact name on the originals; the separator and the note match no row and
// keep what they have. The copies in other menus receive the index the next time CopyMenuItems
// runs.
void TFormContact::UpdateStatusMenuImages()
{
    if (!FResImagesAcquired)
        return;
    TMenuItem *items = PopupMenuStatus->Items();
    for (Integer i = 0; i < items->Count(); ++i)
        for (const TContactsStatusItem &spec : kContactsStatusItems)
            if (items->Items(i)->Name == QLatin1String(spec.Name))
                items->Items(i)->SetImageIndex(GetResourceImageIndex(ContactsStatusImageName(spec.Status), 0, 16));
}

void TFormContact::CopyMenuItems(TMenuItem *aSource, TMenuItem *aTarget, TPopupMenu *aOwnerMenu, const QString &aPrefix,
                                 const QString &aSuffix)
{
    // The target is emptied before anything is copied, so repeated popups do not pile up rows. If
    // a later step throws, the submenu is left partly filled and the callers disable it.
    aTarget->Clear();
    for (Integer i = 0; i < aSource->Count(); ++i) {
        // One level is copied: a source item's own children are not followed. The boards entry is
        // the case that needs children, and it is filled anew below.
        const TMenuItem *source = aSource->Items(i);
        auto *copy = new TMenuItem(aOwnerMenu);
        copy->SetChecked(source->Checked());
        copy->SetCaption(source->Caption());
        copy->SetImageIndex(source->ImageIndex());
        copy->Tag = source->Tag;
        // The handler is shared but receives the copy as its sender. It can recognise the command
        // only by the name built below, not by comparing pointers with the original.
        copy->OnClick = source->OnClick;
        copy->SetVisible(source->Visible());
        copy->SetDefault(source->Default());
        // A copy of an action's row is bound to the same action, so it runs that action instead of
        // going through the name dispatch.
        if (source->Action())
            copy->SetAction(source->Action());
        // The source's name stays inside the copy's, so the dispatch by name treats both alike.
        copy->Name = aPrefix + source->Name + aSuffix;
        aTarget->Add(copy);
        // For the open menu the copy is called something like "MIOpenBoardMain_12". Its children
        // were not copied, so the action that fills the original submenu fills this one as well.
        // No row of the status menu matches.
        if (copy->Name.contains(QLatin1String("OpenBoard")))
            RunExActionDetectForMenuItem(QStringLiteral("actFillMenuForums"), copy);
    }
}

// Runs before each showing of the tray and title bar menu. The order matters: the tray-only rows
// and portal pages first, then the submenus, then the refresh of all actions, and the separators
// last because they depend on what ended up visible.
void TFormContact::PopupMenuDarvoPopup(TComponent *aSender)
{
    ++FNameIncrement;
    // Decides which rows suit the place: from the tray the contacts entry and the statuses show,
    // from a button in the window the contact search does. It also goes into the names of the
    // copies.
    const bool tray = MenuOpenedFromTray(PopupMenuDarvo);
    const QString place = tray ? QStringLiteral("Tray") : QStringLiteral("Main");
    try {
        // The named actions work on the object found from the focused control, or from the tree
        // when no control is active. A failure is logged and the menu still opens.
        if (aSender)
            DetectExActionObjFor(ActiveControl() ? static_cast<TComponent *>(ActiveControl()) : FTree);
    } catch (...) {
        LogException(QStringLiteral("PopupMenuDarvo/detect "), std::current_exception());
    }
    const bool org = HasCurrentUserGUID();
    TCatalogUsers *users = UsersCatalog();
    // Null without a catalogue or a current user, and then the user's page and the section page
    // are both left out below.
    TUserElement *own = users ? users->CurrUserElement() : nullptr;
    const bool section = own && own->SectionElement();
    FindMenuItem(QStringLiteral("miDarvoContacts"))->SetVisible(tray);
    FindMenuItem(QStringLiteral("miDarvoContactsDelimiter"))->SetVisible(tray);
    FindMenuItem(QStringLiteral("miDarvoStatusesDelim"))->SetVisible(tray);
    miDarvoOnlineStatuses->SetVisible(tray);
    FindMenuItem(QStringLiteral("miDarvoSearchContacts"))->SetVisible(!tray);
    // Both conditions are needed: a black list that exists is still not offered when it is not
    // allowed.
    FindMenuItem(QStringLiteral("miDarvoShowBlackList"))->SetVisible(IsBlackListAllowed() && HasBlackList());
    // The user's and the organisation's portal pages: the inner organisation page stands in
    // for the outer one.
    const auto bound = [](TMenuItem *aItem, bool aShown) {
        // The action is refreshed before the row's visibility is set, so that the refresh cannot
        // undo the choice made here. A row with no action bound is hidden even when aShown is
        // true.
        if (aItem->Action())
            aItem->InitiateAction();
        aItem->SetVisible(aShown && aItem->Action());
    };
    bound(FindMenuItem(QStringLiteral("miDarvoUser")), own != nullptr);
    bound(FindMenuItem(QStringLiteral("miDarvoOrg")), false);
    bound(FindMenuItem(QStringLiteral("miInternalDarvoGroup")), section);
    bound(FindMenuItem(QStringLiteral("miInternalDarvoOrg")), org);
    try {
        // A copy is named like "darvo_NGoAwayTray_5". The word "Away" survives in the middle, and
        // that is all OnChangeStatus needs to recognise it.
        CopyMenuItems(PopupMenuStatus->Items(), miDarvoOnlineStatuses, PopupMenuDarvo, QStringLiteral("darvo_"),
                      place + QLatin1Char('_') + QString::number(FNameIncrement));
    } catch (...) {
        // A failed copy greys out this one submenu and the rest of the menu stays usable.
        miDarvoOnlineStatuses->SetEnabled(false);
        LogException(QStringLiteral("PopupMenuDarvo/miDarvoOnlineStatuses "), std::current_exception());
    }
    try {
        // The channels come from the main-window action set, which also decides whether the
        // submenu has anything to show; they belong to the user's organisation.
        const bool filled = RunExActionDetectForMenuItem(QStringLiteral("actFillMenuForums"), miDarvoOpenFeeds);
        // Three things must hold: the action reports success, the user has an organisation, and at
        // least one channel was added.
        miDarvoOpenFeeds->SetVisible(filled && org && miDarvoOpenFeeds->Count() > 0);
    } catch (...) {
        miDarvoOpenFeeds->SetVisible(false);
        LogException(QStringLiteral("PopupMenuDarvo/miDarvoOpenFeeds "), std::current_exception());
    }
    // This separator belongs to the channels entry and takes its visibility. It is passed to
    // TidyMenuSeparators below as hidden by rule, otherwise the tidying could show it between two
    // other entries.
    miDarvoFeedsDelimiter->SetVisible(miDarvoOpenFeeds->Visible());
    // An item of an action stays hidden while the action is, or says nothing: no blank row.
    for (Integer i = 0; i < PopupMenuDarvo->Items()->Count(); ++i) {
        TMenuItem *item = PopupMenuDarvo->Items()->Items(i);
        item->InitiateAction();
        if (item->Action() && item->Caption().trimmed().isEmpty())
            item->SetVisible(false);
    }
    miDarvoChangeUser->SetVisible(true);
    miDarvoExit->SetVisible(true);
    TidyMenuSeparators(PopupMenuDarvo->Items(), {miDarvoFeedsDelimiter});
}

// Also called by PopupMenuMainPopup with a null sender, to bring this menu up to date before it is
// copied. It has to work without the menu being on screen.
void TFormContact::PopupMenuOpenPopup(TComponent *aSender)
{
    ++FNameIncrement;
    try {
        // A null sender means a refresh for copying, and then the object of the actions is not
        // detected again. Unlike the tray menu, this one always starts from the tree, not from the
        // active control.
        if (aSender)
            DetectExActionObjFor(FTree);
    } catch (...) {
        LogException(QStringLiteral("PopupMenuOpen/detect "), std::current_exception());
    }
    for (const char *name : {"miOpenDarvoUser", "miOpenDarvoOrg", "miOpenInternalDarvoOrg", "miOpenInternalDarvoGroup",
                             "miOpenDarvoDivider"})
        FindMenuItem(QLatin1String(name))->SetVisible(false);
    FindMenuItem(QStringLiteral("MIContacts"))->SetVisible(MenuOpenedFromTray(PopupMenuOpen));
    // Brings the rows of named actions up to date. It stands before the boards and separators,
    // which are settled on the refreshed state.
    for (Integer i = 0; i < PopupMenuOpen->Items()->Count(); ++i)
        PopupMenuOpen->Items()->Items(i)->InitiateAction();
    TMenuItem *boards = FindMenuItem(QStringLiteral("MIOpenBoard"));
    try {
        const bool filled = RunExActionDetectForMenuItem(QStringLiteral("actFillMenuForums"), boards);
        // The boards entry shows only if the fill succeeded and produced something. The channels
        // entry of the tray menu asks for an organisation too, this one does not.
        boards->SetVisible(filled && boards->Count() > 0);
    } catch (...) {
        boards->SetVisible(false);
        LogException(QStringLiteral("PopupMenuOpen/MIOpenBoard "), std::current_exception());
    }
    TidyMenuSeparators(PopupMenuOpen->Items());
}

void TFormContact::PopupMenuMainPopup(TComponent *)
{
    ++FNameIncrement;
    const bool tray = MenuOpenedFromTray(PopupMenuMain);
    // Built before the open menu is refreshed, so both groups of copies share one ending, for
    // example "Main_12". The two groups cannot clash, because their source names differ.
    const QString suffix = (tray ? QStringLiteral("Tray") : QStringLiteral("Main")) + QLatin1Char('_') + QString::number(FNameIncrement);
    FindMenuItem(QStringLiteral("MIMainContacts"))->SetVisible(tray);
    try {
        CopyMenuItems(PopupMenuStatus->Items(), MIStatus, PopupMenuMain, QString(), suffix);
    } catch (...) {
        MIStatus->SetEnabled(false);
        LogException(QStringLiteral("PopupMenuMain/MIStatus "), std::current_exception());
    }
    try {
        // The originals are refreshed first, since copies take over caption, visibility and tick
        // as they are at this moment.
        PopupMenuOpenPopup(nullptr);
        // The nested call raised the counter as well, and this takes that back so that one popup
        // counts once. With 11 before: 12 at the top of this method, 13 inside the call, 12 again
        // here, and the next popup uses 13.
        --FNameIncrement;
        CopyMenuItems(PopupMenuOpen->Items(), MIMainOpen, PopupMenuMain, QString(), suffix);
    } catch (...) {
        MIMainOpen->SetEnabled(false);
        LogException(QStringLiteral("PopupMenuMain/MIMainOpen "), std::current_exception());
    }
    // Help shows only where a help file is registered.
    THelpSystem *help = HelpSystem();
    // Decided at every popup, so a help file registered later is noticed without building the menu
    // again.
    FindMenuItem(QStringLiteral("MIHelp"))->SetVisible(help && !help->Files().isEmpty());
}

void TFormContact::PopupMenuInfoUserPopup(TComponent *)
{
    // If detection or a refresh fails, the rules below still run, so the contact list's own
    // commands match the focused row.
    try {
        // The items follow the contact the menu was opened (or its key pressed) on.
        DetectExActionObjFor(FTree);
        for (Integer i = 0; i < PopupMenuInfoUser->Items()->Count(); ++i)
            PopupMenuInfoUser->Items()->Items(i)->InitiateAction();
    } catch (...) {
        LogException(QStringLiteral("TFormContact.PopupMenuInfoUserPopup"), std::current_exception());
    }
    TBaseContact *focused = FocusedContact();
    // At most one of group and user is set, and both are null when nothing is focused. The
    // conditions below rely on this.
    auto *group = focused && focused->IsGroup() ? static_cast<TBaseGroup *>(focused) : nullptr;
    TBaseContact *user = focused && !focused->IsGroup() ? focused : nullptr;
    // The group of people outside the list is recognised by its name. It can be deleted, but
    // neither renamed nor moved as a whole.
    const bool others = group && group->ElName() == UnknownContactsGroupName();
    const bool groups = FContactList && FContactList->ShowGroups();
    FindMenuItem(QStringLiteral("miNewTask"))->SetVisible(false);
    FindMenuItem(QStringLiteral("NCommonTasksWith"))->SetVisible(false);
    NShowGroups->SetChecked(groups);
    NHideOffline->SetChecked(FContactList && FContactList->HideOfflineContacts());
    // Offered for a person or an ordinary group. The click checks the same again and also does
    // nothing for a group without people.
    NAddContact->SetVisible(user || (group && !others));
    FindMenuItem(QStringLiteral("NAddContactDelim"))->SetVisible(NAddContact->Visible());
    // Who is announced on coming online: a tag per user in the user's stored object.
    bool inform = false;
    // InformWhenOnline is asked only for a person, as && stops early otherwise. In that case
    // inform keeps its false and the hidden row carries no stale tick.
    miInformWhenGoOnline->SetVisible(user && InformWhenOnline(static_cast<Cardinal>(user->ID()), inform));
    miInformWhenGoOnline->SetChecked(inform);
    NDelContact->SetVisible(user || group);
    // One item deletes both kinds, so its text has to be set at each popup to say which one is
    // meant.
    NDelContact->SetCaption(group ? QStringLiteral("Удалить группу контактов") : QStringLiteral("Удалить из контактов"));
    FindMenuItem(QStringLiteral("NSendFile"))->SetVisible(false);
    miSetFolderStyle->SetVisible(!FCompactStyle && group != nullptr);
    NNewContact->SetVisible(true);
    // Making a group is offered only while groups are displayed; adding a contact above is always
    // offered.
    NNewGroup->SetVisible(groups);
    NRenameContact->SetVisible(group && !others);
    NRenameContact->SetEnabled(group && !others);
    FindMenuItem(QStringLiteral("NContactsDelim"))->SetVisible(true);
    TidyMenuSeparators(PopupMenuInfoUser->Items());
}

// Serves the status menu and its copies in the other two menus. The list must be a TContactList:
// with another kind of list, or none, the click does nothing.
void TFormContact::OnChangeStatus(TComponent *aSender)
{
    auto *item = dynamic_cast<TMenuItem *>(aSender);
    auto *list = dynamic_cast<TContactList *>(FContactList);
    if (!item || !list)
        return;
    try {
        // "NGoOffline" holds none of the first three words, so the order of the tests counts.
        const QString &name = item->Name;
        // Words are searched for case-sensitively anywhere in the name. The additions "darvo_",
        // "Tray_5" and "Main_5" contain none of them, and any new prefix or suffix must avoid them
        // too.
        if (name.contains(QLatin1String("Online")))
            list->SetOnLine(usOnline, true);
        else if (name.contains(QLatin1String("Away")))
            list->SetOnLine(usAway, true);
        else if (name.contains(QLatin1String("Dnd")))
            list->SetOnLine(usDnd, true);
        else if (name.contains(QLatin1String("OffAll")))
            list->SetOfflineAll(true);
        else
            list->SetOffline(true);
    } catch (...) {
        LogException(QStringLiteral("TFormContact.OnChangeStatus"), std::current_exception());
    }
}

void TFormContact::FormShortCut(TMessage &aMsg, bool &aHandled)
{
    // The tree's function keys (F4 writes to the contact) stay with the contact menu while the
    // tree opens another popup (the main windows' shared one).
    if (FTree && FTree->Focused() && FTree->PopupMenu() != PopupMenuInfoUser && PopupMenuInfoUser->IsPlainKeyShortCut(aMsg, FTree)) {
        aHandled = true;
        return;
    }
    // The shift state the action list saw with the key, as its own shortcuts read it.
    if (ShortCut(static_cast<Word>(aMsg.WParam), GetExActionShiftState()) != ShortCut('F', ssCtrl))
        return;
    // The key is claimed before the item is looked up, so Ctrl+F goes no further even if the item
    // were not found.
    aHandled = true;
    // Clicks the menu item instead of opening the panel directly, so the key and the menu share
    // one route through OnMenuItemClick with its log line and exception handling.
    if (TMenuItem *item = FindMenuItem(QStringLiteral("MISearchCurrentContacts")))
        item->Click();
}

void TFormContact::OpenFindContacts()
{
    // Made once and then kept: later calls skip to Activate, so whatever is set in this block
    // holds for the rest of the panel's life.
    if (!FFindContacts) {
        // Under the title bar, over the tree: it takes the top place right below the bar.
        FFindContacts = new TFindContacts(this);
        FFindContacts->Name = QStringLiteral("FFindContacts");
        // Stays invisible while parent, alignment and place are being set; Activate below brings
        // it up.
        FFindContacts->SetVisible(false);
        FFindContacts->SetParent(this);
        FFindContacts->SetAlign(alTop);
        if (gpTop)
            FFindContacts->SetTop(gpTop->Top() + gpTop->Height());
        // Reads FContactList each time it is called, so after InitForm sets another list the
        // search follows it without new wiring. With no list it adds nothing.
        FFindContacts->OnFillElements = [this](std::vector<TBaseElement *> &aList) {
            if (FContactList)
                FContactList->OnFillContactElements(aList);
        };
        FFindContacts->OnSelectElement = [this](TBaseElement *aElement) {
            if (FView)
                FView->OnSearchSelectElement(aElement);
        };
    }
    FFindContacts->Activate();
}

void TFormContact::OnMenuItemClick(TComponent *aSender)
{
    // The sender is tested for null first, because FBtnCloseForm may be null itself and the two
    // would then compare equal. The same goes for LinkLabel below.
    if (aSender && aSender == FBtnCloseForm) {
        Close();
        return;
    }
    if (aSender && aSender == LinkLabel) {
        Log(QStringLiteral("OnMenuItemClick LinkLabel"));
        if (FLinkLabelType == tllSetUser) {
            // The login is asked for even without the form, in which case it gets no registration
            // object.
            TKYTForm *form = KYTForm();
            ShowLoginOrAutoLogin(form ? form->Registration() : nullptr);
        } else if (FLinkLabelType == tllNewContact) {
            // Reuses the menu item, so the link ends in the same "NewContact" branch of
            // RunProgramMenuItem as the menu does.
            NNewContact->Click();
        }
        return;
    }
    if (!dynamic_cast<TMenuItem *>(aSender))
        return;
    // A copy and not a reference, so the log line in the catch below does not depend on the sender
    // after a command has run.
    const QString name = aSender->Name;
    Log(QStringLiteral("OnMenuItemClick ") + name);
    try {
        // The contact list's names are tried first and exactly. Only what they do not claim goes
        // on to the looser tests by part of a name.
        if (!RunContactListMenuItem(name))
            RunProgramMenuItem(static_cast<TMenuItem *>(aSender), name);
    } catch (...) {
        LogException(QStringLiteral("TFormContact.OnMenuItemClick ") + name, std::current_exception());
    }
}

// The result says whether the name was recognised, not whether something was done: with no list or
// no focus a known name still returns true, which keeps it away from RunProgramMenuItem.
// NNewContact is left out on purpose of the dispatch there, which handles it together with the
// link's click.
bool TFormContact::RunContactListMenuItem(const QString &aName)
{
    const auto is = [&aName](const char *aItem) { return aName == QLatin1String(aItem); };
    if (is("NAddContact")) {
        TBaseContact *focused = FocusedContact();
        // One focused person gives a list of one, a group gives all its people, and the group of
        // unknown contacts gives none. An empty list means the group chooser is not opened.
        std::vector<TBaseUser *> users;
        if (focused && !focused->IsGroup()) {
            users.push_back(static_cast<TBaseUser *>(focused));
        } else if (focused && focused->ElName() != UnknownContactsGroupName()) {
            users = static_cast<TBaseGroup *>(focused)->UserList();
        }
        if (!users.empty() && FContactList) {
            auto *chooser = new TFormGetFolder();
            chooser->SetCaption(QStringLiteral("Выберите группу"));
            chooser->InitForm(FContactList, nullptr, TFormGetFolder::CollectPeople({}, users));
        }
    } else if (is("NShowGroups")) {
        if (FContactList)
            FContactList->SetShowGroups(!FContactList->ShowGroups());
    } else if (is("NHideOffline")) {
        if (FContactList)
            FContactList->SetHideOfflineContacts(!FContactList->HideOfflineContacts());
    } else if (is("NNewGroup")) {
        if (FContactList)
            FContactList->AddNewFolder();
    } else if (is("NRenameContact")) {
        TBaseContact *focused = FocusedContact();
        if (focused && FView)
            FView->EditContact(focused);
    } else if (is("miInformWhenGoOnline")) {
        TBaseContact *focused = FocusedContact();
        if (focused && !focused->IsGroup())
            ToggleInformWhenOnline(static_cast<Cardinal>(focused->ID()));
    } else if (is("miSetFolderStyle")) {
        TBaseContact *focused = FocusedContact();
        // The check for a group has to come before the cast, as the focused row may as well be a
        // person.
        if (focused && focused->IsGroup())
            ShowGroupStyleDialog(static_cast<TBaseGroup *>(focused), FContactList);
    } else {
        return false;
    }
    return true;
}

void TFormContact::RunProgramMenuItem(TMenuItem *aItem, const QString &aName)
{
    // Two kinds of test: "is" for names that appear as they stand, "has" for names that may come
    // from a copy, where "NOpenMsgs" has become "NOpenMsgsMain_12".
    const auto is = [&aName](const char *aItem) { return aName == QLatin1String(aItem); };
    // Makes the order of the branches matter. "MISearchOpenCat" also contains "OpenCat", so the
    // search branch has to stand above the catalogue branch, or the search item would open the
    // catalogue window.
    const auto has = [&aName](const char *aPart) { return aName.contains(QLatin1String(aPart)); };
    // May be null; the commands that go through ShellLinks() are then skipped without a message.
    TShellServices *shell = TShellServices::Current();
    if (is("MIAbout") || is("miDarvoAbout")) {
        if (shell)
            ShellLinks().ShowAboutForm();
    } else if (has("miDarvoShowBlackList")) {
        if (TBlackListForm *form = ShowBlackListForm())
            form->GoOnTop();
    } else if (has("MISearchCurrentContacts")) {
        OpenFindContacts();
    } else if (has("MISearchOpenCat")) {
        // The catalogue's search opens once the menu is closed.
        RunOnMain(FLifetime, [] { AskRunUrl(QStringLiteral("?search:cat")); });
    } else if (is("MiChangeUser") || has("miDarvoChangeUser")) {
        TKYTForm *form = KYTForm();
        // TotalCloseQuery can refuse, and then the user is not changed. Without a main form there
        // is nobody to ask and the dialog opens at once. The exit branch below works the same way
        // but passes false as the second argument.
        if (!form || form->TotalCloseQuery(nullptr, true, QStringLiteral("TFormContact.OnChangeUserClick")))
            ShowChangeUserDialog(shell ? shell->Registration.get() : nullptr);
    } else if (is("MIExit") || has("miDarvoExit")) {
        TKYTForm *form = KYTForm();
        if (!form || form->TotalCloseQuery(nullptr, false, QStringLiteral("menuitem exit")))
            Application().Terminate();
    } else if (is("MIParams") || is("miDarvoProgramParams") || is("miDarvoParamsSingle")) {
        if (shell)
            ShellLinks().ShowParamsForm(6, 0);
    } else if (has("TERMINAL") || has("Calculator") || has("TerminalRequest")) {
        // The trading terminals' and calculators' entries only hide themselves.
        aItem->SetVisible(false);
        if (has("Calculator")) {
            TMenuItem *first = FindMenuItem(QStringLiteral("miOpenCalculator1"));
            TMenuItem *second = FindMenuItem(QStringLiteral("miOpenCalculator2"));
            // The separator goes only when neither calculator is left, since one remaining entry
            // still needs it.
            if (!first->Visible() && !second->Visible())
                FindMenuItem(QStringLiteral("miOpenCalculatorsDelim"))->SetVisible(false);
        }
    } else if (has("MIContacts") || has("miDarvoContacts") || is("MIMainContacts")) {
        // Every contacts entry brings the window up. Only the one in the tray menu also runs the
        // action that shows the contacts in the main window, and that needs the shell services.
        GoOnTop();
        if (has("miDarvoContacts") && shell)
            ShellLinks().RunExActionOnFocus(QStringLiteral("actRunMDarvoShowContacts"));
    } else if (has("NewContact")) {
        TCatalogUsers *users = UsersCatalog();
        // Asks for form 2 when the user's single group element is an organisation and for 3
        // otherwise, which includes having no user catalogue.
        AskShowGlobalFormWithAction(users && users->getCurrUserOneGroupElementIsOrganization() ? 2 : 3);
    } else if (has("OpenMsgs")) {
        if (shell)
            ShellLinks().ShowMainFormPage(bmskLastMsgs, static_cast<TDarvoSubStateKind>(1), nullptr, QString(), false);
    } else if (has("OpenBoard")) {
        // The submenu holds the boards.
    } else if (has("MyNotepad")) {
        if (shell)
            ShellLinks().ShowNoteDesktop();
    } else if (has("OpenCat")) {
        if (shell)
            ShellLinks().ShowCatalogWindow();
    } else if (has("NOpenWeb")) {
        // The web profile's address would carry the session id into an outside browser:
        // the item stays hidden and opens nothing.
    } else if (is("MIHelp") || is("miDarvoHelp")) {
        ShowHelpForForm(this);
    }
}

void TFormContact::NDelContactClick(TComponent *)
{
    // The focus is read at the moment of the click, not when the menu opened. With nothing focused
    // this passes nullptr, which DeleteContact ignores.
    DeleteContact(FocusedContact());
}

void TFormContact::DeleteContact(TBaseContact *aContact)
{
    if (!FContactList || !aContact)
        return;
    try {
        // The question is asked unless the setting has been turned off, as a missing setting
        // counts as true.
        if (IniReadBool(QStringLiteral("ChShowWarningDelContact"), true)) {
            QString text = QStringLiteral("Удалить пользователя из Контактов?");
            // Three texts are possible: for a person, for a group without people and for a group
            // that still has some, so the user sees that people are involved.
            if (aContact->IsGroup())
                text = static_cast<TBaseGroup *>(aContact)->UserCount() == 0 ? QStringLiteral("Удалить группу из Контактов?")
                                                                              : QStringLiteral("Удалить группу пользователей из Контактов?");
            // Anything but Yes, closing the dialog included, leaves the list untouched. FIsTopMost
            // is handed on to the dialog together with the question.
            if (ShowMessageDlgEx(this, text, mtConfirmation, mbYesNo, FIsTopMost, true) != mrYes)
                return;
        }
        // A group is deleted by its object and a person by his id. The contact is not used again
        // after either call.
        if (aContact->IsGroup())
            FContactList->DeleteFolder(static_cast<TBaseGroup *>(aContact));
        else
            FContactList->DeleteUser(static_cast<Cardinal>(aContact->ID()));
    } catch (...) {
        LogException(QStringLiteral("TFormContact.NDelContactClick"), std::current_exception());
    }
}

TOnlineObjInfo *TFormContact::InformNowOnlineObject()
{
    TOnlineObjContainer *objects = GetOnlineObjContainer();
    TOnlineObjInfo *object = objects ? objects->GetRefOnlineObj(MakeMsgType(34, 3), stXml, false) : nullptr;
    // Each call also publishes the result to the contact list views, nullptr included, so that
    // they do not go on with an object that is no longer offered. Asking for the object is
    // therefore more than a plain read.
    if (TCatalogServices::Current())
        ContactListViews().InformNowOnlineObject = object;
    return object;
}

bool TFormContact::InformWhenOnline(Cardinal aUserID, bool &aChecked)
{
    // Cleared first, so the caller gets a definite value on every way out, the exception included.
    aChecked = false;
    try {
        TOnlineObjInfo *object = InformNowOnlineObject();
        if (!object)
            return false;
        // The tag is the id in decimal: for user 1542 it is "1542". True is returned below whether
        // or not the tag is set, because the result says only that the mark could be read.
        aChecked = object->Tags().GetTagBoolValue(QString::number(aUserID));
        return true;
    } catch (...) {
        LogException(QStringLiteral("TFormContact.InformWhenOnline"), std::current_exception());
        return false;
    }
}

void TFormContact::ToggleInformWhenOnline(Cardinal aUserID)
{
    try {
        if (TOnlineObjInfo *object = InformNowOnlineObject()) {
            const QString tag = QString::number(aUserID);
            // Reads the present mark and takes its opposite: a user not yet marked gives true
            // here, and a second click gives false.
            const bool inform = !object->Tags().GetTagBoolValue(tag);
            // Stored before the notice is prepared, so trouble with looking up the name does not
            // lose the change.
            object->Tags().SetTagBoolValue(tag, inform);
            // The tick shows only when the menu opens again: the user is told now.
            TBaseUser *user = FContactList ? FContactList->GetUserByID(aUserID) : nullptr;
            // Any missing link, be it the list, the user or his element, leads to an empty name,
            // and the notice then uses the wording without one.
            TUserElement *element = user ? user->Element() : nullptr;
            const QString name = element ? element->GetViewName() : QString();
            // inform already holds the new state, so its false means that the announcement has
            // just been switched off.
            ShowKYTNotice(nullptr, !inform ? QStringLiteral("Извещение о выходе в сеть отключено")
                                   : name.isEmpty() ? QStringLiteral("Вы получите извещение о выходе в сеть")
                                                    : QStringLiteral("Вы получите извещение, когда %1 выйдет в сеть").arg(name));
        }
    } catch (...) {
        LogException(QStringLiteral("TFormContact.ToggleInformWhenOnline"), std::current_exception());
    }
}

// ---------------------------------------------------------------- the command line

namespace {

// The window and the program's links as the switches see them.
class TFormContactCmdLineTarget : public TContactsCmdLineTarget
{
public:
    // Keeps a reference to the window and owns nothing. That suits its one use, where it lives on
    // the stack for the length of AppProcessCmdLine.
    explicit TFormContactCmdLineTarget(TFormContact &aForm) : FForm(aForm) {}
    void ClickTerminalEntry(const QString &aSwitch) override
    {
        for (TMenuItem *item : {FForm.PopupMenuDarvo->Items()}) {
            // The first character of the switch is dropped and the rest appended as it is, so a
            // switch "/FXTERMINAL" gives "miDarvoFXTERMINAL". Upper and lower case have to match
            // the table.
            const QString name = QStringLiteral("miDarvo") + aSwitch.mid(1);
            // Looks at top-level entries only. Click ends in the window's name dispatch, and a
            // name that matches no entry does nothing.
            for (Integer i = 0; i < item->Count(); ++i)
                if (item->Items(i)->Name == name)
                    item->Items(i)->Click();
        }
    }
    void ShowPhone() override
    {
        if (TShellServices::Current())
            ShellLinks().ShowSipPhone();
    }
    void StartUpSwitches(const QString &aCmdLine) override
    {
        // The whole command line is handed on, not a single switch. Without the shell services
        // this and the other calls into ShellLinks() in this class do nothing.
        if (TShellServices::Current())
            ShellLinks().MainWindowsStartUpSwitches(aCmdLine);
    }
    void GoOnTop() override { FForm.GoOnTop(); }
    bool NotesFullScreen() override { return FForm.NotesFullScreen(); }
    void ShowNoteDesktop() override
    {
        if (TShellServices::Current())
            ShellLinks().ShowNoteDesktop();
    }
    void EditNote(Integer aNoteID) override
    {
        if (TShellServices::Current())
            ShellLinks().EditNote(aNoteID);
    }

private:
    TFormContact &FForm;
};

} // namespace

bool TFormContact::NotesFullScreen() const
{
    try {
        if (TIniFileEx *ini = AcquireIniFileEx()) {
            // Taken into a local before the file is released below, so nothing is read from it
            // afterwards.
            const QString value = ini->ReadString(QStringLiteral("FormNotepad"), QStringLiteral("fullscreen"), QString());
            ReleaseIniFileEx();
            // Only the exact text "1" means full screen. Other spellings such as "true" count as
            // off, and so does a failure to get the settings file.
            return value == QLatin1String("1");
        }
    } catch (...) {
        LogException(QStringLiteral("TFormContact.NotesFullScreen"), std::current_exception());
    }
    return false;
}

void TFormContact::AppProcessCmdLine(const QString &aCmdLine, Integer &aActions)
{
    // Lives just for this call. The leading :: below picks the free function that parses the
    // switches over this method of the same name.
    TFormContactCmdLineTarget target(*this);
    ::AppProcessCmdLine(aCmdLine, target, aActions);
}

void TFormContact::AppProcessCurrentCmdLine(bool aGoOnTop)
{
    try {
        // A local copy, so the text being worked on does not change if the shared command line is
        // set again meanwhile.
        const QString text = CurrentCmdLine();
        Log(QStringLiteral("RunParams ") + text);
        // Starts at zero because AppProcessCmdLine reports by counting in it. Any switch that did
        // something makes it non-zero and keeps the window from being brought up here.
        Integer actions = 0;
        AppProcessCmdLine(text, actions);
        if (actions == 0 && aGoOnTop)
            GoOnTop();
    } catch (...) {
        LogException(QStringLiteral("AppProcessCurrentCmdLine "), std::current_exception());
    }
    // Placed after the try block so that a command line which failed is cleared as well and is not
    // run again by the next call.
    if (TShellServices::Current())
        SetCurrentCmdLine(QString());
}
