/*
 * Runs the find dialog and the repeated searches over the controls of a form. The dialog's OK and
 * F3 both end in FindNextOnForm, which orders the searchable controls, tries them through
 * FindInControl and focuses the one with a match. Memos and TSearchableText controls give their
 * text to FindTextIn, while rich-item views search through their own FindText. The wanted text and
 * options travel in the shared SearchState, not in parameters, so it must be filled before
 * FindInControl is called; while its text is empty, FindInControl finds nothing.
 */
#include "SDK/Windows/KytFindDialog.h"
#include "SDK/Windows/SearchableText.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/ui/SDKUIServices.h"
#include "SDK/ui/SafeFocus.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WinMessages.h"

#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// Positions outside the text count as "no word character", so a match at the very start or end of
// the text can pass the whole-word test without special handling by the caller.
bool IsWordCharAt(const QString &aText, qsizetype aPos)
{
    if (aPos < 0 || aPos >= aText.size())
        return false;
    const QChar c = aText.at(aPos);
    // A surrogate pair stands for one letter of a script outside the basic plane.
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.isSurrogate();
}

// Walks depth first: a control is listed before its own children, and a searchable control is
// still descended into. Siblings with equal tab order keep their order in Controls, because the
// sort is stable.
void CollectSearchable(TWinControl *aParent, std::vector<TWinControl *> &aList)
{
    std::vector<TWinControl *> children;
    for (Integer i = 0; i < aParent->ControlCount(); ++i)
        if (auto *w = dynamic_cast<TWinControl *>(aParent->Controls(i)))
            children.push_back(w);
    std::stable_sort(children.begin(), children.end(),
                     [](TWinControl *a, TWinControl *b) { return a->TabOrder() < b->TabOrder(); });
    for (TWinControl *w : children) {
        TSearchableKind kind = skNone;
        if (IsSearchableControl(w, kind))
            aList.push_back(w);
        CollectSearchable(w, aList);
    }
}

QString NotFoundText(const QString &aText)
{
    return QStringLiteral("Строка \"") + aText + QStringLiteral("\" не найдена");
}

void ShowNotFound(TCustomForm *aOver, const QString &aText)
{
    ShowMessageDlgEx(aOver, NotFoundText(aText), mtWarning, mbOKOnly, false, true);
}

bool FindInMemo(TCustomMemo *aMemo, bool aNoWrap, const QString &aText, bool aMatchCase, bool aWholeWord)
{
    const QString text = aMemo->Text();
    // Starting at the end of the selection makes a repeated search move on. In "abcabc" with the
    // first "abc" selected, start is 0 + 3 = 3 and the match at 3 is taken; the next call starts
    // at 6, finds nothing and wraps to 0.
    const qsizetype start = aMemo->SelStart() + aMemo->SelLength();
    qsizetype found = FindTextIn(text, aText, start, aMatchCase, aWholeWord);
    // A search that began at 0 has already covered the whole text, so it is not repeated. The
    // wrapped pass is not cut off at start, so it may return the match that is selected now.
    if (found < 0 && !aNoWrap && start > 0)
        found = FindTextIn(text, aText, 0, aMatchCase, aWholeWord);
    if (found < 0)
        return false;
    aMemo->SetSelStart(static_cast<Integer>(found));
    aMemo->SetSelLength(static_cast<Integer>(aText.size()));
    return true;
}

bool FindInText(TSearchableText *aControl, bool aNoWrap, const QString &aText, bool aMatchCase, bool aWholeWord)
{
    const QString text = aControl->SearchableText();
    // The control itself says where to go on from; the wrap then works as in FindInMemo.
    const qsizetype start = aControl->SearchFrom();
    qsizetype found = FindTextIn(text, aText, start, aMatchCase, aWholeWord);
    if (found < 0 && !aNoWrap && start > 0)
        found = FindTextIn(text, aText, 0, aMatchCase, aWholeWord);
    if (found < 0)
        return false;
    aControl->SelectFound(found, aText.size());
    return true;
}

} // namespace

TSearchState &SearchState()
{
    // The state is created on first use, and the pointer here is a reference into the UI services,
    // so later calls get the same object.
    std::shared_ptr<TSearchState> &state = TSDKUIServices::Required().FindState;
    if (!state)
        state = std::make_shared<TSearchState>();
    return *state;
}

