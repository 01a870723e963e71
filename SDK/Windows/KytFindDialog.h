#pragma once
// Searching the text of a window: Ctrl+F opens a small find dialog, F3 finds the next
// occurrence. The search runs over every searchable control of the active form (memos,
// rich-item views and controls with a text editor of their own, TSearchableText) in their on-screen order, top to bottom and then left to right,
// starting after the selection of the focused one, and wraps around; the control where the
// text is found gets the focus and the match is selected.
//
// The text and the options are remembered for the run (TSearchState, kept by the foundation
// UI set); the text is kept as typed, in Unicode: every character, whatever its script, is
// searched for itself. Main thread only.
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <vector>

class TFSEdit;
class TRFControl;
class TWTButton;
struct TMessage;

// What the find dialog remembers between searches.
struct TSearchState
{
    QString LastSearchText;
    bool SearchMatchCase = false;
    bool SearchWholeWord = false;
};
// The program's search state (cleared by ResetSearchState, which the program's start and
// end and tests call).
TSearchState &SearchState();
void ResetSearchState();

// skText: a control with an editor of its own (TSearchableText).
enum TSearchableKind { skNone, skMemo, skRFControl, skText };

// Whether the control's text can be searched, and how.
bool IsSearchableControl(TControl *aControl, TSearchableKind &aKind);
// The searchable controls of a form: its windowed controls in tab order, recursively.
std::vector<TWinControl *> SearchableControls(TWinControl *aForm);

// The dialog itself: a text to look for, whole word, match case.
class TKytFindDialog : public TForm
{
public:
    explicit TKytFindDialog(TComponent *aOwner = nullptr);

    TFSEdit *eSearch = nullptr;
    TWTButton *bOk = nullptr;
    TWTButton *bCancel = nullptr;
    TCheckBox *chWholeWord = nullptr;
    TCheckBox *chMatchCase = nullptr;
    TLabel *Label1 = nullptr;

protected:
    void DoShow() override;

private:
    // Enter finds, Escape cancels; both keys are taken.
    void FormKeyPress(TComponent *aSender, QChar &aKey);
};

// F3 finds the next occurrence, Ctrl+F opens the dialog; false for any other key. The
// shortcut is the message's key with aShift, the shift state the key handling recorded.
bool HandleFindShortCut(const TMessage &aKeyMessage, TShiftState aShift);
// False when there is no active form or it has nothing to search; else true once the
// dialog was shown (and, on OK, the search run).
bool ShowFindDialog();
// The same over aForm (a window's own search button: its window, whether active yet or not).
bool ShowFindDialogOn(TCustomForm *aForm);
// Finds the remembered text after the focused control's selection. True when there was
// something to search in, found or not (a miss is reported in a message). With no text
// yet: opens the dialog when asked (aOpenDialogWhenEmpty) and gives false.
bool FindNext(bool aOpenDialogWhenEmpty);
// Searches one rich-item view from the end of its selection (then from its start unless
// aNoWrap): aText when given (forward only, without the remembered options), else the
// remembered text with its options. A match is selected and scrolled to; a miss is
// reported unless aSilent. True when found.
bool FindInRFControl(TRFControl *aView, bool aSilent, bool aNoWrap, const QString &aText);
// Searches the control by its kind with the remembered text and options, silently.
bool FindInControl(TWinControl *aControl, bool aNoWrap);
// The position of aNeedle in aText at or after aFrom (UTF-16 positions from 0), or -1.
// Whole words: no letter, digit or underscore right before or after the match.
qsizetype FindTextIn(const QString &aText, const QString &aNeedle, qsizetype aFrom, bool aMatchCase, bool aWholeWord);
