/*
 * Builds the popup menus of the main window (main, status, page and contact list) and runs the
 * commands chosen in them. The builders find items by name in the popup and refresh them, adding
 * one that is absent, so a popup can be rebuilt before it opens. Outside data and effects pass
 * through TDarvoManagerLinks. Clicks reach their code either by the item's name, in
 * OnMainMenuCommand, or by a procedure stored under that name in TRunnableRefProcManager. The
 * functions at the end read the window and service singletons, which may be absent, and do nothing
 * or return a neutral value then.
 */
#include "ZUD/MainWindows/DarvoMenus.h"
#include "SDK/Presentity.h"
#include "SDK/SDKServices.h"

#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/Data/DefPageTiles.h"
#include "ZUD/MainWindows/FormDarvoMain.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "SDK/Controls/MessageDialogs.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/VGPImageList.h"
#include "SDK/KYTHandler.h"
#include "SDK/WebAuthUrls.h"
#include "SDK/ui/Clipboard.h"
#include "ZUD/UIServices/FeatureActions.h"
#include "ZUD/UIServices/InnerLinks.h"
#include "ZUD/UIServices/KYTManager.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/ui/UnitCacheControl.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Menus.h"

namespace {

// Accepts a popup or an item inside one. The item's owner is tried before its parent chain, since
// the items made here are owned by the popup even when they sit in a submenu. Any other component,
// or null, gives null, which the callers treat as "no menu".
TPopupMenu *MenuOf(TComponent *aContainer)
{
    if (auto *menu = dynamic_cast<TPopupMenu *>(aContainer))
        return menu;
    if (auto *item = dynamic_cast<TMenuItem *>(aContainer)) {
        if (auto *menu = dynamic_cast<TPopupMenu *>(item->Owner()))
            return menu;
        return item->GetParentMenu();
    }
    return nullptr;
}

// Where new items are added: the root list for a popup, the item itself for a submenu. MenuOf
// tells who owns and names an item, this function tells where it hangs.
TMenuItem *ItemsOf(TComponent *aContainer)
{
    if (auto *menu = dynamic_cast<TPopupMenu *>(aContainer))
        return menu->Items();
    return dynamic_cast<TMenuItem *>(aContainer);
}

// The index of a named picture for the list of the item's menu; -1 when unknown.
Integer DarvoMenuImageIndex(TMenuItem *aItem, const QString &aName)
{
    // An index means something only within its own image list, so the list that will draw the item
    // has to be found first. The parent's submenu list wins over the popup's list. The item must
    // therefore already be attached to its parent when this is called, or the lookup may use the
    // wrong list.
    if (aName.isEmpty())
        return -1;
    try {
        TPopupMenu *menu = aItem->GetParentMenu();
        TCustomImageList *list = aItem->Parent() && aItem->Parent()->SubMenuImages() ? aItem->Parent()->SubMenuImages()
                                 : menu                                               ? menu->Images()
                                                                                      : nullptr;
        // Only the shared 16-pixel resource list takes a resource index. With another list, or
        // with none, the index comes from the VGP images.
        if (list && list == GetResourceImageList16(16))
            return GetResourceImageIndex(aName, 0, 16);
        return GetVGPImageIndex(aName);
    } catch (...) {
        // A picture that can't be loaded must not stop the menu from opening, so the item is left
        // without one.
        return -1;
    }
}

// Null when there is no users catalogue; the callers check for it before using the user's data.
TUserElement *CurrentUserElement()
{
    TCatalogUsers *users = UsersCatalog();
    return users ? users->CurrUserElement() : nullptr;
}

// Decides whether the guide items are shown. A missing catalogue or an exception counts as "no",
// so the menus are still built and the guide stays hidden.
bool CurrentUserGroupIsOrganisation()
{
    try {
        TCatalogUsers *users = UsersCatalog();
        return users && users->getCurrUserOneGroupElementIsOrganization();
    } catch (...) {
        return false;
    }
}

void SetBadge(TMenuItem *aItem, Integer aCount, bool aImportant, bool aDot)
{
    SetMenuItemBadge(aItem, aCount, aImportant, aDot);
}

const QString kMarksImage = QStringLiteral("SVG_TAB_MARKS_DARK");

// Hides a shown separator that no shown item stands before (a block whose items are all
// hidden, the menu's start) and one that no shown item follows; a separator the builder hid
// stays hidden.
void HideDoubledSeparators(TMenuItem *aItems)
{
    // "open" is the last separator kept that still waits for a shown item after it. For item, line
    // A, line B, item: A is kept as open, B is hidden because no item came since A, and the last
    // item clears open, so A remains. If the list ended after B, A would be hidden below the loop.
    bool itemBefore = false;
    TMenuItem *open = nullptr;
    for (Integer i = 0; i < aItems->Count(); ++i) {
        TMenuItem *item = aItems->Items(i);
        // Hidden entries are skipped entirely, so a block of hidden items counts as empty and the
        // lines around it meet.
        if (!item->Visible())
            continue;
        if (item->IsLine()) {
            if (!itemBefore)
                item->SetVisible(false);
            else
                open = item;
            // A separator resets the flag whether it was kept or not, which makes the next one
            // need an item of its own before it.
            itemBefore = false;
        } else {
            itemBefore = true;
            open = nullptr;
        }
    }
    if (open)
        open->SetVisible(false);
}

// The two marks items and the notifications item, shared by the main and status menus.
void AddMarksAndNotifications(TPopupMenu *aMenu, TDarvoManagerLinks &aLinks, const TNotifyEvent &aOnClick)
{
    // The flag passed to ExpiredReminderMarks separates the user's own marks (true) from
    // everyone's (false), and the count goes on the badge. These three items are created
    // owner-drawn, unlike the plain page items.
    TMenuItem *mine = EnsureMenuItem(aMenu, QStringLiteral("MAIN_MENU_OPEN_MARKS_ON_ME"), QStringLiteral("Мои пометки"), true,
                                     false, QString(), kMarksImage, aOnClick);
    SetBadge(mine, aLinks.ExpiredReminderMarks(true), true, false);
    TMenuItem *all = EnsureMenuItem(aMenu, QStringLiteral("MAIN_MENU_OPEN_ALL_MARKS"), QStringLiteral("Все пометки"), true,
                                    false, QString(), kMarksImage, aOnClick);
    SetBadge(all, aLinks.ExpiredReminderMarks(false), true, false);
    TMenuItem *notes = EnsureMenuItem(aMenu, QStringLiteral("MAIN_MENU_UCB_NOTIFICATIONS"), QStringLiteral("Уведомления"), true,
                                      false, QString(), QStringLiteral("SVG_DARVO_NOTIFICATION_ICON_DARK"), aOnClick);
    SetBadge(notes, aLinks.ImportantNotifications(), true, false);
}

// Picks the picture for an element in an organisation list. Category 1, and category 4 when the
// element is a company, get the organisation avatar; the rest of category 4 gets the community
// avatar. Null and other categories fall back to the information picture.
QString GroupImageFor(const TBaseElement *aElement)
{
    if (!aElement)
        return QStringLiteral("SVG_TAB_INFO_DARK");
    if (aElement->CatID() == 1 || (aElement->CatID() == 4 && TOrgElement::_getIsCompany(aElement)))
        return QStringLiteral("SVG_AVATAR_DEF_ORGANIZATION$body");
    if (aElement->CatID() == 4)
        return QStringLiteral("SVG_AVATAR_DEF_COMMUNITY$body");
    return QStringLiteral("SVG_TAB_INFO_DARK");
}

} // namespace

// ---------------------------------------------------------------- building blocks

TPopupMenu *MenuOfContainer(TComponent *aContainer)
{
    return MenuOf(aContainer);
}

// Looks through the components the popup owns instead of walking the item tree, so hidden items
// and items of submenus are found too. As a result a name must be unique across the whole popup,
// submenus included. A null menu or an empty name finds nothing, so unnamed items can't be picked
// up by accident.
TMenuItem *FindNamedMenuItem(TPopupMenu *aMenu, const QString &aName)
{
    if (!aMenu || aName.isEmpty())
        return nullptr;
    for (int i = 0; i < aMenu->ComponentCount(); ++i)
        if (auto *item = dynamic_cast<TMenuItem *>(aMenu->Component(i)); item && item->Name == aName)
            return item;
    return nullptr;
}

// Finds or creates, and that is what keeps items in place between pop-ups. An existing item is
// returned where it stands, with its old type: aOwnerDrawn and the container's position matter
// only at creation, when the new item goes to the end of the container.
TMenuItem *EnsureNamedMenuItem(TComponent *aContainer, const QString &aName, bool aOwnerDrawn)
{
    TPopupMenu *menu = MenuOf(aContainer);
    TMenuItem *items = ItemsOf(aContainer);
    if (!menu || !items)
        return nullptr;
    if (TMenuItem *found = FindNamedMenuItem(menu, aName))
        return found;
    // The popup owns the item even when it is added to a submenu; otherwise FindNamedMenuItem
    // would miss it next time and a second one would be created.
    TMenuItem *item = aOwnerDrawn ? new TExMenuItem(menu) : new TMenuItem(menu);
    item->Name = aName;
    items->Add(item);
    return item;
}