void ResetSearchState()
{
    // Assigns into the existing object instead of replacing it, so references taken from
    // SearchState earlier stay valid and see the cleared values.
    SearchState() = TSearchState{};
}

qsizetype FindTextIn(const QString &aText, const QString &aNeedle, qsizetype aFrom, bool aMatchCase, bool aWholeWord)
{
    // An empty needle is refused because indexOf would match it at every position. A start equal
    // to the text's length is allowed and simply gives no match; FindInMemo passes it when the
    // selection ends the text.
    if (aNeedle.isEmpty() || aFrom < 0 || aFrom > aText.size())
        return -1;
    const Qt::CaseSensitivity cs = aMatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // A match refused by the whole-word test moves the search on by one character, so overlapping
    // candidates are not skipped. Looking for the whole word "cat" in "concat cat", the match at 3
    // fails because "n" precedes it; the search resumes at 4 and returns 7, which has a space
    // before it and the text's end after it.
    for (qsizetype at = aText.indexOf(aNeedle, aFrom, cs); at >= 0; at = aText.indexOf(aNeedle, at + 1, cs)) {
        if (!aWholeWord)
            return at;
        if (!IsWordCharAt(aText, at - 1) && !IsWordCharAt(aText, at + aNeedle.size()))
            return at;
    }
    return -1;
}

bool IsSearchableControl(TControl *aControl, TSearchableKind &aKind)
{
    // The kind is set even when the answer is false. The first matching test wins, and
    // FindInControl picks its cast by this kind, so the two must be changed together.
    aKind = skNone;
    if (dynamic_cast<TCustomMemo *>(aControl))
        aKind = skMemo;
    else if (dynamic_cast<TRFControl *>(aControl))
        aKind = skRFControl;
    else if (dynamic_cast<TSearchableText *>(aControl))
        aKind = skText;
    return aKind != skNone;
}

std::vector<TWinControl *> SearchableControls(TWinControl *aForm)
{
    std::vector<TWinControl *> list;
    // The form itself is not listed, just controls below it; a null form gives an empty list.
    if (aForm)
        CollectSearchable(aForm, list);
    return list;
}

// ---------------------------------------------------------------- the dialog

TKytFindDialog::TKytFindDialog(TComponent *aOwner) : TForm(aOwner)
{
    SetCaption(QStringLiteral("Искать"));
    SetBorderStyle(bsDialog);
    // The form sees the keys before the focused control does, which lets FormKeyPress handle Enter
    // and Escape while the edit has the focus.
    KeyPreview = true;
    // Tahoma 8 pt as laid out at 96 dpi (in pixels, so the form's own scaling grows it).
    Font().SetName(QStringLiteral("Tahoma"));
    Font().SetHeight(-11);
    SetClientSize(369, 77);

    eSearch = new TFSEdit(nullptr);
    eSearch->SetParent(this);
    eSearch->SetBounds(8, 9, 273, 21);
    eSearch->MaxLength = 255;
    eSearch->SetTabOrder(0);

    bOk = new TWTButton(nullptr);
    bOk->SetParent(this);
    bOk->SetBounds(289, 7, 75, 25);
    bOk->SetCaption(QStringLiteral("Найти"));
    bOk->SetDefault(true);
    bOk->ModalResult = mrOk;

    bCancel = new TWTButton(nullptr);
    bCancel->SetParent(this);
    bCancel->SetBounds(289, 36, 75, 25);
    bCancel->SetCaption(QStringLiteral("Отмена"));
    bCancel->ModalResult = mrCancel;

    chWholeWord = new TCheckBox(nullptr);
    chWholeWord->SetParent(this);
    chWholeWord->SetBounds(8, 37, 129, 17);
    chWholeWord->SetCaption(QStringLiteral("Слово целиком"));

    chMatchCase = new TCheckBox(nullptr);
    chMatchCase->SetParent(this);
    chMatchCase->SetBounds(8, 56, 129, 17);
    chMatchCase->SetCaption(QStringLiteral("Учесть регистр"));

    Label1 = new TLabel(nullptr);
    Label1->SetParent(this);
    Label1->SetLeft(152);
    Label1->SetTop(38);
    Label1->SetCaption(QStringLiteral("F3 - Найти далее"));

    OnKeyPress = TKeyPressEvent(this, &TKytFindDialog::FormKeyPress);
    Log(QStringLiteral("KytFindDialog created"), 0, LogClassOf<TCustomForm>());
    // Must come after the controls are placed, since the bounds above are given in 96 dpi pixels.
    ApplyFormDPI(this);
}

