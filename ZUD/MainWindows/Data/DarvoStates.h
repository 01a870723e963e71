#pragma once
// What each main state of the main window stands for (caption, picture, its button in the
// bottom bar, the list it shows, the sub-state a first selection opens) and the rule that
// decides when selecting an element picks the sub-state anew.
#include "ZUD/Catalog/DarvoMainStates.h"
#include "platform/WinTypes.h"

#include <QString>

// What the element list shows in a main state.
enum TDarvoElementsListKind : unsigned char {
    delkUnchanged, // the list stays as it is
    delkContacts,
    delkLastDialogs,
    delkLastChannels,
    delkLastApps,
    delkLastMarks
};

struct TDarvoMainStateInfo {
    const char16_t *Caption;
    const char *Image; // empty: none
    bool BottomButton; // the home button shows only while the home page is enabled
    TDarvoElementsListKind ElementsList;
    TDarvoSubStateKind FirstSubState; // bsskNone: the sub-state stays
};

// The row of a kind; bmskNone's for a value outside the enumeration.
const TDarvoMainStateInfo &DarvoMainStateInfo(TDarvoMainStateKind aKind);
QString DarvoMainStateCaption(TDarvoMainStateKind aKind);

// The main states with a button in the bottom bar, in the bar's order.
constexpr TDarvoMainStateKind DarvoBottomBarStates[] = {bmskHome, bmskContacts, bmskLastMsgs, bmskLines, bmskApps, bmskLastMarks};

// The sub-state a selection opens in a main state; aCurrent when the state names none.
TDarvoSubStateKind DarvoDefaultSubState(TDarvoMainStateKind aMainState, TDarvoSubStateKind aCurrent);

// What the selection rule looks at when an element is selected.
struct TDarvoSelectionFacts {
    Integer SelectionsSinceMainStateChange = 0;
    TDarvoSubStateKind SubState = bsskMessages;
    TDarvoMainStateKind MainState = bmskContacts;
    bool HasElement = false;
    bool ElementHasUnreadMessages = false;
};

// Whether selecting an element picks the sub-state from the main state: the first selection
// after a main-state change, no sub-state yet, a browser, shared-folder or catalogue page
// shown, or unread private messages of the element in contacts or last messages while
// another page than messages is shown. Otherwise the page kind stays (the profile of one
// element is followed by the profile of the next).
bool DarvoSelectionPicksSubState(const TDarvoSelectionFacts &aFacts);

// Setting the same sub-state again reloads only the catalogue pages, which start over.
bool DarvoSameSubStateReloads(TDarvoSubStateKind aKind);

// A sub-state kind's name for logs and placeholders ("bsskMessages").
QString DarvoSubStateName(TDarvoSubStateKind aKind);
