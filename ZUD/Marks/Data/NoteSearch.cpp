/*
 * Finds the notes whose caption or stored text contains a phrase, in steps that the caller drives.
 * The constructor takes the ids; each Step judges captions in memory, lets ReadContents fetch the
 * texts of the notes still undecided, then gathers the hits. FDone carries the position from one
 * step to the next, so Step is repeated until Finished.
 */
#include "ZUD/Marks/Data/NoteSearch.h"

#include "SDK/Log.h"
#include "SDK/UnitDbBridges.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/Marks/Data/RtfBBCode.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Notes whose texts one query reads.
constexpr size_t kContentBatch = 64;

bool IsSearchedState(TNoteState aState)
{
    return aState == nsCreated || aState == nsExist || aState == nsEdited || aState == nsSending;
}

// One "?" for each id: a count of 3 ends in "IN (?,?,?)". ReadContents reads the columns by their
// position, so their order here must match its field numbers.
QString InListSQL(size_t aCount)
{
    QString sql = QStringLiteral("SELECT NT_ID, NT_CNTTYPE, NT_CONTENT FROM NOTES WHERE NT_ID IN (");
    for (size_t i = 0; i < aCount; ++i)
        sql += i ? QStringLiteral(",?") : QStringLiteral("?");
    sql += QLatin1Char(')');
    return sql;
}

} // namespace

bool NoteContentContains(Byte aContentType, QStringView aContent, const QString &aText)
{
    // Qt finds an empty string in any text, so without this every note would match.
    if (aText.isEmpty())
        return false;
    // Removing the guards copies the whole text, so it is done only when one is present; otherwise
    // the view is searched in place.
    if (aContentType == kNoteContentBBCode) {
        // Brackets the user typed are searched as he typed them.
        if (aContent.contains(QChar(kNoteBracketGuard)))
            return UnguardNoteBrackets(aContent).contains(aText, Qt::CaseInsensitive);
        return aContent.contains(aText, Qt::CaseInsensitive);
    }
    if (aContentType == kNoteContentRtf)
        return RTFToBBCode(aContent).contains(aText, Qt::CaseInsensitive);
    return false;
}

TNoteSearch::TNoteSearch(TNoteList &aList, const QString &aText) : FList(aList), FText(aText)
{
    // Without ids Count is 0, so the search is finished at once.
    if (FText.isEmpty())
        return;
    FIDs.reserve(static_cast<size_t>(aList.Count()));
    for (int i = 0; i < aList.Count(); ++i)
        FIDs.push_back(aList.GetItem(i)->ID());
}

std::vector<Cardinal> TNoteSearch::Step(int aMaxNotes)
{
    std::vector<Cardinal> hits;
    // With 100 ids, 90 done and 20 asked for, end is 100. A negative aMaxNotes counts as 0, which
    // moves nothing on, so a loop waiting for Finished needs a positive number.
    const int end = std::min(Count(), FDone + std::max(0, aMaxNotes));
    std::vector<TPending> batch;
    batch.reserve(static_cast<size_t>(end - FDone));
    for (int i = FDone; i < end; ++i) {
        const Cardinal id = FIDs[static_cast<size_t>(i)];
        // Notes are only added at the end between steps: the note usually stands where it
        // stood; else (a list emptied and read again) it is looked for, and may be gone.
        TOneNote *note = FList.GetItem(i);
        if (!note || note->ID() != id)
            note = FList.GetNoteByID(id);
        // The state is the one at this step, not at the start. A note passed over still counts as
        // done.
        if (!note || !IsSearchedState(note->State()))
            continue;
        TPending p;
        p.ID = id;
        p.Hit = note->Caption().contains(FText, Qt::CaseInsensitive);
        p.NeedsContent = !p.Hit && !note->NoteIsLink();
        batch.push_back(p);
    }
    // Moved on before the texts are read, so a failed read does not bring the same notes up again.
    FDone = end;
    ReadContents(batch);
    for (const TPending &p : batch)
        if (p.Hit)
            hits.push_back(p.ID);
    return hits;
}

// Writes Hit into the batch's own elements, so rows may arrive in any order and Step still answers
// in list order. Without an open database the notes keep the verdict of their captions.
void TNoteSearch::ReadContents(std::vector<TPending> &aBatch)
{
    TControlNotepad *owner = FList.Controller();
    TADOSimpleBridge *bridge = owner ? owner->Bridge() : nullptr;
    if (!TADOSimpleBridge::GetIsOpened(bridge))
        return;
    // Points into aBatch, which must not grow or be reordered while a query runs.
    std::unordered_map<Cardinal, TPending *> wanted;
    TSQLParams ids;
    const auto run = [&] {
        if (ids.isEmpty())
            return;
        try {
            QString scratch;
            bridge->ForEachRow(InListSQL(static_cast<size_t>(ids.size())), ids, [&](const TBridgeRow &aRow) {
                const auto it = wanted.find(aRow.GetCardinalField(0));
                if (it == wanted.end())
                    return true;
                ++FContentsRead;
                const auto type = static_cast<Byte>(aRow.GetIntField(1));
                it->second->Hit = NoteContentContains(type, aRow.GetStrView(2, scratch), FText);
                return true;
            });
        } catch (...) {
            // A text that cannot be read leaves its note judged by the caption.
            LogException(QStringLiteral("TNoteSearch.ReadContents"), std::current_exception());
        }
        // Cleared after a failure too, so the next batch starts empty; rows handled before the
        // failure keep their Hit.
        ids.clear();
        wanted.clear();
    };
    for (TPending &p : aBatch) {
        if (!p.NeedsContent)
            continue;
        wanted.emplace(p.ID, &p);
        ids.append(static_cast<qint64>(p.ID));
        if (static_cast<size_t>(ids.size()) >= kContentBatch)
            run();
    }
    // Sends the last, partly filled batch: 150 undecided notes go as 64, 64 and 22.
    run();
}
