// The notes controller joined to the tray, the message-window manager and the hot bar.
#include "program/ProgramNoteMenus.h"

#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/NoteIcons.h"
#include "ZUD/Messages/Data/MsgManager.h"
#include "ZUD/Shell/Informers.h"
#include "ZUD/UIServices/HotBar.h"
#include "platform/ui/Menus.h"

namespace {

constexpr Integer kHotMenuImage = 16;
constexpr Integer kHotButtonImage = 20;

Integer NoteMenuImage(const TOneNote *aNote)
{
    // An entry without a note gets -1 in place of a picture index.
    if (!aNote)
        return -1;
    TNotePictureKey key;
    key.IsLink = aNote->NoteIsLink();
    key.Link = aNote->LinkRec();
    key.Color = aNote->Color();
    // The link and the colour choose the picture; an attention level above 0 asks for its
    // attention form.
    return GetNoteImageIndexEx(key, aNote->Attention() > 0);
}

void FillAttentionEntries(THotBar &aBar, const std::vector<TNoteMenuEntry> &aEntries)
{
    for (const TNoteMenuEntry &e : aEntries) {
        // Level 1 is the top of the menu and has no parent. Another level names a folder item that
        // must already exist; if it does not, the entry is skipped, since a null parent would put
        // it at the top.
        TMenuItem *parent = e.Level == 1 ? nullptr : GetMarksFolderMenuItem(e.Level);
        if (e.Level != 1 && !parent)
            continue;
        if (e.Kind == nmeLine)
            aBar.AddNewBottomLine(parent);
        else if (e.Kind == nmeNote)
            aBar.AddMenuItem(e.Name, e.Caption, NoteMenuImage(e.Note), TNotifyEvent(&NoteHotMenuClick), parent, -1);
    }
}

void FillDesktopEntries(THotBar &aBar, const std::vector<TNoteMenuEntry> &aEntries)
{
    // Holds the item made for each entry under the entry's own index, so that later entries can
    // find their submenu.
    std::vector<TMenuItem *> made(aEntries.size(), nullptr);
    for (size_t i = 0; i < aEntries.size(); ++i) {
        const TNoteMenuEntry &e = aEntries[i];
        // A submenu has to come before its entries. Entry 3 with SubMenu 1 goes under made[1];
        // with SubMenu 3 or 5 it is skipped. A negative SubMenu means the top level.
        TMenuItem *parent = e.SubMenu >= 0 && static_cast<size_t>(e.SubMenu) < i ? made[static_cast<size_t>(e.SubMenu)] : nullptr;
        if (e.SubMenu >= 0 && !parent)
            continue;
        TExMenuItem *item = nullptr;
        switch (e.Kind) {
        case nmeSubMenu:
            item = aBar.AddMenuItem(e.Name, e.Caption, GetResourceImageIndex(QStringLiteral("CATALOG_MAIN"), 5, kHotMenuImage),
                                    TNotifyEvent(), parent, -1);
            break;
        case nmeCreate:
            item = aBar.AddMenuItem(e.Name, e.Caption, GetNoteColorImageIndex(ncBlue, false), TNotifyEvent(&NoteHotMenuClick),
                                    parent, -1);
            item->ImageIndexOverload = GetResourceImageIndex(QStringLiteral("MARK_UNDER"), 0, kHotMenuImage);
            break;
        case nmeLine:
            aBar.AddNewBottomLine(parent);
            break;
        case nmeNote:
            item = aBar.AddMenuItem(e.Name, e.Caption, NoteMenuImage(e.Note), TNotifyEvent(&NoteHotMenuClick), parent, -1);
            if (e.AlarmOverlay)
                item->ImageIndexOverload = GetResourceImageIndex(QStringLiteral("BTN_ALARMS"), 2, kHotMenuImage);
            break;
        }
        // A separator line leaves nullptr here, and so does a skipped entry. Whatever names one of
        // them as its submenu is therefore skipped too.
        made[i] = item;
    }
}

} // namespace

THookRegistrations InstallNoteReminders(TControlNotepad *aNotes)
{
    THookRegistrations hooks;
    if (!aNotes)
        return hooks;
    // The informer is known by its kind and the note's id. The removal below must pass the same
    // values, or the reminder would stay on show.
    hooks += InstallHook(aNotes->AddReminderInformer, [](Cardinal aNoteID, const QString &aText) {
        AddInformer(0, itReminderNote, 0, static_cast<Integer>(aNoteID), aText);
    });
    hooks += InstallHook(aNotes->RemoveReminderInformer, [](Cardinal aNoteID) {
        RemoveInformer(0, itReminderNote, 0, static_cast<Integer>(aNoteID));
    });
    hooks += InstallHook(aNotes->EnsureNewMsgFormExsist, [] {
        TMsgManager *manager = MsgManager();
        return manager && manager->EnsureNewMsgFormExsistParam();
    });
    hooks += InstallHook(aNotes->UpdateAttentionButton, [] { UpdateHotButtonInfo(hbAttentionOn); });
    // The bar is looked up when the menu is filled, not when the hook is installed, so the hook
    // may be installed before a bar exists.
    hooks += InstallHook(aNotes->FillHotBarMenu, [](WPARAM aButton, const std::vector<TNoteMenuEntry> &aEntries) {
        if (THotBar *bar = HotBar())
            FillNoteHotMenu(*bar, aButton, aEntries);
    });
    return hooks;
}

void FillNoteHotMenu(THotBar &aBar, WPARAM aButton, const std::vector<TNoteMenuEntry> &aEntries)
{
    // An exception ends here in the log and does not reach the hook's caller; items added before
    // it stay in the menu. A button other than these two adds nothing.
    try {
        if (aButton == kNoteAttentionHotButton)
            FillAttentionEntries(aBar, aEntries);
        else if (aButton == kNoteDesktopHotButton)
            FillDesktopEntries(aBar, aEntries);
    } catch (...) {
        LogException(QStringLiteral("FillNoteHotMenu"), std::current_exception());
    }
}

void NoteHotMenuClick(TComponent *aSender)
{
    auto *item = dynamic_cast<TMenuItem *>(aSender);
    TControlNotepad *notes = ControlNotepad();
    // The item's name is the link back to the note: it is the entry's Name given when the menu was
    // filled, so the two must stay the same.
    if (item && notes)
        notes->OnNoteMenuItemClick(item->Name);
}

void UpdateAttentionHotButton(THotButtonInfo &aInfo)
{
    const LRESULT level = SendKYTMessage(RM_GET_COUNT_ATTANTION_ON, 0, 0);
    // The pictures go in steps of two: level 0 takes index 0, level 1 takes 2 and level 2 takes 4.
    // The button shows as checked from level 1 up.
    aInfo.SetImageIndex(GetResourceImageIndex(QStringLiteral("BTN_ATTENTION_ON_HOTBAR"), static_cast<Integer>(2 * level),
                                              kHotButtonImage));
    aInfo.SetChecked(level > 0);
}

void PrepareNoteDesktopHotMenu()
{
    // Asks for the menu by message and does not fill it here, so the caller needs neither the bar
    // nor the entries.
    SendKYTMessage(RM_UPDATE_HOTBTN_POPUP_MENU, kNoteDesktopHotButton, 0);
}
