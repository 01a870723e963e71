#pragma once
// The list that drops from an edit (the time edit's times, the suggestions of a drop-down
// edit): a window of its own above the others that never takes the focus, so the edit keeps
// the keys; the row under the pointer is selected, and a release closes it.
#include "platform/ui/ListBox.h"

#include <QStringList>

#include <vector>

// Sender, accepted.
using TNotifyCloseUpEvent = TEvent<TComponent *, bool>;
// Accepted: the release was inside the list.
using TNotyfyCloseUp = TEvent<bool>;

// Entries of a drop-down list, each with an object of the owner's (or none).
struct TDropItems
{
    QStringList Strings;
    std::vector<void *> Objects;
    Integer Count() const { return static_cast<Integer>(Strings.size()); }
    Integer Add(const QString &aText, void *aObject = nullptr)
    {
        Strings << aText;
        Objects.push_back(aObject);
        return Count() - 1;
    }
    void *Object(Integer aIndex) const
    {
        return aIndex >= 0 && aIndex < static_cast<Integer>(Objects.size()) ? Objects[static_cast<size_t>(aIndex)] : nullptr;
    }
};

class TPopupListbox : public TCustomListBox
{
public:
    explicit TPopupListbox(TComponent *aOwner = nullptr);
    // Shows the window where its bounds say, without activating it.
    void Popup();
    TNotyfyCloseUp OnCloseUp;
    // The height of "Ag" in the list's font.
    Integer GetItemHeight();
    // A key the edit got while the list is open: page, Home and End keys move the list too.
    void KeyFromEdit(Word aKey, TShiftState aShift)
    {
        Word key = aKey;
        KeyDown(key, aShift);
    }
    // Replaces the entries.
    void SetEntries(const TDropItems &aItems);
    // The row under the pointer is not selected by the pointer until the pointer has left
    // it: the keys moved the selection away from it, and where the pointer cannot be moved
    // out of the way the list must not take the selection back at the next small move.
    void IgnoreHoverOver(Integer aRow) { FIgnoredHoverRow = aRow; }
    Integer IgnoredHoverRow() const { return FIgnoredHoverRow; }

protected:
    QWidget *CreateWidget() override;
    void MouseMove(TShiftState aShift, Integer aX, Integer aY) override;
    void MouseUp(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;

private:
    Integer FIgnoredHoverRow = -1;
};
