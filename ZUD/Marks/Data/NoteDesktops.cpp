/*
 * Keeps the list of note desktops, turns each one's view settings into a text and back, and moves
 * or copies buffered notes onto the active desktop. Loading rebuilds the list from a tag set, one
 * tag for each desktop, and hands each tag's value to the desktop to parse; saving goes the other
 * way, merging the settings into the tag's present text. The desktop with id 0 is made with the
 * list and never leaves it. Desktops that drop out of the list are marked and kept in a second
 * list, not destroyed. The paste buffer holds bare note pointers and works through the notes
 * controller inside one update bracket.
 */
#include "ZUD/Marks/Data/NoteDesktops.h"

#include "SDK/TextEncoding.h"
#include "SDK/TextUtils.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "platform/CodePage1251.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

namespace {

// Indexed by the enum value, so the order here must follow TNoteColumns. The words are also what
// the settings text stores under "srtc": changing one makes settings already saved with it
// unreadable.
constexpr std::array<const char *, 5> kColumnNames = {"ncCaption", "ncDateAdd", "ncDateMod", "ncDateRemind", "ncSize"};
constexpr std::array<const char *, 3> kModeNames = {"tdmNone", "tdmSectors", "tdmReport"};
// Desktop ids count from this moment on (Unix seconds).
constexpr Int64 kDesktopIDBase = 1257022800;

} // namespace

QString NoteColumnName(TNoteColumns aValue)
{
    return aValue < kColumnNames.size() ? QString::fromLatin1(kColumnNames[aValue]) : QString();
}

bool NoteColumnFromName(const QString &aName, TNoteColumns &aValue)
{
    // The output is written only on a match. ApplySettingsText relies on this: an unknown name
    // leaves the value it started from.
    for (size_t i = 0; i < kColumnNames.size(); ++i)
        if (aName.compare(QLatin1String(kColumnNames[i]), Qt::CaseInsensitive) == 0) {
            aValue = static_cast<TNoteColumns>(i);
            return true;
        }
    return false;
}

QString DesktopModeName(TDesktopMode aValue)
{
    return aValue < kModeNames.size() ? QString::fromLatin1(kModeNames[aValue]) : QString();
}

bool DesktopModeFromName(const QString &aName, TDesktopMode &aValue)
{
    for (size_t i = 0; i < kModeNames.size(); ++i)
        if (aName.compare(QLatin1String(kModeNames[i]), Qt::CaseInsensitive) == 0) {
            aValue = static_cast<TDesktopMode>(i);
            return true;
        }
    return false;
}

QString DefaultDesktopCaption()
{
    return QStringLiteral("Рабочий стол");
}

QString EncodeDesktopCaption(const QString &aCaption)
{
    return aCaption.isEmpty() ? QString() : Base64Encode(aCaption.toUtf8());
}

QString DecodeDesktopCaption(const QString &aValue)
{
    const QByteArray bytes = Base64Decode(aValue);
    QString text;
    if (Utf8ToWideStrict(bytes, text))
        return text;
    return CP1251ToWide(bytes);
}

// ---------------------------------------------------------------- TNoteDesktop

TNoteDesktop::TNoteDesktop(Integer aID) : FID(aID) {}

QString TNoteDesktop::SettingsText(const QString &aCurrent) const
{
    // Starting from the current text lets keys not handled here survive. A value equal to its
    // default is removed instead of written, so a desktop sorted by ncSize in direction 1 gets
    // "srtc" but no "srtd". These defaults must stay the same as those ApplySettingsText starts
    // from, or a missing key would read back as something else.
    QString text = aCurrent;
    text = FActiveMode != tdmSectors ? SetKeyListValue(text, QStringLiteral("stl"), DesktopModeName(FActiveMode))
                                     : DeleteKeyListValue(text, QStringLiteral("stl"));
    text = FSortColumn != ncDateAdd ? SetKeyListValue(text, QStringLiteral("srtc"), NoteColumnName(FSortColumn))
                                    : DeleteKeyListValue(text, QStringLiteral("srtc"));
    text = FSortDirection != 1 ? SetKeyListValue(text, QStringLiteral("srtd"), QString::number(FSortDirection))
                               : DeleteKeyListValue(text, QStringLiteral("srtd"));
    // An unrenamed default desktop stores an empty caption, and the reader puts in its own default
    // caption for id 0.
    const bool plainDefault = FID == 0 && FCaption == DefaultDesktopCaption();
    text = SetKeyListValue(text, QStringLiteral("txt"), plainDefault ? QString() : EncodeDesktopCaption(FCaption));
    text = FWallpaperNeeded ? SetKeyListValue(text, QStringLiteral("wlpnd"), QStringLiteral("1"))
                            : DeleteKeyListValue(text, QStringLiteral("wlpnd"));
    return text;
}

