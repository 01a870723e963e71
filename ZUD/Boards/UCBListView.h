// Shows the user-callback notification list ("showucblist") in the event-log window.
#pragma once

#include <vector>

struct TUCBListEntry;

// Writes the list into the log window's view: a separator line before every notification,
// then its filled template rendered with its input values.
void ShowUCBListInLogForm(const std::vector<TUCBListEntry> &aEntries);

// Points the notification list's view hook at the log window (called once at start-up).
void InstallUCBListView();
