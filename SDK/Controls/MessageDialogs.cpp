/*
 * Builds and shows the program's message boxes, its one-line and memo input dialogs, and a warning
 * window that keeps itself in front of its owner form. A message form goes through fixed steps: it
 * is made, brought to the density of its owner's screen, arranged, tied to the owner's window and
 * centred. Whatever changes its size later, such as a check box or a countdown in the text, has to
 * be followed by centring again. The Create functions hand an unshown form to the caller, who owns
 * it; the Show and Input functions run it modally and free it. The controls services hold the two
 * settings that choose between the plain and the task look.
 */
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ControlsServices.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/FSEdit.h"
#include "SDK/Controls/WTCheckBox.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Log.h"
#include "platform/HookWhileHeld.h"
#include "platform/SysUtils.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include "platform/ui/FileDialogs.h"
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <memory>

// Returns a reference into the controls services, so an assignment to the result changes the
// setting for all later dialogs.
bool &UseOldStyleDialogs()
{
    return TControlsServices::Required().UseOldStyleDialogs;
}

// While this is above zero, CreateMessageDlgForm makes the plain form even where the task look is
// allowed.
Integer &TotalCloseCounter()
{
    return TControlsServices::Required().TotalCloseCounter;
}

namespace {

// A row is found by using the button's enum value as the index, so the table must follow the order
// of TMsgDlgBtn. A new button needs its row at the same position.
struct TMsgDlgButtonRow
{
    TModalResult Result;
    const char16_t *Caption;
};

// In the order the buttons stand in a dialog.
constexpr TMsgDlgButtonRow kMsgDlgButtonTable[kMsgDlgButtonCount] = {
    {mrYes, u"&Да"},           {mrNo, u"&Нет"},          {mrOk, u"OK"},         {mrCancel, u"Отмена"},
    {mrAbort, u"Прервать"},    {mrRetry, u"Повторить"},  {mrIgnore, u"Игнорировать"}, {mrAll, u"Все"},
    {mrNoToAll, u"Нет для всех"}, {mrYesToAll, u"Да для всех"}, {0, u"Помощь"},  {mrClose, u"Закрыть"},
};

// The button texts of the input dialogs: "ОК" in Cyrillic letters, as the platform's own
// message form spells it.
const QString kInputOkCaption = QStringLiteral("ОК");
const QString kInputCancelCaption = QStringLiteral("Отмена");
constexpr Integer kInputMaxLength = 255;

// Turns a length at 96 dpi into pixels at aPPI: 20 at 144 becomes 20 * 144 / 96 = 30.
Integer MsgPx(Integer aValue96, Integer aPPI)
{
    return MulDiv(aValue96, aPPI, 96);
}

// Works from the form's present size, so it has to run after the last layout. A later change of
// size leaves the form off centre until this is called again.
void MsgCentreOver(TCustomForm *aForm, TCustomForm *aOwner)
{
    if (aOwner) {
        aForm->SetBounds(aOwner->Left() + (aOwner->Width() - aForm->Width()) / 2,
                         aOwner->Top() + (aOwner->Height() - aForm->Height()) / 2, aForm->Width(), aForm->Height());
        return;
    }
    // The work area need not begin at 0, for example beside a task bar on the left, so its own
    // corner is added to the offset.
    const TRect area = Screen().WorkAreaRect();
    aForm->SetBounds(area.Left + (area.Width() - aForm->Width()) / 2, area.Top + (area.Height() - aForm->Height()) / 2,
                     aForm->Width(), aForm->Height());
}

// The dialog's window stays in front of its owner's and goes with it.
void MsgTieToOwner(TCustomForm *aForm, TCustomForm *aOwner)
{
    if (!aOwner || !aOwner->Widget() || !aForm->Widget())
        return;
    QWidget *owner = aOwner->Widget()->window();
    // windowHandle() is null until a native window exists, so both windows are made to have one
    // before the link is set.
    aForm->Widget()->createWinId();
    owner->createWinId();
    if (QWindow *w = aForm->Widget()->windowHandle())
        w->setTransientParent(owner->windowHandle());
}

// A form answers with itself and another control with its parent form. Null stays null, which the
// dialog functions take as having no owner.
TCustomForm *MsgFormOf(TControl *aControl)
{
    if (!aControl)
        return nullptr;
    if (auto *f = dynamic_cast<TCustomForm *>(aControl))
        return f;
    return aControl->ParentForm();
}

// Every message form and input dialog is made and laid out at the density of the screen it
// will show on.
void MsgApplyDensity(TCustomForm *aForm, TCustomForm *aOwner)
{
    // The form goes to the owner's corner first, so that the density is taken for the screen the
    // owner is on. MsgCentreOver gives it the final place later.
    if (aOwner)
        aForm->SetBounds(aOwner->Left(), aOwner->Top(), aForm->Width(), aForm->Height());
    ApplyFormDPI(aForm);
}

} // namespace

const TMessageFormLooks &MessageFormLooks()
{
    static const TMessageFormLooks looks;
    return looks;
}

// mtCustom has no name of its own. The empty result is what makes MsgDlgTitle look for another
// title.
QString MsgDlgCaption(TMsgDlgType aType)
{
    switch (aType) {
    case mtWarning: return QStringLiteral("Предупреждение");
    case mtError: return QStringLiteral("Ошибка");
    case mtInformation: return QStringLiteral("Информация");
    case mtConfirmation: return QStringLiteral("Подтверждение");
    case mtCustom: break;
    }
    return QString();
}

// The index is not checked: aButton must be below kMsgDlgButtonCount.
QString MsgDlgButtonCaption(TMsgDlgBtn aButton)
{
    return QString::fromUtf16(kMsgDlgButtonTable[aButton].Caption);
}

QString MsgFormButtonCaption(TMsgDlgBtn aButton)
{
    // The plain message form spells its OK in Cyrillic letters, as the input dialogs do;
    // the task look keeps the Latin "OK" of the general button set.
    return aButton == mbOK ? kInputOkCaption : MsgDlgButtonCaption(aButton);
}

TModalResult MsgDlgButtonResult(TMsgDlgBtn aButton)
{
    return kMsgDlgButtonTable[aButton].Result;
}

// Yes comes before Retry, and everything else gives mrOk, even when the set has no OK button. For
// No and Cancel the result is mrOk, no button matches, and the form's constructor takes the first
// button, No, as the default.
TModalResult MsgDlgDefaultResult(TMsgDlgButtons aButtons)
{
    if (aButtons & MsgDlgBtn(mbYes))
        return mrYes;
    if (aButtons & MsgDlgBtn(mbRetry))
        return mrRetry;
    return mrOk;
}

// Tries the name of the kind, then the main form's caption, then the application's title. Without
// window services a custom message gets an empty title.
QString MsgDlgTitle(TMsgDlgType aType)
{
    const QString caption = MsgDlgCaption(aType);
    if (!caption.isEmpty())
        return caption;
    TWindowServices *services = TWindowServices::Current();
    if (services && services->Application.MainForm && !services->Application.MainForm->Caption().isEmpty())
        return services->Application.MainForm->Caption();
    return services ? services->Application.Title() : QString();
}