void TKytFindDialog::DoShow()
{
    TForm::DoShow();
    // The text is typed at once.
    SetActiveControl(eSearch);
    // ShowFindDialogOn has put the last search text here; selected, it is replaced by the first
    // key typed.
    eSearch->SelectAll();
}

void TKytFindDialog::FormKeyPress(TComponent *, QChar &aKey)
{
    if (aKey == QLatin1Char('\r')) {
        // Clearing the key keeps it from the focused control; the modal result then ends
        // ShowModal.
        aKey = QChar();
        SetModalResult(bOk->ModalResult);
    } else if (aKey == QChar(0x1B)) {
        aKey = QChar();
        SetModalResult(bCancel->ModalResult);
    }
}

// ---------------------------------------------------------------- searching

bool FindInRFControl(TRFControl *aView, bool aSilent, bool aNoWrap, const QString &aText)
{
    if (!aView)
        return false;
    const TSearchState &state = SearchState();
    // An empty aText means "use the remembered text", and the same test below decides whether the
    // remembered options apply.
    const QString text = aText.isEmpty() ? state.LastSearchText : aText;
    if (text.isEmpty())
        return false;
    unsigned options = rfsoDown;
    if (aText.isEmpty()) {
        if (state.SearchMatchCase)
            options |= rfsoMatchCase;
        if (state.SearchWholeWord)
            options |= rfsoWholeWord;
    }
    const Integer start = aView->SelStart() + aView->SelLength();
    Integer found = aView->FindText(start, -1, text, options);
    if (found < 0 && !aNoWrap)
        found = aView->FindText(0, -1, text, options);
    if (found >= 0) {
        aView->SetSelBounds(found, static_cast<Integer>(text.size()), true);
        return true;
    }
    if (!aSilent)
        ShowNotFound(aView->ParentForm(), text);
    return false;
}

bool FindInControl(TWinControl *aControl, bool aNoWrap)
{
    const TSearchState &state = SearchState();
    if (state.LastSearchText.isEmpty())
        return false;
    TSearchableKind kind = skNone;
    if (!IsSearchableControl(aControl, kind))
        return false;
    // The static casts here and below rely on the kind that IsSearchableControl has just proved
    // with dynamic_cast.
    if (kind == skMemo)
        return FindInMemo(static_cast<TCustomMemo *>(aControl), aNoWrap, state.LastSearchText, state.SearchMatchCase,
                          state.SearchWholeWord);
    if (kind == skText)
        return FindInText(dynamic_cast<TSearchableText *>(aControl), aNoWrap, state.LastSearchText, state.SearchMatchCase,
                          state.SearchWholeWord);
    // The empty text selects the remembered text and options. The call is silent because
    // FindNextOnForm reports one miss for the whole form, not one for each view.
    return FindInRFControl(static_cast<TRFControl *>(aControl), true, aNoWrap, QString());
}

