/*
 * Keeps one comment window behind the current UI services set and hands it to every caller.
 * ShowCommentForm looks the window up through that set and refills it, or builds a new one,
 * registers it, fills it and restores its stored bounds. InitCommentForm swaps caption and content
 * inside one update block, then formats and scrolls. Closing stores the bounds and frees the
 * window; the destructor empties the slot in the set, so the next call builds a fresh one.
 */
#include "ZUD/Marks/FormComment.h"
#include "ZUD/Marks/FormForward.h"

#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/RichView/RFBBCode.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFDefStyles.h"
#include "ZUD/UIServices/Emojis.h"
#include "ZUD/UIServices/FormScaling.h"
#include "ZUD/UIServices/Smiles.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ExtCtrls.h"

#include <QWidget>

namespace {

constexpr Integer kCommentWidth = 392;
constexpr Integer kCommentHeight = 464;
constexpr Integer kCommentMinWidth = 100;
constexpr Integer kCommentMinHeight = 200;
constexpr Integer kCommentBottomHeight = 33;
constexpr Integer kCommentCloseWidth = 75;
constexpr Integer kCommentCloseHeight = 27;
const QString kCommentSection = QStringLiteral("FormComment");

TFormComment *SharedCommentForm()
{
    // Without a current set there is no window either, so callers need to test for null alone.
    TUIServicesSet *set = TUIServicesSet::Current();
    return set ? static_cast<TFormComment *>(set->CommentForm) : nullptr;
}

} // namespace

TFormComment::TFormComment(TComponent *aOwner) : TForm(aOwner)
{
    // Each flag is raised right after its own acquire, so when the second one throws, the
    // destructor still releases the first. The window opens without the missing table.
    try {
        AcquireSmiles();
        FSmilesHeld = true;
        AcquireEmojis();
        FEmojisHeld = true;
    } catch (...) {
        LogException(QStringLiteral("TFormComment tables"), std::current_exception());
    }
    SetBounds(0, 0, kCommentWidth, kCommentHeight);
    TConstraintsRec limits;
    limits.MinWidth = kCommentMinWidth;
    limits.MinHeight = kCommentMinHeight;
    SetFormConstraints(this, limits);

    pnlBottom = new TPanel(this);
    pnlBottom->SetParent(this);
    pnlBottom->SetAlign(alBottom);
    pnlBottom->SetHeight(kCommentBottomHeight);
    pnlBottom->SetBevelOuter(bvNone);
    pnlBottom->SetCaption(QString());
    // Set before bClose exists, which is why CenterCloseButton checks both pointers.
    pnlBottom->OnResize = TNotifyEvent([this](TComponent *) { CenterCloseButton(); });
    bClose = new TButton(this);
    bClose->SetParent(pnlBottom);
    bClose->Name = QStringLiteral("bClose");
    bClose->SetCaption(QStringLiteral("Закрыть"));
    bClose->SetBounds(0, 3, kCommentCloseWidth, kCommentCloseHeight);
    bClose->OnClick = TNotifyEvent([this](TComponent *) { Close(); });

    pnlMain = new TPanel(this);
    pnlMain->SetParent(this);
    pnlMain->SetAlign(alClient);
    pnlMain->SetBevelOuter(bvNone);
    pnlMain->SetBorderWidth(5);
    pnlMain->SetCaption(QString());
    InitDefRFStyles();
    FRichView = new TRFControl(this);
    FRichView->SetParent(pnlMain);
    FRichView->SetAlign(alClient);
    FRichView->SetColor(clWindow);
    // Read from the top, as a page is.
    FRichView->SetShortContentAtTop(true);

    OnClose = TCloseEvent([this](TComponent *aSender, TCloseAction &aAction) { FormClose(aSender, aAction); });
    ApplyFormDPI(this);
    // Placed after the scaling, as the left edge comes from the widths in force: a panel of 392
    // and a button of 75 give (392 - 75) / 2 = 158.
    CenterCloseButton();
}

TFormComment::~TFormComment()
{
    // The handler captures this window; it is taken off before the panel and button are torn down.
    if (pnlBottom)
        pnlBottom->OnResize = TNotifyEvent();
    // Compared with this, so a window that is not the registered one leaves the slot alone.
    if (TUIServicesSet *set = TUIServicesSet::Current(); set && set->CommentForm == this)
        set->CommentForm = nullptr;
    if (FEmojisHeld)
        ReleaseEmojis();
    if (FSmilesHeld)
        ReleaseSmiles();
}

void TFormComment::InitCommentForm(const QString &aCaption, const QString &aText)
{
    SetCaption(aCaption);
    FRichView->BeginUpdate();
    FRichView->Clear();
    // An error in the text is logged and the code still reaches EndUpdate, which keeps the update
    // block balanced.
    try {
        if (!aText.isEmpty())
            AddBBCodeTextToRFItems(FRichView->Items(), aText, DefRFStyleIds().DefTextBlack, false, bbtoAll, FSmilesHeld, -1,
                                   FEmojisHeld);
    } catch (...) {
        LogException(QStringLiteral("TFormComment.InitCommentForm"), std::current_exception());
    }
    FRichView->EndUpdate();
    FRichView->Format(false);
    FRichView->ScrollTo(0);
}

void TFormComment::GoOnTop()
{
    BringFormForward(*this);
}

void TFormComment::CenterCloseButton()
{
    if (bClose && pnlBottom)
        bClose->SetLeft((pnlBottom->Width() - bClose->Width()) / 2);
}

void TFormComment::Resize()
{
    TForm::Resize();
    CenterCloseButton();
}

void TFormComment::FormClose(TComponent *, TCloseAction &aAction)
{
    try {
        // A failure here is swallowed so that the window still gets caFree.
        StoreObjectSettingsToIni(this, kCommentSection);
    } catch (...) {
        // The bounds are not worth an error.
    }
    aAction = caFree;
}

TFormComment *CommentForm()
{
    return SharedCommentForm();
}

TFormComment *ShowCommentForm(const QString &aCaption, const QString &aText, bool aGoOnTop)
{
    if (TFormComment *form = SharedCommentForm()) {
        form->InitCommentForm(aCaption, aText);
        // Hidden even if it was open, so the caller can fill RichView out of sight and then call
        // GoOnTop.
        if (aGoOnTop)
            form->GoOnTop();
        else
            form->SetVisible(false);
        return form;
    }
    auto *form = new TFormComment(nullptr);
    TUIServicesSet::Required().CommentForm = form;
    form->InitCommentForm(aCaption, aText);
    try {
        RestoreObjectSettingsFromIni(form, kCommentSection);
    } catch (...) {
        LogException(QStringLiteral("ShowCommentForm bounds"), std::current_exception());
    }
    if (aGoOnTop)
        form->GoOnTop();
    return form;
}