int TNoteDesktop::ApplySettingsText(const QString &aText)
{
    // The view settings start from the defaults and not from the present fields, so a key missing
    // from the text resets its setting. The caption differs: without a "txt" key it stays as it
    // is.
    int changes = 0;
    TDesktopMode mode = tdmSectors;
    TNoteColumns column = ncDateAdd;
    Integer direction = 1;
    bool wallpaper = false;
    QString list = aText;
    QString name;
    QString value;
    // A false result means that a pair was taken off the list; true ends the loop.
    while (!ExtractKeyListPair(list, name, value)) {
        if (name == QLatin1String("txt")) {
            QString caption = DecodeDesktopCaption(value);
            if (caption.isEmpty() && FID == 0)
                caption = DefaultDesktopCaption();
            if (caption != FCaption) {
                FCaption = caption;
                ++changes;
            }
        } else if (name == QLatin1String("stl")) {
            // Three further names are accepted besides those in kModeNames, and two of them lead
            // to the same report mode. SettingsText writes only the kModeNames form.
            if (value == QLatin1String("vsSmallIcon"))
                mode = tdmSectors;
            else if (value == QLatin1String("vsList") || value == QLatin1String("vsReport"))
                mode = tdmReport;
            else
                DesktopModeFromName(value, mode);
        } else if (name == QLatin1String("srtc")) {
            NoteColumnFromName(value, column);
        } else if (name == QLatin1String("srtd")) {
            bool ok = false;
            const int v = value.toInt(&ok);
            if (ok)
                direction = v;
        } else if (name == QLatin1String("wlpnd")) {
            wallpaper = value == QLatin1String("1");
        }
    }
    // The four view settings count as one change together, so a text with a new caption, a new
    // mode and a new sort column gives 2.
    if (mode != FActiveMode || column != FSortColumn || direction != FSortDirection || wallpaper != FWallpaperNeeded) {
        FActiveMode = mode;
        FSortColumn = column;
        FSortDirection = direction;
        FWallpaperNeeded = wallpaper;
        ++changes;
    }
    return changes;
}

// ---------------------------------------------------------------- TNoteDeskTops

TNoteDeskTops::TNoteDeskTops()
{
    auto def = std::make_unique<TNoteDesktop>(0);
    def->FCaption = DefaultDesktopCaption();
    // The pointer stays good when the list is rebuilt, because only the owning pointers move,
    // never the desktop itself.
    FDefDesktop = def.get();
    FList.push_back(std::move(def));
}

TNoteDeskTops::~TNoteDeskTops() = default;

TNoteDesktop *TNoteDeskTops::GetNoteDeskTopByIndex(int aIndex) const
{
    return aIndex >= 0 && aIndex < GetCount() ? FList[static_cast<size_t>(aIndex)].get() : nullptr;
}

TNoteDesktop *TNoteDeskTops::GetDesktopByID(Integer aID) const
{
    for (const auto &d : FList)
        if (d->FID == aID)
            return d.get();
    return nullptr;
}

int TNoteDeskTops::IndexOf(const TNoteDesktop *aDesk) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (FList[static_cast<size_t>(i)].get() == aDesk)
            return i;
    return -1;
}

