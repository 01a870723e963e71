#pragma once
// A control that keeps its text in an editor of its own (not a memo of the platform) and lets
// the find dialog search it: its text as plain text, where a search goes on from, and the
// match selected in place. Positions count UTF-16 code units from 0, as the editor's own.
#include <QString>

class TSearchableText
{
public:
    virtual ~TSearchableText() = default;
    virtual QString SearchableText() const = 0;
    // The end of the selection (the caret when nothing is selected).
    virtual qsizetype SearchFrom() const = 0;
    // Selects the match and shows it.
    virtual void SelectFound(qsizetype aStart, qsizetype aLength) = 0;
};
