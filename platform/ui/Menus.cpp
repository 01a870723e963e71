/*
 * Builds the tree of menu items, shows it through a popup menu's window and turns what comes back
 * into clicks. Popup runs OnPopup, updates the actions and calls Track, which opens the window;
 * when tracking ends, TrackingEnded posts the chosen command to the owner window, where the popup
 * list's WndProc hands it to each menu's DispatchCommand until one knows it. Item setters climb to
 * the root item to find the menu and lay an open window out again. Command numbers, the tracked
 * menus, the menu font and the shared popup list live in the window services, so most entry points
 * need those to exist. Handlers may change or free items and menus, which is why several steps
 * copy, look again or return at once.
 */
#include "platform/ui/Menus.h"

#include "platform/Messages.h"
#include "platform/ui/ActnList.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/MenuLooks.h"
#include "platform/ui/PopupMenuWindow.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WinMessages.h"
#include "platform/ui/WindowServices.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QWidget>

#include <algorithm>

namespace {

// Command numbers of the live items (the window set's): each item takes the next free one,
// so that a command posted for an item that has gone meanwhile finds nothing rather than
// another item.
Word AllocateMenuCommand()
{
    TWindowIdTables::TMenuCommands &commands = *TWindowServices::Required().MenuCommands;
    // Tries each number from 1 to 65535 at most once, starting where the last search stopped. The
    // step after 65535 goes to 1, skipping 0, because 0 means "no command" to ReleaseMenuCommand,
    // TrackingEnded and DispatchCommand.
    for (int n = 0; n < 65535; ++n) {
        const Word c = commands.Next;
        commands.Next = commands.Next == 65535 ? 1 : static_cast<Word>(commands.Next + 1);
        if (!commands.Used[c]) {
            commands.Used[c] = true;
            return c;
        }
    }
    // Every number is taken: the item lives without a command, and DispatchCommand refuses 0 so
    // that it is not found by accident.
    return 0;
}

void ReleaseMenuCommand(Word aCommand)
{
    // After the set has ended there is nothing to give the number back to.
    if (TWindowServices *set = aCommand ? TWindowServices::Current() : nullptr)
        set->MenuCommands->Used[aCommand] = false;
}

// Walks the whole branch, the item first and then those under it, since a branch may be built
// before it joins a menu and the menu has to hear of each item in it.
void NotifyInserted(TPopupMenu *aMenu, TMenuItem *aItem)
{
    aMenu->ItemInserted(aItem);
    for (Integer i = 0; i < aItem->Count(); ++i)
        NotifyInserted(aMenu, aItem->Items(i));
}

// Depth first, testing aItem itself before the items under it. Starting at a menu's root this also
// finds the root, which DispatchPopup needs when the menu as a whole is about to open.
TMenuItem *FindMenuItemIn(TMenuItem *aItem, HMENU aValue, TFindItemKind aKind)
{
    if (!aItem)
        return nullptr;
    const bool hit = aKind == fkCommand ? aItem->Command() == aValue : aItem->Handle() == aValue;
    if (hit)
        return aItem;
    for (Integer i = 0; i < aItem->Count(); ++i)
        if (TMenuItem *found = FindMenuItemIn(aItem->Items(i), aValue, aKind))
            return found;
    return nullptr;
}

// The one table of key names, used both to write and to read shortcuts, so the two directions
// agree. Letters and digits have virtual key codes equal to their characters. A key without a name
// gives an empty string, which ShortCutToText passes on and TextToShortCut skips.
QString VirtualKeyName(Word aKey)
{
    if ((aKey >= 'A' && aKey <= 'Z') || (aKey >= '0' && aKey <= '9'))
        return QString(QChar(aKey));
    if (aKey >= VK_F1 && aKey <= VK_F12)
        return QStringLiteral("F%1").arg(aKey - VK_F1 + 1);
    switch (aKey) {
    case VK_BACK: return QStringLiteral("BkSp");
    case VK_TAB: return QStringLiteral("Tab");
    case VK_RETURN: return QStringLiteral("Enter");
    case VK_ESCAPE: return QStringLiteral("Esc");
    case VK_SPACE: return QStringLiteral("Space");
    case VK_PRIOR: return QStringLiteral("PgUp");
    case VK_NEXT: return QStringLiteral("PgDn");
    case VK_END: return QStringLiteral("End");
    case VK_HOME: return QStringLiteral("Home");
    case VK_LEFT: return QStringLiteral("Left");
    case VK_UP: return QStringLiteral("Up");
    case VK_RIGHT: return QStringLiteral("Right");
    case VK_DOWN: return QStringLiteral("Down");
    case VK_INSERT: return QStringLiteral("Ins");
    case VK_DELETE: return QStringLiteral("Del");
    default: return QString();
    }
}

// The menus being tracked now: one at a time, unless a menu is opened over another on
// purpose (TPM_RECURSE). They are the window set's; a menu freed after its set ends has
// nothing to leave.
std::vector<TPopupMenu *> &TrackedPopupMenus()
{
    return TWindowServices::Required().TrackedMenus;
}

void ForgetTrackedMenu(TPopupMenu *aMenu)
{
    if (TWindowServices *set = TWindowServices::Current())
        std::erase(set->TrackedMenus, aMenu);
}

} // namespace

