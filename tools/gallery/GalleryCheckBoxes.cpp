/*
 * Lays out two forms of standard states: check boxes that control linked edits, and radio buttons
 * beside a masked edit. Small helpers create each control, place it on a parent and copy the
 * parent's colour, and the form constructors then set the states. No handlers are attached, so
 * what is seen follows from the controls' own behaviour. The caller owns the forms the builders
 * return.
 */
#include "tools/gallery/GalleryCheckBoxes.h"

#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/WTCheckBox.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace kytgallery {

namespace {

TWTCheckBox *GalleryLinkedBox(TWinControl *aParent, Integer aLeft, Integer aTop, const QString &aCaption)
{
    auto *b = new TWTCheckBox();
    b->SetParent(aParent);
    b->SetBounds(aLeft, aTop, 100, 20);
    b->SetCaption(aCaption);
    // The colour is copied once, at this moment, so the parent must have its final colour before
    // the helper is called. The form constructor sets clWindow first for that reason.
    b->SetColor(aParent->Color());
    return b;
}

TFSEdit *GalleryLinkedEdit(TWinControl *aParent, Integer aLeft, Integer aTop, const QString &aText)
{
    auto *e = new TFSEdit();
    e->SetParent(aParent);
    e->SetBounds(aLeft, aTop, 150, 24);
    e->SetText(aText);
    return e;
}

class TLinkedCheckBoxesFixtureForm : public TForm
{
public:
    TLinkedCheckBoxesFixtureForm()
    {
        SetBounds(100, 100, 420, 200);
        Font().SetName(QStringLiteral("Open Sans"));
        Font().SetHeight(-12);
        SetColor(clWindow);

        // The boxes take the form's colour, as they would from a stored form.
        TWTCheckBox *proxy = GalleryLinkedBox(this, 12, 12, QStringLiteral("Через прокси"));
        // The edit is linked before the box is checked, so it is already in the list when the
        // state changes.
        proxy->LinkedControls()->Add()->SetControl(GalleryLinkedEdit(this, 32, 36, QStringLiteral("proxy.local")));
        proxy->SetChecked(true);

        TWTCheckBox *port = GalleryLinkedBox(this, 220, 12, QStringLiteral("Свой порт"));
        // This box stays unchecked, to show its edit in the opposite state to the proxy one.
        port->LinkedControls()->Add()->SetControl(GalleryLinkedEdit(this, 240, 36, QStringLiteral("8080")));

        TWTCheckBox *auto_ = GalleryLinkedBox(this, 12, 72, QStringLiteral("Выбирать сервер сам"));
        TWTLinkedControl *inverted = auto_->LinkedControls()->Add();
        inverted->SetControl(GalleryLinkedEdit(this, 32, 96, QStringLiteral("kyt.example")));
        // The two options are combined into one set. With the inversion, checking this box gives
        // its edit the state that an unchecked box gives an ordinary linked edit.
        inverted->SetOptions(WTLinkOption(wtloLinkChecked) | WTLinkOption(wtloInvertChecked));
        auto_->SetChecked(true);

        TWTCheckBox *off = GalleryLinkedBox(this, 220, 72, QStringLiteral("Недоступно"));
        off->SetChecked(true);
        off->SetEnabled(false);

        auto *panel = new TPanel();
        panel->SetParent(this);
        panel->SetBounds(0, 140, 420, 60);
        // The panel's colour differs from the form's, so it can be seen behind the transparent
        // boxes. They are given no colour of their own.
        panel->SetColor(0xF3E9DD);
        auto *t1 = new TWTCheckBoxTransp();
        t1->SetParent(panel);
        t1->SetBounds(12, 20, 100, 20);
        t1->SetCaption(QStringLiteral("Прозрачный"));
        t1->SetChecked(true);
        auto *t2 = new TWTCheckBoxTransp();
        t2->SetParent(panel);
        t2->SetBounds(220, 20, 100, 20);
        t2->SetCaption(QStringLiteral("Ещё один"));
    }
};

// Radio buttons are grouped by their parent, so aParent also decides which buttons exclude each
// other.
TRadioButton *GalleryRadio(TWinControl *aParent, Integer aLeft, Integer aTop, const QString &aCaption)
{
    auto *r = new TRadioButton();
    r->SetParent(aParent);
    r->SetBounds(aLeft, aTop, 140, 17);
    r->SetCaption(aCaption);
    r->SetColor(aParent->Color());
    return r;
}

class TRadioButtonsFixtureForm : public TForm
{
public:
    TRadioButtonsFixtureForm()
    {
        SetBounds(100, 100, 340, 150);
        Font().SetName(QStringLiteral("Open Sans"));
        Font().SetHeight(-12);
        GalleryRadio(this, 12, 12, QStringLiteral("из списка"))->SetChecked(true);
        GalleryRadio(this, 12, 36, QStringLiteral("альтернативная"));
        TRadioButton *off = GalleryRadio(this, 12, 60, QStringLiteral("Недоступно"));
        off->SetEnabled(false);

        // The group box is a parent of its own. Checking its second button therefore leaves the
        // form's first button checked, and both choices show at once.
        auto *box = new TGroupBox();
        box->SetParent(this);
        box->SetBounds(170, 6, 158, 78);
        box->SetCaption(QStringLiteral("Другая группа"));
        GalleryRadio(box, 10, 22, QStringLiteral("Первый"));
        GalleryRadio(box, 10, 46, QStringLiteral("Второй"))->SetChecked(true);

        auto *password = new TEdit();
        password->SetParent(this);
        password->SetBounds(12, 100, 150, 21);
        // The mask is set before the text, so the text is never displayed in the clear.
        password->PasswordChar = QChar(u'*');
        password->SetText(QStringLiteral("секрет"));
    }
};

} // namespace

TCustomForm *BuildRadioButtons()
{
    return new TRadioButtonsFixtureForm();
}

TCustomForm *BuildLinkedCheckBoxes()
{
    return new TLinkedCheckBoxesFixtureForm();
}

} // namespace kytgallery
