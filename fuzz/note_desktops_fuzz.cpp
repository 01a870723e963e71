// The note desktops object comes from the server (the user's other machines): any tag names
// and settings texts must be read without crashing, the default desktop always stays, ids
// stay unique, and a desktop's settings written and read again give the same desktop.
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Marks/Data/NoteDesktops.h"

#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));
    // Lines of "name<TAB>value".
    TSyncTags tags;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab > 0)
            tags.PutTag(line.left(tab), line.mid(tab + 1), 1);
    }
    TNoteDeskTops desks;
    int changes = 0;
    desks.LoadFromTags(tags, changes);
    desks.LoadFromTags(tags, changes);
    if (!desks.GetDesktopByID(0))
        __builtin_trap();
    QSet<Integer> ids;
    for (int i = 0; i < desks.GetCount(); ++i) {
        TNoteDesktop *d = desks.GetNoteDeskTopByIndex(i);
        if (ids.contains(d->FID))
            __builtin_trap();
        ids.insert(d->FID);
        TNoteDesktop again(d->FID);
        again.FCaption = d->FCaption;
        again.ApplySettingsText(d->SettingsText(QString()));
        if (again.FCaption != d->FCaption || again.FActiveMode != d->FActiveMode || again.FSortColumn != d->FSortColumn
            || again.FSortDirection != d->FSortDirection || again.FWallpaperNeeded != d->FWallpaperNeeded)
            __builtin_trap();
    }
    return 0;
}