// Brings an item to a known state: caption, handler and check mark are overwritten on each call,
// while an empty shortcut or picture name leaves the previous one in place. The item always comes
// out visible, so a caller that wants it hidden must call SetVisible(false) afterwards. Null is
// returned when the container belongs to no popup.
TMenuItem *EnsureMenuItem(TComponent *aContainer, const QString &aName, const QString &aCaption, bool aOwnerDrawn,
                          bool aChecked, const QString &aShortCut, const QString &aImage, const TNotifyEvent &aOnClick)
{
    TMenuItem *item = EnsureNamedMenuItem(aContainer, aName, aOwnerDrawn);
    if (!item)
        return nullptr;
    // The caption goes first because the "-" caption is what makes the item a separator, and the
    // IsLine test below depends on that.
    item->SetCaption(aCaption);
    if (!aShortCut.isEmpty())
        item->SetShortCut(TextToShortCut(aShortCut));
    if (!aImage.isEmpty())
        item->SetImageIndex(DarvoMenuImageIndex(item, aImage));
    if (!item->IsLine())
        item->OnClick = aOnClick;
    item->SetChecked(aChecked);
    item->SetVisible(true);
    return item;
}

// The "div0" prefix gives separators names of their own, so a separator and an item may share a
// base name. For "myOrgsLinesDev" the component is called "div0myOrgsLinesDev", the full name that
// HideMenuItemByName needs.
TMenuItem *EnsureMenuSeparator(TComponent *aContainer, const QString &aName)
{
    return EnsureMenuItem(aContainer, QStringLiteral("div0") + aName, QStringLiteral("-"), false, false, QString(), QString(),
                          nullptr);
}

// Ties an item named "mi" plus the action name to a registered action, which then drives it. When
// the link fails the item is hidden instead of standing there without a command; callers read
// Visible() to learn whether it can be used.
TMenuItem *EnsureActionMenuItem(TComponent *aContainer, const QString &aActionName)
{
    TMenuItem *item = EnsureNamedMenuItem(aContainer, QStringLiteral("mi") + aActionName, false);
    if (item && !LinkExActionToMenuItem(aActionName, item))
        item->SetVisible(false);
    return item;
}

// Does nothing when the item was not created yet, so builders may hide items that belong to
// another variant of the menu without checking first.
void HideMenuItemByName(TComponent *aContainer, const QString &aName)
{
    if (TMenuItem *item = FindNamedMenuItem(MenuOf(aContainer), aName))
        item->SetVisible(false);
}

// ---------------------------------------------------------------- reference procedures

