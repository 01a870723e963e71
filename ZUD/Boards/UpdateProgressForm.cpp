/*
 * Builds the update download window: a BBCode message with a progress bar laid over its top
 * margin. The constructor sets up the dialog and then creates the bar, and PlaceProgress sizes it
 * there and again on showing. FDone separates a close by the user, which runs OnCancel, from one
 * through CloseDone, which does not.
 */
#include "ZUD/Boards/UpdateProgressForm.h"

#include "SDK/Log.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFItems.h"
#include "platform/ui/ProgressBar.h"

namespace {
// At least a scroll bar high.
constexpr Integer kBarHeight96 = 17;
} // namespace

QString UpdateProgressText(const QString &aMarketLink, const QString &aVersionName)
{
    // Only the first four characters are compared, in any letter case. Other links get the scheme
    // in the target, while the visible label stays as given.
    const QString link = aMarketLink.left(4).toLower() != QLatin1String("http")
                             ? QStringLiteral("[url=https://") + aMarketLink + QStringLiteral("]") + aMarketLink + QStringLiteral("[/url]")
                             : QStringLiteral("[url]") + aMarketLink + QStringLiteral("[/url]");
    QString text = QStringLiteral("[color=#FFFFFF]Установка обновления из магазина приложений ") + link + QStringLiteral("\r\n") +
                   QStringLiteral("Обновление \"Ombrelia\"");
    if (!aVersionName.isEmpty())
        text += QStringLiteral("\r\n") + aVersionName;
    return text;
}

TDWRFMessageForm::TDWRFMessageForm(TComponent *aOwner, const QString &aMarketLink, const QString &aVersionName)
    : TRFMessageForm(aOwner)
{
    autoCloseByLinkClick = false;
    SetupDialog(UpdateProgressText(aMarketLink, aVersionName), mtCustom, 0, mbOK, nullptr);
    SetCaption(QStringLiteral("Загружается обновление..."));
    if (RFControl()) {
        RFControl()->SetColor(TColor(10385765));
        // The text starts under the bar: 25 above it, its height, 25 below.
        RFControl()->Items()->SetContentMargin(TRect(10, 25 + kBarHeight96 + 25, 10, 10));
    }
    // The bar sits on the text control when there is one, else on the form itself.
    FProgress = new TProgressBar(this);
    FProgress->SetParent(RFControl() ? static_cast<TWinControl *>(RFControl()) : this);
    FProgress->SetMin(0);
    FProgress->SetMax(100);
    FProgress->SetPosition(0);
    PlaceProgress();
}

TDWRFMessageForm::~TDWRFMessageForm() = default;

void TDWRFMessageForm::PlaceProgress()
{
    // At the top of the text, 10 and 25 pixels in, at least a scroll bar high.
    const Integer ppi = CurrentPPI() > 0 ? CurrentPPI() : 96;
    // Sizes are given for 96 DPI and scaled: at 192 the bar starts at 20, 50 and is 34 high.
    const auto px = [ppi](Integer n) { return MulDiv(n, ppi, 96); };
    TWinControl *host = FProgress->Parent();
    const Integer height = std::max(px(kBarHeight96), px(16));
    FProgress->SetBounds(px(10), px(25), std::max(px(40), host->ClientWidth() - px(20)), height);
    Log(QStringLiteral("***scaleFormAfterCreate started, now FormDPI=") + QString::number(ppi));
    Log(QStringLiteral("***progressHeight=") + QString::number(height));
}

void TDWRFMessageForm::DoShow()
{
    TRFMessageForm::DoShow();
    // Placed again because the width comes from the host's client width at the time of the call.
    PlaceProgress();
}

void TDWRFMessageForm::SetProgressPosition(Integer aPercent)
{
    FProgress->SetPosition(aPercent);
}

void TDWRFMessageForm::CloseDone()
{
    // Must be set before Close, or DoClose would report a cancel.
    FDone = true;
    Close();
}

void TDWRFMessageForm::DoClose(TCloseAction &aAction)
{
    if (!FDone) {
        // Set before the handler runs, so a second close from inside it cannot call it again.
        FDone = true;
        if (OnCancel)
            OnCancel(this);
    }
    TRFMessageForm::DoClose(aAction);
}
