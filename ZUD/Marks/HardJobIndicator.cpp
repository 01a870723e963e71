/*
 * Runs a small wait window that polls a caller's function on a timer and ends by itself when the
 * answer says so. A dialog is first handed to the shared container, which owns it, and then shown:
 * the window is built, laid out and its timer started. Success, giving up, the cancel button and
 * the window's own closing all lead to CloseDialog, which only hides the window and queues the
 * removal. The container then destroys the dialog, and the destructor takes the timer and window
 * down. FClosing marks that this end has begun.
 */
#include "ZUD/Marks/HardJobIndicator.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/DrawEx.h"
#include "SDK/Controls/ProgressView.h"
#include "SDK/Log.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Timer.h"

#include <QDateTime>

#include <algorithm>

namespace {

constexpr Integer kHardJobLabelWidth = 200;
constexpr Integer kHardJobPicture = 48;

// "Ag" as one line in a font.
TSize HardJobTextSize(const TFont &aFont)
{
    // The rectangle is only room to measure in; the result comes back through size.
    TRect r{0, 0, 1000, 100};
    TSize size{0, 0};
    MeasureTextRect(QStringLiteral("Ag"), &aFont, r, DT_SINGLELINE, size);
    return size;
}

} // namespace

THardJobIndicatorDialog::THardJobIndicatorDialog(const QString &aTag, const QString &aDialogCaption)
    : NowMs([] { return QDateTime::currentMSecsSinceEpoch(); }), FDialogTag(aTag), FDialogCaption(aDialogCaption)
{
}

THardJobIndicatorDialog::~THardJobIndicatorDialog()
{
    // Set first, so that a close event raised during teardown doesn't start CloseDialog on a dying
    // object.
    FClosing = true;
    // The removal queued by CloseDialog captures this, so its lifetime ends before the members go.
    FLifetime.Close();
    if (FTimer) {
        FTimer->SetEnabled(false);
        FTimer->OnTimer = TNotifyEvent();
    }
    FTimer.reset();
    if (FDialogForm)
        FDialogForm->OnClose = TCloseEvent();
    // The label, panel and button were created with the form as owner, so their raw pointers are
    // not to be used after this.
    FDialogForm.reset();
}

void THardJobIndicatorDialog::BuildForm()
{
    FDialogForm = std::make_unique<TForm>(nullptr);
    FDialogForm->Name = QStringLiteral("HardJobIndicatorDialog");
    FDialogForm->SetCaption(QStringLiteral("Проверяем..."));
    FDialogForm->SetBorderStyle(bsNone);
    FDialogForm->SetFormStyle(fsStayOnTop);
    FLabel = new TLabel(FDialogForm.get());
    FLabel->SetParent(FDialogForm.get());
    FLabel->Name = QStringLiteral("lbCaption");
    FLabel->Alignment = taCenter;
    FLabel->ShowAccelChar = false;
    FLabel->SetAutoSize(true);
    FLabel->SetCaption(FDialogCaption);
    FPicturePanel = new TPanel(FDialogForm.get());
    FPicturePanel->SetParent(FDialogForm.get());
    FPicturePanel->SetBevelOuter(bvNone);
    FPicturePanel->SetCaption(QString());
    FPicturePanel->SetBounds(0, 0, kHardJobPicture + 5, kHardJobPicture);
    FPicture = new TProgressView(FPicturePanel, FPicturePanel);
    FPicture->setVisiblePostpone(true, false, 0);
    FBtnCancel = new TButton(FDialogForm.get());
    FBtnCancel->SetParent(FDialogForm.get());
    FBtnCancel->Name = QStringLiteral("bCancel");
    FBtnCancel->SetCaption(QStringLiteral("Отмена"));
    FBtnCancel->SetBounds(0, 0, 75, 25);
    FBtnCancel->OnClick = TNotifyEvent([this](TComponent *) { CloseDialog(); });
    // Closing the window by any means closes the dialog; the window goes with it.
    FDialogForm->OnClose = TCloseEvent([this](TComponent *, TCloseAction &aAction) {
        // The form must not carry out its own closing: FDialogForm owns it, and CloseDialog hides
        // it instead.
        aAction = caNone;
        if (!FClosing)
            CloseDialog();
    });
    // Scaling comes after the controls have their design sizes and before LayoutForm reads them.
    ApplyFormDPI(FDialogForm.get());
}