TNoteDesktop *TNoteDeskTops::EnsureDesktopByID(Integer aID, const QString &aDefCaption)
{
    // An existing desktop is returned untouched and aDefCaption is ignored. A new one goes to the
    // end and takes the default desktop's mode and sorting, but not its wallpaper flag.
    if (TNoteDesktop *found = GetDesktopByID(aID))
        return found;
    auto desk = std::make_unique<TNoteDesktop>(aID);
    desk->FCaption = aDefCaption;
    desk->FActiveMode = FDefDesktop->FActiveMode;
    desk->FSortColumn = FDefDesktop->FSortColumn;
    desk->FSortDirection = FDefDesktop->FSortDirection;
    FList.push_back(std::move(desk));
    return FList.back().get();
}

Integer TNoteDeskTops::GetUniqID(Int64 aNowUtc) const
{
    std::unordered_set<Integer> taken;
    for (const auto &d : FList)
        taken.insert(d->FID);
    // The id is the number of seconds since the base: 1257030000 gives 7200. A clock at or before
    // the base is used as it stands.
    Int64 n = aNowUtc > kDesktopIDBase ? aNowUtc - kDesktopIDBase : aNowUtc;
    for (;;) {
        Int64 id = n;
        // Brings the number into the range of a positive 32-bit Integer.
        while (id > 2147483647LL)
            id -= 2147483647LL;
        // Ids up to 1000 are never handed out; a taken or too small id moves on to the next
        // second.
        if (id > 1000 && !taken.count(static_cast<Integer>(id)))
            return static_cast<Integer>(id);
        ++n;
    }
}

void TNoteDeskTops::MarkDesktopDeleted(TNoteDesktop *aDesktop)
{
    // The default desktop and a pointer that is not in the list are ignored. The object moves to
    // the deleted list, so pointers to it held elsewhere stay valid; the erase then removes the
    // emptied slot.
    const int index = IndexOf(aDesktop);
    if (index < 0 || aDesktop == FDefDesktop)
        return;
    aDesktop->FDeleted = true;
    FDeletedList.push_back(std::move(FList[static_cast<size_t>(index)]));
    FList.erase(FList.begin() + index);
}

// The desktops in tag order, built in one pass (the desktops object of another machine may
// hold tens of thousands): a desktop counts as moved when one not yet named stood before it,
// which is where a move one by one would have found it.
void TNoteDeskTops::LoadFromTags(TSyncTags &aTags, int &aChangeCount)
{
    std::vector<std::unique_ptr<TNoteDesktop>> old = std::move(FList);
    FList.clear();
    std::unordered_map<Integer, size_t> oldByID;
    for (size_t k = 0; k < old.size(); ++k)
        oldByID.emplace(old[k]->FID, k);
    std::vector<bool> named(old.size(), false);
    std::unordered_set<Integer> placed;
    // The index of the first old desktop no tag has named yet; it only moves forward, which keeps
    // the pass linear. With old order 0, 5, 7 and tags 0, 7, 5, desktop 7 is found at index 2
    // while index 1 is still unnamed and counts as moved; 5 then stands at index 1 and does not.
    // The result is one change.
    size_t firstUnnamed = 0;
    for (int t = 0; t < aTags.Count(); ++t) {
        const TSyncTag *tag = aTags.GetItemByIndex(t);
        // A desktop whose tag is skipped here counts as unnamed and is handled by the last loop.
        if (tag->FTagName.isEmpty() || tag->FTagName.startsWith(QLatin1Char('x')) || tag->Value.isEmpty())
            continue;
        bool ok = false;
        const Integer id = tag->FTagName.toInt(&ok);
        // A second tag of one id ("5", "05") is not a second desktop: the first one counts.
        if (!ok || !placed.insert(id).second)
            continue;
        const auto found = oldByID.find(id);
        if (found != oldByID.end()) {
            const size_t k = found->second;
            while (firstUnnamed < old.size() && named[firstUnnamed])
                ++firstUnnamed;
            if (k != firstUnnamed)
                ++aChangeCount;
            // Must be set along with the move: old[k] is null afterwards, and the last loop skips
            // it by this flag before dereferencing.
            named[k] = true;
            FList.push_back(std::move(old[k]));
        } else {
            FList.push_back(std::make_unique<TNoteDesktop>(id));
            ++aChangeCount;
        }
        // A new desktop with a caption therefore adds at least 2: one for itself and one for the
        // caption.
        aChangeCount += FList.back()->ApplySettingsText(tag->Value);
    }
    for (size_t k = 0; k < old.size(); ++k) {
        if (named[k])
            continue;
        // Without a tag of its own the default desktop goes to the end of the list, uncounted, so
        // FDefDesktop always points into FList.
        if (old[k].get() == FDefDesktop) {
            FList.push_back(std::move(old[k]));
            continue;
        }
        old[k]->FDeleted = true;
        FDeletedList.push_back(std::move(old[k]));
        ++aChangeCount;
    }
}