void TRunnableEventCnt::onEventHandler(TComponent *aSender)
{
    // An item may be registered with an empty procedure, as "miMoveGroupTo" is because it only
    // opens a submenu; its click ends here.
    if (!evRunnable)
        return;
    // Exceptions stop here and are logged with the sender's name, so a failing command does not
    // break out into the menu's event code.
    try {
        evRunnable();
    } catch (const std::exception &e) {
        Log(QStringLiteral("ErrRun TRunnableEventCnt.onEventHandler(") + (aSender ? aSender->Name : QString()) +
            QStringLiteral("); ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Log(QStringLiteral("ErrRun TRunnableEventCnt.onEventHandler(") + (aSender ? aSender->Name : QString()) +
            QStringLiteral("); unknown"));
    }
}

TRunnableRefProcManager::TRunnableRefProcManager() = default;

// The popup is released in the destructor's body, while the members still exist, because its
// items' handlers point to the holders in FevObjList.
TRunnableRefProcManager::~TRunnableRefProcManager()
{
    FPMenuDarvoInContactList.reset();
}

// Keeps one holder per key. The first procedure given for a key stays: on later calls the slot is
// already filled and aProc is dropped. A procedure must therefore not capture what changes between
// pop-ups, such as the clicked element, but ask for it when it runs, as the contact-list items do.
TNotifyEvent TRunnableRefProcManager::ensureEventOf(const QString &aKey, TRunnableRefProc aProc)
{
    auto &slot = FevObjList[aKey];
    if (!slot)
        slot = std::make_unique<TRunnableEventCnt>(std::move(aProc));
    // The handler captures a raw pointer to the holder. The holder lives on the heap behind a
    // unique_ptr, so its address stays the same when other entries are added to the list.
    TRunnableEventCnt *holder = slot.get();
    return TNotifyEvent(FLifetime, [holder](TComponent *aSender) { holder->onEventHandler(aSender); });
}

// The popup is created at the first request and then reused; the manager owns it, so the caller
// must not delete the returned pointer.
TExPopupMenu *TRunnableRefProcManager::ensurePMenuDarvoInContactList()
{
    if (!FPMenuDarvoInContactList) {
        FPMenuDarvoInContactList = std::make_unique<TPMenuDarvoInContactList>(nullptr);
        FPMenuDarvoInContactList->Name = QStringLiteral("PMenuDarvoInContactList");
    }
    return FPMenuDarvoInContactList.get();
}

// The item's name is the key of its procedure, so the name must be set before this call and be
// unique among the items that share the manager. Two items with one name would both run the
// procedure registered first.
void SetMenuItemClickProc(TRunnableRefProcManager &aManager, TMenuItem *aItem, TRunnableRefProc aProc)
{
    if (aItem)
        aItem->OnClick = aManager.ensureEventOf(aItem->Name, std::move(aProc));
}

// The target of the click has to be detected before the base class opens the menu, because the
// contact-list items ask GetExActionDetectObj for it. If detection throws, the error is logged and
// the menu still opens.
void TPMenuDarvoInContactList::DoPopup(TComponent *aSender)
{
    try {
        DetectExActionObjFor(nullptr);
    } catch (...) {
        LogException(QStringLiteral("TPMenuDarvoInContactList.DoPopup"), std::current_exception());
    }
    TExPopupMenu::DoPopup(aSender);
}

// ---------------------------------------------------------------- run with action

void TMenuItemRunWithAction::Click()
{
    // The item carries its own command: the element and the action number stored by newMenuItem
    // are enough, and no OnClick handler is used here.
    if (!Enabled())
        return;
    AskRunActionWithElement(Element, RunActionID);
}

// With a name the item is reused between pop-ups; without one a new item is made at each call,
// which is how newListMenuItem fills its lists. The element is held as a plain pointer and
// replaced on each call, so the menu has to be rebuilt when the elements change. The parent must
// not be null.
TMenuItemRunWithAction *TMenuItemRunWithAction::newMenuItem(TMenuItem *aParent, TBaseElement *aElement, Integer aActionID,
                                                            const QString &aName)
{
    TMenuItemRunWithAction *item = nullptr;
    TPopupMenu *menu = MenuOf(aParent);
    if (!aName.isEmpty())
        item = dynamic_cast<TMenuItemRunWithAction *>(FindNamedMenuItem(menu, aName));
    if (!item) {
        // Owned by the popup when there is one, so that a named item can be found there at the
        // next build.
        item = new TMenuItemRunWithAction(menu ? static_cast<TComponent *>(menu) : aParent);
        aParent->Add(item);
        item->Name = aName;
    }
    item->SetCaption(aElement ? aElement->ShownViewName() : QString());
    item->Element = aElement;
    item->RunActionID = aActionID;
    // Only action 1 chooses a picture by the element's kind; the caller may still replace it
    // afterwards, as FillOrganisationMenuGroups does for the single root line.
    if (aActionID == 1)
        item->SetImageIndex(DarvoMenuImageIndex(item, GroupImageFor(aElement)));
    item->SetVisible(true);
    return item;
}

void TMenuItemRunWithAction::newListMenuItem(TMenuItem *aParent, const std::vector<TBaseElement *> &aElements, Integer aActionID)
{
    // The list is emptied and rebuilt because its items have no names to be found by. Extra items
    // such as "create" must be added after this call, or they would be cleared with the rest.
    aParent->Clear();
    for (TBaseElement *e : aElements)
        newMenuItem(aParent, e, aActionID, QString());
}

// ---------------------------------------------------------------- status pictures

QString DarvoStatusImageName(Integer aStatus)
{
    // The result is a base picture followed by overlays, joined by semicolons. Status 6 passes two
    // of the tests below and gives "SVG_HUMAN_ONLINE;SVG_ADD_AWAY;SVG_ADD_DND_1", while 2 gives
    // just "SVG_HUMAN_OFFLINE". Zero and values from 9 up use the unknown figure without an
    // overlay.
    QString base;
    if (aStatus == 0 || aStatus >= 9)
        base = QStringLiteral("SVG_HUMAN_UNK");
    else if (aStatus == 2 || aStatus == 8)
        base = QStringLiteral("SVG_HUMAN_OFFLINE");
    else
        base = QStringLiteral("SVG_HUMAN_ONLINE");
    if (aStatus == 3 || aStatus == 6)
        base += QStringLiteral(";SVG_ADD_AWAY");
    if (aStatus == 4 || aStatus == 7)
        base += QStringLiteral(";SVG_ADD_NA");
    if (aStatus == 5)
        base += QStringLiteral(";SVG_ADD_DND_0");
    if (aStatus == 6 || aStatus == 7)
        base += QStringLiteral(";SVG_ADD_DND_1");
    return base;
}

// The name carries the status to OnMainMenuCommand, which lower-cases it and looks for the word
// between double underscores. usOnline gives "statusMenuItem___OnLine__", which contains
// "__online__" once lower-cased. Any status without a case of its own is named offline, so a
// change here has to be matched there.
QString DarvoStatusItemName(TUserStatus aStatus)
{
    QString key;
    switch (aStatus) {
    case usOnline:
        key = QStringLiteral("OnLine");
        break;
    case usAway:
        key = QStringLiteral("AWAY");
        break;
    case usDnd:
        key = QStringLiteral("DND");
        break;
    default:
        key = QStringLiteral("offline");
        break;
    }
    return QStringLiteral("statusMenuItem_") + QStringLiteral("__") + key + QStringLiteral("__");
}

// ---------------------------------------------------------------- the main menu

void FillHomePageMenuLinks(TPopupMenu *aMenu, TMenuItem *aSeparator, const std::vector<std::pair<QString, QString>> &aLinks,
                           const TNotifyEvent &aOnClick)
{
    // Link items are recognised by type and group number, not by name. They are all hidden first,
    // then as many as needed are shown again right after the separator; leftovers from a longer
    // list stay hidden for reuse. The separator must be a direct child of the popup's root.
    TMenuItem *root = aMenu->Items();
    for (Integer i = 0; i < root->Count(); ++i)
        if (auto *url = dynamic_cast<TExMenuItemUrl *>(root->Items(i)); url && url->GroupIndex() == kDarvoMenuLinkGroup)
            url->SetVisible(false);
    Integer pos = root->IndexOf(aSeparator);
    Integer added = 0;
    for (const auto &[caption, address] : aLinks) {
        // With the separator at index 5, the first link goes to 6 and the second to 7. If last
        // time there was one link, index 7 holds some other item, so a new link is inserted there
        // and that item moves down.
        ++pos;
        auto *item = pos < root->Count() ? dynamic_cast<TExMenuItemUrl *>(root->Items(pos)) : nullptr;
        if (!item || item->GroupIndex() != kDarvoMenuLinkGroup) {
            item = new TExMenuItemUrl(aMenu);
            root->Insert(pos, item);
        }
        item->SetVisible(true);
        item->SetEnabled(true);
        // Marks the item so that the next build recognises it; without the group number it would
        // be neither hidden nor reused.
        item->SetGroupIndex(kDarvoMenuLinkGroup);
        item->SetCaption(caption);
        item->Url = address;
        item->OnClick = aOnClick;
        // Asked for after the insertion, since DarvoMenuImageIndex needs the item's parent to
        // choose the image list.
        item->SetImageIndex(DarvoMenuImageIndex(item, GetIconNameForUrl(address, true)));
        ++added;
    }
    aSeparator->SetVisible(added > 0);
}

// Builds the root line entry, which is a single item or a group, and the two groups with the
// user's organisations and communities. The single item and the root group stand for the same
// thing, so whichever is shown, the other is hidden.
void FillOrganisationMenuGroups(TPopupMenu *aMenu, TDarvoManagerLinks &aLinks, const TNotifyEvent &aOnClick)
{
    TDarvoOrgLists lists;
    // When the lists can't be had, nothing is touched and the groups stay as the previous build
    // left them.
    if (!aLinks.OrganisationLists(lists))
        return;
    // The count decides the shape of the root entry. One community without the right to create
    // lines gives 1 and a single item; with that right it gives 2, because the group also has to
    // hold the "create" command. No community gives 0 in both cases, as the right is counted only
    // beside an existing community.
    Integer count = static_cast<Integer>(lists.Communities.size());
    if (count > 0 && lists.CanCreateLines)
        ++count;
    QString groupImage = QStringLiteral("SVG_AVATAR_DEF_COMMUNITY$body");
    QString createText = QStringLiteral("Создать сообщество");
    // The first root line decides the wording: for a company the new line is called a department
    // and the picture is the organisation's. OnMainMenuCommand makes the same test on the click to
    // open the matching page.
    if (!lists.RootLines.empty() && TOrgElement::_getIsCompany(lists.RootLines.front())) {
        groupImage = QStringLiteral("SVG_AVATAR_DEF_ORGANIZATION$body");
        createText = QStringLiteral("Создать отдел");
    }
    const QString only = QStringLiteral("MAIN_MENU_ROOT_ELEMENT_LINE_ONLY");
    const QString group = QStringLiteral("MAIN_MENU_ROOT_ELEMENT_LINES_GROUP");
    // Communities without a root line have nothing to stand for: both root items stay
    // hidden instead of naming a line that does not exist.
    if (count == 0 || lists.RootLines.empty()) {
        HideMenuItemByName(aMenu, only);
        HideMenuItemByName(aMenu, group);
    } else if (count == 1) {
        TMenuItem *item = TMenuItemRunWithAction::newMenuItem(aMenu->Items(), lists.RootLines.front(), 1, only);
        item->SetImageIndex(DarvoMenuImageIndex(item, groupImage));
        HideMenuItemByName(aMenu, group);
    } else {
        HideMenuItemByName(aMenu, only);
        TMenuItem *g = EnsureMenuItem(aMenu, group, lists.RootLines.front()->ShownViewName(), false, false, QString(), groupImage,
                                      nullptr);
        // Fills the group before "create" is added, because filling starts by clearing it.
        TMenuItemRunWithAction::newListMenuItem(g, lists.RootLines, 1);
        if (lists.CanCreateLines) {
            auto *create = new TMenuItem(aMenu);
            create->Name = QStringLiteral("MAIN_MENU_ROOT_ELEMENT_LINES_INGROUP_CREATE_NEW");
            g->Add(create);
            create->SetCaption(createText);
            create->SetImageIndex(DarvoMenuImageIndex(create, QStringLiteral("SVG_PLUS_FOR_BTN")));
            create->OnClick = aOnClick;
        }
    }
    // Both groups are built alike, so their texts and lists are kept in a table. The lists are
    // pointed to, not copied, and must outlive the loop, which they do as locals of this function.
    const struct {
        const char *Group, *Create;
        const char16_t *Caption, *Empty, *CreateText, *Image;
        const std::vector<TBaseElement *> *List;
    } kinds[] = {
        {"MAIN_MENU_MY_COMPANIES_GROUP", "MAIN_MENU_MY_COMPANIES_INGROUP_CREATE_NEW", u"Мои организации", u"Нет организаций",
         u"Создать организацию", u"SVG_AVATAR_DEF_ORGANIZATION$body", &lists.Organisations},
        {"MAIN_MENU_MY_LINES_GROUP", "MAIN_MENU_MY_LINES_INGROUP_CREATE_NEW", u"Мои сообщества", u"Нет сообществ",
         u"Создать сообщество", u"SVG_AVATAR_DEF_COMMUNITY$body", &lists.Communities},
    };
    for (const auto &k : kinds) {
        // An empty list changes the caption to "none" but does not hide the group, since the
        // "create" command inside it is still of use.
        TMenuItem *g = EnsureMenuItem(aMenu, QLatin1String(k.Group),
                                      QString::fromUtf16(k.List->empty() ? k.Empty : k.Caption), false, false, QString(),
                                      QString::fromUtf16(k.Image), nullptr);
        TMenuItemRunWithAction::newListMenuItem(g, *k.List, 1);
        auto *create = new TMenuItem(aMenu);
        create->Name = QLatin1String(k.Create);
        g->Add(create);
        create->SetCaption(QString::fromUtf16(k.CreateText));
        create->SetImageIndex(DarvoMenuImageIndex(create, QStringLiteral("SVG_PLUS_FOR_BTN")));
        create->OnClick = aOnClick;
    }
}

// The product's band: its name in white on the title bars' colour.
static void DrawMenuBrandBand(TBitmap &aBitmap, Integer aWidth, Integer aPPI)
{
    // Sizes are given for 96 dots per inch and scaled: at 144 the height of 44 becomes 66. The
    // bitmap is resized and filled completely, so anything drawn into it earlier is gone.
    const Integer height = MulDiv(44, aPPI, 96);
    aBitmap.SetSize(aWidth, height);
    TCanvas &c = aBitmap.Canvas();
    c.Brush().SetColor(TColor(0x9E7965));
    c.FillRect(Rect(0, 0, aWidth, height));
    c.Brush().SetStyle(bsClear);
    c.Font().SetColor(clWhite);
    // A negative height asks for the size of the characters themselves, without the font's
    // internal leading.
    c.Font().SetHeight(-MulDiv(18, aPPI, 96));
    TRect text = Rect(MulDiv(16, aPPI, 96), 0, aWidth, height);
    c.DrawText(QStringLiteral("Ombrelia"), text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// Returns true only when the avatar was drawn. On false the bitmap may be untouched or already
// resized, so the caller has to paint it anew, as BuildMainMenu does with the brand band. Nothing
// is thrown to the caller: errors are logged and count as "not drawn".
bool drawMainCommunityElementAvatar(TDarvoHomePageInfo *aHome, TBitmap &aBitmap, Integer aMaxWidth)
{
    if (!aHome || aMaxWidth <= 14)
        return false;
    try {
        TRFStyles *styles = GetDefRFStyles();
        TRFPictureList *list = styles ? styles->BgPicList() : nullptr;
        if (!list || !aHome->MainCommunityElement())
            return false;
        const QString url = aHome->avatarFullForMainCommunityElement();
        if (url.isEmpty())
            return false;
        const Integer index = list->AddPictureByName(url);
        // Not there yet: the download cache brings it for the next pop-up.
        LoadRFPictureFromCache(list, index, 0);
        TRFGraphic *picture = list->getPicture(index);
        if (!picture || list->getIsImageBroken(index))
            return false;
        const Integer w = picture->Width(), h = picture->Height();
        if (w <= 0 || h <= 0)
            return false;
        // A picture at least as wide as the strip is scaled to its width with the proportions
        // kept: 512 by 128 in a width of 256 becomes 64 high. A narrower one keeps its own height.
        // The product is computed in 64 bits so that large pictures do not overflow it.
        const Integer height = aMaxWidth > w ? h : static_cast<Integer>(static_cast<Int64>(h) * aMaxWidth / w);
        aBitmap.SetSize(aMaxWidth, height);
        TCanvas &c = aBitmap.Canvas();
        // A narrow picture is not stretched but centred on white: with a width of 100 in 256 it
        // starts at 78. The white fill covers the margins, which would otherwise show the bitmap's
        // old content.
        if (w < aMaxWidth) {
            c.Brush().SetColor(clWhite);
            c.FillRect(Rect(0, 0, aMaxWidth, height));
            list->Draw(c, (aMaxWidth - w) / 2, (height - h) / 2, index, dsNormal);
        } else {
            list->DrawIn(c, 0, 0, aMaxWidth, height, index, dsNormal);
        }
        return true;
    } catch (const std::exception &e) {
        Log(QStringLiteral("ERROR: HomePageInfo.drawMainCommunityElementAvatar(Bitmap..), msg: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Log(QStringLiteral("ERROR: HomePageInfo.drawMainCommunityElementAvatar(Bitmap..), msg: unknown"));
    }
    return false;
}

namespace {

// Followed by the tray item's own name. OnMainMenuCommand cuts the prefix off again, so
// "MAIN_MENU_TRAY_miDarvoExit" runs the tray entry "miDarvoExit".
const QLatin1String kTrayEntryPrefix("MAIN_MENU_TRAY_");

// The tray menu's commands after the pages, each item named after its tray item so that it
// keeps its place between pop-ups; an item whose command the tray menu does not show now is
// hidden, and so is the separator when none is shown.
void FillTrayMenuEntries(TPopupMenu *aMenu, TDarvoManagerLinks &aLinks, const TNotifyEvent &aOnClick)
{
    TMenuItem *separator = EnsureMenuSeparator(aMenu, QStringLiteral("trayMenuDev"));
    // The separator's index is the anchor for the positions below: the first entry belongs at "at
    // + 1", the second at "at + 2".
    const Integer at = aMenu->Items()->IndexOf(separator);
    // Items left from the previous build are hidden first; those still in the tray menu are shown
    // again by EnsureMenuItem in the loop below.
    for (Integer i = 0; i < aMenu->Items()->Count(); ++i)
        if (TMenuItem *item = aMenu->Items()->Items(i); item->Name.startsWith(kTrayEntryPrefix))
            item->SetVisible(false);
    Integer place = at + 1;
    for (const TDarvoTrayMenuEntry &entry : aLinks.TrayMenuEntries()) {
        TMenuItem *item = EnsureMenuItem(aMenu, kTrayEntryPrefix + entry.Name, entry.Caption, false, false, QString(), QString(),
                                         aOnClick);
        // In the tray menu's order, right after the separator.
        if (const Integer now = aMenu->Items()->IndexOf(item); now != place) {
            aMenu->Items()->Remove(item);
            // Removing the item shortens the list by one, so the target index is limited to the
            // new count, which puts the item at the end.
            aMenu->Items()->Insert(std::min(place, aMenu->Items()->Count()), item);
        }
        ++place;
    }
    // "place" has moved past "at + 1" only if at least one entry was handled.
    separator->SetVisible(place > at + 1);
}

} // namespace

void BuildMainMenu(TPopupMenu *aMenu, TDarvoManagerLinks &aLinks, const TDarvoMenuContext &aContext, const TNotifyEvent &aOnClick)
{
    // The click that would open the menu was cancelled: everything is hidden and nothing is
    // rebuilt, but the items stay for the next pop-up.
    if (aContext.ClickCancelled) {
        for (Integer i = 0; i < aMenu->Items()->Count(); ++i)
            aMenu->Items()->Items(i)->SetVisible(false);
        return;
    }
    // The header: the logo strip, made once at the top.
    if (!FindNamedMenuItem(aMenu, QStringLiteral("MAIN_MENU_HEADER_LOGI_MI"))) {
        auto *header = new TMenuItemBitmap(aMenu);
        header->Name = QStringLiteral("MAIN_MENU_HEADER_LOGI_MI");
        header->SetCaption(QStringLiteral("Ombrelia"));
        header->OnClick = aOnClick;
        aMenu->Items()->Insert(0, header);
        header->OffsetRect = TRect(0, 0, -20, 0);
    }
    // The header strip: the full avatar of the organisation the build is bound to, else the
    // brand band with the product's name, as wide as the menu.
    if (auto *header = dynamic_cast<TMenuItemBitmap *>(FindNamedMenuItem(aMenu, QStringLiteral("MAIN_MENU_HEADER_LOGI_MI")))) {
        // The strip is redrawn at each build, as the resolution may have changed or the avatar may
        // have arrived since the last one. Without a known resolution 96 is used; at 144 the width
        // of 256 becomes 384.
        const Integer ppi = aMenu->PopupPPI() > 0 ? aMenu->PopupPPI() : 96;
        const Integer width = MulDiv(236 + 20, ppi, 96);
        TDarvoManager *manager = DarvoManager();
        TDarvoHomePageInfo *home = manager ? manager->HomePage() : nullptr;
        if (!home || !drawMainCommunityElementAvatar(home, header->Bitmap(), width))
            DrawMenuBrandBand(header->Bitmap(), width, ppi);
    }
    // Without a signed-in user the item is still made, with an empty caption, because the two
    // sign-out items hang under it.
    TUserElement *user = CurrentUserElement();
    TMenuItem *me = EnsureMenuItem(aMenu, QStringLiteral("MAIN_MENU_CURR_TRADER_MI"), user ? user->ShownViewName() : QString(), true,
                                   false, QString(), QString(), nullptr);
    if (auto *ex = dynamic_cast<TExMenuItem *>(me))
        ex->ExImg96Height = 15;
    me->SetImageIndex(1);
    EnsureMenuItem(me, QStringLiteral("MAIN_MENU_EXIT_MI"), QStringLiteral("Выйти с этого устройства"), false, false, QString(),
                   QString(), aOnClick);
    EnsureMenuItem(me, QStringLiteral("MAIN_MENU_EXIT_ALL_MI"), QStringLiteral("Выйти со всех устройств"), false, false, QString(),
                   QString(), aOnClick);
    EnsureMenuSeparator(aMenu, QStringLiteral("myInfoDev"));
    const QString orgsSep = QStringLiteral("div0myOrgsLinesDev");
    // The shortcut variant leaves the organisation groups out. They are hidden by name, as an
    // earlier pop-up of the same menu may have created them.
    if (!aContext.FromShortcut) {
        // The groups keep their place between the user and the marks.
        FillOrganisationMenuGroups(aMenu, aLinks, aOnClick);
        // The separator closes the groups; without any it would stand beside the one above.
        bool groups = false;
        for (const char *name : {"MAIN_MENU_ROOT_ELEMENT_LINE_ONLY", "MAIN_MENU_ROOT_ELEMENT_LINES_GROUP",
                                 "MAIN_MENU_MY_COMPANIES_GROUP", "MAIN_MENU_MY_LINES_GROUP"})
            if (TMenuItem *g = FindNamedMenuItem(aMenu, QLatin1String(name)); g && g->Visible())
                groups = true;
        EnsureMenuSeparator(aMenu, QStringLiteral("myOrgsLinesDev"))->SetVisible(groups);
    } else {
        for (const char *name : {"MAIN_MENU_ROOT_ELEMENT_LINE_ONLY", "MAIN_MENU_ROOT_ELEMENT_LINES_GROUP",
                                 "MAIN_MENU_MY_COMPANIES_GROUP", "MAIN_MENU_MY_LINES_GROUP"})
            HideMenuItemByName(aMenu, QLatin1String(name));
        HideMenuItemByName(aMenu, orgsSep);
    }
    AddMarksAndNotifications(aMenu, aLinks, aOnClick);
    TMenuItem *update = EnsureMenuItem(aMenu, QStringLiteral("MAIN_MENU_UPDATE_APPLICATION"), QStringLiteral("Обновить приложение"),
                                       true, false, QString(), QStringLiteral("SVG_UPGRADE_APP$indark"), aOnClick);
    // EnsureMenuItem has just made the item visible, so it is hidden again when there is no
    // update.
    const TDarvoUpdateState state = aLinks.UpdateState();
    if (!state.Available)
        update->SetVisible(false);
    else
        SetBadge(update, 1, state.Important || state.PublishedSecondsAgo > 2592000, true);
    TMenuItem *linksSep = EnsureMenuSeparator(aMenu, QStringLiteral("darvoSettingMenuDev"));
    // The links go directly behind this separator, and the call also sets the separator's
    // visibility, hiding it when there are no links.
    FillHomePageMenuLinks(aMenu, linksSep, aLinks.HomePageMenuLinks(), aOnClick);
    EnsureMenuSeparator(aMenu, QStringLiteral("myMarksDev"));
    // The page items keep their place after the links, whatever links came in between.
    const struct {
        const char *Name;
        const char16_t *Caption;
        const char *Image;
    } pages[] = {
        {"MAIN_MENU_OPEN_CONTACTS_TAB", u"Контакты", "SVG_DEF_PAGE_MENU_ITEM_CONTACTS"},
        {"MAIN_MENU_OPEN_LAST_MESSAGES_TAB", u"Переписка", "SVG_DEF_PAGE_MENU_ITEM_MESSAGES"},
        {"MAIN_MENU_OPEN_FORUMS_TAB", u"Каналы", "SVG_DEF_PAGE_MENU_ITEM_FORUMS"},
        {"MAIN_MENU_OPEN_APPLICATIONS_TAB", u"Сервисы", "SVG_DEF_PAGE_MENU_ITEM_APPS"},
    };
    for (const auto &p : pages)
        EnsureMenuItem(aMenu, QLatin1String(p.Name), QString::fromUtf16(p.Caption), false, false, QString(), QLatin1String(p.Image),
                       aOnClick);
    FillTrayMenuEntries(aMenu, aLinks, aOnClick);
    EnsureMenuSeparator(aMenu, QStringLiteral("settings_devider"));
    EnsureMenuItem(aMenu, QStringLiteral("MAIN_MENU_OPEN_SETTINGS"), QStringLiteral("Настройки"), false, false, QString(),
                   QStringLiteral("SVG_SETTINGS"), aOnClick);
    EnsureMenuSeparator(aMenu, QStringLiteral("settings_devider2"));
    EnsureMenuItem(aMenu, QStringLiteral("MAIN_MENU_OPEN_GLOBAL_SEARCH"), QStringLiteral("Поиск"), false, false, QString(),
                   QStringLiteral("SVG_DEF_PAGE_MENU_ITEM_SEARCH"), aOnClick);
    TMenuItem *exitSep = EnsureMenuSeparator(aMenu, QStringLiteral("appTotalExit"));
    TMenuItem *exit = EnsureMenuItem(aMenu, QStringLiteral("MAIN_MENU_APP_TOTAL_EXIT"), QStringLiteral("Выход"), false, false,
                                     QString(), QString(), aOnClick);
    // These two are shown only when the menu was opened from the contacts window; the visibility
    // is set here because the Ensure calls turn it on each time.
    exit->SetVisible(aContext.FromContactsWindow);
    exitSep->SetVisible(aContext.FromContactsWindow);
    // Opened from the contacts window the menu has its own "Выход" at the end.
    if (TMenuItem *trayExit = FindNamedMenuItem(MenuOfContainer(aMenu), kTrayEntryPrefix + QStringLiteral("miDarvoExit")))
        if (aContext.FromContactsWindow)
            trayExit->SetVisible(false);
    // Has to stay the last step, since it judges separators by the final visibility of their
    // neighbours. For example, the tray block may have lost its one shown item just above.
    HideDoubledSeparators(aMenu->Items());
}

// ---------------------------------------------------------------- the status menu

void BuildStatusMenu(TPopupMenu *aMenu, TDarvoManagerLinks &aLinks, const TDarvoMenuContext &aContext, const TNotifyEvent &aOnClick)
{
    // Unlike the main menu, this one is rebuilt from nothing, so the order of the calls below is
    // the order on screen.
    aMenu->Items()->Clear();
    // Items still owned by the popup but no longer attached would be found by name and returned by
    // EnsureNamedMenuItem without appearing in the menu, so they are deleted. The loop runs
    // backwards because each deletion shortens the component list.
    for (int i = aMenu->ComponentCount() - 1; i >= 0; --i)
        if (auto *item = dynamic_cast<TMenuItem *>(aMenu->Component(i)); item && !item->Parent())
            delete item;
    TUserElement *user = CurrentUserElement();
    // The menu has already been emptied, so without a user it stays empty.
    if (!user)
        return;
    // "Do not disturb" may come as an extra flag on the online status. It is turned into usDnd
    // here, so that the caption, the picture and the skipped entry below all follow it.
    Integer status = user->LineStatus();
    if (status == usOnline && user->LineStatusEx().Contains(ulseDND))
        status = usDnd;
    TMenuItem *mine = EnsureMenuItem(aMenu, QStringLiteral("MAIN_CONTEXT_MENU_ONLINE_STATUS"),
                                     GetUserStatusText(static_cast<TUserStatus>(status), user->IsFemale()), true, false, QString(),
                                     QString(), nullptr);
    // The status items take their pictures from the 16-pixel resource list, which fits the direct
    // resource indexes used below.
    mine->SetSubMenuImages(GetResourceImageList16(16));
    // A missing status picture is logged and the rest of the menu is still built.
    try {
        mine->SetImageIndex(GetResourceImageIndex(DarvoStatusImageName(status), 0, 16));
    } catch (...) {
        LogException(QStringLiteral("BuildStatusMenu"), std::current_exception());
    }
    for (TUserStatus s : {usOnline, usOffline, usAway, usDnd}) {
        // The current status is the caption of the parent item and is not offered again. When the
        // user is away, the submenu holds online, offline and do-not-disturb.
        if (s == status)
            continue;
        auto *item = new TMenuItem(aMenu);
        item->Name = DarvoStatusItemName(s);
        mine->Add(item);
        item->SetCaption(GetUserStatusText(s, user->IsFemale()));
        item->SetImageIndex(GetResourceImageIndex(DarvoStatusImageName(s), 0, 16));
        item->OnClick = aOnClick;
    }
    auto *offAll = new TMenuItem(aMenu);
    // Its "__offall__" mark is what OnMainMenuCommand tells apart from plain offline, to call
    // SetOwnStatus with true.
    offAll->Name = QStringLiteral("statusMenuItem___offall__");
    mine->Add(offAll);
    offAll->SetCaption(QStringLiteral("Не в сети везде"));
    offAll->SetImageIndex(GetResourceImageIndex(DarvoStatusImageName(0), 0, 16));
    offAll->OnClick = aOnClick;

    EnsureMenuItem(aMenu, QStringLiteral("MAIN_RMENU_SETMY_LIVEMSG"), QStringLiteral("Публичная заметка"), false, false, QString(),
                   QStringLiteral("BM0X5_LIVE_MESSAGE_MAIN"), aOnClick);
    EnsureMenuSeparator(aMenu, QStringLiteral("myMarksDev"));
    AddMarksAndNotifications(aMenu, aLinks, aOnClick);
    EnsureMenuSeparator(aMenu, QStringLiteral("miFolderActionsBlock"));
    TMenuItem *group = EnsureMenuItem(aMenu, QStringLiteral("MENU_ITEM_ADD_NEW_CONTACT_GROUP"),
                                      QStringLiteral("Добавить группу контактов"), false, false, QString(), QString(), aOnClick);
    // Adding a contact group makes sense where contacts are on view: in the active contacts
    // window, or in the main window while its list shows contacts.
    group->SetVisible(aContext.ContactsWindowActive || (aContext.MainWindowActive && aContext.MainListShowsContacts));
    EnsureMenuSeparator(aMenu, QStringLiteral("miGuideBlock"));
    EnsureMenuItem(aMenu, QStringLiteral("MONSTER_MENU_COPY_INNER_LINK"), QStringLiteral("Получить ссылку"), true, false, QString(),
                   QStringLiteral("SVG_ICON_GET_LINK"), aOnClick)
        ->SetVisible(aContext.MainWindowActive);
    EnsureMenuItem(aMenu, QStringLiteral("MAIN_MENU_OPEN_CATALOG"), QStringLiteral("Справочник"), true, false, QString(),
                   QStringLiteral("SVG_ACT_GUIDE"), aOnClick)
        ->SetVisible(CurrentUserGroupIsOrganisation());
    EnsureMenuItem(aMenu, QStringLiteral("MAIN_MENU_OPEN_GLOBAL_SEARCH"), QStringLiteral("Поиск"), false, false, QString(),
                   QStringLiteral("SVG_DEF_PAGE_MENU_ITEM_SEARCH"), aOnClick);
    // A block whose items are all hidden leaves no second line beside the next one.
    HideDoubledSeparators(aMenu->Items());
}

// ---------------------------------------------------------------- commands

void OnMainMenuCommand(TMenuItem *aItem, TDarvoManagerLinks &aLinks)
{
    // Dispatches on the item's name, so the names given by the builders are a contract: renaming
    // an item there without changing it here leaves its click without effect, as unknown names
    // fall through silently. Exceptions from a command are logged together with the item's name.
    if (!aItem)
        return;
    try {
        // Link items are recognised by type before the names are compared, because
        // FillHomePageMenuLinks gives them an address but no name.
        if (auto *url = dynamic_cast<TExMenuItemUrl *>(aItem)) {
            aLinks.OpenUrl(url->Url);
            return;
        }
        const QString &name = aItem->Name;
        TUserElement *user = CurrentUserElement();
        if (name == QLatin1String("MAIN_MENU_HEADER_LOGI_MI")) {
            aLinks.ShowAbout();
        } else if (name == QLatin1String("MAIN_MENU_EXIT_MI")) {
            aLinks.TotalExit(QStringLiteral("mdarvo menuitem exit"), true);
        } else if (name == QLatin1String("MAIN_MENU_EXIT_ALL_MI")) {
            aLinks.TotalExit(QStringLiteral("mdarvo menuitem exit from all + __offlineAll__"), true);
        } else if (name == QLatin1String("MAIN_MENU_APP_TOTAL_EXIT")) {
            aLinks.TotalExit(QStringLiteral("mdarvo menuitem exit from app only"), false);
        } else if (name == QLatin1String("MAIN_MENU_ROOT_ELEMENT_LINES_INGROUP_CREATE_NEW")) {
            // The lists are read again at the click, since they may have changed while the menu
            // was open. Page 1 is used when the first root line is a company, page 2 otherwise,
            // also when the lists can't be had.
            TDarvoOrgLists lists;
            const bool company = aLinks.OrganisationLists(lists) && !lists.RootLines.empty() &&
                                 TOrgElement::_getIsCompany(lists.RootLines.front());
            aLinks.OpenCreatePage(company ? 1 : 2);
        } else if (name == QLatin1String("MAIN_MENU_MY_COMPANIES_INGROUP_CREATE_NEW")) {
            aLinks.OpenCreatePage(3);
        } else if (name == QLatin1String("MAIN_MENU_MY_LINES_INGROUP_CREATE_NEW")) {
            aLinks.OpenCreatePage(4);
        } else if (name.startsWith(kTrayEntryPrefix)) {
            aLinks.RunTrayMenuEntry(name.mid(kTrayEntryPrefix.size()));
        } else if (name == QLatin1String("MAIN_MENU_OPEN_CATALOG")) {
            AskShowGlobalFormWithAction(2);
        } else if (name == QLatin1String("MAIN_RMENU_SETMY_LIVEMSG")) {
            // The signed-in user's own live message, whatever has the focus.
            if (!user || !RunExActionForElement(QStringLiteral("actSetLiveMessage"), user, 0, 0))
                aLinks.RunAction(QStringLiteral("actSetLiveMessage"));
        } else if (name == QLatin1String("MAIN_MENU_OPEN_MARKS_ON_ME")) {
            AskRunActionWithElement(static_cast<TBaseElement *>(user), 7);
        } else if (name == QLatin1String("MAIN_MENU_OPEN_ALL_MARKS")) {
            // Action 7 opens marks and needs an element. No real one stands for the marks of
            // everybody, so the links supply a substitute with that caption.
            AskRunActionWithElement(aLinks.FakeElement(QStringLiteral("Все пометки")), 7);
        } else if (name == QLatin1String("MAIN_MENU_UCB_NOTIFICATIONS")) {
            AskShowGlobalFormWithAction(17);
        } else if (name == QLatin1String("MAIN_MENU_UPDATE_APPLICATION")) {
            aLinks.RunAppUpdate();
        } else if (name == QLatin1String("MAIN_MENU_OPEN_CONTACTS_TAB")) {
            aLinks.ShowMainState(bmskContacts);
        } else if (name == QLatin1String("MAIN_MENU_OPEN_LAST_MESSAGES_TAB")) {
            aLinks.ShowMainState(bmskLastMsgs);
        } else if (name == QLatin1String("MAIN_MENU_OPEN_FORUMS_TAB")) {
            aLinks.ShowMainState(bmskLines);
        } else if (name == QLatin1String("MAIN_MENU_OPEN_APPLICATIONS_TAB")) {
            aLinks.ShowMainState(bmskApps);
        } else if (name == QLatin1String("MAIN_MENU_OPEN_SETTINGS")) {
            aLinks.ShowSettings(11);
        } else if (name == QLatin1String("MAIN_MENU_OPEN_GLOBAL_SEARCH")) {
            aLinks.ShowGlobalSearch();
        } else if (name == QLatin1String("MONSTER_MENU_COPY_INNER_LINK")) {
            // No sub-page and no element: the link is meant for the main section now open, not for
            // a certain conversation or channel.
            aLinks.CopyInnerLink(bsskNone, nullptr);
        } else if (name.startsWith(QLatin1String("statusMenuItem_"))) {
            // DarvoStatusItemName writes the words in mixed case ("OnLine", "AWAY"), so the
            // comparison is done on the lower-cased name.
            const QString lower = name.toLower();
            if (lower.contains(QLatin1String("__online__")))
                aLinks.SetOwnStatus(usOnline, false);
            else if (lower.contains(QLatin1String("__away__")))
                aLinks.SetOwnStatus(usAway, false);
            else if (lower.contains(QLatin1String("__dnd__")))
                aLinks.SetOwnStatus(usDnd, false);
            else if (lower.contains(QLatin1String("__offall__")))
                aLinks.SetOwnStatus(usOffline, true);
            else if (lower.contains(QLatin1String("__offline_")))
                aLinks.SetOwnStatus(usOffline, false);
        } else if (name == QLatin1String("MENU_ITEM_ADD_NEW_CONTACT_GROUP")) {
            QString group;
            // A cancelled question ends the command without a message, and so does a name made of
            // blanks alone. A name that already exists is reported to the user and nothing is
            // added.
            if (!aLinks.AskText(QStringLiteral("Добавить группу контактов"), QStringLiteral("Введите название группы:"), group))
                return;
            if (group.trimmed().isEmpty())
                return;
            if (aLinks.ContactGroupExists(group)) {
                aLinks.ShowMessage(QStringLiteral("Группа \"") + group + QStringLiteral("\" уже есть в контактах"));
                return;
            }
            aLinks.AddContactGroup(group);
        }
    } catch (...) {
        LogException(QStringLiteral("OnMainMenuCommand ") + aItem->Name, std::current_exception());
    }
}

// ---------------------------------------------------------------- the page menu

void BuildPageMenu(TPopupMenu *aMenu, TDarvoManagerLinks &aLinks, TDarvoSubStateKind aKind, TBaseElement *aElement,
                   const TDarvoPageMenuHooks &aHooks, const TDarvoMenuContext &aContext, const TNotifyEvent &aOnClick)
{
    // Built anew each time, because the set of items depends on the kind of the page. The tab that
    // matches aKind gets the check mark.
    aMenu->Items()->Clear();
    const struct {
        const char *Name;
        const char16_t *Caption;
        const char *Image;
        TDarvoSubStateKind Kind;
    } tabs[] = {
        {"MONSTER_MENU_OPEN_MESSAGES", u"Переписка", "SVG_TAB_MESSAGES_DARK", bsskMessages},
        {"MONSTER_MENU_OPEN_LINES", u"Каналы", "SVG_TAB_FORUMS_DARK", bsskLines},
        {"MONSTER_MENU_OPEN_MARKS", u"Пометки", "SVG_TAB_MARKS_DARK", bsskMarks},
        {"MONSTER_MENU_OPEN_INFO", u"Информация", "SVG_TAB_INFO_DARK", bsskInfo},
    };
    for (const auto &t : tabs)
        EnsureMenuItem(aMenu, QLatin1String(t.Name), QString::fromUtf16(t.Caption), false, aKind == t.Kind, QString(),
                       QLatin1String(t.Image), aOnClick);
    // Tab commands appear for windows that can hold tabs. The caption names the mode the click
    // will switch to, while the picture shows the present one. Both items use the window's own
    // hooks instead of the shared handler.
    if (aHooks.TabbedWindow) {
        EnsureMenuSeparator(aMenu, QStringLiteral("MONSTER_MENU_TOGLE_TABS_ALLOW"));
        EnsureMenuItem(aMenu, QStringLiteral("MONSTER_MENU_TOGLE_TABS_ALLOW"),
                       aHooks.TabsAllowed ? QStringLiteral("Переписки в отдельных окнах") : QStringLiteral("Все переписки в одном окне"),
                       false, false, QString(), aHooks.TabsAllowed ? QStringLiteral("SVG_TABS_ENABLED") : QStringLiteral("SVG_TABS_DISABLED"),
                       aHooks.ToggleTabs);
        if (aHooks.TabsAllowed)
            EnsureMenuItem(aMenu, QStringLiteral("MONSTER_MENU_CLOSE_ALLTABS"), QStringLiteral("Закрыть все вкладки"), false, false,
                           QString(), QString(), aHooks.CloseAllTabs);
    }
    if (aKind == bsskLines) {
        // The separator takes the name of the item it introduces; the "div0" prefix keeps the two
        // names apart.
        EnsureMenuSeparator(aMenu, QStringLiteral("MONSTER_MENU_TOGLE_HARD_READING_FORUM_SCHEME"));
        const bool hard = aLinks.HardReadingScheme(aElement);
        TMenuItem *item = EnsureMenuItem(aMenu, QStringLiteral("MONSTER_MENU_TOGLE_HARD_READING_FORUM_SCHEME"),
                                         QStringLiteral("Отслеживать прочтение"), false, hard, QString(), QString(), aOnClick);
        // Keeps the state that was shown when the menu was built, next to the check mark, for the
        // click handler to read.
        item->Tag = hard ? 1 : 0;
    }
    TMenuItem *unsubscribe = EnsureMenuItem(aMenu, QStringLiteral("MONSTER_MENU_UNSUBSCRIBE_LINE"), QStringLiteral("Отписаться"), false,
                                            false, QString(), QString(), aOnClick);
    // An item for those who hold Ctrl while opening the menu on a channel they follow. The order
    // of the tests spares the subscription query in the other cases.
    unsubscribe->SetVisible(aContext.CtrlHeld && aKind == bsskLines && aLinks.FollowsChannel(aElement));
    EnsureMenuSeparator(aMenu, QStringLiteral("MONSTER_MENU_COPY_INNER_LINK"));
    QString link = QStringLiteral("Получить ссылку");
    if (aKind == bsskMessages)
        link = QStringLiteral("Получить ссылку на переписку");
    else if (aKind == bsskLines)
        link = QStringLiteral("Получить ссылку на канал");
    else if (aKind == bsskInfo)
        link = QStringLiteral("Получить ссылку на информацию");
    EnsureMenuItem(aMenu, QStringLiteral("MONSTER_MENU_COPY_INNER_LINK"), link, true, false, QString(),
                   QStringLiteral("SVG_ICON_GET_LINK"), aOnClick);
    // The information page and pages of other kinds get no search item.
    if (aKind == bsskMessages || aKind == bsskLines || aKind == bsskMarks)
        EnsureMenuItem(aMenu, QStringLiteral("MONSTER_MENU_OPEN_SEARCH"), QStringLiteral("Поиск"), false, false,
                       QStringLiteral("Ctrl+F"), QStringLiteral("SVG_DEF_PAGE_MENU_ITEM_SEARCH"), aOnClick);
    if (aKind == bsskMarks) {
        EnsureMenuSeparator(aMenu, QStringLiteral("MONSTER_MENU_CREATE_MARKS_FOLDER"));
        EnsureMenuItem(aMenu, QStringLiteral("MONSTER_MENU_CREATE_MARKS_FOLDER"), QStringLiteral("Создать папку пометок"), false, false,
                       QString(), QStringLiteral("SVG_MARK_FOLDER"), aOnClick);
    }
}

// ---------------------------------------------------------------- the contact-list popup

// The items opening a page of the clicked element: its information, messages (users only) and marks.
static void AddContactListPageItems(TPopupMenu *aMenu, TRunnableRefProcManager &aProcs, TBaseElement *active, bool isUser)
{
    // Makes a click procedure for an action number. The number is captured by value, while the
    // element is looked up at the click, because the manager keeps the first procedure registered
    // under the item's name for later pop-ups too. With no element the click does nothing.
    const auto run = [](Integer aAction) {
        return [aAction] {
            if (TBaseElement *e = GetActiveElementOf(GetExActionDetectObj()))
                AskRunActionWithElement(e, aAction);
        };
    };
    const struct {
        const char *Name;
        const char16_t *Caption;
        const char *Image;
        Integer Action;
        bool Visible;
    } pages[] = {
        {"MONSTER_MENU_OPEN_INFO", u"Информация", "SVG_TAB_INFO_DARK", 1, active != nullptr},
        {"MONSTER_MENU_OPEN_MESSAGES", u"Сообщения", "SVG_TAB_MESSAGES_DARK", 2, isUser},
        {"MONSTER_MENU_OPEN_MARKS", u"Пометки", "SVG_TAB_MARKS_DARK", 7, active != nullptr},
    };
    for (const auto &p : pages) {
        TMenuItem *item = EnsureMenuItem(aMenu, QLatin1String(p.Name), QString::fromUtf16(p.Caption), false, false, QString(),
                                         QLatin1String(p.Image), nullptr);
        SetMenuItemClickProc(aProcs, item, run(p.Action));
        item->SetVisible(p.Visible);
    }
}

// The items moving the clicked contact group within the list, enabled where it can go.
static void AddContactListGroupMoveItems(TMenuItem *move, TRunnableRefProcManager &aProcs, TDarvoManagerLinks &aLinks,
                                         TBaseGroup *group)
{
    // The pointer to the links is stored in the click procedures, which the manager keeps after
    // this function returns. The links object must therefore live as long as those items can be
    // clicked.
    TDarvoManagerLinks *links = &aLinks;
    // The group is asked for again by the click: it may be gone meanwhile.
    const auto targetGroup = [links] { return links->MenuContactGroup(); };
    // A set of bits: 2 allows moving to the top, 1 one place up, and 4 both down and to the
    // bottom. A value of 5 enables up, down and bottom but not top; without a group all four are
    // disabled.
    const Integer moves = group ? aLinks.ContactGroupMoves(group) : 0;
    const struct {
        const char *Name;
        const char16_t *Caption;
        Integer Where;
        bool Enabled;
    } moveItems[] = {
        {"miMoveGroupTop", u"В начало", 0, (moves & 2) != 0},
        {"miMoveGroupUp", u"Выше", 1, (moves & 1) != 0},
        {"miMoveGroupDown", u"Ниже", 2, (moves & 4) != 0},
        {"miMoveGroupBottom", u"В конец", 3, (moves & 4) != 0},
    };
    for (const auto &m : moveItems) {
        TMenuItem *item = EnsureMenuItem(move, QLatin1String(m.Name), QString::fromUtf16(m.Caption), false, false, QString(), QString(),
                                         nullptr);
        // Copied out of the table row so that the procedure holds the number itself and not a
        // reference to a local table.
        const Integer where = m.Where;
        SetMenuItemClickProc(aProcs, item, [links, targetGroup, where] { links->MoveContactGroup(targetGroup(), where); });
        item->SetEnabled(m.Enabled);
    }
}

void BuildContactListMenu(TPopupMenu *aMenu, TRunnableRefProcManager &aProcs, TDarvoManagerLinks &aLinks,
                          const TDarvoMenuContext &aContext)
{
    // As in the main menu, a cancelled click hides the items without rebuilding them.
    if (aContext.ClickCancelled) {
        for (Integer i = 0; i < aMenu->Items()->Count(); ++i)
            aMenu->Items()->Items(i)->SetVisible(false);
        return;
    }
    // The set was detected when the popup opened, in TPMenuDarvoInContactList::DoPopup. It decides
    // here what is shown; the click procedures ask for it again instead of keeping these pointers.
    TDragBaseObj *set = GetExActionDetectObj();
    TBaseElement *active = GetActiveElementOf(set);
    const bool isUser = dynamic_cast<TUserElement *>(active) != nullptr;
    TBaseGroup *group = aLinks.MenuContactGroup();
    const bool isGroup = group != nullptr;
    AddContactListPageItems(aMenu, aProcs, active, isUser);
    // The history window on the conversation with the person (Shift+F4, as in the contacts
    // window's own menu).
    EnsureActionMenuItem(aMenu, QStringLiteral("actViewHistoryFrom"));
    // A call to the person: the phone's action answers for the set (hidden without a phone);
    // with stored numbers it lists them.
    EnsureActionMenuItem(aMenu, QStringLiteral("actCallToElement"))->InitiateAction();
    // The request to be told once the person has read every message of the user's.
    EnsureActionMenuItem(aMenu, QStringLiteral("actNotifyAboutUserReadAllMyMsgs"));
    TMenuItem *folders = EnsureMenuSeparator(aMenu, QStringLiteral("devPublicFolder"));
    bool anyFolder = false;
    // EnsureActionMenuItem hides an item whose action can't be linked, so one visible item is
    // enough to keep the separator.
    for (const char *action : {"actRunPublicFolderWithUser", "actRunPublicUserFolder", "actRunPublicSectionFolder"})
        if (TMenuItem *item = EnsureActionMenuItem(aMenu, QLatin1String(action)); item && item->Visible())
            anyFolder = true;
    // Without a folder item the separator would stand beside the next one.
    folders->SetVisible(anyFolder);
    EnsureMenuSeparator(aMenu, QStringLiteral("devUserActions"));
    TMenuItem *actions = EnsureMenuItem(aMenu, QStringLiteral("miUserActions"), QStringLiteral("Действия"), false, false, QString(),
                                        QString(), nullptr);
    // Adds an entry to the "actions" submenu, registers its procedure and sets its visibility
    // last, because EnsureMenuItem shows the item. It returns the item so that a caller can go on
    // with it, as the check mark below does.
    const auto sub = [&](const char *aName, const char16_t *aCaption, bool aVisible, TRunnableRefProc aProc) {
        TMenuItem *item = EnsureMenuItem(actions, QLatin1String(aName), QString::fromUtf16(aCaption), false, false, QString(),
                                         QString(), nullptr);
        SetMenuItemClickProc(aProcs, item, std::move(aProc));
        item->SetVisible(aVisible);
        return item;
    };
    TDarvoManagerLinks *links = &aLinks;
    const auto target = [] { return GetActiveElementOf(GetExActionDetectObj()); };
    const auto targetGroup = [links] { return links->MenuContactGroup(); };
    bool informChecked = false;
    // The state is asked for only when a user was clicked; otherwise informChecked keeps its false
    // and the item is hidden.
    const bool informVisible = isUser && aLinks.InformOnlineState(active, informChecked);
    sub("miSetInformUsOnline", u"Извещать о выходе в сеть", informVisible,
        [links, target] { links->ToggleInformOnline(target()); })
        ->SetChecked(informChecked);
    sub("miMoveContactToOtherGroup", u"Переместить в другую группу контактов", isUser,
        [links, target] { links->MoveContactToOtherGroup(target()); });
    sub("miDeleteFromContacts", u"Удалить из контактов", isUser, [links] { links->DeleteFromContacts(); });
    TUserElement *me = CurrentUserElement();
    // Complaining and blacklisting are not offered on the signed-in user's own entry.
    sub("miComplainUser", u"Пожаловаться", isUser && active != me && aLinks.ComplaintsAvailable(),
        [links, target] { links->ComplainAbout(target()); });
    // On the person the menu opened on, whatever control has the focus by the click.
    sub("miAddUserToBlackList", u"Добавить в черный список", isUser && active != me,
        [target] { RunExActionForElement(QStringLiteral("actUserToBlackList"), target(), 0, 0); });
    // Has no procedure of its own: it is the parent of the four move items and its click is
    // ignored by the event holder.
    TMenuItem *move = sub("miMoveGroupTo", u"Переместить", isGroup, nullptr);
    AddContactListGroupMoveItems(move, aProcs, aLinks, group);
    sub("miDeleteGroupFromContacts", u"Удалить", isGroup, [links] { links->DeleteFromContacts(); });
    sub("miSetFolderStyle", u"Установить цвет", isGroup, [links, targetGroup] { links->SetGroupStyle(targetGroup()); });
    bool any = false;
    // The submenu's entry stays in place but is disabled when nothing under it is visible, as
    // happens when neither a user nor a group was clicked.
    for (Integer i = 0; i < actions->Count(); ++i)
        any = any || actions->Items(i)->Visible();
    actions->SetEnabled(any);
    const bool guide = CurrentUserGroupIsOrganisation();
    EnsureMenuSeparator(aMenu, QStringLiteral("devGuideAndAddContacts"))->SetVisible(guide);
    TMenuItem *openGuide = EnsureMenuItem(aMenu, QStringLiteral("miOpenGuide"), QStringLiteral("Справочник и добавление контактов"),
                                          false, false, QString(), QStringLiteral("SVG_ACT_GUIDE"), nullptr);
    SetMenuItemClickProc(aProcs, openGuide, [] { AskShowGlobalFormWithAction(2); });
    openGuide->SetVisible(guide);
}

// ---------------------------------------------------------------- what a provider may call

std::vector<std::pair<QString, QString>> DarvoHomePageMenuLinks()
{
    // Gives caption and address pairs in the order FillHomePageMenuLinks shows them. Without a
    // manager or a home page the list is empty, and that hides the links' separator.
    std::vector<std::pair<QString, QString>> result;
    TDarvoManager *manager = DarvoManager();
    if (TDarvoHomePageInfo *home = manager ? manager->HomePage() : nullptr)
        for (const auto &entry : home->MenuItems())
            result.emplace_back(entry->caption, entry->url);
    return result;
}

// Starts the search with the sub-tab the navigation proposes, or with bsskNone while the main
// window or its navigation does not exist. Without a manager nothing happens.
void ShowDarvoMainGlobalSearch()
{
    TDarvoManager *manager = DarvoManager();
    if (!manager)
        return;
    TFormDarvoMain *main = DarvoMainForm();
    TDarvoNavigation *navi = main ? main->DarvoNavi() : nullptr;
    manager->ShowDarvoGlobalSearch(3, navi ? navi->getSubTabForGlobalSearch() : bsskNone, QString());
}

// Switches the state first and then raises the window. Without a main window neither step is
// taken.
void ShowDarvoMainState(TDarvoMainStateKind aKind)
{
    TFormDarvoMain *main = DarvoMainForm();
    if (!main)
        return;
    ShowMainFormState(aKind);
    main->GoOnTop();
}

// Has two uses: with a real kind the link points to that page of the element, and with bsskNone to
// the main section now open. In the second case a missing window or state ends the call, as there
// would be nothing to link to.
void CopyDarvoInnerLink(TDarvoSubStateKind aKind, TBaseElement *aElement)
{
    TDarvoMainStateKind mainState = bmskNone;
    if (aKind == bsskNone) {
        TFormDarvoMain *main = DarvoMainForm();
        TDarvoNavigation *navi = main ? main->DarvoNavi() : nullptr;
        TDarvoMainStateAbstract *state = navi ? navi->DarvoMainStateView() : nullptr;
        if (!state)
            return;
        mainState = state->MainStateKind();
    }
    QString link;
    GetInnerLinkSectionPath(mainState, aKind, aElement, link);
    // An empty path leaves the clipboard as it was and shows no notice, so the user is not told of
    // a copy that did not take place.
    if (link.isEmpty())
        return;
    SetClipboardText(link);
    // The menu has closed and the clipboard shows nothing: a word at the bar it came from.
    TFormDarvoMain *main = DarvoMainForm();
    // The notice goes to the header of the open page for a page link, otherwise to the main
    // section's panel. When neither can be found, "near" stays null and is passed on like that.
    TDarvoNavigation *navi = main ? main->DarvoNavi() : nullptr;
    TControl *near = nullptr;
    if (navi && aKind != bsskNone && navi->DarvoSubStateView())
        near = navi->DarvoSubStateView()->Header();
    else if (auto *state = navi ? dynamic_cast<TDarvoMainState *>(navi->DarvoMainStateView()) : nullptr)
        near = state->Panel();
    ShowKYTNotice(near, QStringLiteral("Ссылка скопирована в буфер обмена"));
}

// The numbers match the calls in OnMainMenuCommand: 1 and 2 for a new line in an organisation or a
// community, 3 for an organisation, 4 for a community. Another number, or an empty address, opens
// nothing.
void OpenDarvoCreatePage(Integer aWhat, TBaseElement *aHomeElement)
{
    QString url;
    switch (aWhat) {
    case 1: url = GetCreateOrgChannelUrl(true); break;
    case 2: url = GetCreateCommunityChannelUrl(true); break;
    case 3: url = GetCreateCompanyUrl(true); break;
    case 4: url = GetCreateCommunityUrl(true); break;
    default: return;
    }
    if (!url.isEmpty())
        ShowUrlInMainForm(url, aHomeElement, bmskContacts, true);
}

bool DarvoAskText(const QString &aCaption, const QString &aPrompt, QString &aText)
{
    // The active form becomes the dialog's parent. The screen is asked only when the window
    // services exist; otherwise the dialog gets a null parent.
    TCustomForm *active = TWindowServices::Current() ? Screen().ActiveForm() : nullptr;
    return InputQueryEx(active, aCaption, aPrompt, aText);
}

void DarvoShowMessage(const QString &aText)
{
    TCustomForm *active = TWindowServices::Current() ? Screen().ActiveForm() : nullptr;
    ShowMessageDlgEx(active, aText, mtInformation, mbOKOnly, false, false);
}

// Without the SDK services or a presentity the answer is "not followed", which also keeps the
// unsubscribe item out of the page menu.
bool DarvoFollowsChannel(TBaseElement *aElement)
{
    TPresentity *presentity = TSDKServices::Current() ? GetPresentity() : nullptr;
    return presentity && presentity->getIsSubscribed(aElement);
}

// Subscribes or unsubscribes by the flag; the request is dropped silently when there is no
// presentity to take it.
void DarvoFollowChannel(TBaseElement *aElement, bool aFollow)
{
    TPresentity *presentity = TSDKServices::Current() ? GetPresentity() : nullptr;
    if (!presentity)
        return;
    if (aFollow)
        presentity->subscribeChannel(aElement);
    else
        presentity->unSubscribeChannel(aElement);
}