// ---------------------------------------------------------------- shortcuts

TShortCut ShortCut(Word aKey, TShiftState aShift)
{
    // The modifiers share the word with the key, in its high byte, so a key code that reaches into
    // that byte would be read back as modifiers. Ctrl+S, for instance, is 0x53 | 0x4000 = 0x4053.
    if (aKey & 0xFF00)
        return scNone;
    TShortCut r = aKey;
    if (aShift & ssShift)
        r |= scShift;
    if (aShift & ssCtrl)
        r |= scCtrl;
    if (aShift & ssAlt)
        r |= scAlt;
    return r;
}

void ShortCutToKey(TShortCut aShortCut, Word &aKey, TShiftState &aShift)
{
    aKey = aShortCut & 0xFF;
    aShift = 0;
    if (aShortCut & scShift)
        aShift |= ssShift;
    if (aShortCut & scCtrl)
        aShift |= ssCtrl;
    if (aShortCut & scAlt)
        aShift |= ssAlt;
}

QString ShortCutToText(TShortCut aShortCut)
{
    const QString name = VirtualKeyName(aShortCut & 0xFF);
    if (name.isEmpty())
        return QString();
    QString r;
    if (aShortCut & scShift)
        r += QStringLiteral("Shift+");
    if (aShortCut & scCtrl)
        r += QStringLiteral("Ctrl+");
    if (aShortCut & scAlt)
        r += QStringLiteral("Alt+");
    return r + name;
}

// Strips modifiers from the front until a pass finds none, then compares the rest with every key
// name. "ctrl+shift+f5" loses "ctrl+" in the first pass and "shift+" in the second, leaving "f5":
// key 0x74 with 0x6000, so 0x6074.
TShortCut TextToShortCut(const QString &aText)
{
    struct TModifier
    {
        const char *Name;
        TShortCut Bit;
    };
    static constexpr TModifier kModifiers[] = {{"Shift+", scShift}, {"Ctrl+", scCtrl}, {"Alt+", scAlt}};
    QString rest = aText.trimmed();
    TShortCut shift = scNone;
    for (bool found = true; found;) {
        found = false;
        for (const TModifier &m : kModifiers) {
            const QString name = QString::fromLatin1(m.Name);
            // The text must be longer than the modifier, so something is left to name the key.
            // "Ctrl+" alone is therefore not stripped; it matches no key name and ends as scNone.
            if (rest.size() > name.size() && rest.startsWith(name, Qt::CaseInsensitive)) {
                shift |= m.Bit;
                rest = rest.mid(name.size());
                found = true;
            }
        }
    }
    if (rest.isEmpty())
        return scNone;
    for (Word key = 1; key < 0x100; ++key) {
        const QString name = VirtualKeyName(key);
        if (!name.isEmpty() && name.compare(rest, Qt::CaseInsensitive) == 0)
            return static_cast<TShortCut>(key | shift);
    }
    return scNone;
}

TShortCut ShortCutFromMessage(const TMessage &aMessage)
{
    TShiftState shift = KeyboardShiftState() & (ssShift | ssCtrl | ssAlt);
    // A system key message itself stands for Alt, so the bit is set whatever the keyboard state
    // says.
    if (aMessage.Msg == WM_SYSKEYDOWN || aMessage.Msg == WM_SYSKEYUP)
        shift |= ssAlt;
    return ShortCut(static_cast<Word>(aMessage.WParam & 0xFF), shift);
}