void TNoteDeskTops::SaveOneToTags(TSyncTags &aTags, const TNoteDesktop *aDesk) const
{
    const QString name = QString::number(aDesk->FID);
    aTags.SetTagValue(name, aDesk->SettingsText(aTags.GetTagValue(name)));
}

void TNoteDeskTops::SaveToTags(TOnlineObjInfo *aOObj, TNoteDesktop *aOnlyDesc)
{
    if (!aOObj)
        return;
    aOObj->BeginUpdate();
    try {
        if (aOnlyDesc) {
            SaveOneToTags(aOObj->Tags(), aOnlyDesc);
        } else {
            for (const auto &d : FList)
                SaveOneToTags(aOObj->Tags(), d.get());
        }
    } catch (...) {
        // The bracket has to be closed on an exception too, before it is passed on.
        aOObj->EndUpdate();
        throw;
    }
    aOObj->EndUpdate();
}

// ---------------------------------------------------------------- TNoteDesktopBuffer

TNoteDesktopBuffer::TNoteDesktopBuffer(TNoteBufferHost *aNotepadForm, TControlNotepad *aController)
    : FNotepadForm(aNotepadForm), FController(aController)
{
}

void TNoteDesktopBuffer::FillBuffer(TNoteDescBufferOperation aOperationType)
{
    if (!FNotepadForm)
        return;
    std::vector<TOneNote *> selected = FNotepadForm->SelectedNotes();
    // An empty selection leaves the earlier buffer and its operation in place.
    if (selected.empty())
        return;
    FNotesList = std::move(selected);
    FOperation = aOperationType;
}

void TNoteDesktopBuffer::DeleteNoteFromBuffer(TOneNote *aNote)
{
    // The buffer does not own its notes, so a note must be taken out before it is destroyed;
    // PasteBuffer would otherwise use a dead pointer.
    FNotesList.erase(std::remove(FNotesList.begin(), FNotesList.end(), aNote), FNotesList.end());
}

void TNoteDesktopBuffer::PasteBuffer()
{
    TNoteDesktop *active = FNotepadForm ? FNotepadForm->ActiveDesktop() : nullptr;
    if (FNotesList.empty() || !active || !FController)
        return;
    // Cutting and pasting on the same desktop only beeps, judged by the first note. The buffer is
    // kept, so the paste can be repeated on another desktop.
    if (FOperation == ndboCut && FNotesList.front()->DesktopID() == active->FID) {
        FNotepadForm->Beep();
        return;
    }
    bool complete = true;
    FController->BeginUpdate();
    try {
        if (FOperation == ndboCut) {
            for (TOneNote *note : FNotesList)
                FController->MoveNoteToDesktop(note, active->FID);
            // Cut notes are pasted once; after a copy the list stays and can be pasted again.
            FNotesList.clear();
        } else {
            for (TOneNote *note : FNotesList)
                if (!FController->CopyNoteToDesktop(note, active->FID)) {
                    // The first failed copy ends the paste. Notes copied before it remain, and the
                    // view is not laid out again.
                    complete = false;
                    break;
                }
        }
    } catch (...) {
        FController->EndUpdate();
        throw;
    }
    FController->EndUpdate();
    if (complete)
        FNotepadForm->RelayoutView();
}