// Stacks label, picture and button in a centred column, with margins taken from the larger "Ag" of
// the two fonts. Example with w = 14, h = 15, unscaled controls and a label 120 by 15: the label
// widens to 200, the window is 200 + 56 = 256 wide, the label's top is 28, the picture's 58, the
// button's 121, and the height is 28 + 121 + 25 = 174.
void THardJobIndicatorDialog::LayoutForm()
{
    const TSize a = HardJobTextSize(FLabel->Font());
    const TSize b = HardJobTextSize(FBtnCancel->Font());
    const Integer w = std::max(a.cx, b.cx);
    const Integer h = std::max(a.cy, b.cy);
    FLabel->AdjustBounds();
    // At least 200 pixels wide, the text centred in it.
    if (FLabel->Width() < kHardJobLabelWidth) {
        // Auto-size goes off first so that the label keeps the set width instead of fitting its
        // text; a longer text keeps its own width and widens the window.
        FLabel->SetAutoSize(false);
        FLabel->SetWidth(kHardJobLabelWidth);
    }
    const Integer widest = std::max({FLabel->Width(), FBtnCancel->Width(), FPicturePanel->Width()});
    const Integer width = widest + 4 * w;
    FLabel->SetBounds((width - FLabel->Width()) / 2, 2 * w, FLabel->Width(), FLabel->Height());
    FPicturePanel->SetBounds((width - FPicturePanel->Width()) / 2, FLabel->Top() + FLabel->Height() + h, FPicturePanel->Width(),
                             FPicturePanel->Height());
    FBtnCancel->SetBounds((width - FBtnCancel->Width()) / 2, FPicturePanel->Top() + FPicturePanel->Height() + h,
                          FBtnCancel->Width(), FBtnCancel->Height());
    const Integer height = 2 * w + FBtnCancel->Top() + FBtnCancel->Height();
    const TRect area = Screen().WorkAreaRect();
    FDialogForm->SetBounds(area.Left + (area.Width() - width) / 2, area.Top + (area.Height() - height) / 2, width, height);
    FPicture->doParentResized();
}

void THardJobIndicatorDialog::Show()
{
    // Taken before the window is built, so the work time includes building it.
    FStartTime = NowMs();
    BuildForm();
    LayoutForm();
    FDialogForm->Show();
    FTimer = std::make_unique<TTimer>(nullptr);
    FTimer->SetEnabled(false);
    FTimer->SetInterval(kPollIntervalMs);
    FTimer->OnTimer = TNotifyEvent([this](TComponent *) { TimerTick(); });
    FTimer->SetEnabled(true);
}

double THardJobIndicatorDialog::GetDialogWorkTimeSeconds() const
{
    return static_cast<double>(NowMs() - FStartTime) / 1000.0;
}

void THardJobIndicatorDialog::TimerTick()
{
    // The timer rests during the poll, so a slow poll is not overlapped by the next tick.
    if (FTimer)
        FTimer->SetEnabled(false);
    // A missing poll function or one that throws leaves -1, which closes the dialog without
    // running the success procedure.
    int answer = -1;
    try {
        answer = FLoopRunnable ? FLoopRunnable(this) : -1;
    } catch (...) {
        LogException(QStringLiteral("THardJobIndicatorDialog poll"), std::current_exception());
    }
    if (answer > 0) {
        // Copied and cleared before the call, so a further tick finds nothing to run again.
        TRunnableProcedure success = FDoOnSuccessRunnable;
        FDoOnSuccessRunnable = nullptr;
        if (success)
            success();
        CloseDialog();
    } else if (answer == 0) {
        if (FTimer)
            FTimer->SetEnabled(true);
    } else {
        CloseDialog();
    }
}