QString StripHotkey(const QString &aText)
{
    QString r;
    r.reserve(aText.size());
    for (qsizetype i = 0; i < aText.size(); ++i) {
        // Skips the mark and copies the character after it unexamined, which is how "&&" leaves
        // one "&": "Save && &Quit" becomes "Save & Quit". A lone "&" at the very end has nothing
        // to mark and stays.
        if (aText[i] == QLatin1Char('&') && i + 1 < aText.size())
            ++i;
        r += aText[i];
    }
    return r;
}

TFont &SystemMenuFont()
{
    return TWindowServices::Required().MenuFont;
}

TSysLocale &SysLocale()
{
    // The system's text direction, read once; only tests change it.
    // static: test hook
    static TSysLocale locale = [] {
        TSysLocale l;
        l.MiddleEast = QLocale::system().textDirection() == Qt::RightToLeft;
        return l;
    }();
    return locale;
}

// ---------------------------------------------------------------- TMenuItem

TMenuItem::TMenuItem(TComponent *aOwner) : TComponent(aOwner), FCommand(AllocateMenuCommand())
{
    // An item made with the menu as its owner is announced here, before it has a parent; Insert
    // announces it again when it joins the tree. An ItemInserted override must therefore cope with
    // hearing of the same item twice.
    if (auto *menu = dynamic_cast<TPopupMenu *>(aOwner))
        menu->ItemInserted(this);
}

namespace {

// A menu item bound to an action shows what the action shows.
class TMenuActionLink final : public TActionLink
{
public:
    explicit TMenuActionLink(TMenuItem *aItem) : TActionLink(aItem), FItem(aItem) {}
    void SetCaption(const QString &aValue) override { FItem->SetCaption(aValue); }
    void SetEnabled(bool aValue) override { FItem->SetEnabled(aValue); }
    void SetVisible(bool aValue) override { FItem->SetVisible(aValue); }
    void SetChecked(bool aValue) override { FItem->SetChecked(aValue); }
    void SetImageIndex(Integer aValue) override { FItem->SetImageIndex(aValue); }
    void SetShortCut(TShortCut aValue) override { FItem->SetShortCut(aValue); }
    void SetHint(const QString &aValue) override { FItem->Hint = aValue; }

private:
    TMenuItem *FItem;
};

} // namespace

TMenuItem::~TMenuItem()
{
    Destroying();
    // The link holds a bare pointer to this item, so it goes before the item is taken apart.
    FActionLink.reset();
    // Must come before the item leaves its parent: GetParentMenu climbs through FParent, and
    // afterwards the menu could no longer be found to be told which item is going.
    if (TPopupMenu *menu = GetParentMenu())
        menu->ItemsChanged(this);
    // Out of the tree first: the items under it then go without telling the menu again.
    if (FParent) {
        std::erase(FParent->FItems, this);
        FParent = nullptr;
    }
    while (!FItems.empty())
        delete FItems.back(); // each one leaves our list
    ReleaseMenuCommand(FCommand);
}

void TMenuItem::SetCaption(const QString &aCaption)
{
    // Setting the same value again does nothing, here and in the other setters, which spares an
    // open menu a new layout.
    if (aCaption == FCaption)
        return;
    FCaption = aCaption;
    MenuChanged();
}

bool TMenuItem::IsLine() const
{
    return FCaption == QLatin1String("-");
}

void TMenuItem::SetChecked(bool aValue)
{
    if (aValue == FChecked)
        return;
    FChecked = aValue;
    // The others are cleared through the field rather than SetChecked, so the menu is told once,
    // at the end. Only siblings with the same group index count, and unchecking a radio item
    // leaves its group with none checked.
    if (aValue && FRadioItem && FParent)
        for (TMenuItem *other : FParent->FItems)
            if (other != this && other->FRadioItem && other->FGroupIndex == FGroupIndex)
                other->FChecked = false;
    MenuChanged();
}

void TMenuItem::SetDefault(bool aValue)
{
    if (aValue == FDefault)
        return;
    FDefault = aValue;
    MenuChanged();
}

