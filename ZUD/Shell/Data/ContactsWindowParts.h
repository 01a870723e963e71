#pragma once
// The parts of the contacts window that are built apart from it: the classic hot bar, the
// catalogue-window controller and the screen-border restorer. The window holds each through
// the small face it needs here; the program makes them (TShellLinks), and until a part is
// built the program makes none and the window goes without it.
//
// Main thread only.
#include "platform/WinTypes.h"

#include <QString>

// The program-wide services the contacts window has made when it is made, in this order,
// and ended in the reverse order when it ends.
enum TContactsWindowService { cwsMsgManager, cwsTypingManager, cwsCatalogViewer, cwsHistoryWindow, cwsHotBar };
inline constexpr TContactsWindowService kContactsWindowServices[] = {cwsMsgManager, cwsTypingManager, cwsCatalogViewer,
                                                                     cwsHistoryWindow, cwsHotBar};
QString ContactsWindowServiceName(TContactsWindowService aService);

// The classic hot bar under the contact tree. The compact look the window runs in keeps it
// hidden with no buttons built; its width still counts in the window's least width.
class TContactsHotBar
{
public:
    virtual ~TContactsHotBar() = default;
    virtual void SetVisible(bool aValue) = 0;
    virtual Integer AdjustedWidth() const = 0;
};

// The controller of the catalogue windows: the window only keeps it alive for the run.
class TCatalogViewerLink
{
public:
    virtual ~TCatalogViewerLink() = default;
};

// Brings the contacts window back when the mouse is pressed at the screen border; it keeps
// the window on top when the window wants to be.
class TFormBorderRestorer
{
public:
    virtual ~TFormBorderRestorer() = default;
    virtual void SetTrackingFormStaysOnTop(bool aValue) = 0;
};
