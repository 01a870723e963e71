// The notes controller's reminders and attention: the reminder check that announces due
// reminders in the tray, the attention level the hot bar's attention button shows, and the
// hot bar's note menus with the clicks on their items.
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/Data/NoteDesktops.h"
#include "ZUD/Marks/Data/NoteMenus.h"

#include <algorithm>

namespace {

// Answers the controller's reminder and hot bar messages. A reminder check walks the notes,
// announces the due ones, withdraws outdated notices and returns the time of the next check as the
// message result. The menu builders put a note or desktop id into item names, and the click
// handler takes it out again. FAnnouncedReminders carries the due ids from one check to the next,
// while a flag on the note prevents a second announcement.
constexpr Cardinal kNextReminderCheckSec = 3600;
constexpr Cardinal kReminderSyncRetrySec = 20;

// Desktops and notes are listed by caption as the user's locale orders them (case counts).
bool CaptionBefore(const QString &a, const QString &b)
{
    return QString::localeAwareCompare(a, b) < 0;
}

} // namespace

Cardinal TControlNotepad::CheckReminders(Cardinal aNow)
{
    Cardinal next = aNow + kNextReminderCheckSec;
    // While the reminder object is starting to synchronise, nothing is announced or withdrawn and
    // the check is asked for again soon: at aNow 10000 the answer is 10020.
    if (FOORemindNots && FOORemindNots->GetIsSynchStarting())
        return aNow + kReminderSyncRetrySec;
    int due = 0;
    std::vector<Cardinal> announced;
    for (int i = 0; i < FNotes->Count(); ++i) {
        TOneNote *n = FNotes->GetItem(i);
        if (!n->IsLive() || n->FDateRemind == 0)
            continue;
        if (aNow < n->FDateRemind) {
            // The earliest future reminder wins, but the wait is never longer than an hour. At
            // aNow 10000 the limit is 13600; a reminder at 12000 brings it down to 12000, one at
            // 20000 leaves it alone.
            next = std::min(next, n->FDateRemind);
            continue;
        }
        ++due;
        // Notes announced by an earlier check are recorded too; otherwise the clean-up below would
        // take down their notices while they are still due.
        announced.push_back(n->FID);
        if (n->FRemindedRemind)
            continue;
        // Set before the callbacks run, so a tray call that throws is not repeated at the next
        // check.
        n->FRemindedRemind = true;
        Int64 stored = 0;
        QString text;
        NoteReminder(n, stored, text);
        // A reminder without a text of its own says which note it is about.
        if (text.trimmed().isEmpty())
            text = QStringLiteral("Заметка \"%1\"").arg(n->FCaption);
        try {
            if (AddReminderInformer)
                AddReminderInformer(n->FID, text);
        } catch (...) {
            // The exception ends here so that the remaining reminders are still handled and the
            // next check time is still returned.
            LogException(QStringLiteral("TControlNotepad.CheckReminders AddInformer"), std::current_exception());
        }
        if (EnsureNewMsgFormExsist && EnsureNewMsgFormExsist() && OpenEditorOf)
            OpenEditorOf(n, true, 0, false);
    }
    // A notice whose note is gone or no longer due leaves the tray.
    std::sort(announced.begin(), announced.end());
    // Compares the previous check with this one: if 5 and 9 were due before and only 9 is now, the
    // notice of 5 is removed. The binary search relies on the sort just above.
    for (Cardinal id : FAnnouncedReminders)
        if (!std::binary_search(announced.begin(), announced.end(), id) && RemoveReminderInformer)
            RemoveReminderInformer(id);
    FAnnouncedReminders = std::move(announced);
    // Counts every due reminder, not just newly announced ones, so blinking lasts until none is
    // due.
    FRemindBlinking = due > 0;
    if (SetRemindBlinking)
        SetRemindBlinking(FRemindBlinking);
    return next;
}