bool IsTaskDialogAvailable()
{
    return true;
}

// ---------------------------------------------------------------- TMessageLabel

TMessageLabel::TMessageLabel(TComponent *aOwner) : TLabel(aOwner)
{
    // Arrange sets the label's bounds from MeasureText, so the label must not size itself. Without
    // accelerator handling an "&" in a message is shown as it is.
    SetAutoSize(false);
    ShowAccelChar = false;
}

// Measures with the same font and the same wrapping flags as Paint; if the two differed, lines
// would break elsewhere and the text would be cut. An empty caption is measured as a space, so
// that it still has the height of a line.
TSize TMessageLabel::MeasureText(Integer aMaxWidth)
{
    TCanvas &c = Canvas();
    c.Font().Assign(Font());
    TRect r = Rect(0, 0, std::max<Integer>(1, aMaxWidth), 0);
    c.DrawText(Caption().isEmpty() ? QStringLiteral(" ") : Caption(), r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    return TSize{r.Width(), r.Height()};
}

void TMessageLabel::Paint()
{
    TCanvas &c = Canvas();
    TRect r = ClientRect();
    // No background is drawn, so the form's colour shows behind the text.
    c.Brush().SetStyle(bsClear);
    c.Font().Assign(Font());
    c.DrawText(Caption(), r, DT_WORDBREAK | DT_NOPREFIX);
}

// ---------------------------------------------------------------- TMessageIcon

TMessageIcon::TMessageIcon(TComponent *aOwner) : TGraphicControl(aOwner)
{
    SetBounds(0, 0, 32, 32);
}

// Every measure is a fraction of the smaller side, so the signs keep their shape at any density. A
// custom message draws nothing.
void TMessageIcon::Paint()
{
    if (Kind == mtCustom)
        return;
    const TMessageFormLooks &looks = MessageFormLooks();
    QPainter *p = Canvas().Painter();
    if (!p)
        return;
    // The painter belongs to the canvas. Its pen, brush, font and hints are changed below and put
    // back by the restore at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setRenderHint(QPainter::TextAntialiasing, true);
    const qreal s = std::min(Width(), Height());
    // Inset by half a pixel so that the outline stays inside the control: a side of 32 gives a box
    // from 0.5 to 31.5.
    const QRectF box(0.5, 0.5, s - 1, s - 1);
    // System colours have to be resolved by ColorToRGB before they can be split into channels.
    auto qc = [](TColor aColor) { return QColor(GetRValue(ColorToRGB(aColor)), GetGValue(ColorToRGB(aColor)), GetBValue(ColorToRGB(aColor))); };
    p->setPen(Qt::NoPen);
    QColor sign = qc(looks.IconSign);
    if (Kind == mtWarning) {
        QPainterPath tri;
        tri.moveTo(box.center().x(), box.top() + s * 0.04);
        tri.lineTo(box.right(), box.bottom() - s * 0.06);
        tri.lineTo(box.left(), box.bottom() - s * 0.06);
        tri.closeSubpath();
        p->setBrush(qc(looks.WarningIcon));
        p->drawPath(tri);
        sign = qc(looks.WarningSign);
        // The exclamation mark: a bar and a dot.
        p->setBrush(sign);
        // For a side of 32 the bar is 3.52 wide and runs from 10.74 to 21.62. The dot is centred
        // at 25.46 with a radius of about 2.18, which leaves a small gap between them.
        const qreal w = s * 0.11;
        p->drawRoundedRect(QRectF(box.center().x() - w / 2, box.top() + s * 0.32, w, s * 0.34), w / 2, w / 2);
        p->drawEllipse(QPointF(box.center().x(), box.top() + s * 0.78), w * 0.62, w * 0.62);
    } else {
        // The information colour stands unless the kind is an error or a confirmation; custom and
        // warning never get this far.
        TColor fill = looks.InformationIcon;
        if (Kind == mtError)
            fill = looks.ErrorIcon;
        else if (Kind == mtConfirmation)
            fill = looks.QuestionIcon;
        p->setBrush(qc(fill));
        p->drawEllipse(box);
        p->setBrush(sign);
        const qreal w = s * 0.11;
        const QPointF c = box.center();
        if (Kind == mtError) {
            QPen pen(sign, s * 0.12, Qt::SolidLine, Qt::RoundCap);
            p->setPen(pen);
            // Half the extent of the cross: 6.4 on each side of the centre for an icon of 32.
            const qreal d = s * 0.2;
            p->drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
            p->drawLine(QPointF(c.x() + d, c.y() - d), QPointF(c.x() - d, c.y() + d));
        } else if (Kind == mtInformation) {
            p->drawEllipse(QPointF(c.x(), box.top() + s * 0.27), w * 0.7, w * 0.7);
            p->drawRoundedRect(QRectF(c.x() - w / 2, box.top() + s * 0.42, w, s * 0.36), w / 3, w / 3);
        } else {
            QFont f;
            f.setBold(true);
            // QFont takes only a pixel size above zero, so a tiny icon gets 1.
            f.setPixelSize(std::max(1, static_cast<int>(s * 0.68)));
            p->setFont(f);
            p->setPen(sign);
            p->drawText(box, Qt::AlignCenter, QStringLiteral("?"));
        }
    }
    p->restore();
}

// ---------------------------------------------------------------- the strip of the task look

namespace {

// The band behind the buttons of the task look, with a line along its top edge. PlaceButtons
// stretches it from just above the check box, or the buttons, down to the bottom of the form.
class TMessageStrip : public TGraphicControl
{
public:
    using TGraphicControl::TGraphicControl;

protected:
    void Paint() override
    {
        const TMessageFormLooks &looks = MessageFormLooks();
        TCanvas &c = Canvas();
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(looks.TaskStrip);
        c.FillRect(ClientRect());
        c.Pen().SetColor(looks.TaskStripLine);
        c.MoveTo(0, 0);
        c.LineTo(Width(), 0);
    }
};

} // namespace

// ---------------------------------------------------------------- TMessageForm

TMessageForm::TMessageForm(const QString &aText, TMsgDlgType aType, TMsgDlgButtons aButtons, bool aTaskLook)
    : TForm(nullptr), FKind(aType), FTaskLook(aTaskLook)
{
    // Controls made here are owned by the form, so the pointers kept in the fields need no
    // freeing. The layout at the end uses the density the form has now; the Create functions apply
    // the owner's density and arrange again.
    const TMessageFormLooks &looks = MessageFormLooks();
    Name = QStringLiteral("MessageForm");
    SetBorderStyle(bsDialog);
    SetCaption(MsgDlgTitle(aType));
    SetColor(aTaskLook ? looks.TaskField : looks.Background);
    Font().SetName(looks.FontName);
    Font().SetHeight(looks.FontHeight);
    // Lets the form's KeyDown see Escape and Enter before the focused control does.
    KeyPreview = true;

    if (aTaskLook) {
        auto *strip = new TMessageStrip(this);
        strip->SetParent(this);
        FStrip = strip;
    }
    // A custom message has no icon; FIcon stays null and Arrange gives its room to the text.
    if (aType != mtCustom) {
        FIcon = new TMessageIcon(this);
        FIcon->Name = QStringLiteral("Image");
        FIcon->Kind = aType;
        FIcon->SetParent(this);
    }
    FMessage = new TMessageLabel(this);
    FMessage->Name = QStringLiteral("Message");
    FMessage->SetParent(this);
    FMessage->SetCaption(aText);

    // An empty set still gives the user a way out.
    if ((aButtons & ((1u << kMsgDlgButtonCount) - 1)) == 0)
        aButtons = mbOKOnly;
    // From here the set has at least one known button, so FButtons cannot be empty when its front
    // is taken below.
    const TModalResult defaultResult = MsgDlgDefaultResult(aButtons);
    // Walks the enum and not the caller's bits, so the buttons stand in the order of the table
    // however the set was put together.
    for (int i = 0; i < kMsgDlgButtonCount; ++i) {
        if (!(aButtons & MsgDlgBtn(static_cast<TMsgDlgBtn>(i))))
            continue;
        auto *b = new TWTButton(this);
        b->SetParent(this);
        const auto button = static_cast<TMsgDlgBtn>(i);
        b->SetCaption(aTaskLook ? MsgDlgButtonCaption(button) : MsgFormButtonCaption(button));
        b->ModalResult = MsgDlgButtonResult(static_cast<TMsgDlgBtn>(i));
        b->TabStop = true;
        FButtons.push_back(b);
    }
    TWTButton *def = FindButton(defaultResult);
    if (!def)
        def = FButtons.front();
    def->SetDefault(true);
    Arrange();
}

Integer TMessageForm::Px(Integer aValue96) const
{
    return MsgPx(aValue96, CurrentPPI());
}

// Gives the first button with this result, or nullptr. The constructor, and KeyDown for Escape,
// use it to ask whether such an answer exists.
TWTButton *TMessageForm::FindButton(TModalResult aResult) const
{
    for (TWTButton *b : FButtons)
        if (b->ModalResult == aResult)
            return b;
    return nullptr;
}

TWTButton *TMessageForm::DefaultButton() const
{
    for (TWTButton *b : FButtons)
        if (b->Default())
            return b;
    return nullptr;
}

// A second call reuses the box and changes only its text and state. The form may grow here, so the
// caller has to centre it again.
TWTCheckBox *TMessageForm::AddCheckBox(const QString &aCaption, bool aChecked)
{
    if (!FCheckBox) {
        FCheckBox = new TWTCheckBox(this);
        // ShowMessageDlgWithCheckBox finds the box by this name after the dialog has closed.
        FCheckBox->Name = QStringLiteral("cbNoShow");
        FCheckBox->InitCurrentPPI(CurrentPPI());
        FCheckBox->SetParent(this);
        FCheckBox->SetColor(Color());
    }
    FCheckBox->SetCaption(aCaption);
    FCheckBox->SetChecked(aChecked);
    Arrange();
    return FCheckBox;
}

void TMessageForm::Arrange()
{
    // Setting the client size below can come back through Resize to PlaceButtons. The flag holds
    // that off until the new sizes are all in place.
    if (FArranging)
        return;
    FArranging = true;
    const TMessageFormLooks &looks = MessageFormLooks();
    const Integer margin = Px(looks.Margin);

    // The text: body font, or the instruction's in the task look.
    FMessage->Font().Assign(Font());
    if (FTaskLook) {
        // InstructionScale is a percentage of the body font's height: 150 would make the
        // instruction half as tall again.
        FMessage->Font().SetHeight(MulDiv(Font().Height(), looks.InstructionScale, 100));
        FMessage->Font().SetColor(looks.InstructionColor);
    }
    Integer textLeft = margin;
    Integer iconSize = 0;
    if (FIcon) {
        iconSize = Px(looks.IconSize);
        textLeft += iconSize + Px(looks.IconTextSpace);
    }
    // The text is wrapped at TextMaxWidth, and the measured size, not that limit, decides how wide
    // the form becomes.
    const TSize text = FMessage->MeasureText(Px(looks.TextMaxWidth));
    // A short text stands in the middle of the icon's height, a long one from its top.
    const Integer contentHeight = std::max(text.cy, iconSize);
    // With an icon of 32 and a text 16 high the text starts 8 below the margin. A text taller than
    // the icon gives an offset of 0.
    const Integer textTop = margin + (contentHeight - text.cy) / 2;
    FMessage->SetBounds(textLeft, textTop, text.cx, text.cy);
    if (FIcon)
        FIcon->SetBounds(margin, margin, iconSize, iconSize);

    // Buttons: at least the standard width, wider for a long caption.
    Integer rowWidth = 0;
    // The label's canvas serves only for measuring here; each button's font is set on it before
    // its caption is measured.
    TCanvas &canvas = FMessage->Canvas();
    for (TWTButton *b : FButtons) {
        b->Font().Assign(Font());
        canvas.Font().Assign(b->Font());
        const Integer w = std::max(Px(looks.ButtonWidth), canvas.TextWidth(b->Caption()) + 2 * Px(looks.ButtonPadding));
        b->SetBounds(b->Left(), b->Top(), w, Px(looks.ButtonHeight));
        rowWidth += w;
    }
    // One space fewer than there are buttons; this relies on the constructor having made at least
    // one.
    rowWidth += Px(looks.ButtonSpace) * static_cast<Integer>(FButtons.size() - 1);

    // The widest of three demands wins: the text with its icon, the row of buttons, and the least
    // width a form may have.
    Integer clientWidth = std::max({textLeft + text.cx + margin, rowWidth + 2 * margin, Px(looks.MinClientWidth)});
    Integer buttonsTop = margin + contentHeight + Px(looks.TextButtonsSpace);
    if (FCheckBox) {
        FCheckBox->Font().Assign(Font());
        FCheckBox->SetColor(FTaskLook ? looks.TaskStrip : Color());
        FCheckBox->SetHeight(std::max(FCheckBox->GlyphSize(), canvas.TextHeight(QStringLiteral("Ag"))) + Px(4));
        // The width B of the box enters the widening below, with R for the row and M for the
        // margin: at least 2B - R + 2M. For B 200, R 75 and M 10 that is 345; the row then starts
        // at 135 and the box ends at 335, just inside the margin.
        FCheckBox->SetWidth(FCheckBox->AdjustedWidth());
        // The box starts where the first button does; the row stays centred, so the form
        // widens until the box fits inside the margin.
        clientWidth = std::max(clientWidth, 2 * FCheckBox->Width() - rowWidth + 2 * margin);
        // Only the height of the box is added. The CheckBoxSpace between box and buttons comes out
        // of TextButtonsSpace, so it has to be the smaller of the two.
        buttonsTop += FCheckBox->Height();
    }
    // The room kept under the buttons, margin here and StripPadding in the task look, must match
    // what PlaceButtons subtracts from the bottom.
    Integer clientHeight = buttonsTop + Px(looks.ButtonHeight) + margin;
    if (FTaskLook)
        clientHeight = buttonsTop + Px(looks.ButtonHeight) + Px(looks.StripPadding);
    SetClientSize(clientWidth, clientHeight);
    // Cleared before PlaceButtons, which does nothing while the flag is set.
    FArranging = false;
    PlaceButtons();
}

// Moves the buttons, check box and strip without changing the size of the form, so it can run on
// every Resize. Button widths are those Arrange or ReplaceButtonCaption left.
void TMessageForm::PlaceButtons()
{
    if (FButtons.empty() || FArranging)
        return;
    const TMessageFormLooks &looks = MessageFormLooks();
    const Integer margin = Px(looks.Margin);
    const Integer space = Px(looks.ButtonSpace);
    Integer rowWidth = space * static_cast<Integer>(FButtons.size() - 1);
    for (TWTButton *b : FButtons)
        rowWidth += b->Width();
    // Taken from the real client area and not from Arrange's figures, so the row follows when the
    // user resizes the form.
    const TRect client = ClientRect();
    const Integer height = Px(looks.ButtonHeight);
    Integer top;
    Integer left;
    if (FTaskLook) {
        // The task look puts the row at the right margin and the plain form centres it.
        top = client.Height() - Px(looks.StripPadding) - height;
        left = client.Width() - margin - rowWidth;
    } else {
        top = client.Height() - margin - height;
        left = (client.Width() - rowWidth) / 2;
    }
    for (TWTButton *b : FButtons) {
        b->SetBounds(left, top, b->Width(), height);
        left += b->Width() + space;
    }
    Integer stripTop = top - Px(looks.StripPadding);
    if (FCheckBox) {
        // In the task look the box stands at the left margin, away from the right-hand buttons; in
        // the plain form it lines up with the first button.
        const Integer boxLeft = FTaskLook ? margin : FButtons.front()->Left();
        FCheckBox->SetBounds(boxLeft, top - Px(looks.CheckBoxSpace) - FCheckBox->Height(), FCheckBox->Width(),
                             FCheckBox->Height());
        stripTop = FCheckBox->Top() - Px(looks.CheckBoxSpace);
    }
    if (FStrip)
        FStrip->SetBounds(0, stripTop, client.Width(), client.Height() - stripTop);
}

void TMessageForm::DoShow()
{
    // The density may have changed since the form was made (another monitor).
    if (CurrentPPI() != TScaled::getDPIForWindow(Handle())) {
        ApplyFormDPI(this);
        Arrange();
    }
    // The base class does its part first; after it the default button takes the focus, so that
    // Enter works at once.
    TForm::DoShow();
    if (TWTButton *b = DefaultButton(); b && b->CanFocus())
        SetActiveControl(b);
}

// During construction this may run before there are buttons; PlaceButtons then returns at once.
void TMessageForm::Resize()
{
    TForm::Resize();
    PlaceButtons();
}

void TMessageForm::KeyDown(Word &aKey, TShiftState aShift)
{
    // The base class goes first, so a key it sets to 0 is not answered below.
    TForm::KeyDown(aKey, aShift);
    if (aKey == VK_ESCAPE) {
        // Escape answers as the button meant to back out: Cancel, else No, else OK.
        for (TModalResult r : {mrCancel, mrNo, mrOk})
            if (FindButton(r)) {
                // Zeroing the key keeps it from being handled again. With none of the three
                // buttons present, as for Abort, Retry and Ignore, Escape leaves the form open.
                aKey = 0;
                SetModalResult(r);
                return;
            }
    } else if (aKey == VK_RETURN && !dynamic_cast<TButton *>(ActiveControl())) {
        // Reached only when the focus is not on a button. A focused button keeps its own Enter, so
        // Enter on No does not answer Yes.
        if (TWTButton *b = DefaultButton()) {
            aKey = 0;
            SetModalResult(b->ModalResult);
        }
    }
}

// ---------------------------------------------------------------- TAutoCloseTimer

TAutoCloseTimer::TAutoCloseTimer(TComponent *aOwner) : TTimer(aOwner)
{
    // Created stopped, and Init leaves it stopped too; ShowMessageDlgAutoClose starts it just
    // before the form is shown.
    SetEnabled(false);
    SetOnTimer([this](TComponent *) { Tick(); });
}

void TAutoCloseTimer::Init(TLabel *aNotifyLabel, Cardinal aTotalInterv, Cardinal aDeltaNotify)
{
    SetEnabled(false);
    FInitialInterval = aTotalInterv;
    // A step of 0 would never use up the remaining time.
    FDeltaNotify = std::max<Cardinal>(1, aDeltaNotify);
    SetInterval(FDeltaNotify);
    // The label's text is remembered only when the label changes. Another Init with the same label
    // therefore starts from the original text and not from one that already ends in a count.
    if (aNotifyLabel != FNotifyLabel) {
        if (FNotifyLabel)
            FNotifyLabel->RemoveFreeNotification(this);
        FNotifyLabel = aNotifyLabel;
        if (FNotifyLabel) {
            FNotifyLabel->FreeNotification(this);
            FInitialLabelText = FNotifyLabel->Caption();
        }
    }
    SetCurrentTime();
}

// FInitialInterval holds the time still left, as Tick lowers it. The division drops the fraction,
// so 5500 ms shows as 5.
void TAutoCloseTimer::SetCurrentTime()
{
    if (FNotifyLabel)
        FNotifyLabel->SetCaption(FInitialLabelText + QStringLiteral("%1 с").arg(FInitialInterval / 1000));
}

// Stopped while it works and started again only when time is left. With 3000 ms and a step of 1000
// the ticks leave 2000, then 1000, and the third closes the form. A total of 2500 also takes three
// ticks, since the last part counts as a full step.
void TAutoCloseTimer::Tick()
{
    SetEnabled(false);
    if (FDeltaNotify < FInitialInterval) {
        FInitialInterval -= FDeltaNotify;
        SetCurrentTime();
        SetEnabled(true);
    } else if (auto *form = dynamic_cast<TCustomForm *>(Owner())) {
        form->SetModalResult(DefModalResult);
    }
}

void TAutoCloseTimer::Notification(TComponent *aComponent, TOperation aOperation)
{
    TTimer::Notification(aComponent, aOperation);
    // The label may be freed before the timer; without this the next tick would write to a dead
    // label.
    if (aOperation == opRemove && aComponent == FNotifyLabel)
        FNotifyLabel = nullptr;
}

// ---------------------------------------------------------------- TInputMemo

void TInputMemo::KeyPress(QChar &aKey)
{
    // Only Enter and printing characters count as adding text. Backspace and the other control
    // characters pass, so the user can still delete when the text is full.
    const bool adds = aKey == QLatin1Char('\r') || (aKey.unicode() >= 32 && aKey.unicode() != 127);
    if (adds && MaxLength > 0 && Text().size() >= MaxLength) {
        // A null character swallows the key. A MaxLength of 0 means no limit.
        aKey = QChar();
        return;
    }
    TMemo::KeyPress(aKey);
}

// ---------------------------------------------------------------- the functions

TMessageForm *CreateMessageForm(TCustomForm *aOwner, const QString &aText, TMsgDlgType aType, TMsgDlgButtons aButtons)
{
    // Held by a unique_ptr until the release, so the form is freed if a step fails; after that it
    // belongs to the caller.
    auto form = std::make_unique<TMessageForm>(aText, aType, aButtons, false);
    // The order matters: the density sets the font, the font sets the layout, and the layout sets
    // the size that is centred.
    MsgApplyDensity(form.get(), aOwner);
    form->Arrange();
    MsgTieToOwner(form.get(), aOwner);
    MsgCentreOver(form.get(), aOwner);
    return form.release();
}

TMessageForm *CreateMessageFormWithCheckBox(TCustomForm *aOwner, const QString &aText, const QString &aCheckCaption,
                                            TMsgDlgType aType, TMsgDlgButtons aButtons, bool aChecked)
{
    std::unique_ptr<TMessageForm> form(CreateMessageForm(aOwner, aText, aType, aButtons));
    form->AddCheckBox(aCheckCaption, aChecked);
    // The check box may have enlarged the form after CreateMessageForm centred it.
    MsgCentreOver(form.get(), aOwner);
    return form.release();
}

TMessageForm *CreateMessageDlgForm(TCustomForm *aOwner, const QString &aText, TMsgDlgType aType, TMsgDlgButtons aButtons,
                                   bool aStayOnTop, bool aTaskDialogAllowed)
{
    // All four conditions must hold for the task look; otherwise the box is the plain form.
    const bool taskLook =
        !UseOldStyleDialogs() && aTaskDialogAllowed && TotalCloseCounter() <= 0 && IsTaskDialogAvailable();
    std::unique_ptr<TMessageForm> form;
    if (taskLook) {
        form = std::make_unique<TMessageForm>(aText, aType, aButtons, true);
        MsgApplyDensity(form.get(), aOwner);
        form->Arrange();
        MsgTieToOwner(form.get(), aOwner);
        MsgCentreOver(form.get(), aOwner);
    } else {
        form.reset(CreateMessageForm(aOwner, aText, aType, aButtons));
        // The user may resize this form, and PlaceButtons keeps the row in its place as it
        // changes.
        form->SetBorderStyle(bsSizeable);
    }
    if (aStayOnTop)
        form->SetFormStyle(fsStayOnTop);
    return form.release();
}

// Blocks until the dialog is answered. The form is freed after ShowModal has returned its result.
TModalResult ShowMessageDlgEx(TCustomForm *aOwner, const QString &aText, TMsgDlgType aType, TMsgDlgButtons aButtons,
                              bool aStayOnTop, bool aTaskDialogAllowed)
{
    std::unique_ptr<TMessageForm> form(CreateMessageDlgForm(aOwner, aText, aType, aButtons, aStayOnTop, aTaskDialogAllowed));
    return form->ShowModal();
}

TModalResult ShowMessageDlgOnControl(TControl *aOwner, const QString &aText, TMsgDlgType aType, TMsgDlgButtons aButtons)
{
    return ShowMessageDlgEx(MsgFormOf(aOwner), aText, aType, aButtons, false, true);
}

void ShowWarningMessage(TControl *aControl, const QString &aText)
{
    ShowMessageDlgEx(aControl ? aControl->ParentForm() : nullptr, aText, mtWarning, mbOKOnly, false, true);
}

// The exception is logged before the box opens, so the record does not wait for the user. The box
// shows aText; the exception's own text is not added to it.
TModalResult ShowExceptionMessage(const QString &aLogText, const std::exception_ptr &aError, TComponent *aSender,
                                  TControl *aOwner, const QString &aText)
{
    LogException(aLogText, aError, aSender);
    return ShowMessageDlgEx(MsgFormOf(aOwner), aText, mtError, mbOKOnly, false, true);
}

TMessageForm *CreateMessageFormAutoClose(TCustomForm *aOwner, const QString &aText, TMsgDlgType aType,
                                         TMsgDlgButtons aButtons, Cardinal aTotalTimeMs, TModalResult aDefaultResult)
{
    std::unique_ptr<TMessageForm> form(CreateMessageForm(aOwner, aText, aType, aButtons));
    auto *timer = new TAutoCloseTimer(form.get());
    timer->Name = QStringLiteral("AutoCloseTimer");
    timer->DefModalResult = aDefaultResult;
    // Puts the whole time, in seconds, behind the message text, which changes the label's width.
    // The step of 1000 ms makes the shown number fall by one at each tick.
    timer->Init(form->Message(), aTotalTimeMs, 1000);
    // Laid out again with the first (longest) count, so the form keeps its size while the
    // count goes down.
    form->Arrange();
    MsgCentreOver(form.get(), aOwner);
    return form.release();
}

TModalResult ShowMessageDlgAutoClose(TCustomForm *aOwner, const QString &aText, TMsgDlgType aType,
                                     TMsgDlgButtons aButtons, Cardinal aTotalTimeMs, TModalResult aDefaultResult)
{
    std::unique_ptr<TMessageForm> form(
        CreateMessageFormAutoClose(aOwner, aText, aType, aButtons, aTotalTimeMs, aDefaultResult));
    // The form owns the timer, so it is found among the form's components. It starts only now, so
    // that building the form does not use up the user's time.
    for (int i = 0; i < form->ComponentCount(); ++i)
        if (auto *timer = dynamic_cast<TAutoCloseTimer *>(form->Component(i)))
            timer->SetEnabled(true);
    return form->ShowModal();
}

TModalResult ShowMessageDlgWithCheckBox(TCustomForm *aOwner, const QString &aText, const QString &aCheckCaption,
                                        TMsgDlgType aType, TMsgDlgButtons aButtons, bool &aChecked,
                                        const QString &aOkCaption)
{
    std::unique_ptr<TMessageForm> form(CreateMessageFormWithCheckBox(aOwner, aText, aCheckCaption, aType, aButtons, aChecked));
    // Done before the form is shown; an empty aOkCaption leaves the button as it is.
    ReplaceButtonCaption(form.get(), mrOk, aOkCaption);
    const TModalResult result = form->ShowModal();
    // Read while the form still exists. aChecked is set whatever the answer was, so a caller that
    // should ignore the box after Cancel has to look at the result.
    for (Integer i = 0; i < form->ControlCount(); ++i) {
        TControl *c = form->Controls(i);
        if (c->Name == QLatin1String("cbNoShow")) {
            if (auto *box = dynamic_cast<TWTCheckBox *>(c))
                aChecked = box->Checked();
            break;
        }
    }
    return result;
}

// Changes the first button with this result and makes room around it. The order of the form's
// controls is taken for their order from left to right, as the constructors here create them.
void ReplaceButtonCaption(TCustomForm *aForm, TModalResult aResult, const QString &aCaption)
{
    if (!aForm || aCaption.isEmpty())
        return;
    Integer index = -1;
    Integer shift = 0;
    for (Integer i = 0; i < aForm->ControlCount(); ++i) {
        auto *b = dynamic_cast<TButton *>(aForm->Controls(i));
        if (!b || b->ModalResult != aResult)
            continue;
        const Integer delta = TextWidthDifference(b->Caption(), aCaption, &b->Font());
        b->SetCaption(aCaption);
        // The button grows by delta about its middle. For a delta of 11 the shift is 6: its left
        // edge moves 6 to the left and its right edge 5 to the right, while the buttons after it
        // move 6.
        shift = (delta + 1) / 2;
        b->SetBounds(b->Left() - shift, b->Top(), b->Width() + delta, b->Height());
        index = i;
        break;
    }
    if (index < 0)
        return;
    // Buttons before the changed one move left and those after it move right. The check box moves
    // left in either case, because it stands above the first button and that edge moves left.
    for (Integer i = 0; i < aForm->ControlCount(); ++i) {
        TControl *c = aForm->Controls(i);
        const bool button = dynamic_cast<TButton *>(c) != nullptr;
        const bool box = dynamic_cast<TCheckBox *>(c) != nullptr;
        if (i < index && (button || box))
            c->SetLeft(c->Left() - shift);
        else if (i > index && button)
            c->SetLeft(c->Left() + shift);
        else if (i > index && box)
            c->SetLeft(c->Left() - shift);
    }
    // A caption so long that the row reaches past the margins: the form widens by the same
    // on both sides and the row moves with its middle, so it stays centred and uncut.
    const Integer gap = MsgPx(MessageFormLooks().Margin, aForm->CurrentPPI());
    // The width before any widening. Both overhangs are measured against it, and need stays 0 when
    // the row fits.
    const Integer width = aForm->ClientWidth();
    Integer need = 0;
    for (Integer i = 0; i < aForm->ControlCount(); ++i) {
        TControl *c = aForm->Controls(i);
        if (dynamic_cast<TButton *>(c) || dynamic_cast<TCheckBox *>(c))
            need = std::max({need, gap - c->Left(), c->Left() + c->Width() - (width - gap)});
    }
    // For a width of 300, a margin of 10 and a button from -5 to 305 both overhangs are 15. The
    // form becomes 330 wide and the button runs from 10 to 320, so the margins are whole again.
    if (need > 0) {
        for (Integer i = 0; i < aForm->ControlCount(); ++i) {
            TControl *c = aForm->Controls(i);
            if (dynamic_cast<TButton *>(c) || dynamic_cast<TCheckBox *>(c))
                c->SetLeft(c->Left() + need);
        }
        aForm->SetClientSize(width + 2 * need, aForm->ClientRect().Height());
    }
}

// The average is the width of the 52 Latin letters divided by 52, rounded down: 364 pixels give 7.
// The font must already be set on the canvas.
TSize GetAverageCharWidth(TCanvas &aCanvas)
{
    QString letters;
    for (char16_t ch = u'A'; ch <= u'Z'; ++ch)
        letters += QChar(ch);
    for (char16_t ch = u'a'; ch <= u'z'; ++ch)
        letters += QChar(ch);
    const TSize size = aCanvas.TextExtent(letters);
    return TSize{size.cx / 52, size.cy};
}

namespace {

// The frame of the two input dialogs: prompt, an input control, OK and Cancel, laid out in
// dialog units of the form's font at its density. aWidthUnits is the client width in X
// units (180 for the one-line dialog).
struct TInputQueryLayout
{
    // Four X units make one average letter and eight Y units one text height. With 7 and 16
    // pixels, X(180) is 315 and Y(14) is 28.
    Integer AvgWidth = 0;
    Integer TextHeight = 0;
    Integer X(Integer aUnits) const { return MulDiv(aUnits, AvgWidth, 4); }
    Integer Y(Integer aUnits) const { return MulDiv(aUnits, TextHeight, 8); }
};

// Makes the empty form and works out its units. The density is applied before measuring, because
// the units come from the font at its final size.
TForm *InputQueryNewForm(TCustomForm *aOwner, const QString &aCaption, TInputQueryLayout &aLayout)
{
    auto form = std::make_unique<TForm>();
    form->Name = QStringLiteral("InputQueryForm");
    form->SetBorderStyle(bsDialog);
    form->SetCaption(aCaption);
    form->Font().SetName(MessageFormLooks().FontName);
    form->Font().SetHeight(MessageFormLooks().FontHeight);
    form->SetColor(MessageFormLooks().Background);
    MsgApplyDensity(form.get(), aOwner);
    TCanvas canvas;
    // The text is measured on a canvas over an image of one pixel, so neither a shown window nor a
    // paint event is needed.
    QImage scratch(1, 1, QImage::Format_ARGB32);
    QPainter painter(&scratch);
    canvas.AttachPainter(&painter);
    canvas.Font().Assign(form->Font());
    const TSize units = GetAverageCharWidth(canvas);
    // The painter is destroyed before the canvas at the end of the function, so the canvas must
    // let go of it first.
    canvas.AttachPainter(nullptr);
    // Kept above zero, so that lengths do not collapse and the memo dialog can divide by the
    // letter width.
    aLayout.AvgWidth = std::max<Integer>(1, units.cx);
    aLayout.TextHeight = std::max<Integer>(1, units.cy);
    return form.release();
}

// Prompt at the top, aInput below it, the buttons under the input; the client size to fit.
void InputQueryLayOut(TCustomForm *aOwner, TForm *aForm, const TInputQueryLayout &aL, Integer aWidthUnits,
                      const QString &aPrompt, TWinControl *aInput)
{
    // aInput must have its final size already, since the buttons and the form's height are placed
    // from its bottom edge.
    const Integer ppi = aForm->CurrentPPI();
    auto *prompt = new TMessageLabel(aForm);
    prompt->Name = QStringLiteral("Prompt");
    prompt->InitCurrentPPI(ppi);
    prompt->SetParent(aForm);
    prompt->Font().Assign(aForm->Font());
    prompt->SetCaption(aPrompt);
    // The 16 units taken off are a margin of 8 on each side.
    const TSize text = prompt->MeasureText(aL.X(aWidthUnits - 16));
    prompt->SetBounds(aL.X(8), aL.Y(8), text.cx, text.cy);

    aInput->SetLeft(prompt->Left());
    aInput->SetTop(prompt->Top() + prompt->Height() + MsgPx(5, ppi));

    // Scaled from a dialog of 180 units: 38 before OK, 50 for each button and 4 between them,
    // which leaves 38 after Cancel. At 360 units the figures double, so the pair stays in the
    // middle.
    const Integer buttonWidth = aL.X(MulDiv(aWidthUnits, 50, 180));
    const Integer okLeft = aL.X(MulDiv(aWidthUnits, 38, 180));
    const Integer cancelLeft = okLeft + buttonWidth + aL.X(MulDiv(aWidthUnits, 4, 180));
    const Integer buttonsTop = aInput->Top() + aInput->Height() + MsgPx(15, ppi);
    auto *ok = new TWTButton(aForm);
    ok->Name = QStringLiteral("OKButton");
    ok->InitCurrentPPI(ppi);
    ok->SetParent(aForm);
    ok->Font().Assign(aForm->Font());
    ok->SetCaption(kInputOkCaption);
    ok->ModalResult = mrOk;
    ok->SetDefault(true);
    ok->SetBounds(okLeft, buttonsTop, buttonWidth, aL.Y(14));
    auto *cancel = new TWTButton(aForm);
    cancel->Name = QStringLiteral("CancelButton");
    cancel->InitCurrentPPI(ppi);
    cancel->SetParent(aForm);
    cancel->Font().Assign(aForm->Font());
    cancel->SetCaption(kInputCancelCaption);
    cancel->ModalResult = mrCancel;
    cancel->SetBounds(cancelLeft, buttonsTop, buttonWidth, aL.Y(14));

    aForm->SetClientSize(aL.X(aWidthUnits), cancel->Top() + cancel->Height() + MsgPx(13, ppi));
    aForm->KeyPreview = true;
    // Enter accepts only from a one-line input; in a memo it remains a new line. The handler keeps
    // plain pointers, which hold because the form owns the input and the handler itself.
    aForm->OnKeyDown = [aForm, aInput](TComponent *, Word &aKey, TShiftState) {
        if (aKey == VK_ESCAPE) {
            aKey = 0;
            aForm->SetModalResult(mrCancel);
        } else if (aKey == VK_RETURN && aForm->ActiveControl() == aInput && !dynamic_cast<TCustomMemo *>(aInput)) {
            aKey = 0;
            aForm->SetModalResult(mrOk);
        }
    };
    // The focus is set when the form shows, since before that the input may not be able to take
    // it.
    aForm->OnShow = [aForm, aInput](TComponent *) {
        if (aInput->CanFocus())
            aForm->SetActiveControl(aInput);
    };
    MsgTieToOwner(aForm, aOwner);
    MsgCentreOver(aForm, aOwner);
}

// Finds the input by the names that the two Create functions give it. InputQueryEx and
// InputQueryMemo use the result without a test, so the names must stay the same in both places.
TWinControl *InputQueryInput(TCustomForm *aForm)
{
    for (Integer i = 0; i < aForm->ControlCount(); ++i) {
        TControl *c = aForm->Controls(i);
        if (c->Name == QLatin1String("Edit") || c->Name == QLatin1String("Memo"))
            return dynamic_cast<TWinControl *>(c);
    }
    return nullptr;
}

} // namespace

TForm *CreateInputQueryForm(TCustomForm *aOwner, const QString &aCaption, const QString &aPrompt, const QString &aText)
{
    TInputQueryLayout layout;
    std::unique_ptr<TForm> form(InputQueryNewForm(aOwner, aCaption, layout));
    auto *edit = new TFSEdit(form.get());
    edit->Name = QStringLiteral("Edit");
    edit->InitCurrentPPI(form->CurrentPPI());
    edit->SetParent(form.get());
    edit->Font().Assign(form->Font());
    edit->MaxLength = kInputMaxLength;
    // MaxLength is meant for typing, so a longer starting text is cut to the same 255 characters
    // here.
    edit->SetText(aText.left(kInputMaxLength));
    edit->NewAdjustHeight();
    // 164 is the dialog's 180 units less the margins of 8 on both sides. Width and height must be
    // settled before InputQueryLayOut.
    edit->SetWidth(layout.X(164));
    edit->SelectAll();
    InputQueryLayOut(aOwner, form.get(), layout, 180, aPrompt, edit);
    return form.release();
}

TForm *CreateInputQueryMemoForm(TCustomForm *aOwner, const QString &aCaption, const QString &aPrompt,
                                const QString &aHint, const QString &aText, Integer aMaxLength, bool aFitOwnerWidth)
{
    TInputQueryLayout layout;
    std::unique_ptr<TForm> form(InputQueryNewForm(aOwner, aCaption, layout));
    // The width in X units: 180, or the owner's client width when asked (180 when that
    // cannot be worked out).
    Integer n = 180;
    if (aFitOwnerWidth && aOwner && layout.AvgWidth > 0) {
        // The reverse of layout.X: an owner 700 pixels wide with letters of 7 gives 400 units, and
        // X(400) is 700 again. The memo is 16 units narrower than the dialog, so a smaller result
        // is not used.
        const Integer fit = aOwner->ClientWidth() * 4 / layout.AvgWidth;
        if (fit > 16)
            n = fit;
    }
    auto *memo = new TInputMemo(form.get());
    memo->Name = QStringLiteral("Memo");
    memo->InitCurrentPPI(form->CurrentPPI());
    memo->SetParent(form.get());
    memo->Font().Assign(form->Font());
    memo->Hint = aHint;
    memo->ShowHint = !aHint.isEmpty();
    // An aMaxLength of 0 or less means no limit, both for typing and for the starting text.
    if (aMaxLength > 0)
        memo->MaxLength = aMaxLength;
    memo->SetText(aMaxLength > 0 ? aText.left(aMaxLength) : aText);
    // The memo's starting height is taken as a length at 96 dpi, scaled to the density and then by
    // n / 180, so a dialog twice as wide has a memo twice as high.
    memo->SetBounds(0, 0, layout.X(n - 16), MulDiv(MsgPx(memo->Height(), form->CurrentPPI()), n, 180));
    InputQueryLayOut(aOwner, form.get(), layout, n, aPrompt, memo);
    return form.release();
}

bool InputQueryEx(TCustomForm *aOwner, const QString &aCaption, const QString &aPrompt, QString &aText)
{
    std::unique_ptr<TForm> form(CreateInputQueryForm(aOwner, aCaption, aPrompt, aText));
    if (form->ShowModal() != mrOk)
        return false;
    // aText changes only after OK; any other end leaves the caller's text untouched.
    aText = InputQueryInput(form.get())->Text();
    return true;
}

bool InputQueryMemo(TCustomForm *aOwner, const QString &aCaption, const QString &aPrompt, const QString &aHint,
                    QString &aText, Integer aMaxLength, bool aFitOwnerWidth)
{
    std::unique_ptr<TForm> form(
        CreateInputQueryMemoForm(aOwner, aCaption, aPrompt, aHint, aText, aMaxLength, aFitOwnerWidth));
    if (form->ShowModal() != mrOk)
        return false;
    aText = InputQueryInput(form.get())->Text();
    return true;
}

// ---------------------------------------------------------------- TTaskModalFormControl

TTaskModalFormControl::TTaskModalFormControl(TCustomForm *aMainForm) : TComponent(aMainForm), FOwnerForm(aMainForm)
{
}

// FLifetime, which guards the call DialogClose may queue, is closed before anything is taken
// apart. The owner is unhooked before the dialog goes, so its messages no longer lead here.
TTaskModalFormControl::~TTaskModalFormControl()
{
    FLifetime.Close();
    Destroying();
    Unhook();
    FreeDialog();
}

void TTaskModalFormControl::FreeDialog()
{
    // The fields are copied and cleared before the form is let go, so that a call coming back
    // during its end finds no dialog.
    TCustomForm *form = FDialogForm;
    const bool own = FOwnDlg;
    FDialogCloseHook.Reset();
    FDialogForm = nullptr;
    FOwnDlg = false;
    if (!form)
        return;
    form->RemoveFreeNotification(this);
    // A dialog that goes fails nobody: whatever its end raises is dropped.
    try {
        // A form made by ShowWarning is deleted at once, while one handed in through SetDialogForm
        // is asked to release itself.
        if (own)
            std::unique_ptr<TCustomForm> gone(form);
        else
            form->Release();
    } catch (...) {
        LogException(QStringLiteral("TTaskModalFormControl.FreeDialog"), std::current_exception());
    }
}

// Replaces the dialog: the previous one is unhooked and let go first. Setting the present form
// again does nothing, and null only removes it.
void TTaskModalFormControl::SetDialogForm(TCustomForm *aForm)
{
    if (aForm == FDialogForm)
        return;
    Unhook();
    FreeDialog();
    FDialogForm = aForm;
    FOwnDlg = false;
    if (!aForm)
        return;
    aForm->FreeNotification(this);
    // The close hook counts only while aForm is still the current dialog, which is what the
    // condition tests.
    FDialogCloseHook = InstallHookWhileHeld([this, aForm] { return FDialogForm == aForm; }, aForm->OnClose,
                                            TCloseEvent(this, &TTaskModalFormControl::DialogClose));
    Hook();
    // Hook leaves FActive false when there is no owner form, and then the dialog is neither
    // centred nor shown here. Show does not block, so the caller goes on at once.
    if (FActive) {
        aForm->SetBounds(FOwnerForm->Left() + (FOwnerForm->Width() - aForm->Width()) / 2,
                         FOwnerForm->Top() + (FOwnerForm->Height() - aForm->Height()) / 2, aForm->Width(),
                         aForm->Height());
        aForm->Show();
    }
}

// FActive keeps the owner from being hooked twice; Unhook relies on it in the same way.
void TTaskModalFormControl::Hook()
{
    if (FActive || !FOwnerForm || !FDialogForm)
        return;
    HookWndProc(this, FOwnerForm, TOnHookWndProc(this, &TTaskModalFormControl::OwnerHook));
    FActive = true;
}

void TTaskModalFormControl::Unhook()
{
    if (!FActive)
        return;
    FActive = false;
    if (FOwnerForm)
        UnHookWndProc(this, FOwnerForm, TOnHookWndProc(this, &TTaskModalFormControl::OwnerHook));
}

void TTaskModalFormControl::OwnerHook(THookComponent *, TComponent *, Integer aCallID, TMessage &aMessage,
                                      const TNextWndMethod &aNext)
{
    // The owner handles its message first. That may close the dialog, so FDialogForm is tested
    // only afterwards.
    aNext(aCallID, aMessage);
    if (!FDialogForm)
        return;
    // A move only raises the dialog again. The low word of WM_ACTIVATE is 1 or 2 when the window
    // becomes active, by a click or otherwise, and 0 when it loses that state; the high word holds
    // something else and is masked off.
    if (aMessage.Msg == WM_MOVE)
        BringDialogToFront(false);
    else if (aMessage.Msg == WM_ACTIVATE && ((aMessage.WParam & 0xFFFF) == 1 || (aMessage.WParam & 0xFFFF) == 2))
        BringDialogToFront(true);
}

// Activating the owner hands the focus back to the dialog, which is how it acts as modal without a
// modal loop. FDialogForm must be set, as OwnerHook makes sure.
void TTaskModalFormControl::BringDialogToFront(bool aFlash)
{
    QWidget *w = FDialogForm->Widget();
    if (!w || !w->isVisible())
        return;
    ++FFrontCount;
    w->raise();
    w->activateWindow();
    if (aFlash) {
        ++FFlashCount;
        // Three flashes 50 ms apart: the task bar's alert stands in for them.
        QApplication::alert(w, 150);
    }
}

void TTaskModalFormControl::DialogClose(TComponent *aSender, TCloseAction &aAction)
{
    if (aSender != FDialogForm)
        return;
    // Every tie to the dialog is cut before caFree lets the form free itself. If FDialogForm
    // stayed set, the destructor would let go of the same form a second time.
    FDialogForm->RemoveFreeNotification(this);
    FDialogCloseHook.Reset();
    FDialogForm = nullptr;
    FOwnDlg = false;
    Unhook();
    aAction = caFree;
    if (FAutoFreeWhenDlgClose) {
        // Not inside the dialog's own close: once the events now queued are handled.
        RunOnMain(FLifetime, [this] {
            try {
                std::unique_ptr<TTaskModalFormControl> gone(this);
            } catch (...) {
                LogException(QStringLiteral("TTaskModalFormControl.DialogClose"), std::current_exception());
            }
        });
    }
}

void TTaskModalFormControl::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    if (aOperation != opRemove)
        return;
    // The dialog was freed from elsewhere; the owner is unhooked, since there is nothing left to
    // bring to the front.
    if (aComponent == FDialogForm) {
        FDialogForm = nullptr;
        FDialogCloseHook.Reset(); // the dialog is going: its slot is left alone
        FOwnDlg = false;
        Unhook();
    }
    if (aComponent == FOwnerForm) {
        // Unhook needs the owner's pointer, so it runs before the pointer is cleared.
        Unhook();
        FOwnerForm = nullptr;
    }
}

