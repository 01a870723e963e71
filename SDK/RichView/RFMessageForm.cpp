/*
 * Builds a message dialog from two views, BBCode text above and a row of buttons below, and fits
 * the form to them. ShowRFMessageDlg creates the form and fills it through SetupDialog and
 * initDlg; DoShow then sizes and places it through AdjustBounds whenever it is shown. A button
 * click stores the result, runs the callback and closes the form, and DoClose has it freed. The
 * hook on the owner's activation is taken in initDlg and given back on closing or destruction,
 * whichever comes first.
 */
#include "SDK/RichView/RFMessageForm.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/OwnerActivate.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFBBCode.h"
#include "SDK/RichView/RFComposerItems.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/ui/LinkOpener.h"
#include "platform/ui/Screen.h"

#include <QApplication>
#include <QRegularExpression>

namespace {

// Caption holds UTF-8 bytes and is decoded when the button is made; Result becomes the form's
// modal result on a click.
struct TRFDlgButtonRec
{
    TMsgDlgBtn Kind;
    const char *Caption;
    TModalResult Result;
};

// Captions and results of the message buttons, in the order they are laid out.
const TRFDlgButtonRec kRFDlgButtons[] = {
    {mbYes, "Да", 6},        {mbNo, "Нет", 7},          {mbOK, "OK", 1},           {mbCancel, "Отмена", 2},
    {mbAbort, "Abort", 3},   {mbRetry, "Retry", 4},     {mbIgnore, "Ignore", 5},   {mbAll, "All", 12},
    {mbNoToAll, "NoToAll", 13}, {mbYesToAll, "YesToAll", 14}, {mbHelp, "Help", 0}, {mbClose, "Close", 8},
};

constexpr Word kRFDlgKeyEscape = 27;
constexpr Word kRFDlgKeyC = 67;

// What the test command appends to the message.
const char kRFDlgSampleText[] =
    "\r\n[b]Пример текста[/b]: [color=#C00000]цвет[/color], [i]наклон[/i] и ссылка https://example.com";

// Falls back to style 0 while no view services exist.
Integer RFDlgTextStyle()
{
    TRichViewServices *s = TRichViewServices::Current();
    return s ? s->RootTextStyle2 : 0;
}

TRFControl *MakeDlgView(TRFMessageForm *aForm)
{
    auto *v = new TRFControl(aForm);
    v->SetStyles(GetDefRFStyles());
    v->SetParent(aForm);
    v->SetColor(clWhite);
    v->Options |= rfoNoClickFocus;
    v->Items()->setLayoutWH(rflWrapContent, rflWrapContent);
    v->Items()->SetParaID(RFParaPlain);
    return v;
}

// The work area of the monitor at the point, or the screen's own work area when no monitor is
// found there.
TRect DlgWorkAreaAt(const TPoint &aPoint)
{
    TMonitor m;
    if (Screen().MonitorFromPoint(aPoint, m))
        return m.WorkareaRect;
    return Screen().WorkAreaRect();
}

} // namespace

// ------------------------------------------------------------------ routines

QString PrepareDlgText(const QString &aText)
{
    // Turns a written backslash and n, or [br] in either case, into a real line break, and a
    // written backslash and t into a tab. This comes before the BBCode is parsed, so the parser is
    // never given a [br] tag.
    QString s = aText;
    s.replace(QLatin1String("\\n"), QLatin1String("\r\n"));
    static const QRegularExpression br(QStringLiteral("\\[br\\]"), QRegularExpression::CaseInsensitiveOption);
    s.replace(br, QStringLiteral("\r\n"));
    s.replace(QLatin1String("\\t"), QLatin1String("\t"));
    return s;
}

// A component that is not a form gives 0, the same value as a form with no result yet.
TModalResult GetFormModalResult(TComponent *aForm)
{
    auto *f = dynamic_cast<TCustomForm *>(aForm);
    return f ? f->ModalResult() : 0;
}

bool IsFormModalResult(TModalResult aValue, TComponent *aForm)
{
    return GetFormModalResult(aForm) == aValue;
}

