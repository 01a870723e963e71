#pragma once
// What a top-level window shows, as one line that can be compared: the classes of its shown
// controls with how many of each, in the order of their names ("TPanel*3 TWTSpeedButton*9").
// The gallery writes it beside the page of a program window, and a walk through the running
// program prints it for the window the user opened, so the two can be held side by side.
#include "platform/ui/WinControl.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace kytgallery {

inline void CountShownControls(const TControl *aControl, QMap<QString, int> &aCounts)
{
    const auto *parent = dynamic_cast<const TWinControl *>(aControl);
    for (Integer i = 0; parent && i < parent->ControlCount(); ++i) {
        const TControl *c = parent->Controls(i);
        if (!c || !c->Visible())
            continue;
        ++aCounts[c->ClassName()];
        CountShownControls(c, aCounts);
    }
}

inline QString ShownControlsLine(const TWinControl *aWindow)
{
    QMap<QString, int> counts;
    CountShownControls(aWindow, counts);
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        parts << QStringLiteral("%1*%2").arg(it.key()).arg(it.value());
    return parts.join(QLatin1Char(' '));
}

} // namespace kytgallery