void TMenuItem::SetEnabled(bool aValue)
{
    if (aValue == FEnabled)
        return;
    FEnabled = aValue;
    MenuChanged();
}

void TMenuItem::SetVisible(bool aValue)
{
    if (aValue == FVisible)
        return;
    FVisible = aValue;
    MenuChanged();
}

void TMenuItem::SetRadioItem(bool aValue)
{
    if (aValue == FRadioItem)
        return;
    FRadioItem = aValue;
    MenuChanged();
}

void TMenuItem::SetImageIndex(Integer aValue)
{
    if (aValue == FImageIndex)
        return;
    FImageIndex = aValue;
    MenuChanged();
}

void TMenuItem::SetShortCut(TShortCut aValue)
{
    if (aValue == FShortCut)
        return;
    FShortCut = aValue;
    MenuChanged();
}

void TMenuItem::SetSubMenuImages(TCustomImageList *aImages)
{
    if (aImages == FSubMenuImages)
        return;
    // The free notification follows the pointer: it is given up on the old list and asked for on
    // the new one, so that Notification can clear FSubMenuImages when the list is freed first.
    if (FSubMenuImages)
        FSubMenuImages->RemoveFreeNotification(this);
    FSubMenuImages = aImages;
    if (aImages)
        aImages->FreeNotification(this);
    MenuChanged();
}

void TMenuItem::Add(TMenuItem *aItem)
{
    Insert(Count(), aItem);
}

void TMenuItem::Insert(Integer aIndex, TMenuItem *aItem)
{
    if (!aItem || aItem == this)
        return;
    // A cycle would also keep GetParentMenu climbing forever.
    for (TMenuItem *p = FParent; p; p = p->FParent)
        if (p == aItem)
            return; // an item cannot hold its own ancestor
    if (aItem->FParent)
        aItem->FParent->Remove(aItem);
    // Clamped only after the item has left its old parent, which may be this one. With A, B and C
    // here, Insert(3, A) first leaves two items, so 3 becomes 2 and A lands at the end.
    aIndex = std::clamp<Integer>(aIndex, 0, Count());
    FItems.insert(FItems.begin() + aIndex, aItem);
    aItem->FParent = this;
    if (TPopupMenu *menu = GetParentMenu()) {
        NotifyInserted(menu, aItem);
        menu->ItemsChanged(nullptr);
    }
}

void TMenuItem::Remove(TMenuItem *aItem)
{
    if (!aItem || aItem->FParent != this)
        return;
    // Told while the item is still in the tree, so that the window can let go of it before it
    // leaves.
    if (TPopupMenu *menu = GetParentMenu())
        menu->ItemsChanged(aItem);
    std::erase(FItems, aItem);
    aItem->FParent = nullptr;
}

// Takes the item out through Remove and does not free it: it then belongs to the caller or its
// owner. An index out of range is ignored.
void TMenuItem::Delete(Integer aIndex)
{
    if (aIndex >= 0 && aIndex < Count())
        Remove(FItems[static_cast<size_t>(aIndex)]);
}

void TMenuItem::Clear()
{
    // The loop ends because each item's destructor erases it from FItems; deleting from the back
    // also avoids shifting the rest.
    while (!FItems.empty())
        delete FItems.back();
}

Integer TMenuItem::IndexOf(const TMenuItem *aItem) const
{
    const auto it = std::find(FItems.begin(), FItems.end(), aItem);
    return it == FItems.end() ? -1 : static_cast<Integer>(it - FItems.begin());
}

Integer TMenuItem::MenuIndex() const
{
    return FParent ? FParent->IndexOf(this) : -1;
}

void TMenuItem::SetMenuIndex(Integer aIndex)
{
    if (!FParent)
        return;
    TMenuItem *parent = FParent;
    const Integer from = parent->IndexOf(this);
    aIndex = std::clamp<Integer>(aIndex, 0, parent->Count() - 1);
    if (from == aIndex)
        return;
    // aIndex is the place the item has afterwards, counted without it. Moving A to 2 in A, B, C, D
    // leaves B, C, D after the erase and gives B, C, A, D.
    parent->FItems.erase(parent->FItems.begin() + from);
    parent->FItems.insert(parent->FItems.begin() + aIndex, this);
    MenuChanged();
}