// aLeft and aTop are results only; what they hold on entry is ignored. The size is cut to the work
// area first, so the shift that follows can always bring both edges inside. In an area from 0 to
// 1920, a width of 400 centred at 1800 would run from 1600 to 2000 and is moved to start at 1520.
void FitRectInWorkArea(const TPoint &aCenter, Integer &aLeft, Integer &aTop, Integer &aWidth, Integer &aHeight)
{
    const TRect wa = DlgWorkAreaAt(aCenter);
    aWidth = std::min(aWidth, wa.Width());
    aHeight = std::min(aHeight, wa.Height());
    aLeft = aCenter.X - aWidth / 2;
    aTop = aCenter.Y - aHeight / 2;
    if (aLeft < wa.Left)
        aLeft = wa.Left;
    else if (aLeft + aWidth > wa.Right)
        aLeft = wa.Right - aWidth;
    if (aTop < wa.Top)
        aTop = wa.Top;
    else if (aTop + aHeight > wa.Bottom)
        aTop = wa.Bottom - aHeight;
}

void CenterFormAtPoint(const TPoint &aPoint, TCustomForm *aForm)
{
    if (!aForm)
        return;
    Integer l = aForm->Left(), t = aForm->Top(), w = aForm->Width(), h = aForm->Height();
    FitRectInWorkArea(aPoint, l, t, w, h);
    // The size is set as well, because a form larger than the work area comes back smaller.
    aForm->SetBounds(l, t, w, h);
}

void CenterFormOver(TComponent *aComponent, TCustomForm *aForm)
{
    if (!aForm)
        return;
    TPoint c;
    if (auto *control = dynamic_cast<TControl *>(aComponent)) {
        c = control->ClientToScreen(TPoint(control->Width() / 2, control->Height() / 2));
        // For a form the centre comes from its outer bounds. Half the outer size measured from the
        // client origin would be off by the frame and caption.
        if (dynamic_cast<TCustomForm *>(control))
            c = TPoint(control->Left() + control->Width() / 2, control->Top() + control->Height() / 2);
    } else {
        // With no control to go by, the form is centred in the work area of the monitor it is on.
        const TRect wa = DlgWorkAreaAt(TPoint(aForm->Left() + aForm->Width() / 2, aForm->Top() + aForm->Height() / 2));
        c = TPoint((wa.Left + wa.Right) / 2, (wa.Top + wa.Bottom) / 2);
    }
    CenterFormAtPoint(c, aForm);
}

TRFMessageForm *ShowRFMessageDlg(TComponent *aOwner, const QString &aMsg, TMsgDlgType aDlgType,
                                 TMsgDlgButtons aButtons, TMsgDlgBtn aDefaultButton, TRFRunnableRefFunct aCallback)
{
    // The caller gets a form that frees itself on closing, so the pointer must not be used after
    // that.
    auto *f = new TRFMessageForm(aOwner);
    f->SetupDialog(aMsg, aDlgType, aButtons, aDefaultButton, std::move(aCallback));
    return f;
}

// ------------------------------------------------------------------ the form

TRFMessageForm::TRFMessageForm(TComponent *aOwner) : TForm(aOwner) {}

TRFMessageForm::~TRFMessageForm()
{
    // Needed besides the call in DoClose, as a form can be destroyed without being closed.
    UnhookOwner();
}

void TRFMessageForm::UnhookOwner()
{
    FOwnerActivateHook.Reset();
}

void TRFMessageForm::SetupDialog(const QString &aMsg, TMsgDlgType aDlgType, TMsgDlgButtons aButtons,
                                 TMsgDlgBtn aDefaultButton, TRFRunnableRefFunct aCallback)
{
    SetBounds(Left(), Top(), 800, Height());
    SetBorderStyle(bsDialog);
    // Lets the form see Escape before the focused button or view does.
    KeyPreview = true;
    OnKeyDown = [this](TComponent *aSender, Word &aKey, TShiftState aShift) { FormKeyDown(aSender, aKey, aShift); };
    runBntClick = std::move(aCallback);
    initDlg(aMsg, aDlgType, aButtons, aDefaultButton);
}

