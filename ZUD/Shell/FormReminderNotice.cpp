/*
 * Builds a small topmost window that shows a due reminder in a read-only memo above two buttons.
 * The constructor makes, scales and places everything, and SetReminder then fills in the text. A
 * click on the open button is handed to whoever set OnOpen, so nothing here depends on what the
 * reminder points at.
 */
#include "ZUD/Shell/FormReminderNotice.h"

#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Controls/WTButton.h"
#include "ZUD/UIServices/FormScaling.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Memo.h"
#include "platform/ui/NewControls.h"

namespace {

// The design at 96 dpi.
constexpr Integer kNoticeClientWidth = 320;
constexpr Integer kNoticeClientHeight = 128;
constexpr Integer kNoticeScreenMargin = 16;

} // namespace

TFormReminderNotice::TFormReminderNotice(TComponent *aOwner) : TForm(aOwner)
{
    SetCaption(QStringLiteral("Напоминание"));
    SetBorderStyle(bsToolWindow);
    SetBorderWidth(6);
    SetFormStyle(fsStayOnTop);
    SetClientSize(kNoticeClientWidth, kNoticeClientHeight);

    using T = TFormReminderNotice;
    // The value is the panel's position in kRows, by which the button rows name their parent, so
    // it must follow any reordering.
    enum : int { rButtons };
    constexpr TControlRow<T> kRows[] = {
        {RowMember<&T::pButtons>, kRowOnWindow, alBottom, kRowKeeps, kRowKeeps, kRowKeeps, 31},
        {RowMember<&T::bOpen>, rButtons, alNone, 0, 6, 100, 25, u"Открыть"},
        {RowMember<&T::bClose>, rButtons, alNone, 106, 6, 100, 25, u"Закрыть"},
        {RowMember<&T::mText>, kRowOnWindow, alClient},
    };
    MakeControls(*this, kRows);
    pButtons->SetBevelOuter(bvNone);
    pButtons->ShowCaption = false;
    mText->ReadOnly = true;
    mText->WordWrap = true;
    mText->BorderStyle = bsNone;
    mText->SetColor(clBtnFace);
    bOpen->OnClick = [this](TComponent *) {
        // With no handler set the click does nothing; this code does not close the window after
        // the call either.
        if (OnOpen)
            OnOpen(this);
    };
    bClose->OnClick = [this](TComponent *) { Close(); };
    ScaleFormToCurrentDPI(this);
    // At the bottom right of the work area, where a notice is looked for.
    TRect area;
    GetMainWorkArea(area);
    // Scaling has already run, so Width and Height are final, and the margin is scaled to match:
    // 16 pixels at 96 dpi become 24 at 144.
    const Integer margin = MulDiv(kNoticeScreenMargin, PixelsPerInch(), 96);
    SetBounds(area.Right - Width() - margin, area.Bottom - Height() - margin, Width(), Height());
}

TFormReminderNotice::~TFormReminderNotice() = default;

void TFormReminderNotice::SetReminder(const QString &aTitle, const QString &aText)
{
    FTitle = aTitle;
    // A blank reminder leaves the title alone, without an empty second line. Text() later returns
    // the title line as well.
    mText->SetText(aText.trimmed().isEmpty() ? aTitle : aTitle + QStringLiteral("\r\n") + aText.trimmed());
}

QString TFormReminderNotice::Title() const
{
    return FTitle;
}

QString TFormReminderNotice::Text() const
{
    return mText->Text();
}