void TTaskModalFormControl::ShowWarning(const QString &aText)
{
    TMessageForm *form = CreateMessageForm(FOwnerForm, aText, mtWarning, mbOKOnly);
    // The form is shown without a modal loop, so a modal result would not close it. Each button
    // calls CloseDialog instead, which leads through the form's OnClose to DialogClose.
    for (TWTButton *b : form->Buttons()) {
        b->ModalResult = mrNone;
        b->OnClick = [this](TComponent *) { CloseDialog(); };
    }
    SetDialogForm(form);
    // Set after SetDialogForm, which clears it. It makes FreeDialog delete this form directly.
    FOwnDlg = true;
}

// The pointer is not cleared here; DialogClose does that when the form's OnClose runs.
void TTaskModalFormControl::CloseDialog()
{
    if (FDialogForm)
        FDialogForm->Close();
}

void AskAndSaveTextExport(QWidget *aDialogParent, TCustomForm *aBoxOwner, const QString &aDialogName, const QString &aFilter,
                          QString &aFolder, const QString &aFileName, const std::function<bool(const QString &)> &aWrite)
{
    // An empty folder is replaced in the caller's variable too, so it keeps the home folder even
    // if the user cancels.
    if (aFolder.isEmpty())
        aFolder = QDir::homePath();
    QFileDialog dialog(aDialogParent, QStringLiteral("Экспорт выделенных сообщений"), aFolder, aFilter);
    dialog.setObjectName(aDialogName);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    PrepareFileDialog(dialog);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.selectFile(QDir(aFolder).filePath(aFileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    // The chosen folder is stored before writing, so the next export starts there even when this
    // one fails.
    aFolder = QFileInfo(path).absolutePath();
    if (!aWrite(path)) {
        // The last argument rules out the task look, so the failure is reported in the plain form.
        std::unique_ptr<TMessageForm> box(CreateMessageDlgForm(
            aBoxOwner, QStringLiteral("Не удалось записать файл \"%1\".").arg(QDir::toNativeSeparators(path)), mtError, mbOKOnly,
            false, false));
        box->ShowModal();
    }
}