// Looks only at the items directly under this one and returns the first match, ignoring case:
// "file" finds "&File".
TMenuItem *TMenuItem::Find(const QString &aCaption) const
{
    const QString wanted = StripHotkey(aCaption);
    for (TMenuItem *i : FItems)
        if (StripHotkey(i->FCaption).compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    return nullptr;
}

// Only a menu's root item carries FMenu, so the answer comes from the top of the tree. An item in
// a branch that has not joined a menu gets nullptr.
TPopupMenu *TMenuItem::GetParentMenu() const
{
    const TMenuItem *i = this;
    while (i->FParent)
        i = i->FParent;
    return i->FMenu;
}

bool TMenuItem::HasSubMenu() const
{
    return std::any_of(FItems.begin(), FItems.end(), [](const TMenuItem *i) { return i->FVisible; });
}

TBasicAction *TMenuItem::Action() const
{
    return FActionLink ? FActionLink->Action() : nullptr;
}

void TMenuItem::SetAction(TBasicAction *aAction)
{
    if (!aAction) {
        // Only the link goes; this branch leaves the caption, state and image the item last
        // showed.
        FActionLink.reset();
        return;
    }
    if (!FActionLink)
        FActionLink = std::make_unique<TMenuActionLink>(this);
    FActionLink->SetAction(aAction);
}

void TMenuItem::InitiateAction()
{
    if (FActionLink)
        FActionLink->Update();
}

void TMenuItem::InitiateActions()
{
    // Updating an action can run handlers that add, remove or free items, so the walk goes over a
    // copy. Each pointer is looked up in the live list before use; one that has gone is only
    // compared, never followed.
    const std::vector<TMenuItem *> items = FItems;
    for (TMenuItem *item : items)
        if (std::find(FItems.begin(), FItems.end(), item) != FItems.end())
            item->InitiateAction();
}

void TMenuItem::Click()
{
    // Toggled before any handler runs, so OnClick and the action already see the new state.
    if (AutoCheck)
        SetChecked(!FChecked);
    TBasicAction *action = Action();
    // A handler of the item's own wins over the action. When OnClick is the very handler the
    // action executes, the call goes through the action link instead, so it runs once and as an
    // execution of the action.
    if (OnClick && !(action && OnClick == action->OnExecute))
        OnClick(this);
    else if (action)
        FActionLink->Execute(this);
    else if (OnClick)
        OnClick(this);
}

bool TMenuItem::MeasureItem(TCanvas &aCanvas, Integer &aWidth, Integer &aHeight)
{
    if (!OnMeasureItem)
        return false;
    OnMeasureItem(this, aCanvas, aWidth, aHeight);
    return true;
}

bool TMenuItem::DrawItem(TCanvas &aCanvas, const TRect &aRect, bool aSelected)
{
    if (!OnDrawItem)
        return false;
    OnDrawItem(this, aCanvas, aRect, aSelected);
    return true;
}

void TMenuItem::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    if (aOperation == opRemove && aComponent == FSubMenuImages)
        FSubMenuImages = nullptr;
}

void TMenuItem::MenuChanged()
{
    if (TPopupMenu *menu = GetParentMenu())
        menu->ItemsChanged(nullptr);
}

// ---------------------------------------------------------------- TPopupMenu

TPopupMenu::TPopupMenu(TComponent *aOwner)
    : TComponent(aOwner), SubMenuDelay(MenuLooks().SubMenuDelayMs), FItems(std::make_unique<TMenuItem>())
{
    FItems->FMenu = this;
    SetPopupList(&PopupList());
}

// Leaves every place that knows the menu before taking it apart: the popup list, the tracked
// menus, then the window, which is detached before its fate is decided.
TPopupMenu::~TPopupMenu()
{
    Destroying();
    SetPopupList(nullptr);
    ForgetTrackedMenu(this);
    if (FWindow) {
        FWindow->DetachMenu();
        if (FWindow->Busy()) {
            // Freed from inside one of its own messages: the window goes once that is over.
            QWidget *w = FWindow->Widget();
            // Ownership passes from the unique_ptr to Qt's deferred deletion; destroying the
            // window here would pull it from under the message it is still handling.
            FWindow.release();
            w->deleteLater();
        } else {
            FWindow.reset();
        }
    }
    // The root must stop naming this menu first: its destructor asks GetParentMenu, and would
    // otherwise call back into a menu that is half destroyed.
    FItems->FMenu = nullptr;
    FItems.reset();
}

