#pragma once
// Searching the user's notes for a text. A search walks the ids of the notes as they stood
// when it began, a step of a few notes at a time, so that the window running it can hand
// the main thread back between steps (for the stop button, typing, the store's own
// handlers) without a nested event loop: each step looks its notes up again by id, so a note
// deleted or a list emptied in between is simply passed over. A note is a hit when its
// caption contains the text, else when its stored text does (the BBCode with its tags; an
// old RTF note in the BBCode the conversion makes of it); a link note is judged by its
// caption alone. Letters of every script match whatever their case. Only live notes are
// searched (new, stored, edited or being sent; not deleted nor waiting for the deletion to
// go out). Main thread only.
#include "platform/WinTypes.h"

#include <QString>
#include <QStringView>

#include <vector>

class TNoteList;

// Whether a stored text of that content type contains aText, letters compared without case:
// BBCode as it stands, RTF converted to BBCode first; a link's text never does.
bool NoteContentContains(Byte aContentType, QStringView aContent, const QString &aText);

class TNoteSearch
{
public:
    // Takes the ids of the list's notes in list order (nothing to do for an empty text).
    TNoteSearch(TNoteList &aList, const QString &aText);
    TNoteSearch(const TNoteSearch &) = delete;
    TNoteSearch &operator=(const TNoteSearch &) = delete;

    const QString &Text() const { return FText; }
    // The notes taken at the start and how many of them have been searched.
    int Count() const { return static_cast<int>(FIDs.size()); }
    int Done() const { return FDone; }
    bool Finished() const { return FDone >= Count(); }
    // Searches up to aMaxNotes further notes and answers the ids of the hits among them in
    // list order.
    std::vector<Cardinal> Step(int aMaxNotes);
    // How many stored texts were read so far (a caption hit reads none).
    int ContentsRead() const { return FContentsRead; }

private:
    struct TPending
    {
        Cardinal ID = 0;
        bool Hit = false;
        bool NeedsContent = false;
    };
    void ReadContents(std::vector<TPending> &aBatch);

    TNoteList &FList;
    QString FText;
    std::vector<Cardinal> FIDs;
    int FDone = 0;
    int FContentsRead = 0;
};