void TControlNotepad::RemindersChanged()
{
    if (FKytEvents)
        FKytEvents->UpdateReminderPoint(1);
}

LRESULT TControlNotepad::SmallestAttention(LRESULT aCurrent) const
{
    LRESULT result = aCurrent;
    for (int i = 0; i < FNotes->Count(); ++i) {
        const TOneNote *n = FNotes->GetItem(i);
        // Level 0 means no attention, so it is skipped on a note and replaced as a starting value.
        // With aCurrent 2 and notes at 3 and 1 the result is 1; with aCurrent 0 and one note at 3
        // it is 3.
        if (n->IsLive() && n->FAttantionOn != 0 && (result == 0 || n->FAttantionOn < result))
            result = n->FAttantionOn;
    }
    return result;
}

std::vector<TNoteMenuEntry> TControlNotepad::AttentionMenuEntries() const
{
    std::vector<TNoteMenuEntry> entries;
    // Level 1 comes first; within a level the notes keep the list's order by id.
    for (Integer level = 1; level <= 3; ++level) {
        bool any = false;
        for (int i = 0; i < FNotes->Count(); ++i) {
            TOneNote *n = FNotes->GetItem(i);
            if (!n->IsLive() || n->FAttantionOn != level)
                continue;
            TNoteMenuEntry e;
            e.Level = level;
            e.Name = QLatin1String(kMiOpenNoteByID) + QString::number(n->FID);
            e.Caption = n->FCaption;
            e.Note = n;
            entries.push_back(std::move(e));
            any = true;
        }
        // A level without notes adds no separator, so the menu shows no empty groups. The last
        // group ends with a line as well.
        if (any) {
            TNoteMenuEntry line;
            line.Kind = nmeLine;
            line.Level = level;
            line.Name = QStringLiteral("-");
            entries.push_back(std::move(line));
        }
    }
    return entries;
}

std::vector<TNoteMenuEntry> TControlNotepad::DesktopMenuEntries() const
{
    // The default desktop is left out of the sort and put in front afterwards, so its caption has
    // no influence on its place.
    std::vector<TNoteDesktop *> desks;
    for (int i = 0; i < FDesktops->GetCount(); ++i)
        if (TNoteDesktop *d = FDesktops->GetNoteDeskTopByIndex(i); d != FDesktops->DefDesktop())
            desks.push_back(d);
    std::stable_sort(desks.begin(), desks.end(),
                     [](const TNoteDesktop *a, const TNoteDesktop *b) { return CaptionBefore(a->FCaption, b->FCaption); });
    desks.insert(desks.begin(), FDesktops->DefDesktop());

    std::vector<TOneNote *> notes;
    for (int i = 0; i < FNotes->Count(); ++i)
        if (TOneNote *n = FNotes->GetItem(i); n->IsLive())
            notes.push_back(n);
    std::stable_sort(notes.begin(), notes.end(), [](const TOneNote *a, const TOneNote *b) {
        const int c = QString::localeAwareCompare(a->FCaption, b->FCaption);
        // Notes with equal captions are ordered by id, which puts the older one first.
        return c != 0 ? c < 0 : a->GetDateAdd10() < b->GetDateAdd10();
    });

    std::vector<TNoteMenuEntry> entries;
    for (TNoteDesktop *desk : desks) {
        // -1 places entries directly in the top menu, as is done for the default desktop.
        int sub = -1;
        if (desk != FDesktops->DefDesktop()) {
            TNoteMenuEntry s;
            s.Kind = nmeSubMenu;
            s.Name = QStringLiteral("miNoteDesc_") + QString::number(desk->FID);
            s.Caption = desk->FCaption;
            // The submenu's own index, taken before it is appended. If the default desktop has two
            // notes, its create item, line and notes fill 0 to 3, so the next submenu is 4 and its
            // items carry SubMenu 4.
            sub = static_cast<int>(entries.size());
            entries.push_back(std::move(s));
        }
        TNoteMenuEntry create;
        create.Kind = nmeCreate;
        create.SubMenu = sub;
        create.Name = QLatin1String(kMiCreateNoteInDesc) + QString::number(desk->FID);
        create.Caption = QStringLiteral("Создать заметку");
        entries.push_back(std::move(create));
        TNoteMenuEntry line;
        line.Kind = nmeLine;
        line.SubMenu = sub;
        line.Name = QStringLiteral("-");
        entries.push_back(std::move(line));
        for (TOneNote *n : notes) {
            if (n->FDesktopID != desk->FID)
                continue;
            TNoteMenuEntry e;
            e.SubMenu = sub;
            e.Name = QLatin1String(kMiOpenNoteByID) + QString::number(n->FID);
            e.Caption = n->FCaption;
            e.Note = n;
            // Marks any note with a reminder set, whether or not it is due yet.
            e.AlarmOverlay = n->FDateRemind != 0;
            entries.push_back(std::move(e));
        }
    }
    return entries;
}