void TPopupMenu::SetImages(TCustomImageList *aImages)
{
    if (aImages == FImages)
        return;
    if (FImages)
        FImages->RemoveFreeNotification(this);
    FImages = aImages;
    if (aImages)
        aImages->FreeNotification(this);
    ItemsChanged(nullptr);
}

void TPopupMenu::SetOwnerDraw(bool aValue)
{
    if (aValue == FOwnerDraw)
        return;
    FOwnerDraw = aValue;
    ItemsChanged(nullptr);
}

void TPopupMenu::Popup(Integer X, Integer Y)
{
    // Set first because OnPopup may want the point and PopupPPI picks the monitor, and so the
    // density, from it. The actions are updated after OnPopup, so items the handler adds are
    // covered too.
    PopupPoint = Point(X, Y);
    DoPopup(this);
    FItems->InitiateActions();
    Track(X, Y, AlignFlags(), FPopupList ? FPopupList->Window() : PopupList().Window());
}

void TPopupMenu::DoPopup(TComponent *aSender)
{
    if (OnPopup)
        OnPopup(aSender);
}

UINT TPopupMenu::AlignFlags() const
{
    TPopupAlignment a = Alignment;
    // Only bdRightToLeft swaps the sides, and only under a right-to-left locale; the other
    // right-to-left modes affect reading alone (see UseRightToLeftReading). Centre is the same
    // either way.
    if (BiDiMode == bdRightToLeft && SysLocale().MiddleEast) {
        if (a == paLeft)
            a = paRight;
        else if (a == paRight)
            a = paLeft;
    }
    switch (a) {
    case paRight: return TPM_RIGHTALIGN;
    case paCenter: return TPM_CENTERALIGN;
    default: return TPM_LEFTALIGN;
    }
}

void TPopupMenu::Track(Integer X, Integer Y, UINT aFlags, HWND aOwnerWnd)
{
    if (!FItems->HasSubMenu())
        return;
    CloseMenu();
    if (!(aFlags & TPM_RECURSE)) {
        // Closing one menu changes the tracked list and may run handlers that free another, so the
        // loop uses a copy and closes only those still tracked at that moment.
        const std::vector<TPopupMenu *> others = TrackedPopupMenus();
        for (TPopupMenu *other : others)
            if (std::find(TrackedPopupMenus().begin(), TrackedPopupMenus().end(), other) != TrackedPopupMenus().end())
                other->CloseMenu();
    }
    FTrackOwner = aOwnerWnd;
    SendMessage(aOwnerWnd, WM_ENTERMENULOOP, 1, 0);
    if (!FWindow)
        FWindow = std::make_unique<TPopupMenuWindow>(this, nullptr);
    // Sent, not posted: the popup list's WndProc runs DispatchPopup on the root item before this
    // returns, so handlers can still fill or empty the menu ahead of Open.
    SendMessage(aOwnerWnd, WM_INITMENUPOPUP, Handle(), 0);
    if (!FItems->HasSubMenu()) {
        // Emptied while readied: nothing to show.
        TrackingEnded(0);
        return;
    }
    FWindow->Open(FItems.get(), Point(X, Y), aFlags, PopupPPI());
    TrackedPopupMenus().push_back(this);
}

void TPopupMenu::CloseMenu()
{
    if (FWindow && FWindow->IsOpen())
        FWindow->CloseAll(0);
}

bool TPopupMenu::Tracking() const
{
    return FWindow && FWindow->IsOpen();
}