namespace {

bool FindNextOnForm(TCustomForm *aForm, bool aOpenDialogWhenEmpty)
{
    TCustomForm *form = aForm;
    if (!form)
        return false;
    const QString text = SearchState().LastSearchText;
    if (text.isEmpty()) {
        if (aOpenDialogWhenEmpty)
            ShowFindDialog();
        // The dialog runs its own search on OK, so there is nothing left to do here.
        return false;
    }
    std::vector<TWinControl *> controls = SearchableControls(form);
    if (controls.empty())
        return false;
    // On-screen order: the top of the client area first, then its left.
    std::stable_sort(controls.begin(), controls.end(), [](TWinControl *a, TWinControl *b) {
        const TPoint pa = a->ClientOrigin();
        const TPoint pb = b->ClientOrigin();
        // Origins (10,50), (200,20) and (10,20) are ordered (10,20), (200,20), (10,50). Controls
        // with the same origin keep their tab order.
        return pa.Y != pb.Y ? pa.Y < pb.Y : pa.X < pb.X;
    });
    QElapsedTimer elapsed;
    elapsed.start();

    TWinControl *hit = nullptr;
    const auto focusedAt = std::find_if(controls.begin(), controls.end(), [](TWinControl *c) { return c->Focused(); });
    if (focusedAt != controls.end()) {
        // The rest of the focused control, then the controls after it, then those before
        // it, and at last the focused one from its start.
        TWinControl *focused = *focusedAt;
        // No wrap here, otherwise an earlier match in the focused control would win over matches
        // in the controls after it.
        if (FindInControl(focused, true))
            hit = focused;
        // With controls A, B, C, D and the focus in B, the order is C, D, A. Each is searched with
        // wrapping, because an old selection may make it start in the middle of its text.
        std::vector<TWinControl *> order(focusedAt + 1, controls.end());
        order.insert(order.end(), controls.begin(), focusedAt);
        for (auto it = order.begin(); !hit && it != order.end(); ++it)
            if (FindInControl(*it, false))
                hit = *it;
        // Reached when no other control has a match. The wrap lets it find text before the
        // selection, or the selected match again when that is the sole one.
        if (!hit && FindInControl(focused, false))
            hit = focused;
    } else {
        for (TWinControl *c : controls)
            if (FindInControl(c, false)) {
                hit = c;
                break;
            }
    }
    if (hit)
        SetSafeFocus(hit);
    else
        ShowNotFound(form, text);
    Log(QStringLiteral("find next search time -> %1 sec").arg(elapsed.nsecsElapsed() / 1e9, 0, 'f', 6));
    // True tells that a search was run, even when it ended in the not-found message.
    return true;
}

} // namespace

bool FindNext(bool aOpenDialogWhenEmpty)
{
    return FindNextOnForm(Screen().ActiveForm(), aOpenDialogWhenEmpty);
}

bool ShowFindDialog()
{
    return ShowFindDialogOn(Screen().ActiveForm());
}

bool ShowFindDialogOn(TCustomForm *aForm)
{
    TCustomForm *form = aForm;
    if (!form || SearchableControls(form).empty())
        return false;
    TKytFindDialog dialog(nullptr);
    dialog.SetLeft(form->Left() + (form->Width() - dialog.Width()) / 2);
    dialog.SetTop(form->Top() + (form->Height() - dialog.Height()) / 2);
    // The dialog edits its own controls and the state is written on OK alone, so Cancel leaves the
    // remembered search as it was.
    TSearchState &state = SearchState();
    dialog.chMatchCase->SetChecked(state.SearchMatchCase);
    dialog.chWholeWord->SetChecked(state.SearchWholeWord);
    dialog.eSearch->SetText(state.LastSearchText);
    // The dialog's window stays in front of the form's and goes with it.
    if (QWidget *own = dialog.Widget(); own && form->Widget()) {
        // A widget's windowHandle is null until its native window exists, so both windows are
        // created before they are linked.
        own->createWinId();
        form->Widget()->window()->createWinId();
        if (QWindow *w = own->windowHandle())
            w->setTransientParent(form->Widget()->window()->windowHandle());
    }
    if (dialog.ShowModal() == mrOk) {
        state.SearchMatchCase = dialog.chMatchCase->Checked();
        state.SearchWholeWord = dialog.chWholeWord->Checked();
        state.LastSearchText = dialog.eSearch->Text();
        // The form is searched, and takes the focus back, even before the window system
        // has made it active again.
        if (QWidget *w = form->Widget())
            w->activateWindow();
        // False, so that pressing OK with an empty text does not open the dialog again.
        FindNextOnForm(form, false);
    }
    return true;
}

bool HandleFindShortCut(const TMessage &aKeyMessage, TShiftState aShift)
{
    // Key and shift state are joined into one value and compared whole, so Shift+F3 or
    // Ctrl+Shift+F is not taken. 'F' stands for the key's virtual code, not for a typed character.
    const TShortCut shortCut = ShortCut(static_cast<Word>(aKeyMessage.WParam), aShift);
    if (shortCut == ShortCut(VK_F3, 0)) {
        FindNext(true);
        // The key counts as handled whatever the search found, and the same holds for Ctrl+F when
        // no dialog could be shown.
        return true;
    }
    if (shortCut == ShortCut('F', ssCtrl)) {
        ShowFindDialog();
        return true;
    }
    return false;
}