// May run again on the same form: the two views are cleared and refilled, and the owner hook is
// taken only once.
void TRFMessageForm::initDlg(const QString &aMsg, TMsgDlgType, TMsgDlgButtons aButtons, TMsgDlgBtn aDefaultButton)
{
    FDlgInited = true;
    // Activating the owning window brings the dialog back in front of it.
    if (auto *owner = dynamic_cast<TCustomForm *>(Owner()); owner && !FOwnerActivateHook) {
        // Given back when the dialog goes, unless the owner is going too or someone replaced
        // the handler since.
        FOwnerActivateHook = BringToFrontOnOwnerActivate(this, owner);
    }

    if (FRFControl) {
        FRFControl->Clear();
    } else {
        FRFControl = MakeDlgView(this);
        FRFControl->SetAlign(alClient);
        FRFControl->drawLinkInfo.onlyTextStyle = -1;
        FRFControl->OnLinkClick = [this](TComponent *aSender, TRFItem *aItem) { LinkClick(aSender, aItem); };
    }
    FRFControl->BeginUpdate();
    // Made anew each time, since clearing the view drops the former block. LinkClick later appends
    // to it.
    FRFIMsgDiv = new TRFIDiv(FRFControl->Items());
    FRFControl->Items()->AddItem(FRFIMsgDiv, true);
    FRFIMsgDiv->setLayoutWH(rflWrapContent, rflWrapContent);
    FRFIMsgDiv->SetContentMargin(TRect(8, 6, 7, 6));
    AddBBCodeTextToRFItems(FRFIMsgDiv, PrepareDlgText(aMsg), RFDlgTextStyle(), false, bbtoAll, true, -1, true);
    FRFControl->EndUpdate();

    if (FRFFooter) {
        FRFFooter->Clear();
    } else {
        FRFFooter = MakeDlgView(this);
        FRFFooter->SetAlign(alBottom);
    }
    FRFFooter->BeginUpdate();
    FRFIDlgButtons = TRFIDialogButtons::makeInstance(FRFFooter->Items(), RFDlgTextStyle());
    FRFIDlgButtons->SetSingleLine(true);
    FRFIDlgButtons->setLayoutWH(rflFillParent, rflWrapContent);
    FRFIDlgButtons->SetContentMargin(TRect(8, 6, 7, 6));
    FRFIDlgButtons->Include(dipGravityCenter);
    for (const TRFDlgButtonRec &rec : kRFDlgButtons) {
        // The table decides the order of the buttons; the set passed in only says which ones
        // appear.
        if (!(aButtons & MsgDlgBtn(rec.Kind)))
            continue;
        TWTButton *b = FRFIDlgButtons->addWTButton([this](TComponent *aSender) { ButtonClick(aSender); },
                                                   QString::fromUtf8(rec.Caption), rec.Result);
        if (b && rec.Kind == aDefaultButton) {
            b->SetDefault(true);
            // Before the form is visible only the default mark is set and the focus is left alone.
            if (Visible())
                try {
                    SetActiveControl(b);
                } catch (const Exception &) {
                    // The button cannot take the focus yet: Enter still finds the default.
                }
        }
    }
    FRFFooter->EndUpdate();
}

void TRFMessageForm::UpdateDPI()
{
    ApplyFormDPI(this);
}

// Measures both views at the width limit, takes the wider result for both, formats them at it to
// get the heights, and then fits the form around them. aDef96Width is a 96-dpi value and is scaled
// by each view's own scaler.
void TRFMessageForm::AdjustBounds(Integer aDef96Width)
{
    if (!FRFControl || !FRFFooter)
        return;
    // Comes first, because the scalers used below depend on the form's current DPI.
    UpdateDPI();
    // With alignment on, the form would stretch the views back while they are given trial bounds.
    DisableAlign();
    FRFControl->SetAlign(alCustom);
    FRFFooter->SetAlign(alCustom);
    FRFControl->BeginUpdate();
    FRFFooter->BeginUpdate();
    try {
        const Integer w1 = FRFControl->doPreFormatting(FRFControl->Scaler()->px(aDef96Width));
        const Integer w2 = FRFFooter->doPreFormatting(FRFFooter->Scaler()->px(aDef96Width));
        const Integer w = std::max(w1, w2);
        // The heights at that width.
        FRFControl->SetBounds(0, 0, w, std::max(1, FRFControl->Height()));
        FRFFooter->SetBounds(0, 0, w, std::max(1, FRFFooter->Height()));
        FRFControl->Format(false);
        FRFFooter->Format(false);
        const Integer h1 = FRFControl->TotalHeight();
        const Integer h2 = FRFFooter->TotalHeight();
        // Adds the frame: an outer width of 416 around a client of 400 adds 16.
        Integer fw = w + (Width() - ClientWidth());
        Integer fh = h1 + h2 + (Height() - ClientHeight());
        TPoint c;
        auto *owner = dynamic_cast<TCustomForm *>(Owner());
        // The first showing is centred over the owner, or in the work area without one. Later
        // calls keep the form's present centre, so a dialog the user has moved stays where it is.
        if (FShowCount < 1) {
            if (owner)
                c = TPoint(owner->Left() + owner->Width() / 2, owner->Top() + owner->Height() / 2);
            else {
                const TRect wa = DlgWorkAreaAt(TPoint(Left() + Width() / 2, Top() + Height() / 2));
                c = TPoint((wa.Left + wa.Right) / 2, (wa.Top + wa.Bottom) / 2);
            }
        } else {
            c = TPoint(Left() + Width() / 2, Top() + Height() / 2);
        }
        Integer l = 0, t = 0;
        FitRectInWorkArea(c, l, t, fw, fh);
        SetBounds(l, t, fw, fh);
        // Read back from the form, as the height may have been cut to the work area. The buttons
        // keep their height and the text gives way: with 700 pixels of client and 50 of buttons, a
        // text 900 high gets 650.
        const Integer ch = ClientHeight();
        const Integer footer = std::min(h2, ch);
        FRFControl->SetBounds(0, 0, w, std::max(0, ch - footer));
        FRFFooter->SetBounds(0, ch - footer, w, footer);
    } catch (const Exception &) {
        LogException(QStringLiteral("TRFMessageForm.AdjustBounds"), std::current_exception());
    }
    // Reached after a logged failure too, so DisableAlign and both BeginUpdate calls always meet
    // their counterparts here.
    FRFFooter->SetAlign(alBottom);
    FRFControl->SetAlign(alClient);
    EnableAlign();
    FRFFooter->EndUpdate();
    FRFControl->EndUpdate();
    FRFFooter->Format(false);
    FRFControl->Format(false);
}