// The observers hear first, then the owner gets the end of the selection and of the loop. The
// command is posted rather than sent, so the item's Click comes only after all of this has
// returned.
void TPopupMenu::TrackingEnded(Word aCommand)
{
    ForgetTrackedMenu(this);
    // The handlers may free the menu: only copies are used after the first call.
    const HWND owner = FTrackOwner;
    ClosedObservers.Run(this);
    // Flags of 0xFFFF with no menu are the Windows convention for "the menu has closed".
    SendMessage(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    SendMessage(owner, WM_EXITMENULOOP, 1, 0);
    if (aCommand)
        PostMessage(owner, WM_COMMAND, aCommand, 0);
}

TMenuItem *TPopupMenu::FindItem(HMENU aValue, TFindItemKind aKind) const
{
    return FindMenuItemIn(FItems.get(), aValue, aKind);
}

// The item is looked up again by number when the command arrives. If it was freed in between,
// nothing is found and false lets the popup list ask its next menu.
bool TPopupMenu::DispatchCommand(Word aCommand)
{
    if (!aCommand)
        return false;
    TMenuItem *item = FindItem(aCommand, fkCommand);
    if (!item)
        return false;
    item->Click();
    return true;
}

bool TPopupMenu::DispatchPopup(HMENU aMenu)
{
    TMenuItem *item = FindItem(aMenu, fkHandle);
    if (!item)
        return false;
    // The click may free the item, or the whole menu: the actions under it are updated
    // only while it lives.
    struct TItemWatch : TComponent
    {
        TMenuItem *Item;
        explicit TItemWatch(TMenuItem *aItem) : Item(aItem) { aItem->FreeNotification(this); }
        ~TItemWatch() override
        {
            // Unregisters only while the item lives; once it has gone, Item is nullptr and there
            // is nothing to unregister from.
            if (Item)
                Item->RemoveFreeNotification(this);
        }
        void Notification(TComponent *aComponent, TOperation aOperation) override
        {
            if (aOperation == opRemove && aComponent == Item)
                Item = nullptr;
        }
    } watch(item);
    item->Click();
    if (watch.Item)
        watch.Item->InitiateActions();
    return true;
}

namespace {

// Searches under aItem, not aItem itself, depth first and hidden items included. Only the first
// match counts: if IsShortCut finds it disabled or hidden, no later item with the same shortcut is
// tried.
TMenuItem *FindShortCutItem(TMenuItem *aItem, TShortCut aShortCut)
{
    for (Integer i = 0; i < aItem->Count(); ++i) {
        TMenuItem *item = aItem->Items(i);
        if (item->ShortCut() == aShortCut)
            return item;
        if (TMenuItem *found = FindShortCutItem(item, aShortCut))
            return found;
    }
    return nullptr;
}

} // namespace

bool TPopupMenu::IsShortCut(const TMessage &aKeyMessage)
{
    const TShortCut shortcut = ShortCutFromMessage(aKeyMessage);
    if (shortcut == scNone)
        return false;
    TMenuItem *item = FindShortCutItem(FItems.get(), shortcut);
    if (!item)
        return false;
    // The action is updated before the state is read, as it may enable or disable the item for the
    // present situation.
    item->InitiateAction();
    if (!item->Enabled() || !item->Visible())
        return false;
    item->Click();
    return true;
}

bool TPopupMenu::IsPlainKeyShortCut(const TMessage &aKeyMessage, TComponent *aFocused)
{
    const TShortCut shortcut = ShortCutFromMessage(aKeyMessage);
    // Only function keys: a key that types something belongs to the edit it is typed into.
    const Word key = shortcut & 0xFF;
    // F4 passes, while Shift+F4 fails on its modifier bit and Del fails on the range.
    if ((shortcut & (scShift | scCtrl | scAlt)) != 0 || key < VK_F1 || key > VK_F12)
        return false;
    return RunShortCutOn(aKeyMessage, aFocused);
}

bool TPopupMenu::IsModifiedKeyShortCut(const TMessage &aKeyMessage, TComponent *aFocused)
{
    const TShortCut shortcut = ShortCutFromMessage(aKeyMessage);
    // Shift alone is not enough: Shift+Del is left to the focused control, Ctrl+Shift+C is taken.
    if (shortcut == scNone || (shortcut & (scCtrl | scAlt)) == 0)
        return false;
    return RunShortCutOn(aKeyMessage, aFocused);
}

bool TPopupMenu::RunShortCutOn(const TMessage &aKeyMessage, TComponent *aFocused)
{
    // Checked before anything is touched, so a key that is no shortcut of this menu neither
    // changes PopupComponent nor fires OnPopup. IsShortCut searches afresh afterwards, because
    // OnPopup may have changed the items.
    if (!FindShortCutItem(FItems.get(), ShortCutFromMessage(aKeyMessage)))
        return false;
    PopupComponent = aFocused;
    if (OnPopup)
        OnPopup(this);
    return IsShortCut(aKeyMessage);
}

bool TPopupMenu::UseRightToLeftReading() const
{
    return BiDiMode != bdLeftToRight && SysLocale().MiddleEast;
}

Integer TPopupMenu::PopupPPI() const
{
    // Falls back to the screen's general density when no monitor holds the point or the monitor
    // reports none.
    TMonitor m;
    if (Screen().MonitorFromPoint(PopupPoint, m) && m.PixelsPerInch > 0)
        return m.PixelsPerInch;
    return Screen().PixelsPerInch();
}

TColor TPopupMenu::WindowColor() const
{
    return MenuLooks().WindowColor;
}

void TPopupMenu::SetPopupList(TPopupList *aList)
{
    if (aList == FPopupList)
        return;
    // Leaving the old list before joining the new one keeps a menu in one list at most, so a
    // command is not offered to it twice.
    if (FPopupList)
        FPopupList->Remove(this);
    FPopupList = aList;
    if (aList)
        aList->Add(this);
}

void TPopupMenu::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    if (aOperation == opRemove && aComponent == FImages) {
        // Cleared before the new layout, so that an open window does not reach for the list being
        // freed.
        FImages = nullptr;
        ItemsChanged(nullptr);
    }
}

