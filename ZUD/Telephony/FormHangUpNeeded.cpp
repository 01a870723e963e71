/*
 * Shows a small centred prompt that stays on top and is freed when closed. The constructor sizes
 * and scales the form before centring it; later size changes run through Resize to PlaceText,
 * which centres the label again. The owner's OnGone handler is told from DoClose or from the
 * destructor.
 */
#include "ZUD/Telephony/FormHangUpNeeded.h"

#include "SDK/Controls/DPIScaled.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"

#include <QWidget>

TFormHangUpNeeded::TFormHangUpNeeded(TComponent *aOwner) : TForm(aOwner)
{
    Name = QStringLiteral("FormHangUpNeeded");
    SetBorderStyle(bsDialog);
    SetFormStyle(fsStayOnTop);
    // It must not take the keys from what the user is typing.
    Widget()->setAttribute(Qt::WA_ShowWithoutActivating);
    SetCaption(QStringLiteral("Внимание!"));
    SetBounds(0, 0, kWidth, kHeight);
    lText = new TLabel(this);
    lText->SetParent(this);
    lText->Name = QStringLiteral("lText");
    lText->ShowAccelChar = false;
    lText->Alignment = taCenter;
    lText->Font().SetStyle(lText->Font().Style() | fsBold);
    lText->SetAutoSize(true);
    lText->SetCaption(QStringLiteral("Снимите трубку телефона (гарнитуры)"));
    ApplyFormDPI(this);
    // Centred on the desktop.
    const TRect desk = Screen().DesktopRect();
    SetBounds(desk.Left + (desk.Width() - Width()) / 2, desk.Top + (desk.Height() - Height()) / 2, Width(), Height());
    PlaceText();
}

TFormHangUpNeeded::~TFormHangUpNeeded()
{
    // The handler is moved into a local before the call, so it runs from its own copy whatever it
    // does to this window's OnGone.
    if (std::function<void()> gone = std::move(OnGone))
        gone();
}

void TFormHangUpNeeded::DoClose(TCloseAction &aAction)
{
    aAction = caFree;
    TForm::DoClose(aAction);
    if (std::function<void()> gone = std::move(OnGone))
        gone();
}

void TFormHangUpNeeded::Resize()
{
    TForm::Resize();
    PlaceText();
}

void TFormHangUpNeeded::PlaceText()
{
    // The constructor's first SetBounds can bring a Resize here before the label is made.
    if (!lText)
        return;
    lText->AdjustBounds();
    lText->SetBounds((ClientWidth() - lText->Width()) / 2, (ClientHeight() - lText->Height()) / 2, lText->Width(),
                     lText->Height());
}
