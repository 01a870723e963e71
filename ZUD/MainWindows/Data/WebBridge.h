#pragma once
// The page bridge of the main window's browser view: a page of the web interface that has
// published a material in a channel writes one JSON line to its console, and the client
// stores the material as a local notice of that channel and goes back. Here the line is read
// and checked; the view decides whether the page may speak at all, the program stores the row.
//
// Also the unread counters the paged views show on their scroll buttons.
#include "platform/WinTypes.h"

#include <QString>

// A material a page reported as published.
struct TWebMaterial
{
    Integer MaterialID = 0;
    Integer AuthorCatID = 0;
    Integer AuthorID = 0;
    Integer ForumCatID = 0;
    Integer ForumID = 0;
    Cardinal CreationDate = 0; // UTC Unix seconds
    QString Title;
    QString PlacementCode;
};

enum TWebBridgeVerdict {
    wbvIgnored,          // not JSON, or a required value missing or wrong
    wbvUnknownPlacement, // valid, but placed in no organisation, user or community
    wbvMaterial          // a material to store
};

// Reads a page's line: "status" true (or "1"), "error_code" present and 0,
// "darvo_material_id" not 0, "news_info" an object whose "original_placement_id" decodes to
// catalogue 1, 2 or 4. The creation date defaults to aNow less 5 seconds.
TWebBridgeVerdict ReadWebMaterial(const QString &aJson, Cardinal aNow, TWebMaterial &aMaterial);

class TBadgeNaviInfo
{
public:
    TBadgeNaviInfo();
    Integer totalUnreadCount() const { return FTotalUnreadCount; }
    // 0 or below also clears the four counters and notes a change.
    void SettotalUnreadCount(Integer aValue);
    // Scrolls and reads since the last recount.
    Integer ChangeCount() const { return FChangeCount; }
    void NoteChange() { ++FChangeCount; }
    void ResetChangeCount() { FChangeCount = 0; }
    Integer UpUnreadCount = 0;
    Integer UpImportantUnreadCount = 0;
    Integer DownUnreadCount = 0;
    Integer DownImportantUnreadCount = 0;

private:
    Integer FTotalUnreadCount = -1;
    Integer FChangeCount = 0;
};
