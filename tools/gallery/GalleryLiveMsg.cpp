#include "tools/gallery/GalleryLiveMsg.h"

#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTRichEdit.h"
#include "ZUD/CatalogWindows/FormTypeLiveMsg.h"
#include "platform/ui/ExtCtrls.h"

namespace kytgallery {

namespace {

enum TLiveMsgFixtureState { lmfEmpty, lmfText, lmfCountdown };

// The window as its user meets it; the gallery has no session, so the state a session
// would give (a note can be sent) is set by hand.
class TLiveMsgFixtureForm : public TFormTypeLiveMsg
{
public:
    explicit TLiveMsgFixtureForm(TLiveMsgFixtureState aState)
    {
        // The form is already at the monitor's density: the fonts follow it.
        for (TFont *font : {&Font(), &mLiveMsg->Font(), &lLiveMsgInfo->Font()}) {
            font->SetName(QStringLiteral("Open Sans"));
            font->SetHeight(MulDiv(-11, CurrentPPI(), 96));
        }
        if (aState == lmfEmpty)
            return;
        const TFormTypeLiveMsgLooks &looks = FormTypeLiveMsgLooks();
        mLiveMsg->SetColor(looks.EditColorEnabled);
        bOk->SetEnabled(true);
        bClear->SetEnabled(true);
        mLiveMsg->SetText(aState == lmfText
                              ? QStringLiteral("В отпуске до 20 января, на звонки отвечаю по вечерам. По срочным вопросам "
                                               "пишите Анне Сергеевне из отдела продаж: она в курсе всех текущих дел.")
                              : QStringLiteral("На встрече до 15:00"));
        if (aState == lmfCountdown)
            RunAutoCloseTimer();
    }
};

} // namespace

TCustomForm *BuildLiveMsgEmpty()
{
    return new TLiveMsgFixtureForm(lmfEmpty);
}

TCustomForm *BuildLiveMsgText()
{
    return new TLiveMsgFixtureForm(lmfText);
}

TCustomForm *BuildLiveMsgCountdown()
{
    return new TLiveMsgFixtureForm(lmfCountdown);
}

} // namespace kytgallery
