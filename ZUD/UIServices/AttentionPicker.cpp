/*
 * Shows a flag with a short note on a speed button and lets the user change both in a drop-down
 * panel. The state comes from a tag of the online object or from the panel, and both ways pass
 * through SetAttention, which redraws the button, raises OnChanged and writes the tag when asked
 * to. Value 0 means no flag, while 1 to 3 choose its kind. The panel is owned by the picker, finds
 * it again through Owner(), and changes it only when a button or a double-clicked radio button
 * confirms.
 */
#include "ZUD/UIServices/AttentionPicker.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/TextUtils.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/UIServices/KYTManager.h"
#include "ZUD/UIServices/ReminderPicker.h"
#include "platform/ui/StdCtrls.h"

#include <QFontMetrics>

#include <algorithm>

QString AttentionCaption(const QString &aNote, const QString &aEmpty)
{
    QString s = aNote;
    // The pair is replaced before the single "\n", so a Windows line break becomes one space and
    // leaves no "\r" behind.
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    s.replace(QLatin1Char('\t'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    qsizetype i = 0;
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    s = s.mid(i);
    // A note of nothing but white space counts as empty here.
    if (s.isEmpty())
        return aEmpty;
    // Up to 20 characters stay whole; a note of 21 is cut to 11 and the two dots, 13 in all. The
    // full text remains in the button's hint.
    if (s.size() > 20)
        s = s.left(11) + QStringLiteral("..");
    return s;
}

QString AttentionImageName(Byte aValue, bool aOnWhiteBg)
{
    static const char *const names[] = {"SVG_FLAG_GRAY", "SVG_FLAG_RED", "SVG_FLAG_YELLOW", "SVG_FLAG_BLUE"};
    // The value is the index into the names; one above 3 falls back to the gray flag of value 0.
    QString s = QLatin1String(names[aValue <= 3 ? aValue : 0]);
    if (aOnWhiteBg)
        s += QStringLiteral("_IN_WHITE");
    return s;
}

// ---------------------------------------------------------------- TAttentionOnCmp

TAttentionOnCmp::TAttentionOnCmp(TComponent *aOwner) : TDropButtonPicker(aOwner, QStringLiteral("Пометка"))
{
    AcquireResourceImages(16);
}

TAttentionOnCmp::~TAttentionOnCmp()
{
    ReleaseResourceImages(16);
}

void TAttentionOnCmp::SetUpSpeedButton(TWTSpeedButton *aButton)
{
    aButton->SetImages(GetResourceImageList16(16));
    aButton->SetImageIndex(GetResourceImageIndex(QStringLiteral("BTN_ATTENTION_ON"), 0, 16));
    aButton->SetAutoWidth(true);
    aButton->ShowHint = true;
    aButton->SetFlat(true);
    SetFreeGroupIndex(aButton, 34);
    // Lets the pressed button of a group come up again, which the state without a flag needs.
    aButton->AllowAllUp = true;
}

void TAttentionOnCmp::SetUpItem(TRFIButton *aItem)
{
    aItem->SetImageList(GetResourceImageList16(16));
    aItem->SetImageIndex(GetResourceImageIndex(QStringLiteral("BTN_ATTENTION_ON"), 0, 16));
}

void TAttentionOnCmp::LoadFromOnlineObj()
{
    if (!FOnlineObj || FStrTag.isEmpty())
        return;
    Byte value = 0;
    QString note;
    AttentionFromTagText(FOnlineObj->Tags().GetTagValue(FStrTag), value, note);
    // Passes false because the value has just come from the tag and need not be written back.
    SetAttention(value, note, false);
}

void TAttentionOnCmp::SetAttention(Byte aValue, const QString &aNote, bool aStore)
{
    // An unchanged state ends here, so it raises no OnChanged and writes no tag.
    if (aValue == FAttentionOn && aNote == FTextAttOn)
        return;
    FAttentionOn = aValue;
    // The previous note is kept only when the text really changes: going from "a" to "b" leaves
    // "a" in FLastTextAttOn, while a change of the flag alone leaves it as it was.
    if (aNote != FTextAttOn) {
        FLastTextAttOn = FTextAttOn;
        FTextAttOn = aNote;
    }
    UpdateButton();
    Changed(aStore);
}

void TAttentionOnCmp::Changed(bool aStore)
{
    // The handler runs before the tag is written: it sees the new value and note in the picker but
    // still the old tag.
    if (OnChanged)
        OnChanged(this);
    if (aStore && HasStore())
        FOnlineObj->Tags().SetTagValue(FStrTag, AttentionToTagText(FAttentionOn, FTextAttOn));
}

void TAttentionOnCmp::CancelAttOn()
{
    SetAttention(0, QString(), true);
}

void TAttentionOnCmp::UpdateButton()
{
    if (!FButton)
        return;
    const Integer image = GetResourceImageIndex(AttentionImageName(FAttentionOn, FIsOnWhiteBg), 0, 16);
    const QString caption = AttentionCaption(FTextAttOn, FEmptyCaption);
    const QString hint = FAttentionOn != 0 && !FTextAttOn.isEmpty() ? FTextAttOn : QStringLiteral("Установить/Снять пометку");
    SetButtonState(FButton, caption, hint, FAttentionOn != 0, -1, -1, image);
}

void TAttentionOnCmp::doDropDown(TComponent *)
{
    if (!IsNotSameDropButton(FButton))
        return;
    // The picker must be the owner, since Picker() casts the panel's owner to reach it.
    auto *panel = new TAttentionOnPanel(this);
    try {
        KeepDropDownForm(
            ShowDropDownForm(this, FButton, panel, TDropPanelInit(panel, &TAttentionOnPanel::Init), ddaRight));
    } catch (...) {
        LogException(QStringLiteral("TAttentionOnCmp.doDropDown"), std::current_exception());
    }
}

// ---------------------------------------------------------------- TAttentionOnPanel

TAttentionOnPanel::TAttentionOnPanel(TComponent *aOwner) : TDropPanel(aOwner) {}

TAttentionOnPanel::~TAttentionOnPanel()
{
    Destroying();
    // Pairs with the acquire at the end of the edit's set-up in Init. It needs FEdit alive, and
    // the flag skips it for a panel that was never initialised.
    if (FManagerAcquired && FEdit)
        ReleaseKYTManager(FEdit);
}

TAttentionOnCmp *TAttentionOnPanel::Picker() const
{
    return dynamic_cast<TAttentionOnCmp *>(Owner());
}

Byte TAttentionOnPanel::Chosen() const
{
    if (Frb1 && Frb1->Checked())
        return 1;
    if (Frb2 && Frb2->Checked())
        return 2;
    // Also the answer when no radio button is checked or none has been made yet.
    return 3;
}

void TAttentionOnPanel::Init(TControl *)
{
    TAttentionOnCmp *picker = Picker();
    SetColor(static_cast<TColor>(0xEDF0F1)); // RGB(241, 240, 237), blue in the high byte
    // The form then calls ButtonClick with itself as sender, which that method tells apart from
    // the real buttons.
    if (auto *form = dynamic_cast<TFormDropDown *>(Parent()))
        form->OnButtonUpInvalidate = TNotifyEvent(this, &TAttentionOnPanel::ButtonClick);
    QString note;
    // The selection has to be read before FEdit takes the focus at the end. It starts the note of
    // a new mark; an existing flag brings its own note instead.
    GetActiveControlSelText(note);
    Byte chosen = 3;
    if (picker && picker->AttentionOn() != 0) {
        chosen = picker->AttentionOn();
        note = picker->TextAttOn();
    }
    TCustomImageList *images = GetResourceImageList16(16);
    // Leaves room for the flag Paint draws to the left: with images 16 wide x is 28, and at 96 dpi
    // the flag starts at 28 - 6 - 16 = 6.
    const Integer x = 12 + (images ? images->Width() : 0);
    const Integer w = 8 * QFontMetrics(Font().ToQFont()).horizontalAdvance(QLatin1Char('W'));
    Integer y = 6;
    // Each call moves y down, so the order of the calls below is the order on screen, with value 3
    // on top.
    auto makeRadio = [&](const QString &aCaption, Byte aValue) {
        auto *rb = new TRadioButton(this);
        rb->SetParent(this);
        rb->SetCaption(aCaption);
        rb->Transparent = true;
        rb->SetBounds(x, y, w, rb->Height());
        rb->SetChecked(aValue == chosen);
        rb->Tag = aValue;
        rb->OnDblClick = TNotifyEvent(this, &TAttentionOnPanel::ButtonClick);
        y += rb->Height() + 3;
        return rb;
    };
    Frb3 = makeRadio(QStringLiteral("Пометка"), 3);
    Frb2 = makeRadio(QStringLiteral("Важно!"), 2);
    Frb1 = makeRadio(QStringLiteral("Не забыть!"), 1);

    FEdit = new TWTRichEdit(this);
    FEdit->SetParent(this);
    FEdit->SetParentFont(true);
    FEdit->SetOnlyPlaneText(true);
    FEdit->BorderStyle = bsNone;
    FEdit->WordWrap = true;
    FEdit->SetAutoDetectURL(true);
    const Integer ex = Frb1->Left() + Frb1->Width() + 3;
    // The height makes the edit end level with the last radio button: if that ends at 63, the edit
    // runs from 6 for 57 pixels.
    FEdit->SetBounds(ex, 6, 250, Frb1->Top() + Frb1->Height() - 6);
    FEdit->SetText(note);
    AcquireKYTManager(FEdit);
    FManagerAcquired = true;
    const Integer clientW = FEdit->Left() + FEdit->Width() + 6;

    auto makeButton = [this](const QString &aCaption) {
        auto *b = new TWTButton(this);
        b->SetParent(this);
        b->SetCaption(aCaption);
        b->OnClick = TNotifyEvent(this, &TAttentionOnPanel::ButtonClick);
        return b;
    };
    const Integer by = FEdit->Top() + FEdit->Height() + 12;
    FBDel = makeButton(QStringLiteral("Удалить пометку"));
    FBDel->SetImages(images);
    FBDel->SetImageIndex(GetResourceImageIndex(QStringLiteral("BTN_DELETE"), 0, 16));
    // The caption and image are set before the measuring because the adjusted size depends on
    // them.
    const Integer bh = FBDel->AdjustedHeight();
    FBDel->SetBounds(6, by, FBDel->AdjustedWidth() + 4, bh);
    FBOk = makeButton(QStringLiteral("OK"));
    FBCancel = makeButton(QStringLiteral("Отмена"));
    // OK and Cancel share the wider of their two widths. They are placed from the right, so Cancel
    // ends level with the edit's right edge.
    const Integer bw = std::max(FBOk->AdjustedWidth(), FBCancel->AdjustedWidth()) + 4;
    FBCancel->SetBounds(clientW - 6 - bw, by, bw, bh);
    FBOk->SetBounds(FBCancel->Left() - 6 - bw, by, bw, bh);
    SetClientSize(clientW, by + bh + 6);
    try {
        FEdit->SetFocus();
    } catch (...) {
        // The panel works without the focus.
    }
}

void TAttentionOnPanel::Paint()
{
    TDropPanel::Paint();
    // The list and the gap follow the current density: the 6 pixels become 9 at 144 dpi.
    TCustomImageList *images = GetImageListForDPI(GetControlCurrentPPI(this), GetResourceImageList16(16));
    if (!images)
        return;
    // Each radio button shows the flag its value puts on the button (the strip's cells are
    // of other colours than the flags: its red cell is the one "Важно!" would take).
    TRadioButton *buttons[3] = {Frb1, Frb2, Frb3};
    for (Integer i = 0; i < 3; ++i) {
        TRadioButton *rb = buttons[i];
        if (!rb)
            continue;
        // The buttons stand in the array by value, so i + 1 is the flag's value: index 0 is Frb1
        // with value 1.
        const Integer index = GetResourceImageIndex(AttentionImageName(static_cast<Byte>(i + 1), false), 0, 16);
        const Integer x = rb->Left() - MulDiv(6, GetControlCurrentPPI(this), 96) - images->Width();
        const Integer y = rb->Top() + (rb->Height() - images->Height()) / 2;
        images->Draw(Canvas(), x, y, index);
    }
}

void TAttentionOnPanel::ButtonClick(TComponent *aSender)
{
    TAttentionOnCmp *picker = Picker();
    if (!picker)
        return;
    // Tested before the other senders because the form is a control too; the picker's state is not
    // changed here.
    if (aSender && aSender == Parent()) {
        // The drop-down is closing: the button shows the flag again rather than just coming up.
        picker->UpdateButton();
        return;
    }
    auto *control = dynamic_cast<TControl *>(aSender);
    if (!control)
        return;
    if (aSender == FBDel) {
        picker->CancelAttOn();
        CloseParentFormWithResult(control, mrOk);
    } else if (aSender == FBOk || aSender == Frb1 || aSender == Frb2 || aSender == Frb3) {
        picker->SetAttention(Chosen(), FEdit ? FEdit->Text() : QString(), true);
        CloseParentFormWithResult(control, mrOk);
    } else if (aSender == FBCancel) {
        // Closes without touching the picker, so edits made in the panel are dropped.
        CloseParentFormWithResult(control, mrCancel);
    }
}