void THardJobIndicatorDialog::CloseDialog()
{
    // Several routes can ask for closing; only the first one hides the window and queues the
    // removal.
    if (FClosing)
        return;
    FClosing = true;
    if (FTimer)
        FTimer->SetEnabled(false);
    if (FDialogForm)
        FDialogForm->Hide();
    // Freed by the container once the event that closed it has returned.
    RunOnMain(FLifetime, [this] { HardJobDialogs().RemoveDialog(this); });
}

// ---------------------------------------------------------------- the container

THardJobIndicatorDialogContainer::THardJobIndicatorDialogContainer() : TComponent(nullptr) {}

THardJobIndicatorDialogContainer::~THardJobIndicatorDialogContainer()
{
    // Emptied through a local list, so FDialogList holds no half-destroyed dialogs while they go.
    std::vector<std::unique_ptr<THardJobIndicatorDialog>> list = std::move(FDialogList);
    list.clear();
}

void THardJobIndicatorDialogContainer::AddSingleDialog(std::unique_ptr<THardJobIndicatorDialog> aDialog)
{
    // Must precede the push, or the new dialog would be removed along with the old ones of its
    // tag.
    RemoveDialogByTag(aDialog->DialogTag());
    FDialogList.push_back(std::move(aDialog));
}

void THardJobIndicatorDialogContainer::RemoveDialog(THardJobIndicatorDialog *aDialog)
{
    auto it = std::find_if(FDialogList.begin(), FDialogList.end(), [aDialog](const auto &d) { return d.get() == aDialog; });
    if (it == FDialogList.end())
        return;
    // Kept alive until the function returns, so the destructor runs when the list is already
    // consistent.
    std::unique_ptr<THardJobIndicatorDialog> gone = std::move(*it);
    FDialogList.erase(it);
}

void THardJobIndicatorDialogContainer::RemoveDialogByTag(const QString &aTag)
{
    // Collects the matches so that they are destroyed after the loop, when no iterator into the
    // list is in use.
    std::vector<std::unique_ptr<THardJobIndicatorDialog>> gone;
    for (auto it = FDialogList.begin(); it != FDialogList.end();) {
        if ((*it)->DialogTag() == aTag) {
            gone.push_back(std::move(*it));
            it = FDialogList.erase(it);
        } else {
            ++it;
        }
    }
}

THardJobIndicatorDialogContainer &HardJobDialogs()
{
    TMarksDataServices &set = TMarksDataServices::Required();
    if (!set.WaitDialogs)
        set.WaitDialogs = std::make_unique<THardJobIndicatorDialogContainer>();
    // The cast holds only while nothing but this function fills WaitDialogs.
    return *static_cast<THardJobIndicatorDialogContainer *>(set.WaitDialogs.get());
}

THardJobIndicatorDialog *ShowHardJobIndicatorDialog(const QString &aTag, const QString &aDialogCaption,
                                                    TRunnableProcedure aOnSuccess, TCallbackIntRunnable aLoop,
                                                    std::function<qint64()> aClock)
{
    auto dialog = std::make_unique<THardJobIndicatorDialog>(aTag, aDialogCaption);
    if (aClock)
        dialog->NowMs = std::move(aClock);
    dialog->FDoOnSuccessRunnable = std::move(aOnSuccess);
    dialog->FLoopRunnable = std::move(aLoop);
    // Taken before the move empties dialog; the container owns the object, so the returned pointer
    // is good only until the dialog is removed.
    THardJobIndicatorDialog *shown = dialog.get();
    HardJobDialogs().AddSingleDialog(std::move(dialog));
    shown->Show();
    return shown;
}
