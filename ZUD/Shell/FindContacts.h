#pragma once
// The one-line search over the contacts window's people: the owner hands the candidates
// (OnFillElements), every keystroke lists the people whose name, card text or id holds the
// typed text (again with the text retyped in the other keyboard layout when nothing is
// found), and the chosen one goes to OnSelectElement. The close button and Escape hide the
// panel and report no choice. Main thread only.
#include "SDK/Controls/BrdPanel.h"
#include "platform/Events.h"

#include <QStringList>

#include <vector>

class TBaseElement;
class TDDEdit;
class TWTSpeedButton;
class TWTSystemButton;
struct TDropItems;

// The text the list shows when nobody matches.
extern const QString kFindContactsNothingFound;

class TFindContacts : public TBrdPanel
{
public:
    explicit TFindContacts(TComponent *aOwner = nullptr);
    ~TFindContacts() override;

    // Shows the panel and gives its edit the focus.
    void Activate();

    TDDEdit *Edit() const { return FEdit; }
    TWTSpeedButton *SearchButton() const { return FSearchBtn; }
    TWTSystemButton *CloseButton() const { return FCloseBtn; }
    // The names found more than once by the last search: their entries carry the id.
    const QStringList &DuplicateNames() const { return FDuplicateNames; }
    // The text an entry shows: its own, or the person's name (with " (id)" for namesakes).
    QString EntryText(const QString &aText, const TBaseElement *aElement) const;

    // The chosen person; nullptr when the panel closes or the entry has none.
    TEvent<TBaseElement *> OnSelectElement;
    // Fills the candidates of a search.
    TEvent<std::vector<TBaseElement *> &> OnFillElements;

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    void CloseClick(TComponent *aSender);
    void SearchClick(TComponent *aSender);
    void EditKeyDown(TComponent *aSender, Word &aKey, TShiftState aShift);
    void PopupCreated(TComponent *aSender);
    void FillteringList(TComponent *aSender, TDropItems &aItems);
    // Adds the matches of aSearch (lower-cased); false when none.
    bool AddMatches(const QString &aSearch, TDropItems &aItems);
    void ItemSelected(TComponent *aSender, Integer aIndex, const TDropItems &aItems);
    void DrawEntry(TComponent *aSender, Integer aIndex, TRect aRect, unsigned aState);

    TWTSystemButton *FCloseBtn = nullptr;
    TWTSpeedButton *FSearchBtn = nullptr;
    TDDEdit *FEdit = nullptr;
    QStringList FDuplicateNames;
    // The shared 16-px images were taken for the search button.
    bool FImagesAcquired = false;
};
