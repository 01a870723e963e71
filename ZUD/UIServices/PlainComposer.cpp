/*
 * Backs the TInlineComposer interface with a single TEdit. Bind records which editor type and
 * element the text is meant for, and the edit's key handler turns Enter into a call of OnSend.
 * Sending neither reads nor empties the edit here: that is left to the OnSend handler, through
 * Text and ClearText.
 */
#include "ZUD/UIServices/PlainComposer.h"

#include "platform/MainThread.h"
#include "platform/ui/Control.h"
#include "platform/ui/Controls.h"
#include "platform/ui/StdCtrls.h"

namespace {

class TPlainComposer : public TInlineComposer
{
public:
    TPlainComposer(TWinControl *aParent, bool aVisible) : FEdit(new TEdit(aParent))
    {
        FEdit->SetParent(aParent);
        FEdit->SetAlign(alBottom);
        FEdit->SetHeight(28);
        if (!aVisible)
            FEdit->SetVisible(false);
        FEdit->OnKeyPress = TKeyPressEvent(FLifetime, this, &TPlainComposer::KeyPress);
    }
    TWinControl *Control() override { return FEdit; }
    Integer EditorType() const override { return FType; }
    TBaseElement *Element() const override { return FElement; }
    void Bind(Integer aEditorType, TBaseElement *aElement) override
    {
        // Text typed for one target is dropped when another is bound, so it cannot go to the wrong
        // one; binding the same pair again keeps it.
        if (aEditorType != FType || aElement != FElement)
            FEdit->SetText(QString());
        FType = aEditorType;
        FElement = aElement;
    }
    QString Text() const override { return FEdit->Text(); }
    void ClearText() override { FEdit->SetText(QString()); }
    bool HasDraft(Integer, TBaseElement *) const override { return false; }
    bool IsEmpty() const override { return Text().trimmed().isEmpty(); }
    // The edit is its own send button here.
    void SetSendMenu(TPopupMenu *aMenu) override { FEdit->SetPopupMenu(aMenu); }

private:
    void KeyPress(TComponent *, QChar &aKey)
    {
        if (aKey == QLatin1Char('\r')) {
            // Cleared before OnSend runs, so Enter is consumed even with no handler set.
            aKey = QChar();
            if (OnSend)
                OnSend(nullptr);
        }
    }
    TEdit *FEdit;
    Integer FType = -1;
    TBaseElement *FElement = nullptr;
    TLifetime FLifetime;
};

} // namespace

TInlineComposer *MakePlainComposer(TWinControl *aParent, bool aVisible)
{
    return new TPlainComposer(aParent, aVisible);
}
