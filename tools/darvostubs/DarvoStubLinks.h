#pragma once
// The main windows' unread counts and the program's own commands answered as a program with
// nothing to show: no counts, no update, no lists, every command left undone. For the
// stand-in providers of the gallery and the main windows' tests, which override what they
// show. Header only: a program that uses it links the main windows' library.
#include "ZUD/MainWindows/DarvoFeatureLinks.h"

#include <utility>
#include <vector>

namespace kytstub {

// Over TBase, which has the unread and the program's links among its interfaces.
template <class TBase>
class TQuietDarvoLinks : public TBase
{
public:
    Integer ElementsWithExpiredReminders() override { return 0; }
    TBaseElement *OnlyElementWithExpiredReminders() override { return nullptr; }
    Integer ExpiredReminderMarks(bool aOnlyMine) override { return aOnlyMine ? 0 : ElementsWithExpiredReminders(); }
    Integer ImportantNotifications() override { return 0; }
    Integer ImportantUnreadNotices() override { return 0; }
    std::vector<std::pair<TBaseElement *, Integer>> UsersWithUnread() override { return {}; }
    std::vector<TBaseElement *> ChannelsWithImportantUnread() override { return {}; }
    Integer MarkNoticeRead(TComponent *, TBaseElement *, Cardinal, Cardinal, Int64) override { return 0; }

    TDarvoUpdateState UpdateState() override { return {}; }
    void RunAppUpdate() override {}
    void ShowAbout() override {}
    void ShowSettings(Integer) override {}
    void TotalExit(const QString &, bool) override {}
    void SetOwnStatus(TUserStatus, bool) override {}
    bool OrganisationLists(TDarvoOrgLists &) override { return false; }
    std::vector<TDarvoTrayMenuEntry> TrayMenuEntries() override { return {}; }
    void RunTrayMenuEntry(const QString &) override {}
    bool AskText(const QString &, const QString &, QString &) override { return false; }
    void ShowMessage(const QString &) override {}
};

} // namespace kytstub