void TRFMessageForm::DoShow()
{
    if (FRFControl) {
        AdjustBounds(800);
        // Counted after the sizing, so AdjustBounds still finds 0 on the first showing and centres
        // over the owner.
        ++FShowCount;
    }
    TForm::DoShow();
}

void TRFMessageForm::DoClose(TCloseAction &aAction)
{
    TForm::DoClose(aAction);
    // Set after the base has run, so a close handler called there cannot turn freeing into hiding.
    aAction = caFree;
    UnhookOwner();
    if (OnBeforeClose) {
        // Moved out and cleared before the call, so the handler runs once even if it closes the
        // form again.
        TNotifyEvent once = std::move(OnBeforeClose);
        OnBeforeClose = nullptr;
        once(this);
    }
}

void TRFMessageForm::FormKeyDown(TComponent *, Word &aKey, TShiftState aShift)
{
    if (aKey == kRFDlgKeyC && (aShift & ssCtrl)) {
        QApplication::beep();
        return;
    }
    if (aKey == kRFDlgKeyEscape) {
        QApplication::beep();
        // The key is used up here. Closing this way neither runs the callback nor touches the
        // modal result.
        aKey = 0;
        Close();
    }
}

void TRFMessageForm::ButtonClick(TComponent *aSender)
{
    auto *b = dynamic_cast<TButton *>(aSender);
    // Set before the callback, which can then read the choice through GetFormModalResult. The
    // callback must leave the form alive, as Close is still called on it.
    SetModalResult(b ? b->ModalResult : 0);
    if (runBntClick)
        runBntClick(this);
    Close();
}

void TRFMessageForm::LinkClick(TComponent *, TRFItem *aItem)
{
    if (!aItem || !FRFControl)
        return;
    QString target;
    const Integer id = aItem->UrlID();
    // Only ids from 1 up to the end of the list name a stored address; otherwise the text of the
    // link itself is the target.
    if (id > 0 && id < FRFControl->Urls().size())
        target = FRFControl->Urls().at(id);
    else
        target = FRFControl->GetTextByRange(FRFControl->GetLinkRange(aItem), false);
    target = target.trimmed();
    if (target.isEmpty())
        return;
    // Handled before the opener is reached: sample text is added to the message, the form is sized
    // again around its present centre, and it stays open whatever autoCloseByLinkClick says.
    if (target == QLatin1String("app.test.addBred")) {
        FRFControl->BeginUpdate();
        if (FRFIMsgDiv)
            AddBBCodeTextToRFItems(FRFIMsgDiv, QString::fromUtf8(kRFDlgSampleText), RFDlgTextStyle(), false, bbtoAll,
                                   true, -1, true);
        FRFControl->EndUpdate();
        AdjustBounds(800);
        return;
    }
    // Through the one link opener: web and mail addresses only, never a path or a program.
    OpenLink(target);
    if (autoCloseByLinkClick)
        Close();
}