void TPopupMenu::ItemsChanged(TMenuItem *aGoing)
{
    if (FWindow && FWindow->IsOpen())
        FWindow->Relayout(aGoing);
}

// ---------------------------------------------------------------- TPopupList

TPopupList::TPopupList()
{
    // The window calls back through this object's address, which is one reason a list cannot be
    // copied.
    FWindow = AllocateHWnd([this](TMessage &aMessage) { WndProc(aMessage); });
}

TPopupList::~TPopupList()
{
    // Menus may outlive the list; with the pointer cleared, their own destructors do not try to
    // leave a list that has gone.
    for (TPopupMenu *m : FMenus)
        m->FPopupList = nullptr;
    FMenus.clear();
    DeallocateHWnd(FWindow);
}

void TPopupList::Add(TPopupMenu *aMenu)
{
    if (aMenu && std::find(FMenus.begin(), FMenus.end(), aMenu) == FMenus.end())
        FMenus.push_back(aMenu);
}

void TPopupList::Remove(TPopupMenu *aMenu)
{
    std::erase(FMenus, aMenu);
}

void TPopupList::WndProc(TMessage &aMessage)
{
    switch (aMessage.Msg) {
    case WM_COMMAND:
        // Returns as soon as a menu has taken the message: its handler may have freed that menu or
        // made another, changing FMenus, so the iteration must not go on. A menu that answers
        // false has run no handler.
        for (TPopupMenu *m : FMenus)
            if (m->DispatchCommand(static_cast<Word>(LOWORD(aMessage.WParam))))
                return;
        break;
    case WM_INITMENUPOPUP:
        for (TPopupMenu *m : FMenus)
            if (m->DispatchPopup(static_cast<HMENU>(aMessage.WParam)))
                return;
        break;
    default:
        break;
    }
}

TPopupList &PopupList()
{
    TWindowServices &set = TWindowServices::Required();
    if (!set.Popups)
        set.Popups = std::make_unique<TPopupList>();
    return *set.Popups;
}

// One pass with one remembered divider. For "-", A, "-", "-", B, "-" the first is hidden because
// nothing is shown before it, the second is remembered and comes back at B, the third stays hidden
// because one is already waiting, and the last finds no shown item after it. Hidden items are
// passed over and do not count as a group.
void ShowDividersBetweenShownGroups(TMenuItem *aItems)
{
    TMenuItem *pendingDivider = nullptr;
    bool shownBefore = false;
    for (Integer i = 0; i < aItems->Count(); ++i) {
        TMenuItem *item = aItems->Items(i);
        if (item->IsLine()) {
            item->SetVisible(false);
            if (shownBefore && !pendingDivider)
                pendingDivider = item;
        } else if (item->Visible()) {
            if (pendingDivider)
                pendingDivider->SetVisible(true);
            pendingDivider = nullptr;
            shownBefore = true;
        }
    }
}
