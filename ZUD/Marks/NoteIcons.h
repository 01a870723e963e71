#pragma once
// The pictures of notes: a plain note shows a sheet in its colour (brighter with attention
// on), a link note the icon of its target's kind, as the file manager shows it. A link
// icon is fetched once per kind, extension and size and kept in the image set under its
// name, so any number of link notes to PDF files share one entry.
#include "ZUD/Marks/Data/NoteLinkRec.h"

#include <QImage>
#include <QString>

class TResourceImages;
class TIcon;

// What a note's picture depends on.
struct TNotePictureKey
{
    bool IsLink = false;
    TNoteIconRec Link; // for a link note
    int Color = 0;     // 0..4 for a plain note; other values read as 0
};

// The icon of a link's kind at 16 (or 32 when aLarge) pixels: a folder's or the file type's
// icon of the desktop's icon theme, else the toolkit's file or folder icon, else our own
// picture; with aLinkOverlay a small link arrow in the lower left corner. False when there
// is none (the icon is left empty).
bool GetNoteLinkIcon(const TNoteIconRec &aRec, bool aLarge, bool aLinkOverlay, TIcon &aIcon);

// "file|.pdf|_att_on_16" for a link note, "ZZZ_NOTE_CA3" / "ZZZ_NOTE_C3" for a plain one.
QString GetNoteIconName(const TNotePictureKey &aNote, bool aAttention, int aSize);
// The note's picture in the image set (the shared 16-pixel set when nullptr): a link icon is
// made and added under its name on first use. -1 when there is none.
int GetNoteImageIndexEx(const TNotePictureKey &aNote, bool aAttention, TResourceImages *aImages = nullptr);
// The picture of a plain note of a colour.
int GetNoteColorImageIndex(int aColor, bool aAttention, TResourceImages *aImages = nullptr);