void TControlNotepad::OnNoteMenuItemClick(const QString &aItemName)
{
    const qsizetype cut = aItemName.indexOf(QLatin1Char('_'));
    if (cut < 0)
        return;
    // The prefix keeps its underscore because the name constants are compared with it included.
    // Names without one, such as the "-" of separator lines, have already been ignored.
    const QString prefix = aItemName.left(cut + 1);
    const QString rest = aItemName.mid(cut + 1);
    if (prefix == QLatin1String(kMiOpenNoteByID)) {
        const Cardinal id = rest.toUInt();
        if (FNotes->GetNoteByID(id))
            OpenNoteByID(id, false, false, 0, false);
    } else if (prefix == QLatin1String(kMiOpenNoteArchByDate)) {
        const qsizetype second = rest.indexOf(QLatin1Char('_'));
        // For "500_600" the id is 500 and the archive date 600. Without a second underscore,
        // left(-1) returns the whole text as the id and the date becomes 0.
        const Cardinal id = rest.left(second).toUInt();
        const Cardinal archDate = second < 0 ? 0 : rest.mid(second + 1).toUInt();
        if (FNotes->GetNoteByID(id))
            OpenNoteByID(id, false, false, archDate, true);
    } else if (prefix == QLatin1String(kMiCreateNoteInDesc)) {
        // Text that is not a number gives 0, which selects the default desktop.
        Integer desk = rest.toInt();
        // The desktop may have been deleted since the menu was made.
        if (desk != 0 && !FDesktops->GetDesktopByID(desk))
            desk = 0;
        OnCreateNewNote(ncBlue, desk, nullptr, nullptr, nullptr, false, QString(), QString());
    }
}

bool TControlNotepad::HandleReminderMessage(TMessage &aMsg)
{
    switch (aMsg.Msg) {
    case RM_TIMER_REMIND_UPDATE:
        // WParam brings the current time on the reminder clock, and the result takes back the time
        // of the next check.
        aMsg.Result = static_cast<LRESULT>(CheckReminders(static_cast<Cardinal>(aMsg.WParam)));
        return true;
    case RM_GET_COUNT_ATTANTION_ON:
        // The level already in the message is the starting value, so a smaller non-zero one set
        // earlier survives.
        aMsg.Result = SmallestAttention(aMsg.Result);
        return true;
    case RM_UPDATE_HOTBTN_POPUP_MENU:
        if (aMsg.WParam == kNoteAttentionHotButton) {
            // The result is raised for the attention button even when no callback is there to fill
            // the menu.
            ++aMsg.Result;
            if (FillHotBarMenu)
                FillHotBarMenu(kNoteAttentionHotButton, AttentionMenuEntries());
        } else if (aMsg.WParam == kNoteDesktopHotButton && FillHotBarMenu) {
            FillHotBarMenu(kNoteDesktopHotButton, DesktopMenuEntries());
        }
        return true;
    default:
        return false;
    }
}
